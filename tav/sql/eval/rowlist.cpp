// Evaluation engine: CTavRowList storage, reading, the sort and group
// protocol and the keyed search. Set operations and column aggregates are in
// rowlist_setops.cpp.
#include "tav/sql/eval/rowlist.h"

#include <cstring>
#include <memory>
#include <utility>

#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// Pool records start at even addresses, so bit 0 of an entry is free to carry the mark; every use
// of an entry as a pointer must mask it off first.
constexpr uintptr_t kMark = 1;
constexpr uint32_t kPageShift = 10;
constexpr uint32_t kPageMask = kTavRowIdPageEntries - 1;
static_assert(kTavRowIdPageEntries == 1u << kPageShift);

// The entry slot of row n (record address | mark). REQUIRES: n < ids.mCount.
// The sort's Compare and Swap reach entries through this inline form.
inline uintptr_t& Entry(const TavRowIdTable& ids, uint32_t n) {
  // The upper bits of n pick the page and the low ten the slot: row 2500 is page 2, slot 452.
  return ids.mPageTable[n >> kPageShift][n & kPageMask];
}

// The record of row n (mark cleared); null outside the rows or without row ids.
inline const uint8_t* RecordOf(const TavRowListBody* body, int32_t n) {
  // The cast turns a negative n into a huge number, so one test rejects both ends of the range.
  if (!body || !body->mRowIds || uint32_t(n) >= body->mRowIds->mCount) return nullptr;
  return reinterpret_cast<const uint8_t*>(Entry(*body->mRowIds, uint32_t(n)) & ~kMark);
}

// A copy of `spec`, entry by entry (null for null). Raises 0xA008.
CTavSortSpecList* CopySpec(const CTavSortSpecList* spec) {
  if (!spec) return nullptr;
  // The smart pointer frees a half-filled copy when a later step throws.
  std::unique_ptr<CTavSortSpecList> copy(new CTavSortSpecList(int32_t(spec->Count())));
  for (uint32_t i = 0; i < spec->Count(); ++i) {
    int32_t column = 0, order = 0, extra = 0;
    spec->Get(int32_t(i), &column, &order, &extra);
    copy->Set(int32_t(i), column, order, extra);
  }
  return copy.release();
}

uintptr_t* NewIdPage() {
  return static_cast<uintptr_t*>(TavAllocArray(kTavRowIdPageEntries, sizeof(uintptr_t)));
}

}  // namespace

// --- Construction ---------------------------------------------------------------------------

CTavRowList::CTavRowList()
    : mBody(TavTry(
          []() -> TavRowListBody* {
            // A failed allocation leaves a null body instead of a throwing constructor, which is
            // why the methods below test mBody before they touch it.
            return TavNew<TavRowListBody>(
                TavRowListBody{nullptr, nullptr, nullptr, nullptr, kTavRowListEmpty, 0});
          },
          [](TavConditionCode) -> TavRowListBody* { return nullptr; })) {}

// Pool and layout are shared with the source, while the sort specification and the row ids are
// duplicated, so the copy can be sorted or truncated without moving the source's rows. The prefix
// array is not copied.
CTavRowList::CTavRowList(const CTavRowList& other) : CTavObject(), CTavSorter(), mBody(nullptr) {
  const TavRowListBody* src = other.mBody;
  if (!src) return;
  try {
    mBody = TavNew<TavRowListBody>(TavRowListBody{nullptr, nullptr, nullptr, nullptr, src->mState, src->mSortFlags});
    if (src->mPool) mBody->mPool = new CTavKeyPool(*src->mPool);
    if (src->mKey) mBody->mKey = new CTavSortKey(*src->mKey);
    mBody->mSortSpec = CopySpec(src->mSortSpec);
    if (const TavRowIdTable* ids = src->mRowIds) {
      // mCurrent can be taken over as it is, because it points at a record in the pool both lists
      // now share.
      auto* copy = TavNew<TavRowIdTable>(TavRowIdTable{nullptr, ids->mCurrent, ids->mSlots, ids->mUsed, ids->mCount,
                                                       ids->mPosition, ids->mLastPage});
      // The table is attached to the body before its pages exist, so that ReleaseBody can reach
      // and free whatever was allocated when a later step fails.
      mBody->mRowIds = copy;
      copy->mPageTable = static_cast<uintptr_t**>(TavAllocArray(ids->mSlots, sizeof(uintptr_t*)));
      for (int32_t p = 0; copy->mPageTable && p <= ids->mLastPage; ++p) {
        copy->mPageTable[p] = NewIdPage();
        if (!copy->mPageTable[p]) break;
        // Whole entries are copied, marks included, so group ends survive in the copy.
        std::memcpy(copy->mPageTable[p], ids->mPageTable[p], kTavRowIdPageEntries * sizeof(uintptr_t));
      }
      // The loop stops at the first page it cannot get, so a null last page reveals a failure at
      // any earlier one too.
      if (!copy->mPageTable || (ids->mLastPage >= 0 && !copy->mPageTable[ids->mLastPage])) {
        ReleaseBody();  // an allocation's raise returned: no body rather than a torn one
        return;
      }
    }
  } catch (...) {
    ReleaseBody();
    throw;
  }
}

