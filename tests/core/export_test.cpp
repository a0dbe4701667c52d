// The traced bands against the plotter, the rules RFC 7946 sets for polygons,
// the error ellipses across the date line and round a pole, and the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recording_host.h"
#include "analysis/chi2_map.h"
#include "analysis/fix_analysis.h"
#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "export/band_trace.h"
#include "export/geo_export.h"
#include "export/json_text.h"
#include "platform/io_error.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "render/plotter.h"
#include "tables/line_table.h"

namespace skylarcs {
namespace {

constexpr TColor kRed = 0x0000FF;
constexpr double kPi = 3.14159265358979323846;

// A candidate at (latDeg, lonDeg) with its 1-sigma ellipse, no lines taking part.
FixCandidate CandidateAt(double latDeg, double lonDeg, double majorKm, double minorKm, double bearingDeg) {
  FixCandidate fix{};
  fix.Lat = DegToRad(latDeg);
  fix.Lon = DegToRad(lonDeg);
  fix.MajorKm = majorKm;
  fix.MinorKm = minorKm;
  fix.MajorBearing = DegToRad(bearingDeg);
  for (auto& r : fix.Residual) r = NAN;
  return fix;
}

StationEnd End(double latDeg, double lonDeg, double heightKm = 300, bool longPath = false) {
  return {DegToRad(latDeg), DegToRad(lonDeg), heightKm / 150, longPath};
}

PositionLine Absolute(StationEnd near, double delay, double halfWidth) {
  PositionLine line{};
  line.Near = near;
  line.Far.Lat = NoStation;
  line.Delay = delay;
  line.HalfWidth = halfWidth;
  line.Colour = kRed;
  return line;
}

PositionLine Difference(StationEnd near, StationEnd far, double delay, double halfWidth) {
  PositionLine line = Absolute(near, delay, halfWidth);
  line.Far = far;
  return line;
}

// Checks every ring of a multipolygon against RFC 7946: closed, at least
// four positions, exterior counterclockwise and holes clockwise, positions in
// range, and no edge across the 180th meridian.
void ExpectValidRings(const GeoMultiPolygon& polygons) {
  auto ring = [](const GeoRing& r, bool exterior) {
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r.front().Lon, r.back().Lon);
    EXPECT_EQ(r.front().Lat, r.back().Lat);
    if (exterior) {
      EXPECT_GT(SignedArea(r), 0);
    } else {
      EXPECT_LT(SignedArea(r), 0);
    }
    for (std::size_t k = 0; k < r.size(); ++k) {
      EXPECT_TRUE(r[k].Lon >= -180 && r[k].Lon <= 180) << r[k].Lon;
      EXPECT_TRUE(r[k].Lat >= -90 && r[k].Lat <= 90) << r[k].Lat;
      // Only an edge along a pole's parallel may run the long way.
      if (k && std::fabs(r[k].Lon - r[k - 1].Lon) > 180) {
        EXPECT_TRUE(std::fabs(r[k].Lat) == 90 && r[k].Lat == r[k - 1].Lat) << r[k].Lat;
      }
    }
  };
  for (const GeoPolygon& p : polygons) {
    ring(p.Exterior, true);
    for (const GeoRing& h : p.Holes) ring(h, false);
  }
}

// Point-in-multipolygon in the longitude/latitude plane, with the edges
// sorted into slabs of half a degree of latitude so that a whole image of
// pixels can be tested.
class BandIndex {
 public:
  explicit BandIndex(const GeoMultiPolygon& polygons) {
    for (const GeoPolygon& p : polygons) {
      Add(p.Exterior);
      for (const GeoRing& h : p.Holes) Add(h);
    }
  }

  bool Inside(LonLat p) const {
    bool inside = false;
    auto found = slabs_.find(Slab(p.Lat));
    if (found == slabs_.end()) return false;
    for (int s : found->second) {
      const LonLat& a = edges_[s].first;
      const LonLat& b = edges_[s].second;
      if ((a.Lat > p.Lat) != (b.Lat > p.Lat) && p.Lon < (b.Lon - a.Lon) * (p.Lat - a.Lat) / (b.Lat - a.Lat) + a.Lon)
        inside = !inside;
    }
    return inside;
  }

 private:
  static int Slab(double lat) { return static_cast<int>(std::floor(lat * 2)); }
  void Add(const GeoRing& ring) {
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
      // Long edges are split into short pieces for the slabs.
      const LonLat a = ring[k], b = ring[k + 1];
      const int pieces = 1 + static_cast<int>(std::max(std::fabs(b.Lon - a.Lon), std::fabs(b.Lat - a.Lat)) / 0.5);
      for (int q = 0; q < pieces; ++q) {
        const double t0 = double(q) / pieces, t1 = double(q + 1) / pieces;
        const LonLat p0{a.Lon + t0 * (b.Lon - a.Lon), a.Lat + t0 * (b.Lat - a.Lat)};
        const LonLat p1{a.Lon + t1 * (b.Lon - a.Lon), a.Lat + t1 * (b.Lat - a.Lat)};
        const int s = static_cast<int>(edges_.size());
        edges_.push_back({p0, p1});
        for (int slab = Slab(std::min(p0.Lat, p1.Lat)); slab <= Slab(std::max(p0.Lat, p1.Lat)); ++slab)
          slabs_[slab].push_back(s);
      }
    }
  }

  std::vector<std::pair<LonLat, LonLat>> edges_;
  std::map<int, std::vector<int>> slabs_;
};

struct BandCase {
  const char* name;
  MapViewSettings view;
  PositionLine line;
  int minPainted;  // the case must paint at least this many pixels to mean anything
};

class BandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedView_ = MapView;
    savedRtw_ = RtwTime;
    savedLines_ = Lines;
    RtwTime = 138.5L;
  }
  void TearDown() override {
    MapView = savedView_;
    RtwTime = savedRtw_;
    Lines = savedLines_;
  }

 private:
  MapViewSettings savedView_;
  long double savedRtw_;
  std::array<PositionLine, kLineCount> savedLines_;
};

