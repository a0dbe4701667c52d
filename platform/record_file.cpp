/*
 * Hands out a file's 16-bit records from a buffer that Read refills when less than one record is
 * left in it. Eof goes by the bytes handed out, not by those buffered.
 */
#include "platform/record_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_access.h"
#include "platform/io_error.h"

namespace skylarcs {

RecordFile::RecordFile(const std::string& path) { fd_ = OpenRegularFile(path, size_); }

RecordFile::~RecordFile() { Close(); }

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int16_t RecordFile::Read() {
  // Buffered in whole records; a lone last byte is not a record.
  if (bufferPos_ + 2 > buffer_.size()) {
    // A read may end in the middle of a record; its first byte moves to the front and the next
    // read completes it.
    std::size_t kept = buffer_.size() - bufferPos_;
    std::vector<unsigned char> next(64 * 1024);
    for (std::size_t i = 0; i < kept; ++i) next[i] = buffer_[bufferPos_ + i];
    std::size_t filled = kept;
    while (fd_ >= 0 && filled < 2) {
      ssize_t n = ::read(fd_, next.data() + filled, next.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowIoError(errno, false);
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    next.resize(filled);
    buffer_.swap(next);
    bufferPos_ = 0;
    if (buffer_.size() < 2) throw EInOutError(ioReadBeyondEnd);
  }
  // Low byte first: 0xFE, 0xFF make 0xFFFE, which is -2 as a signed value.
  auto value = static_cast<std::uint16_t>(buffer_[bufferPos_] | (buffer_[bufferPos_ + 1] << 8));
  bufferPos_ += 2;
  position_ += 2;
  return static_cast<std::int16_t>(value);
}

}  // namespace skylarcs
