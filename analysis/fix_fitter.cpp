// The fix is the least-squares fit of a point of the sphere to the lines
// taking part: chi-square = sum of ((model value - Delay) / HalfWidth)^2.
//
// Chi-square has as many local minima as the lines have crossings and near
// misses, so the search is global first: a 2-degree grid over the whole
// sphere, in double precision, seeds a descent from each grid minimum and from
// each cell that two or more lines cross. Each descent is Levenberg-Marquardt
// in the east/north plane (km) at the current point, with the derivatives of
// the delay model's kernel (PathDelaySlope in geometry/path_delay.h), first in
// double precision while that still sees chi-square fall, then in long
// double; the last steps evaluate the lines with LineModelValue, the value the
// plotter paints by. The grid (analysis/seed_grid.cpp) uses the kernel's
// double-precision estimate: it only has to tell the basins apart, so no
// error bound is needed there. The error ellipse
// is the inverse of J^T J at the minimum, J being the residuals in
// half-widths per km.
//
// With the reflection height fitted, one HeightTime common to every end is a
// third unknown (its derivative is the kernel's HeightSlope); the position's
// ellipse is then that of the 3 x 3 covariance's position block, which is the
// inverse of the Schur complement of the height in J^T J.
#include "analysis/fix_fitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/angles.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// No point of the sphere lies further than this from another: the semi-axis
// reported where the lines leave a direction undetermined.
constexpr long double kMaxSemiAxisKm = Pi * EarthRadiusKm;
constexpr long double kMergeKm = 1;
// A descent step never exceeds this, so that one step cannot jump a basin.
constexpr long double kMaxStepKm = 1000;
// Nor a step of the common height this, ms (150 km).
constexpr long double kMaxHeightStep = 1;
// Below this step a descent has arrived: far below the rounding of the model.
constexpr long double kArrivedKm = 1e-7L;
constexpr long double kArrivedHeight = 1e-12L;

bool FiniteEnd(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// The value and the derivatives (east, north per km; height per ms) of one
// member at a frame's point.
struct Row {
  long double Value;
  long double J[3];
};

// The ellipse of the covariance from the normal matrix [[a, b], [b, c]] in
// km^-2, east and north.
void DescribeEllipse(long double a, long double b, long double c, FitDescription& d) {
  const long double mean = (a + c) / 2;
  const long double spread = std::hypot((a - c) / 2, b);
  const long double stiff = mean + spread, soft = mean - spread;
  const auto semiAxis = [](long double eigenvalue) {
    if (!(eigenvalue * kMaxSemiAxisKm * kMaxSemiAxisKm > 1)) return kMaxSemiAxisKm;
    const long double axis = 1 / std::sqrt(eigenvalue);
    return std::isfinite(axis) ? axis : kMaxSemiAxisKm;
  };
  d.MajorKm = semiAxis(soft);
  d.MinorKm = std::min(semiAxis(stiff), d.MajorKm);
  // The stiff direction lies at 0.5 atan2(2b, a - c) from east towards
  // north; the major axis is square to it, at that angle's negative as a
  // bearing.
  long double bearing = -std::atan2(2 * b, a - c) / 2;
  if (!std::isfinite(bearing)) bearing = 0;
  if (bearing < 0) bearing += Pi;
  if (bearing >= Pi) bearing -= Pi;
  d.MajorBearing = bearing;
}

// The inverse of the symmetric n x n (2 or 3) matrix m; false where it is
// singular or not positive definite.
bool InvertSymmetric(const long double m[3][3], int n, long double inv[3][3]) {
  if (n == 2) {
    const long double det = m[0][0] * m[1][1] - m[0][1] * m[0][1];
    if (!(det > 0) || !std::isfinite(det)) return false;
    inv[0][0] = m[1][1] / det;
    inv[1][1] = m[0][0] / det;
    inv[0][1] = inv[1][0] = -m[0][1] / det;
    return true;
  }
  const long double c00 = m[1][1] * m[2][2] - m[1][2] * m[1][2];
  const long double c01 = m[0][2] * m[1][2] - m[0][1] * m[2][2];
  const long double c02 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  const long double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (!(det > 0) || !std::isfinite(det)) return false;
  inv[0][0] = c00 / det;
  inv[0][1] = inv[1][0] = c01 / det;
  inv[0][2] = inv[2][0] = c02 / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[0][2]) / det;
  inv[1][2] = inv[2][1] = (m[0][2] * m[0][1] - m[0][0] * m[1][2]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[0][1]) / det;
  return true;
}

