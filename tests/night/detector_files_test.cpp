// The detector's HDF5 files, written here in chirpsounder2's own layout with
// the HDF5 C library: the consolidated N x 5 "data" and the single
// detection's scalars; and files cut short or not HDF5 at all. Then the one
// import over them and over detection CSV files, with its rules.

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "detectors/detection_import.h"
#include "detectors/detector_files.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

void WriteDataset(hid_t file, const char* name, int rank, const hsize_t* dims, const double* values) {
  const hid_t space = rank == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(rank, dims, nullptr);
  const hid_t set = H5Dcreate2(file, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
  H5Dclose(set);
  H5Sclose(space);
}

// cdetections-*.h5: rows of chirp_time, receiver_time, f0, chirp_rate, snr.
void WriteConsolidated(const std::string& path, const std::vector<double>& rows, hsize_t columns = 5) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hsize_t dims[2] = {rows.size() / columns, columns};
  WriteDataset(file, "data", 2, dims, rows.data());
  H5Fclose(file);
}

// chirp-*.h5 as the detector writes it: one scalar each.
void WriteSingle(const std::string& path, double chirpTime, double chirpRate, double snr) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const double f0 = 4.5e6, i0 = 4.49e16, sampleRate = 25e6, samples = 25e5;
  WriteDataset(file, "f0", 0, nullptr, &f0);
  WriteDataset(file, "i0", 0, nullptr, &i0);
  WriteDataset(file, "sample_rate", 0, nullptr, &sampleRate);
  WriteDataset(file, "n_samples", 0, nullptr, &samples);
  WriteDataset(file, "chirp_time", 0, nullptr, &chirpTime);
  WriteDataset(file, "chirp_rate", 0, nullptr, &chirpRate);
  WriteDataset(file, "snr", 0, nullptr, &snr);
  H5Fclose(file);
}

TEST(DetectorFiles, ConsolidatedRowsComeInOrderAcrossReadBlocks) {
  TempFolder folder;
  // More rows than one read block holds, one of them without a time.
  const int count = 10000;
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const double time = 1797368700.0 + i * 0.25;
    rows.insert(rows.end(), {i == 5000 ? NAN : time, time + 1, 5e6, 100e3 + i % 7, 100.0});
  }
  const std::string path = folder.File("cdetections-1797368400.h5");
  WriteConsolidated(path, rows);
  EXPECT_TRUE(LooksLikeHdf5(path));

  std::vector<Detection> got;
  const DetectorFileRead read = ReadDetectorFile(path, "OSLO", [&](const Detection& d) { got.push_back(d); });
  ASSERT_TRUE(read.Ok()) << read.Error;
  EXPECT_EQ(read.Detections, static_cast<std::size_t>(count - 1));
  EXPECT_EQ(read.BadRows, 1u);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count - 1));
  EXPECT_EQ(got[0].Station, "OSLO");
  EXPECT_EQ(got[0].ChirpTime, 1797368700.0L);
  EXPECT_EQ(got[4999].ChirpTime, 1797368700.0L + 4999 * 0.25L);
  EXPECT_EQ(got[5000].ChirpTime, 1797368700.0L + 5001 * 0.25L);
  EXPECT_EQ(got[9998].ChirpRateHzS, 100e3L + 9999 % 7);
  // The detector's SNR is a power ratio: 100 is 20 dB.
  EXPECT_NEAR(static_cast<double>(got[0].SnrDb), 20, 1e-12);
  // f0, the third column, in Hz.
  EXPECT_EQ(got[0].F0Hz, 5e6L);
}

TEST(DetectorFiles, ASingleDetection) {
  TempFolder folder;
  const std::string path = folder.File("chirp-44900000000000000.h5");
  WriteSingle(path, 1797368700.0123, 125e3, 10);
  std::vector<Detection> got;
  const DetectorFileRead read = ReadDetectorFile(path, "VIENNA", [&](const Detection& d) { got.push_back(d); });
  ASSERT_TRUE(read.Ok()) << read.Error;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Station, "VIENNA");
  EXPECT_EQ(got[0].ChirpTime, static_cast<long double>(1797368700.0123));
  EXPECT_EQ(got[0].ChirpRateHzS, 125e3L);
  EXPECT_NEAR(static_cast<double>(got[0].SnrDb), 10, 1e-12);
  EXPECT_EQ(got[0].F0Hz, 4.5e6L);
}

