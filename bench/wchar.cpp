// Benchmarks of the wide-character tables over one mixed text (ASCII,
// Latin-1, Greek, Cyrillic, CJK, base letters with combining marks): class
// tests, case mapping and TavWcsNextChar, each beside ICU on the same text
// (u_isalpha, u_toupper, NFC normalization).
#include <benchmark/benchmark.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>

#include "tav/foundation/msgfile.h"
#include "tav/foundation/wchar.h"

namespace {

// The tables are loaded once for the process, unless the library start has
// loaded them already.
bool EnsureTables() {
  // The initializer runs once and its answer is kept, a failure included: after a failed load
  // every benchmark that needs the tables is skipped without another attempt.
  static const bool loaded = [] {
    if (TavWideTablesLoaded()) return true;
    CTavMsgFile file;
    return file.Open(TAV_FIXTURE_DIR "/../../data/tavloc.xmx") == 1 && TavLoadWideTablesFrom(&file) == 1;
  }();
  return loaded;
}

const std::u16string& Text() {
  static const std::u16string text = [] {
    const std::u16string piece =
        u"The quick brown fox, 1234! Gr\u00fc\u00dfe aus K\u00f6ln; \u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5; "
        u"\u041f\u0440\u0438\u0432\u0435\u0442; \u4f60\u597d\u4e16\u754c; cafe\u0301 nai\u0308ve A\u030a\u0301 ";
    std::u16string t;
    while (t.size() < 64 * 1024) t += piece;
    // Whole pieces are appended, so the text ends at or a little above 65536 units and no base
    // letter is cut off from its marks.
    return t;
  }();
  return text;
}

void BM_TavIsWAlpha(benchmark::State& state) {
  if (!EnsureTables()) return state.SkipWithError("no tables");
  const std::u16string& text = Text();
  for (auto _ : state) {
    int n = 0;
    // The test against 0 counts each letter once, whatever nonzero value the call answers.
    for (char16_t u : text) n += TavIsWAlpha(u) != 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_TavIsWAlpha);

void BM_IcuIsAlpha(benchmark::State& state) {
  const std::u16string& text = Text();
  for (auto _ : state) {
    int n = 0;
    // The text has no surrogate pairs, so each unit is a whole code point and can be passed alone.
    for (char16_t u : text) n += u_isalpha(u) != 0;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IcuIsAlpha);

void BM_TavToWUpper(benchmark::State& state) {
  if (!EnsureTables()) return state.SkipWithError("no tables");
  const std::u16string& text = Text();
  // Sized before the loop, so that no allocation is timed.
  std::u16string out(text.size(), u'\0');
  for (auto _ : state) {
    for (size_t i = 0; i < text.size(); ++i) out[i] = TavToWUpper(text[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_TavToWUpper);

void BM_IcuToUpper(benchmark::State& state) {
  const std::u16string& text = Text();
  std::u16string out(text.size(), u'\0');
  for (auto _ : state) {
    for (size_t i = 0; i < text.size(); ++i) out[i] = char16_t(u_toupper(text[i]));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IcuToUpper);

void BM_TavWcsNextChar(benchmark::State& state) {
  if (!EnsureTables()) return state.SkipWithError("no tables");
  const std::u16string& text = Text();
  std::u16string out(text.size(), u'\0');
  for (auto _ : state) {
    size_t n = 0;
    // Each call must move p on by at least one unit: that ends the loop at the terminator and
    // keeps n within out.
    for (const char16_t* p = text.c_str(); *p;) out[n++] = TavWcsNextChar(&p);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(n);
  }
  // Counts units read, not the n written, so the rate compares with BM_IcuNfc.
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_TavWcsNextChar);

void BM_IcuNfc(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return state.SkipWithError("no NFC instance");
  const std::u16string& text = Text();
  // This constructor copies the text, which is why it stands outside the timed loop.
  const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
  for (auto _ : state) {
    // Builds a new string on each pass, so its allocation is timed, while BM_TavWcsNextChar writes
    // into a ready buffer.
    icu::UnicodeString out = nfc->normalize(source, status);
    benchmark::DoNotOptimize(out.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IcuNfc);

}  // namespace
