/*
 * Checks the bytes a canvas becomes as a bitmap file, then the saved file itself. The first two
 * tests turn the same small picture into bytes and compare header fields and pixels at offsets
 * worked out by hand from the 720 by 360 size. Converting the canvas first is what selects the
 * four-bit form; without it the bytes hold 24 bits per pixel. The last two tests save to a
 * temporary folder, one for ImageMagick to read back, the other to see what a failed save leaves
 * behind.
 */
#include "platform/bmp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/io_error.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::TempFolder;

// Lowest byte first. The unsigned char casts keep a byte of 0x80 or more from spreading its sign
// over the higher bits, and the top byte is widened so that its shift can't reach an int's sign
// bit. The caller must keep at + 3 inside the string.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint32_t U16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// A small picture: the program's colours at known places.
Canvas Sample() {
  Canvas canvas;
  canvas.SetPixel(0, 0, 0x0000FF);      // top left: red
  canvas.SetPixel(1, 0, clSilver);
  canvas.SetPixel(719, 359, 0xFF0000);  // bottom right: blue
  canvas.SetPixel(0, 359, clBlack);
  return canvas;
}

TEST(BmpFile, FourBitFileLayout) {
  Canvas canvas = Sample();
  canvas.ConvertToFourBit();
  const std::string b = BitmapFileBytes(canvas);
  // Headers and palette take 54 + 16 * 4 = 118 bytes, the pixels 360 rows of 360 bytes. An
  // assertion, because the reads below would run past a shorter string.
  ASSERT_EQ(b.size(), 129718u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(U32(b, 2), 129718u);
  EXPECT_EQ(U32(b, 10), 118u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 720u);
  EXPECT_EQ(U32(b, 22), 360u) << "positive: bottom-up";
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), 4u);
  EXPECT_EQ(U32(b, 30), 0u);
  EXPECT_EQ(U32(b, 34), 129600u);
  EXPECT_EQ(U32(b, 46), 16u);
  // Palette entries as blue, green, red, 0: maroon is entry 1, red entry 9.
  EXPECT_EQ(b.substr(54 + 4, 4), std::string("\x00\x00\x80\x00", 4));
  EXPECT_EQ(b.substr(54 + 36, 4), std::string("\x00\x00\xFF\x00", 4));
  // The last stored row is the top row: red (9) then silver (8), left pixel high.
  const std::size_t top = 118 + 359 * 360;
  EXPECT_EQ(static_cast<unsigned char>(b[top]), 0x98);
  EXPECT_EQ(static_cast<unsigned char>(b[top + 2]), 0xFF) << "white, white";
  // The first stored row is the bottom row: black, white ... white, blue (12).
  EXPECT_EQ(static_cast<unsigned char>(b[118]), 0x0F);
  EXPECT_EQ(static_cast<unsigned char>(b[118 + 359]), 0xFC);
}

TEST(BmpFile, TrueColourKeepsEveryColour) {
  Canvas canvas = Sample();
  canvas.SetPixel(5, 5, 0x123456);
  const std::string b = BitmapFileBytes(canvas);
  ASSERT_EQ(b.size(), 54u + 720 * 3 * 360);
  EXPECT_EQ(U16(b, 28), 24u);
  EXPECT_EQ(U32(b, 10), 54u);
  // Stored from the bottom, row 5 is stored row 354. A row's 720 * 3 = 2160 bytes are a multiple
  // of 4, so no padding enters the offset.
  const std::size_t at = 54 + (359 - 5) * 2160 + 5 * 3;
  EXPECT_EQ(b.substr(at, 3), "\x12\x34\x56") << "blue, green, red";
}

TEST(BmpFile, ARealReaderReadsTheFourBitFile) {
  if (std::system("command -v identify > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's identify is not installed";
  TempFolder folder;
  Canvas canvas = Sample();
  canvas.ConvertToFourBit();
  SaveBitmapFile(canvas, folder.File("map.bmp"));
  const std::string command = "identify -verbose " + folder.File("map.bmp");
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char line[512];
  while (fgets(line, sizeof line, pipe)) report += line;
  pclose(pipe);
  EXPECT_NE(report.find("Geometry: 720x360+0+0"), std::string::npos) << report;
  EXPECT_NE(report.find("Depth: 4"), std::string::npos) << "4 bits per pixel";
  EXPECT_NE(report.find("Colormap entries: 16"), std::string::npos) << "16 colours";
}

TEST(BmpFile, FailureNamesTheFileAndKeepsTheOldOne) {
  TempFolder folder;
  folder.Write("map.bmp", "old");
  // Must follow the write above, which needs the file writable.
  chmod(folder.File("map.bmp").c_str(), 0444);
  try {
    SaveBitmapFile(Canvas(), folder.File("map.bmp"));
    FAIL();
  } catch (const ECreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + folder.File("map.bmp"));
  }
  EXPECT_EQ(folder.Read("map.bmp"), "old");
  EXPECT_THROW(SaveBitmapFile(Canvas(), folder.File("no/such/folder.bmp")), ECreateError);
}

}  // namespace
}  // namespace skylarcs
