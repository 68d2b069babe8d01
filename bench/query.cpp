// Query blocks (SELECT ... FROM ... WHERE ... GROUP BY) compiled from hand-built
// parse trees over the in-memory test driver, each beside SQLite running the
// same query on the same data: equi-join without and with a unique index on
// the inner column, a non-equi join, and GROUP BY over a million rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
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
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/parse/names.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/support/memdriver.h"

namespace {

// --- Data ------------------------------------------------------------------------------------

// 0..n-1 in an order fixed by `seed`.
std::vector<int32_t> Permutation(int32_t n, uint32_t seed) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) keys[size_t(i)] = i;
  std::mt19937 gen(seed);
  std::shuffle(keys.begin(), keys.end(), gen);
  return keys;
}

// n keys drawn from [0, groups) with a fixed seed.
std::vector<int32_t> GroupKeys(int32_t n, int32_t groups) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  std::mt19937 gen(777);
  for (auto& k : keys) k = int32_t(gen() % uint32_t(groups));
  return keys;
}

// An order-free fingerprint of a result: the sum over rows of a mix of the
// row's values, so both engines can be checked to answer the same rows.
uint64_t Mix(int64_t a, int64_t b) { return uint64_t(a) * 1000003u + uint64_t(b); }

// Two-column tables of the joins: T(A, X) and U(B, Y), X and Y the row numbers.
struct JoinData {
  std::vector<int32_t> a, b;
};
JoinData MakeJoinData(int32_t n) { return JoinData{Permutation(n, 11), Permutation(n, 23)}; }

// --- The engine --------------------------------------------------------------------------------

CTavIdent Ident(const char* name) {
  CTavIdent id;
  id.Set(0, CTavUcStr(), CTavUcStr(name));
  return id;
}

CTavNodeColumnRef* Col(const char* table, const char* column) {
  auto* ref = new CTavNodeColumnRef();
  if (table) {
    auto* q = new CTavNodeQualifiedName();
    q->SetName(Ident(table));
    ref->SetQualifier(q);
  }
  ref->SetName(Ident(column));
  return ref;
}

template <class Node>
CTavNode* Compare(CTavNode* left, CTavNode* right) {
  auto* node = new Node();
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}

// A node list over the given items (taken over).
template <class List>
List* ListOf(std::initializer_list<CTavObject*> items) {
  auto* list = new List();
  auto* inner = new CTavList();
  for (CTavObject* item : items) inner->Append(item);
  list->SetList(inner);
  return list;
}

CTavNodeDerivedColumn* Item(CTavNode* expr) {
  auto* item = new CTavNodeDerivedColumn();
  item->SetExpr(expr);
  return item;
}

CTavNodeNamedTable* Table(const char* name) {
  auto* table = new CTavNodeNamedTable();
  table->Set(new CTavNodeTableName(TavMemFixture::TableName(name)), CTavIdent(), nullptr);
  return table;
}

// SELECT T.X, U.Y FROM T, U WHERE <where>.
std::unique_ptr<CTavNodeQuerySpec> JoinQuery(CTavNode* where) {
  auto spec = std::make_unique<CTavNodeQuerySpec>();
  auto* expr = new CTavNodeTableExpr();
  expr->Set(ListOf<CTavNodeFromList>({Table("T"), Table("U")}), where, nullptr, nullptr);
  spec->Set(0, ListOf<CTavNodeSelectList>({Item(Col("T", "X")), Item(Col("U", "Y"))}), expr);
  return spec;
}

// SELECT A FROM G GROUP BY A.
std::unique_ptr<CTavNodeQuerySpec> GroupQuery() {
  auto spec = std::make_unique<CTavNodeQuerySpec>();
  auto* expr = new CTavNodeTableExpr();
  expr->Set(ListOf<CTavNodeFromList>({Table("G")}), nullptr, ListOf<CTavNodeGroupBy>({Col(nullptr, "A")}),
            nullptr);
  expr->SetGrouped(1);
  spec->Set(0, ListOf<CTavNodeSelectList>({Item(Col(nullptr, "A"))}), expr);
  return spec;
}

