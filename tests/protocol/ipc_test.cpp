// Tests of finding and starting a driver: TAV.INI and start errors, base
// names, the detached start, reuse and end, leftovers, concurrent starts,
// the reclaimed gate, object modes, the Win32s start and the driver side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>

#include "tav/protocol/srvipc.h"
#include "tests/protocol/chanfixture.h"

namespace {

using namespace chantest;

// The tests run a driver from the client's side or start one in this process, then compare what
// the calls report with what the system shows: named objects, semaphore counts, liveness locks and
// /proc entries. A client test writes TAV.INI where it needs its own sections, sets environment
// variables before the start that passes them on, opens a channel and exchanges an echo to prove
// that both sides meet. Named objects, environment variables and the serve routine outlive a
// single call, so tests that start several drivers in a row kill the processes and remove the
// names between rounds.
class IpcStart : public ChannelTest {};

// ---------------------------------------------------------------------------
// Base names
// ---------------------------------------------------------------------------

struct BaseNameCase {
  const char* name;
  const char* path;
  const char* base;
};

// The base name is the last path component without its last extension, cut to 31 characters, with
// its case kept. In CutTo31 the 26 letters and the digits 01234 make up the 31. A dot at the very
// start of the component does not open an extension, and dots in directories do not count.
const BaseNameCase kBaseNames[] = {
    {"PlainName", "/opt/tav/tavfxp", "tavfxp"},
    {"CapitalsKept", "/opt/tav/TAVFXP", "TAVFXP"},
    {"ExtensionCut", "drivers/TavFxp.exe", "TavFxp"},
    {"CutAtLastDot", "/x/echo.driver.bin", "echo.driver"},
    {"NoDirectory", "echodrv", "echodrv"},
    {"TrailingDot", "/x/name.", "name"},
    {"LeadingDotIsNoExtension", "/x/.hidden", ".hidden"},
    {"CutTo31", "/x/abcdefghijklmnopqrstuvwxyz0123456789.exe", "abcdefghijklmnopqrstuvwxyz01234"},
    {"DotInDirectoryIgnored", "/opt/v1.2/driver", "driver"},
};

TEST(IpcBaseName, FollowsTheRules) {
  for (const auto& c : kBaseNames) {
    char base[kTavMaxBaseName + 1];
    // The returned length is that of the shortened name in the buffer, not that of the path.
    size_t n = TavIpcBaseName(c.path, base);
    EXPECT_STREQ(base, c.base) << c.name;
    EXPECT_EQ(n, strlen(c.base)) << c.name;
  }
}

TEST(IpcBaseName, ObjectNamesAreLowerCase) {
  char name[64];
  ASSERT_TRUE(TavIpcObjectName("EchoDrv", ".sys.sem", name, sizeof name));
  EXPECT_STREQ(name, "echodrv.sys.sem");
  // A connection's object name is built from base, kind, connection number and suffix, so two
  // connections of one driver differ in the number.
  ASSERT_TRUE(TavIpcConnectionName("EchoDrv", "dxs", 12, "shm", name, sizeof name));
  EXPECT_STREQ(name, "echodrv.dxs.12.shm");
  // The name needs 15 characters and its terminator, so a buffer of 8 is refused with false
  // instead of receiving a shortened name, which could match another driver's object.
  EXPECT_FALSE(TavIpcObjectName("EchoDrv", ".sys.sem", name, 8));
}

// ---------------------------------------------------------------------------
// TAV.INI and start errors
// ---------------------------------------------------------------------------

struct StartErrorCase {
  const char* name;
  // The section of TAV.INI that the client asks for; its Driver entry names a second section,
  // which holds the Path.
  const char* environment;
  std::string sections;  // "@" stands for the test's directory
  TavConditionCode code;
};

// Each case has its own environment and driver section, so one TAV.INI can hold them all and a
// failure in one case cannot come from another's entries. The cases follow the lookup: section,
// Driver entry, Path entry, then the program file itself.
TEST_F(IpcStart, IniAndStartErrorsRaiseTheirCodes) {
  WriteFile(mDir + "/plain", "not a program\n", 0644);
  // The execute bit is set, so the start gets past the permission check and fails on the contents.
  // The explicit length covers the 3 control bytes and the 7 letters.
  WriteFile(mDir + "/garbage", std::string("\x01\x02\x03garbage", 10), 0755);
  const StartErrorCase cases[] = {
      {"NoSection", "Missing", "", kTavErrNoEnvironment},
      {"NoDriverEntry", "E1", "[E1]\nOther=1\n", kTavErrNoDriverEntry},
      {"NoPathEntry", "E2", "[E2]\nDriver=D2\n[D2]\nOther=1\n", kTavErrNoDriverPath},
      {"EmptyPath", "E3", "[E3]\nDriver=D3\n[D3]\nPath=\"\"\n", kTavErrNoDriverPath},
      {"MissingProgram", "E4", "[E4]\nDriver=D4\n[D4]\nPath=@/nosuchdriver\n", kTavErrDriverFile},
      {"NotExecutable", "E5", "[E5]\nDriver=D5\n[D5]\nPath=@/plain\n", kTavErrAccessDenied},
      {"BadFormat", "E6", "[E6]\nDriver=D6\n[D6]\nPath=@/garbage\n", kTavErrDriverFormat},
      {"EndsAtOnce", "E7", "[E7]\nDriver=D7\n[D7]\nPath=" + ProgramPath("notdriver") + "\n", kTavErrNotDriver},
  };
  std::string all;
  for (const auto& c : cases) {
    std::string s = c.sections;
    // The search begins again at the front after each replacement, so the loop ends only if the
    // test directory's own path has no "@" in it.
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, mDir);
    all += s + "\n";
  }
  WriteIni(all);
  for (const auto& c : cases) {
    // Preset to 0 so that an open that raises nothing fails the comparison below.
    TavConditionCode code = 0;
    auto channel = Open(c.environment, &code);
    EXPECT_EQ(channel, nullptr) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    // A start that failed, whatever its stage, leaves no named object.
    EXPECT_EQ(OurObjects(), std::vector<std::string>()) << c.name;
  }
}

