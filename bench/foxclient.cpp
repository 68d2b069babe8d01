// Latency of the client interface over the FoxPro driver tavfxp: a prepared
// indexed point lookup (open, fetch, close of a declared cursor) on a table
// of 18,000 rows beside SQLite in process and PostgreSQL's prepared lookup
// over its Unix socket (the private test server); 10,000 rows fetched one
// by one beside PostgreSQL fetching them; and the CPU an idle connection
// uses over 10 s (client and driver) beside a process doing nothing. The
// tavfxp benchmarks also count, per operation, the times each side slept
// (voluntary context switches) and the CPU each side spent, which tell more
// than the time on a busy machine.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchenv.h"
#include "bench/benchpg.h"
#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTableRows = 18000;  // rows of STOCK
constexpr int32_t kFetchRows = 10000;  // rows read one by one

CTavUcStr Wide(const std::string& text) {
  CTavUcStr out;
  out.Assign(text.c_str());
  return out;
}

// Row k of STOCK: ID k, NAME "ITEM" and k in six digits (blank padded to
// 12), QTY (7k) mod 1000.
std::string NameOf(int32_t k) {
  char text[16];
  snprintf(text, sizeof text, "ITEM%06d    ", static_cast<int>(k));
  return std::string(text, 12);
}
int32_t QtyOf(int32_t k) { return (7 * k) % 1000; }

std::string RunDir() { return "/tmp/tavbench-foxclient-" + std::to_string(getpid()); }

std::string Failure(const char* what, CTavClientObj& object) {
  if (object.ConditionCount() == 0) return std::string(what) + " failed: no condition";
  std::string text;
  if (const CTavUcStr* message = object.ConditionMessage(0)) {
    text.resize(size_t(message->MbLength()) + 1);
    message->ToMb(text.data(), int32_t(text.size()));
    text.resize(strlen(text.c_str()));
  }
  return std::string(what) + " failed: " + std::to_string(object.ConditionCode(0)) + " " + text;
}

// TAV.INI with environment "Fox" on tavfxp (catalog FOX, schema S), started
// once before any client object exists.
void PrepareEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string catalog = RunDir() + "/data";
    fs::create_directories(catalog + "/s");
    TavBenchStartFox("foxclient", catalog);
  });
}

// One application with one session on "Fox"; the first one made builds
// STOCK (kTableRows rows, index on ID) through the driver.
struct FoxClient {
  CTavClientApp mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::string mError;

  FoxClient() {
    PrepareEnvironment();
    if (mApp.Init() != 1) {
      mError = "Init failed";
      return;
    }
    mSession = std::make_unique<CTavClientSession>(&mApp);
    if (mSession->Connect(Wide("Fox"), Wide(""), Wide("")) != 1) {
      mError = Failure("Connect", *mSession);
      return;
    }
    static bool built = false;
    if (!built) {
      mError = Build();
      built = mError.empty();
    }
  }
  std::string Build() {
    if (mSession->ExecuteImmediate(Wide("CREATE TABLE STOCK (ID NUMERIC(8), NAME CHARACTER(12), QTY NUMERIC(6))")) != 1)
      return Failure("CREATE TABLE", *mSession);
    CTavSqlStmt insert;
    if (insert.Prepare(mSession.get(), Wide("INSERT INTO STOCK (ID, NAME, QTY) VALUES (?, ?, ?)")) != 1)
      return Failure("Prepare INSERT", insert);
    int32_t id = 0, qty = 0;
    char name[12];
    if (insert.BindParamVar(0, &id, nullptr, sizeof id, kTavAppLong) != 1 ||
        insert.BindParamVar(1, name, nullptr, sizeof name, kTavAppText) != 1 ||
        insert.BindParamVar(2, &qty, nullptr, sizeof qty, kTavAppLong) != 1)
      return Failure("BindParamVar", insert);
    for (int32_t k = 1; k <= kTableRows; ++k) {
      id = k;
      qty = QtyOf(k);
      memcpy(name, NameOf(k).data(), sizeof name);
      if (insert.Execute() != 1) return Failure("INSERT", insert);
    }
    // A prepared statement keeps its table from CREATE INDEX.
    if (insert.Free() != 1) return Failure("Free", insert);
    if (mSession->ExecuteImmediate(Wide("CREATE INDEX STOCKID ON STOCK (ID)")) != 1)
      return Failure("CREATE INDEX", *mSession);
    if (mSession->Commit() != 1) return Failure("Commit", *mSession);
    return "";
  }
};

