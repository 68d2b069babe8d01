// Tests of year-month interval values: text parsing and printing under each
// qualifier, numbers, fields and field records, fitting, arithmetic with
// intervals and numbers, comparison, and the value record in a type frame.
#include "tav/values/intervalym.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/num.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// The codes are built from their names: the first two digits are kept as hex digits and the last
// three become the low byte. 22012 is 0x22 and 12 = 0x0C, giving 0x220C; 37155 is 0x37 and 155 =
// 0x9B, giving 0x379B.
constexpr TavConditionCode k22012 = 0x220C;
// Expected for a month part above 11 under YEAR TO MONTH. It concerns the inner field; a leading
// field with too many digits gives 22015 instead.
constexpr TavConditionCode k22014 = 0x220E;
// Expected when the leading field or a result has more digits than the precision allows, and when
// a month count goes beyond 31 bits.
constexpr TavConditionCode k22015 = 0x220F;
// Expected for text that does not have the form the qualifier asks for, including empty, blank and
// null text.
constexpr TavConditionCode k22018 = 0x2212;
// Expected from Assign when the source's class or the target's qualifier allows no conversion, as
// with bits, or a number into YEAR TO MONTH.
constexpr TavConditionCode k37155 = 0x379B;
// Expected when a setter or an assignment needs a field the qualifier does not have, or when there
// is no qualifier yet.
constexpr TavConditionCode kBadArguments = 0xA00B;
// Expected in these tests from Unmarshal only, when a record is malformed or holds something the
// class cannot represent.
constexpr TavConditionCode kInternal = 0xA00C;