// Plots `line` alone in `view` and counts the pixels it paints, and those
// whose point lies outside the traced band (on the 180th meridian a point
// belongs to both edges of the map); the first few of those fail the test.
struct Painted {
  int all = 0, outside = 0;
};
Painted PaintedOutside(const PositionLine& line, const MapViewSettings& view, const BandIndex& index) {
  MapView = view;
  for (PositionLine& l : Lines) l.Near.Lat = NoStation;
  Lines[0] = line;
  testing::RecordingHost host;
  PlotPositionLines(host);
  Painted painted;
  for (int row = 0; row < Canvas::Height; ++row) {
    for (int col = 0; col < Canvas::Width; ++col) {
      if (host.Image.Pixel(col, row) != kRed) continue;
      ++painted.all;
      long double lat, lon;
      UnprojectPoint(col - 360, 180 - row, lat, lon);
      LonLat p{static_cast<double>(std::remainder(RadToDeg(lon), 360.0L)), static_cast<double>(RadToDeg(lat))};
      if (index.Inside(p) || (std::fabs(p.Lon) == 180 && index.Inside({-p.Lon, p.Lat}))) continue;
      if (++painted.outside <= 5) ADD_FAILURE() << "pixel " << col << ", " << row << " at " << p.Lat << ", " << p.Lon;
    }
  }
  return painted;
}

TEST_F(BandTest, EveryPaintedPixelLiesInTheTracedBand) {
  const MapViewSettings full{0, 0, 180, false};
  auto disc = [](double latDeg, double lonDeg, double zoom) {
    return MapViewSettings{DegToRad(lonDeg), DegToRad(latDeg), zoom * 180, true};
  };
  const BandCase cases[] = {
      {"absolute from London", full, Absolute(End(51.51, -0.13), 7.507, 0.1), 300},
      {"difference Madrid - Oslo", full, Difference(End(40.42, -3.70), End(59.91, 10.75), -1.569, 0.1), 500},
      {"across the date line", full, Absolute(End(10, 175), 3, 0.2), 150},
      {"round the north pole", full, Absolute(End(75, 40), 9.6, 0.3), 1000},
      {"round the south pole, no far station", full, Absolute(End(-80, -120), 5, 0.2), 500},
      {"long path", full, Absolute(End(35.68, 139.69, 300, true), 120, 0.3), 500},
      {"long path at the far end", full, Difference(End(51.51, -0.13), End(-33.87, 151.21, 300, true), 65, 0.5), 500},
      {"disc on the date line", disc(40, 179, 3), Absolute(End(38, 170), 4, 0.15), 500},
      {"disc at the pole", disc(89, 0, 2), Absolute(End(80, 100), 5, 0.2), 500},
      {"disc zoomed 40 on a band's edge", disc(44.43, 26.10, 40), Difference(End(41.90, 12.50), End(30.04, 31.24), 1.678, 0.1), 100},
      {"band wider than the globe's half", full, Absolute(End(0, 0), 40, 30), 1000},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(c.name);
    MapView = c.view;
    const GeoMultiPolygon band = TraceLineBand(c.line, RtwTime);
    ExpectValidRings(band);
    const Painted painted = PaintedOutside(c.line, c.view, BandIndex(band));
    EXPECT_GE(painted.all, c.minPainted);
    EXPECT_EQ(painted.outside, 0);
  }
}

// A band far narrower than the default tracing step: every pixel the
// plotter paints, in the full world and in discs zoomed up to 100 on the
// band, lies inside the traced rings themselves, with no allowance.
TEST_F(BandTest, NarrowBandsHoldEveryPaintedPixel) {
  struct NarrowCase {
    const char* name;
    PositionLine line;  // Delay 0: set to the model value at the centre
    double latDeg, lonDeg;
  };
  const NarrowCase cases[] = {
      {"absolute 0.001 ms wide", Absolute(End(51.51, -0.13), 0, 0.0005), 47.3, 12.1},
      {"difference 0.001 ms wide", Difference(End(40.42, -3.70), End(59.91, 10.75), 0, 0.0005), 44.4, 26.1},
      {"absolute 0.01 ms wide", Absolute(End(-33.87, 151.21), 0, 0.005), -20.5, 178.0},
  };
  for (const NarrowCase& c : cases) {
    PositionLine line = c.line;
    line.Delay = LineModelValue(line, DegToRad(static_cast<long double>(c.latDeg)),
                                DegToRad(static_cast<long double>(c.lonDeg)), RtwTime);
    const GeoMultiPolygon band = TraceLineBand(line, RtwTime);
    ExpectValidRings(band);
    const BandIndex index(band);
    for (double zoom : {0.0, 1.0, 10.0, 100.0}) {
      SCOPED_TRACE(std::string(c.name) + " at zoom " + std::to_string(zoom));
      const MapViewSettings view =
          zoom == 0 ? MapViewSettings{0, 0, 180, false}
                    : MapViewSettings{DegToRad(static_cast<long double>(c.lonDeg)),
                                      DegToRad(static_cast<long double>(c.latDeg)), zoom * 180, true};
      const Painted painted = PaintedOutside(line, view, index);
      EXPECT_GT(painted.all, 0);
      EXPECT_EQ(painted.outside, 0) << "of " << painted.all;
    }
  }
}

TEST_F(BandTest, BandsAreCutAtTheDateLineAndClosedAtThePole) {
  const GeoMultiPolygon dateLine = TraceLineBand(Absolute(End(10, 175), 3, 0.2), RtwTime);
  ASSERT_EQ(dateLine.size(), 2u);  // one part each side of the 180th meridian
  bool east = false, west = false;
  for (const GeoPolygon& p : dateLine) {
    for (const LonLat& q : p.Exterior) {
      east |= q.Lon == 180;
      west |= q.Lon == -180;
    }
  }
  EXPECT_TRUE(east && west);

  // A band round the pole spans every longitude; the cap inside it is a hole
  // of nothing, so the band is bounded by the two edges and the meridians.
  const GeoMultiPolygon pole = TraceLineBand(Absolute(End(75, 40), 9.6, 0.3), RtwTime);
  ASSERT_EQ(pole.size(), 1u);
  EXPECT_TRUE(pole[0].Holes.empty());
  double lo = 180, hi = -180;
  for (const LonLat& q : pole[0].Exterior) {
    lo = std::min(lo, q.Lon);
    hi = std::max(hi, q.Lon);
  }
  EXPECT_EQ(lo, -180);
  EXPECT_EQ(hi, 180);

  // An absolute line far from both edges: an annulus, the exterior with one hole.
  const GeoMultiPolygon ring = TraceLineBand(Absolute(End(0, 0), 5, 0.2), RtwTime);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].Holes.size(), 1u);
  ExpectValidRings(ring);
}

