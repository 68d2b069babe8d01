// Tests of day-time interval values: the text form in both directions, the
// field setters, getters and records, fitting to a qualifier, arithmetic and
// comparison, the time-of-day helpers and the value record.
#include "tav/values/intervaldt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/num.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

using DT = CTavIntervalDT;
// The tables below use 0 for "nothing raised" and test these codes with a plain `if (c.raised)`,
// so a code that equalled 0 would silently turn its rows into accepted ones.
constexpr TavConditionCode k22005 = DT::kErrAssignment;
constexpr TavConditionCode k22012 = DT::kErrDivisionByZero;
constexpr TavConditionCode k22014 = DT::kErrIntervalFormat;
constexpr TavConditionCode k22015 = DT::kErrFieldOverflow;
constexpr TavConditionCode k22018 = DT::kErrCharacterValue;
constexpr TavConditionCode k37006 = DT::kErrIntervalString;
constexpr TavConditionCode k37155 = DT::kErrCannotCast;
// Mostly used as bad numeric input, but in the round-trip table near the end NaN seconds mark a
// row whose value stays NULL.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Installs a diagnostics area for the test's duration and reports what was
// posted into it.
class Posted {
 public:
  // The thread slot gets the address of the member, so the object has to stay where it is and live
  // until the last raise under test is over.
  Posted() {
    mArea.Create(10);
    TavSetThreadSlot(1, &mArea);
  }
  // The slot is emptied before mArea itself is destroyed, because a destructor body runs ahead of
  // the members' destructors. It sets null instead of restoring a former pointer, so two Posted
  // objects must not overlap in one thread; the table loops create one per iteration.
  ~Posted() { TavSetThreadSlot(1, nullptr); }
  // Reads from the highest index down to 0. With an empty area the loop starts at -1 and the
  // vector stays empty, which is how the tests assert that a condition was thrown without being
  // posted.
  std::vector<TavConditionCode> Codes() const {
    std::vector<TavConditionCode> codes;
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) codes.push_back(mArea.Code(i));
    return codes;
  }

 private:
  CTavDDA mArea;
};

// Numbers of the next issue's classes stand in as test-local subclasses of
// the numeric bases holding a double.
template <class Base>
class TestNumber : public Base {
 public:
  // Only the constructor taking a double calls SetNotNull, so `Exact()` and `Approx()` are the
  // NULL operands of the tests below.
  TestNumber() : Base(15, 6) {}
  explicit TestNumber(double v) : Base(15, 6), mValue(v) { this->SetNotNull(); }
  // Hands a heap copy to the caller, who has to delete it.
  CTavValue* Clone() const override { return new TestNumber(*this); }
  // The record and print overrides are inert: nothing is written or read, and Unmarshal still
  // answers 1. The class is therefore fit to be an operand, not a subject of the record tests.
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  // One template serves both kinds of number, so the type code is chosen by the base: decimal for
  // CTavExactNum, double for CTavApproxNum.
  int32_t TypeCode() const override { return this->IsExact() ? kTavTypeDecimal : kTavTypeDouble; }
  int PrintType(CTavUcStr*) const override { return 0; }
  int PrintLiteral(CTavUcStr*) const override { return 0; }
  // The conversion drops the fraction toward zero, so 2.7 gives 2 and -1.5 gives -1. It is defined
  // only while the result fits 32 bits.
  int32_t AsLong() const override { return this->IsNull() ? 0 : int32_t(mValue); }
  double AsDouble() const override { return this->IsNull() ? 0 : mValue; }

 private:
  double mValue = 0;
};
using Exact = TestNumber<CTavExactNum>;
using Approx = TestNumber<CTavApproxNum>;

// Each UTF-16 unit is cut to one char, which is exact only for ASCII; interval texts and literals
// consist of digits, punctuation and keywords. A null text pointer gives an empty string.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (const char16_t* p = s.Text(); p && *p; ++p) out.push_back(char(*p));
  return out;
}

