/*
 * Works out where windows go so that they stay within the free area of a screen. PlaceBeside tries
 * the sides of an owner through PlaceOnSide, and each result passes through FitOnScreen. These
 * work on frame rectangles, borders included; SetFrameGeometry and FitWindowOnScreen translate
 * them into the client sizes that Qt's setGeometry and resize expect.
 */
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
  // With low 0 and room 1000, a span of 300 starting at 900 moves to 700 and keeps its length; one
  // of 1200 starts at 0 and is cut to 1000.
  if (length >= room) {
    start = low;
    length = room;
  } else {
    start = std::clamp(start, low, low + room - length);
  }
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QRect& available) {
  // An empty area means no screen was found, so the frame is left alone.
  if (available.isEmpty()) return frame;
  int x = frame.x(), width = frame.width(), y = frame.y(), height = frame.height();
  FitSpan(x, width, available.x(), available.width());
  FitSpan(y, height, available.y(), available.height());
  return {x, y, width, height};
}

// Returns a null rectangle when the side offers less than half the wanted size. Between half and
// all of it, the window is narrowed or shortened to the gap: for a width of 620, a gap of 400
// gives 400, a gap of 300 is refused.
QRect PlaceOnSide(const QRect& owner, const QSize& size, const QRect& available, Side side) {
  const int width = size.width(), height = size.height();
  switch (side) {
    case Side::Right: {
      // Uses x plus width because QRect::right() is one pixel less. An owner reaching past the
      // area gives a negative room, which is refused too.
      const int room = available.x() + available.width() - (owner.x() + owner.width());
      if (room < width / 2) return {};
      return FitOnScreen({owner.x() + owner.width(), owner.y(), std::min(width, room), height}, available);
    }
    case Side::Left: {
      // The width is settled first, since the left edge is counted back from the owner by it.
      const int w = std::min(width, owner.x() - available.x());
      if (w < width / 2) return {};
      return FitOnScreen({owner.x() - w, owner.y(), w, height}, available);
    }
    case Side::Below: {
      const int room = available.y() + available.height() - (owner.y() + owner.height());
      if (room < height / 2) return {};
      return FitOnScreen({owner.x(), owner.y() + owner.height(), width, std::min(height, room)}, available);
    }
    case Side::Above: {
      const int h = std::min(height, owner.y() - available.y());
      if (h < height / 2) return {};
      return FitOnScreen({owner.x(), owner.y() - h, width, h}, available);
    }
  }
  return {};
}

QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& available) {
  for (Side side : kSides) {
    const QRect place = PlaceOnSide(owner, size, available, side);
    if (!place.isEmpty()) return place;
  }
  // No side has room: the window goes over the owner, 60 pixels in and down, so that the owner's
  // corner stays visible where the screen allows it.
  return FitOnScreen({owner.topLeft() + QPoint(60, 60), size}, available);
}

QRect AvailableScreenArea(const QWidget* window) {
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

namespace {

// Right and bottom are subtracted the other way round, so that all four margins come out positive.
QMargins Borders(const QRect& frame, const QRect& client) {
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

}  // namespace

QMargins FrameBorders(QWidget* window, const QWidget* like) {
  window->winId();  // where the window system tells the borders before the window is shown
  const QMargins own = Borders(window->frameGeometry(), window->geometry());
  // Borders of zero may only mean that they are not known yet, so those of `like` stand in for
  // them. Without `like` they stay zero.
  return own.isNull() && like ? Borders(like->frameGeometry(), like->geometry()) : own;
}

void SetFrameGeometry(QWidget* window, const QRect& frame, const QWidget* like) {
  // setGeometry sets the client area: a 620 by 560 frame with borders of 5, and 30 at the top,
  // leaves 610 by 525.
  window->setGeometry(frame.marginsRemoved(FrameBorders(window, like)));
}

void FitWindowOnScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect fitted = FitOnScreen(frame, AvailableScreenArea(window));
  if (fitted == frame) return;
  // The frame's own borders stay as they are; the client area takes the cut.
  if (fitted.size() != frame.size()) window->resize(window->size() - (frame.size() - fitted.size()));
  // For a window, move places the frame's corner, so no borders are taken off here.
  window->move(fitted.topLeft());
}

}  // namespace skylarcs
