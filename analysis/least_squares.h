// The least-squares core: residuals stated with their derivatives, one damped
// Gauss-Newton (Levenberg-Marquardt) descent and one solver of the normal
// equations. The position fix, its fitted height and the calibration state
// their problems to it; so will the joint fits of many sweeps.
//
// A problem: unknowns x, residuals r_i(x) in units of their sigmas, and the
// cost C(x) = sum rho(r_i^2), rho(s) = s unless a robust loss is given. The
// caller states it by a function that, given x, adds every residual and its
// derivatives dr_i/dx to a NormalEquations; the core sums J^T J, J^T r and
// the cost from them, and nothing else of the problem is its business.
//
// The unknowns come in parameter blocks (ParameterBlock), each of which can
// be held at its value, bounded (clamped after a step, and held for the next
// while it presses on its bound), capped (the length of a step within it) and
// given its own move (Plus: a step in the tangent plane taken onto a curved
// space, such as km east and north moving a point of the sphere). Global
// blocks are shared by every residual; a group of local blocks repeats, once
// per sweep say, and a residual touches the globals and at most one group.
// The normal matrix is then arrow-shaped, and the solver eliminates the
// groups one at a time (the Schur complement) before it solves the globals:
// groups x (group size)^3 of work instead of (all unknowns)^3. Priors are
// residuals like any other (AddPrior).
//
// The descent (Minimise): at x the step d solves (J^T J + mu D) d = -J^T r,
// D = I (Levenberg) or D = diag(J^T J) (Marquardt); a step that lowers the
// cost is taken and mu shrinks, otherwise mu grows and the step is worked out
// again. It ends where a step would move no block by its Arrived tolerance,
// where one under its Settled tolerance was taken or refused (the cost's
// rounding cannot see a shorter one), where the evaluations run out or where
// nothing more can be done.
//
// A robust loss enters as iteratively reweighted least squares: a residual's
// row and value weighted by rho'(r^2), its cost rho(r^2) (Ceres' further
// correction by rho'' is left out: the descent only takes steps that lower
// the true cost, so a coarser model of it costs a few steps, never the
// answer).
//
// Sizes: N fixed for small problems (the fix has 2 or 3 unknowns), where
// nothing is allocated while solving; Eigen::Dynamic where the number is
// known at run time, as groups need. Long double or double throughout.
#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

namespace skylarcs {

// ---- The unknowns -------------------------------------------------------------

template <class T>
struct ParameterBlock {
  int Size = 1;
  // Kept at its value: its steps are 0, its covariance rows and columns 0.
  bool Held = false;
  // Each coordinate is clamped into [Lower, Upper] after a step (blocks
  // without a Plus of their own).
  T Lower = -std::numeric_limits<T>::infinity();
  T Upper = std::numeric_limits<T>::infinity();
  // A step's length within the block (its Euclidean norm) is cut to this.
  T MaxStep = std::numeric_limits<T>::infinity();
  // A step shorter than Arrived in every block ends the descent before it is
  // tried; one shorter than Settled in every block ends it after, taken or
  // refused. Both in the block's own units.
  T Arrived = 0;
  T Settled = 0;
  // out = x moved by step (Size values each); x + step where null.
  void (*Plus)(const T* x, const T* step, T* out) = nullptr;
};

// Where the blocks lie in x: the global blocks in order, then the group's
// blocks once per group.
template <class T>
struct UnknownLayout {
  std::span<const ParameterBlock<T>> Global;
  std::span<const ParameterBlock<T>> Group;
  int Groups = 0;

  int GlobalSize() const { return SizeOf(Global); }
  int GroupSize() const { return SizeOf(Group); }
  int Size() const { return GlobalSize() + Groups * GroupSize(); }

  // f(block, first) for every block, globals first, with the index of its
  // first unknown in x.
  template <class F>
  void ForEachBlock(const F& f) const {
    int first = 0;
    for (const ParameterBlock<T>& b : Global) f(b, std::exchange(first, first + b.Size));
    for (int k = 0; k < Groups; ++k)
      for (const ParameterBlock<T>& b : Group) f(b, std::exchange(first, first + b.Size));
  }

