// Numbers as text, in the decimal mark of the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace skylarcs {

// The user's decimal mark. The program sets it from the regional settings at
// start and again whenever they change; until then it is a full stop.
extern char DecimalSeparator;

// When true, numbers are read with either a full stop or a comma as their
// decimal mark, whatever DecimalSeparator is; writing is unchanged. Only
// skylarcs-batch sets it: under cron it runs in another locale than the
// program that wrote the files, and a number in them never holds a thousands
// separator. The windows leave it false and read in the user's mark alone.
extern bool EitherDecimalMark;

// Fixed-point text of `value` with exactly `decimals` decimals: a leading
// minus sign when negative, the decimal mark, no thousands separators, at most
// 10 significant digits, a half in the last place rounding away from zero.
// A value with more than 10 integer digits is written in exponent form
// ("1.5E12"), which converts back; "NAN", "INF" and "-INF" for the others.
std::string FloatToStrF(long double value, int decimals);

// Converts text: blanks before and after, an optional sign, digits with an
// optional decimal mark (either mark under EitherDecimalMark) and fraction, an optional exponent (E or e). Anything
// else, an empty text included, and a value beyond the range of long double
// fail: TryStrToFloat returns false, StrToFloat throws EConvertError
// "'<text>' is not a valid floating point value".
bool TryStrToFloat(std::string_view text, long double& value);
long double StrToFloat(std::string_view text);

}  // namespace skylarcs
