#include "geometry/projection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/pixel_mapping.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

constexpr long double kTiny = 1e-12L;  // "to rounding", in pixels or radians

class Projection : public ::testing::Test {
 protected:
  static void Disc(long double latDeg, long double lonDeg, long double scale) {
    MapView = {DegToRad(lonDeg), DegToRad(latDeg), scale, true};
  }

 private:
  testing::ProgramStateGuard state_;
};

struct ForwardCase {
  const char* name;
  long double latDeg, lonDeg;
  long double x, y;
  bool visible;
};

TEST_F(Projection, FullWorldForward) {
  MapView = {0, 0, 180, false};
  const ForwardCase cases[] = {
      {"origin", 0, 0, 0, 0, true},
      {"north-east corner", 90, 180, 360, 180, true},
      {"south-west corner", -90, -180, -360, -180, true},
      {"London", 51.5L, -0.12L, -0.24L, 103, true},
  };
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    long double x = -1, y = -1;
    bool visible = false;
    ProjectPoint(DegToRad(c.latDeg), DegToRad(c.lonDeg), x, y, visible);
    EXPECT_NEAR(x, c.x, kTiny);
    EXPECT_NEAR(y, c.y, kTiny);
    EXPECT_TRUE(visible);
  }
}

TEST_F(Projection, FullWorldCornersFallOnePastTheImage) {
  MapView = {0, 0, 180, false};
  long double x, y;
  bool visible = false;
  ProjectPoint(Pi / 2, Pi, x, y, visible);
  EXPECT_EQ(PlaneToColumn(x), 720);
  EXPECT_EQ(PlaneToRow(y), 0);
  ProjectPoint(-Pi / 2, -Pi, x, y, visible);
  EXPECT_EQ(PlaneToColumn(x), 0);
  EXPECT_EQ(PlaneToRow(y), 360);
}

TEST_F(Projection, FullWorldInverseOfCornerPixels) {
  MapView = {0, 0, 180, false};
  long double lat, lon;
  UnprojectPoint(ColumnToPlaneX(0), RowToPlaneY(0), lat, lon);
  EXPECT_EQ(lat, Pi / 2);
  EXPECT_EQ(lon, -Pi);
  UnprojectPoint(ColumnToPlaneX(719), RowToPlaneY(359), lat, lon);
  EXPECT_NEAR(lon, DegToRad(179.5L), kTiny);
  EXPECT_NEAR(lat, DegToRad(-89.5L), kTiny);
}

TEST_F(Projection, DiscForward) {
  Disc(0, 0, 180);
  const ForwardCase cases[] = {
      {"30 N on the centre meridian", 30, 0, 0, 90, true},
      {"10 W", 0, -10, -180 * std::sin(DegToRad(10)), 0, true},
      {"10 E", 0, 10, 180 * std::sin(DegToRad(10)), 0, true},
      {"antipode", 0, 180, 0, 0, false},
      {"opposite meridian, east", 30, 180, 0, 90, false},
      {"opposite meridian, west", 30, -180, 0, 90, false},
      {"45 S 45 W", -45, -45, -90, -180 * std::sin(DegToRad(45)), true},
  };
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    long double x = -1, y = -1;
    bool visible = !c.visible;
    ProjectPoint(DegToRad(c.latDeg), DegToRad(c.lonDeg), x, y, visible);
    EXPECT_NEAR(x, c.x, 1e-9L);
    EXPECT_NEAR(y, c.y, 1e-9L);
    EXPECT_EQ(visible, c.visible);
  }
}

TEST_F(Projection, DiscHorizonLandsOnTheRim) {
  Disc(0, 0, 180);
  long double x, y;
  bool visible = true;
  ProjectPoint(0, Pi / 2, x, y, visible);
  EXPECT_NEAR(x, 180, 1e-9L);
  EXPECT_NEAR(y, 0, 1e-9L);
}

TEST_F(Projection, DiscCentreFailsAndLeavesVisibleAlone) {
  Disc(0, 0, 180);
  for (bool before : {true, false}) {
    long double x = 5, y = 5;
    bool visible = before;
    ProjectPoint(0, 0, x, y, visible);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(visible, before);
  }
}

TEST_F(Projection, DiscInverse) {
  Disc(40, -20, 180);
  long double lat, lon;
  UnprojectPoint(0, 0, lat, lon);
  EXPECT_NEAR(lat, DegToRad(40), kTiny);
  EXPECT_NEAR(lon, DegToRad(-20), kTiny);

  Disc(0, 0, 180);
  UnprojectPoint(0, 180, lat, lon);
  EXPECT_EQ(lat, Pi / 2) << "on the rim";
  UnprojectPoint(0, 181, lat, lon);
  EXPECT_EQ(lat, Pi) << "off the disc";
  EXPECT_EQ(lon, 0);
  UnprojectPoint(128, 128, lat, lon);
  EXPECT_EQ(lat, Pi) << "off the disc on a diagonal";
}

TEST_F(Projection, DiscInverseWrapsAcrossTheDateLine) {
  Disc(0, 170, 180);
  long double lat, lon;
  UnprojectPoint(180 * std::sin(DegToRad(20)), 0, lat, lon);  // 20 degrees east of the centre
  EXPECT_NEAR(lon, DegToRad(190 - 360), 1e-9L);
  EXPECT_NEAR(lat, 0, 1e-9L);
}

