// KEL links: link path name objects.
#include "kel/links/lpn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_set>

#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/record.h"

namespace {

// Texts pairwise equal, byte for byte.
bool SameTexts(CKelStrList* a, CKelStrList* b) {
  // A null list equals nothing, not even another null. Order counts: the names A, B and B, A are
  // two different lists, so AddAttributeList keeps both.
  if (!a || !b || a->Count() != b->Count()) return false;
  for (int i = 0; i < a->Count(); ++i)
    if (std::strcmp(a->At(i), b->At(i)) != 0) return false;
  return true;
}

CKelKeyBuf* RowAt(CKelList* rows, int32_t i) { return rows ? static_cast<CKelKeyBuf*>(rows->At(i)) : nullptr; }

}  // namespace

CKelLPN::~CKelLPN() {
  // The rows go with the list below: none is to be settled any more.
  for (CKelKeyBuf* row : mPending) row->mPendingLpn = nullptr;
  mPending.clear();
  RowList();
  CKelLinkMgr* mgr = GetLinkMgr();
  // While the manager empties its tables (mode 0x20) the entries are not visited. Otherwise every
  // entry that points at a row of this LPN must forget it before the rows are deleted, since the
  // entries hold plain pointers they do not own.
  if (mgr && mgr->IsReady() && !(mgr->Mode() & 0x20)) {
    auto forget = [&](CKelKeyBuf* row) {
      CKelIdSetIter it;
      it.Start(mgr->GetIdSet(row->Entry()));
      for (int32_t id = it.Next(); id != -1; id = it.Next()) {
        CKelLinkEntry* e = mgr->EntryOfId(id);
        // A row's set may hold links whose entries name another row, for instance after a block
        // move. Those entries stay as they are, because their row lives on.
        if (!e || e->row != row) continue;
        // A link still live at this point is reported and becomes erased. A live entry without a
        // row would otherwise stay visible to every search of the tables.
        if (e->state == kKelLinkLive) {
          PostError(9, 1088, Message(41, 4));
          e->state = kKelLinkErased;
        }
        e->row = nullptr;
      }
    };
    for (int32_t i = 0; mRows && i < mRows->Count(); ++i) forget(RowAt(mRows, i));
    // Rows the list could not take when they were placed.
    for (size_t i = 0; i < mUnplaced.Size(); ++i) forget(mUnplaced.Row(i));
  }
  // PlaceRows takes a row out of mUnplaced once the list has it, so a row lies in one of the two
  // and is deleted once.
  for (size_t i = 0; i < mUnplaced.Size(); ++i) delete mUnplaced.Row(i);
  mUnplaced.Clear();
  delete mRows;
  delete mAttrLists;
  delete mOtherForm;
  delete mKeyDsc;
  if (mgr && mgr->IsReady() && mBlockSet != -1) mgr->FreeIdSet(mBlockSet);
}

int CKelLPN::IsValid() const { return mRows && mKeyDsc && mPackedSize > 0 ? 1 : 0; }

bool CKelLPN::Recording() const {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mgr->ModeIs(1);
}

// Outside recording nothing is marked. The mark lasts until Commit or Rollback, which both
// overwrite the whole state word.
void CKelLPN::MarkChanged() {
  if (Recording()) mState |= kKelLpnChanged;
}

// Visits in list order the rows whose state shares a bit with the mask. The body returns false to
// end the walk, which callers use to stop at the first failure or the first hit. The state is
// tested when the row is reached, so a body may change the state of its own row.
template <class Body>
void CKelLPN::EachRow(int32_t mask, Body body) {
  CKelList* rows = RowList();
  for (int32_t i = 0; rows && i < rows->Count(); ++i) {
    CKelKeyBuf* row = RowAt(rows, i);
    if ((row->State() & mask) && !body(row)) return;
  }
}

// Remembers a row whose state must be settled when the operation ends. A row is pending with one
// LPN at a time, so it leaves the other LPN's list first. When memory runs out, mPendingLost makes
// SettleRows walk all rows instead, and until then further rows need no noting.
void CKelLPN::NotePending(CKelKeyBuf* row) {
  if (row->mPendingLpn == this || mPendingLost) return;
  if (row->mPendingLpn) row->mPendingLpn->DropPending(row);
  try {
    mPending.push_back(row);
  } catch (const std::bad_alloc&) {
    mPendingLost = true;
    return;
  }
  row->mPendingLpn = this;
  row->mPendingAt = static_cast<int32_t>(mPending.size()) - 1;
}

void CKelLPN::DropPending(CKelKeyBuf* row) {
  const int32_t at = row->mPendingAt;
  if (row->mPendingLpn != this || at < 0 || static_cast<size_t>(at) >= mPending.size()) return;
  // The last pending row fills the gap, so a removal costs no shifting: A, B, C without A becomes
  // C, B. When the dropped row is itself the last, these lines write it onto its own place, which
  // is why its fields are reset only after the pop.
  mPending[static_cast<size_t>(at)] = mPending.back();
  mPending[static_cast<size_t>(at)]->mPendingAt = at;
  mPending.pop_back();
  row->mPendingLpn = nullptr;
  row->mPendingAt = -1;
}

// Ends an operation for the rows: state from1 becomes to1 and from2 becomes to2, other states
// stay. Normally only the pending rows are visited. The whole list is walked when a row could not
// be noted or when the tables are told to walk every row.
void CKelLPN::SettleRows(int32_t from1, int32_t to1, int32_t from2, int32_t to2) {
  auto settle = [&](CKelKeyBuf* row) {
    if (row->State() == from1) row->SetState(to1);
    else if (row->State() == from2) row->SetState(to2);
  };
  CKelLinkMgr* mgr = GetLinkMgr();
  if (mPendingLost || (mgr && mgr->WalksEveryRow())) {
    EachRow(15, [&](CKelKeyBuf* row) {
      settle(row);
      return true;
    });
  } else {
    // The rows still name this LPN during this loop, so a NotePending call for one of them returns
    // at once and mPending does not change under the iteration. The links to the LPN are therefore
    // cut in a second loop. Rows that have left the list are skipped, as the full walk would not
    // meet them either.
    for (CKelKeyBuf* row : mPending)
      if (IndexOfRow(row) >= 0) settle(row);
  }
  for (CKelKeyBuf* row : mPending) {
    row->mPendingLpn = nullptr;
    row->mPendingAt = -1;
  }
  mPending.clear();
  mPendingLost = false;
}

// ---- creation and copies ----------------------------------------------------

