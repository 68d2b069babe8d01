// Expression and query evaluation: the comparison predicates (print,
// compile with parameter binding and push-down registration, three-valued
// test, push-down class), the operator choice by type and the row
// comparator.
#include "tav/sql/eval/compare.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// Push-down class of an equality by (left access class, right access
// class); not symmetric: a constant on the left is never usable.
constexpr int32_t kEqualityClass[6][6] = {
    {100, 100, 100, 100, 100, 100},
    {100, 11, 6, 5, 10, 7},
    {100, 6, 6, 5, 4, 3},
    {100, 5, 5, 5, 2, 1},
    {100, 10, 4, 2, 100, 100},
    {100, 100, 100, 100, 100, 100},
};

// Guards both subscripts of kEqualityClass, which has six rows and six columns.
// CTavNodeEq::Selectivity answers kTavSelNotUsable for a class outside the range instead of
// reading past the table.
bool ValidAccessClass(int32_t c) { return c >= kTavAccessOther && c <= kTavAccessConstant; }

// The join of the query block being compiled, or null when none is.
CTavNodeNestedLoop* CurrentBlock(CTavExecContext* ec) {
  // The innermost scope entry counts only if it is a nested-loop join. For another kind of entry
  // the cast gives null, and CompilePredicate then skips the registration without an error.
  if (!ec || !ec->mStatement || !ec->mStatement->Scopes()) return nullptr;
  return dynamic_cast<CTavNodeNestedLoop*>(ec->mStatement->Scopes()->First());
}

// A new equality operator for values of `value`'s family, null outside the
// five families.
CTavOpCompare* NewEqualityFor(const CTavValue& value) { return TavNewCompareOp(kTavKindEq, value); }

}  // namespace

// --- CTavNodeCompare ----------------------------------------------------------------

int CTavNodeCompare::PrintWith(CTavUcStr& out, const char* text) {
  // No blanks are put around the operator, so a column a compared with b prints as "a>b". An
  // absent operand prints as nothing.
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(text);
    if (Right()) Right()->Print(out);
    return 1;
  });
}

// Builds a new node and leaves this one and its operands as they were, since NewEmpty supplies an
// empty node of the same relation. The caller owns the result; on null, the operands compiled so
// far are deleted by their unique_ptr.
CTavNode* CTavNodeCompare::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  // A comparison without both operands cannot have come from the parser.
  if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;

  CTavColDsc leftColumn;
  CTavColDsc rightColumn;
  // Each operand compiles with its own copy of the context because a column reference sets
  // mCorrelated to 0 as well as to 1. With an outer reference on the left and a local column on
  // the right, a shared context would end at 0 and lose the correlation; here a 1 is merged back
  // and never cleared.
  CTavCompileContext leftContext = *cc;
  std::unique_ptr<CTavNode> left(Left()->CompileValue(&leftColumn, ec, &leftContext));
  if (leftContext.mCorrelated) cc->mCorrelated = 1;
  if (!left) return nullptr;
  CTavCompileContext rightContext = *cc;
  std::unique_ptr<CTavNode> right(Right()->CompileValue(&rightColumn, ec, &rightContext));
  if (rightContext.mCorrelated) cc->mCorrelated = 1;
  if (!right) return nullptr;

  const CTavValue* leftType = leftColumn.Type();
  const CTavValue* rightType = rightColumn.Type();
  // With neither side typed, as in "? = ?", there is no type to bind a parameter to and none to
  // choose an operator by.
  if (!leftType && !rightType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
  const CTavValue* chosen = leftType;
  if (leftType && rightType) {
    if (!leftType->IsComparable(rightType)) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  } else if (!leftType) {
    // An untyped operand takes the type of the other side, so in "? = col" the parameter is bound
    // to the column's type. That type then also decides the operator family.
    left->Bind(rightType, 1, 0);
    chosen = rightType;
  } else {
    right->Bind(leftType, 1, 0);
  }

  std::unique_ptr<CTavNodeCompare> node(NewEmpty());
  std::unique_ptr<CTavOpCompare> op;
  // When both sides are typed the left type picks the family, which suffices because IsComparable
  // has already accepted the pair.
  if (chosen->IsNumeric()) {
    op.reset(NewNumericOp());
  } else if (chosen->IsCharacter()) {
    op.reset(NewCharOp());
  } else if (chosen->IsDatetime()) {
    op.reset(NewDatetimeOp());
  } else if (chosen->IsInterval()) {
    op.reset(NewIntervalOp());
  } else if (chosen->IsBit()) {
    op.reset(NewBitOp());
  } else {
    return TavRaiseNotSupported(), nullptr;
  }

  const bool leftColumnRef = left->Kind() == kTavKindColumnRef;
  const bool rightColumnRef = right->Kind() == kTavKindColumnRef;
  // An operand that reads no row source, such as a dynamic parameter, counts as a constant here.
  const bool rightConstant = right->SourceIndex() == kTavSourceNone;
  const bool leftConstant = left->SourceIndex() == kTavSourceNone;
  bool registers = false;
  if ((leftColumnRef && rightColumnRef) || (leftColumnRef && rightConstant)) {
    // Only an equality may have its operands exchanged without changing its meaning: "? = col"
    // becomes "col = ?", while "? < col" would need the opposite operator and stays unregistered.
    // The exchange happens even when mPushDown is off.
    registers = true;
  } else if (node->Kind() == kTavKindEq && leftConstant && rightColumnRef) {
    left.swap(right);  // the registered node always has the column on the left
    registers = true;
  }

  node->SetLeft(left.release());
  node->SetRight(right.release());
  node->SetOperator(op.release());
  // Registration comes last, so the block receives a node that already has its operands and
  // operator. It is handed the same pointer that the caller gets.
  if (registers && cc->mPushDown) {
    if (CTavNodeNestedLoop* block = CurrentBlock(ec)) block->AddConjunct(node.get());
  }
  return node.release();
}

