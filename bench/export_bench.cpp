// Times an export of six position lines: the six bands traced and written as
// GeoJSON, and as KML, with one fix candidate. The lines are those of
// plot_bench: six sounder pairs in and around Europe, each through a listener
// at 50 N, 10 E, bands 0.2 ms wide.
#include <benchmark/benchmark.h>

#include <string>

#include "export/geo_export.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "tables/line_table.h"
#include "tables/position_line.h"

namespace skylarcs {
namespace {

StationEnd At(long double latDeg, long double lonDeg) {
  return {DegToRad(latDeg), DegToRad(lonDeg), 2, false};  // reflection at 300 km
}

std::array<PositionLine, kLineCount> SixDifferenceLines() {
  const StationEnd nears[6] = {At(51.5L, -0.1L), At(48.9L, 2.3L), At(41.9L, 12.5L),
                               At(40.4L, -3.7L), At(52.5L, 13.4L), At(60.2L, 24.9L)};
  const StationEnd fars[6] = {At(35.2L, 33.4L), At(55.8L, 37.6L), At(38.7L, -9.1L),
                              At(28.1L, -15.4L), At(59.9L, 10.7L), At(37.9L, 23.7L)};
  RtwTime = 138.5L;
  std::array<PositionLine, kLineCount> lines{};
  for (int k = 0; k < kLineCount; ++k) {
    lines[k] = {nears[k], fars[k], 0, 0.1L, ColourValues[k]};
    lines[k].Delay = LineModelValue(lines[k], DegToRad(50.0L), DegToRad(10.0L));
  }
  return lines;
}

FixCandidate Listener() {
  FixCandidate fix{};
  fix.Lat = DegToRad(50.0L);
  fix.Lon = DegToRad(10.0L);
  fix.MajorKm = 20;
  fix.MinorKm = 8;
  fix.MajorBearing = 0.5;
  return fix;
}

template <std::string (*Write)(const ExportScene&)>
void BM_Export(benchmark::State& state) {
  const auto lines = SixDifferenceLines();
  const TextGrid cells = MakePlotGrid();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const ExportScene scene = MakeExportScene(lines, RtwTime, cells, {Listener()});
    const std::string text = Write(scene);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["kB"] = static_cast<double>(bytes) / 1000;
}

BENCHMARK(BM_Export<GeoJsonText>)->Name("BM_ExportGeoJson")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export<KmlText>)->Name("BM_ExportKml")->Unit(benchmark::kMillisecond)->UseRealTime();

// TraceLineBand for the first line alone, on one thread, at a half width of
// its own or the one given.
void TraceFirstLine(benchmark::State& state, long double halfWidth) {
  auto lines = SixDifferenceLines();
  if (halfWidth > 0) lines[0].HalfWidth = halfWidth;
  std::size_t points = 0;
  for (auto _ : state) {
    const GeoMultiPolygon band = TraceLineBand(lines[0], RtwTime);
    points = 0;
    for (const GeoPolygon& p : band) {
      points += p.Exterior.size();
      for (const GeoRing& h : p.Holes) points += h.size();
    }
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_TraceOneBand(benchmark::State& state) { TraceFirstLine(state, 0); }
BENCHMARK(BM_TraceOneBand)->Unit(benchmark::kMillisecond);

// The first line narrowed to a band as many microseconds wide as the
// argument, which the tracing step follows down.
void BM_TraceNarrowBand(benchmark::State& state) {
  TraceFirstLine(state, static_cast<long double>(state.range(0)) / 2000);
}
BENCHMARK(BM_TraceNarrowBand)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
