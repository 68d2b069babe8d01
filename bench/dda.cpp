// Posting a condition into the diagnostics area (22001 is posted once per
// truncated value, so this sits on the path of every such store), beside a
// baseline that appends the same code, state and text to a std::vector;
// and areas read back as a client reads its replies, beside a copy of the
// same bytes (below).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/protocol/descarray.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"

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

// An area read back as a client reads each reply, beside a baseline that
// copies the same record's bytes out and back (the least any reading of
// them costs): one with two conditions and their texts, and a fetch reply
// (command 35 of a declared cursor, statement 18) with the targets of a
// row of NUMERIC(8), CHARACTER(12), NUMERIC(6), read into the area of the
// receiving cursor, which holds the same columns and targets.
namespace {

struct ReplyAreas {
  CTavDDA sent, received;
  std::vector<uint8_t> record;

  explicit ReplyAreas(bool fetch) {
    sent.Create(50);
    received.Create(50);
    if (fetch) {
      for (CTavDDA* area : {&sent, &received}) {
        area->SetCommandCode(35);
        area->SetStatementCode(18);
        TavCreateColumns(*area, 3);
        CTavNumeric id(8), qty(6);
        CTavChar name(12);
        TavGetColumn(*area, 0)->SetType(&id);
        TavGetColumn(*area, 1)->SetType(&name);
        TavGetColumn(*area, 2)->SetType(&qty);
        area->MakeTargets();
      }
      TavGetTarget(sent, 0)->Bound()->SetLong(4711);
      TavGetTarget(sent, 1)->Bound()->SetString(CTavUcStr("ITEM004711  "));
      TavGetTarget(sent, 2)->Bound()->SetLong(977);
    } else {
      sent.PostCode(kTavStringTruncation);
      sent.PostCode(0x220C);
    }
    record.resize(sent.MarshalSize());
    sent.Marshal(record.data(), uint32_t(record.size()));
  }
};

void ReadReply(benchmark::State& state, bool fetch) {
  ReplyAreas areas(fetch);
  for (auto _ : state) {
    if (!areas.received.Unmarshal(areas.record.data(), uint32_t(areas.record.size())))
      return state.SkipWithError("unmarshal failed");
    areas.received.Clear();
  }
  state.counters["bytes"] = double(areas.record.size());
}

void WriteAndReadReply(benchmark::State& state, bool fetch) {
  ReplyAreas areas(fetch);
  std::vector<uint8_t> block(65535);
  for (auto _ : state) {
    const uint32_t size = areas.sent.Marshal(block.data(), uint32_t(block.size()));
    if (!areas.received.Unmarshal(block.data(), size)) return state.SkipWithError("unmarshal failed");
    areas.received.Clear();
  }
  state.counters["bytes"] = double(areas.record.size());
}

void CopyRecordBytes(benchmark::State& state, bool fetch) {
  ReplyAreas areas(fetch);
  std::vector<uint8_t> block(65535), back(65535);
  for (auto _ : state) {
    const uint32_t size = uint32_t(areas.record.size());
    std::memcpy(block.data(), &size, 4);
    std::memcpy(block.data() + 4, areas.record.data(), size);
    uint32_t n = 0;
    std::memcpy(&n, block.data(), 4);
    std::memcpy(back.data(), block.data() + 4, n);
    benchmark::DoNotOptimize(back.data());
  }
  state.counters["bytes"] = double(areas.record.size());
}

void BM_UnmarshalAreaWithTwoConditions(benchmark::State& state) { ReadReply(state, false); }
void BM_MarshalAndUnmarshalAreaWithTwoConditions(benchmark::State& state) { WriteAndReadReply(state, false); }
void BM_BaselineCopyAreaWithTwoConditions(benchmark::State& state) { CopyRecordBytes(state, false); }
void BM_UnmarshalFetchReply(benchmark::State& state) { ReadReply(state, true); }
void BM_MarshalAndUnmarshalFetchReply(benchmark::State& state) { WriteAndReadReply(state, true); }
void BM_BaselineCopyFetchReply(benchmark::State& state) { CopyRecordBytes(state, true); }

}  // namespace

BENCHMARK(BM_UnmarshalAreaWithTwoConditions);
BENCHMARK(BM_MarshalAndUnmarshalAreaWithTwoConditions);
BENCHMARK(BM_BaselineCopyAreaWithTwoConditions);
BENCHMARK(BM_UnmarshalFetchReply);
BENCHMARK(BM_MarshalAndUnmarshalFetchReply);
BENCHMARK(BM_BaselineCopyFetchReply);
