// Expression and query evaluation: the sorting, grouping and value-cache
// row sources, which keep their rows in a temporary row list.
#include "tav/sql/eval/sortsrc.h"

#include <memory>

#include "tav/foundation/cancel.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/ops.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// The name of the row lists these sources create.
const char16_t kListName[] = u"tbl";

// Grouping mode of CTavSorter::SortGroups that marks every group end.
constexpr int32_t kGroupMarkMode = 4;

// Character equality under one fixed collation handle: the one the list was
// sorted and searched by, so that a keyed walk ends exactly where the equal
// rows end. The stored texts carry no trailing blanks, as the records do.
class CTavOpEqCharCollated : public CTavOpCompare {
 public:
  explicit CTavOpEqCharCollated(int32_t handle) : mHandle(handle) {}
  // Answers 0 when either operand is NULL or not a character value, so such a pair never counts as
  // equal, not even NULL with NULL.
  int Apply(const CTavValue* left, const CTavValue* right) override {
    const auto* l = dynamic_cast<const CTavChar*>(left);
    const auto* r = dynamic_cast<const CTavChar*>(right);
    if (!l || !r || l->IsNull() || r->IsNull()) return 0;
    const CTavCollation* coll = TavCollationOfHandle(mHandle);
    return TavCollCompare(coll, l->Text().Text(), r->Text().Text()) == 0 ? 1 : 0;
  }

 private:
  int32_t mHandle;
};

// The equality operator of a key value (caller owns); null for a type of no
// comparison family.
CTavOpCompare* NewKeyEquality(const CTavValue& key, int32_t collation) {
  // Character keys are settled first because they alone depend on a collation: kTavOwnCollation
  // gives the plain character operator, and any other handle is fixed into the operator. Bit keys
  // are tried only after TavNewCompareOp has answered null.
  if (key.IsCharacter()) {
    if (collation == kTavOwnCollation) return new CTavOpEqChar();
    return new CTavOpEqCharCollated(collation);
  }
  if (CTavOpCompare* op = TavNewCompareOp(kTavKindEq, key)) return op;
  if (key.IsBit()) return new CTavOpEqBit();
  return nullptr;
}

// The value stays with the condition; the caller only borrows it. Null comes back for a missing
// condition and for an mValue that is not a CTavValue, and First treats such a key as matching no
// row.
CTavValue* KeyValueOf(CTavColumnCond* cond) {
  return cond ? dynamic_cast<CTavValue*>(cond->mValue) : nullptr;
}

}  // namespace

// --- CTavRowSrcSort -----------------------------------------------------------------------

CTavRowSrcSort::CTavRowSrcSort() = default;

CTavRowSrcSort::~CTavRowSrcSort() {
  DropKeys();
  delete mRowList;
  TavFree(mColumnMap);
}

// The entries of mKeyValues point at values of the restriction list and those of mKeyCurrent at
// this source's value objects, so Open calls this before it replaces the restrictions. Clearing
// mKeyMissed lets a later unkeyed walk start without the old miss.
void CTavRowSrcSort::DropKeys() {
  delete mKeyValues;
  mKeyValues = nullptr;
  delete mKeyCurrent;
  mKeyCurrent = nullptr;
  delete mKeyCompare;
  mKeyCompare = nullptr;
  mKeyMissed = 0;
}

int CTavRowSrcSort::IsUpdatable() { return 0; }
int32_t CTavRowSrcSort::Kind() { return kTavRowSrcSort; }

// Takes the map over. It is released with TavFree, so it must come from the library allocator.
// Passing the map already held only changes the count, and a null map or a count below 1 leaves a
// count of 0.
void CTavRowSrcSort::SetColumnMap(int32_t* map, int32_t count) {
  if (map != mColumnMap) TavFree(mColumnMap);
  mColumnMap = map;
  mColumnMapCount = map && count > 0 ? count : 0;
}

