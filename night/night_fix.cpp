#include "night/night_fix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "analysis/fix.h"
#include "analysis/fix_fitter.h"
#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "night/detection_match.h"
#include "platform/task_team.h"
#include "platform/text_encoding.h"
#include "tables/station_table.h"

namespace skylarcs {

// ---- Sweeps ------------------------------------------------------------------

std::vector<Sweep> AssembleSweeps(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                                  SweepCounts* counts) {
  return AssembleSweeps(catalogue, log, ResolveNames(catalogue, {}, log), counts);
}

std::vector<Sweep> AssembleSweeps(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                                  const NightNames& names, SweepCounts* counts) {
  SweepCounts tally;
  // Each measurement's sweep as a key, sorted: the measurements of a sweep
  // then lie together, in log order. (A map from sweep to its members would
  // take a node per sweep, and a night of one station has a sweep per row.)
  // A log of 2^32 rows or more (which no machine of ours holds) is refused
  // rather than mixed up.
  struct Key {
    long long K;
    std::uint32_t Sounder;
    std::uint32_t Slot;
    std::uint32_t Row;
    bool SameSweep(const Key& o) const { return Sounder == o.Sounder && K == o.K && Slot == o.Slot; }
    bool operator<(const Key& o) const {
      if (Sounder != o.Sounder) return Sounder < o.Sounder;
      if (K != o.K) return K < o.K;
      return Slot != o.Slot ? Slot < o.Slot : Row < o.Row;
    }
  };
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (log.size() > kMost || catalogue.size() > kMost)
    throw std::length_error("a night of more than 4,294,967,295 measurements");
  std::vector<Key> keys;
  keys.reserve(log.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::size_t sounder = names.Sounder[i];
    if (sounder == NightNames::kNone) {
      ++tally.UnknownSounder;
      continue;
    }
    const Sounder& s = catalogue[sounder];
    const long double sweepsSince =
        (log[i].TimeUtc - (log[i].DelayMs + s.StartOffsetMs) / 1000 - s.ChirpTimeS) / s.PeriodS;
    if (!(std::fabs(sweepsSince) < 9e18L)) {
      ++tally.Unusable;
      continue;
    }
    std::size_t slot = 0;
    const long long k = SweepOfMeasurement(s, log[i], &slot);
    keys.push_back({k, static_cast<std::uint32_t>(sounder), static_cast<std::uint32_t>(std::min(slot, kMost)),
                    static_cast<std::uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end());

  std::vector<Sweep> sweeps;
  std::vector<std::size_t> m;
  for (std::size_t first = 0; first < keys.size();) {
    std::size_t last = first;
    m.clear();
    while (last < keys.size() && keys[last].SameSweep(keys[first])) m.push_back(keys[last++].Row);
    // By station, the shorter delay first; then one per station.
    if (m.size() > 1) {
      std::stable_sort(m.begin(), m.end(), [&](std::size_t a, std::size_t b) {
        const std::string sa = FoldedName(log[a].Station), sb = FoldedName(log[b].Station);
        if (sa != sb) return sa < sb;
        return log[a].DelayMs < log[b].DelayMs;
      });
      const auto end = std::unique(m.begin(), m.end(), [&](std::size_t a, std::size_t b) {
        return SameNameIgnoringCase(log[a].Station, log[b].Station);
      });
      tally.Repeated += static_cast<std::size_t>(m.end() - end);
      m.erase(end, m.end());
    }
    const Key& key = keys[first];
    sweeps.push_back({key.Sounder, key.K, SweepTime(catalogue[key.Sounder], key.K, key.Slot), m, key.Slot});
    first = last;
  }
  keys = {};

  // By time, then by sounder name; two sweeps never tie on both (the names
  // of a catalogue differ, and a sounder's sweeps differ in time), so the
  // order is the same however they were made.
  std::sort(sweeps.begin(), sweeps.end(), [&](const Sweep& a, const Sweep& b) {
    if (a.TimeUtc != b.TimeUtc) return a.TimeUtc < b.TimeUtc;
    const std::string& na = catalogue[a.SounderIndex].Name;
    const std::string& nb = catalogue[b.SounderIndex].Name;
    if (na != nb) return na < nb;
    if (a.SounderIndex != b.SounderIndex) return a.SounderIndex < b.SounderIndex;
    return a.K != b.K ? a.K < b.K : a.Slot < b.Slot;
  });
  if (counts) *counts = tally;
  return sweeps;
}

// ---- Stations ----------------------------------------------------------------

std::vector<ReceiverSite> ReceiverSites(const TextGrid& stations) {
  std::vector<ReceiverSite> sites;
  for (int row = 0; row < stations.RowCount(); ++row) {
    const std::string& name = stations.Cell(0, row);
    // The table's names are Latin-1, the night's UTF-8: converted here once,
    // so every later match compares like with like.
    const std::string utf8 = Latin1ToUtf8(StationNameAsWritten(name));
    if (name.empty() || FindSite(sites, utf8)) continue;
    try {
      const long double lat = StationLatitude(stations, name);
      const long double lon = StationLongitude(stations, name);
      if (lat < NoStation && lon < NoStation && std::isfinite(lat) && std::isfinite(lon))
        sites.push_back({utf8, {lat, lon}});
    } catch (const std::exception&) {
      // A site that does not convert is no site.
    }
  }
  return sites;
}

const ReceiverSite* FindSite(const std::vector<ReceiverSite>& sites, std::string_view name) {
  for (const ReceiverSite& site : sites)
    if (SameNameIgnoringCase(site.Name, name)) return &site;
  return nullptr;
}

std::string TableName(std::string_view siteName) {
  return Utf8ToLatin1(siteName).value_or(std::string(siteName));
}

// ---- Names resolved once -----------------------------------------------------

NightNames ResolveNames(const std::vector<Sounder>& catalogue, const std::vector<ReceiverSite>& sites,
                        const std::vector<Measurement>& log) {
  NightNames names;
  names.Sounder.reserve(log.size());
  names.Site.reserve(log.size());
  // A night names a handful of sounders and stations in many rows: each
  // distinct text is matched once, then found by its bytes. A name that
  // several rows of the catalogue share (a schedule that changed) is looked
  // up again at each measurement's time.
  constexpr std::size_t kByTime = NightNames::kNone - 1;
  std::unordered_map<std::string, std::size_t> sounderOf, siteOf;
  for (const Measurement& m : log) {
    auto sounder = sounderOf.find(m.Sounder);
    if (sounder == sounderOf.end()) {
      const Sounder* s = FindSounder(catalogue, m.Sounder);
      std::size_t index = s ? static_cast<std::size_t>(s - catalogue.data()) : NightNames::kNone;
      if (s)
        for (const Sounder& other : catalogue)
          if (&other != s && SameNameIgnoringCase(other.Name, s->Name)) index = kByTime;
      sounder = sounderOf.emplace(m.Sounder, index).first;
    }
    auto site = siteOf.find(m.Station);
    if (site == siteOf.end()) {
      const ReceiverSite* s = FindSite(sites, m.Station);
      site = siteOf.emplace(m.Station, s ? static_cast<std::size_t>(s - sites.data()) : NightNames::kNone).first;
    }
    names.Sounder.push_back(sounder->second == kByTime
                                ? static_cast<std::size_t>(FindSounderAt(catalogue, m.Sounder, m.TimeUtc) -
                                                           catalogue.data())
                                : sounder->second);
    names.Site.push_back(site->second);
  }
  return names;
}

// ---- Fixes -------------------------------------------------------------------

namespace {

// Both ends start at NoStation, so an absolute line, which sets only its near end, keeps an empty
// far end.
const PositionLine kIdleLine = {{NoStation, NoStation, 0, false}, {NoStation, NoStation, 0, false}, 0, 0, 0};

StationEnd EndAt(const ReceiverSite& site, long double heightTime) {
  return {site.Position.Lat, site.Position.Lon, heightTime, false};
}

// The site of the log's measurement i, nullptr where none: from the names
// resolved, or (for the forms given none) matched by name.
struct ResolvedSites {
  const NightNames& Names;
  const std::vector<ReceiverSite>& Sites;
  const ReceiverSite* operator()(std::size_t i) const {
    return Names.Site[i] == NightNames::kNone ? nullptr : &Sites[Names.Site[i]];
  }
};
struct MatchedSites {
  const std::vector<Measurement>& Log;
  const std::vector<ReceiverSite>& Sites;
  const ReceiverSite* operator()(std::size_t i) const { return FindSite(Sites, Log[i].Station); }
};

template <class SiteOf>
std::vector<PositionLine> LinesOfSweep(const Sweep& sweep, const std::vector<Measurement>& log, const SiteOf& siteOf,
                                       const NightOptions& options, std::vector<std::string>* lineStations,
                                       const std::vector<bool>* longPath) {
  struct Heard {
    const Measurement* M;
    const ReceiverSite* Site;
    bool Long;
  };
  const std::vector<bool> ownWays = longPath ? std::vector<bool>() : SweepWaysRound(sweep, log, options);
  const std::vector<bool>& ways = longPath ? *longPath : ownWays;
  std::vector<Heard> heard;
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const std::size_t i = sweep.Measurements[k];
    const ReceiverSite* site = siteOf(i);
    if (site) heard.push_back({&log[i], site, k < ways.size() && ways[k]});
  }
  const long double heightTime = options.HeightKm / kHeightKmPerMs;
  auto endOf = [&](const Heard& h) {
    StationEnd end = EndAt(*h.Site, heightTime);
    end.LongPath = h.Long;
    return end;
  };
  std::vector<PositionLine> lines;
  if (lineStations) lineStations->clear();

  std::size_t reference = heard.size();
  if (options.Differences && !heard.empty()) {
    // The strongest station; the first where no SNR is known.
    reference = 0;
    for (std::size_t i = 0; i < heard.size(); ++i)
      if (std::isnan(heard[reference].M->SnrDb) ? !std::isnan(heard[i].M->SnrDb)
                                                 : heard[i].M->SnrDb > heard[reference].M->SnrDb)
        reference = i;
  }
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (i == reference) continue;
    PositionLine line = kIdleLine;
    line.Near = endOf(heard[i]);
    line.Delay = heard[i].M->DelayMs;
    line.HalfWidth = heard[i].M->SigmaMs;
    if (reference < heard.size()) {
      // Far minus near: this station's delay minus the reference's.
      const Heard& ref = heard[reference];
      line.Far = line.Near;
      line.Near = endOf(ref);
      line.Delay = heard[i].M->DelayMs - ref.M->DelayMs;
      line.HalfWidth = std::hypot(heard[i].M->SigmaMs, ref.M->SigmaMs);
    }
    lines.push_back(line);
    if (lineStations) lineStations->push_back(heard[i].Site->Name);
  }
  return lines;
}

template <class SiteOf>
int StationsWithSite(const Sweep& sweep, const SiteOf& siteOf) {
  int count = 0;
  for (std::size_t i : sweep.Measurements)
    if (siteOf(i)) ++count;
  return count;
}

// The stations of a sweep that `ways` takes the long way round, ';' between
// them ("none" where none).
template <class SiteOf>
std::string LongWayNames(const Sweep& sweep, const SiteOf& siteOf, const std::vector<bool>& ways, const char* none) {
  std::string names;
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const ReceiverSite* site = siteOf(sweep.Measurements[k]);
    if (!site || !ways[k]) continue;
    if (!names.empty()) names += ';';
    names += site->Name;
  }
  return names.empty() ? none : names;
}

template <class SiteOf>
std::vector<SweepObservation> ObservationsOf(const Sweep& sweep, const std::vector<Measurement>& log,
                                             const SiteOf& siteOf, std::vector<std::string>* stations,
                                             std::vector<const ReceiverSite*>* heardAt,
                                             const std::vector<bool>* longPath) {
  std::vector<SweepObservation> observations;
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const std::size_t i = sweep.Measurements[k];
    const ReceiverSite* site = siteOf(i);
    if (!site) continue;
    const Measurement& m = log[i];
    const bool longWay = longPath && k < longPath->size() && (*longPath)[k];
    observations.push_back({site->Position, static_cast<double>(m.DelayMs), static_cast<double>(m.SigmaMs),
                            static_cast<double>(m.FrequencyMhz), longWay});
    if (stations) stations->push_back(site->Name);
    if (heardAt) heardAt->push_back(site);
  }
  return observations;
}

