#include "export/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "export/band_trace.h"
#include "geometry/angles.h"
#include "platform/io_error.h"

namespace skylarcs {

std::string JsonNumber(long double value) {
  const double v = static_cast<double>(value);
  if (!std::isfinite(v)) return "null";
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  if (result.ec != std::errc()) return "null";
  return std::string(buf, result.ptr);
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

void AppendJsonCoordinate(std::string& out, double degrees) {
  char buf[32];
  const auto result = std::isfinite(degrees) && std::fabs(degrees) <= 360
                          ? std::to_chars(buf, buf + sizeof buf, degrees, std::chars_format::fixed, kCoordinateDecimals)
                          : std::to_chars_result{buf, std::errc::value_too_large};
  if (result.ec != std::errc()) throw Exception("Coordinate out of range");
  char* end = result.ptr;
  while (end > buf && end[-1] == '0') --end;
  if (end > buf && end[-1] == '.') --end;
  if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') {  // no "-0"
    out += '0';
    return;
  }
  out.append(buf, end);
}

std::string JsonPosition(long double lat, long double lon) {
  double lonDeg = static_cast<double>(RadToDeg(lon));
  if (lonDeg > 180) lonDeg -= 360;
  if (lonDeg < -180) lonDeg += 360;
  std::string out = "[";
  AppendJsonCoordinate(out, std::round(lonDeg * 1e5) / 1e5);
  out += ',';
  AppendJsonCoordinate(out, std::round(static_cast<double>(RadToDeg(lat)) * 1e5) / 1e5);
  return out + "]";
}

FeatureCollectionText::FeatureCollectionText() : text_("{\"type\":\"FeatureCollection\",\"features\":[") {}

std::string& FeatureCollectionText::Feature() {
  text_ += first_ ? "\n" : ",\n";
  first_ = false;
  return text_;
}

void FeatureCollectionText::AddPoint(long double lat, long double lon, const std::string& properties) {
  Feature() += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":" + JsonPosition(lat, lon) +
               "},\"properties\":{" + properties + "}}";
}

std::string FeatureCollectionText::Finish() { return std::move(text_) + "\n]}\n"; }

}  // namespace skylarcs
