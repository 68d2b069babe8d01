// Library start time (drivers start on demand, so a client waits for it),
// beside its parts: one TAV.INI lookup, opening tavloc.xmx, loading the
// wide-character tables, and reading tavloc.xmx whole with stdio, the floor
// of any start that reads the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

namespace {

// Starts the library from the test fixture; false when it does not start.
bool UseFixture(benchmark::State& state) {
  setenv("TAV", TAV_FIXTURE_DIR, 1);
  TavLibShutdown();
  if (TavLibStart()) return true;
  state.SkipWithError("the library does not start from the fixture");
  return false;
}

std::string TavLocPath() { return std::string(TavSearchPath()) + "/tavloc.xmx"; }

void BM_LibraryStart(benchmark::State& state) {
  if (!UseFixture(state)) return;
  for (auto _ : state) {
    TavLibShutdown();
    if (!TavLibStart()) state.SkipWithError("the library stopped starting");
  }
}
BENCHMARK(BM_LibraryStart)->Unit(benchmark::kMicrosecond);

void BM_PartTavIniLookup(benchmark::State& state) {
  if (!UseFixture(state)) return;
  CTavIniFile ini;
  CTavUcStr value;
  for (auto _ : state) benchmark::DoNotOptimize(ini.GetValue("TAV", "Path", &value));
}
BENCHMARK(BM_PartTavIniLookup)->Unit(benchmark::kMicrosecond);

void BM_PartOpenTavLoc(benchmark::State& state) {
  if (!UseFixture(state)) return;
  std::string path = TavLocPath();
  for (auto _ : state) {
    CTavMsgFile file;
    if (!file.Open(path.c_str())) state.SkipWithError("cannot open tavloc.xmx");
  }
}
BENCHMARK(BM_PartOpenTavLoc)->Unit(benchmark::kMicrosecond);

void BM_PartLoadWideTables(benchmark::State& state) {
  if (!UseFixture(state)) return;
  for (auto _ : state) {
    TavFreeWideTables();
    TavLoadWideTables();
  }
}
BENCHMARK(BM_PartLoadWideTables)->Unit(benchmark::kMicrosecond);

void BM_BaselineReadTavLocWithStdio(benchmark::State& state) {
  if (!UseFixture(state)) return;
  std::string path = TavLocPath();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot read tavloc.xmx");
      break;
    }
    size_t total = 0;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BaselineReadTavLocWithStdio)->Unit(benchmark::kMicrosecond);

}  // namespace
