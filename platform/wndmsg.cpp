// Operating-system layer: windows as Unix-domain stream sockets in the
// per-user runtime directory ("w-<id>", named by a symlink "t-<title>"), and
// synchronous messages that carry bytes over connections to them, or over a
// lane of memory that a connection's two ends share.
#include "platform/wndmsg.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <memory>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/ipc.h"
#include "platform/platform.h"

namespace {

constexpr size_t kTitleMax = 127;
constexpr uint32_t kErrInsufficientBuffer = 122;
// A sender that does not take its reply within this time is dropped, so that
// a stalled peer cannot stop the window.
constexpr int kReplyWriteTimeoutMs = 10000;
// Connections a thread keeps open to the windows it sends to.
constexpr size_t kCachedConnections = 8;
constexpr int kIdAttempts = 64;

// Frames are in host byte order: both ends run on this machine.
struct RequestHeader {
  uint32_t message;
  uint32_t reserved;  // 0; anything else drops the sender
  uint64_t wParam;
  uint64_t lParam;
  uint64_t size;  // bytes that follow, at most kPlatMaxWndData
};
static_assert(sizeof(RequestHeader) == 32, "request header has no padding");

struct ReplyHeader {
  int64_t result;
  uint64_t size;  // bytes that follow, at most kPlatMaxWndData
};
static_assert(sizeof(ReplyHeader) == 16, "reply header has no padding");

// Lanes. A sender offers each new connection a lane: memory it makes (a
// memfd sealed against shrinking and growing, so that neither end can take
// pages from under the other) and passes with an offer frame (reserved word
// kFrameLaneOffer, no data, the descriptor as SCM_RIGHTS); the window maps
// it and answers result 1, or 0 when it cannot. From then on every message
// of the connection travels through the lane: the sender writes the request
// and sets the state to posted, the window takes it, answers into the lane
// and sets it to answered. Each end looks at the state without sleeping for
// its spin window first, so two peers that exchange at once make no system
// call for the message; an end that goes to sleep (the window in poll, the
// sender in recv) says so in its asleep word, and the other end, taking
// that word, rings the connection's socket once: a doorbell frame to the
// window (reserved word kFrameDoorbell), a doorbell reply to the sender
// (size kReplyDoorbell). The socket stays the connection: its end is either
// end's death. Every count read from a lane is checked as a frame's is, and
// the window copies the request out before it serves it.
constexpr uint32_t kFrameLaneOffer = 0x4C4E4F46;
constexpr uint32_t kFrameDoorbell = 0x4C4E4442;
constexpr uint64_t kReplyDoorbell = ~uint64_t{0};

constexpr uint32_t kLaneFree = 0;
constexpr uint32_t kLanePosted = 1;    // a request waits for the window
constexpr uint32_t kLaneTaken = 2;     // the window serves it
constexpr uint32_t kLaneAnswered = 3;  // the answer waits for the sender

struct LaneShared {
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> windowAsleep;  // 1: a posted request needs a doorbell
  std::atomic<uint32_t> senderAsleep;  // 1: an answer needs a doorbell
  std::atomic<uint32_t> dropped;       // 1: the window closed the connection
  RequestHeader request;
  ReplyHeader reply;
  uint8_t data[kPlatMaxWndData];  // the request's bytes, then the answer's
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "lane words are shared between processes");
constexpr size_t kLaneBytes = (sizeof(LaneShared) + 4095) & ~size_t{4095};
constexpr unsigned kLaneSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// An accepted sender. Heap-allocated so that pointers stay valid while a
// nested pump adds connections; closed ones (fd -1) are removed only when no
// message of the window is being served.
struct Conn {
  int fd = -1;
  int32_t pid = 0;
  bool busy = false;  // its message is being served
  RequestHeader header{};
  size_t got = 0;  // bytes of the current frame received (header included)
  uint8_t* data = nullptr;
  size_t capacity = 0;
  LaneShared* lane = nullptr;  // mapped once the sender's offer was taken
  bool laneMessage = false;    // the message being served came through the lane
  int passedFd = -1;           // a descriptor that came with the current frame
};

}  // namespace

struct WndState {
  virtual ~WndState() = default;  // freed through this type (FreeState)
  PlatWindowId id = 0;
  PlatWndProc proc = nullptr;
  void* context = nullptr;
  std::thread::id owner;
  int listenFd = -1;
  std::vector<Conn*> conns;
  uint8_t* reply = nullptr;  // kPlatMaxWndData bytes for the outermost message
  int serving = 0;           // depth of messages being served
  // How long the loop looks for the next message before it sleeps in poll
  // (a PlatSpinWindow's state): a peer that sends again at once, as a
  // driver fetching row by row does, is caught without a wake-up.
  int64_t spinNs = 0;
  bool spinMissed = false;
  bool destroying = false;
  bool destroyed = false;
  char dir[kPlatMaxPath + 1] = {};
  int dirHold = -1;  // the runtime directory is held while the window lives
  char title[kTitleMax + 1] = {};
};

struct PlatWindow::Body : WndState {};

