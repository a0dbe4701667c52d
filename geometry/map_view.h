// What the map shows: Full World, or a Zoomed Disc round a centre.
#pragma once

namespace skylarcs {

struct MapViewSettings {
  long double CentreLon;  // radians, the centre of the Zoomed Disc
  long double CentreLat;  // radians
  long double ZoomScale;  // zoom factor x 180: the disc radius in pixels
  bool Zoomed;            // true for "Zoomed Disc", false for "Full World"
};

}  // namespace skylarcs
