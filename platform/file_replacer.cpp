#include "platform/file_replacer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_access.h"
#include "platform/io_error.h"

namespace skylarcs {

int (*WriteFaultHook)(const std::string& path) = nullptr;
int (*SyncFaultHook)(const std::string& path) = nullptr;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Temporary files are named so: short, so that a target name of any allowed
// length still has its temporary beside it, and easy to tell from a user's
// own files (".skylarcs-notes1.tmp" is not ours).
constexpr char kTempPrefix[] = ".~skylarcs-";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kTempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempRandom = 6;
// Tries at a free temporary name before the folder counts as full of them.
constexpr int kTempTries = 100;
// As the system counts links in one path (ELOOP).
constexpr int kMaxLinks = 40;

// The folder part of a path: "." for a plain name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh name for a temporary file, without its folder.
std::string TemporaryName() {
  unsigned char random[kTempRandom] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy to be had: the clock and the process still make collisions
    // rare, and a name taken is only tried again.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL ^
                             static_cast<unsigned long long>(::getpid()) << 20 ^
                             static_cast<unsigned long long>(now.tv_sec);
    for (unsigned char& r : random) {
      r = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  std::string name = kTempPrefix;
  for (unsigned char r : random) name += kTempLetters[r % (sizeof kTempLetters - 1)];
  return name + kTempSuffix;
}

bool IsTemporaryName(std::string_view name) {
  const std::string_view prefix = kTempPrefix, suffix = kTempSuffix;
  if (name.size() != prefix.size() + kTempRandom + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  const std::string_view random = name.substr(prefix.size(), kTempRandom);
  return random.find_first_not_of(kTempLetters) == std::string_view::npos;
}

// The names of the temporary files at work, for RemoveLiveTemporaries in a
// signal handler: fixed storage, nothing allocated or locked there. A name
// that finds no free place is not listed; the next start's clean-up then
// removes what a killed run leaves of it.
struct LiveTemporary {
  std::atomic<bool> listed{false};
  char path[PATH_MAX] = {};
};
LiveTemporary liveTemporaries[16];
static_assert(std::atomic<bool>::is_always_lock_free);

// The place where `path` is listed, or -1.
int List(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < static_cast<int>(std::size(liveTemporaries)); ++k) {
    LiveTemporary& live = liveTemporaries[k];
    if (live.listed.load()) continue;
    std::memcpy(live.path, path.c_str(), path.size() + 1);
    live.listed.store(true);
    return k;
  }
  return -1;
}

void Unlist(int& place) {
  if (place >= 0) liveTemporaries[place].listed.store(false);
  place = -1;
}

extern "C" void EndAtOnce(int signal) {
  RemoveLiveTemporaries();
  ::_exit(128 + signal);
}

// A name for the file behind a descriptor, which linkat can give a new name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

// Whether a file or link that `owner` owns in `folder` may have been planted
// there by another account: the folder is sticky and world-writable (such as
// /tmp), and neither the user nor the folder's owner owns it. The system's
// protected-links and protected-regular rules refuse to follow such a link or
// to open such a file for writing; so do we, wherever the system may not.
bool PlantedByAnother(const std::string& folder, uid_t owner) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) ThrowIoError(errno, true);
  const bool openToAll = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return openToAll && owner != ::geteuid() && owner != dir.st_uid;
}

