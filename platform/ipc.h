// Operating-system layer: named objects shared between the processes of one
// user (shared memory, counting semaphores with a maximum), process start and
// peer liveness, and the lock files that tell whether a driver is alive.
//
// Every operation reports failure as a Windows error number (PlatWinError)
// through an `error` out-argument or its answer and never raises. Names are
// the system's own object names (such as "tavfxp.sys.sem"); the layer lower-
// cases them and places them under the per-user prefix, so callers never
// build system paths themselves.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows error numbers this layer produces besides those of file.h.
inline constexpr uint32_t kPlatErrInvalidHandle = 6;
inline constexpr uint32_t kPlatErrInvalidParameter = 87;
inline constexpr uint32_t kPlatErrTooManyPosts = 298;   // release beyond the maximum
inline constexpr uint32_t kPlatErrAlreadyExists = 183;  // the object was opened, not created

// ---------------------------------------------------------------------------
// Object names
// ---------------------------------------------------------------------------

// Longest object name a caller may pass, without the terminator.
inline constexpr size_t kPlatMaxObjectName = 200;

// The system name of object `name`: "/tav-<uid>-", the value of the
// environment variable TAV_IPC_NAMESPACE (nothing when it is unset or
// empty) with each '-' written "%2d" and each '%' "%25", "-", and `name` in
// lower case (ASCII letters only). `out` receives it terminated. false
// (with 206) when `name` is empty, longer than kPlatMaxObjectName, holds
// '/' or a control character, or the result does not fit `size`; the
// namespace value obeys the same rules and may not be "." or ".." (87
// otherwise).
bool PlatIpcObjectName(const char* name, char* out, size_t size, uint32_t* error);

// The per-user runtime directory of lock files and window sockets:
// "$XDG_RUNTIME_DIR/tav" when that variable names a directory, else
// "/tmp/tav-<uid>", with "/<namespace>" appended when TAV_IPC_NAMESPACE is
// set. Created with mode 0700 when missing; refused (5) when it exists but
// is not a directory owned by our uid with mode 0700. `out` receives the
// path terminated.
bool PlatIpcRuntimeDir(char* out, size_t size, uint32_t* error);

// What keeps the layer from using an object that exists: its system path,
// its owner's uid and login name ("" when the uid has none), whether that
// is another user than ours, and its mode bits (07777).
struct PlatIpcForeign {
  char mPath[4096];
  uint32_t mOwner = 0;
  char mOwnerName[64] = {};
  bool mOtherUser = false;
  uint32_t mMode = 0;
};

// Tells why object `name` (a shared-memory or semaphore name), or with a
// null `name` the runtime directory (or its parent of the user), is refused:
// true with *out when it exists but is not ours alone (another owner, not a
// plain file or directory, or another mode than the layer gives it); false
// when it is missing or in order. Creates nothing.
bool PlatIpcFindForeign(const char* name, PlatIpcForeign* out);

// Whoever keeps a file in the runtime directory (a lock file, a window)
// holds the directory for as long: PlatIpcHoldRuntimeDir makes the
// directory as PlatIpcRuntimeDir does, writes its path into `out` and
// answers a descriptor of it (-1 with *error on failure).
// PlatIpcReleaseRuntimeDir gives the hold up; when TAV_IPC_NAMESPACE is set
// and nobody holds the namespace's directory any more, it removes the
// directory with whatever was left in it (lock files, entries of windows
// that died), so a namespace leaves nothing once its last user is gone. A
// hold taken while the directory is being removed waits and makes it anew.
int PlatIpcHoldRuntimeDir(char* out, size_t size, uint32_t* error);
void PlatIpcReleaseRuntimeDir(int held);

// ---------------------------------------------------------------------------
// Named shared memory
// ---------------------------------------------------------------------------

// A mapping of a named shared-memory object, mapped whole for reading and
// writing. Moves, never copies; the destructor unmaps and closes but never
// unlinks (removing the name is its owner's decision: PlatShmUnlink).
class PlatShm {
 public:
  PlatShm() = default;
  ~PlatShm();
  PlatShm(PlatShm&& other) noexcept;
  PlatShm& operator=(PlatShm&& other) noexcept;
  PlatShm(const PlatShm&) = delete;
  PlatShm& operator=(const PlatShm&) = delete;

