#include "platform/qt/screen_fit.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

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

namespace {

enum class Side { Right, Left, Below, Above };
constexpr Side kSides[] = {Side::Right, Side::Left, Side::Below, Side::Above};

// A window of preferred frame size `size` on one side of `owner`, `gap` off
// it, narrowed or lowered to the room there and fitted on `available`; an
// empty rectangle where that leaves it smaller than `least`.
QRect OnSide(const QRect& owner, const QSize& size, const QSize& least, const QRect& available, Side side, int gap) {
  const int width = size.width(), height = size.height();
  const int screenRight = available.x() + available.width(), screenBottom = available.y() + available.height();
  QRect place;
  switch (side) {
    case Side::Right: {
      const int left = owner.x() + owner.width() + gap;
      place = {left, owner.y(), std::min(width, screenRight - left), height};
      break;
    }
    case Side::Left: {
      const int w = std::min(width, owner.x() - gap - available.x());
      place = {owner.x() - gap - w, owner.y(), w, height};
      break;
    }
    case Side::Below: {
      const int top = owner.y() + owner.height() + gap;
      place = {owner.x(), top, width, std::min(height, screenBottom - top)};
      break;
    }
    case Side::Above: {
      const int h = std::min(height, owner.y() - gap - available.y());
      place = {owner.x(), owner.y() - gap - h, width, h};
      break;
    }
  }
  if (place.width() < least.width() || place.height() < least.height()) return {};
  place = FitOnScreen(place, available);
  return place.width() >= least.width() && place.height() >= least.height() ? place : QRect();
}

// `place` where it does not cover `keep`; otherwise its part left of `keep`,
// right of it, above or below it (`gap` off it), the first at least `least`
// each way; else an empty rectangle.
QRect ClearOf(const QRect& place, const QRect& keep, const QSize& least, int gap) {
  if (!place.intersects(keep)) return place;
  const QRect parts[] = {
      {place.left(), place.top(), keep.left() - gap - place.left(), place.height()},
      {keep.right() + 1 + gap, place.top(), place.right() - keep.right() - gap, place.height()},
      {place.left(), place.top(), place.width(), keep.top() - gap - place.top()},
      {place.left(), keep.bottom() + 1 + gap, place.width(), place.bottom() - keep.bottom() - gap},
  };
  for (const QRect& part : parts)
    if (part.width() >= least.width() && part.height() >= least.height()) return part;
  return {};
}

// The gap between two rectangles along x plus that along y; 0 where they
// touch or overlap.
int Distance(const QRect& a, const QRect& b) {
  const int dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
  const int dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
  return dx + dy;
}

// Where `place` lies from `anchor`: right of it 0, left 1, below 2, above 3,
// else 4 (the order rule 1 tries the sides in).
int SideRank(const QRect& place, const QRect& anchor) {
  if (place.left() > anchor.right()) return 0;
  if (place.right() < anchor.left()) return 1;
  if (place.top() > anchor.bottom()) return 2;
  if (place.bottom() < anchor.top()) return 3;
  return 4;
}

// The spans [start, start + length) of a window of preferred length `length`,
// at least `least`, whose edges are those of the screen [low, high) or of the
// rectangles' spans [edges[i].first, edges[i].second), `gap` off them.
std::vector<std::pair<int, int>> Spans(int low, int high, const std::vector<std::pair<int, int>>& edges, int length,
                                       int least, int gap) {
  std::vector<int> starts{low}, ends{high};
  for (const auto& [from, to] : edges) {
    starts.insert(starts.end(), {from, to + gap});
    ends.insert(ends.end(), {to, from - gap});
  }
  std::vector<std::pair<int, int>> spans;
  for (int start : starts)
    for (int end : ends) {
      if (end <= start) continue;
      const int n = std::clamp(end - start, least, length);
      spans.emplace_back(start, n);
      spans.emplace_back(end - n, n);
    }
  // The least length too, where a smaller window covers less; and each
  // length astride an edge, to cover two rectangles a little each.
  for (int start : starts) spans.emplace_back(start, least);
  for (int end : ends) spans.emplace_back(end - least, least);
  for (const auto& [from, to] : edges)
    for (int edge : {from, to})
      for (int n : {least, length}) spans.emplace_back(edge - n / 2, n);
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  return spans;
}

// Rule 2 of PlaceClear: the place of least cover.
QRect LeastCover(const QSize& size, const QSize& least, const std::vector<QRect>& beside,
                 const std::vector<QRect>& keepClear, const QRect& available, int gap) {
  std::vector<std::pair<int, int>> columns, rows;
  for (const auto& list : {beside, keepClear})
    for (const QRect& r : list) {
      columns.emplace_back(r.x(), r.x() + r.width());
      rows.emplace_back(r.y(), r.y() + r.height());
    }
  for (auto* edges : {&columns, &rows}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  const auto xs = Spans(available.x(), available.x() + available.width(), columns, size.width(), least.width(), gap);
  const auto ys = Spans(available.y(), available.y() + available.height(), rows, size.height(), least.height(), gap);
  const QRect anchor = beside.empty() ? QRect() : beside.front();
  // What the other rectangles already hide of each rectangle but the first.
  std::vector<QRegion> hidden(keepClear.size());
  std::vector<long long> hiddenArea(keepClear.size(), 0);
  for (std::size_t i = 1; i < keepClear.size(); ++i) {
    for (std::size_t j = 0; j < keepClear.size(); ++j)
      if (j != i) hidden[i] += keepClear[i].intersected(keepClear[j]);
    for (const QRect& r : hidden[i]) hiddenArea[i] += static_cast<long long>(r.width()) * r.height();
  }
  using Key = std::tuple<long long, double, long long, long long, int, int, int, int, int>;
  std::optional<Key> best;
  QRect bestPlace;
  for (const auto& [x, w] : xs)
    for (const auto& [y, h] : ys) {
      const QRect place = FitOnScreen({x, y, w, h}, available);
      long long first = 0, rest = 0;
      double mostHidden = 0;  // the largest share of a rectangle hidden, by the place and the others
      for (std::size_t i = 0; i < keepClear.size(); ++i) {
        const long long covered = CoveredArea(place, keepClear[i]);
        (i == 0 ? first : rest) += covered;
        if (i == 0 || keepClear[i].isEmpty()) continue;
        long long newly = covered;
        for (const QRect& r : hidden[i]) newly -= CoveredArea(place, r);
        const double area = static_cast<double>(keepClear[i].width()) * keepClear[i].height();
        mostHidden = std::max(mostHidden, static_cast<double>(hiddenArea[i] + newly) / area);
      }
      const int near = anchor.isNull() ? 0 : Distance(place, anchor);
      const int rank = anchor.isNull() ? 0 : SideRank(place, anchor);
      const int along =
          anchor.isNull() ? 0 : std::min(std::abs(place.top() - anchor.top()), std::abs(place.left() - anchor.left()));
      const Key key{first, mostHidden, rest, -static_cast<long long>(place.width()) * place.height(),
                    near, rank, along, place.top(), place.left()};
      if (!best || key < *best) {
        best = key;
        bestPlace = place;
      }
    }
  return bestPlace;
}

}  // namespace

long long CoveredArea(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

QRect PlaceClear(const QSize& size, const QSize& least, const std::vector<QRect>& beside,
                 const std::vector<QRect>& keepClear, const QRect& available, int gap) {
  const QSize floor = least.boundedTo(size);
  for (const QRect& anchor : beside)
    for (Side side : kSides) {
      // Each cut leaves a part of the place, so it stays clear of the
      // rectangles it was cut clear of before.
      QRect place = OnSide(anchor, size, floor, available, side, gap);
      for (const QRect& keep : keepClear) {
        if (place.isEmpty()) break;
        place = ClearOf(place, keep, floor, gap);
      }
      if (!place.isEmpty()) return place;
    }
  return LeastCover(size, floor, beside, keepClear, available, gap);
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
