// Expression and query evaluation: the boolean connectives OR, AND, NOT
// with three-valued logic, and the printed-only truth test IS TRUE / IS
// FALSE / IS UNKNOWN. AND also removes pushed-down conjuncts from the
// WHERE tree.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

// a OR b (kind 62). Test: TRUE at a TRUE left without testing the right;
// else TRUE for a TRUE right, UNKNOWN when either was UNKNOWN, else FALSE.
class CTavNodeOr : public CTavNodeBinary {
 public:
  CTavNodeOr() = default;
  CTavNodeOr(const CTavNodeOr& other) = default;  // clones the children
  ~CTavNodeOr() override = default;

  CTavNodeOr* Clone() const override;
  int32_t Kind() override;
  // left, " OR ", right (each when present). On a failing operand print the
  // target is emptied and the condition raised again.
  int Print(CTavUcStr& out) override;
  // A new CTavNodeOr over the compiled operands; each operand compiles with
  // a copy of `cc` whose mPushDown is 0, an outer reference setting
  // cc->mCorrelated. On a condition nothing built survives.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  int Test(CTavExecContext* ec) override;
};

// a AND b (kind 63). Test: FALSE at a FALSE left without testing the right;
// else FALSE for a FALSE right, TRUE when neither was UNKNOWN, else UNKNOWN.
class CTavNodeAnd : public CTavNodeBinary {
 public:
  CTavNodeAnd() = default;
  CTavNodeAnd(const CTavNodeAnd& other) = default;
  ~CTavNodeAnd() override = default;

  CTavNodeAnd* Clone() const override;
  int32_t Kind() override;
  // Each operand present, an OR operand in "(" ")", " AND " between them.
  int Print(CTavUcStr& out) override;
  // As OR, but each operand's copy of `cc` keeps the caller's mPushDown.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  int Test(CTavExecContext* ec) override;
  // Removes `conjunct` from the tree below this node and answers what now
  // stands in this node's place. When it is a direct child, both child
  // links are cleared, the conjunct and then this node go to `garbage`
  // (when given; otherwise the caller owns both) and the other child is
  // answered. Otherwise the children are asked in turn, left first, and
  // this node answered. A conjunct not found leaves the tree unchanged.
  // This node itself as `conjunct` follows the root's rule: null, and this
  // node (with its children) to `garbage`.
  CTavNode* DetachConjunct(CTavNode* conjunct, CTavList* garbage) override;
};

// NOT (a) (kind 61): TRUE for FALSE, UNKNOWN for UNKNOWN, else FALSE.
class CTavNodeNot : public CTavNodeUnary {
 public:
  CTavNodeNot() = default;
  CTavNodeNot(const CTavNodeNot& other) = default;
  ~CTavNodeNot() override = default;

  CTavNodeNot* Clone() const override;
  int32_t Kind() override;
  // " NOT (", operand, ")".
  int Print(CTavUcStr& out) override;
  // A new CTavNodeNot; the operand compiles with mPushDown 0.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  int Test(CTavExecContext* ec) override;
};

// a IS TRUE / IS FALSE / IS UNKNOWN (kind 64). Printed only: compiling it
// raises 0A000 (the root's CompilePredicate).
class CTavNodeIsTruth : public CTavNodeUnary {
 public:
  CTavNodeIsTruth() = default;
  CTavNodeIsTruth(const CTavNodeIsTruth& other) = default;  // copies the truth value
  ~CTavNodeIsTruth() override = default;

  CTavNodeIsTruth* Clone() const override;
  int32_t Kind() override;
  // operand (when present), then " IS TRUE" (1), " IS FALSE" (0) or
  // " IS UNKNOWN" (-1); nothing for another truth value.
  int Print(CTavUcStr& out) override;

  // The truth value tested: 1 TRUE, 0 FALSE, -1 UNKNOWN (a new node: -1).
  void SetTruth(int32_t truth) { mTruth = truth; }
  int32_t Truth() const { return mTruth; }

 private:
  int32_t mTruth = TAV_UNKNOWN;
};
