#include "export/band_trace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/fix_report.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"

namespace skylarcs {

namespace {

constexpr double kPiD = static_cast<double>(Pi);
constexpr double kDegToRad = kPiD / 180;
constexpr double kOutside = -1.0;
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
// Blocks of at most this many cells a side are evaluated node by node.
constexpr int kLeafCells = 2;
// The first blocks, before any subdivision: this many cells a side, or more
// for a finer step, so that they span at least kTopBlockDeg.
constexpr int kTopCells = 64;
constexpr double kTopBlockDeg = 3.2;
// The finest tracing step, degrees: bands narrower than it allows are traced
// at this step, and may come out in pieces.
constexpr double kFinestStepDeg = 0.0005;
// The longest edge a ring keeps, degrees of longitude or latitude: readers
// that join vertices by great circles and those that join them by straight
// lines in longitude and latitude then see nearly the same region.
constexpr double kLongestEdgeDeg = 1.0;
// Half a unit of the last written decimal in both coordinates, radians.
constexpr double kRoundingReach = 0.5e-5 * 1.4143 * kDegToRad;

double RoundCoordinate(double degrees) {
  constexpr double scale = 1e5;  // kCoordinateDecimals
  return std::round(degrees * scale) / scale;
}

// Splits every edge longer than kLongestEdgeDeg into equal pieces.
GeoRing Densified(const GeoRing& ring) {
  GeoRing dense;
  dense.reserve(ring.size());
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    const LonLat a = ring[k], b = ring[k + 1];
    dense.push_back(a);
    const double length = std::max(std::fabs(b.Lon - a.Lon), std::fabs(b.Lat - a.Lat));
    const int pieces = static_cast<int>(std::ceil(length / kLongestEdgeDeg));
    for (int q = 1; q < pieces; ++q) {
      const double t = static_cast<double>(q) / pieces;
      dense.push_back({RoundCoordinate(a.Lon + t * (b.Lon - a.Lon)), RoundCoordinate(a.Lat + t * (b.Lat - a.Lat))});
    }
  }
  dense.push_back(ring.back());
  return dense;
}

// Drops repeated points and the middle one of three on one meridian or one
// parallel (the runs along the map's edges), then closes the ring. Fewer
// than three corners leave it empty.
GeoRing TidyRing(const GeoRing& raw) {
  GeoRing ring;
  ring.reserve(raw.size() + 1);
  for (LonLat p : raw) {
    p.Lon = std::clamp(RoundCoordinate(p.Lon), -180.0, 180.0);
    p.Lat = std::clamp(RoundCoordinate(p.Lat), -90.0, 90.0);
    if (!ring.empty() && ring.back().Lon == p.Lon && ring.back().Lat == p.Lat) continue;
    ring.push_back(p);
  }
  while (ring.size() > 1 && ring.front().Lon == ring.back().Lon && ring.front().Lat == ring.back().Lat) ring.pop_back();
  auto straight = [](const LonLat& a, const LonLat& b, const LonLat& c) {
    return (a.Lon == b.Lon && b.Lon == c.Lon) || (a.Lat == b.Lat && b.Lat == c.Lat);
  };
  bool changed = true;
  while (changed && ring.size() >= 3) {
    changed = false;
    GeoRing kept;
    kept.reserve(ring.size());
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
      const LonLat& prev = kept.empty() ? ring[(k + n - 1) % n] : kept.back();
      if (straight(prev, ring[k], ring[(k + 1) % n])) {
        changed = true;
        continue;
      }
      kept.push_back(ring[k]);
    }
    ring.swap(kept);
  }
  if (ring.size() < 3) return {};
  ring.push_back(ring.front());
  return Densified(ring);
}

// Crossing-number test in the longitude/latitude plane.
bool RingContains(const GeoRing& ring, LonLat p) {
  bool inside = false;
  for (std::size_t k = 0, m = ring.size() - 1; k < ring.size(); m = k++) {
    const LonLat& a = ring[k];
    const LonLat& b = ring[m];
    if ((a.Lat > p.Lat) != (b.Lat > p.Lat) && p.Lon < (b.Lon - a.Lon) * (p.Lat - a.Lat) / (b.Lat - a.Lat) + a.Lon)
      inside = !inside;
  }
  return inside;
}

