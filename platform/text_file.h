// Text files and whole-file replacement.
//
// Text files are 8-bit text with no header. On reading, a line ends at CR (an
// LF right after it belongs to the line end) or at the end of the file; a lone
// LF is an ordinary character, and a byte 0x1A counts as the end of the file.
// Written lines end in CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skylarcs {

// Reads a text file line by line. Every failure throws EInOutError.
class TextReader {
 public:
  // Opens an existing file: "File not found", "File access denied", ...
  explicit TextReader(const std::string& path);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // True once the file is read to its end or to a 0x1A byte.
  bool Eof();
  // The next line, cut to its first `limit` characters; the rest of a longer
  // line is skipped. Past the end it gives empty lines.
  std::string ReadLine(std::size_t limit);
  void Close();

 private:
  int Peek();  // the next byte, or -1 at the end
  void Fill();

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
};

// Replaces a file as a whole: the new content goes to a temporary file beside
// it, which takes the file's place only on Commit. A write that fails (full
// disk, read-only file or folder, missing folder) throws EInOutError and
// leaves the previous file as it was. Without Commit the temporary file is
// removed. A file or folder without any write permission bit is read-only
// for every user, root included: "File access denied".
class FileReplacer {
 public:
  explicit FileReplacer(const std::string& path);
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  void Write(const void* data, std::size_t size);
  void Commit();

 private:
  void Flush();
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::vector<char> buffer_;
};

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

// A test seam: when set, called before every write of FileReplacer with the
// target's path; a non-zero result fails the write with that errno.
extern int (*WriteFaultHook)(const std::string& path);

}  // namespace skylarcs
