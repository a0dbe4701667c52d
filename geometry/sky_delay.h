// The sky model: a second delay model beside the kernel of path_delay.h, for
// the night's fixes and, on request, the Fix window. The kernel's model (a
// mirror at one height over a ground path covered at the speed the
// round-the-world time implies) stays the one of the typed lines, the plotter
// and the exports. This one is closer to the sky: a spherical Earth, a signal
// that leaves the ground at some elevation and comes back after one to three
// hops, each off a mirror or, where the measurement's frequency is known, a
// quasi-parabolic (QP) layer at that frequency.
//
// Notation (lengths in km, angles in radians, frequencies in MHz, times ms):
//   r0     the Earth's radius, kEarthRadiusKm
//   hm     the layer's peak height; rm = r0 + hm its radius
//   ym     the layer's semi-thickness; rb = rm - ym the radius of its base
//   fc     the layer's critical frequency (foF2 where the layer is the F2)
//   f      the wave's frequency; F = fc / f
//   b      the elevation at the ground; a = r0 cos b, the ray's constant of
//          Bouguer's rule r mu cos(elevation) = a on a sphere
//   bb     the elevation at the layer's base, cos bb = a / rb
//   D      the ground angle of one hop; P' its group path (km), c the speed
//          of light, kLightKmPerMs
//
// The QP layer (Croft and Hoogasian, "Exact ray calculations in a
// quasi-parabolic ionosphere with no magnetic field", Radio Science 3(1),
// 69-74, 1968) has the plasma frequency
//     fN^2(r) = fc^2 (1 - ((r - rm) / ym)^2 (rb / r)^2)   for rb <= r <= rm rb / (rb - ym),
// 0 elsewhere, so that with no magnetic field and no collisions the square of
// the refractive index is quadratic in 1 / r:
//     mu^2 = 1 - fN^2 / f^2 = A + B / r + C / r^2,
//     G = F^2 (rb / ym)^2,  A = 1 - F^2 + G,  B = -2 rm G,  C = rm^2 G.
// With C' = C - a^2 and the discriminant, worked out without cancellation,
//     Q = B^2 - 4 A C' = 4 rm^2 G (F^2 - 1) + 4 A a^2,
// the ray turns where r^2 mu^2 = a^2 below the peak, which it does when
// Q >= 0 (always for f <= fc; for f > fc when a^2 >= rm^2 G (1 - F^2) / A:
// steeper rays go through). The integrals of Bouguer's rule close in logs:
//     D  = 2 (bb - b) + 2 (a / sqrt C') ln((2 C' / rb + B + 2 sqrt(C') sin bb) / sqrt Q)
//     P' = 2 (rb sin bb - r0 sin b) + 2 (-rb sin bb / A
//          + (-B / (2 A^1.5)) ln((-(2 A rb + B) + 2 sqrt(A) rb sin bb) / sqrt Q))
// (the group path with the group index 1 / mu of a field-free plasma). Both
// log arguments are written as sums of positive terms: the difference forms
// of the paper lose their digits where f nears fc. C' > 0 holds wherever a ray
// can turn in a layer of ym < rb / 20 (F > 0.03; the rays of F < 0.1 all go
// through), so the arcsine forms of C' < 0 are never needed. At vertical
// incidence (b = pi / 2, a = 0) P' / 2 is the virtual height h'(f) of the
// layer over the ground, QpVirtualHeightKm; it tends to the flat layer's
// parabola h' = hb + (ym / 2) (f / fc) ln((fc + f) / (fc - f)) (Appleton) as
// rb / ym grows.
//
// The mirror (where the frequency is not known): a reflector at height hv
// over the sphere; one hop's group path is the two straight legs,
//     P' = 2 sqrt(r0^2 + (r0 + hv)^2 - 2 r0 (r0 + hv) cos(D / 2)),
// with hv = hm - 0.4 ym, the flat parabola's virtual height 0.61 ym over its
// base at 0.7 of its critical frequency, the middle of the band a chirp is
// heard in on a path of one hop.
//
// A path of ground angle T is covered in n equal hops, n the fewest (one to
// three) whose hop D = T / n the lowest ray (elevation kSkyLowestElevation)
// reaches; the delay is n P'(D) / c. For the QP layer the ray of each hop is
// the low ray at f: the one of least elevation that lands at D (with f > fc a
// second, high ray lands there too, and none nearer than the skip distance).
// Where no ray lands at D at f (inside the skip distance, or beyond the
// lowest ray's reach on three hops) the delay goes on from the nearest ray
// that lands, at the slope of its phase path (dP / dD = r0 cos b), so the
// model stays continuous for a search. Only short paths: a long-path line
// stays with the kernel's model.
//
// The layer's parameters and their priors, a mid-latitude F2 layer of the
// evening and night hours, are SkyLayer and kSkyLayerPrior below; the night
// fits hm (with its calibration, or per sweep where the data allow), fc
// where the frequencies spread, and holds ym at its prior.
//
// Precision: double throughout. The derivatives are exact (forward-mode
// differentiation of the closed forms, then the implicit function theorem
// for the elevation at fixed D).
#pragma once

