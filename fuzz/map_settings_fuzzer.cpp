// skylarcs.ini through LoadMapSettings, against the conventions read by hand;
// then what the settings meet downstream (the base map, the projection, the
// delay model) and the way back through SaveMapSettings.
//
// Input: the decimal-mark byte, then the file's bytes.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/io_error.h"
#include "render/base_map.h"
#include "session/session.h"
#include "tables/map_settings.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace skylarcs::fuzzing {
namespace {

constexpr std::size_t kLineLimit = 40;

// A small coastline: a polyline round the globe, one across the poles and
// one across the date line.
std::string SmallEarth() {
  std::vector<std::pair<int, int>> pairs;
  for (int lon = -31415; lon <= 31415; lon += 3000) pairs.emplace_back(lon, 5000);
  pairs.emplace_back(0, 15969);
  for (int lat = -15700; lat <= 15700; lat += 3000) pairs.emplace_back(10000, lat);
  pairs.emplace_back(0, 15969);
  pairs.emplace_back(31000, 0);
  pairs.emplace_back(-31000, 100);
  return testing::EarthPairs(pairs);
}

struct Settings {
  long double Rtw;
  MapViewSettings View;
};

Settings Current() { return {RtwTime, MapView}; }

bool SameSettings(const Settings& a, const Settings& b) {
  return a.Rtw == b.Rtw && a.View.CentreLon == b.View.CentreLon && a.View.CentreLat == b.View.CentreLat &&
         a.View.ZoomScale == b.View.ZoomScale && a.View.Zoomed == b.View.Zoomed;
}

// What the file should give, read by hand; false where it should warn.
bool Expected(std::string_view file, Settings& expected) {
  std::vector<std::string> lines = ModelLines(file, kLineLimit);
  lines.resize(5);
  long double v[4];
  for (int k = 0; k < 4; ++k)
    if (!TryStrToFloat(lines[k], v[k])) return false;
  const Settings read{v[0], {v[1] * Pi / 180, v[2] * Pi / 180, v[3] * 180, lines[4] == "zoom"}};
  if (!std::isfinite(read.View.CentreLon) || !std::isfinite(read.View.CentreLat) ||
      !std::isfinite(read.View.ZoomScale))
    return false;
  expected = read;
  return true;
}

// Half a unit of the third decimal, or of the tenth significant digit; at
// the top of the range, where a number may be written a step toward zero,
// ten units more.
bool CloseAfterWriting(long double before, long double after) {
  long double unit = std::max(0.0005L, std::fabs(before) * 5e-10L);
  if (std::fabs(before) > 1e4900L) unit += std::fabs(before) * 1e-9L;
  return std::fabs(after - before) <= unit * 1.0000001L;
}

void Downstream() {
  static testing::RecordingHost host;  // one canvas for every run: a new one costs more than the drawing
  host.Recording = false;
  GenerateMap(host);
  Check(!host.GaugeVisible && host.Activity.empty(), "the base map did not end");
  for (int k = 0; k < 9; ++k) {
    long double x = 0;
    long double y = 0;
    bool visible = false;
    ProjectPoint((k - 4) * 0.39L, (k - 4) * 0.78L, x, y, visible);
    long double lat = 0;
    long double lon = 0;
    UnprojectPoint((k - 4) * 90, (k % 3 - 1) * 90, lat, lon);
    Check(lat == Pi || (lat >= -Pi / 2 && lat <= Pi / 2), "latitude out of range");
    const StationEnd end{0.9L, -0.1L, 2, k % 2 == 0};
    const StationEnd point{lat < Pi ? lat : 0, lon, 0, false};
    const long double delay = PathDelay(end, point, end.LongPath);
    Check(!(delay < 0), "a negative delay");
  }
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  WriteFuzzFile("earth.dat", SmallEarth());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  DecimalSeparator = input.DecimalMark();
  const std::string_view file = input.Rest();
  WriteFuzzFile("skylarcs.ini", file);

  // Something other than the defaults, so that a warning shows in the values.
  RtwTime = 1;
  MapView = {1, 1, 1, true};
  const bool loaded = LoadMapSettings();
  Settings expected{138.5L, {0, 0, 180, false}};
  Check(loaded == Expected(file, expected), "failure reported wrongly");
  Check(SameSettings(Current(), expected), "settings differ from the file read by hand");
  // A file the settings do not hold whole is backed up before it is replaced.
  Check(ProgramSession().KeepSettingsOriginal == (!loaded || !ModelHeldWhole(file, 5, kLineLimit, 0)),
        "KeepSettingsOriginal differs");

  Downstream();

  // Written back, the settings read back, every line finite and without a
  // warning, to within the three decimals written.
  const Settings written = Current();
  SaveMapSettings();
  const std::vector<std::string> lines = ModelLines(ReadFuzzFile("skylarcs.ini"), kWhole);
  Check(lines.size() == 5, "not five lines written");
  for (const std::string& line : lines) Check(line.size() <= kLineLimit, "a line longer than 40 characters");
  Check(LoadMapSettings(), "the file written does not read back");
  Check(!ProgramSession().KeepSettingsOriginal, "the file written is not held whole");
  const Settings reread = Current();
  Check(std::isfinite(reread.Rtw) && std::isfinite(reread.View.CentreLon) && std::isfinite(reread.View.CentreLat) &&
            std::isfinite(reread.View.ZoomScale),
        "the file written reads back to an infinite value");
  Check(CloseAfterWriting(written.Rtw, reread.Rtw), "RtwTime moved");
  Check(CloseAfterWriting(RadToDeg(written.View.CentreLon), RadToDeg(reread.View.CentreLon)), "centre longitude moved");
  Check(CloseAfterWriting(RadToDeg(written.View.CentreLat), RadToDeg(reread.View.CentreLat)), "centre latitude moved");
  Check(CloseAfterWriting(written.View.ZoomScale / 180, reread.View.ZoomScale / 180), "zoom factor moved");
  Check(written.View.Zoomed == reread.View.Zoomed, "view changed");
  return 0;
}
