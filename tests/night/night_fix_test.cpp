// From detections to sweeps to fixes: the joining rules, sweeps across a
// period's boundary, and synthetic nights made with the delay model from
// known sounder positions, whose fixes must land where the statistics say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/constants.h"
#include "geometry/path_delay.h"
#include "night/detection_match.h"
#include "night/night_files.h"
#include "night/night_fix.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

using testing::EllipseDistance;
using testing::EuropeanNight;
using testing::MakeDetections;
using testing::SyntheticNight;

Sounder MakeSounder(const std::string& name, long double rateKhzS, long double periodS, long double chirpTimeS,
                    long double startOffsetMs = 0) {
  Sounder s;
  s.Name = name;
  s.ChirpRateKhzS = rateKhzS;
  s.PeriodS = periodS;
  s.ChirpTimeS = chirpTimeS;
  s.StartOffsetMs = startOffsetMs;
  return s;
}

Detection MakeDetection(const std::string& station, long double chirpTime, long double rateHzS, long double snr = 20) {
  Detection d;
  d.Station = station;
  d.ChirpTime = chirpTime;
  d.ChirpRateHzS = rateHzS;
  d.SnrDb = snr;
  return d;
}

// A sweep at the top of a minute, late in 2026.
constexpr long double kMinute = 1797368700;

TEST(DetectionMatch, EachDetectionToOneSounderOrCounted) {
  const std::vector<Sounder> catalogue = {
      MakeSounder("A", 100, 60, 0),
      MakeSounder("B", 100.5, 60, 0),  // 0.5% faster than A: never confused with it
      MakeSounder("C", 200, 60, 0.05),
      MakeSounder("D", 200.1, 60, 0.1),  // within 0.1% of C, and its window overlaps C's
      MakeSounder("Late", 300, 60, 0, 0.3),
  };
  struct Case {
    const char* name;
    long double late;  // seconds after the minute
    long double rateHzS;
    const char* sounder;  // "" no sounder, "?" two
    long double delayMs;
  } cases[] = {
      {"A's rate", 0.010L, 100e3L, "A", 10},
      {"B's rate at A's time", 0.010L, 100.5e3L, "B", 10},
      {"0.09% off A", 0.010L, 100.09e3L, "A", 10},
      {"0.2% off A, 0.3% off B", 0.010L, 100.2e3L, "", 0},
      {"at the sweep's time", 0, 100e3L, "A", 0},
      {"just inside the window", 0.1399L, 100e3L, "A", 139.9L},
      {"at the window's end", 0.140L, 100e3L, "", 0},
      {"just before the sweep", -0.001L, 100e3L, "", 0},
      {"C alone: before D's sweep", 0.060L, 200.05e3L, "C", 10},
      {"C and D both", 0.120L, 200.05e3L, "?", 0},
      {"a known late start", 0.010L, 300e3L, "Late", 9.7L},
  };
  MatchCounts expected;
  std::vector<Detection> detections;
  for (const Case& c : cases) {
    detections.push_back(MakeDetection("OSLO", kMinute + c.late, c.rateHzS));
    const std::string sounder = c.sounder;
    ++(sounder.empty() ? expected.Unmatched : sounder == "?" ? expected.Ambiguous : expected.Matched);
  }
  const MatchResult result = MatchDetections(catalogue, detections, "night.csv");
  EXPECT_EQ(result.Counts.Matched, expected.Matched);
  EXPECT_EQ(result.Counts.Unmatched, expected.Unmatched);
  EXPECT_EQ(result.Counts.Ambiguous, expected.Ambiguous);

  std::size_t next = 0;
  for (const Case& c : cases) {
    const std::string sounder = c.sounder;
    if (sounder.empty() || sounder == "?") continue;
    SCOPED_TRACE(c.name);
    ASSERT_LT(next, result.Measurements.size());
    const Measurement& m = result.Measurements[next++];
    EXPECT_EQ(m.Sounder, sounder);
    EXPECT_NEAR(static_cast<double>(m.DelayMs), static_cast<double>(c.delayMs), 1e-6);
    EXPECT_EQ(m.Station, "OSLO");
    EXPECT_EQ(m.Source, "night.csv");
    EXPECT_EQ(m.SigmaMs, kDefaultSigmaMs);
    EXPECT_EQ(m.TimeUtc, kMinute + c.late);
  }
}

