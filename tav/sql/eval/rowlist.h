// Evaluation engine: CTavRowList, the in-memory result table of the query
// engine. Rows are packed records (rowkey.h) carved from a shared pool; the
// list holds only references to them, sorts, groups and searches them.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/sorter.h"
#include "tav/sql/eval/rowkey.h"

class CTavColDscList;
class CTavPtrArray;
class CTavSortSpecList;
class CTavUcStr;
class CTavValue;

// List states.
constexpr int16_t kTavRowListEmpty = -1;
constexpr int16_t kTavRowListInserting = 0;
constexpr int16_t kTavRowListReadable = 1;

// Sort flags.
constexpr uint16_t kTavSortUnderWay = 1;  // set by Sort, cleared by EndSort
constexpr uint16_t kTavSortByCaller = 2;  // the caller runs CTavSorter::Sort itself
constexpr uint16_t kTavSortGrouping = 4;  // grouping sort asked for; after EndSort: sorted

// Row references live in pages of this many entries.
constexpr uint32_t kTavRowIdPageEntries = 1024;
constexpr uint16_t kTavRowIdInitialSlots = 100;
// The page table is indexed by a 16-bit slot count: rows beyond
// 65535 * 1024 are refused with 0xA008.
constexpr uint32_t kTavRowIdMaxSlots = 0xFFFF;

// An entry is the address of a record (records are even-sized and start at
// even addresses) with bit 0 as the row's mark: a marked position is the
// last row of its group while sorting.
struct TavRowIdTable {
  uintptr_t** mPageTable;  // mSlots page pointers; pages 0..mLastPage allocated
  uint8_t* mCurrent;       // the record of the current row (mark cleared), null when none
  uint16_t mSlots;
  uint16_t mUsed;          // entries used in the last page (0-1024)
  uint32_t mCount;         // rows
  int32_t mPosition;       // current row, -1 when none
  int32_t mLastPage;
};

struct TavRowListBody {
  TavRowIdTable* mRowIds;      // owned; null until the first insertion begins
  CTavKeyPool* mPool;          // owned object; its chain may be shared
  CTavSortKey* mKey;           // owned object; its layout may be shared
  CTavSortSpecList* mSortSpec; // owned copy; null until a sort is set up
  int16_t mState;              // kTavRowList...
  uint16_t mSortFlags;         // kTavSort...
};

// A named list of rows of fixed columns: filled once (BeginInsert,
// InsertRow..., EndInsert), then read by position, sorted, grouped, searched
// and combined. Operations called in the wrong state (or on a list without
// body) answer 0 and raise nothing. Used by one thread.
class CTavRowList : public CTavObject, public CTavSorter {
 public:
  // Empty body: no rows, pool, layout or specification; state -1, flags 0.
  // Out of memory leaves the list without body (no condition).
  CTavRowList();
  // A source without body gives a list without body. Otherwise a copy of
  // every row reference (count, position, current row), the source's pool
  // and layout shared, its state and flags and a copy of its specification.
  // Raises 0xA008 when memory runs out (nothing is kept).
  CTavRowList(const CTavRowList& other);
  CTavRowList& operator=(const CTavRowList&) = delete;
  // Releases the body (row-id pages, pool and layout shares, specification).
  ~CTavRowList() override;

  // Releases the body as the destructor does; every later call answers 0.
  void Reset();

  // Gives the list a new layout built from `columns` (CTavSortKey::SetColumns)
  // and answers its answer; 0 without body. A condition releases the new
  // layout and is raised again.
  int SetColumns(const CTavUcStr& name, const CTavColDscList& columns);

  // --- Filling -------------------------------------------------------------------------
  // Only with body, state -1 and a layout: creates the pool when there is
  // none and a new empty row-id table; state 0; 1. A condition releases the
  // pool and raises 0xA008.
  int BeginInsert();
  // Only in state 0: packs the values (one CTavValue pointer per column; a
  // null pointer is NULL) into a new record and appends it; 1. Raises 0x0A00
  // for a column without field, 0xA008 for a record longer than a page, too
  // many rows, or exhausted memory (the row is not stored).
  int InsertRow(const CTavPtrArray& values);
  // Only in state 0: state 1 when rows were inserted, else -1; 1.
  int EndInsert();
  // Keeps the first `rows` rows (at most the count) and takes insertions
  // again (state 0): 1. The records of the rows dropped stay in the pool
  // until the list goes. A current row among them leaves no row current.
  // 0 without row ids or while a sort is under way.
  int Truncate(int32_t rows);

