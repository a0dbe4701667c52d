// skylarcs-batch through Run: command lines on fixture folders, each with the
// standard output, standard error, exit status and files it must give; the
// help text as README.md quotes it.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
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
};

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
  if (files == Files::NoLinesInUse)
    for (int row = 0; row < 6; ++row) cells[row * 7] = cells[row * 7 + 2] = "";
  folder.WriteLines("plotlines.ini", cells);
  folder.Write("stations.ini", ReadFile(data / "starter" / "stations.ini"));
  if (files != Files::NoSettings) folder.Write("skylarcs.ini", ReadFile(data / "starter" / "skylarcs.ini"));
  if (files != Files::NoEarth) folder.Write("earth.dat", ReadFile(data / "earth.dat"));
}

// `text` with {dir} standing for the fixture folder and {out} for the output
// folder, each with its trailing separator, and {name} for the fixture
// folder's own name.
std::string Fill(std::string text, const TempFolder& folder, const TempFolder& output) {
  const std::string dir = folder.Dir(), out = output.Dir();
  const std::string name = fs::path(dir).parent_path().filename().string();
  const std::pair<std::string, std::string> marks[] = {{"{dir}", dir}, {"{out}", out}, {"{name}", name}};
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
    {"no files in the folder", Files::None, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 2, "",
     "skylarcs-batch: Bad or missing skylarcs.ini file\n"
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: Bad or missing plotlines.ini file\n",
     {}},
    {"no folder at all", Files::None, {"--dir", "{dir}nowhere", "--fix"}, 2, "",
     "skylarcs-batch: Bad or missing skylarcs.ini file\n"
     "skylarcs-batch: Bad or missing stations.ini file\n"
     "skylarcs-batch: Bad or missing plotlines.ini file\n",
     {}},
    {"no settings: the defaults, and on", Files::NoSettings, {"--dir", "{dir}", "--fix"}, 0, "{\"candidates\":[",
     "skylarcs-batch: Bad or missing skylarcs.ini file\n", {}},
    {"invalid table", Files::BadDelay, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 2, "",
     "skylarcs-batch: Bad or missing plotlines.ini file\nskylarcs-batch: Invalid Delay in plot 1\n", {}},
    {"a cell that does not convert", Files::BadHeight, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 2, "",
     "skylarcs-batch: 'abc' is not a valid floating point value.\n", {}},
    {"no lines in use", Files::NoLinesInUse, {"--dir", "{dir}", "--fix"}, 2, "",
     "skylarcs-batch: There are no position lines to plot\n", {}},
    {"no coastline", Files::NoEarth, {"--dir", "{dir}", "--bmp", "{out}o.bmp"}, 1, "",
     "skylarcs-batch: {dir}earth.dat: File not found.\n", {}},
    {"validation only", Files::Starter, {"--dir", "{dir}"}, 0, "", "", {}},
    {"fix as JSON",
     Files::Starter,
     {"--dir", "{dir}", "--fix"},
     0,
     "{\"candidates\":[\n{\"rank\":1,\"latitude\":44.43122627593387,\"longitude\":26.100735957148704,"
     "\"locator\":\"KN34bk\"",
     "",
     {}},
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
};

TEST(Batch, CommandLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::ProgramStateGuard guard;
    const TempFolder folder, output;
    MakeFiles(c.files, folder);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Fill(arg, folder, output));
    const std::map<std::string, std::string> before = {
        {"plotlines.ini", folder.Read("plotlines.ini")},
        {"stations.ini", folder.Read("stations.ini")},
        {"skylarcs.ini", folder.Read("skylarcs.ini")}};

    std::ostringstream out, err;
    const int status = skylarcs::Run(args, out, err);

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out.str().substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(out.str(), "");
    }
    EXPECT_EQ(err.str(), Fill(c.err, folder, output));
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(output.Dir())) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, c.written);
    // The program's files are never written, map.bmp never made.
    for (const auto& [file, bytes] : before) EXPECT_EQ(folder.Read(file), bytes) << file;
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
