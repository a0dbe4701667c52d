// The night's files: UTC times as text, the sounder catalogue, the
// measurement log and CSV detections, read and written.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/angles.h"
#include "night/detection_match.h"
#include "night/night_files.h"
#include "platform/io_error.h"
#include "tests/support/comma_locale.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

// Seconds since 1970 of dates worked out by hand (and by any Unix date tool).
TEST(UtcTime, KnownInstantsReadAndWrite) {
  struct Case {
    const char* text;
    long double seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T00:00:00Z", 951782400},
      {"2023-11-14T22:13:20Z", 1700000000},
      {"2026-12-15T21:05:00Z", 1797368700},
      {"1969-12-31T23:59:59Z", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long double seconds = 1e30L;
    ASSERT_TRUE(ParseUtcText(c.text, seconds));
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(UtcText(c.seconds, 0), c.text);
  }
}

TEST(UtcTime, FractionsRoundAndReadBack) {
  long double seconds = 0;
  ASSERT_TRUE(ParseUtcText("2026-12-15T21:05:00.0016Z", seconds));
  EXPECT_NEAR(static_cast<double>(seconds - 1797368700), 0.0016, 1e-9);  // 0.1 ns: a long double near 1.8e9
  EXPECT_EQ(UtcText(seconds, 4), "2026-12-15T21:05:00.0016Z");
  // A fraction that rounds up carries into the minute, the day and the year.
  EXPECT_EQ(UtcText(1797368759.99996L, 4), "2026-12-15T21:06:00.0000Z");
  EXPECT_EQ(UtcText(1798761599.9999999L, 6), "2027-01-01T00:00:00.000000Z");
  // Seven decimals hold a microsecond through a round trip.
  const long double time = 1797368700.1234567L;
  ASSERT_TRUE(ParseUtcText(UtcText(time, 7), seconds));
  EXPECT_NEAR(static_cast<double>(seconds - time), 0, 1e-8);
  // The Z may be left out, and a blank may stand for the T.
  ASSERT_TRUE(ParseUtcText("2026-12-15 21:05:00.5", seconds));
  EXPECT_EQ(seconds, 1797368700.5L);
}

TEST(UtcTime, RejectsWhatIsNoTime) {
  for (const char* text : {"", "2026-12-15", "2026-02-29T00:00:00Z", "2026-12-15T24:00:00Z",
                           "2026-12-15T21:60:00Z", "2026-12-15T21:05:60Z", "2026-13-01T00:00:00Z",
                           "2026-12-15T21:05:00.Z", "2026-12-15T21:05:00Zx", "2026-12-15T21:05:00+01:00",
                           "1797368700", "0000-01-01T00:00:00Z"}) {
    long double seconds;
    EXPECT_FALSE(ParseUtcText(text, seconds)) << text;
  }
  EXPECT_EQ(UtcText(NAN, 3), "");
  EXPECT_EQ(UtcText(1e20L, 3), "");
}

constexpr const char* kCatalogue =
    "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\r\n"
    "Alpha,100,300,7.5,50.5,-4.25,0.3\r\n"
    "\"Beta, north\",125.5,60,0,,,0\r\n";

TEST(SounderCatalogue, ReadsRowsAndWritesThemBack) {
  const SounderFile file = ParseSounders(kCatalogue, "sounders.csv");
  ASSERT_TRUE(file.Problems.empty()) << file.Problems[0].Text();
  ASSERT_EQ(file.Sounders.size(), 2u);
  const Sounder& a = file.Sounders[0];
  EXPECT_EQ(a.Name, "Alpha");
  EXPECT_EQ(a.ChirpRateKhzS, 100);
  EXPECT_EQ(a.PeriodS, 300);
  EXPECT_EQ(a.ChirpTimeS, 7.5L);
  ASSERT_TRUE(a.Position.has_value());
  EXPECT_NEAR(static_cast<double>(RadToDeg(a.Position->Lat)), 50.5, 1e-12);
  EXPECT_NEAR(static_cast<double>(RadToDeg(a.Position->Lon)), -4.25, 1e-12);
  EXPECT_EQ(a.StartOffsetMs, 0.3L);
  EXPECT_EQ(file.Sounders[1].Name, "Beta, north");
  EXPECT_FALSE(file.Sounders[1].Position.has_value());
  EXPECT_EQ(file.Sounders[1].StartOffsetMs, 0);
  EXPECT_TRUE(file.HeldWhole);

  EXPECT_EQ(SoundersText(file.Sounders), kCatalogue);
  EXPECT_EQ(FindSounder(file.Sounders, "ALPHA"), &file.Sounders[0]);
  EXPECT_EQ(FindSounder(file.Sounders, "Gamma"), nullptr);
}

TEST(SounderCatalogue, ColumnsInAnyOrderTabsAndAByteOrderMark) {
  const SounderFile file = ParseSounders(
      "\xEF\xBB\xBFlon\tlat\tname\tperiod_s\tchirp_rate_khz_s\tchirp_time_s\tstart_offset_ms\tnote\n"
      "10\t20\tX\t60\t100\t1\t\tkept by hand\n",
      "pasted");
  ASSERT_EQ(file.Sounders.size(), 1u);
  EXPECT_EQ(file.Sounders[0].Name, "X");
  EXPECT_NEAR(static_cast<double>(RadToDeg(file.Sounders[0].Position->Lon)), 10, 1e-12);
  EXPECT_EQ(file.Sounders[0].StartOffsetMs, 0);
}

// Each bad row is reported by line and what is wrong, and the rest is read.
TEST(SounderCatalogue, BadRowsAreNamedAndSkipped) {
  const std::string text = std::string(kCatalogue) +
                           "alpha,100,300,0,,,0\n"       // line 4: a name twice
                           ",100,300,0,,,0\n"            // 5
                           "C,abc,300,0,,,0\n"           // 6
                           "D,100,0.1,0,,,0\n"           // 7
                           "E,100,300,0,50,,0\n"         // 8
                           "F,100,300,0,91,0,0\n"        // 9
                           "G,-100,300,0,,,0\n"          // 10
                           "H,100,300,inf,,,0\n"         // 11
                           "I,100,300,0,,,\"0\n"         // 12
                           "\n"
                           "J,1e2,3e2,0,,,0\n";          // 14: good
  const SounderFile file = ParseSounders(text, "sounders.csv");
  std::vector<std::string> problems;
  for (const RowProblem& p : file.Problems) problems.push_back(p.Text());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "sounders.csv:4: name: 'alpha' is named twice",
                          "sounders.csv:5: name: empty",
                          "sounders.csv:6: chirp_rate_khz_s: 'abc' is not a number",
                          "sounders.csv:7: period_s: must be above the 140 ms in which a sweep is heard",
                          "sounders.csv:8: lat and lon: give both or neither",
                          "sounders.csv:9: lat: must lie within -90 to 90 degrees",
                          "sounders.csv:10: chirp_rate_khz_s: must be above 0",
                          "sounders.csv:11: chirp_time_s: 'inf' is not a number",
                          "sounders.csv:12: a quote is not closed",
                      }));
  ASSERT_EQ(file.Sounders.size(), 3u);
  EXPECT_EQ(file.Sounders[2].Name, "J");
  EXPECT_FALSE(file.HeldWhole);
}

