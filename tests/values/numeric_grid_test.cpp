// The numeric family together: result types and the typed comparison grid
// with the concrete classes, and their type frames through the factory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/values/records.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is enough for the plain ASCII type names and
// numbers compared here. A null Text() ends the loop at once, so it reads the same as an empty
// string.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (const char16_t* p = s.Text(); p && *p; ++p) out.push_back(char(*p));
  return out;
}

// A null pointer becomes "none", so a type function that gives no result can be checked against
// the same text column as one that does.
std::string TypeOf(const CTavValue* v) {
  if (!v) return "none";
  CTavUcStr s;
  v->PrintType(&s);
  return Narrow(s);
}

// One value of each numeric class, not NULL.
std::vector<std::unique_ptr<CTavNum>> Family() {
  std::vector<std::unique_ptr<CTavNum>> family;
  // SetDouble comes first because a freshly built value is NULL. The vector then owns the raw
  // pointer and deletes it through CTavNum.
  auto add = [&](CTavNum* v, double x) {
    v->SetDouble(x);
    family.emplace_back(v);
  };
  add(new CTavInteger(), 3);
  add(new CTavSmallint(), 3);
  add(new CTavDecimal(8, 2), 3);
  add(new CTavNumeric(8, 2), 3);
  add(new CTavDouble(), 3);
  add(new CTavReal(), 3);
  add(new CTavFloat(), 3);
  return family;
}

}  // namespace

TEST(NumericFamily, EveryNumericArithmeticResultIsDoublePrecision) {
  auto family = Family();
  for (auto& a : family) {
    for (auto& b : family) {
      SCOPED_TRACE(TypeOf(a.get()) + " with " + TypeOf(b.get()));
      // With seven classes on each side and four operations this makes 7 x 7 x 4 = 196 results.
      // The pointers to members are taken from CTavValue, so the call goes through the common
      // interface and not through a concrete class.
      for (auto op : {&CTavValue::AddType, &CTavValue::SubtractType, &CTavValue::MultiplyType,
                      &CTavValue::DivideType}) {
        // The caller owns the returned object. The assertion on the next line leaves the test
        // before a null result can be dereferenced.
        std::unique_ptr<CTavValue> result(((*a).*op)(b.get()));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->TypeCode(), kTavTypeDouble);
        // Both operands hold 3, yet the result is NULL: these functions answer with an empty value
        // that carries only the type, and compute nothing.
        EXPECT_EQ(result->IsNull(), 1);
      }
    }
  }
}