// The lowest or the highest of f on [lo, hi], by golden section around a
// sampled extreme.
template <class F>
long double Extreme(const F& f, long double lo, long double hi, bool highest) {
  const long double sign = highest ? -1 : 1;
  constexpr long double kRatio = 0.6180339887498948482L;
  long double x1 = hi - kRatio * (hi - lo), x2 = lo + kRatio * (hi - lo);
  long double f1 = sign * f(x1), f2 = sign * f(x2);
  for (int i = 0; i < 40; ++i) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - kRatio * (hi - lo);
      f1 = sign * f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + kRatio * (hi - lo);
      f2 = sign * f(x2);
    }
  }
  return sign * std::min({f1, f2, sign * f(lo), sign * f(hi)});
}

// A difference line's model value round the great circle through both its
// stations, at angle theta from the near one. For a given angle to the near
// station, the far station's angle takes its extremes on that circle, and each
// delay is monotonic in its angle: so the extremes of the difference lie on it.
class CircleValues {
 public:
  static constexpr int kSamples = 180;
  static constexpr long double kStep = 2 * Pi / kSamples;

  CircleValues(const PositionLine& line, long double rtwTime)
      : line_(&line),
        rtwTime_(rtwTime),
        near_(UnitVector(line.Near.Lat, line.Near.Lon)) {
    const Vec3 farV = UnitVector(line.Far.Lat, line.Far.Lon);
    const long double along = Dot(near_, farV);
    Vec3 u{farV.X - along * near_.X, farV.Y - along * near_.Y, farV.Z - along * near_.Z};
    long double norm = std::sqrt(Dot(u, u));
    if (!(norm > 1e-12L)) {
      // The stations coincide or are antipodal: any great circle through them.
      u = std::fabs(near_.Z) < 0.9L ? Vec3{-near_.X * near_.Z, -near_.Y * near_.Z, 1 - near_.Z * near_.Z}
                                    : Vec3{1 - near_.X * near_.X, -near_.X * near_.Y, -near_.X * near_.Z};
      norm = std::sqrt(Dot(u, u));
    }
    u_ = {u.X / norm, u.Y / norm, u.Z / norm};
  }

  long double operator()(long double theta) const {
    const long double c = std::cos(theta), s = std::sin(theta);
    const Vec3 p{c * near_.X + s * u_.X, c * near_.Y + s * u_.Y, c * near_.Z + s * u_.Z};
    return LineModelValue(*line_, std::atan2(p.Z, std::hypot(p.X, p.Y)), std::atan2(p.Y, p.X), rtwTime_);
  }

 private:
  const PositionLine* line_;
  long double rtwTime_;
  Vec3 near_, u_;
};

}  // namespace

std::vector<FitMember> FitMembers(std::span<const PositionLine> lines) {
  std::vector<FitMember> members;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PositionLine& line = lines[i];
    if (!TakesPart(line)) continue;
    const bool hasFar = HasFar(line);
    if (!std::isfinite(line.Delay) || !FiniteEnd(line.Near) || (hasFar && !FiniteEnd(line.Far))) continue;
    members.push_back({i, &line, VectorEnd::Of(line.Near), hasFar ? VectorEnd::Of(line.Far) : VectorEnd{}, hasFar,
                       1 / line.HalfWidth});
  }
  return members;
}

FixFitter::FixFitter(std::vector<FitMember> members, long double rtwTime)
    : members_(std::move(members)), rtwTime_(rtwTime), groundRate_(MsPerRadian(rtwTime)) {
  const auto rough = [](const VectorEnd& e) {
    return RoughEnd{static_cast<double>(e.Position.X), static_cast<double>(e.Position.Y),
                    static_cast<double>(e.Position.Z), static_cast<double>(e.HeightTime * e.HeightTime), e.LongPath};
  };
  for (const FitMember& m : members_) {
    rough_.push_back({rough(m.Near), m.HasFar ? rough(m.Far) : RoughEnd{}, m.HasFar,
                      static_cast<double>(m.Line->Delay), static_cast<double>(m.InvHalfWidth)});
  }
}

