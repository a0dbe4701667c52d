// The map position dialog "Set Map Position and Size": Full World, or a
// disc round a chosen centre at a chosen zoom factor. It edits a working copy
// of MapView and stores it only when OK is pressed with valid entries that
// differ from the view in force.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "geometry/projection.h"

namespace skylarcs {

class TMapDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TMapDlg(QWidget* parent = nullptr);

  // Set at every close attempt: whether the accepted settings differ from
  // those in force. Read by the caller after a close with OK.
  bool Changed = false;

  // Fills the edits and the working copy from MapView at each opening.
  void FormActivate();
  void RadioButton1Click();
  void RadioButton2Click();
  // Checks the entries when closing with OK; a bad entry shows "Bad
  // Longitude", "Bad Latitude" or "Bad Zoom-factor" (the first of them) and
  // keeps the dialog open. Returns whether it may close.
  bool FormCloseQuery(int result);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EnableEdits(bool enabled);
};

extern TMapDlg* MapDlg;

// The dialog's working copy of MapView; meaningful only while it is open.
extern MapViewSettings Pending;

}  // namespace skylarcs
