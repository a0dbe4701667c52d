#include "analysis/great_circle.h"

#include <algorithm>
#include <cmath>

#include "geometry/angles.h"

namespace skylarcs {

namespace {

// Longitude brought within -pi to pi.
long double WrapLon(long double lon) {
  long double wrapped = std::remainder(lon, 2 * Pi);
  return wrapped == -Pi ? Pi : wrapped;
}

}  // namespace

long double GreatCircleKm(long double lat1, long double lon1, long double lat2, long double lon2) {
  // Haversine with the atan2 finish: well conditioned for short and for
  // nearly antipodal distances alike.
  const long double s = std::sin((lat2 - lat1) / 2);
  const long double t = std::sin((lon2 - lon1) / 2);
  const long double h = std::clamp(s * s + std::cos(lat1) * std::cos(lat2) * t * t, 0.0L, 1.0L);
  return 2 * EarthRadiusKm * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

long double InitialBearing(long double lat1, long double lon1, long double lat2, long double lon2) {
  const long double dLon = lon2 - lon1;
  const long double y = std::sin(dLon) * std::cos(lat2);
  const long double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  if (std::fabs(x) < 1e-15L && std::fabs(y) < 1e-15L) return 0;
  const long double bearing = std::atan2(y, x);
  return bearing < 0 ? bearing + 2 * Pi : bearing;
}

GeoPoint TravelFrom(long double lat, long double lon, long double bearing, long double distanceKm) {
  const long double d = distanceKm / EarthRadiusKm;
  const long double sinLat = std::sin(lat) * std::cos(d) + std::cos(lat) * std::sin(d) * std::cos(bearing);
  const long double lat2 = std::asin(std::clamp(sinLat, -1.0L, 1.0L));
  const long double y = std::sin(bearing) * std::sin(d) * std::cos(lat);
  const long double x = std::cos(d) - std::sin(lat) * sinLat;
  return {lat2, WrapLon(lon + std::atan2(y, x))};
}

std::vector<GeoPoint> EllipseOutline(long double lat, long double lon, long double majorKm, long double minorKm,
                                     long double majorBearing, long double k, int count) {
  count = std::max(count, 3);
  std::vector<GeoPoint> points;
  points.reserve(count);
  // The major axis points along (sin b, cos b) in (east, north); the minor
  // axis a quarter turn clockwise from it.
  const long double ue = std::sin(majorBearing), un = std::cos(majorBearing);
  const long double ve = un, vn = -ue;
  for (int i = 0; i < count; ++i) {
    const long double t = 2 * Pi * i / count;
    const long double a = k * majorKm * std::cos(t), b = k * minorKm * std::sin(t);
    const long double east = a * ue + b * ve, north = a * un + b * vn;
    points.push_back(TravelFrom(lat, lon, std::atan2(east, north), std::hypot(east, north)));
  }
  return points;
}

}  // namespace skylarcs
