// Runtime foundation: the library allocator (regions, first fit from the
// rover, splitting, merging, outside blocks, live counts, the memory log).
#include "tav/foundation/memory.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/platform.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"

// A block header, 16 bytes in front of every payload. Small blocks find the
// block behind them from their size (the region is contiguous) and the one
// in front from a region offset; outside blocks keep their links and their
// exact size in a prefix of their own, in front of this header.
struct CTavPool::Header {
  const char* label;   // caller-owned, printed by the memory log
  uint16_t prev;       // small block: offset of the block in front / 8; kNoPrev for the first
  uint16_t size;       // small block: payload bytes (multiple of 8)
  uint8_t reserved;    // always 0
  char kind;           // 'A' allocated, 'F' free, 'O' outside
  uint16_t spare;
};
static_assert(sizeof(CTavPool::Header*) == 8);

namespace {
constexpr uint16_t kNoPrev = 0xFFFF;
constexpr size_t kRegionBytes = CTavPool::kRegionSize + CTavPool::kHeader;
constexpr uint32_t kStartWords = CTavPool::kRegionSize / 8 / 64;  // block-start bitmap
}  // namespace

// Side record of one region: its memory, its place in the chain (newest
// first) and a bitmap of the offsets at which blocks start, so that an
// address can be checked before any header is read.
struct CTavPool::Region {
  uint8_t* base;
  Region* older;
  Region* newer;
  uint64_t starts[kStartWords];
  // The starts of the free blocks, a subset of `starts`: the first-fit
  // search steps from free block to free block in address order, so it
  // finds the same block as a walk over every block would.
  uint64_t frees[kStartWords];

  void Mark(uint32_t off) { starts[off / 512] |= uint64_t{1} << ((off / 8) % 64); }
  void Unmark(uint32_t off) { starts[off / 512] &= ~(uint64_t{1} << ((off / 8) % 64)); }
  void MarkFree(uint32_t off) { frees[off / 512] |= uint64_t{1} << ((off / 8) % 64); }
  void UnmarkFree(uint32_t off) { frees[off / 512] &= ~(uint64_t{1} << ((off / 8) % 64)); }
  // The offset of the first free block at or after `off`, kRegionSize when
  // none.
  uint32_t NextFree(uint32_t off) const {
    uint32_t unit = off / 8;
    uint32_t word = unit / 64;
    if (word >= kStartWords) return CTavPool::kRegionSize;
    uint64_t bits = frees[word] & (~uint64_t{0} << (unit % 64));
    while (!bits) {
      if (++word >= kStartWords) return CTavPool::kRegionSize;
      bits = frees[word];
    }
    return (word * 64 + uint32_t(__builtin_ctzll(bits))) * 8;
  }
  bool Starts(uint32_t off) const { return (starts[off / 512] >> ((off / 8) % 64)) & 1; }
};

// Prefix of an outside block: the outside list, newest first, and the exact
// payload size (a 16-bit count of 8-byte units would cut large blocks).
struct CTavPool::Outside {
  Outside* newer;
  Outside* older;
  size_t size;
  size_t spare;
  Header header;
};
static_assert(sizeof(CTavPool::Outside) == 48);
static_assert(sizeof(CTavPool::Header) == CTavPool::kHeader);

static inline uint8_t* PayloadOf(CTavPool::Header* h) { return reinterpret_cast<uint8_t*>(h) + CTavPool::kHeader; }

CTavPool::CTavPool() = default;

CTavPool::~CTavPool() { ReleaseAll(); }

CTavPool::Header* CTavPool::FirstOf(Region* region) const { return reinterpret_cast<Header*>(region->base); }

CTavPool::Region* CTavPool::RegionOf(const void* p) const {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto it = mRegions.upper_bound(a);
  if (it == mRegions.begin()) return nullptr;
  --it;
  if (a >= it->first + kRegionSize) return nullptr;
  return it->second;
}