int CKelLPN::Create(CKelPath* path, CKelList* keys, CKelPath* otherForm, uint32_t recordId) {
  // A non-null mRows marks an LPN already created. It is made near the end and taken back if
  // mAttrLists cannot be made, so a failed call leaves it null and IsValid keeps answering 0.
  if (mRows) return 0;
  CKelLinkMgr* mgr = GetLinkMgr();
  if (CKelPath::CopyFrom(path) != 1) return PostError(2, 2, nullptr), 0;
  if (otherForm && !(mOtherForm = static_cast<CKelPath*>(otherForm->Clone()))) return 0;
  // A first id of -1 makes a set with count 0. A set left by an earlier failed call is used again.
  if (mBlockSet == -1) mBlockSet = mgr ? mgr->NewIdSet(CKelIdSet::Make(0, -1)) : -1;
  if (mBlockSet == -1) return PostError(2, 2, nullptr), 0;
  if (!mKeyDsc && !(mKeyDsc = new CKelKeyDsc(mSys))) return PostError(2, 2, nullptr), 0;
  if (mKeyDsc->SetColumns(keys) != 1) return 0;
  mPackedSize = mKeyDsc->PackedSize();
  mRows = new CKelList(mSys, 10);
  mAttrLists = new CKelList(mSys, 10);
  if (!mRows || !mAttrLists) {
    delete mRows;
    mRows = nullptr;
    return PostError(2, 2, nullptr), 0;
  }
  mRecordId = recordId;
  return 1;
}

int CKelLPN::CopyFrom(CKelObject* other, int withRows) {
  // Copying from itself must be refused, because the members below are deleted before or while
  // their counterparts in the source are read.
  if (!other || other->isA() != kKelLPN || other == this) return 0;
  auto* from = static_cast<CKelLPN*>(other);
  CKelLinkMgr* mgr = GetLinkMgr();
  if (CKelPath::CopyFrom(from) != 1) return PostError(2, 2, nullptr), 0;
  mRowPosition = from->mRowPosition;
  delete mAttrLists;
  mAttrLists = from->mAttrLists ? static_cast<CKelList*>(from->mAttrLists->Clone()) : new CKelList(mSys, 10);
  mState = from->mState;
  mMarkedList = from->mMarkedList;
  delete mOtherForm;
  mOtherForm = from->mOtherForm ? static_cast<CKelPath*>(from->mOtherForm->Clone()) : nullptr;
  if (mgr && mBlockSet != -1) mgr->FreeIdSet(mBlockSet);
  mBlockSet = mgr ? mgr->DuplicateIdSet(from->mBlockSet) : -1;
  delete mKeyDsc;
  mKeyDsc = from->mKeyDsc ? static_cast<CKelKeyDsc*>(from->mKeyDsc->Clone()) : nullptr;
  mPackedSize = from->mPackedSize;
  mRecordId = from->mRecordId;
  RowList();
  delete mRows;
  mRows = new CKelList(mSys, 10);
  if (!mAttrLists || mBlockSet == -1 || !mKeyDsc || !mRows || (from->mOtherForm && !mOtherForm))
    return PostError(2, 2, nullptr), 0;
  CKelList* rows = withRows ? from->RowList() : nullptr;
  for (int32_t i = 0; rows && i < rows->Count(); ++i) {
    CKelKeyBuf* row = RowAt(rows, i);
    // Rows in states 4 and 8 are left out; they are the states from which TakeEqualRow would have
    // to revive a row. The other copies are appended in the source's order, which fits the cloned
    // key descriptor, so no row needs a search for its place.
    if (row->State() & (4 | 8)) continue;
    auto* copy = static_cast<CKelKeyBuf*>(row->Clone());
    if (!copy) return 0;
    copy->SetLpn(this);
    if (!mRows->Append(copy)) {
      delete copy;
      return PostError(2, 2, nullptr), 0;
    }
    // A clone keeps its state: one of the open operation is settled here.
    copy->SetState(copy->State());
    // The clone's set holds the links of the row it copies.
    if (mgr && copy->Entry() != -1) mgr->SetRowOfSet(copy->Entry(), copy);
  }
  return 1;
}

CKelLPN* CKelLPN::NewCopy(int withRows) {
  auto* copy = new CKelLPN(mSys);
  if (!copy) return PostError(2, 2, nullptr), nullptr;
  if (copy->CopyFrom(this, withRows) != 1) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// Fills this LPN with the rows of another one, converted to new key columns. Each old row is
// converted, registered here, its links united with those of the registered row, and the links
// then bound to that row. A failure returns at once and leaves the rows converted so far in place.
int CKelLPN::TakeOver(CKelLPN* old, CKelList* keys) {
  if (!old || !keys || keys->Count() == 0) return 0;
  CKelLinkMgr* mgr = GetLinkMgr();
  auto* dsc = new CKelKeyDsc(mSys);
  if (!dsc || dsc->SetColumns(keys) != 1) {
    delete dsc;
    return PostError(1, 1, nullptr), 0;
  }
  delete mKeyDsc;
  mKeyDsc = dsc;
  mPackedSize = mKeyDsc->PackedSize();
  CKelList* rows = old->RowList();
  for (int32_t i = rows ? rows->Count() - 1 : -1; i >= 0; --i) {
    CKelKeyBuf* row = RowAt(rows, i);
    CKelKeyBuf* converted = row->ConvertRow(old->mKeyDsc, mKeyDsc, this);
    if (!converted) return 0;
    CKelKeyBuf* registered = RegisterRow(converted);
    // RegisterRow answers another row when the new key makes two old rows equal, for instance when
    // a column that told them apart is gone. The converted row is then surplus, and both rows'
    // links end up in the one registered.
    if (registered != converted) delete converted;
    if (!registered || !mgr || mgr->UniteSets(registered->Entry(), row->Entry(), 0) != 1) return 0;
    if (registered->RebindLinks() != 1) return 0;
  }
  // The mark makes WriteRecord store the path with "*" as its part 5 and is what UpdateRecord asks
  // for later. The record number is dropped so that this LPN gets a record of its own.
  old->mState |= kKelLpnTakenOver;
  mState |= kKelLpnTakenOver;
  mRecordId = 0;
  return 1;
}

int CKelLPN::Rename(CKelPath* path) {
  mRecordId = 0;
  if (!path || !path->Get(5) || !Set(5, path->Get(5), 1)) return 0;
  // After a rename the block set starts again with block 0 alone. Then each registered row binds
  // its links anew, stopping at the first that fails.
  ClearBlocks();
  AddBlock(0);
  int answer = 1;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) { return (answer = row->RebindLinks()) == 1; });
  return answer;
}

