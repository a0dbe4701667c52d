// Text the user brings into the tables: rows copied from a spreadsheet and
// Maidenhead locators.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/fix.h"
#include "analysis/maidenhead.h"
#include "geometry/angles.h"
#include "platform/table_text.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(TableText, SplitsAsSpreadsheetsCopy) {
  struct Case {
    const char* name;
    std::string text;
    char mark;
    Rows rows;
  } const cases[] = {
      {"tabs and CR LF", "ALPHA\t51.5\t-0.1\r\nBRAVO\t40\t10\r\n", '.', {{"ALPHA", "51.5", "-0.1"}, {"BRAVO", "40", "10"}}},
      {"commas, LF, no last line end", "A,1,2\nB,,3", '.', {{"A", "1", "2"}, {"B", "", "3"}}},
      {"a comma locale splits at semicolons", "A;51,5;-0,1\n", ',', {{"A", "51,5", "-0,1"}}},
      {"tabs win over commas", "51,5\t-0,1\n", '.', {{"51,5", "-0,1"}}},
      {"CR alone", "A\rB\r", '.', {{"A"}, {"B"}}},
      {"an empty row between", "A\n\nB\n", '.', {{"A"}, {""}, {"B"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTableText(c.text, c.mark), c.rows) << c.name;
  EXPECT_EQ(JoinTableText({{"A", "1"}, {"B", ""}}), "A\t1\nB\t\n");
}

TEST(MaidenheadCentre, CentreOfTheSquare) {
  struct Case {
    const char* text;
    bool ok;
    double lat, lon;
  } const cases[] = {
      // JO02bf: field J O = 0 E, 50 N; square 0 2 = 0 E, 52 N; subsquare
      // b f = 5' E, 12.5' N; the centre half a subsquare on, 2.5' and 1.25'.
      {"JO02bf", true, 52 + 13.75 / 60, 0.125},
      {"jo02BF", true, 52 + 13.75 / 60, 0.125},
      {" JO02 ", true, 52.5, 1},
      {"AA00aa", true, -90 + 1.25 / 60, -180 + 2.5 / 60},
      {"RR99xx", true, 90 - 1.25 / 60, 180 - 2.5 / 60},
      {"JO02b", false, 0, 0},
      {"SO02", false, 0, 0},
      {"JO02bz", false, 0, 0},
      {"51.5", false, 0, 0},
      {"JOAB", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    long double lat = 7, lon = 7;
    EXPECT_EQ(MaidenheadCentre(c.text, lat, lon), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_NEAR(static_cast<double>(lat), c.lat, 1e-12) << c.text;
    EXPECT_NEAR(static_cast<double>(lon), c.lon, 1e-12) << c.text;
  }
  // The fix's locator names the square back.
  long double lat, lon;
  ASSERT_TRUE(MaidenheadCentre("IO91wm", lat, lon));
  EXPECT_EQ(MaidenheadLocator(DegToRad(lat), DegToRad(lon)), "IO91wm");
}

// The first error's cell, and the station the table lacks, as the validation
// finds them.
TEST(ValidationErrorPlace, TheFirstErrorsCell) {
  testing::ProgramStateGuard state;
  TextGrid stations = MakeStationGrid();
  stations.Cell(0, 0) = "ALPHA";
  stations.Cell(1, 0) = "51.5";
  stations.Cell(2, 0) = "-0.1";
  stations.Cell(0, 1) = "BAD";
  stations.Cell(1, 1) = "x";
  struct Case {
    const char* name;
    std::string rtw;
    std::vector<std::string> row3;  // the seven cells of the fourth row
    std::string error;
    int col, row;
    std::string missing;
  } const cases[] = {
      {"valid", "138.5", {"ALPHA", "0", "", "0", "20", "1", "RED"}, "", -2, -2, ""},
      {"RTW time", "x", {"ALPHA", "0", "", "0", "20", "1", "RED"}, "Invalid RTW time", -1, -1, ""},
      {"missing near station", "138.5", {"berlin", "0", "", "0", "20", "1", "RED"},
       "Near Station Error in plot 4", 0, 3, "berlin"},
      {"missing far station, with its mark", "138.5", {"ALPHA", "0", "#PARIS", "0", "20", "1", "RED"},
       "Far Station Error in plot 4", 2, 3, "PARIS"},
      {"delay", "138.5", {"ALPHA", "0", "", "0", "x", "1", "RED"}, "Invalid Delay in plot 4", 4, 3, ""},
      {"width", "138.5", {"ALPHA", "0", "", "0", "20", "0", "RED"}, "Invalid Width in plot 4", 5, 3, ""},
      {"colour", "138.5", {"ALPHA", "0", "", "0", "20", "1", "PINK"}, "Invalid colour in plot 4", 6, 3, ""},
      {"the first of two", "138.5", {"ALPHA", "0", "", "0", "x", "1", "PINK"}, "Invalid Delay in plot 4", 4, 3, ""},
      {"height that does not convert", "138.5", {"ALPHA", "0", "ALPHA", "x", "20", "1", "RED"}, "throws", 3, 3, ""},
      {"station coordinate that does not convert", "138.5", {"BAD", "0", "", "0", "20", "1", "RED"}, "throws", 0, 3, ""},
  };
  for (const Case& c : cases) {
    TextGrid cells = MakePlotGrid();
    for (int col = 0; col < kPlotCols; ++col) cells.Cell(col, 3) = c.row3[col];
    std::array<PositionLine, kLineCount> lines{};
    long double rtw = 0;
    ValidationErrorPlace place;
    std::string error;
    try {
      error = BuildPositionLines(c.rtw, cells, stations, lines, rtw, &place);
    } catch (const std::exception&) {
      error = "throws";
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(place.Col, c.col) << c.name;
    EXPECT_EQ(place.Row, c.row) << c.name;
    EXPECT_EQ(place.MissingStation, c.missing) << c.name;
  }
  EXPECT_EQ(ValidationMessage("Near Station Error in plot 4", {0, 3, "berlin"}),
            "Near Station Error in plot 4\nThere is no station BERLIN in the station table.");
  EXPECT_EQ(ValidationMessage("Invalid Delay in plot 5", {4, 4, ""}), "Invalid Delay in plot 5");
}

}  // namespace
}  // namespace skylarcs
