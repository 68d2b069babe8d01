// Tests of DECIMAL(p,s) and NUMERIC(p,s): the store (cut at the scale,
// NUMERIC's range, NaN and infinities refused), text parsing, conversions,
// text and type forms, records, and the arithmetic family.
#include "tav/values/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// NaN compares unequal even to itself, so the tests that feed it check the raised code, the NULL
// flag or the value held before, not the NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The answer of GetText is dropped, so a NULL value comes back as the empty string. Precision is
// capped at 32 and the display length is the precision plus 2, at most 34, so 64 bytes leave room
// for the declared length and the terminating zero.
std::string Text(const CTavValue& v) {
  char buffer[64];
  v.GetText(buffer, sizeof buffer);
  return buffer;
}

// PrintType writes into a library string of UTF-16 units; cutting the units to bytes lets the
// result be compared with plain literals.
std::string TypeText(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

CTavUcStr Uc(const char* text) {
  CTavUcStr s;
  s.Assign(text);
  return s;
}

// A DATE stand-in: a datetime value that no number can be cast from.
class TestDate : public CTavValue {
 public:
  // The value must not be NULL. Assigning a NULL source succeeds and makes the target NULL, as the
  // NULL INTEGER in the assign test shows, so a NULL date would not be a fair test of the cast
  // being refused.
  TestDate() { SetNotNull(); }
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
};

// Both classes through one pointer type, for tables over the two.
enum class Kind { kDecimal, kNumeric };

// The arguments go unchanged to the constructor of the class that kind selects, which caps them.
// Callers that need a member of the concrete class cast the result back, and that cast is valid
// only for the same kind that was passed here.
std::unique_ptr<CTavExactNum> Make(Kind kind, uint32_t p, uint32_t s) {
  if (kind == Kind::kDecimal) return std::make_unique<CTavDecimal>(p, s);
  return std::make_unique<CTavNumeric>(p, s);
}

TEST(DecimalTest, NewValuesAreNullWithDefaultType) {
  CTavDecimal d;
  CTavNumeric n;
  // The casts give both list elements one type; a braced list of two different pointer types would
  // not deduce an element type for the loop.
  for (CTavExactNum* v : {static_cast<CTavExactNum*>(&d), static_cast<CTavExactNum*>(&n)}) {
    EXPECT_EQ(v->Precision(), 12);
    EXPECT_EQ(v->Scale(), 0);
    EXPECT_EQ(v->DisplayLength(), 14);
    EXPECT_EQ(v->DataSize(), 8);
    EXPECT_EQ(v->IsNull(), 1);
    EXPECT_EQ(v->IsExact(), 1);
    // The output starts at a value the object does not hold, so the check after the call shows
    // that GetDouble on NULL leaves it alone.
    double out = 7.0;
    EXPECT_EQ(v->GetDouble(&out), 0);
    EXPECT_EQ(out, 7.0);
    // AsDouble has no way to report NULL and answers 0.0, so a caller that must tell NULL from
    // zero needs GetDouble's result or IsNull.
    EXPECT_EQ(v->AsDouble(), 0.0);
  }
  // The type codes are compared with literal numbers, so renumbering the constants fails here.
  EXPECT_EQ(d.TypeCode(), 3);
  EXPECT_EQ(n.TypeCode(), 2);
}

// The precision is capped first, at 32, and the scale then at the capped precision: (40,40)
// becomes (32,32) and (5,9) becomes (5,5).
TEST(DecimalTest, ConstructorsCapPrecisionAndScale) {
  struct Case {
    const char* name;
    CTavDecimal value;
    int32_t precision, scale;
  };
  const Case cases[] = {
      {"(40,40) caps both at 32", CTavDecimal(40, 40), 32, 32},
      {"(5,9) caps the scale at the precision", CTavDecimal(5, 9), 5, 5},
      {"(7) has scale 0", CTavDecimal(7), 7, 0},
      {"(10,2) as given", CTavDecimal(10, 2), 10, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Precision(), c.precision) << c.name;
    EXPECT_EQ(c.value.Scale(), c.scale) << c.name;
    // The display length follows the capped precision: (40,40) gives 34, not 42.
    EXPECT_EQ(c.value.DisplayLength(), c.precision + 2) << c.name;
  }
  CTavNumeric n(40, 40);
  EXPECT_EQ(n.Precision(), 32);
  EXPECT_EQ(n.Scale(), 32);
}

// Each case runs a full circle: store the double, compare the held value, compare the text, then
// read that text into a fresh object of the same type and expect the same double.
TEST(DecimalTest, StoreCutsTowardZeroAtTheScale) {
  struct Case {
    const char* name;
    Kind kind;
    uint32_t p, s;
    double input;
    double stored;
    const char* text;
  };
  const Case cases[] = {
      {"DECIMAL(5,2) 3.14159", Kind::kDecimal, 5, 2, 3.14159, 3.14, "3.14"},
      {"DECIMAL(5,2) -3.14159", Kind::kDecimal, 5, 2, -3.14159, -3.14, "-3.14"},
      // The cut is made on the shortest decimal form of the double, so 0.29
      // stays 0.29; cutting the binary product 0.29 x 100 = 28.999... would
      // store 0.28, a value the user never wrote.
      {"DECIMAL(5,2) 0.29 stays 0.29", Kind::kDecimal, 5, 2, 0.29, 0.29, "0.29"},
      {"DECIMAL(5,2) 1.005 cuts to 1", Kind::kDecimal, 5, 2, 1.005, 1.0, "1"},
      {"DECIMAL(5,2) 1E300 has no range", Kind::kDecimal, 5, 2, 1e300, 1e300, "1.E+300"},
      {"DECIMAL(12,0) 2.5", Kind::kDecimal, 12, 0, 2.5, 2.0, "2"},
      {"DECIMAL(12,0) -2.5", Kind::kDecimal, 12, 0, -2.5, -2.0, "-2"},
      {"DECIMAL(10,2) 0.001 cuts to zero", Kind::kDecimal, 10, 2, 0.001, 0.0, "0"},
      {"DECIMAL(10,2) -0.001 cuts to zero, not -0", Kind::kDecimal, 10, 2, -0.001, 0.0, "0"},
      {"DECIMAL(5,2) -123.45", Kind::kDecimal, 5, 2, -123.45, -123.45, "-123.45"},
      {"DECIMAL(3,0) 1234 takes the sign's place", Kind::kDecimal, 3, 0, 1234, 1234, "1234"},
      {"DECIMAL(3,0) -1234 has no room", Kind::kDecimal, 3, 0, -1234, -1234, "-1.23E+003"},
      // Below one the fraction stops at the scale: past it the text would
      // show the double's neighbour digits (...72866999...) and read back
      // one unit lower.
      {"DECIMAL(29,18) tiny value shows its scale", Kind::kDecimal, 29, 18, 7.2867177664000072e-14, 7.2867e-14,
       "0.000000000000072867"},
      {"DECIMAL(10,4) 0.0012", Kind::kDecimal, 10, 4, 0.0012, 0.0012, "0.0012"},
      {"NUMERIC(5,2) 999.999", Kind::kNumeric, 5, 2, 999.999, 999.99, "999.99"},
      {"NUMERIC(3,3) 0.9999", Kind::kNumeric, 3, 3, 0.9999, 0.999, "0.999"},
      {"NUMERIC(10,2) 0.07", Kind::kNumeric, 10, 2, 0.07, 0.07, "0.07"},
      {"NUMERIC(12,0) just below 10^12", Kind::kNumeric, 12, 0, 999999999999.9, 999999999999.0, "999999999999"},
      {"NUMERIC(32,32) a tiny fraction", Kind::kNumeric, 32, 32, 1.5e-20, 1.5e-20, "0.000000000000000000015"},
  };
  for (const Case& c : cases) {
    auto v = Make(c.kind, c.p, c.s);
    // RaisedBy yields the condition code raised inside the lambda, 0 for none, while the inner
    // check looks at the setter's own answer. Both must agree that the store succeeded.
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(v->SetDouble(c.input), 1) << c.name; }), 0) << c.name;
    EXPECT_EQ(v->IsNull(), 0) << c.name;
    // Exact equality is meant: the store must end on the double nearest to the cut decimal, which
    // is what the literal in the table is too. A neighbouring double is a failure.
    EXPECT_EQ(v->AsDouble(), c.stored) << c.name;
    // The equality above cannot see the sign of zero, since -0.0 == 0.0 holds. Storing -0.001 at
    // scale 2 is the case that could leave a negative zero behind.
    EXPECT_FALSE(std::signbit(v->AsDouble()) && c.stored == 0.0) << c.name << ": negative zero";
    EXPECT_EQ(Text(*v), c.text) << c.name;
    // A fixed text reads back as the same value (an exponential one may
    // show fewer digits than the value holds).
    if (std::strchr(c.text, 'E')) continue;
    auto again = Make(c.kind, c.p, c.s);
    // The size passed counts the terminating zero, hence the + 1.
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(again->SetText(c.text, int32_t(std::strlen(c.text)) + 1), 1) << c.name; }), 0)
        << c.name;
    EXPECT_EQ(again->AsDouble(), v->AsDouble()) << c.name;
  }
}

