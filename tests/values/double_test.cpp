// Tests of DOUBLE PRECISION and REAL: text parsing, range-checked integer
// conversions, text forms, assignment from other classes, the arithmetic
// families with their result classes and conditions, and the record.
#include "tav/values/double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// Short names for the condition codes that RaisedBy is compared with. In those comparisons 0
// stands for a call that raised nothing, which is why the case tables use 0 for an accepted input.
constexpr TavConditionCode k22003 = kTavApproxOutOfRange;
constexpr TavConditionCode k22012 = kTavApproxDivisionByZero;
constexpr TavConditionCode k22018 = kTavApproxBadCastText;
constexpr TavConditionCode k37155 = kTavApproxCannotCast;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// PrintType writes into a CTavUcStr, so the text is narrowed before it can be compared with plain
// string literals.
std::string TypeName(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

std::string TextOf(const CTavValue& v) {
  char buffer[64];
  // The buffer starts without a zero byte, so the end of the returned string must come from a
  // terminator that GetText wrote. The longest text expected here, 1.797693134862316E+308, has 22
  // characters and fits well within 64 bytes.
  std::memset(buffer, 'x', sizeof buffer);
  v.GetText(buffer, sizeof buffer);
  return buffer;
}

// Installs a diagnostics area for the test's duration.
class Posted {
 public:
  Posted() {
    mArea.Create(10);
    // From here on slot 1 points into this object, so a Posted must stay in place and outlive the
    // calls whose conditions it collects.
    TavSetThreadSlot(1, &mArea);
  }
  // The slot is cleared before mArea is destroyed, so it does not keep a dangling pointer. It is
  // set to null and not to its former content: a second Posted inside the first would leave the
  // outer one uninstalled.
  ~Posted() { TavSetThreadSlot(1, nullptr); }
  int32_t Count() const { return mArea.Count(); }
  // An empty area answers 0, so Code(0) is not asked for an entry that does not exist, and a test
  // that expects a real code fails when nothing was posted.
  TavConditionCode Last() const { return mArea.Count() > 0 ? mArea.Code(0) : 0; }

 private:
  CTavDDA mArea;
};

// A datetime value of a class still to come.
class TestDate : public CTavValue {
 public:
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
  // No date is stored; the object merely stops being NULL. That is enough for Assign to get past
  // its NULL handling and to reach the decision about the kind of the source.
  void Set() { SetNotNull(); }
};

// SetDouble also ends the NULL state of the new object. It takes infinities, NaN and -0.0 as they
// are, which the case tables rely on.
CTavDouble DoubleOf(double v) {
  CTavDouble d;
  d.SetDouble(v);
  return d;
}

CTavReal RealOf(double v) {
  CTavReal r;
  r.SetDouble(v);
  return r;
}

CTavInteger IntegerOf(int32_t v) {
  CTavInteger i;
  i.SetLong(v);
  return i;
}

// Whether the family offers an operation for a pair of operand classes.
template <class L, class R>
concept HasMemberAdd = requires(const L& l, const R& r) { l.Add(r); };
// When no matching overload exists the concept is false instead of stopping the build, so a
// static_assert can prove that a pair is not offered.
template <class L, class R>
concept HasFreeSubtract = requires(const L& l, const R& r) { Subtract(l, r); };

// --- Construction and type -------------------------------------------------------------

TEST(ApproxDouble, NewValuesAreNullWithTheirClassConstants) {
  CTavDouble d;
  CTavReal r;
  EXPECT_EQ(d.Precision(), 64);
  EXPECT_EQ(d.Scale(), 0);
  EXPECT_EQ(d.TypeCode(), 8);
  EXPECT_EQ(d.IsNull(), 1);
  EXPECT_EQ(d.DisplayLength(), 25);
  EXPECT_EQ(d.DataSize(), 8);
  EXPECT_EQ(d.IsApproximate(), 1);
  EXPECT_EQ(TypeName(d), "DOUBLE PRECISION");
  EXPECT_EQ(r.Precision(), 32);
  EXPECT_EQ(r.Scale(), 0);
  EXPECT_EQ(r.TypeCode(), 7);
  EXPECT_EQ(r.IsNull(), 1);
  EXPECT_EQ(r.DisplayLength(), 25);
  EXPECT_EQ(TypeName(r), "REAL");
  // A NULL value still answers a number here. Callers that must tell NULL from a stored zero have
  // to ask IsNull first.
  EXPECT_EQ(d.AsDouble(), 0.0);
}

TEST(ApproxDouble, CloneAndCopyKeepClassValueAndNull) {
  CTavReal r = RealOf(2.5);
  // Clone returns a heap object that the caller owns; the unique_ptr releases it through the base
  // class.
  std::unique_ptr<CTavValue> clone(r.Clone());
  // The dynamic cast proves that the clone is a CTavReal and not some other value class. Being an
  // ASSERT, it also ends the test before the unchecked static_cast below could be applied to a
  // wrong object.
  ASSERT_NE(dynamic_cast<CTavReal*>(clone.get()), nullptr);
  EXPECT_EQ(clone->IsNull(), 0);
  EXPECT_EQ(static_cast<CTavReal&>(*clone).AsDouble(), 2.5);
  CTavDouble null;
  CTavDouble copy(null);
  EXPECT_EQ(copy.IsNull(), 1);
}

TEST(ApproxDouble, RealKeepsFullDoublePrecision) {
  CTavReal r = RealOf(0.1);
  EXPECT_EQ(r.AsDouble(), 0.1);
  // 0.1 has no exact binary form, and the nearest float widens to about 0.10000000149. Equality
  // with the double 0.1 and inequality with the widened float together show that REAL does not
  // narrow what it stores.
  EXPECT_NE(r.AsDouble(), double(0.1f));
  EXPECT_EQ(TextOf(r), "0.1");
}

// --- Reading text ----------------------------------------------------------------------

struct TextCase {
  const char* name;
  const char* text;
  // The number of bytes SetText may read. It can cut a longer text short, 0 leaves an empty text,
  // and -1 means reading up to the zero byte.
  int32_t size;
  TavConditionCode code;  // 0: accepted
  // Compared for accepted texts; rows with a condition code fill it with 0 and it is not looked
  // at.
  double value;
};

// The rules for blanks are not symmetrical: a leading tab is skipped, but after the number just
// blanks are allowed, so "1.5\t" is refused. Blanks alone give 0, while an empty text is refused.
// Exponents out of range are no error: 1E999 becomes infinity and 1E-999 becomes 0. With size 3,
// "123abc" ends before the letters and reads as 123.
const TextCase kSetTextCases[] = {
    {"Exponent", "1.5E3", 64, 0, 1500.0},
    {"BlanksAround", "  -2.25  ", 64, 0, -2.25},
    {"PlusSign", "+7", 64, 0, 7.0},
    {"LeadingPoint", ".5", 64, 0, 0.5},
    {"TrailingPoint", "5.", 64, 0, 5.0},
    {"LowerCaseExponent", "2e-2", 64, 0, 0.02},
    {"LeadingTab", "\t3", 64, 0, 3.0},
    {"BlanksOnly", "   ", 64, 0, 0.0},
    {"HugeExponent", "1E999", 64, 0, kInf},
    {"NegativeHugeExponent", "-1E999", 64, 0, -kInf},
    {"TinyExponent", "1E-999", 64, 0, 0.0},
    {"TrailingLetters", "12abc", 64, k22018, 0},
    {"TrailingTab", "1.5\t", 64, k22018, 0},
    {"Empty", "", 64, k22018, 0},
    {"SignOnly", "-", 64, k22018, 0},
    {"IncompleteExponent", "1.5e", 64, k22018, 0},
    {"BlankThenLetter", "1 x", 64, k22018, 0},
    {"BlanksThenTab", "  \t", 64, k22018, 0},
    {"Infinity", "inf", 64, k22018, 0},
    {"NotANumber", "nan", 64, k22018, 0},
    {"Hexadecimal", "0x10", 64, k22018, 0},
    {"DecimalComma", "1,5", 64, k22018, 0},
    {"SizeCutsTheText", "123abc", 3, 0, 123.0},
    {"ZeroSizeIsEmpty", "5", 0, k22018, 0},
    // The whole text is read (a 64-byte window would take "1" and 70 zeros
    // for 1E63): junk anywhere after the number is refused.
    {"JunkPast64Bytes", "1                                                               x", 80, k22018, 0},
    {"NegativeSizeReadsToTheZeroByte", "1                                                               x", -1,
     k22018, 0},
    {"JunkAtByte64", "1                                                              x", 80, k22018, 0},
    {"SeventyDigits", "1000000000000000000000000000000000000000000000000000000000000000000000", 80, 0, 1e69},
    {"BlanksPast64Bytes", "2                                                                      ", 80, 0, 2.0},
};

class ApproxSetText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ApproxSetText, ParsesAsTheSetterDefines) {
  const TextCase& c = GetParam();
  // No accepted case yields 9.0, so this starting value shows both that an accepted text replaced
  // it and that a refused one left it alone.
  CTavDouble d = DoubleOf(9.0);
  // -1 is neither of the answers 0 and 1, so the check below cannot pass unless SetText really
  // returned.
  int answer = -1;
  EXPECT_EQ(RaisedBy([&] { answer = d.SetText(c.text, c.size); }), c.code);
  if (c.code == 0) {
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(d.IsNull(), 0);
    EXPECT_EQ(d.AsDouble(), c.value);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared separately. It matters for "
    // " and "1E-999", which must give a positive zero.
    EXPECT_FALSE(std::signbit(d.AsDouble()) != std::signbit(c.value));
  } else {
    EXPECT_EQ(d.AsDouble(), 9.0) << "a refused text leaves the value";
  }
}

