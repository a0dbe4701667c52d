// Where the program's data files live.
#pragma once

#include <string>

namespace skylarcs {

// The folder of the program file, ending with the path separator. Every data
// file is this folder followed by its plain name. Set once at start-up.
extern std::string ProgramDir;

// ProgramDir followed by `name`.
inline std::string DataFilePath(const std::string& name) { return ProgramDir + name; }

}  // namespace skylarcs
