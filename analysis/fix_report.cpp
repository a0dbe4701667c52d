#include "analysis/fix_report.h"

#include <algorithm>
#include <cmath>

#include "geometry/angles.h"

namespace skylarcs {

int LinesTakingPart(const FixCandidate& candidate) {
  return static_cast<int>(std::count_if(candidate.Residual.begin(), candidate.Residual.end(),
                                        [](long double r) { return !std::isnan(r); }));
}

const char* FixQuality(const FixCandidate& candidate) {
  if (!(candidate.MajorKm <= WeakFixKm)) return "weak";
  const int freedom = LinesTakingPart(candidate) - 2;
  if (freedom <= 0) return candidate.ChiSquare < 1e-6L ? "good" : "poor";
  return candidate.ChiSquare / freedom < 2 ? "good" : "poor";
}

std::vector<GeoPoint> ErrorEllipsePoints(const FixCandidate& candidate, long double sigmas, int count) {
  std::vector<GeoPoint> points;
  const long double major = sigmas * candidate.MajorKm, minor = sigmas * candidate.MinorKm;
  if (count < 1 || !std::isfinite(major) || !std::isfinite(minor) || !std::isfinite(candidate.MajorBearing) ||
      !std::isfinite(candidate.Lat) || !std::isfinite(candidate.Lon)) {
    return points;
  }
  count = std::min(count, 10000);
  points.reserve(static_cast<std::size_t>(count));
  const long double sinB = std::sin(candidate.MajorBearing), cosB = std::cos(candidate.MajorBearing);
  for (int j = 0; j < count; ++j) {
    // The minor axis lies a quarter turn clockwise of the major one.
    const long double t = 2 * Pi * j / count;
    const long double along = major * std::cos(t), across = minor * std::sin(t);
    const long double east = along * sinB + across * cosB;
    const long double north = along * cosB - across * sinB;
    points.push_back(DestinationPoint(candidate.Lat, candidate.Lon, std::atan2(east, north), std::hypot(east, north)));
  }
  return points;
}

}  // namespace skylarcs
