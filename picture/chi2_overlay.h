// The chi-square map drawn over the map image: the regions within 1, 2 and 3
// sigma of the best fit shaded in three steps, the innermost darkest, with
// their contour lines. On screen only, like the fix overlay.
#pragma once

#include <QPainter>

#include "analysis/chi2_map.h"

namespace skylarcs {

// Paints `map`, computed over `grid`, at the image's own pixels (the map's
// pixel (0, 0) at the painter's origin): each grid place shaded over the
// square of Step pixels round it, then the contours. The painter's state is
// restored at the end; an empty map paints nothing.
void PaintChi2Map(QPainter& painter, const Chi2Grid& grid, const Chi2Map& map);

}  // namespace skylarcs
