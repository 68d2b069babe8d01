// Paradox driver: cursors on tables open in the companion.
#include "drivers/pdx/cursor.h"

#include <memory>

#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/table.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "drivers/common/drvcommon.h"
#include "tav/values/char.h"
#include "tav/values/value.h"

namespace {

// Statuses that end a fetch: no record, the end, no current record.
bool IsEnd(int16_t status) { return status == 105 || status == 101 || status == 89; }
// ReadRecord hands this status on as its own result, so it has to differ from 0 (no more records)
// and 1 (record read).
constexpr int16_t kStatusRecordLocked = 9;

// The operator code of request 8 for a condition kind; -1 for none.
int32_t OperatorOf(int32_t kind) {
  // Codes 3 to 6 are the ordering comparisons. OpenInCompanion and TestRow recognise them by
  // range, so renumbering one here means changing both.
  switch (kind) {
    case kTavDrvCondEqual: return 0;
    case kTavDrvCondIsNull: return 1;
    case kTavDrvCondNotEqual: return 2;
    case kTavDrvCondLess: return 3;
    case kTavDrvCondLessEqual: return 4;
    case kTavDrvCondGreater: return 5;
    case kTavDrvCondGreaterEqual: return 6;
    default: return -1;
  }
}

bool IsText(const CTavValue* v) { return v->TypeCode() == kTavTypeChar || v->TypeCode() == kTavTypeVarchar; }

// A value's text without its trailing blanks.
CTavUcStr Trimmed(const CTavValue* v) {
  CTavUcStr text;
  v->GetString(&text);
  int32_t n = text.Length();
  while (n > 0 && text.Text()[n - 1] == u' ') --n;
  // Only the first n characters are taken: "ab" with two trailing blanks gives n = 2, a text of
  // blanks alone gives n = 0.
  CTavUcStr out;
  out.Assign(text, n);
  return out;
}

// Null when the condition has no value or holds something other than a CTavValue; callers test for
// it.
CTavValue* ValueOf(CTavColumnCond* cond) { return dynamic_cast<CTavValue*>(cond->mValue); }

}  // namespace

// Sets up local state only. OpenInCompanion must succeed before Open, which insists on the handle
// it obtains. Reading with locks takes both the for-update intent and a table that locks records.
CTavPdxCursor::CTavPdxCursor(CTavPdxTable* table, int32_t intent, CTavColumnCondList* conditions)
    : mLink(table->Link()),
      mTable(table),
      mForm(table->Form()),
      mFlags(table->LocksRecords() ? kTavPdxLockBeforeUpdate : 0),
      mColumnCount(table->ColumnCount()),
      mForUpdate(intent != kTavDbmsReadOnly),
      mLockOnRead(intent == kTavDbmsForUpdate),
      mConditions(conditions),
      mBound(static_cast<size_t>(table->ColumnCount()), nullptr),
      mLockRetries(table->LockRetries()) {}

CTavPdxCursor::~CTavPdxCursor() {
  // Close raises again when the last record could not be written, and that must not leave a
  // destructor.
  TavQuietly([&] { Close(); });
}

