// Client-driver protocol: named objects, the system channel record, the IPC
// environment and both ends of a driver's start (contracts in ipc.h; the
// start and leftover rules are explained above OpenSystemChannel).
#include "tav/protocol/ipc.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"

namespace {

constexpr size_t kNameSize = kPlatMaxObjectName + 1;
// Gate waits are cut into slices so that a dead holder is seen quickly.
constexpr uint32_t kGateSliceMs = 200;
// After reclaiming the gate: how long a listener may take between taking a
// request and recording whose it is.
constexpr uint32_t kReclaimGraceMs = 100;
// A driver at its end waits this long for the start lock before it removes
// its names.
constexpr uint32_t kEndStartLockMs = 5000;
// The TAV.INI key of section [TAV] that names a file for started drivers'
// standard error.
constexpr const char* kLogFileKey = "Logfile";

TavServeRoutine gServeRoutine = nullptr;
PlatWindowId gServerWindow = 0;
void (*gSweepHook)(const char* base) = nullptr;

// Raises inside the TRY level of the public operation that called.
[[noreturn]] void Raise(TavConditionCode code) {
  TavRaise(code);
  throw TavException{code};
}

// Raises 0xB005 with a text that names what another user made or changed in
// the way (`object`, or with null the runtime directory) and its owner, so
// that the user can remove it; `fallback` when nothing of that kind is found.
[[noreturn]] void RaiseRefused(const char* object, TavConditionCode fallback) {
  PlatIpcForeign foreign;
  if (!PlatIpcFindForeign(object, &foreign)) Raise(fallback);
  char text[sizeof foreign.mPath + 256];
  snprintf(text, sizeof text, "access denied: %s belongs to %s%s(uid %u) with mode %04o; only %s of this user with mode %s is used",
           foreign.mPath, foreign.mOwnerName, foreign.mOwnerName[0] ? " " : "", foreign.mOwner, foreign.mMode,
           object ? "an object" : "a directory", object ? "0600" : "0700");
  CTavUcStr message;
  message.Assign(text);
  TavPostConditionText(kTavErrAccessDenied, message);
  TavThrow(kTavErrAccessDenied, 0, nullptr);
  throw TavException{kTavErrAccessDenied};
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Append(char* out, size_t size, size_t* at, const char* text) {
  size_t n = strlen(text);
  if (*at + n + 1 > size) return false;
  for (size_t i = 0; i < n; ++i) out[*at + i] = Lower(text[i]);
  *at += n;
  out[*at] = '\0';
  return true;
}

void SystemName(const char* base, const char* suffix, char* out) {
  if (!TavIpcObjectName(base, suffix, out, kNameSize)) Raise(kTavErrCommBuffer);
}

// UTF-8 of a CTavUcStr.
std::string Utf8(const CTavUcStr& s) {
  int32_t n = TavUcUtf8Length(s.Text(), s.Length());
  std::string out(static_cast<size_t>(n) + 1, '\0');
  TavUcToUtf8(out.data(), n + 1, s.Text(), s.Length());
  out.resize(strlen(out.c_str()));
  return out;
}

// Narrow text of the active character set.
std::string Narrow(const CTavUcStr& s) {
  int32_t n = s.MbLength();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  s.ToMb(out.data(), n + 1);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string NarrowToUtf8(const char* narrow) {
  CTavUcStr wide;
  wide.Assign(narrow);
  return Utf8(wide);
}

// Trims blanks of an INI value the reader may have kept inside quotes.
bool IsEmptyValue(const CTavUcStr& s) {
  for (int32_t i = 0; i < s.Length(); ++i) {
    if (s.Text()[i] != u' ' && s.Text()[i] != u'\t') return false;
  }
  return true;
}

// Sleeps `ms` on the steady clock.
void Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A finished exchange of a dead gate holder leaves nothing; an unfinished
// one leaves its request in ".sdr.sem" (taken back here) or a reply that
// the listener is writing or has signalled (waited for and discarded).
PlatWaitResult DrainDeadExchange(CTavSysChannel* sys, int32_t dead, const PlatPeerWatch* watch,
                                 uint32_t* error) {
  const int32_t me = PlatCurrentPid();
  auto serving = TavIpcWord(sys->mSysShm.View(), kTavSysServingOffset);
  auto servingUs = [&] {
    int32_t s = static_cast<int32_t>(serving.load());
    return s == dead || s == me;
  };
  uint32_t ignored = 0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (sys->mSdrSem.Wait(0, nullptr, &ignored) == PlatWaitResult::kSignaled) {
      serving.store(0);
      return PlatWaitResult::kSignaled;  // the request was never taken
    }
    if (sys->mCdrSem.Wait(0, nullptr, &ignored) == PlatWaitResult::kSignaled) {
      serving.store(0);
      return PlatWaitResult::kSignaled;  // its reply, discarded
    }
    if (servingUs()) return TavIpcWaitSysReply(sys, watch, error);
    auto waited = std::chrono::steady_clock::now() - start;
    if (waited > std::chrono::milliseconds(kReclaimGraceMs)) return PlatWaitResult::kSignaled;
    Pause(5);
  }
}

}  // namespace

std::atomic_ref<uint32_t> TavIpcWord(uint8_t* block, uint32_t offset) {
  // The blocks are page-aligned mappings and the offsets multiples of 4; the
  // host is little-endian, so the native word is the wire word.
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset));
}

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