// Turns a caller's column number into a position in the value array, or -1. With the map {2, 0}
// and three values, column 0 gives 2, column 1 gives 0 and column 2 gives -1, as it lies beyond
// the map. Without a map the number is the position itself, still checked against the array.
int32_t CTavRowSrcSort::MapColumn(int32_t column) const {
  CTavPtrArray* values = Values();
  const int32_t own = values ? values->Count() : 0;
  int32_t position = column;
  if (mColumnMap) {
    if (column < 0 || column >= mColumnMapCount) return -1;
    position = mColumnMap[column];
  }
  return position >= 0 && position < own ? position : -1;
}

// Takes ownership of the list and deletes a different one held before. The walk state is not
// touched, so a caller that wants the new list read from its start calls Rewind as well.
void CTavRowSrcSort::SetRowList(CTavRowList* list) {
  if (list != mRowList) delete mRowList;
  mRowList = list;
}

// The old list goes first, so its rows are lost even when there are no columns to build a new one
// from; in that case the answer is 1 and no list exists.
int CTavRowSrcSort::CreateRowList() {
  DropRowList();
  if (!Columns()) return 1;
  auto list = std::make_unique<CTavRowList>();
  const int answer = list->SetColumns(CTavUcStr(kListName), *Columns());
  mRowList = list.release();
  return answer;
}

int CTavRowSrcSort::DropRowList() {
  delete mRowList;
  mRowList = nullptr;
  return 1;
}

// Ownership passes to the caller. The source is left without a list, so First, Next and RowCount
// answer 0 until another is set.
CTavRowList* CTavRowSrcSort::TakeRowList() {
  CTavRowList* list = mRowList;
  mRowList = nullptr;
  return list;
}

// The old list is deleted only once the distinct one exists; if none comes back, the rows stay as
// they were and the answer is 0.
int CTavRowSrcSort::Distinct() {
  if (!mRowList) return 0;
  std::unique_ptr<CTavRowList> distinct(mRowList->Distinct());
  if (!distinct) return 0;
  delete mRowList;
  mRowList = distinct.release();
  return 1;
}

// Moves value objects from the other source into this one, following the column map. With the map
// {2, 0}, three own slots and two source columns, own slot 2 receives value 0, own slot 0 receives
// value 1, and own slot 1 gets nothing.
void CTavRowSrcSort::TakeValues(CTavRowSrc& other) {
  // Same column list: the base recreates an empty value array of its size.
  SetColumns(Columns());
  CTavPtrArray* own = Values();
  CTavPtrArray* theirs = other.Values();
  if (!own || !theirs) return;
  const int32_t otherColumns = other.Columns() ? other.Columns()->Count() : theirs->Count();
  // The limit is the smallest of the map (or own array), the other source's columns and its
  // values, so no index below runs past any of them.
  int32_t limit = mColumnMap ? mColumnMapCount : own->Count();
  if (limit > otherColumns) limit = otherColumns;
  if (limit > theirs->Count()) limit = theirs->Count();
  for (int32_t i = 0; i < own->Count(); ++i) {
    for (int32_t j = 0; j < limit; ++j) {
      if ((mColumnMap ? mColumnMap[j] : j) != i) continue;
      own->Set(i, theirs->Get(j));
      // The giving slot is emptied so that the object is not held by both arrays. The break lets
      // the first matching column win: if two map to the same slot, the second value stays with
      // the other source.
      theirs->Set(j, nullptr);
      break;
    }
  }
}

// Fills the existing value objects in place instead of replacing them. Pointers handed out by
// GetValue and those kept in mKeyCurrent therefore show the new row after each load.
void CTavRowSrcSort::LoadRow() {
  CTavPtrArray* values = Values();
  const CTavSortKey* key = mRowList ? mRowList->Key() : nullptr;
  if (!values || !key) return;
  int32_t n = values->Count();
  if (n > key->ColumnCount()) n = key->ColumnCount();
  for (int32_t i = 0; i < n; ++i) {
    // A slot nobody reads holds no value object and is skipped.
    if (auto* value = static_cast<CTavValue*>(values->Get(i))) mRowList->GetValue(i, value);
  }
}

