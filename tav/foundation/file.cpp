// Runtime foundation: CTavFile, CTavDirSearch and the library's file search,
// on top of the platform's file layer. Names become UTF-8 here, and every
// platform failure becomes a posted OS text and 0xB022.
#include "tav/foundation/file.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/file.h"
#include "platform/platform.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"

#ifndef TAV_ETC_DIR
// Default for gWindowsDir, the first fixed directory SearchUtf8 tries after the lists; it applies
// while TavSetFixedDirectories has stored no text there. A build may define its own value.
#define TAV_ETC_DIR "/usr/local/etc/tav"
#endif
#ifndef TAV_SHARE_DIR
// Default for gSystemDir, the last directory of the search, under the same rule.
#define TAV_SHARE_DIR "/usr/local/share/tav"
#endif

// The shared state of one open file. mReferences counts the CTavFile
// objects that hold it; the last one closes the descriptor.
struct CTavFileBody {
  CTavUcStr* mName = nullptr;  // owned; the name given to Open
  char* mLines = nullptr;      // owned (TavAlloc); whole file for ReadLine, mLineSize + 1 bytes
  int32_t mLineSize = 0;
  int32_t mCursor = 0;         // start of the next line in mLines
  int32_t mReferences = 1;
  int32_t mLockTimeout = 30;   // seconds
  PlatFile mFile;

  // mName comes from new and mLines from TavAlloc, so each goes back through its own counterpart.
  // BodyDeleter and Close both end here through TavDelete.
  ~CTavFileBody() {
    delete mName;
    TavFree(mLines);
  }
};

// State of one directory search: Begin fills the extension and opens mDir, and NextEntry
// overwrites mEntry at each step, so anything kept from an entry must be copied out first.
struct TavDirSearchRecord {
  PlatDir mDir;
  // Set once mDir has been closed at the end or after a failure; from then on NextEntry answers
  // false without touching mDir.
  bool mEnded = false;
  bool mAnyExtension = false;          // extension "*"
  char mExtension[kPlatMaxPath + 1] = {};  // UTF-8, compared without ASCII case
  PlatDirEntry mEntry = {};
};

