// Times whole plots, the plotter against the plain one-thread scan, over the
// table of views and line sets a user's cases span, and checks that both
// paint the same pixels; and times the base map.
//
// BM_PlainScan/<view>/<lines> times the plain scan once and keeps its image
// and times; BM_PlotPositionLines/<view>/<lines> times the plotter, compares
// its image with the plain scan's (the run fails with an error if a single
// pixel differs) and reports the plain scan's times and the ratios as
// counters. BM_GenerateMap/<view> draws the base map from data/earth.dat.
// At the end the program prints the table in the form bench/README.md holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/program_files.h"
#include "render/base_map.h"
#include "render/plotter.h"
#include "tables/position_line.h"
#include "tests/support/plain_scan.h"
#include "tests/support/recording_host.h"

namespace skylarcs {
namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock and process CPU seconds, the helper threads' included.
struct Times {
  double Wall = 0;
  double Cpu = 0;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(ProcessCpuSeconds()) {}
  Times Elapsed() const {
    return {std::chrono::duration<double>(Clock::now() - wall_).count(), ProcessCpuSeconds() - cpu_};
  }

 private:
  Clock::time_point wall_;
  double cpu_;
};

StationEnd At(long double latDeg, long double lonDeg, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), 2, longPath};  // reflection at 300 km
}

// Six sounder pairs in and around Europe; every line passes through a
// listener at 50 N, 10 E.
const StationEnd kNears[6] = {At(51.5L, -0.1L), At(48.9L, 2.3L), At(41.9L, 12.5L),
                              At(40.4L, -3.7L), At(52.5L, 13.4L), At(60.2L, 24.9L)};
const StationEnd kFars[6] = {At(35.2L, 33.4L), At(55.8L, 37.6L), At(38.7L, -9.1L),
                             At(28.1L, -15.4L), At(59.9L, 10.7L), At(37.9L, 23.7L)};
const TColor kColours[6] = {0x000000, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0xFF00FF};
const StationEnd kNoFar = {NoStation, 0, 0, false};

struct LineSet {
  const char* name;
  bool absolute;
  bool farLongPath;
  long double halfWidth;
};

const LineSet kLineSets[] = {
    {"narrow", false, false, 0.1L},     // six difference lines, bands of 0.2 ms
    {"wide", false, false, 1},          // six difference lines, bands of 2 ms
    {"absolute", true, false, 0.1L},    // six absolute lines from the near stations
    {"long path", false, true, 0.1L},   // six difference lines, the far end the long way
};

void SetLines(const LineSet& set) {
  RtwTime = 138.5L;
  for (int k = 0; k < kLineCount; ++k) {
    StationEnd far = set.absolute ? kNoFar : kFars[k];
    far.LongPath = set.farLongPath;
    PositionLine& line = Lines[k];
    line = {kNears[k], far, 0, set.halfWidth, kColours[k]};
    line.Delay = LineModelValue(line, DegToRad(50.0L), DegToRad(10.0L));
  }
}

struct View {
  const char* name;
  MapViewSettings settings;
};

const View kViews[] = {
    {"Full World", {0, 0, 180, false}},
    {"disc zoom 1", {DegToRad(10.0L), DegToRad(50.0L), 180, true}},
    {"disc zoom 3", {DegToRad(10.0L), DegToRad(50.0L), 540, true}},
    {"disc zoom 100", {DegToRad(10.0L), DegToRad(50.0L), 18000, true}},
    {"disc zoom 1 at 89 N", {DegToRad(10.0L), DegToRad(89.0L), 180, true}},
};
constexpr int kViewCount = sizeof kViews / sizeof kViews[0];
constexpr int kLineSetCount = sizeof kLineSets / sizeof kLineSets[0];

void SetUp(int view, int lines) {
  SetLines(kLineSets[lines]);
  MapView = kViews[view].settings;
}

std::string Label(int view, int lines) { return std::string(kViews[view].name) + ", " + kLineSets[lines].name; }

struct Reference {
  std::vector<TColor> Pixels;
  Times Time;  // of one scan
};

