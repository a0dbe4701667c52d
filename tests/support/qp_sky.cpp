#include "tests/support/qp_sky.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "night/detection_match.h"

namespace skylarcs::testing {

namespace {

constexpr double kRadiusKm = 6371.0;  // the sphere's radius
constexpr double kLightKmPerMs = 299.792458;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLowestElevation = kPi / 180;  // 1 degree

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(GeoPoint p) {
  const double lat = static_cast<double>(p.Lat), lon = static_cast<double>(p.Lon);
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// The profile's figures and their rates along the path, per radian of it.
struct Local {
  double Fc, Hm, Ym;
  double dFc, dHm, dYm;
};

// The plane of the great circle from one end to the other: the ground point
// theta radians along it, with the layer there.
class PathPlane {
 public:
  PathPlane(const QpSky& sky, GeoPoint from, GeoPoint to) : sky_(sky) {
    a_ = Unit(from);
    const V3 b = Unit(to);
    const double c = std::clamp(Dot(a_, b), -1.0, 1.0);
    angle_ = std::acos(c);
    const V3 t = b + (-c) * a_;
    const double n = std::sqrt(Dot(t, t));
    t_ = n > 1e-12 ? (1 / n) * t : V3{0, 0, 1};
  }
  double Angle() const { return angle_; }

  Local At(double theta) const {
    const V3 p = std::cos(theta) * a_ + std::sin(theta) * t_;
    const V3 dp = (-std::sin(theta)) * a_ + std::cos(theta) * t_;
    const double lat = std::asin(std::clamp(p.z, -1.0, 1.0));
    const double lon = std::atan2(p.y, p.x);
    const double cosLat = std::max(std::cos(lat), 1e-9);
    const double dLat = dp.z / cosLat;
    const double horizontal = p.x * p.x + p.y * p.y;
    const double dLon = horizontal > 1e-18 ? (p.x * dp.y - p.y * dp.x) / horizontal : 0;
    const double lat0 = static_cast<double>(sky_.Centre.Lat), lon0 = static_cast<double>(sky_.Centre.Lon);
    double dl = lon - lon0;
    dl = std::remainder(dl, 2 * kPi);
    const double northMm = kRadiusKm * (lat - lat0) / 1000, eastMm = kRadiusKm * std::cos(lat0) * dl / 1000;
    const double dNorth = kRadiusKm * dLat / 1000, dEast = kRadiusKm * std::cos(lat0) * dLon / 1000;
    const QpProfile& c0 = sky_.AtCentre;
    Local l;
    l.Fc = c0.CriticalMhz + sky_.CriticalPerMmNorth * northMm + sky_.CriticalPerMmEast * eastMm;
    l.Hm = c0.PeakHeightKm + sky_.PeakPerMmNorth * northMm + sky_.PeakPerMmEast * eastMm;
    l.Ym = c0.SemiThicknessKm + sky_.ThicknessPerMmNorth * northMm + sky_.ThicknessPerMmEast * eastMm;
    l.dFc = sky_.CriticalPerMmNorth * dNorth + sky_.CriticalPerMmEast * dEast;
    l.dHm = sky_.PeakPerMmNorth * dNorth + sky_.PeakPerMmEast * dEast;
    l.dYm = sky_.ThicknessPerMmNorth * dNorth + sky_.ThicknessPerMmEast * dEast;
    return l;
  }

 private:
  const QpSky& sky_;
  V3 a_{}, t_{};
  double angle_ = 0;
};

// The ray's state: radius, angle along the path, and the canonical momenta
// p_r = mu sin(elevation), p_theta = r mu cos(elevation).
struct State {
  double r, theta, pr, pt;
};

// mu^2 - 1 = -fN^2 / f^2 and its partials by r and theta.
struct Medium {
  double dMu2dR = 0, dMu2dT = 0;
  bool InLayer = false;
  double Base = 0;  // the layer's base radius here
};

Medium MediumAt(const PathPlane& plane, double r, double theta, double f) {
  const Local l = plane.At(theta);
  Medium m;
  const double rm = kRadiusKm + l.Hm, ym = l.Ym, rb = rm - ym;
  m.Base = rb;
  if (r <= rb) return m;
  const double z = (r - rm) / ym, q = rb / r;
  const double w = z * z * q * q;
  if (w >= 1) return m;  // above the layer's top
  m.InLayer = true;
  const double fc2 = l.Fc * l.Fc, f2 = f * f;
  const double dwdr = 2 * z * q * q / ym - 2 * z * z * q * rb / (r * r);
  const double dwdrm = -2 * z * q * q / ym + 2 * z * z * q / r;
  const double dwdym = -2 * z * z * q * q / ym - 2 * z * z * q / r;
  // fN^2 = fc^2 (1 - w)
  const double dfn2dr = -fc2 * dwdr;
  const double dfn2dT = 2 * l.Fc * (1 - w) * l.dFc - fc2 * (dwdrm * l.dHm + dwdym * l.dYm);
  m.dMu2dR = -dfn2dr / f2;
  m.dMu2dT = -dfn2dT / f2;
  return m;
}

State Rates(const PathPlane& plane, const State& s, double f) {
  const Medium m = MediumAt(plane, s.r, s.theta, f);
  return {s.pr, s.pt / (s.r * s.r), s.pt * s.pt / (s.r * s.r * s.r) + 0.5 * m.dMu2dR, 0.5 * m.dMu2dT};
}

State Step(const PathPlane& plane, const State& s, double h, double f) {
  auto add = [](const State& a, const State& k, double c) {
    return State{a.r + c * k.r, a.theta + c * k.theta, a.pr + c * k.pr, a.pt + c * k.pt};
  };
  const State k1 = Rates(plane, s, f);
  const State k2 = Rates(plane, add(s, k1, h / 2), f);
  const State k3 = Rates(plane, add(s, k2, h / 2), f);
  const State k4 = Rates(plane, add(s, k3, h), f);
  return {s.r + h / 6 * (k1.r + 2 * k2.r + 2 * k3.r + k4.r),
          s.theta + h / 6 * (k1.theta + 2 * k2.theta + 2 * k3.theta + k4.theta),
          s.pr + h / 6 * (k1.pr + 2 * k2.pr + 2 * k3.pr + k4.pr),
          s.pt + h / 6 * (k1.pt + 2 * k2.pt + 2 * k3.pt + k4.pt)};
}

struct Landing {
  bool Landed = false;  // false: the ray went through the layer
  double Theta = 0;     // where the last hop came down, radians along the path
  double GroupPathKm = 0;
};

// One step of length h with its error estimated by step doubling; the
// better of the two estimates is returned.
State CheckedStep(const PathPlane& plane, const State& s, double h, double f, double& error) {
  const State whole = Step(plane, s, h, f);
  const State half = Step(plane, Step(plane, s, h / 2, f), h / 2, f);
  // Position in km, direction (p_r, p_theta / r) as km of position per km of path.
  error = std::max({std::fabs(whole.r - half.r), half.r * std::fabs(whole.theta - half.theta),
                    100 * std::fabs(whole.pr - half.pr), 100 * std::fabs(whole.pt - half.pt) / half.r});
  return half;
}

// Traces a ray of `hops` hops leaving the ground at `elevation`, with steps
// that keep each one's error under 1e-6 km.
Landing Trace(const PathPlane& plane, double elevation, double f, int hops) {
  constexpr double kTolerance = 1e-6, kShortest = 1e-4;
  State s{kRadiusKm, 0, std::sin(elevation), kRadiusKm * std::cos(elevation)};
  double path = 0, h = 5;
  Landing out;
  for (int hop = 0; hop < hops; ++hop) {
    bool landed = false;
    for (int i = 0; i < 2000000 && !landed; ++i) {
      double error;
      State next = CheckedStep(plane, s, h, f, error);
      if (error > kTolerance && h > kShortest) {
        h = std::max(kShortest, h * std::max(0.2, 0.9 * std::pow(kTolerance / error, 0.2)));
        continue;
      }
      if (next.r > kRadiusKm + 3000 || next.theta > 4 * kPi) return out;  // through the layer
      if (next.r <= kRadiusKm && next.pr < 0) {
        // Come down within the step: shorten it to meet the ground.
        double lo = 0, hi = h;
        for (int k = 0; k < 60; ++k) {
          const double mid = 0.5 * (lo + hi);
          if (Step(plane, s, mid, f).r > kRadiusKm)
            lo = mid;
          else
            hi = mid;
        }
        next = Step(plane, s, hi, f);
        path += hi;
        s = next;
        s.r = kRadiusKm;
        landed = true;
        break;
      }
      path += h;
      s = next;
      // A step taken at the shortest length with its error over the
      // tolerance crossed the layer's base (where the medium's slope jumps):
      // the next starts afresh.
      const double grow = error > 0 ? 0.9 * std::pow(kTolerance / error, 0.2) : 4;
      h = error > kTolerance ? 0.1 : std::min(25.0, h * std::clamp(grow, 1.0, 4.0));
    }
    if (!landed) return out;
    s.pr = -s.pr;  // the ground reflects it
  }
  out.Landed = true;
  out.Theta = s.theta;
  out.GroupPathKm = path;
  return out;
}

}  // namespace

QpProfile QpSky::At(GeoPoint point) const {
  const double lat0 = static_cast<double>(Centre.Lat), lon0 = static_cast<double>(Centre.Lon);
  const double northMm = kRadiusKm * (static_cast<double>(point.Lat) - lat0) / 1000;
  const double eastMm =
      kRadiusKm * std::cos(lat0) * std::remainder(static_cast<double>(point.Lon) - lon0, 2 * kPi) / 1000;
  return {AtCentre.CriticalMhz + CriticalPerMmNorth * northMm + CriticalPerMmEast * eastMm,
          AtCentre.PeakHeightKm + PeakPerMmNorth * northMm + PeakPerMmEast * eastMm,
          AtCentre.SemiThicknessKm + ThicknessPerMmNorth * northMm + ThicknessPerMmEast * eastMm};
}

double SkyPath::DelayMs() const { return GroupPathKm / kLightKmPerMs; }

SkyPath TraceSkyPath(const QpSky& sky, GeoPoint from, GeoPoint to, double frequencyMhz, int hops) {
  SkyPath none;
  const PathPlane plane(sky, from, to);
  const double target = plane.Angle();
  if (!(target > 1e-6)) return none;
  auto landAt = [&](double b) { return Trace(plane, b, frequencyMhz, hops); };
  // The low ray's branch: the landing falls as the elevation rises, to the
  // skip distance; find the first elevation landing short of the target.
  // Under a tilted layer the lowest rays may come down too flat to meet the
  // ground again (they skim past it): the branch starts at the lowest
  // elevation whose ray lands.
  double lo = kLowestElevation;
  Landing atLo = landAt(lo);
  while (!atLo.Landed && lo < 20 * kPi / 180) {
    lo += 0.5 * kPi / 180;
    atLo = landAt(lo);
  }
  if (!atLo.Landed || atLo.Theta < target) return none;  // beyond reach
  double hi = -1;
  Landing atHi;
  double previous = atLo.Theta;
  constexpr double kStep = 2 * kPi / 180;
  for (double b = lo + kStep; b < kPi / 2; b += kStep) {
    const Landing l = landAt(b);
    if (!l.Landed) break;
    if (l.Theta < target) {
      hi = b;
      atHi = l;
      break;
    }
    if (l.Theta > previous) break;  // past the skip distance, never short of the target
    previous = l.Theta;
    lo = b;
    atLo = l;
  }
  if (hi < 0) return none;
  // Regula falsi (Illinois) on the landing angle.
  double fLo = atLo.Theta - target, fHi = atHi.Theta - target;
  Landing best = std::fabs(fLo) < std::fabs(fHi) ? atLo : atHi;
  double bestB = std::fabs(fLo) < std::fabs(fHi) ? lo : hi;
  int side = 0;
  for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
    double b = (lo * fHi - hi * fLo) / (fHi - fLo);
    if (!(b > lo && b < hi)) b = 0.5 * (lo + hi);
    const Landing l = landAt(b);
    if (!l.Landed) {
      hi = b;
      continue;
    }
    const double g = l.Theta - target;
    if (std::fabs(g) < std::fabs(best.Theta - target)) {
      best = l;
      bestB = b;
    }
    if (std::fabs(g) < 2e-8) break;  // 130 m, the landing's own noise is some 6 m
    if (g > 0) {
      lo = b;
      fLo = g;
      if (side == 1) fHi /= 2;
      side = 1;
    } else {
      hi = b;
      fHi = g;
      if (side == -1) fLo /= 2;
      side = -1;
    }
  }
  if (std::fabs(best.Theta - target) > 1e-6) return none;  // 6 m
  return {true, hops, best.GroupPathKm, bestB};
}

SkyPath LowestMode(const QpSky& sky, GeoPoint from, GeoPoint to, double frequencyMhz) {
  for (int hops = 1; hops <= 4; ++hops) {
    const SkyPath p = TraceSkyPath(sky, from, to, frequencyMhz, hops);
    if (p.Found) return p;
  }
  return {};
}

PathMuf MaximumUsableFrequency(const QpSky& sky, GeoPoint from, GeoPoint to) {
  for (int hops = 1; hops <= 4; ++hops) {
    // Higher frequencies reach further on the lowest ray: a path beyond one
    // hop's reach at 2 MHz may still take one hop at 20.
    double lo = 0;
    for (double f = 2; f <= 64 && lo == 0; f *= 2)
      if (TraceSkyPath(sky, from, to, f, hops).Found) lo = f;
    if (lo == 0) continue;
    double hi = lo * 1.25;
    while (TraceSkyPath(sky, from, to, hi, hops).Found && hi < 80) {
      lo = hi;
      hi *= 1.25;
    }
    while (hi - lo > 0.05) {
      const double mid = 0.5 * (lo + hi);
      if (TraceSkyPath(sky, from, to, mid, hops).Found)
        lo = mid;
      else
        hi = mid;
    }
    return {hops, lo};
  }
  return {};
}

std::vector<SkyMeasurement> MakeSkyMeasurements(const SkyNight& night) {
  // The paths, traced once each.
  struct Traced {
    std::vector<double> Mhz;
    std::vector<SkyPath> Paths;
  };
  std::vector<std::vector<Traced>> traced(night.Catalogue.size(), std::vector<Traced>(night.Stations.size()));
  for (std::size_t s = 0; s < night.Catalogue.size(); ++s)
    for (std::size_t st = 0; st < night.Stations.size(); ++st) {
      const GeoPoint from = night.Stations[st].Position, to = night.TruePositions[s];
      const PathMuf muf = MaximumUsableFrequency(night.Sky, from, to);
      Traced& t = traced[s][st];
      if (muf.Hops == 0) continue;
      for (double share : night.FrequencyShares) {
        const double f = std::max(2.0, share * muf.Mhz);
        const SkyPath p = LowestMode(night.Sky, from, to, f);
        if (!p.Found) continue;
        t.Mhz.push_back(f);
        t.Paths.push_back(p);
      }
    }
  std::mt19937_64 random(night.Seed);
  std::normal_distribution<double> noise(0, night.NoiseMs);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<SkyMeasurement> out;
  for (long long k = night.FirstK; k < night.FirstK + night.Sweeps; ++k)
    for (std::size_t s = 0; s < night.Catalogue.size(); ++s) {
      const Sounder& sounder = night.Catalogue[s];
      const double late = night.TrueLateMs.empty() ? static_cast<double>(sounder.StartOffsetMs) : night.TrueLateMs[s];
      for (std::size_t st = 0; st < night.Stations.size(); ++st) {
        const double heard = uniform(random), pick = uniform(random), error = noise(random);
        const double snr = 10 + 20 * uniform(random);
        const Traced& t = traced[s][st];
        if (heard >= night.HeardFraction || t.Paths.empty()) continue;
        const std::size_t which = std::min(t.Paths.size() - 1, static_cast<std::size_t>(pick * t.Paths.size()));
        const double offset = night.StationOffsetsMs.empty() ? 0 : night.StationOffsetsMs[st];
        const double delay = t.Paths[which].DelayMs();
        SkyMeasurement m;
        m.Row.Sounder = sounder.Name;
        m.Row.Station = night.Stations[st].Name;
        m.Row.DelayMs = late + delay + offset + error - sounder.StartOffsetMs;
        m.Row.TimeUtc = SweepTime(sounder, k) + (sounder.StartOffsetMs + m.Row.DelayMs) / 1000;
        m.Row.SigmaMs = night.NoiseMs;
        m.Row.SnrDb = snr;
        m.Row.Source = "sky";
        m.FrequencyMhz = t.Mhz[which];
        m.Row.FrequencyMhz = m.FrequencyMhz;
        m.TrueDelayMs = delay;
        m.Hops = t.Paths[which].Hops;
        m.SounderIndex = s;
        m.StationIndex = st;
        out.push_back(m);
      }
    }
  return out;
}

std::vector<Measurement> SkyLog(const std::vector<SkyMeasurement>& measurements) {
  std::vector<Measurement> log;
  log.reserve(measurements.size());
  for (const SkyMeasurement& m : measurements) log.push_back(m.Row);
  return log;
}

}  // namespace skylarcs::testing

