// The seed grid (analysis/fix_fitter.h): a 2-degree grid over the whole
// sphere on which the searches pick their starts. Its loops run over all the
// nodes without branches or calls, so that the compiler turns them into
// vector instructions (this file is built without errno for sqrt and without
// trapping floating point, see CMakeLists.txt; neither changes a value); the
// operations and their order are those of one node at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "analysis/fix_fitter.h"
#include "geometry/angles.h"

namespace skylarcs {

namespace {

constexpr int kGridStepDeg = 2;
constexpr int kGridRows = 180 / kGridStepDeg + 1;  // both poles included
constexpr int kGridCols = 360 / kGridStepDeg;
constexpr int kGridPoints = kGridRows * kGridCols;
// The nodes the grid works out at a time: a whole number of vectors, few
// enough for a block of each end to stay in the cache.
constexpr int kBlock = 420;
static_assert(kGridPoints % kBlock == 0 && kBlock % 4 == 0);

}  // namespace

namespace {

// The unit vectors of the seed grid's nodes, row by row from the south pole,
// each row from 180 W eastwards.
struct GridNodes {
  std::vector<double> X, Y, Z;
};

const GridNodes& Nodes() {
  static const GridNodes nodes = [] {
    GridNodes n;
    n.X.resize(kGridPoints);
    n.Y.resize(kGridPoints);
    n.Z.resize(kGridPoints);
    std::vector<double> cosLon(kGridCols), sinLon(kGridCols);
    for (int col = 0; col < kGridCols; ++col) {
      const double lon = static_cast<double>(DegToRad(-180.0L + col * kGridStepDeg));
      cosLon[col] = std::cos(lon);
      sinLon[col] = std::sin(lon);
    }
    for (int row = 0; row < kGridRows; ++row) {
      const double lat = static_cast<double>(DegToRad(-90.0L + row * kGridStepDeg));
      const double cosLat = std::cos(lat), sinLat = std::sin(lat);
      for (int col = 0; col < kGridCols; ++col) {
        const int p = row * kGridCols + col;
        n.X[p] = cosLat * cosLon[col];
        n.Y[p] = cosLat * sinLon[col];
        n.Z[p] = sinLat;
      }
    }
    return n;
  }();
  return nodes;
}

// One end's delays at the kBlock nodes from `first` into out (EstimatePathDelay
// with SeedArcCos for the angle, the kernel's PathAngle and DelayAlong for the
// rest): a loop without branches or calls once they are inlined, which the
// compiler turns into vector instructions; the same operations in the same
// order as one node at a time, so the same bits however the nodes are cut up.
template <bool LongPath>
[[gnu::always_inline]] inline void FillSeedDelays(const SeedEnd& end, int first, double* __restrict out) {
  const GridNodes& nodes = Nodes();
  const double* __restrict nx = nodes.X.data() + first;
  const double* __restrict ny = nodes.Y.data() + first;
  const double* __restrict nz = nodes.Z.data() + first;
  const double x = end.X, y = end.Y, z = end.Z, rate = end.Estimate.Rate, height = end.Estimate.Height;
  for (int p = 0; p < kBlock; ++p)
    out[p] = DelayAlong(PathAngle(SeedArcCos(x * nx[p] + y * ny[p] + z * nz[p]), LongPath), rate, height);
}

// On x86-64 built twice, once for AVX (four nodes an instruction instead of
// two; AVX has no fused multiply-add, so every rounding stays) and once for
// any processor; the loader picks the one the processor can run (ELF systems,
// whose loaders can).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
[[gnu::target_clones("avx", "default")]]
#endif
void FillSeedDelays(const SeedEnd& end, int first, double* out) {
  if (end.Estimate.LongPath) {
    FillSeedDelays<true>(end, first, out);
  } else {
    FillSeedDelays<false>(end, first, out);
  }
}

// Member k's squared z at kBlock nodes into square, and its sign into bit
// k % 64 of every words-th word of positive (from the first node's first word
// plus k / 64): z = ((far - near) - delay) * inverse, or (near - delay) *
// inverse without a far end.
template <bool HasFarEnd, bool OneWord>
void FillMember(const double* __restrict nearDelays, const double* __restrict farDelays, double delay,
                double inverse, std::size_t k, std::size_t words, double* __restrict square,
                std::uint64_t* __restrict positive) {
  const std::uint64_t bit = std::uint64_t{1} << (k % 64);
  positive += k / 64;
  for (int p = 0; p < kBlock; ++p) {
    const double value = HasFarEnd ? farDelays[p] - nearDelays[p] : nearDelays[p];
    const double z = (value - delay) * inverse;
    square[p] = z * z;
    const std::uint64_t sign = z > 0 ? bit : 0;
    if constexpr (OneWord) {
      positive[p] |= sign;
    } else {
      positive[p * words] |= sign;
    }
  }
}

// For the cells between two rows of nodes of one sign word each (a node's
// cell reaches to its neighbours east and north): the members' bits, less
// those `keep` clears, that differ among the cell's corners, anded with
// themselves less their lowest bit: not 0 where two members or more change
// sign in the cell. Each column's two corners are joined first, the first
// column again after the last, so that every loop runs a whole number of
// vectors.
void CrossedCells(const std::uint64_t* __restrict south, const std::uint64_t* __restrict north, std::uint64_t keep,
                  std::uint64_t* __restrict twoOrMore) {
  static_assert(kGridCols % 4 == 0);
  std::uint64_t any[kGridCols + 1], all[kGridCols + 1];
  for (int col = 0; col < kGridCols; ++col) {
    any[col] = south[col] | north[col];
    all[col] = south[col] & north[col];
  }
  any[kGridCols] = any[0];
  all[kGridCols] = all[0];
  for (int col = 0; col < kGridCols; ++col) {
    const std::uint64_t changed = (any[col] | any[col + 1]) & ~(all[col] & all[col + 1]) & keep;
    twoOrMore[col] = changed & (changed - 1);
  }
}

// sum[p] += terms[p] at every node.
void AddNodes(const double* __restrict terms, double* __restrict sum) {
  for (int p = 0; p < kGridPoints; ++p) sum[p] += terms[p];
}

}  // namespace

void SeedEndTables::Add(const StationEnd& end, long double rtwTime) {
  Add(SeedEnd::Of(VectorEnd::Of(end), rtwTime));
}

void SeedEndTables::Add(const SeedEnd& end) {
  if (Find(end)) return;
  ends_.push_back(end);
  delays_.emplace_back(kGridPoints);
  for (int first = 0; first < kGridPoints; first += kBlock) FillSeedDelays(end, first, &delays_.back()[first]);
}

const double* SeedEndTables::Find(const SeedEnd& end) const {
  const auto found = std::find(ends_.begin(), ends_.end(), end);
  return found == ends_.end() ? nullptr : delays_[static_cast<std::size_t>(found - ends_.begin())].data();
}

SeedGrid::SeedGrid(const FixFitter& fitter, const SeedEndTables* tables)
    : members_(fitter.Members().size()), words_((members_ + 63) / 64) {
  // Where each member's ends' delays come from: tables that hold them at
  // every node, or this grid's own rows, worked out a block of nodes at a time
  // (a few rows of kilobytes instead of a table of each end).
  struct Source {
    const double* Held;
    std::size_t Own;
  };
  std::vector<SeedEnd> ownEnds;
  const auto sourceOf = [&](const VectorEnd& e) {
    const SeedEnd end = SeedEnd::Of(e, fitter.RoundTheWorldTime());
    if (const double* held = tables ? tables->Find(end) : nullptr) return Source{held, 0};
    const auto found = std::find(ownEnds.begin(), ownEnds.end(), end);
    if (found != ownEnds.end()) return Source{nullptr, static_cast<std::size_t>(found - ownEnds.begin())};
    ownEnds.push_back(end);
    return Source{nullptr, ownEnds.size() - 1};
  };
  std::vector<Source> nearSource, farSource;
  for (const FitMember& m : fitter.Members()) {
    nearSource.push_back(sourceOf(m.Near));
    farSource.push_back(m.HasFar ? sourceOf(m.Far) : nearSource.back());
  }

  // Every square is written below; the sign bits are set one by one.
  squares_ = std::make_unique_for_overwrite<double[]>(kGridPoints * members_);
  positive_ = std::make_unique<std::uint64_t[]>(kGridPoints * words_);
  const std::size_t words = words_;
  std::vector<double> own(ownEnds.size() * kBlock);
  for (int first = 0; first < kGridPoints; first += kBlock) {
    for (std::size_t u = 0; u < ownEnds.size(); ++u) FillSeedDelays(ownEnds[u], first, &own[u * kBlock]);
    const auto delays = [&](const Source& source) { return source.Held ? source.Held + first : &own[source.Own * kBlock]; };
    for (std::size_t k = 0; k < members_; ++k) {
      const FitMember& m = fitter.Members()[k];
      const double delay = static_cast<double>(m.Line->Delay), inverse = static_cast<double>(m.InvHalfWidth);
      const auto fill = [&](auto fillMember) {
        fillMember(delays(nearSource[k]), delays(farSource[k]), delay, inverse, k, words,
                   &squares_[k * kGridPoints + first], &positive_[first * words]);
      };
      if (m.HasFar) {
        fill(words == 1 ? FillMember<true, true> : FillMember<true, false>);
      } else {
        fill(words == 1 ? FillMember<false, true> : FillMember<false, false>);
      }
    }
  }
}

std::vector<GeoPoint> SeedGrid::Seeds(std::size_t skip, std::size_t maxSeeds, bool withCrossings) const {
  // Every node's sum in member order, as one loop over the members would add
  // them, but a member at a time over all the nodes, which vectorises.
  const std::unique_ptr<double[]> chi = std::make_unique_for_overwrite<double[]>(kGridPoints);
  bool summed = false;
  for (std::size_t k = 0; k < members_; ++k) {
    if (k == skip) continue;
    const double* terms = &squares_[k * kGridPoints];
    // 0 + x is x, so the first member's terms are the sums so far.
    if (summed) {
      AddNodes(terms, chi.get());
    } else {
      std::copy(terms, terms + kGridPoints, chi.get());
    }
    summed = true;
  }
  if (!summed) std::fill(chi.get(), chi.get() + kGridPoints, 0.0);
  // Unordered values sort last, so that they never make a minimum.
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (int p = 0; p < kGridPoints; ++p) chi[p] = std::isnan(chi[p]) ? kInfinity : chi[p];
  // Ties are broken by index, so that a flat stretch yields one minimum.
  const auto lower = [&](int p, int q) { return chi[p] < chi[q] || (chi[p] == chi[q] && p < q); };
  const auto index = [](int row, int col) { return row * kGridCols + (col + kGridCols) % kGridCols; };

  // A minimum lies no higher than any of its eight neighbours; the two in its
  // own row, next in memory, turn most places down, and those strictly lower
  // before the ties are looked at.
  std::vector<int> minima;
  const auto consider = [&](int row, int col, int west, int east) {
    const int p = row * kGridCols + col;
    const double here = chi[p];
    if (chi[row * kGridCols + west] < here || chi[row * kGridCols + east] < here) return;
    bool minimum = !lower(row * kGridCols + west, p) && !lower(row * kGridCols + east, p);
    for (int dr = -1; dr <= 1 && minimum; dr += 2) {
      if (row + dr < 0 || row + dr >= kGridRows) continue;
      const int base = (row + dr) * kGridCols;
      minimum = !lower(base + west, p) && !lower(base + col, p) && !lower(base + east, p);
    }
    if (minimum) minima.push_back(p);
  };
  for (int row = 0; row < kGridRows; ++row) {
    consider(row, 0, kGridCols - 1, 1);
    for (int col = 1; col + 1 < kGridCols; ++col) consider(row, col, col - 1, col + 1);
    consider(row, kGridCols - 1, kGridCols - 2, 0);
  }

  // The cells that two or more members cross: a member's bit set at some of
  // the cell's corners and clear at others. A cell's corners are those of
  // its node and its neighbours east, north and north-east.
  std::vector<int> crossings;
  const auto crossing = [&](int row, int col, int east) {
    const int p = row * kGridCols + col;
    const int corners[4] = {p, row * kGridCols + east, p + kGridCols, (row + 1) * kGridCols + east};
    int lowest = corners[0];
    for (int q : corners) {
      if (lower(q, lowest)) lowest = q;
    }
    crossings.push_back(lowest);
  };
  if (withCrossings && words_ == 1) {
    // One word a node: the bits that change within each cell of a row, in a
    // loop that vectorises, then the cells with two bits or more.
    const std::uint64_t keep = ~(skip < 64 ? std::uint64_t{1} << skip : 0);
    std::vector<std::uint64_t> twoOrMore(kGridCols);
    for (int row = 0; row + 1 < kGridRows; ++row) {
      const std::uint64_t* south = &positive_[row * kGridCols];
      CrossedCells(south, south + kGridCols, keep, twoOrMore.data());
      for (int col = 0; col < kGridCols; ++col) {
        if (twoOrMore[col]) crossing(row, col, col + 1 < kGridCols ? col + 1 : 0);
      }
    }
  } else if (withCrossings) {
    const std::size_t words = words_;
    std::vector<std::uint64_t> keep(words, ~std::uint64_t{0});
    if (skip / 64 < words) keep[skip / 64] &= ~(std::uint64_t{1} << (skip % 64));
    for (int row = 0; row + 1 < kGridRows; ++row) {
      for (int col = 0; col < kGridCols; ++col) {
        const int east = col + 1 < kGridCols ? col + 1 : 0;
        const std::size_t corners[4] = {std::size_t(row * kGridCols + col), std::size_t(row * kGridCols + east),
                                        std::size_t((row + 1) * kGridCols + col),
                                        std::size_t((row + 1) * kGridCols + east)};
        int lines = 0;
        for (std::size_t w = 0; w < words && lines < 2; ++w) {
          std::uint64_t any = 0, all = ~std::uint64_t{0};
          for (std::size_t q : corners) {
            any |= positive_[q * words + w];
            all &= positive_[q * words + w];
          }
          const std::uint64_t changed = any & ~all & keep[w];
          if (changed) lines += (changed & (changed - 1)) ? 2 : 1;
        }
        if (lines >= 2) crossing(row, col, east);
      }
    }
  }
  std::sort(minima.begin(), minima.end(), lower);
  std::sort(crossings.begin(), crossings.end(), lower);
  crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());

  // The grid minima first; then the crossing cells, each one only where no
  // start is yet within a cell of it, since neighbouring cells of one
  // crossing lead to the same place.
  std::vector<char> taken(kGridPoints, 0);
  std::vector<int> chosen;
  const auto take = [&](int p) {
    chosen.push_back(p);
    const int row = p / kGridCols, col = p % kGridCols;
    for (int dr = -1; dr <= 1; ++dr) {
      if (row + dr < 0 || row + dr >= kGridRows) continue;
      for (int dc = -1; dc <= 1; ++dc) taken[index(row + dr, col + dc)] = 1;
    }
  };
  for (int p : minima) {
    if (chosen.size() == maxSeeds) break;
    take(p);
  }
  for (int p : crossings) {
    if (chosen.size() == maxSeeds) break;
    if (!taken[p]) take(p);
  }
  std::vector<GeoPoint> seeds;
  for (int p : chosen) {
    seeds.push_back({DegToRad(-90.0L + (p / kGridCols) * kGridStepDeg), DegToRad(-180.0L + (p % kGridCols) * kGridStepDeg)});
  }
  return seeds;
}

}  // namespace skylarcs