// One station, however its name was typed (in a detector file's rows, on the
// batch's command line, in the station window before the table was read
// again), is written as the station table's file reads it: LYCKSELE.
TEST(DetectionMatch, AStationIsWrittenAsTheTableReadsIt) {
  const std::vector<Sounder> catalogue = {MakeSounder("A", 100, 60, 0)};
  const MatchResult result = MatchDetections(
      catalogue, {MakeDetection("Lycksele", kMinute + 0.01L, 100e3L), MakeDetection("lycksele", kMinute + 60.01L, 100e3L)},
      "night.csv");
  ASSERT_EQ(result.Measurements.size(), 2u);
  EXPECT_EQ(result.Measurements[0].Station, "LYCKSELE");
  EXPECT_EQ(result.Measurements[1].Station, "LYCKSELE");

  TextGrid stations(3, 50);
  stations.Cell(0, 0) = "Lycksele";  // typed in the station window
  stations.Cell(1, 0) = "64.6";
  stations.Cell(2, 0) = "18.7";
  stations.Cell(0, 1) = "Ume\xe5";  // Latin-1's own letters stay as they are (the night's names in UTF-8)
  stations.Cell(1, 1) = "63.8";
  stations.Cell(2, 1) = "20.3";
  const std::vector<ReceiverSite> sites = ReceiverSites(stations);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].Name, "LYCKSELE");
  EXPECT_EQ(sites[1].Name, "UME\xc3\xa5");
  EXPECT_EQ(FindSite(sites, "lycksele"), &sites[0]);
}

// A sounder that sweeps 10 ms before each minute: its echoes cross into the
// next minute and still belong to the sweep they came from, whether they come
// from the detector or were typed with the time rounded to the second.
TEST(Sweeps, ASweepAcrossThePeriodsBoundaryStaysOne) {
  const std::vector<Sounder> catalogue = {MakeSounder("Edge", 100, 60, 59.99L)};
  const MatchResult matched = MatchDetections(catalogue,
                                              {MakeDetection("OSLO", kMinute - 0.006L, 100e3L),
                                               MakeDetection("VIENNA", kMinute + 0.004L, 100e3L),
                                               MakeDetection("MADRID", kMinute + 0.120L, 100e3L)},
                                              "d.csv");
  ASSERT_EQ(matched.Measurements.size(), 3u);
  std::vector<Measurement> log = matched.Measurements;
  Measurement typed = log[1];
  typed.Station = "DUBLIN";
  typed.TimeUtc = kMinute;  // rounded; the sweep was at kMinute - 0.01
  typed.DelayMs = 9;
  log.push_back(typed);

  SweepCounts counts;
  const std::vector<Sweep> sweeps = AssembleSweeps(catalogue, log, &counts);
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_EQ(sweeps[0].Measurements.size(), 4u);
  EXPECT_NEAR(static_cast<double>(sweeps[0].TimeUtc - (kMinute - 0.01L)), 0, 1e-9);
  EXPECT_NEAR(static_cast<double>(log[0].DelayMs), 4, 1e-6);
  EXPECT_NEAR(static_cast<double>(log[2].DelayMs), 130, 1e-6);
  EXPECT_EQ(counts.Repeated, 0u);
}

