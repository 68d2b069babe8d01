// Expression and query evaluation: the arithmetic of value expressions — the
// nodes of unary minus and of + - * /, their compile (type table, typing of
// an untyped operand, constant folding) and the twelve arithmetic operator
// objects with the routines they apply.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/ops.h"

class CTavColDsc;

// Leading precision of the interval a dynamic parameter is typed as when it
// moves a datetime (INTERVAL MONTH(4) beside a DATE, INTERVAL SECOND(4)
// beside a TIME or TIMESTAMP), and the precision of the NUMERIC a parameter
// becomes when it scales an interval.
constexpr uint32_t kTavArithParamIntervalLeading = 4;
constexpr uint32_t kTavArithParamNumericPrecision = 10;

// --- The routines of the arithmetic operator objects ---------------------------------
// Each computes into `result` (the executable node's value object) and
// answers it; the operands are never changed. An operand of a class the
// routine does not take (which a compiled node never passes) raises 37007.

// Numeric routines: `result` is a DOUBLE PRECISION, the operands numeric
// values. result = left op right as an IEEE double operation (an overflow
// is an infinity, not a condition); a NULL operand gives a NULL result.
// Division by a right value equal to 0.0 posts and raises 22012, the result
// then holding the left value. `result` may be `left` itself.
CTavValue* TavAddDouble(CTavValue* result, const CTavValue* left, const CTavValue* right);
CTavValue* TavSubtractDouble(CTavValue* result, const CTavValue* left, const CTavValue* right);
CTavValue* TavMultiplyDouble(CTavValue* result, const CTavValue* left, const CTavValue* right);
CTavValue* TavDivideDouble(CTavValue* result, const CTavValue* left, const CTavValue* right);
// result = -operand (DOUBLE PRECISION); NULL stays NULL. `unused` is ignored.
CTavValue* TavNegateDouble(CTavValue* result, const CTavValue* operand, const CTavValue* unused);

// Datetime routines: `result` is a DATE, TIME or TIMESTAMP of the datetime's
// kind, `datetime` a datetime, `interval` an interval. The datetime moved by
// the interval with its class's own operation, then assigned to the result
// (rounded to its precision). A month move onto a day its month lacks
// raises 22008 (no clamping), before year 0 22028; a TIME takes only a
// day-time interval without a DAY field, a DATE a year-month interval or
// whole days.
CTavValue* TavAddDatetime(CTavValue* result, const CTavValue* datetime, const CTavValue* interval);
CTavValue* TavSubtractDatetime(CTavValue* result, const CTavValue* datetime, const CTavValue* interval);

// Interval routines: both operands intervals of the result's class (year-
// month or day-time; another pairing raises 37007). The signed sum or
// difference, fitted to the result's qualifier: a leading field at or over
// 10^p raises 22015.
CTavValue* TavAddInterval(CTavValue* result, const CTavValue* left, const CTavValue* right);
CTavValue* TavSubtractInterval(CTavValue* result, const CTavValue* left, const CTavValue* right);
// `interval` scaled by `number` taken as a 32-bit integer truncated toward
// zero (a magnitude above 2147483647 raises 22003): a product beyond the
// largest interval raises 22015; division by a number that truncates to 0
// posts and raises 22012. A NULL operand gives a NULL result.
CTavValue* TavMultiplyInterval(CTavValue* result, const CTavValue* interval, const CTavValue* number);
CTavValue* TavDivideInterval(CTavValue* result, const CTavValue* interval, const CTavValue* number);
// result = the operand with its sign flipped (a zero interval keeps sign
// 0); NULL stays NULL. `unused` is ignored.
CTavValue* TavNegateInterval(CTavValue* result, const CTavValue* operand, const CTavValue* unused);

// --- The twelve arithmetic operator objects: stateless; Apply runs the routine
// named beside each. --------------------------------------------------------------------
#define TAV_ARITH_OP(Name)                                                                    \
  class Name : public CTavOpArith {                                                           \
   public:                                                                                    \
    Name() = default;                                                                         \
    ~Name() override = default;                                                               \
    CTavValue* Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) override; \
  };
TAV_ARITH_OP(CTavOpAddDouble)     // TavAddDouble
TAV_ARITH_OP(CTavOpSubDouble)     // TavSubtractDouble
TAV_ARITH_OP(CTavOpMulDouble)     // TavMultiplyDouble
TAV_ARITH_OP(CTavOpDivDouble)     // TavDivideDouble
TAV_ARITH_OP(CTavOpNegDouble)     // TavNegateDouble
TAV_ARITH_OP(CTavOpAddDatetime)   // TavAddDatetime
TAV_ARITH_OP(CTavOpSubDatetime)   // TavSubtractDatetime
TAV_ARITH_OP(CTavOpAddInterval)   // TavAddInterval
TAV_ARITH_OP(CTavOpSubInterval)   // TavSubtractInterval
TAV_ARITH_OP(CTavOpMulInterval)   // TavMultiplyInterval
TAV_ARITH_OP(CTavOpDivInterval)   // TavDivideInterval
TAV_ARITH_OP(CTavOpNegInterval)   // TavNegateInterval
#undef TAV_ARITH_OP

