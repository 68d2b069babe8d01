// Expression and query evaluation: CTavNodeFilter, the executable node of
// FROM ... WHERE that runs the join below it and keeps the rows for which
// what is left of the WHERE predicate is TRUE.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavNodeGroupList;

class CTavNodeFilter : public CTavNode {
 public:
  // Updatable 1; no source, columns, predicates or grouping list.
  CTavNodeFilter();
  CTavNodeFilter(const CTavNodeFilter&) = delete;
  CTavNodeFilter& operator=(const CTavNodeFilter&) = delete;
  // Deletes the source, the WHERE and HAVING predicates, the grouping list
  // and the source columns.
  ~CTavNodeFilter() override;

  // Opens / closes the source; answers its answer (0 without a source).
  int Open(CTavExecContext* ec) override;
  int Close(CTavExecContext* ec) override;
  // Fetches source rows (no buffer) until one passes the WHERE predicate
  // (none: every row passes): 1; 0 when the source has no further row.
  // `row` is not filled: the projection above reads the row sources.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // The source's marks: the filter keeps no place of its own.
  int Mark(CTavExecContext* ec, int64_t* mark) override;
  int Reseek(CTavExecContext* ec, int64_t mark) override;
  void ForgetMarks(CTavExecContext* ec) override;
  // Fetches (through this node's Fetch) until 0 and answers the number of
  // rows. Conditions pass through (24000 for a join that ran out).
  int32_t CountRows(CTavExecContext* ec);

  // 1 when the FROM clause has one source and there is no GROUP BY.
  int32_t Updatable() const { return mUpdatable; }
  void SetUpdatable(int32_t flag) { mUpdatable = flag; }
  // The columns of the joined FROM result (owned; an earlier list is deleted).
  CTavColDscList* SourceColumns() const { return mSourceColumns; }
  void SetSourceColumns(CTavColDscList* columns);
  // The join below (owned; an earlier one is deleted).
  CTavNode* Source() const { return mSource; }
  void SetSource(CTavNode* source);
  // What remains of the WHERE clause (owned; an earlier tree is deleted).
  CTavNode* Where() const { return mWhere; }
  void SetWhere(CTavNode* where);
  // The field the join's optimiser rewrites when it removes a conjunct.
  CTavNode** WhereSlot() { return &mWhere; }
  // The HAVING predicate of a grouping filter (owned; earlier one deleted).
  CTavNode* Having() const { return mHaving; }
  void SetHaving(CTavNode* having);
  // The compiled GROUP BY list of a grouping filter (owned; earlier one
  // deleted). The FROM node refers to the same list.
  CTavNodeGroupList* GroupList() const { return mGroupList; }
  void SetGroupList(CTavNodeGroupList* list);

  // Moves source, predicates, grouping list, source columns and the
  // updatable flag into `other` (which deletes what it held); this filter
  // is left empty. The join's WHERE slot must then be pointed at other's.
  void HandOver(CTavNodeFilter& other);

 private:
  int32_t mUpdatable = 1;
  CTavColDscList* mSourceColumns = nullptr;
  CTavNode* mSource = nullptr;
  CTavNode* mWhere = nullptr;
  CTavNode* mHaving = nullptr;
  CTavNodeGroupList* mGroupList = nullptr;
};
