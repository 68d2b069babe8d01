// Driver framework: the server process of a driver program — main routine,
// window, listener, connection threads, Win32s window requests and the trace
// console. See srvmain.h.
#include "tav/protocol/server/srvmain.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "tav/foundation/cancel.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/server/dispatch.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/hooks.h"

namespace {

constexpr size_t kNameSize = kPlatMaxObjectName + 1;
constexpr int32_t kConnectionArea = 10;  // conditions of the areas of connect and end
// The connection thread tests the client's connecting thread this often
// while no request comes (a request is served at once whatever the step).
constexpr uint32_t kWatchStepMs = 200;
constexpr int kConsoleLines = 25;
constexpr int kConsoleColumns = 80;

// ---------------------------------------------------------------------------
// Process state
// ---------------------------------------------------------------------------

// One connection of the window transport (Win32s); the packet carries the id
// (word 2) and the token (word 3), which must match.
struct WndConnection {
  CTavSrvWndChannel* mChannel = nullptr;  // owns the root node
  CTavDriverServer* mServer = nullptr;
  uint32_t mToken = 0;
};

struct ServerState {
  PlatWindowId mWindow = 0;
  CTavIpcEnv* mEnv = nullptr;
  char mBase[kTavMaxBaseName + 1] = {};
  std::atomic<bool> mEnding{false};    // the window is being destroyed by the process itself
  std::atomic<int32_t> mThreads{0};    // live connection threads
  std::map<uint32_t, WndConnection> mWnd;  // main thread only
  uint32_t mNextWnd = 0;
};

ServerState& Server() {
  static ServerState* state = new ServerState;  // lives to the process's end
  return *state;
}

// Open connections of the shared-memory transport by handle. The listener
// finds a connection here for a disconnect and writes into its block under
// the lock; a connection thread leaves the map under the lock before it ends
// anything, so the record stays valid while the listener uses it.
std::mutex gConnMutex;
std::map<uint32_t, TavSrvConnection*>& Connections() {
  static auto* map = new std::map<uint32_t, TavSrvConnection*>;
  return *map;
}

// The holder table of ".sys.sem" counts, mapped by the listener.
PlatShm& Holders() {
  static auto* shm = new PlatShm;
  return *shm;
}

void SetCurrentArea(CTavDDA* area) { TavSetThreadSlot(1, area); }

void WriteCode(uint8_t* block, uint32_t capacity, TavConditionCode code) {
  CTavMessage m;
  m.Attach(block, capacity);
  m.PutLong(2, static_cast<int32_t>(code));
}

void WriteEndRequest(uint8_t* block) {
  CTavMessage m;
  m.Attach(block, kTavConnBlockSize);
  m.PutLong(0, kTavProtocolVersion);
  m.PutLong(3, kTavSysDisconnect);
}

// ---------------------------------------------------------------------------
// The watch mutex of a connection
// ---------------------------------------------------------------------------

void* WatchMutex(const TavSrvConnObjects& objects) { return objects.mBlock.View() + kTavConnWatchOffset; }

// true when the client's connecting thread has ended. *seenHeld records that
// the client has taken the mutex once (before that a free mutex means only
// that the client has not locked it yet, or does not watch this way).
bool ClientThreadEnded(const TavSrvConnObjects& objects, bool* seenHeld) {
  switch (PlatSharedMutexLock(WatchMutex(objects), 0)) {
    case PlatLockResult::kOwnerDied:
      PlatSharedMutexUnlock(WatchMutex(objects));
      return true;
    case PlatLockResult::kLocked:
      // Free again after it was held: the client let it go at its end.
      PlatSharedMutexUnlock(WatchMutex(objects));
      return *seenHeld;
    case PlatLockResult::kTimedOut:
      *seenHeld = true;
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Connection records
// ---------------------------------------------------------------------------

TavSrvConnection* NewConnection() {
  void* memory = TavAlloc(sizeof(TavSrvConnection));
  return memory ? new (memory) TavSrvConnection : nullptr;
}

// Everything the record holds is ended and the record freed. The driver
// server is deleted without Term (the caller terms it first when it was
// initialised). Never raises.
void FreeConnection(TavSrvConnection* c) noexcept {
  if (!c) return;
  TavSrvEndConnection(&c->mObjects);
  c->mClient.Close();
  delete c->mRoot;
  c->mRoot = nullptr;
  delete c->mServer;
  c->mServer = nullptr;
  TavSysChannelRelease(c->mSys);
  c->mSys = nullptr;
  c->~TavSrvConnection();
  TavFree(c);
}

// ---------------------------------------------------------------------------
// Trace console
// ---------------------------------------------------------------------------

struct Console {
  std::mutex mMutex;
  char mLines[kConsoleLines][kConsoleColumns + 1] = {};
  int mCurrent = kConsoleLines - 1;
  int mColumn = 0;
  bool mReady = false;
};

Console& TheConsole() {
  static auto* console = new Console;
  return *console;
}

void ConsoleInit(Console& c) {
  for (auto& line : c.mLines) line[0] = '\0';
  c.mCurrent = kConsoleLines - 1;
  c.mColumn = 0;
  c.mReady = true;
}

void Mirror(const char* text, size_t size) {
  if (size == 0 || !TavDebugEnabled()) return;
  fwrite(text, 1, size, stderr);
}

// ---------------------------------------------------------------------------
// Holder table
// ---------------------------------------------------------------------------

// Gives back the counts of holders that ended without a connection of
// theirs open. Answers how many were given back.
int32_t ReclaimDeadHolders(CTavSysChannel* sys) {
  PlatShm& holders = Holders();
  if (!holders.IsOpen()) return 0;
  int32_t reclaimed = 0;
  for (int32_t i = 0; i < kTavSysSemMaximum; ++i) {
    auto word = TavIpcWord(holders.View(), static_cast<uint32_t>(4 * i));
    uint32_t pid = word.load();
    if (pid == 0 || PlatProcessAlive(static_cast<int32_t>(pid))) continue;
    {
      // A dead client with a connection still open is its connection
      // thread's to settle (it clears the slot and returns the count).
      std::lock_guard<std::mutex> lock(gConnMutex);
      bool open = false;
      for (const auto& entry : Connections()) {
        if (entry.second->mClientPid == static_cast<int32_t>(pid)) open = true;
      }
      if (open) continue;
      if (!word.compare_exchange_strong(pid, 0)) continue;
    }
    TavSrvReleaseClientCount(sys);
    ++reclaimed;
  }
  return reclaimed;
}

void OpenHolderTable(const char* base) {
  char name[kNameSize];
  if (!TavIpcObjectName(base, kTavHolderSuffix, name, sizeof name)) return;
  PlatShmUnlink(name);  // a leftover of an earlier driver of this name
  bool created = false;
  uint32_t error = 0;
  if (!Holders().Open(name, kTavHolderTableSize, &created, &error) || !created) Holders().Close();
}

void RemoveHolderTable(const char* base) {
  char name[kNameSize];
  Holders().Close();
  if (TavIpcObjectName(base, kTavHolderSuffix, name, sizeof name)) PlatShmUnlink(name);
}

// The end of the process: what the window's destroy does. Never returns.
[[noreturn]] void EndProcess() {
  ServerState& s = Server();
  // Connection threads that are ending finish their last steps first.
  for (int i = 0; i < 100 && s.mThreads.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TavTry([] { TavDriverShutdown(); }, [](TavConditionCode) {});
  RemoveHolderTable(s.mBase);
  delete s.mEnv;  // removes the driver's names and frees its liveness lock
  s.mEnv = nullptr;
  TavLibStop();
  fflush(stderr);
  // Threads may still be blocked in waits: no static destructors under them.
  _exit(0);
}

// ---------------------------------------------------------------------------
// Listener: the sub-requests
// ---------------------------------------------------------------------------

void WriteSystemCode(CTavSysChannel* sys, TavConditionCode code) {
  WriteCode(sys->mSysShm.View(), kTavSysRecordCapacity, code);
}

// Connect: answers true when a connection was made (the reply is written).
bool ServeConnect(CTavSysChannel* sys, CTavMessage& in, int32_t counter, uint32_t* handle) {
  TavSrvConnection* made = nullptr;
  CTavDDA area;
  TavConditionCode code = TavTry(
      [&]() -> TavConditionCode {
        if (TavStartupCode() != 0) TavRaise(TavStartupCode());
        area.Create(kConnectionArea);
        SetCurrentArea(&area);
        made = NewConnection();
        made->mRoot = new CTavSrvHandle(nullptr);
        uint32_t pid = 0;
        uint32_t thread = 0;
        if (!in.Find(11) || !in.GetULong(11, &pid) || !in.Find(12) || !in.GetULong(12, &thread)) {
          TavRaise(kTavErrInternal);
        }
        uint32_t error = 0;
        if (pid == 0 || pid > 0x7FFFFFFFu || !made->mClient.Open(static_cast<int32_t>(pid), &error)) {
          TavRaise(kTavErrIpcOs);
        }
        made->mClientPid = static_cast<int32_t>(pid);
        const int32_t n = counter + 1;
        TavSrvCreateConnection(sys->mBaseName, n, &made->mObjects, kTavConnMappingSize);
        made->mServer = new CTavDriverServer;
        made->mServer->Init(&area);
        TavSysChannelAddRef(sys);
        made->mSys = sys;
        made->mHandle = static_cast<uint32_t>(n);
        *handle = made->mHandle;
        {
          std::lock_guard<std::mutex> lock(gConnMutex);
          Connections()[made->mHandle] = made;
        }
        try {
          Server().mThreads.fetch_add(1);
          std::thread(TavConnectionThread, made).detach();
        } catch (const std::system_error&) {
          Server().mThreads.fetch_sub(1);
          std::lock_guard<std::mutex> lock(gConnMutex);
          Connections().erase(made->mHandle);
          TavRaise(kTavErrInternal);
        }
        return 0;
      },
      [](TavConditionCode c) { return c == 0 ? kTavErrInternal : c; });
  SetCurrentArea(nullptr);
  if (code != 0) {
    if (made) {
      if (made->mServer) {
        // Init may have made the module: end it in an area of its own.
        CTavDDA endArea;
        TavTry(
            [&] {
              endArea.Create(kConnectionArea);
              SetCurrentArea(&endArea);
              made->mServer->Term(&endArea);
            },
            [](TavConditionCode) {});
        SetCurrentArea(nullptr);
      }
      FreeConnection(made);
    }
    WriteSystemCode(sys, code);
    return false;
  }
  CTavMessage m;
  m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
  m.PutLong(0, kTavProtocolVersion);
  // The connection's thread may already have ended it: only the handle
  // (which is also its number) is used here.
  m.PutULong(11, *handle);
  m.PutULong(12, static_cast<uint32_t>(PlatCurrentPid()));
  m.PutULong(13, 0);
  m.PutULong(14, *handle);
  return true;
}

// Disconnect: hands the end request to the connection's thread.
void ServeDisconnect(CTavSysChannel* sys, CTavMessage& in) {
  uint32_t handle = 0;
  if (!in.Find(11) || !in.GetULong(11, &handle)) {
    WriteSystemCode(sys, kTavErrInternal);
    return;
  }
  std::lock_guard<std::mutex> lock(gConnMutex);
  auto it = Connections().find(handle);
  if (it == Connections().end()) {
    WriteSystemCode(sys, kTavErrInternal);
    return;
  }
  // The client waits in its disconnect exchange: its block is free.
  TavSrvConnection* c = it->second;
  WriteEndRequest(c->mObjects.mBlock.View());
  uint32_t error = 0;
  if (!c->mObjects.mRequest.Release(1, nullptr, &error)) {
    WriteSystemCode(sys, kTavErrIpcOs);
    return;
  }
  CTavMessage m;
  m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
  m.PutLong(0, kTavProtocolVersion);
}

}  // namespace

void TavListenerThread(CTavSysChannel* sys) {
  if (!sys) return;
  OpenHolderTable(sys->mBaseName);
  bool ready = TavTry(
      [&] {
        TavSrvListenerReady(sys);
        return true;
      },
      [](TavConditionCode) { return false; });
  if (!ready) {
    TavSysChannelRelease(sys);
    return;
  }
  uint32_t step = kTavIpcWaitStepMs;
  if (const char* text = getenv("TAV_TEST_IDLE_MS")) {
    // Tests shorten the quiet wait; anything but 1 to 5000 keeps 5000 ms.
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9' && value <= kTavIpcWaitStepMs; ++p) value = value * 10 + (*p - '0');
    if (value >= 1 && value <= kTavIpcWaitStepMs) step = value;
  }
  int32_t counter = 0;
  int32_t active = -1;  // -1: no connection made yet
  uint8_t* request = nullptr;
  TavTry([&] { request = static_cast<uint8_t*>(TavAlloc(kTavSysRecordCapacity)); }, [](TavConditionCode) {});
  while (request) {
    TavSrvWait r = TavSrvWaitSystemRequest(sys, step);
    if (r == TavSrvWait::kFailed) break;
    if (r != TavSrvWait::kRequest) {
      if (ReclaimDeadHolders(sys) > 0 && active == -1) active = 0;
      if (active == 0) {
        if (TavSrvTryEnd(sys)) {
          // The window's destroy ends the process.
          size_t replySize = 0;
          int64_t result = 0;
          uint32_t error = 0;
          if (!PlatSendMessage(Server().mWindow, kPlatWmDestroy, 0, 0, nullptr, 0, nullptr, 0, &replySize, &result,
                               &error)) {
            EndProcess();
          }
          // The main thread is ending the process: touch nothing more.
          return;
        }
        active = 0;
      }
      continue;
    }
    uint32_t size = TavSrvCopySystemRequest(sys, request);
    CTavMessage in;
    int32_t version = 0;
    int32_t sub = -1;
    if (size == 0 || !in.AttachRecord(request, size) || !in.Find(0) || !in.GetLong(0, &version) ||
        version != kTavProtocolVersion || !in.Find(3) || !in.GetLong(3, &sub)) {
      WriteSystemCode(sys, kTavErrInternal);
    } else if (sub == kTavSysConnect) {
      uint32_t handle = 0;
      if (ServeConnect(sys, in, counter, &handle)) {
        ++counter;
        active = active == -1 ? 1 : active + 1;
      } else if (active == -1) {
        active = 0;  // a driver whose first connect failed may end
      }
    } else if (sub == kTavSysDisconnect || sub == kTavSysConnectionEnded) {
      if (sub == kTavSysDisconnect) {
        ServeDisconnect(sys, in);
      } else {
        CTavMessage m;
        m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
        m.PutLong(0, kTavProtocolVersion);
      }
      if (active >= 1) --active;
    } else {
      WriteSystemCode(sys, kTavErrInternal);
    }
    TavSrvSignalSystemReply(sys);
  }
  TavFree(request);
  TavSysChannelRelease(sys);
  TavFreeThreadBlock();
}

// ---------------------------------------------------------------------------
// Connection thread
// ---------------------------------------------------------------------------

namespace {

// Serves one request of `size` bytes (copied out of the block) into the
// block. Answers false when the request ends the connection.
bool ServeRequest(TavSrvConnection* c, CTavSrvShmChannel* channel, uint8_t* request, uint32_t size) {
  uint8_t* block = c->mObjects.mBlock.View();
  SetCurrentArea(nullptr);
  channel->AttachInput(request, size, 0);
  channel->AttachOutput(block, kTavConnBlockSize, 0);
  int32_t code = -1;
  TavConditionCode failure = TavServeRequest(channel, &code);
  SetCurrentArea(nullptr);
  // A reply that went anywhere but the block would never be read.
  if (failure == 0 && code != kTavSysDisconnect && channel->Output() != block) failure = kTavErrNoMemory;
  channel->ReleaseOutput();
  channel->AttachOutput(block, kTavConnBlockSize, 0);
  if (failure != 0) TavPutReplyCode(channel, failure);
  // Nothing of the request buffer points into the block past this point.
  channel->AttachInput(nullptr, 0, 0);
  channel->AttachOutput(nullptr, 0, 0);
  return code != kTavSysDisconnect || failure != 0;
}

// What a request's cancellation check looks at: the connection and the
// watch state of its thread; threadGone once the check found the client's
// thread ended.
struct ClientWatch {
  TavSrvConnection* mConnection;
  bool* mSeenHeld;
  bool mThreadGone = false;
  // When the request arrived; cleared at the first ask.
  std::optional<std::chrono::steady_clock::time_point> mArrived = std::chrono::steady_clock::now();
};

// The cancellation check of a request being served (TavSetCancelCheck):
// true when the client process or its connecting thread has ended, so that
// a statement it left running stops within a fraction of a second rather
// than at its end.
bool ClientGone(void* context) {
  auto* watch = static_cast<ClientWatch*>(context);
  // The client was alive when it posted the request: a first ask within a
  // check interval of its arrival takes that as its answer and leaves the
  // look to the next ask, so a short request (a lookup) makes no system
  // call here and a long one is still stopped within two intervals.
  if (watch->mArrived) {
    const bool fresh = std::chrono::steady_clock::now() - *watch->mArrived < std::chrono::milliseconds(kTavCancelCheckMs);
    watch->mArrived.reset();
    if (fresh) return false;
  }
  if (watch->mConnection->mClient.HasEnded()) return true;
  if (!ClientThreadEnded(watch->mConnection->mObjects, watch->mSeenHeld)) return false;
  watch->mThreadGone = true;
  return true;
}

// Ends the connection after its last request (request 1 from the listener or
// written here for a client that ended).
void EndConnection(TavSrvConnection* c, bool processDied, bool threadDied) {
  {
    std::lock_guard<std::mutex> lock(gConnMutex);
    Connections().erase(c->mHandle);
  }
  TavSrvEndConnection(&c->mObjects);
  c->mClient.Close();
  delete c->mRoot;
  c->mRoot = nullptr;
  CTavDDA area;
  TavTry(
      [&] {
        area.Create(kConnectionArea);
        SetCurrentArea(&area);
        c->mServer->Term(&area);
      },
      [](TavConditionCode) {});
  delete c->mServer;
  c->mServer = nullptr;
  SetCurrentArea(nullptr);
  if (processDied) {
    // The dead client's count goes back once, through sub-request 17.
    if (Holders().IsOpen()) TavHolderClear(Holders().View(), c->mClientPid);
    TavNotifySystem(c->mSys);
  } else if (threadDied) {
    TavNotifySystem(c->mSys, false);
  }
}

}  // namespace

void TavConnectionThread(TavSrvConnection* c) {
  if (!c) return;
  uint8_t* request = nullptr;
  CTavSrvShmChannel* channel = nullptr;
  TavTry(
      [&] {
        request = static_cast<uint8_t*>(TavAlloc(kTavConnBlockSize));
        channel = new CTavSrvShmChannel;
      },
      [](TavConditionCode) {});
  bool processDied = false;
  bool threadDied = false;
  if (request && channel) {
    channel->SetContext(c->mServer, c->mRoot);
    bool seenHeld = false;
    for (;;) {
      TavSrvWait r = TavSrvWaitConnectionRequest(&c->mObjects, c->mClient, kWatchStepMs);
      if (r == TavSrvWait::kTimedOut) {
        if (!ClientThreadEnded(c->mObjects, &seenHeld)) continue;
        threadDied = true;
        break;
      }
      if (r != TavSrvWait::kRequest) {
        processDied = true;
        break;
      }
      uint32_t size = TavSrvCopyConnectionRequest(&c->mObjects, request);
      ClientWatch watch{c, &seenHeld};
      TavSetCancelCheck(ClientGone, &watch);
      const bool more = ServeRequest(c, channel, request, size);
      TavSetCancelCheck(nullptr, nullptr);
      if (!more) break;
      TavSrvSignalConnectionReply(&c->mObjects);
      // A client process that ended shows in the next wait; a thread that
      // ended and whose mutex the check took back would not.
      if (watch.mThreadGone) {
        threadDied = true;
        break;
      }
    }
  } else {
    processDied = false;
  }
  delete channel;
  TavFree(request);
  EndConnection(c, processDied, threadDied);
  FreeConnection(c);
  Server().mThreads.fetch_sub(1);
  TavFreeThreadBlock();
}

// ---------------------------------------------------------------------------
// Win32s: window requests
// ---------------------------------------------------------------------------

void TavServeWindowRequest(const PlatWndMessage& message) {
  ServerState& s = Server();
  TavWndPacket packet;
  *message.replySize = 0;
  const bool havePacket = TavWndPacketRead(message.data, message.size, &packet);
  uint32_t replyLength = 0;
  TavConditionCode failure = TavTry(
      [&]() -> TavConditionCode {
        if (!havePacket) TavRaise(kTavErrBadArguments);
        if (packet.mWords[kTavWndVersion] != static_cast<uint32_t>(kTavProtocolVersion)) {
          TavRaise(kTavErrIncompatible);
        }
        packet.mWords[kTavWndError] = 0;
        const uint32_t code = packet.mWords[kTavWndCode];
        if (code == static_cast<uint32_t>(kTavSysConnect)) {
          if (TavStartupCode() != 0) TavRaise(TavStartupCode());
          std::unique_ptr<CTavSrvWndChannel> channel(new CTavSrvWndChannel);
          std::unique_ptr<CTavDriverServer> server(new CTavDriverServer);
          CTavDDA area;
          area.Create(kConnectionArea);
          CTavSrvHandle* root = new CTavSrvHandle(nullptr);
          channel->SetContext(server.get(), root);  // the channel owns the root from here
          SetCurrentArea(&area);
          struct Reset {
            ~Reset() { SetCurrentArea(nullptr); }
          } reset;
          server->Init(&area);
          uint32_t id = ++s.mNextWnd;
          if (id == 0) id = ++s.mNextWnd;
          WndConnection& entry = s.mWnd[id];
          entry.mToken = (id * 2654435761u) | 1u;
          entry.mChannel = channel.release();
          entry.mServer = server.release();
          packet.mWords[kTavWndServerChannel] = id;
          packet.mWords[kTavWndServer] = entry.mToken;
          return 0;
        }
        auto it = s.mWnd.find(packet.mWords[kTavWndServerChannel]);
        const bool valid = it != s.mWnd.end() && it->second.mToken == packet.mWords[kTavWndServer];
        if (code == static_cast<uint32_t>(kTavSysDisconnect)) {
          if (!valid) TavRaise(kTavErrBadArguments);
          WndConnection entry = it->second;
          s.mWnd.erase(it);
          CTavDDA area;
          TavTry(
              [&] {
                area.Create(kConnectionArea);
                SetCurrentArea(&area);
                entry.mServer->Term(&area);
              },
              [](TavConditionCode) {});
          SetCurrentArea(nullptr);
          delete entry.mServer;
          delete entry.mChannel;
          return 0;
        }
        if (!valid) TavRaise(kTavErrInternal);
        CTavSrvWndChannel* channel = it->second.mChannel;
        channel->ReleaseOutput();
        const uint8_t* record = message.data + kTavWndPacketBytes;
        const uint32_t size = static_cast<uint32_t>(message.size - kTavWndPacketBytes);
        uint32_t length = TavIpcRecordLength(record, size);
        if (length == 0) TavRaise(kTavErrInternal);
        channel->AttachInput(record, length, 0);
        struct Detach {
          CTavSrvWndChannel* mChannel;
          ~Detach() { mChannel->AttachInput(nullptr, 0, 0); }
        } detach{channel};
        SetCurrentArea(nullptr);
        TavDispatchRequest(channel, static_cast<int32_t>(code));
        const uint8_t* reply = channel->Output();
        uint32_t replySize = reply ? TavIpcRecordLength(reply, channel->OutputSize()) : 0;
        if (replySize == 0 || replySize > kTavConnBlockSize) TavRaise(kTavErrInternal);
        memcpy(message.reply + kTavWndPacketBytes, reply, replySize);
        replyLength = replySize;
        return 0;
      },
      [](TavConditionCode c) { return c == 0 ? kTavErrInternal : c; });
  SetCurrentArea(nullptr);
  if (failure != 0) replyLength = 0;
  packet.mWords[kTavWndError] = failure;
  TavWndPacketWrite(packet, message.reply);
  *message.replySize = kTavWndPacketBytes + replyLength;
}

// ---------------------------------------------------------------------------
// Window and main routine
// ---------------------------------------------------------------------------

int64_t TavServerWndProc(void*, const PlatWndMessage& message) {
  ServerState& s = Server();
  switch (message.message) {
    case kPlatWmCreate: {
      Console& c = TheConsole();
      std::lock_guard<std::mutex> lock(c.mMutex);
      ConsoleInit(c);
      return 0;
    }
    case kPlatWmDestroy:
      // The process's own Destroy at its end is not a request to end.
      if (!s.mEnding.load()) PlatPostQuit(0);
      return 0;
    case kTavWndRequestMessage:
      if (message.wParam == kTavWndRequestParam && message.data) {
        TavServeWindowRequest(message);
      }
      return 0;
    default:
      return 0;
  }
}

int TavServerMain(int argc, char** argv) {
  ServerState& s = Server();
  if (argc < 1 || !argv || !argv[0] || !argv[0][0]) return 0;
  const char* commandLine = argv[0];
  TavIpcBaseName(commandLine, s.mBase);
  if (s.mBase[0] == '\0') return 0;
  std::string title = std::string("TAV DBMS Server: ") + s.mBase;
  PlatWindow window;
  uint32_t error = 0;
  if (!window.Create(title.c_str(), TavServerWndProc, nullptr, &error)) return 0;
  s.mWindow = window.Id();
  // Shown minimised while debugging: here the console's text goes to
  // standard error instead, and the window stays without a picture.
  if (TavLibStart() && TavStartupCode() == 0) {
    TavTry([] { TavDriverStartup(); }, [](TavConditionCode) {});
  }
  s.mEnv = new CTavIpcEnv;
  bool started = TavTry(
      [&] {
        if (s.mEnv->Win32s()) {
          TavSetServerWindow(window.Id());
        } else {
          TavSetServeRoutine(TavListenerThread);
        }
        TavStartServerIpc(s.mEnv, commandLine);
        return true;
      },
      [](TavConditionCode) { return false; });
  if (!started) {
    TavTry([] { TavDriverShutdown(); }, [](TavConditionCode) {});
    delete s.mEnv;
    s.mEnv = nullptr;
    return 0;
  }
  window.RunLoop();
  s.mEnding.store(true);
  window.Destroy();
  EndProcess();
}

// ---------------------------------------------------------------------------
// Trace console
// ---------------------------------------------------------------------------

void TavConsoleWrite(const char* text) {
  if (!text) return;
  Console& c = TheConsole();
  std::lock_guard<std::mutex> lock(c.mMutex);
  if (!c.mReady) ConsoleInit(c);
  std::string out;
  for (const char* p = text; *p; ++p) {
    char ch = *p;
    char* line = c.mLines[c.mCurrent];
    switch (ch) {
      case '\b':
        if (c.mColumn > 0) {
          --c.mColumn;
          line[c.mColumn] = ' ';
          out += "\b \b";
        }
        break;
      case '\t':
        break;
      case '\n':
        c.mColumn = 0;
        c.mCurrent = (c.mCurrent + 1) % kConsoleLines;
        c.mLines[c.mCurrent][0] = '\0';
        out += '\n';
        break;
      case '\r':
        c.mColumn = 0;
        out += '\r';
        break;
      default:
        if (c.mColumn < kConsoleColumns) {
          size_t length = strlen(line);
          for (size_t i = length; i < static_cast<size_t>(c.mColumn); ++i) line[i] = ' ';
          line[c.mColumn] = ch;
          if (static_cast<size_t>(c.mColumn) >= length) line[c.mColumn + 1] = '\0';
          ++c.mColumn;
          out += ch;
        }
        break;
    }
  }
  Mirror(out.data(), out.size());
}

void TavTrace(const char* format, ...) {
  if (!format || !TavDebugEnabled()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = strnlen(buffer, sizeof buffer);
  const char* p = buffer;
  char piece[kConsoleColumns + 2];
  while (length > static_cast<size_t>(kConsoleColumns)) {
    memcpy(piece, p, kConsoleColumns);
    piece[kConsoleColumns] = '\n';
    piece[kConsoleColumns + 1] = '\0';
    TavConsoleWrite(piece);
    p += kConsoleColumns;
    length -= kConsoleColumns;
  }
  TavConsoleWrite(p);
}
