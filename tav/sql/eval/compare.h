// Expression and query evaluation: the comparison predicates a > b ... a <> b
// (one class per operator under CTavNodeCompare), the per-type choice of
// their comparison operator, and CTavRowCompare, the whole-row comparator of
// keyed lookups in sorted row sources.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/ops.h"

class CTavPtrArray;

// Condition codes of the comparison compile.

// Abstract comparison: left and right operand (owned). An executable node
// also owns its comparison operator (CTavNode::Operator).
class CTavNodeCompare : public CTavNodeBinary {
 public:
  CTavNodeCompare() = default;
  // Clones the operands; never copies the operator.
  CTavNodeCompare(const CTavNodeCompare& other) = default;
  ~CTavNodeCompare() override = default;

  // Compiles both operands with CompileValue (a copy of `cc` each; an outer
  // reference sets cc->mCorrelated), binds an untyped operand (a dynamic
  // parameter) to the other's type, and answers a new executable node of
  // the same class holding the operator for the chosen type (the left's,
  // unless the left is untyped). Raises 37138 when both are untyped, 37007
  // when the types do not compare, 0A000 for a type outside the numeric,
  // character, datetime, interval and bit families. With cc->mPushDown set
  // and a query block on the statement's scope list, registers the node as
  // a push-down conjunct when it compares two columns, or a column (left)
  // with a constant (right); an equality with the constant on the left is
  // first swapped. On a condition nothing built survives.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // TAV_UNKNOWN when the left value is NULL (the right operand is then not
  // evaluated) or the right value is NULL; else the operator's answer, -1
  // becoming TAV_UNKNOWN. A node without an operator raises 0A000.
  int Test(CTavExecContext* ec) override;
  // 7 when either operand has access class 5 (constant), else 100.
  // CTavNodeEq answers its equality table instead.
  int32_t Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) override;

  // A new node of the same concrete class with no operands (caller owns).
  virtual CTavNodeCompare* NewEmpty() const = 0;
  // A new operator of this node's relation for each family (caller owns).
  virtual CTavOpCompare* NewNumericOp() const = 0;
  virtual CTavOpCompare* NewCharOp() const = 0;
  virtual CTavOpCompare* NewDatetimeOp() const = 0;
  virtual CTavOpCompare* NewIntervalOp() const = 0;
  virtual CTavOpCompare* NewBitOp() const = 0;

 protected:
  // Appends left operand, `text`, right operand (no blanks of its own);
  // empties `out` and raises again when an operand's print fails.
  int PrintWith(CTavUcStr& out, const char* text);
};

#define TAV_COMPARE_NODE_MEMBERS(Name)                          \
 public:                                                        \
  Name() = default;                                             \
  Name(const Name& other) = default;                            \
  ~Name() override = default;                                   \
  Name* Clone() const override;                                 \
  int32_t Kind() override;                                      \
  int Print(CTavUcStr& out) override;                           \
  CTavNodeCompare* NewEmpty() const override;                   \
  CTavOpCompare* NewNumericOp() const override;                 \
  CTavOpCompare* NewCharOp() const override;                    \
  CTavOpCompare* NewDatetimeOp() const override;                \
  CTavOpCompare* NewIntervalOp() const override;                \
  CTavOpCompare* NewBitOp() const override;

// a > b: kind 65, prints ">".
class CTavNodeGt : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeGt)
};
// a >= b: kind 66, prints ">=".
class CTavNodeGe : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeGe)
};
// a = b: kind 67, prints "="; its push-down class comes from the table of
// (left access class, right access class).
class CTavNodeEq : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeEq)
  int32_t Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) override;
};
// a <= b: kind 68, prints "<=".
class CTavNodeLe : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeLe)
};
// a < b: kind 69, prints "<".
class CTavNodeLt : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeLt)
};
// a <> b: kind 70, prints "<>".
class CTavNodeNe : public CTavNodeCompare {
  TAV_COMPARE_NODE_MEMBERS(CTavNodeNe)
};

#undef TAV_COMPARE_NODE_MEMBERS

// A new comparison operator (caller owns) for comparison code `kind`
// (65 >, 66 >=, 67 =, 68 <=, 69 <, 70 <>) and operands of the type of
// `type`, the family tested in the order character, numeric, interval,
// datetime; null for another kind or a type of another family.
CTavOpCompare* TavNewCompareOp(int32_t kind, const CTavValue& type);

// Compares two rows column by column with one comparison operator per
// column (owned). Used with equality operators for keyed lookups.
class CTavRowCompare : public CTavOpCompare {
 public:
  // `count` empty entries (none for a count below 1).
  explicit CTavRowCompare(int32_t count);
  CTavRowCompare(const CTavRowCompare&) = delete;
  CTavRowCompare& operator=(const CTavRowCompare&) = delete;
  // Deletes every operator present.
  ~CTavRowCompare() override;

  int32_t Count() const { return mCount; }
  // Stores `op` as entry i and takes ownership (deleting what was there);
  // 1, or 0 with `op` deleted when i is outside 0..Count()-1.
  int Set(int32_t i, CTavOpCompare* op);
  // Entry i, or null when unset or outside the array.
  CTavOpCompare* Get(int32_t i) const;
  // 1 when every column of `a` (0..a.Count()-1) matches the same column of
  // `b`: the entry's answer is 1 or -1 (no verdict counts as a match); 0 at
  // the first answer 0. A column without an entry compares by the equality
  // of the left value's family (no match for a type outside the families).
  // A missing column of `b` is NULL. A row of 0 columns matches.
  int Match(const CTavPtrArray& a, const CTavPtrArray& b) const;
  // Not a relation of two values: always 0.
  int Apply(const CTavValue* left, const CTavValue* right) override;

 private:
  int32_t mCount;
  CTavOpCompare** mOps = nullptr;
};
