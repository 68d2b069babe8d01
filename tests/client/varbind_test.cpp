// Tests of variable and value bindings: every application type code loaded
// into its value and stored back, indicators, NULLs, refused kinds, the
// numbers accepted by single-field intervals, and the row store.
#include "tav/client/varbind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"

namespace {

// Copies the record's raw bytes, padding included, so a case that compares the full size needs the
// padding to match as well as the fields. T must be trivially copyable for the memcpy to be valid.
template <class T>
std::vector<uint8_t> Bytes(const T& record) {
  std::vector<uint8_t> out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

// The zero fill supplies the terminator, so the text must be shorter than size: "hello" in 16
// bytes gives 5 letters and 11 zeros.
std::vector<uint8_t> TextBytes(const char* text, size_t size) {
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text, std::strlen(text));
  return out;
}

// Here the size counts 16-bit units, not bytes: 16 units make a 32-byte buffer. The text must be
// shorter than units for a terminator to remain.
std::vector<uint8_t> WideBytes(const char16_t* text, size_t units) {
  std::vector<uint8_t> out(units * 2, 0);
  size_t n = 0;
  while (text[n]) ++n;
  std::memcpy(out.data(), text, n * 2);
  return out;
}

// For tests where a condition's place in the area does not matter. Tests that care about the
// latest condition look at Code(0) instead.
bool AreaHolds(const CTavDDA& area, TavConditionCode code) {
  for (int32_t i = 0; i < area.Count(); ++i)
    if (area.Code(i) == code) return true;
  return false;
}

// GoogleTest builds a new fixture for each test, so no condition carries over from one test to the
// next. Within a test they add up, newest at index 0, unless the test clears the area.
class VarBindTest : public ::testing::Test {
 protected:
  void SetUp() override { mArea.Create(10); }
  CTavDDA mArea;
};

struct RoundTripCase {
  const char* name;
  int32_t type;
  // The variable's memory image. Its size is also the size of the buffer that the value is stored
  // back into.
  std::vector<uint8_t> variable;
  int32_t length;   // mLength of the binding
  size_t compared;  // leading bytes that must come back
};

// The fractions (12.5, 12.25, 59.125, -0.015625 = -1/64 and the like) are exact in binary, so the
// round trip can be checked byte for byte without a tolerance.
std::vector<RoundTripCase> RoundTripCases() {
  TavAppTime time{};
  time.seconds = 12.5;
  time.zoneSign = 1;
  time.zoneHours = 3;
  time.zoneMinutes = 30;
  time.hour = 10;
  time.minute = 20;
  TavAppTimestamp stamp{};
  stamp.time = time;
  // Only the zone sign is reset. The copied zone hours 3 and minutes 30 stay in the record and, as
  // the whole record is compared, must come back too.
  stamp.time.zoneSign = 0;
  stamp.date = TavAppDate{2001, 12, 31, 0};
  TavAppDaySecond daySecond{};
  daySecond.mSeconds = 12.25;
  daySecond.mSign = 1;
  daySecond.mDays = 4;
  daySecond.mHours = 3;
  daySecond.mMinutes = 2;
  TavAppHourSecond hourSecond{};
  hourSecond.mSeconds = 1.5;
  hourSecond.mHours = 5;
  hourSecond.mMinutes = 6;
  TavAppMinuteSecond minuteSecond{};
  minuteSecond.mSeconds = 30.5;
  minuteSecond.mSign = 1;
  minuteSecond.mMinutes = 44;
  TavAppSecond second{};
  second.mSeconds = 59.125;
  second.mSign = 1;
  const int16_t shortValue = -1234;
  const int32_t longValue = 123456789;
  // The float code is tested with an 8-byte double, just like the double code, and all 8 bytes are
  // compared.
  const double floatValue = 3.5;
  const double doubleValue = -0.015625;
  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  // Fixed-size types pass length 0 because the type code alone settles their size. Text compares
  // the letters and the terminator: 5 + 1 = 6 bytes for "hello", and (5 + 1) * 2 = 12 for the wide
  // text, whose length 16 counts units.
  return {
      {"short", kTavAppShort, Bytes(shortValue), 0, 2},
      {"long", kTavAppLong, Bytes(longValue), 0, 4},
      {"float", kTavAppFloat, Bytes(floatValue), 0, 8},
      {"double", kTavAppDouble, Bytes(doubleValue), 0, 8},
      {"text", kTavAppText, TextBytes("hello", 16), 16, 6},
      {"wide text", kTavAppWideText, WideBytes(u"wide\u00e9", 16), 16, 12},
      {"bytes", kTavAppBytes, std::vector<uint8_t>(bytes, bytes + 4), 4, 4},
      {"date", kTavAppDate, Bytes(TavAppDate{2024, 2, 29, 0}), 0, sizeof(TavAppDate)},
      {"time", kTavAppTime, Bytes(time), 0, sizeof time},
      {"timestamp", kTavAppTimestamp, Bytes(stamp), 0, sizeof stamp},
      {"year", kTavAppYear, Bytes(TavAppYear{1, 12}), 0, sizeof(TavAppYear)},
      {"year to month", kTavAppYearMonth, Bytes(TavAppYearMonth{0, 3, 11}), 0, sizeof(TavAppYearMonth)},
      {"month", kTavAppMonth, Bytes(TavAppMonth{1, 40}), 0, sizeof(TavAppMonth)},
      {"day", kTavAppDay, Bytes(TavAppDay{0, 400}), 0, sizeof(TavAppDay)},
      {"day to hour", kTavAppDayHour, Bytes(TavAppDayHour{1, 3, 23}), 0, sizeof(TavAppDayHour)},
      {"day to minute", kTavAppDayMinute, Bytes(TavAppDayMinute{0, 2, 5, 59}), 0, sizeof(TavAppDayMinute)},
      {"day to second", kTavAppDaySecond, Bytes(daySecond), 0, sizeof daySecond},
      {"hour", kTavAppHour, Bytes(TavAppHour{0, 99}), 0, sizeof(TavAppHour)},
      {"hour to minute", kTavAppHourMinute, Bytes(TavAppHourMinute{1, 26, 30}), 0, sizeof(TavAppHourMinute)},
      {"hour to second", kTavAppHourSecond, Bytes(hourSecond), 0, sizeof hourSecond},
      {"minute", kTavAppMinute, Bytes(TavAppMinute{0, 77}), 0, sizeof(TavAppMinute)},
      {"minute to second", kTavAppMinuteSecond, Bytes(minuteSecond), 0, sizeof minuteSecond},
      {"second", kTavAppSecond, Bytes(second), 0, sizeof second},
  };
}

// Loads through one binding and stores through a second, so the bytes can only reach the output by
// way of the loaded value.
TEST_F(VarBindTest, EveryTypeCodeIsLoadedAndStoredBack) {
  const std::vector<RoundTripCase> cases = RoundTripCases();
  // Ties the table to the highest type code: the 23 cases must equal kTavAppLast, so a new code
  // fails here until it gets a case. Only the number is checked, not that the codes differ.
  ASSERT_EQ(cases.size(), size_t(kTavAppLast));
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The binding takes a writable address, while the cases are const.
    std::vector<uint8_t> in = c.variable;
    CTavVarBind load;
    load.SetVar(c.type, in.data(), nullptr, c.length);
    ASSERT_TRUE(load.IsBound());
    EXPECT_EQ(load.mOwnsValue, 1);
    ASSERT_EQ(load.LoadFromVar(), 1);
    ASSERT_FALSE(load.Value()->IsNull());

    // Filled with a pattern so that bytes the store fails to write show up as differences.
    std::vector<uint8_t> out(in.size(), 0x55);
    int16_t indicator = 99;
    CTavVarBind store;
    ASSERT_EQ(store.SetVarOnly(c.type, out.data(), &indicator, c.length), 1);
    // SetVarOnly records the variable without making a value. The binding therefore counts as not
    // bound, yet it can still receive a store.
    EXPECT_FALSE(store.IsBound());
    ASSERT_EQ(store.StoreToVar(load.Value(), &mArea), 1);
    EXPECT_EQ(mArea.Count(), 0);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), c.compared), 0);
    // After a successful store the indicator holds the display length of the source value, not the
    // number of bytes written.
    EXPECT_EQ(indicator, load.Value()->DisplayLength());
  }
}