CTavSysChannel* TavSysChannelNew() { return TavNew<CTavSysChannel>(); }

void TavSysChannelAddRef(CTavSysChannel* record) {
  if (record) record->mRefs.fetch_add(1);
}

void TavSysChannelRelease(CTavSysChannel* record) noexcept {
  if (record && record->mRefs.fetch_sub(1) == 1) TavDelete(record);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

size_t TavIpcBaseName(const char* path, char out[kTavMaxBaseName + 1]) {
  out[0] = '\0';
  if (!path) return 0;
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  size_t n = strlen(name);
  const char* dot = strrchr(name, '.');
  if (dot && dot != name) n = static_cast<size_t>(dot - name);
  if (n > kTavMaxBaseName) n = kTavMaxBaseName;
  memcpy(out, name, n);
  out[n] = '\0';
  return n;
}

bool TavIpcObjectName(const char* base, const char* suffix, char* out, size_t size) {
  if (!base || !suffix || !out || size == 0) return false;
  size_t at = 0;
  out[0] = '\0';
  return Append(out, size, &at, base) && Append(out, size, &at, suffix);
}

bool TavIpcConnectionName(const char* base, const char* kind, int32_t n, const char* ext, char* out,
                          size_t size) {
  char number[16];
  auto r = std::to_chars(number, number + sizeof number - 1, n);
  *r.ptr = '\0';
  size_t at = 0;
  if (!base || !kind || !ext || !out || size == 0) return false;
  out[0] = '\0';
  return Append(out, size, &at, base) && Append(out, size, &at, ".") && Append(out, size, &at, kind) &&
         Append(out, size, &at, ".") && Append(out, size, &at, number) && Append(out, size, &at, ".") &&
         Append(out, size, &at, ext);
}

bool TavIpcLiveLockName(const char* base, char* out, size_t size) {
  return TavIpcObjectName(base, ".live", out, size);
}

bool TavIpcStartLockName(const char* base, char* out, size_t size) {
  return TavIpcObjectName(base, ".start", out, size);
}

namespace {

// true when `rest` is "<kind>.<digits>.<ext>" of one of a connection's three
// objects.
bool IsConnectionObject(const char* rest) {
  static const char* const kKinds[] = {"dx1.", "dx2.", "dxs."};
  for (const char* kind : kKinds) {
    if (strncmp(rest, kind, 4) != 0) continue;
    const char* p = rest + 4;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || p - digits > 10 || *p != '.') return false;
    return strcmp(p + 1, kind[2] == 's' ? "shm" : "sem") == 0;
  }
  return false;
}

struct LeftoverScan {
  size_t mBaseLength;  // of "<base>."
};

void UnlinkConnectionObject(const char* name, void* context) {
  const auto* scan = static_cast<const LeftoverScan*>(context);
  // The prefix "<base>." also matches a longer base holding a dot; only a
  // connection object of exactly this base goes.
  if (IsConnectionObject(name + scan->mBaseLength)) PlatShmUnlink(name);
}

}  // namespace

void TavIpcUnlinkSystemObjects(const char* base) {
  static const char* const kSemaphores[] = {".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem"};
  char name[kNameSize];
  for (const char* suffix : kSemaphores) {
    if (TavIpcObjectName(base, suffix, name, sizeof name)) PlatSemaphoreUnlink(name);
  }
  if (TavIpcObjectName(base, ".sys.shm", name, sizeof name)) PlatShmUnlink(name);
  if (TavIpcObjectName(base, kTavHolderSuffix, name, sizeof name)) PlatShmUnlink(name);
  // Connection numbers only grow while a driver lives: a dead driver's
  // connections are found by their names.
  if (!TavIpcObjectName(base, ".", name, sizeof name)) return;
  LeftoverScan scan{strlen(name)};
  uint32_t error = 0;
  PlatIpcListObjects(name, UnlinkConnectionObject, &scan, &error);
}

namespace {

// The base name of a driver's object `name` (a system object or one of a
// connection's), or false when the name is not one.
bool DriverBaseOf(const char* name, std::string* base) {
  static const char* const kSystem[] = {".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem", ".sys.shm", kTavHolderSuffix};
  const size_t n = strlen(name);
  for (const char* suffix : kSystem) {
    const size_t k = strlen(suffix);
    if (n > k && strcmp(name + n - k, suffix) == 0) {
      base->assign(name, n - k);
      return true;
    }
  }
  // "<base>.dx1.<n>.sem" and its kin.
  for (const char* p = strstr(name + 1, ".dx"); p; p = strstr(p + 1, ".dx")) {
    if (IsConnectionObject(p + 1)) {
      base->assign(name, size_t(p - name));
      return true;
    }
  }
  return false;
}

void CollectBase(const char* name, void* context) {
  std::string base;
  if (DriverBaseOf(name, &base)) static_cast<std::vector<std::string>*>(context)->push_back(base);
}

}  // namespace