TEST(Sweeps, OnePerSoundersPeriodOneMeasurementPerStation) {
  const std::vector<Sounder> catalogue = {MakeSounder("A", 100, 60, 0), MakeSounder("B", 150, 60, 30)};
  std::vector<Measurement> log;
  auto add = [&](const char* sounder, const char* station, long double time, long double delayMs) {
    Measurement m;
    m.Sounder = sounder;
    m.Station = station;
    m.TimeUtc = time + delayMs / 1000;
    m.DelayMs = delayMs;
    log.push_back(m);
  };
  add("A", "OSLO", kMinute + 60, 5);
  add("B", "OSLO", kMinute + 30, 6);
  add("a", "VIENNA", kMinute + 60, 7);
  add("A", "oslo", kMinute + 60, 4);   // OSLO again in the same sweep: the shorter delay stays
  add("A", "OSLO", kMinute, 5);         // the sweep before
  add("Z", "OSLO", kMinute, 5);         // no such sounder
  add("A", "OSLO", kMinute, 0);
  log.back().DelayMs = 1e300L;          // heard at the minute with a delay that places it in no sweep
  SweepCounts counts;
  const std::vector<Sweep> sweeps = AssembleSweeps(catalogue, log, &counts);
  EXPECT_EQ(counts.UnknownSounder, 1u);
  EXPECT_EQ(counts.Repeated, 1u);
  EXPECT_EQ(counts.Unusable, 1u);
  ASSERT_EQ(sweeps.size(), 3u);
  // In time order: A at the minute, B half a minute on, A a minute on.
  EXPECT_EQ(sweeps[0].SounderIndex, 0u);
  EXPECT_EQ(sweeps[0].Measurements, (std::vector<std::size_t>{4}));
  EXPECT_EQ(sweeps[1].SounderIndex, 1u);
  EXPECT_EQ(sweeps[2].SounderIndex, 0u);
  EXPECT_EQ(sweeps[2].K, sweeps[0].K + 1);
  EXPECT_EQ(sweeps[2].Measurements, (std::vector<std::size_t>{3, 2}));
}

// Differences: each station against the strongest, far minus near.
TEST(SweepLinesTest, DifferencesAgainstTheStrongestStation) {
  const std::vector<ReceiverSite> sites = {{"OSLO", {1, 0.2L}}, {"VIENNA", {0.8L, 0.3L}}, {"MADRID", {0.7L, -0.1L}}};
  std::vector<Measurement> log(4);
  const char* stations[] = {"MADRID", "OSLO", "VIENNA", "NOWHERE"};
  const long double delays[] = {5, 4, 6, 1}, snrs[] = {12, 25, NAN, 40}, sigmas[] = {0.03L, 0.04L, 0.05L, 0.05L};
  for (int i = 0; i < 4; ++i) {
    log[i].Station = stations[i];
    log[i].DelayMs = delays[i];
    log[i].SnrDb = snrs[i];
    log[i].SigmaMs = sigmas[i];
  }
  const Sweep sweep{0, 1, 0, {0, 1, 2, 3}};
  NightOptions options;
  options.HeightKm = 300;
  std::vector<std::string> names;
  std::vector<PositionLine> lines = SweepLines(sweep, log, sites, options, &names);
  ASSERT_EQ(lines.size(), 3u);  // NOWHERE has no site
  EXPECT_EQ(lines[0].Near.Lat, 0.7L);
  EXPECT_EQ(lines[0].Near.HeightTime, 2);  // 300 km at 150 km per ms
  EXPECT_FALSE(HasFar(lines[0]));
  EXPECT_EQ(lines[0].Delay, 5);
  EXPECT_EQ(lines[0].HalfWidth, 0.03L);

  options.Differences = true;
  lines = SweepLines(sweep, log, sites, options, &names);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(names, (std::vector<std::string>{"MADRID", "VIENNA"}));
  for (const PositionLine& line : lines) {
    EXPECT_EQ(line.Near.Lat, 1);  // OSLO, the strongest
    EXPECT_TRUE(HasFar(line));
  }
  EXPECT_EQ(lines[0].Far.Lat, 0.7L);
  EXPECT_EQ(lines[0].Delay, 1);   // 5 - 4
  EXPECT_EQ(lines[1].Delay, 2);   // 6 - 4
  EXPECT_NEAR(static_cast<double>(lines[0].HalfWidth), 0.05, 1e-15);  // sqrt(0.03^2 + 0.04^2)
}

struct NightRun {
  std::vector<Measurement> Log;
  std::vector<Sweep> Sweeps;
  NightFixes Fixes;
};

