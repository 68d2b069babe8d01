// Expression and query evaluation: compiling and running LEFT, RIGHT and
// FULL joins — the inner join with recording of the preserved rows, and the
// re-reading of each preserved operand for its unmatched rows.
#include "tav/sql/eval/outerjoin.h"

#include <cstring>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

constexpr const char* kMatchedListName = "tmp";

// Which operands a join kind keeps (and so which one it pads with NULL).
constexpr int32_t kKeepLeft = 1;
constexpr int32_t kKeepRight = 2;

int32_t KeptSides(int32_t kind) {
  switch (kind) {
    case kTavKindLeftJoin:
      return kKeepLeft;
    case kTavKindRightJoin:
      return kKeepRight;
    case kTavKindFullJoin:
      return kKeepLeft | kKeepRight;
    default:
      return 0;
  }
}

CTavRowSrcArray* SourcesOf(CTavExecContext* ec) {
  return ec && ec->mStatement ? &ec->mStatement->WorkingSources() : nullptr;
}

// Every current-row value of row source `n` becomes NULL: the padding of
// the rows that the other operand gives alone.
void NullSource(CTavExecContext* ec, int32_t n) {
  CTavRowSrcArray* sources = SourcesOf(ec);
  if (CTavRowSrc* source = sources ? sources->Get(n) : nullptr) source->NullValues();
}

// The order the matched rows are sorted in and searched by: every column
// in column order, NULL first, texts by plain UTF-16 units (collation
// handle 0: no collation, no padding). Doubles compare by value here, so
// 0.0 and -0.0 share a run; IsRecorded tells them apart.
int32_t CompareRows(const CTavSortKey& key, const uint8_t* a, const uint8_t* b) {
  const int32_t n = key.ColumnCount();
  for (int32_t i = 0; i < n; ++i)
    if (int32_t c = key.Compare(a, b, i, 0)) return c;
  return 0;
}

}  // namespace

// --- CTavNodeUnmatchedRows ----------------------------------------------------------------

CTavNodeUnmatchedRows::~CTavNodeUnmatchedRows() {
  delete mSpare;
  delete mRow;
  delete mColumns;
  delete mMatched;
  TavFree(mPacked);
}

void CTavNodeUnmatchedRows::SetSource(CTavExecContext* ec, CTavNodeTableRef* source) {
  CTavRowSrc* rows = source ? source->RowSource(ec) : nullptr;
  if (!rows) {
    TavRaise(kTavErrBadArguments);
    return;
  }
  std::unique_ptr<CTavRowSrc> spare(rows->Copy());
  if (!spare) {
    TavRaise(kTavErrNoMemory);
    return;
  }
  delete mSpare;
  mSpare = spare.release();
  mSource = source;
}

void CTavNodeUnmatchedRows::SetRowColumns(const CTavColDscList& columns) {
  std::unique_ptr<CTavColDscList> copy(columns.Clone());
  auto row = std::make_unique<CTavPtrArray>(columns.Count());
  delete mColumns;
  delete mRow;
  mColumns = copy.release();
  mRow = row.release();
}

void CTavNodeUnmatchedRows::PrepareSpare(CTavExecContext* ec) {
  if (!mSpare || mSpare->IsOpen()) return;
  mSpare->SetContext(ec);
  // No restrictions: the re-reading visits every row of the operand.
  mSpare->Open(nullptr);
}

void CTavNodeUnmatchedRows::RecordMatched(CTavExecContext* ec) {
  if (!mSource || !mRow || !mColumns) return;
  if (!mMatched) {
    auto list = std::make_unique<CTavRowList>();
    if (!list->SetColumns(CTavUcStr(kMatchedListName), *mColumns) || !list->BeginInsert()) {
      TavRaise(kTavErrNoMemory);
      return;
    }
    mMatched = list.release();
  }
  // By position: slot i is column i's current value, or null (NULL) for a
  // column that nothing reads.
  mSource->CopyCurrentRow(ec, mRow);
  mMatched->InsertRow(*mRow);
}

void CTavNodeUnmatchedRows::ForgetMatched() {
  delete mMatched;
  mMatched = nullptr;
}

int CTavNodeUnmatchedRows::Open(CTavExecContext* ec) {
  CTavRowSrcArray* sources = SourcesOf(ec);
  if (!mSource || !mSpare || !sources || !sources->Get(mSource->SourceNumber()))
    return TavRaise(kTavErrBadArguments);
  if (mMatched) {
    if (mMatched->State() == kTavRowListInserting) mMatched->EndInsert();
    if (mMatched->State() == kTavRowListReadable) {
      const int32_t n = mColumns ? mColumns->Count() : 0;
      CTavSortSpecList spec(n);
      for (int32_t i = 0; i < n; ++i) spec.Set(i, i, 1, 0);
      mMatched->Sort(&spec, kTavSortByCaller);
      mMatched->CTavSorter::Sort(0, mMatched->RowCount() - 1);
      mMatched->EndSort();
    }
  }
  // From here the operand's references (the select list's among them)
  // read the spare, which re-reads the operand from its first row.
  mSpare = sources->Exchange(mSource->SourceNumber(), mSpare);
  mOpened = 1;
  mState = 1;
  mSource->Open(ec);
  return 1;
}

