// KEL links: CKelLPN, the in-memory object of one link path name: a DO path
// down to the LPN name, the key description of the linked table, the rows
// that links point to (kept sorted by their packed key values, so found by
// binary search and visited in that order), the attribute column lists of
// its displayable-attribute links, the set of blocks it is used in (an id
// set of the link tables; 0 is the drawing itself), its state in the open
// KEL operation and the id of its table record in "KELLPNDictionary".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/path.h"

class CKelColDsc;
class CKelDDatabase;
class CKelDEntSel;
class CKelKeyBuf;
class CKelKeyDsc;
class CKelLinkMgr;
class CKelLinkSet;
class CKelList;
class CKelLPN;
class CKelStrList;

// LPN states.
inline constexpr int16_t kKelLpnStored = 1;
inline constexpr int16_t kKelLpnErased = 2;
inline constexpr int16_t kKelLpnCreated = 4;
inline constexpr int16_t kKelLpnChanged = 8;
inline constexpr int16_t kKelLpnTakenOver = 0x10;

// Row flags (the row's state word).
inline constexpr int32_t kKelRowRegistered = 1;
inline constexpr int32_t kKelRowNew = 3;
inline constexpr int32_t kKelRowRemoved = 8;
inline constexpr int32_t kKelRowRemovedNow = 12;

// Attribute word bits the LPN reads and sets.
inline constexpr int32_t kKelLpnLocal = 0x4000;
inline constexpr int32_t kKelLpnBlockPrefix = 0x2000;
inline constexpr int32_t kKelLpnManyBlocks = 0x1000;
inline constexpr int32_t kKelLpnOneBlock = 0x800;

// Rows by order key, kept flat: the rows in the order they came, each with
// its key, and an open-addressing index of them (at most half full). A node
// map cost an allocation, a free and a cache miss more per row for each link
// of a drawing that is opened.
class CKelKeyedRows {
 public:
  bool Empty() const { return mEntries.empty(); }
  size_t Size() const { return mEntries.size(); }
  const std::string& Key(size_t i) const { return mEntries[i].key; }
  CKelKeyBuf* Row(size_t i) const { return mEntries[i].row; }
  // The row of `key`, or null.
  CKelKeyBuf* Find(const std::string& key) const;
  // Adds the row of a key not in yet; throws std::bad_alloc, leaving the
  // rows as they were.
  void Add(std::string key, CKelKeyBuf* row);
  // Drops the rows whose `drop` is true, in place (nothing is allocated).
  void Drop(const std::vector<bool>& drop);
  // Drops every row and the memory kept for them.
  void Clear();

 private:
  struct Entry {
    std::string key;
    CKelKeyBuf* row;
    size_t hash;
  };
  void Index(uint32_t entry);
  std::vector<Entry> mEntries;
  std::vector<uint32_t> mIndex;  // entry + 1, 0 for an empty slot; a power of two long
};

// What CKelLPN::FindRowInRun keeps from one lookup of a run to the next.
struct CKelRowRun {
  CKelLPN* lpn = nullptr;
  uint64_t stamp = 0;
  int32_t searches = 0;
  bool hashed = false;
  bool refused = false;
  // The rows (null: empty) with their positions and the high half of
  // their hashes, side by side so that a probe reads one place; at most
  // half full.
  struct Slot {
    CKelKeyBuf* row = nullptr;
    int32_t at = 0;
    uint32_t tag = 0;
  };
  // Shared with the LPN, which keeps the last one made for the next runs
  // under the same stamp of its rows.
  std::shared_ptr<const std::vector<Slot>> slots;
  std::vector<int> types;      // the result type of each key column
};

class CKelLPN : public CKelPath {
 public:
  explicit CKelLPN(CKelCSys* sys) : CKelPath(sys) {}
  // Unless the manager is being emptied, the links still pointing at the
  // rows lose that pointer (a live one is reported, 9/1088, and erased);
  // then everything owned goes and the block set is freed.
  ~CKelLPN() override;

  int isA() const override { return kKelLPN; }
  int IsKindOf(int id) const override { return id == kKelLPN || CKelPath::IsKindOf(id); }
  // Rows, key description and packed size present.
  int IsValid() const override;
  // 0 when the LPN has rows already. Copies the path and the other form,
  // makes the block set, the key description from `keys` (taken: it
  // belongs to the LPN afterwards) and empty row and attribute lists.
  virtual int Create(CKelPath* path, CKelList* keys, CKelPath* otherForm, uint32_t recordId);

