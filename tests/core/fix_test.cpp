/*
 * Checks that FindFixes recovers a known position from delay lines, together with the
 * great-circle, error-ellipse, quality-word and locator functions around it. A typical fix test
 * chooses a truth in degrees, lets LinesThrough fill in the delays that LineModelValue predicts
 * there, runs FindFixes and measures how far a candidate lies from the truth. An error shared by
 * model and search would cancel out that way, so a few delays are worked by hand instead. The
 * FixTest cases share the global RtwTime, which must be set before lines are built or fitted
 * without an explicit time; LongPathFixTest passes its own. ExpectWellFormed holds the rules for a
 * candidate list, degenerate input included.
 */
#include "analysis/fix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "tests/support/normal_noise.h"

namespace skylarcs {
namespace {

// Serves as bad input, as the mark of a line that took no part, and in the route table as "do not
// check this figure".
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// Holds RtwTime for one test and puts the old value back.
class FixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = RtwTime;
    // LineModelValue and FindFixes fall back on this global when called without a time, so it has
    // to be in place before LinesThrough works out any delay.
    RtwTime = 138.5L;
  }
  // Runs even when an ASSERT ends the test body early, so a test may leave RtwTime at NaN or a
  // negative value without upsetting the next one.
  void TearDown() override { RtwTime = saved_; }

 private:
  long double saved_ = 0;
};

// Takes degrees and kilometres and stores radians and a time. Height over 150 is the milliseconds
// up and down again at about 300 km per ms: 300 km gives 2.
StationEnd At(long double latDeg, long double lonDeg, long double heightKm = 300, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightKm / 150, longPath};
}

// The NoStation latitude marks the end as absent. As the far end it makes a line absolute; as the
// near end it makes the whole row idle.
StationEnd None() { return {NoStation, 0, 0, false}; }

// The delay stays 0 until LinesThrough fills it in, so a line straight from here does not yet pass
// through any chosen point.
PositionLine Difference(StationEnd near, StationEnd far, long double halfWidth = 0.1L) {
  return {near, far, 0, halfWidth, 0};
}
PositionLine Absolute(StationEnd near, long double halfWidth = 0.1L) { return {near, None(), 0, halfWidth, 0}; }

// Kept in degrees for readable tables, while FixCandidate holds radians; KmTo and Sigmas convert
// before comparing the two.
struct Truth {
  long double LatDeg, LonDeg;
};

// Up to six lines, idle rows after them, each with the delay the model gives
// at the truth.
std::array<PositionLine, kLineCount> LinesThrough(Truth truth, const std::vector<PositionLine>& used) {
  // The lines in use fill the rows from 0 up, so line k of the list is row k of the result, and
  // the tests rely on that when they name the rows taking part. The list may hold at most
  // kLineCount lines.
  std::array<PositionLine, kLineCount> lines{};
  // Idle rows keep a positive half-width and a finite delay, so it is the absent near station
  // alone that must keep them out of the fit.
  for (PositionLine& line : lines) line = {None(), None(), 0, 0.1L, 0};
  for (std::size_t k = 0; k < used.size(); ++k) {
    lines[k] = used[k];
    // Uses RtwTime as it stands now. A test that changes it must do so before this call, or the
    // delays and the later fit would disagree.
    lines[k].Delay = LineModelValue(lines[k], DegToRad(truth.LatDeg), DegToRad(truth.LonDeg));
  }
  return lines;
}

long double KmTo(const FixCandidate& candidate, Truth truth) {
  return GreatCircleKm(candidate.Lat, candidate.Lon, DegToRad(truth.LatDeg), DegToRad(truth.LonDeg));
}

// The truth's distance from the candidate in units of its 1-sigma ellipse.
long double Sigmas(const FixCandidate& candidate, Truth truth) {
  const long double lat = DegToRad(truth.LatDeg), lon = DegToRad(truth.LonDeg);
  const long double km = GreatCircleKm(candidate.Lat, candidate.Lon, lat, lon);
  // The angle between the direction to the truth and the major axis. The axis has two ends, but
  // turning by 180 degrees only flips the signs of sine and cosine, which hypot ignores.
  const long double off = InitialBearing(candidate.Lat, candidate.Lon, lat, lon) - candidate.MajorBearing;
  // Splits the distance into parts along and across the major axis and scales each by its
  // semi-axis. With axes of 40 and 10 km, a truth 20 km off along the major axis is at 0.5 sigma,
  // and 20 km off across it is at 2.
  return std::hypot(km * std::cos(off) / candidate.MajorKm, km * std::sin(off) / candidate.MinorKm);
}

