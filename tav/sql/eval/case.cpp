// Expression and query evaluation: CASE, COALESCE and NULLIF — print, copy,
// compile (result type over the branches, parameter binding, correlation)
// and the per-row choice of one branch, evaluating nothing not chosen.
#include "tav/sql/eval/case.h"

#include <memory>

#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/slots.h"
#include "tav/sql/eval/ops.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

CTavNode* CloneNode(const CTavNode* node) {
  return node ? static_cast<CTavNode*>(node->Clone()) : nullptr;
}

CTavValue* CloneType(const CTavValue* type) { return type ? type->Clone() : nullptr; }

// Item n of a list node as a node; a missing or foreign item cannot have
// come from the parser and is refused with 0A000.
CTavNode* NodeItem(const CTavNodeList& list, int32_t n) {
  CTavNode* node = dynamic_cast<CTavNode*>(list.ItemAt(n));
  if (!node) TavRaiseNotSupported();
  return node;
}

// The equality operator for values of `type`'s family (caller owns). The
// bit-string family gets its own equality; a type without any raises 0A000
// at compile time, so that no executable node is left without operator.
CTavOpCompare* NewEquality(const CTavValue& type) {
  CTavOpCompare* op = TavNewCompareOp(kTavKindEq, type);
  if (!op) TavRaiseNotSupported();
  return op;
}

// A NULL value of `type` (caller owns).
CTavValue* NewNullOf(const CTavValue& type) {
  CTavValue* value = type.Clone();
  value->SetNull();
  return value;
}

// Appends " " keyword " " and the node's text; nothing for a missing node
// (an executable node's parse parts are empty).
void PrintPart(CTavUcStr& out, const char* text, CTavNode* node) {
  out.Append(text);
  if (node) node->Print(out);
}

// Compiles `node` as a value with the caller's own context (CASE operand,
// WHEN values and THEN results, COALESCE operands). A column reference
// rewrites the context's outer-reference word to its own answer, so the
// word is collected over all parts in `correlated` and set afterwards:
// one outer reference anywhere makes the whole expression correlated.
CTavNode* CompileShared(CTavNode& node, CTavColDsc* column, CTavExecContext* ec,
                        CTavCompileContext* cc, int32_t* correlated) {
  CTavNode* compiled = node.CompileValue(column, ec, cc);
  if (cc->mCorrelated) *correlated = 1;
  return compiled;
}

// Compiles with a copy of the caller's context, the push-down word cleared
// when `noPushDown`, as a predicate or as a value; an outer reference in
// the part marks the caller's context.
CTavNode* CompileBranch(CTavNode& node, bool predicate, bool noPushDown, CTavColDsc* column,
                        CTavExecContext* ec, CTavCompileContext* cc) {
  CTavCompileContext copy = *cc;
  if (noPushDown) copy.mPushDown = 0;
  std::unique_ptr<CTavNode> compiled(predicate ? node.CompilePredicate(ec, &copy)
                                               : node.CompileValue(column, ec, &copy));
  if (copy.mCorrelated) cc->mCorrelated = 1;
  return compiled.release();
}

// Fills `column` with the result of a conditional expression: its type,
// nullable (a branch may always give NULL), and `name` when given.
void DescribeResult(CTavColDsc* column, const CTavValue& type, const CTavIdent* name) {
  if (!column) return;
  column->Clear();
  column->SetType(&type);
  column->SetNullable(1);
  if (name) column->SetName(*name);
}

}  // namespace

CTavValue* TavFoldCommonType(CTavValue* accumulated, const CTavValue* next) {
  std::unique_ptr<CTavValue> held(accumulated);
  if (!next) return held.release();
  if (!held) return next->Clone();
  return TavCommonType(*held, *next);
}

// --- CTavNodeSimpleCase ------------------------------------------------------------------

CTavNodeSimpleCase::CTavNodeSimpleCase(const CTavNodeSimpleCase& other) : CTavNodeList(other) {
  std::unique_ptr<CTavNode> operand(CloneNode(other.mOperand));
  std::unique_ptr<CTavNode> result(CloneNode(other.mElse));
  mOperand = operand.release();
  mElse = result.release();
}

CTavNodeSimpleCase::~CTavNodeSimpleCase() {
  delete mElse;
  delete mOperand;
}

void CTavNodeSimpleCase::SetOperand(CTavNode* operand) {
  if (operand == mOperand) return;
  delete mOperand;
  mOperand = operand;
}

