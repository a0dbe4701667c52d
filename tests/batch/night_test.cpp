// skylarcs-batch for a night of detections, through Run: the shipped example
// night and variants of it, the detector's HDF5 files written here with its
// layout, and the fixes held against the positions the night was made from.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/great_circle.h"
#include "batch/batch.h"
#include "geometry/angles.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const fs::path kExamples = fs::path(SKYLARCS_DATA_DIR) / "examples";
const char* const kStations[] = {"LONDON", "MADRID", "OSLO", "ROME", "WARSAW"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// The detections of the example night heard at one station: chirp_time,
// chirp rate, SNR as the detector keeps it (a power ratio), f0 (Hz; 3.5 MHz
// where the file gives none).
std::vector<std::array<double, 4>> ExampleDetections(const std::string& station) {
  std::vector<std::array<double, 4>> rows;
  const std::vector<std::string> lines = Lines(ReadFile(kExamples / ("detections-" + station + ".csv")));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> f = Fields(lines[k]);
    rows.push_back({std::stod(f[1]), std::stod(f[2]), std::pow(10.0, std::stod(f[3]) / 10),
                    f.size() > 4 && !f[4].empty() ? std::stod(f[4]) : 3.5e6});
  }
  return rows;
}

// chirpsounder2's consolidated file: dataset "data", N x 5 doubles of
// chirp_time, receiver_time, f0, chirp_rate, snr.
void WriteConsolidated(const std::string& path, const std::vector<std::array<double, 4>>& detections) {
  std::vector<double> data;
  for (const auto& d : detections) data.insert(data.end(), {d[0], d[0] + 0.25, d[3], d[1], d[2]});
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hsize_t dims[2] = {detections.size(), 5};
  const hid_t space = H5Screate_simple(2, dims, nullptr);
  const hid_t set = H5Dcreate2(file, "data", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data());
  H5Dclose(set);
  H5Sclose(space);
  H5Fclose(file);
}

// chirpsounder2's file of one detection: scalar datasets.
void WriteSingle(const std::string& path, const std::array<double, 4>& detection) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const std::pair<const char*, double> values[] = {
      {"chirp_time", detection[0]}, {"chirp_rate", detection[1]}, {"snr", detection[2]}, {"f0", detection[3]}};
  for (const auto& [name, value] : values) {
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t set = H5Dcreate2(file, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
    H5Dclose(set);
    H5Sclose(space);
  }
  H5Fclose(file);
}

// The night's files in a user's folder.
enum class Night {
  Example,        // data/examples as shipped
  NoStations,     // the example without stations.ini
  BadRows,        // the example with bad rows in the catalogue and in LONDON's detections
  UnknownOffset,  // the example with DEMO-B's late start unknown to the catalogue
  Hdf5,           // the example's detections also as cdetections-STATION.h5, OSLO's first three as chirp-N.h5,
                  // a cut-short copy of ROME's, a file of garbage and an empty one
  KBoundary,      // a sounder whose sweeps pass 0 Hz 50 ms before the whole period: each detection of a
                  // sweep falls in the next period
  BadReference,   // the example with DEMO-C placed 2 degrees (some 220 km) north of where it is
};

void MakeNight(Night night, const TempFolder& folder) {
  for (const auto& entry : fs::directory_iterator(kExamples))
    if (entry.path().extension() != ".md") folder.Write(entry.path().filename().string(), ReadFile(entry.path()));
  if (night == Night::NoStations) folder.Remove("stations.ini");
  if (night == Night::BadRows) {
    folder.Write("sounders.csv", folder.Read("sounders.csv") + "DEMO-D,abc,300,10,,,0\nDEMO-A,100,300,17.5,,,0\n");
    std::string london = folder.Read("detections-LONDON.csv");
    london.insert(london.find('\n') + 1, "LONDON,1797368417.5x,100000,20\nLONDON,,100000,20\n");
    folder.Write("detections-LONDON.csv", london);
  }
  if (night == Night::UnknownOffset) {
    std::string sounders = folder.Read("sounders.csv");
    sounders.replace(sounders.find(",1.5\n"), 5, ",0\n");
    folder.Write("sounders.csv", sounders);
  }
  if (night == Night::BadReference) {
    std::string sounders = folder.Read("sounders.csv");
    sounders.replace(sounders.find(",56.00,15.00,"), 13, ",58.00,15.00,");
    folder.Write("sounders.csv", sounders);
  }
  if (night == Night::Hdf5) {
    for (const char* station : kStations)
      WriteConsolidated(folder.File("cdetections-" + std::string(station) + ".h5"), ExampleDetections(station));
    const auto oslo = ExampleDetections("OSLO");
    for (int k = 0; k < 3; ++k) WriteSingle(folder.File("chirp-" + std::to_string(k) + ".h5"), oslo[k]);
    const std::string rome = folder.Read("cdetections-ROME.h5");
    folder.Write("cut.h5", rome.substr(0, rome.size() / 2));
    folder.Write("garbage.h5", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(600, '\x5a'));
    folder.Write("empty.h5", "");
  }
  if (night == Night::KBoundary) {
    folder.Write("sounders.csv",
                 "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n"
                 "EDGE,100,300,299.95,,,0\n"
                 "OTHER,125,300,299.95,,,0\n");
    // Sweep 5991228 passes 0 Hz at 1797368699.95; the three stations hear it
    // 4 to 6 ms later, in the next whole period.
    folder.Write("edge.csv",
                 "station,chirp_time,chirp_rate_hz_s,snr_db\n"
                 "LONDON,1797368699.954000,100000,20\n"
                 "ROME,1797368699.955000,100000,21\n"
                 "OSLO,1797368699.956000,100000,22\n"
                 // OTHER's chirp rate in EDGE's sweep: OTHER's alone.
                 "WARSAW,1797368699.957000,125000,23\n"
                 // 0.2% off EDGE's rate: nobody's.
                 "MADRID,1797368699.958000,100200,19\n");
  }
}

// The counts a night ends with, for detections alone (no log read): read,
// joined to a sounder, fitting none; sweeps, fixed, with too few lines; bad rows.
// Each measurement a station delay of its own unless `delays` says how many
// there were, with `strays` rows set aside.
std::string Counts(int read, int joined, int none, int sweeps, int fixed, int few, int bad, int delays = -1,
                   int strays = 0) {
  return "detections: " + std::to_string(read) + " read, " + std::to_string(joined) + " joined to a sounder, " +
         std::to_string(none) + " fitting none, 0 fitting more than one\n" + "measurements: " +
         std::to_string(joined) + " (0 from the log read)\n" + "station delays: " +
         std::to_string(delays < 0 ? joined : delays) + " from " + std::to_string(joined) + " rows, " +
         std::to_string(strays) + " stray rows set aside\n" + "sweeps: " + std::to_string(sweeps) + ", " +
         std::to_string(fixed) + " fixed, " + std::to_string(few) + " with too few lines, 0 without a fix\n" +
         "bad rows: " + std::to_string(bad) + "\n";
}

