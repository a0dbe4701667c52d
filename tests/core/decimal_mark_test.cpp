// The tables and numbers under either decimal mark. Every case runs under a
// full stop and under a comma; texts are written with a full stop and turned
// into the mark in force (Local) or the other one (Other).

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tables/station_table.h"
#include "tests/support/comma_locale.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

class DecimalMark : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    DecimalSeparator = GetParam();
    ProgramDir = folder_.Dir();
    RtwTime = 138.5L;
  }
  static std::string With(std::string text, char mark) {
    for (char& c : text)
      if (c == '.') c = mark;
    return text;
  }
  std::string Local(const std::string& text) const { return With(text, GetParam()); }
  std::string Other(const std::string& text) const { return With(text, GetParam() == '.' ? ',' : '.'); }
  bool Comma() const { return GetParam() == ','; }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
};

TEST_P(DecimalMark, NumbersReadAndWriteInTheMarkInForce) {
  long double value = 0;
  EXPECT_TRUE(TryStrToFloat(Local(" 12.5 "), value));
  EXPECT_EQ(value, 12.5L);
  EXPECT_FALSE(TryStrToFloat(Other("12.5"), value)) << "12.5 with the other mark";
  EXPECT_TRUE(TryStrToFloat("12", value)) << "no mark at all";
  EXPECT_EQ(FloatToStrF(138.5L, 3), Local("138.500"));
  EXPECT_EQ(FloatToStrF(-0.125L, 2), Local("-0.13"));
  EXPECT_EQ(FloatToStrF(1e15L, 3), Local("1E15"));
  EXPECT_EQ(StrToFloat(FloatToStrF(51.51L, 2)), 51.51L);
}

// skylarcs-batch reads files another locale wrote: either mark, writing
// still in the mark in force; the windows' reading is the test above.
TEST_P(DecimalMark, EitherMarkReadsBothMarksForTheBatch) {
  EitherDecimalMark = true;
  long double value = 0;
  EXPECT_TRUE(TryStrToFloat(Local("12.5"), value));
  EXPECT_EQ(value, 12.5L);
  value = 0;
  EXPECT_TRUE(TryStrToFloat(Other("-12.5E1"), value)) << "12.5 with the other mark";
  EXPECT_EQ(value, -125.0L);
  EXPECT_FALSE(TryStrToFloat("1,000.5", value)) << "no thousands separator";
  EXPECT_FALSE(TryStrToFloat("1.5,0", value));
  EXPECT_FALSE(TryStrToFloat(",", value));
  EXPECT_EQ(FloatToStrF(138.5L, 3), Local("138.500"));
}

TEST_P(DecimalMark, StationFilesReadTheSameUnderBothMarks) {
  for (const std::string file : {"alpha 51.5 -0.1\r\n", "alpha  51,5  -0,1\r\n"}) {
    SCOPED_TRACE(file);
    folder_.Write("stations.ini", file);
    TextGrid grid = MakeStationGrid();
    ASSERT_TRUE(LoadStations(grid));
    EXPECT_EQ(grid.Cell(0, 0), "ALPHA");
    EXPECT_EQ(grid.Cell(1, 0), Local("51.5"));
    EXPECT_EQ(grid.Cell(2, 0), Local("-0.1"));
    EXPECT_EQ(StationLatitude(grid, "alpha"), DegToRad(51.5L));
    EXPECT_EQ(StationLongitude(grid, "#ALPHA"), DegToRad(-0.1L));
    SaveStations(grid);
    EXPECT_EQ(folder_.Read("stations.ini"), Local("ALPHA  51.5  -0.1\r\n"));
  }
}

TEST_P(DecimalMark, PositionLineTableReadsNumbersInTheMarkInForce) {
  TextGrid stations = MakeStationGrid();
  stations.Cell(0, 0) = "ALPHA";
  stations.Cell(1, 0) = Local("51.5");
  stations.Cell(2, 0) = Local("-0.1");
  struct Case {
    const char* name;
    std::string rtw, height, delay, width;
    std::string error;
  };
  const Case cases[] = {
      {"all in the mark in force", Local("138.6"), Local("300.0"), Local("12.5"), Local("0.2"), ""},
      {"RTW time in the other mark", Other("138.6"), "300", "12", "", "Invalid RTW time"},
      {"12.5 in the other mark", "138", "300", Other("12.5"), "", "Invalid Delay in plot 1"},
      {"width in the other mark", "138", "300", "12", Other("0.2"), "Invalid Width in plot 1"},
      {"whole numbers need no mark", "139", "300", "12", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextGrid cells = MakePlotGrid();
    const std::string row[kPlotCols] = {"ALPHA", c.height, "", "", c.delay, c.width, "RED"};
    for (int col = 0; col < kPlotCols; ++col) cells.Cell(col, 0) = row[col];
    EXPECT_EQ(BuildPositionLines(c.rtw, cells, stations), c.error);
  }
  EXPECT_EQ(RtwTime, 139) << "the last good RTW time";
}

// The default width "1.0" is written with a full stop: under a comma a
// default row that is given a station fails until its width is retyped.
TEST_P(DecimalMark, DefaultWidthNeedsAFullStop) {
  TextGrid stations = MakeStationGrid();
  stations.Cell(0, 0) = "BRAVO";
  stations.Cell(1, 0) = "40";
  stations.Cell(2, 0) = "10";
  TextGrid cells = MakePlotGrid();
  SetDefaultPlotTable(cells);
  cells.Cell(colNearStn, 2) = "BRAVO";
  cells.Cell(colDelay, 2) = "5";
  EXPECT_EQ(BuildPositionLines("138", cells, stations), Comma() ? "Invalid Width in plot 3" : "");
  cells.Cell(colWidth, 2) = Local("1.0");
  EXPECT_EQ(BuildPositionLines("138", cells, stations), "");
  EXPECT_EQ(Lines[2].HalfWidth, 0.5L);
}

// The program follows its own decimal mark, never the C library's: Qt sets
// the C library's locale from the environment, which may use a comma.
TEST_P(DecimalMark, TheCLibrarysLocaleDoesNotMatter) {
  if (!testing::UseCommaCLocale(SKYLARCS_TEST_CACHE_DIR)) GTEST_SKIP() << "no locale with a decimal comma for the C library (localedef failed)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the C library now writes a comma";
  long double value = 0;
  EXPECT_TRUE(TryStrToFloat(Local("12.5"), value));
  EXPECT_EQ(value, 12.5L);
  EXPECT_FALSE(TryStrToFloat(Other("12.5"), value));
  EXPECT_EQ(FloatToStrF(138.55L, 1), Local("138.6"));
  EXPECT_EQ(FloatToStrF(1.5e20L, 3), Local("1.5E20"));
  ::setlocale(LC_NUMERIC, "C");
}

INSTANTIATE_TEST_SUITE_P(BothMarks, DecimalMark, ::testing::Values('.', ','),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return info.param == '.' ? std::string("FullStop") : std::string("Comma");
                         });

}  // namespace
}  // namespace skylarcs
