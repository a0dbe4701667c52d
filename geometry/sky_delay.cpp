// The sky model (formulas and notation in sky_delay.h).
//
// The closed forms are evaluated on small forward-mode numbers (Jet: a value
// and its partial derivatives), so that each evaluation also gives dD/db,
// dP'/db and the partials by the layer's parameters exactly. The elevation of
// the ray that lands at a given D is then found on the low ray's branch:
//  - for f > fc the rays steeper than bpen go through; D falls from the
//    lowest ray's reach to the skip distance (its minimum, the fold, where
//    dD/db = 0) and rises again towards bpen along the high ray. For f <= fc
//    every ray turns and D falls (in every layer tried) to 0 at the zenith;
//    where it does not, the first minimum is the fold just the same;
//  - the fold is the first zero of dD/db, bracketed from a few samples and
//    closed by bisection;
//  - on [lowest, fold] D falls, so a bracketed Newton step finds the ray.
// At the solution, with p any parameter, D fixed:
//     dP'/dD = (dP'/db) / (dD/db),   dP'/dp = P'_p - P'_b D_p / D_b.
#include "geometry/sky_delay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace skylarcs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPi = 1.5707963267948966;

// A value with its first partials by N variables.
template <int N>
struct Jet {
  double V = 0;
  std::array<double, N> D{};
  Jet() = default;
  Jet(double v) : V(v) {}  // a constant
  static Jet Variable(double v, int i) {
    Jet j(v);
    j.D[i] = 1;
    return j;
  }
};

template <int N>
Jet<N> operator+(const Jet<N>& a, const Jet<N>& b) {
  Jet<N> r(a.V + b.V);
  for (int i = 0; i < N; ++i) r.D[i] = a.D[i] + b.D[i];
  return r;
}
template <int N>
Jet<N> operator-(const Jet<N>& a, const Jet<N>& b) {
  Jet<N> r(a.V - b.V);
  for (int i = 0; i < N; ++i) r.D[i] = a.D[i] - b.D[i];
  return r;
}
template <int N>
Jet<N> operator-(const Jet<N>& a) {
  Jet<N> r(-a.V);
  for (int i = 0; i < N; ++i) r.D[i] = -a.D[i];
  return r;
}
template <int N>
Jet<N> operator*(const Jet<N>& a, const Jet<N>& b) {
  Jet<N> r(a.V * b.V);
  for (int i = 0; i < N; ++i) r.D[i] = a.D[i] * b.V + a.V * b.D[i];
  return r;
}
template <int N>
Jet<N> operator/(const Jet<N>& a, const Jet<N>& b) {
  Jet<N> r(a.V / b.V);
  for (int i = 0; i < N; ++i) r.D[i] = (a.D[i] - r.V * b.D[i]) / b.V;
  return r;
}
template <int N>
Jet<N> operator*(double a, const Jet<N>& b) {
  return Jet<N>(a) * b;
}
template <int N>
Jet<N> Chain(const Jet<N>& a, double value, double slope) {
  Jet<N> r(value);
  for (int i = 0; i < N; ++i) r.D[i] = slope * a.D[i];
  return r;
}
template <int N>
Jet<N> Sqrt(const Jet<N>& a) {
  const double s = std::sqrt(a.V);
  return Chain(a, s, s > 0 ? 0.5 / s : 0);
}
template <int N>
Jet<N> Log(const Jet<N>& a) {
  return Chain(a, std::log(a.V), 1 / a.V);
}
template <int N>
Jet<N> Sin(const Jet<N>& a) {
  return Chain(a, std::sin(a.V), std::cos(a.V));
}
template <int N>
Jet<N> Cos(const Jet<N>& a) {
  return Chain(a, std::cos(a.V), -std::sin(a.V));
}
// atan2(y, x) for y, x not both 0.
template <int N>
Jet<N> Atan2(const Jet<N>& y, const Jet<N>& x) {
  Jet<N> r(std::atan2(y.V, x.V));
  const double q = x.V * x.V + y.V * y.V;
  for (int i = 0; i < N; ++i) r.D[i] = (x.V * y.D[i] - y.V * x.D[i]) / q;
  return r;
}