CTavRowList::~CTavRowList() { ReleaseBody(); }

void CTavRowList::FreeRowIds(TavRowIdTable* ids) {
  if (!ids) return;
  if (ids->mPageTable) {
    // Walks all mSlots entries, not just those up to mLastPage, so a slot without a page has to
    // hold null. Records are not touched: they belong to the pool.
    for (uint32_t p = 0; p < ids->mSlots; ++p) TavFree(ids->mPageTable[p]);
    TavFree(ids->mPageTable);
  }
  TavDelete(ids);
}

// Deleting the pool and the key gives up only this list's share; record pages live on while
// another copy uses them. The body pointer is cleared at the end, so a second call finds nothing
// to free.
void CTavRowList::ReleaseBody() {
  DropPrefixes();
  if (!mBody) return;
  FreeRowIds(mBody->mRowIds);
  delete mBody->mPool;
  delete mBody->mKey;
  delete mBody->mSortSpec;
  TavDelete(mBody);
  mBody = nullptr;
}

// Leaves the list without a body, as after a failed construction; SetColumns and BeginInsert
// answer 0 while that lasts.
void CTavRowList::Reset() { ReleaseBody(); }

int CTavRowList::SetColumns(const CTavUcStr& name, const CTavColDscList& columns) {
  if (!mBody) return 0;
  // Records already stored were packed under the old layout: reading them
  // under another would misplace every field.
  if (mBody->mState != kTavRowListEmpty || (mBody->mRowIds && mBody->mRowIds->mCount)) return 0;
  // A new key is built instead of refilling the old one, whose layout may be shared with a copy of
  // this list and would then refuse the change. If building throws, the old key stays in place.
  std::unique_ptr<CTavSortKey> key(new CTavSortKey());
  int answer = key->SetColumns(name, columns);
  // The new key takes over even when its answer is 0, so after such a failure the list has a key
  // without columns.
  delete mBody->mKey;
  mBody->mKey = key.release();
  return answer;
}

// --- Filling --------------------------------------------------------------------------------

void CTavRowList::NewRowIds() {
  // The position starts at -1 so that the first Next lands on row 0. Page 0 is allocated at once,
  // which lets AppendRef write without checking for a first page.
  auto* ids = TavNew<TavRowIdTable>(TavRowIdTable{nullptr, nullptr, kTavRowIdInitialSlots, 0, 0, -1, 0});
  try {
    ids->mPageTable = static_cast<uintptr_t**>(TavAllocArray(kTavRowIdInitialSlots, sizeof(uintptr_t*)));
    if (ids->mPageTable) ids->mPageTable[0] = NewIdPage();
  } catch (...) {
    FreeRowIds(ids);
    throw;
  }
  if (!ids->mPageTable || !ids->mPageTable[0]) {  // the raise returned
    FreeRowIds(ids);
    return;
  }
  // The old table goes only now that the new one is complete; a failure above leaves the list's
  // previous row ids intact.
  DropPrefixes();
  FreeRowIds(mBody->mRowIds);
  mBody->mRowIds = ids;
}