int CTavNodeCompare::Test(CTavExecContext* ec) {
  CTavOpCompare* op = CompareOperator();
  if (!op || !Left() || !Right()) return TavRaiseNotSupported(), TAV_UNKNOWN;
  // A missing or NULL left value settles the result as unknown, and the right operand is then not
  // evaluated at all.
  const CTavValue* left = Left()->Evaluate(ec);
  if (!left || left->IsNull()) return TAV_UNKNOWN;
  const CTavValue* right = Right()->Evaluate(ec);
  if (!right || right->IsNull()) return TAV_UNKNOWN;
  const int answer = op->Apply(left, right);
  if (answer == 1) return TAV_TRUE;
  if (answer == 0) return TAV_FALSE;
  return TAV_UNKNOWN;
}

// For relations without an override, one constant side is enough, on the left or the right.
// Indexes play no part in the result.
int32_t CTavNodeCompare::Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) {
  if (!Left() || !Right()) return kTavSelNotUsable;
  const int32_t left = Left()->AccessClass(join, ec);
  const int32_t right = Right()->AccessClass(join, ec);
  return (left == kTavAccessConstant || right == kTavAccessConstant) ? kTavSelColumnConst
                                                                      : kTavSelNotUsable;
}

int32_t CTavNodeEq::Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) {
  if (!Left() || !Right()) return kTavSelNotUsable;
  const int32_t left = Left()->AccessClass(join, ec);
  const int32_t right = Right()->AccessClass(join, ec);
  if (!ValidAccessClass(left) || !ValidAccessClass(right)) return kTavSelNotUsable;
  // Example: a column with a unique index (class 3) against a column from outside the join (class
  // 4) gives 2, in either order. Two columns without a usable index (class 1 each) give 11.
  return kEqualityClass[left][right];
}

// --- The six concrete classes ---------------------------------------------------------

#define TAV_DEFINE_COMPARE_NODE(Rel, KindValue, Text)                                  \
  CTavNode##Rel* CTavNode##Rel::Clone() const { return new CTavNode##Rel(*this); }     \
  int32_t CTavNode##Rel::Kind() { return KindValue; }                                  \
  int CTavNode##Rel::Print(CTavUcStr& out) { return PrintWith(out, Text); }            \
  CTavNodeCompare* CTavNode##Rel::NewEmpty() const { return new CTavNode##Rel(); }     \
  CTavOpCompare* CTavNode##Rel::NewNumericOp() const { return new CTavOp##Rel##Numeric(); } \
  CTavOpCompare* CTavNode##Rel::NewCharOp() const { return new CTavOp##Rel##Char(); }  \
  CTavOpCompare* CTavNode##Rel::NewDatetimeOp() const { return new CTavOp##Rel##Datetime(); } \
  CTavOpCompare* CTavNode##Rel::NewIntervalOp() const { return new CTavOp##Rel##Interval(); } \
  CTavOpCompare* CTavNode##Rel::NewBitOp() const { return new CTavOp##Rel##Bit(); }

