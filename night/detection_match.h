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

// The sweep number k of the sweep of `sounder` that a detection at
// `chirpTime` (UTC seconds) belongs to, with its delay: chirpTime minus the
// sweep's time minus StartOffsetMs; false when chirpTime lies outside
// [0, kSweepWindowS) after every sweep's time. The chirp rate is not looked at.
bool SweepOfTime(const Sounder& sounder, long double chirpTime, long long& k, long double& delayMs);

// The sweep number k a measurement of `sounder` belongs to: the k whose
// sweep's time lies nearest to TimeUtc minus the delay and the start offset,
// so typed times that round the second still find their sweep. Meaningless
// where that k lies beyond 9e18 (AssembleSweeps counts those as unusable).
long long SweepOfMeasurement(const Sounder& sounder, const Measurement& measurement);

// The UTC time of sweep k of `sounder`: k * PeriodS + ChirpTimeS, seconds.
long double SweepTime(const Sounder& sounder, long long k);

struct MatchCounts {
  std::size_t Matched = 0;    // detections that became measurements
  std::size_t Unmatched = 0;  // fitting no sounder of the catalogue
  std::size_t Ambiguous = 0;  // fitting two sounders or more: left out
};

// Joins detections to the catalogue one at a time, so that nothing but the
// measurements made is kept however long the files read are. A detection
// belongs to a sounder when its chirp rate lies within kChirpRateTolerance of
// the sounder's (both in Hz/s) and SweepOfTime places it in a sweep; it
// becomes a measurement with that delay, TimeUtc = its ChirpTime, sigma
// `sigmaMs`, its SNR, its frequency (F0Hz in MHz), the source given and its
// station's name as written (StationNameAsWritten).
class DetectionMatcher {
 public:
  explicit DetectionMatcher(std::vector<Sounder> catalogue, long double sigmaMs = kDefaultSigmaMs);

  // Matches one detection; a measurement is appended to Measurements() when
  // exactly one sounder fits.
  void Add(const Detection& detection, const std::string& source);

  const std::vector<Measurement>& Measurements() const { return measurements_; }
  // Hands the measurements over, leaving none.
  std::vector<Measurement> TakeMeasurements();
  const MatchCounts& Counts() const { return counts_; }

 private:
  std::vector<Sounder> catalogue_;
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
