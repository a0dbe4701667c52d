#include "batch/night_run.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "detectors/detector_files.h"
#include "export/geo_export.h"
#include "geometry/angles.h"
#include "night/detection_match.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "tables/station_table.h"

namespace skylarcs {

namespace {

constexpr int kDone = 0;
constexpr int kFileFailure = 1;
constexpr int kNothingUsable = 2;

// Bad rows named one by one per file; the rest are counted. A garbage file
// of a million lines would otherwise bury the run's own messages.
constexpr std::size_t kProblemsShown = 10;

// The messages of a night, and what they add up to.
class NightReport {
 public:
  explicit NightReport(std::ostream& err) : err_(err) {}

  void Say(const std::string& text) { err_ << "skylarcs-batch: " << text << "\n"; }

  // A file that could not be opened or read: the run goes on without it.
  void Unreadable(const std::string& path, const std::exception& failure) {
    Say(path + ": " + ErrorReportText(failure.what()));
    unreadable_ = true;
  }

  // The bad rows of one file, each with its line, up to kProblemsShown.
  void BadRows(const std::string& path, const std::vector<RowProblem>& problems, std::size_t first = 0) {
    for (std::size_t k = first; k < problems.size() && k < first + kProblemsShown; ++k) Say(problems[k].Text());
    if (problems.size() > first + kProblemsShown)
      Say(path + ": " + std::to_string(problems.size() - first - kProblemsShown) + " more bad rows");
    badRows_ += problems.size() - first;
  }

  void BadRows(std::size_t count) { badRows_ += count; }

  std::size_t BadRowCount() const { return badRows_; }
  bool AnyUnreadable() const { return unreadable_; }

 private:
  std::ostream& err_;
  std::size_t badRows_ = 0;
  bool unreadable_ = false;
};

// Imports one detector file into the matcher.
void ImportDetections(const DetectionSource& source, const std::vector<ReceiverSite>& sites,
                      DetectionMatcher& matcher, std::size_t& read, NightReport& report) {
  if (!source.Station.empty() && !FindSite(sites, source.Station)) {
    report.Say(source.File + ": no station " + source.Station + " with a position in stations.ini; file left out");
    return;
  }
  if (LooksLikeHdf5(source.File)) {
    if (source.Station.empty()) {
      report.Say(source.File + ": a detector file does not name its station: give it as --detections STATION=" +
                 source.File);
      return;
    }
    const DetectorFileRead result = ReadDetectorFile(source.File, source.Station, [&](const Detection& d) {
      ++read;
      matcher.Add(d, source.File);
    });
    if (result.BadRows)
      report.Say(source.File + ": " + std::to_string(result.BadRows) +
                 " rows with a time or chirp rate that is not a number, left out");
    report.BadRows(result.BadRows);
    if (!result.Ok()) report.Unreadable(source.File, Exception(result.Error));
    return;
  }
  // A CSV names the station on every row; where the command line names one
  // too, the rows of other stations are left out.
  std::size_t otherStation = 0;
  std::vector<RowProblem> problems;
  try {
    ReadDetectionsCsv(
        source.File,
        [&](const Detection& d) {
          ++read;
          if (!source.Station.empty() && !SameTextIgnoringCase(d.Station, source.Station)) {
            ++otherStation;
            return;
          }
          matcher.Add(d, source.File);
        },
        problems);
  } catch (const Exception& failure) {
    report.Unreadable(source.File, failure);
  }
  report.BadRows(source.File, problems);
  if (otherStation) {
    report.Say(source.File + ": " + std::to_string(otherStation) + " rows of a station other than " +
               source.Station + ", left out");
    report.BadRows(otherStation);
  }
}

// "[#####.....]  50% fixing sweeps" on one line of standard error, drawn again
// only when the percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& err) : err_(err) {}
  bool Show(std::size_t done, std::size_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (percent == shown_) return true;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << (percent < 10 ? "  " : percent < 100 ? " " : "")
         << percent << "% fixing " << total << " sweeps" << std::flush;
    return true;
  }
  void End() {
    if (shown_ >= 0) err_ << "\n" << std::flush;
  }