void CTavNodeSimpleCase::SetElse(CTavNode* result) {
  if (result == mElse) return;
  delete mElse;
  mElse = result;
}

CTavNodeSimpleCase* CTavNodeSimpleCase::Clone() const { return new CTavNodeSimpleCase(*this); }

int32_t CTavNodeSimpleCase::Kind() { return kTavKindSimpleCase; }

int CTavNodeSimpleCase::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    PrintPart(out, " CASE ", mOperand);
    const int32_t n = Count() / 2;
    for (int32_t i = 0; i < n; ++i) {
      PrintPart(out, " WHEN ", dynamic_cast<CTavNode*>(ItemAt(2 * i)));
      PrintPart(out, " THEN ", dynamic_cast<CTavNode*>(ItemAt(2 * i + 1)));
    }
    if (mElse) PrintPart(out, " ELSE ", mElse);
    out.Append(" END");
  });
}

CTavNode* CTavNodeSimpleCase::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                           CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    // Only the parser builds these: an operand and whole WHEN clauses.
    if (!mOperand || !cc || Count() % 2 != 0) return TavRaiseNotSupported(), nullptr;
    const int32_t n = Count() / 2;
    int32_t correlated = cc->mCorrelated;
    auto exec = std::make_unique<CTavNodeSimpleCaseExec>(n);
    auto thenColumns = std::make_unique<CTavColDscList>(n);

    CTavColDsc operandColumn;
    exec->SetOperandExec(CompileShared(*mOperand, &operandColumn, ec, cc, &correlated));
    if (!exec->OperandExec()) return nullptr;
    std::unique_ptr<CTavValue> operandType(CloneType(operandColumn.Type()));

    for (int32_t i = 0; i < n; ++i) {
      CTavNode* when = NodeItem(*this, 2 * i);
      CTavNode* then = NodeItem(*this, 2 * i + 1);
      if (!when || !then) return nullptr;
      CTavColDsc whenColumn;
      exec->SetWhen(i, CompileShared(*when, &whenColumn, ec, cc, &correlated));
      if (!exec->When(i)) return nullptr;
      const CTavValue* whenType = whenColumn.Type();
      if (!operandType && !whenType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
      if (!operandType) {
        exec->OperandExec()->Bind(whenType, 0, 0);
        operandType.reset(whenType->Clone());
      } else if (!whenType) {
        exec->When(i)->Bind(operandType.get(), 0, 0);
      } else if (!operandType->IsComparable(whenType)) {
        return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
      }
      if (i == 0) {
        CTavOpCompare* op = NewEquality(*operandType);
        if (!op) return nullptr;
        exec->SetOperator(op);
      }
      exec->SetThen(i, CompileShared(*then, &thenColumns->At(i), ec, cc, &correlated));
      if (!exec->Then(i)) return nullptr;
    }

    std::unique_ptr<CTavValue> resultType;
    for (int32_t i = 0; i < n; ++i)
      resultType.reset(TavFoldCommonType(resultType.release(), thenColumns->At(i).Type()));
    CTavColDsc elseColumn;
    if (mElse) {
      exec->SetElseExec(CompileShared(*mElse, &elseColumn, ec, cc, &correlated));
      if (!exec->ElseExec()) return nullptr;
      resultType.reset(TavFoldCommonType(resultType.release(), elseColumn.Type()));
    }
    if (correlated) cc->mCorrelated = 1;
    if (!resultType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;

    if (exec->ElseExec() && !elseColumn.Type()) exec->ElseExec()->Bind(resultType.get(), 1, 0);
    for (int32_t i = 0; i < n; ++i) exec->Then(i)->Bind(resultType.get(), 1, 0);

    exec->SetValue(NewNullOf(*resultType));
    DescribeResult(column, *resultType, &operandColumn.Name());
    return exec.release();
  });
}

// --- CTavNodeSearchedCase ----------------------------------------------------------------

CTavNodeSearchedCase::CTavNodeSearchedCase(const CTavNodeSearchedCase& other)
    : CTavNodeList(other) {
  mElse = CloneNode(other.mElse);
}

CTavNodeSearchedCase::~CTavNodeSearchedCase() { delete mElse; }

void CTavNodeSearchedCase::SetElse(CTavNode* result) {
  if (result == mElse) return;
  delete mElse;
  mElse = result;
}