// The text form ("NULL" when GetText refuses).
std::string Text(const DT& v) {
  // GetText leaves out the terminator when the text exactly fills the size. The zeroed 64 bytes
  // exceed the longest form, such as "-999999 23:59:59.12345678" with 25 characters, so the result
  // always ends in a zero.
  char buffer[64] = {};
  if (v.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

// The answer of PrintLiteral is ignored on purpose of the comparison: a NULL value still prints,
// as lower-case "null", unlike the upper-case "NULL" of Text above.
std::string Literal(const DT& v) {
  CTavUcStr s;
  v.PrintLiteral(&s);
  return Narrow(s);
}

// A value of `code` holding the signed total `s`.
DT Holding(int32_t code, double s, uint32_t p = 4, uint32_t f = 0) {
  // SetSignedSeconds takes one signed number, while the class reports it as a magnitude from
  // Seconds() and a flag from IsNegative(). It neither cuts the total to the end field nor checks
  // the leading precision, so an HOUR value can hold 10799 seconds here. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  DT v(code, p, f);
  EXPECT_EQ(v.SetSignedSeconds(s), 1);
  return v;
}

// The size passed includes the terminating zero, as the + 1 shows; tests of other sizes call
// SetText directly.
int Parse(DT& v, const char* text) { return v.SetText(text, int32_t(std::strlen(text)) + 1); }

// --- Construction and qualifier ---------------------------------------------------

TEST(IntervalDTConstruct, DefaultIsANullValueWithoutQualifier) {
  DT v;
  EXPECT_EQ(v.TypeCode(), kTavTypeInterval);
  EXPECT_EQ(v.IntervalCode(), 0);
  EXPECT_EQ(v.LeadingPrecision(), 4);
  EXPECT_EQ(v.FractionalPrecision(), 0);
  EXPECT_EQ(v.IsNegative(), 0);
  EXPECT_TRUE(v.IsNull());
}

TEST(IntervalDTConstruct, CodeAndPrecisionsGoThroughTheQualifierSetters) {
  // 6 and 8 are the largest precisions accepted. The next values, 7 and 9, are used for `b` below
  // and also appear as refused items in the Unmarshal test at the end.
  DT a(kTavIvDayToSecond, 6, 8);
  EXPECT_EQ(a.IntervalCode(), kTavIvDayToSecond);
  EXPECT_EQ(a.LeadingPrecision(), 6);
  EXPECT_EQ(a.FractionalPrecision(), 8);
  EXPECT_TRUE(a.IsNull());
  DT b(kTavIvSecond, 7, 9);  // out of range: the defaults
  EXPECT_EQ(b.LeadingPrecision(), 4);
  EXPECT_EQ(b.FractionalPrecision(), 0);
}

TEST(IntervalDTConstruct, YearMonthCodeRaisesBadArguments) {
  for (int32_t code : {kTavIvYear, kTavIvMonth, kTavIvYearToMonth}) {
    // A constructor has no answer to give, so a year-month code is reported by raising;
    // SetQualifier in the next test answers 0 for the same codes. RaisedBy runs the call and
    // yields the condition code, or 0 if none was raised.
    EXPECT_EQ(RaisedBy([&] { DT v(code); }), kTavErrBadArguments) << code;
    DT returned(code);  // no TRY level and no frame: the raise returns
    // When the raise returns, the constructor goes on and leaves the value without a qualifier
    // instead of keeping the refused code.
    EXPECT_EQ(returned.IntervalCode(), 0) << code;
  }
}

TEST(IntervalDTConstruct, SetQualifierRefusesYearMonthCodes) {
  DT v(kTavIvHour);
  // A refusal must leave the former qualifier in place, so the HOUR code is checked again before a
  // valid change is made.
  EXPECT_EQ(v.SetQualifier(kTavIvYearToMonth), 0);
  EXPECT_EQ(v.IntervalCode(), kTavIvHour);
  EXPECT_EQ(v.SetQualifier(kTavIvMinuteToSecond), 1);
  EXPECT_EQ(v.IntervalCode(), kTavIvMinuteToSecond);
}

TEST(IntervalDTConstruct, CloneAndCopyKeepQualifierSignAndTotal) {
  // The quarter second is exact in binary, so the total can be compared with EXPECT_EQ. Precisions
  // 3 and 2 differ from the defaults 4 and 0, which shows that they are copied and not reset.
  DT v = Holding(kTavIvHourToSecond, -4000.25, 3, 2);
  std::unique_ptr<CTavValue> c(v.Clone());
  // Clone returns the base type; the cast proves that the object behind it is a full interval and
  // not a sliced base copy.
  auto* copy = dynamic_cast<DT*>(c.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->IntervalCode(), kTavIvHourToSecond);
  EXPECT_EQ(copy->LeadingPrecision(), 3);
  EXPECT_EQ(copy->FractionalPrecision(), 2);
  EXPECT_EQ(copy->IsNegative(), 1);
  EXPECT_EQ(copy->Seconds(), 4000.25);
  EXPECT_FALSE(copy->IsNull());
  DT n(kTavIvDay);
  EXPECT_TRUE(DT(n).IsNull());
}

// --- Parsing ---------------------------------------------------------------------

struct ParseCase {
  const char* name;
  int32_t code;
  // Leading and fractional precision. The leading field must stay below ten to the power of p, so
  // p = 2 allows at most 99 whole units.
  uint32_t p, f;
  const char* text;
  TavConditionCode raised;  // 0: accepted
  // The magnitude only, with the sign kept apart in `negative`. Both are ignored in rows that
  // expect a condition.
  double seconds;
  int negative;
};

const ParseCase kParseCases[] = {
    {"DayFromOneNumber", kTavIvDay, 4, 0, "5", 0, 432000, 0},
    {"DayIgnoresTheFieldsAfterIt", kTavIvDay, 4, 0, "5 10:20:30", 0, 432000, 0},
    {"DayIgnoresANegativeIgnoredField", kTavIvDay, 4, 0, "5 -3", 0, 432000, 0},
    {"DayToSecondWithFraction", kTavIvDayToSecond, 4, 2, "1 2:3:4.5", 0, 93784.5, 0},
    {"DayToSecondAtFiftyNineSeconds", kTavIvDayToSecond, 4, 0, "1 10:20:59", 0, 123659, 0},
    {"HourToMinuteNegative", kTavIvHourToMinute, 2, 0, "-10:30", 0, 37800, 1},
    {"SecondTakesTheSignOfTheNumber", kTavIvSecond, 2, 3, "-5.25", 0, 5.25, 1},
    {"MinusBeforeAZeroLeadingFieldIsKept", kTavIvDayToSecond, 4, 0, "-0 10:00:00", 0, 36000, 1},
    {"LeadingWhiteSpaceAndPlus", kTavIvHour, 4, 0, "  +7", 0, 25200, 0},
    {"WhiteSpaceAfterTheColon", kTavIvHourToMinute, 4, 0, "10: 30", 0, 37800, 0},
    {"SecondWithExponent", kTavIvMinuteToSecond, 4, 0, "2:1.5e1", 0, 135, 0},
    {"LeadingSecondBelowTheLimit", kTavIvSecond, 2, 0, "99.5", 0, 99.5, 0},
    {"HexIsReadAsItsLeadingZero", kTavIvMinute, 4, 0, "0x10", 0, 0, 0},
    {"TooFewFieldsForDayToSecond", kTavIvDayToSecond, 4, 0, "5 10:20", k37006, 0, 0},
    {"SpaceBeforeColonEndsTheFields", kTavIvHourToMinute, 4, 0, "10 :30", k37006, 0, 0},
    {"IntegerWhereMinutesNeedSeconds", kTavIvMinuteToSecond, 4, 0, "10.5", k37006, 0, 0},
    {"NanIsNoSecondsNumber", kTavIvMinuteToSecond, 4, 0, "12:nan", k37006, 0, 0},
    {"NegativeInnerFieldBeforeTheLast", kTavIvDayToMinute, 4, 0, "1 -2:30", k37006, 0, 0},
    {"NegativeSeconds", kTavIvDayToSecond, 4, 0, "1 2:30:-5", k37006, 0, 0},
    {"NegativeLastIntegerFieldIsOutOfRange", kTavIvDayToMinute, 4, 0, "1 2:-30", k22014, 0, 0},
    {"MinutesAboveFiftyNine", kTavIvHourToMinute, 4, 0, "10:75", k22014, 0, 0},
    {"HoursAboveTwentyThree", kTavIvDayToHour, 4, 0, "1 24", k22014, 0, 0},
    {"SecondsAboveFiftyNine", kTavIvDayToSecond, 4, 0, "1 10:20:59.5", k22014, 0, 0},
    {"InfiniteInnerSeconds", kTavIvDayToSecond, 4, 0, "1 23:59:1e400", k22014, 0, 0},
    {"LeadingFieldOfTenToThePrecision", kTavIvHourToMinute, 2, 0, "100:00", k22015, 0, 0},
    {"LeadingSecondOfTenToThePrecision", kTavIvSecond, 2, 0, "100", k22015, 0, 0},
    {"LeadingFieldBeyondSixtyFourBits", kTavIvDay, 6, 0, "99999999999999999999999", k22015, 0, 0},
    {"NegativeLeadingFieldBeyondThirtyTwoBits", kTavIvMinute, 6, 0, "-4294967297", k22015, 0, 0},
    {"InfiniteLeadingSeconds", kTavIvSecond, 6, 0, "1e999", k22015, 0, 0},
    {"EmptyText", kTavIvDay, 4, 0, "", k22018, 0, 0},
    {"NoNumber", kTavIvDayToSecond, 4, 0, "abc", k22018, 0, 0},
    {"SignWithoutDigits", kTavIvHour, 4, 0, "- 5", k22018, 0, 0},
    {"InfinityWord", kTavIvSecond, 4, 0, "inf", k22018, 0, 0},
    {"NoQualifier", 0, 4, 0, "5", k22018, 0, 0},
};

TEST(IntervalDTParse, TextFormsAreReadByTheQualifier) {
  for (const ParseCase& c : kParseCases) {
    DT v(c.code, c.p, c.f);
    // Neither 0 nor 1, so a call that left by a raise before returning cannot be taken for an
    // answer.
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = Parse(v, c.text); }), c.raised) << c.name;
    if (c.raised) {
      // The value was fresh, hence NULL; a refused text must not leave a partly filled value
      // behind.
      EXPECT_TRUE(v.IsNull()) << c.name;
      continue;
    }
    EXPECT_EQ(answer, 1) << c.name;
    EXPECT_FALSE(v.IsNull()) << c.name;
    // The total is a sum of fields read from decimal text, so the comparison allows a few units in
    // the last place.
    EXPECT_DOUBLE_EQ(v.Seconds(), c.seconds) << c.name;
    EXPECT_EQ(v.IsNegative(), c.negative) << c.name;
  }
}

TEST(IntervalDTParse, AFailedParseKeepsTheOldValue) {
  // In "10:75" the hour is valid and only the minutes are wrong. A parser that stored field by
  // field would have replaced the old ten minutes by the time it failed.
  DT v = Holding(kTavIvHourToMinute, -600);
  EXPECT_EQ(RaisedBy([&] { Parse(v, "10:75"); }), k22014);
  EXPECT_EQ(v.Seconds(), 600);
  EXPECT_EQ(v.IsNegative(), 1);
  EXPECT_EQ(Parse(v, "1:00"), 1);
  EXPECT_EQ(v.Seconds(), 3600);
  // A text without a minus clears the old sign; it is not inherited from the value that was there.
  EXPECT_EQ(v.IsNegative(), 0);
}

TEST(IntervalDTParse, OnlyTheFirstSixtyFourBytesAndTheGivenSizeAreRead) {
  // The digit is byte 65. Only the 64 spaces are looked at, so the text counts as one without a
  // number even though the size passed covers the digit.
  std::string padded(64, ' ');
  padded += "5";
  DT v(kTavIvDay);
  EXPECT_EQ(RaisedBy([&] { v.SetText(padded.c_str(), int32_t(padded.size()) + 1); }), k22018);
  // The size cuts "12" to "1"; the text need not be terminated within it.
  const char unterminated[2] = {'1', '2'};
  EXPECT_EQ(v.SetText(unterminated, 1), 1);
  EXPECT_EQ(v.Seconds(), 86400);
  // A null pointer and a negative size end like an empty text, with the condition for a missing
  // number.
  EXPECT_EQ(RaisedBy([&] { v.SetText(nullptr, 10); }), k22018);
  EXPECT_EQ(RaisedBy([&] { v.SetText("5", -1); }), k22018);
}

TEST(IntervalDTParse, SetStringAndAssignFromCharacterUseTheSameParser) {
  DT v(kTavIvHourToMinute, 2);
  // This path starts from UTF-16 text, the one below from a character value; both must reach the
  // sign and field rules checked in the table above.
  CTavUcStr s(u"-10:30");
  EXPECT_EQ(v.SetString(s), 1);
  EXPECT_EQ(v.Seconds(), 37800);
  EXPECT_EQ(v.IsNegative(), 1);

  CTavChar c(20);
  // Size 6 is the five characters plus the terminator. The padded "03" reads as 3 hours, so the
  // total is 10800 + 900 = 11700 seconds.
  ASSERT_EQ(c.SetText("03:15", 6), 1);
  DT w(kTavIvHourToMinute);
  EXPECT_EQ(w.Assign(&c), 1);
  EXPECT_EQ(w.Seconds(), 3 * 3600 + 15 * 60);
}

