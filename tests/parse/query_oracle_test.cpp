// Differential tests of the query grammar: queries parsed from text and
// run over the in-memory test driver, and a generated corpus of queries
// run on SQLite and PostgreSQL both as written and as our parser prints
// them back (a lost parenthesis or a wrong association changes the rows).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/node.h"
#include "tav/values/coldsc.h"
#include "tests/eval/inttables.h"
#include "tests/parse/textqueries.h"
#include "tests/support/memdriver.h"
#include "tests/support/pgserver.h"

namespace {

using tavtest::IntRows;
using tavtest::kNull;
using tavtest::PrintText;
using tavtest::TextQueryParser;

// The initializer runs before main, so the environment is registered before the tests start.
// Googletest takes ownership of it, so nothing here may delete it.
static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

// --- Over the in-memory driver -----------------------------------------------------------

class QueryFromText : public ::testing::Test, public TavMemFixture {
 protected:
  QueryFromText() {
    // A = 2 occurs twice in T, A = 1 has no partner in U, and A = 4 of U has none in T, so the
    // expected rows depend on how duplicates and unmatched rows are handled.
    tavtest::IntTable(Dbms(), "T", {"A", "B"}, {{1, 10}, {2, 20}, {3, 30}, {2, 21}});
    tavtest::IntTable(Dbms(), "U", {"A", "C"}, {{2, 200}, {3, 300}, {4, 400}});
  }
  // The destructor body runs before the members are destroyed, so the scopes are detached while
  // both trees still exist.
  ~QueryFromText() override { Statement().Scopes()->DetachAll(); }

  // Parses, compiles and runs `text`; the sorted rows, or the code raised.
  TavConditionCode Run(const std::string& text, IntRows* rows) {
    TextQueryParser parser;
    TavConditionCode code = 0;
    // Replaces the tree of the previous run, so a caller that wants to print that tree must do so
    // before it calls Run again.
    mParse = parser.Query(text, &code);
    if (code) return code;
    CTavCompileContext cc;
    CTavColDscList* columns = nullptr;
    CTavNode* compiled = nullptr;
    code = RaisedBy([&] { compiled = mParse->CompileTable(&columns, &Context(), &cc); });
    mCompiled.reset(compiled);
    // Takes the column list over before the code is checked, so that it is freed on the failing
    // path too.
    std::unique_ptr<CTavColDscList> owned(columns);
    if (code) return code;
    code = RaisedBy([&] { *rows = tavtest::FetchIntRows(*mCompiled, &Context(), owned->Count()); });
    // The queries have no ORDER BY, so their row order means nothing. Sorting keeps duplicates, so
    // the comparison still counts how often a row occurs.
    std::sort(rows->begin(), rows->end());
    return code;
  }

