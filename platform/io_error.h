// Failures the program reports to the user: each carries the text that the
// error box shows.
#pragma once

#include <stdexcept>
#include <string>

namespace skylarcs {

// The root of every failure that reaches the general error reporter.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Run-time library I/O error codes; each has its own text, any other code
// reads "I/O error <code>".
enum IoErrorCode : int {
  ioFileNotFound = 2,
  ioInvalidFilename = 3,
  ioTooManyOpenFiles = 4,
  ioAccessDenied = 5,
  ioReadBeyondEnd = 100,
  ioDiskFull = 101,
  ioInvalidInput = 106,
};

// An input/output failure on a file. ErrorCode is one of IoErrorCode, or a
// system error number that has no text of its own ("I/O error <number>").
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  EInOutError(int code, const std::string& text);
  int ErrorCode;
  // The file it is about, where the opener knew it (the text stays the
  // platform's; FailureMessage names the file).
  std::string FileName;
};

// Text that does not convert to a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be created: "Cannot create file <name>".
class ECreateError : public Exception {
 public:
  explicit ECreateError(const std::string& fileName);
};

// The text of an I/O error code ("File not found", ..., "I/O error 13").
std::string IoErrorText(int code);

// The text the error reporter shows for a failure's message: the message
// with a full stop added where it ends in a letter or digit.
std::string ErrorReportText(const std::string& message);

// A failure's text with the file it is about where a file was not found:
// "File not found: /home/me/skylarcs/earth.dat"; otherwise its what().
std::string FailureMessage(const std::exception& failure);

// The I/O error that a failed system call with this errno stands for.
// `writing` tells a missing folder on creation (an invalid name) from a
// missing file on reading.
EInOutError IoErrorFromErrno(int err, bool writing);

[[noreturn]] inline void ThrowIoError(int err, bool writing) { throw IoErrorFromErrno(err, writing); }

}  // namespace skylarcs