// --- Text form and literal --------------------------------------------------------

struct PrintCase {
  const char* name;
  int32_t code;
  uint32_t p, f;
  // Passed to Holding as it is, so one number carries both the magnitude and the sign.
  double seconds;  // signed total
  const char* text;
  // The minus stands before the opening quote here, while in the plain text it is the first
  // character.
  const char* literal;
};

// The leading field takes whatever the lower fields do not hold and is padded with zeros to its
// precision: 7265 seconds are 121 minutes and 5 seconds, printed "0121:05". A fractional precision
// above 0 keeps the point even without digits and drops trailing zeros, giving "05." and "04.5".
// With precision 0 the fraction is cut, so 7.9 prints as "0007". At three digits 3599.9996 rounds
// up to a full hour before the fields are split. Literals omit a leading precision of 4 and a
// fractional one of 0.
const PrintCase kPrintCases[] = {
    {"Day", kTavIvDay, 4, 0, 432000, "0005", "INTERVAL '0005' DAY"},
    {"DayToSecondWithFraction", kTavIvDayToSecond, 4, 2, -93784.5, "-0001 02:03:04.5",
     "INTERVAL -'0001 02:03:04.5' DAY TO SECOND(2)"},
    {"DayToSecondWholeSeconds", kTavIvDayToSecond, 4, 0, 93784.5, "0001 02:03:04", "INTERVAL '0001 02:03:04' DAY TO SECOND"},
    {"HourToMinute", kTavIvHourToMinute, 2, 0, -37800, "-10:30", "INTERVAL -'10:30' HOUR(2) TO MINUTE"},
    {"HourToMinuteTotalHours", kTavIvHourToMinute, 2, 0, 7800, "02:10", "INTERVAL '02:10' HOUR(2) TO MINUTE"},
    {"SecondKeepsThePoint", kTavIvSecond, 2, 3, 5, "05.", "INTERVAL '05.' SECOND(2,3)"},
    {"SecondWholeSeconds", kTavIvSecond, 4, 0, 7.9, "0007", "INTERVAL '0007' SECOND"},
    {"SecondPrecisionZero", kTavIvSecond, 0, 2, 0.5, "0.5", "INTERVAL '0.5' SECOND(0,2)"},
    {"DayToHour", kTavIvDayToHour, 4, 0, 90000, "0001 01", "INTERVAL '0001 01' DAY TO HOUR"},
    {"DayToMinute", kTavIvDayToMinute, 4, 0, 90060, "0001 01:01", "INTERVAL '0001 01:01' DAY TO MINUTE"},
    {"HourToSecond", kTavIvHourToSecond, 4, 1, 3723.25, "0001:02:03.2", "INTERVAL '0001:02:03.2' HOUR TO SECOND(1)"},
    {"MinuteToSecondTotalMinutes", kTavIvMinuteToSecond, 4, 0, 7265, "0121:05", "INTERVAL '0121:05' MINUTE TO SECOND"},
    {"MinuteCountsTotalMinutes", kTavIvMinute, 2, 0, 5400, "90", "INTERVAL '90' MINUTE(2)"},
    {"RoundedFractionCarriesIntoTheFields", kTavIvHourToSecond, 4, 3, 3599.9996, "0001:00:00.",
     "INTERVAL '0001:00:00.' HOUR TO SECOND(3)"},
    {"LargestDay", kTavIvDay, 6, 0, 86399913600.0, "999999", "INTERVAL '999999' DAY(6)"},
};

TEST(IntervalDTPrint, TextFormAndLiteralFollowTheQualifier) {
  for (const PrintCase& c : kPrintCases) {
    DT v = Holding(c.code, c.seconds, c.p, c.f);
    EXPECT_EQ(Text(v), c.text) << c.name;
    EXPECT_EQ(Literal(v), c.literal) << c.name;
    // What is printed reads back to the value it shows.
    DT back(c.code, c.p, c.f);
    EXPECT_EQ(Parse(back, c.text), 1) << c.name;
    // Texts are compared, not totals, since printing can lose a fraction: 7.9 seconds show as
    // "0007" and read back as 7.
    EXPECT_EQ(Text(back), c.text) << c.name;
  }
}

TEST(IntervalDTPrint, SumOfHourAndMinutesPrintsAsDayToSecond) {
  DT hour(kTavIvHour), minutes(kTavIvMinute);
  ASSERT_EQ(Parse(hour, "1"), 1);
  ASSERT_EQ(Parse(minutes, "30"), 1);
  // Neither operand has days or seconds, yet the sum gets its own wide qualifier. That is why the
  // text has six day digits and a bare point for a fraction of zero.
  DT sum = hour.Add(minutes);
  EXPECT_EQ(sum.Seconds(), 5400);
  EXPECT_EQ(Text(sum), "000000 01:30:00.");
  EXPECT_EQ(Literal(sum), "INTERVAL '000000 01:30:00.' DAY(6) TO SECOND(8)");
}

