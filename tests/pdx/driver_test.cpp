// tavpdx through the client interface: the start on both channels and its
// failures, connect and disconnect with passwords, the session block as the
// companion receives it, the end, a companion that dies, and many clients
// at once through one companion.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/pdx/pdxdriver.h"

namespace {

using namespace pdxtest;

// The live tavpdx16 processes of this test and their argument vectors.
struct Companion {
  int pid;
  std::vector<std::string> argv;
};

class PdxDriver : public PdxDriverTest {
 protected:
  std::vector<Companion> Companions() const {
    std::vector<Companion> out;
    for (int pid : OurProcesses()) {
      const std::string cmdline = chantest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      std::vector<std::string> argv;
      size_t at = 0;
      while (at < cmdline.size()) {
        const size_t end = cmdline.find('\0', at);
        argv.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (argv.size() >= 2 && argv[1] == "tavpdx16" && !chantest::ProcessGone(pid)) out.push_back({pid, argv});
    }
    return out;
  }
  // The kinds (and codes) of the exchanges traced, as "1", "3", "5:0" ...
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const TraceLine& t : Trace()) out.push_back(t.kind == 5 ? "5:" + std::to_string(t.code) : std::to_string(t.kind));
    return out;
  }
  // The session block the companion received last, as hex.
  std::string SessionBlock() const {
    std::vector<TraceLine> r = Requests(0);
    return r.empty() ? std::string() : r.back().payload;
  }
};

// --- Start and end ---------------------------------------------------------------

class PdxChannels : public PdxDriver, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Channels, PdxChannels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_P(PdxChannels, ConnectStartsTheCompanionAndTheLastTermEndsIt) {
  if (GetParam()) setenv("TAV_PLATFORM", "Win32s", 1);
  {
    Client c("Pdx");
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    const std::vector<Companion> companions = Companions();
    ASSERT_EQ(companions.size(), 1u);
    const std::string& descriptor = companions[0].argv.at(2);
    if (GetParam()) {
      EXPECT_EQ(descriptor.rfind("M ", 0), 0u) << descriptor;
    } else {
      ASSERT_EQ(descriptor.rfind("F ", 0), 0u) << descriptor;
      const std::string file = descriptor.substr(2);
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      char runtime[4096];
      uint32_t error = 0;
      ASSERT_TRUE(PlatIpcRuntimeDir(runtime, sizeof runtime, &error));
      EXPECT_EQ(std::filesystem::path(file).parent_path().string(), std::string(runtime));
    }
    // The companion's own path is the one beside the driver.
    EXPECT_EQ(companions[0].argv[0], std::string(TAV_PDX16_PROGRAM));
    EXPECT_EQ(Steps(), (std::vector<std::string>{"1", "3", "5:0"}));
    ASSERT_TRUE(c.Exec("CREATE TABLE DATA.SALES.T (A SMALLINT)")) << c.LastConditions();
  }
  // The client has gone: the module's Term ends the companion.
  ASSERT_TRUE(chantest::WaitFor([&] { return Companions().empty(); }, 10000)) << chantest::ReadFile(mTrace);
  const std::vector<std::string> steps = Steps();
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()), (std::vector<std::string>{"5:1", "4", "2"}))
      << chantest::ReadFile(mTrace);
  EXPECT_EQ(LastRequest(1), "kind=5 code=1 payload= reply=0000");
  // The driver ends by itself, and says nothing in its log (a sanitizer's
  // report of a leak would be there).
  EXPECT_TRUE(ProgramsEnd());
}

TEST_F(PdxDriver, MemoryLogNameIsHandedToTheCompanionFirst) {
  std::string ini = TavIni();
  const std::string log = mDir + "/memory.log";
  ini.insert(ini.find("[TAV]") + 6, "Memlog=" + log + "\n");
  chantest::WriteFile(mDir + "/TAV.INI", ini);
  Client c("Pdx");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  const std::vector<TraceLine> trace = Trace();
  ASSERT_GE(trace.size(), 3u);
  Bytes name(log.begin(), log.end());
  name.push_back(0);
  EXPECT_EQ(trace[0].text, "kind=6 payload=" + HexOf(name) + " reply=");
  EXPECT_EQ(trace[1].kind, 1);
  EXPECT_EQ(trace[2].kind, 3);
}

TEST_F(PdxDriver, MissingCompanionGivesPathNotFound) {
  WritePdxIni("", LonelyDriver());
  Client c("Pdx");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xB002)) << Conditions(c.Session());
}