template <int N>
struct LayerJet {
  Jet<N> Hm, Ym, Fc;
};

template <int N>
struct RayJet {
  bool Reflected = false;
  Jet<N> Range, Path;
};

// The closed forms of one ray (sky_delay.h), on jets.
template <int N>
RayJet<N> Ray(const Jet<N>& elevation, double f, const LayerJet<N>& layer) {
  RayJet<N> ray;
  const Jet<N> r0(kEarthRadiusKm);
  const Jet<N> rm = r0 + layer.Hm;
  const Jet<N> rb = rm - layer.Ym;
  const Jet<N> F = layer.Fc / Jet<N>(f);
  const Jet<N> F2 = F * F;
  const Jet<N> rbOverYm = rb / layer.Ym;
  const Jet<N> G = F2 * rbOverYm * rbOverYm;
  const Jet<N> A = Jet<N>(1) - F2 + G;
  const Jet<N> B = -2.0 * rm * G;
  const Jet<N> a = r0 * Cos(elevation);
  const Jet<N> a2 = a * a;
  const Jet<N> Cp = rm * rm * G - a2;
  const Jet<N> Q = 4.0 * rm * rm * G * (F2 - Jet<N>(1)) + 4.0 * A * a2;
  // -(2 A rb + B) = 2 rb (F^2 rb / ym + F^2 - 1): the turning point lies above
  // the base only where it is positive.
  const Jet<N> u = 2.0 * rb * (F2 * rbOverYm + F2 - Jet<N>(1));
  if (!(Q.V > 0) || !(Cp.V > 0) || !(A.V > 0) || !(u.V > 0) || !(rb.V > r0.V)) return ray;
  const Jet<N> sqrtQ = Sqrt(Q);
  // The turning point r1 = (-B - sqrt Q) / 2A lies below the peak.
  if (!((-B.V - sqrtQ.V) / (2 * A.V) <= rm.V)) return ray;
  const Jet<N> rootBase = Sqrt((rb - a) * (rb + a));  // rb sin bb
  const Jet<N> baseElevation = Atan2(rootBase, a);
  const Jet<N> sinBase = rootBase / rb;
  const Jet<N> sqrtCp = Sqrt(Cp);
  const Jet<N> sqrtA = Sqrt(A);
  const Jet<N> layerAngle = a / sqrtCp * Log((2.0 * Cp / rb + B + 2.0 * sqrtCp * sinBase) / sqrtQ);
  const Jet<N> layerPath =
      -rootBase / A + (-B) / (2.0 * A * sqrtA) * Log((u + 2.0 * sqrtA * rootBase) / sqrtQ);
  ray.Range = 2.0 * (baseElevation - elevation) + 2.0 * layerAngle;
  ray.Path = 2.0 * (rootBase - r0 * Sin(elevation)) + 2.0 * layerPath;
  ray.Reflected = std::isfinite(ray.Range.V) && std::isfinite(ray.Path.V);
  return ray;
}

bool LayerOk(const SkyLayer& l) {
  return std::isfinite(l.PeakHeightKm) && std::isfinite(l.SemiThicknessKm) && std::isfinite(l.CriticalMhz) &&
         l.SemiThicknessKm > 0 && l.PeakHeightKm > l.SemiThicknessKm && l.CriticalMhz > 0 &&
         l.PeakHeightKm < 1e5;
}

LayerJet<1> Constant1(const SkyLayer& l) { return {Jet<1>(l.PeakHeightKm), Jet<1>(l.SemiThicknessKm), Jet<1>(l.CriticalMhz)}; }

// D and dD/db of the ray at b; Reflected false where it goes through.
struct RangeSlope {
  bool Reflected = false;
  double Range = 0, Slope = 0;
};
RangeSlope RangeAt(double b, double f, const LayerJet<1>& layer) {
  const RayJet<1> r = Ray(Jet<1>::Variable(b, 0), f, layer);
  return {r.Reflected, r.Range.V, r.Range.D[0]};
}

