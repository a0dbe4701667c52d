// skylarcs-batch through Run: command lines on fixture folders, each with the
// standard output, standard error, exit status and files it must give; the
// help text as README.md quotes it.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's files as a user's folder holds them.
enum class Files {
  Starter,       // the starter files and earth.dat
  None,          // an empty folder
  BadDelay,      // the first line's delay "7,5x"
  BadHeight,     // the first line's near height "abc": a cell that does not convert
  NoLinesInUse,  // no line names a station
  NoEarth,       // earth.dat missing
  NoSettings,    // skylarcs.ini missing
  NoStations,    // stations.ini missing
  NoLines,       // plotlines.ini missing
  StationsFolder,  // a folder where stations.ini should be: it exists but cannot be read
  FarStation,    // LONDON, line 1's only station, at longitude -1E25
  Commas,        // the starter files with their numbers written as "138,5", as under de_DE
  FullStops,     // the same written as "138.5"
  FarDelay,      // the first line's delay 1000 ms, which no place gives
  OneLineLeft,   // the first three lines' delays beyond what any place gives
};

// A number the starter files write as "7507E-3" in fixed point ("7,507" with
// a comma), as a program writes it; other text unchanged.
std::string FixedPoint(const std::string& text, char mark) {
  const std::size_t e = text.find("E-");
  if (e == std::string::npos || e == 0 || text.find_first_not_of("-0123456789") != e) return text;
  const bool negative = text[0] == '-';
  std::string digits = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  const std::size_t decimals = std::stoul(text.substr(e + 2));
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  digits.insert(digits.size() - decimals, 1, mark);
  return (negative ? "-" : "") + digits;
}

