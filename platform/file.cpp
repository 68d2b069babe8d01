// Operating-system layer: POSIX implementation of file.h (descriptors with
// open-file-description locks, name resolution, directory enumeration).
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc.h"
#include "platform/platform.h"

// PATH_MAX counts the terminator and kPlatMaxPath does not, so 4096 pairs with 4095 and the
// buffers of either form here are equally long.
static_assert(PATH_MAX == kPlatMaxPath + 1, "kPlatMaxPath follows the system's PATH_MAX");

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 11644473600LL;

// Answers false so that a caller can report and leave in one statement; a null `error` just drops
// the code.
bool Fail(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return false;
}

// Reads errno itself, so no other system call may come between the failing call and this one.
bool FailErrno(uint32_t* error) { return Fail(error, PlatWinError(errno)); }

// One OFD lock request without waiting. Answers 0 or the errno.
int OfdLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for OFD locks
  // F_OFD_SETLK is the form that does not wait: a conflict comes back at once as EAGAIN or EACCES,
  // and only an interrupted call is repeated.
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Independent of the locale: the bytes of a multi-byte UTF-8 letter pass unchanged, so names that
// differ in the case of such a letter stay different.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `b` need not be terminated, but `a` must end exactly after bLength bytes: "KEL.x" does not match
// the 3 bytes "kel", because a[3] is '.'.
bool SameIgnoringAsciiCase(const char* a, const char* b, size_t bLength) {
  size_t i = 0;
  for (; i < bLength; ++i) {
    if (a[i] == '\0' || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return a[i] == '\0';
}

// lstat looks at the link itself, so a symbolic link whose target is missing still counts as an
// existing name.
bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Appends `part` (n bytes) to the path in out[0..*length), with one '/'
// between them unless the path is empty or already ends in one. false when
// the result would exceed kPlatMaxPath.
bool AppendComponent(char* out, size_t* length, const char* part, size_t n) {
  size_t len = *length;
  bool slash = len > 0 && out[len - 1] != '/';
  // The check comes before the first write, so a refused part leaves the path and its length as
  // they were. `out` must hold kPlatMaxPath + 1 bytes.
  if (len + (slash ? 1 : 0) + n > kPlatMaxPath) return false;
  if (slash) out[len++] = '/';
  memcpy(out + len, part, n);
  len += n;
  out[len] = '\0';
  *length = len;
  return true;
}

// The entry of directory `dir` ("" = current) equal to `name` (n bytes)
// without regard to ASCII case: the smallest in byte order. false when none.
bool FindNoCase(const char* dir, const char* name, size_t n, char* found) {
  DIR* d = opendir(*dir ? dir : ".");
  if (!d) return false;
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    if (!SameIgnoringAsciiCase(e->d_name, name, n)) continue;
    // Keeping the smallest name makes the answer independent of the order in which readdir lists
    // the entries; upper case sorts first, so "KEL" wins over "kel".
    if (!any || strcmp(e->d_name, found) < 0) {
      strcpy(found, e->d_name);  // d_name holds at most 255 bytes
      any = true;
    }
  }
  closedir(d);
  return any;
}

void FillInfo(const struct stat& st, int64_t* size, int64_t* writeTime) {
  *size = static_cast<int64_t>(st.st_size);
  *writeTime = PlatFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

// Second 0 with 250 ns gives 116444736000000002: the shifted seconds in 100 ns units, plus 250 /
// 100 = 2 with the rest dropped.
int64_t PlatFileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  return (seconds + kUnixEpochInFileTime) * 10000000LL + nanoseconds / 100;
}

// --- PlatFile -------------------------------------------------------------------

PlatFile::~PlatFile() { Close(); }

// Works in a fixed order: resolve the name, open, check what was opened, take the sharing lock,
// and only then empty the file. The members are set last, so each earlier exit leaves the object
// closed.
bool PlatFile::Open(const char* path, uint32_t flags, uint32_t* error) {
  if (mFd >= 0 || !path) return Fail(error, kPlatErrAccessDenied);
  const bool createNew = (flags & kPlatOpenCreateNew) != 0;
  const bool create = (flags & kPlatOpenCreate) != 0 || createNew;
  const bool exclusive = (flags & kPlatOpenExclusive) != 0;
  const bool writable = (flags & kPlatOpenWrite) != 0;
  const bool isPrivate = (flags & kPlatOpenPrivate) != 0;
  char resolved[kPlatMaxPath + 1];
  if (isPrivate || (flags & kPlatOpenExact) != 0) {
    size_t n = strlen(path);
    if (n > kPlatMaxPath) return Fail(error, kPlatErrNameTooLong);
    memcpy(resolved, path, n + 1);
  } else if (!PlatResolveName(path, create, resolved, sizeof resolved, error)) {
    return false;
  }

  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0) | (createNew ? O_EXCL : 0) |
                     (isPrivate ? O_NOFOLLOW : 0);
  int fd = open(resolved, O_RDWR | common, isPrivate ? 0600 : 0666);
  bool writeLocks = fd >= 0;
  // A caller that only reads can do without write access, so these refusals are retried read-only.
  // EISDIR is among them so that a directory opened without a create flag reaches the regular-file
  // check below.
  if (fd < 0 && !writable && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EISDIR)) {
    fd = open(resolved, O_RDONLY | common, 0666);
  }
  if (fd < 0) return FailErrno(error);

  // The argument is evaluated before the body runs, so a code made from errno is fixed before
  // close can change it.
  auto refuse = [&](uint32_t code) {
    close(fd);
    return Fail(error, code);
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return refuse(PlatWinError(errno));
  if (!S_ISREG(st.st_mode)) return refuse(kPlatErrAccessDenied);
  if (isPrivate) {
    // A file this open made may have lost bits to the umask: make it 0600.
    if (createNew && fchmod(fd, 0600) != 0) return refuse(PlatWinError(errno));
    // `st` was filled before the fchmod; the copy is brought up to date so that the mode test on
    // the next line sees 0600.
    if (createNew) st.st_mode = (st.st_mode & ~07777u) | 0600;
    if (st.st_uid != geteuid() || (st.st_mode & 07777) != 0600) return refuse(kPlatErrAccessDenied);
  }
  int fl = fcntl(fd, F_GETFL);
  // O_NONBLOCK was needed for the open alone, and the descriptor goes on without it.
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return refuse(PlatWinError(errno));
  // A private file is ours (checked above): its reads, one an exchange,
  // leave its access time alone.
  if (isPrivate) fcntl(fd, F_SETFL, (fl & ~O_NONBLOCK) | O_NOATIME);

  // The system refuses F_WRLCK on a descriptor that is not open for writing, so an exclusive open
  // that fell back to read-only asks for a read lock.
  short shareType = (exclusive && writeLocks) ? F_WRLCK : F_RDLCK;
  int e = OfdLock(fd, shareType, kPlatShareLockOffset, 1);
  // Either errno may report a conflicting lock; here it means that another open holds the sharing
  // byte in a mode that excludes this one.
  if (e == EAGAIN || e == EACCES) return refuse(kPlatErrSharing);
  if (e != 0) return refuse(PlatWinError(e));

  // Replace the contents only now that no other open can be disturbed.
  if (create && !createNew) {
    // A file made with kPlatOpenCreateNew is empty already, so only the plain create gets here.
    int r;
    while ((r = ftruncate(fd, 0)) != 0 && errno == EINTR) {
    }
    if (r != 0) return refuse(PlatWinError(errno));
  }
  mFd = fd;
  mWritable = writable;
  mWriteLocks = writeLocks;
  mPosition = 0;
  return true;
}