TEST(SounderCatalogue, AHeaderWithoutTheColumnsReadsNothing) {
  const SounderFile file = ParseSounders("name,rate\nA,100\n", "s.csv");
  ASSERT_EQ(file.Problems.size(), 1u);
  EXPECT_EQ(file.Problems[0].Text(),
            "s.csv:1: the header lacks the columns chirp_rate_khz_s, period_s, chirp_time_s, lat, lon, "
            "start_offset_ms; nothing read");
  EXPECT_TRUE(file.Sounders.empty());
  EXPECT_EQ(ParseSounders("", "e.csv").Problems.at(0).Text(), "e.csv: no header line");
}

// The starter catalogue the program ships reads whole.
TEST(SounderCatalogue, TheStarterCatalogueReadsWhole) {
  const SounderFile file = ReadSounders(SKYLARCS_DATA_DIR "/starter/sounders.csv");
  EXPECT_TRUE(file.Problems.empty());
  EXPECT_TRUE(file.HeldWhole);
  EXPECT_FALSE(file.Sounders.empty());
}

TEST(MeasurementLog, DefaultsAndARoundTripThroughAFile) {
  const MeasurementFile file = ParseMeasurements(
      "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source\n"
      "2026-12-15T21:05:00.0016Z,Alpha,OSLO,1.6,,,\n"
      "2026-12-15T21:10:00.0123456Z,Alpha,\"ST, 2\",12.3456789,0.1,17.5,night/a.h5\n"
      "2026-12-15T21:10:00Z,Alpha,OSLO,x,,,\n"
      "2026-12-15T21:10:00Z,Alpha,OSLO,1,0,,\n"
      "yesterday,Alpha,OSLO,1,,,\n",
      "measurements.csv");
  ASSERT_EQ(file.Measurements.size(), 2u);
  const Measurement& typed = file.Measurements[0];
  EXPECT_EQ(typed.SigmaMs, kDefaultSigmaMs);
  EXPECT_TRUE(std::isnan(typed.SnrDb));
  EXPECT_EQ(typed.Source, "typed");
  ASSERT_EQ(file.Problems.size(), 3u);
  EXPECT_EQ(file.Problems[0].Text(), "measurements.csv:4: delay_ms: 'x' is not a number");
  EXPECT_EQ(file.Problems[1].Text(), "measurements.csv:5: sigma_ms: must be above 0");
  EXPECT_EQ(file.Problems[2].Line, 6);

  TempFolder folder;
  WriteMeasurements(folder.File("measurements.csv"), file.Measurements);
  const MeasurementFile back = ReadMeasurements(folder.File("measurements.csv"));
  ASSERT_TRUE(back.Problems.empty());
  ASSERT_EQ(back.Measurements.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Measurement &a = file.Measurements[i], &b = back.Measurements[i];
    EXPECT_NEAR(static_cast<double>(a.TimeUtc - b.TimeUtc), 0, 1e-7);
    EXPECT_EQ(a.Sounder, b.Sounder);
    EXPECT_EQ(a.Station, b.Station);
    EXPECT_NEAR(static_cast<double>(a.DelayMs - b.DelayMs), 0, 1e-6);
    EXPECT_EQ(a.SigmaMs, b.SigmaMs);
    EXPECT_EQ(std::isnan(a.SnrDb), std::isnan(b.SnrDb));
    EXPECT_EQ(a.Source, b.Source);
  }
  EXPECT_THROW(ReadMeasurements(folder.File("missing.csv")), EInOutError);
}

