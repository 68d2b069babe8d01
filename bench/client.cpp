// Benchmarks of the client interface over the in-memory test driver
// tavtest_memdrv: a prepared, parameterised INSERT run 10^4 times against
// 10^4 immediate INSERTs with literals, and FetchNext of 10^5 rows of five
// columns into bound variables; each beside PostgreSQL's libpq doing the
// same with the same rows on the private test server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench/benchenv.h"
#include "bench/benchpg.h"
#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tav/foundation/ucstr.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kInserts = 10000;    // rows per INSERT batch
constexpr int32_t kFetchRows = 100000;  // rows of T read by one fetch pass

CTavUcStr Wide(const std::string& text) {
  CTavUcStr out;
  out.Assign(text.c_str());
  return out;
}

// Column C of row k: "R" and k in six digits, blank padded to 10.
std::string CText(int32_t k) {
  std::string digits = std::to_string(k);
  return "R" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits + "   ";
}

// The rows of T by the in-memory driver's rules (A, (7A) mod 1000, C, A/2,
// a date cycling through months and days).
struct Row {
  int32_t a, b;
  std::string c;
  double d;
  TavAppDate e;
};
Row RowOf(int32_t k) {
  const int32_t i = k - 1;
  return Row{k, (7 * k) % 1000, CText(k), k / 2.0,
             TavAppDate{uint16_t(2000 + i / 336), uint16_t(1 + (i / 28) % 12), uint16_t(1 + i % 28), 0}};
}

// TAV.INI with environment "Mem" on the in-memory driver, T of kFetchRows
// rows; started once, before any client object exists.
void PrepareEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("TAV_MEMDRV_ROWS", std::to_string(kFetchRows).c_str(), 1);
    TavBenchStartWithIni("client", "\n[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" +
                                       std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_memdrv\n");
  });
}

// One application with one connected session (its own in-memory table T).
struct TavClient {
  CTavClientApp mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::string mError;

  TavClient() {
    PrepareEnvironment();
    if (mApp.Init() != 1) {
      mError = "Init failed";
      return;
    }
    mSession = std::make_unique<CTavClientSession>(&mApp);
    if (mSession->Connect(Wide("Mem"), Wide(""), Wide("")) != 1) mError = Failure("Connect", *mSession);
  }
  static std::string Failure(const char* what, CTavClientObj& object) {
    return std::string(what) + " failed: " +
           (object.ConditionCount() > 0 ? std::to_string(object.ConditionCode(0)) : std::string("no condition"));
  }
};

// --- PostgreSQL ---------------------------------------------------------------------

bool PgRun(PGconn* conn, const std::string& sql, std::string* error) {
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) *error = PQerrorMessage(conn);
  PQclear(r);
  return ok;
}

// A new connection with a session table t (a..e) of `rows` rows by RowOf's
// rules; null (and `error` set) on failure.
PGconn* PgConnection(int32_t rows, std::string* error) {
  return TavBenchPgConnect(
      "CREATE TEMP TABLE t (a integer, b integer, c character(10), d double precision, e date);"
      "INSERT INTO t SELECT g, (7 * g) % 1000, 'R' || lpad(g::text, 6, '0'), g / 2.0::float8, "
      "make_date(2000 + (g - 1) / 336, 1 + ((g - 1) / 28) % 12, 1 + (g - 1) % 28) "
      "FROM generate_series(1, " +
          std::to_string(rows) + ") AS g;",
      error);
}

std::string DateText(const TavAppDate& e) {
  auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(e.year) + "-" + two(e.month) + "-" + two(e.day);
}

// The literal INSERT of row k (the same text for both sides). D is k / 2:
// k and ".5" or ".0" keeps the text locale-free and exact.
std::string InsertLiterals(int32_t k, const char* table) {
  const Row r = RowOf(k);
  return std::string("INSERT INTO ") + table + " (A, B, C, D, E) VALUES (" + std::to_string(r.a) + ", " +
         std::to_string(r.b) + ", '" + r.c + "', " + std::to_string(k / 2) + (k % 2 ? ".5" : ".0") + ", DATE '" +
         DateText(r.e) + "')";
}

// --- INSERT x 10^4 ------------------------------------------------------------------

