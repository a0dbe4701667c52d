// What the fix window shows of a candidate beyond its fields: its quality
// word and its error ellipse as points to draw.
#pragma once

#include <vector>

#include "analysis/fix.h"
#include "analysis/fix_analysis.h"
#include "analysis/great_circle.h"

namespace skylarcs {

// A semi-major axis beyond this marks a candidate "weak": lines nearly parallel, km.
constexpr long double WeakFixKm = 500;

// The number of lines that took part in the fit of the candidate (those with a residual).
int LinesTakingPart(const FixCandidate& candidate);

// The quality word of a candidate: "weak" when MajorKm is over WeakFixKm;
// otherwise "good" when chi-square per degree of freedom (lines taking part
// minus 2) is below 2, or, for two lines, when they fit exactly (chi-square
// below 1e-6); otherwise "poor".
const char* FixQuality(const FixCandidate& candidate);

// The same for a result of AnalyseFix, by its DegreesOfFreedom (lines taking
// part minus 2, or minus 3 with the height fitted).
const char* FixQuality(const FixResult& result);

// A result of AnalyseFix as a candidate of the six-row table: the residuals
// of the first kLineCount lines, NaN beyond those given.
FixCandidate AsCandidate(const FixResult& result);

// `count` points of the ellipse of `sigmas` times the candidate's 1-sigma
// ellipse, as latitude and longitude (radians, longitude -pi to pi), starting
// at the end of the major axis on its bearing and going clockwise; the first
// point is not repeated at the end. Empty for count below 1 or non-finite
// fields; count is capped at 10000.
std::vector<GeoPoint> ErrorEllipsePoints(const FixCandidate& candidate, long double sigmas, int count);
std::vector<GeoPoint> ErrorEllipsePoints(const FixResult& result, long double sigmas, int count);

}  // namespace skylarcs
