// KEL database layer over tavfxp: 10^4 keyed SELECTs of one row each from a
// table of 1,000 rows, the statement built and prepared once and its key
// value bound anew for every lookup, beside the same lookups with the key
// written as a literal into a text built and prepared per key (each lookup
// opens a cursor, fetches the row and closes it); and 10^5 rows of a table
// fetched through the module's cursor and turned into result buffers,
// beside the bare client cursor reading the same rows into values; and
// KELROWS's browsing, 10^4 rows stepped through one by one on the cursor
// it opens (read-only, forward or scrolling), with and without read-ahead.
// The module's memory is the embedded host's, as in the module.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "bench/benchenv.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/coldsc.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/dbcsr.h"
#include "kel/core/resbuf.h"
#include "tav/client/cursor.h"
#include "tav/client/stmt.h"
#include "tav/protocol/channel.h"
#include "tav/values/char.h"
#include "tav/values/ident.h"
#include "tav/values/decimal.h"
#include "tests/fox/dbfimage.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kRows = 1000;
constexpr int kLookups = 10000;
constexpr int32_t kScanRows = 100000;  // rows of R

// R (ID N(8), NAME C(12), QTY N(6)): row k is k, "ITEM" k, (7k) mod 1000,
// written as a .dbf file before the driver first opens it.
void WriteScanTable(const std::string& schemaDir) {
  const std::vector<foxtest::FieldSpec> fields = {{"ID", 'N', 8, 0}, {"NAME", 'C', 12, 0}, {"QTY", 'N', 6, 0}};
  std::vector<std::string> records;
  records.reserve(kScanRows);
  for (int32_t k = 1; k <= kScanRows; ++k)
    records.push_back(foxtest::DbfRecord(fields, {std::to_string(k), "ITEM" + std::to_string(k), std::to_string((7 * k) % 1000)}));
  const std::string image = foxtest::DbfImage(foxtest::DbfOptions{}, fields, records);
  if (FILE* f = fopen((schemaDir + "/r.dbf").c_str(), "wb")) {
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
  }
}

// The system object with a connected session of "Fox" and table K (ID
// INTEGER, NAME CHARACTER(12)) of kRows rows; null when anything failed.
struct Setup {
  std::unique_ptr<CKelCSys> sys;
  CKelDbSession* session = nullptr;
};

Setup* Prepare() {
  static std::once_flag once;
  static Setup setup;
  std::call_once(once, [] {
    const std::string catalog = "/tmp/tavbench-keldb-" + std::to_string(getpid()) + "/data";
    fs::create_directories(catalog + "/s");
    WriteScanTable(catalog + "/s");
    TavBenchStartFox("keldb", catalog);
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    setup.sys.reset(new CKelCSys);
    if (!setup.sys || setup.sys->Init() != 1) return;
    CKelPath path(setup.sys.get());
    path.Parse("Fox", 1);
    CKelDbSession* s = setup.sys->mDbSys->GetSession(&path);
    if (!s || s->Connect(nullptr, nullptr) != 1) return;
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    if (!stm->SetText("CREATE TABLE K (ID INTEGER, NAME CHARACTER(12))") || stm->ExecuteImmediate() != 1) return;
    if (stm->SetText("INSERT INTO K VALUES (?, ?)") != 1 || stm->Prepare() != 1) return;
    CKelDbRow row(setup.sys.get());
    CKelList cols(setup.sys.get(), 10);
    for (auto [name, type, prec] : {std::tuple{"ID", 4, 0}, std::tuple{"NAME", 1, 12}}) {
      auto* d = new CKelColDsc(setup.sys.get());
      d->SetName(name);
      d->SetType(type);
      d->SetPrec(prec);
      cols.Append(d);
    }
    row.InitColumns(&cols);
    stm->BindParam(0, row.ColumnValue(0));
    stm->BindParam(1, row.ColumnValue(1));
    for (int32_t k = 1; k <= kRows; ++k) {
      row.SetLong(0, k);
      row.SetText(1, ("ITEM" + std::to_string(k)).c_str());
      if (stm->Execute() != 1) return;
    }
    setup.session = s;
  });
  return setup.session ? &setup : nullptr;
}

// The key row: ID INTEGER.
std::unique_ptr<CKelDbRow> KeyRow(CKelCSys* sys) {
  CKelList cols(sys, 10);
  auto* d = new CKelColDsc(sys);
  d->SetName("ID");
  d->SetType(4);
  cols.Append(d);
  auto row = std::make_unique<CKelDbRow>(sys);
  row->InitColumns(&cols);
  return row;
}

// One lookup through the prepared statement: a cursor declared on it, the
// key row's values bound, opened, one row fetched, closed. 1 on a row.
int Lookup(CKelDbStm& stm, CTavClientCursor& cursor, bool declare) {
  static int names = 0;
  if (declare && cursor.Declare(stm.Client(), CTavIdent(("B" + std::to_string(++names)).c_str()), 0, 0) != 1) return 0;
  if (CKelDbRow* key = stm.KeyRow())
    for (int32_t i = 0; i < key->ColumnCount(); ++i)
      if (cursor.BindParamValue(i, key->ColumnValue(i)) != 1) return 0;
  if (cursor.Open() != 1) return 0;
  const int found = cursor.FetchNext();
  cursor.Close();
  return found;
}

