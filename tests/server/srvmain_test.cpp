// Tests of the driver server process through real processes: the test driver
// tavtest_srvdrv on the library's server main, reached through the client
// proxy and through hand-written requests on a channel.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/srvmain.h"
#include "tests/protocol/chanfixture.h"

namespace {

using chantest::ProcessGone;
using chantest::ReadFile;
using chantest::WaitFor;
using Clock = std::chrono::steady_clock;

// Prefix of the driver's kernel object names and of its process name. Its 14 characters fit the 15
// that Linux keeps in /proc/PID/comm, so Drivers() can match it whole. Some tests spell the object
// names out, so a change here has to be made there too.
constexpr const char* kBase = "tavtest_srvdrv";
constexpr TavConditionCode kFunctionNotSupported = 0xA00D;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One client: a proxy with its own area, used by one thread.
struct Client {
  // Declared before mProxy, which is given its address in Init, so that the area is destroyed
  // after the proxy.
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;

  Client() {
    mArea.Create(50);
    mProxy.Init(&mArea);
  }
  ~Client() {
    // The empty handler swallows any condition raised here, because several tests destroy a client
    // whose driver has been killed.
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  // Like the other wrappers here, answers the condition code that the call raised, with 0 for
  // success, so tests can compare codes instead of handling conditions. The default names the
  // section that WriteSrvIni writes.
  TavConditionCode Connect(const char* env = "Srv") {
    CTavUcStr environment;
    environment.Assign(env);
    CTavUcStr empty;
    return chantest::Raised([&] { mProxy.Connect(&mArea, &mConnection, &environment, &empty, &empty); });
  }
  TavConditionCode GetInfo(int32_t code, int32_t* value) {
    return chantest::Raised([&] { mProxy.GetInfo(&mArea, mConnection, code, value); });
  }
  // Sends text for the test driver to carry out; "sleep 800" keeps this connection's request busy
  // for about 800 ms.
  TavConditionCode Native(const std::string& text) {
    CTavUcStr t;
    t.Assign(text.c_str());
    return chantest::Raised([&] { mProxy.ExecuteNative(&mArea, mConnection, &t); });
  }
  TavConditionCode Disconnect() {
    return chantest::Raised([&] { mProxy.Disconnect(&mArea, &mConnection); });
  }
};

// Fixture for tests against real driver processes. Clients run either inside the test process,
// through Client, or as separate processes, through StartClient, when the test needs one that it
// can kill. State is observed from outside: /proc for processes, the semaphore for counts and
// /dev/shm for connection objects.
class SrvMainTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    // The fixture points TAV and the IPC namespace at this test's own; the
    // other suites of this binary get theirs back afterwards.
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE"});
    // Has to follow KeepEnv, which must see the values from before the fixture replaces them.
    chantest::ChannelTest::SetUp();
    // A started driver inherits this process's environment, so a leftover trace setting would
    // change what it writes.
    unsetenv("TAV_TEST_TRACE");
    WriteSrvIni(false);
  }
  void TearDown() override {
    unsetenv("TAV_TEST_TRACE");
    chantest::ChannelTest::TearDown();
  }

  // TAV.INI with environment "Srv" on the test driver; `debug` turns on
  // [TAV] Debug=Yes and the log file.
  void WriteSrvIni(bool debug) {
    std::string extra = "[Srv]\nDriver=SrvDriver\n\n[SrvDriver]\nPath=" + chantest::ProgramPath("srvdrv") + "\n";
    WriteIni(extra, debug);
    if (debug) {
      // The file is written first and then patched in place. The 8 is the length of "Debug=No"; if
      // that text is not found, the file is written back as it was.
      std::string text = ReadFile(mDir + "/TAV.INI");
      size_t at = text.find("Debug=No");
      if (at != std::string::npos) text.replace(at, 8, "Debug=Yes");
      chantest::WriteFile(mDir + "/TAV.INI", text);
    }
  }

