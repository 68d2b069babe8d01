// Round-trip latency between this process and a started peer (the test
// program tavtest_semhelper): an empty ping-pong over two PlatSemaphores,
// beside the same ping-pong of one byte over a Unix stream socket.
#include "platform/ipc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kHelper[] = TAV_TEST_PROGRAM_DIR "/tavtest_semhelper";

// Gives the run a namespace of its own and ends the helper at scope exit.
struct PeerRun {
  PlatProcess helper;

  PeerRun() {
    std::string ns = "bench" + std::to_string(getpid());
    setenv("TAV_IPC_NAMESPACE", ns.c_str(), 1);
    setenv("SEMHELPER_PARENT", std::to_string(getpid()).c_str(), 1);
  }
  ~PeerRun() {
    if (helper.IsOpen()) {
      syscall(SYS_pidfd_send_signal, helper.Descriptor(), SIGKILL, nullptr, 0);
      uint32_t error = 0;
      helper.WaitEnd(5000, &error);
    }
  }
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
      if (!ping.Release(1, nullptr, &error) || pong.Wait(5000, &watch, &error) != PlatWaitResult::kSignaled) {
        state.SkipWithError("the peer did not answer");
        break;
      }
    }
  }
  PlatSemaphoreUnlink("bench.ping");
  PlatSemaphoreUnlink("bench.pong");
}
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
  if (path.size() >= sizeof addr.sun_path) {
    state.SkipWithError("socket path too long");
    return;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0) {
    if (listener >= 0) close(listener);
    state.SkipWithError("cannot listen");
    return;
  }
  setenv("SEMHELPER_SOCKET", path.c_str(), 1);
  int peer = -1;
  if (run.Start("socket")) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (peer < 0) {
    state.SkipWithError("the peer did not connect");
  } else {
    char byte = 'x';
    for (auto _ : state) {
      if (write(peer, &byte, 1) != 1 || read(peer, &byte, 1) != 1) {
        state.SkipWithError("the peer did not answer");
        break;
      }
    }
    close(peer);
  }
  close(listener);
  unlink(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_UnixSocketPingPong)->UseRealTime();

}  // namespace
