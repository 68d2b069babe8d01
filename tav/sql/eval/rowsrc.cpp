// Expression and query evaluation: the row-source base (definition,
// current-row values, the defaults of every source) and the statement's
// numbered table of row sources.
#include "tav/sql/eval/rowsrc.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/colref.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

// Deletes the value objects an array points at, then the array.
void DeleteValues(CTavPtrArray* values) {
  // Both the destructor and ClearValues may pass null, since a source has no array until
  // SetColumns or MakeAllValues creates one. Slots still empty need no test below, as deleting
  // null does nothing.
  if (!values) return;
  for (int32_t i = 0; i < values->Count(); ++i) delete values->Get(i);
  delete values;
}

}  // namespace

// --- CTavRowSrc -----------------------------------------------------------------

CTavRowSrc::CTavRowSrc() : mBound(new CTavList()) {}

// mContext is absent from this list because the source only borrows the execution context.
CTavRowSrc::~CTavRowSrc() {
  delete mColumns;
  delete mOrigins;
  delete mInner;
  delete mRestrictions;
  DeleteValues(mValues);
  delete mBound;
}

int CTavRowSrc::IsUpdatable() { return 0; }

int CTavRowSrc::Open(CTavColumnCondList* restrictions) {
  // The source took ownership even though the base cannot open.
  delete restrictions;
  return 0;
}

// A derived source overrides just the operations it supports, so callers must read 0 or null here
// as "not available". Only Kind and Copy have no default.
int CTavRowSrc::Rewind() { return 0; }
int CTavRowSrc::Close() { return 0; }
int CTavRowSrc::First() { return 0; }
int CTavRowSrc::Next() { return 0; }
int CTavRowSrc::Fetch() { return 0; }
CTavValue* CTavRowSrc::GetValue(int32_t) { return nullptr; }
int32_t CTavRowSrc::RowCount() { return 0; }
int CTavRowSrc::BeginInsert() { return 0; }
int CTavRowSrc::EndInsert() { return 0; }
int CTavRowSrc::InsertRow(CTavPtrArray*) { return 0; }
int CTavRowSrc::DeleteCurrent() { return 0; }
int CTavRowSrc::UpdateCurrent(CTavPtrArray*) { return 0; }
// The mark is left unwritten, so a caller may use it only after an answer of 1.
int CTavRowSrc::Mark(int64_t*) { return 0; }
int CTavRowSrc::Reseek(int64_t) { return 0; }
void CTavRowSrc::ForgetMarks() {}
CTavIndexDscList* CTavRowSrc::Indexes() { return nullptr; }

// Set the columns before binding any. The bound list survives this call but the values do not, and
// BindColumn makes no value for a reference it already holds. Passing the current list again keeps
// the list and still empties the values.
void CTavRowSrc::SetColumns(CTavColDscList* columns) {
  if (mColumns != columns) delete mColumns;
  mColumns = columns;
  ClearValues();
  if (columns) mValues = new CTavPtrArray(columns->Count());
}

void CTavRowSrc::SetTableName(const CTavNodeTableName& name) { mTableName = name; }

void CTavRowSrc::SetCorrelationName(const CTavIdent& name) { mCorrelationName = name; }

void CTavRowSrc::SetInnerNames(CTavList* origins, CTavList* inner) {
  // The pointer comparisons let a caller pass back a list the source already holds without having
  // it deleted under it.
  if (origins != mOrigins) delete mOrigins;
  mOrigins = origins;
  if (inner != mInner) delete mInner;
  mInner = inner;
}

const CTavIdent* CTavRowSrc::ColumnOrigin(int32_t column) const {
  if (!mOrigins || column < 0) return nullptr;
  auto* name = static_cast<const CTavIdent*>(mOrigins->At(column));
  // An empty name marks a column of no single table; it is turned into null so that callers have
  // one case to test.
  return name && name->Length() > 0 ? name : nullptr;
}