namespace {

// Live windows of this process, for serving a window of the calling thread
// in place.
std::mutex gRegistryLock;
std::vector<WndState*> gRegistry;

thread_local bool tQuitPosted = false;
thread_local int32_t tQuitCode = 0;

struct FreeDeleter {
  void operator()(uint8_t* p) const { free(p); }
};

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

// Polls one descriptor, retrying on signals; answers poll's result.
int PollRetry(pollfd* fds, nfds_t count, int timeoutMs) {
  for (;;) {
    int n = poll(fds, count, timeoutMs);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

int64_t StartSpinNs() {
  return PlatSpinWindow::kStartNs < PlatSpinWindow::SpinCapNs() ? PlatSpinWindow::kStartNs
                                                                : PlatSpinWindow::SpinCapNs();
}

// Adapts a spin window to a wait of `waitedNs`.
void RecordSpin(int64_t* ns, bool* missed, int64_t waitedNs) {
  PlatSpinWindow window(*ns, *missed, PlatSpinWindow::SpinCapNs());
  window.Record(waitedNs);
  *ns = window.Ns();
  *missed = window.Missed();
}

// Looks at `fds` without sleeping until one is ready or `windowNs` has
// passed since `startNs` (where few processors make the peer wait for
// ours, it gets the processor between looks past the narrowest window).
// Answers poll's result of the last look.
int SpinPoll(pollfd* fds, nfds_t count, int64_t startNs, int64_t windowNs) {
  const int64_t endNs = startNs + windowNs;
  const int64_t yieldNs =
      PlatSpinWindow::SpinCapNs() < PlatSpinWindow::kMaxNs ? startNs + PlatSpinWindow::kMinNs : INT64_MAX;
  for (;;) {
    int n = PollRetry(fds, count, 0);
    if (n != 0) return n;
    const int64_t now = MonotonicNs();
    if (now >= endNs) return 0;
    if (now >= yieldNs) sched_yield();
  }
}

bool RuntimeDir(char* out, uint32_t* error) {
  return PlatIpcRuntimeDir(out, kPlatMaxPath + 1, error);
}

bool ValidTitle(const char* title) {
  if (title == nullptr) return false;
  size_t n = strnlen(title, kTitleMax + 1);
  if (n == 0 || n > kTitleMax) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// "<dir>/<name>" into out (kPlatMaxPath + 1 bytes); false (206) when too long.
bool JoinPath(const char* dir, const char* name, char* out, uint32_t* error) {
  int n = snprintf(out, kPlatMaxPath + 1, "%s/%s", dir, name);
  if (n < 0 || static_cast<size_t>(n) > kPlatMaxPath) {
    *error = kPlatErrNameTooLong;
    return false;
  }
  return true;
}

void SocketName(PlatWindowId id, char out[16]) { snprintf(out, 16, "w-%08x", id); }

// The address of window `id`'s socket. A path too long for sun_path is
// reached through a descriptor of the directory (*dirFd, which the caller
// closes after bind/connect).
bool SocketAddress(const char* dir, PlatWindowId id, sockaddr_un* addr, socklen_t* length,
                   int* dirFd, uint32_t* error) {
  *dirFd = -1;
  char name[16];
  SocketName(id, name);
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  int n = snprintf(addr->sun_path, sizeof(addr->sun_path), "%s/%s", dir, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(addr->sun_path)) {
    int fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *error = PlatWinError(errno);
      return false;
    }
    n = snprintf(addr->sun_path, sizeof(addr->sun_path), "/proc/self/fd/%d/%s", fd, name);
    *dirFd = fd;
  }
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1);
  return true;
}

// Connects to window `id` (blocking socket) and checks that its owner is of
// our uid. 1400 when nobody listens there.
int ConnectWindow(const char* dir, PlatWindowId id, uint32_t* error) {
  sockaddr_un addr;
  socklen_t length;
  int dirFd;
  if (!SocketAddress(dir, id, &addr, &length, &dirFd, error)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = PlatWinError(errno);
    CloseFd(dirFd);
    return -1;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
  } while (rc != 0 && errno == EINTR);
  int saved = errno;
  CloseFd(dirFd);
  if (rc != 0) {
    close(fd);
    *error = (saved == ENOENT || saved == ECONNREFUSED || saved == ENOTDIR) ? kPlatErrInvalidWindow
                                                                           : PlatWinError(saved);
    return -1;
  }
  ucred cred{};
  socklen_t credLength = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) != 0 || cred.uid != geteuid()) {
    close(fd);
    *error = kPlatErrAccessDenied;
    return -1;
  }
  return fd;
}

// Whether window `id` has a listener: a socket that refuses connections (or
// is missing) belongs to a window that is gone. When it cannot be told, the
// window counts as live, so that nobody takes over a live window's names.
bool WindowLive(const char* dir, PlatWindowId id) {
  uint32_t error = 0;
  int fd = ConnectWindow(dir, id, &error);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  return error != kPlatErrInvalidWindow;
}

// Holds the directory's name lock: bind, listen, taking over stale names and
// removing names happen under it, so that a window that is just being set up
// never looks stale to another creator.
class NameLock {
 public:
  bool Take(const char* dir, uint32_t* error) {
    char path[kPlatMaxPath + 1];
    if (!JoinPath(dir, "w.lock", path, error)) return false;
    mFd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mFd < 0) {
      *error = PlatWinError(errno);
      return false;
    }
    int rc;
    do {
      rc = flock(mFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      *error = PlatWinError(errno);
      close(mFd);
      mFd = -1;
      return false;
    }
    return true;
  }
  ~NameLock() { CloseFd(mFd); }

 private:
  int mFd = -1;
};