 private:
  static int SizeOf(std::span<const ParameterBlock<T>> blocks) {
    int n = 0;
    for (const ParameterBlock<T>& b : blocks) n += b.Size;
    return n;
  }
};

// ---- The residuals ------------------------------------------------------------

// dr / dx for one unknown: the index of a global unknown, or of an unknown
// within its group (0 to the group's size).
template <class T>
struct Derivative {
  int Unknown;
  T Value;
};

// A loss's value rho(s) and its derivative rho'(s) at s = r^2.
template <class T>
struct LossValue {
  T Cost;
  T Weight;
};

// rho(s) = s: plain least squares.
struct NoLoss {
  template <class T>
  LossValue<T> operator()(T s) const {
    return {s, 1};
  }
};

// Huber's loss: r^2 within Scale sigmas, 2 Scale |r| - Scale^2 beyond.
template <class T>
struct HuberLoss {
  T Scale;
  LossValue<T> operator()(T s) const {
    const T a2 = Scale * Scale;
    if (!(s > a2)) return {s, 1};
    const T r = std::sqrt(s);
    return {2 * Scale * r - a2, Scale / r};
  }
};

// The Cauchy (Lorentzian) loss: Scale^2 log(1 + r^2 / Scale^2).
template <class T>
struct CauchyLoss {
  T Scale;
  LossValue<T> operator()(T s) const {
    const T a2 = Scale * Scale;
    return {a2 * std::log1p(s / a2), 1 / (1 + s / a2)};
  }
};

// J^T J, J^T r and the cost, summed residual by residual at one x. The
// globals' part is N x N (dense); group k's own block, its coupling to the
// globals and its share of J^T r are kept apart, as the solver eliminates them.
template <class T, int N = Eigen::Dynamic>
class NormalEquations {
 public:
  using Vector = Eigen::Matrix<T, N, 1>;
  using Matrix = Eigen::Matrix<T, N, N>;
  using Row = std::span<const Derivative<T>>;
  static_assert(N == Eigen::Dynamic || N > 0);

  // Groups need a dynamic size (N = Eigen::Dynamic); a fixed size has none.
  explicit NormalEquations(const UnknownLayout<T>& layout)
      : globals_(layout.GlobalSize()), groups_(layout.Groups), groupSize_(layout.GroupSize()) {
    if constexpr (N == Eigen::Dynamic) {
      a_.resize(globals_, globals_);
      g_.resize(globals_);
      groupStore_.C.resize(groupSize_, groups_ * groupSize_);
      groupStore_.B.resize(globals_, groups_ * groupSize_);
      groupStore_.H.resize(groups_ * groupSize_);
    } else {
      groups_ = 0;
    }
    Clear();
  }

  void Clear() {
    a_.setZero();
    g_.setZero();
    if constexpr (N == Eigen::Dynamic) {
      groupStore_.C.setZero();
      groupStore_.B.setZero();
      groupStore_.H.setZero();
    }
    cost_ = 0;
  }

  // A residual r with its derivatives by global unknown, dense.
  template <class Loss = NoLoss>
  void Add(T r, const Vector& row, const Loss& loss = {}) {
    if constexpr (std::is_same_v<Loss, NoLoss>) {
      cost_ += r * r;
      a_.noalias() += row * row.transpose();
      g_.noalias() += r * row;
    } else {
      const LossValue<T> l = loss(r * r);
      cost_ += l.Cost;
      a_.noalias() += (l.Weight * row) * row.transpose();
      g_.noalias() += (l.Weight * r) * row;
    }
  }

  // A residual with the derivatives it has, by global unknown; and one that
  // also depends on group `group`, with its derivatives there by unknown
  // within the group.
  template <class Loss = NoLoss>
  void Add(T r, Row row, const Loss& loss = {}) {
    AddTo(r, row, -1, {}, loss);
  }
  template <class Loss = NoLoss>
  void Add(T r, std::initializer_list<Derivative<T>> row, const Loss& loss = {}) {
    AddTo(r, Row(row.begin(), row.size()), -1, {}, loss);
  }
  template <class Loss = NoLoss>
  void AddInGroup(T r, Row row, int group, Row local, const Loss& loss = {}) {
    AddTo(r, row, group, local, loss);
  }
  template <class Loss = NoLoss>
  void AddInGroup(T r, std::initializer_list<Derivative<T>> row, int group,
                  std::initializer_list<Derivative<T>> local, const Loss& loss = {}) {
    AddTo(r, Row(row.begin(), row.size()), group, Row(local.begin(), local.size()), loss);
  }

