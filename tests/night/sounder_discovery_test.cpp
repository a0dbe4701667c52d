// Sounders found in the detections and clocks that are off: on the real
// W2NAF log of the detector's repository with the starter catalogue, on a
// synthetic night of five stations with a slow clock, and on small arrival
// patterns made for one question each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "detectors/detection_import.h"
#include "geometry/angles.h"
#include "night/clock_check.h"
#include "night/night_run.h"
#include "night/sounder_discovery.h"
#include "tests/support/search_night.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::AsDetections;
using testing::ClockOffNight;
using testing::SearchNight;

std::vector<long double> SlotTimes(const FoundSounder& f) {
  std::vector<long double> slots;
  for (const FoundSlot& s : f.Slots) slots.push_back(s.ChirpTimeS);
  return slots;
}

const FoundSounder* FindFound(const std::vector<FoundSounder>& found, long double rateKhzS, long double periodS,
                              long double firstSlot) {
  for (const FoundSounder& f : found)
    if (std::fabs(f.ChirpRateKhzS - rateKhzS) < 0.01L && f.PeriodS == periodS &&
        std::fabs(f.Slots.front().ChirpTimeS - firstSlot) < 1e-6L)
      return &f;
  return nullptr;
}

std::string AllText(const std::vector<FoundSounder>& found) { return FoundSoundersText(found); }

// ---- The real log -------------------------------------------------------------

class W2nafLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const SounderFile file = ReadSounders(SKYLARCS_DATA_DIR "/starter/sounders.csv");
    ASSERT_TRUE(file.Problems.empty());
    catalogue_ = file.Sounders;
    DetectionImport import(catalogue_, sites_);
    import.KeepDetections();
    const FileImport read = import.Add({"", SKYLARCS_TEST_DATA_DIR "/w2naf-2021-07-12-detections.csv", ""});
    ASSERT_EQ(read.Read, 1677u);
    pool_ = import.TakePool();
  }
  std::vector<Sounder> catalogue_;
  // W2NAF as the detector's example server.ini gives it.
  std::vector<ReceiverSite> sites_ = {{"W2NAF", {DegToRad(41.33509166666666L), DegToRad(-75.60079L)}}};
  DetectionPool pool_;
};

// Cyprus is found, blind, on two of its slots and matched to its row; the
// three 720-s sounders and the 300-s sounders at 280 and 286 s past, which no
// row lists, are proposed as new rows with their rates, periods and slots.
TEST_F(W2nafLog, CyprusIsKnownAndTheOthersAreProposed) {
  const std::vector<FoundSounder> found = DiscoverSounders(pool_, catalogue_);
  SCOPED_TRACE(AllText(found));

  const FoundSounder* cyprus = FindFound(found, 100, 300, 235);
  ASSERT_TRUE(cyprus);
  ASSERT_TRUE(cyprus->Matched());
  EXPECT_EQ(catalogue_[cyprus->Row].Name, "Cyprus");
  EXPECT_EQ(SlotTimes(*cyprus), (std::vector<long double>{235, 240}));
  EXPECT_EQ(cyprus->Slots[0].RowSlot, 1u);  // the row's 235
  EXPECT_EQ(cyprus->Slots[1].RowSlot, 2u);  // and 240
  EXPECT_FALSE(cyprus->HasNewSlots());
  EXPECT_EQ(cyprus->Sweeps, 10u);  // 21:08:55 to 21:29:00, every five minutes
  EXPECT_EQ(FoundIdentityText(*cyprus), "this is Cyprus, slots 235, 240");
  // Its delay after the slot, as the log's rows give it: 29.7 ms and over.
  ASSERT_EQ(cyprus->Stations.size(), 1u);
  EXPECT_NEAR(static_cast<double>(cyprus->Stations[0].DelayMs), 30, 1);

  struct Expected {
    long double Period, Slot;
    std::size_t Sweeps;
  };
  for (const Expected e : {Expected{300, 280, 3}, Expected{300, 286, 5}, Expected{720, 329, 2}, Expected{720, 376, 2},
                           Expected{720, 392, 3}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(e.Period)) + " s at " + std::to_string(static_cast<int>(e.Slot)));
    const FoundSounder* f = FindFound(found, 100, e.Period, e.Slot);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->Matched());
    EXPECT_TRUE(f->WholeSeconds);
    EXPECT_EQ(f->Slots.size(), 1u);
    EXPECT_EQ(f->Sweeps, e.Sweeps);
    const Sounder& row = f->Proposed;
    EXPECT_EQ(row.ChirpRateKhzS, 100);
    EXPECT_EQ(row.PeriodS, e.Period);
    EXPECT_EQ(row.ChirpTimeS, e.Slot);
    EXPECT_TRUE(row.Slots.empty());
    EXPECT_FALSE(row.Position);
    EXPECT_EQ(row.StartOffsetMs, 0);
    EXPECT_NE(row.Source.find("found in the detections of W2NAF"), std::string::npos);
  }

  // The proposals read back as catalogue rows, and with them added every
  // sweep of those families fits.
  const std::vector<Sounder> proposed = ProposedRows(found);
  const SounderFile back = ParseSounders(SoundersText(proposed), "found.csv");
  EXPECT_TRUE(back.Problems.empty());
  EXPECT_EQ(back.Sounders.size(), proposed.size());
}

