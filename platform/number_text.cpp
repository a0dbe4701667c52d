#include "platform/number_text.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/io_error.h"

namespace skylarcs {

char DecimalSeparator = '.';
bool EitherDecimalMark = false;

namespace {

constexpr int kPrecision = 10;  // significant digits at most
constexpr int kDigits = 18;     // digits taken from the binary value before rounding

// The leading decimal digits of |value| (finite, non-zero) and its decimal
// exponent: |value| = 0.d1d2d3... x 10^exponent.
void DecimalDigits(long double value, std::string& digits, int& exponent) {
  char text[64];
  // The mark printf uses depends on the C locale; only the digits are taken.
  std::snprintf(text, sizeof text, "%.*Le", kDigits - 1, std::fabs(value));
  digits.clear();
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
}

// Keeps the first `keep` digits, rounding half away from zero; a carry out of
// the first digit raises the exponent.
void RoundDigits(std::string& digits, int& exponent, int keep) {
  if (keep < 0) {
    digits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= digits.size()) return;
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
  } else {
    digits.insert(digits.begin(), '1');
    ++exponent;
  }
}

std::string ExponentForm(bool negative, std::string digits, int exponent) {
  RoundDigits(digits, exponent, kPrecision);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text = negative ? "-" : "";
  text += digits[0];
  if (digits.size() > 1) {
    text += DecimalSeparator;
    text.append(digits, 1, std::string::npos);
  }
  return text + "E" + std::to_string(exponent - 1);
}

locale_t CLocale() {
  static locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

std::string FloatToStrF(long double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  std::string digits;
  int exponent = 0;
  bool negative = std::signbit(value);
  if (value != 0) {
    DecimalDigits(value, digits, exponent);
    if (exponent > kPrecision) return ExponentForm(negative, digits, exponent);
    RoundDigits(digits, exponent, std::min(kPrecision, exponent + decimals));
  }
  if (digits.find_first_not_of('0') == std::string::npos) {
    digits.clear();
    negative = false;  // no "-0.00"
  }
  std::string text = negative ? "-" : "";
  auto digitAt = [&](int i) { return i >= 0 && i < static_cast<int>(digits.size()) ? digits[i] : '0'; };
  if (digits.empty() || exponent <= 0) {
    text += '0';
  } else {
    for (int i = 0; i < exponent; ++i) text += digitAt(i);
  }
  if (decimals > 0) {
    text += DecimalSeparator;
    int first = digits.empty() ? 0 : exponent;
    for (int i = 0; i < decimals; ++i) text += digits.empty() ? '0' : digitAt(first + i);
  }
  return text;
}

bool TryStrToFloat(std::string_view text, long double& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string c;  // the number rewritten for the C library
  c.reserve(n - i + 1);
  if (i < n && (text[i] == '+' || text[i] == '-')) c.push_back(text[i++]);
  std::size_t mantissaDigits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') c.push_back(text[i++]), ++mantissaDigits;
  if (i < n && (text[i] == DecimalSeparator || (EitherDecimalMark && (text[i] == '.' || text[i] == ',')))) {
    c.push_back('.');
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') c.push_back(text[i++]), ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    c.push_back('e');
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) c.push_back(text[i++]);
    std::size_t exponentDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') c.push_back(text[i++]), ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;

  errno = 0;
  long double result = ::strtold_l(c.c_str(), nullptr, CLocale());
  // Overflow fails; a value too small for long double becomes 0 or subnormal.
  if (errno == ERANGE && std::isinf(result)) return false;
  value = result;
  return true;
}

long double StrToFloat(std::string_view text) {
  long double value = 0;
  if (!TryStrToFloat(text, value))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

}  // namespace skylarcs