// Returns every member to its initial value, so the object can be opened again, and the destructor
// can run after an explicit Close without closing a descriptor twice.
void PlatFile::Close() {
  if (mFd >= 0) close(mFd);  // the description's locks end with it
  mFd = -1;
  PlatHeapFree(mHeld);
  mHeld = nullptr;
  mHeldCount = 0;
  mHeldCapacity = 0;
  mPosition = 0;
  mWritable = false;
  mWriteLocks = false;
}

// Repeats pread until n bytes have come or the file ends, so a successful answer with *got below n
// means the end was reached. `got` must not be null.
bool PlatFile::Read(void* buffer, uint32_t n, uint32_t* got, uint32_t* error) {
  *got = 0;
  if (mFd < 0) return Fail(error, 6);
  char* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = pread(mFd, p + done, n - done, mPosition + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes that arrived before the error still count: the position moves past them and *got
      // reports them.
      mPosition += done;
      *got = done;
      return FailErrno(error);
    }
    if (r == 0) break;
    done += static_cast<uint32_t>(r);
  }
  mPosition += done;
  *got = done;
  return true;
}

// Loops because pwrite may take only part of the data. After a failure the position stands behind
// the bytes already written, so a caller that wants to repeat the whole write must seek back
// first.
bool PlatFile::Write(const void* buffer, uint32_t n, uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  if (!mWritable) return Fail(error, kPlatErrAccessDenied);
  const char* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(mFd, p + done, n - done, mPosition + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      mPosition += done;
      return FailErrno(error);
    }
    done += static_cast<uint32_t>(r);
  }
  mPosition += done;
  return true;
}

