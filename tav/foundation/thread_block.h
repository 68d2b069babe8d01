// Runtime foundation: the process lock and the per-thread block.
//
// Every thread that runs library code has one block of four pointer-sized
// slots, reached through one process-wide thread-local key:
//   slot 0  the thread's TRY stack (try.h), made on its first TRY level
//   slot 1  the thread's current diagnostics area (TavCurrentDDA)
//   slot 2  the innermost application catch frame (TavClientFrame)
//   slot 3  free
// The process lock guards the allocator and the count of users of the key;
// it is never held across a TRY level or a call into other library code.
#pragma once

#include <atomic>

#include <cstdint>

class CTavDDA;

// Stores `value` in slot 0-3 of the calling thread's block, creating the
// block on first use. 1 on success; 0 for a slot outside 0-3 or when the
// block cannot be had (the block is created all the same for a bad slot).
int TavSetThreadSlot(int slot, void* value);
// Reads slot 0-3, creating the block on first use; null for a bad slot or
// when the block cannot be had.
void* TavGetThreadSlot(int slot);
// The diagnostics area installed in slot 1, or null.
CTavDDA* TavCurrentDDA();
// Makes `area` (null: none) the thread's current diagnostics area for a
// scope and gives back the previous one on every path.
class CTavCurrentAreaScope {
 public:
  explicit CTavCurrentAreaScope(CTavDDA* area) : mPrevious(TavCurrentDDA()) { TavSetThreadSlot(1, area); }
  ~CTavCurrentAreaScope() { TavSetThreadSlot(1, mPrevious); }
  CTavCurrentAreaScope(const CTavCurrentAreaScope&) = delete;
  CTavCurrentAreaScope& operator=(const CTavCurrentAreaScope&) = delete;

 private:
  CTavDDA* mPrevious;
};

// Frees the calling thread's block (and the TRY stack in slot 0) and clears
// its thread-local value. 1 on success (also when there was no block), 0
// when the key cannot be read. REQUIRES: no TRY level open. A thread that
// ends frees its block the same way.
int TavFreeThreadBlock();

// Enter and leave the process lock (recursive). Only the allocator and the
// key's use count take it.
void TavLock();
void TavUnlock();

// Acquiring the process frame: allocates the thread-local key when none is
// held and counts one more user. 1 on success, 0 when no key could be had.
int TavAcquireProcessFrame();
// Releasing it: counts one user less and frees the key at the last one,
// with the calling thread's block when no TRY level of it is open.
void TavReleaseProcessFrame();

// Changes whenever a new thread-local key is allocated, so that per-thread
// caches of slot values can tell a stale key. Inline: every TRY level reads
// it.
extern std::atomic<uint32_t> gTavKeyGeneration;
inline uint32_t TavThreadKeyGeneration() { return gTavKeyGeneration.load(std::memory_order_acquire); }

// Introspection for tests and the memory log.
bool TavThreadKeyHeld();
uint32_t TavThreadKeyUsers();
