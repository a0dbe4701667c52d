// A night of detections made from known sounder positions and the delay
// model, for the night's tests and benchmarks.
#pragma once

#include <vector>

#include "geometry/constants.h"
#include "geometry/geo_point.h"
#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs::testing {

struct SyntheticNight {
  std::vector<Sounder> Catalogue;       // as the program is told
  std::vector<GeoPoint> TruePositions;  // by sounder, radians
  std::vector<long double> TrueLateMs;  // by sounder: how late it really starts; empty: as the catalogue says
  std::vector<ReceiverSite> Stations;
  long long FirstK = 0;                 // sweeps FirstK to FirstK + Sweeps - 1 of every sounder
  long long Sweeps = 10;
  long double HeightKm = 300;
  long double RtwTime = kDefaultRtwTime;
  long double NoiseMs = 0.05L;          // 1-sigma, Gaussian
  double HeardFraction = 1;             // the chance that a station hears a sweep
  unsigned Seed = 1;
};

// The modelled delay of the absolute path from a station to a point, ms.
long double ModelDelay(const ReceiverSite& station, GeoPoint point, long double heightKm, long double rtwTime);

// Every sweep of every sounder as each station hears it (chirp time = the
// sweep's time + the true late start + the modelled delay + noise), SNR
// between 10 and 30 dB, in order of time.
std::vector<Detection> MakeDetections(const SyntheticNight& night);

// A few stations spread over Europe and one sounder of each rate given, at
// known places, for the tests.
SyntheticNight EuropeanNight(int sounders, long long sweeps, unsigned seed);

}  // namespace skylarcs::testing