struct Row {
  Reference Plain;
  Times Plotter;  // per plot
  bool Identical = false;
  bool Measured = false;
};

std::map<std::pair<int, int>, Row>& Table() {
  static std::map<std::pair<int, int>, Row> table;
  return table;
}

// The plain scan's image and times for a row of the table, worked out once.
const Reference& ReferenceFor(int view, int lines) {
  Reference& plain = Table()[{view, lines}].Plain;
  if (plain.Pixels.empty()) {
    SetUp(view, lines);
    Canvas canvas;
    const Stopwatch watch;
    testing::PlainScan(canvas);
    plain.Time = watch.Elapsed();
    plain.Pixels = canvas.Pixels();
  }
  return plain;
}

void BM_PlainScan(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  for (auto _ : state) {
    Table()[{view, lines}].Plain.Pixels.clear();
    ReferenceFor(view, lines);
  }
  state.SetLabel(Label(view, lines));
}

void BM_PlotPositionLines(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const Reference& reference = ReferenceFor(view, lines);
  SetUp(view, lines);
  testing::RecordingHost host;
  host.Recording = false;
  Times sum;
  for (auto _ : state) {
    // Plotting the same lines again paints the same pixels the same colours.
    const Stopwatch watch;
    PlotPositionLines(host);
    const Times t = watch.Elapsed();
    sum.Wall += t.Wall;
    sum.Cpu += t.Cpu;
  }
  state.SetLabel(Label(view, lines));
  Row& row = Table()[{view, lines}];
  row.Identical = host.Image.Pixels() == reference.Pixels;
  if (!row.Identical) {
    state.SkipWithError("the plotter's image differs from the plain scan's");
    return;
  }
  const double plots = static_cast<double>(state.iterations());
  row.Plotter = {sum.Wall / plots, sum.Cpu / plots};
  row.Measured = true;
  state.counters["plain_ms"] = reference.Time.Wall * 1e3;
  state.counters["plain_cpu_ms"] = reference.Time.Cpu * 1e3;
  state.counters["ratio"] = reference.Time.Wall / row.Plotter.Wall;
  state.counters["cpu_ratio"] = reference.Time.Cpu / row.Plotter.Cpu;
  state.counters["identical"] = 1;
}

void BM_GenerateMap(benchmark::State& state) {
  const int view = static_cast<int>(state.range(0));
  MapView = kViews[view].settings;
  ProgramDir = SKYLARCS_DATA_DIR "/";
  testing::RecordingHost host;
  host.Recording = false;
  for (auto _ : state) GenerateMap(host);
  state.SetLabel(kViews[view].name);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int view = 0; view < kViewCount; ++view) {
    for (int lines = 0; lines < kLineSetCount; ++lines) b->Args({view, lines});
  }
}

BENCHMARK(BM_PlainScan)->Apply(Args)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotPositionLines)
    ->Apply(Args)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(0.2);
BENCHMARK(BM_GenerateMap)->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMillisecond)->MinTime(0.2);

void PrintTable() {
  bool any = false;
  for (const auto& [key, row] : Table()) any = any || row.Measured;
  if (!any) return;
  std::printf("\n| View | Lines | Plain wall | Plain CPU | Plotter wall | Plotter CPU | Ratio wall | Ratio CPU | Identical |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [key, row] : Table()) {
    if (!row.Measured) continue;
    std::printf("| %s | %s | %.0f ms | %.0f ms | %.2f ms | %.2f ms | %.0f | %.0f | %s |\n", kViews[key.first].name,
                kLineSets[key.second].name, row.Plain.Time.Wall * 1e3, row.Plain.Time.Cpu * 1e3, row.Plotter.Wall * 1e3,
                row.Plotter.Cpu * 1e3, row.Plain.Time.Wall / row.Plotter.Wall, row.Plain.Time.Cpu / row.Plotter.Cpu,
                row.Identical ? "yes" : "NO");
  }
}

}  // namespace
}  // namespace skylarcs

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  skylarcs::PrintTable();
  return 0;
}
