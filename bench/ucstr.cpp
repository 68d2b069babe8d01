// Benchmarks of CTavUcStr beside std::u16string in the same binary: building
// a long text one unit at a time, and copying or assigning a string (which
// shares the representation instead of copying text).
#include <benchmark/benchmark.h>

#include <string>

#include "tav/foundation/ucstr.h"

namespace {

// Gives both string classes the same work. The append cases start from an empty string on each
// iteration, so growth and destruction are timed too. The copy and assign cases build their
// sources before the loop, at 16 and 4096 units, which shows whether the cost follows the length.
constexpr int kUnits = 100000;

void BM_UcStrAppendOneUnitAtATime(benchmark::State& state) {
  for (auto _ : state) {
    CTavUcStr s;
    // Cycles through a to z: i = 27 gives 27 % 26 = 1, so b.
    for (int i = 0; i < kUnits; ++i) s.Append(char16_t(u'a' + i % 26));
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_UcStrAppendOneUnitAtATime);

void BM_U16StringAppendOneUnitAtATime(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < kUnits; ++i) s.push_back(char16_t(u'a' + i % 26));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_U16StringAppendOneUnitAtATime);

// length must not be negative: the cast would turn it into a huge size.
std::u16string Source(int64_t length) { return std::u16string(size_t(length), u'x'); }

void BM_UcStrCopy(benchmark::State& state) {
  CTavUcStr source(Source(state.range(0)).c_str());
  for (auto _ : state) {
    CTavUcStr copy(source);
    benchmark::DoNotOptimize(copy.Text());
  }
}
BENCHMARK(BM_UcStrCopy)->Arg(16)->Arg(4096);

void BM_U16StringCopy(benchmark::State& state) {
  std::u16string source = Source(state.range(0));
  for (auto _ : state) {
    std::u16string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_U16StringCopy)->Arg(16)->Arg(4096);

void BM_UcStrAssign(benchmark::State& state) {
  CTavUcStr a(Source(state.range(0)).c_str());
  CTavUcStr b(u"other text");
  CTavUcStr target;
  for (auto _ : state) {
    target = a;
    // Switching back to b makes the next pass replace a different text again; one iteration is
    // thus two assignments.
    target = b;
    benchmark::DoNotOptimize(target.Text());
  }
}
BENCHMARK(BM_UcStrAssign)->Arg(16)->Arg(4096);

void BM_U16StringAssign(benchmark::State& state) {
  std::u16string a = Source(state.range(0));
  std::u16string b = u"other text";
  std::u16string target;
  for (auto _ : state) {
    target = a;
    target = b;
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(BM_U16StringAssign)->Arg(16)->Arg(4096);

}  // namespace
