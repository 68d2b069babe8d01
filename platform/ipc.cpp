// Operating-system layer: POSIX implementation of ipc.h (per-user object
// names, shared memory, pidfd process handles, detached spawn with a reaper,
// futex semaphores in shared memory, flock lock files).
#include "platform/ipc.h"

#include "platform/file.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

void SetError(uint32_t* error, uint32_t value) {
  if (error) *error = value;
}

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Milliseconds left until `deadline` (never negative); INT64_MAX without one.
int64_t RemainingMs(bool infinite, int64_t deadline) {
  if (infinite) return INT64_MAX;
  int64_t left = deadline - MonotonicMs();
  return left < 0 ? 0 : left;
}

void SleepMs(int64_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Appends `text` to out[*used...]; false when it does not fit with its terminator.
bool Append(char* out, size_t size, size_t* used, const char* text, size_t n) {
  if (*used + n >= size) return false;
  memcpy(out + *used, text, n);
  *used += n;
  out[*used] = '\0';
  return true;
}

bool Append(char* out, size_t size, size_t* used, const char* text) {
  return Append(out, size, used, text, strlen(text));
}

// The rules every name component obeys: not empty, at most
// kPlatMaxObjectName bytes, no '/' and no control character.
bool IsValidComponent(const char* text) {
  if (!text) return false;
  size_t n = strlen(text);
  if (n == 0 || n > kPlatMaxObjectName) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The namespace value, or null when unset or empty. false (87) when invalid.
bool Namespace(const char** ns, uint32_t* error) {
  const char* value = getenv("TAV_IPC_NAMESPACE");
  *ns = nullptr;
  if (!value || !*value) return true;
  if (!IsValidComponent(value) || strcmp(value, ".") == 0 || strcmp(value, "..") == 0) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  *ns = value;
  return true;
}

void UnsignedText(uint64_t value, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
}

// Lower-cases ASCII letters of `name` into `out` (same length).
void LowerAscii(const char* name, char* out) {
  size_t i = 0;
  for (; name[i]; ++i) {
    char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[i] = '\0';
}

// Makes directory `path` (mode 0700) when missing and checks that it is a
// directory, not a link, owned by our uid with mode 0700.
bool EnsurePrivateDir(const char* path, uint32_t* error) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) {
    SetError(error, PlatWinError(errno));
    return false;
  }
  struct stat st;
  if (lstat(path, &st) != 0) {
    SetError(error, PlatWinError(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
    SetError(error, kPlatErrAccessDenied);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object names
// ---------------------------------------------------------------------------

bool PlatIpcObjectName(const char* name, char* out, size_t size, uint32_t* error) {
  if (!out || size == 0) {
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  out[0] = '\0';
  if (!IsValidComponent(name)) {
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  const char* ns = nullptr;
  if (!Namespace(&ns, error)) return false;
  char uid[24];
  UnsignedText(geteuid(), uid);
  char lower[kPlatMaxObjectName + 1];
  LowerAscii(name, lower);
  size_t used = 0;
  bool fits = Append(out, size, &used, "/tav-") && Append(out, size, &used, uid) &&
              Append(out, size, &used, "-");
  // The namespace (empty without one) always stands before the name's own
  // "-", with its '-' and '%' escaped: no name of one namespace, or of
  // none, can be the name of another, nor begin it (the sweeps go by
  // prefix).
  for (const char* c = ns ? ns : ""; fits && *c; ++c)
    fits = *c == '-' ? Append(out, size, &used, "%2d") : *c == '%' ? Append(out, size, &used, "%25")
                                                               : Append(out, size, &used, c, 1);
  if (fits) fits = Append(out, size, &used, "-") && Append(out, size, &used, lower);
  if (!fits) {
    out[0] = '\0';
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  return true;
}

namespace {

// The runtime directory's path; with `create`, each level is made (0700)
// when missing and checked. *userLength (when given) receives the length of
// the user's level, before "/<namespace>".
bool RuntimeDirPath(char* out, size_t size, bool create, size_t* userLength, uint32_t* error) {
  if (!out || size == 0) {
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  out[0] = '\0';
  const char* ns = nullptr;
  if (!Namespace(&ns, error)) return false;
  size_t used = 0;
  bool fits;
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    fits = Append(out, size, &used, xdg) && Append(out, size, &used, "/tav");
  } else {
    char uid[24];
    UnsignedText(geteuid(), uid);
    fits = Append(out, size, &used, "/tmp/tav-") && Append(out, size, &used, uid);
  }
  if (!fits || used > kPlatMaxPath) {
    out[0] = '\0';
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  if (userLength) *userLength = used;
  if (create && !EnsurePrivateDir(out, error)) {
    out[0] = '\0';
    return false;
  }
  if (ns) {
    if (!Append(out, size, &used, "/") || !Append(out, size, &used, ns) || used > kPlatMaxPath) {
      out[0] = '\0';
      SetError(error, kPlatErrNameTooLong);
      return false;
    }
    if (create && !EnsurePrivateDir(out, error)) {
      out[0] = '\0';
      return false;
    }
  }
  return true;
}

// Fills *out when `path` exists and is not ours alone: another owner, not of
// kind `kind` (S_IFDIR, S_IFREG), or a mode other than `mode`.
bool Foreign(const char* path, mode_t kind, mode_t mode, PlatIpcForeign* out) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  if (st.st_uid == geteuid() && (st.st_mode & S_IFMT) == kind && (st.st_mode & 07777) == mode) return false;
  snprintf(out->mPath, sizeof out->mPath, "%s", path);
  out->mOwner = st.st_uid;
  out->mOtherUser = st.st_uid != geteuid();
  out->mMode = st.st_mode & 07777;
  out->mOwnerName[0] = '\0';
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
    snprintf(out->mOwnerName, sizeof out->mOwnerName, "%s", found->pw_name);
  }
  return true;
}

}  // namespace

bool PlatIpcRuntimeDir(char* out, size_t size, uint32_t* error) {
  return RuntimeDirPath(out, size, true, nullptr, error);
}

namespace {

// true when descriptor `fd` is still the directory at `path`.
bool SameDir(int fd, const char* path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OpenDir(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

// Holders keep a shared flock on the directory; the remover takes it
// exclusively without waiting, so it removes only a directory that nobody
// holds, and a holder that got its lock on a removed directory sees that
// and starts again.
int PlatIpcHoldRuntimeDir(char* out, size_t size, uint32_t* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!PlatIpcRuntimeDir(out, size, error)) return -1;
    int fd = OpenDir(out);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      SetError(error, PlatWinError(errno));
      return -1;
    }
    int rc;
    do {
      rc = flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      SetError(error, PlatWinError(errno));
      close(fd);
      return -1;
    }
    if (SameDir(fd, out)) return fd;
    close(fd);
  }
  SetError(error, kPlatErrAccessDenied);
  return -1;
}

void PlatIpcReleaseRuntimeDir(int held) {
  if (held < 0) return;
  close(held);
  const char* ns = nullptr;
  uint32_t error = 0;
  if (!Namespace(&ns, &error) || !ns) return;
  char path[kPlatMaxPath + 1];
  if (!RuntimeDirPath(path, sizeof path, false, nullptr, &error)) return;
  int fd = OpenDir(path);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameDir(fd, path)) {
    close(fd);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return;
  }
  int listFd = dup(fd);
  DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) close(listFd);
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    unlinkat(fd, entry->d_name, 0);  // a directory inside stays, and so does this one
  }
  closedir(dir);
  rmdir(path);
  close(fd);
}

bool PlatIpcFindForeign(const char* name, PlatIpcForeign* out) {
  if (!out) return false;
  uint32_t error = 0;
  if (name) {
    char sysName[kPlatMaxObjectName + 128];
    if (!PlatIpcObjectName(name, sysName, sizeof sysName, &error)) return false;
    char path[kPlatMaxObjectName + 160];
    snprintf(path, sizeof path, "/dev/shm%s", sysName);
    return Foreign(path, S_IFREG, 0600, out);
  }
  char path[kPlatMaxPath + 1];
  size_t userLength = 0;
  if (!RuntimeDirPath(path, sizeof path, false, &userLength, &error)) return false;
  char user[kPlatMaxPath + 1];
  memcpy(user, path, userLength);
  user[userLength] = '\0';
  return Foreign(user, S_IFDIR, 0700, out) || (path[userLength] != '\0' && Foreign(path, S_IFDIR, 0700, out));
}

// ---------------------------------------------------------------------------
// Named shared memory
// ---------------------------------------------------------------------------

namespace {

// How long an opener waits for a creator to size a new object.
constexpr int64_t kSizeWaitMs = 1000;

// Checks an opened object and maps it whole. Closes `fd` in every case.
bool CheckAndMap(int fd, size_t size, void** view, size_t* mapped, uint32_t* error) {
  int64_t deadline = MonotonicMs() + kSizeWaitMs;
  struct stat st;
  for (;;) {
    if (fstat(fd, &st) != 0) {
      SetError(error, PlatWinError(errno));
      close(fd);
      return false;
    }
    if (st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
      SetError(error, kPlatErrAccessDenied);
      close(fd);
      return false;
    }
    // A creator sets the mode, then sizes its object in one step from 0:
    // once the size is not 0, mode and size are final.
    if (st.st_size != 0 || MonotonicMs() >= deadline) break;
    SleepMs(1);
  }
  if ((st.st_mode & 07777) != 0600) {
    SetError(error, kPlatErrAccessDenied);
    close(fd);
    return false;
  }
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) < size ||
      static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
    SetError(error, kPlatErrAccessDenied);
    close(fd);
    return false;
  }
  size_t whole = static_cast<size_t>(st.st_size);
  void* p = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int mapErrno = errno;
  close(fd);
  if (p == MAP_FAILED) {
    SetError(error, PlatWinError(mapErrno));
    return false;
  }
  *view = p;
  *mapped = whole;
  return true;
}

}  // namespace

PlatShm::~PlatShm() { Close(); }

PlatShm::PlatShm(PlatShm&& other) noexcept : mView(other.mView), mSize(other.mSize) {
  other.mView = nullptr;
  other.mSize = 0;
}

PlatShm& PlatShm::operator=(PlatShm&& other) noexcept {
  if (this != &other) {
    Close();
    mView = other.mView;
    mSize = other.mSize;
    other.mView = nullptr;
    other.mSize = 0;
  }
  return *this;
}

void PlatShm::Close() {
  if (mView) munmap(mView, mSize);
  mView = nullptr;
  mSize = 0;
}

bool PlatShm::Open(const char* name, size_t size, bool* created, uint32_t* error) {
  if (created) *created = false;
  if (mView || size == 0) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  char sysName[kPlatMaxObjectName + 128];
  if (!PlatIpcObjectName(name, sysName, sizeof sysName, error)) return false;
  // The name may vanish between a failed exclusive create and the open of
  // the existing object (its owner unlinked it): try again a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = shm_open(sysName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The umask may have taken bits off; the mode must be exactly 0600.
      if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        SetError(error, PlatWinError(errno));
        close(fd);
        shm_unlink(sysName);
        return false;
      }
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      int mapErrno = errno;
      close(fd);
      if (p == MAP_FAILED) {
        shm_unlink(sysName);
        SetError(error, PlatWinError(mapErrno));
        return false;
      }
      mView = p;
      mSize = size;
      if (created) *created = true;
      return true;
    }
    if (errno != EEXIST) {
      SetError(error, PlatWinError(errno));
      return false;
    }
    fd = shm_open(sysName, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      SetError(error, PlatWinError(errno));
      return false;
    }
    return CheckAndMap(fd, size, &mView, &mSize, error);
  }
  SetError(error, kPlatErrAccessDenied);
  return false;
}

