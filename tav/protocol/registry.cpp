// Client-driver protocol: the handle registry behind the client proxy's
// connection, statement and cursor handles.
#include "tav/protocol/registry.h"

#include <atomic>
#include <new>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"

namespace {

// Holds the last id handed out, not the next one. Relaxed order is enough: only the number must be
// unique, and no other data is published through it.
std::atomic<uint32_t> gCounter{0};

uint32_t NextId() {
  // fetch_add answers the old value, hence the + 1: 0 gives id 1, while 0xFFFFFFFF wraps to 0 and
  // the loop takes 1.
  uint32_t id = gCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  // Only the thread whose increment wrapped sees 0; it takes the next value.
  while (id == 0) id = gCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

}  // namespace

void TavHandleCounterSet(uint32_t value) { gCounter.store(value, std::memory_order_relaxed); }

CTavHandleRegistry::~CTavHandleRegistry() {
  while (mFirst) Unlink(nullptr, mFirst);
}

uint32_t CTavHandleRegistry::Add() {
  void* memory = TavAlloc(sizeof(TavHandleEntry));
  if (!memory) return 0;
  // TavAlloc gives raw memory, so the entry is built in place; Unlink pairs this with an explicit
  // destructor call and TavFree.
  auto* entry = new (memory) TavHandleEntry;
  entry->mId = NextId();
  entry->mNext = mFirst;
  mFirst = entry;
  return entry->mId;
}

// `previous` must be the direct predecessor of `entry`, or null exactly when `entry` is the head.
void CTavHandleRegistry::Unlink(TavHandleEntry* previous, TavHandleEntry* entry) {
  if (previous) {
    previous->mNext = entry->mNext;
  } else {
    mFirst = entry->mNext;
  }
  // Unlinked first: an object whose destructor reaches this registry sees
  // a consistent list.
  CTavObject* object = entry->mObject;
  entry->mObject = nullptr;
  entry->~TavHandleEntry();
  TavFree(entry);
  delete object;
}

int CTavHandleRegistry::Remove(uint32_t id) {
  if (id == 0) return 1;
  TavHandleEntry* previous = nullptr;
  for (TavHandleEntry* e = mFirst; e; previous = e, e = e->mNext) {
    if (e->mId == id) {
      Unlink(previous, e);
      // Stop here: `e` is freed, and the loop's step would read it.
      break;
    }
  }
  return 1;
}

int CTavHandleRegistry::RemoveByKey(uint32_t firstKey, uint32_t secondKey) {
  TavHandleEntry* previous = nullptr;
  TavHandleEntry* e = mFirst;
  while (e) {
    // Read before Unlink frees `e`.
    TavHandleEntry* next = e->mNext;
    // Unset keys are 0, so without the non-zero tests RemoveByKey(5, 0) would also remove every
    // entry with no second key.
    if ((firstKey != 0 && e->mFirstKey == firstKey) || (secondKey != 0 && e->mSecondKey == secondKey)) {
      Unlink(previous, e);
    } else {
      previous = e;
    }
    e = next;
  }
  return 1;
}

TavHandleEntry* CTavHandleRegistry::Lookup(uint32_t id) const {
  if (id == 0) return nullptr;
  for (TavHandleEntry* e = mFirst; e; e = e->mNext) {
    if (e->mId == id) return e;
  }
  return nullptr;
}

TavHandleEntry* CTavHandleRegistry::Find(uint32_t id) const {
  TavHandleEntry* e = Lookup(id);
  if (!e) TavRaise(kTavErrBadArguments);
  return e;
}

TavHandleEntry* CTavHandleRegistry::At(int32_t n) const {
  TavHandleEntry* e = mFirst;
  for (int32_t i = 0; e && i < n; ++i) e = e->mNext;
  // A negative n skips the loop and leaves `e` at the head, so it needs its own test; n equal to
  // Count() ends on null.
  if (n < 0 || !e) {
    TavRaise(kTavErrBadArguments);
    return nullptr;
  }
  return e;
}

int32_t CTavHandleRegistry::Count() const {
  int32_t n = 0;
  for (TavHandleEntry* e = mFirst; e; e = e->mNext) ++n;
  return n;
}