  // Creates object `name` of `size` bytes (zero-filled, mode 0600), or opens
  // the existing one. An opened object must belong to our uid with mode 0600
  // and hold at least `size` bytes (an object that its creator is still
  // sizing is waited for, briefly); otherwise 5. *created tells which
  // happened. REQUIRES: not open. false with *error on failure.
  bool Open(const char* name, size_t size, bool* created, uint32_t* error);
  // Opens the existing object only: 2 when there is none.
  bool OpenExisting(const char* name, size_t size, uint32_t* error);
  // Unmaps and closes; nothing when not open.
  void Close();

  bool IsOpen() const { return mView != nullptr; }
  uint8_t* View() const { return static_cast<uint8_t*>(mView); }
  size_t Size() const { return mSize; }

 private:
  void* mView = nullptr;
  size_t mSize = 0;
};

// Removes the name of shared-memory object `name`; existing mappings stay
// valid. 0 when removed or already gone, else the error.
uint32_t PlatShmUnlink(const char* name);

// Calls `visit(name, context)` for every shared-memory object and semaphore
// of ours (under the current prefix and namespace) whose name, lower-cased,
// begins with `prefix` (every one for ""); `name` is the name a caller would
// pass to open or unlink it. Without a namespace the objects of every
// namespace share the prefix: their names begin with "<namespace>-". A name
// made or removed meanwhile may or may not be seen.
// false (with *error) when the names cannot be read.
bool PlatIpcListObjects(const char* prefix, void (*visit)(const char* name, void* context), void* context,
                        uint32_t* error);

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

// A handle of another process, by which its end can be waited for. The end
// is seen even when the process identifier is reused later (the handle holds
// the process, not its number). Moves, never copies.
class PlatProcess {
 public:
  PlatProcess() = default;
  ~PlatProcess();
  PlatProcess(PlatProcess&& other) noexcept;
  PlatProcess& operator=(PlatProcess&& other) noexcept;
  PlatProcess(const PlatProcess&) = delete;
  PlatProcess& operator=(const PlatProcess&) = delete;

  // Opens the running process `pid`. Refused with 5 when it belongs to
  // another uid; 87 when there is no such process.
  bool Open(int32_t pid, uint32_t* error);
  void Close();
  bool IsOpen() const { return mFd >= 0; }
  int32_t Pid() const { return mPid; }
  // The descriptor that becomes readable when the process ends (for the
  // layer's own waits and for poll loops of callers); -1 when not open.
  int Descriptor() const { return mFd; }

  // true once the process has ended (or was never open).
  bool HasEnded() const;
  // Waits up to `timeoutMs` (kPlatInfinite: without limit) for the end.
  // 1 ended, 0 timed out, -1 failed (*error).
  int WaitEnd(uint32_t timeoutMs, uint32_t* error) const;

 private:
  friend bool PlatSpawnDetachedArgs(const char*, const char* const*, const char*, PlatProcess*, uint32_t*);
  int mFd = -1;
  int32_t mPid = 0;
};

inline constexpr uint32_t kPlatInfinite = 0xFFFFFFFFu;

// Starts program `path` (used as given: no suffix appended, no search) with
// no arguments besides its name, detached: a new session, no descriptor of
// ours inherited, descriptors 0 and 1 on /dev/null and 2 on `logPath` (opened
// for appending, mode 0600) or /dev/null when it is null. The started
// process never stays a zombie of ours: the layer reaps it when it ends.
// *process receives its handle. Errors: 2 missing, 3 a missing directory,
// 5 not executable, 193 not a program the system can run, 8 no memory.
bool PlatSpawnDetached(const char* path, const char* logPath, PlatProcess* process, uint32_t* error);
// As PlatSpawnDetached, with the argument vector `argv` (null-terminated,
// argv[0] first) handed to the program as it is: no shell, no splitting.
bool PlatSpawnDetachedArgs(const char* path, const char* const* argv, const char* logPath, PlatProcess* process,
                           uint32_t* error);

// The calling process's identifier.
int32_t PlatCurrentPid();
// The identifier of the process that started the calling one (1 or a
// subreaper once that process has ended).
int32_t PlatParentPid();

