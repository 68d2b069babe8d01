// The temporary row list (insert + sort, DISTINCT, GROUP BY with SUM) beside
// SQLite's in-memory tables and GNU sort as a child process, on the same
// generated keys of several input shapes, with peak-memory counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"

extern char** environ;

namespace {

// --- Data ------------------------------------------------------------------------------------

enum Shape : int64_t { kRandom, kSorted, kReversed, kAllEqual, kTwoValue };
enum KeyType : int64_t { kInteger, kCharacter };

const char* ShapeName(int64_t shape) {
  static const char* const names[] = {"random", "sorted", "reversed", "all-equal", "two-value"};
  return names[shape];
}

// n keys of the shape; random keys are drawn from [0, n) with a fixed seed.
std::vector<int32_t> Keys(int64_t shape, int32_t n) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  std::mt19937 gen(12345);
  for (int32_t i = 0; i < n; ++i) {
    switch (shape) {
      case kRandom: keys[size_t(i)] = int32_t(gen() % uint32_t(n)); break;
      case kSorted: keys[size_t(i)] = i; break;
      case kReversed: keys[size_t(i)] = n - 1 - i; break;
      case kAllEqual: keys[size_t(i)] = 42; break;
      default: keys[size_t(i)] = i % 2; break;
    }
  }
  return keys;
}

// A 12-letter text whose byte order is the key's numeric order (base 26,
// fixed width, no blanks, so pad-space and plain comparisons agree).
std::string KeyText(int32_t key) {
  std::string text(12, 'a');
  uint32_t v = uint32_t(key);
  for (int i = 11; i >= 0 && v; --i, v /= 26) text[size_t(i)] = char('a' + v % 26);
  return text;
}

// --- Library and memory ----------------------------------------------------------------------

// Peak resident set growth over a benchmark. The library allocator keeps no
// peak statistic, so this is the process's peak RSS (getrusage). Linux lets
// the peak be reset to the current RSS (clear_refs 5), which makes the figure
// per benchmark rather than the growth past every earlier peak; where that is
// refused, an earlier larger benchmark hides this one's peak (reads 0). It
// counts whole pages, and memory an allocator retains from an earlier run and
// reuses is not growth.
class PeakRss {
 public:
  PeakRss() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
      mReset = write(fd, "5", 1) == 1;
      close(fd);
    }
    mBefore = mReset ? CurrentKb() : MaxKb();
  }
  double GrowthBytes() const {
    const long after = MaxKb();
    return after > mBefore ? double(after - mBefore) * 1024.0 : 0.0;
  }

 private:
  static long MaxKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }
  static long CurrentKb() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
      if (word == "VmRSS:") {
        long kb = 0;
        status >> kb;
        return kb;
      }
    }
    return MaxKb();
  }
  bool mReset = false;
  long mBefore = 0;
};

// --- Row list helpers ------------------------------------------------------------------------

std::unique_ptr<CTavColDscList> Columns(const std::vector<const CTavValue*>& types) {
  auto list = std::make_unique<CTavColDscList>(int32_t(types.size()));
  for (size_t i = 0; i < types.size(); ++i) list->At(int32_t(i)).SetType(types[i]);
  return list;
}

// Bytes the list holds for its rows: key-pool pages plus row-id pages and
// the page table (what the list's own structures can account for).
double ListBytes(const CTavRowList& list) {
  double bytes = 0;
  if (list.Pool()) bytes += double(list.Pool()->PageCount()) * kTavKeyPageSize;
  const double pages = double((uint32_t(list.RowCount()) + kTavRowIdPageEntries - 1) / kTavRowIdPageEntries);
  bytes += pages * kTavRowIdPageEntries * sizeof(uintptr_t) + double(list.PageSlots()) * sizeof(uintptr_t*);
  return bytes;
}

// A readable one-column list of the keys (INTEGER or CHARACTER(12)).
std::unique_ptr<CTavRowList> FillList(int64_t type, const std::vector<int32_t>& keys,
                                      const std::vector<std::string>& texts) {
  auto list = std::make_unique<CTavRowList>();
  CTavInteger intType;
  CTavChar charType(12);
  const CTavValue* columnType = type == kInteger ? static_cast<const CTavValue*>(&intType) : &charType;
  if (list->SetColumns(CTavUcStr("T"), *Columns({columnType})) != 1 || list->BeginInsert() != 1) return nullptr;
  CTavInteger intCell;
  CTavChar charCell(12);
  CTavPtrArray values(1);
  values.Set(0, type == kInteger ? static_cast<CTavValue*>(&intCell) : &charCell);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (type == kInteger) {
      intCell.SetLong(keys[i]);
    } else {
      charCell.SetText(texts[i].data(), int32_t(texts[i].size()));
    }
    if (list->InsertRow(values) != 1) return nullptr;
  }
  if (list->EndInsert() != 1) return nullptr;
  return list;
}

