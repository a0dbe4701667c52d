// The sky model against figures it did not make: Appleton's virtual height
// of a flat parabolic layer, the same integral done by quadrature, the
// mirror's straight legs, and oblique rays traced numerically through the
// same layer by the tests' own sky (tests/support/qp_sky.h).
#include "geometry/sky_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/qp_sky.h"

namespace skylarcs {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Appleton's virtual height of a parabolic layer over a flat Earth:
// h' = hb + (ym / 2) (f / fc) ln((fc + f) / (fc - f)).
double ParabolaVirtualHeight(double f, const SkyLayer& l) {
  const double x = f / l.CriticalMhz;
  return l.PeakHeightKm - l.SemiThicknessKm + l.SemiThicknessKm / 2 * x * std::log((1 + x) / (1 - x));
}

// h' = hb + integral from rb to the reflection of dr / mu, mu^2 = 1 - fN^2 /
// f^2 of the QP profile, by Gauss-Legendre after r = rt - s^2 (which takes
// the 1 / sqrt singularity at the reflection away).
double QuadratureVirtualHeight(double f, const SkyLayer& l) {
  const double r0 = kEarthRadiusKm, rm = r0 + l.PeakHeightKm, ym = l.SemiThicknessKm, rb = rm - ym;
  auto mu2 = [&](double r) {
    const double z = (r - rm) / ym, q = rb / r;
    return 1 - l.CriticalMhz * l.CriticalMhz * (1 - z * z * q * q) / (f * f);
  };
  double lo = rb, hi = rm;  // the reflection: mu^2 = 0
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (mu2(mid) > 0 ? lo : hi) = mid;
  }
  const double rt = lo, top = std::sqrt(rt - rb);
  static const double x[] = {-0.9739065285171717, -0.8650633666889845, -0.6794095682990244, -0.4333953941292472,
                             -0.1488743389816312, 0.1488743389816312,  0.4333953941292472,  0.6794095682990244,
                             0.8650633666889845,  0.9739065285171717};
  static const double w[] = {0.0666713443086881, 0.1494513491505806, 0.2190863625159820, 0.2692667193099963,
                             0.2955242247147529, 0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                             0.1494513491505806, 0.0666713443086881};
  double sum = 0;
  constexpr int kPieces = 400;
  for (int p = 0; p < kPieces; ++p) {
    const double a = top * p / kPieces, b = top * (p + 1) / kPieces;
    for (int i = 0; i < 10; ++i) {
      const double s = 0.5 * (a + b) + 0.5 * (b - a) * x[i];
      const double m2 = mu2(rt - s * s);
      if (m2 > 0) sum += 0.5 * (b - a) * w[i] * 2 * s / std::sqrt(m2);
    }
  }
  return rb - r0 + sum;
}

TEST(SkyDelay, VerticalVirtualHeightAgainstParabolaAndQuadrature) {
  struct Case {
    SkyLayer layer;
    double f;
    double parabolaToleranceKm;  // the QP is not quite the parabola: (rb / r)^2
  };
  const std::vector<Case> cases = {
      {{300, 100, 8}, 2, 0.5},  {{300, 100, 8}, 4, 0.5},  {{300, 100, 8}, 6, 1.0},
      {{300, 100, 8}, 7, 1.0},  {{250, 80, 6}, 3, 0.5},   {{350, 120, 11}, 9, 1.5},
      {{350, 120, 11}, 10.5, 3.0}, {{300, 20, 8}, 6, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layer.PeakHeightKm) + " km, " + std::to_string(c.f) + " MHz");
    const double h = QpVirtualHeightKm(c.f, c.layer);
    EXPECT_NEAR(h, ParabolaVirtualHeight(c.f, c.layer), c.parabolaToleranceKm);
    EXPECT_NEAR(h, QuadratureVirtualHeight(c.f, c.layer), 0.01);
  }
  // A published point of the parabola: at half the critical frequency h' =
  // hb + (ym / 4) ln 3, 27.47 km over the base for ym = 100 km.
  EXPECT_NEAR(ParabolaVirtualHeight(4, {300, 100, 8}) - 200, 27.465, 0.001);
  EXPECT_TRUE(std::isnan(QpVirtualHeightKm(8, {300, 100, 8})));
  EXPECT_TRUE(std::isnan(QpVirtualHeightKm(9, {300, 100, 8})));
}

