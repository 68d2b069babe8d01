// Runtime foundation: the process lock, the thread-local key and the
// per-thread block of four slots.
#include "tav/foundation/thread_block.h"

#include <atomic>

#include "platform/platform.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/try.h"

std::atomic<uint32_t> gTavKeyGeneration{0};

namespace {

constinit PlatRecursiveLock gProcessLock;
// Written under gProcessLock; read without it by every slot access.
std::atomic<PlatTlsKey> gKey{kPlatNoTlsKey};
uint32_t gKeyUsers = 0;           // guarded by gProcessLock

struct TavThreadBlock {
  void* slots[4];
};

// The calling thread's block, cached: every request sets and restores the
// current area, and the key's read is a call into the thread library. The
// cache holds for the key's generation while a key is held (a freed key
// answers no block, as its read would) and is cleared with the block.
thread_local TavThreadBlock* tBlock = nullptr;
thread_local uint32_t tBlockGeneration = 0;

// Finds or makes the calling thread's block; null when it cannot be had.
TavThreadBlock* ThreadBlock() {
  const PlatTlsKey key = gKey.load(std::memory_order_acquire);
  const uint32_t generation = TavThreadKeyGeneration();
  if (tBlock && key != kPlatNoTlsKey && tBlockGeneration == generation) return tBlock;
  bool failed = false;
  void* value = PlatTlsGet(key, &failed);
  auto* block = static_cast<TavThreadBlock*>(value);
  if (!block) {
    if (failed) return nullptr;
    block = static_cast<TavThreadBlock*>(PlatHeapAlloc(sizeof(TavThreadBlock)));
    if (!block) return nullptr;
    if (!PlatTlsSet(key, block)) {
      PlatHeapFree(block);
      return nullptr;
    }
  }
  tBlock = block;
  tBlockGeneration = generation;
  return block;
}

// A thread that ends gives back its block and its TRY stack.
void AtThreadEnd(void* value) {
  auto* block = static_cast<TavThreadBlock*>(value);
  if (tBlock == block) tBlock = nullptr;
  TavFreeTryStack(block->slots[0]);
  PlatHeapFree(block);
}

// Whatever uses the per-thread block links the library's start object
// (libstart.cpp), which acquires the process frame before main.
__attribute__((used)) const CTavLibStarter& (*const gStartAnchor)() = &TavLibStarterObject;

}  // namespace

int TavSetThreadSlot(int slot, void* value) {
  TavThreadBlock* block = ThreadBlock();
  if (!block || slot < 0 || slot > 3) return 0;
  block->slots[slot] = value;
  return 1;
}

void* TavGetThreadSlot(int slot) {
  TavThreadBlock* block = ThreadBlock();
  if (!block || slot < 0 || slot > 3) return nullptr;
  return block->slots[slot];
}

CTavDDA* TavCurrentDDA() { return static_cast<CTavDDA*>(TavGetThreadSlot(1)); }

int TavFreeThreadBlock() {
  bool failed = false;
  void* value = PlatTlsGet(gKey, &failed);
  if (failed) return 0;
  if (value) {
    if (tBlock == value) tBlock = nullptr;
    PlatTlsSet(gKey, nullptr);
    TavFreeTryStack(static_cast<TavThreadBlock*>(value)->slots[0]);
    PlatHeapFree(value);
  }
  return 1;
}

void TavLock() { gProcessLock.Enter(); }
void TavUnlock() { gProcessLock.Leave(); }

int TavAcquireProcessFrame() {
  TavLock();
  if (gKey.load() == kPlatNoTlsKey) {
    PlatTlsKey key;
    if (PlatTlsAlloc(&key, AtThreadEnd)) {
      gTavKeyGeneration.fetch_add(1);
      gKey.store(key);
    }
  }
  bool held = gKey.load() != kPlatNoTlsKey;
  if (held) ++gKeyUsers;
  TavUnlock();
  return held ? 1 : 0;
}

void TavReleaseProcessFrame() {
  TavLock();
  if (gKey.load() != kPlatNoTlsKey && gKeyUsers > 0 && --gKeyUsers == 0) {
    // Freeing the key runs no thread-end hook: the releasing thread (the one
    // stopping the library) gives its own block back first, or it would be
    // lost at every stop, as on each unload of a module. Inside a TRY level
    // the block stays: the level still reads its stack.
    if (TavTryDepth() < 0) TavFreeThreadBlock();
    PlatTlsFree(gKey.load());
    gKey.store(kPlatNoTlsKey);
  }
  TavUnlock();
}

bool TavThreadKeyHeld() {
  TavLock();
  bool held = gKey.load() != kPlatNoTlsKey;
  TavUnlock();
  return held;
}

uint32_t TavThreadKeyUsers() {
  TavLock();
  uint32_t users = gKeyUsers;
  TavUnlock();
  return users;
}
