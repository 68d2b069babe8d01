// Tests of DATE values and the datetime base: the calendar, text and raw
// forms, setters, month and day arithmetic, differences, comparisons, the
// value record, conversions, the family's type rules and today's date.
#include "tav/values/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/datetime.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/stubs.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;
using tavtest::Posted;

// The hexadecimal value is built from the five digits of the name: the first two become the high
// byte as they stand, the last three are a decimal number in the low byte. So 22 and 015 give
// 0x220F, 22 and 028 give 0x221C, and 37 and 155 give 0x379B. Follow the same scheme when adding a
// code.
constexpr TavConditionCode k22007 = 0x2207;
constexpr TavConditionCode k22008 = 0x2208;
constexpr TavConditionCode k22015 = 0x220F;
constexpr TavConditionCode k22018 = 0x2212;
constexpr TavConditionCode k22028 = 0x221C;
constexpr TavConditionCode k37155 = 0x379B;
constexpr TavConditionCode kBadArguments = 0xA00B;
constexpr TavConditionCode kInternal = 0xA00C;

using Codes = std::vector<TavConditionCode>;

// The text form, "NULL" when GetText answers 0.
std::string Text(const CTavDate& d) {
  // The longest text a DATE has here is "65535-12-31", 11 characters and the zero byte, so 32
  // bytes never cut it.
  char buffer[32] = {};
  // A NULL date makes GetText answer 0. Turning that into the word NULL lets a test compare one
  // string and still tell a missing value from a date.
  if (d.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

// Builds a date through SetDate, so the fields must form a real calendar date. The check is an
// EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one.
CTavDate Date(uint16_t y, uint16_t m, uint16_t d) {
  CTavDate date;
  // The streamed numbers name the date on failure, since the reported line is this helper's and
  // not that of the calling test.
  EXPECT_EQ(date.SetDate(y, m, d), 1) << y << "-" << m << "-" << d;
  return date;
}

// A date from its text form.
CTavDate Parse(const char* text) {
  // Goes through SetText, so tests that start from Parse also depend on the text reader.
  CTavDate date;
  // SetText takes the size of the buffer, not the length of the string; the added 1 counts the
  // zero byte at the end.
  EXPECT_EQ(date.SetText(text, int32_t(std::strlen(text)) + 1), 1) << text;
  return date;
}

// Makes an INTERVAL MONTH of n months. With a leading precision of 6 the magnitude may have six
// digits, so n runs from -999999 to 999999, the ends that the month arithmetic test uses.
CTavIntervalYM Months(int32_t n) {
  CTavIntervalYM v(kTavIvMonth, 6);
  // The sign travels apart from the magnitude: -14 becomes sign 1, 0 years, 14 months. The
  // magnitude is unsigned, so n has to be negated before the cast.
  EXPECT_EQ(v.SetFields(n < 0 ? 1 : 0, 0, uint32_t(n < 0 ? -n : n)), 1);
  return v;
}

// Sets the interval from one signed total in seconds, which lets a test state parts of a day and
// negative amounts directly: 36 * 3600.0 is a day and a half. The code parameter puts the same
// amount under another interval type, such as HOUR, to test rules that look at the type and not at
// the amount.
CTavIntervalDT Seconds(double s, int32_t code = kTavIvDayToSecond) {
  CTavIntervalDT v(code, 6, 0);
  EXPECT_EQ(v.SetSignedSeconds(s), 1);
  return v;
}

// Makes an INTERVAL DAY, the one day-time type that may stand to the left of a date in an
// addition, and the one that AddType accepts.
CTavIntervalDT Days(int32_t n) {
  CTavIntervalDT v(kTavIvDay, 6);
  EXPECT_EQ(v.SetValue(double(n)), 1);
  return v;
}

// Test-local stand-ins for TIME and TIMESTAMP values: a datetime of a
// given subcode with fixed fields.
class StubDatetime : public CTavDatetime {
 public:
  // The date fields default to 0, which is no real date; tests that look just at the subcode leave
  // them so, while the assignment test passes a real date.
  explicit StubDatetime(int32_t subcode, uint16_t y = 0, uint16_t m = 0, uint16_t d = 0)
      : mSubcode(subcode), mY(y), mM(m), mD(d) {
    // Marks the stub as holding a value, so that an assignment from it reaches the checks of its
    // kind and copies its fields instead of being treated as NULL.
    SetNotNull();
  }
  TEST_VALUE_STUBS(StubDatetime, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return mSubcode; }
  uint16_t Year() const override { return mY; }
  uint16_t Month() const override { return mM; }
  uint16_t Day() const override { return mD; }
  uint16_t Hour() const override { return 0; }
  uint16_t Minute() const override { return 0; }
  double Second() const override { return 0.0; }

 private:
  int32_t mSubcode;
  uint16_t mY, mM, mD;
};

// --- Calendar ----------------------------------------------------------------------------

TEST(DateCalendar, LeapYearsFollowTheGregorianRuleWithYearZeroLeap) {
  struct Case {
    const char* name;
    // The parameter is wider than 16 bits and must be used in full. 70100 divides by 100 but not
    // by 400, so it is a common year; cut to 16 bits it would be 4564, which divides by 4 and not
    // by 100, and would wrongly come out as leap.
    uint32_t year;
    int16_t leap;
  } cases[] = {
      {"year 0", 0, 1},          {"year 1", 1, 0},          {"year 4", 4, 1},
      {"century 100", 100, 0},   {"400 years", 400, 1},     {"1900", 1900, 0},
      {"2000", 2000, 1},         {"1996", 1996, 1},         {"1995", 1995, 0},
      {"last year 65535", 65535, 0}, {"65200", 65200, 1},  {"beyond 16 bits", 70100, 0},
  };
  // The answer is compared with exactly 0 or 1, so returning some other nonzero value for a leap
  // year would fail.
  for (const Case& c : cases) EXPECT_EQ(TavIsLeapYear(c.year), c.leap) << c.name;
}

// The first argument is the month index, year * 12 + month - 1, so index 0 is January of year 0
// and index 12 is January of year 1. Day numbers start at 1, not 0.
TEST(DateCalendar, DayNumbersCountFromTheFirstOfJanuaryOfYearZero) {
  EXPECT_EQ(TavDateDayNumber(0, 1), 1);
  EXPECT_EQ(TavDateDayNumber(1, 1), 32);
  // January gives 31 days and February of year 0 gives 29, so 1 March is day 31 + 29 + 1 = 61.
  EXPECT_EQ(TavDateDayNumber(2, 1), 61) << "February of year 0 has 29 days";
  EXPECT_EQ(TavDateDayNumber(12, 1), 367) << "year 0 has 366 days";
  // Index 1200 is January of year 100. The years 0 to 99 hold 25 leap years, 0, 4 and so on up to
  // 96, which gives 1 + 36500 + 25 = 36526. Year 100 itself has not begun to count, so its own
  // length plays no part in this sum.
  EXPECT_EQ(TavDateDayNumber(1200, 1), 1 + 100 * 365 + 25) << "year 100 is not a leap year";
}

// The step count is unsigned and the direction lies in the function called. The long steps check
// the leap rule as a sum: 400 years are 400 * 365 + 97 = 146097 days, and 366 days back from 1
// January of year 1 is the first day of year 0.
TEST(DateCalendar, DayStepsCrossMonthsYearsAndLeapDays) {
  struct Case {
    const char* name;
    const char* from;
    bool forward;
    uint64_t n;
    const char* to;
  } cases[] = {
      {"zero days leave the date", "1994-03-05", true, 0, "1994-03-05"},
      {"zero days backward too", "1994-03-05", false, 0, "1994-03-05"},
      {"5 March minus 5 days", "1994-03-05", false, 5, "1994-02-28"},
      {"leap February", "1996-03-01", false, 1, "1996-02-29"},
      {"into a leap day", "1996-02-28", true, 1, "1996-02-29"},
      {"year end", "1994-12-31", true, 1, "1995-01-01"},
      {"back over new year", "1995-01-01", false, 1, "1994-12-31"},
      {"a whole leap year", "1996-01-01", true, 366, "1997-01-01"},
      {"400 years", "2000-01-01", true, 146097, "2400-01-01"},
      {"back to the first day", "0001-01-01", false, 366, "0000-01-01"},
      {"to the last day", "65535-12-30", true, 1, "65535-12-31"},
  };
  for (const Case& c : cases) {
    const CTavDate from = Parse(c.from);
    // The outputs start at 7 so that a step that answers 1 without storing its result shows up,
    // most of all in the cases of zero days.
    uint32_t mi = 7;
    uint16_t day = 7;
    const int ok = c.forward ? TavDateAddDays(from.MonthIndex(), from.Day(), c.n, &mi, &day)
                             : TavDateSubtractDays(from.MonthIndex(), from.Day(), c.n, &mi, &day);
    ASSERT_EQ(ok, 1) << c.name;
    // The month index is split back into year and month, and the result is rebuilt with SetDate.
    // That adds a second check: a step that gave a day its month does not have would be refused
    // there before the texts are compared.
    EXPECT_EQ(Text(Date(uint16_t(mi / 12), uint16_t(mi % 12 + 1), day)), c.to) << c.name;
  }
}

// Leaving the calendar at the lower end raises 22028 and at the upper end 22008. 1 January 1994 is
// day 728295, so a million days back falls before day 1.
TEST(DateCalendar, DayStepsPastTheCalendarEndsRaiseInsteadOfWrapping) {
  struct Case {
    const char* name;
    const char* from;
    bool forward;
    // The range test has to come before any plain 64-bit sum. Adding UINT64_MAX wraps round to one
    // less than the start, which would pass for the day before, and subtracting it wraps to the
    // day after.
    uint64_t n;
    TavConditionCode code;
  } cases[] = {
      {"before 1 January of year 0", "0000-01-01", false, 1, k22028},
      {"far before", "1994-01-01", false, 1000000, k22028},
      {"the largest count backward", "1994-01-01", false, UINT64_MAX, k22028},
      {"after 31 December 65535", "65535-12-31", true, 1, k22008},
      {"the largest count forward", "1994-01-01", true, UINT64_MAX, k22008},
  };
  for (const Case& c : cases) {
    const CTavDate from = Parse(c.from);
    uint32_t mi = 7;
    uint16_t day = 7;
    EXPECT_EQ(RaisedBy([&] {
                c.forward ? TavDateAddDays(from.MonthIndex(), from.Day(), c.n, &mi, &day)
                          : TavDateSubtractDays(from.MonthIndex(), from.Day(), c.n, &mi, &day);
              }),
              c.code)
        << c.name;
    // The value 7 from before the call must survive, so the functions may store their outputs just
    // after the range check has passed.
    EXPECT_EQ(mi, 7u) << c.name << ": outputs untouched";
    EXPECT_EQ(day, 7u) << c.name;
  }
}

// A start date that does not exist is a bad argument, a different condition from a step that
// leaves the calendar. 23937 is October 1994 and 23938 is November 1994, which has 30 days.
TEST(DateCalendar, DayStepsRefuseDatesOutsideTheCalendar) {
  struct Case {
    const char* name;
    uint32_t monthIndex;
    uint16_t day;
  } cases[] = {
      {"day 0", 23937, 0},
      {"31 November", 23938, 31},
      {"month index past year 65535", kTavDateMaxMonthIndex + 1, 1},
  };
  for (const Case& c : cases) {
    uint32_t mi = 7;
    uint16_t day = 7;
    // The start must be checked before the step is taken, because the sum could hide the error.
    // Day 0 plus 1 would look like the first of the month.
    EXPECT_EQ(RaisedBy([&] { TavDateAddDays(c.monthIndex, c.day, 1, &mi, &day); }), kBadArguments) << c.name;
    // The same holds backward: 31 November minus 1 would look like 30 November, and the first day
    // after the calendar minus 1 like 31 December 65535.
    EXPECT_EQ(RaisedBy([&] { TavDateSubtractDays(c.monthIndex, c.day, 1, &mi, &day); }), kBadArguments) << c.name;
    EXPECT_EQ(mi, 7u) << c.name;
  }
}

// --- Setters -------------------------------------------------------------------------------

TEST(DateSetters, SetDateChecksDayMonthAndLeapFebruary) {
  struct Case {
    const char* name;
    uint16_t y, m, d;
    bool ok;
  } cases[] = {
      {"ordinary", 1994, 10, 5, true},    {"day 0", 1994, 10, 0, false},
      {"month 0", 1994, 0, 5, false},     {"month 13", 1994, 13, 5, false},
      {"31 April", 1994, 4, 31, false},   {"30 April", 1994, 4, 30, true},
      {"29 Feb 1996", 1996, 2, 29, true}, {"29 Feb 1995", 1995, 2, 29, false},
      {"29 Feb 1900", 1900, 2, 29, false}, {"29 Feb 2000", 2000, 2, 29, true},
      {"29 Feb year 0", 0, 2, 29, true},  {"last day", 65535, 12, 31, true},
      {"day 32", 1994, 1, 32, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a date that differs from the others in the table, so both a missing
    // store and a partial one are visible afterwards.
    CTavDate d = Date(2001, 2, 3);
    // The result is the code of the condition raised inside the lambda, or 0 when it ran to its
    // end without one.
    const TavConditionCode code = RaisedBy([&] { d.SetDate(c.y, c.m, c.d); });
    if (c.ok) {
      EXPECT_EQ(code, 0u) << c.name;
      EXPECT_EQ(d.Year(), c.y) << c.name;
      EXPECT_EQ(d.Month(), c.m) << c.name;
      EXPECT_EQ(d.Day(), c.d) << c.name;
    } else {
      EXPECT_EQ(code, k22007) << c.name;
      // SetDate must check year, month and day together before it stores any of them. A store made
      // field by field would leave a mixture such as 1995-02-03 after a refused 29 February 1995.
      EXPECT_EQ(Text(d), "2001-02-03") << c.name << ": unchanged";
    }
  }
}

// A refused date must not clear the NULL state either: the object looks untouched after the raise,
// and the next valid SetDate works as on a new one.
TEST(DateSetters, FailedSetDateKeepsANullValueNull) {
  CTavDate d;
  EXPECT_EQ(RaisedBy([&] { d.SetDate(1995, 2, 29); }), k22007);
  EXPECT_TRUE(d.IsNull());
  EXPECT_EQ(d.SetDate(1995, 2, 28), 1);
  EXPECT_FALSE(d.IsNull());
}

// Each setter changes one field and checks it against the two that stay. A day that does not fit
// is refused, not moved to the end of the month: 31 March set to April raises 22007 and does not
// become 30 April.
TEST(DateSetters, FieldSettersCheckTheirDayAndRefuseNull) {
  struct Case {
    const char* name;
    const char* start;
    // Any letter other than y and m selects SetDay in the call below, so a mistyped letter in a
    // new case would test the wrong setter.
    char field;  // 'y', 'm', 'd'
    uint16_t value;
    const char* expect;  // the date after, or nullptr for 22007 (unchanged)
  } cases[] = {
      {"year kept month and day", "1994-10-05", 'y', 2001, "2001-10-05"},
      {"leap day to a leap year", "1996-02-29", 'y', 2000, "2000-02-29"},
      {"leap day to a common year", "1996-02-29", 'y', 1995, nullptr},
      {"month", "1994-10-05", 'm', 12, "1994-12-05"},
      {"month 0", "1994-10-05", 'm', 0, nullptr},
      {"month 13", "1994-10-05", 'm', 13, nullptr},
      {"31st into April", "1994-03-31", 'm', 4, nullptr},
      {"29th into a common February", "1995-01-29", 'm', 2, nullptr},
      {"29th into a leap February", "1996-01-29", 'm', 2, "1996-02-29"},
      {"day", "1994-10-05", 'd', 31, "1994-10-31"},
      {"day 0", "1994-10-05", 'd', 0, nullptr},
      {"day beyond the month", "1994-11-05", 'd', 31, nullptr},
      {"leap day", "2000-02-05", 'd', 29, "2000-02-29"},
  };
  for (const Case& c : cases) {
    CTavDate d = Parse(c.start);
    const TavConditionCode code = RaisedBy([&] {
      const int ok = c.field == 'y' ? d.SetYear(c.value) : c.field == 'm' ? d.SetMonth(c.value) : d.SetDay(c.value);
      // This line runs when the setter returns normally. When a condition is raised, the lambda is
      // left before it, and the code alone decides the case.
      EXPECT_EQ(ok, 1) << c.name;
    });
    if (c.expect) {
      EXPECT_EQ(code, 0u) << c.name;
      EXPECT_EQ(Text(d), c.expect) << c.name;
    } else {
      EXPECT_EQ(code, k22007) << c.name;
      EXPECT_EQ(Text(d), c.start) << c.name << ": unchanged";
    }
  }
  // With a NULL value there are no other fields to check the new one against, so the setters
  // answer 0 and the date stays NULL.
  CTavDate null;
  EXPECT_EQ(null.SetYear(1994), 0);
  EXPECT_EQ(null.SetMonth(1), 0);
  EXPECT_EQ(null.SetDay(1), 0);
  EXPECT_TRUE(null.IsNull());
}

TEST(DateSetters, FieldRecordsTravelBothWaysAndAFailureLeavesNull) {
  // The reserved field holds a nonzero pattern on the way in, to show that SetFields neither
  // refuses nor keeps it; GetFields below writes 0 there.
  TavDateRecord in{1994, 10, 5, 0xBEEF};
  CTavDate d;
  EXPECT_EQ(d.SetFields(&in), 1) << "the reserved field is not read";
  EXPECT_EQ(Text(d), "1994-10-05");
  // The fields start with values that differ from the expected ones, so each one must really be
  // written, the reserved field included.
  TavDateRecord out{1, 2, 3, 4};
  EXPECT_EQ(d.GetFields(&out), 1);
  EXPECT_EQ(out.year, 1994);
  EXPECT_EQ(out.month, 10);
  EXPECT_EQ(out.day, 5);
  EXPECT_EQ(out.reserved, 0);

  // This path differs from SetDate: there a refused date keeps the old value, here the date that
  // was 1994-10-05 is NULL afterwards. Callers cannot count on the old value after a failed
  // SetFields.
  TavDateRecord bad{1995, 2, 29, 0};
  EXPECT_EQ(RaisedBy([&] { d.SetFields(&bad); }), k22007);
  EXPECT_TRUE(d.IsNull()) << "a failed record leaves the value NULL";
  // A NULL date and a null pointer both make the record functions answer 0, so the answer does not
  // tell which of them was the cause.
  EXPECT_EQ(d.GetFields(&out), 0);
  EXPECT_EQ(d.SetFields(nullptr), 0);
  EXPECT_EQ(d.GetFields(nullptr), 0);
}

// --- Text -------------------------------------------------------------------------------

TEST(DateText, SetTextReadsThreeNumbersStrictly) {
  struct Case {
    const char* name;
    std::string text;
    const char* expect;  // resulting text, or nullptr for a refusal
    // The order counts. Text of the right shape with an impossible date first posts 22007 from the
    // calendar check and then 22018 from the text reader. Wrong shape, or a number beyond 16 bits,
    // posts 22018 alone, as it never gets as far as the calendar check.
    Codes posted;
  } cases[] = {
      {"leap day 1996", "1996-02-29", "1996-02-29", {}},
      {"no leap day 1995", "1995-02-29", nullptr, {k22007, k22018}},
      {"leap day 2000", "2000-02-29", "2000-02-29", {}},
      {"no leap day 1900", "1900-02-29", nullptr, {k22007, k22018}},
      {"leap day of year 0", "0000-02-29", "0000-02-29", {}},
      {"short fields", "1994-1-5", "1994-01-05", {}},
      {"leading blank, trailing letters", " 1994-01-05abc", "1994-01-05", {}},
      {"white space before each number", "\t1994-\n01- 05", "1994-01-05", {}},
      {"plus signs", "+1994-+1-+5", "1994-01-05", {}},
      {"slashes", "1994/01/05", nullptr, {k22018}},
      {"two numbers", "94-01", nullptr, {k22018}},
      {"month 13", "1994-13-01", nullptr, {k22007, k22018}},
      {"month 0", "1994-00-10", nullptr, {k22007, k22018}},
      {"blank before a hyphen", "1994 -01-05", nullptr, {k22018}},
      {"empty", "", nullptr, {k22018}},
      {"a trailing hyphen", "1994-01-", nullptr, {k22018}},
      {"year -1 is 65535", "-1-01-01", "65535-01-01", {}},
      {"five-digit year", "40000-06-07", "40000-06-07", {}},
      {"year beyond 16 bits", "70000-01-01", nullptr, {k22018}},
      {"a day beyond 16 bits does not wrap to 5", "1994-01-65541", nullptr, {k22018}},
      {"a huge number", "99999999999-01-01", nullptr, {k22018}},
      {"no hexadecimal", "0x10-01-01", nullptr, {k22018}},
      {"only the first 64 bytes count", std::string(58, ' ') + "1994-01-05", nullptr, {k22018}},
  };
  for (const Case& c : cases) {
    // A new collector for each case keeps the conditions of earlier cases out of the comparison.
    Posted posted;
    CTavDate d = Date(2001, 2, 3);
    // The number cases rest on checking before narrowing: 65541 is 65536 + 5 and would become day
    // 5 if cut to 16 bits first. A year of -1 is accepted and becomes 65535. In the case with 58
    // leading blanks, 64 bytes leave room for no more than "1994-0", which has too few numbers.
    const TavConditionCode code =
        RaisedBy([&] { EXPECT_EQ(d.SetText(c.text.c_str(), int32_t(c.text.size()) + 1), 1) << c.name; });
    EXPECT_EQ(posted.All(), c.posted) << c.name;
    // A case counts as accepted when it has an expected text and an empty list of codes, so fill
    // in both members consistently when adding one.
    if (c.expect && c.posted.empty()) {
      EXPECT_EQ(code, 0u) << c.name;
      EXPECT_EQ(Text(d), c.expect) << c.name;
    } else {
      // The condition that reaches the caller is 22018 even where 22007 was posted first; code
      // that catches it sees one condition for every refused text of this table.
      EXPECT_EQ(code, k22018) << c.name;
      EXPECT_EQ(Text(d), "2001-02-03") << c.name << ": unchanged";
    }
  }
}

TEST(DateText, SetTextStopsAtItsSizeAndAtAZeroByte) {
  CTavDate d;
  // Seven bytes hold "1994-01" and no zero byte, so the size alone has to end the reading. The day
  // is then missing.
  EXPECT_EQ(RaisedBy([&] { d.SetText("1994-01-05", 7); }), k22018) << "only 1994-01 is read";
  // The opposite case: the literal has 14 bytes with its final zero, far fewer than the stated 64,
  // so the zero byte after the day must end the reading before the size does.
  EXPECT_EQ(d.SetText("1994-01-05\0" "99", 64), 1);
  EXPECT_EQ(Text(d), "1994-01-05");
  // A null pointer or a size of 0 counts as text without a date and raises 22018, unlike GetText,
  // which answers 0 for such arguments.
  EXPECT_EQ(RaisedBy([&] { d.SetText(nullptr, 10); }), k22018);
  EXPECT_EQ(RaisedBy([&] { d.SetText("1994-01-05", 0); }), k22018);
}

TEST(DateText, TextFormPadsYearsToFourDigitsAndCutsToTheBuffer) {
  struct Case {
    const char* name;
    uint16_t y, m, d;
    // The size includes the zero byte: 11 is just enough for the ten characters of "1994-10-05",
    // and 5 leaves the four characters "1994". A cut text still gives the answer 1, so the answer
    // does not tell whether the text is complete.
    int32_t size;
    const char* text;
  } cases[] = {
      {"ordinary", 1994, 10, 5, 32, "1994-10-05"},
      {"year 5", 5, 1, 2, 32, "0005-01-02"},
      {"year 0", 0, 2, 29, 32, "0000-02-29"},
      {"five digits above 9999", 12345, 6, 7, 32, "12345-06-07"},
      {"last day", 65535, 12, 31, 32, "65535-12-31"},
      {"cut to size - 1", 1994, 10, 5, 5, "1994"},
      {"exactly the text", 1994, 10, 5, 11, "1994-10-05"},
      {"size 1 gives the empty text", 1994, 10, 5, 1, ""},
  };
  for (const Case& c : cases) {
    const CTavDate d = Date(c.y, c.m, c.d);
    char buffer[32];
    // Filling the buffer with x exposes a missing zero byte, because the comparison would then
    // read on into the x characters.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(d.GetText(buffer, c.size), 1) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name;
  }
  CTavDate null;
  char buffer[8] = "xxxxxxx";
  // For a NULL date the answer is 0, but the buffer still gets an empty text, so a caller that
  // ignores the answer does not read old contents.
  EXPECT_EQ(null.GetText(buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(Date(1994, 1, 1).GetText(nullptr, 8), 0);
  EXPECT_EQ(Date(1994, 1, 1).GetText(buffer, 0), 0);
}

TEST(DateText, StringsLiteralsAndTypeName) {
  CTavDate d;
  CTavUcStr s;
  // PrintLiteral answers 0 for NULL and yet writes a usable text, the word null. Test the text
  // here, not just the answer.
  EXPECT_EQ(d.PrintLiteral(&s), 0);
  EXPECT_EQ(Narrow(s), "null");
  EXPECT_EQ(d.GetString(&s), 0);
  EXPECT_EQ(d.SetString(CTavUcStr(u" 1994-10-5")), 1);
  EXPECT_EQ(d.GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "1994-10-05");
  EXPECT_EQ(d.PrintLiteral(&s), 1);
  EXPECT_EQ(Narrow(s), "DATE '1994-10-05'");
  EXPECT_EQ(d.PrintType(&s), 1);
  EXPECT_EQ(Narrow(s), "DATE");
  EXPECT_EQ(Date(12345, 1, 2).PrintLiteral(&s), 1);
  // The literal puts the text form between quotes after the type name; a year above 9999 keeps its
  // five digits there too.
  EXPECT_EQ(Narrow(s), "DATE '12345-01-02'");
  EXPECT_EQ(RaisedBy([&] { d.SetString(CTavUcStr(u"1994.10.05")); }), k22018);
  // Ten is the length of YYYY-MM-DD, the form with a four-digit year.
  EXPECT_EQ(d.DisplayLength(), 10);
  EXPECT_EQ(d.TypeCode(), kTavTypeDatetime);
  EXPECT_EQ(d.DatetimeCode(), kTavDtDate);
  EXPECT_EQ(d.IsDatetime(), 1);
}

// --- Fields and raw data -------------------------------------------------------------------

TEST(DateFields, DateHasNoTimeOfDayAndNullAnswersZero) {
  const CTavDate d = Date(1994, 10, 5);
  EXPECT_EQ(d.Year(), 1994);
  EXPECT_EQ(d.Month(), 10);
  EXPECT_EQ(d.Day(), 5);
  EXPECT_EQ(d.Hour(), 0);
  EXPECT_EQ(d.Minute(), 0);
  EXPECT_EQ(d.Second(), 0.0);
  // 1994 * 12 + 9 = 23937: months count from 0 within the index, while Month() answers 10 for the
  // same date.
  EXPECT_EQ(d.MonthIndex(), 23937u);
  const CTavDate null;
  // A zero month or day cannot belong to a real date, but a zero year can, so Year() by itself
  // does not distinguish NULL from a date in year 0.
  EXPECT_EQ(null.Year(), 0);
  EXPECT_EQ(null.Month(), 0);
  EXPECT_EQ(null.Day(), 0);
}

TEST(DateFields, GetDataCopiesTheLittleEndianRecord) {
  const CTavDate d = Date(1994, 10, 5);  // 1994 = 0x07CA
  struct Case {
    const char* name;
    // The answer has two meanings. When bytes are copied it is their count, cut to what the record
    // still holds: offset 6 and size 10 give 2. When the offset lies outside the record or the
    // size is 0, nothing is copied and the answer is the full record size, 8.
    int32_t offset, size, answer;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"whole record", 0, 8, 8, {0xCA, 0x07, 10, 0, 5, 0, 0, 0}},
      {"reserved zeros", 6, 10, 2, {0, 0}},
      {"day only", 4, 2, 2, {5, 0}},
      {"one byte of the year", 1, 1, 1, {0x07}},
      {"offset 8 copies nothing", 8, 4, 8, {}},
      {"negative offset copies nothing", -1, 4, 8, {}},
      {"size 0 copies nothing", 0, 0, 8, {}},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16];
    // The filler 0xEE differs from the expected bytes, so the check after the loop notices a copy
    // that runs one byte too far. For the cases that copy nothing, that check looks at the first
    // byte of the buffer.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(d.GetData(buffer, c.offset, c.size), c.answer) << c.name;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(buffer[i], c.bytes[i]) << c.name << " byte " << i;
    EXPECT_EQ(buffer[c.bytes.size()], 0xEE) << c.name << ": nothing beyond";
  }
  // Without a buffer the call answers the size needed, the same as DataSize().
  EXPECT_EQ(d.GetData(nullptr, 0, 8), 8);
  EXPECT_EQ(d.DataSize(), 8);
}

// --- Arithmetic ------------------------------------------------------------------------------

TEST(DateArithmetic, MonthsKeepTheDayAndRaiseWhereItDoesNotExist) {
  struct Case {
    const char* name;
    const char* date;
    // The sign of the interval and the operation combine: subtracting -1 month from December 1994
    // moves on to January 1995. The limit raised depends on the direction of the move, so adding
    // -999999 months gives 22028, the code of the lower end.
    int32_t months;  // signed interval
    bool subtract;
    const char* expect;  // nullptr: `code` raised, NULL result
    TavConditionCode code;
  } cases[] = {
      {"31 January plus a month", "1994-01-31", 1, false, nullptr, k22008},
      {"31 March minus a month", "1994-03-31", 1, true, nullptr, k22008},
      {"before January of year 0", "0000-01-15", 1, true, nullptr, k22028},
      {"31 January plus 13 months", "1994-01-31", 13, false, nullptr, k22008},
      {"plus a month", "1994-01-15", 1, false, "1994-02-15", 0},
      {"a negative interval moves back", "1994-01-15", -1, false, "1993-12-15", 0},
      {"minus a negative interval moves on", "1994-12-15", -1, true, "1995-01-15", 0},
      {"to January of year 0", "0001-01-15", 12, true, "0000-01-15", 0},
      {"leap day plus 48 months", "1996-02-29", 48, false, "2000-02-29", 0},
      {"leap day plus 12 months", "1996-02-29", 12, false, nullptr, k22008},
      {"past year 65535", "65535-12-01", 1, false, nullptr, k22008},
      {"the largest MONTH(6)", "1994-01-01", 999999, false, nullptr, k22008},
      {"the largest MONTH(6) backward", "1994-01-01", -999999, false, nullptr, k22028},
  };
  for (const Case& c : cases) {
    const CTavDate d = Parse(c.date);
    const CTavIntervalYM iv = Months(c.months);
    CTavDate result = Date(2001, 1, 1);
    // Months are added to the month index and the day is kept. January 1994 is 23928, and 999999
    // more gives 1023927, beyond the last index 786431. Where the target month lacks the day, as
    // with 31 January plus 13 months into February 1995, 22008 is raised and the day is not
    // shortened.
    const TavConditionCode code = RaisedBy([&] { result = c.subtract ? d.Subtract(iv) : d.Add(iv); });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.expect) {
      EXPECT_EQ(Text(result), c.expect) << c.name;
    }
    // The operand must read the same after both outcomes, as Add and Subtract answer a new value.
    EXPECT_EQ(Text(d), c.date) << c.name << ": the operand stays";
  }
}

TEST(DateArithmetic, WithoutACatchingFrameTheResultIsNullAndTheConditionPosted) {
  Posted posted;
  const CTavDate d = Parse("1994-01-31");
  // There is no RaisedBy around this call, so no frame catches the condition. The call then
  // returns normally, and the caller has to look at the NULL result or the posted conditions to
  // notice the failure.
  const CTavDate result = d.Add(Months(1));
  EXPECT_TRUE(result.IsNull());
  EXPECT_EQ(posted.All(), Codes{k22008});
}

TEST(DateArithmetic, YearToMonthIntervalsMoveByAllTheirMonths) {
  CTavIntervalYM iv(kTavIvYearToMonth, 4);
  // One year and two months act as a single move of 14 months, so January 1994 goes to March 1995
  // or back to November 1992.
  ASSERT_EQ(iv.SetFields(0, 1, 2), 1);
  EXPECT_EQ(Text(Parse("1994-01-15").Add(iv)), "1995-03-15");
  EXPECT_EQ(Text(Parse("1994-01-15").Subtract(iv)), "1992-11-15");
  CTavIntervalYM years(kTavIvYear, 4);
  // The first argument is the sign: this is minus two years, and adding it moves back to 1992.
  ASSERT_EQ(years.SetFields(1, 2, 0), 1);
  EXPECT_EQ(Text(Parse("1994-01-15").Add(years)), "1992-01-15");
}

TEST(DateArithmetic, DaysMoveByWholeDaysOfTheInterval) {
  struct Case {
    const char* name;
    const char* date;
    // Whole days are cut toward zero, not rounded down: -36 hours are minus one and a half days
    // and move one day back, not two. The case of 60000 days covers totals above 49710 days, where
    // a count of seconds no longer fits an unsigned 32-bit number.
    double seconds;  // signed total of the interval
    bool subtract;
    const char* expect;
    TavConditionCode code;
  } cases[] = {
      {"5 March minus 5 days", "1994-03-05", 5 * 86400.0, true, "1994-02-28", 0},
      {"into a leap day", "1996-02-28", 86400.0, false, "1996-02-29", 0},
      {"over new year", "1994-12-31", 86400.0, false, "1995-01-01", 0},
      {"36 hours are one day", "1994-12-31", 36 * 3600.0, false, "1995-01-01", 0},
      {"minus 36 hours is one day back", "1994-12-31", -36 * 3600.0, false, "1994-12-30", 0},
      {"under a day moves nothing", "1994-12-31", 86399.9, false, "1994-12-31", 0},
      {"minus a negative interval moves on", "1994-12-31", -86400.0, true, "1995-01-01", 0},
      {"999999 days", "1994-01-01", 999999 * 86400.0, false, "4731-11-28", 0},
      {"more than 49710 days", "1994-01-01", 60000 * 86400.0, false, "2158-04-11", 0},
      {"to the first day", "0000-01-02", 86400.0, true, "0000-01-01", 0},
      {"before the first day", "0000-01-01", 86400.0, true, nullptr, k22028},
      {"past the last day", "65535-12-31", 86400.0, false, nullptr, k22008},
      {"a negative interval before the first day", "0000-01-01", -86400.0, false, nullptr, k22028},
  };
  for (const Case& c : cases) {
    const CTavDate d = Parse(c.date);
    const CTavIntervalDT iv = Seconds(c.seconds);
    CTavDate result = Date(2001, 1, 1);
    const TavConditionCode code = RaisedBy([&] { result = c.subtract ? d.Subtract(iv) : d.Add(iv); });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.expect) {
      EXPECT_EQ(Text(result), c.expect) << c.name;
    } else {
      // The raise leaves the lambda before the assignment takes place, so the value set up
      // beforehand is still there. In a catching frame there is thus no NULL result to test,
      // unlike in the uncaught case above.
      EXPECT_EQ(Text(result), "2001-01-01") << c.name << ": the raise unwound before the store";
    }
  }
}

TEST(DateArithmetic, NullOperandsGiveNull) {
  const CTavDate null;
  const CTavDate d = Date(1994, 1, 1);
  EXPECT_TRUE(null.Add(Months(1)).IsNull());
  EXPECT_TRUE(null.Subtract(Months(1)).IsNull());
  EXPECT_TRUE(null.Add(Days(1)).IsNull());
  EXPECT_TRUE(null.Subtract(Days(1)).IsNull());
  // An interval built from its type alone is NULL until a value is set, which is what makes the
  // operand NULL here and in the next lines.
  EXPECT_TRUE(d.Add(CTavIntervalYM(kTavIvMonth)).IsNull());
  EXPECT_TRUE(d.Subtract(CTavIntervalDT(kTavIvDay)).IsNull());
  EXPECT_TRUE((CTavIntervalDT(kTavIvDay) + d).IsNull());
  EXPECT_TRUE((Months(1) + null).IsNull());
}

TEST(DateArithmetic, IntervalOnTheLeftTakesMonthsOrOnlyIntervalDay) {
  const CTavDate d = Parse("1994-03-05");
  EXPECT_EQ(Text(Months(1) + d), "1994-04-05");
  EXPECT_EQ(Text(Days(-5) + d), "1994-02-28");
  // From 5 March, 26 days reach 31 March and the other 4 lead to 4 April.
  EXPECT_EQ(Text(Days(30) + d), "1994-04-04");
  CTavDate result = Date(2001, 1, 1);
  // With the interval on the left the type decides, not the amount: 86400 seconds are exactly one
  // day, yet INTERVAL HOUR is refused as a bad argument. The Add method of the date takes DAY TO
  // SECOND intervals and cuts them to whole days.
  EXPECT_EQ(RaisedBy([&] { result = Seconds(86400.0, kTavIvHour) + d; }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = Months(1) + Parse("1994-01-31"); }), k22008);
  EXPECT_EQ(RaisedBy([&] { result = Days(-1) + Parse("0000-01-01"); }), k22028);
}