const std::string kExampleCounts = Counts(2865, 2850, 15, 72, 72, 0, 0, 285, 139);

const char* const kUnmatchedNote = "skylarcs-batch: 15 detections fit no sounder of the catalogue and 0 fit more than one; left out\n";

const char* const kUsageHint = "Try 'skylarcs-batch --help'.\n";

std::vector<std::string> ExampleDetectionArgs(const std::string& dir) {
  std::vector<std::string> args = {"--detections"};
  for (const char* station : kStations) args.push_back(dir + "detections-" + station + ".csv");
  return args;
}

struct NightCase {
  const char* name;
  Night night;
  std::vector<std::string> args;  // "{ex}" stands for the five example detection files
  int status;
  std::string out;                // the whole standard output
  std::string err;                // the whole standard error; "*": see BadRowsAndBadFilesAreNamed
  std::set<std::string> written;  // the files in {out} afterwards
};

const std::vector<NightCase> kNightCases = {
    {"the example night", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}s.csv", "--log-out",
      "{out}m.csv", "--geojson", "{out}n.geojson"},
     0, kExampleCounts, kUnmatchedNote, {"s.csv", "m.csv", "n.geojson"}},
    {"the files' station named as well", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "OSLO={dir}detections-OSLO.csv",
      "ROME={dir}detections-LONDON.csv"},
     0,
     Counts(1136, 610, 3, 61, 0, 61, 523, 61, 23),
     "skylarcs-batch: {dir}detections-LONDON.csv: 523 rows of a station other than ROME, left out\n"
     "skylarcs-batch: 3 detections fit no sounder of the catalogue and 0 fit more than one; left out\n",
     {}},
    {"bad rows named with their lines, the rest read", Night::BadRows,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}"}, 0,
     Counts(2865, 2850, 15, 72, 72, 0, 4, 285, 139),
     "*", {}},
    {"nothing usable", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "{dir}stations.ini"}, 2,
     Counts(0, 0, 0, 0, 0, 0, 1),
     "skylarcs-batch: {dir}stations.ini:1: the header lacks the columns station, chirp_time, chirp_rate_hz_s, "
     "snr_db; nothing read\n"
     "skylarcs-batch: nothing usable was read: no detection joined to a sounder, no measurement\n",
     {}},
    {"no catalogue", Night::Example, {"--dir", "{dir}", "--sounders", "{dir}none.csv", "{ex}"}, 1, "",
     "skylarcs-batch: {dir}none.csv: File not found.\n", {}},
    {"no stations", Night::NoStations, {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}"}, 1, "",
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: {dir}stations.ini: File not found.\n",
     {}},
    {"a detection file missing: the others read", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "{dir}detections-OSLO.csv",
      "{dir}detections-ROME.csv", "{dir}none.csv"},
     1,
     Counts(1176, 1170, 6, 70, 47, 23, 0, 117, 49),
     "skylarcs-batch: {dir}none.csv: File not found.\n"
     "skylarcs-batch: 6 detections fit no sounder of the catalogue and 0 fit more than one; left out\n",
     {}},
    {"a sweep across the whole period", Night::KBoundary,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "{dir}edge.csv", "--sweeps",
      "{out}s.csv"},
     0,
     Counts(5, 4, 1, 2, 1, 1, 0),
     "skylarcs-batch: 1 detections fit no sounder of the catalogue and 0 fit more than one; left out\n", {"s.csv"}},
    {"detector files of both kinds, a cut one and garbage", Night::Hdf5,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "LONDON={dir}cdetections-LONDON.h5",
      "MADRID={dir}cdetections-MADRID.h5", "OSLO={dir}chirp-0.h5", "OSLO={dir}chirp-1.h5", "OSLO={dir}chirp-2.h5",
      "ROME={dir}cut.h5", "WARSAW={dir}garbage.h5", "{dir}cdetections-WARSAW.h5"},
     1,
     Counts(1109, 1103, 6, 72, 39, 33, 0, 111, 58),
     "*", {}},
    {"a detector file that does not name its station, alone", Night::Hdf5,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "{dir}cdetections-ROME.h5"}, 2,
     Counts(0, 0, 0, 0, 0, 0, 0),
     "skylarcs-batch: {dir}cdetections-ROME.h5: a detector file does not name its station: give it as "
     "--detections STATION={dir}cdetections-ROME.h5\n"
     "skylarcs-batch: nothing usable was read: no detection joined to a sounder, no measurement\n",
     {}},
    {"a station the table lacks", Night::Hdf5,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "PARIS={dir}cdetections-ROME.h5"}, 2,
     Counts(0, 0, 0, 0, 0, 0, 0),
     "skylarcs-batch: {dir}cdetections-ROME.h5: no station PARIS with a position in stations.ini; file left out\n"
     "skylarcs-batch: nothing usable was read: no detection joined to a sounder, no measurement\n",
     {}},
    {"a night without a catalogue", Night::Example, {"--dir", "{dir}", "{ex}"}, 64, "",
     "skylarcs-batch: option '--detections' needs --sounders\n" + std::string(kUsageHint), {}},
    {"a catalogue without detections", Night::Example, {"--sounders", "{dir}sounders.csv", "--progress"}, 64, "",
     "skylarcs-batch: option '--sounders' needs --detections or --measurements\n" + std::string(kUsageHint), {}},
    {"detections without a file", Night::Example, {"--sounders", "{dir}sounders.csv", "--detections", "--progress"},
     64, "", "skylarcs-batch: option '--detections' needs a file name\n" + std::string(kUsageHint), {}},
    {"a night with the map's outputs", Night::Example,
     {"--sounders", "{dir}sounders.csv", "{ex}", "--bmp", "{out}o.bmp"}, 64, "",
     "skylarcs-batch: option '--bmp' does not go with '--sounders'\n" + std::string(kUsageHint), {}},
    {"a height that is no number", Night::Example, {"--sounders", "{dir}sounders.csv", "{ex}", "--height", "3OO"},
     64, "", "skylarcs-batch: option '--height' needs a height from 0 to 1000 km, not '3OO'\n" + std::string(kUsageHint),
     {}},
    {"a height above the ionosphere", Night::Example,
     {"--sounders", "{dir}sounders.csv", "{ex}", "--height", "30000"}, 64, "",
     "skylarcs-batch: option '--height' needs a height from 0 to 1000 km, not '30000'\n" + std::string(kUsageHint),
     {}},
    {"the sweeps over the catalogue refused", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{dir}sounders.csv"}, 64, "",
     "skylarcs-batch: option '--sweeps' names a file the night reads, {dir}sounders.csv\n", {}},
    {"the log over a detection file refused", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--log-out", "{dir}detections-ROME.csv"}, 64, "",
     "skylarcs-batch: option '--log-out' names a file the night reads, {dir}detections-ROME.csv\n", {}},
    {"the station table refused", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--geojson", "{dir}stations.ini"}, 64, "",
     "skylarcs-batch: will not write the program's own file {dir}stations.ini\n", {}},
    {"a calibration on a sounder of unknown position: nothing written", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--calibrate", "DEMO-A", "--calibration-out",
      "{out}c.csv", "--sweeps", "{out}s.csv"},
     2, "",
     std::string(kUnmatchedNote) +
         "skylarcs-batch: no calibration: reference 'DEMO-A' has no position in the sounder catalogue\n",
     {}},
    {"a calibration's range without a calibration", Night::Example,
     {"--sounders", "{dir}sounders.csv", "{ex}", "--from", "2026-12-15T21:00:00Z"}, 64, "",
     "skylarcs-batch: option '--from' needs --calibrate\n" + std::string(kUsageHint), {}},
    {"a range's end that is no time", Night::Example,
     {"--sounders", "{dir}sounders.csv", "{ex}", "--calibrate", "DEMO-B", "--to", "22:00"}, 64, "",
     "skylarcs-batch: option '--to' needs a UTC time such as 2026-12-15T21:00:00Z, not '22:00'\n" +
         std::string(kUsageHint),
     {}},
    {"a calibration learned and one read", Night::Example,
     {"--sounders", "{dir}sounders.csv", "{ex}", "--calibrate", "DEMO-B", "--calibration", "{dir}c.csv"}, 64, "",
     "skylarcs-batch: option '--calibration' does not go with '--calibrate'\n" + std::string(kUsageHint), {}},
    {"an output that cannot be written, the others written", Night::Example,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}no/s.csv", "--geojson",
      "{out}n.geojson"},
     1, kExampleCounts, std::string(kUnmatchedNote) + "skylarcs-batch: Cannot create file {out}no/s.csv.\n",
     {"n.geojson"}},
    {"an empty detector file", Night::Hdf5,
     {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "OSLO={dir}empty.h5"}, 2,
     Counts(0, 0, 0, 0, 0, 0, 1),
     "skylarcs-batch: {dir}empty.h5: the file is empty\n"
     "skylarcs-batch: nothing usable was read: no detection joined to a sounder, no measurement\n",
     {}},
};