// Sorts tidy rings into polygons: counterclockwise rings are exteriors, each
// clockwise ring a hole of the smallest exterior round it.
GeoMultiPolygon AssemblePolygons(const std::vector<GeoRing>& rings) {
  GeoMultiPolygon polygons;
  std::vector<double> areas;
  std::vector<const GeoRing*> holes;
  for (const GeoRing& ring : rings) {
    const double area = SignedArea(ring);
    if (area > 0) {
      polygons.push_back({ring, {}});
      areas.push_back(area);
    } else if (area < 0) {
      holes.push_back(&ring);
    }
  }
  for (const GeoRing* hole : holes) {
    int best = -1;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      if (!RingContains(polygons[k].Exterior, (*hole)[0])) continue;
      if (best < 0 || areas[k] < areas[best]) best = static_cast<int>(k);
    }
    if (best >= 0) polygons[best].Holes.push_back(*hole);
  }
  return polygons;
}

bool OnBorder(const LonLat& p) { return std::fabs(p.Lon) == 180 || std::fabs(p.Lat) == 90; }

// Distance in the longitude/latitude plane from p to the segment a-b.
double SegmentDistance(const LonLat& p, const LonLat& a, const LonLat& b) {
  const double dx = b.Lon - a.Lon, dy = b.Lat - a.Lat;
  const double length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((p.Lon - a.Lon) * dx + (p.Lat - a.Lat) * dy) / length, 0.0, 1.0) : 0;
  return std::hypot(p.Lon - a.Lon - t * dx, p.Lat - a.Lat - t * dy);
}

// Douglas-Peucker on an open ring (its first point not repeated): keeps the
// points on the map's border and as few others as leave every dropped point
// within `tolerance` degrees of the kept outline.
GeoRing Simplified(const GeoRing& ring, double tolerance) {
  const std::size_t n = ring.size();
  if (n < 4 || !(tolerance > 0)) return ring;
  std::vector<char> keep(n, 0);
  std::vector<std::size_t> anchors;
  for (std::size_t k = 0; k < n; ++k)
    if (OnBorder(ring[k])) anchors.push_back(k);
  if (anchors.size() < 2) {
    // The point farthest from the first anchor (or the first point) is another.
    const std::size_t first = anchors.empty() ? 0 : anchors[0];
    std::size_t far = first;
    double most = -1;
    for (std::size_t k = 0; k < n; ++k) {
      const double d = std::hypot(ring[k].Lon - ring[first].Lon, ring[k].Lat - ring[first].Lat);
      if (d > most) {
        most = d;
        far = k;
      }
    }
    anchors = {std::min(first, far), std::max(first, far)};
    if (anchors[0] == anchors[1]) return ring;
  }
  for (std::size_t a : anchors) keep[a] = 1;
  // Spans between consecutive anchors, the last one round to the first;
  // indices past n wrap.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const std::size_t from = anchors[k];
    const std::size_t to = k + 1 < anchors.size() ? anchors[k + 1] : anchors[0] + n;
    spans.push_back({from, to});
  }
  while (!spans.empty()) {
    const auto [from, to] = spans.back();
    spans.pop_back();
    if (to <= from + 1) continue;
    const LonLat& a = ring[from % n];
    const LonLat& b = ring[to % n];
    double most = -1;
    std::size_t worst = from;
    for (std::size_t k = from + 1; k < to; ++k) {
      const double d = SegmentDistance(ring[k % n], a, b);
      if (d > most) {
        most = d;
        worst = k;
      }
    }
    if (most <= tolerance) continue;
    keep[worst % n] = 1;
    spans.push_back({from, worst});
    spans.push_back({worst, to});
  }
  GeoRing kept;
  for (std::size_t k = 0; k < n; ++k)
    if (keep[k]) kept.push_back(ring[k]);
  return kept.size() >= 3 ? kept : ring;
}

// A node of the tracing grid: how far inside the band it lies (positive
// inside; HalfWidth - |Offset|) and its model value less Delay, whose sign
// tells which edge of the band an outside node lies beyond.
struct Sample {
  double Inside;
  double Offset;
};

