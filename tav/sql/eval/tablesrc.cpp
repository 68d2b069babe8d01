// Expression and query evaluation: the base-table row source (rows through a
// driver cursor that applies the restrictions) and the restricted row source
// (a compiled table node filtered by a predicate built from restrictions).
#include "tav/sql/eval/tablesrc.h"

#include "tav/sql/eval/codes.h"

#include <memory>

#include "tav/foundation/cancel.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

constexpr uint32_t kTavErrRestrictArgument = 0xA00B;  // invalid function arguments

}  // namespace

// --- CTavRowSrcTable ---------------------------------------------------------------

CTavRowSrcTable::CTavRowSrcTable() = default;

CTavRowSrcTable::~CTavRowSrcTable() {
  if (mCursor) TavQuietly([&] { DropCursor(); });
  if (mSession && mTable) TavQuietly([&] { mSession->ReleaseTable(&mTable); });
  delete mIndexes;
}

void CTavRowSrcTable::DropCursor() {
  if (mCursor && mTable) mTable->CloseCursor(&mCursor);
  mCursor = nullptr;
  mCursorActive = 0;
  mPosition = kTavSrcPosClosed;
}

int CTavRowSrcTable::IsUpdatable() {
  if (!mTable) return 0;
  int32_t mode = 0;
  if (!mTable->GetAccessMode(&mode)) return 0;
  return (mode & 1) ? 0 : 1;
}

int CTavRowSrcTable::Open(CTavColumnCondList* restrictions) {
  // The list is ours from here on, whatever happens below.
  std::unique_ptr<CTavColumnCondList> list(restrictions);
  if (!list) list.reset(new CTavColumnCondList());
  SetRestrictions(list.release());
  DropCursor();
  if (!mTable) return 0;
  mTable->OpenCursor(&mCursor, ForUpdate(), Restrictions());
  if (!mCursor) return 0;
  // Only columns that a compiled expression reads have value objects, so
  // the driver is asked for those alone.
  CTavPtrArray* values = Values();
  for (int32_t i = 0; values && i < values->Count(); ++i) {
    CTavValue* value = static_cast<CTavValue*>(values->Get(i));
    if (value) mCursor->BindColumn(i, value);
  }
  mCursorActive = 0;
  mPosition = kTavSrcPosClosed;
  SetOpened(1);
  return 1;
}

int CTavRowSrcTable::Rewind() {
  if (!mCursor) return 0;
  if (!mCursor->Open()) return 0;
  mCursorActive = 1;
  mPosition = kTavSrcPosRewound;
  return 1;
}

int CTavRowSrcTable::Close() {
  if (mCursorActive) {
    if (!mCursor->Close()) return 0;
    mPosition = kTavSrcPosClosed;
    mCursorActive = 0;
  }
  return 1;
}

int CTavRowSrcTable::FetchRow() {
  // A statement whose client has gone stops at its next row.
  if (!TavCheckCancel()) return 0;
  if (mCursor && mCursorActive && mCursor->Fetch()) {
    mPosition = kTavSrcPosOnRow;
    return 1;
  }
  NullValues();
  if (mCursor && mCursorActive) mPosition = kTavSrcPosEnd;
  return 0;
}

int CTavRowSrcTable::First() {
  if (mPosition != kTavSrcPosRewound) {
    // Reopening makes the driver read the restriction values again, so a
    // source keyed on another source's current row follows it.
    Close();
    if (!Rewind()) {
      NullValues();
      return 0;
    }
  }
  return FetchRow();
}

int CTavRowSrcTable::Next() { return FetchRow(); }

int CTavRowSrcTable::Fetch() { return FetchRow(); }

CTavValue* CTavRowSrcTable::GetValue(int32_t column) {
  CTavPtrArray* values = Values();
  return values ? static_cast<CTavValue*>(values->Get(column)) : nullptr;
}

int32_t CTavRowSrcTable::RowCount() { return mTable ? mTable->GetRowCount() : 0; }

int CTavRowSrcTable::InsertRow(CTavPtrArray* row) { return mTable ? mTable->InsertRow(row) : 0; }

