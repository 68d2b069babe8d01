// Expression and query evaluation: the executable nodes that finish a query
// specification — the compiled select list and GROUP BY list, projection
// (plain, DISTINCT, the lone COUNT(*) shortcut) and the grouping filter
// that turns filtered rows into groups and applies HAVING.
#pragma once

#include <cstdint>

#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavNodeColumnRefExec;
class CTavSortSpecList;

// Runs `node` (its own Open, Fetch and Close) to its end into a new row list
// "T1" over `columns`; the caller owns the list. On failure the partial list
// is deleted, the node closed and the condition raised again.
CTavRowList* TavMaterializeRows(CTavNode& node, const CTavColDscList& columns, CTavExecContext* ec);

// The compiled select list: one executable value node per item (owned).
class CTavNodeValueList : public CTavNode {
 public:
  // n empty slots (none when n <= 0).
  explicit CTavNodeValueList(int32_t n);
  CTavNodeValueList(const CTavNodeValueList&) = delete;
  CTavNodeValueList& operator=(const CTavNodeValueList&) = delete;
  ~CTavNodeValueList() override;  // deletes the items

  int32_t Count() const { return mCount; }
  CTavNode* Item(int32_t i) const;  // null outside 0..n-1
  // Stores item i and takes ownership (what was there is deleted).
  void SetItem(int32_t i, CTavNode* item);
  // 1 when there is exactly one item and it is COUNT(*) (kind 79).
  int IsCountStar() const;

 private:
  int32_t mCount = 0;
  CTavNode** mItems = nullptr;
};

// The compiled GROUP BY list: executable column references of the base row
// sources, in GROUP BY order (owned).
class CTavNodeGroupList : public CTavNode {
 public:
  explicit CTavNodeGroupList(int32_t n);
  CTavNodeGroupList(const CTavNodeGroupList&) = delete;
  CTavNodeGroupList& operator=(const CTavNodeGroupList&) = delete;
  ~CTavNodeGroupList() override;

  int32_t Count() const { return mCount; }
  CTavNodeColumnRefExec* Item(int32_t i) const;  // null outside 0..n-1
  void SetItem(int32_t i, CTavNodeColumnRefExec* item);  // owned; old one deleted
  // 1 when an item reads column `column` of row source `source`.
  int Contains(int32_t source, int32_t column) const;
  // A new specification {column i, ascending, item i's collation} per item:
  // the grouping columns stand first in the grouping row source, in GROUP BY
  // order. Caller owns.
  CTavSortSpecList* MakeSortSpec() const;

 private:
  int32_t mCount = 0;
  CTavNodeColumnRefExec** mItems = nullptr;
};

// Evaluates the select list for each row of its source (the filter).
class CTavNodeProject : public CTavNode {
 public:
  CTavNodeProject();
  CTavNodeProject(const CTavNodeProject&) = delete;
  CTavNodeProject& operator=(const CTavNodeProject&) = delete;
  // Deletes value list, source and columns.
  ~CTavNodeProject() override;

  // Keeps a clone of `columns` (the earlier list deleted); 1.
  int SetColumns(const CTavColDscList* columns) override;
  int Open(CTavExecContext* ec) override;   // opens the source
  int Close(CTavExecContext* ec) override;  // closes the source
  // A source row: 1, item i's value into row slot i when a buffer is given;
  // 0 when the source has no further row.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // The source's marks: the projection keeps no place of its own.
  int Mark(CTavExecContext* ec, int64_t* mark) override;
  int Reseek(CTavExecContext* ec, int64_t mark) override;
  void ForgetMarks(CTavExecContext* ec) override;
  // Opens, fetches every row into a new row list "T1" over the columns,
  // closes; the caller owns the list. On failure the partial list is
  // deleted, the node closed and the condition raised again.
  CTavRowList* Materialize(CTavExecContext* ec) override;

