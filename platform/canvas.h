// The map's pixel canvas: 720 x 360 colours, with the drawing operations the
// base map and the plotter use. Everything drawn is clipped to the image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/colour.h"

namespace skylarcs {

class Canvas {
 public:
  static constexpr int Width = 720;
  static constexpr int Height = 360;

  enum class PixelFormat { TrueColour, FourBit };

  Canvas();

  // The brush fills, the pen draws lines; white and black as on a new canvas.
  TColor BrushColor = clWhite;
  TColor PenColor = clBlack;

  // Fills the clip rectangle, the whole image, with the brush colour.
  void FillRect();
  // Moves the pen to a pixel; nothing is drawn.
  void MoveTo(long long column, long long row);
  // Draws a line in the pen colour from the pen position to the pixel, that
  // pixel itself not painted; the pen then stands on it.
  void LineTo(long long column, long long row);
  long long PenColumn() const { return penColumn_; }
  long long PenRow() const { return penRow_; }

  // Sets one pixel; pixels outside the image are ignored.
  void SetPixel(int column, int row, TColor colour) {
    if (column >= 0 && column < Width && row >= 0 && row < Height) Row(row)[column] = Store(colour);
  }
  TColor Pixel(int column, int row) const { return pixels_[static_cast<std::size_t>(row) * Width + column]; }
  // Direct access to one row, for hot loops; colours written there must
  // already be in the canvas's format (see Store).
  TColor* Row(int row) { return pixels_.data() + static_cast<std::size_t>(row) * Width; }
  const TColor* Row(int row) const { return pixels_.data() + static_cast<std::size_t>(row) * Width; }
  const std::vector<TColor>& Pixels() const { return pixels_; }

  // The colour a pixel takes when `colour` is drawn: itself, or in a 4-bit
  // image the nearest palette colour.
  TColor Store(TColor colour) const {
    return format_ == PixelFormat::TrueColour ? colour : kPalette16[NearestPaletteIndex(colour)];
  }
  PixelFormat Format() const { return format_; }
  // Converts the image in place to 4 bits per pixel; every pixel takes the
  // nearest palette colour, and so does everything drawn afterwards.
  void ConvertToFourBit();

 private:
  void DrawLine(long long c0, long long r0, long long c1, long long r1);

  std::vector<TColor> pixels_;
  long long penColumn_ = 0;
  long long penRow_ = 0;
  PixelFormat format_ = PixelFormat::TrueColour;
};

}  // namespace skylarcs