NightRun RunNight(const SyntheticNight& night, const NightOptions& options) {
  NightRun run;
  DetectionMatcher matcher(night.Catalogue);
  for (const Detection& d : MakeDetections(night)) matcher.Add(d, "synthetic");
  EXPECT_EQ(matcher.Counts().Unmatched + matcher.Counts().Ambiguous, 0u);
  run.Log = matcher.TakeMeasurements();
  run.Sweeps = AssembleSweeps(night.Catalogue, run.Log);
  run.Fixes = FixNight(run.Sweeps, night.Catalogue, run.Log, night.Stations, options);
  return run;
}

// The share of the fixes from three stations or more whose 95% ellipse holds
// the truth.
double ShareInside95(const NightRun& run, const SyntheticNight& night, std::size_t& fixes) {
  std::size_t inside = 0;
  fixes = 0;
  for (const SweepFix& fix : run.Fixes.Fixes) {
    if (fix.Stations < 3) continue;
    ++fixes;
    const GeoPoint truth = night.TruePositions[run.Sweeps[fix.SweepIndex].SounderIndex];
    if (EllipseDistance(fix.Best(), truth) <= kSigmas95) ++inside;
  }
  return fixes ? static_cast<double>(inside) / fixes : 0;
}

// 400 sweeps, each station hearing four in five: about 95% of the fixes from
// three stations or more hold the truth in their 95% ellipse (binomial: 95%
// +- 1.1%; the bounds are over three of those from it).
TEST(NightFixTest, FixesLandInTheirEllipsesAtTheRateTheStatisticsSay) {
  SyntheticNight night = EuropeanNight(2, 200, 7);
  night.HeardFraction = 0.8;
  const NightRun run = RunNight(night, NightOptions{});
  std::size_t fixes = 0;
  const double share = ShareInside95(run, night, fixes);
  EXPECT_GT(fixes, 300u);
  EXPECT_GT(share, 0.91);
  EXPECT_LT(share, 0.985);
  // Every sweep heard by two stations or more is fixed, and in time order.
  EXPECT_EQ(run.Fixes.NoFix, 0u);
  for (std::size_t i = 1; i < run.Fixes.Fixes.size(); ++i)
    EXPECT_LE(run.Fixes.Fixes[i - 1].TimeUtc, run.Fixes.Fixes[i].TimeUtc);
}

// A sounder that starts 0.5 ms late, unknown to the catalogue: the absolute
// fixes are pulled off by about 150 km, the differences cancel it. (The
// differences share the reference station's error, which their independent
// half-widths leave out, so their ellipses hold the truth a little less often
// than 95%: 90% here.)
TEST(NightFixTest, DifferencesCancelAnUnknownLateStart) {
  SyntheticNight night = EuropeanNight(1, 120, 11);
  night.TrueLateMs = {0.5L};
  std::size_t fixes = 0;
  NightOptions absolute;
  const NightRun biased = RunNight(night, absolute);
  EXPECT_LT(ShareInside95(biased, night, fixes), 0.2);
  NightOptions differences;
  differences.Differences = true;
  const NightRun cancelled = RunNight(night, differences);
  EXPECT_GT(ShareInside95(cancelled, night, fixes), 0.85);
  EXPECT_EQ(fixes, 120u);
  EXPECT_EQ(cancelled.Fixes.Fixes[0].Lines, 4);
}

