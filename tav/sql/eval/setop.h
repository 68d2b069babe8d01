// Expression and query evaluation: the set operations UNION, EXCEPT and
// INTERSECT [ALL] [CORRESPONDING [BY (columns)]]. Each compiles into a node
// of its own class that materialises both operands, combines the two row
// lists and serves the result through a sorting row source.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavNodeIdentList;
class CTavRowList;

// Conditions of the set-operation compile (37057 is subquery.h's kTavErrDegree).
inline constexpr TavConditionCode kTavErrCorrespondingNotFound = 0x378F;  // 37143 corresponding column were not found
inline constexpr TavConditionCode kTavErrCorrespondingName = 0x3790;      // 37144 wrong corresponding column name

// A set operation: left and right operand (owned table nodes). The parse
// node and its executable form share the concrete class; the executable
// form is told apart by RowSource() >= 0.
class CTavNodeSetOp : public CTavNodeBinary {
 public:
  // No operands, flags 0, no BY list, no row source.
  CTavNodeSetOp() = default;
  // Clones both operands and the BY list, copies ALL and CORRESPONDING; the
  // copy has no row source (it is a parse node).
  CTavNodeSetOp(const CTavNodeSetOp& other);
  CTavNodeSetOp& operator=(const CTavNodeSetOp&) = delete;
  ~CTavNodeSetOp() override;  // the BY list, then the operands

  void SetAll(int32_t all) { mAll = all ? 1 : 0; }
  void SetCorresponding(int32_t corresponding) { mCorresponding = corresponding ? 1 : 0; }
  // Takes ownership of `names` (the list held before is deleted); null: no BY.
  void SetCorrespondingColumns(CTavNodeIdentList* names);
  int32_t IsAll() const { return mAll; }
  int32_t IsCorresponding() const { return mCorresponding; }
  CTavNodeIdentList* CorrespondingColumns() const { return mCorrespondingColumns; }
  // The number of the sorting row source that serves the result in the
  // statement's working table; -1 in a parse node.
  int32_t RowSource() const { return mRowSource; }

  // Compiles both operands, each with a fresh compile context that keeps
  // only the caller's mOuterSetFunctions (an outer reference in either sets
  // cc->mCorrelated). Without CORRESPONDING the degrees must agree (37057);
  // result column i has the common type of the operands' columns i (37007)
  // and their name when both names are equal, else none; both operands
  // receive the result list through SetColumns (a UNION JOIN operand, which
  // cannot take it, raises 0A000). With CORRESPONDING the result columns are
  // the BY names in BY order, or else every pair of equal non-empty left and
  // right names in left order (none: 37143); a name missing on either side
  // raises 37144; each operand is then wrapped in a CTavNodeCorrespondingMap.
  // Answers a new node of this class over the compiled operands with a new
  // sorting row source; `columns` receives the result list (both owned by
  // the caller) and cc->mUpdatable becomes 0. On a condition nothing built
  // is left to the caller, `columns` is null and the condition is raised
  // again.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Gives both operands the list (their SetColumns): 1. A CORRESPONDING
  // operation's mapping nodes raise 0A000 here.
  int SetColumns(const CTavColDscList* columns) override;
  // Reset both operands, then drop the rows kept by the sorting source: 1.
  int Reset(CTavExecContext* ec) override;
  // Drop the kept rows, then Release both operands: 1.
  int Release(CTavExecContext* ec) override;
  // Materialises the left operand, then the right one, and answers their
  // Combine (a new list owned by the caller); the operand lists are
  // released in every case. A parse node raises 0A000.
  CTavRowList* Materialize(CTavExecContext* ec) override;
  // Recomputes the whole result and hands it to the sorting source,
  // rewound: 1. A parse node raises 0A000.
  int Open(CTavExecContext* ec) override;
  // The next row of the result in the combined list's order: 1, the
  // source's value of column i into slot i of `row` when given; 0 at the end.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Closes the sorting source: 1.
  int Close(CTavExecContext* ec) override;

  // The row-list operation of this class on `left` with `right` as
  // argument: a new list owned by the caller; both inputs stay the caller's.
  virtual CTavRowList* Combine(CTavRowList& left, CTavRowList& right) = 0;
  // A new node of the concrete class without operands (caller owns).
  virtual CTavNodeSetOp* NewEmpty() const = 0;

