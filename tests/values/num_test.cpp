// Tests of the numeric bases: kind predicates, comparability, result types
// of arithmetic and the typed comparison grid (tolerant exact comparisons,
// plain approximate ones), through small exact and approximate test classes
// that hold a double.
#include "tav/values/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// Prints the type into a CTavUcStr and narrows it, so that tests can compare the text with plain
// string literals.
std::string TypeText(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

// An exact number of a given scale holding a double.
class TestExact : public CTavExactNum {
 public:
  // A NULL value of NUMERIC(precision, scale).
  struct Type {
    // Wrapping the two numbers in a struct keeps the NULL constructor apart from the one taking a
    // scale and a value: Type{5, 2} is a NULL of precision 5, while (5, 2) would be the value 2 at
    // scale 5.
    uint32_t precision, scale;
  };
  // Leaves the object NULL because Set is never called; mValue stays 0.0 beneath the flag.
  explicit TestExact(Type t) : CTavExactNum(t.precision, t.scale) {}
  // Precision is fixed at 12, which the copy test relies on. Going through Set also clears the
  // NULL flag.
  TestExact(uint32_t scale, double v) : CTavExactNum(12, scale) { Set(v); }
  TEST_VALUE_STUBS(TestExact, kTavTypeNumeric)
  void Set(double v) {
    mValue = v;
    SetNotNull();
  }
  // The cast drops the fraction toward zero, so 5.4 gives 5, and the double must lie within the
  // range of int32_t.
  int32_t AsLong() const override { return IsNull() ? 0 : int32_t(mValue); }
  // A NULL reads as 0.0 here, so a comparison that skipped the NULL check would treat it as a real
  // zero.
  double AsDouble() const override { return IsNull() ? 0.0 : mValue; }

 private:
  double mValue = 0.0;
};

// An approximate number holding a double.
class TestApprox : public CTavApproxNum {
 public:
  // A default-constructed value stays NULL until Set is called. Precision 64 and scale 0 are the
  // same in both constructors.
  TestApprox() : CTavApproxNum(64, 0) {}
  explicit TestApprox(double v) : CTavApproxNum(64, 0) { Set(v); }
  TEST_VALUE_STUBS(TestApprox, kTavTypeDouble)
  void Set(double v) {
    mValue = v;
    SetNotNull();
  }
  double AsDouble() const override { return IsNull() ? 0.0 : mValue; }

 private:
  double mValue = 0.0;
};

// A numeric value of neither kind: what CTavNum itself answers.
class BareNum : public CTavNum {
 public:
  // Made not NULL so that the zeros and false answers the tests expect cannot be put down to a
  // NULL operand.
  BareNum() : CTavNum(10, 0) { SetNotNull(); }
  TEST_VALUE_STUBS(BareNum, kTavTypeInteger)
};

// A datetime value: only its kind matters here.
class TestDate : public CTavValue {
 public:
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
};

// The six relations of `a` against one operand, as "> >= = <= < <>" flags.
struct Six {
  // The constants below and Relations fill these fields by position, so a change of order here
  // must be made there too.
  int gt, ge, eq, le, lt, ne;
  // Compares the raw ints, so a relation that answered some nonzero value other than 1 would not
  // match the constants.
  bool operator==(const Six&) const = default;
};

// Lets GoogleTest print the six flags by name when an EXPECT_EQ on two Six values fails.
std::ostream& operator<<(std::ostream& os, const Six& s) {
  return os << "{gt " << s.gt << ", ge " << s.ge << ", eq " << s.eq << ", le " << s.le << ", lt " << s.lt
            << ", ne " << s.ne << "}";
}

// T is taken from the static type of the operand and decides which overload is called. That is why
// callers cast test objects to the CTavExactNum or CTavApproxNum base and write int16_t(1) or
// int32_t(1) explicitly.
template <class T>
Six Relations(const CTavNum& a, const T& b) {
  // Calls all six relations independently, so an operand type whose relations contradict each
  // other shows up as a mixed pattern that matches none of the constants.
  return {a.IsGreater(b), a.IsGreaterEqual(b), a.IsEqual(b), a.IsLessEqual(b), a.IsLess(b), a.IsNotEqual(b)};
}

// Equality also satisfies both inclusive relations, hence ge and le are 1 beside eq.
constexpr Six kEqual{0, 1, 1, 1, 0, 0};
constexpr Six kGreater{1, 1, 0, 0, 0, 1};
constexpr Six kLess{0, 0, 0, 1, 1, 1};
// Even ne is 0 here, which sets "no answer", as with a NULL operand, apart from a true inequality,
// where ne is 1.
constexpr Six kNone{0, 0, 0, 0, 0, 0};

// Every one of the 30 C++ overloads of `a` (all 66 slots) against operands
// that are not NULL.
Six AllOverloadsOr(const CTavNum& a) {
  // Both class operands hold 1.0, matching the scalar operands, so every call compares against the
  // same number.
  const TestExact e(0, 1.0);
  const TestApprox x(1.0);
  Six r = kNone;
  // Five operand types times six relations make the 30 calls.
  for (const Six s : {Relations(a, int32_t(1)), Relations(a, 1.0), Relations(a, int16_t(1)),
                      Relations(a, static_cast<const CTavApproxNum&>(x)),
                      Relations(a, static_cast<const CTavExactNum&>(e))}) {
    // Flags are merged with OR, so one overload answering 1 is enough to make the result differ
    // from kNone. The merged value does not tell which operand type caused it.
    r = {r.gt | s.gt, r.ge | s.ge, r.eq | s.eq, r.le | s.le, r.lt | s.lt, r.ne | s.ne};
  }
  return r;
}

// --- Kinds and conversions ----------------------------------------------------------------

TEST(NumBase, KindPredicatesFollowTheBase) {
  // The exact and approximate objects are NULL while the bare one is not: the kind must not depend
  // on whether a value is present.
  const TestExact exact(TestExact::Type{8, 4});
  const TestApprox approx;
  const BareNum bare;
  EXPECT_EQ(exact.IsNumeric(), 1);
  EXPECT_EQ(exact.IsExact(), 1);
  EXPECT_EQ(exact.IsApproximate(), 0);
  EXPECT_EQ(approx.IsNumeric(), 1);
  EXPECT_EQ(approx.IsExact(), 0);
  EXPECT_EQ(approx.IsApproximate(), 1);
  EXPECT_EQ(bare.IsNumeric(), 1);
  EXPECT_EQ(bare.IsExact(), 0);
  EXPECT_EQ(bare.IsApproximate(), 0);
  EXPECT_EQ(exact.IsInterval(), 0);
  EXPECT_EQ(exact.IsCharacter(), 0);
}

TEST(NumBase, AsNumAnswersTheNumberItselfForEveryNumericClassAndNullOtherwise) {
  const TestExact exact(2, 1.5);
  const TestApprox approx(2.5);
  const BareNum bare;
  const TestDate date;
  const CTavChar text(4);
  struct Case {
    const char* name;
    const CTavValue* value;
    const CTavNum* expected;
  };
  const Case cases[] = {
      {"exact", &exact, &exact},  {"approximate", &approx, &approx}, {"bare numeric", &bare, &bare},
      {"datetime", &date, nullptr}, {"character", &text, nullptr},     {"no value", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares addresses, so the result has to be the same object and not an equal copy. The last
    // case passes a null pointer and expects one back.
    EXPECT_EQ(TavAsNum(c.value), c.expected);
  }
}

TEST(NumBase, PrecisionAndScaleAreTheFields) {
  // This value is NULL, so the test also shows that precision and scale can be read without a
  // value.
  const TestExact numeric(TestExact::Type{8, 4});
  EXPECT_EQ(numeric.Precision(), 8);
  EXPECT_EQ(numeric.Scale(), 4);
  const TestApprox approx;
  EXPECT_EQ(approx.Precision(), 64);
  EXPECT_EQ(approx.Scale(), 0);
}

TEST(NumBase, CopyKeepsPrecisionScaleAndNullFlag) {
  const TestExact held(3, 2.5);
  // The caller owns what Clone returns; the unique_ptr releases it even when an expectation fails.
  std::unique_ptr<CTavValue> copy(held.Clone());
  EXPECT_EQ(copy->Scale(), 3);
  EXPECT_EQ(copy->Precision(), 12);
  EXPECT_EQ(copy->IsNull(), 0);
  // The flag is checked in both states, since a copy that always came out NULL, or never did,
  // would pass one half of the test.
  const TestExact null(TestExact::Type{5, 2});
  std::unique_ptr<CTavValue> nullCopy(null.Clone());
  EXPECT_EQ(nullCopy->IsNull(), 1);
  EXPECT_EQ(nullCopy->Precision(), 5);
}

TEST(NumBase, AsShortAnswersZeroInEveryClass) {
  // A stored 7 makes the expected 0 telling: it cannot be the held number converted to a short.
  const TestExact seven(0, 7.0);
  EXPECT_EQ(seven.AsShort(), 0);
  EXPECT_EQ(TestApprox(7.0).AsShort(), 0);
}

TEST(NumBase, BaseConversionsAnswerZero) {
  const BareNum bare;
  EXPECT_EQ(bare.AsShort(), 0);
  EXPECT_EQ(bare.AsLong(), 0);
  EXPECT_EQ(bare.AsDouble(), 0.0);
}

TEST(NumBase, BaseGridAnswersFalseForEveryOverload) {
  // BareNum is not NULL and neither are the operands, so the zeros come from the relations
  // themselves and not from a NULL check.
  EXPECT_EQ(AllOverloadsOr(BareNum()), kNone);
}

// --- Comparability, assignability, castability ---------------------------------------------

TEST(NumBase, ComparableAssignableAndCastableByOperandKind) {
  // The numbers under test are NULL, because these three questions concern types and need no
  // values.
  const TestExact exact(TestExact::Type{10, 0});
  const TestApprox approx;
  const CTavChar text;
  const CTavBit bits;
  const TestDate date;
  struct Case {
    const char* name;
    const CTavValue* other;
    int comparable, assignable, castable;
  };
  // The qualifiers cover the split the table expects: a single field such as YEAR or SECOND is
  // castable, while a range such as DAY TO HOUR, or a qualifier with no code, is not.
  const CTavIntervalQual year(kTavIvYear, 4), month(kTavIvMonth, 4), day(kTavIvDay, 4), hour(kTavIvHour, 4),
      minute(kTavIvMinute, 4), second(kTavIvSecond, 4), yearToMonth(kTavIvYearToMonth, 4),
      dayToHour(kTavIvDayToHour, 4), minuteToSecond(kTavIvMinuteToSecond, 4), none;
  // The three numbers are comparable, assignable and castable, in that order. Character data
  // differs between them: it can be cast but neither compared nor assigned.
  const Case cases[] = {
      {"null pointer", nullptr, 0, 0, 0},
      {"exact", &exact, 1, 1, 1},
      {"approximate", &approx, 1, 1, 1},
      {"character", &text, 0, 0, 1},
      {"bit string", &bits, 0, 0, 0},
      {"date", &date, 0, 0, 0},
      {"interval year", &year, 0, 0, 1},
      {"interval month", &month, 0, 0, 1},
      {"interval day", &day, 0, 0, 1},
      {"interval hour", &hour, 0, 0, 1},
      {"interval minute", &minute, 0, 0, 1},
      {"interval second", &second, 0, 0, 1},
      {"interval year to month", &yearToMonth, 0, 0, 0},
      {"interval day to hour", &dayToHour, 0, 0, 0},
      {"interval minute to second", &minuteToSecond, 0, 0, 0},
      {"qualifier without a code", &none, 0, 0, 0},
  };
  // The casts give the braced list one element type, which the range-for needs to deduce it. Both
  // kinds of number must meet the same table.
  for (const CTavNum* self : {static_cast<const CTavNum*>(&exact), static_cast<const CTavNum*>(&approx)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(self->IsComparable(c.other), c.comparable);
      EXPECT_EQ(self->IsAssignable(c.other), c.assignable);
      EXPECT_EQ(self->IsCastable(c.other), c.castable);
    }
  }
}

// --- Result types -----------------------------------------------------------------------------

// What the factory answers for DOUBLE PRECISION: the result of every numeric
// arithmetic. Compared by presence and type code, since the class may not
// be registered yet.
void ExpectFactoryDouble(CTavValue* raw) {
  // Takes ownership first, so the object is freed even if the ASSERT below returns early.
  std::unique_ptr<CTavValue> result(raw);
  std::unique_ptr<CTavValue> expected(TavNewValue(kTavTypeDouble));
  // Passes when both pointers are null as well as when both are set. A failed ASSERT leaves only
  // this helper, so the calling test goes on.
  ASSERT_EQ(result != nullptr, expected != nullptr);
  if (result) {
    EXPECT_EQ(result->TypeCode(), kTavTypeDouble);
    // The object returned stands for a type and carries no value, so it has to be NULL.
    EXPECT_EQ(result->IsNull(), 1);
  }
}

TEST(NumBase, NumericWithNumericGivesTheFactoryDouble) {
  const TestExact exact(TestExact::Type{8, 2});
  const TestApprox approx;
  // Exact with exact is among the four pairs: two NUMERIC(8,2) operands also give DOUBLE
  // PRECISION, not another NUMERIC.
  for (const CTavNum* a : {static_cast<const CTavNum*>(&exact), static_cast<const CTavNum*>(&approx)}) {
    for (const CTavNum* b : {static_cast<const CTavNum*>(&exact), static_cast<const CTavNum*>(&approx)}) {
      ExpectFactoryDouble(a->AddType(b));
      ExpectFactoryDouble(a->SubtractType(b));
      ExpectFactoryDouble(a->MultiplyType(b));
      ExpectFactoryDouble(a->DivideType(b));
    }
  }
}

struct IntervalResult {
  // When false, the result must be a null pointer and the remaining fields are not looked at.
  bool present;
  int32_t code;
  int32_t leading;
  int32_t fraction;
  const char* text;
};

void ExpectInterval(CTavValue* raw, const IntervalResult& want) {
  std::unique_ptr<CTavValue> result(raw);
  // Checks presence before any use of the result; the return below then covers the case where null
  // is what was wanted.
  ASSERT_EQ(result != nullptr, want.present);
  if (!result) return;
  EXPECT_EQ(result->TypeCode(), kTavTypeInterval);
  EXPECT_EQ(result->IntervalCode(), want.code);
  EXPECT_EQ(result->LeadingPrecision(), want.leading);
  EXPECT_EQ(result->FractionalPrecision(), want.fraction);
  EXPECT_EQ(result->IsNull(), 1);
  EXPECT_EQ(TypeText(*result), want.text);
  // The class follows from the wanted code: MONTH needs CTavIntervalYM, and any other code is
  // taken to need CTavIntervalDT. An expectation with another year-month code would need this test
  // extended.
  if (want.code == kTavIvMonth) EXPECT_NE(dynamic_cast<CTavIntervalYM*>(result.get()), nullptr);
  else EXPECT_NE(dynamic_cast<CTavIntervalDT*>(result.get()), nullptr);
}

TEST(NumBase, NumberTimesIntervalByKindOfNumberAndInterval) {
  // Leading precision 6 is expected whatever the operand has: the YEAR qualifier below is built
  // with 2 and the MONTH one with 4, yet both give MONTH(6).
  const IntervalResult month{true, kTavIvMonth, 6, 0, "INTERVAL MONTH(6)"};
  const IntervalResult daySecond{true, kTavIvDayToSecond, 6, 8, "INTERVAL DAY(6) TO SECOND(8)"};
  const IntervalResult none{false, 0, 0, 0, ""};
  const CTavIntervalYM yearToMonth(kTavIvYearToMonth);
  const CTavIntervalDT dayToHour(kTavIvDayToHour);
  // Bare qualifiers stand beside the full interval classes to show that the same result type is
  // expected from either.
  const CTavIntervalQual year(kTavIvYear, 2), monthQ(kTavIvMonth, 4), second(kTavIvSecond, 4), noCode;
  const TestExact exact(TestExact::Type{10, 0});
  const TestApprox approx;
  struct Case {
    const char* name;
    const CTavNum* number;
    const CTavValue* interval;
    IntervalResult product;
  };
  // Year and month operands give MONTH, and the others give DAY TO SECOND, including the qualifier
  // without a code. Only an exact number yields an interval; an approximate one gives no result
  // type.
  const Case cases[] = {
      {"exact times year to month", &exact, &yearToMonth, month},
      {"exact times year", &exact, &year, month},
      {"exact times month", &exact, &monthQ, month},
      {"exact times day to hour", &exact, &dayToHour, daySecond},
      {"exact times second", &exact, &second, daySecond},
      {"exact times a qualifier without a code", &exact, &noCode, daySecond},
      {"approximate times year to month", &approx, &yearToMonth, none},
      {"approximate times day to hour", &approx, &dayToHour, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Multiplication and division share one expectation, while addition and subtraction have no
    // result type in any case, even where a product exists. ExpectInterval frees each returned
    // object.
    ExpectInterval(c.number->MultiplyType(c.interval), c.product);
    ExpectInterval(c.number->DivideType(c.interval), c.product);
    ExpectInterval(c.number->AddType(c.interval), none);
    ExpectInterval(c.number->SubtractType(c.interval), none);
  }
}

TEST(NumBase, NoResultTypeWithNullOrNonNumericOperands) {
  const TestExact exact(TestExact::Type{10, 0});
  const TestApprox approx;
  const CTavChar text;
  const TestDate date;
  for (const CTavNum* a : {static_cast<const CTavNum*>(&exact), static_cast<const CTavNum*>(&approx)}) {
    for (const CTavValue* other : {static_cast<const CTavValue*>(nullptr), static_cast<const CTavValue*>(&text),
                                   static_cast<const CTavValue*>(&date)}) {
      EXPECT_EQ(a->AddType(other), nullptr);
      EXPECT_EQ(a->SubtractType(other), nullptr);
      EXPECT_EQ(a->MultiplyType(other), nullptr);
      EXPECT_EQ(a->DivideType(other), nullptr);
    }
  }
}

// --- The comparison grid ---------------------------------------------------------------------------

TEST(NumGrid, NullLeftOperandAnswersFalseEverywhere) {
  // The NULL holds 0.0 underneath and the operands hold 1, so ignoring the flag would set le, lt
  // and ne and fail the test.
  EXPECT_EQ(AllOverloadsOr(TestExact(TestExact::Type{10, 0})), kNone);
  EXPECT_EQ(AllOverloadsOr(TestApprox()), kNone);
}

TEST(NumGrid, NullRightValueAnswersFalseEverywhere) {
  const TestExact nullExact(TestExact::Type{10, 2});
  const TestApprox nullApprox;
  const TestExact exact(0, 1.0);
  const TestApprox approx(1.0);
  // Only class operands are tried, since a plain int or double cannot be NULL. The left side is
  // 1.0, so a right NULL misread as 0.0 would show up as greater.
  for (const CTavNum* a : {static_cast<const CTavNum*>(&exact), static_cast<const CTavNum*>(&approx)}) {
    EXPECT_EQ(Relations(*a, static_cast<const CTavExactNum&>(nullExact)), kNone);
    EXPECT_EQ(Relations(*a, static_cast<const CTavApproxNum&>(nullApprox)), kNone);
  }
}

TEST(NumGrid, ExactToleranceIsHalfAUnitAtEveryScale) {
  for (uint32_t s = 0; s <= kTavMaxScale; ++s) {
    SCOPED_TRACE("scale " + std::to_string(s));
    // At scale 2 the unit is 0.01 and half of it 0.005: inside is 0.004 and must be equal, outside
    // is 0.006 and must not.
    const double unit = std::pow(10.0, -double(s));
    // Comparing with zero keeps the difference exact. Next to a value such as 1.0, offsets at the
    // finer scales would be lost to the precision of a double.
    const TestExact zero(s, 0.0);
    const TestExact zeroAtScale0(0, 0.0);
    const TestExact inside(s, 0.4 * unit);
    const TestExact outside(s, 0.6 * unit);
    const TestExact outsideBelow(s, -0.6 * unit);
    EXPECT_EQ(Relations(zero, static_cast<const CTavExactNum&>(inside)), kEqual);
    EXPECT_EQ(Relations(inside, static_cast<const CTavExactNum&>(zero)), kEqual);
    EXPECT_EQ(Relations(zero, static_cast<const CTavExactNum&>(outside)), kLess);
    EXPECT_EQ(Relations(outside, static_cast<const CTavExactNum&>(zero)), kGreater);
    EXPECT_EQ(Relations(zero, static_cast<const CTavExactNum&>(outsideBelow)), kGreater);
    // The larger of the two scales sets the tolerance, whichever side has it.
    EXPECT_EQ(Relations(zeroAtScale0, static_cast<const CTavExactNum&>(outside)), kLess);
    // At scale 2 the 0.006 is still greater than a scale 0 zero; the tolerance of 0.5 belonging to
    // scale 0 would have made them equal.
    EXPECT_EQ(Relations(outside, static_cast<const CTavExactNum&>(zeroAtScale0)), kGreater);
  }
}

TEST(NumGrid, ScaleAboveTheTableTakesTheFinestTolerance) {
  // The two operands lie either side of 5e-33. Half a unit at scale 40 would be 5e-41, under which
  // 4e-33 would count as different, so the equal result shows the tolerance stops shrinking.
  const TestExact zero(40, 0.0);
  const TestExact inside(40, 4e-33);
  const TestExact outside(40, 6e-33);
  EXPECT_EQ(Relations(zero, static_cast<const CTavExactNum&>(inside)), kEqual);
  EXPECT_EQ(Relations(zero, static_cast<const CTavExactNum&>(outside)), kLess);
}

TEST(NumGrid, ExactAgainstExactCases) {
  struct Case {
    const char* name;
    uint32_t scaleA;
    double a;
    uint32_t scaleB;
    double b;
    Six want;
  };
  // At scale 4 the tolerance is 0.00005, so 1.0004 differs from 1 but 1.00004 does not. A
  // difference of exactly half a unit is already unequal: 2.5 against 2 at scale 0 is greater.
  // Both are exact in binary, so that boundary case is free of rounding.
  const Case cases[] = {
      {"integers 3 and 3 are equal", 0, 3, 0, 3, kEqual},
      {"integer 3 is greater than 2", 0, 3, 0, 2, kGreater},
      {"integer 2 is less than 3", 0, 2, 0, 3, kLess},
      {"NUMERIC(8,4) 1.0004 is greater than INTEGER 1", 4, 1.0004, 0, 1, kGreater},
      {"INTEGER 1 is less than NUMERIC(8,4) 1.0004", 0, 1, 4, 1.0004, kLess},
      {"closer than the tolerance at scale 4 is equal", 4, 1.00004, 0, 1, kEqual},
      {"scale 0 takes 0.4 apart as equal", 0, 5.4, 0, 5, kEqual},
      {"exactly half a unit above is greater", 0, 2.5, 0, 2, kGreater},
      {"exactly half a unit below is less", 0, 2, 0, 2.5, kLess},
      {"negative values", 2, -1.25, 2, -1.2, kLess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary TestExact objects live until the end of the full expression, so the references
    // stay valid during the comparison.
    EXPECT_EQ(Relations(TestExact(c.scaleA, c.a), static_cast<const CTavExactNum&>(TestExact(c.scaleB, c.b))),
              c.want);
  }
}

TEST(NumGrid, ExactAgainstScalars) {
  struct Case {
    const char* name;
    uint32_t scale;
    double a;
    // Both integer widths are given their own expectation, though each is fed from the same x,
    // which must therefore fit in an int16_t.
    Six asLong, asShort;  // against the integer x
    int32_t x;
    Six asDouble;  // against the double y, plainly
    double y;
  };
  const Case cases[] = {
      {"INTEGER 5 against 5", 0, 5, kEqual, kEqual, 5, kEqual, 5.0},
      {"INTEGER 5 against 6 and 5.4", 0, 5, kLess, kLess, 6, kLess, 5.4},
      {"INTEGER 5 against 4 and 4.9", 0, 5, kGreater, kGreater, 4, kGreater, 4.9},
      // The integer takes the tolerance at the exact value's own scale; the
      // double does not.
      {"NUMERIC(_,2) 5.004 against 5", 2, 5.004, kEqual, kEqual, 5, kGreater, 5.0},
      {"NUMERIC(_,2) 4.996 against 5", 2, 4.996, kEqual, kEqual, 5, kLess, 5.0},
      {"NUMERIC(_,2) 5.006 against 5", 2, 5.006, kGreater, kGreater, 5, kGreater, 5.0},
      {"half a unit above 5 at scale 0", 0, 5.5, kGreater, kGreater, 5, kGreater, 5.0},
      {"half a unit below 5 at scale 0", 0, 4.5, kLess, kLess, 5, kLess, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestExact a(c.scale, c.a);
    EXPECT_EQ(Relations(a, c.x), c.asLong);
    EXPECT_EQ(Relations(a, int16_t(c.x)), c.asShort);
    // With 5.004 at scale 2, the integer 5 lies within 0.005 and is equal, whereas the double 5.0
    // makes the same value greater.
    EXPECT_EQ(Relations(a, c.y), c.asDouble);
  }
}

TEST(NumGrid, ExactAgainstApproximateValueIsPlain) {
  // The overload the syntax tree calls: no tolerance.
  const TestApprox one(1.0);
  EXPECT_EQ(Relations(TestExact(4, 1.0004), static_cast<const CTavApproxNum&>(one)), kGreater);
  // The same 1.00004 at scale 4 equals an exact 1 in the exact grid above; here the type of the
  // right operand alone turns the result into greater.
  EXPECT_EQ(Relations(TestExact(4, 1.00004), static_cast<const CTavApproxNum&>(one)), kGreater);
  EXPECT_EQ(Relations(TestExact(0, 5.0), static_cast<const CTavApproxNum&>(TestApprox(5.4))), kLess);
  EXPECT_EQ(Relations(TestExact(0, 5.0), static_cast<const CTavApproxNum&>(TestApprox(5.0))), kEqual);
}

TEST(NumGrid, ApproximateComparisonsArePlainForEveryOperand) {
  struct Case {
    const char* name;
    double a;
    double b;
    Six want;
  };
  // The last pair differs by 1e-12, far above the spacing of doubles near 1, so the two operands
  // really are distinct.
  const Case cases[] = {
      {"equal", 5.0, 5.0, kEqual},
      {"0.4 apart is not equal", 5.4, 5.0, kGreater},
      {"a tiny difference is not equal", 1.0, 1.0 + 1e-12, kLess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestApprox a(c.a);
    EXPECT_EQ(Relations(a, c.b), c.want);
    EXPECT_EQ(Relations(a, static_cast<const CTavApproxNum&>(TestApprox(c.b))), c.want);
    // The exact operand has scale 0, where a tolerance of 0.5 would make 5.4 equal to 5. Expecting
    // greater shows that its scale plays no part when the left side is approximate.
    EXPECT_EQ(Relations(a, static_cast<const CTavExactNum&>(TestExact(0, c.b))), c.want);
  }
  // Integers are tested outside the table because its b values need not be whole: 1.0 + 1e-12
  // would be cut to 1 and change the expected result.
  const TestApprox half(5.4);
  EXPECT_EQ(Relations(half, int32_t(5)), kGreater);
  EXPECT_EQ(Relations(half, int16_t(5)), kGreater);
  EXPECT_EQ(Relations(TestApprox(-3.0), int32_t(-3)), kEqual);
  EXPECT_EQ(Relations(TestApprox(-3.0), int16_t(-3)), kEqual);
}

TEST(NumGrid, LargeIntegersConvertExactly) {
  // A double holds every int32_t exactly. Going through a float would round both 2147483647 and
  // 2147483646 to 2147483648 and lose the difference the next lines check.
  const TestApprox big(2147483647.0);
  EXPECT_EQ(Relations(big, int32_t(2147483647)), kEqual);
  EXPECT_EQ(Relations(big, int32_t(2147483646)), kGreater);
  // The lowest int16_t has no positive counterpart in that type, so it catches a conversion that
  // goes wrong at the limit. Its neighbour is 1 away, beyond the 0.5 tolerance of scale 0, and so
  // must differ.
  const TestExact small(0, -32768.0);
  EXPECT_EQ(Relations(small, int16_t(-32768)), kEqual);
  EXPECT_EQ(Relations(small, int16_t(-32767)), kLess);
}

}  // namespace
