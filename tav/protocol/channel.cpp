// Client-driver protocol: the client's connection channels over shared
// memory (CTavShmChannel) and over window messages (CTavWndChannel, Win32s),
// and the request stubs that every channel shares.
#include "tav/protocol/channel.h"


#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/aheadrows.h"
#include "tav/protocol/descarray.h"
#include "tav/values/ident.h"

namespace {

// Raises inside the TRY level of the public operation that called.
[[noreturn]] void Raise(TavConditionCode code) {
  TavRaise(code);
  throw TavException{code};
}

// Runs a public operation's body in its own level and raises its code again
// to the caller's level; `failure` is answered when that raise returns.
template <class Body, class Result>
Result Guarded(Body&& body, Result failure) {
  return TavTry(body, [&](TavConditionCode code) {
    TavRethrow(code);
    return failure;
  });
}

template <class Body>
void GuardedVoid(Body&& body) {
  TavTry(body, [](TavConditionCode code) { TavRethrow(code); });
}

struct FreeBlock {
  void operator()(uint8_t* p) const noexcept { TavFree(p); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

Block AllocBlock(size_t size) { return Block(static_cast<uint8_t*>(TavAlloc(size ? size : 1))); }

void PutWord(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetWord(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
         (static_cast<uint32_t>(in[3]) << 24);
}

// Clears bytes that may have held a password; volatile so that the stores
// are not dropped as dead before a free.
void ClearSecret(uint8_t* p, size_t n) {
  volatile uint8_t* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// ---------------------------------------------------------------------------
// The watch mutex of a connection. A driver whose connection mapping extends
// past the 65536-byte record block keeps a robust, process-shared mutex at
// its first byte after the block; the connecting thread holds it from the
// connect until the disconnect, so that the driver sees that thread's end
// (a dead holder) even while this process lives. A driver with a bare block is
// not watched this way. The mutex must be unlocked by the thread that holds
// it, and never unmapped while held (the thread's robust list points into
// it): a mapping whose holder is another thread when the connection ends is
// kept mapped for the rest of the process.
// ---------------------------------------------------------------------------

constexpr uint32_t kWatchLockTimeoutMs = 2000;

struct WatchTable {
  std::mutex mLock;
  std::map<const CTavSysChannel*, std::thread::id> mHolders;
  std::vector<PlatShm> mKept;  // mappings whose mutex another thread holds
};

WatchTable& Watches() {
  static WatchTable* table = new WatchTable;  // never destroyed: threads may end after exit starts
  return *table;
}

void* WatchMutex(const CTavSysChannel* sys) {
  if (!sys->mConnShm.IsOpen() || sys->mConnShm.Size() < kTavConnMappingSize) return nullptr;
  return sys->mConnShm.View() + kTavConnWatchOffset;
}

// Takes the watch mutex on the calling thread; nothing when the driver has
// none or it cannot be had within 2 s (the connection is then just not
// watched through it).
void TakeWatch(const CTavSysChannel* sys) {
  void* mutex = WatchMutex(sys);
  if (!mutex) return;
  const PlatLockResult r = PlatSharedMutexLock(mutex, kWatchLockTimeoutMs);
  if (r != PlatLockResult::kLocked && r != PlatLockResult::kOwnerDied) return;
  WatchTable& table = Watches();
  std::lock_guard<std::mutex> guard(table.mLock);
  table.mHolders[sys] = std::this_thread::get_id();
}

// Gives the watch mutex up before the mapping goes: unlocked when this thread
// holds it; held by another thread, the mapping is moved out of the record
// and kept. Never raises.
void ReleaseWatch(CTavSysChannel* sys) noexcept {
  WatchTable& table = Watches();
  std::lock_guard<std::mutex> guard(table.mLock);
  auto it = table.mHolders.find(sys);
  if (it == table.mHolders.end()) return;
  if (it->second == std::this_thread::get_id()) {
    PlatSharedMutexUnlock(WatchMutex(sys));
  } else {
    try {
      table.mKept.push_back(std::move(sys->mConnShm));
    } catch (...) {
      // Without memory to keep it, the mapping stays in the record; the
      // record itself is then never released by this path's caller.
    }
  }
  table.mHolders.erase(it);
}

bool SystemObjectsOpen(const CTavSysChannel* sys) {
  return sys->mSwwSem.IsOpen() && sys->mSdrSem.IsOpen() && sys->mCdrSem.IsOpen() && sys->mSysShm.IsOpen();
}

}  // namespace

// ---------------------------------------------------------------------------
// CTavChannel
// ---------------------------------------------------------------------------

CTavChannel::CTavChannel() {
  mRecord = TavTry([] { return TavSysChannelNew(); }, [](TavConditionCode) -> CTavSysChannel* { return nullptr; });
}

CTavChannel::CTavChannel(const CTavChannel& other) : CTavObject(other), mRecord(other.mRecord) {
  TavSysChannelAddRef(mRecord);
}

CTavChannel& CTavChannel::operator=(const CTavChannel& other) {
  if (this != &other) {
    Unlist();
    TavSysChannelAddRef(other.mRecord);
    TavSysChannelRelease(mRecord);
    mRecord = other.mRecord;
    DropAhead();
    TavDelete(mAhead);
    mAhead = nullptr;
  }
  return *this;
}

CTavChannel::~CTavChannel() {
  Unlist();
  TavSysChannelRelease(mRecord);
  TavDelete(mAhead);
}

void CTavChannel::Unlist() {
  if (!mRecord || !mAhead) return;
  auto& list = mRecord->mAheadChannels;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == this) {
      list[i] = list.back();
      list.pop_back();
      return;
    }
  }
}

CTavSysChannel* CTavChannel::Record() const {
  if (!mRecord) TavRaise(kTavErrNoMemory);
  return mRecord;
}

bool CTavChannel::LastReference() const { return mRecord && mRecord->mRefs.load() == 1; }

// ---------------------------------------------------------------------------
// CTavShmChannel
// ---------------------------------------------------------------------------

CTavShmChannel::~CTavShmChannel() {
  if (LastReference()) TavTry([&] { Disconnect(); }, [](TavConditionCode) {});
  TavFree(mReply);
}

CTavShmChannel::CTavShmChannel(const CTavShmChannel& other) : CTavChannel(other) {}

CTavObject* CTavShmChannel::Clone() const { return new CTavShmChannel(*this); }

void CTavShmChannel::Connect() {
  GuardedVoid([&] {
    CTavSysChannel* sys = RecordOrNull();
    if (!sys || !SystemObjectsOpen(sys)) Raise(kTavErrInternal);
    // Until the reply names the driver's process, its liveness lock is the
    // peer to watch.
    char live[kPlatMaxObjectName + 1];
    if (!TavIpcLiveLockName(sys->mBaseName, live, sizeof live)) Raise(kTavErrCommBuffer);
    PlatPeerWatch watch;
    watch.livenessLock = live;
    uint32_t error = 0;
    PlatWaitResult r = TavIpcTakeGate(sys, &watch, &error);
    if (r == PlatWaitResult::kPeerEnded) Raise(kTavErrServerDied);
    if (r != PlatWaitResult::kSignaled) Raise(kTavErrIpcOs);

    uint8_t reply[kTavSysRecordCapacity];
    uint32_t replySize = 0;
    {
      // From here the gate is ours: every way out releases it.
      struct GateGuard {
        CTavSysChannel* mSys;
        ~GateGuard() { TavIpcReleaseGate(mSys); }
      } gate{sys};
      auto write = [](CTavMessage& m) {
        m.PutLong(0, kTavProtocolVersion);
        m.PutLong(3, kTavSysConnect);
        m.PutULong(11, static_cast<uint32_t>(PlatCurrentPid()));
        // A thread handle has no meaning across processes here: the driver
        // watches the client's process.
        m.PutULong(12, 0);
      };
      CTavMessage m;
      m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
      write(m);
      if (!sys->mSdrSem.Release(1, nullptr, &error)) Raise(kTavErrInternal);
      r = TavIpcWaitSysReply(sys, &watch, &error);
      if (r == PlatWaitResult::kPeerEnded) Raise(kTavErrServerDied);
      if (r != PlatWaitResult::kSignaled) Raise(kTavErrIpcOs);
      replySize = TavIpcRecordLength(sys->mSysShm.View(), kTavSysRecordCapacity);
      if (replySize == 0) Raise(kTavErrInternal);
      memcpy(reply, sys->mSysShm.View(), replySize);
    }

    CTavMessage m;
    m.AttachRecord(reply, replySize);
    if (m.Find(2)) {
      int32_t code = 0;
      m.GetLong(2, &code);
      if (code != 0) Raise(static_cast<TavConditionCode>(code));
    }
    for (uint16_t tag = 11; tag <= 14; ++tag) {
      if (!m.Find(tag)) Raise(kTavErrInternal);
    }
    uint32_t connection = 0;
    uint32_t pid = 0;
    uint32_t zero = 0;
    int32_t number = 0;
    m.GetULong(11, &connection);
    m.GetULong(12, &pid);
    m.GetULong(13, &zero);
    m.GetLong(14, &number);
    if (number < 1) Raise(kTavErrInternal);
    sys->mConnection = connection;
    sys->mNumber = number;
    try {
      if (!sys->mDriverProcess.Open(static_cast<int32_t>(pid), &error)) {
        Raise(error == kPlatErrInvalidParameter ? kTavErrServerDied : kTavErrIpcOs);
      }
      char name[kPlatMaxObjectName + 1];
      if (!TavIpcConnectionName(sys->mBaseName, "dx1", number, "sem", name, sizeof name)) Raise(kTavErrCommBuffer);
      TavIpcOpenSemaphore(&sys->mReqSem, name);
      if (!TavIpcConnectionName(sys->mBaseName, "dx2", number, "sem", name, sizeof name)) Raise(kTavErrCommBuffer);
      TavIpcOpenSemaphore(&sys->mRepSem, name);
      if (!TavIpcConnectionName(sys->mBaseName, "dxs", number, "shm", name, sizeof name)) Raise(kTavErrCommBuffer);
      // The whole object is mapped: a watch area past the block is seen
      // by its size.
      TavIpcOpenMapping(&sys->mConnShm, kTavConnBlockSize, name);
      TakeWatch(sys);
    } catch (const TavException&) {
      // The driver made the connection: end it there too, so that it does
      // not wait for this process's end.
      if (sys->mDriverProcess.IsOpen()) TavTry([&] { Disconnect(); }, [](TavConditionCode) {});
      sys->mConnection = 0;
      TavIpcClose(&sys->mDriverProcess);
      TavIpcClose(&sys->mReqSem);
      TavIpcClose(&sys->mRepSem);
      ReleaseWatch(sys);
      TavIpcUnmap(&sys->mConnShm);
      throw;
    }
  });
}

int CTavShmChannel::Disconnect() {
  // Whatever the exchange gives, the connection is over for this side: the
  // watch goes (its release also tells a driver that missed the exchange).
  struct WatchEnd {
    CTavSysChannel* mSys;
    ~WatchEnd() {
      if (mSys) ReleaseWatch(mSys);
    }
  } watchEnd{RecordOrNull()};
  return TavTry(
      [&]() -> int {
        CTavSysChannel* sys = RecordOrNull();
        if (!sys || !SystemObjectsOpen(sys) || !sys->mSysSem.IsOpen() || !sys->mDriverProcess.IsOpen() ||
            sys->mConnection == 0) {
          return 1;
        }
        PlatPeerWatch watch;
        watch.process = &sys->mDriverProcess;
        uint32_t error = 0;
        PlatWaitResult r = TavIpcTakeGate(sys, &watch, &error);
        if (r == PlatWaitResult::kPeerEnded) {
          sys->mConnection = 0;
          TavPostCondition(kTavErrServerDied);
          return 1;
        }
        if (r != PlatWaitResult::kSignaled) {
          TavPostCondition(kTavErrIpcOs);
          return 0;
        }
        CTavMessage m;
        m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
        m.PutLong(0, kTavProtocolVersion);
        m.PutLong(3, kTavSysDisconnect);
        m.PutULong(11, sys->mConnection);
        if (!sys->mSdrSem.Release(1, nullptr, &error)) {
          TavIpcReleaseGate(sys);
          return 0;
        }
        r = TavIpcWaitSysReply(sys, &watch, &error);
        TavIpcReleaseGate(sys);
        sys->mConnection = 0;
        if (r == PlatWaitResult::kSignaled) {
          TavIpcGiveCountBack(sys);
        } else {
          TavPostCondition(r == PlatWaitResult::kPeerEnded ? kTavErrServerDied : kTavErrIpcOs);
        }
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

uint8_t* CTavShmChannel::GetRequestBuffer(uint32_t size) {
  return Guarded(
      [&]() -> uint8_t* {
        if (size > kTavConnBlockSize) Raise(kTavErrRequestTooLong);
        CTavSysChannel* sys = RecordOrNull();
        if (!sys || !sys->mConnShm.IsOpen()) Raise(kTavErrInternal);
        mRequestSize = size;
        return sys->mConnShm.View();
      },
      static_cast<uint8_t*>(nullptr));
}

const uint8_t* CTavShmChannel::GetReplyBuffer(uint32_t* size) {
  return Guarded(
      [&]() -> const uint8_t* {
        CTavSysChannel* sys = RecordOrNull();
        if (!sys || !sys->mConnShm.IsOpen()) Raise(kTavErrInternal);
        uint32_t length = TavIpcRecordLength(sys->mConnShm.View(), kTavConnBlockSize);
        if (length == 0) Raise(kTavErrInternal);
        // The copy's storage is kept from reply to reply: a row fetched
        // after a row costs no allocation.
        if (length > mReplyCapacity) {
          uint8_t* grown = static_cast<uint8_t*>(TavAlloc(length));
          TavFree(mReply);
          mReply = grown;
          mReplyCapacity = length;
        }
        mReplySize = 0;
        memcpy(mReply, sys->mConnShm.View(), length);
        // The length read first bounds the copy; the copy's own header must
        // still agree, since the peer may have changed it in between.
        if (TavIpcRecordLength(mReply, length) != length) Raise(kTavErrInternal);
        mReplySize = length;
        if (mRequestSize > length) ClearSecret(sys->mConnShm.View() + length, mRequestSize - length);
        mRequestSize = 0;
        if (size) *size = length;
        return mReply;
      },
      static_cast<const uint8_t*>(nullptr));
}

void CTavShmChannel::AbandonRequest() {
  CTavSysChannel* sys = mRequestSize ? RecordOrNull() : nullptr;
  if (sys && sys->mConnShm.IsOpen()) ClearSecret(sys->mConnShm.View(), mRequestSize);
  mRequestSize = 0;
}

void CTavShmChannel::ReleaseReplyBuffer() { mReplySize = 0; }

void CTavShmChannel::Signal() {
  GuardedVoid([&] {
    CTavSysChannel* sys = RecordOrNull();
    if (!sys || !sys->mReqSem.IsOpen()) Raise(kTavErrInternal);
    uint32_t error = 0;
    if (!sys->mReqSem.Release(1, nullptr, &error)) Raise(kTavErrIpcOs);
  });
}

int CTavShmChannel::Wait() {
  return Guarded(
      [&]() -> int {
        CTavSysChannel* sys = RecordOrNull();
        if (!sys || !sys->mRepSem.IsOpen() || !sys->mReqSem.IsOpen()) Raise(kTavErrInternal);
        PlatPeerWatch watch;
        watch.process = &sys->mDriverProcess;
        uint32_t error = 0;
        for (;;) {
          PlatWaitResult r = sys->mRepSem.Wait(kTavIpcWaitStepMs, &watch, &error);
          if (r == PlatWaitResult::kSignaled) return 1;
          if (r == PlatWaitResult::kTimedOut) continue;
          // The request may still lie there: take its signal back so that
          // nothing is left pending on the connection.
          uint32_t ignored = 0;
          sys->mReqSem.Wait(0, nullptr, &ignored);
          Raise(r == PlatWaitResult::kPeerEnded ? kTavErrServerDied : kTavErrIpcOs);
        }
      },
      0);
}

// ---------------------------------------------------------------------------
// CTavWndChannel
// ---------------------------------------------------------------------------

void TavWndPacketWrite(const TavWndPacket& packet, uint8_t* out) {
  for (int i = 0; i < kTavWndPacketWords; ++i) {
    // The record words stand for bytes that travel with the message.
    uint32_t word = (i == kTavWndReply || i == kTavWndRequest) ? 0 : packet.mWords[i];
    PutWord(out + 4 * i, word);
  }
}

bool TavWndPacketRead(const uint8_t* data, size_t size, TavWndPacket* packet) {
  if (!data || size < kTavWndPacketBytes || !packet) return false;
  for (int i = 0; i < kTavWndPacketWords; ++i) packet->mWords[i] = GetWord(data + 4 * i);
  return true;
}

CTavWndChannel::CTavWndChannel(const CTavWndChannel& other) : CTavChannel(other), mPacket(other.mPacket) {}

CTavWndChannel::~CTavWndChannel() {
  if (LastReference() && Header()) TavTry([&] { Disconnect(); }, [](TavConditionCode) {});
  TavFree(mRequest);
  TavFree(mReply);
}

CTavObject* CTavWndChannel::Clone() const { return new CTavWndChannel(*this); }

uint8_t* CTavWndChannel::Header() const {
  CTavSysChannel* sys = RecordOrNull();
  return (sys && sys->mSysShm.IsOpen()) ? sys->mSysShm.View() : nullptr;
}

void CTavWndChannel::Send(const uint8_t* record, uint32_t size) {
  uint8_t* header = Header();
  if (!header) Raise(kTavErrInternal);
  PlatWindowId window = TavIpcWord(header, kTavHdrWindow).load();
  if (window == 0) Raise(kTavErrServerDied);
  mPacket.mWords[kTavWndVersion] = kTavProtocolVersion;
  mPacket.mWords[kTavWndError] = kTavErrServerDied;
  Block out = AllocBlock(kTavWndPacketBytes + size);
  TavWndPacketWrite(mPacket, out.get());
  if (size) memcpy(out.get() + kTavWndPacketBytes, record, size);
  Block in = AllocBlock(kPlatMaxWndData);
  size_t replySize = 0;
  int64_t result = 0;
  uint32_t error = 0;
  if (!PlatSendMessage(window, kTavWndRequestMessage, kTavWndRequestParam, 0, out.get(), kTavWndPacketBytes + size,
                       in.get(), kPlatMaxWndData, &replySize, &result, &error)) {
    Raise(kTavErrServerDied);
  }
  TavWndPacket answer;
  if (!TavWndPacketRead(in.get(), replySize, &answer)) Raise(kTavErrInternal);
  mPacket.mWords[kTavWndServerChannel] = answer.mWords[kTavWndServerChannel];
  mPacket.mWords[kTavWndServer] = answer.mWords[kTavWndServer];
  mPacket.mWords[kTavWndError] = answer.mWords[kTavWndError];
  TavFree(mReply);
  mReply = nullptr;
  mReplySize = 0;
  uint32_t recordSize = static_cast<uint32_t>(replySize - kTavWndPacketBytes);
  if (recordSize > 0) {
    const uint8_t* bytes = in.get() + kTavWndPacketBytes;
    if (recordSize > kTavConnBlockSize || TavIpcRecordLength(bytes, recordSize) != recordSize) {
      Raise(kTavErrInternal);
    }
    mReply = static_cast<uint8_t*>(TavAlloc(recordSize));
    memcpy(mReply, bytes, recordSize);
    mReplySize = recordSize;
  }
  if (mPacket.mWords[kTavWndError] != 0) Raise(mPacket.mWords[kTavWndError]);
}

void CTavWndChannel::Connect() {
  GuardedVoid([&] {
    uint8_t* header = Header();
    if (!header) Raise(kTavErrInternal);
    mPacket.mWords[kTavWndCode] = kTavSysConnect;
    Send(nullptr, 0);
    TavIpcWord(header, kTavHdrConnections).fetch_add(1);
  });
}

int CTavWndChannel::Disconnect() {
  return Guarded(
      [&]() -> int {
        uint8_t* header = Header();
        if (!header) Raise(kTavErrInternal);
        if (mPacket.mWords[kTavWndServerChannel] == 0 && mPacket.mWords[kTavWndServer] == 0) return 1;
        mPacket.mWords[kTavWndCode] = kTavSysDisconnect;
        Send(nullptr, 0);
        mPacket.mWords[kTavWndServerChannel] = 0;
        mPacket.mWords[kTavWndServer] = 0;
        auto count = TavIpcWord(header, kTavHdrConnections);
        uint32_t before = count.load();
        while (before > 0 && !count.compare_exchange_weak(before, before - 1)) {
        }
        if (before == 1 && TavIpcWord(header, kTavHdrCreated).load() == 0) {
          // The last connection to a driver that a client started ends it.
          PlatWindowId window = TavIpcWord(header, kTavHdrWindow).exchange(0);
          if (window != 0) {
            size_t replySize = 0;
            int64_t result = 0;
            uint32_t error = 0;
            uint8_t none[1];
            // A window gone before it answered has ended as asked.
            if (!PlatSendMessage(window, kPlatWmDestroy, 0, 0, nullptr, 0, none, sizeof none, &replySize, &result,
                                 &error) &&
                error != kPlatErrInvalidWindow) {
              Raise(kTavErrServerDied);
            }
          }
        }
        return 1;
      },
      0);
}

uint8_t* CTavWndChannel::GetRequestBuffer(uint32_t size) {
  return Guarded(
      [&]() -> uint8_t* {
        if (size > kTavConnBlockSize) Raise(kTavErrRequestTooLong);
        ReleaseRequestBuffer();
        mRequest = static_cast<uint8_t*>(TavAlloc(size ? size : 1));
        mRequestSize = size;
        mPacket.mWords[kTavWndRequest] = 1;
        return mRequest;
      },
      static_cast<uint8_t*>(nullptr));
}

void CTavWndChannel::ReleaseRequestBuffer() {
  if (mRequest) ClearSecret(mRequest, mRequestSize);
  TavFree(mRequest);
  mRequest = nullptr;
  mRequestSize = 0;
  mPacket.mWords[kTavWndRequest] = 0;
}

const uint8_t* CTavWndChannel::GetReplyBuffer(uint32_t* size) {
  return Guarded(
      [&]() -> const uint8_t* {
        if (!mReply) Raise(kTavErrInternal);
        if (size) *size = mReplySize;
        return mReply;
      },
      static_cast<const uint8_t*>(nullptr));
}

void CTavWndChannel::ReleaseReplyBuffer() {
  TavFree(mReply);
  mReply = nullptr;
  mReplySize = 0;
  mPacket.mWords[kTavWndReply] = 0;
}

void CTavWndChannel::Signal() {
  GuardedVoid([&] {
    if (!Header()) Raise(kTavErrInternal);
    if (!mRequest) Raise(kTavErrInternal);
    CTavMessage m;
    m.AttachRecord(mRequest, mRequestSize);
    if (!m.Find(3)) Raise(kTavErrInternal);
    int32_t code = 0;
    m.GetLong(3, &code);
    mPacket.mWords[kTavWndCode] = static_cast<uint32_t>(code);
    Send(mRequest, mRequestSize);
  });
}

// ---------------------------------------------------------------------------
// Read-ahead and pieces (README.md)
// ---------------------------------------------------------------------------

namespace {

std::atomic<bool> gReadAhead{true};

// Rows an open asks for: the first alone, so that a lookup (open, one
// fetch, close) makes the driver fetch nothing past its row. Then the
// first NEXT request asks for kTavFirstAheadRows and each after it for twice
// the last, up to kMostAheadRows: a cursor read to its end costs few
// exchanges. A record holds fewer anyway.
constexpr uint32_t kOpenAheadRows = 1;
constexpr uint32_t kMostAheadRows = 4096;

// Requests that may change data (or run a positioned statement) sent by
// any connection of this process.
std::atomic<uint32_t> gChangingRequests{0};

bool MayChange(int32_t code) {
  return code == kTavReqExecuteImmediate || code == kTavReqExecuteNative ||
         code == kTavReqExecuteImmediateInterDb || code == kTavReqExecute || code == kTavReqDriverCall;
}
constexpr uint32_t kFetchNext = 1;
constexpr uint32_t kRecordLimit = kTavConnBlockSize;

}  // namespace

void TavSetReadAhead(bool on) { gReadAhead.store(on, std::memory_order_relaxed); }

bool TavReadAheadOn() { return gReadAhead.load(std::memory_order_relaxed); }

// What an exchange needs beyond its items: a look at the reply before it is
// read (items the stub keeps), and a way to split a parameter set.
struct TavExchangeHooks {
  void (*mOnReply)(CTavMessage& reply, void* context) = nullptr;
  void* mContext = nullptr;
  // Requests 9 and 12: the parameters of this area may go ahead.
  CTavDDA* mSplitArea = nullptr;
  uint32_t mSplitHandle = 0;
};

namespace {

// The items of a reply that carries a row, as a stub reads them.
struct RowReply {
  const uint8_t* mAhead = nullptr;  // the read-ahead record, in the reply
  uint32_t mAheadSize = 0;
  int32_t mRest = -1;  // the first target left out, -1 for a whole row
  bool mRewound = false;
  TavAheadRows* mKeep = nullptr;  // where the read-ahead record is copied
};

void ReadRowReply(CTavMessage& reply, void* context) {
  auto* r = static_cast<RowReply*>(context);
  if (reply.Find(kTavTagRewound)) {
    int32_t flag = 0;
    reply.GetLong(kTavTagRewound, &flag);
    r->mRewound = flag != 0;
  }
  if (reply.Find(kTavTagRowRest)) {
    int32_t rest = 0;
    reply.GetLong(kTavTagRowRest, &rest);
    if (rest < 0) TavRaise(kTavErrInternal);
    r->mRest = rest;
  }
  if (reply.Find(kTavTagAhead) && r->mKeep) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    reply.GetRecord(kTavTagAhead, &data, &size);
    // The reply's buffer is the channel's and the next reply reuses it.
    r->mAhead = r->mKeep->Copy(data, size);
    r->mAheadSize = r->mAhead ? size : 0;
  }
}

}  // namespace

int32_t CTavChannel::AheadPending() const {
  if (!mAhead) return 0;
  return static_cast<int32_t>(mAhead->mFetches.size() - mAhead->mNext) + (mAhead->mHeld ? 1 : 0);
}

uint32_t CTavChannel::AheadLeanRows() const { return mAhead ? mAhead->mLeanRows : 0; }

void CTavChannel::DropAhead() {
  if (mAhead) mAhead->Drop();
}

TavAheadRows* CTavChannel::Ahead() {
  if (!mAhead) {
    mAhead = TavNew<TavAheadRows>();
    if (mRecord) mRecord->mAheadChannels.push_back(this);
  }
  return mAhead;
}

bool CTavChannel::AheadValid(CTavDDA* area, uint32_t cursor) {
  if (!mAhead || !mAhead->Pending()) return false;
  const uint32_t runs = mRecord ? mRecord->mStatementRuns : 0;
  const uint32_t changes = gChangingRequests.load(std::memory_order_relaxed);
  if (runs == mAhead->mRuns && changes == mAhead->mChanges) return true;
  // A closed cursor takes the position the delivered rows left; after a
  // change of another connection the rows go back.
  struct Args {
    uint32_t mHandle;
    uint32_t mDelivered;
    bool mSettle;
  } args{cursor, static_cast<uint32_t>(mAhead->mDelivered), changes != mAhead->mChanges};
  const uint32_t open = Exchange(
      area, kTavReqGetInfo,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        m.PutULong(11, a->mHandle);
        m.PutULong(12, kTavInfoOpen);
        m.PutULong(kTavTagDelivered, a->mDelivered);
        if (a->mSettle) m.PutULong(kTavTagSettle, 1);
      },
      &args, true);
  if (open == 1) {
    mAhead->mRuns = runs;
    mAhead->mChanges = changes;
    return true;
  }
  // 2: the cursor went back to the rows delivered (a change may have come
  // after the rest was read); the next NEXT requests start small again.
  if (open == 2) mAhead->mRows = 1;
  DropAhead();
  return false;
}

void CTavChannel::KeepAhead(const uint8_t* record, uint32_t size, int32_t delivered) {
  mAhead->mRuns = mRecord ? mRecord->mStatementRuns : 0;
  mAhead->mChanges = gChangingRequests.load(std::memory_order_relaxed);
  mAhead->Keep(record, size, delivered);
}

bool CTavChannel::DeliverAhead(CTavDDA* area) { return mAhead->Deliver(area); }

bool CTavChannel::SendParamsAhead(CTavDDA* area, uint32_t handle, uint32_t (*size)(void*), void* sizeContext) {
  auto* params = dynamic_cast<CTavParamArray*>(area->Params());
  if (!params || !params->Body() || params->DescriptorForm()) return false;
  const int32_t n = params->Count();
  std::vector<uint32_t> sizes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) sizes[static_cast<size_t>(i)] = params->ValueSize(i);
  // The request keeps the last values that fit beside the rest of it.
  params->SetWindow(n, n);
  uint32_t total = size(sizeContext);
  if (total > kRecordLimit) return false;
  int32_t first = n;
  while (first > 0 && total + sizes[static_cast<size_t>(first - 1)] <= kRecordLimit)
    total += sizes[static_cast<size_t>(--first)];
  // The values before go ahead, each request with as many as fit.
  struct Args {
    uint32_t mHandle;
    CTavParamArray* mParams;
  } args{handle, params};
  auto write = [](CTavMessage& m, const void* context) {
    const auto* a = static_cast<const Args*>(context);
    m.PutULong(11, a->mHandle);
    a->mParams->PutRecord(m, 12);
  };
  params->SetWindow(0, 0);
  const uint32_t pieceBase = TavRecordSize([&](CTavMessage& m) {
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, kTavReqParamsAhead);
    write(m, &args);
  });
  for (int32_t i = 0; i < first;) {
    int32_t j = i;
    uint32_t piece = pieceBase;
    while (j < first && piece + sizes[static_cast<size_t>(j)] <= kRecordLimit) piece += sizes[static_cast<size_t>(j++)];
    // A value larger than one record: the request fails for its length.
    if (j == i) return false;
    params->SetWindow(i, j);
    Exchange(area, kTavReqParamsAhead, write, &args, false);
    i = j;
  }
  params->SetWindow(first, n);
  return true;
}

void CTavChannel::FetchRest(CTavDDA* area, uint32_t handle, int32_t first) {
  struct Args {
    uint32_t mHandle;
    uint32_t mFirst;
  } args{handle, 0};
  while (first >= 0) {
    auto* targets = dynamic_cast<CTavTargetArray*>(area->Targets());
    // The piece before must have brought exactly the targets before `first`.
    if (!targets || first >= targets->Count() || targets->ReadEnd() != first) TavRaise(kTavErrInternal);
    args.mFirst = static_cast<uint32_t>(first);
    RowReply reply;
    TavExchangeHooks hooks;
    hooks.mOnReply = ReadRowReply;
    hooks.mContext = &reply;
    Exchange(
        area, kTavReqFetchRest,
        [](CTavMessage& m, const void* context) {
          const auto* a = static_cast<const Args*>(context);
          m.PutULong(11, a->mHandle);
          m.PutULong(12, a->mFirst);
        },
        &args, false, &hooks);
    targets = dynamic_cast<CTavTargetArray*>(area->Targets());
    if (!targets) TavRaise(kTavErrInternal);
    // Every piece moves on, and the last ends the row.
    if (reply.mRest >= 0 && (reply.mRest <= first || targets->ReadEnd() != reply.mRest)) TavRaise(kTavErrInternal);
    if (reply.mRest < 0 && targets->ReadEnd() != targets->Count()) TavRaise(kTavErrInternal);
    first = reply.mRest;
  }
}

// ---------------------------------------------------------------------------
// Request stubs
// ---------------------------------------------------------------------------

namespace {

void PutText(CTavMessage& m, uint16_t tag, const CTavUcStr* text) {
  // An empty text travels as no item; the driver reads a missing one as "".
  if (text && text->Length() > 0) m.PutUcStr(tag, *text);
}

struct TextArgs {
  uint32_t mHandle;
  const CTavUcStr* mText;
};

void WriteTextArgs(CTavMessage& m, const void* context) {
  const auto* a = static_cast<const TextArgs*>(context);
  m.PutULong(11, a->mHandle);
  PutText(m, 12, a->mText);
}

void WriteHandle(CTavMessage& m, const void* context) { m.PutULong(11, *static_cast<const uint32_t*>(context)); }

struct AreaArgs {
  uint32_t mHandle;
  CTavDDA* mArea;
  uint32_t mRows;  // read-ahead asked for (request 12), 0 for none
};

void WriteHandleAndArea(CTavMessage& m, const void* context) {
  const auto* a = static_cast<const AreaArgs*>(context);
  m.PutULong(11, a->mHandle);
  // The area marshals itself straight into the item's data.
  m.PutNested(4, *a->mArea);
  if (a->mRows > 0) m.PutULong(kTavTagAheadRows, a->mRows);
}

// Puts a parameter window back to all on every way out.
struct ParamWindowScope {
  CTavDDA* mArea;
  ~ParamWindowScope() {
    if (auto* params = mArea ? dynamic_cast<CTavParamArray*>(mArea->Params()) : nullptr) params->ClearWindow();
  }
};

}  // namespace

uint32_t CTavChannel::Exchange(CTavDDA* area, int32_t code, ArgWriter write, const void* context, bool hasResult,
                               TavExchangeHooks* hooks) {
  if (!area) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  // A request that may change data (or run a positioned statement) takes
  // along the connection's cursors that hold rows read ahead: the driver
  // puts them back where their delivered rows left them before it runs,
  // and the reply names those it put back, whose rows go.
  std::vector<CTavChannel*> settling;
  if (mRecord && MayChange(code)) {
    gChangingRequests.fetch_add(1, std::memory_order_relaxed);
    for (CTavChannel* c : mRecord->mAheadChannels)
      if (c->mAhead && c->mAhead->Pending()) settling.push_back(c);
  }
  CTavMessage m;
  auto items = [&] {
    m.PutLong(0, kTavProtocolVersion);
    PrepareMessage(m);
    m.PutLong(3, code);
    if (write) write(m, context);
    if (settling.empty()) return;
    m.PutRecord(kTavTagSettle, [&](CTavMessage& r) {
      for (const CTavChannel* c : settling) {
        r.PutULong(kTavSettleCursor, c->mAhead->mCursor);
        r.PutULong(kTavSettleDelivered, static_cast<uint32_t>(c->mAhead->mDelivered));
      }
    });
  };
  // Unattached, a put fails only for an item beyond the record format's
  // 65535-byte limit, and then the request cannot fit the block either: the
  // sizing pass posts nothing, its failure is the length condition.
  auto size = [&]() -> TavConditionCode {
    m.Attach(nullptr);
    return TavTry(
        [&] {
          CTavCurrentAreaScope quiet(nullptr);
          items();
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
  };
  // Every request but a fetch or a question may close cursors of the
  // connection: a commit, a free, another open of a shared result set (see
  // AheadValid).
  if (mRecord && code != kTavReqFetch && code != kTavReqGetInfo && code != kTavReqFetchRest &&
      code != kTavReqParamsAhead)
    ++mRecord->mStatementRuns;
  return TavTry(
      [&]() -> uint32_t {
        TavConditionCode sizing = size();
        if (hooks && hooks->mSplitArea && (sizing == kTavErrInternal || (sizing == 0 && m.Length() > kRecordLimit))) {
          // Parameter values too many for one request go ahead of it.
          struct Sizer {
            decltype(size)* mSize;
            CTavMessage* mMessage;
          } sizer{&size, &m};
          if (SendParamsAhead(
                  hooks->mSplitArea, hooks->mSplitHandle,
                  [](void* c) -> uint32_t {
                    auto* z = static_cast<Sizer*>(c);
                    return (*z->mSize)() ? UINT32_MAX : z->mMessage->Length();
                  },
                  &sizer))
            sizing = size();
        }
        if (sizing == kTavErrInternal) Raise(kTavErrRequestTooLong);
        if (sizing != 0) TavRethrow(sizing);
        const uint32_t length = m.Length();
        uint8_t* buffer = GetRequestBuffer(length);
        m.Attach(buffer, length);
        items();
        Signal();
        ReleaseRequestBuffer();
        Wait();
        uint32_t size = 0;
        const uint8_t* reply = GetReplyBuffer(&size);
        m.AttachRecord(reply, size);
        if (!settling.empty()) DropSettled(m, settling);
        if (hooks && hooks->mOnReply) hooks->mOnReply(m, hooks->mContext);
        ReadReply(m, area);
        uint32_t result = 1;
        if (hasResult) {
          if (!m.Find(11)) Raise(kTavErrInternal);
          m.GetULong(11, &result);
        }
        ReleaseReplyBuffer();
        return result;
      },
      [&](TavConditionCode raised) -> uint32_t {
        AbandonRequest();
        ReleaseRequestBuffer();
        ReleaseReplyBuffer();
        TavRethrow(raised);
        return 0;
      });
}

void CTavChannel::DropSettled(CTavMessage& reply, const std::vector<CTavChannel*>& settling) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!reply.Find(kTavTagSettle) || !reply.GetRecord(kTavTagSettle, &data, &size) || !data) return;
  CTavMessage list;
  list.AttachRecord(data, size);
  uint16_t tag = 0;
  while (list.Next(&tag)) {
    uint32_t id = 0;
    if (tag != kTavSettleCursor || !list.GetULong(tag, &id)) continue;
    for (CTavChannel* c : settling) {
      if (c->mAhead->mCursor != id) continue;
      // The next NEXT requests start small again.
      c->mAhead->Drop();
      c->mAhead->mRows = 1;
    }
  }
}

void CTavChannel::ReadReply(CTavMessage& message, CTavDDA* area) {
  int32_t code = 0;
  if (message.Find(2) && message.ItemData()) message.GetLong(2, &code);
  if (message.Find(4) && message.ItemData() && area) message.GetNested(4, *area);
  // Not TavRaise: the driver's conditions for this code are in the area.
  if (code != 0) TavThrow(static_cast<TavConditionCode>(code), 0, nullptr);
}

uint32_t CTavChannel::SendConnect(CTavDDA* area, const CTavUcStr* environment, const CTavUcStr* user,
                                  const CTavUcStr* password) {
  struct Args {
    const CTavUcStr* mEnvironment;
    const CTavUcStr* mUser;
    const CTavUcStr* mPassword;
  } args{environment, user, password};
  // The password is written straight into the transport's buffer, which is
  // cleared after the reply (see the transports); no copy of it is made.
  return Exchange(
      area, kTavReqConnect,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        PutText(m, 11, a->mEnvironment);
        PutText(m, 12, a->mUser);
        PutText(m, 13, a->mPassword);
      },
      &args, true);
}