// Starts filling, from the empty state only. A list that already holds rows is extended through
// Truncate, which puts it back into the inserting state.
int CTavRowList::BeginInsert() {
  if (!mBody || mBody->mState != kTavRowListEmpty || !mBody->mKey || !mBody->mKey->Layout()) return 0;
  bool ok = TavTry(
      [&]() -> bool {
        if (!mBody->mPool) mBody->mPool = new CTavKeyPool();
        NewRowIds();
        // A pool that ran out of memory while being built raises nothing and merely lacks its
        // chain, so the chain has to be tested here.
        return mBody->mRowIds != nullptr && mBody->mPool->Chain() != nullptr;
      },
      [](TavConditionCode) { return false; });
  if (!ok) {
    delete mBody->mPool;
    mBody->mPool = nullptr;
    TavRaise(kTavErrNoMemory);
    return 0;
  }
  mBody->mState = kTavRowListInserting;
  return 1;
}

// Appends one entry, keeping mCount equal to mLastPage * 1024 + mUsed. Row 1024 finds mUsed at
// 1024, opens page 1 and goes into its slot 0, just where Entry looks for it.
void CTavRowList::AppendRef(const uint8_t* record) {
  TavRowIdTable* ids = mBody->mRowIds;
  if (ids->mUsed == kTavRowIdPageEntries) {
    uint32_t next = uint32_t(ids->mLastPage) + 1;
    if (next >= kTavRowIdMaxSlots) {  // the 16-bit slot count cannot address another page
      TavRaise(kTavErrNoMemory);
      return;
    }
    uintptr_t* page = NewIdPage();
    if (!page) return;
    // Slots emptied by Truncate are used again; the table grows only when no slot is left behind
    // the last page.
    if (next >= ids->mSlots) {
      // One slot longer, as the table has always grown.
      uintptr_t** table = nullptr;
      try {
        table = static_cast<uintptr_t**>(TavAllocArray(size_t(ids->mSlots) + 1, sizeof(uintptr_t*)));
      } catch (...) {
        // The new page is not in the table yet, so nobody else would free it.
        TavFree(page);
        throw;
      }
      if (!table) {
        TavFree(page);
        return;
      }
      std::memcpy(table, ids->mPageTable, ids->mSlots * sizeof(uintptr_t*));
      TavFree(ids->mPageTable);
      ids->mPageTable = table;
      ++ids->mSlots;
    }
    // Page, last page and fill level change together, after every allocation has succeeded, so a
    // failure leaves the table as it was.
    ids->mPageTable[next] = page;
    ids->mLastPage = int32_t(next);
    ids->mUsed = 0;
  }
  ids->mPageTable[ids->mLastPage][ids->mUsed] = reinterpret_cast<uintptr_t>(record) & ~kMark;
  ++ids->mUsed;
  ++ids->mCount;
}

int CTavRowList::InsertRow(const CTavPtrArray& values) {
  if (!mBody || mBody->mState != kTavRowListInserting || !mBody->mRowIds || !mBody->mPool || !mBody->mKey) return 0;
  const CTavSortKey& key = *mBody->mKey;
  uint32_t size = key.RowSize(values);
  if (size < key.FixedSize()) return 0;  // a raise that returned
  uint8_t* record = mBody->mPool->Allocate(size);  // 0xA008 beyond a page
  if (!record) return 0;
  // When packing fails, the bytes just carved stay unused in the pool, since records are never
  // freed singly; no row refers to them.
  if (!key.PackRow(values, record)) return 0;
  // AppendRef gives no answer, so a raise that returned shows only in an unchanged row count.
  uint32_t before = mBody->mRowIds->mCount;
  AppendRef(record);
  return mBody->mRowIds->mCount > before ? 1 : 0;
}

int CTavRowList::EndInsert() {
  if (!mBody || mBody->mState != kTavRowListInserting) return 0;
  // A list that received no rows goes back to empty, so SetColumns and BeginInsert accept it
  // again.
  mBody->mState = mBody->mRowIds && mBody->mRowIds->mCount ? kTavRowListReadable : kTavRowListEmpty;
  return 1;
}

