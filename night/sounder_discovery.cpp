#include "night/sounder_discovery.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>
#include <utility>

#include "analysis/sweep_fit.h"
#include "night/detection_match.h"
#include "platform/task_team.h"
#include "platform/text_encoding.h"

namespace skylarcs {

namespace {

constexpr long double kArrivalGapS = 0.010L;  // rows of one sweep at one station lie closer than this
constexpr long double kSlotGapS = 0.005L;     // arrivals of one slot: each within this of the next
constexpr long double kSlotWidthS = 0.030L;   // and within this of the first
constexpr long double kSameDelayS = 0.0003L;  // slots of one sounder: their delays at a station this close
constexpr long double kTooShortFill = 1 / 0.7L;
constexpr long double kMostOfSweeps = 0.8L;
constexpr std::size_t kMostDataPeriods = 8;
constexpr long long kShortestDataPeriodS = 10;
constexpr long double kMostSpacings = 4e6L;   // spacings between arrivals counted at most, about, per station
constexpr long double kSamePeriodS = 1e-6L;
constexpr long long kMostMultiple = 60;       // the longer periods a slot's is held against: up to 60 times as long
constexpr long double kUneven = 1e-6L;        // a chi-square this unlikely: the classes are uneven

// The sweeps of one station at one chirp rate, one arrival each.
struct Arrival {
  long double Time = 0;     // the median of its rows' times
  std::uint32_t Rows = 0;   // the detections it holds
};

struct StationArrivals {
  std::uint32_t Station = 0;       // into the pool's stations
  std::vector<Arrival> Arrivals;   // by time
  std::vector<std::uint32_t> RowsDown;  // the arrivals' row counts, largest first
  long double Span() const { return Arrivals.back().Time - Arrivals.front().Time; }
  // Arrivals holding `rows` rows or more.
  std::size_t AtLeast(std::uint32_t rows) const {
    return static_cast<std::size_t>(
        std::upper_bound(RowsDown.begin(), RowsDown.end(), rows, std::greater<std::uint32_t>()) -
        RowsDown.begin());
  }
};

// The detections of one chirp rate.
struct Family {
  long double RateHzS = 0;  // their median
  std::vector<StationArrivals> Stations;
  std::vector<long double> Periods;  // tried
};

// A slot of one period at one station, as found or kept.
struct StationSlot {
  std::size_t Station = 0;  // into Family::Stations
  long double Period = 0;
  long double Phase = 0;    // the arrivals' median time within the period
  long double Width = 0;    // from the earliest to the latest
  std::vector<std::size_t> Arrivals;  // into the station's arrivals
  std::vector<long long> Sweeps;      // the distinct sweep numbers, ascending
  long double Possible = 0;           // the sweeps of the slot within the station's span
};

long double Wrap(long double x, long double period) {
  long double r = std::fmod(x, period);
  if (r < 0) r += period;
  return r;
}

// x brought within half a period of `near`.
long double Near(long double x, long double near, long double period) {
  return near + Wrap(x - near + period / 2, period) - period / 2;
}

long double Median(std::vector<long double> values) {
  if (values.empty()) return 0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// P(X >= j) for X Poisson with mean mu.
long double PoissonTail(long double mu, long long j) {
  if (j <= 0) return 1;
  if (!(mu > 0)) return 0;
  long double term = std::exp(-mu + static_cast<long double>(j) * std::log(mu) - std::lgamma(j + 1.0L));
  if (mu < static_cast<long double>(j)) {
    long double sum = 0;
    for (long long i = j; i < j + 400 && term > sum * 1e-18L; ++i) {
      sum += term;
      term *= mu / static_cast<long double>(i + 1);
    }
    return std::min<long double>(sum, 1);
  }
  long double below = 0, t = std::exp(-mu);
  for (long long i = 0; i < j; ++i) {
    below += t;
    t *= mu / static_cast<long double>(i + 1);
  }
  return std::max<long double>(0, 1 - below);
}

// The rows of the pool by chirp rate, each rate's within kChirpRateTolerance
// of its first.
std::vector<std::vector<std::size_t>> RateFamilies(const DetectionPool& pool) {
  const std::vector<PooledDetection>& rows = pool.Rows();
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a].RateHzS < rows[b].RateHzS; });
  std::vector<std::vector<std::size_t>> families;
  double first = 0;
  for (std::size_t i : order) {
    const double rate = rows[i].RateHzS;
    if (!std::isfinite(rate) || !(rate > 0)) continue;
    if (families.empty() || rate - first > static_cast<double>(kChirpRateTolerance) * first) {
      families.emplace_back();
      first = rate;
    }
    families.back().push_back(i);
  }
  return families;
}