  T Cost() const { return cost_; }
  // J^T J and J^T r of the globals.
  const Matrix& Information() const { return a_; }
  const Vector& Gradient() const { return g_; }
  int Globals() const { return globals_; }
  int Groups() const { return groups_; }
  int GroupSize() const { return groupSize_; }
  // Group k's J^T J (GroupSize square), its coupling J_global^T J_k, its J^T r.
  auto GroupInformation(int k) const { return groupStore_.C.middleCols(k * groupSize_, groupSize_); }
  auto GroupCoupling(int k) const { return groupStore_.B.middleCols(k * groupSize_, groupSize_); }
  auto GroupGradient(int k) const { return groupStore_.H.segment(k * groupSize_, groupSize_); }

 private:
  template <class Loss>
  void AddTo(T r, Row row, int group, Row local, const Loss& loss) {
    const LossValue<T> l = loss(r * r);
    cost_ += l.Cost;
    const T wr = l.Weight * r;
    for (const Derivative<T>& i : row) {
      const T wi = l.Weight * i.Value;
      g_(i.Unknown) += wr * i.Value;
      for (const Derivative<T>& j : row) a_(i.Unknown, j.Unknown) += wi * j.Value;
    }
    if constexpr (N == Eigen::Dynamic) {
      if (group < 0) return;
      const int base = group * groupSize_;
      for (const Derivative<T>& i : local) {
        const T wi = l.Weight * i.Value;
        groupStore_.H(base + i.Unknown) += wr * i.Value;
        for (const Derivative<T>& j : local) groupStore_.C(i.Unknown, base + j.Unknown) += wi * j.Value;
        for (const Derivative<T>& j : row) groupStore_.B(j.Unknown, base + i.Unknown) += wi * j.Value;
      }
    }
  }

  int globals_, groups_, groupSize_;
  Matrix a_;
  Vector g_;
  // The groups' blocks side by side: group k's C (its own J^T J) and B (the
  // globals' J^T J_k) at columns k GroupSize, its J^T r at k GroupSize.
  struct GroupStore {
    Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> C, B;
    Eigen::Matrix<T, Eigen::Dynamic, 1> H;
  };
  struct NoGroups {};
  [[no_unique_address]] std::conditional_t<N == Eigen::Dynamic, GroupStore, NoGroups> groupStore_;
  T cost_ = 0;
};

// A prior on one unknown: the residual (value - mean) / sigma.
template <class T, int N>
void AddPrior(NormalEquations<T, N>& normal, int unknown, T value, T mean, T sigma) {
  normal.Add((value - mean) / sigma, {Derivative<T>{unknown, 1 / sigma}});
}

// The same on an unknown of group `group`.
template <class T, int N>
void AddPrior(NormalEquations<T, N>& normal, int group, int unknown, T value, T mean, T sigma) {
  normal.AddInGroup((value - mean) / sigma, {}, group, {Derivative<T>{unknown, 1 / sigma}});
}

// ---- The solver of the normal equations ----------------------------------------

enum class Damping {
  Levenberg,  // mu on the diagonal
  Marquardt,  // mu times the diagonal, and a floor (see NormalSolver)
};

// The unknowns held, by index into x.
template <class T, int N>
Eigen::Array<bool, N, 1> HeldUnknowns(const UnknownLayout<T>& layout) {
  Eigen::Array<bool, N, 1> held(layout.Size());
  layout.ForEachBlock([&](const ParameterBlock<T>& b, int first) { held.segment(first, b.Size).setConstant(b.Held); });
  return held;
}

// Factors a symmetric matrix m: whether it is positive definite. Plainly
// where relativePivot is 0: the cheapest test, by L D L^T without pivoting
// (written out for the fixed small sizes, where Eigen's general loops cost
// more than the factor itself; Eigen's LLT otherwise). Above 0 the matrix is
// first scaled to a unit diagonal (scale holds 1 / sqrt of each diagonal
// element) and factored with pivoting (Eigen's LDLT), and every pivot of the
// scaled matrix must lie above relativePivot: no unknown is all but a
// combination of the others, whatever the units of each.
template <class M>
class PositiveFactor {
 public:
  using T = typename M::Scalar;
  static constexpr int kSize = M::RowsAtCompileTime;
  using Vector = Eigen::Matrix<T, kSize, 1>;

