#include "render/band_edges.h"

#include "platform/canvas.h"
#include "render/drawing_host.h"
#include "render/pixel_mapping.h"
#include "render/plotter.h"

namespace skylarcs {

namespace {

// A host with its own canvas and no controls: the plotter paints a band there
// and nothing on the screen moves.
class ScratchHost : public DrawingHost {
 public:
  Canvas& MapCanvas() override { return canvas_; }
  void SetVisible(Control, bool) override {}
  void SetEnabled(Control, bool) override {}
  void SetGaugeMax(int) override {}
  void SetGaugeProgress(int progress) override { progress_ = progress; }
  int GaugeProgress() const override { return progress_; }
  void SetActivityText(const std::string&) override {}
  void ProcessMessages() override {}

 private:
  Canvas canvas_;
  int progress_ = 0;
};

// Whether the plotter scans the pixel: inside the image but off row 0 and
// column 0, and in the Zoomed Disc strictly inside the disc.
bool Scanned(const MapViewSettings& view, int column, int row) {
  if (column < 1 || column >= Canvas::Width || row < 1 || row >= Canvas::Height) return false;
  const long double x = ColumnToPlaneX(column), y = RowToPlaneY(row);
  if (view.Zoomed && !(x * x + y * y < view.ZoomScale * view.ZoomScale)) return false;
  long double lat, lon;
  UnprojectPoint(view, x, y, lat, lon);
  return lat < Pi;
}

}  // namespace

std::vector<std::uint8_t> BandEdgeBits(const std::array<PositionLine, kLineCount>& lines,
                                       const MapViewSettings& view, long double rtwTime) {
  constexpr int W = Canvas::Width, H = Canvas::Height;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(W) * H, 0);
  const bool abortBefore = AbortRequested;
  for (int i = 0; i < kLineCount; ++i) {
    if (!InUse(lines[i])) continue;
    std::array<PositionLine, kLineCount> alone = lines;
    for (int k = 0; k < kLineCount; ++k)
      if (k != i) alone[k].Near.Lat = NoStation;
    // The band alone, in white on black.
    alone[i].Colour = clWhite;
    ScratchHost host;
    host.MapCanvas().BrushColor = clBlack;
    host.MapCanvas().FillRect();
    PlotPositionLines(host, alone, view, rtwTime);
    const Canvas& band = host.MapCanvas();
    // A neighbour the plotter never scans (row 0, column 0, beyond the image
    // or the disc) takes the band's side: the band goes on past it.
    auto in = [&](int c, int r) { return c >= 0 && c < W && r >= 0 && r < H ? band.Pixel(c, r) == clWhite || !Scanned(view, c, r) : true; };
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; ++c)
        if (band.Pixel(c, r) == clWhite && !(in(c - 1, r) && in(c + 1, r) && in(c, r - 1) && in(c, r + 1)))
          bits[static_cast<std::size_t>(r) * W + c] |= static_cast<std::uint8_t>(1u << i);
  }
  AbortRequested = abortBefore;
  return bits;
}

}  // namespace skylarcs
