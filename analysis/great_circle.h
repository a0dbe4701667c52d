// Distances, bearings and destinations on a spherical Earth of radius
// EarthRadiusKm, for the position fix and whatever draws it. Angles in radians.
#pragma once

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

}  // namespace skylarcs