// --- PostgreSQL ---------------------------------------------------------------------

// A new connection with a session table stock of kTableRows rows by the
// rules above and an index on id; null (and `error` set) on failure.
PGconn* PgConnection(std::string* error) {
  return TavBenchPgConnect(
      "CREATE TEMP TABLE stock (id integer, name character(12), qty integer);"
      "INSERT INTO stock SELECT g, 'ITEM' || lpad(g::text, 6, '0'), (7 * g) % 1000 FROM generate_series(1, " +
          std::to_string(kTableRows) + ") AS g; CREATE INDEX stockid ON stock (id); ANALYZE stock;",
      error);
}

// The lookup keys: a stride through the table so that successive lookups
// land on different leaves.
int32_t KeyOf(int64_t i) { return static_cast<int32_t>((i * 7919) % kTableRows) + 1; }

// --- What both processes spend ------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* in = fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    fclose(in);
  }
  return text;
}

// The /proc directories of the tavfxp processes of this run's IPC
// namespace (getrusage answers only for this process and waited children).
std::vector<std::string> DriverDirs() {
  const char* ns = getenv("TAV_IPC_NAMESPACE");
  const std::string needle = std::string("TAV_IPC_NAMESPACE=") + (ns ? ns : "");
  std::vector<std::string> dirs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string dir = entry.path().string();
    if (ReadFile(dir + "/comm").rfind("tavfxp", 0) != 0) continue;
    const std::string environ = ReadFile(dir + "/environ");
    const size_t at = environ.find(needle + '\0');
    if (at == std::string::npos || (at > 0 && environ[at - 1] != '\0')) continue;
    dirs.push_back(dir);
  }
  return dirs;
}

// CPU seconds of this process (all threads).
double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the driver processes.
double DriverCpuSeconds() {
  const double tick = double(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const std::string& dir : DriverDirs()) {
    const std::string stat = ReadFile(dir + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Fields after the command: state is field 3, utime 14, stime 15.
    unsigned long utime = 0, stime = 0;
    if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
      total += double(utime + stime) / tick;
  }
  return total;
}

// Times this process's threads gave up the processor (slept).
double OwnSleeps() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_nvcsw);
}

// The same for every thread of the driver processes.
double DriverSleeps() {
  double total = 0;
  std::error_code ec;
  for (const std::string& dir : DriverDirs()) {
    for (const auto& task : fs::directory_iterator(dir + "/task", ec)) {
      const std::string status = ReadFile(task.path().string() + "/status");
      const size_t at = status.find("\nvoluntary_ctxt_switches:");
      if (at != std::string::npos) total += atof(status.c_str() + at + 26);
    }
  }
  return total;
}

// Counts what both sides spent per operation over a benchmark's loop:
// context switches of a waiting side that slept, and CPU microseconds.
class SpendMeter {
 public:
  SpendMeter()
      : mOwnSleeps(OwnSleeps()), mDriverSleeps(DriverSleeps()), mOwnCpu(OwnCpuSeconds()), mDriverCpu(DriverCpuSeconds()) {}
  void Report(benchmark::State& state, double operations) const {
    if (operations <= 0) return;
    state.counters["client_sleeps_per_op"] = (OwnSleeps() - mOwnSleeps) / operations;
    state.counters["driver_sleeps_per_op"] = (DriverSleeps() - mDriverSleeps) / operations;
    state.counters["client_cpu_us_per_op"] = 1e6 * (OwnCpuSeconds() - mOwnCpu) / operations;
    state.counters["driver_cpu_us_per_op"] = 1e6 * (DriverCpuSeconds() - mDriverCpu) / operations;
  }

 private:
  double mOwnSleeps, mDriverSleeps, mOwnCpu, mDriverCpu;
};

// --- Prepared indexed lookup ----------------------------------------------------------

