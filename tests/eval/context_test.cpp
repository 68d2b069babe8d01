// Tests of the shared routines of the evaluation contexts: the common type
// of two operand types, the names of a failing object in the diagnostics
// area, the local time-zone displacement under several TZ settings, the
// bounded integer set and the compile context's starting words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// The condition TavCommonType has to raise when two operand types have no common type. The
// mismatch test compares it with the code that RaisedBy reports.
constexpr TavConditionCode kTypesMismatch = 0x3707;

// Builds the copy from pointer and length, so the result does not depend on a terminating zero in
// the source string.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// --- TavCommonType ------------------------------------------------------------------

struct Expected {
  // Compared for every row, unlike the fields below it, which a row can switch off with their "not
  // checked" value.
  int32_t typeCode;
  int32_t precision;  // -1: not checked
  int32_t scale;      // -1: not checked
  int32_t length;     // -1: not checked
  // Zero means not checked. Rows that stop after the length get this default and so skip the
  // interval comparison.
  int32_t intervalCode = 0;
};

// Make can only run a constructor, and a varying string is a CTavChar that needs SetVarying
// afterwards, so this type has a factory of its own.
std::unique_ptr<CTavValue> Varchar(uint32_t n) {
  auto v = std::make_unique<CTavChar>(n);
  v->SetVarying();
  return v;
}

// One row of the table. The operands are given as factories, so the loop builds fresh objects for
// each row and frees them at the end of that pass.
struct TypeCase {
  const char* name;
  std::function<std::unique_ptr<CTavValue>()> a;
  std::function<std::unique_ptr<CTavValue>()> b;
  Expected expected;
};

// Captures the constructor arguments by value, because the returned function runs long after Make
// has returned. Each call allocates a new T and hands over its ownership.
template <class T, class... Args>
std::function<std::unique_ptr<CTavValue>()> Make(Args... args) {
  return [=] { return std::unique_ptr<CTavValue>(new T(args...)); };
}

