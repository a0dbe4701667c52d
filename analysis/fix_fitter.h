// The position fix's least squares, shared by FindFixes (analysis/fix.h) and
// AnalyseFix (analysis/fix_analysis.h): the lines taking part, their
// residuals and derivatives stated to the least-squares core
// (analysis/least_squares.h), the descents to the bottom of a basin, the seed
// grid over the whole sphere and the description of a minimum (residuals,
// leverages, error ellipse). Any number of lines; any one
// of them can be left out of a search; the reflection height can be one more
// unknown, common to every end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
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

  // Levenberg-Marquardt in the east/north plane (km) from `start` to the
  // bottom of its basin, without member `skip`, in at most maxEvaluations
  // evaluations of the residuals (analysis/least_squares.h): the point
  // reached and its chi-square. With `exact` the values come from
  // LineModelValue (the value the plotter paints by), otherwise from the
  // kernel's long double slopes.
  FitPoint Descend(GeoPoint start, bool exact, int maxEvaluations, std::size_t skip = kNoMember) const;

  // The same in double precision with the kernel's double slopes, from the
  // start to where double precision still shows chi-square falling: the
  // cheap first part of a descent, which Descend then finishes.
  GeoPoint DescendRoughly(GeoPoint start, int maxEvaluations, std::size_t skip = kNoMember) const;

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

  // Whether the values the lines take together anywhere on the Earth touch
  // the band of `delay` and `halfWidth`: the same answer as their ValueRange
  // joined, mostly decided by a few samples.
  static bool Reaches(std::span<const PositionLine> lines, long double rtwTime, long double delay,
                      long double halfWidth);

 private:
  // A member as DescendRoughly takes it: its ends, delay and weight in double.
  struct RoughMember {
    BasicVectorEnd<double> Near, Far;
    bool HasFar;
    double Delay, InvHalfWidth;
  };
  template <int N>
  FitDescription DescribeWith(GeoPoint at, std::size_t skip, long double height) const;

  std::vector<FitMember> members_;
  std::vector<RoughMember> rough_;
  long double rtwTime_;
  long double groundRate_;  // ms per radian of the path
};

// The arc cosine of x (clamped to -1..1) within 2e-8 rad (Abramowitz and
// Stegun 4.4.46: sqrt(1 - x) times a polynomial of degree 7 on 0..1, and
// pi minus that for negative x); NaN passes through. For the seed grid, which
// only has to tell basins apart.
inline double SeedArcCos(double x) {
  const double ax = std::min(std::fabs(x), 1.0);
  const double p =
      1.5707963050 +
      ax * (-0.2145988016 +
            ax * (0.0889789874 +
                  ax * (-0.0501743046 +
                        ax * (0.0308918810 + ax * (-0.0170881256 + ax * (0.0066700901 + ax * -0.0012624911))))));
  const double a = std::sqrt(1 - ax) * p;
  return x < 0 ? 3.14159265358979323846 - a : a;
}

// A station end as the grids see it: its unit vector and its estimate's
// constants, in double. Two ends that compare equal have the same delays
// everywhere.
struct SeedEnd {
  double X, Y, Z;
  EstimateEnd Estimate;
  // With `height` (ms) in place of the end's own unless it is kOwnHeights.
  static SeedEnd Of(const VectorEnd& end, long double rtwTime, long double height = kOwnHeights);
  bool operator==(const SeedEnd& o) const {
    return X == o.X && Y == o.Y && Z == o.Z && Estimate.Rate == o.Estimate.Rate &&
           Estimate.Height == o.Estimate.Height && Estimate.LongPath == o.Estimate.LongPath;
  }
};

// The members' normalised residuals (half-widths) from the kernel's
// double-precision estimate at a unit vector, for the chi-square map, which
// only has to tell places apart: so no error bound is needed there. `height`
// replaces every end's HeightTime unless it is kOwnHeights.
class EstimatedResiduals {
 public:
  explicit EstimatedResiduals(const FixFitter& fitter, long double height = kOwnHeights);

  std::size_t Size() const { return members_.size(); }

  // Every member's residual in half-widths at the point of unit vector (px,
  // py, pz) into z[0] to z[Size() - 1]; each station end shared by several
  // lines is worked out once.
  void AllZ(double px, double py, double pz, double* z) const {
    for (std::size_t u = 0; u < ends_.size(); ++u) {
      const SeedEnd& end = ends_[u];
      delays_[u] = EstimatePathDelay(end.Estimate, end.X * px + end.Y * py + end.Z * pz);
    }
    for (std::size_t k = 0; k < members_.size(); ++k) {
      const Member& m = members_[k];
      const double value =
          FarMinusNear(m.HasFar, [&](LineEnd which) { return delays_[which == LineEnd::Far ? m.Far : m.Near]; });
      z[k] = (value - m.Delay) * m.Inverse;
    }
  }

 private:
  struct Member {
    std::size_t Near, Far;  // into ends_
    bool HasFar;
    double Delay, Inverse;
  };
  std::vector<SeedEnd> ends_;
  std::vector<Member> members_;
  // By end, at the last point: one EstimatedResiduals serves one thread.
  mutable std::vector<double> delays_;
};

// The seed grid's delays of station ends at every node, worked out once and
// then only read, by any number of searches and threads at a time: the ends of
// a night's stations, which every sweep of the night sees alike. A grid that
// finds its ends here gives the same bits as one that works them out.
class SeedEndTables {
 public:
  // Adds a station end as FitMembers takes it, under the round-the-world time
  // rtwTime, ms, unless it is already held.
  void Add(const StationEnd& end, long double rtwTime);
  void Add(const SeedEnd& end);
  // The delays of `end` by node, or nullptr where it is not held. The pointer
  // stays valid while the tables live.
  const double* Find(const SeedEnd& end) const;
  std::size_t Size() const { return ends_.size(); }

 private:
  std::vector<SeedEnd> ends_;
  std::vector<std::vector<double>> delays_;
};

// The grid over the whole sphere from which the searches start: every
// member's normalised residual at every node, in double, from the kernel's
// estimate with SeedArcCos for the angles. It only has to tell the basins
// apart, so no error bound is needed. The delays of ends found in `tables` are
// taken from there.
class SeedGrid {
 public:
  explicit SeedGrid(const FixFitter& fitter, const SeedEndTables* tables = nullptr);

  // The nodes to descend from, best first: the grid's own local minima of
  // chi-square without member `skip`, then, withCrossings, the lowest corner
  // of each cell that two or more members cross; at most maxSeeds.
  std::vector<GeoPoint> Seeds(std::size_t skip, std::size_t maxSeeds, bool withCrossings) const;

 private:
  std::size_t members_;
  std::size_t words_;  // of positive_ per node
  // Member k's squared z at node p at k * (the nodes) + p.
  std::unique_ptr<double[]> squares_;
  // Bit k % 64 of word p * words_ + k / 64: member k's z is above 0 at node p.
  std::unique_ptr<std::uint64_t[]> positive_;
};

// The minima of chi-square without member `skip`, best first, each reached
// from the grid's seeds (with all the members, also from the cells two of them
// cross) and from extraSeeds, ended on the exact values and merged within
// 1 km; at most maxMinima.
std::vector<FitPoint> FindMinima(const FixFitter& fitter, const SeedGrid& grid, std::size_t skip,
                                 std::size_t maxSeeds, std::size_t maxMinima,
                                 std::span<const GeoPoint> extraSeeds = {});

}  // namespace skylarcs