TEST_F(PdxDriver, CompanionIsNeverTakenFromTheCurrentDirectory) {
  // A companion planted where the driver runs is not looked at: the driver
  // alone in its directory finds none.
  const std::string cwd = mDir + "/work";
  std::filesystem::create_directories(cwd);
  std::filesystem::create_symlink(std::string(TAV_TEST_PROGRAM_DIR) + "/pdx-scripted/tavpdx16", cwd + "/tavpdx16");
  setenv("TAVPDX16_SCRIPT", "failstart", 1);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  WritePdxIni("", LonelyDriver());
  {
    Client c("Pdx");
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(Holds(c.Session(), 0xB002)) << Conditions(c.Session());
  }
  std::filesystem::current_path(before);
}

TEST_F(PdxDriver, CompanionThatNeverAnnouncesItselfGivesCommunicationErrorAfterElevenSeconds) {
  setenv("TAVPDX16_SCRIPT", "silent", 1);
  WritePdxIni("", ScriptedDriver());
  const auto start = std::chrono::steady_clock::now();
  Client c("Pdx");
  const double seconds = SecondsSince(start);
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xB01D)) << Conditions(c.Session());
  EXPECT_GE(seconds, 10.5);
  EXPECT_LT(seconds, 25.0);
}

TEST_F(PdxDriver, CompanionWithoutItsWindowGivesCommunicationError) {
  setenv("TAVPDX16_SCRIPT", "nowindow", 1);
  WritePdxIni("", ScriptedDriver());
  Client c("Pdx");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xB01D)) << Conditions(c.Session());
}

TEST_F(PdxDriver, FailedFirstHandshakeGivesInternalError) {
  setenv("TAVPDX16_SCRIPT", "failstart", 1);
  const std::string args = mDir + "/args.txt";
  setenv("TAVPDX16_ARGS", args.c_str(), 1);
  WritePdxIni("", ScriptedDriver());
  Client c("Pdx");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xA00C)) << Conditions(c.Session());
  // Started with a vector: its path, its name and the descriptor as one argument.
  const std::string text = chantest::ReadFile(args);
  EXPECT_EQ(text.rfind(ScriptedDriver() + "16\ntavpdx16\nF /", 0), 0u) << text;
}

// --- Connect and disconnect ----------------------------------------------------------

TEST_F(PdxDriver, SessionBlockCarriesTheEnvironmentsOptionsByteByByte) {
  WritePdxIni(
      "NETPATH=/net/pdx\nNETNAME=node\nSHARE=REMOTE\nLOCKING=40\nBUFSIZE=0\nMAXTABLES=12\nMAXRECBUFS=20\n"
      "SORTORDER=SWEDFIN\nCLIENTNAME=kel\nMAXLOCKS=64\nMAXFILES=40\nCREATEMODE=40\nWINMODE=SHARED\nTEMP_DIR=" +
      mDir + "/other\nNAMES=cp1252\nTIMEOUT=-1\n");
  Client c("Pdx");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Bytes block(438, 0);
  auto put16 = [&](size_t at, uint16_t v) {
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put = [&](size_t at, const std::string& s) { std::copy(s.begin(), s.end(), block.begin() + at); };
  put16(0, 8);
  put16(2, 12);
  put16(4, 20);
  put16(6, 64);
  put16(8, 40);
  put16(10, 30);
  block[12] = 'S';
  block[13] = 'S';
  put(15, "kel");
  block[80] = 'N';
  block[81] = '4';
  put(82, "node");
  put(147, "/net/pdx");
  put(276, std::filesystem::canonical(mDir + "/other").string() + "/");
  put(405, "cp1252");
  EXPECT_EQ(SessionBlock(), HexOf(block));
  EXPECT_EQ(LastRequest(0), "kind=5 code=0 payload=" + HexOf(block) + " reply=0000");
}

TEST_F(PdxDriver, PasswordsOfFifteenAreSentAndRemovedAndSixteenAreRefusedFirst) {
  {
    Client c("Pdx", "someone", "fifteen-chars!!");
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    // The trace masks the password: the length word alone.
    EXPECT_EQ(LastRequest(16), "kind=5 code=16 payload=1000* reply=0000");
    // Neither the buffer nor its file keeps it.
    const std::vector<Companion> companions = Companions();
    ASSERT_EQ(companions.size(), 1u);
    const std::string file = chantest::ReadFile(companions[0].argv.at(2).substr(2));
    EXPECT_EQ(file.find("fifteen-chars"), std::string::npos);
  }
  ASSERT_TRUE(WaitForTrace("kind=5 code=17 payload=1000* reply=0000"));
  const size_t before = Requests(0).size();
  Client refused("Pdx", "someone", "sixteen-chars!!!");
  EXPECT_FALSE(refused.Connected());
  EXPECT_TRUE(Holds(refused.Session(), 0xCF00, "Password is too long")) << Conditions(refused.Session());
  EXPECT_EQ(Requests(0).size(), before) << "nothing sent for it";
  EXPECT_TRUE(Requests(16).size() == 1u);
}

TEST_F(PdxDriver, InvalidOptionFailsTheConnection) {
  WritePdxIni("SORTORDER=KLINGON\n");
  Client c("Pdx");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xCF00, "Invalid sortorder")) << Conditions(c.Session());
  EXPECT_TRUE(Requests(0).empty());
}

