// Joins whose cost depends on where the conjuncts are tested, compiled from
// SQL text over the in-memory test driver, each beside SQLite running the
// same text on the same rows: the six-table join filtered by one-table IN
// lists, ORs and equalities with one join condition, and chain joins of
// 10, 20, 40 and 64 tables of 10 rows (more conditions than the optimiser
// considers at once).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/parser.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/eval/joinshapes.h"
#include "tests/support/memdriver.h"

namespace {

// --- Data --------------------------------------------------------------------------------

using tavtest::ChainTables;
using tavtest::SixTables;
using Table = tavtest::JoinTable;

// Both engines get this one string. Its select list has two columns, the number that both read
// loops expect.
const std::string kSixTableSql = std::string("SELECT A1, B2") + tavtest::SixTableWhere();

// The chain's conditions in one fixed shuffled order.
std::string ChainSql(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> edges;
  // Only the text is wanted here, so the edges are dropped. The constant second argument gives the
  // engine and SQLite the same text for the same n.
  return tavtest::ChainSql(n, 7, &edges);
}

// An order-free fingerprint of a result.
uint64_t Mix(int64_t a, int64_t b) { return uint64_t(a) * 1000003u + uint64_t(b); }

// --- The engine --------------------------------------------------------------------------

// A parser whose root production is one query expression.
class QueryParser : public CTavParser {
 public:
  // Returns the tree, owned by the caller, or null when the text does not parse. The result of
  // TavTry is not used: the handler empties root, and null alone reports the failure.
  std::unique_ptr<CTavNode> Query(const std::string& text) {
    SetText(CTavUcStr(text.c_str()));
    CTavNodeFactory factory;
    CTavList types;
    std::unique_ptr<CTavNode> root;
    TavTry(
        [&] {
          root.reset(RunParse(&factory, [&]() -> CTavNode* {
            // Loads the first token, which the production expects to find as the current one.
            Next();
            std::unique_ptr<CTavNode> query(ParseQueryExpression(&types));
            // A complete query followed by further text is refused here; otherwise the rest would
            // be ignored without notice.
            if (Lex().TokenCode() != kTavTokEndOfText) TavThrow(kTavLexWrongToken, 0, nullptr);
            return query.release();
          }));
          return 1;
        },
        [&](TavConditionCode) { return root.reset(), 0; });
    return root;
  }
};

// Holds the tables in the memory driver for a whole benchmark. They are loaded once, and each run
// then works through the same session of the fixture.
class EngineDb {
 public:
  explicit EngineDb(const std::vector<Table>& tables) {
    for (const Table& t : tables) {
      TavMemTableData& table = mFixture.Dbms().CreateTable(t.name.c_str());
      for (const std::string& c : t.columns) table.AddColumn(c.c_str(), CTavInteger());
      std::vector<CTavInteger> cells(t.columns.size());
      // row holds addresses into cells, so cells must keep its size while rows are loaded. Both
      // are reused, and the next row overwrites the values the pointers lead to.
      std::vector<const CTavValue*> row(t.columns.size());
      for (const auto& values : t.rows) {
        for (size_t c = 0; c < values.size(); ++c) {
          cells[c].SetValue(values[c]);
          row[c] = &cells[c];
        }
        table.AddRow(row);
      }
      // Table T1 with indexed column K gets the index T1_K; SqliteDb builds its names in the same
      // way, so both sides have the same indexes.
      for (const std::string& c : t.indexed) table.AddIndex((t.name + "_" + c).c_str(), {c}, 0);
    }
  }
  TavMemFixture& Fixture() { return mFixture; }