// The rows come in both operand orders where the order could matter. For exact numerics the larger
// precision and the larger scale are chosen separately: NUMERIC(10,2) with DECIMAL(5,4) takes 10
// from a and 4 from b, and becomes DECIMAL because one side is. For strings the longer operand
// decides between fixed and varying, and at equal length b does.
TEST(CommonType, FollowsTheTableOfTypes) {
  const TypeCase cases[] = {
      {"CHARACTER(5), CHARACTER VARYING(5): equal lengths take b", Make<CTavChar>(5u), [] { return Varchar(5); },
       {kTavTypeVarchar, -1, -1, 5}},
      {"CHARACTER(8), CHARACTER VARYING(5): the longer a", Make<CTavChar>(8u), [] { return Varchar(5); },
       {kTavTypeChar, -1, -1, 8}},
      {"CHARACTER VARYING(3), CHARACTER(9): the longer b", [] { return Varchar(3); }, Make<CTavChar>(9u),
       {kTavTypeChar, -1, -1, 9}},
      {"BIT(4), BIT(12)", Make<CTavBit>(4u), Make<CTavBit>(12u), {kTavTypeBit, -1, -1, 12}},
      {"BIT(12), BIT(4)", Make<CTavBit>(12u), Make<CTavBit>(4u), {kTavTypeBit, -1, -1, 12}},
      {"NUMERIC(10,2), DECIMAL(5,4) gives DECIMAL(10,4)", Make<CTavNumeric>(10u, 2u), Make<CTavDecimal>(5u, 4u),
       {kTavTypeDecimal, 10, 4, -1}},
      {"NUMERIC(6,3), NUMERIC(9,1) gives NUMERIC(9,3)", Make<CTavNumeric>(6u, 3u), Make<CTavNumeric>(9u, 1u),
       {kTavTypeNumeric, 9, 3, -1}},
      {"DECIMAL(4,0), NUMERIC(3,2) gives DECIMAL(4,2)", Make<CTavDecimal>(4u, 0u), Make<CTavNumeric>(3u, 2u),
       {kTavTypeDecimal, 4, 2, -1}},
      {"INTEGER, NUMERIC(8,2): b", Make<CTavInteger>(), Make<CTavNumeric>(8u, 2u), {kTavTypeNumeric, 8, 2, -1}},
      {"NUMERIC(8,2), INTEGER: a", Make<CTavNumeric>(8u, 2u), Make<CTavInteger>(), {kTavTypeNumeric, 8, 2, -1}},
      {"NUMERIC(8,2), SMALLINT: a", Make<CTavNumeric>(8u, 2u), Make<CTavSmallint>(), {kTavTypeNumeric, 8, 2, -1}},
      {"NUMERIC(8,2), REAL: b", Make<CTavNumeric>(8u, 2u), Make<CTavReal>(), {kTavTypeReal, -1, -1, -1}},
      {"DECIMAL(7,1), INTEGER: a", Make<CTavDecimal>(7u, 1u), Make<CTavInteger>(), {kTavTypeDecimal, 7, 1, -1}},
      {"DECIMAL(7,1), DOUBLE: b", Make<CTavDecimal>(7u, 1u), Make<CTavDouble>(), {kTavTypeDouble, -1, -1, -1}},
      {"INTEGER, SMALLINT: a", Make<CTavInteger>(), Make<CTavSmallint>(), {kTavTypeInteger, -1, -1, -1}},
      {"INTEGER, FLOAT: b", Make<CTavInteger>(), Make<CTavFloat>(10u), {kTavTypeFloat, 10, -1, -1}},
      {"SMALLINT, SMALLINT: a", Make<CTavSmallint>(), Make<CTavSmallint>(), {kTavTypeSmallint, -1, -1, -1}},
      {"SMALLINT, INTEGER: b", Make<CTavSmallint>(), Make<CTavInteger>(), {kTavTypeInteger, -1, -1, -1}},
      {"FLOAT(10), DECIMAL(5,2): a", Make<CTavFloat>(10u), Make<CTavDecimal>(5u, 2u), {kTavTypeFloat, 10, -1, -1}},
      {"FLOAT(10), FLOAT(20) gives FLOAT(20)", Make<CTavFloat>(10u), Make<CTavFloat>(20u),
       {kTavTypeFloat, 20, -1, -1}},
      {"FLOAT(20), FLOAT(10) gives FLOAT(20)", Make<CTavFloat>(20u), Make<CTavFloat>(10u),
       {kTavTypeFloat, 20, -1, -1}},
      {"FLOAT, REAL: REAL", Make<CTavFloat>(10u), Make<CTavReal>(), {kTavTypeReal, -1, -1, -1}},
      {"REAL, FLOAT: REAL", Make<CTavReal>(), Make<CTavFloat>(10u), {kTavTypeReal, -1, -1, -1}},
      {"FLOAT, DOUBLE: DOUBLE", Make<CTavFloat>(10u), Make<CTavDouble>(), {kTavTypeDouble, -1, -1, -1}},
      {"DOUBLE, FLOAT: DOUBLE", Make<CTavDouble>(), Make<CTavFloat>(10u), {kTavTypeDouble, -1, -1, -1}},
      {"REAL, DOUBLE: DOUBLE", Make<CTavReal>(), Make<CTavDouble>(), {kTavTypeDouble, -1, -1, -1}},
      {"DOUBLE, INTEGER: DOUBLE", Make<CTavDouble>(), Make<CTavInteger>(), {kTavTypeDouble, -1, -1, -1}},
      {"DATE, DATE", Make<CTavDate>(), Make<CTavDate>(), {kTavTypeDatetime, -1, -1, -1}},
      {"DAY TO SECOND, DAY TO MINUTE: the finer a", Make<CTavIntervalDT>(kTavIvDayToSecond, 2u, 3u),
       Make<CTavIntervalDT>(kTavIvDayToMinute), {kTavTypeInterval, -1, -1, -1, kTavIvDayToSecond}},
      {"DAY TO MINUTE, DAY TO SECOND: the finer b", Make<CTavIntervalDT>(kTavIvDayToMinute),
       Make<CTavIntervalDT>(kTavIvDayToSecond, 2u, 3u), {kTavTypeInterval, -1, -1, -1, kTavIvDayToSecond}},
      {"YEAR, YEAR TO MONTH: b", Make<CTavIntervalYM>(kTavIvYear), Make<CTavIntervalYM>(kTavIvYearToMonth),
       {kTavTypeInterval, -1, -1, -1, kTavIvYearToMonth}},
  };
  for (const TypeCase& c : cases) {
    auto a = c.a();
    auto b = c.b();
    // The caller owns the returned object, so it goes straight into a unique_ptr.
    std::unique_ptr<CTavValue> result(TavCommonType(*a, *b));
    ASSERT_NE(result, nullptr) << c.name;
    // The result must be a new object even when the answer is simply "a" or "b". If an operand
    // itself came back, two unique_ptrs would delete the same object.
    EXPECT_NE(result.get(), a.get()) << c.name;
    EXPECT_NE(result.get(), b.get()) << c.name;
    EXPECT_EQ(result->TypeCode(), c.expected.typeCode) << c.name;
    // The marker for an unchecked field is negative, which leaves 0 usable as a real expected
    // scale or precision.
    if (c.expected.precision >= 0) { EXPECT_EQ(result->Precision(), c.expected.precision) << c.name; }
    if (c.expected.scale >= 0) { EXPECT_EQ(result->Scale(), c.expected.scale) << c.name; }
    if (c.expected.length >= 0) { EXPECT_EQ(result->Length(), c.expected.length) << c.name; }
    if (c.expected.intervalCode) { EXPECT_EQ(result->IntervalCode(), c.expected.intervalCode) << c.name; }
    EXPECT_EQ(result->IsNull(), 1) << c.name << ": a type template";
  }
}

