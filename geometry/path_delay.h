// The path delay model: the modelled delay of a signal between a station end
// and a point of the Earth.
#pragma once

#include <cmath>

#include "geometry/station_end.h"

namespace skylarcs {

// The round-the-world time in milliseconds; 138.5 until the settings say otherwise.
extern long double RtwTime;

// The delay in milliseconds (never negative) of the path between `end` and
// the point (point.Lat, point.Lon; its other fields are not read): the great
// circle angle between them, the long way round when longPath is set, covered
// at the speed RtwTime implies, combined with end.HeightTime. The angle
// and the ground time are held in double precision. Never fails for finite
// input.
long double PathDelay(StationEnd end, StationEnd point, bool longPath);

// The same for a round-the-world time given by the caller, ms; PathDelay
// above passes RtwTime.
long double PathDelay(StationEnd end, StationEnd point, bool longPath, long double rtwTime);

// The sine and cosine of a latitude, as PathDelay takes them.
struct LatitudeTrig {
  long double Sin;
  long double Cos;
  static LatitudeTrig Of(long double lat) { return {std::sin(lat), std::cos(lat)}; }
};

// PathDelay from the parts that repeat between calls, worked out beforehand:
// the two latitudes' sines and cosines and cosDLon = cos(end.Lon - point.Lon).
// The same arithmetic on the same values, so the same bits as PathDelay.
long double PathDelayFrom(const LatitudeTrig& end, const LatitudeTrig& point, long double cosDLon,
                          long double heightTime, bool longPath, long double rtwTime);

}  // namespace skylarcs
