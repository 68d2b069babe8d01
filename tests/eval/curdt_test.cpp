// Tests of CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP: prints, clones,
// compiled types, and values under controlled time zones and an injected
// clock (daylight-saving changes, half-hour zones, date boundaries).
#include "tav/sql/eval/curdt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tav/foundation/codes.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::Printed;

// The instant FixedClock reports, in seconds since 1970 UTC. It is a global because a clock source
// is a plain function pointer and cannot carry state of its own.
int64_t gInstant = 0;
int FixedClock(int64_t* seconds) {
  *seconds = gInstant;
  // The value 1 reports that an instant was delivered; BrokenClock answers 0 for the opposite
  // case.
  return 1;
}
// Leaves the output untouched, so a caller that ignored the 0 would be working with a number no
// clock supplied.
int BrokenClock(int64_t*) { return 0; }

std::string TextOf(const CTavValue& value) {
  // Zero-filled, so the text reads as empty if GetText writes nothing. The longest text expected
  // here, a timestamp with displacement, has 25 characters.
  char buffer[80] = {};
  value.GetText(buffer, int32_t(sizeof buffer));
  return buffer;
}

// PrintType produces a wide string, which is converted to the narrow encoding so that the tables
// can hold plain literals.
std::string TypeOf(const CTavValue& value) {
  CTavUcStr out;
  value.PrintType(&out);
  char buffer[80] = {};
  out.ToMb(buffer, int32_t(sizeof buffer));
  return buffer;
}