// What every answer must be: at most five candidates, best first, finite,
// each with a residual exactly for the lines that took part.
void ExpectWellFormed(const std::vector<FixCandidate>& candidates, const std::array<PositionLine, kLineCount>& lines,
                      const std::vector<int>& takingPart) {
  EXPECT_LE(candidates.size(), 5u);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    SCOPED_TRACE("candidate " + std::to_string(c));
    const FixCandidate& f = candidates[c];
    if (c > 0) {
      // Equal values are allowed, since two crossings of the same lines can fit equally well.
      EXPECT_LE(candidates[c - 1].ChiSquare, f.ChiSquare);
    }
    EXPECT_TRUE(std::isfinite(f.ChiSquare) && f.ChiSquare >= 0);
    EXPECT_TRUE(std::fabs(f.Lat) <= Pi / 2 && std::fabs(f.Lon) <= Pi);
    // The major semi-axis may not exceed half the Earth's circumference, about 20,015 km, so even
    // a direction the lines do not fix at all has to yield a finite ellipse.
    EXPECT_TRUE(f.MinorKm >= 0 && f.MinorKm <= f.MajorKm && f.MajorKm <= Pi * EarthRadiusKm);
    // Half open because an axis at 180 degrees is the same as one at 0; each axis then has a
    // single bearing.
    EXPECT_TRUE(f.MajorBearing >= 0 && f.MajorBearing < Pi);
    long double chi = 0;
    for (int i = 0; i < kLineCount; ++i) {
      const bool part = std::find(takingPart.begin(), takingPart.end(), i) != takingPart.end();
      // NaN is how a candidate says that a line was left out, so a real residual on an idle row is
      // as much a failure as a missing one on a row in use.
      EXPECT_EQ(std::isnan(f.Residual[i]), !part) << "line " << i;
      // Rebuilds chi-square from the residuals in units of the half-width: a residual of 0.2 on a
      // half-width of 0.1 adds 4.
      if (part) chi += (f.Residual[i] / lines[i].HalfWidth) * (f.Residual[i] / lines[i].HalfWidth);
    }
    // The relative part covers large sums such as those of a wildly wrong delay; the small
    // absolute part covers exact fits, where chi-square is almost 0.
    EXPECT_NEAR(static_cast<double>(f.ChiSquare), static_cast<double>(chi), 1e-9 * static_cast<double>(chi) + 1e-12);
  }
}

// Sounders and listeners, reflection at 300 km unless said.
const StationEnd kLondon = At(51.5L, -0.12L), kParis = At(48.86L, 2.35L), kRome = At(41.9L, 12.5L),
                 kMoscow = At(55.75L, 37.6L), kCyprus = At(35.2L, 33.4L), kMadrid = At(40.4L, -3.7L),
                 kHelsinki = At(60.2L, 24.9L), kCairo = At(30.0L, 31.2L);
const Truth kBucharest{44.43L, 26.10L};

struct ExactCase {
  const char* name;
  Truth truth;
  std::vector<PositionLine> lines;
};

// Each case has at least three lines. Two would often cross at a second point that fits just as
// well, and the truth could not be expected in first place.
TEST_F(FixTest, ExactDelaysPutTheBestCandidateOnTheTruth) {
  const std::vector<ExactCase> cases = {
      {"Bucharest, four differences",
       kBucharest,
       {Difference(kLondon, kCyprus), Difference(kParis, kMoscow), Difference(kRome, kHelsinki),
        Difference(kMadrid, kCairo)}},
      {"Bucharest, absolute and difference mixed",
       kBucharest,
       {Absolute(kLondon, 0.05L), Difference(kHelsinki, kCairo), Absolute(kMoscow, 0.2L)}},
      {"mid-Atlantic, absolute lines of different heights",
       {30, -40},
       {Absolute(At(50, -5, 100)), Absolute(At(10, -70, 0)), Absolute(At(45, -75, 400))}},
      {"near the north pole",
       {87, 60},
       {Difference(At(70, 20), At(65, -150)), Difference(At(60, 100), At(75, -40)), Absolute(At(78, 15))}},
      {"on the date line",
       {-15, 180},
       {Difference(At(-18, 178), At(21, -158)), Difference(At(-41, 175), At(-14, -171)),
        Absolute(At(-33, 151))}},
      {"a long path half round the world",
       {-30, 140},
       {Absolute(At(50, 10, 300, true)), Difference(At(-6, 107), At(-37, 175)), Absolute(At(-12, 131))}},
      {"six lines",
       kBucharest,
       {Difference(kLondon, kCyprus), Difference(kParis, kMoscow), Difference(kRome, kHelsinki),
        Difference(kMadrid, kCairo), Absolute(kHelsinki), Absolute(kRome, 0.3L)}},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = LinesThrough(c.truth, c.lines);
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    std::vector<int> part(c.lines.size());
    for (std::size_t k = 0; k < part.size(); ++k) part[k] = static_cast<int>(k);
    ExpectWellFormed(fixes, lines, part);
    ASSERT_FALSE(fixes.empty());
    // Allows 50 m, so the search has to refine its answer well beyond any coarse starting grid.
    EXPECT_LT(KmTo(fixes[0], c.truth), 0.05L);
    EXPECT_LT(fixes[0].ChiSquare, 1e-6L);
    EXPECT_STREQ(FixQuality(fixes[0]), "good");
  }
}