// The lookup as a program writes it (an updatable cursor, which reads
// ahead until a positioned statement names it) or as kel does (FOR READ
// ONLY); the open carries the row either way. Read-ahead off gives the
// one-row-per-exchange client beside it.
void TavFoxIndexedLookup(benchmark::State& state, const char* clause, bool readAhead) {
  FoxClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  TavSetReadAhead(readAhead);
  CTavSqlStmt query;
  if (query.Prepare(client.mSession.get(), Wide(std::string("SELECT ID, NAME, QTY FROM STOCK WHERE ID = ?") + clause)) != 1)
    return state.SkipWithError(Failure("Prepare", query).c_str());
  CTavClientCursor cursor;
  if (cursor.Declare(&query, CTavIdent("L1"), 0, 0) != 1)
    return state.SkipWithError(Failure("Declare", cursor).c_str());
  int32_t key = 0;
  if (cursor.BindParamVar(0, &key, nullptr, sizeof key, kTavAppLong) != 1)
    return state.SkipWithError(Failure("BindParamVar", cursor).c_str());
  int32_t id = 0, qty = 0;
  char name[16] = {};
  if (cursor.BindColumnVar(0, &id, nullptr, sizeof id, kTavAppLong) != 1 ||
      cursor.BindColumnVar(1, name, nullptr, sizeof name, kTavAppText) != 1 ||
      cursor.BindColumnVar(2, &qty, nullptr, sizeof qty, kTavAppLong) != 1)
    return state.SkipWithError(Failure("BindColumnVar", cursor).c_str());
  int64_t i = 0;
  const SpendMeter meter;
  for (auto _ : state) {
    key = KeyOf(i++);
    if (cursor.Open() != 1) return state.SkipWithError(Failure("Open", cursor).c_str());
    if (cursor.FetchNext() != 1) return state.SkipWithError(Failure("FetchNext", cursor).c_str());
    if (id != key || qty != QtyOf(key) || std::string(name, strnlen(name, sizeof name)) != NameOf(key))
      return state.SkipWithError(("row of key " + std::to_string(key) + " differs").c_str());
    if (cursor.Close() != 1) return state.SkipWithError(Failure("Close", cursor).c_str());
  }
  meter.Report(state, double(state.iterations()));
  TavSetReadAhead(true);
}

void BM_TavFoxIndexedLookup(benchmark::State& state) { TavFoxIndexedLookup(state, "", state.range(0) != 0); }
BENCHMARK(BM_TavFoxIndexedLookup)->ArgName("read_ahead")->Arg(0)->Arg(1)->UseRealTime();

void BM_TavFoxIndexedLookupReadOnly(benchmark::State& state) {
  TavFoxIndexedLookup(state, " FOR READ ONLY", state.range(0) != 0);
}
BENCHMARK(BM_TavFoxIndexedLookupReadOnly)->ArgName("read_ahead")->Arg(0)->Arg(1)->UseRealTime();

void BM_SqliteIndexedLookup(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string fill = "CREATE TABLE stock (id INTEGER, name TEXT, qty INTEGER); BEGIN;";
  for (int32_t k = 1; k <= kTableRows; ++k)
    fill += "INSERT INTO stock VALUES (" + std::to_string(k) + ", '" + NameOf(k) + "', " + std::to_string(QtyOf(k)) +
            ");";
  fill += "COMMIT; CREATE INDEX stockid ON stock (id);";
  sqlite3_stmt* query = nullptr;
  if (sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT id, name, qty FROM stock WHERE id = ?", -1, &query, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return state.SkipWithError("SQLite setup failed");
  }
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t key = KeyOf(i++);
    sqlite3_bind_int(query, 1, key);
    if (sqlite3_step(query) != SQLITE_ROW || sqlite3_column_int(query, 0) != key ||
        sqlite3_column_int(query, 2) != QtyOf(key)) {
      state.SkipWithError("SQLite row differs");
      break;
    }
    benchmark::DoNotOptimize(sqlite3_column_text(query, 1));
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteIndexedLookup)->UseRealTime();

// A connection with the statement prepared under name, or null and why.
PGconn* PgPrepared(const char* name, const char* sql, int params, std::string* error) {
  PGconn* conn = PgConnection(error);
  if (!conn) return nullptr;
  PGresult* prepared = PQprepare(conn, name, sql, params, nullptr);
  const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
  PQclear(prepared);
  if (!ok) {
    PQfinish(conn);
    *error = "PQprepare failed";
    return nullptr;
  }
  return conn;
}

