// Opening a file for reading that is surely a file: no FIFO, device or
// folder in its place.
#pragma once

#include <string>

namespace skylarcs {

// Opens an existing file for reading and returns its descriptor, with its size
// in bytes in `size`. Only a regular file is opened: a FIFO, a device or a
// folder is refused with "File access denied", without waiting and without
// a device being opened. Other failures throw EInOutError as for any open
// ("File not found", ...), naming the file (EInOutError::FileName).
int OpenRegularFile(const std::string& path, unsigned long long& size);

}  // namespace skylarcs