// Owns the restrictions from the first line, so they are freed on every early exit. Without
// restrictions the source walks the whole list; with them it sorts the list by the restricted
// columns, so that First can search for the key and Next can stop at its end.
int CTavRowSrcSort::Open(CTavColumnCondList* restrictions) {
  std::unique_ptr<CTavColumnCondList> owned(restrictions);
  const int32_t n = restrictions ? restrictions->Count() : 0;
  if (n == 0) {
    DropKeys();
    SetRestrictions(owned.release());
    SetOpened(1);
    return 1;
  }

  auto spec = std::make_unique<CTavSortSpecList>(n);
  auto keyValues = std::make_unique<CTavPtrArray>(n);
  auto keyCurrent = std::make_unique<CTavPtrArray>(n);
  auto compare = std::make_unique<CTavRowCompare>(n);
  const bool hasLayout = mRowList && mRowList->Key();
  for (int32_t i = 0; i < n; ++i) {
    CTavColumnCond* cond = restrictions->Get(i);
    const int32_t position = cond ? MapColumn(cond->mColumn) : -1;
    // An unmapped column ends the open before the members are exchanged, so the former keys and
    // restrictions remain in place.
    if (position < 0) return TavThrow(kTavErrBadArguments, 0, nullptr), 0;
    // A key column needs its value object, bound or not: the walk compares it.
    if (!Values()->Get(position) && Columns()) MakeValue(position, Columns()->At(position).Type());
    CTavValue* key = KeyValueOf(cond);
    // One collation per key, used by the sort, Find and the walk alike.
    const int32_t collation = key && hasLayout ? mRowList->KeyCollation(position, *key) : kTavOwnCollation;
    // Sort column, key value, current value and operator all take index i. Find and Match rely on
    // this shared order.
    spec->Set(i, position, 1, collation);
    keyValues->Set(i, key);
    keyCurrent->Set(i, Values()->Get(position));
    // A missing key gets no operator. None is needed: First reports a miss for it, and Next then
    // stops before it reaches Match.
    if (key) compare->Set(i, NewKeyEquality(*key, collation));
  }

  // Only a readable list is sorted. The first call hands over the sort columns, the qualified one
  // sorts the row range through the base class, and EndSort finishes before any search.
  if (mRowList && mRowList->State() == kTavRowListReadable) {
    mRowList->Sort(spec.get(), kTavSortByCaller);
    mRowList->CTavSorter::Sort(0, mRowList->RowCount() - 1);
    mRowList->EndSort();
  }

  // The new keys are installed only after the sort, so a condition raised there leaves the
  // previous ones untouched.
  DropKeys();
  mKeyValues = keyValues.release();
  mKeyCurrent = keyCurrent.release();
  mKeyCompare = compare.release();
  SetRestrictions(owned.release());
  SetOpened(1);
  return 1;
}

// Only sets a flag; the move happens in the next Fetch, which calls First and so searches again
// with the key values of that moment.
int CTavRowSrcSort::Rewind() {
  mRewound = 1;
  return 1;
}

// Keeps the row list and the keys, so a later Fetch starts over without the rows being built
// again.
int CTavRowSrcSort::Close() {
  mRewound = 1;
  return 1;
}

