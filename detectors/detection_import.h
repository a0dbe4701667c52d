// The one import of detector output, for skylarcs-batch and the windows
// alike: chirpsounder2's HDF5 files (told apart by their signature) and plain
// detection CSV files, each detection joined to the catalogue's sounders as
// it is read (night/detection_match.h), under one set of rules:
//
// - a file given for a station is left out unless the station table gives
//   that station a site;
// - an HDF5 file names no station, so one must be given for it;
// - a CSV names the station on every row; where a station is given too, the
//   rows of other stations are left out (and counted);
// - a station whose clock is known to be off (clocks.csv, --clock-offset)
//   has its detections' times taken that much earlier before they are
//   joined to the catalogue.
//
// What each file gave is handed back for the caller to phrase; nothing is
// printed.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "night/detection_match.h"
#include "night/detection_pool.h"
#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs {

// One file to import.
struct DetectionSource {
  std::string Station;  // UTF-8; empty where none is given
  std::string File;     // the path to open
  std::string Source;   // what each measurement records as its source; empty: File
};

// Why a file was left out without being read.
enum class ImportRefusal {
  None,
  NoSite,       // the station given has no site in the station table
  NoStation,    // an HDF5 file, and no station given for it
};

// What importing one file gave.
struct FileImport {
  ImportRefusal Refused = ImportRefusal::None;
  std::size_t Read = 0;          // detections read from the file (of every station)
  std::size_t BadRows = 0;       // of an HDF5 file: rows with a time or chirp rate that is not a number
  std::vector<RowProblem> Problems;  // of a CSV: the rows that did not read, each with its line
  std::size_t OtherStation = 0;  // of a CSV with a station given: rows of other stations, left out
  // Why the file could not be read, or only in part (the reader's text, to be
  // shown through ErrorReportText); empty where it was read whole.
  std::string Error;
  bool Cancelled = false;        // stopped by the caller's flag part way: nothing of it kept
};

// Imports files one after another into one matcher.
class DetectionImport {
 public:
  DetectionImport(std::vector<Sounder> catalogue, std::vector<ReceiverSite> sites,
                  std::vector<ClockRow> clocks = {});

  // Keeps every detection read from here on (its time corrected, with the
  // row it was joined to) in Pool(), for the sounders found in the
  // detections and the clock check.
  void KeepDetections() { keep_ = true; }
  const DetectionPool& Pool() const { return pool_; }
  DetectionPool TakePool() { return std::move(pool_); }

  // Imports one file. Where `cancel` is given and becomes true, the file is
  // read on quickly to its end with nothing more kept, and Cancelled is set
  // (the measurements made before stay; the caller drops them all).
  FileImport Add(const DetectionSource& source, const std::atomic<bool>* cancel = nullptr);

  // Detections read so far, of every file (for a progress report; any thread).
  std::size_t DetectionsRead() const { return read_; }
  const MatchCounts& Counts() const { return matcher_.Counts(); }
  // Hands the measurements over, leaving none.
  std::vector<Measurement> TakeMeasurements() { return matcher_.TakeMeasurements(); }

 private:
  std::vector<ReceiverSite> sites_;
  std::vector<ClockRow> clocks_;
  DetectionMatcher matcher_;
  bool keep_ = false;
  DetectionPool pool_;
  std::atomic<std::size_t> read_{0};
};

}  // namespace skylarcs
