// Nothing of a table's file is lost when the program writes it back: a file
// that existed but could not be read whole, or held more lines past the table
// than are kept, is first copied whole to <name>.bak. The same for both
// tables.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/io_error.h"
#include "platform/program_files.h"
#include "platform/text_file.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "tests/support/failure_text.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::FailureText;
using testing::TempFolder;

struct Table {
  const char* name;
  int rows;  // lines of the file the table itself takes
  bool writesEmptyRows;  // the station table leaves rows without a name out
  std::function<TextGrid()> make;
  std::function<bool(TextGrid&)> load;
  std::function<void(const TextGrid&)> save;
  std::size_t lineLimit;  // characters of a line that count
};

const Table kTables[] = {
    {"stations.ini", kStationRows, false, MakeStationGrid, [](TextGrid& g) { return LoadStations(g); },
     [](const TextGrid& g) { SaveStations(g); }, kStationLineLimit},
    {"plotlines.ini", kPlotRows * kPlotCols, true, MakePlotGrid, [](TextGrid& g) { return ReadPlotLines(g); },
     [](const TextGrid& g) { WritePlotLines(g); }, kPlotLineLimit},
};

void PrintTo(const Table& table, std::ostream* out) { *out << table.name; }

class TableBackup : public ::testing::TestWithParam<Table> {
 protected:
  void SetUp() override {
    ProgramDir = folder_.Dir();
    for (int i = 0; i < table_.rows; ++i) head_ += "\r\n";
  }
  void TearDown() override { ReadFaultHook = nullptr; }

  // The file's lines past the table: `count` lines of `length` characters.
  std::string Extra(int count, std::size_t length) const {
    std::string extra;
    for (int i = 0; i < count; ++i) {
      std::string line = std::to_string(i);
      line.resize(length, 'x');
      extra += line + "\r\n";
    }
    return extra;
  }
  // The table loaded from `file` while every read fails: the load fails.
  TextGrid LoadUnreadable(const std::string& file) {
    folder_.Write(table_.name, file);
    ReadFaultHook = [](const std::string&) { return EIO; };
    TextGrid grid = table_.make();
    EXPECT_FALSE(table_.load(grid));
    ReadFaultHook = nullptr;
    return grid;
  }
  std::string Saved(TextGrid& grid) {
    EXPECT_EQ(FailureText([&] { table_.save(grid); }), "");
    return folder_.Read(table_.name);
  }
  bool HasBackup() const { return std::filesystem::exists(folder_.File(Bak())); }
  std::string Bak() const { return std::string(table_.name) + ".bak"; }

  const Table& table_ = GetParam();
  TempFolder folder_;
  std::string head_;  // the table's lines, all empty
  std::string savedHead() const { return table_.writesEmptyRows ? head_ : ""; }
};

TEST_P(TableBackup, LinesUpToTheLimitAreKeptWithoutABackup) {
  // 1024 lines of 1022 characters and their line ends: exactly the limit.
  const std::string file = head_ + Extra(1024, 1022);
  folder_.Write(table_.name, file);
  TextGrid grid = table_.make();
  ASSERT_TRUE(table_.load(grid));
  EXPECT_EQ(grid.ExtraLines.size(), 1024u);
  EXPECT_FALSE(grid.KeepOriginal);
  EXPECT_TRUE(Saved(grid) == savedHead() + file.substr(head_.size()));
  EXPECT_FALSE(HasBackup());
}

// 2026-12-15: a 3 GB plotlines.ini was held whole in memory.
TEST_P(TableBackup, PastTheLimitTheWholeFileGoesToTheBackup) {
  const std::string held = Extra(1024, 1022);
  const std::string file = head_ + held + Extra(3, 10);
  folder_.Write(table_.name, file);
  TextGrid grid = table_.make();
  ASSERT_TRUE(table_.load(grid));
  EXPECT_EQ(grid.ExtraLines.size(), 1024u);
  EXPECT_TRUE(grid.KeepOriginal);
  EXPECT_TRUE(Saved(grid) == savedHead() + held) << "the table with the lines held";
  EXPECT_TRUE(folder_.Read(Bak()) == file);
}