// The steepest elevation whose ray still turns: pi / 2 for f <= fc, bpen
// for f > fc (cos bpen = rm sqrt(G (1 - F^2) / A) / r0), just under it so that
// the ray there still turns; 0 where no ray turns.
double SteepestTurning(double f, const SkyLayer& l) {
  const double F = l.CriticalMhz / f, F2 = F * F;
  if (F >= 1) return kHalfPi;
  const double rm = kEarthRadiusKm + l.PeakHeightKm, rb = rm - l.SemiThicknessKm;
  const double G = F2 * (rb / l.SemiThicknessKm) * (rb / l.SemiThicknessKm);
  const double A = 1 - F2 + G;
  const double cosPen = rm * std::sqrt(G * (1 - F2) / A) / kEarthRadiusKm;
  if (!(cosPen < 1)) return 0;
  return std::acos(cosPen) * (1 - 1e-9);
}

// The low ray's branch at f: [lowest, Fold] with D falling on it. Empty
// (Ok false) where the lowest ray goes through.
struct Branch {
  bool Ok = false;
  double Fold = 0;
  RangeSlope AtLowest, AtFold;
};
Branch LowBranch(double f, const SkyLayer& l) {
  Branch br;
  const LayerJet<1> layer = Constant1(l);
  const double steepest = SteepestTurning(f, l);
  if (!(steepest > kSkyLowestElevation)) return br;
  br.AtLowest = RangeAt(kSkyLowestElevation, f, layer);
  if (!br.AtLowest.Reflected) return br;
  br.Ok = true;
  if (br.AtLowest.Slope >= 0) {  // the lowest ray is already past the fold
    br.Fold = kSkyLowestElevation;
    br.AtFold = br.AtLowest;
    return br;
  }
  // Samples towards the steepest ray, denser near it, where D turns.
  double lo = kSkyLowestElevation, hi = -1;
  constexpr int kSamples = 12;
  for (int i = 1; i <= kSamples; ++i) {
    const double s = static_cast<double>(i) / kSamples;
    const double b = steepest - (steepest - kSkyLowestElevation) * (1 - s) * (1 - s);
    const RangeSlope r = RangeAt(b, f, layer);
    if (!r.Reflected) break;
    if (r.Slope >= 0) {
      hi = b;
      break;
    }
    lo = b;
  }
  if (hi < 0) {  // D falls all the way
    br.Fold = lo;
    br.AtFold = RangeAt(lo, f, layer);
    return br;
  }
  for (int i = 0; i < 48 && hi - lo > 1e-12; ++i) {
    const double mid = 0.5 * (lo + hi);
    const RangeSlope r = RangeAt(mid, f, layer);
    if (r.Reflected && r.Slope < 0)
      lo = mid;
    else
      hi = mid;
  }
  br.Fold = lo;
  br.AtFold = RangeAt(lo, f, layer);
  return br;
}

// The elevation of the low ray landing at D, on a branch that holds it.
double SolveElevation(double D, double f, const SkyLayer& l, const Branch& br) {
  const LayerJet<1> layer = Constant1(l);
  double lo = kSkyLowestElevation, hi = br.Fold;  // D(lo) >= D >= D(hi)
  // Start where a straight line between the ends would put it.
  const double span = br.AtLowest.Range - br.AtFold.Range;
  double b = span > 0 ? lo + (hi - lo) * (br.AtLowest.Range - D) / span : lo;
  for (int i = 0; i < 60; ++i) {
    const RangeSlope r = RangeAt(b, f, layer);
    if (!r.Reflected) {
      hi = b;
      b = 0.5 * (lo + hi);
      continue;
    }
    const double g = r.Range - D;
    if (g > 0)
      lo = b;
    else
      hi = b;
    if (std::fabs(g) < 1e-14 || hi - lo < 1e-14) break;
    double next = r.Slope < 0 ? b - g / r.Slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    b = next;
  }
  return b;
}