  // The test driver processes of this test (not the test clients).
  std::vector<int> Drivers() const {
    std::vector<int> out;
    for (int pid : OurProcesses()) {
      std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
      std::string env = ReadFile("/proc/" + std::to_string(pid) + "/environ");
      // The process name alone does not tell a driver from a client, since StartClient runs the
      // same program; the mode variable in its starting environment does. Processes that have
      // already ended are left out.
      if (comm.rfind(kBase, 0) == 0 && env.find("TAV_TEST_CLIENT_MODE=") == std::string::npos && !ProcessGone(pid)) {
        out.push_back(pid);
      }
    }
    return out;
  }
  // Answers 0 both for no driver and for more than one. Tests must check for a positive pid before
  // using it with kill, because kill(0, ...) would signal the test's own process group.
  int OnlyDriver() const {
    std::vector<int> d = Drivers();
    return d.size() == 1 ? d[0] : 0;
  }
  bool NoDriver() const { return Drivers().empty(); }

  // The free counts of ".sys.sem" (-1 when it cannot be opened).
  static int32_t FreeCounts() {
    // Opened anew on every call, so the answer follows the name: once the driver has removed it,
    // the result is -1 rather than a count from an old handle. A client holds one count, so one
    // connected client leaves kTavSysSemMaximum - 1.
    PlatSemaphore sem;
    uint32_t error = 0;
    if (!sem.OpenExisting("tavtest_srvdrv.sys.sem", &error)) return -1;
    return sem.Count();
  }

  // Looks at the shared memory object of connection n alone and takes it as the sign for that
  // connection's objects. It checks the name in the file system without opening the object.
  static bool ConnectionObjectsExist(int32_t n) {
    char name[kPlatMaxObjectName + 1];
    TavIpcConnectionName(kBase, "dxs", n, "shm", name, sizeof name);
    return access(ShmPath(name).c_str(), F_OK) == 0;
  }

  // Starts the test driver as a client of "Srv" in `mode`; answers its pid.
  int StartClient(const char* mode) {
    // The running number gives every started client its own file, so the words of one are not
    // mistaken for those of another.
    std::string file = mDir + "/client-" + std::to_string(mClients++) + ".txt";
    setenv("TAV_TEST_CLIENT_MODE", mode, 1);
    setenv("TAV_TEST_CLIENT_ENV", "Srv", 1);
    setenv("TAV_TEST_CLIENT_FILE", file.c_str(), 1);
    PlatProcess process;
    uint32_t error = 0;
    bool ok = PlatSpawnDetached(chantest::ProgramPath("srvdrv").c_str(), nullptr, &process, &error);
    // Removed as soon as the child has its copy. A driver started later by this process would
    // otherwise inherit the mode variable, and Drivers() would take it for a client.
    unsetenv("TAV_TEST_CLIENT_MODE");
    unsetenv("TAV_TEST_CLIENT_ENV");
    unsetenv("TAV_TEST_CLIENT_FILE");
    if (!ok) return 0;
    Track(process.Pid());
    // Lets ClientSaid find the output by pid. A failed start has returned 0 before this point and
    // leaves no entry.
    mClientFiles[process.Pid()] = file;
    return process.Pid();
  }
  // Polls the client's file for `what` for up to `ms` milliseconds. This is how a test learns that
  // a separate process has reached a certain step.
  bool ClientSaid(int pid, const char* what, int ms) {
    std::string file = mClientFiles[pid];
    return WaitFor([&] { return ReadFile(file).find(what) != std::string::npos; }, ms);
  }

  int mClients = 0;
  std::map<int, std::string> mClientFiles;
};

// ---------------------------------------------------------------------------
// Start, reuse, parallel service
// ---------------------------------------------------------------------------