 protected:
  // Appends left operand, `text`, "ALL ", "CORRESPONDING ", "BY (" names
  // ")" as set, then the right operand. An operand is put in parentheses
  // when the text would otherwise read back as another tree: a join, a
  // right operand that is a set operation binding no tighter than this one,
  // and (for INTERSECT, `tight` 1) a UNION or EXCEPT on the left. A failure
  // empties `out` and is raised again.
  int PrintSetOp(CTavUcStr& out, const char* text, int tight);

 private:
  int32_t mAll = 0;
  int32_t mCorresponding = 0;
  CTavNodeIdentList* mCorrespondingColumns = nullptr;  // owned; null without BY
  int32_t mRowSource = -1;
};

// query-expression UNION [ALL] ... query-term; kind 109.
class CTavNodeUnion : public CTavNodeSetOp {
 public:
  CTavNodeUnion() = default;
  CTavNodeUnion(const CTavNodeUnion& other) = default;
  ~CTavNodeUnion() override = default;

  CTavNodeUnion* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // left " UNION " ... right
  // UnionAll with ALL, else Union.
  CTavRowList* Combine(CTavRowList& left, CTavRowList& right) override;
  CTavNodeSetOp* NewEmpty() const override;
};

// query-expression EXCEPT [ALL] ... query-term; kind 110.
class CTavNodeExcept : public CTavNodeSetOp {
 public:
  CTavNodeExcept() = default;
  CTavNodeExcept(const CTavNodeExcept& other) = default;
  ~CTavNodeExcept() override = default;

  CTavNodeExcept* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // left " EXCEPT " ... right
  // ExceptAll with ALL, else Except.
  CTavRowList* Combine(CTavRowList& left, CTavRowList& right) override;
  CTavNodeSetOp* NewEmpty() const override;
};

// query-term INTERSECT [ALL] ... query-primary; kind 111.
class CTavNodeIntersect : public CTavNodeSetOp {
 public:
  CTavNodeIntersect() = default;
  CTavNodeIntersect(const CTavNodeIntersect& other) = default;
  ~CTavNodeIntersect() override = default;

  CTavNodeIntersect* Clone() const override;
  int32_t Kind() override;
  // left " INTERSECT " ... right; a UNION or EXCEPT operand in parentheses.
  int Print(CTavUcStr& out) override;
  // IntersectAll with ALL, else Intersect.
  CTavRowList* Combine(CTavRowList& left, CTavRowList& right) override;
  CTavNodeSetOp* NewEmpty() const override;
};

// Stands between a compiled operand and a CORRESPONDING set operation:
// projects the operand's rows onto the result columns; kind 0. Its Open,
// Fetch, Close and the node interface's SetColumns raise 0A000: it is only
// ever materialised.
class CTavNodeCorrespondingMap : public CTavNode {
 public:
  // `columns` result columns, each mapped to operand column 0 until set
  // (none when columns <= 0).
  explicit CTavNodeCorrespondingMap(int32_t columns);
  CTavNodeCorrespondingMap(const CTavNodeCorrespondingMap&) = delete;
  CTavNodeCorrespondingMap& operator=(const CTavNodeCorrespondingMap&) = delete;
  ~CTavNodeCorrespondingMap() override;  // column map, column list, operand

  int32_t Count() const { return mCount; }
  // Keeps a copy of the set operation's result columns (the earlier copy
  // released): 1. The node interface's pointer form is not this one.
  using CTavNode::SetColumns;
  int SetColumns(const CTavColDscList& columns);
  const CTavColDscList* Columns() const { return mColumns; }
  // Result column i is taken from operand column `operandColumn`: 1.
  // Raises 0xA00B for an i outside 0..Count()-1 or a column outside the
  // operand's degree (set the operand first).
  int SetMapping(int32_t i, int32_t operandColumn);
  int32_t MapAt(int32_t i) const;  // -1 outside 0..Count()-1
  // Takes ownership of the compiled operand (the earlier one deleted) and
  // records its column count.
  void SetOperand(CTavNode* operand, int32_t degree);
  CTavNode* Operand() const { return mOperand; }
  int32_t OperandDegree() const { return mOperandDegree; }

  // Opens the operand, inserts each of its rows projected onto the result
  // columns into a new list "T1" over the kept columns, closes the operand
  // and answers the list (caller owns). On a condition the list is
  // released, the operand closed and the condition raised again. Without
  // columns or operand: 0A000.
  CTavRowList* Materialize(CTavExecContext* ec) override;

 private:
  CTavColDscList* mColumns = nullptr;
  int32_t* mColumnMap = nullptr;  // mCount entries, library allocator
  int32_t mCount = 0;
  CTavNode* mOperand = nullptr;
  int32_t mOperandDegree = 0;
};
