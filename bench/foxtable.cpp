// Benchmark of the .dbf driver in process: a full scan of 10^6 records through
// the data cursor, indexed equality against a scan at three table sizes, and
// InsertRow with 0, 1 and 3 tags, each beside SQLite doing the same.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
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
#include "drivers/fox/connection.h"
#include "drivers/fox/cursor.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/predicate.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

namespace fs = std::filesystem;

// --- The rows ----------------------------------------------------------------------------

// The table: 100-byte records (the deletion byte included).
struct FieldSpec {
  const char* name;
  char letter;
  int32_t type;
  int32_t length;
  int32_t decimals;
};
constexpr FieldSpec kFields[] = {
    {"NAME", 'C', kTavFoxColChar, 40, 0},   {"CODE", 'C', kTavFoxColChar, 10, 0},
    {"QTY", 'N', kTavFoxColNumeric, 10, 0}, {"PRICE", 'N', kTavFoxColNumeric, 12, 2},
    {"ADDED", 'D', kTavFoxColDate, 8, 0},   {"FLAG", 'L', kTavFoxColLogical, 1, 0},
    {"NOTE", 'C', kTavFoxColChar, 18, 0},
};
constexpr int32_t kFieldCount = int32_t(sizeof kFields / sizeof kFields[0]);
constexpr int32_t kRecordLength = 100;
constexpr int32_t kHeaderLength = 32 + 32 * kFieldCount + 1;
constexpr int32_t kCodeColumn = 1;
constexpr uint32_t kScanRows = 1000000;

std::string Digits(uint32_t v) {
  char text[16];
  auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// `prefix` followed by the digits of v.
std::string Named(const char* prefix, uint32_t v) {
  std::string s(prefix);
  s += Digits(v);
  return s;
}

// Ten digits of a bijection of i: distinct for every row, in no order.
std::string CodeOf(uint32_t i) {
  std::string d = Digits(i * 2654435761u);
  return std::string(10 - d.size(), '0') + d;
}

// Row i's values; the .dbf bytes and the SQLite row are both made from it.
struct RowValues {
  std::string name, code, price, note;
  uint32_t qty = 0;
  double priceValue = 0;
  uint16_t year = 0, month = 0, day = 0;
  bool flag = false;
};

RowValues RowOf(uint32_t i) {
  RowValues r;
  r.name = Named("Part number ", i);
  r.code = CodeOf(i);
  r.qty = i % 100000;
  const uint32_t units = i % 10000, cents = i % 100;
  r.price = Digits(units) + (cents < 10 ? ".0" : ".") + Digits(cents);
  r.priceValue = double(units) + double(cents) / 100.0;
  r.year = uint16_t(2000 + i % 25);
  r.month = uint16_t(1 + i % 12);
  r.day = uint16_t(1 + i % 28);
  r.flag = i % 2 == 1;
  r.note = Named("note ", i % 1000);
  return r;
}

void PutLeft(uint8_t* field, int32_t width, const std::string& text) {
  std::memset(field, ' ', size_t(width));
  std::memcpy(field, text.data(), std::min(text.size(), size_t(width)));
}
void PutRight(uint8_t* field, int32_t width, const std::string& text) {
  std::memset(field, ' ', size_t(width));
  std::memcpy(field + width - int32_t(text.size()), text.data(), text.size());
}
void PutDigits(uint8_t* field, int32_t width, uint32_t v) {
  std::string d = Digits(v);
  std::memset(field, '0', size_t(width));
  std::memcpy(field + width - int32_t(d.size()), d.data(), d.size());
}

void EncodeRow(uint32_t i, uint8_t* record) {
  const RowValues r = RowOf(i);
  record[0] = ' ';
  uint8_t* f = record + 1;
  PutLeft(f, 40, r.name);
  PutLeft(f + 40, 10, r.code);
  PutRight(f + 50, 10, Digits(r.qty));
  PutRight(f + 60, 12, r.price);
  PutDigits(f + 72, 4, r.year);
  PutDigits(f + 76, 2, r.month);
  PutDigits(f + 78, 2, r.day);
  f[80] = r.flag ? 'T' : 'F';
  PutLeft(f + 81, 18, r.note);
}

// Writes a .dbf of `rows` records directly (header, descriptors, records in
// blocks, end mark); `structural` sets the header's structural-index flag.
bool WriteDbf(const std::string& path, uint32_t rows, bool structural) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<uint8_t> header(size_t(kHeaderLength), 0);
  header[0] = kTavFoxDbfPlain;
  header[1] = 126;  // 2026-01-01
  header[2] = 1;
  header[3] = 1;
  for (int k = 0; k < 4; ++k) header[4 + k] = uint8_t(rows >> (8 * k));
  header[8] = uint8_t(kHeaderLength & 0xFF);
  header[9] = uint8_t(kHeaderLength >> 8);
  header[10] = uint8_t(kRecordLength & 0xFF);
  header[11] = uint8_t(kRecordLength >> 8);
  header[28] = structural ? 1 : 0;
  for (int32_t c = 0; c < kFieldCount; ++c) {
    uint8_t* d = header.data() + 32 + 32 * c;
    std::memcpy(d, kFields[c].name, std::strlen(kFields[c].name));
    d[11] = uint8_t(kFields[c].letter);
    d[16] = uint8_t(kFields[c].length);
    d[17] = uint8_t(kFields[c].decimals);
  }
  header[size_t(kHeaderLength) - 1] = kTavFoxDbfHeaderEnd;
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  constexpr uint32_t kBlock = 10000;
  std::vector<uint8_t> block(size_t(kBlock) * kRecordLength);
  for (uint32_t first = 0; ok && first < rows; first += kBlock) {
    const uint32_t n = std::min(kBlock, rows - first);
    for (uint32_t k = 0; k < n; ++k) EncodeRow(first + k, block.data() + size_t(k) * kRecordLength);
    ok = std::fwrite(block.data(), kRecordLength, n, out) == n;
  }
  ok = ok && std::fputc(kTavFoxDbfEndMark, out) != EOF;
  return std::fclose(out) == 0 && ok;
}