// --- Differences -----------------------------------------------------------------------------

TEST(DateDifference, DaysBetweenDatesInTheGregorianCalendar) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    // The sign is 1 when the first date is the earlier one, and days holds the magnitude. 1 March
    // 1995 minus 1 March 1996 is sign 1 with 366 days, as 29 February 1996 lies between them.
    int32_t sign;
    int32_t days;
  } cases[] = {
      {"over new year", "2000-01-01", "1999-12-31", 0, 1},
      {"over a leap day", "1996-03-01", "1996-02-28", 0, 2},
      {"a leap year backward", "1995-03-01", "1996-03-01", 1, 366},
      {"same date", "1994-10-05", "1994-10-05", 0, 0},
      {"over year 0", "0001-01-01", "0000-01-01", 0, 366},
      {"four centuries", "2400-01-01", "2000-01-01", 0, 146097},
      {"at the limit of DAY(6)", "4731-11-28", "1994-01-01", 0, 999999},
  };
  for (const Case& c : cases) {
    // The template supplies the type and the leading precision of the result; its own value is
    // NULL and does not matter.
    const CTavIntervalDT templ(kTavIvDay, 6);
    const CTavIntervalDT diff = Parse(c.a).DifferenceDT(Parse(c.b), templ);
    ASSERT_FALSE(diff.IsNull()) << c.name;
    // The outputs start at -1, which neither the sign nor the magnitude can be, so the expected
    // zeros must really have been written.
    int32_t sign = -1, days = -1, hours = -1, minutes = -1;
    double seconds = -1;
    ASSERT_EQ(diff.GetFields(&sign, &days, &hours, &minutes, &seconds), 1) << c.name;
    EXPECT_EQ(sign, c.sign) << c.name;
    EXPECT_EQ(days, c.days) << c.name;
    EXPECT_EQ(diff.IntervalCode(), kTavIvDay) << c.name;
    EXPECT_EQ(diff.LeadingPrecision(), 6) << c.name;
  }
}