namespace {

// Member m's value and derivatives at the frame's point: from the slopes, or
// with `exact` from LineModelValue; `height` replaces the ends' own unless it
// is kOwnHeights, and only then is the height's derivative worked out.
Row RowAt(const FitMember& m, const PointFrame& f, bool exact, long double height, long double rtwTime,
          long double groundRate) {
  const bool common = !std::isnan(height);
  VectorEnd nearEnd = m.Near, farEnd = m.Far;
  if (common) nearEnd.HeightTime = farEnd.HeightTime = height;
  const DelaySlope nearSlope = PathDelaySlope(nearEnd, f, groundRate, EarthRadiusKm);
  const DelaySlope farSlope = m.HasFar ? PathDelaySlope(farEnd, f, groundRate, EarthRadiusKm) : DelaySlope{};
  const DelaySlope slope =
      FarMinusNear(m.HasFar, [&](LineEnd which) { return which == LineEnd::Far ? farSlope : nearSlope; });
  Row row{slope.Delay, {slope.East * m.InvHalfWidth, slope.North * m.InvHalfWidth, 0}};
  if (common) {
    row.J[2] = FarMinusNear(m.HasFar, [&](LineEnd which) {
                 return which == LineEnd::Far ? HeightSlope(farSlope.Delay, height)
                                              : HeightSlope(nearSlope.Delay, height);
               }) *
               m.InvHalfWidth;
  }
  if (exact) {
    if (common) {
      PositionLine line = *m.Line;
      line.Near.HeightTime = line.Far.HeightTime = height;
      row.Value = LineModelValue(line, f.Lat, f.Lon, rtwTime);
    } else {
      row.Value = LineModelValue(*m.Line, f.Lat, f.Lon, rtwTime);
    }
  }
  return row;
}

}  // namespace

FitNormal FixFitter::Evaluate(long double lat, long double lon, bool exact, std::size_t skip,
                              long double height) const {
  const PointFrame f = PointFrame::At(lat, lon);
  const int n = std::isnan(height) ? 2 : 3;
  FitNormal e;
  for (std::size_t k = 0; k < members_.size(); ++k) {
    if (k == skip) continue;
    const FitMember& m = members_[k];
    const Row row = RowAt(m, f, exact, height, rtwTime_, groundRate_);
    const long double z = (row.Value - m.Line->Delay) * m.InvHalfWidth;
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) e.N[i][j] += row.J[i] * row.J[j];
      e.G[i] += row.J[i] * z;
    }
    e.Chi += z * z;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) e.N[i][j] = e.N[j][i];
  }
  return e;
}

GeoPoint FixFitter::Descend(GeoPoint start, bool exact, int maxEvaluations, std::size_t skip) const {
  GeoPoint at = start;
  FitNormal here = Evaluate(at.Lat, at.Lon, exact, skip);
  if (!std::isfinite(here.Chi)) return at;
  long double damping = -1;
  int evaluations = 1;
  while (evaluations < maxEvaluations) {
    const long double a = here.N[0][0], b = here.N[0][1], c = here.N[1][1];
    const long double gEast = here.G[0], gNorth = here.G[1];
    if (!(a + c > 0) || !std::isfinite(a + c)) return at;  // flat: no way down
    if (damping < 0) damping = 1e-3L * std::max(a, c);
    bool moved = false;
    while (!moved && evaluations < maxEvaluations) {
      const long double aa = a + damping, cc = c + damping;
      const long double det = aa * cc - b * b;
      long double dEast = (-cc * gEast + b * gNorth) / det;
      long double dNorth = (b * gEast - aa * gNorth) / det;
      long double length = std::hypot(dEast, dNorth);
      if (!std::isfinite(length) || length < kArrivedKm) return at;
      if (length > kMaxStepKm) {
        dEast *= kMaxStepKm / length;
        dNorth *= kMaxStepKm / length;
        length = kMaxStepKm;
      }
      const GeoPoint next = DestinationPoint(at.Lat, at.Lon, std::atan2(dEast, dNorth), length);
      const FitNormal there = Evaluate(next.Lat, next.Lon, exact, skip);
      ++evaluations;
      if (there.Chi < here.Chi) {
        at = next;
        here = there;
        damping = std::max(damping / 3, std::numeric_limits<long double>::min());
        moved = true;
        if (length < 1e-6L) return at;
      } else {
        damping *= 4;
      }
    }
  }
  return at;
}

