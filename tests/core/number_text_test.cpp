/*
 * Checks the conversions between extended numbers and text: FloatToStrF writes a fixed number of
 * decimals, TryStrToFloat reports failure by its result, and StrToFloat throws. The expected texts
 * use a full stop as the decimal mark, and a comma is refused. The last test joins both
 * directions.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/io_error.h"
#include "tests/support/program_state.h"

namespace skylarcs {
namespace {

// One fixture serves both groups of tests. The aliases below only give each group its own suite
// name.
class DecimalMark : public ::testing::Test {
 private:
  testing::ProgramStateGuard state_;
};

struct FixedCase {
  const char* name;
  long double value;
  int decimals;
  const char* text;
};

using FloatToStrFTest = DecimalMark;

// The value is first rounded to ten significant digits and then to the wanted decimals, with
// halves going away from zero. So 12345678.8916 becomes 12345678.89 and prints as 12345678.890,
// and 2.675, stored slightly off, still gives 2.68. With more than ten integer digits the text
// switches to an exponent. A result of zero has no minus sign.
TEST_F(FloatToStrFTest, FixedNotation) {
  const FixedCase cases[] = {
      {"default rtw", 138.5L, 3, "138.500"},
      {"half rounds away after 10 digits", 138.55L, 1, "138.6"},
      {"binary just below a half", 2.675L, 2, "2.68"},
      {"exact half", 0.125L, 2, "0.13"},
      {"negative half", -0.125L, 2, "-0.13"},
      {"readout", -0.12L, 2, "-0.12"},
      {"zero", 0.0L, 3, "0.000"},
      {"negative zero", -0.0L, 2, "0.00"},
      {"rounds to zero keeps no sign", -0.0004L, 3, "0.000"},
      {"rounds up to first decimal place", 0.0005L, 3, "0.001"},
      {"small", 0.0456L, 3, "0.046"},
      {"carry into new digit", 9.9996L, 3, "10.000"},
      {"ten significant digits", 1234567.8915L, 3, "1234567.892"},
      {"more than ten digits rounds at ten", 12345678.8916L, 3, "12345678.890"},
      {"no decimals", 2.5L, 0, "3"},
      {"ten integer digits", 1234567890.0L, 3, "1234567890.000"},
      {"beyond ten integer digits", 12345678901.0L, 3, "1.23456789E10"},
      {"huge", 1e4000L, 3, "1E4000"},
      {"negative huge", -2.5e20L, 3, "-2.5E20"},
      {"not a number", std::numeric_limits<long double>::quiet_NaN(), 3, "NAN"},
      {"infinity", -std::numeric_limits<long double>::infinity(), 3, "-INF"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FloatToStrF(c.value, c.decimals), c.text);
  }
}

struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  // Compared only when ok is true; the 0 in the refused cases is a filler.
  long double value;
};

using StrToFloatTest = DecimalMark;

TEST_F(StrToFloatTest, AcceptsOnlyPlainNumbers) {
  // Blanks may surround a number but not split it, and a tab is not a blank. A mark needs a digit
  // on at least one side. The two ends of the range differ: 1e-5000 is accepted as zero, while
  // 1e5000 is refused.
  const ParseCase cases[] = {
      {"integer", "138", true, 138},
      {"blanks around an exponent", "  1e2  ", true, 100},
      {"fraction", "89.00", true, 89},
      {"signs", "-180.00", true, -180},
      {"plus", "+5", true, 5},
      {"leading mark", ".5", true, 0.5L},
      {"trailing mark", "5.", true, 5},
      {"capital exponent with sign", "25E-1", true, 2.5L},
      {"inside extended range", "1e4000", true, 1e4000L},
      {"below extended range becomes zero", "1e-5000", true, 0},
      {"empty", "", false, 0},
      {"blank", " ", false, 0},
      {"mark alone", ".", false, 0},
      {"sign alone", "-", false, 0},
      {"exponent without digits", "1e", false, 0},
      {"exponent sign without digits", "1e+", false, 0},
      {"comma under full stop", "12,5", false, 0},
      {"tab is no blank", "\t1", false, 0},
      {"inner blank", "1 2", false, 0},
      {"hexadecimal", "0x10", false, 0},
      {"letters", "abc", false, 0},
      {"nan", "NAN", false, 0},
      {"infinity", "inf", false, 0},
      {"two marks", "1.2.3", false, 0},
      {"beyond extended range", "1e5000", false, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No accepted case expects -1, so a call that reports success without storing a number is
    // caught.
    long double value = -1;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(StrToFloatTest, FailureNamesTheText) {
  try {
    StrToFloat("1,5");
    // Without this the test would pass when nothing is thrown.
    FAIL() << "no failure";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
  EXPECT_THROW(StrToFloat(""), EConvertError);
}

// Compares texts and not values, because most decimal fractions have no exact binary form. What
// must hold is that writing, reading and writing again gives the same three decimals.
TEST_F(StrToFloatTest, ThreeDecimalsRoundTrip) {
  for (long double v : {138.5L, -12.345L, 0.001L, 100.0L, 179.999L}) {
    SCOPED_TRACE(static_cast<double>(v));
    EXPECT_EQ(FloatToStrF(StrToFloat(FloatToStrF(v, 3)), 3), FloatToStrF(v, 3));
  }
}

}  // namespace
}  // namespace skylarcs
