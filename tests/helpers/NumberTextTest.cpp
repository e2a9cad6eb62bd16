/*
 * Checks the conversions between numbers and text in both directions. parseInteger answers refused
 * text with an empty optional, while parseDouble throws std::invalid_argument. numberText is
 * tested against fixed strings and by reading its output back, where the double has to return
 * unchanged.
 */
#include "support/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

using namespace stowlet;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// One further from zero than kMax, so the digits of kMin overflow when read without their sign.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One text with its result in both sign modes. Refusing signs covers the plus and "-0" too, not
// just values below zero.
struct IntegerCase {
  std::string text;
  std::optional<std::int64_t> signedValue;  // IntegerSign::optional
  std::optional<std::int64_t> digitsValue;  // IntegerSign::refused
};

TEST(NumberTextTest, ParsesWholeNumbersAndNothingElse) {
  const IntegerCase cases[] = {
      {"0", 0, 0},
      {"7", 7, 7},
      {"007", 7, 7},
      {"+7", 7, std::nullopt},
      {"-7", -7, std::nullopt},
      {"-0", 0, std::nullopt},
      {"9223372036854775807", kMax, kMax},
      {"-9223372036854775808", kMin, std::nullopt},
      {"+9223372036854775807", kMax, std::nullopt},
      // One past either end is refused, never cut to the limit.
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      // Junk around or inside the digits.
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"-+1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"\xD9\xA1", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {std::string("1\0", 2), std::nullopt, std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure report.
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(parseInteger(c.text), c.signedValue);
    EXPECT_EQ(parseInteger(c.text, IntegerSign::refused), c.digitsValue);
  }
}

TEST(NumberTextTest, ARangeIsInclusiveAndRefusesWhatLiesOutside) {
  struct Case {
    std::string text;
    std::int64_t least, most;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"-5", -5, -1, -5},
      {"0", -5, -1, std::nullopt},
      {"65535", 0, 65535, 65535},
      {"65536", 0, 65535, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Here "-1" and "11" are well-formed numbers, refused only because they lie outside 0 to 10.
    EXPECT_EQ(parseInteger(c.text, IntegerSign::optional, c.least, c.most), c.value);
  }
  // The view's own bounds are the number's, whatever follows in memory.
  const std::string_view digits = std::string_view("12345").substr(0, 3);
  // The view covers "123" with "45" right behind it in memory; reading on to the terminator would
  // give 12345.
  EXPECT_EQ(parseInteger(digits), 123);
}

TEST(NumberTextTest, WritesTheShortestTextThatReadsBackAsTheSameDouble) {
  struct Case {
    double value;
    std::string text;
  };
  // 0.1 + 0.2 needs all 17 digits, because "0.3" reads back as a different double.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1712345678.25, "1712345678.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberText(c.value), c.text);
    // Compared by bits, since -0.0 == 0.0 holds and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parseDouble(c.text)),
              std::bit_cast<std::uint64_t>(c.value));
  }
  // 9007199254740993 is 2^53 + 1, which no double can hold. The literal is already rounded to
  // 9007199254740992, and that value has to survive the round trip.
  for (double value :
       {1.0 / 3, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), -123456789.123456789, 9007199254740993.0}) {
    EXPECT_EQ(parseDouble(numberText(value)), value) << numberText(value);
  }
  // As a double, kMax would round up to 9223372036854775808, so these exact digits show that
  // integers keep their full precision.
  EXPECT_EQ(numberText(kMax), "9223372036854775807");
  EXPECT_EQ(numberText(kMin), "-9223372036854775808");
}

TEST(NumberTextTest, ParsingADoubleTakesAPlusAndRefusesTrailingText) {
  EXPECT_EQ(parseDouble("+1.5"), 1.5);
  EXPECT_EQ(parseDouble("-1e3"), -1000);
  // The comma and the hexadecimal form are refused along with blanks and trailing letters, and a
  // plus needs digits after it.
  for (const char* text : {"", "+", "1.5x", " 1", "1,5", "0x1p3"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseDouble(text), std::invalid_argument);
  }
}

}  // namespace
