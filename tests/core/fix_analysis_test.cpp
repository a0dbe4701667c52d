#include "analysis/fix_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "analysis/fix_fitter.h"
#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "tests/support/normal_noise.h"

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

// A truth drawn at random over Europe, where the stations surround it.
Truth RandomTruth(testing::Noise& noise) { return {40 + 15 * noise.Uniform(), 30 * noise.Uniform()}; }

// The truth's distance from a result in units of its 1-sigma ellipse.
long double Sigmas(const FixResult& r, Truth truth) {
  const long double lat = DegToRad(truth.LatDeg), lon = DegToRad(truth.LonDeg);
  const long double km = GreatCircleKm(r.Lat, r.Lon, lat, lon);
  const long double off = InitialBearing(r.Lat, r.Lon, lat, lon) - r.MajorBearing;
  return std::hypot(km * std::cos(off) / r.MajorKm, km * std::sin(off) / r.MinorKm);
}

const std::vector<std::pair<StationEnd, StationEnd>> kHeightLines = {
    {kLondon, None()}, {kRome, None()}, {kHelsinki, None()}, {kParis, kMoscow}, {kMadrid, kCairo}, {kOslo, kAthens}};

// With a true height the fit does not know (150 to 400 km), each delay off by
// a normal deviate of one half-width and every height typed as 300 km: the
// fitted height lies within its 1-sigma of the truth 68.3% of the time, and
// the truth lies inside the position's 95% ellipse 95% of the time; with the
// typed height kept, the ellipse misses the truth far more often.
TEST(AnalyseFixTest, FittedHeightAndItsEllipseCoverTheTruthAsOftenAsExpected) {
  constexpr int kTrials = 600;
  testing::Noise noise(20261216);
  int heightInside = 0, inside95 = 0, typedInside95 = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const Truth truth = RandomTruth(noise);
    const long double heightKm = 150 + 250 * noise.Uniform();
    std::vector<PositionLine> lines = Through(truth, kHeightLines, 0.1L, heightKm);
    for (PositionLine& line : lines) {
      line.Delay += line.HalfWidth * noise.Next();
      line.Near.HeightTime = 2;
      line.Far.HeightTime = 2;
    }
    const FixAnalysis fitted = AnalyseFix(lines, kRtw, {.FitHeight = true, .LeaveOneOut = false});
    const FixAnalysis typed = AnalyseFix(lines, kRtw, {.FitHeight = false, .LeaveOneOut = false});
    ASSERT_FALSE(fitted.Candidates.empty());
    ASSERT_FALSE(typed.Candidates.empty());
    const FixResult& best = fitted.Candidates.front();
    EXPECT_EQ(best.DegreesOfFreedom, 3);
    heightInside += std::fabs(best.HeightKm - heightKm) <= best.HeightSigmaKm;
    inside95 += Sigmas(best, truth) <= kSigmas95;
    typedInside95 += Sigmas(typed.Candidates.front(), truth) <= kSigmas95;
  }
  EXPECT_NEAR(100.0 * heightInside / kTrials, 68.3, 5);
  EXPECT_NEAR(100.0 * inside95 / kTrials, 95.0, 3);
  EXPECT_LT(100.0 * typedInside95 / kTrials, 85);
}

// One line among four to six off by 5 to 20 half-widths, the others exact, is
// named the suspect in at least 90% of trials, and the fix without it offered
// (or, where the error takes it beyond what any place can give, set aside);
// with every line off by a normal deviate of one half-width and none
// corrupted, a suspect is named in at most 5% of trials.
TEST(AnalyseFixTest, LeavingOneOutNamesTheCorruptedLine) {
  constexpr int kTrials = 300;
  testing::Noise noise(22);
  int named = 0, falselyNamed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const Truth truth = RandomTruth(noise);
    const std::size_t count = 4 + trial % 3;
    const std::vector<PositionLine> exact =
        Through(truth, std::vector<std::pair<StationEnd, StationEnd>>(kSix.begin(), kSix.begin() + count));
    std::vector<PositionLine> lines = exact;
    for (PositionLine& line : lines) line.Delay += line.HalfWidth * noise.Next();
    const FixAnalysis clean = AnalyseFix(lines, kRtw);
    ASSERT_FALSE(clean.Candidates.empty());
    falselyNamed += clean.Suspect.has_value();

    lines = exact;
    const std::size_t bad = trial % count;
    const long double sign = noise.Uniform() < 0.5L ? -1 : 1;
    lines[bad].Delay += sign * (5 + 15 * noise.Uniform()) * lines[bad].HalfWidth;
    const FixAnalysis analysis = AnalyseFix(lines, kRtw);
    ASSERT_FALSE(analysis.Candidates.empty());
    if (!analysis.Excluded.empty()) {
      EXPECT_EQ(analysis.Excluded.front().Index, bad);
      ++named;
    } else if (analysis.Suspect == bad) {
      ++named;
      const FixResult& best = analysis.Candidates.front();
      const FixResult& without = analysis.Candidates.back();
      EXPECT_EQ(without.Without, bad);
      EXPECT_TRUE(std::isnan(without.Residual[bad]));
      EXPECT_EQ(without.ChiSquare, best.ChiSquareWithout[bad]);
      EXPECT_LT(KmTo(without, truth), 0.01L);
      EXPECT_NEAR(static_cast<double>(analysis.SuspectMoveKm),
                  static_cast<double>(GreatCircleKm(without.Lat, without.Lon, best.Lat, best.Lon)), 1e-9);
    }
  }
  EXPECT_GE(100.0 * named / kTrials, 90);
  EXPECT_LE(100.0 * falselyNamed / kTrials, 5);
}

