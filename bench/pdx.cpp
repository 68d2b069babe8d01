// Benchmarks of the Paradox companion tavpdx16 on a keyed table of 10^5
// records: a point lookup by primary key and a full scan through the
// companion's protocol (the tests' own client), through the driver's own
// cursor in this process (its link, file channel and record decoding, the
// rows fetched one after another as its server fetches them) and through
// the client interface, tavpdx and tavpdx16, beside the same reads through pxlib in
// process (a binary search over the records in key order, and every record
// read) and through SQLite in process; a lookup on a column that is not a
// key, which the companion answers by a scan; the INSERT rate through
// tavpdx beside SQLite's; 1,000 INSERTs into keyed tables of 500 and 20,000
// records (whose cost must not grow with the table); and a keyed lookup in
// the 20,000-record table beside SQLite's in a file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/benchenv.h"
#include "bench/pdxdriver/scan.h"
#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

constexpr int kRecords = 100000;
// The keyed table of the INSERT and lookup benchmarks beside one of 500.
constexpr int kMidRecords = 20000;

// The table (K number, the key; NAME; X number, unique but not a key), made
// once with pxlib, and a companion with it open.
struct Fixture {
  Fixture() {
    setenv("TAV_IPC_NAMESPACE", space.c_str(), 1);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
      rows.push_back({std::to_string(i * 2), "name" + std::to_string(i), std::to_string(kRecords - i)});
    ok = PxWrite(dir / "big.db", {{"K", pxfNumber, 8}, {"NAME", pxfAlpha, 20}, {"X", pxfNumber, 8}}, rows, 1) &&
         client.Start(true) && client.Request(0, SessionBlock('S', "")).status == 0;
    Reply open = client.Request(4, Payload().path(dir / "BIG").b);
    ok = ok && open.status == 0;
    table = ok ? open.u32(0) : 0;
  }
  uint32_t Cursor(uint8_t column) {
    Payload p;
    p.u32(table).u8('N').u16(column ? 1 : 0);
    if (column) p.u8(column).u8(0);
    Reply r = client.Request(8, p.b);
    return r.status == 0 ? r.u32(0) : 0;
  }
  // The client's channel is named in this namespace; a benchmark on the
  // driver sets another one for its run, so it is set again before the
  // client goes and takes its channel with it.
  ~Fixture() { setenv("TAV_IPC_NAMESPACE", space.c_str(), 1); }
  const std::string space = "bpdx" + std::to_string(getpid());
  TempDir dir;
  PdxClient client;
  bool ok = false;
  uint32_t table = 0;
};

Fixture& Shared() {
  // Destroyed at exit, so that the companion is stopped and its channel,
  // log and the table's directory go with it.
  static Fixture f;
  return f;
}

Bytes Value(uint32_t cursor, double v) {
  Payload p;
  p.u32(cursor);
  uint8_t b[8];
  memcpy(b, &v, 8);
  for (uint8_t x : b) p.u8(x);
  return p.b;
}

void Lookup(benchmark::State& state, uint8_t column) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("no companion");
    return;
  }
  uint32_t cursor = f.Cursor(column);
  std::mt19937 random(1);
  for (auto _ : state) {
    int i = static_cast<int>(random() % kRecords);
    double v = column == 1 ? i * 2.0 : static_cast<double>(kRecords - i);
    if (f.client.Request(10, Value(cursor, v)).status != 0 || f.client.Request(11, Payload().u32(cursor).b).status != 0) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  f.client.Request(9, Payload().u32(cursor).b);
}

void BM_CompanionKeyLookup(benchmark::State& state) { Lookup(state, 1); }
BENCHMARK(BM_CompanionKeyLookup);

void BM_CompanionNonKeyLookup(benchmark::State& state) { Lookup(state, 3); }
BENCHMARK(BM_CompanionNonKeyLookup)->Unit(benchmark::kMillisecond);

void BM_CompanionFullScan(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("no companion");
    return;
  }
  uint32_t cursor = f.Cursor(0);
  for (auto _ : state) {
    f.client.Request(10, Payload().u32(cursor).b);
    int n = 0;
    while (f.client.Request(11, Payload().u32(cursor).b).status == 0) ++n;
    if (n != kRecords) state.SkipWithError("short scan");
  }
  f.client.Request(9, Payload().u32(cursor).b);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CompanionFullScan)->Unit(benchmark::kMillisecond);

