// FoxPro driver: the cursor base (bound values, the first-condition test of
// the INFORMATION_SCHEMA cursors, the table's cursor list) and the data
// cursor over a .dbf table.
#include "drivers/fox/cursor.h"

#include <cstring>
#include <memory>

#include "drivers/fox/cdx.h"
#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/predicate.h"
#include "drivers/fox/table.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

namespace {

// Sub-code of "Memo or Generic column can not be used in search condition".
constexpr int32_t kDiagMemoCondition = 17;

// Base weights of the predicate classes and the growth by condition kind.
constexpr int32_t kCharWeight = 11;
constexpr int32_t kDateWeight = 6;
constexpr int32_t kNumWeight = 1;

int32_t KindWeight(int32_t kind) {
  switch (kind) {
    case kTavFoxCondEqual: return 4;
    case kTavFoxCondIsNull: return 3;
    case kTavFoxCondNotEqual: return 0;
    default: return 1;
  }
}

bool IsLower(int32_t kind) { return kind == kTavFoxCondGreater || kind == kTavFoxCondGreaterEqual; }
bool IsUpper(int32_t kind) { return kind == kTavFoxCondLess || kind == kTavFoxCondLessEqual; }
bool IsEquality(int32_t kind) { return kind == kTavFoxCondEqual || kind == kTavFoxCondIsNull; }

// The range mode of a closed range: 1 (>,<) 2 (>,<=) 3 (>=,<) 4 (>=,<=).
int32_t RangeMode(int32_t lower, int32_t upper) {
  const bool lowInclusive = lower == kTavFoxCondGreaterEqual;
  const bool highInclusive = upper == kTavFoxCondLessEqual;
  return lowInclusive ? (highInclusive ? 4 : 3) : (highInclusive ? 2 : 1);
}

}  // namespace

// --- CTavFoxCursor ----------------------------------------------------------------------

CTavFoxCursor::CTavFoxCursor(CTavFoxTableBase* table, CTavColumnCondList* conditions, int32_t columnCount)
    : mConditions(conditions), mFlags(table->mFlags), mNamesCharSet(table->mNamesCharSet),
      mColumnCount(columnCount > 0 ? columnCount : 0) {
  if (mColumnCount > 0)
    mBound = static_cast<CTavValue**>(TavAlloc(uint32_t(sizeof(CTavValue*)) * uint32_t(mColumnCount)));
  mNext = table->mCursors;
  if (mNext) mNext->mPrevLink = &mNext;
  mPrevLink = &table->mCursors;
  table->mCursors = this;
}

CTavFoxCursor::~CTavFoxCursor() {
  Unlink();
  TavFree(mBound);
}

void CTavFoxCursor::Unlink() {
  if (!mPrevLink) return;
  *mPrevLink = mNext;
  if (mNext) mNext->mPrevLink = mPrevLink;
  mNext = nullptr;
  mPrevLink = nullptr;
}

int CTavFoxCursor::BindColumn(int32_t column, CTavValue* value) {
  if (column < 0 || column >= mColumnCount || !mBound) return TavRaise(kTavErrIndexRange);
  mBound[column] = value;
  return 1;
}

int CTavFoxCursor::TestRestriction(CTavValue* const* row, int32_t count) {
  return TavDrvTestRestriction(mConditions, row, count);
}

// --- CTavFoxDataCursor: set-up ----------------------------------------------------------

CTavFoxDataCursor::CTavFoxDataCursor(CTavFoxTable* table, CTavColumnCondList* conditions, int32_t forUpdate)
    : CTavFoxCursor(table, conditions, table->mColumnCount), mTable(table),
      mCollationObj(table->mCollationObj), mLayout(&table->mLayout), mTags(table->mTags),
      mTagCount(table->mTagCount), mTypes(table->mTypes), mRecordLength(table->mRecordLength) {
  // Field bytes are in the table's set, which the predicates compare in.
  mNamesCharSet = table->mCharSet;
  MakePredicates(forUpdate);
}

