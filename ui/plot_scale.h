// What the window's small plots share: tick steps for their axes.
#pragma once

#include <cmath>

namespace skylarcs {

// A step of 1, 2 or 5 times a power of ten giving about `ticks` intervals
// over `span`.
inline double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

}  // namespace skylarcs