namespace {

// DestinationPoint (analysis/great_circle.h) in double.
GeoPoint RoughDestination(double lat, double lon, double bearing, double distanceKm) {
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double sinLon = std::sin(lon), cosLon = std::cos(lon);
  const double delta = std::fmod(distanceKm / static_cast<double>(EarthRadiusKm), 2 * 3.14159265358979323846);
  const double c = std::cos(delta), s = std::sin(delta);
  const double se = std::sin(bearing) * s, sn = std::cos(bearing) * s;
  const double x = cosLat * cosLon * c - sinLon * se - sinLat * cosLon * sn;
  const double y = cosLat * sinLon * c + cosLon * se - sinLat * sinLon * sn;
  const double z = sinLat * c + cosLat * sn;
  return {std::atan2(z, std::hypot(x, y)), std::atan2(y, x)};
}

}  // namespace

FixFitter::RoughNormal FixFitter::EvaluateRoughly(double lat, double lon, std::size_t skip) const {
  // PathDelaySlope (geometry/path_delay.h) in double, per km.
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double sinLon = std::sin(lon), cosLon = std::cos(lon);
  const double px = cosLat * cosLon, py = cosLat * sinLon, pz = sinLat;
  const double ex = -sinLon, ey = cosLon;
  const double nx = -sinLat * cosLon, ny = -sinLat * sinLon, nz = cosLat;
  const double rate = static_cast<double>(groundRate_), radius = static_cast<double>(EarthRadiusKm);
  struct Slope {
    double Delay, East, North;
  };
  const auto slopeOf = [&](const RoughEnd& end) {
    const double c = px * end.X + py * end.Y + pz * end.Z;
    const double ce = ex * end.X + ey * end.Y, cn = nx * end.X + ny * end.Y + nz * end.Z;
    const double s = std::sqrt(ce * ce + cn * cn);
    double a = std::atan2(s, c), sign = -1;
    if (end.LongPath) {
      a = 2 * 3.14159265358979323846 - a;
      sign = 1;
    }
    const double t = rate * a;
    const double delay = std::sqrt(t * t + end.HeightSquared);
    Slope slope{delay, 0, 0};
    if (s > 1e-15 && delay > 0) {
      const double scale = sign * rate * t / (delay * radius * s);
      slope.East = scale * ce;
      slope.North = scale * cn;
    }
    return slope;
  };
  RoughNormal e;
  for (std::size_t k = 0; k < rough_.size(); ++k) {
    if (k == skip) continue;
    const RoughMember& m = rough_[k];
    Slope slope = slopeOf(m.Near);
    if (m.HasFar) {
      const Slope far = slopeOf(m.Far);
      slope = {far.Delay - slope.Delay, far.East - slope.East, far.North - slope.North};
    }
    const double z = (slope.Delay - m.Delay) * m.InvHalfWidth;
    const double jEast = slope.East * m.InvHalfWidth, jNorth = slope.North * m.InvHalfWidth;
    e.A += jEast * jEast;
    e.B += jEast * jNorth;
    e.C += jNorth * jNorth;
    e.GEast += jEast * z;
    e.GNorth += jNorth * z;
    e.Chi += z * z;
  }
  return e;
}

