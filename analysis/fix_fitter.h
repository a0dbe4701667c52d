// The least-squares machinery behind the position fix, shared by FindFixes
// (analysis/fix.h) and AnalyseFix (analysis/fix_analysis.h): the lines taking
// part, chi-square and its derivatives at a point, the descent to the bottom
// of a basin, the seed grid over the whole sphere and the description of a
// minimum (residuals, leverages, error ellipse). Any number of lines; any one
// of them can be left out of a search; the reflection height can be one more
// unknown, common to every end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "analysis/great_circle.h"
#include "geometry/path_delay.h"
#include "tables/position_line.h"

namespace skylarcs {

// "No member left out" and "no common height" for the fitter's calls.
constexpr std::size_t kNoMember = std::numeric_limits<std::size_t>::max();
constexpr long double kOwnHeights = std::numeric_limits<long double>::quiet_NaN();

// The most starts a search descends from, and the most minima it reports.
constexpr std::size_t kFixSeeds = 48;
constexpr std::size_t kFixCandidates = 5;

// A line taking part in the fit.
struct FitMember {
  std::size_t Index;  // into the lines given
  const PositionLine* Line;
  VectorEnd Near, Far;
  bool HasFar;
  long double InvHalfWidth;
};

// The lines of `lines` that can take part: TakesPart, with a finite delay and
// finite stations and heights.
std::vector<FitMember> FitMembers(std::span<const PositionLine> lines);

// Chi-square at a point and its normal equations: the sums over the members of
// J^T J and J^T z, J the derivatives of the normalised residuals z
// (half-widths) per km east, per km north and per ms of common height.
struct FitNormal {
  long double N[3][3] = {};
  long double G[3] = {};
  long double Chi = 0;
};

// A point reached by a descent, with the common height's HeightTime (ms) when
// the height is fitted, kOwnHeights otherwise.
struct FitPoint {
  GeoPoint At;
  long double Height = kOwnHeights;
  long double Chi = 0;
};

// What the fit says of a minimum. Vectors by member.
struct FitDescription {
  long double Lat = 0, Lon = 0, Chi = 0;
  long double MajorKm = 0, MinorKm = 0, MajorBearing = 0;
  long double Height = kOwnHeights, HeightSigma = kOwnHeights;  // HeightTime, ms
  int Unknowns = 2;
  std::vector<long double> Residual;  // model value minus Delay, ms
  std::vector<long double> Z;         // residual / HalfWidth
  std::vector<long double> Leverage;  // the diagonal of J (J^T J)^-1 J^T
};

class FixFitter {
 public:
  FixFitter(std::vector<FitMember> members, long double rtwTime);

  const std::vector<FitMember>& Members() const { return members_; }
  long double RoundTheWorldTime() const { return rtwTime_; }

  // The normal equations at a point, without member `skip`. With `exact` the
  // values come from LineModelValue (the value the plotter paints by),
  // otherwise from the kernel's long double slopes. `height` replaces every
  // end's HeightTime unless it is kOwnHeights; the height's column is filled
  // only then.
  FitNormal Evaluate(long double lat, long double lon, bool exact, std::size_t skip = kNoMember,
                     long double height = kOwnHeights) const;

  // Levenberg-Marquardt in the east/north plane (km) at the current point to
  // the bottom of its basin, in at most maxEvaluations evaluations.
  GeoPoint Descend(GeoPoint start, bool exact, int maxEvaluations, std::size_t skip = kNoMember) const;

  // The same with the common height as a third unknown, from `height` (ms).
  FitPoint DescendWithHeight(GeoPoint start, long double height, bool exact, int maxEvaluations,
                             std::size_t skip = kNoMember) const;

  // Residuals, chi-square, leverages and the error ellipse at a point, on the
  // exact values; with a common height, its 1-sigma and the ellipse with the
  // height's uncertainty in it.
  FitDescription Describe(GeoPoint at, std::size_t skip = kNoMember, long double height = kOwnHeights) const;

  // The least and the greatest model value member k can take anywhere on the
  // Earth (with its ends' own heights), ms.
  struct Range {
    long double Least, Greatest;
  };
  static Range ValueRange(const PositionLine& line, long double rtwTime);

 private:
  std::vector<FitMember> members_;
  long double rtwTime_;
  long double groundRate_;  // ms per radian of the path
};

// The members' normalised residuals (half-widths) from the kernel's
// double-precision estimate at a unit vector, for the grids, which only have
// to tell places apart: so no error bound is needed there. `height` replaces
// every end's HeightTime unless it is kOwnHeights.
class EstimatedResiduals {
 public:
  explicit EstimatedResiduals(const FixFitter& fitter, long double height = kOwnHeights);

  std::size_t Size() const { return ends_.size(); }

  // Member k's residual in half-widths at the point of unit vector (px, py, pz).
  double Z(std::size_t k, double px, double py, double pz) const {
    const Ends& e = ends_[k];
    const auto delayAt = [&](const FastEnd& end) {
      return EstimatePathDelay(end.Estimate, end.X * px + end.Y * py + end.Z * pz);
    };
    const double value =
        FarMinusNear(e.HasFar, [&](LineEnd which) { return delayAt(which == LineEnd::Far ? e.Far : e.Near); });
    return (value - e.Delay) * e.Inverse;
  }

 private:
  struct FastEnd {
    double X, Y, Z;
    EstimateEnd Estimate;
  };
  struct Ends {
    FastEnd Near, Far;
    bool HasFar;
    double Delay, Inverse;
  };
  std::vector<Ends> ends_;
};

// The grid over the whole sphere from which the searches start: every
// member's normalised residual at every node, in double, from the kernel's
// estimate. It only has to tell the basins apart, so no error bound is needed.
class SeedGrid {
 public:
  explicit SeedGrid(const FixFitter& fitter);

  // The nodes to descend from, best first: the grid's own local minima of
  // chi-square without member `skip`, then, withCrossings, the lowest corner
  // of each cell that two or more members cross; at most maxSeeds.
  std::vector<GeoPoint> Seeds(std::size_t skip, std::size_t maxSeeds, bool withCrossings) const;

 private:
  std::size_t members_;
  std::vector<double> z_;  // node p, member k at p * members_ + k
  // Bit k % 64 of word p * words + k / 64: member k's z is above 0 at node p.
  std::vector<std::uint64_t> positive_;
};

// The minima of chi-square without member `skip`, best first, each reached
// from the grid's seeds (with all the members, also from the cells two of them
// cross) and from extraSeeds, ended on the exact values and merged within
// 1 km; at most maxMinima.
std::vector<FitPoint> FindMinima(const FixFitter& fitter, const SeedGrid& grid, std::size_t skip,
                                 std::size_t maxSeeds, std::size_t maxMinima,
                                 std::span<const GeoPoint> extraSeeds = {});

}  // namespace skylarcs