void BM_KeyedSelectPreparedOnceAndRebound(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session or its table could not be made");
  CKelCSys* sys = setup->sys.get();
  auto key = KeyRow(sys);
  std::unique_ptr<CKelDbStm> stm(setup->session->NewStatement());
  if (stm->BuildSelect("K", key.get(), nullptr, 0, nullptr) != 1 || !stm->KeyRow())
    return state.SkipWithError("the keyed SELECT was not prepared with a parameter");
  CTavClientCursor cursor;
  bool declared = false;
  int32_t k = 0;
  for (auto _ : state) {
    key->SetLong(0, 1 + (k++ % kRows));
    if (Lookup(*stm, cursor, !declared) != 1) return state.SkipWithError("a lookup found no row");
    declared = true;
  }
  setup->session->Commit();
  sys->ClearErrors();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedSelectPreparedOnceAndRebound)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);

void BM_KeyedSelectLiteralTextPreparedPerKey(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session or its table could not be made");
  CKelCSys* sys = setup->sys.get();
  auto key = KeyRow(sys);
  std::unique_ptr<CKelDbStm> stm(setup->session->NewStatement());
  int32_t k = 0;
  for (auto _ : state) {
    key->SetLong(0, 1 + (k++ % kRows));
    std::unique_ptr<CTavUcStr> where(key->WhereText());
    char condition[64] = {};
    if (!where) return state.SkipWithError("no literal condition");
    where->ToMb(condition, sizeof condition - 1);
    if (stm->BuildSelectWhere("K", condition, nullptr, 0, nullptr) != 1)
      return state.SkipWithError("the literal SELECT was not prepared");
    CTavClientCursor cursor;
    if (Lookup(*stm, cursor, true) != 1) return state.SkipWithError("a lookup found no row");
  }
  setup->session->Commit();
  sys->ClearErrors();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedSelectLiteralTextPreparedPerKey)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);

// One pass of the module's cursor over R (read-only; rows meeting `where`
// when given), each row turned into a result buffer; *rows counts them.
// False when it failed (the state says why).
bool RowsToResultBuffers(benchmark::State& state, Setup* setup, const char* where, int scroll, int64_t* rows) {
  CKelCSys* sys = setup->sys.get();
  std::unique_ptr<CKelDbStm> stm(setup->session->NewStatement());
  CKelDbCsr cursor(sys);
  const int built = where ? stm->BuildSelectWhere("R", where, nullptr, 0, nullptr)
                          : stm->BuildSelect("R", nullptr, nullptr, 0, nullptr);
  if (built != 1 || cursor.Declare(stm.get(), scroll, 0, 0) != 1 || cursor.Open() != 1)
    return state.SkipWithError("the cursor did not open"), false;
  CKelResBuf out(sys);
  while (cursor.Fetch(1) == 1) {
    out.Init();
    if (cursor.CurrentRow()->ToResBuf(&out) != 1) return state.SkipWithError("no result buffer"), false;
    ++*rows;
  }
  cursor.Close();
  return true;
}

void BM_KelCursorRowsToResultBuffers(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session or its table could not be made");
  CKelCSys* sys = setup->sys.get();
  int64_t rows = 0;
  for (auto _ : state) {
    if (!RowsToResultBuffers(state, setup, nullptr, 0, &rows)) return;
  }
  if (rows != kScanRows * state.iterations()) state.SkipWithError("not every row was read");
  setup->session->Commit();
  sys->ClearErrors();
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_KelCursorRowsToResultBuffers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClientCursorRows(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session or its table could not be made");
  int64_t rows = 0;
  static int names = 0;
  for (auto _ : state) {
    CTavSqlStmt query;
    CTavClientCursor cursor;
    if (query.Prepare(setup->session->Client(), CTavUcStr("SELECT  *  FROM R FOR READ ONLY ")) != 1 ||
        cursor.Declare(&query, CTavIdent(("S" + std::to_string(++names)).c_str()), 0, 0) != 1 || cursor.Open() != 1)
      return state.SkipWithError("the client cursor did not open");
    CTavNumeric id(8, 0), qty(6, 0);
    CTavChar name(12);
    while (cursor.FetchNext() == 1) {
      if (cursor.GetColumnValue(0, &id) != 1 || cursor.GetColumnValue(1, &name) != 1 ||
          cursor.GetColumnValue(2, &qty) != 1)
        return state.SkipWithError("a value was not read");
      ++rows;
    }
    cursor.Close();
  }
  if (rows != kScanRows * state.iterations()) state.SkipWithError("not every row was read");
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ClientCursorRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// KELROWS moves through the rows of the DO's table on a cursor opened
// read-only (scrolling when the user asks for it), each row turned into
// the result buffer it shows. Arguments: scroll, read-ahead.
void BM_KelRowsBrowse(benchmark::State& state) {
  constexpr int32_t kBrowseRows = 10000;
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session or its table could not be made");
  CKelCSys* sys = setup->sys.get();
  TavSetReadAhead(state.range(1) != 0);
  int64_t rows = 0;
  const std::string where = "ID <= " + std::to_string(kBrowseRows);
  for (auto _ : state) {
    if (!RowsToResultBuffers(state, setup, where.c_str(), int(state.range(0)), &rows)) break;
  }
  TavSetReadAhead(true);
  if (rows != kBrowseRows * state.iterations()) state.SkipWithError("not every row was read");
  setup->session->Commit();
  sys->ClearErrors();
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_KelRowsBrowse)
    ->ArgNames({"scroll", "read_ahead"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
