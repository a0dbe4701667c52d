// FindFixes on a seeded set of random cases of two to six lines, against the
// candidates it gave when they were written down (tests/core/fix_pins.inc):
// the search may get faster, never different. Same count; positions within
// 1 m; chi-square and the ellipse's axes within a relative 1e-6.
//
// To write the table again (only after a deliberate change of the answers):
// SKYLARCS_WRITE_FIX_PINS=tests/core/fix_pins.inc core_tests --gtest_filter='FixPins.*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/fix.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "tests/support/normal_noise.h"

namespace skylarcs {
namespace {

struct Pin {
  int Case;
  long double Lat, Lon, Chi, MajorKm, MinorKm, MajorBearing;
};

constexpr Pin kPins[] = {
#include "fix_pins.inc"
};

constexpr int kCases = 60;
constexpr long double kRtw = 138.5L;

// A station within about 40 degrees of the truth.
StationEnd StationNear(testing::Noise& noise, long double latDeg, long double lonDeg, long double heightTime,
                       bool longPath) {
  const long double lat = std::clamp(latDeg + (noise.Uniform() - 0.5L) * 60, -89.0L, 89.0L);
  const long double lon = lonDeg + (noise.Uniform() - 0.5L) * 80;
  return {DegToRad(lat), DegToRad(lon), heightTime, longPath};
}

// Case c: two to six lines through a random truth, each a difference or an
// absolute line (now and then by the long path), heights 150 to 450 km,
// half-widths 0.05 to 0.2 ms, delays off by up to 1.5 half-widths.
std::array<PositionLine, kLineCount> CaseLines(int c) {
  testing::Noise noise(0x5eed0000u + static_cast<std::uint64_t>(c));
  const long double latDeg = (noise.Uniform() - 0.5L) * 150, lonDeg = (noise.Uniform() - 0.5L) * 360;
  const int count = 2 + static_cast<int>(noise.Uniform() * 5);
  const StationEnd none{NoStation, 0, 0, false};
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& line : lines) line = {none, none, 0, 0.1L, 0};
  for (int k = 0; k < count; ++k) {
    const long double height = (150 + noise.Uniform() * 300) / 150;
    const bool longPath = noise.Uniform() < 0.1L;
    const StationEnd nearEnd = StationNear(noise, latDeg, lonDeg, height, longPath);
    const bool difference = noise.Uniform() < 0.6L;
    const StationEnd farEnd = difference ? StationNear(noise, latDeg, lonDeg, height, false) : none;
    lines[k] = {nearEnd, farEnd, 0, 0.05L + 0.15L * noise.Uniform(), 0};
    lines[k].Delay = LineModelValue(lines[k], DegToRad(latDeg), DegToRad(lonDeg), kRtw) +
                     (noise.Uniform() - 0.5L) * 3 * lines[k].HalfWidth;
  }
  return lines;
}

bool Near(long double value, long double pinned) {
  return std::fabs(value - pinned) <= 1e-6L * std::fabs(pinned) + 1e-9L;
}

TEST(FixPins, FindFixesGivesThePinnedCandidates) {
  if (const char* path = std::getenv("SKYLARCS_WRITE_FIX_PINS")) {
    std::FILE* out = std::fopen(path, "w");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "// Written by fix_pins_test.cpp: case, lat, lon (rad), chi-square, major, minor (km), bearing.\n");
    for (int c = 0; c < kCases; ++c) {
      for (const FixCandidate& f : FindFixes(CaseLines(c), kRtw)) {
        std::fprintf(out, "{%d, %.21LgL, %.21LgL, %.21LgL, %.21LgL, %.21LgL, %.21LgL},\n", c, f.Lat, f.Lon,
                     f.ChiSquare, f.MajorKm, f.MinorKm, f.MajorBearing);
      }
    }
    std::fclose(out);
    GTEST_SKIP() << "pins written to " << path;
  }
  std::size_t next = 0;
  for (int c = 0; c < kCases; ++c) {
    SCOPED_TRACE(c);
    std::vector<Pin> pinned;
    for (; next < std::size(kPins) && kPins[next].Case == c; ++next) pinned.push_back(kPins[next]);
    const std::vector<FixCandidate> found = FindFixes(CaseLines(c), kRtw);
    ASSERT_EQ(found.size(), pinned.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      SCOPED_TRACE(i);
      const FixCandidate& f = found[i];
      const Pin& p = pinned[i];
      EXPECT_LT(GreatCircleKm(f.Lat, f.Lon, p.Lat, p.Lon), 1e-3L);
      EXPECT_TRUE(Near(f.ChiSquare, p.Chi)) << f.ChiSquare << " against " << p.Chi;
      EXPECT_TRUE(Near(f.MajorKm, p.MajorKm)) << f.MajorKm << " against " << p.MajorKm;
      EXPECT_TRUE(Near(f.MinorKm, p.MinorKm)) << f.MinorKm << " against " << p.MinorKm;
      // The bearing means nothing where the ellipse is nearly a circle.
      if (p.MajorKm > 1.01L * p.MinorKm) {
        const long double turn = std::remainder(f.MajorBearing - p.MajorBearing, Pi);
        EXPECT_LT(std::fabs(turn), 1e-5L) << f.MajorBearing << " against " << p.MajorBearing;
      }
    }
  }
  EXPECT_EQ(next, std::size(kPins));
}

}  // namespace
}  // namespace skylarcs
