// The delay model's forms beside the exact path: the double-precision
// estimate within its stated bound, the slopes, the gradient bound and far
// minus near.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/angles.h"
#include "geometry/path_delay.h"

namespace skylarcs {
namespace {

StationEnd At(long double latDeg, long double lonDeg, long double heightTime = 0, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightTime, longPath};
}

// cosA as the tracer and the fix's grid form it: unit vectors worked out in
// long double, rounded to double, their dot product in double.
double EstimateCos(const StationEnd& end, const StationEnd& point) {
  const Vec3 s = UnitVector(end.Lat, end.Lon);
  const Vec3 p = UnitVector(point.Lat, point.Lon);
  return static_cast<double>(s.X) * static_cast<double>(p.X) + static_cast<double>(s.Y) * static_cast<double>(p.Y) +
         static_cast<double>(s.Z) * static_cast<double>(p.Z);
}

// The point an arc of `arc` radians from f's point along the bearing whose
// east and north parts are (east, north), a unit pair.
PointFrame Moved(const PointFrame& f, long double east, long double north, long double arc) {
  const long double c = std::cos(arc), s = std::sin(arc);
  const Vec3 q{c * f.P.X + s * (east * f.East.X + north * f.North.X),
               c * f.P.Y + s * (east * f.East.Y + north * f.North.Y),
               c * f.P.Z + s * (east * f.East.Z + north * f.North.Z)};
  return PointFrame::At(std::atan2(q.Z, std::hypot(q.X, q.Y)), std::atan2(q.Y, q.X));
}

TEST(DelayModel, EstimateLiesWithinItsBoundOfTheExactPath) {
  struct Case {
    const char* name;
    StationEnd end;
    StationEnd point;
  };
  const std::vector<Case> cases = {
      {"quarter circle", At(0, 0, 2), At(0, 90)},
      {"coincident", At(0, 0, 2), At(0, 0)},
      {"coincident off the axes", At(51.5L, -0.12L, 2), At(51.5L, -0.12L)},
      {"coincident at a pole", At(90, 0, 1), At(90, 37)},
      {"a hair apart", At(44.43L, 26.1L, 2), At(44.43L, 26.1000001L)},
      {"antipode", At(0, 0, 2), At(0, 180)},
      {"antipode across the pole", At(40, 30, 2), At(-40, -150)},
      {"a hair from the antipode", At(40, 30, 2), At(-40, -149.9999999L)},
      {"pole to pole", At(90, 0), At(-90, 0)},
      {"negative height", At(-33.9L, 18.4L, -1.5L), At(35.7L, 139.7L)},
      {"no height", At(60.2L, 24.9L), At(-12, -77)},
  };
  for (const long double rtwTime : {138.5L, 140.0L, 1.0L, 1e4L}) {
    for (const Case& c : cases) {
      for (const bool longPath : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", RTW " << static_cast<double>(rtwTime)
                                          << (longPath ? ", the long way" : ""));
        const long double exact = PathDelay(c.end, c.point, longPath, rtwTime);
        const double estimate =
            EstimatePathDelay(EstimateEnd::Of(rtwTime, c.end.HeightTime, longPath), EstimateCos(c.end, c.point));
        const double bound = static_cast<double>(std::fabs(MsPerRadian(rtwTime))) * kEstimateAngleError +
                             kEstimateRelativeSlack * static_cast<double>(rtwTime + std::fabs(c.end.HeightTime));
        EXPECT_LE(std::fabs(estimate - static_cast<double>(exact)), bound);
        EXPECT_LE(bound, EstimateSlack(rtwTime, c.end.HeightTime));
      }
    }
  }
}

// Station at 0 N 0 E, HeightTime 2, the point at 0 N 90 E, RtwTime 138.5:
// k = 138.5 / 2 pi = 22.04296 ms per radian and t = 34.625, delay 34.68271.
// East from the point lengthens the path one for one, so d delay / d east =
// k t / delay = 22.00628 ms per radian; north runs square to the path: 0.
// d delay / d h = 2 / 34.68271 = 0.05767. The long way, t = 103.875: the path
// shortens eastwards, -22.03887, and d delay / d h = 2 / 103.89425 = 0.01925.
TEST(DelayModel, SlopesByHand) {
  struct Case {
    bool longPath;
    long double radius;
    long double delay, east, height;
  };
  const Case cases[] = {
      {false, 1, 34.682714L, 22.006279L, 0.0576656L},
      {false, 6371, 34.682714L, 22.006279L / 6371, 0.0576656L},
      {true, 1, 103.894252L, -22.038875L, 0.0192503L},
  };
  const VectorEnd station = VectorEnd::Of(At(0, 0, 2));
  const PointFrame point = PointFrame::At(0, DegToRad(90.0L));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.longPath ? "the long way" : "short") << ", radius "
                                      << static_cast<double>(c.radius));
    const VectorEnd end{station.Position, station.HeightTime, c.longPath};
    const DelaySlope slope = PathDelaySlope(end, point, MsPerRadian(138.5L), c.radius);
    EXPECT_NEAR(static_cast<double>(slope.Delay), static_cast<double>(c.delay), 1e-6);
    EXPECT_NEAR(static_cast<double>(slope.East), static_cast<double>(c.east), 1e-6 / static_cast<double>(c.radius));
    EXPECT_NEAR(static_cast<double>(slope.North), 0, 1e-15);
    EXPECT_NEAR(static_cast<double>(HeightSlope(slope.Delay, end.HeightTime)), static_cast<double>(c.height), 1e-7);
  }
}

