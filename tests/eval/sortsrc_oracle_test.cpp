// Differential tests of the grouping row source: GROUP BY with MIN, MAX,
// SUM, AVG and COUNT (with and without DISTINCT) against SQLite on the same
// seeded rows, compared as multisets of groups.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/trees.h"

namespace {

// An empty optional stands for SQL NULL. Both engines are fed from the same vector, so a
// difference in the results can't come from the data.
struct Row {
  std::optional<int32_t> g;
  std::optional<int32_t> x;
  std::optional<std::string> t;
};

// Texts are lower-case letters only, 1-4 of them: no trailing blanks, and
// binary order is the same on both sides.
std::vector<Row> Generate(uint32_t seed, int32_t count, int32_t groups) {
  // The draws share one generator, so adding, removing or reordering a draw changes all later rows
  // for the same seed.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> group(0, groups - 1);
  std::uniform_int_distribution<int> value(-50, 50);
  std::uniform_int_distribution<int> length(1, 4);
  std::uniform_int_distribution<int> letter(0, 5);
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) {
    Row row;
    // `percent` yields 0 to 99, so `< 5` makes about 5% of the keys NULL; likewise about 15% of
    // `x` and 10% of `t`.
    if (percent(random) >= 5) row.g = group(random);
    if (percent(random) >= 15) row.x = value(random);
    if (percent(random) >= 10) {
      std::string text;
      // The length is drawn once, in the loop's initializer; each pass then adds one letter from a
      // to f.
      for (int n = length(random); n > 0; --n) text += char('a' + letter(random));
      row.t = text;
    }
    rows.push_back(row);
  }
  return rows;
}

// One group's answers: key and texts as strings ("NULL" for NULL), the
// numbers as optional doubles.
struct Group {
  std::string key;
  // Values are matched by position: this order must agree with the list built in
  // ThroughGroupSource, the SELECT list in ThroughSqlite and `labels` in ExpectSameGroups.
  std::vector<std::optional<double>> numbers;  // MIN MAX SUM AVG COUNT COUNT(D) SUM(D) AVG(D) COUNT(*)
  std::string minText, maxText;
};

std::string Text(const std::optional<int32_t>& n) {
  if (!n) return "NULL";
  // The longest int32_t, -2147483648, takes 11 characters. to_chars writes no terminator, so the
  // returned end pointer bounds the string.
  char buffer[16];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *n).ptr);
}

// A zero return from GetDouble is read as NULL, which keeps a NULL aggregate distinct from a real
// 0.
std::optional<double> Number(const CTavValue& v) {
  double d = 0;
  if (!v.GetDouble(&d)) return std::nullopt;
  return d;
}

std::string TextOf(const CTavChar& v) {
  if (v.IsNull()) return "NULL";
  std::string out;
  const char16_t* s = v.Text().Text();
  // Narrowing each unit to char loses nothing because Generate produces only ASCII letters. The
  // quotes keep a text apart from the bare NULL marker.
  for (; s && *s; ++s) out += char(*s);
  return "'" + out + "'";
}

