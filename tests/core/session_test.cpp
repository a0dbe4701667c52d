// The session: loading its three files with what each gave, validation's
// first error, saving in the program's order past a failing file, and a
// session over variables of its own leaving the program's state alone.
#include "session/session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "geometry/path_delay.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/text_file.h"
#include "tests/support/failure_text.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::FailureText;
using testing::TempFolder;

const char* const kSettings = "140.000\r\n10.000\r\n20.000\r\n2.000\r\nzoom\r\n";
const char* const kStations = "ALPHA  51.5  -0.1\r\nBRAVO  40  10\r\n";

// plotlines.ini whose first row is `row` (seven cells) and whose other rows
// are empty.
std::string PlotLines(const std::vector<std::string>& row) {
  std::string file;
  for (int k = 0; k < kPlotRows * kPlotCols; ++k) file += (k < static_cast<int>(row.size()) ? row[k] : "") + "\r\n";
  return file;
}

// A session over variables of its own, in a fixture folder; the program's
// variables hold marks that must survive every test.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Dir();
    ProgramDir = "/nowhere/";
    RtwTime = 7;
    MapView = {1, 1, 1, true};
    for (PositionLine& line : Lines) line = {{7, 7, 7, false}, {7, 7, 7, false}, 7, 7, 7};
  }
  void TearDown() override {
    WriteFaultHook = nullptr;
    EXPECT_EQ(ProgramDir, "/nowhere/");
    EXPECT_EQ(RtwTime, 7);
    EXPECT_EQ(MapView.ZoomScale, 1);
    EXPECT_TRUE(MapView.Zoomed);
    for (const PositionLine& line : Lines) {
      EXPECT_EQ(line.Near.Lat, 7);
      EXPECT_EQ(line.Delay, 7);
    }
  }

  testing::ProgramStateGuard state_;
  TempFolder folder_;
  std::string dir_;
  MapViewSettings view_ = kDefaultView;
  long double rtwTime_ = 0;
  Session::LineArray lines_{};
  Session session_{dir_, view_, rtwTime_, lines_};
};

TEST_F(SessionTest, LoadGivesWhatEachFileGaveAndValidates) {
  const std::string notANumber = FailureText<EConvertError>([] { StrToFloat("high"); });
  ASSERT_FALSE(notANumber.empty());
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    const char* stations;
    std::string lines;     // "-": no file
    bool settingsRead, keepSettings, stationsRead, linesRead, converted;
    const char* rtwText;
    std::string error;
    bool firstInUse;  // a station the table lacks leaves its line out of use
  };
  const Case cases[] = {
      {"all three", kSettings, kStations, PlotLines({"ALPHA", "300", "BRAVO", "300", "1.5", "0.2", "RED"}), true,
       false, true, true, true, "140.0", "", true},
      {"no files", nullptr, nullptr, "-", false, false, false, false, true, "138.5", "", false},
      {"settings short of a line", "140\r\n10\r\n", kStations, PlotLines({}), false, true, true, true, true, "138.5",
       "", false},
      {"a station the table lacks", kSettings, kStations, PlotLines({"CHARLIE", "300", "", "", "1.5", "", "RED"}),
       true, false, true, true, true, "140.0", "Near Station Error in plot 1", false},
      {"a height that does not convert", kSettings, kStations,
       PlotLines({"ALPHA", "high", "", "", "1.5", "", "RED"}), true, false, true, true, false, "140.0", notANumber,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"skylarcs.ini", "stations.ini", "plotlines.ini"}) folder_.Remove(name);
    if (c.settings) folder_.Write("skylarcs.ini", c.settings);
    if (c.stations) folder_.Write("stations.ini", c.stations);
    if (c.lines != "-") folder_.Write("plotlines.ini", c.lines);
    lines_ = {};

    const SessionLoad load = LoadSession(session_);
    EXPECT_EQ(load.SettingsRead, c.settingsRead);
    EXPECT_EQ(session_.KeepSettingsOriginal, c.keepSettings);
    EXPECT_EQ(load.StationsRead, c.stationsRead);
    EXPECT_EQ(load.LinesRead, c.linesRead);
    EXPECT_EQ(load.CellsConverted, c.converted);
    EXPECT_EQ(session_.RtwText, c.rtwText);
    EXPECT_EQ(session_.ValidationError, c.error);
    EXPECT_EQ(InUse(session_.Lines[0]), c.firstInUse);
  }
}

