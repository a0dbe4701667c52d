#include "render/band_edges.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/canvas.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

std::array<PositionLine, kLineCount> NoLines() {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& line : lines) line.Near.Lat = line.Far.Lat = NoStation;
  return lines;
}

// A station at 0, 0, height 0, 20 +- 2 ms at an RTW time of 138.5 ms: the
// band is the ring 18 / 138.5 to 22 / 138.5 of a turn round it, 46.79 to
// 57.18 degrees. On the equator of the Full World (row 180, half a degree a
// column) that paints columns 360 +- 94 to 114, and the edges are the ends.
TEST(BandEdgeBits, HandWorkedRingOnTheEquator) {
  testing::ProgramStateGuard state;
  std::array<PositionLine, kLineCount> lines = NoLines();
  lines[2].Near = {0, 0, 0, false};
  lines[2].Delay = 20;
  lines[2].HalfWidth = 2;
  lines[2].Colour = 0x0000FF;
  const std::vector<std::uint8_t> bits = BandEdgeBits(lines, {0, 0, 180, false}, 138.5L);
  std::vector<int> onTheEquator;
  for (int c = 0; c < Canvas::Width; ++c) {
    const std::uint8_t b = bits[180 * Canvas::Width + c];
    if (b) onTheEquator.push_back(c);
    EXPECT_TRUE(b == 0 || b == 1u << 2);
  }
  EXPECT_EQ(onTheEquator, (std::vector<int>{246, 266, 454, 474}));
  // The band's middle and the station are no edge.
  EXPECT_EQ(bits[180 * Canvas::Width + 464], 0);
  EXPECT_EQ(bits[180 * Canvas::Width + 360], 0);
}

// Two bands that cross each keep both edges through the crossing, whatever
// the plotter paints on top; a band reaching the rim of the disc has no edge
// along the rim.
TEST(BandEdgeBits, EdgesRunThroughACrossing) {
  testing::ProgramStateGuard state;
  std::array<PositionLine, kLineCount> lines = NoLines();
  lines[0].Near = {0, 0, 0, false};
  lines[0].Delay = 20;
  lines[0].HalfWidth = 2;
  lines[1].Near = {0, 1.0L, 0, false};  // 57.3 degrees east
  lines[1].Delay = 20;
  lines[1].HalfWidth = 50;  // the whole disc
  const MapViewSettings view{0.5L, 0, 180, true};
  const std::vector<std::uint8_t> bits = BandEdgeBits(lines, view, 138.5L);
  int first = 0, second = 0;
  for (std::uint8_t b : bits) {
    first += (b & 1) != 0;
    second += (b & 2) != 0;
  }
  EXPECT_GT(first, 400);  // two arcs across the disc
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace skylarcs
