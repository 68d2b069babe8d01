// Benchmark of the character-set conversions: narrow text to UTF-16 and
// back for a single-byte set (cp1252) and a double-byte set (cp932), each
// beside glibc's iconv converting the same text in the same binary.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"

namespace {

// The set, loaded from the fixture's TAV.INI and its data directory (as the
// library start would find them).
const CTavCharSet* LoadSet(const char* name) {
  setenv("TAV", TAV_FIXTURE_DIR, 1);
  // A search path that is already set is kept, so the INI file is read only while the path is
  // still empty.
  if (!*TavSearchPath()) {
    CTavIniFile ini;
    CTavUcStr path;
    if (ini.GetValue("TAV", "Path", &path)) {
      // One byte more than the converted length, for the terminator.
      std::vector<char> narrow(size_t(path.MbLength()) + 1);
      path.ToMb(narrow.data(), int32_t(narrow.size()));
      TavSetSearchPath(narrow.data());
    }
  }
  return TavGetCharSet(name);
}

// About 40000 units of text in the set: the encodable units of a sample of
// typical characters, repeated.
struct Text {
  // Both members hold the same text, so each direction can use one as input and the other to size
  // its output.
  std::u16string wide;
  std::string narrow;
};

Text MakeText(const CTavCharSet* set, bool doubleByte) {
  std::u16string sample;
  if (doubleByte) {
    // Kana, kanji and ASCII, as Japanese text mixes them.
    for (char16_t u = 0x3041; u < 0x3094; ++u) sample.push_back(u);
    // Adds the 256 code points from U+4E00 to U+4EFF. Those that the set cannot encode are dropped
    // by the filter below.
    for (char16_t u = 0x4E00; u < 0x4F00; ++u) sample.push_back(u);
    sample += u"SELECT name FROM customers WHERE id = 42; ";
  } else {
    sample = u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, na\u00efve fa\u00e7ade \u20ac 12,50 - \u00c5ngstr\u00f6m \u00df ";
    sample += u"SELECT name FROM customers WHERE id = 42; ";
  }
  // TavUcCharToMb gives a negative result for a unit the set cannot encode. The ASCII part of the
  // sample keeps this string from being empty, which the loop that repeats it needs in order to
  // end.
  std::u16string kept;
  for (char16_t u : sample)
    if (TavUcCharToMb(u, set) >= 0) kept.push_back(u);
  Text t;
  while (t.wide.size() < 40000) t.wide += kept;
  // Whole copies are appended until 40000 units are reached, so the text runs slightly over: the
  // cp1252 sample has 95 units, and 422 copies make 40090. The narrow string is then sized by
  // measuring the conversion first, and the extra 1 in the next call is room for the terminator.
  t.narrow.resize(size_t(TavUcMbLength(t.wide.c_str(), -1, set)));
  TavUcToMb(t.narrow.data(), int32_t(t.narrow.size()) + 1, t.wide.c_str(), -1, set);
  return t;
}

void TavToUtf16(benchmark::State& state, const char* name, bool doubleByte) {
  const CTavCharSet* set = LoadSet(name);
  if (!set) {
    state.SkipWithError("set not loaded");
    return;
  }
  Text t = MakeText(set, doubleByte);
  std::vector<char16_t> out(t.wide.size() + 1);
  for (auto _ : state) {
    int32_t n = TavMbToUc(out.data(), int32_t(out.size()), t.narrow.data(), int32_t(t.narrow.size()), set);
    benchmark::DoNotOptimize(n);
  }
  // Counts narrow bytes although the output is UTF-16, so that throughput can be compared between
  // directions and with iconv.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.narrow.size()));
}

void TavFromUtf16(benchmark::State& state, const char* name, bool doubleByte) {
  const CTavCharSet* set = LoadSet(name);
  if (!set) {
    state.SkipWithError("set not loaded");
    return;
  }
  Text t = MakeText(set, doubleByte);
  std::vector<char> out(t.narrow.size() + 1);
  for (auto _ : state) {
    int32_t n = TavUcToMb(out.data(), int32_t(out.size()), t.wide.data(), int32_t(t.wide.size()), set);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.narrow.size()));
}

// iconv over the same text; bytes counted on the narrow side as above.
void IconvConvert(benchmark::State& state, const char* name, const char* iconvName, bool doubleByte, bool toWide) {
  // The set is needed here too, because MakeText uses it to build the same text that the library's
  // own benchmarks convert.
  const CTavCharSet* set = LoadSet(name);
  if (!set) {
    state.SkipWithError("set not loaded");
    return;
  }
  Text t = MakeText(set, doubleByte);
  // iconv_open takes the target first, then the source. Naming the byte order keeps iconv from
  // writing a byte order mark, and it matches how char16_t lies in memory on a little-endian
  // machine.
  iconv_t cd = toWide ? iconv_open("UTF-16LE", iconvName) : iconv_open(iconvName, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // iconv works on bytes, so the wide text is passed as its raw storage, two bytes per unit.
  std::string in = toWide ? t.narrow : std::string(reinterpret_cast<const char*>(t.wide.data()), t.wide.size() * 2);
  // Large enough for either direction: the sum covers the UTF-16 form and the narrow form
  // together.
  std::vector<char> out(t.wide.size() * 2 + t.narrow.size() + 16);
  for (auto _ : state) {
    // Null arguments put the descriptor back into its initial state, so no pass depends on the one
    // before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances both pointers and lowers both counts as it converts, so they are set afresh
    // for each pass; otherwise the second would find no input left.
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(r);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.narrow.size()));
}

// In these wrappers the first flag picks the Japanese sample for the double-byte set, and the last
// flag of the iconv calls picks the direction, true being towards UTF-16.
void BM_Cp1252ToUtf16_Tav(benchmark::State& s) { TavToUtf16(s, "cp1252", false); }
void BM_Cp1252ToUtf16_Iconv(benchmark::State& s) { IconvConvert(s, "cp1252", "CP1252", false, true); }
void BM_Utf16ToCp1252_Tav(benchmark::State& s) { TavFromUtf16(s, "cp1252", false); }
void BM_Utf16ToCp1252_Iconv(benchmark::State& s) { IconvConvert(s, "cp1252", "CP1252", false, false); }
void BM_Cp932ToUtf16_Tav(benchmark::State& s) { TavToUtf16(s, "cp932", true); }
void BM_Cp932ToUtf16_Iconv(benchmark::State& s) { IconvConvert(s, "cp932", "CP932", true, true); }
void BM_Utf16ToCp932_Tav(benchmark::State& s) { TavFromUtf16(s, "cp932", true); }
void BM_Utf16ToCp932_Iconv(benchmark::State& s) { IconvConvert(s, "cp932", "CP932", true, false); }

BENCHMARK(BM_Cp1252ToUtf16_Tav);
BENCHMARK(BM_Cp1252ToUtf16_Iconv);
BENCHMARK(BM_Utf16ToCp1252_Tav);
BENCHMARK(BM_Utf16ToCp1252_Iconv);
BENCHMARK(BM_Cp932ToUtf16_Tav);
BENCHMARK(BM_Cp932ToUtf16_Iconv);
BENCHMARK(BM_Utf16ToCp932_Tav);
BENCHMARK(BM_Utf16ToCp932_Iconv);

}  // namespace