// ---- rows -------------------------------------------------------------------

CKelKeyBuf* CKelLPN::FirstRow(CKelKeyBuf* row, int32_t mask) {
  if (!RowList()) return nullptr;
  // A given row must be in the list and match the mask; without one the first matching row is
  // taken. The position moves only on success, and NextRow goes on from there.
  if (row) {
    const int32_t at = IndexOfRow(row);
    if (at < 0 || !(row->State() & mask)) return nullptr;
    mRowPosition = at;
    return row;
  }
  for (int32_t i = 0; i < mRows->Count(); ++i) {
    if (RowAt(mRows, i)->State() & mask) {
      mRowPosition = i;
      return RowAt(mRows, i);
    }
  }
  return nullptr;
}

CKelKeyBuf* CKelLPN::FirstRowAt(int32_t at, int32_t mask) {
  CKelKeyBuf* row = RowList() && at >= 0 && at < mRows->Count() ? RowAt(mRows, at) : nullptr;
  if (!row || !(row->State() & mask)) return nullptr;
  mRowPosition = at;
  return row;
}

CKelKeyBuf* CKelLPN::NextRow(int32_t mask) {
  // The position stays when no further row matches, so another call answers null again. A position
  // of -1, as EndPrune may leave it, starts at row 0.
  for (int32_t i = mRowPosition + 1; RowList() && i < mRows->Count(); ++i) {
    if (RowAt(mRows, i)->State() & mask) {
      mRowPosition = i;
      return RowAt(mRows, i);
    }
  }
  return nullptr;
}

CKelKeyBuf* CKelLPN::CurrentRow() { return RowAt(RowList(), mRowPosition); }

// Binary search by the row's own comparison, so the list must be in key order. On a miss the
// position is where the row belongs: for 25 among 10, 20, 30 the probes are 20 (low becomes 2) and
// 30 (high becomes 2), giving position 2, which RegisterRow inserts at. A null row or an empty
// list gives position 0.
CKelKeyBuf* CKelLPN::FindRow(CKelKeyBuf* row, int32_t* position) {
  const int32_t n = RowList() ? mRows->Count() : 0;
  CKelKeyBuf* const* flat = row && n > 0 ? FlatRows() : nullptr;
  int32_t low = 0, high = n;
  while (row && low < high) {
    const int32_t mid = low + (high - low) / 2;
    CKelKeyBuf* probe = flat ? flat[mid] : RowAt(mRows, mid);
    const int c = row->Compare(probe);
    if (c == 0) {
      if (position) *position = mid;
      return probe;
    }
    if (c < 0) high = mid;
    else low = mid + 1;
  }
  if (position) *position = low;
  return nullptr;
}

// Answers the rows as one plain array for FindRow, or null while the list itself must be used. The
// array holds for one stamp of the list; any other stamp drops it and starts the count of searches
// again.
CKelKeyBuf* const* CKelLPN::FlatRows() {
  const uint64_t stamp = mRows->Stamp();
  if (stamp != mFlatStamp) {
    mFlatStamp = stamp;
    mFlatSearches = 0;
    mFlat.clear();
  }
  if (!mFlat.empty()) return mFlat.data();
  // The copy costs a walk of the rows: it waits for a sixty-fourth of
  // their count of searches (16 at least), so that lists changed between
  // searches (rows registered one by one) are never copied.
  const int32_t n = mRows->Count();
  // With 6400 rows the hundredth search makes the copy, with 500 rows the sixteenth. When memory
  // is refused the array stays empty, and the next search tries again.
  if (++mFlatSearches < std::max<int32_t>(16, n / 64)) return nullptr;
  try {
    mFlat.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    mFlat.clear();
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) mFlat[static_cast<size_t>(i)] = RowAt(mRows, i);
  return mFlat.data();
}

// Finds a row as FindRow does, but a caller with many lookups passes a run, which after enough of
// them answers from a hash table of all rows. The run holds for one LPN and one stamp; if either
// differs it is reset, including its count and its refusal. A row found is answered, and becomes
// the current one, only if its state matches the mask.
CKelKeyBuf* CKelLPN::FindRowInRun(CKelKeyBuf* row, int32_t mask, CKelRowRun* run) {
  int32_t at = -1;
  CKelKeyBuf* found = nullptr;
  bool searched = false;
  if (run && row && RowList()) {
    const uint64_t stamp = mRows->Stamp();
    if (run->lpn != this || run->stamp != stamp) {
      *run = CKelRowRun();
      run->lpn = this;
      run->stamp = stamp;
      // The hash an earlier run made of these rows, unchanged since: the
      // stamp changes with the list and with the bytes of its rows.
      if (mKeptSlots && mKeptStamp == stamp && mKeyDsc) {
        std::vector<int> types = KeyTypes();
        if (types == mKeptTypes) {
          run->slots = mKeptSlots;
          run->types = std::move(types);
          run->hashed = true;
        }
      } else if (mKeptSlots && mKeptStamp != stamp) {
        // The list has changed since this hash was made, so its row pointers and positions no
        // longer hold and the LPN lets go of it.
        mKeptSlots.reset();
        mKeptTypes.clear();
      }
    }
    // As FlatRows: the hash waits for a sixty-fourth of the rows' count of
    // lookups, so that a query of a few rows never pays for it.
    if (!run->hashed && !run->refused && ++run->searches >= std::max<int32_t>(16, mRows->Count() / 64))
      run->refused = !HashRows(run);
    uint64_t hash = 0;
    // The search compares under this LPN's key exactly when the row is
    // bound to it.
    if (run->hashed && row->Lpn() == this && row->Current() && row->HashValues(run->types, &hash)) {
      // From here the hash decides alone: a miss is final and no binary search follows. That is
      // sound because HashRows accepts only rows in strict order, where both ways find the same
      // row.
      searched = true;
      const std::vector<CKelRowRun::Slot>& slots = *run->slots;
      const size_t slotMask = slots.size() - 1;
      const auto tag = static_cast<uint32_t>(hash >> 32);
      // The table's size is a power of two, so the mask replaces a division, and it is at most
      // half full, so the probing reaches an empty slot. The tag, the upper half of the hash,
      // spares most comparisons of values between rows that merely share a slot.
      for (size_t i = hash & slotMask; slots[i].row; i = (i + 1) & slotMask) {
        const CKelRowRun::Slot& slot = slots[i];
        if (slot.tag == tag && row->CompareValuesOfTypes(*slot.row, run->types) == 0) {
          at = slot.at;
          found = slot.row;
          break;
        }
      }
    }
  }
  if (!searched) found = FindRow(row, &at);
  // The row FindRow answers is the one at its position.
  if (!found || !(found->State() & mask)) return nullptr;
  mRowPosition = at;
  return found;
}