TEST(DelayModel, SlopesMatchCentralDifferences) {
  struct Case {
    const char* name;
    StationEnd end;
    StationEnd point;
  };
  const std::vector<Case> cases = {
      {"Europe", At(51.5L, -0.12L, 2), At(44.43L, 26.1L)},
      {"the long way", At(51.5L, -0.12L, 2, true), At(44.43L, 26.1L)},
      {"across the equator", At(-33.9L, 18.4L, 1.5L), At(35.7L, 139.7L)},
      {"near the pole", At(78.2L, 15.6L, 0.5L), At(89.5L, -120)},
      {"without height", At(10, 20), At(-30, 100)},
  };
  const long double k = MsPerRadian(138.5L);
  const long double step = 1e-6L;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VectorEnd end = VectorEnd::Of(c.end);
    const PointFrame f = PointFrame::At(c.point.Lat, c.point.Lon);
    const DelaySlope slope = PathDelaySlope(end, f, k, 1);
    const auto delayAt = [&](const PointFrame& g) { return PathDelaySlope(end, g, k, 1).Delay; };
    const long double east = (delayAt(Moved(f, 1, 0, step)) - delayAt(Moved(f, 1, 0, -step))) / (2 * step);
    const long double north = (delayAt(Moved(f, 0, 1, step)) - delayAt(Moved(f, 0, 1, -step))) / (2 * step);
    EXPECT_NEAR(static_cast<double>(slope.East), static_cast<double>(east), 1e-6);
    EXPECT_NEAR(static_cast<double>(slope.North), static_cast<double>(north), 1e-6);
    // The exact path moves the same way (its A is held in double).
    const auto exactAt = [&](long double dLat) {
      return PathDelay(c.end, {c.point.Lat + dLat, c.point.Lon, 0, false}, c.end.LongPath, 138.5L);
    };
    EXPECT_NEAR(static_cast<double>(slope.North), static_cast<double>((exactAt(1e-5L) - exactAt(-1e-5L)) / 2e-5L),
                1e-4);
    // And with respect to the height.
    const auto heightAt = [&](long double dh) {
      VectorEnd e = end;
      e.HeightTime += dh;
      return PathDelaySlope(e, f, k, 1).Delay;
    };
    EXPECT_NEAR(static_cast<double>(HeightSlope(slope.Delay, end.HeightTime)),
                static_cast<double>((heightAt(step) - heightAt(-step)) / (2 * step)), 1e-7);
  }
}

// The slopes' double twin: the hand-checked quarter circle in double, and on
// random ends and points (the long way, at the station and its antipode, every
// height and round-the-world time) its delay within kSlopeDoubleError (|R| +
// |h|) of the long double's, whose own error is some 1e-18 of it; its
// derivatives those of the long double's away from the cone points.
TEST(DelayModel, SlopesDoubleTwinLiesWithinItsBound) {
  const auto twinEnd = [](const StationEnd& end) { return BasicVectorEnd<double>::Of(end); };
  const BasicDelaySlope<double> quarter = PathDelaySlope(
      twinEnd(At(0, 0, 2)), BasicPointFrame<double>::At(0, static_cast<double>(DegToRad(90.0L))),
      static_cast<double>(MsPerRadian(138.5L)), 1);
  EXPECT_NEAR(quarter.Delay, 34.682714, 1e-6);
  EXPECT_NEAR(quarter.East, 22.006279, 1e-6);
  EXPECT_NEAR(quarter.North, 0, 1e-15);

  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0;
  for (const long double rtwTime : {138.5L, 20.0L, 1e4L}) {
    for (int trial = 0; trial < 3000; ++trial) {
      const StationEnd end = At(-90 + 180 * unit(random), -180 + 360 * unit(random),
                                trial % 11 == 0 ? 0 : 5 * unit(random), trial % 3 == 0);
      // Every tenth point at the station or its antipode, or a hair from them.
      double lat = static_cast<double>(DegToRad(-90 + 180 * unit(random)));
      double lon = static_cast<double>(DegToRad(-180 + 360 * unit(random)));
      if (trial % 10 >= 1 && trial % 10 <= 3) {
        const bool antipode = trial % 10 == 2;
        lat = static_cast<double>(antipode ? -end.Lat : end.Lat) + (trial % 10 == 3 ? 1e-9 : 0);
        lon = static_cast<double>(antipode ? end.Lon + Pi : end.Lon);
      }
      const BasicDelaySlope<double> twin = PathDelaySlope(twinEnd(end), BasicPointFrame<double>::At(lat, lon),
                                                          static_cast<double>(MsPerRadian(rtwTime)), 6371);
      const DelaySlope wide = PathDelaySlope(VectorEnd::Of(end), PointFrame::At(lat, lon), MsPerRadian(rtwTime), 6371);
      SCOPED_TRACE(::testing::Message() << "trial " << trial << ", RTW " << static_cast<double>(rtwTime));
      EXPECT_LE(std::fabs(twin.Delay - static_cast<double>(wide.Delay)),
                kSlopeDoubleError * static_cast<double>(rtwTime + std::fabs(end.HeightTime)));
      const long double c = Dot(UnitVector(end.Lat, end.Lon), UnitVector(lat, lon));
      if (std::fabs(c) < 1 - 1e-6L) {
        ++compared;
        const double scale = static_cast<double>(MsPerRadian(rtwTime)) / 6371;
        EXPECT_NEAR(twin.East, static_cast<double>(wide.East), 1e-9 * scale);
        EXPECT_NEAR(twin.North, static_cast<double>(wide.North), 1e-9 * scale);
      }
    }
  }
  EXPECT_GT(compared, 6000);
}

