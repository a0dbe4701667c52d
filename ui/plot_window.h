// The position-line window "Set Position Line Plot": the table's grid and
// the RTW time field, editing the program session's PlotCells and RtwText in
// place. Closing it validates the table and reports the first error, but
// does not refuse the close on account of it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/qt/components.h"
#include "platform/qt/string_grid.h"
#include "session/session.h"
#include "tables/line_table.h"

namespace skylarcs {

class TPlotBox : public QDialog {
  Q_OBJECT
 public:
  explicit TPlotBox(QWidget* parent = nullptr);

  // Fills the RTW time field, loads plotlines.ini and validates it; a table
  // that cannot be read or fails validation is replaced by the default table,
  // with the warning "Bad or missing plotlines.ini file".
  void FormCreate();
  // Writes plotlines.ini from the grid, valid or not.
  void FormDestroy();
  // Validates; an error goes into an Error box and the window closes anyway.
  // A cell that does not convert keeps the window open (the failure goes to
  // the error reporter). Returns whether the window may close.
  bool FormCloseQuery();
  void CloseBtnClick() { close(); }

  // Validates the program session (the table into Lines and RtwTime, the
  // stations looked up in its station table); errorText receives the first
  // error, if any.
  void BuildPositionLines(std::string& errorText);
  // Shows the session's RtwText in the RTW time field.
  void ShowRtwText();
  // Selects the cell (or the RTW time field) of the last validation's first
  // error, so that the table shows it when it is next open.
  void SelectErrorCell();

  TextGrid& Cells = ProgramSession().PlotCells;  // the grid's cells
  TColumnTitles* Label1;  // the column titles "Near Stn  Height  Far Stn  Height  Delay mS  Width mS  Colour"
  TStringGrid* PlotGrid;  // the position-line table, 7 x 6 cells
  QLabel* Label3;         // "RTW time mS"
  QLineEdit* Edit1;       // the RTW time field; its text is the session's RtwText
  QPushButton* CloseBtn;  // "Close"

  void done(int result) override;
};

extern TPlotBox* PlotBox;

}  // namespace skylarcs
