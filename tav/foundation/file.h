// Runtime foundation: operating-system files, directory search and the
// library's file search.
//
// CTavFile opens and creates files with sharing modes, reads, writes, seeks,
// truncates, takes byte-range locks that wait for other holders up to the
// file's time-out, and reads text files line by line. Every failure of the
// operating system posts the system's text (TavPostOsError) and raises
// 0xB022; misuse raises 0xA00C (not open) or 0xA00B (bad argument). An
// operation that raises answers 0 (Size: -1) to a caller without a TRY
// level or frame.
//
// Names are text of the active character set (narrow forms) or CTavUcStr;
// at the operating-system boundary they become UTF-8. A name that is not
// found exactly is matched case-insensitively within its directory; new
// files are created with lower-case names.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

struct CTavFileBody;
struct TavDirSearchRecord;

// Open flags (bits; all combinations allowed). Pass kTavFileRead (1) for
// plain reading.
inline constexpr int32_t kTavFileRead = 1;
inline constexpr int32_t kTavFileReadWrite = 2;   // else read access only
inline constexpr int32_t kTavFileCreate = 4;      // create, replacing an existing file
inline constexpr int32_t kTavFileExclusive = 8;   // no sharing
inline constexpr int32_t kTavFileCreateNew = 16;  // create; an existing file fails (80)
inline constexpr int32_t kTavFileExact = 32;      // the name as given, never matched ignoring case

// Seek origins. Note: 1 is the end, not the current position.
inline constexpr int32_t kTavSeekStart = 0;
inline constexpr int32_t kTavSeekEnd = 1;
inline constexpr int32_t kTavSeekCurrent = 2;

// Codes this module raises besides 0xA00B/0xA00C/0xB022.
inline constexpr TavConditionCode kTavErrEof = 0xA014;          // EOF found
inline constexpr TavConditionCode kTavErrLockTimeout = 0xA015;  // file was locked during the timeout period
inline constexpr TavConditionCode kTavErrOsError = 0xB022;      // Operation System error
inline constexpr TavConditionCode kTavErrPathNotFound = 0xB002; // path not found

// A byte range, for UnlockRanges.
struct TavFileRange {
  int32_t mOffset;
  int32_t mLength;
};

class CTavFile : public CTavObject {
 public:
  CTavFile();
  // Drops the body; the last sharer closes the handle.
  ~CTavFile() override;
  CTavFile(const CTavFile&) = delete;
  CTavFile& operator=(const CTavFile&) = delete;

  // A new CTavFile sharing this one's body; a closed file clones closed.
  CTavObject* Clone() const override;

  // Opens `name` with `flags`. Already open: 0xA00C; null name: 0xA00B;
  // OS error: 0xB022. The handle is never inherited by child processes.
  int Open(const CTavUcStr& name, int32_t flags);
  int Open(const char* name, int32_t flags);
  int Close();
  int IsOpen() const;

  // Exactly n bytes; no byte read: 0xA014; fewer than n: 0xB022.
  int Read(void* buffer, int32_t n);
  // Up to n bytes; *count gets the bytes read (0 at the end).
  int ReadSome(void* buffer, int32_t n, int32_t* count);
  int Write(const void* buffer, int32_t n);
  int Seek(int32_t offset, int32_t origin);
  int Seek(int32_t offset);
  int Position(int32_t* offset);
  // Size in bytes, -1 after a failure.
  int32_t Size();
  int Truncate(int32_t offset);
  // Last-write time as a 64-bit file time (100 ns units since 1601-01-01).
  int LastWriteTime(int64_t* time);

  // Locks [offset, offset + length), retrying every 100 ms for the lock
  // time-out, then 0xA015. A range this handle already holds counts as held
  // by another holder (as on Windows). Offset -1, length 0 or -1: 0xA00B.
  int Lock(int32_t offset, int32_t length);
  // The shared side of the same range, with the same waiting: shared
  // holders exclude Lock holders (and are excluded by them) but not each
  // other. Released by Unlock.
  int LockShared(int32_t offset, int32_t length);
  // Position, then Lock from there; 0 when Position fails.
  int LockHere(int32_t length);
  // Unlocks; the system's answer is ignored. Same argument checks as Lock.
  int Unlock(int32_t offset, int32_t length);
  // Unlocks every range, the last first.
  int UnlockRanges(const TavFileRange* ranges, int32_t n);
  // Seconds, clamped to 1..600 (default 30).
  int SetLockTimeout(int32_t seconds);
  int32_t LockTimeout() const;

