// A point of the Earth.
#pragma once

namespace skylarcs {

// A point of the Earth, radians: latitude north, longitude east.
struct GeoPoint {
  long double Lat;
  long double Lon;
};

}  // namespace skylarcs