// Sorts each condition into a mode: tested by the companion, IS NULL, or tested here by TestRow.
// Only column and operator go out now; the values follow at each Open, so one cursor can be opened
// again with other values.
void CTavPdxCursor::OpenInCompanion() {
  const int32_t n = mConditions ? mConditions->Count() : 0;
  const std::vector<int32_t>& types = mTable->Types();
  // Mode 0 stays on a comparison that has no value, and Open takes it to mean that no row can
  // match.
  mModes.assign(static_cast<size_t>(n), 0);
  std::vector<uint8_t> pairs;
  for (int32_t i = 0; i < n; ++i) {
    CTavColumnCond* cond = mConditions->Get(i);
    const int32_t op = OperatorOf(cond->mOperator);
    if (op < 0) {
      TavPdxRaiseDiag(kTavPdxDiagRequest, 12, "Unsupported condition type");
      return;
    }
    if (cond->mColumn < 0 || cond->mColumn >= mColumnCount) TavRaise(kTavErrIndexRange);
    mTable->CheckServed(cond->mColumn);
    const CTavValue* value = ValueOf(cond);
    uint8_t mode = kTavPdxModeSent;
    if (!value) {
      // Without a value only IS NULL can hold; any other makes the cursor
      // empty at its Open.
      if (op != 1) continue;
      mode = kTavPdxModeIsNull;
    } else if (IsText(value) && op >= 3) {
      // The collation orders texts, the companion compares bytes: tested
      // here.
      if (types[static_cast<size_t>(cond->mColumn)] != kTavPdxColChar) {
        TavPdxRaiseDiag(kTavPdxDiagRequest, 11, "Unsupported data type in condition");
        return;
      }
      // The operator code itself becomes the mode, and the condition is left out of the pairs, so
      // the companion returns rows that TestRow must still filter.
      mModes[static_cast<size_t>(i)] = static_cast<uint8_t>(op);
      continue;
    } else if (op == 1) {
      // With this mode Open neither sends the value that came along nor lets a NULL in it empty
      // the cursor.
      mode = kTavPdxModeIsNull;
    } else if (!IsText(value) && (value->TypeCode() < kTavTypeNumeric || value->TypeCode() > kTavTypeDatetime)) {
      TavPdxRaiseDiag(kTavPdxDiagRequest, 11, "Unsupported data type in condition");
      return;
    }
    mModes[static_cast<size_t>(i)] = mode;
    // Columns count from 1 in the request: column 0 here is sent as 1.
    pairs.push_back(static_cast<uint8_t>(cond->mColumn + 1));
    pairs.push_back(static_cast<uint8_t>(op));
  }
  CTavPdxExchange x(mLink);
  x.Begin(mTable->Handle());
  x.PutU8(mForUpdate ? 'Y' : 'N');
  // Two bytes per condition, so 4 bytes in pairs announce 2 conditions.
  x.PutU16(static_cast<uint16_t>(pairs.size() / 2));
  x.PutBytes(pairs.data(), static_cast<int32_t>(pairs.size()));
  x.Send(kTavPdxReqOpenCursor);
  mHandle = x.GetU32();
  // Set only once the reply gave a handle; a failure before this keeps Open from using mHandle.
  mHasHandle = true;
}

int CTavPdxCursor::Open() {
  if (mState == 1) return 0;
  if (!mHasHandle) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    // Worked out afresh at each Open, because the condition values may have changed since the last
    // one.
    mEmpty = false;
    const int32_t n = mConditions ? mConditions->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
      CTavColumnCond* cond = mConditions->Get(i);
      const CTavValue* value = ValueOf(cond);
      const uint8_t mode = mModes[static_cast<size_t>(i)];
      // A comparison with NULL holds for no row, so the cursor opens without a start request and
      // Fetch answers 0 at once. IS NULL is exempt.
      if (mode != kTavPdxModeIsNull && (!value || value->IsNull() || mode == 0)) mEmpty = true;
    }
    if (!mEmpty) {
      CTavPdxExchange x(mLink);
      x.Begin(mHandle);
      for (int32_t i = 0; i < n; ++i) {
        // Values go out in the order of the pairs OpenInCompanion sent, and without column numbers
        // of their own. Conditions tested here and IS NULL must be skipped, or later values would
        // be matched to the wrong pair.
        if (mModes[static_cast<size_t>(i)] != kTavPdxModeSent) continue;
        CTavColumnCond* cond = mConditions->Get(i);
        TavPdxEncodeValue(&x, mTable->Types()[static_cast<size_t>(cond->mColumn)], ValueOf(cond), mForm);
      }
      x.Send(kTavPdxReqStartCursor);
    }
    // Reached only when the start request went through, so a failed Open can be tried again.
    mState = 1;
    return 1;
  });
}

