// Tests of INTEGER and SMALLINT: the range-checked stores, text parsing and
// the text form, assignment from other classes, raw bytes, value records
// and the arithmetic family with its DOUBLE PRECISION results.
#include "tav/values/integer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;

// The names are decimal codes, the values pack them into two bytes: the first two digits are read
// as hexadecimal and the last three as a decimal number. So 22012 is 0x22 followed by 12, which is
// 0x0C, and 37155 is 0x37 followed by 155, which is 0x9B. In the tables below, 0 stands for no
// condition.
constexpr TavConditionCode k22003 = 0x2203;
constexpr TavConditionCode k22012 = 0x220C;
constexpr TavConditionCode k22018 = 0x2212;
constexpr TavConditionCode k37155 = 0x379B;
// Expected when Unmarshal meets bytes that form no record, or an item of the wrong width under tag
// 0. It does not follow the decimal packing of the codes above.
constexpr TavConditionCode kBadRecord = 0xA00C;

// The answer of GetText is dropped and the buffer starts zeroed, so a call that writes nothing
// comes back as an empty string. The longest text needed here, "-2147483648", takes 11 characters
// plus the zero byte.
std::string TextOf(const CTavValue& v) {
  char buffer[64] = {};
  v.GetText(buffer, int32_t(sizeof buffer));
  return buffer;
}

// Goes through SetLong because that store is unchecked at the class's own width. INT32_MIN can be
// built this way, while the text and double paths refuse it.
CTavInteger Integer(int32_t k) {
  CTavInteger v;
  v.SetLong(k);
  return v;
}

// SetShort is the unchecked store of SMALLINT, so -32768 can be built here. SetLong would refuse
// that number.
CTavSmallint Smallint(int16_t k) {
  CTavSmallint v;
  v.SetShort(k);
  return v;
}

CTavDouble Double(double d) {
  CTavDouble v;
  v.SetValue(d);
  return v;
}

// The held double of a DOUBLE PRECISION result (NaN when it is NULL).
double Held(const CTavDouble& d) {
  // GetDouble's answer is dropped, so the seed is what comes back when nothing is written. NaN
  // equals no number, which makes a later EXPECT_EQ fail instead of passing by chance.
  double out = std::numeric_limits<double>::quiet_NaN();
  d.GetDouble(&out);
  return out;
}

// A datetime value, NULL or not: only its kind matters here.
class TestDate : public CTavValue {
 public:
  // Clears the null flag or leaves it alone, so TestDate(true) relies on the base class starting
  // out NULL.
  explicit TestDate(bool null = false) {
    if (!null) SetNotNull();
  }
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
};

// --- Construction and type ------------------------------------------------------------

TEST(IntegerType, NewValuesAreNullWithTheirConstants) {
  const CTavInteger i;
  EXPECT_EQ(i.Precision(), 10);
  EXPECT_EQ(i.Scale(), 0);
  EXPECT_EQ(i.TypeCode(), 4);
  EXPECT_EQ(i.DisplayLength(), 10);
  EXPECT_EQ(i.DataSize(), 4);
  EXPECT_EQ(i.IsNull(), 1);
  EXPECT_EQ(i.IsExact(), 1);
  // Value reads the number behind the null flag. In a new object that number is 0 although the
  // object is NULL.
  EXPECT_EQ(i.Value(), 0);
  const CTavSmallint s;
  EXPECT_EQ(s.Precision(), 6);
  EXPECT_EQ(s.Scale(), 0);
  EXPECT_EQ(s.TypeCode(), 5);
  EXPECT_EQ(s.DisplayLength(), 6);
  EXPECT_EQ(s.DataSize(), 2);
  EXPECT_EQ(s.IsNull(), 1);
  CTavUcStr name;
  // Both objects are still NULL here: the type name does not depend on the null flag.
  EXPECT_EQ(i.PrintType(&name), 1);
  EXPECT_EQ(Narrow(name), "INTEGER");
  EXPECT_EQ(s.PrintType(&name), 1);
  EXPECT_EQ(Narrow(name), "SMALLINT");
}

TEST(IntegerType, CloneCopiesValueAndNullFlag) {
  const CTavInteger seven = Integer(7);
  std::unique_ptr<CTavValue> copy(seven.Clone());
  EXPECT_EQ(copy->TypeCode(), 4);
  EXPECT_EQ(copy->IsNull(), 0);
  // Value belongs to the concrete class, so the base pointer has to be cast back. That is valid
  // because Clone keeps the class of its object.
  EXPECT_EQ(static_cast<CTavInteger&>(*copy).Value(), 7);
  CTavSmallint held = Smallint(-3);
  // SetNull sets the flag and leaves -3 in place. The clone must carry both, so the number is
  // still checked behind the flag.
  held.SetNull();
  std::unique_ptr<CTavValue> nullCopy(held.Clone());
  EXPECT_EQ(nullCopy->IsNull(), 1);
  EXPECT_EQ(static_cast<CTavSmallint&>(*nullCopy).Value(), -3);
}

TEST(IntegerType, ComparisonsUseTheExactGrid) {
  const CTavInteger five = Integer(5);
  // The casts pick the overload: a 32-bit operand, a 16-bit one and then a SMALLINT object, each
  // compared with the same held 5.
  EXPECT_EQ(five.IsEqual(int32_t(5)), 1);
  EXPECT_EQ(five.IsGreater(int16_t(4)), 1);
  EXPECT_EQ(five.IsLess(Smallint(6)), 1);
  // A new object holds the number 0, so comparing it with 0 would succeed if the null flag were
  // not looked at first.
  EXPECT_EQ(CTavInteger().IsEqual(int32_t(0)), 0) << "NULL compares false";
}

// --- Text in --------------------------------------------------------------------------

struct TextCase {
  const char* name;
  const char* text;
  TavConditionCode raised;
  int32_t value;  // when nothing is raised
};