// Sets TZ and a fixed clock for one test; restores both afterwards.
class CurrentDatetime : public ::testing::Test {
 protected:
  // Saves the state without choosing a zone; each test does that through At. The text of TZ is
  // copied because the pointer from getenv may not outlive the first setenv.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) {
      mHadTz = true;
      mOldTz = tz;
    }
    // The setter answers the source it replaces, so one call both installs the fixed clock and
    // saves the old one for TearDown.
    mOldClock = TavSetClockSource(&FixedClock);
  }
  // Runs even when an ASSERT ends the test early, so a failed test does not pass its zone or clock
  // on to the next.
  void TearDown() override {
    TavSetClockSource(mOldClock);
    if (mHadTz)
      setenv("TZ", mOldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Sets zone and instant together, which is what an evaluation depends on. The instant has an
  // effect only while FixedClock is the installed source.
  static void At(const char* tz, int64_t instant) {
    setenv("TZ", tz, 1);
    tzset();
    gInstant = instant;
  }

 private:
  // Distinguishes a TZ that was unset from one that was empty, as the two are restored by
  // different calls.
  bool mHadTz = false;
  std::string mOldTz;
  TavClockSource mOldClock = nullptr;
};

template <class Node>
std::unique_ptr<CTavNode> Compiled(CTavColDsc* column) {
  // The parse node dies when the function returns, so the compiled node must stand on its own. The
  // caller owns it, and the column receives the description of its type.
  Node parse;
  return std::unique_ptr<CTavNode>(parse.CompileValue(column, nullptr, nullptr));
}

TEST(CurrentDatetimePrint, PrintsNameAndWrittenPrecision) {
  struct Case {
    const char* name;
    std::unique_ptr<CTavNode> node;
    const char16_t* expected;
  };
  // Nodes with a precision are prepared outside the table, because SetPrecision has to be called
  // after construction; the rows then take over their ownership.
  auto time3 = std::make_unique<CTavNodeCurrentTime>();
  time3->SetPrecision(3);
  auto stamp6 = std::make_unique<CTavNodeCurrentTimestamp>();
  stamp6->SetPrecision(6);
  auto stamp12 = std::make_unique<CTavNodeCurrentTimestamp>();
  stamp12->SetPrecision(12);
  Case cases[] = {
      {"date", std::make_unique<CTavNodeCurrentDate>(), u"CURRENT_DATE"},
      {"time without precision", std::make_unique<CTavNodeCurrentTime>(), u"CURRENT_TIME"},
      {"time(3)", std::move(time3), u"CURRENT_TIME(3)"},
      {"timestamp without precision", std::make_unique<CTavNodeCurrentTimestamp>(), u"CURRENT_TIMESTAMP"},
      {"timestamp(6)", std::move(stamp6), u"CURRENT_TIMESTAMP(6)"},
      {"timestamp(12)", std::move(stamp12), u"CURRENT_TIMESTAMP(12)"},
  };
  for (Case& c : cases) EXPECT_EQ(Printed(*c.node), c.expected) << c.name;
}

TEST(CurrentDatetimePrint, KindsAreNinetySixToNinetyEight) {
  CTavNodeCurrentDate date;
  CTavNodeCurrentTime time;
  CTavNodeCurrentTimestamp stamp;
  EXPECT_EQ(date.Kind(), 96);
  EXPECT_EQ(time.Kind(), 97);
  EXPECT_EQ(stamp.Kind(), 98);
}

TEST(CurrentDatetimeClone, CopiesPrecisionButNoValue) {
  CTavNodeCurrentTime time;
  time.SetPrecision(4);
  std::unique_ptr<CTavNodeCurrentTime> timeCopy(time.Clone());
  EXPECT_EQ(timeCopy->Precision(), 4);
  EXPECT_EQ(Printed(*timeCopy), u"CURRENT_TIME(4)");

  CTavNodeCurrentTimestamp stamp;
  stamp.SetPrecision(2);
  std::unique_ptr<CTavNodeCurrentTimestamp> stampCopy(stamp.Clone());
  EXPECT_EQ(stampCopy->Precision(), 2);

  // A compiled node already holds a value object. Its clone must keep the kind but start without
  // that object, otherwise the two nodes could end up sharing it.
  CTavColDsc column;
  auto compiled = Compiled<CTavNodeCurrentDate>(&column);
  ASSERT_NE(compiled->Value(), nullptr);
  std::unique_ptr<CTavNode> dateCopy(static_cast<CTavNode*>(compiled->Clone()));
  EXPECT_EQ(dateCopy->Value(), nullptr);
  EXPECT_EQ(dateCopy->Kind(), 96);
}

TEST(CurrentDatetimeCompile, DescribesTypeNameAndNullability) {
  struct Case {
    const char* name;
    // The instantiations of Compiled share one signature, so a row can name its node class through
    // a plain function pointer.
    std::unique_ptr<CTavNode> (*compile)(CTavColDsc*);
    const char* type;
    const char16_t* column;
    int32_t kind;
  };
  const Case cases[] = {
      {"date", &Compiled<CTavNodeCurrentDate>, "DATE", u"CURRENT_DATE", 96},
      {"time", &Compiled<CTavNodeCurrentTime>, "TIME(6) WITH TIME ZONE", u"CURRENT_TIME", 97},
      {"timestamp", &Compiled<CTavNodeCurrentTimestamp>, "TIMESTAMP WITH TIME ZONE", u"CURRENT_TIMESTAMP", 98},
  };
  for (const Case& c : cases) {
    CTavColDsc column;
    auto node = c.compile(&column);
    ASSERT_NE(node, nullptr) << c.name;
    ASSERT_NE(column.Type(), nullptr) << c.name;
    EXPECT_EQ(TypeOf(*column.Type()), c.type) << c.name;
    EXPECT_EQ(tavtest::Str(column.Name().Name()), c.column) << c.name;
    EXPECT_EQ(column.Nullable(), 1) << c.name;
    // Never folded into a literal, even without any table.
    EXPECT_EQ(node->Kind(), c.kind) << c.name;
    // A literal would freeze the moment of compilation. The node has to survive compiling so that
    // each evaluation can read the clock.
    EXPECT_EQ(dynamic_cast<CTavNodeLiteral*>(node.get()), nullptr) << c.name;
    ASSERT_NE(node->Value(), nullptr) << c.name;
    // The value object exists before the first evaluation and has the same type as the column
    // description.
    EXPECT_EQ(TypeOf(*node->Value()), c.type) << c.name;
  }
}

// The written precision serves for printing. Compiling with precision 2 still describes TIME(6),
// and the compiled node starts again at precision 0.
TEST(CurrentDatetimeCompile, WrittenPrecisionChangesNeitherTypeNorCompiledNode) {
  CTavNodeCurrentTime time;
  time.SetPrecision(2);
  CTavColDsc column;
  std::unique_ptr<CTavNode> compiled(time.CompileValue(&column, nullptr, nullptr));
  EXPECT_EQ(TypeOf(*column.Type()), "TIME(6) WITH TIME ZONE");
  EXPECT_EQ(static_cast<CTavNodeCurrentTime*>(compiled.get())->Precision(), 0);

  CTavNodeCurrentTimestamp stamp;
  stamp.SetPrecision(0);
  stamp.SetPrecision(3);
  CTavColDsc stampColumn;
  std::unique_ptr<CTavNode> stampCompiled(stamp.CompileValue(&stampColumn, nullptr, nullptr));
  EXPECT_EQ(TypeOf(*stampColumn.Type()), "TIMESTAMP WITH TIME ZONE");
}

// These nodes come straight from their constructors, without the value object that compiling
// supplies, and evaluating them must raise instead of returning null.
TEST(CurrentDatetimeEvaluate, UncompiledNodeRaisesNotSupported) {
  CTavNodeCurrentDate date;
  CTavNodeCurrentTime time;
  CTavNodeCurrentTimestamp stamp;
  EXPECT_EQ(RaisedBy([&] { date.Evaluate(nullptr); }), 0x0A00);
  EXPECT_EQ(RaisedBy([&] { time.Evaluate(nullptr); }), 0x0A00);
  EXPECT_EQ(RaisedBy([&] { stamp.Evaluate(nullptr); }), 0x0A00);
}

TEST_F(CurrentDatetime, TimestampIsLocalClockWithDisplacementInForce) {
  struct Case {
    const char* name;
    const char* tz;
    int64_t instant;
    const char* timestamp;
    const char* time;
    const char* date;
  };
  // The Berlin rows surround both changes. One second separates 01:59:59+01:00 from
  // 03:00:00+02:00. In autumn, instants 3600 seconds apart both read 02:30:00 and differ only in
  // the displacement, +02:00 and then +01:00. The last row is 02:00 UTC on 1 January, which three
  // and a half hours west is still 22:30 on 31 December, so the date has to follow local time.
  const Case cases[] = {
      {"UTC epoch", "UTC", 0, "1970-01-01 00:00:00+00:00", "00:00:00+00:00", "1970-01-01"},
      {"Berlin last second of winter time", "Europe/Berlin", 1774745999, "2026-03-29 01:59:59+01:00",
       "01:59:59+01:00", "2026-03-29"},
      {"Berlin first second of summer time", "Europe/Berlin", 1774746000, "2026-03-29 03:00:00+02:00",
       "03:00:00+02:00", "2026-03-29"},
      {"Berlin repeated hour, first pass", "Europe/Berlin", 1792888200, "2026-10-25 02:30:00+02:00",
       "02:30:00+02:00", "2026-10-25"},
      {"Berlin repeated hour, second pass", "Europe/Berlin", 1792891800, "2026-10-25 02:30:00+01:00",
       "02:30:00+01:00", "2026-10-25"},
      {"St Johns winter", "America/St_Johns", 1768478400, "2026-01-15 08:30:00-03:30", "08:30:00-03:30",
       "2026-01-15"},
      {"St Johns summer", "America/St_Johns", 1782907200, "2026-07-01 09:30:00-02:30", "09:30:00-02:30",
       "2026-07-01"},
      {"St Johns still in the old year", "America/St_Johns", 1767232800, "2025-12-31 22:30:00-03:30",
       "22:30:00-03:30", "2025-12-31"},
  };
  for (const Case& c : cases) {
    At(c.tz, c.instant);
    // One column serves three compilations in turn; its contents are not checked here, only the
    // nodes are used.
    CTavColDsc column;
    auto stamp = Compiled<CTavNodeCurrentTimestamp>(&column);
    auto time = Compiled<CTavNodeCurrentTime>(&column);
    auto date = Compiled<CTavNodeCurrentDate>(&column);
    // Evaluate hands out the node's own value object, so these pointers are not deleted and stay
    // usable while the nodes live.
    CTavValue* stampValue = stamp->Evaluate(nullptr);
    CTavValue* timeValue = time->Evaluate(nullptr);
    CTavValue* dateValue = date->Evaluate(nullptr);
    ASSERT_NE(stampValue, nullptr) << c.name;
    ASSERT_NE(timeValue, nullptr) << c.name;
    ASSERT_NE(dateValue, nullptr) << c.name;
    EXPECT_FALSE(stampValue->IsNull()) << c.name;
    EXPECT_EQ(TextOf(*stampValue), c.timestamp) << c.name;
    EXPECT_EQ(TextOf(*timeValue), c.time) << c.name;
    EXPECT_EQ(TextOf(*dateValue), c.date) << c.name;
    EXPECT_EQ(stampValue, stamp->Value()) << c.name;  // the node keeps its value
  }
}

TEST_F(CurrentDatetime, SameInstantNamesSameUniversalTimeInEveryZone) {
  const char* zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata", "America/Los_Angeles"};
  const int64_t instants[] = {1774745999, 1774746000, 1782907200, 1792888200, 1792891800};
  for (int64_t instant : instants) {
    At("UTC", instant);
    CTavColDsc column;
    auto reference = Compiled<CTavNodeCurrentTime>(&column);
    // The UTC reading is the reference for the other zones. At 1774745999 it is 00:59:59, or 3599
    // seconds. Los Angeles shows 17:59:59-07:00 of the day before, which adds up to 24:59:59 and
    // must be brought back into the day to give 3599 as well.
    const double universal = static_cast<CTavTime*>(reference->Evaluate(nullptr))->UniversalSeconds();
    for (const char* zone : zones) {
      At(zone, instant);
      auto time = Compiled<CTavNodeCurrentTime>(&column);
      auto* value = static_cast<CTavTime*>(time->Evaluate(nullptr));
      ASSERT_NE(value, nullptr) << zone;
      EXPECT_EQ(value->UniversalSeconds(), universal) << zone << " at " << instant;
    }
  }
}

// A single compiled node is evaluated three times. The steps move the clock one second across the
// change to summer time and then switch the zone, so neither may be remembered from compilation or
// from an earlier evaluation.
TEST_F(CurrentDatetime, ReEvaluationFollowsTheClockAndTheZone) {
  At("Europe/Berlin", 1774745999);
  CTavColDsc column;
  auto stamp = Compiled<CTavNodeCurrentTimestamp>(&column);
  EXPECT_EQ(TextOf(*stamp->Evaluate(nullptr)), "2026-03-29 01:59:59+01:00");
  gInstant += 1;
  EXPECT_EQ(TextOf(*stamp->Evaluate(nullptr)), "2026-03-29 03:00:00+02:00");
  At("UTC", gInstant);
  EXPECT_EQ(TextOf(*stamp->Evaluate(nullptr)), "2026-03-29 01:00:00+00:00");
}

TEST_F(CurrentDatetime, SecondsAreWholeWithTheSystemClock) {
  // A null source selects the system clock again, so the instant given to At on the next line
  // plays no part and only its zone counts.
  TavSetClockSource(nullptr);
  At("UTC", 0);
  CTavColDsc column;
  auto stamp = Compiled<CTavNodeCurrentTimestamp>(&column);
  auto time = Compiled<CTavNodeCurrentTime>(&column);
  auto date = Compiled<CTavNodeCurrentDate>(&column);
  // The same clock the functions read: time() may be a coarse clock that lags
  // it across a second boundary.
  int64_t before = 0;
  ASSERT_TRUE(PlatClockSeconds(&before));
  auto* stampValue = static_cast<CTavTimestamp*>(stamp->Evaluate(nullptr));
  auto* timeValue = static_cast<CTavTime*>(time->Evaluate(nullptr));
  auto* dateValue = static_cast<CTavDate*>(date->Evaluate(nullptr));
  int64_t after = 0;
  // The two readings enclose the evaluations, so each value must lie between them however slowly
  // the test runs.
  ASSERT_TRUE(PlatClockSeconds(&after));
  ASSERT_NE(stampValue, nullptr);
  ASSERT_NE(timeValue, nullptr);
  ASSERT_NE(dateValue, nullptr);
  // Cutting off the fraction must change nothing, which shows that the seconds are whole.
  EXPECT_EQ(stampValue->Second(), double(int(stampValue->Second())));
  EXPECT_EQ(timeValue->Second(), double(int(timeValue->Second())));
  const int64_t universal = int64_t(timeValue->UniversalSeconds());
  // Seconds of the day start again at midnight: readings of 86399 and 86400 give 86399 and 0, and
  // no value could lie between those bounds.
  if (before % 86400 <= after % 86400) {  // no midnight between the reads
    EXPECT_GE(universal, int64_t(before % 86400));
    EXPECT_LE(universal, int64_t(after % 86400));
  }
  std::tm first{}, last{};
  const std::time_t beforeTime = std::time_t(before), afterTime = std::time_t(after);
  gmtime_r(&beforeTime, &first);
  gmtime_r(&afterTime, &last);
  // Checked against the years of both readings, so a turn of the year during the test does not
  // fail it. tm_year counts from 1900.
  EXPECT_GE(dateValue->Year(), first.tm_year + 1900);
  EXPECT_LE(dateValue->Year(), last.tm_year + 1900);
}

TEST_F(CurrentDatetime, DisplacementBeyondTimeRangeRaisesInvalidZone) {
  At("Pacific/Kiritimati", 1774746000);  // +14:00
  CTavColDsc column;
  auto time = Compiled<CTavNodeCurrentTime>(&column);
  auto stamp = Compiled<CTavNodeCurrentTimestamp>(&column);
  auto date = Compiled<CTavNodeCurrentDate>(&column);
  // Time and timestamp carry the displacement in their value, and +14:00 does not fit. The date
  // has no such field, so the same zone still yields the correct local day below.
  EXPECT_EQ(RaisedBy([&] { time->Evaluate(nullptr); }), 0x2209);
  EXPECT_EQ(RaisedBy([&] { stamp->Evaluate(nullptr); }), 0x2209);
  CTavValue* value = date->Evaluate(nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(TextOf(*value), "2026-03-29");  // 01:00 UTC is 15:00 there
}

TEST_F(CurrentDatetime, ClockWithoutInstantRaisesInternalError) {
  // Installed before the nodes are compiled, so the test also shows that compiling needs no
  // instant; the condition is raised by the evaluation alone.
  TavSetClockSource(&BrokenClock);
  CTavColDsc column;
  auto date = Compiled<CTavNodeCurrentDate>(&column);
  auto time = Compiled<CTavNodeCurrentTime>(&column);
  auto stamp = Compiled<CTavNodeCurrentTimestamp>(&column);
  EXPECT_EQ(RaisedBy([&] { date->Evaluate(nullptr); }), 0xA00C);
  EXPECT_EQ(RaisedBy([&] { time->Evaluate(nullptr); }), 0xA00C);
  EXPECT_EQ(RaisedBy([&] { stamp->Evaluate(nullptr); }), 0xA00C);
}

TEST_F(CurrentDatetime, YearBeyondDateRangeRaisesFieldOverflow) {
  // 31556952 seconds is the average Gregorian year of 365.2425 days. The cast comes first because
  // the product, about 2.1 million million, does not fit in 32 bits.
  At("UTC", int64_t(70000 - 1970) * 31556952);  // about the year 70000
  CTavColDsc column;
  auto date = Compiled<CTavNodeCurrentDate>(&column);
  EXPECT_EQ(RaisedBy([&] { date->Evaluate(nullptr); }), 0x2208);
}

TEST(CurrentDatetimeSource, SetClockSourceAnswersThePreviousOne) {
  // Each call answers the source set by the one before it. The last call puts the original back,
  // which is why this test can do without the fixture.
  TavClockSource original = TavSetClockSource(&FixedClock);
  EXPECT_EQ(TavSetClockSource(&BrokenClock), &FixedClock);
  EXPECT_EQ(TavSetClockSource(original), &BrokenClock);
}

}  // namespace
