// stations.ini through LoadStations against the file read by hand, the
// lookups StationLatitude and StationLongitude, and the way back through
// SaveStations.
//
// Input: the decimal-mark byte, then two sections (fuzz_support.h): the
// file's bytes, and names to look up, one a line, besides the table's own.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geometry/angles.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "tables/position_line.h"
#include "tables/station_table.h"

namespace skylarcs::fuzzing {
namespace {

struct ModelTable {
  std::vector<std::string> Cells;  // row by row, three a row
  std::vector<std::string> Extra;
  bool Keep = false;  // the file is not held whole: it goes to the backup
};

// A field taken by hand: blanks before it skipped, it ends at a blank; a to z
// upper-cased, full stops and commas turned into the decimal mark.
std::string Field(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::string field;
  while (!line.empty() && line.front() != ' ') {
    char c = line.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '.' || c == ',') c = DecimalSeparator;
    field.push_back(c);
    line.remove_prefix(1);
  }
  return field;
}

ModelTable ModelLoad(std::string_view file) {
  const std::vector<std::string> cut = ModelLines(file, kStationLineLimit);
  const std::vector<std::string> whole = ModelLines(file, kWhole);
  ModelTable table;
  for (int row = 0; row < kStationRows; ++row) {
    std::string_view line = row < static_cast<int>(cut.size()) ? std::string_view(cut[row]) : std::string_view();
    for (int col = 0; col < kStationCols; ++col) table.Cells.push_back(Field(line));
    if (!Field(line).empty()) table.Keep = true;  // a fourth field
  }
  for (std::size_t k = kStationRows; k < whole.size(); ++k) table.Extra.push_back(whole[k]);
  if (!ModelHeldWhole(file, kStationRows, kStationLineLimit, TextGrid::kExtraLinesLimit)) table.Keep = true;
  return table;
}

void CheckGrid(const TextGrid& grid, const ModelTable& model, const char* what) {
  for (int row = 0; row < kStationRows; ++row)
    for (int col = 0; col < kStationCols; ++col)
      Check(grid.Cell(col, row) == model.Cells[static_cast<std::size_t>(row) * kStationCols + col],
            std::string(what) + ": cell differs in row " + std::to_string(row + 1));
  Check(grid.ExtraLines == model.Extra, std::string(what) + ": extra lines differ");
  Check(grid.KeepOriginal == model.Keep, std::string(what) + ": KeepOriginal differs");
}

// Latin-1 letters without regard to case.
unsigned char Upper(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 0x20);
  return c;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (Upper(static_cast<unsigned char>(a[k])) != Upper(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// A lookup by hand: the first row named so after the first "#" is taken out.
void CheckLookup(const TextGrid& grid, const std::string& name) {
  std::string key = name.substr(0, 255);
  if (const std::size_t mark = key.find('#'); mark != std::string::npos) key.erase(mark, 1);
  int found = -1;
  for (int row = 0; row < kStationRows && found < 0; ++row)
    if (SameName(grid.Cell(0, row), key)) found = row;
  for (int col = 1; col <= 2; ++col) {
    long double expected = NoStation;
    bool converts = true;
    if (found >= 0) {
      converts = TryStrToFloat(grid.Cell(col, found), expected);
      expected = DegToRad(expected);
    }
    const bool overflows = converts && std::isinf(expected);
    try {
      const long double value = col == 1 ? StationLatitude(grid, name) : StationLongitude(grid, name);
      Check(converts && !overflows && (value == expected || (value != value && expected != expected)),
            "lookup of '" + name + "'");
    } catch (const EConvertError&) {
      Check(!converts, "lookup of '" + name + "' failed");
    } catch (const Exception& failure) {
      Check(overflows && std::string(failure.what()) == "Floating point overflow", "lookup of '" + name + "' overflowed");
    }
  }
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  DecimalSeparator = input.DecimalMark();
  const std::vector<std::string_view> sections = Sections(input.Rest(), 2);
  WriteFuzzFile("stations.ini", sections[0]);

  TextGrid grid = MakeStationGrid();
  grid.Cell(0, 0) = "LEFT OVER";
  grid.ExtraLines = {"left over"};
  Check(LoadStations(grid), "a readable file did not load");
  CheckGrid(grid, ModelLoad(sections[0]), "load");

  std::vector<std::string> names = ModelLines(sections[1], kWhole);
  for (int row = 0; row < kStationRows; ++row) {
    const std::string& name = grid.Cell(0, row);
    if (name.empty()) continue;
    names.insert(names.end(), {name, Lower(name), "#" + name, name + "#", " " + name});
  }
  names.push_back("#");
  for (const std::string& name : names) CheckLookup(grid, name);

  // The file written holds the named rows, then the extra lines; it reads back
  // as that file read by hand.
  SaveStations(grid);
  std::string written;
  for (int row = 0; row < kStationRows; ++row)
    if (!grid.Cell(0, row).empty())
      written += grid.Cell(0, row) + "  " + grid.Cell(1, row) + "  " + grid.Cell(2, row) + "\r\n";
  for (const std::string& line : grid.ExtraLines) written += line + "\r\n";
  Check(ReadFuzzFile("stations.ini") == written, "the file written");
  TextGrid reread = MakeStationGrid();
  Check(LoadStations(reread), "the file written does not load");
  CheckGrid(reread, ModelLoad(written), "reload");
  return 0;
}
