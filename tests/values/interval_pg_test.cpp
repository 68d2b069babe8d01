// Differential test of the interval classes against a private PostgreSQL
// server: interval literals of every qualifier (a fixed-seed sample plus
// hand-picked edge cases) are parsed by CTavIntervalDT / CTavIntervalYM and
// by PostgreSQL, and their totals, text forms, sums, differences and order
// must agree.
//
// Where PostgreSQL departs from SQL-92, and what is therefore not compared:
// - It has no leading field precision: any leading field within its own
//   ranges is accepted. The precision is exercised only as a bound the
//   sample stays inside.
// - It rounds stored seconds to the declared fractional precision
//   (INTERVAL '4.5' SECOND(0) holds 5 s) and to microseconds in any case;
//   our values keep the seconds as given and use the precision for the text
//   form and the comparison tolerance. The literals sent to it carry no
//   fractional precision and at most 6 fraction digits.
// - It accepts inner seconds from 59 up to below 60 (59.5); SQL-92 bounds
//   them at 59. The sample has a fraction only below 59 seconds.
// - It refuses a leading MINUTE field of 60 or more under MINUTE TO SECOND
//   ("interval field value out of range"); the sample stays below 60 there.
// - It accepts inner fields beyond their SQL-92 range (hours 24 or more
//   under DAY TO ..., negative inner fields): not generated.
// - Its default IntervalStyle reads '-1 10:00:00' as -1 day + 10 hours;
//   every session runs with IntervalStyle = sql_standard, where the sign of
//   the text applies to every field (as in SQL-92).
// - It keeps days and time apart in results ('1 day' - '1 hour' prints
//   '1 day -01:00:00') and prints no zero padding: its output text is not
//   compared. Totals are (EXTRACT(EPOCH ...) counts a day as 86400 s), and
//   our text forms are read back by it.
// - It compares exactly; our day-time comparison treats totals closer than
//   0.5 x 10^-f as equal: pairs closer than twice that are left out.
// - Its results are not bounded by 999,999 days: the sample's sums stay
//   below that bound.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/support/pgserver.h"

