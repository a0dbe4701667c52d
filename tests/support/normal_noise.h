// Standard normal deviates from a small generator of our own (splitmix64 and
// Box-Muller), so that seeded statistical trials are the same everywhere.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/constants.h"

namespace skylarcs::testing {

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  // A standard normal deviate (Box-Muller).
  long double Next() {
    const long double u = Uniform(), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * Pi * v);
  }
  // A uniform deviate in (0, 1).
  long double Uniform() { return (Bits() + 0.5L) / 9007199254740992.0L; }

 private:
  std::uint64_t Bits() {  // 53 bits of splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return (z ^ (z >> 31)) >> 11;
  }
  std::uint64_t state_;
};

}  // namespace skylarcs::testing