// INTEGER with SMALLINT takes its type from the first operand, which here holds 5. The result must
// copy the type without the value, and the operand must keep its value.
TEST(CommonType, IsATemplateEvenWhenTheOperandHoldsAValue) {
  CTavInteger five;
  five.SetLong(5);
  CTavSmallint other;
  std::unique_ptr<CTavValue> result(TavCommonType(five, other));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(result->IsNull(), 1);
  EXPECT_EQ(five.IsNull(), 0);
}

// Each pair crosses a boundary between type families. The two interval rows matter most:
// year-month and day-time intervals are both intervals, yet they have no common type.
TEST(CommonType, IncomparableTypesRaiseDataTypesMismatch) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CTavValue>()> a;
    std::function<std::unique_ptr<CTavValue>()> b;
  } const cases[] = {
      {"character and numeric", Make<CTavChar>(5u), Make<CTavInteger>()},
      {"numeric and character", Make<CTavNumeric>(4u, 1u), Make<CTavChar>(5u)},
      {"date and interval", Make<CTavDate>(), Make<CTavIntervalDT>(kTavIvDay)},
      {"year-month and day-time intervals", Make<CTavIntervalYM>(kTavIvYear), Make<CTavIntervalDT>(kTavIvDay)},
      {"bit and character", Make<CTavBit>(8u), Make<CTavChar>(1u)},
  };
  for (const Case& c : cases) {
    auto a = c.a();
    auto b = c.b();
    // Starts as null so that the check after the raise also catches a call that raises the
    // condition and still delivers an object.
    CTavValue* result = nullptr;
    EXPECT_EQ(RaisedBy([&] { result = TavCommonType(*a, *b); }), kTypesMismatch) << c.name;
    EXPECT_EQ(result, nullptr) << c.name;
    // With no TRY level the raise returns: no type.
    EXPECT_EQ(TavCommonType(*a, *b), nullptr) << c.name;
  }
}

// --- TavSetDiagNames -----------------------------------------------------------------

struct CurrentArea {
  // Makes the area current for this thread by storing its address in slot 1. TavSetDiagNames takes
  // no area argument, so this is how it gets one. The area is created first, so the slot never
  // shows an unprepared one.
  CurrentArea() {
    area.Create(20);
    TavSetThreadSlot(1, &area);
  }
  // The destructor body runs before the member is destroyed, so the slot is cleared while the area
  // still exists. Leaving the pointer behind would also break the later test that expects no
  // current area.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  // Item `item` of the posted condition, or "<unset>".
  std::u16string Item(int32_t item) {
    // An answer other than 1 is turned into a visible marker, which keeps an item that was never
    // set apart from one set to an empty string.
    CTavUcStr out;
    if (area.GetItem(0, item, &out) != 1) return u"<unset>";
    return Str(out);
  }
  // The thread slot holds this member's address, so a CurrentArea must stay where it was
  // constructed for as long as it is current.
  CTavDDA area;
};