TEST(IntervalDTPrint, NullValueHasNoTextAndPrintsNull) {
  DT v(kTavIvDay);
  char buffer[8];
  // The filler makes any write visible; a NULL value must answer 0 and leave the caller's buffer
  // alone.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(v.GetText(buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 'x');
  CTavUcStr s;
  // The answer 0 does not mean that nothing was printed: the word "null" is in the string all the
  // same. GetString below also answers 0.
  EXPECT_EQ(v.PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  EXPECT_EQ(v.GetString(&s), 0);
}

TEST(IntervalDTPrint, GetTextCutsWithoutTerminatorAndZeroFillsBehindAShortText) {
  DT v = Holding(kTavIvHourToMinute, -37800, 2);  // "-10:30", 6 characters
  char buffer[10];
  std::memset(buffer, 'x', sizeof buffer);
  // Four bytes hold "-10:", the fifth is still the filler. The answer 0 tells the caller that the
  // text was cut, and no terminator is added.
  EXPECT_EQ(v.GetText(buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 5), "-10:x");
  EXPECT_EQ(v.GetText(buffer, 6), 1);  // exactly fits, no terminator
  EXPECT_EQ(std::string(buffer, 7), "-10:30x");
  EXPECT_EQ(v.GetText(buffer, 9), 1);
  // Three zeros fill the size of 9 and the tenth byte stays untouched. The explicit length is
  // needed because a string built from the literal alone would stop at the first zero.
  EXPECT_EQ(std::string(buffer, 10), std::string("-10:30\0\0\0x", 10));
  CTavUcStr s;
  EXPECT_EQ(v.GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "-10:30");
}

// --- Field getters, setters and records -----------------------------------------

TEST(IntervalDTFields, GettersAnswerTheFieldsTheQualifierHas) {
  DT day(kTavIvDay);
  ASSERT_EQ(Parse(day, "5"), 1);
  int32_t n = -1;
  EXPECT_EQ(day.GetDay(&n), 1);
  EXPECT_EQ(n, 5);
  // Reset so that the refused GetHour can be seen to leave the output as it was, not merely to
  // store a zero.
  n = -1;
  EXPECT_EQ(day.GetHour(&n), 0);
  EXPECT_EQ(n, -1);

  DT v(kTavIvDayToSecond, 4, 2);
  ASSERT_EQ(Parse(v, "-1 2:3:4.5"), 1);
  // 9 matches none of the expected results, so an output that GetFields failed to write would be
  // noticed.
  int32_t sign = 9, d = 9, h = 9, m = 9;
  double s = 9;
  EXPECT_EQ(v.GetFields(&sign, &d, &h, &m, &s), 1);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(s, 4.5);

  // Hours lead this qualifier, so they are not reduced by whole days and come out as 30. The 7
  // seconds remain in the stored total but are not shown as a field.
  DT hm = Holding(kTavIvHourToMinute, 30 * 3600 + 15 * 60 + 7);
  EXPECT_EQ(hm.GetFields(&sign, &d, &h, &m, &s), 1);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(m, 15);
  EXPECT_EQ(s, 0);  // not a field of HOUR TO MINUTE
  DT null(kTavIvHour);
  EXPECT_EQ(null.GetFields(&sign, &d, &h, &m, &s), 0);
}

struct SetterCase {
  const char* name;
  int32_t code;
  uint32_t p;
  double before;  // magnitude, < 0: NULL
  char field;     // 'd', 'h', 'm', 's'
  // One column for the four setters: days, hours and minutes are cast to uint32_t, only SetSecond
  // receives the double itself.
  double value;
  TavConditionCode raised;
  double after;
};

// A setter rebuilds the total from the field it gets and the others it keeps. For 93784.5, which
// is one day and 7384.5 seconds, SetDay(2) gives 172800 + 7384, losing the half second.
// Whole-number fields out of range raise k22015 whether leading or inner, unlike the parser, which
// uses k22014 for inner ones. Inner seconds raise k22014; for leading seconds a negative number
// gives k22014 but NaN gives k22015. A field the qualifier lacks is a bad argument.
const SetterCase kSetterCases[] = {
    {"DayAloneReplacesTheTotal", kTavIvDay, 4, 86400 * 3, 'd', 7, 0, 86400 * 7},
    {"DayKeepsTheLowerFieldsWithoutTheFraction", kTavIvDayToSecond, 4, 93784.5, 'd', 2, 0, 2 * 86400 + 7384},
    {"HourLeadingKeepsMinutes", kTavIvHourToMinute, 4, 3600 + 1800, 'h', 5, 0, 5 * 3600 + 1800},
    {"HourInnerKeepsDaysAndMinutes", kTavIvDayToMinute, 4, 86400 + 3600 + 60, 'h', 23, 0, 86400 + 23 * 3600 + 60},
    {"MinuteInnerKeepsHoursAndSeconds", kTavIvHourToSecond, 4, 3600 + 60 + 5, 'm', 59, 0, 3600 + 59 * 60 + 5},
    {"SecondInnerKeepsMinutes", kTavIvMinuteToSecond, 4, 125, 's', 59, 0, 179},
    {"SecondLeading", kTavIvSecond, 2, 1, 's', 99.25, 0, 99.25},
    {"NullValueKeepsNothing", kTavIvDayToHour, 4, -1, 'h', 5, 0, 5 * 3600},
    {"LeadingDayOfTenToThePrecision", kTavIvDay, 2, 0, 'd', 100, k22015, 0},
    {"InnerHourAboveTwentyThree", kTavIvDayToHour, 4, 0, 'h', 24, k22015, 0},
    {"InnerMinuteAboveFiftyNine", kTavIvHourToMinute, 4, 0, 'm', 60, k22015, 0},
    {"InnerSecondAboveFiftyNine", kTavIvDayToSecond, 4, 0, 's', 59.5, k22014, 0},
    {"InnerSecondNegative", kTavIvDayToSecond, 4, 0, 's', -1, k22014, 0},
    {"InnerSecondNaN", kTavIvHourToSecond, 4, 0, 's', kNaN, k22014, 0},
    {"LeadingSecondNegative", kTavIvSecond, 4, 0, 's', -1, k22014, 0},
    {"LeadingSecondNaN", kTavIvSecond, 4, 0, 's', kNaN, k22015, 0},
    {"DayOnAnHourQualifier", kTavIvHour, 4, 0, 'd', 1, kTavErrBadArguments, 0},
    {"SecondOnADayToMinute", kTavIvDayToMinute, 4, 0, 's', 1, kTavErrBadArguments, 0},
    {"MinuteWithoutQualifier", 0, 4, 0, 'm', 1, kTavErrBadArguments, 0},
};

TEST(IntervalDTFields, FieldSettersCheckTheirRangeAndKeepTheOtherFields) {
  for (const SetterCase& c : kSetterCases) {
    DT v(c.code, c.p);
    // A negative `before` skips this and leaves the value NULL. Rows starting from 0 all expect a
    // condition, so the sign of a zero is never compared.
    if (c.before >= 0) v.SetSignedSeconds(-c.before);  // negative: the setters keep the sign
    int answer = 0;
    const TavConditionCode raised = RaisedBy([&] {
      switch (c.field) {
        case 'd': answer = v.SetDay(uint32_t(c.value)); break;
        case 'h': answer = v.SetHour(uint32_t(c.value)); break;
        case 'm': answer = v.SetMinute(uint32_t(c.value)); break;
        default: answer = v.SetSecond(c.value); break;
      }
    });
    EXPECT_EQ(raised, c.raised) << c.name;
    if (c.raised) {
      // A failed setter must neither fill a NULL value nor empty a filled one.
      EXPECT_EQ(v.IsNull(), c.before < 0) << c.name;
      if (c.before >= 0) {
        EXPECT_EQ(v.Seconds(), c.before) << c.name;
      }
      continue;
    }
    EXPECT_EQ(answer, 1) << c.name;
    EXPECT_FALSE(v.IsNull()) << c.name;
    EXPECT_EQ(v.Seconds(), c.after) << c.name;
    // The row that starts as NULL has no old sign to keep and must come out positive.
    EXPECT_EQ(v.IsNegative(), c.before >= 0 ? 1 : 0) << c.name;
  }
}

TEST(IntervalDTFields, TimeZoneDisplacementIsHoursThenMinutes) {
  DT zone(kTavIvHourToMinute, 2);
  // On a NULL value the first setter starts from zero minutes and makes the value not NULL; the
  // second one then keeps the 5 hours. The total is 18000 + 1800 = 19800 seconds.
  EXPECT_EQ(zone.SetHour(5), 1);
  EXPECT_EQ(zone.SetMinute(30), 1);
  EXPECT_EQ(zone.Seconds(), 5 * 3600 + 30 * 60);
}

TEST(IntervalDTFields, SetFieldsChecksLeadingAndInnerFields) {
  DT v(kTavIvDayToSecond, 2, 3);
  // The arguments are sign, days, hours, minutes and seconds, here each at its upper limit: 99 is
  // the last value below ten to the leading precision 2.
  EXPECT_EQ(v.SetFields(1, 99, 23, 59, 59), 1);
  EXPECT_EQ(v.Seconds(), 99 * 86400 + 23 * 3600 + 59 * 60 + 59);
  EXPECT_EQ(v.IsNegative(), 1);
  EXPECT_EQ(RaisedBy([&] { v.SetFields(0, 100, 0, 0, 0); }), k22015);
  // SetFields reports an inner hour of 24 as k22014, whereas SetHour reports it as k22015, so the
  // two paths cannot share an expected code.
  EXPECT_EQ(RaisedBy([&] { v.SetFields(0, 1, 24, 0, 0); }), k22014);
  EXPECT_EQ(RaisedBy([&] { v.SetFields(0, 1, 0, 0, kNaN); }), k22014);
  EXPECT_EQ(v.IsNegative(), 1);  // unchanged by the failures
  DT none;
  // Without a qualifier there is no field to fill. The call answers 0 and raises nothing, so a
  // caller has to look at the answer.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(none.SetFields(0, 1, 0, 0, 0), 0); }), 0u);
  DT hour(kTavIvHour);
  EXPECT_EQ(hour.SetFields(0, 999999, 7, 99, 99), 1);  // only the hour field counts
  EXPECT_EQ(hour.Seconds(), 7 * 3600);
}

TEST(IntervalDTRecord, DataSizeFollowsTheQualifier) {
  // Records without seconds are 32-bit words, a sign and one to three fields, hence 8, 12 or 16
  // bytes. Those with seconds begin with an 8-byte double and are padded to a multiple of 8:
  // double, sign, hours, minutes and padding make 24. No qualifier and the unknown code 14 have no
  // record, so their size is 0.
  const struct {
    int32_t code;
    int32_t size;
  } sizes[] = {{0, 0}, {3, 8}, {4, 8}, {5, 8}, {6, 16}, {8, 12}, {9, 16}, {10, 24}, {11, 12}, {12, 24}, {13, 16}, {14, 0}};
  for (const auto& s : sizes) EXPECT_EQ(DT(s.code).DataSize(), s.size) << s.code;
}

TEST(IntervalDTRecord, GetDataCopiesFromTheOffsetWithinTheRecord) {
  // The whole record is the three words 1, 2, 5 for sign, days and hours, 12 bytes long.
  DT v = Holding(kTavIvDayToHour, -(2 * 86400 + 5 * 3600));
  uint8_t buffer[100];
  std::memset(buffer, 0xEE, sizeof buffer);
  // Offset 4 skips the sign, and the answer is the 8 bytes that remain, not the 100 allowed.
  EXPECT_EQ(v.GetData(buffer, 4, 100), 8);
  uint32_t words[2];
  // Copied out with memcpy because a byte buffer need not be aligned for 32-bit words.
  std::memcpy(words, buffer, 8);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 5u);
  EXPECT_EQ(buffer[8], 0xEE);
  // An offset at the very end leaves nothing to copy. It answers 0 like a negative offset, a zero
  // size and a null buffer.
  EXPECT_EQ(v.GetData(buffer, 12, 100), 0);
  EXPECT_EQ(v.GetData(buffer, -4, 100), 0);
  EXPECT_EQ(v.GetData(buffer, 0, 0), 0);
  EXPECT_EQ(v.GetData(nullptr, 0, 12), 0);
  // A size below the record length copies just that part, which here is the sign word alone.
  EXPECT_EQ(v.GetData(buffer, 0, 4), 4);
  int32_t sign = 0;
  std::memcpy(&sign, buffer, 4);
  EXPECT_EQ(sign, 1);
  DT null(kTavIvDayToHour);
  EXPECT_EQ(null.GetData(buffer, 0, 12), 0);
}

