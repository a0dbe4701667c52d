// The full analysis of a fix: any number of lines, each judged by leaving it
// out, the reflection height optionally fitted with the position, and the
// measurements no place on Earth can give named rather than fitted.
//
// FindFixes (analysis/fix.h) stays as it is for the six-line table; this is
// the entry point for everything newer (the Position Fix window's judgements,
// the measurement log's sweeps, the batch).
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/position_line.h"

namespace skylarcs {

class SeedEndTables;  // analysis/fix_fitter.h

struct FixOptions {
  // One common height replaces every end's HeightTime and is fitted together
  // with the position (three lines or more).
  bool FitHeight = false;
  // Each line left out in turn, to name the one that disagrees (three lines
  // or more).
  bool LeaveOneOut = true;
  // The seed grid's delays of station ends worked out beforehand (a night's
  // stations, the same for every sweep), only read: the same answers, sooner.
  // Not owned; none: every end is worked out for the call.
  const SeedEndTables* SeedEnds = nullptr;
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
  long double HeightKm = std::numeric_limits<long double>::quiet_NaN();
  long double HeightSigmaKm = std::numeric_limits<long double>::quiet_NaN();
  // With the height fitted: chi-square of the fix with each end's own height,
  // from which the common height's descent started; NaN otherwise.
  long double ChiSquareOwnHeights = std::numeric_limits<long double>::quiet_NaN();
  // By line: the standardised residual, residual / (HalfWidth sqrt(1 - h)),
  // h the line's leverage (its diagonal element of J (J^T J)^-1 J^T); NaN
  // where the line takes no part or its leverage is 1 (a line the fix goes
  // through whatever its delay, as each of two lines).
  std::vector<long double> Standardised;
  // By line: chi-square of the fix with that line left out (the best fix of
  // the others for the best candidate, the minimum reached from this one for
  // the others); NaN where the line takes no part or nothing was left out.
  std::vector<long double> ChiSquareWithout;
  // The line left out to reach this candidate (the suspect's fix, "without
  // line n"); none for the fixes of all the lines.
  std::optional<std::size_t> Without;
};

// A line that takes no part because no place could give its measurement.
struct ExcludedLine {
  std::size_t Index;   // into the lines given
  std::string Reason;  // e.g. "no place on Earth gives 1000 ms by the short path"
};

struct FixAnalysis {
  // The fixes of all the lines, best first (the lowest chi-square; where two
  // lines cross exactly twice, the smaller ellipse first), then the fix
  // without the suspect line, if one is named.
  std::vector<FixResult> Candidates;
  std::vector<ExcludedLine> Excluded;
  // Why Candidates is empty, e.g. "fewer than two lines take part"; empty
  // otherwise.
  std::string Reason;
  // The line whose leaving out lowers chi-square by more than SuspectChiDrop
  // and leaves a "good" fix, the one line that does so most clearly.
  std::optional<std::size_t> Suspect;
  // How far the best fix moves without the suspect line, km; NaN without one.
  long double SuspectMoveKm = std::numeric_limits<long double>::quiet_NaN();
  // Fewer lines take part than leaving one out can judge (two, or three with
  // the height fitted): nothing can be said of any one line.
  bool TooFewToJudge = false;
};

// Leaving a line out must lower chi-square by more than this to make it suspect.
constexpr long double SuspectChiDrop = 9;

// The analysis of the lines under the round-the-world time rtwTime, ms.
FixAnalysis AnalyseFix(std::span<const PositionLine> lines, long double rtwTime, const FixOptions& options = {});

}  // namespace skylarcs
