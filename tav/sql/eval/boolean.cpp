// Expression and query evaluation: OR, AND, NOT and IS TRUE/FALSE/UNKNOWN —
// printing, compiling (the push-down word and the correlated flag), the
// three-valued tests with their early stops, and AND's removal of pushed
// conjuncts.
#include "tav/sql/eval/boolean.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"

namespace {

// Compiles one operand with a copy of `cc` (push-down word cleared unless
// `keepPushDown`); an outer reference met there sets cc->mCorrelated.
CTavNode* CompileOperand(CTavNode* operand, CTavExecContext* ec, CTavCompileContext* cc,
                         bool keepPushDown) {
  if (!operand) return TavRaiseNotSupported(), nullptr;
  CTavCompileContext copy = *cc;
  if (!keepPushDown) copy.mPushDown = 0;
  CTavNode* compiled = nullptr;
  try {
    compiled = operand->CompilePredicate(ec, &copy);
  } catch (...) {
    if (copy.mCorrelated) cc->mCorrelated = 1;  // flags already set stay set
    throw;
  }
  if (copy.mCorrelated) cc->mCorrelated = 1;
  return compiled;
}

// Compiles the two operands of `source` into `target` (left first).
template <class Node>
CTavNode* CompileBinary(const CTavNodeBinary& source, CTavExecContext* ec, CTavCompileContext* cc,
                        bool keepPushDown) {
  if (!cc) return TavRaiseNotSupported(), nullptr;
  std::unique_ptr<Node> node(new Node());
  CTavNode* left = CompileOperand(source.Left(), ec, cc, keepPushDown);
  if (!left) return nullptr;
  node->SetLeft(left);
  CTavNode* right = CompileOperand(source.Right(), ec, cc, keepPushDown);
  if (!right) return nullptr;
  node->SetRight(right);
  return node.release();
}

// Tests an operand; a missing one (never built by compile) raises 0A000.
int TestOperand(CTavNode* operand, CTavExecContext* ec) {
  if (!operand) return TavRaiseNotSupported(), TAV_UNKNOWN;
  return operand->Test(ec);
}

}  // namespace

// --- OR -------------------------------------------------------------------------------

CTavNodeOr* CTavNodeOr::Clone() const { return new CTavNodeOr(*this); }
int32_t CTavNodeOr::Kind() { return kTavKindOr; }

int CTavNodeOr::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(" OR ");
    if (Right()) Right()->Print(out);
  });
}

CTavNode* CTavNodeOr::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  return CompileBinary<CTavNodeOr>(*this, ec, cc, false);
}

int CTavNodeOr::Test(CTavExecContext* ec) {
  const int left = TestOperand(Left(), ec);
  if (left == TAV_TRUE) return TAV_TRUE;
  const int right = TestOperand(Right(), ec);
  if (right == TAV_TRUE) return TAV_TRUE;
  return (left == TAV_UNKNOWN || right == TAV_UNKNOWN) ? TAV_UNKNOWN : TAV_FALSE;
}

// --- AND ------------------------------------------------------------------------------

CTavNodeAnd* CTavNodeAnd::Clone() const { return new CTavNodeAnd(*this); }
int32_t CTavNodeAnd::Kind() { return kTavKindAnd; }

int CTavNodeAnd::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    auto printOperand = [&](CTavNode* operand) {
      if (operand->Kind() == kTavKindOr) {
        out.Append("(");
        operand->Print(out);
        out.Append(")");
      } else {
        operand->Print(out);
      }
    };
    if (Left()) printOperand(Left());
    out.Append(" AND ");
    if (Right()) printOperand(Right());
  });
}

CTavNode* CTavNodeAnd::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  return CompileBinary<CTavNodeAnd>(*this, ec, cc, true);
}

int CTavNodeAnd::Test(CTavExecContext* ec) {
  const int left = TestOperand(Left(), ec);
  if (left == TAV_FALSE) return TAV_FALSE;
  const int right = TestOperand(Right(), ec);
  if (right == TAV_FALSE) return TAV_FALSE;
  return (left == TAV_UNKNOWN || right == TAV_UNKNOWN) ? TAV_UNKNOWN : TAV_TRUE;
}

CTavNode* CTavNodeAnd::DetachConjunct(CTavNode* conjunct, CTavList* garbage) {
  // The whole AND as the conjunct: the root's rule (null, itself to garbage).
  if (conjunct == this) return CTavNode::DetachConjunct(conjunct, garbage);
  CTavNode* left = Left();
  CTavNode* right = Right();
  if (conjunct && (conjunct == left || conjunct == right)) {
    CTavNode* survivor = conjunct == left ? right : left;
    DetachChildren();
    if (garbage) {
      garbage->Append(conjunct);
      garbage->Append(this);
    }
    return survivor;
  }
  if (left) {
    CTavNode* newLeft = left->DetachConjunct(conjunct, garbage);
    SetLeft(newLeft);
    if (newLeft != left) return this;
  }
  if (right) SetRight(right->DetachConjunct(conjunct, garbage));
  return this;
}

// --- NOT ------------------------------------------------------------------------------

CTavNodeNot* CTavNodeNot::Clone() const { return new CTavNodeNot(*this); }
int32_t CTavNodeNot::Kind() { return kTavKindNot; }

int CTavNodeNot::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" NOT (");
    if (Child()) Child()->Print(out);
    out.Append(")");
  });
}

CTavNode* CTavNodeNot::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  if (!cc) return TavRaiseNotSupported(), nullptr;
  std::unique_ptr<CTavNodeNot> node(new CTavNodeNot());
  CTavNode* child = CompileOperand(Child(), ec, cc, false);
  if (!child) return nullptr;
  node->SetChild(child);
  return node.release();
}

int CTavNodeNot::Test(CTavExecContext* ec) {
  const int answer = TestOperand(Child(), ec);
  if (answer == TAV_FALSE) return TAV_TRUE;
  if (answer == TAV_UNKNOWN) return TAV_UNKNOWN;
  return TAV_FALSE;
}

// --- IS TRUE / IS FALSE / IS UNKNOWN --------------------------------------------------

CTavNodeIsTruth* CTavNodeIsTruth::Clone() const { return new CTavNodeIsTruth(*this); }
int32_t CTavNodeIsTruth::Kind() { return kTavKindIsTruth; }

int CTavNodeIsTruth::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // IS binds tighter than NOT, AND and OR: a condition built of them reads
    // back as its last operand's test unless it keeps its parentheses.
    if (CTavNode* child = Child()) {
      const int32_t kind = child->Kind();
      const bool wrap = kind == kTavKindNot || kind == kTavKindOr || kind == kTavKindAnd || kind == kTavKindIsTruth;
      if (wrap) out.Append("(");
      child->Print(out);
      if (wrap) out.Append(")");
    }
    if (mTruth == TAV_TRUE) {
      out.Append(" IS TRUE");
    } else if (mTruth == TAV_FALSE) {
      out.Append(" IS FALSE");
    } else if (mTruth == TAV_UNKNOWN) {
      out.Append(" IS UNKNOWN");
    }
  });
}
