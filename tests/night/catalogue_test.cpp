// The catalogue's further columns (slots, valid_from, valid_to, source,
// notes, and columns it does not know), clocks.csv, and what they do to the
// matching of detections and the sweeps: a sweep of a multi-slot row keeps
// its slot, a row holds only over its time, one sounder's schedule as it
// changed is rows of one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "night/detection_match.h"
#include "night/night_files.h"
#include "night/night_fix.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

constexpr const char* kHeader =
    "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,slots,valid_from,valid_to,source,notes";

long double Utc(const char* text) {
  long double t = 0;
  EXPECT_TRUE(ParseUtcText(text, t)) << text;
  return t;
}

TEST(CatalogueColumns, ReadAndWrittenBack) {
  const std::string text = std::string(kHeader) + ",owner,owner\r\n" +
                           "Cyprus,100,300,0,35.18557,33.38228,0.3,235;240;245,,,\"a page, and a file\",four slots,us,them\r\n"
                           "VA,100,720,392,,,0,,2021-01-01T00:00:00Z,2021-01-05T12:00:00.5Z,,,,\r\n"
                           "VA,100,720,416,,,0,,2021-01-05T12:00:01Z,,,moved,,\r\n";
  const SounderFile file = ParseSounders(text, "s.csv");
  ASSERT_TRUE(file.Problems.empty()) << file.Problems[0].Text();
  ASSERT_EQ(file.Sounders.size(), 3u);
  const Sounder& cyprus = file.Sounders[0];
  EXPECT_EQ(cyprus.Slots, (std::vector<long double>{235, 240, 245}));
  EXPECT_EQ(SlotCount(cyprus), 4u);
  EXPECT_EQ(SlotChirpTime(cyprus, 2), 240);
  EXPECT_EQ(cyprus.Source, "a page, and a file");
  EXPECT_EQ(cyprus.Notes, "four slots");
  EXPECT_EQ(cyprus.Extra, (std::vector<std::pair<std::string, std::string>>{{"owner", "us"}, {"owner", "them"}}));
  EXPECT_FALSE(cyprus.ValidFrom || cyprus.ValidTo);
  EXPECT_EQ(*file.Sounders[1].ValidTo, Utc("2021-01-05T12:00:00.5Z"));
  EXPECT_FALSE(file.Sounders[2].ValidTo);
  // The same text back, the columns it does not know after the catalogue's own.
  EXPECT_EQ(SoundersText(file.Sounders), text);
  // Which row holds when: the second VA row after its schedule moved.
  EXPECT_EQ(FindSounderAt(file.Sounders, "va", Utc("2021-01-03T00:00:00Z")), &file.Sounders[1]);
  EXPECT_EQ(FindSounderAt(file.Sounders, "VA", Utc("2021-02-01T00:00:00Z")), &file.Sounders[2]);
  EXPECT_EQ(FindSounderAt(file.Sounders, "VA", Utc("2020-06-01T00:00:00Z")), &file.Sounders[1]);  // none holds: the first
}

TEST(CatalogueColumns, BadRowsOfTheFurtherColumns) {
  struct Case {
    const char* Row;
    const char* Problem;
  };
  const Case cases[] = {
      {"A,100,300,0,,,0,235;x,,,,", "s.csv:2: slots: 'x' is not a number"},
      {"A,100,300,0,,,0,235;,,,,", "s.csv:2: slots: an empty slot between two ';'"},
      {"A,100,300,0,,,0,0.1,,,,", "s.csv:2: slots: 0.1 lies within the 140 ms of the sweep at 0 s"},
      // Modulo the period: 299.9 is 100 ms before the next period's 0.
      {"A,100,300,0,,,0,299.9,,,,", "s.csv:2: slots: 299.9 lies within the 140 ms of the sweep at 0 s"},
      {"A,100,300,0,,,0,,yesterday,,,", "s.csv:2: valid_from: 'yesterday' is not a UTC time such as 2026-12-15T21:05:00Z"},
      {"A,100,300,0,,,0,,2021-02-01T00:00:00Z,2021-01-01T00:00:00Z,,", "s.csv:2: valid_to: lies before valid_from"},
  };
  for (const Case& c : cases) {
    const SounderFile file = ParseSounders(std::string(kHeader) + "\n" + c.Row + "\n", "s.csv");
    ASSERT_EQ(file.Problems.size(), 1u) << c.Row;
    EXPECT_EQ(file.Problems[0].Text(), c.Problem);
    EXPECT_TRUE(file.Sounders.empty());
  }
  // A name twice: refused where the times overlap, kept where they do not.
  const SounderFile twice = ParseSounders(std::string(kHeader) +
                                              "\nB,100,300,0,,,0,,,2021-01-31T23:59:59Z,,\n"
                                              "B,100,300,10,,,0,,2021-01-15T00:00:00Z,,,\n"
                                              "b,100,300,20,,,0,,2021-02-01T00:00:00Z,,,\n"
                                              "C,100,300,0,,,0,,,,,\nC,100,300,5,,,0,,,,,\n",
                                          "s.csv");
  ASSERT_EQ(twice.Problems.size(), 2u);
  EXPECT_EQ(twice.Problems[0].Text(), "s.csv:3: name: 'B' is named twice for times that overlap");
  EXPECT_EQ(twice.Problems[1].Text(), "s.csv:6: name: 'C' is named twice");
  EXPECT_EQ(twice.Sounders.size(), 3u);
}

