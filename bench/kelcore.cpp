// KEL core: the paged list of 10^5 elements read with At in index order and
// grown by middle insertions, beside std::vector; temporary buffers lent
// and given back, beside malloc/free. The module's memory is the embedded
// host's, as in the module.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/include/qdhost_embed.h"
#include "kel/core/errlist.h"
#include "kel/core/host.h"
#include "kel/core/list.h"

namespace {

// Smallest concrete element the list can hold. The list stores pointers to CKelObject, so reading
// a value costs a pointer hop.
class Item : public CKelObject {
 public:
  explicit Item(int v) : CKelObject(nullptr), value(v) {}
  int Init() override { return 1; }
  int isA() const override { return kKelDbRow; }
  int IsKindOf(int id) const override { return id == kKelDbRow || CKelObject::IsKindOf(id); }
  void Dump() override {}
  int value;
};

constexpr int kElements = 100000;

// Has to run before a benchmark makes its first module object, since the module allocates through
// the host table set here. The std::vector and calloc benchmarks do without it.
void StartHost() {
  QdEmbedStart(false);
  KelSetHostFuncs(QdHostTable());
}

void BM_KelListAtInIndexOrder(benchmark::State& state) {
  StartHost();
  CKelList list(nullptr, 10);
  for (int i = 0; i < kElements; ++i) list.Append(new Item(i));
  for (auto _ : state) {
    long sum = 0;
    // The downcast holds because only Items were appended. The sum reaches 4,999,950,000 for
    // 100,000 elements, so long must be 64 bits wide here.
    for (int32_t i = 0; i < list.Count(); ++i) sum += static_cast<Item*>(list.At(i))->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_KelListAtInIndexOrder)->Unit(benchmark::kMillisecond);

void BM_VectorAtInIndexOrder(benchmark::State& state) {
  // Each int gets its own heap block, so this side also pays one allocation and one pointer hop
  // per element, like the list of Items.
  std::vector<std::unique_ptr<int>> v;
  for (int i = 0; i < kElements; ++i) v.push_back(std::make_unique<int>(i));
  for (auto _ : state) {
    long sum = 0;
    for (size_t i = 0; i < v.size(); ++i) sum += *v[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_VectorAtInIndexOrder)->Unit(benchmark::kMillisecond);

// Insertions in the middle of a list that grows to n elements.
void BM_KelListMiddleInsertions(benchmark::State& state) {
  StartHost();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Made inside the timed loop, so building and destroying the list both count.
    CKelList list(nullptr, 10);
    // The position is half the count before the insertion: 0, 0, 1, 1 for the first four, giving
    // the order 1, 3, 2, 0.
    for (int i = 0; i < n; ++i) list.InsertAt(list.Count() / 2, new Item(i));
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// The sizes are tenfold apart: linear growth shows as about 10 times the time, quadratic as about
// 100.
BENCHMARK(BM_KelListMiddleInsertions)->Arg(10000)->Arg(kElements)->Unit(benchmark::kMillisecond);

void BM_VectorMiddleInsertions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<int>> v;
    // Each insertion shifts the upper half of the pointers, about n*n/4 moves in all, or 2.5
    // billion at 100,000.
    for (int i = 0; i < n; ++i) v.insert(v.begin() + static_cast<long>(v.size() / 2), std::make_unique<int>(i));
    benchmark::DoNotOptimize(v.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorMiddleInsertions)->Arg(10000)->Arg(kElements)->Unit(benchmark::kMillisecond);

// Four short-lived texts taken and given back, as a conversion does.
void BM_TempBuffers(benchmark::State& state) {
  StartHost();
  CKelErrList pool(nullptr);
  for (auto _ : state) {
    char* p[4];
    // Asks for 64, 80, 96 and 112; all four are held at once before any goes back.
    for (int k = 0; k < 4; ++k) p[k] = pool.GetTempBuffer(64 + 16 * k);
    for (int k = 0; k < 4; ++k) pool.ReleaseTempBuffer(&p[k]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_TempBuffers);

void BM_MallocFree(benchmark::State& state) {
  for (auto _ : state) {
    char* p[4];
    for (int k = 0; k < 4; ++k) {
      p[k] = static_cast<char*>(std::calloc(1, 64 + 16 * k + 1));
      // Makes the pointer escape; otherwise the compiler may drop the unused calloc and free pair.
      benchmark::DoNotOptimize(p[k]);
    }
    for (int k = 0; k < 4; ++k) std::free(p[k]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_MallocFree);

}  // namespace