CTavFoxDataCursor::~CTavFoxDataCursor() {
  TavQuietly([&] { ReleaseLock(); });
  for (int32_t i = 0; i < mPredicateCount; ++i) delete mPredicates[i];
  TavFree(mPredicates);
  TavFree(mNumPredicates);
  TavFree(mParsedFields);
  TavFree(mLowKeyRow);
  TavFree(mHighKeyRow);
  TavFree(mBuffer);
  mRecnoList.ClearRecordNumbers();
  ForgetMarks();
  for (int32_t i = 0; i < mSpareCount; ++i) TavFree(mSpareBlocks[i]);
}

void CTavFoxDataCursor::MakePredicates(int32_t forUpdate) {
  const int32_t count = mConditions ? mConditions->Count() : 0;
  if (count > 0)
    mPredicates = static_cast<CTavFoxPredicate**>(TavAlloc(uint32_t(sizeof(CTavFoxPredicate*)) * uint32_t(count)));
  for (int32_t i = 0; i < count; ++i) {
    const CTavColumnCond* cond = mConditions->Get(i);
    const int32_t column = cond->mColumn;
    const int32_t kind = cond->mOperator;
    if (column < 0 || column >= mColumnCount) TavRaise(kTavErrIndexRange);
    // A second bound joins the predicate that holds the other side alone.
    bool merged = false;
    for (int32_t p = 0; p < mPredicateCount && !merged; ++p) {
      CTavFoxPredicate* q = mPredicates[p];
      if (q->mColumn != column || q->mKind2 != 0) continue;
      if (IsLower(kind) && IsUpper(q->mKind)) {
        q->mCond2 = q->mCond;
        q->mKind2 = q->mKind;
        q->mCond = i;
        q->mKind = kind;
        q->mWeight += 1;
        merged = true;
      } else if (IsUpper(kind) && IsLower(q->mKind)) {
        q->mCond2 = i;
        q->mKind2 = kind;
        q->mWeight += 1;
        merged = true;
      }
    }
    if (merged) continue;
    std::unique_ptr<CTavFoxPredicate> made;
    switch (mLayout->ColumnType(column)) {
      case kTavFoxColChar:
      case kTavFoxColLogical:
        made.reset(new CTavFoxCharPredicate());
        made->mWeight = kCharWeight;
        break;
      case kTavFoxColNumeric:
        made.reset(new CTavFoxNumPredicate());
        made->mWeight = kNumWeight;
        break;
      case kTavFoxColDate:
        made.reset(new CTavFoxDatePredicate());
        made->mWeight = kDateWeight;
        break;
      default:
        TavFoxRaiseDiag(kTavFoxDiagConn, kDiagMemoCondition,
                        "Memo or Generic column can not be used in search condition");
        return;
    }
    made->mCond = i;
    made->mKind = kind;
    made->mColumn = column;
    made->mOffset = mLayout->ColumnOffset(column);
    made->mLength = mLayout->ColumnLength(column);
    made->mCharSet = mNamesCharSet;
    made->mCollationObj = mCollationObj;
    made->mWeight += KindWeight(kind);
    mPredicates[mPredicateCount++] = made.release();
  }

  ChooseIndex();

  for (int32_t i = 0; i < mPredicateCount; ++i) {
    if (mLayout->ColumnType(mPredicates[i]->mColumn) != kTavFoxColNumeric) continue;
    if (!mNumPredicates) {
      const uint32_t n = uint32_t(mPredicateCount);
      mNumPredicates = static_cast<CTavFoxNumPredicate**>(TavAlloc(uint32_t(sizeof(CTavFoxNumPredicate*)) * n));
      mParsedFields = static_cast<TavFoxParsedField*>(TavAlloc(uint32_t(sizeof(TavFoxParsedField)) * n));
    }
    // A raise that returned leaves none: the fields are then parsed again.
    if (!mNumPredicates || !mParsedFields) break;
    mNumPredicates[mNumPredicateCount++] = static_cast<CTavFoxNumPredicate*>(mPredicates[i]);
  }

  // Highest weight first; equal weights keep their order (insertion sort:
  // stable, and the lists are short).
  for (int32_t i = 1; i < mPredicateCount; ++i) {
    CTavFoxPredicate* p = mPredicates[i];
    int32_t j = i;
    while (j > 0 && mPredicates[j - 1]->mWeight < p->mWeight) {
      mPredicates[j] = mPredicates[j - 1];
      --j;
    }
    mPredicates[j] = p;
  }

  // Only a cursor for update reads under record locks; one updatable on
  // demand locks a row when it changes it.
  if (forUpdate == kTavDbmsForUpdate) mScanFlags |= kTavFoxScanUpdate;
  const bool oneByOne = (mScanFlags & kTavFoxScanIndex) ||
                        ((mScanFlags & kTavFoxScanUpdate) && (mFlags & kTavFoxLock) && mPredicateCount == 0);
  if (oneByOne || mRecordLength <= 0) {
    mPerRead = 1;
  } else {
    mScanFlags |= kTavFoxScanBlocks;
    mPerRead = kTavFoxScanBlockBytes / mRecordLength;
    if (mPerRead < 1) mPerRead = 1;
  }
  mBuffer = static_cast<uint8_t*>(TavAlloc(uint32_t(mPerRead) * uint32_t(mRecordLength) + 1));
  mBufferPos = mPerRead - 1;
}

