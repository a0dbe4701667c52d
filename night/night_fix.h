// The night's sweeps and their fixes: the measurements of one sounder with
// the same sweep number k form a sweep, and a sweep heard at enough stations
// becomes position lines and a fix (analysis/fix_analysis.h). The sweeps'
// fixes are independent and are worked out on every core.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis/fix_analysis.h"
#include "analysis/sweep_fit.h"
#include "geometry/constants.h"
#include "geometry/geo_point.h"
#include "night/night_files.h"
#include "platform/text_grid.h"
#include "tables/position_line.h"

namespace skylarcs {

// ---- Sweeps ------------------------------------------------------------------

// The measurements of one sweep of one sounder, one per station.
struct Sweep {
  std::size_t SounderIndex = 0;  // into the catalogue
  long long K = 0;               // the sweep number
  long double TimeUtc = 0;       // the sweep's time, k * PeriodS + its slot's chirp time (SweepTime)
  // Indices into the log, one per station: where a station was heard twice
  // in the sweep, the shorter delay (the first hop) stays. Ordered by station
  // name.
  std::vector<std::size_t> Measurements;
  // The slot of the sounder's period the sweep took (SlotChirpTime): 0 for
  // its chirp time, 1 on for its further slots.
  std::size_t Slot = 0;
};

struct SweepCounts {
  std::size_t UnknownSounder = 0;  // measurements naming no sounder of the catalogue
  std::size_t Repeated = 0;        // second measurements of a station in a sweep, left out
  std::size_t Unusable = 0;        // a time and delay that place the measurement in no sweep (k beyond 9e18)
  std::size_t Strays = 0;          // rows set aside as stray when a station's delay was made from its rows
};

// ---- Stations ----------------------------------------------------------------

// A receiving station with its site.
struct ReceiverSite {
  std::string Name;   // UTF-8, as the night's files write names
  GeoPoint Position;  // radians
};

// The station table's rows with a name and a site that converts, in table
// order (others left out), each named as written (StationNameAsWritten),
// their Latin-1 names in UTF-8.
std::vector<ReceiverSite> ReceiverSites(const TextGrid& stations);

// The site of that name (letter case ignored, as the station table matches
// names, SameNameIgnoringCase in platform/text_encoding.h); nullptr where none.
const ReceiverSite* FindSite(const std::vector<ReceiverSite>& sites, std::string_view name);

// A site's name (ReceiverSite::Name) as the station table holds it
// (Latin-1), for the position-line table's cells; a name that does not
// convert keeps its bytes.
std::string TableName(std::string_view siteName);

// ---- Names resolved once -----------------------------------------------------

// By measurement of a log, the index of its sounder in the catalogue and of
// its station in the sites, kNone where the catalogue or the table has no
// such name. The stages below read these rather than matching names again.
struct NightNames {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> Sounder;
  std::vector<std::size_t> Site;
};

// Matches each distinct name once (FindSounder, FindSite) and every row by
// its exact text after that; a sounder named by several rows of the
// catalogue (its schedule as it changed) is the row that holds at the
// measurement's time (FindSounderAt).
NightNames ResolveNames(const std::vector<Sounder>& catalogue, const std::vector<ReceiverSite>& sites,
                        const std::vector<Measurement>& log);

// ---- Sweeps of the log -------------------------------------------------------

// The sweeps of the log, ordered by time (then by sounder name), found by
// sorting each row's key (a night of one station has a sweep per row). The
// first form resolves the names itself.
std::vector<Sweep> AssembleSweeps(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                                  SweepCounts* counts = nullptr);
std::vector<Sweep> AssembleSweeps(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                                  const NightNames& names, SweepCounts* counts = nullptr);

// ---- Fixes -------------------------------------------------------------------

// The model's error where the night has no references to measure it by, ms:
// how far the kernel's model lies from a QP sky with gradients on paths of
// one hop, RMS (0.10-0.24 ms in our trials: the middle of that).
constexpr double kDefaultModelErrorMs = 0.17;

// How a sweep's fix is finished once the lines' fix (AnalyseFix on the
// kernel's model) has found its candidates: each candidate refitted to the
// sweep's absolute measurements (analysis/sweep_fit.h) on the chosen model,
// with the sweep's start an unknown where differences are asked for, the
// model's error in every sigma, and the height with its prior where it is
// fitted. The sweep is then judged by its chi-square, and two exact
// crossings are ranked by what makes one more likely.
struct SweepFitting {
  bool Enabled = false;
  DelayModel Model = DelayModel::Sky;
  SkyLayer Layer;              // the sky model's layer (its peak height: NightOptions::HeightKm)
  double ModelErrorMs = kDefaultModelErrorMs;  // in quadrature with every measurement's sigma
  // Where the model's error came from: measured on the night's references,
  // or the stated default (kDefaultModelErrorMs).
  bool ModelErrorMeasured = false;
  // The least a measured model error is taken as, ms: a night's few
  // references measure it roughly.
  double LeastModelErrorMs = 0.03;
  // The fitted height's prior about the night's height, km.
  double HeightSigmaKm = kSkyLayerPrior.PeakHeightSigmaKm;
};

struct NightOptions {
  long double HeightKm = 300;          // the reflection height at every end
  long double RtwTime = kDefaultRtwTime;  // ms
  // false: each measurement is an absolute line (near station = the
  // receiver), trusting the sounder's start time. true: each station's delay
  // minus that of the sweep's strongest station (highest SNR; the first by
  // name where none is known), far minus near, which cancels an unknown start
  // offset; its half-width sqrt(sigma^2 + sigma_ref^2).
  bool Differences = false;
  // Passed to AnalyseFix. A night's fixes leave no line out unless asked:
  // judging each line costs a fit per line, and a sweep's suspect station is
  // for the window that shows one sweep.
  FixOptions Fix{.FitHeight = false, .LeaveOneOut = false};
  // By sweep (the sweeps given to FixNight): where given and finite, the
  // height that sweep's ends take instead of HeightKm (a calibrated one,
  // CalibratedSweepHeights); a fitted height starts from it.
  std::vector<long double> SweepHeightsKm;
  // Helper threads besides the calling one; -1: as many as the machine has
  // cores, less one.
  int Helpers = -1;
  // Called on the calling thread between blocks of sweeps with the sweeps
  // done and the total; returning false stops the work (the fixes done so far
  // are kept and Cancelled is set).
  std::function<bool(std::size_t done, std::size_t total)> Progress;
  // The measurements' fit (SweepFitting below); off: the lines' fix alone.
  SweepFitting Fitting;
};

// ---- The way round -----------------------------------------------------------

// Which ways round a delay measured at a station can have come. No short path
// takes longer than the antipode's, sqrt((RTW / 2)^2 + H^2) (69.28 ms at RTW
// 138.5 ms and 300 km), and no long path less: a delay above it by more than
// kWayRoundSigmas sigma came the long way, one below it by more the short
// way, and one within that of it either (its line's band, a sigma wide each
// side, then touches what both ways give).
constexpr long double kWayRoundSigmas = 1;
struct WaysRound {
  bool Short = true, Long = false;
  bool Either() const { return Short && Long; }
};
WaysRound PossibleWaysRound(long double delayMs, long double sigmaMs, long double heightKm, long double rtwTime);

// Where a sweep's stations could be heard either way round, every
// combination of ways is fixed (the two where all go one way, beyond
// kMostEitherWay such stations) and the one that sets the fewest lines aside
// with the lowest chi-square kept; another that sets no more aside, within
// kCloseWaysChiSquare of it, is named beside it.
constexpr int kMostEitherWay = 3;
constexpr long double kCloseWaysChiSquare = 4;

// By measurement of the sweep (its Measurements' order): whether its line
// runs the long way round, as each delay alone says (the short way where
// either could be).
std::vector<bool> SweepWaysRound(const Sweep& sweep, const std::vector<Measurement>& log, const NightOptions& options);

// The position lines of a sweep, in the order of its measurements (with
// differences: without the reference station), each with its station's name
// in `lineStations` when given. Measurements whose station has no site are
// left out. Colour 0. Each station's end runs the long way round where
// `longPath` (by measurement of the sweep, as SweepFix::LongPath) says so;
// without it, as SweepWaysRound says.
std::vector<PositionLine> SweepLines(const Sweep& sweep, const std::vector<Measurement>& log,
                                     const std::vector<ReceiverSite>& sites, const NightOptions& options,
                                     std::vector<std::string>* lineStations = nullptr,
                                     const std::vector<bool>* longPath = nullptr);
// The same with the log's names resolved (ResolveNames over the same sites).
std::vector<PositionLine> SweepLines(const Sweep& sweep, const std::vector<Measurement>& log, const NightNames& names,
                                     const std::vector<ReceiverSite>& sites, const NightOptions& options,
                                     std::vector<std::string>* lineStations = nullptr,
                                     const std::vector<bool>* longPath = nullptr);

// The fix of one sweep.
struct SweepFix {
  std::size_t SweepIndex = 0;  // into the sweeps given
  long double TimeUtc = 0;     // the sweep's time
  std::string Sounder;
  // The sweep's slot in its sounder's period: its chirp time within the
  // period, seconds (SlotChirpTime of the sweep's Slot).
  long double SlotS = 0;
  int Stations = 0;            // stations heard with a known site
  int Lines = 0;               // position lines fitted
  FixAnalysis Analysis;        // candidates best first; empty where no fix was found
  // Of the best candidate (meaningful when HasFix()):
  std::string Locator;         // 6-character Maidenhead
  std::string Quality;         // "good", "poor" or "weak" (FixQuality)
  // Every measurement of the sweep corrected by a calibration
  // (ApplyCalibration); false where none was applied.
  bool Calibrated = false;
  // By measurement of the sweep (its Measurements' order): the way round its
  // line took in the fix kept.
  std::vector<bool> LongPath;
  std::string LongWayStations;  // the stations whose line ran the long way, ';' between them
  // Where stations could be heard either way round: the other ways tried
  // that came within kCloseWaysChiSquare of the one kept (the stations taken
  // the long way, "none" where none was), and the best chi-square of those
  // (NaN where none came close).
  std::string OtherWays;
  long double OtherChiSquare = std::numeric_limits<long double>::quiet_NaN();
  // How the sweep's delays were made from the detector's rows, summed over
  // its stations with a site (sweep_delays.h); a measurement typed or read
  // from a log counts as one row of its own.
  int Rows = 0, RowsUsed = 0, Strays = 0, OtherTraces = 0;
  // The band the traces were chosen over, MHz; NaN where unknown.
  long double FromMhz = std::numeric_limits<long double>::quiet_NaN();
  long double ToMhz = std::numeric_limits<long double>::quiet_NaN();
  // Where the measurements were fitted (SweepFitting): the model, the
  // model's error used and whether it was measured, the sweep's start and
  // the verdict on its chi-square ("good", "improbable", "cannot be judged"),
  // the suspect station where leaving one out names one, and whether two
  // places fit equally.
  bool Fitted = false;
  DelayModel Model = DelayModel::Kernel;
  double ModelErrorMs = 0;
  bool ModelErrorMeasured = false;
  double StartMs = std::numeric_limits<double>::quiet_NaN();
  double ChiSquareTail = std::numeric_limits<double>::quiet_NaN();  // P(chi-square this high or more)
  std::string Verdict;
  std::string SuspectStation;
  bool TwoPlacesFit = false;
  std::string RankedBy;  // what ranked the first of two exact crossings, or ""
  std::vector<std::string> FittedStations;  // by measurement fitted (Residual's order)
  bool HasFix() const { return !Analysis.Candidates.empty(); }
  const FixResult& Best() const { return Analysis.Candidates.front(); }
};

struct NightFixes {
  std::vector<SweepFix> Fixes;      // the sweeps with a fix, in the order of the sweeps
  std::size_t TooFewLines = 0;      // sweeps with fewer than two lines (one station, or two with differences)
  std::size_t NoFix = 0;            // sweeps with lines enough whose fit found nothing
  std::size_t UnknownStation = 0;   // measurements whose station has no site
  bool Cancelled = false;
};

// The options sweep `sweep` (an index into the sweeps given to FixNight) is
// fixed with: at its own height where options.SweepHeightsKm gives one,
// without the heights of all the sweeps and the progress.
NightOptions SweepOptions(const NightOptions& options, std::size_t sweep);

// Fixes one sweep alone; SweepIndex is left 0.
SweepFix FixSweep(const Sweep& sweep, const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                  const std::vector<ReceiverSite>& sites, const NightOptions& options);
SweepFix FixSweep(const Sweep& sweep, const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                  const NightNames& names, const std::vector<ReceiverSite>& sites, const NightOptions& options);

// Fixes every sweep, spread over the calling thread and options.Helpers
// helpers (platform/task_team.h), with the stations' seed-grid delays worked
// out once for the night; each result is the one FixSweep gives (at the
// sweep's own height where options.SweepHeightsKm gives one).
NightFixes FixNight(const std::vector<Sweep>& sweeps, const std::vector<Sounder>& catalogue,
                    const std::vector<Measurement>& log, const std::vector<ReceiverSite>& sites,
                    const NightOptions& options);
NightFixes FixNight(const std::vector<Sweep>& sweeps, const std::vector<Sounder>& catalogue,
                    const std::vector<Measurement>& log, const NightNames& names,
                    const std::vector<ReceiverSite>& sites, const NightOptions& options);

// What the fit says of a sweep, for the sweeps list and the outputs:
// "two places fit equally", or the verdict with the suspect station and what
// ranked two exact crossings; "" where the measurements were not fitted.
std::string SweepVerdictText(const SweepFix& fix);

// The measurements of a sweep as its fit takes them (absolute delays, at
// stations with a site), with each one's station name in `stations` and
// index into the sites in `siteIndices` when given; the long way round where
// `longPath` (by measurement of the sweep, as SweepWaysRound) says so.
std::vector<SweepObservation> SweepObservations(const Sweep& sweep, const std::vector<Measurement>& log,
                                                const NightNames& names, const std::vector<ReceiverSite>& sites,
                                                std::vector<std::string>* stations = nullptr,
                                                std::vector<std::size_t>* siteIndices = nullptr,
                                                const std::vector<bool>* longPath = nullptr);

// The model a sweep of these options is fitted with (its height the
// options' HeightKm).
SweepModel SweepModelOf(const NightOptions& options);

// The sweeps file: one row per fix, in the order given,
// "time_utc,...,calibrated,rows,...,other_chi_square,slot_s" (kSweepColumns),
// angles in degrees, the ellipse 1-sigma, a full stop as decimal mark;
// calibrated "yes" or "no" (SweepFix::Calibrated); then the columns of how
// the delays were made and which way round (rows, rows_used, strays,
// other_traces, band_from_mhz, band_to_mhz, long_path: the stations whose
// line ran the long way, separated by ';', other_ways, other_chi_square);
// then slot_s, the chirp time within the period of the slot the sweep took
// (SweepFix::SlotS). Each column is added after the ones before it, so that
// their readers need no change.
constexpr const char* kSweepColumns =
    "time_utc,sounder,stations,lines,lat,lon,locator,major_km,minor_km,major_bearing_deg,chi_square,quality,"
    "calibrated,rows,rows_used,strays,other_traces,band_from_mhz,band_to_mhz,long_path,other_ways,other_chi_square,"
    "slot_s";
std::string SweepsText(const std::vector<SweepFix>& fixes);

}  // namespace skylarcs