// A readable two-column INTEGER list (g, x).
std::unique_ptr<CTavRowList> FillPairs(const std::vector<int32_t>& g, const std::vector<int32_t>& x) {
  auto list = std::make_unique<CTavRowList>();
  CTavInteger type;
  if (list->SetColumns(CTavUcStr("T"), *Columns({&type, &type})) != 1 || list->BeginInsert() != 1) return nullptr;
  CTavInteger gCell, xCell;
  CTavPtrArray values(2);
  values.Set(0, &gCell);
  values.Set(1, &xCell);
  for (size_t i = 0; i < g.size(); ++i) {
    gCell.SetLong(g[i]);
    xCell.SetLong(x[i]);
    if (list->InsertRow(values) != 1) return nullptr;
  }
  if (list->EndInsert() != 1) return nullptr;
  return list;
}

std::vector<std::string> Texts(int64_t type, const std::vector<int32_t>& keys) {
  std::vector<std::string> texts;
  if (type == kCharacter) {
    texts.reserve(keys.size());
    for (int32_t k : keys) texts.push_back(KeyText(k));
  }
  return texts;
}

// --- SQLite helpers --------------------------------------------------------------------------

struct Db {
  Db() { sqlite3_open(":memory:", &mDb); }
  ~Db() { sqlite3_close(mDb); }
  bool Exec(const char* sql) { return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3* mDb = nullptr;
};

// Inserts the keys (with the texts for a CHARACTER table) in one transaction.
bool SqliteInsert(Db& db, int64_t type, const std::vector<int32_t>& keys, const std::vector<std::string>& texts) {
  if (!db.Exec(type == kInteger ? "CREATE TABLE t(k INTEGER)" : "CREATE TABLE t(k TEXT)") || !db.Exec("BEGIN"))
    return false;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db.mDb, "INSERT INTO t VALUES(?)", -1, &insert, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  for (size_t i = 0; i < keys.size() && ok; ++i) {
    if (type == kInteger) {
      sqlite3_bind_int(insert, 1, keys[i]);
    } else {
      sqlite3_bind_text(insert, 1, texts[i].data(), int(texts[i].size()), SQLITE_STATIC);
    }
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok && db.Exec("COMMIT");
}

bool SqlitePairs(Db& db, const std::vector<int32_t>& g, const std::vector<int32_t>& x) {
  if (!db.Exec("CREATE TABLE t(g INTEGER, x INTEGER)") || !db.Exec("BEGIN")) return false;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db.mDb, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  for (size_t i = 0; i < g.size() && ok; ++i) {
    sqlite3_bind_int(insert, 1, g[i]);
    sqlite3_bind_int(insert, 2, x[i]);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok && db.Exec("COMMIT");
}

// Steps through every row of the query, reading the columns; the row count
// (-1 on an error).
int64_t SqliteQuery(Db& db, const char* sql, int columns, int64_t type) {
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db.mDb, sql, -1, &query, nullptr) != SQLITE_OK) return -1;
  int64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (type == kCharacter) {
        benchmark::DoNotOptimize(sqlite3_column_text(query, c));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(query, c));
      }
    }
    ++rows;
  }
  sqlite3_finalize(query);
  return rc == SQLITE_DONE ? rows : -1;
}

// --- Insert + sort ---------------------------------------------------------------------------

// Arguments: key type, shape, rows.
void SortArgs(benchmark::internal::Benchmark* b) {
  for (int64_t type : {kInteger, kCharacter})
    for (int64_t shape : {kRandom, kSorted, kReversed, kAllEqual, kTwoValue})
      for (int64_t rows : {100000, 1000000}) b->Args({type, shape, rows});
}

void Label(benchmark::State& state) {
  state.SetLabel(std::string(state.range(0) == kInteger ? "INTEGER " : "CHAR(12) ") + ShapeName(state.range(1)));
}

