#include "batch/batch.h"

#include <QFont>
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "analysis/fix.h"
#include "batch/help_text.h"
#include "export/geo_export.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "picture/export_image.h"
#include "platform/bmp_file.h"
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
  std::string Dir, Bmp, Png, GeoJson, Kml;
  bool Fix = false;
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
    if (arg == "--bmp") target = &options.Bmp;
    else if (arg == "--png") target = &options.Png;
    else if (arg == "--geojson") target = &options.GeoJson;
    else if (arg == "--kml") target = &options.Kml;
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

// An output that would replace one of the program's own files is refused.
bool IsProgramFile(const std::string& output) {
  namespace fs = std::filesystem;
  const fs::path path(output);
  if (path.filename() == "map.bmp") return true;
  for (const char* name : {"skylarcs.ini", "stations.ini", "plotlines.ini", "earth.dat"}) {
    std::error_code ignored;
    const fs::path data(DataFilePath(name));
    if (fs::weakly_canonical(path, ignored) == fs::weakly_canonical(data, ignored)) return true;
    if (fs::exists(path, ignored) && fs::equivalent(path, data, ignored)) return true;
  }
  return false;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto say = [&err](const std::string& text) { err << "skylarcs-batch: " << text << "\n"; };
  Options options;
  if (!ParseOptions(args, options, err)) {
    err << "Try 'skylarcs-batch --help'.\n";
    return kUsage;
  }
  if (options.Help) {
    out << kBatchHelp;
    return kDone;
  }
  if (options.Version) {
    out << "skylarcs-batch " SKYLARCS_VERSION "\n";
    return kDone;
  }

  DecimalSeparator = LocaleDecimalSeparator();
  // A session of its own over the program-wide variables, which the map and
  // the plotter read; it is never saved.
  Session session(ProgramDir, MapView, RtwTime, Lines);
  session.ProgramDir = options.Dir.empty() ? ProgramFileDir() : options.Dir;
  if (session.ProgramDir.back() != '/') session.ProgramDir += '/';
  for (const std::string* output : {&options.Bmp, &options.Png, &options.GeoJson, &options.Kml}) {
    if (!output->empty() && IsProgramFile(*output)) {
      say("will not write the program's own file " + *output);
      return kUsage;
    }
  }

  // Start-up's warnings, in the order of the files.
  const SessionLoad load = LoadSession(session);
  if (!load.SettingsRead) say("Bad or missing skylarcs.ini file");
  if (!load.StationsRead) say("Bad or missing stations.ini file");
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
  try {
    GenerateMap(host, session.View);
  } catch (const Exception& failure) {
    say(DataFilePath("earth.dat") + ": " + ErrorReportText(failure.what()));
    return kFileFailure;
  }
  PlotPositionLines(host, session.Lines, session.View, session.RtwTime);

  const bool wantFix = options.Fix || !options.Png.empty() || !options.GeoJson.empty() || !options.Kml.empty();
  const std::vector<FixCandidate> candidates = wantFix ? FindFixes(session.Lines, session.RtwTime) : std::vector<FixCandidate>{};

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
  if (options.Fix) out << FixJsonText(candidates) << std::flush;
  return result;
}

}  // namespace skylarcs
