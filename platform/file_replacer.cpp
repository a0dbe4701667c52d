#include "platform/file_replacer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_access.h"
#include "platform/io_error.h"

namespace skylarcs {

int (*WriteFaultHook)(const std::string& path) = nullptr;
int (*SyncFaultHook)(const std::string& path) = nullptr;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Temporary files are named so: short, so that a target name of any allowed
// length still has its temporary beside it, and easy to tell as ours.
constexpr char kTempPrefix[] = ".skylarcs-";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTempRandom = 6;  // the XXXXXX of mkstemps
// As the system counts links in one path (ELOOP).
constexpr int kMaxLinks = 40;

// The folder part of a path: "." for a plain name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The text of a symbolic link.
std::string LinkText(const std::string& link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) ThrowIoError(errno, true);
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Follows symbolic links at the end of `path` to the file they name, each
// only where the system's protected-links rule would follow it: a link in a
// sticky, world-writable folder (such as /tmp) that belongs to someone else,
// not the folder's owner either, may have been planted there by them.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    if (links == kMaxLinks) throw EInOutError(ioInvalidFilename);
    const std::string folder = FolderOf(current);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) ThrowIoError(errno, true);
    const bool openToAll = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (openToAll && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) throw EInOutError(ioAccessDenied);
    const std::string text = LinkText(current);
    current = text.starts_with('/') ? text : folder + "/" + text;
  }
}

// A folder where files can be made and removed; one without any write
// permission bit counts as read-only for every user, root included.
bool FolderWritable(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return true;  // the failure shows when the file is made
  return (st.st_mode & 0222) != 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Writes all of `size` bytes at the file's current offset, or at `offset`
// where it is not negative, counting them in `done`. Returns 0, or the errno
// of the failure.
int WriteAll(int fd, const std::string& target, const char* data, std::size_t size, off_t offset,
             std::size_t& done) {
  done = 0;
  while (done < size) {
    const int fault = WriteFaultHook ? WriteFaultHook(target) : 0;
    if (fault) return fault;
    const ssize_t n = offset < 0 ? ::write(fd, data + done, size - done)
                                 : ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Brings the file's content to the disk. Returns 0, or the errno of the
// failure; a file system that cannot sync (EINVAL, EROFS) fails nothing.
int Sync(int fd, const std::string& target) {
  if (const int fault = SyncFaultHook ? SyncFaultHook(target) : 0) return fault;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace

FileReplacer::FileReplacer(const std::string& path, bool mayRewriteInPlace) : target_(FollowLinks(path)) {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists) {
    // Only a regular file is replaced: never a folder, and never a device
    // or pipe that a link may point to.
    if (!S_ISREG(st.st_mode)) throw EInOutError(ioAccessDenied);
    // A file without any write permission is read-only, also for a user
    // (such as root) whom the system would let write it.
    if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) throw EInOutError(ioAccessDenied);
    oldSize_ = static_cast<unsigned long long>(st.st_size);
  }
  const std::string folder = FolderOf(target_);
  const bool folderWritable = FolderWritable(folder);
  // Replacing would leave the other names of a hard-linked file with the old
  // content; a folder that cannot be written takes no new file. Both are
  // written in place, as "writing empties the file" always meant.
  if (exists && mayRewriteInPlace && (!folderWritable || st.st_nlink > 1)) {
    OpenInPlace();
    return;
  }
  if (!folderWritable) throw EInOutError(ioAccessDenied);
  temp_ = folder + "/" + kTempPrefix + std::string(kTempRandom, 'X') + kTempSuffix;
  fd_ = ::mkstemps(temp_.data(), static_cast<int>(sizeof kTempSuffix - 1));
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    ThrowIoError(err, true);
  }
  // Held while the temporary file lives: RemoveStaleTemporaries leaves it.
  ::flock(fd_, LOCK_EX);
  mode_t mode = 0666;
  if (exists) {
    // The owner first: changing it clears set-user-ID bits, which the mode
    // below leaves out anyway.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0 && mayRewriteInPlace) {
      // Not ours to give away (another user's file that we may write): the
      // file keeps its owner only when it is written in place.
      Discard();
      OpenInPlace();
      return;
    }
    mode = st.st_mode & 01777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  buffer_.reserve(kBufferSize);
}

FileReplacer::~FileReplacer() { Discard(); }

void FileReplacer::OpenInPlace() {
  inPlace_ = true;
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) ThrowIoError(errno, true);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Discard();
    throw EInOutError(ioAccessDenied);
  }
}

void FileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void FileReplacer::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  length_ += size;
  // In place, nothing is written before the whole content is known.
  if (!inPlace_ && buffer_.size() >= kBufferSize) Flush();
}

void FileReplacer::WriteZeros(unsigned long long count) {
  if (inPlace_) {
    buffer_.insert(buffer_.end(), count, '\0');
    length_ += count;
    return;
  }
  Flush();
  if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) {
    const int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  length_ += count;
}

void FileReplacer::Flush() {
  if (fd_ < 0) throw EInOutError(ioAccessDenied);
  std::size_t done = 0;
  if (const int err = WriteAll(fd_, target_, buffer_.data(), buffer_.size(), -1, done)) {
    Discard();
    ThrowIoError(err, true);
  }
  buffer_.clear();
}

void FileReplacer::Commit() {
  if (inPlace_) {
    CommitInPlace();
    return;
  }
  Flush();
  // A file that ends in a hole gets its length here.
  // The temporary's content reaches the disk before its name replaces the
  // old file's: a crash in between leaves the old file or the new one.
  if (const int err = ::ftruncate(fd_, static_cast<off_t>(length_)) != 0 ? errno : Sync(fd_, target_)) {
    Discard();
    ThrowIoError(err, true);
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    const int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  temp_.clear();
}

void FileReplacer::CommitInPlace() {
  if (fd_ < 0) throw EInOutError(ioAccessDenied);
  auto fail = [this](int err) {
    Discard();
    ThrowIoError(err, true);
  };
  // A rewrite in place that stops half way would leave the file part new,
  // part old: all that could stop it is ruled out before a byte changes.
  // The file-size limit first, as the system would stop the write there.
  rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      length_ > static_cast<unsigned long long>(limit.rlim_cur))
    fail(EFBIG);
  // Then the room for the whole new length, not only what it adds to the old
  // one: the old file may have holes, which its new content fills.
  bool reserved = length_ == 0;
  if (!reserved) {
    int err = 0;
    while (::fallocate(fd_, 0, 0, static_cast<off_t>(length_)) != 0 && (err = errno) == EINTR) err = 0;
    if (err == 0) {
      reserved = true;
    } else if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) {
      ::ftruncate(fd_, static_cast<off_t>(oldSize_));  // as it was, should it have grown
      fail(err);
    }
  }
  // A file system that reserves no room cannot promise the write: the old
  // content is kept in <name>.bak first, or the rewrite is refused.
  if (!reserved && oldSize_ > 0) {
    try {
      CopyToBackup(target_);
    } catch (const EInOutError&) {
      Discard();
      throw;
    }
  }
  std::size_t done = 0;
  if (const int err = WriteAll(fd_, target_, buffer_.data(), buffer_.size(), 0, done)) {
    if (done == 0) ::ftruncate(fd_, static_cast<off_t>(oldSize_));  // as it was
    fail(err);
  }
  if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) fail(errno);
  // Set-user-ID and set-group-ID go, as they do when the file is replaced:
  // the system clears them on another user's write, but not on root's.
  struct stat st {};
  // The content is written by now; a mode we may not change fails nothing.
  if (::fstat(fd_, &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0)
    (void)::fchmod(fd_, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
  if (const int err = Sync(fd_, target_)) fail(err);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
}

void SaveWholeFile(const std::string& fileName, std::string_view bytes) {
  try {
    FileReplacer file(fileName);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
  } catch (const EInOutError&) {
    throw ECreateError(fileName);
  }
}

void CopyToBackup(const std::string& path) {
  unsigned long long size = 0;
  int fd = -1;
  try {
    fd = OpenRegularFile(path, size);
  } catch (const EInOutError& e) {
    if (e.ErrorCode == ioFileNotFound) return;
    throw;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (size == 0) return;
  FileReplacer backup(path + ".bak", false);
  std::vector<char> block(kBufferSize);
  off_t at = 0;
  off_t end = static_cast<off_t>(size);
  while (at < end) {
    // Holes of a sparse file are skipped, not read as zeros.
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? end : at;
    if (data > at) {
      backup.WriteZeros(static_cast<unsigned long long>(std::min(data, end) - at));
      at = std::min(data, end);
      continue;
    }
    off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole <= at) hole = end;
    while (at < hole) {
      const ssize_t n = ::pread(fd, block.data(), std::min<off_t>(hole - at, block.size()), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowIoError(errno, false);
      if (n == 0) {
        hole = end = at;  // the file became shorter
        break;
      }
      backup.Write(block.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  backup.Commit();
}

void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + kTempRandom + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A writer that is still at work holds its lock.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace skylarcs