// Delays worked by hand rather than by the model: with no height the delay
// is RtwTime times the angle over a full turn. At 0, 45 E a station at 0, 0
// is 45 degrees away, 138.5 / 8 = 17.3125 ms, and one at the north pole 90
// degrees, 138.5 / 4 = 34.625 ms. The two circles cross there and at 45 W.
TEST_F(FixTest, HandWorkedDelaysMeetAtTheirCrossing) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& line : lines) line = {None(), None(), 0, 0.1L, 0};
  lines[0] = Absolute(At(0, 0, 0));
  lines[0].Delay = 17.3125L;
  lines[1] = Absolute(At(90, 0, 0));
  lines[1].Delay = 34.625L;
  // The time is passed explicitly here, matching the 138.5 used to work out the two delays.
  const std::vector<FixCandidate> fixes = FindFixes(lines, 138.5L);
  ExpectWellFormed(fixes, lines, {0, 1});
  // Both crossings fit the delays exactly, so which comes first is down to rounding; the test asks
  // that each be somewhere in the list.
  for (const Truth crossing : {Truth{0, 45}, Truth{0, -45}}) {
    EXPECT_TRUE(std::any_of(fixes.begin(), fixes.end(), [&](const FixCandidate& f) { return KmTo(f, crossing) < 0.05L; }))
        << crossing.LonDeg;
  }
}

// Two lines leave no degree of freedom to tell the true crossing from another one, so the truth
// may stand at any place among the candidates.
TEST_F(FixTest, TwoLinesHaveTheTruthAmongTheirCrossings) {
  const std::vector<ExactCase> cases = {
      {"two differences", kBucharest, {Difference(kLondon, kCyprus), Difference(kParis, kMoscow)}},
      {"two circles crossing twice", kBucharest, {Absolute(kRome), Absolute(kHelsinki)}},
      // Crossing twice, 325 km apart.
      {"a circle and a difference", {10, 60}, {Absolute(kCairo), Difference(kMadrid, At(-30, 120))}},
      {"two long paths", {-40, -60}, {Absolute(kLondon, 0.1L), Absolute(At(30, 110, 300, true))}},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = LinesThrough(c.truth, c.lines);
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    ExpectWellFormed(fixes, lines, {0, 1});
    const bool found = std::any_of(fixes.begin(), fixes.end(), [&](const FixCandidate& f) {
      // Closeness alone is not enough: the candidate must also fit exactly, as a true crossing
      // does.
      return KmTo(f, c.truth) < 0.05L && f.ChiSquare < 1e-6L;
    });
    EXPECT_TRUE(found);
  }
}

