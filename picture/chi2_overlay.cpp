#include "picture/chi2_overlay.h"

#include <QImage>
#include <QPolygonF>

namespace skylarcs {

namespace {

// One hue, stronger towards the best fit; blue is no line's colour on the
// map's white and the candidates' orange stays readable over it.
QColor Shade(int level) {
  static constexpr int kAlpha[] = {0, 120, 75, 40};
  return QColor(30, 80, 200, kAlpha[level]);
}

QColor ContourColour(int level) {
  static constexpr int kAlpha[] = {0, 255, 200, 150};
  return QColor(10, 40, 140, kAlpha[level]);
}

}  // namespace

void PaintChi2Map(QPainter& painter, const Chi2Grid& grid, const Chi2Map& map) {
  if (map.Columns <= 0 || map.Rows <= 0 || map.Columns != grid.Columns || map.Rows != grid.Rows) return;
  painter.save();
  // Grid place (column, row) stands for plane point (FirstX + Step column,
  // FirstY - Step row), whose pixel's centre lies half a pixel in.
  const double step = static_cast<double>(grid.Step);
  const QPointF origin(static_cast<double>(grid.FirstX) + 360.5, 180.5 - static_cast<double>(grid.FirstY));
  QImage shades(map.Columns, map.Rows, QImage::Format_ARGB32_Premultiplied);
  for (int row = 0; row < map.Rows; ++row)
    for (int column = 0; column < map.Columns; ++column)
      shades.setPixelColor(column, row, Shade(map.LevelAt(column, row)));
  painter.drawImage(QRectF(origin - QPointF(step / 2, step / 2), QSizeF(map.Columns * step, map.Rows * step)), shades);

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  for (const Chi2Contour& contour : map.Contours) {
    if (contour.Level < 1 || contour.Level > 3) continue;
    QPolygonF line;
    for (const Chi2Vertex& v : contour.Points) line << origin + QPointF(v.Column * step, v.Row * step);
    painter.setPen(QPen(ContourColour(contour.Level), contour.Level == 1 ? 1.5 : 1.0));
    if (contour.Closed) {
      painter.drawPolygon(line);
    } else {
      painter.drawPolyline(line);
    }
  }
  painter.restore();
}

}  // namespace skylarcs
