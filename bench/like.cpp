// Benchmark of CTavChar::Like beside std::regex_match of the equivalent
// regular expression on the same text. std::regex backtracks: on
// '%a%a%a%a%b' (".*a.*a.*a.*a.*b") against n 'a's it tries the splits of
// the text among the ".*"s, a time that grows by a high power of n (about 40
// times for each doubling of n), so its runs stop at 64 characters. LIKE's
// matcher is bounded by (n + 1) x (pattern + 1) steps and also runs the full
// 256-character case.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"

namespace {

CTavChar Varying(const std::u16string& text) {
  CTavChar v(CTavChar::kMaxLength);
  v.SetVarying();
  v.SetString(CTavUcStr(text.c_str()));
  return v;
}

struct LikeCase {
  const char16_t* pattern;
  const char* regex;
};

// 0: the adversarial pattern; 1: a prefix; 2: a suffix with one wildcard.
constexpr LikeCase kCases[] = {
    {u"%a%a%a%a%b", ".*a.*a.*a.*a.*b"},
    {u"aaa%", "aaa.*"},
    {u"%a_a", ".*a.a"},
};

std::u16string Text(int64_t n) { return std::u16string(size_t(n), u'a'); }

void BM_Like(benchmark::State& state) {
  const LikeCase& c = kCases[state.range(0)];
  const CTavChar text = Varying(Text(state.range(1)));
  const CTavChar pattern = Varying(c.pattern);
  CTavChar escape(1);
  escape.SetString(CTavUcStr(u""));
  for (auto _ : state) benchmark::DoNotOptimize(text.Like(pattern, escape));
}

void BM_Regex(benchmark::State& state) {
  const LikeCase& c = kCases[state.range(0)];
  const std::string text(size_t(state.range(1)), 'a');
  const std::regex re(c.regex);
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_match(text, re));
}

}  // namespace

BENCHMARK(BM_Like)->ArgsProduct({{0, 1, 2}, {16, 32, 64, 256}});
BENCHMARK(BM_Regex)->ArgsProduct({{0, 1, 2}, {16, 32, 64}});