GeoPoint FixFitter::DescendRoughly(GeoPoint start, int maxEvaluations, std::size_t skip) const {
  // Descend's steps, in double.
  double lat = static_cast<double>(start.Lat), lon = static_cast<double>(start.Lon);
  RoughNormal here = EvaluateRoughly(lat, lon, skip);
  if (!std::isfinite(here.Chi)) return start;
  double damping = -1;
  int evaluations = 1;
  while (evaluations < maxEvaluations) {
    const double a = here.A, b = here.B, c = here.C;
    if (!(a + c > 0) || !std::isfinite(a + c)) break;
    if (damping < 0) damping = 1e-3 * std::max(a, c);
    bool moved = false;
    while (!moved && evaluations < maxEvaluations) {
      const double aa = a + damping, cc = c + damping;
      const double det = aa * cc - b * b;
      double dEast = (-cc * here.GEast + b * here.GNorth) / det;
      double dNorth = (b * here.GEast - aa * here.GNorth) / det;
      double length = std::hypot(dEast, dNorth);
      if (!std::isfinite(length) || length < static_cast<double>(kArrivedKm)) return {lat, lon};
      if (length > static_cast<double>(kMaxStepKm)) {
        dEast *= static_cast<double>(kMaxStepKm) / length;
        dNorth *= static_cast<double>(kMaxStepKm) / length;
        length = static_cast<double>(kMaxStepKm);
      }
      const GeoPoint next = RoughDestination(lat, lon, std::atan2(dEast, dNorth), length);
      const RoughNormal there =
          EvaluateRoughly(static_cast<double>(next.Lat), static_cast<double>(next.Lon), skip);
      ++evaluations;
      if (there.Chi < here.Chi) {
        lat = static_cast<double>(next.Lat);
        lon = static_cast<double>(next.Lon);
        here = there;
        damping = std::max(damping / 3, std::numeric_limits<double>::min());
        moved = true;
        if (length < 1e-6) return {lat, lon};
      } else {
        damping *= 4;
      }
    }
  }
  return {lat, lon};
}

FitPoint FixFitter::DescendWithHeight(GeoPoint start, long double height, bool exact, int maxEvaluations,
                                      std::size_t skip) const {
  FitPoint at{start, height, 0};
  FitNormal here = Evaluate(at.At.Lat, at.At.Lon, exact, skip, at.Height);
  at.Chi = here.Chi;
  if (!std::isfinite(here.Chi)) return at;
  // Marquardt's scaling: the damping multiplies the diagonal, since the
  // unknowns come in different units (km and ms).
  long double damping = 1e-3L;
  int evaluations = 1;
  while (evaluations < maxEvaluations) {
    if (!(here.N[0][0] + here.N[1][1] > 0) || !std::isfinite(here.N[0][0] + here.N[1][1])) return at;
    bool moved = false;
    while (!moved && evaluations < maxEvaluations) {
      long double m[3][3], inv[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = here.N[i][j];
        // A height the lines cannot see (every delay at a cone point) must not
        // make the step singular.
        m[i][i] += damping * here.N[i][i] + std::numeric_limits<long double>::min() * 1e40L;
      }
      if (!InvertSymmetric(m, 3, inv)) {
        damping *= 4;
        if (!(damping < 1e30L)) return at;
        continue;
      }
      long double d[3];
      for (int i = 0; i < 3; ++i) d[i] = -(inv[i][0] * here.G[0] + inv[i][1] * here.G[1] + inv[i][2] * here.G[2]);
      long double length = std::hypot(d[0], d[1]);
      if (!std::isfinite(length) || !std::isfinite(d[2])) return at;
      if (length < kArrivedKm && std::fabs(d[2]) < kArrivedHeight) return at;
      if (length > kMaxStepKm) {
        d[0] *= kMaxStepKm / length;
        d[1] *= kMaxStepKm / length;
        length = kMaxStepKm;
      }
      d[2] = std::clamp(d[2], -kMaxHeightStep, kMaxHeightStep);
      const GeoPoint next = DestinationPoint(at.At.Lat, at.At.Lon, std::atan2(d[0], d[1]), length);
      const FitNormal there = Evaluate(next.Lat, next.Lon, exact, skip, at.Height + d[2]);
      ++evaluations;
      if (there.Chi < here.Chi) {
        at = {next, at.Height + d[2], there.Chi};
        here = there;
        damping = std::max(damping / 3, 1e-12L);
        moved = true;
        if (length < 1e-6L && std::fabs(d[2]) < 1e-9L) return at;
      } else {
        damping *= 4;
        if (!(damping < 1e30L)) return at;
      }
    }
  }
  return at;
}

