#include "analysis/fix_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"

namespace skylarcs {
namespace {

constexpr long double kRtw = 138.5L;

StationEnd At(long double latDeg, long double lonDeg, long double heightKm = 300, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightKm / kHeightKmPerMs, longPath};
}
StationEnd None() { return {NoStation, 0, 0, false}; }

const StationEnd kLondon = At(51.5L, -0.12L), kParis = At(48.86L, 2.35L), kRome = At(41.9L, 12.5L),
                 kMoscow = At(55.75L, 37.6L), kCyprus = At(35.2L, 33.4L), kMadrid = At(40.4L, -3.7L),
                 kHelsinki = At(60.2L, 24.9L), kCairo = At(30.0L, 31.2L), kOslo = At(59.9L, 10.75L),
                 kLisbon = At(38.7L, -9.1L), kAthens = At(37.98L, 23.7L), kBerlin = At(52.5L, 13.4L);

struct Truth {
  long double LatDeg, LonDeg;
};
const Truth kBucharest{44.43L, 26.10L};

// Lines from (near, far) pairs (far None() for an absolute line), each with the
// delay the model gives at the truth under heights of heightKm.
std::vector<PositionLine> Through(Truth truth, const std::vector<std::pair<StationEnd, StationEnd>>& ends,
                                  long double halfWidth = 0.1L, long double heightKm = 300) {
  std::vector<PositionLine> lines;
  for (auto [nearEnd, farEnd] : ends) {
    nearEnd.HeightTime = heightKm / kHeightKmPerMs;
    if (farEnd.Lat < NoStation) farEnd.HeightTime = heightKm / kHeightKmPerMs;
    PositionLine line{nearEnd, farEnd, 0, halfWidth, 0};
    line.Delay = LineModelValue(line, DegToRad(truth.LatDeg), DegToRad(truth.LonDeg), kRtw);
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::pair<StationEnd, StationEnd>> kSix = {{kLondon, kCyprus}, {kParis, kMoscow},
                                                             {kRome, kHelsinki}, {kMadrid, kCairo},
                                                             {kHelsinki, None()}, {kRome, None()}};

long double KmTo(const FixResult& r, Truth truth) {
  return GreatCircleKm(r.Lat, r.Lon, DegToRad(truth.LatDeg), DegToRad(truth.LonDeg));
}

// The six-row table's fix and the analysis of the same rows agree candidate by
// candidate: one search serves both.
TEST(AnalyseFixTest, SixRowsGiveFindFixesAnswers) {
  std::vector<PositionLine> used = Through(kBucharest, kSix);
  const long double offsets[6] = {0.8L, -1.1L, 0.3L, 1.4L, -0.6L, -0.2L};
  for (std::size_t k = 0; k < used.size(); ++k) used[k].Delay += offsets[k] * used[k].HalfWidth;
  // Row 3 idle, row 5 with no half-width: neither takes part.
  std::array<PositionLine, kLineCount> rows{};
  rows[0] = used[0];
  rows[1] = used[1];
  rows[2] = {None(), None(), 0, 0.1L, 0};
  rows[3] = used[3];
  rows[4] = used[4];
  rows[4].HalfWidth = 0;
  rows[5] = used[5];
  const std::vector<FixCandidate> fixes = FindFixes(rows, kRtw);
  const FixAnalysis analysis = AnalyseFix(rows, kRtw, {.FitHeight = false, .LeaveOneOut = false});
  ASSERT_FALSE(fixes.empty());
  ASSERT_EQ(analysis.Candidates.size(), fixes.size());
  for (std::size_t c = 0; c < fixes.size(); ++c) {
    const FixResult& r = analysis.Candidates[c];
    EXPECT_EQ(r.Lat, fixes[c].Lat);
    EXPECT_EQ(r.Lon, fixes[c].Lon);
    EXPECT_EQ(r.ChiSquare, fixes[c].ChiSquare);
    EXPECT_EQ(r.MajorKm, fixes[c].MajorKm);
    EXPECT_EQ(r.MinorKm, fixes[c].MinorKm);
    EXPECT_EQ(r.DegreesOfFreedom, 2);
    EXPECT_TRUE(std::isnan(r.HeightKm) && std::isnan(r.HeightSigmaKm));
    ASSERT_EQ(r.Residual.size(), 6u);
    for (int i = 0; i < kLineCount; ++i) {
      if (std::isnan(fixes[c].Residual[i])) {
        EXPECT_TRUE(std::isnan(r.Residual[i]));
      } else {
        EXPECT_EQ(r.Residual[i], fixes[c].Residual[i]);
      }
    }
    EXPECT_STREQ(FixQuality(r), FixQuality(fixes[c]));
  }
  EXPECT_TRUE(analysis.Excluded.empty());
  EXPECT_TRUE(analysis.Reason.empty());
}

// A sweep of the measurement log has more lines than the table has rows.
TEST(AnalyseFixTest, TwelveLinesMeetAtTheTruth) {
  const std::vector<PositionLine> lines =
      Through(kBucharest, {{kLondon, kCyprus}, {kParis, kMoscow}, {kRome, kHelsinki}, {kMadrid, kCairo},
                           {kHelsinki, None()}, {kRome, None()}, {kOslo, kAthens}, {kLisbon, kBerlin},
                           {kBerlin, kCairo}, {kAthens, None()}, {kOslo, None()}, {kLisbon, kMoscow}});
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  ASSERT_FALSE(analysis.Candidates.empty());
  const FixResult& best = analysis.Candidates.front();
  EXPECT_LT(KmTo(best, kBucharest), 0.01L);
  EXPECT_LT(best.ChiSquare, 1e-6L);
  EXPECT_EQ(best.DegreesOfFreedom, 10);
  EXPECT_EQ(best.Residual.size(), 12u);
  EXPECT_STREQ(FixQuality(best), "good");
  EXPECT_FALSE(analysis.Suspect.has_value());
  EXPECT_FALSE(analysis.TooFewToJudge);
  // The ellipse drawn for a result is its own: the 1-sigma ellipse's first
  // point lies MajorKm from the fix on the major axis's bearing.
  const std::vector<GeoPoint> ellipse = ErrorEllipsePoints(best, 1, 4);
  ASSERT_EQ(ellipse.size(), 4u);
  EXPECT_NEAR(static_cast<double>(GreatCircleKm(best.Lat, best.Lon, ellipse[0].Lat, ellipse[0].Lon)),
              static_cast<double>(best.MajorKm), 1e-6);
  EXPECT_NEAR(static_cast<double>(GreatCircleKm(best.Lat, best.Lon, ellipse[1].Lat, ellipse[1].Lon)),
              static_cast<double>(best.MinorKm), 1e-6);
}

}  // namespace
}  // namespace skylarcs
