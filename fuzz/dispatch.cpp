// Fuzz target: the driver's dispatcher over arbitrary request records, as a
// connection thread meets them from a hostile client: each record is copied
// out of the block, served over a driver server on the stub module, and
// answered in the block. Input: byte 0 picks the driver profile, byte 1 an
// operation of the stub that fails, the rest is a run of request records
// (each as long as its header says). After a fixed connect, prepare and
// declare, a handle item (tag 11, type 8) of value 1, 2 or 3 is replaced by
// the connection's, the statement's or the cursor's handle, so that the
// fuzzer reaches the handlers past the handle check.
#include <cstddef>
#include <cstdint>

#include "fuzz/dispatchrun.h"
#include "tav/protocol/server/hooks.h"
#include "tests/server/stubmodule.h"

CTavDrvModule* TavCreateDriverModule() { return tavstub::NewConfiguredModule(); }
int TavDriverStartup() { return 1; }
void TavDriverShutdown() {}

namespace {

const char* const kFailing[] = {nullptr,         "Connect",    "Prepare",       "Execute",
                                "DeclareCursor", "OpenCursor", "Fetch",         "Disconnect",
                                "FreeStatement", "DriverCall", "ExecuteNative", "StatementGetInfo"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  tavstub::CStubLog log;
  tavstub::StubHookConfig().ident = (data[0] & 1) ? tavstub::kFactoryIdent : tavstub::kEngineIdent;
  tavstub::StubHookConfig().log = &log;
  tavstub::StubHookConfig().noModule = false;

  {
    dispatchfuzz::Connection connection;
    connection.Open("FUZZ", "SELECT A FROM T");
    const char* failing = kFailing[data[1] % (sizeof kFailing / sizeof kFailing[0])];
    if (failing) log.failures[failing] = 0x4000;
    connection.ServeRecords(data + 2, size - 2);
  }
  if (log.liveConnections || log.liveStatements || log.liveCursors) __builtin_trap();
  tavstub::StubHookConfig().log = nullptr;
  return 0;
}
