// Text files: reading them line by line, and writing them whole.
//
// Text files are 8-bit text with no header. On reading, a line ends at CR LF,
// at a lone CR, at a lone LF (so files saved by an editor of any platform read
// line by line) or at the end of the file; a byte 0x1A counts as the end of
// the file. Written lines end in CR LF, so what the program writes reads back
// the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replacer.h"

namespace skylarcs {

// Reads a text file line by line. Every failure throws EInOutError.
class TextReader {
 public:
  // Opens an existing regular file: "File not found", "File access denied"
  // (also for a FIFO, a device or a folder), ...
  explicit TextReader(const std::string& path);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // True once the file is read to its end or to a 0x1A byte.
  bool Eof();
  // The next line, cut to its first `limit` characters; the rest of a longer
  // line is skipped. Past the end it gives empty lines.
  std::string ReadLine(std::size_t limit);
  // The same into `line` (its room kept from line to line), for files of
  // millions of lines.
  void ReadLineInto(std::string& line, std::size_t limit);
  // The next line into `line` when it has at most `limit` characters. A
  // longer one is not read to its end: false, and the read position is then
  // somewhere inside it.
  bool ReadWholeLine(std::string& line, std::size_t limit);
  // True while the lines read so far hold all the text they were read from:
  // none was cut at its limit or held a NUL byte (which no table or setting
  // keeps as text), and, once the reader stopped at a 0x1A byte, nothing
  // follows it. A file read to its end with this still true can be written
  // back from its lines without losing anything.
  bool HeldWhole() const { return whole_; }
  void Close();

 private:
  int Peek();  // the next byte, or -1 at the end
  bool TakeLineEnd(int c);
  void Fill();

  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
  bool whole_ = true;
};

// Reads the rest of the file into `lines` as long as they take at most
// `limit` bytes, each line counted with its line end. Returns false where the
// file holds more; it is then read no further, and `lines` holds the whole
// lines that fitted.
bool ReadRemainingLines(TextReader& file, std::vector<std::string>& lines, std::size_t limit);

// Writes a text file line by line, each line ended by CR LF, replacing the
// previous file only when Commit succeeds.
class TextWriter {
 public:
  explicit TextWriter(const std::string& path) : file_(path) {}
  void WriteLine(std::string_view line);
  void Commit() { file_.Commit(); }

 private:
  FileReplacer file_;
};

// A test seam: when set, called before every read of TextReader with the path
// it was opened with; a non-zero result fails the read with that errno.
extern int (*ReadFaultHook)(const std::string& path);

}  // namespace skylarcs
