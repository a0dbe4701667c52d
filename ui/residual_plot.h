// A small plot of the calibration's residuals: each station's residual (ms)
// against time (UTC) for the reference sounders' measurements, before or
// after calibration, one colour per station with a legend, so a drift or a
// jump in a station's delay is seen rather than read.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "night/calibration.h"

namespace skylarcs {

class TResidualPlot : public QWidget {
  Q_OBJECT
 public:
  explicit TResidualPlot(QWidget* parent = nullptr);

  // The residuals to draw; a new set keeps the choice of before or after.
  void SetResiduals(std::vector<CalibrationResidual> residuals);
  // After calibration (true) or before it (false).
  void SetAfter(bool after);
  bool After() const { return after_; }

  const std::vector<CalibrationResidual>& Residuals() const { return residuals_; }
  // The stations of the legend, in the order of their colours.
  const QStringList& Stations() const { return stations_; }
  // The colour of a station of the legend.
  static QColor StationColour(int index);

  QSize sizeHint() const override { return {420, 220}; }
  QSize minimumSizeHint() const override { return {240, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<CalibrationResidual> residuals_;
  QStringList stations_;
  bool after_ = true;
};

}  // namespace skylarcs