// The text form, "NULL" when GetText answers 0.
std::string Text(const CTavIntervalYM& v) {
  // The buffer is larger than any text form used here, so the zero bytes after the text end the
  // returned string. GetText itself adds no terminator when the text fills the given size exactly.
  char buffer[64] = {};
  if (v.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

std::string Literal(const CTavIntervalYM& v) {
  CTavUcStr s;
  // The answer of PrintLiteral is dropped on purpose: for a NULL value it answers 0 but still
  // writes "null", and the tests compare that word.
  v.PrintLiteral(&s);
  return Narrow(s);
}

// Signed month count read through the field record of the qualifier.
int64_t SignedMonths(const CTavIntervalYM& v) {
  // A NULL value fails the expectation here and then counts as 0. A zero count loses its sign, so
  // tests that care about minus zero ask IsNegative as well.
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  EXPECT_EQ(v.GetFields(&negative, &years, &months), 1);
  // The years are widened before the multiplication, so it runs in 64 bits. Years 2 and months 6
  // give 2 * 12 + 6 = 30.
  const int64_t total = int64_t(years) * 12 + months;
  return negative ? -total : total;
}

// Test-local numbers holding a double (the concrete numeric classes come
// later): AsLong truncates toward zero.
template <class Base>
class CTestNum : public Base {
 public:
  // The scale goes only to the base class; mValue keeps the double unrounded, so CExact(-7.9, 1)
  // holds -7.9. With `null` set, SetNotNull is skipped and the number stays NULL, whatever value
  // was passed.
  CTestNum(double value, uint32_t scale, bool null = false) : Base(15, scale), mValue(value) {
    if (!null) this->SetNotNull();
  }
  CTestNum* Clone() const override { return new CTestNum(*this); }
  // The three record methods are stubs that exist because the base class needs them. They write
  // and read nothing, so these numbers cannot be used in record round trips.
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  // One template serves both number families: the base decides through IsExact whether the object
  // reports itself as decimal or double.
  int32_t TypeCode() const override { return this->IsExact() ? kTavTypeDecimal : kTavTypeDouble; }
  int PrintType(CTavUcStr* out) const override { return out->Assign("TESTNUM"), 1; }
  int PrintLiteral(CTavUcStr* out) const override { return out->Assign("0"), 1; }
  // -7.9 becomes -7 and 0.5 becomes 0. The cast is defined only if the truncated value fits 32
  // bits, so NaN, infinity and large values must be read through AsDouble.
  int32_t AsLong() const override { return this->IsNull() ? 0 : int32_t(std::trunc(mValue)); }
  double AsDouble() const override { return this->IsNull() ? 0.0 : mValue; }

 private:
  double mValue;
};
using CExact = CTestNum<CTavExactNum>;
using CApprox = CTestNum<CTavApproxNum>;

// A value of `code` and precision `p` holding `signedMonths` (set through
// the field setters, so the value is as the class would make it).
CTavIntervalYM Months(int32_t code, uint32_t p, int64_t signedMonths) {
  CTavIntervalYM v(code, p);
  // The magnitude is taken in 64 bits before narrowing, so the sign travels only through the first
  // argument of SetFields.
  const uint32_t m = uint32_t(signedMonths < 0 ? -signedMonths : signedMonths);
  // Both fields are always passed and SetFields ignores the one the qualifier lacks. For 30
  // months, MONTH receives 2 and 30 and keeps 30; YEAR TO MONTH receives 2 and 6; YEAR keeps only
  // the 2, so a remainder is lost and 30 would become 24.
  EXPECT_EQ(v.SetFields(signedMonths < 0, m / 12, code == kTavIvMonth ? m : m % 12), 1);
  return v;
}

// --- Text ---------------------------------------------------------------------------------

struct TextCase {
  const char* name;
  int32_t code;
  uint32_t p;
  const char* text;
  TavConditionCode raised;  // 0: accepted
  // This field and the two after it are read only for accepted texts; refused rows fill them with
  // 0 and nullptr.
  int64_t signedMonths;
  // The expected IsNegative answer. It is kept apart from signedMonths because a zero count cannot
  // show a minus sign.
  int negative;
  const char* printed;
};

// Three kinds of refusal are told apart: text of the wrong form (22018), a month part above 11
// (22014) and a leading field with too many digits (22015), however many digits there are.
// Accepted text prints with the leading field padded to the precision and the month part to two
// digits: "2-6" under precision 4 is 30 months and prints "0002-06". "2--0" is refused although
// its month part is zero, because a sign is allowed only in front of the whole text. Precision 0
// still prints one digit.
const TextCase kTextCases[] = {
    {"YearToMonthTwoSix", kTavIvYearToMonth, 4, "2-6", 0, 30, 0, "0002-06"},
    {"NegativeYearToMonth", kTavIvYearToMonth, 4, "-2-6", 0, -30, 1, "-0002-06"},
    {"MinusZeroYearsKeepsTheSign", kTavIvYearToMonth, 4, "-0-6", 0, -6, 1, "-0000-06"},
    {"BlanksAroundAreRead", kTavIvYearToMonth, 4, " \t2-6  ", 0, 30, 0, "0002-06"},
    {"BlankBeforeMonthPart", kTavIvYearToMonth, 4, "2- 6", 0, 30, 0, "0002-06"},
    {"YearTwoLargest", kTavIvYearToMonth, 2, "99-11", 0, 1199, 0, "99-11"},
    {"YearTwoOverflow", kTavIvYearToMonth, 2, "100-0", k22015, 0, 0, nullptr},
    {"YearToMonthOneNumber", kTavIvYearToMonth, 4, "2", k22018, 0, 0, nullptr},
    {"YearToMonthDashNoMonth", kTavIvYearToMonth, 4, "2-", k22018, 0, 0, nullptr},
    {"NegativeMonthPart", kTavIvYearToMonth, 4, "2--6", k22018, 0, 0, nullptr},
    {"MinusZeroMonthPart", kTavIvYearToMonth, 4, "2--0", k22018, 0, 0, nullptr},
    {"BlankBeforeDash", kTavIvYearToMonth, 4, "2 -6", k22018, 0, 0, nullptr},
    {"MonthPartAboveEleven", kTavIvYearToMonth, 4, "2-12", k22014, 0, 0, nullptr},
    {"HugeMonthPart", kTavIvYearToMonth, 4, "2-99999999999", k22014, 0, 0, nullptr},
    {"EmptyText", kTavIvYearToMonth, 4, "", k22018, 0, 0, nullptr},
    {"OnlyBlanks", kTavIvMonth, 4, "   ", k22018, 0, 0, nullptr},
    {"NoNumber", kTavIvYear, 4, "abc", k22018, 0, 0, nullptr},
    {"TrailingText", kTavIvYearToMonth, 4, "2-6 years", k22018, 0, 0, nullptr},
    {"HexIsNoNumber", kTavIvMonth, 4, "0x10", k22018, 0, 0, nullptr},
    {"ThreeYears", kTavIvYear, 4, "3", 0, 36, 0, "0003"},
    {"MinusThreeYears", kTavIvYear, 4, "-3", 0, -36, 1, "-0003"},
    {"TwoNumbersUnderYear", kTavIvYear, 4, "1-6", k22018, 0, 0, nullptr},
    {"TwoNumbersUnderMonth", kTavIvMonth, 4, "1-6", k22018, 0, 0, nullptr},
    {"YearFourOverflow", kTavIvYear, 4, "10000", k22015, 0, 0, nullptr},
    {"YearSixLargest", kTavIvYear, 6, "999999", 0, 11999988, 0, "999999"},
    {"HugeYearIsOverflow", kTavIvYear, 6, "99999999999999999999", k22015, 0, 0, nullptr},
    {"HugeNegativeYearIsOverflow", kTavIvYear, 6, "-2147483648", k22015, 0, 0, nullptr},
    {"MonthTwoOverflow", kTavIvMonth, 2, "150", k22015, 0, 0, nullptr},
    {"MonthTwoLargest", kTavIvMonth, 2, "99", 0, 99, 0, "99"},
    {"NegativeMonthTwo", kTavIvMonth, 2, "-7", 0, -7, 1, "-07"},
    {"PlusSign", kTavIvMonth, 4, "+5", 0, 5, 0, "0005"},
    {"PrecisionZeroTakesZeroOnly", kTavIvMonth, 0, "0", 0, 0, 0, "0"},
    {"PrecisionZeroRefusesOne", kTavIvMonth, 0, "1", k22015, 0, 0, nullptr},
};

// GoogleTest finds this function through the namespace of TextCase, so it must stay in the same
// one. Failures then show the case name and its text instead of raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name << " \"" << c.text << "\""; }

class IntervalYMText : public ::testing::TestWithParam<TextCase> {};

TEST_P(IntervalYMText, ParsesAndPrintsOrRaises) {
  const TextCase& c = GetParam();
  CTavIntervalYM v(c.code, c.p);
  // Starting from -1 makes a call that raised distinguishable from one that answered 0 or 1.
  int answer = -1;
  // The size passed includes the terminating zero, which must not count as trailing text.
  EXPECT_EQ(RaisedBy([&] { answer = v.SetText(c.text, int32_t(std::strlen(c.text)) + 1); }), c.raised);
  if (c.raised) {
    EXPECT_EQ(v.IsNull(), 1) << "a refused text leaves the value NULL";
    return;
  }
  EXPECT_EQ(answer, 1);
  // This must stop the test, since the field checks below have no meaning for a NULL value.
  ASSERT_EQ(v.IsNull(), 0);
  EXPECT_EQ(SignedMonths(v), c.signedMonths);
  EXPECT_EQ(v.IsNegative(), c.negative);
  EXPECT_EQ(Text(v), c.printed);
  // The text form reads back to the same value.
  CTavIntervalYM back(c.code, c.p);
  // The size of 64 is larger than the printed text, so this relies on parsing to end at the
  // terminating zero and not to run on to the given size.
  ASSERT_EQ(back.SetText(c.printed, 64), 1);
  EXPECT_EQ(SignedMonths(back), c.signedMonths);
  EXPECT_EQ(back.IsNegative(), c.negative);
}

// The row names become parts of test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalYMText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IntervalYMTextForm, RefusedTextKeepsTheOldValue) {
  // The start value is negative so that a refused text which had already changed the sign would
  // show up in the final check. The three refusals cover the month part, the form and the leading
  // field in turn.
  CTavIntervalYM v = Months(kTavIvYearToMonth, 4, -30);
  EXPECT_EQ(RaisedBy([&] { v.SetText("2-13", 10); }), k22014);
  EXPECT_EQ(RaisedBy([&] { v.SetText("x", 10); }), k22018);
  EXPECT_EQ(RaisedBy([&] { v.SetText("10000-0", 10); }), k22015);
  EXPECT_EQ(SignedMonths(v), -30);
}

TEST(IntervalYMTextForm, SizeBoundsTheTextAndNullTextIsRefused) {
  CTavIntervalYM v(kTavIvMonth);
  ASSERT_EQ(v.SetText("12345", 2), 1);  // only "12"
  EXPECT_EQ(SignedMonths(v), 12);
  // A null pointer and a size of 0 are treated like empty text: both raise 22018 and leave the 12
  // months in place.
  EXPECT_EQ(RaisedBy([&] { v.SetText(nullptr, 10); }), k22018);
  EXPECT_EQ(RaisedBy([&] { v.SetText("5", 0); }), k22018);
  EXPECT_EQ(SignedMonths(v), 12);
}

TEST(IntervalYMTextForm, SetStringParsesUtf16Text) {
  CTavIntervalYM v(kTavIvYearToMonth);
  ASSERT_EQ(v.SetString(CTavUcStr(u"-1-11")), 1);
  // The leading minus covers both fields: -(1 * 12 + 11) = -23.
  EXPECT_EQ(SignedMonths(v), -23);
  // U+0661 is a digit one in Unicode terms. A parser that accepted every Unicode digit would read
  // this text as 1-1.
  EXPECT_EQ(RaisedBy([&] { v.SetString(CTavUcStr(u"1-\u0661")); }), k22018) << "no digits beyond ASCII";
}

TEST(IntervalYMTextForm, GetTextCutsCopiesAndZeroFills) {
  const CTavIntervalYM v = Months(kTavIvYearToMonth, 4, 30);  // "0002-06", 7 bytes
  char buffer[12];
  // The fill byte shows exactly which bytes GetText writes; it is renewed before each call whose
  // output is checked.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(v.GetText(buffer, 10), 1);
  // Both strings get an explicit length, because the zero bytes would otherwise end them after
  // seven characters. The text is followed by zeros up to the size of 10, and the byte after that
  // is untouched.
  EXPECT_EQ(std::string(buffer, 10), std::string("0002-06\0\0\0", 10));
  EXPECT_EQ(buffer[10], 'x');
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(v.GetText(buffer, 7), 1) << "a text of exactly size bytes fits, without terminator";
  EXPECT_EQ(std::string(buffer, 8), "0002-06x");
  std::memset(buffer, 'x', sizeof buffer);
  // When the text does not fit, the answer is 0, yet the first four bytes have been written
  // without a terminator. A caller therefore cannot take 0 to mean that the buffer is unchanged.
  EXPECT_EQ(v.GetText(buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 5), "0002x");
  EXPECT_EQ(v.GetText(nullptr, 10), 0);
  EXPECT_EQ(v.GetText(buffer, 0), 0);

  CTavIntervalYM null(kTavIvYearToMonth);
  std::memset(buffer, 'x', sizeof buffer);
  // For a NULL value the answer is also 0, but here nothing is written at all.
  EXPECT_EQ(null.GetText(buffer, 10), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(IntervalYMTextForm, GetStringGivesTheTextForm) {
  CTavUcStr s(u"old");
  // A NULL value leaves the output string as it was, unlike PrintLiteral, which writes "null".
  EXPECT_EQ(CTavIntervalYM(kTavIvMonth, 2).GetString(&s), 0);
  EXPECT_EQ(Narrow(s), "old");
  EXPECT_EQ(Months(kTavIvMonth, 2, -7).GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "-07");
}

TEST(IntervalYMTextForm, PrintLiteralWritesTheIntervalLiteral) {
  struct Case {
    const char* name;
    CTavIntervalYM value;
    const char* literal;
  };
  // The minus sign stands before the quotes, not inside them. The precision is printed only when
  // it is not 4, so YEAR TO MONTH appears bare for precision 4 and as YEAR(2) TO MONTH for 2.
  // Under YEAR(6), 36 months are written as the field value 3, padded to '000003'.
  const Case cases[] = {
      {"NegativeYearToMonth", Months(kTavIvYearToMonth, 4, -30), "INTERVAL -'0002-06' YEAR TO MONTH"},
      {"MonthTwo", Months(kTavIvMonth, 2, 99), "INTERVAL '99' MONTH(2)"},
      {"YearSix", Months(kTavIvYear, 6, 36), "INTERVAL '000003' YEAR(6)"},
      {"YearTwoToMonth", Months(kTavIvYearToMonth, 2, 1199), "INTERVAL '99-11' YEAR(2) TO MONTH"},
  };
  for (const Case& c : cases) EXPECT_EQ(Literal(c.value), c.literal) << c.name;

  CTavIntervalYM null(kTavIvYear);
  CTavUcStr s;
  EXPECT_EQ(null.PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  EXPECT_EQ(Months(kTavIvYear, 4, 12).PrintLiteral(&s), 1);
}

TEST(IntervalYMType, PrintTypeAndKinds) {
  CTavUcStr s;
  // The type text depends on the qualifier alone, so it is available from a NULL value too.
  EXPECT_EQ(CTavIntervalYM(kTavIvYearToMonth, 2).PrintType(&s), 1);
  EXPECT_EQ(Narrow(s), "INTERVAL YEAR(2) TO MONTH");
  const CTavIntervalYM year(kTavIvYear);
  EXPECT_EQ(year.TypeCode(), kTavTypeInterval);
  EXPECT_EQ(year.IntervalCode(), kTavIvYear);
  EXPECT_EQ(year.IsYearMonth(), 1);
  EXPECT_EQ(year.IsDayTime(), 0);
  EXPECT_EQ(year.IsNull(), 1);
  EXPECT_EQ(year.IsNegative(), 0);
}

TEST(IntervalYMType, WithoutQualifierNothingHoldsAValue) {
  CTavIntervalYM none;
  EXPECT_EQ(none.IntervalCode(), 0);
  // Without a qualifier, text is refused as badly formed (22018), while the single-value setters
  // raise kBadArguments and SetFields only answers 0. Callers of SetFields have to look at the
  // answer, since nothing is raised.
  EXPECT_EQ(RaisedBy([&] { none.SetText("5", 2); }), k22018);
  EXPECT_EQ(RaisedBy([&] { none.SetLong(5); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { none.SetYear(1); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { none.SetMonth(1); }), kBadArguments);
  EXPECT_EQ(none.SetFields(0, 1, 1), 0);
  // Assignment fits the source to the target's own qualifier and does not take over the source's.
  // With no qualifier to fit to it raises, and the target stays NULL and unqualified.
  EXPECT_EQ(RaisedBy([&] { none = Months(kTavIvMonth, 4, 3); }), kBadArguments);
  EXPECT_EQ(none.IsNull(), 1);
  EXPECT_EQ(none.DataSize(), 0);
  EXPECT_EQ(Literal(none), "null");
}

TEST(IntervalYMType, SetQualifierTakesOnlyYearMonthCodes) {
  CTavIntervalYM v(kTavIvYear);
  // A code that is not a year-month qualifier is refused by the answer 0, without raising, and the
  // old qualifier stays in force.
  EXPECT_EQ(v.SetQualifier(kTavIvDay), 0);
  EXPECT_EQ(v.SetQualifier(0), 0);
  EXPECT_EQ(v.IntervalCode(), kTavIvYear);
  EXPECT_EQ(v.SetQualifier(kTavIvYearToMonth), 1);
  EXPECT_EQ(v.IntervalCode(), kTavIvYearToMonth);
}

// A number can be converted only when there is one field to put it in, so YEAR and MONTH accept it
// and YEAR TO MONTH does not. The answers here match what Assign accepts and refuses for the same
// kinds of source.
TEST(IntervalYMType, IsCastableFromYearMonthCharacterAndOneFieldNumbers) {
  const CTavIntervalYM year(kTavIvYear), ytm(kTavIvYearToMonth), month(kTavIvMonth);
  const CExact number(1, 0);
  const CTavChar text;
  const CTavBit bits;
  EXPECT_EQ(year.IsCastable(nullptr), 0);
  EXPECT_EQ(year.IsCastable(&month), 1);
  EXPECT_EQ(ytm.IsCastable(&text), 1);
  EXPECT_EQ(year.IsCastable(&number), 1);
  EXPECT_EQ(month.IsCastable(&number), 1);
  EXPECT_EQ(ytm.IsCastable(&number), 0);
  EXPECT_EQ(year.IsCastable(&bits), 0);
}

TEST(IntervalYMType, CopyAndCloneKeepEverything) {
  CTavIntervalYM v = Months(kTavIvYearToMonth, 2, -30);
  const CTavIntervalYM copy(v);
  std::unique_ptr<CTavIntervalYM> clone(v.Clone());
  // The casts give both pointers the same type, which the braced list needs for its element type
  // to be deduced.
  for (const CTavIntervalYM* c : {static_cast<const CTavIntervalYM*>(&copy), static_cast<const CTavIntervalYM*>(clone.get())}) {
    EXPECT_EQ(c->IntervalCode(), kTavIvYearToMonth);
    EXPECT_EQ(c->LeadingPrecision(), 2);
    EXPECT_EQ(c->IsNull(), 0);
    EXPECT_EQ(SignedMonths(*c), -30);
  }
  const CTavIntervalYM nullCopy(CTavIntervalYM(kTavIvMonth, 6));
  EXPECT_EQ(nullCopy.IsNull(), 1);
  EXPECT_EQ(nullCopy.LeadingPrecision(), 6);
}

// --- Numbers --------------------------------------------------------------------------------

TEST(IntervalYMNumbers, SetLongMakesOneFieldValues) {
  struct Case {
    const char* name;
    int32_t code;
    uint32_t p;
    int32_t n;
    TavConditionCode raised;
    int64_t signedMonths;
  };
  // The number is the value of the single field, so 3 means 36 months under YEAR. YEAR TO MONTH
  // has two fields and refuses a plain number. The digit limit applies to the magnitude, so -100
  // overflows two digits as 100 does. INT32_MIN has no positive counterpart in 32 bits and must
  // end as an overflow, not as a wrapped value.
  const Case cases[] = {
      {"MinusFiveMonths", kTavIvMonth, 4, -5, 0, -5},
      {"ThreeYears", kTavIvYear, 4, 3, 0, 36},
      {"YearToMonthRefused", kTavIvYearToMonth, 4, 3, kBadArguments, 0},
      {"MonthTwoOverflow", kTavIvMonth, 2, 100, k22015, 0},
      {"NegativeOverflow", kTavIvMonth, 2, -100, k22015, 0},
      {"SmallestLong", kTavIvYear, 6, INT32_MIN, k22015, 0},
  };
  for (const Case& c : cases) {
    CTavIntervalYM v(c.code, c.p);
    EXPECT_EQ(RaisedBy([&] { v.SetLong(c.n); }), c.raised) << c.name;
    if (c.raised) {
      // The value started NULL, so a refused number must not have cleared the NULL state.
      EXPECT_EQ(v.IsNull(), 1) << c.name;
      continue;
    }
    EXPECT_EQ(SignedMonths(v), c.signedMonths) << c.name;
  }
  CTavIntervalYM s(kTavIvMonth);
  ASSERT_EQ(s.SetShort(-12), 1);
  EXPECT_EQ(SignedMonths(s), -12);
}

TEST(IntervalYMNumbers, GetLongAndGetShortGiveTheSignedField) {
  // 99 marks the outputs as untouched. Refused calls must leave them alone, which the later checks
  // on `h` and `n` confirm.
  int32_t n = 99;
  int16_t h = 99;
  EXPECT_EQ(Months(kTavIvYear, 4, -36).GetLong(&n), 1);
  // The result is in units of the field, not in months: -36 months under YEAR read as -3.
  EXPECT_EQ(n, -3);
  EXPECT_EQ(Months(kTavIvMonth, 6, 40000).GetLong(&n), 1);
  EXPECT_EQ(n, 40000);
  EXPECT_EQ(Months(kTavIvMonth, 6, 40000).GetShort(&h), 0) << "above 32767";
  EXPECT_EQ(h, 99);
  EXPECT_EQ(Months(kTavIvMonth, 6, -32767).GetShort(&h), 1);
  EXPECT_EQ(h, -32767);
  // The marker is set again so that the one check below covers both refusals: two fields cannot be
  // given as one number, and a NULL value has no number.
  n = 99;
  EXPECT_EQ(Months(kTavIvYearToMonth, 4, 30).GetLong(&n), 0);
  EXPECT_EQ(CTavIntervalYM(kTavIvMonth).GetLong(&n), 0);
  EXPECT_EQ(n, 99);
}

TEST(IntervalYMNumbers, AssignNumberOperator) {
  CTavIntervalYM v(kTavIvMonth, 2);
  // The number is truncated toward zero before it is checked against the precision, so -7.9 is
  // stored as -7.
  v = CExact(-7.9, 1);
  EXPECT_EQ(SignedMonths(v), -7);
  // A NULL number is a valid source: it makes the value NULL without raising. The overflow further
  // down, by contrast, raises and keeps the 42.
  v = CExact(0, 0, true);
  EXPECT_EQ(v.IsNull(), 1);
  v = int32_t(42);
  EXPECT_EQ(SignedMonths(v), 42);
  EXPECT_EQ(RaisedBy([&] { v = int32_t(100); }), k22015);
  EXPECT_EQ(SignedMonths(v), 42);
}

// --- Fields ---------------------------------------------------------------------------------

TEST(IntervalYMFields, SettersKeepTheOtherFieldAndTheSign) {
  struct Case {
    const char* name;
    CTavIntervalYM start;
    bool setYear;  // else SetMonth
    uint32_t field;
    TavConditionCode raised;
    int64_t signedMonths;  // after (the start value when raised)
  };
  // The start value of 30 months is 2 years and 6 months. Setting the month to 5 gives 2 * 12 + 5
  // = 29, and setting the year to 4 gives 4 * 12 + 6 = 54. From -30, year 1 gives -(12 + 6) = -18.
  // uint32_t(-1) is 4294967295 and must be refused as too many digits, not taken as minus one
  // month.
  const Case cases[] = {
      {"MonthOfYearToMonth", Months(kTavIvYearToMonth, 4, 30), false, 5, 0, 29},
      {"YearOfYearToMonth", Months(kTavIvYearToMonth, 4, 30), true, 4, 0, 54},
      {"NegativeKeepsSign", Months(kTavIvYearToMonth, 4, -30), true, 1, 0, -18},
      {"MonthAboveEleven", Months(kTavIvYearToMonth, 4, 30), false, 12, k22014, 30},
      {"YearOverflow", Months(kTavIvYearToMonth, 4, 30), true, 10000, k22015, 30},
      {"YearOfYear", Months(kTavIvYear, 4, 36), true, 7, 0, 84},
      {"MonthOfYear", Months(kTavIvYear, 4, 36), false, 1, kBadArguments, 36},
      {"YearOfMonth", Months(kTavIvMonth, 4, 3), true, 1, kBadArguments, 3},
      {"MonthOfMonth", Months(kTavIvMonth, 4, 3), false, 9999, 0, 9999},
      {"MonthOfMonthOverflow", Months(kTavIvMonth, 4, 3), false, 10000, k22015, 3},
      {"UnsignedCheck", Months(kTavIvMonth, 4, 3), false, uint32_t(-1), k22015, 3},
  };
  for (const Case& c : cases) {
    // Each row works on a copy, so a raised row can be compared with the unchanged start value.
    CTavIntervalYM v(c.start);
    EXPECT_EQ(RaisedBy([&] { c.setYear ? v.SetYear(c.field) : v.SetMonth(c.field); }), c.raised) << c.name;
    EXPECT_EQ(SignedMonths(v), c.signedMonths) << c.name;
  }
}

TEST(IntervalYMFields, SettersOnANullValueStartFromZero) {
  // Both values start NULL. Setting one field makes them non-NULL, with the other field zero and
  // the sign positive.
  CTavIntervalYM a(kTavIvYearToMonth), b(kTavIvYearToMonth);
  ASSERT_EQ(a.SetMonth(5), 1);
  EXPECT_EQ(SignedMonths(a), 5);
  ASSERT_EQ(b.SetYear(2), 1);
  EXPECT_EQ(SignedMonths(b), 24);
}

TEST(IntervalYMFields, GetYearAndGetMonthByQualifier) {
  int32_t y = -1, m = -1;
  const CTavIntervalYM threeYears = Months(kTavIvYear, 4, 36);
  EXPECT_EQ(threeYears.GetYear(&y), 1);
  EXPECT_EQ(y, 3);
  // A field the qualifier lacks is refused here and the output is left alone, whereas GetFields
  // answers 1 and reports such a field as 0.
  EXPECT_EQ(threeYears.GetMonth(&m), 0);
  EXPECT_EQ(m, -1);
  const CTavIntervalYM ytm = Months(kTavIvYearToMonth, 4, 30);
  EXPECT_EQ(ytm.GetYear(&y), 1);
  EXPECT_EQ(ytm.GetMonth(&m), 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(m, 6);
  // Under MONTH the count is not split into years: 30 months read back as 30, not as 6.
  const CTavIntervalYM months = Months(kTavIvMonth, 4, 30);
  EXPECT_EQ(months.GetYear(&y), 0);
  EXPECT_EQ(months.GetMonth(&m), 1);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(CTavIntervalYM(kTavIvMonth).GetMonth(&m), 0);
  EXPECT_EQ(months.GetMonth(nullptr), 0);
}

TEST(IntervalYMFields, SetFieldsChecksEveryFieldFirst) {
  struct Case {
    const char* name;
    int32_t code;
    uint32_t p, years, months;
    TavConditionCode raised;
    // Given without a sign: the test sets each value as negative and expects minus this. The -1 in
    // refused rows is not read.
    int64_t magnitude;
  };
  // The field the qualifier lacks is ignored, so 5 and 7 mean 60 under YEAR, 7 under MONTH and 67
  // under YEAR TO MONTH. The month limit is checked before the leading digits: with precision 1,
  // 10 years and 12 months break both rules and raise 22014.
  const Case cases[] = {
      {"Year", kTavIvYear, 4, 5, 7, 0, 60},
      {"Month", kTavIvMonth, 4, 5, 7, 0, 7},
      {"YearToMonth", kTavIvYearToMonth, 4, 5, 7, 0, 67},
      {"MonthAboveEleven", kTavIvYearToMonth, 4, 5, 12, k22014, -1},
      {"MonthAboveElevenBeforeYear", kTavIvYearToMonth, 1, 10, 12, k22014, -1},
      {"YearOverflow", kTavIvYearToMonth, 1, 10, 11, k22015, -1},
      {"MonthOverflow", kTavIvMonth, 1, 0, 10, k22015, -1},
  };
  for (const Case& c : cases) {
    CTavIntervalYM v(c.code, c.p);
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = v.SetFields(1, c.years, c.months); }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_EQ(v.IsNull(), 1) << c.name;
      continue;
    }
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(SignedMonths(v), -c.magnitude) << c.name;
  }
}

TEST(IntervalYMFields, GetFieldsZeroesWhatTheQualifierLacks) {
  // The outputs start at 7 to show that a missing field is really written as 0 and not merely left
  // alone.
  int32_t sign = 7;
  uint32_t years = 7, months = 7;
  ASSERT_EQ(Months(kTavIvMonth, 4, -30).GetFields(&sign, &years, &months), 1);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(years, 0u);
  EXPECT_EQ(months, 30u);
  ASSERT_EQ(Months(kTavIvYear, 4, 36).GetFields(&sign, &years, &months), 1);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(years, 3u);
  EXPECT_EQ(months, 0u);
  EXPECT_EQ(CTavIntervalYM(kTavIvYear).GetFields(&sign, &years, &months), 0);
  // One missing output pointer is enough for the whole call to be refused with 0.
  EXPECT_EQ(Months(kTavIvYear, 4, 36).GetFields(nullptr, &years, &months), 0);
}

TEST(IntervalYMFields, RecordSettersAreAllOrNothing) {
  CTavIntervalYM v = Months(kTavIvYearToMonth, 4, 30);
  // The record gives the sign, then years, then months. Sign and years would be acceptable; only
  // the 12 is not, so a setter that stored fields as it checked them would leave a changed value
  // behind.
  const TavIvYearMonthRecord badMonth{1, 5, 12};
  EXPECT_EQ(RaisedBy([&] { v.SetYearMonthFields(&badMonth); }), k22014);
  EXPECT_EQ(SignedMonths(v), 30) << "neither the year nor the sign changed";
  // Sign, year and month are all replaced together: -(5 * 12 + 3) = -63.
  const TavIvYearMonthRecord good{1, 5, 3};
  ASSERT_EQ(v.SetYearMonthFields(&good), 1);
  EXPECT_EQ(SignedMonths(v), -63);
  // The year record replaces the sign as well as the year, while the month of 3 stays. The -63
  // therefore turns positive: 2 * 12 + 3 = 27.
  const TavIvYearRecord year{0, 2};
  ASSERT_EQ(v.SetYearFields(&year), 1);
  EXPECT_EQ(SignedMonths(v), 27) << "the month field kept";
  // The month record replaces the sign and the month and keeps the year of 2: -(2 * 12 + 11) =
  // -35.
  const TavIvMonthRecord month{5, 11};
  ASSERT_EQ(v.SetMonthFields(&month), 1);
  EXPECT_EQ(SignedMonths(v), -35);
  EXPECT_EQ(v.IsNegative(), 1) << "any non-zero sign word is negative";
  EXPECT_EQ(v.SetYearFields(nullptr), 0);

  CTavIntervalYM y = Months(kTavIvYear, 4, 36);
  EXPECT_EQ(RaisedBy([&] { y.SetYearMonthFields(&good); }), kBadArguments);
  EXPECT_EQ(SignedMonths(y), 36);
  CTavIntervalYM null(kTavIvMonth);
  // The record carries a minus sign along with the overflow. After the refusal the value must be
  // neither non-NULL nor negative.
  const TavIvMonthRecord overflow{1, 10000};
  EXPECT_EQ(RaisedBy([&] { null.SetMonthFields(&overflow); }), k22015);
  EXPECT_EQ(null.IsNull(), 1);
  EXPECT_EQ(null.IsNegative(), 0);
}

TEST(IntervalYMFields, RecordGettersAndGetData) {
  const CTavIntervalYM v = Months(kTavIvYearToMonth, 4, -30);
  TavIvYearMonthRecord r{};
  ASSERT_EQ(v.GetYearMonthFields(&r), 1);
  EXPECT_EQ(r.sign, 1);
  EXPECT_EQ(r.years, 2u);
  EXPECT_EQ(r.months, 6u);
  // Three 32-bit words: sign, years and months. Qualifiers with one field use two words, hence the
  // 8 bytes for MONTH further down.
  EXPECT_EQ(v.DataSize(), 12);

  uint8_t bytes[16];
  // The fill byte shows that GetData stops after the 12 bytes of data although 16 were allowed.
  std::memset(bytes, 0xEE, sizeof bytes);
  ASSERT_EQ(v.GetData(bytes, 0, 16), 12);
  uint32_t words[3];
  std::memcpy(words, bytes, 12);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);
  EXPECT_EQ(words[2], 6u);
  EXPECT_EQ(bytes[12], 0xEE);
  // The count is limited to what remains after the offset: 12 - 4 = 8 bytes, beginning with the
  // years word. A request may also end inside a word, as the two bytes read from offset 8 do.
  ASSERT_EQ(v.GetData(bytes, 4, 100), 8);
  std::memcpy(words, bytes, 8);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(v.GetData(bytes, 8, 2), 2);
  // An offset equal to the data size leaves nothing to copy and answers 0, the same as a negative
  // offset, a zero length, a null buffer or a NULL value.
  EXPECT_EQ(v.GetData(bytes, 12, 4), 0);
  EXPECT_EQ(v.GetData(bytes, -1, 4), 0);
  EXPECT_EQ(v.GetData(bytes, 0, 0), 0);
  EXPECT_EQ(v.GetData(nullptr, 0, 4), 0);
  EXPECT_EQ(CTavIntervalYM(kTavIvYearToMonth).GetData(bytes, 0, 4), 0);

  const CTavIntervalYM months = Months(kTavIvMonth, 4, 30);
  EXPECT_EQ(months.DataSize(), 8);
  ASSERT_EQ(months.GetData(bytes, 0, 8), 8);
  std::memcpy(words, bytes, 8);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 30u);
  // The record is filled with 9 beforehand, so a year of 0 proves that the getter wrote it.
  TavIvYearRecord yr{9, 9};
  ASSERT_EQ(months.GetYearFields(&yr), 1);
  EXPECT_EQ(yr.years, 0u) << "MONTH has no year field";
  EXPECT_EQ(CTavIntervalYM(kTavIvMonth).GetMonthFields(reinterpret_cast<TavIvMonthRecord*>(words)), 0);
}

// --- Fitting and Assign -------------------------------------------------------------------------

TEST(IntervalYMFit, OperatorFitsToTheQualifier) {
  struct Case {
    const char* name;
    int32_t code;
    uint32_t p;
    int64_t source;
    TavConditionCode raised;
    int64_t result;
  };
  // Fitting into YEAR drops the months that do not make a full year, toward zero: 30 gives 2 years
  // = 24, and -30 gives -24. The digits are checked after that, so 119 months fit YEAR(1) as 9
  // years = 108, while 130 make 10 years and do not. For two year digits the limit is 99 * 12 + 11
  // = 1199.
  const Case cases[] = {
      {"ThirtyMonthsIntoYear", kTavIvYear, 4, 30, 0, 24},
      {"NegativeIntoYear", kTavIvYear, 4, -30, 0, -24},
      {"TenYearsIntoYearOne", kTavIvYear, 1, 130, k22015, 0},
      {"NineYearsIntoYearOne", kTavIvYear, 1, 119, 0, 108},
      {"IntoYearToMonth", kTavIvYearToMonth, 2, 1199, 0, 1199},
      {"IntoYearTwoToMonthOverflow", kTavIvYearToMonth, 2, 1200, k22015, 0},
      {"IntoMonthTwo", kTavIvMonth, 2, 99, 0, 99},
      {"IntoMonthTwoOverflow", kTavIvMonth, 2, 100, k22015, 0},
  };
  for (const Case& c : cases) {
    const CTavIntervalYM source = Months(kTavIvMonth, 6, c.source);
    CTavIntervalYM target(c.code, c.p);
    EXPECT_EQ(RaisedBy([&] { target = source; }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_EQ(target.IsNull(), 1) << c.name << ": a refused fit leaves a NULL target NULL";
      continue;
    }
    EXPECT_EQ(SignedMonths(target), c.result) << c.name;
  }
  // The refused source is negative and the target positive, so the check also catches a sign
  // changed before the refusal.
  CTavIntervalYM held = Months(kTavIvYear, 1, 12);
  EXPECT_EQ(RaisedBy([&] { held = Months(kTavIvMonth, 6, -130); }), k22015);
  EXPECT_EQ(SignedMonths(held), 12);
  // A NULL source is accepted and clears the value, although the two qualifiers differ.
  held = CTavIntervalYM(kTavIvMonth);
  EXPECT_EQ(held.IsNull(), 1);
  EXPECT_EQ(held.IntervalCode(), kTavIvYear) << "fitting keeps the own qualifier";
}

TEST(IntervalYMFit, AssignBySourceClass) {
  CTavChar text(10);  // padded: "2-6" and seven blanks
  ASSERT_EQ(text.SetText("2-6", 4), 1);
  CTavChar badText(10);
  ASSERT_EQ(badText.SetText("2-x", 4), 1);
  CTavBit bits;
  // The bit value holds data, so its refusal cannot be confused with the path on which a NULL
  // source simply makes the target NULL.
  const uint8_t bitBytes[] = {0xA0};
  ASSERT_EQ(bits.SetBinary(bitBytes, 1, nullptr), 1);
  // Fractions are cut toward zero before the field is set: -3.7 becomes -3 and gives -36 months
  // under YEAR, and 2.9 becomes 2.
  const CExact seven(7, 0), minusThree(-3.7, 1);
  const CApprox approx(2.9, 0);
  const CTavIntervalYM thirty = Months(kTavIvMonth, 6, 30);
  const CTavIntervalYM nullMonth(kTavIvMonth);

  struct Case {
    const char* name;
    int32_t code;
    const CTavValue* source;
    TavConditionCode raised;
    // Compared only when nothing was raised; a raising Assign returns no answer.
    int answer;
    int64_t result;  // when answered 1 and not NULL
    bool null;
  };
  const Case cases[] = {
      {"NullSourceGivesNull", kTavIvYearToMonth, &nullMonth, 0, 1, 0, true},
      {"NumberIntoMonth", kTavIvMonth, &seven, 0, 1, 7, false},
      {"NegativeNumberIntoYear", kTavIvYear, &minusThree, 0, 1, -36, false},
      {"ApproximateIntoMonth", kTavIvMonth, &approx, 0, 1, 2, false},
      {"NumberIntoYearToMonth", kTavIvYearToMonth, &seven, k37155, 0, 0, true},
      {"IntervalIntoYear", kTavIvYear, &thirty, 0, 1, 24, false},
      {"TextIntoYearToMonth", kTavIvYearToMonth, &text, 0, 1, 30, false},
      {"BadTextIntoYearToMonth", kTavIvYearToMonth, &badText, k22018, 0, 0, true},
      {"BitsAreRefused", kTavIvMonth, &bits, k37155, 0, 0, true},
  };
  for (const Case& c : cases) {
    // The target starts NULL, which is why refused rows expect NULL afterwards. That a held value
    // survives a refusal is checked after the loop.
    CTavIntervalYM v(c.code);
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = v.Assign(c.source); }), c.raised) << c.name;
    if (!c.raised) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    EXPECT_EQ(v.IsNull(), c.null ? 1 : 0) << c.name;
    if (!c.null) {
      EXPECT_EQ(SignedMonths(v), c.result) << c.name;
    }
  }
  CTavIntervalYM v(kTavIvMonth, 2);
  // -100 breaks the limit of MONTH(2) and has the opposite sign of the held 5, so storing the sign
  // before the check would be noticed.
  const CExact big(-100, 0);
  ASSERT_EQ(v.SetLong(5), 1);
  EXPECT_EQ(RaisedBy([&] { v.Assign(&big); }), k22015);
  EXPECT_EQ(SignedMonths(v), 5) << "a refused number changes neither months nor sign";
  // A null pointer is refused with 0, unlike a NULL value, which is a valid source and answers 1.
  EXPECT_EQ(v.Assign(nullptr), 0);
}

// --- Arithmetic -----------------------------------------------------------------------------

void ExpectMonthSix(const CTavIntervalYM& r) {
  // Arithmetic results have the type MONTH(6) whatever the operands' qualifiers are, and this
  // holds for NULL results as well.
  EXPECT_EQ(r.IntervalCode(), kTavIvMonth);
  EXPECT_EQ(r.LeadingPrecision(), 6);
}

TEST(IntervalYMArithmetic, AddAndSubtractGiveMonthSix) {
  const CTavIntervalYM sum = Months(kTavIvYear, 4, 12).Add(Months(kTavIvMonth, 4, 5));
  ExpectMonthSix(sum);
  EXPECT_EQ(SignedMonths(sum), 17);
  EXPECT_EQ(Text(sum), "000017");
  const CTavIntervalYM diff = Months(kTavIvMonth, 4, 1).Subtract(Months(kTavIvMonth, 4, 3));
  ExpectMonthSix(diff);
  EXPECT_EQ(SignedMonths(diff), -2);
  EXPECT_EQ(diff.IsNegative(), 1);
  EXPECT_EQ(SignedMonths(Months(kTavIvMonth, 4, -5).Add(Months(kTavIvMonth, 4, 5))), 0);
  // A sum of zero has no minus sign, even when the left operand was negative.
  EXPECT_EQ(Months(kTavIvMonth, 4, -5).Add(Months(kTavIvMonth, 4, 5)).IsNegative(), 0);
  // No MONTH(6) bound on sums.
  EXPECT_EQ(SignedMonths(Months(kTavIvMonth, 6, 999999).Add(Months(kTavIvMonth, 6, 999999))), 1999998);

  // A NULL operand on either side makes the result NULL, without raising.
  const CTavIntervalYM null(kTavIvMonth);
  EXPECT_EQ(null.Add(Months(kTavIvMonth, 4, 1)).IsNull(), 1);
  ExpectMonthSix(Months(kTavIvMonth, 4, 1).Subtract(null));
  EXPECT_EQ(Months(kTavIvMonth, 4, 1).Subtract(null).IsNull(), 1);
}

// A MONTH(6) value of `months` as a peer may send it (beyond MONTH(6)).
CTavIntervalYM Received(uint32_t months, int32_t negative = 0) {
  // The field setters stop at six digits, so a count near the 31-bit limit can only come from a
  // record, where Unmarshal limits the count to 31 bits and not to the precision.
  std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
    m.PutInt(0, kTavIvMonth);
    m.PutUInt(1, 6);
    // The sign item is added only for negative values, as in the records the class writes itself;
    // without it the sign is positive.
    if (negative) m.PutInt(3, negative);
    m.PutULong(4, months);
  });
  CTavIntervalYM v(kTavIvMonth, 6);
  EXPECT_EQ(v.Unmarshal(record.data(), uint32_t(record.size())), 1);
  return v;
}

