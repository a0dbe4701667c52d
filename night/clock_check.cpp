#include "night/clock_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "geometry/path_delay.h"
#include "night/detection_match.h"
#include "platform/text_encoding.h"

namespace skylarcs {

namespace {

constexpr long double kArrivalGapS = 0.010L;  // rows of one sweep at one station lie closer than this
constexpr long double kAgreeS = 0.005L;       // offsets of one clock lie within this of their median

// Seconds with three decimals and a full stop, whatever the locale.
std::string Seconds(long double value) {
  std::string text = DecimalText(std::fabs(value), 3);
  const std::size_t dot = text.find('.');
  const std::size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (dot == std::string::npos) text += '.';
  text.append(3 - std::min<std::size_t>(decimals, 3), '0');
  return text;
}

long double Near0(long double x, long double period) {
  long double r = std::fmod(x + period / 2, period);
  if (r < 0) r += period;
  return r - period / 2;
}

long double Median(std::vector<long double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// The largest offset from slot `slot` that still names it rather than
// another: half the way to the nearest other slot, at most kMostClockLookS.
long double Reach(const Sounder& s, std::size_t slot) {
  long double reach = std::min(kMostClockLookS, s.PeriodS / 2);
  for (std::size_t other = 0; other < SlotCount(s); ++other) {
    if (other == slot) continue;
    reach = std::min(reach, std::fabs(Near0(SlotChirpTime(s, other) - SlotChirpTime(s, slot), s.PeriodS)) / 2);
  }
  return reach;
}

// One sounder's evidence at one station, where there is some.
bool Evidence(const std::vector<long double>& arrivals, std::size_t fitted, const Sounder& s, long double delayS,
              ClockEvidence& evidence) {
  struct Vote {
    long double Offset;
    std::pair<std::size_t, long long> Sweep;
  };
  std::vector<Vote> votes;
  for (long double t : arrivals)
    for (std::size_t slot = 0; slot < SlotCount(s); ++slot) {
      const long double after = t - SlotChirpTime(s, slot) - s.StartOffsetMs / 1000 - delayS;
      const long double offset = Near0(after, s.PeriodS);
      if (!(std::fabs(offset) < Reach(s, slot))) continue;
      votes.push_back({offset, {slot, std::llround((after - offset) / s.PeriodS)}});
    }
  if (votes.size() < kClockSweeps) return false;
  std::sort(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) { return a.Offset < b.Offset; });
  // The window 2 * kAgreeS wide holding the most votes; the one nearer 0 on a tie.
  std::size_t bestBegin = 0, bestEnd = 0;
  const auto centre = [&](std::size_t b, std::size_t e) { return std::fabs(votes[(b + e - 1) / 2].Offset); };
  for (std::size_t begin = 0, end = 0; begin < votes.size(); ++begin) {
    end = std::max(end, begin);
    while (end < votes.size() && votes[end].Offset - votes[begin].Offset <= 2 * kAgreeS) ++end;
    if (end - begin > bestEnd - bestBegin ||
        (end - begin == bestEnd - bestBegin && centre(begin, end) < centre(bestBegin, bestEnd))) {
      bestBegin = begin;
      bestEnd = end;
    }
  }
  std::set<std::pair<std::size_t, long long>> sweeps;
  for (std::size_t i = bestBegin; i < bestEnd; ++i) sweeps.insert(votes[i].Sweep);
  const std::size_t bestSweeps = sweeps.size();
  // Offsets the sweep window already holds are no clock's: those detections
  // fitted, or fit another sounder.
  std::vector<long double> offsets;
  for (std::size_t i = bestBegin; i < bestEnd; ++i) offsets.push_back(votes[i].Offset);
  const long double offset = Median(offsets);
  if (bestSweeps < kClockSweeps || bestSweeps <= fitted) return false;
  if (offset + delayS >= -0.002L && offset + delayS < kSweepWindowS) return false;
  evidence.Sounder = s.Name;
  evidence.Sweeps = bestSweeps;
  evidence.OffsetS = offset;
  return true;
}

}  // namespace

std::string ClockFinding::Text() const {
  const bool slow = OffsetS > 0;
  std::string text = Station + "'s clock looks " + Seconds(OffsetS) + (slow ? " s slow: " : " s fast: ");
  for (std::size_t i = 0; i < Evidence.size(); ++i) {
    const ClockEvidence& e = Evidence[i];
    text += (i ? ", " : "") + std::to_string(e.Sweeps) + " " + e.Sounder + " sweeps " + (i ? "" : "arrive ") +
            Seconds(e.OffsetS) + (e.OffsetS > 0 ? " s late" : " s early");
  }
  return text;
}

ClockRow ClockFinding::Row() const {
  ClockRow row;
  row.Station = Station;
  row.OffsetS = std::round(OffsetS * 1e6L) / 1e6L;
  row.Notes = Text();
  return row;
}

std::vector<ClockFinding> CheckClocks(const DetectionPool& pool, const std::vector<Sounder>& catalogue,
                                      const std::vector<ReceiverSite>& sites, const ClockCheckOptions& options) {
  std::vector<ClockFinding> findings;
  const std::vector<PooledDetection>& rows = pool.Rows();
  // By station, its rows in time order.
  std::vector<std::vector<std::size_t>> rowsOf(pool.Stations().size());
  for (std::size_t i = 0; i < rows.size(); ++i) rowsOf[rows[i].Station].push_back(i);
  for (std::size_t station = 0; station < rowsOf.size(); ++station) {
    const ReceiverSite* site = FindSite(sites, pool.Stations()[station]);
    if (!site || rowsOf[station].empty()) continue;
    std::vector<std::size_t>& own = rowsOf[station];
    std::sort(own.begin(), own.end(), [&](std::size_t a, std::size_t b) { return rows[a].Time < rows[b].Time; });
    const StationEnd end{site->Position.Lat, site->Position.Lon, options.HeightKm / kHeightKmPerMs, false};
    std::vector<ClockEvidence> evidence;
    for (std::size_t r = 0; r < catalogue.size(); ++r) {
      const Sounder& s = catalogue[r];
      if (!s.Position || !(s.PeriodS > 0)) continue;
      const long double rate = s.ChirpRateKhzS * 1000;
      const auto ofRate = [&](const PooledDetection& d) {
        return std::fabs(static_cast<long double>(d.RateHzS) - rate) <= kChirpRateTolerance * rate && ValidAt(s, d.Time);
      };
      // The sweeps that fitted this sounder, and the arrivals that fit none.
      std::set<std::pair<std::size_t, long long>> fittedSweeps;
      std::vector<long double> arrivals;
      long double last = -std::numeric_limits<long double>::infinity();
      for (std::size_t i : own) {
        const PooledDetection& d = rows[i];
        if (!ofRate(d)) continue;
        if (d.Joined()) {
          if (SameNameIgnoringCase(catalogue[d.Row].Name, s.Name)) {
            long long k;
            long double delay;
            std::size_t slot = 0;
            if (SweepOfTime(catalogue[d.Row], d.Time, k, delay, &slot)) fittedSweeps.insert({slot, k});
          }
          continue;
        }
        if (d.Row == PooledDetection::kTwoRows) continue;
        if (d.Time - last >= kArrivalGapS) arrivals.push_back(d.Time);
        last = d.Time;
      }
      const StationEnd at{s.Position->Lat, s.Position->Lon, 0, false};
      const long double delayS = PathDelay(end, at, false, options.RtwTime) / 1000;
      ClockEvidence e;
      if (Evidence(arrivals, fittedSweeps.size(), s, delayS, e)) evidence.push_back(std::move(e));
    }
    if (evidence.empty()) continue;
    std::stable_sort(evidence.begin(), evidence.end(),
                     [](const ClockEvidence& a, const ClockEvidence& b) { return a.Sweeps > b.Sweeps; });
    ClockFinding finding;
    finding.Station = pool.Stations()[station];
    finding.OffsetS = evidence.front().OffsetS;
    // The sounders that agree with the one heard most.
    for (ClockEvidence& e : evidence)
      if (std::fabs(e.OffsetS - finding.OffsetS) <= kAgreeS) finding.Evidence.push_back(std::move(e));
    findings.push_back(std::move(finding));
  }
  std::sort(findings.begin(), findings.end(),
            [](const ClockFinding& a, const ClockFinding& b) { return FoldedName(a.Station) < FoldedName(b.Station); });
  return findings;
}

std::vector<ClockRow> ClockRows(const std::vector<ClockFinding>& findings) {
  std::vector<ClockRow> rows;
  for (const ClockFinding& f : findings) rows.push_back(f.Row());
  return rows;
}

}  // namespace skylarcs
