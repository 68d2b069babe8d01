// Differential tests of the row-list set operations: DISTINCT, UNION,
// UNION ALL, EXCEPT and INTERSECT against SQLite, EXCEPT ALL and INTERSECT
// ALL against PostgreSQL, on the same seeded data, compared as multisets.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/support/pgserver.h"

namespace {

// GoogleTest takes ownership of the environment and runs its set-up before the first test. The
// variable exists only so that its initializer registers the environment during static
// initialization, before main runs the tests; nothing reads it, hence maybe_unused.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

// One generated row of (INTEGER, DOUBLE PRECISION, text); a null pointer
// field is NULL.
struct Row {
  std::unique_ptr<int32_t> a;
  std::unique_ptr<double> b;
  std::unique_ptr<std::string> c;
};

// Rows drawn from small domains so that duplicates and matches across the
// two sides are frequent. Texts have no trailing blanks (the row list does
// not store them, where SQL text comparison without padding would see them).
std::vector<Row> Generate(std::mt19937& random, int32_t count) {
  // The order of draws is part of the data: a field that turns out NULL skips its value draw, so
  // adding or moving a draw changes every later row of the same seed.
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> small(-3, 3);
  std::uniform_int_distribution<int> halves(-4, 4);
  std::uniform_int_distribution<int> length(0, 3);
  const char alphabet[] = {'a', 'b', 'B', ' ', 'z'};
  // The upper bound 4 is the last index of the five-letter alphabet and has to change with it.
  std::uniform_int_distribution<int> letter(0, 4);
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) {
    Row row;
    // A draw of 0 to 11 out of 0 to 99 leaves the pointer null, so about 12 percent of each column
    // is NULL.
    if (percent(random) >= 12) row.a = std::make_unique<int32_t>(small(random));
    // Multiples of 0.5 from -2 to 2 are exact in binary, so no side can differ by rounding. The
    // integer zero has no sign, so the product is never -0.0, which would print as "-0".
    if (percent(random) >= 12) row.b = std::make_unique<double>(halves(random) * 0.5);
    if (percent(random) >= 12) {
      std::string text;
      for (int n = length(random); n > 0; --n) text += alphabet[letter(random)];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // A text of length 0, or one made only of blanks, ends up here as an empty string and not as
      // NULL, so the data keeps both apart.
      row.c = std::make_unique<std::string>(text);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FormatNumber(double x) {
  // to_chars writes the shortest text that reads back as the same double, without regard to the
  // locale. A whole number gets no decimal point: 3.0 gives "3", so integers that pass through a
  // double print alike on every side.
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

// The canonical text of a row as every side prints it.
std::string Canonical(const std::string* a, const std::string* b, const std::string* c) {
  // The quotes around the text keep an empty text apart from NULL: (1, -0.5, '') gives 1|-0.5|''
  // and (1, -0.5, NULL) gives 1|-0.5|NULL.
  auto field = [](const std::string* s) { return s ? *s : std::string("NULL"); };
  return field(a) + "|" + field(b) + "|" + (c ? "'" + *c + "'" : std::string("NULL"));
}

using Multiset = std::vector<std::string>;  // sorted

Multiset Sorted(Multiset rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// --- Row lists ---------------------------------------------------------------------------

std::unique_ptr<CTavRowList> ToList(const std::vector<Row>& rows) {
  // The list is filled in a fixed order: SetColumns, BeginInsert, one InsertRow per row,
  // EndInsert. Each step is expected to answer 1, and only then can the list be read.
  CTavColDscList columns(3);
  CTavInteger a;
  CTavDouble b;
  CTavChar c(10);
  columns.At(0).SetType(&a);
  columns.At(1).SetType(&b);
  columns.At(2).SetType(&c);
  auto list = std::make_unique<CTavRowList>();
  EXPECT_EQ(list->SetColumns(CTavUcStr(u"T1"), columns), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (const Row& row : rows) {
    // The values are made anew for each row because a field that is not set must be NULL; reusing
    // them would carry the previous row's value into a NULL field.
    CTavInteger va;
    CTavDouble vb;
    CTavChar vc(10);
    if (row.a) va.SetLong(*row.a);
    if (row.b) vb.SetDouble(*row.b);
    if (row.c) {
      // Widening char by char is correct only for ASCII, which the generator's alphabet keeps to.
      std::u16string wide(row.c->begin(), row.c->end());
      vc.SetWide(wide.c_str());
    }
    // The array holds pointers to this iteration's local values, which live until after InsertRow
    // has returned.
    CTavPtrArray values(3);
    values.Set(0, &va);
    values.Set(1, &vb);
    values.Set(2, &vc);
    EXPECT_EQ(list->InsertRow(values), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

Multiset ReadList(CTavRowList& list) {
  Multiset out;
  // First answers 0 when there is no row, and the do loop below reads before it advances, so an
  // empty list has to leave here.
  if (list.First() == 0) return out;
  do {
    CTavInteger a;
    CTavDouble b;
    CTavChar c(10);
    list.GetValue(0, &a);
    list.GetValue(1, &b);
    list.GetValue(2, &c);
    std::string sa, sb, sc;
    if (!a.IsNull()) {
      int32_t n = 0;
      a.GetLong(&n);
      // Every int32_t is exact in a double, so going through FormatNumber loses nothing.
      sa = FormatNumber(n);
    }
    if (!b.IsNull()) {
      double x = 0.0;
      b.GetDouble(&x);
      sb = FormatNumber(x);
    }
    if (!c.IsNull()) sc = std::string(c.Text().Text(), c.Text().Text() + c.Text().Length());
    // A null pointer is how Canonical learns of a NULL; the strings sa, sb and sc are merely left
    // empty in that case.
    out.push_back(Canonical(a.IsNull() ? nullptr : &sa, b.IsNull() ? nullptr : &sb, c.IsNull() ? nullptr : &sc));
  } while (list.Next() == 1);
  return Sorted(out);
}

// --- SQLite --------------------------------------------------------------------------------

class Sqlite {
 public:
  // Each object opens a private in-memory database, so every round of a test can create its tables
  // l and r again.
  Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &mDb), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(mDb); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void Load(const char* table, const std::vector<Row>& rows) {
    Exec("CREATE TABLE " + std::string(table) + " (a INTEGER, b REAL, c TEXT)");
    sqlite3_stmt* insert = nullptr;
    const std::string sql = "INSERT INTO " + std::string(table) + " VALUES (?, ?, ?)";
    // The ASSERT macros return from the enclosing function and therefore need one that returns
    // void, as Load does. Query returns rows and uses EXPECT instead.
    ASSERT_EQ(sqlite3_prepare_v2(mDb, sql.c_str(), -1, &insert, nullptr), SQLITE_OK);
    for (const Row& row : rows) {
      // A statement that has been stepped must be reset before its parameters can be bound again;
      // on the first row the reset changes nothing.
      sqlite3_reset(insert);
      row.a ? sqlite3_bind_int(insert, 1, *row.a) : sqlite3_bind_null(insert, 1);
      row.b ? sqlite3_bind_double(insert, 2, *row.b) : sqlite3_bind_null(insert, 2);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the bind call.
      row.c ? sqlite3_bind_text(insert, 3, row.c->c_str(), int(row.c->size()), SQLITE_TRANSIENT)
            : sqlite3_bind_null(insert, 3);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
  }

  Multiset Query(const std::string& sql) {
    Multiset out;
    sqlite3_stmt* select = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(mDb, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sqlite3_errmsg(mDb);
    // After a failed prepare the statement is null, so the loop is skipped and the query gives an
    // empty result.
    while (select && sqlite3_step(select) == SQLITE_ROW) {
      std::string f[3];
      bool present[3];
      for (int i = 0; i < 3; ++i) {
        // The type is asked before the value is read, because the sqlite3_column functions may
        // convert the value and the reported type is undefined after that.
        present[i] = sqlite3_column_type(select, i) != SQLITE_NULL;
        if (!present[i]) continue;
        if (i == 2) {
          f[i] = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
        } else {
          // The INTEGER column is read as a double too, so that both number columns go through the
          // same formatting as in ReadList.
          f[i] = FormatNumber(sqlite3_column_double(select, i));
        }
      }
      out.push_back(Canonical(present[0] ? &f[0] : nullptr, present[1] ? &f[1] : nullptr,
                              present[2] ? &f[2] : nullptr));
    }
    sqlite3_finalize(select);
    return Sorted(out);
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }

  sqlite3* mDb = nullptr;
};

enum class Op { kDistinct, kUnion, kUnionAll, kExcept, kIntersect, kExceptAll, kIntersectAll };

struct OracleCase {
  const char* name;
  Op op;
  const char* sqlOperator;  // between the two SELECTs; null for DISTINCT
};

// The caller owns the returned list. The right operand is ignored for DISTINCT, which works on the
// left list alone.
CTavRowList* Apply(Op op, CTavRowList& left, CTavRowList& right) {
  switch (op) {
    case Op::kDistinct: return left.Distinct();
    case Op::kUnion: return left.Union(right);
    case Op::kUnionAll: return left.UnionAll(right);
    case Op::kExcept: return left.Except(right);
    case Op::kIntersect: return left.Intersect(right);
    case Op::kExceptAll: return left.ExceptAll(right);
    case Op::kIntersectAll: return left.IntersectAll(right);
  }
  return nullptr;
}

struct Sizes {
  int32_t left;
  int32_t right;
};
// Small lists, lists of several row-id pages, and one empty-ish side.
const Sizes kSizes[] = {{40, 30}, {300, 200}, {2500, 1800}, {1, 700}};
// Three seeds with four size pairs make twelve rounds for each operation.
const uint32_t kSeeds[] = {11, 2024, 77777};

// The row list's answer for one seed and size, and the two operands' data.
struct OracleRun {
  std::vector<Row> left;
  std::vector<Row> right;
  Multiset ours;
};

OracleRun RunOurs(Op op, uint32_t seed, Sizes sizes) {
  // One generator feeds both sides, left first, so the sides differ from each other and yet a
  // failing round can be repeated from the seed and sizes in its message.
  std::mt19937 random(seed);
  OracleRun run;
  run.left = Generate(random, sizes.left);
  run.right = Generate(random, sizes.right);
  auto left = ToList(run.left);
  auto right = ToList(run.right);
  std::unique_ptr<CTavRowList> result(Apply(op, *left, *right));
  EXPECT_NE(result, nullptr);
  // The result stands on its own once the operands are gone.
  left.reset();
  right.reset();
  if (result) run.ours = ReadList(*result);
  return run;
}

class SqliteOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SqliteOracle, SameMultisetAsSqlite) {
  const OracleCase& c = GetParam();
  for (uint32_t seed : kSeeds) {
    for (Sizes sizes : kSizes) {
      OracleRun run = RunOurs(c.op, seed, sizes);
      Sqlite db;
      db.Load("l", run.left);
      db.Load("r", run.right);
      // A null operator selects the DISTINCT form, which reads table l only; table r is loaded all
      // the same.
      const std::string sql = c.sqlOperator
                                  ? std::string("SELECT a, b, c FROM l ") + c.sqlOperator + " SELECT a, b, c FROM r"
                                  : std::string("SELECT DISTINCT a, b, c FROM l");
      const Multiset expected = db.Query(sql);
      // Both sides are sorted, so this compares rows and their number of copies but not the order
      // of the result. EXPECT lets the remaining seeds and sizes run after a mismatch.
      EXPECT_EQ(run.ours, expected) << "seed " << seed << ", sizes " << sizes.left << "/" << sizes.right;
    }
  }
}

const OracleCase kSqliteCases[] = {
    {"Distinct", Op::kDistinct, nullptr},
    {"Union", Op::kUnion, "UNION"},
    {"UnionAll", Op::kUnionAll, "UNION ALL"},
    {"Except", Op::kExcept, "EXCEPT"},
    {"Intersect", Op::kIntersect, "INTERSECT"},
};

// The case name becomes part of the test name, so it may hold only letters and digits and must be
// unique within the table.
INSTANTIATE_TEST_SUITE_P(SetOpsOracle, SqliteOracle, ::testing::ValuesIn(kSqliteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- PostgreSQL ------------------------------------------------------------------------------

// INSERT statements of the rows; the texts hold no quote.
std::string PgInsert(const char* table, const std::vector<Row>& rows) {
  std::string sql;
  // Rows go out in statements of at most 500 each: 1800 rows give three full statements and one of
  // 300. No rows give an empty string, not an INSERT without values.
  for (size_t i = 0; i < rows.size(); i += 500) {
    sql += "INSERT INTO " + std::string(table) + " VALUES ";
    for (size_t j = i; j < std::min(rows.size(), i + 500); ++j) {
      const Row& row = rows[j];
      if (j > i) sql += ", ";
      sql += "(" + (row.a ? std::to_string(*row.a) : std::string("NULL")) + ", " +
             (row.b ? FormatNumber(*row.b) : std::string("NULL")) + ", " +
             (row.c ? "'" + *row.c + "'" : std::string("NULL")) + ")";
    }
    sql += ";\n";
  }
  return sql;
}

// A psql field back in canonical form: an empty number field is NULL; the
// text column arrives with a marker for NULL, so that '' stays a text.
Multiset PgCanonical(const std::vector<tavtest::PgRow>& rows) {
  Multiset out;
  for (const auto& row : rows) {
    if (row.size() != 3) {
      ADD_FAILURE() << "a row of " << row.size() << " fields";
      continue;
    }
    std::string numbers[2];
    const std::string* present[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      if (row[size_t(i)].empty()) continue;
      double x = 0.0;
      // The number is parsed and printed again, so the server's own spelling of it does not matter
      // for the comparison.
      std::from_chars(row[size_t(i)].data(), row[size_t(i)].data() + row[size_t(i)].size(), x);
      numbers[i] = FormatNumber(x);
      present[i] = &numbers[i];
    }
    const bool textNull = row[2] == "<null>";
    // The query never yields an empty third field, so there is a guard to remove: "+ab" becomes
    // "ab" and "+" becomes the empty text. The guard also keeps a real text from being equal to
    // the marker.
    std::string text = textNull ? std::string() : row[2].substr(1);  // strip the "+" guard
    out.push_back(Canonical(present[0], present[1], textNull ? nullptr : &text));
  }
  return Sorted(out);
}

class PgOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(PgOracle, SameMultisetAsPostgres) {
  const OracleCase& c = GetParam();
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  // Without a running server the test fails; it is not skipped.
  ASSERT_TRUE(pg.Running()) << pg.Error();
  for (uint32_t seed : kSeeds) {
    for (Sizes sizes : kSizes) {
      OracleRun run = RunOurs(c.op, seed, sizes);
      // Temporary tables end with their session. As every round creates l and r anew, each Query
      // call has to run in a session of its own.
      std::string sql =
          "CREATE TEMP TABLE l (a integer, b float8, c text);\n"
          "CREATE TEMP TABLE r (a integer, b float8, c text);\n";
      sql += PgInsert("l", run.left);
      sql += PgInsert("r", run.right);
      // The text gets a leading "+" so that an empty text is told apart
      // from NULL, which psql prints as an empty field.
      sql += std::string("SELECT x.a, x.b, COALESCE('+' || x.c, '<null>') FROM (SELECT a, b, c FROM l ") +
             c.sqlOperator + " SELECT a, b, c FROM r) AS x;\n";
      std::vector<tavtest::PgRow> rows;
      ASSERT_TRUE(pg.Query(sql, &rows)) << pg.Error();
      const Multiset expected = PgCanonical(rows);
      EXPECT_EQ(run.ours, expected) << "seed " << seed << ", sizes " << sizes.left << "/" << sizes.right;
    }
  }
}

// Every case here needs an operator, since the test appends it to the SQL without the null check
// that the SQLite test makes.
const OracleCase kPgCases[] = {
    {"ExceptAll", Op::kExceptAll, "EXCEPT ALL"},
    {"IntersectAll", Op::kIntersectAll, "INTERSECT ALL"},
};

INSTANTIATE_TEST_SUITE_P(SetOpsOracle, PgOracle, ::testing::ValuesIn(kPgCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