std::string Fill(std::string text, const TempFolder& folder, const TempFolder& output) {
  const std::pair<std::string, std::string> marks[] = {{"{dir}", folder.Dir()}, {"{out}", output.Dir()}};
  for (const auto& [mark, value] : marks)
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

struct RunResult {
  int Status;
  std::string Out, Err;
};

RunResult RunNight(const std::vector<std::string>& args, const TempFolder& folder, const TempFolder& output) {
  std::vector<std::string> filled;
  for (const std::string& arg : args) {
    if (arg == "{ex}") {
      for (const std::string& a : ExampleDetectionArgs(folder.Dir())) filled.push_back(a);
      continue;
    }
    filled.push_back(Fill(arg, folder, output));
  }
  std::ostringstream out, err;
  const int status = Run(filled, out, err, BatchPlace{folder.Dir(), '.'});
  return {status, out.str(), err.str()};
}

TEST(BatchNight, CommandLines) {
  for (const NightCase& c : kNightCases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramStateGuard guard;
    const TempFolder folder, output;
    MakeNight(c.night, folder);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(folder.Dir()))
      before[entry.path().filename().string()] = ReadFile(entry.path());

    const RunResult run = RunNight(c.args, folder, output);

    EXPECT_EQ(run.Status, c.status);
    EXPECT_EQ(run.Out, Fill(c.out, folder, output));
    if (c.err != "*") {
      EXPECT_EQ(run.Err, Fill(c.err, folder, output));
    }
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(output.Dir())) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, c.written);
    // Nothing the night read is written: the program's files, the catalogue,
    // the detections.
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(folder.Dir()))
      after[entry.path().filename().string()] = ReadFile(entry.path());
    EXPECT_EQ(after, before);
  }
}

// The messages of the cases above whose standard error depends on the
// detector library's or the readers' own texts: each names its file and,
// for a row, its line.
TEST(BatchNight, BadRowsAndBadFilesAreNamed) {
  const testing::ProgramStateGuard guard;
  {
    const TempFolder folder, output;
    MakeNight(Night::BadRows, folder);
    const RunResult run = RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}"}, folder, output);
    const std::vector<std::string> err = Lines(run.Err);
    ASSERT_EQ(err.size(), 5u) << run.Err;
    EXPECT_TRUE(err[0].starts_with("skylarcs-batch: " + folder.Dir() + "sounders.csv:5: ")) << err[0];
    EXPECT_TRUE(err[1].starts_with("skylarcs-batch: " + folder.Dir() + "sounders.csv:6: ")) << err[1];
    EXPECT_TRUE(err[2].starts_with("skylarcs-batch: " + folder.Dir() + "detections-LONDON.csv:2: ")) << err[2];
    EXPECT_TRUE(err[3].starts_with("skylarcs-batch: " + folder.Dir() + "detections-LONDON.csv:3: ")) << err[3];
    EXPECT_EQ(err[4] + "\n", kUnmatchedNote);
  }
  {
    const TempFolder folder, output;
    MakeNight(Night::Hdf5, folder);
    const RunResult run = RunNight(kNightCases[8].args, folder, output);
    EXPECT_EQ(run.Status, 1);
    // Three files of LONDON and MADRID and WARSAW's two (the garbage left out), OSLO's three.
    EXPECT_TRUE(run.Out.starts_with("detections: ")) << run.Out;
    const std::vector<std::string> err = Lines(run.Err);
    std::size_t cut = 0, garbage = 0, unnamed = 0;
    for (const std::string& line : err) {
      cut += line.starts_with("skylarcs-batch: " + folder.Dir() + "cut.h5: ");
      garbage += line.starts_with("skylarcs-batch: " + folder.Dir() + "garbage.h5: ");
      unnamed += line.find("cdetections-WARSAW.h5: a detector file does not name its station") != std::string::npos;
    }
    EXPECT_EQ(cut, 1u) << run.Err;
    EXPECT_EQ(garbage, 1u) << run.Err;
    EXPECT_EQ(unnamed, 1u) << run.Err;
  }
}

