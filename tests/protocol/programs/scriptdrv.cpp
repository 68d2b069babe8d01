// Scriptable test peer of the proxy tests: a driver on the client library
// only that serves the system channel through the srvipc operations and
// answers each connection request as a script file tells, logging every
// request record it received so that tests can read the items back.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/srvipc.h"

// The script: TAV_TEST_SCRIPT names a text file, read again for every
// request, one line per case:
//   <code>[@<connection number>] <verb> [key=value ...]
// A line with "@n" applies only to connection n and wins over one without.
// Verbs: ok (tag 4 area; tag 11 handle=N, else a new handle, for codes 2, 7,
// 8, 11; for 18 tag 11 value=N and the area only for information code 7),
// fail (tag 2 code=C, tag 4 area), bare (tag 2 code=C alone), zero (tag 2
// holding 0, tag 4 area), nohandle (tag 4 area, no tag 11), garbage (bytes
// that are no record), exit (the process ends without a reply), hang (no
// reply for 60 s). Area keys: rows=N (row count), post=C (a condition; may
// repeat; fail posts code=C when none is given). Unscripted codes answer ok.
// Every request is appended to "<script>.log" before the reply is signalled
// as: connection number (4 bytes LE), record length (4 bytes LE), record.
// TAV_TEST_IDLE_MS shortens the listener's 5000 ms step.
// With TAV_TEST_WATCH set, each connection's mapping is followed by a watch
// area holding a robust process-shared mutex (the client's connecting thread
// holds it); when its holder ends, the connection logs an empty record and
// ends as for a client that died.

namespace {

std::mutex gQuitMutex;
std::condition_variable gQuitCv;
bool gQuit = false;

std::mutex gLogMutex;
std::atomic<uint32_t> gNextHandle{5000};

uint32_t Number(const std::string& text, uint32_t fallback) {
  uint32_t value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() ? value : fallback;
}

uint32_t EnvMs(const char* name, uint32_t fallback) {
  const char* text = getenv(name);
  uint32_t value = text ? Number(text, 0) : 0;
  return value > 0 ? value : fallback;
}

struct Action {
  std::string mVerb = "ok";
  std::map<std::string, std::string> mKeys;
  std::vector<uint32_t> mPosts;
  uint32_t Key(const char* key, uint32_t fallback) const {
    auto it = mKeys.find(key);
    return it == mKeys.end() ? fallback : Number(it->second, fallback);
  }
  bool Has(const char* key) const { return mKeys.count(key) != 0; }
};

Action Lookup(int32_t code, int32_t connection) {
  Action general;
  Action specific;
  bool haveSpecific = false;
  const char* path = getenv("TAV_TEST_SCRIPT");
  if (!path) return general;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string head;
    Action action;
    if (!(words >> head >> action.mVerb)) continue;
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      std::string key = word.substr(0, eq);
      std::string value = word.substr(eq + 1);
      if (key == "post") {
        action.mPosts.push_back(Number(value, 0));
      } else {
        action.mKeys[key] = value;
      }
    }
    size_t at = head.find('@');
    int32_t lineCode = static_cast<int32_t>(Number(head.substr(0, at), 0));
    if (lineCode != code) continue;
    if (at == std::string::npos) {
      general = action;
    } else if (static_cast<int32_t>(Number(head.substr(at + 1), 0)) == connection) {
      specific = action;
      haveSpecific = true;
    }
  }
  return haveSpecific ? specific : general;
}

void LogRequest(int32_t connection, const uint8_t* record, uint32_t size) {
  const char* path = getenv("TAV_TEST_SCRIPT");
  if (!path) return;
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::ofstream out(std::string(path) + ".log", std::ios::binary | std::ios::app);
  uint8_t head[8];
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(static_cast<uint32_t>(connection) >> (8 * i));
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  out.write(reinterpret_cast<const char*>(head), 8);
  if (size) out.write(reinterpret_cast<const char*>(record), size);
}

bool CreatesHandle(int32_t code) { return code == 2 || code == 7 || code == 8 || code == 11; }

// Writes the reply to request `code` (record `in`) into `out` as `action`
// says; answers its length, 0 for "exit" and "hang" handled by the caller.
uint32_t Reply(int32_t code, CTavMessage& in, const Action& action, uint8_t* out) {
  CTavDDA area;
  area.Create(50);
  area.SetRowCount(static_cast<int32_t>(action.Key("rows", 0)));
  for (uint32_t c : action.mPosts) area.PostCode(c);
  uint32_t info = 0;
  if (code == 18 && in.Find(12)) in.GetULong(12, &info);
  const std::string& verb = action.mVerb;
  auto items = [&](CTavMessage& m) {
    if (verb == "bare") {
      m.PutLong(2, static_cast<int32_t>(action.Key("code", 0xA00C)));
      return;
    }
    if (verb == "fail" || verb == "zero") {
      m.PutLong(2, verb == "zero" ? 0 : static_cast<int32_t>(action.Key("code", 0xA00C)));
      m.PutNested(4, area);
      return;
    }
    if (verb == "nohandle") {
      m.PutNested(4, area);
      return;
    }
    if (code != 18 || info == 7) m.PutNested(4, area);
    if (code == 18) m.PutULong(11, action.Key("value", 0));
  };
  if (verb == "fail" && action.mPosts.empty()) area.PostCode(action.Key("code", 0xA00C));
  if (verb == "garbage") {
    memset(out, 0x5A, 16);
    return 16;
  }
  uint32_t handle = 0;
  bool withHandle = verb == "ok" && CreatesHandle(code);
  if (withHandle) {
    handle = action.Has("handle") ? action.Key("handle", 0) : gNextHandle.fetch_add(1) + 1;
  }
  CTavMessage m;
  m.Attach(out, kTavConnBlockSize);
  items(m);
  if (withHandle) m.PutULong(11, handle);
  return m.Length();
}

