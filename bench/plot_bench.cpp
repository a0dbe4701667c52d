// Times a whole plot of six difference lines, the plotter against the plain
// one-thread scan, in the Full World view and in Zoomed Disc views at zoom
// factors 1 and 3, and checks that both paint the same pixels.
//
// BM_PlainScan/<view> times the plain scan and keeps its image and time;
// BM_PlotPositionLines/<view> times the plotter, compares its image with the
// plain scan's (the run fails with an error if a single pixel differs) and
// reports the plain scan's time and the ratio of the two as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "render/plotter.h"
#include "tables/position_line.h"
#include "tests/support/plain_scan.h"
#include "tests/support/recording_host.h"

namespace skylarcs {
namespace {

using Clock = std::chrono::steady_clock;

StationEnd At(long double latDeg, long double lonDeg) {
  return {DegToRad(latDeg), DegToRad(lonDeg), 2, false};  // reflection at 300 km
}

// Six sounder pairs in and around Europe, each line through a listener at
// 50 N, 10 E, bands 0.2 ms wide.
void SetSixDifferenceLines() {
  const StationEnd nears[6] = {At(51.5L, -0.1L), At(48.9L, 2.3L), At(41.9L, 12.5L),
                               At(40.4L, -3.7L), At(52.5L, 13.4L), At(60.2L, 24.9L)};
  const StationEnd fars[6] = {At(35.2L, 33.4L), At(55.8L, 37.6L), At(38.7L, -9.1L),
                              At(28.1L, -15.4L), At(59.9L, 10.7L), At(37.9L, 23.7L)};
  const TColor colours[6] = {0x000000, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0xFF00FF};
  RtwTime = 138.5L;
  for (int k = 0; k < kLineCount; ++k) {
    PositionLine& line = Lines[k];
    line = {nears[k], fars[k], 0, 0.1L, colours[k]};
    line.Delay = LineModelValue(line, DegToRad(50.0L), DegToRad(10.0L));
  }
}

struct View {
  const char* name;
  MapViewSettings settings;
};

const View kViews[] = {
    {"FullWorld", {0, 0, 180, false}},
    {"Disc/zoom1", {DegToRad(10.0L), DegToRad(50.0L), 180, true}},
    {"Disc/zoom3", {DegToRad(10.0L), DegToRad(50.0L), 540, true}},
};

void SetUpView(int view) {
  SetSixDifferenceLines();
  MapView = kViews[view].settings;
}

struct Reference {
  std::vector<TColor> Pixels;
  double Seconds = 0;  // per scan
};

std::map<int, Reference>& References() {
  static std::map<int, Reference> references;
  return references;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_PlainScan(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  SetUpView(view);
  Reference reference;
  for (auto _ : state) {
    Canvas canvas;
    const Clock::time_point start = Clock::now();
    testing::PlainScan(canvas);
    reference.Seconds += SecondsSince(start);
    reference.Pixels = canvas.Pixels();
  }
  reference.Seconds /= static_cast<double>(state.iterations());
  References()[view] = reference;
  state.SetLabel(kViews[view].name);
}

// The plain scan's image and time, worked out here when BM_PlainScan has not
// run for this view.
const Reference& ReferenceFor(int view) {
  auto found = References().find(view);
  if (found == References().end()) {
    Canvas canvas;
    const Clock::time_point start = Clock::now();
    testing::PlainScan(canvas);
    found = References().emplace(view, Reference{canvas.Pixels(), SecondsSince(start)}).first;
  }
  return found->second;
}

void BM_PlotPositionLines(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  SetUpView(view);
  const Reference& reference = ReferenceFor(view);
  testing::RecordingHost host;
  host.Recording = false;
  double seconds = 0;
  for (auto _ : state) {
    // Plotting the same lines again paints the same pixels the same colours.
    const Clock::time_point start = Clock::now();
    PlotPositionLines(host);
    seconds += SecondsSince(start);
  }
  state.SetLabel(kViews[view].name);
  if (host.Image.Pixels() != reference.Pixels) {
    state.SkipWithError("the plotter's image differs from the plain scan's");
    return;
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["plain_ms"] = reference.Seconds * 1e3;
  state.counters["ratio"] = reference.Seconds / seconds;
  state.counters["identical"] = 1;
}

BENCHMARK(BM_PlainScan)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotPositionLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
