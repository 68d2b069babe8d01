// Expression and query evaluation: the set functions COUNT(*), COUNT, MAX,
// MIN, AVG and SUM (each optionally DISTINCT). A compiled set function
// aggregates over the current group of its query's grouping row source.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/node.h"

class CTavRowSrcGroup;

// Conditions of the set-function compile and evaluation.
inline constexpr TavConditionCode kTavErrDuplicateDistinct = 0x378D;      // 37141 duplicate distinct in query specification
inline constexpr TavConditionCode kTavErrDistinctArgument = 0x378E;       // 37142 distinct argument shall be column reference
inline constexpr TavConditionCode kTavErrMisleadingSetFunction = 0x3792;  // 37146 misleading set function usage
inline constexpr TavConditionCode kTavErrSingleOuterReference = 0x3796;   // 37150 column shall be the single outer reference
inline constexpr TavConditionCode kTavWarnNullEliminated = 0x0103;        // 01003 null value eliminated in set function

// Precision of the NUMERIC(10) that COUNT and COUNT(*) answer.
constexpr uint32_t kTavCountPrecision = 10;

// The abstract set function. The unary child is the argument (owned; none
// for COUNT(*)). A parse node has mRowSource -1; the executable node made by
// CompileValue owns its compiled argument, its value (the working value of
// the result type: DOUBLE PRECISION for numbers) and, for MIN, MAX, AVG and
// SUM, its operator (greater-than or addition).
class CTavNodeSetFunc : public CTavNodeUnary {
 public:
  CTavNodeSetFunc() = default;
  // Clones the argument and copies mDistinct; the copy has mRowSource -1
  // and no operator, so it must be compiled again before it evaluates.
  CTavNodeSetFunc(const CTavNodeSetFunc& other);
  ~CTavNodeSetFunc() override = default;

  // 1 when DISTINCT was written (any non-zero flag counts as 1).
  void SetDistinct(int32_t flag) { mDistinct = flag ? 1 : 0; }
  int32_t Distinct() const { return mDistinct; }
  // The grouping row source's number in the statement's working table; -1
  // until compiled.
  int32_t RowSource() const { return mRowSource; }
  void SetRowSource(int32_t n) { mRowSource = n; }
  // SUM over an exact type of scale `scale`: every digit is kept and a sum
  // beyond 32 digits raises 22003 (-1: summed in DOUBLE PRECISION).
  void SetExactScale(int32_t scale) { mExactScale = scale; }

  // MIN, MAX, AVG, SUM and COUNT. Compiles the argument with a copy of `cc`
  // whose words say "set-function argument" (its columns read the grouping
  // row source and need not be grouping columns) and whose locality is
  // reset: any reference, or outer references only in a WHERE clause. A
  // new executable node of the same class and its result column (a
  // delimited name, the set function's printed text) go to the caller.
  // Raises 37141 for a second DISTINCT in the query specification (and sets
  // cc->mDistinctSeen otherwise), 37142 for DISTINCT over a non-column,
  // 37146 in a WHERE clause when the argument reads no outer column (the
  // function would aggregate the query whose WHERE it stands in; under
  // HAVING, cc->mOuterSetFunctions set, a local column gives 37140 instead),
  // 37146 also wherever an outer column's query may not hold its set
  // functions (outside its select list and HAVING: colref.h), 37138 for an
  // untyped argument, 37150 for an outer reference that
  // is not the whole argument (cc->mCorrelated set for one that is), 37007
  // for AVG or SUM over character or datetime values, 0A000 for a type
  // without a comparison (MIN, MAX) or an addition (AVG, SUM). COUNT of a
  // non-NULL literal compiles to COUNT(*). The grouping row source is the
  // one the argument's columns read, else the innermost query's (made and
  // recorded there when it has none); cc->mGroupSource receives it. On a
  // condition nothing built survives and `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;

  // Aggregates over the current group of the grouping row source and
  // answers the node's value (kept by the node). A plain column argument of
  // that source is aggregated by the source itself; any other argument, and
  // the argument of a SUM over an exact type, is evaluated on every row of
  // the group. Such a SUM is NUMERIC(32) with the argument's scale, kept to
  // the last digit; beyond 32 digits it raises 22003. NULL values are skipped; when one
  // was skipped 01003 is posted (never raised) into the current
  // diagnostics area. An empty group gives NULL, COUNT 0. A node that was
  // not compiled raises 0A000; conditions of the argument, the operators
  // and the aggregates pass through.
  CTavValue* Evaluate(CTavExecContext* ec) override;

  // A new node of the concrete class without argument (caller owns).
  virtual CTavNodeSetFunc* NewEmpty() const = 0;

 protected:
  // Appends `name`, " (", "DISTINCT " when set, the argument, ")"; on a
  // condition `out` is emptied and the condition raised again.
  int PrintCall(CTavUcStr& out, const char* name);
  // The grouping row source of a compiled node; raises 0A000 when the node
  // was not compiled or the source is missing.
  CTavRowSrcGroup* GroupSource(CTavExecContext* ec) const;

 private:
  // The aggregate over `group`'s current group into the node value; sets
  // *sawNull when a NULL was skipped.
  void AggregateColumn(CTavRowSrcGroup& group, int32_t column, int* sawNull);
  void AggregateRows(CTavExecContext* ec, CTavRowSrcGroup& group, int* sawNull);

  int32_t mDistinct = 0;
  int32_t mRowSource = -1;
  // SUM over an exact type: the argument's scale, the sum kept in units of
  // 10^-scale; -1 for sums in DOUBLE PRECISION.
  int32_t mExactScale = -1;
};

#define TAV_SETFN_NODE_MEMBERS(Name)          \
 public:                                      \
  Name() = default;                           \
  Name(const Name& other) = default;          \
  ~Name() override = default;                 \
  Name* Clone() const override;               \
  int32_t Kind() override;                    \
  int Print(CTavUcStr& out) override;         \
  CTavNodeSetFunc* NewEmpty() const override;

// COUNT(*): kind 79, printed "COUNT (*)", NUMERIC(10); no argument.
class CTavNodeCountStar : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeCountStar)
  // The executable COUNT(*) over the innermost query's grouping row source
  // (made when missing); the column is named "COUNT (*)". Raises 37146 in a
  // WHERE clause (where a COUNT(*) could only count its own query).
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // The number of rows of the current group (0 before the source is
  // positioned or for an empty group).
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// COUNT ([DISTINCT] x): kind 80, NUMERIC(10); the non-NULL values.
class CTavNodeCount : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeCount)
};
// MAX ([DISTINCT] x): kind 81, the argument's type.
class CTavNodeMax : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeMax)
};
// MIN ([DISTINCT] x): kind 82, the argument's type.
class CTavNodeMin : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeMin)
};
// AVG ([DISTINCT] x): kind 83, the argument's type (numbers are averaged as
// DOUBLE PRECISION, intervals in their own type).
class CTavNodeAvg : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeAvg)
};
// SUM ([DISTINCT] x): kind 84, the argument's type (numbers are summed as
// DOUBLE PRECISION, intervals in their own type).
class CTavNodeSum : public CTavNodeSetFunc {
  TAV_SETFN_NODE_MEMBERS(CTavNodeSum)
};

#undef TAV_SETFN_NODE_MEMBERS
