// Differential tests of the expression and condition grammar: generated
// scalar expressions and search conditions over a generated table run on
// SQLite and PostgreSQL as written and as our parser prints them back. Equal
// results row by row show that parsing kept the grouping the engines read
// (precedence, associativity, parentheses) and that printing did not lose it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tav/sql/eval/query.h"
#include "tav/sql/eval/selitem.h"
#include "tests/parse/textqueries.h"
#include "tests/support/pgserver.h"

namespace {

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

constexpr int kRows = 24;
constexpr int kExpressions = 300;
constexpr int kConditions = 300;
constexpr uint32_t kSeed = 19960101;

// Texts of expressions and conditions with parentheses left out at random,
// so that the engines' own precedence decides what the unparenthesised
// parts mean. Values stay far from the 64-bit range (at most three levels
// of operators over numbers below 20); divisors are positive constants, so
// neither engine fails on a row.
class Generator {
 public:
  explicit Generator(uint32_t seed) : mRandom(seed) {}

  std::string Expression(int depth) {
    if (depth == 0 || Chance(25)) return Leaf();
    switch (Pick(9)) {
      case 0:
      case 1:
        return Binary("+", depth);
      case 2:
      case 3:
        return Binary("-", depth);
      case 4:
        return Binary("*", depth);
      case 5:
        return Group(Expression(depth - 1) + " / " + std::to_string(1 + Pick(4)));
      case 6:
        return "-(" + NotALiteral(depth - 1) + ")";
      case 7:
        return "CASE WHEN " + Condition(1) + " THEN " + Expression(depth - 1) + " ELSE " +
               Expression(depth - 1) + " END";
      default:
        return Chance(50) ? "COALESCE(" + Expression(depth - 1) + ", " + Expression(depth - 1) + ")"
                          : "NULLIF(" + Expression(depth - 1) + ", " + Leaf() + ")";
    }
  }

  std::string Condition(int depth) {
    if (depth == 0 || Chance(30)) return Predicate();
    switch (Pick(3)) {
      case 0:
        return Group(Condition(depth - 1) + " AND " + Condition(depth - 1));
      case 1:
        return Group(Condition(depth - 1) + " OR " + Condition(depth - 1));
      default:
        return "NOT (" + Condition(depth - 1) + ")";
    }
  }

