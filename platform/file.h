// Operating-system layer: files, byte-range locks, sharing modes, names,
// directories and the few process facts the library's file search needs.
//
// Every operation reports failure as a Windows error number (PlatWinError)
// through an `error` out-argument and never raises. Paths are UTF-8. No
// path is ever cut: one longer than kPlatMaxPath bytes is refused with 206.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest path, in bytes without the terminator, that the layer accepts or
// produces (the system's PATH_MAX less its terminator).
inline constexpr size_t kPlatMaxPath = 4095;

// Windows error numbers this layer produces itself.
inline constexpr uint32_t kPlatErrFileNotFound = 2;
inline constexpr uint32_t kPlatErrPathNotFound = 3;
inline constexpr uint32_t kPlatErrAccessDenied = 5;
inline constexpr uint32_t kPlatErrNoMoreFiles = 18;
inline constexpr uint32_t kPlatErrSharing = 32;        // sharing violation
inline constexpr uint32_t kPlatErrLockViolation = 33;  // range held by another holder
inline constexpr uint32_t kPlatErrHandleEof = 38;
inline constexpr uint32_t kPlatErrNotEnoughMemory = 8;
inline constexpr uint32_t kPlatErrNegativeSeek = 131;
inline constexpr uint32_t kPlatErrNotLocked = 158;
inline constexpr uint32_t kPlatErrNameTooLong = 206;
inline constexpr uint32_t kPlatErrBeyond32Bits = 534;

// Sharing modes are emulated with an open-file-description lock on this one
// byte: a shared open holds a read lock on it, an exclusive open a write
// lock. It lies beyond every byte a file format can lock (byte-range locks
// take 32-bit unsigned offsets and lengths, so they end below 2^33), and
// well inside the offsets every local file system accepts.
inline constexpr int64_t kPlatShareLockOffset = int64_t{1} << 40;

// Open flags of PlatFile::Open.
inline constexpr uint32_t kPlatOpenWrite = 1;      // read and write access (else read only)
inline constexpr uint32_t kPlatOpenCreate = 2;     // create, replacing an existing file
inline constexpr uint32_t kPlatOpenExclusive = 4;  // no other open of the file at the same time
inline constexpr uint32_t kPlatOpenCreateNew = 8;  // create; an existing file fails with 80
// A file shared with one peer of ours (a request channel): the path is used
// as given, never through a symbolic link, and the file must be a regular
// file of our uid with mode 0600 (else 5); a file this open creates gets 0600.
// Its reads do not update its access time.
inline constexpr uint32_t kPlatOpenPrivate = 16;
// The path as given: no search of its directory for a name that differs
// only in case (a file of our own whose name we made).
inline constexpr uint32_t kPlatOpenExact = 32;

// A 64-bit file time: 100 ns units since 1601-01-01 UTC.
int64_t PlatFileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// One open file. Not copyable; one thread at a time. The position belongs to
// the object (reads and writes never use the descriptor's shared offset, so a
// forked child cannot move it). The descriptor is never inherited by a
// program that the process starts.
class PlatFile {
 public:
  PlatFile() = default;
  ~PlatFile();  // Close
  PlatFile(const PlatFile&) = delete;
  PlatFile& operator=(const PlatFile&) = delete;

  // Opens `path` (resolved with PlatResolveName; with kPlatOpenCreate a new
  // file gets a lower-case last component). Only regular files open: a
  // directory or device gives 5. Sharing: an exclusive open fails with 32
  // while any other open of the file exists anywhere on the machine, and any
  // open fails with 32 while an exclusive one exists. With kPlatOpenCreate an
  // existing file is emptied only after the sharing check succeeded; with
  // kPlatOpenCreateNew the file must not exist yet (80 otherwise), so that
  // two creators never empty each other's file.
  // REQUIRES: not open. false with *error on failure (the object stays closed).
  //
  // The descriptor is opened for reading and writing whenever the system
  // allows, whatever the flags say, so that write locks (exclusive ranges
  // and exclusive opens) can be taken on a file opened for reading; Write is
  // refused (5) unless kPlatOpenWrite was given. When the system refuses
  // write access (a read-only file or mount), the descriptor is read-only and
  // its locks are read locks: they still exclude every writer, but not other
  // such readers.
  bool Open(const char* path, uint32_t flags, uint32_t* error);
  // Releases every lock this object holds and closes the descriptor.
  void Close();
  bool IsOpen() const { return mFd >= 0; }
  int Descriptor() const { return mFd; }

  // Reads up to n bytes at the position and advances it; *got = 0 at the end.
  bool Read(void* buffer, uint32_t n, uint32_t* got, uint32_t* error);
  // Writes all n bytes at the position and advances it.
  bool Write(const void* buffer, uint32_t n, uint32_t* error);
  // whence 0 start, 1 current, 2 end (POSIX order). A resulting position
  // below 0 gives 131, one above INT32_MAX gives 534; the position then stays.
  bool Seek(int64_t offset, int whence, int64_t* position, uint32_t* error);
  int64_t Position() const { return mPosition; }
  bool Size(int64_t* size, uint32_t* error);
  // Ends the file at `length` bytes.
  bool Truncate(int64_t length, uint32_t* error);
  bool LastWriteTime(int64_t* fileTime, uint32_t* error);
  // Flushes data and metadata to the device.
  bool Sync(uint32_t* error);

