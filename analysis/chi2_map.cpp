// The chi-square map. The contours are marching squares over the grid: each
// cell of four places on the map is cut by the level where its corners lie
// on both sides, at the point of each edge that linear interpolation puts at
// the level; a saddle (two opposite corners inside) is resolved by the mean
// of the four corners, as the centre of the cell. Cut points of neighbouring
// cells share their edge, which chains the segments into lines.
#include "analysis/chi2_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "analysis/fix_fitter.h"
#include "geometry/constants.h"

namespace skylarcs {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The place a fraction t of the way from a to b along the great circle.
GeoPoint Between(const GeoPoint& a, const GeoPoint& b, double t) {
  const Vec3 u = UnitVector(a.Lat, a.Lon), v = UnitVector(b.Lat, b.Lon);
  const Vec3 w{u.X + t * (v.X - u.X), u.Y + t * (v.Y - u.Y), u.Z + t * (v.Z - u.Z)};
  return {std::atan2(w.Z, std::hypot(w.X, w.Y)), std::atan2(w.Y, w.X)};
}

// The contour lines of one level over the grid.
void TraceLevel(const Chi2Grid& grid, const std::vector<float>& delta, int level, std::vector<Chi2Contour>& out) {
  const double value = Chi2Levels[level - 1];
  const int columns = grid.Columns, rows = grid.Rows;
  const auto at = [&](int c, int r) { return static_cast<double>(delta[static_cast<std::size_t>(r) * columns + c]); };
  // Edge ids: the edge from (c, r) to (c + 1, r) is 2 (r columns + c), the
  // edge from (c, r) to (c, r + 1) one more.
  const auto horizontal = [&](int c, int r) { return 2 * (static_cast<std::int64_t>(r) * columns + c); };
  const auto vertical = [&](int c, int r) { return horizontal(c, r) + 1; };
  std::unordered_map<std::int64_t, std::array<std::int64_t, 2>> links;
  const auto link = [&](std::int64_t a, std::int64_t b) {
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
      auto [it, fresh] = links.try_emplace(from, std::array<std::int64_t, 2>{-1, -1});
      it->second[it->second[0] < 0 ? 0 : 1] = to;
    }
  };
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      const double tl = at(c, r), tr = at(c + 1, r), br = at(c + 1, r + 1), bl = at(c, r + 1);
      if (std::isnan(tl) || std::isnan(tr) || std::isnan(br) || std::isnan(bl)) continue;
      const int index = (tl < value) * 8 + (tr < value) * 4 + (br < value) * 2 + (bl < value);
      const std::int64_t top = horizontal(c, r), bottom = horizontal(c, r + 1), left = vertical(c, r),
                         right = vertical(c + 1, r);
      const bool centreInside = (tl + tr + br + bl) / 4 < value;
      switch (index) {
        case 1: case 14: link(left, bottom); break;
        case 2: case 13: link(bottom, right); break;
        case 3: case 12: link(left, right); break;
        case 4: case 11: link(top, right); break;
        case 6: case 9: link(top, bottom); break;
        case 7: case 8: link(left, top); break;
        case 5:  // top right and bottom left inside
          if (centreInside) {
            link(left, top);
            link(bottom, right);
          } else {
            link(left, bottom);
            link(top, right);
          }
          break;
        case 10:  // top left and bottom right inside
          if (centreInside) {
            link(top, right);
            link(left, bottom);
          } else {
            link(left, top);
            link(bottom, right);
          }
          break;
        default: break;
      }
    }
  }
  const auto vertex = [&](std::int64_t edge) {
    const int c0 = static_cast<int>((edge / 2) % columns), r0 = static_cast<int>((edge / 2) / columns);
    const int c1 = c0 + (edge % 2 == 0 ? 1 : 0), r1 = r0 + (edge % 2 == 0 ? 0 : 1);
    const double v0 = at(c0, r0), v1 = at(c1, r1);
    const double t = v1 != v0 ? std::clamp((value - v0) / (v1 - v0), 0.0, 1.0) : 0.5;
    const GeoPoint& p0 = grid.Points[static_cast<std::size_t>(r0) * columns + c0];
    const GeoPoint& p1 = grid.Points[static_cast<std::size_t>(r1) * columns + c1];
    return Chi2Vertex{c0 + t * (c1 - c0), r0 + t * (r1 - r0), Between(p0, p1, t)};
  };
  // Open lines first, from their ends, then the rings that are left.
  std::unordered_map<std::int64_t, bool> used;
  const auto walk = [&](std::int64_t start) {
    Chi2Contour contour{level, false, {}};
    std::int64_t previous = -1, current = start;
    while (true) {
      used[current] = true;
      contour.Points.push_back(vertex(current));
      const auto& next = links[current];
      std::int64_t step = next[0] != previous ? next[0] : next[1];
      if (next[0] == next[1]) step = next[0];  // a two-point ring
      if (step < 0) break;
      if (step == start) {
        contour.Closed = true;
        break;
      }
      if (used.count(step)) break;
      previous = current;
      current = step;
    }
    if (contour.Points.size() >= 2) out.push_back(std::move(contour));
  };
  std::vector<std::int64_t> edges;
  edges.reserve(links.size());
  for (const auto& [edge, next] : links) edges.push_back(edge);
  // The same lines in the same order on every run.
  std::sort(edges.begin(), edges.end());
  for (std::int64_t edge : edges) {
    if (links[edge][1] < 0 && !used.count(edge)) walk(edge);
  }
  for (std::int64_t edge : edges) {
    if (!used.count(edge)) walk(edge);
  }
}

