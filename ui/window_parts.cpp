#include "ui/window_parts.h"

#include <cmath>

#include "geometry/angles.h"
#include "geometry/constants.h"
#include "night/night_files.h"
#include "platform/number_text.h"

namespace skylarcs {

QString Latin1(const std::string& text) { return QString::fromLatin1(text); }

QString Number(long double value, int decimals) { return Latin1(FloatToStrF(value, decimals)); }

long double WrapLon(long double lon) {
  const long double wrapped = std::remainder(lon, 2 * Pi);
  return wrapped == -Pi ? Pi : wrapped;
}

QString DegreesText(long double radians, char positive, char negative) {
  const long double degrees = std::round(RadToDeg(radians) * 1000) / 1000;
  return Number(std::fabs(degrees), 3) + ' ' + QChar(degrees < 0 ? negative : positive);
}

bool FieldTime(QLineEdit* edit, std::optional<long double>& time) {
  const std::string text = edit->text().trimmed().toStdString();
  time.reset();
  long double seconds = 0;
  const bool ok = text.empty() || ParseUtcText(text, seconds);
  if (ok && !text.empty()) time = seconds;
  edit->setStyleSheet(ok ? QString() : "background: #ffd0d0");
  return ok;
}

}  // namespace skylarcs