TEST_F(SrvMainTest, FirstConnectStartsTheDriverAndASecondClientReusesIt) {
  ASSERT_TRUE(NoDriver());
  Client first;
  ASSERT_EQ(first.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  Client second;
  ASSERT_EQ(second.Connect(), 0u);
  // The same single pid as before shows that the second connect started no further process.
  EXPECT_EQ(Drivers(), std::vector<int>{driver});
  // Both connections are served: the stub connection answers 200 + code.
  int32_t value = 0;
  EXPECT_EQ(first.GetInfo(5, &value), 0u);
  EXPECT_EQ(value, 205);
  // Reset so that the first client's 205 cannot be mistaken for an answer to the second, which
  // asks with a different code and expects 207.
  value = 0;
  EXPECT_EQ(second.GetInfo(7, &value), 0u);
  EXPECT_EQ(value, 207);
  // Connection numbers 1 and 2 have their objects.
  EXPECT_TRUE(ConnectionObjectsExist(1));
  EXPECT_TRUE(ConnectionObjectsExist(2));
  EXPECT_EQ(first.Disconnect(), 0u);
  EXPECT_EQ(second.Disconnect(), 0u);
  // Polled, because the objects may still be there for a moment after Disconnect has returned.
  EXPECT_TRUE(WaitFor([] { return !ConnectionObjectsExist(1) && !ConnectionObjectsExist(2); }, 3000));
}

TEST_F(SrvMainTest, TwoClientsAreServedInParallel) {
  Client a;
  Client b;
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  // Starts as a failure, so a thread that stores no result cannot pass the checks below.
  TavConditionCode codeA = 1;
  TavConditionCode codeB = 1;
  auto start = Clock::now();
  std::thread ta([&] { codeA = a.Native("sleep 800"); });
  std::thread tb([&] { codeB = b.Native("sleep 800"); });
  ta.join();
  tb.join();
  int64_t elapsed = MsSince(start);
  EXPECT_EQ(codeA, 0u);
  EXPECT_EQ(codeB, 0u);
  // Two requests of 800 ms served in turn would need at least 1600 ms, so anything below 1500
  // proves overlap. The lower bound shows that the driver really slept, with 10 ms allowed for
  // timer rounding.
  EXPECT_GE(elapsed, 790);
  EXPECT_LT(elapsed, 1500) << "the two requests were served one after the other";
}

// ---------------------------------------------------------------------------
// The end rule
// ---------------------------------------------------------------------------

TEST_F(SrvMainTest, DriverEndsAboutFiveSecondsAfterItsLastClient) {
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  ASSERT_EQ(client.Disconnect(), 0u);
  auto left = Clock::now();
  // This test leaves the idle time at its default, where others shorten it. The wait is longer
  // than the 11000 ms accepted below, so a driver that ends late is still measured and reported
  // with its time.
  ASSERT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 15000));
  int64_t after = MsSince(left);
  EXPECT_GE(after, 2000);
  EXPECT_LE(after, 11000);
  // The driver removed its names at its end.
  EXPECT_EQ(FreeCounts(), -1);
}

TEST_F(SrvMainTest, DriverStaysWhileAClientHoldsACount) {
  // Must be set before the first Connect, because the driver started there takes its environment
  // from this process.
  setenv("TAV_TEST_IDLE_MS", "300", 1);
  Client a;
  Client b;
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  ASSERT_EQ(a.Disconnect(), 0u);
  // Five times the idle time of 300 ms: a driver that ignored the remaining client would be gone
  // by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(ProcessGone(driver));
  int32_t value = 0;
  EXPECT_EQ(b.GetInfo(1, &value), 0u);
  EXPECT_EQ(value, 201);
  ASSERT_EQ(b.Disconnect(), 0u);
  EXPECT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
}

// ---------------------------------------------------------------------------
// Clients and drivers that die
// ---------------------------------------------------------------------------