// --- The library and the temporary directory --------------------------------------------

struct Env {
  CTavDDA area;
  CTavCharSet* charSet = nullptr;
  CTavFoxColumnList columns;
  CTavFoxSchema schema;
  std::string dir;

  Env() {
    TavBenchUseFixture();
    area.Create(50);
    TavSetThreadSlot(1, &area);
    charSet = TavFindCharSet("cp1252");
    columns.SetColumnCount(kFieldCount, charSet);
    for (int32_t c = 0; c < kFieldCount; ++c)
      columns.DefineColumn(c, CTavUcStr(kFields[c].name), kFields[c].type, kFields[c].length,
                           kFields[c].decimals);
    columns.ComputeLayout();
    char templ[] = "/tmp/tavbenchfoxtable-XXXXXX";
    if (mkdtemp(templ)) dir = templ;
    schema.mName = "S";
    schema.mDirectory = CTavUcStr((dir + "/").c_str());
  }
  std::string Path(const std::string& table, const char* extension) const {
    return dir + "/" + table + extension;
  }

  // Adds the tags (name, expression) to `table`'s structural file, each
  // built from the first `rows` rows. Before the table is opened.
  bool MakeTags(const std::string& table, const std::vector<std::pair<const char*, const char*>>& tags,
                uint32_t rows) {
    CTavUcStr cdx(Path(table, ".cdx").c_str());
    const CTavUcStr* paths[] = {&cdx, nullptr};
    return TavTry(
        [&] {
          CTavCdxIndexSet set;
          if (set.OpenAll(paths, &columns, 0, charSet, CTavUcStr("")) != 1) return false;
          for (const auto& [name, expression] : tags) {
            CTavFoxIndexExpr expr;
            if (expr.Compile(CTavUcStr(expression), &columns, 0, charSet, CTavUcStr("")) != 1) return false;
            CTavFoxKeyPlan plan;
            plan.Prepare(&expr);
            std::vector<std::unique_ptr<CTavValue>> values;
            std::vector<CTavValue*> row = RowBuffers(&values);
            for (uint32_t i = 0; i < rows; ++i) {
              SetRow(row.data(), i);
              plan.Add(i, row.data());
            }
            plan.Finish();
            if (set.CreateTag(CTavUcStr(name), &columns, CTavUcStr(expression), 0, 0, 0, plan.Rows()) != 1)
              return false;
          }
          for (int32_t t = 0; t < set.GetTagCount(); ++t)
            if (set.GetTag(t)->Flush() != 1) return false;
          return true;
        },
        [](TavConditionCode) { return false; });
  }