// Only computes the new position; the descriptor's own offset is not touched. A position beyond
// the end of the file is accepted, and a write there leaves a gap that reads as zeros.
bool PlatFile::Seek(int64_t offset, int whence, int64_t* position, uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  int64_t base = 0;
  if (whence == 1) {
    base = mPosition;
  } else if (whence == 2) {
    if (!Size(&base, error)) return false;
  } else if (whence != 0) {
    return Fail(error, 87);
  }
  // Keep the sum inside int64_t; any base this large is beyond 32 bits anyway.
  if (base > (int64_t{1} << 40) || offset > (int64_t{1} << 40) || offset < -(int64_t{1} << 40)) {
    return Fail(error, kPlatErrBeyond32Bits);
  }
  int64_t target = base + offset;
  // At position 100, whence 1 with offset -120 gives -20 and is refused here; mPosition is
  // assigned only after both range checks, so it is still 100.
  if (target < 0) return Fail(error, kPlatErrNegativeSeek);
  if (target > INT32_MAX) return Fail(error, kPlatErrBeyond32Bits);
  mPosition = target;
  if (position) *position = target;
  return true;
}

bool PlatFile::Size(int64_t* size, uint32_t* error) {
  struct stat st;
  if (mFd < 0) return Fail(error, 6);
  if (fstat(mFd, &st) != 0) return FailErrno(error);
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

// The position is not adjusted: after cutting a file to 10 bytes with the position at 50, a Read
// answers success with 0 bytes.
bool PlatFile::Truncate(int64_t length, uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  if (!mWritable) return Fail(error, kPlatErrAccessDenied);
  int r;
  while ((r = ftruncate(mFd, length)) != 0 && errno == EINTR) {
  }
  return r == 0 ? true : FailErrno(error);
}

bool PlatFile::LastWriteTime(int64_t* fileTime, uint32_t* error) {
  struct stat st;
  if (mFd < 0) return Fail(error, 6);
  if (fstat(mFd, &st) != 0) return FailErrno(error);
  // FillInfo writes both facts; the size is needed only as a place to write to.
  int64_t size;
  FillInfo(st, &size, fileTime);
  return true;
}

bool PlatFile::Sync(uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  return fsync(mFd) == 0 ? true : FailErrno(error);
}

bool PlatFile::TryLock(uint64_t offset, uint64_t length, uint32_t* error) {
  return LockRange(offset, length, false, error);
}

bool PlatFile::TryLockShared(uint64_t offset, uint64_t length, uint32_t* error) {
  return LockRange(offset, length, true, error);
}

bool PlatFile::LockRange(uint64_t offset, uint64_t length, bool shared, uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  // A zero length must not reach fcntl, which takes 0 as "to the end of the file, however far it
  // grows".
  if (length == 0 || offset > static_cast<uint64_t>(INT64_MAX) - length) return Fail(error, 87);
  // The system does not report a conflict between locks of the same open file description; it
  // would convert or merge them. Overlap with our own ranges is therefore found in this list.
  // Ranges are half-open: with [0, 10) held, offset 10 is accepted, while offset 9 with length 2
  // is refused because 9 < 10 and 0 < 11.
  for (uint32_t i = 0; i < mHeldCount; ++i) {
    const Range& r = mHeld[i];
    if (offset < r.mOffset + r.mLength && r.mOffset < offset + length) {
      return Fail(error, kPlatErrLockViolation);
    }
  }
  // Room is made before the lock is taken, so running out of memory cannot leave a lock that the
  // list does not know. The capacity goes 8, 16, 32 and so on.
  if (mHeldCount == mHeldCapacity) {
    uint32_t capacity = mHeldCapacity ? mHeldCapacity * 2 : 8;
    Range* grown = static_cast<Range*>(PlatHeapAlloc(sizeof(Range) * capacity));
    if (!grown) return Fail(error, kPlatErrNotEnoughMemory);
    if (mHeldCount) memcpy(grown, mHeld, sizeof(Range) * mHeldCount);
    PlatHeapFree(mHeld);
    mHeld = grown;
    mHeldCapacity = capacity;
  }
  // A shared request, or any request on a read-only descriptor, becomes a read lock, since a write
  // lock needs a descriptor open for writing.
  int e = OfdLock(mFd, mWriteLocks && !shared ? F_WRLCK : F_RDLCK, static_cast<int64_t>(offset),
                  static_cast<int64_t>(length));
  if (e == EAGAIN || e == EACCES) return Fail(error, kPlatErrLockViolation);
  if (e != 0) return Fail(error, PlatWinError(e));
  mHeld[mHeldCount++] = Range{offset, length};
  return true;
}

// The range must match an entry in both offset and length, since part of a range could not be
// recorded as still held.
bool PlatFile::Unlock(uint64_t offset, uint64_t length, uint32_t* error) {
  if (mFd < 0) return Fail(error, 6);
  for (uint32_t i = 0; i < mHeldCount; ++i) {
    if (mHeld[i].mOffset != offset || mHeld[i].mLength != length) continue;
    int e = OfdLock(mFd, F_UNLCK, static_cast<int64_t>(offset), static_cast<int64_t>(length));
    if (e != 0) return Fail(error, PlatWinError(e));
    // The entry goes only after the system released the lock. The order of the list has no
    // meaning, so the last entry fills the gap: removing the first of three moves the third to its
    // place.
    mHeld[i] = mHeld[--mHeldCount];
    return true;
  }
  return Fail(error, kPlatErrNotLocked);
}

void PlatFileLockWait(int32_t ms) {
  if (ms <= 0) return;
  struct timespec left;
  left.tv_sec = ms / 1000;
  // 1500 ms splits into 1 s and 500 * 1000000 ns, which keeps tv_nsec below one second as
  // nanosleep requires.
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep stores the time still to wait in `left`, so a signal does not start the full wait
  // again.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// --- Names ------------------------------------------------------------------------

bool PlatResolveName(const char* path, bool newFile, char* out, size_t size, uint32_t* error) {
  if (!path || !out || size == 0) return Fail(error, 87);
  size_t pathLength = strlen(path);
  if (pathLength > kPlatMaxPath) return Fail(error, kPlatErrNameTooLong);
  // The common case needs no directory search. An empty path also succeeds and comes back empty,
  // leaving the caller's operation to fail on it.
  if (pathLength == 0 || Exists(path)) {
    if (pathLength + 1 > size) return Fail(error, kPlatErrNameTooLong);
    memcpy(out, path, pathLength + 1);
    return true;
  }

  // The result grows one component at a time, each looked up in the parent already resolved. With
  // only "/DATA" on disk, creating "/data/New.X" first turns "/data" into "/DATA", then finds no
  // match for "New.X" and yields "/DATA/new.x".
  char result[kPlatMaxPath + 1];
  size_t length = 0;
  result[0] = '\0';
  if (path[0] == '/') {
    result[0] = '/';
    result[1] = '\0';
    length = 1;
  }
  const char* p = path;
  bool resolving = true;  // false once a component matched nothing
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = strchr(p, '/');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // A component followed by nothing but slashes is still the last one, so "b" is last in
    // "a/b//".
    const bool last = (end == nullptr) || end[strspn(end, "/")] == '\0';
    // The length before the separator was added; cutting back to it leaves exactly the parent
    // directory.
    size_t before = length;
    if (!AppendComponent(result, &length, p, n)) return Fail(error, kPlatErrNameTooLong);
    if (resolving && !Exists(result)) {
      char found[256];
      char dir[kPlatMaxPath + 1];
      // The parent is copied out because FindNoCase needs it as a string of its own; for the first
      // component of a relative path it is empty, which means the current directory.
      memcpy(dir, result, before);
      dir[before] = '\0';
      length = before;
      result[length] = '\0';
      if (n < sizeof found && FindNoCase(dir, p, n, found)) {
        // The match has the same n bytes in length as the component just removed, so it fits where
        // that one did and the answer need not be tested.
        AppendComponent(result, &length, found, strlen(found));
      } else {
        resolving = false;
        char part[256];
        // Only the name about to be created is lower-cased; a missing directory in the middle of
        // the path keeps its spelling, as does a name that is merely being looked up.
        bool lower = last && newFile && n < sizeof part;
        if (lower) {
          for (size_t i = 0; i < n; ++i) part[i] = AsciiLower(p[i]);
        }
        AppendComponent(result, &length, lower ? part : p, n);
      }
    }
    p += n;
  }
  // The loop drops all slashes after the last component, so one is put back here; it makes the
  // system insist on a directory.
  if (pathLength > 1 && path[pathLength - 1] == '/' && length > 0 && result[length - 1] != '/') {
    if (length + 1 > kPlatMaxPath) return Fail(error, kPlatErrNameTooLong);
    result[length++] = '/';
    result[length] = '\0';
  }
  // The caller's buffer is written only once the whole result is known to fit.
  if (length + 1 > size) return Fail(error, kPlatErrNameTooLong);
  memcpy(out, result, length + 1);
  return true;
}

bool PlatStat(const char* path, PlatFileInfo* info, uint32_t* error) {
  struct stat st;
  if (stat(path, &st) != 0) return FailErrno(error);
  info->mIsDirectory = S_ISDIR(st.st_mode);
  // The mode bits are tested as well because access answers yes to a privileged process even for a
  // file without a write bit.
  info->mWritable = (st.st_mode & 0222) != 0 && access(path, W_OK) == 0;
  FillInfo(st, &info->mSize, &info->mWriteTime);
  return true;
}

bool PlatDeleteFile(const char* path, uint32_t* error) {
  // unlink removes the name only; a process that has the file open keeps its contents until it
  // closes it.
  return unlink(path) == 0 ? true : FailErrno(error);
}

namespace {

// fsync of the file at `path`; *opened tells whether it could be opened.
bool SyncPath(const char* path, bool* opened, uint32_t* error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  *opened = fd >= 0;
  if (fd < 0) return FailErrno(error);
  int r = fsync(fd);
  // Saved before close, which may change errno.
  int e = errno;
  close(fd);
  // EINVAL means that this kind of file does not support fsync, so there is nothing to flush and
  // it counts as success.
  if (r != 0 && e != EINVAL) return Fail(error, PlatWinError(e));
  return true;
}

}  // namespace

bool PlatSyncFile(const char* path, uint32_t* error) {
  bool opened = false;
  return SyncPath(path, &opened, error);
}

bool PlatRenameFile(const char* from, const char* to, uint32_t* error) {
  // A `from` that cannot be opened is left to the rename to report.
  bool opened = false;
  // A flush that failed on an opened file stops here, with `to` still untouched; going on could
  // put a file with missing data in place of a good one.
  if (!SyncPath(from, &opened, error) && opened) return false;
  if (rename(from, to) != 0) return FailErrno(error);
  // Make the new directory entry durable as well; a failure here does not
  // undo the rename, so it is not reported.
  char dir[kPlatMaxPath + 1];
  const char* slash = strrchr(to, '/');
  if (slash) {
    // The directory part of "a/b" is "a"; for "/b" the slash itself is kept, giving "/" and not an
    // empty name. The copy fits because rename has already accepted `to`.
    size_t n = slash == to ? 1 : static_cast<size_t>(slash - to);
    memcpy(dir, to, n);
    dir[n] = '\0';
  } else {
    strcpy(dir, ".");
  }
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)fsync(dfd);
    close(dfd);
  }
  return true;
}

