// The night's one run (RunNight): a calibrated night fixed at the heights
// its calibration rows give, against the places the night was made from;
// station names in the night's UTF-8 found in the station table's Latin-1;
// a calibration that cannot be solved; a run stopped part way.
#include "night/night_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "night/detection_match.h"
#include "platform/text_encoding.h"
#include "tables/station_table.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

using testing::EuropeanNight;
using testing::MakeDetections;
using testing::SyntheticNight;

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// The median distance of the night's fixes from where their sounders are, km.
long double MedianErrorKm(const NightResult& night, const SyntheticNight& truth) {
  std::vector<long double> km;
  for (const SweepFix& fix : night.Night.Fixes) {
    const std::size_t s = night.Sweeps[fix.SweepIndex].SounderIndex;
    km.push_back(GreatCircleKm(fix.Best().Lat, fix.Best().Lon, truth.TruePositions[s].Lat, truth.TruePositions[s].Lon));
  }
  if (km.empty()) return kNaN;
  std::nth_element(km.begin(), km.begin() + static_cast<std::ptrdiff_t>(km.size() / 2), km.end());
  return km[km.size() / 2];
}

// The first hours of a night reflect at 220 km, the rest at 380 km; the
// calibration table says so (and takes off each station's own delay), and
// the night is run at the 300 km of the Height field. Each sweep is fixed
// at the height of its rows, marked calibrated, and lands where its sounder
// is; the same rows without their heights leave every sweep at 300 km and
// the fixes off.
TEST(RunNightTest, ACalibratedNightIsFixedAtTheHeightsItsRowsGive) {
  SyntheticNight early = EuropeanNight(2, 40, 11);
  early.HeightKm = 220;
  SyntheticNight late = early;
  late.FirstK += early.Sweeps;
  late.HeightKm = 380;
  late.Seed = 12;
  const long double lateStart = late.FirstK * 300.0L;
  const long double offsets[] = {0.4L, 1.9L, 2.7L, 1.1L, 0.0L};  // by station
  std::vector<Measurement> log;
  for (const SyntheticNight* night : {&early, &late})
    for (Measurement m : MatchDetections(night->Catalogue, MakeDetections(*night), "synthetic").Measurements) {
      for (std::size_t i = 0; i < night->Stations.size(); ++i)
        if (m.Station == night->Stations[i].Name) m.DelayMs += offsets[i];
      log.push_back(m);
    }
  std::vector<CalibrationRow> rows;
  for (std::size_t i = 0; i < early.Stations.size(); ++i) {
    const std::string& station = early.Stations[i].Name;
    rows.push_back({station, offsets[i], 0.001L, 220, kNaN, early.FirstK * 300.0L - 10, lateStart - 1, "truth"});
    rows.push_back({station, offsets[i], 0.001L, 380, kNaN, lateStart - 1, lateStart + 86400, "truth"});
  }
  NightRunOptions options;
  options.Calibration = rows;
  const NightResult night = RunNight(early.Catalogue, log, early.Stations, options);
  ASSERT_TRUE(night.Ok()) << night.Failure;
  ASSERT_EQ(night.Sweeps.size(), 160u);
  ASSERT_EQ(night.Night.Fixes.size(), 160u);
  for (std::size_t s = 0; s < night.Sweeps.size(); ++s)
    EXPECT_EQ(night.Options.SweepHeightsKm[s], night.Sweeps[s].TimeUtc < lateStart ? 220 : 380) << s;
  for (const SweepFix& fix : night.Night.Fixes) EXPECT_TRUE(fix.Calibrated);
  EXPECT_TRUE(std::all_of(night.Calibrated.begin(), night.Calibrated.end(), [](bool c) { return c; }));

  for (CalibrationRow& row : rows) row.HeightKm = kNaN;
  options.Calibration = rows;
  const NightResult at300 = RunNight(early.Catalogue, log, early.Stations, options);
  ASSERT_EQ(at300.Night.Fixes.size(), 160u);
  const long double calibrated = MedianErrorKm(night, early), held = MedianErrorKm(at300, early);
  EXPECT_LT(calibrated, 15) << "held at 300 km: " << held;
  EXPECT_GT(held, 2.5L * calibrated) << calibrated;
}