// Marching squares on a longitude/latitude grid padded with a ring of
// outside nodes, so that every contour closes: along the map's edges the
// rings run exactly on the 180th meridians and the poles' parallels.
//
// Field: Sample At(double latDeg, double lonDeg, double sinLat, double
// cosLat, double sinLon, double cosLon); the sines and cosines of the grid's
// nodes are worked out once. double SlopeWithin(latDeg, lonDeg, reach): a
// bound of the change of Inside per radian within `reach` radians of the
// point, where it knows a tighter one than the tracer's `slope`. double
// HalfWidth(): the band's half width, ms.
//
// Where a cell's outside corners all lie beyond one edge of the band, the
// crossings are placed on that edge by the model value, which changes
// smoothly, not by Inside, which folds at the band's middle. The rings are
// then thinned to within `toleranceDeg`.
template <class Field>
class Tracer {
 public:
  Tracer(const Field& field, double slope, double stepDeg, double toleranceDeg)
      : field_(field),
        slope_(slope),
        tolerance_(toleranceDeg),
        nx_(std::max(2, static_cast<int>(std::lround(360.0 / stepDeg)))),
        ny_(std::max(2, static_cast<int>(std::lround(180.0 / stepDeg)))),
        topCells_(std::max(kTopCells, static_cast<int>(std::ceil(kTopBlockDeg / stepDeg)))),
        south_(nx_ + 1, kUnknown),
        north_(nx_ + 1, kUnknown),
        west_(ny_ + 1, kUnknown),
        east_(ny_ + 1, kUnknown) {
    for (int i = 0; i <= nx_; ++i) {
      sinLon_.push_back(std::sin(Lon(i) * kDegToRad));
      cosLon_.push_back(std::cos(Lon(i) * kDegToRad));
    }
    for (int j = 0; j <= ny_; ++j) {
      sinLat_.push_back(std::sin(Lat(j) * kDegToRad));
      cosLat_.push_back(std::cos(Lat(j) * kDegToRad));
    }
  }

  GeoMultiPolygon Trace() {
    next_.reserve(1 << 15);
    for (int j0 = 0; j0 < ny_; j0 += topCells_)
      for (int i0 = 0; i0 < nx_; i0 += topCells_)
        Block(i0, j0, std::min(topCells_, nx_ - i0), std::min(topCells_, ny_ - j0));
    BorderCells();
    return AssemblePolygons(Rings());
  }

 private:
  double Lon(int i) const { return -180.0 + 360.0 * i / nx_; }
  double Lat(int j) const { return -90.0 + 180.0 * j / ny_; }

  static double Sane(double v) { return v == v ? v : kOutside; }

  double Value(double latDeg, double lonDeg) const {
    const double lat = latDeg * kDegToRad, lon = lonDeg * kDegToRad;
    return Sane(field_.At(latDeg, lonDeg, std::sin(lat), std::cos(lat), std::sin(lon), std::cos(lon)).Inside);
  }

  Sample NodeValue(int i, int j) const {
    const Sample s = field_.At(Lat(j), Lon(i), sinLat_[j], cosLat_[j], sinLon_[i], cosLon_[i]);
    return s.Inside == s.Inside ? s : Sample{kOutside, kUnknown};
  }

  bool Real(int i, int j) const { return i >= 0 && i <= nx_ && j >= 0 && j <= ny_; }

  // Node values on the map's edges; a block's own evaluation wins over the
  // sign of a uniform block, which only fills what is still unknown.
  void NoteBorder(int i, int j, double v, bool evaluated) {
    auto note = [&](double& slot) {
      if (evaluated || slot != slot) slot = v;
    };
    if (j == 0) note(south_[i]);
    if (j == ny_) note(north_[i]);
    if (i == 0) note(west_[j]);
    if (i == nx_) note(east_[j]);
  }

  void NoteBlockBorder(int i0, int j0, int w, int h, double v) {
    if (j0 == 0 || j0 + h == ny_ || i0 == 0 || i0 + w == nx_) {
      for (int j = j0; j <= j0 + h; ++j)
        for (int i = i0; i <= i0 + w; ++i)
          if (j == 0 || j == ny_ || i == 0 || i == nx_) NoteBorder(i, j, v, false);
    }
  }

