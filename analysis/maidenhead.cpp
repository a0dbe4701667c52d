/*
 * Decodes a locator from coarse to fine, each pair of characters giving longitude then latitude as
 * an offset from the corner at 180 W, 90 S, with an index of -1 rejecting the whole text.
 */
#include "analysis/maidenhead.h"

#include <cctype>

namespace skylarcs {

namespace {

// The letter's place from 'A' (either case) when below `count`, else -1.
int LetterIndex(char c, int count) {
  // The cast matters because toupper is undefined for negative char values other than EOF.
  const int i = std::toupper(static_cast<unsigned char>(c)) - 'A';
  return i >= 0 && i < count ? i : -1;
}

int DigitIndex(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

bool MaidenheadCentre(const std::string& text, long double& latDeg, long double& lonDeg) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const std::string s = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  if (s.size() != 4 && s.size() != 6) return false;
  // Fields of 20 x 10 degrees, squares of 2 x 1, subsquares of 5' x 2.5'.
  const int fieldLon = LetterIndex(s[0], 18), fieldLat = LetterIndex(s[1], 18);
  const int squareLon = DigitIndex(s[2]), squareLat = DigitIndex(s[3]);
  if (fieldLon < 0 || fieldLat < 0 || squareLon < 0 || squareLat < 0) return false;
  // South-west corner of the square: "JO02" has indices 9, 14, 0 and 2, giving longitude 0 and
  // latitude 52.
  long double lon = -180 + fieldLon * 20 + squareLon * 2;
  long double lat = -90 + fieldLat * 10 + squareLat;
  if (s.size() == 6) {
    const int subLon = LetterIndex(s[4], 24), subLat = LetterIndex(s[5], 24);
    if (subLon < 0 || subLat < 0) return false;
    // Half a subsquare is added to reach the centre: "JO02bf" gives longitude 3/24 = 0.125.
    lon += subLon * 2 / 24.0L + 1 / 24.0L;
    lat += subLat / 24.0L + 0.5L / 24.0L;
  } else {
    lon += 1;
    lat += 0.5L;
  }
  latDeg = lat;
  lonDeg = lon;
  return true;
}

}  // namespace skylarcs