int CTavRowSrcSort::First() {
  if (!mRowList) return 0;
  int found = 0;
  if (mKeyValues) {
    // The key values are read now: they follow the outer row. A missing or
    // NULL key matches no row.
    bool nullKey = false;
    for (int32_t i = 0; i < mKeyValues->Count(); ++i) {
      auto* key = static_cast<CTavValue*>(mKeyValues->Get(i));
      if (!key || key->IsNull()) nullKey = true;
    }
    found = nullKey ? 0 : mRowList->Find(*mKeyValues);
    // Remembers the miss, because Next must not advance from wherever a failed search left the
    // list.
    mKeyMissed = found ? 0 : 1;
  } else {
    found = mRowList->First();
  }
  if (found) {
    LoadRow();
  } else {
    NullValues();
  }
  mRewound = 0;
  return found;
}

// A cancelled statement ends the walk like the end of the rows. For key 5 over sorted keys 3, 5,
// 5, 7, with First on the first 5, one call loads the second 5; the next loads 7, fails the match
// and answers 0, and later calls stay at 0 until First runs again.
int CTavRowSrcSort::Next() {
  if (!mRowList || !TavCheckCancel()) return 0;
  mRewound = 0;
  int answer = 0;
  if (!mKeyValues || !mKeyMissed) answer = mRowList->Next();
  if (answer) {
    LoadRow();
    if (mKeyValues && !mKeyCompare->Match(*mKeyCurrent, *mKeyValues)) {
      answer = 0;
      // Equal keys are adjacent: the match is over for this First.
      mKeyMissed = 1;
    }
  }
  if (!answer) NullValues();
  return answer;
}

int CTavRowSrcSort::Fetch() { return mRewound ? First() : Next(); }

// The object belongs to the source and is overwritten by the next row; null for a column that maps
// nowhere.
CTavValue* CTavRowSrcSort::GetValue(int32_t column) {
  CTavPtrArray* values = Values();
  if (!values) return nullptr;
  const int32_t position = MapColumn(column);
  return position < 0 ? nullptr : static_cast<CTavValue*>(values->Get(position));
}

int32_t CTavRowSrcSort::RowCount() { return mRowList ? mRowList->RowCount() : 0; }

int CTavRowSrcSort::BeginInsert() { return mRowList ? mRowList->BeginInsert() : 0; }

int CTavRowSrcSort::EndInsert() { return mRowList ? mRowList->EndInsert() : 0; }

// Needs a list from CreateRowList or SetRowList first; without one, or without a row, nothing is
// stored and the answer is 0.
int CTavRowSrcSort::InsertRow(CTavPtrArray* row) {
  if (!mRowList || !row) return 0;
  return mRowList->InsertRow(*row);
}

// Carries only the rewind flag. The row list, key arrays and column map are owned through raw
// pointers and are not shared here.
void CTavRowSrcSort::CopySortPart(const CTavRowSrcSort& other) { mRewound = other.mRewound; }

CTavRowSrc* CTavRowSrcSort::Copy() {
  auto copy = std::make_unique<CTavRowSrcSort>();
  copy->CopyFrom(*this);
  copy->CopySortPart(*this);
  return copy.release();
}

// --- CTavRowSrcGroup ----------------------------------------------------------------------

CTavRowSrcGroup::CTavRowSrcGroup() = default;

CTavRowSrcGroup::~CTavRowSrcGroup() { delete mGroupSpec; }

int32_t CTavRowSrcGroup::Kind() { return kTavRowSrcGroup; }

// Takes the specification over and forgets the current group. Groups are marked only if the list
// is already readable, so the rows must be inserted and EndInsert called beforehand.
int CTavRowSrcGroup::SetGroupSpec(CTavSortSpecList* spec) {
  std::unique_ptr<CTavSortSpecList> owned(spec);
  if (spec != mGroupSpec) delete mGroupSpec;
  mGroupSpec = owned.release();
  mFirst = -1;
  mLast = -1;
  CTavRowList* list = RowList();
  if (mGroupSpec && list && list->State() == kTavRowListReadable) {
    list->Sort(mGroupSpec, kTavSortGrouping);
    // The sort stays under way: its group-end marks are the groups.
    if (list->SortGroups(kGroupMarkMode, 0, list->RowCount() - 1) == CTavSorter::kGroupMarkFailed)
      TavThrow(kTavErrNoMemory, 0, nullptr);
  }
  return 1;
}