TEST_F(SrvMainTest, KilledClientEndsItsConnectionAndGivesItsCountBackOnce) {
  setenv("TAV_TEST_IDLE_MS", "300", 1);
  Client self;
  ASSERT_EQ(self.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  // One count is taken, by `self`. The second client below brings the free counts down by one
  // more.
  ASSERT_EQ(FreeCounts(), kTavSysSemMaximum - 1);
  int client = StartClient("hold");
  ASSERT_GT(client, 0);
  ASSERT_TRUE(ClientSaid(client, "connected", 10000)) << ReadFile(mClientFiles[client]);
  EXPECT_EQ(FreeCounts(), kTavSysSemMaximum - 2);
  EXPECT_TRUE(ConnectionObjectsExist(2));
  // SIGKILL cannot be caught, so the client runs no cleanup of its own and whatever is given back
  // must come from the driver's side.
  kill(client, SIGKILL);
  // The connection thread sees the end, ends connection 2 and gives back
  // exactly one count.
  EXPECT_TRUE(WaitFor([] { return !ConnectionObjectsExist(2); }, 3000));
  EXPECT_TRUE(WaitFor([] { return FreeCounts() == kTavSysSemMaximum - 1; }, 3000));
  // Leaves time for a second, wrong return of the same count. That would raise the free counts to
  // kTavSysSemMaximum although `self` is still connected.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(FreeCounts(), kTavSysSemMaximum - 1);
  EXPECT_FALSE(ProcessGone(driver));
  // Our connection is still served, and the driver ends after it goes.
  int32_t value = 0;
  EXPECT_EQ(self.GetInfo(2, &value), 0u);
  EXPECT_EQ(value, 202);
  ASSERT_EQ(self.Disconnect(), 0u);
  EXPECT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
}

TEST_F(SrvMainTest, KilledDriverGivesAWaitingClient45079Promptly) {
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  TavConditionCode code = 0;
  Clock::time_point answered;
  // The request blocks its caller, so it runs in a thread of its own while this one kills the
  // driver. Both results are read after the join, which orders them safely between the threads.
  std::thread waiting([&] {
    code = client.Native("sleep 20000");
    answered = Clock::now();
  });
  // Gives the request time to reach the driver, so that the client is waiting for a reply when the
  // driver dies. The requested sleep of 20 seconds far outlasts the test, so a normal answer
  // cannot come first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(driver, SIGKILL);
  auto killed = Clock::now();
  waiting.join();
  EXPECT_EQ(code, kTavErrServerDied);
  // `killed` is taken just after the signal is sent, so the difference may even be slightly
  // negative; the upper limit is what counts.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(answered - killed).count(), 2000);
}

TEST_F(SrvMainTest, DriverStartedAfterAKilledOneRemovesItsLeftoversAndLeavesNothingAtItsEnd) {
  setenv("TAV_TEST_IDLE_MS", "300", 1);
  const std::string runtime = RuntimeDir();
  ASSERT_FALSE(runtime.empty());
  {
    // Three connections, so that the next driver, which will use number 1 again, has leftovers
    // under 2 and 3 that it must remove rather than reuse. The clients go out of scope after the
    // driver is dead.
    Client a;
    Client b;
    Client c;
    ASSERT_EQ(a.Connect(), 0u);
    ASSERT_EQ(b.Connect(), 0u);
    ASSERT_EQ(c.Connect(), 0u);
    int driver = OnlyDriver();
    ASSERT_GT(driver, 0);
    kill(driver, SIGKILL);
    // The next Connect must not meet a driver that is still on its way out.
    ASSERT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
  }
  // A killed driver cannot remove its names. This confirms that there are leftovers, without which
  // the checks after the next start would prove nothing.
  for (int32_t n = 1; n <= 3; ++n) EXPECT_TRUE(ConnectionObjectsExist(n)) << n;
  Client again;
  ASSERT_EQ(again.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  // The new driver numbers its connections from 1: what 2 and 3 had is gone.
  EXPECT_TRUE(ConnectionObjectsExist(1));
  EXPECT_FALSE(ConnectionObjectsExist(2));
  EXPECT_FALSE(ConnectionObjectsExist(3));
  int32_t value = 0;
  EXPECT_EQ(again.GetInfo(1, &value), 0u);
  ASSERT_EQ(again.Disconnect(), 0u);
  ASSERT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 10000));
  // Covers the leftovers of the killed driver as well as the objects of the one that ended by
  // itself.
  EXPECT_EQ(OurObjects(), std::vector<std::string>());
  // The namespace's directory went with its last user, the dead driver's
  // window entries and lock files with it.
  EXPECT_FALSE(std::filesystem::exists(runtime)) << runtime;
}

// ---------------------------------------------------------------------------
// Objects that another user made in advance
// ---------------------------------------------------------------------------

constexpr uid_t kOtherUid = 65534;

