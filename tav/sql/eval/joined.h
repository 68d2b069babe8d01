// Expression and query evaluation: joined tables — CROSS JOIN, UNION JOIN
// and the qualified joins [NATURAL] INNER JOIN ... ON / USING — their print
// forms and compiles, and the compile step that the outer joins share.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavNodeIdentList;
class CTavNodeNestedLoop;
class CTavNodeValueList;

// Conditions of the NATURAL and USING joins (37136 is colref.h's
// kTavErrRefColumn).
constexpr uint32_t kTavErrJoinDuplicateName =
    0x37AB;  // 37171 duplicate column name in natural or named column join
constexpr uint32_t kTavErrJoinNoCommonColumn = 0x37AC;  // 37172 common join columns not found

// Two operand table references (the children, owned); abstract.
class CTavNodeJoin : public CTavNodeBinary {
 public:
  CTavNodeJoin() = default;
  CTavNodeJoin(const CTavNodeJoin& other) = default;  // clones both operands
  ~CTavNodeJoin() override = default;

  // A new two-source nested loop holding the compiled operands (left in
  // slot 0, right in slot 1); `left` and `right` receive their column lists
  // (owned by the caller). Each operand gets its default correlation name
  // first and compiles with one fresh compile context, before the loop is
  // on the scope list; an outer reference in either sets cc->mCorrelated.
  // On a condition nothing built survives, the outputs are null and the
  // condition is raised again.
  CTavNodeNestedLoop* CompileOperands(CTavColDscList** left, CTavColDscList** right,
                                      CTavExecContext* ec, CTavCompileContext* cc);
  // A value list of a reference to every left column, then every right
  // column (each registered with its row source); `columns` receives a copy
  // of each descriptor, names kept (owned by the caller). On a condition
  // nothing survives and `columns` is null.
  CTavNodeValueList* ProjectAll(const CTavColDscList& left, const CTavColDscList& right,
                                int32_t leftSource, int32_t rightSource, CTavColDscList** columns,
                                CTavExecContext* ec);

 protected:
  // The operands compiled (CompileOperands) and every column of both
  // projected (ProjectAll): the loop into `loop`, the select list into
  // `select`, the result columns into `columns`.
  void CompileAndProjectAll(std::unique_ptr<CTavNodeNestedLoop>& loop,
                            std::unique_ptr<CTavNodeValueList>& select,
                            std::unique_ptr<CTavColDscList>& columns, CTavExecContext* ec,
                            CTavCompileContext* cc);
  // Appends left, `text`, right; a right operand that is a joined table
  // (kind 108) in parentheses. The caller's print guard empties `out` on a
  // failure.
  void PrintOperands(CTavUcStr& out, const char* text);
};

// left CROSS JOIN right; kind 100.
class CTavNodeCrossJoin : public CTavNodeJoin {
 public:
  CTavNodeCrossJoin() = default;
  CTavNodeCrossJoin(const CTavNodeCrossJoin& other) = default;
  ~CTavNodeCrossJoin() override = default;

  CTavNodeCrossJoin* Clone() const override;
  int32_t Kind() override;
  // left " CROSS JOIN " right.
  int Print(CTavUcStr& out) override;
  // A CTavNodeProject (updatable 0, correlated as cc->mCorrelated ends up)
  // over a CTavNodeFilter without condition over the two-source loop;
  // columns: all left, then all right. cc->mUpdatable becomes 0.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};

// left UNION JOIN right; kind 101. The parse node and its compiled form
// are of this class: the compiled node owns the loop over the two compiled
// operands and the select list.
class CTavNodeUnionJoin : public CTavNodeJoin {
 public:
  CTavNodeUnionJoin() = default;
  // Clones both operands only (a copy is a parse node).
  CTavNodeUnionJoin(const CTavNodeUnionJoin& other);
  CTavNodeUnionJoin& operator=(const CTavNodeUnionJoin&) = delete;
  ~CTavNodeUnionJoin() override;  // the loop and the select list, then the operands

  CTavNodeUnionJoin* Clone() const override;
  int32_t Kind() override;
  // left " UNION JOIN " right.
  int Print(CTavUcStr& out) override;
  // A new CTavNodeUnionJoin holding the loop and the select list; columns:
  // all left, then all right. A union join is never updatable: cc->mUpdatable
  // becomes 0 and Updatable() of the result answers 0.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Opens the loop (both operands' row sources); phase 1; 1. A parse node
  // raises 0A000.
  int Open(CTavExecContext* ec) override;
  // Every left row with NULL in the right columns, then every right row
  // with NULL in the left columns: 1 per row (select-list values into `row`
  // when given), 0 at the end and on every later call until the next Open.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Closes the loop; phase 1; 1.
  int Close(CTavExecContext* ec) override;

  int32_t Phase() const { return mPhase; }
  // Always 0: a row of a union join stands for no single stored row.
  int32_t Updatable() const { return 0; }
  CTavNodeNestedLoop* Loop() const { return mLoop; }
  CTavNodeValueList* SelectList() const { return mSelect; }