CTavNodeSearchedCase* CTavNodeSearchedCase::Clone() const { return new CTavNodeSearchedCase(*this); }

int32_t CTavNodeSearchedCase::Kind() { return kTavKindSearchedCase; }

int CTavNodeSearchedCase::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" CASE ");
    const int32_t n = Count() / 2;
    for (int32_t i = 0; i < n; ++i) {
      PrintPart(out, " WHEN ", dynamic_cast<CTavNode*>(ItemAt(2 * i)));
      PrintPart(out, " THEN ", dynamic_cast<CTavNode*>(ItemAt(2 * i + 1)));
    }
    if (mElse) PrintPart(out, " ELSE ", mElse);
    out.Append(" END");
  });
}

CTavNode* CTavNodeSearchedCase::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                             CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!cc || Count() % 2 != 0) return TavRaiseNotSupported(), nullptr;
    const int32_t n = Count() / 2;
    auto exec = std::make_unique<CTavNodeSearchedCaseExec>(n);
    auto thenColumns = std::make_unique<CTavColDscList>(n);

    for (int32_t i = 0; i < n; ++i) {
      CTavNode* when = NodeItem(*this, 2 * i);
      CTavNode* then = NodeItem(*this, 2 * i + 1);
      if (!when || !then) return nullptr;
      // A comparison inside a CASE holds only on the rows that reach it:
      // it must never be offered to the optimiser as a conjunct.
      exec->SetWhen(i, CompileBranch(*when, true, true, nullptr, ec, cc));
      if (!exec->When(i)) return nullptr;
      exec->SetThen(i, CompileBranch(*then, false, false, &thenColumns->At(i), ec, cc));
      if (!exec->Then(i)) return nullptr;
    }

    std::unique_ptr<CTavValue> resultType;
    for (int32_t i = 0; i < n; ++i)
      resultType.reset(TavFoldCommonType(resultType.release(), thenColumns->At(i).Type()));
    CTavColDsc elseColumn;
    if (mElse) {
      exec->SetElseExec(CompileBranch(*mElse, false, true, &elseColumn, ec, cc));
      if (!exec->ElseExec()) return nullptr;
      resultType.reset(TavFoldCommonType(resultType.release(), elseColumn.Type()));
    }
    if (!resultType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;

    if (exec->ElseExec() && !elseColumn.Type()) exec->ElseExec()->Bind(resultType.get(), 1, 0);
    for (int32_t i = 0; i < n; ++i) exec->Then(i)->Bind(resultType.get(), 1, 0);

    exec->SetValue(NewNullOf(*resultType));
    DescribeResult(column, *resultType, nullptr);
    return exec.release();
  });
}

// --- CTavNodeCoalesce --------------------------------------------------------------------

CTavNodeCoalesce* CTavNodeCoalesce::Clone() const { return new CTavNodeCoalesce(*this); }

int32_t CTavNodeCoalesce::Kind() { return kTavKindCoalesce; }

int CTavNodeCoalesce::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("COALESCE (");
    PrintItems(out, ", ");
    out.Append(")");
  });
}

CTavNode* CTavNodeCoalesce::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                         CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!cc) return TavRaiseNotSupported(), nullptr;
    const int32_t n = CTavNodeList::Count();
    // COALESCE () has no operand whose type the result could take.
    if (n < 1) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    int32_t correlated = cc->mCorrelated;
    auto exec = std::make_unique<CTavNodeCoalesceExec>(n);
    auto itemColumns = std::make_unique<CTavColDscList>(n);
    for (int32_t i = 0; i < n; ++i) {
      CTavNode* item = NodeItem(*this, i);
      if (!item) return nullptr;
      exec->SetItem(i, CompileShared(*item, &itemColumns->At(i), ec, cc, &correlated));
      if (!exec->Item(i)) return nullptr;
    }
    if (correlated) cc->mCorrelated = 1;

    std::unique_ptr<CTavValue> resultType;
    for (int32_t i = 0; i < n; ++i)
      resultType.reset(TavFoldCommonType(resultType.release(), itemColumns->At(i).Type()));
    if (!resultType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    for (int32_t i = 0; i < n; ++i) exec->Item(i)->Bind(resultType.get(), 1, 0);

    DescribeResult(column, *resultType, nullptr);
    return exec.release();
  });
}

// --- CTavNodeNullIf ----------------------------------------------------------------------

CTavNodeNullIf::CTavNodeNullIf(const CTavNodeNullIf& other) : CTavNodeBinary(other) {}