TEST_F(BandTest, LinesThatPaintNothingTraceNothing) {
  PositionLine idle = Absolute(End(0, 0), 5, 0.2);
  idle.Near.Lat = NoStation;
  EXPECT_TRUE(TraceLineBand(idle, RtwTime).empty());
  EXPECT_TRUE(TraceLineBand(Absolute(End(0, 0), 5, 0), RtwTime).empty());
  EXPECT_TRUE(TraceLineBand(Absolute(End(0, 0), 5, -1), RtwTime).empty());
  EXPECT_TRUE(TraceLineBand(Absolute(End(0, 0), NAN, 0.2), RtwTime).empty());
  RtwTime = INFINITY;
  EXPECT_TRUE(TraceLineBand(Absolute(End(0, 0), 5, 0.2), RtwTime).empty());

  // An RTW time of 0 leaves only the slant term, the same everywhere: a
  // height of 300 km is 2 ms, so a delay of 2 ms paints the whole map.
  RtwTime = 0;
  const GeoMultiPolygon world = TraceLineBand(Absolute(End(0, 0), 2, 0.2), RtwTime);
  ASSERT_EQ(world.size(), 1u);
  EXPECT_DOUBLE_EQ(SignedArea(world[0].Exterior), 360.0 * 180.0);
  EXPECT_TRUE(TraceLineBand(Absolute(End(0, 0), 5, 0.2), RtwTime).empty());
}

// Longitudes any number of turns out cut as their values within the map do;
// beyond 2^63 a step of 360 degrees is lost in the rounding, so the windows
// cannot be walked there.
TEST(RingCut, LongitudesFarOutCutAsWithinTheMap) {
  const double far = 18446744073709551616.0;      // 2^64: a whole number of turns and 16 degrees
  const double next = std::nextafter(far, 1e30);  // 4,096 degrees on: 152 once the turns are taken off
  const GeoMultiPolygon out = CutRingAtAntimeridian({{far, 0}, {next, 0}, {next, 10}, {far, 10}, {far, 0}});
  const GeoMultiPolygon in = CutRingAtAntimeridian({{16, 0}, {152, 0}, {152, 10}, {16, 10}, {16, 0}});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out[0].Exterior.size(), in[0].Exterior.size());
  for (std::size_t k = 0; k < in[0].Exterior.size(); ++k) {
    EXPECT_EQ(out[0].Exterior[k].Lon, in[0].Exterior[k].Lon);
    EXPECT_EQ(out[0].Exterior[k].Lat, in[0].Exterior[k].Lat);
  }
  EXPECT_TRUE(CutRingAtAntimeridian({{NAN, 0}, {1, 0}, {1, 1}, {NAN, 0}}).empty());
}

