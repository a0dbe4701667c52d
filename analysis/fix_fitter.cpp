// The fix is the least-squares fit of a point of the sphere to the lines
// taking part: chi-square = sum of ((model value - Delay) / HalfWidth)^2.
//
// Chi-square has as many local minima as the lines have crossings and near
// misses, so the search is global first: a 2-degree grid over the whole
// sphere, in double precision, seeds a descent from each grid minimum and from
// each cell that two or more lines cross. Each descent is the least-squares
// core's Levenberg-Marquardt (analysis/least_squares.h) in the east/north
// plane (km) at the current point, with the derivatives of the delay model's
// kernel (PathDelaySlope in geometry/path_delay.h), first with its double
// twin while double precision still sees chi-square fall, then in long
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

#include "analysis/least_squares.h"
#include "geometry/angles.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// No point of the sphere lies further than this from another: the semi-axis
// reported where the lines leave a direction undetermined.
constexpr long double kMaxSemiAxisKm = Pi * EarthRadiusKm;
constexpr long double kMergeKm = 1;
// The position's unknowns: km east and north at the current point, a step
// never over 1000 km (so that one step cannot jump a basin), arrived below
// 1e-7 km (far below the rounding of the model), settled below 1e-6 km.
template <class T>
void MovePosition(const T* at, const T* step, T* out) {
  // A step is at most 1000 km: its square neither overflows nor underflows
  // where it matters.
  MoveAlongGreatCircle(at[0], at[1], std::atan2(step[0], step[1]), std::sqrt(step[0] * step[0] + step[1] * step[1]),
                       out[0], out[1]);
}
template <class T>
constexpr ParameterBlock<T> kPosition{
    .Size = 2, .MaxStep = 1000, .Arrived = static_cast<T>(1e-7L), .Settled = static_cast<T>(1e-6L), .Plus = MovePosition<T>};
// The common height's HeightTime, ms: a step never over 1 ms (150 km).
constexpr ParameterBlock<long double> kCommonHeight{.Size = 1, .MaxStep = 1, .Arrived = 1e-12L, .Settled = 1e-9L};
template <class T>
constexpr ParameterBlock<T> kPositionOnly[] = {kPosition<T>};
constexpr ParameterBlock<long double> kPositionAndHeight[] = {kPosition<long double>, kCommonHeight};
template <class T>
const UnknownLayout<T> kPositionLayout{kPositionOnly<T>, {}, 0};
const UnknownLayout<long double> kPositionAndHeightLayout{kPositionAndHeight, {}, 0};

// The position's descents: Levenberg (the damping added to the diagonal, as
// east and north share their unit), starting at 1e-3 of the stiffer
// direction.
template <class T>
DescentOptions<T> PositionDescent(int maxEvaluations) {
  return {.MaxEvaluations = maxEvaluations,
          .Kind = Damping::Levenberg,
          .InitialDamping = static_cast<T>(1e-3L),
          .LeastDamping = std::numeric_limits<T>::min(),
          .MostDamping = std::numeric_limits<T>::infinity()};
}

bool FiniteEnd(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// The value and the derivatives (east, north per km; height per ms) of one
// member at a frame's point, in half-widths.
template <class T>
struct Row {
  T Value;
  T J[3];
};

// Member's value and its derivatives from its ends' slopes, at the frame's
// point; with a common height (not NaN) in place of the ends' own, its
// derivative too.
template <class T>
Row<T> SlopeRow(const BasicVectorEnd<T>& nearEnd, const BasicVectorEnd<T>& farEnd, bool hasFar, T inverse,
                const BasicPointFrame<T>& f, T groundRate, T height) {
  const bool common = !std::isnan(height);
  const T radius = static_cast<T>(EarthRadiusKm);
  const auto slopeOf = [&](const BasicVectorEnd<T>& end) {
    if (!common) return PathDelaySlope(end, f, groundRate, radius);
    BasicVectorEnd<T> withHeight = end;
    withHeight.HeightTime = height;
    return PathDelaySlope(withHeight, f, groundRate, radius);
  };
  const BasicDelaySlope<T> nearSlope = slopeOf(nearEnd);
  const BasicDelaySlope<T> farSlope = hasFar ? slopeOf(farEnd) : BasicDelaySlope<T>{};
  const BasicDelaySlope<T> slope =
      FarMinusNear(hasFar, [&](LineEnd which) { return which == LineEnd::Far ? farSlope : nearSlope; });
  Row<T> row{slope.Delay, {slope.East * inverse, slope.North * inverse, 0}};
  if (common) {
    row.J[2] = FarMinusNear(hasFar, [&](LineEnd which) {
                 return which == LineEnd::Far ? HeightSlope(farSlope.Delay, height)
                                              : HeightSlope(nearSlope.Delay, height);
               }) *
               inverse;
  }
  return row;
}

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
  for (const FitMember& m : members_) {
    rough_.push_back({BasicVectorEnd<double>::From(m.Near), BasicVectorEnd<double>::From(m.Far), m.HasFar,
                      static_cast<double>(m.Line->Delay), static_cast<double>(m.InvHalfWidth)});
  }
}

