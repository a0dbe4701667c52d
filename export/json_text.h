// The JSON that every GeoJSON and JSON file of the program is written in:
// numbers, texts and coordinates in one form, and a FeatureCollection built
// a feature at a time. A full stop is the decimal mark whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace skylarcs {

// The shortest text that reads back as the same double; "null" where JSON
// has no number (NaN, an infinity).
std::string JsonNumber(long double value);

// A JSON string of UTF-8 text: quoted, with the quote, the backslash and the
// control characters escaped.
std::string JsonString(std::string_view utf8);

std::string JsonBool(bool value);

// A coordinate in degrees (a latitude, or a longitude already within 180 of
// 0) rounded to kCoordinateDecimals (export/band_trace.h: about a metre),
// written without trailing zeros and never as "-0". Throws where it is not
// finite or beyond 360 degrees: the writers pass only positions in range.
void AppendJsonCoordinate(std::string& out, double degrees);

// A position (radians) as GeoJSON takes it, "[lon,lat]" in degrees, the
// longitude with a whole turn taken off where it lies beyond 180 either way.
std::string JsonPosition(long double lat, long double lon);

// A FeatureCollection, one feature to a line:
//   {"type":"FeatureCollection","features":[
//   {...},
//   {...}
//   ]}
class FeatureCollectionText {
 public:
  FeatureCollectionText();
  // The text, with the next feature begun: append the feature to it.
  std::string& Feature();
  // A Point feature at a position (radians) with `properties`, the members
  // of its properties object without the braces.
  void AddPoint(long double lat, long double lon, const std::string& properties);
  // The whole collection, ended.
  std::string Finish();

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace skylarcs