// Two circles from stations due south and due east of the point, with no
// height term: each delay changes by RtwTime / (2 pi R) = 0.0034598 ms per km
// straight across its line, so the semi-axes are the half-widths over that.
TEST_F(FixTest, TheEllipseFollowsTheHalfWidthsAndTheirDirections) {
  // A circle round a station fixes the position along the direction to that station. A narrow line
  // from the south therefore pins north and south, and the ellipse stretches east and west: tight
  // bearing 180, major axis 90.
  struct EllipseCase {
    const char* name;
    long double tightBearingDeg;  // towards the station of the narrow line
    long double bearingDeg;       // of the major axis
  };
  const std::vector<EllipseCase> cases = {
      {"narrow line from the south", 180, 90},
      {"narrow line from the east", 90, 0},
      {"narrow line from the north-east", 45, 135},
      {"narrow line from the south-east", 135, 45},
  };
  // Kilometres across a line for each millisecond of delay, about 289. The half-widths of 0.1 and
  // 0.01 ms thus become semi-axes of about 28.9 and 2.89 km.
  const long double kmPerMs = 2 * Pi * EarthRadiusKm / 138.5L;
  for (const EllipseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Truth truth{20, 30};
    const auto station = [&](long double bearingDeg) {
      // With the second station 90 degrees round from the first, the lines cross at right angles
      // at the truth, so each half-width sets one axis on its own.
      const GeoPoint p = DestinationPoint(DegToRad(truth.LatDeg), DegToRad(truth.LonDeg), DegToRad(bearingDeg), 3000);
      return StationEnd{p.Lat, p.Lon, 0, false};
    };
    const auto lines = LinesThrough(truth, {Absolute(station(c.tightBearingDeg), 0.01L),
                                            Absolute(station(c.tightBearingDeg + 90), 0.1L)});
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    // The circles cross a second time elsewhere with an equally good fit, so the candidate is
    // picked by its place and not by its rank.
    const auto best = std::find_if(fixes.begin(), fixes.end(), [&](const FixCandidate& f) { return KmTo(f, truth) < 0.05L; });
    ASSERT_NE(best, fixes.end());
    EXPECT_NEAR(static_cast<double>(best->MajorKm), static_cast<double>(0.1L * kmPerMs), 1e-3);
    EXPECT_NEAR(static_cast<double>(best->MinorKm), static_cast<double>(0.01L * kmPerMs), 1e-4);
    // An axis: 0 and 180 degrees are the same one.
    const long double turn = std::remainder(best->MajorBearing - DegToRad(c.bearingDeg), Pi);
    // Folding the difference by half a turn keeps it between -90 and 90 degrees, so a bearing of
    // 179.9999 against an expected 0 counts as 0.0001 off.
    EXPECT_NEAR(static_cast<double>(RadToDeg(turn)), 0.0, 1e-3) << RadToDeg(best->MajorBearing);
  }
}

using testing::Noise;

// With each delay off by a normal deviate of one half-width, the truth lies
// inside the k-sigma ellipse with probability 1 - exp(-k^2 / 2): 39.3 per
// cent for k = 1 and 95.0 for k = 2.45.
TEST_F(FixTest, NoisyDelaysLeaveTheTruthInsideTheEllipseAsOftenAsExpected) {
  const auto exact = LinesThrough(kBucharest, {Difference(kLondon, kCyprus, 0.1L), Difference(kParis, kMoscow, 0.05L),
                                               Absolute(kRome, 0.2L), Difference(kMadrid, kCairo, 0.1L)});
  constexpr int kTrials = 400;
  // The fixed seed gives the same deviates on each run, so the counts below do not vary from run
  // to run.
  Noise noise(20261215);
  int inside1 = 0, inside245 = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    auto lines = exact;
    // Exactly the four rows in use are disturbed, and on a fresh copy, so that the errors do not
    // pile up from trial to trial.
    for (int k = 0; k < 4; ++k) lines[k].Delay += lines[k].HalfWidth * noise.Next();
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    ASSERT_FALSE(fixes.empty());
    const long double sigmas = Sigmas(fixes[0], kBucharest);
    inside1 += sigmas <= 1;
    inside245 += sigmas <= 2.45L;
  }
  // Over 400 trials the share inside 1 sigma scatters by about 2.4 points (the root of 0.393 *
  // 0.607 / 400), and the share inside 2.45 sigma by about 1.1. The margins of 6 and 3 are about
  // two and a half times that, wide enough for chance but not for an ellipse of the wrong size.
  EXPECT_NEAR(100.0 * inside1 / kTrials, 39.3, 6);
  EXPECT_NEAR(100.0 * inside245 / kTrials, 95.0, 3);
}

// All the rows must be in use here, because the loops run over kLineCount and an idle row would
// have a NaN residual.
TEST_F(FixTest, ADelayOffByTenHalfWidthsShowsAsTheLargestResidual) {
  const auto exact = LinesThrough(kBucharest, {Difference(kLondon, kCyprus), Difference(kParis, kMoscow),
                                               Difference(kRome, kHelsinki), Difference(kMadrid, kCairo),
                                               Absolute(kHelsinki), Absolute(kRome)});
  for (int bad = 0; bad < kLineCount; ++bad) {
    SCOPED_TRACE("line " + std::to_string(bad));
    auto lines = exact;
    lines[bad].Delay += 10 * lines[bad].HalfWidth;
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    ASSERT_FALSE(fixes.empty());
    const auto units = [&](int i) { return std::fabs(fixes[0].Residual[i] / lines[i].HalfWidth); };
    int largest = 0;
    for (int i = 1; i < kLineCount; ++i) {
      if (units(i) > units(largest)) largest = i;
    }
    EXPECT_EQ(largest, bad);
    // The fit moves towards the bad line and takes up part of the 10 half-widths, so less than 10
    // remains. More than 3 already adds over 9 to chi-square, which over 6 - 2 = 4 degrees of
    // freedom is above 2.25 and so past the limit of 2 for "good".
    EXPECT_GT(units(bad), 3);
    EXPECT_STREQ(FixQuality(fixes[0]), "poor");
  }
}