// Two sounders on one schedule, their rates 0.5% apart, 760 km apart: every
// detection goes to its own sounder's sweep, and each sweep's fix to its own
// sounder's place.
TEST(NightFixTest, SoundersOnOneScheduleKeepTheirOwnSweeps) {
  SyntheticNight night = EuropeanNight(2, 20, 13);
  night.Catalogue[1].ChirpRateKhzS = night.Catalogue[0].ChirpRateKhzS * 1.005L;
  night.Catalogue[1].ChirpTimeS = night.Catalogue[0].ChirpTimeS;
  const std::vector<Detection> detections = MakeDetections(night);
  const MatchResult matched = MatchDetections(night.Catalogue, detections, "synthetic");
  ASSERT_EQ(matched.Measurements.size(), detections.size());
  for (std::size_t i = 0; i < detections.size(); ++i) {
    const std::size_t own = detections[i].ChirpRateHzS == night.Catalogue[0].ChirpRateKhzS * 1000 ? 0 : 1;
    EXPECT_EQ(matched.Measurements[i].Sounder, night.Catalogue[own].Name);
  }
  const std::vector<Sweep> sweeps = AssembleSweeps(night.Catalogue, matched.Measurements);
  ASSERT_EQ(sweeps.size(), 40u);
  const NightFixes fixes = FixNight(sweeps, night.Catalogue, matched.Measurements, night.Stations, NightOptions{});
  ASSERT_EQ(fixes.Fixes.size(), 40u);
  for (const SweepFix& fix : fixes.Fixes) {
    const std::size_t own = sweeps[fix.SweepIndex].SounderIndex;
    const GeoPoint truth = night.TruePositions[own], other = night.TruePositions[1 - own];
    const FixResult& best = fix.Best();
    EXPECT_LT(GreatCircleKm(best.Lat, best.Lon, truth.Lat, truth.Lon),
              GreatCircleKm(best.Lat, best.Lon, other.Lat, other.Lon) / 10)
        << fix.Sounder;
  }
}

// The night on every core gives each sweep's own fix, candidate by candidate.
TEST(NightFixTest, TheWholeNightAgreesWithEachSweepAlone) {
  SyntheticNight night = EuropeanNight(3, 15, 3);
  night.HeardFraction = 0.7;
  NightOptions options;
  options.Helpers = 3;
  std::vector<std::size_t> progress;
  options.Progress = [&](std::size_t done, std::size_t) {
    progress.push_back(done);
    return true;
  };
  const NightRun run = RunNight(night, options);
  ASSERT_FALSE(run.Fixes.Fixes.empty());
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), run.Sweeps.size());
  std::size_t withoutFix = 0;
  for (const Sweep& sweep : run.Sweeps) withoutFix += sweep.Measurements.size() < 2;
  EXPECT_EQ(run.Fixes.TooFewLines, withoutFix);
  for (const SweepFix& fix : run.Fixes.Fixes) {
    const SweepFix alone = FixSweep(run.Sweeps[fix.SweepIndex], night.Catalogue, run.Log, night.Stations, options);
    ASSERT_EQ(alone.Analysis.Candidates.size(), fix.Analysis.Candidates.size());
    for (std::size_t c = 0; c < alone.Analysis.Candidates.size(); ++c) {
      const FixResult &a = alone.Analysis.Candidates[c], &b = fix.Analysis.Candidates[c];
      EXPECT_LT(GreatCircleKm(a.Lat, a.Lon, b.Lat, b.Lon), 0.001L);
    }
    EXPECT_EQ(alone.Locator, fix.Locator);
    EXPECT_EQ(alone.Stations, fix.Stations);
  }

  // Sweeps of a height of their own (a calibration's) agree with each sweep
  // fixed alone at that height too.
  NightOptions own = options;
  own.Progress = nullptr;
  for (std::size_t s = 0; s < run.Sweeps.size(); ++s)
    own.SweepHeightsKm.push_back(s % 3 == 0 ? std::numeric_limits<long double>::quiet_NaN() : 260 + 20 * (s % 3));
  const NightFixes heights = FixNight(run.Sweeps, night.Catalogue, run.Log, night.Stations, own);
  ASSERT_FALSE(heights.Fixes.empty());
  for (const SweepFix& fix : heights.Fixes) {
    NightOptions alone = options;
    if (std::isfinite(own.SweepHeightsKm[fix.SweepIndex])) alone.HeightKm = own.SweepHeightsKm[fix.SweepIndex];
    const SweepFix single = FixSweep(run.Sweeps[fix.SweepIndex], night.Catalogue, run.Log, night.Stations, alone);
    ASSERT_EQ(single.Analysis.Candidates.size(), fix.Analysis.Candidates.size());
    for (std::size_t c = 0; c < single.Analysis.Candidates.size(); ++c) {
      const FixResult &a = single.Analysis.Candidates[c], &b = fix.Analysis.Candidates[c];
      EXPECT_LT(GreatCircleKm(a.Lat, a.Lon, b.Lat, b.Lon), 0.001L);
    }
  }

  options.Progress = [](std::size_t, std::size_t) { return false; };
  const NightFixes stopped = FixNight(run.Sweeps, night.Catalogue, run.Log, night.Stations, options);
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_TRUE(stopped.Fixes.empty());
}

