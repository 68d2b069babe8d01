// Tests of TIME values: universal seconds beside the displacement, rounding
// to the precision, text read and print, zones, arithmetic within one day,
// comparisons with tolerance, raw and value records, and conversions.
#include "tav/values/time.h"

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
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/timestamp.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;
using tavtest::Posted;

// The high byte spells the two class digits in hex and the low byte holds the last three digits as
// a number: 22018 gives 0x22 and 18 = 0x12, 37155 gives 0x37 and 155 = 0x9B.
constexpr TavConditionCode k22001 = 0x2201;
constexpr TavConditionCode k22007 = 0x2207;
constexpr TavConditionCode k22009 = 0x2209;
constexpr TavConditionCode k22015 = 0x220F;
constexpr TavConditionCode k22018 = 0x2212;
constexpr TavConditionCode k37006 = 0x3706;
constexpr TavConditionCode k37011 = 0x370B;
constexpr TavConditionCode k37155 = 0x379B;
constexpr TavConditionCode kBadArguments = 0xA00B;
constexpr TavConditionCode kInternal = 0xA00C;

using Codes = std::vector<TavConditionCode>;

// The text form, "NULL" when GetText answers 0.
std::string Text(const CTavTime& t) {
  char buffer[64] = {};
  if (t.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

CTavTime Parse(const char* text, unsigned p = 0) {
  CTavTime t(p);
  // The size passed counts the closing zero byte. EXPECT does not end the test, so an answer other
  // than 1 is reported with the text and the caller still gets t back.
  EXPECT_EQ(t.SetText(text, int32_t(std::strlen(text)) + 1), 1) << text;
  return t;
}

// A zone [-]hh:mm as an INTERVAL HOUR TO MINUTE.
CTavIntervalDT Zone(int negative, uint32_t hours, uint32_t minutes, uint32_t p = 2) {
  // p is the number of digits the hours may take. Two digits cover the valid zones; the test that
  // wants 100 hours passes 3, so that the interval itself can be built and the refusal comes from
  // SetTimeZone.
  CTavIntervalDT z(kTavIvHourToMinute, p);
  EXPECT_EQ(z.SetFields(negative, 0, hours, minutes, 0.0), 1);
  return z;
}

CTavIntervalDT Interval(int32_t code, int negative, uint32_t days, uint32_t hours, uint32_t minutes,
                        double seconds) {
  // Six leading digits and six places of fraction let 49 hours, 90 minutes or 0.25 seconds be
  // stored as given, so the sums below are not disturbed by rounding in the operand.
  CTavIntervalDT v(code, 6, 6);
  EXPECT_EQ(v.SetFields(negative, days, hours, minutes, seconds), 1);
  return v;
}

// --- Text --------------------------------------------------------------------------------

TEST(TimeText, ReadsHourMinuteSecondsAsTheScannerWould) {
  struct Case {
    const char* name;
    const char* text;
    unsigned p;
    const char* shown;  // null: refused
    // Codes the call must leave posted, in order. A field out of range leaves 22007 and then
    // 22018, while text that does not scan as numbers leaves 22018 alone.
    Codes posted;
  } cases[] = {
      {"plain", "12:30:05", 0, "12:30:05", {}},
      {"single digits", "7:5:3", 0, "07:05:03", {}},
      {"white space before each number", " 7: 5: 3", 0, "07:05:03", {}},
      {"plus signs on hour and minute", "+7:+5:3", 0, "07:05:03", {}},
      {"seconds with fraction", "12:30:05.25", 2, "12:30:05.25", {}},
      {"seconds with exponent", "12:30:5e0", 0, "12:30:05", {}},
      {"seconds as a leading point", "12:30:.5", 1, "12:30:00.5", {}},
      {"trailing text ignored", "12:30:05xyz", 0, "12:30:05", {}},
      {"no seconds", "12:30", 0, nullptr, {k22018}},
      {"three-digit hour", "123:30:00", 0, nullptr, {k22018}},
      {"sign counts toward the two characters", "+12:30:00", 0, nullptr, {k22018}},
      {"letters", "ab:cd:ef", 0, nullptr, {k22018}},
      {"empty", "", 0, nullptr, {k22018}},
      {"hour 24", "24:00:00", 0, nullptr, {k22007, k22018}},
      {"minute 60", "12:60:00", 0, nullptr, {k22007, k22018}},
      {"second 60", "12:30:60", 0, nullptr, {k22007, k22018}},
      {"negative seconds read as a zone", "12:30:-1", 0, nullptr, {k37006}},
      {"infinite seconds", "12:30:1e999", 0, nullptr, {k22007, k22018}},
      {"no inf word", "12:30:inf", 0, nullptr, {k22018}},
      {"no nan word", "12:30:nan", 0, nullptr, {k22018}},
  };
  for (const Case& c : cases) {
    // Made anew in each pass and before SetText, so the comparison at the end of the loop sees the
    // codes of this case and not those of the case before.
    Posted posted;
    CTavTime t(c.p);
    // Starts at -1 so that a raise, which skips the assignment, cannot be taken for the answer 1.
    int answer = -1;
    const TavConditionCode raised =
        RaisedBy([&] { answer = t.SetText(c.text, int32_t(std::strlen(c.text)) + 1); });
    if (c.shown) {
      EXPECT_EQ(raised, 0u) << c.name;
      EXPECT_EQ(answer, 1) << c.name;
      EXPECT_EQ(Text(t), c.shown) << c.name;
    } else {
      // Here it is enough that something was raised; which code it was is settled by the
      // comparison of the posted list below.
      EXPECT_NE(raised, 0u) << c.name;
      EXPECT_TRUE(t.IsNull()) << c.name;
    }
    EXPECT_EQ(posted.All(), c.posted) << c.name;
  }
}

TEST(TimeText, ReadsOnlyTheGivenSize) {
  CTavTime t;
  // Only "12:30:0" is inside the size.
  ASSERT_EQ(t.SetText("12:30:09", 7), 1);
  // The seconds come from the lone digit 0. A reader that went past the given size would show
  // 12:30:09.
  EXPECT_EQ(Text(t), "12:30:00");
  EXPECT_NE(RaisedBy([&] { t.SetText("12:30:09", 5); }), 0u) << "12:30 has no seconds";
  EXPECT_NE(RaisedBy([&] { t.SetText(nullptr, 10); }), 0u);
}

TEST(TimeText, FractionKeepsPrecisionAndAnExactHalfRoundsDown) {
  struct Case {
    const char* name;
    const char* text;
    unsigned p;
    const char* shown;
    double second;
  } cases[] = {
      {"half of the last place rounds down", "12:30:05.125", 2, "12:30:05.12", 5.12},
      {"above the half rounds up", "12:30:05.126", 2, "12:30:05.13", 5.13},
      {"trailing zeros removed", "12:30:05.5", 3, "12:30:05.5", 5.5},
      {"precision 0 drops the fraction", "10:00:00.4", 0, "10:00:00", 0.0},
      {"precision 0 rounds up past the half", "10:00:00.6", 0, "10:00:01", 1.0},
      {"whole seconds show no point", "12:30:05.000", 3, "12:30:05", 5.0},
      {"six places", "01:02:03.000001", 6, "01:02:03.000001", 3.000001},
      {"rounding up to midnight wraps", "23:59:59.6", 0, "00:00:00", 0.0},
  };
  for (const Case& c : cases) {
    CTavTime t = Parse(c.text, c.p);
    EXPECT_EQ(Text(t), c.shown) << c.name;
    // A tolerance is needed because values such as 5.12 have no exact double, and Second() is
    // worked out from the seconds of the whole day.
    EXPECT_NEAR(t.Second(), c.second, 1e-9) << c.name;
  }
  EXPECT_EQ(Parse("23:59:59.6").Hour(), 0);
  // 23:59:59.6 is 86399.6 seconds and rounds to 86400, which is outside the day. It must be stored
  // as 0, since a stored value has to stay below 86400.
  EXPECT_EQ(Parse("23:59:59.6").UniversalSeconds(), 0.0);
}

TEST(TimeText, ZoneIsSetFromTheTextAndTheTimeIsLocalUnderIt) {
  CTavTime t;
  t.SetWithTimeZone(1);
  // The size 15 is the 14 characters of the text and the closing zero.
  ASSERT_EQ(t.SetText("08:00:00+02:00", 15), 1);
  // Universal time is local time minus the displacement: 08:00 - 2 h = 06:00, which is 6 * 3600 =
  // 21600.
  EXPECT_EQ(t.UniversalSeconds(), 21600.0);
  EXPECT_EQ(Text(t), "08:00:00+02:00");
  EXPECT_EQ(t.Hour(), 8);
  EXPECT_TRUE(t.IsEqual(Parse("06:00:00"))) << "compared in universal time";

  CTavTime early;
  early.SetWithTimeZone(1);
  ASSERT_EQ(early.SetText("01:00:00+02:00", 15), 1);
  // 01:00 - 2 h is -3600 seconds; one day is added to bring it back into range, giving 86400 -
  // 3600 = 82800.
  EXPECT_EQ(early.UniversalSeconds(), 82800.0);
  EXPECT_EQ(Text(early), "01:00:00+02:00");

  CTavTime west;
  west.SetWithTimeZone(1);
  ASSERT_EQ(west.SetText("23:30:00-05:30", 15), 1);
  // A western zone is added: 23:30 + 5:30 = 29:00, and taking off one day leaves 05:00 universal.
  EXPECT_EQ(west.UniversalSeconds(), 5 * 3600.0);
  EXPECT_EQ(Text(west), "23:30:00-05:30");

  // Without the flag the zone still converts but is not shown.
  CTavTime hidden = Parse("08:00:00+02:00");
  EXPECT_EQ(hidden.UniversalSeconds(), 21600.0);
  EXPECT_EQ(Text(hidden), "08:00:00");
}

TEST(TimeText, AZoneOutsideTheRangeOrAFailedTimeChangesNothing) {
  // The value starts with a zone of its own, +01:00, so that a zone wrongly taken over from a
  // refused text would show.
  CTavTime t(0, Zone(0, 1, 0));
  ASSERT_EQ(t.SetTime(10, 0, 0), 1);
  const double before = t.UniversalSeconds();
  struct Case {
    const char* name;
    const char* text;
    TavConditionCode code;
  } cases[] = {
      {"zone beyond +13:00", "10:00:00+13:01", k22009},
      {"zone beyond -12:59", "10:00:00-13:00", k22009},
      {"zone text not HOUR TO MINUTE", "10:00:00+5", k37006},
      {"good zone, bad time", "25:00:00+02:00", k22018},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy([&] { t.SetText(c.text, 32); }), c.code) << c.name;
    EXPECT_EQ(t.UniversalSeconds(), before) << c.name;
    // If +02:00 had been stored before the hour 25 was refused, the unchanged 09:00 universal
    // would now print as 11:00:00+02:00.
    EXPECT_EQ(Text(t), "10:00:00+01:00") << c.name;
  }
}

TEST(TimeText, GetTextCutsAndPostsTruncation) {
  Posted posted;
  const CTavTime t = Parse("12:30:05");
  // Filled with x so that the zero byte found after the cut text must have been written by
  // GetText.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // Five bytes hold four characters and the closing zero. Cutting still answers 1; the loss is
  // told through the posted 22001 and not through the answer.
  EXPECT_EQ(t.GetText(buffer, 5), 1);
  EXPECT_STREQ(buffer, "12:3");
  EXPECT_EQ(posted.All(), Codes{k22001});

  Posted fits;
  char whole[9] = {};
  // Nine bytes are exactly the eight characters and the zero, the smallest size that must not post
  // a truncation.
  EXPECT_EQ(t.GetText(whole, 9), 1);
  EXPECT_STREQ(whole, "12:30:05");
  EXPECT_TRUE(fits.All().empty());

  CTavTime null;
  char z[4] = {'x', 'x', 'x', 0};
  EXPECT_EQ(null.GetText(z, 4), 0);
  // For a NULL value the buffer is made an empty string besides the answer 0, so a caller that
  // ignores the answer does not read old contents.
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(null.GetText(nullptr, 4), 0);
}

// The display length is 8 for hh:mm:ss, plus a point and p places when p is above 0, plus 6 for
// the zone: TIME(3) WITH TIME ZONE gives 8 + 4 + 6 = 18.
TEST(TimeText, TypesLiteralsAndDisplayLengths) {
  struct Case {
    const char* name;
    unsigned p;
    int zone;
    const char* type;
    int32_t display;
  } cases[] = {
      {"TIME", 0, 0, "TIME", 8},
      {"TIME(3)", 3, 0, "TIME(3)", 12},
      {"TIME WITH TIME ZONE", 0, 1, "TIME WITH TIME ZONE", 14},
      {"TIME(3) WITH TIME ZONE", 3, 1, "TIME(3) WITH TIME ZONE", 18},
      {"TIME(6)", 6, 0, "TIME(6)", 15},
  };
  for (const Case& c : cases) {
    CTavTime t(c.p);
    t.SetWithTimeZone(c.zone);
    CTavUcStr type;
    EXPECT_EQ(t.PrintType(&type), 1);
    EXPECT_EQ(Narrow(type), c.type) << c.name;
    EXPECT_EQ(t.DisplayLength(), c.display) << c.name;
    EXPECT_EQ(t.DatetimeCode(), c.zone ? kTavDtTimeTz : kTavDtTime) << c.name;
    EXPECT_EQ(t.TimePrecision(), int32_t(c.p)) << c.name;
  }
  CTavUcStr literal;
  // A NULL value answers 0 and yet writes the word null, so the answer 0 does not mean that the
  // string was left alone.
  EXPECT_EQ(CTavTime().PrintLiteral(&literal), 0);
  EXPECT_EQ(Narrow(literal), "null");
  EXPECT_EQ(Parse("12:30:00").PrintLiteral(&literal), 1);
  // The string held "null" from the call above, so this also shows that PrintLiteral replaces the
  // contents and does not append.
  EXPECT_EQ(Narrow(literal), "TIME '12:30:00'");
  EXPECT_EQ(CTavTime(9).TimePrecision(), 6) << "a precision above 6 gives 6";

  CTavTime fromString;
  ASSERT_EQ(fromString.SetString(CTavUcStr("09:15:00")), 1);
  CTavUcStr shown;
  ASSERT_EQ(fromString.GetString(&shown), 1);
  EXPECT_EQ(Narrow(shown), "09:15:00");
}

// --- Setters and zones ---------------------------------------------------------------

TEST(TimeSetters, FieldsOutOfRangeRaise22007AndChangeNothing) {
  struct Case {
    const char* name;
    uint16_t h, m;
    double s;
  } cases[] = {
      {"hour 24", 24, 0, 0},
      {"minute 60", 0, 60, 0},
      {"second 60", 0, 0, 60},
      {"negative second", 0, 0, -0.5},
      {"NaN second", 0, 0, std::numeric_limits<double>::quiet_NaN()},
      {"infinite second", 0, 0, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    // A valid time is set first, so the text check below can tell a refused call that changed
    // nothing from one that stored part of the fields or made the value NULL.
    CTavTime t = Parse("10:00:00");
    EXPECT_EQ(RaisedBy([&] { t.SetTime(c.h, c.m, c.s); }), k22007) << c.name;
    EXPECT_EQ(Text(t), "10:00:00") << c.name;
  }
  CTavTime null;
  // The range check comes before the test for NULL: 24 raises here, while the valid hour 3 on the
  // next line gives 0.
  EXPECT_EQ(RaisedBy([&] { null.SetHour(24); }), k22007) << "even on a NULL value";
  // One field cannot make a whole time, so the field setters answer 0 on a NULL value and leave it
  // NULL.
  EXPECT_EQ(null.SetHour(3), 0);
  EXPECT_EQ(null.SetMinute(3), 0);
  EXPECT_EQ(null.SetSecond(3), 0);
  EXPECT_TRUE(null.IsNull());
}

TEST(TimeSetters, FieldSettersKeepTheOtherLocalFields) {
  CTavTime t(2, Zone(1, 5, 0));
  ASSERT_EQ(t.SetTime(22, 30, 15.25), 1);
  // The hour is replaced in local time. 22:30:15.25 at -05:00 is stored as 03:30:15.25 universal;
  // putting 1 into the universal hour would show 20:30:15.25 instead.
  ASSERT_EQ(t.SetHour(1), 1);
  EXPECT_EQ(Text(t), "01:30:15.25-05:00");
  ASSERT_EQ(t.SetMinute(59), 1);
  EXPECT_EQ(Text(t), "01:59:15.25-05:00");
  ASSERT_EQ(t.SetSecond(7.5), 1);
  EXPECT_EQ(Text(t), "01:59:07.5-05:00");
  // 01:59:07.5 local plus five hours is 06:59:07.5 universal.
  EXPECT_EQ(t.UniversalSeconds(), 6 * 3600 + 59 * 60 + 7.5);
}

// A new zone moves the universal seconds and leaves the clock reading: 10:00 at +00:00 is 36000,
// and 10:00 at +05:00 is 05:00 universal, 18000.
TEST(TimeZones, SetTimeZoneKeepsTheLocalTime) {
  CTavTime t(0, Zone(0, 0, 0));
  ASSERT_EQ(t.SetTime(10, 0, 0), 1);
  EXPECT_EQ(t.UniversalSeconds(), 36000.0);
  ASSERT_EQ(t.SetTimeZone(Zone(0, 5, 0)), 1);
  EXPECT_EQ(t.UniversalSeconds(), 18000.0);
  EXPECT_EQ(Text(t), "10:00:00+05:00");
  ASSERT_EQ(t.SetTimeZone(Zone(1, 12, 59)), 1);
  EXPECT_EQ(Text(t), "10:00:00-12:59");
  EXPECT_EQ(t.UniversalSeconds(), 36000.0 + 12 * 3600 + 59 * 60) << "10:00 local is 22:59 universal";
}

TEST(TimeZones, SetTimeZoneRefusesWhatIsNotAZone) {
  CTavTime t = Parse("10:00:00");
  CTavIntervalDT hours(kTavIvHour, 2);
  ASSERT_EQ(hours.SetValue(5), 1);
  // Five hours would be a possible displacement, but the qualifier must be HOUR TO MINUTE, so an
  // HOUR interval is refused with a code of its own.
  EXPECT_EQ(RaisedBy([&] { t.SetTimeZone(hours); }), k37011);
  EXPECT_EQ(RaisedBy([&] { t.SetTimeZone(Zone(0, 13, 1)); }), k22009);
  EXPECT_EQ(RaisedBy([&] { t.SetTimeZone(Zone(1, 13, 0)); }), k22009);
  EXPECT_EQ(RaisedBy([&] { t.SetTimeZone(Zone(0, 100, 0, 3)); }), k22015) << "hours beyond two digits";
  // A NULL zone gives the answer 0 without a raise, and the checks below show that neither the
  // zone nor the time was touched by it or by the refusals above.
  EXPECT_EQ(t.SetTimeZone(CTavIntervalDT(kTavIvHourToMinute, 2)), 0) << "a NULL zone";
  EXPECT_TRUE(t.TimeZone().IsNull());
  EXPECT_EQ(t.UniversalSeconds(), 36000.0);
  // The two ends of the range are not symmetric: +13:00 and -12:59 are both still accepted.
  ASSERT_EQ(t.SetTimeZone(Zone(0, 13, 0)), 1);
  ASSERT_EQ(t.SetTimeZone(Zone(1, 12, 59)), 1);
}

// Where SetTimeZone raises, the constructors quietly drop a zone that is out of range or of
// another qualifier. A caller that must know has to look at TimeZone().
TEST(TimeZones, ZoneConstructorsKeepOnlyValidDisplacements) {
  struct Case {
    const char* name;
    CTavIntervalDT zone;
    bool kept;
  } cases[] = {
      {"-13:00", Zone(1, 13, 0), false},
      {"+13:01", Zone(0, 13, 1), false},
      {"+13:00", Zone(0, 13, 0), true},
      {"-12:59", Zone(1, 12, 59), true},
      {"+00:00", Zone(0, 0, 0), true},
      {"NULL zone", CTavIntervalDT(kTavIvHourToMinute, 2), false},
      {"HOUR interval", Interval(kTavIvHour, 0, 0, 2, 0, 0), false},
  };
  for (const Case& c : cases) {
    const CTavTime t(c.zone);
    EXPECT_EQ(!t.TimeZone().IsNull(), c.kept) << c.name;
    // The type stays WITH TIME ZONE even when the displacement was dropped: the flag comes from
    // the choice of constructor, not from the zone's value.
    EXPECT_EQ(t.DatetimeCode(), kTavDtTimeTz) << c.name;
    EXPECT_EQ(t.TimePrecision(), 0) << c.name;
    EXPECT_TRUE(t.IsNull()) << c.name;
    const CTavTime p(3, c.zone);
    EXPECT_EQ(!p.TimeZone().IsNull(), c.kept) << c.name;
    EXPECT_EQ(p.TimePrecision(), 3) << c.name;
  }
}

// --- Raw records ------------------------------------------------------------------------

TEST(TimeRecords, FieldsRoundTripInLocalTime) {
  TavTimeRecord in{};
  in.hour = 1;
  in.minute = 30;
  in.seconds = 15.5;
  in.zoneSign = 0;
  in.zoneHours = 2;
  in.zoneMinutes = 0;
  CTavTime t(1);
  ASSERT_EQ(t.SetFields(&in), 1);
  // 01:30 - 2 h is -1800 seconds; with one day and the 15.5 seconds added this gives 84615.5. The
  // record read back below must hold the local fields again.
  EXPECT_EQ(t.UniversalSeconds(), 86400 - 1800 + 15.5);
  TavTimeRecord out{};
  ASSERT_EQ(t.GetFields(&out), 1);
  EXPECT_EQ(out.hour, 1);
  EXPECT_EQ(out.minute, 30);
  EXPECT_EQ(out.seconds, 15.5);
  EXPECT_EQ(out.zoneSign, 0);
  EXPECT_EQ(out.zoneHours, 2);
  EXPECT_EQ(out.zoneMinutes, 0);

  uint8_t raw[24] = {};
  EXPECT_EQ(t.GetData(raw, 0, 24), 24);
  double seconds = 0;
  // The first eight bytes are the seconds as a double. They are copied out because a byte array
  // need not be aligned for reading a double in place.
  std::memcpy(&seconds, raw, 8);
  EXPECT_EQ(seconds, 15.5);
  EXPECT_EQ(raw[12], 2) << "zone hours, little-endian";
  EXPECT_EQ(raw[20], 1) << "hour";
  EXPECT_EQ(raw[22], 30) << "minute";
  // The second argument is the offset and the third the room. From offset 20 only 4 of the 24
  // bytes remain, so 4 are copied although 10 were asked for.
  EXPECT_EQ(t.GetData(raw, 20, 10), 4);
  // The piece is written to the start of the buffer, so the hour that was at byte 20 is now at
  // byte 0.
  EXPECT_EQ(raw[0], 1);
  // At the end of the record, and below without a buffer, the answer is the full size 24 and not a
  // count of bytes copied.
  EXPECT_EQ(t.GetData(raw, 24, 10), 24);
  EXPECT_EQ(t.GetData(nullptr, 0, 10), 24);
  EXPECT_EQ(t.DataSize(), 24);
  EXPECT_EQ(CTavTime().GetFields(&out), 0);
  EXPECT_EQ(t.SetFields(nullptr), 0);
  EXPECT_FALSE(t.IsNull()) << "a null record leaves the value";
}

TEST(TimeRecords, BadFieldRecordsAreRefusedAndLeaveNull) {
  struct Case {
    const char* name;
    // The initializers run seconds, zone sign, zone hours, zone minutes, hour, minute, so the last
    // two numbers of a row are the time of day.
    TavTimeRecord record;
    TavConditionCode code;
  } cases[] = {
      {"NaN seconds", {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 10, 0}, k22007},
      {"hour 24", {0, 0, 0, 0, 24, 0}, k22007},
      {"zone hours 100", {0, 0, 100, 0, 10, 0}, k22015},
      {"zone minutes 60", {0, 0, 1, 60, 10, 0}, k22015},
      {"negative zone hours", {0, 0, -1, 0, 10, 0}, k22015},
      {"zone beyond +13:00", {0, 0, 14, 0, 10, 0}, k22009},
  };
  for (const Case& c : cases) {
    CTavTime t = Parse("10:00:00");
    EXPECT_EQ(RaisedBy([&] { t.SetFields(&c.record); }), c.code) << c.name;
    // Unlike SetText and SetTime, a refused record does not keep the old value: the 10:00:00 set
    // above is lost and the time is NULL.
    EXPECT_TRUE(t.IsNull()) << c.name;
  }
}

// --- Arithmetic --------------------------------------------------------------------------

TEST(TimeArithmetic, SumsWrapWithinOneDay) {
  // Sums are taken modulo 86400 in both directions: 10:00 + 49 h is 59 h, less two days 11:00, and
  // 00:30 - 1 h is -1800 seconds, which becomes 23:30.
  struct Case {
    const char* name;
    const char* time;
    CTavIntervalDT interval;
    bool subtract;
    const char* result;
  } cases[] = {
      {"past midnight", "23:30:00", Interval(kTavIvHour, 0, 0, 1, 0, 0), false, "00:30:00"},
      {"back before midnight", "00:30:00", Interval(kTavIvHour, 0, 0, 1, 0, 0), true, "23:30:00"},
      {"49 hours lose two days", "10:00:00", Interval(kTavIvHour, 0, 0, 49, 0, 0), false, "11:00:00"},
      {"negative interval added", "10:00:00", Interval(kTavIvMinute, 1, 0, 0, 90, 0), false, "08:30:00"},
      {"negative interval subtracted", "10:00:00", Interval(kTavIvHourToMinute, 1, 0, 1, 30, 0), true,
       "11:30:00"},
      {"seconds with fraction", "10:00:00", Interval(kTavIvSecond, 0, 0, 0, 0, 0.25), false, "10:00:00.25"},
      {"to exactly midnight", "23:00:00", Interval(kTavIvHour, 0, 0, 1, 0, 0), false, "00:00:00"},
  };
  for (const Case& c : cases) {
    const CTavTime t = Parse(c.time);
    const CTavTime r = c.subtract ? t.Subtract(c.interval) : t.Add(c.interval);
    EXPECT_EQ(Text(r), c.result) << c.name;
    // The result has precision 6 whatever the operand had. The operands here are TIME(0), and
    // without this the sum with 0.25 seconds would lose its fraction.
    EXPECT_EQ(r.TimePrecision(), 6) << c.name;
    EXPECT_EQ(r.DatetimeCode(), kTavDtTime) << c.name;
  }
  // The sum is exactly 86400 seconds and must become 0. Kept as 86400 it would be a whole day away
  // from 00:00:00 when compared.
  const CTavTime midnight = Parse("23:00:00").Add(Interval(kTavIvHour, 0, 0, 1, 0, 0));
  EXPECT_TRUE(midnight.IsEqual(Parse("00:00:00")));
  EXPECT_EQ((Interval(kTavIvHour, 0, 0, 2, 0, 0) + Parse("23:00:00")).Hour(), 1);
}

TEST(TimeArithmetic, ZoneIsCopiedAndLocalTimeMoves) {
  CTavTime t(0, Zone(0, 2, 0));
  ASSERT_EQ(t.SetTime(23, 30, 0), 1);
  const CTavTime r = t.Add(Interval(kTavIvHour, 0, 0, 1, 0, 0));
  // The local clock passes midnight, 23:30 to 00:30, while the universal time goes from 21:30 to
  // 22:30 and does not wrap.
  EXPECT_EQ(r.Hour(), 0);
  EXPECT_EQ(r.Minute(), 30);
  EXPECT_EQ(r.TimeZone().Seconds(), 7200.0);
  EXPECT_EQ(r.DatetimeCode(), kTavDtTime) << "the expression's type gives the flag";
}

TEST(TimeArithmetic, DayFieldsNullsAndHugeIntervals) {
  const CTavTime t = Parse("10:00:00");
  // The qualifier decides, not the amount: one day of seconds would bring the time back to where
  // it was, but an interval type with a DAY field is refused all the same.
  for (int32_t code : {kTavIvDay, kTavIvDayToHour, kTavIvDayToMinute, kTavIvDayToSecond}) {
    CTavIntervalDT day(code, 6);
    day.SetSignedSeconds(86400);
    EXPECT_EQ(RaisedBy([&] { t.Add(day); }), kBadArguments) << code;
    EXPECT_EQ(RaisedBy([&] { t.Subtract(day); }), kBadArguments) << code;
  }
  // A NULL on either side gives a NULL result and not a raise.
  EXPECT_TRUE(CTavTime().Add(Interval(kTavIvHour, 0, 0, 1, 0, 0)).IsNull());
  EXPECT_TRUE(t.Add(CTavIntervalDT(kTavIvHour, 2)).IsNull());
  // The largest total an interval may hold wraps at once.
  CTavIntervalDT huge(kTavIvSecond, 6);
  ASSERT_EQ(huge.SetSignedSeconds(CTavIntervalDT::kMaxStored), 1);
  const CTavTime r = t.Add(huge);
  EXPECT_FALSE(r.IsNull());
  // The expected text adds just the remainder of the total after whole days. fmod computes it
  // exactly, and being below 86400 it fits the six digits that Interval allows for seconds.
  EXPECT_EQ(Text(r), Text(Parse("10:00:00").Add(
                         Interval(kTavIvSecond, 0, 0, 0, 0, std::fmod(CTavIntervalDT::kMaxStored, 86400.0)))));
}

TEST(TimeArithmetic, DifferenceIsUniversalAndSigned) {
  CTavTime east(0, Zone(0, 2, 0));
  ASSERT_EQ(east.SetTime(12, 0, 0), 1);  // 10:00 universal
  const CTavTime plain = Parse("11:30:00");
  const CTavIntervalDT templ(kTavIvHourToSecond, 2, 0);
  // 10:00 universal minus 11:30 is 36000 - 41400 = -5400 seconds. The sign is reported by
  // IsNegative and the amount by Seconds, and the template gives the qualifier of the result.
  const CTavIntervalDT d = east.Difference(plain, templ);
  ASSERT_FALSE(d.IsNull());
  EXPECT_EQ(d.IsNegative(), 1);
  EXPECT_EQ(d.Seconds(), 5400.0);
  EXPECT_EQ(d.IntervalCode(), kTavIvHourToSecond);
  EXPECT_TRUE(CTavTime().Difference(plain, templ).IsNull());
  EXPECT_EQ(plain.Difference(east, templ).IsNegative(), 0);
}

// --- Comparison --------------------------------------------------------------------------

TEST(TimeComparison, TimesCloserThanHalfAUnitAreEqual) {
  struct Case {
    const char* name;
    CTavTime a, b;
    // Expected answers in the order in which the loop calls the comparisons. In the second row the
    // finer side has one place, so the tolerance is 0.05 and a gap of 0.4 counts. In the first row
    // 10:00:00.4 was already rounded to 10:00:00 by Parse.
    int greater, greaterEqual, equal, lessEqual, less, notEqual;
  } cases[] = {
      {"stored the same at precision 0", Parse("10:00:00"), Parse("10:00:00.4"), 0, 1, 1, 1, 0, 0},
      {"finer precision sets the tolerance", Parse("10:00:00"), Parse("10:00:00.4", 1), 0, 0, 0, 1, 1, 1},
      {"later is greater", Parse("10:00:01"), Parse("10:00:00"), 1, 1, 0, 0, 0, 1},
      {"zones meet in universal time", CTavTime(Parse("10:00:00+01:00")), Parse("09:00:00+00:00"), 0, 1, 1, 1, 0,
       0},
      {"NULL answers 0 everywhere", CTavTime(), Parse("10:00:00"), 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IsGreater(c.b), c.greater) << c.name;
    EXPECT_EQ(c.a.IsGreaterEqual(c.b), c.greaterEqual) << c.name;
    EXPECT_EQ(c.a.IsEqual(c.b), c.equal) << c.name;
    EXPECT_EQ(c.a.IsLessEqual(c.b), c.lessEqual) << c.name;
    EXPECT_EQ(c.a.IsLess(c.b), c.less) << c.name;
    // With a NULL operand this is 0 as well, so IsNotEqual must not be replaced by a negated
    // IsEqual.
    EXPECT_EQ(c.a.IsNotEqual(c.b), c.notEqual) << c.name;
  }
}

// --- Value records and the factory ----------------------------------------------------

TEST(TimeMarshal, NullTimeKeepsItsTypeThroughTheFactory) {
  CTavTime t(3);
  t.SetWithTimeZone(1);
  const std::vector<uint8_t> record = Marshalled(t);
  CTavMessage m;
  m.AttachRecord(record.data(), uint32_t(record.size()));
  // Field 0 carries the precision, 1 the zone flag, 2 the seconds and 3 the zone. A NULL value
  // leaves out fields 2 and 3, and their absence is what makes the reader restore a NULL.
  EXPECT_EQ(m.Find(0), 1);
  EXPECT_EQ(m.Find(1), 1);
  EXPECT_EQ(m.Find(2), 0);
  EXPECT_EQ(m.Find(3), 0);

  std::vector<uint8_t> frame = FrameRecord(t);
  CTavMessage r;
  r.AttachRecord(frame.data(), uint32_t(frame.size()));
  std::unique_ptr<CTavValue> back(TavValueFromMessage(r, 10));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsNull());
  EXPECT_EQ(back->DatetimeCode(), kTavDtTimeTz);
  EXPECT_EQ(back->TimePrecision(), 3);
  CTavUcStr type;
  back->PrintType(&type);
  EXPECT_EQ(Narrow(type), "TIME(3) WITH TIME ZONE");

  CTavTime plain;
  // Precision 0 and no zone flag are what a reader assumes when the fields are absent, so there is
  // nothing to write.
  EXPECT_TRUE(Marshalled(plain).empty()) << "TIME(0) NULL writes nothing";
}

TEST(TimeMarshal, ValueComesBackEqual) {
  CTavTime t(2, Zone(1, 3, 30));
  ASSERT_EQ(t.SetTime(23, 45, 10.25), 1);
  std::vector<uint8_t> frame = FrameRecord(t);
  CTavMessage r;
  r.AttachRecord(frame.data(), uint32_t(frame.size()));
  std::unique_ptr<CTavValue> back(TavValueFromMessage(r, 10));
  ASSERT_NE(back, nullptr);
  auto* time = dynamic_cast<CTavTime*>(back.get());
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(Text(*time), "23:45:10.25-03:30");
  // Compared without tolerance, since the universal seconds travel as a double: 23:45:10.25 +
  // 3:30, less one day, is 03:15:10.25, or 11710.25.
  EXPECT_EQ(time->UniversalSeconds(), t.UniversalSeconds());
  EXPECT_TRUE(time->IsEqual(t));
  EXPECT_EQ(time->TimePrecision(), 2);
}

TEST(TimeMarshal, RecordsThatCannotBeATimeAreRefused) {
  // Builds the interval record nested in field 3 of a time: qualifier, precision, a sign written
  // just for negative values, and the total seconds.
  const auto zoneRecord = [](double seconds, int32_t code, int negative) {
    return WriteRecord([&](CTavMessage& m) {
      m.PutInt(0, code);
      m.PutUInt(1, 2);
      if (negative) m.PutInt(3, 1);
      m.PutDouble(4, seconds);
    });
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"NaN seconds", WriteRecord([](CTavMessage& m) { m.PutDouble(2, std::nan("")); })},
      {"infinite seconds",
       WriteRecord([](CTavMessage& m) { m.PutDouble(2, std::numeric_limits<double>::infinity()); })},
      {"negative seconds", WriteRecord([](CTavMessage& m) { m.PutDouble(2, -1.0); })},
      {"a whole day of seconds", WriteRecord([](CTavMessage& m) { m.PutDouble(2, 86400.0); })},
      {"precision 7", WriteRecord([](CTavMessage& m) { m.PutShort(0, 7); })},
      {"negative precision", WriteRecord([](CTavMessage& m) { m.PutShort(0, -1); })},
      {"flag 2", WriteRecord([](CTavMessage& m) { m.PutShort(1, 2); })},
      {"zone of another qualifier", WriteRecord([&](CTavMessage& m) {
         // Valid seconds are written so that the zone alone is the reason for the refusal; the two
         // cases below do the same.
         m.PutDouble(2, 0.0);
         const std::vector<uint8_t> z = zoneRecord(3600, kTavIvHour, 0);
         m.PutBytes(3, z.data(), uint32_t(z.size()));
       })},
      {"zone beyond -12:59", WriteRecord([&](CTavMessage& m) {
         m.PutDouble(2, 0.0);
         // Thirteen hours with the sign set is -13:00, one minute past the western end of the
         // range.
         const std::vector<uint8_t> z = zoneRecord(13 * 3600, kTavIvHourToMinute, 1);
         m.PutBytes(3, z.data(), uint32_t(z.size()));
       })},
      {"zone with a part of a minute", WriteRecord([&](CTavMessage& m) {
         m.PutDouble(2, 0.0);
         // 3630 seconds are one hour and half a minute, which HOUR TO MINUTE cannot express.
         const std::vector<uint8_t> z = zoneRecord(3630, kTavIvHourToMinute, 0);
         m.PutBytes(3, z.data(), uint32_t(z.size()));
       })},
      {"seconds of another type", WriteRecord([](CTavMessage& m) { m.PutLong(2, 5); })},
  };
  for (const Case& c : cases) {
    CTavTime t = Parse("10:00:00");
    EXPECT_EQ(RaisedBy([&] { t.Unmarshal(c.record.data(), uint32_t(c.record.size())); }), kInternal) << c.name;
    // A refused record must leave the old value and precision in place, so nothing may be stored
    // until the whole record has been checked.
    EXPECT_EQ(Text(t), "10:00:00") << c.name;
    EXPECT_EQ(t.TimePrecision(), 0) << c.name;
  }
}

