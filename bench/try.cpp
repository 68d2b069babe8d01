// The cost of a TRY level (open and close on the normal path) and of a
// condition thrown through three levels, beside plain C++ try blocks.
#include <benchmark/benchmark.h>

#include "tav/foundation/try.h"

namespace {

// Times each case once through TavTry and once with native try and catch. The open-close pair only
// increments a counter, so its handlers do not run; the throw pair raises a condition on every
// iteration.
void BM_TryLevelOpenClose(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    int r = TavTry([&] { return ++x; }, [](TavConditionCode) { return 0; });
    benchmark::DoNotOptimize(r);
  }
}

void BM_CxxTryBlock(benchmark::State& state) {
  int x = 0;
  for (auto _ : state) {
    int r;
    try {
      r = ++x;
      benchmark::DoNotOptimize(r);
    } catch (const TavException&) {
      r = 0;
    }
    benchmark::DoNotOptimize(r);
  }
}

// Level(1) calls down to depth 3, which throws; the handlers at 3 and 2 rethrow and the one at 1
// answers -1. Start at 3 or less, or the recursion never meets its end.
[[gnu::noinline]] int Level(int depth) {
  return TavTry(
      [&] { return depth == 3 ? TavThrow(0x2203, 0, nullptr) : Level(depth + 1); },
      [&](TavConditionCode c) { return depth == 1 ? -1 : TavRethrow(c); });
}

void BM_ThrowThroughThreeLevels(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Level(1));
}

[[gnu::noinline]] int CxxLevel(int depth) {
  try {
    if (depth == 3) throw TavException{0x2203};
    return CxxLevel(depth + 1);
  } catch (const TavException& e) {
    if (depth == 1) return -1;
    // Throws a new exception object with the same code, not the caught one.
    throw TavException{e.code};
  }
}

void BM_CxxThrowThroughThreeLevels(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CxxLevel(1));
}

}  // namespace

BENCHMARK(BM_TryLevelOpenClose);
BENCHMARK(BM_CxxTryBlock);
BENCHMARK(BM_ThrowThroughThreeLevels);
BENCHMARK(BM_CxxThrowThroughThreeLevels);
