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
  // The next line into `line` when it has at most `limit` characters. A
  // longer one is not read to its end: false, and the read position is then
  // somewhere inside it.
  bool ReadWholeLine(std::string& line, std::size_t limit);
  void Close();

 private:
  int Peek();  // the next byte, or -1 at the end
  void Fill();

  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
};

// Reads the rest of the file into `lines` as long as they take at most
// `limit` bytes, each line counted with its line end. Returns false where the
// file holds more; it is then read no further, and `lines` holds the whole
// lines that fitted.
bool ReadRemainingLines(TextReader& file, std::vector<std::string>& lines, std::size_t limit);

// Replaces a file as a whole: the new content goes to a temporary file with
// a short name beside it, which takes the file's place only on Commit. A
// write that fails (full disk, file-size limit, read-only file or folder,
// missing folder) throws EInOutError and leaves the previous file as it was.
// Without Commit the temporary file is removed. A file or folder without any
// write permission bit is read-only for every user, root included: "File
// access denied".
//
// The file replaced keeps its owner, group and permission bits (set-user-ID
// and set-group-ID dropped). Only a regular file is replaced. A symbolic link
// is followed only where the system's protected-links rule would follow it:
// the link is the user's own, or its folder is not both sticky and world
// writable, or the link's owner owns that folder; otherwise "File access
// denied". Where the folder cannot be written but the file can, or the file
// has other hard links, the file is rewritten in place instead; a write that
// fails there before any byte changed (a full disk, the file-size limit)
// still leaves the file as it was.
class FileReplacer {
 public:
  // `mayRewriteInPlace` false: the file is always replaced, never rewritten
  // in place (a backup copy, which may be large and have holes).
  explicit FileReplacer(const std::string& path, bool mayRewriteInPlace = true);
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  void Write(const void* data, std::size_t size);
  // `count` zero bytes, left as a hole where the file system keeps holes.
  void WriteZeros(unsigned long long count);
  void Commit();

 private:
  void Flush();
  void Discard();
  void OpenInPlace();
  void CommitInPlace();

  std::string target_;
  std::string temp_;  // empty when rewriting in place
  int fd_ = -1;
  bool inPlace_ = false;
  unsigned long long oldSize_ = 0;
  unsigned long long length_ = 0;  // bytes of the new content so far
  std::vector<char> buffer_;
};

// Writes `bytes` as the whole of the file `fileName`, as the user's saves are
// written: the previous file is replaced only once the new one is whole. Any
// failure throws ECreateError, "Cannot create file <name>".
void SaveWholeFile(const std::string& fileName, std::string_view bytes);

// Copies the file at `path` whole to `path` + ".bak", replacing an older
// backup; holes stay holes. Nothing happens when the file is missing or
// empty. Throws EInOutError when the copy cannot be made.
void CopyToBackup(const std::string& path);

// Removes the temporary files that FileReplacer left in `folder` (ending with
// the path separator) when a run was killed while writing: regular files of
// the user's own, of FileReplacer's naming pattern, that no running writer
// holds. Everything else is left alone.
void RemoveStaleTemporaries(const std::string& folder);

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
// The same before every read of TextReader, with the path it was opened with.
extern int (*ReadFaultHook)(const std::string& path);

}  // namespace skylarcs
