#include "export/geo_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "export/json_text.h"
#include "platform/io_error.h"
#include "platform/text_encoding.h"
#include "platform/task_team.h"
#include "tables/line_table.h"

namespace skylarcs {

namespace {

// The table's 8-bit text is Latin-1; both formats want UTF-8.
std::string JsonText(const std::string& latin1) { return JsonString(Latin1ToUtf8(latin1)); }

std::string XmlText(const std::string& latin1) {
  std::string out;
  for (char c : Latin1ToUtf8(latin1)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and line ends are not XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

double Deg(long double radians) { return static_cast<double>(RadToDeg(radians)); }

// A longitude in degrees with a whole turn taken off where it lies beyond
// 180 either way.
double LonDeg(long double lon) {
  const double degrees = Deg(lon);
  if (degrees > 180) return degrees - 360;
  if (degrees < -180) return degrees + 360;
  return degrees;
}

// Whether every ring is a ring (closed, of four positions at least) and every
// position lies within the map's range.
bool InRange(const GeoMultiPolygon& polygons) {
  auto ringInRange = [](const GeoRing& ring) {
    if (ring.size() < 4 || ring.front().Lon != ring.back().Lon || ring.front().Lat != ring.back().Lat) return false;
    return std::all_of(ring.begin(), ring.end(), [](const LonLat& p) {
      return std::isfinite(p.Lon) && std::isfinite(p.Lat) && std::fabs(p.Lon) <= 180 && std::fabs(p.Lat) <= 90;
    });
  };
  return std::all_of(polygons.begin(), polygons.end(), [&](const GeoPolygon& polygon) {
    return ringInRange(polygon.Exterior) && std::all_of(polygon.Holes.begin(), polygon.Holes.end(), ringInRange);
  });
}

bool StationsExportable(const PositionLine& line) {
  return ExportablePosition(line.Near.Lat, line.Near.Lon) &&
         (!HasFar(line) || ExportablePosition(line.Far.Lat, line.Far.Lon));
}

// Whether a line in use can be written: its stations' positions in range and
// its band traced within the globe to something (an empty geometry shows
// nothing and some readers refuse it).
bool LineExportable(const ExportScene& scene, int k) {
  return StationsExportable(scene.Lines[k]) && !scene.Bands[k].empty() && InRange(scene.Bands[k]);
}

bool EllipseExportable(const ExportScene& scene, std::size_t k) {
  return k < scene.Ellipses95.size() && !scene.Ellipses95[k].empty() && InRange(scene.Ellipses95[k]);
}

// "lon,lat" in degrees to 5 decimals, the order both formats take.
std::string LonLat(long double lat, long double lon) {
  std::string out;
  AppendJsonCoordinate(out, std::round(LonDeg(lon) * 1e5) / 1e5);
  out += ',';
  AppendJsonCoordinate(out, std::round(Deg(lat) * 1e5) / 1e5);
  return out;
}

void AppendJsonRing(std::string& out, const GeoRing& ring) {
  out += '[';
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (k) out += ',';
    out += '[';
    AppendJsonCoordinate(out, ring[k].Lon);
    out += ',';
    AppendJsonCoordinate(out, ring[k].Lat);
    out += ']';
  }
  out += ']';
}

void AppendJsonPolygon(std::string& out, const GeoPolygon& polygon) {
  out += '[';
  AppendJsonRing(out, polygon.Exterior);
  for (const GeoRing& hole : polygon.Holes) {
    out += ',';
    AppendJsonRing(out, hole);
  }
  out += ']';
}

void AppendJsonMultiPolygon(std::string& out, const GeoMultiPolygon& polygons) {
  out += "{\"type\":\"MultiPolygon\",\"coordinates\":[";
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    if (k) out += ',';
    AppendJsonPolygon(out, polygons[k]);
  }
  out += "]}";
}

// Numbers by row as a JSON array, null where there is none.
template <class Values>
std::string JsonNumbers(const Values& values) {
  std::string out = "[";
  bool first = true;
  for (long double v : values) {
    out += (first ? "" : ",") + JsonNumber(v);
    first = false;
  }
  return out + "]";
}

// A station's rows as a JSON array, "[1,4]", and as text, "1,4", which
// readers that drop arrays (GeoPackage, shapefiles) keep.
std::string RowsText(const StationInUse& s) {
  std::string out;
  for (std::size_t k = 0; k < s.Rows.size(); ++k) out += (k ? "," : "") + std::to_string(s.Rows[k]);
  return out;
}

// A candidate of FindFixes (FixCandidate) or of AnalyseFix (FixResult).
template <class Fix>
std::string CandidateProperties(const Fix& c, std::size_t rank) {
  return "\"rank\":" + std::to_string(rank) + ",\"latitude\":" + JsonNumber(Deg(c.Lat)) +
         ",\"longitude\":" + JsonNumber(Deg(c.Lon)) + ",\"locator\":" + JsonText(MaidenheadLocator(c.Lat, c.Lon)) +
         ",\"chiSquare\":" + JsonNumber(c.ChiSquare) + ",\"majorKm\":" + JsonNumber(c.MajorKm) +
         ",\"minorKm\":" + JsonNumber(c.MinorKm) + ",\"majorBearingDeg\":" + JsonNumber(Deg(c.MajorBearing)) +
         ",\"residualsMs\":" + JsonNumbers(c.Residual);
}

// KML colours are aabbggrr, which is a TColor's own byte order behind the alpha.
std::string KmlColour(TColor colour, const char* alpha) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%06x", alpha, static_cast<unsigned>(colour & 0xFFFFFF));
  return buf;
}

void AppendKmlRing(std::string& out, const GeoRing& ring) {
  out += "<LinearRing><coordinates>";
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (k) out += ' ';
    AppendJsonCoordinate(out, ring[k].Lon);
    out += ',';
    AppendJsonCoordinate(out, ring[k].Lat);
  }
  out += "</coordinates></LinearRing>";
}

