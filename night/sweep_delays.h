// A sweep's delay at a station from all the detector's rows of it.
//
// The detector writes a row for every block of its recording in which it saw
// the chirp, each at another frequency: one sweep gives a station anything
// from one row to eighty, and their delays follow the oblique ionogram (the
// group delay changes with frequency, and the mode with it: E, F, the high
// ray, a second hop), with here and there a stray row far from the rest. The
// sweeps are fixed on one delay per station, made here from all its rows:
//
// 1. The rows of one sounder's sweep k at one station are taken together
//    (k as AssembleSweeps finds it).
// 2. Traces: in order of frequency, a row joins the trace whose recent rows
//    (the median of its last three) lie nearest its delay, within
//    kTraceJoinMs plus kTraceDriftMsPerMhz for each MHz since that trace's
//    last row and at most kTraceGapMhz on; otherwise it starts a trace. Rows
//    without a frequency are traced by delay alone. Traces that lie within
//    kTraceJoinMs of each other where they meet (the smaller's median against
//    the larger's five rows nearest it in frequency) are then one, the
//    nearest first: the rows' noise split them.
// 3. Strays: where the station has a trace of kTraceMinRows rows or more,
//    the rows of its smaller traces are stray and take no further part.
// 4. The trace: the band the sweep's stations share is the overlap of their
//    rows' frequencies (strays left out). At each station the earliest trace
//    (by its rows' weighted median delay) carried by kTraceMinRows rows is
//    taken of those whose frequencies reach into that band; where none
//    reaches it, the earliest carried at all; where none is carried, the one
//    of most rows (the earliest of those). The same rule at every station
//    picks the same kind of trace: the earliest mode the stations share,
//    the one-hop low ray where they hear it (an E trace heard below the band
//    of the others is passed over; a second hop, later, is not taken).
// 5. Its delay: the weighted median of the trace's rows, each weighted by
//    its SNR as an amplitude ratio (equal weights where none is known). Its
//    sigma: the median's standard error from the rows' own scatter and
//    count (half the median's 95% interval that the rows' order gives, over
//    1.96), never below the detector's timing step (TimingStepMs); from two
//    rows never below the rows' own sigma either; a station's only row keeps
//    its own sigma.
//
// Every row stays in the log; the station delays are derived from it and
// made again whenever the log changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs {

// ---- The detector's timing ---------------------------------------------------

// chirpsounder2 dechirps blocks of 5,000,000 samples taken at 25 MHz (its
// defaults), so its frequency bin is 5 Hz; a chirp found one bin off is
// timed one bin over the chirp rate off.
constexpr long double kDetectorFrequencyBinHz = 5;

// The detector's timing step at a chirp rate (kHz/s), ms: 0.05 ms at
// 100 kHz/s. NaN for a rate not above 0.
long double TimingStepMs(long double chirpRateKhzS);

// ---- The rules' figures ------------------------------------------------------

constexpr long double kTraceJoinMs = 0.6L;         // a row joins a trace this near its recent rows
constexpr long double kTraceDriftMsPerMhz = 0.1L;  // and this much more per MHz since its last row
constexpr long double kTraceGapMhz = 8;            // a trace does not reach over a wider gap
constexpr int kTraceMinRows = 3;                   // rows that make a trace carried; fewer beside it are stray

// ---- One station's rows ------------------------------------------------------

// A row as the reduction reads it.
struct DelayRow {
  long double DelayMs = 0;
  long double FrequencyMhz = std::numeric_limits<long double>::quiet_NaN();  // NaN where unknown
  long double SnrDb = std::numeric_limits<long double>::quiet_NaN();         // NaN where unknown
  long double SigmaMs = kDefaultSigmaMs;
};

// What became of one row.
struct RowPart {
  static constexpr int kStray = -1;
  int Trace = kStray;  // its trace at its station, 0 the earliest; kStray for a stray row
  bool Used = false;   // in the trace the delay was taken from
};

