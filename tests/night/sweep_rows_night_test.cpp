// Synthetic nights heard as the detector hears them: rows at several
// frequencies following a group delay that rises towards the path's MUF, 5%
// of them stray, one sweep in five carrying a second, later trace. Reduced to
// one delay per station, their fixes must be as good as those of a night of
// one clean row per station, and their ellipses as honest.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/great_circle.h"
#include "night/detection_match.h"
#include "night/night_run.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {

using testing::EllipseDistance;
using testing::EuropeanNight;
using testing::MakeDetections;
using testing::SyntheticNight;

struct Quality {
  double MedianKm = 0, Inside95 = 0;
  std::size_t Fixes = 0;
};

Quality FixQualityOf(const SyntheticNight& night, bool differences) {
  DetectionMatcher matcher(night.Catalogue);
  for (const Detection& d : MakeDetections(night)) matcher.Add(d, "synthetic");
  NightRunOptions options;
  options.Differences = differences;
  const NightResult result = RunNight(night.Catalogue, matcher.TakeMeasurements(), night.Stations, options);
  std::vector<double> km;
  std::size_t inside = 0;
  for (const SweepFix& fix : result.Night.Fixes) {
    const GeoPoint truth = night.TruePositions[result.Sweeps[fix.SweepIndex].SounderIndex];
    km.push_back(static_cast<double>(GreatCircleKm(fix.Best().Lat, fix.Best().Lon, truth.Lat, truth.Lon)));
    inside += EllipseDistance(fix.Best(), truth) <= kSigmas95;
  }
  Quality q;
  q.Fixes = km.size();
  if (km.empty()) return q;
  std::nth_element(km.begin(), km.begin() + km.size() / 2, km.end());
  q.MedianKm = km[km.size() / 2];
  q.Inside95 = static_cast<double>(inside) / km.size();
  return q;
}

// 2,000 sweeps of two sounders heard at five stations. The clean night: one
// row per station with 0.05 ms of noise. The night of rows: twenty rows per
// station (a row's noise 0.145 ms at 20 dB, so that twenty of them reduced
// scatter about as much as the clean row), 5% stray, a two-hop trace in one
// sweep in five, the delay rising by up to 0.6 ms towards the MUF. The median
// error within 10% of the clean night's, and 95% ellipses that hold the truth
// 90 to 97 times in 100 (binomial: +- 0.5% about 95%), with absolute lines and
// differences. (Over eight seeds: 0.98 to 1.09 times the clean night's error,
// 92.5% to 96.8% inside; this seed 1.00 and 1.01, 95.0% and 92.5%.)
TEST(SweepRowsNight, AsGoodAsOneCleanRowPerStation) {
  for (const bool differences : {false, true}) {
    SCOPED_TRACE(differences ? "differences" : "absolute");
    const SyntheticNight clean = EuropeanNight(2, 1000, 21);
    SyntheticNight rows = clean;
    rows.Rows.Rows = 20;
    rows.Rows.RowNoiseMs = 0.145;
    const Quality a = FixQualityOf(clean, differences), b = FixQualityOf(rows, differences);
    EXPECT_EQ(a.Fixes, 2000u);
    EXPECT_EQ(b.Fixes, 2000u);
    EXPECT_NEAR(b.MedianKm / a.MedianKm, 1.0, 0.10) << b.MedianKm << " km against " << a.MedianKm << " km";
    EXPECT_GE(b.Inside95, 0.90);
    EXPECT_LE(b.Inside95, 0.97);
  }
}

}  // namespace
}  // namespace skylarcs
