// Expression and query evaluation: the fixed arrays of owned child nodes
// that executable nodes keep (select-list items, GROUP BY columns, CASE
// branches, COALESCE operands). A node handed to a slot belongs to the array
// from then on, also when the slot does not exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/foundation/memory.h"

// `n` null slots from the library allocator, or none for n below 1.
template <class T>
T** TavNewSlots(int32_t n) {
  if (n < 1) return nullptr;
  auto** slots = static_cast<T**>(TavAllocArray(size_t(n), sizeof(T*)));
  for (int32_t i = 0; i < n; ++i) slots[i] = nullptr;
  return slots;
}

// Deletes the nodes of the slots and frees the array.
template <class T>
void TavFreeSlots(T** slots, int32_t n) {
  if (!slots) return;
  for (int32_t i = 0; i < n; ++i) delete slots[i];
  TavFree(slots);
}

// Slot i, or null outside 0..n-1 or without an array.
template <class T>
T* TavSlotAt(T* const* slots, int32_t n, int32_t i) {
  return slots && i >= 0 && i < n ? slots[i] : nullptr;
}

// Stores `node` in slot i, deleting a different node held there; a node for
// a slot outside the array is deleted, so it never leaks.
template <class T>
void TavStoreSlot(T** slots, int32_t n, int32_t i, T* node) {
  if (!slots || i < 0 || i >= n) {
    delete node;
    return;
  }
  if (slots[i] != node) delete slots[i];
  slots[i] = node;
}
