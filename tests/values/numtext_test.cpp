// Tests of number text: digit strings, the four formatters with their form
// tables and cascade rounding, blank trimming, the text-form copy, and a
// property test of 10^5 values against the Python reference beside this file.
#include "tav/values/numtext.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tav/foundation/numparse.h"
#include "tests/values/oracle.h"

namespace {

// The parts of a double as 0.d1d2...d17 x 10^e, with the point before the first digit. So 1.25 has
// e = 1, 0.125 has e = 0, and the exponent printed in exponential form is e - 1.
struct Digits {
  std::string digits;
  int32_t e;
  int32_t negative;
};

Digits ToDigits(double value) {
  char digits[kTavDigitsBytes];
  // The filler and the odd starting values of e and negative make any output that the call fails
  // to write show up in the comparisons.
  std::memset(digits, 'x', sizeof digits);
  Digits d{"", -12345, -1};
  TavDoubleToDigits(digits, value, &d.e, &d.negative);
  EXPECT_EQ(digits[17], 0) << "the digit string ends in a zero byte";
  d.digits.assign(digits, 17);
  return d;
}

// The text of one form through the public pipeline.
std::string Text(TavNumTextForm form, int32_t p, int32_t s, double value) {
  char buffer[kTavNumTextBytes];
  EXPECT_EQ(TavNumberText(value, form, p, s, buffer, sizeof buffer), 1);
  return buffer;
}

// Formats a given digit string (groups of digits may carry blanks).
std::string FormatString(TavNumTextForm form, int32_t p, int32_t s, const char* written, int32_t e,
                         int32_t negative) {
  // Zero-filled, so the 17 copied digits are followed by the zero byte that ends them.
  char digits[kTavDigitsBytes] = {};
  int32_t n = 0;
  for (const char* c = written; *c; ++c) {
    if (*c != ' ') digits[n++] = *c;
  }
  EXPECT_EQ(n, 17) << written;
  char out[kTavNumTextBytes];
  // Starts as failure, so a form that no case handles is reported below. Only the arguments a form
  // knows are passed on: kDouble ignores p and s, kFloat ignores s.
  int ok = 0;
  switch (form) {
    case TavNumTextForm::kDouble: ok = TavFormatDigitsDouble(digits, out, negative, e); break;
    case TavNumTextForm::kFloat: ok = TavFormatDigitsFloat(digits, out, negative, e, p); break;
    case TavNumTextForm::kNumeric: ok = TavFormatDigits(digits, out, negative, e, p, s); break;
    case TavNumTextForm::kDecimal: ok = TavFormatDigitsDecimal(digits, out, negative, e, p, s); break;
  }
  EXPECT_EQ(ok, 1) << written;
  return ok ? out : "";
}

constexpr TavNumTextForm kDouble = TavNumTextForm::kDouble;
constexpr TavNumTextForm kFloat = TavNumTextForm::kFloat;
constexpr TavNumTextForm kNumeric = TavNumTextForm::kNumeric;
constexpr TavNumTextForm kDecimal = TavNumTextForm::kDecimal;

TEST(NumTextDigits, DoubleGivesSeventeenDigitsExponentAndSign) {
  struct Case {
    const char* name;
    double value;
    const char* digits;
    int32_t e;
    int32_t negative;
  };
  // The digits are those of the stored binary value, not of the decimal in the source. 1e-20 is
  // stored slightly below its decimal, so it reads 0.99999999999999995 x 10^-20 with e = -20,
  // while an exact 1 x 10^-20 would have e = -19. The formatters have to round such tails away.
  const Case cases[] = {
      {"exact 1.25", 1.25, "12500000000000000", 1, 0},
      {"exact 0.125", 0.125, "12500000000000000", 0, 0},
      {"negative 42", -42, "42000000000000000", 2, 1},
      {"zero", 0.0, "00000000000000000", 0, 0},
      {"negative zero is not negative", -0.0, "00000000000000000", 0, 0},
      {"0.05 shows its binary tail", 0.05, "50000000000000003", -1, 0},
      {"1.5e20", 1.5e20, "15000000000000000", 21, 0},
      {"17 digits rounded half up at d18", 1.2345678901234568e16, "12345678901234568", 17, 0},
      {"one third", 1.0 / 3, "33333333333333332", 0, 0},
      {"1e16", 1e16, "10000000000000000", 17, 0},
      {"1e-20 below its decimal", 1e-20, "99999999999999995", -20, 0},
      {"1e-6", 1e-6, "99999999999999996", -6, 0},
      {"1e-16", 1e-16, "99999999999999998", -16, 0},
      {"1e-17 above its decimal", 1e-17, "10000000000000001", -16, 0},
      {"123.46", 123.46, "12345999999999999", 3, 0},
      {"pi to five places", 3.14159, "31415899999999999", 1, 0},
      {"0.001234", 0.001234, "12340000000000001", -2, 0},
      {"0.99", 0.99, "98999999999999999", 0, 0},
      {"1234.5", 1234.5, "12345000000000000", 4, 0},
      {"5000", 5000, "50000000000000000", 4, 0},
      // 9.99999999999999998819e-15: eighteen 9s, so d18 carries through d1.
      {"carry through seventeen nines", 1e-14, "10000000000000000", -13, 0},
      {"largest double", std::numeric_limits<double>::max(), "17976931348623157", 309, 0},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "49406564584124654", -323, 0},
  };
  for (const Case& c : cases) {
    Digits d = ToDigits(c.value);
    EXPECT_EQ(d.digits, c.digits) << c.name;
    EXPECT_EQ(d.e, c.e) << c.name;
    EXPECT_EQ(d.negative, c.negative) << c.name;
  }
}

