// The chi-square map: over a grid of places the caller gives (the visible
// map's pixels every few pixels), chi-square above its minimum, the regions
// within 2.30, 6.18 and 11.8 of it (1, 2 and 3 sigma for two unknowns), their
// contour lines and how many separate regions each level has, so that two
// candidates fitting equally well show as two regions.
#pragma once

#include <array>
#include <limits>
#include <span>
#include <vector>

#include "analysis/fix_analysis.h"
#include "geometry/geo_point.h"
#include "geometry/map_view.h"
#include "tables/position_line.h"

namespace skylarcs {

// Chi-square above its minimum at the edges of the three regions: the 68.3,
// 95.4 and 99.7% points of chi-square with two degrees of freedom.
constexpr std::array<double, 3> Chi2Levels = {2.30, 6.18, 11.8};

// Columns x Rows places, row by row from the top; a place off the map has a
// NaN latitude.
struct Chi2Grid {
  int Columns = 0, Rows = 0;
  std::vector<GeoPoint> Points;
  // Column Columns - 1 and column 0 are neighbours (Full World's 180th meridian).
  bool WrapsColumns = false;
  // Grid place (column, row) lies at plane point (FirstX + Step column,
  // FirstY - Step row) of the map image (geometry/projection.h).
  long double FirstX = 0, FirstY = 0, Step = 1;
};

// The places of a view's pixels every `step` pixels (1 to 360), from the
// top-left pixel (plane point -359, 179) on; places outside the Zoomed
// Disc are off the map.
Chi2Grid ViewGrid(const MapViewSettings& view, int step);

// A point of a contour line: its place in grid units (fractional column and
// row) and on the Earth.
struct Chi2Vertex {
  double Column, Row;
  GeoPoint At;
};

struct Chi2Contour {
  int Level;  // 1, 2 or 3: Chi2Levels[Level - 1]
  bool Closed;  // a ring; otherwise it ends where the grid or the map does
  std::vector<Chi2Vertex> Points;
};

struct Chi2Map {
  int Columns = 0, Rows = 0;
  // By grid place: chi-square minus Minimum; NaN off the map or where
  // chi-square is not a number.
  std::vector<float> Delta;
  long double Minimum = std::numeric_limits<long double>::quiet_NaN();
  // By level: the separate regions (places within the level, four-neighbour
  // connected across the grid).
  std::array<int, 3> Regions{};
  std::vector<Chi2Contour> Contours;

  // The innermost level (1 to 3) whose region holds grid place (column,
  // row), 0 for none.
  int LevelAt(int column, int row) const;
  // Whether some level has two regions or more: candidates far apart fit
  // equally well.
  bool Ambiguous() const;
};

// The map of chi-square over the grid for the lines taking part in
// `analysis` (its excluded lines left out) under rtwTime, ms: Minimum is the
// best candidate's chi-square (the grid's lowest value where there is none),
// and with the height fitted every end takes the best candidate's height.
// The values come from the delay model's double-precision estimate.
Chi2Map ComputeChi2Map(std::span<const PositionLine> lines, long double rtwTime, const FixAnalysis& analysis,
                       const Chi2Grid& grid);

}  // namespace skylarcs