TEST(DateDifference, DayDifferenceNeedsIntervalDayAndFitsItsPrecision) {
  const CTavDate a = Parse("1995-03-01");
  const CTavDate b = Parse("1994-01-01");
  CTavIntervalDT result(kTavIvDay, 6);
  result.SetValue(5);
  // The template must be INTERVAL DAY itself; DAY TO SECOND is refused although it could hold the
  // same number of days.
  EXPECT_EQ(RaisedBy([&] { result = a.DifferenceDT(b, CTavIntervalDT(kTavIvDayToSecond, 6, 0)); }), kBadArguments);
  // From 1 January 1994 it is 365 days to the next 1 January and 31 + 28 more to 1 March, together
  // 424. Two digits cannot hold that and 22015 is raised; three digits suffice in the call below.
  EXPECT_EQ(RaisedBy([&] { result = a.DifferenceDT(b, CTavIntervalDT(kTavIvDay, 2)); }), k22015)
      << "424 days do not fit DAY(2)";
  const CTavIntervalDT fits = a.DifferenceDT(b, CTavIntervalDT(kTavIvDay, 3));
  int32_t days = 0;
  EXPECT_EQ(fits.GetDay(&days), 1);
  EXPECT_EQ(days, 424);
  EXPECT_TRUE(a.DifferenceDT(CTavDate(), CTavIntervalDT(kTavIvDay, 6)).IsNull());
  EXPECT_TRUE(CTavDate().DifferenceDT(b, CTavIntervalDT(kTavIvDay, 6)).IsNull());
}