TEST(IntervalDTRecord, SecondRecordsLeadWithTheDoubleAndZeroThePadding) {
  DT v = Holding(kTavIvHourToSecond, 3 * 3600 + 4 * 60 + 5.5, 4, 1);
  uint8_t buffer[24];
  // The filler lets the test tell padding that was written as zero from padding that was skipped.
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(v.GetData(buffer, 0, 24), 24);
  double seconds = 0;
  uint32_t words[4];
  std::memcpy(&seconds, buffer, 8);
  std::memcpy(words, buffer + 8, 16);
  EXPECT_EQ(seconds, 5.5);
  EXPECT_EQ(words[0], 0u);  // sign
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 4u);
  EXPECT_EQ(words[3], 0u);  // padding

  DT s = Holding(kTavIvSecond, -75.25, 3, 2);
  TavSecondFields r;
  // Same filler idea for the structure: mPad can only be 0 afterwards if the getter stored it.
  std::memset(&r, 0xEE, sizeof r);
  ASSERT_EQ(s.GetSecondFields(&r), 1);
  EXPECT_EQ(r.mSeconds, 75.25);
  EXPECT_EQ(r.mSign, 1);
  EXPECT_EQ(r.mPad, 0u);
}

TEST(IntervalDTRecord, RecordSettersRoundTripThroughTheGetters) {
  DT v(kTavIvDayToSecond, 4, 3);
  // The braces zero the structure, including its padding. The memcmp below compares whole records,
  // so leftover bytes would make equal fields look different.
  TavDaySecondFields in{};
  in.mSign = 1;
  in.mDays = 12;
  in.mHours = 3;
  in.mMinutes = 45;
  // An eighth of a second is exact in binary, so splitting the total and adding it up again loses
  // nothing.
  in.mSeconds = 6.125;
  EXPECT_EQ(v.SetDaySecondFields(&in), 1);
  EXPECT_EQ(v.Seconds(), 12 * 86400 + 3 * 3600 + 45 * 60 + 6.125);
  EXPECT_EQ(v.IsNegative(), 1);
  TavDaySecondFields out;
  ASSERT_EQ(v.GetDaySecondFields(&out), 1);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

  DT hm(kTavIvHourToMinute);
  // Sign, hours, minutes. Thirty hours are accepted because the hour leads and is limited only by
  // the precision.
  TavHourMinuteFields h{0, 30, 15};
  EXPECT_EQ(hm.SetHourMinuteFields(&h), 1);
  EXPECT_EQ(hm.Seconds(), 30 * 3600 + 15 * 60);
  // A null record answers 0 in both directions instead of raising, in contrast to Assign with a
  // null source.
  EXPECT_EQ(hm.SetHourMinuteFields(nullptr), 0);
  EXPECT_EQ(hm.GetHourMinuteFields(nullptr), 0);
}

TEST(IntervalDTRecord, AFailingRecordLeavesTheValueAndItsSignAsTheyWere) {
  DT v = Holding(kTavIvDayToMinute, 86400 + 60);
  // The sign in this record is also set, so the checks below would catch a sign stored before the
  // fields were verified.
  TavDayMinuteFields bad{1, 5, 2, 60};  // minutes out of range, after days and hours
  EXPECT_EQ(RaisedBy([&] { v.SetDayMinuteFields(&bad); }), k22015);
  EXPECT_EQ(v.Seconds(), 86400 + 60);
  EXPECT_EQ(v.IsNegative(), 0);
  // Only the sign is wrong here; 2 is refused as a bad argument and not taken for "any non-zero is
  // negative".
  TavDayMinuteFields sign{2, 1, 0, 0};
  EXPECT_EQ(RaisedBy([&] { v.SetDayMinuteFields(&sign); }), kTavErrBadArguments);
  TavSecondFields wrong{1.0, 0, 0};  // DAY TO MINUTE has no seconds
  EXPECT_EQ(RaisedBy([&] { v.SetSecondFields(&wrong); }), kTavErrBadArguments);
  EXPECT_EQ(v.Seconds(), 86400 + 60);
}

// --- Numbers in and out ---------------------------------------------------------

TEST(IntervalDTNumbers, SetLongStoresUnitsOfTheSingleField) {
  DT m(kTavIvMinute, 2);
  // The number counts units of the only field, so -90 becomes 5400 seconds with the sign apart. It
  // fits because 90 is below ten to the precision 2.
  EXPECT_EQ(m.SetLong(-90), 1);
  EXPECT_EQ(m.Seconds(), 5400);
  EXPECT_EQ(m.IsNegative(), 1);
  DT d(kTavIvDay);
  EXPECT_EQ(d.SetShort(3), 1);
  EXPECT_EQ(d.Seconds(), 3 * 86400);
}

TEST(IntervalDTNumbers, SetLongAboveThePrecisionPostsAndStores) {
  Posted posted;
  DT m(kTavIvMinute, 1);
  // With an area installed the overflow is only a posted condition: nothing leaves the call, it
  // answers 1 and the oversized value is stored. The next test runs the same overflow without an
  // area.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(m.SetLong(-90), 1); }), 0u);
  EXPECT_EQ(posted.Codes(), std::vector<TavConditionCode>{k22015});
  EXPECT_EQ(m.Seconds(), 5400);
  EXPECT_EQ(m.IsNegative(), 1);
}

TEST(IntervalDTNumbers, WithoutDiagnosticsAreaTheOverflowGoesToTheApplicationFrame) {
  DT m(kTavIvMinute, 1);
  {
    // Run answers false when a condition reaches the frame. That leaves SetLong before the value
    // is stored, so `m` is still NULL after the block, and the frame is gone by the time of the
    // last call.
    TavClientFrame frame;
    EXPECT_FALSE(frame.Run([&] { m.SetLong(90); }));
    EXPECT_EQ(frame.Code(), k22015);
  }
  EXPECT_TRUE(m.IsNull());
  EXPECT_EQ(m.SetLong(90), 1);  // no frame at all: the operation goes on
  EXPECT_EQ(m.Seconds(), 5400);
}

TEST(IntervalDTNumbers, SetLongOnSeveralFieldsThrows22005WithoutPosting) {
  Posted posted;
  DT v(kTavIvHourToMinute);
  // Without a single field there is no unit for the number. This is thrown even though an area is
  // installed, so it must not appear among the posted codes.
  EXPECT_EQ(RaisedBy([&] { v.SetLong(5); }), k22005);
  EXPECT_TRUE(posted.Codes().empty());
  EXPECT_TRUE(v.IsNull());
}

TEST(IntervalDTNumbers, SetValueRefusesWhatNoFieldCanHold) {
  DT d(kTavIvDay, 6);
  // 1e300 is finite but far beyond any day count. It must end like the infinities and NaN, with
  // the value still NULL.
  for (double n : {kNaN, kInf, -kInf, 1e300}) {
    EXPECT_EQ(RaisedBy([&] { d.SetValue(n); }), k22015) << n;
    EXPECT_TRUE(d.IsNull()) << n;
  }
}

TEST(IntervalDTNumbers, GetLongAndGetShortAnswerTheSignedFieldValue) {
  // Reading cuts toward zero, so -7.9 seconds answer -7 and not -8.
  DT s = Holding(kTavIvSecond, -7.9);
  int32_t n = 0;
  EXPECT_EQ(s.GetLong(&n), 1);
  EXPECT_EQ(n, -7);
  // Precision 5 is needed to admit 40000, which passes the 16-bit limit of 32767. GetShort
  // therefore answers 0 and leaves its output, while GetLong succeeds.
  DT m(kTavIvMinute, 5);
  ASSERT_EQ(Parse(m, "40000"), 1);
  int16_t sh = 1;
  EXPECT_EQ(m.GetShort(&sh), 0);
  EXPECT_EQ(sh, 1);
  EXPECT_EQ(m.GetLong(&n), 1);
  EXPECT_EQ(n, 40000);
  // Two hours and 3599 seconds: one second short of the third hour, and the answer is still 2.
  DT h = Holding(kTavIvHour, 7200 + 3599);
  EXPECT_EQ(h.GetShort(&sh), 1);
  EXPECT_EQ(sh, 2);
  DT several = Holding(kTavIvHourToMinute, 60);
  EXPECT_EQ(several.GetLong(&n), 0);
  DT null(kTavIvDay);
  EXPECT_EQ(null.GetLong(&n), 0);
  // Above the arithmetic bound a field can pass 32 bits: no answer.
  DT huge = Holding(kTavIvSecond, 1e15, 6);
  n = 5;
  EXPECT_EQ(huge.GetLong(&n), 0);
  EXPECT_EQ(n, 5);
}

