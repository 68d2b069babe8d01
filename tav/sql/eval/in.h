// Expression and query evaluation: the IN predicate, value IN (value list)
// and value IN (subquery). It has no executable form of its own: it
// compiles into a CTavNodeEqAny over the compiled subquery or over a
// one-column VALUES table with one row per list item.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/names.h"

// value IN right; kind 117. Left = the tested value, right = a
// CTavNodeInList or a subquery; both owned.
class CTavNodeIn : public CTavNodeBinary {
 public:
  CTavNodeIn() = default;
  CTavNodeIn(const CTavNodeIn& other) = default;  // clones the operands present
  ~CTavNodeIn() override = default;

  CTavNodeIn* Clone() const override;
  int32_t Kind() override;
  // Left operand, " IN ", right operand. On failure `out` is emptied and
  // the condition raised again.
  int Print(CTavUcStr& out) override;
  // A new executable CTavNodeEqAny (caller owns): the left operand compiled
  // as a value, the right one as a table (a copy of `cc` each; an outer
  // reference sets cc->mCorrelated). An untyped left operand takes the
  // column's type, then the table is bound to the left type (typing the
  // untyped items of a list); the equality operator follows the left type.
  // Raises 37057 for a table of several columns (0A000 where cc allows
  // several), 37138 when neither side has a type, 37007 when they do not
  // compare, 0A000 for a type without equality. The parse node is unchanged.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
};

// "(" item, ... ")" after IN; kind 135. The items are value expressions.
class CTavNodeInList : public CTavNodeList {
 public:
  CTavNodeInList() = default;
  CTavNodeInList(const CTavNodeInList& other) = default;  // clones the items
  ~CTavNodeInList() override = default;

  CTavNodeInList* Clone() const override;
  int32_t Kind() override;
  // Nothing without a list; else "(", the items joined by ", ", ")".
  int Print(CTavUcStr& out) override;
  // A new CTavNodeValuesExec with one row per item (each compiled through
  // its row form with the caller's contexts) and a new one-column list
  // whose type combines the items' types (TavCommonType; items without a
  // type are left out), both owned by the caller. 0A000 for an item without
  // a row form (a column reference, an expression), 21000 for an item of
  // more than one column, 37007 for items whose types do not compare.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};