std::vector<int> CKelLPN::KeyTypes() const {
  std::vector<int> types;
  for (int i = 0; mKeyDsc && i < mKeyDsc->Count(); ++i) {
    CKelColDsc* col = mKeyDsc->Column(i);
    // A missing column still gets an entry, so that type i belongs to key column i.
    types.push_back(col ? col->ResultType() : kQdRtNone);
  }
  return types;
}

// Builds the hash table of a run and keeps a share of it in the LPN for later runs under the same
// stamp and key types. It answers false when a row is missing or cannot be hashed, when two
// neighbours are equal or out of order, or when memory runs out; the caller then searches, and
// does not ask again in this run.
bool CKelLPN::HashRows(CKelRowRun* run) {
  auto refuse = [run] {
    run->slots.reset();
    return false;
  };
  if (!mKeyDsc) return false;
  const int32_t n = mRows->Count();
  try {
    run->types = KeyTypes();
    // The smallest power of two that is at least twice the row count: 100 rows need 200 places and
    // get 256. This keeps the load at one half or less.
    size_t capacity = 16;
    while (capacity < 2 * static_cast<size_t>(n)) capacity *= 2;
    auto made = std::make_shared<std::vector<CKelRowRun::Slot>>(capacity);
    std::vector<CKelRowRun::Slot>& slots = *made;
    const size_t slotMask = capacity - 1;
    // The rows lie anywhere in memory: the walk asks for a row and for its
    // bytes some rows ahead of their use.
    std::vector<CKelKeyBuf*> rows(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = RowAt(mRows, i);
    std::vector<uint64_t> hashes(static_cast<size_t>(n));
    constexpr int32_t kAhead = 8;
    CKelKeyBuf* before = nullptr;
    for (int32_t i = 0; i < n; ++i) {
      // The fetch has two stages because Data() reads the row object itself. The object is asked
      // for 16 rows ahead and its bytes 8 rows ahead, by which time the object should have
      // arrived.
      if (i + 2 * kAhead < n) __builtin_prefetch(rows[static_cast<size_t>(i + 2 * kAhead)]);
      if (i + kAhead < n && rows[static_cast<size_t>(i + kAhead)])
        __builtin_prefetch(rows[static_cast<size_t>(i + kAhead)]->Data());
      CKelKeyBuf* r = rows[static_cast<size_t>(i)];
      if (!r || !r->HashValues(run->types, &hashes[static_cast<size_t>(i)])) return refuse();
      // Where the rows are in strict order the search finds what the hash
      // finds.
      if (before && before->CompareValuesOfTypes(*r, run->types) >= 0) return refuse();
      before = r;
    }
    // The slots are taken in no order: each is asked for some rows ahead.
    constexpr int32_t kSlotsAhead = 16;
    for (int32_t i = 0; i < n; ++i) {
      if (i + kSlotsAhead < n)
        __builtin_prefetch(&slots[hashes[static_cast<size_t>(i + kSlotsAhead)] & slotMask], 1);
      const uint64_t hash = hashes[static_cast<size_t>(i)];
      // A slot without a row is empty. The list position is stored with the row, since
      // FindRowInRun must set the current position without a search.
      size_t slot = hash & slotMask;
      while (slots[slot].row) slot = (slot + 1) & slotMask;
      slots[slot] = {rows[static_cast<size_t>(i)], i, static_cast<uint32_t>(hash >> 32)};
    }
    mKeptTypes = run->types;
    run->slots = std::move(made);
  } catch (const std::bad_alloc&) {
    return refuse();
  }
  mKeptSlots = run->slots;
  mKeptStamp = run->stamp;
  run->hashed = true;
  return true;
}

// Must be called when the key bytes of a listed row change. The new stamp makes FlatRows and the
// runs drop what they built from the old bytes; without it a hash would still look for the row
// under its old values.
void CKelLPN::RowBytesChanging() {
  if (mRows) mRows->Restamp();
}

// An equal row already held is used instead of a second one. If it was in state 4 or 8 it comes
// back as new, which Commit turns into registered.
CKelKeyBuf* CKelLPN::TakeEqualRow(CKelKeyBuf* equal) {
  if (equal->State() & (4 | 8)) {
    equal->SetState(kKelRowNew);
    MarkChanged();
  }
  return equal;
}

template <class Put>
CKelKeyBuf* CKelLPN::AdoptRow(CKelKeyBuf* row, CKelLinkMgr* mgr, Put put) {
  // The common part of both ways to register. The row gets this LPN and an empty id set, then
  // `put` stores it. Ownership of the set, the row's state and the change mark follow only when
  // that worked, so the tables are not given a row that the caller will delete.
  row->SetLpn(this);
  if (row->Entry() == -1) {
    const int32_t set = mgr->NewIdSet(CKelIdSet::Make(kKelSetInternal, -1));
    if (set == -1) return PostError(2, 2, nullptr), nullptr;
    row->SetEntry(set);
  } else {
    // A converted or cloned row may bring a set of its own. The set is kept but emptied, and the
    // links are added by the caller afterwards.
    mgr->ClearIdSet(row->Entry());
  }
  if (!put()) return nullptr;
  mgr->SetRowOfSet(row->Entry(), row);
  // Outside recording no commit follows that would settle a new row, so it is registered at once.
  row->SetState(Recording() ? kKelRowNew : kKelRowRegistered);
  MarkChanged();
  return row;
}

// The LPN takes the row over only when the answer is this same pointer. If the answer is null or
// another row with an equal key, the caller still owns the row and must delete it, as TakeOver
// does.
CKelKeyBuf* CKelLPN::RegisterRow(CKelKeyBuf* row) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!row || row->isA() != kKelKeyBuf || !RowList() || !mgr) return nullptr;
  int32_t at = 0;
  if (CKelKeyBuf* equal = FindRow(row, &at)) {
    mRowPosition = at;
    return TakeEqualRow(equal);
  }
  CKelKeyBuf* adopted = AdoptRow(row, mgr, [&] { return mRows->InsertAt(at, row) == 1; });
  if (adopted) mRowPosition = at;
  return adopted;
}

