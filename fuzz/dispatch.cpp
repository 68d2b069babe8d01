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
#include <cstring>
#include <memory>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/server/dispatch.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/hooks.h"
#include "tav/values/ident.h"
#include "tests/server/stubmodule.h"

CTavDrvModule* TavCreateDriverModule() { return tavstub::NewConfiguredModule(); }
int TavDriverStartup() { return 1; }
void TavDriverShutdown() {}

namespace {

constexpr size_t kMaxRecords = 64;

const char* const kFailing[] = {nullptr,         "Connect",    "Prepare",       "Execute",
                                "DeclareCursor", "OpenCursor", "Fetch",         "Disconnect",
                                "FreeStatement", "DriverCall", "ExecuteNative", "StatementGetInfo"};

// One exchange as in the shared-memory transport.
void Serve(CTavSrvShmChannel& channel, std::vector<uint8_t>& block, const uint8_t* record,
           uint32_t size) {
  std::memcpy(block.data(), record, size);
  std::vector<uint8_t> copy(block.begin(), block.begin() + size);
  channel.AttachInput(copy.data(), size, 0);
  channel.AttachOutput(block.data(), static_cast<uint32_t>(block.size()), 0);
  int32_t code = 0;
  const TavConditionCode alone = TavServeRequest(&channel, &code);
  if (alone) TavPutReplyCode(&channel, alone);
  if (TavCurrentDDA() != nullptr) __builtin_trap();  // an area left current
}

// The handle (tag 11) of the reply in the block, 0 when there is none.
uint32_t ReplyHandle(std::vector<uint8_t>& block) {
  CTavMessage m;
  m.AttachRecord(block.data(), static_cast<uint32_t>(block.size()));
  if (m.Find(2) || !m.Find(11) || m.ItemSize() < 4) return 0;
  uint32_t value = 0;
  std::memcpy(&value, m.ItemData(), 4);
  return value;
}

template <class Items>
uint32_t Request(CTavSrvShmChannel& channel, std::vector<uint8_t>& block, int32_t code,
                 Items&& items) {
  std::vector<uint8_t> record;
  TavTry(
      [&] {
        CTavMessage m;
        auto pass = [&] {
          m.PutLong(0, kTavProtocolVersion);
          m.PutLong(3, code);
          items(m);
        };
        m.Attach(nullptr);
        pass();
        record.resize(m.Length());
        m.Attach(record.data(), static_cast<uint32_t>(record.size()));
        pass();
        return 0;
      },
      [](TavConditionCode) { return 0; });
  if (record.empty()) return 0;
  Serve(channel, block, record.data(), static_cast<uint32_t>(record.size()));
  return ReplyHandle(block);
}

// Replaces the value of a type-8 item 11 of 1, 2 or 3 by a live handle.
void MapHandle(uint8_t* record, uint32_t size, const uint32_t handles[3]) {
  CTavMessage m;
  m.AttachRecord(record, size);
  if (!m.Find(11) || m.ItemSize() != 4) return;
  uint32_t value = 0;
  std::memcpy(&value, m.ItemData(), 4);
  if (value < 1 || value > 3) return;
  uint8_t* at = record + (m.ItemData() - record);
  std::memcpy(at, &handles[value - 1], 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  tavstub::CStubLog log;
  tavstub::StubHookConfig().ident = (data[0] & 1) ? tavstub::kFactoryIdent : tavstub::kEngineIdent;
  tavstub::StubHookConfig().log = &log;
  tavstub::StubHookConfig().noModule = false;

  {
    CTavDriverServer server;
    CTavSrvHandle root;
    CTavSrvShmChannel channel;
    std::vector<uint8_t> block(kTavConnBlockSize);
    CTavDDA area;
    TavTry(
        [&] {
          area.Create(10);
          return server.Init(&area);
        },
        [](TavConditionCode) { return 0; });
    channel.SetContext(&server, &root);

    uint32_t handles[3] = {};
    handles[0] = Request(channel, block, 2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("FUZZ")); });
    handles[1] = Request(channel, block, 7, [&](CTavMessage& m) {
      m.PutULong(11, handles[0]);
      m.PutUcStr(12, CTavUcStr("SELECT A FROM T"));
    });
    handles[2] = Request(channel, block, 11, [&](CTavMessage& m) {
      m.PutULong(11, handles[1]);
      m.PutULong(12, 1);
      m.PutULong(13, 0);
      CTavIdent name{CTavUcStr("C1")};
      m.PutNested(14, name);
    });
    const char* failing = kFailing[data[1] % (sizeof kFailing / sizeof kFailing[0])];
    if (failing) log.failures[failing] = 0x4000;

    // The records, each taken by the length in its header (at least the
    // header itself, at most what is left and what a block holds).
    std::vector<uint8_t> rest(data + 2, data + size);
    size_t at = 0;
    for (size_t n = 0; n < kMaxRecords && at < rest.size(); ++n) {
      uint32_t length = static_cast<uint32_t>(rest.size() - at);
      if (length >= CTavMessage::kHeaderSize) {
        uint32_t total = 0;
        std::memcpy(&total, rest.data() + at + 4, 4);
        if (total >= CTavMessage::kHeaderSize && total < length) length = total;
      }
      if (length > kTavConnBlockSize) length = kTavConnBlockSize;
      MapHandle(rest.data() + at, length, handles);
      Serve(channel, block, rest.data() + at, length);
      at += length;
    }

    // The connection's end, as its thread does it: the tree, then Term.
    channel.SetContext(nullptr, nullptr);
    while (CTavObject* first = root.First()) {
      root.Detach(first);
      delete first;
    }
    TavTry([&] { return server.Term(&area); }, [](TavConditionCode) { return 0; });
  }
  if (log.liveConnections || log.liveStatements || log.liveCursors) __builtin_trap();
  tavstub::StubHookConfig().log = nullptr;
  return 0;
}
