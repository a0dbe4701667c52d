// The export writers for any scene: GeoJsonText, KmlText and FixJsonText must
// write text that a strict reader takes (JSON by its grammar, KML as
// well-formed XML, both valid UTF-8), with every number finite and every
// coordinate in range, every ring closed, the station names back exactly as the table holds
// them (in UTF-8; control characters other than tab and line ends dropped
// from KML), and nothing left out that can be written.
//
// Input: a flags byte (bit 0: the bands' rings are cut at the 180th meridian
// by CutRingAtAntimeridian, otherwise written as given; bit 1: the ellipses
// come from EllipsePolygon, otherwise none), the real RtwTime, the six
// records as the other targets read them (fuzz_support.h), a byte for the
// number of candidates (0 to 5) and for each the reals Lat, Lon, MajorKm,
// MinorKm, MajorBearing, ChiSquare and six residuals, then for each line a
// byte for its ring's number of vertices (0 to 31) and for each vertex the
// reals longitude and latitude in degrees, then the position-line table's
// station cells (near and far of rows 1 to 6), sections split at 0x1D.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/great_circle.h"
#include "export/band_trace.h"
#include "export/geo_export.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_encoding.h"
#include "tables/line_table.h"
#include "tables/position_line.h"

namespace skylarcs::fuzzing {
namespace {

// Well-formed UTF-8 (RFC 3629): no overlong forms, surrogates or values past
// U+10FFFF.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    unsigned value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      value = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// Latin-1 to UTF-8, written independently of the exporter's own.
std::string FromLatin1(std::string_view latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c < 0xC0 ? 0xC2 : 0xC3);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A JSON value, read by the grammar of RFC 8259 and nothing looser.
struct Json {
  enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;  // an array's items, or an object's values
  std::vector<std::string> keys;  // an object's names, one per item

