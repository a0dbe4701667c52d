// The path delay model: the modelled delay of a signal between a station end
// and a point of the Earth.
#pragma once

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

}  // namespace skylarcs