// A family's arrivals, station by station; times corrected by the clocks given.
Family MakeFamily(const DetectionPool& pool, const std::vector<std::size_t>& rows,
                  const std::vector<long double>& clockOf) {
  Family family;
  {
    std::vector<long double> rates;
    rates.reserve(rows.size());
    for (std::size_t i : rows) rates.push_back(pool.Rows()[i].RateHzS);
    family.RateHzS = Median(std::move(rates));
  }
  std::map<std::uint32_t, std::vector<long double>> times;
  for (std::size_t i : rows) {
    const PooledDetection& d = pool.Rows()[i];
    if (!std::isfinite(d.Time)) continue;
    times[d.Station].push_back(d.Time - clockOf[d.Station]);
  }
  for (auto& [station, t] : times) {
    std::sort(t.begin(), t.end());
    StationArrivals s;
    s.Station = station;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= t.size(); ++i) {
      if (i < t.size() && t[i] - t[i - 1] < kArrivalGapS) continue;
      s.Arrivals.push_back({t[begin + (i - begin) / 2], static_cast<std::uint32_t>(i - begin)});
      begin = i;
    }
    s.RowsDown.reserve(s.Arrivals.size());
    for (const Arrival& a : s.Arrivals) s.RowsDown.push_back(a.Rows);
    std::sort(s.RowsDown.begin(), s.RowsDown.end(), std::greater<std::uint32_t>());
    family.Stations.push_back(std::move(s));
  }
  return family;
}

// The periods to try: the options' and the whole-second spacings between a
// station's arrivals that recur most (none a multiple of another taken).
std::vector<long double> PeriodsToTry(const Family& family, const DiscoveryOptions& options) {
  std::vector<long double> periods;
  for (long double p : options.Periods)
    if (p > kSweepWindowS && std::isfinite(p)) periods.push_back(p);
  if (periods.empty()) return periods;
  const long double longest = *std::max_element(periods.begin(), periods.end());
  if (options.PeriodsOfData) {
    const long long most = std::llround(std::floor(longest));
    std::vector<std::uint32_t> count(static_cast<std::size_t>(std::max<long long>(most, 0) + 1), 0);
    for (const StationArrivals& s : family.Stations) {
      const std::vector<Arrival>& a = s.Arrivals;
      if (a.size() < 2) continue;
      // Where the arrivals are many, the spacings from every so many of
      // them: the recurring ones recur as often among those.
      const long double pairs =
          static_cast<long double>(a.size()) * static_cast<long double>(a.size()) * longest / std::max(s.Span(), longest);
      const std::size_t step = static_cast<std::size_t>(std::max<long double>(1, std::ceil(pairs / kMostSpacings)));
      for (std::size_t i = 0; i < a.size(); i += step)
        for (std::size_t j = i + 1; j < a.size() && a[j].Time - a[i].Time < longest + 0.5L; ++j) {
          const double d = static_cast<double>(a[j].Time - a[i].Time);
          const long long whole = static_cast<long long>(d + 0.5);
          if (whole < kShortestDataPeriodS || whole > most ||
              std::fabs(d - static_cast<double>(whole)) > static_cast<double>(kSlotGapS))
            continue;
          ++count[static_cast<std::size_t>(whole)];
        }
    }
    std::vector<long long> spacings;
    for (long long d = kShortestDataPeriodS; d <= most; ++d)
      if (count[static_cast<std::size_t>(d)] >= 3) spacings.push_back(d);
    std::stable_sort(spacings.begin(), spacings.end(), [&](long long a, long long b) {
      return count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(b)];
    });
    std::vector<long long> taken;
    for (long long d : spacings) {
      if (taken.size() >= kMostDataPeriods) break;
      const bool listed = std::any_of(periods.begin(), periods.end(), [&](long double p) {
        return std::fabs(p - static_cast<long double>(d)) < 0.5L;
      });
      const bool multiple = std::any_of(taken.begin(), taken.end(), [&](long long t) { return d % t == 0; });
      if (!listed && !multiple) taken.push_back(d);
    }
    for (long long d : taken) periods.push_back(static_cast<long double>(d));
  }
  std::sort(periods.begin(), periods.end());
  return periods;
}

// How many sweeps of a slot at `phase` of `period` fall within the station's span.
long double PossibleSweeps(const StationArrivals& s, long double period, long double phase) {
  const long double first = std::ceil((s.Arrivals.front().Time - kSweepWindowS - phase) / period);
  const long double last = std::floor((s.Arrivals.back().Time + kSweepWindowS - phase) / period);
  return std::max<long double>(1, last - first + 1);
}

