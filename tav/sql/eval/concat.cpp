// Expression and query evaluation: concatenation (typing, parameter binding,
// literal folding, evaluation), the character factor that gives a value an
// explicit collation, and the COLLATE clause that names it.
#include "tav/sql/eval/concat.h"

#include <memory>
#include <optional>

#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/parse/names.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"

namespace {

// Bytes of narrow text the collation loader is handed a name in.
constexpr int32_t kCollationNameBytes = 127;

// Type errors of the compile and of the operator routines travel without a
// diagnostics record.
int RaiseMismatch() { return TavThrow(kTavErrDataTypesMismatch, 0, nullptr); }

// What an operand's compile reports back to the concatenation's caller: an
// outer reference, and the grouping row source a grouped reference made.
void MergeBack(CTavCompileContext* cc, const CTavCompileContext& operand) {
  if (!cc) return;
  if (operand.mCorrelated) cc->mCorrelated = 1;
  if (operand.mGroupSource != cc->mGroupSource) cc->mGroupSource = operand.mGroupSource;
}

// The type a dynamic parameter or NULL takes beside `typed`: the rest of the
// longest string of typed's family. Null when the family has no
// concatenation.
std::unique_ptr<CTavValue> RemainderType(const CTavValue& typed) {
  int32_t n = typed.Length();
  if (n < 0) n = 0;
  if (typed.IsCharacter()) {
    const int32_t max = int32_t(CTavChar::ConcatLimit(uint32_t(n), 0));
    auto type = std::make_unique<CTavChar>(uint32_t(n < max ? max - n : 0));
    type->SetVarying();
    return type;
  }
  if (typed.IsBit()) {
    const int32_t max = int32_t(kTavBitMaxLength);
    auto type = std::make_unique<CTavBit>(uint32_t(n < max ? max - n : 0));
    type->SetVarying();
    return type;
  }
  return nullptr;
}

}  // namespace

// --- Concatenation routines -------------------------------------------------------------------

CTavValue* TavConcatChar(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  if (!result) return nullptr;
  CTavChar* target = dynamic_cast<CTavChar*>(result);
  const CTavChar* l = dynamic_cast<const CTavChar*>(left);
  const CTavChar* r = dynamic_cast<const CTavChar*>(right);
  if (!target || (left && !l) || (right && !r)) return RaiseMismatch(), nullptr;
  if (!l || !r || l->IsNull() || r->IsNull()) {
    target->SetNull();
    return target;
  }
  // The value class warns of a cut when the left's declared length plus the
  // right's length passes the limit, even when a varying left is much
  // shorter than declared. Measured by the left's padded form instead (the
  // limit still that of the declared operands), the warning comes only when
  // text is really lost.
  const CTavChar* head = l;
  std::optional<CTavChar> shortened;
  const int32_t rightLength = r->IsVarying() ? r->CurrentLength() : r->Length();
  const uint32_t limit = CTavChar::ConcatLimit(uint32_t(l->Length()), uint32_t(r->Length()));
  if (l->IsVarying() && l->Length() + rightLength > int32_t(limit)) {
    shortened.emplace(uint32_t(l->CurrentLength()));
    shortened->SetVarying();
    *shortened = *l;  // a coercible target takes the source's collation
    head = &*shortened;
  }
  CTavChar joined;
  if (!head->Concat(joined, *r, limit)) return nullptr;  // the conflict's raise returned
  *target = joined;
  return target;
}

CTavValue* TavConcatBit(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  if (!result) return nullptr;
  CTavBit* target = dynamic_cast<CTavBit*>(result);
  const CTavBit* l = dynamic_cast<const CTavBit*>(left);
  const CTavBit* r = dynamic_cast<const CTavBit*>(right);
  if (!target || (left && !l) || (right && !r)) return RaiseMismatch(), nullptr;
  if (!l || !r || l->IsNull() || r->IsNull()) {
    target->SetNull();
    return target;
  }
  CTavBit joined;
  if (!l->Concat(&joined, *r)) return nullptr;
  *target = joined;
  return target;
}

CTavValue* CTavOpConcatChar::Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return TavConcatChar(result, left, right);
}

CTavValue* CTavOpConcatBit::Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return TavConcatBit(result, left, right);
}

// --- CTavNodeCollate --------------------------------------------------------------------------