// The stored tables of one benchmark and the driver around them.
class EngineDb {
 public:
  TavMemFixture& Fixture() { return mFixture; }

  // A table of INTEGER columns filled column-wise from `columns`.
  void AddTable(const char* name, std::initializer_list<const char*> names,
                const std::vector<const std::vector<int32_t>*>& columns) {
    TavMemTableData& t = mFixture.Dbms().CreateTable(name);
    for (const char* c : names) t.AddColumn(c, CTavInteger());
    std::vector<CTavInteger> cells(columns.size());
    std::vector<const CTavValue*> row(columns.size());
    for (size_t r = 0; r < columns[0]->size(); ++r) {
      for (size_t c = 0; c < columns.size(); ++c) {
        cells[c].SetValue((*columns[c])[r]);
        row[c] = &cells[c];
      }
      t.AddRow(row);
    }
  }

 private:
  TavMemFixture mFixture;
};

// One compiled query: its own statement object (row sources, scope list).
struct Compiled {
  std::unique_ptr<CTavExecStmt> statement;
  CTavExecContext context;
  std::unique_ptr<CTavNode> plan;
  int32_t width = 0;

  ~Compiled() {
    plan.reset();  // the plan before the row sources it names
    statement.reset();
  }
};

// Compiles `spec` in a new statement; the raised code, 0 on success.
uint32_t Compile(TavMemFixture& f, CTavNodeQuerySpec& spec, Compiled& out) {
  out.plan.reset();
  out.statement = std::make_unique<CTavExecStmt>(&f.Session());
  out.context = CTavExecContext(&f.Session(), out.statement.get(), nullptr);
  uint32_t code = 0;
  TavTry(
      [&] {
        CTavColDscList* columns = nullptr;
        CTavCompileContext cc;
        out.plan.reset(spec.CompileTable(&columns, &out.context, &cc));
        out.width = columns ? columns->Count() : 0;
        delete columns;
        return 1;
      },
      [&](TavConditionCode c) { return code = c, 0; });
  if (!code && !out.plan) code = 1;
  return code;
}

// Opens the plan, fetches every row reading every column, closes. The row
// count (-1 when something raised) and the result's fingerprint.
int64_t RunAll(Compiled& q, uint64_t* fingerprint) {
  int64_t rows = 0;
  uint64_t sum = 0;
  const int ok = TavTry(
      [&] {
        q.statement->BeginRun();
        CTavPtrArray buffer(q.width);
        q.plan->Open(&q.context);
        while (q.plan->Fetch(&q.context, &buffer)) {
          int32_t v[2] = {0, 0};
          for (int32_t c = 0; c < q.width && c < 2; ++c) {
            const auto* value = static_cast<const CTavValue*>(buffer.Get(c));
            if (value && !value->IsNull()) value->GetLong(&v[c]);
          }
          sum += Mix(v[0], v[1]);
          ++rows;
        }
        q.plan->Close(&q.context);
        return 1;
      },
      [&](TavConditionCode) { return 0; });
  *fingerprint = sum;
  return ok ? rows : -1;
}

// Compiled once, then Open/Fetch/Close per iteration (a reopened cursor),
// or compiled afresh in a new statement every iteration (a new request).
enum EngineMode : int64_t { kReopen, kCompileEach };

void RunEngine(benchmark::State& state, EngineDb& db,
               const std::function<std::unique_ptr<CTavNodeQuerySpec>()>& make, int64_t mode) {
  std::unique_ptr<CTavNodeQuerySpec> spec = make();
  auto q = std::make_unique<Compiled>();
  if (uint32_t code = Compile(db.Fixture(), *spec, *q)) {
    state.SkipWithError(("compile raised " + std::to_string(code)).c_str());
    return;
  }
  uint64_t fingerprint = 0;
  int64_t rows = RunAll(*q, &fingerprint);  // warm-up: the driver builds its index orders here
  for (auto _ : state) {
    if (mode == kCompileEach) {
      q = std::make_unique<Compiled>();
      if (Compile(db.Fixture(), *spec, *q)) {
        state.SkipWithError("compile failed");
        return;
      }
    }
    uint64_t f = 0;
    if (RunAll(*q, &f) != rows || f != fingerprint) {
      state.SkipWithError("a run raised or answered other rows");
      return;
    }
  }
  q.reset();
  state.counters["rows"] = double(rows);
  state.counters["fingerprint"] = double(fingerprint % 1000000007u);
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetLabel(mode == kReopen ? "compiled once, reopened" : "compiled every run");
}