TEST_F(SessionTest, ValidateKeepsTheFirstError) {
  session_.Stations.Cell(0, 0) = "ALPHA";
  session_.Stations.Cell(1, 0) = "51.5";
  session_.Stations.Cell(2, 0) = "-0.1";
  struct Case {
    const char* name;
    const char* rtwText;
    std::vector<std::vector<std::string>> rows;
    std::string error;
  };
  const Case cases[] = {
      {"valid", "138.5", {{"ALPHA", "300", "", "", "1", "0.2", "red"}}, ""},
      {"the RTW time comes first", "x", {{"NOWHERE", "300", "", "", "1", "0.2", "RED"}}, "Invalid RTW time"},
      {"row by row", "138.5",
       {{"ALPHA", "300", "", "", "1", "0.2", "PINK"}, {"NOWHERE", "300", "", "", "1", "0.2", "RED"}},
       "Invalid colour in plot 1"},
      {"near before delay", "138.5", {{"NOWHERE", "300", "", "", "x", "0.2", "RED"}}, "Near Station Error in plot 1"},
      {"a zero width", "138.5", {{"ALPHA", "300", "", "", "1", "0", "RED"}}, "Invalid Width in plot 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session_.PlotCells.Clear();
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      for (int col = 0; col < kPlotCols; ++col) session_.PlotCells.Cell(col, static_cast<int>(row)) = c.rows[row][col];
    session_.RtwText = c.rtwText;
    EXPECT_EQ(Validate(session_), c.error.empty());
    EXPECT_EQ(session_.ValidationError, c.error);
  }

  // A cell that does not convert throws, its text kept as the error.
  session_.PlotCells.Cell(colNearHeight, 0) = "high";
  const std::string failure = FailureText<EConvertError>([&] { Validate(session_); });
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(session_.ValidationError, failure);
}

// The files written, in order, and the ones made to fail.
std::vector<std::string> written;
std::vector<std::string> failing;

int RecordWrite(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (written.empty() || written.back() != name) written.push_back(name);
  for (const std::string& f : failing)
    if (f == name) return ENOSPC;
  return 0;
}

TEST_F(SessionTest, SaveWritesInOrderAndPastAFailure) {
  folder_.Write("skylarcs.ini", kSettings);
  folder_.Write("stations.ini", kStations);
  folder_.Write("plotlines.ini", PlotLines({"ALPHA", "300", "BRAVO", "300", "1.5", "0.2", "RED"}));
  LoadSession(session_);
  const std::vector<std::string> order = {"plotlines.ini", "stations.ini", "skylarcs.ini"};
  struct Case {
    const char* name;
    std::vector<std::string> failing;
  };
  const Case cases[] = {{"none fails", {}},
                        {"the first fails", {"plotlines.ini"}},
                        {"the middle one fails", {"stations.ini"}},
                        {"all fail", order}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    written.clear();
    failing = c.failing;
    WriteFaultHook = RecordWrite;
    std::vector<std::string> reports;
    SaveSession(session_, [&](const std::exception& e) { reports.push_back(e.what()); });
    WriteFaultHook = nullptr;
    EXPECT_EQ(written, order);
    EXPECT_EQ(reports, std::vector<std::string>(c.failing.size(), IoErrorText(ioDiskFull)));
    // What did not fail is written whole; what failed stays as it was.
    EXPECT_EQ(folder_.Read("skylarcs.ini"), kSettings);
    EXPECT_EQ(folder_.Read("stations.ini"), kStations);
    EXPECT_EQ(folder_.Read("plotlines.ini"), PlotLines({"ALPHA", "300", "BRAVO", "300", "1.5", "0.2", "RED"}));
  }
}

const char* const kCatalogue =
    "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\r\nALPHA,100,300,0.5,,,0\r\n";
const char* const kLog =
    "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source\r\n"
    "2026-12-15T21:05:00.0160000Z,ALPHA,OSLO,15.5,0.05,20,typed\r\n";

const char* const kCalibration =
    "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references\r\n"
    "OSLO,1.25,0.02,271.5,3.2,2026-12-15T21:00:00.000Z,2026-12-16T05:00:00.000Z,DEMO-A\r\n";

TEST_F(SessionTest, NightFilesReadAndWrittenUnderTheTablesRules) {
  // The catalogue and the calibration table, each with its reader and writer.
  struct File {
    const char* name;
    const char* good;
    const char* badRow;     // a row that does not read
    const char* badColumn;  // as the warning names it
    NightFileLoad (*load)(Session&);
    void (*save)(const Session&);
    std::size_t (*rows)(const Session&);
    bool (*keep)(const Session&);
  };
  const File files[] = {
      {"sounders.csv", kCatalogue, "BRAVO,fast,300,0.5,,,0\r\n", ":3: chirp_rate_khz_s", LoadSounders, SaveSounders,
       [](const Session& s) { return s.Sounders.size(); }, [](const Session& s) { return s.KeepSoundersOriginal; }},
      {"calibration.csv", kCalibration, "ROME,late,0.02,,,2026-12-15T21:00:00Z,2026-12-15T22:00:00Z,DEMO-A\r\n",
       ":3: offset_ms", LoadCalibration, SaveCalibration, [](const Session& s) { return s.Calibration.size(); },
       [](const Session& s) { return s.KeepCalibrationOriginal; }},
  };
  struct Case {
    const char* name;
    bool there, bad;
  };
  const Case cases[] = {{"no file", false, false}, {"a good file", true, false}, {"a bad row", true, true}};
  for (const File& f : files)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      const std::string name = f.name, backup = name + ".bak";
      const std::string content = std::string(f.good) + (c.bad ? f.badRow : "");
      for (const std::string& n : {name, backup}) folder_.Remove(n);
      if (c.there) folder_.Write(name, content);
      const NightFileLoad load = f.load(session_);
      EXPECT_EQ(load.Found, c.there);
      EXPECT_EQ(f.rows(session_), c.there ? 1u : 0u);
      EXPECT_EQ(f.keep(session_), c.bad);
      EXPECT_EQ(load.Warning().rfind(c.bad ? name + ": 1 row could not be read and was left out (" : "", 0), 0u)
          << load.Warning();
      if (c.bad) {
        EXPECT_NE(load.Warning().find(f.badColumn), std::string::npos) << load.Warning();
      }

      f.save(session_);
      // A missing file stays missing while there is nothing to write; what was
      // not read whole is kept beside the new file.
      EXPECT_EQ(folder_.Read(name), c.there ? f.good : "");
      EXPECT_EQ(std::filesystem::exists(folder_.File(name)), c.there);
      EXPECT_EQ(folder_.Read(backup), c.bad ? content : "");
    }
  ASSERT_EQ(session_.Calibration.size(), 1u);
  EXPECT_EQ(session_.Calibration[0].OffsetMs, 1.25L);

  // The log read, added to and written back; nothing lost on the way.
  folder_.Write("measurements.csv", kLog);
  EXPECT_EQ(LoadMeasurements(session_).Warning(), "");
  ASSERT_EQ(session_.Log.size(), 1u);
  EXPECT_EQ(session_.Log[0].Station, "OSLO");
  session_.Log.push_back(session_.Log[0]);
  session_.Log[1].Station = "ROME";
  SaveMeasurements(session_);
  EXPECT_EQ(ReadMeasurements(folder_.File("measurements.csv")).Measurements.size(), 2u);
}

