// The position-line plotter against the plain scan (tests/support/plain_scan.h),
// pixel for pixel, for any view, round-the-world time and records: its
// pre-filter may skip only pixels that the exact test would not paint.
// Settings files and tables let any finite value through to here.
//
// The scan is aborted at its first or second message pass, so that each run
// is cheap: the rows n = 179 down to 176, or down to 168, are compared.
//
// Input: a flags byte (bit 0: Zoomed Disc; bit 1: abort at the second pass),
// then the reals CentreLon, CentreLat, ZoomScale and RtwTime, then for each
// of the six records a flags byte (bit 0: in use; bit 1: a far station;
// bits 2 and 3: the long path at the near and the far end; bits 4 to 6:
// the colour) and the reals Near.Lat, Near.Lon, Near.HeightTime, Far.Lat,
// Far.Lon, Far.HeightTime, Delay and HalfWidth. A real is a byte that picks
// its form, then: 2 bytes, thousandths; 8 bytes, a double; 10 bytes, any
// finite extended value (fuzz_support.h); or 2 bytes, a whole number.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "render/drawing_host.h"
#include "render/plotter.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tests/support/plain_scan.h"
#include "tests/support/recording_host.h"

namespace skylarcs::fuzzing {
namespace {

long double Real(InputReader& input) {
  switch (input.Byte() % 4) {
    case 0: return static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8)) / 1000.0L;
    case 1: {
      double d = 0;
      char bytes[sizeof d];
      for (char& b : bytes) b = static_cast<char>(input.Byte());
      std::memcpy(&d, bytes, sizeof d);
      return std::isfinite(d) ? d : 0;
    }
    case 2: return input.FiniteLongDouble();
    default: return static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8));
  }
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  MapView.Zoomed = (flags & 1) != 0;
  const int abortAtPass = (flags & 2) ? 2 : 1;
  MapView.CentreLon = Real(input);
  MapView.CentreLat = Real(input);
  MapView.ZoomScale = Real(input);
  RtwTime = Real(input);
  for (PositionLine& line : Lines) {
    const std::uint8_t f = input.Byte();
    line.Near = {Real(input), Real(input), Real(input), (f & 4) != 0};
    line.Far = {Real(input), Real(input), Real(input), (f & 8) != 0};
    line.Delay = Real(input);
    line.HalfWidth = Real(input);
    line.Colour = ColourValues[(f >> 4) % ColourValues.size()];
    if (!(f & 1)) line.Near.Lat = NoStation;
    if (!(f & 2)) line.Far.Lat = NoStation;
  }

  // Aborts the scan at the chosen message pass, as a click on Abort would.
  testing::RecordingHost host;
  host.Recording = false;
  host.OnPass = [&](int pass) {
    if (pass + 1 == abortAtPass) AbortBtnClick();
  };
  PlotPositionLines(host);
  Canvas expected;
  testing::PlainScan(expected, 179, abortAtPass == 1 ? 176 : 168);
  Check(host.Image.Pixels() == expected.Pixels(), "the plotter's image differs from the plain scan");
  return 0;
}
