// Client-driver protocol: the named objects through which a client meets a
// driver, the system channel record, the IPC environment, and both ends of
// a driver's start (TavStartServerIpc, CTavIpcEnv::TavOpenDriverChannel).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ipc.h"
#include "platform/wndmsg.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"

// Object names are "<base>" + suffix, lower-cased, under the per-user prefix
// of platform/ipc.h. The base name is the program file's name: what follows
// the last '/', cut at its last '.', at most 31 characters.

class CTavChannel;

// Condition codes of the IPC layer.
inline constexpr TavConditionCode kTavErrDriverFile = 0xB001;       // 45057 cannot open TAV driver file
inline constexpr TavConditionCode kTavErrDriverPathNotFound = 0xB002;  // 45058 path not found
inline constexpr TavConditionCode kTavErrDriverFormat = 0xB003;     // 45059 invalid TAV driver executable format
inline constexpr TavConditionCode kTavErrTooManyFiles = 0xB004;     // 45060 too many open files
inline constexpr TavConditionCode kTavErrAccessDenied = 0xB005;     // 45061 access denied
inline constexpr TavConditionCode kTavErrNoVirtualMemory = 0xB010;  // 45072 insufficient virtual memory space
inline constexpr TavConditionCode kTavErrNoEnvironment = 0xB014;    // 45076 environment name not specified in TAV.INI
inline constexpr TavConditionCode kTavErrIncompatible = 0xB015;     // 45077 incompatible environment
inline constexpr TavConditionCode kTavErrNoDriverPath = 0xB016;     // 45078 driver path and name was not specified
inline constexpr TavConditionCode kTavErrServerDied = 0xB017;       // 45079 server died, connection lost
inline constexpr TavConditionCode kTavErrNotDriver = 0xB01A;        // 45082 program ... is not an TAV driver
inline constexpr TavConditionCode kTavErrBadOsEnvironment = 0xB01B; // 45083 bad format OS environment
inline constexpr TavConditionCode kTavErrCommBuffer = 0xB01E;       // 45086 cannot create communication buffer
inline constexpr TavConditionCode kTavErrNoDriverEntry = 0xB020;    // 45088 driver not found in TAV.INI
inline constexpr TavConditionCode kTavErrIpcOs = 0xB022;            // 45090 Operation System error
inline constexpr TavConditionCode kTavErrRequestTooLong = 0xB024;   // 45092 request too long for the request record

// Tag 0 of every request and system-channel message.
inline constexpr int32_t kTavProtocolVersion = 0x10001;
// Sub-requests of the system channel (tag 3).
inline constexpr int32_t kTavSysConnect = 0;
inline constexpr int32_t kTavSysDisconnect = 1;
inline constexpr int32_t kTavSysConnectionEnded = 17;

inline constexpr uint32_t kTavSysBlockSize = 4096;    // ".sys.shm"
inline constexpr uint32_t kTavConnBlockSize = 65536;  // "%s.dxs.%ld.shm", also the largest record
// The connection mapping is the record block followed by a watch area whose
// first bytes hold a shared mutex (platform/ipc.h) that the client's
// connecting thread holds from its connect until its disconnect, so the
// driver sees that thread's end even while the client process lives. A
// mapping of the bare block is not watched this way.
inline constexpr uint32_t kTavConnWatchOffset = kTavConnBlockSize;
inline constexpr uint32_t kTavConnWatchSize = 4096;
inline constexpr uint32_t kTavConnMappingSize = kTavConnBlockSize + kTavConnWatchSize;
inline constexpr int32_t kTavSysSemMaximum = 255;     // counts of ".sys.sem"
inline constexpr size_t kTavMaxBaseName = 31;
inline constexpr uint32_t kTavIpcWaitStepMs = 5000;   // one step of every wait between processes

// The system block holds the record at offset 0; its last 16 bytes are the
// trailer of the gate protocol, never part of a record: the word at
// kTavSysServingOffset is the pid of the writer whose request the listener
// has taken and not yet seen answered (set by the listener, cleared by that
// writer), so that a writer reclaiming the gate from a dead holder can tell
// whether a reply is still coming.
inline constexpr uint32_t kTavSysRecordCapacity = kTavSysBlockSize - 16;
inline constexpr uint32_t kTavSysServingOffset = kTavSysBlockSize - 16;