namespace {

// Member m's value and derivatives at the frame's point: from the slopes, or
// with `exact` from LineModelValue; `height` replaces the ends' own unless it
// is kOwnHeights, and only then is the height's derivative worked out.
Row<long double> RowAt(const FitMember& m, const PointFrame& f, bool exact, long double height, long double rtwTime,
                       long double groundRate) {
  Row<long double> row = SlopeRow(m.Near, m.Far, m.HasFar, m.InvHalfWidth, f, groundRate, height);
  if (exact) {
    if (!std::isnan(height)) {
      PositionLine line = *m.Line;
      line.Near.HeightTime = line.Far.HeightTime = height;
      row.Value = LineModelValue(line, f.Lat, f.Lon, rtwTime);
    } else {
      row.Value = LineModelValue(*m.Line, f.Lat, f.Lon, rtwTime);
    }
  }
  return row;
}

// The residual of a row, and its derivatives as the core takes them: the
// first N of east, north and height.
template <class T, int N>
void AddRow(NormalEquations<T, N>& normal, const Row<T>& row, T delay, T inverse) {
  normal.Add((row.Value - delay) * inverse, Eigen::Matrix<T, N, 1>(Eigen::Map<const Eigen::Matrix<T, N, 1>>(row.J)));
}

}  // namespace

FitPoint FixFitter::Descend(GeoPoint start, bool exact, int maxEvaluations, std::size_t skip) const {
  Eigen::Matrix<long double, 2, 1> x(start.Lat, start.Lon);
  const auto d = Minimise(kPositionLayout<long double>, x, PositionDescent<long double>(maxEvaluations),
                          [&](const auto& at, NormalEquations<long double, 2>& normal) {
                            const PointFrame f = PointFrame::At(at(0), at(1));
                            for (std::size_t k = 0; k < members_.size(); ++k) {
                              if (k == skip) continue;
                              const FitMember& m = members_[k];
                              AddRow(normal, RowAt(m, f, exact, kOwnHeights, rtwTime_, groundRate_), m.Line->Delay,
                                     m.InvHalfWidth);
                            }
                          });
  return {{x(0), x(1)}, kOwnHeights, d.Normal.Cost()};
}

GeoPoint FixFitter::DescendRoughly(GeoPoint start, int maxEvaluations, std::size_t skip) const {
  Eigen::Vector2d x(static_cast<double>(start.Lat), static_cast<double>(start.Lon));
  const double rate = static_cast<double>(groundRate_);
  const auto d = Minimise(kPositionLayout<double>, x, PositionDescent<double>(maxEvaluations),
                          [&](const auto& at, NormalEquations<double, 2>& normal) {
                            const BasicPointFrame<double> f = BasicPointFrame<double>::At(at(0), at(1));
                            for (std::size_t k = 0; k < rough_.size(); ++k) {
                              if (k == skip) continue;
                              const RoughMember& m = rough_[k];
                              AddRow(normal,
                                     SlopeRow(m.Near, m.Far, m.HasFar, m.InvHalfWidth, f, rate,
                                              std::numeric_limits<double>::quiet_NaN()),
                                     m.Delay, m.InvHalfWidth);
                            }
                          });
  // Where the start itself gives no number, it is left as it was given.
  if (!std::isfinite(d.Normal.Cost())) return start;
  return {x(0), x(1)};
}

