// The least-squares core against figures it did not make: NIST's certified
// nonlinear regression Misra1a from both of its starts, and hand-worked
// cases for what the fix and the calibration lean on and the joint fits will:
// groups eliminated by their Schur complement, held and bounded unknowns,
// priors, the robust losses, capped steps and a block's own move, and an
// unknown the residuals do not determine.
#include "analysis/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace skylarcs {
namespace {

using Vector2 = Eigen::Matrix<long double, 2, 1>;
using Matrix2 = Eigen::Matrix<long double, 2, 2>;
using DenseVector = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
using DenseMatrix = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;

// NIST Statistical Reference Datasets, nonlinear regression, Misra1a
// (difficulty: lower): y = b1 (1 - exp(-b2 x)), 14 observations.
constexpr long double kMisraX[] = {77.6L,  114.9L, 141.1L, 190.8L, 239.9L, 289.0L, 332.8L,
                                   378.4L, 434.8L, 477.3L, 536.8L, 593.1L, 689.1L, 760.0L};
constexpr long double kMisraY[] = {10.07L, 14.73L, 17.94L, 23.93L, 29.61L, 35.18L, 40.02L,
                                   44.82L, 50.76L, 55.05L, 61.01L, 66.40L, 75.47L, 81.78L};
// The certified values: the estimates, their standard deviations, the
// residual sum of squares.
constexpr long double kB1 = 2.3894212918E+02L, kB1Sd = 2.7070075241E+00L;
constexpr long double kB2 = 5.5015643181E-04L, kB2Sd = 7.2668688436E-06L;
constexpr long double kMisraRss = 1.2455138894E-01L;

// A descent takes a step only where the cost falls, so it finds a minimum
// as far as the cost's rounding lets it see: to about sqrt(2^-64 cost /
// curvature), some 1e-9 in the cases below.
constexpr double kSeen = 1e-8;

bool Near(long double value, long double certified, long double relative) {
  return std::fabs(value - certified) <= relative * std::fabs(certified);
}

TEST(LeastSquares, MisraFromBothCertifiedStartsWithEitherDamping) {
  const ParameterBlock<long double> blocks[] = {{.Size = 2, .Arrived = 1e-14L, .Settled = 1e-12L}};
  const UnknownLayout<long double> layout{blocks, {}, 0};
  const auto misra = [](const Vector2& b, NormalEquations<long double, 2>& normal) {
    for (std::size_t i = 0; i < std::size(kMisraX); ++i) {
      const long double e = std::exp(-b(1) * kMisraX[i]);
      normal.Add(b(0) * (1 - e) - kMisraY[i], Vector2(1 - e, b(0) * kMisraX[i] * e));
    }
  };
  for (const Damping kind : {Damping::Marquardt, Damping::Levenberg}) {
    for (const Vector2& start : {Vector2(500, 1e-4L), Vector2(250, 5e-4L)}) {
      SCOPED_TRACE(::testing::Message() << (kind == Damping::Marquardt ? "Marquardt" : "Levenberg") << " from "
                                        << static_cast<double>(start(0)));
      Vector2 b = start;
      const auto descent =
          Minimise(layout, b, DescentOptions<long double>{.MaxEvaluations = 500, .Kind = kind}, misra);
      EXPECT_TRUE(descent.End == DescentEnd::Arrived || descent.End == DescentEnd::Settled);
      EXPECT_TRUE(Near(b(0), kB1, 1e-9L)) << static_cast<double>(b(0));
      EXPECT_TRUE(Near(b(1), kB2, 1e-9L)) << static_cast<double>(b(1));
      EXPECT_TRUE(Near(descent.Normal.Cost(), kMisraRss, 1e-9L)) << static_cast<double>(descent.Normal.Cost());
      // The standard deviations: the covariance scaled by the residual
      // variance, RSS / (14 - 2).
      Matrix2 covariance;
      ASSERT_TRUE(Covariance(descent.Normal, layout, 1e-12L, covariance));
      const long double variance = descent.Normal.Cost() / 12;
      EXPECT_TRUE(Near(std::sqrt(covariance(0, 0) * variance), kB1Sd, 1e-6L));
      EXPECT_TRUE(Near(std::sqrt(covariance(1, 1) * variance), kB2Sd, 1e-6L));
    }
  }
}

// Two groups of three points on lines of one slope b and intercepts a0, a1:
//   group 0: (0, 1), (1, 3), (2, 5); group 1: (0, 10), (1, 11), (2, 15).
// Within the groups x - mean is -1, 0, 1 and y - mean is -2, 0, 2 and -2, 0, 3,
// so b = (4 + 5) / (2 + 2) = 2.25, a0 = 3 - 2.25 = 0.75, a1 = 12 - 2.25 = 9.75,
// and with unit sigmas the variance of b is 1 / 4.
constexpr long double kGroupX[] = {0, 1, 2};
constexpr long double kGroupY[2][3] = {{1, 3, 5}, {10, 11, 15}};

struct LineProblem {
  ParameterBlock<long double> Slope{.Arrived = 1e-15L, .Settled = 1e-13L};
  ParameterBlock<long double> Intercept{.Arrived = 1e-15L, .Settled = 1e-13L};
  long double PriorSigma = 0;  // on the slope, mean 0; none where 0

