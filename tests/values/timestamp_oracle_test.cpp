// Differential test of DATE and TIMESTAMP arithmetic against the private
// PostgreSQL server, on fixed-seed samples: a date plus a number of days, a
// timestamp plus hours or a day-time interval (the day carry), and the
// difference of two timestamps (with and without zones) in DAY TO SECOND.
//
// Where PostgreSQL departs from this system, and what is therefore not
// generated:
// - It has no year 0 (1 BC comes before 1 AD) and no year above 294276: the
//   samples stay in the years 1 to 9999.
// - Its timestamp + interval adds the interval's days on the calendar and
//   its time as microseconds; for intervals of hours and of whole days
//   plus a time that is the same as our local-time day carry.
// - Under TimeZone UTC a TIMESTAMP without zone is a universal time, as our
//   TIMESTAMP without displacement is; zones are written as +hh:mm.
// - Differences stay below 49,000 days, inside the 16-bit day field and the
//   32-bit whole seconds that ours reports.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/timestamp.h"
#include "tests/foundation/raised.h"
#include "tests/support/pgserver.h"

namespace {

[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

constexpr uint32_t kSeed = 19941005;
constexpr int kDateCases = 300;
constexpr int kHourCases = 300;
constexpr int kDayTimeCases = 150;
constexpr int kDifferenceCases = 300;

// Deterministic draws (the standard distributions differ between libraries).
class Draw {
 public:
  explicit Draw(uint32_t seed) : mRng(seed) {}
  int64_t Between(int64_t lo, int64_t hi) {
    const uint64_t r = (uint64_t(mRng()) << 32) | mRng();
    return lo + int64_t(r % uint64_t(hi - lo + 1));
  }

 private:
  std::mt19937 mRng;
};

std::string Digits(int64_t n, int width) {
  std::string s = std::to_string(n);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

struct Stamp {
  int64_t year, month, day, hour, minute, second, micro;
  int zoneNegative = 0, zoneHours = 0, zoneMinutes = 0;
  bool zoned = false;
};

Stamp DrawStamp(Draw& draw, int64_t firstYear, int64_t lastYear) {
  Stamp s{};
  s.year = draw.Between(firstYear, lastYear);
  s.month = draw.Between(1, 12);
  s.day = draw.Between(1, TavMonthLength(uint32_t(s.year), uint32_t(s.month)));
  s.hour = draw.Between(0, 23);
  s.minute = draw.Between(0, 59);
  s.second = draw.Between(0, 59);
  s.micro = draw.Between(0, 3) == 0 ? 0 : draw.Between(0, 999999);
  return s;
}

std::string DateText(const Stamp& s) {
  return Digits(s.year, 4) + "-" + Digits(s.month, 2) + "-" + Digits(s.day, 2);
}

std::string StampText(const Stamp& s) {
  std::string text = DateText(s) + " " + Digits(s.hour, 2) + ":" + Digits(s.minute, 2) + ":" + Digits(s.second, 2) +
                     "." + Digits(s.micro, 6);
  if (s.zoned)
    text += std::string(s.zoneNegative ? "-" : "+") + Digits(s.zoneHours, 2) + ":" + Digits(s.zoneMinutes, 2);
  return text;
}

CTavTimestamp Ours(const Stamp& s) {
  CTavTimestamp t(6);
  const std::string text = StampText(s);
  EXPECT_EQ(t.SetText(text.c_str(), int32_t(text.size()) + 1), 1) << text;
  if (s.zoned) t.SetWithTimeZone(1);
  return t;
}

std::string TextOf(const CTavValue& v) {
  char buffer[64] = {};
  if (v.GetText(buffer, sizeof buffer) != 1) return "NULL";
  return buffer;
}

struct Case {
  std::string sql;   // the expression PostgreSQL evaluates
  std::string ours;  // our answer in PostgreSQL's text form
  std::string what;  // the inputs, for the failure message
};

// Runs every case's expression (after the session settings) and compares
// the text answers.
void Compare(const std::vector<Case>& cases) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::string script = "SET DateStyle = ISO; SET TimeZone = 'UTC';\n";
  for (size_t i = 0; i < cases.size(); ++i) script += "SELECT " + std::to_string(i) + ", (" + cases[i].sql + ")::text;\n";
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 2u);
    EXPECT_EQ(cases[i].ours, rows[i][1]) << cases[i].what << " | " << cases[i].sql;
  }
}

