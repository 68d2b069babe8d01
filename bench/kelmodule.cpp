// The module inside the host: opening a drawing of 50,000 points, each
// linked to its own row through one LPN, with the module kel loaded (its
// drawing start registers the LPN and reads every link), beside the host
// opening the same file alone. The host is embedded; the module is the
// shared library the host loads as korv does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/include/qdhost_embed.h"

namespace {

constexpr int kPoints = 50000;

// The hex form of a double's bytes as the drawing file writes a 1004 item.
std::string KeyHex(double v) {
  unsigned char bytes[8];
  std::memcpy(bytes, &v, 8);
  char out[17];
  for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
  return out;
}

// linked.kvd of the module tests with its points replaced by n points
// linked to rows 1..n of its LPN, and without its block. Removed at exit.
std::string DrawingFile() {
  static std::string file = [] {
    std::ifstream in(std::string(KEL_MODULE_TESTS) + "/drawings/linked.kvd");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const size_t points = text.find("object D ");
    const size_t dict = text.find("object F ");
    const size_t block = text.find("object 11 ");
    if (points == std::string::npos || dict == std::string::npos || block == std::string::npos) return std::string();
    std::string head = text.substr(0, points);
    const size_t door = head.find("  entry \"door\"");
    if (door == std::string::npos) return std::string();
    head.erase(door, head.find('\n', door) + 1 - door);
    const size_t seed = head.find("handseed ");
    head.replace(seed, head.find('\n', seed) - seed, "handseed " + std::to_string(100000 + kPoints + 1));
    std::string out = head;
    for (int i = 0; i < kPoints; ++i) {
      char handle[32];
      std::snprintf(handle, sizeof handle, "%X", 0x100 + i);
      out += std::string("object ") + handle + " QdDbPoint owner 7\n  layer \"0\"\n  linetype \"BYLAYER\"\n  colour 256\n"
             "  position " + std::to_string(i) + " 0 0\n  extended-data \"RADIRURID2\"\n    1071 1\n    1002 \"{\"\n"
             "    1071 1\n    1070 0\n    1000 \"L1\"\n    1004 " + KeyHex(i + 1) + "\n    1071 0\n    1002 \"}\"\n";
    }
    out += text.substr(dict, block - dict) + "end\n";
    const std::string path = "/tmp/kelmodule-bench-" + std::to_string(getpid()) + ".kvd";
    std::ofstream(path, std::ios::binary) << out;
    return path;
  }();
  static struct Cleanup {
    ~Cleanup() { std::remove(file.c_str()); }
  } cleanup;
  return file;
}

bool Started() {
  static bool started = [] {
    setenv("TAV", TAV_FIXTURE_DIR, 1);
    QdEmbedStart(false);
    return true;
  }();
  return started;
}

bool ModuleLoaded(bool wanted) {
  static bool loaded = false;
  if (wanted && !loaded) loaded = QdEmbedLoadModule(KEL_MODULE);
  return loaded == wanted;
}

void Open(benchmark::State& state, bool withModule) {
  const std::string file = DrawingFile();
  if (!Started() || file.empty() || !ModuleLoaded(withModule)) {
    state.SkipWithError("the drawing or the module could not be had");
    return;
  }
  for (auto _ : state) {
    if (!QdEmbedRunLine("OPEN " + file, "bench") || QdEmbedFailed() || !QdEmbedDrawing() ||
        QdEmbedDrawing()->objects().size() < static_cast<size_t>(kPoints)) {
      const std::string& t = QdEmbedTranscript();
      state.SkipWithError(("OPEN failed: " + t.substr(t.size() > 400 ? t.size() - 400 : 0)).c_str());
      return;
    }
  }
  state.counters["entities"] = kPoints;
  if (withModule) {
    // The links the module read, as a program asks for them.
    const size_t before = QdEmbedTranscript().size();
    QdEmbedRunLine("(KEL_LSQTY (KEL_LSCREATE 5 \"L1\"))", "bench");
    const std::string shown = QdEmbedTranscript().substr(before);
    const size_t at = shown.find("=> ");
    state.counters["links"] = at == std::string::npos ? -1 : std::atof(shown.c_str() + at + 3);
  }
}

// The baseline runs first, before the module is loaded.
void BM_OpenHostAlone(benchmark::State& state) { Open(state, false); }
void BM_OpenWithModule(benchmark::State& state) { Open(state, true); }

BENCHMARK(BM_OpenHostAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithModule)->Unit(benchmark::kMillisecond);

}  // namespace
