// The detector's own log of a real night at W2NAF (tests/data/README.md
// says where it comes from and what is known of its sounders), run through
// the night as the batch and the window run it: each Cyprus sweep's delay
// taken from all its rows, not the earliest, and JORN heard the long way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/fix_analysis.h"
#include "detectors/detection_import.h"
#include "geometry/angles.h"
#include "night/night_run.h"
#include "night/sweep_delays.h"

namespace skylarcs {
namespace {

const char* const kFixture = SKYLARCS_TEST_DATA_DIR "/w2naf-2021-07-12-detections.csv";

// Cyprus's four slots at its published position; JORN's four seconds of a
// 30-s slot, its position left to be sought.
const char* const kCatalogue =
    "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n"
    "CYPRUS-0,100,300,0,35.18557,33.38228,0\n"
    "CYPRUS-235,100,300,235,35.18557,33.38228,0\n"
    "CYPRUS-240,100,300,240,35.18557,33.38228,0\n"
    "CYPRUS-245,100,300,245,35.18557,33.38228,0\n"
    "JORN-15,125,30,15,,,0\n"
    "JORN-17,125,30,17,,,0\n"
    "JORN-18,125,30,18,,,0\n"
    "JORN-19,125,30,19,,,0\n";

long double MedianOf(std::vector<long double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class W2naf : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = ParseSounders(kCatalogue, "sounders.csv").Sounders;
    ASSERT_EQ(catalogue_.size(), 8u);
    sites_ = {{"W2NAF", {DegToRad(41.335092L), DegToRad(-75.60079L)}}};
    DetectionImport import(catalogue_, sites_);
    const FileImport file = import.Add({"", kFixture, ""});
    ASSERT_TRUE(file.Error.empty()) << file.Error;
    ASSERT_EQ(file.Read, 1677u);
    night_ = RunNight(catalogue_, import.TakeMeasurements(), sites_, {});
    ASSERT_TRUE(night_.Ok());
  }
  bool IsJorn(const Sweep& s) const { return catalogue_[s.SounderIndex].Name.starts_with("JORN"); }

  std::vector<Sounder> catalogue_;
  std::vector<ReceiverSite> sites_;
  NightResult night_;
};

TEST_F(W2naf, EveryCyprusSweepTakesItsRowsMedianWithASigmaFromTheirScatter) {
  std::size_t sweeps = 0, rows = 0, fromScatter = 0;
  for (std::size_t s = 0; s < night_.Sweeps.size(); ++s) {
    const Sweep& sweep = night_.Sweeps[s];
    if (IsJorn(sweep)) continue;
    ++sweeps;
    ASSERT_EQ(sweep.Measurements.size(), 1u);  // W2NAF alone
    const std::size_t d = sweep.Measurements.front();
    const Measurement& delay = night_.Log[d];
    std::vector<long double> delays;
    for (std::size_t r : night_.Reduction.RowsOf(d)) delays.push_back(night_.Rows[r].DelayMs);
    rows += delays.size();
    SCOPED_TRACE(UtcText(sweep.TimeUtc, 0) + ", " + std::to_string(delays.size()) + " rows");
    EXPECT_LE(std::fabs(static_cast<double>(delay.DelayMs - MedianOf(delays))), 0.3);
    EXPECT_GE(delay.SigmaMs, TimingStepMs(100));
    if (delays.size() == 1) {
      EXPECT_EQ(delay.SigmaMs, kDefaultSigmaMs);
      continue;
    }
    // The sigma the rows' scatter gives, or the timing step where that is less.
    const StationDelay& how = night_.Reduction.How[d];
    EXPECT_GT(how.ScatterSigmaMs, 0.0L);
    EXPECT_LT(how.ScatterSigmaMs, 0.2L);
    EXPECT_EQ(delay.SigmaMs, std::max(how.ScatterSigmaMs, TimingStepMs(100)));
    if (delay.SigmaMs > TimingStepMs(100)) ++fromScatter;
    EXPECT_FALSE(night_.Options.Differences);
    EXPECT_FALSE(SweepWaysRound(sweep, night_.Log, night_.Options).front());
  }
  EXPECT_EQ(sweeps, 13u);
  EXPECT_EQ(rows, 389u);
  // Four sweeps scatter enough for their sigma to rise above the timing step
  // (0.051 to 0.100 ms); the others' scatter gives 0.026 to 0.047 ms.
  EXPECT_EQ(fromScatter, 4u);
}

TEST_F(W2naf, JornIsHeardTheLongWayRoundAndKept) {
  std::size_t sweeps = 0, rows = 0;
  for (std::size_t s = 0; s < night_.Sweeps.size(); ++s) {
    const Sweep& sweep = night_.Sweeps[s];
    if (!IsJorn(sweep)) continue;
    ++sweeps;
    rows += night_.Reduction.RowsOf(sweep.Measurements.front()).size();
    const long double delay = night_.Log[sweep.Measurements.front()].DelayMs;
    SCOPED_TRACE(UtcText(sweep.TimeUtc, 0));
    EXPECT_GT(delay, 76.0L);
    EXPECT_LT(delay, 87.0L);
    const std::vector<bool> ways = SweepWaysRound(sweep, night_.Log, night_.Options);
    ASSERT_EQ(ways.size(), 1u);
    EXPECT_TRUE(ways.front());
    // Its line runs the long way and takes part; the short way no place
    // gives it and it would be set aside.
    const std::vector<PositionLine> lines = SweepLines(sweep, night_.Log, night_.Names, night_.Sites, night_.Options);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().Near.LongPath);
    EXPECT_TRUE(AnalyseFix(lines, night_.Options.RtwTime).Excluded.empty());
    std::vector<PositionLine> shortWay = lines;
    shortWay.front().Near.LongPath = false;
    EXPECT_EQ(AnalyseFix(shortWay, night_.Options.RtwTime).Excluded.size(), 1u);
  }
  EXPECT_EQ(sweeps, 20u);
  EXPECT_EQ(rows, 267u);

  // The sweep rows say so for every JORN row: the way round is the last field.
  const std::string text = SweepRowsText(night_);
  std::size_t jornRows = 0;
  for (std::size_t at = text.find("\r\n") + 2; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    if (line.find(",JORN-") != std::string::npos) {
      ++jornRows;
      EXPECT_TRUE(line.ends_with(",long")) << line;
    }
    at = end + 2;
  }
  EXPECT_EQ(jornRows, 267u);
}

}  // namespace
}  // namespace skylarcs
