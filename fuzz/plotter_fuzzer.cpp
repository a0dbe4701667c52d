// The position-line plotter against the plain scan (tests/support/plain_scan.h),
// pixel for pixel, for any view, round-the-world time and records: its
// pre-filter may reject, accept or skip only pixels whose exact test it has
// proved to fail or to pass.
// Settings files and tables let any finite value through to here.
//
// The scan is aborted at its first or second message pass, so that each run
// is cheap: the rows n = 179 down to 176, or down to 168, are compared.
//
// Input: a flags byte (bit 0: Zoomed Disc; bit 1: abort at the second pass;
// bit 2: a double may also be infinite or not a number, which no file gives),
// then the reals CentreLon, CentreLat, ZoomScale and RtwTime, then for each
// of the six records a flags byte (bit 0: in use; bit 1: a far station;
// bits 2 and 3: the long path at the near and the far end; bits 4 to 6:
// the colour) and the reals Near.Lat, Near.Lon, Near.HeightTime, Far.Lat,
// Far.Lon, Far.HeightTime, Delay and HalfWidth. A real is a byte that picks
// its form, then: 2 bytes, thousandths; 8 bytes, a double; 10 bytes, any
// finite extended value (fuzz_support.h); or 2 bytes, a whole number.

#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "render/drawing_host.h"
#include "render/plotter.h"
#include "tables/position_line.h"
#include "tests/support/plain_scan.h"
#include "tests/support/recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  MapView.Zoomed = (flags & 1) != 0;
  const int abortAtPass = (flags & 2) ? 2 : 1;
  // Infinities and NaN in the doubles only where the flag asks for them.
  const bool anyDouble = (flags & 4) != 0;
  MapView.CentreLon = input.Real(anyDouble);
  MapView.CentreLat = input.Real(anyDouble);
  MapView.ZoomScale = input.Real(anyDouble);
  RtwTime = input.Real(anyDouble);
  for (PositionLine& line : Lines) line = input.Line(anyDouble);

  // Aborts the scan at the chosen message pass, as a click on Abort would.
  testing::RecordingHost host;
  host.Recording = false;
  host.OnPass = [&](int pass) {
    if (pass + 1 == abortAtPass) RequestAbort();
  };
  PlotPositionLines(host);
  Canvas expected;
  testing::PlainScan(expected, 179, abortAtPass == 1 ? 176 : 168);
  Check(host.Image.Pixels() == expected.Pixels(), "the plotter's image differs from the plain scan");
  return 0;
}
