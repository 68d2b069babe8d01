// Demonstration of the library as it stands: the allocator's statistics, a
// condition raised through nested TRY levels into the thread's diagnostics
// area, and that area sent as a message record and read back.
#include <cstdio>

#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/object.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

class CDemoRow : public CTavObject {
 public:
  explicit CDemoRow(int id) : mId(id) {}
  ~CDemoRow() override { std::printf("    row %d released while unwinding\n", mId); }
  int mId;
};

int Innermost() {
  CDemoRow row(3);
  std::printf("  level 3: raising 22012 (division by zero)\n");
  return TavRaise(0x220C);
}

int Middle() {
  return TavTry([] { CDemoRow row(2); return Innermost(); },
                [](TavConditionCode code) {
                  std::printf("  level 2: caught %04X, raising it again\n", code);
                  return TavRethrow(code);
                });
}

}  // namespace

int main() {
  std::printf("TAV library frame demo\n\n");
  std::printf("Allocator: live blocks at start %d\n", TavLiveBlocks());
  void* small[100];
  for (int i = 0; i < 100; ++i) small[i] = TavAlloc(static_cast<size_t>(16 + i * 8));
  void* big = TavAlloc(200000);
  std::printf("  after 100 small blocks and one of 200000 bytes: live blocks %d\n", TavLiveBlocks());
  for (int i = 0; i < 100; i += 2) TavFree(small[i]);
  std::printf("  after freeing every second small block: live blocks %d\n", TavLiveBlocks());
  for (int i = 1; i < 100; i += 2) TavFree(small[i]);
  TavFree(big);
  std::printf("  after freeing the rest: live blocks %d\n\n", TavLiveBlocks());

  CTavDDA area;
  area.Create(10);
  TavSetThreadSlot(1, &area);  // the thread's current diagnostics area
  TavPostCondition(kTavStringTruncation);  // a warning first: posted, not raised

  std::printf("A condition through three TRY levels:\n");
  int result = TavTry([] { CDemoRow row(1); return Middle(); },
                      [](TavConditionCode code) {
                        char state[6] = {};
                        TavSqlState(code, state);
                        std::printf("  level 1: handled %04X (SQLSTATE %s); the function answers -1\n", code, state);
                        return -1;
                      });
  std::printf("Result %d, open levels afterwards %d\n\n", result, TavTryDepth() + 1);

  std::vector<uint8_t> wire(area.MarshalSize());
  area.Marshal(wire.data(), static_cast<uint32_t>(wire.size()));
  CTavDDA received;
  received.Unmarshal(wire.data(), static_cast<uint32_t>(wire.size()));
  std::printf("The diagnostics area, sent as a %zu-byte record and read back:\n", wire.size());
  for (int32_t i = 0; i < received.Count(); ++i) {
    char text[200];
    received.Message(i)->ToMb(text, sizeof text - 1);
    std::printf("  condition %d: code %04X, SQLSTATE %s, \"%s\"\n", i + 1, received.Code(i), received.SqlState(i),
                text);
  }
  TavSetThreadSlot(1, nullptr);
  return result == -1 && received.Count() == 2 ? 0 : 1;
}
