// Calibration on sounders of known position: offsets recovered from
// synthetic nights at the rate their sigmas claim, fixes of an unknown
// sounder improved by applying them, a wrong reference position named, and
// differences that never claim absolute offsets; the calibration file.
#include "night/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "night/detection_match.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

using testing::EuropeanNight;
using testing::MakeDetections;
using testing::SyntheticNight;

constexpr long double kTrueHeightKm = 260;  // the solver starts from 300

// Two references of known position (S1 starting 0.3 ms late, as the
// catalogue knows) and S3 whose position is sought; every station's delays
// late by its own offset, drawn from 0 to 3 ms.
struct Setting {
  SyntheticNight Night;
  std::vector<long double> TrueOffsetMs;  // by station
  std::vector<Measurement> Log;
};

Setting MakeSetting(unsigned seed, long double catalogueLateMs = 0.3L) {
  Setting s{EuropeanNight(3, 24, seed), {}, {}};
  s.Night.HeightKm = kTrueHeightKm;
  s.Night.TrueLateMs = {0.3L, 0, 0};
  for (int i = 0; i < 2; ++i) s.Night.Catalogue[static_cast<std::size_t>(i)].Position = s.Night.TruePositions[static_cast<std::size_t>(i)];
  s.Night.Catalogue[0].StartOffsetMs = catalogueLateMs;
  std::mt19937 random(seed + 1000);
  std::uniform_real_distribution<double> offset(0, 3);
  for (std::size_t i = 0; i < s.Night.Stations.size(); ++i) s.TrueOffsetMs.push_back(offset(random));
  s.Log = MatchDetections(s.Night.Catalogue, MakeDetections(s.Night), "synthetic").Measurements;
  for (Measurement& m : s.Log)
    for (std::size_t i = 0; i < s.Night.Stations.size(); ++i)
      if (m.Station == s.Night.Stations[i].Name) m.DelayMs += s.TrueOffsetMs[i];
  return s;
}

CalibrationOptions ReferencesS1S2(bool differences = false) {
  CalibrationOptions options;
  options.References = {"S1", "S2"};
  options.Differences = differences;
  return options;
}

long double TrueOffset(const Setting& s, const std::string& station) {
  for (std::size_t i = 0; i < s.Night.Stations.size(); ++i)
    if (s.Night.Stations[i].Name == station) return s.TrueOffsetMs[i];
  ADD_FAILURE() << "no station " << station;
  return 0;
}

TEST(Calibration, RecoversOffsetsWithinTwoSigmaAtTheStatedRate) {
  int inside = 0, total = 0, heightInside = 0;
  constexpr int kTrials = 40;
  for (unsigned trial = 0; trial < kTrials; ++trial) {
    const Setting s = MakeSetting(trial + 1);
    const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, ReferencesS1S2());
    ASSERT_TRUE(c.Solved()) << c.Reason;
    EXPECT_FALSE(c.Relative);
    EXPECT_TRUE(c.Warnings.empty()) << c.Warnings.front();
    ASSERT_EQ(c.Stations.size(), 5u);
    for (const StationCalibration& station : c.Stations) {
      ++total;
      if (std::fabs(station.OffsetMs - TrueOffset(s, station.Station)) <= 2 * station.SigmaMs) ++inside;
      EXPECT_LT(station.RmsAfterMs, 0.1L);
      EXPECT_GT(station.RmsBeforeMs, station.RmsAfterMs);
    }
    if (std::fabs(c.HeightKm - kTrueHeightKm) <= 2 * c.HeightSigmaKm) ++heightInside;
  }
  // 95% expected; the bounds leave room for the trials' own scatter.
  EXPECT_GE(inside, total * 88 / 100) << inside << " of " << total;
  EXPECT_LE(inside, total);
  EXPECT_GE(heightInside, kTrials * 85 / 100) << heightInside << " of " << kTrials;
}