  // A block whose centre lies farther from zero than the field can change
  // within the block holds no edge of the region.
  void Block(int i0, int j0, int w, int h) {
    const double lat0 = Lat(j0), lat1 = Lat(j0 + h);
    const double latC = (lat0 + lat1) / 2 * kDegToRad, halfLon = (Lon(i0 + w) - Lon(i0)) / 2 * kDegToRad;
    const double v = Value((lat0 + lat1) / 2, (Lon(i0) + Lon(i0 + w)) / 2);
    // The farthest point of the block from its centre is a corner: along a
    // parallel and along a meridian the distance grows away from the centre.
    double reach = 0;
    for (double lat : {lat0 * kDegToRad, lat1 * kDegToRad}) {
      const double s = std::sin((lat - latC) / 2), t = std::sin(halfLon / 2);
      const double hav = s * s + std::cos(lat) * std::cos(latC) * t * t;
      reach = std::max(reach, 2 * std::asin(std::min(1.0, std::sqrt(hav))));
    }
    // The tracer's own slope first; the field's local bound costs more.
    auto clear = [&](double slope) { return std::fabs(v) > slope * reach * 1.05 + 1e-9; };
    if (clear(slope_) || clear(field_.SlopeWithin((lat0 + lat1) / 2, (Lon(i0) + Lon(i0 + w)) / 2, reach))) {
      NoteBlockBorder(i0, j0, w, h, v > 0 ? 1.0 : kOutside);
      return;
    }
    if (w <= kLeafCells && h <= kLeafCells) {
      Leaf(i0, j0, w, h);
      return;
    }
    const int w1 = (w + 1) / 2, h1 = (h + 1) / 2;
    Block(i0, j0, w1, h1);
    if (w > w1) Block(i0 + w1, j0, w - w1, h1);
    if (h > h1) Block(i0, j0 + h1, w1, h - h1);
    if (w > w1 && h > h1) Block(i0 + w1, j0 + h1, w - w1, h - h1);
  }