// Catalog and schema each have a fallback that counts only when the name itself is empty: "CAT"
// wins over "DEFCAT", while an empty catalog gives "DEFCAT". Table and column have no fallback, so
// an empty one leaves its item unset.
TEST(SetDiagNames, WritesNamesAndFallbacksIntoTheRecordBeingBuilt) {
  const CTavIdent empty;
  struct Case {
    const char* name;
    CTavIdent catalog, catalogFallback, schema, schemaFallback, table, column;
    std::u16string catalogItem, schemaItem, tableItem, columnItem;
  } const cases[] = {
      {"all given", CTavIdent("CAT"), CTavIdent("DEFCAT"), CTavIdent("SCH"), CTavIdent("DEFSCH"), CTavIdent("T"),
       CTavIdent("C"), u"CAT", u"SCH", u"T", u"C"},
      {"empty catalog and schema take the fallbacks", empty, CTavIdent("DEFCAT"), empty, CTavIdent("DEFSCH"),
       CTavIdent("T"), empty, u"DEFCAT", u"DEFSCH", u"T", u"<unset>"},
      {"both empty leave the items unset", empty, empty, empty, empty, empty, CTavIdent("C"), u"<unset>",
       u"<unset>", u"<unset>", u"C"},
  };
  for (const Case& c : cases) {
    // A new area for each row keeps items written by one row from showing up in the next, which
    // would hide a missing "<unset>".
    CurrentArea current;
    EXPECT_EQ(TavSetDiagNames(c.catalog, c.catalogFallback, c.schema, c.schemaFallback, c.table, c.column), 1)
        << c.name;
    // The names go into the record still being built, and posting a code completes it. The items
    // are therefore read after this call, as condition 0.
    current.area.PostCode(0x3787);
    EXPECT_EQ(current.Item(kTavDiagCatalogName), c.catalogItem) << c.name;
    EXPECT_EQ(current.Item(kTavDiagSchemaName), c.schemaItem) << c.name;
    EXPECT_EQ(current.Item(kTavDiagTableName), c.tableItem) << c.name;
    EXPECT_EQ(current.Item(kTavDiagColumnName), c.columnItem) << c.name;
  }
}

TEST(SetDiagNames, WithoutADiagnosticsAreaAnswersZero) {
  // A precondition of the test: an area left in the slot by an earlier test would make the call
  // below succeed.
  ASSERT_EQ(TavCurrentDDA(), nullptr);
  const CTavIdent name("X");
  EXPECT_EQ(TavSetDiagNames(name, name, name, name, name, name), 0);
}

