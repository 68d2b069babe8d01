// Benchmarks of the driver server process: requests per second through the
// client proxy to the test driver tavtest_srvdrv (an empty request, GetInfo,
// and a cursor fetch), one client and four in parallel, beside PostgreSQL's
// SELECT 1 over its Unix socket (libpq, the private test server); and a
// 5-column row fetched from a scroll cursor of the library's engine over the
// in-memory driver tavtest_memdrv, beside the same row fetched per round
// trip from PostgreSQL.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchenv.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/date.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

#ifdef TAV_BENCH_PG
#include "bench/benchpg.h"
#endif

// The PostgreSQL baseline needs libpq and the test server's support library:
// built with TAV_BENCH_PG defined and both linked (pq, tav_test_pg).

namespace {

namespace fs = std::filesystem;

// Rows of table T in the 5-column fetch benchmarks (both sides).
constexpr int32_t kRows = 1000;

// A TAV.INI of the fixture with environment "Srv" on the test driver and
// "Mem" on the in-memory driver, in a directory of its own, and an IPC
// namespace of this run. Set once; the threads of a multi-threaded first
// benchmark wait until it is set.
void SetUpEnvironment() {
  // The rows of the in-memory driver's table T (the driver inherits it).
  setenv("TAV_MEMDRV_ROWS", std::to_string(kRows).c_str(), 1);
  TavBenchStartWithIni("server", "\n[Srv]\nDriver=SrvDriver\n\n[SrvDriver]\nPath=" + std::string(TAV_TEST_PROGRAM_DIR) +
                                     "/tavtest_srvdrv\n\n[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" +
                                     std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_memdrv\n");
}

void PrepareEnvironment() {
  static std::once_flag once;
  std::call_once(once, SetUpEnvironment);
}

// One client connection with a prepared statement and an open cursor.
struct BenchClient {
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;
  TavDrvHandle mStatement = 0;
  TavDrvHandle mCursor = 0;
  TavConditionCode mFailure = 0;

  BenchClient() {
    mArea.Create(50);
    CTavUcStr env;
    env.Assign("Srv");
    CTavUcStr empty;
    CTavUcStr text;
    text.Assign("SELECT A, B, C, D, E FROM T");
    CTavIdent name;
    mFailure = TavTry(
        [&] {
          mProxy.Init(&mArea);
          mProxy.Connect(&mArea, &mConnection, &env, &empty, &empty);
          mProxy.Prepare(&mArea, mConnection, &mStatement, &text);
          mProxy.DeclareCursor(&mArea, mStatement, &mCursor, &name, 0, 0);
          mProxy.OpenCursor(&mArea, mCursor);
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
  }
  ~BenchClient() {
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  bool GetInfo() {
    int32_t value = 0;
    return TavTry([&] { return mProxy.GetInfo(&mArea, mConnection, 1, &value); }, [](TavConditionCode) { return 0; }) ==
           1;
  }
  bool Fetch() {
    return TavTry([&] { return mProxy.Fetch(&mArea, mCursor, 1, 0); }, [](TavConditionCode) { return 0; }) == 1;
  }
};

void BM_TavEmptyRequest(benchmark::State& state) {
  PrepareEnvironment();
  // Each thread connects for itself; only the loop is timed.
  auto client = std::make_unique<BenchClient>();
  if (client->mConnection == 0) {
    state.SkipWithError(("connect failed: " + std::to_string(client->mFailure)).c_str());
    return;
  }
  for (auto _ : state) {
    if (!client->GetInfo()) {
      state.SkipWithError("GetInfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TavEmptyRequest)->Threads(1)->Threads(4)->UseRealTime();

void BM_TavFetch(benchmark::State& state) {
  PrepareEnvironment();
  // Each thread connects for itself; only the loop is timed.
  auto client = std::make_unique<BenchClient>();
  if (client->mCursor == 0) {
    state.SkipWithError(("cursor failed: " + std::to_string(client->mFailure)).c_str());
    return;
  }
  for (auto _ : state) {
    if (!client->Fetch()) {
      state.SkipWithError("Fetch failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TavFetch)->Threads(1)->Threads(4)->UseRealTime();

// Row k (1-based) of table T as tavtest_memdrv builds it; the PostgreSQL
// table of the baseline is filled by the same rules.
struct ExpectedRow {
  int32_t a;
  int32_t b;
  std::string c;  // CHARACTER(10): blank padded
  double d;
  uint16_t year;
  uint16_t month;
  uint16_t day;
};

// `n` (not negative) in at least `width` digits, zeros in front.
std::string Padded(int32_t n, size_t width) {
  const std::string digits = std::to_string(n);
  std::string out;
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
  return out;
}

ExpectedRow RowOf(int32_t k) {
  ExpectedRow r;
  r.a = k;
  r.b = (7 * k) % 1000;
  r.c = Padded(k, 6);
  r.c.insert(r.c.begin(), 'R');
  r.c.resize(10, ' ');
  r.d = k / 2.0;
  const int32_t i = k - 1;
  r.year = static_cast<uint16_t>(2000 + i / 336);
  r.month = static_cast<uint16_t>(1 + (i / 28) % 12);
  r.day = static_cast<uint16_t>(1 + i % 28);
  return r;
}

// One client on the in-memory driver: the five-column SELECT prepared, a
// scroll cursor declared on it and opened.
struct RowClient {
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;
  TavDrvHandle mStatement = 0;
  TavDrvHandle mCursor = 0;
  std::string mFailure;

  RowClient() {
    mArea.Create(50);
    CTavUcStr env;
    env.Assign("Mem");
    CTavUcStr empty;
    CTavUcStr text;
    text.Assign("SELECT A, B, C, D, E FROM T");
    CTavIdent name;
    std::string step = "connect";
    TavConditionCode code = TavTry(
        [&] {
          mProxy.Init(&mArea);
          mProxy.Connect(&mArea, &mConnection, &env, &empty, &empty);
          step = "prepare";
          mProxy.Prepare(&mArea, mConnection, &mStatement, &text);
          // The driver described the result columns in its Prepare reply.
          if (TavGetColumnCount(mArea) != 5) return TavConditionCode(1);
          step = "declare";
          mProxy.DeclareCursor(&mArea, mStatement, &mCursor, &name, 1, 0);
          step = "open";
          mProxy.OpenCursor(&mArea, mCursor);
          // Targets as the client interface builds them from the columns.
          mArea.MakeTargets();
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    if (code == 1) {
      mFailure = "prepare described " + std::to_string(TavGetColumnCount(mArea)) + " columns, not 5";
      mCursor = 0;
    } else if (code != 0) {
      mFailure = step + " failed: " + std::to_string(code);
      mCursor = 0;
    }
  }
  ~RowClient() {
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  // FETCH ABSOLUTE k: 1 on success, else 0 with the code in `code`.
  bool FetchAbsolute(int32_t k, TavConditionCode* code) {
    *code = TavTry([&] { return mProxy.Fetch(&mArea, mCursor, kTavFetchAbsolute, k) == 1 ? 0 : 1; },
                   [](TavConditionCode c) { return c; });
    return *code == 0;
  }
  // Empty when the targets hold row k, else what differs.
  std::string Check(int32_t k) {
    const ExpectedRow want = RowOf(k);
    std::string problem;
    TavConditionCode code = TavTry(
        [&] {
          CTavValue* v[5] = {};
          for (int32_t i = 0; i < 5; ++i) {
            CTavTargetDesc* t = TavGetTarget(mArea, i);
            if (!t || !t->Bound() || t->Bound()->IsNull()) {
              problem = "target " + std::to_string(i) + " has no value";
              return TavConditionCode(0);
            }
            v[i] = t->Bound();
          }
          int32_t a = 0, b = 0;
          char c[32] = {};
          double d = 0;
          CTavDate* e = dynamic_cast<CTavDate*>(v[4]);
          TavDateRecord day{};
          if (!v[0]->GetLong(&a) || !v[1]->GetLong(&b) || !v[2]->GetText(c, sizeof c) || !v[3]->GetDouble(&d) ||
              !e || !e->GetFields(&day)) {
            problem = "a target value could not be read";
            return TavConditionCode(0);
          }
          if (a != want.a || b != want.b || std::string(c) != want.c || d != want.d || day.year != want.year ||
              day.month != want.month || day.day != want.day)
            problem = "row " + std::to_string(k) + " reads A=" + std::to_string(a) + " B=" + std::to_string(b) +
                      " C='" + c + "'";
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    if (code != 0) problem = "reading the targets failed: " + std::to_string(code);
    return problem;
  }
};

// One row of five columns per request: FETCH ABSOLUTE k from a scroll
// cursor of the library's engine over the in-memory driver, k cycling over
// the table's rows.
void BM_TavFetchRow5(benchmark::State& state) {
  PrepareEnvironment();
  // Each thread connects for itself; only the loop is timed.
  auto client = std::make_unique<RowClient>();
  if (client->mCursor == 0) {
    state.SkipWithError(("cursor failed: " + client->mFailure).c_str());
    return;
  }
  TavConditionCode code = 0;
  const int32_t first = 1 + static_cast<int32_t>(state.thread_index() * 97) % kRows;
  // Two rows far apart are checked before timing: a fetch that delivers
  // nothing, the wrong row or a moved position cannot pass unseen.
  for (int32_t k : {first + kRows / 2 > kRows ? first - kRows / 2 : first + kRows / 2, first}) {
    if (!client->FetchAbsolute(k, &code)) {
      state.SkipWithError(("fetch of row " + std::to_string(k) + " failed: " + std::to_string(code)).c_str());
      return;
    }
    std::string problem = client->Check(k);
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  int32_t k = first;
  for (auto _ : state) {
    k = k % kRows + 1;
    if (!client->FetchAbsolute(k, &code)) {
      state.SkipWithError(("fetch failed: " + std::to_string(code)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TavFetchRow5)->Threads(1)->Threads(4)->UseRealTime();

#ifdef TAV_BENCH_PG
void BM_PgSelect1(benchmark::State& state) {
  std::string error;
  PGconn* conn = TavBenchPgConnect("", &error);
  if (!conn) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    PGresult* r = PQexec(conn, "SELECT 1");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      PQclear(r);
      state.SkipWithError("SELECT 1 failed");
      break;
    }
    benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PgSelect1)->Threads(1)->Threads(4)->UseRealTime();

// A session table t (k, a..e) of kRows rows by the rules of RowOf, on a
// new connection; null (and `error` set) on failure.
PGconn* PgRowConnection(std::string* error) {
  return TavBenchPgConnect(
      "CREATE TEMP TABLE t (k integer PRIMARY KEY, a integer, b integer, c character(10), "
      "d double precision, e date);"
      "INSERT INTO t SELECT g, g, (7 * g) % 1000, 'R' || lpad(g::text, 6, '0'), g / 2.0::float8, "
      "make_date(2000 + (g - 1) / 336, 1 + ((g - 1) / 28) % 12, 1 + (g - 1) % 28) "
      "FROM generate_series(1, " +
          std::to_string(kRows) + ") AS g;",
      error);
}

// Empty when the single row of `r` is row k in text form.
std::string PgCheckRow(PGresult* r, int32_t k) {
  if (PQntuples(r) != 1 || PQnfields(r) != 5) return "not one row of five columns";
  const ExpectedRow want = RowOf(k);
  const std::string date = Padded(want.year, 4) + "-" + Padded(want.month, 2) + "-" + Padded(want.day, 2);
  const std::string a = std::to_string(want.a), b = std::to_string(want.b);
  // k / 2 in PostgreSQL's shortest form: "3" or "3.5".
  const std::string d = std::to_string(k / 2) + (k % 2 ? ".5" : "");
  if (a != PQgetvalue(r, 0, 0) || b != PQgetvalue(r, 0, 1) || want.c != PQgetvalue(r, 0, 2) ||
      d != PQgetvalue(r, 0, 3) || date != PQgetvalue(r, 0, 4))
    return "row " + std::to_string(k) + " differs";
  return "";
}

// Consumes one baseline reply (cleared here): false after SkipWithError when
// it is not one row or, the first time, not the row expected.
bool PgTakeRow(benchmark::State& state, PGresult* r, int32_t k, const char* failure, bool* checked) {
  std::string problem;
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
    problem = failure;
  } else if (!*checked) {
    *checked = true;
    problem = PgCheckRow(r, k);
  }
  if (problem.empty()) benchmark::DoNotOptimize(PQgetvalue(r, 0, 4));
  PQclear(r);
  if (problem.empty()) return true;
  state.SkipWithError(problem.c_str());
  return false;
}

// Baseline: the same row by a prepared statement executed per round trip.
void BM_PgFetchRow5Prepared(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgRowConnection(&error);
  if (!conn) {
    state.SkipWithError(error.c_str());
    return;
  }
  PGresult* p = PQprepare(conn, "row5", "SELECT a,b,c,d,e FROM t WHERE k = $1", 1, nullptr);
  const bool prepared = PQresultStatus(p) == PGRES_COMMAND_OK;
  PQclear(p);
  if (!prepared) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  int32_t k = 1 + static_cast<int32_t>(state.thread_index() * 97) % kRows;
  bool checked = false;
  for (auto _ : state) {
    const std::string key = std::to_string(k);
    const char* values[1] = {key.c_str()};
    PGresult* r = PQexecPrepared(conn, "row5", 1, values, nullptr, nullptr, 0);
    if (!PgTakeRow(state, r, k, "prepared fetch failed", &checked)) break;
    k = k % kRows + 1;
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PgFetchRow5Prepared)->Threads(1)->Threads(4)->UseRealTime();

// Baseline: FETCH ABSOLUTE k from a scroll cursor inside a transaction.
void BM_PgFetchRow5Cursor(benchmark::State& state) {
  std::string error;
  PGconn* conn = PgRowConnection(&error);
  if (!conn) {
    state.SkipWithError(error.c_str());
    return;
  }
  PGresult* d = PQexec(conn, "BEGIN; DECLARE row5 SCROLL CURSOR FOR SELECT a,b,c,d,e FROM t ORDER BY k");
  const bool declared = PQresultStatus(d) == PGRES_COMMAND_OK;
  PQclear(d);
  if (!declared) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  int32_t k = 1 + static_cast<int32_t>(state.thread_index() * 97) % kRows;
  bool checked = false;
  for (auto _ : state) {
    const std::string fetch = "FETCH ABSOLUTE " + std::to_string(k) + " FROM row5";
    PGresult* r = PQexec(conn, fetch.c_str());
    if (!PgTakeRow(state, r, k, "cursor fetch failed", &checked)) break;
    k = k % kRows + 1;
  }
  PQclear(PQexec(conn, "ROLLBACK"));
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PgFetchRow5Cursor)->Threads(1)->Threads(4)->UseRealTime();
#endif

}  // namespace