void TavIpcSweepDeadDrivers(const char* ownBase) {
  std::vector<std::string> bases;
  uint32_t error = 0;
  if (!PlatIpcListObjects("", CollectBase, &bases, &error)) return;
  std::sort(bases.begin(), bases.end());
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  for (const std::string& base : bases) {
    // Only this namespace's objects are listed: the namespace stands in
    // every name before the name's own part, so no other's can match.
    if (ownBase && base == ownBase) continue;
    char name[kNameSize];
    // Under the base's start lock (never waited for: someone is starting or
    // ending that driver) and with its liveness lock free, its objects are
    // a dead driver's.
    PlatLockFile start;
    if (!TavIpcStartLockName(base.c_str(), name, sizeof name) || start.Acquire(name, 0, &error) != 1) continue;
    if (TavIpcLiveLockName(base.c_str(), name, sizeof name) && !PlatLockFileHeld(name, &error))
      TavIpcUnlinkSystemObjects(base.c_str());
  }
}

uint32_t TavIpcStartTimeoutMs() {
  const char* text = PlatGetEnv("TAV_DRIVER_START_TIMEOUT_MS");
  if (text && *text) {
    uint32_t value = 0;
    const char* end = text + strlen(text);
    auto r = std::from_chars(text, end, value);
    if (r.ec == std::errc() && r.ptr == end && value >= 1 && value <= 600000) return value;
  }
  return 30000;
}

TavConditionCode TavIpcStartErrorCode(uint32_t error) {
  switch (error) {
    case 2:
      return kTavErrDriverFile;
    case 3:
    case 15:
      return kTavErrDriverPathNotFound;
    case 4:
      return kTavErrTooManyFiles;
    case 5:
      return kTavErrAccessDenied;
    case 8:
    case 14:
      return kTavErrNoVirtualMemory;
    case 10:
      return kTavErrBadOsEnvironment;
    case 11:
    case 192:
    case 193:
      return kTavErrDriverFormat;
    default:
      return kTavErrIpcOs;
  }
}

// ---------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------

namespace {

// An object of another user in the way is named in the condition (one of
// ours with a wrong mode keeps 45086); the raise happens only inside a TRY
// level (outside one the wrapper's own raise returns).
void RaiseIfForeign(const char* name, uint32_t error) {
  if (name && error == kPlatErrAccessDenied && TavTryDepth() >= 0) {
    PlatIpcForeign foreign;
    if (PlatIpcFindForeign(name, &foreign) && foreign.mOtherUser) RaiseRefused(name, kTavErrCommBuffer);
  }
}

}  // namespace

// The wrappers are public: outside a TRY level their raise returns, and so
// do they.
void TavIpcCreateMapping(PlatShm* mapping, size_t size, const char* name, bool* created) {
  bool made = false;
  uint32_t error = 0;
  if (!mapping || !name || !mapping->Open(name, size, &made, &error)) {
    RaiseIfForeign(name, error);
    TavRaise(kTavErrCommBuffer);
    return;
  }
  if (created) *created = made;
}

uint8_t* TavIpcMapView(const PlatShm& mapping) {
  if (!mapping.IsOpen()) {
    TavRaise(kTavErrCommBuffer);
    return nullptr;
  }
  return mapping.View();
}

void TavIpcCreateSemaphore(PlatSemaphore* semaphore, int32_t maximum, const char* name, bool* created) {
  bool made = false;
  uint32_t error = 0;
  if (!semaphore || !name || !semaphore->Open(name, maximum, &made, &error)) {
    RaiseIfForeign(name, error);
    TavRaise(kTavErrCommBuffer);
    return;
  }
  if (created) *created = made;
}

void TavIpcOpenMapping(PlatShm* mapping, size_t size, const char* name) {
  uint32_t error = 0;
  if (!mapping || !name || !mapping->OpenExisting(name, size, &error)) {
    RaiseIfForeign(name, error);
    TavRaise(kTavErrCommBuffer);
  }
}

void TavIpcOpenSemaphore(PlatSemaphore* semaphore, const char* name) {
  uint32_t error = 0;
  if (!semaphore || !name || !semaphore->OpenExisting(name, &error)) {
    RaiseIfForeign(name, error);
    TavRaise(kTavErrCommBuffer);
  }
}

int TavIpcClose(PlatSemaphore* semaphore) {
  if (semaphore) semaphore->Close();
  return 0;
}

int TavIpcClose(PlatProcess* process) {
  if (process) process->Close();
  return 0;
}

int TavIpcUnmap(PlatShm* mapping) {
  if (mapping) mapping->Close();
  return 0;
}