CTavNodeNullIf* CTavNodeNullIf::Clone() const { return new CTavNodeNullIf(*this); }

int32_t CTavNodeNullIf::Kind() { return kTavKindNullIf; }

int CTavNodeNullIf::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("NULLIF (");
    if (Left()) Left()->Print(out);
    out.Append(", ");
    if (Right()) Right()->Print(out);
    out.Append(")");
  });
}

CTavNode* CTavNodeNullIf::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                       CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;
    CTavColDsc firstColumn;
    CTavColDsc secondColumn;
    std::unique_ptr<CTavNode> first(CompileBranch(*Left(), false, false, &firstColumn, ec, cc));
    if (!first) return nullptr;
    std::unique_ptr<CTavNode> second(CompileBranch(*Right(), false, false, &secondColumn, ec, cc));
    if (!second) return nullptr;

    const CTavValue* firstType = firstColumn.Type();
    const CTavValue* secondType = secondColumn.Type();
    std::unique_ptr<CTavValue> resultType;
    if (!firstType && !secondType) {
      return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    } else if (!firstType) {
      first->Bind(secondType, secondColumn.Nullable(), 0);
      resultType.reset(secondType->Clone());
    } else if (!secondType) {
      second->Bind(firstType, firstColumn.Nullable(), 0);
      resultType.reset(firstType->Clone());
    } else {
      if (!firstType->IsComparable(secondType))
        return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
      resultType.reset(TavCommonType(*firstType, *secondType));
      if (!resultType) return nullptr;
    }

    auto node = std::make_unique<CTavNodeNullIf>();
    CTavOpCompare* op = NewEquality(*resultType);
    if (!op) return nullptr;
    node->SetOperator(op);
    DescribeResult(column, *resultType, nullptr);
    // Numbers are computed as DOUBLE PRECISION: so is the NULL answer.
    if (resultType->IsNumeric()) {
      node->SetValue(TavNewWorkingValue(resultType.get()));
    } else {
      node->SetValue(resultType.release());
    }
    node->Value()->SetNull();
    node->SetLeft(first.release());
    node->SetRight(second.release());
    return node.release();
  });
}