// Keeps the first rows and reopens the list for inserting. Refused while a sort is under way. The
// dropped records stay in the pool; only their entries go.
int CTavRowList::Truncate(int32_t rows) {
  if (!mBody || !mBody->mRowIds || rows < 0 || (mBody->mSortFlags & kTavSortUnderWay)) return 0;
  TavRowIdTable* ids = mBody->mRowIds;
  if (uint32_t(rows) > ids->mCount) return 0;
  DropPrefixes();
  // Dividing rows - 1 keeps an exact multiple on a full page: 2048 rows give last page 1 with
  // mUsed 1024, and the next AppendRef opens page 2. Zero rows keep page 0 with mUsed 0.
  const int32_t last = rows == 0 ? 0 : int32_t((uint32_t(rows) - 1) >> kPageShift);
  for (int32_t p = last + 1; p <= ids->mLastPage; ++p) {
    TavFree(ids->mPageTable[p]);
    ids->mPageTable[p] = nullptr;
  }
  ids->mLastPage = last;
  ids->mUsed = uint16_t(uint32_t(rows) - (uint32_t(last) << kPageShift));
  ids->mCount = uint32_t(rows);
  // A position beyond the kept rows falls back to never positioned, so Next starts again at row 0.
  if (ids->mPosition >= rows) {
    ids->mPosition = -1;
    ids->mCurrent = nullptr;
  }
  mBody->mState = kTavRowListInserting;
  return 1;
}

// --- Reading --------------------------------------------------------------------------------

uintptr_t& CTavRowList::EntryAt(int32_t n) const { return Entry(*mBody->mRowIds, uint32_t(n)); }

// Caches the record address without its mark. Swap moves entries but not this cached address, so
// position again after sorting before reading row n through GetValue. The caller must have checked
// n.
void CTavRowList::SetPosition(int32_t n) {
  mBody->mRowIds->mPosition = n;
  mBody->mRowIds->mCurrent = reinterpret_cast<uint8_t*>(EntryAt(n) & ~kMark);
}

namespace {
// Rows can be read while the list is still being filled as well as afterwards; the row count then
// covers those inserted so far.
bool Reading(const TavRowListBody* body) {
  return body && body->mRowIds &&
         (body->mState == kTavRowListInserting || body->mState == kTavRowListReadable);
}
}  // namespace

int CTavRowList::First() {
  if (!Reading(mBody) || !mBody->mRowIds->mCount) return 0;
  SetPosition(0);
  return 1;
}

int CTavRowList::Next() {
  if (!Reading(mBody)) return 0;
  // Computed in 64 bits so that adding 1 cannot overflow. At the end the answer is 0 and the
  // position stays on the last row.
  int64_t next = int64_t(mBody->mRowIds->mPosition) + 1;
  if (next >= int64_t(mBody->mRowIds->mCount)) return 0;
  SetPosition(int32_t(next));
  return 1;
}

int CTavRowList::Seek(int32_t n) {
  if (!Reading(mBody) || n < 0 || uint32_t(n) >= mBody->mRowIds->mCount) return 0;
  SetPosition(n);
  return 1;
}

int32_t CTavRowList::RowCount() const { return Reading(mBody) ? int32_t(mBody->mRowIds->mCount) : 0; }

int32_t CTavRowList::Position() const {
  if (!Reading(mBody) || !mBody->mRowIds->mCount) return -1;
  return mBody->mRowIds->mPosition;
}

int CTavRowList::GetValue(int32_t column, CTavValue* value) {
  if (!Reading(mBody) || !mBody->mRowIds->mCount || !mBody->mKey) return 0;
  // A bad column or a null target is a caller's error and raises, whereas an empty or unpositioned
  // list just answers 0.
  if (!value || column < 0 || column >= int32_t(mBody->mKey->ColumnCount())) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  const uint8_t* record = mBody->mRowIds->mCurrent;
  if (!record) return 0;  // never positioned
  return mBody->mKey->Decode(record, column, value);
}

const uint8_t* CTavRowList::RecordAt(int32_t n) const { return RecordOf(mBody, n); }

int CTavRowList::IsMarked(int32_t n) const {
  if (!mBody || !mBody->mRowIds || n < 0 || uint32_t(n) >= mBody->mRowIds->mCount) return 0;
  return (EntryAt(n) & kMark) ? 1 : 0;
}

uint16_t CTavRowList::PageSlots() const { return mBody && mBody->mRowIds ? mBody->mRowIds->mSlots : 0; }

uint32_t CTavRowList::RowSize(const CTavPtrArray& values) const {
  return mBody && mBody->mKey ? mBody->mKey->RowSize(values) : 0;
}

int CTavRowList::PackRow(const CTavPtrArray& values, uint8_t* record) const {
  return mBody && mBody->mKey ? mBody->mKey->PackRow(values, record) : 0;
}