constexpr uint32_t kWatchOffset = kTavConnBlockSize;
constexpr uint32_t kWatchedSize = kTavConnBlockSize + 4096;

struct Connection {
  TavSrvConnObjects mObjects;
  PlatProcess mClient;
  CTavSysChannel* mSys = nullptr;
  bool mWatched = false;
};

pthread_mutex_t* WatchMutex(Connection& c) {
  return reinterpret_cast<pthread_mutex_t*>(c.mObjects.mBlock.View() + kWatchOffset);
}

// Replaces the connection's bare block by one with the watch area.
void AddWatchArea(Connection& c) {
  char name[kPlatMaxObjectName + 1];
  if (!TavIpcConnectionName(c.mObjects.mBaseName, "dxs", c.mObjects.mNumber, "shm", name, sizeof name)) return;
  c.mObjects.mBlock.Close();
  PlatShmUnlink(name);
  bool created = false;
  TavIpcCreateMapping(&c.mObjects.mBlock, kWatchedSize, name, &created);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(new (c.mObjects.mBlock.View() + kWatchOffset) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
  c.mWatched = true;
}

// true when the holder of the watch mutex ended without unlocking it.
bool WatchHolderDied(Connection& c) {
  if (!c.mWatched) return false;
  int r = pthread_mutex_trylock(WatchMutex(c));
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(WatchMutex(c));
    pthread_mutex_unlock(WatchMutex(c));
    return true;
  }
  if (r == 0) pthread_mutex_unlock(WatchMutex(c));
  return false;
}

std::mutex gConnMutex;
std::map<uint32_t, std::shared_ptr<Connection>> gConnections;

void PutEnd(uint8_t* block) {
  CTavMessage m;
  m.Attach(block, kTavConnBlockSize);
  m.PutLong(0, kTavProtocolVersion);
  m.PutLong(3, kTavSysDisconnect);
}

void Serve(std::shared_ptr<Connection> c) {
  std::vector<uint8_t> request(kTavConnBlockSize);
  std::vector<uint8_t> reply(kTavConnBlockSize);
  const int32_t number = c->mObjects.mNumber;
  bool died = false;
  for (;;) {
    TavSrvWait r = TavSrvWaitConnectionRequest(&c->mObjects, c->mClient, c->mWatched ? 100 : kTavIpcWaitStepMs);
    if (r == TavSrvWait::kTimedOut) {
      if (!WatchHolderDied(*c)) continue;
      LogRequest(number, nullptr, 0);
      r = TavSrvWait::kClientEnded;
    }
    if (r != TavSrvWait::kRequest) {
      PutEnd(c->mObjects.mBlock.View());
      died = true;
    }
    const uint32_t size = TavSrvCopyConnectionRequest(&c->mObjects, request.data());
    CTavMessage in;
    in.AttachRecord(request.data(), size);
    int32_t version = 0;
    int32_t code = -1;
    uint32_t length = 0;
    TavTry(
        [&] {
          if (in.Find(0)) in.GetLong(0, &version);
          if (in.Find(3)) in.GetLong(3, &code);
        },
        [](TavConditionCode) {});
    if (code == kTavSysDisconnect && version == kTavProtocolVersion) {
      TavSrvEndConnection(&c->mObjects);
      if (died) TavNotifySystem(c->mSys);
      {
        std::lock_guard<std::mutex> lock(gConnMutex);
        gConnections.erase(static_cast<uint32_t>(number));
      }
      TavSysChannelRelease(c->mSys);
      return;
    }
    LogRequest(number, request.data(), size);
    CTavMessage out;
    out.Attach(reply.data(), kTavConnBlockSize);
    if (version != kTavProtocolVersion) {
      out.PutLong(2, static_cast<int32_t>(version == 0 ? 0xA00C : kTavErrIncompatible));
      length = out.Length();
    } else {
      Action action = Lookup(code, number);
      if (action.mVerb == "exit") _exit(3);
      if (action.mVerb == "hang") std::this_thread::sleep_for(std::chrono::seconds(60));
      length = TavTry([&] { return Reply(code, in, action, reply.data()); },
                      [&](TavConditionCode failure) {
                        out.Attach(reply.data(), kTavConnBlockSize);
                        out.PutLong(2, static_cast<int32_t>(failure));
                        return out.Length();
                      });
    }
    memcpy(c->mObjects.mBlock.View(), reply.data(), length);
    TavSrvSignalConnectionReply(&c->mObjects);
  }
}

