// Benchmark of the compound index engine on 10^6 keys: equality seeks (time
// and page reads, with a warm and a cold cache), single-key inserts, each
// written through, and the bulk build of a tag from sorted keys, each
// beside SQLite doing the same on the same values (an indexed lookup, an
// insert into an indexed table, CREATE INDEX).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/support/readcalls.h"

namespace {

// Key numbers below this one are in each prebuilt file and table. The insert benchmarks number
// their keys from here or higher, so they never repeat a prebuilt key.
constexpr uint32_t kKeys = 1000000;
constexpr int32_t kKeyLength = 10;

// Key i: ten digits of a bijection of i, so the keys are distinct and come
// in no particular order.
std::string KeyOf(uint32_t i) {
  // The multiplier is odd, so multiplying modulo 2^32 maps distinct i to distinct values. Zero
  // padding to ten digits makes byte order equal numeric order and fills kKeyLength exactly: i = 1
  // gives "2654435761", i = 2 wraps to "1013904226" and i = 5 to "0387276917".
  char text[16];
  std::snprintf(text, sizeof text, "%010u", i * 2654435761u);
  return text;
}

struct Setup {
  CTavDDA area;
  CTavCharSet* charSet = nullptr;
  CTavFoxColumnList columns;
  std::unique_ptr<CTavChar> value;
  CTavValue* row[1] = {};
  std::string dir;
  std::vector<std::pair<std::string, int32_t>> sorted;  // (key, record number)
  std::unique_ptr<CTavRowList> rows;