// A measurement no place can give takes no part and is named with its
// reason; the others still find the truth. Hand-worked limits at RTW 138.5 ms
// and 300 km (2 ms): k = 138.5 / 2 pi = 22.043 ms per radian, so the longest
// short path gives sqrt((22.043 pi)^2 + 2^2) = 69.279 ms and the shortest
// long one the same; London and Paris lie 0.0540 rad apart, so their
// difference never exceeds 22.043 x 0.0540 = 1.19 ms.
TEST(AnalyseFixTest, ImpossibleMeasurementsAreSetAsideWithTheirReason) {
  struct Case {
    const char* name;
    StationEnd nearEnd, farEnd;
    long double delay;
    const char* reason;  // "" where the line takes part
  };
  constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
  const Case cases[] = {
      {"1000 ms", kMadrid, None(), 1000, "no place on Earth gives 1000 ms by the short path"},
      {"1e150 ms", kMadrid, None(), 1e150L, "no place on Earth gives 1E150 ms by the short path"},
      {"beyond the antipode", kMadrid, None(), 69.5L, "no place on Earth gives 69.5 ms by the short path"},
      {"within a half-width of the antipode", kMadrid, None(), 69.35L, ""},
      {"below the height term", kMadrid, None(), 1.85L, "no place on Earth gives 1.85 ms by the short path"},
      {"short for the long path", At(40.4L, -3.7L, 300, true), None(), 20,
       "no place on Earth gives 20 ms by the long path"},
      {"wider than the stations", kLondon, kParis, 1.5L,
       "no place on Earth gives a difference of 1.5 ms between its two stations"},
      {"within the stations", kLondon, kParis, 1.1L, ""},
      {"not a number", kMadrid, None(), kNaN, "its delay is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PositionLine> lines = Through(kBucharest, {{kLondon, kCyprus}, {kParis, kMoscow}, {kRome, kHelsinki}});
    lines.push_back({c.nearEnd, c.farEnd, c.delay, 0.1L, 0});
    const FixAnalysis analysis = AnalyseFix(lines, kRtw);
    ASSERT_FALSE(analysis.Candidates.empty());
    if (*c.reason == '\0') {
      EXPECT_TRUE(analysis.Excluded.empty());
      continue;
    }
    ASSERT_EQ(analysis.Excluded.size(), 1u);
    EXPECT_EQ(analysis.Excluded[0].Index, 3u);
    EXPECT_EQ(analysis.Excluded[0].Reason, c.reason);
    EXPECT_TRUE(std::isnan(analysis.Candidates.front().Residual[3]));
    EXPECT_LT(KmTo(analysis.Candidates.front(), kBucharest), 0.01L);
  }
}

// Where no fix can be made, the analysis says why and gives no candidate.
TEST(AnalyseFixTest, NoFixSaysWhy) {
  const std::vector<PositionLine> lines = Through(kBucharest, {{kLondon, kCyprus}, {kParis, kMoscow}});
  for (long double rtw : {0.0L, -138.5L, std::numeric_limits<long double>::quiet_NaN(),
                          std::numeric_limits<long double>::infinity()}) {
    const FixAnalysis analysis = AnalyseFix(lines, rtw);
    EXPECT_TRUE(analysis.Candidates.empty());
    EXPECT_EQ(analysis.Reason, "the RTW time must be a number above 0 ms");
  }
  std::vector<PositionLine> one = lines;
  one[1].Delay = 1000;
  const FixAnalysis analysis = AnalyseFix(one, kRtw);
  EXPECT_TRUE(analysis.Candidates.empty());
  EXPECT_EQ(analysis.Reason, "only one line takes part; a fix needs two");
  EXPECT_EQ(analysis.Excluded.size(), 1u);
  EXPECT_EQ(AnalyseFix(std::span<const PositionLine>{}, kRtw).Reason, "no line takes part");
}

// Two lines cross exactly wherever they cross: nothing can be judged, no
// residual has a deviation of its own, and of the exact crossings the one
// with the smaller ellipse ranks first.
TEST(AnalyseFixTest, TwoLinesJudgeNothing) {
  const std::vector<PositionLine> lines = Through(kBucharest, {{kLondon, kCyprus}, {kRome, None()}});
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  EXPECT_TRUE(analysis.TooFewToJudge);
  EXPECT_FALSE(analysis.Suspect.has_value());
  ASSERT_GE(analysis.Candidates.size(), 2u);
  const auto area = [](const FixResult& r) { return r.MajorKm * r.MinorKm; };
  bool truthFound = false;
  for (const FixResult& r : analysis.Candidates) {
    EXPECT_EQ(r.DegreesOfFreedom, 0);
    EXPECT_TRUE(std::isnan(r.Standardised[0]) && std::isnan(r.Standardised[1]));
    EXPECT_TRUE(std::isnan(r.ChiSquareWithout[0]));
    if (r.ChiSquare < 1e-6L) {
      EXPECT_LE(area(analysis.Candidates.front()), area(r));
    }
    truthFound |= KmTo(r, kBucharest) < 0.01L;
  }
  EXPECT_TRUE(truthFound);
}

// Two absolute lines cross in mirror images across their stations' great
// circle, with the same ellipse but for rounding: the northern crossing ranks
// first, whatever the last digits of the delays (as from a log's text and from
// a detector's doubles).
TEST(AnalyseFixTest, MirrorCrossingsRankNorthFirst) {
  const Truth truth{46.0L, 2.0L};
  const StationEnd rome = kRome, warsaw = At(52.23L, 21.01L);
  for (const long double nudge : {0.0L, 1e-9L, -1e-9L, 2.5e-7L, -2.5e-7L}) {
    std::vector<PositionLine> lines = Through(truth, {{rome, None()}, {warsaw, None()}}, 0.05L);
    lines[0].Delay += nudge;
    const FixAnalysis analysis = AnalyseFix(lines, kRtw);
    ASSERT_GE(analysis.Candidates.size(), 2u) << static_cast<double>(nudge);
    EXPECT_NEAR(static_cast<double>(RadToDeg(analysis.Candidates[0].Lat)), 46.0, 0.01) << static_cast<double>(nudge);
    EXPECT_LT(analysis.Candidates[1].Lat, analysis.Candidates[0].Lat);
  }
}

// With three lines, leaving any one out leaves two that cross exactly: each
// lowers chi-square as much as the next, so none is named.
TEST(AnalyseFixTest, ThreeLinesNameNoSuspect) {
  std::vector<PositionLine> lines = Through(kBucharest, {{kLondon, kCyprus}, {kParis, kMoscow}, {kRome, None()}});
  lines[1].Delay += 20 * lines[1].HalfWidth;
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  ASSERT_FALSE(analysis.Candidates.empty());
  EXPECT_FALSE(analysis.TooFewToJudge);
  EXPECT_FALSE(analysis.Suspect.has_value());
  for (long double without : analysis.Candidates.front().ChiSquareWithout) EXPECT_LT(without, 1e-6L);
}

// For a fit that is linear near its minimum, leaving line i out lowers
// chi-square by exactly its standardised residual squared, r_i^2 / (1 - h_ii)
// (the deleted residual of regression diagnostics); the two computations
// agree on noisy lines, and the corrupted line stands out in both.
TEST(AnalyseFixTest, StandardisedResidualsMatchTheirLeaveOneOutDrop) {
  testing::Noise noise(7);
  std::vector<PositionLine> lines = Through(kBucharest, kSix);
  for (PositionLine& line : lines) line.Delay += 0.3L * line.HalfWidth * noise.Next();
  lines[2].Delay += 8 * lines[2].HalfWidth;
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  ASSERT_FALSE(analysis.Candidates.empty());
  const FixResult& best = analysis.Candidates.front();
  std::size_t largest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const long double drop = best.ChiSquare - best.ChiSquareWithout[i];
    const long double squared = best.Standardised[i] * best.Standardised[i];
    EXPECT_NEAR(static_cast<double>(drop), static_cast<double>(squared), 0.02 * static_cast<double>(squared) + 0.01);
    if (std::fabs(best.Standardised[i]) > std::fabs(best.Standardised[largest])) largest = i;
  }
  EXPECT_EQ(largest, 2u);
  EXPECT_EQ(analysis.Suspect, 2u);
}

