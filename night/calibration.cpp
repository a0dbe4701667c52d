#include "night/calibration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "analysis/least_squares.h"
#include "geometry/path_delay.h"
#include "platform/text_encoding.h"
#include "tables/station_table.h"

namespace skylarcs {

namespace {

using Dense = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
using DenseVector = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

// Where a fit counts as singular: a pivot of its normal matrix, scaled to a
// unit diagonal, at or below this (an unknown the data do not determine).
constexpr long double kRelativePivot = 1e-12L;
// A step shorter than this moves nothing that matters, ms or km (see
// Unknowns).
constexpr long double kArrived = 1e-6L;
// The fitted height must land within this, km; elsewhere the references did
// not determine it.
constexpr long double kHighestHeightKm = 2000;

// One measurement of a reference taking part.
struct Observation {
  std::size_t Station;    // into the stations found
  std::size_t Reference;  // into options.References
  std::size_t Sweep;      // into the sweeps taking part
  long double TimeUtc;
  long double DelayMs;
  long double InvSigma;   // 1 / sigma
  StationEnd Site;        // the station's end (HeightTime set per evaluation)
  StationEnd Point;       // the reference's position
  double FrequencyMhz;    // NaN where unknown
};

// The model's value of an observation at a height (km) and its derivative
// by the height.
struct ModelValue {
  long double Ms, PerHeightKm, PerCriticalMhz;
};
ModelValue ValueOf(const Observation& o, long double heightKm, long double criticalMhz,
                   const CalibrationOptions& options) {
  if (options.Model == DelayModel::Kernel) {
    StationEnd site = o.Site;
    site.HeightTime = heightKm / kHeightKmPerMs;
    const long double model = PathDelay(site, o.Point, false, options.RtwTime);
    return {model, HeightSlope(model, site.HeightTime) / kHeightKmPerMs, 0};
  }
  SweepModel sky;
  sky.Model = DelayModel::Sky;
  sky.RtwTime = static_cast<double>(options.RtwTime);
  sky.Layer = options.Layer;
  sky.Layer.CriticalMhz = static_cast<double>(criticalMhz);
  SweepObservation at;
  at.Station = {o.Site.Lat, o.Site.Lon};
  at.FrequencyMhz = o.FrequencyMhz;
  const ModelledDelay d = ModelDelayAt(sky, at, {o.Point.Lat, o.Point.Lon}, static_cast<double>(heightKm));
  return {d.Ms, d.PerHeightKm, d.PerCriticalMhz};
}

// The references' measurements at stations of a known site, sweep by sweep
// (a sweep taking part only where enough stations heard it), with the
// stations in the order first heard.
struct Observations {
  std::vector<Observation> Rows;
  std::vector<const ReceiverSite*> Stations;
  std::size_t Sweeps = 0;
};

Observations Observe(const std::vector<Sounder>& references, const std::vector<Measurement>& taken,
                     const std::vector<ReceiverSite>& sites, bool differences) {
  Observations o;
  std::map<std::string, std::size_t> stationOf;  // by upper-cased name
  for (const Sweep& sweep : AssembleSweeps(references, taken)) {
    std::vector<std::pair<std::size_t, const ReceiverSite*>> heard;
    for (std::size_t i : sweep.Measurements)
      if (const ReceiverSite* site = FindSite(sites, taken[i].Station)) heard.emplace_back(i, site);
    if (heard.size() < (differences ? 2u : 1u)) continue;
    const GeoPoint& at = *references[sweep.SounderIndex].Position;
    for (const auto& [i, site] : heard) {
      const auto [it, added] = stationOf.try_emplace(UpperCase(site->Name), o.Stations.size());
      if (added) o.Stations.push_back(site);
      o.Rows.push_back({it->second, sweep.SounderIndex, o.Sweeps, taken[i].TimeUtc, taken[i].DelayMs,
                        1 / taken[i].SigmaMs, {site->Position.Lat, site->Position.Lon, 0, false},
                        {at.Lat, at.Lon, 0, false}, static_cast<double>(taken[i].FrequencyMhz)});
    }
    ++o.Sweeps;
  }
  return o;
}

// The fit's unknowns, as the least-squares core takes them: each station's
// offset (ms) a block, then the height (km); with differences, each sweep's
// start (ms) a group of its own, eliminated sweep by sweep.
class Unknowns {
 public:
  Unknowns(std::size_t stations, std::size_t heldStation, bool fitHeight, std::size_t sweeps, bool differences,
           bool fitCritical = false)
      : stations_(stations) {
    // The fit has arrived where a step would move no offset or start by
    // 1e-6 ms and the height by no 1e-6 km: the descent goes almost the whole
    // way each step, so what is left is far smaller still, and far below the
    // figures' rounding.
    for (std::size_t s = 0; s < stations; ++s)
      global_.push_back({.Held = s == heldStation, .Arrived = kArrived, .Settled = kArrived});
    global_.push_back({.Held = !fitHeight, .Arrived = kArrived, .Settled = kArrived});
    // The sky model's critical frequency, MHz, within reason.
    global_.push_back({.Held = !fitCritical, .Lower = 2, .Upper = 20, .MaxStep = 2, .Arrived = kArrived, .Settled = kArrived});
    layout_ = {global_, start_, differences ? static_cast<int>(sweeps) : 0};
  }
  Unknowns(const Unknowns&) = delete;  // the layout points into it
  Unknowns& operator=(const Unknowns&) = delete;
  const UnknownLayout<long double>& Layout() const { return layout_; }
  int Height() const { return static_cast<int>(stations_); }
  int Critical() const { return Height() + 1; }
  bool FitsCritical() const { return !global_[stations_ + 1].Held; }
  int Start(std::size_t sweep) const { return Height() + 2 + static_cast<int>(sweep); }
  bool Differences() const { return layout_.Groups > 0; }
  // The unknowns the fit determines.
  int Free() const {
    int free = 0;
    layout_.ForEachBlock([&](const ParameterBlock<long double>& b, int) { free += b.Held ? 0 : b.Size; });
    return free;
  }

