/*
 * Checks how a grid of plot cells is turned into the global Lines records, and how the same grid
 * travels to and from plotlines.ini. Validate passes an RTW text and both grids to
 * BuildPositionLines, which returns an empty string or one error message, and throws when certain
 * numbers do not convert. Results land in the globals Lines and RtwTime, so several tests seed
 * these first to tell a fresh value from a leftover one. The file tests rely on ProgramDir
 * pointing at the fixture's folder before any read or write.
 */
#include "tables/line_table.h"

#include <gtest/gtest.h>

#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "tables/position_line.h"
#include "tables/station_table.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

using Row = std::array<std::string, kPlotCols>;

class LineTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramDir = folder_.Dir();
    RtwTime = 138.5L;
    // EDGE sits exactly on the latitude limit of 180, OVER is half a degree past it, and BADLAT
    // holds a latitude that does not convert. The error tests below depend on these rows.
    const char* stations[][3] = {{"ALPHA", "51.5", "-0.1"}, {"BRAVO", "40", "10"}, {"EDGE", "180", "-200"},
                                 {"OVER", "180.5", "0"},    {"BADLAT", "x", "1"}};
    for (int i = 0; i < 5; ++i)
      for (int col = 0; col < 3; ++col) stations_.Cell(col, i) = stations[i][col];
  }
  // Overwrites all seven cells of the row, so a loop over cases carries nothing over from the case
  // before.
  void SetRow(int row, const Row& cells) {
    for (int col = 0; col < kPlotCols; ++col) cells_.Cell(col, row) = cells[col];
  }
  // The default RTW text is a valid one, so an error can then come only from the cells.
  std::string Validate(const std::string& rtw = "138.5") { return BuildPositionLines(rtw, cells_, stations_); }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
  TextGrid stations_ = MakeStationGrid();
  TextGrid cells_ = MakePlotGrid();
};

TEST_F(LineTable, ValidRowsBuildTheirRecords) {
  SetRow(0, {"alpha", "300", "#BRAVO", "150", "12.5", "", "yellow"});
  SetRow(1, {"#ALPHA", "0", "", "", "-3", "-2", "Red"});
  // An empty near station makes the row idle before its other cells are read. In a used row the
  // junk heights would throw.
  SetRow(2, {"", "junk", "junk", "junk", "junk", "junk", "junk"});
  // Row 3 has empty cells, so only a validation that clears idle rows can replace this latitude
  // with NoStation.
  Lines[3].Near.Lat = 0;  // an earlier validation's record
  EXPECT_EQ(Validate("139.25"), "");
  EXPECT_EQ(RtwTime, 139.25L);

  const PositionLine& a = Lines[0];
  EXPECT_EQ(a.Near.Lat, DegToRad(51.5L));
  EXPECT_EQ(a.Near.Lon, DegToRad(-0.1L));
  // The stored value is the height cell divided by 150 in both stations: 300 gives 2 here, and 150
  // gives 1 for the far one.
  EXPECT_EQ(a.Near.HeightTime, 2);
  EXPECT_FALSE(a.Near.LongPath);
  EXPECT_EQ(a.Far.Lat, DegToRad(40.0L));
  EXPECT_EQ(a.Far.HeightTime, 1);
  // The # is taken out before the station is looked up, so #BRAVO finds BRAVO and only sets this
  // flag.
  EXPECT_TRUE(a.Far.LongPath);
  EXPECT_EQ(a.Delay, 12.5L);
  // The record keeps half of the width cell, so an empty cell counts as a width of 0.2.
  EXPECT_EQ(a.HalfWidth, 0.1L) << "an empty width";
  // Red is in the low byte and blue in the high one, so yellow is 0x00FFFF. Colour names match in
  // any letter case.
  EXPECT_EQ(a.Colour, 0x00FFFFu);

  const PositionLine& b = Lines[1];
  EXPECT_TRUE(b.Near.LongPath);
  // Without a far station its height cell is not converted either, or the empty text in this row
  // would throw.
  EXPECT_EQ(b.Far.Lat, NoStation) << "absolute delay";
  EXPECT_EQ(b.HalfWidth, -1) << "a negative width passes";
  EXPECT_EQ(b.Colour, 0x0000FFu);

  for (int i = 2; i < 6; ++i) EXPECT_EQ(Lines[i].Near.Lat, NoStation) << "idle row " << i + 1;
}

