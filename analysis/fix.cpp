// The fix is the least-squares fit of a point of the sphere to the lines
// taking part: chi-square = sum of ((model value - Delay) / HalfWidth)^2.
//
// Chi-square has as many local minima as the lines have crossings and near
// misses, so the search is global first: a 2-degree grid over the whole
// sphere, in double precision, seeds a descent from each grid minimum and from
// each cell that two or more lines cross. Each descent is Levenberg-Marquardt
// in the east/north plane (km) at the current point, with the derivatives of
// the delay model's kernel (PathDelaySlope in geometry/path_delay.h); the last
// steps evaluate the lines with LineModelValue, the value the plotter paints
// by. The grid uses the kernel's double-precision estimate: it only has to
// tell the basins apart, so no error bound is needed there. The error ellipse
// is the inverse of J^T J at the minimum, J being the residuals in
// half-widths per km.
#include "analysis/fix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// No point of the sphere lies further than this from another: the semi-axis
// reported where the lines leave a direction undetermined.
constexpr long double kMaxSemiAxisKm = Pi * EarthRadiusKm;
constexpr int kGridStepDeg = 2;
constexpr int kGridRows = 180 / kGridStepDeg + 1;  // both poles included
constexpr int kGridCols = 360 / kGridStepDeg;
constexpr std::size_t kMaxSeeds = 48;
constexpr std::size_t kMaxCandidates = 5;
constexpr long double kMergeKm = 1;
// A descent step never exceeds this, so that one step cannot jump a basin.
constexpr long double kMaxStepKm = 1000;
// Below this step a descent has arrived: far below the rounding of the model.
constexpr long double kArrivedKm = 1e-7L;

// A line taking part in the fit.
struct Member {
  int Index;
  const PositionLine* Line;
  VectorEnd Near, Far;
  bool HasFar;
  long double InvHalfWidth;
};

// The normalised residuals z (half-widths) and their derivatives (half-widths
// per km east and north) of every member at one point, and chi-square.
struct Evaluation {
  std::array<long double, kLineCount> Z{}, JEast{}, JNorth{};
  long double Chi = 0;
};

class Fitter {
 public:
  Fitter(std::vector<Member> members, long double rtwTime)
      : members_(std::move(members)), rtwTime_(rtwTime), groundRate_(MsPerRadian(rtwTime)) {}

  // With `exact` the values come from LineModelValue, otherwise from the
  // kernel's long double slopes (PathDelaySlope), which come with the
  // derivatives in ms per km.
  Evaluation Evaluate(long double lat, long double lon, bool exact) const {
    const PointFrame f = PointFrame::At(lat, lon);
    Evaluation e;
    for (std::size_t k = 0; k < members_.size(); ++k) {
      const Member& m = members_[k];
      const DelaySlope slope = FarMinusNear(m.HasFar, [&](LineEnd which) {
        return PathDelaySlope(which == LineEnd::Far ? m.Far : m.Near, f, groundRate_, EarthRadiusKm);
      });
      const long double value = exact ? LineModelValue(*m.Line, lat, lon, rtwTime_) : slope.Delay;
      e.Z[k] = (value - m.Line->Delay) * m.InvHalfWidth;
      e.JEast[k] = slope.East * m.InvHalfWidth;
      e.JNorth[k] = slope.North * m.InvHalfWidth;
      e.Chi += e.Z[k] * e.Z[k];
    }
    return e;
  }