TEST_F(SessionTest, AFileThatCannotBeReadIsNeverOverwritten) {
  // A folder in the file's place cannot be read as a file.
  for (const char* name : {"measurements.csv", "calibration.csv"})
    std::filesystem::create_directory(folder_.File(name));
  const NightFileLoad load = LoadMeasurements(session_);
  EXPECT_TRUE(load.Found);
  EXPECT_EQ(load.Warning(), "measurements.csv could not be read: " + IoErrorText(ioAccessDenied) +
                                ". It is kept as measurements.csv.bak when it is written.");
  EXPECT_TRUE(session_.KeepLogOriginal);
  EXPECT_NE(LoadCalibration(session_).Error, "");
  EXPECT_TRUE(session_.KeepCalibrationOriginal);
  session_.Log.push_back({});
  session_.Log[0].Sounder = "ALPHA";
  session_.Log[0].Station = "OSLO";
  session_.Calibration.push_back({});
  session_.Calibration[0].Station = "OSLO";
  std::vector<std::string> reports;
  SaveSession(session_, [&](const std::exception& e) { reports.push_back(e.what()); });
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.File("measurements.csv")));
  EXPECT_TRUE(std::filesystem::is_directory(folder_.File("calibration.csv")));
}

TEST_F(SessionTest, SaveWritesTheNightFilesFirstAndGoesOnPastThem) {
  folder_.Write("skylarcs.ini", kSettings);
  folder_.Write("stations.ini", kStations);
  folder_.Write("plotlines.ini", PlotLines({}));
  folder_.Write("sounders.csv", kCatalogue);
  folder_.Write("measurements.csv", kLog);
  folder_.Write("calibration.csv", kCalibration);
  LoadSession(session_);
  LoadSounders(session_);
  LoadMeasurements(session_);
  LoadCalibration(session_);
  session_.Log.clear();  // the user deleted every row: the file is emptied, not left
  written.clear();
  failing = {"sounders.csv"};
  WriteFaultHook = RecordWrite;
  std::vector<std::string> reports;
  SaveSession(session_, [&](const std::exception& e) { reports.push_back(e.what()); });
  WriteFaultHook = nullptr;
  EXPECT_EQ(written, (std::vector<std::string>{"measurements.csv", "sounders.csv", "calibration.csv", "plotlines.ini",
                                               "stations.ini", "skylarcs.ini"}));
  EXPECT_EQ(reports, std::vector<std::string>{IoErrorText(ioDiskFull)});
  EXPECT_EQ(folder_.Read("measurements.csv"), "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source,frequency_mhz\r\n");
  EXPECT_EQ(folder_.Read("sounders.csv"), kCatalogue);
  EXPECT_EQ(folder_.Read("calibration.csv"), kCalibration);
  EXPECT_EQ(folder_.Read("skylarcs.ini"), kSettings);
}