// Checks two properties of the cut over all scales from 0 to 32: the magnitude does not grow, and
// less than one unit of the last kept place is lost. Three exact results follow.
TEST(DecimalTest, TruncateAtScaleNeverRoundsAwayFromZero) {
  // Values whose shortest form has more digits than the scale keeps.
  const double inputs[] = {0.1 + 0.2, 2.675, 1.0 / 3.0, -2.0 / 3.0, 123456.789e3, 9.999999999999999e22};
  for (double d : inputs)
    for (uint32_t s = 0; s <= 32; ++s) {
      const double t = TavTruncateAtScale(d, s);
      EXPECT_LE(std::fabs(t), std::fabs(d)) << d << " at " << s;
      // The bound is one unit at the scale plus a relative slack for the double's own spacing. For
      // 9.999999999999999e22 at scale 32 the unit is 1e-32, far below what a double can resolve,
      // and the slack of about 1e8 carries the comparison.
      EXPECT_LT(std::fabs(d - t), std::pow(10.0, -double(s)) * 1.0000001 + std::fabs(d) * 1e-15) << d << " at " << s;
    }
  EXPECT_EQ(TavTruncateAtScale(0.1 + 0.2, 2), 0.3);
  // Rounding the decimal 2.675 half up would give 2.68; the cut drops the 5 and keeps 2.67.
  EXPECT_EQ(TavTruncateAtScale(2.675, 2), 2.67);
  EXPECT_EQ(TavTruncateAtScale(1.0 / 3.0, 4), 0.3333);
}

// NUMERIC(p,s) holds magnitudes below 10^(p-s): 1000 is the first value refused for (5,2), and 1
// the first for (3,3). Each case sits exactly on that bound, on either side of zero.
TEST(DecimalTest, NumericOutOfRangeRaises22003AndBecomesNull) {
  struct Case {
    const char* name;
    uint32_t p, s;
    double input;
  };
  const Case cases[] = {
      {"NUMERIC(5,2) 1000", 5, 2, 1000.0},
      {"NUMERIC(5,2) -1000", 5, 2, -1000.0},
      {"NUMERIC(3,3) 1", 3, 3, 1.0},
      {"NUMERIC(12,0) 10^12", 12, 0, 1e12},
      {"NUMERIC(10,0) -10^10", 10, 0, -1e10},
  };
  for (const Case& c : cases) {
    CTavNumeric n(c.p, c.s);
    // A known number goes in first, so that the failed store can be seen to leave it. The types of
    // scale 0 cut it to 0, which is why the check below expects 0.0 for them.
    n.SetDouble(0.5);
    EXPECT_EQ(RaisedBy([&] { n.SetDouble(c.input); }), kTavDecOutOfRange) << c.name;
    EXPECT_EQ(n.IsNull(), 1) << c.name;
    // The held number stays the previous one.
    double held = 0;
    // GetData copies the held bytes even when the object is NULL, whereas AsDouble answers 0.0 for
    // NULL and would hide what is still there. Fewer than 8 bytes would make the next comparison
    // meaningless, hence the ASSERT.
    ASSERT_EQ(n.GetData(reinterpret_cast<uint8_t*>(&held), 0, 8), 8);
    EXPECT_EQ(held, c.s == 0 ? 0.0 : 0.5) << c.name;
  }
  // Without a TRY level the setter answers 0.
  CTavNumeric n(5, 2);
  EXPECT_EQ(n.SetDouble(1000.0), 0);
  // SetLong passes the same range check as SetDouble.
  EXPECT_EQ(n.SetLong(-1000), 0);
}