namespace {

// One byte more than the longest path, for the terminator: a path of exactly kPlatMaxPath bytes
// still fits.
constexpr size_t kPathBuffer = kPlatMaxPath + 1;
// The pause between two tries for a lock, and also the amount LockRange takes off its budget per
// try.
constexpr int32_t kLockRetryMs = 100;

struct FreeDeleter {
  void operator()(void* p) const noexcept { TavFree(p); }
};
using TavBuffer = std::unique_ptr<char, FreeDeleter>;

// Lets OpenPath hold a body made by TavNew in a unique_ptr, so that a failed open frees the body
// and its name.
struct BodyDeleter {
  void operator()(CTavFileBody* b) const noexcept { TavDelete(b); }
};

// Posts the system's text for `winError`, then raises 0xB022 with the text
// as the condition's text.
int RaiseOs(uint32_t winError) {
  TavPostOsError(winError);
  CTavUcStr text;
  TavOsErrorText(winError, &text);
  return TavThrow(kTavErrOsError, winError, text.Text());
}

// UTF-8 form of a string into a kPathBuffer buffer; false when too long.
bool UcToUtf8(const CTavUcStr& s, char* out) {
  int32_t n = TavUcUtf8Length(s.Text(), -1);
  // The length leaves out the terminator, so the limit is kPlatMaxPath and not kPathBuffer. The
  // check comes before the conversion so that a long name is refused whole and never cut.
  if (n < 0 || static_cast<size_t>(n) > kPlatMaxPath) return false;
  TavUcToUtf8(out, static_cast<int32_t>(kPathBuffer), s.Text(), -1);
  return true;
}

// Narrow text of the active set to UTF-8; false when too long.
bool NarrowToUtf8(const char* s, char* out) {
  CTavUcStr u;
  u.Assign(s);
  return UcToUtf8(u, out);
}

void Utf8ToUc(const char* s, CTavUcStr* out) {
  int32_t n = TavUtf8UcLength(s, -1);
  if (n <= 0) {
    out->Empty();
    return;
  }
  std::unique_ptr<char16_t, FreeDeleter> units(
      static_cast<char16_t*>(TavAllocArray(static_cast<size_t>(n) + 1, sizeof(char16_t))));
  // Without memory `out` keeps what it held before the call.
  if (!units) return;
  TavUtf8ToUc(units.get(), n + 1, s, -1);
  out->Assign(units.get(), n);
}

// UTF-8 to narrow text of the active set in out[0..size); false when it does
// not fit whole.
bool Utf8ToNarrow(const char* s, char* out, int32_t size) {
  CTavUcStr u;
  Utf8ToUc(s, &u);
  // The length leaves out the terminator, hence >= : a text of 10 bytes needs a size of 11.
  if (u.MbLength() >= size) return false;
  u.ToMb(out, size);
  return true;
}

// --- Process-wide search settings. ----------------------------------------------

// The settings live on the process heap, guarded by their own mutex (the
// process lock is not held across calls into other library code).
std::mutex gSearchMutex;
// Null in any of these three means "not set" and makes the readers use a default: an empty list
// here, TAV_ETC_DIR and TAV_SHARE_DIR for the two directories. The texts come from HeapCopy and
// are released with PlatHeapFree.
char* gSearchPath = nullptr;
char* gWindowsDir = nullptr;
char* gSystemDir = nullptr;

// Null comes back both for a null text and when memory runs out; in a stored setting either one
// therefore selects the default.
char* HeapCopy(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* copy = static_cast<char*>(PlatHeapAlloc(n + 1));
  if (copy) memcpy(copy, s, n + 1);
  return copy;
}

// Owns one text from HeapCopy for the length of a scope. Get turns a null text into "", so a copy
// that failed for lack of memory is searched as an empty list or skipped as an empty directory.
struct HeapString {
  char* mText;
  explicit HeapString(char* text) : mText(text) {}
  ~HeapString() { PlatHeapFree(mText); }
  HeapString(const HeapString&) = delete;
  HeapString& operator=(const HeapString&) = delete;
  const char* Get() const { return mText ? mText : ""; }
};

// A private copy of a setting (or its default), null when memory ran out.
char* CopySetting(char* const& setting, const char* fallback) {
  std::lock_guard<std::mutex> guard(gSearchMutex);
  return HeapCopy(setting ? setting : fallback);
}

// --- Paths. ----------------------------------------------------------------------------

// The absolute form of `name` with "." and ".." taken out lexically (the
// name need not exist); a trailing '/' stays. false when it does not fit
// (size bytes with the terminator) or the current directory is unknown.
bool AbsoluteUtf8(const char* name, char* out, size_t size) {
  // Room for the longest case: a current directory of kPlatMaxPath bytes, the '/', a name of
  // kPlatMaxPath bytes and the terminator make 2 * kPathBuffer bytes. The check on n below keeps
  // to that bound.
  char joined[2 * kPathBuffer + 1];
  size_t n = strlen(name);
  if (n > kPlatMaxPath) return false;
  size_t len = 0;
  if (name[0] != '/') {
    uint32_t error = 0;
    if (!PlatCurrentDirectory(joined, kPathBuffer, &error)) return false;
    len = strlen(joined);
    joined[len++] = '/';
  }
  memcpy(joined + len, name, n + 1);

  char result[2 * kPathBuffer + 1];
  size_t r = 0;
  // From here on `result` starts with '/' and ends in '/' after each component, which is what lets
  // ".." find the start of the last one. For "/a/b/../c" it grows to "/a/b/", ".." cuts it back to
  // "/a/", and "c" makes it "/a/c/"; the final '/' is then dropped, giving "/a/c".
  result[r++] = '/';
  const char* p = joined;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = strchr(p, '/');
    size_t c = end ? static_cast<size_t>(end - p) : strlen(p);
    if (c == 1 && p[0] == '.') {
      // nothing
    } else if (c == 2 && p[0] == '.' && p[1] == '.') {
      // At the root there is nothing to take off, so "/.." stays "/".
      if (r > 1) {
        --r;  // the '/' after the last component
        while (r > 1 && result[r - 1] != '/') --r;
      }
    } else {
      memcpy(result + r, p, c);
      r += c;
      result[r++] = '/';
    }
    p += c;
  }
  // Judged by the name as given and not by the result: "a/" keeps its '/', while "a/." ends
  // without one.
  bool trailing = n > 0 && name[n - 1] == '/';
  if (r > 1 && !trailing) --r;  // drop the '/' after the last component
  // r does not count the terminator, so r + 1 bytes must fit. Nothing is written to `out` before
  // this point, so a failure leaves it as it was.
  if (r + 1 > size) return false;
  memcpy(out, result, r);
  out[r] = '\0';
  return true;
}

// A candidate of the search: counts when it exists (case-insensitively) and
// is not a directory. The result is its full path, or the resolved path
// itself when `makeFull` is false.
bool TryCandidate(const char* path, bool makeFull, char* out) {
  if (strlen(path) > kPlatMaxPath) return false;
  char resolved[kPathBuffer];
  uint32_t error = 0;
  if (!PlatResolveName(path, false, resolved, sizeof resolved, &error)) return false;
  PlatFileInfo info;
  // A directory of the right name does not end the search; the caller goes on to its next
  // candidate.
  if (!PlatStat(resolved, &info, &error) || info.mIsDirectory) return false;
  if (!makeFull) {
    memcpy(out, resolved, strlen(resolved) + 1);
    return true;
  }
  return AbsoluteUtf8(resolved, out, kPathBuffer);
}

// directory + "/" (unless it ends in one) + name into out; false when the
// result would exceed kPlatMaxPath (such a candidate is skipped, never cut).
bool JoinPath(const char* dir, size_t dirLength, const char* name, char* out) {
  // `dir` need not be terminated at dirLength, which lets SearchList pass a slice of its list.
  // With "/a" and "b" the result takes 2 + 1 + 1 = 4 bytes; with dirLength 0 no '/' is added and
  // the name stands alone.
  size_t n = strlen(name);
  bool slash = dirLength > 0 && dir[dirLength - 1] != '/';
  if (dirLength + (slash ? 1 : 0) + n > kPlatMaxPath) return false;
  memcpy(out, dir, dirLength);
  size_t len = dirLength;
  if (slash) out[len++] = '/';
  memcpy(out + len, name, n + 1);
  return true;
}

