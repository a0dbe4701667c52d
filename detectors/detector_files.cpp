#include "detectors/detector_files.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

namespace skylarcs {

namespace {

// The HDF5 library prints every failure on standard error unless told not to;
// the reader reports failures itself.
void SilenceHdf5() {
  static std::once_flag once;
  std::call_once(once, [] { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); });
}

// Closes an HDF5 handle when it leaves scope.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle(hid_t id, Closer close) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t Get() const { return id_; }
  bool Valid() const { return id_ >= 0; }

 private:
  hid_t id_;
  Closer close_;
};

// The detector's SNR is a power ratio of its whitened matched filter (its
// threshold is set in the same units); the log keeps decibels.
long double SnrDecibels(double ratio) {
  return ratio > 0 && std::isfinite(ratio) ? 10 * std::log10(static_cast<long double>(ratio))
                                           : std::numeric_limits<long double>::quiet_NaN();
}

// The detector's f0 in Hz, NaN where it is no frequency.
long double Frequency(double hz) {
  return hz > 0 && std::isfinite(hz) ? static_cast<long double>(hz) : std::numeric_limits<long double>::quiet_NaN();
}

bool Exists(hid_t file, const char* name) { return H5Lexists(file, name, H5P_DEFAULT) > 0; }

// Reads a dataset of one number (a scalar, or one element) as double.
bool ReadScalar(hid_t file, const char* name, double& value, std::string& error) {
  if (!Exists(file, name)) {
    error = std::string("no dataset '") + name + "'";
    return false;
  }
  Handle set(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
  if (!set.Valid()) {
    error = std::string("dataset '") + name + "' cannot be opened";
    return false;
  }
  Handle space(H5Dget_space(set.Get()), H5Sclose);
  Handle type(H5Dget_type(set.Get()), H5Tclose);
  const H5T_class_t kind = type.Valid() ? H5Tget_class(type.Get()) : H5T_NO_CLASS;
  if (!space.Valid() || H5Sget_simple_extent_npoints(space.Get()) != 1 ||
      (kind != H5T_FLOAT && kind != H5T_INTEGER)) {
    error = std::string("dataset '") + name + "' is not one number";
    return false;
  }
  if (H5Dread(set.Get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0) {
    error = std::string("dataset '") + name + "' cannot be read (the file may be cut short)";
    return false;
  }
  return true;
}

void ReadSingle(hid_t file, const std::string& station, const DetectionSink& sink, DetectorFileRead& read) {
  double time = 0, rate = 0, snr = NAN;
  if (!ReadScalar(file, "chirp_time", time, read.Error) || !ReadScalar(file, "chirp_rate", rate, read.Error)) return;
  std::string snrError;
  if (Exists(file, "snr") && !ReadScalar(file, "snr", snr, snrError)) {
    read.Error = snrError;
    return;
  }
  // The frequency is kept where the file gives it as a number; a file
  // without it is still a detection.
  double f0 = NAN;
  std::string f0Error;
  if (Exists(file, "f0") && !ReadScalar(file, "f0", f0, f0Error)) f0 = NAN;
  if (!std::isfinite(time) || !std::isfinite(rate)) {
    ++read.BadRows;
    return;
  }
  Detection d;
  d.Station = station;
  d.ChirpTime = time;
  d.ChirpRateHzS = rate;
  d.SnrDb = SnrDecibels(snr);
  d.F0Hz = Frequency(f0);
  sink(d);
  ++read.Detections;
}

// Rows of the consolidated dataset read at a time: the memory held stays the
// same whatever the file's length.
constexpr hsize_t kBlockRows = 4096;
constexpr int kColumns = 5;  // chirp_time, receiver_time, f0, chirp_rate, snr

void ReadConsolidated(hid_t file, const std::string& station, const DetectionSink& sink, DetectorFileRead& read) {
  Handle set(H5Dopen2(file, "data", H5P_DEFAULT), H5Dclose);
  if (!set.Valid()) {
    read.Error = "dataset 'data' cannot be opened";
    return;
  }
  Handle space(H5Dget_space(set.Get()), H5Sclose);
  Handle type(H5Dget_type(set.Get()), H5Tclose);
  hsize_t dims[2] = {0, 0};
  const H5T_class_t kind = type.Valid() ? H5Tget_class(type.Get()) : H5T_NO_CLASS;
  if (!space.Valid() || H5Sget_simple_extent_ndims(space.Get()) != 2 ||
      H5Sget_simple_extent_dims(space.Get(), dims, nullptr) != 2 || dims[1] != kColumns ||
      (kind != H5T_FLOAT && kind != H5T_INTEGER)) {
    read.Error = "dataset 'data' is not N x 5 numbers (chirp_time, receiver_time, f0, chirp_rate, snr)";
    return;
  }
  std::vector<double> rows(kBlockRows * kColumns);
  for (hsize_t first = 0; first < dims[0]; first += kBlockRows) {
    const hsize_t count[2] = {std::min(kBlockRows, dims[0] - first), kColumns};
    const hsize_t start[2] = {first, 0};
    Handle memory(H5Screate_simple(2, count, nullptr), H5Sclose);
    if (!memory.Valid() ||
        H5Sselect_hyperslab(space.Get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
        H5Dread(set.Get(), H5T_NATIVE_DOUBLE, memory.Get(), space.Get(), H5P_DEFAULT, rows.data()) < 0) {
      read.Error = "rows " + std::to_string(first + 1) + " to " + std::to_string(first + count[0]) +
                   " of dataset 'data' cannot be read (the file may be cut short)";
      return;
    }
    for (hsize_t r = 0; r < count[0]; ++r) {
      const double* row = &rows[r * kColumns];
      if (!std::isfinite(row[0]) || !std::isfinite(row[3])) {
        ++read.BadRows;
        continue;
      }
      Detection d;
      d.Station = station;
      d.ChirpTime = row[0];
      d.ChirpRateHzS = row[3];
      d.SnrDb = SnrDecibels(row[4]);
      d.F0Hz = Frequency(row[2]);
      sink(d);
      ++read.Detections;
    }
  }
}

// The HDF5 signature, found at 0 or at 512 times a power of two.
constexpr char kSignature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};

}  // namespace

bool LooksLikeHdf5(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  for (std::streamoff at = 0; at + 8 <= size; at = at == 0 ? 512 : at * 2) {
    char bytes[8];
    in.seekg(at);
    if (!in.read(bytes, 8)) return false;
    if (std::memcmp(bytes, kSignature, 8) == 0) return true;
  }
  return false;
}

DetectorFileRead ReadDetectorFile(const std::string& path, const std::string& station, const DetectionSink& sink) {
  // The HDF5 library Debian ships is built without thread safety: one file at
  // a time in the process, whichever thread asks.
  static std::mutex oneAtATime;
  const std::lock_guard lock(oneAtATime);
  SilenceHdf5();
  DetectorFileRead read;
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    read.Error = "cannot be opened";
    return read;
  }
  if (!LooksLikeHdf5(path)) {
    read.Error = "not an HDF5 file";
    return read;
  }
  Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file.Valid()) {
    read.Error = "an HDF5 file that cannot be read (cut short or damaged)";
    return read;
  }
  if (Exists(file.Get(), "data"))
    ReadConsolidated(file.Get(), station, sink, read);
  else if (Exists(file.Get(), "chirp_time"))
    ReadSingle(file.Get(), station, sink, read);
  else
    read.Error = "holds neither the detections' dataset 'data' nor a detection's 'chirp_time'";
  return read;
}

}  // namespace skylarcs
