// Expression and query evaluation: the row sources that hold their rows in
// memory — sorting (materialised results, keyed lookups), grouping (GROUP BY
// and set functions) and the value cache of a scalar subquery.
#pragma once

#include <cstdint>

#include "tav/sql/eval/rowsrc.h"

class CTavRowCompare;
class CTavRowList;
class CTavSortSpecList;

// A materialised result in a row list named "tbl". Opened with a restriction
// list it sorts on the restricted columns and yields only the rows whose key
// columns equal the restriction values (read anew at each First).
class CTavRowSrcSort : public CTavRowSrc {
 public:
  CTavRowSrcSort();
  // Deletes key arrays, row list and comparator; frees the column map.
  ~CTavRowSrcSort() override;

  int IsUpdatable() override;  // 0
  int32_t Kind() override;     // 1
  // Without restrictions: 1. With them: sorts the list on the key columns
  // (every restriction acts as an equality key, whatever its code) under one
  // collation per key, keeps the list, 1. A restriction naming a column the
  // source does not hold raises 0xA00B (the list is deleted).
  int Open(CTavColumnCondList* restrictions) override;
  int Rewind() override;  // rewound; 1
  int Close() override;   // rewound; 1
  // Keyed: the first row whose keys equal the key values (none when a key
  // is NULL); else row 0. Loads it, or sets the values NULL; 0 when none.
  int First() override;
  // The next row; keyed, only while its keys still match. 0 at the end
  // (values NULL).
  int Next() override;
  int Fetch() override;
  // The value at map[column] (or at column without a map); null without
  // values or for a column the source does not hold.
  CTavValue* GetValue(int32_t column) override;
  int32_t RowCount() override;
  // Forwarded to the row list (0 without one).
  int BeginInsert() override;
  int EndInsert() override;
  int InsertRow(CTavPtrArray* row) override;
  // Same class and base part, no row list, no map, the same rewound flag.
  CTavRowSrc* Copy() override;

  // Takes ownership of `map` (library allocator; `count` entries): entry c
  // is this source's position of column c of the table it was copied from,
  // -1 when not held. Null clears it.
  void SetColumnMap(int32_t* map, int32_t count);
  const int32_t* ColumnMap() const { return mColumnMap; }
  int32_t ColumnMapCount() const { return mColumnMapCount; }
  // Takes ownership of `list` (an earlier one is deleted).
  void SetRowList(CTavRowList* list);
  CTavRowList* RowList() const { return mRowList; }
  // A new empty list "tbl" over this source's columns: SetColumns' answer;
  // without columns no list and 1.
  int CreateRowList();
  // Deletes the list; 1.
  int DropRowList();
  // Hands the list to the caller and forgets it.
  CTavRowList* TakeRowList();
  // Replaces the list by its duplicate-free copy: 1; 0 without a list.
  int Distinct();
  // Makes a new value array of this source's column count and moves into
  // position i the current-row value object j of `other` for which map[j]
  // == i (j below other's column count), clearing other's slot j. Pointers
  // to those value objects stay valid.
  void TakeValues(CTavRowSrc& other);
  // Decodes the current row into the current-row values (null slots are
  // skipped: nobody reads those columns).
  void LoadRow();

 protected:
  // The position of column `column` in this source's own list, or -1.
  int32_t MapColumn(int32_t column) const;
  // Copies the rewound flag (the rest of Copy is the base part).
  void CopySortPart(const CTavRowSrcSort& other);
  void SetRewound(int flag) { mRewound = flag; }
  int Rewound() const { return mRewound; }

 private:
  void DropKeys();

  int32_t* mColumnMap = nullptr;
  int32_t mColumnMapCount = 0;
  CTavRowList* mRowList = nullptr;
  int mRewound = 1;
  CTavPtrArray* mKeyValues = nullptr;    // borrowed restriction values
  CTavPtrArray* mKeyCurrent = nullptr;   // own current-row values of the key columns
  CTavRowCompare* mKeyCompare = nullptr; // one equality operator per key
  int mKeyMissed = 0;                    // the last keyed First found nothing
};

