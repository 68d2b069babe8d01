// The library allocator beside glibc malloc on the same mixed workload, on 1
// and 8 threads: a ring of live blocks where each step frees the oldest and
// allocates a new block of a size drawn from a small-heavy mix.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/foundation/memory.h"

namespace {

constexpr int kLive = 512;

// Sizes: mostly small records, some row buffers, rarely a large block.
size_t SizeAt(uint32_t i) {
  uint32_t r = (i * 2654435761u) >> 8;
  uint32_t pick = r % 100;
  if (pick < 70) return 8 + r % 120;
  if (pick < 97) return 128 + r % 4000;
  return 70000 + r % 30000;
}

template <class Alloc, class Free>
void Workload(benchmark::State& state, Alloc alloc, Free release) {
  std::vector<void*> ring(kLive, nullptr);
  uint32_t i = static_cast<uint32_t>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    void*& slot = ring[i % kLive];
    release(slot);
    slot = alloc(SizeAt(i));
    static_cast<char*>(slot)[0] = 1;
    ++i;
  }
  for (void* p : ring) release(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_TavAlloc(benchmark::State& state) {
  Workload(state, [](size_t n) { return TavAlloc(n); }, [](void* p) { TavFree(p); });
}
void BM_Malloc(benchmark::State& state) {
  // calloc: the library allocator hands out zeroed memory too.
  Workload(state, [](size_t n) { return calloc(1, n); }, [](void* p) { free(p); });
}

}  // namespace

BENCHMARK(BM_TavAlloc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();
