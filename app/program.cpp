#include "app/program.h"

#include <QApplication>
#include <QTimer>

#include "platform/qt/application.h"
#include "platform/qt/message_dlg.h"
#include "ui/desk.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/map_dialog.h"
#include "ui/plot_window.h"
#include "ui/station_window.h"

namespace skylarcs {

namespace {

// Creates a window and runs its creation handler; a failure that escapes the
// handler is reported and the window stays.
template <class Form>
void CreateForm(Form*& form, QWidget* parent) {
  form = new Form(parent);
  Application.Guard([&] { form->FormCreate(); });
}

// Runs a window's destruction handler, which writes its file, and destroys
// it; a failure is reported and the next window still gets its turn.
template <class Form>
void DestroyForm(Form*& form) {
  if (!form) return;
  Application.Guard([&] { form->FormDestroy(); });
  delete form;
  form = nullptr;
}

}  // namespace

void StartProgram() {
  CreateForm(Form1, nullptr);
  CreateForm(StnDBDlg, Form1);
  CreateForm(PlotBox, Form1);
  // The night's files after the tables, their warnings in that order too.
  LoadNightFiles();
  MapDlg = new TMapDlg(Form1);  // no creation handler
  Desk = new TDesk(*Form1);
}

void StopProgram() {
  delete MapDlg;  // no destruction handler
  MapDlg = nullptr;
  delete Desk;  // the non-modal windows: their helper threads end first
  Desk = nullptr;
  SaveNightFiles();
  DestroyForm(PlotBox);
  DestroyForm(StnDBDlg);
  DestroyForm(Form1);
}

int RunProgram() {
  StartProgram();
  Form1->show();
  // A request to end that came while the windows were created (a signal
  // during a warning) is carried out once the loop runs.
  if (Application.Terminated()) QTimer::singleShot(0, [] { Application.Terminate(); });
  int result = QApplication::exec();
  StopProgram();
  // Every file was tried; one that failed after a termination signal was
  // reported on standard error, and the status says so.
  if (result == 0 && ErrorsWentToStandardError()) result = 1;
  return result;
}

}  // namespace skylarcs
