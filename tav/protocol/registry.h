// Client-driver protocol: the handle registry, the client proxy's table of
// numbered handles for connections, statements and cursors, each tied to
// its object, two keys and the driver's own handle.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

// One entry. The registry owns the entry and its object.
struct TavHandleEntry {
  TavHandleEntry* mNext = nullptr;
  CTavObject* mObject = nullptr;  // owned; deleted with the entry
  uint32_t mId = 0;               // the handle number, never 0
  uint32_t mFirstKey = 0;         // set by the user (proxy: the connection id)
  uint32_t mSecondKey = 0;        // set by the user (proxy: the statement id)
  uint32_t mServerHandle = 0;     // set by the user (proxy: the driver's handle)
};

// Ids come from one atomic counter of the process shared by every registry:
// each Add takes the next value, so the first id is 1; when the counter
// wraps, 0 is skipped and never names an entry. A registry itself is used
// by one thread at a time.
class CTavHandleRegistry : public CTavObject {
 public:
  CTavHandleRegistry() = default;
  CTavHandleRegistry(const CTavHandleRegistry&) = delete;
  CTavHandleRegistry& operator=(const CTavHandleRegistry&) = delete;
  // Removes every entry from the head, deleting their objects.
  ~CTavHandleRegistry() override;

  // A new entry (all fields 0 but the id) at the head of the list: its id.
  // Raises 0xA008 without memory (no id is used up then).
  uint32_t Add();
  // Unlinks the first entry with `id`, deletes its object and the entry.
  // Id 0 or an id not there does nothing. Answers 1.
  int Remove(uint32_t id);
  // Removes every entry whose first key equals a non-zero `firstKey` or
  // whose second key equals a non-zero `secondKey`; a key given as 0 matches
  // nothing. Answers 1.
  int RemoveByKey(uint32_t firstKey, uint32_t secondKey);
  // The entry with `id`; raises 40971 when there is none.
  TavHandleEntry* Find(uint32_t id) const;
  // The entry with `id`, or null. Raises nothing.
  TavHandleEntry* Lookup(uint32_t id) const;
  // 1 when an entry has `id`, else 0.
  int Contains(uint32_t id) const { return Lookup(id) ? 1 : 0; }
  // The n-th entry from the head (0: the one added last); raises 40971 when
  // n is negative or not below Count().
  TavHandleEntry* At(int32_t n) const;
  int32_t Count() const;

 private:
  // Unlinks and frees the entry after `previous` (the head when null).
  void Unlink(TavHandleEntry* previous, TavHandleEntry* entry);

  TavHandleEntry* mFirst = nullptr;
};

// Sets the process-wide id counter: the next Add answers value + 1 (or 1
// when that is 0). For tests of the wrap.
void TavHandleCounterSet(uint32_t value);