// The separate regions of places below `value`, four-neighbour connected.
int CountRegions(const Chi2Grid& grid, const std::vector<float>& delta, double value) {
  const int columns = grid.Columns, rows = grid.Rows;
  std::vector<char> seen(delta.size(), 0);
  std::vector<int> stack;
  int regions = 0;
  const auto inside = [&](int p) { return delta[p] < value; };  // false for NaN
  for (int start = 0; start < static_cast<int>(delta.size()); ++start) {
    if (seen[start] || !inside(start)) continue;
    ++regions;
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int c = p % columns, r = p / columns;
      int neighbours[4];
      int count = 0;
      if (r > 0) neighbours[count++] = p - columns;
      if (r + 1 < rows) neighbours[count++] = p + columns;
      if (c > 0) neighbours[count++] = p - 1;
      else if (grid.WrapsColumns) neighbours[count++] = p + columns - 1;
      if (c + 1 < columns) neighbours[count++] = p + 1;
      else if (grid.WrapsColumns) neighbours[count++] = p - columns + 1;
      for (int i = 0; i < count; ++i) {
        const int q = neighbours[i];
        if (!seen[q] && inside(q)) {
          seen[q] = 1;
          stack.push_back(q);
        }
      }
    }
  }
  return regions;
}

}  // namespace

Chi2Grid ViewGrid(const MapViewSettings& view, int step) {
  Chi2Grid grid;
  step = std::clamp(step, 1, 360);
  grid.FirstX = -359;
  grid.FirstY = 179;
  grid.Step = step;
  grid.Columns = 718 / step + 1;
  grid.Rows = 358 / step + 1;
  grid.WrapsColumns = !view.Zoomed;
  grid.Points.reserve(static_cast<std::size_t>(grid.Columns) * grid.Rows);
  // The views' inverses in double, as a shading grid needs them (the
  // projection's own, in long double, take ten times as long): Full World's
  // 2 pixels a degree, and the orthographic disc, whose point at (a, b) disc
  // radii east and north of the centre C is sqrt(1 - a^2 - b^2) C + a E + b N.
  const double scale = static_cast<double>(view.ZoomScale);
  const double sinLat = std::sin(static_cast<double>(view.CentreLat)),
               cosLat = std::cos(static_cast<double>(view.CentreLat));
  const double sinLon = std::sin(static_cast<double>(view.CentreLon)),
               cosLon = std::cos(static_cast<double>(view.CentreLon));
  const double centre[3] = {cosLat * cosLon, cosLat * sinLon, sinLat};
  const double east[3] = {-sinLon, cosLon, 0};
  const double north[3] = {-sinLat * cosLon, -sinLat * sinLon, cosLat};
  constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
  for (int r = 0; r < grid.Rows; ++r) {
    const double y = static_cast<double>(grid.FirstY) - step * r;
    for (int c = 0; c < grid.Columns; ++c) {
      const double x = static_cast<double>(grid.FirstX) + step * c;
      if (!view.Zoomed) {
        grid.Points.push_back({y * Pi / 360, x * Pi / 360});
        continue;
      }
      const double a = x / scale, b = y / scale, outside = a * a + b * b;
      if (!(scale != 0) || !(outside <= 1)) {
        grid.Points.push_back({kNaN, 0});
        continue;
      }
      const double up = std::sqrt(1 - outside);
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = up * centre[i] + a * east[i] + b * north[i];
      grid.Points.push_back({std::atan2(p[2], std::hypot(p[0], p[1])), std::atan2(p[1], p[0])});
    }
  }
  return grid;
}

