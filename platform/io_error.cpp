#include "platform/io_error.h"

#include <cerrno>

namespace skylarcs {

std::string IoErrorText(int code) {
  switch (code) {
    case ioFileNotFound: return "File not found";
    case ioInvalidFilename: return "Invalid filename";
    case ioTooManyOpenFiles: return "Too many open files";
    case ioAccessDenied: return "File access denied";
    case ioReadBeyondEnd: return "Read beyond end of file";
    case ioDiskFull: return "Disk full";
    case ioInvalidInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

std::string ErrorReportText(const std::string& message) {
  // Compares by character code: "Disk full" gains a stop, while endings such as '!' or ')' sort
  // below '.' and gain none. The cast keeps UTF-8 bytes from counting as negative.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string FailureMessage(const std::exception& failure) {
  const auto* io = dynamic_cast<const EInOutError*>(&failure);
  if (io && io->ErrorCode == ioFileNotFound && !io->FileName.empty()) return std::string(io->what()) + ": " + io->FileName;
  return failure.what();
}

EInOutError::EInOutError(int code) : Exception(IoErrorText(code)), ErrorCode(code) {}

EInOutError::EInOutError(int code, const std::string& text) : Exception(text), ErrorCode(code) {}

ECreateError::ECreateError(const std::string& fileName)
    : Exception("Cannot create file " + fileName) {}

EInOutError IoErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT: return EInOutError(writing ? ioInvalidFilename : ioFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return EInOutError(ioInvalidFilename);
    case EMFILE:
    case ENFILE: return EInOutError(ioTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return EInOutError(ioAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return EInOutError(ioDiskFull);
    // Passes the text explicitly because a raw errno can equal a named code: EIO is 5 on Linux,
    // which IoErrorText would word as "File access denied".
    default: return EInOutError(err, "I/O error " + std::to_string(err));
  }
}

}  // namespace skylarcs
