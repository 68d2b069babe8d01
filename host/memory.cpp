// The host's memory families (table blocks, element texts, module
// objects): each live block is known with its family, so a free of a block
// of another family, or of one no longer live, is reported instead of
// corrupting the heap, and the live counts show what a module leaves behind.
//
// A module reading extended data makes and frees a dozen small blocks per
// entity (chain elements and their texts), and keeps a few per link it
// loads. Blocks of up to kSmallMost bytes therefore come from slabs of the
// host's own: kSlabBytes aligned to their size, each serving one family and
// size class, with a bit per block that says it is live. A block's slab is
// found from its address, so a free needs no search of every live block,
// and the module's blocks stay out of the heap the host's drawing lives
// in. Larger blocks are the C library's, known by address in an
// open-addressing table. Under the address sanitizer every block is the C
// library's, so that it sees each use after a free.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlabs = false;
#else
constexpr bool kSlabs = true;
#endif
#else
constexpr bool kSlabs = true;
#endif

constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kClassBytes = 16;
constexpr size_t kSmallMost = 128;
constexpr int kSizeClasses = static_cast<int>(kSmallMost / kClassBytes);

// The size class of a block of `size` bytes, or -1 for a block of the C
// library.
int SizeClassOf(size_t size) {
  if (!kSlabs || size > kSmallMost) return -1;
  return size ? static_cast<int>((size - 1) / kClassBytes) : 0;
}

struct Slab {
  char* base = nullptr;
  QdFamily family = QdFamily::kTable;
  int sizeClass = 0;
  uint32_t blockSize = 0, blocks = 0;
  uint32_t fresh = 0;       // blocks below this index were handed out once
  uint32_t live = 0;        // blocks live now
  int64_t freed = -1;       // the last freed block (its first bytes link the next), -1 none
  bool listed = false;      // in its class's list of slabs with room
  std::vector<uint64_t> bits;  // live blocks

  bool isLive(uint32_t i) const { return (bits[i / 64] >> (i % 64)) & 1; }
  void mark(uint32_t i, bool on) {
    if (on) bits[i / 64] |= uint64_t{1} << (i % 64);
    else bits[i / 64] &= ~(uint64_t{1} << (i % 64));
  }
  bool hasRoom() const { return freed >= 0 || fresh < blocks; }
  void* take() {
    uint32_t i;
    if (freed >= 0) {
      i = static_cast<uint32_t>(freed);
      int64_t next;
      std::memcpy(&next, base + static_cast<size_t>(i) * blockSize, sizeof next);
      freed = next;
    } else {
      i = fresh++;
    }
    mark(i, true);
    ++live;
    return base + static_cast<size_t>(i) * blockSize;
  }
  void give(uint32_t i) {
    mark(i, false);
    --live;
    std::memcpy(base + static_cast<size_t>(i) * blockSize, &freed, sizeof freed);
    freed = i;
  }
};

struct Block {
  QdFamily family;
  size_t size;
};

// The live blocks of the C library by address: open addressing with linear
// probing, at most half full, removal by shifting the probe run back (no
// tombstones).
class LiveBlocks {
 public:
  Block* find(void* p) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(p);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == p) return &s.block;
      if (!s.key) return nullptr;
    }
  }
  // False when the table cannot grow (the block is then not taken).
  bool insert(void* p, Block b) {
    if ((used_ + 1) * 2 > slots_.size() && !grow()) return false;
    place(p, b);
    ++used_;
    return true;
  }
  void erase(void* p) {
    if (slots_.empty()) return;
    size_t i = home(p);
    while (slots_[i].key != p) {
      if (!slots_[i].key) return;
      i = (i + 1) & mask_;
    }
    // Each later entry of the run moves into the hole unless its home lies
    // cyclically after the hole and up to its own place.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (!slots_[j].key) break;
      const size_t h = home(slots_[j].key);
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --used_;
  }

 private:
  struct Slot {
    void* key = nullptr;
    Block block{};
  };
  size_t home(void* p) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void place(void* p, Block b) {
    size_t i = home(p);
    while (slots_[i].key) i = (i + 1) & mask_;
    slots_[i] = Slot{p, b};
  }
  bool grow() {
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    std::vector<Slot> old;
    try {
      old.swap(slots_);
      slots_.resize(size);
    } catch (...) {
      slots_.swap(old);
      return false;
    }
    mask_ = size - 1;
    shift_ = 64;
    for (size_t n = size; n > 1; n >>= 1) --shift_;
    for (const Slot& s : old)
      if (s.key) place(s.key, s.block);
    return true;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0, mask_ = 0;
  int shift_ = 64;
};