  Setup() {
    // Has to come before TavFindCharSet, since it sets the search path through which character
    // sets are found.
    TavBenchUseFixture();
    area.Create(50);
    TavSetThreadSlot(1, &area);
    charSet = TavFindCharSet("cp1252");
    columns.SetColumnCount(1, charSet);
    columns.DefineColumn(0, CTavUcStr("K"), kTavFoxColChar, kKeyLength, 0);
    columns.ComputeLayout();
    value.reset(new CTavChar(uint32_t(kKeyLength)));
    // The row holds a pointer to value, so a later value->SetString changes the key that Seek and
    // AddRecord receive through row.
    row[0] = value.get();
    char templ[] = "/tmp/tavbenchcdx-XXXXXX";
    if (mkdtemp(templ)) dir = templ;
    // Record numbers count from 1 here: key number 0 goes with record 1. The keys are distinct, so
    // the sort of the pairs is decided by the key alone.
    for (uint32_t i = 0; i < kKeys; ++i) sorted.emplace_back(KeyOf(i), int32_t(i + 1));
    std::sort(sorted.begin(), sorted.end());
    rows = RowList();
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The sorted keys as CreateTag takes them.
  std::unique_ptr<CTavRowList> RowList() {
    auto list = std::make_unique<CTavRowList>();
    // The length is given in bits: ten key bytes make 80.
    CTavBit keyType(uint32_t(kKeyLength) * 8);
    keyType.SetVarying();
    CTavInteger numberType;
    CTavColDscList dsc(2);
    dsc.At(0).SetType(&keyType);
    dsc.At(1).SetType(&numberType);
    list->SetColumns(CTavUcStr("KEYS"), dsc);
    list->BeginInsert();
    CTavBit bits(uint32_t(kKeyLength) * 8);
    bits.SetVarying();
    CTavInteger number;
    // The array points at the same two value objects for the whole loop; each pass overwrites both
    // before InsertRow reads them.
    CTavPtrArray values(2);
    values.Set(0, &bits);
    values.Set(1, &number);
    for (const auto& [key, recNo] : sorted) {
      bits.SetBinary(reinterpret_cast<const uint8_t*>(key.data()), kKeyLength * 8, nullptr);
      number.SetLong(recNo);
      list->InsertRow(values);
    }
    list->EndInsert();
    return list;
  }

  // A new structural file at `path` with one tag over every key.
  bool Build(const std::string& path, CTavCdxIndexSet& set) {
    // A file left by an earlier pass goes first, so each build starts from nothing, as the
    // repeated passes of BM_CdxBuild need.
    std::filesystem::remove(path);
    CTavUcStr p(path.c_str());
    const CTavUcStr* paths[] = {&p, nullptr};
    // Failure has two forms, a raised condition and a CreateTag result other than 1; both come
    // back as false. The set belongs to the caller.
    return TavTry(
        [&] {
          set.OpenAll(paths, &columns, 0, charSet, CTavUcStr(""));
          return set.CreateTag(CTavUcStr("K"), &columns, CTavUcStr("K"), 0, 0, 0, *rows) == 1;
        },
        [](TavConditionCode) { return false; });
  }

  // The file of the seek and insert benchmarks, built once.
  const std::string& SeekFile() {
    // The static initialiser runs Build on the first call only. Its index set is destroyed before
    // the path is returned, so callers open the finished file with sets of their own. There is no
    // benchmark state to report to here, hence the abort.
    static const std::string path = [this] {
      std::string p = dir + "/seek.cdx";
      CTavCdxIndexSet set;
      if (!Build(p, set)) std::abort();
      return p;
    }();
    return path;
  }
};

// Generating, sorting and loading the keys happens on the first call. Benchmarks call this before
// their timed loop, so that the cost stays out of the measurement.
Setup& TheSetup() {
  static Setup* setup = new Setup;
  return *setup;
}

// SQLite beside it: a table of the same keys and record numbers.
struct Db {
  sqlite3* mDb = nullptr;
  explicit Db(const std::string& path) {
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &mDb);
    // SQLite does not wait for the disk to sync and keeps its rollback journal in memory, so its
    // inserts are timed without those costs.
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE t(k TEXT, r INTEGER)");
    // One transaction around the whole fill; without it each of the million inserts would commit
    // by itself.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(mDb, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    // Rows go in by key number, the same key and record pairs as Setup::sorted but not in key
    // order.
    for (uint32_t i = 0; i < kKeys; ++i) {
      const std::string key = KeyOf(i);
      sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, int(i + 1));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~Db() { sqlite3_close(mDb); }
  void Exec(const char* sql) { sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr); }
};

Db& IndexedDb() {
  // The index is created after the fill, which spares the fill from updating it row by row. The
  // seek and insert benchmarks share this database.
  static Db* db = [] {
    Db* d = new Db(TheSetup().dir + "/seek.db");
    d->Exec("CREATE INDEX tk ON t(k)");
    return d;
  }();
  return *db;
}

// --- Seeks ---------------------------------------------------------------------------

void SeekLoop(benchmark::State& state, bool cold) {
  Setup& s = TheSetup();
  CTavCdxIndexSet set;
  CTavUcStr p(s.SeekFile().c_str());
  const CTavUcStr* paths[] = {&p, nullptr};
  set.OpenAll(paths, &s.columns, 0, s.charSet, CTavUcStr(""));
  CTavCdxTag* tag = set.GetTag(0);
  if (!tag) {
    state.SkipWithError("no tag");
    return;
  }
  // Every page the engine reads is one read() call, and nothing else in
  // the loop reads: the calls are counted around the whole loop (counting
  // them around each seek would time the count's own reads with it).
  const int64_t overhead = tavtest::ReadCallsOverhead();
  // The same seed as in BM_SqliteSeek, so both engines look up the same sequence of keys.
  std::mt19937 random(7);
  CTavFoxRecNoList list;
  uint64_t found = 0;
  const int64_t before = tavtest::ReadCalls();
  for (auto _ : state) {
    const uint32_t i = random() % kKeys;
    s.value->SetString(CTavUcStr(KeyOf(i).c_str()));
    // Drops the tag's cached pages before each seek, so that the cold variant has to read them
    // again. The call is inside the timed loop.
    if (cold) tag->Invalidate();
    // The same row serves as lower and upper bound, which makes the range an equality seek.
    tag->Seek(s.row, s.row, -1, 0, &list);
    found += list.FirstRecordNumber() == i ? 1 : 0;
  }
  // Takes off the reads that counting itself causes. The counter below clamps a negative rest to 0
  // and divides by the iterations, giving page reads per seek.
  const int64_t reads = tavtest::ReadCalls() - before - overhead;
  state.counters["page_reads"] = benchmark::Counter(double(reads > 0 ? reads : 0), benchmark::Counter::kAvgIterations);
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}

void BM_CdxSeekWarm(benchmark::State& state) { SeekLoop(state, false); }
void BM_CdxSeekCold(benchmark::State& state) { SeekLoop(state, true); }
BENCHMARK(BM_CdxSeekWarm);
BENCHMARK(BM_CdxSeekCold);

void BM_SqliteSeek(benchmark::State& state) {
  Db& db = IndexedDb();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db.mDb, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr);
  std::mt19937 random(7);
  uint64_t found = 0;
  for (auto _ : state) {
    const std::string key = KeyOf(random() % kKeys);
    sqlite3_bind_text(select, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW) ++found;
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SqliteSeek);

// --- Inserts: one key per change, written through --------------------------------------

void BM_CdxInsert(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = s.dir + "/insert.cdx";
  // Works on a copy, so the file of the seek benchmarks keeps its million keys. The library may
  // call this function several times while it settles the iteration count, and overwriting gives
  // each call the same starting file.
  std::filesystem::copy_file(s.SeekFile(), path, std::filesystem::copy_options::overwrite_existing);
  CTavCdxIndexSet set;
  CTavUcStr p(path.c_str());
  const CTavUcStr* paths[] = {&p, nullptr};
  set.OpenAll(paths, &s.columns, 0, s.charSet, CTavUcStr(""));
  CTavCdxTag* tag = set.GetTag(0);
  if (!tag) {
    state.SkipWithError("no tag");
    return;
  }
  uint32_t n = kKeys;
  for (auto _ : state) {
    s.value->SetString(CTavUcStr(KeyOf(n).c_str()));
    // Lock, change and flush all belong to one iteration, so the time is that of a single key
    // written through, not of a batch.
    tag->Lock();
    tag->AddRecord(s.row, n++);
    tag->Flush();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CdxInsert);

void BM_SqliteInsert(benchmark::State& state) {
  Db& db = IndexedDb();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.mDb, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  // Starts well past the keys that BM_SqliteSeek draws, so rows added here never match its
  // lookups. The record number is the key number plus one, as in the fill: key 2000000 gets
  // 2000001.
  uint32_t n = kKeys * 2;
  // No transaction is open, so each insert commits by itself, the counterpart of the flush per key
  // above.
  for (auto _ : state) {
    const std::string key = KeyOf(n);
    sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, int(++n));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SqliteInsert);

// --- Bulk build --------------------------------------------------------------------------

void BM_CdxBuild(benchmark::State& state) {
  Setup& s = TheSetup();
  const std::string path = s.dir + "/build.cdx";
  for (auto _ : state) {
    // The set lives inside the loop body, so opening and destroying it count in the build time.
    CTavCdxIndexSet set;
    if (!s.Build(path, set)) state.SkipWithError("build failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_CdxBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteCreateIndex(benchmark::State& state) {
  // A database of its own, because the index is dropped after each pass. Its table is not in key
  // order, so CREATE INDEX includes a sort, while BM_CdxBuild receives keys that are already
  // sorted.
  static Db* db = new Db(TheSetup().dir + "/build.db");
  for (auto _ : state) {
    db->Exec("CREATE INDEX tk ON t(k)");
    // Dropping the index only prepares the next pass, so it is not timed.
    state.PauseTiming();
    db->Exec("DROP INDEX tk");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_SqliteCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