bool PlatShm::OpenExisting(const char* name, size_t size, uint32_t* error) {
  if (mView) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  char sysName[kPlatMaxObjectName + 128];
  if (!PlatIpcObjectName(name, sysName, sizeof sysName, error)) return false;
  int fd = shm_open(sysName, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, PlatWinError(errno));
    return false;
  }
  return CheckAndMap(fd, size, &mView, &mSize, error);
}

uint32_t PlatShmUnlink(const char* name) {
  char sysName[kPlatMaxObjectName + 128];
  uint32_t error = 0;
  if (!PlatIpcObjectName(name, sysName, sizeof sysName, &error)) return error;
  if (shm_unlink(sysName) != 0 && errno != ENOENT) return PlatWinError(errno);
  return 0;
}

bool PlatIpcListObjects(const char* prefix, void (*visit)(const char* name, void* context), void* context,
                        uint32_t* error) {
  char sysName[kPlatMaxObjectName + 128];
  // An empty prefix lists every object: the name of "x" without the "x".
  const bool all = prefix && !*prefix;
  if (!prefix || !visit || !PlatIpcObjectName(all ? "x" : prefix, sysName, sizeof sysName, error)) return false;
  if (all) sysName[strlen(sysName) - 1] = '\0';
  // shm_open keeps "/x" as /dev/shm/x; the caller's part is what follows the
  // user's prefix and namespace.
  const char* leaf = sysName + 1;
  size_t leafLength = strlen(leaf);
  size_t ownPrefix = leafLength - strlen(prefix);
  DIR* dir = opendir("/dev/shm");
  if (!dir) {
    SetError(error, PlatWinError(errno));
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, leaf, leafLength) != 0) continue;
    visit(entry->d_name + ownPrefix, context);
  }
  closedir(dir);
  return true;
}

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

