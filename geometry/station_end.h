// One station end of a signal path.
#pragma once

namespace skylarcs {

struct StationEnd {
  long double Lat;         // radians; NoStation (99.0) where there is no station
  long double Lon;         // radians
  long double HeightTime;  // ms: the reflection height in km divided by 150
  bool LongPath;           // the path runs the long way round the great circle
};

}  // namespace skylarcs
