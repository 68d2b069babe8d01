// Runtime foundation: the root object.
#include "tav/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "tav/foundation/memory.h"

namespace {

// The live count is kept per thread, so that making and deleting an object
// costs a plain add to memory only its thread writes instead of a locked
// add on one word every thread shares (which showed as a fifth of parsing).
// Each thread takes a slot the first time it makes or deletes an object and
// keeps it for good; the count is the sum over the slots. A thread may
// delete what another made, so single slots can go negative. Threads beyond
// the slots share one word through locked adds. Slots live in static
// storage: no hook at thread exit, nothing to free, nothing that pins a
// module loaded at run time.
constexpr int32_t kSlots = 1024;
struct alignas(64) Slot {
  std::atomic<int64_t> count;
};
Slot gSlots[kSlots];
std::atomic<int32_t> gSlotsTaken{0};
std::atomic<int64_t> gShared{0};

thread_local Slot* tSlot = nullptr;
thread_local bool tShares = false;

void CountObject(int64_t delta) {
  Slot* slot = tSlot;
  if (!slot && !tShares) {
    const int32_t at = gSlotsTaken.fetch_add(1, std::memory_order_relaxed);
    if (at < kSlots) tSlot = slot = &gSlots[at];
    else tShares = true;
  }
  if (slot) {
    // Only this thread writes the slot: a load and a store, no locked add.
    slot->count.store(slot->count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  } else {
    gShared.fetch_add(delta, std::memory_order_relaxed);
  }
}

}  // namespace

CTavObject::CTavObject() { CountObject(1); }
CTavObject::CTavObject(const CTavObject&) { CountObject(1); }
CTavObject::~CTavObject() { CountObject(-1); }

CTavObject* CTavObject::Clone() const { return nullptr; }
void CTavObject::Clear() {}
uint32_t CTavObject::MarshalSize() { return 0; }
uint32_t CTavObject::Marshal(uint8_t*, uint32_t) { return 0; }
int CTavObject::Unmarshal(const uint8_t*, uint32_t) { return 1; }

void* CTavObject::operator new(size_t size) {
  void* p = TavAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* CTavObject::operator new[](size_t size) { return operator new(size); }
void CTavObject::operator delete(void* block) noexcept { TavFree(block); }
void CTavObject::operator delete[](void* block) noexcept { TavFree(block); }

int32_t TavLiveObjects() {
  int64_t sum = gShared.load(std::memory_order_relaxed);
  int32_t taken = gSlotsTaken.load(std::memory_order_relaxed);
  if (taken > kSlots) taken = kSlots;
  for (int32_t i = 0; i < taken; ++i) sum += gSlots[i].count.load(std::memory_order_relaxed);
  return static_cast<int32_t>(sum);
}