void AppendKmlPolygons(std::string& out, const GeoMultiPolygon& polygons) {
  out += "<MultiGeometry>";
  for (const GeoPolygon& polygon : polygons) {
    out += "<Polygon><outerBoundaryIs>";
    AppendKmlRing(out, polygon.Exterior);
    out += "</outerBoundaryIs>";
    for (const GeoRing& hole : polygon.Holes) {
      out += "<innerBoundaryIs>";
      AppendKmlRing(out, hole);
      out += "</innerBoundaryIs>";
    }
    out += "</Polygon>";
  }
  out += "</MultiGeometry>";
}

void AppendKmlData(std::string& out, const std::vector<std::pair<std::string, std::string>>& data) {
  out += "<ExtendedData>";
  for (const auto& [name, value] : data) out += "<Data name=\"" + name + "\"><value>" + XmlText(value) + "</value></Data>";
  out += "</ExtendedData>";
}

std::string KmlPoint(long double lat, long double lon) {
  return "<Point><coordinates>" + LonLat(lat, lon) + "</coordinates></Point>";
}

}  // namespace

bool ExportablePosition(long double lat, long double lon) {
  const double latDeg = Deg(lat), lonDeg = LonDeg(lon);
  return std::isfinite(latDeg) && std::isfinite(lonDeg) && std::fabs(latDeg) <= 90 && std::fabs(lonDeg) <= 180;
}

std::string HexColour(TColor colour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", RedOf(colour), GreenOf(colour), BlueOf(colour));
  return buf;
}

ExportScene MakeExportScene(const std::array<PositionLine, kLineCount>& lines, long double rtwTime,
                            const TextGrid& plotCells, std::vector<FixCandidate> candidates) {
  ExportScene scene;
  scene.Lines = lines;
  scene.RtwTime = rtwTime;
  for (int k = 0; k < kLineCount && k < plotCells.RowCount(); ++k) {
    scene.NearNames[k] = StationName(plotCells.Cell(colNearStn, k));
    scene.FarNames[k] = StationName(plotCells.Cell(colFarStn, k));
  }
  scene.Stations = StationsInUse(lines, plotCells);
  // The bands are independent; trace them side by side.
  TaskTeam team(TaskTeam::HelpersForThisMachine(kLineCount - 1));
  team.Run(kLineCount, [&](int k) { scene.Bands[k] = TraceLineBand(scene.Lines[k], rtwTime); });
  scene.Candidates = std::move(candidates);
  for (const FixCandidate& c : scene.Candidates) {
    scene.Ellipses95.push_back(EllipsePolygon(c, kEllipse95Scale));
  }
  for (int k = 0; k < kLineCount; ++k)
    if (InUse(scene.Lines[k]) && !LineExportable(scene, k)) {
      const std::string names =
          HasFar(scene.Lines[k]) ? scene.FarNames[k] + " - " + scene.NearNames[k] : scene.NearNames[k];
      const bool empty = StationsExportable(scene.Lines[k]) && scene.Bands[k].empty();
      scene.LeftOut.push_back("line " + std::to_string(k + 1) + " (" + names + "): " +
                              (empty ? "its band is empty" : "its band cannot be traced"));
    }
  for (std::size_t k = 0; k < scene.Candidates.size(); ++k)
    if (!ExportablePosition(scene.Candidates[k].Lat, scene.Candidates[k].Lon))
      scene.LeftOut.push_back("candidate " + std::to_string(k + 1) + ": its position is out of range");
  for (const StationInUse& s : scene.Stations)
    if (!ExportablePosition(s.Lat, s.Lon)) scene.LeftOut.push_back("station " + s.Name + ": its position is out of range");
  return scene;
}

