#include "analysis/great_circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/angles.h"

namespace skylarcs {
namespace {

long double Dm(long double deg, long double min) { return DegToRad(deg + min / 60); }

struct PairCase {
  const char* name;
  long double lat1, lon1, lat2, lon2;  // radians
  long double km;                      // expected distance
  long double bearingDeg;              // expected initial bearing
};

// Hand-checked figures, and the LAX to JFK example of Williams' Aviation
// Formulary: 0.623585 rad (times 6371 km) at an initial course of 1.150035 rad.
TEST(GreatCircleTest, DistanceAndBearing) {
  const long double quarter = Pi / 2 * EarthRadiusKm;
  const std::vector<PairCase> cases = {
      {"same point", 0.7L, 0.3L, 0.7L, 0.3L, 0, 0},
      {"quarter circle east", 0, 0, 0, Pi / 2, quarter, 90},
      {"quarter circle west", 0, 0, 0, -Pi / 2, quarter, 270},
      {"equator to the pole", 0, 1, Pi / 2, 0, quarter, 0},
      {"due south", DegToRad(10), DegToRad(20), DegToRad(-30), DegToRad(20), quarter * 40 / 90, 180},
      {"across the date line", 0, DegToRad(179), 0, DegToRad(-179), 2 * Pi / 180 * EarthRadiusKm, 90},
      {"antipode", 0, 0, 0, Pi, 2 * quarter, 0},
      {"LAX to JFK", Dm(33, 57), -Dm(118, 24), Dm(40, 38), -Dm(73, 47), 0.623585L * EarthRadiusKm,
       RadToDeg(1.150035L)},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(static_cast<double>(GreatCircleKm(c.lat1, c.lon1, c.lat2, c.lon2)), static_cast<double>(c.km), 0.01);
    if (std::string(c.name) != "antipode") {
      EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(c.lat1, c.lon1, c.lat2, c.lon2))),
                  static_cast<double>(c.bearingDeg), 1e-4);
    }
  }
}

// Travelling out and looking back: the distance and the bearing come back.
TEST(GreatCircleTest, TravelFromRoundTrip) {
  for (long double latDeg : {-80.0L, -30.0L, 0.0L, 44.43L, 89.0L})
    for (long double bearingDeg : {0.0L, 45.0L, 135.0L, 200.0L, 359.0L})
      for (long double km : {0.5L, 100.0L, 5000.0L, 15000.0L}) {
        const long double lat = DegToRad(latDeg), lon = DegToRad(170.0L);
        const GeoPoint p = TravelFrom(lat, lon, DegToRad(bearingDeg), km);
        EXPECT_LE(std::fabs(p.Lon), Pi);
        EXPECT_NEAR(static_cast<double>(GreatCircleKm(lat, lon, p.Lat, p.Lon)), static_cast<double>(km), 1e-6);
        EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(lat, lon, p.Lat, p.Lon))),
                    static_cast<double>(bearingDeg), 1e-6);
      }
}

// The outline starts at the end of the major axis and passes the end of the
// minor axis a quarter of the way round, a quarter turn clockwise.
TEST(GreatCircleTest, EllipseOutlineAxes) {
  const long double lat = DegToRad(44.43L), lon = DegToRad(26.10L), bearing = DegToRad(30.0L);
  const std::vector<GeoPoint> points = EllipseOutline(lat, lon, 40, 10, bearing, 2.45L, 8);
  ASSERT_EQ(points.size(), 8u);
  EXPECT_NEAR(static_cast<double>(GreatCircleKm(lat, lon, points[0].Lat, points[0].Lon)), 98.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(lat, lon, points[0].Lat, points[0].Lon))), 30.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(GreatCircleKm(lat, lon, points[2].Lat, points[2].Lon)), 24.5, 1e-6);
  EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(lat, lon, points[2].Lat, points[2].Lon))), 120.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(RadToDeg(InitialBearing(lat, lon, points[4].Lat, points[4].Lon))), 210.0, 1e-6);
  EXPECT_EQ(EllipseOutline(lat, lon, 1, 1, 0, 1, 1).size(), 3u);
}

}  // namespace
}  // namespace skylarcs
