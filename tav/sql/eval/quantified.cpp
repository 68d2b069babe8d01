// Expression and query evaluation: the quantified comparisons — print,
// compile with parameter binding and the operator choice by type, and the
// ALL and ANY scans over the table operand in three-valued logic.
#include "tav/sql/eval/quantified.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

// --- CTavNodeQuantified ------------------------------------------------------------------

int CTavNodeQuantified::PrintWith(CTavUcStr& out, const char* text) {
  // An operand not yet set is skipped, so a node fresh from NewEmpty prints just its text.
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(text);
    if (Right()) Right()->Print(out);
    return 1;
  });
}

// The type's family is picked here and the relation by the virtual factories: a character type on
// CTavNodeGtAll gives a CTavOpGtChar. CompilePredicate turns the null for another family into a
// raise.
CTavOpCompare* CTavNodeQuantified::NewOpFor(const CTavValue& type) const {
  if (type.IsNumeric()) return NewNumericOp();
  if (type.IsCharacter()) return NewCharOp();
  if (type.IsDatetime()) return NewDatetimeOp();
  if (type.IsInterval()) return NewIntervalOp();
  if (type.IsBit()) return NewBitOp();
  return nullptr;
}

// When the left operand yields no node the right one is not compiled at all, so callers must test
// every pointer in out before use.
void TavCompileQuantifiedOperands(CTavNode& left, CTavNode& right, CTavExecContext* ec,
                                  CTavCompileContext* cc, TavQuantifiedOperands& out) {
  CTavCompileContext leftContext = *cc;
  // Working on a copy keeps whatever the operand changes in its context, apart from the
  // correlation mark, away from cc and from the right operand.
  out.left.reset(left.CompileValue(&out.leftColumn, ec, &leftContext));
  if (leftContext.mCorrelated) cc->mCorrelated = 1;
  if (!out.left) return;
  CTavColDscList* raw = nullptr;
  CTavCompileContext rightContext = *cc;
  out.right.reset(right.CompileTable(&raw, ec, &rightContext));
  // Ownership of the column list is taken even when no table node came back.
  out.columns.reset(raw);
  if (rightContext.mCorrelated) cc->mCorrelated = 1;
}

// This node keeps its uncompiled operands; the compiled ones go into a second node made by
// NewEmpty, so the same tree can be compiled again. Until the last steps everything built is held
// by unique_ptrs, and each early return frees it.
CTavNode* CTavNodeQuantified::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  // A quantified comparison without both operands cannot come from the parser.
  if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;

  TavQuantifiedOperands operands;
  TavCompileQuantifiedOperands(*Left(), *Right(), ec, cc, operands);
  if (!operands.left || !operands.right || !operands.columns) return nullptr;
  std::unique_ptr<CTavNode>& left = operands.left;
  std::unique_ptr<CTavNode>& right = operands.right;
  const CTavColDsc& leftColumn = operands.leftColumn;
  const std::unique_ptr<CTavColDscList>& columns = operands.columns;
  // Exactly one column is required because the operator is chosen from column 0 and Scan's fetch
  // buffer has a single slot.
  if (columns->Count() != 1) return TavThrow(kTavErrDegree, 0, nullptr), nullptr;

  const CTavValue* leftType = leftColumn.Type();
  const CTavValue* rightType = columns->At(0).Type();
  // A null type marks an untyped operand. Past this test at least one type is known, which keeps
  // chosen below from being null.
  if (!leftType && !rightType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
  if (leftType && rightType && !leftType->IsComparable(rightType))
    return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  // For a parameter compared with an INTEGER column, leftType is null, so the parameter is bound
  // to INTEGER here and the numeric operator follows from rightType. leftType itself stays null
  // after the bind.
  if (!leftType) left->Bind(rightType, 1, 0);
  // The pointer leads into operands, which therefore has to live until the operator is made.
  const CTavValue* chosen = rightType ? rightType : leftType;

  std::unique_ptr<CTavNodeQuantified> node(NewEmpty());
  // The operator is made before the operands are released, so an unsupported family leaves them
  // with their owners.
  std::unique_ptr<CTavOpCompare> op(NewOpFor(*chosen));
  if (!op) return TavRaiseNotSupported(), nullptr;
  node->SetLeft(left.release());
  node->SetRight(right.release());
  node->SetOperator(op.release());
  return node.release();
}

