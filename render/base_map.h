// The base map: a white image, the 10-degree graticule in silver and the
// coastlines of earth.dat in black, for the current MapView.
#pragma once

#include "geometry/projection.h"
#include "render/drawing_host.h"

namespace skylarcs {

// The gauge's scale: the coastline pairs of a full-size earth.dat.
constexpr int kCoastlineGaugeMax = 8333;

// Clears the map and draws graticule and coastline, showing progress in the
// host's gauge and panel 2. Handles the message queue once, before clearing.
// Reads ProgramDir + "earth.dat"; a file that does not open or ends inside a
// pair throws EInOutError, leaving the map drawn so far and the gauge shown.
void GenerateMap(DrawingHost& host);

// The same for a view given by the caller, read after the message pass; the
// one above passes MapView.
void GenerateMap(DrawingHost& host, const MapViewSettings& view);

}  // namespace skylarcs