TEST(Calibration, FixesOfAnUnknownSounderMoveCloserToTheTruth) {
  const Setting s = MakeSetting(7);
  CalibrationOptions options = ReferencesS1S2();
  const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, options);
  ASSERT_TRUE(c.Solved()) << c.Reason;

  auto medianErrorKm = [&](const std::vector<Measurement>& log, long double heightKm, std::size_t* calibratedSweeps,
                           const std::vector<bool>* calibrated) {
    const std::vector<Sweep> sweeps = AssembleSweeps(s.Night.Catalogue, log);
    NightOptions night;
    night.HeightKm = heightKm;
    night.Helpers = 0;
    std::vector<long double> errors;
    for (const Sweep& sweep : sweeps) {
      if (sweep.SounderIndex != 2) continue;
      if (calibrated && SweepCalibrated(sweep, *calibrated)) ++*calibratedSweeps;
      const SweepFix fix = FixSweep(sweep, s.Night.Catalogue, log, s.Night.Stations, night);
      if (!fix.HasFix()) continue;
      const GeoPoint truth = s.Night.TruePositions[2];
      errors.push_back(GreatCircleKm(fix.Best().Lat, fix.Best().Lon, truth.Lat, truth.Lon));
    }
    EXPECT_EQ(errors.size(), 24u);
    std::sort(errors.begin(), errors.end());
    return errors[errors.size() / 2];
  };
  const long double before = medianErrorKm(s.Log, 300, nullptr, nullptr);
  const CalibratedLog applied = ApplyCalibration(s.Log, CalibrationRows(c, options, 0, 4e9L));
  std::size_t calibratedSweeps = 0;
  const long double after = medianErrorKm(applied.Log, c.HeightKm, &calibratedSweeps, &applied.Calibrated);
  EXPECT_EQ(calibratedSweeps, 24u);
  EXPECT_LE(after, before / 2) << "before " << before << " km, after " << after << " km";
}

TEST(Calibration, AWrongReferencePositionGivesLargeResidualsAndAWarning) {
  Setting s = MakeSetting(3);
  Sounder& s2 = s.Night.Catalogue[1];
  s2.Position = GeoPoint{s2.Position->Lat + DegToRad(1.5L), s2.Position->Lon};  // some 170 km north of the truth
  const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, ReferencesS1S2());
  ASSERT_TRUE(c.Solved()) << c.Reason;
  ASSERT_EQ(c.ReferenceRmsMs.size(), 2u);
  EXPECT_GT(std::max(c.ReferenceRmsMs[0], c.ReferenceRmsMs[1]), 3 * s.Night.NoiseMs);
  ASSERT_FALSE(c.Warnings.empty());
  EXPECT_NE(c.Warnings.front().find("is its catalogue position right?"), std::string::npos) << c.Warnings.front();
  EXPECT_GT(c.SigmaScale, 3);  // the sigmas grow with the misfit rather than claim a false precision
}

TEST(Calibration, OneReferenceHoldsTheHeightAndSaysWhatItCannotSee) {
  const Setting s = MakeSetting(5);
  CalibrationOptions options;
  options.References = {"S1"};
  options.HeightKm = kTrueHeightKm;
  const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, options);
  ASSERT_TRUE(c.Solved()) << c.Reason;
  EXPECT_TRUE(std::isnan(c.HeightSigmaKm));
  EXPECT_EQ(c.HeightKm, kTrueHeightKm);
  ASSERT_EQ(c.Warnings.size(), 2u);
  EXPECT_NE(c.Warnings[0].find("do not determine the height"), std::string::npos);
  EXPECT_NE(c.Warnings[1].find("one reference alone"), std::string::npos);
  for (const StationCalibration& station : c.Stations)
    EXPECT_NEAR(station.OffsetMs, TrueOffset(s, station.Station), 4 * station.SigmaMs);
}

TEST(Calibration, ResidualsByMeasurementShowEachStationsOffsetGone) {
  // The height held at the truth: before calibration a station's residuals
  // sit at its offset, after it they are the noise, one per measurement.
  const Setting s = MakeSetting(7);
  CalibrationOptions options = ReferencesS1S2();
  options.HeightKm = kTrueHeightKm;
  options.FixHeight = true;
  const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, options);
  ASSERT_TRUE(c.Solved()) << c.Reason;
  ASSERT_EQ(c.Residuals.size(), c.Measurements);
  for (const StationCalibration& station : c.Stations) {
    long double before = 0, afterSquares = 0;
    std::size_t n = 0;
    for (const CalibrationResidual& r : c.Residuals) {
      if (r.Station != station.Station) continue;
      ++n;
      before += r.BeforeMs;
      afterSquares += r.AfterMs * r.AfterMs;
      EXPECT_NEAR(r.AfterMs, r.BeforeMs - station.OffsetMs, 1e-9L);
      EXPECT_TRUE(r.Reference == "S1" || r.Reference == "S2");
      EXPECT_GE(r.TimeUtc, s.Log.front().TimeUtc);
    }
    ASSERT_EQ(n, station.Measurements) << station.Station;
    EXPECT_NEAR(before / n, TrueOffset(s, station.Station), 4 * s.Night.NoiseMs / std::sqrt(n)) << station.Station;
    EXPECT_NEAR(std::sqrt(afterSquares / n), station.RmsAfterMs, 1e-12L);
    EXPECT_LT(station.RmsAfterMs, 2 * s.Night.NoiseMs);
  }
}

