/*
 * Works out what delay a position line's stations would give at a point, and whether that is close
 * enough to the measured one to paint. The overloads without a time pass the shared RtwTime to
 * those that take one.
 */
#include "tables/position_line.h"

#include <cmath>

#include "geometry/path_delay.h"

namespace skylarcs {

namespace {

std::array<PositionLine, kLineCount> IdleLines() {
  std::array<PositionLine, kLineCount> lines{};
  // Zeroed records would count as in use, since 0 is below NoStation.
  for (PositionLine& line : lines) line.Near.Lat = NoStation;
  return lines;
}

}  // namespace

// Idle from the start, so that no row counts as in use before validation.
std::array<PositionLine, kLineCount> Lines = IdleLines();

long double LineModelValue(const PositionLine& line, long double lat, long double lon, long double rtwTime) {
  const StationEnd point{lat, lon, 0, false};
  return FarMinusNear(HasFar(line), [&](LineEnd which) {
    const StationEnd& end = EndOf(line, which);
    return PathDelay(end, point, end.LongPath, rtwTime);
  });
}

bool LineCoversPoint(const PositionLine& line, long double lat, long double lon, long double rtwTime) {
  // With HalfWidth 0.5 and Delay 7, a model value of 7.25 is covered and 7.5 is not.
  return line.HalfWidth > std::fabs(LineModelValue(line, lat, lon, rtwTime) - line.Delay);
}

long double LineModelValue(const PositionLine& line, long double lat, long double lon) {
  return LineModelValue(line, lat, lon, RtwTime);
}

bool LineCoversPoint(const PositionLine& line, long double lat, long double lon) {
  return LineCoversPoint(line, lat, lon, RtwTime);
}

}  // namespace skylarcs
