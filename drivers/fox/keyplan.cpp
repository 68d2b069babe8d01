// FoxPro driver: key plans, the sorted (key, record number) rows from which a
// tag is bulk-built.
#include "drivers/fox/keyplan.h"

#include <cstring>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"

CTavFoxKeyPlan::CTavFoxKeyPlan() = default;
CTavFoxKeyPlan::~CTavFoxKeyPlan() = default;

int CTavFoxKeyPlan::Prepare(CTavFoxIndexExpr* expression) {
  // Only a compiled expression has a result type.
  if (!expression || expression->ResultType() == 0) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  mRows.reset();
  mInserting = false;
  mExpression = expression;
  mNumericKey = expression->IsNumericKey();
  if (mNumericKey) {
    mKeyBits = 0;
    mKeyValue.reset(new CTavDouble());
  } else {
    // Keys are stored at their full byte size, padded as the tag pads them,
    // so that the row order is the tag's byte order.
    mKeyBits = expression->KeyByteSize() * 8;
    auto* bits = new CTavBit(uint32_t(mKeyBits));
    bits->SetVarying();
    mKeyValue.reset(bits);
  }
  mRecnoValue.reset(new CTavInteger());

  CTavColDscList columns(2);
  columns.At(0).SetType(mKeyValue.get());
  columns.At(1).SetType(mRecnoValue.get());
  auto rows = std::make_unique<CTavRowList>();
  if (!rows->SetColumns(CTavUcStr(""), columns) || !rows->BeginInsert()) {
    TavRaise(kTavErrNoMemory);
    return 0;
  }
  mRows = std::move(rows);
  mInserting = true;
  return 1;
}

int CTavFoxKeyPlan::Add(uint32_t recno, CTavValue* const* values) {
  if (!mInserting || !mRows || !mExpression || recno >= 0x7FFFFFFFu) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  mRecnoValue->SetLong(int32_t(recno + 1));
  mExpression->ComputeKey(values, 0, kTavFoxKeyOfValues, &mKeyHolder);
  if (mNumericKey) {
    // -0 and +0 are one key; the sortable byte form would tell them apart.
    const double number = mKeyHolder.mNumber == 0 ? 0.0 : mKeyHolder.mNumber;
    mKeyValue->SetDouble(number);
  } else {
    const int32_t size = mKeyBits / 8;
    int32_t used = mKeyHolder.mByteCount;
    if (used < 0) used = 0;
    if (used > size) used = size;
    std::memset(mKeyHolder.mBytes + used, mExpression->KeyPadByte(), size_t(size - used));
    int32_t stored = 0;
    mKeyValue->SetBinary(mKeyHolder.mBytes, mKeyBits, &stored);
  }
  CTavPtrArray row(2);
  row.Set(0, mKeyValue.get());
  row.Set(1, mRecnoValue.get());
  return mRows->InsertRow(row);
}

int CTavFoxKeyPlan::Finish() {
  if (!mInserting || !mRows) return 1;
  mInserting = false;
  mRows->EndInsert();
  const int32_t count = mRows->RowCount();
  if (count > 0) {
    // The sorter is not stable: the record number decides between equal
    // keys, as the bulk build needs strictly ascending (key, record number).
    CTavSortSpecList spec(2);
    spec.Set(0, 0, 1);
    spec.Set(1, 1, 1);
    mRows->Sort(&spec, kTavSortByCaller);
    const int32_t sorted = mRows->CTavSorter::Sort(0, count - 1);
    mRows->EndSort();
    if (!sorted) {
      TavRaise(kTavErrNoMemory);
      return 0;
    }
  }
  return 1;
}

int32_t CTavFoxKeyPlan::RowCount() const { return mRows ? mRows->RowCount() : 0; }