// Runs the test program as client "once" of "Srv" under uid kOtherUid and
// answers the line it wrote ("" when it could not run).
std::string RunClientAsOtherUser(const std::string& dir) {
  const std::string file = dir + "/other-client.txt";
  // Created beforehand and writable for everyone, because the client that fills it runs under
  // another uid.
  chantest::WriteFile(file, "", 0666);
  // The environment and arguments are built before the fork. In a process that may have several
  // threads, the child should not allocate memory between fork and exec.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("TAV_TEST_CLIENT_MODE=once");
  env.push_back("TAV_TEST_CLIENT_ENV=Srv");
  env.push_back("TAV_TEST_CLIENT_FILE=" + file);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must not be changed from here until
  // execve has run.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = chantest::ProgramPath("srvdrv");
  char* argv[] = {program.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    // The group has to change first: once setuid has given up root, setgid would be refused. The
    // exit codes are not examined; a child that fails here leaves the file empty, and the caller
    // sees "".
    if (setgid(kOtherUid) != 0 || setuid(kOtherUid) != 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  if (child < 0) return "";
  int status = 0;
  waitpid(child, &status, 0);
  return chantest::ReadFile(file);
}

TEST_F(SrvMainTest, RuntimeDirectoryOfAnotherUserIsRefusedWithItsPathAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  // The other user's namespace directory, made first by root.
  const std::string user = "/tmp/tav-" + std::to_string(kOtherUid);
  const std::string runtime = user + "/" + mNamespace;
  // The result is not checked, because the directory may remain from an earlier run. The inner one
  // must be new, so its mkdir is asserted.
  mkdir(user.c_str(), 0700);
  // The parent is handed to the other user while the inner directory stays root's, so the refusal
  // can concern only the inner path.
  ASSERT_EQ(chown(user.c_str(), kOtherUid, kOtherUid), 0);
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  // The other uid has to get into the test directory to read TAV.INI and to write its answer.
  ASSERT_EQ(chmod(mDir.c_str(), 0755), 0);
  std::string line = RunClientAsOtherUser(mDir);
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  // rfind with position 0 tests for a prefix: the line must begin with "failed", the access code
  // and a colon. The last two checks make sure that no more general code appears in its place.
  EXPECT_EQ(line.rfind("failed " + std::to_string(kTavErrAccessDenied) + ":", 0), 0u) << line;
  EXPECT_NE(line.find(runtime), std::string::npos) << line;
  EXPECT_NE(line.find("root (uid 0)"), std::string::npos) << line;
  EXPECT_EQ(line.find(std::to_string(kTavErrNotDriver)), std::string::npos) << line;
  EXPECT_EQ(line.find(std::to_string(kTavErrIpcOs)), std::string::npos) << line;
}

TEST_F(SrvMainTest, SharedMemoryNameOfAnotherUserIsRefusedWithItsPathAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  // The other user's client meets a driver object that root made first.
  // Our own name of the object, with the other user's uid in place of ours.
  std::string planted = ShmPath((std::string(kBase) + ".sys.sem").c_str());
  const std::string ours = "/dev/shm/tav-" + std::to_string(geteuid()) + "-";
  // The replacement below goes by the length of this prefix, so the prefix has to match first. For
  // root, "/dev/shm/tav-0-" becomes "/dev/shm/tav-65534-" and the rest of the name is kept.
  ASSERT_EQ(planted.rfind(ours, 0), 0u) << planted;
  planted.replace(0, ours.size(), "/dev/shm/tav-" + std::to_string(kOtherUid) + "-");
  // Written by root with mode 0600, so the other user finds the name taken by a file that it may
  // not open.
  chantest::WriteFile(planted, std::string(64, '\0'), 0600);
  ASSERT_EQ(chmod(mDir.c_str(), 0755), 0);
  std::string line = RunClientAsOtherUser(mDir);
  std::error_code ignored;
  std::filesystem::remove(planted, ignored);
  // The other user's client may have made its own namespace directory before it was refused.
  std::filesystem::remove_all("/tmp/tav-" + std::to_string(kOtherUid) + "/" + mNamespace, ignored);
  EXPECT_EQ(line.rfind("failed " + std::to_string(kTavErrAccessDenied) + ":", 0), 0u) << line;
  EXPECT_NE(line.find(planted), std::string::npos) << line;
  EXPECT_NE(line.find("root (uid 0)"), std::string::npos) << line;
  EXPECT_EQ(line.find(std::to_string(kTavErrNotDriver)), std::string::npos) << line;
  EXPECT_EQ(line.find(std::to_string(kTavErrIpcOs)), std::string::npos) << line;
}

TEST_F(SrvMainTest, ClientThreadThatEndsWithoutDisconnectingEndsItsConnection) {
  setenv("TAV_TEST_IDLE_MS", "300", 1);
  int client = StartClient("thread");
  ASSERT_GT(client, 0);
  ASSERT_TRUE(ClientSaid(client, "connected", 10000)) << ReadFile(mClientFiles[client]);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  ASSERT_TRUE(ClientSaid(client, "thread-ended", 5000));
  // The process lives on; its connecting thread's end is seen through the
  // watch mutex and the connection ends.
  EXPECT_TRUE(WaitFor([] { return !ConnectionObjectsExist(1); }, 3000));
  EXPECT_FALSE(ProcessGone(client));
  // The living process still holds its count: the driver stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(ProcessGone(driver));
  // The connection went with its thread, but the count belongs to the process, so one is still
  // taken.
  EXPECT_EQ(FreeCounts(), kTavSysSemMaximum - 1);
  // Once the process is gone its count is reclaimed and the driver ends.
  kill(client, SIGKILL);
  EXPECT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
}

TEST_F(SrvMainTest, CountOfAHolderThatDiedBeforeConnectingIsReclaimed) {
  setenv("TAV_TEST_IDLE_MS", "300", 1);
  Client self;
  ASSERT_EQ(self.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  // A dead process takes a count and records itself as its holder, then
  // never connects.
  PlatProcess gone;
  uint32_t error = 0;
  // A short-lived real process supplies a pid that is known to have ended by the time it is
  // recorded as a holder.
  ASSERT_TRUE(PlatSpawnDetached("/bin/true", nullptr, &gone, &error));
  ASSERT_EQ(gone.WaitEnd(5000, &error), 1);
  PlatSemaphore sem;
  ASSERT_TRUE(sem.OpenExisting("tavtest_srvdrv.sys.sem", &error));
  // A timeout of 0 takes a count without waiting; with one client connected, counts are free.
  ASSERT_EQ(sem.Wait(0, nullptr, &error), PlatWaitResult::kSignaled);
  PlatShm holders;
  ASSERT_TRUE(holders.OpenExisting("tavtest_srvdrv.sys.hld", kTavHolderTableSize, &error));
  ASSERT_TRUE(TavHolderRecord(holders.View(), gone.Pid()));
  // One count for `self` and one for the dead process, which no connection accounts for.
  EXPECT_EQ(FreeCounts(), kTavSysSemMaximum - 2);
  // The listener gives it back at its next quiet wait.
  EXPECT_TRUE(WaitFor([] { return FreeCounts() == kTavSysSemMaximum - 1; }, 3000));
  ASSERT_EQ(self.Disconnect(), 0u);
  EXPECT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
}

// ---------------------------------------------------------------------------
// Requests written by hand
// ---------------------------------------------------------------------------

struct RawCase {
  // One row of the malformed request table: `version` is sent as tag 0 and `code` as tag 3, with
  // no other tags. The two version rows use codes 18 and 2, which are served further down, so the
  // version alone is at fault there.
  const char* name;
  int32_t version;
  int32_t code;
  TavConditionCode expected;  // tag 2 of the reply
};

TEST_F(SrvMainTest, MalformedRequestsAreAnsweredAndTheConnectionStaysUsable) {
  const RawCase cases[] = {
      {"wrong version", 0x10002, 18, kTavErrIncompatible},
      {"version zero", 0, 2, kTavErrIncompatible},
      {"code 16", kTavProtocolVersion, 16, kFunctionNotSupported},
      {"code 17", kTavProtocolVersion, 17, kFunctionNotSupported},
      {"code 19", kTavProtocolVersion, 19, kFunctionNotSupported},
      {"code 0", kTavProtocolVersion, 0, kFunctionNotSupported},
      {"GetInfo without items", kTavProtocolVersion, 18, kTavErrInternal},
  };
  TavConditionCode opened = 0;
  std::unique_ptr<CTavChannel> channel = Open("Srv", &opened);
  ASSERT_EQ(opened, 0u);
  ASSERT_TRUE(channel);
  // Answers 0 when the reply has no tag 2, which is how a successful reply looks.
  auto codeOf = [](const std::vector<uint8_t>& reply) {
    CTavMessage m;
    m.AttachRecord(reply.data(), static_cast<uint32_t>(reply.size()));
    int32_t code = 0;
    if (m.Find(2)) m.GetLong(2, &code);
    return static_cast<TavConditionCode>(code);
  };
  // The cases share one channel, so an answer to one also shows that the request before it left
  // the connection usable.
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reply = chantest::Exchange(*channel, [&](CTavMessage& m) {
      m.PutLong(0, c.version);
      m.PutLong(3, c.code);
    });
    EXPECT_EQ(codeOf(reply), c.expected);
    CTavMessage m;
    m.AttachRecord(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_FALSE(m.Find(4)) << "tag 2 alone";
  }
  // Tag 0 missing altogether.
  std::vector<uint8_t> reply = chantest::Exchange(*channel, [](CTavMessage& m) { m.PutLong(3, 18); });
  EXPECT_EQ(codeOf(reply), kTavErrInternal);
  // The same connection still serves a connect and a GetInfo.
  reply = chantest::Exchange(*channel, [](CTavMessage& m) {
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, 2);
  });
  CTavMessage connected;
  connected.AttachRecord(reply.data(), static_cast<uint32_t>(reply.size()));
  uint32_t node = 0;
  ASSERT_FALSE(connected.Find(2)) << codeOf(reply);
  // The meaning of tag 11 depends on the message: here it is the connection handle, in the GetInfo
  // request it passes that handle back, and in the GetInfo reply it holds the value. Tag 12
  // carries the requested code, so 3 gives 203.
  ASSERT_TRUE(connected.Find(11));
  connected.GetULong(11, &node);
  ASSERT_NE(node, 0u);
  reply = chantest::Exchange(*channel, [node](CTavMessage& m) {
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, 18);
    m.PutULong(11, node);
    m.PutLong(12, 3);
  });
  CTavMessage info;
  info.AttachRecord(reply.data(), static_cast<uint32_t>(reply.size()));
  int32_t value = 0;
  ASSERT_TRUE(info.Find(11));
  info.GetLong(11, &value);
  EXPECT_EQ(value, 203);
  // A handle the driver never gave out names nothing.
  reply = chantest::Exchange(*channel, [node](CTavMessage& m) {
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, 18);
    // Differs from the valid request above in the handle alone, so the error can come from nothing
    // else.
    m.PutULong(11, node + 1000);
    m.PutLong(12, 3);
  });
  EXPECT_EQ(codeOf(reply), kTavErrInternal);
}