// ---- The measurements' fit -------------------------------------------------

constexpr double kExactChi = 1e-6;
// A chi-square whose upper tail falls below this is improbable for its
// degrees of freedom.
constexpr double kImprobableTail = 0.01;
// Two exact crossings are told apart by a distance only where the nearer
// lies within this and the other at least kFarApartKm further.
constexpr double kNearKm = 1500, kFarApartKm = 2000;

FixResult AsFixResult(const SweepFitResult& f) {
  FixResult r;
  r.Lat = f.At.Lat;
  r.Lon = f.At.Lon;
  r.ChiSquare = f.ChiSquare;
  r.DegreesOfFreedom = f.DegreesOfFreedom;
  r.MajorKm = f.MajorKm;
  r.MinorKm = f.MinorKm;
  r.MajorBearing = f.MajorBearing;
  r.HeightKm = f.HeightKm;
  r.HeightSigmaKm = f.HeightSigmaKm;
  for (std::size_t i = 0; i < f.Residual.size(); ++i) {
    r.Residual.push_back(f.Residual[i]);
    r.Standardised.push_back(f.Residual[i] / f.Sigma[i]);
    r.ChiSquareWithout.push_back(std::numeric_limits<long double>::quiet_NaN());
  }
  return r;
}

bool Exact(const SweepFitResult& f) { return f.DegreesOfFreedom <= 0 && f.ChiSquare < kExactChi; }