// The stations' delays at the seed grid's nodes worked out beforehand (as a
// night does for its sweeps) change nothing, bit for bit, whether the tables
// hold every end, some of them, or only ends of other heights.
TEST(AnalyseFixTest, SeedEndTablesGiveTheSameAnalysis) {
  std::vector<PositionLine> lines = Through(kBucharest, kSix);
  const long double offsets[6] = {0.8L, -1.1L, 0.3L, 1.4L, -0.6L, -0.2L};
  for (std::size_t k = 0; k < lines.size(); ++k) lines[k].Delay += offsets[k] * lines[k].HalfWidth;
  SeedEndTables every, some, otherHeights;
  for (const PositionLine& line : lines) {
    for (const StationEnd& end : {line.Near, line.Far}) {
      if (end.Lat >= NoStation) continue;
      every.Add(end, kRtw);
      if (&line == &lines.front()) some.Add(end, kRtw);
      StationEnd higher = end;
      higher.HeightTime += 1;
      otherHeights.Add(higher, kRtw);
    }
  }
  ASSERT_EQ(every.Size(), 8u);  // London, Cyprus, Paris, Moscow, Rome, Helsinki, Madrid, Cairo
  const FixAnalysis plain = AnalyseFix(lines, kRtw, {.FitHeight = false, .LeaveOneOut = true});
  ASSERT_FALSE(plain.Candidates.empty());
  for (const SeedEndTables* tables : {&every, &some, &otherHeights}) {
    const FixAnalysis shared = AnalyseFix(lines, kRtw, {.FitHeight = false, .LeaveOneOut = true, .SeedEnds = tables});
    ASSERT_EQ(shared.Candidates.size(), plain.Candidates.size());
    for (std::size_t c = 0; c < plain.Candidates.size(); ++c) {
      const FixResult &p = plain.Candidates[c], &q = shared.Candidates[c];
      EXPECT_EQ(q.Lat, p.Lat);
      EXPECT_EQ(q.Lon, p.Lon);
      EXPECT_EQ(q.ChiSquare, p.ChiSquare);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(q.ChiSquareWithout[i] == p.ChiSquareWithout[i] ||
                    (std::isnan(q.ChiSquareWithout[i]) && std::isnan(p.ChiSquareWithout[i])));
      }
    }
  }
}

