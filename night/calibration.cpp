#include "night/calibration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "geometry/path_delay.h"
#include "platform/text_encoding.h"
#include "tables/station_table.h"

namespace skylarcs {

namespace {

// One measurement of a reference taking part.
struct Observation {
  std::size_t Station;    // into the stations found
  std::size_t Reference;  // into options.References
  std::size_t Sweep;      // into the sweeps taking part
  long double TimeUtc;
  long double DelayMs;
  long double Weight;     // 1 / sigma^2
  StationEnd Site;        // the station's end (HeightTime set per iteration)
  StationEnd Point;       // the reference's position
};

// Inverts the symmetric matrix `m` (n x n, row by row) in place by
// Gauss-Jordan elimination with partial pivoting; false where a pivot falls
// below 1e-12 of the largest diagonal element (an unknown the data do not
// determine).
bool Invert(std::vector<long double>& m, std::size_t n) {
  long double scale = 0;
  for (std::size_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(m[i * n + i]));
  if (!(scale > 0)) return n == 0;
  std::vector<long double> inv(n * n, 0);
  for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(m[r * n + c]) > std::fabs(m[pivot * n + c])) pivot = r;
    if (!(std::fabs(m[pivot * n + c]) > 1e-12L * scale)) return false;
    if (pivot != c)
      for (std::size_t k = 0; k < n; ++k) {
        std::swap(m[c * n + k], m[pivot * n + k]);
        std::swap(inv[c * n + k], inv[pivot * n + k]);
      }
    const long double p = m[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      m[c * n + k] /= p;
      inv[c * n + k] /= p;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const long double f = m[r * n + c];
      if (f == 0) continue;
      for (std::size_t k = 0; k < n; ++k) {
        m[r * n + k] -= f * m[c * n + k];
        inv[r * n + k] -= f * inv[c * n + k];
      }
    }
  }
  m = std::move(inv);
  return true;
}

// The residuals (measured minus modelled) and their derivatives with respect
// to the unknowns, for the offsets `offsets` and height `heightKm`; with
// differences, each sweep's weighted mean taken off both, which eliminates
// the sweep's unknown start.
struct Linearised {
  std::vector<long double> Residual;   // by observation
  std::vector<long double> Jacobian;   // by observation, `columns` each: d model / d unknown
};

Linearised Linearise(const std::vector<Observation>& obs, std::size_t sweeps, const std::vector<long double>& offsets,
                     long double heightKm, const std::vector<int>& offsetColumn, int heightColumn, std::size_t columns,
                     bool differences, long double rtwTime) {
  Linearised lin;
  lin.Residual.resize(obs.size());
  lin.Jacobian.assign(obs.size() * columns, 0);
  const long double heightTime = heightKm / kHeightKmPerMs;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    StationEnd site = obs[i].Site;
    site.HeightTime = heightTime;
    const long double model = PathDelay(site, obs[i].Point, false, rtwTime);
    lin.Residual[i] = obs[i].DelayMs - model - offsets[obs[i].Station];
    if (offsetColumn[obs[i].Station] >= 0) lin.Jacobian[i * columns + static_cast<std::size_t>(offsetColumn[obs[i].Station])] = 1;
    if (heightColumn >= 0)
      lin.Jacobian[i * columns + static_cast<std::size_t>(heightColumn)] = HeightSlope(model, heightTime) / kHeightKmPerMs;
  }
  if (differences) {
    std::vector<long double> weight(sweeps, 0), meanResidual(sweeps, 0), meanJacobian(sweeps * columns, 0);
    for (std::size_t i = 0; i < obs.size(); ++i) {
      const std::size_t k = obs[i].Sweep;
      weight[k] += obs[i].Weight;
      meanResidual[k] += obs[i].Weight * lin.Residual[i];
      for (std::size_t c = 0; c < columns; ++c) meanJacobian[k * columns + c] += obs[i].Weight * lin.Jacobian[i * columns + c];
    }
    for (std::size_t i = 0; i < obs.size(); ++i) {
      const std::size_t k = obs[i].Sweep;
      lin.Residual[i] -= meanResidual[k] / weight[k];
      for (std::size_t c = 0; c < columns; ++c) lin.Jacobian[i * columns + c] -= meanJacobian[k * columns + c] / weight[k];
    }
  }
  return lin;
}

