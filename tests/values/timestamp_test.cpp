// Tests of TIMESTAMP values: the date and time parts, text, the day carry of
// interval arithmetic, year-month arithmetic, differences in every day-time
// qualifier, the order of instants across zones, conversions from DATE and
// TIME (today from an injected source) and the value and raw records.
#include "tav/values/timestamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/diagnostics.h"

namespace {

using tavtest::Narrow;
using tavtest::Posted;

// The digits of each name split into a class and a subclass: the high byte shows the class digits
// as hex, the low byte holds the subclass as a number. So 22015 is 0x22 with 15 = 0x0F, and 37155
// is 0x37 with 155 = 0x9B. kInternal stands outside this scheme.
constexpr TavConditionCode k22007 = 0x2207;
constexpr TavConditionCode k22008 = 0x2208;
constexpr TavConditionCode k22015 = 0x220F;
constexpr TavConditionCode k22018 = 0x2212;
constexpr TavConditionCode k22028 = 0x221C;
constexpr TavConditionCode k37155 = 0x379B;
constexpr TavConditionCode kInternal = 0xA00C;

using Codes = std::vector<TavConditionCode>;


// Turns a NULL value into the word "NULL", so one string comparison can check both the value and
// its null state.
std::string Text(const CTavTimestamp& t) {
  char buffer[64] = {};
  if (t.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

// The length handed to SetText counts the terminating zero, hence the + 1. The precision is fixed
// before the text is read, so a fraction is rounded to p places on the way in. A refused text
// fails the expectation but still returns the object.
CTavTimestamp Ts(const char* text, unsigned p = 6) {
  CTavTimestamp t(p);
  EXPECT_EQ(t.SetText(text, int32_t(std::strlen(text)) + 1), 1) << text;
  return t;
}

// A TIMESTAMP WITH TIME ZONE from its text (the zone in the text).
CTavTimestamp TsZ(const char* text, unsigned p = 6) {
  CTavTimestamp t = Ts(text, p);
  // The offset is already held after the text is read; this flag decides whether the type and the
  // printed text show it. Without it "08:00:00+02:00" would print with no zone.
  t.SetWithTimeZone(1);
  return t;
}

// Both precisions are 6, which leaves room for leading values such as 1000 days or 120 minutes.
// Callers pass 0 for the fields their qualifier does not have.
CTavIntervalDT Dt(int32_t code, int negative, uint32_t days, uint32_t hours, uint32_t minutes, double seconds) {
  CTavIntervalDT v(code, 6, 6);
  EXPECT_EQ(v.SetFields(negative, days, hours, minutes, seconds), 1);
  return v;
}

// The interval takes a sign and a magnitude, so n = -1 becomes negative = 1, years = 0, months =
// 1.
CTavIntervalYM Months(int32_t n) {
  CTavIntervalYM v(kTavIvMonth, 6);
  EXPECT_EQ(v.SetFields(n < 0 ? 1 : 0, 0, uint32_t(n < 0 ? -n : n)), 1);
  return v;
}

// Returns 1 to say that a date was delivered. The fixed 2001-02-28 makes conversions from TIME
// independent of the clock.
int FixedToday(uint16_t* y, uint16_t* m, uint16_t* d) {
  *y = 2001;
  *m = 2;
  *d = 28;
  return 1;
}

// Reports failure by returning 0 and leaves the three outputs unwritten, so a caller must test the
// result before it uses them.
int NoToday(uint16_t*, uint16_t*, uint16_t*) { return 0; }

// Injects a today source for one test.
class ScopedToday {
 public:
  // TavSetTodaySource installs the new source and hands back the one it replaced, which is kept
  // for the destructor.
  explicit ScopedToday(TavTodaySource source) : mPrevious(TavSetTodaySource(source)) {}
  // Puts the former source back at the end of the scope, also when a failed ASSERT returns early
  // from the test, so later tests do not inherit the injected date.
  ~ScopedToday() { TavSetTodaySource(mPrevious); }

 private:
  TavTodaySource mPrevious;
};

// --- Text --------------------------------------------------------------------------------

TEST(TimestampText, DateBlankTime) {
  struct Case {
    const char* name;
    const char* text;
    const char* shown;  // null: refused
    // Expected conditions in posting order. A part with an impossible value, such as February 30
    // or hour 25, posts 22007 and then 22018; a missing part or a wrong separator posts 22018
    // alone.
    Codes posted;
  } cases[] = {
      {"plain", "1994-10-05 12:30:00", "1994-10-05 12:30:00", {}},
      {"two blanks", "1994-10-05  12:30:00", "1994-10-05 12:30:00", {}},
      {"fraction", "1994-10-05 12:30:00.25", "1994-10-05 12:30:00.25", {}},
      {"T separator", "1994-10-05T12:30:00", nullptr, {k22018}},
      {"date alone", "1994-10-05", nullptr, {k22018}},
      {"blank last", "1994-10-05 ", nullptr, {k22018}},
      {"impossible day", "1994-02-30 12:00:00", nullptr, {k22007, k22018}},
      {"bad time", "1994-10-05 25:00:00", nullptr, {k22007, k22018}},
  };
  for (const Case& c : cases) {
    // A new recorder for each case keeps the codes of one case out of the comparison for the next.
    Posted posted;
    CTavTimestamp t;
    const TavConditionCode raised = RaisedBy([&] { t.SetText(c.text, int32_t(std::strlen(c.text)) + 1); });
    if (c.shown) {
      EXPECT_EQ(raised, 0u) << c.name;
      EXPECT_EQ(Text(t), c.shown) << c.name;
    } else {
      // Here it is enough that something was raised; the exact codes and their order are checked
      // through the recorder below.
      EXPECT_NE(raised, 0u) << c.name;
      EXPECT_TRUE(t.IsNull()) << c.name;
    }
    EXPECT_EQ(posted.All(), c.posted) << c.name;
  }
  // "1994-10-05 " followed by a zero byte has nothing after the blank.
  CTavTimestamp t;
  // The literal occupies 12 bytes with its zero, but the length says 40, so the parser has to stop
  // at the zero byte and not at the given length.
  EXPECT_EQ(RaisedBy([&] { t.SetText("1994-10-05 ", 40); }), k22018);
}

TEST(TimestampText, AFailingPartChangesNothing) {
  CTavTimestamp t = Ts("1994-10-05 12:30:00");
  // The time 08:00:00 is valid and the date is not. If the time were stored before the date was
  // accepted, the old date would show up with the new time. The length 20 is 19 characters plus
  // the zero.
  EXPECT_NE(RaisedBy([&] { t.SetText("1994-02-30 08:00:00", 20); }), 0u);
  EXPECT_EQ(Text(t), "1994-10-05 12:30:00") << "the new time is not kept when the date fails";
}

TEST(TimestampText, PrintsByPrecisionAndZone) {
  EXPECT_EQ(Text(Ts("1994-10-05 12:30:00.25")), "1994-10-05 12:30:00.25");
  // With precision 0 the quarter second rounds down and the text has no decimal point at all.
  EXPECT_EQ(Text(Ts("1994-10-05 12:30:00.25", 0)), "1994-10-05 12:30:00");
  EXPECT_EQ(Text(TsZ("1994-10-05 08:00:00+02:00")), "1994-10-05 08:00:00+02:00");
  struct Case {
    const char* name;
    unsigned p;
    int zone;
    const char* type;
    // The width follows from the type: 19 characters for the date, blank and time, then a point
    // and the fraction digits (19 + 1 + 3 = 23, 19 + 1 + 6 = 26), then 6 more for a zone like
    // +02:00, giving 32.
    int32_t display;
  } cases[] = {
      {"TIMESTAMP", 6, 0, "TIMESTAMP", 26},
      {"TIMESTAMP(0)", 0, 0, "TIMESTAMP(0)", 19},
      {"TIMESTAMP(3)", 3, 0, "TIMESTAMP(3)", 23},
      {"TIMESTAMP WITH TIME ZONE", 6, 1, "TIMESTAMP WITH TIME ZONE", 32},
  };
  for (const Case& c : cases) {
    CTavTimestamp t(c.p);
    t.SetWithTimeZone(c.zone);
    CTavUcStr type;
    EXPECT_EQ(t.PrintType(&type), 1);
    EXPECT_EQ(Narrow(type), c.type) << c.name;
    EXPECT_EQ(t.DisplayLength(), c.display) << c.name;
    EXPECT_EQ(t.DatetimeCode(), c.zone ? kTavDtTimestampTz : kTavDtTimestamp) << c.name;
    EXPECT_EQ(t.TimestampPrecision(), int32_t(c.p)) << c.name;
  }
  CTavUcStr literal;
  EXPECT_EQ(Ts("1994-10-05 12:30:00").PrintLiteral(&literal), 1);
  EXPECT_EQ(Narrow(literal), "TIMESTAMP '1994-10-05 12:30:00'");
  // A NULL value returns 0 yet still writes the output, replacing the literal left there by the
  // call above.
  EXPECT_EQ(CTavTimestamp().PrintLiteral(&literal), 0);
  EXPECT_EQ(Narrow(literal), "null");
  char small[8] = {};
  // A short buffer cuts the text and does not make the call fail: 8 bytes take the 7 characters
  // "1994-10" and the zero.
  EXPECT_EQ(Ts("1994-10-05 12:30:00").GetText(small, 8), 1);
  EXPECT_STREQ(small, "1994-10");
  EXPECT_EQ(CTavTimestamp(CTavIntervalDT(kTavIvHourToMinute, 2)).TimestampPrecision(), 0)
      << "the zone constructor gives precision 0";
}

// At precision 0, 23:59:59.6 rounds to 24:00:00, which is no valid time of day, so the time
// becomes 00:00:00 and the date moves on by one. The carry is checked on three ways in: text,
// SetTimestamp and assignment.
TEST(TimestampText, RoundingToMidnightCarriesIntoTheDate) {
  EXPECT_EQ(Text(Ts("1994-12-31 23:59:59.6", 0)), "1995-01-01 00:00:00");
  CTavTimestamp t(0);
  ASSERT_EQ(t.SetTimestamp(1994, 12, 31, 23, 59, 59.6), 1);
  EXPECT_EQ(Text(t), "1995-01-01 00:00:00");
  CTavTimestamp coarse(0);
  // Assignment keeps the precision of the target. The source holds .6 exactly as given, and the
  // rounding with its carry happens as the value enters the coarser object.
  coarse = Ts("1994-10-05 23:59:59.6");
  EXPECT_EQ(Text(coarse), "1994-10-06 00:00:00");
  CTavTimestamp last(0);
  // 65535-12-31 is the last date of the calendar, so the carry out of 23:59:59.9 has no day to go
  // to. The value is refused and the object stays NULL.
  EXPECT_EQ(RaisedBy([&] { last.SetTimestamp(65535, 12, 31, 23, 59, 59.9); }), k22008);
  EXPECT_TRUE(last.IsNull());
}

// --- Arithmetic --------------------------------------------------------------------------

TEST(TimestampArithmetic, DayTimeIntervalsCarryWholeDays) {
  // The cases cross a day, month, year or leap-day boundary. For "day and a half", February 28
  // 18:00 plus one day is March 1 18:00, and 12 more hours pass midnight to March 2 06:00.
  // Subtracting a negative interval moves forward, adding one moves back.
  struct Case {
    const char* name;
    const char* from;
    CTavIntervalDT interval;
    bool subtract;
    const char* result;
  } cases[] = {
      {"hours across the year", "1994-12-31 23:00:00", Dt(kTavIvHour, 0, 0, 2, 0, 0), false, "1995-01-01 01:00:00"},
      {"back across March 1", "1994-03-01 00:30:00", Dt(kTavIvHour, 0, 0, 1, 0, 0), true, "1994-02-28 23:30:00"},
      {"day and a half", "1994-02-28 18:00:00", Dt(kTavIvDayToSecond, 0, 1, 12, 0, 0), false,
       "1994-03-02 06:00:00"},
      {"48 hours over a leap day", "1996-02-28 10:00:00", Dt(kTavIvHour, 0, 0, 48, 0, 0), false,
       "1996-03-01 10:00:00"},
      {"negative interval added", "1994-01-01 01:00:00", Dt(kTavIvMinute, 1, 0, 0, 120, 0), false,
       "1993-12-31 23:00:00"},
      {"negative interval subtracted", "1994-12-31 23:00:00", Dt(kTavIvDay, 1, 1, 0, 0, 0), true,
       "1995-01-01 23:00:00"},
      {"fraction of a second", "1994-10-05 23:59:59.5", Dt(kTavIvSecond, 0, 0, 0, 0, 0.5), false,
       "1994-10-06 00:00:00"},
      {"many days", "1994-10-05 12:00:00", Dt(kTavIvDay, 0, 1000, 0, 0, 0), false, "1997-07-01 12:00:00"},
  };
  for (const Case& c : cases) {
    const CTavTimestamp t = Ts(c.from);
    const CTavTimestamp r = c.subtract ? t.Subtract(c.interval) : t.Add(c.interval);
    EXPECT_EQ(Text(r), c.result) << c.name;
    EXPECT_EQ(r.TimestampPrecision(), 6) << c.name;
  }
  // The interval may also stand on the left of the operator, with the same result as Add.
  EXPECT_EQ(Text(Dt(kTavIvHour, 0, 0, 2, 0, 0) + Ts("1994-12-31 23:00:00")), "1995-01-01 01:00:00");
  // A NULL timestamp gives a NULL result and raises nothing.
  EXPECT_TRUE(CTavTimestamp().Add(Dt(kTavIvHour, 0, 0, 1, 0, 0)).IsNull());
}

// The sum is made on the local date and time, and the offset is carried along unchanged.
// 23:30+02:00 plus one hour is 00:30 on the 6th, although the universal time, 21:30 moving to
// 22:30, stays on the 5th. A carry taken from universal time would miss the day change.
TEST(TimestampArithmetic, LocalTimeMovesUnderTheZone) {
  const CTavTimestamp t = TsZ("1994-10-05 23:30:00+02:00");
  const CTavTimestamp r = t.Add(Dt(kTavIvHour, 0, 0, 1, 0, 0));
  EXPECT_EQ(r.Day(), 6);
  EXPECT_EQ(r.Hour(), 0);
  EXPECT_EQ(r.TimeZone().Seconds(), 7200.0);
  EXPECT_EQ(r.DatetimeCode(), kTavDtTimestamp) << "the expression's type gives the flag";
  // Midnight local under a zone east of Greenwich moves within the day.
  const CTavTimestamp midnight = TsZ("1994-10-05 00:00:00+02:00");
  // Local midnight at +02:00 is 22:00 universal on the day before, so arithmetic that slipped into
  // universal time would land on the wrong date. The text has no zone because the result does not
  // carry the flag.
  EXPECT_EQ(Text(CTavTimestamp(midnight.Add(Dt(kTavIvSecond, 0, 0, 0, 0, 1)))), "1994-10-05 00:00:01");
}

// The two ends of the calendar raise different codes: going below 0000-01-01 gives 22028, going
// above 65535-12-31 gives 22008.
TEST(TimestampArithmetic, CalendarEndsRaise) {
  CTavTimestamp first = Ts("0000-01-01 00:30:00");
  EXPECT_EQ(RaisedBy([&] { first.Subtract(Dt(kTavIvHour, 0, 0, 1, 0, 0)); }), k22028);
  CTavTimestamp last = Ts("65535-12-31 23:30:00");
  EXPECT_EQ(RaisedBy([&] { last.Add(Dt(kTavIvHour, 0, 0, 1, 0, 0)); }), k22008);
  CTavIntervalDT huge(kTavIvDayToSecond, 6);
  ASSERT_EQ(huge.SetSignedSeconds(CTavIntervalDT::kMaxStored), 1);
  EXPECT_EQ(RaisedBy([&] { first.Add(huge); }), k22008) << "no wrap of a huge interval";
}

// The day of the month is kept or the operation is refused; it is not cut back to the month's last
// day. January 31 plus one month would be February 31 and raises 22008, while plus two months is
// March 31 and succeeds.
TEST(TimestampArithmetic, YearMonthIntervalsKeepTheDay) {
  struct Case {
    const char* name;
    const char* from;
    int32_t months;
    bool subtract;
    const char* result;  // null: refused
    TavConditionCode code;
  } cases[] = {
      {"day missing in February", "1994-01-31 10:00:00", 1, false, nullptr, k22008},
      {"two months", "1994-01-31 10:00:00", 2, false, "1994-03-31 10:00:00", 0},
      {"before year 0", "0000-01-10 00:00:00", 1, true, nullptr, k22028},
      {"negative interval subtracted", "1994-12-15 08:00:00.5", -1, true, "1995-01-15 08:00:00.5", 0},
      {"past year 65535", "65535-12-01 00:00:00", 1, false, nullptr, k22008},
  };
  for (const Case& c : cases) {
    const CTavTimestamp t = Ts(c.from);
    // Starts as NULL, so a refused case must still show "NULL" afterwards.
    CTavTimestamp r;
    const TavConditionCode raised =
        RaisedBy([&] { r = c.subtract ? t.Subtract(Months(c.months)) : t.Add(Months(c.months)); });
    EXPECT_EQ(raised, c.code) << c.name;
    EXPECT_EQ(Text(r), c.result ? c.result : "NULL") << c.name;
  }
  EXPECT_EQ(Text(Months(2) + Ts("1994-01-31 10:00:00")), "1994-03-31 10:00:00");
}

// --- Differences ------------------------------------------------------------------------

struct Fields {
  // The sign is separate from the magnitudes: sign is 1 for a negative interval and the other
  // fields stay positive. Minus 1 day 1:30:30 is {1, 1, 1, 30, 30}.
  int32_t sign, days, hours, minutes;
  double seconds;
};

// GetFields must return 1, so a NULL interval fails the expectation here and comes back as zeros.
Fields FieldsOf(const CTavIntervalDT& v) {
  Fields f{};
  EXPECT_EQ(v.GetFields(&f.sign, &f.days, &f.hours, &f.minutes, &f.seconds), 1);
  return f;
}

TEST(TimestampDifference, EveryDayTimeQualifier) {
  // a - b is 1 hour 45 minutes across midnight, which is 105 minutes or 6300 seconds. c - d is
  // minus 1 day, 1 hour, 30 minutes and 30 seconds.
  const CTavTimestamp a = Ts("1994-10-06 01:30:00"), b = Ts("1994-10-05 23:45:00");
  const CTavTimestamp c = Ts("1994-10-05 10:00:00"), d = Ts("1994-10-06 11:30:30");
  // Parts finer than the qualifier are dropped from both operands before subtracting. For a - b,
  // DAY compares the 6th with the 5th and gives 1, though under two hours passed; HOUR compares 01
  // on the 6th with 23 on the 5th and gives 2. For c - d, HOUR TO MINUTE folds the day into the
  // hours: 24 + 1 = 25.
  struct Case {
    const char* name;
    const CTavTimestamp* left;
    const CTavTimestamp* right;
    int32_t code;
    Fields want;
  } cases[] = {
      {"DAY counts dates", &a, &b, kTavIvDay, {0, 1, 0, 0, 0}},
      {"HOUR counts whole hours", &a, &b, kTavIvHour, {0, 0, 2, 0, 0}},
      {"MINUTE", &a, &b, kTavIvMinute, {0, 0, 0, 105, 0}},
      {"SECOND", &a, &b, kTavIvSecond, {0, 0, 0, 0, 6300}},
      {"DAY TO HOUR", &a, &b, kTavIvDayToHour, {0, 0, 2, 0, 0}},
      {"DAY TO MINUTE", &a, &b, kTavIvDayToMinute, {0, 0, 1, 45, 0}},
      {"DAY TO SECOND", &a, &b, kTavIvDayToSecond, {0, 0, 1, 45, 0}},
      {"HOUR TO MINUTE", &a, &b, kTavIvHourToMinute, {0, 0, 1, 45, 0}},
      {"HOUR TO SECOND", &a, &b, kTavIvHourToSecond, {0, 0, 1, 45, 0}},
      {"MINUTE TO SECOND", &a, &b, kTavIvMinuteToSecond, {0, 0, 0, 105, 0}},
      {"negative DAY TO SECOND", &c, &d, kTavIvDayToSecond, {1, 1, 1, 30, 30}},
      {"negative HOUR TO MINUTE", &c, &d, kTavIvHourToMinute, {1, 0, 25, 30, 0}},
      {"negative DAY", &c, &d, kTavIvDay, {1, 1, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // The template holds no value of its own; it hands over the qualifier, the leading precision
    // and the fraction precision for the result. Six leading digits leave room for the 6300
    // seconds.
    const CTavIntervalDT templ(k.code, 6, 0);
    const CTavIntervalDT r = k.left->DifferenceDT(*k.right, templ);
    ASSERT_FALSE(r.IsNull()) << k.name;
    EXPECT_EQ(r.IntervalCode(), k.code) << k.name;
    const Fields f = FieldsOf(r);
    EXPECT_EQ(f.sign, k.want.sign) << k.name;
    EXPECT_EQ(f.days, k.want.days) << k.name;
    EXPECT_EQ(f.hours, k.want.hours) << k.name;
    EXPECT_EQ(f.minutes, k.want.minutes) << k.name;
    EXPECT_EQ(f.seconds, k.want.seconds) << k.name;
  }
}

TEST(TimestampDifference, FractionsAndSignsAreExact) {
  const CTavTimestamp a = Ts("1994-10-05 00:00:00.25"), b = Ts("1994-10-04 23:59:59.75");
  const CTavIntervalDT templ(kTavIvDayToSecond, 6, 6);
  // The seconds borrow across midnight: 0.25 on the 5th less 59.75 on the 4th is half a second.
  // These fractions are exact in binary, so equality can be tested.
  Fields f = FieldsOf(a.DifferenceDT(b, templ));
  EXPECT_EQ(f.sign, 0);
  EXPECT_EQ(f.seconds, 0.5);
  // Swapping the operands must change the sign and nothing else; a borrow gone wrong would show up
  // as a minute or as 59.5 seconds.
  f = FieldsOf(b.DifferenceDT(a, templ));
  EXPECT_EQ(f.sign, 1);
  EXPECT_EQ(f.seconds, 0.5);
  EXPECT_EQ(f.minutes, 0);
  // Inner seconds above 59 keep their fraction.
  f = FieldsOf(Ts("1994-10-05 10:01:59.5").DifferenceDT(Ts("1994-10-05 10:00:00"),
                                                         CTavIntervalDT(kTavIvMinuteToSecond, 2, 1)));
  EXPECT_EQ(f.minutes, 1);
  EXPECT_EQ(f.seconds, 59.5);
  // Days apart, the microsecond is not lost to the day count.
  const CTavTimestamp later = Ts("2000-04-10 00:00:00.000001");
  f = FieldsOf(later.DifferenceDT(Ts("1999-12-31 23:59:59.999999"), templ));
  EXPECT_EQ(f.days, 100);
  // The true difference is 100 days and 2 microseconds. Decimal microseconds have no exact binary
  // form, so this comparison needs a tolerance, kept far below one microsecond.
  EXPECT_NEAR(f.seconds, 0.000002, 1e-8);
}

// The leading field has a 16-bit limit of 65535. 1992 to 2000 is 2922 days, or 70128 hours;
// January and February 1994 are 59 days, or 84960 minutes. DAY TO SECOND is also limited by its
// total seconds: 2000 to 2137 is 50039 days, or 4323369600 seconds, above the 32-bit maximum of
// 4294967295.
TEST(TimestampDifference, OverflowsRaise22015) {
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    int32_t code;
    // Six digits by default, so that the size limits are what refuses the value. The last case
    // sets 1: four days are 96 hours, which need two digits.
    uint32_t leading = 6;
  } cases[] = {
      {"more than 65535 days", "2180-01-01 00:00:00", "2000-01-01 00:00:00", kTavIvDay},
      {"more than 65535 days under SECOND endings", "2180-01-01 00:00:00", "2000-01-01 00:00:00",
       kTavIvDayToSecond},
      {"HOUR beyond 16 bits", "2000-01-01 00:00:00", "1992-01-01 00:00:00", kTavIvHour},
      {"HOUR TO MINUTE beyond 16 bits", "2000-01-01 00:00:00", "1992-01-01 00:00:00", kTavIvHourToMinute},
      {"MINUTE TO SECOND beyond 16 bits", "1994-03-01 00:00:00", "1994-01-01 00:00:00", kTavIvMinuteToSecond},
      {"whole seconds beyond 32 bits", "2137-01-01 00:00:00", "2000-01-01 00:00:00", kTavIvDayToSecond},
      {"leading precision of the template", "1994-10-05 00:00:00", "1994-10-01 00:00:00", kTavIvHourToMinute, 1},
  };
  for (const Case& c : cases) {
    const CTavIntervalDT templ(c.code, c.leading, 0);
    CTavIntervalDT r(templ);
    EXPECT_EQ(RaisedBy([&] { r = Ts(c.left).DifferenceDT(Ts(c.right), templ); }), k22015) << c.name;
    EXPECT_TRUE(r.IsNull()) << c.name;
  }
  // Within the bounds: 49000 days in DAY TO SECOND.
  const CTavIntervalDT templ(kTavIvDayToSecond, 6, 0);
  // Total seconds come to about 4.23 billion, just under the 32-bit maximum, and the day count is
  // below 65535, so neither limit applies.
  const CTavIntervalDT ok = Ts("2134-02-25 00:00:00").DifferenceDT(Ts("2000-01-01 00:00:00"), templ);
  EXPECT_FALSE(ok.IsNull());
  EXPECT_TRUE(CTavTimestamp().DifferenceDT(Ts("2000-01-01 00:00:00"), templ).IsNull());
  EXPECT_TRUE(Ts("2000-01-01 00:00:00").DifferenceDT(Ts("2000-01-01 00:00:00"), CTavIntervalDT()).IsNull())
      << "no day-time qualifier: NULL without a condition";
}

// Only year and month enter the result. From January 31 23:00 to February 28 00:00 is just 27 days
// and an hour, yet February less January counts as one month.
TEST(TimestampDifference, YearMonthUsesTheDatesOnly) {
  const CTavIntervalYM templ(kTavIvMonth, 6);
  const CTavIntervalYM r = Ts("1994-02-28 00:00:00").DifferenceYM(Ts("1994-01-31 23:00:00"), templ);
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  ASSERT_EQ(r.GetFields(&negative, &years, &months), 1);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(months, 1u);
  EXPECT_TRUE(CTavTimestamp().DifferenceYM(Ts("1994-01-31 23:00:00"), templ).IsNull());
}

// --- Instants across zones ---------------------------------------------------------

TEST(TimestampZones, InstantsCompareAndSubtractInUniversalTime) {
  const CTavTimestamp east = TsZ("1994-10-05 01:00:00+02:00");  // 1994-10-04 23:00 universal
  const CTavTimestamp utc = TsZ("1994-10-04 23:00:00+00:00");
  // It has no zone, and the checks below treat it as universal time: 23:30 is half an hour after
  // the 23:00 of the zoned value.
  const CTavTimestamp later = Ts("1994-10-04 23:30:00");
  EXPECT_TRUE(east.IsEqual(utc));
  EXPECT_TRUE(east.IsLess(later)) << "the later local date is the earlier instant";
  EXPECT_TRUE(later.IsGreater(east));
  // The local date is October 5 and the universal date October 4, so the universal day number is
  // one lower than that of the date part.
  EXPECT_EQ(east.UniversalDayNumber() + 1, TavDateDayNumber(east.DatePart().MonthIndex(), east.DatePart().Day()));
  Fields f = FieldsOf(east.DifferenceDT(later, CTavIntervalDT(kTavIvHourToMinute, 2, 0)));
  EXPECT_EQ(f.sign, 1);
  EXPECT_EQ(f.minutes, 30);
  EXPECT_EQ(f.hours, 0);
  // The local dates are the 5th and the 4th, so a DAY difference made on them would be 1.
  f = FieldsOf(east.DifferenceDT(later, CTavIntervalDT(kTavIvDay, 2, 0)));
  EXPECT_EQ(f.days, 0) << "the same universal date";
  // West of Greenwich the universal date is the next one.
  const CTavTimestamp west = TsZ("1994-10-04 20:00:00-05:00");  // 1994-10-05 01:00 universal
  EXPECT_TRUE(west.IsGreater(east));
  f = FieldsOf(west.DifferenceDT(east, CTavIntervalDT(kTavIvHour, 2, 0)));
  EXPECT_EQ(f.hours, 2);
  // The year-month difference takes the dates as held.
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  // 1994-11-01 01:00 at +02:00 is still October 31 in universal time, where the difference would
  // be 0 months. The held dates give November less October, which is 1.
  ASSERT_EQ(TsZ("1994-11-01 01:00:00+02:00")
                .DifferenceYM(Ts("1994-10-31 23:30:00"), CTavIntervalYM(kTavIvMonth, 2))
                .GetFields(&negative, &years, &months),
            1);
  EXPECT_EQ(months, 1u);
}

TEST(TimestampComparison, DateFirstThenTimeWithTolerance) {
  struct Case {
    const char* name;
    CTavTimestamp a, b;
    // Results are numbers because NULL has its own rule: with a NULL operand all six comparisons
    // give 0, so not-equal is not simply the opposite of equal.
    int greater, greaterEqual, equal, lessEqual, less, notEqual;
  } cases[] = {
      {"same date, times within tolerance", Ts("1994-10-05 10:00:00", 0), Ts("1994-10-05 10:00:00.4", 0), 0, 1, 1,
       1, 0, 0},
      {"same date, later time", Ts("1994-10-05 10:00:01"), Ts("1994-10-05 10:00:00"), 1, 1, 0, 0, 0, 1},
      {"later date, earlier time", Ts("1994-10-06 00:00:00"), Ts("1994-10-05 23:59:59"), 1, 1, 0, 0, 0, 1},
      {"earlier date", Ts("1994-10-04 23:00:00"), Ts("1994-10-05 01:00:00"), 0, 0, 0, 1, 1, 1},
      {"NULL", CTavTimestamp(), Ts("1994-10-05 01:00:00"), 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IsGreater(c.b), c.greater) << c.name;
    EXPECT_EQ(c.a.IsGreaterEqual(c.b), c.greaterEqual) << c.name;
    EXPECT_EQ(c.a.IsEqual(c.b), c.equal) << c.name;
    EXPECT_EQ(c.a.IsLessEqual(c.b), c.lessEqual) << c.name;
    EXPECT_EQ(c.a.IsLess(c.b), c.less) << c.name;
    EXPECT_EQ(c.a.IsNotEqual(c.b), c.notEqual) << c.name;
  }
}

// --- Conversions ------------------------------------------------------------------------

TEST(TimestampConversions, DateGivesMidnightAndTimeGivesToday) {
  // Must be in place before a TIME is converted, since a bare time borrows its date from this
  // source.
  ScopedToday today(&FixedToday);
  CTavDate date;
  ASSERT_EQ(date.SetDate(1994, 10, 5), 1);
  CTavTime noon;
  ASSERT_EQ(noon.SetTime(12, 0, 0), 1);

  CTavTimestamp fromDate;
  ASSERT_EQ(fromDate.Assign(&date), 1);
  EXPECT_EQ(Text(fromDate), "1994-10-05 00:00:00");
  CTavTimestamp assigned;
  assigned = date;
  EXPECT_EQ(Text(assigned), "1994-10-05 00:00:00");

  CTavTimestamp fromTime;
  ASSERT_EQ(fromTime.Assign(&noon), 1);
  EXPECT_EQ(Text(fromTime), "2001-02-28 12:00:00");
  CTavTimestamp byOperator;
  // The target is still NULL and has no date to keep, so today's date is used, as with Assign.
  byOperator = noon;
  EXPECT_EQ(Text(byOperator), "2001-02-28 12:00:00");
  // On a timestamp with a value, operator= keeps the date.
  byOperator = date;
  byOperator = noon;
  EXPECT_EQ(Text(byOperator), "1994-10-05 12:00:00");

  CTavChar text(30);
  ASSERT_EQ(text.SetString(CTavUcStr("1994-10-05 08:30:00")), 1);
  CTavTimestamp fromText;
  ASSERT_EQ(fromText.Assign(&text), 1);
  EXPECT_EQ(Text(fromText), "1994-10-05 08:30:00");

  CTavTimestamp fromTimestamp(0);
  const CTavTimestamp source = Ts("1994-10-05 08:30:00.25");
  // Like operator=, Assign keeps the target's precision 0, so the .25 is rounded away.
  ASSERT_EQ(fromTimestamp.Assign(&source), 1);
  EXPECT_EQ(Text(fromTimestamp), "1994-10-05 08:30:00");

  CTavIntervalDT interval = Dt(kTavIvHour, 0, 0, 1, 0, 0);
  // An interval has no conversion to a timestamp and raises 37155, unlike a NULL source of a
  // fitting type, which is accepted and makes the target NULL.
  EXPECT_EQ(RaisedBy([&] { fromTimestamp.Assign(&interval); }), k37155);
  CTavTimestamp null;
  ASSERT_EQ(fromTimestamp.Assign(&null), 1);
  EXPECT_TRUE(fromTimestamp.IsNull());
  CTavTime nullTime;
  // A NULL time clears the whole timestamp, although a set one would have kept the date already
  // there.
  byOperator = nullTime;
  EXPECT_TRUE(byOperator.IsNull());
}

// When the source reports failure the conversion raises and the target stays NULL, so a missing
// date cannot turn into a wrong one.
TEST(TimestampConversions, NoTodayRaisesInsteadOfInventingADate) {
  ScopedToday today(&NoToday);
  CTavTime noon;
  ASSERT_EQ(noon.SetTime(12, 0, 0), 1);
  CTavTimestamp t;
  EXPECT_EQ(RaisedBy([&] { t.Assign(&noon); }), kInternal);
  EXPECT_TRUE(t.IsNull());
}

TEST(TimestampConversions, KindsAndTheirParts) {
  const CTavTimestamp t;
  CTavDate date;
  CTavTime time;
  CTavTimestamp zone;
  zone.SetWithTimeZone(1);
  CTavIntervalDT interval(kTavIvHour, 2);
  EXPECT_EQ(t.IsAssignable(&zone), 1);
  // A DATE is castable but not assignable by type, even though Assign accepts one and gives
  // midnight. IsAssignable states a type rule and must not be read as the list of what Assign can
  // convert.
  EXPECT_EQ(t.IsAssignable(&date), 0);
  EXPECT_EQ(t.IsCastable(&date), 1);
  EXPECT_EQ(t.IsCastable(&time), 1);
  EXPECT_EQ(t.IsCastable(&interval), 0);
  EXPECT_EQ(t.IsComparable(&zone), 1);
  EXPECT_EQ(t.IsComparable(&date), 0);
  // DATE and TIME take a timestamp by its parts.
  const CTavTimestamp source = Ts("1994-10-05 08:30:00");
  ASSERT_EQ(date.Assign(&source), 1);
  char text[16] = {};
  date.GetText(text, sizeof text);
  EXPECT_STREQ(text, "1994-10-05");
  ASSERT_EQ(time.Assign(&source), 1);
  EXPECT_EQ(time.Hour(), 8);
  EXPECT_EQ(source.Year(), 1994);
  EXPECT_EQ(source.Month(), 10);
  EXPECT_EQ(source.Day(), 5);
  EXPECT_EQ(source.Minute(), 30);
  EXPECT_EQ(source.Second(), 0.0);
}

TEST(TimestampSetters, PartsAndNullRules) {
  CTavTimestamp t;
  // A single part cannot be set on a NULL value, as the others would be undefined. The call
  // returns 0 and raises nothing.
  EXPECT_EQ(t.SetYear(1999), 0);
  EXPECT_EQ(t.SetHour(3), 0);
  EXPECT_EQ(RaisedBy([&] { t.SetTimestamp(1994, 2, 29, 0, 0, 0); }), k22007);
  EXPECT_EQ(RaisedBy([&] { t.SetTimestamp(1994, 2, 28, 24, 0, 0); }), k22007);
  EXPECT_TRUE(t.IsNull()) << "a refused time keeps the date part out as well";
  ASSERT_EQ(t.SetTimestamp(1994, 2, 28, 23, 59, 0), 1);
  // 59.9999999 rounds to 60.000000 at six places, so 23:59 runs over into the next day, and 1994
  // has no February 29.
  ASSERT_EQ(t.SetSecond(59.9999999), 1);
  EXPECT_EQ(Text(t), "1994-03-01 00:00:00") << "rounded to 6 places: the next day";
  ASSERT_EQ(t.SetMonth(4), 1);
  ASSERT_EQ(t.SetHour(5), 1);
  EXPECT_EQ(Text(t), "1994-04-01 05:00:00");

  CTavDate date;
  date.SetDate(1994, 10, 5);
  CTavTime time;
  // Returns 1 although the result is NULL: a NULL part is valid input, not a failure.
  EXPECT_EQ(t.SetDateTime(date, time), 1);
  EXPECT_TRUE(t.IsNull()) << "no time, no timestamp";
  time.SetTime(1, 2, 3);
  EXPECT_EQ(t.SetDateTime(date, time), 1);
  EXPECT_EQ(Text(t), "1994-10-05 01:02:03");

  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  zone.SetFields(0, 0, 2, 0, 0);
  // Attaches the offset without shifting the clock time; the flag set next makes it visible in the
  // text.
  ASSERT_EQ(t.SetTimeZone(zone), 1);
  t.SetWithTimeZone(1);
  EXPECT_EQ(Text(t), "1994-10-05 01:02:03+02:00") << "the local date and time stay";
}

// --- Records ----------------------------------------------------------------------------

TEST(TimestampRecords, RawFieldsRoundTrip) {
  TavTimestampRecord in{};
  in.date = {1994, 10, 5, 0};
  in.time.hour = 23;
  in.time.minute = 15;
  in.time.seconds = 30.5;
  // A zone sign of 1 means west of Greenwich, so 3 zone hours print as -03:00.
  in.time.zoneSign = 1;
  in.time.zoneHours = 3;
  CTavTimestamp t;
  ASSERT_EQ(t.SetFields(&in), 1);
  t.SetWithTimeZone(1);
  EXPECT_EQ(Text(t), "1994-10-05 23:15:30.5-03:00");
  TavTimestampRecord out{};
  ASSERT_EQ(t.GetFields(&out), 1);
  EXPECT_EQ(out.date.year, 1994);
  EXPECT_EQ(out.date.day, 5);
  EXPECT_EQ(out.time.hour, 23);
  EXPECT_EQ(out.time.zoneSign, 1);
  EXPECT_EQ(out.time.zoneHours, 3);
  uint8_t raw[32] = {};
  EXPECT_EQ(t.GetData(raw, 0, 32), 32);
  // The date part begins at byte 24, after the time part, and the year is stored low byte first.
  // The hour is at byte 20.
  EXPECT_EQ(raw[24] | raw[25] << 8, 1994);
  EXPECT_EQ(raw[20], 23);
  // Ten bytes are asked for at offset 28, but just 4 remain of the 32, and the count returned is
  // the number copied. The day, at offset 28, lands in raw[0].
  EXPECT_EQ(t.GetData(raw, 28, 10), 4);
  EXPECT_EQ(raw[0], 5) << "the day";
  // An offset at the very end returns the total size instead of a count of copied bytes.
  EXPECT_EQ(t.GetData(raw, 32, 1), 32);
  EXPECT_EQ(t.DataSize(), 32);

  in.date.day = 31;
  in.date.month = 2;
  // A refused SetFields leaves the timestamp NULL, unlike a refused SetText, which keeps the
  // former value.
  EXPECT_EQ(RaisedBy([&] { t.SetFields(&in); }), k22007);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ(t.GetFields(&out), 0);
}

// Precision and zone flag must survive the trip along with the value, also for a NULL, where the
// type is all there is to send.
TEST(TimestampMarshal, ValuesAndTypesTravel) {
  struct Case {
    const char* name;
    CTavTimestamp value;
  } cases[] = {
      {"TIMESTAMP(6)", Ts("1994-10-05 12:30:00.25")},
      {"TIMESTAMP(0)", Ts("1994-10-05 12:30:00", 0)},
      {"WITH TIME ZONE", TsZ("1994-10-05 01:00:00+02:00", 3)},
      {"NULL TIMESTAMP(0) WITH TIME ZONE", [] {
         CTavTimestamp t(0);
         t.SetWithTimeZone(1);
         return t;
       }()},
      {"NULL TIMESTAMP(6)", CTavTimestamp()},
  };
  for (Case& c : cases) {
    std::vector<uint8_t> frame = FrameRecord(c.value);
    CTavMessage r;
    r.AttachRecord(frame.data(), uint32_t(frame.size()));
    std::unique_ptr<CTavValue> back(TavValueFromMessage(r, 10));
    ASSERT_NE(back, nullptr) << c.name;
    auto* ts = dynamic_cast<CTavTimestamp*>(back.get());
    ASSERT_NE(ts, nullptr) << c.name;
    EXPECT_EQ(ts->IsNull(), c.value.IsNull()) << c.name;
    EXPECT_EQ(ts->TimestampPrecision(), c.value.TimestampPrecision()) << c.name;
    EXPECT_EQ(ts->DatetimeCode(), c.value.DatetimeCode()) << c.name;
    EXPECT_EQ(Text(*ts), Text(c.value)) << c.name;
    // IsEqual gives 0 when an operand is NULL, so equality is tested for set values; the texts
    // above already compare the NULL cases.
    if (!c.value.IsNull()) {
      EXPECT_TRUE(ts->IsEqual(c.value)) << c.name;
    }
  }
  CTavTimestamp null;
  EXPECT_TRUE(Marshalled(null).empty()) << "a NULL TIMESTAMP(6) writes an empty record";
}

TEST(TimestampMarshal, RecordsWithOnePartOrBadPartsAreRefused) {
  CTavDate date;
  date.SetDate(1994, 10, 5);
  CTavTime time;
  time.SetTime(1, 0, 0);
  // Field 0 of the record is the date and field 1 the time. A record with just one of them is
  // refused instead of being filled up with midnight or today.
  const std::vector<uint8_t> dateOnly = WriteRecord([&](CTavMessage& m) { m.PutNested(0, date); });
  const std::vector<uint8_t> timeOnly = WriteRecord([&](CTavMessage& m) { m.PutNested(1, time); });
  const std::vector<uint8_t> badDay = WriteRecord([&](CTavMessage& m) {
    const std::vector<uint8_t> d = WriteRecord([](CTavMessage& n) {
      // The month index counts from year 0 with January as 0, so 1994 * 12 + 1 is February 1994,
      // and day 30 does not exist in it.
      n.PutLong(0, 1994 * 12 + 1);
      n.PutLong(1, 30);
    });
    m.PutBytes(0, d.data(), uint32_t(d.size()));
    m.PutNested(1, time);
  });
  const std::vector<uint8_t> badSeconds = WriteRecord([&](CTavMessage& m) {
    m.PutNested(0, date);
    // 90000 lies beyond the 86400 seconds of a day. The date beside it is valid, so the refusal
    // must come from the time.
    const std::vector<uint8_t> t = WriteRecord([](CTavMessage& n) { n.PutDouble(2, 90000.0); });
    m.PutBytes(1, t.data(), uint32_t(t.size()));
  });
  for (const auto* record : {&dateOnly, &timeOnly, &badDay, &badSeconds}) {
    CTavTimestamp t = Ts("2000-01-01 00:00:00");
    CTavTimestamp fresh;
    EXPECT_EQ(RaisedBy([&] { fresh.Unmarshal(record->data(), uint32_t(record->size())); }), kInternal);
    EXPECT_TRUE(fresh.IsNull());
    // A refused record must leave a value that was already set untouched, including its valid time
    // part.
    EXPECT_EQ(RaisedBy([&] { t.Unmarshal(badDay.data(), uint32_t(badDay.size())); }), kInternal);
    EXPECT_EQ(Text(t), "2000-01-01 00:00:00");
  }
}

TEST(TimestampTypes, ResultTypesAndTheFactory) {
  // TavNewDatetimeResult follows the subcode, zone included, at precision 6. TavNewValue gives a
  // plain TIMESTAMP for both subcodes, so the zone flag has to be set on its object afterwards.
  for (int32_t subcode : {kTavDtTimestamp, kTavDtTimestampTz}) {
    std::unique_ptr<CTavValue> made(TavNewDatetimeResult(subcode));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->DatetimeCode(), subcode);
    EXPECT_EQ(made->TimestampPrecision(), 6);
    std::unique_ptr<CTavValue> plain(TavNewValue(kTavTypeDatetime, subcode));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->DatetimeCode(), kTavDtTimestamp) << "the factory's default object";
  }
  CTavTimestamp t;
  const CTavIntervalYM month(kTavIvMonth, 2);
  // AddType returns a new object that describes the type of the sum; the caller owns it, hence the
  // unique_ptr.
  std::unique_ptr<CTavValue> sum(t.AddType(&month));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->DatetimeCode(), kTavDtTimestamp);
}

}  // namespace