  bool Compute(const M& m, T relativePivot) {
    scaled_ = relativePivot > 0;
    if (m.rows() == 0) return true;
    if (!scaled_) {
      if constexpr (kSize != Eigen::Dynamic) {
        return Small(m);
      } else {
        llt_.compute(m);
        return llt_.info() == Eigen::Success;
      }
    }
    if (!(m.diagonal().minCoeff() > 0)) return false;
    scale_ = m.diagonal().cwiseSqrt().cwiseInverse();
    ldlt_.compute(scale_.asDiagonal() * m * scale_.asDiagonal());
    const T least = ldlt_.vectorD().minCoeff();
    return std::isfinite(least) && least > relativePivot && scale_.allFinite();
  }

  // m^-1 b.
  template <class B>
  auto Solve(const B& b) const {
    using Result = Eigen::Matrix<T, kSize, B::ColsAtCompileTime>;
    if (scaled_) return Result(scale_.asDiagonal() * ldlt_.solve(scale_.asDiagonal() * b));  // S (S m S)^-1 S b
    if constexpr (kSize != Eigen::Dynamic) {
      Result x = b;
      for (int c = 0; c < x.cols(); ++c) {
        for (int i = 0; i < kSize; ++i)
          for (int k = 0; k < i; ++k) x(i, c) -= l_(i, k) * x(k, c);
        for (int i = 0; i < kSize; ++i) x(i, c) /= l_(i, i);
        for (int i = kSize - 1; i >= 0; --i)
          for (int k = i + 1; k < kSize; ++k) x(i, c) -= l_(k, i) * x(k, c);
      }
      return x;
    } else {
      return Result(llt_.solve(b));
    }
  }

 private:
  // L D L^T into l_: L below the diagonal (its own diagonal 1), D on it.
  bool Small(const M& m) {
    for (int j = 0; j < kSize; ++j) {
      T d = m(j, j);
      for (int k = 0; k < j; ++k) d -= l_(j, k) * l_(j, k) * l_(k, k);
      // Also false for a pivot that is not a number.
      if (!(d > 0)) return false;
      l_(j, j) = d;
      for (int i = j + 1; i < kSize; ++i) {
        T v = m(i, j);
        for (int k = 0; k < j; ++k) v -= l_(i, k) * l_(j, k) * l_(k, k);
        l_(i, j) = v / d;
      }
    }
    return true;
  }

  bool scaled_ = false;
  M l_;
  Eigen::LLT<M> llt_;
  Eigen::LDLT<M> ldlt_;
  Vector scale_;
};

namespace least_squares_detail {

// The damping of one diagonal element d.
template <class T>
T Damped(T d, Damping kind, T mu) {
  // Under Marquardt an unknown that no residual sees keeps a pivot, so that
  // the other unknowns still get their steps.
  constexpr T kFloor = std::numeric_limits<T>::min() / std::numeric_limits<T>::epsilon();
  return kind == Damping::Levenberg ? d + mu : d + (mu * d + kFloor);
}

// Empties the rows and columns of the held unknowns of m (those i with
// held(offset + i)), gives each a pivot of the largest free diagonal element
// (a pivot of its own, of the others' size) and a right-hand side of 0.
template <class M, class V, class H>
void LeaveOutHeld(M& m, V& rhs, const H& held, int offset) {
  using T = typename M::Scalar;
  T largest = 0;
  for (int i = 0; i < m.rows(); ++i)
    if (!held(offset + i)) largest = std::max(largest, m(i, i));
  for (int i = 0; i < m.rows(); ++i) {
    if (!held(offset + i)) continue;
    m.row(i).setZero();
    m.col(i).setZero();
    m(i, i) = largest > 0 ? largest : 1;
    rhs(i) = 0;
  }
}

}  // namespace least_squares_detail

// The one solver of the normal equations. Damped, it gives the step d of
// (J^T J + mu D) d = -J^T r (D per `kind`; under Marquardt with a floor);
// undamped, the covariance of the globals, the inverse of J^T J with the
// groups eliminated. Either way each group's block is factored and its
// coupling taken off the globals' matrix (the Schur complement) before the
// globals are solved, and the groups' steps follow from the globals'. Held
// unknowns are left out: their steps, rows and columns are 0. False where a
// matrix to factor is not positive definite, or (the covariance) has a pivot
// at or below relativePivot once scaled to a unit diagonal: an unknown the
// residuals do not determine.
template <class T, int N>
class NormalSolver {
 public:
  using Vector = Eigen::Matrix<T, N, 1>;
  using Matrix = Eigen::Matrix<T, N, N>;

