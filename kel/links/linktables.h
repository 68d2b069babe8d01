// KEL links: the link tables, the in-memory image of every link of the
// open drawing. One entry per link in a block array whose elements never
// move (addresses taken from a lookup stay valid until a compaction), a
// table from link id to entry, and a pool of id sets: chained chunks of ten
// link ids that serve as the rows' link lists, as the link sets programs
// hold, and as the six reserved sets that record what the open KEL
// operation changed. Ids are small integers reused last freed first.
//
// The link manager derives from these tables and shares their mode word
// (0 idle, 1 recording, 4 committing, 8 rolling back, 0x20 emptying, 0x40
// check mode); the tables test only bits 1, 4, 8 and the value 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "host/include/qdhost.h"
#include "kel/core/host.h"
#include "kel/core/object.h"

class CKelDRecord;
class CKelKeyBuf;
class CKelLinkMgr;
class CKelStrList;

// An array of fixed-size elements kept in blocks of `perBlock` elements.
// Elements are appended and never move while their block lives; element
// i lies in block i / perBlock. The block directory makes a lookup one
// division, and the blocks sorted by address find an element's index by
// a binary search. Storage in the host's table family; T is a plain
// record.
template <class T>
class CKelBlockArray {
 public:
  static void* operator new(size_t size) noexcept { return KelTableAlloc(size); }
  static void operator delete(void* block) noexcept { KelTableFree(block); }
  explicit CKelBlockArray(int32_t perBlock) : mPerBlock(perBlock > 0 ? perBlock : 1) {}
  ~CKelBlockArray() { Release(); }
  CKelBlockArray(const CKelBlockArray&) = delete;
  CKelBlockArray& operator=(const CKelBlockArray&) = delete;

  // Allocates the first block (count 0); false when memory runs out.
  bool Init() {
    Release();
    return AddBlock();
  }
  int32_t Count() const { return mCount; }
  int32_t Capacity() const { return mBlocks * mPerBlock; }
  int32_t PerBlock() const { return mPerBlock; }
  int32_t ElementSize() const { return static_cast<int32_t>(sizeof(T)); }
  int32_t BlockSize() const { return mPerBlock * ElementSize(); }
  // Element i, or null outside 0..count-1.
  T* At(int32_t i) const { return i >= 0 && i < mCount ? &mDir[i / mPerBlock][i % mPerBlock] : nullptr; }
  // The index of an element of this array, or -1. A binary search over
  // the blocks by address (the set compaction asks for every chunk).
  int32_t IndexOf(const T* element) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    int32_t low = 0, high = mBlocks;  // the first block lying above `at`
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      if (mByAddress[mid].base <= at) low = mid + 1;
      else high = mid;
    }
    if (low == 0) return -1;
    const BlockAt& b = mByAddress[low - 1];
    if (at >= b.base + sizeof(T) * static_cast<size_t>(mPerBlock)) return -1;
    const int32_t i = b.block * mPerBlock + static_cast<int32_t>(element - mDir[b.block]);
    return i < mCount ? i : -1;
  }
  // Appends a copy of `value`; null when a block cannot be had.
  T* Append(const T& value) {
    if (mCount == Capacity() && !AddBlock()) return nullptr;
    T* slot = &mDir[mCount / mPerBlock][mCount % mPerBlock];
    *slot = value;
    ++mCount;
    return slot;
  }
  // Keeps the first n elements (n not above the count); the blocks after
  // the one that holds element n are freed (one block always stays).
  void Truncate(int32_t n) {
    if (n < 0 || n > mCount) return;
    mCount = n;
    const int32_t keep = n / mPerBlock + 1;
    if (mBlocks <= keep) return;
    int32_t kept = 0;
    for (int32_t k = 0; k < mBlocks; ++k)
      if (mByAddress[k].block < keep) mByAddress[kept++] = mByAddress[k];
    while (mBlocks > keep) KelTableFree(mDir[--mBlocks]);
  }

 private:
  // A block's address and its place in the directory.
  struct BlockAt {
    uintptr_t base;
    int32_t block;
  };
  bool AddBlock() {
    if (mBlocks == mDirSize) {
      const int32_t size = mDirSize ? mDirSize * 2 : 4;
      auto* dir = static_cast<T**>(KelTableRealloc(mDir, sizeof(T*) * static_cast<size_t>(size)));
      if (!dir) return false;
      mDir = dir;
      // A refusal here leaves the directory larger than counted: harmless.
      auto* byAddress =
          static_cast<BlockAt*>(KelTableRealloc(mByAddress, sizeof(BlockAt) * static_cast<size_t>(size)));
      if (!byAddress) return false;
      mByAddress = byAddress;
      mDirSize = size;
    }
    auto* block = static_cast<T*>(KelTableAlloc(sizeof(T) * static_cast<size_t>(mPerBlock)));
    if (!block) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    int32_t at = mBlocks;
    while (at > 0 && mByAddress[at - 1].base > base) {
      mByAddress[at] = mByAddress[at - 1];
      --at;
    }
    mByAddress[at] = {base, mBlocks};
    mDir[mBlocks++] = block;
    return true;
  }
  void Release() {
    while (mBlocks > 0) KelTableFree(mDir[--mBlocks]);
    KelTableFree(mDir);
    KelTableFree(mByAddress);
    mDir = nullptr;
    mByAddress = nullptr;
    mDirSize = 0;
    mCount = 0;
  }
  T** mDir = nullptr;
  // The blocks sorted by address.
  BlockAt* mByAddress = nullptr;
  int32_t mDirSize = 0;
  int32_t mBlocks = 0;
  int32_t mCount = 0;
  int32_t mPerBlock;
};