void BM_TavInsertPrepared(benchmark::State& state) {
  TavClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  CTavSqlStmt insert;
  if (insert.Prepare(client.mSession.get(), Wide("INSERT INTO T (A, B, C, D, E) VALUES (?, ?, ?, ?, ?)")) != 1)
    return state.SkipWithError(TavClient::Failure("Prepare", insert).c_str());
  int32_t a = 0, b = 0;
  char c[10];
  double d = 0;
  TavAppDate e{};
  if (insert.BindParamVar(0, &a, nullptr, sizeof a, kTavAppLong) != 1 ||
      insert.BindParamVar(1, &b, nullptr, sizeof b, kTavAppLong) != 1 ||
      insert.BindParamVar(2, c, nullptr, sizeof c, kTavAppText) != 1 ||
      insert.BindParamVar(3, &d, nullptr, sizeof d, kTavAppDouble) != 1 ||
      insert.BindParamVar(4, &e, nullptr, sizeof e, kTavAppDate) != 1)
    return state.SkipWithError(TavClient::Failure("BindParamVar", insert).c_str());
  int32_t next = kFetchRows;
  for (auto _ : state) {
    for (int32_t i = 0; i < kInserts; ++i) {
      const Row r = RowOf(++next);
      a = r.a;
      b = r.b;
      memcpy(c, r.c.data(), sizeof c);
      d = r.d;
      e = r.e;
      if (insert.Execute() != 1) return state.SkipWithError(TavClient::Failure("Execute", insert).c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_TavInsertPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TavInsertImmediateLiterals(benchmark::State& state) {
  TavClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  CTavSqlStmt statement;
  int32_t next = kFetchRows;
  for (auto _ : state) {
    for (int32_t i = 0; i < kInserts; ++i) {
      // Building the text is part of what this form costs.
      if (statement.ExecuteImmediate(client.mSession.get(), Wide(InsertLiterals(++next, "T"))) != 1)
        return state.SkipWithError(TavClient::Failure("ExecuteImmediate", statement).c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_TavInsertImmediateLiterals)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PgInsertPrepared(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgConnection(0, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  PGresult* p = PQprepare(conn, "ins", "INSERT INTO t (a, b, c, d, e) VALUES ($1, $2, $3, $4, $5)", 5, nullptr);
  const bool prepared = PQresultStatus(p) == PGRES_COMMAND_OK;
  PQclear(p);
  if (!prepared) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  int32_t next = kFetchRows;
  for (auto _ : state) {
    for (int32_t i = 0; i < kInserts; ++i) {
      const int32_t k = ++next;
      const Row r = RowOf(k);
      // libpq's text parameters: the conversion is part of its cost.
      const std::string sa = std::to_string(r.a), sb = std::to_string(r.b);
      const std::string sd = std::to_string(k / 2) + (k % 2 ? ".5" : ".0"), se = DateText(r.e);
      const char* values[5] = {sa.c_str(), sb.c_str(), r.c.c_str(), sd.c_str(), se.c_str()};
      PGresult* res = PQexecPrepared(conn, "ins", 5, values, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
      PQclear(res);
      if (!ok) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
      }
    }
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_PgInsertPrepared)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PgInsertLiterals(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgConnection(0, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  int32_t next = kFetchRows;
  for (auto _ : state) {
    for (int32_t i = 0; i < kInserts; ++i) {
      if (!PgRun(conn, InsertLiterals(++next, "t"), &error)) {
        state.SkipWithError(error.c_str());
        PQfinish(conn);
        return;
      }
    }
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_PgInsertLiterals)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- FetchNext of 10^5 rows of 5 columns ---------------------------------------------

void BM_TavFetchNext(benchmark::State& state) {
  TavClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  CTavSqlStmt query;
  if (query.Prepare(client.mSession.get(), Wide("SELECT A, B, C, D, E FROM T")) != 1)
    return state.SkipWithError(TavClient::Failure("Prepare", query).c_str());
  CTavClientCursor cursor;
  if (cursor.Declare(&query, CTavIdent("C1"), 0, 0) != 1)
    return state.SkipWithError(TavClient::Failure("Declare", cursor).c_str());
  int32_t a = 0, b = 0;
  char c[16] = {};
  double d = 0;
  TavAppDate e{};
  if (cursor.BindColumnVar(0, &a, nullptr, sizeof a, kTavAppLong) != 1 ||
      cursor.BindColumnVar(1, &b, nullptr, sizeof b, kTavAppLong) != 1 ||
      cursor.BindColumnVar(2, c, nullptr, sizeof c, kTavAppText) != 1 ||
      cursor.BindColumnVar(3, &d, nullptr, sizeof d, kTavAppDouble) != 1 ||
      cursor.BindColumnVar(4, &e, nullptr, sizeof e, kTavAppDate) != 1)
    return state.SkipWithError(TavClient::Failure("BindColumnVar", cursor).c_str());
  bool checked = false;
  for (auto _ : state) {
    if (cursor.Open() != 1) return state.SkipWithError(TavClient::Failure("Open", cursor).c_str());
    int32_t rows = 0;
    while (cursor.FetchNext() == 1) {
      ++rows;
      benchmark::DoNotOptimize(e);
      // The first pass checks every row against the driver's rules.
      if (!checked) {
        const Row want = RowOf(rows);
        if (a != want.a || b != want.b || std::string(c, strnlen(c, sizeof c)) != want.c || d != want.d ||
            e.year != want.e.year || e.month != want.e.month || e.day != want.e.day)
          return state.SkipWithError(("row " + std::to_string(rows) + " differs").c_str());
      }
    }
    const int32_t code = cursor.ConditionCount() > 0 ? cursor.ConditionCode(0) : 0;
    if (rows != kFetchRows || (code != kTavCursorEndOfSet && code != kTavCursorNoData))
      return state.SkipWithError(("fetched " + std::to_string(rows) + " rows, then " + std::to_string(code)).c_str());
    checked = true;
    if (cursor.Close() != 1) return state.SkipWithError(TavClient::Failure("Close", cursor).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kFetchRows);
}
BENCHMARK(BM_TavFetchNext)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Row k of a libpq result in text form against RowOf(k).
bool PgRowMatches(PGresult* r, int row, int32_t k) {
  const Row want = RowOf(k);
  const std::string d = std::to_string(k / 2) + (k % 2 ? ".5" : "");
  return PQgetvalue(r, row, 0) == std::to_string(want.a) && PQgetvalue(r, row, 1) == std::to_string(want.b) &&
         PQgetvalue(r, row, 2) == want.c && PQgetvalue(r, row, 3) == d && PQgetvalue(r, row, 4) == DateText(want.e);
}

// libpq's usual form: the whole result at once, then each row read.
void BM_PgFetchAll(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgConnection(kFetchRows, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  bool checked = false;
  for (auto _ : state) {
    PGresult* r = PQexec(conn, "SELECT a, b, c, d, e FROM t ORDER BY a");
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == kFetchRows && PQnfields(r) == 5;
    for (int row = 0; ok && row < PQntuples(r); ++row) {
      if (!checked && !PgRowMatches(r, row, row + 1)) {
        PQclear(r);
        PQfinish(conn);
        return state.SkipWithError(("row " + std::to_string(row + 1) + " differs").c_str());
      }
      for (int f = 0; f < 5; ++f) benchmark::DoNotOptimize(PQgetvalue(r, row, f));
    }
    PQclear(r);
    if (!ok) {
      state.SkipWithError(PQerrorMessage(conn));
      PQfinish(conn);
      return;
    }
    checked = true;
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kFetchRows);
}
BENCHMARK(BM_PgFetchAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Row at a time from the server (single-row mode), the form closest to
// FetchNext.
void BM_PgFetchSingleRow(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgConnection(kFetchRows, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  bool checked = false;
  for (auto _ : state) {
    if (!PQsendQuery(conn, "SELECT a, b, c, d, e FROM t ORDER BY a") || !PQsetSingleRowMode(conn)) {
      state.SkipWithError(PQerrorMessage(conn));
      break;
    }
    int32_t rows = 0;
    bool failed = false;
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        ++rows;
        if (!checked && !PgRowMatches(r, 0, rows)) failed = true;
        for (int f = 0; f < 5; ++f) benchmark::DoNotOptimize(PQgetvalue(r, 0, f));
      } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        failed = true;
      }
      PQclear(r);
    }
    if (failed || rows != kFetchRows) {
      state.SkipWithError(("single-row fetch gave " + std::to_string(rows) + " rows or a wrong row").c_str());
      break;
    }
    checked = true;
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kFetchRows);
}
BENCHMARK(BM_PgFetchSingleRow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