// Writes `files` into `folder`, the position-line table changed cell by cell
// (row r, column c is line 7 r + c of plotlines.ini).
void MakeFiles(Files files, const TempFolder& folder) {
  if (files == Files::None) return;
  const fs::path data(SKYLARCS_DATA_DIR);
  std::istringstream table(ReadFile(data / "starter" / "plotlines.ini"));
  std::vector<std::string> cells;
  for (std::string line; std::getline(table, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    cells.push_back(line);
  }
  if (files == Files::BadDelay) cells[4] = "7,5x";
  if (files == Files::BadHeight) cells[1] = "abc";
  if (files == Files::FarDelay || files == Files::OneLineLeft) cells[4] = "1000";
  if (files == Files::OneLineLeft) {
    cells[11] = "-50";
    cells[18] = "1E150";
  }
  if (files == Files::NoLinesInUse)
    for (int row = 0; row < 6; ++row) cells[row * 7] = cells[row * 7 + 2] = "";
  const char mark = files == Files::Commas ? ',' : '.';
  const bool fixedPoint = files == Files::Commas || files == Files::FullStops;
  if (fixedPoint)
    for (std::string& cell : cells) cell = FixedPoint(cell, mark);
  if (files != Files::NoLines) folder.WriteLines("plotlines.ini", cells);
  std::string stations = ReadFile(data / "starter" / "stations.ini");
  if (files == Files::FarStation) stations.replace(stations.find("51.51  -0.13"), 12, "51.51  -1E25");
  if (files == Files::StationsFolder) fs::create_directory(folder.File("stations.ini"));
  else if (files != Files::NoStations) folder.Write("stations.ini", stations);
  std::string settings = ReadFile(data / "starter" / "skylarcs.ini");
  if (fixedPoint) settings.replace(settings.find("1385E-1"), 7, FixedPoint("1385E-1", mark));
  if (files != Files::NoSettings) folder.Write("skylarcs.ini", settings);
  if (files != Files::NoEarth) folder.Write("earth.dat", ReadFile(data / "earth.dat"));
}

// `text` with {dir} standing for the fixture folder and {out} for the output
// folder, each with its trailing separator, {name} for the fixture folder's
// own name, {rel} for the fixture folder as seen from the output folder and
// {back} for the output folder as seen from the fixture folder, {prog} for
// the folder Run takes for the program's.
std::string Fill(std::string text, const TempFolder& folder, const TempFolder& output, const TempFolder& program) {
  const std::string dir = folder.Dir(), out = output.Dir(), prog = program.Dir();
  const std::string name = fs::path(dir).parent_path().filename().string();
  const std::string rel = fs::relative(dir, out).string() + "/", back = fs::relative(out, dir).string() + "/";
  const std::pair<std::string, std::string> marks[] = {
      {"{dir}", dir}, {"{out}", out}, {"{name}", name}, {"{rel}", rel}, {"{back}", back}, {"{prog}", prog}};
  for (const auto& [mark, value] : marks)
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

std::string Md5(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// The starter files' map with their lines as skylarcs-batch wrote it before
// its run became a library, the same bytes as the program's File, Save.
const char* const kStarterBmpMd5 = "9d7922a85b9c496474f8ef300c2d87ac";

const char* const kUsageHint = "Try 'skylarcs-batch --help'.\n";

struct Case {
  const char* name;
  Files files;
  std::vector<std::string> args;
  int status;
  std::string outStart;  // the standard output begins with it
  std::string err;       // the whole standard error
  std::set<std::string> written;  // the files in {out} afterwards
  // Symbolic links made in {out} before the run: name, then target.
  std::vector<std::pair<std::string, std::string>> links = {};
  bool fullOut = false;  // standard output fails every write, as on a full disk
  char mark = '.';        // the decimal mark of the run's regional settings
  bool earthBesideProgram = false;  // the program's folder holds earth.dat
};

// A stream buffer that takes nothing, as standard output on a full disk.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int sync() override { return -1; }
};

const std::vector<Case> kCases = {
    {"help", Files::None, {"--help"}, 0, "Usage: skylarcs-batch [OPTION]...\n", "", {}},
    {"help, short", Files::None, {"-h"}, 0, "Usage: skylarcs-batch [OPTION]...\n", "", {}},
    {"help before outputs", Files::Starter, {"--dir", "{dir}", "--fix", "--help"}, 0, "Usage: ", "", {}},
    {"version", Files::None, {"--version"}, 0, "skylarcs-batch " SKYLARCS_VERSION "\n", "", {}},
    {"unknown option", Files::Starter, {"--colour", "red"}, 64, "",
     "skylarcs-batch: unknown option '--colour'\n" + std::string(kUsageHint), {}},
    {"unknown option after help", Files::Starter, {"--help", "--colour"}, 64, "",
     "skylarcs-batch: unknown option '--colour'\n" + std::string(kUsageHint), {}},
    {"option without a file", Files::Starter, {"--fix", "--png"}, 64, "",
     "skylarcs-batch: option '--png' needs a file name\n" + std::string(kUsageHint), {}},
    {"option with an empty file name", Files::Starter, {"--bmp", "", "--fix"}, 64, "",
     "skylarcs-batch: option '--bmp' needs a file name\n" + std::string(kUsageHint), {}},
    {"no files in the folder", Files::None, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 1, "",
     "skylarcs-batch: Bad or missing skylarcs.ini file\n"
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: {dir}stations.ini: File not found.\n"
     "skylarcs-batch: Bad or missing plotlines.ini file\n"
     "skylarcs-batch: {dir}plotlines.ini: File not found.\n",
     {}},
    // 2026-12-16: it named each file missing instead of the folder.
    {"no folder at all", Files::None, {"--dir", "{dir}nowhere", "--fix"}, 1, "",
     "skylarcs-batch: {dir}nowhere: Folder not found.\n", {}},
    {"no folder at all, only checking", Files::None, {"--dir", "{dir}nowhere/"}, 1, "",
     "skylarcs-batch: {dir}nowhere/: Folder not found.\n", {}},
    {"no stations: that file alone is named", Files::NoStations, {"--dir", "{dir}", "--fix"}, 1, "",
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: {dir}stations.ini: File not found.\n",
     {}},
    {"stations that cannot be read", Files::StationsFolder, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 1, "",
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: {dir}stations.ini: File access denied.\n",
     {}},
    {"no position lines", Files::NoLines, {"--dir", "{dir}", "--fix"}, 1, "",
     "skylarcs-batch: Bad or missing plotlines.ini file\n"
     "skylarcs-batch: {dir}plotlines.ini: File not found.\n",
     {}},
    {"no settings: the defaults, and on", Files::NoSettings, {"--dir", "{dir}", "--fix"}, 0, "{\"candidates\":[",
     "skylarcs-batch: Bad or missing skylarcs.ini file\n", {}},
    {"invalid table", Files::BadDelay, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 2, "",
     "skylarcs-batch: Bad or missing plotlines.ini file\nskylarcs-batch: Invalid Delay in plot 1\n", {}},
    {"a cell that does not convert", Files::BadHeight, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 2, "",
     "skylarcs-batch: 'abc' is not a valid floating point value.\n", {}},
    {"no lines in use", Files::NoLinesInUse, {"--dir", "{dir}", "--fix"}, 2, "",
     "skylarcs-batch: There are no position lines to plot\n", {}},
    {"no coastline here nor beside the program", Files::NoEarth, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 1, "",
     "skylarcs-batch: {prog}earth.dat: File not found.\n", {}},
    {"the coastline beside the program", Files::NoEarth, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 0, "", "",
     {"o.bmp"}, {}, false, '.', true},
    {"validation only", Files::Starter, {"--dir", "{dir}"}, 0, "files OK\n", "", {}},
    {"validation only, an invalid table", Files::BadDelay, {"--dir", "{dir}"}, 2, "",
     "skylarcs-batch: Bad or missing plotlines.ini file\nskylarcs-batch: Invalid Delay in plot 1\n", {}},
    {"validation only, the coastline beside the program", Files::NoEarth, {"--dir", "{dir}"}, 0, "files OK\n", "",
     {}, {}, false, '.', true},
    // 2026-12-16: files written under de_DE failed under cron's C locale.
    {"written with commas, read under a full stop", Files::Commas, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 0, "",
     "", {"o.bmp"}},
    {"written with full stops, read under a comma", Files::FullStops, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 0,
     "", "", {"o.bmp"}, {}, false, ','},
    {"written with commas, read under a comma", Files::Commas, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 0, "", "",
     {"o.bmp"}, {}, false, ','},
    {"fix as JSON",
     Files::Starter,
     {"--dir", "{dir}", "--fix"},
     0,
     "{\"candidates\":[\n{\"rank\":1,\"latitude\":44.431226275933874,\"longitude\":26.100735957148704,"
     "\"locator\":\"KN34bk\"",
     "",
     {}},
    {"fix as JSON with the fitted height", Files::Starter, {"--dir", "{dir}", "--fix", "--fit-height"}, 0,
     "{\"candidates\":[\n{\"rank\":1,\"latitude\":44.4", "", {}},
    {"a line no place fits", Files::FarDelay, {"--dir", "{dir}", "--fix"}, 0, "{\"candidates\":[\n{\"rank\":1,",
     "skylarcs-batch: line 1 takes no part in the fix: no place on Earth gives 1000 ms by the short path\n", {}},
    {"an empty fix says why", Files::OneLineLeft, {"--dir", "{dir}", "--fix"}, 0, "{\"candidates\":[\n]}\n",
     "skylarcs-batch: line 1 takes no part in the fix: no place on Earth gives 1000 ms by the short path\n"
     "skylarcs-batch: line 2 takes no part in the fix: no place on Earth gives a difference of -50 ms between its "
     "two stations\n"
     "skylarcs-batch: line 3 takes no part in the fix: no place on Earth gives a difference of 1E150 ms between its "
     "two stations\n"
     "skylarcs-batch: no fix: only one line takes part; a fix needs two\n",
     {}},
    {"chi-square contours", Files::Starter, {"--dir", "{dir}", "--chi2-geojson", "{out}o.chi2.geojson"}, 0, "", "",
     {"o.chi2.geojson"}},
    {"BMP", Files::Starter, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 0, "", "", {"o.bmp"}},
    {"every output", Files::Starter,
     {"--dir", "{dir}", "--png", "{out}o.png", "--bmp", "{out}o.bmp", "--kml", "{out}o.kml", "--geojson",
      "{out}o.geojson", "--fix"},
     0, "{\"candidates\":[", "", {"o.png", "o.bmp", "o.kml", "o.geojson"}},
    {"every output tried", Files::Starter,
     {"--dir", "{dir}", "--bmp", "{out}no/such/o.bmp", "--png", "{out}o.png", "--geojson", "{out}no/o.geojson",
      "--kml", "{out}o.kml", "--fix"},
     1, "{\"candidates\":[",
     "skylarcs-batch: Cannot create file {out}no/such/o.bmp.\n"
     "skylarcs-batch: Cannot create file {out}no/o.geojson.\n",
     {"o.png", "o.kml"}},
    {"map.bmp refused", Files::Starter, {"--dir", "{dir}", "--bmp", "{out}map.bmp"}, 64, "",
     "skylarcs-batch: will not write the program's own file {out}map.bmp\n", {}},
    {"the table refused", Files::Starter, {"--dir", "{dir}", "--kml", "{dir}plotlines.ini"}, 64, "",
     "skylarcs-batch: will not write the program's own file {dir}plotlines.ini\n", {}},
    {"the coastline refused by another way", Files::Starter, {"--dir", "{dir}", "--png", "{dir}../{name}/earth.dat"},
     64, "", "skylarcs-batch: will not write the program's own file {dir}../{name}/earth.dat\n", {}},
    {"the settings refused before an error", Files::BadDelay, {"--dir", "{dir}", "--geojson", "{dir}skylarcs.ini"},
     64, "", "skylarcs-batch: will not write the program's own file {dir}skylarcs.ini\n", {}},
    {"a dangling link to the settings refused", Files::NoSettings, {"--dir", "{dir}", "--bmp", "{out}l.bmp"}, 64, "",
     "skylarcs-batch: will not write the program's own file {out}l.bmp\n", {"l.bmp"},
     {{"l.bmp", "{dir}skylarcs.ini"}}},
    {"a chain of relative dangling links to the stations refused", Files::NoStations,
     {"--dir", "{dir}", "--kml", "{out}l.kml"}, 64, "",
     "skylarcs-batch: will not write the program's own file {out}l.kml\n", {"l.kml", "m"},
     {{"l.kml", "m"}, {"m", "{rel}stations.ini"}}},
    {"one file named twice", Files::Starter, {"--dir", "{dir}", "--geojson", "{out}a", "--kml", "{out}a"}, 64, "",
     "skylarcs-batch: options '--geojson' and '--kml' name the same file {out}a\n", {}},
    {"one file named twice, once with a dot", Files::Starter, {"--dir", "{dir}", "--kml", "{out}a", "--bmp", "{out}./a"},
     64, "", "skylarcs-batch: options '--bmp' and '--kml' name the same file {out}a\n", {}},
    {"one file named twice, once through the parent folder", Files::Starter,
     {"--dir", "{dir}", "--png", "{out}a.png", "--geojson", "{dir}{back}a.png"}, 64, "",
     "skylarcs-batch: options '--png' and '--geojson' name the same file {dir}{back}a.png\n", {}},
    {"the fix into a full standard output", Files::Starter, {"--dir", "{dir}", "--fix"}, 1, "",
     "skylarcs-batch: standard output: Disk full.\n", {}, {}, true},
    {"the help into a full standard output", Files::None, {"--help"}, 1, "",
     "skylarcs-batch: standard output: Disk full.\n", {}, {}, true},
    {"a station far beyond the globe left out of the exports", Files::FarStation,
     {"--dir", "{dir}", "--geojson", "{out}o.geojson", "--kml", "{out}o.kml"}, 0, "",
     "skylarcs-batch: the export leaves out line 1 (LONDON): its band cannot be traced\n"
     "skylarcs-batch: the export leaves out line 4 (MOSCOW - LONDON): its band cannot be traced\n"
     "skylarcs-batch: the export leaves out station LONDON: its position is out of range\n",
     {"o.geojson", "o.kml"}},
};

// A file's bytes, "(folder)" for a folder in its place, "(none)" for nothing.
std::string Bytes(const TempFolder& folder, const std::string& name) {
  const fs::path path = folder.File(name);
  if (fs::is_directory(path)) return "(folder)";
  if (!fs::exists(path)) return "(none)";
  return folder.Read(name);
}

TEST(Batch, CommandLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramStateGuard guard;
    const TempFolder folder, output, program;
    MakeFiles(c.files, folder);
    if (c.earthBesideProgram) program.Write("earth.dat", ReadFile(fs::path(SKYLARCS_DATA_DIR) / "earth.dat"));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Fill(arg, folder, output, program));
    for (const auto& [name, target] : c.links)
      fs::create_symlink(Fill(target, folder, output, program), output.File(name));
    const std::map<std::string, std::string> before = {
        {"plotlines.ini", Bytes(folder, "plotlines.ini")},
        {"stations.ini", Bytes(folder, "stations.ini")},
        {"skylarcs.ini", Bytes(folder, "skylarcs.ini")}};

    std::ostringstream out, err;
    FullBuffer full;
    std::ostream fullOut(&full);
    const int status = skylarcs::Run(args, c.fullOut ? fullOut : out, err, BatchPlace{program.Dir(), c.mark});

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.str().substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(err.str(), Fill(c.err, folder, output, program));
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(output.Dir())) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, c.written);
    for (const std::string& name : written) {
      if (name.find('.') == std::string::npos || fs::is_symlink(output.File(name))) continue;
      // Every output is text or an image, never raw memory: no control bytes
      // in the text formats.
      if (name.ends_with(".geojson") || name.ends_with(".kml")) {
        const std::string text = output.Read(name);
        EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                [](char b) { return static_cast<unsigned char>(b) < 0x20 && b != '\n'; }),
                  0)
            << name;
        if (c.files == Files::FarStation) {
          EXPECT_EQ(text.find("LONDON"), std::string::npos) << name;
        }
        if (name.ends_with(".chi2.geojson")) {
          EXPECT_NE(text.find("\"kind\":\"chi2contour\",\"level\":3"), std::string::npos);
        }
      }
    }
    // The program's files are never written, map.bmp never made.
    for (const auto& [file, bytes] : before) EXPECT_EQ(Bytes(folder, file), bytes) << file;
    EXPECT_FALSE(fs::exists(folder.File("map.bmp")));

    if (written.count("o.bmp")) {
      EXPECT_EQ(Md5(output.Read("o.bmp")), kStarterBmpMd5);
    }
    if (written.count("o.png")) {
      const QImage image(QString::fromStdString(output.File("o.png")), "PNG");
      EXPECT_EQ(image.width(), 720);
      EXPECT_EQ(image.height(), 380);
    }
  }
}

