// The rows of one sweep as the detector saw them: each row's delay against
// its frequency, one colour per station (the oblique ionogram of each
// path), the rows of the trace each station's delay was taken from filled,
// those of its other traces open, the stray rows crossed out, and each
// station's delay drawn across the band its trace was chosen over with its
// sigma.
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <memory>

#include "night/night_run.h"

namespace skylarcs {

class TSweepRowsPlot : public QWidget {
  Q_OBJECT
 public:
  explicit TSweepRowsPlot(QWidget* parent = nullptr);

  // The sweep to draw (an index into night->Sweeps); none where `night` is
  // null.
  void SetSweep(std::shared_ptr<const NightResult> night, std::size_t sweep);
  void Clear();

  bool HasSweep() const { return night_ != nullptr; }
  // The stations of the legend, in the order of their colours.
  const QStringList& Stations() const { return stations_; }
  // The legend's entry of each station (lines split by '\n'): its way
  // round, its delay as measured with its sigma and rows, and where a
  // calibration corrected it the delay the fix took.
  const QStringList& Legend() const { return legend_; }

  QSize sizeHint() const override { return {600, 240}; }
  QSize minimumSizeHint() const override { return {300, 110}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const NightResult> night_;
  std::size_t sweep_ = 0;
  QStringList stations_, legend_;
};

}  // namespace skylarcs