CTavNodeCollate::CTavNodeCollate(const CTavNodeCollate& other) : CTavNode() {
  if (other.mName) mName = other.mName->Clone();
}

CTavNodeCollate::~CTavNodeCollate() { delete mName; }

void CTavNodeCollate::SetCollation(CTavNodeQualifiedName* name) {
  if (name != mName) delete mName;
  mName = name;
}

CTavNodeCollate* CTavNodeCollate::Clone() const { return new CTavNodeCollate(*this); }

int32_t CTavNodeCollate::Kind() { return kTavKindCollate; }

int CTavNodeCollate::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" COLLATE ");
    if (mName) mName->Print(out);
    return 1;
  });
}

const CTavCollation* CTavNodeCollate::LookupCollation(const CTavColDsc* column, CTavExecContext*) const {
  const CTavValue* type = column ? column->Type() : nullptr;
  if (!type || !type->IsCharacter()) return TavRaise(kTavErrCollateNotCharacter), nullptr;
  // The parser always gives the clause a name.
  if (!mName) return TavRaiseNotSupported(), nullptr;
  const CTavUcStr& text = mName->Name().Name();
  // A name cut to fit the buffer could name another collation: refuse it.
  if (text.MbLength() >= kCollationNameBytes) return TavRaise(kTavErrCollationName), nullptr;
  char narrow[kCollationNameBytes];
  text.ToMb(narrow, kCollationNameBytes);
  return TavFindCollation(narrow);
}

// --- CTavNodeConcat ---------------------------------------------------------------------------

CTavNodeConcat::CTavNodeConcat(const CTavNodeConcat& other) : CTavNodeBinary() { CopyChildren(other); }

CTavNodeConcat* CTavNodeConcat::Clone() const { return new CTavNodeConcat(*this); }

int32_t CTavNodeConcat::Kind() { return kTavKindConcat; }

int CTavNodeConcat::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // || groups to the left at the level of + and -: a right operand of
    // that level keeps its parentheses, a || (b + c).
    TavAppendOperand(out, Left(), false, false);
    out.Append(" || ");
    TavAppendOperand(out, Right(), TavOperatorLevel(Right()) <= 1, false);
    return 1;
  });
}

CTavNode* CTavNodeConcat::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    // A concatenation without both operands cannot have come from the parser.
    if (!Left() || !Right()) return TavRaiseNotSupported(), nullptr;

    CTavColDsc leftColumn;
    CTavColDsc rightColumn;
    CTavCompileContext leftContext = cc ? *cc : CTavCompileContext();
    std::unique_ptr<CTavNode> left(Left()->CompileValue(&leftColumn, ec, &leftContext));
    MergeBack(cc, leftContext);
    if (!left) return nullptr;
    CTavCompileContext rightContext = cc ? *cc : CTavCompileContext();
    std::unique_ptr<CTavNode> right(Right()->CompileValue(&rightColumn, ec, &rightContext));
    MergeBack(cc, rightContext);
    if (!right) return nullptr;

    const CTavValue* leftType = leftColumn.Type();
    const CTavValue* rightType = rightColumn.Type();
    if (!leftType && !rightType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;

    std::unique_ptr<CTavValue> result;
    if (leftType && rightType) {
      result.reset(leftType->ConcatType(rightType));
    } else {
      const CTavValue& typed = leftType ? *leftType : *rightType;
      const CTavColDsc& typedColumn = leftType ? leftColumn : rightColumn;
      std::unique_ptr<CTavValue> bound = RemainderType(typed);
      if (!bound) return RaiseMismatch(), nullptr;
      CTavNode* untyped = leftType ? right.get() : left.get();
      untyped->Bind(bound.get(), typedColumn.Nullable(), 0);
      // typed's length plus the remainder: the longest string, VARYING,
      // with the collation the rules give typed's beside a coercible one.
      result.reset(leftType ? leftType->ConcatType(bound.get()) : bound->ConcatType(rightType));
    }
    if (!result) return RaiseMismatch(), nullptr;

    std::unique_ptr<CTavOpString> op;
    if (result->IsCharacter())
      op = std::make_unique<CTavOpConcatChar>();
    else
      op = std::make_unique<CTavOpConcatBit>();
    const int32_t nullable = (leftColumn.Nullable() == 1 || rightColumn.Nullable() == 1) ? 1 : 0;
    const bool fold = left->Kind() == kTavKindLiteral && right->Kind() == kTavKindLiteral;

    auto node = std::make_unique<CTavNodeConcat>();
    node->SetValue(result->Clone());
    node->SetOperator(op.release());
    node->SetLeft(left.release());
    node->SetRight(right.release());

    CTavColDsc described;
    described.SetSecondFlag(0);
    described.SetType(result.get());
    described.SetNullable(nullable);

    if (fold) {
      // Evaluated now, so the conditions of a constant surface at prepare.
      node->Evaluate(ec);
      auto literal = std::make_unique<CTavNodeLiteral>();
      literal->SetValue(node->Value());
      node->SetValue(nullptr);
      if (column) *column = described;
      return literal.release();
    }
    if (column) *column = described;
    return node.release();
  });
}