void CTavFoxDataCursor::ChooseIndex() {
  // Level 4 an equality on a key's first column, 2 a closed range on it.
  int32_t level = 0;
  CTavFoxPredicate* chosen = nullptr;
  for (int32_t t = 0; t < mTagCount && level < 4; ++t) {
    CTavCdxTag* tag = mTags[t];
    if (!tag || tag->KeyColumnCount() < 1) continue;
    int32_t column = 0, length = 0, orderFlag = 0;
    tag->KeyColumn(0, &column, &length, &orderFlag);
    for (int32_t p = 0; p < mPredicateCount; ++p) {
      CTavFoxPredicate* q = mPredicates[p];
      if (q->mColumn != column) continue;
      if (IsEquality(q->mKind) && level < 4) {
        level = 4;
        chosen = q;
        mTagIndex = t;
        break;
      }
      if (IsLower(q->mKind) && orderFlag && q->mKind2 != 0 && level == 0) {
        level = 2;
        chosen = q;
        mTagIndex = t;
      }
    }
  }
  if (!chosen) return;

  mScanFlags |= kTavFoxScanIndex;
  chosen->mWeight = 0;
  mRangeMode = level == 4 ? 0 : RangeMode(chosen->mKind, chosen->mKind2);
  // Further key columns narrow the key only while each is bound by an
  // equality: a gap would seek with a blank value for the unbound column.
  mKeyParts = 1;
  CTavCdxTag* tag = mTags[mTagIndex];
  for (int32_t k = 1; k < tag->KeyColumnCount(); ++k) {
    int32_t column = 0, length = 0, orderFlag = 0;
    tag->KeyColumn(k, &column, &length, &orderFlag);
    CTavFoxPredicate* bound = nullptr;
    for (int32_t p = 0; p < mPredicateCount && !bound; ++p) {
      if (mPredicates[p]->mColumn == column && IsEquality(mPredicates[p]->mKind)) bound = mPredicates[p];
    }
    if (!bound) break;
    bound->mWeight = 0;
    ++mKeyParts;
  }
  const uint32_t rowBytes = uint32_t(sizeof(CTavValue*)) * uint32_t(mColumnCount);
  mLowKeyRow = static_cast<CTavValue**>(TavAlloc(rowBytes));
  std::memcpy(mLowKeyRow, mTypes, rowBytes);
  if (mRangeMode != 0) {
    mHighKeyRow = static_cast<CTavValue**>(TavAlloc(rowBytes));
    std::memcpy(mHighKeyRow, mTypes, rowBytes);
  }
}