uint32_t TavIpcRecordLength(const uint8_t* block, uint32_t capacity) {
  if (!block || capacity < CTavMessage::kHeaderSize) return 0;
  uint8_t header[8];
  memcpy(header, block, sizeof header);
  uint32_t marker = static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                    (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
  uint32_t length = static_cast<uint32_t>(header[4]) | (static_cast<uint32_t>(header[5]) << 8) |
                    (static_cast<uint32_t>(header[6]) << 16) | (static_cast<uint32_t>(header[7]) << 24);
  if (marker != CTavMessage::kMarker || length < CTavMessage::kHeaderSize || length > capacity) return 0;
  return length;
}

// ---------------------------------------------------------------------------
// The gate
// ---------------------------------------------------------------------------

PlatWaitResult TavIpcTakeGate(CTavSysChannel* sys, const PlatPeerWatch* watch, uint32_t* error) {
  const int32_t me = PlatCurrentPid();
  for (;;) {
    PlatWaitResult r = sys->mSwwSem.Wait(kGateSliceMs, watch, error);
    if (r == PlatWaitResult::kSignaled) {
      sys->mSwwSem.SetHolder(me);
      return r;
    }
    if (r != PlatWaitResult::kTimedOut) return r;
    int32_t holder = sys->mSwwSem.Holder();
    if (holder != 0 && holder != me && !PlatProcessAlive(holder) && sys->mSwwSem.ExchangeHolder(holder, me)) {
      // The gate's count stays with the dead holder's take: it is ours now.
      return DrainDeadExchange(sys, holder, watch, error);
    }
  }
}

bool TavIpcReleaseGate(CTavSysChannel* sys) {
  uint32_t error = 0;
  sys->mSwwSem.SetHolder(0);
  return sys->mSwwSem.Release(1, nullptr, &error);
}

PlatWaitResult TavIpcWaitSysReply(CTavSysChannel* sys, const PlatPeerWatch* watch, uint32_t* error) {
  for (;;) {
    PlatWaitResult r = sys->mCdrSem.Wait(kTavIpcWaitStepMs, watch, error);
    if (r == PlatWaitResult::kTimedOut) continue;
    if (r == PlatWaitResult::kSignaled && sys->mSysShm.IsOpen()) {
      TavIpcWord(sys->mSysShm.View(), kTavSysServingOffset).store(0);
    }
    return r;
  }
}

// ---------------------------------------------------------------------------
// The IPC environment
// ---------------------------------------------------------------------------

struct TavIpcEnvBody {
  std::atomic<int32_t> mRefs{1};
  bool mWin32s = false;
  CTavSysChannel* mSys = nullptr;
};

namespace {

// The driver's end: its names go (under the start lock, so that a client
// never sees half of them), then the liveness lock.
void EndDriver(CTavSysChannel* sys) noexcept {
  char name[kNameSize];
  PlatLockFile start;
  uint32_t error = 0;
  if (TavIpcStartLockName(sys->mBaseName, name, sizeof name)) start.Acquire(name, kEndStartLockMs, &error);
  TavIpcUnlinkSystemObjects(sys->mBaseName);
  sys->mLiveLock.Close();
  start.Close();
}

void ReleaseBody(TavIpcEnvBody* body) noexcept {
  if (!body || body->mRefs.fetch_sub(1) != 1) return;
  if (body->mSys && body->mSys->mDriver) EndDriver(body->mSys);
  TavSysChannelRelease(body->mSys);
  TavDelete(body);
}

}  // namespace

CTavIpcEnv::CTavIpcEnv() {
  mBody = TavTry([] { return TavNew<TavIpcEnvBody>(); }, [](TavConditionCode) -> TavIpcEnvBody* { return nullptr; });
  if (mBody) mBody->mWin32s = strcmp(TavPlatformName(), "Win32s") == 0;
}

CTavIpcEnv::CTavIpcEnv(const CTavIpcEnv& other) : CTavObject(other), mBody(other.mBody) {
  if (mBody) mBody->mRefs.fetch_add(1);
}

CTavIpcEnv& CTavIpcEnv::operator=(const CTavIpcEnv& other) {
  if (this != &other) {
    if (other.mBody) other.mBody->mRefs.fetch_add(1);
    ReleaseBody(mBody);
    mBody = other.mBody;
  }
  return *this;
}

CTavIpcEnv::~CTavIpcEnv() { ReleaseBody(mBody); }

CTavObject* CTavIpcEnv::Clone() const { return new CTavIpcEnv(*this); }

bool CTavIpcEnv::Win32s() const { return mBody && mBody->mWin32s; }

CTavSysChannel* CTavIpcEnv::SysChannel() const { return mBody ? mBody->mSys : nullptr; }

void CTavIpcEnv::SetSysChannel(CTavSysChannel* record) {
  if (!mBody) {
    TavSysChannelRelease(record);
    TavRaise(kTavErrNoMemory);
    return;
  }
  CTavSysChannel* old = mBody->mSys;
  mBody->mSys = record;
  TavSysChannelRelease(old);
}

// ---------------------------------------------------------------------------
// Client side: finding and starting the driver
// ---------------------------------------------------------------------------

namespace {

// The program and how to start it.
struct DriverProgram {
  std::string mPath;  // UTF-8 full path found by the search
  std::string mLog;   // UTF-8 log file for the driver's standard error, "" for none
  char mBase[kTavMaxBaseName + 1] = {};
};

DriverProgram FindDriver(const char* environment) {
  DriverProgram program;
  CTavIniFile ini;
  if (ini.SelectSection(environment) < 0) Raise(kTavErrNoEnvironment);
  CTavUcStr driver;
  if (!ini.GetValue(environment, "Driver", &driver) || IsEmptyValue(driver)) Raise(kTavErrNoDriverEntry);
  CTavUcStr path;
  CTavUcStr pathKey;
  pathKey.Assign("Path");
  if (!ini.GetValue(driver, pathKey, &path) || IsEmptyValue(path)) Raise(kTavErrNoDriverPath);
  // The program is started by the path TAV.INI gives: no suffix is added.
  std::string narrow = Narrow(path);
  std::string utf8 = Utf8(path);
  TavIpcBaseName(utf8.c_str(), program.mBase);
  std::string found(4096, '\0');
  if (!TavSearchFileTrusted(narrow.c_str(), found.data(), static_cast<int32_t>(found.size()))) {
    Raise(kTavErrDriverFile);
  }
  program.mPath = NarrowToUtf8(found.c_str());
  CTavUcStr log;
  if (ini.GetValue("TAV", kLogFileKey, &log) && !IsEmptyValue(log)) program.mLog = Utf8(log);
  return program;
}

PlatProcess StartDriver(const DriverProgram& program) {
  PlatProcess process;
  uint32_t error = 0;
  if (!PlatSpawnDetached(program.mPath.c_str(), program.mLog.empty() ? nullptr : program.mLog.c_str(), &process,
                         &error)) {
    Raise(TavIpcStartErrorCode(error));
  }
  return process;
}

int AcquireStartLock(PlatLockFile* start, const char* base) {
  char name[kNameSize];
  if (!TavIpcStartLockName(base, name, sizeof name)) Raise(kTavErrCommBuffer);
  uint32_t error = 0;
  // Whoever holds it is waiting for a driver at most the start time-out.
  int got = start->Acquire(name, TavIpcStartTimeoutMs() + kTavIpcWaitStepMs, &error);
  if (got < 0 && error == kPlatErrAccessDenied) RaiseRefused(nullptr, kTavErrIpcOs);
  if (got < 0) Raise(kTavErrIpcOs);
  if (got == 0) Raise(kTavErrNotDriver);
  return got;
}

bool DriverAlive(const char* base) {
  char name[kNameSize];
  if (!TavIpcLiveLockName(base, name, sizeof name)) Raise(kTavErrCommBuffer);
  uint32_t error = 0;
  return PlatLockFileHeld(name, &error);
}

// The liveness lock taken by a client under the start lock: true when no
// driver lives. While the client holds it no driver can start (a driver
// takes it first, and is refused), so the leftovers the client removes are
// never a fresh driver's objects. false when a driver holds it or the lock
// cannot be told (then a driver may be running).
bool HoldLiveness(PlatLockFile* live, const char* base) noexcept {
  char name[kNameSize];
  uint32_t error = 0;
  if (!TavIpcLiveLockName(base, name, sizeof name) || live->Acquire(name, 0, &error) != 1) return false;
  if (gSweepHook) gSweepHook(base);
  return true;
}

// A started program that never announced itself: when the cause is an
// object of the driver's names that another user made (the driver could not
// create it), that object is named instead.
[[noreturn]] void RaiseNotDriver(const char* base) {
  static const char* const kSuffixes[] = {".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem", ".sys.shm", kTavHolderSuffix};
  char name[kNameSize];
  PlatIpcForeign foreign;
  for (const char* suffix : kSuffixes) {
    if (TavIpcObjectName(base, suffix, name, sizeof name) && PlatIpcFindForeign(name, &foreign) &&
        foreign.mOtherUser) {
      RaiseRefused(name, kTavErrNotDriver);
    }
  }
  Raise(kTavErrNotDriver);
}

// Under the start lock, after a start failed: what the client made for the
// driver (and what a program that is no driver left) belongs to nobody
// unless a driver took the liveness lock meanwhile.
void ClearFailedStart(const char* base) noexcept {
  PlatLockFile live;
  if (HoldLiveness(&live, base)) TavIpcUnlinkSystemObjects(base);
}

void CloseSystemObjects(CTavSysChannel* sys) {
  TavIpcClose(&sys->mSysSem);
  TavIpcClose(&sys->mSwwSem);
  TavIpcClose(&sys->mSdrSem);
  TavIpcClose(&sys->mCdrSem);
  TavIpcUnmap(&sys->mSysShm);
}

void OpenGateObjects(CTavSysChannel* sys) {
  char name[kNameSize];
  SystemName(sys->mBaseName, ".sww.sem", name);
  TavIpcOpenSemaphore(&sys->mSwwSem, name);
  SystemName(sys->mBaseName, ".sdr.sem", name);
  TavIpcOpenSemaphore(&sys->mSdrSem, name);
  SystemName(sys->mBaseName, ".cdr.sem", name);
  TavIpcOpenSemaphore(&sys->mCdrSem, name);
  SystemName(sys->mBaseName, ".sys.shm", name);
  TavIpcOpenMapping(&sys->mSysShm, kTavSysBlockSize, name);
}

// Shared-memory transport: on return the record holds the system objects and
// one count of ".sys.sem".
//
// Who may touch the names: a driver holds "<base>.live" for its whole life,
// taking it before it creates anything. "<base>.start" is held by a client
// from its look at the liveness lock until the driver it started has
// signalled (or ended), by a driver started by hand until it is ready, and
// by an ending driver while it removes its names. So a client holding the
// start lock sees either a live, ready driver with all its objects, or no
// driver: then whatever objects exist are leftovers of one that died, and
// the client removes them before it starts a new driver on fresh ones. A
// client never removes names while a live driver holds the liveness lock:
// it holds that lock itself while it removes them (HoldLiveness).
void OpenSystemChannel(CTavSysChannel* sys, const DriverProgram& program) {
  char sysName[kNameSize];
  char liveName[kNameSize];
  SystemName(sys->mBaseName, ".sys.sem", sysName);
  if (!TavIpcLiveLockName(sys->mBaseName, liveName, sizeof liveName)) Raise(kTavErrCommBuffer);
  constexpr int kMissingRetries = 40;
  int missing = 0;
  for (;;) {
    PlatLockFile start;
    AcquireStartLock(&start, sys->mBaseName);
    uint32_t error = 0;
    PlatLockFile live;
    if (HoldLiveness(&live, sys->mBaseName)) {
      // Not running, or the objects are leftovers of a driver that died:
      // they go, and a new driver starts on fresh ones.
      TavIpcUnlinkSystemObjects(sys->mBaseName);
      bool lostRace = false;
      try {
        TavIpcCreateSemaphore(&sys->mSysSem, kTavSysSemMaximum, sysName, nullptr);
        live.Close();
        PlatProcess process = StartDriver(program);
        PlatPeerWatch watch;
        watch.process = &process;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TavIpcStartTimeoutMs());
        for (;;) {
          auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) RaiseNotDriver(sys->mBaseName);
          uint32_t step = static_cast<uint32_t>(std::min<int64_t>(left.count(), kTavIpcWaitStepMs));
          PlatWaitResult r = sys->mSysSem.Wait(step, &watch, &error);
          if (r == PlatWaitResult::kSignaled) break;
          if (r == PlatWaitResult::kPeerEnded) {
            // A count may have come just before the end.
            if (sys->mSysSem.Wait(0, nullptr, &error) == PlatWaitResult::kSignaled) break;
            // A driver started by hand at the same moment keeps the name,
            // and ours ends: use that one.
            if (!DriverAlive(sys->mBaseName)) RaiseNotDriver(sys->mBaseName);
            lostRace = true;
            break;
          }
          if (r == PlatWaitResult::kFailed) Raise(kTavErrIpcOs);
        }
      } catch (const TavException&) {
        live.Close();
        ClearFailedStart(sys->mBaseName);
        throw;
      }
      if (lostRace) {
        CloseSystemObjects(sys);
        continue;
      }
      TavIpcNoteCountTaken(sys);
      OpenGateObjects(sys);
      return;
    }
    // A live driver: its objects exist while we hold the start lock (a
    // starting or ending driver holds it itself). A driver started by hand takes its liveness lock just before the
    // start lock, so its objects may follow a moment later.
    if (!sys->mSysSem.OpenExisting(sysName, &error)) {
      if (++missing > kMissingRetries) Raise(kTavErrCommBuffer);
      start.Close();
      Pause(50);
      continue;
    }
    OpenGateObjects(sys);
    start.Close();
    PlatPeerWatch watch;
    watch.livenessLock = liveName;
    PlatWaitResult r = sys->mSysSem.Wait(kTavIpcWaitStepMs, &watch, &error);
    if (r == PlatWaitResult::kSignaled) {
      TavIpcNoteCountTaken(sys);
      return;
    }
    if (r == PlatWaitResult::kFailed) Raise(kTavErrIpcOs);
    // Timed out (all counts taken: the driver is ending, or 255 clients) or
    // the driver ended: drop the handles and look again.
    CloseSystemObjects(sys);
  }
}

