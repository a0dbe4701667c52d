/*
 * Plots each visible fix as a small square, then paints the selected one again as a larger ringed
 * dot, so that no neighbour hides it. Both passes place a fix through the same helper, which also
 * tells whether the view shows it.
 */
#include "picture/night_overlay.h"

#include <algorithm>

#include "geometry/projection.h"

namespace skylarcs {

namespace {

// Teal and white: colours no position line and no part of the base map has.
const QColor kDotColour(0, 128, 128);

bool DotAt(const MapViewSettings& view, const GeoPoint& fix, QPointF& point) {
  long double x = 0, y = 0;
  bool visible = true;
  ProjectPoint(view, fix.Lat, fix.Lon, x, y, visible);
  // At high zoom a far point stays well off the image, but within coordinates the painter can
  // handle.
  x = std::clamp<long double>(x, -1e6L, 1e6L);
  y = std::clamp<long double>(y, -1e6L, 1e6L);
  point = QPointF(static_cast<double>(x) + 360.5, 180.5 - static_cast<double>(y));
  return visible;
}

}  // namespace

void PaintNightOverlay(QPainter& painter, const MapViewSettings& view, const std::vector<GeoPoint>& fixes,
                       int selected) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDotColour);
  QPointF point;
  for (std::size_t i = 0; i < fixes.size(); ++i)
    if (DotAt(view, fixes[i], point)) painter.drawRect(QRectF(point.x() - 1.5, point.y() - 1.5, 3, 3));
  // The range check must come before `fixes[selected]`; -1 or an index past the end leaves just
  // the plain dots.
  if (selected >= 0 && selected < static_cast<int>(fixes.size()) && DotAt(view, fixes[selected], point)) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(point, 4.5, 4.5);
    painter.setBrush(kDotColour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(point, 2.5, 2.5);
  }
  painter.restore();
}

}  // namespace skylarcs