// Whether a candidate's paths suit their delays: every path within the
// model's reach on three hops (the sky model lands a ray on each; the
// kernel's mirror reaches each), as the far side of the globe never is.
bool PathsSuit(const std::vector<SweepObservation>& observations, const SweepModel& model, GeoPoint at) {
  SkyLayer layer = model.Layer;
  layer.PeakHeightKm = model.HeightKm;
  for (const SweepObservation& o : observations) {
    const double angle = static_cast<double>(GreatCircleKm(o.Station.Lat, o.Station.Lon, at.Lat, at.Lon) / EarthRadiusKm);
    const double f = model.Model == DelayModel::Sky ? o.FrequencyMhz : std::numeric_limits<double>::quiet_NaN();
    if (SkyPathDelay(angle, f, layer).Outside) return false;
    if (model.Model == DelayModel::Kernel && SkyHops(angle, f, layer) == kSkyMostHops &&
        SkyPathDelay(angle, f, layer, kSkyMostHops).Outside)
      return false;
  }
  return true;
}

// Which of two exact crossings a known place makes more likely: 0 or 1, or
// -1 where it decides nothing.
int NearerTo(GeoPoint place, const FixResult& a, const FixResult& b) {
  const double da = static_cast<double>(GreatCircleKm(place.Lat, place.Lon, a.Lat, a.Lon));
  const double db = static_cast<double>(GreatCircleKm(place.Lat, place.Lon, b.Lat, b.Lon));
  if (da < kNearKm && db > da + kFarApartKm) return 0;
  if (db < kNearKm && da > db + kFarApartKm) return 1;
  return -1;
}