// Whether a slot is more than chance (see the header).
bool MoreThanChance(const StationSlot& slot, const StationArrivals& s, std::size_t periodsTried,
                    long double chance) {
  // By sweep, its strongest arrival's rows, strongest first.
  std::map<long long, std::uint32_t> rowsOf;
  for (std::size_t a : slot.Arrivals) {
    const long long k = std::llround((s.Arrivals[a].Time - slot.Phase) / slot.Period);
    rowsOf[k] = std::max(rowsOf[k], s.Arrivals[a].Rows);
  }
  std::vector<std::uint32_t> rows;
  for (const auto& [k, r] : rowsOf) rows.push_back(r);
  std::sort(rows.begin(), rows.end(), std::greater<std::uint32_t>());
  const long double span = std::max(s.Span(), slot.Period);
  const long double window = slot.Width + 2 * kSlotGapS;
  for (std::size_t j = 1; j < rows.size(); ++j) {
    const std::uint32_t q = rows[j];
    const std::size_t sweeps = static_cast<std::size_t>(
        std::upper_bound(rows.begin(), rows.end(), q, std::greater<std::uint32_t>()) - rows.begin());
    const std::size_t strong = s.AtLeast(q);
    const long double mu = slot.Possible * static_cast<long double>(strong) / span * window;
    const long double p = PoissonTail(mu, static_cast<long long>(sweeps) - 1);
    if (p * static_cast<long double>(strong * periodsTried) < chance) return true;
  }
  return false;
}

// Whether the slot's sweeps fall on fewer sweeps of a longer period tried
// and fill them markedly better (see the header).
// Whether the slot's sweeps fall on the sweeps of a period m times as long
// unevenly (see the header): by the classes of their numbers modulo m, either
// (for a longer period tried) fewer classes hold two sweeps or more and fill
// theirs markedly better, or (for any multiple up to the longest period
// tried, where every class expects five sweeps or more) a chi-square test
// finds the classes uneven beyond kUneven.
bool TooShort(const StationSlot& slot, const std::vector<long double>& periods) {
  const long double fill = static_cast<long double>(slot.Sweeps.size()) / slot.Possible;
  const long double longest = periods.empty() ? 0 : periods.back();
  // The multiples tried: the longer periods tried (which the fill is held
  // against), and for the chi-square every multiple up to the longest.
  std::vector<std::pair<long long, bool>> multiples;
  for (long double longer : periods) {
    const long double ratio = longer / slot.Period;
    const long long m = std::llround(ratio);
    if (m >= 2 && m <= 100000 && std::fabs(ratio - static_cast<long double>(m)) <= 1e-6L * ratio)
      multiples.emplace_back(m, true);
  }
  for (long long m = 2; m <= kMostMultiple && static_cast<long double>(m) * slot.Period <= longest + 0.5L; ++m)
    if (std::none_of(multiples.begin(), multiples.end(), [&](const auto& t) { return t.first == m; }))
      multiples.emplace_back(m, false);
  for (const auto& [m, tried] : multiples) {
    std::vector<std::size_t> inClass(static_cast<std::size_t>(m), 0);
    for (long long k : slot.Sweeps) ++inClass[static_cast<std::size_t>(((k % m) + m) % m)];
    std::size_t heavyClasses = 0, heavySweeps = 0;
    for (std::size_t c : inClass)
      if (c >= 2) ++heavyClasses, heavySweeps += c;
    if (tried && heavyClasses > 0 && heavyClasses < static_cast<std::size_t>(m) &&
        static_cast<long double>(heavySweeps) >= kMostOfSweeps * static_cast<long double>(slot.Sweeps.size())) {
      // The possible sweeps of the heavy classes: about their share of all.
      const long double possible = std::max<long double>(
          1, slot.Possible * static_cast<long double>(heavyClasses) / static_cast<long double>(m));
      if (static_cast<long double>(heavySweeps) / possible >= fill * kTooShortFill) return true;
    }
    const long double expected = static_cast<long double>(slot.Sweeps.size()) / static_cast<long double>(m);
    if (expected < 5) continue;
    long double chi2 = 0;
    for (std::size_t c : inClass) chi2 += (static_cast<long double>(c) - expected) * (static_cast<long double>(c) - expected);
    chi2 /= expected;
    if (ChiSquareTail(static_cast<double>(chi2), static_cast<int>(m - 1)) < kUneven) return true;
  }
  return false;
}