  std::unique_ptr<CTavNode> mParse;
  std::unique_ptr<CTavNode> mCompiled;
};

struct TextRowsCase {
  const char* name;
  const char* text;
  IntRows rows;  // sorted
};

TEST_F(QueryFromText, TextQueriesGiveTheRowsOfTheirHandBuiltTrees) {
  // The two nested EXCEPT cases tell the groupings apart. U minus T leaves {4}, and T minus {4}
  // keeps {1, 2, 3}; but T minus U leaves {1}, and taking T away from that leaves nothing.
  const TextRowsCase cases[] = {
      {"StarOverTwoTablesFiltered", "SELECT U.* FROM T, U WHERE T.A = U.A",
       {{2, 200}, {2, 200}, {3, 300}}},
      {"DerivedTableWithEqualNames",
       "SELECT * FROM (SELECT T.A, U.A FROM T, U WHERE T.B = 20) AS D",
       {{2, 2}, {2, 3}, {2, 4}}},
      {"GroupBy", "SELECT A FROM T GROUP BY A", {{1}, {2}, {3}}},
      {"GroupByWhereHaving", "SELECT A FROM T WHERE B > 10 GROUP BY A HAVING A > 2", {{3}}},
      {"Distinct", "SELECT DISTINCT A FROM T", {{1}, {2}, {3}}},
      {"CountStar", "SELECT COUNT(*) FROM T", {{4}}},
      {"CountStarWithWhere", "SELECT COUNT(*) FROM T WHERE B > 15", {{3}}},
      {"SetFunctionsPerGroup", "SELECT A, MAX(B) FROM T GROUP BY A", {{1, 10}, {2, 21}, {3, 30}}},
      {"ScalarSubquery", "SELECT A FROM T WHERE B = (SELECT MAX(B) FROM T)", {{3}}},
      {"CorrelatedExists", "SELECT B FROM T WHERE EXISTS (SELECT * FROM U WHERE U.A = T.A)",
       {{20}, {21}, {30}}},
      {"InSubquery", "SELECT B FROM T WHERE A IN (SELECT A FROM U WHERE C > 250)", {{30}}},
      {"InnerJoin", "SELECT B, C FROM T JOIN U ON T.A = U.A",
       {{20, 200}, {21, 200}, {30, 300}}},
      {"LeftJoin", "SELECT B, C FROM T LEFT JOIN U ON T.A = U.A",
       {{10, kNull}, {20, 200}, {21, 200}, {30, 300}}},
      {"Union", "SELECT A FROM T UNION SELECT A FROM U", {{1}, {2}, {3}, {4}}},
      {"UnionAll", "SELECT A FROM T UNION ALL SELECT A FROM U",
       {{1}, {2}, {2}, {2}, {3}, {3}, {4}}},
      {"Except", "SELECT A FROM T EXCEPT SELECT A FROM U", {{1}}},
      {"Intersect", "SELECT A FROM T INTERSECT SELECT A FROM U", {{2}, {3}}},
      {"RightNestedExcept", "SELECT A FROM T EXCEPT (SELECT A FROM U EXCEPT SELECT A FROM T)",
       {{1}, {2}, {3}}},
      {"LeftNestedExcept", "SELECT A FROM T EXCEPT SELECT A FROM U EXCEPT SELECT A FROM T", {}},
      {"IntersectBeforeUnion", "SELECT A FROM U UNION SELECT A FROM T INTERSECT SELECT A FROM U",
       {{2}, {3}, {4}}},
      {"Values", "VALUES (1, 2), (3, 4)", {{1, 2}, {3, 4}}},
  };
  for (const TextRowsCase& c : cases) {
    IntRows rows;
    EXPECT_EQ(Run(c.text, &rows), 0u) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
    // The printed text runs to the same rows.
    IntRows again;
    const std::string printed = PrintText(*mParse);
    EXPECT_EQ(Run(printed, &again), 0u) << c.name << ": " << printed;
    EXPECT_EQ(again, c.rows) << c.name << ": " << printed;
  }
}

// --- The generated corpus ----------------------------------------------------------------

struct Table {
  std::string name;
  // An empty optional stands for NULL.
  std::vector<std::vector<std::optional<int>>> rows;  // columns A and B
};

// Draws from the caller's engine. The SQLite and PostgreSQL tests both seed it with the plain
// seed, so they work on equal tables.
std::vector<Table> MakeTables(std::mt19937& rng) {
  std::vector<Table> tables;
  std::uniform_int_distribution<int> value(0, 5), count(3, 8);
  for (const char* name : {"T1", "T2", "T3"}) {
    Table t{name, {}};
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      std::vector<std::optional<int>> row;
      for (int c = 0; c < 2; ++c) {
        const int v = value(rng);
        // A drawn 5 becomes NULL, about one cell in six, so the stored numbers run from 0 to 4,
        // the same range as the generator's Number(). The narrow range makes join partners
        // frequent.
        row.push_back(v == 5 ? std::nullopt : std::optional<int>(v));
      }
      t.rows.push_back(row);
    }
    tables.push_back(t);
  }
  return tables;
}

// Builds one script that a single call can load; a row of 3 and NULL becomes INSERT INTO T1 VALUES
// (3, NULL). The names are unquoted, so the upper-case names of the printed queries still find
// these columns.
std::string CreateScript(const std::vector<Table>& tables) {
  std::string sql;
  for (const Table& t : tables) {
    sql += "CREATE TABLE " + t.name + " (a INTEGER, b INTEGER);\n";
    for (const auto& row : t.rows) {
      sql += "INSERT INTO " + t.name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i)
        sql += (i ? ", " : "") + (row[i] ? std::to_string(*row[i]) : std::string("NULL"));
      sql += ");\n";
    }
  }
  return sql;
}

// Queries of two integer columns named A and B, over T1-T3. `plainSetOps`
// keeps set operations to the forms SQLite reads (no parenthesised
// operands).
class QueryGenerator {
 public:
  // The seed fixes the draws, and successive Query calls continue the sequence. C++ leaves open in
  // which order the operands of + are evaluated, so another compiler may build other texts from
  // the same seed.
  explicit QueryGenerator(uint32_t seed) : mRng(seed) {}

