/*
 * Edits the position-line table and the RTW time directly in the program session, so there is no
 * working copy to discard. FormCreate loads the table and validates it, putting the default table
 * in place of a bad one. After that, grid and field change the session as the user types. Each
 * close runs through done and FormCloseQuery, which validates again by BuildPositionLines, and
 * FormDestroy writes the table out.
 */
#include "ui/plot_window.h"

#include "platform/number_text.h"
#include "platform/qt/application.h"
#include "platform/qt/message_dlg.h"
#include "geometry/path_delay.h"
#include "ui/session_signals.h"

namespace skylarcs {

TPlotBox* PlotBox = nullptr;

TPlotBox::TPlotBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Set Position Line Plot");
  ApplyWindowFont(this);
  resize(497, 193);  // a 505 x 220 window with its frame

  Label1 = new TColumnTitles(
      "     Near Stn     Height     Far Stn      Height    Delay mS      Width mS          Colour", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 6, 484, 16);
  // The titles take the same PlotColumnWidths that FormCreate gives the grid, so a width changed
  // there moves both together.
  Label1->SetColumnWidths(std::vector<int>(PlotColumnWidths.begin(), PlotColumnWidths.end()), 1);

  PlotGrid = new TStringGrid(Cells, TStringGrid::GridLines::All, this);
  PlotGrid->setObjectName("PlotGrid");
  PlotGrid->SetRowHeight(20);
  PlotGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PlotGrid->setGeometry(8, 24, 484, 125);

  Label3 = new QLabel("RTW time mS", this);
  Label3->setObjectName("Label3");
  Label3->setGeometry(8, 160, 80, 21);
  Edit1 = new QLineEdit("not set", this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(90, 160, 81, 21);
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setGeometry(407, 156, 85, 27);
  // In a QDialog an auto-default button answers Enter, so without this Enter in the RTW time field
  // would close the window.
  CloseBtn->setAutoDefault(false);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
  // The field shows the session's RtwText and every edit goes straight back.
  ProgramSession().RtwText = Edit1->text().toLatin1().toStdString();
  // Connected only after the field has its first text, hence the direct assignment before it. It
  // also fires when ShowRtwText changes the text, which merely stores the same text again.
  connect(Edit1, &QLineEdit::textChanged, this,
          [](const QString& text) { ProgramSession().RtwText = text.toLatin1().toStdString(); });
}

void TPlotBox::ShowRtwText() { Edit1->setText(QString::fromLatin1(ProgramSession().RtwText)); }

void TPlotBox::BuildPositionLines(std::string& errorText) {
  Session& session = ProgramSession();
  session.RtwText = Edit1->text().toLatin1().toStdString();
  ValidateProgramSession();
  errorText = session.ValidationError;
}

// The RTW text must be in the field before BuildPositionLines runs, because that method copies the
// field back into the session before validating.
void TPlotBox::FormCreate() {
  Session& session = ProgramSession();
  session.RtwText = FloatToStrF(session.RtwTime, 1);
  ShowRtwText();
  for (int col = 0; col < kPlotCols; ++col) PlotGrid->SetColWidth(col, PlotColumnWidths[col]);
  const bool read = ReadPlotLines(session);
  PlotGrid->Refresh();
  std::string errorText;
  BuildPositionLines(errorText);
  // Only a table that was read is backed up; KeepOriginal becomes true when BackUpPlotLines
  // returns false.
  if (!errorText.empty() || !read) {
    // The file's table is kept beside it before the default replaces it.
    if (read) Cells.KeepOriginal = !BackUpPlotLines(session);
    SetDefaultPlotTable(Cells);
    PlotGrid->Refresh();
    MessageDlg("Bad or missing plotlines.ini file", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  }
}

void TPlotBox::FormDestroy() { WritePlotLines(ProgramSession()); }

bool TPlotBox::FormCloseQuery() {
  // A cell still being edited must reach Cells first, or the validation would judge its old text.
  PlotGrid->CommitPendingEdit();
  std::string errorText;
  if (!Application.Guard([&] { BuildPositionLines(errorText); })) {
    SelectErrorCell();
    return false;
  }
  if (!errorText.empty()) {
    MessageDlg(ValidationMessage(errorText, ProgramSession().ValidationPlace), TMsgDlgType::mtError,
               TMsgDlgButtons::mbOK);
    SelectErrorCell();
  }
  return true;
}

// Row -1 stands for the RTW time field, which takes the focus only while the window is visible; a
// row of 0 or more is a grid cell.
void TPlotBox::SelectErrorCell() {
  const ValidationErrorPlace& place = ProgramSession().ValidationPlace;
  if (place.Row == -1 && isVisible()) {
    Edit1->setFocus();
    Edit1->selectAll();
  } else if (place.Row >= 0) {
    PlotGrid->SelectCell(place.Col, place.Row);
  }
}

void TPlotBox::done(int result) {
  if (!FormCloseQuery()) return;
  QDialog::done(result);
}

}  // namespace skylarcs