TEST_F(FixTest, OnlyLinesInUseWithAPositiveHalfWidthAndFiniteFiguresTakePart) {
  const auto base = LinesThrough(kBucharest, {Difference(kLondon, kCyprus), Difference(kParis, kMoscow),
                                              Absolute(kRome), Difference(kMadrid, kCairo)});
  // The spoil functions capture nothing, which is what lets them convert to a plain function
  // pointer.
  struct PartCase {
    const char* name;
    void (*spoil)(std::array<PositionLine, kLineCount>&);
    std::vector<int> takingPart;
  };
  const std::vector<PartCase> cases = {
      {"all four", [](auto&) {}, {0, 1, 2, 3}},
      {"a zero half-width", [](auto& l) { l[1].HalfWidth = 0; }, {0, 2, 3}},
      {"a negative half-width", [](auto& l) { l[2].HalfWidth = -1; }, {0, 1, 3}},
      {"a NaN half-width", [](auto& l) { l[2].HalfWidth = kNaN; }, {0, 1, 3}},
      {"a row not in use", [](auto& l) { l[0].Near.Lat = NoStation; }, {1, 2, 3}},
      {"a NaN delay", [](auto& l) { l[3].Delay = kNaN; }, {0, 1, 2}},
      {"an infinite delay", [](auto& l) { l[3].Delay = std::numeric_limits<long double>::infinity(); }, {0, 1, 2}},
      {"a NaN far station", [](auto& l) { l[0].Far.Lon = kNaN; }, {1, 2, 3}},
      {"a NaN height", [](auto& l) { l[2].Near.HeightTime = kNaN; }, {0, 1, 3}},
      {"one line left", [](auto& l) { l[0].HalfWidth = l[1].HalfWidth = l[2].HalfWidth = 0; }, {}},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = base;
    c.spoil(lines);
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    // A single line is a curve and not a point, so with fewer than two lines there must be no
    // candidate at all.
    if (c.takingPart.size() < 2) {
      EXPECT_TRUE(fixes.empty());
      continue;
    }
    ExpectWellFormed(fixes, lines, c.takingPart);
    ASSERT_FALSE(fixes.empty());
    // The remaining delays are still exact, so dropping the spoiled row must leave the answer on
    // the truth; a bad row that still had influence would pull it away.
    EXPECT_LT(KmTo(fixes[0], kBucharest), 0.05L);
  }
  // Without a usable round-the-world time no line has a model value, so even good lines must give
  // an empty list. TearDown restores the global.
  RtwTime = kNaN;
  EXPECT_TRUE(FindFixes(base).empty());
}

// Inputs that leave the fit without a unique answer: it must still come back
// with well-formed candidates, or none.
TEST_F(FixTest, DegenerateLinesGiveWellFormedAnswers) {
  struct DegenerateCase {
    const char* name;
    long double rtwTime;
    std::vector<PositionLine> lines;
    const char* quality;  // of the best candidate; "" where none is expected
  };
  PositionLine huge = Absolute(kRome);
  huge.Delay = 1e30L;
  // The residual over the half-width is about 1e6000, past the largest value of an 80-bit or
  // 128-bit long double (about 1e4932), though both inputs are themselves finite there.
  PositionLine beyond = Absolute(kRome, 1e-3000L);
  beyond.Delay = 1e3000L;
  PositionLine small = Absolute(At(60.2L, 24.9L, 0));  // 290 km round Helsinki, 1000 km short of the other
  small.Delay = 1;
  const std::vector<DegenerateCase> cases = {
      {"two identical lines", 138.5L, {Difference(kLondon, kCyprus), Difference(kLondon, kCyprus)}, "weak"},
      {"coincident stations", 138.5L, {Difference(kLondon, kLondon), Absolute(kRome)}, "weak"},
      {"antipodal stations", 138.5L, {Difference(At(10, 20), At(-10, -160)), Absolute(kRome)}, "good"},
      {"circles that never cross", 138.5L, {Absolute(kRome), small}, "weak"},
      {"flat residuals", 0, {Absolute(kRome), Difference(kParis, kMoscow)}, "weak"},
      {"a negative round-the-world time", -138.5L, {Absolute(kRome), Absolute(kHelsinki)}, "good"},
      {"a delay far beyond the model", 138.5L, {huge, Absolute(kHelsinki), Absolute(kCairo)}, "poor"},
      {"a residual beyond the range of reals", 138.5L, {beyond, Absolute(kHelsinki)}, ""},
      {"stations far outside -pi to pi", 138.5L, {Absolute(At(-2e6L, 3e7L)), Absolute(kHelsinki)}, "good"},
  };
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before LinesThrough so that the delays and the fit use the same time, including the zero
    // and negative ones.
    RtwTime = c.rtwTime;
    auto lines = LinesThrough(kBucharest, c.lines);
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      // A delay of 0 in the table means "use the model's"; the three lines with a delay of their
      // own keep it, which is what makes those cases inconsistent.
      if (c.lines[k].Delay != 0) lines[k].Delay = c.lines[k].Delay;
    }
    const std::vector<FixCandidate> fixes = FindFixes(lines);
    std::vector<int> part(c.lines.size());
    for (std::size_t k = 0; k < part.size(); ++k) part[k] = static_cast<int>(k);
    // Also correct for an empty list, where there is no candidate to check.
    ExpectWellFormed(fixes, lines, part);
    if (std::string(c.quality).empty()) {
      EXPECT_TRUE(fixes.empty());
    } else {
      ASSERT_FALSE(fixes.empty());
      EXPECT_STREQ(FixQuality(fixes[0]), c.quality);
    }
  }
}

