#include "night/sweep_delays.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "night/detection_match.h"
#include "tables/station_table.h"

namespace skylarcs {

long double TimingStepMs(long double chirpRateKhzS) {
  if (!(chirpRateKhzS > 0)) return std::numeric_limits<long double>::quiet_NaN();
  return kDetectorFrequencyBinHz / chirpRateKhzS;  // Hz over kHz/s: ms
}

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// The rows' order gives the median's 95% interval at this many sigma.
constexpr long double kSigmas95Median = 1.96L;

// A row's weight: its SNR as an amplitude ratio, 1 where unknown. A row's
// timing error falls as its amplitude rises; the amplitude rather than the
// power keeps a few strong rows from carrying a trace alone.
long double Weight(const DelayRow& row) {
  if (std::isnan(row.SnrDb)) return 1;
  return std::pow(10.0L, std::clamp(row.SnrDb, -20.0L, 60.0L) / 20);
}

struct Weighted {
  long double Value, Weight;
};

// The weighted median: the value at which half the weight lies on either
// side, the midpoint of the two where the half falls between them.
long double WeightedMedian(std::vector<Weighted> values) {
  if (values.empty()) return kNaN;
  std::sort(values.begin(), values.end(), [](const Weighted& a, const Weighted& b) { return a.Value < b.Value; });
  long double total = 0;
  for (const Weighted& v : values) total += v.Weight;
  const long double half = total / 2;
  long double below = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    below += values[i].Weight;
    if (below > half * (1 + 1e-12L)) return values[i].Value;
    if (below >= half * (1 - 1e-12L)) return i + 1 < values.size() ? (values[i].Value + values[i + 1].Value) / 2 : values[i].Value;
  }
  return values.back().Value;
}

// The value below which a fraction p of the weight lies, `values` in order
// of value and weighing `total`: each value stands at the middle of its own
// weight, linearly between them, the first or last beyond.
long double WeightedQuantile(const std::vector<Weighted>& values, long double total, long double p) {
  long double below = 0, lastAt = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const long double at = (below + values[i].Weight / 2) / total;
    if (at >= p) {
      if (i == 0) return values[0].Value;
      return values[i - 1].Value + (values[i].Value - values[i - 1].Value) * (p - lastAt) / (at - lastAt);
    }
    lastAt = at;
    below += values[i].Weight;
  }
  return values.back().Value;
}

long double MedianOf(long double a, long double b, long double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// One station's rows split into traces: trace[r] by row.
std::vector<int> TraceRows(const std::vector<DelayRow>& rows, int& traceCount) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  // By frequency, rows without one after those with; then by delay.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool ka = !std::isnan(rows[a].FrequencyMhz), kb = !std::isnan(rows[b].FrequencyMhz);
    if (ka != kb) return ka;
    if (ka && rows[a].FrequencyMhz != rows[b].FrequencyMhz) return rows[a].FrequencyMhz < rows[b].FrequencyMhz;
    return rows[a].DelayMs < rows[b].DelayMs;
  });
  struct Building {
    long double LastMhz;
    long double Recent[3];
    int Count;
    long double Reference() const {
      if (Count == 1) return Recent[0];
      if (Count == 2) return (Recent[0] + Recent[1]) / 2;
      return MedianOf(Recent[0], Recent[1], Recent[2]);
    }
  };
  std::vector<Building> traces;
  std::vector<int> trace(rows.size(), 0);
  for (std::size_t r : order) {
    const DelayRow& row = rows[r];
    int best = -1;
    long double bestGap = 0;
    for (std::size_t t = 0; t < traces.size(); ++t) {
      const Building& b = traces[t];
      // Rows without a frequency follow one another at no distance.
      const long double apart =
          std::isnan(row.FrequencyMhz) || std::isnan(b.LastMhz) ? 0 : row.FrequencyMhz - b.LastMhz;
      if (apart > kTraceGapMhz) continue;
      const long double gap = std::fabs(row.DelayMs - b.Reference());
      if (gap <= kTraceJoinMs + kTraceDriftMsPerMhz * apart && (best < 0 || gap < bestGap)) {
        best = static_cast<int>(t);
        bestGap = gap;
      }
    }
    if (best < 0) {
      traces.push_back({row.FrequencyMhz, {row.DelayMs, 0, 0}, 1});
      best = static_cast<int>(traces.size()) - 1;
    } else {
      Building& b = traces[static_cast<std::size_t>(best)];
      if (b.Count < 3) {
        b.Recent[b.Count++] = row.DelayMs;
      } else {
        b.Recent[0] = b.Recent[1];
        b.Recent[1] = b.Recent[2];
        b.Recent[2] = row.DelayMs;
      }
      if (!std::isnan(row.FrequencyMhz)) b.LastMhz = row.FrequencyMhz;
    }
    trace[r] = best;
  }
  traceCount = static_cast<int>(traces.size());
  return trace;
}

