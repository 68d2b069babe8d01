// Benchmarks of the client-driver channel: starting the echo test driver and
// connecting, and the round trip of an empty record over a connection,
// beside a one-byte Unix-socket ping-pong with the same driver process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ipc.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/ipc.h"

namespace {

namespace fs = std::filesystem;

// A private TAV.INI and IPC namespace for one benchmark.
class BenchEnv {
 public:
  // Must run before the channel is opened: the library and the driver process it starts find their
  // settings through these environment variables. The process id and tag keep runs and benchmarks
  // apart, as in "b4242-rt" for process 4242.
  explicit BenchEnv(const char* tag) {
    char dir[] = "/tmp/tavbench-XXXXXX";
    if (mkdtemp(dir)) mDir = dir;
    mNamespace = std::string("b") + std::to_string(getpid()) + "-" + tag;
    setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
    setenv("TAV", mDir.c_str(), 1);
    std::ifstream in(std::string(TAV_FIXTURE_DIR) + "/TAV.INI");
    std::stringstream text;
    text << in.rdbuf();
    // Adds the environment "Echo" that OpenEcho asks for; its Driver entry names the section
    // holding the program path. The leading newline keeps the header on a line of its own even if
    // the fixture does not end in one.
    text << "\n[Echo]\nDriver=EchoDriver\n\n[EchoDriver]\nPath=" << TAV_TEST_PROGRAM_DIR << "/tavtest_echodrv\n";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library reads it.
    std::ofstream(mDir + "/TAV.INI") << text.str();
  }
  // Benchmarks declare their BenchEnv before the channel, so this runs last, after the driver has
  // been ended.
  ~BenchEnv() {
    std::error_code ec;
    char name[kPlatMaxObjectName + 64];
    uint32_t error = 0;
    if (PlatIpcObjectName("x", name, sizeof name, &error)) {
      // Cuts the first character and the final "x" off the sample name, leaving what the object
      // names of this namespace share: "/p.x" has length 4 and gives the two characters "p.".
      std::string prefix = std::string(name + 1, strlen(name) - 2);
      for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
      }
    }
    char runtime[4096];
    if (PlatIpcRuntimeDir(runtime, sizeof runtime, &error)) fs::remove_all(runtime, ec);
    fs::remove_all(mDir, ec);
  }
  const std::string& Dir() const { return mDir; }

 private:
  std::string mDir;
  std::string mNamespace;
};

CTavChannel* OpenEcho() {
  CTavIpcEnv ipc;
  // Returns null when the open raises a condition; otherwise the caller owns the channel. The
  // handler spells out its return type because a bare nullptr would not deduce to CTavChannel*.
  return TavTry([&] { return ipc.TavOpenDriverChannel("Echo"); }, [](TavConditionCode) -> CTavChannel* { return nullptr; });
}

int DriverPid(CTavChannel* channel) { return channel->Record()->mDriverProcess.Pid(); }

void EndDriver(std::unique_ptr<CTavChannel>& channel) {
  if (!channel) return;
  // The pid is read through the channel, so it has to be saved before the reset. A null channel is
  // left alone.
  int pid = DriverPid(channel.get());
  channel.reset();
  kill(pid, SIGKILL);
  // Wait until it is gone, so that the next start finds no live driver.
  PlatProcess p;
  uint32_t error = 0;
  // If the process can no longer be opened there is nothing to wait for.
  if (p.Open(pid, &error)) p.WaitEnd(5000, &error);
}

void WriteEmpty(CTavMessage& m) {
  m.PutLong(0, kTavProtocolVersion);
  m.PutLong(3, 100);
}

// One empty request and its reply through the transport operations.
bool RoundTrip(CTavChannel& channel) {
  return TavTry(
      [&] {
        // The record is written twice: first with no buffer attached, only to learn its length,
        // then into a request buffer of that size. Signal comes after the second write, so the
        // driver finds a complete request, and the reply buffer is fetched only after Wait.
        CTavMessage m;
        m.Attach(nullptr);
        WriteEmpty(m);
        uint32_t size = m.Length();
        m.Attach(channel.GetRequestBuffer(size), size);
        WriteEmpty(m);
        channel.Signal();
        channel.ReleaseRequestBuffer();
        channel.Wait();
        uint32_t replySize = 0;
        const uint8_t* reply = channel.GetReplyBuffer(&replySize);
        benchmark::DoNotOptimize(reply);
        channel.ReleaseReplyBuffer();
        return true;
      },
      [](TavConditionCode) { return false; });
}

void BM_DriverStartAndConnect(benchmark::State& state) {
  BenchEnv env("start");
  for (auto _ : state) {
    std::unique_ptr<CTavChannel> channel(OpenEcho());
    if (!channel) {
      state.SkipWithError("driver did not start");
      break;
    }
    // Ending the driver is not timed, but it must finish before the next pass so that the pass
    // starts a new process.
    state.PauseTiming();
    EndDriver(channel);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DriverStartAndConnect)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ChannelRoundTripEmptyRecord(benchmark::State& state) {
  BenchEnv env("rt");
  // Opened once, outside the loop, so that only round trips are timed.
  std::unique_ptr<CTavChannel> channel(OpenEcho());
  if (!channel) {
    state.SkipWithError("driver did not start");
    return;
  }
  for (auto _ : state) {
    if (!RoundTrip(*channel)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  EndDriver(channel);
}
BENCHMARK(BM_ChannelRoundTripEmptyRecord)->Unit(benchmark::kMicrosecond);

// Baseline: the same two processes, one byte each way over a Unix socket.
void BM_UnixSocketRoundTripBaseline(benchmark::State& state) {
  BenchEnv env("sock");
  std::string path = env.Dir() + "/echo.sock";
  // Set only around the open: the driver started here inherits the socket path, and drivers
  // started later do not.
  setenv("TAV_TEST_ECHO_SOCKET", path.c_str(), 1);
  std::unique_ptr<CTavChannel> channel(OpenEcho());
  unsetenv("TAV_TEST_ECHO_SOCKET");
  if (!channel) {
    state.SkipWithError("driver did not start");
    return;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte copies the terminating null. The path, a short name in the /tmp directory, is
  // about 30 characters and fits sun_path.
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool connected = false;
  // The driver may not be listening yet, so the connect is retried up to 200 times with 5 ms
  // between tries, about one second in total.
  for (int i = 0; i < 200 && !connected; ++i) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!connected) {
    state.SkipWithError("socket not served");
  } else {
    char byte = 1;
    for (auto _ : state) {
      // The read blocks until the echoed byte arrives, so one pass is one full round trip.
      if (write(fd, &byte, 1) != 1 || read(fd, &byte, 1) != 1) {
        state.SkipWithError("socket failed");
        break;
      }
    }
  }
  close(fd);
  EndDriver(channel);
}
BENCHMARK(BM_UnixSocketRoundTripBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
