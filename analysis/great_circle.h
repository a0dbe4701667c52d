// Distances, bearings and destinations on a spherical Earth of radius
// EarthRadiusKm, for the position fix and whatever draws it. Angles in radians.
#pragma once

#include <cmath>

#include "geometry/constants.h"
#include "geometry/geo_point.h"

namespace skylarcs {

// The radius of the spherical Earth the fix works on, km.
constexpr long double EarthRadiusKm = 6371.0L;

// The great-circle distance between two points, km (0 to pi x EarthRadiusKm);
// accurate for coincident and antipodal points alike. NaN for non-finite input.
long double GreatCircleKm(long double lat1, long double lon1, long double lat2, long double lon2);

// The initial bearing of the great circle from point 1 to point 2, radians
// clockwise from north, 0 up to 2 pi; 0 where the points coincide. From a pole
// the bearing is taken as the meridian of lon1 would give it. NaN for
// non-finite input.
long double InitialBearing(long double lat1, long double lon1, long double lat2, long double lon2);

// The point reached from (lat, lon) after distanceKm along the great circle
// leaving on `bearing` (radians clockwise from north); longitude in -pi to pi.
// A negative distance goes the other way. NaN in both fields for non-finite input.
GeoPoint DestinationPoint(long double lat, long double lon, long double bearing, long double distanceKm);

// DestinationPoint's arithmetic, without its check of the input, in long
// double or double: (outLat, outLon) from (lat, lon) after distanceKm on
// `bearing`. Along the great circle in the plane of the point and its local
// direction of travel; the east and north vectors stay defined at the poles,
// where the meridian of lon stands for north.
template <class T>
void MoveAlongGreatCircle(T lat, T lon, T bearing, T distanceKm, T& outLat, T& outLon) {
  const T sinLat = std::sin(lat), cosLat = std::cos(lat);
  const T sinLon = std::sin(lon), cosLon = std::cos(lon);
  const T delta = std::fmod(distanceKm / static_cast<T>(EarthRadiusKm), static_cast<T>(2 * Pi));
  const T c = std::cos(delta), s = std::sin(delta);
  const T se = std::sin(bearing) * s, sn = std::cos(bearing) * s;
  const T x = cosLat * cosLon * c - sinLon * se - sinLat * cosLon * sn;
  const T y = cosLat * sinLon * c + cosLon * se - sinLat * sinLon * sn;
  const T z = sinLat * c + cosLat * sn;
  outLat = std::atan2(z, std::hypot(x, y));
  outLon = std::atan2(y, x);
}

}  // namespace skylarcs