TEST_F(PdxDriver, CapabilitiesReachTheClient) {
  Client c("Pdx");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  // The session adds what the library's engine does itself.
  EXPECT_EQ(static_cast<uint32_t>(c.Info(0)) & 0xFF00148Cu, 0xFF00148Cu);
}

// --- A companion that dies -----------------------------------------------------------

TEST_F(PdxDriver, KilledCompanionMakesLaterRequestsFailWithoutHanging) {
  Client c("Pdx", "", "secret");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  const std::vector<Companion> companions = Companions();
  ASSERT_EQ(companions.size(), 1u);
  kill(companions[0].pid, SIGKILL);
  ASSERT_TRUE(chantest::WaitFor([&] { return chantest::ProcessGone(companions[0].pid); }, 5000));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c.Exec("CREATE TABLE DATA.SALES.T (A SMALLINT)"), 0);
    EXPECT_TRUE(Holds(c.Last(), 0xB01D)) << c.LastConditions();
  }
  EXPECT_LT(SecondsSince(start), 5.0);
  // The disconnect goes on though its request 17 fails.
  EXPECT_EQ(c.Session().Disconnect(), 1) << Conditions(c.Session());
}

// --- Many clients at once --------------------------------------------------------------

TEST_F(PdxDriver, ManyClientsShareOneCompanionWithoutInterleavedExchanges) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Client c("Pdx", "", t % 2 ? "pw" + std::to_string(t) : "");
      if (!c.Connected()) {
        ++failures[t];
        return;
      }
      for (int r = 0; r < kRounds; ++r) {
        const std::string name = "DATA.SALES.T" + std::to_string(t) + "_" + std::to_string(r);
        if (c.Exec("CREATE TABLE " + name + " (A SMALLINT, B CHARACTER(" + std::to_string(10 + t) + "))") != 1)
          ++failures[t];
        if (c.Exec("DROP TABLE " + name + " RESTRICT") != 1) ++failures[t];
      }
    });
  }
  // Client processes of their own, at the same time.
  std::vector<PlatProcess> processes(2);
  for (size_t p = 0; p < processes.size(); ++p) {
    const std::string program = std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_pdxclient";
    const std::string prefix = "P" + std::to_string(p);
    const char* argv[] = {program.c_str(), "Pdx", prefix.c_str(), nullptr};
    uint32_t error = 0;
    ASSERT_TRUE(PlatSpawnDetachedArgs(program.c_str(), argv, LogPath().c_str(), &processes[p], &error)) << error;
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  for (PlatProcess& p : processes) {
    uint32_t error = 0;
    ASSERT_EQ(p.WaitEnd(60000, &error), 1);
  }
  // One companion served them all: one start, no second. (Its process may
  // still be ending; a sanitizer's leak check then shows a second task of
  // it, so processes are not counted here.)
  int starts = 0;
  for (const TraceLine& line : Trace()) starts += line.kind == 1;
  EXPECT_EQ(starts, 1);
  // Every exchange is whole: each create carries its own table's name and
  // width, each answered 0; the companion saw the creates and drops of
  // every client, none twice.
  std::multiset<std::string> created;
  for (const TraceLine& line : Requests(2)) {
    EXPECT_EQ(line.reply, "0000") << line.text;
    created.insert(line.payload);
  }
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const std::string name = "T" + std::to_string(t) + "_" + std::to_string(r);
      expected.insert(HexOf(Payload()
                                .path(SalesPath(name))
                                .u16(2)
                                .name("A")
                                .name("S")
                                .name("B")
                                .name("A" + std::to_string(10 + t))
                                .b));
    }
  }
  for (size_t p = 0; p < processes.size(); ++p) {
    for (int r = 0; r < kRounds; ++r) {
      const std::string name = "P" + std::to_string(p) + "_" + std::to_string(r);
      expected.insert(HexOf(Payload().path(SalesPath(name)).u16(1).name("A").name("N").b));
    }
  }
  EXPECT_EQ(std::set<std::string>(created.begin(), created.end()), expected);
  EXPECT_EQ(created.size(), expected.size());
  EXPECT_EQ(Requests(3).size(), expected.size());
  for (const TraceLine& line : Requests(3)) EXPECT_EQ(line.reply, "0000") << line.text;
  EXPECT_TRUE(ProgramsEnd());
}

}  // namespace
