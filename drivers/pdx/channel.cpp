// Paradox driver: the request buffer and its file and shared-memory
// transports.
#include "drivers/pdx/channel.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"

namespace {

constexpr TavConditionCode kCommunication = 0xB01D;
// The data bytes read together with the header: a reply of a row or a
// status fits, a longer one takes a second read.
constexpr uint32_t kTavPdxFirstRead = 4064;

// Numbers that make the names of a process's channels unique.
std::atomic<uint32_t> gChannelSerial{0};

}  // namespace

// --- CTavPdxChannel -------------------------------------------------------------

void CTavPdxChannel::SetWord(int32_t i, uint32_t value) {
  if (!mBuffer || i < 0 || i >= 8) return;
  for (int k = 0; k < 4; ++k) mBuffer[4 * i + k] = static_cast<uint8_t>(value >> (8 * k));
}

uint32_t CTavPdxChannel::GetWord(int32_t i) const {
  if (!mBuffer || i < 0 || i >= 8) return 0;
  const uint8_t* p = mBuffer + 4 * i;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void CTavPdxChannel::SetDataLength(int32_t n) {
  if (n < 0 || n > DataCapacity()) return;
  SetWord(kTavPdxWordLength, static_cast<uint32_t>(n));
}

void CTavPdxChannel::Scrub(int32_t offset, int32_t count) {
  if (!mBuffer || offset < 0 || count <= 0 || offset >= DataCapacity()) return;
  if (count > DataCapacity() - offset) count = DataCapacity() - offset;
  memset(mBuffer + kTavPdxHeaderSize + offset, 0, static_cast<size_t>(count));
}

void CTavPdxChannel::CheckLength(uint32_t length, int64_t available) const {
  if (length > static_cast<uint32_t>(DataCapacity()) || (available >= 0 && length > available))
    TavRaise(kCommunication);
}

// --- CTavPdxFileChannel ----------------------------------------------------------

CTavPdxFileChannel::~CTavPdxFileChannel() {
  TavFree(mBuffer);
  mBuffer = nullptr;
  if (mFile.IsOpen()) {
    mFile.Close();
    uint32_t error = 0;
    PlatDeleteFile(mPath, &error);
  }
  if (mDirHold >= 0) PlatIpcReleaseRuntimeDir(mDirHold);
}

int CTavPdxFileChannel::Create() {
  if (mBuffer) return TavRaise(kTavErrInternal);
  char directory[kPlatMaxPath + 1];
  uint32_t error = 0;
  // The directory is held while the file is in it: the last holder of a
  // namespace's directory removes it.
  mDirHold = PlatIpcHoldRuntimeDir(directory, sizeof directory, &error);
  if (mDirHold < 0) return TavRaise(kTavErrInternal);
  for (int attempt = 0; !mFile.IsOpen(); ++attempt) {
    const uint32_t serial = gChannelSerial.fetch_add(1);
    const int n = snprintf(mPath, sizeof mPath, "%s/tav%d-%u.pdx", directory, PlatCurrentPid(), serial);
    if (n < 0 || static_cast<size_t>(n) >= sizeof mPath) return TavRaise(kTavErrInternal);
    // Created here or not at all: a file someone else made under the name
    // is never taken over.
    if (mFile.Open(mPath, kPlatOpenWrite | kPlatOpenCreateNew | kPlatOpenPrivate, &error)) break;
    if (error != 80 || attempt > 100) {
      mPath[0] = '\0';
      return TavRaise(kTavErrInternal);
    }
  }
  // The file holds the whole buffer from the start (zeros): a read of a
  // reply never meets the file's end before the bytes it may take, and no
  // write grows the file.
  if (!mFile.Truncate(kTavPdxBufferSize, &error)) return TavRaise(kTavErrInternal);
  mBuffer = static_cast<uint8_t*>(TavAlloc(kTavPdxBufferSize));
  if (!mBuffer) return TavRaise(kTavErrNoMemory);
  mSize = kTavPdxBufferSize;
  return 0;
}

void CTavPdxFileChannel::Descriptor(char* out, int32_t size) {
  if (!out || size <= 0) return;
  const size_t length = strlen(mPath);
  if (static_cast<size_t>(size) <= length + 3) {
    out[0] = '\0';
    return;
  }
  snprintf(out, static_cast<size_t>(size), "F %s", mPath);
}

void CTavPdxFileChannel::Lock() {
  uint32_t error = 0;
  while (!mFile.TryLock(kTavPdxChannelLock, 1, &error)) {
    if (error != kPlatErrLockViolation) TavRaise(kTavErrInternal);
  }
  mLocked = true;
}

void CTavPdxFileChannel::Unlock() {
  if (!mLocked) return;
  uint32_t error = 0;
  mFile.Unlock(kTavPdxChannelLock, 1, &error);
  mLocked = false;
}

void CTavPdxFileChannel::Write() {
  if (!mBuffer || !mFile.IsOpen()) return;
  uint32_t length = DataLength();
  if (length > static_cast<uint32_t>(DataCapacity())) length = 0;
  // No lock: the companion touches the file only while it serves the
  // message that follows, and the exchange waits for its answer.
  uint32_t error = 0;
  const bool ok = mFile.Seek(0, 0, nullptr, &error) &&
                  mFile.Write(mBuffer, static_cast<uint32_t>(kTavPdxHeaderSize) + length, &error);
  if (!ok) TavRaise(kTavErrInternal);
}

void CTavPdxFileChannel::Read(TavPdxReadMode mode) {
  if (!mBuffer || !mFile.IsOpen()) return;
  // While the start waits the companion may be writing its announcement:
  // that read takes the lock. A reply is read after the companion answered
  // the message, when it no longer touches the file.
  const bool waiting = mode == TavPdxReadMode::kWaiting;
  if (waiting) Lock();
  uint32_t error = 0;
  uint32_t got = 0;
  TavConditionCode failure = 0;
  // The header and the first bytes of the data in one read, aside: a
  // damaged header must not overwrite the buffer's own before it is
  // checked. The reads' counts tell how much the file holds: no size is
  // asked.
  uint8_t head[kTavPdxHeaderSize + kTavPdxFirstRead];
  if (!mFile.Seek(0, 0, nullptr, &error) || !mFile.Read(head, sizeof head, &got, &error)) {
    failure = kTavErrInternal;
  } else if (got < kTavPdxHeaderSize) {
    if (!waiting) failure = kCommunication;
  } else {
    const uint32_t length = head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<uint32_t>(head[7]) << 24);
    const uint32_t have = got - kTavPdxHeaderSize;
    if (length > static_cast<uint32_t>(DataCapacity())) {
      if (!waiting) failure = kCommunication;
    } else if (length <= have) {
      memcpy(mBuffer + kTavPdxHeaderSize, head + kTavPdxHeaderSize, length);
      memcpy(mBuffer, head, kTavPdxHeaderSize);
    } else if (have < kTavPdxFirstRead) {
      // The file ended before the data did.
      if (!waiting) failure = kCommunication;
    } else {
      // The rest straight into the data area, which is the buffer's own
      // until the header below says the reply is whole.
      memcpy(mBuffer + kTavPdxHeaderSize, head + kTavPdxHeaderSize, have);
      if (!mFile.Read(mBuffer + kTavPdxHeaderSize + have, length - have, &got, &error)) {
        failure = kTavErrInternal;
      } else if (got < length - have) {
        if (!waiting) failure = kCommunication;
      } else {
        memcpy(mBuffer, head, kTavPdxHeaderSize);
      }
    }
  }
  if (waiting) Unlock();
  if (failure) TavRaise(failure);
}

