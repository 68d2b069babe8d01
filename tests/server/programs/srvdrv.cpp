// Test driver program on the library's server main, with the stub driver
// module. With TAV_TEST_CLIENT_MODE set it is instead a client of the
// environment TAV_TEST_CLIENT_ENV, for the tests that kill clients.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"
#include "tests/server/stubmodule.h"

// Driver side. The module is the stub module (its connection answers
// GetInfo itself, 200 + code); its connections also understand the
// native text "sleep <ms>", which holds the connection's thread that long
// (the parallel-service test).
//
// TAV_TEST_TRACE=1 makes the start-up hook trace a 200-character text and
// write 100 characters without a line feed (the console tests).
//
// Client side (TAV_TEST_CLIENT_MODE): "once" connects through the proxy,
// writes "connected\n" or "failed <code>: <text of each condition>\n" and
// ends (the other-user tests run it under another uid); "hold" connects
// through the proxy and stays; "thread" connects on a thread that then ends without disconnecting
// (its channel's Connect holds the connection's watch mutex on that thread),
// while the process stays. Either writes "connected <driver pid>\n"
// into TAV_TEST_CLIENT_FILE once connected, and "thread-ended\n" after the
// thread ended.

namespace {

class SleepyConnection : public tavstub::CStubConnection {
 public:
  SleepyConnection() : tavstub::CStubConnection(nullptr) {}
  int ExecuteNative(const CTavUcStr* text) override {
    std::string narrow = text ? tavstub::Narrow(*text) : std::string();
    if (narrow.rfind("sleep ", 0) == 0) {
      int ms = atoi(narrow.c_str() + 6);
      if (ms > 0 && ms <= 60000) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return 1;
    }
    return tavstub::CStubConnection::ExecuteNative(text);
  }
};

// Profile 1,1,0,0,2: the connection answers GetInfo itself and statement
// texts reach the stub statement unchanged.
constexpr const char* kTestIdent = "TAV-110020000-STUB-0003-SQL2-Test server driver";

class TestModule : public tavstub::CStubModule {
 public:
  TestModule() : tavstub::CStubModule(kTestIdent, nullptr) {}
  int Connect(CTavDbms** connection, const CTavUcStr*, const CTavUcStr*, const CTavUcStr*) override {
    if (!connection) return TavRaise(kTavErrNullArgument);
    *connection = new SleepyConnection;
    return 1;
  }
};

void AppendLine(const char* path, const std::string& line) {
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs(line.c_str(), f);
  fclose(f);
}

// Starts `proxy` in `area` and connects it to environment `env` without a
// user; the raised code (0 when connected).
TavConditionCode Connect(const char* env, CTavDDA& area, CTavDriverProxy& proxy) {
  TavDrvHandle connection = 0;
  CTavUcStr environment;
  environment.Assign(env);
  CTavUcStr empty;
  return TavTry(
      [&] {
        proxy.Init(&area);
        proxy.Connect(&area, &connection, &environment, &empty, &empty);
        return TavConditionCode(0);
      },
      [](TavConditionCode c) { return c; });
}

int RunClient(const char* mode) {
  const char* env = getenv("TAV_TEST_CLIENT_ENV");
  const char* file = getenv("TAV_TEST_CLIENT_FILE");
  if (!env) return 2;
  if (strcmp(mode, "once") == 0) {
    CTavDDA area;
    area.Create(50);
    CTavDriverProxy proxy;
    TavConditionCode code = Connect(env, area, proxy);
    if (code == 0) {
      AppendLine(file, "connected\n");
      TavTry([&] { proxy.TermRollback(&area); }, [](TavConditionCode) {});
      return 0;
    }
    std::string line = "failed " + std::to_string(code) + ":";
    for (int32_t i = 0; i < area.Count(); ++i) {
      const CTavUcStr* message = area.Message(i);
      line += " [" + std::to_string(area.Code(i)) + " " + (message ? tavstub::Narrow(*message) : std::string()) + "]";
    }
    AppendLine(file, line + "\n");
    return 1;
  }
  if (strcmp(mode, "hold") == 0) {
    CTavDDA area;
    area.Create(50);
    CTavDriverProxy proxy;
    TavConditionCode code = Connect(env, area, proxy);
    if (code != 0) {
      AppendLine(file, "failed " + std::to_string(code) + "\n");
      return 1;
    }
    AppendLine(file, "connected\n");
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (strcmp(mode, "thread") == 0) {
    CTavChannel* channel = nullptr;
    std::thread connecting([&] {
      CTavDDA area;
      area.Create(50);
      TavSetThreadSlot(1, &area);
      CTavIpcEnv ipc;
      TavConditionCode code = TavTry(
          [&] {
            channel = ipc.TavOpenDriverChannel(env);
            return TavConditionCode(0);
          },
          [](TavConditionCode c) { return c; });
      if (code != 0 || !channel) {
        AppendLine(file, "failed " + std::to_string(code) + "\n");
      } else {
            AppendLine(file, "connected\n");
      }
      TavSetThreadSlot(1, nullptr);
      TavFreeThreadBlock();
    });
    connecting.join();
    AppendLine(file, "thread-ended\n");
    // The channel is kept: the process neither disconnects nor ends.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 2;
}

}  // namespace

CTavDrvModule* TavCreateDriverModule() { return new TestModule; }

int TavDriverStartup() {
  const char* trace = getenv("TAV_TEST_TRACE");
  if (trace && strcmp(trace, "1") == 0) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
    TavTrace("%s\n", text.c_str());
    std::string wide(100, 'x');
    TavConsoleWrite(wide.c_str());
    TavConsoleWrite("\nend\n");
  }
  return 1;
}

void TavDriverShutdown() {}

int main(int argc, char** argv) {
  if (const char* mode = getenv("TAV_TEST_CLIENT_MODE")) {
    std::string kept(mode);
    // A driver this client starts must not be a client too.
    unsetenv("TAV_TEST_CLIENT_MODE");
    return RunClient(kept.c_str());
  }
  return TavServerMain(argc, argv);
}
