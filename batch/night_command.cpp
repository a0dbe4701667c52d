#include "batch/night_command.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "night/calibration.h"
#include "night/clock_check.h"
#include "night/night_run.h"
#include "night/sounder_discovery.h"
#include "night/sounder_fix.h"
#include "picture/export_image.h"
#include "picture/night_overlay.h"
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

// A night's file read by `reader` (ReadMeasurements, ReadCalibration), its
// bad rows reported; where it cannot be read, that is said and nothing kept.
template <typename Reader>
auto ReadReported(const std::string& path, Reader reader, NightReport& report) -> decltype(reader(path)) {
  try {
    auto file = reader(path);
    report.BadRows(path, file.Problems);
    return file;
  } catch (const Exception& failure) {
    report.Unreadable(path, failure);
    return {};
  }
}

// Imports one file, saying what was left out of it and why.
void ImportReported(const DetectionSource& source, DetectionImport& import, NightReport& report) {
  const FileImport file = import.Add(source);
  switch (file.Refused) {
    case ImportRefusal::NoSite:
      report.Say(source.File + ": no station " + source.Station + " with a position in stations.ini; file left out");
      return;
    case ImportRefusal::NoStation:
      report.Say(source.File + ": a detector file does not name its station: give it as --detections STATION=" +
                 source.File);
      return;
    case ImportRefusal::None:
      break;
  }
  if (file.BadRows)
    report.Say(source.File + ": " + std::to_string(file.BadRows) +
               " rows with a time or chirp rate that is not a number, left out");
  report.BadRows(file.BadRows);
  if (!file.Error.empty()) report.Unreadable(source.File, Exception(file.Error));
  report.BadRows(source.File, file.Problems);
  if (file.OtherStation) {
    report.Say(source.File + ": " + std::to_string(file.OtherStation) + " rows of a station other than " +
               source.Station + ", left out");
    report.BadRows(file.OtherStation);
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

// The calibration learned, for a reader: the offsets with their sigmas
// (relative ones said so, never passed off as absolute), the height, each
// station's residual RMS before and after, and the warnings.
std::string CalibrationSummary(const Calibration& c, const std::vector<CalibrationRow>& rows,
                               const CalibrationOptions& options) {
  std::string references;
  for (const std::string& name : options.References) references += (references.empty() ? "" : ", ") + name;
  std::string text = "calibration on " + references;
  if (!rows.empty()) text += " from " + UtcText(rows.front().FromUtc, 0) + " to " + UtcText(rows.front().ToUtc, 0);
  text += ": " + std::to_string(c.Sweeps) + " sweeps, " + std::to_string(c.Measurements) + " measurements\n";
  if (c.Relative)
    text += "station offsets relative to " + c.ReferenceStation +
            " (from differences only their differences are determined; apply them with --differences)\n";
  else
    text += "station offsets, absolute (the references' start offsets as the catalogue gives them)\n";
  std::size_t width = 0;
  for (const StationCalibration& s : c.Stations) width = std::max(width, s.Station.size());
  for (const StationCalibration& s : c.Stations) {
    text += "  " + s.Station + std::string(width - s.Station.size() + 2, ' ');
    if (c.Relative && SameTextIgnoringCase(s.Station, c.ReferenceStation)) {
      text += "0 (the station the others are measured against)";
    } else {
      char figures[64];
      std::snprintf(figures, sizeof figures, "%7.3f +/- %.3f ms", static_cast<double>(s.OffsetMs),
                    static_cast<double>(s.SigmaMs));
      text += figures;
      if (c.Relative) text += " relative to " + c.ReferenceStation;
    }
    char rms[96];
    std::snprintf(rms, sizeof rms, "   residual RMS %.3f -> %.3f ms, %zu measurements", static_cast<double>(s.RmsBeforeMs),
                  static_cast<double>(s.RmsAfterMs), s.Measurements);
    text += std::string(rms) + "\n";
  }
  char line[160];
  if (std::isnan(c.HeightSigmaKm))
    std::snprintf(line, sizeof line, "height: %.1f km, held\n", static_cast<double>(c.HeightKm));
  else
    std::snprintf(line, sizeof line, "height: %.1f +/- %.1f km, fitted from %.1f km\n", static_cast<double>(c.HeightKm),
                  static_cast<double>(c.HeightSigmaKm), static_cast<double>(options.HeightKm));
  text += line;
  std::snprintf(line, sizeof line, "chi-square: %.1f for %d degrees of freedom", static_cast<double>(c.ChiSquare),
                c.DegreesOfFreedom);
  text += line;
  if (c.SigmaScale > 1) {
    std::snprintf(line, sizeof line, " (the sigmas above scaled by %.2f for it)", static_cast<double>(c.SigmaScale));
    text += line;
  }
  text += "\n";
  for (const std::string& warning : c.Warnings) text += "warning: " + warning + "\n";
  return text;
}

// The rows of calibration.csv at `path` with `learned` in place of the rows
// of the same station and range; throws where an existing file cannot be
// read, or holds rows that do not read (which rewriting it would lose).
std::vector<CalibrationRow> CalibrationFileRows(const std::string& path, const std::vector<CalibrationRow>& learned) {
  std::vector<CalibrationRow> rows;
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) {
    CalibrationFile file = ReadCalibration(path);
    if (!file.HeldWhole)
      throw Exception((file.Problems.empty() ? path + ": a row does not read" : file.Problems.front().Text()) +
                      "; the file is left as it is");
    rows = std::move(file.Rows);
  }
  JoinCalibration(rows, learned);
  return rows;
}

}  // namespace