// A row of the sweeps file.
struct SweepRow {
  std::string Time, Sounder;
  int Stations = 0, Lines = 0;
  double Lat = 0, Lon = 0, MajorKm = 0, MinorKm = 0, BearingDeg = 0;
  bool Calibrated = false;
};

std::vector<SweepRow> SweepRows(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  // Today's columns first, then those of how the delays were made, then the
  // slot each sweep took.
  EXPECT_EQ(lines[0],
            "time_utc,sounder,stations,lines,lat,lon,locator,major_km,minor_km,major_bearing_deg,chi_square,quality,"
            "calibrated,rows,rows_used,strays,other_traces,band_from_mhz,band_to_mhz,long_path,other_ways,"
            "other_chi_square,slot_s");
  std::vector<SweepRow> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> f = Fields(lines[k]);
    if (f.size() != 23 || (f[12] != "yes" && f[12] != "no")) {
      ADD_FAILURE() << lines[k];
      continue;
    }
    rows.push_back({f[0], f[1], std::stoi(f[2]), std::stoi(f[3]), std::stod(f[4]), std::stod(f[5]), std::stod(f[7]),
                    std::stod(f[8]), std::stod(f[9]), f[12] == "yes"});
  }
  return rows;
}

// How many 1-sigma ellipses the truth lies from a fix: the distance in the
// ellipse's own axes, on the local flat Earth (a few tens of km here).
double EllipseDistance(const SweepRow& row, double trueLatDeg, double trueLonDeg) {
  constexpr double kKmPerDeg = 6371.0 * 3.14159265358979 / 180;
  const double north = (trueLatDeg - row.Lat) * kKmPerDeg;
  const double east = (trueLonDeg - row.Lon) * kKmPerDeg * std::cos(row.Lat * 3.14159265358979 / 180);
  const double b = row.BearingDeg * 3.14159265358979 / 180;
  const double along = north * std::cos(b) + east * std::sin(b);
  const double across = -north * std::sin(b) + east * std::cos(b);
  return std::hypot(along / row.MajorKm, across / row.MinorKm);
}

struct Truth {
  double LatDeg, LonDeg;
};
// Where the example night's sounders were put, and each station's own delay
// (tools/example_night).
const std::map<std::string, Truth> kTruth = {
    {"DEMO-A", {50.0, 10.0}}, {"DEMO-B", {46.0, 2.0}}, {"DEMO-C", {56.0, 15.0}}};
const std::map<std::string, double> kTrueOffsetMs = {
    {"LONDON", 1.3}, {"MADRID", 0.4}, {"OSLO", 2.1}, {"ROME", 1.7}, {"WARSAW", 2.8}};

// A calibration file holding the stations' true delays over the whole night,
// at the true height: applied, the night's delays are as its sounders sent
// them, less the noise.
void WriteTrueCalibration(const TempFolder& folder) {
  std::string text = "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references\n";
  for (const auto& [station, offset] : kTrueOffsetMs)
    text += station + "," + std::to_string(offset) + ",0.001,300,,2026-12-15T21:00:00Z,2026-12-16T00:00:00Z,truth\n";
  folder.Write("truth.csv", text);
}

// The sweeps fixed from three lines or more (three stations, or four with
// differences: two difference lines cross twice, as likely the one place as
// the other), within the 95% ellipse (2.45 sigma) as often as the statistics
// say: 95%, so of the night's 30 to 70 such sweeps at least 85% (a binomial
// tail below 1%), and none far outside. Difference lines share their
// reference station's noise, which each line's half-width alone does not
// tell the fit, so their ellipses hold the truth less often: 80% there.
void ExpectWithinEllipses(const std::vector<SweepRow>& rows, const char* what) {
  const double floor = std::string(what) == "differences" ? 0.80 : 0.85;
  int heard3 = 0, inside = 0;
  for (const SweepRow& row : rows) {
    if (row.Lines < 3) continue;
    ++heard3;
    const double d = EllipseDistance(row, kTruth.at(row.Sounder).LatDeg, kTruth.at(row.Sounder).LonDeg);
    inside += d <= 2.45;
    EXPECT_LT(d, 4.5) << what << " " << row.Time << " " << row.Sounder;
  }
  EXPECT_GE(heard3, 30) << what;
  EXPECT_GE(inside, floor * heard3) << what << ": " << inside << " of " << heard3;
}

TEST(BatchNight, FixesLieWithinTheirEllipsesAtTheRateTheStatisticsSay) {
  for (const bool differences : {false, true}) {
    SCOPED_TRACE(differences ? "differences" : "absolute");
    const testing::ProgramStateGuard guard;
    const TempFolder folder, output;
    MakeNight(Night::Example, folder);
    WriteTrueCalibration(folder);
    std::vector<std::string> args = {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps",
                                     "{out}s.csv", "--calibration", "{dir}truth.csv"};
    if (differences) args.push_back("--differences");
    ASSERT_EQ(RunNight(args, folder, output).Status, 0);
    const std::vector<SweepRow> rows = SweepRows(output.Read("s.csv"));
    ExpectWithinEllipses(rows, differences ? "differences" : "absolute");
    for (const SweepRow& row : rows) EXPECT_TRUE(row.Calibrated) << row.Time;
    // In time order.
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_LE(rows[k - 1].Time, rows[k].Time);
  }
}

// DEMO-B starts each sweep 1.5 ms late. With the catalogue unaware of it,
// every absolute delay is 1.5 ms (30 sigma) long and the fixes land far
// off; the differences cancel it and land within their ellipses (the
// stations' own delays corrected in both).
TEST(BatchNight, DifferencesCancelAnUnknownLateStart) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::UnknownOffset, folder);
  WriteTrueCalibration(folder);
  ASSERT_EQ(RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}a.csv",
                      "--calibration", "{dir}truth.csv"},
                     folder, output)
                .Status,
            0);
  ASSERT_EQ(RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}d.csv",
                      "--differences", "--calibration", "{dir}truth.csv"},
                     folder, output)
                .Status,
            0);
  int far = 0, demoB = 0;
  for (const SweepRow& row : SweepRows(output.Read("a.csv")))
    if (row.Sounder == "DEMO-B" && row.Lines >= 3) {
      ++demoB;
      far += EllipseDistance(row, 46.0, 2.0) > 5;
    }
  EXPECT_GE(demoB, 10);
  EXPECT_EQ(far, demoB);
  ExpectWithinEllipses(SweepRows(output.Read("d.csv")), "differences");
}