// The station table is Latin-1, the night's files UTF-8: TROMSØ in the one
// is TROMSØ in the other, in either case, and goes back to the table as the
// table spells it.
TEST(RunNightTest, StationNamesMatchAcrossTheTwoEncodings) {
  SyntheticNight night = EuropeanNight(2, 8, 5);
  const std::string tromso = "TROMS\xC3\x98", tromsoLower = "troms\xC3\xB8", tableName = "TROMS\xD8";
  night.Stations[0].Name = tromso;
  TextGrid table = MakeStationGrid();
  for (std::size_t i = 0; i < night.Stations.size(); ++i) {
    const int row = static_cast<int>(i);
    table.Cell(0, row) = i == 0 ? tableName : night.Stations[i].Name;
    table.Cell(1, row) = std::to_string(static_cast<double>(RadToDeg(night.Stations[i].Position.Lat)));
    table.Cell(2, row) = std::to_string(static_cast<double>(RadToDeg(night.Stations[i].Position.Lon)));
  }
  const std::vector<ReceiverSite> sites = ReceiverSites(table);
  ASSERT_EQ(sites.size(), 5u);
  EXPECT_EQ(sites[0].Name, tromso);
  EXPECT_EQ(TableName(sites[0].Name), tableName);

  std::vector<Measurement> log = MatchDetections(night.Catalogue, MakeDetections(night), "synthetic").Measurements;
  bool lower = false;
  for (Measurement& m : log)
    if (m.Station == tromso) m.Station = (lower = !lower) ? tromsoLower : tromso;
  NightRunOptions options;
  options.Calibration = {{tromsoLower, 0.5L, 0.001L, kNaN, kNaN, 0, 4e9L, "typed"}};
  const NightResult result = RunNight(night.Catalogue, log, sites, options);
  EXPECT_EQ(result.Night.UnknownStation, 0u);
  ASSERT_EQ(result.Night.Fixes.size(), 16u);
  for (const SweepFix& fix : result.Night.Fixes) EXPECT_EQ(fix.Stations, 5);
  for (std::size_t i = 0; i < result.Log.size(); ++i) {
    const bool atTromso = result.Names.Site[i] == 0;
    EXPECT_EQ(atTromso, SameNameIgnoringCase(result.Log[i].Station, tromso));
    EXPECT_EQ(result.Calibrated[i], atTromso);
  }
}

TEST(RunNightTest, ACalibrationThatCannotBeSolvedFixesNothing) {
  const SyntheticNight night = EuropeanNight(2, 4, 3);
  const std::vector<Measurement> log =
      MatchDetections(night.Catalogue, MakeDetections(night), "synthetic").Measurements;
  NightRunOptions options;
  options.Learning.References = {"S1"};
  const NightResult result = RunNight(night.Catalogue, log, night.Stations, options);
  EXPECT_EQ(result.Failure, "no calibration: reference 'S1' has no position in the sounder catalogue");
  EXPECT_TRUE(result.Night.Fixes.empty());
  ASSERT_TRUE(result.Learned);
  EXPECT_FALSE(result.Learned->Result.Solved());
}

TEST(RunNightTest, StoppedPartWayKeepsWhatWasFixed) {
  const SyntheticNight night = EuropeanNight(2, 200, 3);
  const std::vector<Measurement> log =
      MatchDetections(night.Catalogue, MakeDetections(night), "synthetic").Measurements;
  NightRunOptions options;
  options.Helpers = 0;
  std::size_t calls = 0;
  options.Progress = [&](std::size_t, std::size_t total) {
    EXPECT_EQ(total, 400u);
    return ++calls < 2;
  };
  const NightResult result = RunNight(night.Catalogue, log, night.Stations, options);
  EXPECT_TRUE(result.Night.Cancelled);
  EXPECT_GT(result.Night.Fixes.size(), 0u);
  EXPECT_LT(result.Night.Fixes.size(), 400u);
  EXPECT_EQ(result.Points.size(), result.Night.Fixes.size());
  // The progress is the caller's: the result keeps none.
  EXPECT_FALSE(result.Options.Progress);
}

TEST(RunNightTest, TheFilterPassesTheRowsItNames) {
  Measurement m;
  m.Sounder = "s1";
  m.TimeUtc = 100;
  struct Case {
    const char* name;
    LogFilter filter;
    bool passes;
  } cases[] = {
      {"every row", {}, true},
      {"its sounder, letter case ignored", {"S1", {}, {}}, true},
      {"another sounder", {"S2", {}, {}}, false},
      {"within the range, ends included", {"", 100.0L, 100.0L}, true},
      {"before the range", {"", 100.5L, {}}, false},
      {"after it", {"", {}, 99.5L}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.filter.Passes(m), c.passes);
  }
}

}  // namespace
}  // namespace skylarcs
