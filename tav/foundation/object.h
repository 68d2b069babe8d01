// Runtime foundation: the root object.
//
// CTavObject is the base of nearly every library class. It counts live
// instances, allocates its objects through the library allocator (so a new
// object starts as zero bytes, and exhaustion raises 0xA008 through the TRY
// levels) and declares the operations every class shares: clone, clear and
// the three that write and read an object as items of a CTavMessage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

class CTavObject {
 public:
  CTavObject();
  CTavObject(const CTavObject&);
  CTavObject& operator=(const CTavObject&) = default;
  virtual ~CTavObject();

  // A new object of the same class, owned by the caller; null by default.
  virtual CTavObject* Clone() const;
  // Empties the object; nothing by default.
  virtual void Clear();
  // Bytes that Marshal would write; 0 by default.
  virtual uint32_t MarshalSize();
  // Writes the object as a record into `buffer` (capacity bytes, at least
  // MarshalSize); answers the bytes written, 0 by default.
  virtual uint32_t Marshal(uint8_t* buffer, uint32_t capacity);
  // Reads the object back from a record of `size` bytes; 1 on success, 0 on
  // failure; 1 by default.
  virtual int Unmarshal(const uint8_t* buffer, uint32_t size);

  // TavAlloc: raises 0xA008 on exhaustion; throws std::bad_alloc only where
  // that raise returned, so no constructor ever runs on null.
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
};

// Live CTavObject instances in the process.
int32_t TavLiveObjects();

// `p` as a T, as dynamic_cast answers: an object of class T itself is told
// by a type compare, without the walk of a dynamic_cast (a hot path's
// objects are mostly of the very class it asks for).
template <class T, class U>
T* TavFastCast(U* p) {
  if (!p) return nullptr;
  if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
  return dynamic_cast<T*>(p);
}
