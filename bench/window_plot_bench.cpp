// Times "Plot now" in the real main window, from the click to the restored
// controls: validation, the plot with its message passes and the gauge, on
// Qt's offscreen platform, with the starter tables in the Full World view; and
// beside it the plotter alone, the same lines on a host that does nothing, so
// that the difference is the window's overhead.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>

#include "app/program.h"
#include "render/plotter.h"
#include "geometry/path_delay.h"
#include "platform/qt/message_dlg.h"
#include "ui/main_window.h"
#include "tests/support/recording_host.h"

namespace skylarcs {
namespace {

QString dataDir;

// The process's CPU time, every thread's, seconds.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_PlotNowInTheWindow(benchmark::State& state) {
  QTemporaryDir folder;
  for (const char* name : {"stations.ini", "plotlines.ini"})
    QFile::copy(dataDir + "/starter/" + name, folder.filePath(name));
  // The Full World view of the measured figures, not the starter's zoomed disc.
  QFile settings(folder.filePath("skylarcs.ini"));
  if (settings.open(QIODevice::WriteOnly)) settings.write("1385E-1\r\n0\r\n0\r\n1\r\nfull\r\n");
  settings.close();
  QFile::copy(dataDir + "/earth.dat", folder.filePath("earth.dat"));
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
  QApplication::processEvents();
  testing::RecordingHost quiet;
  quiet.Recording = false;
  double window = 0;
  double alone = 0;
  double windowCpu = 0;
  double aloneCpu = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const double startCpu = ProcessCpuSeconds();
    Form1->Button1->click();
    benchmark::DoNotOptimize(Form1->Button1->isEnabled());
    const Clock::time_point clicked = Clock::now();
    const double clickedCpu = ProcessCpuSeconds();
    PlotPositionLines(quiet);  // the lines the click validated
    const Clock::time_point plotted = Clock::now();
    const double plottedCpu = ProcessCpuSeconds();
    // The window's own repaints after the click, outside the times.
    QApplication::processEvents();
    const double seconds = std::chrono::duration<double>(clicked - start).count();
    window += seconds;
    alone += std::chrono::duration<double>(plotted - clicked).count();
    windowCpu += clickedCpu - startCpu;
    aloneCpu += plottedCpu - clickedCpu;
    state.SetIterationTime(seconds);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["plotter_alone_ms"] = alone / runs * 1e3;
  state.counters["window_overhead_ms"] = (window - alone) / runs * 1e3;
  state.counters["click_cpu_ms"] = windowCpu / runs * 1e3;
  state.counters["plotter_alone_cpu_ms"] = aloneCpu / runs * 1e3;
  state.counters["window_overhead_cpu_ms"] = (windowCpu - aloneCpu) / runs * 1e3;
  StopProgram();
  MessageBoxHook = nullptr;
  if (boxes != 0) state.SkipWithError("a message box came up; the starter tables should plot at once");
}
BENCHMARK(BM_PlotNowInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
}  // namespace skylarcs

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  skylarcs::dataDir = QString::fromUtf8(SKYLARCS_DATA_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