// The hop's group path, km, at elevation b with its derivatives by the
// layer's parameters at fixed D (or, where `extendFrom` says so, carried on
// from that ray at the slope of its phase path).
struct HopPath {
  double Path = 0, PerRange = 0, PerHm = 0, PerYm = 0, PerFc = 0;
};
HopPath QpHop(double b, double D, double f, const SkyLayer& l, bool extend) {
  LayerJet<4> layer{Jet<4>::Variable(l.PeakHeightKm, 1), Jet<4>::Variable(l.SemiThicknessKm, 2),
                    Jet<4>::Variable(l.CriticalMhz, 3)};
  const RayJet<4> r = Ray(Jet<4>::Variable(b, 0), f, layer);
  HopPath h;
  const double Db = r.Range.D[0], Pb = r.Path.D[0];
  if (!extend && Db != 0) {
    h.Path = r.Path.V;
    h.PerRange = Pb / Db;
    h.PerHm = r.Path.D[1] - Pb * r.Range.D[1] / Db;
    h.PerYm = r.Path.D[2] - Pb * r.Range.D[2] / Db;
    h.PerFc = r.Path.D[3] - Pb * r.Range.D[3] / Db;
    return h;
  }
  // Carried on from the edge ray (held at its elevation): P'e + r0 cos b (D - De).
  const double slope = kEarthRadiusKm * std::cos(b);
  h.Path = r.Path.V + slope * (D - r.Range.V);
  h.PerRange = slope;
  h.PerHm = r.Path.D[1] - slope * r.Range.D[1];
  h.PerYm = r.Path.D[2] - slope * r.Range.D[2];
  h.PerFc = r.Path.D[3] - slope * r.Range.D[3];
  return h;
}

// The path's delay and derivatives from one hop's, for d.Hops hops.
void SetHops(SkyDelay& d, const HopPath& h, double elevation) {
  const double perMs = d.Hops / kLightKmPerMs;
  d.Ms = h.Path * perMs;
  d.PerRadian = h.PerRange / kLightKmPerMs;
  d.PerPeakKm = h.PerHm * perMs;
  d.PerSemiThicknessKm = h.PerYm * perMs;
  d.PerCriticalMhz = h.PerFc * perMs;
  d.Elevation = elevation;
}

double MirrorReach(double heightKm) {
  const double R = kEarthRadiusKm + heightKm;
  return 2 * (std::acos(kEarthRadiusKm * std::cos(kSkyLowestElevation) / R) - kSkyLowestElevation);
}

int HopsFor(double angleRad, double reach) {
  for (int n = 1; n < kSkyMostHops; ++n)
    if (angleRad / n <= reach) return n;
  return kSkyMostHops;
}

bool HasFrequency(double f) { return std::isfinite(f) && f > 0; }

SkyDelay MirrorDelay(double angleRad, const SkyLayer& layer, int hops) {
  SkyDelay d;
  const double hv = MirrorHeightKm(layer);
  d.Hops = hops > 0 ? hops : HopsFor(angleRad, MirrorReach(hv));
  const double D = angleRad / d.Hops;
  const double R = kEarthRadiusKm + hv;
  const double c = std::cos(D / 2), s = std::sin(D / 2);
  const double leg = std::sqrt(kEarthRadiusKm * kEarthRadiusKm + R * R - 2 * kEarthRadiusKm * R * c);
  const double perMs = d.Hops / kLightKmPerMs;
  d.Ms = 2 * leg * perMs;
  d.PerRadian = leg > 0 ? kEarthRadiusKm * R * s / leg / kLightKmPerMs : 0;
  const double perHeight = leg > 0 ? 2 * (R - kEarthRadiusKm * c) / leg * perMs : 2 * perMs;
  d.PerPeakKm = perHeight;
  d.PerSemiThicknessKm = -0.4 * perHeight;
  d.Mirror = true;
  d.Elevation = std::atan2(R * c - kEarthRadiusKm, R * s);
  return d;
}

}  // namespace

QpRay QpLayerRay(double elevation, double frequencyMhz, const SkyLayer& layer) {
  QpRay out;
  if (!LayerOk(layer) || !HasFrequency(frequencyMhz) || !(elevation >= 0 && elevation <= kHalfPi)) return out;
  const RayJet<1> r = Ray(Jet<1>(elevation), frequencyMhz, Constant1(layer));
  if (!r.Reflected) return out;
  return {true, r.Range.V, r.Path.V};
}

