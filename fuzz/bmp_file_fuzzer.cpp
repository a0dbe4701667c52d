// The BMP writer's round trip: a canvas drawn from the input, in either
// pixel format, written with SaveBitmapFile and read back by a small reader
// of its own, which must find every pixel as the canvas holds it.
//
// Input: a flags byte (bit 0: convert to 4 bits before drawing, bit 1:
// after), then drawing steps of 8 bytes each: an operation byte (0: set a
// pixel, 1: a line from the pen, 2: move the pen, 3: fill with the brush),
// a column and a row of 2 bytes each (signed, so that they reach off the
// image), and a colour of 3 bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/bmp_file.h"
#include "platform/canvas.h"

namespace skylarcs::fuzzing {
namespace {

std::uint32_t Get(const std::string& bytes, std::size_t at, int size) {
  Check(at + size <= bytes.size(), "the file ends inside its header");
  std::uint32_t v = 0;
  for (int k = size - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// Reads an uncompressed bottom-up BMP of 4 or 24 bits per pixel into colours
// 0x00BBGGRR, row by row from the top.
std::vector<TColor> ReadBmp(const std::string& bytes, int& width, int& height, int& bits) {
  Check(bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M', "no BMP signature");
  Check(Get(bytes, 2, 4) == bytes.size(), "file size field");
  const std::uint32_t offset = Get(bytes, 10, 4);
  Check(Get(bytes, 14, 4) == 40, "information header size");
  width = static_cast<int>(Get(bytes, 18, 4));
  height = static_cast<int>(Get(bytes, 22, 4));
  Check(Get(bytes, 26, 2) == 1, "planes");
  bits = static_cast<int>(Get(bytes, 28, 2));
  Check(Get(bytes, 30, 4) == 0, "compression");
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
  Check(Get(bytes, 34, 4) == rowBytes * static_cast<std::uint32_t>(height), "image size field");
  Check(offset + rowBytes * static_cast<std::uint64_t>(height) == bytes.size(), "pixel data size");
  std::vector<TColor> palette;
  if (bits == 4) {
    const std::uint32_t used = Get(bytes, 46, 4);
    Check(used == 16 && offset == 54 + 4 * used, "colour table");
    for (std::uint32_t i = 0; i < used; ++i) {
      const std::size_t at = 54 + 4 * i;
      palette.push_back(Get(bytes, at, 1) << 16 | Get(bytes, at + 1, 1) << 8 | Get(bytes, at + 2, 1));
      Check(bytes[at + 3] == 0, "colour table entry's fourth byte");
    }
  } else {
    Check(bits == 24 && offset == 54, "24-bit header");
  }
  std::vector<TColor> pixels(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    const std::size_t start = offset + static_cast<std::size_t>(height - 1 - row) * rowBytes;  // bottom up
    for (int col = 0; col < width; ++col) {
      TColor c;
      if (bits == 4) {
        const std::uint32_t byte = Get(bytes, start + col / 2, 1);
        c = palette[col % 2 == 0 ? byte >> 4 : byte & 0x0F];  // the left pixel in the high half
      } else {
        const std::size_t at = start + 3 * static_cast<std::size_t>(col);
        c = Get(bytes, at, 1) << 16 | Get(bytes, at + 1, 1) << 8 | Get(bytes, at + 2, 1);
      }
      pixels[static_cast<std::size_t>(row) * width + col] = c;
    }
    for (std::size_t pad = start + (static_cast<std::size_t>(width) * bits + 7) / 8; pad < start + rowBytes; ++pad)
      Check(bytes[pad] == 0, "row padding");
  }
  return pixels;
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  static Canvas canvas;  // one canvas for every run, cleared
  canvas = Canvas();
  if (flags & 1) canvas.ConvertToFourBit();
  for (int step = 0; step < 4096 && !input.Rest().empty(); ++step) {
    const int op = input.Byte() % 4;
    const auto column = static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8));
    const auto row = static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8));
    const TColor colour = input.Byte() | input.Byte() << 8 | input.Byte() << 16;
    switch (op) {
      case 0: canvas.SetPixel(column, row, colour); break;
      case 1: canvas.PenColor = colour; canvas.LineTo(column, row); break;
      case 2: canvas.MoveTo(column, row); break;
      default: canvas.BrushColor = colour; canvas.FillRect(); break;
    }
  }
  if (flags & 2) canvas.ConvertToFourBit();
  const bool fourBit = canvas.Format() == Canvas::PixelFormat::FourBit;

  const std::string path = FuzzFile("map.bmp");
  SaveBitmapFile(canvas, path);
  const std::string bytes = ReadFuzzFile("map.bmp");
  Check(bytes.size() == (fourBit ? 129'718u : 54u + 720 * 360 * 3), "file size");
  int width = 0;
  int height = 0;
  int bits = 0;
  const std::vector<TColor> pixels = ReadBmp(bytes, width, height, bits);
  Check(width == Canvas::Width && height == Canvas::Height && bits == (fourBit ? 4 : 24), "dimensions");
  Check(pixels == canvas.Pixels(), "a pixel read back differs");
  return 0;
}