  // Locks [offset, offset + length) without waiting. Fails with 33 when
  // another holder has any byte of it, and also when this object already
  // holds any byte of it (a held range cannot be locked again). Locks belong
  // to this object's open file description: another object or process
  // conflicts; they vanish with Close or the process. length > 0.
  bool TryLock(uint64_t offset, uint64_t length, uint32_t* error);
  // As TryLock, but the shared side: any number of shared holders exclude
  // every TryLock holder and are excluded by one.
  bool TryLockShared(uint64_t offset, uint64_t length, uint32_t* error);
  // Unlocks a range exactly as it was locked; any other range gives 158 and
  // leaves every lock in place.
  bool Unlock(uint64_t offset, uint64_t length, uint32_t* error);
  // Ranges currently held through TryLock.
  uint32_t HeldRanges() const { return mHeldCount; }

 private:
  bool LockRange(uint64_t offset, uint64_t length, bool shared, uint32_t* error);
  struct Range {
    uint64_t mOffset;
    uint64_t mLength;
  };
  int mFd = -1;
  bool mWritable = false;    // kPlatOpenWrite was given
  bool mWriteLocks = false;  // the descriptor allows write locks
  int64_t mPosition = 0;
  Range* mHeld = nullptr;    // process heap, mHeldCount of mHeldCapacity used
  uint32_t mHeldCount = 0;
  uint32_t mHeldCapacity = 0;
};

// Blocks the calling thread for `ms` milliseconds (the wait between lock
// attempts).
void PlatFileLockWait(int32_t ms);

// --- Names. -------------------------------------------------------------------

// The name under which `path` exists: the path itself when it exists as
// given; else each component that does not exist as given is matched
// without regard to ASCII case within its directory (the smallest match in
// byte order when several differ only in case). A last component that
// matches nothing stays as given, lower-cased (ASCII) when `newFile`; the
// caller's operation then creates it or reports that it is missing. A
// trailing '/' is kept. false with 206 when the input or the result exceeds
// kPlatMaxPath, or with 206 when `size` is too small.
bool PlatResolveName(const char* path, bool newFile, char* out, size_t size, uint32_t* error);

struct PlatFileInfo {
  bool mIsDirectory;
  bool mWritable;    // the process may write it and it has a write bit set
  int64_t mSize;
  int64_t mWriteTime;  // file time
};

// Facts about a resolved path, following symbolic links. false with the
// error when it does not exist or cannot be examined.
bool PlatStat(const char* path, PlatFileInfo* info, uint32_t* error);
// Removes a file (not a directory: 5).
bool PlatDeleteFile(const char* path, uint32_t* error);
// Flushes a closed file's data to the device (a work file that must be
// whole before another file's rename makes it part of the state).
bool PlatSyncFile(const char* path, uint32_t* error);
// Moves `from` to `to` in one rename, replacing `to` when it exists, after
// flushing `from` to the device; the target directory is flushed afterwards.
// A crash leaves either the old or the new file under `to`, never neither.
bool PlatRenameFile(const char* from, const char* to, uint32_t* error);
// Removes the work files that processes now gone left beside `stem` (a
// path without its extension, or a whole file name): the files of that
// directory named "<stem's name>.<anything>.<pid>.tmp" or
// "<stem's name>.<pid>.tmp" whose process <pid> no longer runs. A work file
// of this process or of a live one stays. Answers how many went.
int PlatRemoveDeadWorkFiles(const char* stem);
// The canonical absolute path of an existing file or directory (symbolic
// links, "." and ".." resolved).
bool PlatRealPath(const char* path, char* out, size_t size, uint32_t* error);
// The current directory.
bool PlatCurrentDirectory(char* out, size_t size, uint32_t* error);
// The directory of the running program, from /proc/self/exe, without a
// trailing '/' (except for "/" itself).
bool PlatProgramDirectory(char* out, size_t size, uint32_t* error);
// The value of an environment variable, null when unset. Valid until the
// environment changes.
const char* PlatGetEnv(const char* name);

// --- Directory enumeration. --------------------------------------------------------

struct PlatDirEntry {
  char mName[256];  // one component, UTF-8
  bool mIsDirectory;  // following a symbolic link
  int64_t mSize;
  int64_t mWriteTime;  // file time
};

// One running enumeration of a directory's entries ("." and ".." included,
// in the system's order). Not copyable.
class PlatDir {
 public:
  PlatDir() = default;
  ~PlatDir();
  PlatDir(const PlatDir&) = delete;
  PlatDir& operator=(const PlatDir&) = delete;

  // Starts over `path` ("" is the current directory). REQUIRES: not open.
  bool Open(const char* path, uint32_t* error);
  // The next entry; false with 18 after the last one, or with the error of a
  // failed read. An entry that vanishes before it can be examined is skipped.
  bool Next(PlatDirEntry* entry, uint32_t* error);
  void Close();
  bool IsOpen() const { return mDir != nullptr; }

 private:
  void* mDir = nullptr;  // DIR*
};
