#include "tables/map_settings.h"

#include <cmath>
#include <string>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/text_file.h"

namespace skylarcs {

namespace {

constexpr std::size_t kLineLimit = 40;
const char* const kFileName = "skylarcs.ini";

// A product that overflows is an arithmetic failure, like a line that does
// not convert.
long double Finite(long double value) {
  if (!std::isfinite(value)) throw Exception("Floating point overflow");
  return value;
}

void SetDefaults() {
  RtwTime = 138.5L;
  MapView = {0, 0, 180, false};
}

std::string Cut(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return line;
}

}  // namespace

bool LoadMapSettings() {
  try {
    TextReader file(DataFilePath(kFileName));
    RtwTime = StrToFloat(file.ReadLine(kLineLimit));
    MapView.CentreLon = Finite(DegToRad(StrToFloat(file.ReadLine(kLineLimit))));
    MapView.CentreLat = Finite(DegToRad(StrToFloat(file.ReadLine(kLineLimit))));
    MapView.ZoomScale = Finite(StrToFloat(file.ReadLine(kLineLimit)) * 180);
    MapView.Zoomed = file.ReadLine(kLineLimit) == "zoom";
    file.Close();
    return true;
  } catch (const std::exception&) {
    SetDefaults();
    return false;
  }
}

void SaveMapSettings() {
  TextWriter file(DataFilePath(kFileName));
  file.WriteLine(Cut(FloatToStrF(RtwTime, 3)));
  file.WriteLine(Cut(FloatToStrF(RadToDeg(MapView.CentreLon), 3)));
  file.WriteLine(Cut(FloatToStrF(RadToDeg(MapView.CentreLat), 3)));
  file.WriteLine(Cut(FloatToStrF(MapView.ZoomScale / 180, 3)));
  file.WriteLine(MapView.Zoomed ? "zoom" : "full");
  file.Commit();
}

}  // namespace skylarcs
