// Expression and query evaluation: CAST and its targets — print, clone,
// compile (castability, typing of an untyped operand, folding a literal
// operand) and evaluation through the target class's own assignment.
#include "tav/sql/eval/cast.h"

#include <cmath>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/parse/names.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

// --- CTavNodeCastTarget -------------------------------------------------------------------

int32_t CTavNodeCastTarget::TargetTypeCode() { return 0; }

const CTavValue* CTavNodeCastTarget::TargetType() { return nullptr; }

// --- CTavNodeCastType ---------------------------------------------------------------------

CTavNodeCastType::CTavNodeCastType(const CTavNodeCastType& other)
    : CTavNodeCastTarget(other), mType(other.mType ? other.mType->Clone() : nullptr) {}

CTavNodeCastType::~CTavNodeCastType() { delete mType; }

CTavNodeCastType* CTavNodeCastType::Clone() const { return new CTavNodeCastType(*this); }

int32_t CTavNodeCastType::Kind() { return kTavKindCastType; }

int CTavNodeCastType::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (!mType) return 1;
    CTavUcStr text;  // PrintType replaces what its string holds
    mType->PrintType(&text);
    out.Append(text);
    return 1;
  });
}

int32_t CTavNodeCastType::TargetTypeCode() { return mType ? mType->TypeCode() : 0; }

void CTavNodeCastType::SetType(CTavValue* type) {
  if (type == mType) return;
  delete mType;
  mType = type;
}

int32_t CTavNodeCastType::TargetIntervalCode() const { return mType ? mType->IntervalCode() : 0; }

int32_t CTavNodeCastType::TargetDatetimeCode() const { return mType ? mType->DatetimeCode() : 0; }

// --- CTavNodeCastDomain -------------------------------------------------------------------

CTavNodeCastDomain::CTavNodeCastDomain(const CTavNodeCastDomain& other)
    : CTavNodeCastTarget(other), mName(other.mName ? other.mName->Clone() : nullptr) {}

CTavNodeCastDomain::~CTavNodeCastDomain() { delete mName; }

CTavNodeCastDomain* CTavNodeCastDomain::Clone() const { return new CTavNodeCastDomain(*this); }

int32_t CTavNodeCastDomain::Kind() { return kTavKindCastDomain; }

int CTavNodeCastDomain::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { return mName ? mName->Print(out) : 1; });
}

void CTavNodeCastDomain::SetName(CTavNodeQualifiedName* name) {
  if (name == mName) return;
  delete mName;
  mName = name;
}

// --- CTavNodeCast -------------------------------------------------------------------------

CTavNodeCast::CTavNodeCast(const CTavNodeCast& other)
    : CTavNodeBinary(other), mStore(other.mStore ? other.mStore->Clone() : nullptr) {}

CTavNodeCast::~CTavNodeCast() { delete mStore; }

CTavNodeCast* CTavNodeCast::Clone() const { return new CTavNodeCast(*this); }

int32_t CTavNodeCast::Kind() { return kTavKindCast; }

int CTavNodeCast::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" CAST (");
    if (Left()) Left()->Print(out);
    out.Append(" AS ");
    if (Right()) Right()->Print(out);
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeCast::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    auto* target = dynamic_cast<CTavNodeCastTarget*>(Right());
    // A domain gives no type; neither does a target the parser left empty.
    const CTavValue* type = target ? target->TargetType() : nullptr;
    if (!Left() || !type || target->Kind() == kTavKindCastDomain)
      return TavRaiseNotSupported(), nullptr;

    CTavColDsc operandColumn;
    std::unique_ptr<CTavNode> operand = TavCompileOperand(*Left(), &operandColumn, ec, cc);
    if (!operand) return nullptr;

    column->Clear();
    column->SetName(operandColumn.Name());
    column->SetType(type);
    column->SetNullable(1);

    if (!operandColumn.Type()) {
      // Whatever the target, the client is told to send text.
      CTavChar described(kTavCastParamLength);
      described.SetNull();
      operand->Bind(&described, 1, 0);
    } else if (!type->IsCastable(operandColumn.Type())) {
      return TavThrow(kTavErrCastRefused, 0, nullptr), nullptr;
    }

    auto node = std::make_unique<CTavNodeCast>();
    std::unique_ptr<CTavValue> result;
    if (type->IsNumeric()) {
      result.reset(new CTavDouble());
      node->mStore = type->Clone();
      node->mStore->SetNull();
    } else {
      result.reset(type->Clone());
    }
    result->SetNull();
    node->SetValue(result.release());
    node->SetLeft(operand.release());
    if (!TavIsLiteral(node->Left())) return node.release();

    // Folding: the conversion runs once now, so its conditions surface at
    // prepare; the literal takes the result.
    CTavNode* folded = TavFoldToLiteral(ec, node.get());
    (void)node.release();  // the fold deleted it with its operand
    return folded;
  });
}

namespace {

// Assigns `source` into `target` under a TRY level of its own, so that a
// condition of the conversion always unwinds to here: `target` becomes NULL
// and the condition is raised again (answers 0 when that raise returns). An
// assignment that refuses without a condition is a conversion the value
// classes cannot carry out for this pair: it raises 37155 rather than give a
// NULL that the operand never was.
int CastAssign(CTavValue* target, const CTavValue* source) {
  const int assigned = TavTry([&] { return target->Assign(source) ? 1 : 0; },
                              [&](TavConditionCode code) {
                                target->SetNull();
                                return TavRethrow(code), -1;
                              });
  if (assigned == 1) return 1;
  target->SetNull();
  if (assigned == 0) TavRaise(kTavErrCastRefused);
  return 0;
}

}  // namespace

CTavValue* CTavNodeCast::Evaluate(CTavExecContext* ec) {
  CTavValue* result = Value();
  if (!Left() || !result) return TavRaiseNotSupported(), nullptr;
  const CTavValue* source = Left()->Evaluate(ec);
  // No earlier row's value may survive a conversion that fails.
  result->SetNull();
  if (mStore) mStore->SetNull();
  if (!source || source->IsNull()) return result;
  if (!mStore) {
    CastAssign(result, source);
    return result;
  }
  // A number passes through a value of the target class, whose store rule
  // (truncation, scale, range) applies; the result stays DOUBLE PRECISION.
  if (!CastAssign(mStore, source) || !CastAssign(result, mStore)) return result;
  double d = 0;
  if (result->GetDouble(&d) && !std::isfinite(d)) {
    result->SetNull();
    TavRaise(kTavErrCastOutOfRange);
  }
  return result;
}