TEST(IntervalDTNumbers, AssignFromANumberFillsTheSingleField) {
  const struct {
    const char* name;
    int32_t code;
    // Units of the target's field, so 2.7 into DAY is cut to 2 days or 172800 seconds. Only SECOND
    // keeps its fraction. With the default precision of 4, 10000 is the first number refused.
    double n;
    TavConditionCode raised;
    double seconds;
    int negative;
  } cases[] = {
      {"DayTruncated", kTavIvDay, 2.7, 0, 2 * 86400, 0},
      {"HourNegative", kTavIvHour, -3, 0, 3 * 3600, 1},
      {"MinuteTruncated", kTavIvMinute, 1.99, 0, 60, 0},
      {"SecondKeepsTheFraction", kTavIvSecond, -7.25, 0, 7.25, 1},
      {"DayAboveThePrecision", kTavIvDay, 10000, k22015, 0, 0},
      {"DayNaN", kTavIvDay, kNaN, k22015, 0, 0},
      {"SecondInfinite", kTavIvSecond, kInf, k22015, 0, 0},
      {"SeveralFields", kTavIvDayToHour, 1, k37155, 0, 0},
  };
  for (const auto& c : cases) {
    DT v(c.code);
    Exact number(c.n);
    int answer = 0;
    // A number for a target with several fields raises k37155 here, not the k22005 that SetLong
    // gives for the same situation.
    EXPECT_EQ(RaisedBy([&] { answer = v.Assign(&number); }), c.raised) << c.name;
    if (c.raised) {
      EXPECT_TRUE(v.IsNull()) << c.name;
      continue;
    }
    EXPECT_EQ(answer, 1) << c.name;
    EXPECT_EQ(v.Seconds(), c.seconds) << c.name;
    EXPECT_EQ(v.IsNegative(), c.negative) << c.name;
  }
}

TEST(IntervalDTNumbers, AssignTakesNullDayTimeAndRefusesOtherSources) {
  DT v = Holding(kTavIvHour, 3600);
  Exact null;
  // Assigning NULL is a success: it answers 1 and empties the target.
  EXPECT_EQ(v.Assign(&null), 1);
  EXPECT_TRUE(v.IsNull());

  DT minutes = Holding(kTavIvMinute, -5400);
  // Ninety minutes are cut to one whole hour toward zero, and the minus is carried over.
  EXPECT_EQ(v.Assign(&minutes), 1);
  EXPECT_EQ(v.Seconds(), 3600);  // fitted to whole hours
  EXPECT_EQ(v.IsNegative(), 1);

  DT small(kTavIvHour, 1);
  // Ten hours reach ten to the power of 1, the first value that HOUR(1) cannot hold.
  DT tenHours = Holding(kTavIvHour, 36000);
  EXPECT_EQ(RaisedBy([&] { small.Assign(&tenHours); }), k22015);

  CTavBit bits(8);
  const uint8_t byte = 0xA5;
  int32_t stored = 0;
  ASSERT_EQ(bits.SetBinary(&byte, 8, &stored), 1);
  // A bit value has no conversion to an interval and is told apart from the null pointer below,
  // which is a bad argument.
  EXPECT_EQ(RaisedBy([&] { v.Assign(&bits); }), k37155);
  EXPECT_EQ(RaisedBy([&] { v.Assign(nullptr); }), kTavErrBadArguments);
}

TEST(IntervalDTNumbers, AssignmentOperatorsFromNumbers) {
  DT v(kTavIvHour);
  v = 4;
  EXPECT_EQ(v.Seconds(), 4 * 3600);
  // The operator keeps the half hour: 1.5 hours are stored as 5400 seconds. Assign in the table
  // above cuts such a number to whole units.
  v = Approx(-1.5);
  EXPECT_EQ(v.Seconds(), 5400);
  EXPECT_EQ(v.IsNegative(), 1);
  v = Approx();
  EXPECT_TRUE(v.IsNull());
}

TEST(IntervalDTNumbers, IsCastableFromDayTimeCharacterAndNumbersIntoOneField) {
  DT hour(kTavIvHour), range(kTavIvHourToMinute);
  // IsCastable answers by type and qualifier. The text and the day-time source hold no value here
  // and are accepted nevertheless.
  Exact number(1);
  CTavChar text(5);
  CTavIntervalQual yearMonth(kTavIvYear, 4), dayTime(kTavIvDayToSecond, 4);
  CTavBit bits(4);
  EXPECT_EQ(hour.IsCastable(&number), 1);
  EXPECT_EQ(range.IsCastable(&number), 0);
  // A number needs a target with one field, but character text can spell out several, so the range
  // accepts it.
  EXPECT_EQ(range.IsCastable(&text), 1);
  EXPECT_EQ(range.IsCastable(&dayTime), 1);
  EXPECT_EQ(range.IsCastable(&yearMonth), 0);
  EXPECT_EQ(range.IsCastable(&bits), 0);
  EXPECT_EQ(range.IsCastable(nullptr), 0);
}

// --- Fitting --------------------------------------------------------------------

TEST(IntervalDTFit, AssignmentCutsToTheEndFieldAndChecksTheLeadingField) {
  const struct {
    const char* name;
    int32_t code;
    uint32_t p;
    // The source is always DAY(6) TO SECOND(8), wide enough that losses come from the target
    // alone. One day and 125.5 seconds cut to minutes leave 86400 + 120.
    double source;  // signed seconds
    TavConditionCode raised;
    double seconds;
  } cases[] = {
      {"NinetyMinutesIntoHour", kTavIvHour, 4, 5400, 0, 3600},
      {"IntoDayToMinuteDropsSeconds", kTavIvDayToMinute, 4, -(86400 + 125.5), 0, 86400 + 120},
      {"IntoMinuteToSecondKeepsTheFraction", kTavIvMinuteToSecond, 4, 125.5, 0, 125.5},
      {"IntoDayDropsHours", kTavIvDay, 4, 86400 * 2 + 3600, 0, 86400 * 2},
      {"TenHoursIntoHourOne", kTavIvHour, 1, 36000, k22015, 0},
  };
  for (const auto& c : cases) {
    Posted posted;
    // Starts at 60 seconds so that a failed assignment can be seen to keep the old total.
    DT target = Holding(c.code, 60, c.p);
    DT source = Holding(kTavIvDayToSecond, c.source, 6, 8);
    // Too many hours are thrown here although an area is installed, whereas SetLong would post the
    // condition and store the value.
    EXPECT_EQ(RaisedBy([&] { target = source; }), c.raised) << c.name;
    EXPECT_TRUE(posted.Codes().empty()) << c.name;  // thrown, never posted
    // Assignment takes over the value, not the qualifier; code and precision remain those of the
    // target even after a failure.
    EXPECT_EQ(target.IntervalCode(), c.code) << c.name;
    EXPECT_EQ(target.LeadingPrecision(), int32_t(c.p)) << c.name;
    if (c.raised) {
      EXPECT_EQ(target.Seconds(), 60) << c.name;
      continue;
    }
    EXPECT_EQ(target.Seconds(), c.seconds) << c.name;
    EXPECT_EQ(target.IsNegative(), c.source < 0 ? 1 : 0) << c.name;
  }
  DT target = Holding(kTavIvHour, 60);
  target = DT(kTavIvMinute);
  EXPECT_TRUE(target.IsNull());
}

// --- Arithmetic -----------------------------------------------------------------

TEST(IntervalDTArithmetic, SumsAndDifferencesAreDayToSecondSixEight) {
  DT a = Holding(kTavIvHour, 3600), b = Holding(kTavIvHour, 7200);
  // 3600 - 7200 is reported as magnitude 3600 with the sign set.
  DT d = a.Subtract(b);
  EXPECT_EQ(d.IntervalCode(), kTavIvDayToSecond);
  EXPECT_EQ(d.LeadingPrecision(), 6);
  EXPECT_EQ(d.FractionalPrecision(), 8);
  EXPECT_EQ(d.Seconds(), 3600);
  EXPECT_EQ(d.IsNegative(), 1);
  DT n(kTavIvHour);
  DT s = a.Add(n);
  EXPECT_TRUE(s.IsNull());
  // A NULL operand empties the result, but the result still carries the qualifier of a sum.
  EXPECT_EQ(s.IntervalCode(), kTavIvDayToSecond);
}