void SwapFirstTwo(SweepFix& fix) { std::swap(fix.Analysis.Candidates[0], fix.Analysis.Candidates[1]); }

// The first two candidates where both fit exactly: ranked by the
// catalogue's position of the sounder, then by whether their paths suit
// their delays; TwoPlacesFit where nothing decides.
void RankExactCrossings(SweepFix& fix, const std::vector<bool>& suits, const Sounder* sounder) {
  std::vector<FixResult>& c = fix.Analysis.Candidates;
  if (sounder && sounder->Position) {
    const int nearer = NearerTo(*sounder->Position, c[0], c[1]);
    if (nearer >= 0) {
      if (nearer == 1) SwapFirstTwo(fix);
      fix.RankedBy = "the sounder's catalogue position";
      return;
    }
  }
  if (suits[0] != suits[1]) {
    if (suits[1]) SwapFirstTwo(fix);
    fix.RankedBy = "the paths' lengths for their hops";
    return;
  }
  fix.TwoPlacesFit = true;
}

void FitMeasurements(SweepFix& fix, const std::vector<SweepObservation>& observations, const Sounder* sounder,
                     const NightOptions& options) {
  const SweepFitting& fitting = options.Fitting;
  const SweepModel model = SweepModelOf(options);
  SweepFitOptions fo;
  fo.FitStart = options.Differences;
  fo.FitHeight = options.Fix.FitHeight;
  fo.HeightSigmaKm = fitting.HeightSigmaKm;
  std::vector<SweepFitResult> fits;
  for (const FixResult& c : fix.Analysis.Candidates) {
    if (c.Without) continue;
    SweepFitResult f = FitSweep(observations, model, {c.Lat, c.Lon}, fo);
    if (!f.Ok) continue;
    const bool same = std::any_of(fits.begin(), fits.end(), [&](const SweepFitResult& k) {
      return GreatCircleKm(f.At.Lat, f.At.Lon, k.At.Lat, k.At.Lon) < 1;
    });
    if (!same) fits.push_back(std::move(f));
  }
  if (fits.empty()) return;  // the lines' fix stands
  // A place whose paths the model cannot carry (beyond three hops, or where
  // no ray lands) ranks after every place whose paths it can: its fit rests
  // on the model's stand-in beyond its reach.
  std::vector<char> suit;
  for (const SweepFitResult& f : fits) suit.push_back(PathsSuit(observations, model, f.At));
  std::vector<std::size_t> order(fits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (suit[a] != suit[b]) return suit[a] > suit[b];
    if (Exact(fits[a]) && Exact(fits[b])) return false;
    return fits[a].ChiSquare < fits[b].ChiSquare;
  });
  std::vector<SweepFitResult> sorted;
  for (std::size_t i : order) sorted.push_back(std::move(fits[i]));
  fits = std::move(sorted);
  fix.Fitted = true;
  fix.Model = fitting.Model;
  fix.ModelErrorMs = fitting.ModelErrorMs;
  fix.ModelErrorMeasured = fitting.ModelErrorMeasured;
  fix.Lines = static_cast<int>(observations.size());
  FixAnalysis analysis;
  std::vector<bool> suits;
  for (const SweepFitResult& f : fits) {
    analysis.Candidates.push_back(AsFixResult(f));
    suits.push_back(PathsSuit(observations, model, f.At));
  }
  fix.Analysis = std::move(analysis);
  if (fits.size() >= 2 && Exact(fits[0]) && Exact(fits[1])) {
    RankExactCrossings(fix, suits, sounder);
    if (fix.Analysis.Candidates[0].Lat != fits[0].At.Lat) std::swap(fits[0], fits[1]);
  }
  const SweepFitResult& best = fits.front();
  fix.StartMs = fo.FitStart ? best.StartMs : std::numeric_limits<double>::quiet_NaN();
  fix.ChiSquareTail = ChiSquareTail(best.ChiSquare, best.DegreesOfFreedom);
  if (best.DegreesOfFreedom <= 0) {
    fix.Verdict = "cannot be judged";
    fix.Analysis.TooFewToJudge = true;
  } else if (fix.ChiSquareTail < kImprobableTail) {
    fix.Verdict = "improbable";
    // The one measurement whose leaving out makes the rest a good fit.
    if (best.DegreesOfFreedom >= 2) {
      struct Drop {
        std::size_t Index;
        double Chi;
      };
      std::vector<Drop> drops;
      for (std::size_t k = 0; k < observations.size(); ++k) {
        SweepFitOptions without = fo;
        without.Skip = k;
        without.MaxEvaluations = 20;  // from the fit of all, a short way
        const SweepFitResult w = FitSweep(observations, model, best.At, without);
        if (!w.Ok) continue;
        fix.Analysis.Candidates[0].ChiSquareWithout[k] = w.ChiSquare;
        if (best.ChiSquare - w.ChiSquare > SuspectChiDrop && ChiSquareTail(w.ChiSquare, w.DegreesOfFreedom) >= kImprobableTail)
          drops.push_back({k, w.ChiSquare});
      }
      std::sort(drops.begin(), drops.end(), [](const Drop& a, const Drop& b) { return a.Chi < b.Chi; });
      if (drops.size() == 1 || (drops.size() > 1 && drops[1].Chi - drops[0].Chi > 1)) {
        fix.Analysis.Suspect = drops[0].Index;
        fix.SuspectStation = fix.FittedStations[drops[0].Index];
      }
    }
  } else {
    fix.Verdict = "good";
  }
  fix.Quality = FixQuality(fix.Best());
  if (fix.Verdict == "cannot be judged" && fix.Quality == std::string("good")) fix.Quality = "cannot be judged";
}

