#include "ui/residual_plot.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "night/night_files.h"
#include "ui/plot_axes.h"

namespace skylarcs {

namespace {

// A step of time (seconds) in whole minutes or hours giving at most about
// `ticks` intervals over `span`.
double TimeStep(double span, int ticks) {
  for (double step : {60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0})
    if (span / step <= ticks) return step;
  return 86400.0 * std::ceil(span / 86400.0 / ticks);
}

}  // namespace

TResidualPlot::TResidualPlot(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor TResidualPlot::StationColour(int index) {
  static const QColor colours[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                                   QColor(255, 127, 14), QColor(148, 103, 189), QColor(140, 86, 75),
                                   QColor(227, 119, 194), QColor(23, 190, 207), QColor(127, 127, 127)};
  constexpr int count = sizeof(colours) / sizeof(colours[0]);
  return colours[((index % count) + count) % count];
}

void TResidualPlot::SetResiduals(std::vector<CalibrationResidual> residuals) {
  residuals_ = std::move(residuals);
  stations_.clear();
  for (const CalibrationResidual& r : residuals_) {
    const QString name = QString::fromUtf8(r.Station);
    if (!stations_.contains(name)) stations_.append(name);
  }
  stations_.sort();
  update();
}

void TResidualPlot::SetAfter(bool after) {
  after_ = after;
  update();
}

void TResidualPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics = painter.fontMetrics();
  const int line = metrics.height();
  const QString title = after_ ? "Residuals after calibration" : "Residuals before calibration";
  if (residuals_.empty()) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter, "No calibration yet");
    return;
  }

  // The ranges: time over every measurement, residuals over the ones shown
  // with 0 always in view.
  double t0 = static_cast<double>(residuals_.front().TimeUtc), t1 = t0;
  double v0 = 0, v1 = 0;
  for (const CalibrationResidual& r : residuals_) {
    t0 = std::min(t0, static_cast<double>(r.TimeUtc));
    t1 = std::max(t1, static_cast<double>(r.TimeUtc));
    const double v = static_cast<double>(after_ ? r.AfterMs : r.BeforeMs);
    if (!std::isfinite(v)) continue;
    v0 = std::min(v0, v);
    v1 = std::max(v1, v);
  }
  if (t1 - t0 < 120) {
    t0 -= 60;
    t1 += 60;
  }
  // The first and last points clear of the frame.
  const double margin = (t1 - t0) * 0.03;
  t0 -= margin;
  t1 += margin;
  if (v1 - v0 < 1e-3) {
    v0 -= 0.05;
    v1 += 0.05;
  }
  const double pad = (v1 - v0) * 0.08;
  v0 -= pad;
  v1 += pad;
  const double valueStep = NiceStep(v1 - v0, 5);
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(valueStep) + 1e-9)));

  // The plot's area, room left for the labels and the legend.
  int labelWidth = 0;
  for (double v = std::ceil(v0 / valueStep) * valueStep; v <= v1; v += valueStep)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(v, 'f', decimals)));
  int legendWidth = 0;
  for (const QString& name : stations_) legendWidth = std::max(legendWidth, metrics.horizontalAdvance(name));
  legendWidth += line + 12;
  const QRect area(line + labelWidth + 10, line + 6, width() - (line + labelWidth + 10) - legendWidth - 8,
                   height() - 3 * line - 10);
  if (area.width() < 40 || area.height() < 30) return;
  auto x = [&](double t) { return area.left() + (t - t0) / (t1 - t0) * area.width(); };
  auto y = [&](double v) { return area.bottom() - (v - v0) / (v1 - v0) * area.height(); };

  painter.setPen(Qt::black);
  painter.drawText(QRect(area.left(), 2, area.width(), line), Qt::AlignHCenter, title);

  // Grid and tick labels.
  painter.setPen(QPen(QColor(225, 225, 225), 1));
  for (double v = std::ceil(v0 / valueStep) * valueStep; v <= v1; v += valueStep)
    painter.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
  const double timeStep = TimeStep(t1 - t0, 6);
  for (double t = std::ceil(t0 / timeStep) * timeStep; t <= t1; t += timeStep)
    painter.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));
  painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
  painter.drawLine(QPointF(area.left(), y(0)), QPointF(area.right(), y(0)));
  painter.setPen(Qt::black);
  painter.drawRect(area);
  for (double v = std::ceil(v0 / valueStep) * valueStep; v <= v1; v += valueStep) {
    const double shown = std::fabs(v) < valueStep * 1e-6 ? 0 : v;
    painter.drawText(QRectF(line + 2, y(v) - line / 2.0, labelWidth + 4, line), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(shown, 'f', decimals));
  }
  for (double t = std::ceil(t0 / timeStep) * timeStep; t <= t1; t += timeStep) {
    // HH:MM of the UTC text 2026-12-15T21:05:00Z.
    const QString label = QString::fromLatin1(UtcText(t, 0)).mid(11, 5);
    painter.drawText(QRectF(x(t) - 40, area.bottom() + 2, 80, line), Qt::AlignHCenter | Qt::AlignTop, label);
  }
  DrawAxisTitles(painter, area, line, 4, "Time UTC", "Residual ms");

  // The points, one colour per station.
  painter.setClipRect(area.adjusted(1, 1, 0, 0));
  for (const CalibrationResidual& r : residuals_) {
    const double v = static_cast<double>(after_ ? r.AfterMs : r.BeforeMs);
    if (!std::isfinite(v)) continue;
    const QColor colour = StationColour(static_cast<int>(stations_.indexOf(QString::fromUtf8(r.Station))));
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(x(static_cast<double>(r.TimeUtc)), y(v)), 2.5, 2.5);
  }
  painter.setClipping(false);

  // The legend, beside the plot.
  const int legendLeft = area.right() + 8;
  for (int i = 0; i < stations_.size(); ++i) {
    const int top = area.top() + i * (line + 2);
    painter.setPen(StationColour(i).darker(130));
    painter.setBrush(StationColour(i));
    painter.drawEllipse(QPointF(legendLeft + line / 2.0, top + line / 2.0), 4, 4);
    painter.setPen(Qt::black);
    painter.drawText(QRect(legendLeft + line + 2, top, legendWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                     stations_[i]);
  }
}

}  // namespace skylarcs