// The block behind `h` in the chain: the next block of its region, or the
// first block of the next older region.
CTavPool::Header* CTavPool::NextInChain(Header* h) const {
  Region* r = RegionOf(h);
  uint32_t off = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(h) - r->base) + kHeader + h->size;
  if (off < kRegionSize) return reinterpret_cast<Header*>(r->base + off);
  return r->older ? FirstOf(r->older) : nullptr;
}

CTavPool::Region* CTavPool::NewRegion() {
  if (mRefuse) return nullptr;
  uint8_t* base;
  Region* r;
  if (mSpare) {
    // The mapping of a region given back: a pool whose use swings by a few
    // regions (lists of rows built and freed again) would otherwise map and
    // unmap on every swing. The region itself starts anew, as a fresh one
    // would (Allocate zeroes every block it hands out).
    r = mSpare;
    base = r->base;
    mSpare = r->older;
    --mSpareCount;
    memset(r, 0, sizeof(Region));
  } else {
    base = static_cast<uint8_t*>(PlatVmAlloc(kRegionBytes));
    if (!base) return nullptr;
    r = static_cast<Region*>(PlatHeapAlloc(sizeof(Region)));
    if (!r) {
      PlatVmFree(base, kRegionBytes);
      return nullptr;
    }
  }
  try {
    mRegions.emplace(reinterpret_cast<uintptr_t>(base), r);
  } catch (...) {
    PlatHeapFree(r);
    PlatVmFree(base, kRegionBytes);
    return nullptr;
  }
  r->base = base;
  r->older = mHead;
  r->newer = nullptr;
  if (mHead) mHead->newer = r;
  mHead = r;
  Header* h = FirstOf(r);
  h->prev = kNoPrev;
  h->size = kRegionBlock;
  h->kind = 'F';
  r->Mark(0);
  r->MarkFree(0);
  return r;
}

void CTavPool::DropRegion(Region* r) {
  if (r->newer) r->newer->older = r->older; else mHead = r->older;
  if (r->older) r->older->newer = r->newer;
  mRegions.erase(reinterpret_cast<uintptr_t>(r->base));
  if (mSpareCount < kSpareRegions) {
    // Kept mapped for a next region; no longer in the pool.
    r->older = mSpare;
    mSpare = r;
    ++mSpareCount;
    return;
  }
  PlatVmFree(r->base, kRegionBytes);
  PlatHeapFree(r);
}

void CTavPool::DropSpare() {
  while (mSpare) {
    Region* r = mSpare;
    mSpare = r->older;
    PlatVmFree(r->base, kRegionBytes);
    PlatHeapFree(r);
  }
  mSpareCount = 0;
}

