// Tests of FLOAT(p): the precision of its constructors, type name, text
// form and record, and the precisions of its arithmetic results.
#include "tav/values/float.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

std::string TypeName(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

std::string TextOf(const CTavValue& v) {
  char buffer[64];
  // Filling with x makes the result depend on the zero byte that GetText writes.
  std::memset(buffer, 'x', sizeof buffer);
  v.GetText(buffer, sizeof buffer);
  return buffer;
}

// The precision is fixed by the constructor; SetDouble then stores v whole, whatever p is.
CTavFloat FloatOf(uint32_t p, double v) {
  CTavFloat f(p);
  f.SetDouble(v);
  return f;
}

// Both concepts answer false for a missing overload instead of failing the build, so the absence
// of a pair can be asserted.
template <class L, class R>
concept HasMemberAdd = requires(const L& l, const R& r) { l.Add(r); };
template <class L, class R>
concept HasFreeAdd = requires(const L& l, const R& r) { Add(l, r); };

TEST(FloatValue, NewValueIsNullFloatSixteen) {
  CTavFloat f;
  EXPECT_EQ(f.TypeCode(), 6);
  EXPECT_EQ(f.Precision(), 16);
  EXPECT_EQ(f.Scale(), 0);
  EXPECT_EQ(f.IsNull(), 1);
  EXPECT_EQ(f.DisplayLength(), 25);
  EXPECT_EQ(f.DataSize(), 8);
  // The default precision 16 is left out of the type name; other precisions are printed in
  // parentheses.
  EXPECT_EQ(TypeName(f), "FLOAT");
}

TEST(FloatValue, ConstructorCapsThePrecisionAndNamesTheType) {
  struct Case {
    const char* name;
    // Unsigned, so -1 arrives as 4294967295 and is capped at 32 like any other number above the
    // limit. 0 is not replaced by the default but kept, and prints as FLOAT(0).
    uint32_t p;
    int32_t precision;
    const char* type;
  } cases[] = {
      {"Eight", 8, 8, "FLOAT(8)"},     {"AboveLargest", 40, 32, "FLOAT(32)"},
      {"Default", 16, 16, "FLOAT"},    {"Zero", 0, 0, "FLOAT(0)"},
      {"NegativeIsLarge", uint32_t(-1), 32, "FLOAT(32)"},
  };
  for (const Case& c : cases) {
    CTavFloat f(c.p);
    EXPECT_EQ(f.Precision(), c.precision) << c.name;
    EXPECT_EQ(TypeName(f), c.type) << c.name;
    EXPECT_EQ(f.IsNull(), 1) << c.name;
  }
}

struct FormCase {
  const char* name;
  uint32_t p;
  double value;
  const char* text;
};

const FormCase kFormCases[] = {
    {"Fraction", 16, 1.25, "1.25"},
    {"SixteenDigitsIsExponential", 16, 1e16, "1.E+016"},
    {"TinyIsExponential", 16, 1e-20, "1.E-020"},
    {"FifteenDigitsOfAThird", 16, 1.0 / 3.0, "0.333333333333333"},
    {"SmallFraction", 16, 0.001234, "0.001234"},
    {"Zero", 8, 0.0, "0"},
    {"PrecisionFiveExponential", 5, 123456.0, "1.2345E+005"},
    {"PrecisionFiveFixed", 5, 12345.0, "12345"},
    {"PrecisionFiveDropsDigits", 5, 3.14159, "3.1415"},
    {"PrecisionZero", 0, 1.5, "2.E+000"},
    {"Infinity", 16, std::numeric_limits<double>::infinity(), "1E+999"},
};

class FloatText : public ::testing::TestWithParam<FormCase> {};

TEST_P(FloatText, FormDependsOnThePrecision) {
  const FormCase& c = GetParam();
  EXPECT_EQ(TextOf(FloatOf(c.p, c.value)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatText, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FloatValue, DoublePrecisionPrintsTheSameNumberInFull) {
  CTavDouble d;
  d.SetDouble(123456.0);
  EXPECT_EQ(TextOf(d), "123456");
  EXPECT_EQ(TextOf(FloatOf(5, 123456.0)), "1.2345E+005");
}

TEST(FloatValue, PrecisionNeverRoundsTheValue) {
  // p = 2 would leave 3.1 if storing rounded. The whole number comes back, so p affects how a
  // FLOAT is printed as text and not what it holds.
  CTavFloat f = FloatOf(2, 3.14159);
  EXPECT_EQ(f.AsDouble(), 3.14159);
  CTavUcStr literal;
  // The literal holds every digit of the value, not only p of them.
  EXPECT_EQ(f.PrintLiteral(&literal), 1);
  EXPECT_EQ(Narrow(literal), "3.14159E0");
}

TEST(FloatValue, SettersAndGettersAreThoseOfDoublePrecision) {
  CTavFloat f(8);
  EXPECT_EQ(RaisedBy([&] { f.SetText("12abc", 64); }), kTavApproxBadCastText);
  EXPECT_EQ(f.IsNull(), 1);
  EXPECT_EQ(f.SetText(" 2.5 ", 64), 1);
  int32_t out = 0;
  EXPECT_EQ(f.GetLong(&out), 1);
  // The fraction is cut off toward zero, so 2.5 gives 2.
  EXPECT_EQ(out, 2);
  // The value would fit an int32_t, but the range check works on the magnitude, which is one above
  // 2147483647.
  f.SetDouble(-2147483648.0);
  EXPECT_EQ(RaisedBy([&] { f.GetLong(&out); }), kTavApproxOutOfRange);
  EXPECT_EQ(f.Precision(), 8) << "no setter changes p";
}

// --- Arithmetic ---------------------------------------------------------------------------

TEST(FloatArithmetic, OperandSetsLeaveRealAndDoublePairsToTheirClasses) {
  static_assert(std::is_same_v<decltype(CTavFloat().Add(CTavInteger())), CTavFloat>);
  static_assert(std::is_same_v<decltype(CTavFloat().Add(CTavFloat())), CTavFloat>);
  static_assert(std::is_same_v<decltype(Add(CTavDecimal(), CTavFloat())), CTavFloat>);
  static_assert(std::is_same_v<decltype(Add(CTavFloat(), CTavReal())), CTavReal>);
  static_assert(std::is_same_v<decltype(Subtract(CTavFloat(), CTavDouble())), CTavDouble>);
  static_assert(!HasMemberAdd<CTavFloat, CTavReal>);
  static_assert(!HasMemberAdd<CTavFloat, CTavDouble>);
  // A pair of FLOATs is served by the member alone, while FLOAT with REAL or DOUBLE PRECISION has
  // no member and goes through the free function of the wider class.
  static_assert(!HasFreeAdd<CTavFloat, CTavFloat>);
  static_assert(!HasFreeAdd<CTavReal, CTavFloat>);
}

TEST(FloatArithmetic, ResultPrecisionIsTheLargerOfTheOperands) {
  CTavInteger three;
  three.SetLong(3);
  CTavDecimal wide(20, 2);
  wide.SetDouble(2.5);
  CTavSmallint small;
  small.SetShort(2);
  const CTavFloat f8 = FloatOf(8, 4.0);
  const CTavFloat f16 = FloatOf(16, 1.0);
  const CTavFloat f32 = FloatOf(32, 2.0);
  CTavReal real;
  real.SetDouble(1.0);
  CTavDouble dbl;
  dbl.SetDouble(10.0);

  struct Case {
    const char* name;
    // The results have three different classes, so the table refers to them through their common
    // base. They are locals declared before the table and stay alive while it is read.
    CTavApproxValue* result;
    int32_t typeCode;
    int32_t precision;
    double value;
  };
  // An INTEGER counts with precision 10, so the result has the larger of 8 and 10.
  CTavFloat plusInteger = f8.Add(three);
  CTavFloat timesDecimal = f8.Multiply(wide);
  CTavFloat plusFloat = f16.Add(f32);
  // The same 3 as a plain int32_t counts with 16 and not with 10, so a scalar and a CTavInteger
  // lead to different result precisions.
  CTavFloat plusInt = f8.Add(int32_t(3));
  CTavFloat smallMinusFloat = Subtract(small, f8);
  CTavFloat intDividedByFloat = Divide(int32_t(2), f8);
  // DECIMAL(20, 2) brings precision 20, which beats 8; the value is 2.5 / 4 = 0.625.
  CTavFloat decimalOverFloat = Divide(wide, f8);
  // With a REAL or DOUBLE PRECISION operand the result has that class's own precision, 32 or 64.
  CTavReal plusReal = Add(f8, real);
  CTavDouble doubleMinusFloat = dbl.Subtract(f8);
  CTavDouble floatMinusDouble = Subtract(f8, dbl);
  const Case cases[] = {
      {"FloatEightPlusInteger", &plusInteger, 6, 10, 7.0},
      {"FloatEightTimesDecimalTwenty", &timesDecimal, 6, 20, 10.0},
      {"FloatSixteenPlusFloatThirtyTwo", &plusFloat, 6, 32, 3.0},
      {"FloatEightPlusInt", &plusInt, 6, 16, 7.0},
      {"SmallintMinusFloatEight", &smallMinusFloat, 6, 8, -2.0},
      {"IntOverFloatEight", &intDividedByFloat, 6, 16, 0.5},
      {"DecimalOverFloatEight", &decimalOverFloat, 6, 20, 0.625},
      {"FloatPlusRealIsReal", &plusReal, 7, 32, 5.0},
      {"DoubleMinusFloatIsDouble", &doubleMinusFloat, 8, 64, 6.0},
      {"FloatMinusDoubleIsDouble", &floatMinusDouble, 8, 64, -6.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result->TypeCode(), c.typeCode) << c.name;
    EXPECT_EQ(c.result->Precision(), c.precision) << c.name;
    EXPECT_EQ(c.result->IsNull(), 0) << c.name;
    EXPECT_EQ(c.result->AsDouble(), c.value) << c.name;
  }
}

TEST(FloatArithmetic, NullOperandGivesNullResultOfTheComputedPrecision) {
  const CTavFloat null(8);
  CTavNumeric n(12, 0);
  n.SetDouble(1.0);
  CTavFloat r = null.Add(n);
  EXPECT_EQ(r.IsNull(), 1);
  // The precision is worked out even when the result is NULL: the larger of 8 and 12.
  EXPECT_EQ(r.Precision(), 12);
}

TEST(FloatArithmetic, DivisionByZeroRaisesAndLeavesTheResultNull) {
  const CTavFloat f8 = FloatOf(8, 3.0);
  CTavNumeric zero(10, 2);
  zero.SetDouble(0.0);
  EXPECT_EQ(RaisedBy([&] {
              CTavFloat r = f8.Divide(zero);
              EXPECT_EQ(r.IsNull(), 1);
            }),
            kTavApproxDivisionByZero);
  CTavInteger one;
  one.SetLong(1);
  const CTavFloat fzero = FloatOf(8, 0.0);
  EXPECT_EQ(RaisedBy([&] { CTavFloat r = Divide(one, fzero); }), kTavApproxDivisionByZero);
  const CTavFloat null;
  // NULL is checked before the zero divisor, so no condition is raised.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(null.Divide(int32_t(0)).IsNull(), 1); }), 0u);
}

TEST(FloatArithmetic, InPlaceFormsKeepTheFloatsPrecision) {
  CTavFloat f(8);
  CTavDouble d;
  d.SetDouble(1.5);
  f.SetValue(d);
  EXPECT_EQ(f.Precision(), 8);
  EXPECT_EQ(f.AsDouble(), 1.5);
  CTavFloat wide = FloatOf(32, 2.0);
  // In place, the larger precision of the right operand is not taken over: p stays 8. The value
  // goes 1.5 * 2 = 3, then 4, then -4 by Negate and -3 by Increment.
  f *= wide;
  f += int32_t(1);
  f.Negate().Increment();
  EXPECT_EQ(f.Precision(), 8);
  EXPECT_EQ(f.AsDouble(), -3.0);
  EXPECT_EQ(RaisedBy([&] { f /= 0.0; }), kTavApproxDivisionByZero);
  // The refused division stored nothing.
  EXPECT_EQ(f.AsDouble(), -3.0);
}

TEST(FloatValue, CloneKeepsThePrecision) {
  CTavFloat f = FloatOf(8, 0.5);
  std::unique_ptr<CTavValue> clone(f.Clone());
  ASSERT_NE(dynamic_cast<CTavFloat*>(clone.get()), nullptr);
  // A clone made with the default constructor alone would report 16 here.
  EXPECT_EQ(clone->Precision(), 8);
  EXPECT_EQ(TypeName(*clone), "FLOAT(8)");
  EXPECT_EQ(static_cast<CTavFloat&>(*clone).AsDouble(), 0.5);
}

// --- Record -------------------------------------------------------------------------------

TEST(FloatRecord, SizesFollowValueAndPrecision) {
  CTavFloat null16;
  CTavFloat null8(8);
  CTavFloat value16 = FloatOf(16, 1.0);
  CTavFloat value8 = FloatOf(8, 1.0);
  EXPECT_EQ(null16.MarshalSize(), 0u);
  // A NULL FLOAT still writes its precision when that is not 16. Value and precision together take
  // 28 bytes, less than the 16 and 20 they take alone.
  EXPECT_EQ(null8.MarshalSize(), 16u);
  EXPECT_EQ(value16.MarshalSize(), 20u);
  EXPECT_EQ(value8.MarshalSize(), 28u);
}

TEST(FloatRecord, NullFloatEightComesBackNullWithItsPrecision) {
  CTavFloat null8(8);
  std::vector<uint8_t> record = Marshalled(null8);
  CTavFloat fresh;  // as the factory makes it
  ASSERT_EQ(fresh.Unmarshal(record.data(), uint32_t(record.size())), 1);
  // The record holds a precision but no value, so reading it must set p without ending the NULL
  // state.
  EXPECT_EQ(fresh.IsNull(), 1);
  EXPECT_EQ(fresh.Precision(), 8);
}

TEST(FloatRecord, ValueRoundTrips) {
  CTavFloat source = FloatOf(0, -7.75);
  std::vector<uint8_t> record = Marshalled(source);
  CTavFloat back;
  ASSERT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(back.IsNull(), 0);
  EXPECT_EQ(back.AsDouble(), -7.75);
  // Precision 0 has to be written like any other, because a record without a precision item means
  // the default 16.
  EXPECT_EQ(back.Precision(), 0);
}

TEST(FloatRecord, PrecisionAboveThirtyTwoFromAPeerIsRefused) {
  // The constructor caps a precision that is too large, but a record carrying one is refused. The
  // valid value 2.0 ahead of it must not be stored either, so f keeps both 1.0 and 8.
  for (int32_t p : {33, -1, 100000}) {
    const std::vector<uint8_t> record = WriteRecord([p](CTavMessage& m) {
      m.PutDouble(0, 2.0);
      m.PutLong(1, p);
    });
    CTavFloat f = FloatOf(8, 1.0);
    EXPECT_EQ(RaisedBy([&] { f.Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal) << p;
    EXPECT_EQ(f.Precision(), 8);
    EXPECT_EQ(f.AsDouble(), 1.0);
  }
  // 32 is the highest precision accepted. No value item is written, so the result stays NULL.
  const std::vector<uint8_t> largest = WriteRecord([](CTavMessage& m) { m.PutLong(1, 32); });
  CTavFloat f;
  ASSERT_EQ(f.Unmarshal(largest.data(), uint32_t(largest.size())), 1);
  EXPECT_EQ(f.Precision(), 32);
  EXPECT_EQ(f.IsNull(), 1);
}

TEST(FloatRecord, TypeFrameCarriesTheFloatCode) {
  CTavFloat f = FloatOf(8, 3.0);
  Frame frame = WriteFrame(f);
  EXPECT_EQ(frame.code, kTavTypeFloat);
  CTavFloat back;
  ASSERT_EQ(back.Unmarshal(frame.record.data(), uint32_t(frame.record.size())), 1);
  // back starts with 16, so the 8 can come from the record alone.
  EXPECT_EQ(back.Precision(), 8);
  EXPECT_EQ(back.AsDouble(), 3.0);
}

}  // namespace
