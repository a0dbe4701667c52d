// Synthetic nights of detections, made from known sounder positions with the
// program's delay model: the example night in data/examples/, the batch
// tests' variants of it and the night benchmark all come from here.
//
// The same on every machine: the noise comes from a fixed seed through a
// generator and a normal deviate the standard fixes bit for bit
// (std::mt19937_64 and our own Box-Muller), and times are kept as a whole
// second and the rest, so no figure loses its sub-microsecond part to a
// 10-digit epoch.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "geometry/geo_point.h"
#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs::testing {

struct SyntheticStation {
  std::string Name;
  double LatDeg, LonDeg;
  double OffsetMs = 0;  // the receiver's own delay (cable, filters, detector), added to every detection
};

struct SyntheticSounder {
  std::string Name;
  double ChirpRateKhzS;
  std::int64_t PeriodS;  // whole seconds
  double ChirpTimeS;
  double LatDeg, LonDeg;  // where it really is
  double StartOffsetMs;   // its real late start
};

// One detection: the chirp passed 0 Hz at the receiver Second + FractionMs / 1000.
struct SyntheticDetection {
  std::string Station;
  std::int64_t Second;
  double FractionMs;
  double ChirpRateHzS, SnrDb;
};

class SyntheticNoise {
 public:
  explicit SyntheticNoise(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1), from the top 53 bits.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Normal();

 private:
  std::mt19937_64 engine_;
};

struct SyntheticHearing {
  double HeardChance = 0.8;  // that a station hears a sweep
  double SigmaMs = 0.05;     // 1-sigma timing noise
  double HeightKm = 300;
  double RtwTime = 138.5;
};

// Appends to `detections` the sweeps of each sounder in turn whose time lies in
// [nightStart, nightStart + nightLength) that `station` hears: each heard with
// hearing.HeardChance, timed at the sweep's time plus the sounder's late start
// plus the modelled delay (PathDelay, short path) plus the station's own
// offset plus normal noise, with an
// SNR drawn from 12 to 30 dB. Draws, per sweep: the chance, then (if heard)
// the noise and the SNR.
void HearSweeps(const SyntheticStation& station, const std::vector<SyntheticSounder>& sounders,
                std::int64_t nightStart, std::int64_t nightLength, const SyntheticHearing& hearing,
                SyntheticNoise& noise, std::vector<SyntheticDetection>& detections);

// The detections as a plain detection CSV (station,chirp_time,chirp_rate_hz_s,
// snr_db; times to the microsecond), sorted by time.
std::string SyntheticDetectionsCsv(std::vector<SyntheticDetection> detections);

// The sounders as a catalogue (sounders.csv); a sounder's position is given
// only where `known` says so.
std::string SyntheticCatalogueCsv(const std::vector<SyntheticSounder>& sounders, const std::vector<bool>& known);

// Nights made in the core's own types, from the catalogue the program is told.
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