// --- Conversions ------------------------------------------------------------------------

TEST(TimeConversions, AssignTakesTextTimesAndTimestamps) {
  CTavTime t(2);
  CTavChar text(20);
  ASSERT_EQ(text.SetString(CTavUcStr("12:30:05.25")), 1);
  ASSERT_EQ(t.Assign(&text), 1);
  EXPECT_EQ(Text(t), "12:30:05.25");

  CTavTime coarse(0);
  ASSERT_EQ(coarse.Assign(&t), 1);
  EXPECT_EQ(Text(coarse), "12:30:05") << "re-rounded to the target's precision";
  EXPECT_EQ(coarse.TimePrecision(), 0);

  CTavTimestamp ts;
  ASSERT_EQ(ts.SetTimestamp(1994, 10, 5, 8, 15, 0), 1);
  // The time of day is taken from the timestamp and its date is dropped. A plain date, tried
  // below, has no time of day and is refused.
  ASSERT_EQ(t.Assign(&ts), 1);
  EXPECT_EQ(Text(t), "08:15:00");

  CTavDate date;
  date.SetDate(1994, 10, 5);
  EXPECT_EQ(RaisedBy([&] { t.Assign(&date); }), k37155);
  CTavInteger number;
  number.SetLong(5);
  EXPECT_EQ(RaisedBy([&] { t.Assign(&number); }), k37155);
  CTavTime null;
  // Assigning a NULL succeeds with 1, and the target becomes NULL instead of keeping 08:15:00.
  ASSERT_EQ(t.Assign(&null), 1);
  EXPECT_TRUE(t.IsNull());
}