TEST(Ellipse, CutAtTheDateLineAndClosedRoundAPole) {
  struct Case {
    const char* name;
    double latDeg, lonDeg, majorKm, minorKm, bearingDeg;
    std::size_t parts;
    bool reachesPole;
  };
  const Case cases[] = {
      {"plain", 44.43, 26.10, 30, 10, 45, 1, false},
      {"across the date line", 0, 179.9, 300, 100, 90, 2, false},
      {"across the date line west", -20, -179.5, 300, 200, 10, 2, false},
      {"round the north pole", 89, 30, 500, 300, 0, 1, true},
      {"round the south pole", -88.5, -60, 400, 400, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixCandidate fix = CandidateAt(c.latDeg, c.lonDeg, c.majorKm, c.minorKm, c.bearingDeg);
    const GeoMultiPolygon e = EllipsePolygon(fix, 1);
    ExpectValidRings(e);
    EXPECT_EQ(e.size(), c.parts);
    bool pole = false;
    for (const GeoPolygon& p : e)
      for (const LonLat& q : p.Exterior) pole |= std::fabs(q.Lat) == 90;
    EXPECT_EQ(pole, c.reachesPole);
    const BandIndex index(e);
    EXPECT_TRUE(index.Inside({c.lonDeg, c.latDeg}));
  }
  FixCandidate wide{};
  wide.MajorKm = NAN;
  wide.MinorKm = 1;
  EXPECT_TRUE(EllipsePolygon(wide, 1).empty());
  wide.MajorKm = 5000;
  EXPECT_FALSE(EllipsePolygon(wide, 1).empty());
  EXPECT_TRUE(EllipsePolygon(wide, 2.45L).empty());  // a quarter of the globe and more
}

// Whether segments ab and cd have a point in common, touching included.
bool SegmentsMeet(LonLat a, LonLat b, LonLat c, LonLat d) {
  auto turn = [](LonLat p, LonLat q, LonLat r) {
    const double v = (q.Lon - p.Lon) * (r.Lat - p.Lat) - (q.Lat - p.Lat) * (r.Lon - p.Lon);
    return (v > 0) - (v < 0);
  };
  auto within = [](LonLat p, LonLat q, LonLat r) {  // r on the line pq: within its box?
    return std::min(p.Lon, q.Lon) <= r.Lon && r.Lon <= std::max(p.Lon, q.Lon) && std::min(p.Lat, q.Lat) <= r.Lat &&
           r.Lat <= std::max(p.Lat, q.Lat);
  };
  const int t1 = turn(a, b, c), t2 = turn(a, b, d), t3 = turn(c, d, a), t4 = turn(c, d, b);
  if (t1 != t2 && t3 != t4 && t1 * t2 <= 0 && t3 * t4 <= 0 && (t1 || t2 || t3 || t4)) return true;
  return (!t1 && within(a, b, c)) || (!t2 && within(a, b, d)) || (!t3 && within(c, d, a)) || (!t4 && within(c, d, b));
}

TEST(Ellipse, NinetyFivePercentRoundAPoleIsOnePolygonBoundedByItsParallel) {
  struct Case {
    const char* name;
    double latDeg, lonDeg, majorKm, minorKm, bearingDeg;
  };
  // 2 degrees from the pole is about 222 km: the 95% ellipse encloses it.
  const Case cases[] = {
      {"north, east of Greenwich", 88, 30, 200, 120, 20},
      {"north, near the date line", 88, -175, 300, 150, 100},
      {"south, west of Greenwich", -88, -60, 250, 140, 160},
      {"south, major axis over the pole onto the date line", -88, 0, 150, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FixCandidate fix = CandidateAt(c.latDeg, c.lonDeg, c.majorKm, c.minorKm, c.bearingDeg);
    const GeoMultiPolygon e = EllipsePolygon(fix, kEllipse95Scale);
    ExpectValidRings(e);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].Holes.empty());
    const GeoRing& ring = e[0].Exterior;
    ASSERT_GE(ring.size(), 4u);
    EXPECT_GT(SignedArea(ring), 0);
    const std::size_t m = ring.size() - 1;  // edges; the last point repeats the first
    const double pole = c.latDeg > 0 ? 90 : -90;
    // The whole parallel, from one side of the 180th meridian to the other,
    // in edges of a degree.
    double alongPole = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const LonLat a = ring[i], b = ring[i + 1];
      if (a.Lat == pole && b.Lat == pole) alongPole += b.Lon - a.Lon;
      for (std::size_t j = i + 1; j < m; ++j) {
        const LonLat p = ring[j], q = ring[j + 1];
        const bool reversed = a.Lon == q.Lon && a.Lat == q.Lat && b.Lon == p.Lon && b.Lat == p.Lat;
        EXPECT_FALSE(reversed) << "edge " << i << " repeated reversed as " << j;
        if (j == i + 1 || (i == 0 && j == m - 1)) continue;  // neighbours share a vertex
        EXPECT_FALSE(SegmentsMeet(a, b, p, q)) << "edges " << i << " and " << j << " meet";
      }
    }
    EXPECT_EQ(std::fabs(alongPole), 360);
    // Every other vertex is a point of the 95% outline or lies on the edge
    // between two such points (a long edge split), and every point of that
    // outline is a vertex.
    const std::vector<GeoPoint> outline = ErrorEllipsePoints(fix, kEllipse95Scale, 96);
    auto same = [](const LonLat& v, const GeoPoint& g) {
      const double lon = static_cast<double>(RadToDeg(g.Lon)), lat = static_cast<double>(RadToDeg(g.Lat));
      return std::fabs(v.Lat - lat) <= 2e-5 && std::fabs(std::remainder(v.Lon - lon, 360.0)) <= 2e-5;
    };
    auto anchor = [&](const LonLat& v) {
      return std::fabs(v.Lon) == 180 || std::fabs(v.Lat) == 90 ||
             std::any_of(outline.begin(), outline.end(), [&](const GeoPoint& g) { return same(v, g); });
    };
    for (std::size_t i = 0; i < m; ++i) {
      const LonLat& v = ring[i];
      if (anchor(v)) continue;
      std::size_t before = i, after = i;
      while (before > 0 && !anchor(ring[before])) --before;
      while (after < m && !anchor(ring[after])) ++after;
      const double dx = ring[after].Lon - ring[before].Lon, dy = ring[after].Lat - ring[before].Lat;
      const double off = std::fabs((v.Lon - ring[before].Lon) * dy - (v.Lat - ring[before].Lat) * dx) / std::hypot(dx, dy);
      EXPECT_LE(off, 2e-5) << "vertex " << i << " at " << v.Lon << ", " << v.Lat << " is off the ellipse";
      EXPECT_LE(std::max(std::fabs(v.Lon - ring[i + 1].Lon), std::fabs(v.Lat - ring[i + 1].Lat)), 1.0);
    }
    for (const GeoPoint& g : outline)
      EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [&](const LonLat& v) { return same(v, g); }));
    EXPECT_TRUE(BandIndex(e).Inside({c.lonDeg, c.latDeg}));
  }
}

TEST(ExportText, ColoursStationsAndNumbers) {
  EXPECT_EQ(HexColour(0x0000FF), "#FF0000");  // RED
  EXPECT_EQ(HexColour(0xFF0000), "#0000FF");  // BLUE
  EXPECT_EQ(HexColour(0x008000), "#008000");

  const long double savedRtw = RtwTime;
  RtwTime = 138.5L;
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  lines[0] = Absolute(End(51.51, -0.13), 7.507, 0.1);
  // A difference of a long and a short path that some places on the globe have.
  lines[2] = Difference(End(40.42, -3.70, 300, true), End(59.91, 10.75), -60, 0.1);
  lines[2].Colour = 0xFF0000;
  TextGrid cells = MakePlotGrid();
  cells.Cell(colNearStn, 0) = "London";
  cells.Cell(colNearStn, 2) = "#MADRID";
  cells.Cell(colFarStn, 2) = "OSLO";
  FixCandidate fix = CandidateAt(44.43, 26.10, 12, 4, 30);
  fix.ChiSquare = 0.5;
  fix.Residual[0] = 0.01;
  const ExportScene scene = MakeExportScene(lines, RtwTime, cells, {fix});
  RtwTime = savedRtw;
  EXPECT_TRUE(scene.LeftOut.empty());

  const std::string json = GeoJsonText(scene);
  EXPECT_NE(json.find("\"row\":1,\"nearStation\":\"London\""), std::string::npos);
  EXPECT_NE(json.find("\"row\":3,\"nearStation\":\"MADRID\",\"nearHeightKm\":300,\"nearLongPath\":true,"
                      "\"farStation\":\"OSLO\""),
            std::string::npos);
  EXPECT_NE(json.find("\"colour\":\"#0000FF\""), std::string::npos);
  EXPECT_NE(json.find("\"residualsMs\":[0.01,null,null,null,null,null]"), std::string::npos);
  EXPECT_NE(json.find("\"kind\":\"ellipse95\""), std::string::npos);
  EXPECT_NE(json.find("\"kind\":\"station\",\"name\":\"OSLO\",\"rows\":[3]"), std::string::npos);
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_EQ(json.find("inf"), std::string::npos);

  const std::string kml = KmlText(scene);
  EXPECT_NE(kml.find("<Style id=\"line3\"><LineStyle><color>ffff0000</color>"), std::string::npos);
  EXPECT_NE(kml.find("<name>Line 3: OSLO - MADRID</name>"), std::string::npos);

  const std::string fixes = FixJsonText({fix});
  EXPECT_NE(fixes.find("\"rank\":1,\"latitude\":44.43"), std::string::npos);
}

