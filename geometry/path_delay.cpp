// The path delay model (notation in path_delay.h) and the proofs of its bounds.
//
// We use |acos u - acos v| <= (pi / sqrt 2) sqrt|u - v| < 2.3 sqrt|u - v| for
// u, v in [-1, 1]: near +-1 an error d of a cosine moves the angle by up to
// 2.3 sqrt(d), far more than d itself. And d delay / dt = t / sqrt(t^2 + h^2)
// lies within -1 and 1, so a delay moves no more than its t does.
//
// 1. The estimate against the exact path.
//
// Let P0 be the point the exact path is given and A0 the true angle between S
// and P0.
//  - The exact path works cosA out in long double (a few units of 2^-64) and
//    rounds it to double (2^-53), within 1.2e-16 of cos A0 all told, so its A
//    lies within 2.3 sqrt(1.2e-16) < 3e-8 of A0; A, 2 pi - A and t are then
//    rounded to double. So the exact A lies within 4e-8 of A0.
//  - The estimate is given a cosA within kEstimateCosError (5e-15) of the
//    cosine of the angle A1 between S and a point within kEstimatePointError
//    (5e-8 rad) of P0, so |A1 - A0| <= 5e-8 (triangle inequality). acos and
//    its rounding add 2.3 sqrt(5e-15 + 1.2e-16) < 1.7e-7.
// So the estimated A lies within 5e-8 + 1.7e-7 = 2.2e-7 of A0, the exact A
// within 4e-8, both within kEstimateAngleError = 3e-7, and the two within
// 2.6e-7 of each other; the same for 2 pi - A. t = A k moves each ground time
// by at most |k| kEstimateAngleError from the true one, and each delay by no
// more. Every remaining rounding (k, t, t^2, the sum, the square root, in
// double and in long double) is a few units of 2^-52 of |R| + |h|;
// kEstimateRelativeSlack covers thousands of them. EstimateSlack allows |R|
// kEstimateAngleSlack = 2 pi |k| 1e-6 for the angle, over ten times the
// 2 |k| kEstimateAngleError of the two errors together. The argument needs
// moderate times: R and h 0 or 1e-100 to 1e30 ms, so that no square
// underflows in double where the long double still holds it, and nothing
// overflows.
//
// 2. The gradient bound.
//
// Let the point move along an arc of length s (radians). The angle A between
// S and P changes by at most s (triangle inequality), and so does 2 pi - A;
// t = |k| A (or |k| (2 pi - A)) by at most |k| s, and the delay by no more
// than t. A far-minus-near value is a difference of two delays: at most
// 2 |k| s. This holds for the true model; callers compare estimates or exact
// values at the two points, each within its own error of the true one.
//
// 3. The slopes' double twin (PathDelaySlope with T = double).
//
// Let u = 2^-53. The end's S is the double rounding of a unit vector, each
// component within u of the true one; the frame's P, East and North come
// from double sines and cosines of the frame's (lat, lon), each component
// within 3u of the true unit vector at that point. So each of the dot
// products c, ce, cn lies within about 12u of its true value (three
// products of numbers up to 1 and two sums), and s = sqrt(ce^2 + cn^2)
// within 30u. The vector (s, c) has length 1 within 50u, so atan2 moves by at
// most its perturbation over that length, 45u, plus its own rounding of a
// few u: A lies within 5e-15 rad of the true angle, and PathAngle's 2 pi - A
// adds two roundings (2 pi itself and the difference), below 1e-15. Then
// t = k A within |k| 6e-15 + u |R|, and the delay, which moves no more than
// t does, within that plus three roundings of the square, the sum and the
// root: in all below (|k| 6e-15 + 4u (|R| + |h|)) < 2e-15 (|R| + |h|), since
// |k| < |R|. kSlopeDoubleError allows five times that.
#include "geometry/path_delay.h"

#include <cmath>

#include "geometry/angles.h"

namespace skylarcs {

long double RtwTime = kDefaultRtwTime;

long double PathDelayFrom(const LatitudeTrig& end, const LatitudeTrig& point, long double cosDLon,
                          long double heightTime, bool longPath, long double rtwTime) {
  const double cosA = static_cast<double>(end.Sin * point.Sin + end.Cos * point.Cos * cosDLon);
  double a;
  if (cosA < -1) {
    a = static_cast<double>(Pi);
  } else if (cosA > 1) {
    a = 0;
  } else {
    a = static_cast<double>(ArcCos(cosA));
  }
  if (longPath) a = static_cast<double>(2 * Pi - a);
  const double t = static_cast<double>(MsPerRadian(rtwTime) * a);
  return DelayOfGroundTime<long double>(t, heightTime * heightTime);
}

long double PathDelay(StationEnd end, StationEnd point, bool longPath, long double rtwTime) {
  return PathDelayFrom(LatitudeTrig::Of(end.Lat), LatitudeTrig::Of(point.Lat), std::cos(end.Lon - point.Lon),
                       end.HeightTime, longPath, rtwTime);
}

long double PathDelay(StationEnd end, StationEnd point, bool longPath) {
  return PathDelay(end, point, longPath, RtwTime);
}

}  // namespace skylarcs
