#include "geometry/view_moves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/projection.h"

namespace skylarcs {
namespace {

MapViewSettings Disc(long double latDeg, long double lonDeg, long double zoomFactor) {
  return {DegToRad(lonDeg), DegToRad(latDeg), zoomFactor * 180, true};
}

// Where the view shows (lat, lon), in plane coordinates.
void Shown(const MapViewSettings& view, long double lat, long double lon, long double& x, long double& y) {
  bool visible = false;
  ProjectPoint(view, lat, lon, x, y, visible);
  EXPECT_TRUE(visible);
}

// Hand-worked: a point on the equator 30 degrees east, carried to the centre
// of a disc round (0, 0), becomes the centre; a point 60 degrees north carried
// to the plane point (0, 90) of a zoom-1 disc (sin 30 degrees north of the
// centre) puts the centre at 30 degrees north on its meridian.
TEST(ViewMoves, HandWorkedCentres) {
  MapViewSettings view{};
  ASSERT_TRUE(ViewShowingPointAt(0, DegToRad(30), 0, 0, 180, 0, view));
  EXPECT_NEAR(static_cast<double>(RadToDeg(view.CentreLon)), 30, 1e-12);
  EXPECT_NEAR(static_cast<double>(RadToDeg(view.CentreLat)), 0, 1e-12);
  ASSERT_TRUE(ViewShowingPointAt(DegToRad(60), DegToRad(-45), 0, 90, 180, 0, view));
  EXPECT_NEAR(static_cast<double>(RadToDeg(view.CentreLat)), 30, 1e-12);
  EXPECT_NEAR(static_cast<double>(RadToDeg(view.CentreLon)), -45, 1e-12);
  EXPECT_FALSE(ViewShowingPointAt(0, 0, 200, 0, 180, 0, view));  // off a zoom-1 disc
}

// Zooming keeps the point under the mouse where it is, across views and
// places on the disc, the date line and high latitudes included.
TEST(ViewMoves, ZoomKeepsThePointUnderTheMouse) {
  struct Case {
    MapViewSettings view;
    long double x, y;
    int notches;
  } const cases[] = {
      {Disc(0, 0, 1), 100, 50, 1},          {Disc(51.5, -0.1, 20), -300, 170, 3},
      {Disc(-70, 179, 2), 200, -150, 1},    {Disc(80, 10, 1), 0, 170, 2},
      {Disc(30, -120, 40), 10, -10, -1},    {Disc(-10, 60, 5), -359, -179, -2},
  };
  for (const Case& c : cases) {
    long double lat, lon, x, y;
    UnprojectPoint(c.view, c.x, c.y, lat, lon);
    ASSERT_LT(lat, Pi);
    const MapViewSettings zoomed = ZoomedAt(c.view, c.x, c.y, c.notches);
    ASSERT_TRUE(zoomed.Zoomed);
    EXPECT_NEAR(static_cast<double>(zoomed.ZoomScale / c.view.ZoomScale), std::pow(1.25, c.notches), 0.01);
    Shown(zoomed, lat, lon, x, y);
    EXPECT_NEAR(static_cast<double>(x), static_cast<double>(c.x), 1e-7);
    EXPECT_NEAR(static_cast<double>(y), static_cast<double>(c.y), 1e-7);
  }
}

TEST(ViewMoves, ZoomLimitsAndFullWorld) {
  // Two decimals of the zoom factor, as the map dialog shows them.
  EXPECT_EQ(ZoomedAt(Disc(0, 0, 1), 0, 0, 2).ZoomScale, 1.56L * 180);
  EXPECT_EQ(ZoomedAt(Disc(0, 0, 90), 0, 0, 3).ZoomScale, 18000);
  EXPECT_TRUE(SameView(ZoomedAt(Disc(0, 0, 1), 5, 5, -1), Disc(0, 0, 1)));
  // Off the disc the centre stays.
  const MapViewSettings offDisc = ZoomedAt(Disc(20, 30, 1), 350, 170, 1);
  EXPECT_EQ(offDisc.CentreLat, DegToRad(20));
  EXPECT_EQ(offDisc.CentreLon, DegToRad(30));

  const MapViewSettings world{1, 0.5, 900, false};
  EXPECT_TRUE(SameView(ZoomedAt(world, 100, 50, -1), world));
  // Full World: 2 pixels a degree, so (0, 90) is 45 N, 0 E. A zoom-1 disc
  // shows it there 30 degrees north of its centre (sin 30 degrees = 90 / 180).
  const MapViewSettings switched = ZoomedAt(world, 0, 90, 1);
  EXPECT_TRUE(switched.Zoomed);
  EXPECT_EQ(switched.ZoomScale, 180);
  EXPECT_NEAR(static_cast<double>(RadToDeg(switched.CentreLat)), 15, 1e-12);
  EXPECT_NEAR(static_cast<double>(RadToDeg(switched.CentreLon)), 0, 1e-12);
  // The North Pole at the top of Full World lies on the rim of a zoom-1
  // disc: the disc of zoom 1.01 holds it, asin(180 / 181.8) = 81.93 degrees
  // north of the centre, which stays well within the 89 degrees of
  // click-to-centre.
  const MapViewSettings pole = ZoomedAt(world, 0, 180, 1);
  EXPECT_EQ(pole.ZoomScale, 1.01L * 180);
  EXPECT_NEAR(static_cast<double>(RadToDeg(pole.CentreLat)), 90 - 81.9307, 1e-4);
}

// From Full World the point under the mouse stays under it from the first
// notch on, where a wheel turned fast gives several notches at once too.
// Hand-worked: London (51.5 N, 0 E) at (0, 103) of Full World; on a zoom-1
// disc sin d = 103 / 180, d = 34.91 degrees, so the centre lies at 16.59 N on
// London's meridian. A disc of radius S shows a point of latitude lat no
// farther than S cos(lat) from its centre meridian, and inside its rim: so
// 35 N, 140 E at (280, 70) needs S >= 280 / cos 35 degrees = 341.8, zoom 1.90;
// 40.5 N, 74 W at (-148, 81) needs 194.6, zoom 1.09; 61 N, 150 W at (-300,
// 122) needs 618.8, zoom 3.44; 80 N, 150 E at (300, 160) needs 1727.6, zoom
// 9.60; 89.5 S, 179.5 W at (-359, -179) would need zoom 229, past 100.
TEST(ViewMoves, FromFullWorldThePointStaysUnderTheMouse) {
  const MapViewSettings world{0, 0, 180, false};
  const MapViewSettings london = ZoomedAt(world, 0, 103, 1);
  EXPECT_EQ(london.ZoomScale, 180);
  EXPECT_NEAR(static_cast<double>(RadToDeg(london.CentreLat)), 51.5 - 34.9053, 1e-4);
  EXPECT_NEAR(static_cast<double>(RadToDeg(london.CentreLon)), 0, 1e-12);
  struct Case {
    long double x, y;
    int notches;
    long double zoomFactor;
  } const cases[] = {
      {0, 103, 1, 1},        {0, 103, 6, 3.05L},     // London: 1, then 1.25, 1.56, 1.95, 2.44, 3.05
      {280, 70, 1, 1.90L},   {-148, 81, 1, 1.09L},   {-148, 81, 2, 1.36L},
      {-300, 122, 1, 3.44L}, {300, 160, 1, 9.60L},
      {180, 0, 1, 1.01L},    {179, 0, 1, 1},         // on the rim of a zoom-1 disc, and just inside
      {0, 179, 1, 1},        {-100, -50, 3, 1.56L},  {140, 80, 1, 1.02L},  // 40 N: 140 / cos 40 degrees = 182.8
  };
  for (const Case& c : cases) {
    long double lat, lon, x, y;
    UnprojectPoint(world, c.x, c.y, lat, lon);
    const MapViewSettings zoomed = ZoomedAt(world, c.x, c.y, c.notches);
    ASSERT_TRUE(zoomed.Zoomed);
    EXPECT_EQ(zoomed.ZoomScale, c.zoomFactor * 180) << c.x << ", " << c.y << " x" << c.notches;
    Shown(zoomed, lat, lon, x, y);
    EXPECT_NEAR(static_cast<double>(x), static_cast<double>(c.x), 1e-6) << c.x << ", " << c.y;
    EXPECT_NEAR(static_cast<double>(y), static_cast<double>(c.y), 1e-6) << c.x << ", " << c.y;
  }
  // Where no disc can, the zoom-1 disc centred on the point.
  const MapViewSettings corner = ZoomedAt(world, -359, -179, 1);
  EXPECT_EQ(corner.ZoomScale, 180);
  EXPECT_NEAR(static_cast<double>(RadToDeg(corner.CentreLat)), -89, 1e-12);
  EXPECT_NEAR(static_cast<double>(RadToDeg(corner.CentreLon)), -179.5, 1e-12);
}

TEST(ViewMoves, PanCarriesThePointAlong) {
  const MapViewSettings view = Disc(45, 170, 10);
  long double lat, lon, x, y;
  UnprojectPoint(view, 50, -20, lat, lon);
  const MapViewSettings panned = Panned(view, 50, -20, 250, 100);
  EXPECT_EQ(panned.ZoomScale, view.ZoomScale);
  Shown(panned, lat, lon, x, y);
  EXPECT_NEAR(static_cast<double>(x), 250, 1e-7);
  EXPECT_NEAR(static_cast<double>(y), 100, 1e-7);
  // A pan to the north pole stops at 89 degrees.
  const MapViewSettings north = Panned(Disc(80, 0, 1), 0, 170, 0, -170);
  EXPECT_EQ(north.CentreLat, kMaxCentreLat);
  // Full World stays where it is.
  const MapViewSettings world{0, 0, 180, false};
  EXPECT_TRUE(SameView(Panned(world, 0, 0, 100, 0), world));
  // From off the disc the centre moves by the drag: the point at (-100, 0)
  // comes to the centre.
  const MapViewSettings fromOff = Panned(Disc(0, 0, 1), 300, 0, 400, 0);
  UnprojectPoint(Disc(0, 0, 1), -100, 0, lat, lon);
  EXPECT_EQ(fromOff.CentreLon, lon);
}

}  // namespace
}  // namespace skylarcs