// Whether `text` is printable ASCII and line ends only, its brackets and
// braces outside strings balanced: JSON's shape, with no stray bytes.
bool PlainBalancedText(const std::string& text) {
  std::string open;
  bool inString = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if ((c < 0x20 || c > 0x7E) && c != '\n') return false;
    if (inString) {
      if (c == '\\') ++k;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') open += c;
    else if (c == ']' || c == '}') {
      if (open.empty() || open.back() != (c == ']' ? '[' : '{')) return false;
      open.pop_back();
    }
  }
  return open.empty() && !inString;
}

// A station or candidate whose position lies off the globe is never written:
// the line it ends, the station and the candidate are left out of both
// formats and named in LeftOut; what is in range is written as ever.
TEST(ExportText, PositionsOffTheGlobeLeftOut) {
  struct Case {
    const char* name;
    double lat, lon;  // the station FAR's position, degrees
    bool written;     // FAR is in range and written
  };
  const Case cases[] = {
      {"longitude -1E25", 51.5, -1e25, false},  {"longitude 1E25", 51.5, 1e25, false},
      {"longitude NaN", 51.5, NAN, false},      {"latitude 95", 95, 10, false},
      {"latitude -90.5", -90.5, 10, false},     {"latitude NaN", NAN, 10, false},
      {"longitude infinite", 51.5, INFINITY, false},
      {"longitude -200, a turn off", 51.5, -200, true}, {"longitude 180", 51.5, 180, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<PositionLine, kLineCount> lines{};
    for (PositionLine& l : lines) l.Near.Lat = NoStation;
    lines[0] = Absolute(End(c.lat, c.lon), 7.5, 0.2);
    lines[1] = Absolute(End(59.91, 10.75), 7.5, 0.2);
    TextGrid cells = MakePlotGrid();
    cells.Cell(colNearStn, 0) = "FAR";
    cells.Cell(colNearStn, 1) = "OSLO";
    FixCandidate fix{};
    fix.Lat = DegToRad(c.lat);
    fix.Lon = DegToRad(c.lon);
    fix.MajorKm = 12;
    fix.MinorKm = 4;
    const ExportScene scene = MakeExportScene(lines, 138.5L, cells, {fix});

    // A NaN latitude is not even a station in use, as the table sees it.
    const std::vector<std::string> leftOut =
        InUse(lines[0]) ? std::vector<std::string>{"line 1 (FAR): its band cannot be traced",
                                                   "candidate 1: its position is out of range",
                                                   "station FAR: its position is out of range"}
                        : std::vector<std::string>{"candidate 1: its position is out of range"};
    EXPECT_EQ(InUse(lines[0]), !std::isnan(c.lat));
    EXPECT_EQ(scene.LeftOut, c.written ? std::vector<std::string>{} : leftOut);
    const std::string json = GeoJsonText(scene), kml = KmlText(scene);
    EXPECT_TRUE(PlainBalancedText(json)) << json;
    for (const std::string& text : {json, kml}) {
      EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char b) { return (b >= 0x20 && b < 0x7F) || b == '\n'; }));
      EXPECT_EQ(text.find("FAR") != std::string::npos, c.written);
      EXPECT_NE(text.find("OSLO"), std::string::npos);
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.find("inf"), std::string::npos);
    }
    if (c.lon == -200) {
      EXPECT_NE(json.find("\"coordinates\":[160,51.5]},\"properties\":{\"kind\":\"station\",\"name\":\"FAR\""),
                std::string::npos);
    }
  }
}