  // Levenberg-Marquardt from (lat, lon) to the bottom of its basin, in at
  // most maxEvaluations evaluations; the point reached and its chi-square.
  GeoPoint Descend(GeoPoint start, bool exact, int maxEvaluations) const {
    GeoPoint at = start;
    Evaluation here = Evaluate(at.Lat, at.Lon, exact);
    if (!std::isfinite(here.Chi)) return at;
    long double damping = -1;
    int evaluations = 1;
    while (evaluations < maxEvaluations) {
      long double a = 0, b = 0, c = 0, gEast = 0, gNorth = 0;
      for (std::size_t k = 0; k < members_.size(); ++k) {
        a += here.JEast[k] * here.JEast[k];
        b += here.JEast[k] * here.JNorth[k];
        c += here.JNorth[k] * here.JNorth[k];
        gEast += here.JEast[k] * here.Z[k];
        gNorth += here.JNorth[k] * here.Z[k];
      }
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
        const Evaluation there = Evaluate(next.Lat, next.Lon, exact);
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

  // The candidate at a point: residuals, chi-square and the error ellipse.
  FixCandidate Describe(GeoPoint at) const {
    FixCandidate candidate;
    candidate.Lat = at.Lat;
    candidate.Lon = at.Lon;
    candidate.Residual.fill(kNaN);
    const Evaluation e = Evaluate(at.Lat, at.Lon, true);
    long double a = 0, b = 0, c = 0;
    for (std::size_t k = 0; k < members_.size(); ++k) {
      const Member& m = members_[k];
      candidate.Residual[m.Index] = LineModelValue(*m.Line, at.Lat, at.Lon, rtwTime_) - m.Line->Delay;
      a += e.JEast[k] * e.JEast[k];
      b += e.JEast[k] * e.JNorth[k];
      c += e.JNorth[k] * e.JNorth[k];
    }
    candidate.ChiSquare = e.Chi;
    DescribeEllipse(a, b, c, candidate);
    return candidate;
  }

  const std::vector<Member>& Members() const { return members_; }
  long double RoundTheWorldTime() const { return rtwTime_; }

 private:
  // The ellipse of the covariance (J^T J)^-1 from the normal matrix
  // [[a, b], [b, c]] in km^-2, east and north.
  static void DescribeEllipse(long double a, long double b, long double c, FixCandidate& candidate) {
    const long double mean = (a + c) / 2;
    const long double spread = std::hypot((a - c) / 2, b);
    const long double stiff = mean + spread, soft = mean - spread;
    const auto semiAxis = [](long double eigenvalue) {
      if (!(eigenvalue * kMaxSemiAxisKm * kMaxSemiAxisKm > 1)) return kMaxSemiAxisKm;
      const long double axis = 1 / std::sqrt(eigenvalue);
      return std::isfinite(axis) ? axis : kMaxSemiAxisKm;
    };
    candidate.MajorKm = semiAxis(soft);
    candidate.MinorKm = std::min(semiAxis(stiff), candidate.MajorKm);
    // The stiff direction lies at 0.5 atan2(2b, a - c) from east towards
    // north; the major axis is square to it, at that angle's negative as a
    // bearing.
    long double bearing = -std::atan2(2 * b, a - c) / 2;
    if (!std::isfinite(bearing)) bearing = 0;
    if (bearing < 0) bearing += Pi;
    if (bearing >= Pi) bearing -= Pi;
    candidate.MajorBearing = bearing;
  }

  std::vector<Member> members_;
  long double rtwTime_;
  long double groundRate_;  // ms per radian of the path
};

bool FiniteEnd(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// The lines in use with a positive HalfWidth. A line whose delay, stations or
// heights are not finite numbers has no residual at any point and takes no part.
std::vector<Member> Members(const std::array<PositionLine, kLineCount>& lines) {
  std::vector<Member> members;
  for (int i = 0; i < kLineCount; ++i) {
    const PositionLine& line = lines[i];
    if (!TakesPart(line)) continue;
    const bool hasFar = HasFar(line);
    if (!std::isfinite(line.Delay) || !FiniteEnd(line.Near) || (hasFar && !FiniteEnd(line.Far))) continue;
    members.push_back({i, &line, VectorEnd::Of(line.Near), hasFar ? VectorEnd::Of(line.Far) : VectorEnd{},
                       hasFar, 1 / line.HalfWidth});
  }
  return members;
}

// The grid points from which to descend, best first: the grid's own local
// minima of chi-square and, for each cell that two or more lines cross, its
// lowest corner (two lines crossing twice within a few cells leave a single
// grid minimum). Worked out in double precision: only a start is wanted.
std::vector<GeoPoint> Seeds(const Fitter& fitter) {
  // The kernel's double-precision estimate, from unit vectors in double.
  struct FastEnd {
    double X, Y, Z;
    EstimateEnd Estimate;
  };
  const long double rtwTime = fitter.RoundTheWorldTime();
  const auto fast = [rtwTime](const VectorEnd& e) {
    return FastEnd{static_cast<double>(e.Position.X), static_cast<double>(e.Position.Y),
                   static_cast<double>(e.Position.Z), EstimateEnd::Of(rtwTime, e.HeightTime, e.LongPath)};
  };
  const std::vector<Member>& members = fitter.Members();
  std::vector<FastEnd> nears, fars;
  std::vector<double> delays, inverses;
  for (const Member& m : members) {
    nears.push_back(fast(m.Near));
    fars.push_back(fast(m.Far));
    delays.push_back(static_cast<double>(m.Line->Delay));
    inverses.push_back(static_cast<double>(m.InvHalfWidth));
  }
  const auto delayAt = [](const FastEnd& e, double px, double py, double pz) {
    return EstimatePathDelay(e.Estimate, e.X * px + e.Y * py + e.Z * pz);
  };

  constexpr int kPoints = kGridRows * kGridCols;
  std::vector<double> chi(kPoints);
  std::vector<std::uint8_t> positive(kPoints);  // bit k: line k's residual is above 0
  std::vector<double> cosLon(kGridCols), sinLon(kGridCols);
  for (int col = 0; col < kGridCols; ++col) {
    const double lon = static_cast<double>(DegToRad(-180.0L + col * kGridStepDeg));
    cosLon[col] = std::cos(lon);
    sinLon[col] = std::sin(lon);
  }
  for (int row = 0; row < kGridRows; ++row) {
    const double lat = static_cast<double>(DegToRad(-90.0L + row * kGridStepDeg));
    const double cosLat = std::cos(lat), sinLat = std::sin(lat);
    for (int col = 0; col < kGridCols; ++col) {
      const double px = cosLat * cosLon[col], py = cosLat * sinLon[col], pz = sinLat;
      double sum = 0;
      std::uint8_t signs = 0;
      for (std::size_t k = 0; k < members.size(); ++k) {
        const double value = FarMinusNear(members[k].HasFar, [&](LineEnd which) {
          return delayAt(which == LineEnd::Far ? fars[k] : nears[k], px, py, pz);
        });
        const double z = (value - delays[k]) * inverses[k];
        sum += z * z;
        if (z > 0) signs |= static_cast<std::uint8_t>(1u << k);
      }
      // Unordered values sort last, so that they never make a minimum.
      chi[row * kGridCols + col] = std::isnan(sum) ? std::numeric_limits<double>::infinity() : sum;
      positive[row * kGridCols + col] = signs;
    }
  }
  // Ties are broken by index, so that a flat stretch yields one minimum.
  const auto lower = [&](int p, int q) { return chi[p] < chi[q] || (chi[p] == chi[q] && p < q); };
  const auto index = [](int row, int col) { return row * kGridCols + (col + kGridCols) % kGridCols; };

  std::vector<int> minima, crossings;
  for (int row = 0; row < kGridRows; ++row) {
    for (int col = 0; col < kGridCols; ++col) {
      const int p = index(row, col);
      bool minimum = true;
      for (int dr = -1; dr <= 1 && minimum; ++dr) {
        if (row + dr < 0 || row + dr >= kGridRows) continue;
        for (int dc = -1; dc <= 1 && minimum; ++dc) {
          const int q = index(row + dr, col + dc);
          if (q != p && lower(q, p)) minimum = false;
        }
      }
      if (minimum) minima.push_back(p);
      if (row + 1 < kGridRows) {
        const int corners[4] = {p, index(row, col + 1), index(row + 1, col), index(row + 1, col + 1)};
        std::uint8_t any = 0, all = 0xFF;
        int lowest = corners[0];
        for (int q : corners) {
          any |= positive[q];
          all &= positive[q];
          if (lower(q, lowest)) lowest = q;
        }
        if (std::popcount(static_cast<unsigned>(any & ~all)) >= 2) crossings.push_back(lowest);
      }
    }
  }
  std::sort(minima.begin(), minima.end(), lower);
  std::sort(crossings.begin(), crossings.end(), lower);
  crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());

  // The grid minima first; then the crossing cells, each one only where no
  // start is yet within a cell of it, since neighbouring cells of one
  // crossing lead to the same place.
  std::vector<char> taken(kPoints, 0);
  std::vector<int> chosen;
  const auto take = [&](int p) {
    chosen.push_back(p);
    const int row = p / kGridCols, col = p % kGridCols;
    for (int dr = -1; dr <= 1; ++dr) {
      if (row + dr < 0 || row + dr >= kGridRows) continue;
      for (int dc = -1; dc <= 1; ++dc) taken[index(row + dr, col + dc)] = 1;
    }
  };
  for (int p : minima) {
    if (chosen.size() == kMaxSeeds) break;
    take(p);
  }
  for (int p : crossings) {
    if (chosen.size() == kMaxSeeds) break;
    if (!taken[p]) take(p);
  }
  std::vector<GeoPoint> seeds;
  for (int p : chosen) {
    seeds.push_back({DegToRad(-90.0L + (p / kGridCols) * kGridStepDeg), DegToRad(-180.0L + (p % kGridCols) * kGridStepDeg)});
  }
  return seeds;
}

// Keeps, of points closer than kMergeKm, the first: callers pass them best first.
template <typename T, typename PointOf>
std::vector<T> Merged(const std::vector<T>& items, PointOf pointOf) {
  std::vector<T> kept;
  for (const T& item : items) {
    const GeoPoint p = pointOf(item);
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const T& other) {
      const GeoPoint q = pointOf(other);
      return GreatCircleKm(p.Lat, p.Lon, q.Lat, q.Lon) < kMergeKm;
    });
    if (!near) kept.push_back(item);
  }
  return kept;
}

}  // namespace