// NaN compares false with any bound, so a plain test for "too large" would let it through. DECIMAL
// has no range at all, so it needs the refusal of non-finite numbers just as much as NUMERIC.
TEST(DecimalTest, NonFiniteNumbersNeverPassTheStore) {
  const double inputs[] = {kNaN, kInf, -kInf};
  for (double d : inputs) {
    CTavDecimal dec(10, 2);
    dec.SetDouble(1.5);
    EXPECT_EQ(RaisedBy([&] { dec.SetDouble(d); }), kTavDecOutOfRange) << d;
    EXPECT_EQ(dec.IsNull(), 0) << "DECIMAL keeps its value";
    EXPECT_EQ(dec.AsDouble(), 1.5);
    // The widest NUMERIC is used, so the refusal cannot be put down to a narrow range.
    CTavNumeric num(32, 0);
    num.SetDouble(1.5);
    EXPECT_EQ(RaisedBy([&] { num.SetDouble(d); }), kTavDecOutOfRange) << d;
    EXPECT_EQ(num.IsNull(), 1) << "a failed NUMERIC store makes it NULL";
  }
  // 1E999 reads as infinity: out of range for an exact type; 1E-999 is 0.
  CTavDecimal dec;
  EXPECT_EQ(RaisedBy([&] { dec.SetText("1E999", 6); }), kTavDecOutOfRange);
  // Here the object was NULL before the failed store and stays NULL: a refused DECIMAL store
  // changes neither the value nor the flag.
  EXPECT_EQ(dec.IsNull(), 1);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(dec.SetText("1E-999", 7), 1); }), 0);
  EXPECT_EQ(dec.AsDouble(), 0.0);
  // Underflow to zero counts as a successful store, so it also ends the NULL state.
  EXPECT_EQ(dec.IsNull(), 0);
}

TEST(DecimalTest, SetTextAcceptsANumberFollowedOnlyByBlanks) {
  struct Case {
    const char* name;
    const char* text;
    TavConditionCode raised;
    // Used only when nothing is raised; for a refused text the loop expects the earlier 7.0
    // instead.
    double value;
  };
  const Case cases[] = {
      {"fraction cut", "2.999", 0, 2.99},
      {"leading white space and plus", " \t+1.5", 0, 1.5},
      {"trailing blanks", "1.5   ", 0, 1.5},
      {"exponent", "-1.2345e2", 0, -123.45},
      {"blanks only read as 0", "   ", 0, 0.0},
      {"trailing letters", "12abc", kTavDecBadText, 0},
      {"trailing tab", "1.5\t", kTavDecBadText, 0},
      {"empty text", "", kTavDecBadText, 0},
      {"a sign alone", "-", kTavDecBadText, 0},
      {"no words", "inf", kTavDecBadText, 0},
      {"no NaN", "nan", kTavDecBadText, 0},
      {"no hexadecimal", "0x10", kTavDecBadText, 0},
      {"blank inside", "1 2", kTavDecBadText, 0},
      {"comma as point", "1,5", kTavDecBadText, 0},
  };
  // Seeding with 7.0 separates a refused text from one read as 0: "" raises and leaves 7.0, while
  // "   " succeeds and gives 0.
  for (const Case& c : cases) {
    CTavDecimal v(10, 2);
    v.SetDouble(7.0);
    EXPECT_EQ(RaisedBy([&] { v.SetText(c.text, int32_t(std::strlen(c.text)) + 1); }), c.raised) << c.name;
    EXPECT_EQ(v.AsDouble(), c.raised ? 7.0 : c.value) << c.name;
  }
}

TEST(DecimalTest, SetTextReadsTheWholeTextAndStopsAtSizeOrZero) {
  // DECIMAL has no range, so 71 integer digits can be stored in a type of 32. They are more than
  // the type holds, so they are held as a double.
  CTavDecimal v(32, 0);
  // "1" and 70 zeros: read whole, not cut at 64 bytes into 1E63.
  std::string big = "1" + std::string(70, '0');
  ASSERT_EQ(v.SetText(big.c_str(), int32_t(big.size()) + 1), 1);
  EXPECT_EQ(v.AsDouble(), 1e70);
  // The size bounds the text: only "12" of "1234".
  ASSERT_EQ(v.SetText("1234", 2), 1);
  EXPECT_EQ(v.AsDouble(), 12.0);
  // A negative size is taken as unsigned: the zero byte ends the text.
  ASSERT_EQ(v.SetText("56", -1), 1);
  EXPECT_EQ(v.AsDouble(), 56.0);
}