int CTavRowSrcTable::DeleteCurrent() {
  if (!mCursor) return 0;
  if (!mCursor->DeleteRow()) return 0;
  mPosition = kTavSrcPosDeleted;
  return 1;
}

int CTavRowSrcTable::UpdateCurrent(CTavPtrArray* values) {
  return mCursor ? mCursor->UpdateRow(values) : 0;
}

// The mark: the driver's above four bits, the cursor's activity in bit 3
// and the position (0 to 4) below.
int CTavRowSrcTable::Mark(int64_t* mark) {
  int64_t driver = 0;
  if (!mark || !mCursor || !mCursor->Mark(&driver) || driver < 0 || driver >= (int64_t(1) << 58)) return 0;
  *mark = driver << 4 | int64_t(mCursorActive ? 8 : 0) | mPosition;
  return 1;
}

int CTavRowSrcTable::Reseek(int64_t mark) {
  if (!mCursor || mark < 0) return 0;
  if (!(mark & 8)) {
    // Not opened yet then: the next First opens it (again).
    mPosition = kTavSrcPosClosed;
    return 1;
  }
  if (!mCursorActive || !mCursor->Reseek(mark >> 4)) return 0;
  mPosition = int32_t(mark & 7);
  return 1;
}

void CTavRowSrcTable::ForgetMarks() {
  if (mCursor) mCursor->ForgetMarks();
}

CTavIndexDscList* CTavRowSrcTable::Indexes() {
  if (!mIndexes && mTable) mTable->GetIndexes(&mIndexes);
  return mIndexes;
}

CTavRowSrc* CTavRowSrcTable::Copy() {
  std::unique_ptr<CTavRowSrcTable> copy(new CTavRowSrcTable());
  copy->CopyFrom(*this);
  copy->mSession = mSession;
  // Without a session nobody releases the table, so the copy may share it.
  copy->mTable = mSession ? mSession->OpenTable(&copy->TableName()) : mTable;
  return copy.release();
}

// --- CTavRowSrcRestrict ------------------------------------------------------------

CTavRowSrcRestrict::CTavRowSrcRestrict() = default;

CTavRowSrcRestrict::~CTavRowSrcRestrict() {
  delete mPredicate;
  delete mRow;
}

CTavNode* CTavRowSrcRestrict::BuildRestriction(int32_t index) {
  CTavColumnCond* cond = Restrictions()->Get(index);
  if (!cond) return nullptr;
  CTavColDscList* columns = Columns();
  if (!columns || cond->mColumn < 0 || cond->mColumn >= columns->Count())
    return TavRaise(kTavErrRestrictArgument), nullptr;
  const int32_t column = cond->mColumn;
  const int32_t code = cond->mOperator;
  const bool comparison = code >= kTavKindGt && code <= kTavKindNe;
  if (!comparison && code != kTavKindIsNull) return TavRaise(kTavErrRestrictArgument), nullptr;
  CTavValue* value = comparison ? dynamic_cast<CTavValue*>(cond->mValue) : nullptr;
  if (comparison && !value) return TavRaise(kTavErrRestrictArgument), nullptr;
  const CTavValue* type = columns->At(column).Type();
  if (comparison && type && !type->IsComparable(value))
    return TavRaise(kTavErrDataTypesMismatch), nullptr;
  // The column reference reads this source's current value of the column;
  // a column nobody else reads has none yet.
  if (Values() && !Values()->Get(column) && type) MakeValue(column, type);

  std::unique_ptr<CTavNodeColumnRefExec> ref(new CTavNodeColumnRefExec());
  ref->SetSourceNumber(mSourceNumber);
  ref->SetColumnNumber(column);
  if (!comparison) {
    std::unique_ptr<CTavNodeIsNull> isNull(new CTavNodeIsNull());
    isNull->SetChild(ref.release());
    return isNull.release();
  }

  std::unique_ptr<CTavNodeCompare> node;
  switch (code) {
    case kTavKindGt: node.reset(new CTavNodeGt()); break;
    case kTavKindGe: node.reset(new CTavNodeGe()); break;
    case kTavKindEq: node.reset(new CTavNodeEq()); break;
    case kTavKindLe: node.reset(new CTavNodeLe()); break;
    case kTavKindLt: node.reset(new CTavNodeLt()); break;
    default: node.reset(new CTavNodeNe()); break;
  }
  std::unique_ptr<CTavNodeLiteralExec> literal(new CTavNodeLiteralExec());
  literal->SetBorrowed(value);  // read at every test, so it follows its owner
  std::unique_ptr<CTavOpCompare> op(TavNewCompareOp(code, *value));
  if (!op && value->IsBit()) op.reset(node->NewBitOp());
  if (!op) return TavRaise(kTavErrDataTypesMismatch), nullptr;
  node->SetLeft(ref.release());
  node->SetRight(literal.release());
  node->SetOperator(op.release());
  return node.release();
}

