#include "render/plotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/program_files.h"
#include "render/base_map.h"
#include "tests/support/plain_scan.h"
#include "tests/support/program_state.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "render/painted_rows.h"

namespace skylarcs {
namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kMagenta = 0xFF00FF;

using testing::PlainScan;
using testing::RecordingHost;

const std::vector<std::string> kLockCalls = {
    "disable PlotButton", "show AbortButton",   "gauge max 360",        "show ProgressGauge",
    "disable MapImage",   "disable LinesMenu",  "disable StationsMenu", "disable MapMenu",
    "panel 2 \"Plotting position lines...\"",
};
const std::vector<std::string> kRestoreCalls = {
    "hide ProgressGauge", "hide AbortButton",    "panel 2 \"\"",      "enable MapImage",
    "enable LinesMenu",   "enable StationsMenu", "enable MapMenu", "enable PlotButton",
};

// The rows n after which the message passes come, 45 of them.
const std::set<int> kPassRows = {
    176, 168, 160, 152, 144, 136, 128, 120, 112, 104, 96,  88,  80,  72,  64,
    56,  48,  40,  32,  24,  16,  8,   0,   -8,  -16, -24, -32, -40, -48, -56,
    -64, -72, -80, -88, -96, -104, -112, -120, -128, -136, -144, -152, -160, -168, -176,
};

// The plotter's own calls for the rows 179 down to `last`; with `aborted` the
// scan ends after the pass of row `last` without advancing the gauge.
std::vector<std::string> ScanCalls(int last = -179, bool aborted = false) {
  std::vector<std::string> calls;
  for (int n = 179; n >= last; --n) {
    if (kPassRows.count(n)) calls.push_back("messages");
    if (aborted && n == last) break;
    calls.push_back("gauge " + std::to_string(180 - n));
  }
  return calls;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

StationEnd At(long double latDeg, long double lonDeg, long double heightTime = 0, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightTime, longPath};
}

StationEnd NoFar() { return {NoStation, 7, 3, true}; }  // the other fields must not matter

PositionLine Absolute(StationEnd near, long double delay, long double halfWidth, TColor colour) {
  return {near, NoFar(), delay, halfWidth, colour};
}

PositionLine Difference(StationEnd near, StationEnd far, long double delay, long double halfWidth, TColor colour) {
  return {near, far, delay, halfWidth, colour};
}

// A line whose band holds every point of the Earth.
PositionLine Everywhere(TColor colour) { return Absolute(At(0, 0), 0, 1000, colour); }

// A line that passes through (latDeg, lonDeg).
PositionLine Through(long double latDeg, long double lonDeg, StationEnd near, StationEnd far, TColor colour,
                     long double halfWidth = 0.1L) {
  PositionLine line = Difference(near, far, 0, halfWidth, colour);
  if (!(far.Lat < NoStation)) line.Far = NoFar();
  line.Delay = LineModelValue(line, DegToRad(latDeg), DegToRad(lonDeg));
  return line;
}

MapViewSettings FullWorld() { return {0, 0, 180, false}; }
MapViewSettings Disc(long double latDeg, long double lonDeg, long double zoomScale) {
  return {DegToRad(lonDeg), DegToRad(latDeg), zoomScale, true};
}

// Keeps the program-wide settings of one test apart from the others.
class PlotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLines();
    MapView = FullWorld();
    RtwTime = 138.5L;
  }

  static void ClearLines() {
    for (PositionLine& line : Lines) line = Absolute({NoStation, 0, 0, false}, 0, 0.1L, clBlack);
  }

  // The image that the plain scan paints over a white canvas.
  static Canvas PlainImage() {
    Canvas canvas;
    PlainScan(canvas);
    return canvas;
  }

 private:
  testing::ProgramStateGuard state_;
};

bool SameImage(const Canvas& a, const Canvas& b) { return a.Pixels() == b.Pixels(); }

long CountOf(const Canvas& canvas, TColor colour) {
  return std::count(canvas.Pixels().begin(), canvas.Pixels().end(), colour);
}