  // The intercepts as groups, eliminated; or all three unknowns global.
  DenseVector Solve(bool groups, DenseMatrix* covariance = nullptr) const {
    const ParameterBlock<long double> global[] = {Slope, Intercept, Intercept};
    const UnknownLayout<long double> layout =
        groups ? UnknownLayout<long double>{std::span(global, 1), std::span(&Intercept, 1), 2}
               : UnknownLayout<long double>{global, {}, 0};
    DenseVector x = DenseVector::Zero(3);
    const auto descent = Minimise(layout, x, DescentOptions<long double>{},
                                  [&](const DenseVector& at, NormalEquations<long double>& normal) {
                                    for (int k = 0; k < 2; ++k) {
                                      for (int i = 0; i < 3; ++i) {
                                        const long double r = at(0) * kGroupX[i] + at(1 + k) - kGroupY[k][i];
                                        if (groups) {
                                          normal.AddInGroup(r, {{0, kGroupX[i]}}, k, {{0, 1}});
                                        } else {
                                          normal.Add(r, {{0, kGroupX[i]}, {1 + k, 1}});
                                        }
                                      }
                                    }
                                    if (PriorSigma > 0) AddPrior(normal, 0, at(0), 0.0L, PriorSigma);
                                  });
    EXPECT_NE(descent.End, DescentEnd::Evaluations);
    if (covariance) {
      EXPECT_TRUE(Covariance(descent.Normal, layout, 1e-12L, *covariance));
    }
    return x;
  }
};

TEST(LeastSquares, GroupsEliminatedGiveTheHandWorkedFit) {
  for (const bool groups : {true, false}) {
    SCOPED_TRACE(groups ? "intercepts as groups" : "all global");
    DenseMatrix covariance;
    const DenseVector x = LineProblem{}.Solve(groups, &covariance);
    EXPECT_NEAR(static_cast<double>(x(0)), 2.25, kSeen);
    EXPECT_NEAR(static_cast<double>(x(1)), 0.75, kSeen);
    EXPECT_NEAR(static_cast<double>(x(2)), 9.75, kSeen);
    // The slope's variance with the intercepts free, either way.
    EXPECT_NEAR(static_cast<double>(covariance(0, 0)), 0.25, 1e-15);
  }
}

TEST(LeastSquares, HeldBoundedAndPriorUnknownsByHand) {
  struct Case {
    const char* name;
    LineProblem problem;
    long double slope, a0, a1;
  };
  LineProblem held, bounded, prior, heldIntercepts;
  held.Slope.Held = true;  // at its start, 0: the intercepts are the means
  bounded.Slope.Upper = 2;  // against the bound: a = mean y - 2 mean x
  // A prior of sigma 1/2 on the slope adds (b / (1/2))^2: (4 + 4) b = 9.
  prior.PriorSigma = 0.5L;
  heldIntercepts.Intercept.Held = true;  // at 0: b = sum x y / sum x^2 = (13 + 41) / 10
  const Case cases[] = {
      {"slope held", held, 0, 3, 12},
      {"slope bounded above", bounded, 2, 1, 10},
      {"prior on the slope", prior, 1.125L, 1.875L, 10.875L},
      {"intercepts held", heldIntercepts, 5.4L, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool groups : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (groups ? ", groups" : ", all global"));
      DenseMatrix covariance;
      const DenseVector x = c.problem.Solve(groups, &covariance);
      EXPECT_NEAR(static_cast<double>(x(0)), static_cast<double>(c.slope), kSeen);
      EXPECT_NEAR(static_cast<double>(x(1)), static_cast<double>(c.a0), kSeen);
      EXPECT_NEAR(static_cast<double>(x(2)), static_cast<double>(c.a1), kSeen);
      if (c.problem.Slope.Held) {
        EXPECT_EQ(covariance(0, 0), 0);
      }
    }
  }
}