// --- SQLite ------------------------------------------------------------------------------------

struct Db {
  Db() { sqlite3_open(":memory:", &mDb); }
  ~Db() { sqlite3_close(mDb); }
  bool Exec(const char* sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // A table of INTEGER columns filled column-wise, in one transaction.
  bool Fill(const char* create, const char* insert, const std::vector<const std::vector<int32_t>*>& columns) {
    if (!Exec(create) || !Exec("BEGIN")) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(mDb, insert, -1, &stmt, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    for (size_t r = 0; r < columns[0]->size() && ok; ++r) {
      for (size_t c = 0; c < columns.size(); ++c) sqlite3_bind_int(stmt, int(c) + 1, (*columns[c])[r]);
      ok = sqlite3_step(stmt) == SQLITE_DONE;
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return ok && Exec("COMMIT");
  }
  sqlite3* mDb = nullptr;
};

// Prepares, steps through every row reading every column, finalises.
int64_t SqliteAll(Db& db, const char* sql, uint64_t* fingerprint) {
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db.mDb, sql, -1, &query, nullptr) != SQLITE_OK) return -1;
  const int columns = sqlite3_column_count(query);
  int64_t rows = 0;
  uint64_t sum = 0;
  int rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    const int64_t a = sqlite3_column_int64(query, 0);
    const int64_t b = columns > 1 ? sqlite3_column_int64(query, 1) : 0;
    sum += Mix(a, b);
    ++rows;
  }
  sqlite3_finalize(query);
  *fingerprint = sum;
  return rc == SQLITE_DONE ? rows : -1;
}

void RunSqlite(benchmark::State& state, Db& db, const char* sql) {
  uint64_t fingerprint = 0;
  const int64_t rows = SqliteAll(db, sql, &fingerprint);
  if (rows < 0) {
    state.SkipWithError(sqlite3_errmsg(db.mDb));
    return;
  }
  for (auto _ : state) {
    uint64_t f = 0;
    if (SqliteAll(db, sql, &f) != rows || f != fingerprint) {
      state.SkipWithError("SQLite answered other rows");
      return;
    }
  }
  state.counters["rows"] = double(rows);
  state.counters["fingerprint"] = double(fingerprint % 1000000007u);
  state.SetItemsProcessed(state.iterations() * rows);
}

// --- Equi-join, no index: the engine copies one side into a sorted row source --------------

constexpr const char* kEquiJoinSql = "SELECT t.x, u.y FROM t, u WHERE t.a = u.b";
constexpr const char* kLessJoinSql = "SELECT t.x, u.y FROM t, u WHERE t.a < u.b";

// Row numbers 0..n-1 as the X and Y columns.
std::vector<int32_t> RowNumbers(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = i;
  return v;
}

void FillEngineJoin(EngineDb& db, int32_t n, bool uniqueIndex) {
  const JoinData data = MakeJoinData(n);
  const std::vector<int32_t> rows = RowNumbers(n);
  db.AddTable("T", {"A", "X"}, {&data.a, &rows});
  db.AddTable("U", {"B", "Y"}, {&data.b, &rows});
  if (uniqueIndex) db.Fixture().Dbms().FindTable("U")->AddIndex("U_B", {"B"}, 1);
}