// One list of directories, `separator` between entries; empty entries are
// skipped, and relative ones too when `absoluteOnly`.
bool SearchList(const char* list, char separator, const char* name, bool absoluteOnly, char* out) {
  if (!list) return false;
  const char* p = list;
  while (*p) {
    const char* end = strchr(p, separator);
    // The last entry has no separator after it and runs to the end of the list.
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    char candidate[kPathBuffer];
    if (n > 0 && !(absoluteOnly && p[0] != '/') && JoinPath(p, n, name, candidate) &&
        TryCandidate(candidate, true, out)) {
      return true;
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// The search order, first hit wins: the name as given (relative to the current directory), the
// program's directory, the set search path, the lists in TAV, VORT and PATH, then the two fixed
// directories. An absolute name is tried alone and never looked up in the lists. With `trusted`
// the current directory is left out, as are relative entries in the lists and relative fixed
// directories, since those too would depend on where the process runs.
bool SearchUtf8(const char* name, bool trusted, char* out) {
  if (name[0] == '/') return TryCandidate(name, true, out);
  if (!trusted && TryCandidate(name, true, out)) return true;

  char dir[kPathBuffer];
  uint32_t error = 0;
  char candidate[kPathBuffer];
  if (PlatProgramDirectory(dir, sizeof dir, &error) && JoinPath(dir, strlen(dir), name, candidate) &&
      TryCandidate(candidate, true, out)) {
    return true;
  }
  {
    // Works on a private copy, so the file system calls of the search run without gSearchMutex and
    // a setter in another thread may replace the list meanwhile.
    HeapString path(CopySetting(gSearchPath, ""));
    if (SearchList(path.Get(), ';', name, trusted, out)) return true;
  }
  if (SearchList(PlatGetEnv("TAV"), ';', name, trusted, out)) return true;
  if (SearchList(PlatGetEnv("VORT"), ';', name, trusted, out)) return true;
  // PATH follows the platform's ':' convention, while the library's own lists are split at ';' and
  // may therefore hold directories with a ':' in their names.
  if (SearchList(PlatGetEnv("PATH"), ':', name, trusted, out)) return true;
  for (int i = 0; i < 2; ++i) {
    HeapString fixed(i == 0 ? CopySetting(gWindowsDir, TAV_ETC_DIR) : CopySetting(gSystemDir, TAV_SHARE_DIR));
    size_t n = strlen(fixed.Get());
    if (n == 0 || (trusted && fixed.Get()[0] != '/')) continue;
    // makeFull is false here, so a hit in a fixed directory comes back as its resolved path,
    // without the pass through AbsoluteUtf8 that the other candidates get.
    if (JoinPath(fixed.Get(), n, name, candidate) && TryCandidate(candidate, false, out)) return true;
  }
  return false;
}

// Only bad arguments raise. A name too long to use, a file not found and a result that does not
// fit in `size` all answer 0 without a condition from this function.
int SearchNarrow(const char* name, char* out, int32_t size, bool trusted) {
  if (!name || !out || size < 1) return TavRaise(kTavErrBadArguments);
  char utf8[kPathBuffer];
  if (!NarrowToUtf8(name, utf8)) return 0;
  char found[kPathBuffer];
  if (!SearchUtf8(utf8, trusted, found)) return 0;
  return Utf8ToNarrow(found, out, size) ? 1 : 0;
}

// The resolved UTF-8 path of a name given to a free function; raises the OS
// error 206 for a name too long to use.
bool ResolveArgument(const CTavUcStr& name, bool newFile, char* out) {
  // Callers pass newFile as true for a name that is about to come into being: TavResolveNewName,
  // and the target of TavRenameFile.
  char utf8[kPathBuffer];
  uint32_t error = 0;
  if (!UcToUtf8(name, utf8)) return RaiseOs(kPlatErrNameTooLong);
  if (!PlatResolveName(utf8, newFile, out, kPathBuffer, &error)) return RaiseOs(error);
  return true;
}

// The quiet counterpart of ResolveArgument for the yes-or-no questions: an empty, overlong,
// unresolvable or missing name is simply false, and no condition is raised here.
bool StatName(const CTavUcStr& name, PlatFileInfo* info) {
  char utf8[kPathBuffer];
  char resolved[kPathBuffer];
  uint32_t error = 0;
  if (name.Length() == 0 || !UcToUtf8(name, utf8)) return false;
  if (!PlatResolveName(utf8, false, resolved, sizeof resolved, &error)) return false;
  return PlatStat(resolved, info, &error);
}

// Folds only A to Z, so the bytes of non-ASCII UTF-8 characters must match exactly. Comparing the
// terminators too means that a text which is only the start of the other is not equal.
bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

// Whether an entry name matches "*." + extension: "*" matches every name,
// "" the names without a '.', any other extension the names that end in
// "." + extension (without regard to ASCII case).
bool MatchesExtension(const TavDirSearchRecord& record, const char* name) {
  if (record.mAnyExtension) return true;
  // Only the part after the last '.' counts: "a.tar.gz" matches the extension "gz", and an
  // extension that itself contains a '.' matches no name.
  const char* dot = strrchr(name, '.');
  if (record.mExtension[0] == '\0') return dot == nullptr;
  if (!dot) return false;
  return AsciiEqualNoCase(dot + 1, record.mExtension);
}

}  // namespace

// --- CTavFile ---------------------------------------------------------------------

CTavFile::CTavFile() = default;

CTavFile::~CTavFile() { Close(); }

// The copy shares the body, not just the file: position, lock timeout and the lines loaded by
// ReadLine are common to both objects. Closing one leaves the other open. A clone of a closed file
// is closed.
CTavObject* CTavFile::Clone() const {
  CTavFile* copy = new CTavFile();
  if (mBody) {
    ++mBody->mReferences;
    copy->mBody = mBody;
  }
  return copy;
}

int CTavFile::Open(const CTavUcStr& name, int32_t flags) {
  // An object must be closed before it is opened again; replacing mBody here would lose a
  // reference.
  if (mBody) return TavRaise(kTavErrInternal);
  char utf8[kPathBuffer];
  if (!UcToUtf8(name, utf8)) return RaiseOs(kPlatErrNameTooLong);
  return OpenPath(utf8, &name, flags);
}

int CTavFile::Open(const char* name, int32_t flags) {
  if (!name) return TavRaise(kTavErrBadArguments);
  if (mBody) return TavRaise(kTavErrInternal);
  // The narrow name is widened first so that Name() gives the same kind of text whichever Open was
  // used.
  CTavUcStr wide;
  wide.Assign(name);
  char utf8[kPathBuffer];
  if (!UcToUtf8(wide, utf8)) return RaiseOs(kPlatErrNameTooLong);
  return OpenPath(utf8, &wide, flags);
}

int CTavFile::OpenPath(const char* utf8Path, const CTavUcStr* name, int32_t flags) {
  uint32_t platFlags = 0;
  if (flags & kTavFileReadWrite) platFlags |= kPlatOpenWrite;
  if (flags & kTavFileCreate) platFlags |= kPlatOpenCreate;
  if (flags & kTavFileExclusive) platFlags |= kPlatOpenExclusive;
  if (flags & kTavFileCreateNew) platFlags |= kPlatOpenCreateNew;
  if (flags & kTavFileExact) platFlags |= kPlatOpenExact;
  // The body stays in the unique_ptr until the platform open has succeeded, so after a failure the
  // object is still closed and can be opened again.
  std::unique_ptr<CTavFileBody, BodyDeleter> body(TavNew<CTavFileBody>());
  body->mName = new CTavUcStr(*name);  // library allocator
  uint32_t error = 0;
  if (!body->mFile.Open(utf8Path, platFlags, &error)) return RaiseOs(error);
  mBody = body.release();
  return 1;
}

int CTavFile::Close() {
  CTavFileBody* body = mBody;
  // Cleared before the count is lowered, so a second Close, or the destructor after a Close, finds
  // nothing to do. The body goes only when the last object sharing it lets go.
  mBody = nullptr;
  if (body && --body->mReferences <= 0) TavDelete(body);
  return 1;
}

int CTavFile::IsOpen() const { return mBody ? 1 : 0; }

// Reads all n bytes or fails. Asking for 100 bytes with 40 left raises the OS error
// kPlatErrHandleEof, although those 40 are already in the buffer; with none left it raises
// kTavErrEof. Use ReadSome where a short read is acceptable.
int CTavFile::Read(void* buffer, int32_t n) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (!buffer || n < 0) return TavRaise(kTavErrBadArguments);
  // Must come before the platform read: zero bytes read would otherwise be taken for the end of
  // data below.
  if (n == 0) return 1;
  uint32_t got = 0;
  uint32_t error = 0;
  if (!mBody->mFile.Read(buffer, static_cast<uint32_t>(n), &got, &error)) return RaiseOs(error);
  if (got == 0) return TavThrow(kTavErrEof, 0, nullptr);  // end of data: not a diagnostic
  if (got < static_cast<uint32_t>(n)) return RaiseOs(kPlatErrHandleEof);
  return 1;
}

// Unlike Read, a short read succeeds here, and the end of data is a success with a count of 0. The
// count is cleared before the read, so it is also 0 after a failed one.
int CTavFile::ReadSome(void* buffer, int32_t n, int32_t* count) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (!buffer || n < 0 || !count) return TavRaise(kTavErrBadArguments);
  *count = 0;
  uint32_t got = 0;
  uint32_t error = 0;
  if (!mBody->mFile.Read(buffer, static_cast<uint32_t>(n), &got, &error)) return RaiseOs(error);
  *count = static_cast<int32_t>(got);
  return 1;
}

