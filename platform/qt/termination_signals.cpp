#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "platform/file_replacer.h"
#include "platform/qt/application.h"

namespace skylarcs {

namespace {

// The self-pipe: the handler writes a byte, the event loop reads it.
int wakeRead = -1;
int wakeWrite = -1;
volatile sig_atomic_t requested = 0;

extern "C" void OnTerminationSignal(int signal) {
  // Nothing here but what is safe in a signal handler.
  if (requested) {
    RemoveLiveTemporaries();
    ::_exit(128 + signal);
  }
  requested = 1;
  // A full pipe already holds a request.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

void TakeRequests() {
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
  Application.Terminate();
}

}  // namespace

bool TerminationRequested() { return requested != 0; }

void EndOnTerminationSignals() {
  if (wakeRead >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals then keep their default
  wakeRead = ends[0];
  wakeWrite = ends[1];
  auto* notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { TakeRequests(); });

  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before = {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace skylarcs
