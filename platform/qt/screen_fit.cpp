#include "platform/qt/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace skylarcs {

namespace {

// One direction of FitOnScreen: the start and length of a span placed on
// [low, low + room).
void FitSpan(int& start, int& length, int low, int room) {
  if (length >= room) {
    start = low;
    length = room;
  } else {
    start = std::clamp(start, low, low + room - length);
  }
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QRect& available) {
  if (available.isEmpty()) return frame;
  int x = frame.x(), width = frame.width(), y = frame.y(), height = frame.height();
  FitSpan(x, width, available.x(), available.width());
  FitSpan(y, height, available.y(), available.height());
  return {x, y, width, height};
}

QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& available) {
  const int right = available.x() + available.width() - (owner.x() + owner.width());
  const int left = owner.x() - available.x();
  const int below = available.y() + available.height() - (owner.y() + owner.height());
  const int above = owner.y() - available.y();
  const int width = size.width(), height = size.height();
  if (right >= width / 2)
    return FitOnScreen({owner.x() + owner.width(), owner.y(), std::min(width, right), height}, available);
  if (left >= width / 2) {
    const int w = std::min(width, left);
    return FitOnScreen({owner.x() - w, owner.y(), w, height}, available);
  }
  if (below >= height / 2)
    return FitOnScreen({owner.x(), owner.y() + owner.height(), width, std::min(height, below)}, available);
  if (above >= height / 2) {
    const int h = std::min(height, above);
    return FitOnScreen({owner.x(), owner.y() - h, width, h}, available);
  }
  return FitOnScreen({owner.topLeft() + QPoint(60, 60), size}, available);
}

QRect AvailableScreenArea(const QWidget* window) {
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void FitWindowOnScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect fitted = FitOnScreen(frame, AvailableScreenArea(window));
  if (fitted == frame) return;
  // The frame's own borders stay as they are; the client area takes the cut.
  if (fitted.size() != frame.size()) window->resize(window->size() - (frame.size() - fitted.size()));
  window->move(fitted.topLeft());
}

}  // namespace skylarcs