// KML carries what GeoJSON carries: the residuals and the round-the-world
// time, station names escaped, the rows as text beside the array. A line in
// use whose band traces to nothing is left out of both, not written as an
// empty geometry.
// A band whose rings are no rings (fewer than four positions, or open) is
// left out of both formats, as a band out of range is.
TEST(ExportText, BandsThatAreNoRingsLeftOut) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  lines[0] = Absolute(End(51.51, -0.13), 7.5, 0.2);
  TextGrid cells = MakePlotGrid();
  cells.Cell(colNearStn, 0) = "LONDON";
  ExportScene scene = MakeExportScene(lines, 138.5L, cells, {});
  ASSERT_NE(GeoJsonText(scene).find("\"kind\":\"line\""), std::string::npos);
  const GeoRing shortRings[] = {{{0, 0}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  for (const GeoRing& ring : shortRings) {
    scene.Bands[0] = {{ring, {}}};
    EXPECT_EQ(GeoJsonText(scene).find("\"kind\":\"line\""), std::string::npos);
    EXPECT_EQ(KmlText(scene).find("<name>Line 1"), std::string::npos);
  }
}

TEST(ExportText, KmlAsCompleteAsGeoJson) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  const StationEnd odd = End(51.51, -0.13), madrid = End(40.42, -3.70), oslo = End(59.91, 10.75);
  lines[0] = Absolute(odd, 7.507, 0.1);
  lines[1] = Absolute(madrid, 7, 0);  // paints nothing
  lines[2] = Absolute(oslo, 7.5, 0.1);
  lines[3] = Absolute(odd, 7.6, 0.1);
  TextGrid cells = MakePlotGrid();
  const char* names[] = {"A&B<\"C\">", "MADRID", "O'SLO", "A&B<\"C\">"};
  for (int k = 0; k < 4; ++k) cells.Cell(colNearStn, k) = names[k];
  FixCandidate fix{};
  fix.Lat = DegToRad(44.43);
  fix.Lon = DegToRad(26.10);
  fix.MajorKm = 12;
  fix.MinorKm = 4;
  for (auto& r : fix.Residual) r = NAN;
  fix.Residual[0] = 0.01;
  fix.Residual[2] = -0.25;
  const ExportScene scene = MakeExportScene(lines, 138.5L, cells, {fix});
  EXPECT_TRUE(scene.Bands[1].empty());
  EXPECT_EQ(scene.LeftOut, std::vector<std::string>{"line 2 (MADRID): its band is empty"});

  struct Case {
    const char* format;
    std::string text;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"GeoJSON",
       GeoJsonText(scene),
       {"\"residualsMs\":[0.01,null,-0.25,null,null,null]", "\"row\":1,", "\"row\":3,",
        "\"rtwTimeMs\":138.5,",
        "\"kind\":\"station\",\"name\":\"A&B<\\\"C\\\">\",\"rows\":[1,4],\"rowsText\":\"1,4\"}",
        "\"name\":\"MADRID\",\"rows\":[2],\"rowsText\":\"2\"}", "\"name\":\"O'SLO\""},
       {"\"row\":2,", "\"coordinates\":[]"}},
      {"KML",
       KmlText(scene),
       {"<Data name=\"residualsMs\"><value>[0.01,null,-0.25,null,null,null]</value></Data>",
        "</Style>\n<ExtendedData><Data name=\"rtwTimeMs\"><value>138.5</value></Data></ExtendedData>",
        "<Data name=\"halfWidthMs\"><value>0.1</value></Data><Data name=\"rtwTimeMs\"><value>138.5</value></Data>",
        "<name>Line 1: A&amp;B&lt;&quot;C&quot;&gt;</name>", "<name>Line 3: O&apos;SLO</name>",
        "<Placemark><name>A&amp;B&lt;&quot;C&quot;&gt;</name><ExtendedData><Data name=\"name\"><value>"
        "A&amp;B&lt;&quot;C&quot;&gt;</value></Data><Data name=\"rows\"><value>[1,4]</value></Data>"
        "<Data name=\"rowsText\"><value>1,4</value></Data></ExtendedData><Point>",
        "<Placemark><name>MADRID</name>"},
       {"Line 2:", "<MultiGeometry></MultiGeometry>", "A&B", "<\"", "O'SLO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (const std::string& part : c.present) EXPECT_NE(c.text.find(part), std::string::npos) << part;
    for (const std::string& part : c.absent) EXPECT_EQ(c.text.find(part), std::string::npos) << part;
  }
}

// The stations the lines in use name, as exports and the fix window list
// them: once each in order of first appearance, named as first written
// without the long-path mark, one station for names that differ only in
// letter case at one position, rows counted once.
TEST(ExportText, StationsInUseOncePerStation) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  const StationEnd london = End(51.51, -0.13), oslo = End(59.91, 10.75), madrid = End(40.42, -3.70);
  lines[0] = Difference(london, oslo, 1, 0.1);
  lines[1] = Absolute(madrid, 7, 0);     // in use though it paints nothing
  lines[2] = Difference(oslo, oslo, 0, 0.1);
  lines[3] = Absolute(london, 7, 0.1);   // another letter case: the same station
  lines[4] = Absolute(london, 7, 0.1);   // another name: another station
  lines[4].Near.LongPath = true;
  TextGrid cells = MakePlotGrid();
  const char* near[kLineCount] = {"London", "MADRID", "OSLO", "LONDON", "#Londres", "IDLE"};
  const char* far[kLineCount] = {"#Oslo", "", "oslo", "", "", ""};
  for (int k = 0; k < kLineCount; ++k) {
    cells.Cell(colNearStn, k) = near[k];
    cells.Cell(colFarStn, k) = far[k];
  }
  struct Expected {
    const char* name;
    StationEnd at;
    std::vector<int> rows;
  };
  const std::vector<Expected> expected = {
      {"London", london, {1, 4}}, {"Oslo", oslo, {1, 3}}, {"MADRID", madrid, {2}}, {"Londres", london, {5}}};
  const std::vector<StationInUse> stations = StationsInUse(lines, cells);
  ASSERT_EQ(stations.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(stations[k].Name, expected[k].name);
    EXPECT_EQ(stations[k].Lat, expected[k].at.Lat);
    EXPECT_EQ(stations[k].Lon, expected[k].at.Lon);
    EXPECT_EQ(stations[k].Rows, expected[k].rows);
  }
  // Without the table's cells the names are empty and positions alone tell
  // the stations apart.
  EXPECT_EQ(StationsInUse(lines, TextGrid(kPlotCols, 0)).size(), 3u);
}

// Every traced vertex off the map's border lies on an edge of its band: the
// model value there is Delay + HalfWidth or Delay - HalfWidth.
TEST(BandEdges, VerticesLieOnTheEdgesOfTheBand) {
  constexpr long double kRtw = 138.5L;
  const std::vector<PositionLine> lines = {
      Absolute(End(51.51, -0.13), 7.507, 0.1),
      Absolute(End(-33.9, 151.2, 200), 40, 0.5),
      Difference(End(40.42, -3.70, 300, true), End(59.91, 10.75), -60, 0.1),
      Difference(End(35.2, 33.4), End(55.75, 37.6), 3, 0.2),
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE("line " + std::to_string(k));
    const PositionLine& line = lines[k];
    const GeoMultiPolygon band = TraceLineBand(line, kRtw);
    ASSERT_FALSE(band.empty());
    auto check = [&](const GeoRing& ring) {
      for (const LonLat& v : ring) {
        if (std::fabs(v.Lon) == 180 || std::fabs(v.Lat) == 90) continue;
        const long double value = LineModelValue(line, DegToRad(static_cast<long double>(v.Lat)),
                                                 DegToRad(static_cast<long double>(v.Lon)), kRtw);
        const long double off = std::min(std::fabs(value - (line.Delay + line.HalfWidth)),
                                         std::fabs(value - (line.Delay - line.HalfWidth)));
        EXPECT_LT(off, 1e-3L) << v.Lon << ", " << v.Lat;
      }
    };
    for (const GeoPolygon& polygon : band) {
      check(polygon.Exterior);
      for (const GeoRing& hole : polygon.Holes) check(hole);
    }
  }
}