TEST_F(Projection, ZeroZoomScale) {
  Disc(10, 10, 0);
  long double lat, lon, x = 7, y = 7;
  bool visible = true;
  for (int px : {0, 1, -300}) {
    UnprojectPoint(px, 3, lat, lon);
    EXPECT_EQ(lat, Pi);
    EXPECT_EQ(lon, 0);
  }
  ProjectPoint(DegToRad(20), DegToRad(30), x, y, visible);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

// A centre beyond the pole and a negative radius, as only an edited settings
// file gives them, go through the formulas unchanged: the view about 120 N is
// the view about 60 N on the opposite meridian turned upside down, and the
// negative radius turns it once more. Figures worked out with Snyder's
// orthographic equations for a centre latitude of 120 degrees, times -360.
TEST_F(Projection, SettingsOutsideTheDialogsLimitsGoThroughTheFormulas) {
  Disc(120, 0, -360);
  long double lat, lon, x, y;
  bool visible = true;
  ProjectPoint(DegToRad(10), DegToRad(10), x, y, visible);
  EXPECT_NEAR(x, -61.56362580L, 1e-8L);
  EXPECT_NEAR(y, 333.62482730L, 1e-8L);
  EXPECT_FALSE(visible) << "109.5 degrees from the centre";
  UnprojectPoint(10, 10, lat, lon);
  EXPECT_NEAR(lat, DegToRad(61.55151877L), 1e-10L);
  EXPECT_NEAR(lon, DegToRad(-176.65709797L), 1e-10L);
}

// The orthographic projection on the unit sphere about 40 N, 0 E against
// Snyder, Map Projections: A Working Manual (1987), table 22, five decimals;
// the west half mirrors the east half. The inverse returns the point where it
// is well away from the horizon.
TEST_F(Projection, SnyderTable22) {
  struct Row {
    int latDeg, lonDeg;
    long double x, y;
  };
  const Row rows[] = {
      {90, 0, 0.00000L, 0.76604L},    {60, 0, 0.00000L, 0.34202L},   {60, 30, 0.25000L, 0.38508L},
      {60, 60, 0.43301L, 0.50272L},   {60, 90, 0.50000L, 0.66341L},  {60, 120, 0.43301L, 0.82411L},
      {60, 150, 0.25000L, 0.94175L},  {60, 180, 0.00000L, 0.98481L}, {30, 0, 0.00000L, -0.17365L},
      {30, 30, 0.43301L, -0.09907L},  {30, 60, 0.75000L, 0.10469L},  {30, 90, 0.86603L, 0.38302L},
      {0, 0, 0.00000L, -0.64279L},    {0, 30, 0.50000L, -0.55667L},  {0, 60, 0.86603L, -0.32139L},
      {-30, 0, 0.00000L, -0.93969L},  {-30, 30, 0.43301L, -0.86511L}, {-30, 60, 0.75000L, -0.66136L},
  };
  constexpr long double kTable = 5e-6L;  // half the last decimal
  Disc(40, 0, 1);
  for (const Row& row : rows) {
    for (int side : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << row.latDeg << " N " << side * row.lonDeg << " E");
      long double x, y;
      bool visible = false;
      ProjectPoint(DegToRad(row.latDeg), DegToRad(side * row.lonDeg), x, y, visible);
      EXPECT_NEAR(x, side * row.x, kTable);
      EXPECT_NEAR(y, row.y, kTable);
      EXPECT_TRUE(visible);
      if (row.latDeg == 90 || std::hypot(row.x, row.y) > 0.9L) continue;
      long double lat, lon;
      UnprojectPoint(side * row.x, row.y, lat, lon);
      EXPECT_NEAR(lat, DegToRad(row.latDeg), 3e-5L);
      EXPECT_NEAR(lon, DegToRad(side * row.lonDeg), 3e-5L);
    }
  }
}

// Projecting and unprojecting returns the point, for visible points away from
// the horizon, in both views.
TEST_F(Projection, RoundTrips) {
  struct View {
    const char* name;
    MapViewSettings settings;
  };
  const View views[] = {
      {"full world", {0, 0, 180, false}},
      {"disc at 0, 0", {0, 0, 180, true}},
      {"disc over Europe, zoom 3", {DegToRad(10), DegToRad(50), 540, true}},
      {"disc near the date line", {DegToRad(-175), DegToRad(-30), 1800, true}},
      {"disc near the pole", {DegToRad(60), kMaxCentreLat, 180, true}},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    MapView = v.settings;
    for (int latDeg = -85; latDeg <= 85; latDeg += 5) {
      for (int lonDeg = -180; lonDeg <= 180; lonDeg += 5) {
        long double x, y, lat, lon;
        bool visible = false;
        ProjectPoint(DegToRad(latDeg), DegToRad(lonDeg), x, y, visible);
        if (!visible || (MapView.Zoomed && std::hypot(x, y) > 0.999L * MapView.ZoomScale)) continue;
        if (MapView.Zoomed && std::hypot(x, y) < 1e-6L) continue;  // the centre itself
        if (std::abs(latDeg) >= 85) continue;  // longitude is ill-defined near the poles
        UnprojectPoint(x, y, lat, lon);
        // The bearing's ArcCos is ill-conditioned on the centre meridian and
        // its opposite, where it loses about half the digits.
        EXPECT_NEAR(lat, DegToRad(latDeg), 1e-8L) << latDeg << " " << lonDeg;
        EXPECT_NEAR(std::remainder(lon - DegToRad(lonDeg), 2 * Pi), 0, 1e-8L) << latDeg << " " << lonDeg;
      }
    }
  }
}

}  // namespace
}  // namespace skylarcs