// Copies a record into this list's pool without adding a row. The size is read from the record's
// own fields, so it must have been packed under this list's layout. A plain byte copy suffices
// because text is found by offsets within the record.
const uint8_t* CTavRowList::CopyRecord(const uint8_t* record) {
  if (!mBody || !mBody->mKey || !record) return nullptr;
  if (!mBody->mPool) mBody->mPool = new CTavKeyPool();
  uint32_t size = mBody->mKey->RecordSize(record);
  uint8_t* copy = mBody->mPool->Allocate(size);
  if (copy && size) std::memcpy(copy, record, size);
  return copy;
}

// --- Sorting and grouping ----------------------------------------------------------------------

int CTavRowList::MarksActive() const {
  // Marks carry meaning only while a sort is under way or after EndSort has switched to grouping;
  // the mark protocol below answers 0 otherwise.
  return mBody && mBody->mRowIds && (mBody->mSortFlags & (kTavSortUnderWay | kTavSortGrouping)) ? 1 : 0;
}

void CTavRowList::SetMark(int32_t n, int on) {
  uintptr_t& e = EntryAt(n);
  e = on ? (e | kMark) : (e & ~kMark);
}

void CTavRowList::ClearMarks() {
  TavRowIdTable* ids = mBody ? mBody->mRowIds : nullptr;
  if (!ids) return;
  for (int32_t p = 0; p <= ids->mLastPage; ++p) {
    // The last page is filled only up to mUsed; the earlier ones are full.
    uint32_t used = p == ids->mLastPage ? ids->mUsed : kTavRowIdPageEntries;
    uintptr_t* page = ids->mPageTable[p];
    for (uint32_t i = 0; i < used; ++i) page[i] &= ~kMark;
  }
}

int CTavRowList::Sort(const CTavSortSpecList* spec, int32_t flags) {
  if (!mBody || mBody->mState != kTavRowListReadable || !mBody->mRowIds) return 0;
  mBody->mSortFlags = uint16_t(flags);
  ClearMarks();
  // Must come before MarkGroupEnd, which does nothing unless the flags say that marks are active.
  mBody->mSortFlags |= kTavSortUnderWay;
  // Marks the last row as the end of one group spanning the whole list, from which NextRange can
  // hand out the first range.
  if (flags & (kTavSortUnderWay | kTavSortGrouping)) MarkGroupEnd(0, int32_t(mBody->mRowIds->mCount) - 1);
  DropPrefixes();
  delete mBody->mSortSpec;
  mBody->mSortSpec = nullptr;
  // The flags stay set without a specification; SetSortSpec can supply one later and then takes
  // the prefixes itself.
  if (!spec) return 0;
  mBody->mSortSpec = CopySpec(spec);
  TakePrefixes();
  return 1;
}

void CTavRowList::DropPrefixes() {
  TavFree(mPrefixes);
  // Compare and Swap consult only mPrefixRows before indexing the array, so it has to drop to 0
  // along with the pointer.
  mPrefixes = nullptr;
  mPrefixRows = 0;
}