  // Everything of another LPN (rows too with `withRows`, dropping those
  // flagged 4 or 8 and binding the others to this LPN).
  int CopyFrom(CKelObject* other, int withRows);
  using CKelPath::CopyFrom;
  CKelLPN* NewCopy(int withRows);
  int TakeOver(CKelLPN* old, CKelList* keys);
  int Rename(CKelPath* path);

  // Rows.
  CKelKeyBuf* FirstRow(CKelKeyBuf* row, int32_t mask);
  // FirstRow of the row at `at` of the list (as FindRow answers it).
  CKelKeyBuf* FirstRowAt(int32_t at, int32_t mask);
  CKelKeyBuf* NextRow(int32_t mask);
  CKelKeyBuf* CurrentRow();
  CKelKeyBuf* FindRow(CKelKeyBuf* row, int32_t* position);
  // FindRow (row, &at), then FirstRowAt (at, mask), without walking the
  // list to the position again. With a run (one of many lookups while the
  // rows stay as they are: a query's rows, one after another), once enough
  // lookups found the list unchanged the rows are hashed by their key
  // values and each key is then found by its hash. The hash is made only of
  // a list in strict order whose rows all have data: there the search and
  // the hash find the same row.
  CKelKeyBuf* FindRowInRun(CKelKeyBuf* row, int32_t mask, CKelRowRun* run);
  // The registered row equal to `row`, or `row` itself registered (the
  // LPN then owns it); null when it is no row or cannot be inserted.
  CKelKeyBuf* RegisterRow(CKelKeyBuf* row);
  // RegisterRow for loading a drawing's links: while the list is empty,
  // the rows wait unplaced (equal rows found by their order keys) until
  // the list is next read, which places them sorted at once. The answers,
  // the list and its position are RegisterRow's.
  CKelKeyBuf* RegisterLoadedRow(CKelKeyBuf* row);
  int MarkCurrentRowChanged();
  // Drops every row without a visible link (PruneRowAt from the last row
  // to the first, then EndPrune). 1.
  int PruneRows();
  // Drops the row at `at` when it keeps no visible link; its invisible
  // links leave its set either way. 1 when the row went.
  int PruneRowAt(int32_t at);
  // After rows were dropped: a row position beyond the rows is no position.
  void EndPrune();
  // The index of a row of the list (binary search, then a walk for a list
  // out of order); -1 when it is not there.
  int32_t IndexOfRow(CKelKeyBuf* row);
  int WidenKeyColumns(CKelKeyBuf* row);
  CKelList* Rows() { return RowList(); }
  // A row of the list changes its bytes: the list takes a new stamp.
  void RowBytesChanging();

  // Links through the LPN.
  int32_t CountLinks();
  int32_t CollectLinks();
  CKelLinkSet* NewLinkSet();
  CKelDEntSel* SelectObjects();
  int AnyLinks(int mode, uint32_t block);
  int IsUpdatable(int mode, int report);

  // Attribute name lists.
  int32_t AddAttributeList(CKelStrList* list);
  int32_t FindAttributeList(CKelStrList* list);
  CKelStrList* GetAttributeList(int32_t index);
  CKelStrList* GetMarkedAttributeList();
  int IsAttributeColumn(CKelColDsc* column);

  // Key columns.
  int SameKeyColumns(CKelList* keys);
  int HasFullKeyDescriptors();
  CKelPath* GetOtherForm() const { return mOtherForm; }
  CKelKeyDsc* KeyDsc() const { return mKeyDsc; }
  int32_t PackedSize() const { return mPackedSize; }

  // State.
  int16_t State() const { return mState; }
  void SetState(int16_t state) { mState = state; }
  int StateMatches(int32_t mask) const;
  int Erase();
  int EraseLocalLinks();
  // Rows 3 become 1 and rows 12 become 8 (Rollback: 3 become 8, 12
  // become 1); state 1. Only the rows given 3 or 12 since the last commit
  // or rollback are visited, so an operation that changed one row of many
  // costs no walk of the others.
  int Commit();
  int Rollback();
  // A row given state 3 or 12 is to be settled by the next Commit or
  // Rollback (CKelKeyBuf::SetState); a row going or emptied no longer.
  void NotePending(CKelKeyBuf* row);
  void DropPending(CKelKeyBuf* row);
  // Erased in favour of an LPN that took its rows over: its rows flagged
  // 12, state bit 2 (the commit drops it, the rollback restores it).
  int Retire();

