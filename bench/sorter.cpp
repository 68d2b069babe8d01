// Benchmark of the row sorter against std::sort on 10^5 and 10^6 int keys.
// Both sort an index array through a comparison that reads the keys; the
// sorter reaches the rows through its virtual operations (TavSorter) or,
// with the class final, through its direct path (TavSorterFinal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "tav/foundation/sorter.h"

namespace {

// Times index sorts over four key patterns, each run through three sorters. A run builds its keys
// once before the loop; every iteration then refills the index array with 0, 1, 2 and so on while
// the clock is stopped, and sorts it. The keys never move: a row's key is found through its index
// slot, so refilling the indexes is enough to bring back the unsorted state.
enum class Shape { kRandom, kSorted, kOrganPipe, kFewDistinct };

std::vector<int> MakeKeys(Shape shape, size_t rows) {
  std::vector<int> keys(rows);
  // The fixed seed gives all three sorters the same keys for a given shape and size.
  std::mt19937 rng(42);
  for (size_t k = 0; k < rows; ++k) {
    switch (shape) {
      case Shape::kRandom:
        keys[k] = static_cast<int>(rng() & 0x3FFFFFFF);
        break;
      case Shape::kSorted:
        keys[k] = static_cast<int>(k);
        break;
      case Shape::kOrganPipe:
        // Climbs, then falls: 6 rows give 0 1 2 2 1 0. k stays below rows, so the unsigned
        // subtraction cannot wrap.
        keys[k] = static_cast<int>(std::min(k, rows - 1 - k));
        break;
      case Shape::kFewDistinct:
        keys[k] = static_cast<int>(rng() % 8);
        break;
    }
  }
  return keys;
}

// Rows are slots of an index array into the keys.
class IndexSorter final : public CTavSorter {
 public:
  // Keeps a reference, so the keys must outlive the sorter. The index slots are all 0 until Reset
  // runs, which must come before a sort.
  explicit IndexSorter(const std::vector<int>& keys) : mKeys(keys), mIndex(keys.size()) {}

  void Reset() { std::iota(mIndex.begin(), mIndex.end(), 0); }

  // a and b are slots, not keys. The two tests give -1, 0 or 1 without a subtraction that could
  // overflow: keys 2 and 5 give 0 - 1 = -1.
  int32_t Compare(int32_t a, int32_t b) override {
    const int ka = mKeys[mIndex[a]];
    const int kb = mKeys[mIndex[b]];
    return (ka > kb) - (ka < kb);
  }
  void Swap(int32_t a, int32_t b) override { std::swap(mIndex[a], mIndex[b]); }
  // Answers the order found before the swap, so a positive result tells that the two slots were
  // exchanged; equal keys stay put.
  int32_t CompareAndSwap(int32_t a, int32_t b) override {
    const int32_t c = Compare(a, b);
    if (c > 0) Swap(a, b);
    return c;
  }

 private:
  const std::vector<int>& mKeys;
  std::vector<int32_t> mIndex;
};

template <bool kDirect>
void RunTavSorter(benchmark::State& state, Shape shape) {
  const size_t rows = size_t(state.range(0));
  const std::vector<int> keys = MakeKeys(shape, rows);
  IndexSorter sorter(keys);
  // Called through the base, so the plain Sort cannot be devirtualised.
  CTavSorter& base = sorter;
  for (auto _ : state) {
    state.PauseTiming();
    sorter.Reset();
    state.ResumeTiming();
    // The upper bound is inclusive: 100000 rows sort slots 0 to 99999.
    const int32_t high = static_cast<int32_t>(rows) - 1;
    if constexpr (kDirect) {
      benchmark::DoNotOptimize(sorter.SortFinal<IndexSorter>(0, high));
    } else {
      benchmark::DoNotOptimize(base.Sort(0, high));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows));
}

void BM_TavSorter(benchmark::State& state, Shape shape) { RunTavSorter<false>(state, shape); }
void BM_TavSorterFinal(benchmark::State& state, Shape shape) { RunTavSorter<true>(state, shape); }

void BM_StdSort(benchmark::State& state, Shape shape) {
  const size_t rows = size_t(state.range(0));
  const std::vector<int> keys = MakeKeys(shape, rows);
  std::vector<int32_t> index(rows);
  for (auto _ : state) {
    state.PauseTiming();
    std::iota(index.begin(), index.end(), 0);
    state.ResumeTiming();
    // std::sort hands over the index values themselves, so this needs no slot lookup as Compare
    // does.
    std::sort(index.begin(), index.end(), [&keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    benchmark::DoNotOptimize(index.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows));
}

// 10^5 and 10^6 rows: the growth between them shows the n log n.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); }

}  // namespace

BENCHMARK_CAPTURE(BM_TavSorter, random, Shape::kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorterFinal, random, Shape::kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_StdSort, random, Shape::kRandom)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorter, sorted, Shape::kSorted)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorterFinal, sorted, Shape::kSorted)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_StdSort, sorted, Shape::kSorted)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorter, organ_pipe, Shape::kOrganPipe)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorterFinal, organ_pipe, Shape::kOrganPipe)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_StdSort, organ_pipe, Shape::kOrganPipe)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorter, few_distinct, Shape::kFewDistinct)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TavSorterFinal, few_distinct, Shape::kFewDistinct)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_StdSort, few_distinct, Shape::kFewDistinct)->Apply(Sizes);
