// What the windows share: numbers and places as they write them, and the
// reading of a time field.
#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>
#include <string>

namespace skylarcs {

// Text of the tables and the station names as the windows show it (Latin-1).
QString Latin1(const std::string& text);

// A number with `decimals` decimals in the user's decimal mark (FloatToStrF).
QString Number(long double value, int decimals);

// A longitude brought within -pi to pi, radians, with pi for the date line.
long double WrapLon(long double lon);

// Degrees with three decimals and the hemisphere's letter: "44.430 N". The
// Position Fix and Measurements windows write a fix's place so.
QString DegreesText(long double radians, char positive, char negative);

// An optional UTC time from a field: none where it is empty; false, and the
// field marked, where it does not read.
bool FieldTime(QLineEdit* edit, std::optional<long double>& time);

}  // namespace skylarcs
