// Operating-system layer: the one place that calls POSIX directly.
//
// Every other part of the system reaches the operating system through the
// operations declared here. Each comment states what the operation
// guarantees, not how it is done, so the layer can be read (and tested)
// against its own contract.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Recursive process lock
// ---------------------------------------------------------------------------

// A mutual-exclusion lock that the owning thread may enter again (as a
// Windows critical section may). Usable from static storage before main:
// constant-initialised, never destroyed.
class PlatRecursiveLock {
 public:
  constexpr PlatRecursiveLock() = default;
  PlatRecursiveLock(const PlatRecursiveLock&) = delete;
  PlatRecursiveLock& operator=(const PlatRecursiveLock&) = delete;

  // Blocks until no other thread holds the lock; then holds it once more.
  void Enter();
  // REQUIRES: the calling thread holds the lock. Releases one hold.
  void Leave();

 private:
  // Storage for a pthread recursive mutex, set up on first use.
  alignas(16) unsigned char mStorage[64] = {};
  int mState = 0;  // 0 = not set up, 1 = setting up, 2 = ready
};

// ---------------------------------------------------------------------------
// Thread-local slots
// ---------------------------------------------------------------------------

// One process-wide key whose value differs per thread. A new key reads as
// null in every thread. Values are not released when a thread ends.
using PlatTlsKey = uint32_t;
constexpr PlatTlsKey kPlatNoTlsKey = 0xFFFFFFFFu;

// Allocates a key. Returns false when the system has none left. When a
// thread ends with a non-null value under the key, `atThreadEnd` (if given)
// is called with that value on the ending thread.
bool PlatTlsAlloc(PlatTlsKey* key, void (*atThreadEnd)(void*) = nullptr);
// Frees a key; values stored under it are forgotten, not released.
void PlatTlsFree(PlatTlsKey key);
// Reads the calling thread's value; sets *failed when the key is invalid.
void* PlatTlsGet(PlatTlsKey key, bool* failed);
// Stores the calling thread's value. Returns false for an invalid key or
// when the system cannot hold the value.
bool PlatTlsSet(PlatTlsKey key, void* value);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Committed, read-write, zero-filled anonymous memory of at least `size`
// bytes, page aligned; null when the system refuses. Never raises.
void* PlatVmAlloc(size_t size);
// Gives back memory from PlatVmAlloc; `size` is the size it was asked for.
void PlatVmFree(void* block, size_t size);

// The process heap (outside the library pool): zero-filled blocks; null when
// the system refuses. PlatHeapFree ignores null.
void* PlatHeapAlloc(size_t size);
void PlatHeapFree(void* block);

// ---------------------------------------------------------------------------
// Files (the least the memory log needs; the full file layer builds on it)
// ---------------------------------------------------------------------------

// Opens `path` (UTF-8) for appending, creating it with mode 0600 when it does
// not exist. Returns a descriptor, or -1 with the Windows error number in
// *error.
int PlatOpenAppend(const char* path, uint32_t* error);
// Writes all `size` bytes; false on any failure (a partial write included).
bool PlatWriteAll(int fd, const void* data, size_t size);
void PlatClose(int fd);

// Maps an errno value to the Windows error number that the condition tables
// use (ENOENT -> 2, ENOTDIR -> 3, EMFILE -> 4, EACCES/EPERM -> 5, ...).
uint32_t PlatWinError(int errnoValue);

// ---------------------------------------------------------------------------
// Process information
// ---------------------------------------------------------------------------

// The process's command line, its arguments separated by single blanks,
// into `out` of `size` bytes (terminated; cut at a character boundary is not
// attempted: bytes past the buffer are dropped). Answers the bytes written
// without the terminator; 0 when it cannot be read.
int32_t PlatCommandLine(char* out, int32_t size);
// The current local time as the C library's 24-character date-and-time
// text ("Tue Dec 15 05:48:56 2026", English names whatever the locale),
// terminated: `out` needs 25 bytes.
void PlatLocalTimeText(char out[25]);
