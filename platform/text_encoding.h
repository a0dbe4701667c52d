// The two encodings the program's files use: the station table and the
// position-line table hold 8-bit Latin-1 text (ISO 8859-1), the night's files
// and the exports UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skylarcs {

// Appends a character (a code point up to U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, long codePoint);

// Latin-1 text as UTF-8: each byte of 0x80 or above becomes two bytes.
std::string Latin1ToUtf8(std::string_view latin1);

// UTF-8 text as Latin-1; none where it holds a character beyond U+00FF or is
// not valid UTF-8 (an overlong form, a stray continuation byte, a sequence cut
// short).
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// Whether two names of the night's files are the same name, letter case
// ignored as the station table ignores it (a to z and the Latin-1 accented
// letters, SameTextIgnoringCase), whatever their encoding: each is read as
// UTF-8 where it is valid UTF-8, else as Latin-1 (a file saved by an editor
// set to Latin-1 still matches). Nothing is allocated.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The name in UTF-8 with its letters upper-cased as SameNameIgnoringCase
// compares them: two names are the same exactly where these are equal, and
// ASCII names sort as their upper case.
std::string FoldedName(std::string_view name);

}  // namespace skylarcs