// The area on the unit sphere of a counterclockwise ring, its edges taken as
// straight lines in the longitude/latitude plane: minus the integral of
// sin(lat) d(lon) round it.
double PlaneEdgeArea(const GeoRing& ring) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    const double l1 = ring[k].Lon * kPi / 180, l2 = ring[k + 1].Lon * kPi / 180;
    const double f1 = ring[k].Lat * kPi / 180, f2 = ring[k + 1].Lat * kPi / 180;
    sum -= f1 == f2 ? std::sin(f1) * (l2 - l1) : (l2 - l1) / (f2 - f1) * (std::cos(f1) - std::cos(f2));
  }
  return sum;
}

// The same with great-circle edges, as geodesic readers take them: the sum
// of the areas between each edge and the equator, each edge the short way.
double GreatCircleEdgeArea(const GeoRing& ring) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    const double dl = std::remainder(ring[k + 1].Lon - ring[k].Lon, 360.0) * kPi / 180;
    const double t1 = std::tan(ring[k].Lat * kPi / 360), t2 = std::tan(ring[k + 1].Lat * kPi / 360);
    sum -= 2 * std::atan2(std::tan(dl / 2) * (t1 + t2), 1 + t1 * t2);
  }
  return sum;
}

// Readers that join vertices by great circles and readers that join them by
// straight lines in longitude and latitude see the same regions: the rings
// carry no edge long enough for the two to part.
TEST(RingEdges, GreatCircleAndPlaneEdgesEncloseTheSameArea) {
  // A hand-worked figure first: the cap north of 60 N is 2 pi (1 - sin 60)
  // steradians, 0.8418; as the pole-closed rectangle it is the same.
  const GeoRing cap{{-180, 60}, {180, 60}, {180, 90}, {-180, 90}, {-180, 60}};
  EXPECT_NEAR(PlaneEdgeArea(cap), 2 * kPi * (1 - std::sqrt(3.0) / 2), 1e-12);

  constexpr long double kRtw = 138.5L;
  struct Case {
    const char* name;
    GeoMultiPolygon polygons;
  };
  const Case cases[] = {
      {"band round the north pole", TraceLineBand(Absolute(End(75, 40), 9.6, 0.3), kRtw)},
      {"band round the south pole", TraceLineBand(Absolute(End(-80, -120), 5, 0.2), kRtw)},
      {"annulus", TraceLineBand(Absolute(End(0, 0), 5, 0.2), kRtw)},
      {"across the date line", TraceLineBand(Absolute(End(10, 175), 3, 0.2), kRtw)},
      {"band wider than the globe's half", TraceLineBand(Absolute(End(0, 0), 40, 30), kRtw)},
      {"ellipse round the pole", EllipsePolygon(CandidateAt(88.5, 30, 400, 300, 0), 2.45L)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.polygons.empty());
    for (const GeoPolygon& p : c.polygons) {
      double plane = PlaneEdgeArea(p.Exterior), great = GreatCircleEdgeArea(p.Exterior);
      for (const GeoRing& h : p.Holes) {
        plane += PlaneEdgeArea(h);
        great += GreatCircleEdgeArea(h);
      }
      EXPECT_GT(plane, 0);
      EXPECT_NEAR(great, plane, 0.01 * plane);
    }
  }
}

// The exported 95% ellipse reaches 2.45 semi-axes from its candidate.
TEST(Ellipse, NinetyFivePercentReachesItsScaledMajorAxis) {
  FixCandidate fix = CandidateAt(44.43, 26.10, 12, 4, 30);
  fix.ChiSquare = 0.5;
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  lines[0] = Absolute(End(51.51, -0.13), 7.507, 0.1);
  TextGrid cells = MakePlotGrid();
  cells.Cell(colNearStn, 0) = "London";
  const ExportScene scene = MakeExportScene(lines, 138.5L, cells, {fix});
  ASSERT_EQ(scene.Ellipses95.size(), 1u);
  ASSERT_FALSE(scene.Ellipses95[0].empty());
  long double farthest = 0, nearest = 1e9L;
  for (const GeoPolygon& polygon : scene.Ellipses95[0]) {
    for (const LonLat& v : polygon.Exterior) {
      const long double km = GreatCircleKm(fix.Lat, fix.Lon, DegToRad(static_cast<long double>(v.Lat)),
                                           DegToRad(static_cast<long double>(v.Lon)));
      farthest = std::max(farthest, km);
      nearest = std::min(nearest, km);
    }
  }
  EXPECT_NEAR(static_cast<double>(farthest), 2.45 * 12, 0.05);
  EXPECT_NEAR(static_cast<double>(nearest), 2.45 * 4, 0.1);
}