TEST(IntervalDTArithmetic, SumAboveTheBoundIsPostedAndReturned) {
  Posted posted;
  // The largest DAY(6) value, 999999 days. Twice that needs seven day digits, yet it is returned,
  // with the condition only posted.
  DT big = Holding(kTavIvDay, 86399913600.0, 6);
  // Filled inside the lambda, so a null pointer afterwards means that Add was left by a raise.
  std::unique_ptr<DT> sum;
  EXPECT_EQ(RaisedBy([&] { sum = std::make_unique<DT>(big.Add(big)); }), 0u);
  EXPECT_EQ(posted.Codes(), std::vector<TavConditionCode>{k22015});
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->Seconds(), 2 * 86399913600.0);
  // There is a second, higher limit for what may be stored at all. Passing that one raises even
  // with the area installed.
  EXPECT_EQ(RaisedBy([&] { big.SetSignedSeconds(2e18); }), k22015);
}

TEST(IntervalDTArithmetic, MultiplyAndDivideScaleACopy) {
  const struct {
    const char* name;
    int32_t code;
    // The operand's fractional precision decides whether the product keeps its fraction: 3600 *
    // 1.0001 is 3600.36, cut to 3600 with precision 0. The result's own precision is 8 in both
    // cases.
    uint32_t f;
    double seconds;  // signed
    char op;         // '*' or '/'
    double x;
    TavConditionCode raised;
    double result;  // signed
  } cases[] = {
      {"ThreeHoursTimesOneAndAHalf", kTavIvHour, 0, 10800, '*', 1.5, 0, 16200},
      {"WholeSecondsWithoutFraction", kTavIvHour, 0, 3600, '*', 1.0001, 0, 3600},
      {"FractionKeptWithPrecision", kTavIvDayToSecond, 8, 3600, '*', 1.0001, 0, 3600.36},
      {"NegativeFactorFlipsTheSign", kTavIvMinute, 0, -60, '*', -2, 0, 120},
      {"ZeroProductIsPositive", kTavIvMinute, 0, -60, '*', 0, 0, 0},
      {"ThreeHoursHalved", kTavIvHour, 0, 10800, '/', 2, 0, 5400},
      {"DivideByNegative", kTavIvHour, 0, 10800, '/', -4, 0, -2700},
      {"DivideByZero", kTavIvHour, 0, 10800, '/', 0, k22012, 0},
      {"ProductAboveTheBound", kTavIvDay, 0, 86400 * 1000, '*', 1e4, k22015, 0},
      {"NaNFactor", kTavIvHour, 0, 3600, '*', kNaN, k22015, 0},
      {"DivideByNaN", kTavIvHour, 0, 3600, '/', kNaN, k22015, 0},
  };
  for (const auto& c : cases) {
    Posted posted;
    DT v = Holding(c.code, c.seconds, 4, c.f);
    Approx number(c.x);
    std::unique_ptr<DT> r;
    // Unlike a sum, a product above the bound leaves the call with k22015 although an area is
    // installed, so `r` stays null in those rows.
    EXPECT_EQ(RaisedBy([&] { r = std::make_unique<DT>(c.op == '*' ? v.Multiply(number) : v.Divide(number)); }),
              c.raised)
        << c.name;
    if (c.raised == k22012) {
      EXPECT_TRUE(posted.Codes().empty()) << c.name;
    }
    if (c.raised) continue;
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->IntervalCode(), kTavIvDayToSecond) << c.name;
    EXPECT_EQ(r->LeadingPrecision(), 6) << c.name;
    EXPECT_EQ(r->FractionalPrecision(), 8) << c.name;
    // Joins sign and magnitude again. The small tolerance is needed because 1.0001 has no exact
    // binary form.
    EXPECT_NEAR(r->IsNegative() ? -r->Seconds() : r->Seconds(), c.result, 1e-6) << c.name;
    EXPECT_EQ(v.Seconds(), std::fabs(c.seconds)) << c.name;  // the operand is untouched
  }
}

TEST(IntervalDTArithmetic, ScaleFailureLeavesTheValue) {
  DT v = Holding(kTavIvDay, 86400 * 1000);
  // Scale works on the value itself. A failure must leave the total and also the qualifier, which
  // would otherwise have changed to DAY TO SECOND.
  EXPECT_EQ(RaisedBy([&] { v.Scale(1e4); }), k22015);
  EXPECT_EQ(v.Seconds(), 86400 * 1000);
  EXPECT_EQ(v.IntervalCode(), kTavIvDay);
  EXPECT_EQ(RaisedBy([&] { v.Shrink(0); }), k22012);
  EXPECT_EQ(v.IntervalCode(), kTavIvDay);
  DT null(kTavIvDay);
  // NULL is looked at before the divisor, so dividing a NULL value by zero raises nothing.
  EXPECT_EQ(RaisedBy([&] { null.Shrink(0); }), 0u);
  null.Scale(2);
  EXPECT_EQ(null.IntervalCode(), kTavIvDay);
}

TEST(IntervalDTArithmetic, LongOperandsAndTheFreeMultiply) {
  // Ninety is the total in seconds, not a count of minutes, so times 3 gives 270.
  DT v = Holding(kTavIvMinute, 90);
  EXPECT_EQ(v.Multiply(3).Seconds(), 270);
  EXPECT_EQ(Multiply(3, v).Seconds(), 270);
  EXPECT_EQ(Multiply(Exact(2), v).Seconds(), 180);
  EXPECT_EQ(v.Divide(2).Seconds(), 45);
  EXPECT_EQ(RaisedBy([&] { v.Divide(0); }), k22012);
  EXPECT_TRUE(v.Multiply(Exact()).IsNull());
  // The NULL divisor reads as 0 through AsDouble, but the answer is a NULL interval, not a
  // division by zero.
  EXPECT_TRUE(v.Divide(Exact()).IsNull());
  EXPECT_TRUE(DT(kTavIvHour).Multiply(5).IsNull());
}

TEST(IntervalDTArithmetic, NegateFlipsTheSignEvenWhenNull) {
  DT v = Holding(kTavIvHour, 3600);
  EXPECT_EQ(v.Negate().IsNegative(), 1);
  // Negate changes the object and returns it, so this second call works on the already negative
  // value and turns it back.
  EXPECT_EQ(v.Negate().IsNegative(), 0);
  DT n(kTavIvHour);
  EXPECT_EQ(n.Negate().IsNegative(), 1);
  EXPECT_TRUE(n.IsNull());
}

// --- Comparison -----------------------------------------------------------------

TEST(IntervalDTCompare, ToleranceFollowsTheLargerFractionalPrecision) {
  const struct {
    const char* name;
    // The two totals are signed. They count as equal when they differ by too little for the larger
    // of the two fractional precisions: 10.2 and 10.6 are equal at precision 0, but not once
    // either side has precision 1.
    double a, b;
    uint32_t fa, fb;
    int expected;
  } cases[] = {
      {"HalfSecondAtPrecisionZero", 10.2, 10.6, 0, 0, 0},
      {"TenthsAtPrecisionOne", 10.2, 10.6, 1, 1, -1},
      {"LargerPrecisionDecides", 10.6, 10.2, 0, 1, 1},
      {"SignsCount", -5, 5, 0, 0, -1},
      {"EqualTotals", 7200, 7200, 0, 0, 0},
      {"NegativeZeroEqualsZero", -0.0, 0.0, 8, 8, 0},
  };
  for (const auto& c : cases) {
    DT a = Holding(kTavIvSecond, c.a, 2, c.fa), b = Holding(kTavIvSecond, c.b, 2, c.fb);
    EXPECT_EQ(a.Compare(b), c.expected) << c.name;
    // The six predicates must follow the sign of Compare, so they are derived from the same
    // expected number.
    EXPECT_EQ(a.IsEqual(b), c.expected == 0) << c.name;
    EXPECT_EQ(a.IsNotEqual(b), c.expected != 0) << c.name;
    EXPECT_EQ(a.IsLess(b), c.expected < 0) << c.name;
    EXPECT_EQ(a.IsLessEqual(b), c.expected <= 0) << c.name;
    EXPECT_EQ(a.IsGreater(b), c.expected > 0) << c.name;
    EXPECT_EQ(a.IsGreaterEqual(b), c.expected >= 0) << c.name;
  }
}

