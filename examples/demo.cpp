// Demonstration of the library as it stands: the allocator's statistics and
// a condition raised through nested TRY levels.
#include <cstdio>

#include "tav/foundation/memory.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"

namespace {

class CDemoRow : public CTavObject {
 public:
  explicit CDemoRow(int id) : mId(id) {}
  ~CDemoRow() override { std::printf("    row %d released while unwinding\n", mId); }
  int mId;
};

int Innermost() {
  CDemoRow row(3);
  std::printf("  level 3: raising 0xA011 (index in [] out of range)\n");
  return TavThrow(kTavErrIndexRange, 42, u"row 3 of 2");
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

  std::printf("A condition through three TRY levels:\n");
  int result = TavTry([] { CDemoRow row(1); return Middle(); },
                      [](TavConditionCode code) {
                        std::printf("  level 1: handled %04X (extra word %u); the function answers -1\n", code,
                                    TavTryExtra());
                        return -1;
                      });
  std::printf("Result %d, open levels afterwards %d\n", result, TavTryDepth() + 1);
  return result == -1 ? 0 : 1;
}