void* CTavPool::Allocate(size_t request) {
  if (request > SIZE_MAX - 64) return nullptr;
  size_t n = (request + 7) & ~size_t{7};
  if (n + kHeader > kRegionSize) {
    if (mRefuse) return nullptr;
    if (n > SIZE_MAX - sizeof(Outside)) return nullptr;
    auto* o = static_cast<Outside*>(PlatVmAlloc(n + sizeof(Outside)));
    if (!o) return nullptr;
    void* payload = PayloadOf(&o->header);
    try {
      mOutside.insert(payload);
    } catch (...) {
      PlatVmFree(o, n + sizeof(Outside));
      return nullptr;
    }
    o->size = n;
    o->older = mOutsideHead;
    if (mOutsideHead) mOutsideHead->newer = o;
    mOutsideHead = o;
    o->header.size = static_cast<uint16_t>(n / 8);  // informational; o->size is exact
    o->header.kind = 'O';
    ++mLive;
    return payload;
  }

  // First fit from the rover through the chain, taking a new region at its
  // end. The search steps over the free blocks of each region only (in
  // address order), carrying the region along.
  Header* start = mRover ? mRover : (mHead ? FirstOf(mHead) : nullptr);
  Region* r = start ? RegionOf(start) : nullptr;
  uint32_t from = start && r ? static_cast<uint32_t>(reinterpret_cast<uint8_t*>(start) - r->base) : 0;
  Header* b = nullptr;
  for (;;) {
    if (!r) {
      r = NewRegion();
      if (!r) return nullptr;
      from = 0;
    }
    const uint32_t off = r->NextFree(from);
    if (off >= kRegionSize) {
      r = r->older;
      from = 0;
      if (!r) {
        r = NewRegion();
        if (!r) return nullptr;
      }
      continue;
    }
    Header* h = reinterpret_cast<Header*>(r->base + off);
    if (h->kind != 'F') return nullptr;  // damaged chain
    if (h->size >= n) {
      b = h;
      break;
    }
    from = off + 8;
  }

  if (b->size - n >= kSplitMin) {
    uint32_t off = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(b) - r->base);
    uint32_t restOff = off + kHeader + static_cast<uint32_t>(n);
    auto* rest = reinterpret_cast<Header*>(r->base + restOff);
    rest->label = nullptr;
    rest->prev = static_cast<uint16_t>(off / 8);
    rest->size = static_cast<uint16_t>(b->size - n - kHeader);
    rest->reserved = 0;
    rest->kind = 'F';
    r->Mark(restOff);
    r->MarkFree(restOff);
    uint32_t behind = restOff + kHeader + rest->size;
    if (behind < kRegionSize) reinterpret_cast<Header*>(r->base + behind)->prev = static_cast<uint16_t>(restOff / 8);
    b->size = static_cast<uint16_t>(n);
  }
  r->UnmarkFree(static_cast<uint32_t>(reinterpret_cast<uint8_t*>(b) - r->base));
  mRover = b;
  b->kind = 'A';
  b->label = nullptr;
  memset(PayloadOf(b), 0, b->size);
  ++mLive;
  return PayloadOf(b);
}

CTavPool::FreeResult CTavPool::Free(void* block) {
  if (!block) return kFreed;
  if (mOutside.count(block)) {
    auto* o = reinterpret_cast<Outside*>(static_cast<uint8_t*>(block) - sizeof(Outside));
    --mLive;
    if (o->newer) o->newer->older = o->older; else mOutsideHead = o->older;
    if (o->older) o->older->newer = o->newer;
    mOutside.erase(block);
    PlatVmFree(o, o->size + sizeof(Outside));
    return kFreed;
  }
  auto* h = reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kHeader);
  Region* r = RegionOf(h);
  if (!r) return kForeign;
  uint32_t off = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(h) - r->base);
  if (off % 8 != 0 || off + kHeader > kRegionSize) return kForeign;
  if (!r->Starts(off)) {
    // Not a block start now. A block freed before and merged into the free
    // block in front lies inside that block: a repeated free does nothing.
    Header* walk = FirstOf(r);
    for (;;) {
      uint32_t woff = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(walk) - r->base);
      uint32_t end = woff + kHeader + walk->size;
      if (off < end) return walk->kind == 'F' ? kNotAllocated : kForeign;
      if (end >= kRegionSize) return kForeign;
      walk = reinterpret_cast<Header*>(r->base + end);
    }
  }
  if (h->kind != 'A') return kNotAllocated;

  h->kind = 'F';
  --mLive;
  Header* merged = h;
  uint32_t mergedOff = off;
  if (h->prev != kNoPrev) {
    auto* front = reinterpret_cast<Header*>(r->base + uint32_t{h->prev} * 8);
    if (front->kind == 'F') {
      front->size = static_cast<uint16_t>(front->size + h->size + kHeader);
      r->Unmark(off);
      merged = front;
      mergedOff = uint32_t{h->prev} * 8;
    }
  }
  uint32_t behindOff = mergedOff + kHeader + merged->size;
  if (behindOff < kRegionSize) {
    auto* behind = reinterpret_cast<Header*>(r->base + behindOff);
    if (behind->kind == 'F') {
      merged->size = static_cast<uint16_t>(merged->size + behind->size + kHeader);
      r->Unmark(behindOff);
      r->UnmarkFree(behindOff);
    }
  }
  uint32_t afterOff = mergedOff + kHeader + merged->size;
  if (afterOff < kRegionSize) reinterpret_cast<Header*>(r->base + afterOff)->prev = static_cast<uint16_t>(mergedOff / 8);
  r->MarkFree(mergedOff);
  if (mergedOff == 0 && afterOff >= kRegionSize) DropRegion(r);
  mRover = mHead ? FirstOf(mHead) : nullptr;
  return kFreed;
}