int CTavNodeUnmatchedRows::IsRecorded() {
  if (!mMatched || mMatched->State() != kTavRowListReadable || !mRow) return 0;
  const CTavSortKey* key = mMatched->Key();
  if (!key) return 0;
  const uint32_t size = key->RowSize(*mRow);
  // A row too long for a page was never stored.
  if (size > kTavKeyPageUsable) return 0;
  if (size > mPackedSize || !mPacked) {
    auto* grown = static_cast<uint8_t*>(TavAlloc(size ? size : 1));
    if (!grown) return 0;  // the allocation's raise returned
    TavFree(mPacked);
    mPacked = grown;
    mPackedSize = size ? size : 1;
  }
  // Fields that packing leaves alone must match the zeroed records of the
  // pool, so the buffer starts zeroed.
  std::memset(mPacked, 0, mPackedSize);
  key->PackRow(*mRow, mPacked);

  // The first row not below the packed one, then the run of rows equal to
  // it under CompareRows; within the run a row must be identical byte for
  // byte: packing is a function of the values alone, so identical records
  // mean identical values (and -0.0 differs from 0.0 in its sign bit).
  int32_t low = 0;
  int32_t high = mMatched->RowCount();
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (CompareRows(*key, mMatched->RecordAt(mid), mPacked) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  for (int32_t p = low; p < mMatched->RowCount(); ++p) {
    const uint8_t* record = mMatched->RecordAt(p);
    if (CompareRows(*key, record, mPacked) != 0) break;
    if (key->RecordSize(record) == size && std::memcmp(record, mPacked, size) == 0) return 1;
  }
  return 0;
}

int CTavNodeUnmatchedRows::Fetch(CTavExecContext* ec, CTavPtrArray*) {
  if (!mOpened || mState == 2 || !mSource) return 0;
  for (;;) {
    if (!mSource->Fetch(ec, mRow)) {
      mState = 2;
      return 0;
    }
    if (!IsRecorded()) {
      mState = 4;
      return 1;
    }
  }
}

int CTavNodeUnmatchedRows::Close(CTavExecContext* ec) {
  ForgetMatched();
  if (!mOpened) return 0;
  mOpened = 0;
  mState = 0;
  if (mSource) mSource->Close(ec);
  // The operand's own row source goes back into the array; the spare is
  // held again for the next run.
  CTavRowSrcArray* sources = SourcesOf(ec);
  if (sources && mSource) mSpare = sources->Exchange(mSource->SourceNumber(), mSpare);
  return 1;
}

// --- CTavNodeOuterJoin --------------------------------------------------------------------

CTavNodeOuterJoin::~CTavNodeOuterJoin() {
  delete mInner;
  delete mSelect;
  delete mKept;
}

CTavNodeUnmatchedRows* CTavNodeOuterJoin::LeftRows() const {
  return dynamic_cast<CTavNodeUnmatchedRows*>(Left());
}

CTavNodeUnmatchedRows* CTavNodeOuterJoin::RightRows() const {
  return dynamic_cast<CTavNodeUnmatchedRows*>(Right());
}

CTavNode* CTavNodeOuterJoin::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    const int32_t kept = KeptSides(Kind());
    if (!kept) return TavRaiseNotSupported(), nullptr;
    CTavColDscList* rawColumns = nullptr;
    CTavNodeValueList* rawSelect = nullptr;
    CTavNodeNestedLoop* rawLoop = nullptr;
    CTavNode* rawCondition = nullptr;
    CTavColDscList* rawLeft = nullptr;
    CTavColDscList* rawRight = nullptr;
    // The operand that is not kept is padded.
    const int32_t padded = ((kept & kKeepLeft) ? 2 : 0) | ((kept & kKeepRight) ? 1 : 0);
    CompileJoin(&rawColumns, &rawSelect, &rawLoop, &rawCondition, &rawLeft, &rawRight, ec, cc,
                padded);
    std::unique_ptr<CTavColDscList> out(rawColumns), left(rawLeft), right(rawRight);
    std::unique_ptr<CTavNodeValueList> select(rawSelect);
    std::unique_ptr<CTavNodeNestedLoop> loop(rawLoop);
    std::unique_ptr<CTavNode> condition(rawCondition);

    // The inner join as the inner join builds it, so that its comparisons
    // are pushed into the operands.
    auto inner = std::make_unique<CTavNodeFilter>();
    CTavNodeNestedLoop* join = loop.get();
    inner->SetSource(loop.release());
    inner->SetWhere(condition.release());
    join->SetWhereSlot(inner->WhereSlot());
    inner->SetUpdatable(0);

    std::unique_ptr<CTavNodeUnmatchedRows> leftRows, rightRows;
    if (kept & kKeepLeft) {
      leftRows = std::make_unique<CTavNodeUnmatchedRows>();
      leftRows->SetSource(ec, join->Source(0));
      leftRows->SetRowColumns(*left);
    }
    if (kept & kKeepRight) {
      rightRows = std::make_unique<CTavNodeUnmatchedRows>();
      rightRows->SetSource(ec, join->Source(1));
      rightRows->SetRowColumns(*right);
    }

    std::unique_ptr<CTavNodeOuterJoin> result(NewEmpty());
    result->mLeftSource = join->Source(0)->SourceNumber();
    result->mRightSource = join->Source(1)->SourceNumber();
    result->mInner = inner.release();
    result->mSelect = select.release();
    result->SetLeft(leftRows.release());
    result->SetRight(rightRows.release());
    if (cc) cc->mUpdatable = 0;
    if (columns) *columns = out.release();
    return result.release();
  });
}

