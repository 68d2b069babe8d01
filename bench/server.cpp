// Benchmarks of the driver server process: requests per second through the
// client proxy to the test driver tavtest_srvdrv (an empty request, GetInfo,
// and a cursor fetch), one client and four in parallel, beside PostgreSQL's
// SELECT 1 over its Unix socket (libpq, the private test server).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"
#include "tav/values/ident.h"

#ifdef TAV_BENCH_PG
#include <libpq-fe.h>

#include "tests/support/pgserver.h"
#endif

// The PostgreSQL baseline needs libpq and the test server's support library:
// built with TAV_BENCH_PG defined and both linked (pq, tav_test_pg).

namespace {

namespace fs = std::filesystem;

// A TAV.INI of the fixture with environment "Srv" on the test driver, in a
// directory of its own, and an IPC namespace of this run. Set once.
void PrepareEnvironment() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string dir = "/tmp/tavbench-server-" + std::to_string(getpid());
  fs::create_directories(dir);
  std::string ini;
  {
    FILE* in = fopen((std::string(TAV_FIXTURE_DIR) + "/TAV.INI").c_str(), "rb");
    if (in) {
      char buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) ini.append(buffer, n);
      fclose(in);
    }
  }
  ini += "\n[Srv]\nDriver=SrvDriver\n\n[SrvDriver]\nPath=" + std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_srvdrv\n";
  FILE* out = fopen((dir + "/TAV.INI").c_str(), "wb");
  if (out) {
    fwrite(ini.data(), 1, ini.size(), out);
    fclose(out);
  }
  setenv("TAV", dir.c_str(), 1);
  setenv("TAV_IPC_NAMESPACE", ("bench" + std::to_string(getpid())).c_str(), 1);
  unsetenv("TAV_PLATFORM");
  // The start at load time had no TAV.INI: start again from this one (the
  // first benchmark runs on the main thread alone).
  TavLibShutdown();
  TavLibStart();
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

#ifdef TAV_BENCH_PG
// The socket directory and port of the private server, from the socket file.
std::string PgConnInfo() {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  if (!pg.Running()) return "";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(pg.Directory(), ec)) {
    std::string leaf = entry.path().filename().string();
    const std::string prefix = ".s.PGSQL.";
    if (leaf.rfind(prefix, 0) == 0 && leaf.find(".lock") == std::string::npos) {
      return "host=" + pg.Directory() + " port=" + leaf.substr(prefix.size()) + " dbname=postgres user=postgres";
    }
  }
  return "";
}

void BM_PgSelect1(benchmark::State& state) {
  static std::string info = PgConnInfo();
  if (info.empty()) {
    state.SkipWithError("PostgreSQL server not running");
    return;
  }
  PGconn* conn = PQconnectdb(info.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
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
#endif

}  // namespace
