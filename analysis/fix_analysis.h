// The full analysis of a fix: any number of lines, each judged by leaving it
// out, the reflection height optionally fitted with the position, and the
// measurements no place on Earth can give named rather than fitted.
//
// FindFixes (analysis/fix.h) stays as it is for the six-line table; this is
// the entry point for everything newer (the Position Fix window's judgements,
// the measurement log's sweeps, the batch).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/position_line.h"

namespace skylarcs {

struct FixOptions {
  // One common height replaces every end's HeightTime and is fitted together
  // with the position (three lines or more).
  bool FitHeight = false;
  // Each line left out in turn, to name the one that disagrees (three lines
  // or more).
  bool LeaveOneOut = true;
};

// One candidate of the analysis: a local minimum of chi-square.
struct FixResult {
  long double Lat = 0, Lon = 0;         // radians
  long double ChiSquare = 0;            // sum over the lines taking part of (residual / HalfWidth)^2
  int DegreesOfFreedom = 0;             // lines taking part minus the unknowns fitted
  long double MajorKm = 0, MinorKm = 0; // 1-sigma ellipse of the position, semi-axes, km
  long double MajorBearing = 0;         // radians clockwise from north, 0 to pi
  std::vector<long double> Residual;    // by line: model value minus Delay, ms; NaN where the line takes no part
  // Fitted height (km) and its 1-sigma; NaN when the height was not fitted.
  long double HeightKm, HeightSigmaKm;
};

// A line that takes no part because no place could give its measurement.
struct ExcludedLine {
  std::size_t Index;   // into the lines given
  std::string Reason;  // e.g. "no place on Earth gives 1000 ms by the short path"
};

struct FixAnalysis {
  std::vector<FixResult> Candidates;  // best first
  std::vector<ExcludedLine> Excluded;
};

// The analysis of the lines under the round-the-world time rtwTime, ms.
FixAnalysis AnalyseFix(std::span<const PositionLine> lines, long double rtwTime, const FixOptions& options = {});

}  // namespace skylarcs