// The log written and read back gives the same sweeps, and the sweeps file
// names each fix.
TEST(NightFixTest, TheLogsRoundTripKeepsTheSweeps) {
  const SyntheticNight night = EuropeanNight(2, 3, 5);
  const NightRun run = RunNight(night, NightOptions{});
  const MeasurementFile back = ParseMeasurements(MeasurementsText(run.Log), "m.csv");
  ASSERT_TRUE(back.Problems.empty());
  const std::vector<Sweep> sweeps = AssembleSweeps(night.Catalogue, back.Measurements);
  ASSERT_EQ(sweeps.size(), run.Sweeps.size());
  for (std::size_t i = 0; i < sweeps.size(); ++i) {
    EXPECT_EQ(sweeps[i].K, run.Sweeps[i].K);
    EXPECT_EQ(sweeps[i].Measurements, run.Sweeps[i].Measurements);
  }
  const std::string text = SweepsText(run.Fixes.Fixes);
  EXPECT_EQ(text.substr(0, text.find('\r')), kSweepColumns);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(run.Fixes.Fixes.size()) + 1);
  EXPECT_NE(text.find(",S1,5,5,"), std::string::npos) << text;
}

}  // namespace
}  // namespace skylarcs

namespace skylarcs {
namespace {

// At RTW 138.5 ms and 300 km the antipode lies sqrt(69.25^2 + 2^2) =
// 69.278876 ms away: no short path takes longer, no long path less.
TEST(WayRound, TheAntipodesDelaySplitsTheWays) {
  struct Case {
    const char* name;
    long double delayMs, sigmaMs;
    bool isShort, isLong;
  };
  const Case cases[] = {
      {"a near sounder", 3, 0.05L, true, false},
      {"Cyprus at W2NAF", 30.5L, 0.05L, true, false},
      {"just short of the antipode by more than sigma", 69.2L, 0.05L, true, false},
      {"within sigma below the antipode", 69.25L, 0.05L, true, true},
      {"within sigma above the antipode", 69.31L, 0.05L, true, true},
      {"just beyond by more than sigma", 69.35L, 0.05L, false, true},
      {"a wider sigma reaches further", 69.35L, 0.1L, true, true},
      {"JORN at W2NAF", 77.5L, 0.05L, false, true},
      {"round the world", 138.5L, 0.05L, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaysRound ways = PossibleWaysRound(c.delayMs, c.sigmaMs, 300, kDefaultRtwTime);
    EXPECT_EQ(ways.Short, c.isShort);
    EXPECT_EQ(ways.Long, c.isLong);
  }
}

// A log of one sweep of `sounder` at each of `stations`, each delay the model's
// the way round `longWay` says, plus noise of 0.05 ms.
std::vector<Measurement> SweepHeard(const Sounder& sounder, GeoPoint truth, const std::vector<ReceiverSite>& stations,
                                    const std::vector<bool>& longWay, unsigned seed) {
  testing::SyntheticNoise noise(seed);
  std::vector<Measurement> log;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const StationEnd end{stations[i].Position.Lat, stations[i].Position.Lon, 300 / kHeightKmPerMs, false};
    const StationEnd at{truth.Lat, truth.Lon, 0, false};
    Measurement m;
    m.Sounder = sounder.Name;
    m.Station = stations[i].Name;
    m.DelayMs = PathDelay(end, at, longWay[i], kDefaultRtwTime) + 0.05L * noise.Normal();
    m.TimeUtc = SweepTime(sounder, 5000000) + m.DelayMs / 1000;
    m.SnrDb = 20;
    log.push_back(m);
  }
  return log;
}

GeoPoint At(long double latDeg, long double lonDeg) { return {DegToRad(latDeg), DegToRad(lonDeg)}; }

// JORN (the detector's representative centroid) heard at three stations in
// Europe the short way and at W2NAF the long way: the fix takes W2NAF's line
// the long way round and keeps it, and lands on JORN.
TEST(WayRound, ALongPathDelayBecomesALongPathLine) {
  const Sounder jorn = MakeSounder("JORN", 125, 30, 19);
  const GeoPoint truth = At(-23.853L, 125.076L);
  const std::vector<ReceiverSite> stations = {{"DOMBAS", At(62.073L, 9.111L)}, {"KHO", At(78.1478L, 16.04035L)},
                                              {"TGO", At(69.6617L, 18.9391L)}, {"W2NAF", At(41.335092L, -75.60079L)}};
  int inside = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const std::vector<Measurement> log = SweepHeard(jorn, truth, stations, {false, false, false, true}, seed);
    const std::vector<Sweep> sweeps = AssembleSweeps({jorn}, log);
    ASSERT_EQ(sweeps.size(), 1u);
    const SweepFix fix = FixSweep(sweeps[0], {jorn}, log, stations, NightOptions{});
    ASSERT_TRUE(fix.HasFix());
    EXPECT_EQ(fix.Lines, 4);
    EXPECT_TRUE(fix.Analysis.Excluded.empty());
    EXPECT_EQ(fix.LongPath, (std::vector<bool>{false, false, false, true}));  // by station name
    EXPECT_EQ(fix.LongWayStations, "W2NAF");
    EXPECT_TRUE(fix.OtherWays.empty());
    inside += EllipseDistance(fix.Best(), truth) <= kSigmas95;
    // The line the window puts into the table runs the long way too.
    const std::vector<PositionLine> lines = SweepLines(sweeps[0], log, stations, NightOptions{}, nullptr, &fix.LongPath);
    EXPECT_TRUE(lines[3].Near.LongPath);
  }
  EXPECT_GE(inside, 17);
}

// A sounder 0.05 degrees from OSLO's antipode: OSLO's delay (69.260 ms) lies
// within a sigma of the antipode's, so either way could have brought it. Both
// are fixed, the better kept and the other named beside it, and either puts
// the sounder where it is.
TEST(WayRound, EitherWayRoundIsTriedAndTheOtherNamed) {
  const Sounder demo = MakeSounder("DEMO", 100, 300, 0);
  const GeoPoint truth = At(-59.86L, -169.25L);
  const std::vector<ReceiverSite> stations = {{"HONOLULU", At(21.31L, -157.86L)}, {"OSLO", At(59.91L, 10.75L)},
                                              {"SANTIAGO", At(-33.45L, -70.67L)}, {"SYDNEY", At(-33.87L, 151.21L)},
                                              {"WELLINGTON", At(-41.29L, 174.78L)}};
  std::vector<Measurement> log = SweepHeard(demo, truth, stations, {false, false, false, false, false}, 3);
  log[1].DelayMs = 69.2597L;  // OSLO's without its noise, which could take it a sigma off
  EXPECT_TRUE(PossibleWaysRound(log[1].DelayMs, log[1].SigmaMs, 300, kDefaultRtwTime).Either());
  const std::vector<Sweep> sweeps = AssembleSweeps({demo}, log);
  const SweepFix fix = FixSweep(sweeps[0], {demo}, log, stations, NightOptions{});
  ASSERT_TRUE(fix.HasFix());
  EXPECT_EQ(fix.Lines, 5);
  EXPECT_TRUE(fix.Analysis.Excluded.empty());
  ASSERT_TRUE(std::isfinite(fix.OtherChiSquare));
  EXPECT_GE(fix.OtherChiSquare, fix.Best().ChiSquare);
  EXPECT_LT(fix.OtherChiSquare - fix.Best().ChiSquare, kCloseWaysChiSquare);
  EXPECT_EQ(fix.OtherWays, fix.LongPath[1] ? "none" : "OSLO");
  EXPECT_LT(GreatCircleKm(fix.Best().Lat, fix.Best().Lon, truth.Lat, truth.Lon), 50);
}

}  // namespace
}  // namespace skylarcs
