// Expression and query evaluation: the conditional value expressions CASE
// (simple and searched), COALESCE and NULLIF, their executable forms, and
// the running common-type fold their compiles share.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/names.h"

class CTavValue;

// The running result type of a fold over branch types; `accumulated` (or
// null) is handed over. `next` null: answers `accumulated` unchanged.
// `accumulated` null: a new clone of `next` (null when both are null).
// Otherwise the new TavCommonType of the two, and `accumulated` is deleted;
// it is also deleted when TavCommonType raises (37007 for types that do not
// combine). The answer is owned by the caller.
CTavValue* TavFoldCommonType(CTavValue* accumulated, const CTavValue* next);

// CASE operand WHEN value THEN result ... [ELSE result] END; kind 77. The
// item list holds, per WHEN clause in source order, the WHEN value followed
// by its THEN result.
class CTavNodeSimpleCase : public CTavNodeList {
 public:
  CTavNodeSimpleCase() = default;
  // Deep copies of the list, the operand and the ELSE result.
  CTavNodeSimpleCase(const CTavNodeSimpleCase& other);
  ~CTavNodeSimpleCase() override;  // the ELSE result, the operand, then the list

  // Take ownership; the node held before is deleted.
  void SetOperand(CTavNode* operand);
  void SetElse(CTavNode* result);
  CTavNode* Operand() const { return mOperand; }
  CTavNode* Else() const { return mElse; }  // null without ELSE

  CTavNodeSimpleCase* Clone() const override;
  int32_t Kind() override;
  // " CASE " operand, " WHEN " v " THEN " r per clause, [" ELSE " r], " END".
  int Print(CTavUcStr& out) override;
  // A new CTavNodeSimpleCaseExec. Every WHEN value must compare with the
  // operand (37007); a dynamic parameter as operand takes the first WHEN
  // value's type, one as WHEN value the operand's type, both raise 37138.
  // The result type folds the typed THEN results and the ELSE; none typed
  // raises 37138 and types that do not combine 37007. Untyped results are
  // bound to the result type. `column` gets the result type, nullability 1
  // and the operand's column name. On a condition nothing built survives
  // and `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNode* mOperand = nullptr;
  CTavNode* mElse = nullptr;
};

// CASE WHEN condition THEN result ... [ELSE result] END; kind 78. The item
// list holds, per WHEN clause, the condition followed by its THEN result.
class CTavNodeSearchedCase : public CTavNodeList {
 public:
  CTavNodeSearchedCase() = default;
  CTavNodeSearchedCase(const CTavNodeSearchedCase& other);  // deep copies
  ~CTavNodeSearchedCase() override;

  // Takes ownership; the node held before is deleted.
  void SetElse(CTavNode* result);
  CTavNode* Else() const { return mElse; }

  CTavNodeSearchedCase* Clone() const override;
  int32_t Kind() override;
  // " CASE ", " WHEN " c " THEN " r per clause, [" ELSE " r], " END".
  int Print(CTavUcStr& out) override;
  // A new CTavNodeSearchedCaseExec. Conditions compile as predicates and the
  // ELSE as a value, each with a copy of `cc` whose push-down word is
  // cleared (nothing inside a CASE is offered to the optimiser); THEN
  // results with plain copies. An outer reference in any branch sets
  // cc->mCorrelated. Result type, binding and conditions as for the simple
  // CASE; `column` gets no name.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNode* mElse = nullptr;
};

// COALESCE (a, b, ...); kind 76. The item list holds the operands.
class CTavNodeCoalesce : public CTavNodeList {
 public:
  CTavNodeCoalesce() = default;
  CTavNodeCoalesce(const CTavNodeCoalesce& other) = default;  // deep copy of the list
  ~CTavNodeCoalesce() override = default;

  CTavNodeCoalesce* Clone() const override;
  int32_t Kind() override;
  // "COALESCE (" operands joined by ", " ")".
  int Print(CTavUcStr& out) override;
  // A new CTavNodeCoalesceExec. The result type folds the typed operands;
  // none typed (or no operand at all) raises 37138, types that do not
  // combine 37007. Untyped operands are bound to the result type. `column`
  // gets the result type and no name.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};

// NULLIF (a, b); kind 75. Left child a, right child b. The compiled form is
// again a CTavNodeNullIf, holding the compiled operands, the equality
// operator of the result type and the NULL result value.
class CTavNodeNullIf : public CTavNodeBinary {
 public:
  CTavNodeNullIf() = default;
  CTavNodeNullIf(const CTavNodeNullIf& other);  // clones both children
  ~CTavNodeNullIf() override = default;

