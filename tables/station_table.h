// The station table: up to 50 stations with the latitude and longitude of
// their sites, as text cells (name, latitude N, longitude E in degrees), and
// its file stations.ini.
#pragma once

#include <string>

#include "platform/text_grid.h"

namespace skylarcs {

constexpr int kStationCols = 3;
constexpr int kStationRows = 50;
constexpr std::size_t kStationLineLimit = 80;

// A fresh, empty station table.
inline TextGrid MakeStationGrid() { return TextGrid(kStationCols, kStationRows); }

// The letters a to z upper-cased; every other byte, accented letters too, as
// it stands. Station and colour names are upper-cased this way.
inline char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperCase(std::string text);

// Takes the next field off the front of line (which is changed): blanks
// before it are skipped, it ends at the next blank; its letters a to z are
// upper-cased, and every full stop or comma becomes the user's decimal mark.
std::string NextToken(std::string& line);

// Fills the table from ProgramDir + "stations.ini" (lines ended by CR LF, CR
// or LF): line i fills row i, three fields each (its first 80 characters
// count). Lines past the 50th are kept
// as extra lines (up to the limit of TextGrid). Returns false, with every
// cell emptied, when the file cannot be opened or read; the caller shows the
// warning. Sets KeepOriginal where the file exists but was not held whole:
// it could not be read, a line was cut at 80 characters, held text after its
// third field or a NUL byte, text followed a 0x1A byte, or the extra lines
// were past their limit.
bool LoadStations(TextGrid& stations);
// The same from folder + "stations.ini" (folder ends with the path separator).
bool LoadStations(const std::string& folder, TextGrid& stations);

// Writes ProgramDir + "stations.ini": one line per row with a name (name, two
// blanks, latitude, two blanks, longitude, each cell unchanged), then the
// extra lines; with KeepOriginal set, the file is first copied to
// stations.ini.bak. Throws EInOutError (also when that copy fails); the
// previous file then stays whole.
void SaveStations(const TextGrid& stations);
// The same to folder + "stations.ini".
void SaveStations(const std::string& folder, const TextGrid& stations);

// The latitude and longitude, in radians, of the first station whose name
// matches `name` without regard to letter case, after the first "#" in it
// is removed. NoStation where no row matches. A coordinate cell that does
// not convert throws EConvertError; one whose conversion to radians
// overflows throws Exception "Floating point overflow".
long double StationLatitude(const TextGrid& stations, const std::string& name);
long double StationLongitude(const TextGrid& stations, const std::string& name);

// Whether two 8-bit (Latin-1) texts are equal without regard to letter case.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// Whether a row of the table has the name `name`, found as the two lookups
// above find it.
bool HasStation(const TextGrid& stations, const std::string& name);

// "There is no station <NAME> in the station table.", the name upper-cased:
// the words for a name the table lacks, wherever one is named.
std::string NoStationText(const std::string& name);

// A station's name as the night's files and results write it (the log, the
// calibration, the sites of the fixes): its letters a to z upper-cased, as
// the table's own file reads. So the window, whose table may still hold a
// name as it was typed, and skylarcs-batch, which reads the file, write one
// station the same way.
inline std::string StationNameAsWritten(std::string name) { return UpperCase(std::move(name)); }

}  // namespace skylarcs
