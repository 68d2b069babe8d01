// Benchmarks of tables of other environments: rows per second of a
// 3-column table read through the inter-database test driver from a table
// of a second environment (each row one further round trip, the driver
// acting as its own client), beside the same rows read locally from the
// same driver.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench/benchenv.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

namespace fs = std::filesystem;

// Rows of table T on both sides.
constexpr int32_t kRows = 1000;

// TAV.INI of the fixture with environments Idb and Idb2 on the
// inter-database test driver, in a directory of its own, and an IPC
// namespace of this run.
void SetUpEnvironment() {
  setenv("TAV_INTERDB_ROWS", std::to_string(kRows).c_str(), 1);
  TavBenchStartWithIni("idb", "\n[Idb]\nDriver=IdbDriver\n\n[Idb2]\nDriver=IdbDriver\n\n[IdbDriver]\nPath=" +
                                  std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_interdb\n");
}

void PrepareEnvironment() {
  static std::once_flag once;
  std::call_once(once, SetUpEnvironment);
}

// One client of Idb with a cursor over `sql`, prepared as an inter-database
// request when `interDb`.
struct ReadClient {
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;
  TavDrvHandle mStatement = 0;
  TavDrvHandle mCursor = 0;
  std::string mFailure;

  ReadClient(const char* sql, bool interDb) {
    mArea.Create(50);
    CTavUcStr env;
    env.Assign("Idb");
    CTavUcStr empty;
    CTavUcStr text;
    text.Assign(sql);
    const CTavIdent name("BENCH");
    const TavConditionCode code = TavTry(
        [&] {
          mProxy.Init(&mArea);
          mProxy.Connect(&mArea, &mConnection, &env, &empty, &empty);
          if (interDb)
            mProxy.PrepareInterDb(&mArea, mConnection, &mStatement, &text);
          else
            mProxy.Prepare(&mArea, mConnection, &mStatement, &text);
          mProxy.DeclareCursor(&mArea, mStatement, &mCursor, &name, 0, 0);
          mArea.MakeTargets();
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    if (code != 0) {
      mFailure = "set-up failed: " + std::to_string(code);
      mCursor = 0;
    }
  }
  ~ReadClient() {
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  // Opens the cursor, fetches every row, checks the last row's A, closes:
  // the rows read, -1 on a failure.
  int32_t ReadAll() {
    int32_t rows = 0;
    int32_t lastA = 0;
    const TavConditionCode code = TavTry(
        [&] {
          mProxy.OpenCursor(&mArea, mCursor);
          for (;;) {
            const TavConditionCode fetched = TavTry(
                [&] {
                  mProxy.Fetch(&mArea, mCursor, 1, 0);
                  return TavConditionCode(0);
                },
                [](TavConditionCode c) { return c; });
            if (fetched == 0x203 || fetched == 0x200) break;
            if (fetched != 0) return fetched;
            ++rows;
            CTavValue* a = TavGetTarget(mArea, 0)->Bound();
            if (!a || !a->GetLong(&lastA)) return TavConditionCode(1);
          }
          mProxy.CloseCursor(&mArea, mCursor);
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    if (code != 0 || rows != kRows || lastA != kRows) return -1;
    return rows;
  }
};

void ReadRows(benchmark::State& state, const char* sql, bool interDb) {
  PrepareEnvironment();
  auto client = std::make_unique<ReadClient>(sql, interDb);
  if (client->mCursor == 0) {
    state.SkipWithError(client->mFailure.c_str());
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    const int32_t n = client->ReadAll();
    if (n < 0) {
      state.SkipWithError("reading the rows failed or gave the wrong rows");
      break;
    }
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

// Baseline: the rows of the driver's own table, one client round trip each.
void BM_LocalTableRead(benchmark::State& state) { ReadRows(state, "SELECT A, B, C FROM T", false); }
BENCHMARK(BM_LocalTableRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows from the table of environment Idb2 on the same driver: each
// row is a client round trip and a round trip of the driver to itself.
void BM_RemoteTableRead(benchmark::State& state) {
  ReadRows(state, "SELECT A, B, C FROM T@Idb2", true);
}
BENCHMARK(BM_RemoteTableRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