// Registers a row while a drawing is read. Rows are collected in mUnplaced, found again there by
// their order key, and brought into order together by PlaceRows, which spares a search and an
// insertion in the list for each one. Ownership goes as with RegisterRow.
CKelKeyBuf* CKelLPN::RegisterLoadedRow(CKelKeyBuf* row) {
  CKelLinkMgr* mgr = GetLinkMgr();
  // Only rows of this LPN's key are compared as their keys order them; a
  // list with rows already (perhaps out of order) takes each by its search.
  std::string key;
  if (!row || row->isA() != kKelKeyBuf || !mRows || !mgr || mRows->Count() > 0 || row->Lpn() != this ||
      !row->Current() || !row->OrderKey(mKeyDsc, &key))
    return RegisterRow(row);
  // The row has no list position yet. mLastUnplaced remembers it, so that PlaceRows can make it
  // the current row once it is appended.
  if (CKelKeyBuf* known = mUnplaced.Find(key)) return TakeEqualRow(mLastUnplaced = known);
  CKelKeyBuf* adopted = AdoptRow(row, mgr, [&] {
    try {
      mUnplaced.Add(std::move(key), row);
    } catch (const std::bad_alloc&) {
      return PostError(2, 2, nullptr), false;
    }
    return true;
  });
  if (adopted) mLastUnplaced = adopted;
  return adopted;
}

namespace {
// A key's first 16 bytes as two big-endian words (zeros past its end):
// comparing them compares those bytes as the keys' own comparison does, so
// only keys equal in them compare their texts.
struct SortedKey {
  uint64_t high = 0, low = 0;
  uint32_t entry = 0;
};

// The key "AB" gives high 0x4142000000000000 and low 0. A short key and the same key followed by
// zero bytes get equal words, so a tie here is not equality and the full keys must decide.
SortedKey SortedKeyOf(const std::string& key, uint32_t entry) {
  SortedKey k;
  k.entry = entry;
  for (size_t i = 0; i < 16 && i < key.size(); ++i) {
    const uint64_t byte = static_cast<unsigned char>(key[i]);
    if (i < 8) k.high |= byte << (56 - 8 * i);
    else k.low |= byte << (56 - 8 * (i - 8));
  }
  return k;
}

// Byte 0 is the first of the key: bytes 0 to 7 come from `high`, 8 to 15 from `low`, with the
// earlier byte in the higher bits.
unsigned KeyByte(const SortedKey& k, int b) {
  return static_cast<unsigned>((b < 8 ? k.high >> (56 - 8 * b) : k.low >> (56 - 8 * (b - 8))) & 0xFF);
}

// Sorts `order` as `before` does: a stable radix sort on the sixteen front
// bytes from the last to the first (a byte every key has alike costs no
// pass), then each run that ties on them by `before`. The comparison sort
// of a drawing's 50,000 rows was a tenth of the module's work in opening
// it. Without memory for the second array the comparison sort does it all.
template <class Before>
void SortKeys(std::vector<SortedKey>& order, const Before& before) {
  if (order.size() < 2) return;
  std::vector<SortedKey> other;
  std::vector<uint32_t> counts;
  try {
    other.resize(order.size());
    counts.assign(16 * 256, 0);
  } catch (const std::bad_alloc&) {
    std::sort(order.begin(), order.end(), before);
    return;
  }
  // The bytes some keys differ in: only those are counted and passed.
  uint64_t highDiff = 0, lowDiff = 0;
  // The exclusive or with the first key leaves a bit set wherever some key differs from it. A byte
  // that ends up zero is alike in all keys.
  for (const SortedKey& k : order) highDiff |= k.high ^ order[0].high, lowDiff |= k.low ^ order[0].low;
  int passes[16], passCount = 0;
  for (int b = 15; b >= 0; --b)
    if (KeyByte(SortedKey{highDiff, lowDiff, 0}, b) != 0) passes[passCount++] = b;
  // One walk counts for all passes, since a pass reorders the keys but does not change how many
  // have a given byte value.
  for (const SortedKey& k : order)
    for (int p = 0; p < passCount; ++p) ++counts[256 * passes[p] + KeyByte(k, passes[p])];
  for (int p = 0; p < passCount; ++p) {
    const int b = passes[p];
    uint32_t* count = counts.data() + 256 * b;
    uint32_t at = 0;
    // Turns the counts into starting places: two keys with byte 'A' and three with 'B' start at 0
    // and 2. Each key then takes the next place of its value, so equal bytes keep the order of the
    // pass before. The result of the earlier passes depends on that.
    for (int v = 0; v < 256; ++v) {
      const uint32_t n = count[v];
      count[v] = at;
      at += n;
    }
    for (const SortedKey& k : order) other[count[KeyByte(k, b)]++] = k;
    order.swap(other);
  }
  // Keys alike in all sixteen bytes now lie side by side, and only such runs need the full
  // comparison. If no byte differed at all, no pass was made and the whole array is one run.
  for (size_t i = 0; i < order.size();) {
    size_t end = i + 1;
    while (end < order.size() && order[end].high == order[i].high && order[end].low == order[i].low) ++end;
    const auto first = order.begin();
    if (end - i > 1) std::sort(first + static_cast<std::ptrdiff_t>(i), first + static_cast<std::ptrdiff_t>(end), before);
    i = end;
  }
}
}  // namespace

// Moves the collected rows into the list in key order. If the work arrays cannot be had, an error
// is posted and all rows stay collected. If an append fails midway, the rows placed so far leave
// mUnplaced and the rest stay there for another attempt or for the destructor.
void CKelLPN::PlaceRows() {
  std::vector<SortedKey> order;
  std::vector<bool> placedRows;
  try {
    order.resize(mUnplaced.Size());
    placedRows.assign(mUnplaced.Size(), false);
  } catch (const std::bad_alloc&) {
    PostError(2, 2, nullptr);
    return;
  }
  for (size_t i = 0; i < order.size(); ++i) order[i] = SortedKeyOf(mUnplaced.Key(i), static_cast<uint32_t>(i));
  const auto before = [&](const SortedKey& a, const SortedKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return mUnplaced.Key(a.entry) < mUnplaced.Key(b.entry);
  };
  // A drawing's objects often come in the order of their keys: one pass
  // tells, and spares the sort. Keys are unique, so either way gives one
  // order.
  if (!std::is_sorted(order.begin(), order.end(), before)) SortKeys(order, before);
  size_t placed = 0;
  while (placed < order.size() && mRows && mRows->Append(mUnplaced.Row(order[placed].entry)) == 1) {
    if (mUnplaced.Row(order[placed].entry) == mLastUnplaced) mRowPosition = mRows->Count() - 1;
    placedRows[order[placed].entry] = true;
    ++placed;
  }
  if (placed == order.size()) {
    mUnplaced.Clear();
    mLastUnplaced = nullptr;
    return;
  }
  mUnplaced.Drop(placedRows);
}

