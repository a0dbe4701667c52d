#include "platform/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace skylarcs {

Canvas::Canvas() : pixels_(static_cast<std::size_t>(Width) * Height, clWhite) {}

void Canvas::FillRect() { std::fill(pixels_.begin(), pixels_.end(), Store(BrushColor)); }

namespace {

// Pen positions far outside the image are held within this bound, which keeps
// the line arithmetic in range; lines to such points never reach the image.
constexpr long long kFar = 1LL << 28;

long long Bound(long long v) { return std::clamp(v, -kFar, kFar); }

}  // namespace

void Canvas::MoveTo(long long column, long long row) {
  penColumn_ = Bound(column);
  penRow_ = Bound(row);
}

void Canvas::LineTo(long long column, long long row) {
  column = Bound(column);
  row = Bound(row);
  DrawLine(penColumn_, penRow_, column, row);
  penColumn_ = column;
  penRow_ = row;
}

// Steps along the major axis from the start pixel up to, not including, the
// end pixel; the minor coordinate of step t is t x minor / major rounded to
// the nearest pixel, halves away from the start. Only the steps whose major
// coordinate lies on the image are visited.
void Canvas::DrawLine(long long c0, long long r0, long long c1, long long r1) {
  const long long dc = c1 - c0;
  const long long dr = r1 - r0;
  const bool columnMajor = std::llabs(dc) >= std::llabs(dr);
  const long long steps = columnMajor ? std::llabs(dc) : std::llabs(dr);
  if (steps == 0) return;
  const long long majorStart = columnMajor ? c0 : r0;
  const long long minorStart = columnMajor ? r0 : c0;
  const long long majorSign = (columnMajor ? dc : dr) < 0 ? -1 : 1;
  const long long minorDelta = columnMajor ? dr : dc;
  const long long minorSign = minorDelta < 0 ? -1 : 1;
  const long long minorAbs = std::llabs(minorDelta);
  const long long majorLimit = (columnMajor ? Width : Height) - 1;
  const long long minorLimit = (columnMajor ? Height : Width) - 1;

  // t such that 0 <= majorStart + t * majorSign <= majorLimit.
  long long tFirst = majorSign > 0 ? -majorStart : majorStart - majorLimit;
  long long tLast = majorSign > 0 ? majorLimit - majorStart : majorStart;
  tFirst = std::max(tFirst, 0LL);
  tLast = std::min(tLast, steps - 1);
  const TColor colour = Store(PenColor);
  for (long long t = tFirst; t <= tLast; ++t) {
    long long major = majorStart + t * majorSign;
    long long minor = minorStart + minorSign * ((2 * t * minorAbs + steps) / (2 * steps));
    if (minor < 0 || minor > minorLimit) continue;
    long long column = columnMajor ? major : minor;
    long long row = columnMajor ? minor : major;
    pixels_[static_cast<std::size_t>(row) * Width + static_cast<std::size_t>(column)] = colour;
  }
}

void Canvas::ConvertToFourBit() {
  format_ = PixelFormat::FourBit;
  for (TColor& p : pixels_) p = Store(p);
}

}  // namespace skylarcs
