// Runtime foundation: the library allocator.
//
// All library memory comes from one pool: small blocks are carved first-fit
// out of 61440-byte regions taken from the system's virtual memory, larger
// requests become "outside" blocks of their own. Every block is zero-filled
// when handed out, may carry a caller-owned label, and is counted while it
// lives. Every operation runs under the process lock and raises after
// leaving it.
//
// With the build option TAV_SYSTEM_ALLOC the public functions route to
// calloc/free instead (keeping the zero fill, the live count and the labels)
// so that sanitizers and valgrind see every block; CTavPool itself stays
// available in both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

// Zeroed memory of at least `size` bytes. Raises 0xA008 when exhausted;
// answers null only when that raise returned (no TRY level, no frame).
void* TavAlloc(size_t size);
// TavAlloc of count * elementSize bytes (0xA008 on overflow of the product).
void* TavAllocArray(size_t count, size_t elementSize);
// A new block of `size` bytes holding the old contents up to the smaller
// size and the old label; the old block is freed. REQUIRES: `block` was
// handed out by TavAlloc. Raises 0xA008; null only when the raise returned.
void* TavRealloc(void* block, size_t size);
// Returns a block; null is ignored, a block already free changes nothing.
// An address the allocator never handed out changes nothing and posts
// 0xB021. Never raises.
void TavFree(void* block) noexcept;
// Gives every region and outside block back at once and resets the pool.
void TavReleaseAll();
// Stores a pointer to a caller-owned label with an allocated block.
void TavSetBlockLabel(void* block, const char* label);
// Live blocks: allocated small blocks plus outside blocks.
int32_t TavLiveBlocks();
// 0xF000.
uint32_t TavRegionSize();
// Appends the memory log for the pool to the file named by TavMemLogName.
// Payload bytes of live blocks are written only when debugging is on.
void TavMemLogDump(const char* title);
// The memory log file's name ("" for none) and the debugging switch; set by
// the library start from TAV.INI.
void TavSetMemLogName(const char* path);
const char* TavMemLogName();
void TavSetMemLogPayloads(bool on);

// Objects of classes outside the CTavObject family, on the library
// allocator. TavNew raises 0xA008 on exhaustion (std::bad_alloc where that
// raise returned); TavDelete ignores null.
template <class T, class... Args>
T* TavNew(Args&&... args) {
  void* p = TavAlloc(sizeof(T));
  if (!p) throw std::bad_alloc();
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    TavFree(p);
    throw;
  }
}

template <class T>
void TavDelete(T* object) noexcept {
  if (object) {
    object->~T();
    TavFree(object);
  }
}

// `count` default-constructed elements; TavDeleteArray destroys them.
template <class T>
T* TavNewArray(size_t count) {
  void* p = TavAllocArray(count ? count : 1, sizeof(T));
  if (!p) throw std::bad_alloc();
  T* items = static_cast<T*>(p);
  size_t made = 0;
  try {
    for (; made < count; ++made) new (items + made) T();
  } catch (...) {
    while (made > 0) items[--made].~T();
    TavFree(p);
    throw;
  }
  return items;
}

template <class T>
void TavDeleteArray(T* items, size_t count) noexcept {
  if (!items) return;
  for (size_t i = count; i > 0; --i) items[i - 1].~T();
  TavFree(items);
}

// ---------------------------------------------------------------------------
// The pool itself. The process-wide pool is one instance; tests make their
// own. Not locked: callers hold the process lock.
// ---------------------------------------------------------------------------

class CTavPool {
 public:
  static constexpr uint32_t kRegionSize = 0xF000;        // 61440
  static constexpr uint32_t kHeader = 16;                // block header bytes
  static constexpr uint32_t kRegionBlock = kRegionSize - kHeader;  // 61424
  static constexpr uint32_t kSplitMin = 24;              // smaller rest: no split
  // Regions given back whose mappings are kept for the next new regions, at
  // most; any beyond are returned to the system at once.
  static constexpr uint32_t kSpareRegions = 256;

  enum FreeResult { kFreed = 0, kNotAllocated = 1, kForeign = 2 };

  CTavPool();
  ~CTavPool();  // gives everything back
  CTavPool(const CTavPool&) = delete;
  CTavPool& operator=(const CTavPool&) = delete;

  // Zeroed block or null (system refusal or a damaged chain).
  void* Allocate(size_t size);
  // kFreed, kNotAllocated (already free: nothing happens), or kForeign (an
  // address this pool never handed out: nothing happens).
  FreeResult Free(void* block);
  // New block with the old contents and label, or null (the old block then
  // stays). REQUIRES: `block` is live in this pool.
  void* Reallocate(void* block, size_t size);
  void ReleaseAll();
  bool SetLabel(void* block, const char* label);

  int32_t LiveBlocks() const { return mLive; }
  // Payload size of a live block as the allocator records it (the rounded
  // request, or more when a free block was handed out whole).
  size_t BlockSize(const void* block) const;
  bool IsLive(const void* block) const;
  // Number of regions currently held, and of outside blocks.
  size_t Regions() const { return mRegions.size(); }
  // Mappings of given-back regions kept for reuse (at most kSpareRegions;
  // not counted in Regions).
  size_t SpareRegions() const { return mSpareCount; }
  size_t OutsideBlocks() const { return mOutside.size(); }
  // The free blocks of the chain, newest region first, as payload sizes.
  std::string DescribeChain() const;

  // Writes the memory log text (see TavMemLogDump) into `out`.
  void Dump(const char* title, bool payloads, std::string* out) const;

  // Test hook: refuse system memory from now on (simulates exhaustion).
  void SetRefuseSystemMemory(bool refuse) { mRefuse = refuse; }

 public:
  struct Header;
  struct Region;
  struct Outside;

 private:

  Header* FirstOf(Region* region) const;
  Region* RegionOf(const void* header) const;
  Header* NextInChain(Header* h) const;
  Region* NewRegion();
  void DropRegion(Region* region);
  void DropSpare();

  Region* mHead = nullptr;    // newest region
  Header* mRover = nullptr;   // where the next search starts
  Outside* mOutsideHead = nullptr;
  Region* mSpare = nullptr;   // given-back regions' mappings kept for reuse, linked by `older`
  uint32_t mSpareCount = 0;
  int32_t mLive = 0;
  bool mRefuse = false;
  std::map<uintptr_t, Region*> mRegions;          // by base address
  std::unordered_set<const void*> mOutside;       // payload addresses
};