// ---- CKelKeyedRows ----------------------------------------------------------

CKelKeyBuf* CKelKeyedRows::Find(const std::string& key) const {
  if (mIndex.empty()) return nullptr;
  const size_t mask = mIndex.size() - 1;
  const size_t hash = std::hash<std::string>()(key);
  // The index holds the entry number plus one, so that 0 can mean an empty place: entry 0 is
  // stored as 1. At most half the places are used, so the probing ends.
  for (size_t i = hash & mask; mIndex[i]; i = (i + 1) & mask) {
    const Entry& e = mEntries[mIndex[i] - 1];
    if (e.hash == hash && e.key == key) return e.row;
  }
  return nullptr;
}

void CKelKeyedRows::Index(uint32_t entry) {
  const size_t mask = mIndex.size() - 1;
  size_t i = mEntries[entry].hash & mask;
  while (mIndex[i]) i = (i + 1) & mask;
  mIndex[i] = entry + 1;
}

void CKelKeyedRows::Add(std::string key, CKelKeyBuf* row) {
  // Widens before the index is more than half full: 64 places take 32 entries, and the 33rd
  // doubles them to 128. Both allocations come before the swap, so running out of memory leaves
  // the collection as it was, and the reserve means the append below needs no new block for the
  // entries.
  if ((mEntries.size() + 1) * 2 > mIndex.size()) {
    std::vector<uint32_t> wider(mIndex.empty() ? 64 : mIndex.size() * 2, 0);
    mEntries.reserve(wider.size() / 2);
    mIndex.swap(wider);
    for (uint32_t e = 0; e < mEntries.size(); ++e) Index(e);
  }
  const size_t hash = std::hash<std::string>()(key);
  mEntries.push_back(Entry{std::move(key), row, hash});
  Index(static_cast<uint32_t>(mEntries.size() - 1));
}

void CKelKeyedRows::Drop(const std::vector<bool>& drop) {
  size_t kept = 0;
  for (size_t i = 0; i < mEntries.size(); ++i)
    if (!drop[i]) {
      // An entry is not moved onto itself, which could lose its key text. The kept entries stay in
      // order, but their numbers change, so the index is made again below.
      if (kept != i) mEntries[kept] = std::move(mEntries[i]);
      ++kept;
    }
  mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(kept), mEntries.end());
  std::fill(mIndex.begin(), mIndex.end(), 0);
  for (uint32_t e = 0; e < mEntries.size(); ++e) Index(e);
}

void CKelKeyedRows::Clear() {
  // Swapping with empty vectors gives the memory back, which clear() would not do.
  std::vector<Entry>().swap(mEntries);
  std::vector<uint32_t>().swap(mIndex);
}

int CKelLPN::MarkCurrentRowChanged() {
  CKelKeyBuf* row = CurrentRow();
  if (!row) return 0;
  const int answer = row->RemoveAllLinks();
  // The row becomes removed only when its links could be removed. It stays in the list, because
  // Commit makes it finally removed and Rollback registers it again.
  if (answer == 1) {
    row->SetState(kKelRowRemovedNow);
    MarkChanged();
  }
  return answer;
}

int CKelLPN::PruneRows() {
  // Goes from the last row to the first, so that a removal does not shift the rows still to be
  // visited.
  for (int32_t i = RowList() ? mRows->Count() - 1 : -1; i >= 0; --i) PruneRowAt(i);
  EndPrune();
  return 1;
}

int CKelLPN::PruneRowAt(int32_t at) {
  CKelKeyBuf* row = RowAt(RowList(), at);
  // A nonzero answer of PruneLinks keeps the row. The result here is 1 only when the row left the
  // list; a caller of its own must finish with EndPrune, since the current position is not
  // adjusted here.
  if (!row || row->PruneLinks()) return 0;
  mRows->Remove(at);
  return 1;
}

void CKelLPN::EndPrune() {
  if (RowList() && mRowPosition >= mRows->Count()) mRowPosition = -1;
}

int32_t CKelLPN::IndexOfRow(CKelKeyBuf* row) {
  if (!RowList() || !row) return -1;
  int32_t at = -1;
  // The search may answer another row with an equal key, or miss in a list out of order, so the
  // pointer is compared and the list's own search is the fallback.
  if (FindRow(row, &at) == row) return at;
  return mRows->IndexOf(row);
}

int CKelLPN::WidenKeyColumns(CKelKeyBuf* row) { return IsValid() ? mKeyDsc->WidenStringColumns(row) : 0; }

// ---- links through the LPN --------------------------------------------------

int32_t CKelLPN::CountLinks() {
  int32_t sum = 0;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) {
    const int32_t n = row->GetLinkCount();
    if (n > 0) sum += n;
    return true;
  });
  return sum;
}

// Gathers the links of all registered rows into a new set, which the caller must free. `seen`
// starts empty like the set, as UniteSets requires. Unlike the sum of CountLinks, a link found in
// two rows is taken once.
int32_t CKelLPN::CollectLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  const int32_t set = mgr ? mgr->NewIdSet(CKelIdSet::Make(0, -1)) : -1;
  if (set == -1) return -1;
  bool ok = true;
  std::unordered_set<int32_t> seen;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) { return ok = mgr->UniteSets(set, row->Entry(), 0, &seen) == 1; });
  if (!ok) {
    mgr->FreeIdSet(set);
    return -1;
  }
  return set;
}

CKelLinkSet* CKelLPN::NewLinkSet() {
  const int32_t set = CollectLinks();
  if (set == -1) return nullptr;
  auto* links = new CKelLinkSet(mSys);
  if (!links || !links->Attach(set)) {
    // Until Attach succeeds the collected set still belongs to this method.
    GetLinkMgr()->FreeIdSet(set);
    delete links;
    return PostError(2, 2, nullptr), nullptr;
  }
  return links;
}

CKelDEntSel* CKelLPN::SelectObjects() {
  CKelLinkSet* links = NewLinkSet();
  if (!links) return nullptr;
  CKelDEntSel* selection = links->ToEntSel();
  links->Free();
  delete links;
  return selection;
}

