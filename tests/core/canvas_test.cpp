/*
 * Checks drawing on the canvas by comparing sets of painted pixels. Line draws one line on a fresh
 * canvas and Painted scans the whole picture for it, so a stray pixel fails a test as surely as a
 * missing one. Short lines are compared with pixels listed by hand, long ones that leave the image
 * with NaiveLine, which walks every step and clips last. Other tests cover the pen's position,
 * filling, pixels off the image and the four-bit palette.
 */
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace skylarcs {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Painted(const Canvas& canvas, TColor colour) {
  Pixels painted;
  for (int r = 0; r < Canvas::Height; ++r)
    for (int c = 0; c < Canvas::Width; ++c)
      if (canvas.Pixel(c, r) == colour) painted.insert({c, r});
  return painted;
}

// Relies on a new canvas being white with a black pen; otherwise clBlack would not pick out the
// line.
Pixels Line(long long c0, long long r0, long long c1, long long r1) {
  Canvas canvas;
  canvas.MoveTo(c0, r0);
  canvas.LineTo(c1, r1);
  return Painted(canvas, clBlack);
}

TEST(Canvas, StartsWhiteWithBlackPen) {
  Canvas canvas;
  EXPECT_EQ(canvas.Pixel(0, 0), clWhite);
  EXPECT_EQ(canvas.Pixel(719, 359), clWhite);
  EXPECT_EQ(canvas.PenColor, clBlack);
}

TEST(Canvas, LineLeavesItsEndPixel) {
  EXPECT_EQ(Line(10, 10, 13, 10), (Pixels{{10, 10}, {11, 10}, {12, 10}}));
  EXPECT_EQ(Line(10, 13, 10, 10), (Pixels{{10, 13}, {10, 12}, {10, 11}}));
  EXPECT_EQ(Line(0, 0, 3, 3), (Pixels{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(Line(5, 5, 5, 5), Pixels{});
  // The rows at the four steps are 0, 0.5, 1 and 1.5; the halves round away from the start, to 1
  // and 2.
  EXPECT_EQ(Line(0, 0, 4, 2), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}}));
}

// Each step is the point t/steps of the way, rounded with halves away from the
// start; the figures are worked out by hand.
TEST(Canvas, LinePixelsStepByStep) {
  struct Case {
    const char* name;
    long long c0, r0, c1, r1;
    Pixels pixels;
  };
  // In the corner case the steps are (-2, 1), (-1, 0), (0, 0) and (1, -1), so a single pixel falls
  // inside.
  const Case cases[] = {
      {"shallow, leftwards and down", 10, 0, 4, 3, {{10, 0}, {9, 1}, {8, 1}, {7, 2}, {6, 2}, {5, 3}}},
      {"steep", 0, 0, 1, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
      {"steep, upwards and left", 3, 5, 2, 0, {{3, 5}, {3, 4}, {3, 3}, {2, 2}, {2, 1}}},
      {"through the corner only", -2, 1, 2, -1, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Line(c.c0, c.r0, c.c1, c.r1), c.pixels);
  }
}

TEST(Canvas, PenStandsOnTheEndPixel) {
  Canvas canvas;
  canvas.MoveTo(3, 4);
  canvas.LineTo(8, 9);
  EXPECT_EQ(canvas.PenColumn(), 8);
  EXPECT_EQ(canvas.PenRow(), 9);
  canvas.LineTo(8, 12);
  EXPECT_EQ(canvas.Pixel(8, 9), clBlack) << "the next line starts on it";
}

TEST(Canvas, ClipsToTheImage) {
  // A line beyond the right and bottom edges paints what lies inside only.
  EXPECT_EQ(Line(718, 100, 722, 100), (Pixels{{718, 100}, {719, 100}}));
  EXPECT_EQ(Line(100, 358, 100, 362), (Pixels{{100, 358}, {100, 359}}));
  EXPECT_EQ(Line(-5, -5, -1, -1), Pixels{});
  // The column 720 and row 360 that the projection can give stay off the image.
  EXPECT_EQ(Line(0, 360, 720, 360), Pixels{});
}

// Every step of the line, clipped only when painting: what the canvas must
// match however far off the image the line runs.
Pixels NaiveLine(long long c0, long long r0, long long c1, long long r1) {
  Pixels painted;
  const long long dc = c1 - c0, dr = r1 - r0;
  // Equal ends give 0 steps: the loop is skipped, and with it the division by steps.
  const long long steps = std::max(std::llabs(dc), std::llabs(dr));
  for (long long t = 0; t < steps; ++t) {
    // The point t/steps of the way, rounded with halves away from the start.
    auto along = [&](long long start, long long delta) {
      // Adding steps before dividing by 2 * steps adds the half. For t = 1, delta = -2, steps = 4
      // this gives 8 / 8 = 1, hence start - 1; the sign is applied last so that both directions
      // round alike.
      long long num = 2 * t * std::llabs(delta) + steps;
      return start + (delta < 0 ? -1 : 1) * (num / (2 * steps));
    };
    long long c = along(c0, dc), r = along(r0, dr);
    if (c >= 0 && c < Canvas::Width && r >= 0 && r < Canvas::Height) painted.insert({static_cast<int>(c), static_cast<int>(r)});
  }
  return painted;
}

TEST(Canvas, ClippedLinesPaintWhatStepsOnTheImage) {
  const long long lines[][4] = {
      {-700, -300, 700, 400}, {1500, -20, -900, 380}, {360, 180, 5000, 181}, {-3000, 359, 3000, 0},
      {719, -10000, 0, 10000}, {100, 100, 100, -100}, {-50, 200, 770, 200}, {400, 400, 900, -120},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(::testing::Message() << l[0] << "," << l[1] << " to " << l[2] << "," << l[3]);
    EXPECT_EQ(Line(l[0], l[1], l[2], l[3]), NaiveLine(l[0], l[1], l[2], l[3]));
  }
  // Not compared with NaiveLine, which would need 2^41 steps and overflow in 2 * t * delta.
  EXPECT_EQ(Line(-(1LL << 40), 180, 1LL << 40, 180).size(), 720u) << "a line across the row paints it all";
}

TEST(Canvas, FillRectUsesTheBrush) {
  constexpr TColor kGreen = 0x008000;
  Canvas canvas;
  canvas.SetPixel(5, 5, clBlack);
  canvas.BrushColor = kGreen;
  canvas.FillRect();
  EXPECT_EQ(Painted(canvas, kGreen).size(), static_cast<std::size_t>(Canvas::Width) * Canvas::Height);
  EXPECT_EQ(canvas.PenColor, clBlack) << "the pen is not the brush";
  canvas.BrushColor = clWhite;
  canvas.FillRect();
  EXPECT_EQ(Painted(canvas, clWhite).size(), static_cast<std::size_t>(Canvas::Width) * Canvas::Height);
}

TEST(Canvas, SetPixelIgnoresPixelsOffTheImage) {
  Canvas canvas;
  canvas.SetPixel(-1, 0, clBlack);
  canvas.SetPixel(720, 0, clBlack);
  canvas.SetPixel(0, 360, clBlack);
  // Searching the whole picture also catches a write that landed in a neighbouring row.
  EXPECT_TRUE(Painted(canvas, clBlack).empty());
}

TEST(Canvas, FourBitKeepsTheProgramsColours) {
  const TColor colours[] = {clWhite, clSilver, clBlack, 0x0000FF, 0x008000, 0xFF0000, 0xFFFF00, 0x800080, 0x00FFFF};
  Canvas canvas;
  for (int i = 0; i < 9; ++i) canvas.SetPixel(i, 0, colours[i]);
  canvas.ConvertToFourBit();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(canvas.Pixel(i, 0), colours[i]);
  // Painted after the conversion, so the new pixel itself must be matched to the palette; it is
  // one off red in each channel.
  canvas.SetPixel(0, 1, 0x0101FE);  // nearly red
  EXPECT_EQ(canvas.Pixel(0, 1), 0x0000FFu);
  EXPECT_EQ(NearestPaletteIndex(0x0000FF), 9);
}

}  // namespace
}  // namespace skylarcs
