// earth.dat through GenerateMap, in either view and for any finite view
// settings: the whole pairs are drawn and counted, a broken last pair ends in
// "Read beyond end of file", and the map holds only its three colours.
//
// Input: a flags byte (bit 0: the Zoomed Disc view), the view's CentreLon,
// CentreLat and ZoomScale (10 bytes each, fuzz_support.h), then the bytes of
// earth.dat.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "geometry/projection.h"
#include "platform/io_error.h"
#include "render/base_map.h"
#include "tests/support/recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const bool zoomed = (input.Byte() & 1) != 0;
  const long double centreLon = input.FiniteLongDouble();
  const long double centreLat = input.FiniteLongDouble();
  const long double zoomScale = input.FiniteLongDouble();
  MapView = {centreLon, centreLat, zoomScale, zoomed};
  const std::string_view earth = input.Rest();
  WriteFuzzFile("earth.dat", earth);

  static testing::RecordingHost host;  // one canvas for every run: a new one costs more than the drawing
  host.Recording = false;
  host.Image.PenColor = 0x123456;
  host.MessagePasses = 0;
  std::string failure;
  try {
    GenerateMap(host);
  } catch (const EInOutError& e) {
    failure = e.what();
  }
  const bool broken = earth.size() % 4 != 0;
  Check(failure == (broken ? "Read beyond end of file" : ""), "failure: '" + failure + "'");
  const std::size_t pairs = earth.size() / 4;
  Check(host.Gauge == static_cast<int>(std::min<std::size_t>(pairs, kCoastlineGaugeMax)), "gauge progress");
  Check(host.GaugeVisible == broken, "gauge visibility");
  Check(host.Activity == (broken ? "Generating map...." : ""), "activity text");
  Check(host.MessagePasses == 1, "message passes");
  Check(host.Image.PenColor == clBlack, "pen colour");
  int stray = 0;
  for (TColor p : host.Image.Pixels()) stray += p != clWhite && p != clSilver && p != clBlack;
  Check(stray == 0, "a stray colour");
  return 0;
}