TEST(NumericFamily, NumbersTimesIntervals) {
  // No operand in this test is given a value, since the type functions depend on the classes and
  // qualifiers alone.
  CTavIntervalYM yearToMonth(kTavIvYearToMonth);
  CTavIntervalDT dayToHour(kTavIvDayToHour);
  struct Case {
    const char* name;
    CTavNum* number;
    const CTavValue* interval;
    const char* multiply;
  };
  CTavInteger integer;
  CTavDecimal decimal(8, 2);
  CTavReal real;
  CTavDouble dbl;
  // The exact classes give an interval, the approximate ones give no result. The result type does
  // not copy the operand's qualifier: YEAR TO MONTH becomes MONTH(6), and DAY TO HOUR becomes
  // DAY(6) TO SECOND(8).
  const Case cases[] = {
      {"INTEGER x YEAR TO MONTH", &integer, &yearToMonth, "INTERVAL MONTH(6)"},
      {"DECIMAL x DAY TO HOUR", &decimal, &dayToHour, "INTERVAL DAY(6) TO SECOND(8)"},
      {"REAL x YEAR TO MONTH", &real, &yearToMonth, "none"},
      {"DOUBLE x DAY TO HOUR", &dbl, &dayToHour, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavValue> product(c.number->MultiplyType(c.interval));
    std::unique_ptr<CTavValue> quotient(c.number->DivideType(c.interval));
    EXPECT_EQ(TypeOf(product.get()), c.multiply);
    EXPECT_EQ(TypeOf(quotient.get()), c.multiply) << "division answers as multiplication";
    // Asks the interval for the same product with the operands exchanged. Both classes must agree,
    // including on the pairs that have no result.
    std::unique_ptr<CTavValue> fromInterval(c.interval->MultiplyType(c.number));
    EXPECT_EQ(TypeOf(fromInterval.get()), c.multiply);
  }
}

TEST(NumericFamily, ExactComparisonsUseTheToleranceOfTheLargerScale) {
  // The tolerance is half a unit in the last place of the larger scale. Here the difference of
  // 0.0004 is eight times 0.00005. Taking the INTEGER's scale 0 instead would give 0.5 and make
  // the two values equal.
  CTavNumeric n(8, 4);
  n.SetDouble(1.0004);
  CTavInteger one;
  one.SetLong(1);
  // s = 4, tolerance 0.00005: unequal, and the NUMERIC is greater.
  EXPECT_EQ(n.IsEqual(static_cast<const CTavExactNum&>(one)), 0);
  // The casts pick the overload under test, as the relations are overloaded for exact numbers,
  // approximate numbers, int32_t and double.
  EXPECT_EQ(n.IsNotEqual(static_cast<const CTavExactNum&>(one)), 1);
  EXPECT_EQ(n.IsGreater(static_cast<const CTavExactNum&>(one)), 1);
  // Through the approximate-value overload (the syntax tree's path) the
  // comparison is plain.
  CTavDouble d;
  d.SetDouble(1.0004);
  EXPECT_EQ(one.IsLess(static_cast<const CTavApproxNum&>(d)), 1);
  EXPECT_EQ(n.IsEqual(static_cast<const CTavApproxNum&>(d)), 1);

  CTavInteger five;
  five.SetLong(5);
  EXPECT_EQ(five.IsEqual(int32_t(5)), 1);
  // The difference is 0.4. A tolerance for scale 0 would be 0.5 and would call these equal, so
  // this line shows that none is applied to a double.
  EXPECT_EQ(five.IsLess(5.4), 1) << "against a double: plain comparison";
  EXPECT_EQ(five.IsLess(int32_t(6)), 1);
  // Two DECIMAL(8,2) values closer than half a cent are equal.
  CTavDecimal a(8, 2), b(8, 2);
  a.SetDouble(2.50);
  // 2.504 - 2.50 = 0.004, which is below the 0.005 that scale 2 allows.
  b.SetDouble(2.504);
  EXPECT_EQ(a.IsEqual(static_cast<const CTavExactNum&>(b)), 1);
  // NULL on either side: all six relations false.
  CTavInteger null;
  EXPECT_EQ(null.IsGreater(static_cast<const CTavExactNum&>(five)), 0);
  EXPECT_EQ(null.IsLess(static_cast<const CTavExactNum&>(five)), 0);
  EXPECT_EQ(null.IsEqual(static_cast<const CTavExactNum&>(five)), 0);
  // IsNotEqual is not the negation of IsEqual: with a NULL operand both answer 0, so neither may
  // be implemented by inverting the other.
  EXPECT_EQ(null.IsNotEqual(static_cast<const CTavExactNum&>(five)), 0);
  EXPECT_EQ(five.IsEqual(static_cast<const CTavExactNum&>(null)), 0);
  EXPECT_EQ(five.IsNotEqual(static_cast<const CTavExactNum&>(null)), 0);
}

TEST(NumericFamily, EachTypeComesBackThroughTheFactory) {
  struct Case {
    const char* name;
    // Each row builds its object on demand and hands over ownership; the loop below puts it in a
    // unique_ptr.
    std::function<CTavValue*()> make;
    const char* type;
    const char* text;  // null: NULL value
  };
  const Case cases[] = {
      {"INTEGER", [] { auto* v = new CTavInteger(); v->SetLong(-2147483647); return v; }, "INTEGER", "-2147483647"},
      {"NULL SMALLINT", [] { return new CTavSmallint(); }, "SMALLINT", nullptr},
      {"DECIMAL(5,2)", [] { auto* v = new CTavDecimal(5, 2); v->SetDouble(0.29); return v; }, "DECIMAL(5,2)", "0.29"},
      {"NULL NUMERIC(10,3)", [] { return new CTavNumeric(10, 3); }, "NUMERIC(10,3)", nullptr},
      {"DOUBLE PRECISION", [] { auto* v = new CTavDouble(); v->SetDouble(1.5e20); return v; }, "DOUBLE PRECISION",
       nullptr},
      {"REAL", [] { auto* v = new CTavReal(); v->SetDouble(0.25); return v; }, "REAL", nullptr},
      {"FLOAT(5)", [] { auto* v = new CTavFloat(5); v->SetDouble(3.14159); return v; }, "FLOAT(5)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavValue> original(c.make());
    // The record is declared before the message, so its bytes outlive the message they are
    // attached to.
    std::vector<uint8_t> record = FrameRecord(*original);
    CTavMessage m;
    m.AttachRecord(record.data(), uint32_t(record.size()));
    std::unique_ptr<CTavValue> back(TavValueFromMessage(m, 10));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TypeCode(), original->TypeCode());
    EXPECT_EQ(TypeOf(back.get()), c.type);
    EXPECT_EQ(back->IsNull(), original->IsNull());
    EXPECT_EQ(back->Precision(), original->Precision());
    EXPECT_EQ(back->Scale(), original->Scale());
    CTavUcStr a, b;
    original->GetString(&a);
    back->GetString(&b);
    EXPECT_EQ(Narrow(b), Narrow(a));
    // A row without text skips only this literal check. The DOUBLE PRECISION row, for example,
    // holds 1.5e20 and is still compared with the original's own text above.
    if (c.text) {
      EXPECT_EQ(Narrow(b), c.text);
    }
  }
}

// The interval operations take any numeric class through the numeric base:
// one body serves every class, as the Part's per-class overloads share one.
TEST(NumericFamily, IntervalsScaleByEveryNumericClass) {
  // 1:30 is 90 minutes, so doubling gives 180 minutes or 03:00:00, and halving gives 00:45:00.
  // Likewise 1-6 is 18 months, which gives 36 and 9. The same two intervals serve all seven rows,
  // so the operations must leave them unchanged.
  CTavIntervalDT hours(kTavIvHourToMinute, 4);
  hours.SetString(CTavUcStr("1:30"));
  CTavIntervalYM years(kTavIvYearToMonth);
  years.SetString(CTavUcStr("1-6"));
  struct Case {
    const char* name;
    std::function<CTavNum*()> make;
  };
  const Case twos[] = {
      {"INTEGER", [] { auto* v = new CTavInteger(); v->SetLong(2); return v; }},
      {"SMALLINT", [] { auto* v = new CTavSmallint(); v->SetLong(2); return v; }},
      {"DECIMAL", [] { auto* v = new CTavDecimal(5, 2); v->SetDouble(2); return v; }},
      {"NUMERIC", [] { auto* v = new CTavNumeric(5, 2); v->SetDouble(2); return v; }},
      {"DOUBLE PRECISION", [] { auto* v = new CTavDouble(); v->SetDouble(2); return v; }},
      {"REAL", [] { auto* v = new CTavReal(); v->SetDouble(2); return v; }},
      {"FLOAT", [] { auto* v = new CTavFloat(); v->SetDouble(2); return v; }},
  };
  for (const Case& c : twos) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNum> two(c.make());
    CTavUcStr text;
    hours.Multiply(*two).GetString(&text);
    EXPECT_EQ(Narrow(text), "000000 03:00:00.") << "a DAY(6) TO SECOND(8) result";
    Multiply(*two, hours).GetString(&text);
    EXPECT_EQ(Narrow(text), "000000 03:00:00.") << "a DAY(6) TO SECOND(8) result";
    hours.Divide(*two).GetString(&text);
    EXPECT_EQ(Narrow(text), "000000 00:45:00.");
    years.Multiply(*two).GetString(&text);
    EXPECT_EQ(Narrow(text), "000036") << "36 months";
    years.Divide(*two).GetString(&text);
    // Month results are padded with zeros to the six digits of MONTH(6), so 9 prints as 000009.
    EXPECT_EQ(Narrow(text), "000009");
  }
}
