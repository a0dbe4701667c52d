// Tracing regions of the Earth as polygons in longitude/latitude degrees: the
// band of a position line, the error ellipse of a fix, each ready for GeoJSON
// (RFC 7946) and KML.
//
// Rings follow the right-hand rule in the longitude/latitude plane (exterior
// counterclockwise, holes clockwise), are closed (the first point repeated
// last), keep longitude within -180 to 180 and latitude within -90 to 90, and
// never cross the 180th meridian: a region across it is cut into parts that
// meet there. A region round a pole is bounded by that pole's parallel. No
// edge spans more than a degree of longitude or latitude, so that readers
// joining vertices by great circles (PostGIS geography, BigQuery, pyproj's
// Geod) see the same area as those joining them by straight lines in
// longitude and latitude, to well within 1%.
#pragma once

#include <vector>

#include "analysis/fix.h"
#include "tables/position_line.h"

namespace skylarcs {

// A vertex of a ring: longitude first, as GeoJSON and KML write it.
struct LonLat {
  double Lon;  // degrees east
  double Lat;  // degrees north
};
using GeoRing = std::vector<LonLat>;

struct GeoPolygon {
  GeoRing Exterior;
  std::vector<GeoRing> Holes;
};
using GeoMultiPolygon = std::vector<GeoPolygon>;

// The coarsest grid step of the tracing, degrees of latitude and of
// longitude; narrower bands are traced at a finer one.
constexpr double kTraceStepDeg = 0.05;
// Coordinates are rounded to this many decimals of a degree (about 1 m).
constexpr int kCoordinateDecimals = 5;

// The band of a line in use, where its model value (LineModelValue under the
// round-the-world time rtwTime, ms) lies strictly within HalfWidth of Delay, as
// the plotter paints it. Empty for a line not in use, a HalfWidth of 0 or
// below, or values that are not finite.
//
// The step is stepDeg, or finer where the band is narrow: no cell's diagonal
// spans the band's narrowest width (2 HalfWidth over the delay model's
// gradient bound), down to 0.0005 degrees, which a width (2 HalfWidth) of
// 0.001 ms at an RTW time of 138.5 ms still allows. The rings are thinned,
// and the band is widened by the thinning's tolerance (a hundredth of its
// narrowest width, at most 5e-6 rad) twice over, the rounding of the
// coordinates and the square of the step: every point the plotter paints at
// any zoom lies inside the rings, and the rings lie within about 4% of
// HalfWidth of the band's edges.
GeoMultiPolygon TraceLineBand(const PositionLine& line, long double rtwTime, double stepDeg = kTraceStepDeg);

// The error ellipse of `sigmas` times a candidate's 1-sigma ellipse, the
// outline of ErrorEllipsePoints turned counterclockwise. Empty where its
// fields are not finite or an axis reaches a quarter of the globe, where the
// shape is no ellipse any more.
GeoMultiPolygon EllipsePolygon(const FixCandidate& candidate, long double sigmas, int points = 96);

// Cuts a closed ring given with longitudes in any range (each step shorter
// than 180 degrees) at the 180th meridian. A ring round a pole becomes one
// polygon that runs from the 180th meridian round to it again and is closed
// along that pole's parallel. The ring's own winding is kept.
GeoMultiPolygon CutRingAtAntimeridian(const GeoRing& ring);

// The signed area of a ring in the longitude/latitude plane, square degrees:
// positive for a counterclockwise ring.
double SignedArea(const GeoRing& ring);

}  // namespace skylarcs