// Precomputes one 64-bit image per row for the first sort entry, so most work of Compare can be
// done on integers. It is an optional shortcut: each early return leaves Compare to the records.
void CTavRowList::TakePrefixes() {
  DropPrefixes();
  if (!mBody || mBody->mState != kTavRowListReadable || !mBody->mRowIds || !mBody->mKey || !mBody->mSortSpec ||
      mBody->mSortSpec->Count() == 0)
    return;
  const uint32_t rows = mBody->mRowIds->mCount;
  int32_t column = 0, order = 0, extra = 0;
  mBody->mSortSpec->Get(0, &column, &order, &extra);
  const CTavSortKey& key = *mBody->mKey;
  if (rows < 2 || column < 0 || column >= key.ColumnCount()) return;
  const uint16_t kind = key.Entry(column)->mKind;
  const CTavCollation* coll = key.CollationOf(column, extra);
  const bool text = kind == kTavKeyChar && TavCollWeighsUnits(coll);
  if (kind != kTavKeyNumeric && kind != kTavKeyDate && !text) return;
  // Without the memory the sort compares the records themselves.
  auto* prefixes = TavTry([&] { return static_cast<uint64_t*>(TavAllocArray(rows, sizeof(uint64_t))); },
                          [](TavConditionCode) -> uint64_t* { return nullptr; });
  if (!prefixes) return;
  if (text) {
    // The images start after the weights every text shares (keys often
    // begin alike), and NULL, below every text, has image 0. Equal images
    // leave the order to the full comparison.
    const char16_t* first = nullptr;
    uint32_t skip = 0;
    for (uint32_t n = 0; n < rows; ++n) {
      const char16_t* t = key.Text(RecordAt(int32_t(n)), column);
      if (!t) continue;
      if (!first) {
        first = t;
        // The first text's own length is the starting limit, and each further text can only lower
        // it. Texts that share skip weights with the first also share them with one another. With
        // weights that tell i from y, "Smith" and "Smythe" give skip 2.
        skip = uint32_t(TavUcLen(t));
      } else if (skip > 0) {
        skip = TavKeyCommonWeights(coll, first, t, skip);
      }
    }
    for (uint32_t n = 0; n < rows; ++n) {
      const char16_t* t = key.Text(RecordAt(int32_t(n)), column);
      prefixes[n] = t ? TavKeyTextImage(coll, t, skip) : 0;
    }
  } else {
    for (uint32_t n = 0; n < rows; ++n) prefixes[n] = key.Prefix(RecordAt(int32_t(n)), column);
  }
  // Published only when every image is filled in, so Compare never sees a partial array.
  mPrefixes = prefixes;
  mPrefixRows = rows;
  mPrefixOrder = order;
  // Equal numeric or date images mean equal fields, but a text image covers just four weights, so
  // equal ones prove nothing about the rest.
  mPrefixExact = !text;
}

int CTavRowList::EndSort() {
  if (!mBody || mBody->mState != kTavRowListReadable) return 0;
  DropPrefixes();
  if (mBody->mSortFlags & (kTavSortUnderWay | kTavSortGrouping)) ClearMarks();
  // Moves from sorting to grouping. Find insists on the grouping flag, and marks set from here on
  // describe groups in the sorted rows.
  mBody->mSortFlags = uint16_t((mBody->mSortFlags & ~kTavSortUnderWay) | kTavSortGrouping);
  return 1;
}

int CTavRowList::SetSortSpec(const CTavSortSpecList* spec) {
  if (!mBody) return 0;
  if (!spec) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  // Copied before the old one is deleted: a throw then leaves the old specification in place, and
  // the argument may even be the pointer SortSpec returned.
  CTavSortSpecList* copy = CopySpec(spec);
  delete mBody->mSortSpec;
  mBody->mSortSpec = copy;
  // Prefixes belong to the first entry of the old specification and would order rows wrongly under
  // the new one.
  if (mBody->mSortFlags & kTavSortUnderWay)
    TakePrefixes();
  else
    DropPrefixes();
  return 1;
}

const CTavSortSpecList* CTavRowList::SortSpec() const { return mBody ? mBody->mSortSpec : nullptr; }

int32_t CTavRowList::Compare(int32_t a, int32_t b) {
  uint32_t i = 0;
  // Prefixes exist only for rows of the list while a specification is kept,
  // so the ones that differ decide before any record is looked up.
  if (uint32_t(a) < mPrefixRows && uint32_t(b) < mPrefixRows) {
    const uint64_t pa = mPrefixes[a], pb = mPrefixes[b];
    if (pa != kTavKeyNoPrefix && pb != kTavKeyNoPrefix) {
      // Images 5 and 9 give -1 ascending and 1 when the order is -1. NULL has image 0, so it comes
      // first ascending and last descending, as in the full comparison.
      if (pa != pb) return (pa < pb) == (mPrefixOrder != -1) ? -1 : 1;
      if (mPrefixExact) i = 1;  // the first entry's fields are equal
    }
  }
  const uint8_t* ra = RecordOf(mBody, a);
  const uint8_t* rb = RecordOf(mBody, b);
  if (!ra || !rb || !mBody->mSortSpec || !mBody->mKey) return 0;
  const CTavSortSpecList& spec = *mBody->mSortSpec;
  const CTavSortKey& key = *mBody->mKey;
  int32_t columns = key.ColumnCount();
  for (; i < spec.Count(); ++i) {
    int32_t column = 0, order = 0, extra = 0;
    spec.Get(int32_t(i), &column, &order, &extra);
    // A column outside the layout ends the comparison as equal; later entries are not looked at.
    if (column < 0 || column >= columns) return 0;
    int32_t r = key.Compare(ra, rb, column, extra);
    // Descending order answers a fresh 1 or -1 instead of negating r, which could overflow for the
    // smallest integer.
    if (r) return order == -1 ? (r > 0 ? -1 : 1) : r;
  }
  return 0;
}

