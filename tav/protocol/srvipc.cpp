// Client-driver protocol, driver side: system-channel signals, a
// connection's objects and the notice of a dead client. See srvipc.h.
#include "tav/protocol/srvipc.h"

#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"

namespace {

constexpr size_t kNameSize = kPlatMaxObjectName + 1;

// Results other than the three named ones count as a failed wait, so callers handle a single error
// case.
TavSrvWait FromPlat(PlatWaitResult r) {
  switch (r) {
    case PlatWaitResult::kSignaled:
      return TavSrvWait::kRequest;
    case PlatWaitResult::kTimedOut:
      return TavSrvWait::kTimedOut;
    case PlatWaitResult::kPeerEnded:
      return TavSrvWait::kClientEnded;
    default:
      return TavSrvWait::kFailed;
  }
}

// Measures the record in the shared block, copies that many bytes, then measures the private copy
// again. `out` must have room for `capacity` bytes. If the header grew or shrank between the two
// measurements, the lengths differ and the answer is 0, the same as for no sound record.
uint32_t CopyRecord(const uint8_t* block, uint32_t capacity, uint8_t* out) {
  uint32_t length = TavIpcRecordLength(block, capacity);
  if (length == 0) return 0;
  memcpy(out, block, length);
  // The peer may have changed the header since it was read.
  return TavIpcRecordLength(out, length) == length ? length : 0;
}

// Creation and ending both build their names here, so the names unlinked are the ones that were
// created. False as soon as one name cannot be formed.
bool ConnectionNames(const char* base, int32_t n, char* req, char* rep, char* block) {
  return TavIpcConnectionName(base, "dx1", n, "sem", req, kNameSize) &&
         TavIpcConnectionName(base, "dx2", n, "sem", rep, kNameSize) &&
         TavIpcConnectionName(base, "dxs", n, "shm", block, kNameSize);
}

}  // namespace

void TavSrvListenerReady(CTavSysChannel* sys) {
  uint32_t error = 0;
  if (!sys || !sys->mSwwSem.Release(1, nullptr, &error) ||
      !sys->mSysSem.Release(kTavSysSemMaximum, nullptr, &error)) {
    TavRaise(kTavErrIpcOs);
  }
}

TavSrvWait TavSrvWaitSystemRequest(CTavSysChannel* sys, uint32_t timeoutMs) {
  uint32_t error = 0;
  TavSrvWait r = FromPlat(sys->mSdrSem.Wait(timeoutMs, nullptr, &error));
  if (r == TavSrvWait::kRequest) {
    // Whose request this is, for a writer that reclaims the gate from it.
    TavIpcWord(sys->mSysShm.View(), kTavSysServingOffset).store(static_cast<uint32_t>(sys->mSwwSem.Holder()));
  }
  return r;
}

uint32_t TavSrvCopySystemRequest(CTavSysChannel* sys, uint8_t* out) {
  if (!sys->mSysShm.IsOpen()) return 0;
  return CopyRecord(sys->mSysShm.View(), kTavSysRecordCapacity, out);
}

bool TavSrvSignalSystemReply(CTavSysChannel* sys) {
  uint32_t error = 0;
  return sys->mCdrSem.Release(1, nullptr, &error);
}

bool TavSrvTryEnd(CTavSysChannel* sys) {
  uint32_t error = 0;
  // The zero timeout takes only counts that are free now. With two clients holding one count each,
  // the loop stops at 253, and those 253 go back below.
  int32_t taken = 0;
  while (taken < kTavSysSemMaximum && sys->mSysSem.Wait(0, nullptr, &error) == PlatWaitResult::kSignaled) ++taken;
  if (taken == kTavSysSemMaximum) return true;
  if (taken > 0) sys->mSysSem.Release(taken, nullptr, &error);
  return false;
}

void TavSrvReleaseClientCount(CTavSysChannel* sys) {
  uint32_t error = 0;
  sys->mSysSem.Release(1, nullptr, &error);
}