// Win32s transport: on return the record holds the system block, whose
// header names the driver's window.
void OpenSystemBlock(CTavSysChannel* sys, const DriverProgram& program) {
  char shmName[kNameSize];
  SystemName(sys->mBaseName, ".sys.shm", shmName);
  constexpr int kMissingRetries = 40;
  for (int missing = 0;; ++missing) {
    PlatLockFile start;
    AcquireStartLock(&start, sys->mBaseName);
    PlatLockFile live;
    if (HoldLiveness(&live, sys->mBaseName)) {
      TavIpcUnlinkSystemObjects(sys->mBaseName);
      try {
        TavIpcCreateMapping(&sys->mSysShm, kTavSysBlockSize, shmName, nullptr);
        live.Close();
        PlatProcess process = StartDriver(program);
        uint8_t* block = TavIpcMapView(sys->mSysShm);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TavIpcStartTimeoutMs());
        // The driver publishes its window (or its start-up code) last.
        while (TavIpcWord(block, kTavHdrWindow).load() == 0 && TavIpcWord(block, kTavHdrStartup).load() == 0) {
          if (process.HasEnded()) break;
          if (std::chrono::steady_clock::now() >= deadline) break;
          Pause(5);
        }
        if (TavIpcWord(block, kTavHdrWindow).load() == 0 && TavIpcWord(block, kTavHdrStartup).load() == 0) {
          RaiseNotDriver(sys->mBaseName);
        }
      } catch (const TavException&) {
        live.Close();
        ClearFailedStart(sys->mBaseName);
        throw;
      }
      break;
    }
    uint32_t error = 0;
    if (sys->mSysShm.OpenExisting(shmName, kTavSysBlockSize, &error)) break;
    // A driver started by hand may publish its block a moment after it
    // took its liveness lock.
    if (missing >= kMissingRetries) Raise(kTavErrCommBuffer);
    start.Close();
    Pause(50);
  }
  uint8_t* block = TavIpcMapView(sys->mSysShm);
  uint32_t startup = TavIpcWord(block, kTavHdrStartup).load();
  if (startup != 0) Raise(startup);
  if (TavIpcWord(block, kTavHdrWindow).load() == 0) Raise(kTavErrNotDriver);
}

