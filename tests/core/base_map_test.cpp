#include "render/base_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "geometry/angles.h"
#include "geometry/projection.h"
#include "platform/io_error.h"
#include "platform/program_files.h"
#include "tests/support/failure_text.h"
#include "tests/support/program_state.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "render/pixel_mapping.h"

namespace skylarcs {
namespace {

using testing::FailureText;
using testing::TempFolder;

using testing::RecordingHost;

std::string Pair(int lonValue, int latValue) { return testing::EarthPairs({{lonValue, latValue}}); }

constexpr int kMarker = 15969;

class BaseMap : public ::testing::Test {
 protected:
  void SetUp() override {
    MapView = {0, 0, 180, false};
    ProgramDir = folder_.Dir();
    host_.Image.SetPixel(0, 0, 0x123456);
  }

  void Earth(const std::string& bytes) { folder_.Write("earth.dat", bytes); }
  std::string Failure() { return FailureText<EInOutError>([&] { GenerateMap(host_); }); }
  int CountBlack() const {
    int n = 0;
    for (TColor p : host_.Image.Pixels()) n += p == clBlack;
    return n;
  }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
  RecordingHost host_;
};

TEST_F(BaseMap, SequenceOfANormalRun) {
  Earth(Pair(0, 0) + Pair(100, 100));
  bool clearedBeforePass = true;
  host_.OnPass = [&](int) { clearedBeforePass = host_.Image.Pixel(0, 0) != 0x123456; };
  EXPECT_EQ(Failure(), "");
  EXPECT_FALSE(clearedBeforePass) << "the message pass comes before the image is cleared";
  const std::vector<std::string> expected = {
      "gauge max 8333", "gauge 0", "hide AbortButton", "show ProgressGauge", "panel 2 \"Generating map....\"",
      "messages", "gauge 1", "gauge 2", "hide ProgressGauge", "panel 2 \"\""};
  EXPECT_EQ(host_.Calls, expected);
  EXPECT_EQ(host_.Gauge, 2);
  EXPECT_EQ(host_.Image.PenColor, clBlack);
}

TEST_F(BaseMap, FullWorldGraticule) {
  Earth("");
  EXPECT_EQ(Failure(), "");
  const Canvas& c = host_.Image;
  // Meridians every 20 pixels from column 0; the +180 meridian falls on 720.
  for (int col = 0; col < 720; col += 20) EXPECT_EQ(c.Pixel(col, 110), clSilver) << col;
  EXPECT_EQ(c.Pixel(710, 110), clWhite);
  // Meridians run from 80 S to 80 N: rows 340 up to 20; the last pixel is
  // left by the line rule.
  EXPECT_EQ(c.Pixel(20, 340), clSilver);
  EXPECT_EQ(c.Pixel(20, 21), clSilver);
  EXPECT_EQ(c.Pixel(30, 19), clWhite);
  EXPECT_EQ(c.Pixel(30, 341), clWhite);
  // Parallels run from column 0 across the whole image.
  for (int col = 0; col < 720; ++col) EXPECT_EQ(c.Pixel(col, 180), clSilver) << col;
  EXPECT_EQ(c.Pixel(0, 0), clWhite) << "cleared";
  EXPECT_FALSE(host_.GaugeVisible);
  EXPECT_EQ(host_.Activity, "");
}

TEST_F(BaseMap, EndMarkersSplitPolylines) {
  // Full World: (lon, lat) value 10000 = 1 radian = 114.6 pixels.
  const int a = 1000, b = 2000;  // 11.46 and 22.9 pixels
  Earth(Pair(0, kMarker) + Pair(a, 0) + Pair(b, 0) + Pair(0, kMarker) + Pair(-a, -a) + Pair(-b, -a));
  EXPECT_EQ(Failure(), "");
  const Canvas& c = host_.Image;
  EXPECT_EQ(c.Pixel(371, 180), clBlack) << "first polyline starts at the pair after a leading marker";
  EXPECT_EQ(c.Pixel(383, 180), clSilver) << "its end pixel is left";
  EXPECT_EQ(c.Pixel(349, 191), clBlack) << "second polyline";
  EXPECT_EQ(c.Pixel(360, 180), clSilver) << "nothing joins the marker or across it";
  EXPECT_EQ(host_.Gauge, 6);
}

TEST_F(BaseMap, SecondOfTwoMarkersIsAPoint) {
  // The pen moves to the second marker's projection (latitude 1.5969 rad,
  // row 180 - 183 = -3) and the next pair is joined to it.
  Earth(Pair(0, 0) + Pair(0, kMarker) + Pair(0, kMarker) + Pair(0, 1000));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(host_.Image.Pixel(360, 100), clBlack);
  EXPECT_EQ(host_.Image.Pixel(360, 5), clBlack);
}

TEST_F(BaseMap, BrokenFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool missing;
    std::string failure;
    int gauge;
  };
  const std::string two = Pair(0, 0) + Pair(1000, 0);
  const Case cases[] = {
      {"empty", "", false, "", 0},
      {"4n + 1 bytes", two + "x", false, "Read beyond end of file", 2},
      {"4n + 2 bytes", two + "xy", false, "Read beyond end of file", 2},
      {"4n + 3 bytes", two + "xyz", false, "Read beyond end of file", 2},
      {"missing", "", true, "File not found", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    std::remove(folder_.File("earth.dat").c_str());
    if (!c.missing) Earth(c.bytes);
    std::string failure;
    try {
      GenerateMap(host);
    } catch (const EInOutError& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(host.Gauge, c.gauge);
    const bool stopped = !c.failure.empty();
    EXPECT_EQ(host.GaugeVisible, stopped);
    EXPECT_EQ(host.Activity, stopped ? "Generating map...." : "");
    EXPECT_EQ(host.Image.Pixel(20, 100), clSilver) << "graticule drawn";
    if (c.gauge == 2) {
      EXPECT_EQ(host.Image.Pixel(361, 180), clBlack) << "whole pairs drawn";
    }
  }
}

TEST_F(BaseMap, GaugeStaysFullPastItsScale) {
  std::string bytes;
  for (int i = 0; i < 9000; ++i) bytes += Pair(i % 2 ? 100 : 0, 0);
  Earth(bytes);
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(host_.Gauge, 8333);
}

TEST_F(BaseMap, DiscCentreCrossingDrawnWithoutBreak) {
  // The crossing at (0, 0) is the view centre, where the projection leaves
  // the flag alone; the lines through it are still drawn whole.
  MapView = {0, 0, 180, true};
  Earth("");
  EXPECT_EQ(Failure(), "");
  for (int row = 100; row <= 260; ++row) EXPECT_EQ(host_.Image.Pixel(360, row), clSilver) << row;
  for (int col = 280; col <= 440; ++col) EXPECT_EQ(host_.Image.Pixel(col, 180), clSilver) << col;
  // Nothing outside the disc.
  EXPECT_EQ(host_.Image.Pixel(100, 180), clWhite);
  EXPECT_EQ(host_.Image.Pixel(600, 180), clWhite);
}

// A disc centred exactly on a pole, as a settings file's latitude of 90 or
// -90 gives it: the parallel of 60 degrees is a circle of radius
// ZoomScale cos 60 = 90 pixels round the image centre, and a coastline along
// 50 degrees one of 180 cos 50 = 115.7 pixels. The bearing seen from the pole is the longitude's: from the north
// pole, 180 degrees less the longitude east of the centre's meridian, so
// 5 degrees east lies just east of straight down.
TEST_F(BaseMap, DiscCentredOnAPoleDrawsParallelsAsCircles) {
  for (int pole : {1, -1}) {
    SCOPED_TRACE(pole > 0 ? "north pole" : "south pole");
    MapView = {0, DegToRad(90.0L * pole), 180, true};
    // The coastline at 50 degrees from 0 to 350 E in steps of 10 degrees:
    // 8,727 is 50 degrees in ten-thousandths of a radian.
    std::string coast;
    for (int k = 0; k < 36; ++k)
      coast += Pair(static_cast<int>(std::lround((k <= 18 ? k : k - 36) * 10 * Pi / 180 * 10000)), 8727 * pole);
    Earth(coast);
    RecordingHost host;
    GenerateMap(host);
    int black = 0, off = 0;
    for (int row = 0; row < Canvas::Height; ++row) {
      for (int col = 0; col < Canvas::Width; ++col) {
        if (host.Image.Pixel(col, row) != clBlack) continue;
        ++black;
        off += std::fabs(std::hypot(col - 360, row - 180) - 115.7) > 2;
      }
    }
    EXPECT_EQ(off, 0) << "of " << black << " black pixels off the circle";
    EXPECT_GT(black, 500);  // about 2 pi 115.7 = 727 pixels, less the last step's gap
    // The graticule's parallel of 60 degrees midway between two meridians,
    // at 5, 95, 185 and 275 E: a pixel there, or next to it, is silver.
    for (int lonDeg : {5, 95, 185, 275}) {
      const long double bearing = pole > 0 ? Pi - DegToRad(static_cast<long double>(lonDeg)) : DegToRad(static_cast<long double>(lonDeg));
      const int col = static_cast<int>(std::lround(360 + 90 * std::sin(bearing)));
      const int row = static_cast<int>(std::lround(180 - 90 * std::cos(bearing)));
      bool silver = false;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) silver |= host.Image.Pixel(col + dc, row + dr) == clSilver;
      EXPECT_TRUE(silver) << lonDeg << " E at " << col << ", " << row;
    }
  }
}

TEST_F(BaseMap, DiscDrawsNoSegmentWithAHiddenEnd) {
  // Centred on 0, 90 E: the meridian of 180 W lies on the far side, so
  // the equator's segment from 170 W to 180 is hidden and not drawn.
  MapView = {Pi / 2, 0, 180, true};
  Earth(Pair(0, 0) + Pair(5000, 0) + Pair(31000, 0) + Pair(31400, 0));
  EXPECT_EQ(Failure(), "");
  int drawn = CountBlack();
  EXPECT_GT(drawn, 0) << "the visible segment from 0 to 28.6 E";
  MapView = {-Pi / 2, 0, 180, true};
  Earth(Pair(20000, 0) + Pair(31000, 0) + Pair(31400, 0));
  RecordingHost other;
  GenerateMap(other);
  int hidden = 0;
  for (TColor p : other.Image.Pixels()) hidden += p == clBlack;
  EXPECT_EQ(hidden, 0);
}

// The base map drawn the plain way, every point through ProjectPoint with
// nothing kept between calls: the drawing steps one after the other.
void PlainBaseMap(Canvas& canvas, const std::string& earth) {
  canvas.FillRect();
  canvas.PenColor = clSilver;
  long double x = 0;
  long double y = 0;
  auto project = [&](long double lat, long double lon, bool& flag) { ProjectPoint(lat, lon, x, y, flag); };
  auto move = [&] { canvas.MoveTo(PlaneToColumn(x), PlaneToRow(y)); };
  auto line = [&] { canvas.LineTo(PlaneToColumn(x), PlaneToRow(y)); };
  bool previous = false;
  bool current = false;
  for (int meridian = 0; meridian < 2; ++meridian) {
    for (int k = meridian ? -18 : -8; k <= (meridian ? 18 : 8); ++k) {
      const long double fixed = k * Pi / 18;
      if (meridian) {
        project(-1.3962634015954636616L, fixed, previous);
      } else {
        project(fixed, -3.1415926535897932385L, previous);
      }
      move();
      for (int m = meridian ? -7 : -17; m <= (meridian ? 8 : 18); ++m) {
        if (meridian) {
          project(m * Pi / 18, fixed, current);
        } else {
          project(fixed, m * Pi / 18, current);
        }
        if (previous && current) {
          line();
        } else {
          move();
          previous = current;
        }
      }
    }
    if (meridian) break;
  }
  canvas.PenColor = clBlack;
  bool endMarker = false;
  current = false;
  previous = false;
  for (std::size_t at = 0; at + 4 <= earth.size(); at += 4) {
    auto value = [&](std::size_t k) {
      return static_cast<std::int16_t>(static_cast<std::uint8_t>(earth[k]) | (static_cast<std::uint8_t>(earth[k + 1]) << 8));
    };
    const std::int16_t lonValue = value(at);
    const std::int16_t latValue = value(at + 2);
    previous = current;
    project(static_cast<long double>(latValue) / 10000, static_cast<long double>(lonValue) / 10000, current);
    if (endMarker) {
      move();
      endMarker = false;
    } else if (latValue == kMarker) {
      endMarker = true;
    } else if (previous && current) {
      line();
    } else {
      move();
    }
  }
}

// Beside the plain drawing, figures worked by hand: in the disc centred on
// 0, 0 at zoom 1 a point (lat, lon) lies at x = 180 cos(lat) sin(lon), y =
// 180 sin(lat). A coastline along 30 N (0.5236 rad) from 0 to 0.1745 rad east
// runs from (0, 90) to (27.06, 90): row 90, columns 360 to 387, whose last
// pixel the line leaves. The parallel of 30 N is the same row, in silver.
TEST_F(BaseMap, DiscPixelsWorkedByHand) {
  MapView = {0, 0, 180, true};
  Earth(Pair(0, 5236) + Pair(1745, 5236));
  EXPECT_EQ(Failure(), "");
  for (int col = 360; col <= 386; ++col) EXPECT_EQ(host_.Image.Pixel(col, 90), clBlack) << col;
  EXPECT_EQ(host_.Image.Pixel(387, 90), clSilver);
  EXPECT_EQ(host_.Image.Pixel(359, 90), clSilver);
  EXPECT_EQ(CountBlack(), 27);
  // The meridian of 10 E: x = 180 sin 10 = 31.26 on the equator, column 391.
  EXPECT_EQ(host_.Image.Pixel(391, 180), clSilver);
  EXPECT_EQ(host_.Image.Pixel(392, 180), clSilver);  // the equator itself
  EXPECT_EQ(host_.Image.Pixel(391, 185), clSilver);
  EXPECT_EQ(host_.Image.Pixel(393, 185), clWhite);
}

// GenerateMap works the view centre's trigonometry out once and places a
// point beyond the horizon only when the pen position is read; the image and
// the pen position must stay those of the plain drawing, in every view a
// settings file can give.
TEST_F(BaseMap, SameImageAndPenAsThePlainDrawing) {
  std::ifstream file(SKYLARCS_DATA_DIR "/earth.dat", std::ios::binary);
  const std::string earth((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(earth.size(), 30000u);
  // A coastline that ends beyond the horizon of the views centred at 50 N,
  // 10 E, and one that ends on two end markers.
  const std::string hiddenEnd = Pair(1000, 8000) + Pair(-30000, -5000) + Pair(-29000, -5000);
  const std::string markersEnd = Pair(1000, 8000) + Pair(0, kMarker) + Pair(31000, kMarker);
  struct Case {
    const char* name;
    MapViewSettings view;
  };
  const std::vector<Case> cases = {
      {"Full World", {0, 0, 180, false}},
      {"disc at 50 N, 10 E", {DegToRad(10.0L), DegToRad(50.0L), 180, true}},
      {"disc at 0, 0: the centre fails", {0, 0, 180, true}},
      {"disc at 89 N", {DegToRad(-120.0L), DegToRad(89.0L), 180, true}},
      {"disc by the date line", {DegToRad(179.5L), DegToRad(10.0L), 540, true}},
      {"disc at zoom 100", {DegToRad(10.0L), DegToRad(50.0L), 18000, true}},
      {"negative zoom, centre out of range", {-2.5L, 2.0L, -250, true}},
      {"centre at the pole", {0, Pi / 2, 180, true}},
      {"zoom 0", {0.3L, 0.4L, 0, true}},
      {"zoom beyond double", {0.3L, 0.4L, 1e4000L, true}},
      {"infinite zoom", {0.3L, 0.4L, std::numeric_limits<long double>::infinity(), true}},
  };
  for (const Case& c : cases) {
    for (const std::string* coast : {&earth, &hiddenEnd, &markersEnd}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", coastline of " << coast->size() << " bytes");
      MapView = c.view;
      Earth(*coast);
      RecordingHost host;
      GenerateMap(host);
      Canvas expected;
      PlainBaseMap(expected, *coast);
      EXPECT_TRUE(host.Image.Pixels() == expected.Pixels());
      EXPECT_EQ(host.Image.PenColumn(), expected.PenColumn());
      EXPECT_EQ(host.Image.PenRow(), expected.PenRow());
    }
  }
}

}  // namespace
}  // namespace skylarcs