void BM_PgIndexedLookupPrepared(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgPrepared("lookup", "SELECT id, name, qty FROM stock WHERE id = $1", 1, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t key = KeyOf(i++);
    const std::string text = std::to_string(key);
    const char* values[1] = {text.c_str()};
    PGresult* r = PQexecPrepared(conn, "lookup", 1, values, nullptr, nullptr, 0);
    const bool row = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && atoi(PQgetvalue(r, 0, 0)) == key &&
                     atoi(PQgetvalue(r, 0, 2)) == QtyOf(key);
    PQclear(r);
    if (!row) {
      state.SkipWithError("PostgreSQL row differs");
      break;
    }
  }
  PQfinish(conn);
}
BENCHMARK(BM_PgIndexedLookupPrepared)->UseRealTime();

// --- Prepared update by key ----------------------------------------------------------

// One row updated by its key: its quantity (no key moves; written as it
// was, so the table stays as built) or its key itself (moved out of the
// table's range and back by turns, so every update moves a key).
void BM_TavFoxUpdateByKey(benchmark::State& state) {
  const bool moveKey = state.range(0) != 0;
  FoxClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  CTavSqlStmt update;
  if (update.Prepare(client.mSession.get(), Wide(moveKey ? "UPDATE STOCK SET ID = ? WHERE ID = ?"
                                                         : "UPDATE STOCK SET QTY = ? WHERE ID = ?")) != 1)
    return state.SkipWithError(Failure("Prepare", update).c_str());
  int32_t value = 0, key = 0;
  if (update.BindParamVar(0, &value, nullptr, sizeof value, kTavAppLong) != 1 ||
      update.BindParamVar(1, &key, nullptr, sizeof key, kTavAppLong) != 1)
    return state.SkipWithError(Failure("BindParamVar", update).c_str());
  constexpr int32_t kAway = 1000000;
  int64_t i = 0;
  auto step = [&] {
    const int32_t k = KeyOf(moveKey ? i / 2 : i);
    const bool back = moveKey && (i & 1) != 0;
    key = back ? k + kAway : k;
    value = moveKey ? (back ? k : k + kAway) : QtyOf(k);
    ++i;
    return update.Execute() == 1;
  };
  for (auto _ : state)
    if (!step()) return state.SkipWithError(Failure("UPDATE", update).c_str());
  // A key moved away goes back before the next benchmark reads the table.
  if ((i & 1) != 0 && moveKey && !step()) return state.SkipWithError(Failure("UPDATE", update).c_str());
  if (client.mSession->Commit() != 1) return state.SkipWithError(Failure("Commit", *client.mSession).c_str());
}
BENCHMARK(BM_TavFoxUpdateByKey)->ArgName("key_moves")->Arg(0)->Arg(1)->UseRealTime();

void BM_PgUpdateByKeyPrepared(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgPrepared("update", "UPDATE stock SET qty = $1 WHERE id = $2", 2, &error);
  if (!conn) return state.SkipWithError(error.c_str());
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t key = KeyOf(i++);
    const std::string qty = std::to_string(QtyOf(key)), id = std::to_string(key);
    const char* values[2] = {qty.c_str(), id.c_str()};
    PGresult* r = PQexecPrepared(conn, "update", 2, values, nullptr, nullptr, 0);
    const bool one = PQresultStatus(r) == PGRES_COMMAND_OK && std::string(PQcmdTuples(r)) == "1";
    PQclear(r);
    if (!one) {
      state.SkipWithError("PostgreSQL update failed");
      break;
    }
  }
  PQfinish(conn);
}
BENCHMARK(BM_PgUpdateByKeyPrepared)->UseRealTime();

// --- 10,000 rows one by one -----------------------------------------------------------