  // Blocks.
  int AddBlock(uint32_t block);
  int RemoveBlock(uint32_t block);
  int HasBlocks();
  int32_t ContainsBlock(uint32_t block);
  int ClearBlocks();
  int32_t BlockSet() const { return mBlockSet; }
  int MoveBlockTo(CKelLPN* other, uint32_t block, int keep);
  int SplitCheckLinks(CKelLPN* other, uint32_t block);
  int DetachAllRows();
  int MakeLocal(int force, int mark);
  int ApplyBlockName(const char* name);

  // Stored record.
  int WriteRecord(CKelDDatabase* target, int force);
  int UpdateRecord();
  void ForgetRecord() { mRecordId = 0; }
  int IsRecord(uint32_t id) const { return mRecordId == id ? 1 : 0; }
  uint32_t RecordId() const { return mRecordId; }

 private:
  // Fills the shared DO record (class 37) with the path (LPN "*" when
  // `starName`) and key columns; null on failure (1/1).
  class CKelDRecord* FillDORecord(bool starName);
  // RegisterRow's two ends: an equal row found (a row removed in the open
  // operation comes back), and a new row given its LPN and id set, put in
  // by `put` (false: not registered) and marked registered.
  CKelKeyBuf* TakeEqualRow(CKelKeyBuf* equal);
  template <class Put>
  CKelKeyBuf* AdoptRow(CKelKeyBuf* row, CKelLinkMgr* mgr, Put put);
  // Flags rows and LPN for a change while changes are recorded.
  bool Recording() const;
  void MarkChanged();
  // Applies `body` to every row whose flags share a bit with `mask`.
  template <class Body>
  void EachRow(int32_t mask, Body body);
  // Commit and Rollback: each noted row of state `from1` takes `to1`, of
  // `from2` takes `to2`; the notes are dropped.
  void SettleRows(int32_t from1, int32_t to1, int32_t from2, int32_t to2);

  int32_t mRowPosition = -1;
  CKelList* mRows = nullptr;
  CKelList* mAttrLists = nullptr;
  int16_t mState = kKelLpnStored;
  int32_t mMarkedList = -1;
  CKelPath* mOtherForm = nullptr;
  CKelKeyDsc* mKeyDsc = nullptr;
  int32_t mPackedSize = 0;
  int32_t mBlockSet = -1;
  uint32_t mRecordId = 0;
  // The rows given state 3 or 12 since the last commit or rollback (each
  // once; those not in the list are passed over); when a note could not
  // be kept, every row is visited instead.
  std::vector<CKelKeyBuf*> mPending;
  bool mPendingLost = false;
  // The row list with every unplaced row placed.
  CKelList* RowList() {
    if (!mUnplaced.Empty()) PlaceRows();
    return mRows;
  }
  // Appends the unplaced rows to the empty list in their keys' order and
  // makes the last one registered the current row; a row that cannot be
  // appended (2/2) stays unplaced for the next read.
  void PlaceRows();
  // Rows registered by RegisterLoadedRow into the empty list, by order key
  // (CKelKeyVal::OrderKey), and the last one registered or found.
  CKelKeyedRows mUnplaced;
  CKelKeyBuf* mLastUnplaced = nullptr;
  // FindRow's binary search over a copy of the row pointers, made under
  // the list's stamp once enough searches found the list unchanged (a
  // query's rows looked up one after another); null until then.
  CKelKeyBuf* const* FlatRows();
  // The run's hash of the rows; false (the run refused) for a list out of
  // order, a row without data, or no memory.
  bool HashRows(CKelRowRun* run);
  // The result type of each key column (kQdRtNone for a missing one).
  std::vector<int> KeyTypes() const;
  // The last hash a run made, with the stamp of the rows and the types it
  // was made under.
  std::shared_ptr<const std::vector<CKelRowRun::Slot>> mKeptSlots;
  std::vector<int> mKeptTypes;
  uint64_t mKeptStamp = 0;
  std::vector<CKelKeyBuf*> mFlat;
  uint64_t mFlatStamp = 0;
  int32_t mFlatSearches = 0;
};
