#include "tables/line_table.h"

#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/text_file.h"
#include "tables/position_line.h"
#include "tables/station_table.h"

namespace skylarcs {

namespace {

const char* const kFileName = "plotlines.ini";

bool HasLongPathMark(const std::string& cell) { return cell.find('#') != std::string::npos; }

// The first error wins; later ones are only checked.
class ErrorText {
 public:
  explicit ErrorText(ValidationErrorPlace* place) : place_(place) {}
  // The message, the cell it is about (column, row; -1, -1 for the RTW time
  // field) and a station name the station table lacks.
  void Report(const std::string& message, int col, int row, const std::string& missingStation = {}) {
    if (!text_.empty()) return;
    text_ = message;
    Place(col, row, missingStation);
  }
  // The cell of a conversion failure, which ends the validation.
  void Place(int col, int row, const std::string& missingStation = {}) {
    if (place_) *place_ = {col, row, missingStation};
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  ValidationErrorPlace* place_;
};

// Looks up one station end; a coordinate above pi (NoStation, or more than
// 180 degrees) is an error of that end.
// The cells are (col, row) and (col + 1, row).
void BuildEnd(StationEnd& end, const std::string& stationCell, const std::string& heightCell,
              const TextGrid& stations, const std::string& message, ErrorText& errors, int col, int row) {
  try {
    end.Lat = StationLatitude(stations, stationCell);
    const std::string missing = end.Lat == NoStation ? StationName(stationCell) : std::string();
    if (end.Lat > Pi) errors.Report(message, col, row, missing);
    end.Lon = StationLongitude(stations, stationCell);
    if (end.Lon > Pi) errors.Report(message, col, row);
  } catch (...) {
    errors.Place(col, row);
    throw;
  }
  try {
    end.HeightTime = StrToFloat(heightCell) / kHeightKmPerMs;
  } catch (...) {
    errors.Place(col + 1, row);
    throw;
  }
  end.LongPath = HasLongPathMark(stationCell);
}

}  // namespace

bool ReadPlotLines(TextGrid& cells) { return ReadPlotLines(ProgramDir, cells); }

bool ReadPlotLines(const std::string& folder, TextGrid& cells) {
  cells.Clear();
  cells.ExtraLines.clear();
  cells.KeepOriginal = false;
  try {
    TextReader file(folder + kFileName);
    for (int row = 0; row < kPlotRows; ++row)
      for (int col = 0; col < kPlotCols; ++col) cells.Cell(col, row) = file.ReadLine(kPlotLineLimit);
    const bool restHeld = ReadRemainingLines(file, cells.ExtraLines, TextGrid::kExtraLinesLimit);
    cells.KeepOriginal = !restHeld || !file.HeldWhole();
    file.Close();
    return true;
  } catch (const EInOutError& e) {
    cells.KeepOriginal = e.ErrorCode != ioFileNotFound;
    return false;
  }
}

void WritePlotLines(const TextGrid& cells) { WritePlotLines(ProgramDir, cells); }

void WritePlotLines(const std::string& folder, const TextGrid& cells) {
  const std::string path = folder + kFileName;
  if (cells.KeepOriginal) CopyToBackup(path);
  TextWriter file(path);
  for (int row = 0; row < kPlotRows; ++row)
    for (int col = 0; col < kPlotCols; ++col) file.WriteLine(cells.Cell(col, row));
  for (const std::string& line : cells.ExtraLines) file.WriteLine(line);
  file.Commit();
}

bool BackUpPlotLines() { return BackUpPlotLines(ProgramDir); }

bool BackUpPlotLines(const std::string& folder) {
  try {
    CopyToBackup(folder + kFileName);
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

void SetDefaultPlotTable(TextGrid& cells) {
  for (int row = 0; row < kPlotRows; ++row) {
    cells.Cell(colNearStn, row).clear();
    cells.Cell(colNearHeight, row) = "000";
    cells.Cell(colFarStn, row).clear();
    cells.Cell(colFarHeight, row) = "000";
    cells.Cell(colDelay, row).clear();
    cells.Cell(colWidth, row) = "1.0";
    cells.Cell(colColour, row) = ColourNames[row];
  }
}

std::string BuildPositionLines(const std::string& rtwText, const TextGrid& cells, const TextGrid& stations) {
  return BuildPositionLines(rtwText, cells, stations, Lines, RtwTime);
}

std::string BuildPositionLines(const std::string& rtwText, const TextGrid& cells, const TextGrid& stations,
                               std::array<PositionLine, kLineCount>& lines, long double& rtwTime,
                               ValidationErrorPlace* place) {
  if (place) *place = {};
  ErrorText errors(place);
  long double value = 0;
  if (TryStrToFloat(rtwText, value)) {
    rtwTime = value;
  } else {
    errors.Report("Invalid RTW time", -1, -1);
  }
  for (int row = 0; row < kPlotRows; ++row) {
    PositionLine& line = lines[row];
    const std::string n = std::to_string(row + 1);
    auto cell = [&](int col) -> const std::string& { return cells.Cell(col, row); };

    if (cell(colNearStn).empty()) {
      line.Near.Lat = NoStation;
      continue;
    }
    BuildEnd(line.Near, cell(colNearStn), cell(colNearHeight), stations, "Near Station Error in plot " + n, errors,
             colNearStn, row);
    if (cell(colFarStn).empty()) {
      line.Far.Lat = NoStation;
    } else {
      BuildEnd(line.Far, cell(colFarStn), cell(colFarHeight), stations, "Far Station Error in plot " + n, errors,
               colFarStn, row);
    }

    if (TryStrToFloat(cell(colDelay), value)) {
      line.Delay = value;
    } else {
      errors.Report("Invalid Delay in plot " + n, colDelay, row);
    }

    if (HasLongPathMark(cell(colNearStn)) && HasLongPathMark(cell(colFarStn)))
      errors.Report("Invalid longpath combination in plot " + n, colFarStn, row);

    if (cell(colWidth).empty()) {
      line.HalfWidth = 0.1L;
    } else if (!TryStrToFloat(cell(colWidth), value)) {
      errors.Report("Invalid Width in plot " + n, colWidth, row);
    } else {
      line.HalfWidth = value / 2;
      if (line.HalfWidth == 0) errors.Report("Invalid Width in plot " + n, colWidth, row);
    }

    const std::string colour = UpperCase(cell(colColour));
    line.Colour = 0;
    bool known = false;
    for (std::size_t i = 0; i < ColourNames.size(); ++i) {
      if (colour == ColourNames[i]) {
        line.Colour = ColourValues[i];
        known = true;
      }
    }
    if (!known) errors.Report("Invalid colour in plot " + n, colColour, row);
  }
  return errors.Text();
}

std::string ValidationMessage(const std::string& error, const ValidationErrorPlace& place) {
  if (place.MissingStation.empty()) return error;
  return error + "\n" + NoStationText(place.MissingStation);
}

std::string StationName(std::string cell) {
  const std::size_t mark = cell.find('#');
  if (mark != std::string::npos) cell.erase(mark, 1);
  return cell;
}

std::vector<StationInUse> StationsInUse(const std::array<PositionLine, kLineCount>& lines, const TextGrid& plotCells) {
  std::vector<StationInUse> stations;
  auto add = [&](const std::string& name, const StationEnd& end, int row) {
    for (StationInUse& s : stations) {
      if (s.Lat == end.Lat && s.Lon == end.Lon && SameTextIgnoringCase(s.Name, name)) {
        if (s.Rows.back() != row) s.Rows.push_back(row);
        return;
      }
    }
    stations.push_back({name, end.Lat, end.Lon, {row}});
  };
  for (int k = 0; k < kLineCount; ++k) {
    const PositionLine& line = lines[k];
    if (!InUse(line)) continue;
    const bool named = k < plotCells.RowCount();
    add(named ? StationName(plotCells.Cell(colNearStn, k)) : std::string(), line.Near, k + 1);
    if (HasFar(line)) add(named ? StationName(plotCells.Cell(colFarStn, k)) : std::string(), line.Far, k + 1);
  }
  return stations;
}

}  // namespace skylarcs