// With the height fitted, each candidate of the JSON gives it with its
// 1-sigma: the starter lines were worked out at 300 km.
TEST(Batch, FittedHeightInTheFixJson) {
  const testing::ProgramStateGuard guard;
  const TempFolder folder, program;
  MakeFiles(Files::Starter, folder);
  std::ostringstream out, err;
  ASSERT_EQ(skylarcs::Run({"--dir", folder.Dir(), "--fix", "--fit-height"}, out, err, BatchPlace{program.Dir(), '.'}),
            0);
  const std::string json = out.str();
  const std::size_t at = json.find("\"heightKm\":");
  ASSERT_NE(at, std::string::npos) << json;
  EXPECT_NEAR(std::stod(json.substr(at + 11)), 300, 30);
  EXPECT_NE(json.find("\"heightSigmaKm\":"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

// The README quotes the help text under its heading, in a fenced block.
TEST(Batch, ReadmeQuotesTheHelpText) {
  std::istringstream readme(ReadFile(SKYLARCS_README));
  std::string line, quoted;
  while (std::getline(readme, line) && line != "### `skylarcs-batch --help`") {
  }
  ASSERT_TRUE(readme) << "no heading ### `skylarcs-batch --help` in README.md";
  while (std::getline(readme, line) && line.rfind("```", 0) != 0) {
  }
  ASSERT_TRUE(readme) << "no fenced block under the heading";
  while (std::getline(readme, line) && line != "```") quoted += line + "\n";
  ASSERT_TRUE(readme) << "the fenced block does not end";

  std::ostringstream out, err;
  ASSERT_EQ(skylarcs::Run({"--help"}, out, err), 0);
  EXPECT_EQ(quoted, out.str());
}

}  // namespace
}  // namespace skylarcs

int main(int argc, char** argv) {
  // Fonts for the PNG's caption need a platform, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