// The result starts as the empty table's answer and can only move to UNKNOWN or to the settling
// answer. For 5 > ALL over 3, NULL, 7 it goes TRUE, UNKNOWN, FALSE; without the 7 it ends UNKNOWN.
int CTavNodeQuantified::Scan(CTavExecContext* ec, bool all) {
  auto* op = CompareOperator();
  if (!op || !Left() || !Right()) return TavRaiseNotSupported(), TAV_UNKNOWN;
  // Evaluated once for the whole scan, so the value must stay valid across the table's fetches.
  const CTavValue* left = Left()->Evaluate(ec);
  const bool leftNull = !left || left->IsNull();
  // The answer that settles the scan, and the answer of an empty table.
  const int settled = all ? TAV_FALSE : TAV_TRUE;
  const int empty = all ? TAV_TRUE : TAV_FALSE;
  CTavNode* table = Right();
  if (!mRow) mRow = std::make_unique<CTavPtrArray>(1);
  CTavPtrArray& row = *mRow;
  const int answer = TavCleanOnFailure(
      TAV_UNKNOWN,
      [&] {
        // Open lies inside the guarded part, so Close must also cope with a table whose Open
        // failed.
        table->Open(ec);
        int result = empty;
        while (table->Fetch(ec, &row)) {
          // Emptiness is known now: a NULL left value makes every row unknown.
          if (leftNull) {
            result = TAV_UNKNOWN;
            break;
          }
          const auto* value = static_cast<const CTavValue*>(row.Get(0));
          if (!value || value->IsNull()) {
            result = TAV_UNKNOWN;
            // The scan goes on because a later row may still settle it: 5 = ANY over NULL, 5 is
            // TRUE.
            continue;
          }
          // The left value must come first, since < and > are not symmetric.
          const int verdict = op->Apply(left, value);
          if (verdict == settled) {
            result = settled;
            break;
          }
          // A verdict equal to the empty answer changes nothing, so an earlier UNKNOWN is kept.
          if (verdict != empty) result = TAV_UNKNOWN;  // no verdict for this pair
        }
        table->Close(ec);
        return result;
      },
      [&] { table->Close(ec); });
  return answer;
}

// FALSE settles: 5 > ALL over 3, 7 stops at the 7.
int CTavNodeAll::Test(CTavExecContext* ec) { return Scan(ec, true); }

// TRUE settles: 5 = ANY over 1, NULL finds no match and ends UNKNOWN, not FALSE.
int CTavNodeAny::Test(CTavExecContext* ec) { return Scan(ec, false); }

// --- The twelve concrete classes ----------------------------------------------------------

#define TAV_DEFINE_QUANTIFIED_NODE(Rel, Quantifier, KindValue, Text)                               \
  CTavNode##Rel##Quantifier* CTavNode##Rel##Quantifier::Clone() const {                            \
    return new CTavNode##Rel##Quantifier(*this);                                                   \
  }                                                                                                \
  int32_t CTavNode##Rel##Quantifier::Kind() { return KindValue; }                                  \
  int CTavNode##Rel##Quantifier::Print(CTavUcStr& out) { return PrintWith(out, Text); }            \
  CTavNodeQuantified* CTavNode##Rel##Quantifier::NewEmpty() const {                                \
    return new CTavNode##Rel##Quantifier();                                                        \
  }                                                                                                \
  CTavOpCompare* CTavNode##Rel##Quantifier::NewNumericOp() const { return new CTavOp##Rel##Numeric(); } \
  CTavOpCompare* CTavNode##Rel##Quantifier::NewCharOp() const { return new CTavOp##Rel##Char(); }  \
  CTavOpCompare* CTavNode##Rel##Quantifier::NewDatetimeOp() const {                                \
    return new CTavOp##Rel##Datetime();                                                            \
  }                                                                                                \
  CTavOpCompare* CTavNode##Rel##Quantifier::NewIntervalOp() const {                                \
    return new CTavOp##Rel##Interval();                                                            \
  }                                                                                                \
  CTavOpCompare* CTavNode##Rel##Quantifier::NewBitOp() const { return new CTavOp##Rel##Bit(); }

// The texts of > and >= end with a blank; the others end with the word.
TAV_DEFINE_QUANTIFIED_NODE(Eq, All, kTavKindEqAll, "= ALL")
TAV_DEFINE_QUANTIFIED_NODE(Ne, All, kTavKindNeAll, "<> ALL")
TAV_DEFINE_QUANTIFIED_NODE(Gt, All, kTavKindGtAll, "> ALL ")
TAV_DEFINE_QUANTIFIED_NODE(Ge, All, kTavKindGeAll, ">= ALL ")
TAV_DEFINE_QUANTIFIED_NODE(Lt, All, kTavKindLtAll, "< ALL")
TAV_DEFINE_QUANTIFIED_NODE(Le, All, kTavKindLeAll, "<= ALL")
TAV_DEFINE_QUANTIFIED_NODE(Eq, Any, kTavKindEqAny, "= ANY")
TAV_DEFINE_QUANTIFIED_NODE(Ne, Any, kTavKindNeAny, "<> ANY")
TAV_DEFINE_QUANTIFIED_NODE(Gt, Any, kTavKindGtAny, "> ANY ")
TAV_DEFINE_QUANTIFIED_NODE(Ge, Any, kTavKindGeAny, ">= ANY ")
TAV_DEFINE_QUANTIFIED_NODE(Lt, Any, kTavKindLtAny, "< ANY")
TAV_DEFINE_QUANTIFIED_NODE(Le, Any, kTavKindLeAny, "<= ANY")

#undef TAV_DEFINE_QUANTIFIED_NODE
