// skylarcs-batch as a library: reads the program's files from a folder,
// validates them as the program does, draws the map with the position lines
// and writes what the options ask for. It never writes the program's own
// files. The program's main only sets up Qt and calls Run; tests call Run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace skylarcs {

// Runs skylarcs-batch on its command-line arguments (the program's name left
// out). The --help and --version texts and the --fix JSON go to `out`,
// warnings and errors, each line headed "skylarcs-batch: ", to `err`.
// Returns the exit status: 0 done, 1 a file could not be read or written, 2
// the files do not validate, 64 a wrong command line. Needs a
// QGuiApplication (the PNG's caption needs fonts; without --dir the folder is
// the program file's). Like the program's start, it takes the decimal mark
// from the regional settings and leaves the folder, view, RTW time and lines
// in ProgramDir, MapView, RtwTime and Lines.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace skylarcs
