// One delay per sweep and station from the detector's rows: traces, strays,
// the trace taken, the delay and its sigma; on hand-made rows whose answer can
// be worked out by hand, and on sweeps of the real W2NAF log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "night/sweep_delays.h"

namespace skylarcs {
namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// Rows as "frequency MHz: delay ms (SNR dB)".
struct R {
  double Mhz, Ms, Snr;
};

std::vector<DelayRow> Rows(const std::vector<R>& rows) {
  std::vector<DelayRow> out;
  for (const R& r : rows) out.push_back({r.Ms, r.Mhz < 0 ? kNaN : r.Mhz, std::isnan(r.Snr) ? kNaN : r.Snr, kDefaultSigmaMs});
  return out;
}

long double PlainMedian(std::vector<long double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TEST(TimingStep, TheBinOverTheChirpRate) {
  EXPECT_NEAR(static_cast<double>(TimingStepMs(100)), 0.05, 1e-15);   // 5 Hz at 100 kHz/s: 50 us
  EXPECT_NEAR(static_cast<double>(TimingStepMs(125)), 0.04, 1e-15);
  EXPECT_NEAR(static_cast<double>(TimingStepMs(500)), 0.01, 1e-15);
  EXPECT_TRUE(std::isnan(TimingStepMs(0)));
}

// Cases worked by hand: the delay, the sigma's floor, strays and traces.
TEST(ReduceSweep, OneStationByHand) {
  const double n = std::nan("");
  struct Case {
    const char* name;
    std::vector<R> rows;
    double delay, delayTolerance;
    int used, strays, traces;
    double sigmaAtLeast, sigmaAtMost;
  };
  const Case cases[] = {
      // The only row keeps its delay and its own sigma.
      {"one row", {{12.0, 30.25, 20}}, 30.25, 0, 1, 0, 1, 0.05, 0.05},
      // Ten equal rows: no scatter, so the sigma is the timing step.
      {"no scatter",
       {{10, 20, 15}, {10.2, 20, 15}, {10.4, 20, 15}, {10.6, 20, 15}, {10.8, 20, 15},
        {11, 20, 15}, {11.2, 20, 15}, {11.4, 20, 15}, {11.6, 20, 15}, {11.8, 20, 15}},
       20, 1e-12, 10, 0, 1, 0.05, 0.05},
      // Equal weights: the median of five, 20.1. The rows stand at 0.1, 0.3,
      // ... 0.9 of the weight; the median's 95% interval, 0.5 -+ 1.96
      // sqrt(5) / 10 = 0.062 to 0.938, reaches the first and the last, so
      // the sigma is (20.3 - 19.9) / 2 / 1.96 = 0.10204.
      {"five rows scatter",
       {{10, 19.9, n}, {10.2, 20.1, n}, {10.4, 20.3, n}, {10.6, 20.0, n}, {10.8, 20.2, n}},
       20.1, 1e-12, 5, 0, 1, 0.10203, 0.10205},
      // One strong row (40 dB: amplitude 100) outweighs two of 0 dB.
      {"weighted", {{10, 10.0, 40}, {10.2, 10.2, 0}, {10.4, 10.4, 0}}, 10.0, 1e-12, 3, 0, 1, 0.05, 1},
      // A row 5 ms off its neighbours is stray; the rest keep their median.
      {"stray", {{10, 10.0, 20}, {10.2, 10.1, 20}, {10.4, 15.1, 20}, {10.6, 10.2, 20}, {10.8, 10.1, 20}},
       10.1, 1e-12, 4, 1, 1, 0.05, 0.2},
      // A second, later trace of four rows is a trace, not strays; the
      // earlier one is taken.
      {"second trace",
       {{5, 8.0, 20}, {5.2, 8.1, 20}, {5.4, 8.0, 20}, {5.6, 8.1, 20}, {5.8, 8.0, 20}, {6, 8.1, 20},
        {5.1, 10.5, 25}, {5.3, 10.6, 25}, {5.5, 10.5, 25}, {5.7, 10.6, 25}},
       8.05, 0.051, 6, 0, 2, 0.05, 0.2},
      // Without frequencies the rows are traced by delay alone.
      {"no frequencies", {{-1, 10.0, n}, {-1, 10.1, n}, {-1, 10.05, n}, {-1, 25.0, n}}, 10.05, 1e-12, 3, 1, 1, 0.05, 0.2},
      // Two rows: the sigma is never below a row's own.
      {"two rows close", {{10, 10.00, 20}, {10.2, 10.02, 20}}, 10.01, 1e-12, 2, 0, 1, 0.05, 0.05},
      // Two rows that are no trace: the earlier, neither stray.
      {"two rows apart", {{10, 10.0, 20}, {10.2, 14.0, 20}}, 10.0, 1e-12, 1, 0, 2, 0.05, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<RowPart>> parts;
    const std::vector<StationDelay> d = ReduceSweep({Rows(c.rows)}, TimingStepMs(100), &parts);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(static_cast<double>(d[0].DelayMs), c.delay, c.delayTolerance);
    EXPECT_EQ(d[0].Rows, static_cast<int>(c.rows.size()));
    EXPECT_EQ(d[0].Used, c.used == 0 ? 1 : c.used);
    EXPECT_EQ(d[0].Strays, c.strays);
    EXPECT_EQ(d[0].Traces, c.traces);
    EXPECT_GE(static_cast<double>(d[0].SigmaMs), c.sigmaAtLeast - 1e-12);
    EXPECT_LE(static_cast<double>(d[0].SigmaMs), c.sigmaAtMost + 1e-12);
    int used = 0, strays = 0;
    for (const RowPart& p : parts[0]) {
      used += p.Used;
      strays += p.Trace == RowPart::kStray;
      EXPECT_FALSE(p.Used && p.Trace == RowPart::kStray);
    }
    EXPECT_EQ(used, d[0].Used);
    EXPECT_EQ(strays, c.strays);
  }
}

// Station A hears E (early, low frequencies) and F; station B hears F only,
// above E's frequencies. Over the band they share, A's E trace has no rows,
// so both take F; A alone would take E, its earliest.
TEST(ReduceSweep, TheSameTraceAtEveryStationOverTheSharedBand) {
  std::vector<R> a, b;
  for (int i = 0; i < 8; ++i) a.push_back({4.0 + 0.25 * i, 3.0 + 0.01 * (i % 2), 20});  // E, 4 to 5.75 MHz
  for (int i = 0; i < 20; ++i) a.push_back({6.0 + 0.3 * i, 3.8 + 0.01 * (i % 3), 18});  // F, 6 to 11.7 MHz
  for (int i = 0; i < 20; ++i) b.push_back({7.0 + 0.3 * i, 4.4 + 0.01 * (i % 3), 18});  // F, 7 to 12.7 MHz

  const std::vector<StationDelay> alone = ReduceSweep({Rows(a)}, TimingStepMs(100));
  EXPECT_NEAR(static_cast<double>(alone[0].DelayMs), 3.0, 0.011);
  EXPECT_EQ(alone[0].Trace, 0);

  const std::vector<StationDelay> both = ReduceSweep({Rows(a), Rows(b)}, TimingStepMs(100));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(static_cast<double>(both[0].DelayMs), 3.81, 0.011);
  EXPECT_EQ(both[0].Trace, 1);
  EXPECT_EQ(both[0].Traces, 2);
  EXPECT_NEAR(static_cast<double>(both[1].DelayMs), 4.41, 0.011);
  for (const StationDelay& d : both) {
    EXPECT_NEAR(static_cast<double>(d.FromMhz), 7.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(d.ToMhz), 11.7, 1e-9);
  }
}

// Sweeps of the W2NAF log of 2021-07-12 (chirpsounder2's logs/detect.log;
// frequency MHz, delay ms after the whole second, SNR dB).
const std::vector<R> kCyprus2135 = {  // 21:08:55, Cyprus at 235 s past
    {10.10, 30.7, 12.96}, {11.10, 30.8, 16.38}, {11.30, 30.5, 18.17}, {11.50, 30.7, 12.44},
    {11.70, 31.2, 14.43}, {11.90, 30.5, 20.36}, {12.10, 30.8, 16.13}, {12.30, 30.7, 15.93},
    {12.50, 30.5, 16.74}, {12.70, 30.6, 12.90}, {13.10, 30.5, 11.21}, {13.30, 30.6, 13.08},
    {13.50, 30.6, 12.63}, {13.70, 30.5, 14.45}, {13.90, 30.6, 18.26}, {14.10, 30.6, 15.11},
    {14.30, 30.4, 20.45}, {14.50, 30.4, 22.29}, {14.70, 30.4, 14.31}, {14.90, 30.4, 20.10},
    {15.10, 30.6, 19.36}, {15.30, 30.5, 20.12}, {15.50, 30.4, 20.93}, {15.70, 30.5, 22.26},
    {15.90, 30.5, 25.21}, {16.10, 30.4, 16.10}, {16.30, 30.5, 13.14}, {16.50, 30.5, 11.96},
    {16.70, 30.5, 18.13}, {16.90, 30.5, 12.52}, {17.10, 30.3, 15.44}, {17.30, 30.5, 13.51},
    {17.50, 30.0, 15.17}, {17.70, 30.4, 19.69}, {17.90, 30.1, 18.29}, {18.10, 29.7, 15.43},
    {18.30, 29.7, 16.14}, {18.50, 30.0, 12.33}, {18.70, 30.2, 11.66}};
const std::vector<R> kJorn2132 = {  // 21:32:47, JORN at 125 kHz/s, with a stray row 27 ms early
    {7.11, 85.7, 13.47}, {7.36, 84.0, 15.38}, {7.61, 84.5, 14.49}, {7.86, 83.9, 15.16}, {8.11, 84.5, 19.87},
    {8.36, 84.7, 18.47}, {8.61, 84.1, 22.01}, {8.86, 84.3, 20.32}, {9.11, 83.8, 20.93}, {9.36, 84.0, 18.79},
    {9.61, 83.9, 20.09}, {9.86, 83.8, 18.82}, {10.11, 83.6, 18.64}, {10.36, 83.5, 22.99},
    {10.61, 83.5, 22.02}, {10.86, 83.5, 18.19}, {11.11, 83.5, 19.93}, {11.36, 83.6, 17.90},
    {11.61, 83.7, 11.17}, {11.86, 83.6, 11.83}, {14.37, 56.8, 12.58}};

TEST(ReduceSweep, RealSweepsOfW2naf) {
  struct Case {
    const char* name;
    const std::vector<R>* rows;
    long double stepMs;
    int strays;
  };
  const Case cases[] = {{"Cyprus 21:08:55", &kCyprus2135, TimingStepMs(100), 0},
                        // The row 27 ms early, and the lowest, 1.2 to 1.7 ms above its neighbours.
                        {"JORN 21:32:47", &kJorn2132, TimingStepMs(125), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<RowPart>> parts;
    const std::vector<StationDelay> d = ReduceSweep({Rows(*c.rows)}, c.stepMs, &parts);
    std::vector<long double> all, kept;
    for (std::size_t r = 0; r < c.rows->size(); ++r) {
      all.push_back((*c.rows)[r].Ms);
      if (parts[0][r].Trace != RowPart::kStray) kept.push_back((*c.rows)[r].Ms);
    }
    EXPECT_EQ(d[0].Strays, c.strays);
    // Within 0.3 ms of the median row, and of the median of the rows kept.
    EXPECT_LE(std::fabs(static_cast<double>(d[0].DelayMs - PlainMedian(all))), 0.3);
    EXPECT_LE(std::fabs(static_cast<double>(d[0].DelayMs - PlainMedian(kept))), 0.3);
    EXPECT_GE(d[0].SigmaMs, c.stepMs);
    EXPECT_LT(d[0].SigmaMs, 0.3L);
  }
  std::vector<std::vector<RowPart>> parts;
  ReduceSweep({Rows(kJorn2132)}, TimingStepMs(125), &parts);
  EXPECT_EQ(parts[0].front().Trace, RowPart::kStray);
  EXPECT_EQ(parts[0].back().Trace, RowPart::kStray);
}

}  // namespace
}  // namespace skylarcs