// The slots of one station at one period that are more than chance and not too short.
std::vector<StationSlot> SlotsAt(const Family& family, std::size_t station, long double period,
                                 const DiscoveryOptions& options) {
  const StationArrivals& s = family.Stations[station];
  const std::size_t n = s.Arrivals.size();
  std::vector<StationSlot> found;
  if (n < 2) return found;
  std::vector<std::pair<long double, std::size_t>> phases(n);
  for (std::size_t i = 0; i < n; ++i) phases[i] = {Wrap(s.Arrivals[i].Time, period), i};
  std::sort(phases.begin(), phases.end());
  // Start after the widest gap, so that no slot is cut where the period wraps.
  std::size_t start = 0;
  long double widest = phases[0].first + period - phases[n - 1].first;
  for (std::size_t i = 1; i < n; ++i)
    if (phases[i].first - phases[i - 1].first > widest) widest = phases[i].first - phases[i - 1].first, start = i;
  auto unwrapped = [&](std::size_t j) {
    const std::size_t i = (start + j) % n;
    return phases[i].first + (start + j >= n ? period : 0);
  };
  std::size_t begin = 0;
  for (std::size_t j = 1; j <= n; ++j) {
    if (j < n && unwrapped(j) - unwrapped(j - 1) <= kSlotGapS && unwrapped(j) - unwrapped(begin) <= kSlotWidthS) continue;
    if (j - begin >= 2) {
      StationSlot slot;
      slot.Station = station;
      slot.Period = period;
      std::vector<long double> u;
      for (std::size_t q = begin; q < j; ++q) {
        u.push_back(unwrapped(q));
        slot.Arrivals.push_back(phases[(start + q) % n].second);
      }
      slot.Width = unwrapped(j - 1) - unwrapped(begin);
      slot.Phase = Wrap(Median(u), period);
      for (std::size_t a : slot.Arrivals) slot.Sweeps.push_back(std::llround((s.Arrivals[a].Time - slot.Phase) / period));
      std::sort(slot.Sweeps.begin(), slot.Sweeps.end());
      slot.Sweeps.erase(std::unique(slot.Sweeps.begin(), slot.Sweeps.end()), slot.Sweeps.end());
      slot.Possible = std::max(PossibleSweeps(s, period, slot.Phase), static_cast<long double>(slot.Sweeps.size()));
      if (slot.Sweeps.size() >= 2 && MoreThanChance(slot, s, family.Periods.size(), options.Chance) &&
          !TooShort(slot, family.Periods))
        found.push_back(std::move(slot));
    }
    begin = j;
  }
  return found;
}

long double Fill(const StationSlot& slot) { return static_cast<long double>(slot.Sweeps.size()) / slot.Possible; }

// Of one station's slots at every period, those taken. A slot is passed
// over where another sharing an arrival with it fills its period markedly
// better (1/0.7 times): a period too short, or one that mixes the sweeps of
// several sounders, predicts sweeps never heard. Of the rest, those holding
// the most sweeps come first, then the shorter period; each arrival goes to
// one slot.
std::vector<StationSlot> TakeSlots(std::vector<StationSlot> candidates, const StationArrivals& s) {
  std::vector<std::vector<std::size_t>> slotsOf(s.Arrivals.size());
  for (std::size_t c = 0; c < candidates.size(); ++c)
    for (std::size_t a : candidates[c].Arrivals) slotsOf[a].push_back(c);
  std::vector<bool> passed(candidates.size(), false);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const long double fill = Fill(candidates[c]);
    for (std::size_t a : candidates[c].Arrivals)
      for (std::size_t other : slotsOf[a])
        if (Fill(candidates[other]) >= fill * kTooShortFill) passed[c] = true;
  }
  std::vector<StationSlot> kept;
  for (std::size_t c = 0; c < candidates.size(); ++c)
    if (!passed[c]) kept.push_back(std::move(candidates[c]));
  std::stable_sort(kept.begin(), kept.end(), [](const StationSlot& a, const StationSlot& b) {
    if (a.Sweeps.size() != b.Sweeps.size()) return a.Sweeps.size() > b.Sweeps.size();
    return a.Period < b.Period;
  });
  std::vector<bool> claimed(s.Arrivals.size(), false);
  std::vector<StationSlot> taken;
  for (StationSlot& c : kept) {
    const std::size_t already = static_cast<std::size_t>(
        std::count_if(c.Arrivals.begin(), c.Arrivals.end(), [&](std::size_t a) { return claimed[a]; }));
    if (2 * already >= c.Arrivals.size()) continue;
    std::erase_if(c.Arrivals, [&](std::size_t a) { return claimed[a]; });
    c.Sweeps.clear();
    for (std::size_t a : c.Arrivals) {
      claimed[a] = true;
      c.Sweeps.push_back(std::llround((s.Arrivals[a].Time - c.Phase) / c.Period));
    }
    std::sort(c.Sweeps.begin(), c.Sweeps.end());
    c.Sweeps.erase(std::unique(c.Sweeps.begin(), c.Sweeps.end()), c.Sweeps.end());
    if (c.Sweeps.size() >= 2) taken.push_back(std::move(c));
  }
  return taken;
}

// One slot heard at one station or several.
struct NetworkSlot {
  long double Period = 0;
  long double Reference = 0;  // the first member's phase
  std::vector<StationSlot> Members;
  long double ChirpTime = 0;  // within the period
  bool WholeSecond = true;
  long double Earliest = 0;   // the earliest member's phase, near Reference
  std::map<std::size_t, long double> DelayOf;  // by station: the median delay after ChirpTime, s
};