// `name` below the folder `folder` ("" for the current one).
std::string Below(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Appends the parts of `path` between slashes, last first, to `parts`.
void PushParts(const std::string& path, std::vector<std::string>& parts) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// The path a write to `path` reaches, with every symbolic link in it, in its
// folders as at its end, followed as the system would, but each only where
// the protected-links rule would follow it (PlantedByAnother): a link another
// account planted in a sticky, world-writable folder is refused, not only at
// the end. A path without links comes back as it is; one with links, without
// any.
std::string FollowLinks(const std::string& path) {
  std::vector<std::string> parts;  // still to walk, the next last
  PushParts(path, parts);
  std::string walked = path.starts_with('/') ? "/" : "";  // without links
  bool followed = false;
  for (int links = 0; !parts.empty();) {
    const std::string name = std::move(parts.back());
    parts.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // A walked path holds no link: its parent follows from the text.
      const std::size_t slash = walked.rfind('/');
      if (walked.empty() || walked == ".." || walked.ends_with("/..")) walked = Below(walked, "..");
      else if (walked != "/") walked = slash == std::string::npos ? "" : walked.substr(0, std::max<std::size_t>(slash, 1));
      continue;
    }
    const std::string next = Below(walked, name);
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // A missing folder fails the write; a missing file is made.
      if (!parts.empty()) ThrowIoError(errno, true);
      walked = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      walked = next;
      continue;
    }
    if (++links > kMaxLinks) throw EInOutError(ioInvalidFilename);
    if (PlantedByAnother(walked.empty() ? "." : walked, st.st_uid)) throw EInOutError(ioAccessDenied);
    const std::string text = LinkText(next);
    if (text.starts_with('/')) walked = "/";
    PushParts(text, parts);
    followed = true;
  }
  if (!followed) return path;
  return walked.empty() ? "." : walked;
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
  // Another account's file in /tmp, however writable, may be there to catch
  // what is written.
  if (exists && PlantedByAnother(folder, st.st_uid)) throw EInOutError(ioAccessDenied);
  const bool folderWritable = FolderWritable(folder);
  // Replacing would leave the other names of a hard-linked file with the old
  // content; a folder that cannot be written takes no new file. Both are
  // written in place, as "writing empties the file" always meant.
  if (exists && mayRewriteInPlace && (!folderWritable || st.st_nlink > 1)) {
    OpenInPlace();
    return;
  }
  if (!folderWritable) throw EInOutError(ioAccessDenied);
  OpenTemporary(folder);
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

// The temporary file is locked before any other run can see it, and stays
// locked until it has the target's name: RemoveStaleTemporaries, in another
// run's start-up, takes only temporaries whose lock it can take.
void FileReplacer::OpenTemporary(const std::string& folder) {
  folder_ = folder;
  // Where the system allows, the file has no name until Commit gives it one
  // (through /proc), and a run killed meanwhile leaves nothing behind.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    if (::flock(fd_, LOCK_EX) == 0 && ::access(DescriptorPath(fd_).c_str(), F_OK) == 0) return;
    ::close(fd_);
    fd_ = -1;
  }
  // Otherwise a named file, locked at once; a clean-up leaves temporaries
  // younger than a minute alone, which covers the moment before the lock.
  for (int tries = 0; tries < kTempTries; ++tries) {
    temp_ = folder + "/" + TemporaryName();
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_EX);
      live_ = List(temp_);
      return;
    }
    const int err = errno;
    temp_.clear();
    if (err != EEXIST) ThrowIoError(err, true);
  }
  ThrowIoError(EEXIST, true);
}

// Gives the nameless temporary file a name beside the target, which rename
// can move. Returns 0, or the errno of the failure.
int FileReplacer::NameTemporary() {
  if (!temp_.empty()) return 0;
  const std::string source = DescriptorPath(fd_);
  for (int tries = 0; tries < kTempTries; ++tries) {
    temp_ = folder_ + "/" + TemporaryName();
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      live_ = List(temp_);
      return 0;
    }
    const int err = errno;
    temp_.clear();
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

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
  // The name goes while the lock is still held.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  Unlist(live_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  if (const int err = NameTemporary()) {
    Discard();
    ThrowIoError(err, true);
  }
  // Renamed while still open, so still locked.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  temp_.clear();
  Unlist(live_);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) ThrowIoError(errno, true);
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

void RemoveStaleTemporaries(const std::string& folder, std::chrono::seconds minAge) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t youngest = ::time(nullptr) - static_cast<time_t>(minAge.count());
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {}, named {};
    // A writer that is still at work holds its lock; the name must still be
    // the file locked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime <= youngest &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
        named.st_dev == st.st_dev)
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

void RemoveLiveTemporaries() noexcept {
  for (LiveTemporary& live : liveTemporaries)
    if (live.listed.load()) ::unlink(live.path);
}

void EndAtOnceOnTerminationSignals() {
  // Past the file-size limit a write then fails (EFBIG) and is reported like
  // a full disk, instead of the signal ending the run half way.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = EndAtOnce;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before = {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace skylarcs
