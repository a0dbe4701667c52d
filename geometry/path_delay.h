// The path delay model: the modelled delay of a signal between a station end
// and a point of the Earth, in every form the program needs, in one place.
//
// Notation (angles in radians, times in milliseconds):
//   S, P   the station end and the point, as unit vectors from the Earth's
//          centre (Vec3 below; x towards 0 N 0 E, y towards 0 N 90 E, z north)
//   A      the great-circle angle between S and P, 0 to pi; a long path runs
//          the other way round the same great circle, 2 pi - A
//   R      RtwTime, the round-the-world time: the whole circle, 2 pi, in R
//   k      R / (2 pi), ms per radian of path (MsPerRadian)
//   t      the ground time, t = A x k (the long way (2 pi - A) x k)
//   h      HeightTime = height km / kHeightKmPerMs (150: the way up and down
//          at the speed of light, see geometry/constants.h)
//   delay  sqrt(t^2 + h^2)
// Every form ends in DelayOfGroundTime (the last line above), and all but the
// exact path in DelayAlong and PathAngle, so the formula is written once; the
// seed grid's vectorised loop calls them too.
// A position line's model value is "far minus near" (FarMinusNear): the far
// end's delay minus the near end's for a line with a far station, the near
// end's delay alone otherwise.
//
// The forms, each with its bound:
//   - the exact path (PathDelay, PathDelayFrom): cosA, A and t held in double,
//     the rest in long double. Everything painted is decided by it.
//   - the estimate (EstimatePathDelay): all in double from the caller's cosA;
//     within EstimateSlack of the exact path (proof 1 in path_delay.cpp).
//   - the slopes (PathDelaySlope, HeightSlope): the delay's derivatives with
//     respect to the point (east and north) and to h, in long double; the
//     slopes' double twin within kSlopeDoubleError (|R| + |h|) of the true
//     delay (proof 3 in path_delay.cpp).
//   - the gradient bound (DelayGradientBound): the delay moves by at most
//     |R| / 2 pi per radian the point moves, a far-minus-near value by twice
//     that (proof 2 in path_delay.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "geometry/constants.h"
#include "geometry/station_end.h"

