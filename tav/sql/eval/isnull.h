// Expression and query evaluation: the IS NULL predicate, which the
// optimiser can push into a row source as a restriction (code 99).
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

// value IS NULL (kind 99); IS NOT NULL is a CTavNodeNot over it.
class CTavNodeIsNull : public CTavNodeUnary {
 public:
  CTavNodeIsNull() = default;
  CTavNodeIsNull(const CTavNodeIsNull& other) = default;  // clones the operand
  ~CTavNodeIsNull() override = default;

  CTavNodeIsNull* Clone() const override;
  int32_t Kind() override;
  // operand, " IS NULL "; on a failing operand print the target is emptied
  // and the condition raised again.
  int Print(CTavUcStr& out) override;
  // Compiles the operand with CompileValue and `cc` itself; an untyped
  // operand (a bare dynamic parameter) raises 37138. With cc->mPushDown set,
  // an operand reading one row source (SourceIndex >= 0) and a query block
  // on the statement's scope list, the new node registers as a push-down
  // conjunct. On a condition nothing built survives.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // TAV_TRUE when the operand's value is NULL (or there is none), else
  // TAV_FALSE; never TAV_UNKNOWN.
  int Test(CTavExecContext* ec) override;
  // The operand's source index (kTavSourceSeveral without an operand).
  int32_t SourceIndex() override;
  // Always 8 (kTavSelIsNull).
  int32_t Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) override;
};