int CTavRowSrcRestrict::Open(CTavColumnCondList* restrictions) {
  SetRestrictions(restrictions);
  delete mPredicate;
  mPredicate = nullptr;
  if (!mRow) {
    CTavColDscList* columns = Columns();
    mRow = new CTavPtrArray(columns ? columns->Count() : 0);
  }
  CTavColumnCondList* list = Restrictions();
  if (list && list->Count() > 0) {
    std::unique_ptr<CTavNode> tree;
    for (int32_t i = 0; i < list->Count(); ++i) {
      std::unique_ptr<CTavNode> one(BuildRestriction(i));
      if (!one) return 0;  // a raise that returned
      if (!tree) {
        tree = std::move(one);
        continue;
      }
      std::unique_ptr<CTavNodeAnd> conj(new CTavNodeAnd());
      conj->SetLeft(tree.release());
      conj->SetRight(one.release());
      tree = std::move(conj);
    }
    mPredicate = tree.release();
  }
  SetOpened(1);
  return 1;
}

int CTavRowSrcRestrict::Rewind() {
  if (!mTableNode || !Context()) return 0;
  if (!mTableNode->Open(Context())) return 0;
  mPosition = kTavSrcPosRewound;
  return 1;
}

int CTavRowSrcRestrict::Close() {
  if (!mTableNode || !Context()) return 0;
  return mTableNode->Close(Context());
}

int CTavRowSrcRestrict::First() {
  if (mPosition != kTavSrcPosRewound) {
    Close();
    if (!Rewind()) {
      NullValues();
      return 0;
    }
  }
  return Next();
}

int CTavRowSrcRestrict::Next() {
  CTavExecContext* ec = Context();
  // A failed Open leaves restrictions without a predicate: yield nothing
  // rather than rows the restrictions would have refused.
  CTavColumnCondList* list = Restrictions();
  if (!mTableNode || !ec || !mRow || (list && list->Count() > 0 && !mPredicate)) {
    NullValues();
    return 0;
  }
  CTavPtrArray* values = Values();
  for (;;) {
    for (int32_t i = 0; i < mRow->Count(); ++i) mRow->Set(i, nullptr);
    const int fetched = mTableNode->Fetch(ec, mRow);
    if (!fetched) {
      NullValues();
      mPosition = kTavSrcPosEnd;
      return 0;
    }
    for (int32_t i = 0; values && i < values->Count(); ++i) {
      CTavValue* target = static_cast<CTavValue*>(values->Get(i));
      if (!target) continue;
      const CTavValue* source = dynamic_cast<CTavValue*>(mRow->Get(i));
      if (!source) {
        target->SetNull();
      } else if (source != target && !target->Assign(source)) {
        return TavRaise(kTavErrDataTypesMismatch);
      }
    }
    if (!mPredicate || mPredicate->Test(ec) == TAV_TRUE) {
      mPosition = kTavSrcPosOnRow;
      return 1;
    }
  }
}

int CTavRowSrcRestrict::Fetch() { return Next(); }

CTavValue* CTavRowSrcRestrict::GetValue(int32_t column) {
  CTavPtrArray* values = Values();
  return values ? static_cast<CTavValue*>(values->Get(column)) : nullptr;
}

CTavRowSrc* CTavRowSrcRestrict::Copy() {
  std::unique_ptr<CTavRowSrcRestrict> copy(new CTavRowSrcRestrict());
  copy->CopyFrom(*this);
  copy->mSourceNumber = mSourceNumber;
  copy->mTableNode = mTableNode;
  return copy.release();
}