int CTavNodeOuterJoin::SetColumns(const CTavColDscList* columns) {
  std::unique_ptr<CTavColDscList> copy(columns ? columns->Clone() : nullptr);
  delete mKept;
  mKept = copy.release();
  return 1;
}

CTavRowList* CTavNodeOuterJoin::Materialize(CTavExecContext* ec) {
  if (!mKept) return TavRaise(kTavErrBadArguments), nullptr;
  return TavMaterializeRows(*this, *mKept, ec);
}

int CTavNodeOuterJoin::Open(CTavExecContext* ec) {
  if (!mInner) return TavRaiseNotSupported();
  CTavNodeUnmatchedRows* sides[2] = {LeftRows(), RightRows()};
  for (CTavNodeUnmatchedRows* side : sides) {
    if (!side) continue;
    // Rows recorded by a run that was closed early do not count now.
    side->ForgetMatched();
    side->PrepareSpare(ec);
  }
  mPhase = 1;
  return mInner->Open(ec);
}

int CTavNodeOuterJoin::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (!mInner) return TavRaiseNotSupported();
  CTavNodeUnmatchedRows* leftRows = LeftRows();
  CTavNodeUnmatchedRows* rightRows = RightRows();
  int got = 0;
  if (mPhase == 1) {
    got = mInner->Fetch(ec, nullptr);
    if (got) {
      if (leftRows) leftRows->RecordMatched(ec);
      if (rightRows) rightRows->RecordMatched(ec);
    } else {
      if (leftRows) leftRows->Open(ec);
      if (rightRows) rightRows->Open(ec);
      mPhase = 0;
      // The operand that does not give the next rows shows NULL, whatever
      // row it stood on when the inner join ended (or an earlier run was
      // closed).
      NullSource(ec, leftRows ? mRightSource : mLeftSource);
    }
  }
  if (!got && mPhase == 0) {
    if (leftRows && leftRows->Opened()) {
      got = leftRows->Fetch(ec, nullptr);
      if (!got) {
        leftRows->Close(ec);
        NullSource(ec, mLeftSource);
      }
    }
    if (!got && rightRows && rightRows->Opened()) {
      got = rightRows->Fetch(ec, nullptr);
      if (!got) rightRows->Close(ec);
    }
  }
  if (got && row && mSelect) {
    for (int32_t i = 0; i < mSelect->Count() && i < row->Count(); ++i) {
      CTavNode* item = mSelect->Item(i);
      row->Set(i, item ? item->Evaluate(ec) : nullptr);
    }
  }
  return got ? 1 : 0;
}

int CTavNodeOuterJoin::Close(CTavExecContext* ec) {
  if (!mInner) return TavRaiseNotSupported();
  if (CTavNodeUnmatchedRows* leftRows = LeftRows()) leftRows->Close(ec);
  if (CTavNodeUnmatchedRows* rightRows = RightRows()) rightRows->Close(ec);
  mInner->Close(ec);
  return 1;
}

// --- The three joins ----------------------------------------------------------------------

#define TAV_OUTER_JOIN_DEFINE(Name, KindValue)          \
  Name* Name::Clone() const { return new Name(*this); } \
  int32_t Name::Kind() { return KindValue; }            \
  CTavNodeOuterJoin* Name::NewEmpty() const { return new Name(); }

TAV_OUTER_JOIN_DEFINE(CTavNodeLeftJoin, kTavKindLeftJoin)
TAV_OUTER_JOIN_DEFINE(CTavNodeRightJoin, kTavKindRightJoin)
TAV_OUTER_JOIN_DEFINE(CTavNodeFullJoin, kTavKindFullJoin)

#undef TAV_OUTER_JOIN_DEFINE