// Exchanges the records but leaves each mark at its row number, because a mark says where a group
// ends, not which record ends it. The prefixes travel with the records, or Compare would judge by
// the wrong images.
void CTavRowList::Swap(int32_t a, int32_t b) {
  if (a == b || !RecordOf(mBody, a) || !RecordOf(mBody, b)) return;
  uintptr_t& ea = Entry(*mBody->mRowIds, uint32_t(a));
  uintptr_t& eb = Entry(*mBody->mRowIds, uint32_t(b));
  uintptr_t ra = ea & ~kMark, rb = eb & ~kMark;
  ea = rb | (ea & kMark);
  eb = ra | (eb & kMark);
  if (uint32_t(a) < mPrefixRows && uint32_t(b) < mPrefixRows) std::swap(mPrefixes[a], mPrefixes[b]);
}

int32_t CTavRowList::CompareAndSwap(int32_t a, int32_t b) {
  int32_t r = Compare(a, b);
  if (r > 0) Swap(a, b);
  // Reports the order found before the exchange, so a positive answer means the rows were swapped
  // if both exist.
  return r;
}

int32_t CTavRowList::MarkGroupEnd(int32_t /*first*/, int32_t last) {
  if (!MarksActive() || !RecordAt(last)) return 0;
  SetMark(last, 1);
  return 1;
}

// Finds the next group of two or more rows from low on and takes its end mark. With marks on 2, 3
// and 7 of ten rows, low 0 and high 9 give 0..2; asked again from 3, it skips row 3, a group of
// one, and gives 4..7.
int32_t CTavRowList::NextRange(int32_t& low, int32_t& high) {
  if (!MarksActive() || low >= high || low < 0) return 0;
  int32_t count = int32_t(mBody->mRowIds->mCount);
  if (high >= count) high = count - 1;
  int32_t start = low;
  while (start < high && IsMarked(start)) ++start;
  if (start >= high) return 0;
  int32_t end = start;
  while (end < count - 1 && !IsMarked(end)) ++end;
  SetMark(end, 0);
  low = start;
  // The end is searched up to the last row of the list, so the answer may lie beyond the high
  // passed in.
  high = end;
  return 1;
}

// Sets high to the first marked row at or after low and clears that mark, so the caller goes on
// from high + 1.
int CTavRowList::TakeGroup(int32_t& low, int32_t& high) {
  if (!MarksActive() || high < low || low < 0) return 0;
  int32_t count = int32_t(mBody->mRowIds->mCount);
  for (int32_t n = low; n < count; ++n) {
    if (IsMarked(n)) {
      SetMark(n, 0);
      high = n;
      return 1;
    }
  }
  // Without a mark high becomes the row count, one past the last row: with five rows and a mark on
  // 2, low 0 gives 2 and low 3 gives 5.
  high = count;
  return 1;
}

// Looks for the same group end as TakeGroup but leaves the mark. Without one it answers 0 and sets
// high to the last row, not one past it.
int CTavRowList::PeekGroup(int32_t& low, int32_t& high) {
  if (!MarksActive() || high < low || low < 0) return 0;
  int32_t count = int32_t(mBody->mRowIds->mCount);
  for (int32_t n = low; n < count; ++n) {
    if (IsMarked(n)) {
      high = n;
      return 1;
    }
  }
  high = count - 1;
  return 0;
}

// --- Keyed search -------------------------------------------------------------------------------

int32_t CTavRowList::KeyCollation(int32_t column, const CTavValue& key) const {
  const TavKeyColumn* e = mBody && mBody->mKey ? mBody->mKey->Entry(column) : nullptr;
  if (!e) {
    TavRaise(kTavErrBadArguments);
    return kTavOwnCollation;
  }
  const auto* text = dynamic_cast<const CTavChar*>(&key);
  // Only a character key against a character column needs a collation worked out; other pairs get
  // the column's own.
  if (e->mKind != kTavKeyChar || !text) return kTavOwnCollation;
  const CTavCollation* coll =
      TavComparisonCollation(e->mCollation, e->mCoercibility, text->Collation(), text->Coercibility());
  return TavCollationHandle(coll);
}