// Resolves into a buffer of PATH_MAX, the size realpath requires, so that the caller's may be
// smaller; `out` is written only when the result fits.
bool PlatRealPath(const char* path, char* out, size_t size, uint32_t* error) {
  char buffer[PATH_MAX];
  if (!realpath(path, buffer)) return FailErrno(error);
  size_t n = strlen(buffer);
  if (n + 1 > size) return Fail(error, kPlatErrNameTooLong);
  memcpy(out, buffer, n + 1);
  return true;
}

bool PlatCurrentDirectory(char* out, size_t size, uint32_t* error) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return FailErrno(error);
  size_t n = strlen(buffer);
  if (n + 1 > size) return Fail(error, kPlatErrNameTooLong);
  memcpy(out, buffer, n + 1);
  return true;
}

bool PlatProgramDirectory(char* out, size_t size, uint32_t* error) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return FailErrno(error);
  // readlink neither terminates its result nor tells that it was cut. A completely filled buffer
  // may be a cut path and has no room for the terminator, so it is refused.
  if (static_cast<size_t>(n) >= sizeof buffer) return Fail(error, kPlatErrNameTooLong);
  buffer[n] = '\0';
  char* slash = strrchr(buffer, '/');
  if (!slash) return Fail(error, kPlatErrPathNotFound);
  // For "/prog" the cut moves one byte on and leaves "/"; for "/a/prog" it falls on the last slash
  // and leaves "/a".
  if (slash == buffer) ++slash;  // the program lives in "/"
  *slash = '\0';
  size_t length = strlen(buffer);
  if (length + 1 > size) return Fail(error, kPlatErrNameTooLong);
  memcpy(out, buffer, length + 1);
  return true;
}

