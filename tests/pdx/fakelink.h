// Test helper of the tavpdx tests in this process: a link whose exchanges
// go to a window of the test's own (served on a thread of its own), which
// records every message it is sent and answers as the test scripts it. The
// buffer is the test's memory, so replies can be anything a broken peer
// could leave.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/pdx/channel.h"
#include "drivers/pdx/link.h"
#include "platform/platform.h"
#include "platform/wndmsg.h"
#include "tests/pdx/client.h"

namespace pdxtest {

// A buffer in this process's memory: nothing to move, replies checked.
class BufferChannel : public CTavPdxChannel {
 public:
  // A buffer of `size` bytes (a smaller one than the real buffer lets a
  // test fill its data area cheaply).
  explicit BufferChannel(int32_t size = kTavPdxBufferSize) : mOwn(static_cast<size_t>(size)) {
    mBuffer = mOwn.data();
    mSize = size;
  }
  int Create() override { return 0; }
  void Descriptor(char* out, int32_t size) override {
    if (size > 0) out[0] = '\0';
  }
  void Write() override {}
  void Read(TavPdxReadMode mode) override {
    if (mode == TavPdxReadMode::kReply) CheckLength(DataLength(), -1);
  }

 private:
  std::vector<uint8_t> mOwn;
};

class TestLink : public CTavPdxLink {
 public:
  explicit TestLink(CTavPdxChannel* channel) : CTavPdxLink(channel) {}
  using CTavPdxLink::AttachWindow;
  // Records the wait, and whether another thread could take the link
  // meanwhile.
  void Wait(int32_t seconds) override {
    mWaits.push_back(seconds);
    bool free = false;
    std::thread([&] {
      free = Mutex().try_lock();
      if (free) Mutex().unlock();
    }).join();
    if (free) ++mFreeWaits;
  }
  std::vector<int32_t> mWaits;
  int32_t mFreeWaits = 0;
};

class FakeCompanion {
 public:
  struct Seen {
    uint32_t kind;
    uint32_t code;
    Bytes payload;
  };
  // Writes the reply into the buffer (header and data); the default answers
  // status 0 and no fields.
  using Answer = std::function<void(uint8_t* buffer, const Seen& seen)>;

  explicit FakeCompanion(int32_t bufferSize = kTavPdxBufferSize) {
    static std::atomic<int> serial{0};
    snprintf(mTitle, sizeof mTitle, "fakepdx.%d.%d", PlatCurrentPid(), serial++);
    mThread = std::thread([this] { Serve(); });
    std::unique_lock<std::mutex> lock(mMutex);
    mReady.wait(lock, [this] { return mWindowId != 0 || mFailed; });
    mChannel = new BufferChannel(bufferSize);
    mLink = new TestLink(mChannel);
    mLink->AttachWindow(mWindowId);
  }
  ~FakeCompanion() {
    delete mLink;
    size_t replySize = 0;
    int64_t result = 0;
    uint32_t error = 0;
    PlatSendMessage(mWindowId, kQuit, 0, 0, nullptr, 0, nullptr, 0, &replySize, &result, &error);
    mThread.join();
  }

  TestLink* Link() const { return mLink; }
  BufferChannel* Channel() const { return mChannel; }
  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> hold(mMutex);
    mAnswer = std::move(answer);
  }
  std::vector<Seen> Messages() {
    std::lock_guard<std::mutex> hold(mMutex);
    return mSeen;
  }
  // The payloads of the requests seen.
  std::vector<Seen> Requests() {
    std::vector<Seen> out;
    for (const Seen& s : Messages())
      if (s.kind == kTavPdxKindRequest) out.push_back(s);
    return out;
  }
  // Makes the window vanish (the companion died).
  void Vanish() {
    size_t replySize = 0;
    int64_t result = 0;
    uint32_t error = 0;
    PlatSendMessage(mWindowId, kQuit, 0, 0, nullptr, 0, nullptr, 0, &replySize, &result, &error);
    mThread.join();
    mThread = std::thread([] {});
    mWindowId = kGone;
  }

  static void SetWord(uint8_t* buffer, int i, uint32_t v) {
    for (int k = 0; k < 4; ++k) buffer[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  static uint32_t Word(const uint8_t* buffer, int i) {
    const uint8_t* p = buffer + 4 * i;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  // A reply: `status` and `fields` after it.
  static void Reply(uint8_t* buffer, int16_t status, const Bytes& fields = {}) {
    buffer[32] = static_cast<uint8_t>(status);
    buffer[33] = static_cast<uint8_t>(static_cast<uint16_t>(status) >> 8);
    if (!fields.empty()) memcpy(buffer + 34, fields.data(), fields.size());
    SetWord(buffer, 1, static_cast<uint32_t>(2 + fields.size()));
  }

 private:
  static constexpr uint32_t kQuit = kPlatWmUser + 7;
  static constexpr PlatWindowId kGone = 0x7FFFFFF0u;

  static int64_t Proc(void* context, const PlatWndMessage& m) {
    auto* self = static_cast<FakeCompanion*>(context);
    if (m.message == kQuit) {
      PlatPostQuit(0);
      return 0;
    }
    if (m.message != kPlatWmUser || m.wParam != kTavPdxMessageParam) return 0;
    uint8_t* buffer = self->mChannel->Buffer();
    Seen seen{Word(buffer, 5), Word(buffer, 3), {}};
    const uint32_t length = Word(buffer, 1);
    if (length <= static_cast<uint32_t>(self->mChannel->DataCapacity())) seen.payload.assign(buffer + 32, buffer + 32 + length);
    Answer answer;
    {
      std::lock_guard<std::mutex> hold(self->mMutex);
      self->mSeen.push_back(seen);
      answer = self->mAnswer;
    }
    if (seen.kind != kTavPdxKindRequest) {
      SetWord(buffer, 2, 0);
      SetWord(buffer, 1, 0);
    } else if (answer) {
      answer(buffer, seen);
    } else {
      Reply(buffer, 0);
    }
    return 1;
  }

  void Serve() {
    PlatWindow window;
    uint32_t error = 0;
    const bool made = window.Create(mTitle, Proc, this, &error);
    {
      std::lock_guard<std::mutex> hold(mMutex);
      if (made)
        mWindowId = window.Id();
      else
        mFailed = true;
    }
    mReady.notify_all();
    if (made) window.RunLoop();
  }

  char mTitle[64];
  std::thread mThread;
  std::mutex mMutex;
  std::condition_variable mReady;
  PlatWindowId mWindowId = 0;
  bool mFailed = false;
  BufferChannel* mChannel = nullptr;
  TestLink* mLink = nullptr;
  Answer mAnswer;
  std::vector<Seen> mSeen;
};

}  // namespace pdxtest
