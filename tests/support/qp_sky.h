// The tests' own sky: delays made with a model the program does not use, so
// that its fixes and ellipses are tried against a truth of another kind.
//
// A spherical Earth under one quasi-parabolic F layer, fN^2(r) = fc^2 (1 -
// ((r - rm) / ym)^2 (rb / r)^2) between its base rb = rm - ym and its top,
// whose critical frequency, peak height and semi-thickness vary over the globe
// (linear gradients north and east of a centre). Rays are traced numerically
// in the plane of the great circle between the two ends (the Hamiltonian
// equations of an isotropic plasma in polar coordinates, integrated by
// fourth-order Runge-Kutta, with the group path as the ray parameter), with
// mirror-like reflection at the ground between hops, and the elevation is
// found by shooting: the low ray of the fewest hops that reaches the far end
// at that frequency. None of this shares code with the program's models.
//
// Reciprocity holds (no magnetic field), so a path is traced from the
// station towards the sounder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geo_point.h"
#include "night/night_files.h"
#include "night/night_fix.h"
#include "night/night_run.h"

namespace skylarcs::testing {

struct QpProfile {
  double CriticalMhz = 8;
  double PeakHeightKm = 300;
  double SemiThicknessKm = 100;
};

// The layer over the globe: its profile at `Centre`, and how each figure
// changes per 1000 km north and east of it (along the meridian and the
// parallel, by the great-circle distances of a point's latitude and
// longitude from the centre's).
struct QpSky {
  QpProfile AtCentre;
  GeoPoint Centre{0, 0};  // radians
  double CriticalPerMmNorth = 0, CriticalPerMmEast = 0;  // MHz per 1000 km
  double PeakPerMmNorth = 0, PeakPerMmEast = 0;          // km per 1000 km
  double ThicknessPerMmNorth = 0, ThicknessPerMmEast = 0;
  QpProfile At(GeoPoint point) const;
};

// One traced path.
struct SkyPath {
  bool Found = false;
  int Hops = 0;
  double GroupPathKm = 0;
  double ElevationRad = 0;
  double DelayMs() const;  // the group path at the speed of light
};

// The low ray at `frequencyMhz` from `from` that lands at `to` after exactly
// `hops` hops, its elevation at least 1 degree; Found false where there is
// none (skip, or beyond reach).
SkyPath TraceSkyPath(const QpSky& sky, GeoPoint from, GeoPoint to, double frequencyMhz, int hops);

// The path of the fewest hops (1 to 4) that has a low ray at that frequency.
SkyPath LowestMode(const QpSky& sky, GeoPoint from, GeoPoint to, double frequencyMhz);

// The highest frequency (within 0.05 MHz) with a low ray of n hops between
// the two ends, for the fewest hops (1 to 4) that have one at some frequency
// of 2, 4, ..., 64 MHz; Hops 0 where none.
struct PathMuf {
  int Hops = 0;
  double Mhz = 0;
};
PathMuf MaximumUsableFrequency(const QpSky& sky, GeoPoint from, GeoPoint to);

// A night as the sky gives it: every sweep of every sounder heard by each
// station (with HeardFraction) at one of the frequencies FrequencyShares of
// the path's MUF (drawn per detection) on the fewest hops that carry that
// frequency, its delay the traced group delay plus
// the sounder's true late start and the station's own offset, plus Gaussian
// noise of NoiseMs.
struct SkyNight {
  std::vector<Sounder> Catalogue;        // as the program is told
  std::vector<GeoPoint> TruePositions;   // by sounder, radians
  std::vector<double> TrueLateMs;        // by sounder (empty: as the catalogue says)
  std::vector<ReceiverSite> Stations;
  std::vector<double> StationOffsetsMs;  // by station (empty: none)
  QpSky Sky;
  long long FirstK = 1765800000 / 300;
  long long Sweeps = 10;
  double NoiseMs = 0.05;
  double HeardFraction = 1;
  std::vector<double> FrequencyShares = {0.6, 0.75, 0.9};
  std::uint64_t Seed = 1;
};

// One measurement of such a night with what made it.
struct SkyMeasurement {
  Measurement Row;          // as the log would hold it (sigma: the night's noise)
  double FrequencyMhz = 0;  // the frequency it was heard at
  double TrueDelayMs = 0;   // the traced group delay alone
  int Hops = 0;
  std::size_t SounderIndex = 0, StationIndex = 0;
};

// The night's measurements, sweep by sweep in order of time. Paths are traced
// once for each station, sounder and frequency.
std::vector<SkyMeasurement> MakeSkyMeasurements(const SkyNight& night);

// The measurements' rows alone, in the same order.
std::vector<Measurement> SkyLog(const std::vector<SkyMeasurement>& measurements);

}  // namespace skylarcs::testing

namespace skylarcs::testing {

// A night of the kind the sky tests try, drawn from `seed`: six receiving
// stations in Europe (or, with `america`, six in North America), a QP sky
// with foF2 6-11 MHz, hmF2 250-350 km and ym 80-120 km over the region,
// with gradients (foF2 up to 0.6 MHz and hmF2 up to 20 km per 1000 km, in a
// random direction) unless `flat`, each station's own offset (within 0.3
// ms), noise 0.02-0.1 ms, and three sounders: "TARGET" (where to find it
// is drawn within the stations' region; its late start drawn within 2 ms,
// the catalogue saying 0) and two references of known position and trusted
// start, "REF1" and "REF2". Every station hears every sweep.
struct SkyTrialOptions {
  bool America = false;
  bool Flat = false;
  long long Sweeps = 20;
  bool LateTarget = true;  // the target's true start drawn; false: 0
};
SkyNight SkyTrialNight(std::uint64_t seed, const SkyTrialOptions& options = {});

// How the sky trials run their nights: differences, the height fitted, the
// sky model's fit, calibrated on REF1 and REF2.
NightRunOptions SkyTrialRunOptions();

// Whether the truth lies within `sigmas` times the 1-sigma ellipse of
// (lat, lon) with semi-axes majorKm, minorKm, the major on `bearing`.
bool EllipseHolds(GeoPoint truth, long double lat, long double lon, long double majorKm, long double minorKm,
                  long double bearing, long double sigmas);

}  // namespace skylarcs::testing