struct PxDoc {
  PxDoc() {
    PX_boot();
    doc = PX_new();
    ok = PX_open_file(doc, (Shared().dir / "big.db").c_str()) == 0;
    record.resize(static_cast<size_t>(ok ? PX_get_recordsize(doc) : 0));
  }
  ~PxDoc() {
    PX_close(doc);
    PX_delete(doc);
  }
  double Key(int i) {
    double v = 0;
    PX_get_record(doc, i, record.data());
    PX_get_data_double(doc, record.data(), 8, &v);
    return v;
  }
  pxdoc_t* doc = nullptr;
  bool ok = false;
  std::vector<char> record;
};

void BM_PxlibKeyLookup(benchmark::State& state) {
  PxDoc px;
  if (!px.ok) {
    state.SkipWithError("pxlib cannot open the table");
    return;
  }
  std::mt19937 random(1);
  for (auto _ : state) {
    double want = static_cast<double>(random() % kRecords) * 2.0;
    int lo = 0, hi = kRecords;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (px.Key(mid) < want)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo >= kRecords || px.Key(lo) != want) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_PxlibKeyLookup);

void BM_PxlibFullScan(benchmark::State& state) {
  PxDoc px;
  if (!px.ok) {
    state.SkipWithError("pxlib cannot open the table");
    return;
  }
  for (auto _ : state) {
    int n = PX_get_num_records(px.doc);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(PX_get_record(px.doc, i, px.record.data()));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PxlibFullScan)->Unit(benchmark::kMillisecond);

// --- Through the client interface ---------------------------------------------------

CTavUcStr Wide(const std::string& text) {
  CTavUcStr out;
  out.Assign(text.c_str());
  return out;
}

// The catalog DATA with schema S on tavpdx, holding BIG (the same table as
// the companion's) and the INSERT benchmark's tables; one session.
struct PdxSession {
  PdxSession() {
    static const std::string catalog = [] {
      const std::string dir = "/tmp/tavbench-pdx-" + std::to_string(getpid()) + "/data";
      std::filesystem::create_directories(dir + "/s");
      std::filesystem::copy_file(Shared().dir / "big.db", dir + "/s/big.db");
      std::error_code none;  // the primary index file, when the writer made one
      std::filesystem::copy_file(Shared().dir / "big.px", dir + "/s/big.px", none);
      // The keyed tables of the INSERT and lookup benchmarks: 500 and
      // 20,000 records of even keys, written by pxlib.
      for (int size : {500, kMidRecords}) {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < size; ++i) rows.push_back({std::to_string(i * 2), "name" + std::to_string(i)});
        PxWrite(dir + "/s/k" + std::to_string(size) + ".db", {{"K", pxfNumber, 8}, {"NAME", pxfAlpha, 40}}, rows, 1);
      }
      TavBenchStartWithIni("pdx", "\n[Pdx]\nDriver=PdxDriver\nDATA=" + dir + "/\nDATA.S=s\n\n[PdxDriver]\nPath=" +
                                      std::string(TAV_PDX_PROGRAM) + "\n");
      return dir;
    }();
    ok = app.Init() == 1;
    session = std::make_unique<CTavClientSession>(&app);
    ok = ok && session->Connect(Wide("Pdx"), Wide(""), Wide("")) == 1;
  }
  CTavClientApp app;
  std::unique_ptr<CTavClientSession> session;
  bool ok = false;
};

PdxSession& Session() {
  static PdxSession* s = new PdxSession;
  return *s;
}

