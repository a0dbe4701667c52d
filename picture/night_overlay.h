// The night drawn over the map: every sweep fix as a small dot, the selected
// one emphasised, so that a sounder that stays put shows as one cluster and
// scattered fixes as a cloud. Drawn on screen only, never into the map's
// canvas.
#pragma once

#include <QPainter>
#include <vector>

#include "geometry/geo_point.h"
#include "geometry/map_view.h"

namespace skylarcs {

// Draws the fixes (radians) over a map image of `view` at the image's own
// pixels (the map's pixel (0, 0) at the painter's origin); `selected` (-1 for
// none) is drawn last, larger and ringed. Fixes beyond the disc's horizon are
// left out. The painter's state is restored at the end.
void PaintNightOverlay(QPainter& painter, const MapViewSettings& view, const std::vector<GeoPoint>& fixes,
                       int selected);

}  // namespace skylarcs