// The GeoJSON's Points sit where their candidates and stations are.
TEST(ExportText, GeoJsonPointsAtTheirPositions) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  lines[0] = Absolute(End(51.51, -0.13), 7.507, 0.1);
  lines[1] = Difference(End(-33.9, 151.2), End(35.2, 33.4), 3, 0.2);
  TextGrid cells = MakePlotGrid();
  cells.Cell(colNearStn, 0) = "London";
  cells.Cell(colNearStn, 1) = "Sydney";
  cells.Cell(colFarStn, 1) = "Cyprus";
  FixCandidate fix{};
  fix.Lat = DegToRad(44.43);
  fix.Lon = DegToRad(-126.1);
  fix.MajorKm = 12;
  fix.MinorKm = 4;
  for (auto& r : fix.Residual) r = NAN;
  fix.Residual[0] = 0.01;
  const ExportScene scene = MakeExportScene(lines, 138.5L, cells, {fix});
  const std::string json = GeoJsonText(scene);
  std::vector<std::pair<double, double>> points;  // lon, lat
  const std::string key = "\"type\":\"Point\",\"coordinates\":[";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(json.c_str() + at + key.size(), "%lf,%lf", &lon, &lat), 2);
    points.emplace_back(lon, lat);
  }
  auto expectPoint = [&](const char* what, double latDeg, double lonDeg) {
    const bool found = std::any_of(points.begin(), points.end(), [&](const std::pair<double, double>& p) {
      return std::fabs(p.first - lonDeg) < 1e-5 && std::fabs(p.second - latDeg) < 1e-5;
    });
    EXPECT_TRUE(found) << what << " at " << latDeg << ", " << lonDeg;
  };
  expectPoint("candidate", 44.43, -126.1);
  ASSERT_EQ(scene.Stations.size(), 3u);
  expectPoint("London", 51.51, -0.13);
  expectPoint("Sydney", -33.9, 151.2);
  expectPoint("Cyprus", 35.2, 33.4);
}

// The chi-square map's contours: a line crossing the 180th meridian is cut
// there at the latitude it has there, and each carries its level.
TEST(ExportText, Chi2ContoursCutAtTheDateLine) {
  const auto vertex = [](double latDeg, double lonDeg) {
    return Chi2Vertex{0, 0, {DegToRad(static_cast<long double>(latDeg)), DegToRad(static_cast<long double>(lonDeg))}};
  };
  const std::vector<Chi2Contour> contours = {
      {2, false, {vertex(10, 170), vertex(20, -170), vertex(30, -170)}},
      {1, true, {vertex(44, 26), vertex(45, 27), vertex(44, 28), vertex(44, 26)}}};
  const std::string json = Chi2GeoJsonText(contours);
  EXPECT_TRUE(PlainBalancedText(json)) << json;
  EXPECT_NE(json.find("{\"type\":\"MultiLineString\",\"coordinates\":[[[170,10],[180,15]],[[-180,15],[-170,20],"
                      "[-170,30]]]},\"properties\":{\"kind\":\"chi2contour\",\"level\":2,\"deltaChiSquare\":6.18,"
                      "\"closed\":false"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"type\":\"LineString\",\"coordinates\":[[26,44],[27,45],[28,44],[26,44]]},\"properties\":{"
                      "\"kind\":\"chi2contour\",\"level\":1,\"deltaChiSquare\":2.3,\"closed\":true"),
            std::string::npos)
      << json;
  ExportScene scene;
  scene.Chi2Contours = contours;
  EXPECT_NE(GeoJsonText(scene).find("\"kind\":\"chi2contour\",\"level\":1"), std::string::npos);
}

// The analysis as JSON: the suspect's row, chi-square without each row (null
// where a row takes no part), the rows set aside with their reasons, the row
// left out for the fix without the suspect, and the fitted height.
TEST(ExportText, FixAnalysisJson) {
  std::array<PositionLine, kLineCount> lines{};
  for (PositionLine& l : lines) l.Near.Lat = NoStation;
  const StationEnd stations[5][2] = {{End(51.5, -0.12), End(35.2, 33.4)}, {End(48.86, 2.35), End(55.75, 37.6)},
                                     {End(41.9, 12.5), End(60.2, 24.9)}, {End(40.4, -3.7), End(30.0, 31.2)},
                                     {End(60.2, 24.9), {NoStation, 0, 0, false}}};
  for (int k = 0; k < 5; ++k) {
    lines[k] = {stations[k][0], stations[k][1], 0, 0.1L, 0};
    lines[k].Delay = LineModelValue(lines[k], DegToRad(44.43L), DegToRad(26.10L), 138.5L);
  }
  lines[1].Delay += 1.5L;  // fifteen half-widths
  lines[5] = {End(41.9, 12.5), {NoStation, 0, 0, false}, 1000, 0.1L, 0};
  const std::string json = FixJsonText(AnalyseFix(lines, 138.5L));
  EXPECT_TRUE(PlainBalancedText(json)) << json;
  EXPECT_NE(json.find("\"suspectRow\":2,\"withoutRow\":null,\"chiSquareWithout\":["), std::string::npos) << json;
  EXPECT_NE(json.find(",null],\"excludedRows\":[{\"row\":6,\"reason\":\"no place on Earth gives 1000 ms by the "
                      "short path\"}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"suspectRow\":2,\"withoutRow\":2,"), std::string::npos) << json;
  EXPECT_EQ(json.find("heightKm"), std::string::npos);
  EXPECT_NE(FixJsonText(AnalyseFix(lines, 138.5L, {.FitHeight = true})).find(",\"heightKm\":"), std::string::npos);
}

// The one JSON writer's positions and texts, as every GeoJSON of the program
// (the exports' and the night's) writes them.
TEST(JsonText, PositionsAndTextsInOneForm) {
  struct Case {
    const char* name;
    double latDeg, lonDeg;
    const char* text;
  } cases[] = {
      {"whole degrees, no trailing zeros", 46, 2, "[2,46]"},
      {"five decimals, rounded", 51.123456, -0.127758, "[-0.12776,51.12346]"},
      {"no minus zero", -0.000001, -0.000004, "[0,0]"},
      {"a longitude beyond 180 wrapped", 10, 190, "[-170,10]"},
      {"and below -180", -10, -190, "[170,-10]"},
      {"the date line kept", 0, 180, "[180,0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonPosition(DegToRad(c.latDeg), DegToRad(c.lonDeg)), c.text);
  }
  EXPECT_EQ(JsonString("TROMS\xC3\x98 \"a\\b\"\n"), "\"TROMS\xC3\x98 \\\"a\\\\b\\\"\\u000a\"");
  EXPECT_EQ(JsonNumber(0.1L), "0.1");
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  std::string out;
  EXPECT_THROW(AppendJsonCoordinate(out, 400), Exception);
  FeatureCollectionText none;
  EXPECT_EQ(none.Finish(), "{\"type\":\"FeatureCollection\",\"features\":[\n]}\n");
}

}  // namespace
}  // namespace skylarcs