// What one station's rows give before the sweep's shared band is known.
struct StationTraces {
  std::vector<int> Trace;  // by row: its trace, or RowPart::kStray
  int Count = 0;           // traces kept (numbered 0.. in order of delay)
  long double LowMhz = kNaN, HighMhz = kNaN;  // its kept rows' frequencies
};

StationTraces FindTraces(const std::vector<DelayRow>& rows) {
  StationTraces found;
  if (rows.size() == 1) {
    // A station's only row: its trace, nothing to weigh it against.
    found.Trace = {0};
    found.Count = 1;
    found.LowMhz = found.HighMhz = rows[0].FrequencyMhz;
    return found;
  }
  int raw = 0;
  std::vector<int> trace = TraceRows(rows, raw);
  std::vector<int> size(static_cast<std::size_t>(raw), 0);
  for (int t : trace) ++size[static_cast<std::size_t>(t)];
  // Traces that lie within kTraceJoinMs of each other where they meet are
  // one trace that the rows' noise split: the smaller's median against the
  // median of the larger's rows nearest it in frequency (the trace may drift
  // with frequency; without frequencies, the larger's median). Joined, the
  // nearest pair first.
  auto medianOf = [&](int t) {
    std::vector<Weighted> values;
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (trace[r] == t) values.push_back({rows[r].DelayMs, Weight(rows[r])});
    return WeightedMedian(values);
  };
  auto frequencyOf = [&](int t) {
    std::vector<Weighted> values;
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (trace[r] == t && !std::isnan(rows[r].FrequencyMhz)) values.push_back({rows[r].FrequencyMhz, 1});
    return WeightedMedian(values);
  };
  constexpr std::size_t kNearestRows = 5;
  auto apart = [&](int small, int large) {
    const long double f = frequencyOf(small);
    std::vector<std::pair<long double, std::size_t>> near;  // frequency distance, row
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (trace[r] == large)
        near.push_back({std::isnan(f) || std::isnan(rows[r].FrequencyMhz) ? 0 : std::fabs(rows[r].FrequencyMhz - f), r});
    const std::size_t n = std::isnan(f) ? near.size() : std::min(near.size(), kNearestRows);
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(n), near.end());
    std::vector<Weighted> values;
    for (std::size_t k = 0; k < n; ++k) values.push_back({rows[near[k].second].DelayMs, Weight(rows[near[k].second])});
    return std::fabs(medianOf(small) - WeightedMedian(values));
  };
  for (;;) {
    int a = -1, b = -1;
    long double nearest = kTraceJoinMs;
    for (int i = 0; i < raw; ++i)
      for (int j = i + 1; j < raw; ++j) {
        const int ni = size[static_cast<std::size_t>(i)], nj = size[static_cast<std::size_t>(j)];
        if (ni == 0 || nj == 0) continue;
        const long double gap = ni <= nj ? apart(i, j) : apart(j, i);
        if (gap < nearest) nearest = gap, a = i, b = j;
      }
    if (a < 0) break;
    for (int& t : trace)
      if (t == b) t = a;
    size[static_cast<std::size_t>(a)] += size[static_cast<std::size_t>(b)];
    size[static_cast<std::size_t>(b)] = 0;
  }
  std::vector<long double> median(static_cast<std::size_t>(raw));
  for (int t = 0; t < raw; ++t)
    if (size[static_cast<std::size_t>(t)] > 0) median[static_cast<std::size_t>(t)] = medianOf(t);
  const bool carried = std::any_of(size.begin(), size.end(), [](int n) { return n >= kTraceMinRows; });
  // Kept traces renumbered by their median delay, the earliest 0.
  std::vector<Weighted> medians;
  for (int t = 0; t < raw; ++t) {
    const int n = size[static_cast<std::size_t>(t)];
    if (n == 0 || (carried && n < kTraceMinRows)) continue;
    medians.push_back({median[static_cast<std::size_t>(t)], static_cast<long double>(t)});
  }
  std::stable_sort(medians.begin(), medians.end(), [](const Weighted& a, const Weighted& b) { return a.Value < b.Value; });
  std::vector<int> number(static_cast<std::size_t>(raw), RowPart::kStray);
  for (std::size_t i = 0; i < medians.size(); ++i) number[static_cast<std::size_t>(medians[i].Weight)] = static_cast<int>(i);
  found.Count = static_cast<int>(medians.size());
  found.Trace.resize(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    found.Trace[r] = number[static_cast<std::size_t>(trace[r])];
    const long double f = rows[r].FrequencyMhz;
    if (found.Trace[r] == RowPart::kStray || std::isnan(f)) continue;
    if (std::isnan(found.LowMhz) || f < found.LowMhz) found.LowMhz = f;
    if (std::isnan(found.HighMhz) || f > found.HighMhz) found.HighMhz = f;
  }
  return found;
}