TEST(DateDifference, MonthDifferenceIgnoresTheDays) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    int32_t code, leading;
    int32_t sign;
    // The template type decides how the months are split. The same 14 months come back as 0 and 14
    // under MONTH, as 1 and 2 under YEAR TO MONTH, and as 1 and 0 under YEAR, where the two odd
    // months are dropped.
    uint32_t years, months;  // as GetFields answers them
  } cases[] = {
      {"28 February minus 31 January", "1994-02-28", "1994-01-31", kTavIvMonth, 6, 0, 0, 1},
      {"31 January to 1 February", "1994-02-01", "1994-01-31", kTavIvMonth, 6, 0, 0, 1},
      {"backward", "1994-01-31", "1995-03-01", kTavIvMonth, 6, 1, 0, 14},
      {"year to month", "1995-03-01", "1994-01-31", kTavIvYearToMonth, 4, 0, 1, 2},
      {"whole years under YEAR", "1995-03-01", "1994-01-31", kTavIvYear, 4, 0, 1, 0},
      {"across the whole calendar", "65535-12-31", "0000-01-01", kTavIvMonth, 6, 0, 0, 786431},
  };
  for (const Case& c : cases) {
    const CTavIntervalYM templ(c.code, uint32_t(c.leading));
    // The result is the difference of the two month indexes. From 31 January to 1 February is
    // therefore a full month although one day has passed, and the widest span, 786431 - 0, still
    // fits six digits.
    const CTavIntervalYM diff = Parse(c.a).DifferenceYM(Parse(c.b), templ);
    ASSERT_FALSE(diff.IsNull()) << c.name;
    int32_t sign = -1;
    uint32_t years = 99, months = 99;
    ASSERT_EQ(diff.GetFields(&sign, &years, &months), 1) << c.name;
    EXPECT_EQ(sign, c.sign) << c.name;
    EXPECT_EQ(years, c.years) << c.name;
    EXPECT_EQ(months, c.months) << c.name;
    EXPECT_EQ(diff.IntervalCode(), c.code) << c.name;
  }
  CTavIntervalYM result(kTavIvMonth, 2);
  // Ten years are 120 months, one digit more than MONTH(2) allows, so the precision of the
  // template is enforced here as in the day difference.
  EXPECT_EQ(RaisedBy([&] { result = Parse("2004-01-01").DifferenceYM(Parse("1994-01-01"), CTavIntervalYM(kTavIvMonth, 2)); }),
            k22015)
      << "120 months do not fit MONTH(2)";
  EXPECT_TRUE(CTavDate().DifferenceYM(Parse("1994-01-01"), CTavIntervalYM(kTavIvMonth, 6)).IsNull());
}

