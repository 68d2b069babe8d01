// The host's memory families (table blocks, element texts, module
// objects): each live block is known with its family, so a free of a block
// of another family, or of one no longer live, is reported instead of
// corrupting the heap, and the live counts show what a module leaves behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/core.h"

namespace {

struct Block {
  QdFamily family;
  size_t size;
  int sizeClass;  // the class of kept blocks it was made for, or -1
};

// Freed small blocks wait, per family and size class, for the next
// allocation of their class instead of going back to malloc: a module
// reading extended data makes and frees a dozen of them per entity, and
// malloc's own path cost more than the rest of the call. Only a block that
// was live comes here (the checks stay), made with its class's full size;
// a class keeps at most kKeptPerClass. Under the address sanitizer every
// block goes back, so that it sees each use after a free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
#else
constexpr bool kKeepBlocks = true;
#endif
constexpr size_t kClassBytes = 16;
constexpr int kSizeClasses = 4;  // up to 64 bytes
constexpr long kKeptPerClass = 4096;

int SizeClassOf(size_t size) {
  if (!kKeepBlocks || size > kClassBytes * kSizeClasses) return -1;
  return size ? static_cast<int>((size - 1) / kClassBytes) : 0;
}

struct KeptBlocks {
  struct Link {
    Link* next;
  };
  Link* first[kSizeClasses] = {};
  long count[kSizeClasses] = {};
  // A kept block of the class, or null.
  void* take(int c) {
    Link* l = first[c];
    if (!l) return nullptr;
    first[c] = l->next;
    --count[c];
    return l;
  }
  // False when the class is full (the block is then the caller's).
  bool keep(int c, void* p) {
    if (count[c] >= kKeptPerClass) return false;
    auto* l = static_cast<Link*>(p);
    l->next = first[c];
    first[c] = l;
    ++count[c];
    return true;
  }
};

// The live blocks by address: open addressing with linear probing, at most
// half full, removal by shifting the probe run back (no tombstones). A
// module reading extended data makes and frees a block per chain element;
// a node map cost an allocation and a cache miss more for each.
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
  KeptBlocks kept[kQdFamilies];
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
  const int c = SizeClassOf(size);
  void* p = nullptr;
  if (c >= 0) {
    const size_t full = kClassBytes * static_cast<size_t>(c + 1);
    p = m.kept[static_cast<int>(f)].take(c);
    if (p && zeroed) std::memset(p, 0, full);
    if (!p) p = zeroed ? std::calloc(1, full) : std::malloc(full);
  } else {
    p = zeroed ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  }
  if (!p) return nullptr;
  if (!m.live.insert(p, Block{f, size, c})) {
    std::free(p);
    return nullptr;
  }
  ++m.counts[static_cast<int>(f)];
  return p;
}

void* QdRealloc(QdFamily f, void* block, size_t size) {
  if (!block) return QdAlloc(f, size, false);
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  Block* known = m.live.find(block);
  if (!known || known->family != f) {
    ++m.badFrees;
    ReportBadFree(!known ? "reallocation of no live block" : "reallocation of a block of another family", f);
    return nullptr;
  }
  // A failing reallocation leaves the block as it was.
  if (ShouldFail(m, f)) return nullptr;
  void* p = std::realloc(block, size ? size : 1);
  if (!p) return nullptr;
  // The old entry's slot is reused, so the table need not grow.
  m.live.erase(block);
  m.live.insert(p, Block{f, size, -1});
  return p;
}

void QdFree(QdFamily f, void* block) {
  if (!block) return;
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  const Block* known = m.live.find(block);
  if (!known) {
    ++m.badFrees;
    ReportBadFree("double free or free of no live block", f);
    return;
  }
  if (known->family != f) {
    ++m.badFrees;
    ReportBadFree((std::string("free of a block of the ") + QdFamilyName(known->family) + " family").c_str(), f);
    return;
  }
  --m.counts[static_cast<int>(f)];
  const int c = known->sizeClass;
  m.live.erase(block);
  if (c < 0 || !m.kept[static_cast<int>(f)].keep(c, block)) std::free(block);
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
