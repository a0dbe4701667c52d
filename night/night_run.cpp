#include "night/night_run.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "export/json_text.h"
#include "geometry/angles.h"
#include "export/geo_export.h"
#include "platform/text_encoding.h"

namespace skylarcs {

bool LogFilter::Passes(const Measurement& m) const {
  if (!Sounder.empty() && !SameNameIgnoringCase(m.Sounder, Sounder)) return false;
  return !(From && m.TimeUtc < *From) && !(To && m.TimeUtc > *To);
}

// ---- Calibration -------------------------------------------------------------

CalibrationInput SelectCalibrationInput(const std::vector<Measurement>& log, const std::vector<Sounder>& catalogue,
                                        const CalibrationOptions& options) {
  CalibrationInput input;
  std::vector<Sounder> references;
  for (const std::string& name : options.References)
    for (const Sounder& s : catalogue)
      if (SameNameIgnoringCase(s.Name, name)) references.push_back(s);
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Measurement& m = log[i];
    if (i == 0 || m.TimeUtc < input.FirstUtc) input.FirstUtc = m.TimeUtc;
    if (i == 0 || m.TimeUtc > input.LastUtc) input.LastUtc = m.TimeUtc;
    // Only these rows take part (Calibrate picks the same ones again).
    if (m.TimeUtc >= options.FromUtc && m.TimeUtc <= options.ToUtc && FindSounder(references, m.Sounder))
      input.Log.push_back(m);
  }
  return input;
}

LearnedCalibration LearnCalibration(const std::vector<Sounder>& catalogue, const CalibrationInput& input,
                                    const std::vector<ReceiverSite>& sites, const CalibrationOptions& options) {
  LearnedCalibration learned;
  learned.Options = options;
  // The references' sweeps as the night's: one delay per station from its rows.
  const SweepRows reduced = ReduceSweepRows(catalogue, input.Log, ResolveNames(catalogue, sites, input.Log));
  learned.Result = Calibrate(catalogue, reduced.Delays, sites, options);
  if (learned.Result.Solved()) learned.Rows = CalibrationRows(learned.Result, options, input.FirstUtc, input.LastUtc);
  return learned;
}

// ---- The run -----------------------------------------------------------------

NightResult RunNight(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                     const std::vector<ReceiverSite>& sites, const NightRunOptions& options) {
  return RunNight(catalogue, std::vector<Measurement>(log), sites, options);
}

NightResult RunNight(const std::vector<Sounder>& catalogue, std::vector<Measurement>&& rows,
                     const std::vector<ReceiverSite>& sites, const NightRunOptions& options) {
  NightResult result;
  result.Catalogue = catalogue;
  result.Sites = sites;
  // The rows are the result's from here on: a night of millions is held once.
  result.Rows = std::move(rows);
  const std::vector<Measurement>& log = result.Rows;

  // The calibration: learned from the references' sweeps, or as given.
  if (!options.Learning.References.empty()) {
    CalibrationOptions learning = options.Learning;
    learning.HeightKm = options.HeightKm;
    learning.Differences = options.Differences;
    learning.RtwTime = options.RtwTime;
    // The references are fitted by the model the sweeps are fixed with.
    if (options.Fitting.Enabled) {
      learning.Model = options.Fitting.Model;
      learning.Layer = options.Fitting.Layer;
    }
    result.Learned = LearnCalibration(catalogue, SelectCalibrationInput(log, catalogue, learning), sites, learning);
    if (!result.Learned->Result.Solved()) {
      result.Failure = "no calibration: " + result.Learned->Result.Reason;
      return result;
    }
    result.CalibrationRows = result.Learned->Rows;
  } else {
    result.CalibrationRows = options.Calibration;
  }
  // One delay per sweep and station from all its rows, then corrected: a
  // calibration's offset moves every row of a station alike, and its sigma
  // adds to the delay's.
  result.Reduction = ReduceSweepRows(catalogue, log, ResolveNames(catalogue, sites, log));
  // The delays and their names handed on rather than copied: a night of one
  // station's millions has a delay for every row.
  CalibratedLog calibrated = ApplyCalibration(std::move(result.Reduction.Delays), result.CalibrationRows);
  result.Reduction.Delays = {};

  result.Names = std::move(result.Reduction.Names);
  result.Reduction.Names = {};
  result.Sweeps = AssembleSweeps(catalogue, calibrated.Log, result.Names);
  result.Counts = result.Reduction.Counts;

  NightOptions& fixing = result.Options;
  fixing.HeightKm = options.HeightKm;
  fixing.RtwTime = options.RtwTime;
  fixing.Differences = options.Differences;
  fixing.Fix.FitHeight = options.FitHeight;
  fixing.Fix.LeaveOneOut = options.LeaveOneOut;
  fixing.Helpers = options.Helpers;
  fixing.Fitting = options.Fitting;
  if (result.Learned && result.Learned->Options.Model == options.Fitting.Model) {
    // The references measured how far the model lies from the night's sky.
    fixing.Fitting.ModelErrorMs =
        std::max(static_cast<double>(result.Learned->Result.ModelErrorMs), options.Fitting.LeastModelErrorMs);
    fixing.Fitting.ModelErrorMeasured = true;
    if (std::isfinite(result.Learned->Result.CriticalMhz))
      fixing.Fitting.Layer.CriticalMhz = static_cast<double>(result.Learned->Result.CriticalMhz);
  }
  // A corrected sweep is fixed at the height its offsets were learned with.
  fixing.SweepHeightsKm = CalibratedSweepHeights(result.Sweeps, calibrated);
  NightOptions withProgress = fixing;
  withProgress.Progress = options.Progress;
  result.Night = FixNight(result.Sweeps, catalogue, calibrated.Log, result.Names, sites, withProgress);
  MarkCalibrated(result.Night.Fixes, result.Sweeps, calibrated);
  NoteSweepRows(result.Night.Fixes, result.Sweeps, result.Reduction, result.Names);

  result.Points.reserve(result.Night.Fixes.size());
  for (const SweepFix& fix : result.Night.Fixes) result.Points.push_back({fix.Best().Lat, fix.Best().Lon});
  result.Log = std::move(calibrated.Log);
  result.Calibrated = std::move(calibrated.Calibrated);
  return result;
}