// --- Comparison ------------------------------------------------------------------------------

TEST(DateCompare, OrderIsMonthIndexThenDayAndNullIsNeverTrue) {
  struct Case {
    const char* name;
    const char* a;  // nullptr: NULL
    const char* b;
    // With a NULL on either side all six answers are 0, "not equal" included. Code must therefore
    // not replace one comparison by the negation of its opposite.
    int gt, ge, eq, le, lt, ne;
  } cases[] = {
      {"later month, earlier day", "1994-02-01", "1994-01-31", 1, 1, 0, 0, 0, 1},
      {"same month, later day", "1994-01-31", "1994-01-30", 1, 1, 0, 0, 0, 1},
      {"equal", "1994-01-31", "1994-01-31", 0, 1, 1, 1, 0, 0},
      {"earlier year", "1993-12-31", "1994-01-01", 0, 0, 0, 1, 1, 1},
      {"five-digit year is later", "10000-01-01", "9999-12-31", 1, 1, 0, 0, 0, 1},
      {"NULL left", nullptr, "1994-01-01", 0, 0, 0, 0, 0, 0},
      {"NULL right", "1994-01-01", nullptr, 0, 0, 0, 0, 0, 0},
      {"both NULL", nullptr, nullptr, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A default-constructed date is NULL, which is how a nullptr in the table becomes an operand.
    const CTavDate a = c.a ? Parse(c.a) : CTavDate();
    const CTavDate b = c.b ? Parse(c.b) : CTavDate();
    // The order comes from the numbers, not from the text: year 10000 is later than 9999, although
    // its text would sort first.
    EXPECT_EQ(a.IsGreater(b), c.gt) << c.name;
    EXPECT_EQ(a.IsGreaterEqual(b), c.ge) << c.name;
    EXPECT_EQ(a.IsEqual(b), c.eq) << c.name;
    EXPECT_EQ(a.IsLessEqual(b), c.le) << c.name;
    EXPECT_EQ(a.IsLess(b), c.lt) << c.name;
    EXPECT_EQ(a.IsNotEqual(b), c.ne) << c.name;
  }
}

// --- Copies and the value record ---------------------------------------------------------

TEST(DateCopy, CopiesCarryTheValueAndNullCopiesKeepTheTarget) {
  const CTavDate d = Parse("1994-10-05");
  CTavDate copy(d);
  EXPECT_EQ(Text(copy), "1994-10-05");
  // The caller owns the clone, so the unique_ptr takes it over at once.
  std::unique_ptr<CTavValue> clone(d.Clone());
  EXPECT_EQ(clone->DatetimeCode(), kTavDtDate);
  EXPECT_EQ(Text(*static_cast<CTavDate*>(clone.get())), "1994-10-05");
  CTavDate target = Parse("2001-02-03");
  // Assigning a NULL date makes the target NULL and drops the date it held.
  target = CTavDate();
  EXPECT_TRUE(target.IsNull());
  target = d;
  EXPECT_EQ(Text(target), "1994-10-05");
}

TEST(DateRecord, ValueRecordTravelsAsMonthIndexAndDay) {
  CTavDate null;
  // NULL has no marker of its own in the record: it is written as no bytes at all, and reading
  // zero bytes, even from a null pointer, succeeds and leaves a new date NULL.
  EXPECT_TRUE(Marshalled(null).empty()) << "a NULL DATE writes an empty record";
  CTavDate back;
  EXPECT_EQ(back.Unmarshal(nullptr, 0), 1);
  EXPECT_TRUE(back.IsNull());

  CTavDate d = Parse("1994-10-05");
  std::vector<uint8_t> record = Marshalled(d);
  CTavMessage m;
  // Tag 0 holds the month index and tag 1 the day. Reading them through the message checks the
  // layout itself, which a round trip through Unmarshal would not, as writer and reader could
  // change together.
  m.AttachRecord(record.data(), uint32_t(record.size()));
  int32_t monthIndex = 0, day = 0;
  EXPECT_EQ(m.GetLong(0, &monthIndex), 1);
  EXPECT_EQ(m.GetLong(1, &day), 1);
  EXPECT_EQ(monthIndex, 23937);
  EXPECT_EQ(day, 5);
  EXPECT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(Text(back), "1994-10-05");

  const Frame frame = WriteFrame(d);
  // The frame names the datetime family and not DATE, and carries the same record bytes as the
  // value written by itself.
  EXPECT_EQ(frame.code, kTavTypeDatetime);
  EXPECT_EQ(frame.record, record);
}

TEST(DateRecord, RecordsOutsideTheCalendarAreRefused) {
  struct Case {
    const char* name;
    // Both tags are optional. A missing one leaves that field as it is in the target, so a day
    // alone put onto a new date lands in January of year 0, while a month index alone is left with
    // day 0 and is refused.
    bool hasMonthIndex;
    uint32_t monthIndex;
    bool hasDay;
    uint32_t day;
    const char* expect;  // nullptr: refused
  } cases[] = {
      {"a date", true, 23937, true, 5, "1994-10-05"},
      {"the last day", true, 786431, true, 31, "65535-12-31"},
      {"month index past year 65535", true, 786432, true, 1, nullptr},
      {"month index with the top bit", true, 0x80000000u, true, 1, nullptr},
      {"day 0", true, 23937, true, 0, nullptr},
      {"day 32", true, 23937, true, 32, nullptr},
      {"31 November", true, 23938, true, 31, nullptr},
      {"29 February of a common year", true, 1995 * 12 + 1, true, 29, nullptr},
      {"29 February of a leap year", true, 1996 * 12 + 1, true, 29, "1996-02-29"},
      {"a day whose low 16 bits are 5", true, 23937, true, 65541, nullptr},
      {"month index alone leaves day 0", true, 23937, false, 0, nullptr},
      {"day alone onto January of year 0", false, 0, true, 9, "0000-01-09"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      // The cast turns an index with the top bit set into a negative number, so the reader has to
      // refuse it as out of range. The day 65541 likewise checks that the full 32 bits are tested
      // before the cut to 16, which would give 5.
      if (c.hasMonthIndex) m.PutLong(0, int32_t(c.monthIndex));
      if (c.hasDay) m.PutLong(1, int32_t(c.day));
    });
    CTavDate d;
    const TavConditionCode code = RaisedBy([&] { d.Unmarshal(record.data(), uint32_t(record.size())); });
    if (c.expect) {
      EXPECT_EQ(code, 0u) << c.name;
      EXPECT_EQ(Text(d), c.expect) << c.name;
    } else {
      // A bad record raises the internal condition and not 22007, which is kept for dates that a
      // caller supplies.
      EXPECT_EQ(code, kInternal) << c.name;
      EXPECT_TRUE(d.IsNull()) << c.name << ": unchanged";
    }
  }
  // Onto a date that is not NULL, a lone tag keeps the other field.
  CTavDate d = Parse("1994-10-05");
  std::vector<uint8_t> dayOnly = WriteRecord([](CTavMessage& m) { m.PutLong(1, 31); });
  // October has 31 days, so the day from the record fits the month index already held.
  EXPECT_EQ(d.Unmarshal(dayOnly.data(), uint32_t(dayOnly.size())), 1);
  EXPECT_EQ(Text(d), "1994-10-31");
  std::vector<uint8_t> november = WriteRecord([](CTavMessage& m) { m.PutLong(0, 23938); });
  // The kept day 31 does not exist in November. The check covers the combination of new and old
  // fields, and it comes before the store, so the date is still 31 October.
  EXPECT_EQ(RaisedBy([&] { d.Unmarshal(november.data(), uint32_t(november.size())); }), kInternal);
  EXPECT_EQ(Text(d), "1994-10-31");
  std::vector<uint8_t> wrongType = WriteRecord([](CTavMessage& m) { m.PutDouble(0, 1.0); });
  // A tag of the wrong type must raise something, but the test does not fix which code; what it
  // fixes is that the date stays as it was.
  EXPECT_NE(RaisedBy([&] { d.Unmarshal(wrongType.data(), uint32_t(wrongType.size())); }), 0u);
  EXPECT_EQ(Text(d), "1994-10-31");
  const uint8_t garbage[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(RaisedBy([&] { d.Unmarshal(garbage, sizeof garbage); }), kInternal);
  EXPECT_EQ(Text(d), "1994-10-31");
}

// --- Conversions and the family's type rules ----------------------------------------------

TEST(DateAssign, TakesNullTextDatesAndTimestampsOnly) {
  CTavDate d = Parse("2001-02-03");
  CTavChar text(20);
  // The size 11 counts ten characters and the zero byte. The blank in front and the one-digit day
  // show that Assign reads text by the same rules as SetText.
  ASSERT_EQ(text.SetText(" 1994-10-5", 11), 1);
  EXPECT_EQ(d.Assign(&text), 1);
  EXPECT_EQ(Text(d), "1994-10-05");

  CTavChar badText(20);
  ASSERT_EQ(badText.SetText("1995-02-29", 11), 1);
  // The date check fails inside the text reader, so the assignment also ends with 22018 and keeps
  // the old value.
  EXPECT_EQ(RaisedBy([&] { d.Assign(&badText); }), k22018);
  EXPECT_EQ(Text(d), "1994-10-05");

  const CTavDate other = Parse("1996-02-29");
  EXPECT_EQ(d.Assign(&other), 1);
  EXPECT_EQ(Text(d), "1996-02-29");

  const StubDatetime timestamp(kTavDtTimestampTz, 2001, 12, 24);
  // From a timestamp the year, month and day are taken over. A TIME has no date to give and is
  // refused with 37155 below, the same condition as for a number, even one whose digits look like
  // a date.
  EXPECT_EQ(d.Assign(&timestamp), 1);
  EXPECT_EQ(Text(d), "2001-12-24");

  const StubDatetime time(kTavDtTime);
  EXPECT_EQ(RaisedBy([&] { d.Assign(&time); }), k37155);
  CTavInteger number;
  number.SetLong(19941005);
  EXPECT_EQ(RaisedBy([&] { d.Assign(&number); }), k37155);
  EXPECT_EQ(Text(d), "2001-12-24");

  // A null pointer counts as NULL: the call succeeds and clears the date, just like assigning a
  // NULL date further down.
  EXPECT_EQ(d.Assign(nullptr), 1);
  EXPECT_TRUE(d.IsNull());
  d = Parse("1994-01-01");
  const CTavDate null;
  EXPECT_EQ(d.Assign(&null), 1);
  EXPECT_TRUE(d.IsNull());
}

TEST(DateAssign, AssignToWritesTheTextForm) {
  const CTavDate d = Parse("1994-10-05");
  // Ten characters are exactly the length of the text, so neither cutting nor filling up affects
  // the comparison.
  CTavChar text(10);
  EXPECT_EQ(d.AssignTo(&text), 1);
  CTavUcStr s;
  EXPECT_EQ(text.GetString(&s), 1);
  EXPECT_EQ(Narrow(s), "1994-10-05");
}

TEST(DatetimeTypes, KindsDecideComparability) {
  struct Case {
    const char* name;
    int32_t a, b;
    int comparable;
  } cases[] = {
      {"DATE and DATE", kTavDtDate, kTavDtDate, 1},
      {"DATE and TIME", kTavDtDate, kTavDtTime, 0},
      {"DATE and TIMESTAMP", kTavDtDate, kTavDtTimestamp, 0},
      {"TIME and TIME WITH TIME ZONE", kTavDtTime, kTavDtTimeTz, 1},
      {"TIMESTAMP and TIMESTAMP WITH TIME ZONE", kTavDtTimestampTz, kTavDtTimestamp, 1},
      {"TIME and TIMESTAMP", kTavDtTime, kTavDtTimestamp, 0},
  };
  for (const Case& c : cases) {
    const StubDatetime a(c.a), b(c.b);
    EXPECT_EQ(a.IsComparable(&b), c.comparable) << c.name;
    // The question is asked both ways round because the answer must not depend on which operand is
    // on the left.
    EXPECT_EQ(b.IsComparable(&a), c.comparable) << c.name;
  }
  struct KindCase {
    int32_t subcode;
    int kind;
  } kinds[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 3}, {6, 1}, {-1, 1}};
  // Subcodes 2 and 4 share kind 2, and 3 and 5 share kind 3. Everything else in the table, unknown
  // values such as 6 and -1 included, falls to kind 1. Two datetimes are comparable when their
  // kinds agree.
  for (const KindCase& k : kinds) EXPECT_EQ(TavDatetimeClass(StubDatetime(k.subcode)), k.kind) << k.subcode;

  // This date is NULL, which shows that comparability is a rule about types and does not look at
  // the values.
  const CTavDate d;
  const StubDatetime timestamp(kTavDtTimestamp), time(kTavDtTime);
  EXPECT_EQ(d.IsComparable(&d), 1);
  EXPECT_EQ(d.IsComparable(&timestamp), 0);
  EXPECT_EQ(d.IsComparable(&time), 0);
  EXPECT_EQ(d.IsComparable(nullptr), 0);
  const CTavInteger number;
  EXPECT_EQ(d.IsComparable(&number), 0);
}

