#include "geometry/path_delay.h"

#include <cmath>

#include "geometry/angles.h"

namespace skylarcs {

long double RtwTime = 138.5L;

long double PathDelay(StationEnd end, StationEnd point, bool longPath) {
  const double cosA = static_cast<double>(std::sin(end.Lat) * std::sin(point.Lat) +
                                          std::cos(end.Lat) * std::cos(point.Lat) * std::cos(end.Lon - point.Lon));
  double a;
  if (cosA < -1) {
    a = static_cast<double>(Pi);
  } else if (cosA > 1) {
    a = 0;
  } else {
    a = static_cast<double>(ArcCos(cosA));
  }
  if (longPath) a = static_cast<double>(2 * Pi - a);
  const double t = static_cast<double>(RtwTime / Pi / 2 * a);
  const long double tt = t;
  return std::sqrt(tt * tt + end.HeightTime * end.HeightTime);
}

}  // namespace skylarcs
