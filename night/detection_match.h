// From detections to measurements: each detection joined to the one sounder
// of the catalogue whose sweep it can be, or counted as fitting none or more
// than one, never guessed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "night/night_files.h"

namespace skylarcs {

// How late after a sweep's time (k * PeriodS + ChirpTimeS) a detection may
// come and still belong to it: [0, 140 ms), seconds. No ionospheric path
// takes longer.
constexpr long double kSweepWindowS = 0.140L;

// How far a detection's chirp rate may lie from a sounder's, as a fraction of
// the sounder's: 0.1%.
constexpr long double kChirpRateTolerance = 0.001L;

// The sweep number k (and, where `slot` is given, the slot: see
// SlotChirpTime) of the sweep of `sounder` that a detection at `chirpTime`
// (UTC seconds) belongs to, with its delay: chirpTime minus the sweep's time
// minus StartOffsetMs; false when chirpTime lies outside [0, kSweepWindowS)
// after every sweep's time of every slot. The chirp rate and the row's
// validity are not looked at.
bool SweepOfTime(const Sounder& sounder, long double chirpTime, long long& k, long double& delayMs,
                 std::size_t* slot = nullptr);

// The sweep number k a measurement of `sounder` belongs to (and its slot,
// where `slot` is given): of every slot's sweeps, the one whose time lies
// nearest to TimeUtc minus the delay and the start offset, so typed times
// that round the second still find their sweep. Meaningless where that k
// lies beyond 9e18 (AssembleSweeps counts those as unusable).
long long SweepOfMeasurement(const Sounder& sounder, const Measurement& measurement, std::size_t* slot = nullptr);

// The UTC time of sweep k of `sounder` in slot `slot`: k * PeriodS plus the
// slot's chirp time (SlotChirpTime), seconds.
long double SweepTime(const Sounder& sounder, long long k, std::size_t slot = 0);

struct MatchCounts {
  std::size_t Matched = 0;    // detections that became measurements
  std::size_t Unmatched = 0;  // fitting no sounder of the catalogue
  std::size_t Ambiguous = 0;  // fitting two sounders or more: left out
};

// Joins detections to the catalogue one at a time, so that nothing but the
// measurements made is kept however long the files read are. A detection
// belongs to a sounder when its chirp rate lies within kChirpRateTolerance of
// the sounder's (both in Hz/s), SweepOfTime places it in a sweep and the row
// holds at that sweep's time (ValidAt); it becomes a measurement with that
// delay, TimeUtc = its ChirpTime, sigma `sigmaMs`, its SNR, its frequency
// (F0Hz in MHz), the source given and its station's name as written
// (StationNameAsWritten).
class DetectionMatcher {
 public:
  explicit DetectionMatcher(std::vector<Sounder> catalogue, long double sigmaMs = kDefaultSigmaMs);

  // What a detection was joined to: the catalogue's row, or none of these.
  static constexpr std::size_t kNoSounder = static_cast<std::size_t>(-1);
  static constexpr std::size_t kTwoSounders = static_cast<std::size_t>(-2);

  // Matches one detection; a measurement is appended to Measurements() when
  // exactly one sounder fits. Returns the index of that sounder in the
  // catalogue, kNoSounder where none fits, kTwoSounders where more than one.
  std::size_t Add(const Detection& detection, const std::string& source);

  // Room for `more` measurements beyond those made, taken at once (the
  // vector would otherwise hold its old and new room while it grows).
  void Reserve(std::size_t more) { measurements_.reserve(measurements_.size() + more); }

  const std::vector<Measurement>& Measurements() const { return measurements_; }
  // Hands the measurements over, leaving none.
  std::vector<Measurement> TakeMeasurements();
  const MatchCounts& Counts() const { return counts_; }

 private:
  std::vector<Sounder> catalogue_;
  std::vector<SharedName> names_;  // by sounder of the catalogue
  std::string lastStation_;        // as the last detection named it
  SharedName lastStationName_;     // and as written
  SharedName lastSource_;
  long double sigmaMs_;
  std::vector<Measurement> measurements_;
  MatchCounts counts_;
};

struct MatchResult {
  std::vector<Measurement> Measurements;  // in the order of the detections
  MatchCounts Counts;
};

// The same for detections held in memory.
MatchResult MatchDetections(const std::vector<Sounder>& catalogue, const std::vector<Detection>& detections,
                            const std::string& source, long double sigmaMs = kDefaultSigmaMs);

}  // namespace skylarcs
