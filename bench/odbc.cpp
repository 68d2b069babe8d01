// The ODBC driver tavodbc over SQLite (libsqliteodbc): a prepared point
// lookup by primary key (open, fetch, close of a declared cursor) and scans
// of 10,000 and 100,000 rows fetched one by one through the client
// interface (with and without read-ahead), beside the same queries on
// SQLite in process and through unixODBC and libsqliteodbc without TAV.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench/benchenv.h"
#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/values/integer.h"

namespace {

namespace fs = std::filesystem;

// Times a point lookup and a scan against one SQLite file over three routes, so that the figures
// can be set side by side. Each benchmark first calls Prepare, which on its first call builds the
// file, writes the ini files and starts TAV. The unixODBC route finds the file through those ini
// files, while the in-process route opens it by path. TavSide and OdbcSide hold the connection of
// one run and release it on return. The prepare calls stand before the timed loops, which then run
// the prepared statement again and again.
constexpr int kRows = 100000;

std::string RunDir() { return "/tmp/tavbench-odbc-" + std::to_string(getpid()); }
std::string Database() { return RunDir() + "/rows.db"; }

// The libsqliteodbc driver library as dpkg lists it.
std::string SqliteDriver() {
  std::string found;
  if (FILE* pipe = popen("dpkg -L libsqliteodbc 2>/dev/null", "r")) {
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
      std::string path(line);
      while (!path.empty() && path.back() == '\n') path.pop_back();
      // The second test keeps only paths that end in .so: libsqlite3odbc.so.0 contains the name
      // too, but there the last .so starts at size - 5. The last match wins, and without a match
      // the result is an empty string.
      if (path.find("/odbc/libsqlite3odbc.so") != std::string::npos &&
          path.rfind(".so") == path.size() - 3)
        found = path;
    }
    pclose(pipe);
  }
  return found;
}

// The scan of the first `rows` rows.
std::string ScanText(int64_t rows) { return "SELECT A, B FROM T WHERE A <= " + std::to_string(rows); }

CTavUcStr Wide(const std::string& text) {
  CTavUcStr out;
  out.Assign(text.c_str());
  return out;
}