TEST(DatetimeTypes, DateAssignsFromDatesAndCastsFromTextDatesAndTimestamps) {
  struct Case {
    const char* name;
    std::unique_ptr<CTavValue> other;
    // The two rules differ in width: text and timestamps can be cast to DATE but are not
    // assignable, although the Assign method takes them. IsAssignable is therefore no forecast of
    // whether Assign will succeed.
    int assignable, castable;
  };
  Case cases[] = {
      {"DATE", std::make_unique<CTavDate>(), 1, 1},
      {"TIMESTAMP", std::make_unique<StubDatetime>(kTavDtTimestamp), 0, 1},
      {"TIMESTAMP WITH TIME ZONE", std::make_unique<StubDatetime>(kTavDtTimestampTz), 0, 1},
      {"TIME", std::make_unique<StubDatetime>(kTavDtTime), 0, 0},
      {"TIME WITH TIME ZONE", std::make_unique<StubDatetime>(kTavDtTimeTz), 0, 0},
      {"CHARACTER", std::make_unique<CTavChar>(10), 0, 1},
      {"INTEGER", std::make_unique<CTavInteger>(), 0, 0},
      {"INTERVAL DAY", std::make_unique<CTavIntervalDT>(kTavIvDay), 0, 0},
  };
  const CTavDate d;
  for (const Case& c : cases) {
    EXPECT_EQ(d.IsAssignable(c.other.get()), c.assignable) << c.name;
    EXPECT_EQ(d.IsCastable(c.other.get()), c.castable) << c.name;
  }
  EXPECT_EQ(d.IsAssignable(nullptr), 0);
  EXPECT_EQ(d.IsCastable(nullptr), 0);
}

