#include "batch/batch.h"

#include <unistd.h>

#include <QFont>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <ostream>
#include <utility>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "analysis/fix_analysis.h"
#include "analysis/fix_report.h"
#include "batch/help_text.h"
#include "batch/night_command.h"
#include "export/geo_export.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "night/night_files.h"
#include "picture/export_image.h"
#include "platform/bmp_file.h"
#include "platform/file_access.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/qtcore/program_place.h"
#include "render/base_map.h"
#include "render/drawing_host.h"
#include "render/plotter.h"
#include "session/session.h"
#include "tables/position_line.h"

namespace skylarcs {

namespace {

constexpr int kDone = 0;
constexpr int kFileFailure = 1;
constexpr int kInvalid = 2;
constexpr int kUsage = 64;
// The chi-square map's places, every this many pixels of the saved view.
constexpr int kChi2Step = 2;

// The highest reflection height a night takes, km: well above the F2 layer's.
constexpr int kMostHeightKm = 1000;

// A main window with nothing to show: only the map canvas counts.
class BatchHost : public DrawingHost {
 public:
  Canvas Image;
  Canvas& MapCanvas() override { return Image; }
  void SetVisible(Control, bool) override {}
  void SetEnabled(Control, bool) override {}
  void SetGaugeMax(int) override {}
  void SetGaugeProgress(int) override {}
  int GaugeProgress() const override { return 0; }
  void SetActivityText(const std::string&) override {}
  void ProcessMessages() override {}
};

struct Options {
  std::string Dir, Bmp, Png, GeoJson, Kml, Chi2GeoJson;
  bool Fix = false;
  bool FitHeight = false;
  bool Help = false;
  bool Version = false;
  // A night of detections.
  std::string Sounders, Measurements, Height, Sweeps, SweepRows, LogOut;
  std::vector<std::string> Detections;  // STATION=FILE or FILE, as given
  bool Differences = false;
  bool Progress = false;
  // Calibration: learned on references, or read and applied.
  std::string Calibrate, From, To, CalibrationOut, Calibration;
  bool HoldHeight = false;
  // How the sweeps are fitted ("lines", "kernel" or "sky"), and the sounders
  // given one joint position each.
  std::string Model, SounderFix;
  // Sounders found in the detections, and clocks that are off.
  bool Discover = false;
  std::string DiscoverOut, Clocks;
  std::vector<std::string> ClockOffsets;  // STATION=SECONDS, as given
  // The first option given that belongs to a night, or to the map.
  std::string NightOption, MapOption;
};

// Returns false, having said why, on a wrong command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& err) {
  auto note = [](std::string& first, const std::string& arg) {
    if (first.empty()) first = arg;
  };
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    std::string* target = nullptr;
    bool* flag = nullptr;
    if (arg == "--help" || arg == "-h") flag = &options.Help;
    else if (arg == "--version") flag = &options.Version;
    else if (arg == "--fix") flag = &options.Fix, note(options.MapOption, arg);
    else if (arg == "--differences") flag = &options.Differences, note(options.NightOption, arg);
    else if (arg == "--progress") flag = &options.Progress, note(options.NightOption, arg);
    else if (arg == "--hold-height") flag = &options.HoldHeight, note(options.NightOption, arg);
    else if (arg == "--discover") flag = &options.Discover, note(options.NightOption, arg);
    if (flag) {
      *flag = true;
      continue;
    }
    if (arg == "--detections") {
      note(options.NightOption, arg);
      // Every argument up to the next option is a detection file.
      const std::size_t first = options.Detections.size();
      while (k + 1 < args.size() && !args[k + 1].starts_with("-") && !args[k + 1].empty())
        options.Detections.push_back(args[++k]);
      if (options.Detections.size() > first) continue;
      err << "skylarcs-batch: option '" << arg << "' needs a file name\n";
      return false;
    }
    if (arg == "--clock-offset") {
      note(options.NightOption, arg);
      if (k + 1 >= args.size() || args[k + 1].empty()) {
        err << "skylarcs-batch: option '" << arg << "' needs STATION=SECONDS\n";
        return false;
      }
      options.ClockOffsets.push_back(args[++k]);
      continue;
    }
    // The map's fix and a night's sweeps alike.
    if (arg == "--fit-height") {
      options.FitHeight = true;
      continue;
    }
    if (arg == "--bmp") target = &options.Bmp, note(options.MapOption, arg);
    else if (arg == "--png") target = &options.Png, note(options.MapOption, arg);
    else if (arg == "--kml") target = &options.Kml, note(options.MapOption, arg);
    else if (arg == "--chi2-geojson") target = &options.Chi2GeoJson, note(options.MapOption, arg);
    else if (arg == "--geojson") target = &options.GeoJson;
    else if (arg == "--dir") target = &options.Dir;
    else if (arg == "--sounders") target = &options.Sounders, note(options.NightOption, arg);
    else if (arg == "--measurements") target = &options.Measurements, note(options.NightOption, arg);
    else if (arg == "--height") target = &options.Height, note(options.NightOption, arg);
    else if (arg == "--sweeps") target = &options.Sweeps, note(options.NightOption, arg);
    else if (arg == "--sweep-rows") target = &options.SweepRows, note(options.NightOption, arg);
    else if (arg == "--log-out") target = &options.LogOut, note(options.NightOption, arg);
    else if (arg == "--calibrate") target = &options.Calibrate, note(options.NightOption, arg);
    else if (arg == "--from") target = &options.From, note(options.NightOption, arg);
    else if (arg == "--to") target = &options.To, note(options.NightOption, arg);
    else if (arg == "--calibration-out") target = &options.CalibrationOut, note(options.NightOption, arg);
    else if (arg == "--calibration") target = &options.Calibration, note(options.NightOption, arg);
    else if (arg == "--model") target = &options.Model, note(options.NightOption, arg);
    else if (arg == "--sounder-fix") target = &options.SounderFix, note(options.NightOption, arg);
    else if (arg == "--discover-out") target = &options.DiscoverOut, note(options.NightOption, arg);
    else if (arg == "--clocks") target = &options.Clocks, note(options.NightOption, arg);
    if (!target) {
      err << "skylarcs-batch: unknown option '" << arg << "'\n";
      return false;
    }
    if (k + 1 >= args.size() || args[k + 1].empty()) {
      const char* needs = target == &options.Height      ? "a height in km"
                          : target == &options.Calibrate ? "the reference sounders' names"
                          : target == &options.SounderFix ? "the sounders' names"
                          : target == &options.Model     ? "a model: lines, kernel or sky"
                          : target == &options.From || target == &options.To ? "a UTC time"
                                                                              : "a file name";
      err << "skylarcs-batch: option '" << arg << "' needs " << needs << "\n";
      return false;
    }
    *target = args[++k];
  }
  if (options.Help || options.Version || options.NightOption.empty()) return true;
  // A night is fixed from its own files; the map's outputs have no lines to
  // draw, but its picture and KML show the night's fixes.
  if (!options.MapOption.empty() && options.MapOption != "--png" && options.MapOption != "--kml") {
    err << "skylarcs-batch: option '" << options.MapOption << "' does not go with '" << options.NightOption << "'\n";
    return false;
  }
  if (options.Sounders.empty()) {
    err << "skylarcs-batch: option '" << options.NightOption << "' needs --sounders\n";
    return false;
  }
  if (options.Detections.empty() && options.Measurements.empty()) {
    err << "skylarcs-batch: option '--sounders' needs --detections or --measurements\n";
    return false;
  }
  // The range, the held height and the file written belong to a calibration
  // learned here; one read is not learned again on its own corrections.
  const std::pair<const char*, bool> calibrating[] = {{"--from", !options.From.empty()},
                                                      {"--to", !options.To.empty()},
                                                      {"--hold-height", options.HoldHeight},
                                                      {"--calibration-out", !options.CalibrationOut.empty()}};
  for (const auto& [option, given] : calibrating)
    if (given && options.Calibrate.empty() &&
        !(options.SounderFix.size() && (std::string_view(option) == "--from" || std::string_view(option) == "--to"))) {
      err << "skylarcs-batch: option '" << option << "' needs --calibrate\n";
      return false;
    }
  if (!options.Calibrate.empty() && !options.Calibration.empty()) {
    err << "skylarcs-batch: option '--calibration' does not go with '--calibrate'\n";
    return false;
  }
  return true;
}