namespace {

// The features of the contour lines.
void AppendChi2Features(FeatureCollectionText& features, const std::vector<Chi2Contour>& contours) {
  for (const Chi2Contour& contour : contours) {
    // Cut where a step crosses the 180th meridian, at the latitude the step
    // has there.
    std::vector<std::vector<std::pair<double, double>>> parts(1);
    for (std::size_t k = 0; k < contour.Points.size(); ++k) {
      const GeoPoint& p = contour.Points[k].At;
      if (!ExportablePosition(p.Lat, p.Lon)) continue;
      const double lon = LonDeg(p.Lon), lat = Deg(p.Lat);
      if (!parts.back().empty() && std::fabs(lon - parts.back().back().first) > 180) {
        const auto [lon0, lat0] = parts.back().back();
        const double edge = lon0 > 0 ? 180 : -180;
        const double span = (lon0 > 0 ? 360 - lon0 + lon : -360 - lon0 + lon);
        const double crossLat = lat0 + (lat - lat0) * (edge - lon0) / span;
        parts.back().push_back({edge, crossLat});
        parts.push_back({{-edge, crossLat}});
      }
      parts.back().push_back({lon, lat});
    }
    std::erase_if(parts, [](const auto& part) { return part.size() < 2; });
    if (parts.empty()) continue;
    std::string& out = features.Feature();
    const auto appendLine = [&out](const std::vector<std::pair<double, double>>& part) {
      out += '[';
      for (std::size_t k = 0; k < part.size(); ++k) {
        out += k ? ",[" : "[";
        AppendJsonCoordinate(out, std::round(part[k].first * 1e5) / 1e5);
        out += ',';
        AppendJsonCoordinate(out, std::round(part[k].second * 1e5) / 1e5);
        out += ']';
      }
      out += ']';
    };
    out += "{\"type\":\"Feature\",\"geometry\":{\"type\":";
    if (parts.size() == 1) {
      out += "\"LineString\",\"coordinates\":";
      appendLine(parts[0]);
    } else {
      out += "\"MultiLineString\",\"coordinates\":[";
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += ',';
        appendLine(parts[k]);
      }
      out += ']';
    }
    out += "},\"properties\":{\"kind\":\"chi2contour\",\"level\":" + std::to_string(contour.Level) +
           ",\"deltaChiSquare\":" + JsonNumber(Chi2Levels[contour.Level - 1]) +
           ",\"closed\":" + JsonBool(contour.Closed) + ",\"stroke\":\"#000000\",\"stroke-width\":" +
           std::to_string(4 - contour.Level) + "}}";
  }
}

}  // namespace