// No clock is named where there is none: W2NAF's unmatched 100 kHz/s sweeps
// (the 280 and 286 s families lie 35 and 41 s after Cyprus's slots) are no
// clock's.
TEST_F(W2nafLog, NoClockIsNamed) { EXPECT_TRUE(CheckClocks(pool_, catalogue_, sites_).empty()); }

// ---- A synthetic night ---------------------------------------------------------

class FiveStations : public ::testing::Test {
 protected:
  void SetUp() override {
    night_ = ClockOffNight();
    catalogue_ = ParseSounders(night_.CatalogueCsv, "sounders.csv").Sounders;
    ASSERT_EQ(catalogue_.size(), 1u);
    for (const testing::SyntheticStation& s : night_.Stations)
      sites_.push_back({s.Name, {DegToRad(static_cast<long double>(s.LatDeg)), DegToRad(static_cast<long double>(s.LonDeg))}});
  }
  SearchNight night_;
  std::vector<Sounder> catalogue_;
  std::vector<ReceiverSite> sites_;
};

struct NightImport {
  std::vector<Measurement> Log;
  MatchCounts Counts;
  DetectionPool Pool;
};

NightImport ImportNight(const SearchNight& night, const std::vector<Sounder>& catalogue,
                        const std::vector<ReceiverSite>& sites, const std::vector<ClockRow>& clocks) {
  testing::TempFolder folder;
  folder.Write("night.csv", testing::SyntheticDetectionsCsv(night.Detections));
  DetectionImport import(catalogue, sites, clocks);
  import.KeepDetections();
  const FileImport file = import.Add({"", folder.File("night.csv"), "night.csv"});
  EXPECT_TRUE(file.Error.empty()) << file.Error;
  return {import.TakeMeasurements(), import.Counts(), import.TakePool()};
}

