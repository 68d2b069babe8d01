// Fuzz helper of the dispatcher targets: request records served over a
// driver server's shared-memory channel as a connection thread serves them,
// the handle of each reply, and a run of hostile records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/server/dispatch.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/values/ident.h"

namespace dispatchfuzz {

inline constexpr size_t kMaxRecords = 64;

// One exchange as in the shared-memory transport.
inline void Serve(CTavSrvShmChannel& channel, std::vector<uint8_t>& block, const uint8_t* record, uint32_t size) {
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
inline uint32_t ReplyHandle(std::vector<uint8_t>& block) {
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
inline void MapHandle(uint8_t* record, uint32_t size, const uint32_t handles[3]) {
  CTavMessage m;
  m.AttachRecord(record, size);
  if (!m.Find(11) || m.ItemSize() != 4) return;
  uint32_t value = 0;
  std::memcpy(&value, m.ItemData(), 4);
  if (value < 1 || value > 3) return;
  uint8_t* at = record + (m.ItemData() - record);
  std::memcpy(at, &handles[value - 1], 4);
}

// One connection of a driver server as its thread holds it: the server,
// the object tree, the channel and the block; the end deletes the tree and
// terminates the server.
class Connection {
 public:
  Connection() : mBlock(kTavConnBlockSize) {
    TavTry(
        [&] {
          mArea.Create(10);
          return mServer.Init(&mArea);
        },
        [](TavConditionCode) { return 0; });
    mChannel.SetContext(&mServer, &mRoot);
  }
  ~Connection() {
    mChannel.SetContext(nullptr, nullptr);
    while (CTavObject* first = mRoot.First()) {
      mRoot.Detach(first);
      delete first;
    }
    TavTry([&] { return mServer.Term(&mArea); }, [](TavConditionCode) { return 0; });
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to `environment`, prepares `sql` and declares cursor C1 on
  // it: the three handles (0 for a step that failed).
  const uint32_t* Open(const char* environment, const char* sql) {
    mHandles[0] = Request(mChannel, mBlock, 2, [&](CTavMessage& m) { m.PutUcStr(11, CTavUcStr(environment)); });
    mHandles[1] = Request(mChannel, mBlock, 7, [&](CTavMessage& m) {
      m.PutULong(11, mHandles[0]);
      m.PutUcStr(12, CTavUcStr(sql));
    });
    mHandles[2] = Request(mChannel, mBlock, 11, [&](CTavMessage& m) {
      m.PutULong(11, mHandles[1]);
      m.PutULong(12, 1);
      m.PutULong(13, 0);
      CTavIdent name{CTavUcStr("C1")};
      m.PutNested(14, name);
    });
    return mHandles;
  }

  // The records of `data`, each taken by the length in its header (at
  // least the header itself, at most what is left and what a block
  // holds); a handle item of 1, 2 or 3 becomes the connection's, the
  // statement's or the cursor's handle.
  void ServeRecords(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rest(data, data + size);
    size_t at = 0;
    for (size_t n = 0; n < kMaxRecords && at < rest.size(); ++n) {
      uint32_t length = static_cast<uint32_t>(rest.size() - at);
      if (length >= CTavMessage::kHeaderSize) {
        uint32_t total = 0;
        std::memcpy(&total, rest.data() + at + 4, 4);
        if (total >= CTavMessage::kHeaderSize && total < length) length = total;
      }
      if (length > kTavConnBlockSize) length = kTavConnBlockSize;
      MapHandle(rest.data() + at, length, mHandles);
      Serve(mChannel, mBlock, rest.data() + at, length);
      at += length;
    }
  }

 private:
  CTavDriverServer mServer;
  CTavSrvHandle mRoot;
  CTavSrvShmChannel mChannel;
  std::vector<uint8_t> mBlock;
  CTavDDA mArea;
  uint32_t mHandles[3] = {};
};

}  // namespace dispatchfuzz