int CTavRowSrc::HasInnerName(const CTavIdent& name) const {
  if (!mInner || name.Length() == 0) return 0;
  // First and Next keep their position in the list itself, so the loop must not be nested inside
  // another walk of the same list.
  for (CTavObject* item = mInner->First(); item; item = mInner->Next())
    if (*static_cast<CTavIdent*>(item) == name) return 1;
  return 0;
}

// Scans every column, even after a match, to detect ambiguity. With origins A, B, A and all three
// columns named ID, B.ID gives 1, while A.ID finds 0, meets 2 and gives -2.
int32_t CTavRowSrc::FindInnerColumn(const CTavIdent& qualifier, const CTavIdent& name) const {
  if (!mColumns || !mOrigins) return -1;
  int32_t found = -1;
  for (int32_t k = 0; k < mColumns->Count(); ++k) {
    const CTavIdent* origin = ColumnOrigin(k);
    // A column without an origin is skipped, so a common column of NATURAL or USING cannot be
    // reached through a qualifier.
    if (!origin || !(*origin == qualifier) || !(mColumns->At(k).Name() == name)) continue;
    if (found >= 0) return -2;
    found = k;
  }
  return found;
}

void CTavRowSrc::CopyInnerNames(const CTavRowSrc& other) {
  // Both clones exist before SetInnerNames deletes anything, so a failure in the second one leaves
  // the present lists intact.
  std::unique_ptr<CTavList> origins(other.mOrigins ? other.mOrigins->Clone() : nullptr);
  std::unique_ptr<CTavList> inner(other.mInner ? other.mInner->Clone() : nullptr);
  SetInnerNames(origins.release(), inner.release());
}

int CTavRowSrc::BindColumn(CTavNodeColumnRefExec* ref) {
  if (!ref) return 0;
  // Source and column number together identify a reference. An expression that reads the same
  // column twice therefore shares one value object, and the second call changes nothing.
  for (CTavObject* item = mBound->First(); item; item = mBound->Next()) {
    auto* bound = static_cast<CTavNodeColumnRefExec*>(item);
    if (bound->SourceNumber() == ref->SourceNumber() &&
        bound->ColumnNumber() == ref->ColumnNumber())
      return 1;
  }
  // The list gets a clone, so the caller keeps ownership of its own reference.
  std::unique_ptr<CTavNodeColumnRefExec> copy(ref->Clone());
  const int32_t column = ref->ColumnNumber();
  // A column number outside the list gets no value (nothing to read it
  // from); the reference is still recorded as bound.
  if (mColumns && column >= 0 && column < mColumns->Count())
    MakeValue(column, mColumns->At(column).Type());
  // Ownership passes to the list only when Append succeeds; otherwise the unique_ptr still deletes
  // the clone.
  if (mBound->Append(copy.get())) copy.release();
  return 1;
}

void CTavRowSrc::MakeAllValues() {
  if (!mColumns) return;
  if (!mValues) mValues = new CTavPtrArray(mColumns->Count());
  // Values made earlier by BindColumn are replaced too, so a pointer taken from the array before
  // this call must not be used after it.
  for (int32_t i = 0; i < mColumns->Count(); ++i) MakeValue(i, mColumns->At(i).Type());
}

// The range is checked against the value array, not the column list. The new value is made before
// the old one is deleted, so when none can be made the slot keeps what it had.
void CTavRowSrc::MakeValue(int32_t column, const CTavValue* type) {
  if (!mValues || column < 0 || column >= mValues->Count()) return;
  CTavValue* value = TavNewWorkingValue(type);
  if (!value) return;
  // A slot that already holds a value (MakeAllValues after BindColumn)
  // gives it up, so no value object is orphaned.
  delete mValues->Get(column);
  mValues->Set(column, value);
}

void CTavRowSrc::NullValues() {
  if (!mValues) return;
  // Slots of columns that nobody bound may be empty and are passed over.
  for (int32_t i = 0; i < mValues->Count(); ++i) {
    if (auto* value = static_cast<CTavValue*>(mValues->Get(i))) value->SetNull();
  }
}

