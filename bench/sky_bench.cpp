// Times the sky model's fits on nights the tests' own sky made
// (tests/support/qp_sky.h): one sweep's fix at six stations, a sounder's
// joint position over 300 sweeps, and a night of 100,000 measurements (20,000
// sweeps of five sounders at five stations) run on two cores. See
// bench/README.md.
#include <benchmark/benchmark.h>

#include <vector>

#include "night/night_run.h"
#include "night/sounder_fix.h"
#include "tests/support/qp_sky.h"

namespace skylarcs {
namespace {

// A trial night of the tests (six European stations, a target and two
// references) with `sweeps` sweeps, calibrated on the references.
struct Trial {
  testing::SkyNight Night;
  std::vector<Measurement> Log;
};

Trial MakeTrial(long long sweeps) {
  Trial t;
  t.Night = testing::SkyTrialNight(3, {.Sweeps = sweeps});
  t.Log = testing::SkyLog(testing::MakeSkyMeasurements(t.Night));
  return t;
}

NightRunOptions SkyOptions(int helpers) {
  NightRunOptions options = testing::SkyTrialRunOptions();
  options.Helpers = helpers;
  return options;
}

// One sweep of the target heard at six stations, fixed alone: the lines'
// seeds, the sky model's refit of each candidate and its verdict.
void BM_SkySweepFix(benchmark::State& state) {
  const Trial t = MakeTrial(4);
  const NightResult night = RunNight(t.Night.Catalogue, t.Log, t.Night.Stations, SkyOptions(0));
  std::size_t sweep = 0;
  while (sweep < night.Sweeps.size() && night.Sweeps[sweep].SounderIndex != 0) ++sweep;
  const NightOptions options = SweepOptions(night.Options, sweep);
  for (auto _ : state) {
    const SweepFix fix = FixSweep(night.Sweeps[sweep], night.Catalogue, night.Log, night.Names, night.Sites, options);
    benchmark::DoNotOptimize(fix.Analysis.Candidates.data());
  }
  state.counters["lines"] = static_cast<double>(night.Sweeps[sweep].Measurements.size());
}
BENCHMARK(BM_SkySweepFix)->Unit(benchmark::kMillisecond);

// The target's joint position over 300 sweeps (1,800 measurements).
void BM_SounderJointFit(benchmark::State& state) {
  const Trial t = MakeTrial(300);
  const NightResult night = RunNight(t.Night.Catalogue, t.Log, t.Night.Stations, SkyOptions(-1));
  std::size_t used = 0;
  for (auto _ : state) {
    const SounderFix fix = FitSounder(night, {.Sounder = "TARGET"});
    used = fix.Sweeps.size();
    benchmark::DoNotOptimize(fix.At);
  }
  state.counters["sweeps"] = static_cast<double>(used);
}
BENCHMARK(BM_SounderJointFit)->Unit(benchmark::kMillisecond);

// 100,000 measurements: five sounders (the trial's three and two more
// unknown ones) of 4,000 sweeps each at five of the stations, calibrated on
// the references and fixed on the sky model on two cores.
void BM_SkyNight(benchmark::State& state) {
  testing::SkyNight night = testing::SkyTrialNight(3, {.Sweeps = 4000});
  night.Stations.pop_back();
  night.StationOffsetsMs.pop_back();
  for (int extra = 0; extra < 2; ++extra) {
    Sounder s = night.Catalogue[0];
    s.Name = "EXTRA" + std::to_string(extra + 1);
    s.ChirpRateKhzS = 175 + 25 * extra;
    s.ChirpTimeS = 40.5 + 20 * extra;
    night.Catalogue.push_back(s);
    night.TruePositions.push_back({night.TruePositions[0].Lat + 0.05L * (extra + 1), night.TruePositions[0].Lon - 0.1L});
    night.TrueLateMs.push_back(0.5);
  }
  const std::vector<Measurement> log = testing::SkyLog(testing::MakeSkyMeasurements(night));
  std::size_t fixed = 0;
  for (auto _ : state) {
    const NightResult result = RunNight(night.Catalogue, log, night.Stations, SkyOptions(1));
    fixed = result.Night.Fixes.size();
  }
  state.counters["measurements"] = static_cast<double>(log.size());
  state.counters["fixed"] = static_cast<double>(fixed);
}
BENCHMARK(BM_SkyNight)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
