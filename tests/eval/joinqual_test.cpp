// Tests of column references qualified by the tables inside a joined table:
// SQL texts parsed and run by the engine over the in-memory driver and by
// SQLite over the same rows must give the same rows; refusals by condition.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tav/sql/eval/query.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/parse/textqueries.h"

namespace {

using namespace tavtest;

// A1 and B1 share the column name K; B1, C1 and D1 share J.
struct TableRows {
  const char* name;
  std::vector<const char*> columns;
  IntRows rows;
};

const TableRows kTables[] = {
    {"A1", {"K", "X"}, {{1, 10}, {2, 20}, {3, 30}, {kNull, 40}}},
    {"B1", {"J", "K", "Y"}, {{1, 1, 100}, {2, 5, 200}, {4, 3, 400}, {1, kNull, 500}, {kNull, 2, 600}}},
    {"C1", {"J", "Z"}, {{1, 1000}, {4, 4000}, {9, 9000}}},
    {"D1", {"J"}, {{1}, {4}, {7}}},
};

struct Outcome {
  TavConditionCode code = 0;
  int32_t columns = 0;
  std::vector<std::string> rows;  // RowText texts, sorted
};

// Parses `sql` as a query expression, compiles it over the tables and reads
// every row.
Outcome RunEngine(const std::string& sql) {
  Outcome outcome;
  TavMemFixture fixture;
  for (const TableRows& t : kTables) {
    TavMemTableData& table = fixture.Dbms().CreateTable(t.name);
    for (const char* c : t.columns) table.AddColumn(c, CTavInteger());
    AddIntRows(table, t.rows);
  }
  TextQueryParser parser;
  std::unique_ptr<CTavNode> tree = parser.Query(sql, &outcome.code);
  if (!tree) return outcome;
  CTavColDscList* raw = nullptr;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> node;
  outcome.code =
      RaisedBy([&] { node.reset(tree->CompileTable(&raw, &fixture.Context(), &cc)); });
  std::unique_ptr<CTavColDscList> columns(raw);
  if (outcome.code || !node || !columns) return outcome;
  QueryResult result;
  result.columns = columns->Count();
  FetchAll(*node, result.columns, &fixture.Context(), &result);
  outcome.code = result.code;
  outcome.columns = result.columns;
  outcome.rows = result.rows;
  std::sort(outcome.rows.begin(), outcome.rows.end());
  return outcome;
}

// The same tables in an in-memory SQLite database; answers `sql`'s rows.
Outcome RunSqlite(const std::string& sql, std::string* error) {
  Outcome outcome;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto exec = [&](const std::string& text) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  };
  for (const TableRows& t : kTables) {
    std::string create = std::string("CREATE TABLE ") + t.name + " (";
    for (size_t i = 0; i < t.columns.size(); ++i)
      create += std::string(i ? ", " : "") + t.columns[i] + " INTEGER";
    exec(create + ")");
    for (const auto& row : t.rows) {
      std::string insert = std::string("INSERT INTO ") + t.name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i)
        insert += (i ? ", " : "") + (row[i] == kNull ? std::string("NULL") : std::to_string(row[i]));
      exec(insert + ")");
    }
  }
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return outcome;
  }
  outcome.columns = sqlite3_column_count(select);
  int step;
  while ((step = sqlite3_step(select)) == SQLITE_ROW) {
    ResultRow row;
    for (int i = 0; i < outcome.columns; ++i) {
      if (sqlite3_column_type(select, i) == SQLITE_NULL)
        row.push_back(std::nullopt);
      else
        row.push_back(int32_t(sqlite3_column_int64(select, i)));
    }
    outcome.rows.push_back(RowText(row));
  }
  if (step != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::sort(outcome.rows.begin(), outcome.rows.end());
  return outcome;
}