void ExpectSameSweeps(const std::vector<SweepRow>& a, const std::vector<SweepRow>& b, double degrees) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].Time, b[k].Time);
    EXPECT_EQ(a[k].Sounder, b[k].Sounder);
    EXPECT_EQ(a[k].Lines, b[k].Lines);
    EXPECT_NEAR(a[k].Lat, b[k].Lat, degrees) << a[k].Time;
    EXPECT_NEAR(a[k].Lon, b[k].Lon, degrees) << a[k].Time;
  }
}

// The measurement log written by one run, read back by the next instead of
// the detections, gives the same sweeps; the detector's HDF5 files give the
// same as its CSV.
TEST(BatchNight, TheLogAndTheDetectorFilesGiveTheSameSweeps) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Hdf5, folder);
  const std::vector<std::string> base = {"--dir", "{dir}", "--sounders", "{dir}sounders.csv"};
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return RunNight(args, folder, output);
  };
  ASSERT_EQ(run({"{ex}", "--sweeps", "{out}csv.csv", "--log-out", "{out}log.csv", "--sweep-rows", "{out}rows.csv"}).Status,
            0);
  const RunResult fromLog = run({"--measurements", "{out}log.csv", "--sweeps", "{out}log-sweeps.csv"});
  ASSERT_EQ(fromLog.Status, 0) << fromLog.Err;
  EXPECT_EQ(fromLog.Err, "");
  // The same fixes, to the sweeps file's last digits (0.5 m): the CSV's times
  // read as long double differ from the log's decimal delays by up to 6e-8 ms,
  // and a night's fixes before calibration, whose lines disagree (chi-square
  // in the hundreds), move by some tenths of a metre for it.
  ExpectSameSweeps(SweepRows(output.Read("csv.csv")), SweepRows(output.Read("log-sweeps.csv")), 5e-6);

  std::vector<std::string> hdf5 = {"--detections"};
  for (const char* station : kStations)
    hdf5.push_back(std::string(station) + "={dir}cdetections-" + std::string(station) + ".h5");
  hdf5.insert(hdf5.end(), {"--sweeps", "{out}h5.csv", "--sweep-rows", "{out}h5-rows.csv"});
  const RunResult fromHdf5 = run(hdf5);
  ASSERT_EQ(fromHdf5.Status, 0) << fromHdf5.Err;
  EXPECT_EQ(fromHdf5.Out, kExampleCounts);
  // HDF5 holds the times as doubles, to 0.24 us at this epoch, where the
  // CSV's text gave the microsecond: every row plays the same part, every
  // station's delay within 0.25 us (70 m of ground path) of the CSV's; the
  // same sweeps, their positions (uncalibrated, their lines disagreeing)
  // within 0.01 degrees.
  const std::vector<std::string> csvRows = Lines(output.Read("rows.csv")), h5Rows = Lines(output.Read("h5-rows.csv"));
  ASSERT_EQ(csvRows.size(), h5Rows.size());
  for (std::size_t k = 1; k < csvRows.size(); ++k) {
    const std::vector<std::string> a = Fields(csvRows[k]), b = Fields(h5Rows[k]);
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 11u);
    for (int f : {0, 1, 2, 4, 6, 7, 10}) EXPECT_EQ(a[f], b[f]) << csvRows[k];
    EXPECT_NEAR(std::stod(a[8]), std::stod(b[8]), 0.00025) << csvRows[k];
  }
  ExpectSameSweeps(SweepRows(output.Read("csv.csv")), SweepRows(output.Read("h5.csv")), 0.01);
}

// stations.ini is Latin-1, the night's files UTF-8: with OSLO renamed
// TROMSØ in both (and given on the command line in lower case for its HDF5
// file), the night is the example's, every station found.
TEST(BatchNight, AStationsNonAsciiNameIsFoundInBothEncodings) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Hdf5, folder);
  std::string stations = folder.Read("stations.ini");
  stations.replace(stations.find("OSLO"), 4, "TROMS\xD8");
  folder.Write("stations.ini", stations);
  std::string oslo = folder.Read("detections-OSLO.csv");
  for (std::size_t at; (at = oslo.find("\nOSLO,")) != std::string::npos;) oslo.replace(at + 1, 4, "TROMS\xC3\x98");
  folder.Write("detections-OSLO.csv", oslo);

  ASSERT_EQ(RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}csv.csv"}, folder,
                     output)
                .Status,
            0);
  std::vector<std::string> hdf5 = {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections"};
  for (const char* station : kStations)
    if (std::string(station) != "OSLO")
      hdf5.push_back(std::string(station) + "={dir}cdetections-" + std::string(station) + ".h5");
  hdf5.insert(hdf5.end(), {"troms\xC3\xB8={dir}cdetections-OSLO.h5", "--sweeps", "{out}h5.csv"});
  const RunResult run = RunNight(hdf5, folder, output);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, kExampleCounts);
  EXPECT_EQ(run.Err, kUnmatchedNote);
  const std::vector<SweepRow> rows = SweepRows(output.Read("csv.csv"));
  EXPECT_EQ(rows.size(), 72u);
  // HDF5's times are doubles: the positions within what
  // TheLogAndTheDetectorFilesGiveTheSameSweeps allows them.
  ExpectSameSweeps(rows, SweepRows(output.Read("h5.csv")), 0.01);
}