// One station's delay in one sweep, and how it was made.
struct StationDelay {
  long double DelayMs = 0;
  long double SigmaMs = kDefaultSigmaMs;
  // The median's standard error that the used rows' scatter gives, before
  // the floors; NaN from one row.
  long double ScatterSigmaMs = std::numeric_limits<long double>::quiet_NaN();
  long double SnrDb = std::numeric_limits<long double>::quiet_NaN();  // the strongest used row's
  long double FrequencyMhz = std::numeric_limits<long double>::quiet_NaN();  // the used rows' median; NaN where unknown
  int Rows = 0;    // rows of the station in the sweep
  int Used = 0;    // rows of the trace taken
  int Strays = 0;  // rows set aside as stray
  int Traces = 0;  // traces found (strays not counted)
  int Trace = 0;   // the trace taken, 0 the earliest
  // The band the trace was chosen over (the sweep's shared band, or the
  // station's own where none is shared), MHz; NaN where no frequency is known.
  long double FromMhz = std::numeric_limits<long double>::quiet_NaN();
  long double ToMhz = std::numeric_limits<long double>::quiet_NaN();
};

// The delays of one sweep's stations, each from its rows (`stations[s]` the
// rows of station s), by the rules above; `parts[s][r]` says what became of
// row r of station s. `timingStepMs` is the floor of every sigma made from
// more than one row.
std::vector<StationDelay> ReduceSweep(const std::vector<std::vector<DelayRow>>& stations, long double timingStepMs,
                                      std::vector<std::vector<RowPart>>* parts = nullptr);

// ---- A whole log -------------------------------------------------------------

// The log's rows and the station delays made from them. The delays are
// measurements of their own (Delays), one per sweep and station, which the
// sweeps and their fixes run on; the rows keep what became of them.
struct SweepRows {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // One measurement per sweep and station: the delay and sigma made from its
  // rows, the sounder and station named as by its first row, the time that
  // places it in its sweep (the sweep's time plus the start offset and the
  // delay), the strongest used row's SNR, the first used row's source, the
  // used rows' median frequency. In order of sounder, sweep and station.
  std::vector<Measurement> Delays;
  std::vector<StationDelay> How;  // by delay: how it was made
  NightNames Names;               // by delay: its sounder and site, its rows' (as ResolveNames gives them)
  // By delay, its rows (indices into the log), in order of frequency:
  // RowsOf(d) lists them.
  std::vector<std::size_t> RowStart;  // Delays.size() + 1 entries
  std::vector<std::size_t> RowOrder;
  // By row of the log: its delay (kNone for a row in no sweep: its sounder
  // not in the catalogue, or a time no sweep can hold) and its part in it.
  std::vector<std::size_t> DelayOf;
  std::vector<RowPart> Parts;
  SweepCounts Counts;  // rows of no known sounder, rows of no sweep; Strays

  struct Range {
    const std::size_t* First;
    const std::size_t* Last;
    const std::size_t* begin() const { return First; }
    const std::size_t* end() const { return Last; }
    std::size_t size() const { return static_cast<std::size_t>(Last - First); }
  };
  Range RowsOf(std::size_t delay) const {
    return {RowOrder.data() + RowStart[delay], RowOrder.data() + RowStart[delay + 1]};
  }
};

// Reduces every sweep of the log: the rows are joined to their sounders and
// stations through `names` (ResolveNames over the same log; a station without
// a site is told apart by its name, letter case ignored), grouped by sweep and
// station, and each sweep reduced with ReduceSweep at its sounder's timing
// step. Rows of no known sounder or no sweep are counted and left out.
SweepRows ReduceSweepRows(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                          const NightNames& names);
// The same, resolving the names itself (no station sites: stations told apart
// by name).
SweepRows ReduceSweepRows(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log);

// Notes in each fix how its sweep's delays were made (SweepFix::Rows and the
// rest), summed over the sweep's measurements with a site; `sweeps` index
// into the reduction's delays (or a log in their order), `names` resolved
// over those.
void NoteSweepRows(std::vector<SweepFix>& fixes, const std::vector<Sweep>& sweeps, const SweepRows& rows,
                   const NightNames& names);

}  // namespace skylarcs