int CTavRowSrcGroup::GroupRange(int32_t* first, int32_t* last) const {
  if (first) *first = mFirst;
  if (last) *last = mLast;
  return 1;
}

int CTavRowSrcGroup::SeekGroupStart() {
  CTavRowList* list = RowList();
  if (!list || mFirst < 0 || list->RowCount() <= mFirst) return 0;
  return list->Seek(mFirst);
}

// Expects mLast to be the last row of the list and pulls it back to the end of the group starting
// at mFirst. With six rows and a group end at row 2, the range 0..5 becomes 0..2; Next then starts
// from 3..5. An end outside the range is ignored.
void CTavRowSrcGroup::NarrowGroup() {
  CTavRowList* list = RowList();
  if (!list || mFirst > mLast) return;
  int32_t low = mFirst;
  int32_t high = mLast;
  // Peek, not take: the marks stay, so a rewound source walks the same groups.
  list->PeekGroup(low, high);
  if (high >= mFirst && high < mLast) mLast = high;
}

int CTavRowSrcGroup::EnterGroup() {
  const int found = mFirst <= mLast ? SeekGroupStart() : 0;
  if (found) {
    LoadRow();
  } else {
    NullValues();
  }
  return found;
}

// Without a list the source merely counts mInputRows rows as one group. Without a specification
// the whole list is one group, and the answer is 1 even when it is empty, so an ungrouped
// aggregate still yields its row. With a specification an empty list gives the range 0..-1 and the
// answer 0.
int CTavRowSrcGroup::First() {
  SetRewound(0);
  mCountedRow = -1;
  CTavRowList* list = RowList();
  if (!list) {
    mFirst = 0;
    mLast = mInputRows - 1;
    return 1;
  }
  mFirst = 0;
  mLast = list->RowCount() - 1;
  if (!mGroupSpec) {
    EnterGroup();
    return 1;
  }
  NarrowGroup();
  return EnterGroup();
}

int CTavRowSrcGroup::Next() {
  SetRewound(0);
  mCountedRow = -1;
  CTavRowList* list = RowList();
  if (!list) return 0;
  if (!mGroupSpec) {
    NullValues();
    return 0;
  }
  // After the last group mFirst equals the row count and exceeds mLast, which makes EnterGroup
  // answer 0.
  mFirst = mLast + 1;
  mLast = list->RowCount() - 1;
  NarrowGroup();
  return EnterGroup();
}

int CTavRowSrcGroup::Fetch() { return Rewound() ? First() : Next(); }

int CTavRowSrcGroup::GroupFirstRow() {
  if (!RowList()) {
    if (mFirst < 0 || mFirst > mLast) return 0;
    mCountedRow = mFirst;
    return 1;
  }
  if (mFirst > mLast || !SeekGroupStart()) return 0;
  LoadRow();
  return 1;
}

// Steps inside the current group only. Without a list and with three input rows, GroupFirstRow
// sets mCountedRow to 0, two calls here reach 1 and 2, and the third answers 0. First and Next
// reset the counter to -1, so GroupFirstRow has to come before this.
int CTavRowSrcGroup::GroupNextRow() {
  CTavRowList* list = RowList();
  if (!list) {
    if (mCountedRow < mFirst || mCountedRow >= mLast) return 0;
    ++mCountedRow;
    return 1;
  }
  const int32_t position = list->Position();
  if (position < mFirst || position >= mLast) return 0;
  const int answer = list->Next();
  if (answer) LoadRow();
  return answer;
}

int CTavRowSrcGroup::HasRows() const {
  CTavRowList* list = RowList();
  return list && mFirst >= 0 && mFirst <= mLast && mLast < list->RowCount() ? 1 : 0;
}

