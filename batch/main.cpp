// skylarcs-batch: the program's files in, the map and the fix out, for
// scripts (batch/batch.h). Qt is set up here; the work is Run's.

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"

namespace {

// A closed standard output or error would hand its number to the first file
// the run opens, and the messages would land in an output. Each is held by
// /dev/null opened for reading, where a write fails as on the closed one.
void HoldClosedStandardStreams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held < 0) continue;
    if (held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  HoldClosedStandardStreams();
  // A run from cron or a script ends at once on a termination signal, its
  // temporary files removed; past the file-size limit a write fails.
  skylarcs::EndAtOnceOnTerminationSignals();
  // Nothing is shown: fonts for the caption need a platform, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Standard error carries the files' messages; Qt's notes about its own
  // set-up would only bury them.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
  });
  QGuiApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = skylarcs::Run(args, std::cout, std::cerr);
  // Run flushes what it writes; whatever is left is written here, where a
  // failure still counts.
  errno = 0;
  if (std::fflush(stdout) != 0 && status == 0) {
    std::cerr << "skylarcs-batch: standard output: "
              << skylarcs::ErrorReportText(errno != 0 ? skylarcs::IoErrorFromErrno(errno, true).what()
                                                      : skylarcs::IoErrorText(skylarcs::ioDiskFull))
              << "\n";
    status = 1;
  }
  return status;
}
