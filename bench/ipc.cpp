// Round-trip latency between this process and a started peer (the test
// program tavtest_semhelper): an empty ping-pong over two PlatSemaphores,
// beside the same ping-pong of one byte over a Unix stream socket; and an
// empty request (GetInfo) through the client proxy to the FoxPro driver
// tavfxp beside both.
#include "platform/ipc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "bench/benchenv.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"

namespace {

// The path is joined at compile time, so TAV_TEST_PROGRAM_DIR has to be a string literal.
const char kHelper[] = TAV_TEST_PROGRAM_DIR "/tavtest_semhelper";

// Gives the run a namespace of its own and ends the helper at scope exit.
struct PeerRun {
  PlatProcess helper;

  PeerRun() {
    // The process id keeps runs at the same time apart: process 4321 uses "bench4321". The
    // variable is set in the constructor, so a PeerRun is declared before anything opens a
    // semaphore or asks for the runtime directory.
    std::string ns = "bench" + std::to_string(getpid());
    setenv("TAV_IPC_NAMESPACE", ns.c_str(), 1);
    setenv("SEMHELPER_PARENT", std::to_string(getpid()).c_str(), 1);
  }
  ~PeerRun() {
    // A benchmark that returns before Start has no process to end. After the kill, the bounded
    // wait lets the helper go before the next benchmark begins.
    if (helper.IsOpen()) {
      syscall(SYS_pidfd_send_signal, helper.Descriptor(), SIGKILL, nullptr, 0);
      uint32_t error = 0;
      helper.WaitEnd(5000, &error);
    }
  }
  // The helper takes its settings from the environment, so the other SEMHELPER_ variables must be
  // set before this call.
  bool Start(const char* mode) {
    setenv("SEMHELPER_MODE", mode, 1);
    uint32_t error = 0;
    return PlatSpawnDetached(kHelper, nullptr, &helper, &error);
  }
};

void BM_SemaphorePingPong(benchmark::State& state) {
  PeerRun run;
  PlatSemaphore ping, pong;
  bool created = false;
  uint32_t error = 0;
  // Both semaphores exist before the helper starts, so it cannot look for a name that is not there
  // yet.
  if (!ping.Open("bench.ping", 1, &created, &error) || !pong.Open("bench.pong", 1, &created, &error)) {
    state.SkipWithError("cannot create the semaphores");
    return;
  }
  setenv("SEMHELPER_PING", "bench.ping", 1);
  setenv("SEMHELPER_PONG", "bench.pong", 1);
  if (!run.Start("pingpong")) {
    state.SkipWithError("cannot start tavtest_semhelper");
  } else {
    PlatPeerWatch watch;
    watch.process = &run.helper;
    for (auto _ : state) {
      // One iteration is a full round trip: ping wakes the peer, pong wakes this process. Any wait
      // result other than kSignaled ends the run.
      if (!ping.Release(1, nullptr, &error) || pong.Wait(5000, &watch, &error) != PlatWaitResult::kSignaled) {
        state.SkipWithError("the peer did not answer");
        break;
      }
    }
  }
  PlatSemaphoreUnlink("bench.ping");
  PlatSemaphoreUnlink("bench.pong");
}
// Wall time is reported because this thread sleeps while the peer works, and CPU time would leave
// that wait out.
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

void BM_UnixSocketPingPong(benchmark::State& state) {
  PeerRun run;
  char dir[4096];
  uint32_t error = 0;
  if (!PlatIpcRuntimeDir(dir, sizeof dir, &error)) {
    state.SkipWithError("no runtime directory");
    return;
  }
  std::string path = std::string(dir) + "/bench.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminator must fit too. With the 108 bytes of Linux, a path of 107 characters passes and
  // one of 108 is refused.
  if (path.size() >= sizeof addr.sun_path) {
    state.SkipWithError("socket path too long");
    return;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind fails when the name already exists, so a socket file left by an earlier run is removed
  // first.
  unlink(path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    if (listener >= 0) close(listener);
    state.SkipWithError("cannot listen");
    return;
  }
  // The socket is already listening here, so the peer can connect before accept4 is reached.
  setenv("SEMHELPER_SOCKET", path.c_str(), 1);
  int peer = -1;
  if (run.Start("socket")) {
    pollfd p{listener, POLLIN, 0};
    // The poll bounds the wait to five seconds; accept4 alone would block for good if the peer
    // never connected. A failed start and a timeout both leave peer at -1.
    if (poll(&p, 1, 5000) == 1) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (peer < 0) {
    state.SkipWithError("the peer did not connect");
  } else {
    char byte = 'x';
    for (auto _ : state) {
      // A read of 0 means the peer closed its end, and it fails the test just as an error does.
      if (write(peer, &byte, 1) != 1 || read(peer, &byte, 1) != 1) {
        state.SkipWithError("the peer did not answer");
        break;
      }
    }
    close(peer);
  }
  close(listener);
  unlink(path.c_str());
  // rmdir removes only an empty directory, hence the unlink before it.
  rmdir(dir);
}
BENCHMARK(BM_UnixSocketPingPong)->UseRealTime();

// Runs last: it starts the library again with its own TAV.INI and IPC
// namespace.
void BM_TavEmptyRequest(benchmark::State& state) {
  const std::string catalog = "/tmp/tavbench-ipc-" + std::to_string(getpid()) + "/data";
  // Creates the parents as well; "s" is the directory that FOX.S names in the text below.
  std::filesystem::create_directories(catalog + "/s");
  TavBenchStartWithIni("ipc", "\n[Fox]\nDriver=FoxDriver\nFOX=" + catalog +
                                  "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\n\n[FoxDriver]\nPath=" +
                                  std::string(TAV_FOX_PROGRAM) + "\n");
  CTavDDA area;
  area.Create(50);
  CTavDriverProxy proxy;
  TavDrvHandle connection = 0;
  CTavUcStr env, empty;
  env.Assign("Fox");
  const TavConditionCode failure = TavTry(
      [&] {
        proxy.Init(&area);
        proxy.Connect(&area, &connection, &env, &empty, &empty);
        return TavConditionCode(0);
      },
      [](TavConditionCode c) { return c; });
  if (failure != 0 || connection == 0) {
    state.SkipWithError(("connect failed: " + std::to_string(failure)).c_str());
  } else {
    for (auto _ : state) {
      int32_t value = 0;
      // A raised condition becomes 0, so a raise and a wrong answer both fail the comparison with
      // 1. The connection is made once, outside the timed loop.
      if (TavTry([&] { return proxy.GetInfo(&area, connection, 1, &value); }, [](TavConditionCode) { return 0; }) !=
          1) {
        state.SkipWithError("GetInfo failed");
        break;
      }
    }
  }
  // Runs after a failed connect as well; a condition raised here is dropped because the result is
  // already settled.
  TavTry([&] { proxy.TermRollback(&area); }, [](TavConditionCode) {});
}
BENCHMARK(BM_TavEmptyRequest)->UseRealTime();

}  // namespace