// Each use needs five operator classes named after the relation and family, such as
// CTavOpGtNumeric. The generated NewEmpty and New...Op overrides let the shared CompilePredicate
// produce the right relation.
TAV_DEFINE_COMPARE_NODE(Gt, kTavKindGt, ">")
TAV_DEFINE_COMPARE_NODE(Ge, kTavKindGe, ">=")
TAV_DEFINE_COMPARE_NODE(Eq, kTavKindEq, "=")
TAV_DEFINE_COMPARE_NODE(Le, kTavKindLe, "<=")
TAV_DEFINE_COMPARE_NODE(Lt, kTavKindLt, "<")
TAV_DEFINE_COMPARE_NODE(Ne, kTavKindNe, "<>")

#undef TAV_DEFINE_COMPARE_NODE

// --- Operator choice -------------------------------------------------------------------

CTavOpCompare* TavNewCompareOp(int32_t kind, const CTavValue& type) {
  // The temporary node serves only as a factory and is deleted on return; the operator belongs to
  // the caller. An unknown kind or a type outside the five families gives null, with no condition
  // raised.
  std::unique_ptr<CTavNodeCompare> prototype;
  switch (kind) {
    case kTavKindGt: prototype.reset(new CTavNodeGt()); break;
    case kTavKindGe: prototype.reset(new CTavNodeGe()); break;
    case kTavKindEq: prototype.reset(new CTavNodeEq()); break;
    case kTavKindLe: prototype.reset(new CTavNodeLe()); break;
    case kTavKindLt: prototype.reset(new CTavNodeLt()); break;
    case kTavKindNe: prototype.reset(new CTavNodeNe()); break;
    default: return nullptr;
  }
  if (type.IsCharacter()) return prototype->NewCharOp();
  if (type.IsNumeric()) return prototype->NewNumericOp();
  if (type.IsInterval()) return prototype->NewIntervalOp();
  if (type.IsDatetime()) return prototype->NewDatetimeOp();
  if (type.IsBit()) return prototype->NewBitOp();
  return nullptr;
}

// --- CTavRowCompare --------------------------------------------------------------------

CTavRowCompare::CTavRowCompare(int32_t count) : mCount(count > 0 ? count : 0) {
  // Set and the destructor delete whatever a slot holds, even one never filled, so the array has
  // to start out as null pointers.
  if (mCount > 0)
    mOps = static_cast<CTavOpCompare**>(TavAllocArray(size_t(mCount), sizeof(CTavOpCompare*)));
}

CTavRowCompare::~CTavRowCompare() {
  for (int32_t i = 0; i < mCount && mOps; ++i) delete mOps[i];
  TavFree(mOps);
}

int CTavRowCompare::Set(int32_t i, CTavOpCompare* op) {
  if (i < 0 || i >= mCount || !mOps) {
    // The operator is taken over even on failure: with a bad index it is deleted and 0 returned,
    // so the caller must not use it afterwards.
    delete op;
    return 0;
  }
  delete mOps[i];
  mOps[i] = op;
  return 1;
}

// The operator stays owned by this object. Null means either a bad index or an empty slot, and
// Match handles both through its equality fallback.
CTavOpCompare* CTavRowCompare::Get(int32_t i) const {
  if (i < 0 || i >= mCount || !mOps) return nullptr;
  return mOps[i];
}

int CTavRowCompare::Match(const CTavPtrArray& a, const CTavPtrArray& b) const {
  // The length of `a` alone sets the number of columns compared, so `b` should have as many. An
  // empty `a` matches.
  for (int32_t i = 0; i < a.Count(); ++i) {
    const CTavValue* left = dynamic_cast<const CTavValue*>(a.Get(i));
    const CTavValue* right = dynamic_cast<const CTavValue*>(b.Get(i));
    // Starting at 0 makes a column a mismatch when it has no operator and its left value is
    // missing or of no known family.
    int answer = 0;
    if (CTavOpCompare* op = Get(i)) {
      answer = op->Apply(left, right);
    } else if (left) {
      // No operator was chosen for this column: compare by equality of the
      // left value's family rather than answering a match blindly.
      std::unique_ptr<CTavOpCompare> equality(NewEqualityFor(*left));
      if (equality) answer = equality->Apply(left, right);
    }
    // Only 0 ends the comparison; another nonzero answer passes like 1, whereas
    // CTavNodeCompare::Test turns it into unknown.
    if (answer == 0) return 0;
  }
  return 1;
}

// Rows are compared through Match; this two-value form ignores its arguments and answers 0.
int CTavRowCompare::Apply(const CTavValue*, const CTavValue*) { return 0; }
