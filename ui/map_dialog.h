// The map position dialog "Set Map Position and Size": Full World, or a
// disc round a chosen centre at a chosen zoom factor. It edits a working copy
// of the program session's View (MapView) and stores it only when OK is
// pressed with valid entries that differ from the view in force.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "geometry/constants.h"
#include "geometry/projection.h"

namespace skylarcs {

class TMapDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TMapDlg(QWidget* parent = nullptr);

  // Set at every close attempt: whether the accepted settings differ from
  // those in force. Read by the caller after a close with OK.
  bool Changed = false;

  // The working copy of the view; meaningful only while the dialog is open.
  MapViewSettings Pending = kDefaultView;

  // Fills the edits and the working copy from the view at each opening.
  void FormActivate();
  void RadioButton1Click();
  void RadioButton2Click();
  // Checks the entries when closing with OK; a bad entry shows "Bad
  // Longitude", "Bad Latitude" or "Bad Zoom-factor" (the first of them) and
  // keeps the dialog open. Returns whether it may close.
  bool FormCloseQuery(int result);

  QLabel* Label1;              // "Centre Longitude"
  QLabel* Label2;              // "Centre Latitude"
  QLabel* Label3;              // "Zoom factor"
  QLineEdit* Edit1;            // the centre longitude, degrees
  QLineEdit* Edit2;            // the centre latitude, degrees
  QLineEdit* Edit3;            // the zoom factor
  QRadioButton* RadioButton1;  // "Full World"
  QRadioButton* RadioButton2;  // "Zoomed Disc"
  QPushButton* OKBtn;          // "OK"
  QPushButton* CancelBtn;      // "Cancel"

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EnableEdits(bool enabled);
};

extern TMapDlg* MapDlg;

}  // namespace skylarcs
