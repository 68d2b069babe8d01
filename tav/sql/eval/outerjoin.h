// Expression and query evaluation: LEFT, RIGHT and FULL [OUTER] JOIN. An
// outer join is its own executable form: it runs the inner join of its
// operands, records the preserved operands' rows that took part, and then
// re-reads each preserved operand for the rows that matched nothing.
#pragma once

#include <cstdint>

#include "tav/sql/eval/joined.h"

class CTavColDscList;
class CTavNodeFilter;
class CTavNodeTableRef;
class CTavNodeValueList;
class CTavRowList;
class CTavRowSrc;

// The rows of one preserved operand that no inner-join row used; kind 0.
// Built by the outer join's compile, owned by the outer join (one of its
// child slots). The matched test is exact: a re-read row counts as matched
// when a recorded row holds the very same values in every column — the
// same UTF-16 units of a text (no collation, no padding: 'a' is not 'A' nor
// 'a '), the same bits of a number (0.0 is not -0.0; 1 and 1.0 are one
// DOUBLE PRECISION value), NULL equal to NULL. Since the join's condition
// sees nothing but those values, a row with the same values as a matched
// one matched too, and a row that differs in any way is tested on its own.
// Columns that nothing reads have no current-row value: they stand as NULL
// in both the recorded and the re-read rows.
class CTavNodeUnmatchedRows : public CTavNode {
 public:
  CTavNodeUnmatchedRows() = default;
  CTavNodeUnmatchedRows(const CTavNodeUnmatchedRows&) = delete;
  CTavNodeUnmatchedRows& operator=(const CTavNodeUnmatchedRows&) = delete;
  // The spare row source, the row buffer, the column list, the matched-row
  // list and the packing buffer (never the source node).
  ~CTavNodeUnmatchedRows() override;

  // No copy: an executable node of one statement. Answers null.
  CTavNodeUnmatchedRows* Clone() const override { return nullptr; }

  // Keeps `source` (the preserved operand's compiled reference, owned by
  // the loop) and takes a copy of the row source it reads as the spare, at
  // compile time. 0xA00B when there is no such row source.
  void SetSource(CTavExecContext* ec, CTavNodeTableRef* source);
  // Keeps a copy of `columns` and makes a row buffer of one slot per column.
  void SetRowColumns(const CTavColDscList& columns);
  // Opens the spare without restrictions when it is not open yet.
  void PrepareSpare(CTavExecContext* ec);
  // Appends the source's current row to the matched-row list "tmp" (made at
  // the first call). Row-list conditions pass through.
  void RecordMatched(CTavExecContext* ec);
  // Deletes the matched-row list of an earlier run.
  void ForgetMatched();

  // Sorts the matched rows, puts the spare into the statement's row-source
  // array in place of the operand's row source (the select list then reads
  // the re-read rows) and opens the source node; 1.
  int Open(CTavExecContext* ec) override;
  // The next row of the operand that no recorded row equals: 1; 0 at the
  // end, when not opened, and after the end. `row` is not used.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Closes the source node, swaps the row sources back and deletes the
  // matched rows: 1; 0 when not opened (the matched rows go all the same).
  int Close(CTavExecContext* ec) override;

  CTavNodeTableRef* Source() const { return mSource; }
  CTavRowList* Matched() const { return mMatched; }
  int32_t Opened() const { return mOpened; }
  int32_t State() const { return mState; }

 private:
  // 1 when the matched rows hold a row identical to the row buffer.
  int IsRecorded();

  CTavNodeTableRef* mSource = nullptr;  // not owned
  CTavRowSrc* mSpare = nullptr;         // owned while not swapped in
  CTavPtrArray* mRow = nullptr;         // owned; borrowed value pointers
  CTavColDscList* mColumns = nullptr;   // owned
  CTavRowList* mMatched = nullptr;      // owned; "tmp"
  int32_t mOpened = 0;
  int32_t mState = 0;          // 0 idle, 1 opened, 4 gave a row, 2 ended
  uint8_t* mPacked = nullptr;  // owned (TavAlloc): the row buffer packed
  uint32_t mPackedSize = 0;
};