  NormalSolver(const NormalEquations<T, N>& normal, const Eigen::Array<bool, N, 1>& held)
      : normal_(normal), held_(held) {}

  // The step of every unknown, globals then groups, into step (resized).
  bool Step(Damping kind, T mu, Vector& step) {
    if (!Reduce(true, kind, mu, 0)) return false;
    const int n = normal_.Globals(), g = normal_.GroupSize();
    step.resize(held_.size());
    step.head(n) = -factor_.Solve(rhs_);
    for (int k = 0; k < normal_.Groups(); ++k)
      step.segment(n + k * g, g) = -(ownStep_.segment(k * g, g) + coupling_.middleCols(k * n, n) * step.head(n));
    return true;
  }

  // The covariance of the globals.
  bool Covariance(T relativePivot, Matrix& covariance) {
    if (!Reduce(false, Damping::Levenberg, 0, relativePivot)) return false;
    const int n = normal_.Globals();
    covariance = factor_.Solve(Matrix::Identity(n, n));
    for (int i = 0; i < n; ++i) {
      if (!held_(i)) continue;
      covariance.row(i).setZero();
      covariance.col(i).setZero();
    }
    return covariance.allFinite();
  }

 private:
  using Dense = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
  using DenseVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

  // The globals' system with the groups eliminated, factored.
  bool Reduce(bool damped, Damping kind, T mu, T relativePivot) {
    using least_squares_detail::Damped;
    using least_squares_detail::LeaveOutHeld;
    const int n = normal_.Globals();
    const bool anyHeld = held_.any();
    reduced_ = normal_.Information();
    rhs_ = normal_.Gradient();
    if (damped)
      for (int i = 0; i < n; ++i) reduced_(i, i) = Damped(reduced_(i, i), kind, mu);
    if constexpr (N == Eigen::Dynamic) {
      if (!Eliminate(damped, kind, mu, relativePivot, anyHeld)) return false;
    }
    if (anyHeld) LeaveOutHeld(reduced_, rhs_, held_, 0);
    return factor_.Compute(reduced_, relativePivot);
  }

  // Each group's block factored and taken off the globals' system.
  bool Eliminate(bool damped, Damping kind, T mu, T relativePivot, bool anyHeld) {
    using least_squares_detail::Damped;
    using least_squares_detail::LeaveOutHeld;
    const int n = normal_.Globals(), g = normal_.GroupSize();
    if (normal_.Groups() > 0) {
      coupling_.resize(g, normal_.Groups() * n);
      ownStep_.resize(normal_.Groups() * g);
      Dense c, bt;
      DenseVector h;
      PositiveFactor<Dense> groupFactor;
      for (int k = 0; k < normal_.Groups(); ++k) {
        c = normal_.GroupInformation(k);
        bt = normal_.GroupCoupling(k).transpose();
        h = normal_.GroupGradient(k);
        if (damped)
          for (int i = 0; i < g; ++i) c(i, i) = Damped(c(i, i), kind, mu);
        if (anyHeld) LeaveOutHeld(c, h, held_, n + k * g);
        for (int i = 0; i < g; ++i)
          if (anyHeld && held_(n + k * g + i)) bt.row(i).setZero();
        if (!groupFactor.Compute(c, relativePivot)) return false;
        coupling_.middleCols(k * n, n) = groupFactor.Solve(bt);  // C^-1 B^T
        ownStep_.segment(k * g, g) = groupFactor.Solve(h);      // C^-1 h
        reduced_.noalias() -= bt.transpose() * coupling_.middleCols(k * n, n);
        rhs_.noalias() -= bt.transpose() * ownStep_.segment(k * g, g);
      }
    }
    return true;
  }

