/*
 * Grades a position fix with a word and traces its error ellipse for drawing. Candidates and
 * results differ in their fields, so each public overload unpacks its own type and hands plain
 * numbers to one shared helper, which keeps both types under the same thresholds and geometry.
 * Nothing is stored between calls.
 */
#include "analysis/fix_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/angles.h"

namespace skylarcs {

namespace {

// The quality word from a fix's major semi-axis, chi-square and degrees of freedom.
const char* QualityWord(long double majorKm, long double chiSquare, int freedom) {
  // Written as a negated <= so that a NaN axis also comes out "weak".
  if (!(majorKm <= WeakFixKm)) return "weak";
  // Returning here also keeps the division below from a zero or negative divisor.
  if (freedom <= 0) return chiSquare < 1e-6L ? "good" : "poor";
  return chiSquare / freedom < 2 ? "good" : "poor";
}

// The ellipse's points from its centre, semi-axes and bearing (see ErrorEllipsePoints).
std::vector<GeoPoint> EllipsePoints(long double lat, long double lon, long double majorKm, long double minorKm,
                                    long double majorBearing, long double sigmas, int count) {
  std::vector<GeoPoint> points;
  const long double major = sigmas * majorKm, minor = sigmas * minorKm;
  // Tested before the reserve, where a negative count would convert to a huge size. Non-finite
  // sigmas are caught through the two products.
  if (count < 1 || !std::isfinite(major) || !std::isfinite(minor) || !std::isfinite(majorBearing) ||
      !std::isfinite(lat) || !std::isfinite(lon)) {
    return points;
  }
  count = std::min(count, 10000);
  points.reserve(static_cast<std::size_t>(count));
  const long double sinB = std::sin(majorBearing), cosB = std::cos(majorBearing);
  for (int j = 0; j < count; ++j) {
    // The minor axis lies a quarter turn clockwise of the major one.
    const long double t = 2 * Pi * j / count;
    const long double along = major * std::cos(t), across = minor * std::sin(t);
    // With bearing 0, major 10, minor 5 and count 4, j = 0 gives north 10, and j = 1 gives east 5:
    // clockwise from the major axis.
    const long double east = along * sinB + across * cosB;
    const long double north = along * cosB - across * sinB;
    // East comes first in atan2 because bearings run clockwise from north.
    points.push_back(DestinationPoint(lat, lon, std::atan2(east, north), std::hypot(east, north)));
  }
  return points;
}

}  // namespace

int LinesTakingPart(const FixCandidate& candidate) {
  return static_cast<int>(std::count_if(candidate.Residual.begin(), candidate.Residual.end(),
                                        [](long double r) { return !std::isnan(r); }));
}

const char* FixQuality(const FixCandidate& candidate) {
  return QualityWord(candidate.MajorKm, candidate.ChiSquare, LinesTakingPart(candidate) - 2);
}

const char* FixQuality(const FixResult& result) {
  return QualityWord(result.MajorKm, result.ChiSquare, result.DegreesOfFreedom);
}

// DegreesOfFreedom is not carried over, so FixQuality on the returned candidate counts residuals
// instead.
FixCandidate AsCandidate(const FixResult& result) {
  FixCandidate candidate{result.Lat, result.Lon, result.ChiSquare, result.MajorKm, result.MinorKm, result.MajorBearing, {}};
  // A zero residual would count as a line taking part, so unused places must hold NaN before the
  // copy.
  candidate.Residual.fill(std::numeric_limits<long double>::quiet_NaN());
  std::copy_n(result.Residual.begin(), std::min<std::size_t>(result.Residual.size(), kLineCount),
              candidate.Residual.begin());
  return candidate;
}

std::vector<GeoPoint> ErrorEllipsePoints(const FixCandidate& candidate, long double sigmas, int count) {
  return EllipsePoints(candidate.Lat, candidate.Lon, candidate.MajorKm, candidate.MinorKm, candidate.MajorBearing,
                       sigmas, count);
}

std::vector<GeoPoint> ErrorEllipsePoints(const FixResult& result, long double sigmas, int count) {
  return EllipsePoints(result.Lat, result.Lon, result.MajorKm, result.MinorKm, result.MajorBearing, sigmas, count);
}

}  // namespace skylarcs