 private:
  std::ostream& err_;
  int shown_ = -1;
};

// Shortest text that reads back to the same double; "null" where JSON has none.
std::string JsonNumber(long double value) {
  const double v = static_cast<double>(value);
  if (!std::isfinite(v)) return "null";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string PointFeature(long double lat, long double lon, const std::string& properties) {
  double lonDeg = static_cast<double>(RadToDeg(lon));
  if (lonDeg > 180) lonDeg -= 360;
  if (lonDeg < -180) lonDeg += 360;
  // Five decimals, about a metre, as the program's other exports write.
  char coordinates[64];
  std::snprintf(coordinates, sizeof coordinates, "[%.5f,%.5f]", lonDeg, static_cast<double>(RadToDeg(lat)));
  return "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":" + std::string(coordinates) +
         "},\"properties\":{" + properties + "}}";
}

}  // namespace

DetectionSource SplitDetections(const std::string& arg) {
  const std::size_t equals = arg.find('=');
  std::error_code ignored;
  if (equals == std::string::npos || equals == 0 || std::filesystem::exists(arg, ignored)) return {"", arg};
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

std::string NightGeoJsonText(const std::vector<SweepFix>& fixes, const std::vector<Sounder>& catalogue) {
  std::string text = "{\"type\":\"FeatureCollection\",\"features\":[";
  bool first = true;
  auto add = [&](const std::string& feature) {
    text += first ? "\n" : ",\n";
    text += feature;
    first = false;
  };
  for (const SweepFix& fix : fixes) {
    if (!fix.HasFix()) continue;
    const FixResult& best = fix.Best();
    if (!ExportablePosition(best.Lat, best.Lon)) continue;
    add(PointFeature(best.Lat, best.Lon,
                     "\"kind\":\"sweep\",\"timeUtc\":" + JsonText(UtcText(fix.TimeUtc, 6)) +
                         ",\"sounder\":" + JsonText(fix.Sounder) + ",\"stations\":" + std::to_string(fix.Stations) +
                         ",\"lines\":" + std::to_string(fix.Lines) + ",\"latitude\":" + JsonNumber(RadToDeg(best.Lat)) +
                         ",\"longitude\":" + JsonNumber(RadToDeg(best.Lon)) + ",\"locator\":" + JsonText(fix.Locator) +
                         ",\"majorKm\":" + JsonNumber(best.MajorKm) + ",\"minorKm\":" + JsonNumber(best.MinorKm) +
                         ",\"majorBearingDeg\":" + JsonNumber(RadToDeg(best.MajorBearing)) +
                         ",\"chiSquare\":" + JsonNumber(best.ChiSquare) + ",\"quality\":" + JsonText(fix.Quality)));
  }
  for (const Sounder& sounder : catalogue) {
    if (!sounder.Position || !ExportablePosition(sounder.Position->Lat, sounder.Position->Lon)) continue;
    add(PointFeature(sounder.Position->Lat, sounder.Position->Lon,
                     "\"kind\":\"sounder\",\"name\":" + JsonText(sounder.Name) +
                         ",\"chirpRateKhzS\":" + JsonNumber(sounder.ChirpRateKhzS) +
                         ",\"periodS\":" + JsonNumber(sounder.PeriodS) + ",\"chirpTimeS\":" +
                         JsonNumber(sounder.ChirpTimeS) + ",\"startOffsetMs\":" + JsonNumber(sounder.StartOffsetMs)));
  }
  return text + "\n]}\n";
}

int RunNight(const NightRequest& request, Session& session, std::ostream& out, std::ostream& err) {
  NightReport report(err);
  const std::vector<ReceiverSite> sites = ReceiverSites(session.Stations);

  SounderFile catalogue;
  try {
    catalogue = ReadSounders(request.Sounders);
  } catch (const Exception& failure) {
    report.Unreadable(request.Sounders, failure);
    return kFileFailure;
  }
  report.BadRows(request.Sounders, catalogue.Problems);
  if (catalogue.Sounders.empty()) {
    report.Say(request.Sounders + ": no sounder to join detections to");
    return kNothingUsable;
  }

  std::vector<Measurement> log;
  if (!request.Measurements.empty()) {
    try {
      MeasurementFile file = ReadMeasurements(request.Measurements);
      report.BadRows(request.Measurements, file.Problems);
      log = std::move(file.Measurements);
    } catch (const Exception& failure) {
      report.Unreadable(request.Measurements, failure);
    }
  }
  const std::size_t logged = log.size();

  DetectionMatcher matcher(catalogue.Sounders);
  std::size_t detections = 0;
  for (const std::string& arg : request.Detections)
    ImportDetections(SplitDetections(arg), sites, matcher, detections, report);
  const MatchCounts matched = matcher.Counts();
  {
    std::vector<Measurement> imported = matcher.TakeMeasurements();
    log.insert(log.end(), std::make_move_iterator(imported.begin()), std::make_move_iterator(imported.end()));
  }
  if (matched.Unmatched || matched.Ambiguous)
    report.Say(std::to_string(matched.Unmatched) + " detections fit no sounder of the catalogue and " +
               std::to_string(matched.Ambiguous) + " fit more than one; left out");

  SweepCounts sweepCounts;
  const std::vector<Sweep> sweeps = AssembleSweeps(catalogue.Sounders, log, &sweepCounts);
  if (sweepCounts.UnknownSounder)
    report.Say(std::to_string(sweepCounts.UnknownSounder) + " measurements name no sounder of the catalogue");
  if (sweepCounts.Repeated)
    report.Say(std::to_string(sweepCounts.Repeated) +
               " measurements repeat a station's in the same sweep; the shorter delay is kept");

  NightOptions options;
  options.HeightKm = request.HeightKm;
  options.RtwTime = session.RtwTime;
  options.Differences = request.Differences;
  ProgressBar bar(err);
  if (request.Progress) options.Progress = [&bar](std::size_t done, std::size_t total) { return bar.Show(done, total); };
  const NightFixes night = FixNight(sweeps, catalogue.Sounders, log, sites, options);
  bar.End();
  if (night.UnknownStation)
    report.Say(std::to_string(night.UnknownStation) + " measurements name a station without a position in " +
               session.ProgramDir + "stations.ini");

  // Every output is tried; a failure is reported and the others still written.
  int result = report.AnyUnreadable() ? kFileFailure : kDone;
  auto write = [&](const std::string& path, auto&& text) {
    if (path.empty()) return;
    try {
      SaveWholeFile(path, text());
    } catch (const Exception& failure) {
      report.Say(ErrorReportText(failure.what()));
      result = kFileFailure;
    }
  };
  write(request.LogOut, [&] { return MeasurementsText(log); });
  write(request.Sweeps, [&] { return SweepsText(night.Fixes); });
  write(request.GeoJson, [&] { return NightGeoJsonText(night.Fixes, catalogue.Sounders); });

  out << "detections: " << detections << " read, " << matched.Matched << " joined to a sounder, " << matched.Unmatched
      << " fitting none, " << matched.Ambiguous << " fitting more than one\n"
      << "measurements: " << log.size() << " (" << logged << " from the log read)\n"
      << "sweeps: " << sweeps.size() << ", " << night.Fixes.size() << " fixed, " << night.TooFewLines
      << " with too few lines, " << night.NoFix << " without a fix\n"
      << "bad rows: " << report.BadRowCount() << "\n"
      << std::flush;
  if (!out) {
    report.Say("standard output: " + ErrorReportText(IoErrorText(ioDiskFull)));
    result = kFileFailure;
  }
  if (log.empty() && result == kDone) {
    report.Say("nothing usable was read: no detection joined to a sounder, no measurement");
    return kNothingUsable;
  }
  return result;
}

}  // namespace skylarcs
