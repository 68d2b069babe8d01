// KEL environment tree over tavfxp: the tables of a schema of 2,000 tables,
// 500 of which carry an LPN in the drawing, listed as the system object
// lists a node's children (the DBMS's list merged with the link manager's,
// every entry's attributes set), beside the INFORMATION_SCHEMA query of the
// database manager alone. The module's memory is the embedded host's.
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
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "tests/fox/dbfimage.h"

namespace {

namespace fs = std::filesystem;

// kTables is both the number of table files written and the count each listing must return.
// kLinked has to divide it, because their quotient is the step between linked tables: 2000 / 500 =
// 4, so T0, T4 and so on up to T1996 get an LPN, 500 of them.
constexpr int kTables = 2000;
constexpr int kLinked = 500;

// Both members live until program exit. Members are destroyed in reverse order of declaration, so
// schema, which was built with a pointer to sys, goes before sys; keep sys first.
struct Setup {
  std::unique_ptr<CKelCSys> sys;
  std::unique_ptr<CKelPath> schema;
};

// Both benchmarks share one setup, built by whichever runs first. A failed step returns normally
// from the lambda, so call_once counts it as done: the setup is not tried again and later calls
// get nullptr too.
Setup* Prepare() {
  static std::once_flag once;
  static Setup setup;
  static bool ready = false;
  std::call_once(once, [] {
    const std::string catalog = "/tmp/tavbench-keltree-" + std::to_string(getpid()) + "/data";
    fs::create_directories(catalog + "/s");
    const std::vector<foxtest::FieldSpec> fields = {{"ID", 'N', 8, 0}};
    // One image with a single ID column and no records serves for each table, since the benchmarks
    // list tables and read no rows.
    const std::string image = foxtest::DbfImage(foxtest::DbfOptions{}, fields, {});
    for (int t = 0; t < kTables; ++t) {
      if (FILE* f = fopen((catalog + "/s/t" + std::to_string(t) + ".dbf").c_str(), "wb")) {
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
      }
    }
    // The table files are already in place when Fox is started on the catalog, so the session
    // opened below finds the full schema.
    TavBenchStartFox("keltree", catalog);
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    KelInstallDrawingSide();
    KelInstallLinkManager();
    if (!KelCreateLpnRecordClass()) return;
    QdEmbedRunLine("NEW", "bench");
    if (QdEmbedDrawing()->registerApp("RADIRURID2") != kQdOk) return;
    setup.sys.reset(new CKelCSys);
    if (!setup.sys || setup.sys->Init() != 1 || !setup.sys->mLinkMgr) return;
    if (setup.sys->mDSys->SetDrawing(QdEmbedDrawing()) != 1) return;
    CKelPath env(setup.sys.get());
    env.Parse("Fox", 1);
    CKelDbSession* s = setup.sys->mDbSys->GetSession(&env);
    if (!s || s->Connect(nullptr, nullptr) != 1) return;
    // The step is 4. For t = 4 the path parsed below is "Fox.FOX.S.T4(L4)", which names the LPN L4
    // on the table written as t4.dbf.
    for (int t = 0; t < kTables; t += kTables / kLinked) {
      CKelPath lpn(setup.sys.get());
      if (lpn.Parse(("Fox.FOX.S.T" + std::to_string(t) + "(L" + std::to_string(t) + ")").c_str(), 1) != 1) return;
      auto* keys = new CKelList(setup.sys.get(), 10);
      // The key column is described by hand to match the ID field of the files, numeric with a
      // width of 8, so no table has to be opened to learn it.
      auto* key = new CKelColDsc(setup.sys.get());
      key->SetName("ID");
      key->SetType(3);
      key->SetPrec(8);
      keys->Append(key);
      if (!setup.sys->mLinkMgr->CreateLpn(&lpn, keys, nullptr)) return;
    }
    setup.schema = std::make_unique<CKelPath>(setup.sys.get());
    setup.schema->Parse("Fox.FOX.S", 1);
    // Set after the last step, so a setup that stopped halfway is reported as missing and not
    // measured.
    ready = true;
  });
  return ready ? &setup : nullptr;
}

void BM_ListChildrenOfASchema(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session, its tables or the LPNs could not be made");
  for (auto _ : state) {
    int flag = 0;
    // The caller owns the returned list, so its destruction at the end of the iteration is timed
    // as well. The baseline does the same, which keeps the two comparable.
    std::unique_ptr<CKelList> list(setup->sys->ListChildren(setup->schema.get(), 4, 0x1f, 0, &flag));
    // The count also checks the merge: a linked table known to both sources must appear once.
    // Listed twice, the 500 linked tables would give 2500 entries.
    if (!list || list->Count() != kTables) return state.SkipWithError("the listing is not every table");
    benchmark::DoNotOptimize(list.get());
  }
  state.SetItemsProcessed(state.iterations() * kTables);
}
BENCHMARK(BM_ListChildrenOfASchema)->Unit(benchmark::kMillisecond);

void BM_InformationSchemaQueryAlone(benchmark::State& state) {
  Setup* setup = Prepare();
  if (!setup) return state.SkipWithError("the Fox session, its tables or the LPNs could not be made");
  // The pattern is parsed before the loop, so the timing covers the query and the building of its
  // list. The 4 passed to ListNodes is the same value that ListChildren gets above.
  CKelPath pattern(setup->sys.get());
  pattern.Parse("Fox.FOX.S.*", 1);
  for (auto _ : state) {
    std::unique_ptr<CKelList> list(setup->sys->mDbSys->ListNodes(&pattern, 4));
    if (!list || list->Count() != kTables) return state.SkipWithError("the query did not list every table");
    benchmark::DoNotOptimize(list.get());
  }
  state.SetItemsProcessed(state.iterations() * kTables);
}
BENCHMARK(BM_InformationSchemaQueryAlone)->Unit(benchmark::kMillisecond);

}  // namespace
