// Nights whose delays the tests' own sky made (tests/support/qp_sky.h): a QP
// layer with gradients, rays traced numerically, the program told nothing of
// it. The fixes are judged against where the sounder really is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/great_circle.h"
#include "geometry/constants.h"
#include "night/night_run.h"
#include "night/detection_match.h"
#include "night/sounder_fix.h"
#include "tests/support/synthetic_night.h"
#include "tests/support/qp_sky.h"

namespace skylarcs {
namespace {

using testing::EllipseHolds;
using testing::SkyTrialNight;

struct Tally {
  std::vector<double> ErrorsKm;
  int Held = 0, Count = 0;
  void Add(const SweepFix& fix, GeoPoint truth) {
    const FixResult& b = fix.Best();
    ErrorsKm.push_back(static_cast<double>(GreatCircleKm(b.Lat, b.Lon, truth.Lat, truth.Lon)));
    ++Count;
    if (EllipseHolds(truth, b.Lat, b.Lon, b.MajorKm, b.MinorKm, b.MajorBearing, kSigmas95)) ++Held;
  }
  double Median() {
    if (ErrorsKm.empty()) return NAN;
    std::sort(ErrorsKm.begin(), ErrorsKm.end());
    return ErrorsKm[ErrorsKm.size() / 2];
  }
  double Coverage() const { return Count ? static_cast<double>(Held) / Count : NAN; }
};

struct Config {
  const char* Name;
  bool Fitting;
  DelayModel Model;
  bool Calibrate;
  bool FitHeight;
  double ModelErrorMs;
  double Least = 0;
};

// The figures of every way of fixing, for the notes: run them with
// --gtest_also_run_disabled_tests (some 30 s each).
void PrintFigures(const testing::SkyTrialOptions& trial) {
  const std::vector<Config> configs = {
      {"lines, kernel, no calibration", false, DelayModel::Kernel, false, true, 0},
      {"lines, kernel, calibrated", false, DelayModel::Kernel, true, true, 0},
      {"fit, kernel, no calibration", true, DelayModel::Kernel, false, true, 0.17},
      {"fit, kernel, calibrated", true, DelayModel::Kernel, true, true, 0.17},
      {"fit, sky, no calibration", true, DelayModel::Sky, false, true, 0.08},
      {"fit, sky, calibrated", true, DelayModel::Sky, true, true, 0.08},
      {"fit, sky, calibrated, height held", true, DelayModel::Sky, true, false, 0.08},
      {"fit, sky, calibrated, least 0.04", true, DelayModel::Sky, true, true, 0.08, 0.04},
      {"fit, sky, calibrated, least 0.06", true, DelayModel::Sky, true, true, 0.08, 0.06},
      {"fit, kernel, calibrated, least 0.06", true, DelayModel::Kernel, true, true, 0.08, 0.06},
  };
  std::vector<Tally> tallies(configs.size()), oneHopTallies(configs.size());
  std::vector<std::vector<double>> jointKm(configs.size());
  std::vector<int> jointHeld(configs.size(), 0);
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    const testing::SkyNight night = SkyTrialNight(seed, trial);
    const std::vector<testing::SkyMeasurement> made = testing::MakeSkyMeasurements(night);
    const std::vector<Measurement> log = testing::SkyLog(made);
    bool oneHop = true;
    for (const testing::SkyMeasurement& m : made) oneHop = oneHop && m.Hops == 1;
    for (std::size_t c = 0; c < configs.size(); ++c) {
      NightRunOptions options;
      options.Differences = true;
      options.FitHeight = configs[c].FitHeight;
      options.Fitting.Enabled = configs[c].Fitting;
      options.Fitting.Model = configs[c].Model;
      options.Fitting.ModelErrorMs = configs[c].ModelErrorMs;
      options.Fitting.LeastModelErrorMs = configs[c].Least;
      if (configs[c].Calibrate) {
        options.Learning.References = {"REF1", "REF2"};
        options.Learning.Model = configs[c].Model;
      }
      const NightResult result = RunNight(night.Catalogue, log, night.Stations, options);
      if (result.Learned && seed <= 0)
        std::printf("%s: model error %.3f ms, height %.1f km (sky hm %.1f)\n", configs[c].Name,
                    static_cast<double>(result.Learned->Result.ModelErrorMs),
                    static_cast<double>(result.Learned->Result.HeightKm), night.Sky.AtCentre.PeakHeightKm);
      const SounderFix joint = FitSounder(result, {.Sounder = "TARGET"});
      if (joint.Ok()) {
        jointKm[c].push_back(static_cast<double>(GreatCircleKm(joint.At.Lat, joint.At.Lon, night.TruePositions[0].Lat, night.TruePositions[0].Lon)));
        if (EllipseHolds(night.TruePositions[0], joint.At.Lat, joint.At.Lon, joint.MajorKm, joint.MinorKm, joint.MajorBearing, kSigmas95)) ++jointHeld[c];
      }
      Tally own;
      for (const SweepFix& fix : result.Night.Fixes)
        if (fix.Sounder == "TARGET") {
          tallies[c].Add(fix, night.TruePositions[0]);
          if (oneHop) oneHopTallies[c].Add(fix, night.TruePositions[0]);
          own.Add(fix, night.TruePositions[0]);
        }
      if (c == 5) {
        double major = 0;
        for (const SweepFix& fix : result.Night.Fixes)
          if (fix.Sounder == "TARGET") major = static_cast<double>(fix.Best().MajorKm);
        std::printf("  night %d %s: fixes %d median %.1f held %.0f%% major %.1f modelerr %.3f fc %.2f (true %.2f) noise %.3f %s %s\n",
                    (int)seed, configs[c].Name, own.Count, own.Median(), 100 * own.Coverage(), major,
                    result.Learned ? (double)result.Learned->Result.ModelErrorMs : -1,
                    result.Learned ? (double)result.Learned->Result.CriticalMhz : -1, night.Sky.AtCentre.CriticalMhz,
                    night.NoiseMs, result.Failure.c_str(), oneHop ? "one hop" : "hops");
      }
    }
  }
  for (std::size_t c = 0; c < configs.size(); ++c)
    std::printf("%-40s median %6.1f km, 95%% held %5.1f%% of %d; one hop: %6.1f km, %5.1f%% of %d\n",
                configs[c].Name, tallies[c].Median(), 100 * tallies[c].Coverage(), tallies[c].Count,
                oneHopTallies[c].Median(), 100 * oneHopTallies[c].Coverage(), oneHopTallies[c].Count);
  for (std::size_t c = 0; c < configs.size(); ++c) {
    std::sort(jointKm[c].begin(), jointKm[c].end());
    std::printf("%-40s joint: median %6.1f km, worst %6.1f, 95%% held %d of %d\n", configs[c].Name,
                jointKm[c].empty() ? NAN : jointKm[c][jointKm[c].size() / 2], jointKm[c].empty() ? NAN : jointKm[c].back(),
                jointHeld[c], (int)jointKm[c].size());
  }
}

TEST(SkyNight, DISABLED_FiguresEurope) { PrintFigures({}); }
TEST(SkyNight, DISABLED_FiguresNorthAmerica) { PrintFigures({.America = true}); }

// Ten nights of six European stations and two references, the sky model
// fitted with the references' calibration and the model's error they
// measure: the sweep fixes' 95% ellipses hold the truth 85-97% of the time,
// the paths of one hop fix within 25 km (median), and the sounder's joint
// position lies within 20 km (median over the nights), its 95% ellipse
// holding the truth on nearly every night.
TEST(SkyNight, WithReferencesTheFixesAndTheJointPositionHoldTheTruth) {
  Tally all, oneHop;
  std::vector<double> jointKm;
  int jointHeld = 0;
  constexpr int kNights = 10;
  for (std::uint64_t seed = 1; seed <= kNights; ++seed) {
    const testing::SkyNight night = SkyTrialNight(seed);
    const std::vector<testing::SkyMeasurement> made = testing::MakeSkyMeasurements(night);
    bool single = true;
    for (const testing::SkyMeasurement& m : made) single = single && m.Hops == 1;
    const NightRunOptions options = testing::SkyTrialRunOptions();
    const NightResult result = RunNight(night.Catalogue, testing::SkyLog(made), night.Stations, options);
    ASSERT_TRUE(result.Ok()) << result.Failure;
    EXPECT_TRUE(result.Options.Fitting.ModelErrorMeasured);
    for (const SweepFix& fix : result.Night.Fixes) {
      if (fix.Sounder != "TARGET") continue;
      all.Add(fix, night.TruePositions[0]);
      if (single) oneHop.Add(fix, night.TruePositions[0]);
    }
    const SounderFix joint = FitSounder(result, {.Sounder = "TARGET"});
    ASSERT_TRUE(joint.Ok()) << joint.Reason;
    EXPECT_GT(joint.Sweeps.size(), 15u);
    const GeoPoint truth = night.TruePositions[0];
    jointKm.push_back(static_cast<double>(GreatCircleKm(joint.At.Lat, joint.At.Lon, truth.Lat, truth.Lon)));
    if (EllipseHolds(truth, joint.At.Lat, joint.At.Lon, joint.MajorKm, joint.MinorKm, joint.MajorBearing, kSigmas95))
      ++jointHeld;
  }
  EXPECT_GT(all.Count, 150);
  EXPECT_GE(all.Coverage(), 0.85);
  EXPECT_LE(all.Coverage(), 0.97);
  EXPECT_GT(oneHop.Count, 60);
  EXPECT_LE(oneHop.Median(), 25);
  std::sort(jointKm.begin(), jointKm.end());
  EXPECT_LE(jointKm[jointKm.size() / 2], 20);
  EXPECT_GE(jointHeld, kNights - 2);
  std::printf("sweeps: median %.1f km, 95%% held %.1f%% of %d; one hop: median %.1f km, %.1f%% of %d; joint: median %.1f "
              "km, held on %d of %d nights\n",
              all.Median(), 100 * all.Coverage(), all.Count, oneHop.Median(), 100 * oneHop.Coverage(), oneHop.Count,
              jointKm[jointKm.size() / 2], jointHeld, kNights);
}

// On nights the program's own model made (a mirror at 300 km, the RTW
// time's speed), the measurements' fit with each sweep's start an unknown
// holds the truth in its 95% ellipses 93-97% of the time, where today's
// differences against the strongest station, their shared error taken as
// independent, hold it less often; and its fixes are no further off.
TEST(SkyNight, OnTheProgramsOwnModelTheStartUnknownHoldsItsEllipses) {
  testing::SyntheticNight night = testing::EuropeanNight(2, 300, 21);
  night.TrueLateMs = {0.7L, -0.4L};
  const MatchResult matched = MatchDetections(night.Catalogue, testing::MakeDetections(night), "synthetic");
  auto run = [&](bool fitting) {
    NightRunOptions options;
    options.Differences = true;
    options.Fitting.Enabled = fitting;
    options.Fitting.Model = DelayModel::Kernel;
    options.Fitting.ModelErrorMs = 0;  // the model is the truth here
    const NightResult result = RunNight(night.Catalogue, matched.Measurements, night.Stations, options);
    Tally t;
    for (const SweepFix& fix : result.Night.Fixes)
      if (fix.Stations >= 3) t.Add(fix, night.TruePositions[result.Sweeps[fix.SweepIndex].SounderIndex]);
    return t;
  };
  Tally today = run(false), fitted = run(true);
  EXPECT_GT(fitted.Count, 500);
  EXPECT_GE(fitted.Coverage(), 0.93);
  EXPECT_LE(fitted.Coverage(), 0.97);
  EXPECT_LE(fitted.Median(), 1.1 * today.Median());
  std::printf("own model: today median %.2f km, 95%% held %.1f%%; start unknown median %.2f km, held %.1f%%\n",
              today.Median(), 100 * today.Coverage(), fitted.Median(), 100 * fitted.Coverage());
}

}  // namespace
}  // namespace skylarcs