size_t CTavPool::BlockSize(const void* block) const {
  if (mOutside.count(block)) return reinterpret_cast<const Outside*>(static_cast<const uint8_t*>(block) - sizeof(Outside))->size;
  return reinterpret_cast<const Header*>(static_cast<const uint8_t*>(block) - kHeader)->size;
}

bool CTavPool::IsLive(const void* block) const {
  if (!block) return false;
  if (mOutside.count(block)) return true;
  auto* h = reinterpret_cast<const Header*>(static_cast<const uint8_t*>(block) - kHeader);
  Region* r = RegionOf(h);
  if (!r) return false;
  uint32_t off = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(h) - r->base);
  return off % 8 == 0 && off + kHeader <= kRegionSize && r->Starts(off) && h->kind == 'A';
}

void* CTavPool::Reallocate(void* block, size_t size) {
  const char* label = reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kHeader)->label;
  size_t old = BlockSize(block);
  void* fresh = Allocate(size);
  if (!fresh) return nullptr;
  memcpy(fresh, block, old < size ? old : size);
  reinterpret_cast<Header*>(static_cast<uint8_t*>(fresh) - kHeader)->label = label;
  Free(block);
  return fresh;
}

void CTavPool::ReleaseAll() {
  while (mOutsideHead) {
    Outside* o = mOutsideHead;
    mOutsideHead = o->older;
    PlatVmFree(o, o->size + sizeof(Outside));
  }
  while (mHead) {
    Region* r = mHead;
    mHead = r->older;
    PlatVmFree(r->base, kRegionBytes);
    PlatHeapFree(r);
  }
  mRegions.clear();
  mOutside.clear();
  mRover = nullptr;
  mLive = 0;
  DropSpare();
}

bool CTavPool::SetLabel(void* block, const char* label) {
  if (!IsLive(block)) return false;
  reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kHeader)->label = label;
  return true;
}

std::string CTavPool::DescribeChain() const {
  std::string out;
  for (Region* r = mHead; r; r = r->older) {
    if (!out.empty()) out += " / ";
    uint32_t off = 0;
    bool first = true;
    while (off < kRegionSize) {
      auto* h = reinterpret_cast<const Header*>(r->base + off);
      if (!first) out += ' ';
      first = false;
      out += h->kind;
      out += std::to_string(h->size);
      off += kHeader + h->size;
    }
  }
  return out;
}

