// KEL export writers: a CDF export (CKelCTable::ExportText) of 10^4 and
// 10^5 links, one row each (an INTEGER key and the handle), beside SQLite
// reading the same rows from a table through its C API and writing them as
// the same CSV lines; and a native export (CKelCTable::ExportNative) of
// 10^4 links into the transaction test driver's table T (A INTEGER, B
// CHARACTER(10)) with bound parameters beside the same export into an
// environment of it that takes no parameters (a literal INSERT sent per
// row). The driver keeps its tables in memory, so the pair measures the
// module's and the protocol's part. The module's memory is the embedded
// host's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchenv.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/coldsc.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "tests/kel-links/drawingstart.h"

namespace {

// The run's directory (TAV.INI, the export files), removed at exit.
const std::string& Dir() {
  static const std::string dir = "/tmp/tavbench-kelexport-" + std::to_string(getpid());
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup;
  return dir;
}

// The host, the library (TAV.INI with Tx1 and Tx4 on the transaction test
// driver, Tx4 taking no parameter types) and a system object with the
// drawing side and the link manager, made once.
CKelCSys* Sys() {
  static CKelCSys* sys = [] {
    Dir();
    TavBenchStartWithIni("kelexport", "\n[TxDriver]\nPath=" + std::string(TAV_TXDRV_PROGRAM) +
                                          "\n\n[Tx1]\nDriver=TxDriver\n\n[Tx4]\nDriver=TxDriver\nParamTypes=0\n");
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    KelInstallDrawingSide();
    KelInstallLinkManager();
    KelCreateLpnRecordClass();
    auto* s = new CKelCSys;
    if (s->Init() != 1) {
      delete s;
      return static_cast<CKelCSys*>(nullptr);
    }
    return s;
  }();
  return sys;
}

std::unique_ptr<CKelPath> PathOf(const char* text) {
  auto p = std::make_unique<CKelPath>(Sys());
  if (p->Parse(text, 1) != 1) return nullptr;
  return p;
}

// A drawing of n points, each linked to its own row (A = i) of the LPN
// Tx1...T(L<n>); the source node and the set of its links. A new drawing
// empties the link manager, so only the last one made is kept.
struct Links {
  std::unique_ptr<CKelCTable> source;
  std::unique_ptr<CKelLinkSet> set;
};

Links* LinksOf(int n) {
  static Links made;
  static int madeFor = -1;
  if (madeFor == n) return &made;
  made.set.reset();
  made.source.reset();
  madeFor = -1;
  CKelCSys* sys = Sys();
  if (!sys) return nullptr;
  if (!QdEmbedRunLine("NEW", "bench") || QdEmbedDrawing()->registerApp("RADIRURID2") != kQdOk) return nullptr;
  CKelLinkMgr& mgr = *sys->GetLinkMgr();
  if (mgr.Reset() != 1 || sys->GetDSys()->SetDrawing(QdEmbedDrawing()) != 1) return nullptr;
  const std::string name = "Tx1...T(L" + std::to_string(n) + ")";
  auto path = PathOf(name.c_str());
  CKelList* keys = linkstest::Keys(sys, {{"A", 4}});
  CKelLPN* lpn = path ? mgr.CreateLpn(path.get(), keys, nullptr) : nullptr;
  if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
  if (!lpn) return nullptr;
  lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);
  for (int32_t i = 0; i < n; ++i) {
    auto* row = new CKelKeyBuf(sys);
    if (row->Bind(lpn, nullptr) != 1 || row->PutValue(0, &i) != 1) {
      delete row;
      return nullptr;
    }
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    const uint32_t holder = linkstest::Make("MAKE Point position=" + std::to_string(i) + ",0");
    if (!holder || registered->AddLink(holder, 1, 0, 0) < 0) return nullptr;
  }
  Links links;
  links.source = std::make_unique<CKelCTable>(sys);
  links.source->Init();
  links.set = std::make_unique<CKelLinkSet>(sys);
  if (links.source->Check(path.get()) != 1 || links.set->CreateForLpn(lpn) != 1 || links.set->Count() != n)
    return nullptr;
  made = std::move(links);
  madeFor = n;
  return &made;
}

void ExportCdf(benchmark::State& state) {
  if (!Sys()) return state.SkipWithError("the module does not start");
  const int n = static_cast<int>(state.range(0));
  Links* links = LinksOf(n);
  if (!links) return state.SkipWithError("the links could not be made");
  const std::string file = Dir() + "/links.cdf";
  for (auto _ : state) {
    if (links->source->ExportText(links->set.get(), file.c_str(), 3) != 1)
      return state.SkipWithError("the export failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ExportCdf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same rows (A and a handle text) in an SQLite table, read and written
// as the CDF lines: the text quoted, CR LF.
void SqliteCsv(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return state.SkipWithError("sqlite3_open");
  sqlite3_exec(db, "CREATE TABLE t(a INTEGER, h TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < n; ++i) {
    char h[20];
    std::snprintf(h, sizeof h, "%X", 0x30 + i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_text(insert, 2, h, -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  std::filesystem::create_directories(Dir());
  const std::string file = Dir() + "/sqlite.csv";
  for (auto _ : state) {
    FILE* out = std::fopen(file.c_str(), "wb");
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT a, h FROM t", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
      std::fprintf(out, "%d,\"%s\"\r\n", sqlite3_column_int(select, 0),
                   reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    sqlite3_finalize(select);
    std::fclose(out);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(SqliteCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A native export into table T of `environment`. The test driver only
// records the DROP and CREATE of each run and keeps T: the rows accumulate.
void ExportNative(benchmark::State& state, const char* environment) {
  if (!Sys()) return state.SkipWithError("the module does not start");
  const int n = static_cast<int>(state.range(0));
  Links* links = LinksOf(n);
  if (!links) return state.SkipWithError("the links could not be made");
  auto env = PathOf(environment);
  CKelDbSession* session = env ? Sys()->mDbSys->GetSession(env.get()) : nullptr;
  if (!session || (!session->IsConnected() && session->Connect(nullptr, nullptr) != 1))
    return state.SkipWithError("no session");
  const std::string table = std::string(environment) + "...T";
  CKelCTable target(Sys());
  target.Init();
  for (auto _ : state) {
    if (target.Check(PathOf(table.c_str()).get()) != 1 || links->source->ExportNative(links->set.get(), &target) != 1) {
      char text[512] = {};
      Sys()->GetErrorText(0, 1027, text, sizeof text);
      return state.SkipWithError((std::string("the export failed: ") + text).c_str());
    }
    // The driver keeps what it was sent: the work ends with each run.
    session->Commit();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void ExportNativeBound(benchmark::State& state) { ExportNative(state, "Tx1"); }
void ExportNativeLiteral(benchmark::State& state) { ExportNative(state, "Tx4"); }
BENCHMARK(ExportNativeBound)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportNativeLiteral)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