CTavValue* CTavNodeConcat::Evaluate(CTavExecContext* ec) {
  CTavOpString* op = dynamic_cast<CTavOpString*>(Operator());
  CTavValue* value = Value();
  if (!op || !value || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* left = Left()->Evaluate(ec);
  if (!left || left->IsNull()) {
    value->SetNull();
    return value;
  }
  const CTavValue* right = Right()->Evaluate(ec);
  if (!right || right->IsNull()) {
    value->SetNull();
    return value;
  }
  return op->Apply(value, left, right);
}

// --- CTavNodeCharFactor -----------------------------------------------------------------------

CTavNodeCharFactor::CTavNodeCharFactor(const CTavNodeCharFactor& other)
    : CTavNodeBinary(), mCollation(other.mCollation) {
  CopyChildren(other);
}

CTavNodeCharFactor* CTavNodeCharFactor::Clone() const { return new CTavNodeCharFactor(*this); }

int32_t CTavNodeCharFactor::Kind() { return kTavKindCharFactor; }

int CTavNodeCharFactor::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // COLLATE applies to a primary: an operator expression or a signed
    // operand before it keeps its parentheses.
    TavAppendOperand(out, Left(), TavOperatorLevel(Left()) < 3 || (Left() && Left()->Kind() == kTavKindNeg), false);
    if (Right()) Right()->Print(out);
    return 1;
  });
}

CTavNode* CTavNodeCharFactor::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                           CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    CTavNodeCollate* clause = dynamic_cast<CTavNodeCollate*>(Right());
    if (!Left() || !clause || !clause->Collation()) return TavRaiseNotSupported(), nullptr;

    CTavColDsc described;
    std::unique_ptr<CTavNode> primary(Left()->CompileValue(&described, ec, cc));
    if (!primary) return nullptr;
    const CTavValue* type = described.Type();
    std::unique_ptr<CTavChar> result;
    if (!type) {
      result = std::make_unique<CTavChar>(CTavChar::kMaxLength);
      result->SetVarying();
      primary->Bind(result.get(), 1, 0);
    } else if (type->IsCharacter()) {
      result.reset(static_cast<CTavChar*>(type->Clone()));
    } else {
      return RaiseMismatch(), nullptr;
    }
    // Loads the collation by name and makes the type explicitly collated.
    if (!result->SetCollation(clause->Collation()->Name().Name())) return nullptr;
    result->SetCoercibility(kTavExplicit);
    described.SetType(result.get());
    const CTavCollation* handle = clause->LookupCollation(&described, ec);
    if (!handle) return nullptr;

    auto node = std::make_unique<CTavNodeCharFactor>();
    node->SetValue(result.release());  // the node's own copy of each value
    node->SetLeft(primary.release());
    node->SetCollation(handle);
    if (column) *column = described;
    return node.release();
  });
}

CTavValue* CTavNodeCharFactor::Evaluate(CTavExecContext* ec) {
  CTavChar* own = dynamic_cast<CTavChar*>(Value());
  if (!own || !Left()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* value = Left()->Evaluate(ec);
  if (!value || value->IsNull()) {
    own->SetNull();
    return own;
  }
  // A coercible target takes the source's text whatever collation the
  // source carries; the clause's collation is put on afterwards.
  own->SetCoercibility(kTavCoercible);
  if (const CTavChar* text = dynamic_cast<const CTavChar*>(value))
    *own = *text;
  else
    own->Assign(value);
  own->SetCollation(mCollation);
  return own;
}
