// A real full disk for the write-failure tests: a small tmpfs mounted on a
// folder and filled to the last byte. Mounting needs root with the right to
// mount (as in CI); elsewhere Mounted() is false and Why() tells the reason.
// No test framework here, so that the Qt tests can use it too.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace skylarcs::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on `folder`, which must exist and be empty.
  SmallDisk(std::string folder, std::size_t bytes) : folder_(std::move(folder)) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs (needs root with the right to mount): ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

  // Takes every free byte with a filler file; true once the disk is full.
  bool Fill() {
    const std::string filler = folder_ + "/.filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'f');
    for (std::size_t size = block.size(); size > 0;) {
      if (::write(fd, block.data(), size) < 0) {
        if (errno != ENOSPC) break;
        size /= 2;  // the last bytes in ever smaller pieces
      }
    }
    ::close(fd);
    return errno == ENOSPC;
  }
  // Gives the filler's bytes back.
  void Free() { ::unlink((folder_ + "/.filler").c_str()); }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace skylarcs::testing
