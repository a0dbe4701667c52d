// The station table's Latin-1 and the night's UTF-8: conversions both ways,
// and names compared as the station table compares them, whatever the
// encoding each came in.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace skylarcs {
namespace {

// TROMSØ: Ø is 0xD8 in Latin-1, C3 98 in UTF-8; ø is 0xF8, C3 B8.
const std::string kLatin1Upper = "TROMS\xD8";
const std::string kLatin1Lower = "troms\xF8";
const std::string kUtf8Upper = "TROMS\xC3\x98";
const std::string kUtf8Lower = "troms\xC3\xB8";

TEST(TextEncoding, Latin1AndUtf8BothWays) {
  EXPECT_EQ(Latin1ToUtf8(kLatin1Upper), kUtf8Upper);
  EXPECT_EQ(Latin1ToUtf8("OSLO"), "OSLO");
  EXPECT_EQ(Latin1ToUtf8("\xFF"), "\xC3\xBF");
  EXPECT_EQ(Utf8ToLatin1(kUtf8Upper), kLatin1Upper);
  EXPECT_EQ(Utf8ToLatin1(""), "");
  struct Case {
    const char* name;
    std::string utf8;
  } refused[] = {
      {"beyond Latin-1 (the euro sign)", "\xE2\x82\xAC"},
      {"a Latin-1 byte, not UTF-8", kLatin1Upper},
      {"an overlong slash", "\xC0\xAF"},
      {"cut short", "TROMS\xC3"},
      {"a stray continuation byte", "\x98"},
      {"a surrogate", "\xED\xA0\x80"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Utf8ToLatin1(c.utf8).has_value());
  }
}

TEST(TextEncoding, NamesCompareAsTheStationTableComparesThem) {
  struct Case {
    const char* name;
    std::string a, b;
    bool same;
  } cases[] = {
      {"UTF-8 and UTF-8", kUtf8Upper, kUtf8Upper, true},
      {"the accented letter's case ignored", kUtf8Lower, kUtf8Upper, true},
      {"a to z ignored", "oslo", "OSLO", true},
      {"UTF-8 against a Latin-1 file's bytes", kUtf8Upper, kLatin1Upper, true},
      {"Latin-1 lower against UTF-8 upper", kLatin1Lower, kUtf8Upper, true},
      {"O is not Ø", "TROMSO", kUtf8Upper, false},
      {"a longer name", kUtf8Upper + "X", kUtf8Upper, false},
      {"the division sign is no letter", "\xC3\xB7", "\xC3\x97", false},
      {"sharp s has no upper case here", "\xC3\x9F", "SS", false},
      {"beyond Latin-1, byte for byte", "\xE2\x82\xAC", "\xE2\x82\xAC", true},
      {"empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same);
    EXPECT_EQ(SameNameIgnoringCase(c.b, c.a), c.same);
    EXPECT_EQ(FoldedName(c.a) == FoldedName(c.b), c.same);
  }
  EXPECT_EQ(FoldedName(kLatin1Lower), kUtf8Upper);
  EXPECT_EQ(FoldedName("Oslo-2"), "OSLO-2");
}

}  // namespace
}  // namespace skylarcs