// Text with more significant digits than a double keeps gives them back
// exactly in every text form and the record; fifteen or fewer, an exponent,
// or more integer digits than the type holds go through the double as
// before, and every numeric store drops kept digits.
TEST(DecimalTest, DigitsBeyondADoubleAreKeptFromText) {
  struct Case {
    const char* name;
    Kind kind;
    uint32_t p, s;
    const char* text;
    // These are padded with zeros up to the scale: 19 fraction digits at scale 20 are kept as 20.
    // The shown text leaves the padding out.
    const char* digits;  // kept, "" for none
    const char* shown;   // GetText
  };
  const Case cases[] = {
      {"18 integer digits", Kind::kDecimal, 18, 0, "123456789012345678", "123456789012345678", "123456789012345678"},
      {"negative, blanks around", Kind::kNumeric, 18, 0, "  -99999999999999999 ", "-99999999999999999",
       "-99999999999999999"},
      {"cut toward zero at the scale", Kind::kNumeric, 28, 16, "30.66666666666666666666", "30.6666666666666666",
       "30.6666666666666666"},
      {"fraction zeros padded, shown without", Kind::kDecimal, 32, 20, "0.1234567890123456789",
       "0.12345678901234567890", "0.1234567890123456789"},
      {"cut to fifteen digits: the double", Kind::kDecimal, 32, 20, "0.1000000000000000000001", "", "0.1"},
      {"at NUMERIC's bound", Kind::kNumeric, 18, 0, "999999999999999999", "999999999999999999",
       "999999999999999999"},
      {"fifteen digits: the double", Kind::kDecimal, 18, 0, "123456789012345", "", "123456789012345"},
      {"an exponent: the double", Kind::kDecimal, 32, 0, "123456789012345678E0", "", "1.234567890123457E+017"},
      {"leading zeros do not count", Kind::kDecimal, 32, 2, "000000000000001.25", "", "1.25"},
  };
  for (const Case& c : cases) {
    auto v = Make(c.kind, c.p, c.s);
    // The size -1 lets the text run to its zero byte.
    ASSERT_EQ(RaisedBy([&] { EXPECT_EQ(v->SetText(c.text, -1), 1) << c.name; }), 0) << c.name;
    // Digits() is called through the concrete class, so the pointer is cast back according to the
    // kind that Make was given.
    const std::string& kept = c.kind == Kind::kDecimal ? static_cast<CTavDecimal&>(*v).Digits()
                                                        : static_cast<CTavNumeric&>(*v).Digits();
    EXPECT_EQ(kept, c.digits) << c.name;
    EXPECT_EQ(Text(*v), c.shown) << c.name;
    // What follows tests how kept digits travel, so cases whose value lives in the double alone
    // stop here.
    if (!*c.digits) continue;
    CTavUcStr literal, string;
    // The literal carries the digits with their zero padding, while GetString gives the same
    // shortened form as GetText: 0.12345678901234567890 against 0.1234567890123456789.
    v->PrintLiteral(&literal);
    EXPECT_EQ(Narrow(literal), c.digits) << c.name;
    v->GetString(&string);
    EXPECT_EQ(Narrow(string), c.shown) << c.name;
    // The record carries them, a clone and SetString too.
    std::vector<uint8_t> record = Marshalled(*v);
    // The receiver starts as (12,0), so the text can come out right only if the record restores
    // the precision and scale along with the digits.
    auto back = Make(c.kind, 12, 0);
    ASSERT_EQ(RaisedBy([&] { EXPECT_EQ(back->Unmarshal(record.data(), uint32_t(record.size())), 1); }), 0)
        << c.name;
    EXPECT_EQ(Text(*back), c.shown) << c.name;
    // Clone hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<CTavValue> copy(v->Clone());
    EXPECT_EQ(Text(*copy), c.shown) << c.name;
    auto again = Make(c.kind, c.p, c.s);
    ASSERT_EQ(again->SetString(Uc(c.text)), 1) << c.name;
    EXPECT_EQ(Text(*again), c.shown) << c.name;
    // Assigned to another scale they are cut again; a store drops them.
    auto narrower = Make(c.kind, 32, 1);
    ASSERT_EQ(narrower->Assign(v.get()), 1) << c.name;
    // A numeric store must clear the kept digits. Left in place, they would go on being shown as
    // the text of a value that is now 1.
    v->SetLong(1);
    EXPECT_EQ(c.kind == Kind::kDecimal ? static_cast<CTavDecimal&>(*v).Digits()
                                       : static_cast<CTavNumeric&>(*v).Digits(),
              "")
        << c.name;
  }
  // The text is cut twice toward zero: at scale 1 it keeps ...789.9, and at scale 0 it becomes
  // ...789 without rounding to 790. A double cannot hold 19 such digits, so the last ones come out
  // right only if Assign and Negate work on the kept digits.
  CTavNumeric cut(32, 1);
  ASSERT_EQ(cut.SetText("-1234567890123456789.987", -1), 1);
  CTavNumeric scale0(32, 0);
  ASSERT_EQ(scale0.Assign(&cut), 1);
  EXPECT_EQ(Text(scale0), "-1234567890123456789");
  scale0.Negate();
  EXPECT_EQ(Text(scale0), "1234567890123456789");
  // Beyond NUMERIC's integer digits the store refuses as ever.
  CTavNumeric small(18, 2);
  EXPECT_EQ(RaisedBy([&] { small.SetText("1234567890123456789", -1); }), kTavDecOutOfRange);
  // A record whose digits are no number of the type is refused.
  for (const char* digits : {"12x", "1.5", "1234567890123456789012"}) {
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      m.PutDouble(0, 1.0);
      m.PutLong(1, 20);
      m.PutString(3, digits);
    });
    CTavNumeric v;
    EXPECT_EQ(RaisedBy([&] { v.Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal) << digits;
  }
}

// SetString differs from SetText in two ways: it accepts any white space at the end, such as the
// tab that SetText refuses, and reads an empty string as 0. Other bad text and infinite results
// are refused by both.
TEST(DecimalTest, SetStringAllowsTrailingWhiteSpaceAndTakesEmptyAsZero) {
  struct Case {
    const char* name;
    const char* text;
    TavConditionCode raised;
    double value;
  };
  const Case cases[] = {
      {"empty string is 0", "", 0, 0.0},
      {"white space only is 0", " \t ", 0, 0.0},
      {"trailing tab", "1.5\t", 0, 1.5},
      {"fraction cut", "-2.999", 0, -2.99},
      {"trailing letters", "12abc", kTavDecBadText, 0},
      {"infinite", "1E999", kTavDecOutOfRange, 0},
  };
  for (const Case& c : cases) {
    CTavDecimal v(10, 2);
    v.SetDouble(7.0);
    EXPECT_EQ(RaisedBy([&] { v.SetString(Uc(c.text)); }), c.raised) << c.name;
    EXPECT_EQ(v.AsDouble(), c.raised ? 7.0 : c.value) << c.name;
    // DECIMAL is not made NULL by a refused string; it still holds 7.0.
    EXPECT_EQ(v.IsNull(), 0) << c.name;
  }
}

