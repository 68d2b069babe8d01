// KEL link loading and commit: opening a drawing with n links (one row
// each over two LPNs, all on one row, or one older-layout record each)
// split into the scans, the LoadLinkRecord calls and the first commit
// (StartDrawing, which writes older-layout links again in the current
// layout), beside the host opening the same file without the module; and a
// commit of 10,000 changed links beside the host storing the same extended
// data directly.
// Each phase is a counter in milliseconds per iteration; the time of an
// iteration includes the host's OPEN. The LoadLinkRecord time is summed
// per call, so it carries the clock reads (two per record).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchenv.h"
#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/sys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "tests/kel-links/drawingstart.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The host embedded and a started system object with the drawing side and
// the link manager, made once.
CKelCSys* Sys() {
  static CKelCSys* sys = [] {
    KelInstallLinkManager();
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    KelInstallDrawingSide();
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
CKelLinkMgr& Mgr() { return *Sys()->GetLinkMgr(); }
CKelDSys& DSys() { return *Sys()->GetDSys(); }
bool Bind() { return DSys().SetDrawing(QdEmbedDrawing()) == 1; }

bool Run(const std::string& line) { return QdEmbedRunLine(line, "bench") && !QdEmbedFailed(); }

// An LPN with one key column; with `older`, its older form is that path
// (what the core registers for an older DO before the block scans).
CKelLPN* MakeLpn(const char* text, linkstest::Col key = {"K", 4}, CKelPath* older = nullptr) {
  CKelPath path(Sys());
  if (path.Parse(text, 1) != 1) return nullptr;
  CKelList* keys = linkstest::Keys(Sys(), {key});
  CKelLPN* lpn = Mgr().CreateLpn(&path, keys, older);
  if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
  return lpn;
}

// The older DO's LPN "E.C.S.T(OLD)" under its older path ENV.CAT.SCH, one
// text key KEY.
bool MakeOlderLpn() {
  CKelPath older(Sys());
  older.Set(1, "ENV", 1);
  older.Set(2, "CAT", 1);
  older.Set(3, "SCH", 1);
  older.SetAttr(CKelPath::kOlderForm);
  return MakeLpn("E.C.S.T(OLD)", {"KEY", 1}, &older) != nullptr;
}

CKelKeyBuf* RowOf(CKelLPN* lpn, int32_t value) {
  auto* row = new CKelKeyBuf(Sys());
  if (row->Bind(lpn, nullptr) != 1 || row->PutValue(0, &value) != 1) {
    delete row;
    return nullptr;
  }
  CKelKeyBuf* registered = lpn->RegisterRow(row);
  if (registered != row) delete row;
  return registered;
}

enum class Layout { kOneRowEach, kAllOnOneRow, kOlder };

// A saved drawing of n points with one link each: current-layout links
// made in one operation and committed (rows alternate over two LPNs, or
// one row holds them all), or one older-layout record per point written
// directly (a distinct text key each). Empty when it could not be made.
// The files are removed at exit.
std::string DrawingFile(int n, Layout layout) {
  static std::map<std::pair<int, Layout>, std::string> files;
  static struct Cleanup {
    ~Cleanup() {
      for (const auto& f : files) std::remove(f.second.c_str());
    }
  } cleanup;
  const auto key = std::make_pair(n, layout);
  if (auto at = files.find(key); at != files.end()) return at->second;
  if (!Sys() || !Run("NEW") || QdEmbedDrawing()->registerApp("RADIRURID2") != kQdOk || Mgr().Reset() != 1 || !Bind())
    return {};
  if (layout == Layout::kOlder) {
    if (QdEmbedDrawing()->registerApp("VORTKEL") != kQdOk) return {};
    const QdHostFuncs* h = QdHostTable();
    for (int i = 0; i < n; ++i) {
      const uint32_t holder = linkstest::Make("MAKE Point position=" + std::to_string(i) + ",0");
      if (!holder) return {};
      const std::string value = "v" + std::to_string(i);
      const std::string handle = QdHandleText(QdObjectById(holder)->handle());
      QdResBuf* chain = h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{", 1000, "KEY",
                                      1002, "}", 1002, "{", 1000, value.c_str(), 1002, "}", 1000, handle.c_str(), 1070,
                                      0, 0);
      if (linkstest::SetXData(holder, chain) != kQdOk) return {};
    }
  } else {
    const bool oneRow = layout == Layout::kAllOnOneRow;
    if (Mgr().BeginOperation() != 1) return {};
    CKelLPN* lpns[2] = {MakeLpn("E.C.S.T(L1)"), MakeLpn("E.C.S.T(L2)")};
    if (!lpns[0] || !lpns[1]) return {};
    CKelKeyBuf* shared = oneRow ? RowOf(lpns[0], 1) : nullptr;
    for (int i = 0; i < n; ++i) {
      const uint32_t holder = linkstest::Make("MAKE Point position=" + std::to_string(i) + ",0");
      CKelKeyBuf* row = oneRow ? shared : RowOf(lpns[i % 2], i);
      if (!holder || !row || row->AddLink(holder, 1, -1, 1) < 0) return {};
    }
    if (Mgr().Flush() != 1 || Sys()->ErrorCount() != 0) return {};
  }
  const std::string file =
      "/tmp/kelload" + std::to_string(getpid()) + "_" + std::to_string(n) + "_" + std::to_string(static_cast<int>(layout)) +
      ".kvd";
  if (!Run("SAVE " + file)) return {};
  return files[key] = file;
}

// Opens the file and starts the drawing as the core does; adds each
// phase's time. False on any failure or when not every link loaded.
bool OpenAndStart(const std::string& file, int n, Layout layout, double* scans, double* load, double* start) {
  if (!Run("OPEN " + file)) return false;
  const Clock::time_point t0 = Clock::now();
  if (Mgr().Reset() != 1 || !Bind()) return false;
  linkstest::ScanLpnDictionary(DSys(), Mgr());
  if (layout == Layout::kOlder && !MakeOlderLpn()) return false;
  Clock::duration inLoad{};
  int loaded = 0;
  linkstest::ScanBlocks(DSys(), [&](CKelDRecord* r) {
    const Clock::time_point before = Clock::now();
    loaded += Mgr().LoadLinkRecord(r) == 1;
    inLoad += Clock::now() - before;
  });
  const Clock::time_point t1 = Clock::now();
  const int started = Mgr().StartDrawing();
  const Clock::time_point t2 = Clock::now();
  *scans += Ms(t1 - t0 - inLoad);
  *load += Ms(inLoad);
  *start += Ms(t2 - t1);
  return started == 1 && loaded == n && Sys()->ErrorCount() == 0;
}

void OpenDrawing(benchmark::State& state, Layout layout, bool withModule) {
  if (!TavBenchStartLibrary(state)) return;
  const int n = static_cast<int>(state.range(0));
  const std::string file = DrawingFile(n, layout);
  if (file.empty()) {
    state.SkipWithError("the drawing could not be made");
    return;
  }
  double scans = 0, load = 0, start = 0;
  for (auto _ : state) {
    if (!withModule) {
      if (!Run("OPEN " + file)) state.SkipWithError("OPEN failed");
    } else if (!OpenAndStart(file, n, layout, &scans, &load, &start)) {
      state.SkipWithError("the drawing did not start");
    }
  }
  if (withModule) {
    state.counters["scans_ms"] = benchmark::Counter(scans, benchmark::Counter::kAvgIterations);
    state.counters["load_ms"] = benchmark::Counter(load, benchmark::Counter::kAvgIterations);
    state.counters["start_ms"] = benchmark::Counter(start, benchmark::Counter::kAvgIterations);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_HostOpen(benchmark::State& state) { OpenDrawing(state, Layout::kOneRowEach, false); }
void BM_KelOpenOneRowEach(benchmark::State& state) { OpenDrawing(state, Layout::kOneRowEach, true); }
void BM_HostOpenOneRowFile(benchmark::State& state) { OpenDrawing(state, Layout::kAllOnOneRow, false); }
void BM_KelOpenAllOnOneRow(benchmark::State& state) { OpenDrawing(state, Layout::kAllOnOneRow, true); }
void BM_HostOpenOlderFile(benchmark::State& state) { OpenDrawing(state, Layout::kOlder, false); }
void BM_KelOpenOlderLayout(benchmark::State& state) { OpenDrawing(state, Layout::kOlder, true); }
BENCHMARK(BM_HostOpen)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelOpenOneRowEach)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostOpenOneRowFile)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelOpenAllOnOneRow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostOpenOlderFile)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KelOpenOlderLayout)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