void CTavPdxCursor::SendHandle(uint32_t code) {
  CTavPdxExchange x(mLink);
  x.Begin(mHandle);
  x.Send(code);
}

int CTavPdxCursor::Close() {
  if (mState != 1) return 1;
  TavConditionCode failed = 0;
  // A failed write of the last record is kept in `failed` and raised at the end, so the
  // companion's cursor is still ended and the state still changes.
  TavTry(
      [&] {
        FlushRecord();
        return 1;
      },
      [&](TavConditionCode code) { return failed = code, 0; });
  TavQuietly([&] { SendHandle(kTavPdxReqEndCursor); });
  mState = 2;
  // A lock wait belongs to this run of the cursor; left set, the first Fetch after a new Open
  // would skip its plain read.
  mFlags &= ~kTavPdxLockPending;
  if (failed) return TavRaise(failed);
  return 1;
}

int CTavPdxCursor::BindColumn(int32_t column, CTavValue* value) {
  if (column < 0 || column >= mColumnCount)
    return TavPdxRaiseDiag(kTavPdxDiagRequest, 13, "Invalid column number");
  mTable->CheckServed(column);
  // The pointer is kept and written by later fetches, so the value must outlive them or be unbound
  // with null, which Deliver skips.
  mBound[static_cast<size_t>(column)] = value;
  return 1;
}

// Returns 1 with the record in *row, 0 at the end, or kStatusRecordLocked, which only the locking
// read gives.
int CTavPdxCursor::ReadRecord(uint32_t code, TavPdxRow* row) {
  CTavPdxExchange x(mLink);
  x.Begin(mHandle);
  // Sent unchecked because end and lock statuses are ordinary results here; the remaining ones go
  // through TavPdxCheckStatus below.
  const int16_t status = x.SendUnchecked(code);
  if (IsEnd(status)) return 0;
  if (code == kTavPdxReqLockFetch && status == kStatusRecordLocked) return kStatusRecordLocked;
  TavPdxCheckStatus(mLink->Data(), x.ReplyLength());
  CTavPdxReader r = x.Rest();
  TavPdxDecodeRecord(&r, mColumnCount, mForm, mLink, mHandle, row);
  return 1;
}