// The location of {0, 0, 0, 10}: plainly the mean, 2.5. Huber's loss of scale
// 1: with three residuals x inside and one beyond, 6x - 2 = 0, so x = 1/3.
// Cauchy's of scale 1: 6x / (1 + x^2) + 2 (x - 10) / (1 + (x - 10)^2) = 0,
// whose root by bisection is 0.0331472571212847.
TEST(LeastSquares, RobustLossesDiscountTheOutlier) {
  constexpr long double kData[] = {0, 0, 0, 10};
  const ParameterBlock<long double> blocks[] = {{.Arrived = 1e-15L, .Settled = 1e-14L}};
  const UnknownLayout<long double> layout{blocks, {}, 0};
  const auto locate = [&](const auto& loss) {
    Eigen::Matrix<long double, 1, 1> x(2.5L);
    Minimise(layout, x, DescentOptions<long double>{.MaxEvaluations = 500},
             [&](const auto& at, NormalEquations<long double, 1>& normal) {
               for (const long double y : kData)
                 normal.Add(at(0) - y, Eigen::Matrix<long double, 1, 1>(1), loss);
             });
    return static_cast<double>(x(0));
  };
  EXPECT_NEAR(locate(NoLoss{}), 2.5, kSeen);
  EXPECT_NEAR(locate(HuberLoss<long double>{1}), 1.0 / 3, kSeen);
  EXPECT_NEAR(locate(CauchyLoss<long double>{1}), 0.0331472571212847, kSeen);
}

// A step's length is cut to MaxStep: from 0 to the minimum at 100 in steps
// of 1 at most. And a block's own move: an angle wrapped into -pi to pi,
// fitted to a direction at 179 degrees from a start at -179, crosses the
// turn instead of going the long way.
TEST(LeastSquares, CappedStepsAndABlocksOwnMove) {
  {
    const ParameterBlock<long double> blocks[] = {{.MaxStep = 1, .Arrived = 1e-12L}};
    const UnknownLayout<long double> layout{blocks, {}, 0};
    Eigen::Matrix<long double, 1, 1> x(0);
    std::vector<long double> tried;
    Minimise(layout, x, DescentOptions<long double>{.MaxEvaluations = 1000},
             [&](const auto& at, NormalEquations<long double, 1>& normal) {
               tried.push_back(at(0));
               normal.Add(at(0) - 100, Eigen::Matrix<long double, 1, 1>(1));
             });
    EXPECT_NEAR(static_cast<double>(x(0)), 100, 1e-9);
    ASSERT_GT(tried.size(), 100u);
    for (std::size_t i = 1; i < tried.size(); ++i) EXPECT_LE(std::fabs(tried[i] - tried[i - 1]), 1 + 1e-15L);
  }
  {
    const auto wrap = [](const long double* angle, const long double* step, long double* out) {
      *out = std::remainder(*angle + *step, 2 * std::numbers::pi_v<long double>);
    };
    const ParameterBlock<long double> blocks[] = {{.Arrived = 1e-15L, .Plus = wrap}};
    const UnknownLayout<long double> layout{blocks, {}, 0};
    const long double target = 179 * std::numbers::pi_v<long double> / 180;
    Eigen::Matrix<long double, 1, 1> x(-target);
    std::vector<long double> tried;
    Minimise(layout, x, DescentOptions<long double>{},
             [&](const auto& at, NormalEquations<long double, 1>& normal) {
               tried.push_back(at(0));
               // The chord to the target direction, east and north.
               normal.Add(std::cos(at(0)) - std::cos(target), Eigen::Matrix<long double, 1, 1>(-std::sin(at(0))));
               normal.Add(std::sin(at(0)) - std::sin(target), Eigen::Matrix<long double, 1, 1>(std::cos(at(0))));
             });
    EXPECT_NEAR(static_cast<double>(x(0)), static_cast<double>(target), kSeen);
    for (const long double angle : tried) EXPECT_GT(std::fabs(angle), 3);  // never near 0
  }
}

// All x the same: the slope is not determined, which the covariance says
// (a pivot below the relative floor) while the descent still settles the
// intercept; a residual that no unknown reaches leaves the descent flat.
TEST(LeastSquares, UndeterminedUnknownsAreReported) {
  const ParameterBlock<long double> blocks[] = {{.Size = 2, .Arrived = 1e-15L}};
  const UnknownLayout<long double> layout{blocks, {}, 0};
  Vector2 x(0, 0);
  const auto descent =
      Minimise(layout, x, DescentOptions<long double>{}, [](const Vector2& at, NormalEquations<long double, 2>& normal) {
        for (const long double y : {1.0L, 2.0L, 3.0L}) normal.Add(at(0) * 5 + at(1) - y, Vector2(5, 1));
      });
  EXPECT_NEAR(static_cast<double>(5 * x(0) + x(1)), 2, kSeen);
  Matrix2 covariance;
  EXPECT_FALSE(Covariance(descent.Normal, layout, 1e-12L, covariance));

  Vector2 still(1, 2);
  const auto flat = Minimise(layout, still, DescentOptions<long double>{},
                             [](const Vector2&, NormalEquations<long double, 2>& normal) {
                               normal.Add(3, Vector2(0, 0));
                             });
  EXPECT_EQ(flat.End, DescentEnd::Flat);
  EXPECT_EQ(still, Vector2(1, 2));
}

}  // namespace
}  // namespace skylarcs