  std::string Query(int depth, bool plainSetOps) {
    bool endsInParentheses = false;
    return Query(depth, plainSetOps, &endsInParentheses);
  }

 private:
  // *endsInParentheses tells whether the text ends with a parenthesised
  // query operand: UNION may not follow it (the grammar would read the
  // operand as the first table of a joined table).
  std::string Query(int depth, bool plainSetOps, bool* endsInParentheses) {
    *endsInParentheses = false;
    // Above depth 0, six picks in ten give a single block and four a set operation. At depth 0 the
    // result is a block, which ends this recursion.
    const int pick = Pick(depth > 0 ? 10 : 6);
    if (pick < 6 || depth == 0) return Block(depth);
    const char* ops[] = {" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "};
    if (plainSetOps) {
      // A chain without parentheses: SQLite reads no parenthesised operand.
      std::string chain = Block(depth - 1) + ops[Pick(4)] + Block(depth - 1);
      // The reference is SQLite's own answer to the original text. Its left-to-right grouping of
      // mixed operators, unlike this grammar's, therefore applies to the original and to the print
      // alike.
      if (Pick(2)) chain += ops[Pick(4)] + Block(depth - 1);
      return chain;
    }
    bool leftParenthesised = false, rightParenthesised = false;
    const std::string left = Query(depth - 1, false, &leftParenthesised);
    // The left operand is generated first because it limits the operator. After A EXCEPT (B UNION
    // C) the index is 2 or 3, so EXCEPT or INTERSECT follows; this relies on the order of ops.
    const std::string op = ops[leftParenthesised ? 2 + Pick(2) : Pick(4)];
    const std::string right = Query(depth - 1, false, &rightParenthesised);
    // A set operation on the right keeps its parentheses.
    const bool nested = right.find(" UNION ") != std::string::npos ||
                        right.find(" EXCEPT ") != std::string::npos ||
                        right.find(" INTERSECT ") != std::string::npos;
    // The search covers the whole text, so a set operation inside a derived table also counts, and
    // the operand then gets parentheses it could do without. UNION ALL is found through UNION.
    if (!nested) {
      *endsInParentheses = rightParenthesised;
      return left + op + right;
    }
    *endsInParentheses = true;
    // Without the parentheses, A EXCEPT (B UNION C) would regroup as (A EXCEPT B) UNION C.
    return left + op + "(" + right + ")";
  }

  // Gives 0 to n - 1, so n must be at least 1. Each call advances mRng, so an added or removed
  // draw changes the texts generated after it.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRng); }
  std::string Table() { return "T" + std::to_string(1 + Pick(3)); }
  std::string Number() { return std::to_string(Pick(5)); }

  // One query specification.
  std::string Block(int depth) {
    // Every form names its two columns a and b, so any two blocks can be operands of a set
    // operation and an enclosing derived table can refer to d.a and d.b.
    switch (Pick(6)) {
      case 0:  // one table
        return "SELECT x.a AS a, x.b AS b FROM " + Table() + " x" + Where("x", depth);
      case 1: {  // a join
        const char* joins[] = {" JOIN ", " INNER JOIN ", " LEFT JOIN ", " LEFT OUTER JOIN "};
        // The extra test belongs to ON, not WHERE: a LEFT JOIN keeps an x row whose partners all
        // fail it, with NULL for y.b, where a WHERE test would drop that row.
        return "SELECT x.a AS a, y.b AS b FROM " + Table() + " x" + joins[Pick(4)] + Table() +
               " y ON x.a = y.a" + (Pick(2) ? " AND y.b > " + Number() : std::string()) +
               Where("x", depth);
      }
      case 2:  // a nested join on the right
        return "SELECT x.a AS a, z.b AS b FROM " + Table() + " x JOIN (" + Table() + " y JOIN " +
               Table() + " z ON y.b = z.b) ON x.a = y.a" + Where("x", depth);
      case 3:  // a derived table
        // Takes the plain form in both corpora. At depth 0, Block(0) may pick this case again, one
        // time in six, so the nesting ends by chance and not by a counter.
        return "SELECT d.a AS a, d.b AS b FROM (" +
               (depth > 0 ? Query(depth - 1, true) : Block(0)) + ") AS d" + Where("d", depth);
      case 4:  // grouping
        // The HAVING threshold is 0 or 1. A group holds at least one row, so 0 keeps all groups,
        // while 1 drops those of a single row.
        return "SELECT x.a AS a, " + std::string(Pick(2) ? "COUNT(*)" : "MAX(x.b)") +
               " AS b FROM " + Table() + " x" + Where("x", depth) + " GROUP BY x.a" +
               (Pick(2) ? " HAVING COUNT(*) > " + std::to_string(Pick(2)) : std::string());
      default:  // a cross join filtered
        return "SELECT x.b AS a, y.a AS b FROM " + Table() + " x CROSS JOIN " + Table() + " y" +
               " WHERE x.a = y.b" + (Pick(2) ? " OR x.b IS NULL" : std::string());
    }
  }