  const NormalEquations<T, N>& normal_;
  const Eigen::Array<bool, N, 1>& held_;
  Matrix reduced_;
  Vector rhs_;
  PositiveFactor<Matrix> factor_;
  Dense coupling_;      // group k's C^-1 B^T at columns k n
  DenseVector ownStep_;  // group k's C^-1 h
};

// ---- The descent ----------------------------------------------------------------

template <class T>
struct DescentOptions {
  int MaxEvaluations = 100;  // of the residuals, the first one included
  Damping Kind = Damping::Marquardt;
  // The first mu: Marquardt, as it stands; Levenberg, times the largest
  // diagonal element of the first normal matrix.
  T InitialDamping = static_cast<T>(1e-3L);
  T LeastDamping = static_cast<T>(1e-12L);
  // The descent gives up where mu would reach this.
  T MostDamping = static_cast<T>(1e30L);
  T Decrease = 3;  // mu divided by this after a step taken
  T Increase = 4;  // and multiplied by this after one refused
};

enum class DescentEnd {
  NotFinite,    // the cost at the start is not a number, or a step is not
  Flat,         // no residual sees a free unknown: no way down
  Arrived,      // the step below Arrived in every block
  Settled,      // a step below Settled in every block, taken or refused
  Evaluations,  // MaxEvaluations reached
  Stuck,        // mu at MostDamping, or no damped matrix positive definite
};

template <class T, int N>
struct Descent {
  // At the last x: the normal equations (undamped) and the cost in them.
  NormalEquations<T, N> Normal;
  int Evaluations = 0;
  DescentEnd End = DescentEnd::Evaluations;
};

// Levenberg-Marquardt from x to the bottom of its basin: x is left at the
// best point found. evaluate(x, normal) adds every residual at x to normal
// (cleared before each call).
template <class T, int N, class Evaluate>
Descent<T, N> Minimise(const UnknownLayout<T>& layout, Eigen::Matrix<T, N, 1>& x, const DescentOptions<T>& options,
                       const Evaluate& evaluate) {
  using Vector = Eigen::Matrix<T, N, 1>;
  const Eigen::Array<bool, N, 1> held = HeldUnknowns<T, N>(layout);
  Descent<T, N> d{NormalEquations<T, N>(layout), 1, DescentEnd::Evaluations};
  NormalEquations<T, N> there(layout);
  evaluate(std::as_const(x), d.Normal);
  if (!std::isfinite(d.Normal.Cost())) {
    d.End = DescentEnd::NotFinite;
    return d;
  }
  Vector step, trial = x;
  T mu = -1;
  // Unknowns at a bound that their gradient presses against are held for the
  // step, so that the others take the step they would take with it fixed.
  bool bounded = false;
  layout.ForEachBlock([&](const ParameterBlock<T>& b, int) {
    bounded = bounded || (!b.Plus && !b.Held && (std::isfinite(b.Lower) || std::isfinite(b.Upper)));
  });
  Eigen::Array<bool, N, 1> still = held;
  const auto entry = [&](int i, bool gradient) -> T {
    const int n = d.Normal.Globals();
    if (i < n) return gradient ? d.Normal.Gradient()(i) : d.Normal.Information()(i, i);
    if constexpr (N == Eigen::Dynamic) {
      const int g = d.Normal.GroupSize(), k = (i - n) / g, j = (i - n) % g;
      return gradient ? d.Normal.GroupGradient(k)(j) : d.Normal.GroupInformation(k)(j, j);
    }
    return 0;
  };
  while (d.Evaluations < options.MaxEvaluations) {
    bool pressed = false;
    if (bounded) {
      layout.ForEachBlock([&](const ParameterBlock<T>& b, int first) {
        if (b.Plus) return;
        for (int i = first; i < first + b.Size; ++i) {
          const T g = entry(i, true);
          still(i) = b.Held || (x(i) <= b.Lower && g > 0) || (x(i) >= b.Upper && g < 0);
          pressed = pressed || (still(i) && !b.Held);
        }
      });
    }
    // The free unknowns' diagonal: its sum tells whether any residual sees
    // them, its largest element scales Levenberg's first mu.
    T trace = 0, largest = 0;
    int free = 0;
    for (int i = 0; i < still.size(); ++i) {
      if (still(i)) continue;
      ++free;
      trace += entry(i, false);
      largest = std::max(largest, entry(i, false));
    }
    if (free == 0 && pressed) {
      d.End = DescentEnd::Arrived;  // every unknown at a bound it presses on
      return d;
    }
    if (!(trace > 0) || !std::isfinite(trace)) {
      d.End = DescentEnd::Flat;
      return d;
    }
    if (mu < 0) mu = options.InitialDamping * (options.Kind == Damping::Levenberg ? largest : 1);
    bool moved = false;
    while (!moved && d.Evaluations < options.MaxEvaluations) {
      if (!NormalSolver<T, N>(d.Normal, still).Step(options.Kind, mu, step)) {
        mu *= options.Increase;
        if (!(mu < options.MostDamping)) {
          d.End = DescentEnd::Stuck;
          return d;
        }
        continue;
      }
      // Each block's step cut to its cap and taken; whether the steps are
      // numbers and below their tolerances.
      bool finite = true, arrived = true, settled = true;
      layout.ForEachBlock([&](const ParameterBlock<T>& b, int first) {
        auto s = step.segment(first, b.Size);
        T length = s.norm();
        if (!std::isfinite(length)) {
          finite = false;
          return;
        }
        if (length > b.MaxStep) {
          s *= b.MaxStep / length;
          length = b.MaxStep;
        }
        if (b.Plus) {
          b.Plus(x.data() + first, s.data(), trial.data() + first);
        } else {
          for (int i = 0; i < b.Size; ++i) {
            const T unclamped = x(first + i) + s(i);
            trial(first + i) = std::clamp(unclamped, b.Lower, b.Upper);
            // Against a bound the step is what is left of it.
            if (trial(first + i) != unclamped) s(i) = trial(first + i) - x(first + i);
          }
          length = s.norm();
        }
        arrived = arrived && (b.Held || length < b.Arrived);
        settled = settled && (b.Held || length < b.Settled);
      });
      if (!finite) {
        d.End = DescentEnd::NotFinite;
        return d;
      }
      if (arrived) {
        d.End = DescentEnd::Arrived;
        return d;
      }
      there.Clear();
      evaluate(std::as_const(trial), there);
      ++d.Evaluations;
      if (there.Cost() < d.Normal.Cost()) {
        x = trial;
        std::swap(d.Normal, there);
        mu = std::max(mu / options.Decrease, options.LeastDamping);
        moved = true;
        if (settled) {
          d.End = DescentEnd::Settled;
          return d;
        }
      } else {
        // A step this short that the cost refuses is below what the cost's
        // rounding lets it see: shorter ones would fare no better.
        if (settled) {
          d.End = DescentEnd::Settled;
          return d;
        }
        mu *= options.Increase;
        if (!(mu < options.MostDamping)) {
          d.End = DescentEnd::Stuck;
          return d;
        }
      }
    }
  }
  return d;
}

// The covariance of the globals at the end of a descent (see NormalSolver).
template <class T, int N>
bool Covariance(const NormalEquations<T, N>& normal, const UnknownLayout<T>& layout, T relativePivot,
                Eigen::Matrix<T, N, N>& covariance) {
  const Eigen::Array<bool, N, 1> held = HeldUnknowns<T, N>(layout);
  return NormalSolver<T, N>(normal, held).Covariance(relativePivot, covariance);
}

}  // namespace skylarcs