  // Values of one row, typed as the driver types the columns.
  static std::vector<CTavValue*> RowBuffers(std::vector<std::unique_ptr<CTavValue>>* owned) {
    owned->clear();
    owned->emplace_back(new CTavChar(40));
    owned->emplace_back(new CTavChar(10));
    owned->emplace_back(new CTavDouble());
    owned->emplace_back(new CTavDouble());
    owned->emplace_back(new CTavDate());
    owned->emplace_back(new CTavChar(1));
    owned->emplace_back(new CTavChar(18));
    std::vector<CTavValue*> row;
    for (auto& v : *owned) row.push_back(v.get());
    return row;
  }
  static void SetRow(CTavValue* const* row, uint32_t i) {
    const RowValues r = RowOf(i);
    row[0]->SetText(r.name.data(), int32_t(r.name.size()));
    row[1]->SetText(r.code.data(), int32_t(r.code.size()));
    row[2]->SetDouble(double(r.qty));
    row[3]->SetDouble(r.priceValue);
    static_cast<CTavDate*>(row[4])->SetDate(r.year, r.month, r.day);
    row[5]->SetText(r.flag ? "T" : "F", 1);
    row[6]->SetText(r.note.data(), int32_t(r.note.size()));
  }

  // Opens `table` as the connection would (NAMES cp1252, MACHINE, LOCK ON);
  // null when the open raised.
  std::unique_ptr<CTavFoxTable> Open(const std::string& table) {
    std::unique_ptr<CTavFoxTable> t(new CTavFoxTable);
    t->mOwner = &schema;
    std::string upper = table;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    t->mName = CTavUcStr(upper.c_str());
    t->mNamesCharSet = charSet;
    t->mCollation = "MACHINE";
    t->mFlags = kTavFoxDefaultFlags;
    t->mTimeout = 1;
    const bool ok = TavTry([&] { return t->Open() == 1; }, [](TavConditionCode) { return false; });
    area.Clear();
    if (!ok) t.reset();
    return t;
  }
};

// Made on first use and never destroyed (the library may be shut down
// first); its directory, some 300 MB, goes at exit all the same.
Env& TheEnv() {
  static Env* env = [] {
    Env* e = new Env;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(TheEnv().dir, ec);
    });
    return e;
  }();
  return *env;
}

// Rows of the equality tables: 10^4, 10^5 or 10^6.
uint32_t RowsOf(int64_t power) {
  uint32_t n = 1;
  for (int64_t k = 0; k < power; ++k) n *= 10;
  return n;
}

// "t<power>" with a tag on CODE and "u<power>", the same rows without one;
// written once per process. u6 is also the table of the full scan.
bool EnsureFoxTables(int64_t power) {
  static bool done[8] = {};
  static bool good[8] = {};
  if (done[power]) return good[power];
  done[power] = true;
  Env& env = TheEnv();
  const uint32_t rows = RowsOf(power);
  const std::string indexed = Named("t", uint32_t(power)), plain = Named("u", uint32_t(power));
  good[power] = WriteDbf(env.Path(plain, ".dbf"), rows, false) &&
                WriteDbf(env.Path(indexed, ".dbf"), rows, true) &&
                env.MakeTags(indexed, {{"CODE", "CODE"}}, rows);
  return good[power];
}

// --- SQLite beside it ------------------------------------------------------------------