  // The next line of a text file (the whole file is read on the first
  // call); no more lines: out emptied and 0xA014.
  int ReadLine(CTavUcStr* out);
  // The text through the active character set, then CR LF.
  int WriteLine(const CTavUcStr& text);

  // The name given to Open, "" when closed.
  const CTavUcStr& Name() const;
  // The descriptor (for the platform layer's own use), -1 when closed.
  int Descriptor() const;

 private:
  int OpenPath(const char* utf8Path, const CTavUcStr* name, int32_t flags);
  int LockRange(int32_t offset, int32_t length, bool shared);
  CTavFileBody* mBody = nullptr;
};

class CTavDirSearch : public CTavObject {
 public:
  CTavDirSearch();
  ~CTavDirSearch() override;
  CTavDirSearch(const CTavDirSearch&) = delete;
  CTavDirSearch& operator=(const CTavDirSearch&) = delete;

  // Ends a running search and starts one over `directory` for entries whose
  // name ends in "." + extension (case-insensitive).
  int Begin(const CTavUcStr& directory, const CTavUcStr& extension);
  // The next entry that is not a directory, its name cut before the last
  // "."; 0 with out emptied at the end. Null out or no Begin: 0xA00B.
  int NextFile(CTavUcStr* out);
  // The next entry that is a directory (not "." or ".."), its full name.
  int NextDirectory(CTavUcStr* out);
  int End();

 private:
  TavDirSearchRecord* mRecord = nullptr;
};

// The library's file search: the name itself, the program's directory, the
// configured path (TavSearchPath), the lists in the environment variables
// TAV, VORT and PATH, then the Windows and System directories. `out`
// receives the full path (refused, not cut, when it does not fit: answers 0).
// 1 found, 0 not found. Null name or buffer: 0xA00B.
int TavSearchFile(const char* name, char* out, int32_t size);
// The same search, but without trying the name relative to the current
// directory: for TAV.INI and for programs that TAV.INI names, so that a
// working directory (a drawing folder) cannot plant them.
int TavSearchFileTrusted(const char* name, char* out, int32_t size);
int TavFindFile(const CTavUcStr& name, CTavUcStr* out);
// One list ("a;b;c") of the search.
int TavSearchDirList(const char* list, const char* name, char* out, int32_t size);
// Absolute form of `name` (need not exist); false when it does not fit.
bool TavAbsolutePath(char* out, const char* name, int32_t size);
// Full path of an existing file or directory; a directory's ends in "/".
// Null out or empty name: 0xA00B; missing: 0xB002.
int TavFullPath(const CTavUcStr& name, CTavUcStr* out);
int TavFileExists(const CTavUcStr& name);
// The name as the file system has it, each part that exists matched
// ignoring case; a last part that matches nothing kept, in lower case. For
// a file of one's own to be named afterwards with kTavFileExact and
// TavFileSizeExact, which never search a directory. Raises as TavFullPath.
int TavResolveNewName(const CTavUcStr& name, CTavUcStr* out);
// The size of the file of exactly that name; -1 when there is none (or a
// directory has the name).
int64_t TavFileSizeExact(const CTavUcStr& name);
int TavFileReadable(const CTavUcStr& name);
int TavFileWritable(const CTavUcStr& name);
int TavFileWriteTime(const CTavUcStr& name, int64_t* time);
int TavDeleteFile(const CTavUcStr& name);
int TavRenameFile(const CTavUcStr& oldName, const CTavUcStr& newName);
// Flushes a closed file's data to the device.
int TavSyncFile(const CTavUcStr& name);

// A record holding a null-terminated array of library-allocated pointers
// (the record and the array are library blocks too).
struct TavPtrVector {
  void** mItems;
};
// Frees every element, then the array, then the record; null does nothing.
// Never raises.
void TavFreePtrVector(TavPtrVector* vector) noexcept;

// The configured search path (section [TAV], key Path): a ";" list. Set by
// the library start; "" until then.
void TavSetSearchPath(const char* list);
const char* TavSearchPath();
// The two fixed directories of the search (the Windows and System
// directories of the original); fixed at build time, overridable for tests.
void TavSetFixedDirectories(const char* windowsDir, const char* systemDir);