// Groups `rows` through a grouping source: columns g, x, t; specification
// on g (none when `grouped` is false).
std::vector<Group> ThroughGroupSource(const std::vector<Row>& rows, bool grouped) {
  CTavInteger intType;
  CTavChar textType(8);
  textType.SetVarying();
  CTavRowSrcGroup source;
  source.SetColumns(tavtest::MakeColumns({{"G", &intType}, {"X", &intType}, {"T", &textType}}));
  source.MakeAllValues();
  EXPECT_EQ(source.CreateRowList(), 1);
  EXPECT_EQ(source.BeginInsert(), 1);
  for (const Row& row : rows) {
    CTavInteger g, x;
    CTavChar t(textType);
    // Values that are not set here stand for NULL, which is why they are constructed afresh for
    // each row.
    if (row.g) g.SetLong(*row.g);
    if (row.x) x.SetLong(*row.x);
    if (row.t) t.SetText(row.t->c_str(), int32_t(row.t->size()));
    // With a NULL x, g = 3 still binds slot 1 because 3 % 2 is 1, while g = 2 or a NULL g leaves
    // it unbound, so both forms of NULL are exercised.
    CTavPtrArray buffer(3);
    buffer.Set(0, &g);
    // A NULL x travels as an unbound slot (null pointer) half of the time.
    if (row.x || (row.g && *row.g % 2)) buffer.Set(1, &x);
    buffer.Set(2, &t);
    EXPECT_EQ(source.InsertRow(&buffer), 1);
  }
  EXPECT_EQ(source.EndInsert(), 1);
  // A null specification makes the whole input one group, even when there are no rows, as SQL does
  // for aggregates without GROUP BY.
  CTavSortSpecList* spec = nullptr;
  if (grouped) {
    spec = new CTavSortSpecList(1);
    spec->Set(0, 0, 1);
  }
  EXPECT_EQ(source.SetGroupSpec(spec), 1);
  EXPECT_EQ(source.Open(nullptr), 1);
  EXPECT_EQ(source.Rewind(), 1);

  std::vector<Group> groups;
  // Each Fetch moves to the next group, and the aggregate calls below refer to that current group.
  while (source.Fetch()) {
    Group group;
    const CTavValue* key = source.GetValue(0);
    std::optional<double> k = Number(*key);
    group.key = k ? Text(int32_t(*k)) : "NULL";
    // Without grouping, g has no single value for the group, so both sides use the same fixed key.
    if (!grouped) group.key = "ALL";
    CTavDouble min, max, sum, avg, sumD, avgD;
    CTavInteger count, countD;
    int sawNull = 0;
    source.ColumnMin(&min, 1, &sawNull);
    source.ColumnMax(&max, 1, &sawNull);
    // The second argument selects DISTINCT. For x values 3, 3, 5 the plain sum is 11 and the count
    // 3, while the distinct sum is 8 and the count 2.
    source.ColumnSum(&sum, 0, 1, &sawNull);
    source.ColumnAvg(&avg, 0, 1, &sawNull);
    source.ColumnCount(&count, 0, 1, &sawNull);
    source.ColumnCount(&countD, 1, 1, &sawNull);
    source.ColumnSum(&sumD, 1, 1, &sawNull);
    source.ColumnAvg(&avgD, 1, 1, &sawNull);
    double rowsInGroup = 0;
    // COUNT(*) is obtained by walking the group's rows, so rows with a NULL x count too. The text
    // aggregates below run after this walk and need the group to be still current.
    for (int ok = source.GroupFirstRow(); ok; ok = source.GroupNextRow()) ++rowsInGroup;
    group.numbers = {Number(min),  Number(max),  Number(sum), Number(avg), Number(count),
                     Number(countD), Number(sumD), Number(avgD), rowsInGroup};
    CTavChar minT(textType), maxT(textType);
    source.ColumnMin(&minT, 2, &sawNull);
    source.ColumnMax(&maxT, 2, &sawNull);
    group.minText = TextOf(minT);
    group.maxText = TextOf(maxT);
    groups.push_back(group);
  }
  return groups;
}

// Owns the connection and closes it when the scope ends. Copying is deleted because two owners
// would close the same handle twice.
struct Sqlite {
  Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(db); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  sqlite3* db = nullptr;
};

