// Benchmarks of initialization-file lookups beside a std::map lookup of the
// same keys: each CTavIniFile or CTavProfile lookup runs the file search and
// reads the file's time, as every lookup of the library does; the model is
// parsed once.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"

namespace {

constexpr int kSections = 20;
constexpr int kKeys = 10;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A TAV.INI of kSections sections of kKeys keys in a directory of its own,
// dated in the past so that a parsed model counts as settled.
struct Fixture {
  std::string dir;
  std::string path;
  std::map<std::string, std::string> map;
  Fixture() {
    char pattern[] = "/tmp/tav-ini-bench-XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/tav.ini";
    std::ofstream out(path, std::ios::binary);
    for (int s = 0; s < kSections; ++s) {
      out << "[Section" << s << "]\r\n";
      for (int k = 0; k < kKeys; ++k) {
        out << "Key" << k << " = value " << s << "." << k << "\r\n";
        map[Lower("Section" + std::to_string(s) + "\n" + "Key" + std::to_string(k))] =
            "value " + std::to_string(s) + "." + std::to_string(k);
      }
    }
    out.close();
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    TavSetSearchPath(dir.c_str());
  }
  ~Fixture() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_IniFileGetValue(benchmark::State& state) {
  TheFixture();
  CTavIniFile ini;
  CTavUcStr section(u"section17"), key(u"KEY5"), value;
  for (auto _ : state) {
    if (!ini.GetValue(section, key, &value)) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(value.Text());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniFileGetValue);

void BM_ProfileGetValue(benchmark::State& state) {
  CTavProfile profile(TheFixture().path.c_str());
  CTavUcStr section(u"section17"), key(u"KEY5"), value;
  for (auto _ : state) {
    if (!profile.GetValue(section, key, &value)) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(value.Text());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileGetValue);

// Baseline: the same lookup in memory, without the case-insensitive compare
// of UTF-16 text (the key is lower-cased on the way in) and without a search.
void BM_StdMapLookup(benchmark::State& state) {
  const auto& map = TheFixture().map;
  std::string section = "section17", key = "KEY5";
  for (auto _ : state) {
    auto it = map.find(Lower(section + "\n" + key));
    if (it == map.end()) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(it->second.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapLookup);

}  // namespace
