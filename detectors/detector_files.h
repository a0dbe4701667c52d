// The detector's own files, read with the HDF5 C library: chirpsounder2's
// consolidated detections (cdetections-*.h5: one dataset "data", N rows of
// chirp_time, receiver_time, f0, chirp_rate, snr) and its single detections
// (chirp-*.h5: scalar datasets chirp_time, chirp_rate, snr, f0 and others).
// Neither names its station: the caller gives it.
//
// This library stands outside skylarcs_core, which links nothing but the
// standard library: the batch tool and the windows link it beside the core.
#pragma once

#include <cstddef>
#include <string>

#include "night/night_files.h"

namespace skylarcs {

// What reading one detector file gave.
struct DetectorFileRead {
  std::size_t Detections = 0;  // passed to the sink
  std::size_t BadRows = 0;     // rows with a time or rate that is not finite, left out
  // Empty when the file was read; otherwise why not, e.g. "not an HDF5 file"
  // or "dataset 'data' is not N x 5". Some detections may have been passed on
  // before a failure part way.
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

// Reads a detector file of either kind (told apart by what it holds: a
// dataset "data", or a scalar "chirp_time"), passing each detection, with
// `station` and its frequency (the data's third column, or the scalar "f0",
// in Hz), to `sink` in file order. The consolidated kind is read in blocks
// of rows, so memory does not grow with the file. Never throws for what a
// file holds, and prints nothing (HDF5's own error printing is silenced).
// The HDF5 library Debian ships is not thread-safe: calls from several
// threads take turns (the sink runs inside the turn).
DetectorFileRead ReadDetectorFile(const std::string& path, const std::string& station, const DetectionSink& sink);

// Whether the file begins as an HDF5 file does (its signature at offset 0,
// 512, 1024, ...): the way to tell a detector file from a CSV.
bool LooksLikeHdf5(const std::string& path);

}  // namespace skylarcs