int CTavFile::Write(const void* buffer, int32_t n) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (!buffer || n < 0) return TavRaise(kTavErrBadArguments);
  uint32_t error = 0;
  if (!mBody->mFile.Write(buffer, static_cast<uint32_t>(n), &error)) return RaiseOs(error);
  return 1;
}

int CTavFile::Seek(int32_t offset, int32_t origin) {
  if (!mBody) return TavRaise(kTavErrInternal);
  // The platform layer takes the numbers of lseek: 0 from the start, 1 from the current position,
  // 2 from the end.
  int whence;
  switch (origin) {
    case kTavSeekStart: whence = 0; break;
    case kTavSeekEnd: whence = 2; break;
    case kTavSeekCurrent: whence = 1; break;
    default: return TavRaise(kTavErrBadArguments);
  }
  uint32_t error = 0;
  if (!mBody->mFile.Seek(offset, whence, nullptr, &error)) return RaiseOs(error);
  return 1;
}

int CTavFile::Seek(int32_t offset) { return Seek(offset, kTavSeekStart); }

int CTavFile::Position(int32_t* offset) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (!offset) return TavRaise(kTavErrBadArguments);
  int64_t position = mBody->mFile.Position();
  // The interface carries 32-bit offsets; a position past 2147483647 is raised as an error rather
  // than cut to a wrong offset.
  if (position > INT32_MAX) return RaiseOs(kPlatErrBeyond32Bits);
  *offset = static_cast<int32_t>(position);
  return 1;
}