std::vector<NetworkSlot> JoinStations(std::vector<StationSlot> slots, const Family& family) {
  std::stable_sort(slots.begin(), slots.end(),
                   [](const StationSlot& a, const StationSlot& b) { return a.Period < b.Period; });
  std::vector<NetworkSlot> joined;
  for (StationSlot& slot : slots) {
    NetworkSlot* into = nullptr;
    for (NetworkSlot& n : joined) {
      const long double ratio = slot.Period / n.Period;
      if (std::fabs(ratio - std::round(ratio)) > kSamePeriodS * ratio) continue;
      if (std::fabs(Near(slot.Phase, n.Reference, n.Period) - n.Reference) < kSweepWindowS) {
        into = &n;
        break;
      }
    }
    if (!into) {
      joined.emplace_back();
      into = &joined.back();
      into->Period = slot.Period;
      into->Reference = slot.Phase;
    }
    into->Members.push_back(std::move(slot));
  }
  for (NetworkSlot& n : joined) {
    long double lo = n.Reference, hi = n.Reference;
    for (const StationSlot& m : n.Members) {
      const long double u = Near(m.Phase, n.Reference, n.Period);
      lo = std::min(lo, u);
      hi = std::max(hi, u);
    }
    n.Earliest = lo;
    const long double second = std::floor(lo);
    n.WholeSecond = lo - second < kSweepWindowS && hi - second < kSweepWindowS;
    n.ChirpTime = Wrap(n.WholeSecond ? second : std::floor(lo * 1000) / 1000, n.Period);
    std::map<std::size_t, std::vector<long double>> delays;
    for (const StationSlot& m : n.Members)
      for (std::size_t a : m.Arrivals)
        delays[m.Station].push_back(
            Near(family.Stations[m.Station].Arrivals[a].Time - n.ChirpTime, 0, n.Period));
    for (auto& [station, d] : delays) n.DelayOf[station] = Median(std::move(d));
  }
  return joined;
}

// Whether two slots of one period are one sounder's: heard at one station at
// least, with delays that agree at every station hearing both.
bool OneSounder(const NetworkSlot& a, const NetworkSlot& b) {
  if (std::fabs(a.Period - b.Period) > kSamePeriodS * a.Period || a.WholeSecond != b.WholeSecond) return false;
  bool shared = false;
  for (const auto& [station, delay] : a.DelayOf) {
    const auto other = b.DelayOf.find(station);
    if (other == b.DelayOf.end()) continue;
    shared = true;
    if (std::fabs(other->second - delay) > kSameDelayS) return false;
  }
  return shared;
}

std::string Figure(long double value, int decimals) { return DecimalText(value, decimals); }

// A sweep's time: to the second, or to the millisecond where it has a fraction.
std::string TimeText(long double utc) { return UtcText(utc, utc == std::floor(utc) ? 0 : 3); }

// The catalogue row a found sounder is, and which of the row's slots each of
// its slots is.
void MatchRow(FoundSounder& found, const std::vector<long double>& earliest, const std::vector<Sounder>& catalogue) {
  std::size_t bestMatches = 0;
  for (std::size_t r = 0; r < catalogue.size(); ++r) {
    const Sounder& row = catalogue[r];
    const long double rate = row.ChirpRateKhzS * 1000;
    if (!(std::fabs(found.ChirpRateKhzS * 1000 - rate) <= kChirpRateTolerance * rate)) continue;
    if ((row.ValidFrom && *row.ValidFrom > found.LastUtc) || (row.ValidTo && *row.ValidTo < found.FirstUtc)) continue;
    const long double ratio = found.PeriodS / row.PeriodS;
    if (!(ratio > 0.5L) || std::fabs(ratio - std::round(ratio)) > kSamePeriodS * ratio) continue;
    std::vector<std::size_t> rowSlot(found.Slots.size(), FoundSlot::kNone);
    std::size_t matches = 0;
    for (std::size_t k = 0; k < found.Slots.size(); ++k)
      for (std::size_t s = 0; s < SlotCount(row); ++s) {
        const long double late =
            Near(earliest[k] - SlotChirpTime(row, s) - row.StartOffsetMs / 1000, 0, row.PeriodS);
        if (late > -0.002L && late < kSweepWindowS) {
          rowSlot[k] = s;
          ++matches;
          break;
        }
      }
    if (matches > bestMatches) {
      bestMatches = matches;
      found.Row = r;
      for (std::size_t k = 0; k < found.Slots.size(); ++k) found.Slots[k].RowSlot = rowSlot[k];
    }
  }
}