// The window message of the Win32s channel and its parameter word.
inline constexpr uint32_t kTavWndRequestMessage = kPlatWmUser;
inline constexpr uint64_t kTavWndRequestParam = 0x5A7E;

// TavSysShmHeader: the first six little-endian 32-bit words of the system
// block on Win32s.
inline constexpr uint32_t kTavHdrConnections = 0;  // open client connections, kept by the clients
inline constexpr uint32_t kTavHdrCreated = 4;      // 1: the driver created the block; 0: a client did
inline constexpr uint32_t kTavHdrZero = 8;
inline constexpr uint32_t kTavHdrWindow = 12;      // PlatWindowId of the server window; 0 after the end request
inline constexpr uint32_t kTavHdrRoutine = 16;     // low word of the serve routine's address, information only
inline constexpr uint32_t kTavHdrStartup = 20;     // the driver's library start-up code
inline constexpr uint32_t kTavSysShmHeaderSize = 24;

// The word at `offset` of a mapped block, shared with other processes.
// REQUIRES: offset is a multiple of 4 inside the block.
std::atomic_ref<uint32_t> TavIpcWord(uint8_t* block, uint32_t offset);

// CTavSysChannel: the objects of one driver's system channel (and, in a
// client, of one connection), shared by reference count between the
// channels and environments that copy it. Closing happens in the members'
// destructors when the last reference goes; nothing here unlinks a name.
struct CTavSysChannel {
  std::atomic<int32_t> mRefs{1};
  // Driver: the liveness lock "<base>.live", held for the driver's life.
  PlatLockFile mLiveLock;
  bool mDriver = false;  // this record belongs to the driver that owns the names
  // Client: the driver process, known from the connect reply.
  PlatProcess mDriverProcess;
  PlatSemaphore mSysSem;  // ".sys.sem"
  PlatSemaphore mSdrSem;  // ".sdr.sem"
  PlatSemaphore mSwwSem;  // ".sww.sem"
  PlatSemaphore mCdrSem;  // ".cdr.sem"
  PlatShm mSysShm;        // ".sys.shm", mapped whole
  // Client: the connection's objects.
  PlatSemaphore mReqSem;  // "%s.dx1.%ld.sem"
  PlatSemaphore mRepSem;  // "%s.dx2.%ld.sem"
  PlatShm mConnShm;       // "%s.dxs.%ld.shm"
  bool mHoldsCount = false;  // client: this connection holds one count of ".sys.sem"
  PlatShm mHolders;          // client: the driver's holder table "<base>.sys.hld", when it keeps one
  // Client: requests sent on the connection that may close cursors (all
  // but fetches and questions); rows read ahead before one are checked
  // with the driver.
  uint32_t mStatementRuns = 0;
  // Client: the channels of the connection's cursors that have read ahead
  // (a request that may change data takes their delivered rows along).
  std::vector<CTavChannel*> mAheadChannels;
  uint32_t mConnection = 0;  // the driver's connection handle (connect reply tag 11)
  int32_t mNumber = 0;       // the connection number n (tag 14)
  char mBaseName[kTavMaxBaseName + 1] = {};
};

// Holders of ".sys.sem" counts: "<base>.sys.hld" (shared memory,
// kTavHolderTableSize bytes, made by the driver's listener before it is
// ready) holds kTavSysSemMaximum little-endian 32-bit slots, each 0 or the
// process id of a client holding one count. A client records its pid in one
// free slot right after it takes a count and clears that slot before it
// gives the count back; the listener gives back the counts of holders that
// ended without an open connection, so a client killed before its connect
// completes cannot keep the driver alive. A connection thread whose client
// died clears that client's slot before it returns the count, so each count
// goes back exactly once.
inline constexpr const char* kTavHolderSuffix = ".sys.hld";
inline constexpr uint32_t kTavHolderTableSize = 4 * kTavSysSemMaximum;

// Marks / unmarks one slot for `pid` in a mapped holder table (compare and
// swap). true when a slot changed.
bool TavHolderRecord(uint8_t* table, int32_t pid);
bool TavHolderClear(uint8_t* table, int32_t pid);