std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines) {
  return FindFixes(lines, RtwTime);
}

std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines, long double rtwTime) {
  if (!std::isfinite(rtwTime)) return {};
  std::vector<Member> members = Members(lines);
  if (members.size() < 2) return {};
  const Fitter fitter(std::move(members), rtwTime);

  struct Reached {
    GeoPoint At;
    long double Chi;
  };
  const auto byChi = [](const Reached& p, const Reached& q) { return p.Chi < q.Chi; };
  const auto pointOf = [](const Reached& r) { return r.At; };

  std::vector<Reached> reached;
  for (const GeoPoint& seed : Seeds(fitter)) {
    const GeoPoint at = fitter.Descend(seed, false, 200);
    const long double chi = fitter.Evaluate(at.Lat, at.Lon, false).Chi;
    if (std::isfinite(chi)) reached.push_back({at, chi});
  }
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached, pointOf);

  // The last steps on the values the plotter paints by.
  for (Reached& r : reached) {
    r.At = fitter.Descend(r.At, true, 30);
    r.Chi = fitter.Evaluate(r.At.Lat, r.At.Lon, true).Chi;
  }
  std::stable_sort(reached.begin(), reached.end(), byChi);
  reached = Merged(reached, pointOf);

  std::vector<FixCandidate> candidates;
  for (const Reached& r : reached) {
    if (candidates.size() == kMaxCandidates) break;
    FixCandidate candidate = fitter.Describe(r.At);
    if (std::isfinite(candidate.ChiSquare)) candidates.push_back(candidate);
  }
  return candidates;
}