// Answers -1 and not 0 on failure, because 0 is the size of an empty file; ReadLine relies on the
// sign.
int32_t CTavFile::Size() {
  if (!mBody) {
    TavRaise(kTavErrInternal);
    return -1;
  }
  int64_t size = 0;
  uint32_t error = 0;
  if (!mBody->mFile.Size(&size, &error)) {
    RaiseOs(error);
    return -1;
  }
  if (size > INT32_MAX) {
    RaiseOs(kPlatErrBeyond32Bits);
    return -1;
  }
  return static_cast<int32_t>(size);
}

int CTavFile::Truncate(int32_t offset) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (offset == -1) return TavRaise(kTavErrBadArguments);
  uint32_t error = 0;
  int64_t position = 0;
  // The cut is made at the position the seek reports, and only when the seek succeeded.
  if (!mBody->mFile.Seek(offset, 0, &position, &error) || !mBody->mFile.Truncate(position, &error)) {
    return RaiseOs(error);
  }
  return 1;
}

int CTavFile::LastWriteTime(int64_t* time) {
  if (!mBody || !time) return TavRaise(kTavErrInternal);
  uint32_t error = 0;
  if (!mBody->mFile.LastWriteTime(time, &error)) return RaiseOs(error);
  return 1;
}

int CTavFile::Lock(int32_t offset, int32_t length) { return LockRange(offset, length, false); }

int CTavFile::LockShared(int32_t offset, int32_t length) { return LockRange(offset, length, true); }

// Tries for the range without blocking, waits and tries again until the time set by SetLockTimeout
// is used up. Lock and LockShared differ only in the platform call made here.
int CTavFile::LockRange(int32_t offset, int32_t length, bool shared) {
  if (!mBody) return TavRaise(kTavErrInternal);
  // -1 would become 4294967295 in the unsigned conversion below and is refused for both values.
  // Other negative values are taken as large unsigned ones: -2 stands for 4294967294.
  if (offset == -1 || length == 0 || length == -1) return TavRaise(kTavErrBadArguments);
  // Offsets and lengths are unsigned 32-bit values, as the formats use them.
  uint64_t from = static_cast<uint32_t>(offset);
  uint64_t count = static_cast<uint32_t>(length);
  // With the default of 30 seconds the budget is 30000 and falls by 100 per failed try. It is 0
  // after 300 waits, which still allows one more try, and below 0 after the 301st, when the
  // timeout is raised.
  int32_t budget = mBody->mLockTimeout * 1000;
  for (;;) {
    uint32_t error = 0;
    if (shared ? mBody->mFile.TryLockShared(from, count, &error) : mBody->mFile.TryLock(from, count, &error)) return 1;
    // Only a range held by someone else is worth waiting for; other errors end the attempt at
    // once.
    if (error != kPlatErrLockViolation) return RaiseOs(error);
    PlatFileLockWait(kLockRetryMs);
    budget -= kLockRetryMs;
    if (budget < 0) return TavRaise(kTavErrLockTimeout);
  }
}

int CTavFile::LockHere(int32_t length) {
  int32_t offset = 0;
  // Position has already raised its own condition, so nothing is added here.
  if (!Position(&offset)) return 0;
  return Lock(offset, length);
}

int CTavFile::Unlock(int32_t offset, int32_t length) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (offset == -1 || length == 0 || length == -1) return TavRaise(kTavErrBadArguments);
  uint32_t error = 0;
  (void)mBody->mFile.Unlock(static_cast<uint32_t>(offset), static_cast<uint32_t>(length), &error);
  return 1;
}

// Releases the ranges from last to first, the reverse of their order in the array. Entries that
// Unlock would refuse are skipped, so one unusable entry does not keep the rest locked; platform
// failures are ignored as in Unlock.
int CTavFile::UnlockRanges(const TavFileRange* ranges, int32_t n) {
  if (!mBody || !ranges || n < 1) return TavRaise(kTavErrBadArguments);
  for (int32_t i = n; i > 0; --i) {
    const TavFileRange& r = ranges[i - 1];
    if (r.mOffset == -1 || r.mLength == 0 || r.mLength == -1) continue;
    uint32_t error = 0;
    (void)mBody->mFile.Unlock(static_cast<uint32_t>(r.mOffset), static_cast<uint32_t>(r.mLength), &error);
  }
  return 1;
}

// Values outside 1 to 600 are moved to the nearest bound without an error. The upper bound also
// keeps the product in LockRange small: 600 * 1000 fits easily in 32 bits. Clones share the new
// value.
int CTavFile::SetLockTimeout(int32_t seconds) {
  if (!mBody) return TavRaise(kTavErrInternal);
  if (seconds < 1) seconds = 1;
  if (seconds > 600) seconds = 600;
  mBody->mLockTimeout = seconds;
  return 1;
}

int32_t CTavFile::LockTimeout() const { return mBody ? mBody->mLockTimeout : 0; }

