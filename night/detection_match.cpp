#include "night/detection_match.h"

#include <cmath>
#include <limits>

#include "tables/station_table.h"

namespace skylarcs {

long double SweepTime(const Sounder& sounder, long long k, std::size_t slot) {
  return static_cast<long double>(k) * sounder.PeriodS + SlotChirpTime(sounder, slot);
}

namespace {

// The sweep of one slot that a time follows, and how late it comes; false
// where the count of sweeps runs beyond a long long.
bool SweepBefore(const Sounder& sounder, std::size_t slot, long double chirpTime, long long& k, long double& late) {
  const long double since = chirpTime - SlotChirpTime(sounder, slot);
  const long double sweeps = std::floor(since / sounder.PeriodS);
  if (!(std::fabs(sweeps) < 9e18L)) return false;
  long long n = static_cast<long long>(sweeps);
  late = chirpTime - SweepTime(sounder, n, slot);
  // The division may round across a sweep's time: step to the sweep the
  // time really follows.
  if (late < 0) {
    --n;
    late = chirpTime - SweepTime(sounder, n, slot);
  } else if (late >= sounder.PeriodS) {
    ++n;
    late = chirpTime - SweepTime(sounder, n, slot);
  }
  k = n;
  return true;
}

}  // namespace

bool SweepOfTime(const Sounder& sounder, long double chirpTime, long long& k, long double& delayMs,
                 std::size_t* slot) {
  if (!std::isfinite(chirpTime) || !(sounder.PeriodS > 0)) return false;
  for (std::size_t s = 0; s < SlotCount(sounder); ++s) {
    long long n;
    long double late;
    if (!SweepBefore(sounder, s, chirpTime, n, late) || !(late >= 0 && late < kSweepWindowS)) continue;
    k = n;
    delayMs = late * 1000 - sounder.StartOffsetMs;
    if (slot) *slot = s;
    return true;
  }
  return false;
}

long long SweepOfMeasurement(const Sounder& sounder, const Measurement& measurement, std::size_t* slot) {
  const long double start = measurement.TimeUtc - (measurement.DelayMs + sounder.StartOffsetMs) / 1000;
  long long best = 0;
  long double bestDistance = std::numeric_limits<long double>::infinity();
  for (std::size_t s = 0; s < SlotCount(sounder); ++s) {
    const long long k = std::llround((start - SlotChirpTime(sounder, s)) / sounder.PeriodS);
    const long double distance = std::fabs(start - SweepTime(sounder, k, s));
    if (distance < bestDistance) {
      best = k;
      bestDistance = distance;
      if (slot) *slot = s;
    }
  }
  return best;
}

DetectionMatcher::DetectionMatcher(std::vector<Sounder> catalogue, long double sigmaMs)
    : catalogue_(std::move(catalogue)), sigmaMs_(sigmaMs) {
  for (const Sounder& s : catalogue_) names_.emplace_back(s.Name);
}

std::size_t DetectionMatcher::Add(const Detection& detection, const std::string& source) {
  std::size_t found = kNoSounder;
  long double foundDelay = 0;
  int fits = 0;
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    const Sounder& sounder = catalogue_[i];
    const long double rate = sounder.ChirpRateKhzS * 1000;
    if (!(std::fabs(detection.ChirpRateHzS - rate) <= kChirpRateTolerance * rate)) continue;
    long long k;
    long double delayMs;
    std::size_t slot = 0;
    if (!SweepOfTime(sounder, detection.ChirpTime, k, delayMs, &slot)) continue;
    if (!ValidAt(sounder, SweepTime(sounder, k, slot))) continue;
    if (++fits == 1) {
      found = i;
      foundDelay = delayMs;
    }
  }
  if (fits == 0) {
    ++counts_.Unmatched;
    return kNoSounder;
  }
  if (fits > 1) {
    ++counts_.Ambiguous;
    return kTwoSounders;
  }
  Measurement m;
  m.TimeUtc = detection.ChirpTime;
  m.Sounder = names_[found];
  // A file's rows name one station, or a few, and come from one source:
  // each looked up again only where it changes.
  if (detection.Station != lastStation_) {
    lastStation_ = detection.Station;
    lastStationName_ = StationNameAsWritten(detection.Station);
  }
  m.Station = lastStationName_;
  m.DelayMs = foundDelay;
  m.SigmaMs = sigmaMs_;
  m.SnrDb = detection.SnrDb;
  if (lastSource_.empty() || source != lastSource_.str()) lastSource_ = source;
  m.Source = lastSource_;
  m.FrequencyMhz = detection.F0Hz / 1e6L;
  measurements_.push_back(m);
  ++counts_.Matched;
  return found;
}

std::vector<Measurement> DetectionMatcher::TakeMeasurements() {
  std::vector<Measurement> taken;
  taken.swap(measurements_);
  return taken;
}

MatchResult MatchDetections(const std::vector<Sounder>& catalogue, const std::vector<Detection>& detections,
                            const std::string& source, long double sigmaMs) {
  DetectionMatcher matcher(catalogue, sigmaMs);
  for (const Detection& d : detections) matcher.Add(d, source);
  return {matcher.TakeMeasurements(), matcher.Counts()};
}

}  // namespace skylarcs