TEST_F(IpcStart, SilentProgramGivesNotDriverAfterBoundedWait) {
  std::string pidFile = mDir + "/hang.pid";
  // Both variables must be set before the open, since the started program gets its environment at
  // its start. The file is how the test learns the pid, because a failed open returns no channel
  // to ask.
  setenv("TAV_TEST_PIDFILE", pidFile.c_str(), 1);
  setenv("TAV_DRIVER_START_TIMEOUT_MS", "800", 1);
  WriteIni("[Hang]\nDriver=HangDriver\n[HangDriver]\nPath=" + ProgramPath("hangdrv") + "\n");
  auto start = std::chrono::steady_clock::now();
  TavConditionCode code = 0;
  auto channel = Open("Hang", &code);
  auto waited = std::chrono::steady_clock::now() - start;
  unsetenv("TAV_TEST_PIDFILE");
  EXPECT_EQ(code, kTavErrNotDriver);
  // The lower bound shows that the client really waited for the driver instead of giving up at
  // once; it lies 100 ms under the 800 set above to allow for timer differences. The upper bound
  // shows that the 30000 ms default was not used.
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(OurObjects(), std::vector<std::string>());
  // The program can still be running after the client has given up, so its pid is collected here
  // and handed to the fixture.
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(pidFile).empty(); }, 2000));
  Track(std::stoi(ReadFile(pidFile)));
}

// A value that is zero, has trailing characters or is too large is ignored as a whole and the
// default of 30000 ms applies. So "12x" does not become 12, and 700000 is not lowered to some
// limit.
TEST(IpcStartTimeout, EnvironmentShortensTheWait) {
  struct Case {
    const char* value;
    uint32_t ms;
  } cases[] = {{nullptr, 30000}, {"1500", 1500}, {"0", 30000}, {"12x", 30000}, {"700000", 30000}};
  for (const auto& c : cases) {
    if (c.value) setenv("TAV_DRIVER_START_TIMEOUT_MS", c.value, 1);
    else unsetenv("TAV_DRIVER_START_TIMEOUT_MS");
    EXPECT_EQ(TavIpcStartTimeoutMs(), c.ms) << (c.value ? c.value : "unset");
  }
  unsetenv("TAV_DRIVER_START_TIMEOUT_MS");
}

TEST_F(IpcStart, NullEnvironmentNameIsRefused) {
  TavConditionCode code = 0;
  EXPECT_EQ(Open(nullptr, &code), nullptr);
  // A null name has a code of its own and is not reported as a missing environment.
  EXPECT_EQ(code, kTavErrBadArguments);
}

// ---------------------------------------------------------------------------
// Base names on both sides
// ---------------------------------------------------------------------------

struct CopyCase {
  const char* name;
  const char* file;  // the program's file name in the test directory
  const char* base;  // as both sides compute it
  // The lower-case form used in object names; the record itself keeps the case of the file name.
  const char* objectBase;
};

// The client works out the base name from the Path entry and the driver from its own program, so
// the two must apply the same rules or they would wait on different objects. Copies of one echo
// driver under awkward file names put this to the test. The long name is cut after "ForT", its
// 31st character.
TEST_F(IpcStart, BothSidesMeetOnLowerCaseBaseNames) {
  const CopyCase cases[] = {
      {"Capitals", "ECHODRV", "ECHODRV", "echodrv"},
      {"ExtensionCutAtLastDot", "Echo.Driver.Bin", "Echo.Driver", "echo.driver"},
      {"LongNameCutTo31", "EchoDriverWithAVeryLongNameForTest40", "EchoDriverWithAVeryLongNameForT",
       "echodriverwithaverylongnamefort"},
  };
  std::string sections;
  int i = 0;
  for (const auto& c : cases) {
    fs::copy_file(ProgramPath("echodrv"), mDir + "/" + c.file);
    // A start needs the execute bit; without it the open would end in the access error instead of
    // reaching the names.
    chmod((mDir + "/" + c.file).c_str(), 0755);
    sections += "[C" + std::to_string(i) + "]\nDriver=CD" + std::to_string(i) + "\n[CD" + std::to_string(i) +
                "]\nPath=" + mDir + "/" + c.file + "\n";
    ++i;
  }
  WriteIni(sections);
  i = 0;
  for (const auto& c : cases) {
    std::string env = "C" + std::to_string(i++);
    TavConditionCode code = 0;
    auto channel = Open(env.c_str(), &code);
    ASSERT_EQ(code, 0u) << c.name;
    ASSERT_NE(channel, nullptr) << c.name;
    EXPECT_STREQ(channel->Record()->mBaseName, c.base) << c.name;
    std::string object = std::string(c.objectBase) + ".sys.shm";
    EXPECT_TRUE(fs::exists(ShmPath(object.c_str()))) << c.name;
    // Each copy is a separate driver with a new block, so its first client gets connection number
    // 1 every time.
    std::string conn = std::string(c.objectBase) + ".dxs.1.shm";
    EXPECT_TRUE(fs::exists(ShmPath(conn.c_str()))) << c.name;
    // The objects could exist and still be used by one side only; an answered request shows that
    // both sides use the same ones.
    EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr)))) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The detached start
