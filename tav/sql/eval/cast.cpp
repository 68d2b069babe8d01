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
    std::unique_ptr<CTavNode> operand(Left()->CompileValue(&operandColumn, ec, cc));
    if (!operand) return nullptr;

    column->Clear();
    column->SetName(operandColumn.Name());
    column->SetType(type);
    column->SetNullable(1);

    if (!operandColumn.Type()) {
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
    const bool literal = operand->Kind() == kTavKindLiteral;
    node->SetLeft(operand.release());
    if (!literal) return node.release();

    // Folding: the conversion runs once now; the literal takes the result.
    node->Evaluate(ec);
    auto folded = std::make_unique<CTavNodeLiteral>();
    folded->SetValue(node->Value());
    node->SetValue(nullptr);
    return folded.release();  // `node` and its operand are deleted here
  });
}

CTavValue* CTavNodeCast::Evaluate(CTavExecContext* ec) {
  CTavValue* result = Value();
  if (!Left() || !result) return TavRaiseNotSupported(), nullptr;
  const CTavValue* source = Left()->Evaluate(ec);
  if (!source || source->IsNull()) {
    result->SetNull();
    if (mStore) mStore->SetNull();
    return result;
  }
  // A failed assignment leaves its target as it was: make it NULL first so
  // that no earlier row's value survives a conversion that raised and
  // returned (no TRY level).
  result->SetNull();
  if (mStore) {
    mStore->SetNull();
    if (!mStore->Assign(source) || !result->Assign(mStore)) {
      result->SetNull();
      return result;
    }
    double d = 0;
    if (!result->IsNull() && result->GetDouble(&d) && !std::isfinite(d)) {
      result->SetNull();
      TavRaise(kTavErrCastOutOfRange);
    }
    return result;
  }
  if (!result->Assign(source)) result->SetNull();
  return result;
}