int CTavChannel::SendDisconnect(CTavDDA* area, uint32_t connection, int32_t flag) {
  struct Args {
    uint32_t mConnection;
    int32_t mFlag;
  } args{connection, flag};
  return static_cast<int>(Exchange(
      area, kTavReqDisconnect,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        m.PutULong(11, a->mConnection);
        m.PutLong(12, a->mFlag);
      },
      &args, false));
}

int CTavChannel::SendExecuteImmediate(CTavDDA* area, uint32_t connection, const CTavUcStr* text) {
  TextArgs args{connection, text};
  return static_cast<int>(Exchange(area, kTavReqExecuteImmediate, WriteTextArgs, &args, false));
}

int CTavChannel::SendExecuteNative(CTavDDA* area, uint32_t connection, const CTavUcStr* text) {
  TextArgs args{connection, text};
  return static_cast<int>(Exchange(area, kTavReqExecuteNative, WriteTextArgs, &args, false));
}

int CTavChannel::SendExecuteImmediateInterDb(CTavDDA* area, uint32_t connection, const CTavUcStr* text) {
  TextArgs args{connection, text};
  return static_cast<int>(Exchange(area, kTavReqExecuteImmediateInterDb, WriteTextArgs, &args, false));
}

uint32_t CTavChannel::SendPrepare(CTavDDA* area, uint32_t connection, const CTavUcStr* text) {
  TextArgs args{connection, text};
  return Exchange(area, kTavReqPrepare, WriteTextArgs, &args, true);
}