  void Leaf(int i0, int j0, int w, int h) {
    Sample values[(kLeafCells + 1) * (kLeafCells + 1)];
    auto at = [&](int i, int j) -> Sample& { return values[(j - j0) * (w + 1) + (i - i0)]; };
    for (int j = j0; j <= j0 + h; ++j) {
      for (int i = i0; i <= i0 + w; ++i) {
        at(i, j) = NodeValue(i, j);
        NoteBorder(i, j, at(i, j).Inside, true);
      }
    }
    for (int j = j0; j < j0 + h; ++j)
      for (int i = i0; i < i0 + w; ++i) Cell(i, j, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  }

  double BorderValue(int i, int j) const {
    if (!Real(i, j)) return kOutside;
    double v = kUnknown;
    if (j == 0) v = south_[i];
    else if (j == ny_) v = north_[i];
    else if (i == 0) v = west_[j];
    else if (i == nx_) v = east_[j];
    return v == v ? v : kOutside;
  }

  // The cells with a corner in the padding.
  void BorderCells() {
    auto cell = [&](int i, int j) {
      auto at = [&](int a, int b) { return Sample{BorderValue(a, b), kUnknown}; };
      Cell(i, j, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    };
    for (int j = -1; j <= ny_; ++j) {
      cell(-1, j);
      cell(nx_, j);
    }
    for (int i = 0; i < nx_; ++i) {
      cell(i, -1);
      cell(i, ny_);
    }
  }

  // Edge ids: the lower-left node in padded indices, then 0 for the edge
  // eastwards from it, 1 for the edge northwards.
  std::uint64_t EdgeId(int i, int j, int dir) const {
    return ((static_cast<std::uint64_t>(j + 1) * (nx_ + 3) + static_cast<std::uint64_t>(i + 1)) << 1) | dir;
  }

  // Where the edge from node (i, j) to its east or north neighbour crosses
  // zero; a padding node puts the crossing on the real one, so the ring runs
  // along the map's edge.
  LonLat Crossing(int i, int j, int dir, double v0, double v1) const {
    const int i1 = dir == 0 ? i + 1 : i, j1 = dir == 0 ? j : j + 1;
    const bool real0 = Real(i, j), real1 = Real(i1, j1);
    if (!real0) return {Lon(i1), Lat(j1)};
    if (!real1) return {Lon(i), Lat(j)};
    const double t = v0 / (v0 - v1);
    if (dir == 0) return {Lon(i) + t * (Lon(i + 1) - Lon(i)), Lat(j)};
    return {Lon(i), Lat(j) + t * (Lat(j + 1) - Lat(j))};
  }

  // One cell, corners counterclockwise from the lower left. Each edge
  // where the walk round the cell leaves the region starts a segment, which
  // ends at an edge where the walk comes back in, so the region lies on the
  // segment's left.
  void Cell(int i, int j, const std::array<Sample, 4>& s) {
    bool in[4];
    int mask = 0;
    bool above = false, below = false, unknown = false;
    for (int k = 0; k < 4; ++k) {
      in[k] = s[k].Inside > 0;
      mask |= in[k] << k;
      if (in[k]) continue;
      if (s[k].Offset != s[k].Offset) unknown = true;
      else if (s[k].Offset > 0) above = true;
      else below = true;
    }
    if (mask == 0 || mask == 15) return;
    std::array<double, 4> v;
    for (int k = 0; k < 4; ++k) v[k] = s[k].Inside;
    if (!unknown && above != below) {
      // Distances from the one edge, which keep the corners' sides.
      const double side = above ? 1.0 : -1.0, half = field_.HalfWidth();
      for (int k = 0; k < 4; ++k) {
        const double d = half - side * s[k].Offset;
        const double tiny = std::numeric_limits<double>::denorm_min();
        v[k] = in[k] ? std::max(d, tiny) : std::min(d, -tiny);
      }
    }
    // Edge k runs from corner k to corner k + 1: south, east, north, west.
    const std::uint64_t ids[4] = {EdgeId(i, j, 0), EdgeId(i + 1, j, 1), EdgeId(i, j + 1, 0), EdgeId(i, j, 1)};
    auto point = [&](int k) {
      switch (k) {
        case 0: return Crossing(i, j, 0, v[0], v[1]);
        case 1: return Crossing(i + 1, j, 1, v[1], v[2]);
        case 2: return Crossing(i, j + 1, 0, v[3], v[2]);
        default: return Crossing(i, j, 1, v[0], v[3]);
      }
    };
    // Every crossing starts one segment and ends another, so each segment
    // keeps only its start.
    auto segment = [&](int from, int to) { next_[ids[from]] = {ids[to], point(from)}; };
    if (mask == 5 || mask == 10) {
      // A saddle: the mean of the corners says whether the region joins
      // across the cell.
      const bool joined = (v[0] + v[1] + v[2] + v[3]) / 4 > 0;
      for (int k = 0; k < 4; ++k) {
        if (!(in[k] && !in[(k + 1) % 4])) continue;
        segment(k, joined ? (k + 1) % 4 : (k + 3) % 4);
      }
      return;
    }
    int exit = -1, entry = -1;
    for (int k = 0; k < 4; ++k) {
      if (in[k] && !in[(k + 1) % 4]) exit = k;
      if (!in[k] && in[(k + 1) % 4]) entry = k;
    }
    segment(exit, entry);
  }

  std::vector<GeoRing> Rings() {
    std::vector<GeoRing> rings;
    std::unordered_set<std::uint64_t> used;
    used.reserve(next_.size());
    for (const auto& [start, ignored] : next_) {
      if (used.count(start)) continue;
      GeoRing raw;
      std::uint64_t edge = start;
      bool closed = false;
      while (used.insert(edge).second) {
        auto found = next_.find(edge);
        if (found == next_.end()) break;
        raw.push_back(found->second.Start);
        edge = found->second.Next;
        if (edge == start) {
          closed = true;
          break;
        }
      }
      if (!closed) continue;
      GeoRing ring = TidyRing(Simplified(raw, tolerance_));
      if (!ring.empty()) rings.push_back(std::move(ring));
    }
    return rings;
  }

  const Field& field_;
  double slope_;
  double tolerance_;
  int nx_, ny_;
  int topCells_;
  std::vector<double> south_, north_, west_, east_;
  std::vector<double> sinLat_, cosLat_, sinLon_, cosLon_;
  struct Segment {
    std::uint64_t Next;  // the edge where it ends and the next one starts
    LonLat Start;
  };
  std::unordered_map<std::uint64_t, Segment> next_;
};

bool Finite(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// A line's band as a field: HalfWidth - |model value - Delay|, positive where
// the plotter paints. The model is the delay model's double-precision
// estimate (EstimatePathDelay) from unit vectors in double: a cosA within a
// few units of 2^-52 of the true one at the point LineModelValue is given
// (the node's degrees in long double), well within the kernel's conditions,
// so per end the estimated and the exact angle differ by less than
// kEstimateAngleSlack (proof 1 in geometry/path_delay.cpp). Where the estimate
// lies nearer the band's edge than that allows, LineModelValue itself decides.
class LineField {
 public:
  // `margin` widens the band on either side, ms.
  LineField(const PositionLine& line, long double rtwTime, double margin)
      : line_(line),
        rtwTime_(rtwTime),
        difference_(HasFar(line)),
        near_(Of(line.Near, rtwTime)),
        far_(difference_ ? Of(line.Far, rtwTime) : End{}),
        delay_(static_cast<double>(line.Delay)),
        margin_(margin),
        halfWidth_(static_cast<double>(line.HalfWidth) + margin),
        perRadian_(static_cast<double>(MsPerRadian(rtwTime))) {
    // kEstimateAngleSlack per end at |k| ms per radian, and the roundings of
    // the times.
    slack_ = 2 * kEstimateAngleSlack * std::fabs(perRadian_) +
             kEstimateRelativeSlack *
                 (std::fabs(delay_) + std::fabs(halfWidth_) + std::fabs(perRadian_) * 2 * kPiD + near_.H + far_.H);
  }

  double HalfWidth() const { return halfWidth_; }

  Sample At(double latDeg, double lonDeg, double sinLat, double cosLat, double sinLon, double cosLon) const {
    const double x = cosLat * cosLon, y = cosLat * sinLon, z = sinLat;
    const double model = FarMinusNear(difference_, [&](LineEnd which) {
      const End& end = which == LineEnd::Far ? far_ : near_;
      return EstimatePathDelay(end.Estimate, end.X * x + end.Y * y + end.Z * z);
    });
    const double v = halfWidth_ - std::fabs(model - delay_);
    if (std::fabs(v) > slack_) return {v, model - delay_};
    const long double lat = static_cast<long double>(latDeg) * Pi / 180;
    const long double lon = static_cast<long double>(lonDeg) * Pi / 180;
    const long double offset = LineModelValue(line_, lat, lon, rtwTime_) - line_.Delay;
    const long double exact = line_.HalfWidth + margin_ - std::fabs(offset);
    // A margin too small for a double keeps its sign: the plotter's test is strict.
    if (exact > 0)
      return {std::max(static_cast<double>(exact), std::numeric_limits<double>::denorm_min()), static_cast<double>(offset)};
    return {std::min(static_cast<double>(exact), -std::numeric_limits<double>::denorm_min()), static_cast<double>(offset)};
  }

  // A bound of |gradient| within `reach` of the point. A difference line far
  // from its stations changes much more slowly than twice a delay does. At
  // the centre the gradient is worked out; within the reach each end's part
  // k(a) u changes by at most the change of k over the angles a can take, plus
  // the turn of the unit vector u away from the station, which the Hessian of
  // a (its eigenvalues 0 and cot a) bounds by reach x max |cot a|. Infinity
  // where the reach comes near a station or its antipode.
  double SlopeWithin(double latDeg, double lonDeg, double reach) const {
    const double lat = latDeg * kDegToRad, lon = lonDeg * kDegToRad;
    const double px = std::cos(lat) * std::cos(lon), py = std::cos(lat) * std::sin(lon), pz = std::sin(lat);
    double gx = 0, gy = 0, gz = 0, change = 0;
    auto part = [&](const End& end, double sign) {
      const double cosA = std::clamp(end.X * px + end.Y * py + end.Z * pz, -1.0, 1.0);
      const double a = std::acos(cosA);
      const double lo = a - reach, hi = a + reach;
      if (lo <= 1e-6 || hi >= kPiD - 1e-6) return false;
      const double sinA = std::sin(a);
      // The derivative of the delay along the path's own angle.
      auto k = [&](double angle) {
        return DelayPerRadianAlong(end.LongPath ? 2 * kPiD - angle : angle, perRadian_, end.H);
      };
      const double kc = k(a) * (end.LongPath ? -1 : 1) * sign;
      gx += kc * (px * cosA - end.X) / sinA;
      gy += kc * (py * cosA - end.Y) / sinA;
      gz += kc * (pz * cosA - end.Z) / sinA;
      const double kMid = k(a);
      change += std::max(std::fabs(k(lo) - kMid), std::fabs(k(hi) - kMid)) +
                std::fabs(perRadian_) * reach * std::max(std::fabs(1 / std::tan(lo)), std::fabs(1 / std::tan(hi)));
      return true;
    };
    if (!part(near_, difference_ ? -1 : 1)) return std::numeric_limits<double>::infinity();
    if (difference_ && !part(far_, 1)) return std::numeric_limits<double>::infinity();
    return std::sqrt(gx * gx + gy * gy + gz * gz) + change;
  }

 private:
  struct End {
    double X = 0, Y = 0, Z = 0, H = 0;  // H = |HeightTime|
    bool LongPath = false;
    EstimateEnd Estimate;
  };

  static End Of(const StationEnd& end, long double rtwTime) {
    const long double cosLat = std::cos(end.Lat);
    return {static_cast<double>(cosLat * std::cos(end.Lon)), static_cast<double>(cosLat * std::sin(end.Lon)),
            static_cast<double>(std::sin(end.Lat)), static_cast<double>(std::fabs(end.HeightTime)), end.LongPath,
            EstimateEnd::Of(rtwTime, end.HeightTime, end.LongPath)};
  }

  const PositionLine& line_;
  long double rtwTime_;
  bool difference_;
  End near_, far_;
  double delay_, margin_, halfWidth_, perRadian_, slack_;
};

// Clips a ring in the unwrapped plane to lon within [west, west + 360] with
// the two half-planes in turn.
GeoRing ClipToWindow(const GeoRing& ring, double west) {
  GeoRing current = ring;
  for (int side = 0; side < 2; ++side) {
    const double edge = side == 0 ? west : west + 360;
    auto inside = [&](const LonLat& p) { return side == 0 ? p.Lon >= edge : p.Lon <= edge; };
    GeoRing out;
    const std::size_t n = current.size();
    for (std::size_t k = 0; k < n; ++k) {
      const LonLat& a = current[k];
      const LonLat& b = current[(k + 1) % n];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) {
        const double t = (edge - a.Lon) / (b.Lon - a.Lon);
        out.push_back({edge, a.Lat + t * (b.Lat - a.Lat)});
      }
    }
    current.swap(out);
    if (current.empty()) break;
  }
  return current;
}

// A ring round a pole, unwrapped with its first point repeated last one turn
// on, as one polygon: started where it crosses the 180th meridian, it runs
// from one side of that meridian to the other, and the pole's parallel closes
// it there. Eastwards with the region on the left is round the north pole.
// Started anywhere else, the window cut would part it into two polygons
// meeting along the meridian of its first point.
GeoPolygon RingRoundPole(const GeoRing& unwrapped, bool east) {
  const double full = east ? 360.0 : -360.0;
  const std::size_t n = unwrapped.size() - 1;  // the last point is the first one turn on
  // The first edge that crosses a 180th meridian, 180 + 360 m, the way the
  // ring turns; one on the meridian at its start counts, at its end not.
  std::size_t cut = 0;
  double meridian = unwrapped[0].Lon;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = unwrapped[k].Lon, b = unwrapped[k + 1].Lon;
    const double m = east ? 180 + 360 * std::ceil((a - 180) / 360) : 180 + 360 * std::floor((a - 180) / 360);
    if (east ? m < b : m > b) {
      cut = k;
      meridian = m;
      break;
    }
  }
  const LonLat& a = unwrapped[cut];
  const LonLat& b = unwrapped[cut + 1];
  const double t = a.Lon == b.Lon ? 0 : (meridian - a.Lon) / (b.Lon - a.Lon);
  const double crossLat = a.Lat + t * (b.Lat - a.Lat);
  // Shifted by whole turns so that the crossing lies at -180 going east, 180
  // going west.
  const double start = east ? -180.0 : 180.0;
  const double shift = start - meridian;
  GeoRing ring{{start, crossLat}};
  for (std::size_t j = 1; j <= n; ++j) {
    const std::size_t k = cut + j;
    const LonLat& p = k <= n ? unwrapped[k] : unwrapped[k - n];
    const double lon = p.Lon + shift + (k <= n ? 0 : full);
    ring.push_back({std::clamp(lon, -180.0, 180.0), p.Lat});
  }
  const double pole = east ? 90.0 : -90.0;
  ring.push_back({-start, crossLat});
  ring.push_back({-start, pole});
  ring.push_back({start, pole});
  ring.push_back(ring.front());
  return {TidyRing(ring), {}};
}

}  // namespace

