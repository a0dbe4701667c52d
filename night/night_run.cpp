#include "night/night_run.h"

#include <algorithm>
#include <utility>

#include "export/json_text.h"
#include "geometry/angles.h"
#include "export/geo_export.h"
#include "tables/station_table.h"

namespace skylarcs {

bool LogFilter::Passes(const Measurement& m) const {
  if (!Sounder.empty() && !SameTextIgnoringCase(m.Sounder, Sounder)) return false;
  return !(From && m.TimeUtc < *From) && !(To && m.TimeUtc > *To);
}

// ---- Calibration -------------------------------------------------------------

CalibrationInput SelectCalibrationInput(const std::vector<Measurement>& log, const std::vector<Sounder>& catalogue,
                                        const CalibrationOptions& options) {
  CalibrationInput input;
  std::vector<Sounder> references;
  for (const std::string& name : options.References)
    if (const Sounder* s = FindSounder(catalogue, name)) references.push_back(*s);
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
  learned.Result = Calibrate(catalogue, input.Log, sites, options);
  if (learned.Result.Solved()) learned.Rows = CalibrationRows(learned.Result, options, input.FirstUtc, input.LastUtc);
  return learned;
}

// ---- The run -----------------------------------------------------------------

NightResult RunNight(const std::vector<Sounder>& catalogue, const std::vector<Measurement>& log,
                     const std::vector<ReceiverSite>& sites, const NightRunOptions& options) {
  NightResult result;
  result.Catalogue = catalogue;
  result.Sites = sites;

  // The calibration: learned from the references' sweeps, or as given.
  if (!options.Learning.References.empty()) {
    CalibrationOptions learning = options.Learning;
    learning.HeightKm = options.HeightKm;
    learning.Differences = options.Differences;
    learning.RtwTime = options.RtwTime;
    result.Learned = LearnCalibration(catalogue, SelectCalibrationInput(log, catalogue, learning), sites, learning);
    if (!result.Learned->Result.Solved()) {
      result.Failure = "no calibration: " + result.Learned->Result.Reason;
      return result;
    }
    result.CalibrationRows = result.Learned->Rows;
  } else {
    result.CalibrationRows = options.Calibration;
  }
  CalibratedLog calibrated = ApplyCalibration(log, result.CalibrationRows);

  result.Names = ResolveNames(catalogue, sites, calibrated.Log);
  result.Sweeps = AssembleSweeps(catalogue, calibrated.Log, result.Names, &result.Counts);

  NightOptions& fixing = result.Options;
  fixing.HeightKm = options.HeightKm;
  fixing.RtwTime = options.RtwTime;
  fixing.Differences = options.Differences;
  fixing.Fix.FitHeight = options.FitHeight;
  fixing.Fix.LeaveOneOut = options.LeaveOneOut;
  fixing.Helpers = options.Helpers;
  // A corrected sweep is fixed at the height its offsets were learned with.
  fixing.SweepHeightsKm = CalibratedSweepHeights(result.Sweeps, calibrated);
  NightOptions withProgress = fixing;
  withProgress.Progress = options.Progress;
  result.Night = FixNight(result.Sweeps, catalogue, calibrated.Log, result.Names, sites, withProgress);
  MarkCalibrated(result.Night.Fixes, result.Sweeps, calibrated);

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
            ",\"calibrated\":" + JsonBool(fix.Calibrated));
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

}  // namespace skylarcs
