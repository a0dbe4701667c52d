#include "platform/text_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_access.h"
#include "platform/io_error.h"

namespace skylarcs {

int (*ReadFaultHook)(const std::string& path) = nullptr;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kEndOfFileByte = 0x1A;

int OpenForReading(const std::string& path) {
  unsigned long long size = 0;
  return OpenRegularFile(path, size);
}

}  // namespace

TextReader::TextReader(const std::string& path) : path_(path), fd_(OpenForReading(path)), buffer_(kBufferSize) {}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  atEnd_ = true;
}

// Returns with at least one byte in the buffer or with atEnd_ set; other outcomes throw.
void TextReader::Fill() {
  pos_ = 0;
  len_ = 0;
  if (fd_ < 0) {
    atEnd_ = true;
    return;
  }
  for (;;) {
    const int fault = ReadFaultHook ? ReadFaultHook(path_) : 0;
    // An injected fault sets errno like a failed read, so it takes the same path below, the retry
    // on EINTR included.
    ssize_t n = fault ? (errno = fault, -1) : ::read(fd_, buffer_.data(), buffer_.size());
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
    // Whatever follows it is never read, so the lines do not hold that.
    bool more = pos_ + 1 < len_;
    // The mark was the buffer's last byte, so only another read can tell whether text follows.
    // Overwriting the buffer does no harm, as reading ends here.
    if (!more) {
      Fill();
      more = !atEnd_;
    }
    if (more) whole_ = false;
    atEnd_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool TextReader::Eof() { return Peek() < 0; }

// Whether the byte c, just taken, ends a line: an LF, or a CR, which then
// takes an LF right after it too (CR LF is one line end, LF CR two).
bool TextReader::TakeLineEnd(int c) {
  if (c == '\n') return true;
  if (c != '\r') return false;
  // Peek refills if the CR was the buffer's last byte, so a CR LF split between two reads is still
  // one line end.
  if (Peek() == '\n') ++pos_;
  return true;
}

std::string TextReader::ReadLine(std::size_t limit) {
  std::string line;
  for (int c = Peek(); c >= 0; c = Peek()) {
    ++pos_;
    if (TakeLineEnd(c)) break;
    if (c == 0) whole_ = false;
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else {
      // With a limit of 3, "abcde" gives "abc"; the loop still runs on to the line end.
      whole_ = false;
    }
  }
  return line;
}

void TextReader::ReadLineInto(std::string& line, std::size_t limit) {
  line.clear();
  while (Peek() >= 0) {
    // The bytes up to the next line end, NUL or 0x1A in the buffer, taken
    // at once; Peek then looks at the byte that stopped them.
    std::size_t stop = pos_;
    bool nul = false;
    while (stop < len_) {
      const char c = buffer_[stop];
      if (c == '\n' || c == '\r' || c == kEndOfFileByte) break;
      nul = nul || c == 0;
      ++stop;
    }
    if (nul) whole_ = false;
    const std::size_t room = limit - std::min(limit, line.size());
    if (stop - pos_ > room) whole_ = false;
    line.append(buffer_.data() + pos_, std::min(stop - pos_, room));
    pos_ = stop;
    if (pos_ == len_) continue;  // the line goes on in the next block
    const int c = Peek();
    if (c < 0) return;  // a 0x1A
    ++pos_;
    TakeLineEnd(c);
    return;
  }
}

bool TextReader::ReadWholeLine(std::string& line, std::size_t limit) {
  line.clear();
  for (int c = Peek(); c >= 0; c = Peek()) {
    ++pos_;
    if (TakeLineEnd(c)) return true;
    if (c == 0) whole_ = false;
    // Tested after the line end, so a line of exactly `limit` characters is accepted.
    if (line.size() == limit) {
      whole_ = false;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  return true;
}

bool ReadRemainingLines(TextReader& file, std::vector<std::string>& lines, std::size_t limit) {
  constexpr std::size_t kLineEnd = 2;
  std::size_t held = 0;
  std::string line;
  while (!file.Eof()) {
    // The first test also keeps the unsigned subtraction from wrapping. With a limit of 10, "abc"
    // takes 5 and leaves 3 characters for the next line; "def" fills the rest, and a third line,
    // even an empty one, gives false.
    if (held + kLineEnd > limit || !file.ReadWholeLine(line, limit - held - kLineEnd)) return false;
    held += line.size() + kLineEnd;
    lines.push_back(std::move(line));
  }
  return true;
}

void TextWriter::WriteLine(std::string_view line) {
  file_.Write(line.data(), line.size());
  file_.Write("\r\n", 2);
}

}  // namespace skylarcs
