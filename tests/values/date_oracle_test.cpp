// Differential test of the DATE calendar: every date of the years 1 to 9999
// that SetDate accepts, with its text form and day number, checked by
// python3 against date.toordinal() and SQLite's julianday (the sqlite3
// module embeds SQLite). Day steps are checked against the same sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "tav/values/date.h"
#include "tests/foundation/raised.h"
#include "tests/values/oracle.h"

namespace {

// Reads "YYYY-MM-DD N" lines: every date must be a real one, the dates
// must be every date of 0001-01-01 .. 9999-12-31 in order, N must be the
// proleptic ordinal plus 366 (our day 1 is 1 January of year 0) and
// julianday(date) - 1721058.5. Prints "ok <dates>" or the mismatches.
constexpr const char* kScript = R"PY(
import datetime, sqlite3, sys

rows = []
bad = []
expected = datetime.date(1, 1, 1).toordinal()
for line in sys.stdin:
    text, n = line.split()
    n = int(n)
    try:
        d = datetime.date.fromisoformat(text)
    except ValueError:
        bad.append("not a date: " + text)
        continue
    if d.toordinal() != expected:
        bad.append("out of sequence: %s (expected ordinal %d)" % (text, expected))
        expected = d.toordinal()
    expected += 1
    if d.toordinal() + 366 != n:
        bad.append("toordinal: %s ours %d reference %d" % (text, n, d.toordinal() + 366))
    rows.append((text, n))
if expected != datetime.date(9999, 12, 31).toordinal() + 1:
    bad.append("the dates end before 9999-12-31")

con = sqlite3.connect(":memory:")
con.execute("CREATE TABLE d(text TEXT, n INTEGER)")
con.executemany("INSERT INTO d VALUES (?, ?)", rows)
for text, n, jd in con.execute(
        "SELECT text, n, julianday(text) FROM d "
        "WHERE julianday(text) IS NULL OR julianday(text) - 1721058.5 != n LIMIT 20"):
    bad.append("julianday: %s ours %d reference %s" % (text, n, jd))

if bad:
    print("\n".join(bad[:20]))
else:
    print("ok %d" % len(rows))
)PY";

constexpr int64_t kDatesYear1To9999 = 3652059;

TEST(DateOracle, EveryDateOfYears1To9999MatchesPythonAndSqlite) {
  CPythonOracle oracle;
  const auto script = oracle.WriteScript(kScript);
  const auto input = oracle.Input();

  int64_t dates = 0;
  int64_t stepMismatches = 0;
  {
    std::ofstream in(input);
    CTavDate previous;
    for (uint32_t y = 1; y <= 9999; ++y) {
      for (uint16_t m = 1; m <= 12; ++m) {
        for (uint16_t d = 1; d <= 31; ++d) {
          CTavDate date;
          // SetDate's own check decides which dates exist.
          if (RaisedBy([&] { date.SetDate(uint16_t(y), m, d); }) != 0) continue;
          char text[16] = {};
          ASSERT_EQ(date.GetText(text, sizeof text), 1);
          in << text << ' ' << TavDateDayNumber(date.MonthIndex(), date.Day()) << '\n';
          ++dates;
          if (!previous.IsNull()) {
            // One day on from the previous date is this one, and back again.
            uint32_t mi = 0;
            uint16_t day = 0;
            bool same = TavDateAddDays(previous.MonthIndex(), previous.Day(), 1, &mi, &day) == 1 &&
                        mi == date.MonthIndex() && day == date.Day();
            same = same && TavDateSubtractDays(date.MonthIndex(), date.Day(), 1, &mi, &day) == 1 &&
                   mi == previous.MonthIndex() && day == previous.Day();
            if (!same && ++stepMismatches <= 20) ADD_FAILURE() << "a day step from " << text;
          }
          previous = date;
        }
      }
    }
  }
  EXPECT_EQ(dates, kDatesYear1To9999);
  EXPECT_EQ(stepMismatches, 0);

  std::string answer;
  ASSERT_TRUE(oracle.Run(script, &answer)) << "python3 with its sqlite3 module";
  EXPECT_EQ(answer, "ok " + std::to_string(kDatesYear1To9999) + "\n");
}

TEST(DateOracle, LongDayStepsAgreeWithDayNumbers) {
  // Steps of many sizes from dates spread over the whole range: the day
  // number moves by exactly the step, both ways.
  std::mt19937_64 random(19941005);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t monthIndex = uint32_t(random() % (kTavDateMaxMonthIndex + 1));
    const uint16_t day = uint16_t(1 + random() % TavMonthLength(monthIndex / 12, monthIndex % 12 + 1));
    const uint64_t n = random() % (i % 2 ? 1000u : 30000000u);
    const int64_t start = TavDateDayNumber(monthIndex, day);
    uint32_t mi = 0;
    uint16_t d = 0;
    if (RaisedBy([&] { TavDateAddDays(monthIndex, day, n, &mi, &d); }) == 0)
      EXPECT_EQ(TavDateDayNumber(mi, d), start + int64_t(n)) << monthIndex << "/" << day << " + " << n;
    else
      EXPECT_GT(start + int64_t(n), TavDateDayNumber(kTavDateMaxMonthIndex, 31));
    if (RaisedBy([&] { TavDateSubtractDays(monthIndex, day, n, &mi, &d); }) == 0)
      EXPECT_EQ(TavDateDayNumber(mi, d), start - int64_t(n)) << monthIndex << "/" << day << " - " << n;
    else
      EXPECT_LT(start - int64_t(n), 1);
  }
}

}  // namespace