  // --- Reading (states 0 and 1) --------------------------------------------------------
  // Position 0: 1; 0 when there are no rows.
  int First();
  // The next position: 1; 0 on the last row, which stays current.
  int Next();
  // Position n for 0 <= n < count: 1; else 0, position unchanged.
  int Seek(int32_t n);
  // Rows (0 in another state).
  int32_t RowCount() const;
  // The current position; -1 without rows or in another state.
  int32_t Position() const;
  // Decodes column i of the current row into `value` (of the column's type)
  // and answers that result; 0 without body, in another state or without
  // rows. A column outside the layout or a null value raises 0xA00B.
  int GetValue(int32_t column, CTavValue* value);

  // --- Sorting and grouping ------------------------------------------------------------
  // Only in state 1: flags = the given flags plus 1, every mark cleared; with
  // flag 1 or 4 given, the last row is marked (the whole list one range).
  // Keeps a copy of `spec` and answers 1; a null spec keeps none, answers 0.
  // Takes the prefixes of the first entry's column (8 bytes a row, held
  // until EndSort, another specification or the release of the body; none
  // when memory runs short, which only slows the sort).
  int Sort(const CTavSortSpecList* spec, int32_t flags);
  // Only in state 1: clears every mark when flag 1 or 4 is set, then flag 1
  // off, flag 4 on; 1.
  int EndSort();
  // Replaces the kept specification by a copy; flags and marks unchanged;
  // 1. 0 without body; a null spec raises 0xA00B.
  int SetSortSpec(const CTavSortSpecList* spec);
  // The kept specification (null when none).
  const CTavSortSpecList* SortSpec() const;

  // CTavSorter::Sort(low, high) stays callable on a list.
  using CTavSorter::Sort;

  // Sorter slots, called by CTavSorter::Sort / SortGroups with row positions.
  // Compare: over the kept specification's entries in order, the first
  // non-zero column comparison (negated for order -1); 0 when all equal or a
  // column is outside the layout. While a sort is set up on a first column
  // that has prefixes (CTavSortKey::Prefix), the list keeps each row's
  // prefix beside its position, so that most comparisons answer without
  // reaching the records, which lie scattered over the pool once rows move.
  int32_t Compare(int32_t a, int32_t b) override;
  // Exchanges the record references (and their prefixes); marks stay with
  // the positions.
  void Swap(int32_t a, int32_t b) override;
  int32_t CompareAndSwap(int32_t a, int32_t b) override;
  // Marks position last: 1 (0 without row ids or outside a sort).
  int32_t MarkGroupEnd(int32_t first, int32_t last) override;
  // The next unsorted range from low: marked positions are skipped (groups
  // of one row); the range ends at the first mark at or after its start (or
  // the last row), whose mark is cleared. 1 with low/high set; else 0.
  int32_t NextRange(int32_t& low, int32_t& high) override;

  // The group from low to the first marked position at or after it, whose
  // mark is cleared: high = that position, 1. No mark follows: high = row
  // count, 1. high < low on entry: 0.
  int TakeGroup(int32_t& low, int32_t& high);
  // As TakeGroup without clearing; no mark follows: high = last row, 0.
  int PeekGroup(int32_t& low, int32_t& high);

  // Positions on the first row whose sort columns equal the keys (key i for
  // entry i of the kept specification) and answers 1. Needs state 1, a kept
  // specification and a finished sort (flag 4); otherwise, when no row is
  // found, or when any key is NULL (or missing) the position is left as it
  // was and the answer is 0. Every comparison uses the collation the list
  // was sorted by: the entry's extra, or the column's own for -1; a key that
  // may not be compared with its column under the SQL-92 collation rules
  // raises 0x37A8. A column without field raises 0xA00B.
  int Find(const CTavPtrArray& keys);
  // The collation handle by which column `column` compares with a key value
  // `key` (TavComparisonCollation of the column's collation and coercibility
  // against the key's): what a keyed search puts into its specification's
  // extra before Sort, so that the sort, Find and the caller's own matching
  // use one collation. -1 for a column that is not character or a key that
  // is not character. Raises 0xA00B for a bad column or no layout, 0x37A8
  // for a forbidden pair.
  int32_t KeyCollation(int32_t column, const CTavValue& key) const;

