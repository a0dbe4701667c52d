// What the window's small plots share: tick steps for their axes and the
// axes' titles.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <cmath>

namespace skylarcs {

// A step of 1, 2 or 5 times a power of ten giving about `ticks` intervals
// over `span`.
inline double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

// The plot's axis titles: `x` centred below the tick labels under `area`
// (`gap` pixels below them), `y` turned up the left edge; `line` is the
// font's line height.
inline void DrawAxisTitles(QPainter& painter, const QRect& area, int line, int gap, const QString& x, const QString& y) {
  painter.drawText(QRect(area.left(), area.bottom() + line + gap, area.width(), line), Qt::AlignHCenter, x);
  painter.save();
  painter.translate(2, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRect(-area.height() / 2, 0, area.height(), line), Qt::AlignHCenter, y);
  painter.restore();
}

}  // namespace skylarcs
