// The program's fixed numbers, each written once.
#pragma once

#include "geometry/map_view.h"

namespace skylarcs {

// pi in extended precision; every angle inside the program is in radians.
constexpr long double Pi = 3.1415926535897932385L;

// The round-the-world time until the settings say otherwise, ms.
constexpr long double kDefaultRtwTime = 138.5L;

// A reflection height of h km adds the way up and down, 2h, at 300 km per ms
// (the speed of light): the height term HeightTime of the delay model is
// h / kHeightKmPerMs ms.
constexpr long double kHeightKmPerMs = 150;

// The 1-sigma error ellipse of a fix times this holds 95% of the probability
// for two unknowns: sqrt(chi-square(2 degrees of freedom, 0.95)) = sqrt(5.99).
constexpr long double kSigmas95 = 2.45L;

// The view until the settings say otherwise: Full World, centre 0, 0, zoom
// factor 1.
constexpr MapViewSettings kDefaultView = {0, 0, 180, false};

}  // namespace skylarcs
