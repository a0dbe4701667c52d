// Times a night of detections: 100,000 detections (5 stations, 20 sounders,
// every sweep heard at every station, one night of 11.9 hours; the tests'
// synthetic European night, tests/support/synthetic_night.h) read from
// plain detection CSV files, joined to the catalogue, assembled into sweeps
// and fixed on every core, as skylarcs-batch does it: through the one import
// (detectors/detection_import.h) and the one run (RunNight in
// night/night_run.h). Then checks that each
// sweep's fix is the one FixSweep gives for that sweep alone, and counts the
// heap: the import's peak stays with the measurements kept, not the size of
// the files read. See bench/README.md.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "detectors/detection_import.h"
#include "night/night_files.h"
#include "night/night_fix.h"
#include "night/night_run.h"
#include "night/sweep_delays.h"
#include "tests/support/synthetic_night.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_folder.h"


namespace skylarcs {
namespace {

constexpr long long kNightStart = 1797368400;  // 2026-12-15T21:00:00Z
constexpr long long kPeriodS = 43;

// The tests' European night with 20 sounders, each sweeping every 43 s (1000
// sweeps of each in 11.9 hours), every sweep heard at all five stations.
testing::SyntheticNight BenchNight(long long sweepsEach) {
  testing::SyntheticNight night = testing::EuropeanNight(20, sweepsEach, 20261216);
  for (std::size_t s = 0; s < night.Catalogue.size(); ++s) {
    night.Catalogue[s].PeriodS = kPeriodS;
    night.Catalogue[s].ChirpTimeS = 2.0L * static_cast<long double>(s) + 1;
  }
  night.FirstK = kNightStart / kPeriodS;
  return night;
}

std::string CsvText(const std::vector<Detection>& detections) {
  const bool frequencies = std::any_of(detections.begin(), detections.end(), [](const Detection& d) { return !std::isnan(d.F0Hz); });
  std::string text = std::string(kDetectionColumns) + (frequencies ? std::string(",") + kDetectionFrequencyColumn : "") + "\n";
  char row[128];
  for (const Detection& d : detections) {
    if (frequencies)
      std::snprintf(row, sizeof row, ",%.6Lf,%.1Lf,%.1Lf,%.0Lf\n", d.ChirpTime, d.ChirpRateHzS, d.SnrDb, d.F0Hz);
    else
      std::snprintf(row, sizeof row, ",%.6Lf,%.1Lf,%.1Lf\n", d.ChirpTime, d.ChirpRateHzS, d.SnrDb);
    text += d.Station + row;
  }
  return text;
}

// The night's files, written once: the catalogue, and one detection file per
// station; with `padding`, each file also holds four times as many chirps of
// a sounder the catalogue does not know (20 kHz/s), which the import reads
// and drops.
struct NightFiles {
  testing::TempFolder Folder;
  std::vector<std::string> Detections;
  std::vector<ReceiverSite> Sites;
  double Megabytes = 0;
  // `rows`: each sweep heard as that many rows at several frequencies
  // (testing::SyntheticRows: strays, a two-hop trace in every fifth sweep);
  // 0: one detection each.
  NightFiles(bool padding, long long sweepsEach, int rows = 0) {
    testing::SyntheticNight night = BenchNight(sweepsEach);
    night.Rows.Rows = rows;
    Sites = night.Stations;
    Folder.Write("sounders.csv", SoundersText(night.Catalogue));
    const std::vector<Detection> all = testing::MakeDetections(night);
    for (const ReceiverSite& station : night.Stations) {
      std::vector<Detection> heard;
      for (const Detection& d : all)
        if (d.Station == station.Name) heard.push_back(d);
      if (padding) {
        const std::size_t count = heard.size();
        for (std::size_t j = 0; j < 4 * count; ++j)
          heard.push_back({station.Name, kNightStart + static_cast<long double>(j % 40000) + 0.5L, 20000, 15});
      }
      const std::string text = CsvText(heard);
      Megabytes += static_cast<double>(text.size()) / 1e6;
      Folder.Write("detections-" + station.Name + ".csv", text);
      Detections.push_back(Folder.File("detections-" + station.Name + ".csv"));
    }
  }
};

// Great-circle distance between two fixes, km.
long double DistanceKm(const FixResult& a, const FixResult& b) {
  const long double c = std::sin(a.Lat) * std::sin(b.Lat) + std::cos(a.Lat) * std::cos(b.Lat) * std::cos(a.Lon - b.Lon);
  return 6371.0L * std::acos(std::clamp(c, -1.0L, 1.0L));
}

// Whether every sweep of the night has the candidates FixSweep gives it
// alone, each within 1 m.
bool SameAsAlone(const NightResult& night) {
  for (const SweepFix& fix : night.Night.Fixes) {
    const SweepFix alone = FixSweep(night.Sweeps[fix.SweepIndex], night.Catalogue, night.Log, night.Sites,
                                    SweepOptions(night.Options, fix.SweepIndex));
    if (alone.Analysis.Candidates.size() != fix.Analysis.Candidates.size()) return false;
    for (std::size_t c = 0; c < alone.Analysis.Candidates.size(); ++c)
      if (DistanceKm(alone.Analysis.Candidates[c], fix.Analysis.Candidates[c]) > 0.001L) return false;
  }
  return true;
}

// The reduction of the rows to the sweeps' delays alone, made once more on
// the rows the run kept: its seconds as the counter reduce_s; false (the
// benchmark stopped) where it gives other delays.
bool CountReduction(benchmark::State& state, const NightResult& night) {
  const auto start = std::chrono::steady_clock::now();
  const SweepRows again = ReduceSweepRows(night.Catalogue, night.Rows, ResolveNames(night.Catalogue, night.Sites, night.Rows));
  state.counters["reduce_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (again.Delays.size() == night.Log.size()) return true;
  state.SkipWithError("the reduction made again gives other delays");
  return false;
}

// The peak of the process's resident memory since the last ResetPeakMemory,
// MB (Linux: VmHWM, reset by writing 5 to clear_refs).
void ResetPeakMemory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double PeakMemoryMb() {
  double kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1000;
}

void BM_Night(benchmark::State& state) {
  const bool padding = state.range(0) != 0;
  const NightFiles files(padding, state.range(1));
  NightRunOptions options;
  options.LeaveOneOut = state.range(2) != 0;
  std::size_t detections = 0;
  double importPeakMb = 0, measurementMb = 0;
  NightResult night;
  for (auto _ : state) {
    const std::vector<Sounder> catalogue = ReadSounders(files.Folder.File("sounders.csv")).Sounders;
    const long long before = testing::HeapLiveBytes();
    testing::ResetHeapPeak();
    DetectionImport import(catalogue, files.Sites);
    for (const std::string& path : files.Detections) import.Add({.Station = "", .File = path, .Source = ""});
    detections = import.DetectionsRead();
    importPeakMb = static_cast<double>(testing::HeapPeakBytes() - before) / 1e6;
    measurementMb = static_cast<double>(testing::HeapLiveBytes() - before) / 1e6;
    night = RunNight(catalogue, import.TakeMeasurements(), files.Sites, options);
  }
  if (!CountReduction(state, night)) return;
  if (!padding) {
    if (!SameAsAlone(night)) {
      state.SkipWithError("a sweep's fix in the night differs from its fix alone");
      return;
    }
    state.counters["identical"] = 1;
  }
  state.counters["detections"] = static_cast<double>(detections);
  state.counters["sweeps"] = static_cast<double>(night.Sweeps.size());
  state.counters["fixed"] = static_cast<double>(night.Night.Fixes.size());
  state.counters["files_MB"] = files.Megabytes;
  state.counters["import_peak_MB"] = importPeakMb;
  state.counters["kept_MB"] = measurementMb;
  state.SetLabel(std::string(options.LeaveOneOut ? "each line left out in turn" : "the fix alone") +
                 (padding ? ", 4 chirps of an unknown sounder per detection" : ""));
}

// A night as the detector writes it: 20,000 sweeps (20 sounders, 1000 each)
// heard at five stations in twenty rows each, 2 million rows, imported from
// their CSV files, reduced to one delay per sweep and station and fixed,
// on the calling thread and one helper (two cores).
void BM_NightOfRows(benchmark::State& state) {
  const NightFiles files(false, state.range(0), static_cast<int>(state.range(1)));
  NightRunOptions options;
  options.Helpers = 1;
  std::size_t detections = 0;
  double importS = 0, runS = 0, heapPeakMb = 0, rssPeakMb = 0;
  NightResult night;
  for (auto _ : state) {
    night = NightResult();
    malloc_trim(0);
    ResetPeakMemory();
    const long long before = testing::HeapLiveBytes();
    testing::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Sounder> catalogue = ReadSounders(files.Folder.File("sounders.csv")).Sounders;
    DetectionImport import(catalogue, files.Sites);
    for (const std::string& path : files.Detections) import.Add({.Station = "", .File = path, .Source = ""});
    detections = import.DetectionsRead();
    const auto imported = std::chrono::steady_clock::now();
    night = RunNight(catalogue, import.TakeMeasurements(), files.Sites, options);
    const auto done = std::chrono::steady_clock::now();
    importS = std::chrono::duration<double>(imported - start).count();
    runS = std::chrono::duration<double>(done - imported).count();
    heapPeakMb = static_cast<double>(testing::HeapPeakBytes() - before) / 1e6;
    rssPeakMb = PeakMemoryMb();
  }
  if (!CountReduction(state, night)) return;
  state.counters["rows"] = static_cast<double>(detections);
  state.counters["sweeps"] = static_cast<double>(night.Sweeps.size());
  state.counters["station_delays"] = static_cast<double>(night.Log.size());
  state.counters["strays"] = static_cast<double>(night.Counts.Strays);
  state.counters["fixed"] = static_cast<double>(night.Night.Fixes.size());
  state.counters["files_MB"] = files.Megabytes;
  state.counters["import_s"] = importS;
  state.counters["reduce_fix_s"] = runS;
  state.counters["heap_peak_MB"] = heapPeakMb;
  state.counters["rss_peak_MB"] = rssPeakMb;
}

// Arguments: sweeps of each of the 20 sounders (1000: 20,000 sweeps), rows
// per station and sweep (20: 2 million rows).
BENCHMARK(BM_NightOfRows)->Args({1000, 20})->Args({100, 20})->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

// Arguments: padding (0, 1); sweeps of each sounder (1000: 100,000
// detections; 100 for a tenth of the night); each line left out in turn (0:
// as skylarcs-batch fixes a night; 1: as the Position Fix window judges lines).
BENCHMARK(BM_Night)
    ->Args({0, 1000, 0})
    ->Args({1, 1000, 0})
    ->Args({0, 100, 0})
    ->Args({0, 100, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
