/*
 * Checks how a table of fifty stations is read from and written to its text file, and how a
 * station's latitude and longitude are found by name. The fixture points ProgramDir at a temporary
 * folder, because loading and saving take no path. Tests fill the shared grid either from file
 * bytes or cell by cell, then save it and compare the file, or look names up in it. A load also
 * leaves in the grid the lines past the last row and whether the original must be kept, and the
 * next save acts on both, so the two have to use the same grid.
 */
#include "tables/station_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "geometry/angles.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "tables/position_line.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

class StationTable : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = folder_.Dir(); }

  // Loads a stations.ini of these bytes; returns the rows as "NAME|LAT|LON".
  std::vector<std::string> Load(const std::string& bytes) {
    // Replaces the whole file, so one test can load several in turn. A missing file cannot be
    // tested through here, as the load is expected to succeed.
    folder_.Write("stations.ini", bytes);
    EXPECT_TRUE(LoadStations(grid_));
    std::vector<std::string> rows;
    for (int row = 0; row < kStationRows; ++row)
      rows.push_back(grid_.Cell(0, row) + "|" + grid_.Cell(1, row) + "|" + grid_.Cell(2, row));
    return rows;
  }
  // Sets the cells directly, without the upper-casing and splitting that a load does.
  void Name(int row, const std::string& name, const std::string& lat, const std::string& lon) {
    grid_.Cell(0, row) = name;
    grid_.Cell(1, row) = lat;
    grid_.Cell(2, row) = lon;
  }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
  TextGrid grid_ = MakeStationGrid();
};

