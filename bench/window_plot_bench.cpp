// Times "Plot now" in the real main window, from the click to the restored
// controls: validation, the plot with its message passes and the gauge, on
// Qt's offscreen platform, with the starter tables in the Full World view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/program.h"
#include "platform/qt/message_dlg.h"
#include "ui/main_window.h"

namespace skylarcs {
namespace {

QString dataDir;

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
  for (auto _ : state) {
    Form1->Button1->click();
    benchmark::DoNotOptimize(Form1->Button1->isEnabled());
  }
  StopProgram();
  MessageBoxHook = nullptr;
  if (boxes != 0) state.SkipWithError("a message box came up; the starter tables should plot at once");
}
BENCHMARK(BM_PlotNowInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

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