TEST_F(FiveStations, OslosSlowClockIsNamedAndItsSweepsJoinOnceCorrected) {
  // As the detector wrote it: OSLO's DEMO-B detections fit nothing.
  const NightImport raw = ImportNight(night_, catalogue_, sites_, {});
  const std::size_t demoB = 36, demoF = 72;  // sweeps of three hours, two slots each
  EXPECT_EQ(raw.Counts.Matched, 4 * demoB);
  EXPECT_EQ(raw.Counts.Unmatched, demoB + 5 * demoF);

  const std::vector<ClockFinding> clocks = CheckClocks(raw.Pool, catalogue_, sites_);
  ASSERT_EQ(clocks.size(), 1u);
  EXPECT_EQ(clocks[0].Station, "OSLO");
  EXPECT_NEAR(static_cast<double>(clocks[0].OffsetS), 0.956, 0.001);
  EXPECT_EQ(clocks[0].Text(), "OSLO's clock looks 0.956 s slow: 36 DEMO-B sweeps arrive 0.956 s late");

  // Looking for sounders with that clock taken into account: DEMO-B on both
  // its slots, and DEMO-F, which the catalogue lacks, with its true figures.
  DiscoveryOptions options;
  options.Clocks = ClockRows(clocks);
  const std::vector<FoundSounder> found = DiscoverSounders(raw.Pool, catalogue_, options);
  SCOPED_TRACE(AllText(found));
  ASSERT_EQ(found.size(), 2u);
  const FoundSounder& f = found[0];  // 100 kHz/s first
  EXPECT_FALSE(f.Matched());
  EXPECT_EQ(f.Proposed.ChirpRateKhzS, 100);
  EXPECT_EQ(f.Proposed.PeriodS, 300);
  EXPECT_EQ(f.Proposed.ChirpTimeS, 17);
  EXPECT_EQ(f.Proposed.Slots, (std::vector<long double>{257}));
  EXPECT_FALSE(f.Proposed.Position);
  EXPECT_EQ(f.Stations.size(), 5u);
  EXPECT_EQ(f.Sweeps, demoF);
  const FoundSounder& b = found[1];
  ASSERT_TRUE(b.Matched());
  EXPECT_EQ(SlotTimes(b), (std::vector<long double>{120, 300}));
  EXPECT_EQ(FoundIdentityText(b), "this is DEMO-B, slots 120, 300");
  EXPECT_EQ(b.Stations.size(), 5u);

  // Once the user agrees: OSLO's times corrected, every DEMO-B detection joins
  // its sweep and slot, heard at all five stations.
  const NightImport fixed = ImportNight(night_, catalogue_, sites_, ClockRows(clocks));
  EXPECT_EQ(fixed.Counts.Matched, 5 * demoB);
  EXPECT_EQ(fixed.Counts.Unmatched, 5 * demoF);
  NightRunOptions run;
  run.Helpers = 1;
  const NightResult result = RunNight(catalogue_, fixed.Log, sites_, run);
  ASSERT_EQ(result.Sweeps.size(), demoB);
  for (const Sweep& sweep : result.Sweeps) {
    EXPECT_EQ(sweep.Measurements.size(), 5u);
    const long double within = std::fmod(sweep.TimeUtc, 600.0L);
    EXPECT_EQ(sweep.Slot, within == 120 ? 0u : 1u) << within;
    EXPECT_TRUE(within == 120 || within == 300) << within;
  }
  // The sweeps file says which slot each took, in its last column.
  const std::string sweeps = SweepsText(result.Night.Fixes);
  EXPECT_NE(sweeps.find(",120\r\n"), std::string::npos);
  EXPECT_NE(sweeps.find(",300\r\n"), std::string::npos);

  // And with DEMO-F added as proposed, nothing is left over; its sweeps keep
  // their slots too.
  std::vector<Sounder> grown = catalogue_;
  for (const Sounder& row : ProposedRows(found)) AddToCatalogue(grown, row);
  ASSERT_EQ(grown.size(), 2u);
  const NightImport all = ImportNight(night_, grown, sites_, ClockRows(clocks));
  EXPECT_EQ(all.Counts.Unmatched, 0u);
  const NightResult both = RunNight(grown, all.Log, sites_, run);
  EXPECT_EQ(both.Sweeps.size(), demoB + demoF);
  for (const Sweep& sweep : both.Sweeps)
    if (both.Catalogue[sweep.SounderIndex].Name != "DEMO-B")
      EXPECT_EQ(sweep.Slot, std::fmod(sweep.TimeUtc, 300.0L) == 17 ? 0u : 1u);
}

// Without the clock taken into account, OSLO's own slots of DEMO-F lie
// 0.956 s off the others': they are not joined to them.
TEST_F(FiveStations, ASlowStationsSweepsAreNotJoinedToTheOthers) {
  const NightImport raw = ImportNight(night_, catalogue_, sites_, {});
  const std::vector<FoundSounder> found = DiscoverSounders(raw.Pool, catalogue_);
  SCOPED_TRACE(AllText(found));
  const FoundSounder* f = FindFound(found, 100, 300, 17);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Stations.size(), 4u);
}

// ---- Arrival patterns ----------------------------------------------------------

struct Pattern {
  const char* Name;
  long double Period;                 // the sounder's true period
  std::vector<long double> Slots;     // its true slots
  std::vector<long long> Heard;       // the sweeps heard (k), or all of a count
  long long Sweeps;                   // where Heard is empty: sweeps 0 .. Sweeps - 1
  long double ExpectPeriod;           // what should be found; 0: nothing
  std::vector<long double> ExpectSlots;
};

class Patterns : public ::testing::TestWithParam<Pattern> {};

TEST_P(Patterns, FoundAsTheyAre) {
  const Pattern& p = GetParam();
  DetectionPool pool;
  const long double start = 1'800'000'000.0L;  // 2027-01-15T08:00:00Z
  std::vector<long long> heard = p.Heard;
  if (heard.empty())
    for (long long k = 0; k < p.Sweeps; ++k) heard.push_back(k);
  int n = 0;
  for (long long k : heard)
    for (long double slot : p.Slots) {
      Detection d;
      d.Station = "ROME";
      // 8 ms along the path, a little scatter; a row per block at a few
      // frequencies, as the detector logs a sweep.
      for (int row = 0; row < 3; ++row) {
        d.ChirpTime = start + static_cast<long double>(k) * p.Period + slot + 0.008L + 0.0002L * ((n * 7) % 5) +
                      0.0003L * row;
        d.ChirpRateHzS = 100000;
        pool.Add(d, DetectionMatcher::kNoSounder);
      }
      ++n;
    }
  const std::vector<FoundSounder> found = DiscoverSounders(pool, {});
  SCOPED_TRACE(AllText(found));
  if (p.ExpectPeriod == 0) {
    EXPECT_TRUE(found.empty());
    return;
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].PeriodS, p.ExpectPeriod);
  EXPECT_EQ(SlotTimes(found[0]), p.ExpectSlots);
}

