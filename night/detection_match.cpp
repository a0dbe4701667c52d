#include "night/detection_match.h"

#include <cmath>

#include "tables/station_table.h"

namespace skylarcs {

long double SweepTime(const Sounder& sounder, long long k) {
  return static_cast<long double>(k) * sounder.PeriodS + sounder.ChirpTimeS;
}

bool SweepOfTime(const Sounder& sounder, long double chirpTime, long long& k, long double& delayMs) {
  if (!std::isfinite(chirpTime) || !(sounder.PeriodS > 0)) return false;
  const long double since = chirpTime - sounder.ChirpTimeS;
  const long double sweeps = std::floor(since / sounder.PeriodS);
  if (!(std::fabs(sweeps) < 9e18L)) return false;
  long long n = static_cast<long long>(sweeps);
  long double late = chirpTime - SweepTime(sounder, n);
  // The division may round across a sweep's time: step to the sweep the
  // time really follows.
  if (late < 0) {
    --n;
    late = chirpTime - SweepTime(sounder, n);
  } else if (late >= sounder.PeriodS) {
    ++n;
    late = chirpTime - SweepTime(sounder, n);
  }
  if (!(late >= 0 && late < kSweepWindowS)) return false;
  k = n;
  delayMs = late * 1000 - sounder.StartOffsetMs;
  return true;
}

long long SweepOfMeasurement(const Sounder& sounder, const Measurement& measurement) {
  const long double start = measurement.TimeUtc - (measurement.DelayMs + sounder.StartOffsetMs) / 1000;
  return std::llround((start - sounder.ChirpTimeS) / sounder.PeriodS);
}

DetectionMatcher::DetectionMatcher(std::vector<Sounder> catalogue, long double sigmaMs)
    : catalogue_(std::move(catalogue)), sigmaMs_(sigmaMs) {}

void DetectionMatcher::Add(const Detection& detection, const std::string& source) {
  const Sounder* found = nullptr;
  long double foundDelay = 0;
  int fits = 0;
  for (const Sounder& sounder : catalogue_) {
    const long double rate = sounder.ChirpRateKhzS * 1000;
    if (!(std::fabs(detection.ChirpRateHzS - rate) <= kChirpRateTolerance * rate)) continue;
    long long k;
    long double delayMs;
    if (!SweepOfTime(sounder, detection.ChirpTime, k, delayMs)) continue;
    if (++fits == 1) {
      found = &sounder;
      foundDelay = delayMs;
    }
  }
  if (fits == 0) {
    ++counts_.Unmatched;
    return;
  }
  if (fits > 1) {
    ++counts_.Ambiguous;
    return;
  }
  Measurement m;
  m.TimeUtc = detection.ChirpTime;
  m.Sounder = found->Name;
  m.Station = StationNameAsWritten(detection.Station);
  m.DelayMs = foundDelay;
  m.SigmaMs = sigmaMs_;
  m.SnrDb = detection.SnrDb;
  m.Source = source;
  m.FrequencyMhz = detection.F0Hz / 1e6L;
  measurements_.push_back(std::move(m));
  ++counts_.Matched;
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