// The same two forms of cursor, each row fetched by FetchNext into bound
// variables.
void TavFoxFetchRows(benchmark::State& state, const char* clause, bool readAhead) {
  FoxClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  TavSetReadAhead(readAhead);
  CTavSqlStmt query;
  if (query.Prepare(client.mSession.get(),
                    Wide("SELECT ID, NAME, QTY FROM STOCK WHERE ID <= " + std::to_string(kFetchRows) + clause)) != 1)
    return state.SkipWithError(Failure("Prepare", query).c_str());
  CTavClientCursor cursor;
  if (cursor.Declare(&query, CTavIdent("F1"), 0, 0) != 1)
    return state.SkipWithError(Failure("Declare", cursor).c_str());
  int32_t id = 0, qty = 0;
  char name[16] = {};
  if (cursor.BindColumnVar(0, &id, nullptr, sizeof id, kTavAppLong) != 1 ||
      cursor.BindColumnVar(1, name, nullptr, sizeof name, kTavAppText) != 1 ||
      cursor.BindColumnVar(2, &qty, nullptr, sizeof qty, kTavAppLong) != 1)
    return state.SkipWithError(Failure("BindColumnVar", cursor).c_str());
  const SpendMeter meter;
  for (auto _ : state) {
    if (cursor.Open() != 1) return state.SkipWithError(Failure("Open", cursor).c_str());
    int32_t rows = 0;
    int64_t sum = 0;
    while (cursor.FetchNext() == 1) {
      ++rows;
      sum += id;
      if (qty != QtyOf(id)) return state.SkipWithError(("row " + std::to_string(id) + " differs").c_str());
    }
    if (rows != kFetchRows || sum != int64_t(kFetchRows) * (kFetchRows + 1) / 2)
      return state.SkipWithError(("fetched " + std::to_string(rows) + " rows").c_str());
    if (cursor.Close() != 1) return state.SkipWithError(Failure("Close", cursor).c_str());
  }
  state.SetItemsProcessed(state.iterations() * kFetchRows);
  meter.Report(state, double(state.iterations() * kFetchRows));
  TavSetReadAhead(true);
}

// Read-ahead off and on, three scans each.
void FetchRowsRuns(benchmark::internal::Benchmark* b) {
  b->ArgName("read_ahead")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

void BM_TavFoxFetchRows(benchmark::State& state) { TavFoxFetchRows(state, "", state.range(0) != 0); }
BENCHMARK(BM_TavFoxFetchRows)->Apply(FetchRowsRuns);

void BM_TavFoxFetchRowsReadOnly(benchmark::State& state) {
  TavFoxFetchRows(state, " FOR READ ONLY", state.range(0) != 0);
}
BENCHMARK(BM_TavFoxFetchRowsReadOnly)->Apply(FetchRowsRuns);

void BM_PgFetchRows(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgConnection(&error);
  if (!conn) return state.SkipWithError(error.c_str());
  const std::string sql = "SELECT id, name, qty FROM stock WHERE id <= " + std::to_string(kFetchRows);
  for (auto _ : state) {
    PGresult* r = PQexec(conn, sql.c_str());
    const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
    int64_t sum = 0;
    bool same = rows == kFetchRows;
    for (int i = 0; same && i < rows; ++i) {
      const int32_t id = atoi(PQgetvalue(r, i, 0));
      sum += id;
      same = atoi(PQgetvalue(r, i, 2)) == QtyOf(id);
      benchmark::DoNotOptimize(PQgetvalue(r, i, 1));
    }
    PQclear(r);
    if (!same || sum != int64_t(kFetchRows) * (kFetchRows + 1) / 2) {
      state.SkipWithError("PostgreSQL rows differ");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFetchRows);
  PQfinish(conn);
}
BENCHMARK(BM_PgFetchRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- Idle connection ------------------------------------------------------------------

constexpr int kIdleSeconds = 10;

// A connected session that sent one request and then waits for none: the
// client's and the driver's CPU over kIdleSeconds, in percent of a core.
void BM_TavFoxIdleConnectionCpu(benchmark::State& state) {
  FoxClient client;
  if (!client.mError.empty()) return state.SkipWithError(client.mError.c_str());
  if (client.mSession->Commit() != 1) return state.SkipWithError(Failure("Commit", *client.mSession).c_str());
  double clientCpu = 0, driverCpu = 0;
  for (auto _ : state) {
    const double own = OwnCpuSeconds(), driver = DriverCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    clientCpu = OwnCpuSeconds() - own;
    driverCpu = DriverCpuSeconds() - driver;
  }
  state.counters["client_cpu_pct"] = 100.0 * clientCpu / kIdleSeconds;
  state.counters["driver_cpu_pct"] = 100.0 * driverCpu / kIdleSeconds;
}
BENCHMARK(BM_TavFoxIdleConnectionCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Baseline: the same measurement with no connection (zero but for noise).
void BM_IdleNothingCpu(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const double own = OwnCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    cpu = OwnCpuSeconds() - own;
  }
  state.counters["client_cpu_pct"] = 100.0 * cpu / kIdleSeconds;
  state.counters["driver_cpu_pct"] = 0;
}
BENCHMARK(BM_IdleNothingCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
