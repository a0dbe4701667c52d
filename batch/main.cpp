// skylarcs-batch: reads the program's files from a folder, validates them as
// the program does, draws the map with the position lines and writes what the
// options ask for. It never writes the program's own files.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the files do
// not validate, 64 a wrong command line.

#include <QFont>
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "export/geo_export.h"
#include "geometry/path_delay.h"
#include "platform/bmp_file.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/qt/application.h"
#include "render/base_map.h"
#include "render/drawing_host.h"
#include "render/plotter.h"
#include "tables/line_table.h"
#include "tables/map_settings.h"
#include "tables/position_line.h"
#include "tables/station_table.h"
#include "ui/export_files.h"

namespace skylarcs {
namespace {

constexpr int kDone = 0;
constexpr int kFileFailure = 1;
constexpr int kInvalid = 2;
constexpr int kUsage = 64;

const char* const kHelp =
    "Usage: skylarcs-batch [OPTION]...\n"
    "Reads skylarcs.ini, stations.ini, plotlines.ini and earth.dat from the program's\n"
    "folder (or FOLDER), validates them as Skylarcs does at start-up and at \"Plot now\",\n"
    "draws the map of the saved view with the position lines, and writes:\n"
    "\n"
    "  --bmp FILE       the map with the lines as a BMP file, the same bytes as\n"
    "                   \"Plot now\" then File, Save in the program\n"
    "  --png FILE       the map with the fix candidates, their 95% ellipses and the\n"
    "                   stations in use, and a caption line, as a PNG image\n"
    "  --geojson FILE   the lines' bands, the candidates and the stations as GeoJSON\n"
    "  --kml FILE       the same as KML\n"
    "  --fix            the fix candidates as JSON on standard output\n"
    "  --dir FOLDER     read the four files from FOLDER\n"
    "  --help           show this text\n"
    "\n"
    "Without an output option it only validates. Warnings and errors go to standard\n"
    "error. It never writes skylarcs.ini, stations.ini, plotlines.ini or map.bmp.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 the files do not\n"
    "validate, 64 a wrong command line.\n";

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
};

void Say(const std::string& text) { std::cerr << "skylarcs-batch: " << text << "\n"; }

// Returns false, having said why, on a wrong command line.
bool ParseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    std::string* target = nullptr;
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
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
      Say("unknown option '" + arg + "'");
      return false;
    }
    if (k + 1 >= args.size() || args[k + 1].empty()) {
      Say("option '" + arg + "' needs a file name");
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

int Run(const Options& options) {
  ProgramDir = options.Dir.empty() ? ProgramFileDir() : options.Dir;
  if (ProgramDir.back() != '/') ProgramDir += '/';
  for (const std::string* output : {&options.Bmp, &options.Png, &options.GeoJson, &options.Kml}) {
    if (!output->empty() && IsProgramFile(*output)) {
      Say("will not write the program's own file " + *output);
      return kUsage;
    }
  }

  // Start-up's warnings, in the order of the files.
  if (!LoadMapSettings()) Say("Bad or missing skylarcs.ini file");
  TextGrid stations = MakeStationGrid();
  if (!LoadStations(stations)) Say("Bad or missing stations.ini file");
  TextGrid cells = MakePlotGrid();
  const bool read = ReadPlotLines(cells);

  // The RTW time goes through the position-line window's field, one decimal.
  std::string errorText;
  try {
    errorText = BuildPositionLines(FloatToStrF(RtwTime, 1), cells, stations);
  } catch (const Exception& failure) {
    Say(ErrorReportText(failure.what()));
    return kInvalid;
  }
  if (!read || !errorText.empty()) {
    Say("Bad or missing plotlines.ini file");
    if (!errorText.empty()) Say(errorText);
    return kInvalid;
  }
  if (std::none_of(Lines.begin(), Lines.end(), [](const PositionLine& l) { return InUse(l); })) {
    Say("There are no position lines to plot");
    return kInvalid;
  }

  BatchHost host;
  try {
    GenerateMap(host);
  } catch (const Exception& failure) {
    Say(DataFilePath("earth.dat") + ": " + ErrorReportText(failure.what()));
    return kFileFailure;
  }
  PlotPositionLines(host);

  const bool wantFix = options.Fix || !options.Png.empty() || !options.GeoJson.empty() || !options.Kml.empty();
  const std::vector<FixCandidate> candidates = wantFix ? FindFixes(Lines, RtwTime) : std::vector<FixCandidate>{};

  // Every output is tried; a failure is reported and the others still written.
  int result = kDone;
  auto write = [&](const std::string& fileName, auto&& writer) {
    if (fileName.empty()) return;
    try {
      writer();
    } catch (const Exception& failure) {
      Say(ErrorReportText(failure.what()));
      result = kFileFailure;
    }
  };
  write(options.Bmp, [&] { SaveBitmapFile(host.Image, options.Bmp); });
  if (!options.GeoJson.empty() || !options.Kml.empty()) {
    const ExportScene scene = MakeExportScene(Lines, RtwTime, cells, candidates);
    write(options.GeoJson, [&] { SaveWholeFile(options.GeoJson, GeoJsonText(scene)); });
    write(options.Kml, [&] { SaveWholeFile(options.Kml, KmlText(scene)); });
  }
  write(options.Png, [&] {
    const std::vector<TFixBox::StationMark> marks = StationsInUse(Lines, cells);
    QFont font("Sans Serif");
    font.setPixelSize(11);
    SavePngFile(ExportImage(host.Image, candidates, candidates.empty() ? -1 : 0, marks, font,
                            ExportCaption(MapView, RtwTime)),
                options.Png);
  });
  if (options.Fix) std::cout << FixJsonText(candidates) << std::flush;
  return result;
}

}  // namespace
}  // namespace skylarcs

int main(int argc, char* argv[]) {
  using namespace skylarcs;
  // Nothing is shown: fonts for the caption need a platform, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Standard error carries the files' messages; Qt's notes about its own
  // set-up would only bury them.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
  });
  QGuiApplication app(argc, argv);
  Application.Initialize();
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  Options options;
  if (!ParseOptions(args, options)) {
    std::cerr << "Try 'skylarcs-batch --help'.\n";
    return kUsage;
  }
  if (options.Help) {
    std::cout << kHelp;
    return kDone;
  }
  return Run(options);
}
