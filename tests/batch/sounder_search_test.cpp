// skylarcs-batch looking for sounders in the detections (--discover,
// --discover-out) and correcting clocks that are off (--clock-offset,
// --clocks): on the real W2NAF log with the starter catalogue, and on a
// synthetic night of five stations, one of them with a slow clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "night/night_files.h"
#include "tests/support/program_state.h"
#include "tests/support/search_night.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

struct Ran {
  int Status;
  std::string Out, Err;
};

Ran RunBatch(const std::vector<std::string>& args, const TempFolder& folder) {
  std::vector<std::string> all = {"--dir", folder.Dir()};
  all.insert(all.end(), args.begin(), args.end());
  std::ostringstream out, err;
  const int status = Run(all, out, err, BatchPlace{folder.Dir(), '.'});
  return {status, out.str(), err.str()};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BatchSounderSearch, TheW2nafLogWithTheStarterCatalogue) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder;
  folder.Write("stations.ini", "W2NAF  41.335092  -75.60079\r\n");
  folder.Write("skylarcs.ini", "138.5\r\n0\r\n0\r\n1\r\nfull\r\n");
  const Ran ran = RunBatch({"--sounders", SKYLARCS_DATA_DIR "/starter/sounders.csv", "--detections",
                            SKYLARCS_TEST_DATA_DIR "/w2naf-2021-07-12-detections.csv", "--discover-out",
                            folder.File("found.csv")},
                           folder);
  ASSERT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_TRUE(Has(ran.Out, "detections: 1677 read, 421 joined to a sounder, 1256 fitting none")) << ran.Out;
  EXPECT_TRUE(Has(ran.Out, "\nsounders found in the detections: ")) << ran.Out;
  EXPECT_TRUE(Has(ran.Out, "\n100 kHz/s, 300 s at 235, 240 s: this is Cyprus, slots 235, 240; 10 sweeps, ")) << ran.Out;
  for (const char* line : {"\n100 kHz/s, 300 s at 280 s: new: FOUND-100-300-280; 3 sweeps, ",
                           "\n100 kHz/s, 300 s at 286 s: new: FOUND-100-300-286; 5 sweeps, ",
                           "\n100 kHz/s, 720 s at 329 s: new: FOUND-100-720-329; 2 sweeps, ",
                           "\n100 kHz/s, 720 s at 376 s: new: FOUND-100-720-376; 2 sweeps, ",
                           "\n100 kHz/s, 720 s at 392 s: new: FOUND-100-720-392; 3 sweeps, "})
    EXPECT_TRUE(Has(ran.Out, line)) << line << "\n" << ran.Out;
  EXPECT_FALSE(Has(ran.Out, "clock:")) << ran.Out;

  // The rows written are catalogue rows: new ones only, without a position.
  const SounderFile found = ReadSounders(folder.File("found.csv"));
  EXPECT_TRUE(found.Problems.empty());
  bool sawEach[3] = {};
  for (const Sounder& s : found.Sounders) {
    EXPECT_FALSE(s.Position) << s.Name;
    EXPECT_NE(s.Name, "Cyprus");
    EXPECT_TRUE(s.Source.starts_with("found in the detections of W2NAF from 2021-07-12T")) << s.Source;
    if (s.Name == "FOUND-100-300-286") sawEach[0] = s.ChirpRateKhzS == 100 && s.PeriodS == 300 && s.ChirpTimeS == 286;
    if (s.Name == "FOUND-100-300-280") sawEach[1] = s.ChirpTimeS == 280;
    if (s.Name == "FOUND-100-720-376") sawEach[2] = s.PeriodS == 720 && s.ChirpTimeS == 376;
  }
  EXPECT_TRUE(sawEach[0] && sawEach[1] && sawEach[2]) << folder.Read("found.csv");

  // Added to the catalogue, the families found fit: fewer detections fit none.
  std::string grown = folder.Read("found.csv");
  grown = ReadFile(SKYLARCS_DATA_DIR "/starter/sounders.csv") + grown.substr(grown.find('\n') + 1);
  folder.Write("grown.csv", grown);
  const Ran again = RunBatch({"--sounders", folder.File("grown.csv"), "--detections",
                              SKYLARCS_TEST_DATA_DIR "/w2naf-2021-07-12-detections.csv"},
                             folder);
  ASSERT_EQ(again.Status, 0) << again.Err;
  EXPECT_FALSE(Has(again.Out, "1256 fitting none")) << again.Out;
}