  std::string Where(const std::string& q, int depth) {
    if (Pick(3) == 0) return "";
    return " WHERE " + Condition(q, depth, 2);
  }

  // Cases 7 to 9 call back with nesting - 1, and at nesting 0 the pick stays below 7, so the
  // recursion ends.
  std::string Condition(const std::string& q, int depth, int nesting) {
    const int pick = Pick(nesting > 0 ? 12 : 7);
    const char* ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    switch (pick) {
      case 0:
        return q + ".a" + ops[Pick(6)] + Number();
      case 1:
        return q + ".b" + ops[Pick(6)] + q + ".a";
      case 2:
        return q + ".b IS " + (Pick(2) ? "NOT " : "") + "NULL";
      case 3:
        return q + ".a " + (Pick(2) ? "NOT " : "") + "BETWEEN " + Number() + " AND " + Number();
      case 4:
        return q + ".b " + (Pick(2) ? "NOT " : "") + "IN (" + Number() + ", " + Number() + ")";
      case 5:
        return q + ".a IN (SELECT w.b FROM " + Table() + " w WHERE w.a IS NOT NULL)";
      case 6:
        return "EXISTS (SELECT * FROM " + Table() + " w WHERE w.a = " + q + ".b)";
      case 7:
        // The parentheses matter: with the first condition true and the last false this is false,
        // whereas the form of case 8 is true.
        return "(" + Condition(q, depth, nesting - 1) + " OR " + Condition(q, depth, nesting - 1) +
               ") AND " + Condition(q, depth, nesting - 1);
      case 8:
        return Condition(q, depth, nesting - 1) + " OR " + Condition(q, depth, nesting - 1) +
               " AND " + Condition(q, depth, nesting - 1);
      case 9:
        return "NOT (" + Condition(q, depth, nesting - 1) + ")";
      case 10:
        // Exercises association and precedence. With a = 4, b = 1 and both numbers 2, a - b - 2 is
        // 1 but a - (b - 2) is 5, and 2 * (b + 1) is 4 but 2 * b + 1 is 3.
        return q + ".a - " + q + ".b - " + Number() + " < " + Number() + " * (" + q + ".b + 1)";
      default:
        // MAX without GROUP BY gives exactly one row, so the subquery is a valid scalar. With no
        // matching row it is NULL and the comparison is unknown.
        return q + ".b = (SELECT MAX(w.b) FROM " + Table() + " w WHERE w.a = " + q + ".a)";
    }
  }

  std::mt19937 mRng;
};

// Owns one in-memory database, private to the object, so each seed starts with fresh tables.
// Copying is deleted because two objects would close the same handle.
class Sqlite {
 public:
  explicit Sqlite(const std::string& script) {
    EXPECT_EQ(sqlite3_open(":memory:", &mDb), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(mDb, script.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
  }
  ~Sqlite() { sqlite3_close(mDb); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // The sorted rows ("a|b", NULL as ""); false when SQLite refuses the text.
  bool Rows(const std::string& sql, std::vector<std::string>* rows, std::string* error) {
    sqlite3_stmt* select = nullptr;
    // When preparing fails, select is null, so the early return has nothing to finalize.
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(mDb);
      return false;
    }
    const int columns = sqlite3_column_count(select);
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < columns; ++i) {
        if (i) row += "|";
        // The type is checked first because sqlite3_column_int64 gives 0 for NULL. So NULL and 1
        // become "|1", but 0 and 1 become "0|1".
        if (sqlite3_column_type(select, i) != SQLITE_NULL)
          row += std::to_string(sqlite3_column_int64(select, i));
      }
      rows->push_back(row);
    }
    // The message is copied before another call can replace it. The statement is finalized on this
    // path too, since an open one would keep sqlite3_close from closing the database.
    if (step != SQLITE_DONE) *error = sqlite3_errmsg(mDb);
    sqlite3_finalize(select);
    std::sort(rows->begin(), rows->end());
    return step == SQLITE_DONE;
  }

