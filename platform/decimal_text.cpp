#include "platform/decimal_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace skylarcs {

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "the fast paths rest on the 64-bit mantissa");

// The powers of ten up to 10^27, each exact in a long double: 10^n is 5^n
// times 2^n, and 5^27 < 2^64.
constexpr int kExactPowers = 27;
constexpr long double kPowers[kExactPowers + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// "00" to "99", for two digits at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `digits` backwards ending at `end`, at least `width` of them
// (zeros in front); returns the first.
char* DigitsBackwards(char* end, std::uint64_t digits, int width) {
  char* p = end;
  while (digits >= 100 || width > 2) {
    const std::size_t pair = static_cast<std::size_t>(digits % 100) * 2;
    digits /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
    width -= 2;
  }
  if (digits >= 10 || width == 2) {
    const std::size_t pair = static_cast<std::size_t>(digits) * 2;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  } else {
    *--p = static_cast<char>('0' + digits);
  }
  return p;
}

void AppendLibraryFixed(std::string& out, long double value, int decimals) {
  char buffer[128];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) out.append(buffer, end);
}

}  // namespace

void AppendFixed(std::string& out, long double value, int decimals) {
  if (!std::isfinite(value)) return;
  // The fast path: |value| times 10^decimals, rounded once by the
  // multiplication (by at most half its last place, which is at most 2^-64
  // of it), lies away from a half, so that it rounds to the integer the
  // exact product rounds to; that integer's digits are the text. Ties,
  // near-ties and large values go to the library, which rounds the exact
  // binary value.
  if (decimals >= 0 && decimals <= 18) {
    const long double scaled = std::fabs(value) * kPowers[decimals];
    if (scaled < 1e18L) {
      // Added to 2^63, where a long double's last place is 1, the product is
      // rounded to the nearest integer, whose bits are then the mantissa's
      // low 63 (no change of the x87 rounding mode, which is slow).
      const long double big = scaled + 0x1p63L;
      const long double fraction = scaled - (big - 0x1p63L);  // exact, within [-0.5, 0.5]
      if (std::fabs(std::fabs(fraction) - 0.5L) > scaled * 0x1p-63L) {
        std::uint64_t mantissa = 0;
        std::memcpy(&mantissa, &big, sizeof mantissa);
        const std::uint64_t digits = mantissa - (std::uint64_t{1} << 63);
        char text[48];
        char* const end = text + sizeof text;
        char* p = end;
        if (decimals > 0) {
          std::uint64_t scale = 1;
          for (int k = 0; k < decimals; ++k) scale *= 10;
          p = DigitsBackwards(p, digits % scale, decimals);
          *--p = '.';
          p = DigitsBackwards(p, digits / scale, 1);
        } else {
          p = DigitsBackwards(p, digits, 1);
        }
        if (std::signbit(value)) *--p = '-';
        out.append(p, end);
        return;
      }
    }
  }
  AppendLibraryFixed(out, value, decimals);
}

bool ReadWholeDecimal(std::string_view text, long double& value) {
  // The fast path: at most 19 significant digits with a fraction of at most
  // 27 digits and no exponent. The digits make an integer below 2^64 (exact)
  // and 10^n is exact, so one division rounds once: the correctly rounded
  // value, which is what from_chars returns too.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int significant = 0;
  int fractionDigits = 0;
  bool any = false;
  bool fast = true;
  bool point = false;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      any = true;
      if (point) ++fractionDigits;
      if (digits == 0 && *p == '0') continue;
      if (++significant > 19) {
        fast = false;
        break;
      }
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      fast = false;
      break;
    }
  }
  if (fast && any && fractionDigits <= kExactPowers) {
    const long double magnitude = static_cast<long double>(digits) / kPowers[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  long double read = 0;
  const auto [stop, ec] = std::from_chars(text.data(), end, read);
  if (ec != std::errc() || stop != end) return false;
  value = read;
  return true;
}

}  // namespace skylarcs
