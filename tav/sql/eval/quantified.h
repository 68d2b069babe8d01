// Expression and query evaluation: the quantified comparisons value op ALL
// (subquery) and value op ANY (subquery) for the six comparison operators,
// answered in three-valued logic against a one-column table. IN compiles
// into CTavNodeEqAny.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/values/coldsc.h"
#include "tav/sql/eval/ops.h"

// The compiled operands of a quantified comparison or IN predicate: the
// left one as a value (its descriptor in `leftColumn`), the right one as a
// table (its columns), each with its own copy of `cc`; an outer reference in
// either sets cc->mCorrelated. On a condition `out` holds what was
// compiled so far, freed with it.
struct TavQuantifiedOperands {
  std::unique_ptr<CTavNode> left;
  std::unique_ptr<CTavNode> right;
  CTavColDsc leftColumn;
  std::unique_ptr<CTavColDscList> columns;
};
void TavCompileQuantifiedOperands(CTavNode& left, CTavNode& right, CTavExecContext* ec,
                                  CTavCompileContext* cc, TavQuantifiedOperands& out);

// Abstract quantified comparison: left = the value operand, right = the
// table operand (a subquery; once compiled an executable table node of one
// column); both owned. An executable node owns its comparison operator
// (CTavNode::Operator). Never registers for push-down.
class CTavNodeQuantified : public CTavNodeBinary {
 public:
  CTavNodeQuantified() = default;
  // Clones the operands; the fetch buffer is not copied.
  CTavNodeQuantified(const CTavNodeQuantified& other) : CTavNodeBinary(other) {}
  ~CTavNodeQuantified() override = default;

  // Compiles the left operand as a value and the right one as a table (a
  // copy of `cc` each; an outer reference sets cc->mCorrelated), binds an
  // untyped left operand (a dynamic parameter) to the table column's type,
  // and answers a new executable node of the same class whose operator
  // compares by the column's type (the left's when the column is untyped).
  // Raises 37057 for a table of more than one column, 37138 when both are
  // untyped, 37007 when the types do not compare, 0A000 for a type outside
  // the numeric, character, datetime, interval and bit families. On a
  // condition nothing built survives.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;

  // A new node of the same concrete class with no operands (caller owns).
  virtual CTavNodeQuantified* NewEmpty() const = 0;
  // A new operator of this node's relation for each family (caller owns).
  virtual CTavOpCompare* NewNumericOp() const = 0;
  virtual CTavOpCompare* NewCharOp() const = 0;
  virtual CTavOpCompare* NewDatetimeOp() const = 0;
  virtual CTavOpCompare* NewIntervalOp() const = 0;
  virtual CTavOpCompare* NewBitOp() const = 0;
  // The operator of this node's relation for values of `type`'s family,
  // tested numeric, character, datetime, interval, bit; null for another.
  CTavOpCompare* NewOpFor(const CTavValue& type) const;

 protected:
  // Appends left operand, `text`, right operand (no blanks of its own);
  // empties `out` and raises again when an operand's print fails.
  int PrintWith(CTavUcStr& out, const char* text);
  // Scans the table for the ALL rule (`all` true) or the ANY rule. An empty
  // table answers TRUE for ALL and FALSE for ANY whatever the left value.
  // Otherwise a NULL left value answers UNKNOWN; ALL stops FALSE at the
  // first row that compares false, ANY TRUE at the first that compares
  // true; a NULL row (or a comparison without verdict) makes the answer
  // UNKNOWN unless a later row settles it. The table is closed also when
  // a condition passes through. 0A000 without operator or operands.
  int Scan(CTavExecContext* ec, bool all);

 private:
  // Scan's fetch buffer of one slot, made by the first scan and kept, so a
  // test allocates nothing for each row it is asked about.
  std::unique_ptr<CTavPtrArray> mRow;
};

// value op ALL (table).
class CTavNodeAll : public CTavNodeQuantified {
 public:
  CTavNodeAll() = default;
  CTavNodeAll(const CTavNodeAll& other) = default;
  ~CTavNodeAll() override = default;
  // TRUE for an empty table; FALSE at the first row comparing false;
  // UNKNOWN when none does and a row (or the left value) was NULL; else
  // TRUE.
  int Test(CTavExecContext* ec) override;
};

// value op ANY (table); also SOME and IN.
class CTavNodeAny : public CTavNodeQuantified {
 public:
  CTavNodeAny() = default;
  CTavNodeAny(const CTavNodeAny& other) = default;
  ~CTavNodeAny() override = default;
  // FALSE for an empty table; TRUE at the first row comparing true (later
  // rows are not read); UNKNOWN when none does and a row (or the left
  // value) was NULL; else FALSE.
  int Test(CTavExecContext* ec) override;
};

#define TAV_QUANTIFIED_NODE_MEMBERS(Name)                       \
 public:                                                        \
  Name() = default;                                             \
  Name(const Name& other) = default;                            \
  ~Name() override = default;                                   \
  Name* Clone() const override;                                 \
  int32_t Kind() override;                                      \
  int Print(CTavUcStr& out) override;                           \
  CTavNodeQuantified* NewEmpty() const override;                \
  CTavOpCompare* NewNumericOp() const override;                 \
  CTavOpCompare* NewCharOp() const override;                    \
  CTavOpCompare* NewDatetimeOp() const override;                \
  CTavOpCompare* NewIntervalOp() const override;                \
  CTavOpCompare* NewBitOp() const override;

// Kinds 119-124 print "= ALL", "<> ALL", "> ALL ", ">= ALL ", "< ALL",
// "<= ALL" between their operands; 125-130 the same with ANY.
class CTavNodeEqAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeEqAll)
};
class CTavNodeNeAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeNeAll)
};
class CTavNodeGtAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeGtAll)
};
class CTavNodeGeAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeGeAll)
};
class CTavNodeLtAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeLtAll)
};
class CTavNodeLeAll : public CTavNodeAll {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeLeAll)
};
class CTavNodeEqAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeEqAny)
};
class CTavNodeNeAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeNeAny)
};
class CTavNodeGtAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeGtAny)
};
class CTavNodeGeAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeGeAny)
};
class CTavNodeLtAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeLtAny)
};
class CTavNodeLeAny : public CTavNodeAny {
  TAV_QUANTIFIED_NODE_MEMBERS(CTavNodeLeAny)
};

#undef TAV_QUANTIFIED_NODE_MEMBERS