int CKelLPN::AnyLinks(int mode, uint32_t block) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || ContainsBlock(block) < 0) return 0;
  int any = 0;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) {
    // Outside mode 2 any link of a row will do, and the block matters only through the check
    // above. Mode 2 wants a visible link of kind 2 owned by the block, where block 0 accepts every
    // owner; yet 0 must itself be in the block set to get this far.
    if (mode != 2) return !(any = row->GetLinkCount() > 0);
    CKelIdSetIter it;
    it.Start(mgr->GetIdSet(row->Entry()));
    for (int32_t id = it.Next(); id != -1 && !any; id = it.Next()) {
      const CKelLinkEntry* e = mgr->EntryOfId(id);
      any = mgr->IsVisible(e) && e->kind == 2 && (block == 0 || e->owner == block);
    }
    return !any;
  });
  return any;
}

// Mode 0 asks for an LPN of this drawing, not in several blocks and without a block prefix, whose
// rows all pass the object check. Mode 1 looks at the prefix alone. Mode 2 judges by the links
// that remain after those of foreign owners are dropped. Any other mode answers 0, and an error is
// posted only when `report` is 1.
int CKelLPN::IsUpdatable(int mode, int report) {
  CKelLinkMgr* mgr = GetLinkMgr();
  const int32_t a = GetAttr();
  int answer = 0;
  if (mgr && mode == 0) {
    // An LPN read from this drawing's own dictionary is defined by the
    // drawing before anything marks it.
    answer = ((a & kKelLpnLocal) || mRecordId != 0) && !(a & kKelLpnManyBlocks) && !(a & kKelLpnBlockPrefix);
    if (answer)
      EachRow(kKelRowRegistered,
              [&](CKelKeyBuf* row) { return (answer = mgr->CheckSetObjects(row->Entry(), report)) == 1; });
  } else if (mode == 1) {
    answer = !(a & kKelLpnBlockPrefix);
  } else if (mgr && mode == 2 && ((a & kKelLpnLocal) || mRecordId != 0)) {
    const int32_t set = CollectLinks();
    if (set == -1) {
      PostError(1, 1, nullptr);
    } else {
      // CollectLinks made this set, so dropping ids from it leaves the rows' own sets alone.
      if (mgr->Count(set) > 0) answer = mgr->DropForeignOwners(set) ? mgr->CheckSetObjects(set, 0) : 0;
      // Without links, one read from this drawing's own dictionary is in
      // this drawing alone unless it is marked as in several blocks.
      else answer = (a & kKelLpnOneBlock) || (mRecordId != 0 && !(a & kKelLpnManyBlocks)) ? 1 : 0;
      mgr->FreeIdSet(set);
    }
  }
  if (!answer && report == 1) PostError(9, 1021, Message(41, 2));
  return answer;
}

// ---- attribute name lists ---------------------------------------------------

int32_t CKelLPN::AddAttributeList(CKelStrList* list) {
  if (!list || list->Count() == 0 || !mAttrLists) return -1;
  int32_t at = FindAttributeList(list);
  if (at < 0) {
    auto* copy = new CKelStrList(mSys);
    if (!copy || copy->CopyBytes(list) != 1 || !mAttrLists->Append(copy)) {
      delete copy;
      return PostError(2, 2, nullptr), -1;
    }
    at = mAttrLists->Count() - 1;
  }
  // While recording, a list that was already known is marked too, not just a new one.
  if (Recording()) mMarkedList = at;
  return at;
}

int32_t CKelLPN::FindAttributeList(CKelStrList* list) {
  if (!list || list->Count() == 0 || !mAttrLists) return -1;
  for (int32_t i = 0; i < mAttrLists->Count(); ++i)
    if (SameTexts(static_cast<CKelStrList*>(mAttrLists->At(i)), list)) return i;
  return -1;
}

CKelStrList* CKelLPN::GetAttributeList(int32_t index) {
  return mAttrLists ? static_cast<CKelStrList*>(mAttrLists->At(index)) : nullptr;
}

CKelStrList* CKelLPN::GetMarkedAttributeList() { return mMarkedList >= 0 ? GetAttributeList(mMarkedList) : nullptr; }

int CKelLPN::IsAttributeColumn(CKelColDsc* column) {
  if (!column || !column->GetName() || !mAttrLists) return 0;
  for (int32_t i = 0; i < mAttrLists->Count(); ++i) {
    auto* list = static_cast<CKelStrList*>(mAttrLists->At(i));
    for (int k = 0; k < list->Count(); ++k)
      if (column->CompareName(list->At(k), 0) == 0) return 1;
  }
  return 0;
}

// ---- key columns ------------------------------------------------------------

int CKelLPN::SameKeyColumns(CKelList* keys) {
  // Columns are compared place by place, so the same columns in another order do not match. Names
  // and result types must both agree, and a column without a name matches nothing.
  if (!keys || !mKeyDsc || keys->Count() != mKeyDsc->Count()) return 0;
  for (int32_t i = mKeyDsc->Count() - 1; i >= 0; --i) {
    CKelColDsc* key = mKeyDsc->Column(i);
    CKelObject* o = keys->At(i);
    auto* col = o && o->IsKindOf(kKelColDsc) ? static_cast<CKelColDsc*>(o) : nullptr;
    if (!key || !col || !col->GetName() || key->CompareName(col->GetName(), 1) != 0 ||
        key->ResultType() != col->ResultType())
      return 0;
  }
  return 1;
}

int CKelLPN::HasFullKeyDescriptors() {
  for (int32_t i = 0; mKeyDsc && i < mKeyDsc->Count(); ++i)
    if (!mKeyDsc->Column(i) || mKeyDsc->Column(i)->IsNameOnly()) return 0;
  return mKeyDsc ? 1 : 0;
}

// ---- state ------------------------------------------------------------------

int CKelLPN::StateMatches(int32_t mask) const {
  // The erased bit hides all others: an LPN both erased and changed matches a mask only if that
  // mask asks for erased ones.
  if (mState & kKelLpnErased) return (mask & kKelLpnErased) ? 1 : 0;
  return (mState & mask) ? 1 : 0;
}

int CKelLPN::Erase() {
  if (!IsUpdatable(0, 0)) return PostError(9, 1021, Message(41, 3)), 0;
  int answer = 1;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) {
    answer = row->RemoveAllLinks();
    row->SetState(kKelRowRemovedNow);
    return true;
  });
  if (Recording()) mState &= static_cast<int16_t>(~kKelLpnCreated);
  if (mState & kKelLpnChanged) PostError(1, 1, nullptr);
  else mState |= kKelLpnErased;
  return answer;
}

int CKelLPN::EraseLocalLinks() {
  int answer = 1;
  EachRow(kKelRowRegistered, [&](CKelKeyBuf* row) { return (answer = row->EraseLocalLinks()) == 1; });
  MarkChanged();
  return answer;
}

