#include "batch/batch.h"

#include <unistd.h>

#include <QFont>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <utility>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "analysis/fix_analysis.h"
#include "analysis/fix_report.h"
#include "batch/help_text.h"
#include "export/geo_export.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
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
};

// Returns false, having said why, on a wrong command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::ostream& err) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    std::string* target = nullptr;
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
      continue;
    }
    if (arg == "--version") {
      options.Version = true;
      continue;
    }
    if (arg == "--fix") {
      options.Fix = true;
      continue;
    }
    if (arg == "--fit-height") {
      options.FitHeight = true;
      continue;
    }
    if (arg == "--bmp") target = &options.Bmp;
    else if (arg == "--png") target = &options.Png;
    else if (arg == "--geojson") target = &options.GeoJson;
    else if (arg == "--kml") target = &options.Kml;
    else if (arg == "--chi2-geojson") target = &options.Chi2GeoJson;
    else if (arg == "--dir") target = &options.Dir;
    if (!target) {
      err << "skylarcs-batch: unknown option '" << arg << "'\n";
      return false;
    }
    if (k + 1 >= args.size() || args[k + 1].empty()) {
      err << "skylarcs-batch: option '" << arg << "' needs a file name\n";
      return false;
    }
    *target = args[++k];
  }
  return true;
}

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
      {"--bmp", &options.Bmp},         {"--png", &options.Png}, {"--geojson", &options.GeoJson},
      {"--kml", &options.Kml},         {"--chi2-geojson", &options.Chi2GeoJson}};
  for (const auto& [option, output] : outputs) {
    if (!output->empty() && IsProgramFile(*output)) {
      say("will not write the program's own file " + *output);
      return kUsage;
    }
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

  // A folder of tables alone draws with the coastline beside the program.
  const std::string dataFolder = session.ProgramDir;
  if (!std::filesystem::exists(DataFilePath("earth.dat"))) session.ProgramDir = place.ProgramFolder;
  BatchHost host;
  try {
    GenerateMap(host, session.View);
  } catch (const Exception& failure) {
    say(DataFilePath("earth.dat") + ": " + ErrorReportText(failure.what()));
    return kFileFailure;
  }
  session.ProgramDir = dataFolder;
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