// 2026-12-16: text cut off a long line, and a line with a NUL byte in it,
// were lost without a backup when the table was written back.
TEST_P(TableBackup, TextTheTableDoesNotHoldGoesToTheBackup) {
  struct Case {
    const char* name;
    std::string file;
    bool keep;
  };
  const std::size_t limit = table_.lineLimit;
  const Case cases[] = {
      {"a line of exactly the limit", std::string(limit, 'x') + "\r\n", false},
      {"a line cut at its limit", std::string(limit + 1, 'x') + "\r\n", true},
      {"a cut line with LF ends", "A\n" + std::string(limit + 1, 'x') + "\nB\n", true},
      {"a NUL byte in a line", std::string("A\0B\r\n", 5), true},
      {"a NUL byte in a line past the table", head_ + std::string("x\0y\r\n", 5), true},
      {"text after 0x1A", "A\r\n\x1A" "B\r\n", true},
      {"0x1A as the last byte", "A\r\n\x1A", false},
      {"LF and CR line ends", "A\nB\rC\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Remove(Bak());
    folder_.Write(table_.name, c.file);
    TextGrid grid = table_.make();
    ASSERT_TRUE(table_.load(grid));
    EXPECT_EQ(grid.KeepOriginal, c.keep);
    Saved(grid);
    EXPECT_EQ(HasBackup(), c.keep);
    if (c.keep) {
      EXPECT_EQ(folder_.Read(Bak()), c.file);
    }
  }
}

// 2026-12-15: an I/O error in the middle of stations.ini gave an empty table,
// and the file was written empty at the end.
TEST_P(TableBackup, AFileThatCouldNotBeReadGoesToTheBackup) {
  const std::string file = "OLD  1  2\r\n" + head_;
  TextGrid grid = LoadUnreadable(file);
  EXPECT_TRUE(grid.KeepOriginal);
  grid.Cell(0, 0) = "NEW";
  EXPECT_NE(Saved(grid), file);
  EXPECT_EQ(folder_.Read(Bak()), file);
}

TEST_P(TableBackup, AMissingFileNeedsNoBackup) {
  TextGrid grid = table_.make();
  EXPECT_FALSE(table_.load(grid));
  EXPECT_FALSE(grid.KeepOriginal);
  Saved(grid);
  EXPECT_FALSE(HasBackup());
}

// Where the copy cannot be made, the file is not written either.
TEST_P(TableBackup, NoBackupNoWrite) {
  const std::string file = "OLD  1  2\r\n" + head_;
  TextGrid grid = LoadUnreadable(file);
  chmod(folder_.Dir().c_str(), 0555);  // its files could be rewritten in place, a backup not made
  EXPECT_EQ(FailureText([&] { table_.save(grid); }), "File access denied");
  chmod(folder_.Dir().c_str(), 0755);
  EXPECT_EQ(folder_.Read(table_.name), file);
  EXPECT_FALSE(HasBackup());
}

// 2026-12-15: a FIFO in place of the file blocked the start for ever.
TEST_P(TableBackup, AFifoIsUnreadableAndNotReplaced) {
  ASSERT_EQ(mkfifo(folder_.File(table_.name).c_str(), 0644), 0);
  TextGrid grid = table_.make();
  EXPECT_FALSE(table_.load(grid));
  EXPECT_TRUE(grid.KeepOriginal);
  EXPECT_EQ(FailureText([&] { table_.save(grid); }), "File access denied");
  struct stat st {};
  ASSERT_EQ(lstat(folder_.File(table_.name).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(HasBackup());
}

INSTANTIATE_TEST_SUITE_P(BothTables, TableBackup, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<Table>& info) {
                           return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
                         });

}  // namespace
}  // namespace skylarcs