// A catalogue of the seven columns reads and is written as it was; a column
// it does not know named as one of its own later columns stays a column of
// its own.
TEST(CatalogueColumns, OlderFilesAndNamesLikeTheCatalogues) {
  const std::string old = "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,owner\r\nA,100,300,0,,,0,us\r\n";
  EXPECT_EQ(SoundersText(ParseSounders(old, "o.csv").Sounders), old);
  const SounderFile odd = ParseSounders(std::string(kHeader) + ",Slots\nA,100,300,0,,,0,,,,,,235\n", "o.csv");
  ASSERT_TRUE(odd.Problems.empty());
  EXPECT_TRUE(odd.Sounders[0].Slots.empty());
  const SounderFile back = ParseSounders(SoundersText(odd.Sounders), "back.csv");
  ASSERT_TRUE(back.Problems.empty()) << back.Problems[0].Text();
  EXPECT_TRUE(back.Sounders[0].Slots.empty());
  EXPECT_EQ(back.Sounders[0].Extra, odd.Sounders[0].Extra);
}

TEST(ClockFile, ReadWrittenAndLookedUp) {
  const ClockFile file = ParseClocks(
      "station,offset_s,notes,who\nOSLO,0.956,found,me\nROME,-2,,\noslo,1,,\n,1,,\nMADRID,1e6,,\nWARSAW,x,,\n", "c.csv");
  ASSERT_EQ(file.Rows.size(), 2u);
  ASSERT_EQ(file.Problems.size(), 4u);
  EXPECT_EQ(file.Problems[0].Text(), "c.csv:4: station: 'oslo' is named twice");
  EXPECT_EQ(file.Problems[1].Text(), "c.csv:5: station: empty");
  EXPECT_EQ(file.Problems[2].Text(), "c.csv:6: offset_s: must lie within a day (86400 s) of 0");
  EXPECT_EQ(file.Problems[3].Text(), "c.csv:7: offset_s: 'x' is not a number");
  EXPECT_EQ(ClockOffsetOf(file.Rows, "Oslo"), 0.956L);
  EXPECT_EQ(ClockOffsetOf(file.Rows, "LONDON"), 0);
  EXPECT_EQ(ClocksText(file.Rows), "station,offset_s,notes,who\r\nOSLO,0.956,found,me\r\nROME,-2,,\r\n");
  std::vector<ClockRow> rows = file.Rows;
  SetClockOffset(rows, {.Station = "rome", .OffsetS = 1.5, .Notes = "again"});
  SetClockOffset(rows, {.Station = "LONDON", .OffsetS = 0.25, .Notes = ""});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(ClockOffsetOf(rows, "ROME"), 1.5L);
  testing::TempFolder folder;
  WriteClocks(folder.File("clocks.csv"), rows);
  EXPECT_EQ(ReadClocks(folder.File("clocks.csv")).Rows.size(), 3u);
}

// Detections of Cyprus's four slots join their sweeps and slots; one at a
// time the row does not hold fits nothing; one 200 ms after a slot neither.
TEST(CatalogueSlots, DetectionsJoinTheirSlotsWhileTheRowHolds) {
  const std::vector<Sounder> catalogue =
      ParseSounders(std::string(kHeader) +
                        "\nCyprus,100,300,0,,,0.3,235;240;245,,2026-12-31T23:59:59Z,,\n"
                        "Cyprus,100,300,10,,,0.3,,2027-01-01T00:00:00Z,,,\n",
                    "s.csv")
          .Sounders;
  ASSERT_EQ(catalogue.size(), 2u);
  const long double k = 5'900'000;  // 2026-02-01, before the schedule changed
  std::vector<Detection> detections;
  for (long double slot : {0.0L, 235.0L, 240.0L, 245.0L})
    for (const char* station : {"OSLO", "ROME"})
      detections.push_back({station, k * 300 + slot + 0.0123L, 100000, 20});
  detections.push_back({"ROME", k * 300 + 250 + 0.0123L, 100000, 20});    // between slots
  detections.push_back({"ROME", 6'000'000 * 300.0L + 10.0123L, 100000, 20});  // 2027: the second row's
  detections.push_back({"ROME", 6'000'000 * 300.0L + 235.0123L, 100000, 20});  // 2027, the old slot: nobody's
  const MatchResult matched = MatchDetections(catalogue, detections, "test");
  EXPECT_EQ(matched.Counts.Matched, 9u);
  EXPECT_EQ(matched.Counts.Unmatched, 2u);
  for (const Measurement& m : matched.Measurements) EXPECT_NEAR(static_cast<double>(m.DelayMs), 12.0, 1e-6);

  const NightNames names = ResolveNames(catalogue, {}, matched.Measurements);
  const std::vector<Sweep> sweeps = AssembleSweeps(catalogue, matched.Measurements, names);
  ASSERT_EQ(sweeps.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sweeps[i].SounderIndex, 0u);
    EXPECT_EQ(sweeps[i].Slot, i);
    EXPECT_EQ(sweeps[i].K, static_cast<long long>(k));
    EXPECT_EQ(sweeps[i].TimeUtc, SweepTime(catalogue[0], static_cast<long long>(k), i));
    EXPECT_EQ(sweeps[i].Measurements.size(), 2u);
  }
  EXPECT_EQ(sweeps[4].SounderIndex, 1u);  // the measurement of 2027 resolved to the row then
  EXPECT_EQ(sweeps[4].Slot, 0u);

  // A typed measurement whose time rounds the second finds its slot too.
  Measurement typed = matched.Measurements[2];
  typed.TimeUtc = k * 300 + 235;
  typed.DelayMs = 12;
  std::size_t slot = 99;
  EXPECT_EQ(SweepOfMeasurement(catalogue[0], typed, &slot), static_cast<long long>(k));
  EXPECT_EQ(slot, 1u);
}

}  // namespace
}  // namespace skylarcs