// The accepted range is symmetric, -2147483647 to 2147483647, so the minimum that SetLong stores
// is refused as text. Text that is no number raises 22018, a well-formed number outside the range
// raises 22003. What passes is truncated toward zero: "25e-1" is 2.5 and gives 2. White space is
// uneven: a tab may lead, but after the number blanks alone are accepted.
const TextCase kIntegerText[] = {
    {"largest", "2147483647", 0, 2147483647},
    {"one beyond the largest", "2147483648", k22003, 0},
    {"the minimum is out of range from text", "-2147483648", k22003, 0},
    {"an exponent beyond the range", "1E10", k22003, 0},
    {"plain", "100000", 0, 100000},
    {"fraction truncated", "1.9", 0, 1},
    {"negative fraction truncated toward zero", "-1.9", 0, -1},
    {"exponent", "1E3", 0, 1000},
    {"lower-case exponent with sign", "25e-1", 0, 2},
    {"leading white space and plus", " \t+7", 0, 7},
    {"trailing blanks", "42   ", 0, 42},
    {"blanks only read as zero", "  ", 0, 0},
    {"bare point after digits", "5.", 0, 5},
    {"point before digits", ".5", 0, 0},
    // The bound applies before truncation: beyond it by a fraction is out.
    {"beyond the minimum by a fraction", "-2147483647.9", k22003, 0},
    {"inside the bound, truncated", "-2147483646.9", 0, -2147483646},
    {"half beyond the largest", "2147483647.5", k22003, 0},
    {"huge exponent", "1E999", k22003, 0},
    {"tiny exponent", "1E-999", 0, 0},
    {"letters after the number", "12abc", k22018, 0},
    {"letters after a blank", "12 x", k22018, 0},
    {"a tab after the number", "12\t", k22018, 0},
    {"empty", "", k22018, 0},
    {"sign only", "-", k22018, 0},
    {"incomplete exponent", "1e", k22018, 0},
    {"no words for infinity", "inf", k22018, 0},
    {"no words for nan", "nan", k22018, 0},
    {"no hexadecimal", "0x10", k22018, 0},
    {"no decimal comma", "1,5", k22018, 0},
};

// The same rules with the bound at 32767 on both sides. "40000" would fit an INTEGER and is
// refused for the width alone, while "3.2E4" is 32000 and passes. "-32766.9" lies inside the bound
// and loses its fraction, "-32767.9" lies outside and is refused before any truncation.
const TextCase kSmallintText[] = {
    {"largest", "32767", 0, 32767},
    {"the minimum is out of range from text", "-32768", k22003, 0},
    {"half beyond the largest", "32767.5", k22003, 0},
    {"beyond the minimum by a fraction", "-32767.9", k22003, 0},
    {"inside the bound, truncated", "-32766.9", 0, -32766},
    {"beyond the width", "40000", k22003, 0},
    {"exponent", "3.2E4", 0, 32000},
    {"blanks only read as zero", " ", 0, 0},
    {"letters", "12abc", k22018, 0},
    {"empty", "", k22018, 0},
};

// Runs one row against either class. It uses SetLong and AsLong, which both classes have, so
// INTEGER and SMALLINT share the same checks.
template <class V>
void ExpectText(const TextCase& c) {
  V v;
  // The seed 77 occurs as a result in neither table, so an unchanged value can be told from a
  // stored one. It also clears the null flag, which must still be clear after a refusal.
  v.SetLong(77);
  // Neither 0 nor 1, so an answer that was never assigned cannot pass for a success.
  int answer = -1;
  // The size counts the zero byte. The empty text is therefore passed with size 1 and ends at its
  // terminator; size 0 is tested separately.
  EXPECT_EQ(RaisedBy([&] { answer = v.SetText(c.text, int32_t(std::strlen(c.text)) + 1); }), c.raised)
      << c.name;
  if (c.raised == 0) {
    EXPECT_EQ(answer, 1) << c.name;
    EXPECT_EQ(v.AsLong(), c.value) << c.name;
  } else {
    EXPECT_EQ(v.AsLong(), 77) << c.name << ": a refused text keeps the old value";
  }
  EXPECT_EQ(v.IsNull(), 0) << c.name;
}

TEST(IntegerText, SetTextParsesOrRaises) {
  for (const TextCase& c : kIntegerText) ExpectText<CTavInteger>(c);
}

TEST(SmallintText, SetTextParsesOrRaises) {
  for (const TextCase& c : kSmallintText) ExpectText<CTavSmallint>(c);
}

TEST(IntegerText, BlanksOnlyMakeANullValueZero) {
  // Starts NULL, so the test sees that blanks store a real zero and clear the flag instead of
  // leaving the value NULL.
  CTavInteger v;
  EXPECT_EQ(v.SetText("  ", 3), 1);
  EXPECT_EQ(v.IsNull(), 0);
  EXPECT_EQ(v.Value(), 0);
}

TEST(IntegerText, SizeBoundsTheTextAndTheWholeTextIsRead) {
  CTavInteger v;
  // The size ends the text even where no zero byte stands: of "12345" the first two characters are
  // read, giving 12.
  EXPECT_EQ(v.SetText("12345", 2), 1);
  EXPECT_EQ(v.Value(), 12) << "two bytes read";
  EXPECT_EQ(v.SetText("678", -1), 1);
  EXPECT_EQ(v.Value(), 678) << "a negative size reads up to the zero byte";
  // The whole text is read: junk after the 64th byte is still junk, and
  // blanks there are still blanks.
  const std::string junk = "9" + std::string(70, ' ') + "x";
  // The size is 72 here, without the terminator. The one bad character stands last, behind 70
  // blanks, so it is found only if the reading goes on to the end.
  EXPECT_EQ(RaisedBy([&] { v.SetText(junk.c_str(), int32_t(junk.size())); }), k22018);
  EXPECT_EQ(v.Value(), 678);
  const std::string blanks = "9" + std::string(70, ' ');
  EXPECT_EQ(v.SetText(blanks.c_str(), int32_t(blanks.size())), 1);
  EXPECT_EQ(v.Value(), 9);
  // Seventy digits are out of range, not 64 of them.
  const std::string big = "1" + std::string(69, '0');
  EXPECT_EQ(RaisedBy([&] { v.SetText(big.c_str(), int32_t(big.size())); }), k22003);
  // A null pointer is treated like the empty text and raises the same condition, whatever size is
  // passed.
  EXPECT_EQ(RaisedBy([&] { v.SetText(nullptr, 10); }), k22018);
  EXPECT_EQ(RaisedBy([&] { v.SetText("5", 0); }), k22018) << "size 0 is the empty text";
  // Still the 9 stored before the last three refusals, none of which touched the number.
  EXPECT_EQ(v.Value(), 9);
}

// These calls run outside RaisedBy. The refusal then shows in the answer 0 alone, and the callee
// must still leave its object as it was.
TEST(IntegerText, WithoutATryLevelARefusalAnswersZero) {
  CTavInteger v = Integer(3);
  EXPECT_EQ(v.SetText("12abc", 6), 0);
  EXPECT_EQ(v.SetText("1E10", 5), 0);
  EXPECT_EQ(v.SetDouble(std::nan("")), 0);
  EXPECT_EQ(v.Value(), 3);
  CTavSmallint s;
  EXPECT_EQ(s.SetLong(40000), 0);
  // The refused store came before anything was held, so the new object must stay NULL and not
  // become a zero.
  EXPECT_EQ(s.IsNull(), 1);
}

struct StringCase {
  const char* name;
  const char16_t* text;
  TavConditionCode raised;
  int32_t value;
};

