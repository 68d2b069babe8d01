// Tests of where the nested loop tests each WHERE conjunct: a conjunct
// that reads one table limits that table's rows at its own loop position
// (pushed into the cursor or tested there), whatever its form, and a join
// conjunct is tested at the first position that holds both of its tables,
// also past the optimiser's conjunct limit. SQL texts run by the engine
// over the in-memory driver and by SQLite over the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tests/eval/inttables.h"
#include "tests/eval/joinshapes.h"
#include "tests/eval/querytrees.h"
#include "tests/parse/textqueries.h"

namespace {

using namespace tavtest;

using TableRows = JoinTable;

// What the engine answered and the plan its join took.
struct EngineRun {
  TavConditionCode code = 0;
  std::vector<std::string> rows;  // RowText texts, sorted
  std::vector<std::string> plan;  // DescribePlan's lines
  int64_t fetches = 0;            // cursor fetches the driver served
};

std::string Narrow(const CTavUcStr& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

// The join below a compiled query block (project over filter over loop).
CTavNodeNestedLoop* JoinOf(CTavNode* node) {
  auto* project = dynamic_cast<CTavNodeProject*>(node);
  auto* filter = project ? dynamic_cast<CTavNodeFilter*>(project->Source()) : nullptr;
  return filter ? dynamic_cast<CTavNodeNestedLoop*>(filter->Source()) : nullptr;
}

EngineRun RunEngine(const std::vector<TableRows>& tables, const std::string& sql) {
  EngineRun run;
  TavMemFixture fixture;
  for (const TableRows& t : tables) {
    TavMemTableData& table = fixture.Dbms().CreateTable(t.name.c_str());
    for (const std::string& c : t.columns) table.AddColumn(c.c_str(), CTavInteger());
    AddIntRows(table, t.rows);
    for (const std::string& c : t.indexed) table.AddIndex((t.name + "_" + c).c_str(), {c}, 0);
  }
  TextQueryParser parser;
  std::unique_ptr<CTavNode> tree = parser.Query(sql, &run.code);
  if (!tree) return run;
  CTavColDscList* raw = nullptr;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> node;
  run.code = RaisedBy([&] { node.reset(tree->CompileTable(&raw, &fixture.Context(), &cc)); });
  std::unique_ptr<CTavColDscList> columns(raw);
  if (run.code || !node || !columns) return run;
  QueryResult result;
  FetchAll(*node, columns->Count(), &fixture.Context(), &result);
  run.code = result.code;
  run.rows = result.rows;
  std::sort(run.rows.begin(), run.rows.end());
  if (CTavNodeNestedLoop* join = JoinOf(node.get())) {
    CTavUcStr text;
    join->DescribePlan(&fixture.Context(), text);
    std::istringstream lines(Narrow(text));
    for (std::string line; std::getline(lines, line);) run.plan.push_back(line);
  }
  for (const TavMemCursorRecord& cursor : fixture.Log().mCursors) run.fetches += cursor.mFetches;
  return run;
}

std::vector<std::string> RunSqlite(const std::vector<TableRows>& tables, const std::string& sql,
                                   std::string* error) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  auto exec = [&](const std::string& text) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  };
  exec("BEGIN");
  for (const TableRows& t : tables) {
    std::string create = "CREATE TABLE " + t.name + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) create += (i ? ", " : "") + t.columns[i] + " INTEGER";
    exec(create + ")");
    for (const auto& row : t.rows) {
      std::string insert = "INSERT INTO " + t.name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i)
        insert += (i ? ", " : "") + (row[i] == kNull ? std::string("NULL") : std::to_string(row[i]));
      exec(insert + ")");
    }
    for (const std::string& c : t.indexed)
      exec("CREATE INDEX " + t.name + "_" + c + " ON " + t.name + " (" + c + ")");
  }
  exec("COMMIT");
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  const int columns = sqlite3_column_count(select);
  int step;
  while ((step = sqlite3_step(select)) == SQLITE_ROW) {
    ResultRow row;
    for (int i = 0; i < columns; ++i) {
      if (sqlite3_column_type(select, i) == SQLITE_NULL)
        row.push_back(std::nullopt);
      else
        row.push_back(int32_t(sqlite3_column_int64(select, i)));
    }
    rows.push_back(RowText(row));
  }
  if (step != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// One loop position of DescribePlan: the table's name and row-source
// number, and every conjunct pushed or tested there, as printed.
struct PlanLine {
  std::string table;
  int32_t source = -1;
  std::vector<std::string> conjuncts;
};

std::vector<PlanLine> ParsePlan(const std::vector<std::string>& plan) {
  std::vector<PlanLine> lines;
  for (const std::string& text : plan) {
    PlanLine line;
    const size_t hash = text.find(" #");
    if (hash == std::string::npos) continue;  // the WHERE line
    line.table = text.substr(0, hash);
    line.source = std::atoi(text.c_str() + hash + 2);
    for (const char* label : {" pushed: ", " tested: "}) {
      const size_t at = text.find(label);
      if (at == std::string::npos) continue;
      size_t from = at + std::string(label).size();
      const size_t stop = std::min(text.find(" tested: ", from), text.size());
      while (from < stop) {
        const size_t next = std::min(text.find(" AND ", from), stop);
        line.conjuncts.push_back(text.substr(from, next - from));
        from = next == stop ? stop : next + 5;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

int32_t LineOf(const std::vector<PlanLine>& plan, const std::string& table) {
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].table == table) return int32_t(i);
  return -1;
}

// 1 when `text` reads column `column` of row source `source` (printed
// "source.column" by a compiled column reference).
bool Reads(const std::string& text, int32_t source, int32_t column) {
  const std::string token = std::to_string(source) + "." + std::to_string(column);
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    const bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + token.size();
    const bool after = end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]));
    if (before && after) return true;
  }
  return false;
}

