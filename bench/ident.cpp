// Benchmarks of word classification, the lexer's step for every word: the
// binary search of the reserved-word table against a hash map of the same
// words (upper-cased keys), over a mix of reserved words and names.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tav/foundation/ucstr.h"
#include "tav/values/ident.h"

namespace {

const std::vector<CTavUcStr>& Words() {
  static const std::vector<CTavUcStr> words = [] {
    std::vector<CTavUcStr> w;
    const char* const sample[] = {"select", "customer_id", "FROM", "orders", "where", "Amount", "and",
                                  "zone", "absolute", "x1", "GROUP", "by", "region", "having", "count"};
    for (const char* s : sample) w.emplace_back(s);
    return w;
  }();
  return words;
}

void BM_ReservedWordCode(benchmark::State& state) {
  const std::vector<CTavUcStr>& words = Words();
  for (auto _ : state) {
    for (const CTavUcStr& w : words) benchmark::DoNotOptimize(TavReservedWordCode(w));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_ReservedWordCode);

// Baseline: upper-case the word (ASCII), then one hash lookup.
void BM_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::u16string, int32_t> map;
  for (int32_t i = 0; i < kTavReservedWordCount; ++i) {
    std::u16string key;
    for (const char* p = kTavReservedWords[i]; *p; ++p) key.push_back(static_cast<char16_t>(*p));
    map.emplace(key, kTavReservedWordCodes[i]);
  }
  const std::vector<CTavUcStr>& words = Words();
  std::u16string key;
  for (auto _ : state) {
    for (const CTavUcStr& w : words) {
      key.assign(w.Text(), static_cast<size_t>(w.Length()));
      for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      }
      auto it = map.find(key);
      benchmark::DoNotOptimize(it == map.end() ? kTavNotReserved : it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_HashMapLookup);

void BM_MustDelimit(benchmark::State& state) {
  const std::vector<CTavUcStr>& words = Words();
  for (auto _ : state) {
    for (const CTavUcStr& w : words) benchmark::DoNotOptimize(TavMustDelimit(w));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_MustDelimit);

}  // namespace
