// Benchmark of FoxPro index keys: ComputeKey of a three-column expression
// (it runs once per record in CREATE INDEX and PACK), beside hand-written
// code that builds the same key bytes from the same value objects.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"

namespace {

constexpr const char* kExpression = "PARTNO+NAME+DTOS(ADDED)";
constexpr int32_t kPartNo = 8;
constexpr int32_t kName = 24;
constexpr size_t kRows = 1024;

// The character sets and collations are found through the fixture's TAV.INI
// and the search path it configures.
CTavCharSet* Cp1252() {
  TavBenchUseFixture();
  return TavFindCharSet("cp1252");
}

// Rows of PARTNO C(8), NAME C(24), ADDED D from a fixed pseudo-random
// sequence, so every run keys the same data.
struct Rows {
  std::vector<std::unique_ptr<CTavChar>> partNo, name;
  std::vector<std::unique_ptr<CTavDate>> added;
  std::vector<std::vector<CTavValue*>> row;

  Rows() {
    const char* words[] = {"pump", "valve", "gasket", "flange", "bolt", "\xDC" "berwurf", "seal", "pipe"};
    uint32_t state = 4711;
    for (size_t i = 0; i < kRows; ++i) {
      state = state * 1103515245u + 12345u;
      char part[9] = "P0000000";
      for (uint32_t k = 7, v = state % 10000000u; v > 0; --k, v /= 10) part[k] = char('0' + v % 10);
      partNo.emplace_back(new CTavChar(kPartNo));
      partNo.back()->SetBytes(part, 8, TavFindCharSet("cp1252"));
      std::string n = std::string(words[(state >> 8) % 8]) + " " + std::to_string((state >> 12) % 1000);
      name.emplace_back(new CTavChar(kName));
      name.back()->SetBytes(n.data(), int32_t(n.size()), TavFindCharSet("cp1252"));
      added.emplace_back(new CTavDate());
      if (i % 17) added.back()->SetDate(uint16_t(1950 + (state >> 4) % 70), uint16_t(1 + (state >> 9) % 12),
                                        uint16_t(1 + (state >> 13) % 28));
      row.push_back({partNo.back().get(), name.back().get(), added.back().get()});
    }
  }
};

struct Setup {
  CTavDDA area;
  CTavCharSet* set = nullptr;
  CTavFoxColumnList columns;
  std::unique_ptr<Rows> rows;

  Setup() {
    area.Create(20);
    TavSetThreadSlot(1, &area);
    set = Cp1252();
    columns.SetColumnCount(3, set);
    columns.DefineColumn(0, CTavUcStr("PARTNO"), kTavFoxColChar, kPartNo, 0);
    columns.DefineColumn(1, CTavUcStr("NAME"), kTavFoxColChar, kName, 0);
    columns.DefineColumn(2, CTavUcStr("ADDED"), kTavFoxColDate, 8, 0);
    columns.ComputeLayout();
    rows = std::make_unique<Rows>();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ComputeKey(benchmark::State& state) {
  Setup& s = Shared();
  CTavFoxIndexExpr expr;
  int ok = TavTry([&] { return expr.Compile(CTavUcStr(kExpression), &s.columns, 0, s.set, CTavUcStr("")); },
                  [](TavConditionCode) { return 0; });
  if (ok != 1) {
    state.SkipWithError("the expression does not compile");
    return;
  }
  CTavFoxKeyValue key;
  size_t i = 0;
  for (auto _ : state) {
    expr.ComputeKey(s.rows->row[i].data(), 0, kTavFoxKeyOfValues, &key);
    benchmark::DoNotOptimize(key.mBytes);
    if (++i == kRows) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ComputeKey);

// Baseline: the same key by hand: each text padded to its column, the date
// as eight digits (blanks when empty), trailing blanks dropped, converted
// to bytes of the set.
void BM_HandWrittenKey(benchmark::State& state) {
  Setup& s = Shared();
  CTavFoxKeyValue key;
  CTavUcStr text;
  size_t i = 0;
  for (auto _ : state) {
    const auto& row = s.rows->row[i];
    char16_t units[kPartNo + kName + 8];
    int32_t n = 0;
    for (int c = 0; c < 2; ++c) {
      const CTavUcStr& t = static_cast<CTavChar*>(row[size_t(c)])->Text();
      int32_t width = c == 0 ? kPartNo : kName;
      int32_t have = t.Length() < width ? t.Length() : width;
      std::memcpy(units + n, t.Text(), size_t(have) * sizeof(char16_t));
      for (int32_t k = have; k < width; ++k) units[n + k] = u' ';
      n += width;
    }
    auto* date = static_cast<CTavDate*>(row[2]);
    if (date->IsNull()) {
      for (int k = 0; k < 8; ++k) units[n + k] = u' ';
    } else {
      uint32_t v = uint32_t(date->Year()) * 10000u + uint32_t(date->Month()) * 100u + date->Day();
      for (int k = 7; k >= 0; --k, v /= 10) units[n + k] = char16_t(u'0' + v % 10);
    }
    n += 8;
    while (n > 0 && units[n - 1] == u' ') --n;
    text.Assign(units, n > 0 ? n : 1);
    key.mByteCount = n > 0 ? text.ToMb(reinterpret_cast<char*>(key.mBytes), n, s.set) : 0;
    benchmark::DoNotOptimize(key.mBytes);
    if (++i == kRows) i = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HandWrittenKey);

}  // namespace
