// Peer program of the IPC layer's tests and benchmark: opens named semaphores,
// lock files or a Unix socket as its environment says and plays one part.
//
// SEMHELPER_MODE selects the part; every wait is bounded so that a helper
// whose test went away ends by itself:
//   release   release SEMHELPER_SEM SEMHELPER_COUNT times, then exit 0
//   wait      wait for SEMHELPER_SEM, then release SEMHELPER_ACK
//   gate      take SEMHELPER_SEM, record our pid as its holder, release
//             SEMHELPER_ACK, then sleep until killed
//   hold      take lock file SEMHELPER_LOCK, release SEMHELPER_ACK, then sleep
//   sleep     write a line to descriptor 2, release SEMHELPER_ACK, then sleep
//   exit      write a line to descriptor 2 and exit 0 at once
//   pingpong  answer every SEMHELPER_PING with one SEMHELPER_PONG until no
//             ping comes for 10 s or the process SEMHELPER_PARENT ends
//   socket    connect to Unix socket SEMHELPER_SOCKET and echo each byte
#include "platform/ipc.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr unsigned kSleepSeconds = 30;

const char* Env(const char* key) {
  const char* value = getenv(key);
  return value ? value : "";
}

int32_t EnvNumber(const char* key, int32_t fallback) {
  const char* value = getenv(key);
  if (!value || !*value) return fallback;
  int32_t n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100000000) return fallback;
    n = n * 10 + (*p - '0');
  }
  return n;
}

bool OpenSem(const char* key, PlatSemaphore* sem) {
  uint32_t error = 0;
  return sem->OpenExisting(Env(key), &error);
}

bool Ack() {
  PlatSemaphore ack;
  uint32_t error = 0;
  return OpenSem("SEMHELPER_ACK", &ack) && ack.Release(1, nullptr, &error);
}

void WriteLine(const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t put = write(2, text, n);
    if (put <= 0) return;
    text += put;
    n -= static_cast<size_t>(put);
  }
}

int SleepUntilKilled() {
  timespec ts{kSleepSeconds, 0};
  while (nanosleep(&ts, &ts) != 0) {
  }
  return 0;
}

int PingPong() {
  PlatSemaphore ping, pong;
  if (!OpenSem("SEMHELPER_PING", &ping) || !OpenSem("SEMHELPER_PONG", &pong)) return 2;
  PlatProcess parent;
  uint32_t error = 0;
  PlatPeerWatch watch;
  if (parent.Open(EnvNumber("SEMHELPER_PARENT", 0), &error)) watch.process = &parent;
  for (;;) {
    PlatWaitResult got = ping.Wait(10000, &watch, &error);
    if (got != PlatWaitResult::kSignaled) return 0;
    if (!pong.Release(1, nullptr, &error)) return 3;
  }
}

int SocketEcho() {
  const char* path = Env("SEMHELPER_SOCKET");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof addr.sun_path) return 2;
  strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 2;
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
  char byte;
  while (read(fd, &byte, 1) == 1) {
    if (write(fd, &byte, 1) != 1) break;
  }
  close(fd);
  return 0;
}

}  // namespace

int main() {
  const char* mode = Env("SEMHELPER_MODE");
  uint32_t error = 0;
  if (strcmp(mode, "release") == 0) {
    PlatSemaphore sem;
    if (!OpenSem("SEMHELPER_SEM", &sem)) return 2;
    int32_t count = EnvNumber("SEMHELPER_COUNT", 1);
    for (int32_t i = 0; i < count; ++i) {
      if (!sem.Release(1, nullptr, &error)) return 3;
    }
    return 0;
  }
  if (strcmp(mode, "wait") == 0) {
    PlatSemaphore sem;
    if (!OpenSem("SEMHELPER_SEM", &sem)) return 2;
    if (sem.Wait(10000, nullptr, &error) != PlatWaitResult::kSignaled) return 3;
    return Ack() ? 0 : 4;
  }
  if (strcmp(mode, "gate") == 0) {
    PlatSemaphore sem;
    if (!OpenSem("SEMHELPER_SEM", &sem)) return 2;
    if (sem.Wait(10000, nullptr, &error) != PlatWaitResult::kSignaled) return 3;
    sem.SetHolder(PlatCurrentPid());
    if (!Ack()) return 4;
    return SleepUntilKilled();
  }
  if (strcmp(mode, "hold") == 0) {
    PlatLockFile lock;
    if (lock.Acquire(Env("SEMHELPER_LOCK"), 10000, &error) != 1) return 2;
    if (!Ack()) return 4;
    return SleepUntilKilled();
  }
  if (strcmp(mode, "sleep") == 0) {
    WriteLine("semhelper sleeping\n");
    if (!Ack()) return 4;
    return SleepUntilKilled();
  }
  if (strcmp(mode, "exit") == 0) {
    WriteLine("semhelper exiting\n");
    return 0;
  }
  if (strcmp(mode, "pingpong") == 0) return PingPong();
  if (strcmp(mode, "socket") == 0) return SocketEcho();
  return 1;
}