// Groups the rows of its list on a grouping specification (none: the whole
// list is one group) and aggregates a column over the current group.
class CTavRowSrcGroup : public CTavRowSrcSort {
 public:
  CTavRowSrcGroup();
  ~CTavRowSrcGroup() override;

  int32_t Kind() override;  // 3
  // Without a list: the one group of the counted input rows (1). Without a
  // specification: the whole list, also when it has no rows (1). With one:
  // the first group, 0 for an empty list.
  int First() override;
  // The next group; 0 after the last (and always without a list or spec).
  int Next() override;
  int Fetch() override;
  // Same class and base part, no list, map or specification.
  CTavRowSrc* Copy() override;

  // Keeps `spec` (owned; an earlier one is deleted). With a specification
  // sorts the list on it and marks the group ends; 1. Raises 0xA008 when
  // the marks cannot be set.
  int SetGroupSpec(CTavSortSpecList* spec);
  const CTavSortSpecList* GroupSpec() const { return mGroupSpec; }
  // The current group's rows: 1.
  int GroupRange(int32_t* first, int32_t* last) const;
  // Positions the list on the group's first row: 1; 0 when there is none.
  int SeekGroupStart();
  // The first row of the current group (loaded): 1; 0 when it has none.
  int GroupFirstRow();
  // The next row of the current group (loaded): 1; 0 at its last row,
  // which stays current.
  int GroupNextRow();
  // The number of input rows a grouping node counted (sources without list).
  void SetInputRowCount(int32_t count) { mInputRows = count < 0 ? 0 : count; }
  int32_t InputRowCount() const { return mInputRows; }

  // Aggregates of column `column` over the current group into `result`,
  // which is answered; null (nothing done) without a list or a result. An
  // empty group gives NULL (COUNT: 0). `*nullFlag` (may be null) is 1 when
  // a NULL was met, else 0. COUNT stores the count with SetLong. A bad
  // column raises as the row list's aggregates do (0xA00B).
  CTavValue* ColumnMin(CTavValue* result, int32_t column, int* nullFlag);
  CTavValue* ColumnMax(CTavValue* result, int32_t column, int* nullFlag);
  CTavValue* ColumnAvg(CTavValue* result, int distinct, int32_t column, int* nullFlag);
  CTavValue* ColumnSum(CTavValue* result, int distinct, int32_t column, int* nullFlag);
  CTavValue* ColumnCount(CTavValue* result, int distinct, int32_t column, int* nullFlag);

 private:
  // The group that starts at mFirst: mLast narrowed to its end mark.
  void NarrowGroup();
  // Loads the group's first row, or NULLs when the group is empty.
  int EnterGroup();
  // Marks the group end again after an aggregate that sorted inside it.
  void KeepGroupMark();
  // 1 when the group spans rows of the list.
  int HasRows() const;
  // The frame every aggregate shares: the NULL flag cleared, null without a
  // result or a list, NULL for an empty group, else `run(sawNull)` over the
  // group and its mark kept after a DISTINCT walk.
  template <class Run>
  CTavValue* Aggregate(CTavValue* result, int distinct, int* nullFlag, Run run);

  CTavSortSpecList* mGroupSpec = nullptr;
  int32_t mFirst = -1;
  int32_t mLast = -1;
  int32_t mInputRows = 0;
  int32_t mCountedRow = -1;  // without a list: the counted row of a group walk
};

// Holds the one value of an uncorrelated scalar subquery.
class CTavRowSrcValueCache : public CTavRowSrcSort {
 public:
  CTavRowSrcValueCache();
  ~CTavRowSrcValueCache() override;

  int32_t Kind() override;  // 4
  // Base part copied and a clone of the cached value.
  CTavRowSrc* Copy() override;

  // Keeps a clone of `value` in place of the cached one; null clears it.
  void SetValue(const CTavValue* value);
  CTavValue* Value() const { return mValue; }

 private:
  CTavValue* mValue = nullptr;
};
