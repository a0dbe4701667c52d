// Tracing regions of the Earth as polygons in longitude/latitude degrees: the
// band of a position line, the error ellipse of a fix, each ready for GeoJSON
// (RFC 7946) and KML.
//
// Rings follow the right-hand rule in the longitude/latitude plane (exterior
// counterclockwise, holes clockwise), are closed (the first point repeated
// last), keep longitude within -180 to 180 and latitude within -90 to 90, and
// never cross the 180th meridian: a region across it is cut into parts that
// meet there. A region round a pole is bounded by that pole's parallel.
#pragma once

#include <vector>

#include "tables/position_line.h"

namespace skylarcs {

struct GeoPoint {
  double Lon;  // degrees east
  double Lat;  // degrees north
};
using GeoRing = std::vector<GeoPoint>;

struct GeoPolygon {
  GeoRing Exterior;
  std::vector<GeoRing> Holes;
};
using GeoMultiPolygon = std::vector<GeoPolygon>;

// The grid step of the tracing, degrees of latitude and of longitude.
constexpr double kTraceStepDeg = 0.05;
// Coordinates are rounded to this many decimals of a degree (about 1 m).
constexpr int kCoordinateDecimals = 5;

// The band of a line in use, where its model value (LineModelValue, under
// the current RtwTime) lies strictly within HalfWidth of Delay, as the plotter
// paints it. Empty for a line not in use, a HalfWidth of 0 or below, or
// values that are not finite.
GeoMultiPolygon TraceLineBand(const PositionLine& line, double stepDeg = kTraceStepDeg);

// The ellipse round (lat, lon) (radians) with semi-axes majorKm and minorKm
// and the major axis at `bearing` (radians clockwise from north), on a
// sphere of 6371.0 km, as `points` points. Empty where an axis is not finite
// or reaches a quarter of the globe, where the shape is no ellipse any more.
GeoMultiPolygon EllipsePolygon(long double lat, long double lon, double majorKm, double minorKm, double bearing,
                               int points = 72);

// Cuts a closed ring given with longitudes in any range (each step shorter
// than 180 degrees) at the 180th meridian; a ring round a pole is closed
// along that pole's parallel. The ring's own winding is kept.
GeoMultiPolygon CutRingAtAntimeridian(const GeoRing& ring);

// The signed area of a ring in the longitude/latitude plane, square degrees:
// positive for a counterclockwise ring.
double SignedArea(const GeoRing& ring);

}  // namespace skylarcs
