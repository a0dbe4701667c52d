// The Measurements window's calibration: the reference sounders (catalogue
// sounders with a known position), the time range, absolute delays or
// differences, the height fitted or held; the stations' offsets and the
// height worked out on a helper thread, shown with their sigmas, the
// residual RMS before and after and the warnings, and a plot of the
// residuals; Keep joins the result to the calibration table, which the
// sweeps then use.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <memory>

#include "night/calibration.h"
#include "night/night_run.h"
#include "ui/job_runner.h"
#include "ui/residual_plot.h"

namespace skylarcs {

class TCalibrationWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TCalibrationWindow(QWidget* parent = nullptr);
  ~TCalibrationWindow() override;

  // The references offered anew from the catalogue, and the range, the kind
  // of lines and the height as the Measurements window has them (an empty
  // range field: open on that side).
  void Prepare(const QString& from, const QString& to, bool differences, const QString& heightKm);
  // Calibrates the program session's log on a helper thread
  // (LearnCalibration, night/night_run.h, as skylarcs-batch --calibrate
  // does); false where the fields do not read (the field marked) or a
  // calibration runs.
  bool CalibrateClick();
  // The last calibration's rows joined to the session's calibration table;
  // then Kept.
  void KeepClick();
  bool Busy() const { return runner_->Busy(); }
  // The last calibration worked out; nullptr before the first.
  const Calibration* Result() const { return learned_ ? &learned_->Result : nullptr; }

  QListWidget* ReferenceList;  // checkable, one item per sounder of known position
  QLineEdit* FromEdit;
  QLineEdit* ToEdit;
  QCheckBox* DifferencesBox;
  QCheckBox* FitHeightBox;     // fitted, starting from HeightEdit; else held at it
  QLineEdit* HeightEdit;
  QPushButton* CalibrateBtn;
  QTableWidget* ResultTable;   // by station: offset, sigma, measurements, RMS before and after
  QLabel* SummaryLabel;        // the height, what the offsets are relative to, the counts
  QLabel* WarningLabel;
  QRadioButton* BeforeBtn;
  QRadioButton* AfterBtn;
  TResidualPlot* Plot;
  QPushButton* KeepBtn;
  QPushButton* CloseBtn;
  QLabel* StatusLabel;

 signals:
  // The calibration table changed; heightKm is the calibration's height (NaN where none).
  void Kept(double heightKm);

 private:
  void Show();

  TJobRunner* runner_;
  std::unique_ptr<LearnedCalibration> learned_;  // the last calibration worked out, with its rows
};

}  // namespace skylarcs