void CTavRowSrc::ClearValues() {
  // The member is cleared before the deletion, so it does not point at an array that is being
  // taken apart.
  CTavPtrArray* values = mValues;
  mValues = nullptr;
  DeleteValues(values);
}

int32_t CTavRowSrc::BoundColumnCount() const { return mBound ? mBound->Count() : 0; }

// The context is not copied: this source keeps the one it has, and whoever makes the copy must set
// it where needed.
void CTavRowSrc::CopyFrom(CTavRowSrc& other) {
  if (&other == this) return;
  // Everything is built first, so a condition on the way leaves this
  // source as it was.
  std::unique_ptr<CTavColDscList> columns(other.mColumns ? other.mColumns->Clone() : nullptr);
  // BindColumn walks the bound list without a null test, so a missing list is replaced by an empty
  // one.
  std::unique_ptr<CTavList> bound(other.mBound ? other.mBound->Clone() : new CTavList());
  // DeleteValues as the deleter frees the values already made along with the array if a later step
  // raises.
  std::unique_ptr<CTavPtrArray, void (*)(CTavPtrArray*)> values(nullptr, DeleteValues);
  if (other.mValues) {
    values.reset(new CTavPtrArray(other.mValues->Count()));
    for (int32_t i = 0; i < other.mValues->Count(); ++i) {
      auto* source = static_cast<CTavValue*>(other.mValues->Get(i));
      CTavValue* fresh = TavNewWorkingValue(source);
      // A fresh source has no current row: its values start NULL.
      if (fresh) fresh->SetNull();
      values->Set(i, fresh);
    }
  }
  CTavNodeTableName tableName(other.mTableName);
  std::unique_ptr<CTavList> origins(other.mOrigins ? other.mOrigins->Clone() : nullptr);
  std::unique_ptr<CTavList> inner(other.mInner ? other.mInner->Clone() : nullptr);

  mForUpdate = other.mForUpdate;
  mTableName = tableName;
  // Clearing explicitly makes sure that no qualified name from an earlier definition remains when
  // the other source has none.
  if (!tableName.QualifiedName()) mTableName.SetQualifiedName(nullptr);
  mCorrelationName = other.mCorrelationName;
  SetInnerNames(origins.release(), inner.release());
  delete mColumns;
  mColumns = columns.release();
  delete mBound;
  mBound = bound.release();
  // The old values must go before the next line overwrites the only pointer to them.
  ClearValues();
  mValues = values.release();
  SetRestrictions(nullptr);
  mOpened = 0;
}

void CTavRowSrc::SetRestrictions(CTavColumnCondList* restrictions) {
  if (restrictions == mRestrictions) return;
  delete mRestrictions;
  mRestrictions = restrictions;
}

// --- CTavRowSrcArray ------------------------------------------------------------

CTavRowSrcArray::CTavRowSrcArray()
    : mSlots(static_cast<CTavRowSrc**>(TavAllocArray(kTavMaxRowSources, sizeof(CTavRowSrc*)))) {}

CTavRowSrcArray::~CTavRowSrcArray() {
  // Clear writes to the slots, so it has to run before their memory is freed.
  Clear();
  TavFree(mSlots);
}

int32_t CTavRowSrcArray::Add(CTavRowSrc* source) {
  // Owned from here on: a refused source dies whether the raise unwinds or
  // returns.
  std::unique_ptr<CTavRowSrc> owned(source);
  // Numbers run from 0 to 255: the 256th source gets 255, and the next one is refused.
  if (!mSlots || mCount >= kTavMaxRowSources) {
    TavThrow(kTavErrNoMemory, 0, nullptr);
    return -1;
  }
  mSlots[mCount] = owned.release();
  return mCount++;
}

CTavRowSrc* CTavRowSrcArray::Get(int32_t n) const {
  if (n < 0 || n >= mCount) return nullptr;
  // The slot itself can hold null, for instance after Exchange stored one, so a number within
  // range does not guarantee a source.
  return mSlots[n];
}