std::string Ms(long double value) { return DecimalText(value, 3); }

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
    const Sounder* s = FindSounder(catalogue, name);
    if (!s) {
      result.Reason = "reference '" + name + "' is not in the sounder catalogue";
      return result;
    }
    if (!s->Position) {
      result.Reason = "reference '" + name + "' has no position in the sounder catalogue";
      return result;
    }
    references.push_back(*s);
  }

  // The references' measurements within the range, assembled into sweeps.
  std::vector<Measurement> taken;
  for (const Measurement& m : log)
    if (m.TimeUtc >= options.FromUtc && m.TimeUtc <= options.ToUtc && FindSounder(references, m.Sounder))
      taken.push_back(m);
  const std::vector<Sweep> sweeps = AssembleSweeps(references, taken);

  std::map<std::string, std::size_t> stationOf;  // by upper-cased name
  std::vector<const ReceiverSite*> stationSites;
  std::vector<Observation> obs;
  std::size_t sweepCount = 0;
  for (const Sweep& sweep : sweeps) {
    std::vector<std::size_t> heard;
    for (std::size_t i : sweep.Measurements)
      if (FindSite(sites, taken[i].Station)) heard.push_back(i);
    if (heard.size() < (options.Differences ? 2u : 1u)) continue;
    const GeoPoint& at = *references[sweep.SounderIndex].Position;
    for (std::size_t i : heard) {
      const ReceiverSite* site = FindSite(sites, taken[i].Station);
      const auto [it, added] = stationOf.try_emplace(UpperCase(site->Name), stationSites.size());
      if (added) stationSites.push_back(site);
      obs.push_back({it->second, sweep.SounderIndex, sweepCount, taken[i].TimeUtc, taken[i].DelayMs, 1 / (taken[i].SigmaMs * taken[i].SigmaMs),
                     {site->Position.Lat, site->Position.Lon, 0, false}, {at.Lat, at.Lon, 0, false}});
    }
    ++sweepCount;
  }
  if (obs.empty()) {
    result.Reason = options.Differences ? "no sweep of the references heard at two stations with a known site"
                                        : "no measurement of the references at a station with a known site";
    return result;
  }
  const std::size_t nStations = stationSites.size();
  std::vector<std::size_t> perStation(nStations, 0);
  for (const Observation& o : obs) ++perStation[o.Station];

  // With differences, one station's offset is taken as 0: the one heard most
  // (the first by name on a tie).
  std::vector<std::size_t> byName(nStations);
  for (std::size_t s = 0; s < nStations; ++s) byName[s] = s;
  std::sort(byName.begin(), byName.end(),
            [&](std::size_t a, std::size_t b) { return UpperCase(stationSites[a]->Name) < UpperCase(stationSites[b]->Name); });
  std::size_t fixedStation = nStations;
  if (options.Differences) {
    fixedStation = byName.front();
    for (std::size_t s : byName)
      if (perStation[s] > perStation[fixedStation]) fixedStation = s;
    result.ReferenceStation = stationSites[fixedStation]->Name;
  }

  bool fitHeight = !options.FixHeight;
  std::vector<long double> offsets, covariance;
  long double heightKm = options.HeightKm;
  std::vector<int> offsetColumn(nStations, -1);
  int heightColumn = -1;
  std::size_t columns = 0;
  for (int attempt = 0;; ++attempt) {
    columns = 0;
    for (std::size_t s = 0; s < nStations; ++s) offsetColumn[s] = s == fixedStation ? -1 : static_cast<int>(columns++);
    heightColumn = fitHeight ? static_cast<int>(columns++) : -1;
    offsets.assign(nStations, 0);
    heightKm = options.HeightKm;
    bool solved = true;
    for (int iteration = 0; iteration < 30; ++iteration) {
      const Linearised lin = Linearise(obs, sweepCount, offsets, heightKm, offsetColumn, heightColumn, columns,
                                       options.Differences, options.RtwTime);
      std::vector<long double> normal(columns * columns, 0), rhs(columns, 0);
      for (std::size_t i = 0; i < obs.size(); ++i)
        for (std::size_t a = 0; a < columns; ++a) {
          const long double ja = lin.Jacobian[i * columns + a] * obs[i].Weight;
          if (ja == 0) continue;
          rhs[a] += ja * lin.Residual[i];
          for (std::size_t b = 0; b < columns; ++b) normal[a * columns + b] += ja * lin.Jacobian[i * columns + b];
        }
      if (!Invert(normal, columns)) {
        solved = false;
        break;
      }
      long double heightStep = 0;
      for (std::size_t a = 0; a < columns; ++a) {
        long double step = 0;
        for (std::size_t b = 0; b < columns; ++b) step += normal[a * columns + b] * rhs[b];
        if (static_cast<int>(a) == heightColumn) {
          heightStep = step;
          heightKm += step;
        } else {
          for (std::size_t s = 0; s < nStations; ++s)
            if (offsetColumn[s] == static_cast<int>(a)) offsets[s] += step;
        }
      }
      covariance = normal;
      if (std::fabs(heightStep) < 1e-6L && iteration > 0) break;
      if (!fitHeight && iteration > 0) break;
    }
    if (solved && (!fitHeight || (heightKm > 0 && heightKm < 2000))) break;
    if (fitHeight && attempt == 0) {
      fitHeight = false;
      result.Warnings.push_back("the references do not determine the height (each station hears them by too few "
                                "paths): held at " + DecimalText(options.HeightKm, 1) + " km");
      continue;
    }
    result.Reason = "the stations' offsets are not all determined: every station must hear a reference sweep with another";
    return result;
  }

  // Residuals before (no offsets, the starting height) and after.
  const std::vector<long double> noOffsets(nStations, 0);
  const Linearised before = Linearise(obs, sweepCount, noOffsets, options.HeightKm, offsetColumn, -1, columns,
                                      options.Differences, options.RtwTime);
  const Linearised after = Linearise(obs, sweepCount, offsets, heightKm, offsetColumn, -1, columns,
                                     options.Differences, options.RtwTime);
  std::vector<long double> sumBefore(nStations, 0), sumAfter(nStations, 0);
  std::vector<long double> refSquares(references.size(), 0), refChi(references.size(), 0);
  std::vector<std::size_t> refCount(references.size(), 0);
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const long double r = after.Residual[i];
    sumBefore[obs[i].Station] += before.Residual[i] * before.Residual[i];
    sumAfter[obs[i].Station] += r * r;
    result.ChiSquare += r * r * obs[i].Weight;
    refSquares[obs[i].Reference] += r * r;
    refChi[obs[i].Reference] += r * r * obs[i].Weight;
    ++refCount[obs[i].Reference];
    result.Residuals.push_back({stationSites[obs[i].Station]->Name, references[obs[i].Reference].Name, obs[i].TimeUtc,
                                before.Residual[i], r});
  }
  result.Sweeps = sweepCount;
  result.Measurements = obs.size();
  result.DegreesOfFreedom =
      static_cast<int>(obs.size()) - static_cast<int>(columns) - (options.Differences ? static_cast<int>(sweepCount) : 0);
  if (result.DegreesOfFreedom > 0)
    result.SigmaScale = std::max<long double>(1, std::sqrt(result.ChiSquare / result.DegreesOfFreedom));

  for (std::size_t s : byName) {
    StationCalibration station;
    station.Station = stationSites[s]->Name;
    station.OffsetMs = offsets[s];
    if (offsetColumn[s] >= 0) {
      const std::size_t c = static_cast<std::size_t>(offsetColumn[s]);
      station.SigmaMs = std::sqrt(covariance[c * columns + c]) * result.SigmaScale;
    }
    station.Measurements = perStation[s];
    station.RmsBeforeMs = std::sqrt(sumBefore[s] / static_cast<long double>(perStation[s]));
    station.RmsAfterMs = std::sqrt(sumAfter[s] / static_cast<long double>(perStation[s]));
    result.Stations.push_back(station);
  }
  result.HeightKm = heightKm;
  if (heightColumn >= 0) {
    const std::size_t c = static_cast<std::size_t>(heightColumn);
    result.HeightSigmaKm = std::sqrt(covariance[c * columns + c]) * result.SigmaScale;
  }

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
  CalibratedLog out{log, std::vector<bool>(log.size(), false),
                    std::vector<long double>(log.size(), std::numeric_limits<long double>::quiet_NaN())};
  for (std::size_t i = 0; i < log.size(); ++i) {
    const CalibrationRow* applies = nullptr;
    for (const CalibrationRow& row : rows)
      if (log[i].TimeUtc >= row.FromUtc && log[i].TimeUtc <= row.ToUtc && SameNameIgnoringCase(row.Station, log[i].Station) &&
          (!applies || row.FromUtc >= applies->FromUtc))
        applies = &row;
    if (!applies) continue;
    Measurement& m = out.Log[i];
    m.DelayMs -= applies->OffsetMs;
    m.SigmaMs = std::sqrt(m.SigmaMs * m.SigmaMs + applies->SigmaMs * applies->SigmaMs);
    out.Calibrated[i] = true;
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