// Two exact crossings that nothing else told apart, ranked by the same
// sounder's earlier fixes of the night that fit with degrees of freedom to
// spare: the one near where those lie.
void RankByPreviousFixes(std::vector<SweepFix>& fixes, std::size_t count) {
  constexpr std::size_t kLeastPrevious = 3, kMostPrevious = 25;
  std::map<std::string, std::vector<GeoPoint>> previous;
  for (std::size_t s = 0; s < count; ++s) {
    SweepFix& fix = fixes[s];
    if (!fix.HasFix() || !fix.Fitted) continue;
    std::vector<GeoPoint>& known = previous[fix.Sounder];
    if (fix.TwoPlacesFit && fix.Analysis.Candidates.size() >= 2 && known.size() >= kLeastPrevious) {
      // The medoid of the latest: the earlier fix nearest to the others.
      const std::size_t first = known.size() > kMostPrevious ? known.size() - kMostPrevious : 0;
      GeoPoint centre = known[first];
      long double least = std::numeric_limits<long double>::infinity();
      for (std::size_t i = first; i < known.size(); ++i) {
        long double sum = 0;
        for (std::size_t j = first; j < known.size(); ++j)
          sum += GreatCircleKm(known[i].Lat, known[i].Lon, known[j].Lat, known[j].Lon);
        if (sum < least) {
          least = sum;
          centre = known[i];
        }
      }
      const int nearer = NearerTo(centre, fix.Analysis.Candidates[0], fix.Analysis.Candidates[1]);
      if (nearer >= 0) {
        if (nearer == 1) SwapFirstTwo(fix);
        fix.TwoPlacesFit = false;
        fix.RankedBy = "the sounder's earlier fixes";
        fix.Locator = MaidenheadLocator(fix.Best().Lat, fix.Best().Lon);
        fix.StartMs = std::numeric_limits<double>::quiet_NaN();
      }
    }
    if (!fix.TwoPlacesFit && fix.Best().DegreesOfFreedom > 0 && fix.Verdict == "good")
      known.push_back({fix.Best().Lat, fix.Best().Lon});
  }
}