 private:
  sqlite3* mDb = nullptr;
};

// Parses `text` and answers its printed form; checks that the printed form
// parses back to the same tree (same root kind, same print).
std::string PrintedBack(const std::string& text) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = parser.Query(text, &code);
  EXPECT_EQ(code, 0u) << std::hex << code << "\n" << text;
  // The empty string makes the callers skip the query; their final counts then fall short and fail
  // the test.
  if (!tree) return "";
  const std::string printed = PrintText(*tree);
  TextQueryParser again;
  std::unique_ptr<CTavNode> reparsed = again.Query(printed, &code);
  EXPECT_EQ(code, 0u) << std::hex << code << "\n" << printed;
  if (reparsed) {
    EXPECT_EQ(reparsed->Kind(), tree->Kind()) << printed;
    // Printing must reach a fixed point: equal text with an equal root kind is taken as the same
    // tree.
    EXPECT_EQ(PrintText(*reparsed), printed);
  }
  return printed;
}

constexpr uint32_t kSeeds[] = {11, 23, 47, 95};
constexpr int kQueriesPerSeed = 60;

// SQLite's answer to the original text is the reference, so no expected rows are written down.
// This checks that printing keeps the meaning, not that our engine computes the rows.
TEST(QueryCorpus, PrintedTextGivesSqlitesRowsOfTheOriginal) {
  for (uint32_t seed : kSeeds) {
    std::mt19937 rng(seed);
    Sqlite lite(CreateScript(MakeTables(rng)));
    QueryGenerator generate(seed);
    int compared = 0;
    for (int i = 0; i < kQueriesPerSeed; ++i) {
      const std::string text = generate.Query(2, true);
      const std::string printed = PrintedBack(text);
      if (printed.empty()) continue;
      std::vector<std::string> expected, actual;
      std::string error;
      ASSERT_TRUE(lite.Rows(text, &expected, &error)) << error << "\n" << text;
      ASSERT_TRUE(lite.Rows(printed, &actual, &error)) << error << "\n" << printed;
      EXPECT_EQ(actual, expected) << text << "\nprinted: " << printed;
      ++compared;
    }
    EXPECT_EQ(compared, kQueriesPerSeed);
  }
}

// PostgreSQL reads parenthesised set operations, so its corpus nests them.
TEST(QueryCorpus, PrintedTextGivesPostgresRowsOfTheOriginal) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  for (uint32_t seed : kSeeds) {
    std::mt19937 rng(seed);
    // One schema per seed, such as qo11, keeps the equally named tables apart. It is dropped first
    // because an earlier run may have left it behind.
    const std::string schema = "qo" + std::to_string(seed);
    std::vector<tavtest::PgRow> none;
    ASSERT_TRUE(pg.Query("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                             "; SET search_path = " + schema + ";\n" + CreateScript(MakeTables(rng)),
                         &none))
        << pg.Error();
    // Another seed than in the SQLite test, 78 for 11, so the queries differ while the tables are
    // the same.
    QueryGenerator generate(seed * 7 + 1);
    // One psql session per batch: every query and its print, in turn.
    std::vector<std::string> texts, prints;
    for (int i = 0; i < kQueriesPerSeed; ++i) {
      const std::string text = generate.Query(2, false);
      const std::string printed = PrintedBack(text);
      if (printed.empty()) continue;
      texts.push_back(text);
      prints.push_back(printed);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      std::vector<tavtest::PgRow> expected, actual;
      // Each call sets the search path itself and so does not rely on the session state of an
      // earlier call.
      ASSERT_TRUE(pg.Query("SET search_path = " + schema + "; " + texts[i], &expected))
          << pg.Error() << "\n" << texts[i];
      ASSERT_TRUE(pg.Query("SET search_path = " + schema + "; " + prints[i], &actual))
          << pg.Error() << "\n" << prints[i];
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      EXPECT_EQ(actual, expected) << texts[i] << "\nprinted: " << prints[i];
    }
    // Fails when a query was skipped above, so the corpus cannot shrink unnoticed.
    EXPECT_EQ(texts.size(), size_t(kQueriesPerSeed));
  }
}

}  // namespace