// --- Open and close ---------------------------------------------------------------------

int CTavFoxDataCursor::Open() {
  return TavGuarded([&] {
    ReleaseLock();
    mStay = 0;
    mRecnoList.ClearRecordNumbers();
    int widen = 0;
    for (int32_t i = 0; i < mPredicateCount; ++i) {
      if (!mPredicates[i]->Prepare(mConditions, mLowKeyRow, mHighKeyRow, &widen)) {
        mRecno = kTavFoxAtEnd;
        return 1;
      }
    }
    if (mScanFlags & kTavFoxScanIndex) {
      int32_t mode = mRangeMode;
      if (widen && mode == 1) mode = 2;
      if (widen && mode == 3) mode = 4;
      mTags[mTagIndex]->Seek(mLowKeyRow, mHighKeyRow, mKeyParts, mode, &mRecnoList);
      // Index entries of records that the count does not hold (a writer
      // that died between its record and its count) are skipped.
      mIndexLimit = uint32_t(mTable->GetRowCount());
    }
    mRecno = kTavFoxBeforeFirst;
    mBufferPos = mPerRead - 1;
    mBlockStart = -1;
    ForgetMarks();
    return 1;
  });
}

int CTavFoxDataCursor::Close() {
  return TavGuarded([&] {
    ReleaseLock();
    mRecno = kTavFoxAtEnd;
    mStay = 0;
    ForgetMarks();
    return 1;
  });
}

void CTavFoxDataCursor::ReleaseLock() {
  if (!(mScanFlags & kTavFoxScanLocked)) return;
  mScanFlags &= ~kTavFoxScanLocked;
  const int32_t recno = mLockedRecno;
  mLockedRecno = -1;
  mTable->UnlockRecord(uint32_t(recno));
}

void CTavFoxDataCursor::LockCurrent() {
  mTable->LockRecord(uint32_t(mRecno));
  if (mFlags & kTavFoxLock) {
    mScanFlags |= kTavFoxScanLocked;
    mLockedRecno = int32_t(mRecno);
  }
}

// --- Fetch ------------------------------------------------------------------------------

int32_t CTavFoxDataCursor::CheckRecord(const uint8_t* record) {
  if (record[0] == kTavFoxDbfEndMark) return -1;
  if (record[0] == kTavFoxDeletedMark) return 0;
  for (int32_t i = 0; i < mPredicateCount; ++i) {
    if (!mPredicates[i]->Test(record)) return 0;
  }
  return 1;
}

int32_t CTavFoxDataCursor::ReadBlock(int32_t count) {
  // Records past the header's count are not the table's yet (or any more).
  const int64_t limit = int64_t(uint32_t(mTable->GetRowCount())) - mRecno;
  const int32_t wanted = limit < count ? (limit > 0 ? int32_t(limit) : 0) : count;
  const int32_t got = wanted > 0 ? mTable->ReadRecords(uint32_t(mRecno), wanted, Current()) : 0;
  if (got < count) Current()[int64_t(got) * mRecordLength] = kTavFoxDbfEndMark;
  return got;
}