bool FillSqliteJoin(Db& db, int32_t n, bool uniqueIndex) {
  const JoinData data = MakeJoinData(n);
  const std::vector<int32_t> rows = RowNumbers(n);
  return db.Fill("CREATE TABLE t(a INTEGER, x INTEGER)", "INSERT INTO t VALUES(?, ?)", {&data.a, &rows}) &&
         db.Fill("CREATE TABLE u(b INTEGER, y INTEGER)", "INSERT INTO u VALUES(?, ?)", {&data.b, &rows}) &&
         (!uniqueIndex || db.Exec("CREATE UNIQUE INDEX u_b ON u(b)"));
}

void JoinArgs(benchmark::internal::Benchmark* b) {
  for (int64_t mode : {kReopen, kCompileEach}) b->Args({100000, mode});
}

void BM_EngineEquiJoin(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  EngineDb db;
  FillEngineJoin(db, int32_t(state.range(0)), false);
  RunEngine(state, db, [] { return JoinQuery(Compare<CTavNodeEq>(Col("T", "A"), Col("U", "B"))); },
            state.range(1));
}
BENCHMARK(BM_EngineEquiJoin)->Apply(JoinArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteEquiJoin(benchmark::State& state) {
  Db db;
  if (!FillSqliteJoin(db, int32_t(state.range(0)), false)) return state.SkipWithError("SQLite fill failed");
  RunSqlite(state, db, kEquiJoinSql);
}
BENCHMARK(BM_SqliteEquiJoin)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Equi-join through a unique index on the inner column ----------------------------------

void BM_EngineEquiJoinUniqueIndex(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  EngineDb db;
  FillEngineJoin(db, int32_t(state.range(0)), true);
  RunEngine(state, db, [] { return JoinQuery(Compare<CTavNodeEq>(Col("T", "A"), Col("U", "B"))); },
            state.range(1));
}
BENCHMARK(BM_EngineEquiJoinUniqueIndex)->Apply(JoinArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteEquiJoinUniqueIndex(benchmark::State& state) {
  Db db;
  if (!FillSqliteJoin(db, int32_t(state.range(0)), true)) return state.SkipWithError("SQLite fill failed");
  RunSqlite(state, db, kEquiJoinSql);
}
BENCHMARK(BM_SqliteEquiJoinUniqueIndex)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Non-equi join: every pair is tested ----------------------------------------------------

void LessArgs(benchmark::internal::Benchmark* b) {
  for (int64_t mode : {kReopen, kCompileEach}) b->Args({2000, mode});
}

void BM_EngineLessJoin(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  EngineDb db;
  FillEngineJoin(db, int32_t(state.range(0)), false);
  RunEngine(state, db, [] { return JoinQuery(Compare<CTavNodeLt>(Col("T", "A"), Col("U", "B"))); },
            state.range(1));
}
BENCHMARK(BM_EngineLessJoin)->Apply(LessArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteLessJoin(benchmark::State& state) {
  Db db;
  if (!FillSqliteJoin(db, int32_t(state.range(0)), false)) return state.SkipWithError("SQLite fill failed");
  RunSqlite(state, db, kLessJoinSql);
}
BENCHMARK(BM_SqliteLessJoin)->Arg(2000)->Unit(benchmark::kMillisecond);

// --- GROUP BY: about 1000 groups over a million rows -----------------------------------------

void GroupArgs(benchmark::internal::Benchmark* b) {
  for (int64_t mode : {kReopen, kCompileEach}) b->Args({1000000, mode});
}

void BM_EngineGroupBy(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  EngineDb db;
  const std::vector<int32_t> keys = GroupKeys(int32_t(state.range(0)), 1000);
  db.AddTable("G", {"A"}, {&keys});
  RunEngine(state, db, [] { return GroupQuery(); }, state.range(1));
}
BENCHMARK(BM_EngineGroupBy)->Apply(GroupArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteGroupBy(benchmark::State& state) {
  Db db;
  const std::vector<int32_t> keys = GroupKeys(int32_t(state.range(0)), 1000);
  if (!db.Fill("CREATE TABLE g(a INTEGER)", "INSERT INTO g VALUES(?)", {&keys}))
    return state.SkipWithError("SQLite fill failed");
  RunSqlite(state, db, "SELECT a FROM g GROUP BY a");
}
BENCHMARK(BM_SqliteGroupBy)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
