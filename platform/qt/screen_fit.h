// Window placement on screens smaller than the windows' own layout, as a
// scale factor of 2 makes of a 1280 x 1024 screen. Rectangles are a window's
// frame in device-independent pixels.
#pragma once

#include <QMargins>
#include <QRect>
#include <vector>

class QWidget;

namespace skylarcs {

// Where a window of frame `frame` goes on `available`: it keeps its place
// where it fits, otherwise it moves the least that makes it fit. In a direction
// in which it is larger than `available` it starts at the edge of `available`
// and is cut to its size.
QRect FitOnScreen(const QRect& frame, const QRect& available);

// The one placement of the program's non-modal windows: where a window of
// preferred frame size `size`, never smaller than `least` either way, opens.
//  1. On a side of the first rectangle of `beside` (right of it, else left,
//     below, above; `gap` pixels off it and its edge aligned with it),
//     narrowed or lowered to the room there and fitted on `available`, then
//     cut back to one side of each rectangle of `keepClear` that it covers
//     (and `gap` off it): the first such place that covers none of them.
//     Then the same beside the next rectangle of `beside`, and so on.
//  2. Where none does, the place on `available` that covers the first
//     rectangle of `keepClear` least; then leaves the most hidden of the
//     others least hidden (counting what they hide of one another), so that
//     none is buried; then covers them least in all; is the largest; and
//     lies nearest the first of `beside` (right of it before left, below and
//     above). Its edges are the screen's or a rectangle's.
// All rectangles are frames on the screen, `available` the screen's free
// area; an empty `beside` gives a place by rule 2 alone.
QRect PlaceClear(const QSize& size, const QSize& least, const std::vector<QRect>& beside,
                 const std::vector<QRect>& keepClear, const QRect& available, int gap = 0);

// How much of `a` lies over `b`, in square pixels.
long long CoveredArea(const QRect& a, const QRect& b);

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