// The contours of the chi-square map part the grid: at every place on the map
// chi-square above its minimum, worked out here on the exact model, lies below
// a level where the map puts the place inside it and above where outside,
// but for places within one grid step of the edge; every contour point lies on
// its level; a place inside a ring is inside its region.
TEST(Chi2MapTest, ContoursPartTheGridAtTheirLevels) {
  testing::Noise noise(3);
  std::vector<PositionLine> lines =
      Through(kBucharest, {{kLondon, kCyprus}, {kParis, kMoscow}, {kRome, None()}, {kHelsinki, None()}}, 0.5L);
  for (PositionLine& line : lines) line.Delay += line.HalfWidth * noise.Next();
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  ASSERT_FALSE(analysis.Candidates.empty());
  const MapViewSettings view{DegToRad(kBucharest.LonDeg), DegToRad(kBucharest.LatDeg), 1800, true};
  const Chi2Grid grid = ViewGrid(view, 3);
  const Chi2Map map = ComputeChi2Map(lines, kRtw, analysis, grid);
  EXPECT_EQ(map.Minimum, analysis.Candidates.front().ChiSquare);
  EXPECT_EQ(map.Regions, (std::array<int, 3>{1, 1, 1}));
  EXPECT_FALSE(map.Ambiguous());

  const auto exactDelta = [&](const GeoPoint& at) {
    long double chi = 0;
    for (const PositionLine& line : lines) {
      const long double z = (LineModelValue(line, at.Lat, at.Lon, kRtw) - line.Delay) / line.HalfWidth;
      chi += z * z;
    }
    return static_cast<double>(chi - map.Minimum);
  };
  // How much chi-square can change between neighbouring places, here.
  double stepChange = 0;
  std::vector<double> exact(grid.Points.size(), std::nan(""));
  for (std::size_t p = 0; p < grid.Points.size(); ++p) {
    if (!std::isnan(grid.Points[p].Lat)) exact[p] = exactDelta(grid.Points[p]);
  }
  for (int r = 0; r < grid.Rows; ++r) {
    for (int c = 0; c + 1 < grid.Columns; ++c) {
      const double a = exact[r * grid.Columns + c], b = exact[r * grid.Columns + c + 1];
      if (!std::isnan(a) && !std::isnan(b) && std::min(a, b) < 20) stepChange = std::max(stepChange, std::fabs(a - b));
    }
  }
  ASSERT_GT(stepChange, 0);
  ASSERT_LT(stepChange, 1.5);  // the regions span many places
  int insideFirst = 0;
  for (std::size_t p = 0; p < grid.Points.size(); ++p) {
    if (std::isnan(exact[p])) continue;
    const int level = map.LevelAt(static_cast<int>(p % grid.Columns), static_cast<int>(p / grid.Columns));
    insideFirst += level == 1;
    for (int l = 1; l <= 3; ++l) {
      const double value = Chi2Levels[l - 1];
      if (level != 0 && level <= l) {
        EXPECT_LT(exact[p], value + 1e-3) << p;
      } else {
        EXPECT_GT(exact[p], value - 1e-3) << p;
      }
    }
  }
  EXPECT_GT(insideFirst, 20);

  int rings = 0;
  for (const Chi2Contour& contour : map.Contours) {
    const double value = Chi2Levels[contour.Level - 1];
    for (const Chi2Vertex& v : contour.Points) EXPECT_NEAR(exactDelta(v.At), value, stepChange / 4);
    if (!contour.Closed) continue;
    ++rings;
    // Even-odd rule in grid units, against the places' own levels.
    for (int r = 0; r < grid.Rows; ++r) {
      for (int c = 0; c < grid.Columns; ++c) {
        const double d = exact[r * grid.Columns + c];
        if (std::isnan(d) || std::fabs(d - value) < stepChange) continue;
        bool inside = false;
        const std::vector<Chi2Vertex>& ring = contour.Points;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
          if ((ring[i].Row > r) != (ring[j].Row > r) &&
              c < ring[j].Column + (r - ring[j].Row) * (ring[i].Column - ring[j].Column) / (ring[i].Row - ring[j].Row)) {
            inside = !inside;
          }
        }
        EXPECT_EQ(inside, d < value) << "level " << contour.Level << " at " << c << ", " << r;
      }
    }
  }
  EXPECT_EQ(rings, 3);
}