int CKelLPN::Commit() {
  // New rows become registered and rows removed in this operation become removed. The line below
  // replaces the whole state word, so the taken-over mark that UpdateRecord and WriteRecord read
  // must be used before this call.
  SettleRows(kKelRowNew, kKelRowRegistered, kKelRowRemovedNow, kKelRowRemoved);
  mState = kKelLpnStored;
  return 1;
}

int CKelLPN::Retire() {
  // Unlike Erase, this asks for no permission and leaves the links of the rows alone; only the
  // states change.
  EachRow(kKelRowRegistered, [](CKelKeyBuf* row) {
    row->SetState(kKelRowRemovedNow);
    return true;
  });
  mState |= kKelLpnErased;
  return 1;
}

int CKelLPN::Rollback() {
  // The reverse of Commit: rows added by the operation become removed, and rows it removed are
  // registered again. The added rows stay in the list until PruneRowAt takes them out.
  SettleRows(kKelRowNew, kKelRowRemoved, kKelRowRemovedNow, kKelRowRegistered);
  mState = kKelLpnStored;
  return 1;
}

// ---- blocks -----------------------------------------------------------------

int CKelLPN::AddBlock(uint32_t block) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mgr->AddToSet(mBlockSet, static_cast<int32_t>(block), 0) != 1) return 0;
  // The block attributes follow the size of the set: a second block switches to "many" here, and
  // RemoveBlock switches back when one is left. Adding the first block changes no attribute.
  if (mgr->Count(mBlockSet) > 1) SetAttr((GetAttr() & ~kKelLpnOneBlock) | kKelLpnManyBlocks);
  return 1;
}

int CKelLPN::RemoveBlock(uint32_t block) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return 0;
  // Repeats until the set no longer holds the block, so an id stored more than once goes
  // completely.
  while (mgr->RemoveFromSet(mBlockSet, static_cast<int32_t>(block))) {
  }
  if (mgr->Count(mBlockSet) == 1) SetAttr((GetAttr() & ~kKelLpnManyBlocks) | kKelLpnOneBlock);
  return 1;
}

int CKelLPN::HasBlocks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mgr->Count(mBlockSet) > 0 ? 1 : 0;
}

int32_t CKelLPN::ContainsBlock(uint32_t block) {
  CKelLinkMgr* mgr = GetLinkMgr();
  // The answer is a position, so 0 means found; callers must test for a negative value.
  return mgr ? mgr->IndexOf(mBlockSet, static_cast<int32_t>(block)) : -1;
}

int CKelLPN::ClearBlocks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr ? mgr->ClearIdSet(mBlockSet) : 0;
}

int CKelLPN::MoveBlockTo(CKelLPN* other, uint32_t block, int keep) {
  if (!other) return 0;
  // Mask 15 also takes rows the open operation removed, so those that Rollback registers again
  // have been split as well.
  EachRow(15, [&](CKelKeyBuf* row) {
    row->SplitByBlock(other, block, keep);
    return true;
  });
  RemoveBlock(block);
  other->AddBlock(block);
  return 1;
}

int CKelLPN::SplitCheckLinks(CKelLPN* other, uint32_t block) {
  if (!other) return 0;
  EachRow(15, [&](CKelKeyBuf* row) {
    row->SplitCheckLinks(other, block);
    return true;
  });
  return 1;
}

int CKelLPN::DetachAllRows() {
  EachRow(15, [&](CKelKeyBuf* row) {
    row->DetachLinks();
    return true;
  });
  return 1;
}

int CKelLPN::MakeLocal(int force, int mark) {
  // The local attribute must be set before the record is written, because without it and without
  // force WriteRecord returns early and stores nothing.
  SetAttr(GetAttr() | kKelLpnLocal | (mark == 1 ? kKelLpnManyBlocks : 0));
  if (!mRecordId || force == 1) WriteRecord(GetDSys(), force);
  AddBlock(0);
  return 1;
}

int CKelLPN::ApplyBlockName(const char* name) {
  if (!(GetAttr() & kKelLpnBlockPrefix) || !name) return 1;
  return StripLPNPrefix() && PrefixLPN(name) ? 1 : 0;
}

// ---- stored record ----------------------------------------------------------

CKelDRecord* CKelLPN::FillDORecord(bool starName) {
  CKelDSys* dsys = GetDSys();
  CKelDRecord* record = dsys ? dsys->GetRecordObject(kKelDVM2DORecord) : nullptr;
  if (!record || record->Init() != 1 || !mKeyDsc) return PostError(1, 1, nullptr), nullptr;
  // The "*" goes into a copy of the path, so the LPN keeps its real part 5.
  CKelPath path(mSys);
  if (path.CopyFrom(this) != 1 || (starName && !path.Set(5, "*", 0))) return nullptr;
  if (!record->SetPath(&path) || !record->SetKeys(mKeyDsc->Columns())) return nullptr;
  return record;
}

int CKelLPN::WriteRecord(CKelDDatabase* target, int force) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!StateMatches(kKelLpnMask) || (mgr && mgr->CheckPrefix())) return PostError(1, 1, nullptr), 0;
  const bool current = target && target == GetDSys();
  if (force != 1) {
    if (!(GetAttr() & kKelLpnLocal)) return 1;
    // Without force, this drawing gets a record only if the LPN has none yet, and another drawing
    // only if the LPN has one here. In the other cases there is nothing to store, which counts as
    // success.
    if (current ? mRecordId != 0 : mRecordId == 0) return 1;
  }
  if (!target) return PostError(1, 1, nullptr), 0;
  CKelDRecord* record = FillDORecord((mState & kKelLpnTakenOver) != 0);
  if (!record) return 0;
  const int id = target->StoreDORecord(record);
  // Only a record of this drawing is the LPN's own.
  if (current && id > 0) mRecordId = static_cast<uint32_t>(id);
  return id >= 1 ? 1 : 0;
}

int CKelLPN::UpdateRecord() {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelDSys* dsys = GetDSys();
  // Second step for a taken-over LPN: WriteRecord stored it under "*" and set mRecordId, and this
  // gives that record the real path. It therefore needs both the mark and the record number.
  if (!StateMatches(kKelLpnMask) || !(mState & kKelLpnTakenOver) || !mRecordId || !dsys ||
      (mgr && mgr->CheckPrefix()))
    return PostError(1, 1, nullptr), 0;
  CKelDRecord* record = FillDORecord(false);
  if (!record) return 0;
  return dsys->RenameLpnRecord(record, mRecordId) ? 1 : 0;
}