// ---------------------------------------------------------------------------

std::string LinkOf(int pid, int fd) {
  std::error_code ec;
  auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return ec ? "" : target.string();
}

// Reads the session id from the process's stat line, or returns -1 if the process has no such
// line. The command name stands in parentheses and may itself contain spaces or ")", so parsing
// starts after the last ")". For "42 (a b) S 1 42 40" the fields read are state S, parent 1, group
// 42 and session 40.
long SessionOf(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  in >> state >> ppid >> pgrp >> session;
  return session;
}

TEST_F(IpcStart, DriverStartsDetachedWithOnlyItsOwnDescriptors) {
  for (bool logFile : {true, false}) {
    SCOPED_TRACE(logFile ? "with log file" : "without log file");
    WriteIni("", logFile);
    // A descriptor of ours that a careless start would hand down.
    std::string marker = mDir + "/inherited";
    // Opened without close-on-exec, so the descriptor would survive a plain exec and show up among
    // the driver's links below.
    int fd = open(marker.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    auto channel = Open("Echo");
    ASSERT_NE(channel, nullptr);
    int pid = DriverPid(*channel);
    ASSERT_GT(pid, 0);
    EXPECT_NE(SessionOf(pid), SessionOf(getpid()));
    // A session id equal to the pid means that the driver leads its session, so it is not tied to
    // the terminal or session of the client that started it.
    EXPECT_EQ(SessionOf(pid), pid);  // a session of its own
    EXPECT_EQ(LinkOf(pid, 0), "/dev/null");
    EXPECT_EQ(LinkOf(pid, 1), "/dev/null");
    // Standard error is the one stream that depends on the log setting; without a log file it goes
    // to the null device like the other two.
    EXPECT_EQ(LinkOf(pid, 2), logFile ? LogPath() : std::string("/dev/null"));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      EXPECT_NE(LinkOf(pid, std::stoi(entry.path().filename().string())), marker);
    }
    close(fd);
    if (logFile) {
      // The driver writes its line from another process, so the text may arrive after the open has
      // returned and has to be waited for.
      EXPECT_TRUE(WaitFor([&] { return ReadFile(LogPath()).find("echodrv: ready") != std::string::npos; }, 2000));
    }
    // No zombie of ours once it ends.
    channel.reset();
    kill(pid, SIGKILL);
    // An ended child keeps its /proc directory until it is reaped, so the directory's
    // disappearance proves more than the end of the process.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 5000));
    // A killed driver cannot remove its own names, and the next round must find none.
    RemoveObjects();
  }
}

// ---------------------------------------------------------------------------
// Reuse and end
// ---------------------------------------------------------------------------

TEST_F(IpcStart, SecondClientReusesTheRunningDriver) {
  auto first = Open("Echo");
  ASSERT_NE(first, nullptr);
  auto second = Open("Echo");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DriverPid(*first), DriverPid(*second));
  EXPECT_EQ(first->Record()->mNumber, 1);
  // Numbers are given out by the running driver's block, so a 2 here is further proof that no
  // second block was made.
  EXPECT_EQ(second->Record()->mNumber, 2);
  // Each connected client holds one count.
  EXPECT_EQ(first->Record()->mSysSem.Count(), kTavSysSemMaximum - 2);
  EXPECT_TRUE(IsEcho(Exchange(*first, EchoRequest(nullptr))));
  EXPECT_TRUE(IsEcho(Exchange(*second, EchoRequest(nullptr))));
}

TEST_F(IpcStart, DriverEndsAfterItsLastClientDisconnects) {
  // Set before the first open, because the driver inherits the variable when that open starts it.
  setenv("TAV_TEST_IDLE_MS", "200", 1);
  auto first = Open("Echo");
  auto second = Open("Echo");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  int pid = DriverPid(*first);
  first.reset();
  // Five times the idle time of 200 ms: a driver that began its idle wait at the first disconnect,
  // despite the second connection, would be gone by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(ProcessGone(pid)) << "a connection is still open";
  EXPECT_TRUE(IsEcho(Exchange(*second, EchoRequest(nullptr))));
  second.reset();
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 5000));
  // The driver removed its names at its end.
  EXPECT_FALSE(fs::exists(ShmPath("tavtest_echodrv.sys.shm")));
  EXPECT_FALSE(fs::exists(ShmPath("tavtest_echodrv.sys.sem")));
  EXPECT_FALSE(fs::exists(ShmPath("tavtest_echodrv.dxs.1.shm")));
  // And the next client starts a new one.
  auto third = Open("Echo");
  ASSERT_NE(third, nullptr);
  // A different pid shows that a new process answered and not the old one on its way out.
  EXPECT_NE(DriverPid(*third), pid);
  EXPECT_TRUE(IsEcho(Exchange(*third, EchoRequest(nullptr))));
}

