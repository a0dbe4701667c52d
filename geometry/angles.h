// Angle constants and the inverse functions in the form the map uses.
#pragma once

#include <cmath>

#include "geometry/constants.h"

namespace skylarcs {

// 89 degrees: the furthest a map centre may lie from the equator.
constexpr long double kMaxCentreLat = 1.5533430342749533235L;

// ArcCos(v) = ArcTan2(sqrt(1 - v^2), v), so ArcCos(1) = 0 and ArcCos(-1) = pi
// exactly; |v| > 1 takes the square root of a negative number (NaN).
inline long double ArcCos(long double v) { return std::atan2(std::sqrt(1 - v * v), v); }
// ArcSin(v) = ArcTan2(v, sqrt(1 - v^2)), so ArcSin(1) = pi/2 exactly.
inline long double ArcSin(long double v) { return std::atan2(v, std::sqrt(1 - v * v)); }

// Degrees to radians and back, multiplying first and dividing second.
inline long double DegToRad(long double degrees) { return degrees * Pi / 180; }
inline long double RadToDeg(long double radians) { return radians * 180 / Pi; }

}  // namespace skylarcs
