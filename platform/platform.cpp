// Operating-system layer: POSIX implementation of platform.h.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <ctime>
#include <unistd.h>

// Wraps pthread, mmap, descriptor and /proc calls behind small functions that report failure
// through their return value: null, false, -1 or 0. Errno values become Windows error numbers in
// PlatWinError, which PlatOpenAppend uses to fill its error output. The recursive lock carries its
// own state and builds its mutex inside its own bytes on the first Enter, so a Leave must follow
// an Enter. These asserts keep the mutex within those 64 bytes and let a pthread key survive the
// cast to PlatTlsKey and back.
static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage too small");
static_assert(sizeof(pthread_key_t) <= sizeof(PlatTlsKey), "key too wide");

// ---------------------------------------------------------------------------

static pthread_mutex_t* MutexOf(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}

void PlatRecursiveLock::Enter() {
  std::atomic_ref<int> state(mState);
  if (state.load(std::memory_order_acquire) != 2) {
    int expected = 0;
    // One thread wins the change from 0 to 1 and builds the mutex; the others yield until they
    // read 2. The release store of 2 pairs with their acquire loads, so nobody locks a half-built
    // mutex.
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
      pthread_mutex_init(new (mStorage) pthread_mutex_t, &attr);
      pthread_mutexattr_destroy(&attr);
      state.store(2, std::memory_order_release);
    } else {
      while (state.load(std::memory_order_acquire) != 2) sched_yield();
    }
  }
  pthread_mutex_lock(MutexOf(mStorage));
}

void PlatRecursiveLock::Leave() { pthread_mutex_unlock(MutexOf(mStorage)); }

// ---------------------------------------------------------------------------

bool PlatTlsAlloc(PlatTlsKey* key, void (*atThreadEnd)(void*)) {
  pthread_key_t k;
  if (pthread_key_create(&k, atThreadEnd) != 0) return false;
  *key = static_cast<PlatTlsKey>(k);
  return true;
}

void PlatTlsFree(PlatTlsKey key) { pthread_key_delete(static_cast<pthread_key_t>(key)); }

void* PlatTlsGet(PlatTlsKey key, bool* failed) {
  *failed = (key == kPlatNoTlsKey);
  if (*failed) return nullptr;
  // A null result with *failed false means this thread has stored nothing, or stored null.
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

bool PlatTlsSet(PlatTlsKey key, void* value) {
  if (key == kPlatNoTlsKey) return false;
  return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0;
}

// ---------------------------------------------------------------------------

void* PlatVmAlloc(size_t size) {
  // mmap rejects a length of 0, so an empty request maps one byte, which takes a whole page;
  // PlatVmFree applies the same adjustment.
  void* p = mmap(nullptr, size ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void PlatVmFree(void* block, size_t size) {
  if (block) munmap(block, size ? size : 1);
}

void* PlatHeapAlloc(size_t size) { return calloc(1, size ? size : 1); }

void PlatHeapFree(void* block) { free(block); }

// ---------------------------------------------------------------------------

int PlatOpenAppend(const char* path, uint32_t* error) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 && error) *error = PlatWinError(errno);
  return fd;
}

bool PlatWriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept only part of the data, so the loop resumes after the bytes already taken.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PlatClose(int fd) {
  if (fd >= 0) close(fd);
}

uint32_t PlatWinError(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 87;
    case EEXIST: return 80;
    case ENOSPC: return 112;
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return 145;
    case EBUSY: return 170;
    case EAGAIN: return 33;
    case EDEADLK: return 1131;
    case EIO: return 1117;
    case EXDEV: return 17;
    case ENOEXEC: return 193;
    case EISDIR: return 5;
    // Unlisted errno values stay recognisable above one million: 71 gives 1000071.
    default: return 1000000u + static_cast<uint32_t>(e);
  }
}

int32_t PlatCommandLine(char* out, int32_t size) {
  if (!out || size < 1) return 0;
  out[0] = 0;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int32_t n = 0;
  while (n < size - 1) {
    // One byte stays reserved for the terminator, so n never exceeds size - 1.
    ssize_t got = read(fd, out + n, size_t(size - 1 - n));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += int32_t(got);
  }
  close(fd);
  // Arguments are separated by NULs, the last one ends in one.
  while (n > 0 && out[n - 1] == 0) --n;
  // For "ls\0-l\0", n falls from 6 to 5 and the inner NUL becomes a blank, giving "ls -l".
  for (int32_t i = 0; i < n; ++i)
    if (out[i] == 0) out[i] = ' ';
  out[n] = 0;
  return n;
}

void PlatLocalTimeText(char out[25]) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  time_t now = time(nullptr);
  struct tm t {};
  // On failure the zeroed fields still format, as "Sun Jan  0 00:00:00 1900".
  if (!localtime_r(&now, &t)) t = tm{};
  auto two = [](char* p, int v) {
    p[0] = char('0' + (v / 10) % 10);
    p[1] = char('0' + v % 10);
  };
  char* p = out;
  for (int i = 0; i < 3; ++i) *p++ = kDays[(t.tm_wday % 7) * 3 + i];
  *p++ = ' ';
  for (int i = 0; i < 3; ++i) *p++ = kMonths[(t.tm_mon % 12) * 3 + i];
  *p++ = ' ';
  two(p, t.tm_mday);
  // Days below 10 are padded with a blank, which keeps the text at 24 characters.
  if (p[0] == '0') p[0] = ' ';
  p += 2;
  *p++ = ' ';
  two(p, t.tm_hour), p += 2, *p++ = ':';
  two(p, t.tm_min), p += 2, *p++ = ':';
  two(p, t.tm_sec), p += 2, *p++ = ' ';
  int year = t.tm_year + 1900;
  if (year < 0 || year > 9999) year = 0;
  // Digits are filled from the right: 2026 writes 6, 2, 0, 2 into p[3] down to p[0].
  for (int i = 3; i >= 0; --i, year /= 10) p[i] = char('0' + year % 10);
  p[4] = 0;
}