TEST(GreatCircleTest, HandCheckedDistancesAndBearings) {
  // Distances assume a radius of 6371 km. From 10 N to the south pole is 90 + 10 degrees, and from
  // 179.5 E to 179.5 W is 1 degree across the date line, not 359.
  struct RouteCase {
    const char* name;
    long double lat1, lon1, lat2, lon2;  // degrees
    long double km, bearingDeg;
  };
  const long double quarter = Pi / 2 * 6371;
  const std::vector<RouteCase> cases = {
      {"the same point", 51.5L, -0.12L, 51.5L, -0.12L, 0, 0},
      {"east along the equator", 0, 0, 0, 90, quarter, 90},
      {"west along the equator", 0, 0, 0, -90, quarter, 270},
      {"to the north pole", 0, 0, 90, 0, quarter, 0},
      {"to the south pole", 10, 20, -90, 0, quarter + 10 * Pi / 180 * 6371, 180},
      {"one degree of the equator", 0, 179.5L, 0, -179.5L, Pi / 180 * 6371, 90},
      {"the antipode", 30, 40, -30, -140, 2 * quarter, kNaN},
      // tan(bearing) = cos 10 degrees: 44.5614 degrees.
      {"north-east", 0, 0, 10, 10, kNaN, 44.561451L},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const long double lat1 = DegToRad(c.lat1), lon1 = DegToRad(c.lon1), lat2 = DegToRad(c.lat2), lon2 = DegToRad(c.lon2);
    // A NaN in the table skips that check. The antipode has no bearing to expect, since every
    // direction leads there.
    if (!std::isnan(c.km)) {
      EXPECT_NEAR(static_cast<double>(GreatCircleKm(lat1, lon1, lat2, lon2)), static_cast<double>(c.km), 1e-6);
    }
    if (!std::isnan(c.bearingDeg)) {
      EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(lat1, lon1, lat2, lon2))), static_cast<double>(c.bearingDeg), 1e-6);
    }
  }
  // A NaN argument has to come through as NaN and not turn into a believable distance, bearing or
  // point.
  EXPECT_TRUE(std::isnan(GreatCircleKm(kNaN, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(InitialBearing(0, 0, 0, kNaN)));
  EXPECT_TRUE(std::isnan(DestinationPoint(0, 0, kNaN, 1).Lat));
}

// Going out on a bearing and distance and looking back gives them again,
// wherever the start, including the poles and across the date line.
TEST(GreatCircleTest, DestinationRoundTrips) {
  for (long double latDeg : {-90.0L, -60.0L, 0.0L, 44.43L, 89.9L}) {
    for (long double lonDeg : {-180.0L, 26.1L, 179.9L}) {
      for (long double bearingDeg : {0.0L, 75.0L, 180.0L, 300.0L}) {
        // The longest leg stays short of half the circumference, about 20,015 km; beyond that the
        // shorter way back would give another distance and the opposite bearing.
        for (long double km : {1.0L, 2500.0L, 19000.0L}) {
          SCOPED_TRACE(std::to_string(static_cast<double>(latDeg)) + " " + std::to_string(static_cast<double>(lonDeg)) +
                       " " + std::to_string(static_cast<double>(bearingDeg)) + " " + std::to_string(static_cast<double>(km)));
          const long double lat = DegToRad(latDeg), lon = DegToRad(lonDeg);
          const GeoPoint p = DestinationPoint(lat, lon, DegToRad(bearingDeg), km);
          ASSERT_TRUE(std::fabs(p.Lat) <= Pi / 2 && std::fabs(p.Lon) <= Pi);
          EXPECT_NEAR(static_cast<double>(GreatCircleKm(lat, lon, p.Lat, p.Lon)), static_cast<double>(km), 1e-6);
          // A bearing from a pole is measured against the meridian of lon.
          if (std::fabs(latDeg) < 90) {
            const long double back = RadToDeg(InitialBearing(lat, lon, p.Lat, p.Lon));
            // Compares round the circle, so 359.9999999 against 0 counts as a tiny difference.
            const long double off = std::remainder(back - bearingDeg, 360.0L);
            EXPECT_NEAR(static_cast<double>(off), 0, 1e-6);
          }
        }
      }
    }
  }
}

TEST(GreatCircleTest, EllipsePointsLieOnTheEllipse) {
  // Semi-axes of 40 and 10 km with the major one on bearing 30.
  FixCandidate candidate{DegToRad(44.43L), DegToRad(26.1L), 0, 40, 10, DegToRad(30.0L), {}};
  const std::vector<GeoPoint> points = ErrorEllipsePoints(candidate, 2.45L, 8);
  ASSERT_EQ(points.size(), 8u);
  // The ends of the axes: the major one on its bearing first, then clockwise.
  const long double expectedKm[4] = {98, 24.5L, 98, 24.5L};
  const long double expectedDeg[4] = {30, 120, 210, 300};
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    // Eight points go round in eighth turns of the ellipse's parameter, so the even ones fall on
    // the ends of the axes.
    const GeoPoint& p = points[2 * j];
    EXPECT_NEAR(static_cast<double>(GreatCircleKm(candidate.Lat, candidate.Lon, p.Lat, p.Lon)),
                static_cast<double>(expectedKm[j]), 1e-6);
    EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(candidate.Lat, candidate.Lon, p.Lat, p.Lon))),
                static_cast<double>(expectedDeg[j]), 1e-3);
  }
  EXPECT_TRUE(ErrorEllipsePoints(candidate, 1, 0).empty());
  candidate.MajorKm = kNaN;
  EXPECT_TRUE(ErrorEllipsePoints(candidate, 1, 36).empty());
}

