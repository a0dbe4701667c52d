// Where the program runs and in which regional settings: what both the
// windows and skylarcs-batch take from Qt Core at start.
#pragma once

#include <string>

namespace skylarcs {

// The folder of the program file, ending with the path separator, in the
// file system's own encoding.
std::string ProgramFileDir();

// The decimal mark of the regional settings (a full stop where the locale's
// mark is not a single 8-bit character).
char LocaleDecimalSeparator();

}  // namespace skylarcs