std::string UniqueName(std::string name, const std::vector<Sounder>& catalogue, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& candidate) {
    return FindSounder(catalogue, candidate) != nullptr ||
           std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return SameNameIgnoringCase(t, candidate); });
  };
  if (!used(name)) return name;
  for (int n = 2;; ++n)
    if (!used(name + "-" + std::to_string(n))) return name + "-" + std::to_string(n);
}

std::string StationsText(const FoundSounder& found) {
  std::string text;
  for (std::size_t i = 0; i < found.Stations.size(); ++i)
    text += (i ? (i + 1 == found.Stations.size() ? " and " : ", ") : "") + found.Stations[i].Name;
  return text;
}

std::string SlotList(const std::vector<long double>& slots) {
  std::string text;
  for (std::size_t i = 0; i < slots.size(); ++i) text += (i ? ", " : "") + Figure(slots[i], 3);
  return text;
}

void Propose(FoundSounder& found, const std::vector<Sounder>& catalogue, std::vector<std::string>& names) {
  const std::string where = "found in the detections of " + StationsText(found) + " from " +
                            TimeText(found.FirstUtc) + " to " + TimeText(found.LastUtc) + ": " +
                            std::to_string(found.Sweeps) + " sweeps, " + std::to_string(found.Detections) +
                            " detections";
  std::string delays = "delays after the chirp time:";
  for (const FoundStation& s : found.Stations) delays += " " + s.Name + " " + Figure(s.DelayMs, 1) + " ms";
  if (found.Matched()) {
    Sounder row = catalogue[found.Row];
    std::vector<long double> added;
    for (const FoundSlot& slot : found.Slots)
      if (slot.RowSlot == FoundSlot::kNone) {
        const long double time = Wrap(slot.ChirpTimeS, row.PeriodS);
        row.Slots.push_back(time);
        added.push_back(time);
      }
    if (!added.empty())
      row.Notes += std::string(row.Notes.empty() ? "" : "; ") + (added.size() == 1 ? "slot " : "slots ") +
                   SlotList(added) + " s " + where;
    found.Proposed = std::move(row);
    return;
  }
  Sounder row;
  row.ChirpRateKhzS = found.ChirpRateKhzS;
  row.PeriodS = found.PeriodS;
  row.ChirpTimeS = found.Slots.front().ChirpTimeS;
  for (std::size_t k = 1; k < found.Slots.size(); ++k) row.Slots.push_back(found.Slots[k].ChirpTimeS);
  row.Name = UniqueName("FOUND-" + Figure(found.ChirpRateKhzS, 3) + "-" + Figure(found.PeriodS, 3) + "-" +
                            Figure(row.ChirpTimeS, 3),
                        catalogue, names);
  row.Source = where;
  row.Notes = delays;
  if (!found.WholeSeconds)
    row.Notes += "; not on a whole second: the chirp time is the earliest arrival's, so fix with differences";
  names.push_back(row.Name);
  found.Proposed = std::move(row);
}

}  // namespace

bool FoundSounder::HasNewSlots() const {
  return std::any_of(Slots.begin(), Slots.end(), [](const FoundSlot& s) { return s.RowSlot == FoundSlot::kNone; });
}