// ---- Outputs -----------------------------------------------------------------

std::string NightGeoJsonText(const std::vector<SweepFix>& fixes, const std::vector<Sounder>& catalogue) {
  FeatureCollectionText features;
  for (const SweepFix& fix : fixes) {
    if (!fix.HasFix()) continue;
    const FixResult& best = fix.Best();
    if (!ExportablePosition(best.Lat, best.Lon)) continue;
    features.AddPoint(
        best.Lat, best.Lon,
        "\"kind\":\"sweep\",\"timeUtc\":" + JsonString(UtcText(fix.TimeUtc, 6)) + ",\"sounder\":" +
            JsonString(fix.Sounder) + ",\"stations\":" + std::to_string(fix.Stations) +
            ",\"lines\":" + std::to_string(fix.Lines) + ",\"latitude\":" + JsonNumber(RadToDeg(best.Lat)) +
            ",\"longitude\":" + JsonNumber(RadToDeg(best.Lon)) + ",\"locator\":" + JsonString(fix.Locator) +
            ",\"majorKm\":" + JsonNumber(best.MajorKm) + ",\"minorKm\":" + JsonNumber(best.MinorKm) +
            ",\"majorBearingDeg\":" + JsonNumber(RadToDeg(best.MajorBearing)) +
            ",\"chiSquare\":" + JsonNumber(best.ChiSquare) + ",\"quality\":" + JsonString(fix.Quality) +
            ",\"calibrated\":" + JsonBool(fix.Calibrated) +
            (fix.Fitted ? ",\"verdict\":" + JsonString(SweepVerdictText(fix)) + ",\"model\":" +
                              JsonString(DelayModelName(fix.Model)) + ",\"modelErrorMs\":" +
                              JsonNumber(fix.ModelErrorMs) + ",\"modelErrorMeasured\":" +
                              JsonBool(fix.ModelErrorMeasured) + ",\"twoPlacesFit\":" + JsonBool(fix.TwoPlacesFit)
                        : std::string()));
  }
  for (const Sounder& sounder : catalogue) {
    if (!sounder.Position || !ExportablePosition(sounder.Position->Lat, sounder.Position->Lon)) continue;
    features.AddPoint(sounder.Position->Lat, sounder.Position->Lon,
                      "\"kind\":\"sounder\",\"name\":" + JsonString(sounder.Name) +
                          ",\"chirpRateKhzS\":" + JsonNumber(sounder.ChirpRateKhzS) +
                          ",\"periodS\":" + JsonNumber(sounder.PeriodS) +
                          ",\"chirpTimeS\":" + JsonNumber(sounder.ChirpTimeS) +
                          ",\"startOffsetMs\":" + JsonNumber(sounder.StartOffsetMs));
  }
  return features.Finish();
}

namespace {

std::string KnownFigure(long double value, int decimals) { return std::isfinite(value) ? DecimalText(value, decimals) : ""; }

}  // namespace

std::string SweepRowsText(const NightResult& night) {
  std::string text = std::string(kSweepRowColumns) + "\r\n";
  std::vector<const SweepFix*> fixOf(night.Sweeps.size(), nullptr);
  for (const SweepFix& fix : night.Night.Fixes)
    if (fix.SweepIndex < fixOf.size()) fixOf[fix.SweepIndex] = &fix;
  const SweepRows& reduction = night.Reduction;
  for (std::size_t s = 0; s < night.Sweeps.size(); ++s) {
    const Sweep& sweep = night.Sweeps[s];
    const std::vector<bool> ways = fixOf[s] && fixOf[s]->LongPath.size() == sweep.Measurements.size()
                                       ? fixOf[s]->LongPath
                                       : SweepWaysRound(sweep, night.Log, SweepOptions(night.Options, s));
    const std::string sweepText = UtcText(sweep.TimeUtc, 6);
    for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
      const std::size_t d = sweep.Measurements[k];
      const Measurement& delay = night.Log[d];
      const std::string station = ',' + DecimalText(delay.DelayMs, 6) + ',' + DecimalText(delay.SigmaMs, 6) + ',' +
                                  (ways[k] ? "long" : "short") + "\r\n";
      if (d >= reduction.How.size()) continue;
      for (std::size_t r : reduction.RowsOf(d)) {
        const Measurement& row = night.Rows[r];
        const RowPart& part = reduction.Parts[r];
        text += sweepText + ',' + CsvField(row.Sounder) + ',' + CsvField(row.Station) + ',' +
                DecimalText(row.DelayMs, 6) + ',' + KnownFigure(row.FrequencyMhz, 6) + ',' +
                KnownFigure(row.SnrDb, 2) + ',' + (part.Trace == RowPart::kStray ? "" : std::to_string(part.Trace)) +
                ',' + (part.Used ? "used" : part.Trace == RowPart::kStray ? "stray" : "other") + station;
      }
    }
  }
  return text;
}

}  // namespace skylarcs