std::vector<Group> ThroughSqlite(const std::vector<Row>& rows, bool grouped) {
  Sqlite s;
  EXPECT_EQ(sqlite3_exec(s.db, "CREATE TABLE r(g INTEGER, x INTEGER, t TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(s.db, "INSERT INTO r VALUES(?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
  // One transaction spans all inserts; otherwise each INSERT would commit on its own.
  sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
  for (const Row& row : rows) {
    // A stepped statement must be reset before it can be bound again. Reset keeps the old
    // bindings, so NULLs are bound explicitly below or the previous row's value would remain.
    sqlite3_reset(insert);
    row.g ? sqlite3_bind_int(insert, 1, *row.g) : sqlite3_bind_null(insert, 1);
    row.x ? sqlite3_bind_int(insert, 2, *row.x) : sqlite3_bind_null(insert, 2);
    // SQLITE_TRANSIENT makes SQLite copy the text, and -1 lets it find the length from the
    // terminator.
    row.t ? sqlite3_bind_text(insert, 3, row.t->c_str(), -1, SQLITE_TRANSIENT) : sqlite3_bind_null(insert, 3);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  }
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(insert);

  const std::string aggregates =
      "MIN(x), MAX(x), SUM(x), AVG(x), COUNT(x), COUNT(DISTINCT x), SUM(DISTINCT x), AVG(DISTINCT x), "
      "COUNT(*), MIN(t), MAX(t)";
  // The ungrouped query selects a literal NULL first, so the aggregates keep the same column
  // indexes, 1 to 11, in both forms.
  const std::string query = grouped ? "SELECT g, " + aggregates + " FROM r GROUP BY g"
                                    : "SELECT NULL, " + aggregates + " FROM r";
  sqlite3_stmt* select = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(s.db, query.c_str(), -1, &select, nullptr), SQLITE_OK);
  std::vector<Group> groups;
  while (sqlite3_step(select) == SQLITE_ROW) {
    Group group;
    // The type is tested first because sqlite3_column_int returns 0 for NULL, which would confuse
    // the NULL group with group 0.
    group.key = sqlite3_column_type(select, 0) == SQLITE_NULL
                    ? "NULL"
                    : Text(sqlite3_column_int(select, 0));
    if (!grouped) group.key = "ALL";
    for (int c = 1; c <= 9; ++c) {
      if (sqlite3_column_type(select, c) == SQLITE_NULL) {
        group.numbers.push_back(std::nullopt);
      } else {
        group.numbers.push_back(sqlite3_column_double(select, c));
      }
    }
    for (int c = 10; c <= 11; ++c) {
      // For NULL, sqlite3_column_text returns a null pointer, from which a std::string must not be
      // built.
      std::string text = sqlite3_column_type(select, c) == SQLITE_NULL
                             ? "NULL"
                             : "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, c))) +
                                   "'";
      (c == 10 ? group.minText : group.maxText) = text;
    }
    groups.push_back(group);
  }
  // The statement has to be finalized before `s` is destroyed, since sqlite3_close refuses to
  // close a connection with open statements.
  sqlite3_finalize(select);
  return groups;
}

// Two NULLs match, but NULL never matches a number. The tolerance is relative above 1: for sums
// near 2000 it is about 2e-6, and for values below 1 it stays 1e-9.
bool Close(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  const double scale = std::max({1.0, std::fabs(*a), std::fabs(*b)});
  return std::fabs(*a - *b) <= 1e-9 * scale;
}

void ExpectSameGroups(std::vector<Group> ours, std::vector<Group> theirs, const char* name) {
  // Keys compare as strings, so "10" sorts before "2". That is harmless, as both sides use the
  // same order and a key should occur once per side.
  auto byKey = [](const Group& a, const Group& b) { return a.key < b.key; };
  std::sort(ours.begin(), ours.end(), byKey);
  std::sort(theirs.begin(), theirs.end(), byKey);
  // A size mismatch returns from this function, which keeps the loop from indexing past the end of
  // `theirs`; the caller still goes on to its next case.
  ASSERT_EQ(ours.size(), theirs.size()) << name;
  const char* labels[] = {"MIN", "MAX", "SUM", "AVG", "COUNT", "COUNT DISTINCT", "SUM DISTINCT",
                          "AVG DISTINCT", "COUNT(*)"};
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].key, theirs[i].key) << name;
    for (size_t n = 0; n < 9; ++n) {
      EXPECT_TRUE(Close(ours[i].numbers[n], theirs[i].numbers[n]))
          << name << " group " << ours[i].key << " " << labels[n] << ": ours "
          << (ours[i].numbers[n] ? std::to_string(*ours[i].numbers[n]) : "NULL") << ", SQLite "
          << (theirs[i].numbers[n] ? std::to_string(*theirs[i].numbers[n]) : "NULL");
    }
    EXPECT_EQ(ours[i].minText, theirs[i].minText) << name << " group " << ours[i].key;
    EXPECT_EQ(ours[i].maxText, theirs[i].maxText) << name << " group " << ours[i].key;
  }
}

// The cases vary the group size: 3000 rows over 5 keys give groups of several hundred, while 2000
// possible keys leave mostly one or two rows each.
TEST(RowSrcGroupOracle, GroupByAggregatesEqualSqlites) {
  struct Case {
    const char* name;
    uint32_t seed;
    int32_t rows;
    int32_t groups;
  } const cases[] = {
      {"few large groups", 11, 3000, 5},
      {"many small groups", 12, 3000, 2000},
      {"one group per value", 13, 1500, 40},
      {"a single row", 14, 1, 3},
  };
  for (const auto& c : cases) {
    const std::vector<Row> rows = Generate(c.seed, c.rows, c.groups);
    ExpectSameGroups(ThroughGroupSource(rows, true), ThroughSqlite(rows, true), c.name);
  }
}

// With no rows both sides must still return one group, with zero counts and NULL for the other
// aggregates.
TEST(RowSrcGroupOracle, WholeTableAggregatesEqualSqlites) {
  struct Case {
    const char* name;
    uint32_t seed;
    int32_t rows;
  } const cases[] = {
      {"three thousand rows", 21, 3000},
      {"no rows", 22, 0},
  };
  for (const auto& c : cases) {
    const std::vector<Row> rows = Generate(c.seed, c.rows, 10);
    ExpectSameGroups(ThroughGroupSource(rows, false), ThroughSqlite(rows, false), c.name);
  }
}

}  // namespace