namespace {

[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

constexpr uint32_t kSeed = 20240607;
constexpr int kDayTimePerCode = 30;    // 10 codes: 300 literals
constexpr int kYearMonthPerCode = 40;  // 3 codes: 120 literals
constexpr int kDayTimePairs = 300;
constexpr int kYearMonthPairs = 200;

// The qualifier as PostgreSQL reads it: no precisions (see above).
const char* QualifierSql(int32_t code) {
  static const char* const kNames[] = {"",
                                       "YEAR",
                                       "MONTH",
                                       "DAY",
                                       "HOUR",
                                       "MINUTE",
                                       "SECOND",
                                       "YEAR TO MONTH",
                                       "DAY TO HOUR",
                                       "DAY TO MINUTE",
                                       "DAY TO SECOND",
                                       "HOUR TO MINUTE",
                                       "HOUR TO SECOND",
                                       "MINUTE TO SECOND"};
  return code >= 1 && code <= 13 ? kNames[code] : "";
}

struct Literal {
  std::string name;  // readable case name (edge cases) or "generated #n"
  int32_t code;
  uint32_t leading;   // leading field precision
  uint32_t fraction;  // fractional seconds precision (day-time only)
  std::string text;   // the text between the quotes
};

std::string SqlLiteral(const Literal& l, const std::string& text) {
  return "INTERVAL '" + text + "' " + QualifierSql(l.code);
}

std::string Describe(const Literal& l) {
  return l.name + ": INTERVAL '" + l.text + "' code " + std::to_string(l.code) + " (" +
         std::to_string(l.leading) + "," + std::to_string(l.fraction) + ")";
}

// Deterministic draws (the standard distributions are not the same on
// every library).
class Draw {
 public:
  explicit Draw(uint32_t seed) : mRng(seed) {}
  // A number from lo to hi inclusive.
  uint64_t Between(uint64_t lo, uint64_t hi) {
    const uint64_t r = (uint64_t(mRng()) << 32) | mRng();
    return lo + r % (hi - lo + 1);
  }
  bool OneIn(uint64_t n) { return Between(1, n) == 1; }
  // A leading field value below `limit`, with a spread of magnitudes: a
  // digit count first, then the digits.
  uint64_t Leading(uint64_t limit) {
    uint64_t digits = Between(1, 6), top = 1;
    while (digits-- > 0 && top < limit) top *= 10;
    if (top > limit) top = limit;
    return OneIn(12) ? 0 : Between(0, top - 1);
  }

 private:
  std::mt19937 mRng;
};

// Decimal digits of n, zero-padded to `width`.
std::string Digits(uint64_t n, uint32_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

uint64_t PowerOfTen(uint32_t p) {
  uint64_t r = 1;
  while (p-- > 0) r *= 10;
  return r;
}

bool LeadsWith(int32_t code, int32_t field) {
  switch (field) {
    case kTavIvDay: return code == 3 || code == 8 || code == 9 || code == 10;
    case kTavIvHour: return code == 4 || code == 11 || code == 12;
    case kTavIvMinute: return code == 5 || code == 13;
    default: return code == 6;
  }
}
bool Has(int32_t code, int32_t field) {
  static const int kFirst[] = {0, 0, 0, 3, 4, 5, 6, 0, 3, 3, 3, 4, 4, 5};
  static const int kLast[] = {0, 0, 0, 3, 4, 5, 6, 0, 4, 5, 6, 5, 6, 6};
  return code >= 3 && code <= 13 && code != 7 && kFirst[code] <= field && field <= kLast[code];
}

// One day-time literal of `code` that both sides accept.
Literal DayTimeLiteral(Draw& draw, int32_t code, int n) {
  Literal l{"generated #" + std::to_string(n), code, uint32_t(draw.Between(2, 6)), 0, ""};
  const bool endsInSecond = Has(code, kTavIvSecond);
  if (endsInSecond) l.fraction = uint32_t(draw.Between(0, 6));
  const uint64_t limit = PowerOfTen(l.leading);
  std::string text = draw.OneIn(3) ? "-" : "";
  auto pad = [&](uint64_t v, bool leading) {
    return Digits(v, draw.OneIn(2) ? (leading ? l.leading : 2) : 1);
  };
  uint32_t wholeSeconds = 0;
  if (LeadsWith(code, kTavIvDay)) {
    // Sums of two stay below 999,999 days.
    text += pad(draw.Leading(std::min<uint64_t>(limit, 500000)), true);
  } else if (LeadsWith(code, kTavIvHour)) {
    text += pad(draw.Leading(limit), true);
  } else if (LeadsWith(code, kTavIvMinute)) {
    text += pad(draw.Leading(code == kTavIvMinuteToSecond ? std::min<uint64_t>(limit, 60) : limit),
                true);
  } else {
    wholeSeconds = uint32_t(draw.Leading(limit));
    text += pad(wholeSeconds, true);
  }
  if (Has(code, kTavIvHour) && !LeadsWith(code, kTavIvHour))
    text += " " + pad(draw.Between(0, 23), false);
  if (Has(code, kTavIvMinute) && !LeadsWith(code, kTavIvMinute))
    text += ":" + pad(draw.Between(0, 59), false);
  if (endsInSecond && code != kTavIvSecond) {
    wholeSeconds = uint32_t(draw.Between(0, 59));
    text += ":" + pad(wholeSeconds, false);
  }
  // A fraction of at most min(f, 6) digits, so our text form shows it all;
  // none on an inner 59 (see above).
  const bool innerFiftyNine = code != kTavIvSecond && wholeSeconds == 59;
  if (endsInSecond && l.fraction > 0 && !innerFiftyNine && !draw.OneIn(4)) {
    const uint32_t digits = uint32_t(draw.Between(1, std::min<uint32_t>(l.fraction, 6)));
    text += "." + Digits(draw.Between(0, PowerOfTen(digits) - 1), digits);
  }
  l.text = text;
  return l;
}

Literal YearMonthLiteral(Draw& draw, int32_t code, int n) {
  Literal l{"generated #" + std::to_string(n), code, uint32_t(draw.Between(2, 6)), 0, ""};
  const uint64_t limit = PowerOfTen(l.leading);
  std::string text = draw.OneIn(3) ? "-" : "";
  text += Digits(draw.Leading(limit), draw.OneIn(2) ? l.leading : 1);
  if (code == kTavIvYearToMonth) text += "-" + Digits(draw.Between(0, 11), draw.OneIn(2) ? 2 : 1);
  l.text = text;
  return l;
}

// Edge cases, each a literal both sides must read alike.
const Literal kDayTimeEdges[] = {
    {"minus before a zero day keeps the sign", kTavIvDayToSecond, 4, 0, "-0 10:00:00"},
    {"minus before a zero day, DAY TO HOUR", kTavIvDayToHour, 4, 0, "-0 05"},
    {"minus before zero hours", kTavIvHourToMinute, 2, 0, "-0:30"},
    {"minus before zero minutes", kTavIvMinuteToSecond, 2, 1, "-00:30.5"},
    {"minus before a zero total but a fraction", kTavIvDayToSecond, 4, 1, "-0 00:00:00.5"},
    {"negative single seconds", kTavIvSecond, 2, 3, "-5.25"},
    {"seconds with a bare point", kTavIvSecond, 2, 3, "05."},
    {"inner seconds of exactly 59", kTavIvDayToSecond, 4, 0, "1 10:20:59"},
    {"all inner fields at their maximum", kTavIvDayToSecond, 6, 0, "499999 23:59:59"},
    {"largest DAY(6)", kTavIvDay, 6, 0, "999999"},
    {"largest HOUR(6)", kTavIvHour, 6, 0, "999999"},
    {"padded leading field", kTavIvHour, 6, 0, "000123"},
    {"unpadded inner fields", kTavIvDayToSecond, 4, 2, "1 2:3:4.5"},
    {"microseconds", kTavIvHourToSecond, 4, 6, "12:30:15.000001"},
    {"zero", kTavIvMinute, 4, 0, "0"},
};
const Literal kYearMonthEdges[] = {
    {"minus before zero years keeps the sign", kTavIvYearToMonth, 4, 0, "-0-6"},
    {"padded year to month", kTavIvYearToMonth, 4, 0, "0002-06"},
    {"negative months", kTavIvMonth, 2, 0, "-07"},
    {"largest YEAR(6) TO MONTH", kTavIvYearToMonth, 6, 0, "999999-11"},
    {"largest MONTH(6)", kTavIvMonth, 6, 0, "999999"},
    {"negative zero months", kTavIvMonth, 4, 0, "-0"},
    {"negative years", kTavIvYear, 4, 0, "-003"},
};

std::vector<Literal> DayTimeSample() {
  std::vector<Literal> all(std::begin(kDayTimeEdges), std::end(kDayTimeEdges));
  Draw draw(kSeed);
  int n = 0;
  for (int32_t code : {3, 4, 5, 6, 8, 9, 10, 11, 12, 13})
    for (int i = 0; i < kDayTimePerCode; ++i) all.push_back(DayTimeLiteral(draw, code, n++));
  return all;
}

std::vector<Literal> YearMonthSample() {
  std::vector<Literal> all(std::begin(kYearMonthEdges), std::end(kYearMonthEdges));
  Draw draw(kSeed + 1);
  int n = 0;
  for (int32_t code : {1, 2, 7})
    for (int i = 0; i < kYearMonthPerCode; ++i) all.push_back(YearMonthLiteral(draw, code, n++));
  return all;
}

// Our parse of a literal into a new value of its qualifier (appended to
// `values`); false, with a failure recorded, when it is refused.
bool ParseDayTime(const Literal& l, std::vector<CTavIntervalDT>* values) {
  CTavIntervalDT* out = &values->emplace_back(l.code, l.leading, l.fraction);
  int answer = 0;
  const TavConditionCode raised =
      RaisedBy([&] { answer = out->SetText(l.text.c_str(), int32_t(l.text.size())); });
  EXPECT_EQ(raised, 0u) << Describe(l);
  EXPECT_EQ(answer, 1) << Describe(l);
  return raised == 0 && answer == 1;
}

bool ParseYearMonth(const Literal& l, std::vector<CTavIntervalYM>* values) {
  CTavIntervalYM* out = &values->emplace_back(l.code, l.leading);
  int answer = 0;
  const TavConditionCode raised =
      RaisedBy([&] { answer = out->SetText(l.text.c_str(), int32_t(l.text.size())); });
  EXPECT_EQ(raised, 0u) << Describe(l);
  EXPECT_EQ(answer, 1) << Describe(l);
  return raised == 0 && answer == 1;
}

double SignedSeconds(const CTavIntervalDT& v) { return v.IsNegative() ? -v.Seconds() : v.Seconds(); }

int64_t SignedMonths(const CTavIntervalYM& v) {
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  EXPECT_EQ(v.GetFields(&negative, &years, &months), 1);
  const int64_t m = int64_t(years) * 12 + months;
  return negative ? -m : m;
}

std::string TextOf(const CTavValue& v) {
  char buffer[80] = {};
  EXPECT_EQ(v.GetText(buffer, int32_t(sizeof buffer) - 1), 1);
  return buffer;
}

int64_t ToInt(const std::string& s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == s.data() + s.size()) << "not an integer: '" << s << "'";
  return v;
}

// PostgreSQL's total of a day-time expression, in whole microseconds.
std::string Micros(const std::string& expr) {
  return "(EXTRACT(EPOCH FROM " + expr + ") * 1000000)::bigint";
}
std::string Months(const std::string& expr) {
  return "(EXTRACT(YEAR FROM " + expr + ") * 12 + EXTRACT(MONTH FROM " + expr + "))::bigint";
}

// Our seconds against PostgreSQL's microseconds: equal to the microsecond,
// up to the rounding of a double of that magnitude.
void ExpectSameTotal(double ours, int64_t theirs, const std::string& what) {
  const double tolerance = 1.0 + std::fabs(double(theirs)) * 1e-15;
  EXPECT_LE(std::fabs(ours * 1e6 - double(theirs)), tolerance)
      << what << ": ours " << int64_t(std::llround(ours * 1e6)) << " us, PostgreSQL " << theirs << " us";
}

std::vector<tavtest::PgRow> RunScript(const std::string& body) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  std::vector<tavtest::PgRow> rows;
  EXPECT_TRUE(pg.Running()) << pg.Error();
  if (!pg.Running()) return rows;
  EXPECT_TRUE(pg.Query("SET IntervalStyle = sql_standard;\n" + body, &rows)) << pg.Error();
  return rows;
}

TEST(IntervalPgTest, DayTimeLiteralsHaveThePostgresTotalsAndTheirTextReadsBack) {
  const std::vector<Literal> sample = DayTimeSample();
  std::vector<CTavIntervalDT> ours;
  std::vector<bool> parsed(sample.size());
  std::string script;
  for (size_t i = 0; i < sample.size(); ++i) {
    parsed[i] = ParseDayTime(sample[i], &ours);
    const std::string text = parsed[i] ? TextOf(ours[i]) : sample[i].text;
    script += "SELECT " + std::to_string(i) + ", " + Micros(SqlLiteral(sample[i], sample[i].text)) +
              ", " + Micros(SqlLiteral(sample[i], text)) + ";\n";
  }
  const std::vector<tavtest::PgRow> rows = RunScript(script);
  ASSERT_EQ(rows.size(), sample.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u);
    ASSERT_EQ(ToInt(rows[i][0]), int64_t(i));
    if (!parsed[i]) continue;
    const int64_t theirs = ToInt(rows[i][1]);
    ExpectSameTotal(SignedSeconds(ours[i]), theirs, Describe(sample[i]));
    EXPECT_EQ(ours[i].IsNegative(), sample[i].text[0] == '-') << Describe(sample[i]);
    // Our text form, read by PostgreSQL, is the same interval.
    const double text = double(ToInt(rows[i][2])) / 1e6;
    ExpectSameTotal(text, theirs, Describe(sample[i]) + " printed as '" + TextOf(ours[i]) + "'");
  }
}

