// Test helper of the evaluation tests: SQL texts over tables of integers,
// parsed and run by the engine over the in-memory driver, and the same
// texts answered by SQLite (in memory) and by the private PostgreSQL
// server over the same rows. Rows are compared as sorted RowText texts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/parse/textqueries.h"
#include "tests/support/pgserver.h"

namespace tavtest {

// One table: its name, INTEGER columns and rows (kNull for NULL).
struct TextTable {
  const char* name;
  std::vector<const char*> columns;
  IntRows rows;
};

struct TextOutcome {
  TavConditionCode code = 0;
  int32_t columns = 0;
  std::vector<std::string> rows;  // RowText texts, sorted
};

// Parses `sql` as a query expression, compiles it over `tables` and reads
// every row.
inline TextOutcome RunEngineText(const std::vector<TextTable>& tables, const std::string& sql) {
  TextOutcome outcome;
  TavMemFixture fixture;
  for (const TextTable& t : tables) {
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
  outcome.code = RaisedBy([&] { node.reset(tree->CompileTable(&raw, &fixture.Context(), &cc)); });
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

inline std::string SqlCell(int32_t v) { return v == kNull ? std::string("NULL") : std::to_string(v); }

// CREATE TABLE and INSERT statements of `tables`, each ending in ";".
inline std::string TableScript(const std::vector<TextTable>& tables) {
  std::string script;
  for (const TextTable& t : tables) {
    script += std::string("CREATE TABLE ") + t.name + " (";
    for (size_t i = 0; i < t.columns.size(); ++i)
      script += std::string(i ? ", " : "") + t.columns[i] + " INTEGER";
    script += ");";
    for (const auto& row : t.rows) {
      script += std::string("INSERT INTO ") + t.name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i) script += (i ? ", " : "") + SqlCell(row[i]);
      script += ");";
    }
  }
  return script;
}

// The same tables in an in-memory SQLite database; answers `sql`'s rows,
// or sets *error to SQLite's message.
inline TextOutcome RunSqliteText(const std::vector<TextTable>& tables, const std::string& sql,
                                 std::string* error) {
  TextOutcome outcome;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, TableScript(tables).c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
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

// The same tables in a fresh schema `schema` of the shared PostgreSQL
// server; answers the rows of each of `sqls` in order, all in one session
// (a marker row before each query's rows tells them apart). A failing
// statement fails the whole run: the answer is empty and *error holds
// psql's message.
inline std::vector<TextOutcome> RunPostgresTexts(const std::vector<TextTable>& tables,
                                                 const std::string& schema,
                                                 const std::vector<std::string>& sqls,
                                                 std::string* error) {
  PgServer& pg = SharedPgServer();
  if (!pg.Running()) return *error = pg.Error(), std::vector<TextOutcome>();
  std::string script = "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                       "; SET search_path TO " + schema + ";" + TableScript(tables);
  for (size_t q = 0; q < sqls.size(); ++q)
    script += "SELECT '#Q" + std::to_string(q) + "';" + sqls[q] + ";";
  std::vector<PgRow> rows;
  if (!pg.Query(script, &rows)) return *error = pg.Error(), std::vector<TextOutcome>();
  std::vector<TextOutcome> outcomes(sqls.size());
  TextOutcome* current = nullptr;
  for (const PgRow& row : rows) {
    if (row.size() == 1 && row[0].rfind("#Q", 0) == 0) {
      current = &outcomes[std::stoul(row[0].substr(2))];
      continue;
    }
    if (!current) continue;
    ResultRow values;
    for (const std::string& field : row) {
      if (field.empty())
        values.push_back(std::nullopt);
      else
        values.push_back(int32_t(std::stol(field)));
    }
    current->columns = int32_t(row.size());
    current->rows.push_back(RowText(values));
  }
  for (TextOutcome& outcome : outcomes) std::sort(outcome.rows.begin(), outcome.rows.end());
  return outcomes;
}

}  // namespace tavtest