void BM_TavPdxKeyLookup(benchmark::State& state) {
  PdxSession& s = Session();
  if (!Shared().ok || !s.ok) return state.SkipWithError("no tavpdx session");
  CTavSqlStmt query;
  CTavClientCursor cursor;
  double key = 0, found = -1;
  if (query.Prepare(s.session.get(), Wide("SELECT K FROM DATA.S.BIG WHERE K = ?")) != 1 ||
      cursor.Declare(&query, CTavIdent("L1"), 0, 0) != 1 ||
      cursor.BindParamVar(0, &key, nullptr, sizeof key, kTavAppDouble) != 1 ||
      cursor.BindColumnVar(0, &found, nullptr, sizeof found, kTavAppDouble) != 1)
    return state.SkipWithError("prepare failed");
  std::mt19937 random(1);
  for (auto _ : state) {
    key = static_cast<double>(random() % kRecords) * 2.0;
    if (cursor.Open() != 1 || cursor.FetchNext() != 1 || found != key || cursor.Close() != 1)
      return state.SkipWithError("lookup failed");
  }
}
BENCHMARK(BM_TavPdxKeyLookup)->UseRealTime();

void BM_TavPdxFullScan(benchmark::State& state) {
  PdxSession& s = Session();
  if (!Shared().ok || !s.ok) return state.SkipWithError("no tavpdx session");
  CTavSqlStmt query;
  CTavClientCursor cursor;
  double key = 0;
  if (query.Prepare(s.session.get(), Wide("SELECT K FROM DATA.S.BIG")) != 1 ||
      cursor.Declare(&query, CTavIdent("S1"), 0, 0) != 1 ||
      cursor.BindColumnVar(0, &key, nullptr, sizeof key, kTavAppDouble) != 1)
    return state.SkipWithError("prepare failed");
  for (auto _ : state) {
    if (cursor.Open() != 1) return state.SkipWithError("open failed");
    int n = 0;
    while (cursor.FetchNext() == 1) ++n;
    cursor.Close();
    if (n != kRecords) return state.SkipWithError("short scan");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TavPdxFullScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The driver's cursor on BIG in this process, on a companion of its own:
// every row through request 11 on the file channel, decoded and delivered
// to a bound value, without the client's round trip per row.
void BM_PdxCursorFullScan(benchmark::State& state) {
  PdxSession& s = Session();  // the catalog and TAV.INI
  if (!Shared().ok || !s.ok) return state.SkipWithError("no tavpdx session");
  // The companion is found as the driver finds it, here on the search path.
  static const bool found = [] {
    const std::string dir = std::filesystem::path(TAV_PDX16_PROGRAM).parent_path().string();
    const char* path = getenv("PATH");
    return setenv("PATH", (dir + ":" + (path ? path : "")).c_str(), 1) == 0;
  }();
  PdxDriverScan scan("Pdx", "DATA", "S", "BIG");
  if (!found || !scan.Ok()) return state.SkipWithError("no driver cursor");
  for (auto _ : state) {
    if (scan.Scan() != kRecords) return state.SkipWithError("short scan");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PdxCursorFullScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TavPdxInsert(benchmark::State& state) {
  PdxSession& s = Session();
  if (!s.ok) return state.SkipWithError("no tavpdx session");
  static int table = 0;
  const std::string name = "DATA.S.INS" + std::to_string(table++);
  if (s.session->ExecuteImmediate(Wide("CREATE TABLE " + name + " (K DOUBLE PRECISION, NAME CHARACTER(20))")) != 1)
    return state.SkipWithError("create failed");
  CTavSqlStmt insert;
  double key = 0;
  char text[20] = "some name";
  if (insert.Prepare(s.session.get(), Wide("INSERT INTO " + name + " VALUES (?, ?)")) != 1 ||
      insert.BindParamVar(0, &key, nullptr, sizeof key, kTavAppDouble) != 1 ||
      insert.BindParamVar(1, text, nullptr, sizeof text, kTavAppText) != 1)
    return state.SkipWithError("prepare failed");
  for (auto _ : state) {
    key += 1;
    if (insert.Execute() != 1) return state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TavPdxInsert)->UseRealTime();

// 1,000 single-row INSERT statements (odd keys among the table's even ones,
// in a scattered order) into the keyed table of state.range(0) records,
// each statement run as its text, as a user types it.
void BM_TavPdxKeyedInsert(benchmark::State& state) {
  PdxSession& s = Session();
  if (!s.ok) return state.SkipWithError("no tavpdx session");
  const int size = static_cast<int>(state.range(0));
  const std::string table = "DATA.S.K" + std::to_string(size);
  int i = 0;
  for (auto _ : state) {
    const int key = ((i * 7919) % size) * 2 + 1;
    const std::string text = "INSERT INTO " + table + " VALUES (" + std::to_string(key) + "." +
                             std::to_string(i / size) + ", 'inserted')";
    ++i;
    if (s.session->ExecuteImmediate(Wide(text)) != 1) return state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TavPdxKeyedInsert)->Arg(500)->Arg(kMidRecords)->Iterations(1000)->UseRealTime();

// A lookup by primary key in the keyed table of 20,000 records.
void BM_TavPdxKeyLookupMid(benchmark::State& state) {
  PdxSession& s = Session();
  if (!s.ok) return state.SkipWithError("no tavpdx session");
  CTavSqlStmt query;
  CTavClientCursor cursor;
  double key = 0;
  char name[41] = {};
  if (query.Prepare(s.session.get(), Wide("SELECT NAME FROM DATA.S.K" + std::to_string(kMidRecords) + " WHERE K = ?")) != 1 ||
      cursor.Declare(&query, CTavIdent("L2"), 0, 0) != 1 ||
      cursor.BindParamVar(0, &key, nullptr, sizeof key, kTavAppDouble) != 1 ||
      cursor.BindColumnVar(0, name, nullptr, sizeof name, kTavAppText) != 1)
    return state.SkipWithError("prepare failed");
  std::mt19937 random(1);
  for (auto _ : state) {
    key = static_cast<double>(random() % kMidRecords) * 2.0;
    if (cursor.Open() != 1 || cursor.FetchNext() != 1 || cursor.Close() != 1)
      return state.SkipWithError("lookup failed");
  }
}
BENCHMARK(BM_TavPdxKeyLookupMid)->UseRealTime();

// --- SQLite ----------------------------------------------------------------------------

sqlite3* SqliteBig() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE big (k REAL PRIMARY KEY, name TEXT, x REAL); BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?)", -1, &put, nullptr);
  for (int i = 0; i < kRecords; ++i) {
    const std::string name = "name" + std::to_string(i);
    sqlite3_bind_double(put, 1, i * 2.0);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(put, 3, kRecords - i);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  return db;
}

void BM_SqliteKeyLookup(benchmark::State& state) {
  sqlite3* db = SqliteBig();
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT k FROM big WHERE k = ?", -1, &q, nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    const double key = static_cast<double>(random() % kRecords) * 2.0;
    sqlite3_bind_double(q, 1, key);
    if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_double(q, 0) != key) {
      state.SkipWithError("SQLite row differs");
      break;
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteKeyLookup);

// SQLite's lookup by primary key in a file table of 20,000 rows.
void BM_SqliteKeyLookupMid(benchmark::State& state) {
  TempDir dir;
  sqlite3* db = nullptr;
  sqlite3_open((dir / "mid.sqlite").c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE mid (k REAL PRIMARY KEY, name TEXT); BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO mid VALUES (?, ?)", -1, &put, nullptr);
  for (int i = 0; i < kMidRecords; ++i) {
    const std::string name = "name" + std::to_string(i);
    sqlite3_bind_double(put, 1, i * 2.0);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM mid WHERE k = ?", -1, &q, nullptr);
  std::mt19937 random(1);
  for (auto _ : state) {
    sqlite3_bind_double(q, 1, static_cast<double>(random() % kMidRecords) * 2.0);
    if (sqlite3_step(q) != SQLITE_ROW) {
      state.SkipWithError("SQLite row missing");
      break;
    }
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteKeyLookupMid);

void BM_SqliteFullScan(benchmark::State& state) {
  sqlite3* db = SqliteBig();
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT k FROM big", -1, &q, nullptr);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) ++n;
    sqlite3_reset(q);
    if (n != kRecords) state.SkipWithError("short scan");
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SqliteFullScan)->Unit(benchmark::kMillisecond);

void BM_SqliteInsert(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE ins (k REAL, name TEXT)", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ins VALUES (?, 'some name')", -1, &put, nullptr);
  double key = 0;
  for (auto _ : state) {
    sqlite3_bind_double(put, 1, key += 1);
    if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("SQLite insert failed");
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteInsert);

}  // namespace
