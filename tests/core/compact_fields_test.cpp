// The compact fields of the night's records and the quick decimal text:
// each must give exactly what the type it stands for, or the library, gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/compact_fields.h"
#include "platform/decimal_text.h"

namespace skylarcs {
namespace {

std::string LibraryFixed(long double value, int decimals) {
  char buffer[128];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string QuickFixed(long double value, int decimals) {
  std::string text;
  AppendFixed(text, value, decimals);
  return text;
}

// A log's figures (delays, SNRs, frequencies at their decimals), exact
// halves at each decimal (which round to even), values a hair either side of
// a half, and the signs and sizes at the edges.
TEST(DecimalText, FixedTextIsTheLibrarysToTheLastDigit) {
  const long double half = 0.5L;
  struct Case {
    long double value;
    int decimals;
  } cases[] = {
      {0, 6},         {-0.0L, 6},       {12.3456789L, 6},  {-12.3456789L, 6},  {0.05L, 2},
      {2.5L, 0},      {3.5L, 0},        {-2.5L, 0},        {0.125L, 2},        {0.375L, 2},
      {1.0000005L, 6}, {139.9999995L, 6}, {-1e-9L, 6},     {7.1234565L, 6},    {1e17L, 0},
      {9.99999e17L, 0}, {1e18L, 0},     {1e300L, 2},       {123456789.123456789L, 9},
      {std::nextafter(half, 1.0L), 0}, {std::nextafter(half, 0.0L), 0}, {std::numeric_limits<long double>::min(), 6},
      {std::numeric_limits<long double>::denorm_min(), 18}, {0.000000499999999L, 6}, {0.0000005L, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LibraryFixed(c.value, c.decimals));
    EXPECT_EQ(QuickFixed(c.value, c.decimals), LibraryFixed(c.value, c.decimals));
  }
  // Random figures, a quarter of them a hair from a half, at each count of
  // decimals the files use.
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> spread(-200, 200);
  for (int decimals : {2, 6, 7}) {
    for (int i = 0; i < 200000; ++i) {
      long double value = static_cast<long double>(spread(random)) / (1 + static_cast<long double>(i % 7));
      if (i % 4 == 0) value = std::round(value * 1e6L) / 1e6L + (i % 8 == 0 ? 5e-7L : -5e-7L);  // near a half
      ASSERT_EQ(QuickFixed(value, decimals), LibraryFixed(value, decimals)) << static_cast<double>(value);
    }
  }
  EXPECT_EQ(QuickFixed(std::numeric_limits<long double>::quiet_NaN(), 2), "");
  EXPECT_EQ(QuickFixed(std::numeric_limits<long double>::infinity(), 2), "");
}

TEST(DecimalText, ReadingGivesTheLibrarysValueBitForBit) {
  auto library = [](std::string_view text, long double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
  };
  const char* texts[] = {"0",     "-0",   "0.05",  "12.345678", "-12.345678", "17.5",    "1797368417.512345",
                         "5.",    ".5",   "-.5",   "007",       "0.0000000000000000000000000001",
                         "12345678901234567890", "1234567890123456789", "1e3", "1.5E-3", "-", ".", "", "1.2.3",
                         "1e",    "abc",  "--5",   "0.1234567890123456789012345678", "99999999999999999999.5",
                         "inf",   "nan",  "0x10",  "18446744073709551615", "0.000000000000000000000000001"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    long double quick = -7, slow = -7;
    const bool a = ReadWholeDecimal(text, quick), b = library(text, slow);
    ASSERT_EQ(a, b);
    if (!a) {
      EXPECT_EQ(quick, -7);
      continue;
    }
    EXPECT_EQ(std::signbit(quick), std::signbit(slow));
    if (std::isnan(slow))
      EXPECT_TRUE(std::isnan(quick));
    else
      EXPECT_EQ(quick, slow);
  }
  // Random decimals as the log writes them.
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    const std::string text = QuickFixed(static_cast<long double>(random() % 200000000) / 1e6L - 100, 1 + i % 9);
    long double quick = 0, slow = 0;
    ASSERT_TRUE(ReadWholeDecimal(text, quick));
    ASSERT_TRUE(library(text, slow));
    ASSERT_EQ(quick, slow) << text;
  }
}

TEST(CompactFields, RealsReadBackAsTheirTypesGiveThem) {
  const long double values[] = {0, -0.0L, 1797368700.0123L, 0.05L, 1e-4000L, -1e4000L,
                                std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::min()};
  for (long double v : values) {
    const ExactReal exact = v;
    EXPECT_EQ(static_cast<long double>(exact), v);
    EXPECT_EQ(std::signbit(static_cast<long double>(exact)), std::signbit(v));
    const NarrowReal<double> d = v;
    EXPECT_EQ(static_cast<long double>(d), static_cast<long double>(static_cast<double>(v)));
  }
  EXPECT_TRUE(std::isnan(static_cast<long double>(ExactReal(std::numeric_limits<long double>::quiet_NaN()))));
  EXPECT_TRUE(std::isnan(NarrowReal<float>(std::numeric_limits<long double>::quiet_NaN())));
  // Beyond a float's range, its infinity rather than undefined behaviour.
  EXPECT_EQ(static_cast<long double>(NarrowReal<float>(1e300L)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(static_cast<long double>(NarrowReal<float>(-1e300L)), -std::numeric_limits<float>::infinity());
  ExactReal delay = 5.0L;
  delay -= 1.25L;
  delay *= 2;
  EXPECT_EQ(delay, 7.5L);
  EXPECT_EQ(sizeof(ExactReal), 10u);
}

TEST(CompactFields, NamesReadAndCompareAsTheirTexts) {
  const SharedName oslo("OSLO"), again(std::string("OSLO")), rome = std::string_view("ROME"), none;
  EXPECT_EQ(oslo.Handle(), again.Handle());
  EXPECT_NE(oslo.Handle(), rome.Handle());
  EXPECT_EQ(none.Handle(), 0u);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(oslo == "OSLO");
  EXPECT_TRUE("OSLO" == oslo);
  EXPECT_TRUE(oslo == std::string("OSLO"));
  EXPECT_TRUE(oslo != rome);
  EXPECT_TRUE(oslo < rome);
  EXPECT_TRUE(oslo < std::string_view("OSLP"));
  const std::string text = oslo;
  EXPECT_EQ(text, "OSLO");
  EXPECT_EQ("at " + oslo + ", " + rome.str(), "at OSLO, ROME");
  std::ostringstream out;
  out << rome;
  EXPECT_EQ(out.str(), "ROME");
  SharedName assigned;
  assigned = text;
  EXPECT_EQ(assigned, oslo);
  EXPECT_EQ(assigned.size(), 4u);
  EXPECT_EQ(sizeof(SharedName), 4u);
}

// Names made on many threads at once: each text one handle, every text read
// back whole while others are being added.
TEST(CompactFields, NamesMadeOnManyThreadsAreOneEach) {
  constexpr int kThreads = 8, kNames = 20000;
  std::vector<std::vector<std::uint32_t>> handles(kThreads, std::vector<std::uint32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) {
        const int n = (i * 7919 + t * 104729) % kNames;
        const SharedName name("threads-" + std::to_string(n));
        handles[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)] = name.Handle();
        ASSERT_EQ(name.str(), "threads-" + std::to_string(n));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(handles[static_cast<std::size_t>(t)], handles[0]);
}

}  // namespace
}  // namespace skylarcs
