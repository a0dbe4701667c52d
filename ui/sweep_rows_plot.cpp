#include "ui/sweep_rows_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "night/sweep_delays.h"
#include "platform/number_text.h"
#include "ui/plot_axes.h"
#include "ui/residual_plot.h"

namespace skylarcs {

namespace {

QString Number(long double value, int decimals) { return QString::fromLatin1(FloatToStrF(value, decimals)); }

// One row as drawn.
struct RowDot {
  double X, Y;  // frequency MHz (or the row's place where none is known), delay ms
  int Station;  // its colour
  RowPart Part;
};

}  // namespace

TSweepRowsPlot::TSweepRowsPlot(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TSweepRowsPlot::SetSweep(std::shared_ptr<const NightResult> night, std::size_t sweep) {
  night_ = night && sweep < night->Sweeps.size() ? std::move(night) : nullptr;
  sweep_ = sweep;
  stations_.clear();
  legend_.clear();
  if (night_) {
    const NightResult& r = *night_;
    const Sweep& s = r.Sweeps[sweep_];
    // The way round each station's line took: the fix's, or its delay's
    // alone where the sweep has no fix.
    std::vector<bool> ways = SweepWaysRound(s, r.Log, SweepOptions(r.Options, sweep_));
    for (const SweepFix& fix : r.Night.Fixes)
      if (fix.SweepIndex == sweep_ && fix.LongPath.size() == s.Measurements.size()) ways = fix.LongPath;
    for (std::size_t k = 0; k < s.Measurements.size(); ++k) {
      const std::size_t d = s.Measurements[k];
      const Measurement& delay = r.Log[d];
      stations_.append(QString::fromUtf8(delay.Station));
      // As measured, as the rows are drawn; the calibrated delay beside it
      // where a calibration moved it.
      QString line = QString::fromUtf8(delay.Station) + " " + QString(ways[k] ? "long" : "short") + " path\n";
      if (d < r.Reduction.How.size()) {
        const StationDelay& how = r.Reduction.How[d];
        line += Number(how.DelayMs, 3) + " +/- " + Number(how.SigmaMs, 3) + " ms, " + QString::number(how.Used) + "/" +
                QString::number(how.Rows) + " rows";
        if (how.Strays) line += ", " + QString::number(how.Strays) + " stray";
        if (d < r.Calibrated.size() && r.Calibrated[d])
          line += "\ncalibrated " + Number(delay.DelayMs, 3) + " +/- " + Number(delay.SigmaMs, 3) + " ms";
      } else {
        line += Number(delay.DelayMs, 3) + " +/- " + Number(delay.SigmaMs, 3) + " ms";
      }
      legend_.append(line);
    }
  }
  update();
}

void TSweepRowsPlot::Clear() { SetSweep(nullptr, 0); }

void TSweepRowsPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics = painter.fontMetrics();
  const int line = metrics.height();
  if (!night_) {
    painter.setPen(Qt::darkGray);
    painter.drawText(rect(), Qt::AlignCenter, "Select a sweep to see its rows");
    return;
  }
  const NightResult& r = *night_;
  const Sweep& sweep = r.Sweeps[sweep_];
  const SweepRows& reduction = r.Reduction;

  // The rows, and whether any has a frequency: where none has, each
  // station's rows stand in their order of delay.
  std::vector<RowDot> dots;
  bool frequencies = false;
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const std::size_t d = sweep.Measurements[k];
    if (d >= reduction.How.size()) continue;
    for (std::size_t row : reduction.RowsOf(d)) frequencies |= !std::isnan(r.Rows[row].FrequencyMhz);
  }
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const std::size_t d = sweep.Measurements[k];
    if (d >= reduction.How.size()) continue;
    int place = 0;
    for (std::size_t row : reduction.RowsOf(d)) {
      const Measurement& m = r.Rows[row];
      const double x = frequencies ? static_cast<double>(m.FrequencyMhz) : ++place;
      dots.push_back({x, static_cast<double>(m.DelayMs), static_cast<int>(k), reduction.Parts[row]});
    }
  }
  if (dots.empty()) return;

  // The ranges: frequency over every row that has one, delay over the rows
  // kept (strays beyond are drawn at the edge they lie past).
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool anyX = false, anyY = false;
  for (const RowDot& dot : dots) {
    if (std::isfinite(dot.X)) {
      x0 = anyX ? std::min(x0, dot.X) : dot.X;
      x1 = anyX ? std::max(x1, dot.X) : dot.X;
      anyX = true;
    }
    if (dot.Part.Trace == RowPart::kStray) continue;
    y0 = anyY ? std::min(y0, dot.Y) : dot.Y;
    y1 = anyY ? std::max(y1, dot.Y) : dot.Y;
    anyY = true;
  }
  if (!anyY)
    for (const RowDot& dot : dots) y0 = anyY ? std::min(y0, dot.Y) : dot.Y, y1 = anyY ? std::max(y1, dot.Y) : dot.Y, anyY = true;
  if (!anyX) x0 = x1 = 0;
  if (x1 - x0 < 1) x0 -= 0.5, x1 += 0.5;
  if (y1 - y0 < 0.2) {
    const double mid = (y0 + y1) / 2;
    y0 = mid - 0.1, y1 = mid + 0.1;
  }
  const double xPad = (x1 - x0) * 0.04, yPad = (y1 - y0) * 0.1;
  x0 -= xPad, x1 += xPad, y0 -= yPad, y1 += yPad;
  const double xStep = NiceStep(x1 - x0, 6), yStep = NiceStep(y1 - y0, 5);
  const int yDecimals = std::max(0, static_cast<int>(-std::floor(std::log10(yStep) + 1e-9)));
  const int xDecimals = std::max(0, static_cast<int>(-std::floor(std::log10(xStep) + 1e-9)));

  // The plot's area, room left for the labels and the legend beside it.
  int labelWidth = 0;
  for (double v = std::ceil(y0 / yStep) * yStep; v <= y1; v += yStep)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(v, 'f', yDecimals)));
  int legendWidth = 0;
  for (const QString& entry : legend_)
    for (const QString& text : entry.split('\n')) legendWidth = std::max(legendWidth, metrics.horizontalAdvance(text));
  legendWidth += line + 12;
  const QRect area(line + labelWidth + 10, line + 6, width() - (line + labelWidth + 10) - legendWidth - 8,
                   height() - 3 * line - 10);
  if (area.width() < 40 || area.height() < 30) return;
  auto x = [&](double v) { return area.left() + (v - x0) / (x1 - x0) * area.width(); };
  auto y = [&](double v) { return area.bottom() - (std::clamp(v, y0, y1) - y0) / (y1 - y0) * area.height(); };

  painter.setPen(Qt::black);
  painter.drawText(QRect(area.left(), 2, area.width(), line), Qt::AlignHCenter,
                   "Rows of " + QString::fromUtf8(r.Catalogue[sweep.SounderIndex].Name) + " at " +
                       QString::fromLatin1(UtcText(sweep.TimeUtc, 1)));
  painter.setPen(QPen(QColor(225, 225, 225), 1));
  for (double v = std::ceil(y0 / yStep) * yStep; v <= y1; v += yStep)
    painter.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
  for (double v = std::ceil(x0 / xStep) * xStep; v <= x1; v += xStep)
    painter.drawLine(QPointF(x(v), area.top()), QPointF(x(v), area.bottom()));
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  for (double v = std::ceil(y0 / yStep) * yStep; v <= y1; v += yStep)
    painter.drawText(QRectF(line + 2, y(v) - line / 2.0, labelWidth + 4, line), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(v, 'f', yDecimals));
  for (double v = std::ceil(x0 / xStep) * xStep; v <= x1; v += xStep)
    painter.drawText(QRectF(x(v) - 30, area.bottom() + 2, 60, line), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(v, 'f', xDecimals));
  DrawAxisTitles(painter, area, line, 2, frequencies ? "Frequency MHz" : "Row (no frequency known)", "Delay ms");

  painter.setClipRect(area.adjusted(1, 1, 0, 0));
  // Each station's delay as measured (before any calibration), across the
  // rows of the trace it was taken from, with its sigma.
  for (std::size_t k = 0; k < sweep.Measurements.size(); ++k) {
    const std::size_t d = sweep.Measurements[k];
    if (d >= reduction.How.size()) continue;
    const StationDelay& how = reduction.How[d];
    const QColor colour = TResidualPlot::StationColour(static_cast<int>(k));
    double from = x1, to = x0;
    for (const RowDot& dot : dots)
      if (dot.Station == static_cast<int>(k) && dot.Part.Used && std::isfinite(dot.X))
        from = std::min(from, dot.X), to = std::max(to, dot.X);
    if (from >= to) from -= (x1 - x0) * 0.02, to += (x1 - x0) * 0.02;
    const double delay = static_cast<double>(how.DelayMs), sigma = static_cast<double>(how.SigmaMs);
    QColor band = colour;
    band.setAlpha(45);
    painter.fillRect(QRectF(QPointF(x(from), y(delay + sigma)), QPointF(x(to), y(delay - sigma))), band);
    painter.setPen(QPen(colour.darker(120), 1.5));
    painter.drawLine(QPointF(x(from), y(delay)), QPointF(x(to), y(delay)));
  }
  // The rows: the trace taken filled, the others open, the strays crossed.
  for (const RowDot& dot : dots) {
    const QColor colour = TResidualPlot::StationColour(dot.Station);
    const QPointF at(x(std::isfinite(dot.X) ? dot.X : x0), y(dot.Y));
    if (dot.Part.Trace == RowPart::kStray) {
      painter.setPen(QPen(colour.darker(130), 1.5));
      painter.drawLine(at + QPointF(-3.5, -3.5), at + QPointF(3.5, 3.5));
      painter.drawLine(at + QPointF(-3.5, 3.5), at + QPointF(3.5, -3.5));
    } else {
      painter.setPen(QPen(colour.darker(130), 1.2));
      painter.setBrush(dot.Part.Used ? QBrush(colour) : QBrush(Qt::white));
      painter.drawEllipse(at, 3, 3);
    }
  }
  painter.setClipping(false);

  // The legend, beside the plot: each station's colour, way round, delay
  // and rows.
  const int legendLeft = area.right() + 8;
  int top = area.top();
  for (int i = 0; i < legend_.size(); ++i) {
    const QStringList texts = legend_[i].split('\n');
    const QColor colour = TResidualPlot::StationColour(i);
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(legendLeft + line / 2.0, top + line / 2.0), 4, 4);
    painter.setPen(Qt::black);
    for (const QString& text : texts) {
      painter.drawText(QRect(legendLeft + line + 2, top, legendWidth, line), Qt::AlignLeft | Qt::AlignVCenter, text);
      top += line;
    }
    top += 3;
  }
}

}  // namespace skylarcs
