// Tests of the FoxPro numeric text of N fields and STR: the fixed form with
// its rounding and sign rules, the exponent form, the asterisks, and that no
// byte outside the field is ever written.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "drivers/fox/numtext.h"

namespace {

// Guard bytes around the field catch a write outside it.
constexpr int32_t kGuard = 8;

struct Formatted {
  int result;
  std::string text;
  bool guardsIntact;
};

Formatted FormatField(double value, int32_t width, int32_t decimals) {
  char buffer[kGuard + 64 + kGuard];
  std::memset(buffer, '#', sizeof buffer);
  const int32_t room = width > 0 ? width : 0;
  Formatted f;
  f.result = TavFoxFormatNumber(value, width, decimals, buffer + kGuard);
  f.text.assign(buffer + kGuard, static_cast<size_t>(room < 64 ? room : 64));
  f.guardsIntact = true;
  for (int32_t i = 0; i < kGuard; ++i) f.guardsIntact &= buffer[i] == '#';
  for (int32_t i = kGuard + room; i < static_cast<int32_t>(sizeof buffer); ++i) f.guardsIntact &= buffer[i] == '#';
  return f;
}

// "b" stands for a blank in the expected texts, as in a field printout.
std::string Blanks(const char* shown) {
  std::string s = shown;
  for (char& c : s) {
    if (c == 'b') c = ' ';
  }
  return s;
}

struct Case {
  const char* label;
  double value;
  int32_t width, decimals;
  const char* expected;  // b = blank
  int result;
};

const Case kCases[] = {
    {"PiNoDecimals", 3.14159, 10, 0, "bbbbbbbbb3", 1},
    {"PiThreeDecimalsRoundsUp", 3.14159, 8, 3, "bbb3.142", 1},
    {"HalfRoundsUp", 0.5, 10, 0, "bbbbbbbbb1", 1},
    {"Zero", 0.0, 10, 0, "bbbbbbbbb0", 1},
    {"ZeroTwoDecimals", 0.0, 10, 2, "bbbbbb0.00", 1},
    {"NegativeZero", -0.0, 10, 2, "bbbbbb0.00", 1},
    {"SmallKeepsLeadingZero", 0.05, 10, 2, "bbbbbb0.05", 1},
    {"NegativeRoundsAwayFromZero", -1.5, 5, 0, "bbb-2", 1},
    {"NegativeRoundingToZeroLosesSign", -0.004, 10, 2, "bbbbbb0.00", 1},
    {"NegativeHalfCentKeepsSign", -0.005, 10, 2, "bbbbb-0.01", 1},
    {"NegativeTinyLosesSign", -0.0001, 10, 2, "bbbbbb0.00", 1},
    {"TwoDecimalsPadded", 1234.5, 10, 2, "bbb1234.50", 1},
    {"Width5Fits", 12.34, 5, 2, "12.34", 1},
    {"Width5DropsADecimal", 123.4, 5, 2, "123.4", 1},
    {"Width5DropsThePoint", 1234.5, 5, 2, "b1235", 1},
    {"Width5AllIntegerDigits", 12345.6, 5, 2, "12346", 1},
    {"Width5TooBig", 123456.0, 5, 2, "*****", 0},
    {"RoundingNeedsASixthDigit", 99999.5, 5, 0, "*****", 0},
    {"RoundingCarryFitsInteger", 9999.5, 5, 0, "10000", 1},
    {"NinesTakeADecimalAway", 9.9951, 4, 2, "10.0", 1},
    {"NinesThatDoNotCarryKeepTheirDecimal", 9.994, 4, 2, "9.99", 1},
    {"AllNinesFillTheWidth", 99.0, 2, 0, "99", 1},
    {"NineInWidthOne", 9.06, 1, 0, "9", 1},
    {"NinesWithDecimalsFillTheWidth", 99.99, 5, 2, "99.99", 1},
    {"NinesRoundingOverTheWidth", 99.996, 5, 2, "100.0", 1},
    {"CarryIntoLeadingDigit", 0.996, 4, 2, "1.00", 1},
    {"ExponentForm", 1e20, 10, 0, "b.1000E+21", 1},
    {"ExponentFormNegative", -1e20, 10, 0, "-.1000E+21", 1},
    {"ExponentFormNarrowest", 1e20, 7, 0, "b.1E+21", 1},
    {"ExponentDigitsAreCut", 123456789.0, 8, 0, "b.12E+09", 1},
    {"ExponentFormTooNarrow", 1e20, 6, 0, "******", 0},
    {"Exponent98", 1e97, 10, 0, "b.1000E+98", 1},
    {"Exponent99IsTooBig", 1e98, 10, 0, "**********", 0},
    {"Exponent309IsTooBig", 1e308, 20, 2, "********************", 0},
    {"TinyVanishes", 1e-120, 10, 2, "bbbbbb0.00", 1},
    {"TinyNoDecimals", 1e-300, 5, 0, "bbbb0", 1},
    {"NegativeDecimalsDropIntegerDigits", 1234.0, 10, -2, "bbbbbbbb12", 1},
    {"NegativeDecimalsRound", 1250.0, 10, -2, "bbbbbbbb13", 1},
    {"PointInFirstByte", 0.1234, 5, 4, ".1234", 1},
    {"PointInFirstByteSmall", 0.01234, 5, 4, ".0123", 1},
    {"NegativePointInFirstByte", -0.1234, 5, 4, "-.123", 1},
    {"NegativeNeedsMoreRoomThanTheField", -0.01234, 5, 4, "-.012", 1},
    {"WidthOneDigit", 7.0, 1, 0, "7", 1},
    {"WidthOneTooBig", 10.0, 1, 0, "*", 0},
    {"WidthOneRoundsOver", 9.5, 1, 0, "*", 0},
    {"WidthOneNegativeHalf", -0.5, 1, 0, "*", 0},
    {"WidestField", -1234567890.125, 20, 3, "bbbbb-1234567890.125", 1},
    {"SeventeenDigits", 12345678901234567.0, 20, 0, "bbb12345678901234568", 1},
    {"ClassicSum", 0.1 + 0.2, 10, 2, "bbbbbb0.30", 1},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 6, 2, "******", 0},
    {"Infinity", std::numeric_limits<double>::infinity(), 10, 0, "**********", 0},
    {"NegativeInfinity", -std::numeric_limits<double>::infinity(), 3, 0, "***", 0},
    {"WidthAboveTwenty", 1.0, 21, 0, "*********************", 0},
};