// The plan lines of every conjunct that reads all of `columns` ({table,
// column number}), once per conjunct.
std::vector<int32_t> LinesReading(const std::vector<PlanLine>& plan,
                                  const std::vector<std::pair<std::string, int32_t>>& columns) {
  std::vector<int32_t> lines;
  for (size_t i = 0; i < plan.size(); ++i)
    for (const std::string& conjunct : plan[i].conjuncts) {
      bool all = true;
      for (const auto& column : columns) {
        const int32_t line = LineOf(plan, column.first);
        all = all && line >= 0 && Reads(conjunct, plan[size_t(line)].source, column.second);
      }
      if (all) lines.push_back(int32_t(i));
    }
  return lines;
}

std::string PlanText(const std::vector<std::string>& plan) {
  std::string text;
  for (const std::string& line : plan) text += line + "\n";
  return text;
}

// --- The six-table filtered join -------------------------------------------------------

const std::string kSixTableSql = std::string("SELECT A1, B2, C9, D8, E3, B4") + SixTableWhere();

TEST(JoinPlan, SixTableJoinTestsEverySingleTableConjunctAtItsTableAndAnswersAsSqlite) {
  for (bool indexes : {false, true}) {
    SCOPED_TRACE(indexes ? "indexes on A and C" : "no indexes");
    const std::vector<TableRows> tables = SixTables(indexes);
    std::string error;
    const std::vector<std::string> expected = RunSqlite(tables, kSixTableSql, &error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(expected.empty());
    const EngineRun got = RunEngine(tables, kSixTableSql);
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(got.rows, expected);

    SCOPED_TRACE(PlanText(got.plan));
    ASSERT_EQ(got.plan.size(), 6u) << "nothing may stay in the WHERE tree";
    // Each conjunct by the columns it reads: at the line of its table, or of
    // the later of the two it joins.
    const std::vector<PlanLine> plan = ParsePlan(got.plan);
    const std::vector<std::vector<std::pair<std::string, int32_t>>> conjuncts = {
        {{"T4", 1}}, {{"T2", 2}}, {{"T8", 4}}, {{"T3", 0}, {"T1", 4}}, {{"T9", 4}}, {{"T1", 0}},
    };
    for (const auto& columns : conjuncts) {
      SCOPED_TRACE(columns[0].first + " " + std::to_string(columns[0].second));
      int32_t expectedLine = -1;
      for (const auto& column : columns) expectedLine = std::max(expectedLine, LineOf(plan, column.first));
      EXPECT_EQ(LinesReading(plan, columns), std::vector<int32_t>{expectedLine});
    }
    // Every table's rows are read a few times per result row, never their
    // product (30^6).
    EXPECT_LT(got.fetches, int64_t(expected.size() + 1) * 6 * 30);
  }
}

// --- Chain joins -----------------------------------------------------------------------

TEST(JoinPlan, ChainJoinPastTheConjunctLimitTestsEachConditionWhereBothTablesAreBound) {
  static_assert(CTavNodeNestedLoop::kMaxConjuncts < 63, "the chain must pass the limit");
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const int32_t n = 64;
    const std::vector<TableRows> tables = ChainTables(n);
    std::vector<std::pair<int32_t, int32_t>> edges;
    const std::string sql = ChainSql(n, seed, &edges);
    std::string error;
    const std::vector<std::string> expected = RunSqlite(tables, sql, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(expected.size(), 10u);
    const EngineRun got = RunEngine(tables, sql);
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(got.rows, expected);

    SCOPED_TRACE(PlanText(got.plan));
    ASSERT_EQ(got.plan.size(), size_t(n)) << "nothing may stay in the WHERE tree";
    const std::vector<PlanLine> plan = ParsePlan(got.plan);
    for (const auto& edge : edges) {
      const std::string a = "C" + std::to_string(edge.first);
      const std::string b = "C" + std::to_string(edge.second);
      SCOPED_TRACE(a + " and " + b);
      const int32_t expectedLine = std::max(LineOf(plan, a), LineOf(plan, b));
      EXPECT_EQ(LinesReading(plan, {{a, 0}, {b, 1}}), std::vector<int32_t>{expectedLine});
    }
    // Each table is read about ten times per result row at most: linear
    // in the number of tables, where testing at the top reads 10^n rows.
    EXPECT_LT(got.fetches, int64_t(n) * 10 * 11 * 2);
  }
}

}  // namespace