struct Memory {
  std::mutex lock;
  LiveBlocks live;
  // Slabs by base address, the last one found, and per family and class
  // the slabs with room (the last one is served first).
  std::unordered_map<uintptr_t, Slab*> slabs;
  Slab* lastSlab = nullptr;
  std::vector<Slab*> withRoom[kQdFamilies][kSizeClasses];
  long counts[kQdFamilies] = {};
  long failIn[kQdFamilies] = {};  // countdown to the failing allocation; 0 none
  long badFrees = 0;
};

Memory& Mem() {
  static Memory* m = new Memory;  // outlives every static that frees host memory
  return *m;
}

// True when this allocation of the family is the one set to fail.
bool ShouldFail(Memory& m, QdFamily f) {
  long& n = m.failIn[static_cast<int>(f)];
  if (n == 0) return false;
  return --n == 0;
}

// Addresses differ from run to run, so the report names none.
void ReportBadFree(const char* what, QdFamily f) {
  std::string shown = std::string("host memory: ") + what + " in the " + QdFamilyName(f) + " family\n";
  QdOut(shown);
}

// The slab holding `p`, or null.
Slab* SlabOf(Memory& m, const void* p) {
  if (!kSlabs) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlabBytes} - 1);
  if (m.lastSlab && reinterpret_cast<uintptr_t>(m.lastSlab->base) == base) return m.lastSlab;
  auto it = m.slabs.find(base);
  if (it == m.slabs.end()) return nullptr;
  return m.lastSlab = it->second;
}

// The index of the live block `p` of slab `s`, or -1 when `p` is no block
// of it or not live.
int64_t LiveIndex(const Slab& s, const void* p) {
  const size_t at = static_cast<size_t>(static_cast<const char*>(p) - s.base);
  if (at % s.blockSize != 0) return -1;
  const uint32_t i = static_cast<uint32_t>(at / s.blockSize);
  return i < s.fresh && s.isLive(i) ? static_cast<int64_t>(i) : -1;
}

void* SlabAlloc(Memory& m, QdFamily f, int c) {
  std::vector<Slab*>& room = m.withRoom[static_cast<int>(f)][c];
  while (!room.empty() && !room.back()->hasRoom()) {
    room.back()->listed = false;
    room.pop_back();
  }
  if (room.empty()) {
    auto* s = new (std::nothrow) Slab;
    char* base = s ? static_cast<char*>(std::aligned_alloc(kSlabBytes, kSlabBytes)) : nullptr;
    if (!base) {
      delete s;
      return nullptr;
    }
    s->base = base;
    s->family = f;
    s->sizeClass = c;
    s->blockSize = static_cast<uint32_t>(kClassBytes) * static_cast<uint32_t>(c + 1);
    s->blocks = static_cast<uint32_t>(kSlabBytes / s->blockSize);
    try {
      s->bits.assign((s->blocks + 63) / 64, 0);
      room.push_back(s);
      m.slabs.emplace(reinterpret_cast<uintptr_t>(base), s);
    } catch (...) {
      if (!room.empty() && room.back() == s) room.pop_back();
      std::free(base);
      delete s;
      return nullptr;
    }
    s->listed = true;
  }
  return room.back()->take();
}

// A new block (no failure countdown): a slab's for a small size, else the
// C library's.
void* NewBlock(Memory& m, QdFamily f, size_t size, bool zeroed) {
  const int c = SizeClassOf(size);
  if (c >= 0) {
    void* p = SlabAlloc(m, f, c);
    if (p && zeroed) std::memset(p, 0, kClassBytes * static_cast<size_t>(c + 1));
    return p;
  }
  void* p = zeroed ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  if (!p) return nullptr;
  if (!m.live.insert(p, Block{f, size})) {
    std::free(p);
    return nullptr;
  }
  return p;
}

// Where a block is known, for a free or a reallocation: its slab and index,
// or its entry among the C library's blocks; neither when it is not live.
struct Found {
  Slab* slab = nullptr;
  int64_t index = -1;
  Block* block = nullptr;
  bool live() const { return index >= 0 || block; }
  QdFamily family() const { return slab ? slab->family : block->family; }
  size_t size() const { return slab ? slab->blockSize : block->size; }
};

