// Test fixture of the tavpdx tests: the test's own TAV.INI with a Paradox
// environment "Pdx" on the real tavpdx (catalog DATA, schemas DATA.SALES
// and DATA.STOCK), its own IPC namespace, and the companion's trace, which
// is the oracle of the bytes the driver sent. Free of the client interface,
// so that tests of the driver's own classes can use it too.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tav/foundation/libstart.h"
#include "tav/foundation/ucstr.h"
#include "tests/pdx/client.h"
#include "tests/protocol/chanfixture.h"

namespace pdxtest {

// The string's units narrowed byte by byte (the tests' texts are ASCII).
inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.Text()[i]);
  return out;
}

// One exchange as the companion traced it.
struct TraceLine {
  int kind = 0;
  int code = -1;  // kind 5 only
  std::string payload;
  std::string reply;
  std::string text;  // the whole line
};

inline std::string HexOf(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The programs of the start tests: copies of tavpdx beside the scripted
// companion, and alone.
inline std::string ScriptedDriver() { return std::string(TAV_TEST_PROGRAM_DIR) + "/pdx-scripted/tavpdx"; }
inline std::string LonelyDriver() { return std::string(TAV_TEST_PROGRAM_DIR) + "/pdx-alone/tavpdx"; }

class PdxDriverTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAVPDX16_TRACE", "TAVPDX16_SCRIPT", "TAVPDX16_ARGS"});
    chantest::ChannelTest::SetUp();
    unsetenv("TAVPDX16_SCRIPT");
    unsetenv("TAVPDX16_ARGS");
    // A driver whose clients have gone ends within a second, so that a test
    // can wait for its end (and the sanitizer's report of it).
    setenv("TAV_TEST_IDLE_MS", "300", 1);
    mTrace = mDir + "/trace.log";
    setenv("TAVPDX16_TRACE", mTrace.c_str(), 1);
    for (const char* d : {"data", "data/sales", "data/stock", "other"})
      std::filesystem::create_directories(mDir + "/" + d);
    WritePdxIni();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
  void TearDown() override {
    chantest::ExpectNoSanitizerReport(chantest::ReadFile(LogPath()));
    chantest::ChannelTest::TearDown();
  }

  // TAV.INI: environment Pdx with DATA, DATA.SALES and DATA.STOCK and
  // `options` on the driver `program`, and `extra` sections.
  void WritePdxIni(const std::string& options = "", const std::string& program = TAV_PDX_PROGRAM,
                   const std::string& extra = "") {
    WriteIni("[Pdx]\nDriver=PdxDriver\nDATA=" + Data() + "\nDATA.SALES=sales\nDATA.STOCK=stock\n" + options +
                 "\n" + extra + "\n[PdxDriver]\nPath=" + program + "\n",
             /*logFile=*/true);
  }
  std::string Data() const { return mDir + "/data/"; }
  std::string Sales() const { return mDir + "/data/sales/"; }
  std::string TavIni() const { return chantest::ReadFile(mDir + "/TAV.INI"); }

  // Every exchange traced so far.
  std::vector<TraceLine> Trace() const {
    std::vector<TraceLine> out;
    std::istringstream in(chantest::ReadFile(mTrace));
    std::string line;
    while (std::getline(in, line)) {
      TraceLine t;
      t.text = line;
      std::istringstream words(line);
      std::string w;
      while (words >> w) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "kind") t.kind = std::stoi(value);
        if (key == "code") t.code = std::stoi(value);
        if (key == "payload") t.payload = value;
        if (key == "reply") t.reply = value;
      }
      out.push_back(t);
    }
    return out;
  }
  // The traced requests of `code`.
  std::vector<TraceLine> Requests(int code) const {
    std::vector<TraceLine> out;
    for (const TraceLine& t : Trace())
      if (t.kind == 5 && t.code == code) out.push_back(t);
    return out;
  }
  // The last traced request of `code`'s line, "" when none.
  std::string LastRequest(int code) const {
    std::vector<TraceLine> r = Requests(code);
    return r.empty() ? std::string() : r.back().text;
  }
  // Waits up to `ms` for a traced line equal to `text`.
  bool WaitForTrace(const std::string& text, int ms = 10000) const {
    return chantest::WaitFor(
        [&] {
          for (const TraceLine& t : Trace())
            if (t.text == text) return true;
          return false;
        },
        ms);
  }
  // Waits up to `ms` for every program of this test (driver, companion,
  // client programs) to end by itself.
  bool ProgramsEnd(int ms = 20000) const {
    return chantest::WaitFor([&] { return OurProcesses().empty(); }, ms);
  }
  // The tavpdx of this test, 0 when none runs.
  int DriverPid() const {
    for (int pid : OurProcesses()) {
      const std::string cmdline = chantest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string program = cmdline.substr(0, cmdline.find('\0'));
      if (program.size() >= 7 && program.compare(program.size() - 7, 7, "/tavpdx") == 0) return pid;
    }
    return 0;
  }
  // The directory of the request paths of schema SALES and table `name`.
  std::string SalesPath(const std::string& name) const { return std::filesystem::canonical(Sales()).string() + "/" + name; }

  std::string mTrace;
};

// Seconds elapsed since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace pdxtest
