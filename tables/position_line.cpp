#include "tables/position_line.h"

namespace skylarcs {

namespace {

std::array<PositionLine, kLineCount> IdleLines() {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& line : lines) line.Near.Lat = NoStation;
  return lines;
}

}  // namespace

// Idle from the start, so that no row counts as in use before validation.
std::array<PositionLine, kLineCount> Lines = IdleLines();

}  // namespace skylarcs
