// Tests of the interval qualifier and the interval base: defaults and
// precision setters, kinds by code, qualifier texts, display lengths,
// comparability, result types of interval arithmetic and the common type.
#include "tav/values/interval.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/num.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// PrintType leaves its target alone when the code is outside the table, so starting from an empty
// string makes such a qualifier come back as empty text. An interval value gives its type with
// "INTERVAL " in front, a bare qualifier gives it without.
std::string TypeText(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

// The constructor takes only the code and the leading precision, so the fraction has to go through
// its setter, which turns anything above 8 into 0. The defaults 4 and 0 are those of a
// default-constructed qualifier, so Qual(kTavIvDay) prints as plain DAY.
CTavIntervalQual Qual(int32_t code, uint32_t leading = 4, uint32_t fraction = 0) {
  CTavIntervalQual q(code, leading);
  q.SetFractionalPrecision(fraction);
  return q;
}

// A datetime value whose AddType answers a marker value and records the
// operand it was asked about.
class TestDate : public CTavValue {
 public:
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
  // The new object belongs to the caller. The operand is only remembered by address, so a test
  // must compare the pointer while that operand is still alive.
  CTavValue* AddType(const CTavValue* other) const override {
    mAskedAbout = other;
    return new TestDate();
  }
  // Mutable because AddType is const. It starts as null, so a test can tell "was never asked" from
  // "was asked about this operand".
  mutable const CTavValue* mAskedAbout = nullptr;
};

// An exact and an approximate number (their MultiplyType is the numeric rule).
class TestExact : public CTavExactNum {
 public:
  TestExact() : CTavExactNum(10, 0) {}
  TEST_VALUE_STUBS(TestExact, kTavTypeInteger)
};

class TestApprox : public CTavApproxNum {
 public:
  TestApprox() : CTavApproxNum(32, 0) {}
  TEST_VALUE_STUBS(TestApprox, kTavTypeReal)
};

// An interval base that can be given a value (its null flag) and an
// attached object.
class HeldInterval : public CTavInterval {
 public:
  HeldInterval(int32_t code, uint32_t leading) : CTavInterval(code, leading) {}
  // Runs the copy constructor of CTavInterval, which is what the copy test below is after. Clone()
  // takes another path and drops the sign, the null flag and the attached object.
  HeldInterval(const HeldInterval& other) = default;
  // Clears only the null flag. No fields are filled in, which is enough for tests that watch
  // whether the flag survives a copy, a clone or an assignment.
  void MakeNotNull() { SetNotNull(); }
};

// --- Defaults and setters ----------------------------------------------------------------------

TEST(IntervalQual, DefaultIsAnEmptyTypeTemplate) {
  // Code 0 is still an interval by type, but it is neither year-month nor day-time and has no
  // display length. Code that branches on one kind must not take the other kind for granted.
  CTavIntervalQual q;
  EXPECT_EQ(q.TypeCode(), kTavTypeInterval);
  EXPECT_EQ(q.IntervalCode(), 0);
  EXPECT_EQ(q.LeadingPrecision(), 4);
  EXPECT_EQ(q.FractionalPrecision(), 0);
  EXPECT_EQ(q.IsInterval(), 1);
  EXPECT_EQ(q.IsYearMonth(), 0);
  EXPECT_EQ(q.IsDayTime(), 0);
  EXPECT_EQ(q.IsNull(), 1);
  EXPECT_EQ(q.DisplayLength(), 0);
  EXPECT_EQ(q.IsNumeric(), 0);
  EXPECT_EQ(q.IsDatetime(), 0);
}

TEST(IntervalQual, HoldsNoValueAndWritesNoRecord) {
  CTavIntervalQual q = Qual(kTavIvDayToSecond, 6, 8);
  // Filled with non-zero bytes so that a write by Marshal would show: byte 0 must still be 1
  // afterwards.
  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(q.MarshalSize(), 0u);
  EXPECT_EQ(q.Marshal(buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], 1);
  // Unmarshal succeeds although it has nothing to take from the buffer, and the qualifier stays
  // null. This matches a MarshalSize of 0.
  EXPECT_EQ(q.Unmarshal(buffer, sizeof buffer), 1);
  EXPECT_EQ(q.IsNull(), 1);
  EXPECT_EQ(q.GetData(buffer, 0, sizeof buffer), 0);
  EXPECT_EQ(q.DataSize(), 0);
  // Seeded text shows that a refused PrintLiteral (answer 0) leaves its output as it was instead
  // of clearing it.
  CTavUcStr literal(u"kept");
  EXPECT_EQ(q.PrintLiteral(&literal), 0);
  EXPECT_EQ(Narrow(literal), "kept");
  EXPECT_EQ(q.IsCastable(&q), 0);
}

TEST(IntervalQual, PrecisionSettersTurnOutOfRangeIntoDefaults) {
  struct Case {
    const char* name;
    // Unsigned, so -1 arrives as 4294967295 and lands on the too-large side. There is no negative
    // range to handle separately.
    uint32_t given;
    int32_t leading;   // after SetLeadingPrecision
    int32_t fraction;  // after SetFractionalPrecision
  };
  // Leading precision is kept from 0 to 6 and otherwise becomes 4; fractional precision is kept
  // from 0 to 8 and otherwise becomes 0. The values 7 and 8 show that the two limits differ: 7
  // gives leading 4 but fraction 7.
  const Case cases[] = {
      {"0 is kept", 0, 0, 0},
      {"6 is kept", 6, 6, 6},
      {"7 is no leading precision", 7, 4, 7},
      {"8 is kept as fraction", 8, 4, 8},
      {"9 is neither", 9, 4, 0},
      {"a negative argument is large", uint32_t(-1), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting precisions 2 and 3 differ from the defaults 4 and 0. For 9 the expected 4 and 0
    // therefore prove a reset to the defaults; a setter that merely ignored a bad argument would
    // leave 2 and 3.
    CTavIntervalQual q(kTavIvDayToSecond, 2);
    q.SetFractionalPrecision(3);
    q.SetLeadingPrecision(c.given);
    q.SetFractionalPrecision(c.given);
    EXPECT_EQ(q.LeadingPrecision(), c.leading);
    EXPECT_EQ(q.FractionalPrecision(), c.fraction);
    // The constructor goes through the same setter.
    EXPECT_EQ(CTavIntervalQual(kTavIvDay, c.given).LeadingPrecision(), c.leading);
  }
}

TEST(IntervalQual, CodeIsStoredUnchecked) {
  // Neither the constructor nor SetQualifier refuses a code outside 1 to 13, so every function
  // that reads the code has to cope with such values. The tests below pin what each of them
  // answers.
  for (int32_t code : {0, 1, 13, 14, -3, 99}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CTavIntervalQual(code, 4).IntervalCode(), code);
    CTavIntervalQual q;
    EXPECT_EQ(q.SetQualifier(code), 1);
    EXPECT_EQ(q.IntervalCode(), code);
  }
}

TEST(IntervalQual, CopiesAreNullQualifiers) {
  const CTavIntervalQual q = Qual(kTavIvHourToSecond, 2, 5);
  const CTavIntervalQual copy(q);
  EXPECT_EQ(copy.IntervalCode(), kTavIvHourToSecond);
  EXPECT_EQ(copy.LeadingPrecision(), 2);
  EXPECT_EQ(copy.FractionalPrecision(), 5);
  EXPECT_EQ(copy.IsNull(), 1);
  // Clone hands over a new object that the caller must delete, hence the unique_ptr. The copy is
  // then read through the CTavValue interface alone.
  std::unique_ptr<CTavValue> clone(q.Clone());
  EXPECT_EQ(clone->IntervalCode(), kTavIvHourToSecond);
  EXPECT_EQ(clone->LeadingPrecision(), 2);
  EXPECT_EQ(clone->FractionalPrecision(), 5);
  EXPECT_EQ(clone->IsNull(), 1);
  EXPECT_EQ(clone->Attached(), nullptr);
}

TEST(IntervalQual, CloneOfAValueWithAValueIsABareNullQualifier) {
  HeldInterval held(kTavIvDayToMinute, 3);
  held.MakeNotNull();
  held.SetNegative(1);
  held.SetAttached(new CTavChar());
  std::unique_ptr<CTavValue> clone(held.Clone());
  // Clone yields the qualifier class, not the class of the object it was called on. Sign, value
  // and attached object have no place in the result, so Clone serves to copy a type and not a
  // value.
  EXPECT_EQ(dynamic_cast<CTavInterval*>(clone.get()), nullptr);
  EXPECT_EQ(clone->IntervalCode(), kTavIvDayToMinute);
  EXPECT_EQ(clone->LeadingPrecision(), 3);
  EXPECT_EQ(clone->IsNull(), 1);
  EXPECT_EQ(clone->Attached(), nullptr);
}

TEST(IntervalQual, AssignmentCopiesTheQualifierOnly) {
  HeldInterval target(kTavIvDay, 4);
  target.MakeNotNull();
  target.SetNegative(1);
  // The cast selects the assignment of the base class, which replaces code and precisions and
  // touches nothing else. The null flag and the sign set above must survive it, so the target ends
  // up non-null and negative under its new qualifier.
  static_cast<CTavIntervalQual&>(target) = Qual(kTavIvMinuteToSecond, 1, 6);
  EXPECT_EQ(target.IntervalCode(), kTavIvMinuteToSecond);
  EXPECT_EQ(target.LeadingPrecision(), 1);
  EXPECT_EQ(target.FractionalPrecision(), 6);
  EXPECT_EQ(target.IsNull(), 0);
  EXPECT_EQ(target.IsNegative(), 1);

  CTavIntervalQual self = Qual(kTavIvHour, 5);
  // A second name for the same object, so the next statement is a self-assignment. It must return
  // the object itself and keep the precision of 5.
  CTavIntervalQual& same = self;
  EXPECT_EQ(&(self = same), &self);
  EXPECT_EQ(self.IntervalCode(), kTavIvHour);
  EXPECT_EQ(self.LeadingPrecision(), 5);
}

// --- Kinds by code -------------------------------------------------------------------------------

TEST(IntervalQual, KindsAndClassByCode) {
  struct Case {
    int32_t code;
    int yearMonth, dayTime, cls;
  };
  // Codes 1, 2 and 7 are year-month, and every other non-zero code here counts as day-time, even
  // 14 and -7. Code 0 is the odd one: TavIntervalClass puts it in class 3 with the day-time codes,
  // while IsDayTime answers 0. Functions that go by class and functions that go by kind therefore
  // treat it differently.
  const Case cases[] = {
      {0, 0, 0, 3},  {1, 1, 0, 1},  {2, 1, 0, 1},  {3, 0, 1, 3},  {4, 0, 1, 3},  {5, 0, 1, 3},
      {6, 0, 1, 3},  {7, 1, 0, 1},  {8, 0, 1, 3},  {9, 0, 1, 3},  {10, 0, 1, 3}, {11, 0, 1, 3},
      {12, 0, 1, 3}, {13, 0, 1, 3}, {14, 0, 1, 3}, {-1, 0, 1, 3}, {-7, 0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    const CTavIntervalQual q(c.code, 4);
    EXPECT_EQ(q.IsYearMonth(), c.yearMonth);
    EXPECT_EQ(q.IsDayTime(), c.dayTime);
    EXPECT_EQ(TavIntervalClass(c.code), c.cls);
  }
}

// --- Qualifier text and display length ---------------------------------------------------------

TEST(IntervalQual, QualifierTexts) {
  struct Case {
    int32_t code;
    uint32_t leading, fraction;
    const char* text;
  };
  // A leading precision of 4 is left out, while 0 is printed, as in DAY(0). A fraction is printed
  // only for qualifiers that end in SECOND, so HOUR TO MINUTE ignores its 7, and a fraction of 0
  // is left out. A single SECOND puts both numbers into one pair of parentheses, as in
  // SECOND(2,3).
  const Case cases[] = {
      {1, 4, 0, "YEAR"},
      {1, 2, 0, "YEAR(2)"},
      {2, 6, 0, "MONTH(6)"},
      {3, 0, 0, "DAY(0)"},
      {4, 4, 5, "HOUR"},
      {5, 1, 0, "MINUTE(1)"},
      {6, 4, 3, "SECOND"},
      {6, 2, 3, "SECOND(2,3)"},
      {6, 2, 0, "SECOND(2)"},
      {7, 2, 0, "YEAR(2) TO MONTH"},
      {7, 4, 0, "YEAR TO MONTH"},
      {8, 3, 0, "DAY(3) TO HOUR"},
      {9, 4, 0, "DAY TO MINUTE"},
      {10, 6, 8, "DAY(6) TO SECOND(8)"},
      {10, 4, 3, "DAY TO SECOND(3)"},
      {10, 6, 0, "DAY(6) TO SECOND"},
      {11, 2, 0, "HOUR(2) TO MINUTE"},
      {11, 4, 7, "HOUR TO MINUTE"},
      {12, 5, 1, "HOUR(5) TO SECOND(1)"},
      {12, 4, 0, "HOUR TO SECOND"},
      {13, 4, 2, "MINUTE TO SECOND(2)"},
      {13, 0, 0, "MINUTE(0) TO SECOND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CTavIntervalQual q = Qual(c.code, c.leading, c.fraction);
    // The old content must be gone afterwards: for a known code PrintType replaces the string and
    // does not append to it.
    CTavUcStr out(u"old");
    EXPECT_EQ(q.PrintType(&out), 1);
    EXPECT_EQ(Narrow(out), c.text);
    // The same qualifier on an interval value must print the same text after the word INTERVAL.
    HeldInterval v(c.code, c.leading);
    v.SetFractionalPrecision(c.fraction);
    EXPECT_EQ(TypeText(v), std::string("INTERVAL ") + c.text);
  }
}

TEST(IntervalQual, CodeOutsideTheTablePrintsNothing) {
  for (int32_t code : {0, 14, -1}) {
    SCOPED_TRACE(code);
    // The answer is 1 here as well, so the return value does not tell a caller whether anything
    // was printed. Only the untouched string does.
    CTavUcStr out(u"old");
    EXPECT_EQ(CTavIntervalQual(code, 2).PrintType(&out), 1);
    EXPECT_EQ(Narrow(out), "old");
  }
}

TEST(IntervalQual, DisplayLengths) {
  struct Case {
    int32_t code;
    uint32_t leading, fraction;
    int32_t length;
  };
  // Without a fraction, the length is the leading precision plus one, and three more for each
  // following field. DAY TO MINUTE with precision 4 gives 4 + 1 + 3 + 3 = 11, and YEAR TO MONTH
  // gives 4 + 1 + 3 = 8. Codes outside the table have length 0, whatever their precision.
  const Case cases[] = {
      {1, 4, 0, 5},   {2, 6, 0, 7},   {3, 0, 0, 1},   {4, 2, 5, 3},   {5, 4, 0, 5},
      {6, 4, 0, 6},   {6, 2, 3, 7},   {6, 6, 8, 16},  {7, 4, 0, 8},   {8, 2, 0, 6},
      {9, 4, 0, 11},  {10, 4, 0, 14}, {10, 6, 8, 24}, {11, 4, 0, 8},  {12, 4, 0, 11},
      {12, 2, 6, 15}, {13, 4, 0, 8},  {13, 1, 2, 7},  {0, 4, 0, 0},   {14, 4, 0, 0},
      {-2, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " (" + std::to_string(c.leading) + "," +
                 std::to_string(c.fraction) + ")");
    EXPECT_EQ(Qual(c.code, c.leading, c.fraction).DisplayLength(), c.length);
  }
}

// --- Comparability and assignability ------------------------------------------------------------

TEST(IntervalQual, ComparableAndAssignableWithinOneClass) {
  const CTavChar text;
  const TestExact number;
  struct Case {
    const char* name;
    int32_t code;
    const CTavValue* other;
    int comparable, assignable;
  };
  // Besides the regular qualifiers there are two special operands: "none" has code 0 and is of
  // neither kind, "bad" has code 14 and counts as day-time.
  const CTavIntervalQual month(kTavIvMonth, 4), yearToMonth(kTavIvYearToMonth, 4), day(kTavIvDay, 4),
      hourToSecond(kTavIvHourToSecond, 4), none, bad(14, 4);
  const CTavIntervalYM concreteYM(kTavIvYear);
  const CTavIntervalDT concreteDT(kTavIvMinute);
  // Both sides must be of the same kind, year-month or day-time; the fields and precisions play no
  // part. Code 0 matches nothing in either position, whereas code 14 is comparable with DAY. A
  // null pointer gets the answer 0.
  const Case cases[] = {
      {"year with month", kTavIvYear, &month, 1, 1},
      {"year with year to month", kTavIvYear, &yearToMonth, 1, 1},
      {"year with day", kTavIvYear, &day, 0, 0},
      {"day with hour to second", kTavIvDay, &hourToSecond, 1, 1},
      {"day with year to month", kTavIvDay, &yearToMonth, 0, 0},
      {"year with a year-month value", kTavIvMonth, &concreteYM, 1, 1},
      {"day with a day-time value", kTavIvDay, &concreteDT, 1, 1},
      {"code 14 counts as day-time", 14, &day, 1, 1},
      {"no code is neither", 0, &day, 0, 0},
      {"with no code", kTavIvDay, &none, 0, 0},
      {"with code 14", kTavIvSecond, &bad, 1, 1},
      {"with a character value", kTavIvDay, &text, 0, 0},
      {"with a number", kTavIvYear, &number, 0, 0},
      {"with a null pointer", kTavIvDay, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTavIntervalQual q(c.code, 4);
    EXPECT_EQ(q.IsComparable(c.other), c.comparable);
    EXPECT_EQ(q.IsAssignable(c.other), c.assignable);
    // The value stays null, so the answers follow from the types alone and must equal those of the
    // bare qualifier.
    const HeldInterval v(c.code, 4);
    EXPECT_EQ(v.IsComparable(c.other), c.comparable);
    EXPECT_EQ(v.IsAssignable(c.other), c.assignable);
  }
}

// --- Sign and copies of the interval base ---------------------------------------------------------

TEST(IntervalBase, SignFlagIsStoredAsGiven) {
  CTavInterval v;
  EXPECT_EQ(v.IsNegative(), 0);
  EXPECT_EQ(v.IntervalCode(), 0);
  EXPECT_EQ(v.LeadingPrecision(), 4);
  v.SetNegative(1);
  EXPECT_EQ(v.IsNegative(), 1);
  v.SetNegative(0);
  EXPECT_EQ(v.IsNegative(), 0);
  // The interval base passes its leading precision through the same range check as the qualifier,
  // so 9 becomes 4.
  const CTavInterval coded(kTavIvHour, 9);
  EXPECT_EQ(coded.IntervalCode(), kTavIvHour);
  EXPECT_EQ(coded.LeadingPrecision(), 4);
  EXPECT_EQ(coded.IsNegative(), 0);
}

TEST(IntervalBase, CopyCarriesSignNullFlagAndAttachedObject) {
  HeldInterval held(kTavIvDayToSecond, 6);
  held.SetFractionalPrecision(2);
  held.MakeNotNull();
  held.SetNegative(1);
  held.SetAttached(new CTavChar(7));
  HeldInterval copy(held);
  EXPECT_EQ(copy.IntervalCode(), kTavIvDayToSecond);
  EXPECT_EQ(copy.LeadingPrecision(), 6);
  EXPECT_EQ(copy.FractionalPrecision(), 2);
  EXPECT_EQ(copy.IsNegative(), 1);
  EXPECT_EQ(copy.IsNull(), 0);
  ASSERT_NE(copy.Attached(), nullptr);
  // The copy must have an attached object of its own. If the pointer were merely copied, a change
  // or deletion through one value would reach the other.
  EXPECT_NE(copy.Attached(), held.Attached());
  const HeldInterval nullCopy(HeldInterval(kTavIvDay, 4));
  EXPECT_EQ(nullCopy.IsNull(), 1);
}

// --- Result types ------------------------------------------------------------------------------------

struct Result {
  // False means that a null pointer is expected; the numbers are then not looked at.
  bool present;
  int32_t code, leading, fraction;
};

// Year-month arithmetic is typed in months with the largest leading precision, whatever the
// operands declare.
constexpr Result kMonth6{true, kTavIvMonth, 6, 0};
// The day-time counterpart has both precisions at their upper limits, 6 and 8.
constexpr Result kDaySecond68{true, kTavIvDayToSecond, 6, 8};
constexpr Result kNoResult{false, 0, 0, 0};

// Takes ownership of the raw result, so callers can pass the answer of AddType and its siblings
// straight in. The ASSERT leaves only this helper on failure, and the caller's loop goes on with
// its next case.
void ExpectResult(CTavValue* raw, const Result& want) {
  std::unique_ptr<CTavValue> result(raw);
  ASSERT_EQ(result != nullptr, want.present);
  // Reached with a null pointer only when null was expected, since a mismatch has already returned
  // above.
  if (!result) return;
  EXPECT_EQ(result->TypeCode(), kTavTypeInterval);
  EXPECT_EQ(result->IntervalCode(), want.code);
  EXPECT_EQ(result->LeadingPrecision(), want.leading);
  EXPECT_EQ(result->FractionalPrecision(), want.fraction);
  EXPECT_EQ(result->IsNull(), 1);
  // The code selects the concrete class to expect: CTavIntervalYM for MONTH, CTavIntervalDT for
  // the rest. A result that is merely a qualifier with the right numbers would fail the cast.
  if (want.code == kTavIvMonth) {
    EXPECT_NE(dynamic_cast<CTavIntervalYM*>(result.get()), nullptr);
    EXPECT_EQ(TypeText(*result), "INTERVAL MONTH(6)");
  } else {
    EXPECT_NE(dynamic_cast<CTavIntervalDT*>(result.get()), nullptr);
    EXPECT_EQ(TypeText(*result), "INTERVAL DAY(6) TO SECOND(8)");
  }
}

TEST(IntervalBase, SumAndDifferenceOfTwoIntervals) {
  struct Case {
    const char* name;
    int32_t a, b;
    Result want;
  };
  // The result type depends on the class of the two codes. This is why code 0 plus DAY has a
  // result although the two are not comparable: class 3 holds on both sides, while the kind of
  // code 0 is neither.
  const Case cases[] = {
      {"year plus month", kTavIvYear, kTavIvMonth, kMonth6},
      {"year to month plus year to month", kTavIvYearToMonth, kTavIvYearToMonth, kMonth6},
      {"hour plus day to minute", kTavIvHour, kTavIvDayToMinute, kDaySecond68},
      {"second plus minute to second", kTavIvSecond, kTavIvMinuteToSecond, kDaySecond68},
      {"year plus day", kTavIvYear, kTavIvDay, kNoResult},
      {"day plus year to month", kTavIvDay, kTavIvYearToMonth, kNoResult},
      // Codes outside the table are of the day-time class.
      {"no code plus day", 0, kTavIvDay, kDaySecond68},
      {"month plus code 14", kTavIvMonth, 14, kNoResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operands have precisions 2 and 3, yet the expected results have 6, so a result that took
    // over an operand's precision would be caught.
    const HeldInterval a(c.a, 2);
    const CTavIntervalQual b(c.b, 3);
    ExpectResult(a.AddType(&b), c.want);
    ExpectResult(a.SubtractType(&b), c.want);
  }
}

TEST(IntervalBase, SumWithADatetimeIsTheDatetimesAnswer) {
  const HeldInterval day(kTavIvDay, 4);
  const TestDate date;
  std::unique_ptr<CTavValue> sum(day.AddType(&date));
  ASSERT_NE(sum, nullptr);
  EXPECT_NE(dynamic_cast<TestDate*>(sum.get()), nullptr);
  // The question is turned round: the interval asks the datetime and passes itself as the operand.
  // The datetime's answer comes back as it is.
  EXPECT_EQ(date.mAskedAbout, &day);
  // Interval minus datetime is not defined, and the datetime is not asked.
  TestDate other;
  EXPECT_EQ(day.SubtractType(&other), nullptr);
  EXPECT_EQ(other.mAskedAbout, nullptr);
}

TEST(IntervalBase, ProductAndQuotientAreTheNumbersAnswer) {
  const TestExact exact;
  const TestApprox approx;
  const CTavChar text;
  const CTavIntervalQual otherInterval(kTavIvDay, 4);
  struct Case {
    const char* name;
    int32_t code;
    const CTavValue* other;
    Result want;
  };
  // The number decides whether there is a result, and the interval's code decides which one. An
  // exact number gives the widest type of the interval's class and an approximate one gives null.
  // Operands that are not numbers, another interval included, also give null.
  const Case cases[] = {
      {"year to month times exact", kTavIvYearToMonth, &exact, kMonth6},
      {"day to hour times exact", kTavIvDayToHour, &exact, kDaySecond68},
      {"year to month times approximate", kTavIvYearToMonth, &approx, kNoResult},
      {"day times approximate", kTavIvDay, &approx, kNoResult},
      {"day times character", kTavIvDay, &text, kNoResult},
      {"day times interval", kTavIvDay, &otherInterval, kNoResult},
      {"day times null pointer", kTavIvDay, nullptr, kNoResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldInterval v(c.code, 4);
    ExpectResult(v.MultiplyType(c.other), c.want);
    // Division must answer exactly as multiplication does in each of these cases.
    ExpectResult(v.DivideType(c.other), c.want);
  }
}

TEST(IntervalBase, NoSumWithNonIntervalsOrNull) {
  const HeldInterval v(kTavIvDay, 4);
  const TestExact number;
  const CTavChar text;
  // A null operand is answered with a null result and must not be dereferenced.
  EXPECT_EQ(v.AddType(nullptr), nullptr);
  EXPECT_EQ(v.SubtractType(nullptr), nullptr);
  EXPECT_EQ(v.AddType(&number), nullptr);
  EXPECT_EQ(v.SubtractType(&number), nullptr);
  EXPECT_EQ(v.AddType(&text), nullptr);
}

// --- Common type ---------------------------------------------------------------------------------------

TEST(IntervalQual, EndsFinerThanByCode) {
  struct Case {
    int32_t self;
    int32_t other;
    int answer;
  };
  // The last fields are compared: MINUTE against DAY TO HOUR gives 1, HOUR against DAY TO MINUTE
  // gives 0. On equal ends the answer depends on the field: 1 for MONTH and SECOND, 0 for YEAR,
  // DAY, HOUR and MINUTE. An own code outside 1 to 13 gives -1, so the answer must not be used as
  // a plain true or false.
  const Case cases[] = {
      {1, 2, 0},   {1, 1, 0},   {2, 1, 1},   {2, 2, 1},   {7, 1, 1},   {7, 7, 1},
      {3, 4, 0},   {3, 3, 0},   {4, 3, 1},   {4, 4, 0},   {4, 9, 0},   {8, 3, 1},
      {8, 5, 0},   {5, 3, 1},   {5, 4, 1},   {5, 8, 1},   {5, 5, 0},   {9, 4, 1},
      {9, 11, 0},  {11, 8, 1},  {11, 6, 0},  {6, 10, 1},  {10, 6, 1},  {12, 3, 1},
      {13, 13, 1}, {0, 3, -1},  {14, 3, -1}, {-1, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.self) + " vs " + std::to_string(c.other));
    const CTavIntervalQual other(c.other, 4);
    EXPECT_EQ(CTavIntervalQual(c.self, 4).EndsFinerThan(&other), c.answer);
  }
}

TEST(IntervalQual, EndsFinerThanANullOtherIsOne) {
  EXPECT_EQ(CTavIntervalQual(kTavIvYear, 4).EndsFinerThan(nullptr), 1);
  // Code 0 gives -1 against a real operand but 1 here, so the null check has to come before the
  // check of the own code.
  EXPECT_EQ(CTavIntervalQual(0, 4).EndsFinerThan(nullptr), 1);
}

// The common-type rule of the syntax tree: a copy of a when a ends finer
// than b, else a copy of b.
std::string CommonType(const CTavIntervalQual& a, const CTavIntervalQual& b) {
  // Compared with 1 explicitly, because -1 for an unknown code must select b just as 0 does. The
  // chosen side is cloned whole, so its precisions are never merged with those of the other side.
  std::unique_ptr<CTavValue> common(a.EndsFinerThan(&b) == 1 ? a.Clone() : b.Clone());
  return TypeText(*common);
}

TEST(IntervalQual, CommonTypeOfTwoIntervalTypes) {
  struct Case {
    const char* name;
    CTavIntervalQual a, b;
    const char* common;
  };
  // The ties show the uneven rule at work. Two types ending in SECOND answer 1 and keep the first
  // with its (6) and (2); two ending in DAY answer 0 and give the second, DAY(6). The texts lack
  // the word INTERVAL because the clones are bare qualifiers.
  const Case cases[] = {
      {"hour and day to minute", Qual(kTavIvHour), Qual(kTavIvDayToMinute), "DAY TO MINUTE"},
      {"both end in SECOND: the first", Qual(kTavIvDayToSecond, 6, 2), Qual(kTavIvMinuteToSecond, 4, 5),
       "DAY(6) TO SECOND(2)"},
      {"both end in DAY: the second", Qual(kTavIvDay), Qual(kTavIvDay, 6), "DAY(6)"},
      {"month and year", Qual(kTavIvMonth, 2), Qual(kTavIvYear, 3), "MONTH(2)"},
      {"year and year to month", Qual(kTavIvYear), Qual(kTavIvYearToMonth), "YEAR TO MONTH"},
      {"minute and hour", Qual(kTavIvMinute), Qual(kTavIvHour), "MINUTE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommonType(c.a, c.b), c.common);
  }
}

}  // namespace
