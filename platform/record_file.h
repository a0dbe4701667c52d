// A file of 2-byte records, read from the start to the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skylarcs {

// Reads signed 16-bit little-endian records. Every failure throws EInOutError:
// "File not found" when the file does not open, "File access denied" for
// anything but a regular file, "Read beyond end of file" for a read at the end.
class RecordFile {
 public:
  explicit RecordFile(const std::string& path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // True when the read position has reached the end of the file (a comparison
  // of byte counts, as the file was when opened).
  bool Eof() const { return position_ >= size_; }
  std::int16_t Read();
  void Close();

 private:
  int fd_ = -1;
  unsigned long long size_ = 0;
  unsigned long long position_ = 0;
  std::vector<unsigned char> buffer_;
  std::size_t bufferPos_ = 0;
};

}  // namespace skylarcs