template <class SiteOf>
SweepFix FixOneSweep(const Sweep& sweep, const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                     const SiteOf& siteOf, const NightOptions& options) {
  SweepFix fix;
  fix.TimeUtc = sweep.TimeUtc;
  if (sweep.SounderIndex < catalogue.size()) {
    fix.Sounder = catalogue[sweep.SounderIndex].Name;
    if (sweep.Slot < SlotCount(catalogue[sweep.SounderIndex]))
      fix.SlotS = SlotChirpTime(catalogue[sweep.SounderIndex], sweep.Slot);
  }
  fix.Stations = StationsWithSite(sweep, siteOf);
  fix.LongPath = SweepWaysRound(sweep, log, options);
  fix.LongWayStations = LongWayNames(sweep, siteOf, fix.LongPath, "");

  // The stations that could be heard either way round, and the ways to try.
  std::vector<std::size_t> either;
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const Measurement& m = log[sweep.Measurements[k]];
    if (siteOf(sweep.Measurements[k]) && PossibleWaysRound(m.DelayMs, m.SigmaMs, options.HeightKm, options.RtwTime).Either())
      either.push_back(k);
  }
  std::vector<std::vector<bool>> tries = {fix.LongPath};
  if (!either.empty()) {
    const bool every = either.size() <= static_cast<std::size_t>(kMostEitherWay);
    const std::size_t combinations = every ? std::size_t(1) << either.size() : 2;
    for (std::size_t c = 1; c < combinations; ++c) {
      std::vector<bool> ways = fix.LongPath;
      for (std::size_t b = 0; b < either.size(); ++b) ways[either[b]] = every ? ((c >> b) & 1) != 0 : true;
      tries.push_back(std::move(ways));
    }
  }

  const std::vector<PositionLine> lines = LinesOfSweep(sweep, log, siteOf, options, nullptr, &fix.LongPath);
  fix.Lines = static_cast<int>(lines.size());
  if (lines.size() < 2) return fix;
  fix.Analysis = AnalyseFix(lines, options.RtwTime, options.Fix);
  // The other ways: the lowest chi-square kept, the next named where close.
  struct Tried {
    std::size_t SetAside;
    long double ChiSquare;
    std::size_t Ways;
    bool operator<(const Tried& o) const { return SetAside != o.SetAside ? SetAside < o.SetAside : ChiSquare < o.ChiSquare; }
  };
  std::vector<Tried> tried;
  if (tries.size() > 1) {
    auto judge = [](const FixAnalysis& a, std::size_t ways) {
      return Tried{a.Excluded.size(),
                   a.Candidates.empty() ? std::numeric_limits<long double>::infinity() : a.Candidates.front().ChiSquare,
                   ways};
    };
    tried.push_back(judge(fix.Analysis, 0));
    std::vector<FixAnalysis> analyses(tries.size());
    for (std::size_t t = 1; t < tries.size(); ++t) {
      analyses[t] = AnalyseFix(LinesOfSweep(sweep, log, siteOf, options, nullptr, &tries[t]), options.RtwTime, options.Fix);
      tried.push_back(judge(analyses[t], t));
    }
    std::stable_sort(tried.begin(), tried.end());
    if (tried.front().Ways != 0) {
      fix.Analysis = std::move(analyses[tried.front().Ways]);
      fix.LongPath = tries[tried.front().Ways];
      fix.LongWayStations = LongWayNames(sweep, siteOf, fix.LongPath, "");
    }
    if (tried[1].SetAside == tried[0].SetAside && std::isfinite(tried[1].ChiSquare) &&
        tried[1].ChiSquare - tried[0].ChiSquare < kCloseWaysChiSquare) {
      fix.OtherChiSquare = tried[1].ChiSquare;
      fix.OtherWays = LongWayNames(sweep, siteOf, tries[tried[1].Ways], "none");
    }
  }
  if (options.Fitting.Enabled && fix.HasFix()) {
    std::vector<SweepObservation> observations = ObservationsOf(sweep, log, siteOf, &fix.FittedStations, nullptr, &fix.LongPath);
    const Sounder* sounder = sweep.SounderIndex < catalogue.size() ? &catalogue[sweep.SounderIndex] : nullptr;
    FitMeasurements(fix, observations, sounder, options);
  }
  if (fix.HasFix()) {
    fix.Locator = MaidenheadLocator(fix.Best().Lat, fix.Best().Lon);
    if (fix.Quality.empty()) fix.Quality = FixQuality(fix.Best());
  }
  return fix;
}

}  // namespace

std::vector<SweepObservation> SweepObservations(const Sweep& sweep, const std::vector<Measurement>& log,
                                                const NightNames& names, const std::vector<ReceiverSite>& sites,
                                                std::vector<std::string>* stations,
                                                std::vector<std::size_t>* siteIndices,
                                                const std::vector<bool>* longPath) {
  std::vector<const ReceiverSite*> heard;
  std::vector<SweepObservation> observations =
      ObservationsOf(sweep, log, ResolvedSites{names, sites}, stations, &heard, longPath);
  if (siteIndices) {
    siteIndices->clear();
    for (const ReceiverSite* site : heard) siteIndices->push_back(static_cast<std::size_t>(site - sites.data()));
  }
  return observations;
}