// The name field becomes part of the test's name. GoogleTest accepts letters, digits and
// underscores there and needs each name to be unique within the suite, so new rows must keep to
// that.
INSTANTIATE_TEST_SUITE_P(Cases, ApproxSetText, ::testing::ValuesIn(kSetTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApproxDouble, RefusedTextLeavesANullValueNull) {
  CTavDouble d;
  EXPECT_EQ(RaisedBy([&] { d.SetText("12abc", 64); }), k22018);
  EXPECT_EQ(d.IsNull(), 1);
  // A null pointer is refused with the same condition as unreadable text, and the size of 64 does
  // not lead to a read through it.
  EXPECT_EQ(RaisedBy([&] { d.SetText(nullptr, 64); }), k22018);
  EXPECT_EQ(d.IsNull(), 1);
}

TEST(ApproxDouble, BlanksOnlyMakeTheValueZeroAndNotNull) {
  CTavReal r;
  EXPECT_EQ(r.SetText("   ", 3), 1);
  EXPECT_EQ(r.IsNull(), 0);
  EXPECT_EQ(r.AsDouble(), 0.0);
}

TEST(ApproxDouble, RefusedTextIsPostedAndAnswersZeroWithoutTryLevel) {
  // Without RaisedBy around the call there is no TRY level, so the condition lands in this area
  // and SetText returns 0. The area has to be installed before the refused call.
  Posted posted;
  CTavDouble d = DoubleOf(4.0);
  EXPECT_EQ(d.SetText("1.5\t", 64), 0);
  EXPECT_EQ(posted.Last(), k22018);
  EXPECT_EQ(d.AsDouble(), 4.0);
}

struct StringCase {
  const char* name;
  // An owning string, because one row builds its text at run time: a 1 followed by seventy zeros.
  std::u16string text;
  TavConditionCode code;
  double value;
};

// SetString is more lenient than SetText. The empty string gives 0 here, and tabs and no-break
// spaces are also accepted after the number. Letters after the white space are still refused, and
// so is the word Infinity, although 1E999 yields that value.
const StringCase kSetStringCases[] = {
    {"EmptyIsZero", u"", 0, 0.0},
    {"TrailingTab", u"2.5\t", 0, 2.5},
    {"TrailingNoBreakSpace", u"2.5 \u00A0", 0, 2.5},
    {"LeadingWhiteSpace", u"\n -4", 0, -4.0},
    {"WhiteSpaceOnly", u" \t ", 0, 0.0},
    {"HugeExponent", u"1E999", 0, kInf},
    {"TrailingLetters", u"12abc", k22018, 0},
    {"LetterAfterWhiteSpace", u"1 \tz", k22018, 0},
    {"Infinity", u"Infinity", k22018, 0},
    // The whole string is read: seventy digits are one number.
    {"NumberLongerThan64Units", std::u16string(1, u'1') + std::u16string(70, u'0'), 0, 1e70},
};

class ApproxSetString : public ::testing::TestWithParam<StringCase> {};

TEST_P(ApproxSetString, ParsesAsTheSetterDefines) {
  const StringCase& c = GetParam();
  CTavDouble d = DoubleOf(9.0);
  CTavUcStr text;
  text.Assign(c.text.c_str());
  // As in the SetText cases, -1 can be told from both real answers.
  int answer = -1;
  EXPECT_EQ(RaisedBy([&] { answer = d.SetString(text); }), c.code);
  if (c.code == 0) {
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(d.AsDouble(), c.value);
  } else {
    EXPECT_EQ(d.AsDouble(), 9.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApproxSetString, ::testing::ValuesIn(kSetStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApproxDouble, IntegerSettersConvertExactly) {
  CTavDouble d;
  EXPECT_EQ(d.SetShort(-32768), 1);
  EXPECT_EQ(d.AsDouble(), -32768.0);
  // A double holds integers exactly up to 2 to the power of 53, so the whole int32_t range
  // converts without rounding, its lowest value included.
  EXPECT_EQ(d.SetLong(INT32_MIN), 1);
  EXPECT_EQ(d.AsDouble(), -2147483648.0);
  EXPECT_EQ(d.SetDouble(kInf), 1);
  EXPECT_EQ(d.AsDouble(), kInf);
}

// --- Conversion to integers ------------------------------------------------------------

struct IntegerCase {
  const char* name;
  double value;
  TavConditionCode shortCode;
  // Read when shortCode is 0. In a refused row the output must keep the test's marker instead, and
  // the 0 here is filler; longValue follows the same rule.
  int16_t shortValue;
  TavConditionCode longCode;
  int32_t longValue;
};

// The limit applies to the magnitude before the fraction is cut off. So 32767.5 is refused as a
// short although truncation would give 32767, while GetLong turns it into 32767. For the same
// reason -32768.0 is refused as a short and -2147483648.0 as a long, although both types could
// hold them. NaN is refused like an infinity.
const IntegerCase kIntegerCases[] = {
    {"ShortBound", 32767.0, 0, 32767, 0, 32767},
    {"AboveShortBoundBeforeTruncation", 32767.5, k22003, 0, 0, 32767},
    {"NegativeShortBound", -32768.0, k22003, 0, 0, -32768},
    {"TruncatesTowardZero", -1.9, 0, -1, 0, -1},
    {"LongBound", 2147483647.0, k22003, 0, 0, 2147483647},
    {"NegativeLongBound", -2147483648.0, k22003, 0, k22003, 0},
    {"AboveLongBoundBeforeTruncation", 2147483647.5, k22003, 0, k22003, 0},
    {"Infinity", kInf, k22003, 0, k22003, 0},
    {"NegativeInfinity", -kInf, k22003, 0, k22003, 0},
    {"NotANumber", kNaN, k22003, 0, k22003, 0},
};

class ApproxToInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ApproxToInteger, ChecksTheMagnitudeBeforeTruncating) {
  const IntegerCase& c = GetParam();
  CTavDouble d = DoubleOf(c.value);
  // 77 appears nowhere among the expected results, so finding it afterwards means that the getter
  // did not write its output.
  int16_t s = 77;
  int32_t l = 77;
  int32_t as = 77;
  EXPECT_EQ(RaisedBy([&] { d.GetShort(&s); }), c.shortCode);
  EXPECT_EQ(s, c.shortCode ? 77 : c.shortValue);
  EXPECT_EQ(RaisedBy([&] { d.GetLong(&l); }), c.longCode);
  EXPECT_EQ(l, c.longCode ? 77 : c.longValue);
  // AsLong has no output parameter. When it raises, control leaves the lambda before the
  // assignment, so the variable keeps 77.
  EXPECT_EQ(RaisedBy([&] { as = d.AsLong(); }), c.longCode);
  EXPECT_EQ(as, c.longCode ? 77 : c.longValue);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApproxToInteger, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApproxDouble, OutOfRangeAnswersZeroWithoutTryLevel) {
  Posted posted;
  // The value would fit an int32_t, but its magnitude is one above 2147483647, so both ways of
  // reading it report out of range.
  CTavReal r = RealOf(-2147483648.0);
  int32_t out = 5;
  EXPECT_EQ(r.GetLong(&out), 0);
  EXPECT_EQ(out, 5);
  // This 0 looks the same as the answer for a stored zero; the posted condition is what tells the
  // two apart.
  EXPECT_EQ(r.AsLong(), 0);
  EXPECT_EQ(posted.Last(), k22003);
}

TEST(ApproxDouble, NullGettersAnswerZeroAndLeaveTheOutput) {
  CTavDouble d;
  int16_t s = 3;
  int32_t l = 3;
  double x = 3.0;
  CTavUcStr text(u"keep");
  EXPECT_EQ(d.GetShort(&s), 0);
  EXPECT_EQ(d.GetLong(&l), 0);
  EXPECT_EQ(d.GetDouble(&x), 0);
  // On NULL, GetString leaves the old content in place. GetText behaves differently and empties
  // its buffer, as NullTextIsEmptyAndAnswersZero shows.
  EXPECT_EQ(d.GetString(&text), 0);
  EXPECT_EQ(d.AsLong(), 0);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(Narrow(text), "keep");
}

// --- Text form -------------------------------------------------------------------------

struct FormCase {
  const char* name;
  double value;
  const char* text;
};

// Trailing zeros are dropped, but the exponential form keeps its point and at least three exponent
// digits, so 0.05 prints as 5.E-002 while 0.125 stays fixed. 1e16 has 17 digits, one more than the
// form allows, and turns exponential. Negative zero loses its sign. Infinities print as 1E+999, a
// number too large for a double.
const FormCase kFormCases[] = {
    {"Fraction", 1.25, "1.25"},
    {"BelowOne", 0.125, "0.125"},
    {"Negative", -42.0, "-42"},
    {"Zero", 0.0, "0"},
    {"NegativeZero", -0.0, "0"},
    {"Hundred", 100.0, "100"},
    {"SmallIsExponential", 0.05, "5.E-002"},
    {"LargeIsExponential", 1e20, "1.E+020"},
    {"OneMillionth", 1e-6, "1.E-006"},
    {"OneThird", 1.0 / 3.0, "0.3333333333333333"},
    {"SixteenDigits", 1e16, "1.E+016"},
    {"Largest", std::numeric_limits<double>::max(), "1.797693134862316E+308"},
    {"Infinity", kInf, "1E+999"},
    {"NegativeInfinity", -kInf, "-1E+999"},
    {"NotANumber", kNaN, "NaN"},
};

class ApproxText : public ::testing::TestWithParam<FormCase> {};

TEST_P(ApproxText, PrintsSixteenDigitsInTheDoubleForm) {
  const FormCase& c = GetParam();
  EXPECT_EQ(TextOf(DoubleOf(c.value)), c.text);
  // The values include the largest double, far beyond the range of a float, so equal texts also
  // need REAL to hold the full double.
  EXPECT_EQ(TextOf(RealOf(c.value)), c.text) << "REAL prints as DOUBLE PRECISION";
}

INSTANTIATE_TEST_SUITE_P(Cases, ApproxText, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApproxDouble, InfinityTextReadsBackAsTheSameInfinity) {
  CTavDouble d;
  // The text is "-1E+999". Its exponent overflows while being read, and SetText turns that into
  // negative infinity instead of refusing it, so no special word for infinity is needed.
  ASSERT_EQ(d.SetText(TextOf(DoubleOf(-kInf)).c_str(), 64), 1);
  EXPECT_EQ(d.AsDouble(), -kInf);
}

TEST(ApproxDouble, GetTextCutsToTheBufferAndZeroFills) {
  CTavDouble d = DoubleOf(123.25);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Size 4 leaves room for three characters and the zero byte, so "123.25" becomes "123". Cutting
  // is not reported: the answer is still 1.
  EXPECT_EQ(d.GetText(buffer, 4), 1);
  EXPECT_STREQ(buffer, "123");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(DoubleOf(1.5).GetText(buffer, 8), 1);
  // Both strings are built with an explicit length of 8, so the comparison covers the zero fill
  // behind the text and does not stop at the first zero byte.
  EXPECT_EQ(std::string(buffer, 8), std::string("1.5\0\0\0\0\0", 8));
  std::memset(buffer, 'x', sizeof buffer);
  // One byte has room for the terminator alone. The x that must survive in buffer[1] shows that
  // nothing is written past the given size.
  EXPECT_EQ(d.GetText(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'x');
  EXPECT_EQ(d.GetText(buffer, 0), 0);
  EXPECT_EQ(d.GetText(nullptr, 8), 0);
}

TEST(ApproxDouble, NullTextIsEmptyAndAnswersZero) {
  CTavReal r;
  // Old content that must vanish: for NULL the buffer becomes an empty string even though the
  // answer is 0.
  char buffer[8] = "abc";
  EXPECT_EQ(r.GetText(buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST(ApproxDouble, LiteralIsTheShortestExponentialFormAndTheTextFormStays) {
  CTavReal r;
  CTavUcStr s;
  // An answer of 0 does not mean that nothing was written: NULL still prints the word null.
  EXPECT_EQ(r.PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  r.SetDouble(1.5);
  EXPECT_EQ(r.PrintLiteral(&s), 1);
  EXPECT_EQ(Narrow(s), "1.5E0");
  EXPECT_EQ(DoubleOf(-0.05).PrintLiteral(&s), 1);
  // The literal keeps a digit after the point and pads no exponent, giving -5.0E-2, whereas the
  // text form of the same value below is -5.E-002. Neither form may be changed to match the other.
  EXPECT_EQ(Narrow(s), "-5.0E-2");
  EXPECT_EQ(DoubleOf(-0.05).GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "-5.E-002");
  // No literal denotes an infinity or NaN: the text form, answering 0.
  EXPECT_EQ(DoubleOf(std::numeric_limits<double>::infinity()).PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "1E+999");
  EXPECT_EQ(DoubleOf(std::numeric_limits<double>::quiet_NaN()).PrintLiteral(&s), 0);
}

// --- Raw form ---------------------------------------------------------------------------

TEST(ApproxDouble, GetDataCopiesTheBytesOfTheDouble) {
  const double value = -1234.5678;
  uint8_t expected[8];
  // The expected bytes are those the double has in this machine's memory, so the raw form is
  // compared in native byte order.
  std::memcpy(expected, &value, 8);
  CTavDouble d = DoubleOf(value);
  struct Case {
    const char* name;
    // The count copied is the smaller of size and what is left after offset: offset 6 with size 5
    // gives 8 - 6 = 2 bytes. An offset of 8, a negative offset or a size of 0 gives 0.
    int32_t offset, size, copied;
  } cases[] = {
      {"Whole", 0, 8, 8},   {"MoreThanThere", 0, 20, 8}, {"FromOffset", 6, 5, 2}, {"LastByte", 7, 1, 1},
      {"OffsetAtEnd", 8, 4, 0}, {"NegativeOffset", -1, 4, 0}, {"NoSize", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Larger than the biggest size requested, 20, so even a copy that ignored the value's 8 bytes
    // would stay inside the buffer.
    uint8_t buffer[32] = {};
    EXPECT_EQ(d.GetData(buffer, c.offset, c.size), c.copied) << c.name;
    if (c.copied > 0) {
      EXPECT_EQ(std::memcmp(buffer, expected + c.offset, size_t(c.copied)), 0) << c.name;
    }
  }
  EXPECT_EQ(d.GetData(nullptr, 0, 8), 0);
}

// --- Assignment --------------------------------------------------------------------------

TEST(ApproxAssign, TakesNumbersUncheckedAndUnrounded) {
  CTavDouble d;
  CTavInteger i = IntegerOf(-7);
  EXPECT_EQ(d.Assign(&i), 1);
  EXPECT_EQ(d.AsDouble(), -7.0);
  CTavNumeric n(10, 2);
  n.SetDouble(12.5);
  EXPECT_EQ(d.Assign(&n), 1);
  EXPECT_EQ(d.AsDouble(), 12.5);
  CTavDouble huge = DoubleOf(1e300);
  // 1e300 lies far above the largest float, about 3.4e38. REAL takes it unchanged and without a
  // condition because Assign applies no range check.
  CTavReal r;
  EXPECT_EQ(r.Assign(&huge), 1);
  EXPECT_EQ(r.AsDouble(), 1e300);
}

TEST(ApproxAssign, NullSourceMakesTheValueNull) {
  CTavDouble d = DoubleOf(3.0);
  // Set is not called, so this date is NULL. NULL is handled before the kind of the source is
  // looked at: a date that is not NULL is refused with k37155 further down.
  TestDate date;
  EXPECT_EQ(d.Assign(&date), 1);
  EXPECT_EQ(d.IsNull(), 1);
}

TEST(ApproxAssign, ReadsCharacterTextThroughSetText) {
  CTavChar c(10);
  // The blanks on both sides reach the same parser as SetText and are skipped there, so the result
  // is 42.
  ASSERT_EQ(c.SetText(" 42 ", 4), 1);
  CTavDouble d;
  EXPECT_EQ(d.Assign(&c), 1);
  EXPECT_EQ(d.AsDouble(), 42.0);
  ASSERT_EQ(c.SetText("4x", 2), 1);
  EXPECT_EQ(RaisedBy([&] { d.Assign(&c); }), k22018);
  // The refused "4x" leaves the 42 from the earlier assignment, as SetText itself would.
  EXPECT_EQ(d.AsDouble(), 42.0);
}

TEST(ApproxAssign, TakesTheFieldOfASingleFieldInterval) {
  CTavIntervalDT day(kTavIvDay);
  ASSERT_EQ(day.SetValue(-3), 1);
  CTavIntervalDT second(kTavIvSecond, 4, 2);
  ASSERT_EQ(second.SetValue(1.5), 1);
  CTavIntervalDT hour(kTavIvHour);
  // 25 hours and, below, 14 months arrive as they are; the single field is not split into days or
  // years.
  ASSERT_EQ(hour.SetValue(25), 1);
  CTavIntervalYM year(kTavIvYear);
  ASSERT_EQ(year.SetLong(-2), 1);
  CTavIntervalYM month(kTavIvMonth);
  ASSERT_EQ(month.SetLong(14), 1);
  // The sources are held as pointers to the common base, so Assign has to find out the class at
  // run time. The intervals are locals declared above and outlive the table.
  const std::pair<const CTavValue*, double> cases[] = {
      {&day, -3.0}, {&second, 1.5}, {&hour, 25.0}, {&year, -2.0}, {&month, 14.0}};
  for (const auto& [source, expected] : cases) {
    // A new target for each source, so a result left by the one before cannot hide an assignment
    // that did nothing.
    CTavDouble d;
    EXPECT_EQ(d.Assign(source), 1);
    EXPECT_EQ(d.AsDouble(), expected);
  }
}

TEST(ApproxAssign, RefusesIntervalsOfSeveralFieldsAndOtherKinds) {
  CTavIntervalDT hm(kTavIvHourToMinute);
  ASSERT_EQ(hm.SetText("1:30", 4), 1);
  CTavIntervalYM ym(kTavIvYearToMonth);
  ASSERT_EQ(ym.SetText("1-6", 3), 1);
  TestDate date;
  // Without this call the date would be NULL, and Assign would make the target NULL instead of
  // raising.
  date.Set();
  // The casts give the braced list one element type; pointers to three different classes could not
  // be deduced as a list.
  for (const CTavValue* source : {static_cast<const CTavValue*>(&hm), static_cast<const CTavValue*>(&ym),
                                  static_cast<const CTavValue*>(&date)}) {
    CTavReal r = RealOf(8.0);
    EXPECT_EQ(RaisedBy([&] { r.Assign(source); }), k37155);
    EXPECT_EQ(r.AsDouble(), 8.0);
    EXPECT_EQ(r.IsNull(), 0);
  }
}

// --- Arithmetic --------------------------------------------------------------------------

TEST(ApproxArithmetic, ResultClassesFollowTheOperandPairs) {
  // A DOUBLE PRECISION in the pair gives DOUBLE PRECISION; else a REAL gives REAL.
  static_assert(std::is_same_v<decltype(CTavDouble().Add(CTavReal())), CTavDouble>);
  static_assert(std::is_same_v<decltype(Add(CTavReal(), CTavDouble())), CTavDouble>);
  static_assert(std::is_same_v<decltype(Add(CTavFloat(), CTavDouble())), CTavDouble>);
  static_assert(std::is_same_v<decltype(CTavReal().Add(CTavInteger())), CTavReal>);
  static_assert(std::is_same_v<decltype(Add(CTavInteger(), CTavReal())), CTavReal>);
  static_assert(std::is_same_v<decltype(Add(CTavFloat(), CTavReal())), CTavReal>);
  static_assert(std::is_same_v<decltype(CTavReal().Add(CTavFloat())), CTavReal>);
  static_assert(std::is_same_v<decltype(Add(int32_t(1), CTavReal())), CTavReal>);
  // Pairs that belong to another class are not offered here.
  static_assert(!HasMemberAdd<CTavReal, CTavDouble>);
  // These operands have their operation as a member, so the free function is absent: d.Subtract(d)
  // compiles and Subtract(d, d) does not. The free functions serve pairs whose left operand
  // belongs to another class.
  static_assert(!HasFreeSubtract<CTavDouble, CTavDouble>);
  static_assert(!HasFreeSubtract<CTavDouble, CTavReal>);
  static_assert(!HasFreeSubtract<CTavReal, CTavReal>);
  static_assert(HasMemberAdd<CTavDouble, CTavDouble>);

  CTavReal r = RealOf(1.5);
  CTavInteger i = IntegerOf(2);
  CTavReal sum = r.Add(i);
  EXPECT_EQ(sum.Precision(), 32);
  EXPECT_EQ(sum.AsDouble(), 3.5);
  CTavDouble d = DoubleOf(0.25);
  CTavDouble left = d.Add(r);
  // With the REAL on the left the free function is needed to get DOUBLE PRECISION. 1.5 + 0.25 is
  // exact in binary, so the result can be compared without a tolerance.
  CTavDouble right = Add(r, d);
  EXPECT_EQ(left.Precision(), 64);
  EXPECT_EQ(left.AsDouble(), 1.75);
  EXPECT_EQ(right.AsDouble(), 1.75);
}

struct BinaryCase {
  const char* name;
  char op;
  double a, b, expected;
};

// Overflow is a result and not a condition: 1e308 * 10 gives infinity, and -1e308 - 1e308 gives
// negative infinity.
const BinaryCase kBinaryCases[] = {
    {"Add", '+', 7.0, 2.0, 9.0},          {"Subtract", '-', 7.0, 2.0, 5.0},
    {"Multiply", '*', 7.0, 2.0, 14.0},    {"Divide", '/', 7.0, 2.0, 3.5},
    {"DivideBelowOne", '/', 1.0, 4.0, 0.25},
    {"OverflowIsInfinity", '*', 1e308, 10.0, kInf},
    {"NegativeOverflow", '-', -1e308, 1e308, -kInf},
};

CTavDouble Member(char op, const CTavDouble& a, const CTavDouble& b) {
  switch (op) {
    case '+': return a.Add(b);
    case '-': return a.Subtract(b);
    case '*': return a.Multiply(b);
    // Division is the default branch, so any character other than the three above divides. The
    // sibling helpers below do the same; a new operator needs its own case in each of them.
    default: return a.Divide(b);
  }
}

// Passing b as a plain double selects the scalar overload, so this path does not go through a
// second CTavDouble.
CTavDouble Scalar(char op, const CTavDouble& a, double b) {
  switch (op) {
    case '+': return a.Add(b);
    case '-': return a.Subtract(b);
    case '*': return a.Multiply(b);
    default: return a.Divide(b);
  }
}

// The left operand a value of another class, the DOUBLE PRECISION on the right.
CTavDouble Free(char op, const CTavReal& a, const CTavDouble& b) {
  switch (op) {
    case '+': return Add(a, b);
    case '-': return Subtract(a, b);
    case '*': return Multiply(a, b);
    default: return Divide(a, b);
  }
}

CTavDouble FreeScalar(char op, double a, const CTavDouble& b) {
  switch (op) {
    case '+': return Add(a, b);
    case '-': return Subtract(a, b);
    case '*': return Multiply(a, b);
    default: return Divide(a, b);
  }
}

// Changes a and returns a reference to it, so callers must pass an object they can afford to lose.
CTavDouble& InPlace(char op, CTavDouble& a, const CTavDouble& b) {
  switch (op) {
    case '+': return a += b;
    case '-': return a -= b;
    case '*': return a *= b;
    default: return a /= b;
  }
}

class ApproxBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(ApproxBinary, EveryFormComputesTheSameWithoutCondition) {
  const BinaryCase& c = GetParam();
  const CTavDouble a = DoubleOf(c.a);
  const CTavDouble b = DoubleOf(c.b);
  // REAL keeps the full double, so even the 1e308 of the overflow rows reaches the free functions
  // unchanged.
  const CTavReal ra = RealOf(c.a);
  std::vector<CTavDouble> results;
  EXPECT_EQ(RaisedBy([&] {
              results.push_back(Member(c.op, a, b));
              results.push_back(Scalar(c.op, a, c.b));
              results.push_back(Free(c.op, ra, b));
              results.push_back(FreeScalar(c.op, c.a, b));
              // A copy, since the in-place operators overwrite their left side and a is const.
              CTavDouble x = a;
              InPlace(c.op, x, b);
              results.push_back(x);
            }),
            0u);
  for (const CTavDouble& r : results) {
    EXPECT_EQ(r.IsNull(), 0);
    EXPECT_EQ(r.AsDouble(), c.expected);
    EXPECT_EQ(r.Precision(), 64);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ApproxBinary, ::testing::ValuesIn(kBinaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApproxArithmetic, NullOperandGivesNullResult) {
  const CTavDouble null;
  const CTavDouble two = DoubleOf(2.0);
  const CTavInteger nullInteger;
  for (char op : {'+', '-', '*', '/'}) {
    EXPECT_EQ(Member(op, null, two).IsNull(), 1);
    EXPECT_EQ(Member(op, two, null).IsNull(), 1);
    EXPECT_EQ(Scalar(op, null, 2.0).IsNull(), 1);
    EXPECT_EQ(FreeScalar(op, 2.0, null).IsNull(), 1);
  }
  // The operand may be NULL in another class as well, on either side, and the result is still
  // NULL.
  EXPECT_EQ(two.Add(nullInteger).IsNull(), 1);
  EXPECT_EQ(Subtract(nullInteger, two).IsNull(), 1);
}

TEST(ApproxArithmetic, DivisionByZeroRaisesAndLeavesTheResultNull) {
  const CTavDouble six = DoubleOf(6.0);
  const CTavDouble zero = DoubleOf(0.0);
  // -0.0 compares equal to 0.0, so it must raise like a positive zero instead of giving a negative
  // infinity.
  const CTavDouble negativeZero = DoubleOf(-0.0);
  const CTavInteger integerZero = IntegerOf(0);
  // The casts choose the int32_t and int16_t overloads, so the zero check of each is reached.
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = six.Divide(int32_t(0)); EXPECT_EQ(r.IsNull(), 1); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = six.Divide(int16_t(0)); EXPECT_EQ(r.IsNull(), 1); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = six.Divide(zero); EXPECT_EQ(r.IsNull(), 1); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = six.Divide(negativeZero); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = six.Divide(integerZero); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = Divide(integerZero, zero); }), k22012);
  EXPECT_EQ(RaisedBy([&] { CTavDouble r = Divide(1.0, zero); }), k22012);

  Posted posted;  // without a TRY level the division returns its NULL result
  CTavDouble r = six.Divide(0.0);
  EXPECT_EQ(r.IsNull(), 1);
  EXPECT_EQ(posted.Last(), k22012);
}

TEST(ApproxArithmetic, InPlaceDivisionByZeroKeepsTheValue) {
  CTavDouble d = DoubleOf(6.0);
  const CTavDouble zero = DoubleOf(0.0);
  EXPECT_EQ(RaisedBy([&] { d /= zero; }), k22012);
  // The check comes before anything is stored. The binary form hands back a NULL result in this
  // case, but the in-place form keeps its left operand at 6.0 and not NULL.
  EXPECT_EQ(d.AsDouble(), 6.0);
  EXPECT_EQ(RaisedBy([&] { d /= int32_t(0); }), k22012);
  EXPECT_EQ(d.IsNull(), 0);
  EXPECT_EQ(d.AsDouble(), 6.0);
  d /= int32_t(4);  // AVG's form: a sum divided by a row count
  EXPECT_EQ(d.AsDouble(), 1.5);
}

TEST(ApproxArithmetic, NullObjectDividedByZeroStaysNullWithoutCondition) {
  const CTavDouble null;
  CTavDouble inPlace;
  EXPECT_EQ(RaisedBy([&] {
              // The NULL check comes before the zero check, so a NULL left operand hides the zero
              // divisor and nothing is raised.
              EXPECT_EQ(null.Divide(int32_t(0)).IsNull(), 1);
              inPlace /= 0.0;
            }),
            0u);
  EXPECT_EQ(inPlace.IsNull(), 1);
}

TEST(ApproxArithmetic, NotANumberDivisorIsNoZero) {
  // NaN compares unequal to 0, so the zero check lets it through and the quotient is NaN, a value
  // that is not NULL.
  CTavDouble r = DoubleOf(1.0).Divide(kNaN);
  EXPECT_EQ(r.IsNull(), 0);
  EXPECT_TRUE(std::isnan(r.AsDouble()));
}

TEST(ApproxArithmetic, InPlaceNullRules) {
  CTavDouble null;
  null += int32_t(5);
  EXPECT_EQ(null.IsNull(), 1);
  CTavDouble one = DoubleOf(1.0);
  const CTavInteger nullInteger;
  // A NULL on the right makes the left side NULL, and its old value 1.0 no longer counts.
  one += nullInteger;
  EXPECT_EQ(one.IsNull(), 1);
  CTavReal r = RealOf(2.0);
  // In place, the left side decides the class: REAL stays REAL with precision 32, whereas a free
  // operation on the same pair gives DOUBLE PRECISION. 2 * 4 = 8, and 8 - 3 = 5 below.
  r *= CTavDouble(DoubleOf(4.0));
  EXPECT_EQ(r.AsDouble(), 8.0);
  EXPECT_EQ(r.Precision(), 32);
  r -= int16_t(3);
  EXPECT_EQ(r.AsDouble(), 5.0);
}

TEST(ApproxArithmetic, SetValueTakesValuesAndScalars) {
  CTavDouble d;
  d.SetValue(int32_t(4));
  EXPECT_EQ(d.AsDouble(), 4.0);
  d.SetValue(d);  // itself: nothing changes
  EXPECT_EQ(d.AsDouble(), 4.0);
  EXPECT_EQ(d.IsNull(), 0);
  CTavNumeric n(5, 2);
  n.SetDouble(1.25);
  d.SetValue(n);
  EXPECT_EQ(d.AsDouble(), 1.25);
  d.SetValue(CTavReal());
  EXPECT_EQ(d.IsNull(), 1);
  // A scalar cannot be NULL, so setting one also ends the NULL state left by the line before.
  d.SetValue(int16_t(-2));
  EXPECT_EQ(d.IsNull(), 0);
  EXPECT_EQ(d.AsDouble(), -2.0);
  // A value known only as a number, as expression evaluation holds it.
  const CTavInteger three = IntegerOf(3);
  const CTavNum& number = three;
  d.SetValue(number);
  // The operand's class is known here just as CTavNum. The value goes 3, then 3 * 3 = 9, then 9 +
  // 9 = 18; the last step reads and writes the same object.
  d *= number;
  d += d;
  EXPECT_EQ(d.AsDouble(), 18.0);
}

TEST(ApproxArithmetic, NegateIncrementDecrement) {
  CTavDouble d = DoubleOf(2.5);
  EXPECT_EQ(d.Negate().AsDouble(), -2.5);
  EXPECT_EQ(d.Increment().AsDouble(), -1.5);
  // Each call changes the object itself and returns it, so the steps add up: 2.5, -2.5, -1.5, then
  // two decrements to -3.5.
  EXPECT_EQ(d.Decrement().Decrement().AsDouble(), -3.5);
  CTavReal null;
  null.Negate().Increment().Decrement();
  EXPECT_EQ(null.IsNull(), 1);
}

// --- Record -------------------------------------------------------------------------------

TEST(ApproxRecord, SizesFollowWhatIsWritten) {
  CTavDouble nullDouble;
  // NULL is written by leaving the value out. With the default precision left out as well, nothing
  // remains and the record has 0 bytes.
  EXPECT_EQ(nullDouble.MarshalSize(), 0u);
  EXPECT_TRUE(Marshalled(nullDouble).empty());
  CTavReal real = RealOf(1.5);
  EXPECT_EQ(real.MarshalSize(), 20u) << "tag 0 only";
  CTavDouble value = DoubleOf(-3.25);
  EXPECT_EQ(value.MarshalSize(), 20u);
}

TEST(ApproxRecord, RoundTripsValuesBitForBit) {
  for (double v : {-3.25, 0.1, -0.0, 1e-310, kInf, -kInf, kNaN}) {
    CTavDouble source = DoubleOf(v);
    std::vector<uint8_t> record = Marshalled(source);
    CTavDouble target;
    ASSERT_EQ(target.Unmarshal(record.data(), uint32_t(record.size())), 1);
    EXPECT_EQ(target.IsNull(), 0);
    const double got = target.AsDouble();
    // Bytes are compared because == would fail for NaN, which is unequal to itself, and would
    // accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&got, &v, 8), 0) << v;
  }
}

TEST(ApproxRecord, EmptyRecordLeavesTheValueAsConstructed) {
  CTavReal r;
  // This is the record a NULL with default precision produces, so a null pointer with size 0 must
  // be accepted and must not raise.
  EXPECT_EQ(r.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(r.IsNull(), 1);
  EXPECT_EQ(r.Precision(), 32);
}

TEST(ApproxRecord, PrecisionItemTravelsWhenNotTheDefault) {
  const std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) {
    m.PutDouble(0, 2.0);
    // Tag 0 carries the value and tag 1 the precision. 53 differs from the class default of 64, so
    // it has to be written again when d is marshalled.
    m.PutLong(1, 53);
  });
  CTavDouble d;
  ASSERT_EQ(d.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(d.Precision(), 53);
  EXPECT_EQ(d.AsDouble(), 2.0);
  // The 20 bytes of a value alone plus 8 for the precision item.
  EXPECT_EQ(d.MarshalSize(), 28u);
  CTavDouble back;
  std::vector<uint8_t> again = Marshalled(d);
  ASSERT_EQ(back.Unmarshal(again.data(), uint32_t(again.size())), 1);
  EXPECT_EQ(back.Precision(), 53);
}

TEST(ApproxRecord, RefusesMalformedRecordsAndChangesNothing) {
  const std::vector<uint8_t> wrongValueType = WriteRecord([](CTavMessage& m) { m.PutLong(0, 5); });
  // The value item is well formed and would set 5.0; the item after it has the wrong type, even
  // though 64 is the right number. That d keeps 7.0 shows that nothing is stored until the whole
  // record has been accepted.
  const std::vector<uint8_t> wrongPrecisionType = WriteRecord([](CTavMessage& m) {
    m.PutDouble(0, 5.0);
    m.PutDouble(1, 64.0);
  });
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const auto* record : {&wrongValueType, &wrongPrecisionType, &garbage}) {
    CTavDouble d = DoubleOf(7.0);
    EXPECT_EQ(RaisedBy([&] { d.Unmarshal(record->data(), uint32_t(record->size())); }), kTavErrInternal);
    EXPECT_EQ(d.AsDouble(), 7.0);
    EXPECT_EQ(d.Precision(), 64);
  }
}

TEST(ApproxRecord, TypeFrameCarriesCodeAndRecord) {
  CTavReal r = RealOf(-1.5);
  Frame f = WriteFrame(r);
  // The type code travels beside the record and not inside it, so the reader must use it to choose
  // the class before it calls Unmarshal.
  EXPECT_EQ(f.code, kTavTypeReal);
  CTavReal back;
  ASSERT_EQ(back.Unmarshal(f.record.data(), uint32_t(f.record.size())), 1);
  EXPECT_EQ(back.AsDouble(), -1.5);
}

}  // namespace