void CTavPdxFileChannel::Scrub(int32_t offset, int32_t count) {
  CTavPdxChannel::Scrub(offset, count);
  if (!mBuffer || !mFile.IsOpen() || offset < 0 || count <= 0 || offset >= DataCapacity()) return;
  if (count > DataCapacity() - offset) count = DataCapacity() - offset;
  Lock();
  uint32_t error = 0;
  int64_t size = 0;
  bool ok = mFile.Size(&size, &error);
  // Only bytes the file holds: the rest was never written.
  const int64_t from = kTavPdxHeaderSize + static_cast<int64_t>(offset);
  int64_t n = ok && size > from ? size - from : 0;
  if (n > count) n = count;
  if (n > 0) {
    ok = mFile.Seek(from, 0, nullptr, &error) &&
         mFile.Write(mBuffer + from, static_cast<uint32_t>(n), &error);
  }
  Unlock();
  if (!ok) TavRaise(kTavErrInternal);
}

// --- CTavPdxMemChannel ------------------------------------------------------------

CTavPdxMemChannel::~CTavPdxMemChannel() {
  mShm.Close();
  mBuffer = nullptr;
  Forget();
}

int CTavPdxMemChannel::Create() {
  if (mBuffer) return TavRaise(kTavErrInternal);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A number the companion reads back in decimal: the process and a
    // serial, never 0.
    const uint32_t serial = gChannelSerial.fetch_add(1);
    mNumber = (static_cast<uint32_t>(PlatCurrentPid()) * 64u + (serial & 63u)) % 2000000000u + 1u;
    snprintf(mName, sizeof mName, "tavpdx16.%u", mNumber);
    bool created = false;
    uint32_t error = 0;
    if (!mShm.Open(mName, kTavPdxBufferSize, &created, &error)) continue;
    if (!created) {
      // Someone else's object: left alone.
      mShm.Close();
      continue;
    }
    mNamed = true;
    mBuffer = mShm.View();
    mSize = kTavPdxBufferSize;
    memset(mBuffer, 0, kTavPdxBufferSize);
    return 0;
  }
  mNumber = 0;
  mName[0] = '\0';
  return 1;
}

void CTavPdxMemChannel::Descriptor(char* out, int32_t size) {
  if (!out || size <= 0) return;
  snprintf(out, static_cast<size_t>(size), "M %u", mNumber);
}

void CTavPdxMemChannel::Read(TavPdxReadMode mode) {
  if (!mBuffer || mode != TavPdxReadMode::kReply) return;
  CheckLength(DataLength(), -1);
}

void CTavPdxMemChannel::Forget() {
  if (!mNamed) return;
  PlatShmUnlink(mName);
  mNamed = false;
}