int CTavRowList::Find(const CTavPtrArray& keys) {
  if (!mBody || mBody->mState != kTavRowListReadable || !mBody->mSortSpec || !mBody->mRowIds || !mBody->mKey)
    return 0;
  if (!(mBody->mSortFlags & kTavSortGrouping)) return 0;  // not sorted: position untouched
  const CTavSortSpecList& spec = *mBody->mSortSpec;
  const CTavSortKey& key = *mBody->mKey;
  const int32_t entries = int32_t(spec.Count());
  // Surplus keys are ignored, but each entry of the specification needs one.
  if (entries == 0 || keys.Count() < entries) return 0;

  // One collation per entry, the one the sort used, resolved once.
  constexpr int32_t kInline = 16;
  // Inside Find this name hides the file's inline Entry function; rows are reached through
  // RecordAt instead.
  struct Entry {
    int32_t column, order, extra;
    const CTavCollation* coll;
    const CTavValue* value;
  };
  Entry inlineEntries[kInline];
  std::unique_ptr<Entry[], void (*)(Entry*)> heap(nullptr, [](Entry* p) { TavFree(p); });
  Entry* e = inlineEntries;
  if (entries > kInline) {
    heap.reset(static_cast<Entry*>(TavAllocArray(size_t(entries), sizeof(Entry))));
    if (!heap) return 0;
    e = heap.get();
  }
  for (int32_t i = 0; i < entries; ++i) {
    spec.Get(i, &e[i].column, &e[i].order, &e[i].extra);
    e[i].value = static_cast<const CTavValue*>(keys.Get(i));
    if (!e[i].value || e[i].value->IsNull()) return 0;  // NULL equals no row
    const TavKeyColumn* col = key.Entry(e[i].column);
    if (!col || col->mKind < kTavKeyNumeric || col->mKind > kTavKeyBit) {
      TavRaise(kTavErrBadArguments);
      return 0;
    }
    e[i].coll = nullptr;
    if (col->mKind == kTavKeyChar) {
      if (e[i].extra != kTavOwnCollation) {
        e[i].coll = TavCollationOfHandle(e[i].extra);
      } else {
        // The key must be comparable with the column at all (37168 when the
        // rules forbid it); the search still uses the sort's collation, or it
        // could miss rows the sort placed by another.
        if (const auto* text = dynamic_cast<const CTavChar*>(e[i].value))
          TavComparisonCollation(col->mCollation, col->mCoercibility, text->Collation(), text->Coercibility());
        e[i].coll = col->mCollation;
      }
    }
  }

  // The sign tells where the record lies relative to the key in sorted order: positive means after
  // it. Descending entries are flipped as in Compare, since the search would otherwise go the
  // wrong way.
  auto compareAt = [&](int32_t n) -> int32_t {
    const uint8_t* record = RecordAt(n);
    for (int32_t i = 0; i < entries; ++i) {
      int32_t r = key.CompareValue(record, e[i].column, e[i].value, e[i].coll);
      if (r) return e[i].order == -1 ? (r > 0 ? -1 : 1) : r;
    }
    return 0;
  };

  int64_t low = 0, high = int64_t(mBody->mRowIds->mCount) - 1;
  int64_t found = -1;
  while (low <= high) {
    int64_t mid = (low + high) >> 1;
    int32_t r = compareAt(int32_t(mid));
    if (r > 0) {
      high = mid - 1;
    } else if (r < 0) {
      low = mid + 1;
    } else {
      // Any equal row will do here; the loop below moves to the first. For 3, 5, 5, 5, 8 and key 5
      // the search hits row 2 and steps back to row 1.
      found = mid;
      break;
    }
  }
  if (found < 0) return 0;

  // Back to the first of the equal rows.
  int32_t first = int32_t(found);
  const uint8_t* match = RecordAt(first);
  // Steps back row by row, so the cost grows with the number of equal rows before the hit.
  while (first > 0) {
    const uint8_t* previous = RecordAt(first - 1);
    bool equal = true;
    for (int32_t i = 0; i < entries && equal; ++i)
      equal = key.Compare(previous, match, e[i].column, e[i].extra) == 0;
    if (!equal) break;
    --first;
  }
  // Reached only on a match; a search that finds nothing leaves the position where it was.
  SetPosition(first);
  return 1;
}