void BM_RowListInsertSort(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  const int64_t type = state.range(0);
  const std::vector<int32_t> keys = Keys(state.range(1), int32_t(state.range(2)));
  const std::vector<std::string> texts = Texts(type, keys);
  CTavSortSpecList spec(1);
  spec.Set(0, 0, 1);
  double listBytes = 0;
  PeakRss peak;
  for (auto _ : state) {
    std::unique_ptr<CTavRowList> list = FillList(type, keys, texts);
    if (!list || list->Sort(&spec, kTavSortByCaller) != 1 || list->Sort(0, list->RowCount() - 1) != 1 ||
        list->EndSort() != 1) {
      state.SkipWithError("the row list failed");
      return;
    }
    state.PauseTiming();
    listBytes = ListBytes(*list);
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(2));
  state.counters["list_bytes"] = listBytes;
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
  Label(state);
}
BENCHMARK(BM_RowListInsertSort)->Apply(SortArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteInsertOrderBy(benchmark::State& state) {
  const int64_t type = state.range(0);
  const std::vector<int32_t> keys = Keys(state.range(1), int32_t(state.range(2)));
  const std::vector<std::string> texts = Texts(type, keys);
  sqlite3_initialize();
  sqlite3_memory_highwater(1);
  PeakRss peak;
  for (auto _ : state) {
    auto db = std::make_unique<Db>();
    if (!SqliteInsert(*db, type, keys, texts) ||
        SqliteQuery(*db, "SELECT k FROM t ORDER BY k", 1, type) != int64_t(keys.size())) {
      state.SkipWithError("SQLite failed");
      return;
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(2));
  state.counters["sqlite_highwater"] = double(sqlite3_memory_highwater(0));
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
  Label(state);
}
BENCHMARK(BM_SqliteInsertOrderBy)->Apply(SortArgs)->Unit(benchmark::kMillisecond);

// GNU sort reads the keys from a file written before the timing, one per
// line, and writes to /dev/null; the time (wall clock: the work is in the
// child) includes starting the process. Its peak RSS is measured by one more
// run under /usr/bin/time after the timing: a child spawned from this
// process would report this process's peak as its own, since the kernel
// carries the peak of the address space it leaves at exec.
// Peak RSS in bytes of one run of `argv` (sort) under /usr/bin/time; 0 when
// that cannot be measured.
double SortPeakBytes(const posix_spawn_file_actions_t& actions, const std::vector<char*>& argv, char** envp) {
  char report[] = "/tmp/tav_bench_timeXXXXXX";
  const int fd = mkstemp(report);
  if (fd < 0) return 0;
  close(fd);
  std::string timeName = "/usr/bin/time", format = "-f", spec = "%M", out = "-o", sortPath = "/usr/bin/sort";
  std::vector<char*> timed = {timeName.data(), format.data(), spec.data(), out.data(), report, sortPath.data()};
  timed.insert(timed.end(), argv.begin() + 1, argv.end());  // argv ends with its null
  pid_t pid = 0;
  int status = 0;
  long kb = 0;
  if (posix_spawn(&pid, timeName.c_str(), &actions, nullptr, timed.data(), envp) == 0 &&
      waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream in(report);
    in >> kb;
  }
  unlink(report);
  return double(kb) * 1024.0;
}

void BM_GnuSort(benchmark::State& state) {
  const int64_t type = state.range(0);
  const std::vector<int32_t> keys = Keys(state.range(1), int32_t(state.range(2)));
  char path[] = "/tmp/tav_bench_sortXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  {
    std::string data;
    for (int32_t k : keys) {
      data += type == kInteger ? std::to_string(k) : KeyText(k);
      data += '\n';
    }
    const bool written = write(fd, data.data(), data.size()) == ssize_t(data.size());
    close(fd);
    if (!written) {
      unlink(path);
      state.SkipWithError("the temporary file was not written");
      return;
    }
  }
  // LC_ALL=C for both: byte order for the texts, no locale digit grouping for -n.
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sortName = "sort", numeric = "-n";
  std::vector<char*> argv = {sortName.data()};
  if (type == kInteger) argv.push_back(numeric.data());
  argv.push_back(path);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sort", &actions, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("sort did not start");
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sort failed");
      break;
    }
  }
  state.counters["child_peak_rss"] = SortPeakBytes(actions, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  unlink(path);
  state.SetItemsProcessed(state.iterations() * state.range(2));
  Label(state);
}
BENCHMARK(BM_GnuSort)->Apply(SortArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- DISTINCT --------------------------------------------------------------------------------

// n INTEGER keys with about ten copies of each value. The operand is built
// outside the timing on both sides; timed is the duplicate removal alone.
std::vector<int32_t> DistinctKeys(int32_t n) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  std::mt19937 gen(777);
  for (int32_t& k : keys) k = int32_t(gen() % uint32_t(n / 10));
  return keys;
}