TEST(IntervalPgTest, YearMonthLiteralsHaveThePostgresTotalsAndTheirTextReadsBack) {
  const std::vector<Literal> sample = YearMonthSample();
  std::vector<CTavIntervalYM> ours;
  std::vector<bool> parsed(sample.size());
  std::string script;
  for (size_t i = 0; i < sample.size(); ++i) {
    parsed[i] = ParseYearMonth(sample[i], &ours);
    const std::string text = parsed[i] ? TextOf(ours[i]) : sample[i].text;
    script += "SELECT " + std::to_string(i) + ", " + Months(SqlLiteral(sample[i], sample[i].text)) +
              ", " + Months(SqlLiteral(sample[i], text)) + ";\n";
  }
  const std::vector<tavtest::PgRow> rows = RunScript(script);
  ASSERT_EQ(rows.size(), sample.size());
  for (size_t i = 0; i < sample.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u);
    ASSERT_EQ(ToInt(rows[i][0]), int64_t(i));
    if (!parsed[i]) continue;
    EXPECT_EQ(SignedMonths(ours[i]), ToInt(rows[i][1])) << Describe(sample[i]);
    EXPECT_EQ(ours[i].IsNegative(), sample[i].text[0] == '-') << Describe(sample[i]);
    EXPECT_EQ(ToInt(rows[i][2]), ToInt(rows[i][1]))
        << Describe(sample[i]) << " printed as '" << TextOf(ours[i]) << "'";
  }
}