// SetVar picks the class of the value from the type code alone. The value stays NULL until
// LoadFromVar runs, which this test never calls.
TEST_F(VarBindTest, ValuesMadeForVariablesHaveTheMatchingType) {
  struct Case {
    int32_t type;
    int32_t typeCode;
    int32_t subcode;  // datetime or interval code, 0 for the others
  } cases[] = {{kTavAppShort, kTavTypeInteger, 0},
               {kTavAppLong, kTavTypeInteger, 0},
               {kTavAppFloat, kTavTypeDouble, 0},
               {kTavAppDouble, kTavTypeDouble, 0},
               {kTavAppText, kTavTypeVarchar, 0},
               {kTavAppWideText, kTavTypeVarchar, 0},
               {kTavAppBytes, kTavTypeBitVarying, 0},
               {kTavAppDate, kTavTypeDatetime, 1},
               {kTavAppTime, kTavTypeDatetime, 4},
               {kTavAppTimestamp, kTavTypeDatetime, 5},
               {kTavAppYear, kTavTypeInterval, kTavIvYear},
               {kTavAppYearMonth, kTavTypeInterval, kTavIvYearToMonth},
               {kTavAppMonth, kTavTypeInterval, kTavIvMonth},
               {kTavAppDay, kTavTypeInterval, kTavIvDay},
               {kTavAppDayHour, kTavTypeInterval, kTavIvDayToHour},
               {kTavAppDayMinute, kTavTypeInterval, kTavIvDayToMinute},
               {kTavAppDaySecond, kTavTypeInterval, kTavIvDayToSecond},
               {kTavAppHour, kTavTypeInterval, kTavIvHour},
               {kTavAppHourMinute, kTavTypeInterval, kTavIvHourToMinute},
               {kTavAppHourSecond, kTavTypeInterval, kTavIvHourToSecond},
               {kTavAppMinute, kTavTypeInterval, kTavIvMinute},
               {kTavAppMinuteSecond, kTavTypeInterval, kTavIvMinuteToSecond},
               {kTavAppSecond, kTavTypeInterval, kTavIvSecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    char buffer[64] = {};
    CTavVarBind b;
    b.SetVar(c.type, buffer, nullptr, 20);
    ASSERT_TRUE(b.IsBound());
    EXPECT_EQ(b.Value()->TypeCode(), c.typeCode);
    if (c.typeCode == kTavTypeDatetime) {
      EXPECT_EQ(b.Value()->DatetimeCode(), c.subcode);
    }
    if (c.typeCode == kTavTypeInterval) {
      EXPECT_EQ(b.Value()->IntervalCode(), c.subcode);
    }
    EXPECT_TRUE(b.Value()->IsNull());
  }
}

// The indicator is read anew at each LoadFromVar, so a program can switch between NULL and a real
// value without binding again.
TEST_F(VarBindTest, NegativeIndicatorSendsNull) {
  int32_t x = 5;
  int16_t indicator = -1;
  CTavInteger type;
  CTavParamDesc param;
  param.SetValue(&type);
  CTavVarBind b;
  ASSERT_EQ(b.BindVarToParam(kTavAppLong, &x, &indicator, 0, &param), 1);
  // The parameter and the binding share one value object, which is why loading the binding is
  // enough to change what the parameter sends.
  ASSERT_EQ(param.Bound(), b.Value());
  ASSERT_EQ(b.LoadFromVar(), 1);
  EXPECT_TRUE(param.Bound()->IsNull());
  // Once the indicator is 0 the variable is sent.
  indicator = 0;
  ASSERT_EQ(b.LoadFromVar(), 1);
  int32_t sent = 0;
  ASSERT_EQ(param.Bound()->GetLong(&sent), 1);
  EXPECT_EQ(sent, 5);
}

// The store succeeds and reports the NULL through the indicator alone. The variable keeps its old
// content, so a caller has to look at the indicator before using it.
TEST_F(VarBindTest, NullIntoVariableWithIndicatorLeavesVariableUnchanged) {
  int32_t x = 77;
  int16_t indicator = 0;
  CTavVarBind b;
  b.SetVar(kTavAppLong, &x, &indicator, 0);
  // A newly constructed value is NULL until it is set.
  CTavInteger null;
  ASSERT_EQ(b.StoreToVar(&null, &mArea), 1);
  EXPECT_EQ(x, 77);
  EXPECT_EQ(indicator, -1);
}

TEST_F(VarBindTest, NullWithoutIndicatorRaises8706) {
  int32_t x = 77;
  CTavVarBind b;
  b.SetVar(kTavAppLong, &x, nullptr, 0);
  CTavInteger null;
  // Outside every TRY level the failure comes back as result 0, with the condition posted in the
  // area.
  EXPECT_EQ(b.StoreToVar(&null, &mArea), 0);
  EXPECT_EQ(x, 77);
  ASSERT_EQ(mArea.Count(), 1);
  EXPECT_EQ(mArea.Code(0), kTavBindNullNoIndicator);
  // Inside a TRY level the code reaches the caller.
  const TavConditionCode raised =
      TavTry([&] { return b.StoreToVar(&null, &mArea), TavConditionCode(0); },
             [](TavConditionCode code) { return code; });
  // The first lambda yields 0 if StoreToVar returns normally, so this match shows that the
  // condition was raised to the handler.
  EXPECT_EQ(raised, kTavBindNullNoIndicator);
}

// The display length depends on the kind of text: a varying value reports its current 3
// characters, while a fixed one reports its declared 10 even though only "abc" was set.
TEST_F(VarBindTest, IndicatorReceivesDisplayLength) {
  char text[32] = {};
  int16_t indicator = 0;
  CTavVarBind b;
  b.SetVarOnly(kTavAppText, text, &indicator, 32);
  CTavChar value(10);
  value.SetVarying(1);
  ASSERT_EQ(value.SetText("abc", 3), 1);
  ASSERT_EQ(b.StoreToVar(&value, &mArea), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(indicator, 3);
  CTavChar fixed(10);
  ASSERT_EQ(fixed.SetText("abc", 3), 1);
  ASSERT_EQ(b.StoreToVar(&fixed, &mArea), 1);
  EXPECT_EQ(indicator, 10);
}

TEST_F(VarBindTest, DateStoresIntoDateAndIsRefusedForTime) {
  CTavDate date;
  const TavAppDate day{1999, 12, 31, 0};
  ASSERT_EQ(date.SetFields(&day), 1);
  TavAppDate intoDate{};
  CTavVarBind d;
  d.SetVarOnly(kTavAppDate, &intoDate, nullptr, 0);
  ASSERT_EQ(d.StoreToVar(&date, &mArea), 1);
  EXPECT_EQ(intoDate.year, 1999);
  EXPECT_EQ(intoDate.month, 12);
  EXPECT_EQ(intoDate.day, 31);

  TavAppTime intoTime{};
  // A marker value: it must still be 7 after the refused store, which shows that the record is not
  // partly overwritten.
  intoTime.hour = 7;
  CTavVarBind t;
  t.SetVarOnly(kTavAppTime, &intoTime, nullptr, 0);
  EXPECT_EQ(t.StoreToVar(&date, &mArea), 0);
  EXPECT_EQ(intoTime.hour, 7);
  // Exactly one condition also shows that the successful date store before it posted nothing.
  ASSERT_EQ(mArea.Count(), 1);
  EXPECT_EQ(mArea.Code(0), kTavBindTypeMismatch);
  // Neither is a timestamp.
  TavAppTimestamp intoStamp{};
  CTavVarBind s;
  s.SetVarOnly(kTavAppTimestamp, &intoStamp, nullptr, 0);
  EXPECT_EQ(s.StoreToVar(&date, &mArea), 0);
}

// A plain number fits an interval variable only if the interval has a single field. The sign goes
// into mSign and the magnitude into the field: -7 becomes sign 1 and 7 minutes.
TEST_F(VarBindTest, NumbersIntoSingleFieldIntervals) {
  CTavInteger minusSeven;
  minusSeven.SetLong(-7);
  TavAppMinute minute{};
  CTavVarBind m;
  m.SetVarOnly(kTavAppMinute, &minute, nullptr, 0);
  ASSERT_EQ(m.StoreToVar(&minusSeven, &mArea), 1);
  EXPECT_EQ(minute.mSign, 1);
  EXPECT_EQ(minute.mMinutes, 7u);

  // Distinct nonzero values, so that any write by the refused store would be seen. With two fields
  // there is no single place for the number to go.
  TavAppHourMinute hourMinute{5, 6, 7};
  CTavVarBind hm;
  hm.SetVarOnly(kTavAppHourMinute, &hourMinute, nullptr, 0);
  EXPECT_EQ(hm.StoreToVar(&minusSeven, &mArea), 0);
  EXPECT_EQ(hourMinute.mSign, 5);
  EXPECT_EQ(mArea.Code(0), kTavBindTypeMismatch);

  CTavDouble seconds;
  seconds.SetDouble(-2.75);
  TavAppSecond second{};
  CTavVarBind s;
  s.SetVarOnly(kTavAppSecond, &second, nullptr, 0);
  // The seconds field is a double and keeps the fraction, so -2.75 arrives whole, whereas the day
  // field below cuts the same value to 2.
  ASSERT_EQ(s.StoreToVar(&seconds, &mArea), 1);
  EXPECT_EQ(second.mSign, 1);
  EXPECT_DOUBLE_EQ(second.mSeconds, 2.75);

  TavAppDay day{};
  CTavVarBind d;
  d.SetVarOnly(kTavAppDay, &day, nullptr, 0);
  ASSERT_EQ(d.StoreToVar(&seconds, &mArea), 1);
  EXPECT_EQ(day.mSign, 1);
  EXPECT_EQ(day.mDays, 2u);  // the magnitude cut to a whole number

  CTavDouble huge;
  // A number too large for the day field is refused as a type mismatch rather than wrapped or
  // clipped.
  huge.SetDouble(1e12);
  EXPECT_EQ(d.StoreToVar(&huge, &mArea), 0);
  EXPECT_EQ(mArea.Code(0), kTavBindTypeMismatch);
}

// An interval is converted to the fields of the variable, carrying larger units down into those it
// has. This works within the day-time family or within the year-month family, but not across them.
TEST_F(VarBindTest, IntervalsAreFittedToTheVariablesQualifier) {
  CTavIntervalDT dayMinute(kTavIvDayToMinute, 6);
  ASSERT_EQ(dayMinute.SetFields(0, 1, 2, 30, 0.0), 1);
  TavAppHourMinute hourMinute{};
  CTavVarBind hm;
  hm.SetVarOnly(kTavAppHourMinute, &hourMinute, nullptr, 0);
  // The record has no day field, so the day turns into hours: 1 day 2:30 gives 24 + 2 = 26 hours
  // and 30 minutes.
  ASSERT_EQ(hm.StoreToVar(&dayMinute, &mArea), 1);
  EXPECT_EQ(hourMinute.mHours, 26u);
  EXPECT_EQ(hourMinute.mMinutes, 30u);

  CTavIntervalYM years(kTavIvYear, 4);
  ASSERT_EQ(years.SetFields(1, 2, 0), 1);
  TavAppMonth month{};
  CTavVarBind mo;
  mo.SetVarOnly(kTavAppMonth, &month, nullptr, 0);
  // Minus 2 years gives 2 * 12 = 24 months, with the sign kept apart in its own field.
  ASSERT_EQ(mo.StoreToVar(&years, &mArea), 1);
  EXPECT_EQ(month.sign, 1);
  EXPECT_EQ(month.months, 24u);

  // A year-month interval never fills a day-time record, nor the reverse.
  TavAppDay day{};
  CTavVarBind d;
  d.SetVarOnly(kTavAppDay, &day, nullptr, 0);
  EXPECT_EQ(d.StoreToVar(&years, &mArea), 0);
  EXPECT_EQ(mo.StoreToVar(&dayMinute, &mArea), 0);
  // Multi-field qualifiers take no number.
  CTavInteger three;
  three.SetLong(3);
  TavAppYearMonth yearMonth{};
  CTavVarBind ym;
  ym.SetVarOnly(kTavAppYearMonth, &yearMonth, nullptr, 0);
  EXPECT_EQ(ym.StoreToVar(&three, &mArea), 0);
}

// 24 is one past the 23 codes of the round-trip table. SetVar does not report the bad code itself:
// it shows in IsBound and in the refused store, while a load passes as having nothing to do.
TEST_F(VarBindTest, UnknownTypeCodeMakesNoValue) {
  int32_t x = 1;
  CTavVarBind b;
  b.SetVar(24, &x, nullptr, 4);
  EXPECT_FALSE(b.IsBound());
  EXPECT_EQ(b.LoadFromVar(), 1);  // nothing to load
  CTavInteger five;
  five.SetLong(5);
  EXPECT_EQ(b.StoreToVar(&five, &mArea), 0);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(mArea.Code(0), kTavBindTypeMismatch);
  CTavInteger type;
  CTavParamDesc param;
  param.SetValue(&type);
  // Code 0 is refused as well, and the parameter is left without a bound value.
  EXPECT_EQ(b.BindVarToParam(0, &x, nullptr, 4, &param), 0);
  EXPECT_EQ(param.Bound(), nullptr);
}

TEST_F(VarBindTest, ZeroLengthByteVariableLoadsNoBits) {
  // The byte beside an empty variable is not the variable's: nothing of it
  // may travel.
  struct {
    uint8_t mNone[1];
    uint8_t mNeighbour;
  } memory{{0xA5}, 0x5A};
  // A negative length is treated like zero. The result is an empty value, which is not the same as
  // NULL.
  for (int32_t length : {0, -3}) {
    SCOPED_TRACE(length);
    CTavVarBind b;
    b.SetVar(kTavAppBytes, memory.mNone, nullptr, length);
    ASSERT_TRUE(b.IsBound());
    ASSERT_EQ(b.LoadFromVar(), 1);
    ASSERT_FALSE(b.Value()->IsNull());
    uint8_t out[4] = {};
    // Starts at -1 so that the 0 expected below must have been written by GetBinary.
    int32_t bits = -1;
    b.Value()->GetBinary(out, 32, &bits);
    EXPECT_EQ(bits, 0);
  }
}

// There are two ways to have no target: a binding that was never set, and one set with a null
// address. Both give the same condition on a store.
TEST_F(VarBindTest, BindingWithoutTargetRaises1799) {
  CTavInteger five;
  five.SetLong(5);
  CTavVarBind empty;
  EXPECT_EQ(empty.StoreToVar(&five, &mArea), 0);
  EXPECT_EQ(mArea.Code(0), kTavBindNoTarget);
  CTavVarBind noAddress;
  noAddress.SetVar(kTavAppLong, nullptr, nullptr, 0);
  EXPECT_EQ(noAddress.LoadFromVar(), 0);
  // Empties the area so that the next check sees the condition of this store and not the one left
  // by the first binding.
  mArea.Clear();
  EXPECT_EQ(noAddress.StoreToVar(&five, &mArea), 0);
  EXPECT_EQ(mArea.Code(0), kTavBindNoTarget);
}

// With SetValue the binding borrows the caller's object. A load has nothing to copy and succeeds,
// and a store assigns with conversion, here integer 5 into a double. The object must stay alive as
// long as the binding uses it.
TEST_F(VarBindTest, ValueBindingAssignsIntoCallersObject) {
  CTavDouble target;
  CTavVarBind b;
  EXPECT_EQ(b.SetValue(nullptr), 0);
  ASSERT_EQ(b.SetValue(&target), 1);
  EXPECT_EQ(b.mOwnsValue, 0);
  EXPECT_EQ(b.LoadFromVar(), 1);
  CTavInteger five;
  five.SetLong(5);
  ASSERT_EQ(b.StoreToVar(&five, &mArea), 1);
  double d = 0;
  ASSERT_EQ(target.GetDouble(&d), 1);
  EXPECT_EQ(d, 5.0);
  CTavDate date;
  const TavAppDate day{2000, 1, 1, 0};
  date.SetFields(&day);
  EXPECT_EQ(b.StoreToVar(&date, &mArea), 0);
  EXPECT_EQ(mArea.Code(0), kTavBindTypeMismatch);
  // The caller's object outlives the binding (not deleted by it).
  b.Clear();
  EXPECT_EQ(target.GetDouble(&d), 1);
}

// A bind is checked at once against the type of the parameter or column, before any data moves. A
// refused variable bind leaves the binding empty.
TEST_F(VarBindTest, ParameterAndColumnChecks) {
  int32_t x = 3;
  CTavDate dateType;
  CTavParamDesc dateParam;
  dateParam.SetValue(&dateType);
  CTavVarBind b;
  EXPECT_EQ(b.BindVarToParam(kTavAppLong, &x, nullptr, 0, &dateParam), 0);
  EXPECT_FALSE(b.IsBound());
  // A parameter that has no value set has no type to check against, so the bind is refused.
  CTavParamDesc untyped;
  EXPECT_EQ(b.BindVarToParam(kTavAppLong, &x, nullptr, 0, &untyped), 0);
  EXPECT_FALSE(b.IsBound());

  CTavDouble doubleType;
  CTavParamDesc doubleParam;
  doubleParam.SetValue(&doubleType);
  CTavInteger callers;
  // The types need only be assignable, not equal: an integer object is accepted for a double
  // parameter, which then refers to the caller's own object.
  EXPECT_EQ(b.BindValueToParam(&callers, &doubleParam), 1);
  EXPECT_EQ(doubleParam.Bound(), &callers);
  // Unlike a refused variable bind, this refusal leaves the binding holding the caller's object.
  EXPECT_EQ(b.BindValueToParam(&callers, &dateParam), 0);
  EXPECT_EQ(b.Value(), &callers);

  // A null column means there is no type to check, so the bind goes through.
  EXPECT_EQ(b.BindVarToColumn(kTavAppLong, &x, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(b.IsBound());
  CTavColDsc dateColumn(CTavIdent("D"), &dateType);
  // The refusal also drops the binding made just before, so the old variable can no longer be
  // reached through b.
  EXPECT_EQ(b.BindVarToColumn(kTavAppLong, &x, nullptr, 0, &dateColumn), 0);
  EXPECT_FALSE(b.IsBound());
  CTavColDsc doubleColumn(CTavIdent("X"), &doubleType);
  EXPECT_EQ(b.BindVarToColumn(kTavAppLong, &x, nullptr, 0, &doubleColumn), 1);
  EXPECT_EQ(b.BindValueToColumn(&callers, &dateColumn), 0);
  EXPECT_EQ(b.BindValueToColumn(nullptr, &doubleColumn), 0);
}

TEST_F(VarBindTest, RowStoreGoesOnPastAFailingColumn) {
  CTavInteger integerType;
  CTavDate dateType;
  TavCreateColumns(mArea, 3);
  TavGetColumn(mArea, 0)->SetType(&integerType);
  TavGetColumn(mArea, 1)->SetType(&dateType);
  TavGetColumn(mArea, 2)->SetType(&integerType);
  // The column types must be set first, as the targets are made from them. The Bound() calls below
  // rely on the targets existing.
  ASSERT_EQ(mArea.MakeTargets(), 1);
  TavGetTarget(mArea, 0)->Bound()->SetLong(10);
  const TavAppDate day{2020, 5, 17, 0};
  static_cast<CTavDate*>(TavGetTarget(mArea, 1)->Bound())->SetFields(&day);
  TavGetTarget(mArea, 2)->Bound()->SetLong(30);

  int32_t vars[3] = {-1, -1, -1};
  CTavVarBindArray row(3);
  ASSERT_EQ(row.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) row.At(i)->SetVar(kTavAppLong, &vars[i], nullptr, 0);
  EXPECT_EQ(row.At(3), nullptr);
  // The result 1 means that the row was walked to its end, not that each column was stored. The
  // date column failed, and only the area and the untouched -1 tell so.
  EXPECT_EQ(row.StoreRow(&mArea), 1);
  EXPECT_EQ(vars[0], 10);
  EXPECT_EQ(vars[1], -1);
  EXPECT_EQ(vars[2], 30);
  EXPECT_TRUE(AreaHolds(mArea, kTavBindTypeMismatch));

  // More bindings than targets: nothing to store into the last one.
  CTavVarBindArray wide(4);
  // The index i % 3 gives the fourth binding a valid variable, so the failure below comes from the
  // missing target and not from a missing address.
  for (int32_t i = 0; i < 4; ++i) wide.At(i)->SetVar(kTavAppLong, &vars[i % 3], nullptr, 0);
  EXPECT_EQ(wide.StoreRow(&mArea), 0);
}

// An empty array counts as fully bound and loads successfully. For the rest, bindings load in
// index order up to the first failure.
TEST_F(VarBindTest, ArrayLoadsInOrderAndReportsBinding) {
  CTavVarBindArray none(0);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.AllBound(), 1);
  EXPECT_EQ(none.LoadAll(), 1);

  int32_t a = 1, c = 3;
  CTavVarBindArray three(3);
  three.At(0)->SetVar(kTavAppLong, &a, nullptr, 0);
  EXPECT_EQ(three.AllBound(), 0);
  // A null address still counts as bound, so AllBound does not catch it and the failure appears
  // only in LoadAll.
  three.At(1)->SetVar(kTavAppLong, nullptr, nullptr, 0);
  three.At(2)->SetVar(kTavAppLong, &c, nullptr, 0);
  EXPECT_EQ(three.AllBound(), 1);
  EXPECT_EQ(three.LoadAll(), 0);  // stops at the binding without address
  int32_t loaded = 0;
  // There is no rollback: the value loaded before the failure stays loaded, and the one after it
  // is still NULL.
  EXPECT_EQ(three.At(0)->Value()->GetLong(&loaded), 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(three.At(2)->Value()->IsNull());
}

}  // namespace

namespace {

// One column of the row table: the fetched value, the variable it goes to
// and what the variable, its indicator and the area hold afterwards.
struct RowCase {
  const char* name;
  CTavValue* (*make)();  // the column's type and, set, its value
  int32_t type;
  int32_t length;
  // Whether the column is given an indicator at all. Without one, indicatorAfter is not checked.
  bool indicator;
  // Its size also sets the size of the variable's buffer in the test, so bytes past the stored
  // value must be listed too.
  std::vector<uint8_t> expected;  // the variable's bytes after the store
  int16_t indicatorAfter;
  TavConditionCode code;  // the condition the column leaves (0: none)
};

// Unlike Bytes, the rest of the buffer is filled with 0xAB, the pattern the variables start with,
// so a store that writes past its value is noticed.
template <class T>
std::vector<uint8_t> Filled(const T& value, size_t size) {
  std::vector<uint8_t> out(size, 0xAB);
  std::memcpy(out.data(), &value, sizeof value < size ? sizeof value : size);
  return out;
}

// Includes the terminator if there is room and leaves the pattern after it: Text("caf", 6) is c,
// a, f, 0 and two 0xAB bytes. Expected results thus allow no zero fill beyond the terminator.
std::vector<uint8_t> Text(const char* text, size_t size) {
  std::vector<uint8_t> out(size, 0xAB);
  std::memcpy(out.data(), text, std::min(std::strlen(text) + 1, size));
  return out;
}

// The caller owns the new value, as with the other makers below.
CTavValue* Approx(double n) {
  auto* v = new CTavDouble();
  v->SetDouble(n);
  return v;
}

// The value has fixed length, so a shorter text is padded with blanks: 12 and "Name" give 4
// letters and 8 blanks.
CTavValue* Chars(uint32_t length, const char16_t* text) {
  auto* v = new CTavChar(length);
  v->SetString(CTavUcStr(text));
  return v;
}

CTavValue* NullApprox() {
  auto* v = new CTavDouble();
  v->SetNull();
  return v;
}

// Must equal the 0xAB written out in Filled and Text, or their expected tails would no longer
// match the untouched bytes.
const uint8_t kUntouched = 0xAB;
std::vector<uint8_t> Untouched(size_t size) { return std::vector<uint8_t>(size, kUntouched); }

// Text that just fills the variable is stored without a terminator and without a condition. Longer
// text is cut, and the indicator still gives the full length, 12 for a 5-byte variable. A
// character outside the set becomes a 7-character escape: "caf", the escape and two blanks take 12
// bytes. In 6 bytes 3 + 7 does not fit, so the whole escape is dropped, never split.
std::vector<RowCase> RowCases() {
  // Numbers are cut toward zero and range-checked: 3e9 exceeds 2147483647 and 40000 exceeds 32767,
  // so both are refused. A refusal leaves the variable alone but sets the indicator to 0, so the
  // indicator cannot reveal it; only the condition does.
  return {
      {"approximate to long", [] { return Approx(12345678); }, kTavAppLong, 0, true, Filled(int32_t(12345678), 4), 25, 0},
      {"negative approximate cut toward zero", [] { return Approx(-7.9); }, kTavAppLong, 0, true, Filled(int32_t(-7), 4),
       25, 0},
      {"largest long", [] { return Approx(2147483647.0); }, kTavAppLong, 0, false, Filled(int32_t(2147483647), 4), 0, 0},
      {"approximate beyond a long", [] { return Approx(3e9); }, kTavAppLong, 0, true, Untouched(4), 0,
       kTavBindTypeMismatch},
      {"approximate beyond a short", [] { return Approx(40000); }, kTavAppShort, 0, true, Untouched(2), 0,
       kTavBindTypeMismatch},
      {"approximate to double", [] { return Approx(-0.25); }, kTavAppDouble, 0, false, Filled(-0.25, 8), 0, 0},
      {"NULL with an indicator", NullApprox, kTavAppLong, 0, true, Untouched(4), -1, 0},
      {"NULL without an indicator", NullApprox, kTavAppLong, 0, false, Untouched(4), 0, kTavBindNullNoIndicator},
      {"text padded to its length", [] { return Chars(12, u"Name"); }, kTavAppText, 16, true,
       Text("Name        ", 16), 12, 0},
      {"text filling the variable exactly", [] { return Chars(12, u"Twelve chars"); }, kTavAppText, 12, true,
       std::vector<uint8_t>{'T', 'w', 'e', 'l', 'v', 'e', ' ', 'c', 'h', 'a', 'r', 's'}, 12, 0},
      {"text cut to the variable", [] { return Chars(12, u"Twelve chars"); }, kTavAppText, 5, true,
       std::vector<uint8_t>{'T', 'w', 'e', 'l', 'v'}, 12, kTavBindTruncated},
      {"padding cut to the variable", [] { return Chars(12, u"Ab"); }, kTavAppText, 6, true,
       std::vector<uint8_t>{'A', 'b', ' ', ' ', ' ', ' '}, 12, kTavBindTruncated},
      {"a character outside the set escaped", [] { return Chars(6, u"caf\u00e9"); }, kTavAppText, 16, true,
       Text("caf\\U+00E9  ", 16), 6, 0},
      {"an escape that does not fit is left out", [] { return Chars(4, u"caf\u00e9"); }, kTavAppText, 6, true,
       Text("caf", 6), 4, kTavBindTruncated},
      {"a backslash in plain text", [] { return Chars(3, u"a\\b"); }, kTavAppText, 8, true, Text("a\\b", 8), 3, 0},
      {"digits to long", [] { return Chars(5, u"-123"); }, kTavAppLong, 0, true, Filled(int32_t(-123), 4), 5, 0},
      {"letters to long refused", [] { return Chars(3, u"abc"); }, kTavAppLong, 0, true, Untouched(4), 0,
       kTavBindTypeMismatch},
      {"text to wide text", [] { return Chars(3, u"\u00e9t\u00e9"); }, kTavAppWideText, 8, true,
       [] {
         // The variable is 8 units, or 16 bytes. Three characters and the terminator take 8 of
         // them and the rest stays untouched. Wide text holds the accented letters directly, with
         // no escape.
         std::vector<uint8_t> out(16, kUntouched);
         const char16_t wide[4] = {u'\u00e9', u't', u'\u00e9', 0};
         std::memcpy(out.data(), wide, sizeof wide);
         return out;
       }(),
       3, 0},
  };
}

}  // namespace

// A row of every kind of column a fetch meets, stored outside any level and
// inside one (where a fetch stores it): each column holds what it holds
// alone, the failing ones leave their condition and the others still store.
TEST_F(VarBindTest, RowTableStoresEachColumnAsAlone) {
  const std::vector<RowCase> cases = RowCases();
  const int32_t n = int32_t(cases.size());
  // Owns the objects made by the cases. The columns are given raw pointers to them, so they are
  // kept until the test ends.
  std::vector<std::unique_ptr<CTavValue>> values;
  TavCreateColumns(mArea, n);
  for (int32_t i = 0; i < n; ++i) {
    values.emplace_back(cases[size_t(i)].make());
    TavGetColumn(mArea, i)->SetType(values.back().get());
  }
  ASSERT_EQ(mArea.MakeTargets(), 1);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(TavGetTarget(mArea, i)->Bound()->Assign(values[size_t(i)].get()), 1);

  // Both passes store from the same targets into fresh variables, so their results must be
  // identical.
  for (const bool inLevel : {false, true}) {
    SCOPED_TRACE(inLevel ? "inside a level" : "outside every level");
    std::vector<std::vector<uint8_t>> vars;
    // Sized up front because the bindings keep addresses of its elements. The 99 shows whether a
    // store wrote the indicator.
    std::vector<int16_t> indicators(size_t(n), 99);
    CTavVarBindArray row(n);
    for (int32_t i = 0; i < n; ++i) {
      const RowCase& c = cases[size_t(i)];
      // The outer vector may grow after a binding has taken an address. That is harmless, since
      // moving the inner vectors keeps their heap buffers in place.
      vars.emplace_back(c.expected.size(), kUntouched);
      row.At(i)->SetVarOnly(c.type, vars.back().data(), c.indicator ? &indicators[size_t(i)] : nullptr, c.length);
    }
    // Drops the conditions of the previous pass, while the columns and targets remain for StoreRow
    // to read.
    mArea.Clear();
    const int stored =
        inLevel ? TavTry([&] { return row.StoreRow(&mArea); }, [](TavConditionCode) { return -1; }) : row.StoreRow(&mArea);
    // The handler would return -1, so a 1 inside the level also shows that no column's condition
    // escaped from StoreRow.
    EXPECT_EQ(stored, 1);
    // The depth is -1 outside every level, so this checks that the level was left properly.
    EXPECT_EQ(TavTryDepth(), -1);
    std::vector<TavConditionCode> codes;
    for (int32_t i = 0; i < n; ++i) {
      const RowCase& c = cases[size_t(i)];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(vars[size_t(i)], c.expected);
      if (c.indicator) {
        EXPECT_EQ(indicators[size_t(i)], c.indicatorAfter);
      }
      if (c.code) codes.push_back(c.code);
    }
    // The conditions in column order, each once (the area lists the newest
    // first).
    std::vector<TavConditionCode> posted;
    // Walks from the oldest condition to the newest to get column order. The comparison also fails
    // if a column expected to succeed posted anything.
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) posted.push_back(mArea.Code(i));
    EXPECT_EQ(posted, codes);
  }
}
