// Sounders found in the detections: families of detections of one chirp
// rate whose sweeps fold onto one or a few slots of a period, heard more
// often than chance would give, joined across the stations that hear them,
// each matched to the catalogue row it is or proposed as a new row.
//
// How they are found, for one chirp rate (detections within
// kChirpRateTolerance of one another) at one station:
// - the detections of one sweep (one for each block of the recording it was
//   seen in, at other frequencies) become one arrival: rows less than 10 ms
//   apart, timed at their median;
// - the arrivals are folded at each period tried (DiscoveryOptions::Periods
//   and the whole-second spacings between arrivals that recur in the data),
//   and arrivals whose times within the period lie within 5 ms of one another
//   (30 ms at most from first to last) make a slot;
// - a slot is kept when chance alone would put as many sweeps there less
//   often than DiscoveryOptions::Chance over every slot tried: arrivals as
//   strong as the slot's (as many rows) are taken to fall at random at the
//   rate the station hears them, and the tail of a Poisson count is weighed
//   by the number of such arrivals and of periods tried;
// - a slot is too short a period where the sweeps it holds fall on fewer of
//   the sweeps of a longer period tried (a multiple of it) and fill them at
//   least 1/0.7 times as well; of the slots left, the ones holding the most
//   sweeps (then the shorter period) are taken first, each arrival in one.
// Slots of one period at several stations whose times lie within the 140 ms
// window of one another join into one; slots of one rate and period whose
// delays agree within 1 ms at every station hearing both are one sounder's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "night/detection_pool.h"
#include "night/night_files.h"

namespace skylarcs {

struct DiscoveryOptions {
  // The periods tried, seconds: those sounders use.
  std::vector<long double> Periods = {60, 300, 360, 450, 600, 720, 900, 3600};
  // Also try the spacings between a station's arrivals (whole seconds, up to
  // the longest period above) that recur most in the data, up to 8 of them.
  bool PeriodsOfData = true;
  // How rarely chance may give a slot kept, over every slot tried.
  long double Chance = 0.01L;
  // Offsets of stations' clocks not yet applied to the pool's times (found by
  // CheckClocks, not yet agreed to): taken into account while looking.
  std::vector<ClockRow> Clocks;
  int Helpers = -1;  // helper threads besides the calling one; -1: the machine's cores less one
};

// A slot of a sounder found.
struct FoundSlot {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  long double ChirpTimeS = 0;  // within the period, as a catalogue row gives it
  std::size_t Sweeps = 0;      // sweeps heard in it, at any station
  std::size_t RowSlot = kNone;  // the matched row's slot (SlotChirpTime) it is; kNone where the row lacks it
};

// A station that hears a sounder found.
struct FoundStation {
  std::string Name;
  std::size_t Sweeps = 0;
  std::size_t Detections = 0;
  long double DelayMs = 0;  // its arrivals' median delay after their slot's chirp time
};

struct FoundSounder {
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  long double ChirpRateKhzS = 0;   // the detections' median rate
  long double PeriodS = 0;
  std::vector<FoundSlot> Slots;    // by chirp time
  long double FirstUtc = 0, LastUtc = 0;  // the times of its first and last sweep heard
  std::vector<FoundStation> Stations;     // by name
  std::size_t Sweeps = 0;          // sweeps heard, at one station or more
  std::size_t Detections = 0;      // the detections they hold
  // Whether every station's arrivals come within the 140 ms window after a
  // whole second: the slots' chirp times are then whole seconds, as
  // sounders keep them. Otherwise the chirp times are the earliest arrival's
  // (to the millisecond) and a fix needs differences.
  bool WholeSeconds = true;
  // The catalogue row it matches (same rate, a period the row's, a slot on
  // one of the row's slots, a time the row holds); kNoRow where none.
  std::size_t Row = kNoRow;
  // The row to add: a new row (a name made of its figures, the position
  // empty, the source saying where it was found) or, where it matches a row
  // but has slots the row lacks, that row with them added. Its name is
  // unique in the catalogue and among the other proposals.
  Sounder Proposed;
  bool Matched() const { return Row != kNoRow; }
  // The slots the matched row lacks: some, or (unmatched) all.
  bool HasNewSlots() const;
};

// Looks for sounders in every detection of `pool` (those joined to the
// catalogue too, which then find their row). Sorted by chirp rate, period
// and first slot.
std::vector<FoundSounder> DiscoverSounders(const DetectionPool& pool, const std::vector<Sounder>& catalogue,
                                           const DiscoveryOptions& options = {});

// One found sounder as a line of text: its rate, period and slots, then what
// it is ("this is CYPRUS, slots 235, 240", "this is CYPRUS, slot 240, and
// slot 250 is new to it", or "new: FOUND-100-300-286"), its sweeps and
// detections, its stations with their delays, its first and last sweep.
std::string FoundSounderText(const FoundSounder& found);
// Every one, a line each (skylarcs-batch --discover).
std::string FoundSoundersText(const std::vector<FoundSounder>& found);
// Its slots as "235, 240" (seconds within the period).
std::string FoundSlotsText(const FoundSounder& found);
// What it is, in short: "this is CYPRUS, slots 235, 240", "this is CYPRUS,
// slot 240, and slot 250 is new to it", or "new: FOUND-100-300-286".
std::string FoundIdentityText(const FoundSounder& found);

// The rows the found sounders propose: new rows, and rows of the catalogue
// with slots added (skylarcs-batch --discover-out, the Sounders window's
// "Add to catalogue"). Those that match a row as it is propose nothing.
std::vector<Sounder> ProposedRows(const std::vector<FoundSounder>& found);

// The catalogue with `proposed` added: a row of the same name and time
// replaced (its slots added), a new one appended.
void AddToCatalogue(std::vector<Sounder>& catalogue, const Sounder& proposed);

}  // namespace skylarcs
