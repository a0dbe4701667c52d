// Text to number against the grammar written as a regular expression, and
// number to text: its form, its digits and its way back.
//
// Input: the decimal-mark byte, one byte that picks the decimals, then the
// text, which also gives the 10 bytes of a second value (fuzz_support.h).

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/io_error.h"
#include "platform/number_text.h"

namespace skylarcs::fuzzing {
namespace {

// Longer texts are left to the other checks: std::regex recurses per character.
constexpr std::size_t kRegexLimit = 256;

const std::regex& Grammar(char mark) {
  static const std::regex fullStop(R"(^ *[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([Ee][+-]?[0-9]+)? *$)");
  static const std::regex comma(R"(^ *[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([Ee][+-]?[0-9]+)? *$)");
  return mark == ',' ? comma : fullStop;
}

const std::regex& FixedForm(char mark) {
  static const std::regex fullStop(R"(^-?[0-9]+(\.[0-9]+)?$)");
  static const std::regex comma(R"(^-?[0-9]+(,[0-9]+)?$)");
  return mark == ',' ? comma : fullStop;
}

const std::regex& ExponentForm(char mark) {
  static const std::regex fullStop(R"(^-?[1-9](\.[0-9]*[1-9])?E[1-9][0-9]*$)");
  static const std::regex comma(R"(^-?[1-9](,[0-9]*[1-9])?E[1-9][0-9]*$)");
  return mark == ',' ? comma : fullStop;
}

// Significant digits: from the first non-zero digit to the last one.
int SignificantDigits(const std::string& text) {
  std::string digits;
  for (char c : text.substr(0, text.find('E')))
    if (c >= '0' && c <= '9') digits.push_back(c);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  return static_cast<int>(digits.find_last_not_of('0') - first + 1);
}

void CheckText(long double value, int decimals, char mark) {
  const std::string text = FloatToStrF(value, decimals);
  const std::string where = "FloatToStrF(" + FloatToStrF(value, 18) + ", " + std::to_string(decimals) + ") = " + text;
  const bool exponentForm = text.find('E') != std::string::npos;
  if (exponentForm) {
    Check(std::regex_match(text, ExponentForm(mark)), "form of " + where);
    Check(std::fabs(value) >= 1e10L, "exponent form for a small value: " + where);
  } else {
    Check(std::regex_match(text, FixedForm(mark)), "form of " + where);
    const std::size_t at = text.find(mark);
    const std::size_t shown = at == std::string::npos ? 0 : text.size() - at - 1;
    Check(shown == static_cast<std::size_t>(decimals), "decimals of " + where);
  }
  Check(SignificantDigits(text) <= 10, "more than 10 significant digits: " + where);
  Check(text.size() <= 40 || !exponentForm, "long exponent form: " + where);

  long double back = 0;
  Check(TryStrToFloat(text, back), "does not convert back: " + where);
  // Half a unit of the last digit kept, with room for the binary value's own
  // rounding.
  const long double magnitude = std::fabs(value);
  long double unit = std::pow(10.0L, -decimals);
  if (magnitude > 0) {
    const int e = static_cast<int>(std::floor(std::log10(magnitude))) + 1;  // |value| < 10^e
    unit = std::max(unit, std::pow(10.0L, e - 10));
  }
  const long double error = std::fabs(back - value);
  Check(error <= unit * 0.5000001L, "rounded too far: " + where);
  if (text.front() == '-') Check(value < 0 && back < 0, "sign of " + where);
  if (value < 0 && back != 0) Check(text.front() == '-', "lost minus: " + where);
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  const char mark = input.DecimalMark();
  DecimalSeparator = mark;
  const int decimals = input.Byte() % 19;
  const std::string text(input.Rest());

  long double value = -1;
  const bool converts = TryStrToFloat(text, value);
  if (text.size() <= kRegexLimit) {
    const bool grammatical = std::regex_match(text, Grammar(mark));
    // A grammatical text fails only beyond the range of long double.
    Check(converts == grammatical || (grammatical && !converts && text.find_first_of("Ee") != std::string::npos),
          "'" + text + "': converts " + std::to_string(converts) + ", grammatical " + std::to_string(grammatical));
  }
  try {
    const long double thrown = StrToFloat(text);
    Check(converts && (thrown == value || (std::isnan(thrown) && std::isnan(value))), "StrToFloat differs");
  } catch (const EConvertError& e) {
    Check(!converts, "StrToFloat failed where TryStrToFloat did not");
    // what() is a C string: a NUL in the text ends the message there.
    const std::string expected = "'" + text + "' is not a valid floating point value";
    Check(e.what() == expected.substr(0, expected.find('\0')), "message");
  }
  if (converts) {
    Check(std::isfinite(value), "a non-finite value from '" + text + "'");
    CheckText(value, decimals, mark);
  }

  InputReader bits(data, size);
  bits.Byte();
  bits.Byte();
  CheckText(bits.FiniteLongDouble(), decimals, mark);
  return 0;
}
