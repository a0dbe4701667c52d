#include "platform/program_files.h"

namespace skylarcs {

std::string ProgramDir;

}  // namespace skylarcs
