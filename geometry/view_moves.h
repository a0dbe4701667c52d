// Moving the view with the mouse and the keys: zooming at a point of the
// image and panning, so that the point the user holds stays under the mouse.
// Plane coordinates as in geometry/projection.h.
#pragma once

#include "geometry/map_view.h"

namespace skylarcs {

// One notch of the wheel (or one key press) zooms by this factor.
constexpr long double kZoomStep = 1.25L;

// The Zoomed Disc view of radius zoomScale that shows (lat, lon) at the plane
// point (x, y). Of the two centres that may do so, the one nearer nearLat in
// latitude. The centre latitude is kept within 89 degrees as click-to-centre
// keeps it; the point then lies a little off (x, y). False, and view
// untouched, where (x, y) lies off a disc of that radius.
bool ViewShowingPointAt(long double lat, long double lon, long double x, long double y, long double zoomScale,
                        long double nearLat, MapViewSettings& view);

// The view after `notches` steps of the zoom at the plane point (x, y),
// forward (positive) zooming in. The Zoomed Disc keeps the point under (x, y)
// where it is, or, where (x, y) lies off the disc, its centre; the zoom factor
// stays within 1 and 100, rounded to two decimals as the map dialog shows it.
// In Full World, a step forward switches to the Zoomed Disc that shows the
// point under (x, y) where it is, at the smallest zoom factor from 1 whose
// disc can (1 for the middle of the map, more towards its sides at high
// latitudes); the further steps zoom on from there. Where no disc up to 100
// can (near the poles at the map's sides), it centres the zoom-1 disc on the
// point. A step back changes nothing.
MapViewSettings ZoomedAt(const MapViewSettings& view, long double x, long double y, int notches);

// The view after a pan that carries the point under (fromX, fromY) to
// (toX, toY); where the first lies off the disc, the centre moves by the same
// distance in the plane. Full World is fixed in place and stays as it is, as
// does a pan whose point would come from beyond the disc.
MapViewSettings Panned(const MapViewSettings& view, long double fromX, long double fromY, long double toX,
                       long double toY);

// The same views compared field by field: no redraw needed.
inline bool SameView(const MapViewSettings& a, const MapViewSettings& b) {
  return a.CentreLon == b.CentreLon && a.CentreLat == b.CentreLat && a.ZoomScale == b.ZoomScale &&
         a.Zoomed == b.Zoomed;
}

}  // namespace skylarcs