// Pairs drawn from the sample, plus pairs that are equal across qualifiers.
struct Pair {
  size_t a, b;
};

std::vector<Pair> DrawPairs(size_t sampleSize, int count, uint32_t seed) {
  Draw draw(seed);
  std::vector<Pair> pairs;
  for (int i = 0; i < count; ++i)
    pairs.push_back({size_t(draw.Between(0, sampleSize - 1)), size_t(draw.Between(0, sampleSize - 1))});
  return pairs;
}

const Literal kEqualDayTime[][2] = {
    {{"an hour", kTavIvHour, 4, 0, "1"}, {"sixty minutes", kTavIvMinute, 4, 0, "60"}},
    {{"a day", kTavIvDayToSecond, 4, 0, "1 00:00:00"}, {"24 hours", kTavIvHour, 4, 0, "24"}},
    {{"minus zero", kTavIvDayToSecond, 4, 0, "-0 00:00:00"}, {"zero", kTavIvSecond, 4, 0, "0"}},
    {{"90.5 seconds", kTavIvSecond, 4, 1, "90.5"},
     {"1:30.5", kTavIvMinuteToSecond, 4, 1, "1:30.5"}},
};
const Literal kEqualYearMonth[][2] = {
    {{"two years", kTavIvYear, 4, 0, "2"}, {"24 months", kTavIvMonth, 4, 0, "24"}},
    {{"minus zero months", kTavIvMonth, 4, 0, "-0"}, {"zero years", kTavIvYear, 4, 0, "0"}},
    {{"2-6", kTavIvYearToMonth, 4, 0, "2-6"}, {"30 months", kTavIvMonth, 4, 0, "30"}},
};

