// The sweep's fit on the least-squares core (analysis/least_squares.h): the
// position as km east and north at the current point (moved along the
// sphere), the start in ms, the height in km, each held where not fitted.
#include "analysis/sweep_fit.h"

#include <algorithm>
#include <cmath>

#include "analysis/great_circle.h"
#include "analysis/least_squares.h"
#include "geometry/path_delay.h"
#include "platform/text_encoding.h"

namespace skylarcs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxSemiAxisKm = 3.14159265358979323846 * 6371.0;

void MovePoint(const double* at, const double* step, double* out) {
  MoveAlongGreatCircle(at[0], at[1], std::atan2(step[0], step[1]), std::hypot(step[0], step[1]), out[0], out[1]);
}

// The unknowns: the position, the start, the height.
ParameterBlock<double> PositionBlock() {
  // Steps end at a metre: far below any sweep's ellipse.
  return {.Size = 2, .MaxStep = 500, .Arrived = 1e-4, .Settled = 1e-3, .Plus = MovePoint};
}
ParameterBlock<double> StartBlock(bool held) {
  return {.Size = 1, .Held = held, .MaxStep = 5, .Arrived = 1e-7, .Settled = 1e-6};
}
ParameterBlock<double> HeightBlock(bool held, double lower) {
  return {.Size = 1, .Held = held, .Lower = lower, .Upper = 1500, .MaxStep = 100, .Arrived = 1e-4, .Settled = 1e-3};
}

}  // namespace

const char* DelayModelName(DelayModel model) { return model == DelayModel::Kernel ? "kernel" : "sky"; }

bool ParseDelayModel(std::string_view text, DelayModel& model) {
  for (DelayModel m : {DelayModel::Kernel, DelayModel::Sky})
    if (SameNameIgnoringCase(text, DelayModelName(m))) {
      model = m;
      return true;
    }
  return false;
}

ModelledDelay ModelDelayAt(const SweepModel& model, const SweepObservation& o, GeoPoint at, double heightKm) {
  const PointFrame f = PointFrame::At(at.Lat, at.Lon);
  const Vec3 s = UnitVector(o.Station.Lat, o.Station.Lon);
  ModelledDelay d;
  if (model.Model == DelayModel::Kernel || o.LongPath) {
    double kernelHeight = heightKm, perHeight = 1;
    if (model.Model == DelayModel::Sky) {
      SkyLayer layer = model.Layer;
      layer.PeakHeightKm = heightKm;
      kernelHeight = MirrorHeightKm(layer);
    }
    const VectorEnd end{s, static_cast<long double>(kernelHeight / kHeightKmPerMs), o.LongPath};
    const DelaySlope slope = PathDelaySlope(end, f, MsPerRadian(model.RtwTime), EarthRadiusKm);
    d.Ms = static_cast<double>(slope.Delay);
    d.East = static_cast<double>(slope.East);
    d.North = static_cast<double>(slope.North);
    d.PerHeightKm =
        static_cast<double>(HeightSlope(slope.Delay, end.HeightTime) / kHeightKmPerMs) * perHeight;
    return d;
  }
  const double c = static_cast<double>(Dot(f.P, s));
  const double ce = static_cast<double>(Dot(f.East, s)), cn = static_cast<double>(Dot(f.North, s));
  const double sinA = std::hypot(ce, cn);
  const double angle = std::atan2(sinA, c);
  SkyLayer layer = model.Layer;
  layer.PeakHeightKm = heightKm;
  const SkyDelay sky = SkyPathDelay(angle, o.FrequencyMhz, layer);
  d.Ms = sky.Ms;
  // Moving x km along u changes cos A by (u . S) x / R, so dA = -(u . S) / (R sin A).
  if (sinA > 1e-12) {
    const double perKm = -sky.PerRadian / (static_cast<double>(EarthRadiusKm) * sinA);
    d.East = perKm * ce;
    d.North = perKm * cn;
  }
  d.PerHeightKm = sky.PerPeakKm;
  d.PerCriticalMhz = sky.PerCriticalMhz;
  return d;
}

double FitSigma(const SweepModel& model, const SweepObservation& o) {
  return std::hypot(o.SigmaMs, model.ModelErrorMs);
}