std::string SweepVerdictText(const SweepFix& fix) {
  if (!fix.Fitted) return {};
  if (fix.TwoPlacesFit) return "two places fit equally";
  std::string text = fix.Verdict;
  if (!fix.SuspectStation.empty()) text += "; suspect " + fix.SuspectStation;
  if (!fix.RankedBy.empty()) text += "; of two exact crossings, ranked by " + fix.RankedBy;
  return text;
}

SweepModel SweepModelOf(const NightOptions& options) {
  SweepModel model;
  model.Model = options.Fitting.Model;
  model.RtwTime = static_cast<double>(options.RtwTime);
  model.HeightKm = static_cast<double>(options.HeightKm);
  model.Layer = options.Fitting.Layer;
  model.ModelErrorMs = options.Fitting.ModelErrorMs;
  return model;
}

NightOptions SweepOptions(const NightOptions& options, std::size_t sweep) {
  NightOptions own = options;
  if (sweep < options.SweepHeightsKm.size() && std::isfinite(options.SweepHeightsKm[sweep]))
    own.HeightKm = options.SweepHeightsKm[sweep];
  own.SweepHeightsKm.clear();
  own.Progress = nullptr;
  return own;
}

WaysRound PossibleWaysRound(long double delayMs, long double sigmaMs, long double heightKm, long double rtwTime) {
  const long double heightTime = heightKm / kHeightKmPerMs;
  const long double antipode = std::sqrt(rtwTime * rtwTime / 4 + heightTime * heightTime);
  const long double margin = kWayRoundSigmas * sigmaMs;
  WaysRound ways;
  ways.Short = !(delayMs > antipode + margin);
  ways.Long = delayMs >= antipode - margin;
  return ways;
}

std::vector<bool> SweepWaysRound(const Sweep& sweep, const std::vector<Measurement>& log, const NightOptions& options) {
  std::vector<bool> ways;
  ways.reserve(sweep.Measurements.size());
  for (std::size_t i : sweep.Measurements)
    ways.push_back(!PossibleWaysRound(log[i].DelayMs, log[i].SigmaMs, options.HeightKm, options.RtwTime).Short);
  return ways;
}

std::vector<PositionLine> SweepLines(const Sweep& sweep, const std::vector<Measurement>& log,
                                     const std::vector<ReceiverSite>& sites, const NightOptions& options,
                                     std::vector<std::string>* lineStations, const std::vector<bool>* longPath) {
  return LinesOfSweep(sweep, log, MatchedSites{log, sites}, options, lineStations, longPath);
}

std::vector<PositionLine> SweepLines(const Sweep& sweep, const std::vector<Measurement>& log, const NightNames& names,
                                     const std::vector<ReceiverSite>& sites, const NightOptions& options,
                                     std::vector<std::string>* lineStations, const std::vector<bool>* longPath) {
  return LinesOfSweep(sweep, log, ResolvedSites{names, sites}, options, lineStations, longPath);
}

SweepFix FixSweep(const Sweep& sweep, const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                  const std::vector<ReceiverSite>& sites, const NightOptions& options) {
  return FixOneSweep(sweep, catalogue, log, MatchedSites{log, sites}, options);
}

SweepFix FixSweep(const Sweep& sweep, const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                  const NightNames& names, const std::vector<ReceiverSite>& sites, const NightOptions& options) {
  return FixOneSweep(sweep, catalogue, log, ResolvedSites{names, sites}, options);
}

NightFixes FixNight(const std::vector<Sweep>& sweeps, const std::vector<Sounder>& catalogue,
                    const std::vector<Measurement>& log, const std::vector<ReceiverSite>& sites,
                    const NightOptions& options) {
  return FixNight(sweeps, catalogue, log, ResolveNames(catalogue, sites, log), sites, options);
}

