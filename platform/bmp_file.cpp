/*
 * Lays out a complete BMP in memory: file header, info header, the palette of a 4-bit image, then
 * the pixel rows. Sizes and the pixel offset are worked out first, because the headers state them
 * ahead of the data. Saving hands over the finished bytes in one piece.
 */
#include "platform/bmp_file.h"

#include <cstdint>

#include "platform/file_replacer.h"

namespace skylarcs {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// Low byte first, as BMP requires, whatever the machine's own order: 0x1234 is stored as 34 12.
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Blue, green, red: the order of BMP colour tables and 24-bit pixels.
void PutBgr(std::string& out, TColor c) {
  out.push_back(static_cast<char>((c >> 16) & 0xFF));
  out.push_back(static_cast<char>((c >> 8) & 0xFF));
  out.push_back(static_cast<char>(c & 0xFF));
}

}  // namespace

std::string BitmapFileBytes(const Canvas& canvas) {
  const bool fourBit = canvas.Format() == Canvas::PixelFormat::FourBit;
  const std::uint32_t bits = fourBit ? 4 : 24;
  const std::uint32_t colours = fourBit ? 16 : 0;
  // Rows are padded to whole 32-bit words.
  const std::uint32_t rowBytes = (Canvas::Width * bits + 31) / 32 * 4;
  const std::uint32_t imageSize = rowBytes * Canvas::Height;
  // In 4 bits a row takes 360 bytes and the pixels start at 14 + 40 + 64 = 118; in 24 bits it is
  // 2,160 bytes and 54.
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize + colours * 4;

  std::string out;
  out.reserve(offset + imageSize);
  out += "BM";
  Put32(out, offset + imageSize);
  Put32(out, 0);
  Put32(out, offset);

  Put32(out, kInfoHeaderSize);
  Put32(out, Canvas::Width);
  Put32(out, Canvas::Height);  // positive: bottom-up rows
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);  // no compression
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, colours);
  Put32(out, 0);

  for (std::uint32_t i = 0; i < colours; ++i) {
    PutBgr(out, kPalette16[i]);
    // A palette entry is four bytes, the last one reserved and zero.
    out.push_back('\0');
  }
  for (int row = Canvas::Height - 1; row >= 0; --row) {
    const TColor* pixels = canvas.Row(row);
    const std::size_t start = out.size();
    if (fourBit) {
      // Two pixels a byte, the left one in the high half.
      for (int col = 0; col < Canvas::Width; col += 2) {
        int left = NearestPaletteIndex(pixels[col]);
        // Reading a pair relies on an even Width; with an odd one the last `col + 1` would pass
        // the row's end.
        int right = NearestPaletteIndex(pixels[col + 1]);
        out.push_back(static_cast<char>((left << 4) | right));
      }
    } else {
      for (int col = 0; col < Canvas::Width; ++col) PutBgr(out, pixels[col]);
    }
    // At 720 pixels both formats already fill whole words; another width would get its padding
    // here.
    out.resize(start + rowBytes, '\0');
  }
  return out;
}

void SaveBitmapFile(const Canvas& canvas, const std::string& fileName) {
  SaveWholeFile(fileName, BitmapFileBytes(canvas));
}

}  // namespace skylarcs
