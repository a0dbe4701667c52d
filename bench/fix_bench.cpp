// Times FindFixes, the position fix over the whole sphere, for six lines
// through a transmitter at Bucharest (44.43 N, 26.10 E): four difference lines
// and two absolute ones, reflection at 300 km, RtwTime 138.5; once with the
// exact delays and once with each delay off by about one half-width. Then
// AnalyseFix of the noisy lines: each line left out in turn, and the same with
// the reflection height fitted too. Then the chi-square map of the noisy lines
// over the visible map: Full World and the Zoomed Disc at zoom factor 5
// round the fix, every pixel and every second pixel. Last the calibration of
// a night's stations on two references.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "analysis/fix_analysis.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "night/detection_match.h"
#include "night/night_run.h"
#include "tables/position_line.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

StationEnd At(long double latDeg, long double lonDeg) { return {DegToRad(latDeg), DegToRad(lonDeg), 2, false}; }

std::array<PositionLine, kLineCount> SixLines(bool noisy) {
  const StationEnd none{NoStation, 0, 0, false};
  const StationEnd nears[6] = {At(51.5L, -0.12L), At(48.86L, 2.35L), At(41.9L, 12.5L),
                               At(40.4L, -3.7L), At(60.2L, 24.9L), At(41.9L, 12.5L)};
  const StationEnd fars[6] = {At(35.2L, 33.4L), At(55.75L, 37.6L), At(60.2L, 24.9L), At(30.0L, 31.2L), none, none};
  // Fixed offsets of about one half-width, so that every run fits the same lines.
  const long double offsets[6] = {0.8L, -1.1L, 0.3L, 1.4L, -0.6L, -0.2L};
  std::array<PositionLine, kLineCount> lines{};
  RtwTime = 138.5L;
  for (int k = 0; k < kLineCount; ++k) {
    lines[k] = {nears[k], fars[k], 0, 0.1L, 0};
    lines[k].Delay = LineModelValue(lines[k], DegToRad(44.43L), DegToRad(26.10L));
    if (noisy) lines[k].Delay += offsets[k] * lines[k].HalfWidth;
  }
  return lines;
}

void BM_FindFixes(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  const std::array<PositionLine, kLineCount> lines = SixLines(noisy);
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    found = fixes.size();
    benchmark::DoNotOptimize(fixes.data());
  }
  state.SetLabel(noisy ? "six lines, noisy" : "six lines, exact");
  state.counters["candidates"] = static_cast<double>(found);
}

BENCHMARK(BM_FindFixes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AnalyseFix(benchmark::State& state) {
  const bool fitHeight = state.range(0) != 0;
  const std::array<PositionLine, kLineCount> lines = SixLines(true);
  std::size_t found = 0;
  for (auto _ : state) {
    const FixAnalysis analysis = AnalyseFix(lines, 138.5L, {.FitHeight = fitHeight, .LeaveOneOut = true});
    found = analysis.Candidates.size();
    benchmark::DoNotOptimize(analysis.Candidates.data());
  }
  state.SetLabel(fitHeight ? "six lines, each left out, height fitted" : "six lines, each left out");
  state.counters["candidates"] = static_cast<double>(found);
}

BENCHMARK(BM_AnalyseFix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Chi2Map(benchmark::State& state) {
  const bool zoomed = state.range(0) != 0;
  const int step = static_cast<int>(state.range(1));
  const std::array<PositionLine, kLineCount> lines = SixLines(true);
  const FixAnalysis analysis = AnalyseFix(lines, 138.5L, {.FitHeight = false, .LeaveOneOut = false});
  const MapViewSettings view{DegToRad(26.10L), DegToRad(44.43L), zoomed ? 900.0L : 180.0L, zoomed};
  std::size_t contours = 0;
  for (auto _ : state) {
    const Chi2Map map = ComputeChi2Map(lines, 138.5L, analysis, ViewGrid(view, step));
    contours = map.Contours.size();
    benchmark::DoNotOptimize(map.Delta.data());
  }
  state.SetLabel(std::string(zoomed ? "Zoomed Disc x5" : "Full World") + ", every " +
                 (step == 1 ? "pixel" : std::to_string(step) + " pixels"));
  state.counters["contours"] = static_cast<double>(contours);
}

BENCHMARK(BM_Chi2Map)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);

// The calibration learned (LearnCalibration, night/night_run.h, as the batch
// and the Calibrate window ask for it) on the tests' synthetic European night
// (tests/support/synthetic_night.h): five stations each with its own offset
// of 0 to 2.4 ms, two references of known position sweeping 500 times each,
// the height fitted from 300 km: 5,000 measurements, once from absolute
// delays and once from differences (a start per sweep, 1,000 of them,
// eliminated).
void BM_Calibrate(benchmark::State& state) {
  const bool differences = state.range(0) != 0;
  testing::SyntheticNight night = testing::EuropeanNight(3, 500, 20261217);
  night.HeightKm = 260;
  for (std::size_t i = 0; i < 2; ++i) night.Catalogue[i].Position = night.TruePositions[i];
  std::vector<Measurement> log = MatchDetections(night.Catalogue, testing::MakeDetections(night), "bench").Measurements;
  for (Measurement& m : log)
    for (std::size_t i = 0; i < night.Stations.size(); ++i)
      if (m.Station == night.Stations[i].Name) m.DelayMs += 0.6L * static_cast<long double>(i);
  CalibrationOptions options;
  options.References = {"S1", "S2"};
  options.Differences = differences;
  const CalibrationInput input = SelectCalibrationInput(log, night.Catalogue, options);
  LearnedCalibration learned;
  for (auto _ : state) {
    learned = LearnCalibration(night.Catalogue, input, night.Stations, options);
    benchmark::DoNotOptimize(learned.Rows.data());
  }
  const Calibration& calibration = learned.Result;
  if (!calibration.Solved()) {
    state.SkipWithError(calibration.Reason.c_str());
    return;
  }
  state.SetLabel(differences ? "differences" : "absolute");
  state.counters["measurements"] = static_cast<double>(calibration.Measurements);
  state.counters["sweeps"] = static_cast<double>(calibration.Sweeps);
  state.counters["height_km"] = static_cast<double>(calibration.HeightKm);
}

BENCHMARK(BM_Calibrate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