// The base map of the session's saved view on the host's canvas; a folder
// of tables alone draws with the coastline beside the program. False, having
// said why, where earth.dat cannot be read.
template <class Say>
bool DrawSavedView(Session& session, const BatchPlace& place, BatchHost& host, const Say& say) {
  const std::string dataFolder = session.ProgramDir;
  if (!std::filesystem::exists(DataFilePath("earth.dat"))) session.ProgramDir = place.ProgramFolder;
  try {
    GenerateMap(host, session.View);
  } catch (const Exception& failure) {
    say(DataFilePath("earth.dat") + ": " + ErrorReportText(failure.what()));
    session.ProgramDir = dataFolder;
    return false;
  }
  session.ProgramDir = dataFolder;
  return true;
}

// Names separated by commas, blanks around each left out.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= list.size() && !list.empty();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    // "DEMO-B, DEMO-C" as a shell keeps it quoted: the blanks are no part of a name.
    std::string name = list.substr(at, comma - at);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    at = comma + 1;
  }
  return names;
}

// The file of a --detections argument, STATION=FILE or FILE.
std::string DetectionFileOf(const std::string& arg) { return SplitDetections(arg).File; }

// The path a chain of symbolic links ends at, followed even where its end
// does not exist (a dangling link still creates its target when written);
// each relative link is taken from its own link's folder.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  namespace fs = std::filesystem;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// The file an output names, as one path for comparing: its links followed,
// its folders' links, "." and ".." resolved.
std::filesystem::path OutputTarget(const std::string& output) {
  std::error_code ignored;
  const std::filesystem::path target = std::filesystem::weakly_canonical(FollowLinks(output), ignored);
  return target.empty() ? std::filesystem::path(output).lexically_normal() : target;
}

bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (OutputTarget(a) == OutputTarget(b)) return true;
  std::error_code ignored;
  return fs::exists(a, ignored) && fs::exists(b, ignored) && fs::equivalent(a, b, ignored);
}

// An output that would replace one of the program's own files is refused.
bool IsProgramFile(const std::string& output) {
  namespace fs = std::filesystem;
  if (fs::path(output).filename() == "map.bmp" || OutputTarget(output).filename() == "map.bmp") return true;
  for (const char* name : {"skylarcs.ini", "stations.ini", "plotlines.ini", "earth.dat"})
    if (SameFile(output, DataFilePath(name))) return true;
  return false;
}

// Empty where the file opens for reading, else the failure's text ("File
// not found", ...).
std::string ReadFailure(const std::string& path) {
  try {
    unsigned long long size = 0;
    ::close(OpenRegularFile(path, size));
    return {};
  } catch (const EInOutError& failure) {
    return failure.what();
  }
}

// Writes `text` to standard output and flushes it; false, having said why,
// where the stream failed.
bool WriteOut(std::ostream& out, const std::string& text, std::ostream& err) {
  errno = 0;
  out << text << std::flush;
  if (out) return true;
  // A stream that failed without a system error is taken for a full one.
  const std::string failure = errno != 0 ? IoErrorFromErrno(errno, true).what() : IoErrorText(ioDiskFull);
  err << "skylarcs-batch: standard output: " << ErrorReportText(failure) << "\n";
  return false;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return Run(args, out, err, BatchPlace{ProgramFileDir(), LocaleDecimalSeparator()});
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const BatchPlace& place) {
  auto say = [&err](const std::string& text) { err << "skylarcs-batch: " << text << "\n"; };
  Options options;
  if (!ParseOptions(args, options, err)) {
    err << "Try 'skylarcs-batch --help'.\n";
    return kUsage;
  }
  if (options.Help) return WriteOut(out, kBatchHelp, err) ? kDone : kFileFailure;
  if (options.Version) return WriteOut(out, "skylarcs-batch " SKYLARCS_VERSION "\n", err) ? kDone : kFileFailure;

  long double heightKm = 300;
  if (!options.Height.empty()) {
    double height = 0;
    const char* end = options.Height.data() + options.Height.size();
    const auto [stop, error] = std::from_chars(options.Height.data(), end, height);
    if (error != std::errc() || stop != end || !(height >= 0 && height <= kMostHeightKm)) {
      err << "skylarcs-batch: option '--height' needs a height from 0 to " << kMostHeightKm << " km, not '"
          << options.Height << "'\n"
          << "Try 'skylarcs-batch --help'.\n";
      return kUsage;
    }
    heightKm = height;
  }

  // The references of --calibrate, comma-separated, and its time range.
  std::vector<std::string> references;
  long double fromUtc = -std::numeric_limits<long double>::infinity();
  long double toUtc = std::numeric_limits<long double>::infinity();
  references = SplitNames(options.Calibrate);
  const std::pair<const std::string*, long double*> times[] = {{&options.From, &fromUtc},
                                                               {&options.To, &toUtc}};
  for (const auto& [text, seconds] : times)
    if (!text->empty() && !ParseUtcText(*text, *seconds)) {
      err << "skylarcs-batch: option '" << (text == &options.From ? "--from" : "--to")
          << "' needs a UTC time such as 2026-12-15T21:00:00Z, not '" << *text << "'\n"
          << "Try 'skylarcs-batch --help'.\n";
      return kUsage;
    }
  if (!options.Calibrate.empty() && references.empty()) {
    err << "skylarcs-batch: option '--calibrate' needs the reference sounders' names\n"
        << "Try 'skylarcs-batch --help'.\n";
    return kUsage;
  }
  if (fromUtc > toUtc) {
    err << "skylarcs-batch: option '--to' names a time before '--from'\n"
        << "Try 'skylarcs-batch --help'.\n";
    return kUsage;
  }

  // --clock-offset STATION=SECONDS: how late the station's times come.
  std::vector<ClockRow> clockOffsets;
  for (const std::string& given : options.ClockOffsets) {
    const std::size_t equals = given.rfind('=');
    double seconds = 0;
    bool read = equals != std::string::npos && equals > 0;
    if (read) {
      const char* begin = given.data() + equals + 1;
      const char* end = given.data() + given.size();
      const auto [stop, error] = std::from_chars(begin, end, seconds);
      read = error == std::errc() && stop == end && begin != end && std::fabs(seconds) <= kMostClockOffsetS;
    }
    if (!read) {
      err << "skylarcs-batch: option '--clock-offset' needs STATION=SECONDS, the seconds within a day of 0, not '"
          << given << "'\n"
          << "Try 'skylarcs-batch --help'.\n";
      return kUsage;
    }
    SetClockOffset(clockOffsets, {.Station = given.substr(0, equals), .OffsetS = seconds, .Notes = "--clock-offset"});
  }

  DecimalSeparator = place.DecimalMark;
  // The files may have been written under another locale than this run's
  // (the program's under de_DE, the batch's under cron).
  EitherDecimalMark = true;
  // A session of its own over the program-wide variables, which the map and
  // the plotter read; it is never saved.
  Session session(ProgramDir, MapView, RtwTime, Lines);
  session.ProgramDir = options.Dir.empty() ? place.ProgramFolder : options.Dir;
  if (session.ProgramDir.back() != '/') session.ProgramDir += '/';
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--bmp", &options.Bmp},       {"--png", &options.Png},       {"--geojson", &options.GeoJson},
      {"--kml", &options.Kml},       {"--chi2-geojson", &options.Chi2GeoJson},
      {"--sweeps", &options.Sweeps}, {"--sweep-rows", &options.SweepRows}, {"--log-out", &options.LogOut},
      {"--calibration-out", &options.CalibrationOut}, {"--discover-out", &options.DiscoverOut}};
  for (const auto& [option, output] : outputs) {
    if (!output->empty() && IsProgramFile(*output)) {
      say("will not write the program's own file " + *output);
      return kUsage;
    }
  }
  // Nor may a night's output replace a file it reads; but the log read may
  // be written back with this run's imports added.
  std::vector<std::string> inputs = {options.Sounders, options.Measurements, options.Calibration, options.Clocks};
  for (const std::string& detections : options.Detections) inputs.push_back(DetectionFileOf(detections));
  for (const auto& [option, output] : outputs)
    for (const std::string& input : inputs)
      if (!output->empty() && !input.empty() && SameFile(*output, input) &&
          !(output == &options.LogOut && input == options.Measurements)) {
        say(std::string("option '") + option + "' names a file the night reads, " + *output);
        return kUsage;
      }
  // Two outputs into one file would leave only the last.
  for (std::size_t a = 0; a < std::size(outputs); ++a)
    for (std::size_t b = a + 1; b < std::size(outputs); ++b)
      if (!outputs[a].second->empty() && !outputs[b].second->empty() &&
          SameFile(*outputs[a].second, *outputs[b].second)) {
        say(std::string("options '") + outputs[a].first + "' and '" + outputs[b].first + "' name the same file " +
            *outputs[b].second);
        return kUsage;
      }

  // A folder that is not there would only show as each file missing.
  if (!options.Dir.empty() && !std::filesystem::is_directory(options.Dir)) {
    say(options.Dir + ": Folder not found.");
    return kFileFailure;
  }

  if (!options.Sounders.empty()) {
    NightRequest night{.Sounders = options.Sounders,
                       .Detections = options.Detections,
                       .Measurements = options.Measurements,
                       .HeightKm = heightKm,
                       .Differences = options.Differences,
                       .Progress = options.Progress,
                       .FitHeight = options.FitHeight,
                       .Sweeps = options.Sweeps,
                       .SweepRows = options.SweepRows,
                       .LogOut = options.LogOut,
                       .GeoJson = options.GeoJson,
                       .Learning = {.References = references, .FromUtc = fromUtc, .ToUtc = toUtc,
                                    .FixHeight = options.HoldHeight},
                       .CalibrationOut = options.CalibrationOut,
                       .Calibration = options.Calibration,
                       .Kml = options.Kml,
                       .Png = options.Png,
                       .SounderFixes = SplitNames(options.SounderFix),
                       .FixFromUtc = fromUtc,
                       .FixToUtc = toUtc,
                       .Discover = options.Discover || !options.DiscoverOut.empty(),
                       .DiscoverOut = options.DiscoverOut,
                       .Clocks = options.Clocks,
                       .ClockOffsets = clockOffsets};
    if (!options.Model.empty() && options.Model != "lines") {
      night.Fitting.Enabled = true;
      if (!ParseDelayModel(options.Model, night.Fitting.Model)) {
        err << "skylarcs-batch: option '--model' needs lines, kernel or sky, not '" << options.Model << "'\n"
            << "Try 'skylarcs-batch --help'.\n";
        return kUsage;
      }
    } else if (!options.SounderFix.empty()) {
      // A joint position rests on the measurements' fit: the sky's by default.
      night.Fitting.Enabled = true;
    }
    // The picture of the night: the map of the saved view, drawn here.
    night.DrawMap = [&](Canvas& canvas) {
      BatchHost host;
      if (!DrawSavedView(session, place, host, say)) return false;
      canvas = host.Image;
      return true;
    };
    // The RTW time and the stations' sites; the position-line table plays
    // no part in a night.
    if (!LoadMapSettings(session)) say("Bad or missing skylarcs.ini file");
    if (!LoadStations(session)) {
      say("Bad or missing stations.ini file");
      const std::string failure = ReadFailure(session.ProgramDir + "stations.ini");
      if (!failure.empty()) say(session.ProgramDir + "stations.ini: " + ErrorReportText(failure));
      return kFileFailure;
    }
    return RunNightCommand(night, session, out, err);
  }

  // Start-up's warnings, in the order of the files.
  const SessionLoad load = LoadSession(session);
  if (!load.SettingsRead) say("Bad or missing skylarcs.ini file");
  // A table that could not be read at all is named with the system's reason
  // and ends the run; the lines' validation, which would only find the
  // stations missing, is not reported then.
  bool unread = false;
  auto sayUnreadable = [&](const char* name, const std::string& failure) {
    say(std::string("Bad or missing ") + name + " file");
    if (failure.empty()) return;
    say(session.ProgramDir + name + ": " + ErrorReportText(failure));
    unread = true;
  };
  if (!load.StationsRead) sayUnreadable("stations.ini", ReadFailure(session.ProgramDir + "stations.ini"));
  // A plotlines.ini that reads but does not validate is reported below.
  if (!load.LinesRead) {
    const std::string failure = ReadFailure(session.ProgramDir + "plotlines.ini");
    if (!failure.empty()) sayUnreadable("plotlines.ini", failure);
  }
  if (unread) return kFileFailure;
  // A cell that does not convert ends the run with the error reporter's text
  // alone, as it stops the program's validation.
  if (!load.CellsConverted) {
    say(ErrorReportText(session.ValidationError));
    return kInvalid;
  }
  if (!load.LinesRead || !session.ValidationError.empty()) {
    say("Bad or missing plotlines.ini file");
    if (!session.ValidationError.empty()) say(session.ValidationError);
    return kInvalid;
  }
  if (std::none_of(session.Lines.begin(), session.Lines.end(), [](const PositionLine& l) { return InUse(l); })) {
    say("There are no position lines to plot");
    return kInvalid;
  }

  BatchHost host;
  if (!DrawSavedView(session, place, host, say)) return kFileFailure;
  PlotPositionLines(host, session.Lines, session.View, session.RtwTime);

  const bool wantFix = options.Fix || !options.Png.empty() || !options.GeoJson.empty() || !options.Kml.empty() ||
                       !options.Chi2GeoJson.empty();
  // The candidates the pictures show: with the height fitted, those of the
  // analysis (the fix without a suspect line too), as the window shows them.
  std::vector<FixCandidate> candidates;
  FixAnalysis analysis;
  if (wantFix) {
    analysis = AnalyseFix(session.Lines, session.RtwTime, {.FitHeight = options.FitHeight, .LeaveOneOut = true});
    for (const ExcludedLine& line : analysis.Excluded) {
      say("line " + std::to_string(line.Index + 1) + " takes no part in the fix: " + line.Reason);
    }
    if (analysis.Candidates.empty()) say("no fix: " + analysis.Reason);
    if (options.FitHeight) {
      for (const FixResult& result : analysis.Candidates) candidates.push_back(AsCandidate(result));
    } else {
      candidates = FindFixes(session.Lines, session.RtwTime);
    }
  }

  // Every output is tried; a failure is reported and the others still written.
  int result = kDone;
  auto write = [&](const std::string& fileName, auto&& writer) {
    if (fileName.empty()) return;
    try {
      writer();
    } catch (const Exception& failure) {
      say(ErrorReportText(failure.what()));
      result = kFileFailure;
    }
  };
  write(options.Bmp, [&] { SaveBitmapFile(host.Image, options.Bmp); });
  if (!options.GeoJson.empty() || !options.Kml.empty()) {
    const ExportScene scene = MakeExportScene(session.Lines, session.RtwTime, session.PlotCells, candidates);
    for (const std::string& what : scene.LeftOut) say("the export leaves out " + what);
    write(options.GeoJson, [&] { SaveWholeFile(options.GeoJson, GeoJsonText(scene)); });
    write(options.Kml, [&] { SaveWholeFile(options.Kml, KmlText(scene)); });
  }
  write(options.Png, [&] {
    const std::vector<StationMark> marks = StationsInUse(session);
    QFont font("Sans Serif");
    font.setPixelSize(11);
    SavePngFile(ExportImage(host.Image, session.View, session.RtwTime, candidates, candidates.empty() ? -1 : 0, marks,
                            font),
                options.Png);
  });
  write(options.Chi2GeoJson, [&] {
    const Chi2Map map = ComputeChi2Map(session.Lines, session.RtwTime, analysis, ViewGrid(session.View, kChi2Step));
    SaveWholeFile(options.Chi2GeoJson, Chi2GeoJsonText(map.Contours));
  });
  if (options.Fix && !WriteOut(out, FixJsonText(analysis), err)) result = kFileFailure;
  const bool anyOutput = wantFix || !options.Bmp.empty();
  if (!anyOutput && !WriteOut(out, "files OK\n", err)) result = kFileFailure;
  return result;
}

}  // namespace skylarcs
