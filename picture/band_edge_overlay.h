// The band edges drawn over the map on screen: each band's two edges as
// one-pixel lines in its colour with a thin dark rim, and the coastline of
// the base map on top, so that a band painted over by a later one still
// shows where it runs. Never drawn into the map's canvas.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "tables/position_line.h"

namespace skylarcs {

// A transparent image of the map's size holding the edges of BandEdgeBits
// (render/band_edges.h) in the lines' colours, a later line's over an
// earlier one's, with their rim, and the black coastline of baseMap on top.
QImage BandEdgeOverlay(const std::vector<std::uint8_t>& edgeBits,
                       const std::array<PositionLine, kLineCount>& lines, const Canvas& baseMap);

}  // namespace skylarcs