// ---------------------------------------------------------------------------
// Trace console
// ---------------------------------------------------------------------------

TEST_F(SrvMainTest, TraceConsoleWritesPiecesOf80AndDropsWhatPassesColumn80) {
  WriteSrvIni(true);
  setenv("TAV_TEST_TRACE", "1", 1);
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  // "end" is the last line expected from the trace, so once it is there the log can be read in one
  // piece.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(LogPath()).find("end\n") != std::string::npos; }, 5000))
      << ReadFile(LogPath());
  std::string log = ReadFile(LogPath());
  std::string alphabet;
  // The cycle of 26 letters makes the pieces begin differently: index 0 is 'a', 80 is 'c' (80 % 26
  // = 2) and 160 is 'e' (160 % 26 = 4). A lost or swapped piece would therefore show.
  for (int i = 0; i < 200; ++i) alphabet += static_cast<char>('a' + i % 26);
  // TavTrace of 200 characters: lines of 80, 80 and 40.
  std::string expected = alphabet.substr(0, 80) + "\n" + alphabet.substr(80, 80) + "\n" + alphabet.substr(160) +
                         "\n" + std::string(80, 'x') + "\nend\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // A run of 81 would mean that text past column 80 was kept on the line instead of dropped.
  EXPECT_EQ(log.find(std::string(81, 'x')), std::string::npos);
}

