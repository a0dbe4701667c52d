// The Measurements window while a night of 100,000 detections (5 stations,
// 20 sounders) is imported and every sweep fixed: the longest pause of the
// event loop from the click to the last fix on the map, measured by a timer
// that asks to run every 5 ms, with the CPU time the window's thread itself
// spent in that pause (on a busy machine a pause is partly other processes'
// turn on the cores), the longest stretch of the window thread's own CPU time
// between two ticks, and the wall time of the whole. On Qt's offscreen
// platform, in the real program with its windows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <fstream>

#include "app/program.h"
#include "platform/qt/message_dlg.h"
#include "session/session.h"
#include "tests/support/synthetic_night.h"
#include "tests/support/window_bench.h"
#include "ui/log_window.h"
#include "ui/main_window.h"

namespace skylarcs {
namespace {

void WriteFile(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// 20 sounders sweeping every 30 s, heard by each of 5 stations with a chance
// of 80%, for 37,500 s: 100,000 detections.
void WriteNight(const QTemporaryDir& folder) {
  using testing::SyntheticStation;
  using testing::SyntheticSounder;
  const std::vector<SyntheticStation> stations = {{"OSLO", 59.91, 10.75},
                                                  {"MADRID", 40.42, -3.70},
                                                  {"VIENNA", 48.21, 16.37},
                                                  {"DUBLIN", 53.35, -6.26},
                                                  {"ATHENS", 37.98, 23.73}};
  std::vector<SyntheticSounder> sounders;
  for (int s = 0; s < 20; ++s)
    sounders.push_back({"S" + std::to_string(s + 1), 100.0 + 25 * s, 30, 1.5 * s, 42.0 + (s % 5) * 3,
                        -2.0 + (s / 5) * 6, 0});
  std::string table;
  for (const SyntheticStation& s : stations)
    table += s.Name + "  " + std::to_string(s.LatDeg) + "  " + std::to_string(s.LonDeg) + "\r\n";
  WriteFile(folder.filePath("stations.ini"), table);
  WriteFile(folder.filePath("sounders.csv"), testing::SyntheticCatalogueCsv(sounders, {}));
  testing::SyntheticNoise noise(7);
  std::vector<testing::SyntheticDetection> detections;
  for (const SyntheticStation& s : stations)
    testing::HearSweeps(s, sounders, 1797368400, 37500, {}, noise, detections);
  WriteFile(folder.filePath("night.csv"), testing::SyntheticDetectionsCsv(detections));
}

// The CPU time the calling thread has used, in ms.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The gaps between the ticks of a timer on the window's thread: the longest
// in wall time with the thread's CPU time in it, and the one in which the
// thread used the most CPU time.
struct Pauses {
  double WallMs = 0, WallCpuMs = 0;  // the longest pause, and the thread's CPU in it
  double CpuMs = 0, CpuWallMs = 0;   // the most CPU in one pause, and its wall time
  double CpuTotalMs = 0;             // the window thread's CPU from the first tick to the last
  QElapsedTimer SinceTick;
  double FirstCpu = 0, LastCpu = 0;

  void Start() {
    SinceTick.start();
    FirstCpu = LastCpu = ThreadCpuMs();
  }
  void Tick() {
    const double wall = static_cast<double>(SinceTick.nsecsElapsed()) * 1e-6;
    const double now = ThreadCpuMs();
    const double cpu = now - LastCpu;
    if (wall > WallMs) WallMs = wall, WallCpuMs = cpu;
    if (cpu > CpuMs) CpuMs = cpu, CpuWallMs = wall;
    SinceTick.restart();
    LastCpu = now;
    CpuTotalMs = now - FirstCpu;
  }
};


void BM_ImportAndFixANightInTheWindow(benchmark::State& state) {
  QTemporaryDir folder;
  WriteNight(folder);
  QFile settings(folder.filePath("skylarcs.ini"));
  if (settings.open(QIODevice::WriteOnly)) settings.write("138.5\r\n0\r\n0\r\n1\r\nfull\r\n");
  settings.close();
  static std::string dir;
  dir = folder.path().toStdString() + "/";
  ProgramDirLocator = [] { return dir; };
  int boxes = 0;
  MessageBoxHook = [&](const MessageBoxRequest&) {
    ++boxes;
    return static_cast<int>(mrOk);
  };
  StartProgram();
  Form1->show();
  boxes = 0;  // the warnings of start-up (no plotlines.ini, no earth.dat) are not the night's
  Form1->Log1->trigger();
  QApplication::processEvents();

  Pauses worst;
  double wall = 0;
  std::size_t measurements = 0, fixes = 0;
  for (auto _ : state) {
    ProgramSession().Log.clear();
    LogWindow->Refilter();
    testing::WaitUntil([] { return !LogWindow->Busy(); });
    QElapsedTimer clock;
    Pauses pauses;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] { pauses.Tick(); });
    clock.start();
    pauses.Start();
    tick.start();
    LogWindow->ImportFiles({folder.filePath("night.csv").toStdString()}, "");
    // Until the log is in and every sweep is fixed and on the map.
    testing::WaitUntil([] {
      return !LogWindow->Busy() && LogWindow->Result() &&
             LogWindow->Result()->Rows.size() == ProgramSession().Log.size();
    });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    tick.stop();
    pauses.Tick();
    if (pauses.WallMs > worst.WallMs) worst = pauses;
    wall += seconds;
    measurements = ProgramSession().Log.size();
    fixes = LogWindow->MapFixes().size();
    state.SetIterationTime(seconds);
  }
  state.counters["longest_pause_ms"] = worst.WallMs;
  state.counters["its_cpu_ms"] = worst.WallCpuMs;
  state.counters["most_cpu_ms"] = worst.CpuMs;
  state.counters["its_wall_ms"] = worst.CpuWallMs;
  state.counters["window_cpu_s"] = worst.CpuTotalMs * 1e-3;
  state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
  state.counters["measurements"] = static_cast<double>(measurements);
  state.counters["fixes"] = static_cast<double>(fixes);
  StopProgram();
  MessageBoxHook = nullptr;
  if (boxes != 0) state.SkipWithError("a message box came up");
}
BENCHMARK(BM_ImportAndFixANightInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace skylarcs

SKYLARCS_WINDOW_BENCHMARK_MAIN()
