// skylarcs-batch for a night of detections: the catalogue, the detector files
// and measurement logs in; the measurement log, a fix per sweep and the
// night's GeoJSON out. Run (batch/batch.h) hands a night's command line here.
// The import is the one in detectors/ (DetectionImport), the run the one in
// night/ (RunNight); this file says what they found and writes the outputs.
#pragma once

#include <functional>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "detectors/detection_import.h"
#include "night/calibration.h"
#include "night/night_fix.h"
#include "platform/canvas.h"
#include "session/session.h"

namespace skylarcs {

// A night's options as the command line gave them.
struct NightRequest {
  std::string Sounders;                 // the catalogue, sounders.csv
  std::vector<std::string> Detections;  // "STATION=FILE" or "FILE", as given
  std::string Measurements;             // a measurement log to read as well; empty: none
  long double HeightKm = 300;
  bool Differences = false;
  bool Progress = false;                // a progress bar on `err`
  bool FitHeight = false;               // each sweep's height fitted with its position
  std::string Sweeps, SweepRows, LogOut, GeoJson;  // outputs; empty: not written
  // Calibration. Learning.References given: learned from their sweeps within
  // Learning's range (the height held where Learning.FixHeight; the starting
  // height, differences and RTW time those of the night), summed up on `out`,
  // added to CalibrationOut where given, and applied to the night's fixes.
  // Calibration given instead: read and applied.
  CalibrationOptions Learning;
  std::string CalibrationOut;  // calibration.csv written; empty: not written
  std::string Calibration;     // calibration.csv read; empty: none
  std::string Kml, Png;        // the night's fixes as KML and as a picture; empty: not written
  // The sounders each given one joint position over the sweeps between
  // FixFromUtc and FixToUtc (night/sounder_fix.h), printed and written to
  // the GeoJSON, the KML and the picture.
  std::vector<std::string> SounderFixes;
  long double FixFromUtc = -std::numeric_limits<long double>::infinity();
  long double FixToUtc = std::numeric_limits<long double>::infinity();
  // How the sweeps' measurements are fitted (off: the lines' fix alone).
  SweepFitting Fitting;
  // Draws the map of the saved view for the picture; false where it could
  // not (and has said why).
  std::function<bool(Canvas&)> DrawMap;
  // The sounders found in the detections listed on `out` (an empty catalogue
  // will do then), and written as catalogue rows to DiscoverOut where given.
  bool Discover = false;
  std::string DiscoverOut;
  // The stations' clocks: clocks.csv read (empty: none), and the offsets of
  // --clock-offset, which take the place of a row of the same station.
  std::string Clocks;
  std::vector<ClockRow> ClockOffsets;
};

// A --detections argument: "STATION=FILE", or a file alone. An argument
// that is itself the name of a file is a file, whatever '=' it holds. The
// station is taken as UTF-8, as the night's files write names.
DetectionSource SplitDetections(const std::string& arg);

// Runs a night on the session's RTW time and station table, which the caller
// has loaded (and never saves): imports (each station's clock corrected by
// the offsets given), assembles the sweeps and fixes them on every core,
// writes the outputs asked for and its counts to `out`, the stations whose
// clocks look off, the sounders found in the detections where asked, and the
// calibration's summary where one is learned. Warnings, bad rows and errors go
// to `err`, each line headed "skylarcs-batch: ". Returns the exit status: 0
// done, 1 a file could not be read or written, 2 nothing usable was read (no
// measurement, and no detection to look for sounders in) or the calibration
// asked for could not be solved (nothing written then).
int RunNightCommand(const NightRequest& request, Session& session, std::ostream& out, std::ostream& err);

}  // namespace skylarcs