FitDescription FixFitter::Describe(GeoPoint at, std::size_t skip, long double height) const {
  FitDescription d;
  d.Lat = at.Lat;
  d.Lon = at.Lon;
  const bool common = !std::isnan(height);
  const int n = common ? 3 : 2;
  d.Unknowns = n;
  const std::size_t count = members_.size();
  d.Residual.assign(count, kNaN);
  d.Z.assign(count, kNaN);
  d.Leverage.assign(count, kNaN);
  std::vector<Row> rows(count);
  const PointFrame f = PointFrame::At(at.Lat, at.Lon);
  long double normal[3][3] = {};
  for (std::size_t k = 0; k < count; ++k) {
    if (k == skip) continue;
    const FitMember& m = members_[k];
    rows[k] = RowAt(m, f, true, height, rtwTime_, groundRate_);
    d.Residual[k] = rows[k].Value - m.Line->Delay;
    d.Z[k] = d.Residual[k] * m.InvHalfWidth;
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) normal[i][j] += rows[k].J[i] * rows[k].J[j];
    }
    d.Chi += d.Z[k] * d.Z[k];
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) normal[i][j] = normal[j][i];
  }
  long double a = normal[0][0], b = normal[0][1], c = normal[1][1];
  if (common) {
    d.Height = height;
    const long double hh = normal[2][2];
    if (hh > 0 && std::isfinite(hh)) {
      // The position block of the inverse is the inverse of the Schur complement.
      a -= normal[0][2] * normal[0][2] / hh;
      b -= normal[0][2] * normal[1][2] / hh;
      c -= normal[1][2] * normal[1][2] / hh;
    }
  }
  DescribeEllipse(a, b, c, d);
  long double inv[3][3];
  if (InvertSymmetric(normal, n, inv)) {
    if (common) d.HeightSigma = std::sqrt(inv[2][2]);
    for (std::size_t k = 0; k < count; ++k) {
      if (k == skip) continue;
      long double h = 0;
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) h += rows[k].J[i] * inv[i][j] * rows[k].J[j];
      }
      d.Leverage[k] = h;
    }
  } else if (common) {
    d.HeightSigma = std::numeric_limits<long double>::infinity();
  }
  return d;
}

FixFitter::Range FixFitter::ValueRange(const PositionLine& line, long double rtwTime) {
  const long double k = MsPerRadian(rtwTime);
  if (!HasFar(line)) {
    // One delay depends on the angle A alone, rising with it the short way
    // and falling with it the long way.
    const long double h = line.Near.HeightTime;
    const auto delay = [&](long double along) { return std::hypot(k * along, h); };
    if (line.Near.LongPath) return {delay(Pi), delay(2 * Pi)};
    return {delay(0), delay(Pi)};
  }
  // The extremes lie on the stations' great circle: sampled, then refined
  // round the best samples.
  const CircleValues circle(line, rtwTime);
  int low = 0, high = 0;
  long double lowValue = circle(0), highValue = lowValue;
  for (int i = 1; i < CircleValues::kSamples; ++i) {
    const long double v = circle(i * CircleValues::kStep);
    if (v < lowValue) {
      lowValue = v;
      low = i;
    }
    if (v > highValue) {
      highValue = v;
      high = i;
    }
  }
  constexpr long double kStep = CircleValues::kStep;
  return {std::min(lowValue, Extreme(circle, (low - 1) * kStep, (low + 1) * kStep, false)),
          std::max(highValue, Extreme(circle, (high - 1) * kStep, (high + 1) * kStep, true))};
}

