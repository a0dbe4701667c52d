// Large and hostile files for the core's readers: a 100 MB line, a file of
// NUL bytes, an earth.dat of millions of pairs. Each is read as the
// conventions say, without a crash, and nothing in them is lost on writing. (Memory and time figures come from hand runs, not from here.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "geometry/projection.h"
#include "platform/io_error.h"
#include "platform/program_files.h"
#include "platform/text_file.h"
#include "render/base_map.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tables/station_table.h"
#include "tests/support/program_state.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

constexpr std::size_t kHundredMegabytes = 100u << 20;

// Writes head, then `count` copies of `fill`, then tail, a megabyte at a time.
void WriteLarge(const std::string& path, const std::string& head, char fill, std::size_t count,
                const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  const std::string block(1u << 20, fill);
  for (std::size_t left = count; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
}

// Counts what the base map tells its gauge; a million calls are not written down.
class GaugeHost : public testing::RecordingHost {
 public:
  GaugeHost() { Recording = false; }
};

class HostileInputs : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = folder_.Dir(); }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
};

// Only the first 80 characters of a line count; the rest of the 100 MB is
// skipped, and the next line is read as usual.
TEST_F(HostileInputs, HundredMegabyteLineInStations) {
  WriteLarge(folder_.File("stations.ini"), "alpha 51.5 -0.1", ' ', kHundredMegabytes, "junk\r\nbravo 40 10\r\n");
  TextGrid grid = MakeStationGrid();
  ASSERT_TRUE(LoadStations(grid));
  EXPECT_EQ(grid.Cell(0, 0) + "|" + grid.Cell(1, 0) + "|" + grid.Cell(2, 0), "ALPHA|51.5|-0.1");
  EXPECT_EQ(grid.Cell(0, 1), "BRAVO");
  EXPECT_TRUE(grid.ExtraLines.empty());
}

TEST_F(HostileInputs, HundredMegabyteCellInPlotLines) {
  WriteLarge(folder_.File("plotlines.ini"), "", 'N', kHundredMegabytes, "\r\n300\r\n");
  TextGrid cells = MakePlotGrid();
  ASSERT_TRUE(ReadPlotLines(cells));
  EXPECT_EQ(cells.Cell(colNearStn, 0), std::string(kPlotLineLimit, 'N'));
  EXPECT_EQ(cells.Cell(colNearHeight, 0), "300");
}

// 2026-12-15: a 3 GB plotlines.ini was held whole in memory and written back
// for a minute at the end. A line past the table that does not fit the limit
// of kept lines is not held; the whole file goes to plotlines.ini.bak.
TEST_F(HostileInputs, LongExtraLineGoesToTheBackup) {
  std::string head;
  for (int i = 0; i < 42; ++i) head += "\r\n";
  const std::size_t length = 20u << 20;
  WriteLarge(folder_.File("plotlines.ini"), head, 'e', length, "\r\n");
  TextGrid cells = MakePlotGrid();
  ASSERT_TRUE(ReadPlotLines(cells));
  EXPECT_TRUE(cells.ExtraLines.empty());
  EXPECT_TRUE(cells.KeepOriginal);
  WritePlotLines(cells);
  EXPECT_EQ(folder_.Read("plotlines.ini"), head);
  EXPECT_EQ(std::filesystem::file_size(folder_.File("plotlines.ini.bak")), 42 * 2 + length + 2);
}

// NUL is an ordinary byte: a file of them is one long line of NULs.
TEST_F(HostileInputs, FilesOfNulBytes) {
  const std::size_t size = 1u << 20;
  WriteLarge(folder_.File("stations.ini"), "", '\0', size, "");
  TextGrid grid = MakeStationGrid();
  ASSERT_TRUE(LoadStations(grid));
  EXPECT_EQ(grid.Cell(0, 0), std::string(kStationLineLimit, '\0'));
  EXPECT_EQ(grid.Cell(0, 1), "");
  EXPECT_EQ(StationLatitude(grid, "ALPHA"), NoStation);
  SaveStations(grid);
  EXPECT_EQ(folder_.Read("stations.ini"), std::string(kStationLineLimit, '\0') + "    \r\n");

  WriteLarge(folder_.File("plotlines.ini"), "", '\0', size, "");
  TextGrid cells = MakePlotGrid();
  ASSERT_TRUE(ReadPlotLines(cells));
  EXPECT_EQ(cells.Cell(colNearStn, 0), std::string(kPlotLineLimit, '\0'));
  // An unknown station, and then its empty height cell does not convert.
  EXPECT_THROW(BuildPositionLines("138.5", cells, grid), EConvertError);
  EXPECT_EQ(Lines[0].Near.Lat, NoStation);

  // Pairs of zeros: every point at latitude 0, longitude 0.
  WriteLarge(folder_.File("earth.dat"), "", '\0', size, "");
  MapView = {0, 0, 180, false};
  GaugeHost host;
  GenerateMap(host);
  EXPECT_EQ(host.Gauge, kCoastlineGaugeMax);
}

// Millions of pairs: the gauge stays full from the 8333rd pair on, the whole
// file is drawn, in both views.
TEST_F(HostileInputs, EarthOfMillionsOfPairs) {
  constexpr int kPairs = 1'000'000;
  std::vector<std::pair<int, int>> pairs;
  for (int k = 0; k < kPairs; ++k) {
    // A spiral of short segments over the whole globe, a polyline of 1000 pairs at a time.
    const bool marker = k % 1000 == 999;
    pairs.emplace_back((k * 37) % 62830 - 31415, marker ? 15969 : (k / 7) % 31400 - 15700);
  }
  folder_.WriteEarth(pairs);
  for (bool zoomed : {false, true}) {
    SCOPED_TRACE(zoomed ? "Zoomed Disc" : "Full World");
    MapView = {0.5L, 0.7L, 540, zoomed};
    GaugeHost host;
    GenerateMap(host);
    EXPECT_EQ(host.Gauge, kCoastlineGaugeMax);
    EXPECT_EQ(host.GaugeUpdates, kPairs + 1) << "every pair counted, after the gauge's reset";
    EXPECT_FALSE(host.GaugeVisible);
    int black = 0;
    for (TColor p : host.Image.Pixels()) black += p == clBlack;
    EXPECT_GT(black, 10000) << "the coastline is drawn";
  }
}

}  // namespace
}  // namespace skylarcs