std::string GeoJsonText(const ExportScene& scene) {
  FeatureCollectionText features;
  for (int k = 0; k < kLineCount; ++k) {
    const PositionLine& line = scene.Lines[k];
    if (!InUse(line) || !LineExportable(scene, k)) continue;
    const bool far = HasFar(line);
    const std::string colour = HexColour(line.Colour);
    std::string& out = features.Feature();
    out += "{\"type\":\"Feature\",\"geometry\":";
    AppendJsonMultiPolygon(out, scene.Bands[k]);
    out += ",\"properties\":{\"kind\":\"line\",\"row\":" + std::to_string(k + 1) +
           ",\"nearStation\":" + JsonText(scene.NearNames[k]) +
           ",\"nearHeightKm\":" + JsonNumber(line.Near.HeightTime * kHeightKmPerMs) +
           ",\"nearLongPath\":" + JsonBool(line.Near.LongPath) +
           ",\"farStation\":" + (far ? JsonText(scene.FarNames[k]) : "null") +
           ",\"farHeightKm\":" + (far ? JsonNumber(line.Far.HeightTime * kHeightKmPerMs) : "null") +
           ",\"farLongPath\":" + (far ? JsonBool(line.Far.LongPath) : "null") +
           ",\"delayMs\":" + JsonNumber(line.Delay) + ",\"halfWidthMs\":" + JsonNumber(line.HalfWidth) +
           ",\"rtwTimeMs\":" + JsonNumber(scene.RtwTime) + ",\"colour\":\"" + colour +
           // simplestyle names, which several web maps draw by
           "\",\"fill\":\"" + colour + "\",\"fill-opacity\":0.5,\"stroke\":\"" + colour + "\",\"stroke-width\":1}}";
  }
  for (std::size_t k = 0; k < scene.Candidates.size(); ++k) {
    const FixCandidate& c = scene.Candidates[k];
    if (!ExportablePosition(c.Lat, c.Lon)) continue;
    features.AddPoint(c.Lat, c.Lon, "\"kind\":\"candidate\"," + CandidateProperties(c, k + 1));
    if (EllipseExportable(scene, k)) {
      std::string& out = features.Feature();
      out += "{\"type\":\"Feature\",\"geometry\":";
      const GeoMultiPolygon& ellipse = scene.Ellipses95[k];
      if (ellipse.size() == 1) {
        out += "{\"type\":\"Polygon\",\"coordinates\":";
        AppendJsonPolygon(out, ellipse[0]);
        out += '}';
      } else {
        AppendJsonMultiPolygon(out, ellipse);
      }
      out += ",\"properties\":{\"kind\":\"ellipse95\",\"rank\":" + std::to_string(k + 1) +
             ",\"sigma\":2.45,\"fill-opacity\":0,\"stroke\":\"#000000\"}}";
    }
  }
  for (const StationInUse& s : scene.Stations) {
    if (!ExportablePosition(s.Lat, s.Lon)) continue;
    const std::string rows = RowsText(s);
    features.AddPoint(s.Lat, s.Lon,
                      "\"kind\":\"station\",\"name\":" + JsonText(s.Name) + ",\"rows\":[" + rows +
                          "],\"rowsText\":" + JsonText(rows));
  }
  AppendChi2Features(features, scene.Chi2Contours);
  return features.Finish();
}