TEST(TimestampOracle, DatePlusDaysMatchesPostgres) {
  Draw draw(kSeed);
  std::vector<Case> cases;
  while (int(cases.size()) < kDateCases) {
    Stamp s = DrawStamp(draw, 1, 9999);
    const int64_t n = draw.Between(-999999, 999999);
    CTavDate date;
    ASSERT_EQ(date.SetDate(uint16_t(s.year), uint16_t(s.month), uint16_t(s.day)), 1);
    const int64_t target = TavDateDayNumber(date.MonthIndex(), date.Day()) + n;
    // Years 1 to 9999 on both sides.
    if (target < TavDateDayNumber(12, 1) || target > TavDateDayNumber(9999 * 12 + 11, 31)) continue;
    CTavIntervalDT days(kTavIvDay, 6);
    ASSERT_EQ(days.SetValue(double(n)), 1);
    const CTavDate moved = date.Add(days);
    cases.push_back({"'" + DateText(s) + "'::date + " + std::to_string(n), TextOf(moved),
                     DateText(s) + " + " + std::to_string(n) + " days"});
  }
  Compare(cases);
}

TEST(TimestampOracle, TimestampPlusHoursCarriesDaysAsPostgres) {
  Draw draw(kSeed + 1);
  std::vector<Case> cases;
  for (int i = 0; i < kHourCases; ++i) {
    const Stamp s = DrawStamp(draw, 200, 9800);  // 999999 hours are 114 years
    const int64_t n = draw.Between(0, 2) == 0 ? draw.Between(-48, 48) : draw.Between(-999999, 999999);
    CTavIntervalDT hours(kTavIvHour, 6);
    ASSERT_EQ(hours.SetValue(double(n)), 1);
    const CTavTimestamp moved = Ours(s).Add(hours);
    cases.push_back({"'" + StampText(s) + "'::timestamp + interval '" + std::to_string(n) + " hours'", TextOf(moved),
                     StampText(s) + " + " + std::to_string(n) + " hours"});
  }
  Compare(cases);
}

TEST(TimestampOracle, TimestampPlusDayTimeIntervalsMatchesPostgres) {
  Draw draw(kSeed + 2);
  std::vector<Case> cases;
  for (int i = 0; i < kDayTimeCases; ++i) {
    const Stamp s = DrawStamp(draw, 1000, 9000);
    const int negative = int(draw.Between(0, 1));
    const int64_t d = draw.Between(0, 99999), h = draw.Between(0, 23), m = draw.Between(0, 59),
                  sec = draw.Between(0, 58), micro = draw.Between(0, 999999);
    const double seconds = double(sec) + double(micro) / 1e6;
    CTavIntervalDT interval(kTavIvDayToSecond, 6, 6);
    ASSERT_EQ(interval.SetFields(negative, uint32_t(d), uint32_t(h), uint32_t(m), seconds), 1);
    const bool subtract = draw.Between(0, 1) == 1;
    const CTavTimestamp moved = subtract ? Ours(s).Subtract(interval) : Ours(s).Add(interval);
    // PostgreSQL applies the sign of the text to the first field only under
    // its default style: write each field's sign.
    const std::string sign = negative ? "-" : "";
    const std::string text = sign + std::to_string(d) + " days " + sign + Digits(h, 2) + ":" + Digits(m, 2) + ":" +
                             Digits(sec, 2) + "." + Digits(micro, 6);
    cases.push_back({"'" + StampText(s) + "'::timestamp " + (subtract ? "-" : "+") + " interval '" + text + "'",
                     TextOf(moved), StampText(s) + (subtract ? " - " : " + ") + text});
  }
  Compare(cases);
}