// Table T (A INTEGER PRIMARY KEY, B VARCHAR(20)) of kRows rows, the ini
// files of data source Lite, and TAV.INI with environment Lite on tavodbc.
void Prepare() {
  static std::once_flag once;
  // The library may call a benchmark function several times while it settles the iteration count,
  // and each call comes through here. Without the flag, table T would be created and filled again.
  std::call_once(once, [] {
    fs::create_directories(RunDir());
    sqlite3* db = nullptr;
    sqlite3_open(Database().c_str(), &db);
    // BEGIN puts the 100,000 inserts into one transaction; otherwise SQLite would commit each row
    // to the file on its own.
    sqlite3_exec(db, "CREATE TABLE T (A INTEGER PRIMARY KEY, B VARCHAR(20)); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const std::string b = "row" + std::to_string(i);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text, because b is gone at the end of this pass
      // while the binding stays.
      sqlite3_bind_text(insert, 2, b.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    // The statement goes before the connection, since sqlite3_close refuses to close while a
    // prepared statement remains.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string ini = RunDir() + "/odbcinst.ini";
    if (FILE* f = fopen(ini.c_str(), "w")) {
      fprintf(f, "[SQLite3]\nDriver=%s\n", SqliteDriver().c_str());
      fclose(f);
    }
    if (FILE* f = fopen((RunDir() + "/odbc.ini").c_str(), "w")) {
      fprintf(f, "[Lite]\nDriver=SQLite3\nDatabase=%s\n", Database().c_str());
      fclose(f);
    }
    // unixODBC takes the directory of odbcinst.ini from ODBCSYSINI and the data source file from
    // ODBCINI. Both are set before TAV starts, so that a process started from here inherits them.
    setenv("ODBCSYSINI", RunDir().c_str(), 1);
    setenv("ODBCINI", (RunDir() + "/odbc.ini").c_str(), 1);
    TavBenchStartWithIni("odbc", "\n[Lite]\nDriver=OdbcDriver\n\n[OdbcDriver]\nPath=" +
                                     std::string(TAV_ODBC_PROGRAM) + "\n");
  });
}

// --- Through tavodbc ---------------------------------------------------------------------

struct TavSide {
  CTavClientApp app;
  // Declared after app, so it is destroyed first and does not outlive the app whose address it
  // holds.
  std::unique_ptr<CTavClientSession> session;
  bool Open(benchmark::State& state) {
    if (app.Init() != 1) return state.SkipWithError("client start failed"), false;
    session = std::make_unique<CTavClientSession>(&app);
    if (session->Connect(Wide("Lite"), Wide(""), Wide("")) != 1)
      return state.SkipWithError("connect to Lite failed"), false;
    return true;
  }
};

void BM_PointLookup_Tavodbc(benchmark::State& state) {
  Prepare();
  TavSide side;
  if (!side.Open(state)) return;
  CTavSqlStmt statement;
  if (statement.Prepare(side.session.get(), Wide("SELECT B FROM T WHERE A = ?")) != 1)
    return state.SkipWithError("prepare failed");
  CTavClientCursor cursor;
  if (cursor.Declare(&statement, CTavIdent("L"), 0, 0) != 1) return state.SkipWithError("declare failed");
  CTavInteger key;
  // Bound once by address, with parameters counted from 0. Each pass then only changes key before
  // Open, so key has to live as long as the cursor uses it.
  if (cursor.BindParamValue(0, &key) != 1) return state.SkipWithError("bind failed");
  int k = 0;
  for (auto _ : state) {
    // Scatters the keys over the table: k = 0, 1, 2 gives 1, 7920, 15839, and k = 13 wraps from
    // 102947 to key 2948. The other two lookups use the same formula, so all three routes read the
    // same sequence of keys.
    key.SetLong(1 + (k++ * 7919) % kRows);
    if (cursor.Open() != 1 || cursor.FetchNext() != 1 || cursor.Close() != 1)
      return state.SkipWithError("lookup failed");
  }
}

// Arguments: rows, read-ahead (0: one row per exchange).
void BM_FullScan_Tavodbc(benchmark::State& state) {
  Prepare();
  const int64_t rows = state.range(0);
  TavSetReadAhead(state.range(1) != 0);
  TavSide side;
  if (!side.Open(state)) return;
  CTavSqlStmt statement;
  if (statement.Prepare(side.session.get(), Wide(ScanText(rows))) != 1)
    return state.SkipWithError("prepare failed");
  CTavClientCursor cursor;
  if (cursor.Declare(&statement, CTavIdent("S"), 0, 0) != 1) return state.SkipWithError("declare failed");
  for (auto _ : state) {
    if (cursor.Open() != 1) return state.SkipWithError("open failed");
    // The fetch loop stops at any result other than 1, so an error in the middle looks like the
    // end of the rows. Only the comparison of n with rows tells the two apart.
    int n = 0;
    while (cursor.FetchNext() == 1) ++n;
    cursor.Close();
    if (n != rows) return state.SkipWithError("wrong row count");
  }
  TavSetReadAhead(true);
  state.SetItemsProcessed(state.iterations() * rows);
}

// --- SQLite in process -------------------------------------------------------------------

void BM_PointLookup_SqliteInProcess(benchmark::State& state) {
  Prepare();
  sqlite3* db = nullptr;
  sqlite3_open(Database().c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT B FROM T WHERE A = ?", -1, &stmt, nullptr);
  int k = 0;
  for (auto _ : state) {
    sqlite3_bind_int(stmt, 1, 1 + (k++ * 7919) % kRows);
    if (sqlite3_step(stmt) != SQLITE_ROW) return state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    // Ends the lookup so that the next pass may bind again; SQLite rejects a bind on a statement
    // that is still on a row. The text pointer above is valid only until this call.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_FullScan_SqliteInProcess(benchmark::State& state) {
  Prepare();
  sqlite3* db = nullptr;
  sqlite3_open(Database().c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  const int64_t rows = state.range(0);
  sqlite3_prepare_v2(db, ScanText(rows).c_str(), -1, &stmt, nullptr);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Both columns are read so that the scan includes fetching the values, as the unixODBC scan
      // does through its bound buffers.
      benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
      ++n;
    }
    sqlite3_reset(stmt);
    if (n != rows) return state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * rows);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// --- unixODBC and libsqliteodbc without TAV ----------------------------------------------

struct OdbcSide {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool Open(benchmark::State& state) {
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"Lite", SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS)))
      return state.SkipWithError("SQLConnect failed"), false;
    SQLAllocStmt(dbc, &stmt);
    return true;
  }
  // Releases in the order ODBC demands: statement, connection, environment, with the disconnect
  // before the connection handle is freed. Handles start as null, so whatever Open did not reach
  // is passed over.
  ~OdbcSide() {
    if (stmt) SQLFreeStmt(stmt, SQL_DROP);
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeConnect(dbc);
    }
    if (env) SQLFreeEnv(env);
  }
};

