// Tests of byte order (little-endian fields, the converter pair) and of the
// packed decimal digits of a double, checked case by case and against the C
// library's correctly rounded "%.17e" on random doubles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "tav/foundation/byteorder.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tests/foundation/raised.h"

namespace {

// Runs `f` on a thread of its own, which has no TRY level and no frame, and
// frees that thread's block afterwards.
template <class F>
void OnThreadWithoutTry(F&& f) {
  std::thread([&] {
    f();
    TavFreeThreadBlock();
  }).join();
}

// The 18 digits of a TavDoubleToBcd result as text.
std::string DigitsOf(const uint8_t* out) {
  std::string digits;
  for (int i = 1; i <= 9; ++i) {
    digits += static_cast<char>('0' + (out[i] >> 4));
    digits += static_cast<char>('0' + (out[i] & 0xF));
  }
  return digits;
}

// The 18 digits of a kernel result (least significant pair first) as text.
std::string KernelDigitsOf(const uint8_t* bcd) {
  std::string digits;
  for (int i = 8; i >= 0; --i) {
    digits += static_cast<char>('0' + (bcd[i] >> 4));
    digits += static_cast<char>('0' + (bcd[i] & 0xF));
  }
  return digits;
}

struct Bcd {
  int result;
  std::string digits;
  int32_t exponent;
  int32_t negative;
  uint8_t sign;
};

Bcd ToBcd(double x) {
  uint8_t out[kTavBcdBytes];
  std::memset(out, 0xEE, sizeof out);
  Bcd b{};
  b.result = TavDoubleToBcd(x, &b.exponent, &b.negative, out);
  b.digits = DigitsOf(out);
  b.sign = out[0];
  return b;
}

// "%.17e" of glibc: 18 significant digits, correctly rounded in the C locale
// (the program never calls setlocale).
void Reference(double x, std::string* digits, int32_t* exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17e", x);
  digits->clear();
  const char* p = text;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') *digits += *p;
  }
  *exponent = static_cast<int32_t>(std::atoi(p + 1));
}

// TavDoubleToBcd by the two kernel runs: 17 digits, then 18 when the first
// digit came out 0; exponent = 18 - scale.
Bcd ByTwoKernelRuns(double x) {
  uint8_t bcd[kTavBcdBytes] = {};
  int32_t scale = 0;
  TavDoubleToBcdKernel(17, &x, &scale, bcd);
  if ((bcd[8] >> 4) == 0) TavDoubleToBcdKernel(18, &x, &scale, bcd);
  Bcd b{};
  b.result = 1;
  b.digits = KernelDigitsOf(bcd);
  b.exponent = x == 0 ? 0 : 18 - scale;
  b.negative = (bcd[9] & 0x80) ? 1 : 0;
  b.sign = bcd[9];
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Little-endian fields
// ---------------------------------------------------------------------------

TEST(ByteOrder, FieldsReadLeastSignificantByteFirst) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(TavGetLE16(bytes), 0x0201u);
  EXPECT_EQ(TavGetLE32(bytes), 0x04030201u);
  EXPECT_EQ(TavGetLE64(bytes), 0x8807060504030201ull);
  EXPECT_EQ(TavGetLE16(bytes + 6), 0x8807u);
  EXPECT_EQ(TavGetLE32(bytes + 4), 0x88070605u);
}

