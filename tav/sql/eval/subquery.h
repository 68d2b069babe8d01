// Expression and query evaluation: the parenthesised subquery and its three
// executable forms. The parent decides the form through the compile it calls:
// a value operand gets a scalar subquery, a row operand a row subquery, and
// IN, EXISTS, UNIQUE, quantified comparisons and derived tables a table
// subquery. An uncorrelated scalar or table subquery is computed once per
// run of its statement (CTavExecStmt::RunNumber) and kept in a row source.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavRowSrc;

// Raised when a scalar or row subquery yields more than one row (21000).
constexpr uint32_t kTavErrCardinality = 0x2100;
// Raised when an operand has more columns than its place allows (37057).
constexpr uint32_t kTavErrDegree = 0x3739;

// "(" query expression ")"; kind 118. The child is a query specification,
// a set operation, an explicit table or a joined table.
class CTavNodeSubquery : public CTavNodeUnary {
 public:
  CTavNodeSubquery() = default;
  CTavNodeSubquery(const CTavNodeSubquery& other) = default;  // clones the child
  ~CTavNodeSubquery() override = default;

  CTavNodeSubquery* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // "(" child ")"
  // A CTavNodeTableSubquery; uncorrelated (kept materialised) unless the
  // child referred to an outer query, which is then handed back in
  // cc->mCorrelated.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // A CTavNodeRowSubquery, always evaluated anew; its value a CTavRow with
  // one field per column.
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
  // A CTavNodeScalarSubquery typed by its one column; 37057 for several
  // columns unless cc->mMultiColumn.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};

// Base of the executable subqueries: the compiled query expression as child.
class CTavNodeSubqueryExec : public CTavNodeSubquery {
 public:
  CTavNodeSubqueryExec() = default;
  CTavNodeSubqueryExec(const CTavNodeSubqueryExec&) = delete;
  CTavNodeSubqueryExec& operator=(const CTavNodeSubqueryExec&) = delete;
  ~CTavNodeSubqueryExec() override;  // deletes the kept columns

  // Executable nodes are never copied.
  CTavNodeSubqueryExec* Clone() const override { return nullptr; }

  void SetUncorrelated(int32_t flag) { mUncorrelated = flag; }
  int32_t Uncorrelated() const { return mUncorrelated; }
  // Keeps a clone of a non-null list (the earlier one deleted); 1.
  int SetColumns(const CTavColDscList* columns) override;
  CTavColDscList* Columns() const { return mColumns; }
  int32_t CachedSource() const { return mCachedSource; }

 protected:
  // The cached row source when it was made in the statement's current run,
  // else null (a new run starts from the query again).
  CTavRowSrc* CurrentCache(CTavExecContext* ec) const;
  // Remembers `n` as the cache of the statement's current run.
  void SetCache(CTavExecContext* ec, int32_t n);

 private:
  int32_t mUncorrelated = 0;
  int32_t mCachedSource = -1;
  uint32_t mCachedRun = 0;
  CTavColDscList* mColumns = nullptr;
};

// A subquery standing for one value; the value object receives it.
class CTavNodeScalarSubquery : public CTavNodeSubqueryExec {
 public:
  CTavNodeScalarSubquery() = default;
  ~CTavNodeScalarSubquery() override = default;
  // The one row's value, NULL without a row, 21000 for a second row; kept
  // in a value cache for the run when uncorrelated.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// A subquery standing for one row; the value object is a CTavRow.
class CTavNodeRowSubquery : public CTavNodeSubqueryExec {
 public:
  CTavNodeRowSubquery() = default;
  ~CTavNodeRowSubquery() override = default;
  // The one row's fields, all NULL without a row, 21000 for a second row.
  CTavRow* EvaluateRow(CTavExecContext* ec) override;
};

// A subquery standing for a table. Uncorrelated, it is materialised once
// per run into a sorting row source that later opens rewind.
class CTavNodeTableSubquery : public CTavNodeSubqueryExec {
 public:
  CTavNodeTableSubquery() = default;
  ~CTavNodeTableSubquery() override = default;

  int Open(CTavExecContext* ec) override;
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  int Close(CTavExecContext* ec) override;
  CTavRowList* Materialize(CTavExecContext* ec) override;  // the child's
  // 1 when no two rows are equal (rows with a NULL never are); used by UNIQUE.
  int IsUnique(CTavExecContext* ec);
};
