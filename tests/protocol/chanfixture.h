// Test fixture of the driver-start and channel tests: a private IPC namespace
// and TAV.INI per test, one request through a channel's transport operations,
// and a teardown that kills what the test started and removes its objects.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/ipc.h"

namespace chantest {

namespace fs = std::filesystem;

inline std::string ProgramPath(const char* name) { return std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_" + name; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), mode);
}

inline bool ProcessGone(int pid) {
  // A reaped process has no /proc entry; a zombie counts as ended too.
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// When `pid` started (clock ticks since boot), 0 when there is no such
// process. Pids come round again while a suite runs; with the start it
// names one process and never a later one of the same number.
inline uint64_t ProcessStart(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // After the name come the state (field 3) ... the start time (field 22).
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

// Waits up to `ms` for `done`; true when it came.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs `body` inside a TRY level; the code it raised, 0 for none.
template <class Body>
TavConditionCode Raised(Body&& body) {
  return TavTry(
      [&] {
        body();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
}

// One request through the transport operations, in the order the request
// stubs use them. `write` puts the items; the reply is copied out.
inline std::vector<uint8_t> Exchange(CTavChannel& channel, const std::function<void(CTavMessage&)>& write) {
  std::vector<uint8_t> reply;
  CTavMessage m;
  m.Attach(nullptr);
  channel.PrepareMessage(m);
  write(m);
  uint32_t size = m.Length();
  TavTry(
      [&] {
        uint8_t* buffer = channel.GetRequestBuffer(size);
        m.Attach(buffer, size);
        write(m);
        channel.Signal();
        channel.ReleaseRequestBuffer();
        channel.Wait();
        uint32_t replySize = 0;
        const uint8_t* data = channel.GetReplyBuffer(&replySize);
        reply.assign(data, data + replySize);
        channel.ReleaseReplyBuffer();
      },
      [&](TavConditionCode code) {
        channel.ReleaseRequestBuffer();
        channel.ReleaseReplyBuffer();
        TavRethrow(code);
      });
  return reply;
}

// An echo request (code 100) with `payload` as tag 5.
inline std::function<void(CTavMessage&)> EchoRequest(const std::vector<uint8_t>* payload, int32_t code = 100) {
  return [payload, code](CTavMessage& m) {
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, code);
    if (payload) m.PutBytes(5, payload->empty() ? nullptr : payload->data(), static_cast<uint32_t>(payload->size()));
  };
}

inline bool IsEcho(const std::vector<uint8_t>& reply) {
  CTavMessage m;
  m.AttachRecord(reply.data(), static_cast<uint32_t>(reply.size()));
  const char* text = nullptr;
  return m.Find(1) && TavTry([&] { return m.GetString(1, &text); }, [](TavConditionCode) { return 0; }) == 1 &&
         text && strcmp(text, "echo") == 0;
}

// A program's standard error that holds a sanitizer report fails the test:
// the drivers' and the demo's reports land there, not in the test's output.
inline void ExpectNoSanitizerReport(const std::string& text) {
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
  EXPECT_EQ(text.find("runtime error:"), std::string::npos) << text;
}

// Environment variables saved by Save and put back, or unset where they
// were not set, by Restore.
class SavedEnvironment {
 public:
  void Save(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      mSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void Restore() {
    for (const auto& [name, value] : mSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    mSaved.clear();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::string clean;
    for (char c : name) {
      if (isalnum(static_cast<unsigned char>(c))) clean += static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (clean.size() >= 48) break;
    }
    mNamespace = "t" + std::to_string(getpid()) + "-" + clean;
    setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
    unsetenv("TAV_PLATFORM");
    unsetenv("TAV_DRIVER_START_TIMEOUT_MS");
    unsetenv("TAV_TEST_IDLE_MS");
    char dir[] = "/tmp/tavchan-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    setenv("TAV", mDir.c_str(), 1);
    mArea.Create(50);
    mPreviousArea = TavCurrentDDA();
    TavSetThreadSlot(1, &mArea);
    WriteIni("");
  }

  void TearDown() override {
    TavSetThreadSlot(1, mPreviousArea);
    KillOurProcesses();
    RemoveObjects();
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
    unsetenv("TAV_PLATFORM");
    unsetenv("TAV_DRIVER_START_TIMEOUT_MS");
    unsetenv("TAV_TEST_IDLE_MS");
    mKeptEnv.Restore();
  }

  // Saves these environment variables as they are now; TearDown gives them
  // back, so a suite that changes them leaves the binary's other suites
  // theirs. Call before SetUp when SetUp's own variables are among them.
  void KeepEnv(std::initializer_list<const char*> names) {
    mKeptEnv.Save(names);
  }

  // TAV.INI of this test: the fixture's file, the log file line when asked,
  // environment "Echo" on the echo driver, and `extra`.
  void WriteIni(const std::string& extra, bool logFile = false) {
    std::string text = ReadFile(std::string(TAV_FIXTURE_DIR) + "/TAV.INI");
    if (logFile) {
      size_t at = text.find("[TAV]");
      if (at != std::string::npos) text.insert(text.find('\n', at) + 1, "Logfile=" + LogPath() + "\n");
    }
    text += "\n[Echo]\nDriver=EchoDriver\n\n[EchoDriver]\nPath=" + ProgramPath("echodrv") + "\n\n" + extra;
    WriteFile(mDir + "/TAV.INI", text);
  }

  std::string LogPath() const { return mDir + "/driver.log"; }

  // Opens a channel to environment `env`; the code raised lands in *code.
  std::unique_ptr<CTavChannel> Open(const char* env, TavConditionCode* code = nullptr) {
    CTavIpcEnv ipc;
    CTavChannel* channel = nullptr;
    TavConditionCode raised = Raised([&] { channel = ipc.TavOpenDriverChannel(env); });
    if (code) *code = raised;
    if (channel) Track(DriverPid(*channel));
    return std::unique_ptr<CTavChannel>(channel);
  }

  static int DriverPid(const CTavChannel& channel) {
    CTavSysChannel* sys = channel.RecordOrNull();
    return sys ? sys->mDriverProcess.Pid() : 0;
  }

  void Track(int pid) {
    if (pid > 0) mPids.push_back({pid, ProcessStart(pid)});
  }

  // The name under which the platform keeps object `name` in /dev/shm.
  static std::string ShmPath(const char* name) {
    char out[kPlatMaxObjectName + 64];
    uint32_t error = 0;
    if (!PlatIpcObjectName(name, out, sizeof out, &error)) return "";
    return std::string("/dev/shm") + out;
  }

  // Processes of this test: ours by the namespace in their environment.
  std::vector<int> OurProcesses() const {
    std::vector<int> pids;
    std::string needle = "TAV_IPC_NAMESPACE=" + mNamespace;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::string leaf = entry.path().filename().string();
      if (leaf.empty() || !std::all_of(leaf.begin(), leaf.end(), ::isdigit)) continue;
      int pid = std::stoi(leaf);
      if (pid == getpid()) continue;
      std::string environ = ReadFile(entry.path().string() + "/environ");
      size_t at = 0;
      while ((at = environ.find(needle, at)) != std::string::npos) {
        size_t end = at + needle.size();
        if ((at == 0 || environ[at - 1] == '\0') && (end == environ.size() || environ[end] == '\0')) {
          pids.push_back(pid);
          break;
        }
        at = end;
      }
    }
    return pids;
  }

  void KillOurProcesses() {
    // A tracked process that ended by itself may have passed its number on
    // to a process of another test, which is left alone.
    std::vector<std::pair<int, uint64_t>> pids;
    for (int pid : OurProcesses()) pids.push_back({pid, ProcessStart(pid)});
    pids.insert(pids.end(), mPids.begin(), mPids.end());
    auto ours = [](int pid, uint64_t start) { return start != 0 && ProcessStart(pid) == start && !ProcessGone(pid); };
    for (auto [pid, start] : pids) {
      if (pid > 0 && ours(pid, start)) kill(pid, SIGKILL);
    }
    for (auto [pid, start] : pids) WaitFor([&, pid = pid, start = start] { return !ours(pid, start); }, 5000);
  }

  // The runtime directory of this test's namespace, which is not left made.
  static std::string RuntimeDir() {
    char path[4096];
    uint32_t error = 0;
    if (!PlatIpcRuntimeDir(path, sizeof path, &error)) return "";
    rmdir(path);
    return path;
  }

  // The paths in /dev/shm of this test's namespace.
  static std::vector<std::string> OurObjects() {
    std::vector<std::string> out;
    std::string prefix = ShmPath("x");
    if (prefix.empty()) return out;
    prefix = fs::path(prefix).filename().string();
    prefix.pop_back();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path().string());
    }
    return out;
  }

  void RemoveObjects() {
    std::error_code ec;
    for (const std::string& path : OurObjects()) fs::remove(path, ec);
    char runtime[4096];
    uint32_t error = 0;
    if (PlatIpcRuntimeDir(runtime, sizeof runtime, &error)) fs::remove_all(runtime, ec);
  }

  // Conditions posted in this test's area, most recent first.
  std::vector<TavConditionCode> Posted() const {
    std::vector<TavConditionCode> codes;
    for (int32_t i = 0; i < mArea.Count(); ++i) codes.push_back(mArea.Code(i));
    return codes;
  }

  SavedEnvironment mKeptEnv;
  std::string mNamespace;
  std::string mDir;
  std::vector<std::pair<int, uint64_t>> mPids;  // with each one's start
  CTavDDA mArea;
  CTavDDA* mPreviousArea = nullptr;
};

}  // namespace chantest
