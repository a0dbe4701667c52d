// A big log: a detector file of millions of detections of one station (10
// million: 370 MB of CSV; 20 sounders each sweeping once a minute, heard
// once a sweep, so a year of one receiver), imported as skylarcs-batch and
// the Measurements window import it (detectors/detection_import.h), the log
// it makes written as measurements.csv (750 MB) and read back as the
// program reads it at start; and the real skylarcs-batch run on the file.
// Counts the heap (tests/support/heap_count.h): what the measurements kept
// take, each, and the most the heap held while they were made; and the
// batch's most resident memory. See bench/README.md.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "detectors/detection_import.h"
#include "night/night_files.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_folder.h"


namespace skylarcs {
namespace {

constexpr long long kStart = 1797368400;  // 2026-12-15T21:00:00Z
constexpr int kSounders = 20;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The files, written once for every benchmark of the same size: the
// catalogue, the program's tables, the station's detections.
struct BigFiles {
  testing::TempFolder Folder;
  std::size_t Rows = 0;
  double DetectionsMb = 0;
  explicit BigFiles(std::size_t rows) : Rows(rows) {
    std::string catalogue = std::string(kSounderColumns) + "\n";
    for (int s = 0; s < kSounders; ++s)
      catalogue += "S" + std::to_string(s) + "," + std::to_string(100 + 25 * s) + ",60," + std::to_string(2 * s + 1) +
                   ",,,0\n";
    Folder.Write("sounders.csv", catalogue);
    Folder.Write("stations.ini", "OSLO  59.91  10.75\r\n");
    Folder.Write("skylarcs.ini", "1385E-1\r\n0\r\n0\r\n1\r\nfull\r\n");
    std::ofstream out(Folder.File("detections-OSLO.csv"), std::ios::binary);
    out << kDetectionColumns << "\n";
    char line[96];
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t s = i % kSounders, sweep = i / kSounders;
      // 4 to 14 ms after the sweep's time, 0.1 dB steps of SNR.
      const long long whole = kStart + static_cast<long long>(sweep) * 60 + 2 * static_cast<long long>(s) + 1;
      const int micros = 4000 + static_cast<int>(i % 997) * 10;
      const int n = std::snprintf(line, sizeof line, "OSLO,%lld.%06d,%d.0,%.1f\n", whole, micros,
                                  static_cast<int>((100 + 25 * s) * 1000), 12 + static_cast<double>(i % 180) / 10);
      out.write(line, n);
    }
    out.close();
    DetectionsMb = static_cast<double>(std::ifstream(Folder.File("detections-OSLO.csv"), std::ios::ate).tellg()) / 1e6;
  }
  std::string Detections() const { return Folder.File("detections-OSLO.csv"); }
};

const BigFiles& Files(std::size_t rows) {
  static std::vector<std::unique_ptr<BigFiles>> made;
  for (const auto& files : made)
    if (files->Rows == rows) return *files;
  made.push_back(std::make_unique<BigFiles>(rows));
  return *made.back();
}

std::vector<Measurement> Import(const BigFiles& files) {
  DetectionImport import(ReadSounders(files.Folder.File("sounders.csv")).Sounders, {{"OSLO", {1.0456L, 0.1876L}}});
  import.Add({.Station = "OSLO", .File = files.Detections(), .Source = "detections-OSLO.csv"});
  return import.TakeMeasurements();
}

// The heap the work from its making on keeps and takes at most, per item.
struct HeapUse {
  HeapUse() { testing::ResetHeapPeak(); }
  long long Before = testing::HeapLiveBytes();
  double KeptEach(std::size_t items) const {
    return static_cast<double>(testing::HeapLiveBytes() - Before) / static_cast<double>(items);
  }
  double PeakEach(std::size_t items) const {
    return static_cast<double>(testing::HeapPeakBytes() - Before) / static_cast<double>(items);
  }
};

std::size_t Rows(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) * 1000000; }