TEST(TimeConversions, AssignableAndCastableKinds) {
  const CTavTime t;
  CTavTimestamp ts;
  CTavDate date;
  CTavChar text(5);
  CTavTime withZone;
  withZone.SetWithTimeZone(1);
  EXPECT_EQ(t.IsAssignable(&withZone), 1);
  // IsAssignable says 0 for a timestamp and IsCastable says 1, although Assign itself converts
  // one. The two questions must be kept apart when one of them is changed.
  EXPECT_EQ(t.IsAssignable(&ts), 0);
  EXPECT_EQ(t.IsCastable(&ts), 1);
  EXPECT_EQ(t.IsCastable(&text), 1);
  EXPECT_EQ(t.IsCastable(&date), 0);
  EXPECT_EQ(t.IsAssignable(nullptr), 0);
  EXPECT_EQ(t.IsComparable(&withZone), 1);
  EXPECT_EQ(t.IsComparable(&ts), 0);
}

TEST(TimeTypes, ResultTypesOfTimeArithmeticAreTime6) {
  for (int32_t subcode : {kTavDtTime, kTavDtTimeTz}) {
    std::unique_ptr<CTavValue> made(TavNewDatetimeResult(subcode));
    ASSERT_NE(made, nullptr) << subcode;
    EXPECT_EQ(made->DatetimeCode(), subcode);
    EXPECT_EQ(made->TimePrecision(), 6);
    EXPECT_TRUE(made->IsNull());
  }
  CTavTime t;
  t.SetWithTimeZone(1);
  const CTavIntervalDT hour(kTavIvHour, 2);
  // Neither operand holds a value here: AddType works from the types alone, and the zone flag of
  // the result follows the time operand.
  std::unique_ptr<CTavValue> sum(t.AddType(&hour));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->DatetimeCode(), kTavDtTimeTz);
  const CTavIntervalDT day(kTavIvDay, 2);
  // For a type with a DAY field the answer is a null pointer, where Add raises. The temporary
  // unique_ptr frees the object should one be returned after all.
  EXPECT_EQ(std::unique_ptr<CTavValue>(t.AddType(&day)), nullptr);
}

}  // namespace