const char* PlatGetEnv(const char* name) { return getenv(name); }

int PlatRemoveDeadWorkFiles(const char* stem) {
  if (!stem || !*stem) return 0;
  const char* slash = strrchr(stem, '/');
  // "out/plan" splits into directory "out" and leaf "plan."; the dot belongs to the leaf so that
  // files of "planner" do not match.
  const std::string dir = slash ? std::string(stem, slash == stem ? 1 : size_t(slash - stem)) : ".";
  const std::string leaf = std::string(slash ? slash + 1 : stem) + ".";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (struct dirent* e = readdir(d)) {
    const size_t n = strlen(e->d_name);
    // The length test asks for at least one character between leaf and ".tmp", and also keeps the
    // suffix comparison inside the name.
    if (n <= leaf.size() + 4 || strncmp(e->d_name, leaf.data(), leaf.size()) != 0 ||
        strcmp(e->d_name + n - 4, ".tmp") != 0)
      continue;
    // The digits before ".tmp", after a '.' that is not before the leaf.
    size_t at = n - 4;
    while (at > leaf.size() && e->d_name[at - 1] >= '0' && e->d_name[at - 1] <= '9') --at;
    // In "plan.ab.123.tmp" the scan stops at index 8, which gives 3 digits with a '.' before them.
    // In "plan.7.tmp" it stops at the end of the leaf, whose own dot then serves.
    const size_t digits = n - 4 - at;
    // At most 9 digits are accepted, so the number stays below 1000000000 and fits int32_t.
    if (digits == 0 || digits > 9 || e->d_name[at - 1] != '.') continue;
    const int32_t pid = static_cast<int32_t>(strtol(e->d_name + at, nullptr, 10));
    // When the number of a finished process is in use again by another one, the file stays until a
    // later call.
    if (pid <= 0 || pid == PlatCurrentPid() || PlatProcessAlive(pid)) continue;
    // The name is removed relative to the directory being read, so `dir` is not looked up again; a
    // file that cannot be removed is just not counted.
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

// --- PlatDir ------------------------------------------------------------------------

PlatDir::~PlatDir() { Close(); }

bool PlatDir::Open(const char* path, uint32_t* error) {
  // A second Open without Close would lose the running enumeration, so it is refused.
  if (mDir) return Fail(error, kPlatErrAccessDenied);
  DIR* d = opendir(*path ? path : ".");
  if (!d) return FailErrno(error);
  mDir = d;
  return true;
}

bool PlatDir::Next(PlatDirEntry* entry, uint32_t* error) {
  DIR* d = static_cast<DIR*>(mDir);
  if (!d) return Fail(error, kPlatErrNoMoreFiles);
  for (;;) {
    // readdir answers null both at the end and on an error and leaves errno alone at the end, so
    // errno must be cleared before each call to tell them apart.
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) return errno == 0 ? Fail(error, kPlatErrNoMoreFiles) : FailErrno(error);
    struct stat st;
    // The first call follows a symbolic link; when the target is missing, the second describes the
    // link itself, so a broken link is still listed.
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 &&
        fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // vanished meanwhile
    }
    size_t n = strlen(e->d_name);
    if (n >= sizeof entry->mName) continue;
    memcpy(entry->mName, e->d_name, n + 1);
    entry->mIsDirectory = S_ISDIR(st.st_mode);
    FillInfo(st, &entry->mSize, &entry->mWriteTime);
    return true;
  }
}

// Clearing mDir lets the object be opened again and makes a further Close, such as the
// destructor's, do nothing.
void PlatDir::Close() {
  if (mDir) closedir(static_cast<DIR*>(mDir));
  mDir = nullptr;
}