// The bound applies to the magnitude before the fraction is dropped and is the same on both sides
// of zero. So 2147483647.5 is refused although its cut would fit, and so is -2147483648, which an
// int32_t could hold.
TEST(DecimalTest, IntegerConversionsAreRangeChecked) {
  struct Case {
    const char* name;
    double value;
    TavConditionCode longRaised, shortRaised;
    int32_t asLong;
  };
  const Case cases[] = {
      {"-2.7 truncates", -2.7, 0, 0, -2},
      {"2147483647", 2147483647.0, 0, kTavDecOutOfRange, 2147483647},
      {"-2147483647", -2147483647.0, 0, kTavDecOutOfRange, -2147483647},
      {"2147483647.5: the bound is on the magnitude before the cut", 2147483647.5, kTavDecOutOfRange,
       kTavDecOutOfRange, 0},
      {"-2147483648 from a double", -2147483648.0, kTavDecOutOfRange, kTavDecOutOfRange, 0},
      {"3E9", 3e9, kTavDecOutOfRange, kTavDecOutOfRange, 0},
      {"32767.5 for a short", 32767.5, 0, kTavDecOutOfRange, 32767},
      {"-32767.9 for a short", -32767.9, 0, kTavDecOutOfRange, -32767},
      {"-32767 for a short", -32767.0, 0, 0, -32767},
  };
  for (const Case& c : cases) {
    // Scale 1 keeps the .5, .7 and .9 of the inputs. At scale 0 the store itself would cut them,
    // and the conversions would see only whole numbers.
    CTavDecimal v(20, 1);
    ASSERT_EQ(v.SetDouble(c.value), 1) << c.name;
    int32_t asLong = 99;
    EXPECT_EQ(RaisedBy([&] { asLong = v.AsLong(); }), c.longRaised) << c.name;
    // After a raise there is no converted number to compare, so only successful conversions are
    // checked.
    if (!c.longRaised) {
      EXPECT_EQ(asLong, c.asLong) << c.name;
    }
    int32_t l = 99;
    EXPECT_EQ(RaisedBy([&] { v.GetLong(&l); }), c.longRaised) << c.name;
    EXPECT_EQ(l, c.longRaised ? 99 : c.asLong) << c.name << ": output untouched on failure";
    int16_t s = 99;
    EXPECT_EQ(RaisedBy([&] { v.GetShort(&s); }), c.shortRaised) << c.name;
    // The narrowing cast applies only where the short conversion succeeds, and in those cases the
    // number fits.
    EXPECT_EQ(s, c.shortRaised ? 99 : int16_t(c.asLong)) << c.name;
  }
  // For NULL nothing is raised: GetLong answers 0 and leaves its output, and AsLong returns 0.
  CTavDecimal null;
  int32_t l = 5;
  EXPECT_EQ(null.GetLong(&l), 0);
  EXPECT_EQ(null.AsLong(), 0);
  EXPECT_EQ(l, 5);
}

// Only the full default (12,0) prints the bare name. Otherwise the precision is shown, even the
// default 12 when a scale follows, and a scale of 0 is left out.
TEST(DecimalTest, PrintTypeShowsPrecisionAndScaleUnlessDefault) {
  EXPECT_EQ(TypeText(CTavDecimal(12, 0)), "DECIMAL");
  EXPECT_EQ(TypeText(CTavDecimal(10, 0)), "DECIMAL(10)");
  EXPECT_EQ(TypeText(CTavDecimal(10, 2)), "DECIMAL(10,2)");
  EXPECT_EQ(TypeText(CTavDecimal(12, 2)), "DECIMAL(12,2)");
  EXPECT_EQ(TypeText(CTavNumeric(32, 32)), "NUMERIC(32,32)");
  EXPECT_EQ(TypeText(CTavNumeric()), "NUMERIC");
}

TEST(DecimalTest, TextFormsAndLiterals) {
  CTavNumeric n(10, 1);
  n.SetDouble(0.1945);
  EXPECT_EQ(Text(n), "0.1");
  CTavNumeric big(10, 2);
  big.SetDouble(123.456);
  EXPECT_EQ(Text(big), "123.45");
  CTavUcStr s;
  EXPECT_EQ(big.PrintLiteral(&s), 1);
  EXPECT_EQ(Narrow(s), "123.45");
  EXPECT_EQ(big.GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "123.45");

  char one[1] = {'x'};
  // The answer 1 means "not NULL"; it is not a length. A buffer of one byte has room for the
  // terminating zero alone.
  EXPECT_EQ(big.GetText(one, 1), 1);
  EXPECT_EQ(one[0], 0);
  char small[4];
  // Text that does not fit is cut without a raise: four bytes take "123" of "123.45" and the zero.
  EXPECT_EQ(big.GetText(small, 4), 1);
  EXPECT_STREQ(small, "123");

  CTavDecimal null(10, 2);
  // The three text forms treat NULL differently, and all answer 0: GetText empties the buffer,
  // PrintLiteral writes "null", and GetString leaves its output as it was. The preset contents
  // make the difference visible.
  char buffer[8] = "abc";
  EXPECT_EQ(null.GetText(buffer, 8), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(null.PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  s.Assign("keep");
  EXPECT_EQ(null.GetString(&s), 0);
  EXPECT_EQ(Narrow(s), "keep");
}

// GetData takes an offset into the 8 value bytes and a limit, copies to the start of the buffer
// and returns the count: the smaller of the limit and 8 minus the offset. From offset 6 that is
// the two bytes F0 3F. An offset outside the value, a zero limit or a null buffer gives 0.
TEST(DecimalTest, GetDataCopiesTheDoubleLittleEndian) {
  CTavDecimal v(10, 2);
  v.SetDouble(1.0);  // 00 00 00 00 00 00 F0 3F
  uint8_t bytes[16] = {};
  EXPECT_EQ(v.GetData(bytes, 0, 16), 8);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  EXPECT_EQ(v.GetData(bytes, 6, 16), 2);
  EXPECT_EQ(bytes[0], 0xF0);
  EXPECT_EQ(v.GetData(bytes, 7, 1), 1);
  EXPECT_EQ(v.GetData(bytes, 8, 16), 0);
  EXPECT_EQ(v.GetData(bytes, -1, 16), 0);
  EXPECT_EQ(v.GetData(bytes, 0, 0), 0);
  EXPECT_EQ(v.GetData(nullptr, 0, 8), 0);
  // This object is NULL, yet all 8 bytes are copied: the NULL flag plays no part in GetData.
  CTavDecimal fresh;
  EXPECT_EQ(fresh.GetData(bytes, 0, 8), 8);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0\0\0", 8), 0) << "a new value holds 0.0";
}

TEST(DecimalTest, RecordsCarryValueAndNonDefaultTypeOnly) {
  struct Case {
    const char* name;
    uint32_t p, s;
    bool null;
    // The sizes add up from fixed parts: 8 for the record itself, 12 for the double and 8 each for
    // a precision and a scale that differ from the default. DECIMAL(10,2) holding 5 takes 8 + 12 +
    // 8 + 8 = 36, and its NULL form, without the double, 24.
    uint32_t size;
  };
  const Case cases[] = {
      {"NULL DECIMAL(12,0) writes nothing", 12, 0, true, 0},
      {"DECIMAL(12,0) 5", 12, 0, false, 20},
      {"DECIMAL(10,2) 5", 10, 2, false, 36},
      {"NULL DECIMAL(10,2)", 10, 2, true, 24},
      {"DECIMAL(10,0) 5", 10, 0, false, 28},
  };
  for (const Case& c : cases) {
    CTavDecimal v(c.p, c.s);
    if (!c.null) v.SetDouble(5.0);
    EXPECT_EQ(v.MarshalSize(), c.size) << c.name;
    std::vector<uint8_t> record = Marshalled(v);
    // The receiver has the default type, so an item left out of the record must mean the default:
    // precision 12, scale 0 or NULL.
    CTavDecimal back;
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1); }), 0)
        << c.name;
    EXPECT_EQ(back.Precision(), int32_t(c.p)) << c.name;
    EXPECT_EQ(back.Scale(), int32_t(c.s)) << c.name;
    EXPECT_EQ(back.IsNull(), c.null ? 1 : 0) << c.name;
    if (!c.null) {
      EXPECT_EQ(back.AsDouble(), 5.0) << c.name;
    }
  }
  // NUMERIC travels the same way.
  CTavNumeric n(8, 3);
  n.SetDouble(-12.345);
  std::vector<uint8_t> record = Marshalled(n);
  CTavNumeric back;
  ASSERT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(back.Precision(), 8);
  EXPECT_EQ(back.Scale(), 3);
  EXPECT_EQ(back.AsDouble(), -12.345);
}

