// Termination signals, each case in a process of its own: the first signal
// asks for the end, and from then on a box is a line on standard error, for
// no one may be there to answer it; a second signal ends the program at once.

#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/io_error.h"
#include "platform/qt/application.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/termination_signals.h"

using namespace skylarcs;

namespace {

// Runs `body` in a child process that ends on termination signals as the
// program does, its result the child's status; returns the wait status, with
// what the child wrote to standard error in `err`.
int InChild(const std::function<int()>& body, std::string& err) {
  char path[] = "/tmp/skylarcs-stderr-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  ::unlink(path);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fd, STDERR_FILENO);
    EndOnTerminationSignals();
    ::_exit(body());
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  char block[4096];
  ssize_t n = 0;
  for (off_t at = 0; (n = ::pread(fd, block, sizeof block, at)) > 0; at += n) err.append(block, n);
  ::close(fd);
  return status;
}

}  // namespace

class TerminationSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void afterASignalBoxesGoToStandardError();
  void aSecondSignalEndsAtOnce();
};

// 2026-12-16: a file that could not be written at the end, after a signal,
// opened an error box once the event loop had ended: the headless session
// stayed up for ever.
void TerminationSignalsTest::afterASignalBoxesGoToStandardError() {
  std::string err;
  const int status = InChild(
      [] {
        ::raise(SIGTERM);
        if (!TerminationRequested()) return 10;
        if (ErrorsWentToStandardError()) return 11;
        Application.ShowException(EInOutError(ioAccessDenied));
        if (MessageDlg("Centre Map on this point?", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != mrCancel)
          return 12;
        return ErrorsWentToStandardError() ? 0 : 13;
      },
      err);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
  QCOMPARE(err, std::string("Skylarcs: File access denied.\nConfirm: Centre Map on this point?\n"));
}

void TerminationSignalsTest::aSecondSignalEndsAtOnce() {
  std::string err;
  const int status = InChild(
      [] {
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        return 0;
      },
      err);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 128 + SIGTERM);
}

QTEST_MAIN(TerminationSignalsTest)
#include "tst_termination_signals.moc"