TEST(MaidenheadTest, KnownPointsPolesDateLineAndEdges) {
  // Letters and digits alternate between longitude and latitude, counted from 180 W and 90 S. For
  // London, 179.88 degrees east is field 8 (I), square 9 and subsquare 22 (w); 141.5 degrees north
  // is field 14 (O), square 1 and subsquare 12 (m): IO91wm. Longitude wraps, so 190 reads as -170,
  // while latitude is held in the topmost cell at and beyond the north pole.
  struct LocatorCase {
    const char* name;
    long double latDeg, lonDeg;
    const char* locator;
  };
  const std::vector<LocatorCase> cases = {
      {"London", 51.5L, -0.12L, "IO91wm"},
      {"Bucharest", 44.43L, 26.10L, "KN34bk"},
      {"W1AW, Newington", 41.714775L, -72.72726L, "FN31pr"},
      {"north pole", 90, 0, "JR09ax"},
      {"south pole", -90, 0, "JA00aa"},
      {"date line east", 0, 180, "AJ00aa"},
      {"date line west", 0, -180, "AJ00aa"},
      {"just west of the date line", 0, 179.99L, "RJ90xa"},
      {"south-west corner of the grid", -90, -180, "AA00aa"},
      {"north-east corner of the grid", 89.99L, 179.99L, "RR99xx"},
      {"on a field's corner", 40, 20, "KN00aa"},
      {"just inside the field below", 39.999L, 19.999L, "JM99xx"},
      {"on a square's corner", 44, 26, "KN34aa"},
      {"on a subsquare's corner", 44.0L + 2.5L / 60, 26.0L + 5.0L / 60, "KN34bb"},
      {"on a subsquare's corner in degrees and minutes", -90, -(178 + 10 / 60.0L), "AA00wa"},
      {"longitude beyond 180", 0, 190, "AJ50aa"},
      {"latitude beyond the pole", 95, 0, "JR09ax"},
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The degrees go through radians, and a corner can come back a hair below itself. The corner
    // rows demand the cell to the north-east all the same, while 39.999, 19.999 must stay in the
    // one below.
    EXPECT_EQ(MaidenheadLocator(DegToRad(c.latDeg), DegToRad(c.lonDeg)), c.locator);
  }
  EXPECT_EQ(MaidenheadLocator(kNaN, 0), "");
  EXPECT_EQ(MaidenheadLocator(0, std::numeric_limits<long double>::infinity()), "");
  // A finite longitude whose degrees overflow is still some number of turns
  // and a part of one: a locator of the grid, on the equator.
  const std::string far = MaidenheadLocator(0, 1e4930L);
  // Stops the test here if the locator is empty, before its characters are indexed.
  ASSERT_EQ(far.size(), 6u);
  EXPECT_TRUE(far[0] >= 'A' && far[0] <= 'R' && far[2] >= '0' && far[2] <= '9' && far[4] >= 'a' && far[4] <= 'x')
      << far;
  // The second, fourth and sixth characters carry the latitude, which must stay exact however
  // little is left of the longitude: 90 degrees above the south pole is J, 0, a.
  EXPECT_EQ(far.substr(1, 1) + far.substr(3, 1) + far.substr(5, 1), "J0a");
}