// A station named in small letters on the command line, in a CSV's rows or
// in the calibration is written in the log, the calibration and its summary
// as the station table reads it (OSLO, ROME), as the window writes it.
TEST(BatchNight, AStationIsWrittenAsTheTableReadsIt) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Hdf5, folder);
  std::string rome = folder.Read("detections-ROME.csv");
  for (std::size_t at; (at = rome.find("ROME,")) != std::string::npos;) rome.replace(at, 5, "Rome,");
  folder.Write("detections-ROME.csv", rome);
  const RunResult run =
      RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "--detections", "Oslo={dir}cdetections-OSLO.h5",
                "{dir}detections-ROME.csv", "--log-out", "{out}log.csv", "--calibrate", "DEMO-B,DEMO-C",
                "--calibration-out", "{out}c.csv"},
               folder, output);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::set<std::string> logged, calibrated;
  const std::vector<std::string> log = Lines(output.Read("log.csv"));
  ASSERT_GT(log.size(), 100u);
  for (std::size_t i = 1; i < log.size(); ++i) logged.insert(Fields(log[i]).at(2));
  EXPECT_EQ(logged, (std::set<std::string>{"OSLO", "ROME"}));
  const std::vector<std::string> rows = Lines(output.Read("c.csv"));
  for (std::size_t i = 1; i < rows.size(); ++i) calibrated.insert(Fields(rows[i]).at(0));
  EXPECT_EQ(calibrated, (std::set<std::string>{"OSLO", "ROME"}));
  EXPECT_EQ(run.Out.find("Oslo"), std::string::npos) << run.Out;
}

// The sweep whose detections all fall in the next whole period keeps its own
// time, and its three stations.
// --sweep-rows: every row of every sweep of the example night once, in its
// sweep's and station's order; the rows a station used, set aside as another
// trace or stray, as the sweeps file counts them; each station's delay the
// weighted median of the rows it used, the same on each of its rows.
TEST(BatchNight, TheSweepRowsGiveEveryRowItsPart) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Example, folder);
  ASSERT_EQ(RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--sweeps", "{out}s.csv",
                      "--sweep-rows", "{out}r.csv"},
                     folder, output)
                .Status,
            0);
  const std::vector<std::string> lines = Lines(output.Read("r.csv"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "sweep_utc,sounder,station,delay_ms,frequency_mhz,snr_db,trace,part,station_delay_ms,"
                      "station_sigma_ms,path");
  EXPECT_EQ(lines.size(), 2851u);  // the 2850 rows joined to a sounder
  struct Station {
    int Rows = 0, Used = 0, Strays = 0;
    std::set<std::string> Delays;
    std::vector<double> UsedDelays;
    double Delay = 0;
  };
  std::map<std::string, Station> stations;  // by sweep and station
  std::map<std::string, std::array<int, 3>> bySweep;  // rows, used, strays
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> f = Fields(lines[k]);
    ASSERT_EQ(f.size(), 11u) << lines[k];
    EXPECT_TRUE(f[7] == "used" || f[7] == "other" || f[7] == "stray") << lines[k];
    EXPECT_EQ(f[7] == "stray", f[6].empty()) << lines[k];
    EXPECT_EQ(f[10], "short") << lines[k];
    Station& s = stations[f[0] + ' ' + f[2]];
    ++s.Rows;
    s.Used += f[7] == "used";
    s.Strays += f[7] == "stray";
    s.Delays.insert(f[8]);
    s.Delay = std::stod(f[8]);
    if (f[7] == "used") s.UsedDelays.push_back(std::stod(f[3]));
    std::array<int, 3>& sweep = bySweep[f[0]];
    ++sweep[0];
    sweep[1] += f[7] == "used";
    sweep[2] += f[7] == "stray";
  }
  EXPECT_EQ(stations.size(), 285u);
  for (const auto& [name, s] : stations) {
    EXPECT_EQ(s.Delays.size(), 1u) << name;
    ASSERT_FALSE(s.UsedDelays.empty()) << name;
    const auto [lowest, highest] = std::minmax_element(s.UsedDelays.begin(), s.UsedDelays.end());
    EXPECT_GE(s.Delay, *lowest - 1e-9) << name;
    EXPECT_LE(s.Delay, *highest + 1e-9) << name;
  }
  // The sweeps file's counts are the rows'.
  const std::vector<std::string> sweeps = Lines(output.Read("s.csv"));
  ASSERT_EQ(sweeps.size(), 73u);
  for (std::size_t k = 1; k < sweeps.size(); ++k) {
    const std::vector<std::string> f = Fields(sweeps[k]);
    const std::array<int, 3>& rows = bySweep.at(f[0]);
    EXPECT_EQ(std::stoi(f[13]), rows[0]) << sweeps[k];
    EXPECT_EQ(std::stoi(f[14]), rows[1]) << sweeps[k];
    EXPECT_EQ(std::stoi(f[15]), rows[2]) << sweeps[k];
    EXPECT_EQ(f[19], "") << sweeps[k];  // no station the long way
  }
}

TEST(BatchNight, ASweepAcrossTheWholePeriodKeepsItsTime) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::KBoundary, folder);
  ASSERT_EQ(RunNight(kNightCases[7].args, folder, output).Status, 0);
  const std::vector<SweepRow> rows = SweepRows(output.Read("s.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Time, "2026-12-15T21:04:59.950000Z");
  EXPECT_EQ(rows[0].Sounder, "EDGE");
  EXPECT_EQ(rows[0].Stations, 3);
}

// The night's GeoJSON: a Point per fixed sweep, then DEMO-B and DEMO-C, the
// sounders whose positions the catalogue gives; coordinates written as the
// export's GeoJSON writes them (5 decimals, trailing zeros dropped).
TEST(BatchNight, GeoJsonHoldsTheFixesAndTheKnownSounders) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Example, folder);
  ASSERT_EQ(RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--geojson", "{out}n.geojson"},
                     folder, output)
                .Status,
            0);
  const std::vector<std::string> lines = Lines(output.Read("n.geojson"));
  ASSERT_EQ(lines.size(), 72u + 2 + 2);
  EXPECT_EQ(lines.front(), "{\"type\":\"FeatureCollection\",\"features\":[");
  EXPECT_EQ(lines.back(), "]}");
  for (std::size_t k = 1; k <= 72; ++k) {
    EXPECT_NE(lines[k].find("\"kind\":\"sweep\""), std::string::npos) << lines[k];
    EXPECT_NE(lines[k].find(",\"calibrated\":false}}"), std::string::npos) << lines[k];
  }
  EXPECT_EQ(lines[73],
            "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[2,46]},"
            "\"properties\":{\"kind\":\"sounder\",\"name\":\"DEMO-B\",\"chirpRateKhzS\":125,\"periodS\":600,"
            "\"chirpTimeS\":120,\"startOffsetMs\":1.5}},");
  EXPECT_NE(lines[74].find("\"name\":\"DEMO-C\""), std::string::npos) << lines[74];
}

// ---- Calibration -------------------------------------------------------------

// One station's line of a calibration summary.
struct OffsetLine {
  double OffsetMs = 0, SigmaMs = 0;
  std::string Rest;  // what follows the figures
};