// |R| / 2 pi per radian for one delay, twice that for far minus near: along
// arcs of every length from a metre to a tenth of the Earth, in every
// direction, near and far from the stations.
// The slope along the path's angle, by hand: with k = 138.5 / 2 pi ms per
// radian and h = 2 ms, at a quarter circle t = k pi / 2 = 34.625 ms, the delay
// sqrt(34.625^2 + 4) = 34.68271 ms and the slope k t / delay = 22.00628; with
// no height it is k itself, also where the angle and the delay are 0.
TEST(DelayModel, SlopeAlongThePathByHand) {
  const double k = 138.5 / (2 * 3.14159265358979323846);
  struct Case {
    const char* name;
    double along, height, slope;
  };
  const Case cases[] = {
      {"quarter circle", 3.14159265358979323846 / 2, 2, 22.00628},
      {"no height", 1, 0, k},
      {"at the station", 0, 0, k},
      {"at the station, with a height", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(DelayPerRadianAlong(c.along, k, c.height), c.slope, 1e-5);
  }
}

TEST(DelayModel, GradientBoundHoldsAlongShortMoves) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> unit(0, 1);
  const auto randomEnd = [&](bool longPath) {
    return VectorEnd::Of(
        At(-90 + 180 * unit(random), -180 + 360 * unit(random), 3 * unit(random), longPath));
  };
  for (const long double rtwTime : {138.5L, 20.0L}) {
    const long double k = MsPerRadian(rtwTime);
    for (int trial = 0; trial < 2000; ++trial) {
      const bool hasFar = trial % 2 == 1;
      const VectorEnd nearEnd = randomEnd(trial % 5 == 0);
      const VectorEnd farEnd = randomEnd(trial % 7 == 0);
      const PointFrame from = PointFrame::At(DegToRad(-90 + 180 * unit(random)), DegToRad(-180 + 360 * unit(random)));
      const long double bearing = 2 * Pi * unit(random);
      const long double arc = std::pow(10.0L, -6.8L + 5.8L * unit(random));
      const PointFrame to = Moved(from, std::sin(bearing), std::cos(bearing), arc);
      const auto value = [&](const PointFrame& f) {
        return FarMinusNear(hasFar, [&](LineEnd which) {
          return PathDelaySlope(which == LineEnd::Far ? farEnd : nearEnd, f, k, 1).Delay;
        });
      };
      const long double change = std::fabs(value(to) - value(from));
      EXPECT_LE(static_cast<double>(change), DelayGradientBound(rtwTime, hasFar) * static_cast<double>(arc) * (1 + 1e-9) + 1e-12)
          << "trial " << trial;
    }
  }
}

TEST(DelayModel, FarMinusNearEvaluatesTheFarEndOnlyWhereThereIsOne) {
  int farCalls = 0;
  const auto delayAt = [&](LineEnd which) {
    if (which == LineEnd::Far) {
      ++farCalls;
      return 30.5L;
    }
    return 12.25L;
  };
  EXPECT_EQ(FarMinusNear(false, delayAt), 12.25L);
  EXPECT_EQ(farCalls, 0);
  EXPECT_EQ(FarMinusNear(true, delayAt), 18.25L);
  EXPECT_EQ(farCalls, 1);
  const DelaySlope slope = FarMinusNear(true, [](LineEnd which) {
    return which == LineEnd::Far ? DelaySlope{10, 1, 2} : DelaySlope{4, 0.5L, -1};
  });
  EXPECT_EQ(slope.Delay, 6);
  EXPECT_EQ(slope.East, 0.5L);
  EXPECT_EQ(slope.North, 3);
}

}  // namespace
}  // namespace skylarcs
