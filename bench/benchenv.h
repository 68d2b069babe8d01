// Benchmark helpers: start the library from the test fixture, or again from
// a TAV.INI of the fixture with a few sections added, in a directory and an
// IPC namespace of this run, for benchmarks that reach test driver programs.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tav/foundation/ini.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ucstr.h"

// The run directories go when the benchmark program ends (a driver still
// holding a file open there keeps it until it ends too).
inline void TavBenchRemoveAtExit(const std::string& dir) {
  static struct Dirs {
    std::vector<std::string> list;
    ~Dirs() {
      for (const std::string& d : list) {
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
      }
    }
  } dirs;
  dirs.list.push_back(dir);
}

// `tag` names the run's directory (/tmp/tavbench-<tag>-<pid>, removed at
// exit) and prefixes its IPC namespace; `sections` is appended to the
// fixture's TAV.INI. REQUIRES: TAV_FIXTURE_DIR defined, and no benchmark
// thread using the library yet.
inline void TavBenchStartWithIni(const std::string& tag, const std::string& sections) {
  const std::string dir = "/tmp/tavbench-" + tag + "-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  TavBenchRemoveAtExit(dir);
  std::string ini;
  if (FILE* in = fopen((std::string(TAV_FIXTURE_DIR) + "/TAV.INI").c_str(), "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) ini.append(buffer, n);
    fclose(in);
  }
  ini += sections;
  if (FILE* out = fopen((dir + "/TAV.INI").c_str(), "wb")) {
    fwrite(ini.data(), 1, ini.size(), out);
    fclose(out);
  }
  setenv("TAV", dir.c_str(), 1);
  setenv("TAV_IPC_NAMESPACE", ("bench" + tag + std::to_string(getpid())).c_str(), 1);
  unsetenv("TAV_PLATFORM");
  // The start at load time had no TAV.INI: start again from this one.
  TavLibShutdown();
  TavLibStart();
}

#ifdef TAV_FOX_PROGRAM
// TavBenchStartWithIni with environment "Fox" on tavfxp over the directory
// `catalog` (catalog FOX, schema S in its directory "s", the connection's
// defaults CATALOG=FOX and SCHEMA=S).
inline void TavBenchStartFox(const std::string& tag, const std::string& catalog) {
  TavBenchStartWithIni(tag, "\n[Fox]\nDriver=FoxDriver\nFOX=" + catalog +
                                "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\nNAMES=cp1252\n\n"
                                "[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n[FoxDriver]\nPath=" +
                                std::string(TAV_FOX_PROGRAM) + "\n");
}
#endif

// Points TAV at the test fixture and sets the search path its TAV.INI
// configures (the library start sets it when it runs), so that character
// sets and collations are found. REQUIRES: TAV_FIXTURE_DIR defined.
inline void TavBenchUseFixture() {
  setenv("TAV", TAV_FIXTURE_DIR, 1);
  if (TavSearchPath()[0] != 0) return;
  CTavIniFile ini;
  CTavUcStr path;
  if (ini.GetValue("TAV", "Path", &path) == 1) {
    std::string narrow(size_t(path.MbLength()) + 1, '\0');
    path.ToMb(narrow.data(), int32_t(narrow.size()));
    TavSetSearchPath(narrow.c_str());
  }
}

// Starts the library once from the fixture directory, as the tests do; a
// start made before TAV pointed there is not retried, hence the shutdown.
// False, with the benchmark skipped, when it does not start. REQUIRES:
// TAV_FIXTURE_DIR defined.
inline bool TavBenchStartLibrary(benchmark::State& state) {
  static const bool started = [] {
    setenv("TAV", TAV_FIXTURE_DIR, 1);
    TavLibShutdown();
    return TavLibStart();
  }();
  if (!started) state.SkipWithError("the library does not start from the fixture");
  return started;
}
