#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/io_error.h"

namespace skylarcs {

int (*WriteFaultHook)(const std::string& path) = nullptr;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kEndOfFileByte = 0x1A;

int OpenForReading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowIoError(errno, false);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(ioAccessDenied);
  }
  return fd;
}

}  // namespace

TextReader::TextReader(const std::string& path) : fd_(OpenForReading(path)), buffer_(kBufferSize) {}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  atEnd_ = true;
}

void TextReader::Fill() {
  pos_ = 0;
  len_ = 0;
  if (fd_ < 0) {
    atEnd_ = true;
    return;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      len_ = static_cast<std::size_t>(n);
      return;
    }
    if (n == 0) {
      atEnd_ = true;
      return;
    }
    if (errno != EINTR) ThrowIoError(errno, false);
  }
}

int TextReader::Peek() {
  if (atEnd_) return -1;
  if (pos_ == len_) {
    Fill();
    if (atEnd_) return -1;
  }
  if (buffer_[pos_] == kEndOfFileByte) {
    atEnd_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool TextReader::Eof() { return Peek() < 0; }

std::string TextReader::ReadLine(std::size_t limit) {
  std::string line;
  for (int c = Peek(); c >= 0; c = Peek()) {
    ++pos_;
    if (c == '\r') {
      if (Peek() == '\n') ++pos_;
      break;
    }
    if (line.size() < limit) line.push_back(static_cast<char>(c));
  }
  return line;
}

namespace {

// A symbolic link is followed, so that its target is replaced and the link stays.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

// The folder part of a path: "." for a plain name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReplacer::FileReplacer(const std::string& path) : target_(ResolveTarget(path)) {
  struct stat st {};
  mode_t mode = 0666;
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists) {
    // Only a regular file is replaced: never a folder, and never a device
    // or pipe that a link may point to.
    if (!S_ISREG(st.st_mode)) throw EInOutError(ioAccessDenied);
    // A file without any write permission is read-only, also for a user
    // (such as root) whom the system would let write it.
    if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) throw EInOutError(ioAccessDenied);
    mode = st.st_mode & 07777;
  }
  // The same for a folder without any write permission: the temporary file
  // is not made there.
  if (::stat(FolderOf(target_).c_str(), &st) == 0 && (st.st_mode & 0222) == 0) throw EInOutError(ioAccessDenied);
  temp_ = target_ + ".XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    int err = errno;
    temp_.clear();
    ThrowIoError(err, true);
  }
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  buffer_.reserve(kBufferSize);
}

FileReplacer::~FileReplacer() { Discard(); }

void FileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void FileReplacer::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  if (buffer_.size() >= kBufferSize) Flush();
}

void FileReplacer::Flush() {
  if (fd_ < 0) throw EInOutError(ioAccessDenied);
  std::size_t done = 0;
  while (done < buffer_.size()) {
    int fault = WriteFaultHook ? WriteFaultHook(target_) : 0;
    ssize_t n = fault ? (errno = fault, -1) : ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      Discard();
      ThrowIoError(err, true);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void FileReplacer::Commit() {
  Flush();
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    Discard();
    ThrowIoError(err, true);
  }
  temp_.clear();
}

void TextWriter::WriteLine(std::string_view line) {
  file_.Write(line.data(), line.size());
  file_.Write("\r\n", 2);
}

}  // namespace skylarcs
