// Skylarcs: position lines of ionospheric chirp sounders over a world map.

#include <QApplication>
#include <csignal>

#include "app/program.h"
#include "platform/qt/application.h"
#include "platform/qt/termination_signals.h"

int main(int argc, char* argv[]) {
  // Past the file-size limit a write then fails (EFBIG) and is reported like
  // a full disk, instead of the signal ending the program unsaved.
  std::signal(SIGXFSZ, SIG_IGN);
  // Whole device pixels per image pixel keep the map crisp on dense screens.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication app(argc, argv);
  skylarcs::EndOnTerminationSignals();
  QApplication::setQuitOnLastWindowClosed(false);
  skylarcs::Application.Initialize();
  skylarcs::Application.HelpFile = SKYLARCS_HELP_FILE;
  return skylarcs::RunProgram();
}
