// The position fix for the six-line table; the search itself lives in
// analysis/fix_fitter.cpp.
#include "analysis/fix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/fix_fitter.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

}  // namespace

std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines) {
  return FindFixes(lines, RtwTime);
}

std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>& lines, long double rtwTime) {
  if (!std::isfinite(rtwTime)) return {};
  std::vector<FitMember> members = FitMembers(lines);
  if (members.size() < 2) return {};
  const FixFitter fitter(std::move(members), rtwTime);
  const SeedGrid grid(fitter);
  std::vector<FixCandidate> candidates;
  for (const FitPoint& minimum : FindMinima(fitter, grid, kNoMember, kFixSeeds, kFixCandidates)) {
    const FitDescription d = fitter.Describe(minimum.At);
    FixCandidate candidate{d.Lat, d.Lon, d.Chi, d.MajorKm, d.MinorKm, d.MajorBearing, {}};
    candidate.Residual.fill(kNaN);
    for (std::size_t k = 0; k < d.Residual.size(); ++k) candidate.Residual[fitter.Members()[k].Index] = d.Residual[k];
    candidates.push_back(candidate);
  }
  return candidates;
}

std::string MaidenheadLocator(long double lat, long double lon) {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return {};
  // In units of the smallest square: 5 minutes of longitude, 2.5 of latitude.
  // A point a hair below an edge, as degrees through radians and back may
  // leave it, counts to the square above.
  constexpr long double kNudge = 1e-9L;
  long double lonDeg = std::fmod(RadToDeg(lon) + 180, 360);
  if (lonDeg < 0) lonDeg += 360;
  const long double latDeg = std::clamp(RadToDeg(lat) + 90, 0.0L, 180.0L);
  // The east edge of the last square is the date line again; the north pole
  // belongs to the last row.
  const long lonUnits = static_cast<long>(std::floor(lonDeg * 12 + kNudge)) % (360 * 12);
  const long latUnits = std::min(static_cast<long>(std::floor(latDeg * 24 + kNudge)), 180L * 24 - 1);
  std::string locator(6, ' ');
  locator[0] = static_cast<char>('A' + lonUnits / 240);
  locator[1] = static_cast<char>('A' + latUnits / 240);
  locator[2] = static_cast<char>('0' + lonUnits % 240 / 24);
  locator[3] = static_cast<char>('0' + latUnits % 240 / 24);
  locator[4] = static_cast<char>('a' + lonUnits % 24);
  locator[5] = static_cast<char>('a' + latUnits % 24);
  return locator;
}

}  // namespace skylarcs