struct Db {
  sqlite3* mDb = nullptr;
  explicit Db(const std::string& path) {
    sqlite3_open(path.c_str(), &mDb);
    // The driver does not sync its writes either.
    Exec("PRAGMA synchronous=OFF");
  }
  ~Db() { sqlite3_close(mDb); }
  bool Exec(const std::string& sql) { return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(mDb, sql.c_str(), -1, &s, nullptr);
    return s;
  }
  static void BindRow(sqlite3_stmt* insert, uint32_t i) {
    const RowValues r = RowOf(i);
    char added[11];
    std::memcpy(added, "0000-00-00", 10);
    PutDigits(reinterpret_cast<uint8_t*>(added), 4, r.year);
    PutDigits(reinterpret_cast<uint8_t*>(added) + 5, 2, r.month);
    PutDigits(reinterpret_cast<uint8_t*>(added) + 8, 2, r.day);
    sqlite3_bind_text(insert, 1, r.name.data(), int(r.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, r.code.data(), int(r.code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, r.qty);
    sqlite3_bind_double(insert, 4, r.priceValue);
    sqlite3_bind_text(insert, 5, added, 10, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, r.flag ? 1 : 0);
    sqlite3_bind_text(insert, 7, r.note.data(), int(r.note.size()), SQLITE_TRANSIENT);
  }
  static constexpr const char* kColumns =
      "(name TEXT, code TEXT, qty INTEGER, price REAL, added TEXT, flag INTEGER, note TEXT)";
};

// The database of the scans: "t<power>" with an index on code (queried with
// NOT INDEXED for the scan), filled once per size in one transaction.
Db& ReadDb() {
  static Db* db = new Db(TheEnv().Path("read", ".db"));
  return *db;
}

bool EnsureSqliteTable(int64_t power) {
  static bool done[8] = {};
  static bool good[8] = {};
  if (done[power]) return good[power];
  done[power] = true;
  Db& db = ReadDb();
  const std::string table = Named("t", uint32_t(power));
  bool ok = db.Exec("CREATE TABLE " + table + std::string(Db::kColumns)) && db.Exec("BEGIN");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO " + table + " VALUES(?,?,?,?,?,?,?)");
  const uint32_t rows = RowsOf(power);
  for (uint32_t i = 0; ok && i < rows; ++i) {
    Db::BindRow(insert, i);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  good[power] = ok && db.Exec("COMMIT") && db.Exec("CREATE INDEX " + table + "code ON " + table + "(code)");
  return good[power];
}

// --- Reading through the data cursor -----------------------------------------------------

// A cursor of `table` under `conditions` with every column bound to a value
// of the table's own type. Destroy it before the table.
struct FoxReader {
  std::vector<std::unique_ptr<CTavValue>> bound;  // outlives the cursor
  std::unique_ptr<CTavFoxDataCursor> cursor;

  bool Make(CTavFoxTable* table, CTavColumnCondList* conditions) {
    return TavTry(
        [&] {
          cursor.reset(new CTavFoxDataCursor(table, conditions, 0));
          for (int32_t c = 0; c < table->mColumnCount; ++c) {
            bound.emplace_back(static_cast<CTavValue*>(table->mTypes[c]->Clone()));
            if (cursor->BindColumn(c, bound.back().get()) != 1) return false;
          }
          return true;
        },
        [](TavConditionCode) { return false; });
  }
  // Rows of one Open..Close pass; -1 when something raised.
  int64_t Pass() {
    return TavTry(
        [&] {
          int64_t rows = 0;
          if (cursor->Open() != 1) return int64_t(-1);
          while (cursor->Fetch() == 1) ++rows;
          cursor->Close();
          return rows;
        },
        [](TavConditionCode) { return int64_t(-1); });
  }
  // True when the last row fetched holds `code` in CODE: checks that the
  // pass decoded the row it claims to have.
  bool FetchedCode(const std::string& code) {
    CTavUcStr got;
    return bound[size_t(kCodeColumn)]->GetString(&got) == 1 && got.Compare(CTavUcStr(code.c_str())) == 0;
  }
};

void BM_FoxFullScan(benchmark::State& state) {
  Env& env = TheEnv();
  if (!EnsureFoxTables(6)) return state.SkipWithError("cannot write the tables");
  std::unique_ptr<CTavFoxTable> table = env.Open("u6");
  if (!table) return state.SkipWithError("cannot open the table");
  CTavColumnCondList none;
  FoxReader reader;
  if (!reader.Make(table.get(), &none)) return state.SkipWithError("cannot make the cursor");
  for (auto _ : state) {
    if (reader.Pass() != int64_t(kScanRows)) return state.SkipWithError("wrong row count");
    if (!reader.FetchedCode(CodeOf(kScanRows - 1))) return state.SkipWithError("wrong last row");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kScanRows);
  state.SetBytesProcessed(int64_t(state.iterations()) * kScanRows * kRecordLength);
}
BENCHMARK(BM_FoxFullScan)->Unit(benchmark::kMillisecond);

// Reads every column of every row (the driver decodes each into a typed
// value; SQLite hands its stored forms). bytes/s counts the .dbf record size
// so the two figures compare.
void BM_SqliteFullScan(benchmark::State& state) {
  if (!EnsureSqliteTable(6)) return state.SkipWithError("cannot fill the table");
  sqlite3_stmt* select = ReadDb().Prepare("SELECT * FROM t6");
  int64_t sink = 0;
  for (auto _ : state) {
    int64_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++rows;
      for (int c : {0, 1, 4, 6}) sink += sqlite3_column_text(select, c)[0] + sqlite3_column_bytes(select, c);
      sink += sqlite3_column_int64(select, 2);
      sink += int64_t(sqlite3_column_double(select, 3));
      sink += sqlite3_column_int(select, 5);
    }
    sqlite3_reset(select);
    if (rows != int64_t(kScanRows)) {
      sqlite3_finalize(select);
      return state.SkipWithError("wrong row count");
    }
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(int64_t(state.iterations()) * kScanRows);
  state.SetBytesProcessed(int64_t(state.iterations()) * kScanRows * kRecordLength);
}
BENCHMARK(BM_SqliteFullScan)->Unit(benchmark::kMillisecond);

// --- Equality on CODE: through the tag, and scanning --------------------------------------

// CODE = a random existing code (one row matches), on t<power> (tagged) or
// u<power> (no tag: every record is tested).
void FoxEquality(benchmark::State& state, bool indexed) {
  Env& env = TheEnv();
  const int64_t power = state.range(0);
  if (!EnsureFoxTables(power)) return state.SkipWithError("cannot write the tables");
  std::unique_ptr<CTavFoxTable> table = env.Open(Named(indexed ? "t" : "u", uint32_t(power)));
  if (!table) return state.SkipWithError("cannot open the table");
  if ((table->mTagCount > 0) != indexed) return state.SkipWithError("unexpected tags");
  CTavChar value(10);
  CTavColumnCond cond;
  cond.mValue = &value;
  cond.mColumn = kCodeColumn;
  cond.mOperator = kTavFoxCondEqual;
  CTavColumnCondList conditions;
  conditions.Add(cond);
  FoxReader reader;
  if (!reader.Make(table.get(), &conditions)) return state.SkipWithError("cannot make the cursor");
  const uint32_t rows = RowsOf(power);
  std::mt19937 random(7);
  int64_t found = 0;
  for (auto _ : state) {
    const std::string code = CodeOf(uint32_t(random() % rows));
    value.SetText(code.data(), int32_t(code.size()));
    const int64_t got = reader.Pass();
    if (got < 0) return state.SkipWithError("the cursor raised");
    if (got != 1 || !reader.FetchedCode(code)) return state.SkipWithError("wrong row");
    found += got;
  }
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
  state.counters["index"] = double(reader.cursor->mScanFlags & kTavFoxScanIndex ? 1 : 0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_FoxEqualityIndexed(benchmark::State& state) { FoxEquality(state, true); }
void BM_FoxEqualityScan(benchmark::State& state) { FoxEquality(state, false); }
BENCHMARK(BM_FoxEqualityIndexed)->DenseRange(4, 6)->ArgName("log10rows");
BENCHMARK(BM_FoxEqualityScan)->DenseRange(4, 6)->ArgName("log10rows")->Unit(benchmark::kMillisecond);

void SqliteEquality(benchmark::State& state, bool indexed) {
  const int64_t power = state.range(0);
  if (!EnsureSqliteTable(power)) return state.SkipWithError("cannot fill the table");
  const std::string table = Named("t", uint32_t(power));
  sqlite3_stmt* select =
      ReadDb().Prepare("SELECT * FROM " + table + (indexed ? "" : " NOT INDEXED") + " WHERE code = ?");
  const uint32_t rows = RowsOf(power);
  std::mt19937 random(7);
  int64_t found = 0, sink = 0;
  for (auto _ : state) {
    const std::string code = CodeOf(uint32_t(random() % rows));
    sqlite3_bind_text(select, 1, code.data(), int(code.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++found;
      for (int c = 0; c < kFieldCount; ++c) sink += sqlite3_column_bytes(select, c);
    }
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(sink);
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_SqliteEqualityIndexed(benchmark::State& state) { SqliteEquality(state, true); }
void BM_SqliteEqualityScan(benchmark::State& state) { SqliteEquality(state, false); }
BENCHMARK(BM_SqliteEqualityIndexed)->DenseRange(4, 6)->ArgName("log10rows");
BENCHMARK(BM_SqliteEqualityScan)->DenseRange(4, 6)->ArgName("log10rows")->Unit(benchmark::kMillisecond);

// --- Inserts ----------------------------------------------------------------------------

// Tags of the insert tables, the first `count` of them; SQLite gets an index
// on the same columns.
const std::vector<std::pair<const char*, const char*>> kInsertTags = {
    {"CODE", "CODE"}, {"NAME", "NAME"}, {"QTY", "QTY"}};
const char* const kSqliteIndexColumns[] = {"code", "name", "qty"};

// Rows inserted per iteration, into a new empty table each time: arg 1. The
// 10^5 and 10^6 cases run only with TAV_BENCH_FOX_LARGE set (at some 10^4
// rows/s they take from seconds to minutes each).
// SQLite's arg 2: 0 one transaction, 1 a transaction per row.
void InsertArgs(benchmark::internal::Benchmark* b, bool sqlite) {
  std::vector<int64_t> sizes = {10000};
  if (std::getenv("TAV_BENCH_FOX_LARGE")) sizes.insert(sizes.end(), {100000, 1000000});
  for (int64_t rows : sizes)
    for (int64_t tags : {0, 1, 3}) {
      if (!sqlite) {
        b->Args({tags, rows});
        continue;
      }
      b->Args({tags, rows, 0});
      b->Args({tags, rows, 1});
    }
}

// InsertRow with LOCK ON: each row takes the header lock, writes the record
// and the count, and flushes every tag.
void BM_FoxInsertRow(benchmark::State& state) {
  Env& env = TheEnv();
  const size_t tags = size_t(state.range(0));
  const uint32_t rows = uint32_t(state.range(1));
  std::vector<std::unique_ptr<CTavValue>> owned;
  std::vector<CTavValue*> values = Env::RowBuffers(&owned);
  CTavPtrArray row(kFieldCount);
  for (int32_t c = 0; c < kFieldCount; ++c) row.Set(c, values[size_t(c)]);
  const std::string name = Named("ins", uint32_t(tags));
  // Failures while the timer is paused: it runs again before the skip.
  auto fail = [&state](const char* why) {
    state.ResumeTiming();
    state.SkipWithError(why);
  };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(env.Path(name, ".dbf"));
    fs::remove(env.Path(name, ".cdx"));
    const std::vector<std::pair<const char*, const char*>> wanted(kInsertTags.begin(),
                                                                  kInsertTags.begin() + long(tags));
    if (!WriteDbf(env.Path(name, ".dbf"), 0, tags > 0) || (tags > 0 && !env.MakeTags(name, wanted, 0)))
      return fail("cannot make the table");
    std::unique_ptr<CTavFoxTable> table = env.Open(name);
    if (!table || size_t(table->mTagCount) != tags) return fail("cannot open the table");
    state.ResumeTiming();
    const bool ok = TavTry(
        [&] {
          for (uint32_t i = 0; i < rows; ++i) {
            Env::SetRow(values.data(), i);
            if (table->InsertRow(&row) != 1) return false;
          }
          return true;
        },
        [](TavConditionCode) { return false; });
    state.PauseTiming();
    env.area.Clear();
    if (!ok || uint32_t(table->GetRowCount()) != rows) return fail("an insert failed");
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_FoxInsertRow)->Apply([](benchmark::internal::Benchmark* b) { InsertArgs(b, false); })
    ->ArgNames({"tags", "rows"})->Unit(benchmark::kMillisecond);

// The same rows into SQLite with 0, 1 or 3 indexes: arg 2 = 0 all rows in one
// transaction, 1 a transaction per row (autocommit). Each InsertRow of the
// driver is complete in the files when it returns (record, count and tags
// written; there is no transaction to end), so the per-row form is the
// closer comparison; the one-transaction form shows what batching buys.
// Neither syncs to disk (synchronous=OFF), as the driver never does.
void BM_SqliteInsert(benchmark::State& state) {
  const size_t indexes = size_t(state.range(0));
  const uint32_t rows = uint32_t(state.range(1));
  const bool perRow = state.range(2) != 0;
  Db db(TheEnv().Path("insert", ".db"));
  for (auto _ : state) {
    state.PauseTiming();
    db.Exec("DROP TABLE IF EXISTS t");
    bool ok = db.Exec("CREATE TABLE t" + std::string(Db::kColumns));
    for (size_t k = 0; k < indexes; ++k)
      ok = ok && db.Exec(Named("CREATE INDEX ti", uint32_t(k)) + " ON t(" + kSqliteIndexColumns[k] + ")");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO t VALUES(?,?,?,?,?,?,?)");
    state.ResumeTiming();
    if (!perRow) ok = ok && db.Exec("BEGIN");
    for (uint32_t i = 0; ok && i < rows; ++i) {
      Db::BindRow(insert, i);
      ok = sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    if (!perRow) ok = ok && db.Exec("COMMIT");
    state.PauseTiming();
    sqlite3_finalize(insert);
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("an insert failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}
BENCHMARK(BM_SqliteInsert)->Apply([](benchmark::internal::Benchmark* b) { InsertArgs(b, true); })
    ->ArgNames({"indexes", "rows", "txn_per_row"})->Unit(benchmark::kMillisecond);

}  // namespace