// Qt sets the C library's locale from the environment; the files keep their
// full stop under a locale that writes a decimal comma.
TEST(NightFiles, TheCLibrarysLocaleDoesNotMatter) {
  if (!testing::UseCommaCLocale(SKYLARCS_TEST_CACHE_DIR)) GTEST_SKIP() << "no locale with a decimal comma";
  const SounderFile file = ParseSounders(kCatalogue, "sounders.csv");
  EXPECT_EQ(SoundersText(file.Sounders), kCatalogue);
  EXPECT_EQ(DecimalText(-12.5L, 3), "-12.5");
  ::setlocale(LC_NUMERIC, "C");
}

TEST(DetectionCsv, StreamsGoodRowsAndNamesBadOnes) {
  TempFolder folder;
  folder.Write("d.csv",
               "station,chirp_time,chirp_rate_hz_s,snr_db\r\n"
               "OSLO,1797368700.0123,100000,15\r\n"
               "VIENNA,2026-12-15T21:05:00.02Z,100000.5,\r\n"
               ",1797368700,100000,1\r\n"
               "OSLO,soon,100000,1\r\n"
               "OSLO,1797368700,,1\r\n");
  std::vector<Detection> got;
  std::vector<RowProblem> problems;
  EXPECT_FALSE(ReadDetectionsCsv(folder.File("d.csv"), [&](const Detection& d) { got.push_back(d); }, problems));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Station, "OSLO");
  EXPECT_NEAR(static_cast<double>(got[0].ChirpTime - 1797368700), 0.0123, 1e-9);
  EXPECT_EQ(got[0].ChirpRateHzS, 100000);
  EXPECT_EQ(got[0].SnrDb, 15);
  EXPECT_NEAR(static_cast<double>(got[1].ChirpTime - 1797368700), 0.02, 1e-9);
  EXPECT_TRUE(std::isnan(got[1].SnrDb));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].Text(), folder.File("d.csv") + ":4: station: empty");
  EXPECT_EQ(problems[1].Line, 5);
  EXPECT_EQ(problems[2].Text(), folder.File("d.csv") + ":6: chirp_rate_hz_s: empty");
}

