// The position lines, the fix candidates and the stations in use as open
// formats: GeoJSON (RFC 7946), KML 2.2, and the candidates as plain JSON.
// Coordinates are WGS 84 longitude and latitude in degrees; every text is
// written with a full stop as decimal mark, whatever the locale.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "analysis/fix_analysis.h"
#include "geometry/constants.h"
#include "export/band_trace.h"
#include "platform/text_grid.h"
#include "tables/line_table.h"
#include "tables/position_line.h"

namespace skylarcs {

// The 95% error ellipse is the 1-sigma ellipse scaled by this.
constexpr double kEllipse95Scale = static_cast<double>(kSigmas95);
static_assert(kEllipse95Scale == 2.45);

// Everything an export shows, traced once and written in any format.
struct ExportScene {
  std::array<PositionLine, kLineCount> Lines{};
  // The station names as the table names them, without the long-path mark.
  std::array<std::string, kLineCount> NearNames, FarNames;
  std::array<GeoMultiPolygon, kLineCount> Bands;  // empty for a line not in use
  std::vector<FixCandidate> Candidates;
  std::vector<GeoMultiPolygon> Ellipses95;  // one per candidate, empty where none can be drawn
  std::vector<StationInUse> Stations;       // StationsInUse of the lines and the table's cells
  long double RtwTime = 0;
  // The contour lines of the chi-square map, where it is shown; GeoJSON
  // writes them, KML leaves them out.
  std::vector<Chi2Contour> Chi2Contours;
  // What the formats leave out because its position is out of range (a
  // latitude beyond 90 degrees, a longitude beyond 180 once a whole turn is
  // taken off, or not finite) or its band cannot be traced or traces to
  // nothing, one text each with its reason: "line 1 (LONDON): its band cannot
  // be traced", "line 2 (MADRID): its band is empty", "station
  // LONDON: its position is out of range", "candidate 2: ...".
  std::vector<std::string> LeftOut;
};

// Builds the scene from the validated `lines` under the round-the-world time
// rtwTime (ms), the position-line table's cells for the station names, and
// the candidates; traces every band and ellipse.
ExportScene MakeExportScene(const std::array<PositionLine, kLineCount>& lines, long double rtwTime,
                            const TextGrid& plotCells, std::vector<FixCandidate> candidates);

// Whether a position (radians) can be written: a finite latitude within 90
// degrees and a finite longitude within 180 once a whole turn is taken off.
bool ExportablePosition(long double lat, long double lon);

// The scene's stations (StationsInUse in tables/line_table.h).
inline const std::vector<StationInUse>& StationsInUse(const ExportScene& scene) { return scene.Stations; }

// A FeatureCollection: one MultiPolygon feature per line in use whose band
// traces to something (an empty band is left out, see LeftOut), one Point
// per candidate with its 95% ellipse as a further feature, one Point per
// station in use, and the chi-square map's contours (Chi2GeoJsonText). Nothing whose position is out of range is written (see
// LeftOut), in either format.
std::string GeoJsonText(const ExportScene& scene);

// A KML 2.2 document with the same content, each line in its own colour, the
// properties as ExtendedData under the same names (rtwTimeMs also on the
// document).
std::string KmlText(const ExportScene& scene);

// The candidates, best first, as a JSON object {"candidates": [...]}.
std::string FixJsonText(const std::vector<FixCandidate>& candidates);

// The same for an analysis of the six rows: each candidate also with
// "suspectRow" (the suspect line's row, 1 to 6, or null), "chiSquareWithout"
// (by row, null where a line takes no part or nothing was left out),
// "excludedRows" ([{"row": 4, "reason": "..."}], the lines set aside),
// "withoutRow" (the row left out to reach it, or null) and, where the height
// was fitted, "heightKm" and "heightSigmaKm".
std::string FixJsonText(const FixAnalysis& analysis);

// The chi-square map's contour lines as a FeatureCollection: each a
// LineString (a MultiLineString where it crosses the 180th meridian, cut
// there) with "kind": "chi2contour", "level": 1, 2 or 3, "deltaChiSquare"
// (2.3, 6.18 or 11.8) and "closed".
std::string Chi2GeoJsonText(const std::vector<Chi2Contour>& contours);

// The colour of a line as "#RRGGBB".
std::string HexColour(TColor colour);

}  // namespace skylarcs
