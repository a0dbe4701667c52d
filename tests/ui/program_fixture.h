// Runs the program's start and stop sequences on a folder of fixture files,
// answering every message box and recording it.
#pragma once

#include <QtTest>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/number_text.h"
#include "platform/qt/message_dlg.h"
#include "ui/main_window.h"
#include "tests/support/temp_folder.h"

namespace skylarcs::testing {

// The bytes of a file of the repository's data/ folder ("starter/plotlines.ini",
// "earth.dat"); empty where it cannot be read.
inline std::string DataFile(const std::string& name) {
  std::ifstream in(SKYLARCS_DATA_DIR "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Settings of a Full World view at the default RTW time, and two stations.
inline const std::string kFullWorldSettings = "138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n";
inline const std::string kTwoStations = "ALPHA  51.5  -0.1\r\nBRAVO  40  10\r\n";

// plotlines.ini with these rows of seven cells first, the rest empty.
inline std::string PlotLinesFile(const std::vector<std::vector<std::string>>& rows) {
  std::string file;
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 7; ++c) file += (r < rows.size() ? rows[r][c] : std::string()) + "\r\n";
  return file;
}

class ProgramFixture {
 public:
  ProgramFixture() {
    dir_ = folder_.Dir();
    current_ = this;
    ProgramDirLocator = [] { return current_->dir_; };
    MessageBoxHook = [](const MessageBoxRequest& box) {
      current_->boxes.push_back(box.Caption + ": " + box.Text);
      return box.Buttons == TMsgDlgButtons::mbYesNo ? current_->answer : static_cast<int>(mrOk);
    };
    // Readable tables with nothing in them: no warnings about them.
    Write("earth.dat", "");
    Write("stations.ini", "");
    folder_.WriteLines("plotlines.ini", std::vector<std::string>(42));
  }
  ~ProgramFixture() {
    MessageBoxHook = nullptr;
    DecimalSeparator = '.';
    current_ = nullptr;
  }

  std::string Path(const std::string& name) const { return folder_.File(name); }
  void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return folder_.Read(name); }
  void Remove(const std::string& name) const { folder_.Remove(name); }

  std::vector<std::string> boxes;
  int answer = mrYes;

 private:
  TempFolder folder_;
  std::string dir_;
  static inline ProgramFixture* current_ = nullptr;
};

// The example night of data/examples: its station table, catalogue and
// settings, and earth.dat, written into the fixture's folder.
inline void WriteExampleNight(const ProgramFixture& fixture) {
  fixture.Write("stations.ini", DataFile("examples/stations.ini"));
  fixture.Write("sounders.csv", DataFile("examples/sounders.csv"));
  fixture.Write("skylarcs.ini", "138.5\r\n0\r\n0\r\n1\r\nfull\r\n");
  fixture.Write("earth.dat", DataFile("earth.dat"));
}

// The example night's detection files, one per station.
inline std::vector<std::string> ExampleDetectionFiles() {
  std::vector<std::string> files;
  for (const char* station : {"LONDON", "MADRID", "OSLO", "ROME", "WARSAW"})
    files.push_back(SKYLARCS_DATA_DIR "/examples/detections-" + std::string(station) + ".csv");
  return files;
}

}  // namespace skylarcs::testing