TEST(DatetimeTypes, DatePlusMonthsOrDaysIsADate) {
  struct Case {
    const char* name;
    std::unique_ptr<CTavValue> other;
    bool date;
  };
  Case cases[] = {
      {"INTERVAL MONTH", std::make_unique<CTavIntervalYM>(kTavIvMonth), true},
      {"INTERVAL YEAR", std::make_unique<CTavIntervalYM>(kTavIvYear), true},
      {"INTERVAL YEAR TO MONTH", std::make_unique<CTavIntervalYM>(kTavIvYearToMonth), true},
      {"INTERVAL DAY", std::make_unique<CTavIntervalDT>(kTavIvDay), true},
      {"INTERVAL HOUR", std::make_unique<CTavIntervalDT>(kTavIvHour), false},
      {"INTERVAL DAY TO SECOND", std::make_unique<CTavIntervalDT>(kTavIvDayToSecond), false},
      {"INTEGER", std::make_unique<CTavInteger>(), false},
      {"DATE", std::make_unique<CTavDate>(), false},
  };
  const CTavDate d = Parse("1994-01-01");
  for (const Case& c : cases) {
    for (bool subtract : {false, true}) {
      // AddType and SubtractType answer a new object that the caller owns, or nullptr when the
      // types do not combine. The object stands for the result type and holds no value, hence the
      // NULL check below although d is a date.
      std::unique_ptr<CTavValue> sum(subtract ? d.SubtractType(c.other.get()) : d.AddType(c.other.get()));
      if (!c.date) {
        EXPECT_EQ(sum, nullptr) << c.name;
        // Leaves just this round of the inner loop, so the check with the interval on the left
        // still runs for the types that were refused.
        continue;
      }
      ASSERT_NE(sum, nullptr) << c.name;
      EXPECT_EQ(sum->DatetimeCode(), kTavDtDate) << c.name;
      EXPECT_TRUE(sum->IsNull()) << c.name;
    }
    // The interval on the left asks the datetime.
    if (c.other->IsInterval()) {
      // An interval must give the same verdict as the date does from the other side, so a new
      // interval rule has to be made in both places.
      std::unique_ptr<CTavValue> sum(c.other->AddType(&d));
      EXPECT_EQ(sum != nullptr, c.date) << c.name;
    }
  }
  EXPECT_EQ(d.AddType(nullptr), nullptr);
  std::unique_ptr<CTavValue> made(TavNewDatetimeResult(kTavDtDate));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->DatetimeCode(), kTavDtDate);
}