// Builds records item by item (tag 0 the value, 1 the precision, 2 the scale) that a well-formed
// sender would not write. Unlike the constructors, which cap a bad precision or scale, Unmarshal
// refuses it, and it reports an internal error even where a store would report a range error.
TEST(DecimalTest, RecordsFromPeersAreChecked) {
  // A marker no case sends as a real number; -3 is itself a test input, so "negative" could not
  // stand for "no item".
  constexpr int32_t kAbsent = INT32_MIN;
  struct Case {
    const char* name;
    Kind kind;
    bool hasValue;
    double value;
    int32_t precision, scale;  // kAbsent: no item
    bool valueAsLong;          // tag 0 sent with the wrong item type
  };
  const Case cases[] = {
      {"precision above 32", Kind::kDecimal, true, 1.0, 40, kAbsent, false},
      {"scale above 32", Kind::kDecimal, false, 0, 32, 33, false},
      {"scale above the precision", Kind::kDecimal, false, 0, 5, 9, false},
      {"scale above the default precision", Kind::kNumeric, false, 0, kAbsent, 13, false},
      {"negative precision", Kind::kNumeric, false, 0, -3, kAbsent, false},
      {"NaN value", Kind::kDecimal, true, kNaN, kAbsent, kAbsent, false},
      {"infinite value", Kind::kDecimal, true, kInf, kAbsent, kAbsent, false},
      {"NUMERIC value beyond its range", Kind::kNumeric, true, 1000.0, 5, 2, false},
      {"value not a double item", Kind::kDecimal, true, 5.0, kAbsent, kAbsent, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      if (c.hasValue) {
        if (c.valueAsLong)
          m.PutLong(0, int32_t(c.value));
        else
          m.PutDouble(0, c.value);
      }
      if (c.precision != kAbsent) m.PutLong(1, c.precision);
      if (c.scale != kAbsent) m.PutLong(2, c.scale);
    });
    auto v = Make(c.kind, 12, 0);
    EXPECT_EQ(RaisedBy([&] { v->Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal) << c.name;
    // A refused record must leave nothing behind, even when part of it was valid: with precision
    // 40 and value 1.0, neither arrives. The checks therefore have to come before any member
    // changes.
    EXPECT_EQ(v->IsNull(), 1) << c.name;
    EXPECT_EQ(v->Precision(), 12) << c.name;
    EXPECT_EQ(v->Scale(), 0) << c.name;
  }
  // A record that is not a record at all.
  const uint8_t junk[5] = {1, 2, 3, 4, 5};
  CTavDecimal v;
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(junk, sizeof junk); }), kTavErrInternal);
  // An empty record is a NULL value of the default type.
  EXPECT_EQ(v.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(v.IsNull(), 1);
}

TEST(DecimalTest, AssignTakesNumbersTextAndSingleFieldIntervals) {
  CTavInteger seven;
  seven.SetLong(7);
  CTavChar text(10);
  ASSERT_EQ(text.SetText("1.239", 6), 1);
  CTavIntervalDT minutes(kTavIvMinute);
  ASSERT_EQ(minutes.SetText("-90", 4), 1);
  // Six fraction digits let the source hold 12.345 whole, so the cut to 12.34 comes from the
  // target's scale.
  CTavIntervalDT seconds(kTavIvSecond, 4, 6);
  ASSERT_EQ(seconds.SetText("12.345", 7), 1);
  CTavIntervalYM years(kTavIvYear);
  ASSERT_EQ(years.SetText("3", 2), 1);
  CTavDecimal tenFour(10, 4);
  tenFour.SetDouble(1.2345);

  struct Case {
    const char* name;
    const CTavValue* source;
    double value;
  };
  const Case cases[] = {
      {"INTEGER 7", &seven, 7.0},
      {"CHARACTER 1.239", &text, 1.23},
      {"INTERVAL '-90' MINUTE", &minutes, -90.0},
      {"INTERVAL '12.345' SECOND keeps its fraction to the scale", &seconds, 12.34},
      {"INTERVAL '3' YEAR", &years, 3.0},
      {"DECIMAL(10,4) loses its last places", &tenFour, 1.23},
  };
  for (const Case& c : cases) {
    CTavDecimal v(10, 2);
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(v.Assign(c.source), 1) << c.name; }), 0) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
    EXPECT_EQ(v.AsDouble(), c.value) << c.name;
  }

  CTavDecimal v(10, 2);
  v.SetDouble(4.0);
  TestDate date;
  EXPECT_EQ(RaisedBy([&] { v.Assign(&date); }), kTavDecCannotCast);
  // An interval of two fields has no single number to give, unlike the one-field intervals above,
  // so the cast is refused in the same way as the date.
  CTavIntervalDT dayToHour(kTavIvDayToHour);
  ASSERT_EQ(dayToHour.SetText("1 02", 5), 1);
  EXPECT_EQ(RaisedBy([&] { v.Assign(&dayToHour); }), kTavDecCannotCast);
  // A refused cast leaves the target's value and flag alone.
  EXPECT_EQ(v.AsDouble(), 4.0);
  EXPECT_EQ(v.IsNull(), 0);

  CTavInteger nullInt;
  // A NULL source counts as a successful assignment, whose result is NULL.
  EXPECT_EQ(v.Assign(&nullInt), 1);
  EXPECT_EQ(v.IsNull(), 1);

  // NUMERIC(4,2) holds magnitudes below 100, so 123.4 fails in the store after the cast itself has
  // worked, and the object becomes NULL.
  CTavNumeric narrow(4, 2);
  CTavDouble d;
  d.SetValue(123.4);
  EXPECT_EQ(RaisedBy([&] { narrow.Assign(&d); }), kTavDecOutOfRange);
  EXPECT_EQ(narrow.IsNull(), 1);
}