NightFixes FixNight(const std::vector<Sweep>& sweeps, const std::vector<Sounder>& catalogue,
                    const std::vector<Measurement>& log, const NightNames& names,
                    const std::vector<ReceiverSite>& sites, const NightOptions& options) {
  NightFixes night;
  std::vector<const ReceiverSite*> heard;
  for (const Sweep& sweep : sweeps) {
    for (std::size_t i : sweep.Measurements) {
      const ReceiverSite* site = ResolvedSites{names, sites}(i);
      if (!site)
        ++night.UnknownStation;
      else if (std::find(heard.begin(), heard.end(), site) == heard.end())
        heard.push_back(site);
    }
  }
  // The options a sweep is fixed with: without the heights of all the sweeps
  // and the progress, which FixSweep never reads.
  NightOptions shared = options;
  shared.SweepHeightsKm.clear();
  shared.Progress = nullptr;
  // Every sweep's search starts on a grid over the whole sphere, and the
  // stations' delays at its nodes are the same for every sweep at the same
  // height: they are worked out once for the night, before the threads share
  // them, at the night's height and at the few heights a calibration gives
  // its sweeps. (A sweep of a height beyond those finds none there and works
  // its own out.)
  constexpr std::size_t kMostHeights = 8;
  std::vector<long double> heights = {options.HeightKm};
  for (long double h : options.SweepHeightsKm)
    if (std::isfinite(h) && heights.size() < kMostHeights && std::find(heights.begin(), heights.end(), h) == heights.end())
      heights.push_back(h);
  SeedEndTables ends;
  if (!shared.Fix.SeedEnds) {
    for (long double h : heights)
      for (const ReceiverSite* site : heard) ends.Add(EndAt(*site, h / kHeightKmPerMs), options.RtwTime);
    shared.Fix.SeedEnds = &ends;
  }
  TaskTeam team(options.Helpers < 0 ? TaskTeam::HelpersForThisMachine(64) : options.Helpers);
  // Blocks small enough for a lively progress report, large enough to keep
  // every thread busy between reports.
  const std::size_t block = std::max<std::size_t>(std::size_t(16) * team.Size(), sweeps.size() / 200);
  std::size_t done = 0;
  while (done < sweeps.size()) {
    if (options.Progress && !options.Progress(done, sweeps.size())) {
      night.Cancelled = true;
      break;
    }
    const std::size_t count = std::min(block, sweeps.size() - done);
    // A block's results at a time: a night of millions of sweeps that give
    // no fix never holds a result for each.
    std::vector<SweepFix> part(count);
    team.Run(static_cast<int>(count), [&](int i) {
      const std::size_t s = done + static_cast<std::size_t>(i);
      SweepFix& fix = part[static_cast<std::size_t>(i)];
      if (s < options.SweepHeightsKm.size() && std::isfinite(options.SweepHeightsKm[s])) {
        NightOptions own = shared;
        own.HeightKm = options.SweepHeightsKm[s];
        fix = FixSweep(sweeps[s], catalogue, log, names, sites, own);
      } else {
        fix = FixSweep(sweeps[s], catalogue, log, names, sites, shared);
      }
      fix.SweepIndex = s;
    });
    for (SweepFix& fix : part) {
      if (fix.HasFix())
        night.Fixes.push_back(std::move(fix));
      else if (fix.Lines < 2)
        ++night.TooFewLines;
      else
        ++night.NoFix;
    }
    done += count;
  }
  if (!night.Cancelled && options.Progress) options.Progress(done, sweeps.size());
  // The ranking reads the fixes alone, in the order of the sweeps.
  RankByPreviousFixes(night.Fixes, night.Fixes.size());
  return night;
}

namespace {

// A figure, or an empty field where it is not known.
std::string KnownText(long double value, int decimals) { return std::isfinite(value) ? DecimalText(value, decimals) : ""; }

}  // namespace

std::string SweepsText(const std::vector<SweepFix>& fixes) {
  std::string text = std::string(kSweepColumns) + "\r\n";
  for (const SweepFix& fix : fixes) {
    if (!fix.HasFix()) continue;
    const FixResult& best = fix.Best();
    text += UtcText(fix.TimeUtc, 6) + ',' + CsvField(fix.Sounder) + ',' + std::to_string(fix.Stations) + ',' +
            std::to_string(fix.Lines) + ',' + DecimalText(RadToDeg(best.Lat), 6) + ',' +
            DecimalText(RadToDeg(best.Lon), 6) + ',' + fix.Locator + ',' + DecimalText(best.MajorKm, 3) + ',' +
            DecimalText(best.MinorKm, 3) + ',' + DecimalText(RadToDeg(best.MajorBearing), 2) + ',' +
            DecimalText(best.ChiSquare, 4) + ',' + fix.Quality + ',' + (fix.Calibrated ? "yes" : "no") + ',' +
            std::to_string(fix.Rows) + ',' + std::to_string(fix.RowsUsed) + ',' + std::to_string(fix.Strays) + ',' +
            std::to_string(fix.OtherTraces) + ',' + KnownText(fix.FromMhz, 3) + ',' + KnownText(fix.ToMhz, 3) + ',' +
            CsvField(fix.LongWayStations) + ',' + CsvField(fix.OtherWays) + ',' + KnownText(fix.OtherChiSquare, 4) + ',' +
            DecimalText(fix.SlotS, 6) + "\r\n";
  }
  return text;
}

}  // namespace skylarcs