// --- Nodes ------------------------------------------------------------------------------

// The abstract binary operator: left and right operand (owned). A parse node
// has neither value nor operator; the executable node built by CompileValue
// owns its result value object and its CTavOpArith.
class CTavNodeArith : public CTavNodeBinary {
 public:
  CTavNodeArith() = default;
  // Clones the operands (a missing one stays missing); value and operator
  // are not copied.
  CTavNodeArith(const CTavNodeArith& other);
  ~CTavNodeArith() override = default;

  // Appends left operand, the sign, right operand, with no blanks. An operand
  // is wrapped in "(" ")" where the text would otherwise group differently
  // when parsed again: a + or - operand of * or /, a binary right operand of
  // the same or a looser level (a-(b-c), a*(b*c), a/(b*c)), and a right
  // operand of - whose text starts with "-" (a-(-5), never the comment
  // start a--5). On a condition `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;

  // Compiles both operands (a copy of `cc` each; an outer reference sets
  // cc->mCorrelated; + also hands back a grouping row source), types an
  // untyped operand from the other, and answers a new executable node of
  // the same class, or a new literal when both operands are literals (the
  // node is evaluated now, so 1/0 raises 22012 here). `column` receives the
  // result type (second flag 0, nullable when either operand is). Raises
  // 37138 when both operands are untyped or an untyped operand stands where
  // no type can be inferred for it (beside an interval under + or -, left of
  // a datetime under -, left of an interval under /), 37007 when the types
  // take no arithmetic together. On a condition nothing built survives,
  // `column` is cleared and the parse node is unchanged.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;

  // NULL when the left value is NULL (the right operand is then not
  // evaluated) or the right one is; else the operator's result. The value
  // is kept by the node. A node that was not compiled raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;

  // Builds the out descriptor (second flag 0, a copy of `type` or none) and,
  // when both operands of `node` are literals, evaluates `node` once and
  // answers a new literal node holding its value; `node` is deleted then.
  // Otherwise answers null and `node` is left alone. A condition of the
  // evaluation passes on (the caller still owns `node`).
  CTavNode* FinishCompile(CTavExecContext* ec, CTavColDsc* column, const CTavValue* type, CTavNode* node);

 protected:
  // The operator's sign ("+", "-", "*", "/").
  virtual const char* Sign() const = 0;
  // A new node of the same class without operands.
  virtual CTavNodeArith* NewEmpty() const = 0;
};

#define TAV_ARITH_NODE_MEMBERS(Name)             \
 public:                                         \
  Name() = default;                              \
  Name(const Name& other) = default;             \
  ~Name() override = default;                    \
  Name* Clone() const override;                  \
  int32_t Kind() override;                       \
                                                 \
 protected:                                      \
  const char* Sign() const override;             \
  CTavNodeArith* NewEmpty() const override;

// a + b: kind 52. Numbers (DOUBLE PRECISION), datetime + interval (either
// order), interval + interval of one class.
class CTavNodeAdd : public CTavNodeArith {
  TAV_ARITH_NODE_MEMBERS(CTavNodeAdd)
};
// a - b: kind 53. Numbers, datetime - interval, interval - interval.
class CTavNodeSub : public CTavNodeArith {
  TAV_ARITH_NODE_MEMBERS(CTavNodeSub)
};
// a * b: kind 54. Numbers, interval * exact number (either order).
class CTavNodeMul : public CTavNodeArith {
  TAV_ARITH_NODE_MEMBERS(CTavNodeMul)
};
// a / b: kind 55. Numbers, interval / exact number.
class CTavNodeDiv : public CTavNodeArith {
  TAV_ARITH_NODE_MEMBERS(CTavNodeDiv)
};

#undef TAV_ARITH_NODE_MEMBERS

// -a: kind 51, one operand (owned); value and operator as for CTavNodeArith.
class CTavNodeNeg : public CTavNodeUnary {
 public:
  CTavNodeNeg() = default;
  // Clones the operand; value and operator are not copied.
  CTavNodeNeg(const CTavNodeNeg& other);
  ~CTavNodeNeg() override = default;

  CTavNodeNeg* Clone() const override;
  int32_t Kind() override;
  // "-" and the operand, wrapped in "(" ")" when it is a binary arithmetic
  // node or its text starts with "-" (-(a+b), -(-a)). On a condition `out`
  // is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // Compiles the operand with `cc` itself: no type raises 37138, a type
  // neither numeric nor interval 37007. A numeric negation computes in
  // DOUBLE PRECISION, an interval one in the operand's type; `column` gets
  // the operand's type (as a template) and nullability, second flag 0. A
  // literal operand folds into a new literal. On a condition nothing built
  // survives and `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // The operator's result for the operand's value (a NULL operand gives
  // NULL); kept by the node. A node that was not compiled raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};