int CTavFoxDataCursor::Fetch() {
  // A fetch runs inside its caller's level (the engine's cursor step): it
  // opens one only when called without any.
  return TavOnFailure(0, [&] {
    const bool index = (mScanFlags & kTavFoxScanIndex) != 0;
    const bool update = (mScanFlags & kTavFoxScanUpdate) != 0;
    const bool blocks = (mScanFlags & kTavFoxScanBlocks) != 0;
    for (;;) {
      if (mRecno == kTavFoxAtEnd) return 0;
      ReleaseLock();
      if (!mStay) {
        if (!index) {
          ++mRecno;
        } else {
          const uint32_t next =
              mRecno == kTavFoxBeforeFirst ? mRecnoList.FirstRecordNumber() : mRecnoList.NextRecordNumber();
          if (next == kTavFoxNoRecNo) {
            mRecno = kTavFoxAtEnd;
            continue;
          }
          mRecno = next;
        }
        ++mBufferPos;
        mStay = 1;
      }
      // Past the count an index entry is stale: skip it, the scan goes on.
      if (index && uint32_t(mRecno) >= mIndexLimit) {
        mStay = 0;
        continue;
      }
      if (update && !blocks) LockCurrent();  // a time-out leaves mStay at 1
      if (mBufferPos >= mPerRead) {
        KeepBlock();
        mBufferPos = 0;
        mBlockStart = mRecno;
        ReadBlock(mPerRead);
      }
      mStay = 0;
      int32_t verdict = CheckRecord(Current());
      if (verdict < 0 && index) {
        // The record went with a shortened file: skip it.
        ReleaseLock();
        continue;
      }
      if (verdict < 0) {
        ReleaseLock();
        mRecno = kTavFoxAtEnd;
        continue;
      }
      if (verdict == 0) continue;
      if (update && blocks) {
        // The block may be stale: the record is read again under its lock.
        mStay = 1;
        LockCurrent();
        const int32_t got = ReadBlock(1);
        mStay = 0;
        verdict = got == 1 ? CheckRecord(Current()) : -1;
        if (verdict < 0) {
          ReleaseLock();
          mRecno = kTavFoxAtEnd;
          continue;
        }
        if (verdict == 0) continue;
      }
      DecodeCurrent();
      return 1;
    }
  }, [](TavConditionCode) {});
}

void CTavFoxDataCursor::DecodeCurrent() {
  // Every predicate tested this record (it passed them all): a numeric one
  // that parsed its field holds the field's number.
  const uint8_t* record = Current();
  int32_t count = 0;
  for (int32_t i = 0; i < mNumPredicateCount; ++i) {
    const CTavFoxNumPredicate* p = mNumPredicates[i];
    if (p->mParsedRecord == record)
      mParsedFields[count++] = TavFoxParsedField{p->mColumn, p->mParsed, p->mParsedConsumed};
  }
  mTable->DecodeRecord(mBound, record, mParsedFields, count);
}

// --- Marks ------------------------------------------------------------------------------

void CTavFoxDataCursor::KeepBlock() {
  if (!mMarking || !(mScanFlags & kTavFoxScanBlocks) || mBlockStart < 0 || mKept > kTavFoxKeptBlocks) return;
  const size_t bytes = size_t(mPerRead) * size_t(mRecordLength) + 1;
  uint8_t* copy = mSpareCount > 0 ? mSpareBlocks[--mSpareCount] : nullptr;
  if (!copy) copy = static_cast<uint8_t*>(TavAlloc(uint32_t(bytes)));
  if (!copy) return;  // the raise returned: marks past this block fail
  std::memcpy(copy, mBuffer, bytes);
  mKeptBlocks[mKept].mStart = mBlockStart;
  mKeptBlocks[mKept].mBytes = copy;
  ++mKept;
}

void CTavFoxDataCursor::DropKept(TavFoxKeptBlock& block) {
  if (block.mBytes && mSpareCount < kTavFoxKeptBlocks + 1) {
    mSpareBlocks[mSpareCount++] = block.mBytes;
  } else {
    TavFree(block.mBytes);
  }
  block.mBytes = nullptr;
}

int CTavFoxDataCursor::Mark(int64_t* mark) {
  if (!mark || (mScanFlags & kTavFoxScanUpdate) || mStay || mKept > kTavFoxKeptBlocks) return 0;
  mMarking = true;
  if (mRecno == kTavFoxAtEnd) {
    *mark = 0;
  } else if (mRecno == kTavFoxBeforeFirst) {
    *mark = 1;
  } else if (mScanFlags & kTavFoxScanIndex) {
    *mark = int64_t(mRecnoList.ReadCount()) + 1;
  } else {
    *mark = mRecno + 2;
  }
  return 1;
}