// Files that are not what they should be: a clear message, nothing printed
// by HDF5, no crash.
TEST(DetectorFiles, DamagedFilesGiveAMessage) {
  TempFolder folder;
  std::vector<double> rows;
  for (int i = 0; i < 20000; ++i) rows.insert(rows.end(), {1797368700.0 + i, 0, 0, 100e3, 10});
  WriteConsolidated(folder.File("whole.h5"), rows);
  const std::string whole = folder.Read("whole.h5");
  folder.Write("cut.h5", whole.substr(0, whole.size() / 2));
  folder.Write("header-only.h5", whole.substr(0, 600));
  folder.Write("garbage.h5", std::string(5000, '\x5a'));
  folder.Write("signed-garbage.h5", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(3000, '\x01'));
  folder.Write("empty.h5", "");
  WriteConsolidated(folder.File("four-columns.h5"), {1, 2, 3, 4, 5, 6, 7, 8}, 4);
  {
    const hid_t file = H5Fcreate(folder.File("other.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const double x = 1;
    WriteDataset(file, "x", 0, nullptr, &x);
    H5Fclose(file);
  }
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"cut.h5", ""},  // the message depends on where the cut falls
      {"header-only.h5", ""},
      {"garbage.h5", "not an HDF5 file"},
      {"signed-garbage.h5", "an HDF5 file that cannot be read (cut short or damaged)"},
      {"empty.h5", "not an HDF5 file"},
      {"four-columns.h5", "dataset 'data' is not N x 5 numbers (chirp_time, receiver_time, f0, chirp_rate, snr)"},
      {"other.h5", "holds neither the detections' dataset 'data' nor a detection's 'chirp_time'"},
      {"missing.h5", "cannot be opened"},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t passed = 0;
    const DetectorFileRead read = ReadDetectorFile(folder.File(c.name), "OSLO", [&](const Detection&) { ++passed; });
    EXPECT_FALSE(read.Ok());
    if (*c.error) {
      EXPECT_EQ(read.Error, c.error);
    }
    EXPECT_EQ(read.Detections, passed);
    EXPECT_LT(passed, rows.size() / 5);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The import's rules, the same for skylarcs-batch and the windows: an HDF5
// file needs a station, a station needs a site, and a CSV given a station
// gives that station's rows alone; names compared as the station table
// compares them, whatever their encoding.
TEST(DetectionImportTest, OneSetOfRulesForEveryCaller) {
  TempFolder folder;
  // S sweeps at 100 kHz/s every 300 s; each detection 5 ms after a sweep.
  const std::vector<Sounder> catalogue = {{"S", 100, 300, 0, std::nullopt, 0}};
  const std::string tromso = "TROMS\xC3\x98", tromsoLower = "troms\xC3\xB8";
  const std::vector<ReceiverSite> sites = {{"OSLO", {1, 0.2L}}, {tromso, {1.2L, 0.33L}}};
  std::vector<double> rows;
  for (int k = 1; k <= 3; ++k) rows.insert(rows.end(), {k * 300 + 0.005, 0, 6.25e6, 100e3, 100});
  WriteConsolidated(folder.File("cdetections-TGO-1797368400.h5"), rows);
  folder.Write("heard.csv",
               "station,chirp_time,chirp_rate_hz_s,snr_db,f0_hz\n"
               "OSLO,300.005,100000,20,5e6\n" +
                   tromsoLower + ",600.005,100000,20,\n"
                   "VIENNA,900.005,100000,20,\n"
                   "OSLO,12.5,99000,20,\n");
  struct Case {
    const char* name;
    std::string station, file;
    ImportRefusal refused;
    std::size_t read, made, otherStation;
    bool error;
  } cases[] = {
      {"an HDF5 file without a station", "", "cdetections-TGO-1797368400.h5", ImportRefusal::NoStation, 0, 0, 0, false},
      {"a station the table has no site for", "PARIS", "cdetections-TGO-1797368400.h5", ImportRefusal::NoSite, 0, 0, 0,
       false},
      {"an HDF5 file with its station, in another case", tromsoLower, "cdetections-TGO-1797368400.h5",
       ImportRefusal::None, 3, 3, 0, false},
      {"a CSV naming its stations (one of no site, one of no sounder)", "", "heard.csv", ImportRefusal::None, 4, 3, 0,
       false},
      {"a CSV narrowed to one station", tromso, "heard.csv", ImportRefusal::None, 4, 1, 3, false},
      {"a file that is not there", "", "none.csv", ImportRefusal::None, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionImport import(catalogue, sites);
    const FileImport file = import.Add({.Station = c.station, .File = folder.File(c.file), .Source = "recorded"});
    EXPECT_EQ(file.Refused, c.refused);
    EXPECT_EQ(file.Read, c.read);
    EXPECT_EQ(import.DetectionsRead(), c.read);
    EXPECT_EQ(file.OtherStation, c.otherStation);
    EXPECT_EQ(!file.Error.empty(), c.error) << file.Error;
    const std::vector<Measurement> made = import.TakeMeasurements();
    ASSERT_EQ(made.size(), c.made);
    for (const Measurement& m : made) {
      EXPECT_EQ(m.Source, "recorded");
      EXPECT_NEAR(static_cast<double>(m.DelayMs), 5, 1e-6);
    }
    if (c.file.ends_with(".h5") && c.made) {
      EXPECT_EQ(made[0].Station, "TROMS\xC3\xB8");  // as written: a to z upper-cased
      EXPECT_EQ(made[0].FrequencyMhz, 6.25L);
    }
  }

  // Cancelled part way: the file is read on, nothing more kept.
  DetectionImport import(catalogue, sites);
  const std::atomic<bool> cancel{true};
  const FileImport file = import.Add({.Station = "", .File = folder.File("heard.csv"), .Source = ""}, &cancel);
  EXPECT_TRUE(file.Cancelled);
  EXPECT_TRUE(import.TakeMeasurements().empty());
}

}  // namespace
}  // namespace skylarcs