// SetString is more lenient than SetText at two points: an empty string gives 0 where SetText
// raises 22018, and white space such as a tab or a no-break space may follow the number. The range
// check and truncation agree with SetText, so "-8.75" gives -8. Digits outside ASCII are refused
// as no number.
TEST(IntegerText, SetStringAllowsTrailingWhiteSpaceAndTakesEmptyAsZero) {
  const StringCase cases[] = {
      {"empty string is zero", u"", 0, 0},
      {"trailing tab", u"12\t", 0, 12},
      {"trailing no-break space", u" 12 \u00A0", 0, 12},
      {"white space only", u" \t ", 0, 0},
      {"fraction truncated", u"-8.75", 0, -8},
      {"letters after the number", u"12abc", k22018, 0},
      {"beyond the range", u"2147483648", k22003, 0},
      {"Arabic-Indic digit", u"\u0661", k22018, 0},
  };
  for (const StringCase& c : cases) {
    // A fresh object per row, seeded with a number that no row expects, so one row's result cannot
    // hide a failure in the next.
    CTavInteger v = Integer(77);
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = v.SetString(CTavUcStr(c.text)); }), c.raised) << c.name;
    EXPECT_EQ(v.Value(), c.raised ? 77 : c.value) << c.name;
    if (!c.raised) {
      EXPECT_EQ(answer, 1) << c.name;
    }
  }
  CTavSmallint s;
  EXPECT_EQ(RaisedBy([&] { s.SetString(CTavUcStr(u"-32768")); }), k22003);
  // The lowest number SMALLINT takes from a string, with a trailing blank to skip. One lower, as
  // in the line before, is refused.
  EXPECT_EQ(s.SetString(CTavUcStr(u"-32767 ")), 1);
  EXPECT_EQ(s.Value(), -32767);
}

// --- Scalar setters and getters -------------------------------------------------------