// --- TavLocalTimeZone ----------------------------------------------------------------

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The text is copied into mOld before setenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes.
    const char* old = std::getenv("TZ");
    // Kept apart from the text, since a TZ set to an empty string and an unset TZ have to be
    // restored differently.
    mHad = old != nullptr;
    if (old) mOld = old;
    setenv("TZ", zone, 1);
    // localtime_r is not required to look at TZ again by itself, so the C library is told of the
    // change explicitly.
    tzset();
  }
  ~ScopedTimeZone() {
    if (mHad) {
      setenv("TZ", mOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool mHad = false;
  std::string mOld;
};

// Seconds east of UTC now, as the C library tells it.
long GmtOffsetNow() {
  // tm_gmtoff already includes daylight saving, so this is the displacement in force at the moment
  // and not the zone's standard one.
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// The sign is held apart from the magnitudes: negative is 1 west of UTC, and hours and minutes are
// not negative. Three and a half hours west is {1, 3, 30}.
struct Displacement {
  int32_t negative;
  int32_t hours;
  int32_t minutes;
};

Displacement Read(const CTavIntervalDT& v) {
  // The outputs start at -1, a value no correct displacement has, so a field that GetFields failed
  // to fill shows up in the comparisons.
  int32_t sign = -1, days = -1, hours = -1, minutes = -1;
  double seconds = -1;
  EXPECT_EQ(v.GetFields(&sign, &days, &hours, &minutes, &seconds), 1);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(seconds, 0.0);
  return {sign, hours, minutes};
}

Displacement FromOffset(long east) {
  // Splits the magnitude, not the signed offset, so that the minutes do not turn negative. For
  // -12600 the magnitude is 12600: 3 hours use 10800, the remaining 1800 give 30 minutes, and the
  // result is {1, 3, 30}.
  const long magnitude = east < 0 ? -east : east;
  return {east < 0 ? 1 : 0, int32_t(magnitude / 3600), int32_t(magnitude % 3600 / 60)};
}

TEST(LocalTimeZone, GivesTheDisplacementInForceNow) {
  struct Case {
    const char* name;
    // The POSIX forms count the other way round from a displacement, as time to be added to local
    // time to reach UTC. "IST-5:30" therefore lies east and "EST+5" west.
    const char* tz;
    bool fixed;            // no daylight saving: `expected` holds all year
    Displacement expected;  // for a zone with daylight saving: its standard time
  } const cases[] = {
      {"five and a half hours east", "Asia/Kolkata", true, {0, 5, 30}},
      {"POSIX zone five and a half hours east", "IST-5:30", true, {0, 5, 30}},
      {"POSIX zone five hours west", "EST+5", true, {1, 5, 0}},
      {"UTC", "UTC", true, {0, 0, 0}},
      {"New York, winter or summer", "America/New_York", false, {1, 5, 0}},
      {"Adelaide, half-hour zone", "Australia/Adelaide", false, {0, 9, 30}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    CTavIntervalDT value(kTavIvHourToMinute, 2);
    ASSERT_EQ(TavLocalTimeZone(&value), 1) << c.name;
    ASSERT_EQ(value.IsNull(), 0) << c.name;
    const Displacement got = Read(value);
    // Worked out while the scoped zone is still in force, so the C library and TavLocalTimeZone
    // answer for the same TZ.
    const Displacement now = FromOffset(GmtOffsetNow());
    EXPECT_EQ(got.negative, now.negative) << c.name;
    EXPECT_EQ(got.hours, now.hours) << c.name;
    EXPECT_EQ(got.minutes, now.minutes) << c.name;
    EXPECT_EQ(value.IsNegative(), now.negative) << c.name;
    if (c.fixed) {
      EXPECT_EQ(got.negative, c.expected.negative) << c.name;
      EXPECT_EQ(got.hours, c.expected.hours) << c.name;
      EXPECT_EQ(got.minutes, c.expected.minutes) << c.name;
    } else {
      // Standard time or one hour of daylight saving ahead of it.
      EXPECT_EQ(got.negative, c.expected.negative) << c.name;
      EXPECT_EQ(got.minutes, c.expected.minutes) << c.name;
      // Daylight saving moves a zone eastward. The magnitude shrinks west of UTC, 5 to 4 for New
      // York, and grows east of it, 9 to 10 for Adelaide.
      const int32_t ahead = c.expected.negative ? c.expected.hours - 1 : c.expected.hours + 1;
      EXPECT_TRUE(got.hours == c.expected.hours || got.hours == ahead) << c.name << ": " << got.hours;
    }
  }
}

TEST(LocalTimeZone, DaylightSavingCounts) {
  // A POSIX zone five hours west whose daylight saving (four hours west)
  // runs from yesterday to tomorrow, so it is in force now whatever the date.
  const time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  // tm_yday counts from 0, and the rule below needs two days on either side within the year. Day 1
  // would give a negative start, while day 362 gives 364, the last day of an ordinary year.
  if (utc.tm_yday < 2 || utc.tm_yday > 362) GTEST_SKIP() << "too close to the turn of the year";
  // On day 100 this gives "XST5XDT,98/0,102/0": daylight saving from midnight of day 98 to
  // midnight of day 102, in zero-based days. XDT has no offset of its own and so defaults to one
  // hour ahead of XST. The margin also covers the local day being one behind the UTC day used
  // here.
  const std::string rule = "XST5XDT," + std::to_string(utc.tm_yday - 2) + "/0," +
                           std::to_string(utc.tm_yday + 2) + "/0";
  ScopedTimeZone zone(rule.c_str());
  CTavIntervalDT value(kTavIvHourToMinute, 2);
  ASSERT_EQ(TavLocalTimeZone(&value), 1);
  const Displacement got = Read(value);
  EXPECT_EQ(got.negative, 1);
  EXPECT_EQ(got.hours, 4) << "the daylight-saving displacement, not the standard one";
  EXPECT_EQ(got.minutes, 0);
  // Confirms that the C library read the rule the same way, so the expected 4 does not rest on the
  // hand-built string alone.
  EXPECT_EQ(got.hours, FromOffset(GmtOffsetNow()).hours);
}

TEST(LocalTimeZone, OtherValuesAreLeftUnchanged) {
  // A zone with a displacement other than zero, so that a value written by mistake would differ
  // from what was there.
  ScopedTimeZone zone("Asia/Kolkata");
  CTavIntervalDT daySecond(kTavIvDayToSecond);
  // Each field gets a different number, so an overwritten or exchanged field is noticed.
  ASSERT_EQ(daySecond.SetFields(0, 1, 2, 3, 4.0), 1);
  EXPECT_EQ(TavLocalTimeZone(&daySecond), 0);
  int32_t sign = -1, days = -1, hours = -1, minutes = -1;
  double seconds = -1;
  ASSERT_EQ(daySecond.GetFields(&sign, &days, &hours, &minutes, &seconds), 1);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(hours, 2);
  EXPECT_EQ(minutes, 3);
  EXPECT_EQ(seconds, 4.0);

  // A null value of the wrong interval type must stay null, which shows that the type is refused
  // whether or not a value is present.
  CTavIntervalDT nullDaySecond(kTavIvDayToSecond);
  EXPECT_EQ(TavLocalTimeZone(&nullDaySecond), 0);
  EXPECT_EQ(nullDaySecond.IsNull(), 1);

  CTavIntervalYM yearMonth(kTavIvYearToMonth);
  EXPECT_EQ(TavLocalTimeZone(&yearMonth), 0);
  EXPECT_EQ(yearMonth.IsNull(), 1);

  CTavInteger integer;
  EXPECT_EQ(TavLocalTimeZone(&integer), 0);
  EXPECT_EQ(integer.IsNull(), 1);

  EXPECT_EQ(TavLocalTimeZone(nullptr), 0);
}

// --- CTavIntSet ----------------------------------------------------------------------

TEST(IntSet, CapacityZeroHasNoStorage) {
  // Negative capacities, down to the smallest integer, must behave like zero: nothing is stored
  // and nothing is found. The second Contains checks that the refused Add left no trace.
  for (int32_t capacity : {0, -1, INT32_MIN}) {
    CTavIntSet set(capacity);
    EXPECT_EQ(set.Contains(0), 0) << capacity;
    EXPECT_EQ(set.Add(0), 0) << capacity;
    EXPECT_EQ(set.Count(), 0) << capacity;
    EXPECT_EQ(set.Contains(0), 0) << capacity;
  }
}

// Each successful Add uses up one place, whether or not the number is already there. 7, 7 and -2
// therefore fill a capacity of 3, and Count answers 3 although there are two distinct members.
TEST(IntSet, StoresUpToItsCapacityDuplicatesIncluded) {
  CTavIntSet set(3);
  EXPECT_EQ(set.Add(7), 1);
  EXPECT_EQ(set.Add(7), 1);
  EXPECT_EQ(set.Add(-2), 1);
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Add(9), 0) << "full";
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Contains(7), 1);
  EXPECT_EQ(set.Contains(-2), 1);
  EXPECT_EQ(set.Contains(9), 0);
  EXPECT_EQ(set.Contains(0), 0) << "unused storage is not a member";
}

// --- CTavCompileContext -------------------------------------------------------------

TEST(CompileContext, StartsWithTheHistoricWordValues) {
  CTavCompileContext cc;
  // Matched with the list below by position, so both must change together. The words that do not
  // start at 0 are mUpdatable and mPushDown, at 1, and mGroupSource, at -1.
  const int32_t words[] = {cc.mLocality,          cc.mInSetFunction, cc.mClause,   cc.mDistinctSeen,
                           cc.mMultiColumn,       cc.mUpdatable,     cc.mOuterSetFunctions,
                           cc.mCorrelated,        cc.mPushDown,      cc.mGroupSource};
  const int32_t expected[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, -1};
  // The bound comes from words alone, so a word added there without its expected value would read
  // past the end of the other array.
  for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
}

}  // namespace