// Client: notes that this record now holds a count of ".sys.sem" and records
// this process in the driver's holder table (when the driver keeps one).
void TavIpcNoteCountTaken(CTavSysChannel* sys) noexcept;
// Client: gives the record's count of ".sys.sem" back (clearing its holder
// slot first); nothing when it holds none. Never raises.
void TavIpcGiveCountBack(CTavSysChannel* sys) noexcept;

// A new record, reference count 1, every field empty. Raises 0xA008.
CTavSysChannel* TavSysChannelNew();
// One more reference. Null is ignored.
void TavSysChannelAddRef(CTavSysChannel* record);
// Drops one reference; the last closes every object and frees the record.
// Null is ignored. Never raises.
void TavSysChannelRelease(CTavSysChannel* record) noexcept;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// The base name of program path `path` into out (terminated): what follows
// the last '/', cut at its last '.' (a leading '.' cuts nothing), at most
// 31 characters. Case is kept. Answers its length.
size_t TavIpcBaseName(const char* path, char out[kTavMaxBaseName + 1]);
// "<base><suffix>" in lower case into out (size bytes). false when it does
// not fit.
bool TavIpcObjectName(const char* base, const char* suffix, char* out, size_t size);
// A connection object's name: "<base>.<kind>.<n>.<ext>" in lower case, kind
// "dx1", "dx2" or "dxs", ext "sem" or "shm".
bool TavIpcConnectionName(const char* base, const char* kind, int32_t n, const char* ext, char* out,
                          size_t size);

// ---------------------------------------------------------------------------
// Thin wrappers over the platform objects; each raises 45086 on failure.
// ---------------------------------------------------------------------------

// Creates or opens mapping `name` of `size` bytes, mapped whole for reading
// and writing; *created (may be null) tells which happened.
void TavIpcCreateMapping(PlatShm* mapping, size_t size, const char* name, bool* created);
// The view of an open mapping; raises 45086 when it is not mapped.
uint8_t* TavIpcMapView(const PlatShm& mapping);
// Creates or opens semaphore `name` (count 0 when created) with `maximum`.
void TavIpcCreateSemaphore(PlatSemaphore* semaphore, int32_t maximum, const char* name, bool* created);
// Opens existing objects only (a missing one raises 45086 too).
void TavIpcOpenMapping(PlatShm* mapping, size_t size, const char* name);
void TavIpcOpenSemaphore(PlatSemaphore* semaphore, const char* name);
// Close (or unmap) when open; answer 0 so that the caller may store it.
int TavIpcClose(PlatSemaphore* semaphore);
int TavIpcClose(PlatProcess* process);
int TavIpcUnmap(PlatShm* mapping);

// The total length of the record at the start of `block` (capacity bytes)
// when its header is sound (marker, 8 <= length <= capacity); 0 otherwise.
// The peer may change the block at any time: copy the record out (with the
// length answered here) before reading it.
uint32_t TavIpcRecordLength(const uint8_t* block, uint32_t capacity);

// ---------------------------------------------------------------------------
// The gate of the system channel (".sww.sem"), shared by every writer.
// ---------------------------------------------------------------------------

// Takes the gate in steps, recording this process as its holder. A holder
// found dead is replaced, and its pending exchange drained or waited out
// (a request still in ".sdr.sem" is taken back; a reply that is being served
// is waited for on ".cdr.sem" and discarded). `watch` (may be null) is the
// peer whose end gives up the wait. kSignaled: the gate is ours;
// kPeerEnded: the watched peer ended; kFailed: the wait failed (*error).
PlatWaitResult TavIpcTakeGate(CTavSysChannel* sys, const PlatPeerWatch* watch, uint32_t* error);
// Clears the holder word and releases the gate. false when the release
// fails.
bool TavIpcReleaseGate(CTavSysChannel* sys);
// Waits in steps for ".cdr.sem" watching `watch` (the end of the writer's
// exchange); then clears the serving word of the trailer.
PlatWaitResult TavIpcWaitSysReply(CTavSysChannel* sys, const PlatPeerWatch* watch, uint32_t* error);

