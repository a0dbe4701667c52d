#include "tables/station_table.h"

#include <cmath>

#include "geometry/angles.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/text_file.h"
#include "tables/position_line.h"

namespace skylarcs {

namespace {

const char* const kFileName = "stations.ini";
constexpr std::size_t kNameLimit = 255;

// Latin-1 lower case to upper case: a to z, and the accented letters
// except the division sign, sharp s and y with diaeresis.
unsigned char FoldCase(unsigned char c) {
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  return static_cast<unsigned char>(UpperCase(static_cast<char>(c)));
}

// The first row named `name` (its first "#" removed), or -1.
int StationRow(const TextGrid& stations, const std::string& name) {
  std::string key = name.substr(0, kNameLimit);
  if (std::size_t mark = key.find('#'); mark != std::string::npos) key.erase(mark, 1);
  for (int row = 0; row < stations.RowCount(); ++row)
    if (SameTextIgnoringCase(stations.Cell(0, row), key)) return row;
  return -1;
}

long double StationCoordinate(const TextGrid& stations, const std::string& name, int col) {
  const int row = StationRow(stations, name);
  if (row < 0) return NoStation;
  const long double radians = DegToRad(StrToFloat(stations.Cell(col, row)));
  // An infinite coordinate would pass every range check after it.
  if (!std::isfinite(radians)) throw Exception("Floating point overflow");
  return radians;
}

}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text) c = UpperCase(c);
  return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string NextToken(std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string field;
  for (; i < line.size() && line[i] != ' '; ++i) {
    char c = UpperCase(line[i]);
    if (c == '.' || c == ',') c = DecimalSeparator;
    field.push_back(c);
  }
  line.erase(0, i);
  return field;
}

bool LoadStations(TextGrid& stations) { return LoadStations(ProgramDir, stations); }

bool LoadStations(const std::string& folder, TextGrid& stations) {
  stations.ExtraLines.clear();
  stations.KeepOriginal = false;
  try {
    TextReader file(folder + kFileName);
    // Text after the third field is not kept in the table either.
    bool fieldsDropped = false;
    for (int row = 0; row < stations.RowCount(); ++row) {
      std::string line = file.Eof() ? std::string() : file.ReadLine(kStationLineLimit);
      for (int col = 0; col < kStationCols; ++col) stations.Cell(col, row) = NextToken(line);
      if (!NextToken(line).empty()) fieldsDropped = true;
    }
    const bool restHeld = ReadRemainingLines(file, stations.ExtraLines, TextGrid::kExtraLinesLimit);
    stations.KeepOriginal = !restHeld || !file.HeldWhole() || fieldsDropped;
    file.Close();
    return true;
  } catch (const EInOutError& e) {
    stations.Clear();
    stations.ExtraLines.clear();
    stations.KeepOriginal = e.ErrorCode != ioFileNotFound;
    return false;
  }
}

void SaveStations(const TextGrid& stations) { SaveStations(ProgramDir, stations); }

void SaveStations(const std::string& folder, const TextGrid& stations) {
  const std::string path = folder + kFileName;
  if (stations.KeepOriginal) CopyToBackup(path);
  TextWriter file(path);
  for (int row = 0; row < stations.RowCount(); ++row) {
    const std::string& name = stations.Cell(0, row);
    if (name.empty()) continue;
    file.WriteLine(name + "  " + stations.Cell(1, row) + "  " + stations.Cell(2, row));
  }
  for (const std::string& line : stations.ExtraLines) file.WriteLine(line);
  file.Commit();
}

bool HasStation(const TextGrid& stations, const std::string& name) { return StationRow(stations, name) >= 0; }

std::string NoStationText(const std::string& name) {
  return "There is no station " + UpperCase(name) + " in the station table.";
}

long double StationLatitude(const TextGrid& stations, const std::string& name) {
  return StationCoordinate(stations, name, 1);
}

long double StationLongitude(const TextGrid& stations, const std::string& name) {
  return StationCoordinate(stations, name, 2);
}

}  // namespace skylarcs