std::vector<FoundSounder> DiscoverSounders(const DetectionPool& pool, const std::vector<Sounder>& catalogue,
                                           const DiscoveryOptions& options) {
  std::vector<long double> clockOf(pool.Stations().size(), 0);
  for (std::size_t s = 0; s < pool.Stations().size(); ++s) clockOf[s] = ClockOffsetOf(options.Clocks, pool.Stations()[s]);

  std::vector<Family> families;
  for (const std::vector<std::size_t>& rows : RateFamilies(pool)) families.push_back(MakeFamily(pool, rows, clockOf));
  for (Family& f : families) f.Periods = PeriodsToTry(f, options);

  // Each station's slots of each family at each period, on every core; then
  // the slots taken of each station's, on every core again.
  std::vector<std::pair<std::size_t, std::size_t>> work;  // family, station
  for (std::size_t f = 0; f < families.size(); ++f)
    for (std::size_t s = 0; s < families[f].Stations.size(); ++s) work.emplace_back(f, s);
  std::vector<std::pair<std::size_t, std::size_t>> folds;  // work, period
  for (std::size_t w = 0; w < work.size(); ++w)
    for (std::size_t p = 0; p < families[work[w].first].Periods.size(); ++p) folds.emplace_back(w, p);
  std::vector<std::vector<StationSlot>> foldSlots(folds.size()), slotsOf(work.size());
  {
    TaskTeam team(options.Helpers < 0 ? TaskTeam::HelpersForThisMachine(16) : options.Helpers);
    team.Run(static_cast<int>(folds.size()), [&](int i) {
      const auto [w, p] = folds[static_cast<std::size_t>(i)];
      const Family& family = families[work[w].first];
      foldSlots[static_cast<std::size_t>(i)] = SlotsAt(family, work[w].second, family.Periods[p], options);
    });
    team.Run(static_cast<int>(work.size()), [&](int w) {
      std::vector<StationSlot> candidates;
      for (std::size_t i = 0; i < folds.size(); ++i)
        if (folds[i].first == static_cast<std::size_t>(w))
          std::move(foldSlots[i].begin(), foldSlots[i].end(), std::back_inserter(candidates));
      const auto [f, s] = work[static_cast<std::size_t>(w)];
      slotsOf[static_cast<std::size_t>(w)] = TakeSlots(std::move(candidates), families[f].Stations[s]);
    });
  }

  std::vector<FoundSounder> found;
  std::vector<std::string> names;
  for (std::size_t f = 0; f < families.size(); ++f) {
    const Family& family = families[f];
    std::vector<StationSlot> slots;
    for (std::size_t w = 0; w < work.size(); ++w)
      if (work[w].first == f) std::move(slotsOf[w].begin(), slotsOf[w].end(), std::back_inserter(slots));
    std::vector<NetworkSlot> joined = JoinStations(std::move(slots), family);

    // One sounder's slots together.
    std::vector<std::size_t> group(joined.size());
    std::iota(group.begin(), group.end(), std::size_t(0));
    auto root = [&](std::size_t i) {
      while (group[i] != i) i = group[i] = group[group[i]];
      return i;
    };
    for (std::size_t a = 0; a < joined.size(); ++a)
      for (std::size_t b = a + 1; b < joined.size(); ++b)
        if (OneSounder(joined[a], joined[b])) group[root(b)] = root(a);

    for (std::size_t g = 0; g < joined.size(); ++g) {
      if (root(g) != g) continue;
      std::vector<const NetworkSlot*> members;
      for (std::size_t i = 0; i < joined.size(); ++i)
        if (root(i) == g) members.push_back(&joined[i]);
      std::sort(members.begin(), members.end(),
                [](const NetworkSlot* a, const NetworkSlot* b) { return a->ChirpTime < b->ChirpTime; });
      FoundSounder sounder;
      sounder.ChirpRateKhzS = family.RateHzS / 1000;
      sounder.PeriodS = members.front()->Period;
      // Which row it is, if any, from its slots and the times it was heard.
      std::vector<long double> earliest, chirps;
      {
        bool any = false;
        for (const NetworkSlot* n : members) {
          earliest.push_back(Near(n->Earliest, n->ChirpTime, n->Period));
          chirps.push_back(n->ChirpTime);
          sounder.Slots.push_back({n->ChirpTime, 0, FoundSlot::kNone});
          for (const StationSlot& m : n->Members)
            for (std::size_t a : m.Arrivals) {
              const long double t = family.Stations[m.Station].Arrivals[a].Time;
              sounder.FirstUtc = any ? std::min(sounder.FirstUtc, t) : t;
              sounder.LastUtc = any ? std::max(sounder.LastUtc, t) : t;
              any = true;
            }
        }
        MatchRow(sounder, earliest, catalogue);
      }
      // A slot of the row's takes the row's chirp time, which a start that
      // is not on a whole second keeps too.
      std::vector<bool> whole(members.size());
      for (std::size_t k = 0; k < members.size(); ++k) {
        whole[k] = members[k]->WholeSecond;
        const FoundSlot& slot = sounder.Slots[k];
        if (!sounder.Matched() || slot.RowSlot == FoundSlot::kNone) continue;
        const Sounder& row = catalogue[sounder.Row];
        if (std::fabs(row.PeriodS - sounder.PeriodS) > kSamePeriodS * row.PeriodS) continue;
        chirps[k] = Wrap(SlotChirpTime(row, slot.RowSlot), row.PeriodS);
        whole[k] = true;
      }
      std::map<std::size_t, FoundStation> stations;
      std::map<std::size_t, std::vector<long double>> delays;
      bool first = true;
      for (std::size_t k = 0; k < members.size(); ++k) {
        const NetworkSlot& n = *members[k];
        sounder.WholeSeconds = sounder.WholeSeconds && whole[k];
        FoundSlot& slot = sounder.Slots[k];
        slot.ChirpTimeS = chirps[k];
        std::vector<long long> slotSweeps;
        for (const StationSlot& m : n.Members) {
          const StationArrivals& at = family.Stations[m.Station];
          FoundStation& station = stations[m.Station];
          station.Name = pool.Stations()[at.Station];
          const long double delay = n.DelayOf.at(m.Station) + Near(n.ChirpTime - chirps[k], 0, n.Period);
          std::vector<long long> stationSweeps;
          for (std::size_t a : m.Arrivals) {
            const long double time = at.Arrivals[a].Time;
            const long long sweep = std::llround((time - chirps[k] - delay) / n.Period);
            const long double sweepTime = static_cast<long double>(sweep) * n.Period + chirps[k];
            slotSweeps.push_back(sweep);
            stationSweeps.push_back(sweep);
            station.Detections += at.Arrivals[a].Rows;
            sounder.Detections += at.Arrivals[a].Rows;
            delays[m.Station].push_back((time - sweepTime) * 1000);
            if (first || sweepTime < sounder.FirstUtc) sounder.FirstUtc = sweepTime;
            if (first || sweepTime > sounder.LastUtc) sounder.LastUtc = sweepTime;
            first = false;
          }
          std::sort(stationSweeps.begin(), stationSweeps.end());
          station.Sweeps += static_cast<std::size_t>(
              std::unique(stationSweeps.begin(), stationSweeps.end()) - stationSweeps.begin());
        }
        std::sort(slotSweeps.begin(), slotSweeps.end());
        slotSweeps.erase(std::unique(slotSweeps.begin(), slotSweeps.end()), slotSweeps.end());
        slot.Sweeps = slotSweeps.size();
        sounder.Sweeps += slot.Sweeps;
      }
      for (auto& [index, station] : stations) {
        station.DelayMs = Median(delays[index]);
        sounder.Stations.push_back(std::move(station));
      }
      std::sort(sounder.Stations.begin(), sounder.Stations.end(),
                [](const FoundStation& a, const FoundStation& b) { return FoldedName(a.Name) < FoldedName(b.Name); });
      found.push_back(std::move(sounder));
    }
  }
  std::sort(found.begin(), found.end(), [](const FoundSounder& a, const FoundSounder& b) {
    if (a.ChirpRateKhzS != b.ChirpRateKhzS) return a.ChirpRateKhzS < b.ChirpRateKhzS;
    if (a.PeriodS != b.PeriodS) return a.PeriodS < b.PeriodS;
    return a.Slots.front().ChirpTimeS < b.Slots.front().ChirpTimeS;
  });
  for (FoundSounder& f : found) Propose(f, catalogue, names);
  return found;
}

