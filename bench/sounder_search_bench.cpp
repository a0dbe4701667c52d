// Times the sounders found in the detections over a week of one station:
// 500,000 detections of six sounders (one of four slots, one of 720 s, one
// of 60 s, one hourly, JORN's four 450-s slots), each sweep logged as several
// rows at a few milliseconds' spread as the detector logs them, heard at 40
// to 90% of their sweeps, and single random detections at the common chirp
// rates among them. DiscoverSounders runs on the calling thread and one
// helper, as on two cores; the clock check (CheckClocks) on the same pool
// is timed beside it. After the runs it checks that every sounder was found
// with its period and slots, and nothing else. See bench/README.md.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/angles.h"
#include "night/clock_check.h"
#include "night/detection_match.h"
#include "night/sounder_discovery.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

struct WeekSounder {
  double RateKhzS;
  long double PeriodS;
  std::vector<long double> Slots;
  double Heard;    // the chance a sweep is heard
  int Rows;        // rows a sweep heard gives
  double DelayMs;  // along the path
};

const std::vector<WeekSounder> kWeek = {
    {100, 300, {0, 235, 240, 245}, 0.6, 18, 29.7},
    {100, 720, {392}, 0.5, 30, 9.1},
    {100, 300, {286}, 0.7, 25, 20.2},
    {500.0084, 60, {54}, 0.8, 9, 1.6},
    {50, 3600, {1760}, 0.9, 30, 33.3},
    {125, 450, {17, 107, 287, 377}, 0.5, 14, 48.2},
};
constexpr std::size_t kDetections = 500000;
constexpr long double kWeekStart = 1'797'000'000;  // 2026-12-12
constexpr long double kWeekS = 7 * 86400;

const DetectionPool& Week() {
  static const DetectionPool pool = [] {
    DetectionPool p;
    p.Reserve(kDetections);
    testing::SyntheticNoise noise(31);
    const std::uint32_t station = p.StationIndex("ROME");
    auto add = [&](long double time, double rate) {
      PooledDetection d;
      d.Time = time;
      d.RateHzS = rate;
      d.Station = station;
      p.Add(d);
    };
    for (const WeekSounder& s : kWeek)
      for (long double k = std::ceil(kWeekStart / s.PeriodS); k * s.PeriodS < kWeekStart + kWeekS; ++k)
        for (long double slot : s.Slots) {
          if (noise.Uniform() >= s.Heard) continue;
          // The delay drifts through the day by a millisecond or two.
          const long double t = k * s.PeriodS + slot;
          const double drift = 1.5 * std::sin(2 * Pi * static_cast<double>(std::fmod(t, 86400.0L)) / 86400);
          for (int row = 0; row < s.Rows; ++row)
            add(t + (s.DelayMs + drift + 0.08 * row + 0.02 * noise.Normal()) / 1000, s.RateKhzS * 1000);
        }
    // Random single detections at the common rates fill the week up.
    while (p.Size() < kDetections)
      add(kWeekStart + static_cast<long double>(noise.Uniform()) * kWeekS, noise.Uniform() < 0.7 ? 100000 : 125000);
    return p;
  }();
  return pool;
}

void BM_DiscoverSounders(benchmark::State& state) {
  const DetectionPool& pool = Week();
  DiscoveryOptions options;
  options.Helpers = 1;
  std::vector<FoundSounder> found;
  for (auto _ : state) {
    found = DiscoverSounders(pool, {}, options);
    benchmark::DoNotOptimize(found.data());
  }
  // Every sounder with its period and slots, nothing else.
  bool right = found.size() == kWeek.size();
  for (const WeekSounder& s : kWeek)
    right = right && std::any_of(found.begin(), found.end(), [&](const FoundSounder& f) {
              std::vector<long double> slots;
              for (const FoundSlot& slot : f.Slots) slots.push_back(slot.ChirpTimeS);
              return std::fabs(f.ChirpRateKhzS - s.RateKhzS) < 0.001 && f.PeriodS == s.PeriodS && slots == s.Slots;
            });
  if (!right) {
    state.SkipWithError(("not every sounder found as it is:\n" + FoundSoundersText(found)).c_str());
    return;
  }
  state.counters["detections"] = static_cast<double>(pool.Size());
  state.counters["pool_MB"] = static_cast<double>(pool.Size() * sizeof(PooledDetection)) / 1e6;
  state.counters["found"] = static_cast<double>(found.size());
}
BENCHMARK(BM_DiscoverSounders)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_CheckClocks(benchmark::State& state) {
  const DetectionPool& pool = Week();
  // The 300-s sounder of four slots placed and the station sited.
  Sounder cyprus;
  cyprus.Name = "FOUR";
  cyprus.ChirpRateKhzS = 100;
  cyprus.PeriodS = 300;
  cyprus.Slots = {235, 240, 245};
  cyprus.Position = GeoPoint{DegToRad(35.18557L), DegToRad(33.38228L)};
  const std::vector<ReceiverSite> sites = {{"ROME", {DegToRad(41.9L), DegToRad(12.5L)}}};
  std::vector<ClockFinding> clocks;
  for (auto _ : state) {
    clocks = CheckClocks(pool, {cyprus}, sites);
    benchmark::DoNotOptimize(clocks.data());
  }
  state.counters["clocks_named"] = static_cast<double>(clocks.size());
}
BENCHMARK(BM_CheckClocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
