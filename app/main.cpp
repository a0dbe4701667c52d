// Skylarcs: position lines of ionospheric chirp sounders over a world map.

#include <QApplication>

#include "app/program.h"
#include "platform/qt/application.h"
#include "platform/qt/termination_signals.h"

int main(int argc, char* argv[]) {
  // Whole device pixels per image pixel keep the map crisp on dense screens.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication app(argc, argv);
  skylarcs::EndOnTerminationSignals();
  QApplication::setQuitOnLastWindowClosed(false);
  skylarcs::Application.Initialize();
  skylarcs::Application.HelpFile = SKYLARCS_HELP_FILE;
  return skylarcs::RunProgram();
}