uint32_t CTavChannel::SendPrepareInterDb(CTavDDA* area, uint32_t connection, const CTavUcStr* text) {
  TextArgs args{connection, text};
  return Exchange(area, kTavReqPrepareInterDb, WriteTextArgs, &args, true);
}

uint32_t CTavChannel::SendWithArea(CTavDDA* area, int32_t code, uint32_t handle, uint32_t rows,
                                   TavExchangeHooks* hooks) {
  if (!area) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  AreaArgs args{handle, area, rows};
  hooks->mSplitArea = area;
  hooks->mSplitHandle = handle;
  const ParamWindowScope window{area};
  return Exchange(area, code, WriteHandleAndArea, &args, false, hooks);
}

int CTavChannel::SendExecute(CTavDDA* area, uint32_t statement) {
  RowReply reply;
  TavExchangeHooks hooks;
  hooks.mOnReply = ReadRowReply;
  hooks.mContext = &reply;
  if (!SendWithArea(area, kTavReqExecute, statement, 0, &hooks)) return 0;
  if (reply.mRest >= 0) FetchRest(area, statement, reply.mRest);
  return 1;
}

int CTavChannel::SendFreeStatement(CTavDDA* area, uint32_t statement) {
  return static_cast<int>(Exchange(area, kTavReqFreeStatement, WriteHandle, &statement, false));
}

