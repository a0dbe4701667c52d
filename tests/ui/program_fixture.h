// Runs the program's start and stop sequences on a folder of fixture files,
// answering every message box and recording it.
#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/number_text.h"
#include "platform/qt/message_dlg.h"
#include "ui/main_window.h"

namespace skylarcs::testing {

class ProgramFixture {
 public:
  ProgramFixture() {
    dir_ = folder_.path().toStdString() + "/";
    current_ = this;
    ProgramDirLocator = [] { return current_->dir_; };
    MessageBoxHook = [](const MessageBoxRequest& box) {
      current_->boxes.push_back(box.Caption + ": " + box.Text);
      return box.Buttons == TMsgDlgButtons::mbYesNo ? current_->answer : static_cast<int>(mrOk);
    };
    // Readable tables with nothing in them: no warnings about them.
    Write("earth.dat", "");
    Write("stations.ini", "");
    std::string emptyTable;
    for (int i = 0; i < 42; ++i) emptyTable += "\r\n";
    Write("plotlines.ini", emptyTable);
  }
  ~ProgramFixture() {
    MessageBoxHook = nullptr;
    DecimalSeparator = '.';
    current_ = nullptr;
  }

  std::string Path(const std::string& name) const { return dir_ + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Remove(const std::string& name) const { std::remove(Path(name).c_str()); }

  std::vector<std::string> boxes;
  int answer = mrYes;

 private:
  QTemporaryDir folder_;
  std::string dir_;
  static inline ProgramFixture* current_ = nullptr;
};

}  // namespace skylarcs::testing