PlatWindowId NextCandidateId() {
  static std::atomic<uint32_t> counter{0};
  uint32_t x = static_cast<uint32_t>(getpid()) * 0x9E3779B1u;
  x ^= (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x85EBCA77u;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  return x;
}

// The window id a title entry names, 0 when there is none (or it is not one
// of ours).
PlatWindowId ReadTitle(const char* path) {
  char target[32];
  ssize_t n = readlink(path, target, sizeof(target) - 1);
  if (n != 10) return 0;
  target[n] = 0;
  if (target[0] != 'w' || target[1] != '-') return 0;
  uint32_t id = 0;
  for (int i = 2; i < 10; ++i) {
    char c = target[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    id = id * 16 + digit;
  }
  return id;
}

void RegistryAdd(WndState* w) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  gRegistry.push_back(w);
}

void RegistryRemove(WndState* w) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  for (size_t i = 0; i < gRegistry.size(); ++i) {
    if (gRegistry[i] == w) {
      gRegistry.erase(gRegistry.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

// The window `id` when it belongs to the calling thread, else null.
WndState* RegistryFindOwn(PlatWindowId id) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  std::thread::id self = std::this_thread::get_id();
  for (WndState* w : gRegistry) {
    if (w->id == id && w->owner == self && !w->destroyed) return w;
  }
  return nullptr;
}

void UnmapLane(LaneShared* lane) {
  if (lane != nullptr) munmap(lane, kLaneBytes);
}

void FreeConn(Conn* c) {
  CloseFd(c->fd);
  CloseFd(c->passedFd);
  UnmapLane(c->lane);
  free(c->data);
  delete c;
}

void FreeState(WndState* w) {
  for (Conn* c : w->conns) FreeConn(c);
  w->conns.clear();
  CloseFd(w->listenFd);
  PlatIpcReleaseRuntimeDir(w->dirHold);
  free(w->reply);
  delete w;
}

// Calls the window procedure. Answers false when the window was destroyed
// meanwhile; the caller then finishes with the message and calls FreeIfDone.
bool Dispatch(WndState* w, uint32_t message, uint64_t wParam, uint64_t lParam,
              const uint8_t* data, size_t size, int32_t senderPid, uint8_t* reply,
              size_t* replySize, int64_t* result) {
  *replySize = 0;
  PlatWndMessage m{w->id, message, wParam, lParam, data, size, reply, replySize, senderPid};
  // The depth also drops when the procedure unwinds by an exception.
  struct Depth {
    WndState* w;
    explicit Depth(WndState* state) : w(state) { ++w->serving; }
    ~Depth() { --w->serving; }
  };
  {
    Depth depth(w);
    *result = w->proc(w->context, m);
  }
  if (*replySize > kPlatMaxWndData) *replySize = kPlatMaxWndData;
  return !w->destroyed;
}

// After a message that destroyed its window: the outermost call frees it.
void FreeIfDone(WndState* w) {
  if (w->destroyed && w->serving == 0) FreeState(w);
}

// Sends all of the iovecs, waiting for room up to `timeoutMs` in total when
// the socket is non-blocking (-1: blocking socket). false on any failure.
bool SendAll(int fd, iovec* iov, int count, int timeoutMs) {
  int64_t deadline = timeoutMs >= 0 ? MonotonicMs() + timeoutMs : 0;
  while (count > 0) {
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = sendmsg(fd, &mh, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && timeoutMs >= 0) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (PollRetry(&p, 1, static_cast<int>(left)) <= 0) return false;
        continue;
      }
      return false;
    }
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  return true;
}

// Reads exactly `size` bytes from a blocking socket; false on EOF or error.
bool RecvAll(int fd, void* buffer, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void DropConn(Conn* c) {
  // The sender sees it before its next message, without a look at the
  // socket (and before the socket's end, which it may be waiting for).
  if (c->lane != nullptr) c->lane->dropped.store(1);
  CloseFd(c->fd);
  c->fd = -1;
}

// Room for `size` bytes of a message in c->data.
bool GrowData(Conn* c, size_t size) {
  if (size <= c->capacity) return true;
  void* grown = realloc(c->data, size);
  if (grown == nullptr) return false;
  c->data = static_cast<uint8_t*>(grown);
  c->capacity = size;
  return true;
}

// Receives what has arrived without blocking; a descriptor passed with it
// is kept in c->passedFd (one at most: any other is closed at once).
ssize_t ReceiveSome(Conn* c, void* target, size_t want) {
  iovec iov{target, want};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  ssize_t n = recvmsg(c->fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (cmsghdr* cm = CMSG_FIRSTHDR(&mh); cm != nullptr; cm = CMSG_NXTHDR(&mh, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
      if (c->passedFd < 0) {
        c->passedFd = fd;
      } else {
        close(fd);
      }
    }
  }
  return n;
}

// Reads what has arrived on a sender's connection without blocking. Answers
// 1 when a whole frame is there, 0 when more is to come, -1 when the
// connection was dropped (closed, failed or sent a frame out of bounds).
int ReadConn(Conn* c) {
  for (;;) {
    uint8_t* target;
    size_t want;
    if (c->got < sizeof(RequestHeader)) {
      target = reinterpret_cast<uint8_t*>(&c->header) + c->got;
      want = sizeof(RequestHeader) - c->got;
    } else {
      size_t have = c->got - sizeof(RequestHeader);
      if (have == c->header.size) return 1;
      target = c->data + have;
      want = c->header.size - have;
    }
    ssize_t n = ReceiveSome(c, target, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      DropConn(c);
      return -1;
    }
    if (n == 0) {
      DropConn(c);
      return -1;
    }
    c->got += static_cast<size_t>(n);
    if (c->got == sizeof(RequestHeader)) {
      // A message, or a lane's offer or doorbell, which carry no data.
      const uint32_t reserved = c->header.reserved;
      const bool control = reserved == kFrameLaneOffer || reserved == kFrameDoorbell;
      if ((reserved != 0 && !control) || (control && c->header.size != 0) ||
          c->header.size > kPlatMaxWndData) {
        DropConn(c);
        return -1;
      }
      if (!GrowData(c, static_cast<size_t>(c->header.size))) {
        DropConn(c);
        return -1;
      }
    }
  }
}

// Takes every waiting connection; one of another uid is closed at once.
void AcceptAll(WndState* w) {
  for (;;) {
    int fd = accept4(w->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: the rest wait in the backlog
    }
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != geteuid()) {
      close(fd);
      continue;
    }
    Conn* c = new (std::nothrow) Conn;
    if (c == nullptr) {
      close(fd);
      return;
    }
    c->fd = fd;
    c->pid = static_cast<int32_t>(cred.pid);
    w->conns.push_back(c);
  }
}

// Serves the complete frame of `c` and writes its reply. false when the
// window was destroyed while serving (the state may be gone).
bool ServeFrame(WndState* w, Conn* c) {
  uint8_t* reply = w->reply;
  std::unique_ptr<uint8_t, FreeDeleter> own;
  if (w->serving > 0) {
    // A nested pump: the outer message's reply bytes live in w->reply.
    own.reset(static_cast<uint8_t*>(malloc(kPlatMaxWndData)));
    if (own == nullptr) {
      DropConn(c);
      return true;
    }
    reply = own.get();
  }
  size_t replySize = 0;
  int64_t result = 0;
  // A procedure that unwinds by an exception answers nothing: its sender is
  // dropped (and sees 1400) rather than left waiting.
  struct Unanswered {
    Conn* c;
    ~Unanswered() {
      if (c != nullptr) {
        c->busy = false;
        DropConn(c);
      }
    }
  } unanswered{c};
  c->busy = true;
  bool alive = Dispatch(w, c->header.message, c->header.wParam, c->header.lParam, c->data,
                        static_cast<size_t>(c->header.size), c->pid, reply, &replySize, &result);
  unanswered.c = nullptr;
  c->busy = false;
  c->got = 0;
  // A window that destroyed itself still answers the message that did it.
  if (c->fd >= 0 && c->laneMessage) {
    LaneShared* lane = c->lane;
    lane->reply = ReplyHeader{result, replySize};
    if (replySize > 0) memcpy(lane->data, reply, replySize);
    lane->state.store(kLaneAnswered);
    if (lane->senderAsleep.exchange(0) == 1) {
      ReplyHeader bell{0, kReplyDoorbell};
      iovec iov{&bell, sizeof bell};
      if (!SendAll(c->fd, &iov, 1, kReplyWriteTimeoutMs)) DropConn(c);
    }
  } else if (c->fd >= 0) {
    ReplyHeader header{result, replySize};
    iovec iov[2] = {{&header, sizeof(header)}, {reply, replySize}};
    if (!SendAll(c->fd, iov, replySize > 0 ? 2 : 1, kReplyWriteTimeoutMs)) DropConn(c);
  }
  c->laneMessage = false;
  if (!alive) {
    DropConn(c);
    FreeIfDone(w);
    return false;
  }
  return true;
}

// Maps the lane a sender offered with the frame just read (its descriptor
// in c->passedFd) and answers the offer: 1 taken, 0 refused (no
// descriptor, not a sealed memory file of a lane's size, a lane already
// there). The connection stays usable either way.
void TakeLaneOffer(Conn* c) {
  int fd = c->passedFd;
  c->passedFd = -1;
  c->got = 0;
  void* map = MAP_FAILED;
  struct stat st {};
  if (fd >= 0 && c->lane == nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<size_t>(st.st_size) == kLaneBytes) {
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals >= 0 && (static_cast<unsigned>(seals) & kLaneSeals) == kLaneSeals)
      map = mmap(nullptr, kLaneBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  CloseFd(fd);
  if (map != MAP_FAILED) c->lane = static_cast<LaneShared*>(map);
  ReplyHeader answer{map != MAP_FAILED ? 1 : 0, 0};
  iovec iov{&answer, sizeof answer};
  if (!SendAll(c->fd, &iov, 1, kReplyWriteTimeoutMs)) DropConn(c);
}

// A connection whose lane holds a request the window may serve now.
bool LanePosted(const Conn* c) {
  return c->lane != nullptr && c->fd >= 0 && !c->busy && c->lane->state.load() == kLanePosted;
}

bool AnyLanePosted(const WndState* w) {
  for (const Conn* c : w->conns)
    if (LanePosted(c)) return true;
  return false;
}

// Takes the request posted in c's lane (copied out, checked as a frame) and
// serves it. false when the window was destroyed while serving.
bool ServeLane(WndState* w, Conn* c) {
  LaneShared* lane = c->lane;
  const RequestHeader header = lane->request;
  if (header.reserved != 0 || header.size > kPlatMaxWndData || !GrowData(c, static_cast<size_t>(header.size))) {
    DropConn(c);
    return true;
  }
  lane->state.store(kLaneTaken);
  c->header = header;
  if (header.size > 0) memcpy(c->data, lane->data, static_cast<size_t>(header.size));
  c->laneMessage = true;
  return ServeFrame(w, c);
}

// Serves the requests posted in lanes; answers the number served, -1 when
// the window was destroyed. Connections added meanwhile by a nested pump
// are looked at too.
int ServeLanes(WndState* w) {
  int served = 0;
  for (size_t i = 0; i < w->conns.size() && !tQuitPosted; ++i) {
    Conn* c = w->conns[i];
    if (!LanePosted(c)) continue;
    if (!ServeLane(w, c)) return -1;
    ++served;
  }
  return served;
}

// Before the loop sleeps: every lane is marked asleep, so that its sender
// rings. Answers true (and marks none) when a request was posted meanwhile.
bool ArmLanes(WndState* w) {
  bool posted = false;
  for (Conn* c : w->conns) {
    if (c->lane == nullptr || c->fd < 0 || c->busy) continue;
    c->lane->windowAsleep.store(1);
    if (c->lane->state.load() == kLanePosted) posted = true;
  }
  if (posted) {
    for (Conn* c : w->conns)
      if (c->lane != nullptr && c->fd >= 0) c->lane->windowAsleep.store(0);
  }
  return posted;
}

// After the sleep. A sender that took the mark rings once; its doorbell,
// read later, only wakes the loop.
void DisarmLanes(WndState* w) {
  for (Conn* c : w->conns)
    if (c->lane != nullptr && c->fd >= 0) c->lane->windowAsleep.store(0);
}

// Looks at the lanes, and at the sockets between, without sleeping until a
// request is posted or a socket is ready or `windowNs` has passed since
// `startNs` (past the narrowest window it yields where processors are few).
// Answers poll's last result, or 1 for a posted request.
int SpinRound(WndState* w, pollfd* fds, nfds_t count, int64_t startNs, int64_t windowNs) {
  const int64_t endNs = startNs + windowNs;
  const int64_t yieldNs =
      PlatSpinWindow::SpinCapNs() < PlatSpinWindow::kMaxNs ? startNs + PlatSpinWindow::kMinNs : INT64_MAX;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (AnyLanePosted(w)) return 1;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    int n = PollRetry(fds, count, 0);
    if (n != 0) return n;
    const int64_t now = MonotonicNs();
    if (now >= endNs) return 0;
    if (now >= yieldNs) sched_yield();
  }
}

// One round of the loop: serves the requests waiting in lanes, then waits
// up to `timeoutMs` (-1 without limit; 0 when lanes were served) for
// activity, accepts senders, reads what arrived, takes lane offers and
// doorbells, and serves the complete messages one at a time (stopping after
// one when a quit is posted). Answers the number served, or -1 when the
// window was destroyed.
int ServeRound(WndState* w, int timeoutMs) {
  int served = ServeLanes(w);
  if (served < 0) return -1;
  if (served > 0 || tQuitPosted) timeoutMs = 0;
  std::vector<pollfd> fds;
  std::vector<Conn*> polled;
  fds.reserve(w->conns.size() + 1);
  polled.reserve(w->conns.size());
  fds.push_back({w->listenFd, POLLIN, 0});
  for (Conn* c : w->conns) {
    if (c->fd >= 0 && !c->busy) {
      fds.push_back({c->fd, POLLIN, 0});
      polled.push_back(c);
    }
  }
  // A wait that may sleep first looks for the spin window, and how long
  // the next message took adapts it; a round that only takes what is
  // waiting leaves it alone.
  const bool spin = timeoutMs != 0 && w->spinNs > 0;
  const int64_t startNs = timeoutMs != 0 ? MonotonicNs() : 0;
  int n = spin ? SpinRound(w, fds.data(), fds.size(), startNs, w->spinNs) : 0;
  if (n == 0 && !ArmLanes(w)) {
    int left = timeoutMs;
    if (spin && timeoutMs > 0) {
      const int64_t spentMs = (MonotonicNs() - startNs) / 1000000;
      left = spentMs >= timeoutMs ? 0 : timeoutMs - static_cast<int>(spentMs);
    }
    n = PollRetry(fds.data(), fds.size(), left);
    DisarmLanes(w);
  }
  if (timeoutMs != 0) RecordSpin(&w->spinNs, &w->spinMissed, MonotonicNs() - startNs);
  if (n > 0) {
    if (fds[0].revents & POLLIN) AcceptAll(w);
    for (size_t i = 0; i < polled.size(); ++i) {
      Conn* c = polled[i];
      if (fds[i + 1].revents == 0 || c->fd < 0 || c->busy) continue;
      if (ReadConn(c) != 1) continue;
      if (c->header.reserved == kFrameDoorbell) {
        CloseFd(c->passedFd);
        c->passedFd = -1;
        c->got = 0;
        continue;
      }
      if (c->header.reserved == kFrameLaneOffer) {
        TakeLaneOffer(c);
        continue;
      }
      // A descriptor has no place beside a message.
      CloseFd(c->passedFd);
      c->passedFd = -1;
      if (!ServeFrame(w, c)) return -1;
      ++served;
      if (tQuitPosted) break;
    }
  }
  if (!tQuitPosted) {
    const int more = ServeLanes(w);
    if (more < 0) return -1;
    served += more;
  }
  if (w->serving == 0) {
    size_t keep = 0;
    for (Conn* c : w->conns) {
      if (c->fd >= 0) {
        w->conns[keep++] = c;
      } else {
        FreeConn(c);
      }
    }
    w->conns.resize(keep);
  }
  return served;
}

// Connections the calling thread keeps to the windows it sends to, keyed by
// window id and the IPC namespace in force when they were made.
struct CachedConn {
  PlatWindowId id = 0;
  int fd = -1;
  char space[kPlatMaxObjectName + 1] = {};
  // How long a send looks for its answer before it sleeps in recv (a
  // PlatSpinWindow's state): a window that answers within a few
  // microseconds is caught without a wake-up.
  int64_t spinNs = 0;
  bool spinMissed = false;
  LaneShared* lane = nullptr;  // the connection's lane, once the window took it
  bool offered = false;        // a lane was offered (taken or not)
};

void CacheDrop(CachedConn* e) {
  CloseFd(e->fd);
  e->fd = -1;
  UnmapLane(e->lane);
  e->lane = nullptr;
}

struct ConnCache {
  CachedConn entries[kCachedConnections];
  size_t next = 0;  // the entry replaced when all are in use
  ~ConnCache() {
    for (CachedConn& e : entries) CacheDrop(&e);
  }
};

thread_local ConnCache tCache;

const char* CurrentSpace() {
  const char* space = getenv("TAV_IPC_NAMESPACE");
  return space != nullptr ? space : "";
}

// A usable cached connection to `id`, or null. A cached connection that is
// readable has been closed by its window (a window never speaks unasked);
// one with a lane says so there: it is dropped.
CachedConn* CacheFind(PlatWindowId id) {
  const char* space = CurrentSpace();
  for (CachedConn& e : tCache.entries) {
    if (e.fd < 0 || e.id != id || strcmp(e.space, space) != 0) continue;
    bool closed = false;
    if (e.lane != nullptr) {
      closed = e.lane->dropped.load() != 0;
    } else {
      pollfd p{e.fd, POLLIN, 0};
      closed = PollRetry(&p, 1, 0) != 0;
    }
    if (closed) {
      CacheDrop(&e);
      return nullptr;
    }
    return &e;
  }
  return nullptr;
}

CachedConn* CacheAdd(PlatWindowId id, int fd) {
  const char* space = CurrentSpace();
  CachedConn* slot = nullptr;
  for (CachedConn& e : tCache.entries) {
    if (e.fd < 0) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) {
    slot = &tCache.entries[tCache.next];
    tCache.next = (tCache.next + 1) % kCachedConnections;
    CacheDrop(slot);
  }
  slot->id = id;
  slot->fd = fd;
  slot->spinNs = StartSpinNs();
  slot->spinMissed = false;
  slot->offered = false;
  snprintf(slot->space, sizeof(slot->space), "%s", space);
  return slot;
}

// Drains `size` bytes that the caller has no room for, keeping the
// connection in step.
bool Discard(int fd, size_t size) {
  uint8_t chunk[4096];
  while (size > 0) {
    size_t n = size < sizeof(chunk) ? size : sizeof(chunk);
    if (!RecvAll(fd, chunk, n)) return false;
    size -= n;
  }
  return true;
}

// Offers connection `conn` a lane (see LaneShared). Answers false when the
// connection failed meanwhile; a window that refuses the lane, or a lane
// that cannot be made, leaves the connection to carry frames.
bool OfferLane(CachedConn* conn) {
  conn->offered = true;
  int mem = memfd_create("tav-wnd-lane", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (mem < 0) return true;
  void* map = MAP_FAILED;
  if (ftruncate(mem, static_cast<off_t>(kLaneBytes)) == 0 && fcntl(mem, F_ADD_SEALS, kLaneSeals) == 0)
    map = mmap(nullptr, kLaneBytes, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0);
  if (map == MAP_FAILED) {
    close(mem);
    return true;
  }
  RequestHeader offer{0, kFrameLaneOffer, 0, 0, 0};
  iovec iov{&offer, sizeof offer};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&mh);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(cm), &mem, sizeof mem);
  ssize_t n;
  do {
    n = sendmsg(conn->fd, &mh, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  close(mem);  // the mappings keep the memory
  ReplyHeader answer{};
  if (n != static_cast<ssize_t>(sizeof offer) || !RecvAll(conn->fd, &answer, sizeof answer) || answer.size != 0) {
    munmap(map, kLaneBytes);
    return false;
  }
  if (answer.result == 1) {
    conn->lane = static_cast<LaneShared*>(map);
  } else {
    munmap(map, kLaneBytes);
  }
  return true;
}

// Looks at `word` without sleeping until it holds `want` or `windowNs` has
// passed since `startNs` (yielding past the narrowest window where
// processors are few). true when it holds `want`.
bool SpinWord(const std::atomic<uint32_t>& word, uint32_t want, int64_t startNs, int64_t windowNs) {
  if (word.load() == want) return true;
  if (windowNs <= 0) return false;
  const int64_t endNs = startNs + windowNs;
  const int64_t yieldNs =
      PlatSpinWindow::SpinCapNs() < PlatSpinWindow::kMaxNs ? startNs + PlatSpinWindow::kMinNs : INT64_MAX;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (word.load(std::memory_order_acquire) == want) return true;
    }
    const int64_t now = MonotonicNs();
    if (now >= endNs) return false;
    if (now >= yieldNs) sched_yield();
  }
}

// One message through the lane of `conn`; the answer's header into
// *answer, its bytes left in the lane's data. false when the connection
// failed (closed, a doorbell that is none).
bool LaneExchange(CachedConn* conn, uint32_t message, uint64_t wParam, uint64_t lParam, const uint8_t* data,
                  size_t size, ReplyHeader* answer) {
  LaneShared* lane = conn->lane;
  lane->request = RequestHeader{message, 0, wParam, lParam, size};
  if (size > 0) memcpy(lane->data, data, size);
  lane->state.store(kLanePosted);
  if (lane->windowAsleep.exchange(0) == 1) {
    RequestHeader bell{0, kFrameDoorbell, 0, 0, 0};
    iovec iov{&bell, sizeof bell};
    if (!SendAll(conn->fd, &iov, 1, -1)) return false;
  }
  const int64_t startNs = MonotonicNs();
  if (!SpinWord(lane->state, kLaneAnswered, startNs, conn->spinNs)) {
    // Asleep on the socket until the window rings. The window rings once
    // each time it takes the mark; a mark taken back here is owed nothing.
    lane->senderAsleep.store(1);
    for (;;) {
      if (lane->state.load() == kLaneAnswered && lane->senderAsleep.exchange(0) == 1) break;
      ReplyHeader bell{};
      if (!RecvAll(conn->fd, &bell, sizeof bell) || bell.size != kReplyDoorbell) return false;
      if (lane->state.load() == kLaneAnswered) break;
      lane->senderAsleep.store(1);
    }
  }
  RecordSpin(&conn->spinNs, &conn->spinMissed, MonotonicNs() - startNs);
  *answer = lane->reply;
  return true;
}

int ToPollTimeout(uint32_t timeoutMs) {
  if (timeoutMs == kPlatInfinite) return -1;
  return timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

}  // namespace

PlatWindow::~PlatWindow() { Destroy(); }

PlatWindow::PlatWindow(PlatWindow&& other) noexcept : mBody(other.mBody), mId(other.mId) {
  other.mBody = nullptr;
  other.mId = 0;
}

PlatWindow& PlatWindow::operator=(PlatWindow&& other) {
  if (this != &other) {
    Destroy();
    mBody = other.mBody;
    mId = other.mId;
    other.mBody = nullptr;
    other.mId = 0;
  }
  return *this;
}

bool PlatWindow::Create(const char* title, PlatWndProc proc, void* context, uint32_t* error) {
  uint32_t ignored = 0;
  if (error == nullptr) error = &ignored;
  if (mBody != nullptr || proc == nullptr || !ValidTitle(title)) {
    *error = kPlatErrInvalidParameter;
    return false;
  }
  Body* w = new (std::nothrow) Body;
  if (w == nullptr) {
    *error = kPlatErrNotEnoughMemory;
    return false;
  }
  w->proc = proc;
  w->context = context;
  w->owner = std::this_thread::get_id();
  snprintf(w->title, sizeof(w->title), "%s", title);
  w->reply = static_cast<uint8_t*>(malloc(kPlatMaxWndData));
  w->spinNs = StartSpinNs();
  char titleName[kTitleMax + 3];
  snprintf(titleName, sizeof(titleName), "t-%s", title);
  char titlePath[kPlatMaxPath + 1];
  auto fail = [&](uint32_t code) {
    *error = code;
    FreeState(w);
    return false;
  };
  if (w->reply == nullptr) return fail(kPlatErrNotEnoughMemory);
  w->dirHold = PlatIpcHoldRuntimeDir(w->dir, sizeof w->dir, error);
  if (w->dirHold < 0 || !JoinPath(w->dir, titleName, titlePath, error)) return fail(*error);

  NameLock lock;
  if (!lock.Take(w->dir, error)) return fail(*error);
  // A live window of that title refuses before anything is bound.
  PlatWindowId holder = ReadTitle(titlePath);
  if (holder != 0 && WindowLive(w->dir, holder)) return fail(kPlatErrClassExists);

  w->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (w->listenFd < 0) return fail(PlatWinError(errno));
  PlatWindowId id = 0;
  for (int attempt = 0; attempt < kIdAttempts && id == 0; ++attempt) {
    PlatWindowId candidate = NextCandidateId();
    if (candidate == 0) continue;
    sockaddr_un addr;
    socklen_t length;
    int dirFd;
    if (!SocketAddress(w->dir, candidate, &addr, &length, &dirFd, error)) return fail(*error);
    // An id whose socket exists is never taken, live or not: a stale title
    // entry may still name it, and must not come to name a new window.
    int rc = bind(w->listenFd, reinterpret_cast<const sockaddr*>(&addr), length);
    int saved = errno;
    CloseFd(dirFd);
    if (rc == 0) {
      id = candidate;
    } else if (saved != EADDRINUSE) {
      return fail(PlatWinError(saved));
    }
  }
  if (id == 0) return fail(kPlatErrClassExists);
  w->id = id;
  char socketName[16];
  char socketPath[kPlatMaxPath + 1];
  SocketName(id, socketName);
  if (!JoinPath(w->dir, socketName, socketPath, error)) return fail(*error);
  if (listen(w->listenFd, SOMAXCONN) != 0) {
    uint32_t code = PlatWinError(errno);
    unlink(socketPath);
    return fail(code);
  }
  // An entry left by a window that is gone (checked above) goes, with the
  // socket it names.
  unlink(titlePath);
  if (holder != 0) {
    char holderName[16];
    char holderPath[kPlatMaxPath + 1];
    SocketName(holder, holderName);
    if (JoinPath(w->dir, holderName, holderPath, error)) unlink(holderPath);
  }
  if (symlink(socketName, titlePath) != 0) {
    uint32_t code = errno == EEXIST ? kPlatErrClassExists : PlatWinError(errno);
    unlink(socketPath);
    return fail(code);
  }
  RegistryAdd(w);
  mBody = w;
  mId = id;

  size_t replySize = 0;
  int64_t result = 0;
  if (!Dispatch(w, kPlatWmCreate, 0, 0, nullptr, 0, PlatCurrentPid(), w->reply, &replySize,
                &result)) {
    FreeIfDone(w);  // destroyed by its own kPlatWmCreate
  }
  *error = 0;
  return true;
}

void PlatWindow::Destroy() {
  Body* w = mBody;
  if (w == nullptr || w->destroying) return;
  w->destroying = true;
  size_t replySize = 0;
  uint8_t* reply = w->serving == 0 ? w->reply : nullptr;
  std::unique_ptr<uint8_t, FreeDeleter> own;
  if (reply == nullptr) {
    own.reset(static_cast<uint8_t*>(malloc(kPlatMaxWndData)));
    reply = own.get();
  }
  if (reply != nullptr) {
    PlatWndMessage m{w->id, kPlatWmDestroy, 0, 0, nullptr, 0, reply, &replySize, PlatCurrentPid()};
    w->proc(w->context, m);  // `destroying` makes a Destroy inside it do nothing
  }

  RegistryRemove(w);
  {
    NameLock lock;
    uint32_t error = 0;
    bool locked = lock.Take(w->dir, &error);
    char name[kTitleMax + 3];
    char path[kPlatMaxPath + 1];
    snprintf(name, sizeof(name), "t-%s", w->title);
    // The title is removed only while it still names us: after a takeover it
    // belongs to another window.
    if (locked && JoinPath(w->dir, name, path, &error) && ReadTitle(path) == w->id) unlink(path);
    SocketName(w->id, name);
    if (JoinPath(w->dir, name, path, &error)) unlink(path);
  }
  CloseFd(w->listenFd);
  w->listenFd = -1;
  PlatIpcReleaseRuntimeDir(w->dirHold);
  w->dirHold = -1;
  for (Conn* c : w->conns) {
    if (!c->busy) DropConn(c);  // a sender being served gets its answer first
  }
  w->destroyed = true;
  mBody = nullptr;
  mId = 0;
  if (w->serving == 0) FreeState(w);
}

int32_t PlatWindow::RunLoop() {
  for (;;) {
    if (tQuitPosted) {
      tQuitPosted = false;
      return tQuitCode;
    }
    if (mBody == nullptr) return 0;
    if (ServeRound(mBody, -1) < 0) return 0;
  }
}

int32_t PlatWindow::PumpMessages(uint32_t timeoutMs) {
  if (mBody == nullptr) return 0;
  WndState* w = mBody;
  int timeout = ToPollTimeout(timeoutMs);
  int64_t deadline = timeout >= 0 ? MonotonicMs() + timeout : 0;
  int32_t served = 0;
  // Wait for the first message until the deadline, then take what is
  // waiting without blocking (bounded, so a steady stream cannot hold us).
  for (;;) {
    int left = -1;
    if (timeout >= 0) {
      int64_t rest = deadline - MonotonicMs();
      left = rest > 0 ? static_cast<int>(rest) : 0;
    }
    int n = ServeRound(w, left);
    if (n < 0) return served;
    served += n;
    if (n > 0 || left == 0 || tQuitPosted) break;
  }
  for (int round = 0; round < 64 && served > 0 && !tQuitPosted; ++round) {
    int n = ServeRound(w, 0);
    if (n <= 0) break;
    served += n;
  }
  return served;
}

void PlatPostQuit(int32_t code) {
  tQuitPosted = true;
  tQuitCode = code;
}

PlatWindowId PlatFindWindow(const char* title) {
  if (!ValidTitle(title)) return 0;
  char dir[kPlatMaxPath + 1];
  char name[kTitleMax + 3];
  char path[kPlatMaxPath + 1];
  uint32_t error = 0;
  snprintf(name, sizeof(name), "t-%s", title);
  if (!RuntimeDir(dir, &error) || !JoinPath(dir, name, path, &error)) return 0;
  PlatWindowId id = ReadTitle(path);
  if (id == 0) return 0;
  if (RegistryFindOwn(id) != nullptr || CacheFind(id) != nullptr) return id;
  int fd = ConnectWindow(dir, id, &error);
  if (fd < 0) return error == kPlatErrInvalidWindow ? 0 : id;
  CacheAdd(id, fd);  // the first send will likely follow
  return id;
}

bool PlatSendMessage(PlatWindowId window, uint32_t message, uint64_t wParam, uint64_t lParam,
                     const uint8_t* data, size_t size, uint8_t* reply, size_t replyCapacity,
                     size_t* replySize, int64_t* result, uint32_t* error) {
  uint32_t ignoredError = 0;
  size_t ignoredSize = 0;
  int64_t ignoredResult = 0;
  if (error == nullptr) error = &ignoredError;
  if (replySize == nullptr) replySize = &ignoredSize;
  if (result == nullptr) result = &ignoredResult;
  *replySize = 0;
  if (size > kPlatMaxWndData || (size > 0 && data == nullptr) ||
      (replyCapacity > 0 && reply == nullptr)) {
    *error = kPlatErrInvalidParameter;
    return false;
  }
  if (window == 0) {
    *error = kPlatErrInvalidWindow;
    return false;
  }

  if (WndState* w = RegistryFindOwn(window)) {
    // Served in place, into a buffer of full size so the procedure may
    // always write kPlatMaxWndData bytes.
    uint8_t* buffer = replyCapacity >= kPlatMaxWndData ? reply : nullptr;
    std::unique_ptr<uint8_t, FreeDeleter> own;
    if (buffer == nullptr) {
      own.reset(static_cast<uint8_t*>(malloc(kPlatMaxWndData)));
      buffer = own.get();
    }
    if (buffer == nullptr) {
      *error = kPlatErrNotEnoughMemory;
      return false;
    }
    size_t produced = 0;
    int64_t answer = 0;
    if (!Dispatch(w, message, wParam, lParam, data, size, PlatCurrentPid(), buffer, &produced,
                  &answer)) {
      FreeIfDone(w);
    }
    if (produced > replyCapacity) {
      *replySize = produced;
      *error = kErrInsufficientBuffer;
      return false;
    }
    if (own != nullptr && produced > 0) memcpy(reply, own.get(), produced);
    *replySize = produced;
    *result = answer;
    *error = 0;
    return true;
  }

  CachedConn* conn = CacheFind(window);
  if (conn == nullptr) {
    char dir[kPlatMaxPath + 1];
    if (!RuntimeDir(dir, error)) return false;
    int fd = ConnectWindow(dir, window, error);
    if (fd < 0) return false;
    conn = CacheAdd(window, fd);
  }
  if (!conn->offered && !OfferLane(conn)) {
    CacheDrop(conn);
    *error = kPlatErrInvalidWindow;
    return false;
  }
  if (conn->lane != nullptr) {
    ReplyHeader answer{};
    if (!LaneExchange(conn, message, wParam, lParam, data, size, &answer) || answer.size > kPlatMaxWndData) {
      CacheDrop(conn);
      *error = kPlatErrInvalidWindow;
      return false;
    }
    const size_t produced = static_cast<size_t>(answer.size);
    *replySize = produced;
    if (produced > replyCapacity) {
      conn->lane->state.store(kLaneFree);
      *error = kErrInsufficientBuffer;
      return false;
    }
    if (produced > 0) memcpy(reply, conn->lane->data, produced);
    conn->lane->state.store(kLaneFree);
    *result = answer.result;
    *error = 0;
    return true;
  }
  RequestHeader header{message, 0, wParam, lParam, size};
  iovec iov[2] = {{&header, sizeof(header)}, {const_cast<uint8_t*>(data), size}};
  ReplyHeader answer{};
  // Any failure on the connection means the window went away (or broke the
  // framing): the connection is dropped and the next send connects anew.
  bool sent = SendAll(conn->fd, iov, size > 0 ? 2 : 1, -1);
  if (sent) {
    const int64_t startNs = MonotonicNs();
    if (conn->spinNs > 0) {
      pollfd p{conn->fd, POLLIN, 0};
      SpinPoll(&p, 1, startNs, conn->spinNs);
    }
    sent = RecvAll(conn->fd, &answer, sizeof(answer));
    RecordSpin(&conn->spinNs, &conn->spinMissed, MonotonicNs() - startNs);
  }
  if (!sent || answer.size > kPlatMaxWndData) {
    CacheDrop(conn);
    *error = kPlatErrInvalidWindow;
    return false;
  }
  size_t produced = static_cast<size_t>(answer.size);
  if (produced > replyCapacity) {
    if (!Discard(conn->fd, produced)) CacheDrop(conn);
    *replySize = produced;
    *error = kErrInsufficientBuffer;
    return false;
  }
  if (produced > 0 && !RecvAll(conn->fd, reply, produced)) {
    CacheDrop(conn);
    *error = kPlatErrInvalidWindow;
    return false;
  }
  *replySize = produced;
  *result = answer.result;
  *error = 0;
  return true;
}