// --- Today ---------------------------------------------------------------------------------

int FixedToday(uint16_t* y, uint16_t* m, uint16_t* d) {
  *y = 1994;
  *m = 10;
  *d = 5;
  return 1;
}

// Stands for a source that has no date to offer: it answers 0 and writes nothing, which lets the
// test below see whether TavToday leaves its outputs alone.
int NoToday(uint16_t*, uint16_t*, uint16_t*) { return 0; }

// The calendar date of UTC shifted by `offsetSeconds`.
void ShiftedUtcDate(long offsetSeconds, uint16_t* y, uint16_t* m, uint16_t* d) {
  // Shifting the instant and then reading it as UTC gives the local date at that offset without
  // consulting TZ, so the expected value does not depend on the mechanism under test.
  const time_t when = time(nullptr) + offsetSeconds;
  // In struct tm the year counts from 1900 and the month from 0, which explains the two additions
  // below.
  struct tm t {};
  gmtime_r(&when, &t);
  *y = uint16_t(t.tm_year + 1900);
  *m = uint16_t(t.tm_mon + 1);
  *d = uint16_t(t.tm_mday);
}

// Sets TZ for the test's duration.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    if (const char* old = std::getenv("TZ")) mOld = old, mHad = true;
    setenv("TZ", tz, 1);
  }
  ~ScopedTz() {
    // A variable that did not exist must be removed again and not set to an empty string, which
    // would be a different state; mHad keeps the two apart.
    if (mHad) setenv("TZ", mOld.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library take up the restored zone, so that later tests do not go on with the one
    // set here.
    tzset();
  }

 private:
  std::string mOld;
  bool mHad = false;
};

TEST(DateToday, InjectedSourceReplacesTheClock) {
  // TavSetTodaySource answers the source it replaces, with nullptr standing for the system clock.
  // The test thus relies on no other source being installed when it starts.
  EXPECT_EQ(TavSetTodaySource(&FixedToday), nullptr) << "the default source is the system's";
  uint16_t y = 0, m = 0, d = 0;
  EXPECT_EQ(TavToday(&y, &m, &d), 1);
  EXPECT_EQ(y, 1994);
  EXPECT_EQ(m, 10);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(TavSetTodaySource(&NoToday), &FixedToday);
  y = m = d = 7;
  EXPECT_EQ(TavToday(&y, &m, &d), 0);
  EXPECT_EQ(y, 7) << "outputs untouched";
  EXPECT_EQ(TavToday(nullptr, &m, &d), 0);
  // Puts the system clock back. Without this call the next test, which compares with the real
  // date, would still get the injected source.
  EXPECT_EQ(TavSetTodaySource(nullptr), &NoToday);
}

TEST(DateToday, SystemSourceIsTheLocalDateOfTz) {
  struct Case {
    const char* tz;
    long offset;  // seconds east of UTC
  } cases[] = {{"UTC0", 0}, {"EAST-14", 14 * 3600}, {"WEST+12", -12 * 3600}};
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    // The date is read between two readings of the expected one. If these differ, midnight passed
    // in the meantime and the comparison would be uncertain, so the round is repeated, with three
    // rounds at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
      uint16_t before[3], today[3], after[3];
      ShiftedUtcDate(c.offset, &before[0], &before[1], &before[2]);
      ASSERT_EQ(TavToday(&today[0], &today[1], &today[2]), 1) << c.tz;
      ShiftedUtcDate(c.offset, &after[0], &after[1], &after[2]);
      if (std::memcmp(before, after, sizeof before) != 0) continue;  // midnight passed in between
      EXPECT_EQ(today[0], before[0]) << c.tz;
      EXPECT_EQ(today[1], before[1]) << c.tz;
      EXPECT_EQ(today[2], before[2]) << c.tz;
      break;
    }
  }
}

}  // namespace