TEST(IntervalDTCompare, PredicatesAreFalseWithANullOperand) {
  DT a = Holding(kTavIvHour, 3600), n(kTavIvHour);
  // Both orders are tried, the NULL first on the right and then on the left. IsNotEqual is 0 as
  // well, so it cannot be replaced by negating IsEqual.
  for (const DT* x : {&a, &n}) {
    const DT& y = x == &a ? n : a;
    EXPECT_EQ(x->IsEqual(y), 0);
    EXPECT_EQ(x->IsNotEqual(y), 0);
    EXPECT_EQ(x->IsLess(y), 0);
    EXPECT_EQ(x->IsLessEqual(y), 0);
    EXPECT_EQ(x->IsGreater(y), 0);
    EXPECT_EQ(x->IsGreaterEqual(y), 0);
  }
}

// --- Time of day ----------------------------------------------------------------

TEST(IntervalDTTimeOfDay, DisplacementMovesAndWrapsOnce) {
  const struct {
    const char* name;
    // Seconds of a day. 82800 + 7200 is 90000, which passes one day and wraps to 3600; 3600 - 7200
    // is below zero and wraps to 82800. Only a sum above 86400 wraps, so exactly 86400 stays.
    double displacement, t;
    double added, subtracted;
  } cases[] = {
      {"PlusTwoHoursLate", 7200, 82800, 3600, 75600},
      {"PlusTwoHoursEarly", 7200, 3600, 10800, 82800},
      {"MinusTwoHoursEarly", -7200, 3600, 82800, 10800},
      {"MinusTwoHoursLate", -7200, 82800, 75600, 3600},
      {"ExactlyOneDayStays", 7200, 79200, 86400, 72000},
  };
  for (const auto& c : cases) {
    DT zone = Holding(kTavIvHourToMinute, c.displacement, 2);
    EXPECT_EQ(zone.AddToSeconds(c.t), c.added) << c.name;
    EXPECT_EQ(zone.SubtractFromSeconds(c.t), c.subtracted) << c.name;
  }
  DT null(kTavIvHourToMinute);
  // A NULL displacement means no shift: the time comes back unchanged in both directions.
  EXPECT_EQ(null.AddToSeconds(500), 500);
  EXPECT_EQ(null.SubtractFromSeconds(500), 500);
}

// --- The value record -------------------------------------------------------------

std::unique_ptr<DT> ReadFrame(const Frame& f, int32_t code) {
  // The code is given up front, because a value with nothing to write has an empty record and then
  // keeps just what the constructor set.
  auto v = std::make_unique<DT>(code);
  if (!f.record.empty()) {
    EXPECT_EQ(v->Unmarshal(f.record.data(), uint32_t(f.record.size())), 1);
  }
  return v;
}

TEST(IntervalDTMessage, RoundTripsThroughTheTypeFrame) {
  const struct {
    const char* name;
    int32_t code;
    uint32_t p, f;
    double seconds;  // signed; NaN: NULL
  } cases[] = {
      {"NullTemplate", kTavIvDayToSecond, 6, 3, kNaN},
      {"DefaultPrecisions", kTavIvHour, 4, 0, 7200},
      {"NegativeWithFraction", kTavIvMinuteToSecond, 2, 5, -125.03125},
      {"Zero", kTavIvSecond, 0, 8, 0},
      {"AboveTheBound", kTavIvDayToSecond, 6, 8, 2 * 86399913600.0},
  };
  for (const auto& c : cases) {
    DT v(c.code, c.p, c.f);
    // "AboveTheBound" gets past this setter and must travel unchanged: the record is held to the
    // storage limit, not to the lower bound for arithmetic.
    if (!std::isnan(c.seconds)) v.SetSignedSeconds(c.seconds);
    Frame frame = WriteFrame(v);
    EXPECT_EQ(frame.code, kTavTypeInterval) << c.name;
    std::unique_ptr<DT> back = ReadFrame(frame, c.code);
    EXPECT_EQ(back->IntervalCode(), c.code) << c.name;
    EXPECT_EQ(back->LeadingPrecision(), int32_t(c.p)) << c.name;
    EXPECT_EQ(back->FractionalPrecision(), int32_t(c.f)) << c.name;
    EXPECT_EQ(back->IsNull(), v.IsNull()) << c.name;
    if (!v.IsNull()) {
      EXPECT_EQ(back->Seconds(), v.Seconds()) << c.name;
      EXPECT_EQ(back->IsNegative(), v.IsNegative()) << c.name;
    }
    // The subcode travels at tag + 1.
    std::vector<uint8_t> message = FrameRecord(v);
    CTavMessage m;
    m.AttachRecord(message.data(), uint32_t(message.size()));
    int32_t subcode = 0;
    EXPECT_EQ(m.GetLong(11, &subcode), 1) << c.name;
    EXPECT_EQ(subcode, c.code) << c.name;
  }
}

TEST(IntervalDTMessage, DefaultsAreNotWritten) {
  DT v;
  // No qualifier, default precisions and NULL: nothing differs from the defaults, so the record
  // has no bytes.
  EXPECT_EQ(v.MarshalSize(), 0u);
  DT h = Holding(kTavIvHour, 3600);
  std::vector<uint8_t> record = Marshalled(h);
  CTavMessage m;
  m.AttachRecord(record.data(), uint32_t(record.size()));
  // Tag 0 is the interval code, 1 and 2 the precisions, 3 the sign and 4 the seconds. HOUR with
  // precisions 4 and 0 and a positive total needs only the first and the last.
  EXPECT_EQ(m.Find(0), 1);
  EXPECT_EQ(m.Find(1), 0);
  EXPECT_EQ(m.Find(2), 0);
  EXPECT_EQ(m.Find(3), 0);
  EXPECT_EQ(m.Find(4), 1);
}

TEST(IntervalDTMessage, UnmarshalRefusesWhatNoValueCouldHold) {
  // The defaults describe an ordinary record, and a case changes only the items its name points
  // to. The immediately called lambdas in the table do that without spelling out the other
  // members.
  struct Items {
    int32_t code = kTavIvDayToSecond;
    uint32_t leading = 4, fraction = 0;
    bool hasSign = false, hasSeconds = true;
    int32_t sign = 0;
    double seconds = 10;
  };
  const struct {
    const char* name;
    Items items;
  } cases[] = {
      {"LeadingPrecisionSeven", [] { Items i; i.leading = 7; return i; }()},
      {"LeadingPrecisionHuge", [] { Items i; i.leading = 0x80000000u; return i; }()},
      {"FractionalPrecisionNine", [] { Items i; i.fraction = 9; return i; }()},
      {"YearMonthCode", [] { Items i; i.code = kTavIvYearToMonth; return i; }()},
      {"UnknownCode", [] { Items i; i.code = 14; return i; }()},
      {"SignTwo", [] { Items i; i.hasSign = true; i.sign = 2; return i; }()},
      {"SignWithoutSeconds", [] { Items i; i.hasSign = true; i.sign = 1; i.hasSeconds = false; return i; }()},
      {"NegativeSeconds", [] { Items i; i.seconds = -1; return i; }()},
      {"NaNSeconds", [] { Items i; i.seconds = kNaN; return i; }()},
      {"InfiniteSeconds", [] { Items i; i.seconds = kInf; return i; }()},
      {"SecondsAboveTheStoredLimit", [] { Items i; i.seconds = 2e18; return i; }()},
  };
  for (const auto& c : cases) {
    const Items& i = c.items;
    // The precisions are written even when they are defaults, and sign and seconds can be left
    // out, so this builds records that the class itself would not produce.
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      m.PutInt(0, i.code);
      m.PutUInt(1, i.leading);
      m.PutUInt(2, i.fraction);
      if (i.hasSign) m.PutInt(3, i.sign);
      if (i.hasSeconds) m.PutDouble(4, i.seconds);
    });
    // Differs from the incoming items in code, total and sign, so a record applied halfway before
    // the refusal would show in the checks below.
    DT v = Holding(kTavIvHour, -3600);
    EXPECT_EQ(RaisedBy([&] { v.Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal) << c.name;
    EXPECT_EQ(v.IntervalCode(), kTavIvHour) << c.name;
    EXPECT_EQ(v.LeadingPrecision(), 4) << c.name;
    EXPECT_EQ(v.Seconds(), 3600) << c.name;
    EXPECT_EQ(v.IsNegative(), 1) << c.name;
  }
  // Bytes that do not form a record, followed by a record whose seconds item is a string. Both end
  // in the same internal error as the bad values above and leave the value NULL.
  const uint8_t junk[5] = {1, 2, 3, 4, 5};
  DT v(kTavIvHour);
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(junk, sizeof junk); }), kTavErrInternal);
  std::vector<uint8_t> wrongType = WriteRecord([&](CTavMessage& m) { m.PutString(4, "10"); });
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(wrongType.data(), uint32_t(wrongType.size())); }), kTavErrInternal);
  EXPECT_TRUE(v.IsNull());
}

}  // namespace