TEST(Calibration, DifferencesDetermineOnlyTheOffsetsDifferences) {
  // The catalogue does not know S1's late start: absolute delays would be
  // biased, differences are not.
  const Setting s = MakeSetting(11, 0);
  const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, ReferencesS1S2(true));
  ASSERT_TRUE(c.Solved()) << c.Reason;
  EXPECT_TRUE(c.Relative);
  ASSERT_FALSE(c.ReferenceStation.empty());
  const long double base = TrueOffset(s, c.ReferenceStation);
  for (const StationCalibration& station : c.Stations) {
    if (station.Station == c.ReferenceStation) {
      EXPECT_EQ(station.OffsetMs, 0);
      EXPECT_EQ(station.SigmaMs, 0);
      continue;
    }
    EXPECT_NEAR(station.OffsetMs, TrueOffset(s, station.Station) - base, 4 * station.SigmaMs) << station.Station;
  }
  EXPECT_EQ(c.DegreesOfFreedom, static_cast<int>(c.Measurements) - 5 - static_cast<int>(c.Sweeps));
}

TEST(Calibration, UnknownOrUnplacedReferencesAreRefused) {
  const Setting s = MakeSetting(2);
  for (const char* name : {"S3", "NOSUCH"}) {
    CalibrationOptions options;
    options.References = {name};
    const Calibration c = Calibrate(s.Night.Catalogue, s.Log, s.Night.Stations, options);
    EXPECT_FALSE(c.Solved()) << name;
    EXPECT_NE(c.Reason.find(name), std::string::npos) << c.Reason;
  }
}

// ---- Applying and the file -------------------------------------------------

TEST(Calibration, TheMostRecentRangeHoldingAMeasurementApplies) {
  std::vector<Measurement> log(3);
  log[0] = {1000, "S3", "OSLO", 5.0L, 0.03L, 20, "typed"};
  log[1] = {2000, "S3", "oslo", 5.0L, 0.03L, 20, "typed"};
  log[2] = {2000, "S3", "MADRID", 5.0L, 0.03L, 20, "typed"};
  const std::vector<CalibrationRow> rows = {
      {"OSLO", 1.5L, 0.04L, 280, 5, 0, 3000, "S1"},
      {"OSLO", 2.5L, 0.04L, 280, 5, 1500, 2500, "S1"},
  };
  const CalibratedLog applied = ApplyCalibration(log, rows);
  // 5 - 1.5 = 3.5 ms, sigma sqrt(0.03^2 + 0.04^2) = 0.05 ms.
  EXPECT_NEAR(applied.Log[0].DelayMs, 3.5L, 1e-15L);
  EXPECT_NEAR(applied.Log[0].SigmaMs, 0.05L, 1e-15L);
  EXPECT_NEAR(applied.Log[1].DelayMs, 2.5L, 1e-15L);
  EXPECT_EQ(applied.Log[2].DelayMs, 5.0L);
  EXPECT_EQ(applied.Calibrated, (std::vector<bool>{true, true, false}));
}

TEST(Calibration, EachSweepTakesTheHeightOfItsRowsAndSaysWhetherItWasCorrected) {
  const long double none = std::numeric_limits<long double>::quiet_NaN();
  std::vector<Measurement> log(4);
  log[0] = {1000, "S3", "OSLO", 5, 0.05L, 20, "typed"};
  log[1] = {1000, "S3", "MADRID", 6, 0.05L, 20, "typed"};
  log[2] = {2000, "S3", "OSLO", 5, 0.05L, 20, "typed"};
  log[3] = {2000, "S3", "ATHENS", 6, 0.05L, 20, "typed"};
  // MADRID's row from differences (sigma 0: the others measured against it),
  // ATHENS with no row at all.
  const std::vector<CalibrationRow> rows = {{"OSLO", 1, 0.02L, 280, 4, 0, 3000, "S1"},
                                            {"MADRID", 0, 0, 300, none, 0, 3000, "S1"},
                                            {"OSLO", 1, 0.02L, none, none, 1500, 3000, "S1"}};
  const CalibratedLog applied = ApplyCalibration(log, rows);
  const std::vector<Sweep> sweeps = {{0, 1, 1000, {0, 1}}, {0, 2, 2000, {2, 3}}};
  const std::vector<long double> heights = CalibratedSweepHeights(sweeps, applied);
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(heights[0], 290);          // the mean of 280 and 300
  EXPECT_TRUE(std::isnan(heights[1])); // the latest OSLO row gives none, ATHENS none at all
  std::vector<SweepFix> fixes(2);
  fixes[0].SweepIndex = 0;
  fixes[1].SweepIndex = 1;
  MarkCalibrated(fixes, sweeps, applied);
  EXPECT_TRUE(fixes[0].Calibrated);
  EXPECT_FALSE(fixes[1].Calibrated);
  EXPECT_EQ(RelativeCalibrationStations(rows), std::vector<std::string>{"MADRID"});
}

