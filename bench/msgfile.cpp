// Benchmark: message fetch latency from a message file, hot (slots cached)
// and cold (every fetch evicts and reads a slot from the file again), beside
// a std::unordered_map lookup of the same texts copied out as the baseline.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "tav/foundation/msgfile.h"
#include "tav/foundation/ucstr.h"
#include "tools/xmxwriter.h"

namespace {

constexpr int32_t kMessages = 320;  // 20 slots of 16 records

std::string MessageText(int32_t n) { return "condition text number " + std::to_string(n) + " of the library"; }

// Writes a message file of kMessages texts of kind 1 and answers its path.
std::string WriteFile(uint32_t memoryLimit) {
  xmx::Writer w;
  w.recordsPerSlot = 16;
  w.memoryLimit = memoryLimit;
  for (int32_t n = 1; n <= kMessages; ++n) w.AddText(1, n, MessageText(n), nullptr);
  std::vector<uint8_t> image;
  std::string error;
  if (!w.Build(&image, &error)) return {};
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tav-bench-" + std::to_string(::getpid()) + "-" + std::to_string(memoryLimit) + ".xmx"))
                               .string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return path;
}

// Message numbers visited: consecutive lookups fall in different slots.
int32_t Visit(int64_t i) { return 1 + static_cast<int32_t>((i * 17) % kMessages); }

void BM_MsgFileGetTextHot(benchmark::State& state) {
  const std::string path = WriteFile(kTavXmxNoLimit);
  CTavMsgFile file;
  if (!file.Open(path.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  CTavUcStr out;
  for (int32_t n = 1; n <= kMessages; ++n) file.GetText(1, n, &out);  // load every slot
  int64_t i = 0;
  for (auto _ : state) {
    file.GetText(1, Visit(i++), &out);
    benchmark::DoNotOptimize(out.Text());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_MsgFileGetTextHot);

void BM_MsgFileGetRecordHot(benchmark::State& state) {
  const std::string path = WriteFile(kTavXmxNoLimit);
  CTavMsgFile file;
  if (!file.Open(path.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  for (int32_t n = 1; n <= kMessages; ++n) file.GetRecord(1, n);
  int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(file.GetRecord(1, Visit(i++)));
  std::filesystem::remove(path);
}
BENCHMARK(BM_MsgFileGetRecordHot);

void BM_MsgFileGetTextCold(benchmark::State& state) {
  const std::string path = WriteFile(1);  // the limit is reached at once
  CTavMsgFile file;
  if (!file.Open(path.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  CTavUcStr out;
  int64_t i = 0;
  for (auto _ : state) {
    file.GetText(1, Visit(i++), &out);  // unload, read the slot, unscramble
    benchmark::DoNotOptimize(out.Text());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_MsgFileGetTextCold);

// Baseline: the same texts in a hash map, copied out as UTF-16.
void BM_BaselineUnorderedMap(benchmark::State& state) {
  std::unordered_map<int32_t, std::string> map;
  for (int32_t n = 1; n <= kMessages; ++n) map.emplace((1 << 16) | n, MessageText(n));
  CTavUcStr out;
  int64_t i = 0;
  for (auto _ : state) {
    const std::string& text = map.find((1 << 16) | Visit(i++))->second;
    out.Assign(text.c_str(), static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(out.Text());
  }
}
BENCHMARK(BM_BaselineUnorderedMap);

}  // namespace