// The first call loads everything from the current position to the end, and later calls only walk
// through that buffer. From then on a Seek or a Write does not change the lines returned, and Read
// finds the file position already moved by the load.
int CTavFile::ReadLine(CTavUcStr* out) {
  if (!out) return TavRaise(kTavErrBadArguments);
  if (!mBody) return TavRaise(kTavErrInternal);
  CTavFileBody* body = mBody;
  if (!body->mLines) {
    int32_t size = Size();
    if (size < 0) return 0;
    // Lines start at the current position, not at the start of the file, so a header can be read
    // with Read first.
    int64_t remaining = static_cast<int64_t>(size) - body->mFile.Position();
    if (remaining <= 0) {
      out->Empty();
      return TavThrow(kTavErrEof, 0, nullptr);  // end of data: not a diagnostic
    }
    TavBuffer lines(static_cast<char*>(TavAlloc(static_cast<size_t>(remaining) + 1)));
    if (!lines) return 0;
    uint32_t got = 0;
    uint32_t error = 0;
    if (!body->mFile.Read(lines.get(), static_cast<uint32_t>(remaining), &got, &error)) return RaiseOs(error);
    if (got == 0) {
      out->Empty();
      return TavThrow(kTavErrEof, 0, nullptr);  // end of data: not a diagnostic
    }
    unsigned char last = static_cast<unsigned char>(lines.get()[got - 1]);
    // Exactly one byte is replaced. After a final "\r\n" the '\r' is still there and ends the last
    // line in the usual way.
    if (last >= 1 && last <= 31) lines.get()[got - 1] = '\0';  // Ctrl-Z, a final line break
    body->mLines = lines.release();
    // Set from the bytes really read, which may be fewer than `remaining`.
    body->mLineSize = static_cast<int32_t>(got);
    body->mCursor = 0;
  }
  char* text = body->mLines;
  const int32_t end = body->mLineSize;
  int32_t cursor = body->mCursor;
  int32_t i = cursor;
  while (i < end && text[i] != '\r' && text[i] != '\n') ++i;
  const bool lineBreak = i < end;
  // A NUL at the cursor with no line break after it is what the replaced last byte leaves behind,
  // so it counts as the end and not as one more empty line. A file holding only "\n" therefore has
  // no lines.
  if (!lineBreak && (cursor >= end || text[cursor] == '\0')) {
    body->mCursor = end;
    out->Empty();
    return TavThrow(kTavErrEof, 0, nullptr);  // end of data: not a diagnostic
  }
  int32_t next = i;
  while (next < end && (text[next] == '\r' || text[next] == '\n')) text[next++] = '\0';
  // A run of line break characters counts as one break, so blank lines between texts are passed
  // over. "ab\r\n\r\ncd\n" moves the cursor from 0 to 6 on the first call, giving "ab"; the second
  // gives "cd" and the third raises the end of data. Breaks at the very start of the data still
  // give one empty line.
  body->mCursor = next;
  // A NUL byte inside the line ends its text (the conversion stops there).
  if (i == cursor || text[cursor] == '\0') {
    out->Empty();
  } else {
    out->Assign(text + cursor, i - cursor, nullptr);
  }
  return 1;
}

int CTavFile::WriteLine(const CTavUcStr& text) {
  if (!mBody) return TavRaise(kTavErrInternal);
  int32_t n = text.MbLength();
  // For "ab" n is 2 and 5 bytes are allocated: ToMb writes two bytes and a terminator, '\r'
  // replaces the terminator, '\n' follows, and 4 bytes go to the file.
  TavBuffer line(static_cast<char*>(TavAlloc(static_cast<size_t>(n) + 3)));
  if (!line) return 0;
  int32_t written = n > 0 ? text.ToMb(line.get(), n + 1) : 0;
  line.get()[written] = '\r';
  line.get()[written + 1] = '\n';
  // A single Write carries the text together with its line break.
  return Write(line.get(), written + 2);
}

const CTavUcStr& CTavFile::Name() const {
  // Static, because a reference is returned and must outlive the call when no file is open.
  static const CTavUcStr empty;
  return (mBody && mBody->mName) ? *mBody->mName : empty;
}

int CTavFile::Descriptor() const { return mBody ? mBody->mFile.Descriptor() : -1; }

// --- CTavDirSearch ----------------------------------------------------------------

CTavDirSearch::CTavDirSearch() = default;

CTavDirSearch::~CTavDirSearch() { End(); }

int CTavDirSearch::Begin(const CTavUcStr& directory, const CTavUcStr& extension) {
  // The previous search ends first, so after a failed Begin there is no search at all and the Next
  // functions raise kTavErrBadArguments.
  End();
  char dir[kPathBuffer];
  if (directory.Length() == 0) {
    dir[0] = '\0';
  } else if (!ResolveArgument(directory, false, dir)) {
    return 0;
  }
  std::unique_ptr<TavDirSearchRecord, void (*)(TavDirSearchRecord*)> record(
      TavNew<TavDirSearchRecord>(), [](TavDirSearchRecord* r) { TavDelete(r); });
  // The extension is given without its '.': "txt", not ".txt", since it is compared with what
  // follows the '.' in a name.
  if (!UcToUtf8(extension, record->mExtension)) return RaiseOs(kPlatErrNameTooLong);
  record->mAnyExtension = strcmp(record->mExtension, "*") == 0;
  uint32_t error = 0;
  if (!record->mDir.Open(dir, &error)) return RaiseOs(error);
  mRecord = record.release();
  return 1;
}

