// Distances, bearings and outlines on the Earth taken as a sphere of radius
// 6371.0 km. Angles are radians, latitude positive north, longitude positive
// east, bearings clockwise from north.
#pragma once

#include <vector>

namespace skylarcs {

constexpr long double EarthRadiusKm = 6371.0L;

struct GeoPoint {
  long double Lat, Lon;  // radians
};

// The great-circle distance between two points, km; 0 for the same point.
long double GreatCircleKm(long double lat1, long double lon1, long double lat2, long double lon2);

// The initial bearing of the great circle from the first point towards the
// second, 0 to 2 pi; 0 where the points coincide, lie at a pole together or
// are antipodal (every direction is as good).
long double InitialBearing(long double lat1, long double lon1, long double lat2, long double lon2);

// The point reached from (lat, lon) by travelling distanceKm along the great
// circle that leaves it at `bearing`; its longitude within -pi to pi.
GeoPoint TravelFrom(long double lat, long double lon, long double bearing, long double distanceKm);

// `count` points (at least 3) round the ellipse of k sigma about (lat, lon):
// semi-axes k majorKm and k minorKm, the major axis at majorBearing, laid on
// the sphere from the east/north plane at the centre by distance and bearing.
std::vector<GeoPoint> EllipseOutline(long double lat, long double lon, long double majorKm, long double minorKm,
                                     long double majorBearing, long double k, int count);

}  // namespace skylarcs