namespace skylarcs {

// The round-the-world time in milliseconds; 138.5 until the settings say otherwise.
extern long double RtwTime;

// ---- The exact path ---------------------------------------------------------

// The delay in milliseconds (never negative) of the path between `end` and
// the point (point.Lat, point.Lon; its other fields are not read): the great
// circle angle between them, the long way round when longPath is set, covered
// at the speed RtwTime implies, combined with end.HeightTime. The angle
// and the ground time are held in double precision. Never fails for finite
// input.
long double PathDelay(StationEnd end, StationEnd point, bool longPath);

// The same for a round-the-world time given by the caller, ms; PathDelay
// above passes RtwTime.
long double PathDelay(StationEnd end, StationEnd point, bool longPath, long double rtwTime);

// The sine and cosine of a latitude, as PathDelay takes them.
struct LatitudeTrig {
  long double Sin;
  long double Cos;
  static LatitudeTrig Of(long double lat) { return {std::sin(lat), std::cos(lat)}; }
};

// PathDelay from the parts that repeat between calls, worked out beforehand:
// the two latitudes' sines and cosines and cosDLon = cos(end.Lon - point.Lon).
// The same arithmetic on the same values, so the same bits as PathDelay.
long double PathDelayFrom(const LatitudeTrig& end, const LatitudeTrig& point, long double cosDLon,
                          long double heightTime, bool longPath, long double rtwTime);

// k = R / (2 pi), ms per radian of path, as every form works it out: R / pi / 2.
inline long double MsPerRadian(long double rtwTime) { return rtwTime / Pi / 2; }

// ---- The formula ------------------------------------------------------------

// The angle a path covers from the great-circle angle A (0 to pi) between its
// end and the point: A, or 2 pi - A the long way round.
template <class T>
inline T PathAngle(T a, bool longPath) {
  return longPath ? static_cast<T>(2 * Pi) - a : a;
}

// The delay from the ground time t and h squared (ms^2): sqrt(t^2 + h^2). Every
// form of the model ends in it.
template <class T>
inline T DelayOfGroundTime(T t, T heightSquared) {
  return std::sqrt(t * t + heightSquared);
}

// The delay of a path covering the angle `along` (PathAngle) at k ms per
// radian with the height term h: sqrt((k along)^2 + h^2).
template <class T>
inline T DelayAlong(T along, T msPerRadian, T heightTime) {
  const T t = msPerRadian * along;
  return DelayOfGroundTime(t, heightTime * heightTime);
}

// ---- The estimate -------------------------------------------------------------

// The parts of one end's estimate that stay the same from point to point.
struct EstimateEnd {
  double Rate = 0;    // k rounded to double
  double Height = 0;  // h rounded to double
  bool LongPath = false;
  static EstimateEnd Of(long double rtwTime, long double heightTime, bool longPath) {
    return {static_cast<double>(MsPerRadian(rtwTime)), static_cast<double>(heightTime), longPath};
  }
};

// The delay worked out in double from the caller's cosA (clamped to -1..1).
// Let A0 be the true angle between S and the point the exact path is given.
// With cosA within kEstimateCosError of the cosine of the angle between S and
// a point within kEstimatePointError of that one, the estimated A and the
// exact path's A each lie within kEstimateAngleError of A0 (and within
// 2.6e-7 rad of each other), so each delay lies within |k|
// kEstimateAngleError, plus a few roundings of |R| + |h|, of the true delay
// there (proof 1); EstimateSlack per end holds the two errors together with
// room. Needs moderate times (0, or 1e-100 to 1e30 ms); NaN passes through.
inline double EstimatePathDelay(const EstimateEnd& end, double cosA) {
  // acos first, so that nothing of the end waits in a register across its call.
  double a = std::acos(std::clamp(cosA, -1.0, 1.0));
  a = PathAngle(a, end.LongPath);
  return DelayAlong(a, end.Rate, end.Height);
}

// What the estimate's argument may be off by (see EstimatePathDelay).
constexpr double kEstimateCosError = 5e-15;
constexpr double kEstimatePointError = 5e-8;  // radians
// The estimated A, and the exact path's A, against the true A0 (proof 1), radians.
constexpr double kEstimateAngleError = 3e-7;
// An allowance for the estimated A against the exact path's, radians: over
// three times their 2.6e-7.
constexpr double kEstimateAngleSlack = 1e-6;
// An allowance for the roundings of a time: thousands of units of 2^-52.
constexpr double kEstimateRelativeSlack = 1e-12;

// The slack of one end's estimate, ms: |R| kEstimateAngleSlack, which is
// 2 pi kEstimateAngleSlack of angle at |k| ms per radian, over ten times the
// estimate's and the exact path's errors against the true delay together
// (2 kEstimateAngleError), plus kEstimateRelativeSlack (|R| + |h|) for the
// roundings. So |estimate - true| + |exact - true| <= EstimateSlack at one
// point; for a far-minus-near value add the two ends' slacks.
inline double EstimateSlack(long double rtwTime, long double heightTime) {
  return static_cast<double>(std::fabs(rtwTime) * kEstimateAngleSlack +
                             kEstimateRelativeSlack * (std::fabs(rtwTime) + std::fabs(heightTime)));
}

// ---- The gradient bound -------------------------------------------------------

// How fast the model can change as the point moves, ms per radian of arc:
// |k| = |R| / 2 pi for one delay, twice that for far minus near (proof 2).
// In double, as the pre-filter's runs and the band tracer use it.
inline double DelayGradientBound(long double rtwTime, bool hasFar) {
  return (hasFar ? 2 : 1) * std::fabs(static_cast<double>(MsPerRadian(rtwTime)));
}

// ---- The slopes ---------------------------------------------------------------

// A vector in the Earth's frame (see S, P above), in long double or, for the
// double twin of the slopes, in double.
template <class T>
struct BasicVec3 {
  T X, Y, Z;
};
using Vec3 = BasicVec3<long double>;

template <class T>
inline T Dot(const BasicVec3<T>& a, const BasicVec3<T>& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// The unit vector of (lat, lon).
inline Vec3 UnitVector(long double lat, long double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// A point with its unit vector P and its local east and north unit vectors;
// at a pole the meridian of lon stands for north.
template <class T>
struct BasicPointFrame {
  T Lat, Lon;
  BasicVec3<T> P, East, North;
  static BasicPointFrame At(T lat, T lon) {
    const T sinLat = std::sin(lat), cosLat = std::cos(lat);
    const T sinLon = std::sin(lon), cosLon = std::cos(lon);
    return {lat,
            lon,
            {cosLat * cosLon, cosLat * sinLon, sinLat},
            {-sinLon, cosLon, 0},
            {-sinLat * cosLon, -sinLat * sinLon, cosLat}};
  }
};
using PointFrame = BasicPointFrame<long double>;

// A station end as the slopes take it.
template <class T>
struct BasicVectorEnd {
  BasicVec3<T> Position;  // S
  T HeightTime;
  bool LongPath;
  static BasicVectorEnd Of(const StationEnd& end) {
    const Vec3 s = UnitVector(end.Lat, end.Lon);
    return {{static_cast<T>(s.X), static_cast<T>(s.Y), static_cast<T>(s.Z)}, static_cast<T>(end.HeightTime),
            end.LongPath};
  }
  // The same end in another precision (each field rounded).
  template <class U>
  static BasicVectorEnd From(const BasicVectorEnd<U>& end) {
    return {{static_cast<T>(end.Position.X), static_cast<T>(end.Position.Y), static_cast<T>(end.Position.Z)},
            static_cast<T>(end.HeightTime),
            end.LongPath};
  }
};
using VectorEnd = BasicVectorEnd<long double>;

// A delay (or a far-minus-near value) with its derivatives along the ground,
// east and north, per unit of length (see PathDelaySlope).
template <class T>
struct BasicDelaySlope {
  T Delay;
  T East;
  T North;
};
using DelaySlope = BasicDelaySlope<long double>;

template <class T>
inline BasicDelaySlope<T> operator-(const BasicDelaySlope<T>& a, const BasicDelaySlope<T>& b) {
  return {a.Delay - b.Delay, a.East - b.East, a.North - b.North};
}

// The delay of `end` at the frame's point, ms, with its derivatives in ms per
// unit of length east and north on a sphere of radius `radius` (1: per
// radian). A comes from atan2 of sin A and cos A, so it keeps its precision
// near 0 and pi, unlike the exact path's cosA in double. Moving x along a unit
// direction u changes cos A by (u . S) x / radius, so
// d delay = +-k t / delay dA, the sign - the long way round. At the station
// and at its antipode the delay has a cone point; the derivatives are 0 there.
//
// In long double (T = long double), or as its double twin (T = double, for
// the first steps of a descent): the twin's delay lies within
// kSlopeDoubleError (|R| + |h|) of the true delay at its frame's point, for
// an end whose unit vector is the double rounding of the true one (proof 3
// in path_delay.cpp). Its derivatives steer a descent's steps only, which
// are taken where the value falls, so they need no bound.
template <class T>
inline BasicDelaySlope<T> PathDelaySlope(const BasicVectorEnd<T>& end, const BasicPointFrame<T>& f,
                                         std::type_identity_t<T> msPerRadian, std::type_identity_t<T> radius) {
  const T c = Dot(f.P, end.Position);
  // East has no z component.
  const T ce = f.East.X * end.Position.X + f.East.Y * end.Position.Y, cn = Dot(f.North, end.Position);
  // The station's vector is c P + ce East + cn North, so sin A = |(ce, cn)|.
  const T s = std::sqrt(ce * ce + cn * cn);
  const T a = PathAngle(std::atan2(s, c), end.LongPath);
  const T t = msPerRadian * a;
  const T delay = DelayOfGroundTime(t, end.HeightTime * end.HeightTime);
  BasicDelaySlope<T> slope{delay, 0, 0};
  if (s > static_cast<T>(1e-15L) && delay > 0) {
    const T scale = msPerRadian * t / (delay * radius * s);
    slope.East = end.LongPath ? scale * ce : -scale * ce;
    slope.North = end.LongPath ? scale * cn : -scale * cn;
  }
  return slope;
}

// The double twin's bound against the true delay, relative to |R| + |h| (proof 3).
constexpr double kSlopeDoubleError = 1e-14;

// d delay / dA along the path at the angle `along` it covers (A, or 2 pi - A
// the long way round), ms per radian: k^2 along / delay = k t / delay, which
// lies within 0 and |k|; |k| where the delay is 0. In double, for the band
// tracer's local bound of the gradient.
inline double DelayPerRadianAlong(double along, double msPerRadian, double heightTime) {
  const double d = DelayAlong(along, msPerRadian, heightTime);
  return d > 0 ? msPerRadian * msPerRadian * along / d : std::fabs(msPerRadian);
}

// d delay / d h = h / delay, from a delay and its end's h; 0 where the delay
// is 0 (a cone point). Per km of height: divide by kHeightKmPerMs. In a
// far-minus-near value the far end's enters with +, the near end's with -.
template <class T>
inline T HeightSlope(T delay, std::type_identity_t<T> heightTime) {
  return delay > 0 ? heightTime / delay : 0;
}

// ---- Far minus near -------------------------------------------------------------

enum class LineEnd { Near, Far };

// A line's model value from its ends' values: delayAt(LineEnd::Far) minus
// delayAt(LineEnd::Near) for a line with a far station, delayAt(LineEnd::Near)
// alone otherwise (the far end is then never evaluated). Any value with a
// minus serves: an exact delay, an estimate, a DelaySlope.
template <class DelayAt>
inline auto FarMinusNear(bool hasFar, const DelayAt& delayAt) {
  const auto nearValue = delayAt(LineEnd::Near);
  if (!hasFar) return nearValue;
  return delayAt(LineEnd::Far) - nearValue;
}

}  // namespace skylarcs
