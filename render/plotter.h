// The position-line plotter: paints every position line in use over the map,
// pixel by pixel, with progress and abort.
#pragma once

#include <array>

#include "geometry/projection.h"
#include "render/drawing_host.h"
#include "tables/position_line.h"

namespace skylarcs {

// Set by the abort button, cleared at the start of every plot and tested
// after every row. Only the plotter and RequestAbort write it.
extern bool AbortRequested;

// Paints the lines of Lines in use over the host's map canvas, for the
// current MapView and RtwTime. Scans the plane points (i, n) for rows n = 179
// down to -179 and columns i = -359 to 359 (pixel column i + 360, row
// 180 - n; column 0 and row 0 are never painted); in the Zoomed Disc view only
// the points strictly inside the disc. A pixel takes the colour of the last
// record, in index order, whose model value lies strictly within HalfWidth of
// Delay; other pixels keep what the canvas held. Locks the controls that would
// change its inputs, services the message queue after every row whose n is a
// multiple of 8, ends after the first row at whose end AbortRequested is set,
// and restores the controls at the end.
//
// Helper threads compute the rows' pixels alongside the calling thread; their
// work is pure computation on a plan made once per plot. Every host call,
// and every write to the canvas, stays on the calling thread. A host that is
// also a PaintedRows hears before each message pass which rows are new.
void PlotPositionLines(DrawingHost& host);

// The same for lines, a view and a round-the-world time given by the caller;
// the one above passes Lines, MapView and RtwTime as they stand when the
// controls are locked. Nothing that a plot leaves enabled can change them.
void PlotPositionLines(DrawingHost& host, const std::array<PositionLine, kLineCount>& lines,
                       const MapViewSettings& view, long double rtwTime);

// What a click on the abort button does: sets AbortRequested, nothing else.
void RequestAbort();

}  // namespace skylarcs
