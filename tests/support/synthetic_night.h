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
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "analysis/fix_analysis.h"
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
  double FrequencyMhz = std::numeric_limits<double>::quiet_NaN();  // where the detector saw it; NaN: not said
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

// How a station hears one sweep as the detector writes it: a row for every
// block of its recording in which it saw the chirp, each at another
// frequency, along the oblique ionogram. The one-hop trace's delay is the
// model's (a reflection at the night's height) on its flat part and rises by
// up to NoseMs towards the path's maximum usable frequency; every
// SecondTraceEvery-th sweep (by its number k) a two-hop trace (the model at
// twice the height, its own lower MUF) takes SecondTraceRows of the rows
// (each trace's rows spread over its band, one in each equal part); a
// row is stray with StrayChance, anywhere 1 to 130 ms into the sweep and
// 2 ms or more off its trace. Rows 0: one detection at no frequency with the
// night's own noise, as nights were first made.
struct SyntheticRows {
  int Rows = 0;                 // rows per station and sweep
  double RowNoiseMs = 0.18;     // a row's 1-sigma at 20 dB SNR, shrinking as the SNR's amplitude grows
  double LowSnrDb = 12, HighSnrDb = 24;            // the rows' SNRs, drawn evenly between
  double Fof2Mhz = 7;           // the F layer's critical frequency
  double LowestMhz = 4;         // the rows' frequencies from here (where the path's MUF lies above) ...
  double HighFraction = 0.97;   // ... to this fraction of the path's MUF
  double KneeFraction = 0.85;   // the one-hop delay rises above this fraction of the MUF ...
  double NoseMs = 0.6;          // ... by this much at the MUF, as the square of the way there
  double StrayChance = 0.05;
  int SecondTraceEvery = 5;     // 0: none
  int SecondTraceRows = 8;
};

// A path's maximum usable frequency for one hop of `distanceKm` off a layer
// at `heightKm`: foF2 times the secant of the angle at the layer (flat
// Earth), the secant at most 3.5.
double PathMufMhz(double distanceKm, double heightKm, double fof2Mhz);

struct SyntheticRow {
  double FrequencyMhz, DelayMs, SnrDb;
};

// The rows of one station's sweep (rows.Rows of them, in the order drawn) on
// a path of `distanceKm` whose one-hop delay is `oneHopMs` and two-hop delay
// `twoHopMs`, the two-hop trace where `secondTrace`. Draws per row: the
// frequency, the SNR, the noise, the stray chance (and, for a stray, its
// delay until it lies far enough off).
std::vector<SyntheticRow> HearRows(double oneHopMs, double twoHopMs, double distanceKm, double heightKm,
                                   bool secondTrace, const SyntheticRows& rows, SyntheticNoise& noise);

struct SyntheticHearing {
  double HeardChance = 0.8;  // that a station hears a sweep
  double SigmaMs = 0.05;     // 1-sigma timing noise (of the one detection where Rows.Rows is 0)
  double HeightKm = 300;
  double RtwTime = 138.5;
  SyntheticRows Rows;        // rows at several frequencies (Rows.Rows above 0)
};

// Appends to `detections` the sweeps of each sounder in turn whose time lies in
// [nightStart, nightStart + nightLength) that `station` hears: each heard with
// hearing.HeardChance, timed at the sweep's time plus the sounder's late start
// plus the modelled delay (PathDelay, short path) plus the station's own
// offset plus normal noise, with an
// SNR drawn from 12 to 30 dB. Draws, per sweep: the chance, then (if heard)
// the noise and the SNR. With hearing.Rows.Rows above 0, a heard sweep gives
// its rows instead (HearRows after the chance), each offset the same way.
void HearSweeps(const SyntheticStation& station, const std::vector<SyntheticSounder>& sounders,
                std::int64_t nightStart, std::int64_t nightLength, const SyntheticHearing& hearing,
                SyntheticNoise& noise, std::vector<SyntheticDetection>& detections);

// The detections as a plain detection CSV (station,chirp_time,chirp_rate_hz_s,
// snr_db; times to the microsecond; and f0_hz, to 1 Hz, where any detection
// has a frequency), sorted by time (then frequency).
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
  SyntheticRows Rows;                   // rows at several frequencies (Rows.Rows above 0; NoiseMs then unused)
};

// The modelled delay of the absolute path from a station to a point, ms.
long double ModelDelay(const ReceiverSite& station, GeoPoint point, long double heightKm, long double rtwTime);

// Every sweep of every sounder as each station hears it (chirp time = the
// sweep's time + the true late start + the modelled delay + noise), SNR
// between 10 and 30 dB, in order of time. With night.Rows.Rows above 0, each
// station's sweep heard gives its rows (HearRows, noise from a SyntheticNoise
// of the night's seed) with their frequencies, in order of time.
std::vector<Detection> MakeDetections(const SyntheticNight& night);

// How far the truth lies from a fix in units of its 1-sigma ellipse (2.45 is
// the 95% ellipse's edge).
long double EllipseDistance(const FixResult& fix, GeoPoint truth);

// A few stations spread over Europe and one sounder of each rate given, at
// known places, for the tests.
SyntheticNight EuropeanNight(int sounders, long long sweeps, unsigned seed);

}  // namespace skylarcs::testing