CTavValue* CTavNodeNullIf::Evaluate(CTavExecContext* ec) {
  auto* op = CompareOperator();
  if (!op || !Value() || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  CTavValue* first = Left()->Evaluate(ec);
  const CTavValue* second = Right()->Evaluate(ec);
  if (first && op->Apply(first, second) == 0) return first;
  Value()->SetNull();
  return Value();
}

// --- CTavNodeSimpleCaseExec --------------------------------------------------------------

CTavNodeSimpleCaseExec::CTavNodeSimpleCaseExec(int32_t n) : mPairCount(n < 1 ? 0 : n) {
  mWhenExecs = TavNewSlots<CTavNode>(mPairCount);
  // The second array may fail after the first exists: the constructor's
  // body owns the first until both are there.
  std::unique_ptr<CTavNode*, void (*)(CTavNode**)> when(mWhenExecs, [](CTavNode** p) { TavFree(p); });
  mThenExecs = TavNewSlots<CTavNode>(mPairCount);
  when.release();
}

CTavNodeSimpleCaseExec::~CTavNodeSimpleCaseExec() {
  TavFreeSlots(mWhenExecs, mPairCount);
  TavFreeSlots(mThenExecs, mPairCount);
  delete mElseExec;
  delete mOperandExec;
}

CTavNode* CTavNodeSimpleCaseExec::When(int32_t i) const { return TavSlotAt(mWhenExecs, mPairCount, i); }
CTavNode* CTavNodeSimpleCaseExec::Then(int32_t i) const { return TavSlotAt(mThenExecs, mPairCount, i); }
void CTavNodeSimpleCaseExec::SetWhen(int32_t i, CTavNode* node) { TavStoreSlot(mWhenExecs, mPairCount, i, node); }
void CTavNodeSimpleCaseExec::SetThen(int32_t i, CTavNode* node) { TavStoreSlot(mThenExecs, mPairCount, i, node); }

void CTavNodeSimpleCaseExec::SetOperandExec(CTavNode* node) {
  if (node == mOperandExec) return;
  delete mOperandExec;
  mOperandExec = node;
}

void CTavNodeSimpleCaseExec::SetElseExec(CTavNode* node) {
  if (node == mElseExec) return;
  delete mElseExec;
  mElseExec = node;
}

CTavValue* CTavNodeSimpleCaseExec::Evaluate(CTavExecContext* ec) {
  auto* op = CompareOperator();
  if (!op || !mOperandExec || !Value()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* operand = mOperandExec->Evaluate(ec);
  if (operand && !operand->IsNull()) {
    for (int32_t i = 0; i < mPairCount; ++i) {
      if (!mWhenExecs[i] || !mThenExecs[i]) return TavRaiseNotSupported(), nullptr;
      const CTavValue* when = mWhenExecs[i]->Evaluate(ec);
      if (!when || when->IsNull()) continue;
      if (op->Apply(operand, when) == 1) return mThenExecs[i]->Evaluate(ec);
    }
  }
  if (mElseExec) return mElseExec->Evaluate(ec);
  Value()->SetNull();
  return Value();
}

// --- CTavNodeSearchedCaseExec ------------------------------------------------------------

CTavNodeSearchedCaseExec::CTavNodeSearchedCaseExec(int32_t n) : mPairCount(n < 1 ? 0 : n) {
  mWhenExecs = TavNewSlots<CTavNode>(mPairCount);
  std::unique_ptr<CTavNode*, void (*)(CTavNode**)> when(mWhenExecs, [](CTavNode** p) { TavFree(p); });
  mThenExecs = TavNewSlots<CTavNode>(mPairCount);
  when.release();
}

CTavNodeSearchedCaseExec::~CTavNodeSearchedCaseExec() {
  TavFreeSlots(mWhenExecs, mPairCount);
  TavFreeSlots(mThenExecs, mPairCount);
  delete mElseExec;
}

CTavNode* CTavNodeSearchedCaseExec::When(int32_t i) const { return TavSlotAt(mWhenExecs, mPairCount, i); }
CTavNode* CTavNodeSearchedCaseExec::Then(int32_t i) const { return TavSlotAt(mThenExecs, mPairCount, i); }
void CTavNodeSearchedCaseExec::SetWhen(int32_t i, CTavNode* node) { TavStoreSlot(mWhenExecs, mPairCount, i, node); }
void CTavNodeSearchedCaseExec::SetThen(int32_t i, CTavNode* node) { TavStoreSlot(mThenExecs, mPairCount, i, node); }

void CTavNodeSearchedCaseExec::SetElseExec(CTavNode* node) {
  if (node == mElseExec) return;
  delete mElseExec;
  mElseExec = node;
}

CTavValue* CTavNodeSearchedCaseExec::Evaluate(CTavExecContext* ec) {
  if (!Value()) return TavRaiseNotSupported(), nullptr;
  for (int32_t i = 0; i < mPairCount; ++i) {
    if (!mWhenExecs[i] || !mThenExecs[i]) return TavRaiseNotSupported(), nullptr;
    if (mWhenExecs[i]->Test(ec) == TAV_TRUE) return mThenExecs[i]->Evaluate(ec);
  }
  if (mElseExec) return mElseExec->Evaluate(ec);
  Value()->SetNull();
  return Value();
}

// --- CTavNodeCoalesceExec ----------------------------------------------------------------

CTavNodeCoalesceExec::CTavNodeCoalesceExec(int32_t n)
    : mItemCount(n < 1 ? 0 : n), mItemExecs(TavNewSlots<CTavNode>(mItemCount)) {}

CTavNodeCoalesceExec::~CTavNodeCoalesceExec() { TavFreeSlots(mItemExecs, mItemCount); }

CTavNode* CTavNodeCoalesceExec::Item(int32_t i) const { return TavSlotAt(mItemExecs, mItemCount, i); }

void CTavNodeCoalesceExec::SetItem(int32_t i, CTavNode* item) { TavStoreSlot(mItemExecs, mItemCount, i, item); }

CTavValue* CTavNodeCoalesceExec::Evaluate(CTavExecContext* ec) {
  if (mItemCount < 1) return TavRaiseNotSupported(), nullptr;
  for (int32_t i = 0; i + 1 < mItemCount; ++i) {
    if (!mItemExecs[i]) return TavRaiseNotSupported(), nullptr;
    CTavValue* value = mItemExecs[i]->Evaluate(ec);
    if (value && !value->IsNull()) return value;
  }
  CTavNode* last = mItemExecs[mItemCount - 1];
  if (!last) return TavRaiseNotSupported(), nullptr;
  return last->Evaluate(ec);
}