 private:
  int Pick(int n) { return int(mRandom() % uint32_t(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Leaf() {
    static const char* const kColumns[] = {"a", "b", "c"};
    if (Chance(60)) return kColumns[Pick(3)];
    const int value = Pick(19) - 9;
    return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value);
  }

  // A negated literal prints as a signed literal, which the lexer reads
  // back as one literal: the print would change once more.
  std::string NotALiteral(int depth) {
    for (;;) {
      std::string text = Expression(depth);
      const bool literal = (text[0] >= '0' && text[0] <= '9') || text.rfind("(-", 0) == 0;
      if (!literal) return text;
    }
  }

  // Half of the binary operations keep their parentheses.
  std::string Group(const std::string& text) { return Chance(50) ? "(" + text + ")" : text; }

  std::string Binary(const char* op, int depth) {
    return Group(Expression(depth - 1) + " " + op + " " + Expression(depth - 1));
  }

  std::string Predicate() {
    static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    switch (Pick(6)) {
      case 0:
      case 1:
        return Expression(1) + " " + kOps[Pick(6)] + " " + Expression(1);
      case 2:
        return Expression(1) + (Chance(50) ? " NOT" : "") + " BETWEEN " + Expression(1) + " AND " +
               Expression(1);
      case 3:
        return Expression(1) + (Chance(50) ? " NOT" : "") + " IN (" + Leaf() + ", " + Leaf() + ", " +
               Leaf() + ")";
      case 4:
        return Expression(1) + (Chance(50) ? " IS NOT NULL" : " IS NULL");
      default:
        return "EXISTS (SELECT a FROM g AS h WHERE h.a " + std::string(kOps[Pick(6)]) + " " +
               Leaf() + ")";
    }
  }

  std::mt19937 mRandom;
};

// Our print of a select item or WHERE condition; empty when it does not
// parse (reported by the caller).
std::string PrintedExpression(const std::string& text, TavConditionCode* code) {
  tavtest::TextQueryParser parser;
  std::unique_ptr<CTavNode> root = parser.Query("SELECT " + text + " FROM g", code);
  if (!root) return std::string();
  auto* spec = static_cast<CTavNodeQuerySpec*>(root.get());
  auto* column = static_cast<CTavNodeDerivedColumn*>(spec->SelectList()->ItemAt(0));
  return tavtest::PrintText(*column->Expr());
}

std::string PrintedCondition(const std::string& text, TavConditionCode* code) {
  tavtest::TextQueryParser parser;
  std::unique_ptr<CTavNode> root = parser.Query("SELECT a FROM g WHERE " + text, code);
  if (!root) return std::string();
  auto* spec = static_cast<CTavNodeQuerySpec*>(root.get());
  return tavtest::PrintText(*spec->TableExpr()->Where());
}

// A condition's truth as a number: 1 true, 0 false, 2 unknown.
std::string Truth(const std::string& condition) {
  return "CASE WHEN " + condition + " THEN 1 WHEN NOT (" + condition + ") THEN 0 ELSE 2 END";
}

struct Pair {
  std::string original;
  std::string printed;
};

// Pairs of value texts (original, printed): expressions first, then the
// truth values of the conditions.
std::vector<Pair> Corpus() {
  Generator generator(kSeed);
  std::vector<Pair> pairs;
  for (int i = 0; i < kExpressions; ++i) {
    const std::string text = generator.Expression(3);
    TavConditionCode code = 0;
    const std::string printed = PrintedExpression(text, &code);
    EXPECT_EQ(code, 0u) << std::hex << code << " for " << text;
    if (code == 0) pairs.push_back({text, printed});
  }
  for (int i = 0; i < kConditions; ++i) {
    const std::string text = generator.Condition(3);
    TavConditionCode code = 0;
    const std::string printed = PrintedCondition(text, &code);
    EXPECT_EQ(code, 0u) << std::hex << code << " for " << text;
    if (code == 0) pairs.push_back({Truth(text), Truth(printed)});
  }
  return pairs;
}

// The generated table: id 1..kRows, three columns of small numbers with
// some NULLs.
struct TableRow {
  int id;
  int values[3];
  bool null[3];
};

std::vector<TableRow> Table() {
  std::mt19937 random(kSeed + 1);
  std::vector<TableRow> rows;
  for (int id = 1; id <= kRows; ++id) {
    TableRow row{id, {0, 0, 0}, {false, false, false}};
    for (int k = 0; k < 3; ++k) {
      row.values[k] = int(random() % 39) - 19;
      row.null[k] = random() % 7 == 0;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string InsertStatements() {
  std::string sql;
  for (const TableRow& row : Table()) {
    sql += "INSERT INTO g VALUES (" + std::to_string(row.id);
    for (int k = 0; k < 3; ++k) sql += ", " + (row.null[k] ? std::string("NULL") : std::to_string(row.values[k]));
    sql += ");\n";
  }
  return sql;
}

TEST(ExprOracle, PrintedExpressionsParseBackToTheSamePrint) {
  Generator generator(kSeed);
  for (int i = 0; i < kExpressions; ++i) {
    const std::string text = generator.Expression(3);
    TavConditionCode code = 0;
    const std::string printed = PrintedExpression(text, &code);
    ASSERT_EQ(code, 0u) << text;
    const std::string again = PrintedExpression(printed, &code);
    ASSERT_EQ(code, 0u) << printed;
    EXPECT_EQ(again, printed) << "from " << text;
  }
  for (int i = 0; i < kConditions; ++i) {
    const std::string text = generator.Condition(3);
    TavConditionCode code = 0;
    const std::string printed = PrintedCondition(text, &code);
    ASSERT_EQ(code, 0u) << text;
    const std::string again = PrintedCondition(printed, &code);
    ASSERT_EQ(code, 0u) << printed;
    EXPECT_EQ(again, printed) << "from " << text;
  }
}

TEST(ExprOracle, SqliteGivesTheSameValuesForOriginalAndPrintedText) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  const std::string setup = "CREATE TABLE g (id INTEGER, a INTEGER, b INTEGER, c INTEGER);\n" +
                            InsertStatements();
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  int compared = 0;
  for (const Pair& pair : Corpus()) {
    const std::string sql = "SELECT id, " + pair.original + ", " + pair.printed + " FROM g ORDER BY id";
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << " in " << sql;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(select, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("<null>");
      };
      EXPECT_EQ(text(1), text(2)) << "row " << text(0) << ": " << pair.original << "  printed as  "
                                  << pair.printed;
      ++rows;
    }
    sqlite3_finalize(select);
    EXPECT_EQ(rows, kRows);
    ++compared;
  }
  EXPECT_EQ(compared, kExpressions + kConditions);
}

TEST(ExprOracle, PostgresGivesTheSameValuesForOriginalAndPrintedText) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  const std::vector<Pair> pairs = Corpus();
  std::string sql = "CREATE TEMP TABLE g (id bigint, a bigint, b bigint, c bigint);\n" + InsertStatements();
  // One script: every row carries its pair's number; NULL becomes a word
  // of its own (psql prints it as an empty field).
  for (size_t i = 0; i < pairs.size(); ++i) {
    sql += "SELECT " + std::to_string(i) + ", id, COALESCE((" + pairs[i].original +
           ")::text, '<null>'), COALESCE((" + pairs[i].printed + ")::text, '<null>') FROM g;\n";
  }
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query(sql, &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), pairs.size() * kRows);
  for (const tavtest::PgRow& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    const size_t i = size_t(std::stoul(row[0]));
    ASSERT_LT(i, pairs.size());
    EXPECT_EQ(row[2], row[3]) << "row " << row[1] << ": " << pairs[i].original << "  printed as  "
                              << pairs[i].printed;
  }
}

}  // namespace