TEST(FoxNumTextTest, FieldsOfTheTable) {
  for (const Case& c : kCases) {
    Formatted f = FormatField(c.value, c.width, c.decimals);
    EXPECT_EQ(f.text, Blanks(c.expected)) << c.label;
    EXPECT_EQ(f.result, c.result) << c.label;
    EXPECT_TRUE(f.guardsIntact) << c.label;
  }
}

TEST(FoxNumTextTest, NoFieldWritesNothing) {
  char byte = '#';
  EXPECT_EQ(TavFoxFormatNumber(1.0, 0, 0, &byte), 0);
  EXPECT_EQ(TavFoxFormatNumber(1.0, -3, 0, &byte), 0);
  EXPECT_EQ(byte, '#');
  EXPECT_EQ(TavFoxFormatNumber(1.0, 5, 0, nullptr), 0);
}

// Values m / 10^q away from rounding ties, in every width and count of
// decimals, against the correctly rounded text of std::to_chars wherever
// that text shows at most 15 significant digits and fits the field: there
// the fixed form must give the same digits, right-aligned.
TEST(FoxNumTextTest, FixedFormMatchesCorrectRounding) {
  std::mt19937_64 random(20231215);
  int32_t compared = 0;
  for (int32_t round = 0; round < 200000; ++round) {
    const int32_t q = static_cast<int32_t>(random() % 8);
    const int64_t m = static_cast<int64_t>(random() % 1000000000000ULL) >> (random() % 40);
    const bool negative = random() % 3 == 0;
    const int32_t width = 1 + static_cast<int32_t>(random() % 20);
    const int32_t decimals = static_cast<int32_t>(random() % width);
    // A tie at `decimals` places: the digits after them are 5 and zeros.
    if (q > decimals) {
      int64_t scale = 1;
      for (int32_t i = 0; i < q - decimals; ++i) scale *= 10;
      if (m % scale == 5 * (scale / 10)) continue;
    }
    double value = static_cast<double>(m) / std::pow(10.0, q);
    if (negative) value = -value;
    char reference[64];
    auto [end, error] = std::to_chars(reference, reference + sizeof reference, value, std::chars_format::fixed,
                                      decimals);
    ASSERT_EQ(error, std::errc());
    std::string expected(reference, end);
    if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
    // Past 15 significant digits the 17 digits of the double decide, not
    // the decimal value: leave that to the table.
    const size_t firstDigit = expected.find_first_not_of("-0.");
    if (firstDigit != std::string::npos) {
      int32_t significant = 0;
      for (size_t i = firstDigit; i < expected.size(); ++i) significant += expected[i] != '.';
      if (significant > 15) continue;
    }
    const int32_t length = static_cast<int32_t>(expected.size());
    if (length > width) continue;
    expected.insert(0, static_cast<size_t>(width - length), ' ');
    Formatted f = FormatField(value, width, decimals);
    ASSERT_EQ(f.text, expected) << "value " << value << " width " << width << " decimals " << decimals;
    ASSERT_EQ(f.result, 1);
    ASSERT_TRUE(f.guardsIntact);
    ++compared;
  }
  EXPECT_GT(compared, 50000);
}

// Whatever the arguments, the field is filled completely with a valid text
// and nothing around it is touched.
TEST(FoxNumTextTest, EveryFieldIsFilledAndBounded) {
  const double values[] = {0.0,     -0.0,    1.0,      -1.0,    0.5,     -0.5,    9.999999,  -9.999999,
                           99.995,  1e-5,    -1e-5,    123.456, -654.321, 1e15,   -1e15,     1e17,
                           4.9e-324, 1.7e308, -1.7e308, 0.049,   -0.051,  999999.5, 0.0999999, -0.00999999};
  for (double v : values) {
    for (int32_t width = 1; width <= kTavFoxMaxNumberWidth; ++width) {
      for (int32_t decimals = -3; decimals <= width + 2; ++decimals) {
        Formatted f = FormatField(v, width, decimals);
        ASSERT_TRUE(f.guardsIntact) << v << " " << width << " " << decimals;
        ASSERT_EQ(f.text.find('#'), std::string::npos) << v << " " << width << " " << decimals << ": " << f.text;
        if (f.result == 0) {
          ASSERT_EQ(f.text, std::string(static_cast<size_t>(width), '*'));
        } else {
          ASSERT_EQ(f.text.find('*'), std::string::npos);
          ASSERT_NE(f.text.back(), ' ') << "right-aligned: " << f.text;
          // At most one sign, directly before the number.
          const size_t minus = f.text.find('-');
          if (minus != std::string::npos && f.text.find('E') == std::string::npos) {
            ASSERT_LT(v, 0.0);
            ASSERT_EQ(f.text.find_first_not_of(' '), minus) << f.text;
          }
        }
      }
    }
  }
}

}  // namespace