void CTavRowSrcArray::Replace(int32_t n, CTavRowSrc* source) {
  std::unique_ptr<CTavRowSrc> owned(source);
  if (n < 0 || n >= mCount) {
    TavThrow(kTavErrIndexRange, 0, nullptr);
    return;
  }
  CTavRowSrc* previous = mSlots[n];
  // The new source is in place before the old one is deleted, so the slot does not hold a dangling
  // pointer while that destructor runs.
  mSlots[n] = owned.release();
  delete previous;
}

CTavRowSrc* CTavRowSrcArray::Exchange(int32_t n, CTavRowSrc* source) {
  // Unlike Replace, this leaves `source` with the caller when n is out of range. An empty slot
  // also answers null, so check n beforehand if the difference matters.
  if (n < 0 || n >= mCount) return nullptr;
  CTavRowSrc* previous = mSlots[n];
  mSlots[n] = source;
  return previous;
}

int32_t CTavRowSrcArray::FindByCorrelationName(const CTavIdent& name) const {
  for (int32_t i = 0; i < mCount; ++i) {
    if (mSlots[i] && mSlots[i]->CorrelationName() == name) return i;
  }
  return -1;
}

CTavColDscList* CTavRowSrcArray::ColumnsOf(int32_t n) const {
  CTavRowSrc* source = Get(n);
  return source ? source->Columns() : nullptr;
}

CTavIndexDscList* CTavRowSrcArray::IndexesOf(int32_t n) const {
  CTavRowSrc* source = Get(n);
  return source ? source->Indexes() : nullptr;
}

CTavIdent* CTavRowSrcArray::CorrelationNameOf(int32_t n) const {
  CTavRowSrc* source = Get(n);
  if (!source) return TavThrow(kTavErrNoMemory, 0, nullptr), nullptr;
  // The pointer leads into the source itself and is valid only until that source is replaced or
  // cleared.
  return &source->CorrelationName();
}

CTavNodeTableName* CTavRowSrcArray::TableNameOf(int32_t n) const {
  CTavRowSrc* source = Get(n);
  if (!source) return TavThrow(kTavErrNoMemory, 0, nullptr), nullptr;
  return &source->TableName();
}

void CTavRowSrcArray::CopyFrom(const CTavRowSrcArray& other) {
  if (&other == this) return;
  // The copies are made first; a condition while copying deletes them and
  // leaves this table as it was.
  const int32_t count = other.mCount;
  std::unique_ptr<CTavRowSrc*, void (*)(CTavRowSrc**)> copies(
      static_cast<CTavRowSrc**>(TavAllocArray(kTavMaxRowSources, sizeof(CTavRowSrc*))),
      [](CTavRowSrc** slots) {
        if (!slots) return;
        // All 256 slots are visited, not just those filled so far, which relies on TavAllocArray
        // handing out null slots.
        for (int32_t i = 0; i < kTavMaxRowSources; ++i) delete slots[i];
        TavFree(slots);
      });
  if (!copies) return;
  for (int32_t i = 0; i < count; ++i) {
    // Each copy keeps its number and empty slots stay empty, so column references that carry
    // source numbers still match the copied table.
    if (other.mSlots[i]) copies.get()[i] = other.mSlots[i]->Copy();
  }
  // Whatever the slots held before is deleted, so a caller that did not
  // clear first leaks nothing.
  Clear();
  TavFree(mSlots);
  mSlots = copies.release();
  mCount = count;
}

void CTavRowSrcArray::Clear() {
  const int32_t count = mCount;
  // Zeroing the count first makes Get answer null for every number while the sources are being
  // destroyed.
  mCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    CTavRowSrc* source = mSlots[i];
    mSlots[i] = nullptr;
    delete source;
  }
}

int CTavRowSrcArray::HasSortSource() const {
  for (int32_t i = 0; i < mCount; ++i) {
    if (mSlots[i] && mSlots[i]->Kind() == kTavRowSrcSort) return 1;
  }
  return 0;
}
