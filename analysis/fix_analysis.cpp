// AnalyseFix: the search of analysis/fix_fitter.cpp over any number of lines,
// with the measurements no place can give set aside first, the common height
// fitted from each minimum of the typed heights, the candidates of one
// minimum merged, and each line judged by the fit without it.
#include "analysis/fix_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/fix_fitter.h"
#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "platform/number_text.h"

namespace skylarcs {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// Chi-square below this is an exact fit, as the quality word has it.
constexpr long double kExactChi = 1e-6L;
// Two candidates within this of chi-square, and closer than both their
// semi-major axes, lie in one minimum.
constexpr long double kSameMinimumChi = 0.01L;
// A leverage this close to 1 leaves a residual no deviation of its own.
constexpr long double kFullLeverage = 1e-9L;
// Grid starts of a search with one line left out: the best fix of the others
// is wanted, not all of their minima.
constexpr std::size_t kLeaveOutSeeds = 6;

// A number of milliseconds as the reasons give it: up to two decimals, none
// that are 0.
std::string MsText(long double ms) {
  std::string text = FloatToStrF(ms, 2);
  const std::size_t mark = text.find(DecimalSeparator);
  if (mark != std::string::npos && text.find_first_of("Ee") == std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == DecimalSeparator) text.pop_back();
  }
  return text;
}

bool Finite(const StationEnd& end) {
  return std::isfinite(end.Lat) && std::isfinite(end.Lon) && std::isfinite(end.HeightTime);
}

// The highest common reflection height a fitted height may reach, km: five
// hops at 300 km act here like one at 1,500 km.
constexpr long double kHighestFittedKm = 1500;

// Whether some place gives a value the line's band touches, with its ends'
// own heights or, where the height is fitted, with any common height up to
// kHighestFittedKm: a single delay grows with the height, a difference spans
// most at height 0, so the two extreme heights bound every other.
bool Reachable(const PositionLine& line, long double rtwTime, bool fitHeight) {
  if (!fitHeight) return FixFitter::Reaches(std::span(&line, 1), rtwTime, line.Delay, line.HalfWidth);
  PositionLine heights[2] = {line, line};
  heights[0].Near.HeightTime = heights[0].Far.HeightTime = 0;
  heights[1].Near.HeightTime = heights[1].Far.HeightTime = kHighestFittedKm / kHeightKmPerMs;
  return FixFitter::Reaches(heights, rtwTime, line.Delay, line.HalfWidth);
}

// Why no place can give a line's measurement, or "" where one can.
std::string Impossible(const PositionLine& line, long double rtwTime, bool fitHeight) {
  if (!std::isfinite(line.Delay)) return "its delay is not a number";
  if (!Finite(line.Near) || (HasFar(line) && !Finite(line.Far))) return "a station or height is not a number";
  // A measurement its band lets touch some value the model gives still fits.
  if (Reachable(line, rtwTime, fitHeight)) return {};
  if (HasFar(line)) {
    return "no place on Earth gives a difference of " + MsText(line.Delay) + " ms between its two stations";
  }
  return "no place on Earth gives " + MsText(line.Delay) + " ms by the " +
         (line.Near.LongPath ? "long path" : "short path");
}

// The mean HeightTime of the members' ends: where the common height's descent starts.
long double MeanHeight(const std::vector<FitMember>& members) {
  long double sum = 0;
  int ends = 0;
  for (const FitMember& m : members) {
    sum += m.Near.HeightTime;
    ++ends;
    if (m.HasFar) {
      sum += m.Far.HeightTime;
      ++ends;
    }
  }
  return std::fabs(sum / ends);
}

// The fit of a search: the plain minimum and, with the height, where the
// common height's descent from it arrives.
struct Fit {
  FitDescription Plain;
  FitDescription Final;
};

class Analyser {
 public:
  Analyser(std::span<const PositionLine> lines, std::vector<FitMember> members, long double rtwTime,
           const FixOptions& options)
      : lines_(lines),
        fitter_(std::move(members), rtwTime),
        grid_(fitter_, options.SeedEnds),
        fitHeight_(options.FitHeight && fitter_.Members().size() >= 3),
        startHeight_(MeanHeight(fitter_.Members())) {}

  const FixFitter& Fitter() const { return fitter_; }

  // Whether the height is fitted with `skip` left out: three lines or more remain.
  bool HeightFitted(std::size_t skip) const {
    return fitHeight_ && fitter_.Members().size() - (skip == kNoMember ? 0 : 1) >= 3;
  }