// The detector's frequency: an optional f0_hz in a detections CSV, the log's
// last column frequency_mhz (empty where unknown); a log written before the
// column was kept still reads, every frequency unknown.
TEST(Frequency, KeptFromTheDetectionToTheLog) {
  std::vector<Detection> got;
  std::vector<RowProblem> problems;
  EXPECT_FALSE(ParseDetectionsCsv("station,chirp_time,chirp_rate_hz_s,snr_db,f0_hz\n"
                                  "OSLO,1797368700.0123,100000,15,4.75e6\n"
                                  "OSLO,1797368701,100000,15,\n"
                                  "OSLO,1797368702,100000,15,high\n",
                                  "f.csv", [&](const Detection& d) { got.push_back(d); }, problems));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].F0Hz, 4.75e6L);
  EXPECT_TRUE(std::isnan(got[1].F0Hz));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text(), "f.csv:4: f0_hz: 'high' is not a number");

  // Matched, the frequency goes into the measurement, in MHz.
  const std::vector<Sounder> catalogue = ParseSounders(kCatalogue, "sounders.csv").Sounders;
  Detection heard{"OSLO", 0, catalogue[0].ChirpRateKhzS * 1000, 20, 7.125e6};
  heard.ChirpTime = catalogue[0].ChirpTimeS + 1000 * catalogue[0].PeriodS + 0.0045L;
  const MatchResult matched = MatchDetections(catalogue, {heard}, "f.csv");
  ASSERT_EQ(matched.Measurements.size(), 1u);
  EXPECT_EQ(matched.Measurements[0].FrequencyMhz, 7.125L);

  const MeasurementFile log = ParseMeasurements(
      "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source,frequency_mhz\n"
      "2026-12-15T21:05:00.0016Z,Alpha,OSLO,1.6,,,a.h5,7.125\n"
      "2026-12-15T21:05:01Z,Alpha,OSLO,1.6,,,,\n"
      "2026-12-15T21:05:02Z,Alpha,OSLO,1.6,,,,-3\n",
      "measurements.csv");
  ASSERT_EQ(log.Measurements.size(), 2u);
  EXPECT_EQ(log.Measurements[0].FrequencyMhz, 7.125L);
  EXPECT_TRUE(std::isnan(log.Measurements[1].FrequencyMhz));
  ASSERT_EQ(log.Problems.size(), 1u);
  EXPECT_EQ(log.Problems[0].Text(), "measurements.csv:4: frequency_mhz: must be above 0");
  const std::string text = MeasurementsText(log.Measurements);
  EXPECT_EQ(text,
            "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source,frequency_mhz\r\n"
            "2026-12-15T21:05:00.0016000Z,Alpha,OSLO,1.6,0.05,,a.h5,7.125\r\n"
            "2026-12-15T21:05:01.0000000Z,Alpha,OSLO,1.6,0.05,,typed,\r\n");
  EXPECT_EQ(ParseMeasurements(text, "again").Measurements[0].FrequencyMhz, 7.125L);

  // A log of the seven columns before: read whole, the frequency unknown.
  const MeasurementFile older = ParseMeasurements(
      "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source\n2026-12-15T21:05:00Z,Alpha,OSLO,1.6,,,\n",
      "older.csv");
  EXPECT_TRUE(older.HeldWhole);
  ASSERT_EQ(older.Measurements.size(), 1u);
  EXPECT_TRUE(std::isnan(older.Measurements[0].FrequencyMhz));
}

// A detector file that never got its first byte is read as a CSV (it lacks
// HDF5's signature) and says it is empty; blank lines still lack a header.
TEST(DetectionCsv, AnEmptyFileSaysItIsEmpty) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* text;
    const char* problem;
  } const cases[] = {
      {"cdetections-OSLO.h5", "", "the file is empty"},
      {"d.csv", "", "the file is empty"},
      {"blank.csv", "\r\n  \r\n", "no header line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.text);
    std::vector<RowProblem> problems;
    std::size_t passed = 0;
    EXPECT_FALSE(ReadDetectionsCsv(folder.File(c.name), [&](const Detection&) { ++passed; }, problems));
    EXPECT_EQ(passed, 0u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Text(), folder.File(c.name) + ": " + c.problem);
    problems.clear();
    ParseDetectionsCsv(c.text, c.name, [&](const Detection&) { ++passed; }, problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Text(), std::string(c.name) + ": " + c.problem);
  }
}

}  // namespace
}  // namespace skylarcs