Found Find(Memory& m, void* p) {
  Found r;
  if (Slab* s = SlabOf(m, p)) {
    r.slab = s;
    r.index = LiveIndex(*s, p);
    return r;
  }
  r.block = m.live.find(p);
  return r;
}

// Lets a found live block go. A slab left with no live block goes back to
// the C library unless it is the only one of its family and class with
// room, so that a burst of blocks does not hold its memory for good and a
// block made and freed in turn does not make and free a slab each time.
void Release(Memory& m, const Found& at, void* p) {
  Slab* s = at.slab;
  if (!s) {
    m.live.erase(p);
    std::free(p);
    return;
  }
  s->give(static_cast<uint32_t>(at.index));
  std::vector<Slab*>& room = m.withRoom[static_cast<int>(s->family)][s->sizeClass];
  if (s->live == 0 && !(s->listed && room.size() == 1)) {
    if (s->listed)
      for (size_t i = 0; i < room.size(); ++i)
        if (room[i] == s) {
          room.erase(room.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    m.slabs.erase(reinterpret_cast<uintptr_t>(s->base));
    if (m.lastSlab == s) m.lastSlab = nullptr;
    std::free(s->base);
    delete s;
    return;
  }
  if (!s->listed) {
    try {
      room.push_back(s);
      s->listed = true;
    } catch (...) {
      // Unlisted, its room is found again when a later free lists it.
    }
  }
}

}  // namespace

const char* QdFamilyName(QdFamily f) {
  switch (f) {
    case QdFamily::kTable: return "table";
    case QdFamily::kText: return "text";
    case QdFamily::kObject: return "object";
  }
  return "?";
}

void* QdAlloc(QdFamily f, size_t size, bool zeroed) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (ShouldFail(m, f)) return nullptr;
  void* p = NewBlock(m, f, size, zeroed);
  if (p) ++m.counts[static_cast<int>(f)];
  return p;
}

void* QdRealloc(QdFamily f, void* block, size_t size) {
  if (!block) return QdAlloc(f, size, false);
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  const Found at = Find(m, block);
  if (!at.live() || at.family() != f) {
    ++m.badFrees;
    ReportBadFree(!at.live() ? "reallocation of no live block" : "reallocation of a block of another family", f);
    return nullptr;
  }
  // A failing reallocation leaves the block as it was.
  if (ShouldFail(m, f)) return nullptr;
  if (at.block && SizeClassOf(size) < 0) {
    // The entry goes first and its slot is reused, so the table need not
    // grow; a failed reallocation puts it back.
    const Block was = *at.block;
    m.live.erase(block);
    void* p = std::realloc(block, size ? size : 1);
    m.live.insert(p ? p : block, p ? Block{f, size} : was);
    return p;
  }
  // A slab's block already holds every size of its class.
  if (at.slab && SizeClassOf(size) == at.slab->sizeClass) return block;
  // Into or out of a slab: a new block with the bytes both hold.
  const size_t kept = at.size() < size ? at.size() : size;
  void* p = NewBlock(m, f, size, false);
  if (!p) return nullptr;
  std::memcpy(p, block, kept);
  Release(m, Find(m, block), block);
  return p;
}

void QdFree(QdFamily f, void* block) {
  if (!block) return;
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  const Found at = Find(m, block);
  if (!at.live()) {
    ++m.badFrees;
    ReportBadFree("double free or free of no live block", f);
    return;
  }
  if (at.family() != f) {
    ++m.badFrees;
    ReportBadFree((std::string("free of a block of the ") + QdFamilyName(at.family()) + " family").c_str(), f);
    return;
  }
  --m.counts[static_cast<int>(f)];
  Release(m, at, block);
}

long QdLiveCount(QdFamily f) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  return m.counts[static_cast<int>(f)];
}

void QdFailAllocation(QdFamily f, long nth) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  m.failIn[static_cast<int>(f)] = nth < 0 ? 0 : nth;
}

long QdBadFreeCount() {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  return m.badFrees;
}

char* QdTextCopy(std::string_view text) {
  char* p = static_cast<char*>(QdAlloc(QdFamily::kText, text.size() + 1, false));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}
