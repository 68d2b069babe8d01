// Benchmarks of the Paradox companion tavpdx16 on a keyed table of 10^5
// records: a point lookup by primary key and a full scan through the
// companion's protocol (the tests' own client), beside the same reads
// through pxlib in process (a binary search over the records in key order,
// and every record read), and a lookup on a column that is not a key,
// which the companion answers by a scan.
#include <benchmark/benchmark.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

constexpr int kRecords = 100000;

// The table (K number, the key; NAME; X number, unique but not a key), made
// once with pxlib, and a companion with it open.
struct Fixture {
  Fixture() {
    setenv("TAV_IPC_NAMESPACE", ("bpdx" + std::to_string(getpid())).c_str(), 1);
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
  TempDir dir;
  PdxClient client;
  bool ok = false;
  uint32_t table = 0;
};

Fixture& Shared() {
  static Fixture* f = new Fixture;  // lives to the end: the companion ends with the process
  return *f;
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

}  // namespace