TEST(IntegerScalars, OwnWidthIsStoredUncheckedAndDoublesAreRangeChecked) {
  CTavInteger i;
  // Integer setters no wider than the class store the full two's complement range. The bound that
  // leaves out the minimum applies to doubles, which the table below covers.
  EXPECT_EQ(i.SetLong(INT32_MIN), 1);
  EXPECT_EQ(i.Value(), INT32_MIN);
  EXPECT_EQ(i.SetShort(-32768), 1);
  EXPECT_EQ(i.Value(), -32768);
  CTavSmallint s;
  EXPECT_EQ(s.SetShort(-32768), 1);
  EXPECT_EQ(s.Value(), -32768);

  // One double is tried on both classes, so a row carries two conditions and two results. A result
  // field is read only where its own condition is 0.
  struct Case {
    const char* name;
    double d;
    TavConditionCode integerRaised, smallintRaised;
    int32_t integerValue, smallintValue;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The bound is tested on the double before truncation. 32767.9 is therefore an ordinary 32767
  // for INTEGER but out of range for SMALLINT, although truncating first would have made it fit;
  // 32766.9 passes both as 32766. NaN and the infinities raise the same range condition.
  const Case cases[] = {
      {"minimum of INTEGER from a double", -2147483648.0, k22003, k22003, 0, 0},
      {"beyond INTEGER by a fraction", -2147483647.9, k22003, k22003, 0, 0},
      {"the bound of INTEGER itself", -2147483647.0, 0, k22003, -2147483647, 0},
      {"largest INTEGER plus a half", 2147483647.5, k22003, k22003, 0, 0},
      {"minimum of SMALLINT from a double", -32768.0, 0, k22003, -32768, 0},
      {"beyond SMALLINT by a fraction", 32767.9, 0, k22003, 32767, 0},
      {"inside SMALLINT, truncated", 32766.9, 0, 0, 32766, 32766},
      {"negative fraction", -0.7, 0, 0, 0, 0},
      {"NaN", std::nan(""), k22003, k22003, 0, 0},
      {"infinity", inf, k22003, k22003, 0, 0},
      {"minus infinity", -inf, k22003, k22003, 0, 0},
  };
  for (const Case& c : cases) {
    CTavInteger iv = Integer(11);
    CTavSmallint sv = Smallint(11);
    EXPECT_EQ(RaisedBy([&] { iv.SetDouble(c.d); }), c.integerRaised) << c.name;
    EXPECT_EQ(RaisedBy([&] { sv.SetDouble(c.d); }), c.smallintRaised) << c.name;
    EXPECT_EQ(iv.Value(), c.integerRaised ? 11 : c.integerValue) << c.name;
    EXPECT_EQ(sv.Value(), c.smallintRaised ? 11 : c.smallintValue) << c.name;
  }
}

TEST(SmallintScalars, SetLongNarrowsWithARangeCheck) {
  struct Case {
    const char* name;
    int32_t k;
    TavConditionCode raised;
  };
  // The check is symmetric: -32768 is refused here although SetShort stores it. INT32_MIN is
  // included because cutting it to its low 16 bits would give a harmless-looking 0.
  const Case cases[] = {{"40000", 40000, k22003},     {"the 32-bit minimum", INT32_MIN, k22003},
                        {"-32768", -32768, k22003},   {"32768", 32768, k22003},
                        {"-32767", -32767, 0},        {"32767", 32767, 0}};
  for (const Case& c : cases) {
    CTavSmallint s = Smallint(5);
    EXPECT_EQ(RaisedBy([&] { s.SetLong(c.k); }), c.raised) << c.name;
    EXPECT_EQ(s.Value(), c.raised ? 5 : c.k) << c.name;
  }
}

TEST(IntegerScalars, GetShortRaisesBeyondSmallint) {
  // -32768 fits an int16_t, yet INTEGER's GetShort refuses it because it uses the symmetric bound
  // of 32767. The output must keep its 9 after a refusal.
  for (int32_t k : {INT32_MIN, 32768, -32768}) {
    int16_t out = 9;
    EXPECT_EQ(RaisedBy([&] { Integer(k).GetShort(&out); }), k22003) << k;
    EXPECT_EQ(out, 9);
  }
  int16_t out = 0;
  EXPECT_EQ(Integer(-32767).GetShort(&out), 1);
  EXPECT_EQ(out, -32767);
  // SMALLINT hands out its own width without that check, so the same number that INTEGER refuses
  // is delivered here.
  CTavSmallint s = Smallint(-32768);
  EXPECT_EQ(s.GetShort(&out), 1);
  EXPECT_EQ(out, -32768);
}

TEST(IntegerScalars, GettersOfNullAnswerZeroAndLeaveTheOutput) {
  const CTavInteger i;
  // Three different seeds, so that a getter writing a zero or the wrong variable for a NULL object
  // would be noticed.
  int16_t s = 1;
  int32_t l = 2;
  double d = 3.0;
  EXPECT_EQ(i.GetShort(&s), 0);
  EXPECT_EQ(i.GetLong(&l), 0);
  EXPECT_EQ(i.GetDouble(&d), 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(Integer(-4).GetDouble(&d), 1);
  EXPECT_EQ(d, -4.0);
  EXPECT_EQ(Smallint(-4).GetLong(&l), 1);
  EXPECT_EQ(l, -4);
}

TEST(IntegerScalars, AsLongOfNullIntegerIsZeroButSmallintAnswersItsNumber) {
  CTavInteger i = Integer(5);
  // SetNull keeps the 5 behind the flag. INTEGER's AsLong looks at the flag and gives 0,
  // SMALLINT's does not and gives 5, so a caller that may meet a NULL has to ask IsNull first.
  i.SetNull();
  EXPECT_EQ(i.AsLong(), 0);
  EXPECT_EQ(i.AsDouble(), 0.0);
  CTavSmallint s = Smallint(5);
  s.SetNull();
  EXPECT_EQ(s.AsLong(), 5);
  EXPECT_EQ(s.AsDouble(), 5.0);
}

// --- Text out -------------------------------------------------------------------------

TEST(IntegerTextForm, GetTextWritesDecimalCutsAndZeroFills) {
  EXPECT_EQ(TextOf(Integer(0)), "0");
  EXPECT_EQ(TextOf(Integer(42)), "42");
  EXPECT_EQ(TextOf(Integer(INT32_MIN)), "-2147483648");
  EXPECT_EQ(TextOf(Smallint(-32768)), "-32768");

  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  // The size includes the zero byte: 3 leaves room for "-2" and the terminator. The answer is
  // still 1, so a cut text is not reported to the caller.
  EXPECT_EQ(Integer(-2147483647).GetText(buffer, 3), 1);
  EXPECT_EQ(std::string(buffer), "-2") << "a longer text is cut to size - 1";
  EXPECT_EQ(buffer[3], 'z');
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(Integer(7).GetText(buffer, 6), 1);
  // Built with an explicit length because the usual constructor would stop at the first zero byte
  // and miss the fill behind it.
  EXPECT_EQ(std::string(buffer, 6), std::string("7\0\0\0\0\0", 6)) << "the rest is zero-filled";

  std::memset(buffer, 'z', sizeof buffer);
  // For a NULL object a single zero byte is written and the rest of the buffer is left, unlike the
  // zero fill after a real number.
  EXPECT_EQ(CTavSmallint().GetText(buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'z');
  // With size 0 there is no room even for the terminator, and with a null pointer nowhere to put
  // it. Both answer 0.
  EXPECT_EQ(Integer(7).GetText(buffer, 0), 0);
  EXPECT_EQ(Integer(7).GetText(nullptr, 8), 0);
}

TEST(IntegerTextForm, GetStringAndPrintLiteral) {
  CTavUcStr s(u"old");
  // GetString leaves the target alone for a NULL object, so the old text survives and the answer
  // has to be checked.
  EXPECT_EQ(CTavInteger().GetString(&s), 0);
  EXPECT_EQ(Narrow(s), "old");
  EXPECT_EQ(Integer(-5).PrintLiteral(&s), 1);
  EXPECT_EQ(Narrow(s), "-5");
  // PrintLiteral does write for a NULL object: the target becomes "null" while the answer is still
  // 0. A 0 here does not mean that the string is unchanged.
  EXPECT_EQ(CTavSmallint().PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  EXPECT_EQ(Smallint(123).GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "123");
}

// --- Raw bytes ------------------------------------------------------------------------

TEST(IntegerData, GetDataCopiesLittleEndianBytesFromTheOffset) {
  uint8_t buffer[8];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The answer is the number of bytes copied, the smaller of the size asked for and what is left
  // behind the offset. Eight are asked for, four exist, and the fifth byte of the buffer keeps its
  // 0xEE.
  EXPECT_EQ(Integer(1).GetData(buffer, 0, 8), 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 0, 0, 0, 0xEE}));
  EXPECT_EQ(Integer(1).GetData(buffer, 4, 8), 0);
  // 0x12345678 lies in memory as 78 56 34 12. Offset 2 with size 1 gives 34, and offset 1 with a
  // larger size gives the three bytes 56 34 12.
  EXPECT_EQ(Integer(0x12345678).GetData(buffer, 2, 1), 1);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(Integer(0x12345678).GetData(buffer, 1, 8), 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
  // A negative offset, a zero size and a missing buffer each copy nothing and answer 0 without
  // raising.
  EXPECT_EQ(Integer(1).GetData(buffer, -1, 8), 0);
  EXPECT_EQ(Integer(1).GetData(buffer, 0, 0), 0);
  EXPECT_EQ(Integer(1).GetData(nullptr, 0, 4), 0);

  CTavSmallint s = Smallint(-2);  // 0xFFFE
  s.SetNull();                   // the null flag is not looked at
  EXPECT_EQ(s.GetData(buffer, 0, 8), 2);
  EXPECT_EQ(buffer[0], 0xFE);
  EXPECT_EQ(buffer[1], 0xFF);
  EXPECT_EQ(s.GetData(buffer, 1, 8), 1);
  EXPECT_EQ(s.GetData(buffer, 2, 8), 0);
}

// --- Assignment -----------------------------------------------------------------------

TEST(IntegerAssign, FromEveryKindOfSource) {
  CTavChar fortyTwo(10);
  fortyTwo.SetText("42", 2);
  CTavChar letters(10);
  letters.SetText("abc", 3);
  CTavIntervalDT minusThreeDays(kTavIvDay, 4, 0);
  minusThreeDays.SetText("-3", 3);
  CTavIntervalDT hourToMinute(kTavIvHourToMinute, 4, 0);
  hourToMinute.SetText("1:30", 5);
  CTavIntervalDT seconds(kTavIvSecond, 4, 2);
  seconds.SetText("-90.75", 7);
  CTavIntervalYM years(kTavIvYear, 4);
  years.SetText("12", 3);
  CTavIntervalYM months(kTavIvMonth, 4);
  months.SetText("-7", 3);
  CTavIntervalYM yearToMonth(kTavIvYearToMonth, 4);
  yearToMonth.SetText("1-2", 4);
  CTavBit bits(4);
  bits.SetText("1010", 4);
  const TestDate date;
  const CTavDouble big = Double(1e10), fraction = Double(-2.9);
  const CTavSmallint small = Smallint(-300);
  // Stored at its own width. Assigning it to another INTEGER must succeed, which would fail if the
  // number passed through the range check for doubles.
  const CTavInteger minimum = Integer(INT32_MIN);

  struct Case {
    const char* name;
    const CTavValue* source;
    TavConditionCode raised;
    int32_t value;
  };
  // Intervals with a single field give that field's number, cut toward zero, so -90.75 SECOND
  // becomes -90. Intervals with two fields have no single number and raise 37155, as do dates and
  // bit strings. Text and doubles raise the conditions of their own parsing and range checks.
  const Case cases[] = {
      {"character 42", &fortyTwo, 0, 42},
      {"character that is no number", &letters, k22018, 0},
      {"interval -3 DAY", &minusThreeDays, 0, -3},
      {"interval -90.75 SECOND truncated", &seconds, 0, -90},
      {"interval 12 YEAR", &years, 0, 12},
      {"interval -7 MONTH", &months, 0, -7},
      {"interval YEAR TO MONTH", &yearToMonth, k37155, 0},
      {"interval HOUR TO MINUTE", &hourToMinute, k37155, 0},
      {"date", &date, k37155, 0},
      {"bit string", &bits, k37155, 0},
      {"double beyond the range", &big, k22003, 0},
      {"double truncated", &fraction, 0, -2},
      {"smallint", &small, 0, -300},
      {"integer minimum", &minimum, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    CTavInteger v = Integer(77);
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = v.Assign(c.source); }), c.raised) << c.name;
    EXPECT_EQ(v.Value(), c.raised ? 77 : c.value) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
    if (!c.raised) {
      EXPECT_EQ(answer, 1) << c.name;
    }
  }
}

TEST(IntegerAssign, NullSourceOfAnyClassMakesNull) {
  const CTavChar text(4);
  // HOUR TO MINUTE and datetime sources raise 37155 when they hold a value. Being NULL they must
  // be accepted, so the null flag has to be looked at before the class of the source.
  const CTavIntervalQual qualifier(kTavIvHourToMinute, 4);
  const TestDate date(true);
  const CTavDouble d;
  // The list type is spelled out because the four pointers have different types, from which the
  // compiler could not deduce a common one.
  for (const CTavValue* source : std::initializer_list<const CTavValue*>{&text, &qualifier, &date, &d}) {
    CTavInteger v = Integer(8);
    EXPECT_EQ(v.Assign(source), 1);
    EXPECT_EQ(v.IsNull(), 1);
    EXPECT_EQ(v.Value(), 8) << "the number stays";
    CTavSmallint s = Smallint(8);
    EXPECT_EQ(s.Assign(source), 1);
    EXPECT_EQ(s.IsNull(), 1);
  }
}

TEST(SmallintAssign, NumericSourcesGoThroughGetShortAndIntervalsAreChecked) {
  const CTavInteger big = Integer(40000), small = Integer(-32767), minimum = Integer(-32768);
  const CTavDouble inside = Double(32766.9), beyond = Double(32767.1);
  CTavIntervalDT days(kTavIvDay, 6, 0);
  days.SetText("40000", 6);
  CTavIntervalDT negativeDays(kTavIvDay, 6, 0);
  negativeDays.SetText("-32767", 7);
  CTavIntervalDT seconds(kTavIvSecond, 6, 1);
  seconds.SetText("32767.5", 8);
  CTavIntervalDT secondsInside(kTavIvSecond, 6, 1);
  secondsInside.SetText("32766.5", 8);
  CTavChar text(10);
  text.SetText("-32768", 6);
  struct Case {
    const char* name;
    const CTavValue* source;
    TavConditionCode raised;
    int16_t value;
  };
  // Where the source is an INTEGER, its own GetShort does the checking, so -32768 is refused
  // although SMALLINT can hold it. Interval seconds are compared with the bound before the
  // fraction goes: 32767.5 is out, 32766.5 gives 32766.
  const Case cases[] = {
      {"integer 40000", &big, k22003, 0},
      {"integer -32767", &small, 0, -32767},
      {"integer -32768 is refused by its GetShort", &minimum, k22003, 0},
      {"double inside, truncated", &inside, 0, 32766},
      {"double beyond by a fraction", &beyond, k22003, 0},
      {"interval 40000 DAY", &days, k22003, 0},
      {"interval -32767 DAY", &negativeDays, 0, -32767},
      {"interval 32767.5 SECOND is checked before truncation", &seconds, k22003, 0},
      {"interval 32766.5 SECOND truncated", &secondsInside, 0, 32766},
      {"character -32768", &text, k22003, 0},
  };
  for (const Case& c : cases) {
    CTavSmallint v = Smallint(77);
    EXPECT_EQ(RaisedBy([&] { v.Assign(c.source); }), c.raised) << c.name;
    EXPECT_EQ(v.Value(), c.raised ? 77 : c.value) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
  }
  // Without a TRY level a refused source answers 0 and changes nothing.
  CTavSmallint v = Smallint(5);
  EXPECT_EQ(v.Assign(&big), 0);
  EXPECT_EQ(v.IsNull(), 0);
  EXPECT_EQ(v.Value(), 5);
}

// --- Records --------------------------------------------------------------------------

TEST(IntegerRecord, MarshalRoundTrips) {
  CTavInteger null;
  uint8_t untouched[16];
  std::memset(untouched, 0xAB, sizeof untouched);
  // A NULL value has an empty record: the size is 0 and Marshal must not write to the buffer,
  // which is why its first byte is checked.
  EXPECT_EQ(null.MarshalSize(), 0u);
  EXPECT_EQ(null.Marshal(untouched, sizeof untouched), 0u);
  EXPECT_EQ(untouched[0], 0xAB);

  CTavInteger five = Integer(5);
  EXPECT_EQ(five.MarshalSize(), 16u);
  std::vector<uint8_t> record = Marshalled(five);
  EXPECT_EQ(record.size(), 16u);
  // Starts NULL, so the checks below also see that reading a record clears the null flag.
  CTavInteger back;
  EXPECT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(back.IsNull(), 0);
  EXPECT_EQ(back.Value(), 5);

  // The minimum has to survive the round trip, so reading a record must not apply the symmetric
  // range check of the text and double paths.
  CTavInteger minimum = Integer(INT32_MIN);
  record = Marshalled(minimum);
  EXPECT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(back.Value(), INT32_MIN);

  CTavSmallint s = Smallint(-32768);
  // Two bytes less than an INTEGER record, which is the difference in width between the two
  // numbers.
  EXPECT_EQ(s.MarshalSize(), 14u);
  record = Marshalled(s);
  CTavSmallint sBack;
  EXPECT_EQ(sBack.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(sBack.Value(), -32768);
  EXPECT_EQ(sBack.IsNull(), 0);
}

TEST(IntegerRecord, EmptyRecordLeavesTheValueAndBadRecordsAreRefused) {
  CTavInteger fresh;
  // Zero bytes are what a NULL value marshals to, so they count as a valid record. The new object
  // stays NULL.
  EXPECT_EQ(fresh.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(fresh.IsNull(), 1);

  // A short item where INTEGER expects a long, and the reverse.
  const std::vector<uint8_t> shortItem = WriteRecord([](CTavMessage& m) { m.PutShort(0, 3); });
  const std::vector<uint8_t> longItem = WriteRecord([](CTavMessage& m) { m.PutLong(0, 3); });
  const std::vector<uint8_t> otherTag = WriteRecord([](CTavMessage& m) { m.PutLong(5, 3); });
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CTavInteger i = Integer(9);
  CTavSmallint s = Smallint(9);
  EXPECT_EQ(RaisedBy([&] { i.Unmarshal(shortItem.data(), uint32_t(shortItem.size())); }), kBadRecord);
  EXPECT_EQ(RaisedBy([&] { s.Unmarshal(longItem.data(), uint32_t(longItem.size())); }), kBadRecord);
  EXPECT_EQ(RaisedBy([&] { i.Unmarshal(garbage.data(), uint32_t(garbage.size())); }), kBadRecord);
  EXPECT_EQ(RaisedBy([&] { s.Unmarshal(garbage.data(), uint32_t(garbage.size())); }), kBadRecord);
  EXPECT_EQ(i.Value(), 9);
  EXPECT_EQ(s.Value(), 9);
  // Set to NULL first so that the next check can tell an ignored item from a stored one: storing
  // would have cleared the flag.
  i.SetNull();
  EXPECT_EQ(i.Unmarshal(otherTag.data(), uint32_t(otherTag.size())), 1);
  EXPECT_EQ(i.IsNull(), 1) << "no tag 0: the null flag stays";
}

// --- Arithmetic: in place -------------------------------------------------------------

TEST(IntegerArithmetic, DivisionInPlace) {
  struct Case {
    const char* name;
    int32_t k;
    // Wrapped in a function so that one table can hold a different operator overload in each row,
    // chosen by the operand's type.
    std::function<void(CTavInteger&)> op;
    TavConditionCode raised;
    int32_t value;
  };
  const CTavInteger two = Integer(2), zero = Integer(0), minusOne = Integer(-1);
  const CTavSmallint smallTwo = Smallint(2), smallZero = Smallint(0);
  // Negative zero compares equal to zero, so it has to raise the division condition too and not
  // yield an infinity.
  const CTavDouble doubleTwo = Double(2.0), doubleZero = Double(-0.0), doubleHalf = Double(0.5);
  // The minimum divided by -1 is 2147483648, one too many for 32 bits and undefined behaviour in
  // C++, so it must be caught before dividing. Divided by 1 the minimum stays as it is, so integer
  // divisors do not use the symmetric bound. A double divisor is range-checked on the quotient:
  // 2^30 / 0.5 is 2^31 and is refused.
  const Case cases[] = {
      {"7 / INTEGER 2", 7, [&](CTavInteger& v) { v /= two; }, 0, 3},
      {"-7 / INTEGER 2 truncates toward zero", -7, [&](CTavInteger& v) { v /= two; }, 0, -3},
      {"7 / SMALLINT 2", 7, [&](CTavInteger& v) { v /= smallTwo; }, 0, 3},
      {"7 / double 2.0", 7, [](CTavInteger& v) { v /= 2.0; }, 0, 3},
      {"7 / int 0", 7, [](CTavInteger& v) { v /= int32_t(0); }, k22012, 7},
      {"7 / short 0", 7, [](CTavInteger& v) { v /= int16_t(0); }, k22012, 7},
      {"7 / INTEGER 0", 7, [&](CTavInteger& v) { v /= zero; }, k22012, 7},
      {"7 / SMALLINT 0", 7, [&](CTavInteger& v) { v /= smallZero; }, k22012, 7},
      {"7 / double 0.0", 7, [](CTavInteger& v) { v /= 0.0; }, k22012, 7},
      {"7 / DOUBLE -0.0", 7, [&](CTavInteger& v) { v /= doubleZero; }, k22012, 7},
      {"-7 / DOUBLE 2 in double", -7, [&](CTavInteger& v) { v /= doubleTwo; }, 0, -3},
      {"2^30 / DOUBLE 0.5 is beyond the range", 1 << 30, [&](CTavInteger& v) { v /= doubleHalf; }, k22003,
       1 << 30},
      {"minimum / int -1", INT32_MIN, [](CTavInteger& v) { v /= int32_t(-1); }, k22003, INT32_MIN},
      {"minimum / short -1", INT32_MIN, [](CTavInteger& v) { v /= int16_t(-1); }, k22003, INT32_MIN},
      {"minimum / INTEGER -1", INT32_MIN, [&](CTavInteger& v) { v /= minusOne; }, k22003, INT32_MIN},
      {"minimum / int 1", INT32_MIN, [](CTavInteger& v) { v /= int32_t(1); }, 0, INT32_MIN},
      {"minimum / 2", INT32_MIN, [](CTavInteger& v) { v /= int32_t(2); }, 0, -1073741824},
  };
  for (const Case& c : cases) {
    CTavInteger v = Integer(c.k);
    EXPECT_EQ(RaisedBy([&] { c.op(v); }), c.raised) << c.name;
    // Rows that raise repeat their starting number as the expected value, so one check covers both
    // the result and the rule that a refusal changes nothing.
    EXPECT_EQ(v.Value(), c.value) << c.name;
  }
}

TEST(IntegerArithmetic, SumsDifferencesAndProductsInPlaceAreRangeChecked) {
  CTavInteger v = Integer(2147483647);
  EXPECT_EQ(RaisedBy([&] { v += int32_t(1); }), k22003);
  EXPECT_EQ(v.Value(), 2147483647);
  v.SetValue(int32_t(-2147483647));
  EXPECT_EQ(RaisedBy([&] { v -= int16_t(1); }), k22003) << "-2147483648 is out of range from a double";
  EXPECT_EQ(v.Value(), -2147483647);
  v.SetValue(int32_t(5));
  v += Smallint(3);
  EXPECT_EQ(v.Value(), 8);
  // The chain runs on one object: 5 + 3 is 8, times 2.5 is 20, minus 25 is -5, times -1.5 is 7.5
  // and is stored as 7. Each later line depends on the number left by the one before.
  v *= 2.5;
  EXPECT_EQ(v.Value(), 20);
  v -= Integer(25);
  EXPECT_EQ(v.Value(), -5);
  v *= Double(-1.5);
  EXPECT_EQ(v.Value(), 7) << "7.5 truncated";
  EXPECT_EQ(RaisedBy([&] { v *= std::nan(""); }), k22003);
  EXPECT_EQ(v.Value(), 7);
  // 7 times 2^29 is 3758096384, beyond the bound of 2147483647.
  EXPECT_EQ(RaisedBy([&] { v *= Integer(1 << 29); }), k22003);
  EXPECT_EQ(v.Value(), 7);
}

TEST(IntegerArithmetic, NullRulesOfTheInPlaceOperators) {
  CTavInteger null = Integer(4);
  null.SetNull();
  null += int32_t(5);
  // The object's own null flag is looked at before the divisor, so no division condition is raised
  // here.
  null /= int32_t(0);
  null *= Integer(3);
  EXPECT_EQ(null.IsNull(), 1);
  EXPECT_EQ(null.Value(), 4) << "a NULL object stays unchanged, even by a zero divisor";

  CTavInteger v = Integer(4);
  v += CTavInteger();
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.Value(), 4) << "a NULL operand makes the object NULL and keeps the number";
  CTavInteger w = Integer(4);
  // Here the divisor is NULL, and its flag has to be looked at before it is compared with zero.
  // The object then becomes NULL and nothing is raised.
  EXPECT_EQ(RaisedBy([&] { w /= CTavDouble(); }), 0u) << "a NULL divisor is no zero";
  EXPECT_EQ(w.IsNull(), 1);
}

TEST(IntegerArithmetic, SetValueFromEachOperandClass) {
  CTavInteger v;
  v.SetValue(int16_t(-3));
  EXPECT_EQ(v.IsNull(), 0);
  EXPECT_EQ(v.Value(), -3);
  v.SetValue(int32_t(INT32_MIN));
  EXPECT_EQ(v.Value(), INT32_MIN);
  v.SetValue(v);
  EXPECT_EQ(v.Value(), INT32_MIN) << "setting from itself changes nothing";
  v.SetValue(Smallint(-12));
  EXPECT_EQ(v.Value(), -12);
  v.SetValue(Double(3.9));
  EXPECT_EQ(v.Value(), 3);
  EXPECT_EQ(RaisedBy([&] { v.SetValue(Double(2147483647.5)); }), k22003);
  EXPECT_EQ(v.Value(), 3);
  // The same number was stored a few lines above from an int32_t. As a double it falls outside the
  // symmetric bound and is refused.
  EXPECT_EQ(RaisedBy([&] { v.SetValue(-2147483648.0); }), k22003);
  // An INTEGER seen as a CTavNum keeps its own form: the minimum passes.
  const CTavInteger minimum = Integer(INT32_MIN);
  // The cast selects the overload for the numeric base class. That one must still recognise an
  // INTEGER source and copy its number directly, because a detour through double would refuse the
  // minimum.
  v.SetValue(static_cast<const CTavNum&>(minimum));
  EXPECT_EQ(v.Value(), INT32_MIN);
  v.SetValue(CTavDouble());
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.Value(), INT32_MIN);
}

TEST(SmallintArithmetic, InPlaceOperatorsNarrowAndDivide) {
  struct Case {
    const char* name;
    int16_t k;
    std::function<void(CTavSmallint&)> op;
    TavConditionCode raised;
    int16_t value;
  };
  const CTavSmallint three = Smallint(300), minusOne = Smallint(-1), zero = Smallint(0);
  const CTavInteger integerTwo = Integer(2), integerMinusOne = Integer(-1), big = Integer(40000);
  // Results are checked against 32767 after the operation: 300 * 110 is 33000 and is refused, 300
  // + 300 is 600 and passes. -32767 - 1 is refused because the symmetric bound leaves out -32768.
  // Dividing -32768 by -1 gives 32768, which fits no SMALLINT whatever the divisor's type, while
  // dividing it by 2 gives -16384.
  const Case cases[] = {
      {"300 *= SMALLINT 300", 300, [&](CTavSmallint& v) { v *= three; }, k22003, 300},
      {"300 *= short 110", 300, [](CTavSmallint& v) { v *= int16_t(110); }, k22003, 300},
      {"300 += short 300", 300, [](CTavSmallint& v) { v += int16_t(300); }, 0, 600},
      {"-32767 -= short 1", -32767, [](CTavSmallint& v) { v -= int16_t(1); }, k22003, -32767},
      {"100 += int 5", 100, [](CTavSmallint& v) { v += int32_t(5); }, 0, 105},
      {"100 *= double 1.5", 100, [](CTavSmallint& v) { v *= 1.5; }, 0, 150},
      {"100 -= INTEGER 40000", 100, [&](CTavSmallint& v) { v -= big; }, k22003, 100},
      {"7 /= INTEGER 2", 7, [&](CTavSmallint& v) { v /= integerTwo; }, 0, 3},
      {"-7 /= short 2", -7, [](CTavSmallint& v) { v /= int16_t(2); }, 0, -3},
      {"-7 /= double 2", -7, [](CTavSmallint& v) { v /= 2.0; }, 0, -3},
      {"7 /= SMALLINT 0", 7, [&](CTavSmallint& v) { v /= zero; }, k22012, 7},
      {"7 /= long 0", 7, [](CTavSmallint& v) { v /= int32_t(0); }, k22012, 7},
      {"-32768 /= SMALLINT -1", -32768, [&](CTavSmallint& v) { v /= minusOne; }, k22003, -32768},
      {"-32768 /= short -1", -32768, [](CTavSmallint& v) { v /= int16_t(-1); }, k22003, -32768},
      {"-32768 /= long -1", -32768, [](CTavSmallint& v) { v /= int32_t(-1); }, k22003, -32768},
      {"-32768 /= INTEGER -1", -32768, [&](CTavSmallint& v) { v /= integerMinusOne; }, k22003, -32768},
      {"-32768 /= long 2", -32768, [](CTavSmallint& v) { v /= int32_t(2); }, 0, -16384},
  };
  for (const Case& c : cases) {
    CTavSmallint v = Smallint(c.k);
    EXPECT_EQ(RaisedBy([&] { c.op(v); }), c.raised) << c.name;
    EXPECT_EQ(v.Value(), c.value) << c.name;
  }
}

TEST(SmallintArithmetic, SetValueNarrows) {
  CTavSmallint v;
  // The refusal hits an object that never held a value, so it must still be NULL afterwards.
  EXPECT_EQ(RaisedBy([&] { v.SetValue(Integer(40000)); }), k22003);
  EXPECT_EQ(v.IsNull(), 1);
  // The overload decides: -32768 as an int32_t is narrowed with the symmetric check and refused,
  // as an int16_t in the next line it is stored unchecked.
  EXPECT_EQ(RaisedBy([&] { v.SetValue(int32_t(-32768)); }), k22003);
  v.SetValue(int16_t(-32768));
  EXPECT_EQ(v.Value(), -32768);
  v.SetValue(Integer(-32767));
  EXPECT_EQ(v.Value(), -32767);
  v.SetValue(Double(-1.5));
  EXPECT_EQ(v.Value(), -1);
  v.SetValue(CTavInteger());
  EXPECT_EQ(v.IsNull(), 1);
}

TEST(IntegerArithmetic, IncrementDecrementAndNegateStopAtTheBounds) {
  struct Case {
    const char* name;
    int32_t k;
    int which;  // 0 increment, 1 decrement, 2 negate
    TavConditionCode raised;
    int32_t value;
  };
  const Case integerCases[] = {
      {"increment at the maximum", INT32_MAX, 0, k22003, INT32_MAX},
      {"decrement at the minimum", INT32_MIN, 1, k22003, INT32_MIN},
      {"decrement at zero", 0, 1, 0, -1},
      {"increment at -1", -1, 0, 0, 0},
      {"negate 5", 5, 2, 0, -5},
      {"negate the maximum", INT32_MAX, 2, 0, -INT32_MAX},
      {"negate the minimum", INT32_MIN, 2, k22003, INT32_MIN},
  };
  for (const Case& c : integerCases) {
    CTavInteger v = Integer(c.k);
    // The three calls can stand in one conditional expression because they have the same result
    // type. Each row gets its own object and runs one of them.
    EXPECT_EQ(RaisedBy([&] { c.which == 0 ? v.Increment() : c.which == 1 ? v.Decrement() : v.Negate(); }),
              c.raised)
        << c.name;
    EXPECT_EQ(v.Value(), c.value) << c.name;
  }
  // The steps use the full width, not the symmetric bound: Decrement takes -32767 to -32768, where
  // subtracting 1 with the operator is refused. Negating -32768 would need 32768 and is refused,
  // negating -32767 gives 32767.
  const Case smallintCases[] = {
      {"increment at the maximum", 32767, 0, k22003, 32767},
      {"decrement at the minimum", -32768, 1, k22003, -32768},
      {"decrement at -32767", -32767, 1, 0, -32768},
      {"negate the minimum", -32768, 2, k22003, -32768},
      {"negate -32767", -32767, 2, 0, 32767},
  };
  for (const Case& c : smallintCases) {
    CTavSmallint v = Smallint(int16_t(c.k));
    EXPECT_EQ(RaisedBy([&] { c.which == 0 ? v.Increment() : c.which == 1 ? v.Decrement() : v.Negate(); }),
              c.raised)
        << c.name;
    EXPECT_EQ(v.Value(), c.value) << c.name;
  }
  CTavInteger null = Integer(INT32_MAX);
  null.SetNull();
  // The calls chain because Increment hands back the object. On a NULL object neither looks at the
  // number, so the maximum raises nothing and stays.
  EXPECT_EQ(RaisedBy([&] { null.Increment().Negate(); }), 0u);
  EXPECT_EQ(null.Value(), INT32_MAX);
  EXPECT_EQ(null.IsNull(), 1);
}

// --- Arithmetic: DOUBLE PRECISION results ---------------------------------------------

TEST(IntegerArithmetic, BinaryOperationsAnswerDoublePrecision) {
  const CTavInteger seven = Integer(7), two = Integer(2), null, maximum = Integer(INT32_MAX);
  const CTavSmallint s300 = Smallint(300), sZero = Smallint(0);
  struct Case {
    const char* name;
    std::function<CTavDouble()> op;
    TavConditionCode raised;
    double value;  // NaN: the result is NULL
  };
  const double kNull = std::numeric_limits<double>::quiet_NaN();
  // Integer results are not cut to the operands' width: the maximum plus 1 is 2147483648.0 and 7 /
  // 2 is 3.5. A NULL on either side gives NULL and comes before the test for a zero divisor. The
  // free functions put a plain scalar or a SMALLINT on the left, so the rows check operand order:
  // 10 - 7 must be 3, not -3.
  const Case cases[] = {
      {"7 Divide INTEGER 2", [&] { return seven.Divide(two); }, 0, 3.5},
      {"7 Divide NULL", [&] { return seven.Divide(null); }, 0, kNull},
      {"NULL Divide 0", [&] { return null.Divide(int32_t(0)); }, 0, kNull},
      {"7 Divide 0", [&] { return seven.Divide(int32_t(0)); }, k22012, kNull},
      {"7 Divide SMALLINT 0", [&] { return seven.Divide(sZero); }, k22012, kNull},
      {"7 Divide 0.0", [&] { return seven.Divide(0.0); }, k22012, kNull},
      {"maximum Add 1 is not range-checked", [&] { return maximum.Add(int32_t(1)); }, 0, 2147483648.0},
      {"maximum Multiply INTEGER 2", [&] { return maximum.Multiply(two); }, 0, 4294967294.0},
      {"7 Subtract SMALLINT 300", [&] { return seven.Subtract(s300); }, 0, -293.0},
      {"7 Multiply short 3", [&] { return seven.Multiply(int16_t(3)); }, 0, 21.0},
      {"7 Add 0.5", [&] { return seven.Add(0.5); }, 0, 7.5},
      {"SMALLINT 300 Multiply SMALLINT 300", [&] { return s300.Multiply(s300); }, 0, 90000.0},
      {"SMALLINT 300 Add short 32767", [&] { return s300.Add(int16_t(32767)); }, 0, 33067.0},
      {"SMALLINT 300 Subtract long 1e9", [&] { return s300.Subtract(int32_t(1000000000)); }, 0, -999999700.0},
      {"SMALLINT 300 Divide SMALLINT 300", [&] { return s300.Divide(s300); }, 0, 1.0},
      {"SMALLINT 300 Divide short 0", [&] { return s300.Divide(int16_t(0)); }, k22012, kNull},
      {"SMALLINT 300 Divide 8", [&] { return s300.Divide(int32_t(8)); }, 0, 37.5},
      {"free 10 Subtract INTEGER 7", [&] { return Subtract(int32_t(10), seven); }, 0, 3.0},
      {"free SMALLINT 300 Subtract INTEGER 7", [&] { return Subtract(s300, seven); }, 0, 293.0},
      {"free 1.0 Divide INTEGER 2", [&] { return Divide(1.0, two); }, 0, 0.5},
      {"free short 1 Divide SMALLINT 0", [&] { return Divide(int16_t(1), sZero); }, k22012, kNull},
      {"free short 3 Multiply SMALLINT 300", [&] { return Multiply(int16_t(3), s300); }, 0, 900.0},
      {"free 5 Add NULL INTEGER", [&] { return Add(int32_t(5), null); }, 0, kNull},
      {"free SMALLINT 0 Divide NULL INTEGER", [&] { return Divide(sZero, null); }, 0, kNull},
  };
  for (const Case& c : cases) {
    CTavDouble result;
    result.SetValue(-12345.0);  // overwritten by the answer
    const TavConditionCode raised = RaisedBy([&] {
      CTavDouble r = c.op();
      // The answer is carried out of the lambda by SetValue, which a raised condition skips. The
      // seed -12345 then remains, and the loop leaves the row before reading it.
      result.SetValue(r);
    });
    EXPECT_EQ(raised, c.raised) << c.name;
    if (raised) continue;
    EXPECT_EQ(result.TypeCode(), kTavTypeDouble) << c.name;
    // NaN is unequal even to itself, so the mark for a NULL result has to be tested with isnan and
    // not by comparison.
    if (std::isnan(c.value)) {
      EXPECT_EQ(result.IsNull(), 1) << c.name;
    } else {
      EXPECT_EQ(result.IsNull(), 0) << c.name;
      // An exact comparison works because the expected numbers, whole or ending in a half, are
      // held by a double without rounding.
      EXPECT_EQ(Held(result), c.value) << c.name;
    }
  }
}

// Without a TRY level the two forms of division differ: the binary one has to return something and
// answers NULL, while the in-place one leaves its object at 7 and not NULL.
TEST(IntegerArithmetic, DivisionByZeroWithoutATryLevelAnswersNull) {
  const CTavDouble r = Integer(7).Divide(int32_t(0));
  EXPECT_EQ(r.IsNull(), 1);
  CTavInteger v = Integer(7);
  v /= int32_t(0);
  EXPECT_EQ(v.Value(), 7);
}

}  // namespace
