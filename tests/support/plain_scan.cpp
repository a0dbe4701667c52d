/*
 * Repaints the map pixel by pixel: each plane point is turned back into a position and tested
 * against the records in use, in table order.
 */
#include "tests/support/plain_scan.h"

#include "geometry/projection.h"
#include "render/pixel_mapping.h"
#include "tables/position_line.h"

namespace skylarcs::testing {

void PlainScan(Canvas& canvas, int top, int bottom) {
  for (int n = top; n >= bottom; --n) {
    for (int i = -359; i <= 359; ++i) {
      for (const PositionLine& r : Lines) {
        if (!InUse(r)) continue;
        if (MapView.Zoomed && !(static_cast<long double>(i * i + n * n) < MapView.ZoomScale * MapView.ZoomScale)) {
          continue;
        }
        long double lat = 0;
        long double lon = 0;
        UnprojectPoint(i, n, lat, lon);
        // Written as a negated less-than so that a NaN latitude is skipped too.
        if (!(lat < Pi)) continue;
        if (LineCoversPoint(r, lat, lon)) canvas.SetPixel(PlaneToColumn(i), PlaneToRow(n), r.Colour);
      }
    }
  }
}

}  // namespace skylarcs::testing
