// Reals as decimal text with a full stop, and back, whatever the locale:
// the very text std::to_chars writes and the very value std::from_chars
// reads, quickly enough for files of millions of rows. The library's long
// double conversions go through the C library's printf and strtold (about
// half a microsecond each); these take the common cases in a few
// nanoseconds and hand the rest to the library.
#pragma once

#include <string>
#include <string_view>

namespace skylarcs {

// Appends `value` in fixed notation with `decimals` decimals (0 or more):
// exactly what std::to_chars(first, last, value, std::chars_format::fixed,
// decimals) writes, "-0.00" for a negative value that rounds to zero
// included. Nothing is appended for a value that to_chars cannot write in
// 128 characters, nor for NaN or an infinity.
void AppendFixed(std::string& out, long double value, int decimals);

// Reads the whole of `text` as std::from_chars reads a long double in its
// general format (digits with an optional fraction and exponent, an optional
// leading minus, no blank and no plus), into `value`: exactly the value
// from_chars gives. False, `value` unchanged, where from_chars fails or
// stops before the end of the text.
bool ReadWholeDecimal(std::string_view text, long double& value);

}  // namespace skylarcs