// The trace to take at one station: the earliest carried by kTraceMinRows
// rows of those whose frequencies reach into the band (where one is shared),
// else the earliest carried, else the one of most rows (the earliest of
// those). Traces are numbered by their median delay, the earliest 0.
int ChooseTrace(const std::vector<DelayRow>& rows, const StationTraces& found, long double low, long double high) {
  const std::size_t count = static_cast<std::size_t>(found.Count);
  std::vector<int> size(count, 0);
  std::vector<long double> from(count, kNaN), to(count, kNaN);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int t = found.Trace[r];
    if (t == RowPart::kStray) continue;
    const std::size_t u = static_cast<std::size_t>(t);
    ++size[u];
    const long double f = rows[r].FrequencyMhz;
    if (std::isnan(f)) continue;
    if (std::isnan(from[u]) || f < from[u]) from[u] = f;
    if (std::isnan(to[u]) || f > to[u]) to[u] = f;
  }
  auto reaches = [&](std::size_t t) { return std::isnan(low) || std::isnan(from[t]) || (from[t] <= high && to[t] >= low); };
  for (std::size_t t = 0; t < count; ++t)
    if (size[t] >= kTraceMinRows && reaches(t)) return static_cast<int>(t);
  for (std::size_t t = 0; t < count; ++t)
    if (size[t] >= kTraceMinRows) return static_cast<int>(t);
  int best = 0;
  for (std::size_t t = 1; t < count; ++t)
    if (size[t] > size[static_cast<std::size_t>(best)]) best = static_cast<int>(t);
  return best;
}

// The delay of the trace taken and its sigma.
void TakeDelay(const std::vector<DelayRow>& rows, const std::vector<int>& trace, int chosen, long double timingStepMs,
               StationDelay& delay, std::vector<RowPart>& parts) {
  std::vector<Weighted> values, frequencies;
  long double rowSigma = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    parts[r].Trace = trace[r];
    parts[r].Used = trace[r] == chosen;
    if (!parts[r].Used) continue;
    const DelayRow& row = rows[r];
    values.push_back({row.DelayMs, Weight(row)});
    if (!std::isnan(row.FrequencyMhz)) frequencies.push_back({row.FrequencyMhz, 1});
    if (!std::isnan(row.SnrDb) && (std::isnan(delay.SnrDb) || row.SnrDb > delay.SnrDb)) delay.SnrDb = row.SnrDb;
    rowSigma = rowSigma == 0 ? row.SigmaMs : std::min(rowSigma, row.SigmaMs);
  }
  delay.Used = static_cast<int>(values.size());
  delay.Trace = chosen;
  delay.FrequencyMhz = WeightedMedian(frequencies);
  delay.DelayMs = WeightedMedian(values);
  if (values.size() == 1) {
    delay.SigmaMs = rowSigma;
    return;
  }
  // The median's error from the rows' order: the weighted median of n equal
  // rows lies within n / 2 -+ 1.96 sqrt(n) / 2 of the ordered rows 95 times
  // in 100, whatever their distribution, so half the width between those
  // weighted quantiles over 1.96 is its sigma; with unequal weights, sqrt(n)
  // over n becomes sqrt(sum w^2) over sum w.
  std::sort(values.begin(), values.end(), [](const Weighted& a, const Weighted& b) { return a.Value < b.Value; });
  long double total = 0, sumW2 = 0;
  for (const Weighted& v : values) total += v.Weight, sumW2 += v.Weight * v.Weight;
  const long double spread = kSigmas95Median * std::sqrt(sumW2) / (2 * total);
  const long double error =
      (WeightedQuantile(values, total, 0.5L + spread) - WeightedQuantile(values, total, 0.5L - spread)) / 2 /
      kSigmas95Median;
  delay.ScatterSigmaMs = error;
  long double floor = timingStepMs;
  // Two rows tell too little of their scatter to claim more than one row.
  if (values.size() < static_cast<std::size_t>(kTraceMinRows)) floor = std::max(floor, rowSigma);
  delay.SigmaMs = std::max(error, floor);
}

}  // namespace