double SignedArea(const GeoRing& ring) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k)
    sum += ring[k].Lon * ring[k + 1].Lat - ring[k + 1].Lon * ring[k].Lat;
  if (!ring.empty()) sum += ring.back().Lon * ring.front().Lat - ring.front().Lon * ring.back().Lat;
  return sum / 2;
}

GeoMultiPolygon TraceLineBand(const PositionLine& line, long double rtwTime, double stepDeg) {
  if (!TakesPart(line) || !std::isfinite(line.Delay) || !Finite(line.Near)) return {};
  if (HasFar(line) && !Finite(line.Far)) return {};
  if (!std::isfinite(rtwTime) || !(stepDeg > 0) || !(stepDeg <= 90)) return {};
  // The kernel's gradient bound (proof 2 in geometry/path_delay.cpp): a delay
  // changes by at most |RtwTime| / 2 pi per radian the point moves, a
  // difference of two delays by twice that, and the field no faster than the
  // model. With an RTW time of 0 every point has the same model value: the
  // band is everywhere or nowhere, and the smallest slope finds that at once.
  const double slope = std::max(DelayGradientBound(rtwTime, HasFar(line)), 1e-300);
  if (!std::isfinite(slope)) return {};
  // Nowhere is the band narrower than this, radians.
  const double narrowest = 2 * static_cast<double>(line.HalfWidth) / slope;
  // No cell's diagonal spans the band, so no band slips between the nodes
  // and each cell meets one edge of it at most.
  const double step = std::clamp(0.9 * narrowest / std::sqrt(2.0) / kDegToRad, kFinestStepDeg, stepDeg);
  // The thinning may move the outline by its tolerance, and points between
  // the kept ones by twice that; the written coordinates are rounded, and a
  // crossing placed by linear interpolation misses the curved edge by about
  // the square of the step. The band is widened by as much, so that every
  // point the plotter paints stays inside it.
  const double tolerance = std::min(0.01 * narrowest, 5e-6);
  const double stepRad = step * kDegToRad;
  const double margin = slope * (2 * tolerance + kRoundingReach + stepRad * stepRad);
  const LineField field(line, rtwTime, margin);
  return Tracer<LineField>(field, slope, step, tolerance / kDegToRad).Trace();
}