  CTavNodeNullIf* Clone() const override;
  int32_t Kind() override;
  // "NULLIF (" a ", " b ")".
  int Print(CTavUcStr& out) override;
  // Compiles each operand with its own copy of `cc` (an outer reference
  // sets cc->mCorrelated). One untyped operand is bound to the other's
  // type; both untyped raise 37138; types that do not compare raise 37007.
  // The result type is the common type; a numeric NULL result is a DOUBLE
  // PRECISION NULL. On a condition nothing built survives.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Both operands are evaluated; a's value when the equality does not hold
  // (a NULL b included), else the node's NULL value. A parse node (without
  // operator) raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// Executable simple CASE: the compiled operand, WHEN values and THEN
// results, the ELSE result or none; node value = the NULL result value,
// node operator = the equality operator of the operand type (none for a
// type outside the numeric, character, datetime, interval and bit families).
class CTavNodeSimpleCaseExec : public CTavNodeSimpleCase {
 public:
  // n empty WHEN/THEN slots (none for n below 1).
  explicit CTavNodeSimpleCaseExec(int32_t n);
  CTavNodeSimpleCaseExec(const CTavNodeSimpleCaseExec&) = delete;
  CTavNodeSimpleCaseExec& operator=(const CTavNodeSimpleCaseExec&) = delete;
  // Every compiled WHEN and THEN node, the arrays, the ELSE and the operand.
  ~CTavNodeSimpleCaseExec() override;

  int32_t PairCount() const { return mPairCount; }
  // Slot accessors: null outside 0..PairCount()-1. The setters take
  // ownership (deleting an earlier node; a node for a slot outside the
  // range is deleted).
  CTavNode* When(int32_t i) const;
  CTavNode* Then(int32_t i) const;
  void SetWhen(int32_t i, CTavNode* node);
  void SetThen(int32_t i, CTavNode* node);
  CTavNode* OperandExec() const { return mOperandExec; }
  CTavNode* ElseExec() const { return mElseExec; }
  void SetOperandExec(CTavNode* node);  // owned; an earlier one is deleted
  void SetElseExec(CTavNode* node);     // owned; an earlier one is deleted

  // The operand once; when it is not NULL, the WHEN values in order until
  // one equals it (a NULL WHEN value never does); that clause's THEN value,
  // else the ELSE value, else the node's NULL value. Branches not chosen
  // are not evaluated. Without an equality operator raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  int32_t mPairCount;
  CTavNode* mOperandExec = nullptr;
  CTavNode** mWhenExecs = nullptr;
  CTavNode** mThenExecs = nullptr;
  CTavNode* mElseExec = nullptr;
};

// Executable searched CASE: compiled conditions, THEN results, ELSE or none;
// node value = the NULL result value.
class CTavNodeSearchedCaseExec : public CTavNodeSearchedCase {
 public:
  explicit CTavNodeSearchedCaseExec(int32_t n);
  CTavNodeSearchedCaseExec(const CTavNodeSearchedCaseExec&) = delete;
  CTavNodeSearchedCaseExec& operator=(const CTavNodeSearchedCaseExec&) = delete;
  ~CTavNodeSearchedCaseExec() override;

  int32_t PairCount() const { return mPairCount; }
  // As CTavNodeSimpleCaseExec's slot accessors.
  CTavNode* When(int32_t i) const;
  CTavNode* Then(int32_t i) const;
  void SetWhen(int32_t i, CTavNode* node);
  void SetThen(int32_t i, CTavNode* node);
  CTavNode* ElseExec() const { return mElseExec; }
  void SetElseExec(CTavNode* node);

  // The THEN value of the first condition that tests TAV_TRUE, else the
  // ELSE value, else the node's NULL value; later branches not evaluated.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  int32_t mPairCount;
  CTavNode** mWhenExecs = nullptr;
  CTavNode** mThenExecs = nullptr;
  CTavNode* mElseExec = nullptr;
};

// Executable COALESCE, also built directly by joined tables for the common
// columns of NATURAL and USING joins. No node value.
class CTavNodeCoalesceExec : public CTavNodeCoalesce {
 public:
  explicit CTavNodeCoalesceExec(int32_t n);  // n empty operand slots (none below 1)
  CTavNodeCoalesceExec(const CTavNodeCoalesceExec&) = delete;
  CTavNodeCoalesceExec& operator=(const CTavNodeCoalesceExec&) = delete;
  ~CTavNodeCoalesceExec() override;  // every operand, then the array

  int32_t Count() const { return mItemCount; }
  CTavNode* Item(int32_t i) const;          // null outside 0..n-1
  void SetItem(int32_t i, CTavNode* item);  // owned; an earlier item is deleted
  // The first operand value (in order, up to the last but one) that exists
  // and is not NULL, else the last operand's value as it is; later operands
  // are not evaluated. Without operands (or an empty last slot) raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  int32_t mItemCount;
  CTavNode** mItemExecs = nullptr;
};
