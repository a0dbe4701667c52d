#include "tables/map_settings.h"

#include <cmath>
#include <string>

#include "geometry/angles.h"
#include "geometry/constants.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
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

std::string Cut(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return line;
}

// How each number of the file becomes a setting, on reading and on checking
// what is about to be written.
long double AsRtwTime(long double ms) { return ms; }
long double AsCentre(long double degrees) { return DegToRad(degrees); }
long double AsZoomScale(long double factor) { return factor * 180; }

// Degrees of a centre; near the top of the range multiplying first
// overflows where dividing first does not.
long double CentreDegrees(long double radians) {
  const long double degrees = RadToDeg(radians);
  return std::isfinite(degrees) ? degrees : radians / Pi * 180;
}

// The text of a number that reads back through `setting` to a finite value
// without a warning: rounded to the nearest, or, where that would carry past
// the range of long double on reading, stepped toward zero first.
std::string SettingText(long double value, long double (*setting)(long double)) {
  std::string text;
  for (int step = 0; step < 3; ++step) {
    text = Cut(FloatToStrF(value, 3));
    long double back = 0;
    if (TryStrToFloat(text, back) && std::isfinite(setting(back))) break;
    value *= 1 - 1e-9L;  // one to ten units of the tenth digit
  }
  return text;
}

}  // namespace

bool LoadMapSettings(const std::string& folder, MapViewSettings& view, long double& rtwTime, bool& keepOriginal) {
  keepOriginal = false;
  try {
    TextReader file(folder + kFileName);
    rtwTime = Finite(AsRtwTime(StrToFloat(file.ReadLine(kLineLimit))));
    view.CentreLon = Finite(AsCentre(StrToFloat(file.ReadLine(kLineLimit))));
    view.CentreLat = Finite(AsCentre(StrToFloat(file.ReadLine(kLineLimit))));
    view.ZoomScale = Finite(AsZoomScale(StrToFloat(file.ReadLine(kLineLimit))));
    view.Zoomed = file.ReadLine(kLineLimit) == "zoom";
    // The file is rewritten from the five settings alone: anything else in it
    // (the rest of a cut line, a NUL byte, lines after the fifth) is kept in
    // the backup.
    keepOriginal = !file.Eof() || !file.HeldWhole();
    file.Close();
    return true;
  } catch (const std::exception& e) {
    // A file that was there but could not be used goes to skylarcs.ini.bak
    // before the settings of this run replace it.
    const auto* io = dynamic_cast<const EInOutError*>(&e);
    keepOriginal = !io || io->ErrorCode != ioFileNotFound;
    rtwTime = kDefaultRtwTime;
    view = kDefaultView;
    return false;
  }
}

void SaveMapSettings(const std::string& folder, const MapViewSettings& view, long double rtwTime, bool keepOriginal) {
  const std::string path = folder + kFileName;
  if (keepOriginal) CopyToBackup(path);
  TextWriter file(path);
  file.WriteLine(SettingText(rtwTime, AsRtwTime));
  file.WriteLine(SettingText(CentreDegrees(view.CentreLon), AsCentre));
  file.WriteLine(SettingText(CentreDegrees(view.CentreLat), AsCentre));
  file.WriteLine(SettingText(view.ZoomScale / 180, AsZoomScale));
  file.WriteLine(view.Zoomed ? "zoom" : "full");
  file.Commit();
}

}  // namespace skylarcs