 private:
  CTavNodeNestedLoop* mLoop = nullptr;   // owned; null in the parse node
  CTavNodeValueList* mSelect = nullptr;  // owned; null in the parse node
  int32_t mPhase = 1;                    // 1 while left rows are given, 0 for right rows
  int32_t mEnded = 0;                    // 1 once the right operand ran out
};

// The joins with a join condition: [NATURAL] ... JOIN ... [ON | USING];
// abstract. Inner and outer joins share the print form and CompileJoin.
class CTavNodeQualifiedJoin : public CTavNodeJoin {
 public:
  CTavNodeQualifiedJoin() = default;
  CTavNodeQualifiedJoin(const CTavNodeQualifiedJoin& other);  // see CopyQualified
  CTavNodeQualifiedJoin& operator=(const CTavNodeQualifiedJoin&) = delete;
  // The USING list, the ON condition and the written ON kept beside a made
  // one; then the operands.
  ~CTavNodeQualifiedJoin() override;

  // 1 for NATURAL.
  void SetNatural(int32_t natural) { mNatural = natural ? 1 : 0; }
  // Take ownership (the node held before is deleted).
  void SetUsing(CTavNodeIdentList* names);
  void SetOn(CTavNode* condition);
  int32_t Natural() const { return mNatural; }
  CTavNodeIdentList* Using() const { return mUsing; }
  CTavNode* On() const { return mOn; }

  // left [" NATURAL "] (" INNER " | " LEFT " | " RIGHT " | " FULL ") "JOIN "
  // right, then " ON " condition, else " USING (" names ")".
  int Print(CTavUcStr& out) override;

  // The shared compile: compiles the operands (CompileOperands); for
  // NATURAL or USING checks both operands' names (37171), makes the USING
  // list of NATURAL (MakeNaturalColumns, 37172), projects the common columns
  // first (ProjectUsing, 37136) and turns USING into equalities
  // (MakeUsingCondition); else projects all columns. Then compiles the ON
  // condition as a WHERE-clause predicate (push-down on) with the loop at
  // the head of the scope list. `padded` says which operands an outer join
  // pads with NULL (1 left, 2 right): their result columns are nullable.
  // Outputs are owned by the caller; `leftColumns` / `rightColumns` may be
  // null (the operand lists are then deleted). On a condition nothing built
  // survives, every output is null and the parse node is as it was.
  void CompileJoin(CTavColDscList** columns, CTavNodeValueList** select, CTavNodeNestedLoop** loop,
                   CTavNode** condition, CTavColDscList** leftColumns,
                   CTavColDscList** rightColumns, CTavExecContext* ec, CTavCompileContext* cc,
                   int32_t padded = 0);
  // A new identifier list of the left column names (in left order) that a
  // right column shares; 37172 when there is none. Caller owns.
  CTavNodeIdentList* MakeNaturalColumns(const CTavColDscList& left, const CTavColDscList& right);
  // The select list of a NATURAL or USING join over `names`: per name a
  // CTavNodeCoalesceExec of the left and the right column (named after it,
  // typed by TavCommonType), then the other left columns, then the other
  // right columns. A name one operand lacks posts TABLE_NAME (that
  // operand's correlation name) and COLUMN_NAME and raises 37136 (left
  // tested first); a name listed twice raises 37171. `columns` as
  // ProjectAll's.
  CTavNodeValueList* ProjectUsing(const CTavNodeIdentList& names, const CTavColDscList& left,
                                  const CTavColDscList& right, int32_t leftSource,
                                  int32_t rightSource, CTavColDscList** columns,
                                  CTavExecContext* ec);
  // `on` (taken over; may be null) ANDed with one CTavNodeEq per name of
  // executable references to the left and the right column, in list
  // order. Caller owns the answer.
  CTavNode* MakeUsingCondition(const CTavNodeIdentList& names, const CTavColDscList& left,
                               const CTavColDscList& right, int32_t leftSource, int32_t rightSource,
                               CTavNode* on, CTavExecContext* ec);

 protected:
  // This node becomes a copy of `other`: clones of both operands, the
  // NATURAL flag, clones of USING and ON when present.
  void CopyQualified(const CTavNodeQualifiedJoin& other);

 private:
  int32_t mNatural = 0;
  CTavNodeIdentList* mUsing = nullptr;
  CTavNode* mOn = nullptr;
  // A compile keeps the USING list it made from NATURAL and the ON it made
  // from USING in the node (so that the node prints its condition). The
  // marks and the written ON let a later compile start from the node as
  // written instead of adding the equalities a second time.
  int32_t mMadeUsing = 0;
  int32_t mMadeOn = 0;
  CTavNode* mWrittenOn = nullptr;
};

// left [NATURAL] INNER JOIN right ...; kind 102.
class CTavNodeInnerJoin : public CTavNodeQualifiedJoin {
 public:
  CTavNodeInnerJoin() = default;
  CTavNodeInnerJoin(const CTavNodeInnerJoin& other) = default;
  ~CTavNodeInnerJoin() override = default;

  CTavNodeInnerJoin* Clone() const override;
  int32_t Kind() override;
  // A CTavNodeProject (updatable 0) over a CTavNodeFilter whose WHERE is
  // the compiled ON condition (the loop's WHERE slot pointing at it, so
  // the push-down moves its comparisons into the operands) over the loop.
  // cc->mUpdatable becomes 0.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};
