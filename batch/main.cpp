// skylarcs-batch: the program's files in, the map and the fix out, for
// scripts (batch/batch.h). Qt is set up here; the work is Run's.

#include <QGuiApplication>
#include <iostream>
#include <string>
#include <vector>

#include "batch/batch.h"

int main(int argc, char* argv[]) {
  // Nothing is shown: fonts for the caption need a platform, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Standard error carries the files' messages; Qt's notes about its own
  // set-up would only bury them.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
  });
  QGuiApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return skylarcs::Run(args, std::cout, std::cerr);
}