int CTavFoxDataCursor::Reseek(int64_t mark) {
  if (mark < 0 || (mScanFlags & kTavFoxScanUpdate)) return 0;
  if (mark == 0) {
    mRecno = kTavFoxAtEnd;
  } else if (mark == 1) {
    mRecno = kTavFoxBeforeFirst;
    mBufferPos = mPerRead - 1;
    mBlockStart = -1;
  } else if (mScanFlags & kTavFoxScanIndex) {
    uint32_t last = 0;
    if (mark - 1 > int64_t(UINT32_MAX) || !mRecnoList.SeekRead(uint32_t(mark - 1), &last)) return 0;
    mRecno = int64_t(last);
    if (!DecodeAgain()) return 0;
  } else if (!(mScanFlags & kTavFoxScanBlocks)) {
    mRecno = mark - 2;
    if (!DecodeAgain()) return 0;
  } else {
    // The record's block as it was read: the buffer's, or one kept.
    const int64_t recno = mark - 2;
    if (mBlockStart < 0 || recno < mBlockStart || recno >= mBlockStart + mPerRead) {
      int32_t i = mKept - 1;
      while (i >= 0 && !(recno >= mKeptBlocks[i].mStart && recno < mKeptBlocks[i].mStart + mPerRead)) --i;
      if (i < 0) return 0;
      std::memcpy(mBuffer, mKeptBlocks[i].mBytes, size_t(mPerRead) * size_t(mRecordLength) + 1);
      mBlockStart = mKeptBlocks[i].mStart;
    }
    mRecno = recno;
    mBufferPos = int32_t(recno - mBlockStart);
    // The row's values as its fetch decoded them (a positioned change reads
    // them).
    mTable->DecodeRecord(mBound, Current());
  }
  // The blocks after the buffer's are read again when the scan gets there.
  int32_t kept = 0;
  for (int32_t i = 0; i < mKept; ++i) {
    if (mBlockStart >= 0 && mKeptBlocks[i].mStart < mBlockStart) {
      mKeptBlocks[kept++] = mKeptBlocks[i];
    } else {
      DropKept(mKeptBlocks[i]);
    }
  }
  for (int32_t i = kept; i < mKept; ++i) mKeptBlocks[i] = TavFoxKeptBlock();
  mKept = kept;
  mStay = 0;
  return 1;
}

int CTavFoxDataCursor::DecodeAgain() {
  mBufferPos = 0;
  if (ReadBlock(1) != 1) return 0;
  mTable->DecodeRecord(mBound, Current());
  return 1;
}

void CTavFoxDataCursor::ForgetMarks() {
  for (int32_t i = 0; i < mKept; ++i) {
    DropKept(mKeptBlocks[i]);
    mKeptBlocks[i] = TavFoxKeptBlock();
  }
  mKept = 0;
  mMarking = false;
}

// --- Changes ----------------------------------------------------------------------------

void CTavFoxDataCursor::LockForChange() {
  if (mScanFlags & (kTavFoxScanUpdate | kTavFoxScanLocked)) return;
  LockCurrent();
  // The record may have changed since it was read without a lock: the
  // change starts from what is there now (its old keys above all).
  if (ReadBlock(1) != 1 || Current()[0] == kTavFoxDbfEndMark || Current()[0] == kTavFoxDeletedMark) {
    ReleaseLock();
    TavRaise(kTavErrBadArguments);
  }
}

int CTavFoxDataCursor::UpdateRow(CTavPtrArray* row) {
  if (mRecno < 0) return TavRaise(kTavErrBadArguments);
  return TavGuarded([&] {
    LockForChange();
    return mTable->UpdateRecord(uint32_t(mRecno), row, Current());
  });
}

int CTavFoxDataCursor::DeleteRow() {
  if (mRecno < 0) return TavRaise(kTavErrBadArguments);
  return TavGuarded([&] {
    LockForChange();
    mTable->DeleteRecord(uint32_t(mRecno));
    Current()[0] = kTavFoxDeletedMark;
    return 1;
  });
}