TEST(IntervalPgTest, DayTimeSumsDifferencesAndOrderMatchPostgres) {
  std::vector<Literal> sample = DayTimeSample();
  std::vector<Pair> pairs = DrawPairs(sample.size(), kDayTimePairs, kSeed + 2);
  for (const auto& equal : kEqualDayTime) {
    sample.push_back(equal[0]);
    sample.push_back(equal[1]);
    pairs.push_back({sample.size() - 2, sample.size() - 1});
  }
  std::vector<CTavIntervalDT> ours;
  for (size_t i = 0; i < sample.size(); ++i) ASSERT_TRUE(ParseDayTime(sample[i], &ours));

  std::vector<Pair> compared;
  std::string script;
  for (const Pair& p : pairs) {
    const double distance = std::fabs(SignedSeconds(ours[p.a]) - SignedSeconds(ours[p.b]));
    const uint32_t f = std::max(sample[p.a].fraction, sample[p.b].fraction);
    const double tolerance = 0.5 / double(PowerOfTen(f));
    if (distance > 0 && distance < 2 * tolerance) continue;  // equal to us, not to PostgreSQL
    const std::string a = SqlLiteral(sample[p.a], sample[p.a].text);
    const std::string b = SqlLiteral(sample[p.b], sample[p.b].text);
    script += "SELECT " + std::to_string(compared.size()) + ", " + Micros(a + " + " + b) + ", " +
              Micros(a + " - " + b) + ", " + a + " < " + b + ", " + a + " = " + b + ", " + a + " > " +
              b + ";\n";
    compared.push_back(p);
  }
  ASSERT_GE(compared.size(), pairs.size() * 9 / 10) << "too few pairs left to compare";
  const std::vector<tavtest::PgRow> rows = RunScript(script);
  ASSERT_EQ(rows.size(), compared.size());
  auto flag = [](const std::string& s) { return s == "t" ? 1 : 0; };
  for (size_t i = 0; i < compared.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 6u);
    const CTavIntervalDT& a = ours[compared[i].a];
    const CTavIntervalDT& b = ours[compared[i].b];
    const std::string what = Describe(sample[compared[i].a]) + " and " + Describe(sample[compared[i].b]);
    const CTavIntervalDT sum = a.Add(b);
    const CTavIntervalDT difference = a.Subtract(b);
    ASSERT_FALSE(sum.IsNull()) << what;
    ASSERT_FALSE(difference.IsNull()) << what;
    EXPECT_EQ(sum.IntervalCode(), kTavIvDayToSecond) << what;
    ExpectSameTotal(SignedSeconds(sum), ToInt(rows[i][1]), "sum of " + what);
    ExpectSameTotal(SignedSeconds(difference), ToInt(rows[i][2]), "difference of " + what);
    EXPECT_EQ(a.IsLess(b), flag(rows[i][3])) << "< of " << what;
    EXPECT_EQ(a.IsEqual(b), flag(rows[i][4])) << "= of " << what;
    EXPECT_EQ(a.IsGreater(b), flag(rows[i][5])) << "> of " << what;
  }
}