double QpVirtualHeightKm(double frequencyMhz, const SkyLayer& layer) {
  if (!(frequencyMhz < layer.CriticalMhz)) return kNaN;
  const QpRay r = QpLayerRay(kHalfPi, frequencyMhz, layer);
  return r.Reflected ? r.GroupPathKm / 2 : kNaN;
}

double MirrorHopPathKm(double hopRad, double heightKm) {
  const double R = kEarthRadiusKm + heightKm;
  return 2 * std::sqrt(kEarthRadiusKm * kEarthRadiusKm + R * R - 2 * kEarthRadiusKm * R * std::cos(hopRad / 2));
}

int SkyHops(double angleRad, double frequencyMhz, const SkyLayer& layer) {
  if (!HasFrequency(frequencyMhz)) return HopsFor(angleRad, MirrorReach(MirrorHeightKm(layer)));
  const Branch br = LowBranch(frequencyMhz, layer);
  if (!br.Ok) return HopsFor(angleRad, MirrorReach(MirrorHeightKm(layer)));
  return HopsFor(angleRad, br.AtLowest.Range);
}

SkyDelay SkyPathDelay(double angleRad, double frequencyMhz, const SkyLayer& layer, int hops) {
  SkyDelay d;
  if (!LayerOk(layer) || !std::isfinite(angleRad) || angleRad < 0 || hops < 0 || hops > kSkyMostHops) {
    d.Ms = kNaN;
    return d;
  }
  if (!HasFrequency(frequencyMhz)) return MirrorDelay(angleRad, layer, hops);
  // The common case first: the lowest ray reflects and reaches beyond the
  // hop, and Newton's steps from the mirror's elevation land on a ray of the
  // falling branch (dD/db < 0), which can only be the low ray.
  {
    const LayerJet<1> constant = Constant1(layer);
    const RangeSlope lowest = RangeAt(kSkyLowestElevation, frequencyMhz, constant);
    if (lowest.Reflected && lowest.Slope < 0) {
      const int n = hops > 0 ? hops : HopsFor(angleRad, lowest.Range);
      const double D = angleRad / n;
      if (D < lowest.Range) {
        const double R = kEarthRadiusKm + MirrorHeightKm(layer);
        double b = std::clamp(std::atan2(R * std::cos(D / 2) - kEarthRadiusKm, R * std::sin(D / 2)),
                              kSkyLowestElevation, 1.5);
        for (int i = 0; i < 12; ++i) {
          const RangeSlope r = RangeAt(b, frequencyMhz, constant);
          if (!r.Reflected || !(r.Slope < 0)) break;
          const double g = r.Range - D;
          if (std::fabs(g) < 1e-13) {
            d.Mirror = false;
            d.Hops = n;
            SetHops(d, QpHop(b, D, frequencyMhz, layer, false), b);
            return d;
          }
          const double next = b - g / r.Slope;
          if (!(next >= kSkyLowestElevation && next < 1.5707)) break;
          b = next;
        }
      }
    }
  }
  const Branch br = LowBranch(frequencyMhz, layer);
  if (!br.Ok) {  // no ray turns at that frequency: the mirror stands in
    d = MirrorDelay(angleRad, layer, hops);
    d.Outside = true;
    return d;
  }
  d.Mirror = false;
  d.Hops = hops > 0 ? hops : HopsFor(angleRad, br.AtLowest.Range);
  const double D = angleRad / d.Hops;
  double b;
  bool extend = false;
  if (D >= br.AtLowest.Range) {
    b = kSkyLowestElevation;
    extend = D > br.AtLowest.Range;
  } else if (D <= br.AtFold.Range) {
    b = br.Fold;
    extend = true;  // dD/db is 0 at the fold itself
  } else {
    b = SolveElevation(D, frequencyMhz, layer, br);
  }
  SetHops(d, QpHop(b, D, frequencyMhz, layer, extend), b);
  d.Outside = extend;
  return d;
}

}  // namespace skylarcs