static void Appendf(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void Appendf(std::string* out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

static bool Printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

void CTavPool::Dump(const char* title, bool payloads, std::string* out) const {
  out->append(title ? title : "");
  out->append("\n-------------------------------------------------------\n");
  long extraSize = 0;
  int extraCount = 0;
  for (const Outside* o = mOutsideHead; o; o = o->older) {
    const void* payload = reinterpret_cast<const uint8_t*>(&o->header) + kHeader;
    if (o->header.label) Appendf(out, "%08lX %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(payload)), o->header.label);
    else Appendf(out, "%08lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(payload)));
    ++extraCount;
    extraSize += static_cast<long>(o->size);
  }
  Appendf(out, "\nExtra blocks: size %ld total blocks %d\n", extraSize, extraCount);
  int pages = 0, freeCount = 0, allocCount = 0;
  long freeSize = 0, allocSize = 0;
  for (Region* r = mHead; r; r = r->older) {
    ++pages;
    for (uint32_t off = 0; off < kRegionSize;) {
      auto* h = reinterpret_cast<const Header*>(r->base + off);
      if (h->kind == 'A') {
        ++allocCount;
        allocSize += h->size;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(h) + kHeader;
        Appendf(out, "%08lX | %6d | ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)), h->size);
        if (payloads) {
          // The first 8 payload bytes, as far as the block has them.
          for (int i = 0; i < 8; ++i) {
            if (i < h->size) Appendf(out, "%02X", p[i]); else out->append("  ");
          }
          out->append(" | ");
          for (int i = 0; i < 8; ++i) out->push_back(i < h->size ? (Printable(p[i]) ? static_cast<char>(p[i]) : '.') : ' ');
          out->append(" | ");
        }
        if (h->label) Appendf(out, "%s\n", h->label); else out->append("\n");
      } else if (h->kind == 'F') {
        ++freeCount;
        freeSize += h->size;
      } else {
        Appendf(out, "Error in local memlist: %08lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
        r = nullptr;
        break;
      }
      off += kHeader + h->size;
    }
    if (!r) break;
  }
  Appendf(out, "\nLocal block: pages %d freeblk %d allocatedblk %d\n", pages, freeCount, allocCount);
  Appendf(out, "             freed %ld allocated %ld\n", freeSize, allocSize);
}

// ---------------------------------------------------------------------------
// The process-wide allocator.
// ---------------------------------------------------------------------------

namespace {

#if !TAV_SYSTEM_ALLOC
// Constructed on first use and never destroyed: static destructors of other
// translation units may still free blocks.
CTavPool& ProcessPool() {
  alignas(CTavPool) static unsigned char storage[sizeof(CTavPool)];
  static CTavPool* pool = new (storage) CTavPool();
  return *pool;
}
#endif

std::string& MemLogName() {
  static std::string* name = new std::string();
  return *name;
}
bool gMemLogPayloads = false;

#if TAV_SYSTEM_ALLOC
// System build: each block is calloc'ed with a small header in front, and
// the set of live blocks tells handed-out addresses from foreign ones.
struct SysHeader {
  size_t size;
  const char* label;
};
std::unordered_set<void*>& SysLive() {
  static auto* live = new std::unordered_set<void*>();
  return *live;
}
int32_t gSysLiveCount = 0;

void* SysAlloc(size_t n) {
  if (n > SIZE_MAX - sizeof(SysHeader) - 8) return nullptr;
  n = (n + 7) & ~size_t{7};
  auto* h = static_cast<SysHeader*>(calloc(1, sizeof(SysHeader) + n));
  if (!h) return nullptr;
  h->size = n;
  void* p = h + 1;
  try {
    SysLive().insert(p);
  } catch (...) {
    free(h);
    return nullptr;
  }
  ++gSysLiveCount;
  return p;
}
SysHeader* SysHeaderOf(void* p) { return static_cast<SysHeader*>(p) - 1; }
#endif

struct LockGuard {
  LockGuard() { TavLock(); }
  ~LockGuard() { TavUnlock(); }
};

}  // namespace

void* TavAlloc(size_t size) {
  void* p;
  {
    LockGuard lock;
#if TAV_SYSTEM_ALLOC
    p = SysAlloc(size);
#else
    p = ProcessPool().Allocate(size);
#endif
  }
  if (!p) TavThrow(kTavErrNoMemory, 0, nullptr);
  return p;
}

void* TavAllocArray(size_t count, size_t elementSize) {
  if (elementSize != 0 && count > SIZE_MAX / elementSize) {
    TavThrow(kTavErrNoMemory, 0, nullptr);
    return nullptr;
  }
  return TavAlloc(count * elementSize);
}

void* TavRealloc(void* block, size_t size) {
  if (!block) return TavAlloc(size);
  void* p;
  {
    LockGuard lock;
#if TAV_SYSTEM_ALLOC
    if (!SysLive().count(block)) {
      p = nullptr;
    } else {
      p = SysAlloc(size);
      if (p) {
        SysHeader* old = SysHeaderOf(block);
        memcpy(p, block, old->size < size ? old->size : size);
        SysHeaderOf(p)->label = old->label;
        SysLive().erase(block);
        --gSysLiveCount;
        free(old);
      }
    }
#else
    p = ProcessPool().IsLive(block) ? ProcessPool().Reallocate(block, size) : nullptr;
#endif
  }
  if (!p) TavThrow(kTavErrNoMemory, 0, nullptr);
  return p;
}

void TavFree(void* block) noexcept {
  if (!block) return;
  CTavPool::FreeResult result;
  {
    LockGuard lock;
#if TAV_SYSTEM_ALLOC
    if (SysLive().erase(block)) {
      --gSysLiveCount;
      free(SysHeaderOf(block));
      result = CTavPool::kFreed;
    } else {
      result = CTavPool::kForeign;
    }
#else
    result = ProcessPool().Free(block);
#endif
  }
  if (result == CTavPool::kForeign) {
    // Posting may allocate; a failure there must not escape a free.
    try {
      TavPostCondition(kTavErrAccessViolation);
    } catch (...) {
    }
  }
}

void TavReleaseAll() {
  LockGuard lock;
#if TAV_SYSTEM_ALLOC
  for (void* p : SysLive()) free(SysHeaderOf(p));
  SysLive().clear();
  gSysLiveCount = 0;
#else
  ProcessPool().ReleaseAll();
#endif
}

void TavSetBlockLabel(void* block, const char* label) {
  if (!block) return;
  LockGuard lock;
#if TAV_SYSTEM_ALLOC
  if (SysLive().count(block)) SysHeaderOf(block)->label = label;
#else
  ProcessPool().SetLabel(block, label);
#endif
}

int32_t TavLiveBlocks() {
#if TAV_SYSTEM_ALLOC
  return std::atomic_ref<int32_t>(gSysLiveCount).load(std::memory_order_relaxed);
#else
  LockGuard lock;
  return ProcessPool().LiveBlocks();
#endif
}

uint32_t TavRegionSize() { return CTavPool::kRegionSize; }

void TavSetMemLogName(const char* path) {
  LockGuard lock;
  MemLogName() = path ? path : "";
}

const char* TavMemLogName() { return MemLogName().c_str(); }

void TavSetMemLogPayloads(bool on) { gMemLogPayloads = on; }

void TavMemLogDump(const char* title) {
  std::string text;
  std::string path;
  {
    LockGuard lock;
    path = MemLogName();
    if (path.empty()) return;
#if TAV_SYSTEM_ALLOC
    // The system build has no regions: every live block is listed as an
    // outside block, and the local summary stays at zero.
    text.append(title ? title : "");
    text.append("\n-------------------------------------------------------\n");
    long size = 0;
    for (void* p : SysLive()) {
      const SysHeader* h = SysHeaderOf(p);
      if (h->label) Appendf(&text, "%08lX %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)), h->label);
      else Appendf(&text, "%08lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
      size += static_cast<long>(h->size);
    }
    Appendf(&text, "\nExtra blocks: size %ld total blocks %d\n", size, gSysLiveCount);
    Appendf(&text, "\nLocal block: pages %d freeblk %d allocatedblk %d\n", 0, 0, 0);
    Appendf(&text, "             freed %ld allocated %ld\n", 0L, 0L);
#else
    ProcessPool().Dump(title, gMemLogPayloads, &text);
#endif
  }
  int fd = PlatOpenAppend(path.c_str(), nullptr);
  if (fd < 0) return;
  PlatWriteAll(fd, text.data(), text.size());
  PlatClose(fd);
}