// The liveness lock file and start lock file names of a base name.
bool TavIpcLiveLockName(const char* base, char* out, size_t size);
bool TavIpcStartLockName(const char* base, char* out, size_t size);
// Removes the names of every object of a driver's base name: its system
// objects (".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem", ".sys.shm"), its
// holder table and the three objects of each connection, whatever its
// number. Only the driver that holds the liveness lock, or a client that
// holds the start lock and the liveness lock, may call it.
void TavIpcUnlinkSystemObjects(const char* base);
// Removes the objects of every other base name (`ownBase` is skipped) of
// this user and namespace whose driver is gone: its start lock free and its
// liveness lock free. A starting driver calls it, so a killed driver's
// objects do not wait for the next client of the same driver.
void TavIpcSweepDeadDrivers(const char* ownBase);
// For tests: called by a client that found no live driver, holding the
// start and liveness locks, just before it removes the leftovers (null:
// none).
void TavIpcSetSweepHook(void (*hook)(const char* base));

// How long a client waits for a driver it started (ms): the environment
// variable TAV_DRIVER_START_TIMEOUT_MS when it holds a number from 1 to
// 600000, else 30000.
uint32_t TavIpcStartTimeoutMs();

// The condition of a program start that failed with Windows error `error`:
// 2 0xB001, 3 and 15 0xB002, 4 0xB004, 5 0xB005, 8 and 14 0xB010, 10
// 0xB01B, 11, 192 and 193 0xB003, any other 0xB022.
TavConditionCode TavIpcStartErrorCode(uint32_t error);

// ---------------------------------------------------------------------------
// The IPC environment.
// ---------------------------------------------------------------------------

struct TavIpcEnvBody;

class CTavIpcEnv : public CTavObject {
 public:
  // A body with the Win32s flag (TavPlatformName() is "Win32s") and no
  // system channel. Raises nothing: without memory the object has no body,
  // and its operations then raise 40968.
  CTavIpcEnv();
  // Shares the other's body.
  CTavIpcEnv(const CTavIpcEnv& other);
  CTavIpcEnv& operator=(const CTavIpcEnv& other);
  // Drops the body; with its last reference releases the system channel
  // record, and in the driver first removes the driver's object names and
  // gives up the liveness lock.
  ~CTavIpcEnv() override;

  // A new environment sharing this body, owned by the caller.
  CTavObject* Clone() const override;

  bool HasBody() const { return mBody != nullptr; }
  // The transport flag; false without a body.
  bool Win32s() const;
  // The system channel record (not a new reference), null before start.
  CTavSysChannel* SysChannel() const;
  // Stores `record` (taking over the caller's reference), releasing the
  // previous one. Raises 40968 without a body.
  void SetSysChannel(CTavSysChannel* record);

  // Client side: the connected channel of the driver of environment
  // `environment` in TAV.INI (CTavShmChannel, or CTavWndChannel on Win32s),
  // owned by the caller. Starts the driver when it is not running. Raises
  // 40968 without a body, 45076/45088/45078 for TAV.INI, 45057 when the
  // program is not found, the start errors (45057 ... 45090), 45082 when the
  // started program ends or stays silent before it signals, 45086 when an
  // object cannot be made, 45090 when a wait fails, and whatever Connect
  // raises.
  CTavChannel* TavOpenDriverChannel(const char* environment);

 private:
  TavIpcEnvBody* mBody = nullptr;
};

// The routine that serves the system channel, run as a thread by
// TavStartServerIpc. It receives its own reference to the record (and
// releases it when it ends); it must, once it runs, release ".sww.sem" once
// and ".sys.sem" by 255 (TavSrvListenerReady does both), after which the
// driver's start returns.
using TavServeRoutine = void (*)(CTavSysChannel* record);

// Set before TavStartServerIpc: the serve routine, and on Win32s the window
// that the header publishes.
void TavSetServeRoutine(TavServeRoutine routine);
void TavSetServerWindow(PlatWindowId window);

// Driver side: takes the liveness lock of the base name of `commandLine`
// (the program path; another live driver of that name: 45086), creates the
// system objects, starts the serve routine as a thread and waits until it
// is ready (it ended first: 40972; a failed wait: 45090; no routine set:
// 40972). On Win32s it creates or opens the system block and fills the
// header instead (no semaphores, no thread), and a library start-up code
// other than 0 is raised after it is published. Stores the record in `env`
// (40968 without a body). On failure everything made is closed again.
void TavStartServerIpc(CTavIpcEnv* env, const char* commandLine);
