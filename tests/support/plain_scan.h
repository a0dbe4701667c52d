// The plain scan of the position lines, written the straightforward way: for
// every pixel of the scan and every record in use one UnprojectPoint, then the
// exact test, on one thread, with nothing cached and no host calls. Tests,
// fuzz targets and the benchmark hold the plotter's image against it.
#pragma once

#include "platform/canvas.h"

namespace skylarcs::testing {

// Paints Lines over `canvas` for MapView and RtwTime, the plane rows n from
// `top` down to `bottom` (all of them unless told), later records over earlier.
void PlainScan(Canvas& canvas, int top = 179, int bottom = -179);

}  // namespace skylarcs::testing