TEST(DecimalTest, InPlaceOperatorsStoreThroughTheClass) {
  CTavDecimal v(10, 2);
  v.SetDouble(1.0);
  // The casts on the operands choose the overloads for int32_t and int16_t. Each result goes
  // through the store, so later steps start from the cut value: 1/3 is held as 0.33, and times 3
  // that gives 0.99, not 1.
  v /= int32_t(3);
  EXPECT_EQ(v.AsDouble(), 0.33);
  v += 0.004;  // 0.334 cut to 0.33
  EXPECT_EQ(v.AsDouble(), 0.33);
  v *= int16_t(3);
  EXPECT_EQ(v.AsDouble(), 0.99);
  CTavInteger two;
  two.SetLong(2);
  v -= two;
  EXPECT_EQ(v.AsDouble(), -1.01);
  v.SetValue(0.1);
  v += 0.2;  // 0.30000000000000004
  EXPECT_EQ(v.AsDouble(), 0.3);
  // 0.7 + 0.1 is 0.7999999999999999 in binary: the result is taken at 15
  // significant digits before the cut, so it stores 0.8, not 0.7.
  CTavDecimal tenths(5, 1);
  tenths.SetDouble(0.7);
  tenths += 0.1;
  EXPECT_EQ(tenths.AsDouble(), 0.8);
  tenths -= 0.3;  // 0.5000000000000001
  EXPECT_EQ(tenths.AsDouble(), 0.5);
  // A result the double holds exactly is stored as computed, beyond 15
  // digits too.
  struct Exact {
    double start;
    char op;
    double operand;
    double stored;
  } exact[] = {
      {1234567890123456.0, '+', 1.0, 1234567890123457.0},
      {1234567890123458.0, '-', 1.0, 1234567890123457.0},
      {411522630041152.0, '*', 3.0, 1234567890123456.0},
      {2469135780246914.0, '/', 2.0, 1234567890123457.0},
      {-1234567890123456.0, '-', 1.0, -1234567890123457.0},
  };
  for (const Exact& e : exact) {
    SCOPED_TRACE(std::string(1, e.op) + std::to_string(e.start));
    CTavDecimal wide(17, 0);
    wide.SetDouble(e.start);
    if (e.op == '+') wide += e.operand;
    if (e.op == '-') wide -= e.operand;
    if (e.op == '*') wide *= e.operand;
    if (e.op == '/') wide /= e.operand;
    EXPECT_EQ(wide.AsDouble(), e.stored);
    // The same operation is repeated on NUMERIC with an object as operand, so the overloads for
    // values are covered as well as those for a plain double. Precision 17 leaves room for the 16
    // digits.
    CTavNumeric ranged(17, 0);
    ranged.SetDouble(e.start);
    CTavDouble operand;
    operand.SetValue(e.operand);
    if (e.op == '+') ranged += operand;
    if (e.op == '-') ranged -= operand;
    if (e.op == '*') ranged *= operand;
    if (e.op == '/') ranged /= operand;
    EXPECT_EQ(ranged.AsDouble(), e.stored);
  }

  CTavNumeric n(3, 1);
  n.SetDouble(50.0);
  // 50 times 20 is 1000, and NUMERIC(3,1) ends below 100.
  EXPECT_EQ(RaisedBy([&] { n *= 20.0; }), kTavDecOutOfRange);
  EXPECT_EQ(n.IsNull(), 1) << "NUMERIC's range in the in-place operators";

  // NULL rules: a NULL operand makes the object NULL; a NULL object stays.
  CTavDecimal a(10, 2);
  a.SetDouble(5.0);
  CTavInteger nullInt;
  a += nullInt;
  EXPECT_EQ(a.IsNull(), 1);
  a += 1.0;
  EXPECT_EQ(a.IsNull(), 1);
  // Arithmetic cannot bring a NULL object back, but SetValue can.
  a.SetValue(int32_t(3));
  EXPECT_EQ(a.AsDouble(), 3.0);
  // Setting an object from itself must keep its value, so the target may not be cleared before the
  // source is read.
  a.SetValue(a);
  EXPECT_EQ(a.AsDouble(), 3.0);
  a.SetValue(nullInt);
  EXPECT_EQ(a.IsNull(), 1);
}

// Operands with a fraction stand for their decimals, not for the binary
// fractions beside them: -30.0 + 16.1 is -13.899999999999999 in binary, and
// its exact binary sum must not be cut to -13.8 at the scale. Every sum and
// difference of tenths is compared with the decimal result.
TEST(DecimalTest, InPlaceSumsOfFractionsGiveTheDecimalResult) {
  // Stops after five mismatches, so a fault common to many of the 301 x 301 pairs does not flood
  // the output.
  int wrong = 0;
  for (int i = -150; i <= 150 && wrong < 5; ++i) {
    for (int j = -150; j <= 150 && wrong < 5; ++j) {
      // The product of two tenths is a count of hundredths, hence scale 2. The largest results,
      // 30.0 and 225.00, are well within the precisions.
      CTavDecimal sum(6, 1), difference(6, 1), product(8, 2);
      sum.SetDouble(i / 10.0);
      difference.SetDouble(i / 10.0);
      product.SetDouble(i / 10.0);
      sum += j / 10.0;
      difference -= j / 10.0;
      product *= j / 10.0;
      // Dividing the integer result by 10 or 100 gives the double nearest to the exact decimal, so
      // comparing with == is right here and needs no tolerance.
      const bool ok = sum.AsDouble() == (i + j) / 10.0 && difference.AsDouble() == (i - j) / 10.0 &&
                      product.AsDouble() == (i * j) / 100.0;
      if (!ok) {
        ++wrong;
        ADD_FAILURE() << i << "/10 and " << j << "/10: sum " << sum.AsDouble() << ", difference "
                      << difference.AsDouble() << ", product " << product.AsDouble();
      }
    }
  }
}

