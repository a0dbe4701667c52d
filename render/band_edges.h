// The edges of the bands the plotter paints, for a screen overlay that shows
// where each band runs even where a later line paints over it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/map_view.h"
#include "tables/position_line.h"

namespace skylarcs {

// One byte per pixel of the map, row by row: bit i is set where the pixel
// lies on an edge of line i's band, that is, the plotter would paint it for
// line i and not one of its four neighbours in the image. Lines not in use
// have no edges. The bands are the plotter's own, pixel for pixel.
std::vector<std::uint8_t> BandEdgeBits(const std::array<PositionLine, kLineCount>& lines,
                                       const MapViewSettings& view, long double rtwTime);

}  // namespace skylarcs