TEST(IntervalPgTest, YearMonthSumsDifferencesAndOrderMatchPostgres) {
  std::vector<Literal> sample = YearMonthSample();
  std::vector<Pair> pairs = DrawPairs(sample.size(), kYearMonthPairs, kSeed + 3);
  for (const auto& equal : kEqualYearMonth) {
    sample.push_back(equal[0]);
    sample.push_back(equal[1]);
    pairs.push_back({sample.size() - 2, sample.size() - 1});
  }
  std::vector<CTavIntervalYM> ours;
  for (size_t i = 0; i < sample.size(); ++i) ASSERT_TRUE(ParseYearMonth(sample[i], &ours));

  std::string script;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string a = SqlLiteral(sample[pairs[i].a], sample[pairs[i].a].text);
    const std::string b = SqlLiteral(sample[pairs[i].b], sample[pairs[i].b].text);
    script += "SELECT " + std::to_string(i) + ", " + Months(a + " + " + b) + ", " +
              Months(a + " - " + b) + ", " + a + " < " + b + ", " + a + " = " + b + ", " + a + " > " +
              b + ";\n";
  }
  const std::vector<tavtest::PgRow> rows = RunScript(script);
  ASSERT_EQ(rows.size(), pairs.size());
  auto flag = [](const std::string& s) { return s == "t" ? 1 : 0; };
  for (size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 6u);
    const CTavIntervalYM& a = ours[pairs[i].a];
    const CTavIntervalYM& b = ours[pairs[i].b];
    const std::string what = Describe(sample[pairs[i].a]) + " and " + Describe(sample[pairs[i].b]);
    const CTavIntervalYM sum = a.Add(b);
    const CTavIntervalYM difference = a.Subtract(b);
    ASSERT_FALSE(sum.IsNull()) << what;
    ASSERT_FALSE(difference.IsNull()) << what;
    EXPECT_EQ(sum.IntervalCode(), kTavIvMonth) << what;
    EXPECT_EQ(SignedMonths(sum), ToInt(rows[i][1])) << "sum of " << what;
    EXPECT_EQ(SignedMonths(difference), ToInt(rows[i][2])) << "difference of " << what;
    EXPECT_EQ(a.IsLess(b), flag(rows[i][3])) << "< of " << what;
    EXPECT_EQ(a.IsEqual(b), flag(rows[i][4])) << "= of " << what;
    EXPECT_EQ(a.IsGreater(b), flag(rows[i][5])) << "> of " << what;
  }
}

}  // namespace