void SizeArgs(benchmark::internal::Benchmark* b) { b->Arg(100000)->Arg(1000000); }

void BM_RowListDistinct(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  const std::vector<int32_t> keys = DistinctKeys(int32_t(state.range(0)));
  int32_t distinct = 0;
  PeakRss peak;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CTavRowList> list = FillList(kInteger, keys, {});
    state.ResumeTiming();
    std::unique_ptr<CTavRowList> result(list ? list->Distinct() : nullptr);
    if (!result) {
      state.SkipWithError("Distinct failed");
      return;
    }
    distinct = result->RowCount();
    state.PauseTiming();
    result.reset();
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["distinct_rows"] = distinct;
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
}
BENCHMARK(BM_RowListDistinct)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteSelectDistinct(benchmark::State& state) {
  const std::vector<int32_t> keys = DistinctKeys(int32_t(state.range(0)));
  Db db;
  if (!SqliteInsert(db, kInteger, keys, {})) {
    state.SkipWithError("SQLite insert failed");
    return;
  }
  sqlite3_memory_highwater(1);
  int64_t distinct = 0;
  PeakRss peak;
  for (auto _ : state) {
    distinct = SqliteQuery(db, "SELECT DISTINCT k FROM t", 1, kInteger);
    if (distinct < 0) {
      state.SkipWithError("SQLite failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["distinct_rows"] = double(distinct);
  state.counters["sqlite_highwater"] = double(sqlite3_memory_highwater(0));
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
}
BENCHMARK(BM_SqliteSelectDistinct)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// --- GROUP BY g with SUM(x) ------------------------------------------------------------------

// n rows in n / 100 groups; built outside the timing on both sides.
void GroupData(int32_t n, std::vector<int32_t>& g, std::vector<int32_t>& x) {
  g.resize(size_t(n));
  x.resize(size_t(n));
  std::mt19937 gen(4242);
  for (int32_t i = 0; i < n; ++i) {
    g[size_t(i)] = int32_t(gen() % uint32_t(n / 100));
    x[size_t(i)] = int32_t(gen() % 1000);
  }
}

void BM_RowListGroupSum(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  std::vector<int32_t> g, x;
  GroupData(int32_t(state.range(0)), g, x);
  CTavSortSpecList spec(1);
  spec.Set(0, 0, 1);
  int32_t groups = 0;
  double total = 0;
  PeakRss peak;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CTavRowList> list = FillPairs(g, x);
    state.ResumeTiming();
    if (!list || list->Sort(&spec, kTavSortGrouping) != 1) {
      state.SkipWithError("the row list failed");
      return;
    }
    const int32_t rows = list->RowCount();
    list->SortGroups(4, 0, rows - 1);
    CTavDouble sum;
    groups = 0;
    total = 0;
    for (int32_t low = 0, high = 0; low < rows; low = high + 1, ++groups) {
      high = rows - 1;
      int sawNull = 0;
      if (list->TakeGroup(low, high) != 1 || list->ColumnSum(1, &sum, low, high, 0, &sawNull) != 1) {
        state.SkipWithError("a group failed");
        return;
      }
      total += sum.AsDouble();
    }
    list->EndSort();
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["groups"] = groups;
  state.counters["sum_of_sums"] = total;
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
}
BENCHMARK(BM_RowListGroupSum)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

void BM_SqliteGroupSum(benchmark::State& state) {
  std::vector<int32_t> g, x;
  GroupData(int32_t(state.range(0)), g, x);
  Db db;
  if (!SqlitePairs(db, g, x)) {
    state.SkipWithError("SQLite insert failed");
    return;
  }
  sqlite3_memory_highwater(1);
  int64_t groups = 0;
  double total = 0;
  PeakRss peak;
  for (auto _ : state) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db.mDb, "SELECT g, SUM(x) FROM t GROUP BY g", -1, &query, nullptr) != SQLITE_OK) {
      state.SkipWithError("SQLite failed");
      return;
    }
    groups = 0;
    total = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(query, 0));
      total += double(sqlite3_column_int64(query, 1));
      ++groups;
    }
    sqlite3_finalize(query);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["groups"] = double(groups);
  state.counters["sum_of_sums"] = total;
  state.counters["sqlite_highwater"] = double(sqlite3_memory_highwater(0));
  state.counters["peak_rss_growth"] = peak.GrowthBytes();
}
BENCHMARK(BM_SqliteGroupSum)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

}  // namespace