namespace {

int PidfdOpen(int32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Builds "/proc/<pid>" plus `suffix` into out (at least 64 bytes).
void ProcPath(int32_t pid, const char* suffix, char* out) {
  char digits[24];
  UnsignedText(static_cast<uint32_t>(pid), digits);
  size_t used = 0;
  Append(out, 64, &used, "/proc/");
  Append(out, 64, &used, digits);
  Append(out, 64, &used, suffix);
}

// The state letter of /proc/<pid>/stat, or 0 when it cannot be read.
char ProcState(int32_t pid) {
  char path[64];
  ProcPath(pid, "/stat", path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t got;
  do {
    got = read(fd, buf, sizeof buf - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return 0;
  buf[got] = '\0';
  // The command name may hold ')' itself: the state follows the last one.
  char* end = strrchr(buf, ')');
  if (!end || end[1] != ' ' || end[2] == '\0') return 0;
  return end[2];
}

// Children started by PlatSpawnDetached whose reaper thread could not be
// made; reaped without blocking at the next spawn.
std::mutex gPendingLock;
std::vector<int32_t>* gPending = nullptr;

void ReapPending() {
  std::lock_guard<std::mutex> guard(gPendingLock);
  if (!gPending) return;
  for (size_t i = 0; i < gPending->size();) {
    pid_t got = waitpid((*gPending)[i], nullptr, WNOHANG);
    if (got != 0) {
      (*gPending)[i] = gPending->back();
      gPending->pop_back();
    } else {
      ++i;
    }
  }
}

void ReapChild(int32_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Starts the reaper of child `pid`: a detached thread blocked in waitpid on
// that pid only, so no other child of the process is ever reaped here.
void StartReaper(int32_t pid) {
  try {
    std::thread(ReapChild, pid).detach();
    return;
  } catch (...) {
  }
  std::lock_guard<std::mutex> guard(gPendingLock);
  try {
    if (!gPending) gPending = new std::vector<int32_t>();
    gPending->push_back(pid);
  } catch (...) {
    // Nothing left to do: the child stays a zombie until the process ends.
  }
}

// The error of a path that does not exist: "path not found" (3) when a
// directory on the way is missing, else "file not found" (2).
uint32_t MissingError(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash || slash == path) return kPlatErrFileNotFound;
  size_t n = static_cast<size_t>(slash - path);
  char* dir = static_cast<char*>(malloc(n + 1));
  if (!dir) return kPlatErrFileNotFound;
  memcpy(dir, path, n);
  dir[n] = '\0';
  struct stat st;
  uint32_t answer = stat(dir, &st) != 0 ? kPlatErrPathNotFound : kPlatErrFileNotFound;
  free(dir);
  return answer;
}

}  // namespace

PlatProcess::~PlatProcess() { Close(); }

PlatProcess::PlatProcess(PlatProcess&& other) noexcept : mFd(other.mFd), mPid(other.mPid) {
  other.mFd = -1;
  other.mPid = 0;
}

PlatProcess& PlatProcess::operator=(PlatProcess&& other) noexcept {
  if (this != &other) {
    Close();
    mFd = other.mFd;
    mPid = other.mPid;
    other.mFd = -1;
    other.mPid = 0;
  }
  return *this;
}

void PlatProcess::Close() {
  if (mFd >= 0) close(mFd);
  mFd = -1;
  mPid = 0;
}

bool PlatProcess::Open(int32_t pid, uint32_t* error) {
  Close();
  if (pid <= 0) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  int fd = PidfdOpen(pid);
  if (fd < 0) {
    SetError(error, errno == ESRCH ? kPlatErrInvalidParameter : PlatWinError(errno));
    return false;
  }
  // The descriptor holds the process from here on; the owner read next is
  // that process's as long as it has not ended (checked after the read).
  char path[64];
  ProcPath(pid, "", path);
  struct stat st;
  bool statOk = stat(path, &st) == 0;
  pollfd p{fd, POLLIN, 0};
  bool ended = poll(&p, 1, 0) > 0;
  if (statOk && !ended && st.st_uid != geteuid()) {
    close(fd);
    SetError(error, kPlatErrAccessDenied);
    return false;
  }
  if (!statOk && !ended) {
    close(fd);
    SetError(error, kPlatErrAccessDenied);
    return false;
  }
  mFd = fd;
  mPid = pid;
  return true;
}

bool PlatProcess::HasEnded() const {
  if (mFd < 0) return true;
  pollfd p{mFd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

int PlatProcess::WaitEnd(uint32_t timeoutMs, uint32_t* error) const {
  if (mFd < 0) return 1;
  bool infinite = timeoutMs == kPlatInfinite;
  int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    int64_t left = RemainingMs(infinite, deadline);
    int slice = infinite ? -1 : static_cast<int>(left > INT_MAX ? INT_MAX : left);
    pollfd p{mFd, POLLIN, 0};
    int n = poll(&p, 1, slice);
    if (n > 0) return 1;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, PlatWinError(errno));
      return -1;
    }
    if (!infinite && RemainingMs(false, deadline) == 0) return 0;
  }
}

bool PlatSpawnDetached(const char* path, const char* logPath, PlatProcess* process, uint32_t* error) {
  const char* argv[2] = {path, nullptr};
  return PlatSpawnDetachedArgs(path, argv, logPath, process, error);
}

bool PlatSpawnDetachedArgs(const char* path, const char* const* argv, const char* logPath, PlatProcess* process,
                           uint32_t* error) {
  if (!path || !*path || !argv || !argv[0] || !process) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  process->Close();
  ReapPending();

  // The log is opened here, not in the child, so that its failure is told
  // apart from the program's. It lies above 2 so that the dup2 below always
  // makes a new, inheritable descriptor 2.
  int logFd = -1;
  if (logPath) {
    int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      SetError(error, errno == ENOENT ? MissingError(logPath) : PlatWinError(errno));
      return false;
    }
    logFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int dupErrno = errno;
    close(fd);
    if (logFd < 0) {
      SetError(error, PlatWinError(dupErrno));
      return false;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    if (logFd >= 0) close(logFd);
    SetError(error, kPlatErrNotEnoughMemory);
    return false;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    if (logFd >= 0) close(logFd);
    SetError(error, kPlatErrNotEnoughMemory);
    return false;
  }
  int rc = 0;
  if (logFd >= 0) {
    rc = posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  } else {
    rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A new session; the child starts with no blocked signals and default
  // dispositions whatever the calling thread had.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = 0;
  if (rc == 0) {
    rc = posix_spawn(&pid, path, &actions, &attr, const_cast<char* const*>(argv), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (logFd >= 0) close(logFd);

  if (rc != 0) {
    uint32_t mapped = rc == ENOENT ? MissingError(path) : PlatWinError(rc);
    SetError(error, mapped);
    return false;
  }

  // Only the reaper started below ever waits for this child, so it cannot
  // have been reaped yet: the pidfd refers to it even if it has ended.
  int fd = PidfdOpen(pid);
  int pidfdErrno = errno;
  StartReaper(pid);
  if (fd < 0) {
    SetError(error, PlatWinError(pidfdErrno));
    return false;
  }
  process->mFd = fd;
  process->mPid = pid;
  return true;
}

int32_t PlatCurrentPid() { return static_cast<int32_t>(getpid()); }
int32_t PlatParentPid() { return static_cast<int32_t>(getppid()); }

bool PlatProcessAlive(int32_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  char state = ProcState(pid);
  // Gone between the two looks, or a zombie / dead task: ended.
  return state != 0 && state != 'Z' && state != 'X';
}

// ---------------------------------------------------------------------------
// Semaphores
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kSemMagic = 0x54415653;  // "TAVS"
// How long an opener waits for a creator to initialise the body.
constexpr int64_t kSemInitWaitMs = 1000;
// Longest sleep of a watching waiter between checks of its peer.
constexpr int64_t kWatchSliceMs = 50;
// Looks at the count between two readings of the clock while spinning.
constexpr int kSpinLooksPerClock = 16;

// The shared layout. `count` is also the futex word; `magic` is written
// last by the creator (release) so that an opener sees a complete body.
struct SemShared {
  std::atomic<uint32_t> magic;
  int32_t maximum;
  std::atomic<int32_t> count;
  std::atomic<int32_t> waiters;
  std::atomic<int32_t> holder;
  uint8_t reserved[44];
};
static_assert(sizeof(SemShared) == 64, "semaphore body layout");
static_assert(std::atomic<int32_t>::is_always_lock_free, "futex word must be lock free");
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex word size");

int FutexWait(std::atomic<int32_t>* word, int32_t expected, int64_t timeoutMs) {
  timespec ts;
  timespec* pts = nullptr;
  if (timeoutMs != INT64_MAX) {
    ts.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    ts.tv_nsec = static_cast<long>((timeoutMs % 1000) * 1000000);
    pts = &ts;
  }
  // FUTEX_WAIT's relative timeout is measured on the monotonic clock.
  return static_cast<int>(syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT, expected,
                                  pts, nullptr, 0));
}

void FutexWake(std::atomic<int32_t>* word, int32_t n) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE, n, nullptr, nullptr, 0);
}

bool TryTake(SemShared* s) {
  int32_t c = s->count.load(std::memory_order_relaxed);
  while (c > 0) {
    if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// true when the watched peer has ended or its liveness lock is free.
bool PeerEnded(const PlatPeerWatch* watch) {
  if (!watch) return false;
  if (watch->process && watch->process->IsOpen() && watch->process->HasEnded()) return true;
  if (watch->livenessLock) {
    uint32_t ignored = 0;
    if (!PlatLockFileHeld(watch->livenessLock, &ignored)) return true;
  }
  return false;
}

}  // namespace

int64_t PlatSpinWindow::SpinCapNs() {
  static const int64_t cap = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    long processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    if (processors <= 1) return int64_t{0};
    return processors < 4 ? kFewMaxNs : kMaxNs;
  }();
  return cap;
}

void PlatSpinWindow::Record(int64_t waitedNs) {
  if (waitedNs <= mNs) {
    // Caught while spinning: the peer answers this fast, allow it more.
    const int64_t grown = mNs * 2 < kMinNs ? kMinNs : mNs * 2;
    mNs = grown > mCapNs ? mCapNs : grown;
    if (mNs < kMinNs) mNs = 0;  // no spin at all on this machine
    mMissed = false;
    return;
  }
  if (waitedNs <= mCapNs && (!mMissed || mNs == 0)) {
    // Slept, but a window of about twice the wait would have caught it.
    int64_t want = waitedNs * 2 > mCapNs ? mCapNs : waitedNs * 2;
    if (want > mNs) mNs = want;
  } else {
    // An idle or slow peer, a timeout: spinning was wasted.
    mNs /= 2;
    if (mNs < kMinNs) mNs = 0;
  }
  mMissed = true;
}

struct PlatSemaphore::Body {
  PlatShm shm;
  SemShared* shared = nullptr;
  // The spin window of this handle's waits (a PlatSpinWindow's state).
  std::atomic<int64_t> spinNs{PlatSpinWindow::kStartNs < PlatSpinWindow::SpinCapNs() ? PlatSpinWindow::kStartNs
                                                                                      : PlatSpinWindow::SpinCapNs()};
  std::atomic<bool> spinMissed{false};

  void RecordWait(int64_t startNs) {
    PlatSpinWindow window(spinNs.load(std::memory_order_relaxed), spinMissed.load(std::memory_order_relaxed),
                          PlatSpinWindow::SpinCapNs());
    window.Record(MonotonicNs() - startNs);
    spinNs.store(window.Ns(), std::memory_order_relaxed);
    spinMissed.store(window.Missed(), std::memory_order_relaxed);
  }
};

PlatSemaphore::~PlatSemaphore() { Close(); }

PlatSemaphore::PlatSemaphore(PlatSemaphore&& other) noexcept : mBody(other.mBody) { other.mBody = nullptr; }

PlatSemaphore& PlatSemaphore::operator=(PlatSemaphore&& other) noexcept {
  if (this != &other) {
    Close();
    mBody = other.mBody;
    other.mBody = nullptr;
  }
  return *this;
}

void PlatSemaphore::Close() {
  delete mBody;
  mBody = nullptr;
}

bool PlatSemaphore::IsOpen() const { return mBody != nullptr; }

namespace {

// Waits (bounded) for the creator's initialisation and checks the body.
bool CheckSemBody(SemShared* s, uint32_t* error) {
  int64_t deadline = MonotonicMs() + kSemInitWaitMs;
  while (s->magic.load(std::memory_order_acquire) == 0 && MonotonicMs() < deadline) SleepMs(1);
  if (s->magic.load(std::memory_order_acquire) != kSemMagic || s->maximum < 1) {
    SetError(error, kPlatErrAccessDenied);
    return false;
  }
  return true;
}

}  // namespace

bool PlatSemaphore::Open(const char* name, int32_t maximum, bool* created, uint32_t* error) {
  if (created) *created = false;
  if (mBody || maximum < 1) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  Body* body = new (std::nothrow) Body;
  if (!body) {
    SetError(error, kPlatErrNotEnoughMemory);
    return false;
  }
  bool made = false;
  if (!body->shm.Open(name, sizeof(SemShared), &made, error)) {
    delete body;
    return false;
  }
  body->shared = reinterpret_cast<SemShared*>(body->shm.View());
  if (made) {
    body->shared->maximum = maximum;
    body->shared->count.store(0, std::memory_order_relaxed);
    body->shared->magic.store(kSemMagic, std::memory_order_release);
  } else if (!CheckSemBody(body->shared, error)) {
    delete body;
    return false;
  }
  mBody = body;
  if (created) *created = made;
  return true;
}

bool PlatSemaphore::OpenExisting(const char* name, uint32_t* error) {
  if (mBody) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  Body* body = new (std::nothrow) Body;
  if (!body) {
    SetError(error, kPlatErrNotEnoughMemory);
    return false;
  }
  if (!body->shm.OpenExisting(name, sizeof(SemShared), error)) {
    delete body;
    return false;
  }
  body->shared = reinterpret_cast<SemShared*>(body->shm.View());
  if (!CheckSemBody(body->shared, error)) {
    delete body;
    return false;
  }
  mBody = body;
  return true;
}

bool PlatSemaphore::Release(int32_t count, int32_t* previous, uint32_t* error) {
  if (!mBody) {
    SetError(error, kPlatErrInvalidHandle);
    return false;
  }
  if (count < 1) {
    SetError(error, kPlatErrInvalidParameter);
    return false;
  }
  SemShared* s = mBody->shared;
  int32_t c = s->count.load(std::memory_order_relaxed);
  for (;;) {
    if (c < 0 || c > s->maximum - count) {
      SetError(error, kPlatErrTooManyPosts);
      return false;
    }
    if (s->count.compare_exchange_weak(c, c + count, std::memory_order_release, std::memory_order_relaxed)) {
      break;
    }
  }
  if (previous) *previous = c;
  // The seq_cst pair (waiters increment before the waiter's last look at the
  // count; count change before this load) guarantees a sleeper is woken.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (s->waiters.load(std::memory_order_relaxed) > 0) FutexWake(&s->count, count);
  return true;
}

PlatWaitResult PlatSemaphore::Wait(uint32_t timeoutMs, const PlatPeerWatch* watch, uint32_t* error) {
  if (!mBody) {
    SetError(error, kPlatErrInvalidHandle);
    return PlatWaitResult::kFailed;
  }
  SemShared* s = mBody->shared;
  if (TryTake(s)) return PlatWaitResult::kSignaled;
  if (timeoutMs == 0) return PeerEnded(watch) ? PlatWaitResult::kPeerEnded : PlatWaitResult::kTimedOut;
  const int64_t startNs = MonotonicNs();
  const int64_t windowNs = mBody->spinNs.load(std::memory_order_relaxed);
  if (windowNs > 0) {
    const int64_t endNs = startNs + windowNs;
    // With few processors the peer may be queued behind this spin: past
    // the narrowest window the spin lets it have the processor.
    const int64_t yieldNs = PlatSpinWindow::SpinCapNs() < PlatSpinWindow::kMaxNs ? startNs + PlatSpinWindow::kMinNs
                                                                                  : INT64_MAX;
    int64_t nowNs = startNs;
    do {
      for (int i = 0; i < kSpinLooksPerClock; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (s->count.load(std::memory_order_relaxed) > 0 && TryTake(s)) {
          mBody->RecordWait(startNs);
          return PlatWaitResult::kSignaled;
        }
      }
      nowNs = MonotonicNs();
      if (nowNs >= yieldNs) sched_yield();
    } while (nowNs < endNs);
  }
  bool infinite = timeoutMs == kPlatInfinite;
  // The deadline in nanoseconds, the time left rounded up: a wait never
  // times out before its timeout has passed (a millisecond deadline could
  // end a 1 ms wait a few microseconds after it began).
  const int64_t deadlineNs = startNs + int64_t{timeoutMs} * 1000000;
  bool watching = watch && (watch->process || watch->livenessLock);
  s->waiters.fetch_add(1, std::memory_order_seq_cst);
  PlatWaitResult result = PlatWaitResult::kTimedOut;
  for (;;) {
    if (TryTake(s)) {
      result = PlatWaitResult::kSignaled;
      break;
    }
    if (watching && PeerEnded(watch)) {
      result = PlatWaitResult::kPeerEnded;
      break;
    }
    int64_t left = infinite ? INT64_MAX : (deadlineNs - MonotonicNs() + 999999) / 1000000;
    if (left <= 0) {
      result = PlatWaitResult::kTimedOut;
      break;
    }
    if (watching && left > kWatchSliceMs) left = kWatchSliceMs;
    if (FutexWait(&s->count, 0, left) != 0 && errno != EAGAIN && errno != ETIMEDOUT && errno != EINTR) {
      SetError(error, PlatWinError(errno));
      result = PlatWaitResult::kFailed;
      break;
    }
  }
  s->waiters.fetch_sub(1, std::memory_order_relaxed);
  if (result == PlatWaitResult::kSignaled || result == PlatWaitResult::kTimedOut) mBody->RecordWait(startNs);
  return result;
}

int64_t PlatSemaphore::SpinWindowNs() const {
  return mBody ? mBody->spinNs.load(std::memory_order_relaxed) : 0;
}

int32_t PlatSemaphore::Sleepers() const {
  return mBody ? mBody->shared->waiters.load(std::memory_order_acquire) : 0;
}

int32_t PlatSemaphore::Holder() const {
  return mBody ? mBody->shared->holder.load(std::memory_order_acquire) : 0;
}

void PlatSemaphore::SetHolder(int32_t pid) {
  if (mBody) mBody->shared->holder.store(pid, std::memory_order_release);
}

bool PlatSemaphore::ExchangeHolder(int32_t expected, int32_t pid) {
  if (!mBody) return false;
  return mBody->shared->holder.compare_exchange_strong(expected, pid, std::memory_order_acq_rel);
}

int32_t PlatSemaphore::Count() const {
  return mBody ? mBody->shared->count.load(std::memory_order_acquire) : 0;
}

uint32_t PlatSemaphoreUnlink(const char* name) { return PlatShmUnlink(name); }

// ---------------------------------------------------------------------------
// Lock files
// ---------------------------------------------------------------------------

namespace {

// Retry interval of a timed lock acquire.
constexpr int64_t kLockRetryMs = 5;

// The path of lock file `name` in the runtime directory.
// Without `create` the directory is not made: a missing one holds no lock.
bool LockPath(const char* name, char* out, size_t size, bool create, uint32_t* error) {
  if (!IsValidComponent(name) || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  if (!create) {
    PlatIpcForeign foreign;
    if (PlatIpcFindForeign(nullptr, &foreign)) {
      SetError(error, kPlatErrAccessDenied);
      return false;
    }
  }
  if (!RuntimeDirPath(out, size, create, nullptr, error)) return false;
  char lower[kPlatMaxObjectName + 1];
  LowerAscii(name, lower);
  size_t used = strlen(out);
  if (!Append(out, size, &used, "/") || !Append(out, size, &used, lower) || used > kPlatMaxPath) {
    SetError(error, kPlatErrNameTooLong);
    return false;
  }
  return true;
}

}  // namespace

PlatLockFile::~PlatLockFile() { Close(); }

PlatLockFile::PlatLockFile(PlatLockFile&& other) noexcept : mFd(other.mFd), mDir(other.mDir) {
  other.mFd = -1;
  other.mDir = -1;
}

PlatLockFile& PlatLockFile::operator=(PlatLockFile&& other) noexcept {
  if (this != &other) {
    Close();
    mFd = other.mFd;
    mDir = other.mDir;
    other.mFd = -1;
    other.mDir = -1;
  }
  return *this;
}

void PlatLockFile::Close() {
  // Closing the only descriptor of the open file description drops the lock.
  if (mFd >= 0) close(mFd);
  mFd = -1;
  PlatIpcReleaseRuntimeDir(mDir);
  mDir = -1;
}

int PlatLockFile::Acquire(const char* name, uint32_t timeoutMs, uint32_t* error) {
  if (mFd >= 0) {
    SetError(error, kPlatErrInvalidParameter);
    return -1;
  }
  char path[kPlatMaxPath + 1];
  if (!LockPath(name, path, sizeof path, true, error)) return -1;
  char dirPath[kPlatMaxPath + 1];
  int dir = PlatIpcHoldRuntimeDir(dirPath, sizeof dirPath, error);
  if (dir < 0) return -1;
  const char* leaf = path + strlen(dirPath) + 1;
  int fd = openat(dir, leaf, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetError(error, PlatWinError(errno));
    PlatIpcReleaseRuntimeDir(dir);
    return -1;
  }
  bool infinite = timeoutMs == kPlatInfinite;
  int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    if (flock(fd, infinite ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
      mFd = fd;
      mDir = dir;
      return 1;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      SetError(error, PlatWinError(errno));
      close(fd);
      PlatIpcReleaseRuntimeDir(dir);
      return -1;
    }
    int64_t left = RemainingMs(false, deadline);
    if (left == 0) {
      close(fd);
      PlatIpcReleaseRuntimeDir(dir);
      return 0;
    }
    SleepMs(left < kLockRetryMs ? left : kLockRetryMs);
  }
}

bool PlatLockFileHeld(const char* name, uint32_t* error) {
  char path[kPlatMaxPath + 1];
  if (!LockPath(name, path, sizeof path, false, error)) return true;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    SetError(error, PlatWinError(errno));
    return true;
  }
  // A fresh open file description: its shared lock conflicts with an
  // exclusive one even when this process is the holder.
  int rc;
  do {
    rc = flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  int lockErrno = errno;
  close(fd);
  if (rc == 0) return false;
  if (lockErrno == EWOULDBLOCK) return true;
  SetError(error, PlatWinError(lockErrno));
  return true;
}

// --- Shared mutexes ------------------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= kPlatSharedMutexSize, "shared mutex slot too small");

bool PlatSharedMutexInit(void* at) {
  if (!at || reinterpret_cast<uintptr_t>(at) % alignof(pthread_mutex_t) != 0) return false;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(new (at) pthread_mutex_t, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

PlatLockResult PlatSharedMutexLock(void* at, uint32_t timeoutMs) {
  if (!at) return PlatLockResult::kFailed;
  auto* mutex = static_cast<pthread_mutex_t*>(at);
  int r;
  if (timeoutMs == kPlatInfinite) {
    r = pthread_mutex_lock(mutex);
  } else {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(timeoutMs / 1000);
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    r = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  if (r == 0) return PlatLockResult::kLocked;
  if (r == EOWNERDEAD) {
    // Mark the state consistent again so the mutex stays usable.
    pthread_mutex_consistent(mutex);
    return PlatLockResult::kOwnerDied;
  }
  if (r == ETIMEDOUT) return PlatLockResult::kTimedOut;
  return PlatLockResult::kFailed;
}

void PlatSharedMutexUnlock(void* at) {
  if (at) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(at));
}
