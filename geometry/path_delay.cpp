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
  const double t = static_cast<double>(rtwTime / Pi / 2 * a);
  const long double tt = t;
  return std::sqrt(tt * tt + heightTime * heightTime);
}

long double PathDelay(StationEnd end, StationEnd point, bool longPath, long double rtwTime) {
  return PathDelayFrom(LatitudeTrig::Of(end.Lat), LatitudeTrig::Of(point.Lat), std::cos(end.Lon - point.Lon),
                       end.HeightTime, longPath, rtwTime);
}

long double PathDelay(StationEnd end, StationEnd point, bool longPath) {
  return PathDelay(end, point, longPath, RtwTime);
}

}  // namespace skylarcs