// Walks the elements of a block array in index order.
template <class T>
class CKelBlockArrayIter {
 public:
  explicit CKelBlockArrayIter(const CKelBlockArray<T>* array) : mArray(array) {}
  // The next element, null at the end.
  T* Next() { return mArray ? mArray->At(mAt++) : nullptr; }
  int32_t Index() const { return mAt - 1; }

 private:
  const CKelBlockArray<T>* mArray;
  int32_t mAt = 0;
};

// A bounded stack of ids.
class CKelIdStack {
 public:
  static void* operator new(size_t size) noexcept { return KelTableAlloc(size); }
  static void operator delete(void* block) noexcept { KelTableFree(block); }
  explicit CKelIdStack(int32_t capacity) : mCapacity(capacity) {}
  ~CKelIdStack() { KelTableFree(mIds); }
  CKelIdStack(const CKelIdStack&) = delete;
  CKelIdStack& operator=(const CKelIdStack&) = delete;

  bool Init() {
    KelTableFree(mIds);
    mCount = 0;
    mIds = static_cast<int32_t*>(KelTableAlloc(sizeof(int32_t) * static_cast<size_t>(mCapacity)));
    return mIds != nullptr;
  }
  // False when full.
  bool Push(int32_t id) {
    if (!mIds || mCount >= mCapacity) return false;
    mIds[mCount++] = id;
    return true;
  }
  // -1 when empty.
  int32_t Pop() { return mCount > 0 ? mIds[--mCount] : -1; }
  int32_t Count() const { return mCount; }
  int32_t At(int32_t i) const { return i >= 0 && i < mCount ? mIds[i] : -1; }

 private:
  int32_t* mIds = nullptr;
  int32_t mCount = 0;
  int32_t mCapacity;
};

// The common base of the entry records. Compare: -2 (not comparable)
// unless the entry type defines it.
struct CKelTableEntry {
  int Compare(const CKelTableEntry*) const { return -2; }
};

// Entry states.
inline constexpr int16_t kKelLinkErased = 0;
inline constexpr int16_t kKelLinkLive = 1;
inline constexpr int16_t kKelLinkFree = 2;

// One link. An entry stored under an id whose link id field names another
// link is a saved version: that link's state before the open operation
// changed it.
struct CKelLinkEntry : CKelTableEntry {
  int16_t state = kKelLinkLive;
  uint32_t word = 0;
  int32_t linkId = -1;
  // 1-based number of the record on the holder; -1 never stored, 0 to be
  // stored anew.
  int32_t recordNumber = -1;
  int32_t kind = 1;
  uint32_t holder = 0;
  uint32_t owner = 0;
  CKelKeyBuf* row = nullptr;  // not owned
  int32_t attrIndex = -1;
  uint32_t checkObject = 0;

  // The entry a new link starts from.
  static CKelLinkEntry Make(int16_t state, int32_t kind, CKelKeyBuf* row, uint32_t holder, int32_t recordNumber) {
    CKelLinkEntry e;
    e.state = state;
    e.kind = kind;
    e.row = row;
    e.holder = holder;
    e.recordNumber = recordNumber;
    return e;
  }
  // Every field but the check-mode object, which becomes 0.
  void CopyFrom(const CKelLinkEntry& other) {
    *this = other;
    checkObject = 0;
  }
  // 0 equal; -2 for null, another holder or kind, two rows that differ, or
  // two record numbers (neither -1) that differ.
  int Compare(const CKelLinkEntry* other) const;
};

