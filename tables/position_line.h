// The position-line records that validation builds and the plotter paints.
#pragma once

#include <array>

#include "geometry/station_end.h"
#include "platform/canvas.h"

namespace skylarcs {

// In a Lat or Lon field: no station at that end, or a name the station table
// lacks. Every real coordinate lies within -pi to pi.
constexpr long double NoStation = 99.0L;

struct PositionLine {
  StationEnd Near;        // Near.Lat = NoStation: the row is not in use
  StationEnd Far;         // Far.Lat = NoStation: an absolute delay from Near alone
  long double Delay;      // the measured delay, ms
  long double HalfWidth;  // half the width of the band to paint, ms
  TColor Colour;
};

constexpr int kLineCount = 6;

// Row i + 1 of the position-line table is Lines[i].
extern std::array<PositionLine, kLineCount> Lines;

inline bool InUse(const PositionLine& line) { return line.Near.Lat < NoStation; }

}  // namespace skylarcs