TEST_F(IpcStart, KilledClientsConnectionIsEndedByTheDriver) {
  setenv("TAV_TEST_IDLE_MS", "200", 1);
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  int pid = DriverPid(*channel);
  // A second client process that holds a gate-free connection: the gate
  // holder in request mode connects and dies with its connection open.
  std::string ready = mDir + "/ready";
  // The helper takes its orders from the environment, so these variables have to be in place
  // before it is spawned.
  setenv("TAV_TEST_GATE_BASE", "tavtest_echodrv", 1);
  setenv("TAV_TEST_GATE_MODE", "request", 1);
  setenv("TAV_TEST_READY", ready.c_str(), 1);
  PlatProcess holder;
  uint32_t error = 0;
  ASSERT_TRUE(PlatSpawnDetached(ProgramPath("gateholder").c_str(), nullptr, &holder, &error)) << error;
  Track(holder.Pid());
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(ready).empty(); }, 5000));
  // Killed only once the driver has answered its connect: a client that dies
  // before that is the holder table's case (the echo driver keeps none).
  ASSERT_TRUE(WaitFor([&] { return channel->Record()->mCdrSem.Count() == 1; }, 5000));
  kill(holder.Pid(), SIGKILL);
  ASSERT_EQ(holder.WaitEnd(5000, &error), 1);
  // Its connection ends within a step; then our disconnect lets the driver end.
  channel.reset();
  // The process end is the actual proof: the driver leaves only when no connection is open, so it
  // must have dropped the dead client's connection as well as ours. The limit is generous because
  // the dead client has to be noticed first.
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 12000));
}

// ---------------------------------------------------------------------------
// Death and leftovers
// ---------------------------------------------------------------------------

TEST_F(IpcStart, LeftoversOfAKilledDriverAreClearedByTheNextClient) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  int old = DriverPid(*channel);
  kill(old, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return ProcessGone(old); }, 5000));
  // Disconnecting must succeed although nobody is left to answer it.
  EXPECT_EQ(channel->Disconnect(), 1);
  channel.reset();
  // The dead driver's objects are still there...
  EXPECT_TRUE(fs::exists(ShmPath("tavtest_echodrv.sys.sem")));
  // ...and the next client clears them and starts a new driver.
  auto start = std::chrono::steady_clock::now();
  auto fresh = Open("Echo");
  ASSERT_NE(fresh, nullptr);
  // Well below the default start wait of 30 seconds, so the client cannot have waited for the dead
  // driver to answer before it cleared the names.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(DriverPid(*fresh), old);
  EXPECT_EQ(fresh->Record()->mNumber, 1);
  // One below the maximum is the new client's own count. Had the old semaphore been kept, the
  // counts of earlier clients could show here, just as an old block would give a number other than
  // 1.
  EXPECT_EQ(fresh->Record()->mSysSem.Count(), kTavSysSemMaximum - 1);
  EXPECT_TRUE(IsEcho(Exchange(*fresh, EchoRequest(nullptr))));
}

// Several clients find no driver at the same moment, and the start must be serialised between
// them: one starts the driver and the others connect to it.
TEST_F(IpcStart, ClientsStartingAtOnceStartOneDriver) {
  constexpr int kClients = 4;
  // Sized before the threads start, so each thread writes only its own element and no lock is
  // needed. The results are checked after the joins.
  std::vector<std::unique_ptr<CTavChannel>> channels(kClients);
  std::vector<TavConditionCode> codes(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // Each thread needs its own area in its thread slot before it opens a channel. The area
      // lives on the thread's stack, so the slot is cleared before the area is destroyed.
      CTavDDA area;
      area.Create(10);
      TavSetThreadSlot(1, &area);
      CTavIpcEnv ipc;
      CTavChannel* channel = nullptr;
      codes[i] = Raised([&] { channel = ipc.TavOpenDriverChannel("Echo"); });
      channels[i].reset(channel);
      TavSetThreadSlot(1, nullptr);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) {
    ASSERT_EQ(codes[i], 0u) << i;
    ASSERT_NE(channels[i], nullptr) << i;
    Track(DriverPid(*channels[i]));
  }
  for (int i = 1; i < kClients; ++i) EXPECT_EQ(DriverPid(*channels[i]), DriverPid(*channels[0]));
  // Equal pids do not rule out a surplus driver that lost the race but is still running unused, so
  // the processes are counted too.
  int drivers = 0;
  for (int pid : OurProcesses()) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("tavtest_echodrv") != std::string::npos) ++drivers;
  }
  EXPECT_EQ(drivers, 1);
}

TEST_F(IpcStart, ClientStartingWhileADriverIsStartedByHandEndsWithOneDriver) {
  // Which of the two drivers wins depends on timing, so the race is run several times; either
  // outcome is accepted as long as one driver remains and answers.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PlatProcess byHand;
    uint32_t error = 0;
    ASSERT_TRUE(PlatSpawnDetached(ProgramPath("echodrv").c_str(), nullptr, &byHand, &error)) << error;
    Track(byHand.Pid());
    TavConditionCode code = 0;
    auto channel = Open("Echo", &code);
    ASSERT_EQ(code, 0u);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr))));
    // Of two drivers of one name, the one without the name has ended.
    EXPECT_TRUE(WaitFor(
        [&] {
          // Counted anew at each poll, since the losing driver needs a moment to find the name
          // taken and end.
          int drivers = 0;
          for (int pid : OurProcesses()) {
            std::string cmd = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
            if (cmd.find("tavtest_echodrv") != std::string::npos && !ProcessGone(pid)) ++drivers;
          }
          return drivers == 1;
        },
        5000));
    channel.reset();
    // The processes go first and the names after them, so no living driver is left using objects
    // whose names have vanished.
    KillOurProcesses();
    RemoveObjects();
  }
}