TEST(JoinQualifier, NamesOfTablesInsideAJoinQualifyItsColumnsAsSqliteDoes) {
  struct Case {
    const char* name;
    const char* sql;
    // SQLite's text when it must differ: SQLite counts the common columns
    // of USING and NATURAL as columns of both tables.
    const char* sqlite = nullptr;
  } const cases[] = {
      {"table names in the select list", "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"correlation names", "SELECT P.X, Q.Y FROM A1 P INNER JOIN B1 Q ON P.K = Q.J"},
      {"correlation names with AS", "SELECT Q.Y, P.X FROM A1 AS P JOIN B1 AS Q ON P.K = Q.J"},
      {"mixed with unqualified names", "SELECT X, B1.Y, J FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"the qualifier picks the left K", "SELECT A1.K, X FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"the qualifier picks the right K", "SELECT B1.K, Y FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"both Ks, right first", "SELECT B1.K, A1.K FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"both Ks joined on K", "SELECT A1.K, B1.K, B1.J FROM A1 JOIN B1 ON A1.K = B1.K"},
      {"WHERE on a duplicate name",
       "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K = B1.J WHERE B1.K IS NOT NULL AND A1.K > 0"},
      {"WHERE tells the Ks apart",
       "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K <= B1.J WHERE A1.K = B1.K"},
      {"left outer join", "SELECT A1.K, B1.K, B1.Y FROM A1 LEFT JOIN B1 ON A1.K = B1.J"},
      {"left outer join, WHERE on the padded side",
       "SELECT A1.X, B1.Y FROM A1 LEFT OUTER JOIN B1 ON A1.K = B1.J WHERE B1.Y IS NULL"},
      {"right outer join", "SELECT A1.X, B1.K, B1.Y FROM A1 RIGHT JOIN B1 ON A1.K = B1.J"},
      {"full outer join", "SELECT P.K, Q.K, P.X, Q.Y FROM A1 P FULL JOIN B1 Q ON P.K = Q.J"},
      {"cross join", "SELECT A1.X, C1.Z FROM A1 CROSS JOIN C1 WHERE A1.K = C1.J"},
      {"nested join on the right",
       "SELECT A1.X, B1.Y, C1.Z, C1.J FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.J"},
      {"outer ON names a table of the nested join",
       "SELECT A1.X, C1.Z FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = C1.J"},
      {"chained joins, both Js",
       "SELECT B1.J, C1.J, A1.X FROM A1 JOIN B1 ON A1.K = B1.J JOIN C1 ON B1.J = C1.J"},
      {"chained outer joins",
       "SELECT A1.K, B1.Y, C1.Z FROM A1 LEFT JOIN B1 ON A1.K = B1.J LEFT JOIN C1 ON B1.K = C1.J"},
      {"nested join under a full join",
       "SELECT A1.K, B1.K, C1.Z FROM A1 FULL JOIN (B1 LEFT JOIN C1 ON B1.J = C1.J) ON A1.K = "
       "B1.K"},
      {"GROUP BY a qualified column",
       "SELECT A1.K, COUNT(*) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K"},
      {"GROUP BY the right K",
       "SELECT B1.K, MIN(A1.X) FROM A1 LEFT JOIN B1 ON A1.K = B1.J GROUP BY B1.K"},
      {"GROUP BY both Ks",
       "SELECT A1.K, B1.K, SUM(B1.Y) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K, B1.K"},
      {"HAVING on qualified names",
       "SELECT A1.K, MAX(B1.Y) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K HAVING MIN(B1.Y) > 100"},
      {"set function over a qualified column", "SELECT SUM(B1.K) FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"qualified star of the right table", "SELECT B1.* FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"qualified stars through a nested join",
       "SELECT C1.*, A1.* FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.J"},
      {"qualified star beside the other table's columns",
       "SELECT A1.*, B1.Y FROM A1 LEFT JOIN B1 ON A1.K = B1.J"},
      {"a subquery reaches the outer join's tables",
       "SELECT A1.X FROM A1 JOIN B1 ON A1.K = B1.J WHERE EXISTS (SELECT * FROM C1 WHERE C1.J = "
       "B1.J)"},
      {"a subquery's own table hides nothing outside",
       "SELECT B1.Y FROM A1 JOIN B1 ON A1.K = B1.J WHERE B1.Y > (SELECT MIN(A1.X) FROM A1)"},
      {"a joined table beside a named table",
       "SELECT C1.Z, A1.X, B1.Y FROM C1, A1 JOIN B1 ON A1.K = B1.J WHERE C1.J = B1.J"},
      {"USING: other columns qualified, the common one by name",
       "SELECT K, A1.X, B1.Y, B1.J FROM A1 JOIN B1 USING (K)"},
      {"NATURAL: the other columns qualified", "SELECT K, A1.X, B1.J FROM A1 NATURAL JOIN B1"},
      {"NATURAL outer join", "SELECT K, A1.X, B1.Y FROM A1 NATURAL LEFT JOIN B1"},
      {"a star of a USING join's table leaves out the common column",
       "SELECT J, C1.* FROM D1 JOIN C1 USING (J)", "SELECT J, C1.Z FROM D1 JOIN C1 USING (J)"},
      {"a star of a NATURAL join's table leaves out the common columns",
       "SELECT B1.*, A1.* FROM A1 NATURAL JOIN B1", "SELECT B1.J, B1.Y, A1.X FROM A1 NATURAL JOIN B1"},
      {"comma form still works", "SELECT A1.X, B1.Y FROM A1, B1 WHERE A1.K = B1.J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const Outcome expected = RunSqlite(c.sqlite ? c.sqlite : c.sql, &error);
    ASSERT_EQ(error, "") << c.sql;
    const Outcome got = RunEngine(c.sql);
    ASSERT_EQ(got.code, 0u) << c.sql;
    EXPECT_EQ(got.columns, expected.columns) << c.sql;
    EXPECT_EQ(got.rows, expected.rows) << c.sql;
  }
}

TEST(JoinQualifier, RefusedReferencesRaiseTheirConditions) {
  struct Case {
    const char* name;
    const char* sql;
    TavConditionCode code;
  } const cases[] = {
      {"unknown qualifier", "SELECT Z9.X FROM A1 JOIN B1 ON A1.K = B1.J", kTavErrRefTable},
      {"unknown qualifier in WHERE", "SELECT X FROM A1 JOIN B1 ON A1.K = B1.J WHERE C1.J = 1",
       kTavErrRefTable},
      {"unknown qualifier of a star", "SELECT C1.* FROM A1 JOIN B1 ON A1.K = B1.J",
       kTavErrRefTable},
      {"table name hidden by its correlation name",
       "SELECT A1.X FROM A1 P JOIN B1 Q ON P.K = Q.J", kTavErrRefTable},
      {"a derived table's correlation name hides the tables inside",
       "SELECT A1.X FROM (A1 JOIN C1 ON A1.K = C1.J) D", kTavErrRefTable},
      {"a column of the other table", "SELECT A1.Y FROM A1 JOIN B1 ON A1.K = B1.J",
       kTavErrRefColumn},
      {"a USING column qualified by the left table",
       "SELECT A1.K FROM A1 JOIN B1 USING (K)", kTavErrRefColumn},
      {"a USING column qualified by the right table",
       "SELECT X FROM A1 JOIN B1 USING (K) WHERE B1.K = 1", kTavErrRefColumn},
      {"a NATURAL common column qualified", "SELECT B1.K FROM A1 NATURAL JOIN B1",
       kTavErrRefColumn},
      {"one table twice inside a join", "SELECT A1.X FROM (A1 JOIN C1 ON A1.K = C1.J) JOIN A1 ON A1.K = 2",
       kTavErrRefAmbiguous},
      {"one table inside two joined tables",
       "SELECT A1.X FROM A1 JOIN B1 ON A1.K = B1.J, A1 JOIN C1 ON A1.K = C1.J",
       kTavErrAmbiguousTable},
      {"a star of a table whose columns are all common", "SELECT D1.* FROM D1 NATURAL JOIN C1",
       kTavErrRefColumn},
      {"such a star beside other items", "SELECT J, D1.*, Z FROM D1 JOIN C1 USING (J)",
       kTavErrRefColumn},
      {"a grouped query reads the other K",
       "SELECT A1.K FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY B1.K", kTavErrRefGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunEngine(c.sql).code, c.code) << c.sql;
  }
}

}  // namespace
