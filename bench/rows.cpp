// Rows of 10 and of 200 mixed columns sent as a target array (the form a
// fetched row travels in) and read back, beside a baseline that copies the
// same column texts and bytes length-prefixed into a buffer and back into
// strings. The wide row shows that reading a record costs one walk of its
// items, not one per item read. A row is also written once into a block
// without its sizing pass, the way a driver's reply now goes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

namespace {

// Of every 10 columns: CHARACTER(20) x4, CHARACTER VARYING(40) x4,
// BIT(16) x2, with values.
struct Row {
  explicit Row(int count) : columns(count) {
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<CTavValue> type;
      if (i % 10 < 4) type.reset(new CTavChar(20));
      else if (i % 10 < 8) {
        auto* v = new CTavChar(40);
        v->SetVarying();
        type.reset(v);
      } else {
        type.reset(new CTavBit(16));
      }
      CTavColDsc* column = columns.At(i);
      column->SetName(CTavIdent(CTavUcStr(("COL" + std::to_string(i)).c_str())));
      column->SetType(type.get());
    }
    targets.reset(columns.MakeTargets());
    for (int i = 0; i < count; ++i) {
      CTavValue* value = targets->At(i)->Column()->Type()->Clone();
      if (i % 10 < 8) {
        std::string text = "value " + std::to_string(i * 7919) + " of column " + std::to_string(i);
        value->SetString(CTavUcStr(text.c_str()));
        texts.push_back(text);
      } else {
        static_cast<CTavBit*>(value)->SetHexText("A55A", 4, nullptr);
        texts.push_back("\xA5\x5A");
      }
      targets->At(i)->SetBound(value);
    }
  }
  CTavColumnArray columns;
  std::unique_ptr<CTavTargetArray> targets;
  std::vector<std::string> texts;
};

void BM_TargetArrayMarshalAndUnmarshal(benchmark::State& state) {
  Row row(int(state.range(0)));
  std::unique_ptr<CTavTargetArray> received(row.columns.MakeTargets());
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    buffer.resize(row.targets->MarshalSize());
    row.targets->Marshal(buffer.data(), uint32_t(buffer.size()));
    if (!received->Unmarshal(buffer.data(), uint32_t(buffer.size()))) state.SkipWithError("unmarshal failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_row"] = double(buffer.size());
}
BENCHMARK(BM_TargetArrayMarshalAndUnmarshal)->Arg(10)->Arg(200);

// As a fetched row now travels: written once into a block that holds it
// (the driver sizes no reply that fits its connection's block), then read.
void BM_TargetArrayIntoBlockAndUnmarshal(benchmark::State& state) {
  Row row(int(state.range(0)));
  std::unique_ptr<CTavTargetArray> received(row.columns.MakeTargets());
  std::vector<uint8_t> block(65535);
  uint32_t size = 0;
  for (auto _ : state) {
    size = row.targets->Marshal(block.data(), uint32_t(block.size()));
    if (!received->Unmarshal(block.data(), size)) state.SkipWithError("unmarshal failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_row"] = double(size);
}
BENCHMARK(BM_TargetArrayIntoBlockAndUnmarshal)->Arg(10)->Arg(200);

void BM_BaselineLengthPrefixedCopy(benchmark::State& state) {
  const int count = int(state.range(0));
  Row row(count);
  std::vector<uint8_t> buffer;
  std::vector<std::string> back(static_cast<size_t>(count));
  for (auto _ : state) {
    buffer.clear();
    for (const std::string& t : row.texts) {
      const uint32_t n = uint32_t(t.size());
      const uint8_t* len = reinterpret_cast<const uint8_t*>(&n);
      buffer.insert(buffer.end(), len, len + 4);
      buffer.insert(buffer.end(), t.begin(), t.end());
    }
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t n;
      std::memcpy(&n, buffer.data() + at, 4);
      back[size_t(i)].assign(reinterpret_cast<const char*>(buffer.data() + at + 4), n);
      at += 4 + n;
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineLengthPrefixedCopy)->Arg(10)->Arg(200);

}  // namespace
