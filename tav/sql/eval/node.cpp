// Expression and query evaluation: the defaults of the syntax-node root and
// its one- and two-child bases.
#include "tav/sql/eval/node.h"

#include "tav/foundation/containers.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/ops.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

// Callers answering a pointer use this through the comma operator: if the throw comes back instead
// of leaving by exception, they still answer null.
int TavRaiseNotSupported() { return TavThrow(kTavErrFeatureNotSupported, 0, nullptr); }

CTavNode::CTavNode() = default;

CTavNode::CTavNode(const CTavNode& other) : CTavObject(other) {
  if (other.mValue) mValue = static_cast<CTavValue*>(other.mValue->Clone());
}

// mCompareOperator is not deleted: it points at the same object as mOperator, so a second delete
// would free it twice.
CTavNode::~CTavNode() {
  delete mValue;
  delete mOperator;
}

// Sets both pointers together so they cannot disagree. A null `op`, or one that is not a
// comparison, leaves mCompareOperator null.
void CTavNode::SetOperator(CTavObject* op) {
  mOperator = op;
  mCompareOperator = dynamic_cast<CTavOpCompare*>(op);
}

int32_t CTavNode::Degree() { return 1; }
int32_t CTavNode::Kind() { return kTavKindNone; }

int CTavNode::Print(CTavUcStr& out) {
  out.Append(" Not Supported ");
  return 1;
}

CTavNode* CTavNode::Prepare(CTavExecContext*) { return TavRaiseNotSupported(), nullptr; }

CTavNode* CTavNode::CompileTable(CTavColDscList** columns, CTavExecContext*, CTavCompileContext*) {
  // Cleared before raising, so the caller's pointer is already null even when the raise leaves by
  // exception.
  if (columns) *columns = nullptr;
  return TavRaiseNotSupported(), nullptr;
}

CTavNode* CTavNode::CompilePredicate(CTavExecContext*, CTavCompileContext*) {
  return TavRaiseNotSupported(), nullptr;
}

CTavNode* CTavNode::CompileRow(CTavColDscList** columns, CTavExecContext*, CTavCompileContext*) {
  if (columns) *columns = nullptr;
  return TavRaiseNotSupported(), nullptr;
}

CTavNode* CTavNode::CompileValue(CTavColDsc*, CTavExecContext*, CTavCompileContext*) {
  return TavRaiseNotSupported(), nullptr;
}

int CTavNode::Bind(const CTavValue*, int32_t, int32_t) { return 0; }
int CTavNode::SetColumns(const CTavColDscList*) { return TavRaiseNotSupported(); }
int CTavNode::Reset(CTavExecContext*) { return 0; }
int CTavNode::Release(CTavExecContext*) { return 0; }
int CTavNode::Execute(CTavExecContext*) { return TavRaiseNotSupported(); }
CTavRowList* CTavNode::Materialize(CTavExecContext*) { return TavRaiseNotSupported(), nullptr; }
int CTavNode::Test(CTavExecContext*) { return TavRaiseNotSupported(); }
CTavRow* CTavNode::EvaluateRow(CTavExecContext*) { return TavRaiseNotSupported(), nullptr; }
CTavValue* CTavNode::Evaluate(CTavExecContext*) { return TavRaiseNotSupported(), nullptr; }
int CTavNode::Open(CTavExecContext*) { return TavRaiseNotSupported(); }
int CTavNode::Fetch(CTavExecContext*, CTavPtrArray*) { return TavRaiseNotSupported(); }
int CTavNode::Close(CTavExecContext*) { return TavRaiseNotSupported(); }
// Answers 0 and leaves `mark` unwritten, so a caller may read the mark only after an answer of 1.
int CTavNode::Mark(CTavExecContext*, int64_t*) { return 0; }
int CTavNode::Reseek(CTavExecContext*, int64_t) { return 0; }
void CTavNode::ForgetMarks(CTavExecContext*) {}

// Matches by node identity, not by equal content. Nothing is deleted here: without `garbage`, the
// caller's own pointer to the conjunct must keep track of the detached node.
CTavNode* CTavNode::DetachConjunct(CTavNode* conjunct, CTavList* garbage) {
  if (conjunct != this) return this;
  if (garbage) garbage->Append(this);
  return nullptr;
}

int32_t CTavNode::SourceIndex() { return kTavSourceSeveral; }
int32_t CTavNode::AccessClass(CTavNodeNestedLoop*, CTavExecContext*) { return kTavAccessOther; }
// 100 lies above the classes 1-11, so with lower classes pushed first such a predicate ranks last.
int32_t CTavNode::Selectivity(CTavNodeNestedLoop*, CTavExecContext*) { return kTavSelNotUsable; }

// Both children are still null here, so the deletes in CopyChildren do nothing. If a clone throws,
// they stay null and the base destructor frees the copied value.
CTavNodeBinary::CTavNodeBinary(const CTavNodeBinary& other) : CTavNode(other) {
  CopyChildren(other);
}

CTavNodeBinary::~CTavNodeBinary() {
  delete mLeft;
  delete mRight;
}

void CTavNodeBinary::CopyChildren(const CTavNodeBinary& other) {
  // Copying from itself would replace the children by clones and leave outside pointers to the old
  // ones dangling.
  if (&other == this) return;
  CTavNode* left = other.mLeft ? static_cast<CTavNode*>(other.mLeft->Clone()) : nullptr;
  CTavNode* right = nullptr;
  // Only the right clone needs the guard: at that point the left clone is held by nothing but a
  // local pointer.
  try {
    right = other.mRight ? static_cast<CTavNode*>(other.mRight->Clone()) : nullptr;
  } catch (...) {
    delete left;
    throw;
  }
  // The old children go only once both clones exist, so a throw leaves this node unchanged, and
  // `other` may even lie below this node. If `other` has only a left child, the old right one is
  // deleted and mRight becomes null.
  delete mLeft;
  delete mRight;
  mLeft = left;
  mRight = right;
}

CTavNodeUnary::CTavNodeUnary(const CTavNodeUnary& other) : CTavNode(other) {
  if (other.mChild) mChild = static_cast<CTavNode*>(other.mChild->Clone());
}

CTavNodeUnary::~CTavNodeUnary() { delete mChild; }