void TavSrvCreateConnection(const char* base, int32_t n, TavSrvConnObjects* out, uint32_t mappingSize) {
  char req[kNameSize];
  char rep[kNameSize];
  char block[kNameSize];
  if (!base || !out || !ConnectionNames(base, n, req, rep, block)) {
    TavRaise(kTavErrCommBuffer);
    return;
  }
  // The driver owns its base name's objects while it lives: a name that
  // exists now is a leftover of an earlier driver of that name.
  PlatSemaphoreUnlink(req);
  PlatSemaphoreUnlink(rep);
  PlatShmUnlink(block);
  bool created = false;
  uint32_t error = 0;
  // Each object must be newly created, not merely opened, since an existing semaphore could carry
  // an old count. The order matters too: the size is checked before the mapping is made, and the
  // watch mutex is set up only once there is a view to hold it.
  bool ok = out->mRequest.Open(req, 1, &created, &error) && created && out->mReply.Open(rep, 1, &created, &error) &&
            created && (mappingSize == kTavConnBlockSize || mappingSize == kTavConnMappingSize) &&
            out->mBlock.Open(block, mappingSize, &created, &error) && created &&
            (mappingSize == kTavConnBlockSize || PlatSharedMutexInit(out->mBlock.View() + kTavConnWatchOffset));
  if (!ok) {
    out->mRequest.Close();
    out->mReply.Close();
    out->mBlock.Close();
    PlatSemaphoreUnlink(req);
    PlatSemaphoreUnlink(rep);
    PlatShmUnlink(block);
    TavRaise(kTavErrCommBuffer);
    return;
  }
  // Set only on success. A nonzero number marks live objects for TavSrvEndConnection, so `n` must
  // not be 0.
  out->mNumber = n;
  strncpy(out->mBaseName, base, kTavMaxBaseName);
  // strncpy writes no terminator when the base name fills the whole length.
  out->mBaseName[kTavMaxBaseName] = '\0';
}

void TavSrvEndConnection(TavSrvConnObjects* objects) noexcept {
  if (!objects || objects->mNumber == 0) return;
  char req[kNameSize];
  char rep[kNameSize];
  char block[kNameSize];
  objects->mRequest.Close();
  objects->mReply.Close();
  objects->mBlock.Close();
  if (ConnectionNames(objects->mBaseName, objects->mNumber, req, rep, block)) {
    PlatSemaphoreUnlink(req);
    PlatSemaphoreUnlink(rep);
    PlatShmUnlink(block);
  }
  // Makes a second call do nothing, so it cannot unlink the names of a later connection that
  // reuses this number.
  objects->mNumber = 0;
}

TavSrvWait TavSrvWaitConnectionRequest(TavSrvConnObjects* objects, const PlatProcess& client, uint32_t timeoutMs) {
  PlatPeerWatch watch;
  // The watch only points at `client`, which must therefore stay valid until the wait returns.
  watch.process = &client;
  uint32_t error = 0;
  return FromPlat(objects->mRequest.Wait(timeoutMs, &watch, &error));
}

uint32_t TavSrvCopyConnectionRequest(TavSrvConnObjects* objects, uint8_t* out) {
  if (!objects->mBlock.IsOpen()) return 0;
  return CopyRecord(objects->mBlock.View(), kTavConnBlockSize, out);
}

bool TavSrvSignalConnectionReply(TavSrvConnObjects* objects) {
  uint32_t error = 0;
  return objects->mReply.Release(1, nullptr, &error);
}

void TavNotifySystem(CTavSysChannel* sys, bool returnCount) noexcept {
  if (!sys || !sys->mSwwSem.IsOpen() || !sys->mSdrSem.IsOpen() || !sys->mCdrSem.IsOpen() || !sys->mSysShm.IsOpen()) {
    return;
  }
  // The function is noexcept, so a condition raised during the exchange is swallowed by the empty
  // handler.
  TavTry(
      [&] {
        uint32_t error = 0;
        if (TavIpcTakeGate(sys, nullptr, &error) != PlatWaitResult::kSignaled) return;
        CTavMessage m;
        m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
        m.PutLong(0, kTavProtocolVersion);
        m.PutLong(3, kTavSysConnectionEnded);
        // If the listener cannot be woken there is no reply to wait for: the gate is given back
        // and the count stays taken.
        if (!sys->mSdrSem.Release(1, nullptr, &error)) {
          TavIpcReleaseGate(sys);
          return;
        }
        // The gate is held until this wait ends, because the next writer would overwrite the
        // block. The result is not examined; the gate is released either way.
        TavIpcWaitSysReply(sys, nullptr, &error);
        TavIpcReleaseGate(sys);
        // Returned only after the exchange. Until then TavSrvTryEnd cannot collect all 255 counts.
        if (returnCount) TavSrvReleaseClientCount(sys);
      },
      [](TavConditionCode) {});
}
