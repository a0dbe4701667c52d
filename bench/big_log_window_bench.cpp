// The real program started beside a measurements.csv of millions of rows
// (10 million: 750 MB, one station's year of 20 sounders), on Qt's
// offscreen platform: the time from the start to the main window shown; the
// Measurements window opened at once, and the time until the log's rows are
// in its table and until the night's sweeps are worked out; the longest
// pause of the event loop meanwhile (the map and the tables stay usable);
// the resident memory with the rows held and at most; and, one row typed so
// that the log changed, the time the end takes to write it, with whether
// its progress was shown. See bench/README.md.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "app/program.h"
#include "platform/qt/message_dlg.h"
#include "session/session.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_bench.h"
#include "ui/log_window.h"
#include "ui/main_window.h"

namespace skylarcs {
namespace {


// A figure of /proc/self/status, in MB ("VmRSS", "VmHWM").
double StatusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024;
  return 0;
}

void BM_StartWithABigLog(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0)) * 1000000;
  testing::TempFolder folder;
  {
    std::vector<Measurement> log(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      Measurement& m = log[i];
      const std::size_t s = i % 20;
      m.TimeUtc = 1797368400.0L + 60.0L * static_cast<long double>(i / 20) + 2.0L * static_cast<long double>(s) + 1.004L +
                  static_cast<long double>(i % 997) * 1e-5L;
      m.Sounder = "S" + std::to_string(s);
      m.Station = "OSLO";
      m.DelayMs = 4 + static_cast<long double>(i % 997) * 0.01L;
      m.SnrDb = 12 + static_cast<long double>(i % 180) / 10;
      m.Source = "detections-OSLO.csv";
    }
    WriteMeasurements(folder.File("measurements.csv"), log);
  }
  std::string catalogue = "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n";
  for (int s = 0; s < 20; ++s)
    catalogue += "S" + std::to_string(s) + "," + std::to_string(100 + 25 * s) + ",60," + std::to_string(2 * s + 1) + ",,,0\n";
  folder.Write("sounders.csv", catalogue);
  folder.Write("stations.ini", "OSLO  59.91  10.75\r\n");
  folder.Write("skylarcs.ini", "1385E-1\r\n0\r\n0\r\n1\r\nfull\r\n");
  std::string noLines;
  for (int i = 0; i < 42; ++i) noLines += "\r\n";
  folder.Write("plotlines.ini", noLines);
  std::ifstream earth(SKYLARCS_DATA_DIR "/earth.dat", std::ios::binary);
  folder.Write("earth.dat", std::string(std::istreambuf_iterator<char>(earth), {}));
  static std::string dir;
  dir = folder.File("");
  ProgramDirLocator = [] { return dir; };
  int boxes = 0;
  MessageBoxHook = [&](const MessageBoxRequest&) {
    ++boxes;
    return static_cast<int>(mrOk);
  };
  // The peak resident memory from here on.
  std::ofstream("/proc/self/clear_refs") << "5";

  double shown = 0, rowsIn = 0, night = 0, longest = 0, residentMb = 0, save = 0;
  bool progressShown = false;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    StartProgram();
    Form1->show();
    QApplication::processEvents();
    shown = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    Form1->Log1->trigger();
    longest = testing::WaitUntil(
      [&] { return ProgramSession().LogLoaded && LogWindow->LogModel->rowCount() == static_cast<int>(rows); }, 5);
    rowsIn = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    longest = std::max(longest, testing::WaitUntil([] { return !LogWindow->Busy(); }, 5));
    night = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    residentMb = StatusMb("VmRSS");
    LogWindow->AddRowsText("2027-12-15T21:00:01.0045Z,S0,OSLO,4.5");
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) progressShown = true;
    });
    watch.start();
    clock.restart();
    StopProgram();
    save = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(rowsIn);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["shown_s"] = shown;
  state.counters["rows_in_table_s"] = rowsIn;
  state.counters["night_done_s"] = night;
  state.counters["longest_pause_ms"] = longest;
  state.counters["resident_MB"] = residentMb;
  state.counters["peak_resident_MB"] = StatusMb("VmHWM");
  state.counters["end_write_s"] = save;
  state.counters["progress_shown"] = progressShown ? 1 : 0;
  state.counters["log_rows_written"] = static_cast<double>(ReadMeasurements(folder.File("measurements.csv")).Measurements.size());
  MessageBoxHook = nullptr;
  if (boxes != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_StartWithABigLog)->Arg(1)->Arg(10)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace skylarcs

SKYLARCS_WINDOW_BENCHMARK_MAIN()
