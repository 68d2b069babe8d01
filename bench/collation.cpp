// Benchmarks of collations: padded comparison and sort keys of our
// generated collations beside ICU's collator on the same strings
// (ucol_strcoll, ucol_getSortKey): latin_ci against ICU at secondary
// strength, latin_ai against primary strength, and the plain "unicode".
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"

namespace {

// Words with accents, ligatures and mixed case, joined into short phrases
// by a fixed pseudo-random sequence, so every run compares the same texts.
std::vector<std::u16string> Texts() {
  // Twenty entries, several of them pairs that differ only in case or accents, such as café and
  // Café or Zürich and zurich. The last holds a soft hyphen (U+00AD) inside the word.
  const char16_t* words[] = {u"Stra\u00DFe",  u"caf\u00E9",   u"Caf\u00E9",   u"\u00C6sop",     u"\u0153uvre",
                             u"\u00E9t\u00E9", u"ETE",          u"Z\u00FCrich", u"zurich",        u"Ni\u00F1o",
                             u"nino",          u"Chile",        u"llama",       u"\u0141\u00F3d\u017A", u"lodz",
                             u"apple",         u"Apfel",        u"\u00C5ngstr\u00F6m", u"angstrom", u"co\u00ADop"};
  std::vector<std::u16string> texts;
  uint32_t state = 12345;
  // The count must stay a power of two, because the benchmark loops wrap their index with a mask
  // of size() - 1 instead of a division.
  for (int i = 0; i < 1024; ++i) {
    std::u16string t;
    for (int w = 0; w < 3; ++w) {
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The word is picked
      // from the upper 16 bits because the low bits of such a sequence repeat after short periods.
      // The first step gives state 3554416254, shifted 54236, and 54236 % 20 = 16, so the first
      // word is "Apfel".
      state = state * 1103515245u + 12345u;
      if (w) t += u' ';
      t += words[(state >> 16) % std::size(words)];
    }
    texts.push_back(t);
  }
  return texts;
}

const std::vector<std::u16string>& Data() {
  // Built once on the first call and then shared. Callers fetch it before their timed loop, so
  // building the texts is not measured.
  static const std::vector<std::u16string> texts = Texts();
  return texts;
}

// The generated collations are found through the fixture's TAV.INI and the
// search path it configures (the library start sets it when it runs).
const CTavCollation* Collation(const char* name) {
  TavBenchUseFixture();
  return TavGetCollation(name);
}

UCollator* IcuCollator(UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* coll = ucol_open("", &status);
  // U_FAILURE lets ICU's warning codes pass and stops only on errors. The caller owns the collator
  // returned and must close it with ucol_close.
  if (U_FAILURE(status)) return nullptr;
  ucol_setStrength(coll, strength);
  return coll;
}

void TavCompare(benchmark::State& state, const char* name) {
  const CTavCollation* coll = Collation(name);
  if (!coll) {
    state.SkipWithError("collation not found");
    return;
  }
  const auto& texts = Data();
  size_t i = 0;
  for (auto _ : state) {
    // Each text is compared with its successor, and both indexes wrap: at i = 1023 the pair is
    // 1023 and 0, at i = 1024 it is 0 and 1.
    const size_t j = i & (texts.size() - 1);
    benchmark::DoNotOptimize(TavCollCompare(coll, texts[j].c_str(), texts[(j + 1) & (texts.size() - 1)].c_str()));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void IcuCompare(benchmark::State& state, UColAttributeValue strength) {
  UCollator* coll = IcuCollator(strength);
  if (!coll) {
    state.SkipWithError("ICU collator not available");
    return;
  }
  const auto& texts = Data();
  size_t i = 0;
  for (auto _ : state) {
    const size_t j = i & (texts.size() - 1);
    const std::u16string& a = texts[j];
    const std::u16string& b = texts[(j + 1) & (texts.size() - 1)];
    // ICU gets explicit lengths here, whereas TavCollCompare is handed only the string pointers.
    benchmark::DoNotOptimize(ucol_strcoll(coll, a.c_str(), int32_t(a.size()), b.c_str(), int32_t(b.size())));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  ucol_close(coll);
}

void TavTransform(benchmark::State& state, const char* name) {
  const CTavCollation* coll = Collation(name);
  if (!coll) {
    state.SkipWithError("collation not found");
    return;
  }
  const auto& texts = Data();
  // Capacity is counted in 16-bit units, not bytes. The longest phrase is three 8-unit words and
  // two blanks, 26 units.
  std::vector<uint16_t> key(1024);
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& t = texts[i & (texts.size() - 1)];
    benchmark::DoNotOptimize(TavCollTransform(coll, t.c_str(), key.data(), int32_t(key.size())));
    // Makes the compiler treat the key buffer as read, so the stores into it cannot be dropped.
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void IcuSortKey(benchmark::State& state, UColAttributeValue strength) {
  UCollator* coll = IcuCollator(strength);
  if (!coll) {
    state.SkipWithError("ICU collator not available");
    return;
  }
  const auto& texts = Data();
  // ICU counts this capacity in bytes, so 2048 matches the 1024 16-bit units of TavTransform.
  std::vector<uint8_t> key(2048);
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& t = texts[i & (texts.size() - 1)];
    benchmark::DoNotOptimize(ucol_getSortKey(coll, t.c_str(), int32_t(t.size()), key.data(), int32_t(key.size())));
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  ucol_close(coll);
}

}  // namespace

BENCHMARK_CAPTURE(TavCompare, unicode, "unicode");
// Secondary strength ignores case but still separates accents; primary ignores both. Each ICU run
// is registered right after the collation it is measured against, so their results are listed
// together.
BENCHMARK_CAPTURE(TavCompare, latin_ci, "latin_ci");
BENCHMARK_CAPTURE(IcuCompare, secondary, UCOL_SECONDARY);
BENCHMARK_CAPTURE(TavCompare, latin_ai, "latin_ai");
BENCHMARK_CAPTURE(IcuCompare, primary, UCOL_PRIMARY);
BENCHMARK_CAPTURE(TavTransform, latin_ci, "latin_ci");
BENCHMARK_CAPTURE(IcuSortKey, secondary, UCOL_SECONDARY);
BENCHMARK_CAPTURE(TavTransform, latin_ai, "latin_ai");
BENCHMARK_CAPTURE(IcuSortKey, primary, UCOL_PRIMARY);