FitPoint FixFitter::DescendWithHeight(GeoPoint start, long double height, bool exact, int maxEvaluations,
                                      std::size_t skip) const {
  // Marquardt's scaling: the damping multiplies the diagonal, since the
  // unknowns come in different units (km and ms).
  Eigen::Matrix<long double, 3, 1> x(start.Lat, start.Lon, height);
  const auto d = Minimise(kPositionAndHeightLayout, x, DescentOptions<long double>{.MaxEvaluations = maxEvaluations},
                          [&](const auto& at, NormalEquations<long double, 3>& normal) {
                            const PointFrame f = PointFrame::At(at(0), at(1));
                            for (std::size_t k = 0; k < members_.size(); ++k) {
                              if (k == skip) continue;
                              const FitMember& m = members_[k];
                              AddRow(normal, RowAt(m, f, exact, at(2), rtwTime_, groundRate_), m.Line->Delay,
                                     m.InvHalfWidth);
                            }
                          });
  return {{x(0), x(1)}, x(2), d.Normal.Cost()};
}

FitDescription FixFitter::Describe(GeoPoint at, std::size_t skip, long double height) const {
  return std::isnan(height) ? DescribeWith<2>(at, skip, height) : DescribeWith<3>(at, skip, height);
}

template <int N>
FitDescription FixFitter::DescribeWith(GeoPoint at, std::size_t skip, long double height) const {
  constexpr bool common = N == 3;
  const UnknownLayout<long double>& layout = common ? kPositionAndHeightLayout : kPositionLayout<long double>;
  FitDescription d;
  d.Lat = at.Lat;
  d.Lon = at.Lon;
  d.Unknowns = N;
  const std::size_t count = members_.size();
  d.Residual.assign(count, kNaN);
  d.Z.assign(count, kNaN);
  d.Leverage.assign(count, kNaN);
  std::vector<Row<long double>> rows(count);
  const PointFrame f = PointFrame::At(at.Lat, at.Lon);
  NormalEquations<long double, N> normal(layout);
  for (std::size_t k = 0; k < count; ++k) {
    if (k == skip) continue;
    const FitMember& m = members_[k];
    rows[k] = RowAt(m, f, true, height, rtwTime_, groundRate_);
    d.Residual[k] = rows[k].Value - m.Line->Delay;
    d.Z[k] = d.Residual[k] * m.InvHalfWidth;
    AddRow(normal, rows[k], m.Line->Delay, m.InvHalfWidth);
  }
  d.Chi = normal.Cost();
  const auto& information = normal.Information();
  long double a = information(0, 0), b = information(0, 1), c = information(1, 1);
  if constexpr (common) {
    d.Height = height;
    const long double hh = information(2, 2);
    if (hh > 0 && std::isfinite(hh)) {
      // The position block of the inverse is the inverse of the Schur complement.
      a -= information(0, 2) * information(0, 2) / hh;
      b -= information(0, 2) * information(1, 2) / hh;
      c -= information(1, 2) * information(1, 2) / hh;
    }
  }
  DescribeEllipse(a, b, c, d);
  Eigen::Matrix<long double, N, N> covariance;
  if (Covariance(normal, layout, 0.0L, covariance)) {
    if constexpr (common) d.HeightSigma = std::sqrt(covariance(2, 2));
    for (std::size_t k = 0; k < count; ++k) {
      if (k == skip) continue;
      const Eigen::Map<const Eigen::Matrix<long double, N, 1>> j(rows[k].J);
      d.Leverage[k] = j.dot(covariance * j);
    }
  } else if constexpr (common) {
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
    const auto delay = [&](long double along) { return DelayAlong(along, k, h); };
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
    const FitPoint at = fitter.Descend(fitter.DescendRoughly(seed, 200, skip), false, 200, skip);
    if (std::isfinite(at.Chi)) reached.push_back(at);
  }
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached);

  // The last steps on the values the plotter paints by.
  for (FitPoint& r : reached) r = fitter.Descend(r.At, true, 30, skip);
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached);
  std::erase_if(reached, [](const FitPoint& r) { return !std::isfinite(r.Chi); });
  if (reached.size() > maxMinima) reached.resize(maxMinima);
  return reached;
}

}  // namespace skylarcs
