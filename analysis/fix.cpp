#include "analysis/fix.h"

namespace skylarcs {

// Placeholder until the search lands: no candidates.
std::vector<FixCandidate> FindFixes(const std::array<PositionLine, kLineCount>&) { return {}; }

std::string MaidenheadLocator(long double, long double) { return "AA00aa"; }

}  // namespace skylarcs