 private:
  std::size_t stations_;
  std::vector<ParameterBlock<long double>> global_;
  ParameterBlock<long double> start_[1] = {{.Arrived = kArrived, .Settled = kArrived}};
  UnknownLayout<long double> layout_;
};

// Every observation's residual at x in sigmas, (model + offset (+ start) -
// measured) / sigma, with its derivatives.
void AddResiduals(const std::vector<Observation>& obs, const Unknowns& unknowns, const DenseVector& x,
                  const CalibrationOptions& options, NormalEquations<long double>& normal) {
  for (const Observation& o : obs) {
    const ModelValue value = ValueOf(o, x(unknowns.Height()), x(unknowns.Critical()), options);
    const long double model = value.Ms;
    const int station = static_cast<int>(o.Station);
    const std::initializer_list<Derivative<long double>> global = {
        {station, o.InvSigma},
        {unknowns.Height(), value.PerHeightKm * o.InvSigma},
        {unknowns.Critical(), value.PerCriticalMhz * o.InvSigma}};
    if (unknowns.Differences()) {
      const long double z = (model + x(station) + x(unknowns.Start(o.Sweep)) - o.DelayMs) * o.InvSigma;
      normal.AddInGroup(z, global, static_cast<int>(o.Sweep), {{0, o.InvSigma}});
    } else {
      normal.Add((model + x(station) - o.DelayMs) * o.InvSigma, global);
    }
  }
  if (unknowns.FitsCritical())
    AddPrior(normal, unknowns.Critical(), x(unknowns.Critical()),
             static_cast<long double>(kSkyLayerPrior.Mean.CriticalMhz),
             static_cast<long double>(kSkyLayerPrior.CriticalSigmaMhz));
}

// The offsets and height found, with the covariance of the offsets and the
// height (held ones' rows 0); Solved false where the fit left an unknown
// undetermined.
struct Solution {
  bool Solved = false;
  std::vector<long double> Offsets;
  long double HeightKm = 0;
  long double CriticalMhz = 0;
  Dense Covariance;
};

Solution Solve(const Observations& o, const Unknowns& unknowns, const CalibrationOptions& options) {
  const UnknownLayout<long double>& layout = unknowns.Layout();
  DenseVector x = DenseVector::Zero(layout.Size());
  x(unknowns.Height()) = options.HeightKm;
  x(unknowns.Critical()) = options.Layer.CriticalMhz;
  // Gauss-Newton all but undamped: the offsets enter linearly and the height
  // nearly so, and the first step goes almost the whole way.
  const Descent<long double, Eigen::Dynamic> descent =
      Minimise(layout, x, DescentOptions<long double>{.MaxEvaluations = 50, .InitialDamping = 1e-6L},
               [&](const DenseVector& at, NormalEquations<long double>& normal) {
                 AddResiduals(o.Rows, unknowns, at, options, normal);
               });
  Solution solution;
  solution.Solved = descent.End != DescentEnd::NotFinite &&
                    Covariance(descent.Normal, layout, kRelativePivot, solution.Covariance);
  solution.Offsets.assign(x.data(), x.data() + unknowns.Height());
  solution.HeightKm = x(unknowns.Height());
  solution.CriticalMhz = x(unknowns.Critical());
  return solution;
}

// The residuals (measured minus modelled) for the offsets and height given;
// with differences, each sweep's weighted mean taken off, which is what
// the sweep's best start leaves.
std::vector<long double> Residuals(const Observations& o, const std::vector<long double>& offsets,
                                   long double heightKm, long double criticalMhz, bool differences,
                                   const CalibrationOptions& options) {
  std::vector<long double> residual(o.Rows.size());
  for (std::size_t i = 0; i < o.Rows.size(); ++i)
    residual[i] =
        o.Rows[i].DelayMs - ValueOf(o.Rows[i], heightKm, criticalMhz, options).Ms - offsets[o.Rows[i].Station];
  if (differences) {
    std::vector<long double> weight(o.Sweeps, 0), mean(o.Sweeps, 0);
    for (std::size_t i = 0; i < o.Rows.size(); ++i) {
      const long double w = o.Rows[i].InvSigma * o.Rows[i].InvSigma;
      weight[o.Rows[i].Sweep] += w;
      mean[o.Rows[i].Sweep] += w * residual[i];
    }
    for (std::size_t i = 0; i < o.Rows.size(); ++i) residual[i] -= mean[o.Rows[i].Sweep] / weight[o.Rows[i].Sweep];
  }
  return residual;
}

std::string Ms(long double value) { return DecimalText(value, 3); }

// Whether the measurements' frequencies spread enough (over 10%) for the
// layer's critical frequency to show.
bool HasFrequencies(const Observations& o) {
  double lo = 1e9, hi = 0;
  for (const Observation& row : o.Rows)
    if (std::isfinite(row.FrequencyMhz)) {
      lo = std::min(lo, row.FrequencyMhz);
      hi = std::max(hi, row.FrequencyMhz);
    }
  return hi > 1.1 * lo;
}

// The model's error m that makes sum r^2 / (sigma^2 + m^2) equal the degrees
// of freedom, by bisection (the sum falls as m grows); 0 where chi-square is
// within them already.
long double ModelError(const Observations& o, const std::vector<long double>& residual, int dof) {
  if (dof <= 0) return 0;
  const auto chi = [&](long double m) {
    long double sum = 0;
    for (std::size_t i = 0; i < residual.size(); ++i) {
      const long double sigma = 1 / o.Rows[i].InvSigma;
      sum += residual[i] * residual[i] / (sigma * sigma + m * m);
    }
    return sum;
  };
  if (chi(0) <= dof) return 0;
  long double lo = 0, hi = 1;
  while (chi(hi) > dof && hi < 1e3) hi *= 2;
  for (int i = 0; i < 80; ++i) {
    const long double mid = (lo + hi) / 2;
    (chi(mid) > dof ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The fit told: each measurement's residual before (no offsets, the starting
// height) and after, chi-square and the sigmas' scale, each station's offset,
// sigma and residual RMS (in the order of byName; perStation: each one's
// measurements), the height, and the references' misfits. The reference
// station (fixedStation) and a held height have no sigma.
void Report(const Observations& o, const std::vector<Sounder>& references, const Solution& solution,
            const std::vector<std::size_t>& byName, const std::vector<std::size_t>& perStation,
            std::size_t fixedStation, bool fitHeight, const CalibrationOptions& options, Calibration& result) {
  const std::size_t nStations = o.Stations.size();
  const std::vector<long double> before = Residuals(o, std::vector<long double>(nStations, 0), options.HeightKm,
                                                    options.Layer.CriticalMhz, options.Differences, options);
  const std::vector<long double> after = Residuals(o, solution.Offsets, solution.HeightKm, solution.CriticalMhz,
                                                   options.Differences, options);
  std::vector<long double> sumBefore(nStations, 0), sumAfter(nStations, 0);
  std::vector<long double> refSquares(references.size(), 0), refChi(references.size(), 0);
  std::vector<std::size_t> refCount(references.size(), 0);
  for (std::size_t i = 0; i < o.Rows.size(); ++i) {
    const Observation& row = o.Rows[i];
    const long double r = after[i], weight = row.InvSigma * row.InvSigma;
    sumBefore[row.Station] += before[i] * before[i];
    sumAfter[row.Station] += r * r;
    result.ChiSquare += r * r * weight;
    refSquares[row.Reference] += r * r;
    refChi[row.Reference] += r * r * weight;
    ++refCount[row.Reference];
    result.Residuals.push_back({o.Stations[row.Station]->Name, references[row.Reference].Name, row.TimeUtc, before[i], r});
  }
  result.Sweeps = o.Sweeps;
  result.Measurements = o.Rows.size();
  if (result.DegreesOfFreedom > 0)
    result.SigmaScale = std::max<long double>(1, std::sqrt(result.ChiSquare / result.DegreesOfFreedom));
  result.ModelErrorMs = ModelError(o, after, result.DegreesOfFreedom);

  for (std::size_t s : byName) {
    StationCalibration station;
    station.Station = o.Stations[s]->Name;
    station.OffsetMs = solution.Offsets[s];
    if (s != fixedStation) station.SigmaMs = std::sqrt(solution.Covariance(s, s)) * result.SigmaScale;
    station.Measurements = perStation[s];
    station.RmsBeforeMs = std::sqrt(sumBefore[s] / static_cast<long double>(perStation[s]));
    station.RmsAfterMs = std::sqrt(sumAfter[s] / static_cast<long double>(perStation[s]));
    result.Stations.push_back(station);
  }
  result.HeightKm = solution.HeightKm;
  result.CriticalMhz = solution.CriticalMhz;
  if (fitHeight) result.HeightSigmaKm = std::sqrt(solution.Covariance(nStations, nStations)) * result.SigmaScale;

  for (std::size_t r = 0; r < references.size(); ++r) {
    if (refCount[r] == 0) {
      result.ReferenceRmsMs.push_back(std::numeric_limits<long double>::quiet_NaN());
      result.Warnings.push_back("reference " + references[r].Name + ": no measurement taking part");
      continue;
    }
    const long double n = static_cast<long double>(refCount[r]);
    result.ReferenceRmsMs.push_back(std::sqrt(refSquares[r] / n));
    const long double sigmas = std::sqrt(refChi[r] / n);
    if (sigmas > options.WarnRmsSigmas)
      result.Warnings.push_back("reference " + references[r].Name + ": residuals of " + Ms(result.ReferenceRmsMs[r]) +
                                " ms RMS after calibration, " + DecimalText(sigmas, 1) +
                                " times their sigma: is its catalogue position right?");
  }
  std::size_t heardReferences = 0;
  for (std::size_t n : refCount) heardReferences += n > 0;
  if (heardReferences == 1)
    result.Warnings.push_back("one reference alone: a wrong catalogue position would pass unseen into the offsets");
}

}  // namespace

Calibration Calibrate(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                      const std::vector<ReceiverSite>& sites, const CalibrationOptions& options) {
  Calibration result;
  result.Relative = options.Differences;
  if (options.References.empty()) {
    result.Reason = "no reference sounder given";
    return result;
  }
  std::vector<Sounder> references;
  for (const std::string& name : options.References) {
    if (!FindSounder(catalogue, name)) {
      result.Reason = "reference '" + name + "' is not in the sounder catalogue";
      return result;
    }
    // Every row of the name: its schedule as it changed.
    for (const Sounder& s : catalogue) {
      if (!SameNameIgnoringCase(s.Name, name)) continue;
      if (!s.Position) {
        result.Reason = "reference '" + name + "' has no position in the sounder catalogue";
        return result;
      }
      references.push_back(s);
    }
  }

  // The references' measurements within the range, assembled into sweeps.
  std::vector<Measurement> taken;
  for (const Measurement& m : log)
    if (m.TimeUtc >= options.FromUtc && m.TimeUtc <= options.ToUtc && FindSounder(references, m.Sounder))
      taken.push_back(m);
  const Observations o = Observe(references, taken, sites, options.Differences);
  if (o.Rows.empty()) {
    result.Reason = options.Differences ? "no sweep of the references heard at two stations with a known site"
                                        : "no measurement of the references at a station with a known site";
    return result;
  }
  const std::size_t nStations = o.Stations.size();
  std::vector<std::size_t> perStation(nStations, 0);
  for (const Observation& row : o.Rows) ++perStation[row.Station];

  // With differences, one station's offset is taken as 0: the one heard most
  // (the first by name on a tie).
  std::vector<std::size_t> byName(nStations);
  for (std::size_t s = 0; s < nStations; ++s) byName[s] = s;
  std::sort(byName.begin(), byName.end(),
            [&](std::size_t a, std::size_t b) { return UpperCase(o.Stations[a]->Name) < UpperCase(o.Stations[b]->Name); });
  std::size_t fixedStation = nStations;
  if (options.Differences) {
    fixedStation = byName.front();
    for (std::size_t s : byName)
      if (perStation[s] > perStation[fixedStation]) fixedStation = s;
    result.ReferenceStation = o.Stations[fixedStation]->Name;
  }

  // The fit, and where the references do not determine the height, the fit
  // again with the height held.
  bool fitHeight = !options.FixHeight;
  bool fitCritical = options.Model == DelayModel::Sky && HasFrequencies(o);
  Solution solution;
  for (int attempt = 0;; ++attempt) {
    const Unknowns unknowns(nStations, fixedStation, fitHeight, o.Sweeps, options.Differences, fitCritical && fitHeight);
    solution = Solve(o, unknowns, options);
    // A critical frequency driven beyond three sigmas of its prior is the
    // references' paths asking for what the layer's shape cannot give (a
    // hop the model counts otherwise): it is held at the layer's.
    if (solution.Solved && fitCritical && fitHeight &&
        std::fabs(solution.CriticalMhz - kSkyLayerPrior.Mean.CriticalMhz) > 3 * kSkyLayerPrior.CriticalSigmaMhz) {
      fitCritical = false;
      result.Warnings.push_back("the references' delays drive the layer's critical frequency to " +
                                DecimalText(solution.CriticalMhz, 1) + " MHz: held at " +
                                DecimalText(options.Layer.CriticalMhz, 1) + " MHz");
      --attempt;
      continue;
    }
    if (solution.Solved && (!fitHeight || (solution.HeightKm > 0 && solution.HeightKm < kHighestHeightKm))) {
      result.DegreesOfFreedom = static_cast<int>(o.Rows.size()) - unknowns.Free();
      break;
    }
    if (fitHeight && attempt == 0) {
      fitHeight = false;
      result.Warnings.push_back("the references do not determine the height (each station hears them by too few "
                                "paths): held at " + DecimalText(options.HeightKm, 1) + " km");
      continue;
    }
    result.Reason = "the stations' offsets are not all determined: every station must hear a reference sweep with another";
    return result;
  }

  Report(o, references, solution, byName, perStation, fixedStation, fitHeight, options, result);
  return result;
}

std::vector<CalibrationRow> CalibrationRows(const Calibration& calibration, const CalibrationOptions& options,
                                            long double firstUtc, long double lastUtc) {
  std::string references;
  for (const std::string& name : options.References) references += (references.empty() ? "" : ",") + name;
  std::vector<CalibrationRow> rows;
  for (const StationCalibration& s : calibration.Stations)
    rows.push_back({s.Station, s.OffsetMs, s.SigmaMs, calibration.HeightKm, calibration.HeightSigmaKm,
                    std::isfinite(options.FromUtc) ? options.FromUtc : std::floor(firstUtc),
                    std::isfinite(options.ToUtc) ? options.ToUtc : std::ceil(lastUtc), references});
  return rows;
}

void JoinCalibration(std::vector<CalibrationRow>& table, const std::vector<CalibrationRow>& rows) {
  std::erase_if(table, [&](const CalibrationRow& old) {
    return std::any_of(rows.begin(), rows.end(), [&](const CalibrationRow& row) {
      return row.FromUtc == old.FromUtc && row.ToUtc == old.ToUtc && SameNameIgnoringCase(row.Station, old.Station);
    });
  });
  table.insert(table.end(), rows.begin(), rows.end());
}

CalibratedLog ApplyCalibration(const std::vector<Measurement>& log, const std::vector<CalibrationRow>& rows) {
  return ApplyCalibration(std::vector<Measurement>(log), rows);
}

CalibratedLog ApplyCalibration(std::vector<Measurement>&& log, const std::vector<CalibrationRow>& rows) {
  CalibratedLog out{std::move(log), std::vector<bool>(), {}};
  out.Calibrated.assign(out.Log.size(), false);
  if (rows.empty()) return out;
  for (std::size_t i = 0; i < out.Log.size(); ++i) {
    Measurement& m = out.Log[i];
    const CalibrationRow* applies = nullptr;
    for (const CalibrationRow& row : rows)
      if (m.TimeUtc >= row.FromUtc && m.TimeUtc <= row.ToUtc && SameNameIgnoringCase(row.Station, m.Station) &&
          (!applies || row.FromUtc >= applies->FromUtc))
        applies = &row;
    if (!applies) continue;
    m.DelayMs -= applies->OffsetMs;
    m.SigmaMs = std::sqrt(m.SigmaMs * m.SigmaMs + applies->SigmaMs * applies->SigmaMs);
    out.Calibrated[i] = true;
    if (out.HeightKm.empty()) out.HeightKm.assign(out.Log.size(), std::numeric_limits<long double>::quiet_NaN());
    out.HeightKm[i] = applies->HeightKm;
  }
  return out;
}

bool SweepCalibrated(const Sweep& sweep, const std::vector<bool>& calibrated) {
  return !sweep.Measurements.empty() &&
         std::all_of(sweep.Measurements.begin(), sweep.Measurements.end(), [&](std::size_t i) { return calibrated[i]; });
}

std::vector<long double> CalibratedSweepHeights(const std::vector<Sweep>& sweeps, const CalibratedLog& applied) {
  std::vector<long double> heights;
  heights.reserve(sweeps.size());
  for (const Sweep& sweep : sweeps) {
    long double sum = 0;
    int count = 0;
    for (std::size_t i : sweep.Measurements)
      if (i < applied.HeightKm.size() && std::isfinite(applied.HeightKm[i])) {
        sum += applied.HeightKm[i];
        ++count;
      }
    heights.push_back(count ? sum / count : std::numeric_limits<long double>::quiet_NaN());
  }
  return heights;
}

void MarkCalibrated(std::vector<SweepFix>& fixes, const std::vector<Sweep>& sweeps, const CalibratedLog& applied) {
  for (SweepFix& fix : fixes)
    fix.Calibrated = fix.SweepIndex < sweeps.size() && SweepCalibrated(sweeps[fix.SweepIndex], applied.Calibrated);
}

std::vector<std::string> RelativeCalibrationStations(const std::vector<CalibrationRow>& rows) {
  std::vector<std::string> stations;
  for (const CalibrationRow& row : rows)
    if (row.SigmaMs == 0 && std::none_of(stations.begin(), stations.end(), [&](const std::string& s) {
          return SameNameIgnoringCase(s, row.Station);
        }))
      stations.push_back(row.Station);
  return stations;
}

}  // namespace skylarcs
