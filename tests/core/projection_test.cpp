#include "geometry/projection.h"

#include <gtest/gtest.h>

#include "render/pixel_mapping.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

constexpr long double kTiny = 1e-12L;  // "to rounding", in pixels or radians

long double Deg(long double degrees) { return degrees * Pi / 180; }

class Projection : public ::testing::Test {
 protected:
  static void Disc(long double latDeg, long double lonDeg, long double scale) {
    MapView = {Deg(lonDeg), Deg(latDeg), scale, true};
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
    ProjectPoint(Deg(c.latDeg), Deg(c.lonDeg), x, y, visible);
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
  EXPECT_NEAR(lon, Deg(179.5L), kTiny);
  EXPECT_NEAR(lat, Deg(-89.5L), kTiny);
}

TEST_F(Projection, DiscForward) {
  Disc(0, 0, 180);
  const ForwardCase cases[] = {
      {"30 N on the centre meridian", 30, 0, 0, 90, true},
      {"10 W", 0, -10, -180 * std::sin(Deg(10)), 0, true},
      {"10 E", 0, 10, 180 * std::sin(Deg(10)), 0, true},
      {"antipode", 0, 180, 0, 0, false},
      {"opposite meridian, east", 30, 180, 0, 90, false},
      {"opposite meridian, west", 30, -180, 0, 90, false},
      {"45 S 45 W", -45, -45, -90, -180 * std::sin(Deg(45)), true},
  };
  for (const ForwardCase& c : cases) {
    SCOPED_TRACE(c.name);
    long double x = -1, y = -1;
    bool visible = !c.visible;
    ProjectPoint(Deg(c.latDeg), Deg(c.lonDeg), x, y, visible);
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
  EXPECT_NEAR(lat, Deg(40), kTiny);
  EXPECT_NEAR(lon, Deg(-20), kTiny);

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
  UnprojectPoint(180 * std::sin(Deg(20)), 0, lat, lon);  // 20 degrees east of the centre
  EXPECT_NEAR(lon, Deg(190 - 360), 1e-9L);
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
  ProjectPoint(Deg(20), Deg(30), x, y, visible);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(Projection, SettingsOutsideTheDialogsLimitsGoThroughTheFormulas) {
  Disc(120, 0, -360);
  long double lat, lon, x, y;
  bool visible = false;
  ProjectPoint(Deg(10), Deg(10), x, y, visible);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  UnprojectPoint(10, 10, lat, lon);
  EXPECT_LT(lat, Pi);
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
      {"disc over Europe, zoom 3", {Deg(10), Deg(50), 540, true}},
      {"disc near the date line", {Deg(-175), Deg(-30), 1800, true}},
      {"disc near the pole", {Deg(60), kMaxCentreLat, 180, true}},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    MapView = v.settings;
    for (int latDeg = -85; latDeg <= 85; latDeg += 5) {
      for (int lonDeg = -180; lonDeg <= 180; lonDeg += 5) {
        long double x, y, lat, lon;
        bool visible = false;
        ProjectPoint(Deg(latDeg), Deg(lonDeg), x, y, visible);
        if (!visible || (MapView.Zoomed && std::hypot(x, y) > 0.999L * MapView.ZoomScale)) continue;
        if (MapView.Zoomed && std::hypot(x, y) < 1e-6L) continue;  // the centre itself
        if (std::abs(latDeg) >= 85) continue;  // longitude is ill-defined near the poles
        UnprojectPoint(x, y, lat, lon);
        // The bearing's ArcCos is ill-conditioned on the centre meridian and
        // its opposite, where it loses about half the digits.
        EXPECT_NEAR(lat, Deg(latDeg), 1e-8L) << latDeg << " " << lonDeg;
        EXPECT_NEAR(std::remainder(lon - Deg(lonDeg), 2 * Pi), 0, 1e-8L) << latDeg << " " << lonDeg;
      }
    }
  }
}

}  // namespace
}  // namespace skylarcs