std::string KmlText(const ExportScene& scene) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>Skylarcs</name>\n";
  for (int k = 0; k < kLineCount; ++k) {
    const TColor colour = scene.Lines[k].Colour;
    out += "<Style id=\"line" + std::to_string(k + 1) + "\"><LineStyle><color>" + KmlColour(colour, "ff") +
           "</color><width>1</width></LineStyle><PolyStyle><color>" + KmlColour(colour, "80") +
           "</color></PolyStyle></Style>\n";
  }
  out += "<Style id=\"ellipse95\"><LineStyle><color>ff000000</color><width>2</width></LineStyle>"
         "<PolyStyle><fill>0</fill></PolyStyle></Style>\n";
  AppendKmlData(out, {{"rtwTimeMs", JsonNumber(scene.RtwTime)}});
  out += "\n<Folder><name>Position lines</name>\n";
  for (int k = 0; k < kLineCount; ++k) {
    const PositionLine& line = scene.Lines[k];
    if (!InUse(line) || !LineExportable(scene, k)) continue;
    const bool far = HasFar(line);
    const std::string title = far ? scene.FarNames[k] + " - " + scene.NearNames[k] : scene.NearNames[k];
    out += "<Placemark><name>Line " + std::to_string(k + 1) + ": " + XmlText(title) + "</name><styleUrl>#line" +
           std::to_string(k + 1) + "</styleUrl>";
    AppendKmlData(out, {{"row", std::to_string(k + 1)},
                        {"nearStation", scene.NearNames[k]},
                        {"nearHeightKm", JsonNumber(line.Near.HeightTime * kHeightKmPerMs)},
                        {"nearLongPath", JsonBool(line.Near.LongPath)},
                        {"farStation", far ? scene.FarNames[k] : ""},
                        {"farHeightKm", far ? JsonNumber(line.Far.HeightTime * kHeightKmPerMs) : ""},
                        {"farLongPath", far ? JsonBool(line.Far.LongPath) : ""},
                        {"delayMs", JsonNumber(line.Delay)},
                        {"halfWidthMs", JsonNumber(line.HalfWidth)},
                        {"rtwTimeMs", JsonNumber(scene.RtwTime)},
                        {"colour", HexColour(line.Colour)}});
    AppendKmlPolygons(out, scene.Bands[k]);
    out += "</Placemark>\n";
  }
  out += "</Folder>\n<Folder><name>Fix candidates</name>\n";
  for (std::size_t k = 0; k < scene.Candidates.size(); ++k) {
    const FixCandidate& c = scene.Candidates[k];
    if (!ExportablePosition(c.Lat, c.Lon)) continue;
    const std::string locator = MaidenheadLocator(c.Lat, c.Lon);
    out += "<Placemark><name>" + std::to_string(k + 1) + ": " + XmlText(locator) + "</name>";
    AppendKmlData(out, {{"rank", std::to_string(k + 1)},
                        {"locator", locator},
                        {"chiSquare", JsonNumber(c.ChiSquare)},
                        {"majorKm", JsonNumber(c.MajorKm)},
                        {"minorKm", JsonNumber(c.MinorKm)},
                        {"majorBearingDeg", JsonNumber(Deg(c.MajorBearing))},
                        {"residualsMs", JsonNumbers(c.Residual)}});
    out += KmlPoint(c.Lat, c.Lon) + "</Placemark>\n";
    if (EllipseExportable(scene, k)) {
      out += "<Placemark><name>" + std::to_string(k + 1) + ": 95% ellipse</name><styleUrl>#ellipse95</styleUrl>";
      AppendKmlPolygons(out, scene.Ellipses95[k]);
      out += "</Placemark>\n";
    }
  }
  out += "</Folder>\n<Folder><name>Stations</name>\n";
  for (const StationInUse& s : scene.Stations) {
    if (!ExportablePosition(s.Lat, s.Lon)) continue;
    const std::string rows = RowsText(s);
    out += "<Placemark><name>" + XmlText(s.Name) + "</name>";
    AppendKmlData(out, {{"name", s.Name}, {"rows", "[" + rows + "]"}, {"rowsText", rows}});
    out += KmlPoint(s.Lat, s.Lon) + "</Placemark>\n";
  }
  out += "</Folder>\n</Document>\n</kml>\n";
  return out;
}

std::string Chi2GeoJsonText(const std::vector<Chi2Contour>& contours) {
  FeatureCollectionText features;
  AppendChi2Features(features, contours);
  return features.Finish();
}

std::string FixJsonText(const FixAnalysis& analysis) {
  std::string excluded = "[";
  for (std::size_t k = 0; k < analysis.Excluded.size(); ++k) {
    excluded += std::string(k ? "," : "") + "{\"row\":" + std::to_string(analysis.Excluded[k].Index + 1) +
                ",\"reason\":" + JsonText(analysis.Excluded[k].Reason) + "}";
  }
  excluded += "]";
  const auto row = [](const std::optional<std::size_t>& index) {
    return index ? std::to_string(*index + 1) : std::string("null");
  };
  std::string out = "{\"candidates\":[";
  for (std::size_t k = 0; k < analysis.Candidates.size(); ++k) {
    const FixResult& c = analysis.Candidates[k];
    out += std::string(k ? ",\n" : "\n") + "{" + CandidateProperties(c, k + 1) +
           ",\"degreesOfFreedom\":" + std::to_string(c.DegreesOfFreedom) + ",\"suspectRow\":" + row(analysis.Suspect) +
           ",\"withoutRow\":" + row(c.Without) + ",\"chiSquareWithout\":" + JsonNumbers(c.ChiSquareWithout) +
           ",\"excludedRows\":" + excluded;
    if (!std::isnan(c.HeightKm)) {
      out += ",\"heightKm\":" + JsonNumber(c.HeightKm) + ",\"heightSigmaKm\":" + JsonNumber(c.HeightSigmaKm);
    }
    out += "}";
  }
  out += "\n]}\n";
  return out;
}

std::string FixJsonText(const std::vector<FixCandidate>& candidates) {
  std::string out = "{\"candidates\":[";
  for (std::size_t k = 0; k < candidates.size(); ++k)
    out += std::string(k ? ",\n" : "\n") + "{" + CandidateProperties(candidates[k], k + 1) + "}";
  out += "\n]}\n";
  return out;
}

}  // namespace skylarcs