// ---------------------------------------------------------------------------
// Semaphores
// ---------------------------------------------------------------------------

// What a wait ended with.
enum class PlatWaitResult { kSignaled, kTimedOut, kPeerEnded, kFailed };

// What a wait watches besides its semaphore (any may be absent): a peer
// process, and a lock file that the peer holds for its lifetime (the wait
// ends with kPeerEnded when the lock is found free).
struct PlatPeerWatch {
  const PlatProcess* process = nullptr;
  const char* livenessLock = nullptr;  // name as for PlatLockFile
};

// How long a semaphore's waiter spins before it sleeps, adapted to the
// waits seen: a wait caught while spinning doubles the window; the first
// wait in a row that slept but ended within the longest window (spinning
// would have caught it) widens the window to about twice its length; a
// second such miss in a row, or a longer wait (an idle peer, a timeout),
// halves it, and below the narrowest window it is 0, so that a waiter of an
// idle or slow peer sleeps at once and uses no CPU. The longest window is
// the machine's (SpinCapNs): shorter with few processors, where a spin
// holds a processor the peer may need. Not thread-safe by itself; a
// semaphore keeps it in atomics.
class PlatSpinWindow {
 public:
  static constexpr int64_t kMaxNs = 100000;      // longest spin
  static constexpr int64_t kFewMaxNs = 20000;    // longest with 2 or 3 processors
  static constexpr int64_t kMinNs = 2000;        // narrower ones are 0
  static constexpr int64_t kStartNs = 20000;

  explicit PlatSpinWindow(int64_t ns = kStartNs, bool missed = false, int64_t capNs = kMaxNs)
      : mNs(ns < capNs ? ns : capNs), mCapNs(capNs), mMissed(missed) {}
  int64_t Ns() const { return mNs; }
  // The latest wait slept.
  bool Missed() const { return mMissed; }
  // Adapts the window to a wait that took `waitedNs` (>= 0) from its start
  // to the count taken or the timeout.
  void Record(int64_t waitedNs);
  // The longest window on this machine: 0 with one processor (nothing can
  // answer while the waiter spins), kFewMaxNs with two or three, kMaxNs
  // with more.
  static int64_t SpinCapNs();

 private:
  int64_t mNs;
  int64_t mCapNs;
  bool mMissed;
};

// A named counting semaphore with a maximum count, kept in shared memory so
// that every process of the user that opens the name shares it. Timed waits
// use the monotonic clock. Besides its count it holds one holder word, the
// process identifier that a semaphore used as a gate (maximum 1) records for
// its current holder, so that a waiter can tell a holder that died. Moves,
// never copies; the destructor closes but never unlinks.
class PlatSemaphore {
 public:
  PlatSemaphore() = default;
  ~PlatSemaphore();
  PlatSemaphore(PlatSemaphore&& other) noexcept;
  PlatSemaphore& operator=(PlatSemaphore&& other) noexcept;
  PlatSemaphore(const PlatSemaphore&) = delete;
  PlatSemaphore& operator=(const PlatSemaphore&) = delete;

  // Creates semaphore `name` with count 0 and `maximum` (1 to 0x7FFFFFFF),
  // or opens the existing one, whose count and maximum then stand. The same
  // ownership and mode rules as PlatShm::Open. *created tells which.
  bool Open(const char* name, int32_t maximum, bool* created, uint32_t* error);
  // Opens the existing semaphore only: 2 when there is none.
  bool OpenExisting(const char* name, uint32_t* error);
  void Close();
  bool IsOpen() const;

  // Adds `count` (>= 1). Refused with 298, the count unchanged, when the
  // result would pass the maximum. *previous (when given) receives the
  // count before.
  bool Release(int32_t count, int32_t* previous, uint32_t* error);
  // Takes one count, waiting up to `timeoutMs` (0: only tries; kPlatInfinite:
  // without limit) while it is 0. With a watch, a peer that ends (or whose
  // liveness lock is free) ends the wait with kPeerEnded within about 100 ms,
  // unless a count was taken first. A waiting thread first spins for this
  // handle's spin window (measured on the monotonic clock; never on a
  // machine with one processor), then sleeps in the kernel; the watched
  // peer is checked each time it goes to sleep, and it uses no CPU while it
  // sleeps beyond those checks.
  PlatWaitResult Wait(uint32_t timeoutMs, const PlatPeerWatch* watch, uint32_t* error);
  // This handle's current spin window in nanoseconds (0: a wait sleeps at
  // once); 0 when not open.
  int64_t SpinWindowNs() const;
  // Threads sleeping in the kernel in a wait of this semaphore, of every
  // process (for tests and diagnostics: it can change at once).
  int32_t Sleepers() const;

