// The plain scan of the position lines, written the straightforward way: for
// every pixel of the scan and every record in use one UnprojectPoint, then the
// exact test, on one thread, with nothing cached and no host calls. The
// benchmark and the tests hold the plotter's image against it. The rows n
// from `top` down to `bottom` are scanned, all of them unless told.
#pragma once

#include <functional>
#include <string>

#include "geometry/projection.h"
#include "render/drawing_host.h"
#include "render/plotter.h"
#include "tables/position_line.h"

namespace skylarcs {

inline void PlainScan(Canvas& canvas, int top = 179, int bottom = -179) {
  for (int n = top; n >= bottom; --n) {
    for (int i = -359; i <= 359; ++i) {
      for (const PositionLine& r : Lines) {
        if (!(r.Near.Lat < NoStation)) continue;
        if (MapView.Zoomed && !(static_cast<long double>(i * i + n * n) < MapView.ZoomScale * MapView.ZoomScale)) {
          continue;
        }
        long double lat = 0;
        long double lon = 0;
        UnprojectPoint(i, n, lat, lon);
        if (!(lat < Pi)) continue;
        if (LineCoversPoint(r, lat, lon)) canvas.SetPixel(i + 360, 180 - n, r.Colour);
      }
    }
  }
}

// A main window that only holds the image; OnPass, when set, runs inside each
// message pass as a nested handler would.
class QuietHost : public DrawingHost {
 public:
  Canvas Image;
  std::function<void()> OnPass;

  Canvas& MapCanvas() override { return Image; }
  void SetVisible(Control, bool) override {}
  void SetEnabled(Control, bool) override {}
  void SetGaugeMax(int) override {}
  void SetGaugeProgress(int) override {}
  int GaugeProgress() const override { return 0; }
  void SetActivityText(const std::string&) override {}
  void ProcessMessages() override {
    if (OnPass) OnPass();
  }
};

}  // namespace skylarcs
