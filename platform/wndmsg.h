// Operating-system layer: windows and synchronous window messages between
// the processes of one user.
//
// A window is a named endpoint served by a message loop on the thread that
// created it. "Sending" a message is a synchronous exchange of
// {message, wParam, lParam} plus up to kPlatMaxWndData bytes that travel with
// it; the sender waits for the window procedure's answer and the bytes it
// returns. Where the Windows-era design passed an address between programs,
// the bytes themselves travel: no side ever takes an address from its peer.
// Failures are Windows error numbers; nothing raises.
#pragma once

#include <cstddef>
#include <cstdint>

// Window handle: nonzero, unique among the live windows of the user.
using PlatWindowId = uint32_t;

// The most bytes that travel with one message, either way (a record of
// 65536 bytes and a small header).
inline constexpr size_t kPlatMaxWndData = 65536 + 256;

// Message numbers of the layer (others are the caller's own).
inline constexpr uint32_t kPlatWmCreate = 0x0001;   // first message a new window gets, on its thread
inline constexpr uint32_t kPlatWmDestroy = 0x0002;  // the window is being destroyed
inline constexpr uint32_t kPlatWmQuit = 0x0012;     // never delivered: ends the loop
inline constexpr uint32_t kPlatWmUser = 0x0400;     // the first private message number

// Error numbers of this layer.
inline constexpr uint32_t kPlatErrInvalidWindow = 1400;  // no such window (or it went away)
inline constexpr uint32_t kPlatErrClassExists = 1410;    // a window of that title exists

// One message as the window procedure sees it. `data` and `size` are the
// bytes that came with it (valid during the call only). `reply` has room for
// kPlatMaxWndData bytes; the procedure sets *replySize to the bytes it
// returns (0 by default).
struct PlatWndMessage {
  PlatWindowId window;
  uint32_t message;
  uint64_t wParam;
  uint64_t lParam;
  const uint8_t* data;
  size_t size;
  uint8_t* reply;
  size_t* replySize;
  int32_t senderPid;  // the sending process (checked by the layer to be of our uid)
};

using PlatWndProc = int64_t (*)(void* context, const PlatWndMessage& message);

// A window owned by the thread that creates it. Moves, never copies.
// REQUIRES: Destroy, RunLoop and PumpMessages run on the creating thread
// (the procedure may call them, also Destroy from inside a message: that
// message is still answered). A procedure that unwinds by an exception
// answers nothing: its sender gets 1400.
class PlatWindow {
 public:
  PlatWindow() = default;
  ~PlatWindow();  // Destroy
  PlatWindow(const PlatWindow&) = delete;
  PlatWindow& operator=(const PlatWindow&) = delete;
  // Moving hands the live window over (the target's own window is destroyed
  // first); it stays bound to the thread that created it.
  PlatWindow(PlatWindow&& other) noexcept;
  PlatWindow& operator=(PlatWindow&& other);

  // Creates the window titled `title` (UTF-8, at most 127 bytes, no '/'),
  // findable by PlatFindWindow from now on, and delivers kPlatWmCreate to
  // `proc` before returning. A title held by a live window gives 1410; one
  // left by a window whose process died is taken over.
  bool Create(const char* title, PlatWndProc proc, void* context, uint32_t* error);
  // Delivers kPlatWmDestroy (when created), removes the window's name and
  // refuses further messages (senders get 1400). Nothing when not created.
  void Destroy();
  PlatWindowId Id() const { return mId; }

  // Runs the message loop on the creating thread: serves messages one at a
  // time until PlatPostQuit is called on this thread (answers its code) or
  // the window is destroyed (answers 0).
  int32_t RunLoop();
  // Serves the messages that are waiting, or waits up to `timeoutMs` for
  // one; answers the number served. For loops that do other work too.
  //
  // A wait for the next message (RunLoop, and PumpMessages with a timeout)
  // first looks for one without sleeping, for the window's spin window
  // (PlatSpinWindow, on the monotonic clock, adapted to how long the
  // messages took to come), then sleeps: a sender that sends again at once
  // is served without a wake-up, while an idle window soon sleeps at once
  // and uses no CPU.
  int32_t PumpMessages(uint32_t timeoutMs);

 private:
  struct Body;
  Body* mBody = nullptr;
  PlatWindowId mId = 0;
};

// Ends the calling thread's RunLoop with `code` after the message being
// served (if any) returns. Posted outside a loop, it ends the next RunLoop
// of the thread at once.
void PlatPostQuit(int32_t code);

// The live window titled `title`: 0 when there is none.
PlatWindowId PlatFindWindow(const char* title);

// Sends a message and waits for the answer. `data`/`size` travel with it
// (size at most kPlatMaxWndData, else 87); the procedure's returned bytes are
// copied into `reply` (capacity `replyCapacity`; more than that gives 122 and
// no result, with the count needed in *replySize) and their count into
// *replySize. *result is the procedure's answer. A window of the calling
// thread is served directly (as the procedure called in place); any other
// is served by its own thread's loop, in the order its senders' messages
// arrive, while the caller waits without a time limit: first looking for
// the answer without sleeping for its connection's spin window
// (PlatSpinWindow, adapted to how long the window took to answer), then
// blocked. The thread's connection to a window carries its messages in
// memory both processes map once the window took it (the first send offers
// it), the socket waking a side that sleeps. A window that is
// destroyed before answering, or whose process ends first, gives 1400 (so
// does window 0). Refused (5) when the window belongs to another uid.
bool PlatSendMessage(PlatWindowId window, uint32_t message, uint64_t wParam, uint64_t lParam,
                     const uint8_t* data, size_t size, uint8_t* reply, size_t replyCapacity,
                     size_t* replySize, int64_t* result, uint32_t* error);
