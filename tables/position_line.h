// The position-line records that validation builds and the plotter paints.
#pragma once

#include <array>

#include "geometry/path_delay.h"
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

// Whether a line has a far station, a relative measurement: Far.Lat < NoStation.
inline bool HasFar(const PositionLine& line) { return line.Far.Lat < NoStation; }

// Whether a line takes part in the fix and can paint: in use, with a
// HalfWidth above 0 (false for NaN).
inline bool TakesPart(const PositionLine& line) { return InUse(line) && line.HalfWidth > 0; }

// A line's near or far station end.
inline const StationEnd& EndOf(const PositionLine& line, LineEnd end) {
  return end == LineEnd::Far ? line.Far : line.Near;
}

// The model value of a line in use at the point (lat, lon), radians: for a
// line with a far station PathDelay(Far) - PathDelay(Near), far minus near,
// otherwise PathDelay(Near) alone, each end with its own LongPath flag
// (FarMinusNear in geometry/path_delay.h); ms.
long double LineModelValue(const PositionLine& line, long double lat, long double lon);

// Whether a line in use paints the point (lat, lon): HalfWidth is greater than
// |model value - Delay|, strictly, so a HalfWidth of 0 or below paints nothing.
bool LineCoversPoint(const PositionLine& line, long double lat, long double lon);

// The same two for a round-the-world time given by the caller, ms; the two
// above pass RtwTime.
long double LineModelValue(const PositionLine& line, long double lat, long double lon, long double rtwTime);
bool LineCoversPoint(const PositionLine& line, long double lat, long double lon, long double rtwTime);

}  // namespace skylarcs