// The measurements an import keeps, each with its share of the vector and
// of the names' text, and the most the heap held while they were made.
void BM_ImportDetectorFile(benchmark::State& state) {
  const BigFiles& files = Files(Rows(state));
  double seconds = 0, keptBytes = 0, peakBytesEach = 0;
  std::size_t made = 0;
  for (auto _ : state) {
    const HeapUse heap;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Measurement> log = Import(files);
    seconds = SecondsSince(start);
    made = log.size();
    keptBytes = heap.KeptEach(made);
    peakBytesEach = heap.PeakEach(made);
    state.SetIterationTime(seconds);
  }
  state.counters["measurements"] = static_cast<double>(made);
  state.counters["file_MB"] = files.DetectionsMb;
  state.counters["import_s"] = seconds;
  state.counters["kept_bytes_each"] = keptBytes;
  state.counters["kept_GB"] = keptBytes * static_cast<double>(made) / 1e9;
  state.counters["peak_bytes_each"] = peakBytesEach;
  state.counters["sizeof_Measurement"] = static_cast<double>(sizeof(Measurement));
}

// The log written as measurements.csv, as the program writes it at the end.
void BM_WriteLog(benchmark::State& state) {
  const BigFiles& files = Files(Rows(state));
  const std::vector<Measurement> log = Import(files);
  const std::string path = files.Folder.File("measurements.csv");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    WriteMeasurements(path, log);
    seconds = SecondsSince(start);
    state.SetIterationTime(seconds);
  }
  state.counters["rows"] = static_cast<double>(log.size());
  state.counters["write_s"] = seconds;
  state.counters["file_MB"] = static_cast<double>(std::ifstream(path, std::ios::ate).tellg()) / 1e6;
}

// measurements.csv read back as the program reads it at start.
void BM_ReadLog(benchmark::State& state) {
  const BigFiles& files = Files(Rows(state));
  const std::string path = files.Folder.File("measurements.csv");
  if (!std::ifstream(path)) WriteMeasurements(path, Import(files));
  double seconds = 0, keptBytes = 0, peakBytesEach = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const HeapUse heap;
    const auto start = std::chrono::steady_clock::now();
    const MeasurementFile file = ReadMeasurements(path);
    seconds = SecondsSince(start);
    rows = file.Measurements.size();
    keptBytes = heap.KeptEach(rows);
    peakBytesEach = heap.PeakEach(rows);
    state.SetIterationTime(seconds);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["read_s"] = seconds;
  state.counters["kept_bytes_each"] = keptBytes;
  state.counters["peak_bytes_each"] = peakBytesEach;
}

#ifdef SKYLARCS_BATCH_PROGRAM
// The real skylarcs-batch on the detector file, with the sweeps and the log
// written: its wall time and the most resident memory it took.
void BM_BatchNight(benchmark::State& state) {
  const BigFiles& files = Files(Rows(state));
  const std::string dir = files.Folder.File("");
  double seconds = 0, peakMb = 0;
  int status = -1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      const std::string detections = "OSLO=" + files.Detections();
      execl(SKYLARCS_BATCH_PROGRAM, SKYLARCS_BATCH_PROGRAM, "--dir", dir.c_str(), "--sounders",
            (dir + "sounders.csv").c_str(), "--detections", detections.c_str(), "--sweeps",
            (dir + "batch-sweeps.csv").c_str(), "--log-out", (dir + "batch-log.csv").c_str(), nullptr);
      _exit(127);
    }
    int raw = 0;
    rusage usage{};
    wait4(child, &raw, 0, &usage);
    seconds = SecondsSince(start);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    peakMb = static_cast<double>(usage.ru_maxrss) / 1024;
    state.SetIterationTime(seconds);
  }
  if (status != 0) state.SkipWithError("skylarcs-batch failed");
  state.counters["batch_s"] = seconds;
  state.counters["peak_resident_MB"] = peakMb;
}
#endif

// Millions of rows: 10 as the file, 1 for a quicker run.
#define BIG_LOG_BENCHMARK(name) \
  BENCHMARK(name)->Arg(1)->Arg(10)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)
BIG_LOG_BENCHMARK(BM_ImportDetectorFile);
BIG_LOG_BENCHMARK(BM_WriteLog);
BIG_LOG_BENCHMARK(BM_ReadLog);
#ifdef SKYLARCS_BATCH_PROGRAM
BIG_LOG_BENCHMARK(BM_BatchNight);
#endif

}  // namespace
}  // namespace skylarcs

BENCHMARK_MAIN();