constexpr int kChanged = 10000;

// The stored links of the started drawing: holder, row and id of each.
struct Stored {
  uint32_t holder;
  CKelKeyBuf* row;
  int32_t id;
};
std::vector<Stored> StoredLinks() {
  std::vector<Stored> out;
  const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
  for (int32_t id = 0; id < ids->Count(); ++id) {
    CKelLinkEntry* e = *ids->At(id);
    if (e && e->linkId == id && Mgr().IsVisible(e) && e->row) out.push_back({e->holder, e->row, id});
  }
  return out;
}

// Opens the 10,000-link drawing and starts it; the stored links, or none.
std::vector<Stored> StartChangeDrawing(benchmark::State& state) {
  if (!TavBenchStartLibrary(state)) return {};
  const std::string file = DrawingFile(kChanged, Layout::kOneRowEach);
  double ignored = 0;
  if (file.empty() || !OpenAndStart(file, kChanged, Layout::kOneRowEach, &ignored, &ignored, &ignored)) return {};
  std::vector<Stored> links = StoredLinks();
  if (static_cast<int>(links.size()) != kChanged) return {};
  return links;
}

// Each link is removed and its holder linked to the same row again, which
// rewrites the holder's record; only the commit is timed.
void BM_KelCommitChangedLinks(benchmark::State& state) {
  std::vector<Stored> links = StartChangeDrawing(state);
  if (links.empty()) {
    state.SkipWithError("the drawing could not be made");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = Mgr().BeginOperation() == 1;
    for (Stored& s : links) {
      ok = ok && s.row->RemoveLink(s.id) == 1;
      s.id = ok ? s.row->AddLink(s.holder, 1, -1, 1) : -1;
      ok = ok && s.id >= 0;
    }
    state.ResumeTiming();
    if (!ok || Mgr().Flush() != 1 || Sys()->ErrorCount() != 0) {
      state.SkipWithError("the operation failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kChanged);
}
BENCHMARK(BM_KelCommitChangedLinks)->Unit(benchmark::kMillisecond);

// The same holders' link data written by the host alone: open for write,
// set the stored chain, close.
void BM_HostStoreExtendedData(benchmark::State& state) {
  const std::vector<Stored> links = StartChangeDrawing(state);
  if (links.empty()) {
    state.SkipWithError("the drawing could not be made");
    return;
  }
  std::vector<std::pair<uint32_t, QdResBuf*>> chains;
  for (const Stored& s : links) chains.emplace_back(s.holder, QdObjectById(s.holder)->extendedData("RADIRURID2"));
  for (auto _ : state) {
    for (const auto& [holder, chain] : chains) {
      QdDbObject* o = nullptr;
      if (QdEmbedDrawing()->open(&o, holder, kQdForWrite, false) != kQdOk || o->setExtendedData(chain) != kQdOk) {
        state.SkipWithError("the host refused the data");
        break;
      }
      o->close();
    }
  }
  for (const auto& c : chains) QdHostTable()->releaseChain(c.second);
  state.SetItemsProcessed(state.iterations() * kChanged);
}
BENCHMARK(BM_HostStoreExtendedData)->Unit(benchmark::kMillisecond);

}  // namespace
