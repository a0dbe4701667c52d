// One position per sounder: a joint fit of the position to every measurement
// of the sounder's sweeps within a time range (or the sweeps chosen), on the
// night's model and calibration as its sweeps were fixed.
//
// The unknowns: the position (km east and north, as a sweep's fix has it);
// for each station, the part of the model's error its path to the sounder
// keeps all night (a bias with the model's error as its prior sigma, so
// that many sweeps never average away a sky the model does not know); for
// each sweep its own start (where differences are asked for) and its height
// (where the height is fitted, with the prior a sweep's fit has). The loss
// is Cauchy's at kSounderFixLossSigmas, so that a bad sweep cannot pull the
// position; a sweep whose measurements it weighs at under half on average
// is named as down-weighted.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "geometry/geo_point.h"
#include "night/night_run.h"

namespace skylarcs {

constexpr double kSounderFixLossSigmas = 3;

struct SounderFixOptions {
  std::string Sounder;  // a name of the catalogue
  long double FromUtc = -std::numeric_limits<long double>::infinity();
  long double ToUtc = std::numeric_limits<long double>::infinity();
  // The sweeps to fit, indices into the night's sweeps; empty: every fixed
  // sweep of the sounder within the range.
  std::vector<std::size_t> Sweeps;
};

struct SounderFix {
  std::string Sounder;
  std::string Reason;  // why there is no position; empty where there is one
  bool Ok() const { return Reason.empty(); }
  GeoPoint At{0, 0};
  std::string Locator;
  // The 1-sigma ellipse (times kSigmas95: the 95% one), km and radians.
  double MajorKm = 0, MinorKm = 0, MajorBearing = 0;
  double ChiSquare = 0;  // of the measurements, unweighted by the loss
  int DegreesOfFreedom = 0;
  double ChiSquarePerDof() const { return DegreesOfFreedom > 0 ? ChiSquare / DegreesOfFreedom : 0; }
  std::size_t Measurements = 0;
  std::vector<std::size_t> Sweeps;       // used, indices into the night's sweeps
  std::vector<std::size_t> DownWeighted; // of those, the ones the loss set aside
  std::vector<long double> SweepTimes;   // by sweep used
  DelayModel Model = DelayModel::Kernel;
  double ModelErrorMs = 0;
  bool ModelErrorMeasured = false;
};

// The sounder's joint position over the night's result.
SounderFix FitSounder(const NightResult& night, const SounderFixOptions& options);

// The joint position in one paragraph, for the window's row above the
// sweeps list.
std::string SounderFixSummary(const SounderFix& fix);

// The joint position as text lines for the batch's output.
std::string SounderFixText(const SounderFix& fix);

// The fix as a candidate of the fix overlay (its cross and ellipse).
FixCandidate SounderFixCandidate(const SounderFix& fix);

// The night's GeoJSON (NightGeoJsonText) with each sounder's joint position
// added: a Point (kind "sounderFix", with its figures) and its 95% ellipse
// as a Polygon (kind "sounderFixEllipse").
std::string NightGeoJsonText(const std::vector<SweepFix>& fixes, const std::vector<Sounder>& catalogue,
                             const std::vector<SounderFix>& sounderFixes);

// The same as a KML 2.2 document: a Placemark per sweep fix, and for each
// sounder's joint position a Placemark and its 95% ellipse.
std::string NightKmlText(const std::vector<SweepFix>& fixes, const std::vector<SounderFix>& sounderFixes);

}  // namespace skylarcs
