#include "picture/band_edge_overlay.h"

#include "picture/screen_colour.h"

namespace skylarcs {

namespace {

// The rim: black, a little transparent so the map shows through.
constexpr QRgb kRim = qRgba(0, 0, 0, 170);

}  // namespace

QImage BandEdgeOverlay(const std::vector<std::uint8_t>& edgeBits,
                       const std::array<PositionLine, kLineCount>& lines, const Canvas& baseMap) {
  constexpr int W = Canvas::Width, H = Canvas::Height;
  QImage overlay(W, H, QImage::Format_ARGB32_Premultiplied);
  overlay.fill(Qt::transparent);
  auto bitsAt = [&edgeBits](int c, int r) { return edgeBits[static_cast<std::size_t>(r) * W + c]; };
  // The rims first, round every edge pixel, so that no rim covers an edge.
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if (!bitsAt(c, r)) continue;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int cc = c + dc, rr = r + dr;
          if (cc >= 0 && cc < W && rr >= 0 && rr < H && !bitsAt(cc, rr)) overlay.setPixel(cc, rr, kRim);
        }
    }
  }
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const std::uint8_t bits = bitsAt(c, r);
      for (int i = kLineCount - 1; i >= 0; --i)
        if (bits & (1u << i)) {
          overlay.setPixel(c, r, ScreenColour(lines[i].Colour).rgb());
          break;
        }
      if (baseMap.Pixel(c, r) == clBlack) overlay.setPixel(c, r, qRgb(0, 0, 0));
    }
  }
  return overlay;
}

}  // namespace skylarcs