// Applies just the text comparisons the companion was not given; conditions with other modes are
// passed over.
bool CTavPdxCursor::TestRow(const TavPdxRow& row) const {
  const int32_t n = mConditions ? mConditions->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t mode = mModes[static_cast<size_t>(i)];
    if (mode < 3 || mode > 6) continue;
    CTavColumnCond* cond = mConditions->Get(i);
    const CTavValue* value = row[static_cast<size_t>(cond->mColumn)].get();
    const CTavValue* against = ValueOf(cond);
    // NULL on either side fails the comparison, as it does for the conditions checked in Open.
    if (!value || value->IsNull() || !against || against->IsNull()) return false;
    const CTavUcStr a = Trimmed(against), b = Trimmed(value);
    // The condition's value is the left operand, so the signs look reversed: for a column "abc"
    // less than "abd", c is positive and mode 3 accepts the row.
    const int32_t c = TavCollCompareNoPad(mForm.mCollation, a.Length() ? a.Text() : u"", b.Length() ? b.Text() : u"");
    bool ok = false;
    switch (mode) {
      case 3: ok = c > 0; break;
      case 4: ok = c >= 0; break;
      case 5: ok = c < 0; break;
      default: ok = c <= 0; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Copies the row into the bound values and makes it the current record. Unbound columns are kept
// too, since an update sends the whole record.
void CTavPdxCursor::Deliver(TavPdxRow* row) {
  for (int32_t i = 0; i < mColumnCount; ++i) {
    CTavValue* bound = mBound[static_cast<size_t>(i)];
    if (!bound) continue;
    const CTavValue* value = (*row)[static_cast<size_t>(i)].get();
    const int32_t t = bound->TypeCode();
    bool ok = false;
    if (t == kTavTypeChar || t == kTavTypeVarchar || (t >= kTavTypeNumeric && t <= kTavTypeDouble))
      ok = true;
    else if (t == kTavTypeDatetime)
      ok = bound->DatetimeCode() == kTavDtDate;
    else if (t == kTavTypeOpaque)
      ok = dynamic_cast<CTavPdxBlob*>(bound) != nullptr;
    if (!ok) {
      TavPdxRaiseDiag(kTavPdxDiagRequest, 10, "Unsupported data type");
      return;
    }
    if (value->IsNull())
      bound->SetNull();
    else
      bound->Assign(value);
  }
  // Comes last: a refused type leaves mCurrent empty, and the cursor then counts as not
  // positioned.
  mCurrent = std::move(*row);
}

// Finishes with the current record before the cursor moves or closes. UpdateRow only changes
// memory; this is where the change is sent.
void CTavPdxCursor::FlushRecord() {
  const uint32_t flags = mFlags;
  TavOnFailure(
      0,
      [&] {
        // A changed record gets the update request alone; the unlock is for a record that was
        // locked but not changed.
        if (flags & kTavPdxCurrentChanged) {
          std::vector<CTavValue*> values;
          for (auto& v : mCurrent) values.push_back(v.get());
          CTavPdxExchange x(mLink);
          x.Begin(mHandle);
          TavPdxEncodeRecord(&x, mTable->Types(), values.data(), mForm, false);
          x.Send(kTavPdxReqUpdate);
        } else if (flags & kTavPdxCurrentLocked) {
          SendHandle(kTavPdxReqUnlock);
        }
        return 0;
      },
      [&](TavConditionCode) {
        // The record and its flags are dropped on failure as well, so the next Fetch or Close does
        // not send the same change again.
        mSpare = std::move(mCurrent);
        mCurrent.clear();
        mFlags &= ~(kTavPdxCurrentLocked | kTavPdxCurrentChanged);
      });
  // Its values serve the next row.
  mSpare = std::move(mCurrent);
  // CheckPositioned reads an empty mCurrent as no position, and a move alone does not promise an
  // empty vector.
  mCurrent.clear();
  mFlags &= ~(kTavPdxCurrentLocked | kTavPdxCurrentChanged);
}

int CTavPdxCursor::Fetch() {
  if (mState != 1 || mEmpty) return 0;
  return TavOnFailure(
      0,
      [&]() -> int {
        FlushRecord();
        TavPdxRow row = std::move(mSpare);
        mSpare.clear();
        for (;;) {
          // A pending lock means the last Fetch already moved to this record but could not lock
          // it. Another plain read would skip the record, so only the locking read is repeated.
          if (!(mFlags & kTavPdxLockPending)) {
            if (!ReadRecord(kTavPdxReqFetch, &row)) return 0;
            if (!TestRow(row)) continue;
            if (!mLockOnRead || !(mFlags & kTavPdxLockBeforeUpdate)) {
              Deliver(&row);
              return 1;
            }
          }
          // The lock waits release the link between tries, so other
          // connections go on meanwhile.
          int read = ReadRecord(kTavPdxReqLockFetch, &row);
          // With mLockRetries at 3 the record is tried four times at most, the first try included.
          for (int32_t left = mLockRetries; read == kStatusRecordLocked && left > 0; --left) {
            mLink->Wait(1);
            read = ReadRecord(kTavPdxReqLockFetch, &row);
          }
          if (read == 0) return 0;
          if (read == kStatusRecordLocked) {
            mFlags |= kTavPdxLockPending;
            return TavRaise(kTavPdxErrRecordLocked);
          }
          mFlags &= ~kTavPdxLockPending;
          mFlags |= kTavPdxCurrentLocked;
          // The locking read brought the record anew, and it may have changed since the plain
          // read, so the conditions are tested again.
          if (TestRow(row)) {
            Deliver(&row);
            return 1;
          }
          // The companion lets the lock go with the next read.
          mFlags &= ~kTavPdxCurrentLocked;
        }
      },
      [&](TavConditionCode) {
        // Covers a failure after the lock was taken, such as a bound type Deliver refuses.
        // kTavPdxLockPending is left alone, so the next Fetch retries the same record.
        if (mFlags & kTavPdxCurrentLocked) TavQuietly([&] { SendHandle(kTavPdxReqUnlock); });
        mFlags &= ~(kTavPdxCurrentLocked | kTavPdxCurrentChanged);
      });
}

void CTavPdxCursor::CheckPositioned() const {
  // mCurrent is empty before the first Fetch, after the end, after a failed Fetch and after
  // DeleteRow.
  if (mState != 1 || mCurrent.empty()) TavRaise(0x2400);
  if (!mForUpdate) TavRaise(0x2404);
}

int CTavPdxCursor::UpdateRow(CTavPtrArray* row) {
  if (!row) return TavRaise(kTavErrNullArgument);
  CheckPositioned();
  // The new values are made apart and taken only when every column took
  // its value: a refused change leaves the record, and a change made
  // before it, as they were.
  std::vector<std::unique_ptr<CTavValue>> next(static_cast<size_t>(mColumnCount));
  bool changed = false;
  // A row shorter than the table leaves the remaining columns as they are, as does an entry that
  // is no CTavValue.
  for (int32_t i = 0; i < mColumnCount && i < row->Count(); ++i) {
    const auto* value = dynamic_cast<const CTavValue*>(row->Get(i));
    if (!value) continue;
    const CTavValue* current = mCurrent[static_cast<size_t>(i)].get();
    mTable->CheckServed(i);
    if (const auto* blob = dynamic_cast<const CTavPdxBlob*>(current)) {
      // The record forms carry no BLOB bytes, and their "*" keeps a BLOB:
      // only the row's own BLOB can stay, and a NULL one stay NULL.
      const auto* own = dynamic_cast<const CTavPdxBlob*>(value);
      const bool same = value->IsNull() ? current->IsNull() != 0
                                        : own && !current->IsNull() && own->Link() == blob->Link() &&
                                              own->Cursor() == blob->Cursor() && own->Column() == blob->Column() &&
                                              own->NativeCode() == blob->NativeCode();
      if (!same) return TavPdxRaiseDiag(kTavPdxDiagRequest, 10, "Unsupported data type");
      continue;
    }
    // Assigning into a clone of the current value keeps the column's own type and lets the result
    // be compared with the old text.
    std::unique_ptr<CTavValue> made(current->Clone());
    if (value->IsNull()) {
      // Setting a value to NULL is a change like any other.
      if (current->IsNull()) continue;
      made->SetNull();
    } else {
      if (!made->Assign(value)) return TavPdxRaiseDiag(kTavPdxDiagRequest, 10, "Unsupported data type");
      CTavUcStr before, after;
      current->GetString(&before);
      made->GetString(&after);
      // An equal text is no change; if every column ends here, no update is sent.
      if (!current->IsNull() && before.Compare(after) == 0) continue;
    }
    next[static_cast<size_t>(i)] = std::move(made);
    changed = true;
  }
  for (size_t i = 0; i < next.size(); ++i)
    if (next[i]) mCurrent[i] = std::move(next[i]);
  // The flag is only ever set here, so a call that changes nothing keeps an earlier change waiting
  // to be written.
  if (changed) mFlags |= kTavPdxCurrentChanged;
  return 1;
}

int CTavPdxCursor::DeleteRow() {
  CheckPositioned();
  // Record and flags go before the request, so a change made by UpdateRow is discarded and, even
  // if the delete fails, no later flush sends it.
  mCurrent.clear();
  mFlags &= ~(kTavPdxCurrentLocked | kTavPdxCurrentChanged);
  SendHandle(kTavPdxReqDelete);
  return 1;
}
