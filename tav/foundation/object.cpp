// Runtime foundation: the root object.
#include "tav/foundation/object.h"

#include <atomic>
#include <new>

#include "tav/foundation/memory.h"

namespace {
std::atomic<int32_t> gLiveObjects{0};
}

CTavObject::CTavObject() { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }
CTavObject::CTavObject(const CTavObject&) { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }
CTavObject::~CTavObject() { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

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

int32_t TavLiveObjects() { return gLiveObjects.load(std::memory_order_relaxed); }
