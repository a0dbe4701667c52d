// The position-line window "Set Position Line Plot": the table's grid and
// the RTW time field. Closing it validates the table and reports the first
// error, but does not refuse the close on account of it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/qt/components.h"
#include "platform/qt/string_grid.h"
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

  // Validates the table into Lines and RtwTime, looking the stations up in
  // the station window; errorText receives the first error, if any.
  void BuildPositionLines(std::string& errorText);
  // The first error of the last validation, or the failure that ended it;
  // empty when the table was valid.
  std::string ValidationError;

  TextGrid Cells = MakePlotGrid();
  TColumnTitles* Label1;
  TStringGrid* PlotGrid;
  QLabel* Label3;
  QLineEdit* Edit1;
  QPushButton* CloseBtn;

  void done(int result) override;

 signals:
  // After every validation, valid or not: Lines and RtwTime may have changed.
  void Validated();
};

extern TPlotBox* PlotBox;

}  // namespace skylarcs