TEST(ByteOrder, FieldsWriteLeastSignificantByteFirstAndReadBack) {
  uint8_t bytes[9] = {};
  TavPutLE16(bytes + 1, 0xBEEF);  // unaligned
  EXPECT_EQ(bytes[1], 0xEF);
  EXPECT_EQ(bytes[2], 0xBE);
  TavPutLE32(bytes + 1, 0xDEADBEEFu);
  EXPECT_EQ(std::memcmp(bytes + 1, "\xEF\xBE\xAD\xDE", 4), 0);
  EXPECT_EQ(TavGetLE32(bytes + 1), 0xDEADBEEFu);
  TavPutLE64(bytes + 1, 0x0123456789ABCDEFull);
  EXPECT_EQ(std::memcmp(bytes + 1, "\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8), 0);
  EXPECT_EQ(TavGetLE64(bytes + 1), 0x0123456789ABCDEFull);
  EXPECT_EQ(bytes[0], 0);
}

TEST(ByteOrder, FloatingFieldsAreTheIeeeBitsInFileOrder) {
  uint8_t bytes[8];
  TavPutLEDouble(bytes, 1.0);
  EXPECT_EQ(std::memcmp(bytes, "\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), 0);
  EXPECT_EQ(TavGetLEDouble(bytes), 1.0);
  TavPutLEDouble(bytes, -2.5e-300);
  EXPECT_EQ(TavGetLEDouble(bytes), -2.5e-300);
  TavPutLEFloat(bytes, -2.0f);
  EXPECT_EQ(std::memcmp(bytes, "\x00\x00\x00\xC0", 4), 0);
  EXPECT_EQ(TavGetLEFloat(bytes), -2.0f);
}

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

TEST(ByteOrder, ProbeInstallsTheUnchangedConvertersOnThisHost) {
  TavProbeByteOrder();
  TavProbeByteOrder();  // later calls change nothing
  EXPECT_EQ(TavInstalledOrderInPlace(), &TavKeepBytes);
  EXPECT_EQ(TavInstalledOrderCopy(), &TavCopyBytes);
  EXPECT_EQ(TavHostIsBigEndian(), 0);
}

TEST(ByteOrder, FileOrderOfSingleValuesIsTheIdentity) {
  EXPECT_EQ(TavFileOrder16(0x1234), 0x1234);
  EXPECT_EQ(TavFileOrder32(0x12345678u), 0x12345678u);
  EXPECT_EQ(TavFileOrderFloat(1.5f), 1.5f);
  EXPECT_EQ(TavFileOrderDouble(-3.25), -3.25);
}

TEST(ByteOrder, ConvertersReverseOrKeepBytes) {
  struct Case {
    const char* name;
    std::string input;
    std::string reversed;
  };
  const Case cases[] = {
      {"Empty", "", ""},
      {"One", "a", "a"},
      {"Two", "ab", "ba"},
      {"Odd", "abc", "cba"},
      {"Eight", "abcdefgh", "hgfedcba"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t n = static_cast<uint32_t>(c.input.size());
    std::string s = c.input;
    TavReverseBytes(s.data(), n);
    EXPECT_EQ(s, c.reversed);
    s = c.input;
    TavKeepBytes(s.data(), n);
    EXPECT_EQ(s, c.input);
    std::string out(c.input.size(), '?');
    EXPECT_EQ(TavCopyReversed(out.data(), c.input.data(), n), n);
    EXPECT_EQ(out, c.reversed);
    out.assign(c.input.size(), '?');
    EXPECT_EQ(TavCopyBytes(out.data(), c.input.data(), n), n);
    EXPECT_EQ(out, c.input);
  }
}

TEST(ByteOrder, CopyingConvertersHandleOverlapAndNullPointers) {
  char buffer[] = "abcdef";
  EXPECT_EQ(TavCopyReversed(buffer, buffer, 6), 6u);  // in place
  EXPECT_STREQ(buffer, "fedcba");
  std::strcpy(buffer, "abcdef");
  EXPECT_EQ(TavCopyReversed(buffer + 2, buffer, 4), 4u);
  EXPECT_STREQ(buffer, "abdcba");
  std::strcpy(buffer, "abcdef");
  EXPECT_EQ(TavCopyBytes(buffer + 1, buffer, 4), 4u);
  EXPECT_STREQ(buffer, "aabcdf");
  EXPECT_EQ(TavCopyBytes(nullptr, buffer, 4), 0u);
  EXPECT_EQ(TavCopyReversed(buffer, nullptr, 4), 0u);
  TavReverseBytes(nullptr, 4);
}

// ---------------------------------------------------------------------------
// Packed decimal digits
// ---------------------------------------------------------------------------

TEST(PackedDecimal, KnownValuesGiveTheirDigitsAndExponent) {
  struct Case {
    const char* name;
    double x;
    const char* digits;
    int32_t exponent;
  };
  const Case cases[] = {
      {"OneThousandTwoHundredThirtyFourPointFive", 1234.5, "123450000000000000", 4},
      {"FiveThousandNeedsTheSecondScaling", 5000.0, "500000000000000000", 4},
      // The double nearest 0.001234 is 0.00123400000000000007079...: its
      // exact 18th digit is 7, not 0.
      {"ZeroPointZeroZeroOneTwoThreeFour", 0.001234, "123400000000000007", -2},
      {"MinusOne", -1.0, "100000000000000000", 1},
      {"One", 1.0, "100000000000000000", 1},
      {"PointOne", 0.1, "100000000000000006", 0},
      {"Ten", 10.0, "100000000000000000", 2},
      {"NineteenDigitInteger", 1234567890123456789.0, "123456789012345677", 19},
      {"DoubleNearestTenToThe23", 1e23, "999999999999999916", 23},
      // The double nearest 1e153 is 9.99999999999999999733e152: 18-digit
      // rounding carries through all nines.
      {"CarryThroughNines", 0x1.317e5ef3ab327p+508, "100000000000000000", 154},
      // The double nearest 1e-14 is 9.99999999999999998819e-15: a 17-digit
      // rounding would carry, the 18-digit one does not.
      {"NinesThatDoNotCarryAtEighteenDigits", 0x1.6849b86a12b9bp-47, "999999999999999999", -14},
      // Exact ties at the 19th digit round to even.
      {"TieRoundsDownToEven", 1e15 + 0.125, "100000000000000012", 16},
      {"TieRoundsUpToEven", 1e15 + 0.375, "100000000000000038", 16},
      {"PowerOfTwoTieDown", 0x1p-26, "149011611938476562", -7},
      {"PowerOfTwoTieUp", 0x1.8p-25, "447034835815429688", -7},
      {"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), "494065645841246544", -323},
      {"ThreeTimesSmallestSubnormal", 3 * std::numeric_limits<double>::denorm_min(), "148219693752373963", -322},
      {"LargestSubnormal", 0x0.fffffffffffffp-1022, "222507385850720089", -307},
      {"SmallestNormal", DBL_MIN, "222507385850720138", -307},
      {"Largest", DBL_MAX, "179769313486231571", 309},
      {"LowestIsNegativeLargest", -DBL_MAX, "179769313486231571", 309},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bcd b = ToBcd(c.x);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.digits, c.digits);
    EXPECT_EQ(b.exponent, c.exponent);
    EXPECT_EQ(b.negative, c.x < 0 ? 1 : 0);
    EXPECT_EQ(b.sign, c.x < 0 ? 0x80 : 0x00);
  }
}

TEST(PackedDecimal, ZeroOfEitherSignIsEighteenZerosExponentZeroNotNegative) {
  // Negative zero is not negative here, unlike "%.17e", which writes "-0.0...".
  for (double zero : {0.0, -0.0}) {
    Bcd b = ToBcd(zero);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.digits, "000000000000000000");
    EXPECT_EQ(b.exponent, 0);
    EXPECT_EQ(b.negative, 0);
    EXPECT_EQ(b.sign, 0x00);
  }
}

TEST(PackedDecimal, NonFiniteValuesRaiseInvalidArgumentsAndAnswerZeroDigits) {
  const double values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double x : values) {
    EXPECT_EQ(RaisedBy([&] { ToBcd(x); }), kTavErrBadArguments) << x;
  }
  OnThreadWithoutTry([&] {
    for (double x : values) {
      Bcd b = ToBcd(x);
      EXPECT_EQ(b.result, 0) << x;
      EXPECT_EQ(b.digits, "000000000000000000") << x;
      EXPECT_EQ(b.exponent, 0) << x;
      EXPECT_EQ(b.negative, 0) << x;
      EXPECT_EQ(b.sign, 0) << x;
    }
  });
}

TEST(PackedDecimal, NullOutputsRaiseInvalidArguments) {
  int32_t exponent, negative;
  uint8_t out[kTavBcdBytes];
  EXPECT_EQ(RaisedBy([&] { TavDoubleToBcd(1.0, nullptr, &negative, out); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavDoubleToBcd(1.0, &exponent, nullptr, out); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavDoubleToBcd(1.0, &exponent, &negative, nullptr); }), kTavErrBadArguments);
}

namespace {

// Compares TavDoubleToBcd with "%.17e" on one value; true when they agree.
bool AgreesWithReference(double x) {
  Bcd b = ToBcd(x);
  std::string digits;
  int32_t exponent;
  Reference(std::fabs(x), &digits, &exponent);
  bool same = b.result == 1 && b.digits == digits && b.exponent == exponent + 1 &&
              b.negative == (x < 0 ? 1 : 0) && b.sign == (x < 0 ? 0x80 : 0x00);
  if (!same) {
    ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << ": got " << b.digits << " e" << b.exponent
                  << ", expected " << digits << " e" << exponent + 1;
  }
  return same;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomDoubles = 300000;  // instrumented build: keep the run short
#else
constexpr int kRandomDoubles = 1000000;
#endif

}  // namespace

TEST(PackedDecimal, RandomDoublesMatchCorrectlyRoundedEighteenDigits) {
  std::mt19937_64 random(20240611);
  int failures = 0;
  for (int i = 0; i < kRandomDoubles && failures < 10; ++i) {
    // Uniform bit patterns: every exponent, subnormals and both signs.
    double x = std::bit_cast<double>(random());
    if (!std::isfinite(x) || x == 0) continue;
    if (!AgreesWithReference(x)) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

TEST(PackedDecimal, ShortDyadicValuesWithExactTiesMatchTheReference) {
  // m / 2^k with a short odd m: exact decimal expansions of about 19 digits,
  // where ties at the 19th digit are frequent.
  std::mt19937_64 random(7);
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    uint64_t m = (random() & 0xFFFFF) | 1;
    int k = static_cast<int>(random() % 40) + 10;
    double x = std::ldexp(static_cast<double>(m), -k);
    if (!AgreesWithReference(x)) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// The kernel
// ---------------------------------------------------------------------------

TEST(PackedDecimalKernel, ScalesByTheRoundedLogarithm) {
  struct Case {
    const char* name;
    int32_t n;
    double x;
    const char* digits;
    int32_t scale;
  };
  const Case cases[] = {
      {"OneThousandTwoHundredThirtyFourPointFive17", 17, 1234.5, "123450000000000000", 14},
      // 19 integer digits do not fit: rounded at 18, one scale down.
      {"OneThousandTwoHundredThirtyFourPointFive18", 18, 1234.5, "123450000000000000", 14},
      {"FiveThousandGivesSeventeenDigits", 17, 5000.0, "050000000000000000", 13},
      {"FiveThousandSecondRun", 18, 5000.0, "500000000000000000", 14},
      {"MinusOne", 17, -1.0, "100000000000000000", 17},
      {"SmallestSubnormal17", 17, std::numeric_limits<double>::denorm_min(), "049406564584124654", 340},
      {"SmallestSubnormal18", 18, std::numeric_limits<double>::denorm_min(), "494065645841246544", 341},
      {"Largest", 17, DBL_MAX, "179769313486231571", -291},
      // Carry to 10^18 in the 18-digit run: 10^17, one scale down.
      {"CarryAtEighteenDigits", 18, 0x1.317e5ef3ab327p+508, "100000000000000000", -136},
      {"CarryAtSeventeenDigits", 17, 0x1.317e5ef3ab327p+508, "100000000000000000", -136},
      // The 17-digit scaling of the double nearest 1e-14 carries to 10^17.
      {"SeventeenDigitCarryOfNines", 17, 0x1.6849b86a12b9bp-47, "100000000000000000", 31},
      {"EighteenDigitNines", 18, 0x1.6849b86a12b9bp-47, "999999999999999999", 32},
      // Mantissas whose 18-digit rounding equals that of sqrt(10): the exact
      // comparison decides the logarithm's rounding.
      {"JustAboveRootTen", 17, 0x1.c9b55b18bca1ep-245, "031622776601683793", 90},
      {"JustBelowRootTen", 17, 0x1.834a6d5e439bap-660, "316227766016837933", 216},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t bcd[kTavBcdBytes];
    std::memset(bcd, 0xEE, sizeof bcd);
    int32_t scale = 12345;
    EXPECT_EQ(TavDoubleToBcdKernel(c.n, &c.x, &scale, bcd), 1);
    EXPECT_EQ(KernelDigitsOf(bcd), c.digits);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(bcd[9], c.x < 0 ? 0x80 : 0x00);
  }
}

TEST(PackedDecimalKernel, ZeroSetsTheScaleAndLeavesTheDigitsUnchanged) {
  for (int32_t n : {17, 18}) {
    for (double zero : {0.0, -0.0}) {
      uint8_t bcd[kTavBcdBytes];
      std::memset(bcd, 0xAB, sizeof bcd);
      int32_t scale = 0;
      EXPECT_EQ(TavDoubleToBcdKernel(n, &zero, &scale, bcd), 1);
      EXPECT_EQ(scale, n);
      for (uint8_t byte : bcd) EXPECT_EQ(byte, 0xAB);
    }
  }
}

TEST(PackedDecimalKernel, BadArgumentsRaiseInvalidArgumentsAndWriteNothing) {
  double one = 1.0, inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  uint8_t bcd[kTavBcdBytes];
  int32_t scale = 77;
  struct Case {
    const char* name;
    int32_t n;
    const double* x;
    int32_t* scale;
    uint8_t* bcd;
  };
  const Case cases[] = {
      {"SixteenDigits", 16, &one, &scale, bcd},   {"NineteenDigits", 19, &one, &scale, bcd},
      {"NullValue", 17, nullptr, &scale, bcd},    {"NullScale", 17, &one, nullptr, bcd},
      {"NullDigits", 17, &one, &scale, nullptr}, {"Infinity", 18, &inf, &scale, bcd},
      {"NaN", 17, &nan, &scale, bcd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(bcd, 0xAB, sizeof bcd);
    EXPECT_EQ(RaisedBy([&] { TavDoubleToBcdKernel(c.n, c.x, c.scale, c.bcd); }), kTavErrBadArguments);
    EXPECT_EQ(scale, 77);
    for (uint8_t byte : bcd) EXPECT_EQ(byte, 0xAB);
  }
  OnThreadWithoutTry([&] { EXPECT_EQ(TavDoubleToBcdKernel(16, &one, &scale, bcd), 0); });
}

TEST(PackedDecimalKernel, TwoRunsGiveTheDirectDigitsForRandomDoubles) {
  // The two-run scheme rounds twice only where the 17-digit scaling carries
  // to 10^17 (a band of relative width 5e-18 below each power of ten), which
  // random doubles do not hit.
  std::mt19937_64 random(99);
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    double x = std::bit_cast<double>(random());
    if (!std::isfinite(x)) continue;
    Bcd direct = ToBcd(x), runs = ByTwoKernelRuns(x);
    if (direct.digits != runs.digits || direct.exponent != runs.exponent || direct.negative != runs.negative) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << x << ": direct " << direct.digits << " e" << direct.exponent << ", runs "
                    << runs.digits << " e" << runs.exponent;
    }
  }
  EXPECT_EQ(failures, 0);
  // In the band the direct conversion keeps the correctly rounded digits.
  Bcd runs = ByTwoKernelRuns(0x1.6849b86a12b9bp-47);
  EXPECT_EQ(runs.digits, "100000000000000000");
  EXPECT_EQ(runs.exponent, -13);
  EXPECT_EQ(ToBcd(0x1.6849b86a12b9bp-47).digits, "999999999999999999");
}
