// The window "Sounders": the sounder catalogue as an editable table with the
// columns of sounders.csv. The table is checked as the window closes; a row
// that does not read keeps it open with a message naming the row and the
// column, so nothing typed is lost.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <string>

namespace skylarcs {

class TSoundersDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSoundersDlg(QWidget* parent = nullptr);

  // The catalogue's rows as the table shows them (full stop as decimal mark,
  // degrees, an empty position where it is unknown).
  void ShowCatalogue();
  // Checks the table; where it reads, the program session's catalogue takes
  // it and true is returned; otherwise a Warning names the first bad row and
  // column and false is returned.
  bool CheckTable();

  QTableWidget* Grid;
  QPushButton* AddBtn;     // "Add row"
  QPushButton* DeleteBtn;  // "Delete row"
  QPushButton* CloseBtn;   // "Close"
  bool Changed = false;    // the catalogue was replaced

  void done(int result) override;
};

// The dialog while it is open, for the tests; nullptr otherwise.
extern TSoundersDlg* SoundersDlg;

// Shows the catalogue modally; returns whether it changed.
bool ShowSoundersDialog(QWidget* parent);

}  // namespace skylarcs