void CTavRowSrcGroup::KeepGroupMark() {
  // A DISTINCT aggregate sorts inside the group and takes the marks it set,
  // the group's own end mark included.
  if (mGroupSpec && HasRows()) RowList()->MarkGroupEnd(mFirst, mLast);
}

// The frame shared by the column aggregates: it clears the null flag, answers null without a
// result object or a list, and sets the result to NULL for an empty group without calling `run`.
// The returned pointer is the caller's own `result`.
template <class Run>
CTavValue* CTavRowSrcGroup::Aggregate(CTavValue* result, int distinct, int* nullFlag, Run run) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  if (!result || !RowList()) return nullptr;
  if (!HasRows()) {
    result->SetNull();
    return result;
  }
  run(&sawNull);
  if (distinct) KeepGroupMark();
  return result;
}

// Minimum and maximum pass 0 for distinct, since duplicates cannot change them, and so leave the
// group marks alone.
CTavValue* CTavRowSrcGroup::ColumnMin(CTavValue* result, int32_t column, int* nullFlag) {
  return Aggregate(result, 0, nullFlag, [&](int* sawNull) {
    RowList()->ColumnMin(column, result, mFirst, mLast, sawNull);
  });
}

CTavValue* CTavRowSrcGroup::ColumnMax(CTavValue* result, int32_t column, int* nullFlag) {
  return Aggregate(result, 0, nullFlag, [&](int* sawNull) {
    RowList()->ColumnMax(column, result, mFirst, mLast, sawNull);
  });
}

CTavValue* CTavRowSrcGroup::ColumnAvg(CTavValue* result, int distinct, int32_t column, int* nullFlag) {
  return Aggregate(result, distinct, nullFlag, [&](int* sawNull) {
    RowList()->ColumnAvg(column, result, mFirst, mLast, distinct, sawNull);
  });
}

CTavValue* CTavRowSrcGroup::ColumnSum(CTavValue* result, int distinct, int32_t column, int* nullFlag) {
  return Aggregate(result, distinct, nullFlag, [&](int* sawNull) {
    RowList()->ColumnSum(column, result, mFirst, mLast, distinct, sawNull);
  });
}

// For an empty group the callback does not run, so `count` is still 0 when it replaces the NULL
// set by Aggregate.
CTavValue* CTavRowSrcGroup::ColumnCount(CTavValue* result, int distinct, int32_t column, int* nullFlag) {
  int32_t count = 0;
  CTavValue* answer = Aggregate(result, distinct, nullFlag, [&](int* sawNull) {
    RowList()->ColumnCount(column, &count, mFirst, mLast, distinct, sawNull);
  });
  if (answer) answer->SetLong(count);  // an empty group counts 0, not NULL
  return answer;
}

// Neither the group specification nor the current range is handed over here, as mGroupSpec is
// deleted by its owner.
CTavRowSrc* CTavRowSrcGroup::Copy() {
  auto copy = std::make_unique<CTavRowSrcGroup>();
  copy->CopyFrom(*this);
  copy->CopySortPart(*this);
  return copy.release();
}

// --- CTavRowSrcValueCache -----------------------------------------------------------------

CTavRowSrcValueCache::CTavRowSrcValueCache() = default;

CTavRowSrcValueCache::~CTavRowSrcValueCache() { delete mValue; }

int32_t CTavRowSrcValueCache::Kind() { return kTavRowSrcValueCache; }

// Clones before deleting, so passing the value already held works. Null clears the cache.
void CTavRowSrcValueCache::SetValue(const CTavValue* value) {
  CTavValue* clone = value ? value->Clone() : nullptr;
  delete mValue;
  mValue = clone;
}

CTavRowSrc* CTavRowSrcValueCache::Copy() {
  auto copy = std::make_unique<CTavRowSrcValueCache>();
  copy->CopyFrom(*this);
  copy->CopySortPart(*this);
  copy->SetValue(mValue);
  return copy.release();
}