// A driver started by hand just as a client that found none is about to
// remove the names' leftovers: the client holds the liveness lock then, so
// that driver is refused (it would otherwise lose the objects it had just
// made and stay alive unreachable); the client's own driver serves.
TEST_F(IpcStart, ADriverStartedByHandWhileAClientClearsTheNamesIsRefusedAndTheClientsDriverServes) {
  // The hook and the serve routine are passed as lambdas without captures, so what they share with
  // the test has to be static.
  static CTavIpcEnv* byHand = nullptr;
  static std::string path;
  static TavConditionCode handCode = 0;
  auto env = std::make_unique<CTavIpcEnv>();
  byHand = env.get();
  path = ProgramPath("echodrv");
  // Nonzero, so that a hook that did not run is not mistaken for a start that succeeded.
  handCode = 1;
  TavSetServeRoutine([](CTavSysChannel* sys) {
    TavSrvListenerReady(sys);
    TavSysChannelRelease(sys);
  });
  TavIpcSetSweepHook([](const char*) {
    // The hook removes itself first, so the start it makes cannot enter it again. That start
    // happens inside the client's open, at the point where the names are about to be cleared,
    // which makes the race repeatable.
    TavIpcSetSweepHook(nullptr);
    handCode = Raised([] { TavStartServerIpc(byHand, path.c_str()); });
  });
  TavConditionCode code = 0;
  auto channel = Open("Echo", &code);
  TavIpcSetSweepHook(nullptr);
  TavSetServeRoutine(nullptr);
  EXPECT_EQ(handCode, kTavErrCommBuffer) << "a driver of the name is starting";
  // Reached only if the start by hand was wrongly let through; it then reports which of that
  // driver's objects the client took away.
  if (handCode == 0) {
    for (const char* name : {".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem", ".sys.shm"})
      EXPECT_TRUE(fs::exists(ShmPath((std::string("tavtest_echodrv") + name).c_str()))) << name << " was removed";
  }
  ASSERT_EQ(code, 0u);
  ASSERT_NE(channel, nullptr);
  Track(DriverPid(*channel));
  EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr))));
  channel.reset();
  env.reset();
}

// ---------------------------------------------------------------------------
// The gate
// ---------------------------------------------------------------------------

TEST_F(IpcStart, GateIsReclaimedFromAClientKilledWhileHoldingIt) {
  for (const char* mode : {"hold", "request"}) {
    SCOPED_TRACE(mode);
    auto first = Open("Echo");
    ASSERT_NE(first, nullptr);
    // One file per mode: a shared one would still be filled from the first round and end the
    // second round's wait too early.
    std::string ready = mDir + "/ready-" + mode;
    setenv("TAV_TEST_GATE_BASE", "tavtest_echodrv", 1);
    setenv("TAV_TEST_GATE_MODE", mode, 1);
    setenv("TAV_TEST_READY", ready.c_str(), 1);
    PlatProcess holder;
    uint32_t error = 0;
    ASSERT_TRUE(PlatSpawnDetached(ProgramPath("gateholder").c_str(), nullptr, &holder, &error)) << error;
    Track(holder.Pid());
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(ready).empty(); }, 5000));
    EXPECT_EQ(first->Record()->mSwwSem.Holder(), holder.Pid());
    kill(holder.Pid(), SIGKILL);
    ASSERT_EQ(holder.WaitEnd(5000, &error), 1);
    auto start = std::chrono::steady_clock::now();
    TavConditionCode code = 0;
    auto second = Open("Echo", &code);
    ASSERT_EQ(code, 0u);
    ASSERT_NE(second, nullptr);
    // A short limit, so that waiting for some long timeout does not pass as reclaiming the gate.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(DriverPid(*second), DriverPid(*first));
    EXPECT_TRUE(IsEcho(Exchange(*second, EchoRequest(nullptr))));
    EXPECT_TRUE(IsEcho(Exchange(*first, EchoRequest(nullptr))));
    // The exchanges after ours meet a clean gate too (the driver's notice
    // of the dead client's connection may still pass through it).
    EXPECT_EQ(second->Disconnect(), 1);
    // The gate at rest has no holder and a count of exactly 1. A count of 0 would block the next
    // client, and 2 would let two in at once.
    EXPECT_TRUE(WaitFor([&] { return first->Record()->mSwwSem.Holder() == 0 && first->Record()->mSwwSem.Count() == 1; },
                        8000));
    second.reset();
    first.reset();
    KillOurProcesses();
    RemoveObjects();
  }
}

// ---------------------------------------------------------------------------
// Object modes
// ---------------------------------------------------------------------------

TEST_F(IpcStart, ObjectsAreMode0600AndAWrongModeIsRefused) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  const char* names[] = {"tavtest_echodrv.sys.sem", "tavtest_echodrv.sww.sem", "tavtest_echodrv.sdr.sem",
                         "tavtest_echodrv.cdr.sem", "tavtest_echodrv.sys.shm", "tavtest_echodrv.dx1.1.sem",
                         "tavtest_echodrv.dx2.1.sem", "tavtest_echodrv.dxs.1.shm"};
  for (const char* name : names) {
    struct stat st {};
    ASSERT_EQ(stat(ShmPath(name).c_str(), &st), 0) << name;
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(st.st_uid, getuid()) << name;
  }
  // Another user could have planted it so: a live driver's block that is
  // readable by others is not used.
  ASSERT_EQ(chmod(ShmPath("tavtest_echodrv.sys.shm").c_str(), 0644), 0);
  TavConditionCode code = 0;
  EXPECT_EQ(Open("Echo", &code), nullptr);
  EXPECT_EQ(code, kTavErrCommBuffer);
  // The refused client gave back the count it took.
  EXPECT_EQ(channel->Record()->mSysSem.Count(), kTavSysSemMaximum - 1);
}