  // The minima without member `skip`, best first, from the grid's seeds and extraSeeds.
  std::vector<Fit> Search(std::size_t skip, std::size_t maxSeeds, std::size_t maxMinima,
                          std::span<const GeoPoint> extraSeeds = {}) const {
    std::vector<Fit> fits;
    for (const FitPoint& p : FindMinima(fitter_, grid_, skip, maxSeeds, maxMinima, extraSeeds)) {
      fits.push_back(From(p.At, skip, true));
    }
    SortAndMerge(fits);
    return fits;
  }

  // The minimum reached from a point without member `skip`; `arrived`: the
  // point is already the minimum of the typed heights.
  Fit From(GeoPoint start, std::size_t skip, bool arrived = false) const {
    Fit fit;
    const GeoPoint plain =
        arrived ? start
                : fitter_.Descend(fitter_.Descend(fitter_.DescendRoughly(start, 200, skip), false, 200, skip).At, true, 30, skip).At;
    fit.Plain = fitter_.Describe(plain, skip);
    if (!HeightFitted(skip)) {
      fit.Final = fit.Plain;
      return fit;
    }
    FitPoint p = fitter_.DescendWithHeight(plain, startHeight_, false, 300, skip);
    p = fitter_.DescendWithHeight(p.At, p.Height, true, 40, skip);
    // The delay holds the height squared: a negative one is its mirror.
    fit.Final = fitter_.Describe(p.At, skip, std::fabs(p.Height));
    return fit;
  }

  FixResult Result(const Fit& fit) const {
    const FitDescription& d = fit.Final;
    FixResult r;
    r.Lat = d.Lat;
    r.Lon = d.Lon;
    r.ChiSquare = d.Chi;
    r.MajorKm = d.MajorKm;
    r.MinorKm = d.MinorKm;
    r.MajorBearing = d.MajorBearing;
    r.Residual.assign(lines_.size(), kNaN);
    r.Standardised.assign(lines_.size(), kNaN);
    r.ChiSquareWithout.assign(lines_.size(), kNaN);
    int taking = 0;
    for (std::size_t k = 0; k < d.Residual.size(); ++k) {
      if (std::isnan(d.Residual[k])) continue;
      ++taking;
      const std::size_t i = fitter_.Members()[k].Index;
      r.Residual[i] = d.Residual[k];
      const long double freedom = 1 - d.Leverage[k];
      if (freedom > kFullLeverage) r.Standardised[i] = d.Z[k] / std::sqrt(freedom);
    }
    r.DegreesOfFreedom = taking - d.Unknowns;
    if (!std::isnan(d.Height)) {
      r.HeightKm = d.Height * kHeightKmPerMs;
      r.HeightSigmaKm = d.HeightSigma * kHeightKmPerMs;
      r.ChiSquareOwnHeights = fit.Plain.Chi;
    }
    return r;
  }

 private:
  // Best first; candidates of one minimum merged into the best of them.
  static void SortAndMerge(std::vector<Fit>& fits) {
    std::erase_if(fits, [](const Fit& f) { return !std::isfinite(f.Final.Chi); });
    std::stable_sort(fits.begin(), fits.end(),
                     [](const Fit& p, const Fit& q) { return p.Final.Chi < q.Final.Chi; });
    std::vector<Fit> kept;
    for (const Fit& f : fits) {
      const bool same = std::any_of(kept.begin(), kept.end(), [&](const Fit& k) {
        const long double km = GreatCircleKm(f.Final.Lat, f.Final.Lon, k.Final.Lat, k.Final.Lon);
        return km < std::min(f.Final.MajorKm, k.Final.MajorKm) &&
               std::fabs(f.Final.Chi - k.Final.Chi) < kSameMinimumChi;
      });
      if (!same) kept.push_back(f);
    }
    fits = std::move(kept);
  }

  std::span<const PositionLine> lines_;
  FixFitter fitter_;
  SeedGrid grid_;
  bool fitHeight_;
  long double startHeight_;
};