// The summary's offsets by station, its height and sigma (sigma NaN where
// held), and its warnings.
struct Summary {
  std::map<std::string, OffsetLine> Offsets;
  std::string Heading;  // the line before the offsets
  double HeightKm = 0, HeightSigmaKm = std::nan("");
  std::vector<std::string> Warnings;
};

Summary ReadSummary(const std::string& out) {
  Summary summary;
  bool inOffsets = false;
  for (const std::string& line : Lines(out)) {
    if (line.starts_with("station offsets")) {
      summary.Heading = line;
      inOffsets = true;
    } else if (inOffsets && line.starts_with("  ")) {
      char station[32];
      OffsetLine o;
      int used = 0;
      if (std::sscanf(line.c_str(), " %31s %lf +/- %lf ms%n", station, &o.OffsetMs, &o.SigmaMs, &used) == 3) {
        o.Rest = line.substr(static_cast<std::size_t>(used));
      } else {
        std::sscanf(line.c_str(), " %31s", station);
        o.Rest = line;
      }
      summary.Offsets[station] = o;
    } else {
      inOffsets = false;
      if (std::sscanf(line.c_str(), "height: %lf +/- %lf km", &summary.HeightKm, &summary.HeightSigmaKm) < 1)
        std::sscanf(line.c_str(), "height: %lf km", &summary.HeightKm);
      if (line.starts_with("warning: ")) summary.Warnings.push_back(line);
    }
  }
  return summary;
}

// The median distance of DEMO-A's fixes from where it is, km.
double MedianErrorKm(const std::vector<SweepRow>& rows) {
  std::vector<double> errors;
  constexpr double kRad = 3.14159265358979 / 180;
  for (const SweepRow& row : rows)
    if (row.Sounder == "DEMO-A")
      errors.push_back(6371 * std::acos(std::min(1.0, std::sin(row.Lat * kRad) * std::sin(50 * kRad) +
                                                           std::cos(row.Lat * kRad) * std::cos(50 * kRad) *
                                                               std::cos((row.Lon - 10) * kRad))));
  EXPECT_GE(errors.size(), 30u);
  if (errors.empty()) return 0;
  std::sort(errors.begin(), errors.end());
  return errors[errors.size() / 2];
}

// The example night's stations each add their own 0.4 to 2.8 ms: on the two
// references of known position the calibration finds them, and the height,
// within their sigmas; the file holds them, and DEMO-A's fixes, corrected,
// move from hundreds of km off to within a few tens.
TEST(BatchNight, CalibrationFindsTheStationsOwnDelays) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Example, folder);
  const std::vector<std::string> night = {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}"};
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = night;
    args.insert(args.end(), more.begin(), more.end());
    return RunNight(args, folder, output);
  };
  ASSERT_EQ(run({"--sweeps", "{out}raw.csv"}).Status, 0);
  const RunResult learned = run({"--calibrate", "DEMO-B,DEMO-C", "--calibration-out", "{out}c.csv", "--sweeps",
                                 "{out}calibrated.csv", "--geojson", "{out}n.geojson"});
  ASSERT_EQ(learned.Status, 0) << learned.Err;
  EXPECT_TRUE(learned.Out.starts_with(kExampleCounts + "calibrated: 285 of 285 station delays, 72 of 72 fixed sweeps\n\n"
                                                       "calibration on DEMO-B, DEMO-C from 2026-12-15T21:00:17Z to "
                                                       "2026-12-15T23:57:01Z: 36 sweeps, "))
      << learned.Out;
  const Summary summary = ReadSummary(learned.Out);
  EXPECT_TRUE(summary.Heading.starts_with("station offsets, absolute")) << summary.Heading;
  ASSERT_EQ(summary.Offsets.size(), 5u) << learned.Out;
  for (const auto& [station, truth] : kTrueOffsetMs) {
    const OffsetLine& o = summary.Offsets.at(station);
    EXPECT_NEAR(o.OffsetMs, truth, 3 * o.SigmaMs) << station;
    EXPECT_LT(o.SigmaMs, 0.03) << station;
    // The residuals shrink from the station's own delay to the noise.
    double before = 0, after = 0;
    ASSERT_EQ(std::sscanf(o.Rest.c_str(), " residual RMS %lf -> %lf ms", &before, &after), 2) << o.Rest;
    EXPECT_NEAR(before, truth, 0.1) << station;
    EXPECT_LT(after, 0.07) << station;
  }
  EXPECT_NEAR(summary.HeightKm, 300, 3 * summary.HeightSigmaKm);
  EXPECT_TRUE(summary.Warnings.empty()) << learned.Out;

  const std::vector<std::string> file = Lines(output.Read("c.csv"));
  ASSERT_EQ(file.size(), 6u);
  EXPECT_EQ(file[0], "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references");
  for (std::size_t k = 1; k < file.size(); ++k) {
    const std::vector<std::string> f = Fields(file[k]);
    EXPECT_NEAR(std::stod(f[1]), summary.Offsets.at(f[0]).OffsetMs, 0.0005) << file[k];
    EXPECT_EQ(f[5], "2026-12-15T21:00:17.000Z");
    EXPECT_EQ(f[6], "2026-12-15T23:57:01.000Z");
  }

  const std::vector<SweepRow> raw = SweepRows(output.Read("raw.csv"));
  const std::vector<SweepRow> calibrated = SweepRows(output.Read("calibrated.csv"));
  for (const SweepRow& row : raw) EXPECT_FALSE(row.Calibrated);
  for (const SweepRow& row : calibrated) EXPECT_TRUE(row.Calibrated);
  const double before = MedianErrorKm(raw), after = MedianErrorKm(calibrated);
  EXPECT_GT(before, 300);
  EXPECT_LT(after, 40);
  const std::string geoJson = output.Read("n.geojson");
  std::size_t marked = 0;
  for (std::size_t at = 0; (at = geoJson.find("\"calibrated\":true", at)) != std::string::npos; ++at) ++marked;
  EXPECT_EQ(marked, 72u);
  // Each sweep's height fitted, starting from the calibrated one.
  ASSERT_EQ(run({"--calibration", "{out}c.csv", "--fit-height", "--sweeps", "{out}fitted.csv"}).Status, 0);
  EXPECT_LT(MedianErrorKm(SweepRows(output.Read("fitted.csv"))), 40);

  // Read back, the file gives the same fixes, to the last digits its
  // rounding leaves.
  ASSERT_EQ(run({"--calibration", "{out}c.csv", "--sweeps", "{out}applied.csv"}).Status, 0);
  ExpectSameSweeps(calibrated, SweepRows(output.Read("applied.csv")), 1e-5);

  // A calibration of the first hour joins the file's rows; the whole night's stay.
  ASSERT_EQ(run({"--calibrate", "DEMO-B,DEMO-C", "--from", "2026-12-15T21:00:00Z", "--to", "2026-12-15T22:00:00Z",
                 "--calibration-out", "{out}c.csv"})
                .Status,
            0);
  const std::vector<std::string> both = Lines(output.Read("c.csv"));
  ASSERT_EQ(both.size(), 11u);
  EXPECT_EQ(Fields(both[10])[5], "2026-12-15T21:00:00.000Z");

  // A file with a row that does not read is not written over: the row would be lost.
  const std::string spoilt = output.Read("c.csv") + "OSLO,x,0,,,2026-12-15T21:00:00Z,2026-12-15T22:00:00Z,A\n";
  output.Write("c.csv", spoilt);
  const RunResult refused = run({"--calibrate", "DEMO-B,DEMO-C", "--calibration-out", "{out}c.csv"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("skylarcs-batch: " + output.Dir() + "c.csv:12: offset_ms: 'x' is not a number; the file is "
                             "left as it is"),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(output.Read("c.csv"), spoilt);
}

// From differences only the offsets' differences are determined: the summary
// says against which station and never gives an absolute offset; applied to
// absolute delays, such a file is warned of.
TEST(BatchNight, CalibrationFromDifferencesIsRelative) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Example, folder);
  const RunResult learned =
      RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--differences", "--calibrate",
                "DEMO-B,DEMO-C", "--calibration-out", "{out}r.csv"},
               folder, output);
  ASSERT_EQ(learned.Status, 0) << learned.Err;
  const Summary summary = ReadSummary(learned.Out);
  ASSERT_TRUE(summary.Heading.starts_with("station offsets relative to ")) << learned.Out;
  EXPECT_EQ(learned.Out.find("absolute"), std::string::npos) << learned.Out;
  const std::string reference = summary.Heading.substr(28, summary.Heading.find(' ', 28) - 28);
  ASSERT_EQ(summary.Offsets.size(), 5u) << learned.Out;
  for (const auto& [station, truth] : kTrueOffsetMs) {
    const OffsetLine& o = summary.Offsets.at(station);
    if (station == reference) {
      EXPECT_NE(o.Rest.find("0 (the station the others are measured against)"), std::string::npos) << o.Rest;
      continue;
    }
    EXPECT_NEAR(o.OffsetMs, truth - kTrueOffsetMs.at(reference), 3 * o.SigmaMs) << station;
    EXPECT_TRUE(o.Rest.starts_with(" relative to " + reference)) << o.Rest;
  }
  // The reference's row holds 0 +/- 0.
  bool zero = false;
  for (const std::string& line : Lines(output.Read("r.csv"))) zero = zero || line.starts_with(reference + ",0,0,");
  EXPECT_TRUE(zero) << output.Read("r.csv");

  for (const bool differences : {false, true}) {
    std::vector<std::string> args = {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--calibration",
                                     "{out}r.csv"};
    if (differences) args.push_back("--differences");
    const RunResult applied = RunNight(args, folder, output);
    EXPECT_EQ(applied.Status, 0);
    EXPECT_EQ(applied.Err.find("are relative (learned from differences)") != std::string::npos, !differences)
        << applied.Err;
  }
}