// The grid of a view's pixels holds the places the projection puts there, in
// both views, and none outside the disc.
TEST(Chi2MapTest, ViewGridHoldsTheProjectionsPlaces) {
  const MapViewSettings views[] = {{0, 0, 180, false},
                                   {DegToRad(26.1L), DegToRad(44.4L), 900, true},
                                   {DegToRad(170.0L), DegToRad(-80.0L), 180, true}};
  for (const MapViewSettings& view : views) {
    const Chi2Grid grid = ViewGrid(view, 3);
    ASSERT_EQ(grid.Points.size(), static_cast<std::size_t>(grid.Columns * grid.Rows));
    EXPECT_EQ(grid.WrapsColumns, !view.Zoomed);
    for (std::size_t p = 0; p < grid.Points.size(); p += 7) {
      const long double x = grid.FirstX + grid.Step * static_cast<long double>(p % grid.Columns);
      const long double y = grid.FirstY - grid.Step * static_cast<long double>(p / grid.Columns);
      long double lat = 0, lon = 0;
      UnprojectPoint(view, x, y, lat, lon);
      if (!(lat < Pi)) {
        EXPECT_TRUE(std::isnan(grid.Points[p].Lat)) << x << ", " << y;
        continue;
      }
      EXPECT_LT(GreatCircleKm(lat, lon, grid.Points[p].Lat, grid.Points[p].Lon), 1e-6L) << x << ", " << y;
    }
  }
}

// Two lines crossing twice fit equally well at both crossings: two regions at
// every level, and the map says the fix is ambiguous.
TEST(Chi2MapTest, TwoCrossingsMakeTwoRegions) {
  const std::vector<PositionLine> lines = Through(kBucharest, {{kLondon, None()}, {kCairo, None()}});
  const FixAnalysis analysis = AnalyseFix(lines, kRtw);
  const MapViewSettings view{DegToRad(20.0L), DegToRad(40.0L), 900, true};
  const Chi2Map map = ComputeChi2Map(lines, kRtw, analysis, ViewGrid(view, 2));
  EXPECT_EQ(map.Regions, (std::array<int, 3>{2, 2, 2}));
  EXPECT_TRUE(map.Ambiguous());
}

}  // namespace
}  // namespace skylarcs
