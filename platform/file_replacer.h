// Whole-file replacement: a file is replaced only once its new content is
// whole, through a temporary file with a short name beside it. Also the
// backup copy of a file before it is replaced, and the clean-up of
// temporaries that a killed run left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skylarcs {

// Replaces a file as a whole: the new content goes to a temporary file with
// a short name beside it, which takes the file's place only on Commit. A
// write that fails (full disk, file-size limit, read-only file or folder,
// missing folder) throws EInOutError and leaves the previous file as it was.
// Without Commit the temporary file is removed. A file or folder without any
// write permission bit is read-only for every user, root included: "File
// access denied".
//
// The file replaced keeps its owner, group and permission bits (set-user-ID
// and set-group-ID dropped). Only a regular file is replaced. A symbolic link,
// at the path's end or in its folders, is followed only where the system's
// protected-links rule would follow it: the link is the user's own, or its
// folder is not both sticky and world writable, or the link's owner owns that
// folder; otherwise "File access denied". By the same token (the system's
// protected-regular rule) a file in such a folder that neither the user nor
// the folder's owner owns is not written: "File access denied". Where the folder cannot be written but the file can, or the file
// has other hard links, the file is rewritten in place instead. There the
// file-size limit is checked and room for the whole new length reserved
// before the first byte is written, so that a full disk or the limit leaves
// the file as it was; where the file system reserves no room, the old
// content is first copied to <name>.bak, and the rewrite is refused (the file
// as it was) where that copy cannot be made.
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
  void OpenTemporary(const std::string& folder);
  int NameTemporary();
  void OpenInPlace();
  void CommitInPlace();

  std::string target_;
  std::string folder_;  // the target's
  std::string temp_;    // empty when rewriting in place, or while the temporary has no name
  int live_ = -1;  // where RemoveLiveTemporaries finds temp_ listed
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
// the user's own, named exactly as FileReplacer names them, that no running
// writer holds locked and that were last written at least `minAge` ago.
// Everything else is left alone.
void RemoveStaleTemporaries(const std::string& folder, std::chrono::seconds minAge = std::chrono::minutes(1));

// Removes the temporary files of every FileReplacer at work, as a run that
// ends at once does. Safe in a signal handler.
void RemoveLiveTemporaries() noexcept;

// For a run without an event loop (skylarcs-batch): SIGTERM, SIGINT and
// SIGHUP remove the temporary files at work and end the run with status
// 128 + the signal's number; SIGXFSZ is ignored, so that a write past the
// file-size limit fails like one to a full disk. A signal that was ignored
// when the run started (nohup) stays ignored.
void EndAtOnceOnTerminationSignals();

// A test seam: when set, called before every write of FileReplacer with the
// target's path; a non-zero result fails the write with that errno.
extern int (*WriteFaultHook)(const std::string& path);

// A test seam: when set, called before every fsync of FileReplacer with the
// target's path; a non-zero result fails the sync with that errno.
extern int (*SyncFaultHook)(const std::string& path);

}  // namespace skylarcs