uint32_t CTavChannel::SendDeclareCursor(CTavDDA* area, uint32_t statement, const CTavIdent* name, uint32_t scroll,
                                        uint32_t insensitive) {
  // Marshalling is not const: work on a copy (an empty one for no name).
  CTavIdent copy = name ? CTavIdent(*name) : CTavIdent();
  struct Args {
    uint32_t mStatement;
    uint32_t mScroll;
    uint32_t mInsensitive;
    CTavIdent* mName;
  } args{statement, scroll, insensitive, &copy};
  return Exchange(
      area, kTavReqDeclareCursor,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        m.PutULong(11, a->mStatement);
        m.PutULong(12, a->mScroll);
        m.PutULong(13, a->mInsensitive);
        m.PutNested(14, *a->mName);
      },
      &args, true);
}

int CTavChannel::SendOpenCursor(CTavDDA* area, uint32_t cursor) {
  Ahead()->mCursor = cursor;
  // A new open makes whatever was read ahead before void.
  mAhead->Drop();
  mAhead->mRows = kTavFirstAheadRows;
  const uint32_t rows = TavReadAheadOn() ? kOpenAheadRows : 0;
  RowReply reply;
  reply.mKeep = mAhead;
  TavExchangeHooks hooks;
  hooks.mOnReply = ReadRowReply;
  hooks.mContext = &reply;
  if (!SendWithArea(area, kTavReqOpenCursor, cursor, rows, &hooks)) return 0;
  if (reply.mAhead) KeepAhead(reply.mAhead, reply.mAheadSize, 0);
  return 1;
}