TEST_F(SessionTest, StationsInUseNameEachStationOnce) {
  folder_.Write("stations.ini", kStations);
  folder_.Write("plotlines.ini",
                PlotLines({"BRAVO", "300", "ALPHA#", "300", "1.5", "0.2", "RED", "alpha", "300", "bravo", "300", "1.5",
                           "0", "BLUE", "BRAVO", "300", "", "", "1.5", "0.2", "GREEN"}));
  LoadSession(session_);
  ASSERT_EQ(session_.ValidationError, "Invalid Width in plot 2");

  // A name written in another letter case is the same station of the table.
  auto names = [](const std::vector<StationInUse>& stations) {
    std::vector<std::string> result;
    for (const StationInUse& s : stations) {
      std::string rows;
      for (int row : s.Rows) rows += (rows.empty() ? " " : ",") + std::to_string(row);
      result.push_back(s.Name + rows);
    }
    return result;
  };
  EXPECT_EQ(names(StationsInUse(session_)), (std::vector<std::string>{"BRAVO 1,2,3", "ALPHA 1,2"}));
  EXPECT_EQ(names(StationsInUse(session_, [](const PositionLine& line) { return line.HalfWidth > 0; })),
            (std::vector<std::string>{"BRAVO 1,3", "ALPHA 1"}));
}

}  // namespace
}  // namespace skylarcs