std::string MaidenheadLocator(long double lat, long double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return {};
  // In units of the smallest square: 5 minutes of longitude, 2.5 of latitude.
  // A point a hair below an edge, as degrees through radians and back may
  // leave it, counts to the square above.
  constexpr long double kNudge = 1e-9L;
  // Whole turns off first, exactly: a longitude whose degrees would overflow
  // is still a point of the grid. Within half a turn either way the value
  // stays as it was, to the bit.
  long double lonDeg = std::fmod(RadToDeg(std::remainder(lon, 2 * Pi)) + 180, 360);
  if (lonDeg < 0) lonDeg += 360;
  const long double latDeg = std::clamp(RadToDeg(lat) + 90, 0.0L, 180.0L);
  // The east edge of the last square is the date line again; the north pole
  // belongs to the last row.
  const long lonUnits = static_cast<long>(std::floor(lonDeg * 12 + kNudge)) % (360 * 12);
  const long latUnits = std::min(static_cast<long>(std::floor(latDeg * 24 + kNudge)), 180L * 24 - 1);
  std::string locator(6, ' ');
  locator[0] = static_cast<char>('A' + lonUnits / 240);
  locator[1] = static_cast<char>('A' + latUnits / 240);
  locator[2] = static_cast<char>('0' + lonUnits % 240 / 24);
  locator[3] = static_cast<char>('0' + latUnits % 240 / 24);
  locator[4] = static_cast<char>('a' + lonUnits % 24);
  locator[5] = static_cast<char>('a' + latUnits % 24);
  return locator;
}

}  // namespace skylarcs
