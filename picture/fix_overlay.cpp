#include "picture/fix_overlay.h"

#include <QFontMetrics>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "analysis/fix_report.h"
#include "geometry/constants.h"
#include "geometry/projection.h"
#include "render/pixel_mapping.h"

namespace skylarcs {

namespace {

// The ellipse drawn on the map holds the fix with 95% probability.
constexpr long double kMapSigmas = kSigmas95;
constexpr int kOutlinePoints = 96;

// Orange and brown: colours no position line and no part of the base map has.
const QColor kCandidateColour(150, 75, 0);
const QColor kSelectedColour(255, 128, 0);

// Projects a point of the Earth for the overlay, to the exact image point
// or, snapped, to the centre of the pixel where the map would draw it; false
// where it lies beyond the horizon of the disc.
bool Project(const MapViewSettings& view, long double lat, long double lon, QPointF& point, bool snapped = false) {
  long double x = 0, y = 0;
  bool visible = true;
  ProjectPoint(view, lat, lon, x, y, visible);
  if (snapped) {
    // Far off the image the overlay draws nothing anyway.
    x = std::clamp<long double>(RoundHalfEven(x), -1e6L, 1e6L);
    y = std::clamp<long double>(RoundHalfEven(y), -1e6L, 1e6L);
  }
  point = QPointF(static_cast<double>(x) + 360.5, 180.5 - static_cast<double>(y));
  return visible;
}

}  // namespace

void PaintFixOverlay(QPainter& painter, const QFont& font, const MapViewSettings& view,
                     const std::vector<FixCandidate>& candidates, int selected,
                     const std::vector<StationMark>& stations) {
  painter.save();
  painter.setFont(font);
  // The stations first: a crowded label must not hide a candidate.
  const QFontMetrics metrics(font);
  for (const StationMark& s : stations) {
    QPointF point;
    if (!Project(view, s.Lat, s.Lon, point, true)) continue;
    const QRect square(static_cast<int>(std::floor(point.x())) - 3, static_cast<int>(std::floor(point.y())) - 3, 7, 7);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(square);
    const QString name = QString::fromLatin1(s.Name);
    QRect label = metrics.boundingRect(name);
    label.moveTopLeft(QPoint(square.right() + 3, square.top() - 3));
    label.adjust(-1, 0, 1, 0);
    painter.fillRect(label, QColor(255, 255, 255, 200));
    painter.drawText(label, Qt::AlignCenter, name);
  }

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);

  // The selected candidate last, so that it lies on top.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
    if (i != selected) order.push_back(i);
  if (selected >= 0) order.push_back(selected);

  for (int i : order) {
    const FixCandidate& c = candidates[i];
    const bool emphasised = i == selected;
    QPen pen(emphasised ? kSelectedColour : kCandidateColour, emphasised ? 2 : 1);
    if (!emphasised) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    const std::vector<GeoPoint> outline = ErrorEllipsePoints(c, kMapSigmas, kOutlinePoints);
    // Beyond the horizon, and across the date line of the Full World view,
    // the outline breaks into runs; each run is one polyline, so that a
    // dash pattern runs on along it.
    QPolygonF run;
    for (std::size_t k = 0; !outline.empty() && k <= outline.size(); ++k) {
      const GeoPoint& p = outline[k % outline.size()];
      QPointF point;
      const bool visible = Project(view, p.Lat, p.Lon, point);
      if (!visible || (!run.isEmpty() && std::fabs(point.x() - run.last().x()) >= 360)) {
        if (run.size() > 1) painter.drawPolyline(run);
        run.clear();
      }
      if (visible) run << point;
    }
    if (run.size() > 1) painter.drawPolyline(run);
    QPointF centre;
    if (!Project(view, c.Lat, c.Lon, centre, true)) continue;
    const double arm = emphasised ? 7 : 5;
    const QLineF strokes[] = {{centre - QPointF(arm, arm), centre + QPointF(arm, arm)},
                              {centre - QPointF(arm, -arm), centre + QPointF(arm, -arm)}};
    if (emphasised) {
      // A white rim keeps the cross apart from lines of any colour beneath.
      painter.setPen(QPen(Qt::white, 4));
      painter.drawLines(strokes, 2);
    }
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.drawLines(strokes, 2);
  }
  painter.restore();
}

}  // namespace skylarcs