// Each call takes one field off the line it is given and shortens that line, so repeated calls
// walk through the fields.
TEST_F(StationTable, NextTokenTakesFieldsOffTheFront) {
  struct Case {
    const char* name;
    char mark;
    std::string line;
    std::vector<std::string> fields;
  };
  // Points and commas alike turn into the decimal mark, in names as well as numbers. Once the
  // fields are used up the result is empty, which is how a caller notices a short line.
  const Case cases[] = {
      {"blanks separate", '.', "  alpha   51.5 -0.1", {"ALPHA", "51.5", "-0.1", ""}},
      {"comma becomes the mark", '.', "alpha 51,5 -0,1", {"ALPHA", "51.5", "-0.1"}},
      {"under a comma mark", ',', "alpha 51.5 -0,1", {"ALPHA", "51,5", "-0,1"}},
      {"names change too", ',', "st.john", {"ST,JOHN"}},
      {"tab is ordinary", '.', "a\tb c", {"A\tB", "C"}},
      {"only a to z upper-cased", '.', "m\xE9ter-\xFF x", {"M\xE9TER-\xFF", "X"}},
      {"empty line", '.', "", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark is a variable of the program and not an argument, so it has to be set before the
    // first field is taken.
    DecimalSeparator = c.mark;
    // A copy, because taking the fields off eats the line.
    std::string line = c.line;
    for (const std::string& field : c.fields) EXPECT_EQ(NextToken(line), field);
  }
}

TEST_F(StationTable, LoadsRowByLine) {
  const std::string long80 = "name78" + std::string(74, 'x');  // 80 characters
  // In the long line the 9 is character 81. If the rest were not skipped, it would join the name
  // and the 8 would become the latitude.
  auto rows = Load("a\t1\t2\r\n\r\nb 1 2 extra fields\r\nc\r\n" + long80 + "9 8\r\n");
  EXPECT_EQ(rows[0], "A\t1\t2||") << "a tab separates nothing";
  EXPECT_EQ(rows[1], "||") << "a blank line is an empty row";
  EXPECT_EQ(rows[2], "B|1|2") << "fields after the third are ignored";
  EXPECT_EQ(rows[3], "C||");
  EXPECT_EQ(rows[4], "NAME78" + std::string(74, 'X') + "||") << "the rest past 80 characters is skipped";
  EXPECT_EQ(rows[5], "||") << "rows past the end are empty";
  EXPECT_EQ(rows[49], "||");
}

TEST_F(StationTable, MissingFileEmptiesTheTable) {
  // The old row must go even though the load fails, so a missing file never leaves stale stations
  // behind.
  Name(0, "OLD", "1", "2");
  EXPECT_FALSE(LoadStations(grid_));
  EXPECT_EQ(grid_.Cell(0, 0), "");
}

// A row without a name is dropped even if it has coordinates. A name without coordinates is kept,
// and its two empty cells still get their separators, hence the four blanks after BRAVO.
TEST_F(StationTable, SavesNamedRowsAndClosesGaps) {
  Name(0, "alpha", "51.5", "-0.1");
  Name(1, "", "10", "20");
  Name(2, "MY STN", "1", "2");
  Name(3, "BRAVO", "", "");
  SaveStations(grid_);
  EXPECT_EQ(folder_.Read("stations.ini"), "alpha  51.5  -0.1\r\nMY STN  1  2\r\nBRAVO    \r\n");
  auto rows = Load(folder_.Read("stations.ini"));
  EXPECT_EQ(rows[0], "ALPHA|51.5|-0.1") << "upper case after the next load";
  EXPECT_EQ(rows[1], "MY|STN|1") << "a blank in a name splits it";
  EXPECT_EQ(rows[2], "BRAVO||");
}

TEST_F(StationTable, EmptyTableWritesAnEmptyFile) {
  SaveStations(grid_);
  EXPECT_EQ(folder_.Read("stations.ini"), "");
}

TEST_F(StationTable, LinesPastTheFiftiethAreKeptAndWrittenBack) {
  std::string file;
  // These lines are already in the writer's form, upper case and two blanks, so the fifty that
  // pass through cells come back unchanged.
  for (int i = 1; i <= 60; ++i) file += "S" + std::to_string(i) + "  " + std::to_string(i) + "  0\r\n";
  file += "lower case and a very long line " + std::string(200, 'z') + "\r\n";
  auto rows = Load(file);
  EXPECT_EQ(rows[49], "S50|50|0");
  // The file has 60 + 1 lines and the table takes 50, which leaves 11. The last of them is in
  // small letters and over 200 characters long, so it survives only if kept as raw text.
  EXPECT_EQ(grid_.ExtraLines.size(), 11u);
  SaveStations(grid_);
  EXPECT_EQ(folder_.Read("stations.ini"), file) << "nothing lost";
}

// 2026-12-16: a stations.ini of nine stations saved by a Linux editor read as
// one line; Quit wrote it back as one station and a fragment, with no backup.
TEST_F(StationTable, LfAndMixedLineEndsReadEveryStation) {
  // Station Sk stands at latitude k, longitude -k.
  auto station = [](int k, const char* between) {
    // The separator is a parameter so that one function gives the line to load, the row as Load
    // returns it with "|", and the saved line with two blanks.
    return "S" + std::to_string(k) + between + std::to_string(k) + between + "-" + std::to_string(k);
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<int> rows;  // the station of each row, 0 for an empty one
  };
  std::string lf;
  for (int k = 1; k <= 9; ++k) lf += station(k, " ") + "\n";
  // CR LF is one line end but LF CR is two, so an empty row stands between stations 4 and 5 and
  // station 5 lands in row 6.
  const Case cases[] = {
      {"LF", lf, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {"CR, LF, CR LF and LF CR", station(1, " ") + "\r" + station(2, " ") + "\n" + station(3, " ") + "\r\n" +
                                      station(4, " ") + "\n\r" + station(5, " "),
       {1, 2, 3, 4, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Remove("stations.ini.bak");
    const auto rows = Load(c.file);
    std::string written;
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      const int k = c.rows[row];
      EXPECT_EQ(rows[row], k ? station(k, "|") : "||") << "row " << row + 1;
      // Empty rows are not written, so in the file station 5 follows station 4 directly.
      if (k) written += station(k, "  ") + "\r\n";
    }
    // Other line ends alone are no reason for a backup, since no station text is lost.
    EXPECT_FALSE(grid_.KeepOriginal);
    SaveStations(grid_);
    EXPECT_EQ(folder_.Read("stations.ini"), written) << "every station, each line ended by CR LF";
    EXPECT_FALSE(std::filesystem::exists(folder_.File("stations.ini.bak")));
  }
}

// 2026-12-16: a line with a fourth field (a name typed with a blank in it)
// lost that field on writing, without a backup.
TEST_F(StationTable, TextPastTheThirdFieldGoesToTheBackup) {
  struct Case {
    const char* name;
    std::string file;
    bool keep;
  };
  // What counts is text after the third field, not blanks. "new york 40.7 -74.0" is cut into NEW,
  // YORK and 40.7, so -74.0 would be lost.
  const Case cases[] = {
      {"three fields and blanks", "  alpha  51.5  -0.1   \r\nbravo\r\n", false},
      {"a tab separates nothing", "a\tb 1 2\r\n", false},
      {"a fourth field", "new york 40.7 -74.0\r\n", true},
      {"a fourth field past blanks", "bravo 40 10     x\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Remove("stations.ini.bak");
    Load(c.file);
    EXPECT_EQ(grid_.KeepOriginal, c.keep);
    SaveStations(grid_);
    EXPECT_EQ(std::filesystem::exists(folder_.File("stations.ini.bak")), c.keep);
    if (c.keep) {
      // The backup holds the bytes as they were before the save, not the rows that were read from
      // them.
      EXPECT_EQ(folder_.Read("stations.ini.bak"), c.file);
    }
  }
}

TEST_F(StationTable, Lookups) {
  Name(0, "ALPHA", "51.5", "-0.1");
  // A second row of the same name is never reached, as the first match from the top wins.
  Name(1, "ALPHA", "10", "10");
  // Found only by "##ALPHA": one mark is taken off the name asked for, none off the names in the
  // table.
  Name(2, "#ALPHA", "20", "30");
  Name(3, "FAR", "200", "-200");
  struct Case {
    const char* name;
    std::string key;
    // 99 stands for a station that is not found.
    long double latDeg;
  };
  const Case cases[] = {
      {"exact", "ALPHA", 51.5L},       {"small letters", "alpha", 51.5L},
      {"long-path mark first", "#ALPHA", 51.5L}, {"mark inside", "AL#PHA", 51.5L},
      {"only the first mark goes", "##ALPHA", 20},  {"no trimming", " ALPHA", 99},
      {"blank after", "ALPHA ", 99},   {"not there", "ZULU", 99},
      {"no range check", "FAR", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long double expected = c.latDeg == 99 ? NoStation : DegToRad(c.latDeg);
    EXPECT_EQ(StationLatitude(grid_, c.key), expected);
  }
  EXPECT_EQ(StationLongitude(grid_, "alpha"), DegToRad(-0.1L));
  EXPECT_EQ(StationLongitude(grid_, "ZULU"), NoStation);
}

TEST_F(StationTable, LookupMatchesLatin1CaseInsensitively) {
  // The load upper-cases only a to z, so an accented letter can stand in the table in either case
  // and the lookup has to fold it by itself.
  Name(0, "M\xC9TEO", "1", "2");
  EXPECT_EQ(StationLatitude(grid_, "m\xE9teo"), DegToRad(1.0L));
}

TEST(SameTextIgnoringCase, Latin1LettersFoldButTheSignsDoNot) {
  // The two signs differ by 0x20 just as a small and a capital letter do, so folding by that bit
  // alone would confuse them. The strings are split before B because it would otherwise be read as
  // a further hex digit.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"\xE9", "\xC9", true},       // e acute, small and capital
      {"A\xF7" "B", "A\xD7" "B", false},  // division sign, multiplication sign
      {"A\xF7" "B", "A\xF7" "B", true},
      {"\xFE", "\xDE", true},       // thorn
  };
  for (const auto& c : cases) EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(StationTable, UnconvertibleCoordinateFailsTheLookup) {
  // An empty coordinate is neither zero nor a missing station; it fails to convert like any other
  // bad text.
  Name(0, "ALPHA", "", "x");
  try {
    StationLatitude(grid_, "ALPHA");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid floating point value");
  }
  EXPECT_THROW(StationLongitude(grid_, "ALPHA"), EConvertError);
}

// 2026-12-15: -5e4931 degrees became an infinite latitude that passed validation.
TEST_F(StationTable, CoordinateOverflowingInRadiansFailsTheLookup) {
  struct Case {
    const char* lat;
    const char* lon;
    bool fails;
  };
  // The limit is a product with pi: 5e4931 times pi is about 1.57e4932, above the largest long
  // double of about 1.19e4932, while 3e4931 gives about 9.4e4931 and fits. The texts that fail are
  // still valid numbers in degrees.
  const Case cases[] = {
      {"-5e4931", "0", true}, {"0", "5E4931", true}, {"1.18e4932", "0", true},
      {"3e4931", "-3e4931", false},  // times pi still below the largest long double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + " " + c.lon);
    Name(0, "ALPHA", c.lat, c.lon);
    // Adds the two so that a failure of either coordinate comes out of one call.
    const auto both = [&] { return StationLatitude(grid_, "ALPHA") + StationLongitude(grid_, "ALPHA"); };
    if (!c.fails) {
      EXPECT_TRUE(std::isfinite(StationLatitude(grid_, "ALPHA")));
      EXPECT_TRUE(std::isfinite(StationLongitude(grid_, "ALPHA")));
      continue;
    }
    // A conversion failure is caught apart from the overflow, because here the text does convert
    // and only the change to radians may fail.
    try {
      both();
      ADD_FAILURE() << "no failure";
    } catch (const EConvertError&) {
      ADD_FAILURE() << "a conversion failure";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Floating point overflow");
    }
  }
}

TEST_F(StationTable, MarkAloneLooksForTheEmptyName) {
  Name(0, "ALPHA", "1", "2");
  // Without its mark the name is empty, and the first row with an empty name matches. Its empty
  // latitude then throws.
  EXPECT_THROW(StationLatitude(grid_, "#"), EConvertError) << "row 2 has an empty name and empty cells";
  // With a name in every row nothing matches the empty one, so the result is NoStation and no
  // exception.
  for (int row = 0; row < kStationRows; ++row) Name(row, "S" + std::to_string(row), "1", "2");
  EXPECT_EQ(StationLatitude(grid_, "#"), NoStation);
}

}  // namespace
}  // namespace skylarcs
