#include "app/program.h"

#include <QApplication>

#include "app/map_settings.h"
#include "platform/program_files.h"
#include "platform/qt/application.h"
#include "render/base_map.h"
#include "tables/position_line.h"
#include "ui/main_window.h"

namespace skylarcs {

std::string (*ProgramDirLocator)() = ProgramFileDir;

void TForm1::FormCreate() {
  ProgramDir = ProgramDirLocator();
  LoadMapSettings();
  GenerateMap(*this);
  for (PositionLine& line : Lines) line.Near.Lat = NoStation;
}

void TForm1::FormDestroy() { SaveMapSettings(); }

void StartProgram() {
  Form1 = new TForm1;
  Application.Guard([] { Form1->FormCreate(); });
}

void StopProgram() {
  if (Form1) {
    Application.Guard([] { Form1->FormDestroy(); });
    delete Form1;
    Form1 = nullptr;
  }
}

int RunProgram() {
  StartProgram();
  Form1->show();
  int result = QApplication::exec();
  StopProgram();
  return result;
}

}  // namespace skylarcs
