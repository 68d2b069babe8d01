// Client-driver protocol, driver side: the plain operations on the system
// channel and on a connection's objects from which a driver's listener and
// connection threads are built.
#pragma once

#include <cstdint>

#include "platform/ipc.h"
#include "tav/protocol/ipc.h"

// Tells the driver's start that the listener runs: releases ".sww.sem" once
// (the first writer may enter) and ".sys.sem" by 255. Raises 45090.
void TavSrvListenerReady(CTavSysChannel* sys);

// What a listener's or connection thread's wait ended with.
enum class TavSrvWait { kRequest, kTimedOut, kClientEnded, kFailed };

// Waits up to `timeoutMs` for a request in the system block (".sdr.sem").
// On a request, records the gate's holder in the block's serving word.
TavSrvWait TavSrvWaitSystemRequest(CTavSysChannel* sys, uint32_t timeoutMs);
// The system block's record copied out into `out` (kTavSysRecordCapacity
// bytes): its length, or 0 when the block holds no sound record.
uint32_t TavSrvCopySystemRequest(CTavSysChannel* sys, uint8_t* out);
// Hands the reply (written into the block) to the writer: releases
// ".cdr.sem". false when that fails.
bool TavSrvSignalSystemReply(CTavSysChannel* sys);
// The end test of a driver with no active connection: takes every count of
// ".sys.sem" without waiting; true when all 255 were taken (the driver may
// end; they stay taken), else gives back what it took and answers false.
bool TavSrvTryEnd(CTavSysChannel* sys);
// Gives back one client's count of ".sys.sem".
void TavSrvReleaseClientCount(CTavSysChannel* sys);

// The objects of connection `n` of the driver of base name `base`, as the
// driver holds them.
struct TavSrvConnObjects {
  PlatSemaphore mRequest;  // "%s.dx1.%ld.sem"
  PlatSemaphore mReply;    // "%s.dx2.%ld.sem"
  PlatShm mBlock;          // "%s.dxs.%ld.shm"
  int32_t mNumber = 0;
  char mBaseName[kTavMaxBaseName + 1] = {};
};
// Creates connection n's objects fresh (a name left over from an earlier
// driver is removed first, so no stale count stands). The mapping has
// `mappingSize` bytes: the record block alone, or kTavConnMappingSize with
// the watch area, whose shared mutex is then set up. Raises 45086; on
// failure nothing stays created.
void TavSrvCreateConnection(const char* base, int32_t n, TavSrvConnObjects* out,
                            uint32_t mappingSize = kTavConnBlockSize);
// Closes the objects and removes their names (the connection's end).
void TavSrvEndConnection(TavSrvConnObjects* objects) noexcept;
// Waits up to `timeoutMs` for a request on the connection watching the
// client process.
TavSrvWait TavSrvWaitConnectionRequest(TavSrvConnObjects* objects, const PlatProcess& client,
                                       uint32_t timeoutMs);
// The request copied out of the block into `out` (kTavConnBlockSize
// bytes): its length, or 0 when the block holds no sound record.
uint32_t TavSrvCopyConnectionRequest(TavSrvConnObjects* objects, uint8_t* out);
// Releases the reply semaphore. false when that fails.
bool TavSrvSignalConnectionReply(TavSrvConnObjects* objects);

// Sends sub-request 17 for a client that died, through the writer protocol
// of the system channel (taking the gate, reclaiming it from a dead holder,
// waiting for the listener's reply), and gives back that client's count of
// ".sys.sem". Does nothing when the record lacks an object; never raises.
// With `returnCount` false the dead client's count is not given back (its
// process lives on and returns the count itself when it closes its channel).
void TavNotifySystem(CTavSysChannel* sys, bool returnCount = true) noexcept;
