// tavpdx16: the companion program of the Paradox driver. Started as
// {path, "tavpdx16", descriptor}, it opens the request buffer the descriptor
// names, creates its window, announces the window's number in header word 4
// and answers the driver's messages until the driver destroys the link or
// the process that started it ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/pdx/companion/companion.h"
#include "platform/file.h"
#include "platform/ipc.h"
#include "platform/platform.h"
#include "platform/wndmsg.h"

namespace {

constexpr uint64_t kMessageParam = 0x5A7E;
constexpr uint64_t kChannelLock = 0x10000;  // the byte the starter locks while it reads our announcement
// The data bytes read together with the header: every request but the
// longest fits.
constexpr uint32_t kFirstRead = 4064;

// Where the request buffer lives: a file both programs open, or shared
// memory both map.
class Channel {
 public:
  // Parses and opens the descriptor; false when it is not one of ours.
  bool Open(const char* descriptor) {
    if (descriptor[0] == 'F' && descriptor[1] == ' ' && descriptor[2] != '\0') {
      uint32_t error = 0;
      if (!mFile.Open(descriptor + 2, kPlatOpenWrite | kPlatOpenPrivate, &error)) return false;
      mBuffer = mOwn;
      return true;
    }
    if (descriptor[0] == 'M' && descriptor[1] == ' ') {
      const char* digits = descriptor + 2;
      if (*digits == '\0' || strlen(digits) > 10) return false;
      for (const char* c = digits; *c; ++c)
        if (*c < '0' || *c > '9') return false;
      std::string name = std::string("tavpdx16.") + digits;
      uint32_t error = 0;
      if (!mShm.OpenExisting(name.c_str(), kPdxBufferSize, &error) || mShm.Size() != kPdxBufferSize) return false;
      mBuffer = mShm.View();
      return true;
    }
    return false;
  }

  uint8_t* Buffer() { return mBuffer; }

  // Takes the buffer from the file (nothing to do for shared memory): the
  // header and the first bytes of the data in one read, the rest of a long
  // request in a second.
  bool Load() {
    if (!mFile.IsOpen()) return true;
    uint32_t error = 0, got = 0;
    uint8_t head[kPdxHeaderSize + kFirstRead];
    // A file shorter than a header leaves the buffer as it was.
    if (!mFile.Seek(0, 0, nullptr, &error) || !mFile.Read(head, sizeof head, &got, &error)) return false;
    if (got < kPdxHeaderSize) return true;
    memcpy(mBuffer, head, kPdxHeaderSize);
    uint32_t length = mBuffer[4] | (mBuffer[5] << 8) | (mBuffer[6] << 16) | (static_cast<uint32_t>(mBuffer[7]) << 24);
    if (length == 0 || length > kPdxDataCapacity) return true;
    const uint32_t have = got - kPdxHeaderSize < length ? got - kPdxHeaderSize : length;
    memcpy(mBuffer + kPdxHeaderSize, head + kPdxHeaderSize, have);
    if (have == length) return true;
    // A file shorter than its data length leaves zeros behind.
    memset(mBuffer + kPdxHeaderSize + have, 0, length - have);
    if (got < sizeof head) return true;
    return mFile.Read(mBuffer + kPdxHeaderSize + have, length - have, &got, &error);
  }

  // Hands the header and `dataBytes` of data back to the file.
  bool Store(size_t dataBytes) {
    if (!mFile.IsOpen()) return true;
    uint32_t error = 0;
    return mFile.Seek(0, 0, nullptr, &error) &&
           mFile.Write(mBuffer, static_cast<uint32_t>(kPdxHeaderSize + dataBytes), &error);
  }

  // Writes header word 4 into the header as the starter left it (a whole
  // header, so that a starter's read of a new file sees it).
  bool Announce(uint32_t number) {
    Lock();
    bool ok = Load();
    mBuffer[16] = static_cast<uint8_t>(number);
    mBuffer[17] = static_cast<uint8_t>(number >> 8);
    mBuffer[18] = static_cast<uint8_t>(number >> 16);
    mBuffer[19] = static_cast<uint8_t>(number >> 24);
    uint32_t error = 0;
    if (ok && mFile.IsOpen())
      ok = mFile.Seek(0, 0, nullptr, &error) && mFile.Write(mBuffer, kPdxHeaderSize, &error);
    Unlock();
    return ok;
  }

  // The byte the starter holds while it reads the file waiting for our
  // announcement, held here while the announcement is written. An exchange
  // needs none: the starter writes the request before its message and reads
  // the reply after the answer, so the file is ours while the message is
  // served. A busy lock is tried again at once.
  void Lock() {
    uint32_t error = 0;
    for (uint32_t tries = 0; !mFile.TryLock(kChannelLock, 1, &error); ++tries) {
      if (error != kPlatErrLockViolation) return;
      if (tries > 100000) PlatFileLockWait(1);
    }
    mLocked = true;
  }
  void Unlock() {
    uint32_t error = 0;
    if (mLocked) mFile.Unlock(kChannelLock, 1, &error);
    mLocked = false;
  }

 private:
  PlatFile mFile;
  PlatShm mShm;
  uint8_t* mBuffer = nullptr;
  uint8_t mOwn[kPdxBufferSize] = {};
  bool mLocked = false;
};

struct Program {
  Channel channel;
  PdxCompanion companion;
  bool done = false;
};

int64_t WindowProc(void* context, const PlatWndMessage& m) {
  auto* program = static_cast<Program*>(context);
  if (m.message == kPlatWmUser && m.wParam == kMessageParam) {
    if (!program->channel.Load()) return 0;
    size_t written = 0;
    program->companion.Answer(program->channel.Buffer(), &written);
    program->channel.Store(written);
    return 1;
  }
  if (m.message == kPlatWmDestroy && m.senderPid != PlatCurrentPid()) {
    program->companion.CloseAll();
    program->done = true;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "tavpdx16") != 0) return 2;
  // Parent first: a starter that ended before we looked is no starter.
  PlatProcess starter;
  uint32_t error = 0;
  if (!starter.Open(PlatParentPid(), &error) || starter.Pid() == 1) return 2;
  static Program program;
  if (!program.channel.Open(argv[2])) return 2;

  int trace = -1;
  if (const char* path = PlatGetEnv("TAVPDX16_TRACE"); path && *path) {
    trace = PlatOpenAppend(path, &error);
    if (trace < 0) return 3;
  }
  program.companion.SetTrace(trace);

  // The window's number is our process identifier: unique among the live
  // companions of the user, and known before the window exists.
  const uint32_t number = static_cast<uint32_t>(PlatCurrentPid());
  char title[64];
  snprintf(title, sizeof title, "tavpdx16.%x", number);
  PlatWindow window;
  if (!window.Create(title, WindowProc, &program, &error)) return 4;
  if (!program.channel.Announce(number)) return 5;

  // The starter is looked at when no message came for a while, and at
  // least every 200 ms while messages keep coming.
  constexpr std::chrono::milliseconds kLook(200);
  auto look = std::chrono::steady_clock::now() + kLook;
  while (!program.done) {
    const bool served = window.PumpMessages(kLook.count()) > 0;
    if (served && std::chrono::steady_clock::now() < look) continue;
    if (starter.HasEnded()) break;
    look = std::chrono::steady_clock::now() + kLook;
  }
  program.companion.CloseAll();
  window.Destroy();
  if (trace >= 0) PlatClose(trace);
  return 0;
}