// ---------------------------------------------------------------------------
// Win32s
// ---------------------------------------------------------------------------

TEST_F(IpcStart, Win32sDriverStartedByAClientEndsWithItsLastConnection) {
  // Selects the window channel for the clients here and for the driver they start, which inherits
  // the variable.
  setenv("TAV_PLATFORM", "Win32s", 1);
  auto first = Open("Echo");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(dynamic_cast<CTavWndChannel*>(first.get()), nullptr);
  uint8_t* header = first->Record()->mSysShm.View();
  EXPECT_EQ(TavIpcWord(header, kTavHdrCreated).load(), 0u);  // a client made the block
  EXPECT_EQ(TavIpcWord(header, kTavHdrConnections).load(), 1u);
  auto second = Open("Echo");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TavIpcWord(header, kTavHdrConnections).load(), 2u);
  int pid = 0;
  for (int p : OurProcesses()) {
    if (ReadFile("/proc/" + std::to_string(p) + "/cmdline").find("tavtest_echodrv") != std::string::npos) pid = p;
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(IsEcho(Exchange(*first, EchoRequest(nullptr))));
  first.reset();
  // The earlier pointer led into the first channel's own mapping, which goes away with that
  // channel, so the block is now read through the second one.
  header = second->Record()->mSysShm.View();
  EXPECT_EQ(TavIpcWord(header, kTavHdrConnections).load(), 1u);
  // Gives a driver that wrongly ended with the first connection time to disappear before the
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ProcessGone(pid));
  EXPECT_TRUE(IsEcho(Exchange(*second, EchoRequest(nullptr))));
  EXPECT_EQ(second->Disconnect(), 1);
  // The channel object is kept after its disconnect because its mapping is still needed here. A
  // window word of 0 means that no driver can be reached through the block any more.
  EXPECT_EQ(TavIpcWord(second->Record()->mSysShm.View(), kTavHdrWindow).load(), 0u);
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 5000));
}

TEST_F(IpcStart, Win32sDriverStartedByHandStaysAfterTheLastConnection) {
  setenv("TAV_PLATFORM", "Win32s", 1);
  PlatProcess driver;
  uint32_t error = 0;
  ASSERT_TRUE(PlatSpawnDetached(ProgramPath("echodrv").c_str(), nullptr, &driver, &error)) << error;
  Track(driver.Pid());
  // A client that looked before the driver took its liveness lock would
  // start a driver of its own: wait until this one is there.
  char live[kPlatMaxObjectName + 1];
  ASSERT_TRUE(TavIpcLiveLockName("tavtest_echodrv", live, sizeof live));
  // Both conditions are needed: the lock keeps the client from starting a driver of its own, and
  // the block must exist for the client to find this one.
  ASSERT_TRUE(WaitFor([&] { return PlatLockFileHeld(live, &error) && fs::exists(ShmPath("tavtest_echodrv.sys.shm")); },
                      5000));
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  uint8_t* header = channel->Record()->mSysShm.View();
  EXPECT_EQ(TavIpcWord(header, kTavHdrCreated).load(), 1u);  // the driver made the block
  EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr))));
  EXPECT_EQ(channel->Disconnect(), 1);
  EXPECT_EQ(TavIpcWord(header, kTavHdrConnections).load(), 0u);
  // Unlike with a driver started by a client, the window word stays set at zero connections, so
  // later clients can still reach it.
  EXPECT_NE(TavIpcWord(header, kTavHdrWindow).load(), 0u);
  // WaitEnd gives 0 when the time runs out with the process still running, and 1 when it has
  // ended.
  EXPECT_EQ(driver.WaitEnd(500, &error), 0) << "a driver started by hand stays";
  channel.reset();
  auto again = Open("Echo");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(IsEcho(Exchange(*again, EchoRequest(nullptr))));
}

TEST_F(IpcStart, Win32sNotADriverGivesNotDriver) {
  setenv("TAV_PLATFORM", "Win32s", 1);
  setenv("TAV_DRIVER_START_TIMEOUT_MS", "2000", 1);
  WriteIni("[N]\nDriver=ND\n[ND]\nPath=" + ProgramPath("notdriver") + "\n");
  TavConditionCode code = 0;
  EXPECT_EQ(Open("N", &code), nullptr);
  EXPECT_EQ(code, kTavErrNotDriver);
  // With Win32s the client makes the block itself before the driver answers, so a failed start has
  // to remove it again.
  EXPECT_EQ(OurObjects(), std::vector<std::string>());
}

}  // namespace

