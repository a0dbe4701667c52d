// Opening a file for reading that is surely a file: no FIFO, device or
// folder in its place.
#pragma once

#include <string>

namespace skylarcs {

// Opens an existing file for reading and returns its descriptor, with its size
// in bytes in `size`. Never blocks: a FIFO or a device opens without waiting
// and is then refused like every other thing that is not a regular file,
// with "File access denied". Other failures throw EInOutError as for any
// open ("File not found", ...).
int OpenRegularFile(const std::string& path, unsigned long long& size);

}  // namespace skylarcs