TEST(Calibration, AKeptRangeReplacesTheSameStationsAndRangesRowsOnly) {
  std::vector<CalibrationRow> table = {
      {"OSLO", 1.0L, 0.04L, 280, 5, 0, 3000, "S1"},
      {"MADRID", 2.0L, 0.04L, 280, 5, 0, 3000, "S1"},
      {"OSLO", 3.0L, 0.04L, 280, 5, 0, 2000, "S1"},
  };
  JoinCalibration(table, {{"oslo", 4.0L, 0.02L, 270, 4, 0, 3000, "S1,S2"}});
  std::vector<std::string> kept;
  for (const CalibrationRow& row : table) kept.push_back(row.Station + " " + DecimalText(row.OffsetMs, 1));
  EXPECT_EQ(kept, (std::vector<std::string>{"MADRID 2", "OSLO 3", "oslo 4"}));
  // The kept row, the latest, is the one that applies.
  std::vector<Measurement> log(1);
  log[0] = {1000, "S3", "OSLO", 5.0L, 0.03L, 20, "typed"};
  EXPECT_NEAR(ApplyCalibration(log, table).Log[0].DelayMs, 1.0L, 1e-15L);
}

TEST(CalibrationFile, RoundTripsAndReportsBadRowsByLine) {
  const std::vector<CalibrationRow> rows = {
      {"OSLO", 1.234567L, 0.012L, 281.5L, 4.25L, 1765830000, 1765850000.5L, "S1,S2"},
      {"MADRID", -0.5L, 0, 300, std::numeric_limits<long double>::quiet_NaN(), 1765830000, 1765850000, "S1"},
  };
  const std::string text = CalibrationText(rows);
  EXPECT_EQ(text.substr(0, text.find('\r')), kCalibrationColumns);
  EXPECT_NE(text.find("OSLO,1.234567,0.012,281.5,4.25,2025-12-15T20:20:00.000Z,2025-12-16T01:53:20.500Z,\"S1,S2\""),
            std::string::npos)
      << text;
  const CalibrationFile back = ParseCalibration(text, "calibration.csv");
  ASSERT_TRUE(back.HeldWhole);
  ASSERT_EQ(back.Rows.size(), 2u);
  EXPECT_EQ(back.Rows[0].References, "S1,S2");
  EXPECT_EQ(back.Rows[0].ToUtc, rows[0].ToUtc);
  EXPECT_TRUE(std::isnan(back.Rows[1].HeightSigmaKm));

  const CalibrationFile bad = ParseCalibration(
      "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references\n"
      "OSLO,1,0.01,,,2025-12-15T20:00:00Z,2025-12-15T21:00:00Z,S1\n"
      "OSLO,1,-0.01,,,2025-12-15T20:00:00Z,2025-12-15T21:00:00Z,S1\n"
      "OSLO,1,0.01,,,2025-12-15T22:00:00Z,2025-12-15T21:00:00Z,S1\n"
      "OSLO,1,5;0,,,2025-12-15T20:00:00Z,2025-12-15T21:00:00Z,S1\n",
      "calibration.csv");
  EXPECT_EQ(bad.Rows.size(), 1u);
  EXPECT_FALSE(bad.HeldWhole);
  ASSERT_EQ(bad.Problems.size(), 3u);
  EXPECT_EQ(bad.Problems[0].Text(), "calibration.csv:3: sigma_ms: must be 0 or above");
  EXPECT_EQ(bad.Problems[1].Text(), "calibration.csv:4: to_utc: lies before from_utc");
  EXPECT_EQ(bad.Problems[2].Text(), "calibration.csv:5: sigma_ms: '5;0' is not a number");
}

}  // namespace
}  // namespace skylarcs