int Chi2Map::LevelAt(int column, int row) const {
  if (column < 0 || column >= Columns || row < 0 || row >= Rows) return 0;
  const float delta = Delta[static_cast<std::size_t>(row) * Columns + column];
  for (int level = 1; level <= 3; ++level) {
    if (delta < Chi2Levels[level - 1]) return level;
  }
  return 0;
}

bool Chi2Map::Ambiguous() const {
  return std::any_of(Regions.begin(), Regions.end(), [](int regions) { return regions >= 2; });
}

Chi2Map ComputeChi2Map(std::span<const PositionLine> lines, long double rtwTime, const FixAnalysis& analysis,
                       const Chi2Grid& grid) {
  Chi2Map map;
  map.Columns = grid.Columns;
  map.Rows = grid.Rows;
  const std::size_t count = static_cast<std::size_t>(grid.Columns) * grid.Rows;
  map.Delta.assign(count, kNaNf);
  if (grid.Points.size() != count || !std::isfinite(rtwTime) || !(rtwTime > 0)) return map;
  std::vector<FitMember> members = FitMembers(lines);
  std::erase_if(members, [&](const FitMember& m) {
    return std::any_of(analysis.Excluded.begin(), analysis.Excluded.end(),
                       [&](const ExcludedLine& e) { return e.Index == m.Index; });
  });
  if (members.empty()) return map;
  const FixFitter fitter(std::move(members), rtwTime);
  const FixResult* best = analysis.Candidates.empty() ? nullptr : &analysis.Candidates.front();
  const long double height =
      best && std::isfinite(best->HeightKm) ? best->HeightKm / kHeightKmPerMs : kOwnHeights;
  const EstimatedResiduals residuals(fitter, height);

  std::vector<double> chi(count, std::numeric_limits<double>::quiet_NaN());
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p < count; ++p) {
    const GeoPoint& place = grid.Points[p];
    if (std::isnan(place.Lat)) continue;
    const double cosLat = std::cos(static_cast<double>(place.Lat));
    const double px = cosLat * std::cos(static_cast<double>(place.Lon)),
                 py = cosLat * std::sin(static_cast<double>(place.Lon)), pz = std::sin(static_cast<double>(place.Lat));
    double sum = 0;
    for (std::size_t k = 0; k < residuals.Size(); ++k) {
      const double z = residuals.Z(k, px, py, pz);
      sum += z * z;
    }
    if (!std::isfinite(sum)) continue;
    chi[p] = sum;
    lowest = std::min(lowest, sum);
  }
  map.Minimum = best ? best->ChiSquare : lowest;
  if (!std::isfinite(map.Minimum)) return map;
  for (std::size_t p = 0; p < count; ++p) {
    if (!std::isnan(chi[p])) map.Delta[p] = static_cast<float>(chi[p] - static_cast<double>(map.Minimum));
  }
  for (int level = 1; level <= 3; ++level) {
    map.Regions[level - 1] = CountRegions(grid, map.Delta, Chi2Levels[level - 1]);
    TraceLevel(grid, map.Delta, level, map.Contours);
  }
  return map;
}

}  // namespace skylarcs
