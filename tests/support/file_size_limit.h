// The file-size limit of a shell's `ulimit -f`, lowered for a test: while a
// SmallFileSizeLimit lives, no file may grow past its bytes. A write beyond
// fails (EFBIG) and SIGXFSZ is ignored, so the process lives on to report it.
// No test framework here, so that the Qt tests can use it too.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace skylarcs::testing {

class SmallFileSizeLimit {
 public:
  explicit SmallFileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  SmallFileSizeLimit(const SmallFileSizeLimit&) = delete;
  SmallFileSizeLimit& operator=(const SmallFileSizeLimit&) = delete;

 private:
  struct sigaction previousAction_ {};
  rlimit saved_{};
};

}  // namespace skylarcs::testing