class SlowClockNight : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::SearchNight night = testing::ClockOffNight();
    folder_.Write("stations.ini", night.StationsIni);
    folder_.Write("skylarcs.ini", "138.5\r\n0\r\n0\r\n1\r\nfull\r\n");
    folder_.Write("sounders.csv", night.CatalogueCsv);
    folder_.Write("night.csv", testing::SyntheticDetectionsCsv(night.Detections));
  }
  Ran Night(std::vector<std::string> more) {
    std::vector<std::string> args = {"--sounders", folder_.File("sounders.csv"), "--detections",
                                     folder_.File("night.csv"), "--sweeps", folder_.File("sweeps.csv")};
    args.insert(args.end(), more.begin(), more.end());
    return RunBatch(args, folder_);
  }
  // DEMO-B's sweeps in the sweeps file: how many, at how many stations, in which slots.
  void ExpectDemoB(std::size_t sweeps, const char* stations) {
    const std::string text = folder_.Read("sweeps.csv");
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.ends_with(",other_chi_square,slot_s\r")) << line;
    std::size_t seen = 0, slot120 = 0, slot300 = 0;
    while (std::getline(in, line)) {
      if (!Has(line, ",DEMO-B,")) continue;
      ++seen;
      EXPECT_TRUE(Has(line, std::string(",DEMO-B,") + stations + ",")) << line;
      slot120 += line.ends_with(",120\r");
      slot300 += line.ends_with(",300\r");
    }
    EXPECT_EQ(seen, sweeps);
    EXPECT_EQ(slot120 + slot300, sweeps);
    EXPECT_EQ(slot120, sweeps / 2);
  }
  TempFolder folder_;
  testing::ProgramStateGuard guard_;
};

TEST_F(SlowClockNight, TheClockIsNamedAndCorrectedOnceAskedTo) {
  const Ran raw = Night({"--discover"});
  ASSERT_EQ(raw.Status, 0) << raw.Err;
  EXPECT_TRUE(Has(raw.Out, "detections: 540 read, 144 joined to a sounder, 396 fitting none")) << raw.Out;
  EXPECT_TRUE(Has(raw.Out, "\nclock: OSLO's clock looks 0.956 s slow: 36 DEMO-B sweeps arrive 0.956 s late "
                           "(correct it with --clock-offset OSLO=0.956)\n"))
      << raw.Out;
  EXPECT_TRUE(Has(raw.Out, "sounders found in the detections: 2 (with the clocks above taken as off)\n")) << raw.Out;
  EXPECT_TRUE(Has(raw.Out, "\n100 kHz/s, 300 s at 17, 257 s: new: FOUND-100-300-17; 72 sweeps, 360 detections at "))
      << raw.Out;
  EXPECT_TRUE(Has(raw.Out, "\n125 kHz/s, 600 s at 120, 300 s: this is DEMO-B, slots 120, 300; ")) << raw.Out;
  ExpectDemoB(36, "4,4");  // OSLO's sweeps fit nothing

  const Ran fixed = Night({"--clock-offset", "OSLO=0.956"});
  ASSERT_EQ(fixed.Status, 0) << fixed.Err;
  EXPECT_TRUE(Has(fixed.Out, "detections: 540 read, 180 joined to a sounder, 360 fitting none")) << fixed.Out;
  EXPECT_TRUE(Has(fixed.Out, "\nclock corrected: OSLO's times taken 0.956 s earlier\n")) << fixed.Out;
  EXPECT_FALSE(Has(fixed.Out, "clock: ")) << fixed.Out;
  ExpectDemoB(36, "5,5");

  // The same from clocks.csv, a row of the station's.
  folder_.Write("clocks.csv", "station,offset_s,notes\nOSLO,0.956,found by skylarcs-batch\n");
  const Ran read = Night({"--clocks", folder_.File("clocks.csv")});
  ASSERT_EQ(read.Status, 0) << read.Err;
  EXPECT_TRUE(Has(read.Out, "180 joined to a sounder")) << read.Out;
  ExpectDemoB(36, "5,5");
}

TEST_F(SlowClockNight, CommandLinesOfTheClocks) {
  for (const char* bad : {"OSLO", "OSLO=", "=0.956", "OSLO=slow", "OSLO=1e6"}) {
    const Ran ran = Night({"--clock-offset", bad});
    EXPECT_EQ(ran.Status, 64) << bad;
    EXPECT_EQ(ran.Err, std::string("skylarcs-batch: option '--clock-offset' needs STATION=SECONDS, the seconds "
                                   "within a day of 0, not '") +
                           bad + "'\nTry 'skylarcs-batch --help'.\n");
  }
  // The output of --discover-out may not replace a file the night reads.
  const Ran same = Night({"--discover-out", folder_.File("sounders.csv")});
  EXPECT_EQ(same.Status, 64);
  // An empty catalogue will do for looking: everything is new.
  folder_.Write("empty.csv", "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n");
  const Ran empty = RunBatch({"--sounders", folder_.File("empty.csv"), "--detections", folder_.File("night.csv"),
                              "--discover"},
                             folder_);
  EXPECT_EQ(empty.Status, 0) << empty.Err;
  EXPECT_TRUE(Has(empty.Out, "sounders found in the detections: ")) << empty.Out;
  EXPECT_TRUE(Has(empty.Out, "new: FOUND-125-600-120")) << empty.Out;
}

}  // namespace
}  // namespace skylarcs