TEST(TimestampOracle, DifferencesInDayToSecondMatchPostgresEpochs) {
  Draw draw(kSeed + 3);
  struct Zone {
    int negative, hours, minutes;
  };
  const Zone zones[] = {{0, 2, 0}, {1, 5, 0}, {0, 13, 0}, {1, 12, 59}, {0, 5, 30}, {0, 0, 0}};
  struct Pair {
    Stamp a, b;
  };
  std::vector<Pair> pairs;
  // Hand-picked: zones that move the universal date across midnight.
  Stamp a{1994, 10, 5, 1, 0, 0, 0, 0, 2, 0, true};
  Stamp b{1994, 10, 4, 23, 30, 0, 0};
  pairs.push_back({a, b});
  Stamp c{1994, 10, 4, 20, 0, 0, 0, 1, 5, 0, true};
  pairs.push_back({c, a});
  pairs.push_back({b, c});
  while (int(pairs.size()) < kDifferenceCases) {
    Stamp x = DrawStamp(draw, 1100, 9800);
    // The other instant up to 40,000 days away.
    CTavDate date;
    ASSERT_EQ(date.SetDate(uint16_t(x.year), uint16_t(x.month), uint16_t(x.day)), 1);
    const int64_t span = draw.Between(0, 3) == 0 ? draw.Between(-3, 3) : draw.Between(-40000, 40000);
    CTavIntervalDT days(kTavIvDay, 6);
    ASSERT_EQ(days.SetValue(double(span)), 1);
    const CTavDate other = date.Add(days);
    Stamp y = DrawStamp(draw, 1100, 9800);
    y.year = other.Year();
    y.month = other.Month();
    y.day = other.Day();
    for (Stamp* s : {&x, &y}) {
      if (draw.Between(0, 1) == 0) continue;
      const Zone& z = zones[draw.Between(0, int64_t(std::size(zones)) - 1)];
      s->zoned = true;
      s->zoneNegative = z.negative;
      s->zoneHours = z.hours;
      s->zoneMinutes = z.minutes;
    }
    pairs.push_back({x, y});
  }

  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::string script = "SET DateStyle = ISO; SET TimeZone = 'UTC';\n";
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string d = "('" + StampText(pairs[i].a) + "'::timestamptz - '" + StampText(pairs[i].b) + "'::timestamptz)";
    script += "SELECT " + std::to_string(i) + ", extract(epoch from " + d + ")::text, extract(day from " + d + ")::text;\n";
  }
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), pairs.size());
  const CTavIntervalDT templ(kTavIvDayToSecond, 6, 6);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string what = StampText(pairs[i].a) + " - " + StampText(pairs[i].b);
    ASSERT_EQ(rows[i].size(), 3u);
    double epoch = 0;
    const std::string& e = rows[i][1];
    ASSERT_EQ(std::from_chars(e.data(), e.data() + e.size(), epoch).ec, std::errc()) << e;
    int64_t pgDays = 0;
    const std::string& dd = rows[i][2];
    ASSERT_EQ(std::from_chars(dd.data(), dd.data() + dd.size(), pgDays).ec, std::errc()) << dd;

    const CTavTimestamp x = Ours(pairs[i].a), y = Ours(pairs[i].b);
    CTavIntervalDT diff(templ);
    ASSERT_EQ(RaisedBy([&] { diff = x.DifferenceDT(y, templ); }), 0u) << what;
    ASSERT_FALSE(diff.IsNull()) << what;
    int32_t sign = 0, days = 0, hours = 0, minutes = 0;
    double seconds = 0;
    ASSERT_EQ(diff.GetFields(&sign, &days, &hours, &minutes, &seconds), 1);
    const double total = double(days) * 86400 + double(hours) * 3600 + double(minutes) * 60 + seconds;
    EXPECT_NEAR(sign ? -total : total, epoch, 2e-6) << what;
    EXPECT_EQ(sign ? -int64_t(days) : int64_t(days), pgDays) << what;
    // The order agrees with the difference.
    EXPECT_EQ(x.IsGreater(y), epoch >= 0.0000005 ? 1 : 0) << what;
    EXPECT_EQ(x.IsLess(y), epoch <= -0.0000005 ? 1 : 0) << what;
  }
}

}  // namespace
