// Components the windows are built from: the map image, the progress gauge
// and the status bar with text panels.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace skylarcs {

// Gives a window the program's font: the system's sans serif, 11 pixels high.
void ApplyWindowFont(QWidget* window);

// The width a window needs for its frame to show its whole caption: the
// caption in bold, as window managers mostly draw it, in the platform's
// window-title font or the window's own where that is wider, beside an icon
// and three buttons each as wide as a title bar is high.
int CaptionWidth(const QWidget* window);

// Shows a Canvas at its own size, pixel for pixel (on high-density screens
// smoothly scaled), with a cross-hair cursor, and over it an overlay that only
// the screen shows. Reports mouse moves, left clicks, drags and wheel notches
// in image pixels. A press, a move of more than kDragDistance pixels and a
// release is a drag, not a click; while it lasts the image follows the mouse.
class TImage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDragDistance = 4;

  TImage(Canvas& canvas, QWidget* parent);
  Canvas& ImageCanvas() { return canvas_; }
  // Asks for a repaint of the pixel rows firstRow to lastRow only.
  void UpdateRows(int firstRow, int lastRow);
  // An image of the canvas's size drawn over it on screen; a null image for none.
  void SetOverlay(const QImage& overlay);
  const QImage& Overlay() const { return overlay_; }

 signals:
  void MouseMoved(int column, int row);
  void Clicked();
  void Dragged(int fromColumn, int fromRow, int toColumn, int toRow);
  // Whole notches, forward (away from the user) positive.
  void Wheel(int column, int row, int notches);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  Canvas& canvas_;
  QImage overlay_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressAt_;
  QPoint dragBy_;   // how far the image follows the mouse while dragged
  int wheelAngle_ = 0;  // eighths of a degree not yet a whole notch
};

// A horizontal progress bar with a red bar and no text. Its progress stays
// within 0 and its maximum. When the whole-number percentage it shows
// changes it asks for a repaint, which the next message pass makes; should
// its last paint lie kGaugeRepaintMs or more back, it repaints at once, so
// that a long drawing without message passes still shows its progress.
class TGauge : public QProgressBar {
  Q_OBJECT
 public:
  static constexpr int kGaugeRepaintMs = 100;

  explicit TGauge(QWidget* parent);
  void SetMaxValue(int maximum);
  void SetProgress(int progress);
  int Progress() const { return progress_; }
  int MaxValue() const { return maximum_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Percent() const;

  int maximum_ = 100;
  int progress_ = 0;
  QElapsedTimer sincePaint_;
  long paints_ = 0;
};

// A bold header over a grid's columns. Its text holds the titles separated
// by runs of three or more blanks; each title is drawn over its own column,
// whatever the font, so the titles line up with the cells below.
class TColumnTitles : public QLabel {
  Q_OBJECT
 public:
  TColumnTitles(const QString& text, QWidget* parent);
  // The widths of the columns, from the left edge of the label.
  void SetColumnWidths(const std::vector<int>& widths, int firstLeft);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> widths_;
  int firstLeft_ = 0;
};

// A status bar of text panels; the last one takes the rest of the width.
class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  TStatusBar(const std::vector<int>& widths, QWidget* parent);
  void SetPanelText(int panel, const std::string& text);
  std::string PanelText(int panel) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<QLabel*> panels_;
  std::vector<int> widths_;
  QWidget* grip_;
};

}  // namespace skylarcs