namespace skylarcs {

constexpr double kEarthRadiusKm = 6371.0;      // mean radius
constexpr double kLightKmPerMs = 299.792458;   // the speed of light
// The lowest elevation a hop leaves the ground at (a practical antenna's
// horizon), radians: 2 degrees.
constexpr double kSkyLowestElevation = 0.034906585039886591;
constexpr int kSkyMostHops = 3;

// The layer. Defaults: the prior's means.
struct SkyLayer {
  double PeakHeightKm = 300;    // hm
  double SemiThicknessKm = 100; // ym
  double CriticalMhz = 8.5;     // fc
};

// The prior of each parameter, a normal of this mean and sigma: the
// mid-latitude F2 layer of evening and night, hm 250-350 km, ym 80-120 km and
// foF2 6-11 MHz, each range about two sigmas either side of the mean.
struct SkyLayerPrior {
  SkyLayer Mean;
  double PeakHeightSigmaKm = 25;
  double SemiThicknessSigmaKm = 10;
  double CriticalSigmaMhz = 1.25;
};
inline constexpr SkyLayerPrior kSkyLayerPrior{};

// The mirror's height for a layer, hv = hm - 0.4 ym, km.
inline double MirrorHeightKm(const SkyLayer& layer) {
  return layer.PeakHeightKm - 0.4 * layer.SemiThicknessKm;
}

// ---- One ray of the QP layer ----------------------------------------------

// A ray leaving the ground at `elevation` (0 to pi / 2) at `frequencyMhz`:
// whether the layer turns it back, and where it does the ground angle of its
// hop (D) and its group path (P', km). Not turned (Reflected false; the other
// fields 0) where it goes through the layer or the input is not finite and
// positive (a layer with ym >= rb - ..., 0 < ym < hm required).
struct QpRay {
  bool Reflected = false;
  double RangeRad = 0;
  double GroupPathKm = 0;
};
QpRay QpLayerRay(double elevation, double frequencyMhz, const SkyLayer& layer);

// The layer's virtual height at vertical incidence, km over the ground:
// half the group path of the vertical ray; NaN at or above fc (the ray goes
// through) and for a layer that is not finite and positive.
double QpVirtualHeightKm(double frequencyMhz, const SkyLayer& layer);

// ---- The mirror -------------------------------------------------------------

// The group path of one hop of ground angle `hopRad` off a mirror `heightKm`
// over the sphere, km.
double MirrorHopPathKm(double hopRad, double heightKm);

// ---- A path -------------------------------------------------------------------

// The modelled delay of a short path of ground angle `angleRad` (0 to pi)
// with its derivatives: per radian of the angle and per unit of each
// parameter. Hops is the number used; Outside is set where no ray lands at
// that hop's range at that frequency and the value was carried on from the
// nearest one that does; Elevation the ray's elevation at the ground.
struct SkyDelay {
  double Ms = 0;
  double PerRadian = 0;
  double PerPeakKm = 0;
  double PerSemiThicknessKm = 0;
  double PerCriticalMhz = 0;
  int Hops = 1;
  bool Outside = false;
  bool Mirror = true;   // the mirror was used (no frequency)
  double Elevation = 0;
};

// The delay of that path at `frequencyMhz` (NaN or not above 0: unknown, the
// mirror) in `hops` hops (1 to kSkyMostHops; 0: chosen by the path's length,
// SkyHops). Returns Ms NaN for input out of range (a negative or non-finite
// angle, a layer that is not finite with 0 < ym < hm).
SkyDelay SkyPathDelay(double angleRad, double frequencyMhz, const SkyLayer& layer, int hops = 0);

// The hops a path of ground angle `angleRad` takes at that frequency (NaN:
// the mirror): the fewest, 1 to kSkyMostHops, whose hop the lowest ray
// reaches at that frequency, kSkyMostHops where none does.
int SkyHops(double angleRad, double frequencyMhz, const SkyLayer& layer);

}  // namespace skylarcs