TEST(SkyDelay, FarBelowTheCriticalFrequencyTheLayerIsAMirrorAtItsBase) {
  const SkyLayer layer{300, 100, 8};
  for (double km : {200.0, 1000.0, 2000.0}) {
    SCOPED_TRACE(km);
    const double angle = km / kEarthRadiusKm;
    const SkyDelay d = SkyPathDelay(angle, 0.4, layer, 1);
    // Two straight legs to 200 km and down: the law of cosines by hand.
    const double R = kEarthRadiusKm + 200;
    const double leg = std::sqrt(kEarthRadiusKm * kEarthRadiusKm + R * R - 2 * kEarthRadiusKm * R * std::cos(angle / 2));
    EXPECT_NEAR(d.Ms * kLightKmPerMs, 2 * leg, 0.004 * 2 * leg);
    EXPECT_GT(d.Ms * kLightKmPerMs, 2 * leg);  // the wave slows in the layer
  }
}

TEST(SkyDelay, MirrorHandFigures) {
  const SkyLayer layer{300, 100, 8};  // mirror at 260 km
  EXPECT_DOUBLE_EQ(MirrorHeightKm(layer), 260);
  EXPECT_NEAR(SkyPathDelay(0, std::nan(""), layer).Ms, 520 / kLightKmPerMs, 1e-12);
  // A quarter of the way to the antipode in three hops of 30 degrees: each
  // leg sqrt(6371^2 + 6631^2 - 2 6371 6631 cos 15 deg) = 1716.57 km.
  const double angle = kHalfPi;
  const SkyDelay d = SkyPathDelay(angle, std::nan(""), layer);
  EXPECT_EQ(d.Hops, 3);
  EXPECT_NEAR(d.Ms, 3 * 2 * 1716.57 / kLightKmPerMs, 1e-4);
  EXPECT_NEAR(MirrorHopPathKm(kHalfPi / 3, 260), 2 * 1716.57, 0.01);
  EXPECT_TRUE(d.Mirror);
}

TEST(SkyDelay, HopsByThePathsLength) {
  const SkyLayer layer{300, 100, 8};
  struct Case {
    double km, f;
    int hops;
  };
  for (const Case& c : std::vector<Case>{{500, NAN, 1}, {2900, NAN, 1}, {3500, NAN, 2}, {6000, NAN, 2},
                                        {7000, NAN, 3}, {12000, NAN, 3}, {2500, 5, 1}, {2800, 15, 1}, {3000, 15, 2},
                                        {4000, 10, 2}, {9000, 20, 3}}) {
    SCOPED_TRACE(std::to_string(c.km) + " km " + std::to_string(c.f) + " MHz");
    EXPECT_EQ(SkyHops(c.km / kEarthRadiusKm, c.f, layer), c.hops);
    EXPECT_EQ(SkyPathDelay(c.km / kEarthRadiusKm, c.f, layer).Hops, c.hops);
  }
}

// Oblique rays: the closed forms against rays integrated step by step
// through the same layer (no gradients), at frequencies below each path's
// maximum usable frequency as the tracer finds it.
TEST(SkyDelay, ObliqueRaysAgainstNumericalRayTracing) {
  struct Case {
    SkyLayer layer;
    double km;
    double share;  // of the path's MUF
  };
  const std::vector<Case> cases = {
      {{300, 100, 8}, 500, 0.5},   {{300, 100, 8}, 500, 0.95}, {{300, 100, 8}, 1500, 0.7},
      {{250, 80, 6}, 1000, 0.9},   {{350, 120, 11}, 2000, 0.6}, {{350, 120, 11}, 2800, 0.9},
      {{300, 100, 8}, 4500, 0.75}, {{280, 90, 10}, 7000, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.km) + " km at " + std::to_string(c.share) + " MUF");
    testing::QpSky sky;
    sky.AtCentre = {c.layer.CriticalMhz, c.layer.PeakHeightKm, c.layer.SemiThicknessKm};
    const GeoPoint from{0.3L, 0.1L};
    // Along the meridian: the point c.km north.
    const GeoPoint to{0.3L + c.km / kEarthRadiusKm, 0.1L};
    const testing::PathMuf muf = testing::MaximumUsableFrequency(sky, from, to);
    ASSERT_GT(muf.Hops, 0);
    const double f = c.share * muf.Mhz;
    const testing::SkyPath traced = testing::LowestMode(sky, from, to, f);
    ASSERT_TRUE(traced.Found);
    const SkyDelay d = SkyPathDelay(c.km / kEarthRadiusKm, f, c.layer, traced.Hops);
    EXPECT_FALSE(d.Outside);
    EXPECT_NEAR(d.Ms, traced.DelayMs(), 2e-4);  // 60 m of group path
    EXPECT_NEAR(d.Elevation, traced.ElevationRad, 1e-5);
  }
}

