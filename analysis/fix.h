// The position fix: where the position lines in use agree best, found by
// least squares over the whole sphere, with the uncertainty of each answer.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tables/position_line.h"

namespace skylarcs {

struct FixCandidate {
  long double Lat, Lon;          // radians
  long double ChiSquare;         // sum over the lines taking part of (residual / HalfWidth)^2
  long double MajorKm, MinorKm;  // 1-sigma error ellipse, semi-axes, km
  long double MajorBearing;      // bearing of the major axis, radians clockwise from north, 0 to pi
  std::array<long double, kLineCount> Residual;  // model value minus Delay, ms; NaN where the line takes no part
};

// Candidates best first (lowest ChiSquare), for the lines that take part
// (TakesPart: in use with HalfWidth > 0, and finite) under the round-the-world
// time rtwTime, ms; empty with fewer than two such lines or an rtwTime that is
// not finite.
std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines, long double rtwTime);

// The same under the current RtwTime.
std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines);

// The 6-character Maidenhead locator of a point given in radians, e.g. "IO91wm".
std::string MaidenheadLocator(long double lat, long double lon);

}  // namespace skylarcs