// Two long-path circles crossing at a known point off the 2-degree seed grid,
// so the descent must arrive there: the fix's slopes for a line
// taken the long way round must point the right way for the fit to arrive.
TEST(LongPathFixTest, TwoLongPathCirclesMeetAtTheirCrossing) {
  // Passed to each call, as this suite has no fixture to set RtwTime. That is also why the lines
  // below are filled in by hand and not by LinesThrough, which reads the global.
  constexpr long double kRtw = 138.5L;
  // By hand: a station on the equator at 0 E, no height, and a point on the
  // equator at 90 E; the long way round is 270 degrees, 3/4 of RtwTime.
  const PositionLine byHand = {At(0, 0, 0, true), None(), 0, 0.1L, 0};
  EXPECT_NEAR(static_cast<double>(LineModelValue(byHand, 0, DegToRad(90.0L), kRtw)), 103.875, 1e-9);

  struct LongCase {
    const char* name;
    Truth truth;
    StationEnd first, second;
  };
  const std::vector<LongCase> cases = {
      {"Atlantic stations, Pacific crossing", {-39.3L, -61.7L}, At(50, 10, 300, true), At(30, 110, 300, true)},
      {"Europe and Japan, southern crossing", {-21.1L, 168.7L}, At(48, 2, 300, true), At(35, 139, 200, true)},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<PositionLine, kLineCount> lines{};
    for (PositionLine& line : lines) line = {None(), None(), 0, 0.1L, 0};
    lines[0] = Absolute(c.first);
    lines[1] = Absolute(c.second);
    for (int k = 0; k < 2; ++k) {
      lines[k].Delay = LineModelValue(lines[k], DegToRad(c.truth.LatDeg), DegToRad(c.truth.LonDeg), kRtw);
    }
    const std::vector<FixCandidate> fixes = FindFixes(lines, kRtw);
    // Two circles can cross twice, so the known crossing may be any of the candidates.
    const bool found = std::any_of(fixes.begin(), fixes.end(), [&](const FixCandidate& f) {
      return KmTo(f, c.truth) < 0.05L;
    });
    EXPECT_TRUE(found);
  }
}

// Builds just enough of a candidate for FixQuality. The residuals do not add up to chiSquare; they
// serve to show how many lines took part, the rest staying NaN.
FixCandidate WithLines(int lines, long double chiSquare, long double majorKm) {
  FixCandidate f{};
  f.Lat = 0;
  f.Lon = 0;
  f.ChiSquare = chiSquare;
  f.MajorKm = majorKm;
  // Keeps the minor semi-axis from exceeding the major one, as in a real candidate.
  f.MinorKm = std::min<long double>(majorKm, 10);
  f.MajorBearing = 0;
  f.Residual.fill(kNaN);
  for (int i = 0; i < lines; ++i) f.Residual[i] = 0.01L;
  return f;
}

// The quality word at its boundaries: chi-square per degree of freedom below
// 2 is good (3 over 4 - 2 = 1.5), 2.5 over 3 - 2 is not; 500 km is still not weak.
TEST(FixQualityTest, WordsAtTheirBoundaries) {
  // The last two rows have a chi-square far below the limit, so the length of the major axis alone
  // decides between "good" and "weak".
  struct QualityCase {
    const char* name;
    int lines;
    long double chiSquare, majorKm;
    const char* quality;
  };
  const std::vector<QualityCase> cases = {
      {"four lines, chi-square 3", 4, 3, 10, "good"},
      {"three lines, chi-square 2.5", 3, 2.5L, 10, "poor"},
      {"semi-major axis exactly 500 km", 4, 0.1L, 500, "good"},
      {"semi-major axis over 500 km", 4, 0.1L, 500.5L, "weak"},
  };
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FixCandidate f = WithLines(c.lines, c.chiSquare, c.majorKm);
    // Confirms the line count first, since the degrees of freedom, lines less 2, depend on it.
    EXPECT_EQ(LinesTakingPart(f), c.lines);
    EXPECT_STREQ(FixQuality(f), c.quality);
  }
}

}  // namespace
}  // namespace skylarcs
