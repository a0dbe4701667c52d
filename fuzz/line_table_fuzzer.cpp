// plotlines.ini through ReadPlotLines against the file read by hand,
// BuildPositionLines with the station table that stations.ini gives, the
// delay model on every record in use, and the way back through WritePlotLines.
//
// Input: the decimal-mark byte, then three sections (fuzz_support.h): the
// bytes of plotlines.ini, of stations.ini, and the RTW time field's text.

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "platform/io_error.h"
#include "render/plotter.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tables/station_table.h"

namespace skylarcs::fuzzing {
namespace {

void CheckCells(const TextGrid& cells, std::string_view file, const char* what) {
  const std::vector<std::string> cut = ModelLines(file, kPlotLineLimit);
  const std::vector<std::string> whole = ModelLines(file, kWhole);
  for (int row = 0; row < kPlotRows; ++row)
    for (int col = 0; col < kPlotCols; ++col) {
      const std::size_t k = static_cast<std::size_t>(row) * kPlotCols + col;
      Check(cells.Cell(col, row) == (k < cut.size() ? cut[k] : std::string()),
            std::string(what) + ": cell " + std::to_string(k + 1) + " differs");
    }
  const std::size_t cellCount = kPlotRows * kPlotCols;
  const std::vector<std::string> extra(whole.begin() + static_cast<long>(std::min(whole.size(), cellCount)), whole.end());
  Check(cells.ExtraLines == extra, std::string(what) + ": extra lines differ");
  Check(cells.KeepOriginal == !ModelHeldWhole(file, cellCount, kPlotLineLimit, TextGrid::kExtraLinesLimit),
        std::string(what) + ": KeepOriginal differs");
}

bool KnownError(const std::string& text) {
  static const std::set<std::string> plain = {"Invalid RTW time"};
  static const char* const perRow[] = {"Near Station Error in plot ", "Far Station Error in plot ",
                                       "Invalid Delay in plot ",      "Invalid longpath combination in plot ",
                                       "Invalid Width in plot ",      "Invalid colour in plot "};
  if (plain.count(text)) return true;
  for (const char* start : perRow)
    for (int n = 1; n <= kPlotRows; ++n)
      if (text == start + std::to_string(n)) return true;
  return false;
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  DecimalSeparator = input.DecimalMark();
  const std::vector<std::string_view> sections = Sections(input.Rest(), 3);
  WriteFuzzFile("plotlines.ini", sections[0]);
  WriteFuzzFile("stations.ini", sections[1]);
  const std::string rtwText(sections[2]);

  TextGrid cells = MakePlotGrid();
  Check(ReadPlotLines(cells), "a readable file did not read");
  CheckCells(cells, sections[0], "read");
  TextGrid stations = MakeStationGrid();
  Check(LoadStations(stations), "stations.ini did not load");

  RtwTime = 138.5L;
  for (PositionLine& line : Lines) line = PositionLine{{NoStation, 0, 0, false}, {0, 0, 0, false}, 0, 0, 0};
  std::string errorText;
  bool converted = true;
  try {
    errorText = BuildPositionLines(rtwText, cells, stations);
  } catch (const EConvertError&) {
    converted = false;
  }
  if (converted) {
    Check(errorText.empty() || KnownError(errorText), "an unknown error: " + errorText);
    long double rtw = 0;
    Check(TryStrToFloat(rtwText, rtw) == (RtwTime == rtw), "RtwTime");
    for (int row = 0; row < kPlotRows; ++row) {
      const PositionLine& line = Lines[row];
      // An unknown name also leaves the row idle (NoStation), with its error.
      Check(!InUse(line) || !cells.Cell(colNearStn, row).empty(), "in use without a near station");
      if (!InUse(line)) continue;
      if (errorText.empty()) {
        Check(line.Near.Lat <= Pi && line.Near.Lon <= Pi, "a valid row with a bad near station");
        Check(line.Far.Lat == NoStation || (line.Far.Lat <= Pi && line.Far.Lon <= Pi), "a bad far station");
        Check(line.HalfWidth != 0, "a valid row of width 0");
      }
    }
  }

  // The records, valid or not, as the plotter would meet them.
  for (const PositionLine& line : Lines) {
    if (!InUse(line)) continue;
    for (int k = 0; k < 5; ++k) {
      const long double value = LineModelValue(line, (k - 2) * 0.7L, (k - 2) * 1.5L);
      LineCoversPoint(line, (k - 2) * 0.7L, (k - 2) * 1.5L);
      Check(line.Far.Lat < NoStation || !(value < 0), "a negative absolute delay");
    }
  }

  // Written back, the table reads back the same, extra lines included.
  WritePlotLines(cells);
  std::string written;
  for (int row = 0; row < kPlotRows; ++row)
    for (int col = 0; col < kPlotCols; ++col) written += cells.Cell(col, row) + "\r\n";
  for (const std::string& line : cells.ExtraLines) written += line + "\r\n";
  Check(ReadFuzzFile("plotlines.ini") == written, "the file written");
  TextGrid reread = MakePlotGrid();
  Check(ReadPlotLines(reread), "the file written does not read");
  CheckCells(reread, written, "reread");
  return 0;
}
