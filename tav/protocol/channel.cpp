// Client-driver protocol: the client's connection channels over shared
// memory (CTavShmChannel) and over window messages (CTavWndChannel, Win32s).
#include "tav/protocol/channel.h"

#include <cstring>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"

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
    TavSysChannelAddRef(other.mRecord);
    TavSysChannelRelease(mRecord);
    mRecord = other.mRecord;
  }
  return *this;
}

CTavChannel::~CTavChannel() { TavSysChannelRelease(mRecord); }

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
      TavIpcOpenMapping(&sys->mConnShm, kTavConnBlockSize, name);
    } catch (const TavException&) {
      // The driver made the connection: end it there too, so that it does
      // not wait for this process's end.
      if (sys->mDriverProcess.IsOpen()) TavTry([&] { Disconnect(); }, [](TavConditionCode) {});
      sys->mConnection = 0;
      TavIpcClose(&sys->mDriverProcess);
      TavIpcClose(&sys->mReqSem);
      TavIpcClose(&sys->mRepSem);
      TavIpcUnmap(&sys->mConnShm);
      throw;
    }
  });
}

int CTavShmChannel::Disconnect() {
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
          if (sys->mHoldsCount) sys->mSysSem.Release(1, nullptr, &error);
          sys->mHoldsCount = false;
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
        if (size > kTavConnBlockSize) Raise(kTavErrNoMemory);
        CTavSysChannel* sys = RecordOrNull();
        if (!sys || !sys->mConnShm.IsOpen()) Raise(kTavErrInternal);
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
        uint8_t* copy = static_cast<uint8_t*>(TavAlloc(length));
        memcpy(copy, sys->mConnShm.View(), length);
        // The length read first bounds the copy; the copy's own header must
        // still agree, since the peer may have changed it in between.
        if (TavIpcRecordLength(copy, length) != length) {
          TavFree(copy);
          Raise(kTavErrInternal);
        }
        TavFree(mReply);
        mReply = copy;
        mReplySize = length;
        if (size) *size = length;
        return mReply;
      },
      static_cast<const uint8_t*>(nullptr));
}

void CTavShmChannel::ReleaseReplyBuffer() {
  TavFree(mReply);
  mReply = nullptr;
  mReplySize = 0;
}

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
        if (size > kTavConnBlockSize) Raise(kTavErrNoMemory);
        ReleaseRequestBuffer();
        mRequest = static_cast<uint8_t*>(TavAlloc(size ? size : 1));
        mRequestSize = size;
        mPacket.mWords[kTavWndRequest] = 1;
        return mRequest;
      },
      static_cast<uint8_t*>(nullptr));
}

void CTavWndChannel::ReleaseRequestBuffer() {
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
