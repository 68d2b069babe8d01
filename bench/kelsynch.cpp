// KEL link synchronisation over tavfxp: a table node synchronizing its one
// LPN, which has 10^4 registered key rows each linked to a point of the
// drawing, against an indexed table of 10^5 rows (every key row has its
// row, so the problem list stays empty and the time is the walk with its
// 10^4 keyed lookups through the module's statement and cursor, bound anew
// per key row), beside the same 10^4 lookups made through the bare client
// cursor of the same session with the same SELECT text. The module's memory
// is the embedded host's, as in the module.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench/benchenv.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/coldsc.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/synch.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "tav/client/cursor.h"
#include "tav/client/stmt.h"
#include "tav/values/decimal.h"
#include "tav/values/ident.h"
#include "tests/fox/dbfimage.h"
#include "tests/kel-links/drawingstart.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTableRows = 100000;
constexpr int32_t kKeyRows = 10000;

// The key of key row i: a stride through the table (7919 is prime to
// 10^5, so the keys are distinct), as successive lookups land on
// different index leaves.
int32_t KeyOf(int32_t i) { return (i * 7919) % kTableRows + 1; }

// R (ID N(8), NAME C(12)): row k is k, "ITEM" k, written as a .dbf file
// before the driver first opens it.
void WriteTable(const std::string& schemaDir) {
  const std::vector<foxtest::FieldSpec> fields = {{"ID", 'N', 8, 0}, {"NAME", 'C', 12, 0}};
  std::vector<std::string> records;
  records.reserve(kTableRows);
  for (int32_t k = 1; k <= kTableRows; ++k)
    records.push_back(foxtest::DbfRecord(fields, {std::to_string(k), "ITEM" + std::to_string(k)}));
  const std::string image = foxtest::DbfImage(foxtest::DbfOptions{}, fields, records);
  if (FILE* f = fopen((schemaDir + "/r.dbf").c_str(), "wb")) {
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
  }
}

// The system object with the drawing side and the link manager, a
// connected session of "Fox" whose table R has an index on ID, and the LPN
// R(L1) keyed by ID with its key rows and links; the error text when
// anything failed.
struct Setup {
  CKelCSys* sys = nullptr;
  CKelDbSession* session = nullptr;
  std::unique_ptr<CKelCTable> table;
  std::string error;
};

Setup& Prepare() {
  static std::once_flag once;
  static Setup setup;
  std::call_once(once, [] {
    auto fail = [&](const std::string& what) { setup.error = what + " failed"; };
    const std::string catalog = "/tmp/tavbench-kelsynch-" + std::to_string(getpid()) + "/data";
    fs::create_directories(catalog + "/s");
    WriteTable(catalog + "/s");
    TavBenchStartFox("kelsynch", catalog);
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    KelInstallDrawingSide();
    KelInstallLinkManager();
    KelCreateLpnRecordClass();
    auto* sys = new CKelCSys;
    if (!sys || sys->Init() != 1) return fail("the system object's Init");
    setup.sys = sys;
    if (!QdEmbedRunLine("NEW", "bench") || QdEmbedDrawing()->registerApp("RADIRURID2") != kQdOk ||
        sys->mDSys->SetDrawing(QdEmbedDrawing()) != 1)
      return fail("the drawing");
    CKelPath path(sys);
    path.Parse("Fox", 1);
    CKelDbSession* s = sys->mDbSys->GetSession(&path);
    if (!s || s->Connect(nullptr, nullptr) != 1) return fail("Connect");
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    if (stm->SetText("CREATE INDEX RID ON R (ID)") != 1 || stm->ExecuteImmediate() != 1) return fail("CREATE INDEX");
    // The LPN and its key rows, each with a link on a point of its own.
    auto table = std::make_unique<CKelCTable>(sys);
    table->Init();
    if (path.Parse("Fox.FOX.S.R", 1) != 1 || table->Check(&path) != 1 || table->FindColumn("ID") < 0)
      return fail("the table node");
    auto* keys = new CKelList(sys, 10);
    keys->Append(table->ColumnAt(table->FindColumn("ID"))->Clone());
    if (table->CreateLPN("L1", keys) != 1) {
      delete keys;
      return fail("CreateLPN");
    }
    CKelLPN* lpn = sys->mLinkMgr->FindLpn(table.get(), kKelLpnMask, nullptr);
    const bool real = lpn && static_cast<CKelColDsc*>(lpn->KeyDsc()->Columns()->At(0))->ResultType() == kQdRtReal;
    if (!real) return fail("a numeric key column");
    for (int32_t i = 0; i < kKeyRows; ++i) {
      auto* row = new CKelKeyBuf(sys);
      const double key = KeyOf(i);
      if (row->Bind(lpn, nullptr) != 1 || row->PutValue(0, &key) != 1) {
        delete row;
        return fail("a key row");
      }
      CKelKeyBuf* registered = lpn->RegisterRow(row);
      if (registered != row) delete row;
      const uint32_t point = linkstest::Make("MAKE Point position=" + std::to_string(i) + ",0");
      if (!registered || !point || registered->AddLink(point, 1, -1, 1) < 0) return fail("a link");
    }
    // The bench's node: the table without its LPN, as a walk makes it.
    path.Parse("Fox.FOX.S.R", 1);
    table->Init();
    if (table->Check(&path) != 1) return fail("the table node");
    s->Commit();
    sys->ClearErrors();
    setup.session = s;
    setup.table = std::move(table);
  });
  return setup;
}

void BM_KelSynchronizeOneLpnOfTenThousandKeyRows(benchmark::State& state) {
  Setup& setup = Prepare();
  if (!setup.session) return state.SkipWithError(setup.error.c_str());
  for (auto _ : state) {
    CKelCSynch list(setup.sys);
    if (list.Init() != 1 || setup.table->Synchronize(&list) != 1) return state.SkipWithError("the walk failed");
    if (list.Count() != 0) return state.SkipWithError("a key row was not found");
  }
  setup.session->Commit();
  setup.sys->ClearErrors();
  state.SetItemsProcessed(state.iterations() * kKeyRows);
}
BENCHMARK(BM_KelSynchronizeOneLpnOfTenThousandKeyRows)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClientCursorTenThousandKeyedLookups(benchmark::State& state) {
  Setup& setup = Prepare();
  if (!setup.session) return state.SkipWithError(setup.error.c_str());
  // The text the module's builder writes for the key description.
  CTavSqlStmt query;
  CTavClientCursor cursor;
  CTavNumeric key(8, 0), id(8, 0);
  if (query.Prepare(setup.session->Client(), CTavUcStr("SELECT ID FROM R WHERE ID=?")) != 1 ||
      cursor.Declare(&query, CTavIdent("BARE1"), 0, 0) != 1 || cursor.BindParamValue(0, &key) != 1)
    return state.SkipWithError("the client cursor was not declared");
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeyRows; ++i) {
      key.SetLong(KeyOf(i));
      if (cursor.Open() != 1 || cursor.FetchNext() != 1 || cursor.GetColumnValue(0, &id) != 1)
        return state.SkipWithError("a lookup found no row");
      cursor.Close();
    }
  }
  setup.session->Commit();
  state.SetItemsProcessed(state.iterations() * kKeyRows);
}
BENCHMARK(BM_ClientCursorTenThousandKeyedLookups)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