  const Json* Get(std::string_view key) const {
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == key) return &items[k];
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  Json Document() {
    Json value = Value(0);
    Space();
    Check(i_ == s_.size(), "JSON: text after the document");
    return value;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void Expect(char c) {
    Check(Peek() == c, std::string("JSON: expected ") + c + " at " + std::to_string(i_));
    ++i_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Json Value(int depth) {
    Check(depth < 32, "JSON: nested too deep");
    Space();
    Json v;
    const char c = Peek();
    if (c == '{') {
      v.kind = Json::Object;
      ++i_;
      Space();
      if (Peek() == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        Space();
        std::string key = StringBody();
        Space();
        Expect(':');
        v.keys.push_back(std::move(key));
        v.items.push_back(Value(depth + 1));
        Space();
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i_;
      Space();
      if (Peek() == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.items.push_back(Value(depth + 1));
        Space();
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      v.text = StringBody();
      return v;
    }
    if (Literal("null")) return v;
    if (Literal("true") || Literal("false")) {
      v.kind = Json::Boolean;
      return v;
    }
    v.kind = Json::Number;
    v.number = NumberBody();
    return v;
  }

  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  double NumberBody() {
    const std::size_t start = i_;
    if (Peek() == '-') ++i_;
    Check(Digit(Peek()), "JSON: not a value at " + std::to_string(i_));
    if (Peek() == '0') {
      ++i_;
    } else {
      while (Digit(Peek())) ++i_;
    }
    if (Peek() == '.') {
      ++i_;
      Check(Digit(Peek()), "JSON: no digit after the decimal point");
      while (Digit(Peek())) ++i_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      Check(Digit(Peek()), "JSON: no digit in the exponent");
      while (Digit(Peek())) ++i_;
    }
    const std::string digits(s_.substr(start, i_ - start));
    const double value = std::strtod(digits.c_str(), nullptr);
    Check(std::isfinite(value), "JSON: a number beyond a double: " + digits);
    return value;
  }

  unsigned Hex4() {
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = Peek();
      ++i_;
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else Fail("JSON: bad \\u escape");
    }
    return value;
  }

  std::string StringBody() {
    Expect('"');
    std::string out;
    for (;;) {
      Check(i_ < s_.size(), "JSON: string not closed");
      const char c = s_[i_++];
      if (c == '"') return out;
      Check(static_cast<unsigned char>(c) >= 0x20, "JSON: a raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = Peek();
      ++i_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          Check(cp < 0xD800 || cp > 0xDFFF, "JSON: a lone surrogate");
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("JSON: bad escape");
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Checks KML as well-formed XML of the elements and attributes the writer
// uses; gathers each Data element's value and each coordinates element's text.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : s_(text) {}

  std::vector<std::pair<std::string, std::string>> data;  // Data name, its decoded value
  std::vector<std::string> coordinates;

  void Document() {
    Check(s_.substr(0, 5) == "<?xml", "KML: no XML declaration");
    i_ = s_.find("?>");
    Check(i_ != std::string_view::npos, "KML: declaration not closed");
    i_ += 2;
    std::vector<std::string> open;
    std::string dataName, text;
    bool rootSeen = false;
    while (i_ < s_.size()) {
      const std::size_t lt = s_.find('<', i_);
      const std::string_view raw = s_.substr(i_, lt == std::string_view::npos ? std::string_view::npos : lt - i_);
      text += Decode(raw);
      if (open.empty()) Check(raw.find_first_not_of(" \t\r\n") == std::string_view::npos, "KML: text outside the root");
      if (lt == std::string_view::npos) break;
      i_ = lt + 1;
      const bool closing = Peek() == '/';
      if (closing) ++i_;
      const std::string name = Name();
      if (closing) {
        Space();
        Expect('>');
        Check(!open.empty() && open.back() == name, "KML: </" + name + "> closes nothing open");
        open.pop_back();
        if (name == "value" && !dataName.empty()) data.emplace_back(dataName, text);
        if (name == "coordinates") coordinates.push_back(text);
        if (name == "Data") dataName.clear();
        text.clear();
        continue;
      }
      Check(!(open.empty() && rootSeen), "KML: a second root element");
      rootSeen = true;
      std::vector<std::string> names;
      for (;;) {
        Space();
        if (Peek() == '>' || Peek() == '/') break;
        const std::string attribute = Name();
        for (const std::string& seen : names) Check(seen != attribute, "KML: attribute repeated");
        names.push_back(attribute);
        Space();
        Expect('=');
        Space();
        Expect('"');
        const std::size_t end = s_.find('"', i_);
        Check(end != std::string_view::npos, "KML: attribute value not closed");
        const std::string value = Decode(s_.substr(i_, end - i_));
        i_ = end + 1;
        if (name == "Data" && attribute == "name") dataName = value;
      }
      text.clear();
      if (Peek() == '/') {
        ++i_;
        Expect('>');
        continue;
      }
      Expect('>');
      open.push_back(name);
    }
    Check(open.empty() && rootSeen, "KML: elements left open");
  }

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void Expect(char c) {
    Check(Peek() == c, std::string("KML: expected ") + c + " at " + std::to_string(i_));
    ++i_;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  std::string Name() {
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
      if (!(letter || (i_ > start && ((c >= '0' && c <= '9') || c == '-' || c == '.')))) break;
      ++i_;
    }
    Check(i_ > start, "KML: no name at " + std::to_string(start));
    return std::string(s_.substr(start, i_ - start));
  }
  // Character data: no '<', '&' only in the five predefined entities, no
  // control character XML 1.0 forbids.
  static std::string Decode(std::string_view raw) {
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      const char c = raw[k];
      const auto u = static_cast<unsigned char>(c);
      Check(u >= 0x20 || c == '\t' || c == '\n' || c == '\r', "KML: a control character");
      Check(c != '<', "KML: a raw < in text");
      if (c != '&') {
        out += c;
        continue;
      }
      const std::size_t semi = raw.find(';', k);
      Check(semi != std::string_view::npos, "KML: an & not starting an entity");
      const std::string_view entity = raw.substr(k + 1, semi - k - 1);
      if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "amp") out += '&';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else Fail("KML: unknown entity &" + std::string(entity) + ";");
      k = semi;
    }
    return out;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Every position [lon, lat] within the map's range, every ring closed with
// four positions at least.
void CheckPositions(const Json& coordinates, int depth) {
  Check(coordinates.kind == Json::Array, "GeoJSON: coordinates not an array");
  if (depth == 0) {
    Check(coordinates.items.size() == 2, "GeoJSON: a position not of two numbers");
    for (const Json& n : coordinates.items) Check(n.kind == Json::Number, "GeoJSON: a coordinate not a number");
    Check(std::fabs(coordinates.items[0].number) <= 180, "GeoJSON: longitude out of range");
    Check(std::fabs(coordinates.items[1].number) <= 90, "GeoJSON: latitude out of range");
    return;
  }
  if (depth == 1) {
    Check(coordinates.items.size() >= 4, "GeoJSON: a ring of fewer than four positions");
    const Json& first = coordinates.items.front();
    const Json& last = coordinates.items.back();
    Check(first.items.size() == 2 && last.items.size() == 2 && first.items[0].number == last.items[0].number &&
              first.items[1].number == last.items[1].number,
          "GeoJSON: a ring not closed");
  }
  for (const Json& item : coordinates.items) CheckPositions(item, depth - 1);
}

const Json& Member(const Json& object, std::string_view key) {
  const Json* found = object.Get(key);
  Check(found != nullptr, "JSON: no member " + std::string(key));
  return *found;
}

// A number the writer gave for a value: the same double where it is finite,
// null where it is not.
void CheckNumber(const Json& written, long double value, const char* what) {
  const double v = static_cast<double>(value);
  if (std::isfinite(v)) {
    Check(written.kind == Json::Number && written.number == v, std::string("JSON: ") + what + " not written exactly");
  } else {
    Check(written.kind == Json::Null, std::string("JSON: ") + what + " not null");
  }
}

void CheckCandidate(const Json& properties, const FixCandidate& c) {
  CheckNumber(Member(properties, "chiSquare"), c.ChiSquare, "chiSquare");
  CheckNumber(Member(properties, "majorKm"), c.MajorKm, "majorKm");
  const Json& residuals = Member(properties, "residualsMs");
  Check(residuals.kind == Json::Array && residuals.items.size() == kLineCount, "JSON: residualsMs not six");
  for (int k = 0; k < kLineCount; ++k) CheckNumber(residuals.items[k], c.Residual[k], "a residual");
  const Json& locator = Member(properties, "locator");
  const bool placed = std::isfinite(c.Lat) && std::isfinite(c.Lon);
  Check(locator.kind == Json::String && locator.text.size() == (placed ? 6u : 0u), "JSON: locator not six characters");
}

bool BandInRange(const GeoMultiPolygon& band) {
  auto ring = [](const GeoRing& r) {
    if (r.size() < 4 || r.front().Lon != r.back().Lon || r.front().Lat != r.back().Lat) return false;
    for (const LonLat& p : r)
      if (!(std::fabs(p.Lon) <= 180 && std::fabs(p.Lat) <= 90)) return false;
    return true;
  };
  for (const GeoPolygon& p : band) {
    if (!ring(p.Exterior)) return false;
    for (const GeoRing& h : p.Holes)
      if (!ring(h)) return false;
  }
  return !band.empty();
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  const long double rtwTime = input.Real();
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& line : lines) line = input.Line();
  std::vector<FixCandidate> candidates(input.Byte() % 6);
  for (FixCandidate& c : candidates) {
    c.Lat = input.Real();
    c.Lon = input.Real();
    c.MajorKm = input.Real();
    c.MinorKm = input.Real();
    c.MajorBearing = input.Real();
    c.ChiSquare = input.Real();
    for (long double& r : c.Residual) r = input.Real();
  }
  std::array<GeoMultiPolygon, kLineCount> bands;
  std::array<bool, kLineCount> cut{};
  for (int k = 0; k < kLineCount; ++k) {
    GeoMultiPolygon& band = bands[k];
    GeoRing ring(input.Byte() % 32);
    for (LonLat& p : ring) {
      p.Lon = static_cast<double>(input.Real());
      p.Lat = static_cast<double>(input.Real());
    }
    if (ring.empty()) continue;
    ring.push_back(ring.front());
    bool finite = true;
    for (const LonLat& p : ring) finite &= std::isfinite(p.Lon) && std::fabs(p.Lat) <= 90;
    // The cut needs finite positions whose steps it can take the short way.
    if ((flags & 1) && finite) {
      band = CutRingAtAntimeridian(ring);
      cut[k] = true;
    } else {
      band = {{ring, {}}};
    }
  }
  TextGrid cells = MakePlotGrid();
  const std::vector<std::string_view> names = Sections(input.Rest(), 2 * kLineCount);
  for (int k = 0; k < kLineCount; ++k) {
    cells.Cell(colNearStn, k) = std::string(names[2 * k]);
    cells.Cell(colFarStn, k) = std::string(names[2 * k + 1]);
  }

  ExportScene scene;
  scene.Lines = lines;
  scene.RtwTime = rtwTime;
  for (int k = 0; k < kLineCount; ++k) {
    scene.NearNames[k] = StationName(cells.Cell(colNearStn, k));
    scene.FarNames[k] = StationName(cells.Cell(colFarStn, k));
  }
  scene.Stations = StationsInUse(lines, cells);
  scene.Bands = bands;
  scene.Candidates = candidates;
  if (flags & 2)
    for (const FixCandidate& c : candidates) scene.Ellipses95.push_back(EllipsePolygon(c, kEllipse95Scale));

  // Cut rings never cross the 180th meridian.
  for (int k = 0; k < kLineCount; ++k) {
    if (!cut[k]) continue;
    for (const GeoPolygon& p : bands[k])
      for (std::size_t v = 0; v + 1 < p.Exterior.size(); ++v)
        Check(std::fabs(p.Exterior[v + 1].Lon - p.Exterior[v].Lon) <= 180 ||
                  (std::fabs(p.Exterior[v].Lat) == 90 && p.Exterior[v].Lat == p.Exterior[v + 1].Lat),
              "a cut ring crosses the 180th meridian");
  }

  // GeoJSON.
  const std::string geoJson = GeoJsonText(scene);
  Check(ValidUtf8(geoJson), "GeoJSON: not UTF-8");
  const Json collection = JsonReader(geoJson).Document();
  const Json& features = Member(collection, "features");
  Check(features.kind == Json::Array, "GeoJSON: features not an array");
  std::array<bool, kLineCount> written{};
  std::size_t stationsWritten = 0;
  for (const Json& feature : features.items) {
    const Json& geometry = Member(feature, "geometry");
    const Json& type = Member(geometry, "type");
    const int depth = type.text == "Point" ? 0 : type.text == "Polygon" ? 2 : 3;
    CheckPositions(Member(geometry, "coordinates"), depth);
    const Json& properties = Member(feature, "properties");
    const std::string& kind = Member(properties, "kind").text;
    if (kind == "line") {
      const int row = static_cast<int>(Member(properties, "row").number);
      Check(row >= 1 && row <= kLineCount && !written[row - 1], "GeoJSON: a line's row");
      written[row - 1] = true;
      const PositionLine& line = lines[row - 1];
      Check(InUse(line), "GeoJSON: a line not in use");
      Check(Member(properties, "nearStation").text == FromLatin1(scene.NearNames[row - 1]), "GeoJSON: near name");
      const Json& far = Member(properties, "farStation");
      if (HasFar(line)) {
        Check(far.text == FromLatin1(scene.FarNames[row - 1]), "GeoJSON: far name");
      } else {
        Check(far.kind == Json::Null, "GeoJSON: a far name for an absolute line");
      }
      CheckNumber(Member(properties, "delayMs"), line.Delay, "delayMs");
      CheckNumber(Member(properties, "halfWidthMs"), line.HalfWidth, "halfWidthMs");
      CheckNumber(Member(properties, "rtwTimeMs"), rtwTime, "rtwTimeMs");
    } else if (kind == "candidate") {
      const std::size_t rank = static_cast<std::size_t>(Member(properties, "rank").number);
      Check(rank >= 1 && rank <= candidates.size(), "GeoJSON: a candidate's rank");
      CheckCandidate(properties, candidates[rank - 1]);
    } else if (kind == "station") {
      Check(stationsWritten < scene.Stations.size(), "GeoJSON: more stations than in use");
      ++stationsWritten;
      const std::string& name = Member(properties, "name").text;
      bool known = false;
      for (const StationInUse& s : scene.Stations) known |= FromLatin1(s.Name) == name;
      Check(known, "GeoJSON: a station name not in the table");
    } else {
      Check(kind == "ellipse95", "GeoJSON: a feature of unknown kind");
    }
  }
  // Every line in use whose stations and band are in range is written.
  for (int k = 0; k < kLineCount; ++k) {
    const PositionLine& line = lines[k];
    const bool stations = ExportablePosition(line.Near.Lat, line.Near.Lon) &&
                          (!HasFar(line) || ExportablePosition(line.Far.Lat, line.Far.Lon));
    if (InUse(line) && stations && BandInRange(bands[k])) Check(written[k], "GeoJSON: a line left out");
  }

  // KML.
  const std::string kml = KmlText(scene);
  Check(ValidUtf8(kml), "KML: not UTF-8");
  XmlReader xml(kml);
  xml.Document();
  std::vector<std::string> nearNames;
  for (const auto& [name, value] : xml.data)
    if (name == "nearStation") nearNames.push_back(value);
  std::size_t next = 0;
  for (int k = 0; k < kLineCount; ++k) {
    if (!written[k]) continue;
    std::string expected;
    for (char c : FromLatin1(scene.NearNames[k]))
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') expected += c;
    Check(next < nearNames.size() && nearNames[next] == expected, "KML: near name");
    ++next;
  }
  Check(next == nearNames.size(), "KML: lines other than GeoJSON's");
  for (const std::string& text : xml.coordinates) {
    const char* p = text.c_str();
    while (*p) {
      char* end = nullptr;
      const double lon = std::strtod(p, &end);
      Check(end != p && *end == ',', "KML: a coordinate pair");
      p = end + 1;
      const double lat = std::strtod(p, &end);
      Check(end != p && (*end == ' ' || *end == '\0'), "KML: a coordinate pair");
      Check(std::fabs(lon) <= 180 && std::fabs(lat) <= 90, "KML: a coordinate out of range");
      p = *end ? end + 1 : end;
    }
  }

  // The fix's JSON.
  const std::string fixJson = FixJsonText(candidates);
  Check(ValidUtf8(fixJson), "fix JSON: not UTF-8");
  const Json fix = JsonReader(fixJson).Document();
  const Json& list = Member(fix, "candidates");
  Check(list.kind == Json::Array && list.items.size() == candidates.size(), "fix JSON: not every candidate");
  for (std::size_t k = 0; k < candidates.size(); ++k) CheckCandidate(list.items[k], candidates[k]);
  return 0;
}
