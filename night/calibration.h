// Calibration on sounders of known position: each station's delay offset
// (the receiver's own delay, cable and detector together) and the night's
// effective reflection height, learned by least squares from every sweep of
// the reference sounders, and applied to the measurements of every other
// sounder before its sweeps are fixed.
//
// The model of a reference's measurement at station s:
//   delay = PathDelay(s, reference, h) + offset_s (+ tau_k)
// with tau_k an unknown start of sweep k when only differences are trusted
// (it is eliminated sweep by sweep, which leaves the offsets' differences
// alone determined). Offsets enter linearly; the height through the model,
// so the solution is iterated (Gauss-Newton) from the starting height.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "analysis/sweep_fit.h"
#include "geometry/constants.h"
#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs {

struct CalibrationOptions {
  std::vector<std::string> References;  // names of catalogue sounders with a known position
  // The time range: measurements whose TimeUtc lies within it take part.
  long double FromUtc = -std::numeric_limits<long double>::infinity();
  long double ToUtc = std::numeric_limits<long double>::infinity();
  long double HeightKm = 300;  // the starting height, or the height itself when FixHeight
  bool FixHeight = false;
  // false: absolute delays, the references' start offsets trusted, so the
  // offsets are absolute. true: an unknown start per sweep; only the offsets'
  // differences are determined.
  bool Differences = false;
  long double RtwTime = kDefaultRtwTime;
  // A reference whose residuals after the fit have an RMS over this many
  // times their sigma is named in a warning.
  long double WarnRmsSigmas = 3;
  // The delay model the references are fitted by: the kernel's (its
  // effective height), or the sky model's (its layer's peak height, the
  // layer's other figures as Layer gives them) at each measurement's
  // frequency.
  DelayModel Model = DelayModel::Kernel;
  SkyLayer Layer;
};

struct StationCalibration {
  std::string Station;
  // Absolute: the station's offset. Relative: its offset minus that of the
  // result's ReferenceStation (0 for that station itself, sigma 0).
  long double OffsetMs = 0;
  long double SigmaMs = 0;          // 1-sigma
  std::size_t Measurements = 0;     // of the references, taking part
  long double RmsBeforeMs = 0;      // residual RMS with no offset and the starting height
  long double RmsAfterMs = 0;       // with the offsets and height found
};

// One measurement of a reference that took part: its residual (measured
// minus modelled delay, ms; with differences, less its sweep's weighted mean)
// before calibration (no offset, the starting height) and after (the offsets
// and height found), for a plot of each station's residual against time.
struct CalibrationResidual {
  std::string Station;    // as the station table names it
  std::string Reference;  // the reference sounder
  long double TimeUtc = 0;
  long double BeforeMs = 0, AfterMs = 0;
};

struct Calibration {
  // Stations heard in the references' sweeps with a known site, by name.
  std::vector<StationCalibration> Stations;
  // Only the offsets' differences were determined (differences, or
  // OffsetMs relative to ReferenceStation); never an absolute offset then.
  bool Relative = false;
  std::string ReferenceStation;  // with Relative: the station whose offset is taken as 0
  long double HeightKm = std::numeric_limits<long double>::quiet_NaN();
  // 1-sigma; NaN where the height was held (given by the caller, or not
  // determined by the references: see Warnings).
  long double HeightSigmaKm = std::numeric_limits<long double>::quiet_NaN();
  long double ChiSquare = 0;
  int DegreesOfFreedom = 0;
  std::size_t Sweeps = 0;          // reference sweeps taking part
  std::size_t Measurements = 0;    // measurements taking part
  // Sigmas above are scaled by sqrt(ChiSquare / DegreesOfFreedom) where that
  // exceeds 1, so a poor fit never claims a precision it lacks.
  long double SigmaScale = 1;
  // By reference sounder, in the order asked: its residuals' RMS after the fit, ms.
  std::vector<long double> ReferenceRmsMs;
  // Every measurement taking part, in the order of the references' sweeps.
  std::vector<CalibrationResidual> Residuals;
  // How far the model lies from the night's sky, ms: the error that, added
  // in quadrature to each measurement's sigma, brings chi-square per degree
  // of freedom of the fit to 1 (0 where it is 1 already).
  long double ModelErrorMs = 0;
  // The sky model's critical frequency learned with the height, MHz (the
  // layer's given one where the frequencies did not spread).
  long double CriticalMhz = std::numeric_limits<long double>::quiet_NaN();
  std::vector<std::string> Warnings;  // e.g. a reference whose catalogue position seems wrong
  std::string Reason;                 // why nothing was solved; empty when solved
  bool Solved() const { return Reason.empty(); }
};

// The calibration from the log's measurements of the references.
Calibration Calibrate(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                      const std::vector<ReceiverSite>& sites, const CalibrationOptions& options);

// The calibration as the file's rows, one per station, over the options'
// time range (where open, the first and last measurement's times used,
// widened to whole seconds so that the file's rounded times still hold them).
std::vector<CalibrationRow> CalibrationRows(const Calibration& calibration, const CalibrationOptions& options,
                                            long double firstUtc, long double lastUtc);

// `rows` joined to the calibration table `table`: a row of the table for the
// same station (letter case ignored) and the same time range is replaced,
// the others kept; the new rows come last, so they apply on a tie.
void JoinCalibration(std::vector<CalibrationRow>& table, const std::vector<CalibrationRow>& rows);

// The log with each measurement corrected by the calibration row that holds
// it (see CalibrationRow): OffsetMs subtracted from the delay, SigmaMs added
// to its sigma in quadrature.
struct CalibratedLog {
  std::vector<Measurement> Log;
  std::vector<bool> Calibrated;  // by measurement
  // By measurement: the height of the row that corrected it, km; NaN where
  // none did or the row gives none.
  std::vector<long double> HeightKm;
};
CalibratedLog ApplyCalibration(const std::vector<Measurement>& log, const std::vector<CalibrationRow>& rows);

// Whether every measurement of the sweep was corrected.
bool SweepCalibrated(const Sweep& sweep, const std::vector<bool>& calibrated);

// By sweep, the height to fix it at on the calibrated log: the mean height of
// the rows that corrected its measurements, since the offsets were learned
// together with that height; NaN where no row gave one (the night's own
// height then). For NightOptions::SweepHeightsKm.
std::vector<long double> CalibratedSweepHeights(const std::vector<Sweep>& sweeps, const CalibratedLog& applied);

// Sets SweepFix::Calibrated of each fix whose sweep (fix.SweepIndex into
// `sweeps`) was wholly corrected.
void MarkCalibrated(std::vector<SweepFix>& fixes, const std::vector<Sweep>& sweeps, const CalibratedLog& applied);

// The stations whose rows have a sigma of 0: each the station a calibration
// from differences measured the others against (see CalibrationRow), so the
// rows of its range hold offsets relative to it. Applied to absolute delays
// they leave that station's own offset in every one; differences cancel it.
// In the order of the rows, each name once.
std::vector<std::string> RelativeCalibrationStations(const std::vector<CalibrationRow>& rows);

}  // namespace skylarcs
