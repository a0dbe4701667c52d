#include "platform/qt/components.h"

#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QStyle>
#include <algorithm>

namespace skylarcs {

void ApplyWindowFont(QWidget* window) {
  QFont font = window->font();
  font.setPixelSize(11);
  window->setFont(font);
}

int CaptionWidth(const QWidget* window) {
  int caption = 0;
  for (QFont font : {QFontDatabase::systemFont(QFontDatabase::TitleFont), window->font()}) {
    font.setBold(true);
    caption = std::max(caption, QFontMetrics(font).horizontalAdvance(window->windowTitle()));
  }
  return caption + 4 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
}

TImage::TImage(Canvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::UpdateRows(int firstRow, int lastRow) {
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, Canvas::Height - 1);
  if (firstRow <= lastRow) update(QRect(0, firstRow, Canvas::Width, lastRow - firstRow + 1));
}

void TImage::SetOverlay(const QImage& overlay) {
  if (overlay.isNull() && overlay_.isNull()) return;
  overlay_ = overlay;
  update();
}

void TImage::paintEvent(QPaintEvent* event) {
  // 0x00BBGGRR in little-endian memory is R, G, B, X: RGBX8888.
  const QImage image(reinterpret_cast<const uchar*>(canvas_.Pixels().data()), Canvas::Width, Canvas::Height,
                     Canvas::Width * 4, QImage::Format_RGBX8888);
  QPainter painter(this);
  // Scaled up for a high-density screen, nearest-pixel doubling makes the
  // coastline jagged; smoothing keeps it a line.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, devicePixelRatioF() > 1);
  const QRect whole(0, 0, Canvas::Width, Canvas::Height);
  if (dragging_) {
    painter.fillRect(rect(), Qt::white);
    painter.drawImage(dragBy_, image);
    if (!overlay_.isNull()) painter.drawImage(dragBy_, overlay_);
    return;
  }
  // Only what was asked for: during a plot a few rows at a time.
  const QRect area = event->rect() & whole;
  painter.drawImage(area, image, area);
  if (!overlay_.isNull()) painter.drawImage(area, overlay_, area);
}

void TImage::changeEvent(QEvent* event) {
  // The image looks the same enabled or disabled: a plot that locks it need
  // not repaint it whole.
  if (event->type() == QEvent::EnabledChange) return;
  QWidget::changeEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    const QPoint by = p - pressAt_;
    if (!dragging_ && by.x() * by.x() + by.y() * by.y() > kDragDistance * kDragDistance) {
      dragging_ = true;
      setCursor(Qt::ClosedHandCursor);
    }
    if (dragging_) {
      dragBy_ = by;
      update();
      return;
    }
  }
  if (rect().contains(p)) emit MouseMoved(p.x(), p.y());
}

void TImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  dragging_ = false;
  pressAt_ = event->position().toPoint();
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const bool left = pressed_ && event->button() == Qt::LeftButton;
  const bool dragged = left && dragging_;
  pressed_ = false;
  if (dragging_) {
    dragging_ = false;
    dragBy_ = {};
    setCursor(Qt::CrossCursor);
    update();
  }
  if (dragged) {
    emit Dragged(pressAt_.x(), pressAt_.y(), p.x(), p.y());
  } else if (left && rect().contains(p)) {
    emit Clicked();
  }
}

void TImage::wheelEvent(QWheelEvent* event) {
  wheelAngle_ += event->angleDelta().y();
  const int notches = wheelAngle_ / 120;  // 15 degrees a notch
  wheelAngle_ -= notches * 120;
  const QPoint p = event->position().toPoint();
  if (notches != 0 && rect().contains(p)) emit Wheel(p.x(), p.y(), notches);
  event->accept();
}

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setRange(0, 100);
  setValue(0);
  QPalette p = palette();
  p.setColor(QPalette::Highlight, QColor(255, 0, 0));
  setPalette(p);
  // Some styles ignore the palette for the bar; a style sheet is certain.
  setStyleSheet("QProgressBar { border: 1px solid grey; background: white; }"
                "QProgressBar::chunk { background: red; }");
}

int TGauge::Percent() const { return maximum_ > 0 ? static_cast<int>(100LL * progress_ / maximum_) : 0; }

void TGauge::SetMaxValue(int maximum) {
  maximum_ = std::max(maximum, 0);
  SetProgress(progress_);
}

void TGauge::SetProgress(int progress) {
  const int before = Percent();
  progress_ = std::clamp(progress, 0, maximum_);
  const int after = Percent();
  const bool now = after != before && isVisible() &&
                   (!sincePaint_.isValid() || sincePaint_.elapsed() >= kGaugeRepaintMs);
  const long paintsBefore = paints_;
  if (after != value()) {
    // The progress bar may repaint itself at once on a new value; with
    // updates held back that becomes a request for the next message pass.
    if (!now) setUpdatesEnabled(false);
    setValue(after);
    if (!now) setUpdatesEnabled(true);
  }
  if (now && paints_ == paintsBefore) repaint();
}

void TGauge::paintEvent(QPaintEvent* event) {
  sincePaint_.start();
  ++paints_;
  QProgressBar::paintEvent(event);
}

TColumnTitles::TColumnTitles(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
}

void TColumnTitles::SetColumnWidths(const std::vector<int>& widths, int firstLeft) {
  widths_ = widths;
  firstLeft_ = firstLeft;
  update();
}

void TColumnTitles::paintEvent(QPaintEvent* event) {
  if (widths_.empty()) {
    QLabel::paintEvent(event);
    return;
  }
  const QStringList titles = text().split(QRegularExpression(" {3,}"), Qt::SkipEmptyParts);
  QPainter painter(this);
  painter.setFont(font());
  int left = firstLeft_;
  for (int i = 0; i < titles.size() && i < static_cast<int>(widths_.size()); ++i) {
    // Centred over the column; a title wider than a narrow column may
    // reach a little into its neighbours' margins.
    painter.drawText(QRect(left - 20, 0, widths_[i] + 40, height()), Qt::AlignHCenter | Qt::AlignVCenter, titles[i]);
    left += widths_[i];
  }
}

TStatusBar::TStatusBar(const std::vector<int>& widths, QWidget* parent) : QWidget(parent), widths_(widths) {
  for (std::size_t i = 0; i < widths.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    panels_.push_back(panel);
  }
  grip_ = new QSizeGrip(this);
}

void TStatusBar::SetPanelText(int panel, const std::string& text) {
  panels_.at(panel)->setText(QString::fromLatin1(text));
}

std::string TStatusBar::PanelText(int panel) const { return panels_.at(panel)->text().toLatin1().toStdString(); }

void TStatusBar::resizeEvent(QResizeEvent*) {
  int left = 0;
  const int h = height();
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    bool last = i + 1 == panels_.size();
    int w = last ? std::max(width() - left, 0) : widths_[i];
    panels_[i]->setGeometry(left, 1, std::max(w - 2, 0), h - 1);
    left += w;
  }
  QSize g = grip_->sizeHint();
  grip_->setGeometry(width() - g.width(), h - g.height(), g.width(), g.height());
}

}  // namespace skylarcs
