// The night's one run: a log of measurements, the sounder catalogue, the
// stations' sites and a calibration in; the night's sweeps and their fixes
// out. The stages run here once, in one order: the calibration learned (where
// asked) or taken as given, one delay per sweep and station made from the
// log's rows (night/sweep_delays.h), the calibration applied to those, the
// sweeps assembled, each
// sweep given the height its calibration was learned with, fixed on every
// core, and marked calibrated. skylarcs-batch, the Measurements and Calibrate
// windows, the benchmark and anything that follows the detector's folder only
// drive it: they gather the log and the options and write or show the result.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "geometry/geo_point.h"
#include "night/calibration.h"
#include "night/night_files.h"
#include "night/night_fix.h"
#include "night/sweep_delays.h"

namespace skylarcs {

// ---- Which rows --------------------------------------------------------------

// The rows of a log a run takes: of one sounder (empty: all) within
// [From, To] (UTC seconds; none: unbounded on that side).
struct LogFilter {
  std::string Sounder;
  std::optional<long double> From, To;
  bool Passes(const Measurement& m) const;
  // Whether every sounder's rows pass at some time.
  bool AllSounders() const { return Sounder.empty(); }
};

// ---- Calibration -------------------------------------------------------------

// What a calibration learns from: the references' measurements within the
// options' time range, in log order, and the times of the first and last
// measurement of the whole log (an open range reaches over them).
struct CalibrationInput {
  std::vector<Measurement> Log;
  long double FirstUtc = 0, LastUtc = 0;  // 0 where the log is empty
};

// Picks that input out of `log` (a pass over it, copying only the
// references' rows: quick enough to take under the log's lock).
CalibrationInput SelectCalibrationInput(const std::vector<Measurement>& log, const std::vector<Sounder>& catalogue,
                                        const CalibrationOptions& options);

// A calibration learned, and its rows as calibration.csv keeps them (over the
// options' range; where open, the input's first and last times widened to
// whole seconds). Rows is empty where nothing was solved (Result.Reason says
// why).
struct LearnedCalibration {
  Calibration Result;
  CalibrationOptions Options;  // as learned with
  std::vector<CalibrationRow> Rows;
};
LearnedCalibration LearnCalibration(const std::vector<Sounder>& catalogue, const CalibrationInput& input,
                                    const std::vector<ReceiverSite>& sites, const CalibrationOptions& options);

// ---- The run -----------------------------------------------------------------

struct NightRunOptions {
  long double HeightKm = 300;             // every end's height, unless a calibration row gives its sweep one
  long double RtwTime = kDefaultRtwTime;  // ms
  bool Differences = false;               // lines against each sweep's strongest station (NightOptions)
  bool FitHeight = false;                 // each sweep's height fitted with its position
  // Each line left out in turn, as the Position Fix window judges lines (a
  // fit per line: a night's fixes leave none out unless asked).
  bool LeaveOneOut = false;
  // The calibration table applied (calibration.csv as read, or the
  // session's). Ignored where Learning names references.
  std::vector<CalibrationRow> Calibration;
  // Where Learning.References is not empty: a calibration learned from the
  // log first, from HeightKm with the run's Differences and RtwTime (the
  // range and FixHeight as given), and applied in place of Calibration.
  CalibrationOptions Learning;
  // How each sweep's measurements are fitted (NightOptions::Fitting). Where
  // a calibration is learned on the sky model, the model's error it measures
  // replaces ModelErrorMs.
  SweepFitting Fitting;
  int Helpers = -1;  // helper threads besides the calling one; -1: the machine's cores less one
  // Called on the calling thread between blocks of sweeps with the sweeps
  // fixed and the total; returning false stops the run (the fixes so far are
  // kept, Night.Cancelled set).
  std::function<bool(std::size_t done, std::size_t total)> Progress;
};

// What a run gave. Shared, never changed once made: the session keeps the
// last one the window asked for (Session::Night), and threads read it.
struct NightResult {
  std::vector<Sounder> Catalogue;    // as run
  std::vector<ReceiverSite> Sites;   // as run
  std::vector<Measurement> Rows;     // the log's rows run, as measured
  // How each sweep's delay at each station was made from Rows; its Delays
  // and Names are handed on to Log and Names (and left empty).
  SweepRows Reduction;
  // The sweeps' delays, one per sweep and station (the reduction's Delays),
  // corrected by the calibration; the sweeps index into it.
  std::vector<Measurement> Log;
  std::vector<bool> Calibrated;      // by measurement of Log: corrected by a calibration row
  NightNames Names;                  // by measurement of Log: its sounder and its site, resolved once
  std::vector<Sweep> Sweeps;
  SweepCounts Counts;                // the rows left out of every sweep, and the strays
  NightFixes Night;                  // the sweeps' fixes, in the order of the sweeps
  NightOptions Options;              // as the sweeps were fixed (SweepHeightsKm by sweep)
  std::vector<CalibrationRow> CalibrationRows;  // the rows applied (read, or learned)
  std::optional<LearnedCalibration> Learned;   // where the options asked for one
  std::vector<GeoPoint> Points;      // each fix's best place, in the order of Night.Fixes
  LogFilter Filter;                  // the rows of the log the caller ran (RunNight leaves it as given)
  // Why nothing was fixed: a calibration was asked for and could not be
  // solved ("no calibration: ..."). Empty when the run went through.
  std::string Failure;
  bool Ok() const { return Failure.empty(); }
};

// Runs the night on `log` (copied; the caller's stays as it is).
NightResult RunNight(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                     const std::vector<ReceiverSite>& sites, const NightRunOptions& options);
// The same on rows handed over, which become the result's Rows uncopied.
NightResult RunNight(const std::vector<Sounder>& catalogue, std::vector<Measurement>&& rows,
                     const std::vector<ReceiverSite>& sites, const NightRunOptions& options);

// ---- Outputs -----------------------------------------------------------------

// The night as a GeoJSON FeatureCollection (RFC 7946): one Point per sweep
// with a fix, at its best candidate (kind "sweep", with the sweeps file's
// figures as properties, calibrated true or false), then one Point per
// sounder of the catalogue with a known position (kind "sounder"). Fixes and
// sounders whose position cannot be written are left out. Coordinates as
// every GeoJSON of the program writes them (export/json_text.h).
std::string NightGeoJsonText(const std::vector<SweepFix>& fixes, const std::vector<Sounder>& catalogue);

// The sweeps' rows (--sweep-rows): every row of every sweep, the sweeps in
// their order (those heard at one station too), each sweep's stations in
// its order and their rows by frequency:
// "sweep_utc,sounder,station,delay_ms,frequency_mhz,snr_db,trace,part,station_delay_ms,station_sigma_ms,path",
// the row as measured (its delay, frequency and SNR; empty where unknown),
// its trace (0 the earliest; empty for a stray), its part ("used" in the
// station's delay, "other" of another trace, "stray" set aside), and the
// delay and sigma the sweep took at that station (corrected by the
// calibration) and the way round its line ran ("short" or "long"; for a sweep
// without a fix, as its delay alone says).
constexpr const char* kSweepRowColumns =
    "sweep_utc,sounder,station,delay_ms,frequency_mhz,snr_db,trace,part,station_delay_ms,station_sigma_ms,path";
std::string SweepRowsText(const NightResult& night);

}  // namespace skylarcs