// ---------------------------------------------------------------------------
// The window's controls, the message passes and the gauge.

TEST_F(PlotterTest, HostCallsFollowTheScan) {
  struct Case {
    const char* name;
    MapViewSettings view;
    PositionLine line;
  };
  const std::vector<Case> cases = {
      {"no record in use", FullWorld(), Absolute({NoStation, 0, 0, false}, 0, 1000, kRed)},
      {"a line in the Full World view", FullWorld(), Through(50, 10, At(51.5L, 0), At(41.9L, 12.5L), kRed)},
      {"a line in the Zoomed Disc view", Disc(50, 10, 360), Through(50, 10, At(51.5L, 0), NoFar(), kRed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapView = c.view;
    Lines[2] = c.line;
    RecordingHost host;
    int passes = 0;
    host.OnPass = [&](int) { ++passes; };
    PlotPositionLines(host);
    EXPECT_EQ(host.Calls, Joined({kLockCalls, ScanCalls(), kRestoreCalls}));
    EXPECT_EQ(passes, 45);
    EXPECT_EQ(host.GaugeProgress(), 359);
    EXPECT_FALSE(AbortRequested);
  }
}

// A host that shows the image hears, right before each pass, which pixel rows
// are new since the last one: rows 1 to 4, then eight at a time, the last
// three rows after the last pass left to the caller's repaint at the end.
TEST_F(PlotterTest, PaintedRowsComeBeforeEachPass) {
  struct ScreenHost : RecordingHost, PaintedRows {
    std::vector<std::pair<int, int>> Told;
    bool PaintedWhenTold = true;
    void RowsPainted(int firstRow, int lastRow) override {
      Told.push_back({firstRow, lastRow});
      for (int row = firstRow; row <= lastRow; ++row) PaintedWhenTold = PaintedWhenTold && Image.Pixel(360, row) == kRed;
      if (lastRow + 1 < Canvas::Height) PaintedWhenTold = PaintedWhenTold && Image.Pixel(360, lastRow + 1) == clWhite;
    }
  };
  std::vector<std::pair<int, int>> expected = {{1, 4}};
  for (int last = 12; last <= 356; last += 8) expected.push_back({last - 7, last});
  ASSERT_EQ(expected.size(), 45u);

  Lines[0] = Everywhere(kRed);
  ScreenHost host;
  PlotPositionLines(host);
  EXPECT_EQ(host.Told, expected);
  EXPECT_TRUE(host.PaintedWhenTold);
  EXPECT_EQ(host.Calls, Joined({kLockCalls, ScanCalls(), kRestoreCalls}));

  // Nothing that can paint: nothing to tell.
  Lines[0].HalfWidth = 0;
  ScreenHost idle;
  PlotPositionLines(idle);
  EXPECT_TRUE(idle.Told.empty());
}

TEST_F(PlotterTest, NoRecordInUsePaintsNothing) {
  RecordingHost host;
  PlotPositionLines(host);
  EXPECT_TRUE(SameImage(host.Image, Canvas()));
}

// The click is handled in the first pass, after the row n = 176: exactly the
// rows 179 to 176, pixel rows 1 to 4, are painted, and the gauge stops at 3.
TEST_F(PlotterTest, AbortInTheFirstPassKeepsPixelRowsOneToFour) {
  Lines[0] = Everywhere(kRed);
  RecordingHost host;
  host.OnPass = [](int pass) {
    if (pass == 0) RequestAbort();
  };
  PlotPositionLines(host);
  EXPECT_EQ(host.Calls, Joined({kLockCalls, ScanCalls(176, true), kRestoreCalls}));
  EXPECT_EQ(host.GaugeProgress(), 3);
  EXPECT_TRUE(AbortRequested);
  for (int row = 0; row < Canvas::Height; ++row) {
    for (int column = 0; column < Canvas::Width; ++column) {
      const bool painted = row >= 1 && row <= 4 && column >= 1;
      ASSERT_EQ(host.Image.Pixel(column, row), painted ? kRed : clWhite) << column << ", " << row;
    }
  }

  // A new plot starts with the flag cleared: an abort never carries over.
  RecordingHost again;
  PlotPositionLines(again);
  EXPECT_EQ(again.Calls, Joined({kLockCalls, ScanCalls(), kRestoreCalls}));
  EXPECT_EQ(CountOf(again.Image, kRed), 719L * 359);
}

// A tiny coastline file for GenerateMap, in a folder of its own that
// ProgramDir points at (the fixture puts ProgramDir back).
class CoastlineFolder {
 public:
  CoastlineFolder() {
    // Three points of one coastline, longitude then latitude, in 1e-4 rad.
    folder_.WriteEarth({{0, 0}, {2000, 1000}, {4000, 3000}});
    ProgramDir = folder_.Dir();
  }

 private:
  testing::TempFolder folder_;
};

// Clean Map inside the tenth pass (after row n = 104) redraws the base map:
// the rows painted so far go, the remaining rows land on the clean map, and
// the gauge and the abort button stay hidden to the end.
TEST_F(PlotterTest, CleanMapDuringAPlotContinuesOnTheCleanMap) {
  CoastlineFolder coastline;
  MapView = Disc(20, 10, 300);
  Lines[1] = Everywhere(kGreen);
  Lines[4] = Through(10, 20, At(51.5L, 0), At(41.9L, 12.5L), kMagenta, 0.5L);

  RecordingHost map;  // the base map and its calls, drawn alone
  GenerateMap(map);

  RecordingHost host;
  host.OnPass = [&](int pass) {
    if (pass == 9) GenerateMap(host);
  };
  PlotPositionLines(host);

  Canvas expected = map.Image;
  PlainScan(expected, 103, -179);
  EXPECT_TRUE(SameImage(host.Image, expected));
  EXPECT_GT(CountOf(host.Image, clSilver), 0);

  // The plotter's calls up to the pass, the base map's, then the rest.
  const std::vector<std::string> before = ScanCalls(104, true);
  std::vector<std::string> after = ScanCalls();
  after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
  EXPECT_EQ(host.Calls, Joined({kLockCalls, before, map.Calls, after, kRestoreCalls}));
}

// Nothing that a plot leaves enabled can change its inputs, so the plot reads
// them once, when it has locked the controls: a handler that changed them all
// the same inside a pass would change nothing of this plot, and the next one
// follows the new values.
TEST_F(PlotterTest, InputsAreReadOnceWhenTheControlsAreLocked) {
  MapView = Disc(45, 5, 200);
  Lines[0] = Through(45, 5, At(51.5L, 0), At(41.9L, 12.5L), kRed, 0.3L);
  const Canvas before = PlainImage();
  RecordingHost host;
  host.OnPass = [](int pass) {
    if (pass == 23) {  // after row n = -8
      Lines[0].Colour = kBlue;
      MapView.ZoomScale = 260;
      RtwTime = 139;
    }
  };
  PlotPositionLines(host);
  EXPECT_TRUE(SameImage(host.Image, before));
  EXPECT_GT(CountOf(host.Image, kRed), 0);
  EXPECT_EQ(CountOf(host.Image, kBlue), 0);

  RecordingHost next;
  PlotPositionLines(next);
  EXPECT_TRUE(SameImage(next.Image, PlainImage()));
  EXPECT_GT(CountOf(next.Image, kBlue), 0);
}

// ---------------------------------------------------------------------------
// Which pixels a scan reaches.

// A line that holds every point paints exactly the scanned pixels: never
// column 0 or row 0, and in the Zoomed Disc view only the pixels strictly
// inside the disc, so never the rim pixel at column 540, row 180 with
// ZoomScale 180. Beyond 359^2 + 179^2 = 160,922 the disc holds them all.
TEST_F(PlotterTest, PaintsExactlyTheScannedPixels) {
  struct Case {
    const char* name;
    MapViewSettings view;
  };
  const std::vector<Case> cases = {
      {"Full World", FullWorld()},
      {"disc of radius 180", Disc(0, 0, 180)},
      {"disc of radius 200.5", Disc(-30, 100, 200.5L)},
      {"disc just short of the corners", Disc(60, -170, 401)},
      {"disc beyond the corners", Disc(60, -170, 402)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapView = c.view;
    Lines[3] = Everywhere(kRed);
    RecordingHost host;
    PlotPositionLines(host);
    long painted = 0;
    for (int row = 0; row < Canvas::Height; ++row) {
      for (int column = 0; column < Canvas::Width; ++column) {
        const long long i = column - 360;
        const long long n = 180 - row;
        const bool scanned = column >= 1 && row >= 1 &&
                             (!c.view.Zoomed || static_cast<long double>(i * i + n * n) < c.view.ZoomScale * c.view.ZoomScale);
        ASSERT_EQ(host.Image.Pixel(column, row), scanned ? kRed : clWhite) << column << ", " << row;
        painted += scanned;
      }
    }
    if (c.view.Zoomed && c.view.ZoomScale == 180) {
      EXPECT_EQ(host.Image.Pixel(540, 180), clWhite);
      EXPECT_EQ(host.Image.Pixel(539, 180), kRed);
    }
    if (c.view.ZoomScale >= 402) {
      EXPECT_EQ(painted, 719L * 359);
    }
  }
}

// ---------------------------------------------------------------------------
// The band test and the order of the records.

// The model value: far minus near, each end with its own long-path flag, or
// the near end alone when Far.Lat is NoStation.
TEST_F(PlotterTest, ModelValueIsFarMinusNearOrNearAlone) {
  const StationEnd point = At(-12.5L, 33);
  const StationEnd near = At(51.5L, -0.1L, 2);
  const StationEnd far = At(35.2L, 33.4L, 1.5L);
  struct Case {
    const char* name;
    PositionLine line;
    long double expected;
  };
  StationEnd nearLong = near;
  nearLong.LongPath = true;
  StationEnd farLong = far;
  farLong.LongPath = true;
  StationEnd justAStation = far;
  justAStation.Lat = 98.9L;  // below NoStation: a far station, however odd
  const std::vector<Case> cases = {
      {"absolute", Absolute(near, 0, 1, kRed), PathDelay(near, point, false)},
      {"absolute the long way", Absolute(nearLong, 0, 1, kRed), PathDelay(near, point, true)},
      {"difference", Difference(near, far, 0, 1, kRed), PathDelay(far, point, false) - PathDelay(near, point, false)},
      {"difference, near the long way", Difference(nearLong, far, 0, 1, kRed),
       PathDelay(far, point, false) - PathDelay(near, point, true)},
      {"difference, far the long way", Difference(near, farLong, 0, 1, kRed),
       PathDelay(far, point, true) - PathDelay(near, point, false)},
      {"far latitude below NoStation", Difference(near, justAStation, 0, 1, kRed),
       PathDelay(justAStation, point, false) - PathDelay(near, point, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineModelValue(c.line, point.Lat, point.Lon), c.expected);
  }
}

// The pixel at column 360, row 180 is the point (0, 0); a station there with
// HeightTime 2 gives it the model value 2 exactly.
TEST_F(PlotterTest, WidthTestIsStrict) {
  struct Case {
    const char* name;
    long double delay;
    long double halfWidth;
    bool centrePainted;
    bool anythingPainted;
  };
  const std::vector<Case> cases = {
      {"on the band's edge", 3, 1, false, true},
      {"just inside the edge", 3, std::nextafter(1.0L, 2.0L), true, true},
      {"below the edge", 1, 1, false, false},
      {"zero width on the exact value", 2, 0, false, false},
      {"negative width", 2, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines[0] = Absolute(At(0, 0, 2), c.delay, c.halfWidth, kRed);
    RecordingHost host;
    PlotPositionLines(host);
    EXPECT_EQ(host.Image.Pixel(360, 180) == kRed, c.centrePainted);
    EXPECT_EQ(CountOf(host.Image, kRed) > 0, c.anythingPainted);
    EXPECT_TRUE(SameImage(host.Image, PlainImage()));
  }
}

// Where two lines cross, the pixel takes the colour of the record with the
// higher index, whichever of the two comes first in the table.
TEST_F(PlotterTest, LastRecordWinsAtCrossings) {
  const PositionLine westEast = Through(48, 8, At(51.5L, -0.1L), At(50, 30), kRed, 0.4L);
  const PositionLine northSouth = Through(48, 8, At(60, 10), At(35, 12), kBlue, 0.4L);
  // Each line's image alone, whatever its row in the table.
  Lines[0] = westEast;
  const Canvas westEastAlone = PlainImage();
  Lines[0] = northSouth;
  const Canvas northSouthAlone = PlainImage();
  for (const auto& [first, second] : std::vector<std::pair<int, int>>{{0, 5}, {2, 3}, {4, 1}}) {
    SCOPED_TRACE(::testing::Message() << first << ", " << second);
    ClearLines();
    Lines[first] = westEast;
    Lines[second] = northSouth;

    RecordingHost host;
    PlotPositionLines(host);
    const TColor winner = first > second ? kRed : kBlue;
    long crossings = 0;
    for (int row = 0; row < Canvas::Height; ++row) {
      for (int column = 0; column < Canvas::Width; ++column) {
        const bool inWestEast = westEastAlone.Pixel(column, row) == kRed;
        const bool inNorthSouth = northSouthAlone.Pixel(column, row) == kBlue;
        const TColor expected = inWestEast && inNorthSouth ? winner : inWestEast ? kRed : inNorthSouth ? kBlue : clWhite;
        ASSERT_EQ(host.Image.Pixel(column, row), expected) << column << ", " << row;
        crossings += inWestEast && inNorthSouth;
      }
    }
    EXPECT_GT(crossings, 0);
  }
}

// A plot never clears: a second plot without Clean Map keeps the first one's
// lines, its own colours on top where they meet.
TEST_F(PlotterTest, TwoPlotsWithoutCleanMapKeepBoth) {
  MapView = Disc(48, 8, 540);
  const PositionLine first = Through(48, 8, At(51.5L, -0.1L), At(50, 30), kRed, 0.3L);
  const PositionLine second = Through(48, 8, At(60, 10), At(35, 12), kBlue, 0.3L);

  RecordingHost host;
  Lines[0] = first;
  PlotPositionLines(host);
  Lines[0] = second;
  PlotPositionLines(host);

  Canvas expected;
  Lines[0] = first;
  PlainScan(expected);
  Lines[0] = second;
  PlainScan(expected);
  EXPECT_TRUE(SameImage(host.Image, expected));
  EXPECT_GT(CountOf(host.Image, kRed), 0);
  EXPECT_GT(CountOf(host.Image, kBlue), 0);
}

// In a 4-bit image the lines take the nearest palette colour, as SetPixel
// would give them.
TEST_F(PlotterTest, PaintsInTheCanvasFormat) {
  Lines[0] = Through(48, 8, At(51.5L, -0.1L), At(50, 30), 0x2040F0, 0.4L);
  RecordingHost host;
  host.Image.ConvertToFourBit();
  PlotPositionLines(host);
  Canvas expected;
  expected.ConvertToFourBit();
  PlainScan(expected);
  EXPECT_TRUE(SameImage(host.Image, expected));
  EXPECT_GT(CountOf(host.Image, expected.Store(0x2040F0)), 0);
}

// ---------------------------------------------------------------------------
// The plotter's image against the plain scan, bit for bit.

struct Configuration {
  const char* name;
  MapViewSettings view;
  long double rtwTime;
  std::vector<std::pair<int, PositionLine>> lines;  // index in Lines, record
  std::set<int> quiet = {};  // records that paint nothing, or are painted over
};

// Six sounder pairs in and around Europe, with lines through (50 N, 10 E).
std::vector<std::pair<int, PositionLine>> SixDifferenceLines() {
  const StationEnd nears[6] = {At(51.5L, -0.1L, 2), At(48.9L, 2.3L, 2), At(41.9L, 12.5L, 2),
                               At(40.4L, -3.7L, 2), At(52.5L, 13.4L, 2), At(60.2L, 24.9L, 2)};
  const StationEnd fars[6] = {At(35.2L, 33.4L, 2), At(55.8L, 37.6L, 2), At(38.7L, -9.1L, 2),
                              At(28.1L, -15.4L, 2), At(59.9L, 10.7L, 2), At(37.9L, 23.7L, 2)};
  const TColor colours[6] = {clBlack, kRed, kGreen, kBlue, 0xFFFF00, kMagenta};
  std::vector<std::pair<int, PositionLine>> lines;
  for (int k = 0; k < 6; ++k) lines.push_back({k, Through(50, 10, nears[k], fars[k], colours[k])});
  return lines;
}

// A station on the point that UnprojectPoint gives for the plane pixel (i, n)
// in the Full World view, at HeightTime 0.
StationEnd OnPixel(int i, int n) {
  long double lat = 0;
  long double lon = 0;
  UnprojectPoint(FullWorld(), i, n, lat, lon);
  return {lat, lon, 0, false};
}

// Six rings of radius 0 and half-width 3e-7 ms, each round a station on a
// pixel's point: only that pixel lies in its band, and the pre-filter's
// estimate must not rule it out.
std::vector<std::pair<int, PositionLine>> SixHairRingsOnPixels() {
  const int pixels[6][2] = {{100, 50}, {-200, -30}, {37, 120}, {-311, 170}, {250, -150}, {-5, 7}};
  const TColor colours[6] = {kRed, kGreen, kBlue, kMagenta, 0x00FFFF, 0x808080};
  std::vector<std::pair<int, PositionLine>> lines;
  for (int k = 0; k < 6; ++k) {
    lines.push_back({k, Absolute(OnPixel(pixels[k][0], pixels[k][1]), 0, 3e-7L, colours[k])});
  }
  return lines;
}

std::vector<Configuration> Configurations() {
  const StationEnd london = At(51.5L, -0.1L, 2);
  const StationEnd cyprus = At(35.2L, 33.4L, 2);
  return {
      {"full world, six difference lines", FullWorld(), 138.5L, SixDifferenceLines()},
      {"full world, hair-thin rings round stations on pixel points", FullWorld(), 138.5L, SixHairRingsOnPixels()},
      {"full world, absolute lines, long paths, odd widths",
       FullWorld(),
       138.5L,
       {{0, Absolute(At(0, 0, 2), 0, 1000, kGreen)},  // paints everything, then is painted over
        {1, Absolute(london, 20, 0.2L, kRed)},
        {2, Absolute(At(-33.9L, 151.2L, 1, true), 80, 0.5L, kBlue)},
        {3, Through(20, 60, At(40, -74, 2, true), At(35.7L, 139.7L, 2), kMagenta, 0.3L)},
        {4, Absolute(london, 30, -0.5L, clBlack)},
        {5, Through(-60, -120, At(-77.8L, 166.7L, 1), At(64.8L, -147.7L, 1, true), 0x00FFFF, 0.05L)}}},
      {"disc 180 at 0, 0: bands along the rim",
       Disc(0, 0, 180),
       138.5L,
       {{1, Absolute(At(0, 0), 34.625L, 1, kRed)},  // 90 degrees from the centre: the rim
        {3, Absolute(At(0, 0, 1), 34.5L, 0.3L, kBlue)},
        {4, Difference(At(0, -90), At(0, 90), 0, 0.2L, kMagenta)}}},  // the centre meridian, through the centre
      {"disc 540 by the date line",
       Disc(10, 179.5L, 540),
       138.5L,
       {{0, Through(12, -178, At(21.3L, -157.9L, 2), At(-17.5L, 177.4L, 2), kRed, 0.2L)},
        {2, Through(8, 178, At(13.4L, 144.8L), NoFar(), kBlue, 0.1L)},
        {5, Through(10, 179.9L, At(35.7L, 139.7L, 2), At(-36.8L, 174.8L, 2, true), kGreen, 0.2L)}}},
      {"disc 180 by the North Pole",
       Disc(89, -120, 180),
       138.5L,
       {{0, Absolute(At(90, 0), 5, 0.2L, kRed)},
        {1, Through(80, 30, At(78.2L, 15.6L, 2), At(64.8L, -147.7L, 2), kBlue, 0.2L)},
        {5, Through(60, 100, london, cyprus, kGreen, 0.5L)}}},
      {"disc 402 fills the image",
       Disc(-30, 60, 402),
       137.9L,
       {{0, Through(-30, 60, At(-26.2L, 28, 2), At(-20.2L, 57.5L, 2), kRed, 0.2L)},
        {1, Through(-25, 70, At(-33.9L, 18.4L, 1, true), NoFar(), kBlue, 0.3L)},
        {4, Absolute(At(-30, 60), 0.5L, 0.2L, kGreen)}}},  // a ring round the view centre
      {"disc 18000 over Europe, lines through the centre",
       Disc(48.2L, 16.4L, 18000),
       138.5L,
       {{0, Through(48.2L, 16.4L, london, cyprus, kRed, 0.005L)},
        {3, Through(48.2L, 16.4L, At(52.5L, 13.4L), At(47.5L, 19), kBlue, 0.01L)},
        {5, Absolute(At(48.2L, 16.4L, 0.5L), 0.5L, 0.0002L, kGreen)}}},  // the centre itself
      {"disc 360 with a line through the view centre",
       Disc(30, -40, 360),
       138.5L,
       {{2, Difference(At(40, -40, 1), At(20, -40, 1), 0, 0.25L, kRed)},
        {3, Through(30, -40, At(51.5L, -0.1L), At(40, -74), kBlue, 0.2L)}}},
      {"views and stations only a settings file can give",
       {-2.5L, 2.0L, -250, true},
       -138.5L,
       {{0, Absolute(At(10, 10, 2), 30, 0.5L, kRed)},
        {1, Absolute({0.3L, -1e6L, 1, false}, 40, 0.5L, kBlue)},  // a longitude far out of range
        {3, Difference({DegToRad(20.0L), DegToRad(30.0L), 1, false}, {0.5L, 3.0L, 0, false}, 8, 0.5L, kGreen)}}},
      // The estimate accepts where the band holds the pixel with room to
      // spare, and skips along a row; these views and bands reach its edges.
      {"zoom 100, bands wider than the view, one edge across it",
       Disc(50, 10, 18000),
       138.5L,
       {{0, Through(50, 10, At(51.5L, -0.1L, 2), At(35.2L, 33.4L, 2), kRed, 1)},
        {2, Through(50.3L, 10, At(60.2L, 24.9L, 2), At(37.9L, 23.7L, 2), kBlue, 1)},  // edge inside the view
        {4, Through(50, 10, At(40.4L, -3.7L, 2), NoFar(), kGreen, 0.02L)}},
       {0}},
      {"zoom 1, wide bands out to the rim, at the pole and across the date line",
       Disc(89, 179, 180),
       138.5L,
       {{1, Absolute(At(89, 179), 20, 6, kRed)},  // a ring round the centre reaching to the rim
        {3, Through(70, -175, At(64.8L, -147.7L, 2), At(61.2L, 150, 2), kBlue, 1)},
        {5, Absolute(At(90, 0, 1, true), 120, 2, kGreen)}}},  // the long way from the pole
      {"full world, rings round the poles and a long path",
       FullWorld(),
       138.5L,
       {{0, Absolute(At(89.9L, 40), 3, 0.5L, kRed)},
        {1, Absolute(At(-90, 0, 2), 10, 1.5L, kBlue)},
        {2, Through(-70, 100, At(-33.9L, 151.2L, 1), At(35.7L, 139.7L, 1, true), kGreen, 2)},
        {5, Through(0, 179.9L, At(21.3L, -157.9L, 2), At(-17.5L, 177.4L, 2), kMagenta, 0.5L)}}},
      {"negative zoom and wide bands: the disc turned about its centre",
       Disc(-20, 30, -400),
       138.5L,
       {{0, Through(-20, 30, At(-26.2L, 28, 2), At(-33.9L, 18.4L, 2), kRed, 3)},
        {3, Absolute(At(-20, 33), 0, 0.3L, kBlue)}}},  // a small ring by the centre, from HeightTime 0
      {"no round-the-world time: the model is the height alone everywhere",
       Disc(10, 10, 300),
       0,
       {{1, Absolute(At(10, 10, 2), 2.5L, 0.6L, kRed)},    // |2 - 2.5| < 0.6: every pixel
        {4, Absolute(At(40, 40, 1), 2.5L, 1.5L, kBlue)},   // |1 - 2.5| = 1.5: not one
        {5, Difference(At(0, 0, 3), At(5, 5, 3), 0, 1e-20L, kGreen)}},  // 3 - 3 = 0: every pixel
       {1, 4}},
      {"widths of zero, below zero, tiny and huge",
       FullWorld(),
       138.5L,
       {{0, Absolute(At(10, 20, 2), 30, 1e29L, kRed)},  // every pixel, with the estimate's help
        {1, Through(10, 20, At(51.5L, 0, 2), NoFar(), kBlue, 1e-30L)},
        {2, Absolute(At(10, 20, 2), 30, 0, kGreen)},
        {3, Absolute(At(10, 20, 2), 30, -2, kMagenta)},
        {4, Absolute(At(-10, -20, 2), 40, 1e35L, 0x00FFFF)}},  // beyond what the estimate serves
       {0, 1}},
      {"not a number and huge values",
       Disc(30, 30, 360),
       138.5L,
       {{0, Absolute({0.5L, std::numeric_limits<long double>::quiet_NaN(), 2, false}, 30, 1, kRed)},
        {1, Absolute(At(30, 30, 2), std::numeric_limits<long double>::quiet_NaN(), 1, kBlue)},
        {2, Absolute(At(30, 30, 2), 20, std::numeric_limits<long double>::infinity(), kGreen)},
        {3, Absolute(At(30, 30, 2), 1e300L, 1e300L, kMagenta)},
        {4, Difference(At(30, 30, 2), {0.2L, 0.3L, std::numeric_limits<long double>::quiet_NaN(), false}, 0, 5,
                       0x00FFFF)}},
       {0, 1, 3, 4}},  // only the infinite width paints
      // 2026-12-15: times whose squares underflow in double lost the whole ring.
      {"times too small to square in double",
       FullWorld(),
       1e-200L,
       {{2, Absolute(At(10, 20, 1e-200L), 1.2e-200L, 0.1e-200L, kRed)},
        {4, Absolute(At(-30, 100, 0, true), 0.8e-200L, 0.05e-200L, kBlue)}}},
  };
}

void PrintTo(const Configuration& c, std::ostream* os) { *os << c.name; }

class PlotterMatchesPlainScan : public PlotterTest, public ::testing::WithParamInterface<Configuration> {};

TEST_P(PlotterMatchesPlainScan, BitForBit) {
  const Configuration& c = GetParam();
  MapView = c.view;
  RtwTime = c.rtwTime;
  for (const auto& [index, line] : c.lines) Lines[index] = line;

  RecordingHost host;
  PlotPositionLines(host);
  const Canvas expected = PlainImage();
  long mismatches = 0;
  for (int row = 0; row < Canvas::Height; ++row) {
    for (int column = 0; column < Canvas::Width; ++column) {
      if (host.Image.Pixel(column, row) != expected.Pixel(column, row) && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << column << ", " << row << ": " << std::hex << host.Image.Pixel(column, row)
                      << " instead of " << expected.Pixel(column, row);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Every configuration paints something of each line that can paint.
  for (const auto& [index, line] : c.lines) {
    if (line.HalfWidth > 0 && !c.quiet.count(index)) {
      EXPECT_GT(CountOf(expected, line.Colour), 0) << "record " << index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, PlotterMatchesPlainScan, ::testing::ValuesIn(Configurations()),
                         [](const ::testing::TestParamInfo<Configuration>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace skylarcs
