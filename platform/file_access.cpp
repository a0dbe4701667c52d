#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"

namespace skylarcs {

int OpenRegularFile(const std::string& path, unsigned long long& size) {
  struct stat st {};
  // A device is not even opened: opening some (a watchdog, a tape) acts.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw EInOutError(ioAccessDenied);
  // Should the name change its kind meanwhile: O_NONBLOCK, as opening a FIFO
  // without a writer would wait for one for ever; O_NOCTTY, as a terminal
  // must not become ours. The check below still refuses either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    EInOutError failure = IoErrorFromErrno(errno, false);
    failure.FileName = path;
    throw failure;
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    ThrowIoError(err, false);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EInOutError(ioAccessDenied);
  }
  // A regular file never blocks; the flag goes so that reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size = static_cast<unsigned long long>(st.st_size);
  return fd;
}

}  // namespace skylarcs