TEST(IntervalYMArithmetic, SumsBeyondThirtyOneBitsRaise) {
  const CTavIntervalYM most = Received(uint32_t(INT32_MAX));
  // The result is built by emplace, because assigning to an existing interval would fit it to that
  // target's qualifier and could raise on its own. An empty optional also proves that the raising
  // call produced no value.
  std::optional<CTavIntervalYM> r;
  EXPECT_EQ(RaisedBy([&] { r.emplace(most.Add(Months(kTavIvMonth, 4, 1))); }), k22015);
  // -2147483647 - 1 would still fit a signed 32-bit integer, but the value stores a sign and a
  // magnitude of at most 2147483647, so this must raise too.
  EXPECT_EQ(RaisedBy([&] { r.emplace(Received(uint32_t(INT32_MAX), 1).Subtract(Months(kTavIvMonth, 4, 1))); }),
            k22015);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(SignedMonths(most.Subtract(Months(kTavIvMonth, 4, 1))), INT32_MAX - 1);
}

TEST(IntervalYMArithmetic, MultiplyByNumbers) {
  struct Case {
    const char* name;
    int64_t months;
    double x;
    bool approximate;
    TavConditionCode raised;
    int64_t result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Products are truncated toward zero: 10 * 0.35 = 3.5 gives 3 and 10 * -0.35 gives -3. Unlike
  // sums, they are limited to the six digits of MONTH(6), so 10 * 100000 = 1000000 is refused.
  // 1000 * 1e7 = 1e10 would not even fit 32 bits, and NaN and infinity must be caught before any
  // conversion to an integer.
  const Case cases[] = {
      {"TenTimesOneAndAHalf", 10, 1.5, false, 0, 15},
      {"TenTimesPointThreeFiveTruncates", 10, 0.35, false, 0, 3},
      {"NegativeTruncatesTowardZero", 10, -0.35, true, 0, -3},
      {"NegativeIntervalTimesNegative", -10, -2, false, 0, 20},
      {"ProductOfAMillionOverflows", 10, 100000, true, k22015, 0},
      {"ProductBeyondThirtyOneBits", 1000, 1e7, true, k22015, 0},
      {"NaNIsOverflow", 10, nan, true, k22015, 0},
      {"InfinityIsOverflow", 10, inf, true, k22015, 0},
  };
  for (const Case& c : cases) {
    const CTavIntervalYM v = Months(kTavIvMonth, 6, c.months);
    std::optional<CTavIntervalYM> r;
    // The flag chooses the number class, so both the exact and the approximate argument types are
    // exercised with the same expectations.
    if (c.approximate)
      EXPECT_EQ(RaisedBy([&] { r.emplace(v.Multiply(CApprox(c.x, 0))); }), c.raised) << c.name;
    else
      EXPECT_EQ(RaisedBy([&] { r.emplace(v.Multiply(CExact(c.x, 2))); }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_FALSE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value());
    ExpectMonthSix(*r);
    EXPECT_EQ(SignedMonths(*r), c.result) << c.name;
    // The free form with the number on the left is the same product.
    EXPECT_EQ(SignedMonths(Multiply(CApprox(c.x, 0), v)), c.result) << c.name;
  }
  const CTavIntervalYM null = CTavIntervalYM(kTavIvMonth).Multiply(CExact(2, 0));
  ExpectMonthSix(null);
  EXPECT_EQ(null.IsNull(), 1);
  // A NULL factor gives a NULL product, even though the number object was constructed with the
  // value 2.
  EXPECT_EQ(Months(kTavIvMonth, 4, 3).Multiply(CExact(2, 0, true)).IsNull(), 1);
}

TEST(IntervalYMArithmetic, MultiplyByLongs) {
  const CTavIntervalYM v = Months(kTavIvYearToMonth, 4, 10);
  const CTavIntervalYM r = v.Multiply(-3);
  ExpectMonthSix(r);
  EXPECT_EQ(SignedMonths(r), -30);
  EXPECT_EQ(SignedMonths(Multiply(4, v)), 40);
  std::optional<CTavIntervalYM> big;
  EXPECT_EQ(RaisedBy([&] { big.emplace(v.Multiply(100000)); }), k22015) << "10^6 months is beyond MONTH(6)";
  // The magnitude of this product is just under 2^62, so it fits 64-bit arithmetic but would wrap
  // in 32 bits and could then look like a small valid count.
  EXPECT_EQ(RaisedBy([&] { big.emplace(Received(uint32_t(INT32_MAX)).Multiply(INT32_MIN)); }), k22015);
  EXPECT_FALSE(big.has_value());
}

TEST(IntervalYMArithmetic, DivideByLongsAndNumbers) {
  const CTavIntervalYM ten = Months(kTavIvMonth, 4, 10);
  const CTavIntervalYM minusTen = Months(kTavIvMonth, 4, -10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Points to one of the two operands above, which must outlive the table.
    const CTavIntervalYM* v;
    // Wrapping each division in a function lets one table cover the overloads for long, exact and
    // approximate divisors.
    std::function<CTavIntervalYM(const CTavIntervalYM&)> divide;
    TavConditionCode raised;
    int64_t result;
  };
  // Quotients are truncated toward zero, so 10 / 4 gives 2 and -10 / 4 gives -2. A divisor of 0.5
  // would be 0 if read through AsLong; it must not count as division by zero and gives 10 / 0.5 =
  // 20. Dividing by 1e-9 gives 1e10, which is an overflow, and NaN counts as overflow, not as
  // zero.
  const Case cases[] = {
      {"ByLongFour", &ten, [](const CTavIntervalYM& v) { return v.Divide(4); }, 0, 2},
      {"NegativeByLongTruncatesTowardZero", &minusTen, [](const CTavIntervalYM& v) { return v.Divide(4); }, 0, -2},
      {"ByLongMinusThree", &ten, [](const CTavIntervalYM& v) { return v.Divide(-3); }, 0, -3},
      {"ByLongZero", &ten, [](const CTavIntervalYM& v) { return v.Divide(0); }, k22012, 0},
      {"ByWholeExactNumber", &ten, [](const CTavIntervalYM& v) { return v.Divide(CExact(3, 0)); }, 0, 3},
      {"ByExactZero", &ten, [](const CTavIntervalYM& v) { return v.Divide(CExact(0, 0)); }, k22012, 0},
      {"ByExactHalfIsNotByZero", &ten, [](const CTavIntervalYM& v) { return v.Divide(CExact(0.5, 1)); }, 0, 20},
      {"ByApproximate", &ten, [](const CTavIntervalYM& v) { return v.Divide(CApprox(4, 0)); }, 0, 2},
      {"ByApproximateZero", &ten, [](const CTavIntervalYM& v) { return v.Divide(CApprox(0, 0)); }, k22012, 0},
      {"ByTinyOverflows", &ten, [](const CTavIntervalYM& v) { return v.Divide(CApprox(1e-9, 0)); }, k22015, 0},
      {"ByNaNOverflows", &ten, [&](const CTavIntervalYM& v) { return v.Divide(CApprox(nan, 0)); }, k22015, 0},
  };
  for (const Case& c : cases) {
    std::optional<CTavIntervalYM> r;
    EXPECT_EQ(RaisedBy([&] { r.emplace(c.divide(*c.v)); }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_FALSE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value());
    ExpectMonthSix(*r);
    EXPECT_EQ(SignedMonths(*r), c.result) << c.name;
  }
  EXPECT_EQ(CTavIntervalYM(kTavIvMonth).Divide(0).IsNull(), 1) << "a NULL operand is no division";
  // A NULL divisor is recognised before the zero check, so this gives NULL although the number was
  // constructed with 0.
  EXPECT_EQ(ten.Divide(CApprox(0, 0, true)).IsNull(), 1);
}

TEST(IntervalYMArithmetic, NegateFlipsTheSignOfAValue) {
  CTavIntervalYM v = Months(kTavIvMonth, 4, 5);
  // Negate changes the value in place and returns the value itself, which lets the comparison
  // cases below chain it onto a temporary.
  EXPECT_EQ(&v.Negate(), &v);
  EXPECT_EQ(SignedMonths(v), -5);
  v.Negate();
  EXPECT_EQ(SignedMonths(v), 5);
  CTavIntervalYM null(kTavIvMonth);
  // A NULL value takes no sign, so it still reports itself as not negative.
  null.Negate();
  EXPECT_EQ(null.IsNull(), 1);
  EXPECT_EQ(null.IsNegative(), 0);
}

// --- Comparison ---------------------------------------------------------------------------

TEST(IntervalYMCompare, ComparesSignedMonthCounts) {
  struct Case {
    const char* name;
    CTavIntervalYM a, b;
    // The expected answers, in the order in which the loop checks them.
    int gt, ge, eq, le, lt, ne;
  };
  const CTavIntervalYM null(kTavIvMonth);
  // Values are compared by their signed month count and not by qualifier, so 24 months under YEAR
  // equal 24 under MONTH. Minus zero equals zero, which rules out comparing the sign before the
  // magnitude. With a NULL on either side all six comparisons answer 0, so IsNotEqual cannot be
  // written as the opposite of IsEqual.
  const Case cases[] = {
      {"MinusOneLessThanFive", Months(kTavIvMonth, 4, -1), Months(kTavIvMonth, 4, 5), 0, 0, 0, 1, 1, 1},
      {"TwoYearsEqualsTwentyFourMonths", Months(kTavIvYear, 4, 24), Months(kTavIvMonth, 4, 24), 0, 1, 1, 1, 0, 0},
      {"MinusOneLessThanMinusZero", Months(kTavIvMonth, 4, -1), Months(kTavIvMonth, 4, 0).Negate(), 0, 0, 0, 1, 1, 1},
      {"MinusZeroEqualsZero", Months(kTavIvMonth, 4, 0).Negate(), Months(kTavIvMonth, 4, 0), 0, 1, 1, 1, 0, 0},
      {"YearToMonthGreater", Months(kTavIvYearToMonth, 4, 30), Months(kTavIvYear, 4, 24), 1, 1, 0, 0, 0, 1},
      {"NullLeft", null, Months(kTavIvMonth, 4, 0), 0, 0, 0, 0, 0, 0},
      {"NullRight", Months(kTavIvMonth, 4, 0), null, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IsGreater(c.b), c.gt) << c.name;
    EXPECT_EQ(c.a.IsGreaterEqual(c.b), c.ge) << c.name;
    EXPECT_EQ(c.a.IsEqual(c.b), c.eq) << c.name;
    EXPECT_EQ(c.a.IsLessEqual(c.b), c.le) << c.name;
    EXPECT_EQ(c.a.IsLess(c.b), c.lt) << c.name;
    EXPECT_EQ(c.a.IsNotEqual(c.b), c.ne) << c.name;
  }
}

// --- Value record ---------------------------------------------------------------------------

TEST(IntervalYMRecord, FrameRoundTripKeepsQualifierAndValue) {
  struct Case {
    const char* name;
    CTavIntervalYM value;
  };
  // A NULL value with a precision of 3 and a fractional precision of 5 shows that both precisions
  // are kept even when there is no month count.
  CTavIntervalYM withFraction(kTavIvYear, 3);
  withFraction.SetFractionalPrecision(5);
  const Case cases[] = {
      {"MonthSixOf24", Months(kTavIvMonth, 6, 24)},
      {"NullMonthSix", CTavIntervalYM(kTavIvMonth, 6)},
      {"NegativeYearTwoToMonth", Months(kTavIvYearToMonth, 2, -30)},
      {"DefaultYearZero", Months(kTavIvYear, 4, 0)},
      {"NullYearWithFraction", withFraction},
      {"PrecisionZero", Months(kTavIvMonth, 0, 0)},
  };
  for (const Case& c : cases) {
    // The table is const, while the marshalling methods are not, so each case is copied first.
    CTavIntervalYM source(c.value);
    const Frame frame = WriteFrame(source);
    EXPECT_EQ(frame.code, kTavTypeInterval) << c.name;
    // The subcode travels at tag + 1.
    std::vector<uint8_t> message = FrameRecord(source);
    CTavMessage m;
    m.AttachRecord(message.data(), uint32_t(message.size()));
    int32_t subcode = 0;
    // Subcode tag 11 corresponds to a frame at tag 10.
    ASSERT_EQ(m.GetLong(11, &subcode), 1) << c.name;
    EXPECT_EQ(subcode, source.IntervalCode()) << c.name;

    // The receiver is constructed from the subcode alone, so the precisions and the value compared
    // below must have come from the record.
    CTavIntervalYM back(subcode);
    ASSERT_EQ(back.Unmarshal(frame.record.data(), uint32_t(frame.record.size())), 1) << c.name;
    EXPECT_EQ(back.IntervalCode(), source.IntervalCode()) << c.name;
    EXPECT_EQ(back.LeadingPrecision(), source.LeadingPrecision()) << c.name;
    EXPECT_EQ(back.FractionalPrecision(), source.FractionalPrecision()) << c.name;
    EXPECT_EQ(back.IsNull(), source.IsNull()) << c.name;
    EXPECT_EQ(back.IsNegative(), source.IsNegative()) << c.name;
    if (!source.IsNull()) {
      EXPECT_EQ(SignedMonths(back), SignedMonths(source)) << c.name;
    }
    EXPECT_EQ(Literal(back), Literal(source)) << c.name;
  }
}

TEST(IntervalYMRecord, RecordHoldsOnlyWhatDiffersFromDefaults) {
  CTavIntervalYM none;
  // A value without a qualifier has only defaults and takes no bytes. The empty record is its
  // counterpart when reading.
  EXPECT_EQ(none.MarshalSize(), 0u);
  CTavIntervalYM v = Months(kTavIvMonth, 6, -24);
  const std::vector<uint8_t> record = Marshalled(v);
  CTavMessage m;
  m.AttachRecord(record.data(), uint32_t(record.size()));
  int32_t code = 0, sign = 0;
  uint32_t leading = 0, months = 0;
  EXPECT_EQ(m.GetLong(0, &code), 1);
  EXPECT_EQ(m.GetULong(1, &leading), 1);
  // The fractional precision at tag 2 is left out because it has its default value.
  EXPECT_EQ(m.Find(2), 0);
  EXPECT_EQ(m.GetLong(3, &sign), 1);
  EXPECT_EQ(m.GetULong(4, &months), 1);
  EXPECT_EQ(code, kTavIvMonth);
  EXPECT_EQ(leading, 6u);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(months, 24u);

  CTavIntervalYM positive = Months(kTavIvYear, 4, 36);
  const std::vector<uint8_t> small = Marshalled(positive);
  m.AttachRecord(small.data(), uint32_t(small.size()));
  // A leading precision of 4 and a positive sign are defaults and are not written; the month count
  // is.
  EXPECT_EQ(m.Find(1), 0);
  EXPECT_EQ(m.Find(3), 0);
  EXPECT_EQ(m.Find(4), 1);
}

TEST(IntervalYMRecord, UnmarshalRefusesWhatTheClassCannotHold) {
  struct Item {
    uint16_t tag;
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
  };
  // Most rows pair a valid code 2 with one item that breaks a rule, so only that item can cause
  // the refusal. 0xFFFFFFFF is -1 when the code is read as a signed number, and 0x80000000 is one
  // above the largest 31-bit count. A sign without a month count is refused, as is a month count
  // without a qualifier.
  const Case cases[] = {
      {"LeadingPrecisionSeven", {{0, 2}, {1, 7}, {4, 5}}},
      {"HugeLeadingPrecision", {{0, 2}, {1, 0xFFFFFFFF}}},
      {"FractionalPrecisionNine", {{0, 2}, {2, 9}}},
      {"DayTimeCode", {{0, 3}, {4, 5}}},
      {"NegativeCode", {{0, 0xFFFFFFFF}}},
      {"SignTwo", {{0, 2}, {3, 2}, {4, 5}}},
      {"SignWithoutMonths", {{0, 2}, {3, 1}}},
      {"MonthsWithoutQualifier", {{4, 5}}},
      {"MonthsBeyondThirtyOneBits", {{0, 2}, {4, 0x80000000u}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      for (const Item& item : c.items) m.PutULong(item.tag, item.value);
    });
    // The start value differs from the records in qualifier, precision, sign and count. Unmarshal
    // therefore has to check the whole record before it stores anything, or one of the checks
    // below fails.
    CTavIntervalYM v = Months(kTavIvYearToMonth, 2, -30);
    EXPECT_EQ(RaisedBy([&] { v.Unmarshal(record.data(), uint32_t(record.size())); }), kInternal) << c.name;
    EXPECT_EQ(v.IntervalCode(), kTavIvYearToMonth) << c.name;
    EXPECT_EQ(v.LeadingPrecision(), 2) << c.name;
    EXPECT_EQ(SignedMonths(v), -30) << c.name;
  }
  CTavIntervalYM v(kTavIvMonth);
  // These bytes do not form a record, so the refusal comes before any single item is judged.
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(garbage, sizeof garbage); }), kInternal);
  // An item of the wrong type.
  const std::vector<uint8_t> text = WriteRecord([](CTavMessage& m) { m.PutString(4, "24"); });
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(text.data(), uint32_t(text.size())); }), kInternal);
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.IntervalCode(), kTavIvMonth);
}

TEST(IntervalYMRecord, EmptyRecordGivesTheDefaults) {
  CTavIntervalYM v = Months(kTavIvMonth, 6, 24);
  // A null pointer with length 0 is an accepted record, not an error. It resets the value
  // completely, dropping the qualifier as well, so a new qualifier is needed before a value can be
  // set again.
  ASSERT_EQ(v.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.IntervalCode(), 0);
  EXPECT_EQ(v.LeadingPrecision(), 4);
}

}  // namespace
