// Posting a condition into the diagnostics area (22001 is posted once per
// truncated value, so this sits on the path of every such store), beside a
// baseline that appends the same code, state and text to a std::vector.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"

namespace {

void BM_PostCondition(benchmark::State& state) {
  CTavDDA area;
  area.Create(10);
  for (auto _ : state) {
    area.PostCode(kTavStringTruncation);
    if (area.Count() == 10) area.Clear();
  }
}

struct PlainRecord {
  uint32_t code;
  char state[8];
  std::u16string text;
};

void BM_VectorAppendBaseline(benchmark::State& state) {
  std::vector<PlainRecord> records;
  records.reserve(10);
  for (auto _ : state) {
    records.push_back({kTavStringTruncation, "22001", u"string data, right truncation"});
    if (records.size() == 10) records.clear();
    benchmark::DoNotOptimize(records.data());
  }
}

void BM_MarshalAreaWithTwoConditions(benchmark::State& state) {
  CTavDDA area;
  area.Create(10);
  area.PostCode(kTavStringTruncation);
  area.PostCode(0x220C);
  std::vector<uint8_t> buffer(area.MarshalSize());
  for (auto _ : state) {
    uint32_t size = area.MarshalSize();
    benchmark::DoNotOptimize(area.Marshal(buffer.data(), size));
  }
}

}  // namespace

BENCHMARK(BM_PostCondition);
BENCHMARK(BM_VectorAppendBaseline);
BENCHMARK(BM_MarshalAreaWithTwoConditions);

namespace {
void BM_ConditionTextOnly(benchmark::State& state) {
  for (auto _ : state) {
    CTavUcStr text;
    TavConditionText(kTavStringTruncation, &text);
    benchmark::DoNotOptimize(text.Text());
  }
}
}  // namespace
BENCHMARK(BM_ConditionTextOnly);