// Infinity and NaN share one exponent and are told apart by their digits: a leading 1 for
// infinity, all zeros for NaN. The sign flag is set for minus infinity.
TEST(NumTextDigits, NonFiniteValuesGetTheSentinelExponent) {
  Digits inf = ToDigits(std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf.digits, "10000000000000000");
  EXPECT_EQ(inf.e, kTavExponentNonFinite);
  EXPECT_EQ(inf.negative, 0);
  Digits minusInf = ToDigits(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(minusInf.negative, 1);
  Digits nan = ToDigits(std::nan(""));
  EXPECT_EQ(nan.digits, "00000000000000000");
  EXPECT_EQ(nan.e, kTavExponentNonFinite);
  EXPECT_EQ(nan.negative, 0);
}

// One null output cancels the whole call: the other two outputs keep their old contents as well.
TEST(NumTextDigits, NullOutputsAreLeftAlone) {
  char digits[kTavDigitsBytes] = "abcdefghijklmnopq";
  int32_t e = 7;
  int32_t negative = 7;
  TavDoubleToDigits(nullptr, 1.0, &e, &negative);
  TavDoubleToDigits(digits, 1.0, nullptr, &negative);
  TavDoubleToDigits(digits, 1.0, &e, nullptr);
  EXPECT_STREQ(digits, "abcdefghijklmnopq");
  EXPECT_EQ(e, 7);
  EXPECT_EQ(negative, 7);
}

// One conversion from value to text. The p and s columns are 0 where the form takes no precision
// or scale.
struct FormCase {
  const char* name;
  TavNumTextForm form;
  int32_t p;
  int32_t s;
  double value;
  const char* text;
};

// For NUMERIC the digits are rounded to one place beyond the printed ones, each digit of 5 or more
// lifting the one before it, and are then cut. With scale 1, 0.1945 goes to 0.195 and 0.20 and
// prints 0.2. With scale 2, 123.46 is held as 123.45999999999999, rounds to 123.460 and prints
// 123.46.
TEST(NumTextFormat, WorkedExamplesPrintTheirText) {
  // DOUBLE PRECISION prints 16 digits at most. For 1e-20 the seventeen digits 99999999999999995
  // carry past d1, leaving a single 1 and raising e from -20 to -19, which prints as 1.E-020.
  // FLOAT(5) rounds 3.14159 at its sixth digit and then drops that digit, hence 3.1415.
  const FormCase cases[] = {
      {"double 1.25", kDouble, 0, 0, 1.25, "1.25"},
      {"double 0.125", kDouble, 0, 0, 0.125, "0.125"},
      {"double -42", kDouble, 0, 0, -42, "-42"},
      {"double 0", kDouble, 0, 0, 0, "0"},
      {"double 0.05 is exponential below 0.1", kDouble, 0, 0, 0.05, "5.E-002"},
      {"double 1.5e20", kDouble, 0, 0, 1.5e20, "1.5E+020"},
      {"double 16 digits at 1e16", kDouble, 0, 0, 1.2345678901234568e16, "1.234567890123457E+016"},
      {"double one third", kDouble, 0, 0, 1.0 / 3, "0.3333333333333333"},
      {"double 1e16 keeps its point", kDouble, 0, 0, 1e16, "1.E+016"},
      {"double 1e-20 carries past d1", kDouble, 0, 0, 1e-20, "1.E-020"},
      {"numeric(10,2) 123.46", kNumeric, 10, 2, 123.46, "123.46"},
      {"numeric(10,2) 0.07", kNumeric, 10, 2, 0.07, "0.07"},
      {"numeric(10,2) beyond p - s integer digits", kNumeric, 10, 2, 1.23456789e9, "1.23456789E+009"},
      {"numeric(10,1) 0.1945 cascades", kNumeric, 10, 1, 0.1945, "0.2"},
      {"float(16) 1.25", kFloat, 16, 0, 1.25, "1.25"},
      {"float(16) 0.001234", kFloat, 16, 0, 0.001234, "0.001234"},
      {"float(16) one third", kFloat, 16, 0, 1.0 / 3, "0.333333333333333"},
      {"float(16) 1.2345678912345679e8", kFloat, 16, 0, 1.2345678912345679e8, "123456789.123456"},
      {"float(5) drops digits after the printed ones", kFloat, 5, 0, 3.14159, "3.1415"},
      {"float(5) 1.23456e5", kFloat, 5, 0, 1.23456e5, "1.2345E+005"},
      {"float(5) 1.2345e-5", kFloat, 5, 0, 1.2345e-5, "0.00001"},
      {"float(2) 0.99", kFloat, 2, 0, 0.99, "0.99"},
      {"float(0) 1.5", kFloat, 0, 0, 1.5, "2.E+000"},
      {"decimal(5,2) -123.45", kDecimal, 5, 2, -123.45, "-123.45"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(Text(c.form, c.p, c.s, c.value), c.text) << c.name;
}

// Most rows sit just inside or just outside the limit between fixed and exponential form. FLOAT(5)
// has room for 12345 with e = 5 but not for 123456 with e = 6. NUMERIC(10,2) keeps the fixed form
// down to e = -2, so 0.001 prints 0 while 0.0001, with e = -3, turns exponential.
TEST(NumTextFormat, EdgeCasesOfTheFormTables) {
  // DECIMAL counts the sign's place as room for a digit, so DECIMAL(3,0) prints 1234 in full but
  // has to write -1234 in exponential form. The longest row has "-0." and 32 decimals, 35
  // characters, so a full buffer needs at least 36 bytes with the zero byte.
  const FormCase cases[] = {
      {"double 1e-6 carries past d1", kDouble, 0, 0, 1e-6, "1.E-006"},
      {"float(2) 0.9995 rounds up to 1", kFloat, 2, 0, 0.9995, "1"},
      {"float(16) 1e-16 in fixed form", kFloat, 16, 0, 1e-16, "0.0000000000000001"},
      {"float(16) 1e-17 prints 0", kFloat, 16, 0, 1e-17, "0"},
      {"double 1e100", kDouble, 0, 0, 1e100, "1.E+100"},
      {"largest double", kDouble, 0, 0, std::numeric_limits<double>::max(), "1.797693134862316E+308"},
      {"smallest double", kDouble, 0, 0, std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
      {"fixed form drops a bare point", kDouble, 0, 0, 100, "100"},
      {"trailing fraction zeros go", kDouble, 0, 0, 1.5, "1.5"},
      {"float(5) 12345 is fixed", kFloat, 5, 0, 12345, "12345"},
      {"float(5) 123456 is exponential", kFloat, 5, 0, 123456, "1.2345E+005"},
      {"float(1) 99", kFloat, 1, 0, 99, "9.E+001"},
      {"float(1) 100", kFloat, 1, 0, 100, "1.E+002"},
      {"numeric(10,2) 123.456 is cut, not rounded", kNumeric, 10, 2, 123.456, "123.45"},
      {"numeric(10,2) at 10^-s is fixed", kNumeric, 10, 2, 0.001, "0"},
      {"numeric(10,2) below 10^-s is exponential", kNumeric, 10, 2, 0.0001, "1.E-004"},
      {"decimal(3,0) 1234 has the sign's place", kDecimal, 3, 0, 1234, "1234"},
      {"decimal(3,0) -1234 has none left", kDecimal, 3, 0, -1234, "-1.23E+003"},
      {"decimal(5,2) 0.29", kDecimal, 5, 2, 0.29, "0.29"},
      {"negative value printing zero has no sign", kFloat, 5, 0, -4e-6, "0"},
      {"negative numeric fraction printing zero", kNumeric, 10, 1, -0.01, "0"},
      {"positive infinity reads back as itself", kDouble, 0, 0, std::numeric_limits<double>::infinity(),
       "1E+999"},
      {"negative infinity", kFloat, 16, 0, -std::numeric_limits<double>::infinity(), "-1E+999"},
      {"not a number", kDouble, 0, 0, std::nan(""), "NaN"},
      {"negative not a number", kNumeric, 10, 2, -std::nan(""), "NaN"},
      {"float(32) below one shows 15 digits", kFloat, 32, 0, -0.12345678901234567, "-0.123456789012345"},
      {"negative float(32) fixed form is the longest text", kFloat, 32, 0, -1.2345678901234567e-18,
       "-0.00000000000000000123456789012345"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(Text(c.form, c.p, c.s, c.value), c.text) << c.name;
}

// 1E+999 lies far beyond the largest double, about 1.8E+308, so parsing it overflows to infinity.
// The consumed count shows that sign and exponent were read to the end of the text.
TEST(NumTextFormat, InfinityTextParsesBackToInfinity) {
  for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string text = Text(kDouble, 0, 0, value);
    int32_t consumed = 0;
    EXPECT_EQ(TavParseDouble(text.c_str(), -1, &consumed), value);
    EXPECT_EQ(consumed, static_cast<int32_t>(text.size()));
  }
}

TEST(NumTextFormat, ZeroPrintsZeroInEveryClassPrecisionAndScale) {
  // Negative zero compares equal to zero but has its sign bit set, so it needs its own pass to
  // show that no minus sign is printed.
  for (double zero : {0.0, -0.0}) {
    EXPECT_EQ(Text(kDouble, 0, 0, zero), "0");
    for (int32_t p = 0; p <= kTavNumTextMaxPrecision; ++p) {
      EXPECT_EQ(Text(kFloat, p, 0, zero), "0") << "FLOAT(" << p << ")";
      // The scale stops at p because the formatters refuse a larger one.
      for (int32_t s = 0; s <= p; ++s) {
        EXPECT_EQ(Text(kNumeric, p, s, zero), "0") << "NUMERIC(" << p << "," << s << ")";
        EXPECT_EQ(Text(kDecimal, p, s, zero), "0") << "DECIMAL(" << p << "," << s << ")";
      }
    }
  }
}

// Works on digit strings given outright, so each row isolates how far a carry travels and which
// digit starts it.
TEST(NumTextFormat, CascadeRoundingOfGivenDigitStrings) {
  struct Case {
    const char* name;
    TavNumTextForm form;
    int32_t p;
    int32_t s;
    const char* digits;
    int32_t e;
    int32_t negative;
    const char* text;
  };
  // At precision 0 the 5 in 1.4445 lifts the 4 before it to 5, which lifts the next, until d1
  // becomes 2; rounding the value in one step would give 1. In the row of nines at e = 16 the form
  // is chosen before rounding, so the result stays fixed although the carry makes it 10^16, a
  // value that prints as 1.E+016 when it arrives with e = 17.
  const Case cases[] = {
      {"a run of 4s carries at position 1", kFloat, 0, 0, "144 450 000 000 000 00", 1, 0, "2.E+000"},
      {"a run of 4s without the 5 does not", kFloat, 0, 0, "144 440 000 000 000 00", 1, 0, "1.E+000"},
      {"numeric rounds after the last printed digit", kNumeric, 10, 2, "123 456 000 000 000 00", 3, 0, "123.45"},
      {"numeric carries into the printed digits", kNumeric, 10, 2, "123 459 999 999 999 99", 3, 0, "123.46"},
      {"numeric seventeen 9s below one give 1", kNumeric, 10, 2, "999 999 999 999 999 99", 0, 0, "1"},
      {"double seventeen 9s at 10^16 stay fixed", kDouble, 0, 0, "999 999 999 999 999 99", 16, 0,
       "10000000000000000"},
      {"double: d17 alone decides at position 16", kDouble, 0, 0, "100 000 000 000 000 45", 1, 0,
       "1.000000000000005"},
      {"double: d17 of 4 does not", kDouble, 0, 0, "100 000 000 000 000 44", 1, 0, "1.000000000000004"},
      {"negative carry past d1 in exponential form", kDouble, 0, 0, "999 999 999 999 999 95", -5, 1, "-1.E-005"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatString(c.form, c.p, c.s, c.digits, c.e, c.negative), c.text) << c.name;
  }
}

// A formatter must check all its arguments before its first write: the output keeps its filler and
// the digit buffer stays as it was.
TEST(NumTextFormat, BadArgumentsAnswerZeroAndWriteNothing) {
  // DOUBLE PRECISION takes no precision and FLOAT no scale: those rows do
  // not apply to them.
  struct Case {
    const char* name;
    const char* digits;  // null: no digit buffer
    int32_t e;
    int32_t p;
    int32_t s;
    // These two flags limit a row to the formatters that receive the bad argument. TavFormatDigits
    // and TavFormatDigitsDecimal take both p and s and therefore run on every row.
    bool forDouble;
    bool forFloat;
  };
  const char* valid = "12345678901234567";
  // The printed exponent is e - 1 and has three digits. So 1001 would need +1000 and -999 would
  // need -1000, each one step too far. The non-finite exponent is accepted only with the digit
  // strings of infinity or NaN, so 12 followed by zeros is refused.
  const Case cases[] = {
      {"no digit buffer", nullptr, 1, 10, 2, true, true},
      {"a character that is no digit", "1234567890123456x", 1, 10, 2, true, true},
      {"a digit string too short", "1234", 1, 10, 2, true, true},
      {"an exponent too large for three digits", valid, 1001, 10, 2, true, true},
      {"an exponent too small", valid, -999, 10, 2, true, true},
      {"the most negative exponent", valid, INT32_MIN, 10, 2, true, true},
      {"a non-finite string that is neither", "12000000000000000", kTavExponentNonFinite, 10, 2, true, true},
      {"a negative precision", valid, 1, -1, 0, false, true},
      {"a precision beyond 32", valid, 1, 33, 0, false, true},
      {"the largest precision", valid, 1, INT32_MAX, 0, false, true},
      {"a negative scale", valid, 1, 10, -1, false, false},
      {"a scale beyond the precision", valid, 1, 10, 11, false, false},
  };
  for (const Case& c : cases) {
    // The array is zeroed afresh for each row, so the short string is followed by zero bytes,
    // which are no digits, and not by what the row before left there.
    char digits[kTavDigitsBytes + 8] = {};
    if (c.digits) std::strcpy(digits, c.digits);
    char* d = c.digits ? digits : nullptr;
    char out[kTavNumTextBytes];
    // With a filler that no formatter prints, a single stray byte is visible in the loop at the
    // end of the row.
    std::memset(out, '#', sizeof out);
    if (c.forDouble) {
      EXPECT_EQ(TavFormatDigitsDouble(d, out, 0, c.e), 0) << c.name;
    }
    if (c.forFloat) {
      EXPECT_EQ(TavFormatDigitsFloat(d, out, 0, c.e, c.p), 0) << c.name;
    }
    EXPECT_EQ(TavFormatDigits(d, out, 0, c.e, c.p, c.s), 0) << c.name;
    EXPECT_EQ(TavFormatDigitsDecimal(d, out, 0, c.e, c.p, c.s), 0) << c.name;
    for (char ch : out) ASSERT_EQ(ch, '#') << c.name;
  }
  // A null output buffer is refused by all four formatters, even with valid digits and exponent.
  char digits[kTavDigitsBytes] = "12345678901234567";
  EXPECT_EQ(TavFormatDigitsDouble(digits, nullptr, 0, 1), 0);
  EXPECT_EQ(TavFormatDigitsFloat(digits, nullptr, 0, 1, 16), 0);
  EXPECT_EQ(TavFormatDigits(digits, nullptr, 0, 1, 10, 2), 0);
  EXPECT_EQ(TavFormatDigitsDecimal(digits, nullptr, 0, 1, 10, 2), 0);
  EXPECT_STREQ(digits, "12345678901234567") << "a refused call leaves the digits alone";
}

// Trimming works in place. Trailing characters are overwritten with zero bytes, while leading ones
// stay and are skipped by the returned pointer. For "  ab  " the result points at byte 2 and bytes
// 4 and 5 become zero. It belongs to the caller's buffer and must not be freed by itself.
TEST(NumTextTrim, RemovesTheCharacterAtBothEnds) {
  struct Case {
    const char* name;
    const char* text;
    const char* result;
    const char* buffer;  // the whole buffer afterwards, zeros shown as '|'
  };
  // Text made up of blanks only is left as it is: the result is empty because it points at the
  // closing zero byte.
  const Case cases[] = {
      {"blanks at both ends", "  ab  ", "ab", "  ab||"},
      {"blanks only", "   ", "", "   "},
      {"no blank at either end", "a b", "a b", "a b"},
      {"blanks between stay", " a  b ", "a  b", " a  b|"},
      {"empty text", "", "", ""},
      {"a single character", "x", "x", "x"},
  };
  for (const Case& c : cases) {
    // A writable copy of exactly the text and its zero byte, since the function changes its
    // argument.
    std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
    char* result = TavTrimChar(buffer.data(), ' ');
    EXPECT_STREQ(result, c.result) << c.name;
    std::string whole;
    // Leaves out the last byte, the original terminator, which is checked separately below.
    for (size_t i = 0; i + 1 < buffer.size(); ++i) whole += buffer[i] ? buffer[i] : '|';
    EXPECT_EQ(whole, c.buffer) << c.name;
    EXPECT_EQ(buffer.back(), 0) << c.name;
  }
  char other[] = "**12.5**";
  EXPECT_STREQ(TavTrimChar(other, '*'), "12.5");
  EXPECT_EQ(TavTrimChar(nullptr, ' '), nullptr);
  char zero[] = "ab";
  // Zero as the character to trim would match the terminator itself, so the text comes back
  // untouched at the same address.
  EXPECT_EQ(TavTrimChar(zero, 0), zero);
  EXPECT_STREQ(zero, "ab");
}

// The size handed over is smaller than the real buffer, so that the filler behind it can prove
// where writing stops.
TEST(NumTextCopy, CopiesAtMostSizeMinusOneBytesAndZeroFills) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(TavNumberText(-123.45, kDecimal, 5, 2, buffer, 10), 1);
  EXPECT_STREQ(buffer, "-123.45");
  // -123.45 has seven characters, so bytes 7 to 9 are the rest of the size of 10 and must all be
  // zero, not just the first of them.
  for (int i = 7; i < 10; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
  EXPECT_EQ(buffer[10], '#') << "nothing beyond size";

  std::memset(buffer, '#', sizeof buffer);
  // Size 6 leaves room for five characters and the zero byte. The text is cut without rounding and
  // the answer is still 1, so the return value does not tell a caller that digits are missing.
  EXPECT_EQ(TavNumberText(1.0 / 3, kDouble, 0, 0, buffer, 6), 1);
  EXPECT_STREQ(buffer, "0.333") << "a longer text is cut";
  EXPECT_EQ(buffer[6], '#');

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(TavNumberText(42, kDouble, 0, 0, buffer, 1), 1) << "size 1 still answers 1";
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], '#');

  EXPECT_EQ(TavNumberText(42, kDouble, 0, 0, buffer, 0), 0);
  EXPECT_EQ(TavNumberText(42, kDouble, 0, 0, nullptr, 8), 0);
  std::memset(buffer, '#', sizeof buffer);
  // Unlike the formatters, which write nothing on refusal, this call leaves an empty string when
  // it has a buffer to write to.
  EXPECT_EQ(TavNumberText(42, kNumeric, 40, 2, buffer, 8), 0) << "a precision no class holds";
  EXPECT_EQ(buffer[0], 0);
}

// ---------------------------------------------------------------------------
// Property test against the reference script.

struct Sample {
  TavNumTextForm form;
  int32_t p;
  int32_t s;
  double value;
};

// These letters are the form codes in the lines given to the reference script, so both sides must
// agree on them. D is kDouble and M is kDecimal.
char FormLetter(TavNumTextForm form) {
  switch (form) {
    case TavNumTextForm::kDouble: return 'D';
    case TavNumTextForm::kFloat: return 'F';
    case TavNumTextForm::kNumeric: return 'N';
    case TavNumTextForm::kDecimal: return 'M';
  }
  return '?';
}

// Values of the kinds tables hold, mostly within the fixed forms' reach:
// random doubles over many magnitudes,
// short decimals (k / 10^j, whose doubles lie just off the decimal), runs of
// 9s that carry, and one in eight of any bit pattern.
std::vector<Sample> MakeSamples(size_t count) {
  // The fixed seed repeats the same samples on each run with the same standard library, so a
  // reported mismatch can be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int32_t> precision(0, 32);
  std::uniform_int_distribution<int32_t> kind(0, 7);
  std::uniform_int_distribution<int32_t> form(0, 3);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::vector<Sample> samples;
  samples.reserve(count);
  while (samples.size() < count) {
    Sample x{};
    // The cast relies on the four forms having the values 0 to 3.
    x.form = static_cast<TavNumTextForm>(form(random));
    x.p = precision(random);
    // The scale is drawn from 0 to p, as a larger one would be refused and leave no text to
    // compare.
    x.s = x.form == kNumeric || x.form == kDecimal ? std::uniform_int_distribution<int32_t>(0, x.p)(random) : 0;
    int32_t magnitude = std::uniform_int_distribution<int32_t>(-12, 17)(random);
    // The eight kinds are equally likely, and shared cases give them weight: three in eight are
    // scaled random values, two in eight short decimals, two in eight runs of nines, and one in
    // eight raw bit patterns.
    switch (kind(random)) {
      case 0:
      case 4:
      case 5:
        x.value = unit(random) * std::pow(10.0, magnitude);
        break;
      case 1:
      case 6: {
        int64_t k = std::uniform_int_distribution<int64_t>(1, 99999999)(random);
        // With k = 29 and a divisor of 100 this is 0.29, whose seventeen digits are
        // 28999999999999998: the kind of tail that cascade rounding has to repair.
        x.value = static_cast<double>(k) / std::pow(10.0, std::uniform_int_distribution<int32_t>(0, 12)(random));
        break;
      }
      case 2:
      case 3: {
        int32_t nines = std::uniform_int_distribution<int32_t>(1, 17)(random);
        // Three nines at magnitude 2 give about 99.9. With seventeen nines the subtraction already
        // rounds to 1.0, so that draw yields a plain power of ten.
        x.value = (1.0 - std::pow(10.0, -nines)) * std::pow(10.0, magnitude);
        break;
      }
      default: {
        uint64_t bits = random();
        std::memcpy(&x.value, &bits, sizeof bits);
        // Infinities and NaN are dropped. The continue belongs to the while loop, so the sample is
        // not stored and another one is drawn until the count is reached.
        if (!std::isfinite(x.value)) continue;
        break;
      }
    }
    if (random() & 1) x.value = -x.value;
    samples.push_back(x);
  }
  return samples;
}

// Hands over the exact bits as 16 hexadecimal digits, so no decimal conversion can change the
// value on its way to the script. std::to_chars writes no leading zeros and no terminator, hence
// the padding: the smallest subnormal has the bits 1 and becomes fifteen zeros and a 1.
std::string Hex(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[17];
  auto [end, ec] = std::to_chars(text, text + 16, bits, 16);
  return std::string(16 - (end - text), '0') + std::string(text, end);
}

// Builds the line that the script must answer with, character for character: digits, exponent,
// sign flag and text, separated by single blanks. 123.46 as NUMERIC(10,2) gives "12345999999999999
// 3 0 123.46". Having the digits in the line tells an error in digit extraction from one in
// formatting.
std::string OurLine(const Sample& x) {
  char digits[kTavDigitsBytes];
  int32_t e = 0;
  int32_t negative = 0;
  TavDoubleToDigits(digits, x.value, &e, &negative);
  std::string line = std::string(digits, 17) + " " + std::to_string(e) + " " + std::to_string(negative) + " ";
  return line + Text(x.form, x.p, x.s, x.value);
}

TEST(NumTextOracle, HundredThousandValuesMatchTheReference) {
  namespace fs = std::filesystem;
  fs::path script = fs::path(TAV_VALUES_TESTS) / "numtext_oracle.py";
  // Without the script there is nothing to compare with, so the test fails here instead of passing
  // on no data.
  ASSERT_TRUE(fs::exists(script)) << script;
  std::vector<Sample> samples = MakeSamples(100000);

  CPythonOracle oracle;
  fs::path input = oracle.Input();
  {
    // The inner block ends the stream's life, which flushes and closes the file before the script
    // reads it.
    std::ofstream in(input);
    for (const Sample& x : samples) in << FormLetter(x.form) << ' ' << x.p << ' ' << x.s << ' ' << Hex(x.value) << '\n';
  }
  std::string answer;
  ASSERT_TRUE(oracle.Run(script, &answer));

  std::istringstream out(answer);
  std::string line;
  size_t row = 0;
  size_t mismatches = 0;
  size_t fixedForms = 0;
  // The bound on row protects the index into samples should the script answer with more lines than
  // it was given.
  while (std::getline(out, line) && row < samples.size()) {
    const Sample& x = samples[row++];
    std::string ours = OurLine(x);
    // An exponent is the only source of an E in these lines, because the samples are all finite
    // and NaN has none either, so its absence marks a fixed form.
    if (line.find('E') == std::string::npos) ++fixedForms;
    // Each differing line is counted, but only the first 20 are printed, which keeps a systematic
    // error from flooding the log. The comparison has to stand first, or matching lines would be
    // counted too.
    if (ours != line && ++mismatches <= 20) {
      ADD_FAILURE() << FormLetter(x.form) << "(" << x.p << "," << x.s << ") of " << Hex(x.value) << "\n  ours:      "
                    << ours << "\n  reference: " << line;
    }
  }
  // A short or broken answer ends the loop early without any mismatch; this check is what makes it
  // fail.
  EXPECT_EQ(row, samples.size()) << "the reference answers every line";
  EXPECT_EQ(mismatches, 0u);
  // For 100000 samples more than 55000 must be in fixed form. A change to the kinds or ranges in
  // MakeSamples can push the share below this limit even when the formatters are right.
  EXPECT_GT(fixedForms, samples.size() * 55 / 100) << "most samples exercise the fixed forms";
}

}  // namespace
