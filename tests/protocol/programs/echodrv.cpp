// Test driver of the channel tests: publishes a system channel through
// TavStartServerIpc, serves it as a driver's listener does and echoes
// connection requests; with TAV_PLATFORM=Win32s it serves the window transport.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/wndmsg.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/srvipc.h"

// Requests on a connection (tag 3): 100 echo (reply: marker tag 1 "echo",
// tag 90 the request's length, tag 92 the bytes of request tag 5 when they
// fit), 101 sleep tag 4 ms then echo, 102 exit at once, 103 a reply of
// exactly 65536 bytes. TAV_TEST_IDLE_MS shortens the listener's 5000 ms
// step; TAV_TEST_ECHO_SOCKET names a Unix socket on which the driver also
// answers one byte with one byte (a benchmark baseline).

namespace {

constexpr int32_t kEcho = 100;
constexpr int32_t kSleep = 101;
constexpr int32_t kExit = 102;
constexpr int32_t kBigReply = 103;

// gQuit is written and read under gQuitMutex, and main waits with it as predicate, so a Quit()
// that runs before main reaches its wait is not lost.
std::mutex gQuitMutex;
std::condition_variable gQuitCv;
bool gQuit = false;

void Quit() {
  std::lock_guard<std::mutex> lock(gQuitMutex);
  gQuit = true;
  gQuitCv.notify_all();
}

// Parsing stops at the first character that is not a digit, so "250ms" gives 250. An unset
// variable, a leading sign or space, zero, or a value beyond 32 bits gives the fallback.
uint32_t EnvMs(const char* name, uint32_t fallback) {
  const char* text = getenv(name);
  uint32_t value = 0;
  if (text && std::from_chars(text, text + strlen(text), value).ec == std::errc() && value > 0) return value;
  return fallback;
}

// Answers a request record of `size` bytes into out (65536 bytes): the reply
// length. *exitNow asks the caller to end the process at once.
uint32_t Serve(const uint8_t* request, uint32_t size, uint8_t* out, bool* exitNow) {
  CTavMessage in;
  in.AttachRecord(request, size);
  CTavMessage reply;
  reply.Attach(out, kTavConnBlockSize);
  int32_t version = 0;
  int32_t code = 0;
  TavConditionCode failure = 0;
  // The order of the checks decides the code: a record without tag 0 is malformed, a wrong version
  // is reported as incompatible even when tag 3 is missing too, and tag 3 is looked for last.
  if (!in.Find(0)) {
    failure = 0xA00C;
  } else if (in.GetLong(0, &version), version != kTavProtocolVersion) {
    failure = kTavErrIncompatible;
  } else if (!in.Find(3)) {
    failure = 0xA00C;
  }
  // A refused request gets tag 2 alone, without the version item that the later replies start
  // with.
  if (failure) {
    reply.PutLong(2, static_cast<int32_t>(failure));
    return reply.Length();
  }
  in.GetLong(3, &code);
  // The returned length 0 is no reply: callers must test *exitNow before they use the output.
  if (code == kExit) {
    *exitNow = true;
    return 0;
  }
  if (code == kSleep) {
    int32_t ms = 0;
    // Without tag 4 the sleep is 0 ms. The sleep blocks the calling thread, which is the
    // connection's own thread in one transport and the window procedure in the other.
    if (in.Find(4)) in.GetLong(4, &ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  reply.PutLong(0, kTavProtocolVersion);
  if (code == kBigReply) {
    // 8 header + 8 (tag 0) + 6 item header + data = 65536.
    reply.PutBytes(93, nullptr, kTavConnBlockSize - 22);
    // The item was put without data, so its 65514 bytes are filled in here, from offset 22 up to
    // the block's end at 65536.
    memset(out + 22, 0x5A, kTavConnBlockSize - 22);
    return reply.Length();
  }
  // An unknown code is refused after tag 0 was put, so this reply holds both the version and tag
  // 2.
  if (code != kEcho && code != kSleep) {
    reply.PutLong(2, 0xA00F);
    return reply.Length();
  }
  reply.PutString(1, "echo");
  reply.PutULong(90, size);
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  // The limit keeps 5536 bytes of the block for the header and the other items. Longer data is
  // left out without an error, and tag 90 still tells the full record length.
  if (in.Find(5) && in.GetBytes(5, &data, &dataSize) && dataSize <= 60000) reply.PutBytes(92, data, dataSize);
  return reply.Length();
}

// ---------------------------------------------------------------------------
// Shared-memory transport
// ---------------------------------------------------------------------------

struct Connection {
  // Shared by the map and the connection's thread. mSys is a counted reference that the listener
  // takes before the thread starts and the thread gives back when it ends.
  TavSrvConnObjects mObjects;
  PlatProcess mClient;
  CTavSysChannel* mSys = nullptr;
};

// Guards gConnections, which the listener fills and searches while connection threads erase from
// it. The key is the connection number, which the client also receives as its handle.
std::mutex gConnMutex;
std::map<uint32_t, std::shared_ptr<Connection>> gConnections;

// Puts into the block the record a disconnecting client would send, so that a client's death and a
// disconnect leave ConnectionThread by the same path.
void WriteEndRequest(uint8_t* block) {
  CTavMessage m;
  m.Attach(block, kTavConnBlockSize);
  m.PutLong(0, kTavProtocolVersion);
  m.PutLong(3, kTavSysDisconnect);
}

void ConnectionThread(std::shared_ptr<Connection> c) {
  std::vector<uint8_t> request(kTavConnBlockSize);
  bool died = false;
  for (;;) {
    TavSrvWait r = TavSrvWaitConnectionRequest(&c->mObjects, c->mClient, kTavIpcWaitStepMs);
    if (r == TavSrvWait::kTimedOut) continue;
    // When the client ended or the wait failed, the thread writes the end request itself and falls
    // through: the copy below picks it up like any other request.
    if (r != TavSrvWait::kRequest) {
      WriteEndRequest(c->mObjects.mBlock.View());
      died = true;
    }
    uint32_t size = TavSrvCopyConnectionRequest(&c->mObjects, request.data());
    CTavMessage in;
    in.AttachRecord(request.data(), size);
    int32_t code = -1;
    // The code stays -1 unless tags 0 and 3 are both present, so an incomplete record goes on to
    // Serve, which answers it with 0xA00C.
    if (in.Find(3) && in.Find(0)) in.GetLong(3, &code);
    if (code == kTavSysDisconnect) {
      TavSrvEndConnection(&c->mObjects);
      // After a disconnect through the system channel the listener has already lowered its count.
      // It has heard nothing of a client that died, so only then does the thread notify it.
      if (died) TavNotifySystem(c->mSys);
      std::lock_guard<std::mutex> lock(gConnMutex);
      // The local pointer c keeps the connection alive after the erase, so c->mSys can still be
      // released below.
      gConnections.erase(static_cast<uint32_t>(c->mObjects.mNumber));
      TavSysChannelRelease(c->mSys);
      return;
    }
    bool exitNow = false;
    uint8_t* block = c->mObjects.mBlock.View();
    std::vector<uint8_t> reply(kTavConnBlockSize);
    uint32_t length = Serve(request.data(), size, reply.data(), &exitNow);
    // Ending before the reply is copied or signalled leaves the client waiting on a driver that is
    // gone, which is the case this code exists to produce.
    if (exitNow) _exit(3);
    // The reply is built in a private buffer and must be in the block before the signal, since the
    // client may read as soon as it is woken.
    memcpy(block, reply.data(), length);
    TavSrvSignalConnectionReply(&c->mObjects);
  }
}

// Three shapes: an error is tag 2 alone, success with number 0 is the version alone, and a number
// above 0 adds the items of a connect reply.
void WriteSystemReply(CTavSysChannel* sys, TavConditionCode code, uint32_t handle, int32_t number) {
  CTavMessage m;
  m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
  if (code != 0) {
    m.PutLong(2, static_cast<int32_t>(code));
    return;
  }
  m.PutLong(0, kTavProtocolVersion);
  if (number > 0) {
    m.PutULong(11, handle);
    m.PutULong(12, static_cast<uint32_t>(PlatCurrentPid()));
    m.PutULong(13, 0);
    m.PutULong(14, static_cast<uint32_t>(number));
  }
}

void Listener(CTavSysChannel* sys) {
  TavSrvListenerReady(sys);
  const uint32_t step = EnvMs("TAV_TEST_IDLE_MS", kTavIpcWaitStepMs);
  int32_t counter = 0;
  // -1 means no connect was tried yet, and such a driver does not end when idle. Two connects take
  // it from -1 to 1 and 2, two ends bring it back to 0, and the next timeout may end the driver.
  int32_t active = -1;
  std::vector<uint8_t> request(kTavSysRecordCapacity);
  for (;;) {
    TavSrvWait r = TavSrvWaitSystemRequest(sys, step);
    if (r == TavSrvWait::kFailed) break;
    if (r == TavSrvWait::kTimedOut) {
      if (active == 0) {
        // If the end is refused, the loop goes on serving and tries again at the next timeout with
        // no connections.
        if (TavSrvTryEnd(sys)) {
          Quit();
          break;
        }
        active = 0;
      }
      continue;
    }
    uint32_t size = TavSrvCopySystemRequest(sys, request.data());
    CTavMessage in;
    in.AttachRecord(request.data(), size);
    int32_t version = 0;
    int32_t sub = -1;
    if (!in.Find(0) || (in.GetLong(0, &version), version != kTavProtocolVersion) || !in.Find(3)) {
      WriteSystemReply(sys, 0xA00C, 0, 0);
      TavSrvSignalSystemReply(sys);
      continue;
    }
    in.GetLong(3, &sub);
    if (sub == kTavSysConnect) {
      auto c = std::make_shared<Connection>();
      // A failure raised while the objects are made comes back as a code, so the client gets an
      // error reply and the listener keeps running.
      TavConditionCode code = TavTry(
          [&]() -> TavConditionCode {
            uint32_t pid = 0;
            uint32_t thread = 0;
            if (!in.Find(11) || !in.Find(12)) return 0xA00C;
            in.GetULong(11, &pid);
            in.GetULong(12, &thread);
            uint32_t error = 0;
            if (!c->mClient.Open(static_cast<int32_t>(pid), &error)) return kTavErrIpcOs;
            TavSrvCreateConnection(sys->mBaseName, counter + 1, &c->mObjects);
            return 0;
          },
          [](TavConditionCode code) { return code; });
      if (code == 0) {
        int32_t n = counter + 1;
        // The reference, mSys and the map entry must all be in place before the thread starts,
        // because the thread uses and gives up each of them when it ends.
        TavSysChannelAddRef(sys);
        c->mSys = sys;
        {
          std::lock_guard<std::mutex> lock(gConnMutex);
          gConnections[static_cast<uint32_t>(n)] = c;
        }
        std::thread(ConnectionThread, c).detach();
        WriteSystemReply(sys, 0, static_cast<uint32_t>(n), n);
        // Only a successful connect uses up a number; after a failed one the next client is
        // offered the same number.
        ++counter;
        active = active == -1 ? 1 : active + 1;
      } else {
        WriteSystemReply(sys, code, 0, 0);
        // A failed first connect also leaves the -1 state, so the driver can then end when idle.
        if (active == -1) active = 0;
      }
    } else if (sub == kTavSysDisconnect || sub == kTavSysConnectionEnded) {
      TavConditionCode code = 0;
      if (sub == kTavSysDisconnect) {
        uint32_t handle = 0;
        std::shared_ptr<Connection> c;
        if (in.Find(11)) {
          in.GetULong(11, &handle);
          std::lock_guard<std::mutex> lock(gConnMutex);
          auto it = gConnections.find(handle);
          // The copied pointer keeps the connection alive once the lock is dropped, even if its
          // thread erases the entry meanwhile.
          if (it != gConnections.end()) c = it->second;
        }
        if (!c) {
          code = 0xA00C;
        } else {
          // The client waits in its disconnect exchange: the block is free.
          WriteEndRequest(c->mObjects.mBlock.View());
          uint32_t error = 0;
          // Wakes the connection's thread, which finds the end request written just before;
          // releasing first could let it read the old block contents.
          c->mObjects.mRequest.Release(1, nullptr, &error);
        }
      }
      WriteSystemReply(sys, code, 0, 0);
      // An unknown handle does not lower the count, and the test for at least 1 keeps it from
      // falling back to -1.
      if (code == 0 && active >= 1) --active;
    } else {
      WriteSystemReply(sys, 0xA00C, 0, 0);
    }
    TavSrvSignalSystemReply(sys);
  }
  TavSysChannelRelease(sys);
}

// Answers one byte with one byte on a Unix socket (benchmark baseline).
void SocketEcho(std::string path) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, because its terminating zero is copied too.
  if (listener < 0 || path.size() >= sizeof address.sun_path) return;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket file left by an earlier run would make bind fail.
  unlink(path.c_str());
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) return;
  for (;;) {
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    std::thread([peer] {
      char byte = 0;
      while (read(peer, &byte, 1) == 1 && write(peer, &byte, 1) == 1) {
      }
      close(peer);
    }).detach();
  }
}

// ---------------------------------------------------------------------------
// Window transport
// ---------------------------------------------------------------------------

struct WndConnection {
  uint32_t mToken = 0;
};

struct WndState {
  std::map<uint32_t, WndConnection> mConnections;  // by id (packet word 2)
  uint32_t mNext = 0;
};

int64_t WndProc(void* context, const PlatWndMessage& message) {
  WndState* state = static_cast<WndState*>(context);
  if (message.message == kPlatWmDestroy) {
    // Only a destroy message from another process ends the message loop.
    if (message.senderPid != PlatCurrentPid()) PlatPostQuit(0);
    return 0;
  }
  if (message.message != kTavWndRequestMessage || message.wParam != kTavWndRequestParam) return 0;
  TavWndPacket packet;
  if (!TavWndPacketRead(message.data, message.size, &packet)) return 0;
  uint32_t replyLength = 0;
  TavConditionCode error = 0;
  const uint32_t code = packet.mWords[kTavWndCode];
  if (packet.mWords[kTavWndVersion] != static_cast<uint32_t>(kTavProtocolVersion)) {
    error = kTavErrIncompatible;
  } else if (code == static_cast<uint32_t>(kTavSysConnect)) {
    uint32_t id = ++state->mNext;
    // The product wraps at 32 bits and the low bit is set, so a token is never 0: id 1 gives
    // 2654435761, id 2 gives 1013904227. Later packets must carry both id and token.
    uint32_t token = (id * 2654435761u) | 1u;
    state->mConnections[id].mToken = token;
    packet.mWords[kTavWndServerChannel] = id;
    packet.mWords[kTavWndServer] = token;
  } else {
    auto it = state->mConnections.find(packet.mWords[kTavWndServerChannel]);
    bool valid = it != state->mConnections.end() && it->second.mToken == packet.mWords[kTavWndServer];
    if (!valid) {
      error = code == static_cast<uint32_t>(kTavSysDisconnect) ? 0xA00B : 0xA00C;
    } else if (code == static_cast<uint32_t>(kTavSysDisconnect)) {
      state->mConnections.erase(it);
    } else {
      bool exitNow = false;
      const uint8_t* record = message.data + kTavWndPacketBytes;
      uint32_t size = static_cast<uint32_t>(message.size - kTavWndPacketBytes);
      // Serve writes straight behind the packet and takes 65536 bytes there, so the reply buffer
      // must hold that much beyond the packet.
      replyLength = Serve(record, size, message.reply + kTavWndPacketBytes, &exitNow);
      if (exitNow) _exit(3);
    }
  }
  // This word tells transport errors only. A request that Serve refuses leaves it 0 and carries
  // its code in tag 2 of the record.
  packet.mWords[kTavWndError] = error;
  TavWndPacketWrite(packet, message.reply);
  *message.replySize = kTavWndPacketBytes + replyLength;
  return 0;
}

int RunWindowDriver(CTavIpcEnv* env, const char* self) {
  char base[kTavMaxBaseName + 1];
  TavIpcBaseName(self, base);
  std::string title = std::string("TAV DBMS Server: ") + base;
  WndState state;
  PlatWindow window;
  uint32_t error = 0;
  if (!window.Create(title.c_str(), WndProc, &state, &error)) {
    fprintf(stderr, "echodrv: no window (%u)\n", error);
    return 1;
  }
  // The window has to exist before the start, as its id is handed over here. The state is declared
  // before the window and so outlives it.
  TavSetServerWindow(window.Id());
  TavSetServeRoutine(Listener);
  TavConditionCode code = TavTry(
      [&] {
        TavStartServerIpc(env, self);
        return TavConditionCode(0);
      },
      [](TavConditionCode c) { return c; });
  if (code != 0) {
    fprintf(stderr, "echodrv: start failed %u\n", code);
    return 1;
  }
  fprintf(stderr, "echodrv: ready (window)\n");
  window.RunLoop();
  window.Destroy();
  return 0;
}

}  // namespace

int main(int, char** argv) {
  const char* self = argv[0];
  auto* env = new CTavIpcEnv;
  int result = 0;
  if (env->Win32s()) {
    result = RunWindowDriver(env, self);
  } else {
    if (const char* socketPath = getenv("TAV_TEST_ECHO_SOCKET")) std::thread(SocketEcho, std::string(socketPath)).detach();
    TavSetServeRoutine(Listener);
    TavConditionCode code = TavTry(
        [&] {
          TavStartServerIpc(env, self);
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    if (code != 0) {
      fprintf(stderr, "echodrv: start failed %u\n", code);
      result = 1;
    } else {
      fprintf(stderr, "echodrv: ready\n");
      std::unique_lock<std::mutex> lock(gQuitMutex);
      gQuitCv.wait(lock, [] { return gQuit; });
    }
  }
  // The environment's end removes the driver's names and frees its lock.
  delete env;
  // _exit does not flush stdio, so this has to come first.
  fflush(stderr);
  // Connection threads may still be blocked in waits: end without running
  // static destructors under them.
  _exit(result);
}