GeoMultiPolygon CutRingAtAntimeridian(const GeoRing& closedRing) {
  GeoRing ring = closedRing;
  if (ring.size() > 1 && ring.front().Lon == ring.back().Lon && ring.front().Lat == ring.back().Lat) ring.pop_back();
  if (ring.size() < 3) return {};
  for (const LonLat& p : ring)
    if (!std::isfinite(p.Lon) || !std::isfinite(p.Lat)) return {};
  // Unwrap: each step the short way round, from the first point a whole
  // number of turns moved into -180 to 180, so that the windows below stay
  // few however far out the longitudes lie.
  GeoRing unwrapped{{std::remainder(ring[0].Lon, 360.0), ring[0].Lat}};
  for (std::size_t k = 1; k <= ring.size(); ++k) {
    const LonLat& p = ring[k % ring.size()];
    const double step = std::remainder(p.Lon - ring[k - 1].Lon, 360.0);
    unwrapped.push_back({unwrapped.back().Lon + step, p.Lat});
  }
  const double turn = unwrapped.back().Lon - unwrapped.front().Lon;
  if (std::fabs(turn) > 180) {
    GeoPolygon polygon = RingRoundPole(unwrapped, turn > 0);
    if (polygon.Exterior.empty()) return {};
    return {std::move(polygon)};
  }
  unwrapped.pop_back();
  double lo = unwrapped[0].Lon, hi = lo;
  for (const LonLat& p : unwrapped) {
    lo = std::min(lo, p.Lon);
    hi = std::max(hi, p.Lon);
  }
  std::vector<GeoRing> rings;
  for (double west = std::floor((lo + 180) / 360) * 360 - 180; west < hi; west += 360) {
    GeoRing part = ClipToWindow(unwrapped, west);
    if (part.size() < 3) continue;
    for (LonLat& p : part) p.Lon -= west + 180;
    part.push_back(part.front());
    GeoRing tidy = TidyRing(part);
    if (!tidy.empty()) rings.push_back(std::move(tidy));
  }
  return AssemblePolygons(rings);
}

GeoMultiPolygon EllipsePolygon(const FixCandidate& candidate, long double sigmas, int points) {
  const long double quarter = Pi / 2 * EarthRadiusKm;
  const long double major = candidate.MajorKm * sigmas, minor = candidate.MinorKm * sigmas;
  if (!std::isfinite(major) || !std::isfinite(minor) || !(major < quarter) || !(minor < quarter)) return {};
  const std::vector<GeoPoint> outline = ErrorEllipsePoints(candidate, sigmas, points);
  if (outline.size() < 3) return {};
  GeoRing ring;
  for (auto p = outline.rbegin(); p != outline.rend(); ++p)
    ring.push_back({static_cast<double>(RadToDeg(p->Lon)), static_cast<double>(RadToDeg(p->Lat))});
  ring.push_back(ring.front());
  return CutRingAtAntimeridian(ring);
}

}  // namespace skylarcs