SweepFitResult FitSweep(std::span<const SweepObservation> observations, const SweepModel& model, GeoPoint start,
                        const SweepFitOptions& options) {
  SweepFitResult result;
  const std::size_t n = observations.size();
  int taking = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (i != options.Skip) ++taking;
  const bool prior = options.FitHeight && std::isfinite(options.HeightSigmaKm) && options.HeightSigmaKm > 0;
  const int unknowns = 2 + (options.FitStart ? 1 : 0) + (options.FitHeight ? 1 : 0);
  result.DegreesOfFreedom = taking + (prior ? 1 : 0) - unknowns;
  if (taking + (prior ? 1 : 0) < unknowns) return result;

  const double lowest = model.Model == DelayModel::Sky ? model.Layer.SemiThicknessKm + 60 : 0;
  const ParameterBlock<double> blocks[] = {PositionBlock(), StartBlock(!options.FitStart),
                                           HeightBlock(!options.FitHeight, lowest)};
  const UnknownLayout<double> layout{blocks, {}, 0};
  // The layout's unknowns: lat, lon (the position block), start, height.
  Eigen::VectorXd unknownsAt(4);
  unknownsAt << start.Lat, start.Lon, 0, model.HeightKm;
  std::vector<double> sigma(n);
  for (std::size_t i = 0; i < n; ++i) sigma[i] = FitSigma(model, observations[i]);
  const auto evaluate = [&](const Eigen::VectorXd& at, NormalEquations<double>& normal) {
    const GeoPoint p{at(0), at(1)};
    for (std::size_t i = 0; i < n; ++i) {
      if (i == options.Skip) continue;
      const ModelledDelay m = ModelDelayAt(model, observations[i], p, at(3));
      const double inv = 1 / sigma[i];
      const double r = (m.Ms + at(2) - observations[i].DelayMs) * inv;
      normal.Add(r, {Derivative<double>{0, m.East * inv}, Derivative<double>{1, m.North * inv},
                     Derivative<double>{2, inv}, Derivative<double>{3, m.PerHeightKm * inv}});
    }
    if (prior) AddPrior(normal, 3, at(3), model.HeightKm, options.HeightSigmaKm);
  };
  DescentOptions<double> descent{.MaxEvaluations = options.MaxEvaluations,
                                 .Kind = Damping::Levenberg,
                                 .InitialDamping = 1e-3,
                                 .LeastDamping = 1e-15,
                                 .MostDamping = 1e30};
  const Descent<double, Eigen::Dynamic> d = Minimise(layout, unknownsAt, descent, evaluate);
  if (d.End == DescentEnd::NotFinite || d.End == DescentEnd::Flat) return result;
  Eigen::MatrixXd covariance;
  if (!Covariance(d.Normal, layout, 1e-14, covariance)) return result;
  result.At = {unknownsAt(0), unknownsAt(1)};
  result.ChiSquare = d.Normal.Cost();
  result.CovEast = covariance(0, 0);
  result.CovEastNorth = covariance(0, 1);
  result.CovNorth = covariance(1, 1);
  const ErrorEllipse e = EllipseOfCovariance(result.CovEast, result.CovEastNorth, result.CovNorth);
  result.MajorKm = e.MajorKm;
  result.MinorKm = e.MinorKm;
  result.MajorBearing = e.MajorBearing;
  if (options.FitStart) {
    result.StartMs = unknownsAt(2);
    result.StartSigmaMs = std::sqrt(covariance(2, 2));
  }
  if (options.FitHeight) {
    result.HeightKm = unknownsAt(3);
    result.HeightSigmaKm = std::sqrt(covariance(3, 3));
  }
  result.Residual.resize(n);
  result.Sigma = sigma;
  for (std::size_t i = 0; i < n; ++i)
    result.Residual[i] =
        ModelDelayAt(model, observations[i], result.At, unknownsAt(3)).Ms + unknownsAt(2) - observations[i].DelayMs;
  result.Ok = std::isfinite(result.ChiSquare) && std::isfinite(result.MajorKm);
  return result;
}

ErrorEllipse EllipseOfCovariance(double east, double eastNorth, double north) {
  const double mean = (east + north) / 2, spread = std::hypot((east - north) / 2, eastNorth);
  ErrorEllipse e;
  const auto axis = [](double variance) {
    if (!(variance > 0)) return 0.0;
    return std::min(std::sqrt(variance), kMaxSemiAxisKm);
  };
  e.MajorKm = axis(mean + spread);
  e.MinorKm = axis(mean - spread);
  // The major axis's direction (east, north) = (eastNorth, major^2 - east).
  double bearing = std::atan2(eastNorth, mean + spread - east);
  if (eastNorth == 0 && !(north > east)) bearing = std::atan2(1.0, 0.0);  // along east
  if (bearing < 0) bearing += 3.14159265358979323846;
  if (bearing >= 3.14159265358979323846) bearing -= 3.14159265358979323846;
  e.MajorBearing = bearing;
  return e;
}

double ChiSquareTail(double chi, int dof) {
  if (dof <= 0) return 1;
  if (!(chi > 0)) return 1;
  if (!std::isfinite(chi)) return 0;
  // Q(a, x) with a = dof / 2, x = chi / 2: the series of P below a + 1, the
  // continued fraction of Q above (Lentz).
  const double a = dof / 2.0, x = chi / 2;
  const double logFront = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int k = 1; k < 1000; ++k) {
      term *= x / (a + k);
      sum += term;
      if (term < sum * 1e-16) break;
    }
    return std::max(0.0, 1 - sum * std::exp(logFront));
  }
  constexpr double kTiny = 1e-300;
  double b = x + 1 - a, c = 1 / kTiny, dd = 1 / b, h = dd;
  for (int k = 1; k < 1000; ++k) {
    const double an = -k * (k - a);
    b += 2;
    dd = an * dd + b;
    if (std::fabs(dd) < kTiny) dd = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    dd = 1 / dd;
    const double step = dd * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-16) break;
  }
  return std::exp(logFront) * h;
}

}  // namespace skylarcs