namespace skylarcs::testing {

namespace {
GeoPoint Deg(double lat, double lon) { return {lat * kPi / 180, lon * kPi / 180}; }
}  // namespace

SkyNight SkyTrialNight(std::uint64_t seed, const SkyTrialOptions& options) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  auto within = [&](double lo, double hi) { return lo + (hi - lo) * u(random); };
  SkyNight night;
  night.Seed = seed * 7919 + 1;
  night.Sweeps = options.Sweeps;
  GeoPoint centre, ref1, ref2;
  double latLo, latHi, lonLo, lonHi;
  if (!options.America) {
    night.Stations = {{"OSLO", Deg(59.91, 10.75)},   {"MADRID", Deg(40.42, -3.70)}, {"VIENNA", Deg(48.21, 16.37)},
                      {"DUBLIN", Deg(53.35, -6.26)}, {"ATHENS", Deg(37.98, 23.73)}, {"HELSINKI", Deg(60.17, 24.94)}};
    centre = Deg(49, 10);
    ref1 = Deg(41.9, 12.5);
    ref2 = Deg(52.2, 0.1);
    latLo = 42, latHi = 56, lonLo = -2, lonHi = 22;
  } else {
    night.Stations = {{"BOSTON", Deg(42.36, -71.06)},  {"CHICAGO", Deg(41.88, -87.63)}, {"ATLANTA", Deg(33.75, -84.39)},
                      {"DENVER", Deg(39.74, -104.99)}, {"DALLAS", Deg(32.78, -96.80)},  {"TORONTO", Deg(43.65, -79.38)}};
    centre = Deg(40, -88);
    ref1 = Deg(38.9, -77.0);
    ref2 = Deg(35.1, -106.6);
    latLo = 33, latHi = 45, lonLo = -100, lonHi = -75;
  }
  night.Sky.Centre = centre;
  night.Sky.AtCentre = {within(6, 11), within(250, 350), within(80, 120)};
  if (!options.Flat) {
    const double direction = within(0, 2 * kPi);
    const double fcRate = within(0, 0.6), hmRate = within(0, 20) * (u(random) < 0.5 ? -1 : 1);
    night.Sky.CriticalPerMmNorth = fcRate * std::cos(direction);
    night.Sky.CriticalPerMmEast = fcRate * std::sin(direction);
    night.Sky.PeakPerMmNorth = hmRate * std::cos(direction + 1);
    night.Sky.PeakPerMmEast = hmRate * std::sin(direction + 1);
  } else {
    (void)within(0, 1), (void)within(0, 1), (void)within(0, 1), (void)u(random);
  }
  night.NoiseMs = within(0.02, 0.1);
  for (std::size_t i = 0; i < night.Stations.size(); ++i) night.StationOffsetsMs.push_back(within(-0.3, 0.3));
  const GeoPoint target = Deg(within(latLo, latHi), within(lonLo, lonHi));
  const double late = options.LateTarget ? within(-2, 2) : 0;
  Sounder t{"TARGET", 100, 300, 7.5, std::nullopt, 0};
  Sounder r1{"REF1", 125, 300, 14.5, ref1, 0};
  Sounder r2{"REF2", 150, 300, 21.5, ref2, 0};
  night.Catalogue = {t, r1, r2};
  night.TruePositions = {target, ref1, ref2};
  night.TrueLateMs = {late, 0, 0};
  return night;
}