TEST_F(SrvMainTest, TraceStaysSilentWithoutDebugging) {
  // Calls WriteIni directly instead of WriteSrvIni(true), so the step that changes Debug=No to
  // Debug=Yes is left out.
  WriteIni("[Srv]\nDriver=SrvDriver\n\n[SrvDriver]\nPath=" + chantest::ProgramPath("srvdrv") + "\n", true);
  setenv("TAV_TEST_TRACE", "1", 1);
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  int32_t value = 0;
  ASSERT_EQ(client.GetInfo(1, &value), 0u);
  // The first letters of the alphabet text that the traced test finds in its log.
  EXPECT_EQ(ReadFile(LogPath()).find("abcdefghij"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Win32s
// ---------------------------------------------------------------------------

TEST_F(SrvMainTest, Win32sConnectRequestDisconnectAndTheStartedDriverEndsWithItsLastConnection) {
  // Set before the Client is made, because its constructor already initializes the proxy.
  setenv("TAV_PLATFORM", "Win32s", 1);
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  int driver = OnlyDriver();
  ASSERT_GT(driver, 0);
  int32_t value = 0;
  EXPECT_EQ(client.GetInfo(4, &value), 0u);
  EXPECT_EQ(value, 204);
  EXPECT_EQ(client.Native("sleep 1"), 0u);
  ASSERT_EQ(client.Disconnect(), 0u);
  EXPECT_TRUE(WaitFor([driver] { return ProcessGone(driver); }, 5000));
}

TEST_F(SrvMainTest, Win32sWrongVersionPacketIsAnswered45077) {
  setenv("TAV_PLATFORM", "Win32s", 1);
  Client client;
  ASSERT_EQ(client.Connect(), 0u);
  // The connected client makes sure that a driver is running; its window is found by a title
  // ending in the driver's base name, and 0 means there is none.
  PlatWindowId window = PlatFindWindow("TAV DBMS Server: tavtest_srvdrv");
  ASSERT_NE(window, 0u);
  TavWndPacket packet;
  packet.mWords[kTavWndVersion] = 0x10002;
  packet.mWords[kTavWndCode] = 18;
  uint8_t out[kTavWndPacketBytes];
  TavWndPacketWrite(packet, out);
  std::vector<uint8_t> reply(kPlatMaxWndData);
  size_t replySize = 0;
  int64_t result = 0;
  uint32_t error = 0;
  // True here says just that the message was delivered and answered. Whether the request was
  // refused stands in the error word of the reply packet.
  ASSERT_TRUE(PlatSendMessage(window, kTavWndRequestMessage, kTavWndRequestParam, 0, out, sizeof out, reply.data(),
                              reply.size(), &replySize, &result, &error));
  TavWndPacket answer;
  ASSERT_TRUE(TavWndPacketRead(reply.data(), replySize, &answer));
  EXPECT_EQ(answer.mWords[kTavWndError], kTavErrIncompatible);
  // A packet naming no connection of the driver.
  packet.mWords[kTavWndVersion] = kTavProtocolVersion;
  // The packet keeps code 18 and now has the right version, so the unknown channel number is what
  // the driver has to refuse.
  packet.mWords[kTavWndServerChannel] = 999;
  TavWndPacketWrite(packet, out);
  ASSERT_TRUE(PlatSendMessage(window, kTavWndRequestMessage, kTavWndRequestParam, 0, out, sizeof out, reply.data(),
                              reply.size(), &replySize, &result, &error));
  ASSERT_TRUE(TavWndPacketRead(reply.data(), replySize, &answer));
  EXPECT_EQ(answer.mWords[kTavWndError], kTavErrInternal);
  // The proxy's connection is still served.
  int32_t value = 0;
  EXPECT_EQ(client.GetInfo(6, &value), 0u);
  EXPECT_EQ(value, 206);
}

}  // namespace
