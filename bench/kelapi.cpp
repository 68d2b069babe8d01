// KEL programming interface: KEL_LSQTY through CKelApi::Dispatch with a
// host chain made per call as the host's invocation makes it, beside
// CKelLinkSet::Count called directly (the ratio is the cost of the
// dispatch and its operation bracket); KEL_LSCREATE with a path filter
// over 50,000 links beside CKelLinkMgr::GetLinksOfPath directly (both free
// the set they make).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/benchenv.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/api.h"
#include "tests/kel-links/drawingstart.h"

namespace {

constexpr int kLinks = 50000;

// The host embedded, a started system object on a drawing whose link
// tables hold kLinks links over two LPNs (100 links a row), and one set of
// ten of them; made once.
struct World {
  CKelCSys* sys = nullptr;
  int32_t set = -1;
};

World& TheWorld() {
  static World w = [] {
    World out;
    KelInstallLinkManager();
    KelInstallDrawingSide();
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    KelCreateLpnRecordClass();
    auto* sys = new CKelCSys;
    if (sys->Init() != 1 || !QdEmbedRunLine("NEW", "bench") ||
        QdEmbedDrawing()->registerApp("RADIRURID2") != kQdOk || sys->AttachDrawing(QdEmbedDrawing()) != 1)
      return out;
    CKelLinkMgr& mgr = *sys->GetLinkMgr();
    for (const char* text : {"Tx1.C.S.T(L1)", "Tx1.C.S.T(L2)"}) {
      CKelPath path(sys);
      path.Parse(text, 1);
      CKelList* keys = linkstest::Keys(sys, {{"K", 4}});
      CKelLPN* lpn = mgr.CreateLpn(&path, keys, nullptr);
      if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
      if (!lpn) return out;
      for (int32_t r = 0; r < kLinks / 200; ++r) {
        auto* row = new CKelKeyBuf(sys);
        if (row->Bind(lpn, nullptr) != 1 || row->PutValue(0, &r) != 1) return out;
        CKelKeyBuf* registered = lpn->RegisterRow(row);
        if (registered != row) delete row;
        for (int k = 0; k < 100; ++k)
          if (registered->AddLink(static_cast<uint32_t>(1000000 + r * 100 + k), 1, -1, 0) < 0) return out;
      }
    }
    CKelLinkSet set(sys);
    for (int32_t id = 0; id < 10; ++id) set.Add(id);
    sys->ClearErrors();
    out.sys = sys;
    out.set = set.SetId();
    return out;
  }();
  return w;
}

void BM_LsQtyThroughDispatch(benchmark::State& state) {
  // The message file is found through the library's file search.
  if (!TavBenchStartLibrary(state)) return;
  World& w = TheWorld();
  if (!w.sys) return state.SkipWithError("the drawing could not be made");
  const QdHostFuncs* h = QdHostTable();
  CKelApi* api = w.sys->mApi;
  for (auto _ : state) {
    QdResBuf* args = h->buildChain(kQdRtReal, static_cast<double>(w.set), 0);
    const QdResBuf* r = api->Dispatch(kKelApiByName, 28, args);
    if (!r || r->v.real != 10) state.SkipWithError("KEL_LSQTY failed");
    benchmark::DoNotOptimize(r);
    h->releaseChain(args);
  }
}

void BM_LinkSetCountDirect(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  World& w = TheWorld();
  if (!w.sys) return state.SkipWithError("the drawing could not be made");
  for (auto _ : state) {
    CKelLinkSet set(w.sys);
    if (set.Attach(w.set) != 1 || set.Count() != 10) state.SkipWithError("Count failed");
    benchmark::DoNotOptimize(set.SetId());
  }
}

void BM_LsCreatePathThroughDispatch(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  World& w = TheWorld();
  if (!w.sys) return state.SkipWithError("the drawing could not be made");
  const QdHostFuncs* h = QdHostTable();
  for (auto _ : state) {
    QdResBuf* args = h->buildChain(kQdRtShort, -3, kQdRtString, "Tx1.C.S.T", 0);
    const QdResBuf* r = w.sys->mApi->Dispatch(kKelApiByName, 27, args);
    h->releaseChain(args);
    CKelLinkSet made(w.sys);
    if (!r || made.Attach(static_cast<int32_t>(r->v.real)) != 1 || made.Count() != kLinks)
      state.SkipWithError("KEL_LSCREATE failed");
    made.Free();
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}

void BM_GetLinksOfPathDirect(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return;
  World& w = TheWorld();
  if (!w.sys) return state.SkipWithError("the drawing could not be made");
  CKelPath pattern(w.sys);
  pattern.Parse("Tx1.C.S.T(*)", 1);
  for (auto _ : state) {
    CKelLinkSet* made = w.sys->GetLinkMgr()->GetLinksOfPath(&pattern);
    if (!made || made->Count() != kLinks) state.SkipWithError("GetLinksOfPath failed");
    if (made) made->Free();
    delete made;
  }
  state.SetItemsProcessed(state.iterations() * kLinks);
}

}  // namespace

BENCHMARK(BM_LsQtyThroughDispatch)->Iterations(100000);
BENCHMARK(BM_LinkSetCountDirect)->Iterations(100000);
BENCHMARK(BM_LsCreatePathThroughDispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLinksOfPathDirect)->Unit(benchmark::kMillisecond);
