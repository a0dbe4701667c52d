#include "analysis/great_circle.h"

#include <cmath>
#include <limits>

#include "geometry/angles.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

bool Finite(long double a, long double b, long double c, long double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

}  // namespace

long double GreatCircleKm(long double lat1, long double lon1, long double lat2, long double lon2) {
  if (!Finite(lat1, lon1, lat2, lon2)) return kNaN;
  // The angle from the cross and dot products of the unit vectors keeps its
  // precision near 0 and near pi, where an inverse cosine would lose half of it.
  const long double x1 = std::cos(lat1) * std::cos(lon1), y1 = std::cos(lat1) * std::sin(lon1), z1 = std::sin(lat1);
  const long double x2 = std::cos(lat2) * std::cos(lon2), y2 = std::cos(lat2) * std::sin(lon2), z2 = std::sin(lat2);
  const long double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
  const long double dot = x1 * x2 + y1 * y2 + z1 * z2;
  return EarthRadiusKm * std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
}

long double InitialBearing(long double lat1, long double lon1, long double lat2, long double lon2) {
  if (!Finite(lat1, lon1, lat2, lon2)) return kNaN;
  const long double dLon = lon2 - lon1;
  const long double east = std::sin(dLon) * std::cos(lat2);
  const long double north = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
  if (east == 0 && north == 0) return 0;
  long double bearing = std::atan2(east, north);
  if (bearing < 0) bearing += 2 * Pi;
  return bearing < 2 * Pi ? bearing : 0;
}

GeoPoint DestinationPoint(long double lat, long double lon, long double bearing, long double distanceKm) {
  if (!Finite(lat, lon, bearing, distanceKm)) return {kNaN, kNaN};
  GeoPoint p;
  MoveAlongGreatCircle(lat, lon, bearing, distanceKm, p.Lat, p.Lon);
  return p;
}

}  // namespace skylarcs