 private:
  TavMemFixture mFixture;
};

// Compiles `tree` in a new statement and runs it to its end reading both
// columns: the row count (-1 when something raised) and the fingerprint.
int64_t EngineAll(TavMemFixture& f, CTavNode& tree, uint64_t* fingerprint) {
  // Each call gets a statement and context of its own, so no run continues the state of an earlier
  // one. The plan is declared after them.
  auto statement = std::make_unique<CTavExecStmt>(&f.Session());
  CTavExecContext context(&f.Session(), statement.get(), nullptr);
  std::unique_ptr<CTavNode> plan;
  int64_t rows = 0;
  uint64_t sum = 0;
  const int ok = TavTry(
      [&] {
        CTavColDscList* columns = nullptr;
        CTavCompileContext cc;
        // The parsed tree is compiled afresh on every call, so compilation is part of the measured
        // time while parsing is not.
        plan.reset(tree.CompileTable(&columns, &context, &cc));
        // The column descriptions come back through the pointer and are not needed, so they are
        // freed at once.
        delete columns;
        statement->BeginRun();
        CTavPtrArray buffer(2);
        plan->Open(&context);
        while (plan->Fetch(&context, &buffer)) {
          // A null or absent value counts as 0, which is also what sqlite3_column_int64 gives for
          // NULL, so the fingerprints of both engines stay comparable.
          int32_t v[2] = {0, 0};
          for (int32_t c = 0; c < 2; ++c) {
            const auto* value = static_cast<const CTavValue*>(buffer.Get(c));
            if (value && !value->IsNull()) value->GetLong(&v[c]);
          }
          // Adding makes the sum independent of row order, while Mix tells the columns apart: (1,
          // 2) gives 1000005 and (2, 1) gives 2000007. Overflow wraps, as the type is unsigned.
          sum += Mix(v[0], v[1]);
          ++rows;
        }
        plan->Close(&context);
        return 1;
      },
      [&](TavConditionCode) { return 0; });
  plan.reset();  // the plan before the row sources it names
  *fingerprint = sum;
  // An empty result is a valid 0, so a failure needs the separate value -1.
  return ok ? rows : -1;
}

void RunEngine(benchmark::State& state, const std::vector<Table>& tables, const std::string& sql) {
  // The library must be running before the fixture and the parser are built.
  if (!TavBenchStartLibrary(state)) return;
  EngineDb db(tables);
  QueryParser parser;
  std::unique_ptr<CTavNode> tree = parser.Query(sql);
  if (!tree) {
    state.SkipWithError("the text does not parse");
    return;
  }
  uint64_t fingerprint = 0;
  // This untimed run sets the row count and fingerprint that each timed run must repeat.
  const int64_t rows = EngineAll(db.Fixture(), *tree, &fingerprint);
  if (rows < 0) {
    state.SkipWithError("the query raised");
    return;
  }
  for (auto _ : state) {
    uint64_t f = 0;
    // The call stands left of the ||, so f is filled in before it is compared.
    if (EngineAll(db.Fixture(), *tree, &f) != rows || f != fingerprint) {
      state.SkipWithError("a run answered other rows");
      return;
    }
  }
  state.counters["rows"] = double(rows);
  // A double holds whole numbers exactly only up to 2^53, so the 64-bit sum is reduced first.
  // RunSqlite uses the same modulus, so equal results show equal counters.
  state.counters["fingerprint"] = double(fingerprint % 1000000007u);
  state.SetLabel("compiled and run");
}

// --- SQLite ------------------------------------------------------------------------------

class SqliteDb {
 public:
  explicit SqliteDb(const std::vector<Table>& tables) {
    sqlite3_open(":memory:", &mDb);
    // One transaction covers the whole load; otherwise SQLite would commit after each INSERT.
    Exec("BEGIN");
    for (const Table& t : tables) {
      std::string create = "CREATE TABLE " + t.name + " (";
      // The separator goes before every column but the first: A1 and A2 give "(A1 INTEGER, A2
      // INTEGER)".
      for (size_t i = 0; i < t.columns.size(); ++i) create += (i ? ", " : "") + t.columns[i] + " INTEGER";
      Exec(create + ")");
      for (const auto& row : t.rows) {
        std::string insert = "INSERT INTO " + t.name + " VALUES (";
        for (size_t i = 0; i < row.size(); ++i) insert += (i ? ", " : "") + std::to_string(row[i]);
        Exec(insert + ")");
      }
      for (const std::string& c : t.indexed)
        Exec("CREATE INDEX " + t.name + "_" + c + " ON " + t.name + " (" + c + ")");
    }
    Exec("COMMIT");
  }
  ~SqliteDb() { sqlite3_close(mDb); }
  // A copy would close the same connection a second time.
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Prepares, steps through every row reading both columns, finalises.
  int64_t All(const std::string& sql, uint64_t* fingerprint) {
    sqlite3_stmt* query = nullptr;
    // A failed prepare leaves query null, so there is nothing to finalise on this return.
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) return -1;
    int64_t rows = 0;
    uint64_t sum = 0;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
      sum += Mix(sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1));
      ++rows;
    }
    // Finalised before rc is examined, so the statement is released after an error too.
    sqlite3_finalize(query);
    *fingerprint = sum;
    // The loop ends on anything that is not a row; only SQLITE_DONE means that all rows were read.
    return rc == SQLITE_DONE ? rows : -1;
  }
  const char* Error() const { return sqlite3_errmsg(mDb); }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3* mDb = nullptr;
};

void RunSqlite(benchmark::State& state, const std::vector<Table>& tables, const std::string& sql) {
  SqliteDb db(tables);
  uint64_t fingerprint = 0;
  // Loading and this first run stay outside the timed loop, as in RunEngine.
  const int64_t rows = db.All(sql, &fingerprint);
  if (rows < 0) {
    state.SkipWithError(db.Error());
    return;
  }
  for (auto _ : state) {
    uint64_t f = 0;
    // Each run prepares the text again, so SQLite's time includes parsing, which RunEngine does
    // once before its loop.
    if (db.All(sql, &f) != rows || f != fingerprint) {
      state.SkipWithError("SQLite answered other rows");
      return;
    }
  }
  state.counters["rows"] = double(rows);
  state.counters["fingerprint"] = double(fingerprint % 1000000007u);
  state.SetLabel("prepared and run");
}

// --- The benchmarks ----------------------------------------------------------------------

void BM_EngineSixTableJoin(benchmark::State& state) { RunEngine(state, SixTables(true), kSixTableSql); }
BENCHMARK(BM_EngineSixTableJoin)->Unit(benchmark::kMicrosecond);

void BM_SqliteSixTableJoin(benchmark::State& state) { RunSqlite(state, SixTables(true), kSixTableSql); }
BENCHMARK(BM_SqliteSixTableJoin)->Unit(benchmark::kMicrosecond);

// Shared by both chain benchmarks, so every size has a result from each engine.
void ChainArgs(benchmark::internal::Benchmark* b) {
  for (int n : {10, 20, 40, 64}) b->Arg(n);
}

void BM_EngineChainJoin(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  // Tables and text must be built for the same n, since the text names the tables of the chain.
  RunEngine(state, ChainTables(n), ChainSql(n));
}
BENCHMARK(BM_EngineChainJoin)->Apply(ChainArgs)->Unit(benchmark::kMicrosecond);

void BM_SqliteChainJoin(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  RunSqlite(state, ChainTables(n), ChainSql(n));
}
BENCHMARK(BM_SqliteChainJoin)->Apply(ChainArgs)->Unit(benchmark::kMicrosecond);

}  // namespace