std::vector<StationDelay> ReduceSweep(const std::vector<std::vector<DelayRow>>& stations, long double timingStepMs,
                                      std::vector<std::vector<RowPart>>* parts) {
  if (!(timingStepMs > 0)) timingStepMs = 0;
  std::vector<StationTraces> found;
  found.reserve(stations.size());
  for (const std::vector<DelayRow>& rows : stations) found.push_back(FindTraces(rows));

  // The band every station's kept rows reach.
  long double low = kNaN, high = kNaN;
  bool shared = true;
  for (const StationTraces& f : found) {
    if (std::isnan(f.LowMhz)) continue;
    if (std::isnan(low)) {
      low = f.LowMhz, high = f.HighMhz;
    } else {
      low = std::max(low, f.LowMhz);
      high = std::min(high, f.HighMhz);
    }
  }
  if (!(low <= high)) shared = false;

  std::vector<StationDelay> delays(stations.size());
  if (parts) parts->assign(stations.size(), {});
  for (std::size_t s = 0; s < stations.size(); ++s) {
    const std::vector<DelayRow>& rows = stations[s];
    StationDelay& delay = delays[s];
    std::vector<RowPart> own(rows.size());
    delay.Rows = static_cast<int>(rows.size());
    if (!rows.empty()) {
      const StationTraces& f = found[s];
      const long double from = shared ? low : f.LowMhz, to = shared ? high : f.HighMhz;
      delay.FromMhz = from;
      delay.ToMhz = to;
      delay.Traces = f.Count;
      delay.Strays = static_cast<int>(std::count(f.Trace.begin(), f.Trace.end(), RowPart::kStray));
      TakeDelay(rows, f.Trace, ChooseTrace(rows, f, from, to), timingStepMs, delay, own);
    }
    if (parts) (*parts)[s] = std::move(own);
  }
  return delays;
}