void BM_PointLookup_UnixOdbc(benchmark::State& state) {
  Prepare();
  OdbcSide side;
  if (!side.Open(state)) return;
  SQLPrepare(side.stmt, (SQLCHAR*)"SELECT B FROM T WHERE A = ?", SQL_NTS);
  SQLINTEGER key = 0;
  // The driver reads key through this address at each SQLExecute, so assigning key is enough for
  // the next lookup. ODBC counts parameters and columns from 1, unlike the TAV cursor above.
  SQLBindParameter(side.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr);
  char b[64];
  SQLLEN indicator = 0;
  SQLBindCol(side.stmt, 1, SQL_C_CHAR, b, sizeof b, &indicator);
  int k = 0;
  for (auto _ : state) {
    key = 1 + (k++ * 7919) % kRows;
    if (!SQL_SUCCEEDED(SQLExecute(side.stmt)) || !SQL_SUCCEEDED(SQLFetch(side.stmt)))
      return state.SkipWithError("lookup failed");
    // SQL_CLOSE drops the open result but keeps the prepared statement and its bindings. Without
    // it the next SQLExecute would fail, because a cursor is still open.
    SQLFreeStmt(side.stmt, SQL_CLOSE);
  }
}

void BM_FullScan_UnixOdbc(benchmark::State& state) {
  Prepare();
  OdbcSide side;
  if (!side.Open(state)) return;
  const int64_t rows = state.range(0);
  SQLPrepare(side.stmt, (SQLCHAR*)ScanText(rows).c_str(), SQL_NTS);
  SQLINTEGER a = 0;
  char b[64];
  SQLLEN ia = 0, ib = 0;
  SQLBindCol(side.stmt, 1, SQL_C_SLONG, &a, sizeof a, &ia);
  SQLBindCol(side.stmt, 2, SQL_C_CHAR, b, sizeof b, &ib);
  for (auto _ : state) {
    if (!SQL_SUCCEEDED(SQLExecute(side.stmt))) return state.SkipWithError("execute failed");
    int n = 0;
    while (SQL_SUCCEEDED(SQLFetch(side.stmt))) ++n;
    SQLFreeStmt(side.stmt, SQL_CLOSE);
    if (n != rows) return state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(BM_PointLookup_Tavodbc);
BENCHMARK(BM_PointLookup_SqliteInProcess);
BENCHMARK(BM_PointLookup_UnixOdbc);
// The pairs arrive as state.range(0) and state.range(1). A row count above kRows would fail the
// count check, since T has no more rows.
BENCHMARK(BM_FullScan_Tavodbc)
    ->ArgNames({"rows", "read_ahead"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({kRows, 0})
    ->Args({kRows, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan_SqliteInProcess)->ArgName("rows")->Arg(10000)->Arg(kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan_UnixOdbc)->ArgName("rows")->Arg(10000)->Arg(kRows)->Unit(benchmark::kMillisecond);

}  // namespace
