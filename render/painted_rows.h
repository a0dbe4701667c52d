// What a drawing host that shows the image on a screen may implement besides
// DrawingHost: the plotter tells it, right before each message pass, which
// pixel rows it has painted since the last one, so that the screen needs to
// repaint only those. A host without it gets no such calls.
#pragma once

namespace skylarcs {

class PaintedRows {
 public:
  virtual ~PaintedRows() = default;

  // Pixel rows firstRow to lastRow, both included, hold new paint.
  virtual void RowsPainted(int firstRow, int lastRow) = 0;
};

}  // namespace skylarcs