// Id set flags.
inline constexpr uint16_t kKelSetInternal = 1;
inline constexpr uint16_t kKelSetFree = 0x20;
inline constexpr uint16_t kKelSetPacked = 0x40;
inline constexpr int32_t kKelSetChunkIds = 10;

// One chunk of an id set; the set is its head chunk. Count, capacity and
// the last chunk are kept in the head only.
struct CKelIdSet : CKelTableEntry {
  uint16_t flags = kKelSetPacked;
  int32_t ids[kKelSetChunkIds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t count = 0;
  CKelIdSet* next = nullptr;
  int32_t capacity = kKelSetChunkIds;
  CKelIdSet* last = nullptr;  // head only; null means the head itself

  static CKelIdSet Make(uint16_t flags, int32_t firstId) {
    CKelIdSet s;
    s.flags = static_cast<uint16_t>(flags | kKelSetPacked);
    s.ids[0] = firstId;
    s.count = firstId != -1 ? 1 : 0;
    return s;
  }
  CKelIdSet* Tail() { return last ? last : this; }
};

// Walks the ids of a set in position order, skipping empty slots.
class CKelIdSetIter {
 public:
  static void* operator new(size_t size) noexcept { return KelTableAlloc(size); }
  static void operator delete(void* block) noexcept { KelTableFree(block); }
  CKelIdSetIter() = default;
  void Start(CKelIdSet* head);
  // The next id, -1 after the set's count.
  int32_t Next();

 private:
  CKelIdSet* mChunk = nullptr;
  int32_t mSlot = 0;
  int32_t mLeft = 0;
};

class CKelLinkTables : public CKelObject {
 public:
  // The reserved sets.
  static constexpr int32_t kErasedSet = 0;
  static constexpr int32_t kChangedSet = 1;
  static constexpr int32_t kScratchSet = 2;
  static constexpr int32_t kDASet = 3;
  static constexpr int32_t kDARefreshSet = 4;
  static constexpr int32_t kCheckSet = 5;