INSTANTIATE_TEST_SUITE_P(
    DiscoverSounders, Patterns,
    ::testing::Values(
        // Every minute for an hour.
        Pattern{"minute", 60, {54}, {}, 60, 60, {54}},
        // Three sweeps five seconds apart every five minutes: one sounder.
        Pattern{"three_slots", 300, {235, 240, 245}, {}, 24, 300, {235, 240, 245}},
        // Heard at three of four sweeps, at random gaps: still 300 s.
        Pattern{"gaps", 300, {120}, {0, 1, 3, 4, 5, 7, 8, 9, 11, 12}, 0, 300, {120}},
        // A 720-s sounder heard three times is neither 360 nor 240 s.
        Pattern{"three_of_720", 720, {392}, {}, 3, 720, {392}},
        // Heard only at every other 300 s: a 600-s sounder.
        Pattern{"every_other", 300, {100}, {0, 2, 4, 6, 8, 10}, 0, 600, {100}},
        // A period no list holds, 240 s, shown by the data.
        Pattern{"data_period", 240, {77}, {}, 15, 240, {77}},
        // Once only: no more than chance.
        Pattern{"once", 300, {100}, {}, 1, 0, {}}),
    [](const ::testing::TestParamInfo<Pattern>& info) { return std::string(info.param.Name); });

// Random detections of one chirp rate make no sounder.
TEST(DiscoverSounders, ChanceAloneFindsNothing) {
  DetectionPool pool;
  testing::SyntheticNoise noise(7);
  for (int i = 0; i < 3000; ++i) {
    Detection d;
    d.Station = i % 2 ? "ROME" : "OSLO";
    d.ChirpTime = 1'800'000'000.0L + static_cast<long double>(noise.Uniform()) * 6 * 3600;
    d.ChirpRateHzS = 100000;
    pool.Add(d, DetectionMatcher::kNoSounder);
  }
  const std::vector<FoundSounder> found = DiscoverSounders(pool, {});
  EXPECT_TRUE(found.empty()) << AllText(found);
}

// ---- Clocks -------------------------------------------------------------------

struct ClockCase {
  const char* Name;
  double LateS;  // how late OSLO's times come
  const char* Expect;  // its finding's text; "" for none
};

class Clocks : public ::testing::TestWithParam<ClockCase> {};

TEST_P(Clocks, OffByWhatTheyAreOff) {
  const ClockCase& c = GetParam();
  const SearchNight night = ClockOffNight(c.LateS);
  const std::vector<Sounder> catalogue = ParseSounders(night.CatalogueCsv, "sounders.csv").Sounders;
  std::vector<ReceiverSite> sites;
  for (const testing::SyntheticStation& s : night.Stations)
    sites.push_back({s.Name, {DegToRad(static_cast<long double>(s.LatDeg)), DegToRad(static_cast<long double>(s.LonDeg))}});
  const NightImport raw = ImportNight(night, catalogue, sites, {});
  const std::vector<ClockFinding> found = CheckClocks(raw.Pool, catalogue, sites);
  if (!*c.Expect) {
    EXPECT_TRUE(found.empty()) << (found.empty() ? "" : found[0].Text());
    return;
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Text(), c.Expect);
  EXPECT_NEAR(static_cast<double>(found[0].OffsetS), c.LateS, 0.001);
  // Without a site OSLO's clock cannot be judged.
  std::vector<ReceiverSite> others = sites;
  std::erase_if(others, [](const ReceiverSite& s) { return s.Name == "OSLO"; });
  EXPECT_TRUE(CheckClocks(raw.Pool, catalogue, others).empty());
}

INSTANTIATE_TEST_SUITE_P(
    CheckClocks, Clocks,
    ::testing::Values(ClockCase{"slow", 0.956, "OSLO's clock looks 0.956 s slow: 36 DEMO-B sweeps arrive 0.956 s late"},
                      ClockCase{"two_seconds_fast", -2, "OSLO's clock looks 2.000 s fast: 36 DEMO-B sweeps arrive 2.000 s early"},
                      ClockCase{"just_beyond_the_window", 0.150, "OSLO's clock looks 0.150 s slow: 36 DEMO-B sweeps arrive 0.150 s late"},
                      // Late but within the window: the sweeps fit, the delays are the calibration's to find.
                      ClockCase{"within_the_window", 0.02, ""}, ClockCase{"right", 0, ""}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace skylarcs
