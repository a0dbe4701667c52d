// The station window "Stations Database": the station table's grid, editing
// the program session's Stations in place. Closing it by any way keeps the
// edits; nothing is validated.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/components.h"
#include "platform/qt/string_grid.h"
#include "session/session.h"
#include "tables/station_table.h"

namespace skylarcs {

class TStnDBDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TStnDBDlg(QWidget* parent = nullptr);

  // Loads stations.ini (the warning "Bad or missing stations.ini file"
  // where it cannot be read); saves it at the end of the run.
  void FormCreate();
  void FormDestroy();

  TextGrid& Cells = ProgramSession().Stations;  // the grid's cells
  TColumnTitles* Label1;    // the column titles "Station  Latitude N  Longitude E"
  TStringGrid* Stngrid;     // the station table, 3 x 50 cells
  QPushButton* OKBtn;       // "OK"
  QPushButton* CancelBtn;   // "Cancel"

  // A Maidenhead locator (4 or 6 characters) left in a latitude cell
  // becomes the latitude and longitude of its square's centre, 3 decimals.
  void LatitudeCellLeft(int row);

  void done(int result) override;
};

extern TStnDBDlg* StnDBDlg;

}  // namespace skylarcs