// The outer joins' common part; abstract. In the compiled node the child
// slots hold the unmatched-rows nodes (left: LEFT and FULL; right: RIGHT and
// FULL) instead of the operands.
class CTavNodeOuterJoin : public CTavNodeQualifiedJoin {
 public:
  CTavNodeOuterJoin() = default;
  // The parse node's copy (CTavNodeQualifiedJoin::CopyQualified); a copy
  // holds no compiled parts.
  CTavNodeOuterJoin(const CTavNodeOuterJoin& other) : CTavNodeQualifiedJoin(other) {}
  CTavNodeOuterJoin& operator=(const CTavNodeOuterJoin&) = delete;
  // The inner join, the select list and the kept columns, then as the base.
  ~CTavNodeOuterJoin() override;

  // A new node of the same class holding the inner join (a filter with the
  // ON condition over the two-source loop), the select list and the
  // unmatched-rows nodes; columns as CTavNodeQualifiedJoin::CompileJoin
  // gives them, the padded operand's columns nullable. cc->mUpdatable
  // becomes 0. On a condition nothing built survives.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Keeps a copy of `columns` (the earlier one deleted); 1.
  int SetColumns(const CTavColDscList* columns) override;
  // Runs the join to its end into a new row list "T1" over the kept
  // columns (caller owns). Without kept columns (SetColumns never called)
  // raises 0xA00B: the columns a caller wants are its own choice. On a condition the list is
  // deleted, the join closed and the condition raised again.
  CTavRowList* Materialize(CTavExecContext* ec) override;
  // Readies the spares, phase 1, opens the inner join. A parse node raises
  // 0A000.
  int Open(CTavExecContext* ec) override;
  // The inner join's rows (recording the preserved rows), then the left
  // operand's unmatched rows, then the right operand's, the other
  // operand's columns NULL: 1 per row, the select-list values into `row`
  // when given; 0 at the end and on every later call until Open.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Closes the unmatched-rows nodes (left first) and the inner join; 1.
  int Close(CTavExecContext* ec) override;

  // A new empty node of the same concrete class (caller owns).
  virtual CTavNodeOuterJoin* NewEmpty() const = 0;

  CTavNodeFilter* InnerJoin() const { return mInner; }
  CTavNodeValueList* SelectList() const { return mSelect; }
  int32_t Phase() const { return mPhase; }
  CTavColDscList* KeptColumns() const { return mKept; }

 private:
  CTavNodeUnmatchedRows* LeftRows() const;
  CTavNodeUnmatchedRows* RightRows() const;

  CTavNodeFilter* mInner = nullptr;      // owned; null in the parse node
  CTavNodeValueList* mSelect = nullptr;  // owned; null in the parse node
  int32_t mPhase = 1;                    // 1 inner-join rows, 0 unmatched rows
  CTavColDscList* mKept = nullptr;       // owned; null until SetColumns
  // The operands' row-source numbers (the loop may reorder its slots).
  int32_t mLeftSource = -1;
  int32_t mRightSource = -1;
};

#define TAV_OUTER_JOIN_MEMBERS(Name) \
 public:                             \
  Name() = default;                  \
  Name(const Name& other) = default; \
  ~Name() override = default;        \
  Name* Clone() const override;      \
  int32_t Kind() override;           \
  CTavNodeOuterJoin* NewEmpty() const override;

// left [NATURAL] LEFT JOIN right ...; kind 103: the left operand is kept.
class CTavNodeLeftJoin : public CTavNodeOuterJoin {
  TAV_OUTER_JOIN_MEMBERS(CTavNodeLeftJoin)
};
// left [NATURAL] RIGHT JOIN right ...; kind 104: the right operand is kept.
class CTavNodeRightJoin : public CTavNodeOuterJoin {
  TAV_OUTER_JOIN_MEMBERS(CTavNodeRightJoin)
};
// left [NATURAL] FULL JOIN right ...; kind 105: both operands are kept.
class CTavNodeFullJoin : public CTavNodeOuterJoin {
  TAV_OUTER_JOIN_MEMBERS(CTavNodeFullJoin)
};

#undef TAV_OUTER_JOIN_MEMBERS
