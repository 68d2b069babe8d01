// Benchmark: writing a record of 50 mixed items (longs, doubles, short
// texts) with the message writers, sizing pass and writing pass, beside a
// plain memcpy of the same bytes as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tav/foundation/message.h"

namespace {

// By i % 3 the 50 items are 17 longs, 17 doubles and 16 texts.
constexpr int kItems = 50;
// Only items with i % 3 == 2 take a text. Their i % 4 runs 2, 1, 0, 3 and repeats, so each text,
// the empty one included, is written four times.
const char* const kTexts[] = {"name", "CUSTOMER", "", "a somewhat longer text"};

// Both passes go through this function. It must put the same items on each call, because the
// buffer is sized by one pass and filled by another.
void WriteRecord(CTavMessage& m) {
  for (int i = 0; i < kItems; ++i) {
    const uint16_t tag = static_cast<uint16_t>(i);
    switch (i % 3) {
      case 0:
        m.PutLong(tag, i * 7919);
        break;
      case 1:
        m.PutDouble(tag, i * 0.25);
        break;
      default:
        m.PutString(tag, kTexts[i % 4]);
        break;
    }
  }
}

// Attached to no buffer, the message just adds up lengths; the sum is the size the writing pass
// needs.
uint32_t RecordSize() {
  CTavMessage m;
  m.Attach(nullptr);
  WriteRecord(m);
  return m.Length();
}

void BM_MessageSizeAndWrite(benchmark::State& state) {
  std::vector<uint8_t> buffer(RecordSize());
  for (auto _ : state) {
    CTavMessage m;
    m.Attach(nullptr);
    WriteRecord(m);
    const uint32_t size = m.Length();
    // Attaching the buffer switches the same message from measuring to writing. The buffer was
    // allocated before the loop with the same size, as the record does not change.
    m.Attach(buffer.data(), size);
    WriteRecord(m);
    benchmark::DoNotOptimize(buffer.data());
    // Makes the compiler treat the buffer as read here, so the writes cannot be dropped as dead
    // stores.
    benchmark::ClobberMemory();
  }
  // Bytes are counted once per iteration although the record is walked twice, so the rate compares
  // directly with the writing pass and memcpy.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MessageSizeAndWrite);

void BM_MessageSizingPass(benchmark::State& state) {
  for (auto _ : state) {
    CTavMessage m;
    m.Attach(nullptr);
    WriteRecord(m);
    benchmark::DoNotOptimize(m.Length());
  }
}
BENCHMARK(BM_MessageSizingPass);

// The size is known beforehand, so this is the cost of writing without the sizing pass.
void BM_MessageWritingPass(benchmark::State& state) {
  std::vector<uint8_t> buffer(RecordSize());
  for (auto _ : state) {
    CTavMessage m;
    m.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    WriteRecord(m);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MessageWritingPass);

// Baseline: the finished record's bytes copied as one block.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> source(RecordSize());
  {
    // The source is filled with a real record before timing. The block ends the message's life
    // before the copying starts.
    CTavMessage m;
    m.Attach(source.data(), static_cast<uint32_t>(source.size()));
    WriteRecord(m);
  }
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