NightRunOptions SkyTrialRunOptions() {
  NightRunOptions options;
  options.Differences = true;
  options.FitHeight = true;
  options.Fitting.Enabled = true;
  options.Fitting.Model = DelayModel::Sky;
  options.Learning.References = {"REF1", "REF2"};
  return options;
}

bool EllipseHolds(GeoPoint truth, long double lat, long double lon, long double majorKm, long double minorKm,
                  long double bearing, long double sigmas) {
  // The truth in km east and north of the fix, on the plane tangent there.
  const double la = static_cast<double>(lat), lo = static_cast<double>(lon);
  const V3 p = Unit({lat, lon}), t = Unit(truth);
  const V3 east{-std::sin(lo), std::cos(lo), 0}, north{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)};
  const double c = std::clamp(Dot(p, t), -1.0, 1.0), angle = std::acos(c);
  const double e = Dot(east, t), n = Dot(north, t), s = std::hypot(e, n);
  const double x = s > 0 ? kRadiusKm * angle * e / s : 0, y = s > 0 ? kRadiusKm * angle * n / s : 0;
  const double b = static_cast<double>(bearing);
  const double along = x * std::sin(b) + y * std::cos(b), across = x * std::cos(b) - y * std::sin(b);
  const double ma = static_cast<double>(majorKm * sigmas), mi = static_cast<double>(minorKm * sigmas);
  if (!(ma > 0) || !(mi > 0)) return false;
  return (along / ma) * (along / ma) + (across / mi) * (across / mi) <= 1;
}

}  // namespace skylarcs::testing