CTavChannel* OpenChannel(TavIpcEnvBody* body, const char* environment) {
  if (!body) Raise(kTavErrNoMemory);
  if (!environment) Raise(kTavErrBadArguments);
  DriverProgram program = FindDriver(environment);
  std::unique_ptr<CTavChannel> channel;
  if (body->mWin32s) {
    channel.reset(new CTavWndChannel);
  } else {
    channel.reset(new CTavShmChannel);
  }
  CTavSysChannel* sys = channel->Record();
  memcpy(sys->mBaseName, program.mBase, sizeof sys->mBaseName);
  if (body->mWin32s) {
    OpenSystemBlock(sys, program);
    channel->Connect();
    return channel.release();
  }
  try {
    OpenSystemChannel(sys, program);
    channel->Connect();
  } catch (const TavException&) {
    // The count of ".sys.sem" belongs to a connection; without one it goes
    // back, or the driver could never end.
    TavIpcGiveCountBack(sys);
    throw;
  }
  return channel.release();
}

}  // namespace

CTavChannel* CTavIpcEnv::TavOpenDriverChannel(const char* environment) {
  return TavTry([&] { return OpenChannel(mBody, environment); },
                [](TavConditionCode code) -> CTavChannel* {
                  TavRethrow(code);
                  return nullptr;
                });
}