  // The holder word: 0 when none is recorded.
  int32_t Holder() const;
  // Sets the holder word to `pid` (0 clears it).
  void SetHolder(int32_t pid);
  // Replaces the holder word with `pid` only while it still equals
  // `expected`; true when it was replaced.
  bool ExchangeHolder(int32_t expected, int32_t pid);
  // The current count (for tests and diagnostics: it can change at once).
  int32_t Count() const;

 private:
  struct Body;
  Body* mBody = nullptr;
};

// Removes the name of semaphore `name`; processes that have it open keep it.
// A semaphore lives in the shared-memory object of its own name, so a
// semaphore and a PlatShm never share a name.
uint32_t PlatSemaphoreUnlink(const char* name);

// true when process `pid` exists (a zombie counts as ended).
bool PlatProcessAlive(int32_t pid);

// ---------------------------------------------------------------------------
// Lock files
// ---------------------------------------------------------------------------

// An exclusive lock on file `name` in the runtime directory (created mode
// 0600 when missing), held until Close or the end of the process, whichever
// comes first: the system drops it when its holder dies, so a free lock
// means "nobody alive holds it". Names obey the rules of PlatIpcObjectName
// (206 otherwise; "." and ".." are refused too) and are lower-cased.
// Moves, never copies.
class PlatLockFile {
 public:
  PlatLockFile() = default;
  ~PlatLockFile();
  PlatLockFile(PlatLockFile&& other) noexcept;
  PlatLockFile& operator=(PlatLockFile&& other) noexcept;
  PlatLockFile(const PlatLockFile&) = delete;
  PlatLockFile& operator=(const PlatLockFile&) = delete;

  // Takes the lock, waiting up to `timeoutMs` (0: only tries; kPlatInfinite:
  // without limit) while another holder has it. 1 taken, 0 timed out (held
  // by another), -1 failed (*error; 87 when this object already holds a
  // lock). Another PlatLockFile of the same process is another holder.
  int Acquire(const char* name, uint32_t timeoutMs, uint32_t* error);
  // Releases the lock and the hold of the runtime directory (the file stays
  // while anyone else holds the directory; see PlatIpcReleaseRuntimeDir).
  void Close();
  bool IsHeld() const { return mFd >= 0; }

 private:
  int mFd = -1;
  int mDir = -1;  // the runtime directory's hold
};

// true when some live holder has lock file `name` (a missing file is free).
// On failure to tell, answers true (assume alive: never clear objects of a
// driver that may be running) and sets *error.
bool PlatLockFileHeld(const char* name, uint32_t* error);

// ---------------------------------------------------------------------------
// Mutexes in shared memory that report a dead holder
// ---------------------------------------------------------------------------

// Bytes a shared mutex takes in a shared block (8-byte aligned).
inline constexpr size_t kPlatSharedMutexSize = 64;

// What a lock of a shared mutex ended with. kOwnerDied: the previous holder
// (a thread, in any process) ended without unlocking; the caller now holds
// the lock and the mutex is usable again.
enum class PlatLockResult { kLocked, kOwnerDied, kTimedOut, kFailed };

// Sets up a process-shared mutex at `at` (kPlatSharedMutexSize bytes, 8-byte
// aligned, inside a mapping every user of it has mapped). false on failure.
bool PlatSharedMutexInit(void* at);
// Locks it, waiting up to `timeoutMs` (kPlatInfinite: without limit; 0:
// only tries, without a system call when it is held) on the monotonic clock. The lock belongs to the calling thread: its end releases
// the lock for the next holder with kOwnerDied.
PlatLockResult PlatSharedMutexLock(void* at, uint32_t timeoutMs);
// REQUIRES: the calling thread holds it.
void PlatSharedMutexUnlock(void* at);