SweepRows ReduceSweepRows(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                          const NightNames& names) {
  SweepRows out;
  out.DelayOf.assign(log.size(), SweepRows::kNone);
  out.Parts.assign(log.size(), {});

  // Each row's sweep and station as numbers: stations with a site by their
  // site, the others by their upper-cased name.
  struct Key {
    std::size_t Sounder;
    long long K;
    std::size_t Slot;
    std::size_t Station;
    std::size_t Row;
  };
  std::vector<Key> keys;
  keys.reserve(log.size());
  std::unordered_map<std::string, std::size_t> unsited;
  const std::size_t firstUnsited = static_cast<std::size_t>(1) << 40;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::size_t sounder = i < names.Sounder.size() ? names.Sounder[i] : NightNames::kNone;
    if (sounder == NightNames::kNone || sounder >= catalogue.size()) {
      ++out.Counts.UnknownSounder;
      continue;
    }
    const Sounder& s = catalogue[sounder];
    const long double sweepsSince =
        (log[i].TimeUtc - (log[i].DelayMs + s.StartOffsetMs) / 1000 - s.ChirpTimeS) / s.PeriodS;
    if (!(std::fabs(sweepsSince) < 9e18L)) {
      ++out.Counts.Unusable;
      continue;
    }
    std::size_t station = i < names.Site.size() ? names.Site[i] : NightNames::kNone;
    if (station == NightNames::kNone)
      station = unsited.try_emplace(UpperCase(log[i].Station), firstUnsited + unsited.size()).first->second;
    std::size_t slot = 0;
    const long long k = SweepOfMeasurement(s, log[i], &slot);
    keys.push_back({sounder, k, slot, station, i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.Sounder != b.Sounder) return a.Sounder < b.Sounder;
    if (a.K != b.K) return a.K < b.K;
    if (a.Slot != b.Slot) return a.Slot < b.Slot;
    if (a.Station != b.Station) return a.Station < b.Station;
    return a.Row < b.Row;
  });

  out.RowStart.push_back(0);
  std::vector<std::vector<DelayRow>> stations;
  std::vector<std::vector<std::size_t>> stationRows;
  std::vector<std::vector<RowPart>> parts;
  for (std::size_t first = 0; first < keys.size();) {
    // One sweep: its stations' rows.
    std::size_t last = first;
    while (last < keys.size() && keys[last].Sounder == keys[first].Sounder && keys[last].K == keys[first].K &&
           keys[last].Slot == keys[first].Slot)
      ++last;
    stations.clear();
    stationRows.clear();
    for (std::size_t i = first; i < last; ++i) {
      if (i == first || keys[i].Station != keys[i - 1].Station) {
        stations.emplace_back();
        stationRows.emplace_back();
      }
      const Measurement& m = log[keys[i].Row];
      stations.back().push_back({m.DelayMs, m.FrequencyMhz, m.SnrDb, m.SigmaMs});
      stationRows.back().push_back(keys[i].Row);
    }
    const Sounder& sounder = catalogue[keys[first].Sounder];
    const long long k = keys[first].K;
    const std::size_t slot = keys[first].Slot;
    const std::vector<StationDelay> delays = ReduceSweep(stations, TimingStepMs(sounder.ChirpRateKhzS), &parts);
    for (std::size_t s = 0; s < stations.size(); ++s) {
      const std::size_t index = out.Delays.size();
      const StationDelay& d = delays[s];
      const std::vector<std::size_t>& rows = stationRows[s];
      const Measurement& firstRow = log[rows.front()];
      Measurement m;
      m.Sounder = firstRow.Sounder;
      m.Station = firstRow.Station;
      m.DelayMs = d.DelayMs;
      m.SigmaMs = d.SigmaMs;
      m.SnrDb = d.SnrDb;
      m.FrequencyMhz = d.FrequencyMhz;
      m.TimeUtc = SweepTime(sounder, k, slot) + (d.DelayMs + sounder.StartOffsetMs) / 1000;
      m.Source = firstRow.Source;
      for (std::size_t r = 0; r < rows.size(); ++r)
        if (parts[s][r].Used) {
          m.Source = log[rows[r]].Source;
          break;
        }
      out.Delays.push_back(std::move(m));
      out.How.push_back(d);
      out.Names.Sounder.push_back(keys[first].Sounder);
      out.Names.Site.push_back(rows.front() < names.Site.size() ? names.Site[rows.front()] : NightNames::kNone);
      out.Counts.Strays += static_cast<std::size_t>(d.Strays);
      // The rows in order of frequency (unknown last), then delay.
      std::vector<std::size_t> order(rows.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const DelayRow& ra = stations[s][a];
        const DelayRow& rb = stations[s][b];
        const bool ka = !std::isnan(ra.FrequencyMhz), kb = !std::isnan(rb.FrequencyMhz);
        if (ka != kb) return ka;
        if (ka && ra.FrequencyMhz != rb.FrequencyMhz) return ra.FrequencyMhz < rb.FrequencyMhz;
        return ra.DelayMs < rb.DelayMs;
      });
      for (std::size_t r : order) {
        out.RowOrder.push_back(rows[r]);
        out.DelayOf[rows[r]] = index;
        out.Parts[rows[r]] = parts[s][r];
      }
      out.RowStart.push_back(out.RowOrder.size());
    }
    first = last;
  }
  return out;
}

SweepRows ReduceSweepRows(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log) {
  return ReduceSweepRows(catalogue, log, ResolveNames(catalogue, {}, log));
}

void NoteSweepRows(std::vector<SweepFix>& fixes, const std::vector<Sweep>& sweeps, const SweepRows& rows,
                   const NightNames& names) {
  for (SweepFix& fix : fixes) {
    if (fix.SweepIndex >= sweeps.size()) continue;
    fix.Rows = fix.RowsUsed = fix.Strays = fix.OtherTraces = 0;
    fix.FromMhz = fix.ToMhz = kNaN;
    for (std::size_t i : sweeps[fix.SweepIndex].Measurements) {
      if (i >= rows.How.size() || i >= names.Site.size() || names.Site[i] == NightNames::kNone) continue;
      const StationDelay& how = rows.How[i];
      fix.Rows += how.Rows;
      fix.RowsUsed += how.Used;
      fix.Strays += how.Strays;
      fix.OtherTraces += std::max(0, how.Traces - 1);
      // The shared band is every station's; a station's own where it
      // shared none: the widest given.
      if (!std::isnan(how.FromMhz) && (std::isnan(fix.FromMhz) || how.FromMhz < fix.FromMhz)) fix.FromMhz = how.FromMhz;
      if (!std::isnan(how.ToMhz) && (std::isnan(fix.ToMhz) || how.ToMhz > fix.ToMhz)) fix.ToMhz = how.ToMhz;
    }
  }
}

}  // namespace skylarcs