  // --- Record layer (rowkey.h rules) ---------------------------------------------------
  // The record size of a row of values; 0 without layout. Raises as
  // CTavSortKey::RowSize.
  uint32_t RowSize(const CTavPtrArray& values) const;
  // Packs the values into `record` (RowSize bytes); 1; 0 without layout.
  int PackRow(const CTavPtrArray& values, uint8_t* record) const;

  // --- Duplicates, set operations, uniqueness, aggregates (rowlist_setops.cpp) --------
  // Each result is a new list owned by the caller, sharing this list's pool
  // and layout. Operands are left sorted on all columns (flags 4).
  CTavRowList* Distinct();
  CTavRowList* Union(CTavRowList& other);
  CTavRowList* UnionAll(CTavRowList& other);
  CTavRowList* Except(CTavRowList& other);
  CTavRowList* ExceptAll(CTavRowList& other);
  CTavRowList* Intersect(CTavRowList& other);
  CTavRowList* IntersectAll(CTavRowList& other);
  // 1 when rows first..last hold no two equal rows (a row with a NULL
  // equals no row), else 0.
  int IsUnique(int32_t first, int32_t last);
  // Aggregates over rows first..last of one column; *nullFlag is set to 0 on
  // entry and to 1 when a NULL was met.
  int ColumnMin(int32_t column, CTavValue* result, int32_t first, int32_t last, int* nullFlag);
  int ColumnMax(int32_t column, CTavValue* result, int32_t first, int32_t last, int* nullFlag);
  int ColumnAvg(int32_t column, CTavValue* result, int32_t first, int32_t last, int distinct, int* nullFlag);
  int ColumnSum(int32_t column, CTavValue* result, int32_t first, int32_t last, int distinct, int* nullFlag);
  int ColumnCount(int32_t column, int32_t* count, int32_t first, int32_t last, int distinct, int* nullFlag);

  // --- Inspection ------------------------------------------------------------------------
  int HasBody() const { return mBody ? 1 : 0; }
  // The state (-1 without body too).
  int16_t State() const { return mBody ? mBody->mState : kTavRowListEmpty; }
  uint16_t SortFlags() const { return mBody ? mBody->mSortFlags : 0; }
  // Layout and pool (null without them).
  const CTavSortKey* Key() const { return mBody ? mBody->mKey : nullptr; }
  // Rows that have a key prefix for the sort under way (0: the sort
  // compares the records themselves).
  uint32_t PrefixedRows() const { return mPrefixRows; }
  const CTavKeyPool* Pool() const { return mBody ? mBody->mPool : nullptr; }
  // The record at position n (mark cleared), null outside the rows.
  const uint8_t* RecordAt(int32_t n) const;
  // 1 when position n carries a mark.
  int IsMarked(int32_t n) const;
  // Slots of the page table (0 without row ids).
  uint16_t PageSlots() const;

 private:
  // --- Helpers shared with rowlist_setops.cpp ----------------------------------------------
  // Appends a record reference (mark clear); raises 0xA008 past the page
  // table's reach or when memory runs out. REQUIRES: row ids exist.
  void AppendRef(const uint8_t* record);
  // A new empty row-id table in place of any earlier one (raises 0xA008).
  void NewRowIds();
  // Copies a stored record (its exact size) into this list's pool.
  const uint8_t* CopyRecord(const uint8_t* record);
  // Sets or clears the mark of position n.
  void SetMark(int32_t n, int on);
  // Clears every mark.
  void ClearMarks();
  // The entry slot of position n. REQUIRES: 0 <= n < count.
  uintptr_t& EntryAt(int32_t n) const;
  // Makes position n current.
  void SetPosition(int32_t n);
  static void FreeRowIds(TavRowIdTable* ids);
  void ReleaseBody();
  // 1 when the mark slots may act (row ids and flag 1 or 4).
  int MarksActive() const;
  // Takes the prefixes of every row for the kept specification's first
  // entry, in place of any earlier ones; none when that column has none.
  void TakePrefixes();
  void DropPrefixes();

  // --- Helpers of rowlist_setops.cpp (declared for helper "setops") ---------------------
  // The result-building, merge and range-sort helpers of the operations
  // above; a nested class so that they reach the body. Defined there.
  class SetOps;

  TavRowListBody* mBody;  // owned; null when construction failed or after Reset
  uint64_t* mPrefixes = nullptr;  // owned; the prefix of the row at each position
  uint32_t mPrefixRows = 0;       // positions 0..mPrefixRows-1 have one
  int32_t mPrefixOrder = 1;       // the first entry's order
  bool mPrefixExact = true;       // equal prefixes mean equal fields (not so for texts)
};
