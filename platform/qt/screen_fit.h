// Window placement on screens smaller than the windows' own layout, as a
// scale factor of 2 makes of a 1280 x 1024 screen. Rectangles are a window's
// frame in device-independent pixels.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace skylarcs {

// Where a window of frame `frame` goes on `available`: it keeps its place
// where it fits, otherwise it moves the least that makes it fit. In a direction
// in which it is larger than `available` it starts at the edge of `available`
// and is cut to its size.
QRect FitOnScreen(const QRect& frame, const QRect& available);

enum class Side { Right, Left, Below, Above };
// The sides PlaceBeside tries, in its order.
constexpr Side kSides[] = {Side::Right, Side::Left, Side::Below, Side::Above};

// Where a window of preferred frame size `size` goes on one side of `owner`
// without covering it, narrowed or lowered to the room there, fitted on
// `available`; an empty rectangle where the room is less than half its
// preferred size.
QRect PlaceOnSide(const QRect& owner, const QSize& size, const QRect& available, Side side);

// Where a window of preferred frame size `size` goes beside `owner` without
// covering it: right of it, else left, else below, else above (PlaceOnSide).
// Where there is not room enough on any side, the result lies over the
// owner, offset from its corner and fitted on `available`.
QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& available);

// Moves (and where it must, shrinks) a top-level window so that its frame
// lies on the available area of its screen, by FitOnScreen.
void FitWindowOnScreen(QWidget* window);

// The borders of a top-level window's frame round its client area. A window
// system may tell them only once the window is shown (X11 does); until then
// those of `like`, a window already shown, stand in.
QMargins FrameBorders(QWidget* window, const QWidget* like);

// Gives a top-level window the frame `frame` by setting its client area, which
// means the same before and after it is shown, inside FrameBorders.
void SetFrameGeometry(QWidget* window, const QRect& frame, const QWidget* like);

// The available area of the screen a window is on, or of the primary screen.
QRect AvailableScreenArea(const QWidget* window);

}  // namespace skylarcs