DetectionSource SplitDetections(const std::string& arg) {
  const std::size_t equals = arg.find('=');
  std::error_code ignored;
  if (equals == std::string::npos || equals == 0 || std::filesystem::exists(arg, ignored))
    return {.Station = "", .File = arg, .Source = ""};
  return {.Station = arg.substr(0, equals), .File = arg.substr(equals + 1), .Source = ""};
}

int RunNightCommand(const NightRequest& request, Session& session, std::ostream& out, std::ostream& err) {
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
  // Sounders may be looked for without a catalogue: every one is new then.
  if (catalogue.Sounders.empty() && !request.Discover) {
    report.Say(request.Sounders + ": no sounder to join detections to");
    return kNothingUsable;
  }

  std::vector<Measurement> log;
  if (!request.Measurements.empty())
    log = ReadReported(
              request.Measurements, [](const std::string& path) { return ReadMeasurements(path); }, report)
              .Measurements;
  const std::size_t logged = log.size();

  // The stations' clocks: the file's, then each --clock-offset in place of
  // its station's row.
  std::vector<ClockRow> clocks;
  if (!request.Clocks.empty()) clocks = ReadReported(request.Clocks, ReadClocks, report).Rows;
  for (const ClockRow& row : request.ClockOffsets) SetClockOffset(clocks, row);

  DetectionImport import(catalogue.Sounders, sites, clocks);
  // Every detection kept for the clock check and the sounders found.
  import.KeepDetections();
  for (const std::string& arg : request.Detections) ImportReported(SplitDetections(arg), import, report);
  const MatchCounts matched = import.Counts();
  const std::size_t detections = import.DetectionsRead();
  {
    // Taken over whole where no log was read: a copy would hold both.
    std::vector<Measurement> imported = import.TakeMeasurements();
    if (log.empty())
      log = std::move(imported);
    else
      log.insert(log.end(), imported.begin(), imported.end());
  }
  const DetectionPool pool = import.TakePool();
  const std::vector<ClockFinding> offClocks =
      CheckClocks(pool, catalogue.Sounders, sites, {.HeightKm = request.HeightKm, .RtwTime = session.RtwTime});
  std::vector<FoundSounder> found;
  if (request.Discover) {
    DiscoveryOptions looking;
    looking.Clocks = ClockRows(offClocks);
    found = DiscoverSounders(pool, catalogue.Sounders, looking);
  }
  if (matched.Unmatched || matched.Ambiguous)
    report.Say(std::to_string(matched.Unmatched) + " detections fit no sounder of the catalogue and " +
               std::to_string(matched.Ambiguous) + " fit more than one; left out");

  NightRunOptions options;
  options.HeightKm = request.HeightKm;
  options.RtwTime = session.RtwTime;
  options.Differences = request.Differences;
  options.FitHeight = request.FitHeight;
  options.Learning = request.Learning;
  options.Fitting = request.Fitting;
  // The calibration: read here, or learned by the run from the references' sweeps.
  if (!request.Calibration.empty()) {
    options.Calibration = ReadReported(request.Calibration, ReadCalibration, report).Rows;
    if (!request.Differences)
      for (const std::string& station : RelativeCalibrationStations(options.Calibration))
        report.Say(request.Calibration + ": the offsets measured against " + station +
                   " are relative (learned from differences): absolute fixes keep " + station +
                   "'s own delay in every line; fix with --differences, or calibrate without it");
  }
  const bool learning = !request.Learning.References.empty();
  const bool calibrating = !request.Calibration.empty() || learning;
  ProgressBar bar(err);
  if (request.Progress) options.Progress = [&bar](std::size_t done, std::size_t total) { return bar.Show(done, total); };

  // The rows are handed over, not copied; night.Rows holds them from here on.
  const NightResult night = RunNight(catalogue.Sounders, std::move(log), sites, options);
  const std::vector<Measurement>& rows = night.Rows;
  bar.End();
  if (!night.Ok()) {
    report.Say(night.Failure);
    return kNothingUsable;
  }
  const SweepCounts& sweepCounts = night.Counts;
  if (sweepCounts.UnknownSounder)
    report.Say(std::to_string(sweepCounts.UnknownSounder) + " measurements name no sounder of the catalogue");
  if (sweepCounts.Unusable)
    report.Say(std::to_string(sweepCounts.Unusable) + " measurements have a time that places them in no sweep");
  if (night.Night.UnknownStation)
    report.Say(std::to_string(night.Night.UnknownStation) + " measurements name a station without a position in " +
               session.ProgramDir + "stations.ini");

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
  // The log as measured (a calibration is applied when it is read), written
  // a block at a time.
  if (!request.LogOut.empty()) {
    try {
      WriteMeasurements(request.LogOut, rows);
    } catch (const EInOutError&) {
      report.Say(ErrorReportText(ECreateError(request.LogOut).what()));
      result = kFileFailure;
    }
  }
  write(request.CalibrationOut,
        [&] { return CalibrationText(CalibrationFileRows(request.CalibrationOut, night.CalibrationRows)); });
  write(request.Sweeps, [&] { return SweepsText(night.Night.Fixes); });
  write(request.SweepRows, [&] { return SweepRowsText(night); });
  std::vector<SounderFix> sounderFixes;
  for (const std::string& name : request.SounderFixes) {
    if (!FindSounder(catalogue.Sounders, name)) {
      report.Say("--sounder-fix: " + name + " is not in the sounder catalogue");
      continue;
    }
    sounderFixes.push_back(
        FitSounder(night, {.Sounder = FindSounder(catalogue.Sounders, name)->Name, .FromUtc = request.FixFromUtc, .ToUtc = request.FixToUtc}));
  }
  write(request.GeoJson, [&] { return NightGeoJsonText(night.Night.Fixes, catalogue.Sounders, sounderFixes); });
  write(request.Kml, [&] { return NightKmlText(night.Night.Fixes, sounderFixes); });
  if (!request.Png.empty() && request.DrawMap) {
    Canvas map;
    if (!request.DrawMap(map)) {
      result = kFileFailure;
    } else {
      try {
        std::vector<FixCandidate> crosses;
        for (const SounderFix& fix : sounderFixes)
          if (fix.Ok()) crosses.push_back(SounderFixCandidate(fix));
        QFont font("Sans Serif");
        font.setPixelSize(11);
        QImage image = ExportImage(map, session.View, session.RtwTime, crosses, crosses.empty() ? -1 : 0, {}, font);
        {
          QPainter painter(&image);
          PaintNightOverlay(painter, session.View, night.Points, -1);
        }
        SavePngFile(image, request.Png);
      } catch (const Exception& failure) {
        report.Say(ErrorReportText(failure.what()));
        result = kFileFailure;
      }
    }
  }
  write(request.DiscoverOut, [&] { return SoundersText(ProposedRows(found)); });

  out << "detections: " << detections << " read, " << matched.Matched << " joined to a sounder, " << matched.Unmatched
      << " fitting none, " << matched.Ambiguous << " fitting more than one\n"
      << "measurements: " << rows.size() << " (" << logged << " from the log read)\n"
      << "station delays: " << night.Log.size() << " from " << night.Reduction.RowOrder.size() << " rows, "
      << sweepCounts.Strays << " stray rows set aside\n"
      << "sweeps: " << night.Sweeps.size() << ", " << night.Night.Fixes.size() << " fixed, " << night.Night.TooFewLines
      << " with too few lines, " << night.Night.NoFix << " without a fix\n"
      << "bad rows: " << report.BadRowCount() << "\n";
  for (const ClockRow& row : clocks)
    out << "clock corrected: " << row.Station << "'s times taken " << DecimalText(row.OffsetS, 6) << " s earlier\n";
  // A clock that looks off, and how to correct it once the user agrees.
  for (const ClockFinding& finding : offClocks)
    out << "clock: " << finding.Text() << " (correct it with --clock-offset " << finding.Station << "="
        << DecimalText(finding.OffsetS, 3) << ")\n";
  if (calibrating) {
    const std::size_t corrected =
        static_cast<std::size_t>(std::count(night.Calibrated.begin(), night.Calibrated.end(), true));
    const std::size_t fixesCalibrated = static_cast<std::size_t>(std::count_if(
        night.Night.Fixes.begin(), night.Night.Fixes.end(), [](const SweepFix& f) { return f.Calibrated; }));
    out << "calibrated: " << corrected << " of " << night.Log.size() << " station delays, " << fixesCalibrated << " of "
        << night.Night.Fixes.size() << " fixed sweeps\n";
  }
  if (request.Discover) {
    out << "\nsounders found in the detections: " << found.size();
    if (!offClocks.empty()) out << " (with the clocks above taken as off)";
    out << "\n" << FoundSoundersText(found);
  }
  if (learning) out << "\n" << CalibrationSummary(night.Learned->Result, night.CalibrationRows, night.Learned->Options);
  if (request.Fitting.Enabled) {
    const SweepFitting& used = night.Options.Fitting;
    std::size_t improbable = 0, unjudged = 0, twoPlaces = 0;
    for (const SweepFix& fix : night.Night.Fixes) {
      improbable += fix.Verdict == "improbable";
      unjudged += fix.Verdict == "cannot be judged";
      twoPlaces += fix.TwoPlacesFit;
    }
    out << "\nmodel: " << DelayModelName(used.Model) << ", its error " << DecimalText(used.ModelErrorMs, 3) << " ms ("
        << (used.ModelErrorMeasured ? "measured on the references" : "the stated default: no references measured it")
        << ")\n"
        << "verdicts: " << improbable << " improbable, " << unjudged << " cannot be judged, " << twoPlaces
        << " where two places fit equally\n";
    if (request.FitHeight)
      out << "fitted heights are the model's effective figures, not the layer's height: "
          << (used.Model == DelayModel::Kernel ? "about 0.70-0.75 of the layer's peak height on one hop, more on several"
                                               : "the peak height of a layer of the model's shape")
          << "\n";
  }
  for (const SounderFix& fix : sounderFixes) out << "\n" << SounderFixText(fix);
  out << std::flush;
  if (!out) {
    report.Say("standard output: " + ErrorReportText(IoErrorText(ioDiskFull)));
    result = kFileFailure;
  }
  if (rows.empty() && result == kDone && !(request.Discover && detections > 0)) {
    report.Say("nothing usable was read: no detection joined to a sounder, no measurement");
    return kNothingUsable;
  }
  return result;
}

}  // namespace skylarcs