std::string FoundSlotsText(const FoundSounder& found) {
  std::vector<long double> slots;
  for (const FoundSlot& s : found.Slots) slots.push_back(s.ChirpTimeS);
  return SlotList(slots);
}

std::string FoundIdentityText(const FoundSounder& found) {
  if (!found.Matched()) return "new: " + found.Proposed.Name;
  std::vector<long double> known, added;
  for (const FoundSlot& s : found.Slots) (s.RowSlot == FoundSlot::kNone ? added : known).push_back(s.ChirpTimeS);
  std::string text = "this is " + found.Proposed.Name + (known.size() == 1 ? ", slot " : ", slots ") + SlotList(known);
  if (!added.empty())
    text += std::string(", and ") + (added.size() == 1 ? "slot " : "slots ") + SlotList(added) +
            (added.size() == 1 ? " is" : " are") + " new to it";
  return text;
}

std::string FoundSounderText(const FoundSounder& found) {
  std::string text = Figure(found.ChirpRateKhzS, 4) + " kHz/s, " + Figure(found.PeriodS, 3) + " s at " +
                     FoundSlotsText(found) + " s: " + FoundIdentityText(found) + "; " + std::to_string(found.Sweeps) +
                     " sweeps, " + std::to_string(found.Detections) + " detections at ";
  for (std::size_t i = 0; i < found.Stations.size(); ++i)
    text += (i ? ", " : "") + found.Stations[i].Name + " (" + std::to_string(found.Stations[i].Sweeps) + " sweeps, " +
            Figure(found.Stations[i].DelayMs, 1) + " ms)";
  text += "; " + TimeText(found.FirstUtc) + " to " + TimeText(found.LastUtc);
  if (!found.WholeSeconds) text += "; not on a whole second";
  return text;
}

std::string FoundSoundersText(const std::vector<FoundSounder>& found) {
  std::string text;
  for (const FoundSounder& f : found) text += FoundSounderText(f) + "\n";
  return text;
}

std::vector<Sounder> ProposedRows(const std::vector<FoundSounder>& found) {
  std::vector<Sounder> rows;
  for (const FoundSounder& f : found)
    if (f.HasNewSlots()) rows.push_back(f.Proposed);
  return rows;
}

void AddToCatalogue(std::vector<Sounder>& catalogue, const Sounder& proposed) {
  for (Sounder& row : catalogue)
    if (SameNameIgnoringCase(row.Name, proposed.Name) && row.ValidFrom == proposed.ValidFrom &&
        row.ValidTo == proposed.ValidTo) {
      row = proposed;
      return;
    }
  catalogue.push_back(proposed);
}

}  // namespace skylarcs