// Moves the search to its next entry (in r.mEntry). False at the end, when
// the search closes; an OS failure also closes it, empties `out` and raises.
static bool NextEntry(TavDirSearchRecord& r, CTavUcStr* out) {
  if (r.mEnded) return false;
  uint32_t error = 0;
  if (r.mDir.Next(&r.mEntry, &error)) return true;
  r.mDir.Close();
  r.mEnded = true;
  // The platform reports the normal end as an error code as well; only another code is a real
  // failure.
  if (error != kPlatErrNoMoreFiles) {
    out->Empty();
    RaiseOs(error);
  }
  return false;
}

// Gives the name without its extension, cut at the last '.': "a.tar.gz" found with "gz" comes back
// as "a.tar". It shares one pass over the directory with NextDirectory, so entries skipped by one
// are not seen by the other; a new Begin starts over.
int CTavDirSearch::NextFile(CTavUcStr* out) {
  if (!out || !mRecord) return TavRaise(kTavErrBadArguments);
  TavDirSearchRecord& r = *mRecord;
  while (NextEntry(r, out)) {
    if (r.mEntry.mIsDirectory || !MatchesExtension(r, r.mEntry.mName)) continue;
    char* dot = strrchr(r.mEntry.mName, '.');
    // As large as the entry's own name buffer, so the part copied and its terminator fit.
    char name[sizeof r.mEntry.mName];
    size_t n = dot ? static_cast<size_t>(dot - r.mEntry.mName) : strlen(r.mEntry.mName);
    memcpy(name, r.mEntry.mName, n);
    name[n] = '\0';
    Utf8ToUc(name, out);
    return 1;
  }
  out->Empty();
  return 0;
}