// Where lines fit exactly with nothing to spare (two lines crossing twice),
// chi-square cannot choose: the smaller ellipse ranks first. Two absolute
// lines cross in mirror images of each other across the great circle of their
// stations, with ellipses the same but for rounding: ellipses within a
// millionth of each other count as one size, and the northern crossing ranks
// first, so that the order never hangs on the last digits of a measurement.
void RankExactFixes(std::vector<FixResult>& candidates) {
  const auto exact = [](const FixResult& r) { return r.DegreesOfFreedom <= 0 && r.ChiSquare < kExactChi; };
  const auto size = [](const FixResult& r) {
    const long double area = r.MajorKm * r.MinorKm;
    if (!(area > 0)) return std::numeric_limits<long long>::min();
    if (!std::isfinite(area)) return std::numeric_limits<long long>::max();
    return std::llround(std::log(area) * 1e6L);
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const FixResult& p, const FixResult& q) {
    if (exact(p) != exact(q)) return exact(p);
    if (!exact(p)) return false;
    if (size(p) != size(q)) return size(p) < size(q);
    return p.Lat > q.Lat;
  });
}

}  // namespace

FixAnalysis AnalyseFix(std::span<const PositionLine> lines, long double rtwTime, const FixOptions& options) {
  FixAnalysis analysis;
  if (!std::isfinite(rtwTime) || !(rtwTime > 0)) {
    analysis.Reason = "the RTW time must be a number above 0 ms";
    return analysis;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!TakesPart(lines[i])) continue;
    std::string reason = Impossible(lines[i], rtwTime, options.FitHeight);
    if (!reason.empty()) analysis.Excluded.push_back({i, std::move(reason)});
  }
  std::vector<FitMember> members = FitMembers(lines);
  std::erase_if(members, [&](const FitMember& m) {
    return std::any_of(analysis.Excluded.begin(), analysis.Excluded.end(),
                       [&](const ExcludedLine& e) { return e.Index == m.Index; });
  });
  const std::size_t count = members.size();
  if (count < 2) {
    analysis.Reason = count == 0 ? "no line takes part" : "only one line takes part; a fix needs two";
    return analysis;
  }
  const Analyser analyser(lines, std::move(members), rtwTime, options);

  const std::vector<Fit> fits = analyser.Search(kNoMember, kFixSeeds, kFixCandidates);
  for (const Fit& fit : fits) analysis.Candidates.push_back(analyser.Result(fit));
  RankExactFixes(analysis.Candidates);
  if (analysis.Candidates.empty()) {
    analysis.Reason = "the lines give no finite chi-square anywhere";
    return analysis;
  }
  if (!options.LeaveOneOut) return analysis;
  // Leaving one out needs a fit of the others with a degree of freedom to spare.
  if (count < (analyser.HeightFitted(kNoMember) ? 4u : 3u)) {
    analysis.TooFewToJudge = true;
    return analysis;
  }

  const FixResult best = analysis.Candidates.front();
  // The fixes of all the lines start each search without one: the best fix of
  // the others mostly lies in one of their basins.
  std::vector<GeoPoint> starts;
  for (const FixResult& r : analysis.Candidates) starts.push_back({r.Lat, r.Lon});
  struct Judged {
    std::size_t Line;
    long double Drop;
    FixResult Without;
  };
  std::vector<Judged> suspects;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t line = analyser.Fitter().Members()[k].Index;
    // The best fix of the others, for the best candidate; for the others, the
    // minimum their own point leads to.
    for (FixResult& candidate : analysis.Candidates) {
      const bool first = &candidate == &analysis.Candidates.front();
      std::vector<Fit> without;
      if (first) {
        without = analyser.Search(k, kLeaveOutSeeds, 1, starts);
      } else {
        without.push_back(analyser.From({candidate.Lat, candidate.Lon}, k));
      }
      if (without.empty()) continue;
      FixResult result = analyser.Result(without.front());
      candidate.ChiSquareWithout[line] = result.ChiSquare;
      if (!first) continue;
      const long double drop = best.ChiSquare - result.ChiSquare;
      if (drop > SuspectChiDrop && std::string(FixQuality(result)) == "good") {
        result.Without = line;
        suspects.push_back({line, drop, std::move(result)});
      }
    }
  }
  // One line must stand out: with three lines, leaving out any one of them
  // leaves two that cross exactly, so each looks as guilty as the next.
  std::sort(suspects.begin(), suspects.end(), [](const Judged& p, const Judged& q) { return p.Drop > q.Drop; });
  if (!suspects.empty() && (suspects.size() == 1 || suspects[0].Drop - suspects[1].Drop > 1)) {
    analysis.Suspect = suspects[0].Line;
    FixResult& without = suspects[0].Without;
    analysis.SuspectMoveKm = GreatCircleKm(best.Lat, best.Lon, without.Lat, without.Lon);
    analysis.Candidates.push_back(std::move(without));
  }
  return analysis;
}

}  // namespace skylarcs
