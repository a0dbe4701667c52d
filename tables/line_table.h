// The position-line table: six rows of seven text cells (near station,
// height km, far station, height km, delay ms, width ms, colour), its file
// plotlines.ini, and its validation into Lines.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/text_grid.h"
#include "tables/position_line.h"

namespace skylarcs {

constexpr int kPlotCols = 7;
constexpr int kPlotRows = 6;
constexpr std::size_t kPlotLineLimit = 255;

enum PlotColumn { colNearStn, colNearHeight, colFarStn, colFarHeight, colDelay, colWidth, colColour };

// The column widths of the table's window, in pixels.
constexpr std::array<int, kPlotCols> PlotColumnWidths = {80, 40, 80, 40, 80, 80, 80};

// The line colours by name.
constexpr std::array<const char*, 7> ColourNames = {"BLACK", "RED", "GREEN", "BLUE", "CYAN", "MAGENTA", "YELLOW"};
constexpr std::array<TColor, 7> ColourValues = {0x000000, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0x800080, 0x00FFFF};

inline TextGrid MakePlotGrid() { return TextGrid(kPlotCols, kPlotRows); }

// Reads ProgramDir + "plotlines.ini" (lines ended by CR LF, CR or LF) into
// the cells, one line per cell row by row (its first 255 characters count);
// cells past the end of the file are empty, lines past the 42nd are kept as
// extra lines (up to the limit of TextGrid). Never throws: returns false
// where the file could not be opened or read. Sets KeepOriginal where the
// file exists but was not held whole: it could not be read, a line was cut at
// 255 characters or held a NUL byte, text followed a 0x1A byte, or the extra
// lines were past their limit.
bool ReadPlotLines(TextGrid& cells);
// The same from folder + "plotlines.ini" (folder ends with the path separator).
bool ReadPlotLines(const std::string& folder, TextGrid& cells);

// Writes ProgramDir + "plotlines.ini": the 42 cells in order, unchanged,
// then the extra lines; with KeepOriginal set, the file is first copied to
// plotlines.ini.bak. Throws EInOutError (also when that copy fails); the
// previous file then stays whole.
void WritePlotLines(const TextGrid& cells);
// The same to folder + "plotlines.ini".
void WritePlotLines(const std::string& folder, const TextGrid& cells);

// Keeps a copy of plotlines.ini as plotlines.ini.bak, for a table that the
// default table is about to replace. Returns false where the copy failed.
bool BackUpPlotLines();
// The same for folder + "plotlines.ini".
bool BackUpPlotLines(const std::string& folder);

// The default table: no stations or delays, heights "000", width "1.0", and
// the first six colour names by row. Extra lines are kept.
void SetDefaultPlotTable(TextGrid& cells);

// Where the first error of a validation lies: the table's cell (Col, Row), or
// the RTW time field (-1, -1), or nothing (Row -2) for a valid table; and,
// where the error is a station name that the station table lacks, that name.
// A conversion failure is placed at the cell that named the station or held
// the height.
struct ValidationErrorPlace {
  int Col = -2;
  int Row = -2;
  std::string MissingStation;
};

// The text of a validation error's message box: the error and, where a
// station is missing, a second line "There is no station <NAME> in the
// station table." with the name upper-cased.
std::string ValidationMessage(const std::string& error, const ValidationErrorPlace& place);

// Validates the table and rebuilds rtwTime (from rtwText) and all six records
// of lines, looking station names up in `stations`. Returns the message of
// the first error found, or an empty text; every later check still runs and
// fills its field. A height cell, or a coordinate cell of a named station,
// that does not convert throws EConvertError and leaves the records half built.
// With place, says there where the first error lies.
std::string BuildPositionLines(const std::string& rtwText, const TextGrid& cells, const TextGrid& stations,
                               std::array<PositionLine, kLineCount>& lines, long double& rtwTime,
                               ValidationErrorPlace* place = nullptr);

// The same into the program-wide Lines and RtwTime.
std::string BuildPositionLines(const std::string& rtwText, const TextGrid& cells, const TextGrid& stations);

// The station's name as a cell of the table gives it, without its first "#"
// (the long-path mark): the name the station table is searched for.
std::string StationName(std::string cell);

// A station that lines in use name.
struct StationInUse {
  std::string Name;       // as the table first names it, without the long-path mark
  long double Lat, Lon;   // radians
  std::vector<int> Rows;  // the table rows, 1 to 6, that name it
};

// The stations the lines in use name (near, then far where there is one),
// once each, in the order they first appear, with the names of the
// position-line table's cells (empty past its rows). Two ends are one station
// where their positions are equal and their names equal regardless of
// letter case, as the station table matches them.
std::vector<StationInUse> StationsInUse(const std::array<PositionLine, kLineCount>& lines, const TextGrid& plotCells);

}  // namespace skylarcs