// ---------------------------------------------------------------------------
// Driver side
// ---------------------------------------------------------------------------

void TavSetServeRoutine(TavServeRoutine routine) { gServeRoutine = routine; }

void TavSetServerWindow(PlatWindowId window) { gServerWindow = window; }

void TavIpcSetSweepHook(void (*hook)(const char* base)) { gSweepHook = hook; }

namespace {

struct ListenerStart {
  std::atomic<bool> mEnded{false};
};

void StartListener(CTavSysChannel* sys) {
  if (!gServeRoutine) Raise(kTavErrInternal);
  auto state = std::make_shared<ListenerStart>();
  TavSysChannelAddRef(sys);  // the listener's own copy
  TavServeRoutine routine = gServeRoutine;
  try {
    std::thread thread([routine, sys, state] {
      TavTry([&] { routine(sys); }, [](TavConditionCode) {});
      state->mEnded.store(true);
    });
    thread.detach();
  } catch (const std::system_error&) {
    TavSysChannelRelease(sys);
    Raise(kTavErrCommBuffer);
  }
  uint32_t error = 0;
  for (;;) {
    PlatWaitResult r = sys->mSysSem.Wait(50, nullptr, &error);
    if (r == PlatWaitResult::kSignaled) {
      sys->mSysSem.Release(1, nullptr, &error);
      return;
    }
    if (r == PlatWaitResult::kFailed) Raise(kTavErrIpcOs);
    if (state->mEnded.load()) {
      // A count may have arrived just before the end.
      if (sys->mSysSem.Wait(0, nullptr, &error) == PlatWaitResult::kSignaled) {
        sys->mSysSem.Release(1, nullptr, &error);
        return;
      }
      Raise(kTavErrInternal);
    }
  }
}

void PublishHeader(CTavSysChannel* sys, bool created) {
  uint8_t* block = TavIpcMapView(sys->mSysShm);
  TavIpcWord(block, kTavHdrConnections).store(0);
  TavIpcWord(block, kTavHdrCreated).store(created ? 1 : 0);
  TavIpcWord(block, kTavHdrZero).store(0);
  TavIpcWord(block, kTavHdrRoutine).store(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gServeRoutine)));
  TavConditionCode startup = TavStartupCode();
  TavIpcWord(block, kTavHdrStartup).store(startup);
  // The window goes last: a client waiting for the header reads it as "done".
  TavIpcWord(block, kTavHdrWindow).store(gServerWindow);
  if (startup != 0) Raise(startup);
}

