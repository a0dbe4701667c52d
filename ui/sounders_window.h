// The window "Sounders": the sounder catalogue as an editable table with the
// columns of sounders.csv, and the sounders found in the detections of the
// last import ("Found sounders"), each of which "Add to catalogue" puts into
// the table as the row it proposes. The table is checked as the window
// closes; a row that does not read keeps it open with a message naming the
// row and the column, so nothing typed is lost.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "night/sounder_discovery.h"

namespace skylarcs {

class TSoundersDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSoundersDlg(QWidget* parent = nullptr);

  // The catalogue's rows as the table shows them (full stop as decimal mark,
  // degrees, an empty position where it is unknown, slots separated by ';',
  // validity times in UTC).
  void ShowCatalogue();
  // The session's found sounders (Session::Found) in FoundGrid.
  void ShowFound();
  // Checks the table; where it reads, the program session's catalogue takes
  // it and true is returned; otherwise a Warning names the first bad row and
  // column and false is returned.
  bool CheckTable();
  // The selected found sounders' proposed rows into the table: a row of the
  // same name and validity given the further slots, a new row appended.
  // Returns how many rows it added or changed.
  int AddFoundClick();

  QTableWidget* Grid;
  QPushButton* AddBtn;     // "Add row"
  QPushButton* DeleteBtn;  // "Delete row"
  QLabel* FoundLabel;      // "Found sounders" and what they were found in
  QTableWidget* FoundGrid;  // the found sounders, read-only
  QPushButton* AddFoundBtn;  // "Add to catalogue"
  QPushButton* CloseBtn;   // "Close"
  bool Changed = false;    // the catalogue was replaced

  void done(int result) override;

 private:
  void UpdateButtons();
  std::shared_ptr<const std::vector<FoundSounder>> found_;
};

// The dialog while it is open, for the tests; nullptr otherwise.
extern TSoundersDlg* SoundersDlg;

// Shows the catalogue modally; returns whether it changed.
bool ShowSoundersDialog(QWidget* parent);

}  // namespace skylarcs
