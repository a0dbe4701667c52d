// Maidenhead locators typed by the user: the square's centre.
#pragma once

#include <string>

namespace skylarcs {

// The centre of the square a 4- or 6-character locator names ("JO02",
// "JO02bf"; letters in either case, blanks around it allowed), in degrees.
// False, and latDeg and lonDeg untouched, for any other text.
bool MaidenheadCentre(const std::string& text, long double& latDeg, long double& lonDeg);

}  // namespace skylarcs