int CTavChannel::SendCloseCursor(CTavDDA* area, uint32_t cursor) {
  // The driver drops its side of the read-ahead with the close, the
  // cursor taking the position the delivered rows left.
  struct Args {
    uint32_t mCursor;
    int32_t mDelivered;  // -1: no rows read ahead
  } args{cursor, mAhead && mAhead->Pending() ? mAhead->mDelivered : -1};
  const uint32_t done = Exchange(
      area, kTavReqCloseCursor,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        m.PutULong(11, a->mCursor);
        if (a->mDelivered >= 0) m.PutULong(kTavTagDelivered, static_cast<uint32_t>(a->mDelivered));
      },
      &args, false);
  // A close that failed leaves the rows (the close counts as a request that
  // may have closed the cursor: the next use asks the driver).
  if (done) DropAhead();
  return static_cast<int>(done);
}

int CTavChannel::SendFetch(CTavDDA* area, uint32_t cursor, uint32_t orientation, int32_t offset) {
  if (!area) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  Ahead()->mCursor = cursor;
  struct Args {
    uint32_t mCursor;
    uint32_t mOrientation;
    int32_t mOffset;
    uint32_t mRows;
    int32_t mDelivered;  // -1: none to give back
  } args{cursor, orientation, offset, 0, -1};
  if (AheadValid(area, cursor)) {
    if (orientation == kFetchNext) {
      if (DeliverAhead(area)) return 1;
    } else {
      args.mDelivered = mAhead->mDelivered;
    }
  }
  const bool next = orientation == kFetchNext;
  if (orientation == kFetchNext && TavReadAheadOn()) {
    args.mRows = mAhead->mRows;
    mAhead->mRows = mAhead->mRows >= kMostAheadRows / 2 ? kMostAheadRows : 2 * mAhead->mRows;
  }
  RowReply reply;
  // Only a NEXT fetch reads ahead; the rows of another stay until given back.
  reply.mKeep = next ? mAhead : nullptr;
  TavExchangeHooks hooks;
  hooks.mOnReply = ReadRowReply;
  hooks.mContext = &reply;
  const uint32_t done = TavTry(
      [&] {
        return Exchange(
            area, kTavReqFetch,
            [](CTavMessage& m, const void* context) {
              const auto* a = static_cast<const Args*>(context);
              m.PutULong(11, a->mCursor);
              m.PutULong(12, a->mOrientation);
              m.PutLong(13, a->mOffset);
              if (a->mRows > 1) m.PutULong(kTavTagAheadRows, a->mRows);
              if (a->mDelivered >= 0) m.PutULong(kTavTagDelivered, static_cast<uint32_t>(a->mDelivered));
            },
            &args, false, &hooks);
      },
      [&](TavConditionCode code) -> uint32_t {
        // Rows given back are gone, whatever the fetch did then.
        if (reply.mRewound) DropAhead();
        TavRethrow(code);
        return 0;
      });
  if (!done) return 0;
  if (reply.mRewound) DropAhead();
  if (reply.mRest >= 0) FetchRest(area, cursor, reply.mRest);
  if (reply.mAhead) KeepAhead(reply.mAhead, reply.mAheadSize, 1);
  return 1;
}

int CTavChannel::SendDriverCall(CTavDDA* area, uint32_t connection) {
  return static_cast<int>(Exchange(area, kTavReqDriverCall, WriteHandle, &connection, false));
}

uint32_t CTavChannel::SendGetInfo(CTavDDA* area, uint32_t handle, uint32_t code) {
  // The driver's cursor stands past the rows not yet delivered.
  if (code == kTavInfoPosition && AheadValid(area, handle)) return static_cast<uint32_t>(mAhead->mPosition);
  struct Args {
    uint32_t mHandle;
    uint32_t mCode;
  } args{handle, code};
  return Exchange(
      area, kTavReqGetInfo,
      [](CTavMessage& m, const void* context) {
        const auto* a = static_cast<const Args*>(context);
        m.PutULong(11, a->mHandle);
        m.PutULong(12, a->mCode);
      },
      &args, true);
}