void StartServer(CTavIpcEnv* env, const char* commandLine) {
  if (!env || !env->HasBody()) Raise(kTavErrNoMemory);
  if (!commandLine) Raise(kTavErrBadArguments);
  CTavSysChannel* sys = TavSysChannelNew();
  bool ownsNames = false;
  try {
    TavIpcBaseName(commandLine, sys->mBaseName);
    char name[kNameSize];
    uint32_t error = 0;
    if (!TavIpcLiveLockName(sys->mBaseName, name, sizeof name)) Raise(kTavErrCommBuffer);
    // One driver per base name: the liveness lock decides.
    if (sys->mLiveLock.Acquire(name, 0, &error) != 1) Raise(kTavErrCommBuffer);
    ownsNames = true;
    // A client that starts a driver holds the start lock and has cleared
    // leftovers itself; a driver started by hand clears them here, holding
    // the start lock until it is ready.
    PlatLockFile start;
    if (!TavIpcStartLockName(sys->mBaseName, name, sizeof name)) Raise(kTavErrCommBuffer);
    if (start.Acquire(name, 0, &error) == 1) TavIpcUnlinkSystemObjects(sys->mBaseName);
    // Other drivers of this user that died leave objects nobody else may
    // ever look at again.
    TavIpcSweepDeadDrivers(sys->mBaseName);
    if (env->Win32s()) {
      bool created = false;
      SystemName(sys->mBaseName, ".sys.shm", name);
      TavIpcCreateMapping(&sys->mSysShm, kTavSysBlockSize, name, &created);
      PublishHeader(sys, created);
    } else {
      SystemName(sys->mBaseName, ".sys.sem", name);
      TavIpcCreateSemaphore(&sys->mSysSem, kTavSysSemMaximum, name, nullptr);
      SystemName(sys->mBaseName, ".sww.sem", name);
      TavIpcCreateSemaphore(&sys->mSwwSem, 1, name, nullptr);
      SystemName(sys->mBaseName, ".sdr.sem", name);
      TavIpcCreateSemaphore(&sys->mSdrSem, 1, name, nullptr);
      SystemName(sys->mBaseName, ".cdr.sem", name);
      TavIpcCreateSemaphore(&sys->mCdrSem, 1, name, nullptr);
      SystemName(sys->mBaseName, ".sys.shm", name);
      TavIpcCreateMapping(&sys->mSysShm, kTavSysBlockSize, name, nullptr);
      StartListener(sys);
    }
    sys->mDriver = true;
    env->SetSysChannel(sys);
  } catch (const TavException&) {
    // Names of a driver that did not start are nobody's.
    if (ownsNames) TavIpcUnlinkSystemObjects(sys->mBaseName);
    TavSysChannelRelease(sys);
    throw;
  }
}

}  // namespace

void TavStartServerIpc(CTavIpcEnv* env, const char* commandLine) {
  TavTry([&] { StartServer(env, commandLine); }, [](TavConditionCode code) { TavRethrow(code); });
}

// --- Holders of ".sys.sem" counts ----------------------------------------------------------

bool TavHolderRecord(uint8_t* table, int32_t pid) {
  if (!table || pid <= 0) return false;
  for (int32_t i = 0; i < kTavSysSemMaximum; ++i) {
    uint32_t expected = 0;
    if (TavIpcWord(table, static_cast<uint32_t>(4 * i)).compare_exchange_strong(expected, static_cast<uint32_t>(pid))) {
      return true;
    }
  }
  return false;
}

bool TavHolderClear(uint8_t* table, int32_t pid) {
  if (!table || pid <= 0) return false;
  for (int32_t i = 0; i < kTavSysSemMaximum; ++i) {
    uint32_t expected = static_cast<uint32_t>(pid);
    if (TavIpcWord(table, static_cast<uint32_t>(4 * i)).compare_exchange_strong(expected, 0)) return true;
  }
  return false;
}

void TavIpcNoteCountTaken(CTavSysChannel* sys) noexcept {
  if (!sys) return;
  sys->mHoldsCount = true;
  char name[kNameSize];
  uint32_t error = 0;
  // A driver without a holder table (an older or a test driver) just cannot
  // reclaim this count if we die before connecting.
  if (!sys->mHolders.IsOpen() && TavIpcObjectName(sys->mBaseName, kTavHolderSuffix, name, sizeof name)) {
    sys->mHolders.OpenExisting(name, kTavHolderTableSize, &error);
  }
  if (sys->mHolders.IsOpen()) TavHolderRecord(sys->mHolders.View(), PlatCurrentPid());
}

void TavIpcGiveCountBack(CTavSysChannel* sys) noexcept {
  if (!sys || !sys->mHoldsCount) return;
  if (sys->mHolders.IsOpen()) TavHolderClear(sys->mHolders.View(), PlatCurrentPid());
  uint32_t error = 0;
  sys->mSysSem.Release(1, nullptr, &error);
  sys->mHoldsCount = false;
}