  CTavColDscList* Columns() const { return mColumns; }
  CTavNodeValueList* ValueList() const { return mValues; }
  void SetValueList(CTavNodeValueList* values);  // owned; old one deleted
  CTavNode* Source() const { return mSource; }
  void SetSource(CTavNode* source);  // owned; old one deleted
  int32_t Updatable() const { return mUpdatable; }
  void SetUpdatable(int32_t flag) { mUpdatable = flag; }
  int32_t Correlated() const { return mCorrelated; }
  void SetCorrelated(int32_t flag) { mCorrelated = flag; }

 private:
  int32_t mUpdatable = 1;
  int32_t mCorrelated = 0;
  CTavColDscList* mColumns = nullptr;
  CTavNodeValueList* mValues = nullptr;
  CTavNode* mSource = nullptr;
};

// SELECT DISTINCT: the projected rows gathered into a sorting row source
// without duplicates at every open.
class CTavNodeProjectDistinct : public CTavNodeProject {
 public:
  CTavNodeProjectDistinct() = default;
  ~CTavNodeProjectDistinct() override = default;

  // At compile: a new sorting row source over a clone of `columns` with all
  // its current-row values, added to the statement's working table; 1.
  int PrepareSortSource(const CTavColDscList* columns, CTavExecContext* ec);
  int32_t SortSource() const { return mSortSource; }

  // Projects every row into the sorting source's new list "tbl", keeps its
  // duplicate-free copy and rewinds; 1.
  int Open(CTavExecContext* ec) override;
  // The sorting source's next row; its values into the buffer when given.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  int Close(CTavExecContext* ec) override;
  // Open, close, and the sorting source's list handed to the caller.
  CTavRowList* Materialize(CTavExecContext* ec) override;
  int Reset(CTavExecContext* ec) override { (void)ec; return 0; }
  int Release(CTavExecContext* ec) override { (void)ec; return 0; }
  // The rows come from the sorting source: no marks.
  int Mark(CTavExecContext* ec, int64_t* mark) override { return CTavNode::Mark(ec, mark); }
  int Reseek(CTavExecContext* ec, int64_t mark) override { return CTavNode::Reseek(ec, mark); }

 private:
  int32_t mSortSource = -1;
};

// The lone COUNT(*) without GROUP BY and HAVING: one row, the number of rows
// the filter yields, as DOUBLE PRECISION.
class CTavNodeCountRows : public CTavNodeProject {
 public:
  CTavNodeCountRows();  // pending; the value object a DOUBLE PRECISION 0
  ~CTavNodeCountRows() override = default;

  int Open(CTavExecContext* ec) override;   // pending again; opens the source
  int Close(CTavExecContext* ec) override;  // pending again; closes the source
  // The first fetch after an open: 1 (with a buffer the count goes into slot
  // 0); every later one 0.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  int Reset(CTavExecContext* ec) override { (void)ec; return 0; }
  int Release(CTavExecContext* ec) override { (void)ec; return 0; }
  // One row counted from the whole source: no marks.
  int Mark(CTavExecContext* ec, int64_t* mark) override { return CTavNode::Mark(ec, mark); }
  int Reseek(CTavExecContext* ec, int64_t mark) override { return CTavNode::Reseek(ec, mark); }

 private:
  int32_t mPending = 1;
};

// FROM ... WHERE ... GROUP BY ... HAVING: fills the grouping row source from
// the filtered rows at open and yields the groups whose HAVING is TRUE. The
// select list reads the grouping source; the buffer is never filled.
class CTavNodeGroupFilter : public CTavNodeFilter {
 public:
  CTavNodeGroupFilter() = default;
  ~CTavNodeGroupFilter() override = default;

  int Open(CTavExecContext* ec) override;
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  int Close(CTavExecContext* ec) override;
  // Groups are gathered at open: no marks.
  int Mark(CTavExecContext* ec, int64_t* mark) override { return CTavNode::Mark(ec, mark); }
  int Reseek(CTavExecContext* ec, int64_t mark) override { return CTavNode::Reseek(ec, mark); }
};
