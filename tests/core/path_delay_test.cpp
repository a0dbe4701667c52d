#include "geometry/path_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/angles.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

// Holds RtwTime for one test and puts the old value back.
class PathDelayTest : public ::testing::Test {
 private:
  testing::ProgramStateGuard state_;
};

StationEnd At(long double latDeg, long double lonDeg, long double heightTime = 0) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightTime, false};
}

struct DelayCase {
  const char* name;
  long double rtwTime;
  StationEnd end;
  StationEnd point;
  bool longPath;
  long double expected;  // ms
  long double tolerance;
};

TEST_F(PathDelayTest, HandCheckedFigures) {
  const std::vector<DelayCase> cases = {
      // A quarter circle: t = 138.5 / 4 = 34.625, with a height term of 2 ms.
      {"quarter circle", 138.5L, At(0, 0, 2), At(0, 90), false, 34.68271L, 5e-6L},
      {"quarter circle the long way", 138.5L, At(0, 0, 2), At(0, 90), true, 103.89425L, 5e-6L},
      {"quarter circle without height", 138.5L, At(0, 0), At(0, 90), false, 34.625L, 1e-12L},
      {"the end's own position", 138.5L, At(0, 0, 2), At(0, 0), false, 2, 0},
      {"the end's own position the long way", 138.5L, At(0, 0, 2), At(0, 0), true, 138.51444L, 5e-6L},
      {"own position off the axes", 138.5L, At(51.5L, -0.12L, 2), At(51.5L, -0.12L), false, 2, 1e-6L},
      {"antipode", 138.5L, At(0, 0), At(0, 180), false, 69.25L, 1e-12L},
      {"antipode the long way", 138.5L, At(0, 0), At(0, 180), true, 69.25L, 1e-12L},
      {"antipode across the pole", 138.5L, At(40, 30), At(-40, -150), false, 69.25L, 1e-6L},
      {"a negative height counts as its size", 138.5L, At(0, 0, -2), At(0, 0), false, 2, 0},
      // RtwTime is read at each call.
      {"another round-the-world time", 140, At(0, 0), At(0, 90), false, 35, 1e-12L},
      {"quarter circle north", 138.5L, At(0, 0), At(90, 0), false, 34.625L, 1e-12L},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    RtwTime = c.rtwTime;
    const long double delay = PathDelay(c.end, c.point, c.longPath);
    EXPECT_NEAR(static_cast<double>(delay), static_cast<double>(c.expected), static_cast<double>(c.tolerance));
  }
}

// With HeightTime 0 the delay is the ground time itself: 138.5 ms for the
// whole circle, so 138.5 x degrees / 360 the short way round and the rest of
// the 138.5 ms the long way.
TEST_F(PathDelayTest, ZeroHeightGivesTheGroundTime) {
  struct Case {
    long double angleDeg;  // along the equator from 0, 0
    long double shortWay, longWay;
  };
  const Case cases[] = {
      {0, 0, 138.5L},
      {45, 17.3125L, 121.1875L},
      {90, 34.625L, 103.875L},
      {135, 51.9375L, 86.5625L},
      {180, 69.25L, 69.25L},
  };
  RtwTime = 138.5L;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.angleDeg));
    EXPECT_NEAR(static_cast<double>(PathDelay(At(0, 0), At(0, c.angleDeg), false)), static_cast<double>(c.shortWay), 1e-9);
    EXPECT_NEAR(static_cast<double>(PathDelay(At(0, 0), At(0, c.angleDeg), true)), static_cast<double>(c.longWay), 1e-9);
  }
}

// Only the argument decides the long path; the end's own flag is not read,
// and neither are the point's height and flag.
TEST_F(PathDelayTest, LongPathComesFromTheArgument) {
  StationEnd end = At(48, 11, 1.5L);
  StationEnd point = At(-20, 140);
  const long double shortWay = PathDelay(end, point, false);
  const long double longWay = PathDelay(end, point, true);
  end.LongPath = true;
  point.HeightTime = 7;
  point.LongPath = true;
  EXPECT_EQ(PathDelay(end, point, false), shortWay);
  EXPECT_EQ(PathDelay(end, point, true), longWay);
  EXPECT_GT(longWay, shortWay);
}

// Where cosA comes out at +-1 or within rounding of it (the end itself, its
// antipode, at the poles and on the date line), the angle is 0 or pi to
// within rounding and nothing fails.
TEST_F(PathDelayTest, CoincidentAndAntipodalPointsNeverFail) {
  RtwTime = 138.5L;
  const long double height = 2;
  const long double antipodeDelay = 69.278876;  // the square root of 69.25^2 + 2^2
  const long double ownLongWay = 138.514440;    // the square root of 138.5^2 + 2^2
  for (int latDeg = -90; latDeg <= 90; latDeg += 5) {
    for (int lonDeg = -180; lonDeg <= 180; lonDeg += 15) {
      SCOPED_TRACE(::testing::Message() << latDeg << ", " << lonDeg);
      // Fractions of a degree make the sines and cosines inexact.
      const long double lat = DegToRad(latDeg + 0.37L * (latDeg % 10 != 0));
      const long double lon = DegToRad(lonDeg + 0.11L);
      const StationEnd end{lat, lon, height, false};
      const StationEnd same{lat, lon, 0, false};
      const StationEnd opposite{-lat, lon > 0 ? lon - Pi : lon + Pi, 0, false};
      for (bool longPath : {false, true}) {
        const long double own = PathDelay(end, same, longPath);
        const long double far = PathDelay(end, opposite, longPath);
        ASSERT_FALSE(std::isnan(own));
        ASSERT_FALSE(std::isnan(far));
        const long double ownExpected = longPath ? ownLongWay : height;
        EXPECT_NEAR(static_cast<double>(own), static_cast<double>(ownExpected), 1e-5);
        EXPECT_NEAR(static_cast<double>(far), static_cast<double>(antipodeDelay), 1e-5);
      }
    }
  }
}

}  // namespace
}  // namespace skylarcs
