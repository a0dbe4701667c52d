// The fix drawn over the map: the stations in use as labelled squares, each
// candidate as a cross with its 95% error ellipse. The Position Fix window
// draws it on screen, the exported image and skylarcs-batch into a picture;
// never into the map's canvas.
#pragma once

#include <QFont>
#include <QPainter>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "geometry/map_view.h"
#include "tables/line_table.h"

namespace skylarcs {

// A station at an end of a line that takes part in the fix, as the station
// table names it.
using StationMark = StationInUse;

// Draws the overlay over a map image of `view` at the image's own pixels
// (the map's pixel (0, 0) at the painter's origin): the stations first, then
// the candidates, the selected one (-1 for none) last and emphasised. Names
// are drawn in `font`. The painter's state is restored at the end.
void PaintFixOverlay(QPainter& painter, const QFont& font, const MapViewSettings& view,
                     const std::vector<FixCandidate>& candidates, int selected,
                     const std::vector<StationMark>& stations);

}  // namespace skylarcs
