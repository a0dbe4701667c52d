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
// out). The --help and --version texts, the --fix JSON and, without an
// output option, "files OK" for files that validate go to `out`; warnings
// and errors, each line headed "skylarcs-batch: ", to `err`. Returns the exit
// status: 0 done, 1 a file or the --dir folder could not be read or a file
// not written, 2 the files do not validate, 64 a wrong command line. Needs a
// QGuiApplication (the PNG's caption needs fonts). Runs in the program
// file's folder and the regional settings' decimal mark, as below.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What Run takes from where it runs.
struct BatchPlace {
  // Ends with the path separator: the files' folder without --dir, and
  // earth.dat's where the --dir folder has none.
  std::string ProgramFolder;
  char DecimalMark = '.';  // the mark numbers are written in
};

// Run in `place`. It sets DecimalSeparator to place.DecimalMark and sets
// EitherDecimalMark, so the files read whichever mark wrote them, and leaves
// the folder, view, RTW time and lines in ProgramDir, MapView, RtwTime and
// Lines.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const BatchPlace& place);

}  // namespace skylarcs
