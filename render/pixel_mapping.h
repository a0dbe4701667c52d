// The one place where plane coordinates meet pixels.
//
// A plane point (x, y) is drawn at column Round(x) + 360, row 180 - Round(y),
// Round going to the nearest integer with halves to the even one. A pixel
// (column, row) stands for the plane point x = column - 360, y = 180 - row.
// Column 720 and row 360 are one past the image; drawing clips them.
#pragma once

#include <climits>
#include <cmath>

namespace skylarcs {

// Round to nearest, halves to even; beyond the range of long long the result
// saturates, and NaN gives 0 (such points lie far off the image anyway).
inline long long RoundHalfEven(long double v) {
  if (!(v == v)) return 0;
  if (v >= 9.0e18L) return LLONG_MAX;
  if (v <= -9.0e18L) return LLONG_MIN;
  return std::llrint(v);  // the default rounding mode: nearest, ties to even
}

inline long long PlaneToColumn(long double x) {
  long long r = RoundHalfEven(x);
  return r >= LLONG_MAX - 360 ? LLONG_MAX : r + 360;
}
inline long long PlaneToRow(long double y) {
  long long r = RoundHalfEven(y);
  return r <= LLONG_MIN + 180 ? LLONG_MAX : 180 - r;
}

// Whole plane coordinates, as the scans step through them.
constexpr int PlaneToColumn(int x) { return x + 360; }
constexpr int PlaneToRow(int y) { return 180 - y; }

inline int ColumnToPlaneX(int column) { return column - 360; }
inline int RowToPlaneY(int row) { return 180 - row; }

}  // namespace skylarcs