TEST_F(LineTable, ErrorMessages) {
  struct Case {
    const char* name;
    std::string rtw;
    Row row;
    std::string error;
  };
  const Row good = {"ALPHA", "300", "BRAVO", "300", "1.5", "0.2", "RED"};
  // Works on a copy of the good row, so each case differs from it in one cell and the message can
  // be traced to that cell.
  auto with = [&](int col, const std::string& text) {
    Row r = good;
    r[col] = text;
    return r;
  };
  // A blank near cell is not empty, so the row is in use and the lookup fails. Latitude 180 itself
  // still passes. A # counts anywhere in the name, as BR#AVO shows, and only one of the two
  // stations may have it. Plot numbers in the messages start at 1.
  const Case cases[] = {
      {"valid", "138.5", good, ""},
      {"rtw comma under full stop", "138,5", good, "Invalid RTW time"},
      {"empty rtw", "", good, "Invalid RTW time"},
      {"unknown near", "138.5", with(colNearStn, "ZULU"), "Near Station Error in plot 1"},
      {"near that is a blank", "138.5", with(colNearStn, " "), "Near Station Error in plot 1"},
      {"near above 180 degrees", "138.5", with(colNearStn, "OVER"), "Near Station Error in plot 1"},
      {"near at 180 and -200 degrees", "138.5", with(colNearStn, "EDGE"), ""},
      {"unknown far", "138.5", with(colFarStn, "ZULU"), "Far Station Error in plot 1"},
      {"empty delay", "138.5", with(colDelay, ""), "Invalid Delay in plot 1"},
      {"both long paths", "138.5", {"#ALPHA", "300", "BR#AVO", "300", "1", "0.2", "RED"},
       "Invalid longpath combination in plot 1"},
      {"width 0", "138.5", with(colWidth, "0"), "Invalid Width in plot 1"},
      {"width 0.0", "138.5", with(colWidth, "0.0"), "Invalid Width in plot 1"},
      {"width letters", "138.5", with(colWidth, "wide"), "Invalid Width in plot 1"},
      {"colour after a blank", "138.5", with(colColour, " RED"), "Invalid colour in plot 1"},
      {"unknown colour", "138.5", with(colColour, "PINK"), "Invalid colour in plot 1"},
      {"first of several", "x", with(colColour, "PINK"), "Invalid RTW time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRow(0, c.row);
    EXPECT_EQ(Validate(c.rtw), c.error);
  }
}

TEST_F(LineTable, FirstErrorWinsAndLaterChecksStillFillTheirFields) {
  SetRow(0, {"ALPHA", "300", "", "", "", "0.2", "BLUE"});  // bad delay
  SetRow(1, {"BRAVO", "300", "", "", "7", "0.4", "PINK"});  // bad colour
  // Seeded with a value that is no result of this row, so the 0 checked at the end must have been
  // written by validation.
  Lines[1].Colour = 0x123456;
  EXPECT_EQ(Validate("bad"), "Invalid RTW time");
  EXPECT_EQ(RtwTime, 138.5L) << "keeps its value";
  // The bad colour in the second row goes unreported, because only the first message is kept.
  EXPECT_EQ(Validate(), "Invalid Delay in plot 1");
  EXPECT_EQ(Lines[0].Colour, 0xFF0000u);
  // An error in the first row does not stop the second from being built.
  EXPECT_EQ(Lines[1].Delay, 7);
  EXPECT_EQ(Lines[1].HalfWidth, 0.2L);
  EXPECT_EQ(Lines[1].Colour, 0u) << "an unknown colour is black";
}

// The message is ignored here. A zero width is reported as an error but still stored, and the
// default for an empty cell does not replace it.
TEST_F(LineTable, WidthZeroStaysInTheRecord) {
  SetRow(0, {"ALPHA", "300", "", "", "1", "0", "RED"});
  Validate();
  EXPECT_EQ(Lines[0].HalfWidth, 0);
}

// Heights and station coordinates that do not convert raise EConvertError, while a bad delay,
// width or RTW time comes back as a message. Callers have to handle both.
TEST_F(LineTable, ConversionFailuresEscapeAndLeaveRecordsHalfBuilt) {
  struct Case {
    const char* name;
    Row row;
    const char* text;
  };
  const Case cases[] = {
      {"empty near height", {"ALPHA", "", "", "", "1", "", "RED"}, "'' is not a valid floating point value"},
      {"bad far height", {"ALPHA", "300", "BRAVO", "x", "1", "", "RED"}, "'x' is not a valid floating point value"},
      {"bad station latitude", {"BADLAT", "300", "", "", "1", "", "RED"}, "'x' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRow(0, c.row);
    // The row's own delay is 1, so finding -5 afterwards proves that the exception left before the
    // delay was stored.
    Lines[0].Delay = -5;
    try {
      Validate();
      FAIL() << "no failure";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(Lines[0].Delay, -5) << "the rest of the row is not reached";
  }
}

TEST_F(LineTable, DefaultTableIsWrittenAsFortyTwoLines) {
  SetDefaultPlotTable(cells_);
  WritePlotLines(cells_);
  const std::string file = folder_.Read("plotlines.ini");
  // These 28 characters are the whole first row, one cell to a line: empty station, 000, empty
  // station, 000, empty delay, 1.0 and BLACK.
  EXPECT_EQ(file.substr(0, 28), "\r\n000\r\n\r\n000\r\n\r\n1.0\r\nBLACK\r\n");
  EXPECT_NE(file.find("\r\nMAGENTA\r\n"), std::string::npos);
  // Six rows of seven cells give 42 lines, and an empty cell still takes a line of its own.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 42);
}

// Line n goes to column (n - 1) % 7 of row (n - 1) / 7, so c21 lands in column 6 of row 2.
TEST_F(LineTable, ReadsCellsRowByRow) {
  std::string file;
  for (int i = 1; i <= 21; ++i) file += "c" + std::to_string(i) + "\r\n";
  folder_.Write("plotlines.ini", file);
  ASSERT_TRUE(ReadPlotLines(cells_));
  EXPECT_EQ(cells_.Cell(0, 0), "c1");
  EXPECT_EQ(cells_.Cell(6, 0), "c7");
  EXPECT_EQ(cells_.Cell(0, 1), "c8");
  EXPECT_EQ(cells_.Cell(6, 2), "c21");
  EXPECT_EQ(cells_.Cell(0, 3), "") << "past the end";
}

// 2026-12-16: a plotlines.ini saved with LF line ends read into one cell, and
// the default table replaced it.
TEST_F(LineTable, LfFileReadsIntoItsCells) {
  std::string lf, crlf;
  for (int i = 1; i <= 43; ++i) {
    lf += "c" + std::to_string(i) + "\n";
    crlf += "c" + std::to_string(i) + "\r\n";
  }
  folder_.Write("plotlines.ini", lf);
  ASSERT_TRUE(ReadPlotLines(cells_));
  EXPECT_EQ(cells_.Cell(0, 0), "c1");
  EXPECT_EQ(cells_.Cell(6, 0), "c7");
  EXPECT_EQ(cells_.Cell(0, 1), "c8");
  EXPECT_EQ(cells_.Cell(6, 5), "c42");
  EXPECT_EQ(cells_.ExtraLines, std::vector<std::string>{"c43"});
  // Every line was either placed in a cell or kept as an extra, so the original need not be
  // preserved.
  EXPECT_FALSE(cells_.KeepOriginal);
  WritePlotLines(cells_);
  EXPECT_EQ(folder_.Read("plotlines.ini"), crlf);
}

TEST_F(LineTable, LongCellsAreCutAndExtraLinesKept) {
  std::string file = std::string(300, 'n') + "\r\n";
  for (int i = 2; i <= 44; ++i) file += "l" + std::to_string(i) + "\r\n";
  folder_.Write("plotlines.ini", file);
  ASSERT_TRUE(ReadPlotLines(cells_));
  // A cell holds at most 255 characters. The other 45 are dropped and do not spill into the next
  // cell.
  EXPECT_EQ(cells_.Cell(0, 0), std::string(255, 'n'));
  EXPECT_EQ(cells_.ExtraLines, (std::vector<std::string>{"l43", "l44"}));
  WritePlotLines(cells_);
  EXPECT_NE(folder_.Read("plotlines.ini").find("l42\r\nl43\r\nl44\r\n"), std::string::npos);
}

TEST_F(LineTable, MissingFileReadsAsEmpty) {
  // The old text must go even though there is no file to read, so a failed read does not leave a
  // former table in the grid.
  cells_.Cell(0, 0) = "old";
  EXPECT_FALSE(ReadPlotLines(cells_));
  EXPECT_EQ(cells_.Cell(0, 0), "");
}

TEST_F(LineTable, BackUpKeepsTheFileAsItWas) {
  // The mixed line ends show that the backup is a plain copy and not a rewrite through the grid.
  folder_.Write("plotlines.ini", "ZULU\r\n300\n");
  BackUpPlotLines();
  EXPECT_EQ(folder_.Read("plotlines.ini.bak"), "ZULU\r\n300\n");
}

}  // namespace
}  // namespace skylarcs