TEST(SkyDelay, DerivativesMatchDifferences) {
  const SkyLayer layer{300, 100, 8};
  struct Case {
    double km, f;
  };
  for (const Case& c : std::vector<Case>{{800, 6}, {800, 11}, {1800, 14}, {2600, NAN}, {5000, 12}}) {
    SCOPED_TRACE(std::to_string(c.km) + " km " + std::to_string(c.f) + " MHz");
    const double angle = c.km / kEarthRadiusKm;
    const SkyDelay d = SkyPathDelay(angle, c.f, layer);
    ASSERT_FALSE(d.Outside);
    const int hops = d.Hops;
    auto at = [&](double a, SkyLayer l) { return SkyPathDelay(a, c.f, l, hops).Ms; };
    const double da = 1e-6;
    EXPECT_NEAR(d.PerRadian, (at(angle + da, layer) - at(angle - da, layer)) / (2 * da), 1e-4 * std::fabs(d.PerRadian) + 1e-6);
    SkyLayer up = layer, down = layer;
    up.PeakHeightKm += 0.01;
    down.PeakHeightKm -= 0.01;
    EXPECT_NEAR(d.PerPeakKm, (at(angle, up) - at(angle, down)) / 0.02, 1e-3 * std::fabs(d.PerPeakKm) + 1e-7);
    up = down = layer;
    up.SemiThicknessKm += 0.01;
    down.SemiThicknessKm -= 0.01;
    EXPECT_NEAR(d.PerSemiThicknessKm, (at(angle, up) - at(angle, down)) / 0.02,
                1e-3 * std::fabs(d.PerSemiThicknessKm) + 1e-7);
    up = down = layer;
    up.CriticalMhz += 1e-4;
    down.CriticalMhz -= 1e-4;
    EXPECT_NEAR(d.PerCriticalMhz, (at(angle, up) - at(angle, down)) / 2e-4, 1e-3 * std::fabs(d.PerCriticalMhz) + 1e-7);
  }
}

TEST(SkyDelay, ContinuousWhereNoRayLands) {
  const SkyLayer layer{300, 100, 8};
  // At 12 MHz the skip distance of this layer is some 900 km: inside it the
  // delay goes on from the skip ray, without a step. (Just beyond it the low
  // ray's delay falls as the range grows: the ray there still climbs deep.)
  double previous = SkyPathDelay(200 / kEarthRadiusKm, 12, layer, 1).Ms;
  bool sawOutside = false, sawInside = false;
  for (double km = 205; km <= 1200; km += 5) {
    const SkyDelay d = SkyPathDelay(km / kEarthRadiusKm, 12, layer, 1);
    (d.Outside ? sawOutside : sawInside) = true;
    EXPECT_NEAR(d.Ms, previous, 0.06) << km;
    previous = d.Ms;
  }
  EXPECT_TRUE(sawOutside);
  EXPECT_TRUE(sawInside);
  // Beyond the lowest ray's reach on three hops.
  const SkyDelay far = SkyPathDelay(3.0, 5, layer);
  EXPECT_EQ(far.Hops, 3);
  EXPECT_TRUE(far.Outside);
  EXPECT_NEAR(far.PerRadian, kEarthRadiusKm * std::cos(kSkyLowestElevation) / kLightKmPerMs, 1e-9);
}

TEST(SkyDelay, RefusesWhatItCannotModel) {
  const SkyLayer layer{300, 100, 8};
  EXPECT_TRUE(std::isnan(SkyPathDelay(-0.1, 8, layer).Ms));
  EXPECT_TRUE(std::isnan(SkyPathDelay(NAN, 8, layer).Ms));
  EXPECT_TRUE(std::isnan(SkyPathDelay(0.1, 8, {100, 100, 8}).Ms));  // no room under the layer
  EXPECT_TRUE(std::isnan(SkyPathDelay(0.1, 8, {300, 100, NAN}).Ms));
  EXPECT_TRUE(std::isnan(SkyPathDelay(0.1, 8, layer, 4).Ms));
  EXPECT_FALSE(QpLayerRay(0.5, 60, layer).Reflected);  // far above the MUF: through
  // A frequency no ray at 2 degrees can take: the mirror stands in.
  const SkyDelay d = SkyPathDelay(0.2, 80, layer);
  EXPECT_TRUE(d.Mirror);
  EXPECT_TRUE(d.Outside);
}

}  // namespace
}  // namespace skylarcs