void SystemReply(CTavSysChannel* sys, TavConditionCode code, int32_t number) {
  CTavMessage m;
  m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
  if (code != 0) {
    m.PutLong(2, static_cast<int32_t>(code));
    return;
  }
  m.PutLong(0, kTavProtocolVersion);
  if (number > 0) {
    m.PutULong(11, static_cast<uint32_t>(number));
    m.PutULong(12, static_cast<uint32_t>(PlatCurrentPid()));
    m.PutULong(13, 0);
    m.PutULong(14, static_cast<uint32_t>(number));
  }
}

// Connect: the connection's objects and its thread; the number as handle.
TavConditionCode Accept(CTavSysChannel* sys, CTavMessage& in, int32_t number) {
  auto c = std::make_shared<Connection>();
  TavConditionCode code = TavTry(
      [&]() -> TavConditionCode {
        uint32_t pid = 0;
        if (!in.Find(11) || !in.Find(12)) return 0xA00C;
        in.GetULong(11, &pid);
        uint32_t error = 0;
        if (!c->mClient.Open(static_cast<int32_t>(pid), &error)) return kTavErrIpcOs;
        TavSrvCreateConnection(sys->mBaseName, number, &c->mObjects);
        if (getenv("TAV_TEST_WATCH")) AddWatchArea(*c);
        return 0;
      },
      [](TavConditionCode failure) { return failure; });
  if (code != 0) return code;
  TavSysChannelAddRef(sys);
  c->mSys = sys;
  {
    std::lock_guard<std::mutex> lock(gConnMutex);
    gConnections[static_cast<uint32_t>(number)] = c;
  }
  std::thread(Serve, c).detach();
  return 0;
}

// Disconnect: hands the end request to the connection's thread.
TavConditionCode Release(CTavMessage& in) {
  uint32_t handle = 0;
  if (!in.Find(11)) return 0xA00C;
  in.GetULong(11, &handle);
  std::shared_ptr<Connection> c;
  {
    std::lock_guard<std::mutex> lock(gConnMutex);
    auto it = gConnections.find(handle);
    if (it != gConnections.end()) c = it->second;
  }
  if (!c) return 0xA00C;
  PutEnd(c->mObjects.mBlock.View());
  uint32_t error = 0;
  c->mObjects.mRequest.Release(1, nullptr, &error);
  return 0;
}

void Listener(CTavSysChannel* sys) {
  TavSrvListenerReady(sys);
  const uint32_t step = EnvMs("TAV_TEST_IDLE_MS", kTavIpcWaitStepMs);
  int32_t made = 0;
  int32_t active = -1;
  std::vector<uint8_t> request(kTavSysRecordCapacity);
  for (;;) {
    TavSrvWait r = TavSrvWaitSystemRequest(sys, step);
    if (r == TavSrvWait::kFailed) break;
    if (r == TavSrvWait::kTimedOut) {
      if (active == 0 && TavSrvTryEnd(sys)) break;
      continue;
    }
    const uint32_t size = TavSrvCopySystemRequest(sys, request.data());
    CTavMessage in;
    in.AttachRecord(request.data(), size);
    int32_t version = 0;
    int32_t sub = -1;
    TavTry(
        [&] {
          if (in.Find(0)) in.GetLong(0, &version);
          if (in.Find(3)) in.GetLong(3, &sub);
        },
        [](TavConditionCode) {});
    TavConditionCode code = 0;
    int32_t number = 0;
    if (version != kTavProtocolVersion) {
      code = 0xA00C;
    } else if (sub == kTavSysConnect) {
      code = Accept(sys, in, made + 1);
      if (code == 0) {
        number = ++made;
        active = active < 0 ? 1 : active + 1;
      } else if (active < 0) {
        active = 0;
      }
    } else if (sub == kTavSysDisconnect || sub == kTavSysConnectionEnded) {
      if (sub == kTavSysDisconnect) code = Release(in);
      if (code == 0 && active >= 1) --active;
    } else {
      code = 0xA00C;
    }
    SystemReply(sys, code, number);
    TavSrvSignalSystemReply(sys);
  }
  TavSysChannelRelease(sys);
  std::lock_guard<std::mutex> lock(gQuitMutex);
  gQuit = true;
  gQuitCv.notify_all();
}

}  // namespace

int main(int, char** argv) {
  TavRegisterDescArrays();
  auto* env = new CTavIpcEnv;
  TavSetServeRoutine(Listener);
  TavConditionCode code = TavTry(
      [&] {
        TavStartServerIpc(env, argv[0]);
        return TavConditionCode(0);
      },
      [](TavConditionCode failure) { return failure; });
  int result = 0;
  if (code != 0) {
    fprintf(stderr, "scriptdrv: start failed %u\n", code);
    result = 1;
  } else {
    std::unique_lock<std::mutex> lock(gQuitMutex);
    gQuitCv.wait(lock, [] { return gQuit; });
  }
  delete env;
  fflush(stderr);
  // Connection threads may still wait: end without static destructors.
  _exit(result);
}
