// Expression and query evaluation: IS NULL — print, compile with its
// push-down registration, the two-valued test and the optimiser's answers.
#include "tav/sql/eval/isnull.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

// Compiling a parsed IS NULL builds a second node of the same class, which owns the compiled
// operand and is the one Test runs on. That node may also be registered with the statement's first
// scope, a CTavNodeNestedLoop. Its optimiser then ranks the node by Selectivity and either turns
// it into a row-source restriction or leaves it to be tested on rows.
CTavNodeIsNull* CTavNodeIsNull::Clone() const { return new CTavNodeIsNull(*this); }
int32_t CTavNodeIsNull::Kind() { return kTavKindIsNull; }

int CTavNodeIsNull::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (Child()) Child()->Print(out);
    out.Append(" IS NULL ");
    return 1;
  });
}

CTavNode* CTavNodeIsNull::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  if (!Child() || !cc) return TavRaiseNotSupported(), nullptr;
  CTavColDsc column;
  std::unique_ptr<CTavNode> operand(Child()->CompileValue(&column, ec, cc));
  if (!operand) return nullptr;
  if (!column.Type()) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
  std::unique_ptr<CTavNodeIsNull> node(new CTavNodeIsNull());
  node->SetChild(operand.release());
  if (cc->mPushDown && node->Child()->SourceIndex() >= 0 && ec && ec->mStatement &&
      ec->mStatement->Scopes()) {
    // The join only borrows this pointer and detaches it on destruction; the caller's predicate
    // tree owns the node.
    if (auto* block = dynamic_cast<CTavNodeNestedLoop*>(ec->mStatement->Scopes()->First()))
      block->AddConjunct(node.get());
  }
  return node.release();
}

int CTavNodeIsNull::Test(CTavExecContext* ec) {
  if (!Child()) return TavRaiseNotSupported(), TAV_UNKNOWN;
  const CTavValue* value = Child()->Evaluate(ec);
  return (!value || value->IsNull()) ? TAV_TRUE : TAV_FALSE;
}

int32_t CTavNodeIsNull::SourceIndex() { return Child() ? Child()->SourceIndex() : kTavSourceSeveral; }

// The class ignores the operand's form: Push still declines anything but a compiled column
// reference, so such a conjunct stays a tested filter.
int32_t CTavNodeIsNull::Selectivity(CTavNodeNestedLoop*, CTavExecContext*) { return kTavSelIsNull; }