TEST(DecimalTest, DivisionByZeroRaises22012AndKeepsTheValue) {
  CTavInteger zeroInt;
  zeroInt.SetLong(0);
  CTavDecimal zeroDec(10, 2);
  zeroDec.SetDouble(0.0);
  CTavDecimal v(10, 2);
  v.SetDouble(2.5);
  // The zero comes in as INTEGER, DECIMAL, double, int32_t and int16_t, since each operand type
  // has its own way into the division and must meet the check there.
  EXPECT_EQ(RaisedBy([&] { v /= zeroInt; }), kTavDecDivByZero);
  EXPECT_EQ(RaisedBy([&] { v /= zeroDec; }), kTavDecDivByZero);
  EXPECT_EQ(RaisedBy([&] { v /= 0.0; }), kTavDecDivByZero);
  EXPECT_EQ(RaisedBy([&] { v /= int32_t(0); }), kTavDecDivByZero);
  EXPECT_EQ(RaisedBy([&] { v /= int16_t(0); }), kTavDecDivByZero);
  EXPECT_EQ(v.AsDouble(), 2.5);
  EXPECT_EQ(v.IsNull(), 0);

  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(v.Divide(zeroDec).IsNull(), 1); }), kTavDecDivByZero);
  // The free functions allow a plain number on the left, where a member function cannot be called.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(Divide(int32_t(1), zeroDec).IsNull(), 1); }), kTavDecDivByZero);
  CTavDouble quiet = v.Divide(0.0);  // no TRY level: the raise returns
  EXPECT_EQ(quiet.IsNull(), 1);
}

TEST(DecimalTest, BinaryOperationsYieldDoublePrecision) {
  // Both have the default scale 0. Cut to it, the quotient would be 0; as a DOUBLE PRECISION it
  // keeps all of 1/3.
  CTavNumeric one, three;
  one.SetDouble(1.0);
  three.SetDouble(3.0);
  CTavDouble q = one.Divide(three);
  EXPECT_EQ(q.IsNull(), 0);
  EXPECT_EQ(q.AsDouble(), 1.0 / 3.0) << "no cut to a scale";
  EXPECT_EQ(q.TypeCode(), kTavTypeDouble);

  CTavDecimal a(10, 2);
  a.SetDouble(1.5);
  CTavInteger five;
  five.SetLong(5);
  EXPECT_EQ(a.Add(five).AsDouble(), 6.5);
  EXPECT_EQ(a.Subtract(int16_t(2)).AsDouble(), -0.5);
  // 1.5e308 is still finite for a double, and no DECIMAL range or scale is applied to it.
  EXPECT_EQ(a.Multiply(1e308).AsDouble(), 1.5e308) << "no range";
  EXPECT_EQ(Add(int32_t(2), a).AsDouble(), 3.5);
  // With mixed operands the order must survive: 5 - 1.5 is 3.5, and swapped operands would give
  // -3.5.
  EXPECT_EQ(Subtract(five, a).AsDouble(), 3.5);
  EXPECT_EQ(Divide(one, a).AsDouble(), 1.0 / 1.5) << "NUMERIC with DECIMAL belongs to DECIMAL";
  EXPECT_EQ(Multiply(2.0, one).AsDouble(), 2.0);

  CTavDecimal null;
  EXPECT_EQ(a.Add(null).IsNull(), 1);
  EXPECT_EQ(null.Add(1.0).IsNull(), 1);
  EXPECT_EQ(Add(int32_t(1), null).IsNull(), 1);
}

// These three change the held number directly, with no cut and no range check. A NUMERIC(2,0) can
// therefore reach 100 and -101, values that SetDouble would refuse, and it does not become NULL.
TEST(DecimalTest, NegateIncrementDecrementActWithoutTheStore) {
  CTavDecimal null;
  null.Increment();
  null.Decrement();
  null.Negate();
  EXPECT_EQ(null.IsNull(), 1);

  CTavNumeric n(2, 0);
  n.SetDouble(99.0);
  n.Increment();
  EXPECT_EQ(n.AsDouble(), 100.0);
  EXPECT_EQ(n.IsNull(), 0);
  n.Negate();
  EXPECT_EQ(n.AsDouble(), -100.0);
  n.Decrement();
  EXPECT_EQ(n.AsDouble(), -101.0);
}

TEST(DecimalTest, ExactComparisonsUseTheStoredDecimal) {
  CTavDecimal v(5, 2);
  v.SetDouble(0.29);
  EXPECT_EQ(v.IsEqual(0.29), 1) << "0.29 was stored as 0.29";
  CTavNumeric n(8, 4);
  n.SetDouble(1.0004);
  CTavInteger one;
  one.SetLong(1);
  // The cast selects the comparison between exact numbers. It must use the full 1.0004: cut to the
  // INTEGER's scale, the two would compare equal.
  EXPECT_EQ(n.IsNotEqual(static_cast<const CTavExactNum&>(one)), 1);
  EXPECT_EQ(n.IsGreater(static_cast<const CTavExactNum&>(one)), 1);
}

TEST(DecimalTest, CloneCopiesTypeValueAndNullFlag) {
  CTavNumeric n(9, 3);
  n.SetDouble(-1.25);
  std::unique_ptr<CTavValue> copy(n.Clone());
  // The copy must be of the concrete class, not just any exact number with the same contents.
  ASSERT_NE(dynamic_cast<CTavNumeric*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Precision(), 9);
  EXPECT_EQ(copy->Scale(), 3);
  EXPECT_EQ(copy->IsNull(), 0);
  double d = 0;
  EXPECT_EQ(copy->GetDouble(&d), 1);
  EXPECT_EQ(d, -1.25);
  CTavDecimal nullDec(4, 1);
  // A NULL value is cloned with its type, so the copy still prints as DECIMAL(4,1).
  std::unique_ptr<CTavValue> nullCopy(nullDec.Clone());
  EXPECT_EQ(nullCopy->IsNull(), 1);
  EXPECT_EQ(nullCopy->TypeCode(), kTavTypeDecimal);
  EXPECT_EQ(TypeText(*nullCopy), "DECIMAL(4,1)");
}

}  // namespace