  explicit CKelLinkTables(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelLinkTables() override;

  // Makes the six storage objects; 0 when one cannot be made.
  int Init() override;
  int isA() const override { return kKelLinkTables; }
  int IsKindOf(int id) const override { return id == kKelLinkTables; }
  void Dump() override {}

  // Deletes the storage and starts a new generation. 1.
  int Clear();
  int IsReady() const { return mChunks && mEntries && mLinkIds && mSetIds; }
  // Raised by every Clear: set numbers and LPNs of an older generation
  // name nothing of the present tables.
  uint32_t Generation() const { return mGeneration; }

  // ---- id sets ----
  int32_t NewIdSet(const CKelIdSet& chunk);
  // The head chunk; null for a negative id, a free set or id; 9/1017 for an
  // id beyond the table.
  CKelIdSet* GetIdSet(int32_t set);
  int AddToSet(int32_t set, int32_t linkId, int append);
  int RemoveFromSet(int32_t set, int32_t linkId);
  int RemoveAt(int32_t set, int32_t position);
  int32_t IdAt(int32_t set, int32_t position);
  int32_t IndexOf(int32_t set, int32_t linkId);
  int32_t Count(int32_t set);
  int32_t FindByHolder(int32_t set, uint32_t holder);
  int32_t FindLink(int32_t set, int32_t kind, uint32_t holder);
  CKelLinkEntry* FindByRecordNumber(CKelIdSet* head, int32_t recordNumber);
  // With `seen` (for a set built up from many parts) holding exactly the
  // ids the target has, an id not in it is appended without the walk of the
  // target that AddToSet makes for each id of a set without a filter.
  int UniteSets(int32_t target, int32_t source, int append, std::unordered_set<int32_t>* seen = nullptr);
  int SubtractSets(int32_t target, int32_t source);
  int IntersectSets(int32_t target, int32_t source);
  int ClearIdSet(int32_t set);
  int FreeIdSet(int32_t set);
  // A new set (flags 0) with the source's ids in order; -1 on failure
  // (the new set is then freed again).
  int32_t DuplicateIdSet(int32_t set);
  int32_t CopyKind(int32_t set, int32_t kind);
  int SortByHolder(int32_t set);
  // A new array (KelTableFree) of set a's ids then set b's, sorted as
  // SortByHolder sorts, ended by -1; null on failure.
  int32_t* MergeByHolder(int32_t a, int32_t b);
  // An iterator over the set (`iter` or a new one the caller deletes);
  // null for a missing set.
  CKelIdSetIter* IterateSet(int32_t set, CKelIdSetIter* iter);

  // ---- link entries ----
  // The visible entry of a link; null for a negative id or an invisible
  // entry, 9/1013 beyond the table, 9/1014 for a free id.
  CKelLinkEntry* GetLink(int32_t linkId);
  int32_t AddLink(const CKelLinkEntry& entry);
  int FreeLinkId(CKelLinkEntry* entry, int32_t linkId);
  int RemoveLink(int32_t linkId);
  int RemoveLinkEntry(CKelLinkEntry* entry);
  int UpdateLink(CKelLinkEntry* entry, CKelKeyBuf* row, uint32_t holder, int refuse, CKelStrList* texts,
                 uint32_t word);
  int RestoreLink(int32_t linkId);
  CKelLinkEntry* Reattach(CKelLinkEntry* entry, CKelKeyBuf* row, int32_t attrIndex);
  CKelKeyBuf* GetRow(int32_t linkId);
  int32_t GetKind(int32_t linkId);
  uint32_t GetHolder(int32_t linkId);
  uint32_t GetOwner(int32_t linkId);
  uint32_t GetLinkWord(int32_t linkId);
  int SetLinkWord(int32_t linkId, uint32_t word);
  CKelStrList* GetAttributeNames(int32_t linkId);
  int HasLinks(uint32_t holder);
  int HasErasedAttributeLink(uint32_t holder);
  int DropLinksOf(uint32_t holder);
  int MarkHolderFree(uint32_t holder);
  int CopyLinks(uint32_t source, uint32_t target);

  // ---- searches that fill a set ----
  int32_t SearchHolder(uint32_t holder, int32_t target, int append);
  int32_t SearchSelection(const int32_t* selection, int32_t target);
  int32_t SearchIdList(const uint32_t* ids, int32_t target);
  int32_t SearchOwner(uint32_t block);
  int32_t SearchKind(int32_t kind);
  int32_t SearchLinkWord(uint32_t word);

  // ---- object checks ----
  int CheckObject(int32_t linkId, int flag);
  int CheckSetObjects(int32_t set, int flag);
  int32_t DropForeignOwners(int32_t set);

  // ---- drawing records ----
  CKelDRecord* BuildLinkRecord(CKelLinkEntry* entry);
  int32_t WriteLinkRecord(CKelLinkEntry* entry);
  int32_t EraseLinkRecord(CKelLinkEntry* entry, int layerFlag);

  // ---- compaction ----
  void CompactLinks();
  void CompactSets();

  // ---- rows that may have lost their links ----
  // Names `row` the owner of its id set `set` (the LPN names every row it
  // lists). From then on a change to that set, or to the state of one of
  // its links, marks the row for the next compaction of rows
  // (CKelLinkMgr::Compact), which then visits the marked rows only.
  void SetRowOfSet(int32_t set, CKelKeyBuf* row);
  // Marks the row that owns `set`, if any (the state of one of its links
  // changes).
  void NoteRowSet(int32_t set);
  // Unmarks the marked rows that hold links, every one visible (a drawing
  // just read marks every row it lists).
  void UnmarkRowsWithLinks();
  // Whether every row of every listed LPN must be visited: a mark could
  // not be kept, or a set holds links of another row (block moves, key
  // changes, copies of LPNs with rows), whose state changes would not mark
  // it, or WalkEveryRow was called. Lasts until the tables are cleared.
  bool MarksUnsure() const { return mMarksLost || mRowsShared || mWalkEveryRow; }
  // For tests: from now on until the tables are cleared, the compaction
  // visits every row and an LPN's commit or rollback settles every row, as
  // they did before the marks; the visits of marked rows must match them.
  void WalkEveryRow() { mWalkEveryRow = true; }
  bool WalksEveryRow() const { return mWalkEveryRow; }

  // The entry stored under an id, visible or not, without a record; null
  // for a free or out-of-range id.
  CKelLinkEntry* EntryOfId(int32_t linkId) const { return EntryOf(linkId); }
  // Every entry that points at `row` forgets it (the row is going).
  void ForgetRow(const CKelKeyBuf* row);

  int IsVisible(const CKelLinkEntry* e) const {
    return e && (e->state == kKelLinkLive || (e->state == kKelLinkErased && (mMode & (4 | 8))));
  }
  int16_t Mode() const { return mMode; }
  void SetMode(int16_t mode) { mMode = mode; }

  // For tests and the checker: the storage as it stands.
  const CKelBlockArray<CKelLinkEntry>* Entries() const { return mEntries; }
  const CKelBlockArray<CKelIdSet>* Chunks() const { return mChunks; }
  const CKelBlockArray<CKelLinkEntry*>* LinkIdTable() const { return mLinkIds; }
  const CKelBlockArray<CKelIdSet*>* SetIdTable() const { return mSetIds; }
  const CKelIdStack* FreeLinkIds() const { return mFreeLinks; }
  const CKelIdStack* FreeSetIds() const { return mFreeSets; }
  int32_t LastSetCount() const { return mLastSets; }
  int32_t LastLinkCount() const { return mLastLinks; }

 protected:
  // The four counters of the manager, through it (null when this object
  // is no manager).
  void Tally(int op);
  // Whether set 0 holds a saved version of the link.
  bool HasSavedVersion(int32_t linkId);
  // The id under which `e` is stored, or -1.
  int32_t IdOfEntry(const CKelLinkEntry* e) const;
  // The entry stored under an id, visible or not; null for a free or
  // out-of-range id.
  CKelLinkEntry* EntryOf(int32_t linkId) const;
  // A new set (flags 0) with the ids of `set` that `keep` takes, in order;
  // -1 on failure (the new set freed again).
  int32_t CopyOf(int32_t set, bool (*keep)(const CKelLinkTables&, int32_t, int32_t), int32_t arg);
  // Sets the filter bit of `holder`; false with 2/2 when out of memory.
  bool NoteHolder(uint32_t holder);
  bool HolderBit(uint32_t holder) const;
  // Membership filter of the first sets (the reserved ones): false proves
  // that the id is not in the set; true may also mean it was there once.
  bool MayHold(int32_t set, int32_t linkId) const;
  // Notes that the id is put into the set; notes the set emptied.
  void NoteIn(int32_t set, int32_t linkId);
  void NoteEmptied(int32_t set);
  // A new empty set (flags 0), or -1 with 9/1012.
  int32_t NewSearchSet(int32_t target);
  // The set's chunk holding position `position` and the slot, for packed
  // sets by arithmetic, for others by a scan; false past the end.
  bool Locate(CKelIdSet* head, int32_t position, CKelIdSet** chunk, int32_t* slot);
  // Empties the slot; keeps count and the packed flag right.
  void EmptySlot(CKelIdSet* head, CKelIdSet* chunk, int32_t slot);
  // Collects the attribute objects of a kind-2 link into set 2 and removes
  // them.
  void RemoveAttributeObjects(CKelLinkEntry* entry);
  template <class Match>
  int32_t SearchInto(int32_t set, Match match);
  // The same for the row an entry names (its state is changing).
  void NoteRowOf(const CKelLinkEntry* e);
  // A link id put into `set`: marks its row, and notes a set that takes a
  // link of another row.
  void NoteAdded(int32_t set, int32_t linkId);

  CKelBlockArray<CKelIdSet>* mChunks = nullptr;
  CKelBlockArray<CKelLinkEntry>* mEntries = nullptr;
  CKelBlockArray<CKelLinkEntry*>* mLinkIds = nullptr;
  CKelBlockArray<CKelIdSet*>* mSetIds = nullptr;
  CKelIdStack* mFreeLinks = nullptr;
  CKelIdStack* mFreeSets = nullptr;
  // A filter of the holders entries were given: a holder whose bit is
  // clear has no entry, so the search before a new link of a row (loading:
  // one per record) costs no walk of the row's whole set. 64 bits per
  // holder noted; when full it doubles and is made again from the entries.
  std::vector<uint64_t> mHolderBits;
  int32_t mHoldersNoted = 0;
  // Bit s of element n is set whenever link id n is put into set s (s
  // below kFilteredSets) and cleared only when the whole set is emptied, so
  // a clear bit proves absence: an operation's adds to the reserved sets,
  // each checked against the set, then cost no walk of it (loading an
  // older drawing and linking many objects in one operation were
  // quadratic). When the filter cannot grow it is given up (the walks
  // decide, as without it) until the tables are cleared.
  static constexpr int32_t kFilteredSets = 8;
  std::vector<uint8_t> mInSets;
  bool mInSetsLost = false;
  int16_t mMode = 0;
  int32_t mLastSets = 0;
  int32_t mLastLinks = 0;
  uint32_t mGeneration = 0;
  // By set id: the row owning the set, and whether it is marked; the marked
  // sets in the order marked, each once. Invariant (unless MarksUnsure):
  // a row of a listed LPN that is not marked has only visible links in its
  // set, and at least one.
  std::vector<CKelKeyBuf*> mSetRows;
  std::vector<uint8_t> mSetMarked;
  std::vector<int32_t> mMarkedSets;
  bool mMarksLost = false;
  bool mRowsShared = false;
  bool mWalkEveryRow = false;
  // Set while the marked rows are visited: what the visit changes marks
  // nothing.
  bool mPruning = false;
};