// A reference whose catalogue position is 220 km wrong leaves residuals far
// above the noise, and the summary says so rather than folding it quietly
// into the offsets.
TEST(BatchNight, CalibrationNamesAReferenceThatDoesNotFit) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::BadReference, folder);
  const RunResult run = RunNight(
      {"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--calibrate", "DEMO-B,DEMO-C"}, folder, output);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Summary summary = ReadSummary(run.Out);
  ASSERT_FALSE(summary.Warnings.empty()) << run.Out;
  EXPECT_TRUE(std::any_of(summary.Warnings.begin(), summary.Warnings.end(), [](const std::string& w) {
    return w.starts_with("warning: reference DEMO-") && w.ends_with("is its catalogue position right?");
  })) << run.Out;
  EXPECT_NE(run.Out.find("scaled by"), std::string::npos) << run.Out;
}

// One position per sounder: DEMO-A, which the example catalogue leaves
// without a position, fixed jointly from all its calibrated sweeps on the
// sky model, within 20 km of where it is (50 N 10 E) and inside its 95%
// ellipse; printed, and written to the night's GeoJSON, KML and picture.
TEST(BatchNight, SounderFixGivesOnePositionAndItsOutputs) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, output;
  MakeNight(Night::Example, folder);
  folder.WriteEarth({{0, 0}, {100, 100}});
  const RunResult run = RunNight({"--dir", "{dir}", "--sounders", "{dir}sounders.csv", "{ex}", "--calibrate",
                                  "DEMO-B,DEMO-C", "--differences", "--sounder-fix", "DEMO-A", "--geojson",
                                  "{out}n.geojson", "--kml", "{out}n.kml", "--png", "{out}n.png"},
                                 folder, output);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::size_t at = run.Out.find("Sounder DEMO-A: ");
  ASSERT_NE(at, std::string::npos) << run.Out;
  double lat = 0, lon = 0;
  ASSERT_EQ(std::sscanf(run.Out.c_str() + at, "Sounder DEMO-A: %lf, %lf", &lat, &lon), 2);
  const long double km = GreatCircleKm(DegToRad(static_cast<long double>(lat)), DegToRad(static_cast<long double>(lon)),
                                       DegToRad(50.0L), DegToRad(10.0L));
  EXPECT_LT(km, 20) << run.Out;
  EXPECT_NE(run.Out.find("measured on the references"), std::string::npos) << run.Out;
  const std::string geoJson = output.Read("n.geojson");
  EXPECT_NE(geoJson.find("\"kind\":\"sounderFix\""), std::string::npos);
  EXPECT_NE(geoJson.find("\"kind\":\"sounderFixEllipse\""), std::string::npos);
  EXPECT_NE(geoJson.find("\"verdict\":"), std::string::npos);
  EXPECT_NE(output.Read("n.kml").find("DEMO-A 95% ellipse"), std::string::npos);
  EXPECT_TRUE(output.Read("n.png").starts_with("\x89PNG"));
}

}  // namespace
}  // namespace skylarcs