bool FixFitter::Reaches(std::span<const PositionLine> lines, long double rtwTime, long double delay,
                        long double halfWidth) {
  const auto touches = [&](long double least, long double greatest) {
    return delay <= greatest + halfWidth && delay >= least - halfWidth;
  };
  // Every sample lies within the range, so samples that already touch the
  // band decide; the samples go round in a stride that spreads them early.
  long double least = std::numeric_limits<long double>::infinity(), greatest = -least;
  std::vector<CircleValues> circles;
  for (const PositionLine& line : lines) {
    if (HasFar(line)) {
      circles.emplace_back(line, rtwTime);
    } else {
      const Range r = ValueRange(line, rtwTime);
      least = std::min(least, r.Least);
      greatest = std::max(greatest, r.Greatest);
    }
  }
  if (touches(least, greatest)) return true;
  constexpr int kStride = 67;  // prime to kSamples
  for (int j = 0; j < CircleValues::kSamples && !circles.empty(); ++j) {
    const long double theta = (j * kStride % CircleValues::kSamples) * CircleValues::kStep;
    for (const CircleValues& circle : circles) {
      const long double v = circle(theta);
      least = std::min(least, v);
      greatest = std::max(greatest, v);
    }
    if (touches(least, greatest)) return true;
  }
  // Undecided by the samples: the full ranges, refined round their extremes.
  least = std::numeric_limits<long double>::infinity();
  greatest = -least;
  for (const PositionLine& line : lines) {
    const Range r = ValueRange(line, rtwTime);
    least = std::min(least, r.Least);
    greatest = std::max(greatest, r.Greatest);
  }
  return touches(least, greatest);
}

SeedEnd SeedEnd::Of(const VectorEnd& end, long double rtwTime, long double height) {
  return {static_cast<double>(end.Position.X), static_cast<double>(end.Position.Y),
          static_cast<double>(end.Position.Z),
          EstimateEnd::Of(rtwTime, std::isnan(height) ? end.HeightTime : height, end.LongPath)};
}

EstimatedResiduals::EstimatedResiduals(const FixFitter& fitter, long double height) {
  const auto endOf = [&](const VectorEnd& e) {
    const SeedEnd end = SeedEnd::Of(e, fitter.RoundTheWorldTime(), height);
    const auto found = std::find(ends_.begin(), ends_.end(), end);
    if (found != ends_.end()) return static_cast<std::size_t>(found - ends_.begin());
    ends_.push_back(end);
    return ends_.size() - 1;
  };
  for (const FitMember& m : fitter.Members()) {
    const std::size_t nearEnd = endOf(m.Near);
    members_.push_back({nearEnd, m.HasFar ? endOf(m.Far) : nearEnd, m.HasFar, static_cast<double>(m.Line->Delay),
                        static_cast<double>(m.InvHalfWidth)});
  }
  delays_.resize(ends_.size());
}

namespace {

// Keeps, of points closer than kMergeKm, the first: callers pass them best first.
std::vector<FitPoint> Merged(const std::vector<FitPoint>& points) {
  std::vector<FitPoint> kept;
  for (const FitPoint& p : points) {
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const FitPoint& q) {
      return GreatCircleKm(p.At.Lat, p.At.Lon, q.At.Lat, q.At.Lon) < kMergeKm;
    });
    if (!near) kept.push_back(p);
  }
  return kept;
}

}  // namespace

std::vector<FitPoint> FindMinima(const FixFitter& fitter, const SeedGrid& grid, std::size_t skip,
                                 std::size_t maxSeeds, std::size_t maxMinima, std::span<const GeoPoint> extraSeeds) {
  const auto byChi = [](const FitPoint& p, const FitPoint& q) { return p.Chi < q.Chi; };
  std::vector<FitPoint> reached;
  std::vector<GeoPoint> seeds = grid.Seeds(skip, maxSeeds, skip == kNoMember);
  seeds.insert(seeds.end(), extraSeeds.begin(), extraSeeds.end());
  for (const GeoPoint& seed : seeds) {
    const GeoPoint at = fitter.Descend(fitter.DescendRoughly(seed, 200, skip), false, 200, skip);
    const long double chi = fitter.Evaluate(at.Lat, at.Lon, false, skip).Chi;
    if (std::isfinite(chi)) reached.push_back({at, kOwnHeights, chi});
  }
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached);

  // The last steps on the values the plotter paints by.
  for (FitPoint& r : reached) {
    r.At = fitter.Descend(r.At, true, 30, skip);
    r.Chi = fitter.Evaluate(r.At.Lat, r.At.Lon, true, skip).Chi;
  }
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached);
  std::erase_if(reached, [](const FitPoint& r) { return !std::isfinite(r.Chi); });
  if (reached.size() > maxMinima) reached.resize(maxMinima);
  return reached;
}

}  // namespace skylarcs