// Unlike NextFile it returns the whole name, extension included, and leaves out "." and "..".
int CTavDirSearch::NextDirectory(CTavUcStr* out) {
  if (!out || !mRecord) return TavRaise(kTavErrBadArguments);
  TavDirSearchRecord& r = *mRecord;
  while (NextEntry(r, out)) {
    const char* name = r.mEntry.mName;
    if (!r.mEntry.mIsDirectory || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (!MatchesExtension(r, name)) continue;
    Utf8ToUc(name, out);
    return 1;
  }
  out->Empty();
  return 0;
}

int CTavDirSearch::End() {
  TavDelete(mRecord);
  mRecord = nullptr;
  return 1;
}

// --- Free functions -----------------------------------------------------------------

int TavSearchFile(const char* name, char* out, int32_t size) { return SearchNarrow(name, out, size, false); }

int TavSearchFileTrusted(const char* name, char* out, int32_t size) {
  return SearchNarrow(name, out, size, true);
}

int TavFindFile(const CTavUcStr& name, CTavUcStr* out) {
  if (!out) return TavRaise(kTavErrBadArguments);
  out->Empty();
  int32_t n = name.MbLength();
  if (n > static_cast<int32_t>(kPlatMaxPath)) return 0;
  TavBuffer narrow(static_cast<char*>(TavAlloc(static_cast<size_t>(n) + 1)));
  if (!narrow) return 0;
  name.ToMb(narrow.get(), n + 1);
  // Narrow text can be longer than UTF-8 (escapes), so the result buffer
  // leaves room for them.
  const int32_t resultSize = static_cast<int32_t>(kPathBuffer) * kTavEscapeBytes;
  TavBuffer result(static_cast<char*>(TavAlloc(static_cast<size_t>(resultSize))));
  if (!result) return 0;
  if (!TavSearchFile(narrow.get(), result.get(), resultSize)) return 0;
  out->Assign(result.get());
  return 1;
}

int TavSearchDirList(const char* list, const char* name, char* out, int32_t size) {
  if (!list || !name || !out || size < 1) return TavRaise(kTavErrBadArguments);
  CTavUcStr wideList;
  wideList.Assign(list);
  int32_t listLength = TavUcUtf8Length(wideList.Text(), -1);
  // On the heap and sized by measuring, because a list of directories may be far longer than the
  // one path a kPathBuffer holds.
  TavBuffer utf8List(static_cast<char*>(TavAlloc(static_cast<size_t>(listLength) + 1)));
  if (!utf8List) return 0;
  TavUcToUtf8(utf8List.get(), listLength + 1, wideList.Text(), -1);
  char utf8Name[kPathBuffer];
  if (!NarrowToUtf8(name, utf8Name)) return 0;
  char found[kPathBuffer];
  if (!SearchList(utf8List.get(), ';', utf8Name, false, found)) return 0;
  return Utf8ToNarrow(found, out, size) ? 1 : 0;
}

// Purely lexical and raises nothing itself: the name need not exist, and `out` is only filled when
// the whole path fits.
bool TavAbsolutePath(char* out, const char* name, int32_t size) {
  if (!out || !name || size < 1) return false;
  char utf8[kPathBuffer];
  if (!NarrowToUtf8(name, utf8)) return false;
  char full[kPathBuffer];
  if (!AbsoluteUtf8(utf8, full, sizeof full)) return false;
  return Utf8ToNarrow(full, out, size);
}

// Unlike TavAbsolutePath this needs an existing name and gives the platform's real path. Whichever
// step fails, the caller sees kTavErrPathNotFound and not the OS error.
int TavFullPath(const CTavUcStr& name, CTavUcStr* out) {
  if (!out || name.Length() == 0) return TavRaise(kTavErrBadArguments);
  char utf8[kPathBuffer];
  char resolved[kPathBuffer];
  char real[kPathBuffer];
  uint32_t error = 0;
  PlatFileInfo info;
  if (!UcToUtf8(name, utf8) || !PlatResolveName(utf8, false, resolved, sizeof resolved, &error) ||
      !PlatRealPath(resolved, real, sizeof real, &error) || !PlatStat(real, &info, &error)) {
    return TavRaise(kTavErrPathNotFound);
  }
  size_t n = strlen(real);
  // Directories are returned with a final '/', so a file name can be appended directly; the root
  // already ends in one and is left alone.
  if (info.mIsDirectory && real[n - 1] != '/') {
    if (n + 1 > kPlatMaxPath) return TavRaise(kTavErrPathNotFound);
    real[n] = '/';
    real[n + 1] = '\0';
  }
  Utf8ToUc(real, out);
  return 1;
}

int TavFileExists(const CTavUcStr& name) {
  PlatFileInfo info;
  return StatName(name, &info) ? 1 : 0;
}

int TavResolveNewName(const CTavUcStr& name, CTavUcStr* out) {
  if (!out || name.Length() == 0) return TavRaise(kTavErrBadArguments);
  char resolved[kPathBuffer];
  if (!ResolveArgument(name, true, resolved)) return 0;
  Utf8ToUc(resolved, out);
  return 1;
}

// Looks at the name exactly as given, without PlatResolveName, and raises nothing itself: -1
// stands for an empty, overlong or missing name and for a directory. The 64-bit result has no
// bound at 2 GB, unlike CTavFile::Size.
int64_t TavFileSizeExact(const CTavUcStr& name) {
  char utf8[kPathBuffer];
  PlatFileInfo info;
  uint32_t error = 0;
  if (name.Length() == 0 || !UcToUtf8(name, utf8) || !PlatStat(utf8, &info, &error) || info.mIsDirectory) return -1;
  return int64_t(info.mSize);
}

int TavFileReadable(const CTavUcStr& name) { return TavFileExists(name); }

int TavFileWritable(const CTavUcStr& name) {
  PlatFileInfo info;
  return (StatName(name, &info) && info.mWritable) ? 1 : 0;
}

int TavFileWriteTime(const CTavUcStr& name, int64_t* time) {
  if (name.Length() == 0 || !time) return TavRaise(kTavErrBadArguments);
  char resolved[kPathBuffer];
  if (!ResolveArgument(name, false, resolved)) return 0;
  PlatFileInfo info;
  uint32_t error = 0;
  if (!PlatStat(resolved, &info, &error)) return RaiseOs(error);
  *time = info.mWriteTime;
  return 1;
}

int TavDeleteFile(const CTavUcStr& name) {
  char resolved[kPathBuffer];
  if (!ResolveArgument(name, false, resolved)) return 0;
  uint32_t error = 0;
  if (!PlatDeleteFile(resolved, &error)) return RaiseOs(error);
  return 1;
}

int TavRenameFile(const CTavUcStr& oldName, const CTavUcStr& newName) {
  char from[kPathBuffer];
  char to[kPathBuffer];
  // The old name is resolved first, so when it fails the new one is not looked at and nothing is
  // renamed.
  if (!ResolveArgument(oldName, false, from) || !ResolveArgument(newName, true, to)) return 0;
  uint32_t error = 0;
  if (!PlatRenameFile(from, to, &error)) return RaiseOs(error);
  return 1;
}

// mItems is an array ended by a null pointer. The items, the array and the vector are separate
// TavAlloc blocks, freed from the inside out because each is reached through the next.
void TavFreePtrVector(TavPtrVector* vector) noexcept {
  if (!vector) return;
  if (vector->mItems) {
    for (void** item = vector->mItems; *item; ++item) TavFree(*item);
    TavFree(vector->mItems);
  }
  TavFree(vector);
}

int TavSyncFile(const CTavUcStr& name) {
  char path[kPathBuffer];
  if (!ResolveArgument(name, false, path)) return 0;
  uint32_t error = 0;
  if (!PlatSyncFile(path, &error)) return RaiseOs(error);
  return 1;
}

void TavSetSearchPath(const char* list) {
  // The copy is made before the mutex is taken, which keeps the locked part down to the exchange
  // of pointers. A null list is stored as an empty one.
  char* copy = HeapCopy(list ? list : "");
  std::lock_guard<std::mutex> guard(gSearchMutex);
  PlatHeapFree(gSearchPath);
  gSearchPath = copy;
}

const char* TavSearchPath() {
  std::lock_guard<std::mutex> guard(gSearchMutex);
  // This is the stored text itself and not a copy: it lasts until the next TavSetSearchPath frees
  // it.
  return gSearchPath ? gSearchPath : "";
}

// Both directories are replaced together under one lock. Passing null for either brings back its
// built-in default, while an empty text makes the search skip that directory.
void TavSetFixedDirectories(const char* windowsDir, const char* systemDir) {
  char* windows = HeapCopy(windowsDir);
  char* system = HeapCopy(systemDir);
  std::lock_guard<std::mutex> guard(gSearchMutex);
  PlatHeapFree(gWindowsDir);
  PlatHeapFree(gSystemDir);
  gWindowsDir = windows;
  gSystemDir = system;
}