namespace {

using namespace chantest;

// ---------------------------------------------------------------------------
// The driver side in this process
// ---------------------------------------------------------------------------

class IpcServer : public ChannelTest {};

// Stands in for a serving loop: reports readiness, which lets the start succeed, then gives up its
// reference. The channel must not be touched after the release.
void ReadyThenEnd(CTavSysChannel* sys) {
  TavSrvListenerReady(sys);
  TavSysChannelRelease(sys);
}

// Returns without reporting readiness, so the start has to notice the routine's end and fail.
void EndsWithoutSignal(CTavSysChannel* sys) { TavSysChannelRelease(sys); }

// Also false when no lock name can be formed from the base.
bool LockHeld(const char* base) {
  char name[kPlatMaxObjectName + 1];
  uint32_t error = 0;
  return TavIpcLiveLockName(base, name, sizeof name) && PlatLockFileHeld(name, &error);
}

TEST_F(IpcServer, StartPublishesTheObjectsAndTheEndRemovesThem) {
  TavSetServeRoutine(ReadyThenEnd);
  // Held by pointer so that the driver's end can be triggered in the middle of the test, with
  // checks before and after it.
  auto env = std::make_unique<CTavIpcEnv>();
  ASSERT_EQ(Raised([&] { TavStartServerIpc(env.get(), "/opt/tav/InProc.Drv"); }), 0u);
  CTavSysChannel* sys = env->SysChannel();
  ASSERT_NE(sys, nullptr);
  EXPECT_STREQ(sys->mBaseName, "InProc");
  EXPECT_TRUE(sys->mDriver);
  EXPECT_EQ(sys->mSysSem.Count(), kTavSysSemMaximum);  // the creator gave its count back
  EXPECT_EQ(sys->mSwwSem.Count(), 1);
  EXPECT_TRUE(LockHeld("inproc"));
  for (const char* name : {"inproc.sys.sem", "inproc.sww.sem", "inproc.sdr.sem", "inproc.cdr.sem", "inproc.sys.shm"}) {
    EXPECT_TRUE(fs::exists(ShmPath(name))) << name;
  }
  // A second driver of the same base name is refused while this one lives.
  CTavIpcEnv second;
  // Another directory and other capitals still give the base "inproc", so it is the lower-case
  // base and not the path that makes two drivers rivals.
  EXPECT_EQ(Raised([&] { TavStartServerIpc(&second, "/elsewhere/inproc"); }), kTavErrCommBuffer);
  EXPECT_EQ(second.SysChannel(), nullptr);
  // The refused start must not clear away the running driver's names when it cleans up after
  // itself.
  EXPECT_TRUE(fs::exists(ShmPath("inproc.sys.sem")));
  env.reset();
  EXPECT_FALSE(LockHeld("inproc"));
  for (const char* name : {"inproc.sys.sem", "inproc.sww.sem", "inproc.sdr.sem", "inproc.cdr.sem", "inproc.sys.shm"}) {
    EXPECT_FALSE(fs::exists(ShmPath(name))) << name;
  }
  TavSetServeRoutine(nullptr);
}

struct ServerFailureCase {
  const char* name;
  TavServeRoutine routine;
  TavConditionCode code;
};

// Whether the routine is absent or ends too early, the start must undo everything it did: no
// channel in the environment object, no lock and no names, so that a later start of the same base
// is not blocked.
TEST_F(IpcServer, FailedStartLeavesNothingBehind) {
  const ServerFailureCase cases[] = {
      {"NoRoutine", nullptr, kTavErrInternal},
      {"RoutineEndsBeforeReady", EndsWithoutSignal, kTavErrInternal},
  };
  for (const auto& c : cases) {
    TavSetServeRoutine(c.routine);
    CTavIpcEnv env;
    EXPECT_EQ(Raised([&] { TavStartServerIpc(&env, "/opt/failing"); }), c.code) << c.name;
    EXPECT_EQ(env.SysChannel(), nullptr) << c.name;
    EXPECT_FALSE(LockHeld("failing")) << c.name;
    EXPECT_FALSE(fs::exists(ShmPath("failing.sys.sem"))) << c.name;
    EXPECT_FALSE(fs::exists(ShmPath("failing.sys.shm"))) << c.name;
  }
  TavSetServeRoutine(nullptr);
  // A null environment object has a code of its own, different from that of a missing routine.
  EXPECT_EQ(Raised([] { TavStartServerIpc(nullptr, "/opt/x"); }), kTavErrNoMemory);
}

TEST_F(IpcServer, HandStartedDriverClearsLeftovers) {
  // A dead driver's semaphore with counts that a fresh one must not inherit.
  PlatSemaphore stale;
  bool created = false;
  uint32_t error = 0;
  ASSERT_TRUE(stale.Open("leftover.sys.sem", kTavSysSemMaximum, &created, &error));
  ASSERT_TRUE(stale.Release(200, nullptr, &error));
  // Closing gives up the handle but leaves the name, which is what a dead driver leaves behind.
  stale.Close();
  TavSetServeRoutine(ReadyThenEnd);
  CTavIpcEnv env;
  ASSERT_EQ(Raised([&] { TavStartServerIpc(&env, "/opt/leftover"); }), 0u);
  // Exactly the maximum: the old semaphore was replaced and not opened again, and the driver holds
  // no count of its own.
  EXPECT_EQ(env.SysChannel()->mSysSem.Count(), kTavSysSemMaximum);
  TavSetServeRoutine(nullptr);
}

TEST_F(IpcServer, StartingDriverSweepsTheObjectsOfOtherDeadDrivers) {
  uint32_t error = 0;
  // Semaphores serve for all the names, even those ending in .shm, because the sweep is judged
  // here by names and locks and not by contents.
  auto make = [&](const char* name) {
    PlatSemaphore object;
    bool created = false;
    ASSERT_TRUE(object.Open(name, 1, &created, &error)) << name;
    object.Close();
  };
  // A killed driver's system and connection objects, nobody holding its
  // liveness lock...
  const char* const dead[] = {"ghost.sys.sem", "ghost.sww.sem", "ghost.sys.shm", "ghost.dx1.3.sem",
                              "ghost.dxs.3.shm"};
  for (const char* name : dead) make(name);
  // ...a live driver's (this process holds its liveness lock), one whose
  // base holds a '-', and a dead driver's of another namespace.
  PlatLockFile alive;
  char lock[kPlatMaxObjectName + 1];
  ASSERT_TRUE(TavIpcLiveLockName("alive", lock, sizeof lock));
  ASSERT_EQ(alive.Acquire(lock, 0, &error), 1);
  // The last name has a dead base but not the form of a driver object, so the sweep must leave it
  // alone.
  const char* const kept[] = {"alive.sys.sem", "alive.dx1.1.sem", "ghost.notes"};
  for (const char* name : kept) make(name);
  make("dashed-ghost.sys.sem");
  // Copied into a string because changing the variable can invalidate the pointer that getenv
  // returned.
  const std::string own = getenv("TAV_IPC_NAMESPACE");
  // The other namespace begins with our own, so a sweep that compared only the beginning of the
  // names would wrongly remove its object.
  setenv("TAV_IPC_NAMESPACE", (own + "-other").c_str(), 1);
  make("ghost.sys.sem");
  // The path is worked out while the other namespace is set, since the same call gives a path in
  // our own once the variable is restored.
  const std::string otherGhost = ShmPath("ghost.sys.sem");
  setenv("TAV_IPC_NAMESPACE", own.c_str(), 1);
  TavSetServeRoutine(ReadyThenEnd);
  {
    CTavIpcEnv env;
    ASSERT_EQ(Raised([&] { TavStartServerIpc(&env, "/opt/sweeper"); }), 0u);
    for (const char* name : dead) EXPECT_FALSE(fs::exists(ShmPath(name))) << name;
    EXPECT_FALSE(fs::exists(ShmPath("dashed-ghost.sys.sem")));
    for (const char* name : kept) EXPECT_TRUE(fs::exists(ShmPath(name))) << name;
    EXPECT_TRUE(fs::exists(otherGhost));
  }
  TavSetServeRoutine(nullptr);
  // The sweep spared these names on purpose, so the test has to remove them itself; the other
  // namespace's object goes by its saved path.
  for (const char* name : kept) PlatSemaphoreUnlink(name);
  std::error_code ec;
  fs::remove(otherGhost, ec);
  alive.Close();
}

struct WrapperCase {
  const char* name;
  std::function<void()> call;
};

// The wrappers turn a failed system call into a raised condition, so their callers need not test
// results. A "/" inside a name is not valid for a shared object, which makes creation fail without
// any preparation.
TEST(IpcWrappers, RefusedObjectsRaiseCommBuffer) {
  const WrapperCase cases[] = {
      {"Mapping", [] { PlatShm m; TavIpcCreateMapping(&m, 4096, "bad/name", nullptr); }},
      {"Semaphore", [] { PlatSemaphore s; TavIpcCreateSemaphore(&s, 1, "bad/name", nullptr); }},
      {"OpenMissingMapping", [] { PlatShm m; TavIpcOpenMapping(&m, 4096, "ipcwrapper-none.shm"); }},
      {"OpenMissingSemaphore", [] { PlatSemaphore s; TavIpcOpenSemaphore(&s, "ipcwrapper-none.sem"); }},
      {"ViewOfClosedMapping", [] { PlatShm m; TavIpcMapView(m); }},
  };
  for (const auto& c : cases) EXPECT_EQ(Raised(c.call), kTavErrCommBuffer) << c.name;
  PlatSemaphore s;
  PlatShm m;
  PlatProcess p;
  // Closing or unmapping something that was never opened, or a null pointer, does nothing and
  // returns 0, so cleanup code can run after a start that stopped halfway.
  EXPECT_EQ(TavIpcClose(&s), 0);
  EXPECT_EQ(TavIpcClose(&p), 0);
  EXPECT_EQ(TavIpcUnmap(&m), 0);
  EXPECT_EQ(TavIpcClose(static_cast<PlatSemaphore*>(nullptr)), 0);
}

// The block is shared with another process, so its length field is believed only if the marker
// fits and the value lies between the 8-byte header and the capacity. With a capacity of 8, a
// length of 8 is accepted while 7 and 9 both give 0.
TEST(IpcRecord, LengthIsCheckedAgainstTheBlock) {
  struct Case {
    const char* name;
    // BlockTooSmall supplies just four bytes, so the capacity has to be checked before the length
    // field is read.
    std::vector<uint8_t> bytes;
    uint32_t capacity;
    uint32_t length;
  } cases[] = {
      {"Sound", {0x04, 0x03, 0x02, 0x01, 8, 0, 0, 0}, 8, 8},
      {"PastTheBlock", {0x04, 0x03, 0x02, 0x01, 9, 0, 0, 0, 0}, 8, 0},
      {"ShorterThanHeader", {0x04, 0x03, 0x02, 0x01, 7, 0, 0, 0}, 8, 0},
      {"NoMarker", {0x01, 0x02, 0x03, 0x04, 8, 0, 0, 0}, 8, 0},
      {"BlockTooSmall", {0x04, 0x03, 0x02, 0x01}, 4, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TavIpcRecordLength(c.bytes.data(), c.capacity), c.length) << c.name;
  EXPECT_EQ(TavIpcRecordLength(nullptr, 100), 0u);
}

}  // namespace
