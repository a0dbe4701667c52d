// The position fix for any round-the-world time and records: FindFixes must
// come back, in bounded time, with at most five candidates, best first, every
// figure finite and in its range, a residual exactly for each line taking
// part; MaidenheadLocator must give six characters of the grid for each.
//
// Input: the real RtwTime, then for each of the six records a flags byte
// (bit 0: in use; bit 1: a far station; bits 2 and 3: the long path at the
// near and the far end) and the reals Near.Lat, Near.Lon, Near.HeightTime,
// Far.Lat, Far.Lon, Far.HeightTime, Delay and HalfWidth. A real is a byte that
// picks its form, then: 2 bytes, thousandths; 8 bytes, a double, NaN and
// infinities included; 10 bytes, any finite extended value (fuzz_support.h);
// or 2 bytes, a whole number.

#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/fix.h"
#include "analysis/great_circle.h"
#include "fuzz/fuzz_support.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "tables/position_line.h"

namespace skylarcs::fuzzing {
namespace {

bool Finite(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// Whether a line is fitted: it takes part, and its delay, stations and
// heights are finite numbers.
bool Fitted(const PositionLine& line) {
  if (!TakesPart(line) || !std::isfinite(line.Delay)) return false;
  return Finite(line.Near) && (!HasFar(line) || Finite(line.Far));
}

bool IsLocator(const std::string& s) {
  return s.size() == 6 && s[0] >= 'A' && s[0] <= 'R' && s[1] >= 'A' && s[1] <= 'R' && s[2] >= '0' && s[2] <= '9' &&
         s[3] >= '0' && s[3] <= '9' && s[4] >= 'a' && s[4] <= 'x' && s[5] >= 'a' && s[5] <= 'x';
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  RtwTime = input.Real();
  std::array<PositionLine, kLineCount> lines{};
  int takingPart = 0;
  for (PositionLine& line : lines) {
    line = input.Line();
    takingPart += Fitted(line);
  }

  const std::vector<FixCandidate> fixes = FindFixes(lines, RtwTime);
  Check(fixes.size() <= 5, "more than five candidates");
  if (takingPart < 2 || !std::isfinite(RtwTime)) Check(fixes.empty(), "candidates from fewer than two lines");
  const long double maxKm = Pi * EarthRadiusKm;
  for (std::size_t c = 0; c < fixes.size(); ++c) {
    const FixCandidate& fix = fixes[c];
    Check(std::isfinite(fix.ChiSquare) && fix.ChiSquare >= 0, "chi-square not finite");
    Check(c == 0 || fixes[c - 1].ChiSquare <= fix.ChiSquare, "candidates not best first");
    Check(std::fabs(fix.Lat) <= Pi / 2 && std::fabs(fix.Lon) <= Pi, "position out of range");
    Check(fix.MinorKm >= 0 && fix.MinorKm <= fix.MajorKm && fix.MajorKm <= maxKm, "ellipse axes out of range");
    Check(fix.MajorBearing >= 0 && fix.MajorBearing < Pi, "ellipse bearing out of range");
    long double chi = 0;
    for (int i = 0; i < kLineCount; ++i) {
      const PositionLine& line = lines[i];
      if (!Fitted(line)) {
        Check(std::isnan(fix.Residual[i]), "a residual for a line taking no part");
        continue;
      }
      Check(std::isfinite(fix.Residual[i]), "a residual not finite");
      const long double z = fix.Residual[i] / line.HalfWidth;
      chi += z * z;
    }
    // The same sum, up to rounding (or up to overflow of the sum done here).
    Check(!(std::fabs(chi - fix.ChiSquare) > 1e-9L * chi) || !std::isfinite(chi), "chi-square is not the residuals' sum");
    Check(IsLocator(MaidenheadLocator(fix.Lat, fix.Lon)), "not a locator");
  }
  return 0;
}
