// KEL links: the link tables: link entries, id sets, searches, object
// checks, the link records of the drawing and the compactions.
#include "kel/links/linktables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kel/core/buffer.h"
#include "kel/core/list.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"

namespace {

// Sorts ids by their keys: Shell sort with gaps (n + 1) / 3, then
// (gap + 1) / 3 down to 1, moving an element while its key is smaller
// than the one a gap before. The order of equal keys is the one this sort
// leaves; the commit hands out record numbers in it.
void ShellSortByKey(int32_t* ids, int32_t* keys, int32_t n) {
  // With fewer than two elements nothing can be out of order. For n = 20 the gaps run 7, 2, 1, and
  // n = 2 starts at gap 1 directly.
  if (n < 2) return;
  for (int32_t gap = (n + 1) / 3; gap > 0; gap = gap == 1 ? 0 : (gap + 1) / 3) {
    for (int32_t p = gap; p < n; ++p) {
      // ids moves in step with keys, so ids[i] still belongs to keys[i] after each swap. The
      // strict comparison means two equal keys are not swapped with each other.
      for (int32_t q = p - gap; q >= 0 && keys[q + gap] < keys[q]; q -= gap) {
        std::swap(keys[q], keys[q + gap]);
        std::swap(ids[q], ids[q + gap]);
      }
    }
  }
}

// The owner of a host object, 0 when it cannot be opened.
uint32_t OwnerOf(uint32_t id) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  // The owner id is read while the object is open, and the object is closed again before the
  // return. The failing path has nothing to close.
  if (!h || h->openById(&obj, id, kQdForNotify, true) != kQdOk) return 0;
  const uint32_t owner = obj->ownerId();
  obj->close();
  return owner;
}

// Work arrays of the sorts and compactions, in the table family.
template <class T>
T* WorkArray(int32_t n) {
  // A count of 0 still asks for room for one element, so callers can treat a null result as a
  // failed allocation. The array is released with KelTableFree.
  return static_cast<T*>(KelTableAlloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

}  // namespace

// Returns 0 for a match and -2 otherwise. Holder and kind must agree, while a null row or a record
// number of -1 on either side matches anything. So record numbers 7 and -1 match, but 7 and 8 do
// not.
int CKelLinkEntry::Compare(const CKelLinkEntry* other) const {
  if (!other || holder != other->holder || kind != other->kind) return -2;
  if (row && other->row && row != other->row) return -2;
  if (recordNumber != -1 && other->recordNumber != -1 && recordNumber != other->recordNumber) return -2;
  return 0;
}

// The number of ids to deliver is fixed here from the head's count. A null head gives an iterator
// that ends at once.
void CKelIdSetIter::Start(CKelIdSet* head) {
  mChunk = head;
  mSlot = 0;
  mLeft = head ? head->count : 0;
}

// Skips empty slots and stops after the counted ids, not at the end of the chain. If ids ahead of
// the cursor are removed during the walk, the null next pointer ends it instead. The result -1
// means the end, which is why -1 cannot be a link id.
int32_t CKelIdSetIter::Next() {
  while (mChunk && mLeft > 0) {
    if (mSlot == kKelSetChunkIds) {
      mChunk = mChunk->next;
      mSlot = 0;
      continue;
    }
    const int32_t id = mChunk->ids[mSlot++];
    if (id != -1) {
      --mLeft;
      return id;
    }
  }
  return -1;
}

// ---- lifecycle --------------------------------------------------------------

CKelLinkTables::~CKelLinkTables() { Clear(); }

// Starts with Clear, so it may be called again on filled tables. It stops at the first array that
// fails and returns 0; what was allocated before that is released by the next Clear or by the
// destructor.
int CKelLinkTables::Init() {
  Clear();
  mChunks = new CKelBlockArray<CKelIdSet>(100);
  if (!mChunks || !mChunks->Init()) return 0;
  mEntries = new CKelBlockArray<CKelLinkEntry>(400);
  if (!mEntries || !mEntries->Init()) return 0;
  mLinkIds = new CKelBlockArray<CKelLinkEntry*>(500);
  if (!mLinkIds || !mLinkIds->Init()) return 0;
  mSetIds = new CKelBlockArray<CKelIdSet*>(500);
  if (!mSetIds || !mSetIds->Init()) return 0;
  mFreeLinks = new CKelIdStack(100);
  if (!mFreeLinks || !mFreeLinks->Init()) return 0;
  mFreeSets = new CKelIdStack(100);
  if (!mFreeSets || !mFreeSets->Init()) return 0;
  mLastSets = 0;
  mLastLinks = 0;
  return 1;
}

// Frees the arrays and resets the two filters and the row marks along with them, because those are
// indexed by ids that no longer exist. The generation is counted up and not reset, so a value
// remembered from before differs afterwards.
int CKelLinkTables::Clear() {
  delete mChunks;
  delete mEntries;
  delete mLinkIds;
  delete mSetIds;
  delete mFreeLinks;
  delete mFreeSets;
  mChunks = nullptr;
  mEntries = nullptr;
  mLinkIds = nullptr;
  mSetIds = nullptr;
  mFreeLinks = nullptr;
  mFreeSets = nullptr;
  mHolderBits.clear();
  mHoldersNoted = 0;
  mInSets.clear();
  mInSetsLost = false;
  ++mGeneration;
  mSetRows.clear();
  mSetMarked.clear();
  mMarkedSets.clear();
  mMarksLost = false;
  mRowsShared = false;
  mWalkEveryRow = false;
  return 1;
}

// The cast holds only for an object that reports itself as the link manager; for other tables the
// call does nothing.
void CKelLinkTables::Tally(int op) {
  if (isA() == kKelLinkMgr) static_cast<CKelLinkMgr*>(this)->Counters(op);
}

// ---- id sets ----------------------------------------------------------------

int32_t CKelLinkTables::NewIdSet(const CKelIdSet& chunk) {
  // Stores a copy of the chunk as the head of a one-chunk set and returns its id, or -1. Count,
  // capacity and flags are taken as passed in, so they must fit the ids in the chunk. A freed set
  // id is reused before a new one is appended.
  if (!IsReady()) return -1;
  CKelIdSet* head = mChunks->Append(chunk);
  if (!head) return -1;
  // The passed chunk may itself be a copy of some head, and its pointers would then lead into that
  // other set's chain.
  head->last = nullptr;
  head->next = nullptr;
  int32_t id = mFreeSets->Pop();
  if (id >= 0) {
    *mSetIds->At(id) = head;
  } else {
    if (!mSetIds->Append(head)) return -1;
    id = mSetIds->Count() - 1;
  }
  // Ids that arrive with the chunk bypass AddToSet, so they are entered in the filter here.
  // Without this MayHold would deny ids the set does hold.
  for (int32_t linkId : head->ids)
    if (linkId != -1) NoteIn(id, linkId);
  return id;
}

bool CKelLinkTables::MayHold(int32_t set, int32_t linkId) const {
  // A false answer is certain, a true one only means that the set has to be searched. mInSets has
  // one byte per link id with one bit per filtered set: the value 4 for an id means it was put
  // into set 2 and not into set 0 or 1. Removing a single id leaves its bit on, so a true answer
  // can be out of date.
  if (set < 0 || set >= kFilteredSets || linkId < 0 || mInSetsLost) return true;
  return static_cast<size_t>(linkId) < mInSets.size() && ((mInSets[linkId] >> set) & 1);
}

void CKelLinkTables::NoteIn(int32_t set, int32_t linkId) {
  // Has to run for each id put into a filtered set. A missed call makes IndexOf and RemoveFromSet
  // overlook the id and lets AddToSet store it twice.
  if (set < 0 || set >= kFilteredSets || linkId < 0 || mInSetsLost) return;
  if (static_cast<size_t>(linkId) >= mInSets.size()) {
    try {
      // Grows to the largest of the needed size, double the present size and 1024. With 1024 bytes
      // in use, link id 3000 gives 3001, and id 1024 gives 2048.
      mInSets.resize(std::max<size_t>({static_cast<size_t>(linkId) + 1, mInSets.size() * 2, 1024}), 0);
    } catch (const std::bad_alloc&) {
      // From here on the filter is ignored: MayHold answers true for everything and each operation
      // falls back to searching the set, until Clear resets the flag.
      mInSetsLost = true;
      return;
    }
  }
  mInSets[linkId] |= static_cast<uint8_t>(1u << set);
}

void CKelLinkTables::NoteEmptied(int32_t set) {
  // Switches off the set's bit for the ids it still holds, so it must run before their slots are
  // overwritten. Ids removed singly earlier are not met here and keep their bit, which costs a
  // search but gives no wrong answer.
  if (set < 0 || set >= kFilteredSets || mInSetsLost) return;
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  for (int32_t id = it.Next(); id != -1; id = it.Next())
    if (static_cast<size_t>(id) < mInSets.size()) mInSets[id] &= static_cast<uint8_t>(~(1u << set));
}

CKelIdSet* CKelLinkTables::GetIdSet(int32_t set) {
  // A negative id yields null without a message, while an id past the end of the table posts an
  // error. An id whose set was freed also yields null silently.
  if (set < 0 || !mSetIds) return nullptr;
  if (set >= mSetIds->Count()) return PostError(9, 1017, Message(39, 7)), nullptr;
  CKelIdSet* head = *mSetIds->At(set);
  return head && !(head->flags & kKelSetFree) ? head : nullptr;
}

bool CKelLinkTables::Locate(CKelIdSet* head, int32_t position, CKelIdSet** chunk, int32_t* slot) {
  // A position counts held ids in chain order from 0, not slots. On success it gives the chunk and
  // the slot inside it.
  if (!head || position < 0 || position >= head->count) return false;
  // A packed set has its ids at the front of the chain without gaps, so the place can be computed:
  // position kKelSetChunkIds + 3 is slot 3 of the second chunk. With gaps the ids have to be
  // counted one by one.
  if (head->flags & kKelSetPacked) {
    CKelIdSet* c = head;
    for (int32_t k = position / kKelSetChunkIds; c && k > 0; --k) c = c->next;
    if (!c) return false;
    *chunk = c;
    *slot = position % kKelSetChunkIds;
    return true;
  }
  int32_t seen = 0;
  for (CKelIdSet* c = head; c; c = c->next) {
    for (int32_t s = 0; s < kKelSetChunkIds; ++s) {
      if (c->ids[s] == -1) continue;
      if (seen++ == position) {
        *chunk = c;
        *slot = s;
        return true;
      }
    }
  }
  return false;
}

void CKelLinkTables::EmptySlot(CKelIdSet* head, CKelIdSet* chunk, int32_t slot) {
  // The slot becomes a hole and nothing moves up, which lets callers empty slots while walking the
  // chain. The packed flag is dropped on each removal that leaves ids behind, even of the last
  // one, without looking where the hole is. An empty set counts as packed, so filling restarts at
  // the head.
  chunk->ids[slot] = -1;
  --head->count;
  if (head->count > 0) head->flags &= static_cast<uint16_t>(~kKelSetPacked);
  else head->flags |= kKelSetPacked;
}

// Returns 1 when the id is in the set afterwards, including when it was there already, and 0 on
// failure. With append 1 on a packed set no search for the id takes place, so the caller must know
// that it is absent.
int CKelLinkTables::AddToSet(int32_t set, int32_t linkId, int append) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return PostError(9, 1009, Message(39, 2)), 0;
  // A full set gets another chunk before the place is chosen, so an empty slot exists from here
  // on. Only the head's flags describe the set, hence the follower's flags of 0.
  if (head->count >= head->capacity) {
    CKelIdSet* chunk = mChunks->Append(CKelIdSet::Make(0, -1));
    if (!chunk) return PostError(9, 1012, Message(39, 3)), 0;
    chunk->flags = 0;
    head->Tail()->next = chunk;
    head->last = chunk;
    head->capacity += kKelSetChunkIds;
  }
  // An id known to be absent goes where the walk below would put it: the
  // first empty slot, position count when the front is filled.
  const bool absent = !MayHold(set, linkId);
  // The free slot of a packed set is at position count. If that falls into the last chunk, the
  // tail is taken directly and no steps remain: with three chunks and two of them full, k is 2 -
  // (3 - 1) = 0. A set that was emptied but kept its chain starts from the head instead.
  if ((append == 1 || absent) && (head->flags & kKelSetPacked)) {
    CKelIdSet* chunk = head->count >= head->capacity - kKelSetChunkIds ? head->Tail() : head;
    int32_t k = head->count / kKelSetChunkIds - (chunk == head ? 0 : head->capacity / kKelSetChunkIds - 1);
    for (; chunk && k > 0; --k) chunk = chunk->next;
    if (!chunk) return PostError(9, 1012, Message(39, 3)), 0;
    chunk->ids[head->count % kKelSetChunkIds] = linkId;
    ++head->count;
    NoteIn(set, linkId);
    NoteAdded(set, linkId);
    return 1;
  }
  CKelIdSet* empty = nullptr;
  int32_t emptySlot = -1;
  // One pass looks for the id and remembers the first hole. If the filter has ruled the id out,
  // the walk ends after the chunk with that hole; otherwise it has to reach the end of the chain
  // to exclude a duplicate.
  for (CKelIdSet* c = head; c && !(absent && empty); c = c->next) {
    for (int32_t s = 0; s < kKelSetChunkIds; ++s) {
      if (c->ids[s] == linkId) return 1;
      if (c->ids[s] == -1 && !empty) {
        empty = c;
        emptySlot = s;
      }
    }
  }
  if (!empty) return PostError(9, 1012, Message(39, 3)), 0;
  empty->ids[emptySlot] = linkId;
  ++head->count;
  NoteIn(set, linkId);
  NoteAdded(set, linkId);
  return 1;
}

// Returns 1 if the id was taken out and 0 if there was nothing to remove. The id -1 is turned away
// because it would match an empty slot and lower the count wrongly.
int CKelLinkTables::RemoveFromSet(int32_t set, int32_t linkId) {
  CKelIdSet* head = GetIdSet(set);
  if (!head || linkId == -1 || !MayHold(set, linkId)) return 0;
  for (CKelIdSet* c = head; c; c = c->next) {
    for (int32_t s = 0; s < kKelSetChunkIds; ++s) {
      if (c->ids[s] == linkId) {
        EmptySlot(head, c, s);
        NoteRowSet(set);
        return 1;
      }
    }
  }
  return 0;
}

// Later ids keep their slots but their positions drop by one: after removing position 2, the
// former position 3 answers to 2. A loop that removes by position has to allow for this.
int CKelLinkTables::RemoveAt(int32_t set, int32_t position) {
  CKelIdSet* head = GetIdSet(set);
  CKelIdSet* chunk = nullptr;
  int32_t slot = 0;
  if (!Locate(head, position, &chunk, &slot)) return 0;
  EmptySlot(head, chunk, slot);
  NoteRowSet(set);
  return 1;
}

// Gives -1 for a missing set as well as for a position out of range. On a set with holes each call
// counts from the head, so a full walk is cheaper with the iterator.
int32_t CKelLinkTables::IdAt(int32_t set, int32_t position) {
  CKelIdSet* head = GetIdSet(set);
  CKelIdSet* chunk = nullptr;
  int32_t slot = 0;
  return Locate(head, position, &chunk, &slot) ? chunk->ids[slot] : -1;
}

// The result is a position in the sense of IdAt, so holes are not counted: with slots 7, -1, 9 the
// id 9 is at position 1.
int32_t CKelLinkTables::IndexOf(int32_t set, int32_t linkId) {
  CKelIdSet* head = linkId == -1 ? nullptr : GetIdSet(set);
  if (!head || !MayHold(set, linkId)) return -1;
  CKelIdSetIter it;
  it.Start(head);
  int32_t position = 0;
  for (int32_t id = it.Next(); id != -1; id = it.Next(), ++position)
    if (id == linkId) return position;
  return -1;
}

// An empty set gives 0, a missing one -1.
int32_t CKelLinkTables::Count(int32_t set) {
  CKelIdSet* head = GetIdSet(set);
  return head ? head->count : -1;
}

int32_t CKelLinkTables::FindByHolder(int32_t set, uint32_t holder) {
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = EntryOf(id);
    if (IsVisible(e) && e->holder == holder) return id;
  }
  return -1;
}

namespace {
size_t HolderSlot(uint32_t holder, size_t bits) {
  // The mask works as a remainder only because the number of bits is a power of two. NoteHolder
  // keeps to that by starting at 1024 words of 64 bits and doubling.
  return static_cast<size_t>((holder * 0x9E3779B97F4A7C15ull) >> 7) & (bits - 1);
}
}  // namespace

// Answers false only when no entry was noted with this holder. A true answer may come from another
// holder on the same bit or from one that is gone, since single bits are not cleared.
bool CKelLinkTables::HolderBit(uint32_t holder) const {
  if (mHolderBits.empty()) return false;
  const size_t at = HolderSlot(holder, mHolderBits.size() * 64);
  return (mHolderBits[at / 64] >> (at % 64)) & 1;
}

// Must succeed before an entry takes the holder, because FindLink trusts a missing bit and would
// not find the link. A false return means that the caller has to give up the change.
bool CKelLinkTables::NoteHolder(uint32_t holder) {
  if (static_cast<size_t>(mHoldersNoted) >= mHolderBits.size()) {
    // Full (one word per holder): double and set the bits of every entry.
    std::vector<uint64_t> bits;
    try {
      bits.assign(std::max<size_t>(1024, mHolderBits.size() * 2), 0);
    } catch (const std::bad_alloc&) {
      return PostError(2, 2, nullptr), false;
    }
    // The old bits are replaced only after the larger vector exists, so a failed allocation leaves
    // the filter usable. The rebuild also covers saved versions with their earlier holders, so
    // RestoreLink can bring a holder back without noting it.
    mHolderBits.swap(bits);
    mHoldersNoted = 0;
    CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
    for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
      const size_t at = HolderSlot(e->holder, mHolderBits.size() * 64);
      mHolderBits[at / 64] |= uint64_t{1} << (at % 64);
      ++mHoldersNoted;
    }
  }
  // The new holder is noted separately because its entry is not stored yet and the rebuild cannot
  // have met it. Repeated holders count too, so 1024 words are doubled at the latest after 1024
  // notes.
  const size_t at = HolderSlot(holder, mHolderBits.size() * 64);
  mHolderBits[at / 64] |= uint64_t{1} << (at % 64);
  ++mHoldersNoted;
  return true;
}

int32_t CKelLinkTables::FindLink(int32_t set, int32_t kind, uint32_t holder) {
  // The filter spares the walk through the set for a holder that has no link at all. Otherwise the
  // first visible match in set order is returned.
  if (!HolderBit(holder)) return -1;
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = EntryOf(id);
    if (IsVisible(e) && e->kind == kind && e->holder == holder) return id;
  }
  return -1;
}

CKelLinkEntry* CKelLinkTables::FindByRecordNumber(CKelIdSet* head, int32_t recordNumber) {
  CKelIdSetIter it;
  it.Start(head);
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    CKelLinkEntry* e = EntryOf(id);
    if (IsVisible(e) && e->recordNumber == recordNumber) return e;
  }
  return nullptr;
}

// Adds the ids of source to target and leaves source as it is. If an addition fails, the ids added
// so far stay in target.
int CKelLinkTables::UniteSets(int32_t target, int32_t source, int append, std::unordered_set<int32_t>* seen) {
  CKelIdSet* to = GetIdSet(target);
  CKelIdSet* from = GetIdSet(source);
  if (!to || !from) return PostError(9, 1007, Message(39, 1)), 0;
  if (to == from) return 1;
  CKelIdSetIter it;
  it.Start(from);
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    // seen replaces the search in target and can be carried over several calls with the same
    // target. It must already contain what target holds, since the ids it lets through are
    // appended with append 1.
    if (seen) {
      try {
        if (!seen->insert(id).second) continue;
      } catch (const std::bad_alloc&) {
        return PostError(9, 1012, Message(39, 3)), 0;
      }
    }
    const int added = AddToSet(target, id, seen ? 1 : append);
    if (added != 1) return added;
  }
  return 1;
}

int CKelLinkTables::SubtractSets(int32_t target, int32_t source) {
  CKelIdSet* to = GetIdSet(target);
  CKelIdSet* from = GetIdSet(source);
  if (!to || !from) return PostError(9, 1008, Message(39, 4)), 0;
  // Once as many ids have been removed as target held at the start, it is empty and the rest of
  // source need not be walked. Passing the same set twice empties it, because each id is removed
  // only after the iterator has read it.
  const int32_t held = to->count;
  int32_t removed = 0;
  CKelIdSetIter it;
  it.Start(from);
  for (int32_t id = it.Next(); id != -1 && removed < held; id = it.Next()) removed += RemoveFromSet(target, id);
  return 1;
}

// Keeps in target only the ids that source holds too. If either set is missing, or both are the
// same, target stays unchanged and the result is still 1.
int CKelLinkTables::IntersectSets(int32_t target, int32_t source) {
  CKelIdSet* to = GetIdSet(target);
  CKelIdSet* from = GetIdSet(source);
  if (!to || !from || to == from) return 1;
  if (from->count == 0) return ClearIdSet(target);
  // EmptySlot marks no row itself, so target is marked once before its slots are emptied.
  NoteRowSet(target);
  for (CKelIdSet* c = to; c; c = c->next)
    for (int32_t s = 0; s < kKelSetChunkIds; ++s)
      if (c->ids[s] != -1 && IndexOf(source, c->ids[s]) < 0) EmptySlot(to, c, s);
  return 1;
}

// Leaves the set in existence with its head chunk alone. The filter bits are cleared first, while
// the ids can still be read.
int CKelLinkTables::ClearIdSet(int32_t set) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return 0;
  NoteEmptied(set);
  NoteRowSet(set);
  for (int32_t& id : head->ids) id = -1;
  // The followers stay in the chunk array, unused, until a compaction.
  head->next = nullptr;
  head->last = nullptr;
  // The capacity has to shrink with the chain. AddToSet compares the count with it to decide when
  // a chunk is needed, and a larger value would send it past the end of the chain.
  head->capacity = kKelSetChunkIds;
  head->count = 0;
  head->flags |= kKelSetPacked;
  return 1;
}

int CKelLinkTables::FreeIdSet(int32_t set) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return 0;
  // The set is cleared before the free flag goes on, because GetIdSet no longer returns a set with
  // that flag.
  ClearIdSet(set);
  // The id can be handed out again for a set that belongs to no row, so the tie to the old row
  // must not survive.
  if (static_cast<size_t>(set) < mSetRows.size()) mSetRows[static_cast<size_t>(set)] = nullptr;
  head->flags = static_cast<uint16_t>(kKelSetFree | (head->flags & kKelSetPacked));
  *mSetIds->At(set) = nullptr;
  mFreeSets->Push(set);  // a full stack: the id is not reused
  return 1;
}

// Copies the ids that keep accepts into a new set, which the caller has to free. The order is
// kept, and the value arg is handed through to keep. A missing source or a failed addition gives
// -1.
int32_t CKelLinkTables::CopyOf(int32_t set, bool (*keep)(const CKelLinkTables&, int32_t, int32_t), int32_t arg) {
  if (!GetIdSet(set)) return -1;
  const int32_t copy = NewIdSet(CKelIdSet::Make(0, -1));
  if (copy == -1) return -1;
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    if (keep(*this, id, arg) && AddToSet(copy, id, 1) != 1) {
      // Nobody could reach a half-made copy: it goes again.
      FreeIdSet(copy);
      return -1;
    }
  }
  return copy;
}

int32_t CKelLinkTables::DuplicateIdSet(int32_t set) {
  // The entries are not looked at, so ids of links that are not visible are copied as well.
  return CopyOf(set, [](const CKelLinkTables&, int32_t, int32_t) { return true; }, 0);
}

int32_t CKelLinkTables::CopyKind(int32_t set, int32_t kind) {
  return CopyOf(
      set,
      [](const CKelLinkTables& t, int32_t id, int32_t k) {
        const CKelLinkEntry* e = t.EntryOf(id);
        return t.IsVisible(e) && e->kind == k;
      },
      kind);
}

// Reorders the set in place and leaves it packed. Ids 4 and 9 with holders 30 and 10 end up as 9,
// 4. If the work arrays cannot be had, the set stays as it was.
int CKelLinkTables::SortByHolder(int32_t set) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return 0;
  const int32_t n = head->count;
  int32_t* ids = WorkArray<int32_t>(n);
  int32_t* keys = WorkArray<int32_t>(n);
  if (!ids || !keys) {
    KelTableFree(ids);
    KelTableFree(keys);
    return PostError(9, 1092, Message(39, 23)), 0;
  }
  CKelIdSetIter it;
  it.Start(head);
  for (int32_t i = 0; i < n; ++i) {
    ids[i] = it.Next();
    const CKelLinkEntry* e = EntryOf(ids[i]);
    // The holder is compared as a signed number, so holders from 0x80000000 up sort before small
    // ones. An id without an entry sorts as holder 0.
    keys[i] = e ? static_cast<int32_t>(e->holder) : 0;
  }
  ShellSortByKey(ids, keys, n);
  int32_t i = 0;
  // The sorted ids fill the chain from the front and the remaining slots become empty, which is
  // what makes the packed flag true. The count does not change.
  for (CKelIdSet* c = head; c; c = c->next)
    for (int32_t& slot : c->ids) slot = i < n ? ids[i++] : -1;
  head->flags |= kKelSetPacked;
  KelTableFree(ids);
  KelTableFree(keys);
  return 1;
}

// Returns a new array ended by -1, to be released with KelTableFree, and leaves both sets
// unchanged. An id held by both sets appears twice. A missing set or a failed allocation gives
// null.
int32_t* CKelLinkTables::MergeByHolder(int32_t a, int32_t b) {
  CKelIdSet* first = GetIdSet(a);
  CKelIdSet* second = GetIdSet(b);
  if (!first || !second) return nullptr;
  const int32_t n = first->count + second->count;
  // The additional element is for the closing -1.
  int32_t* ids = WorkArray<int32_t>(n + 1);
  int32_t* keys = WorkArray<int32_t>(n);
  if (!ids || !keys) {
    KelTableFree(ids);
    KelTableFree(keys);
    return PostError(9, 1092, Message(39, 23)), nullptr;
  }
  int32_t i = 0;
  for (CKelIdSet* head : {first, second}) {
    CKelIdSetIter it;
    it.Start(head);
    for (int32_t id = it.Next(); id != -1 && i < n; id = it.Next(), ++i) {
      ids[i] = id;
      const CKelLinkEntry* e = EntryOf(id);
      keys[i] = e ? static_cast<int32_t>(e->holder) : 0;
    }
  }
  ShellSortByKey(ids, keys, i);
  ids[i] = -1;
  KelTableFree(keys);
  return ids;
}

CKelIdSetIter* CKelLinkTables::IterateSet(int32_t set, CKelIdSetIter* iter) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return nullptr;
  // An iterator created here belongs to the caller, who has to delete it; one passed in is simply
  // restarted. If the set is missing, the passed iterator is not touched.
  if (!iter && !(iter = new CKelIdSetIter)) return PostError(2, 2, nullptr), nullptr;
  iter->Start(head);
  return iter;
}

// ---- link entries -----------------------------------------------------------

CKelLinkEntry* CKelLinkTables::EntryOf(int32_t linkId) const {
  // Unlike GetLink this posts no error and ignores visibility, so it also gives erased entries and
  // saved versions. A released id gives null.
  if (!mLinkIds || linkId < 0 || linkId >= mLinkIds->Count()) return nullptr;
  return *mLinkIds->At(linkId);
}

int32_t CKelLinkTables::IdOfEntry(const CKelLinkEntry* e) const {
  if (!e || !mLinkIds) return -1;
  // The entry's own link id is tried first and settles the usual case without a search. It has to
  // be checked against the table, because a saved version carries the id of the link it was copied
  // from.
  if (EntryOf(e->linkId) == e) return e->linkId;
  // A saved version is stored under an id of its own.
  for (int32_t id = 0; id < mLinkIds->Count(); ++id)
    if (*mLinkIds->At(id) == e) return id;
  return -1;
}

// An id out of range and a released id each post an error, while a link that is merely not visible
// gives null silently.
CKelLinkEntry* CKelLinkTables::GetLink(int32_t linkId) {
  if (linkId < 0 || !mLinkIds) return nullptr;
  if (linkId >= mLinkIds->Count()) return PostError(9, 1013, Message(39, 5)), nullptr;
  CKelLinkEntry* e = *mLinkIds->At(linkId);
  if (!e) return PostError(9, 1014, Message(39, 6)), nullptr;
  return IsVisible(e) ? e : nullptr;
}

// Stores a copy of the entry and returns its id, or -1. The id is not put into the set of the row:
// the caller does that with AddToSet, as CopyLinks does.
int32_t CKelLinkTables::AddLink(const CKelLinkEntry& entry) {
  if (entry.state == kKelLinkErased) return PostError(9, 1054, Message(39, 12)), -1;
  if (!IsReady()) return -1;
  CKelLinkEntry copy;
  copy.CopyFrom(entry);
  // The holder is noted before anything is stored, so a failure here leaves no entry behind.
  if (!NoteHolder(copy.holder)) return -1;
  if (copy.row) copy.row->NoteNamed();
  CKelLinkEntry* stored = mEntries->Append(copy);
  if (!stored) return -1;
  int32_t id = mFreeLinks->Pop();
  if (id < 0) {
    if (!mLinkIds->Append(nullptr)) {
      // Without an id the stored entry could not be reached; marked free, its slot can be filled
      // by CompactLinks.
      stored->state = kKelLinkFree;
      return -1;
    }
    id = mLinkIds->Count() - 1;
  }
  *mLinkIds->At(id) = stored;
  stored->linkId = id;
  Tally(2);
  // In this mode a new link counts as changed. UpdateLink therefore saves no earlier version of
  // it, and RemoveLinkEntry does not put it into kErasedSet.
  if (mMode & 1) {
    AddToSet(kChangedSet, id, 0);
    if (stored->kind == 2) AddToSet(kDASet, id, 0);
  }
  return id;
}

// Marks the entry free, which leaves its slot in the array until CompactLinks. A linkId of -1
// means that the id is looked up.
int CKelLinkTables::FreeLinkId(CKelLinkEntry* entry, int32_t linkId) {
  if (!entry) return 0;
  NoteRowOf(entry);
  entry->state = kKelLinkFree;
  // Only the id that names this very entry is released: a saved version's
  // link id field names another, live link.
  const int32_t id = linkId == -1 ? IdOfEntry(entry) : linkId;
  if (id >= 0 && EntryOf(id) == entry) {
    *mLinkIds->At(id) = nullptr;
    mFreeLinks->Push(id);  // a full stack: the id is never handed out again
  }
  return 1;
}

int CKelLinkTables::RemoveLink(int32_t linkId) {
  CKelLinkEntry* e = linkId == -1 ? nullptr : GetLink(linkId);
  return e ? RemoveLinkEntry(e) : 0;
}

// Removes the other links on the entry's holder and on the entities of its block. RemoveLinkEntry
// calls it after marking the entry erased, and a removed link of kind 2 leads back here for its
// own holder.
void CKelLinkTables::RemoveAttributeObjects(CKelLinkEntry* entry) {
  const uint32_t holder = entry->holder;
  const int32_t id = entry->linkId;
  SearchHolder(holder, -1, 0);
  CKelDSys* dsys = GetDSys();
  // The id array belongs to this method once returned and is deleted after the walk. A null result
  // just means that the holder's own links are all there is to remove.
  if (CKelDIdArray* parts = dsys ? dsys->GetBlockEntityIds(holder) : nullptr) {
    for (int32_t i = 0; i < parts->Count(); ++i) {
      uint32_t part = 0;
      if (parts->Get(&part, i)) SearchHolder(part, kScratchSet, 1);
    }
    delete parts;
  }
  // Removing a link may search again into set 2: walk a copy.
  const int32_t n = Count(kScratchSet);
  int32_t* ids = n > 0 ? WorkArray<int32_t>(n) : nullptr;
  if (n > 0 && !ids) PostError(2, 2, nullptr);
  for (int32_t i = 0; ids && i < n; ++i) ids[i] = IdAt(kScratchSet, i);
  for (int32_t i = 0; ids && i < n; ++i)
    if (ids[i] != id) RemoveLink(ids[i]);
  KelTableFree(ids);
  AddToSet(kDASet, id, 0);
}

// A saved version sits in kErasedSet under its own id while its entry names the link. If link 5
// was saved under id 12, the set holds 12 and that entry's link id is 5. The link's own id is left
// out, since there it is the erased link itself.
bool CKelLinkTables::HasSavedVersion(int32_t linkId) {
  CKelIdSetIter it;
  it.Start(GetIdSet(kErasedSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = id != linkId ? EntryOf(id) : nullptr;
    if (e && e->linkId == linkId) return true;
  }
  return false;
}

// With mode bit 1 the entry stays, marked erased and still naming its row, so that RestoreLink can
// put it back. Without that bit it loses its row, and its id is released if no record and no saved
// version depends on it. An entry without a row, or whose row has no set, is refused with 0.
int CKelLinkTables::RemoveLinkEntry(CKelLinkEntry* entry) {
  if (!entry || !entry->row || entry->row->Entry() == -1) return 0;
  const int32_t id = entry->linkId;
  RemoveFromSet(entry->row->Entry(), id);
  entry->state = kKelLinkErased;
  if (mMode & 1) {
    if (entry->kind == 2) RemoveAttributeObjects(entry);
    // A changed link either is new or already has its saved version in kErasedSet, so the link
    // itself is not added there. Only a link untouched until now is its own earlier version.
    if (IndexOf(kChangedSet, id) >= 0) RemoveFromSet(kChangedSet, id);
    else AddToSet(kErasedSet, id, 0);
  } else {
    entry->row = nullptr;
    // A link whose saved version waits in set 0 keeps its id: the rollback
    // copies that version back into it (a changed holder left the record
    // number 0).
    if (entry->recordNumber < 1 && !HasSavedVersion(id)) FreeLinkId(entry, -1);
  }
  Tally(5);
  return 1;
}

// A null row or a holder of 0 means no change to that part, but word is always taken over, so a
// caller who wants to keep it must pass the present one. Texts are accepted for kind 2 only. If
// nothing differs, the result is 1 and no version is saved.
int CKelLinkTables::UpdateLink(CKelLinkEntry* entry, CKelKeyBuf* row, uint32_t holder, int refuse,
                               CKelStrList* texts, uint32_t word) {
  if (!entry || entry->linkId == -1 || (!row && !holder)) return 0;
  const int32_t id = entry->linkId;
  if (texts && entry->kind != 2) return PostError(9, 1054, Message(39, 12)), 0;
  if ((mMode & 1) && texts) {
    AddToSet(kDARefreshSet, id, 0);
    if (CKelDSys* dsys = GetDSys()) dsys->RecordDAText(entry->holder, texts);
  }
  if (mMode == 0) return PostError(9, 1056, Message(39, 20)), 0;
  const bool newRow = row && row != entry->row;
  const bool newHolder = holder && holder != entry->holder;
  const bool newWord = word != entry->word;
  if (!newRow && !newHolder && !newWord) return 1;
  // Looks for a link of the same kind and the resulting holder in the set of the resulting row, so
  // a change of the holder alone is tested against the present row.
  if (refuse == 1) {
    CKelKeyBuf* target = newRow ? row : entry->row;
    const int32_t found = target ? FindLink(target->Entry(), entry->kind, newHolder ? holder : entry->holder) : -1;
    // The link itself is no duplicate of itself.
    if (found != -1 && found != id) {
      Tally(3);
      return PostError(9, 1090, Message(39, 21)), 0;
    }
  }
  // The sets of both rows and the holder's bit are secured before the first write, so these
  // failures leave the link untouched.
  if (newRow && (!entry->row || !GetIdSet(entry->row->Entry()) || !GetIdSet(row->Entry()))) return 0;
  if (newHolder && !NoteHolder(holder)) return 0;
  // Only the first change saves a version. If link 5 goes from holder 100 to 200, the copy with
  // holder 100 gets an id such as 12, which goes to kErasedSet while 5 goes to kChangedSet. A
  // later change to 300 finds 5 there and saves nothing, so a restore leads back to 100.
  if ((mMode & 1) && IndexOf(kChangedSet, id) < 0) {
    // The saved version: this link as it was, under an id of its own.
    CKelLinkEntry saved = *entry;
    // The erased state keeps the copy from being handled as a live link, for example by
    // DropLinksOf. Its link id still names the original, which is how RestoreLink finds the way
    // back.
    saved.state = kKelLinkErased;
    CKelLinkEntry* stored = mEntries->Append(saved);
    if (!stored) return 0;
    int32_t savedId = mFreeLinks->Pop();
    if (savedId < 0) {
      if (!mLinkIds->Append(nullptr)) {
        stored->state = kKelLinkFree;
        return 0;
      }
      savedId = mLinkIds->Count() - 1;
    }
    *mLinkIds->At(savedId) = stored;
    AddToSet(kErasedSet, savedId, 1);
    AddToSet(kChangedSet, id, 1);
  }
  if (newRow) {
    CKelKeyBuf* old = entry->row;
    RemoveFromSet(old->Entry(), id);
    // The entry names its new row before the row's set takes it: a set
    // notes ids of another row's links.
    entry->row = row;
    if (AddToSet(row->Entry(), id, 0) != 1) {
      entry->row = old;
      return 0;
    }
    row->NoteNamed();
  }
  if (newHolder) {
    entry->holder = holder;
    // A number below 1 makes WriteLinkRecord create a record for the new holder instead of
    // rewriting the one under the old holder.
    entry->recordNumber = 0;
  }
  if (newWord) entry->word = word;
  Tally(4);
  return 1;
}

// Works only with mode bit 8 and on an erased entry. It accepts the id of an erased link or of a
// saved version; in both cases the link ends up live and in the set of its row.
int CKelLinkTables::RestoreLink(int32_t linkId) {
  if (linkId < 0) return PostError(9, 1053, Message(39, 11)), 0;
  CKelLinkEntry* e = (mMode & 8) ? EntryOf(linkId) : nullptr;
  if (!e || e->state != kKelLinkErased) return PostError(9, 1054, Message(39, 12)), 0;
  if (e->linkId != linkId) {
    // A saved version: its content goes back to the link it names.
    CKelLinkEntry* link = EntryOf(e->linkId);
    if (!link) return PostError(9, 1055, Message(39, 14)), 0;
    *link = *e;
    e = link;
  }
  // The search for duplicates is needed here: after a change of the word alone the link was still
  // in its row's set, and the id must not be entered twice.
  if (!e->row || AddToSet(e->row->Entry(), e->linkId, 0) != 1) return PostError(9, 1055, Message(39, 14)), 0;
  if (e->kind == 2) RemoveFromSet(kDASet, e->linkId);
  e->state = kKelLinkLive;
  return 1;
}

// Ties an entry to a row and makes it live. Kind 2 needs an attribute index of 0 or more.
CKelLinkEntry* CKelLinkTables::Reattach(CKelLinkEntry* entry, CKelKeyBuf* row, int32_t attrIndex) {
  if (!entry || !row || (entry->kind == 2 && attrIndex < 0)) return nullptr;
  CKelLinkEntry* held = EntryOf(entry->linkId);
  // If the id already names another entry, that one is used and the passed one is marked erased.
  // The caller has to go on with the returned pointer, which may differ from the argument.
  if (held && held != entry) {
    NoteRowOf(entry);
    entry->state = kKelLinkErased;
    entry = held;
  }
  if (entry->row && entry->row->Entry() != -1) RemoveFromSet(entry->row->Entry(), entry->linkId);
  row->NoteNamed();
  // The row is named before the set takes the id; otherwise NoteAdded would see an entry of
  // another row and set mRowsShared.
  entry->row = row;
  if (AddToSet(row->Entry(), entry->linkId, 0) != 1) return nullptr;
  row->SetState(kKelRowRegistered);
  if (entry->kind == 2) entry->attrIndex = attrIndex;
  entry->state = kKelLinkLive;
  return entry;
}

namespace {
// A field of a link's visible entry, or `none`.
template <class T>
T FieldOf(CKelLinkEntry* e, T CKelLinkEntry::*field, T none) {
  return e ? e->*field : none;
}
}  // namespace

CKelKeyBuf* CKelLinkTables::GetRow(int32_t linkId) {
  return FieldOf<CKelKeyBuf*>(GetLink(linkId), &CKelLinkEntry::row, nullptr);
}
// The value for a missing or invisible link is 0 here and in the three getters below, so a caller
// cannot tell it from a stored 0.
int32_t CKelLinkTables::GetKind(int32_t linkId) { return FieldOf(GetLink(linkId), &CKelLinkEntry::kind, 0); }
uint32_t CKelLinkTables::GetHolder(int32_t linkId) { return FieldOf(GetLink(linkId), &CKelLinkEntry::holder, 0u); }
uint32_t CKelLinkTables::GetOwner(int32_t linkId) { return FieldOf(GetLink(linkId), &CKelLinkEntry::owner, 0u); }
uint32_t CKelLinkTables::GetLinkWord(int32_t linkId) { return FieldOf(GetLink(linkId), &CKelLinkEntry::word, 0u); }
// Writes the word directly: no version is saved and the link does not enter kChangedSet, unlike a
// change through UpdateLink.
int CKelLinkTables::SetLinkWord(int32_t linkId, uint32_t word) {
  CKelLinkEntry* e = GetLink(linkId);
  if (!e) return 0;
  e->word = word;
  return 1;
}

CKelStrList* CKelLinkTables::GetAttributeNames(int32_t linkId) {
  CKelLinkEntry* e = GetLink(linkId);
  if (!e || e->kind != 2 || e->attrIndex < 0 || !e->row || !e->row->Lpn()) return nullptr;
  return e->row->Lpn()->GetAttributeList(e->attrIndex);
}

// Covers erased entries and saved versions too, so no stored entry points to the row afterwards.
// RestoreLink then refuses those links, because it needs a row to put them back.
void CKelLinkTables::ForgetRow(const CKelKeyBuf* row) {
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next())
    if (e->row == row) e->row = nullptr;
}

// Goes by the stored entries and not by visibility: an erased link or a saved version still
// counts, and only free entries do not.
int CKelLinkTables::HasLinks(uint32_t holder) {
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next())
    if (e->state != kKelLinkFree && e->holder == holder) return 1;
  return 0;
}

int CKelLinkTables::HasErasedAttributeLink(uint32_t holder) {
  // The mode is switched for the visibility test and put back at the end. The loop therefore ends
  // through found and not through a return, which would leave the tables in mode 4.
  const int16_t mode = mMode;
  mMode = 4;
  int found = 0;
  CKelIdSetIter it;
  it.Start(GetIdSet(kDASet));
  for (int32_t id = it.Next(); id != -1 && !found; id = it.Next()) {
    const CKelLinkEntry* e = EntryOf(id);
    found = IsVisible(e) && e->state == kKelLinkErased && e->holder == holder;
  }
  mMode = mode;
  return found;
}

int CKelLinkTables::DropLinksOf(uint32_t holder) {
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next())
    if (e->state == kKelLinkLive && e->holder == holder) RemoveLinkEntry(e);
  return 1;
}

// Only the entries are marked: their ids stay in the sets and in the id table until CompactLinks
// cuts the table's references. The rows concerned are marked as possibly without links.
int CKelLinkTables::MarkHolderFree(uint32_t holder) {
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next())
    if (e->holder == holder) {
      NoteRowOf(e);
      e->state = kKelLinkFree;
    }
  return 1;
}

// Gives target a copy of each live link of source, and of erased ones that have a check object.
// Returns 1 if at least one copy reached the set of its row; copies put into kCheckSet do not
// count.
int CKelLinkTables::CopyLinks(uint32_t source, uint32_t target) {
  if (!IsReady()) return 0;
  const uint32_t targetOwner = OwnerOf(target);
  int copied = 0;
  // Only the entries that were there before: the copies are appended.
  const int32_t n = mEntries->Count();
  for (int32_t i = 0; i < n; ++i) {
    CKelLinkEntry* e = mEntries->At(i);
    const bool check = e->checkObject != 0;
    if (e->holder != source || !(e->state == kKelLinkLive || (e->state == kKelLinkErased && check))) continue;
    CKelLinkEntry copy = *e;
    copy.state = kKelLinkLive;
    copy.holder = target;
    // The copy belongs to the owner of target, except when the original has a check object and the
    // same owner as target; then the check object becomes the owner. With owner 50, check object
    // 70 and target owner 50 the copy gets 70, with target owner 60 it gets 60.
    copy.owner = check && e->owner == targetOwner ? e->checkObject : targetOwner;
    const int32_t id = AddLink(copy);
    if (id == -1) {
      PostError(9, 1064, Message(39, 19));
      continue;
    }
    e = mEntries->At(i);
    CKelKeyBuf* row = e->row;
    bool intoCheckSet = row && row->Lpn() && (row->Lpn()->GetAttr() & kKelLpnBlockPrefix);
    // The layer is examined only for originals with a check object and record number 0. If the
    // target cannot be opened, the copy goes to the row's set like the others.
    if (!intoCheckSet && check && e->recordNumber == 0) {
      QdDbObject* obj = nullptr;
      const QdHostFuncs* h = KelHostFuncs();
      if (h && h->openById(&obj, target, kQdForRead, false) == kQdOk) {
        intoCheckSet = GetDSys() && GetDSys()->IsEntityLayerLocked(obj);
        obj->close();
      }
    }
    if (intoCheckSet) {
      AddToSet(kCheckSet, id, 0);
      continue;
    }
    if (!row || AddToSet(row->Entry(), id, 1) != 1) {
      PostError(9, 1064, Message(39, 19));
      continue;
    }
    copied = 1;
    if (check && e->recordNumber == 0) {
      // AddLink has already done this if mode bit 1 is on. The addition searches for the id, so a
      // second one changes nothing.
      AddToSet(kChangedSet, id, 0);
      if (e->kind == 2) AddToSet(kDARefreshSet, id, 0);
    }
  }
  return copied;
}

// ---- searches ---------------------------------------------------------------

int32_t CKelLinkTables::NewSearchSet(int32_t target) {
  // With -1 a new set is made, and the caller of the search has to free it. A given target is only
  // checked to exist and keeps its ids, so results are added to them.
  if (target != -1) return GetIdSet(target) ? target : (PostError(9, 1012, Message(39, 3)), -1);
  const int32_t set = NewIdSet(CKelIdSet::Make(0, -1));
  if (set == -1) PostError(9, 1012, Message(39, 3));
  return set;
}

template <class Match>
int32_t CKelLinkTables::SearchInto(int32_t set, Match match) {
  // A set of -1 is the failure of NewSearchSet passed on, which lets the searches nest the two
  // calls.
  if (set == -1) return -1;
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
    // Saved versions are stored under ids of their own: only entries
    // stored under their link's id are found.
    if (!IsVisible(e) || EntryOf(e->linkId) != e || !match(*e)) continue;
    if (AddToSet(set, e->linkId, 1) != 1) return -1;
  }
  return set;
}

int32_t CKelLinkTables::SearchHolder(uint32_t holder, int32_t target, int append) {
  // Without a target this search uses the shared scratch set and not a new one. The result lasts
  // only until the next such call and is not for the caller to free.
  if (target == -1) {
    if (!ClearIdSet(kScratchSet)) return PostError(9, 1012, Message(39, 3)), -1;
    return SearchInto(kScratchSet, [&](const CKelLinkEntry& e) { return e.holder == holder; });
  }
  if (NewSearchSet(target) == -1) return -1;
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
    if (!IsVisible(e) || EntryOf(e->linkId) != e || e->holder != holder) continue;
    if (AddToSet(target, e->linkId, append) != 1) return -1;
  }
  return target;
}

int32_t CKelLinkTables::SearchSelection(const int32_t* selection, int32_t target) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!selection || !h) return -1;
  // A holder whose id cannot be turned into a name does not match.
  return SearchInto(NewSearchSet(target), [&](const CKelLinkEntry& e) {
    int32_t name[2] = {0, 0};
    return KelIdToName(e.holder, name) && h->selectionContains(selection, name) == kQdNormal;
  });
}

int32_t CKelLinkTables::SearchIdList(const uint32_t* ids, int32_t target) {
  if (!ids) return -1;
  return SearchInto(NewSearchSet(target), [&](const CKelLinkEntry& e) {
    // The list ends at the first 0, so a holder of 0 cannot be searched for with it.
    for (const uint32_t* p = ids; *p; ++p)
      if (*p == e.holder) return true;
    return false;
  });
}

int32_t CKelLinkTables::SearchOwner(uint32_t block) {
  return SearchInto(NewSearchSet(-1), [&](const CKelLinkEntry& e) { return e.owner == block; });
}

int32_t CKelLinkTables::SearchKind(int32_t kind) {
  return SearchInto(NewSearchSet(-1), [&](const CKelLinkEntry& e) { return e.kind == kind; });
}

int32_t CKelLinkTables::SearchLinkWord(uint32_t word) {
  return SearchInto(NewSearchSet(-1), [&](const CKelLinkEntry& e) { return e.word == word; });
}

// ---- object checks ----------------------------------------------------------

int CKelLinkTables::CheckObject(int32_t linkId, int flag) {
  const CKelLinkEntry* e = EntryOf(linkId);
  if (!IsVisible(e)) return 0;
  if (!e->holder) return PostError(9, 1016, Message(39, 16)), 0;
  // With flag 0 a link that has a check object is answered with 0 at once, without asking the
  // drawing.
  if (flag == 0 && e->checkObject) return 0;
  CKelDSys* dsys = GetDSys();
  return dsys ? dsys->CheckWritable(e->holder, flag) : 0;
}

// Stops at the first link whose answer is not 1 and returns that answer. An empty or missing set
// gives 1.
int CKelLinkTables::CheckSetObjects(int32_t set, int flag) {
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const int answer = CheckObject(id, flag);
    if (answer != 1) return answer;
  }
  return 1;
}

// Takes the links owned by an external block out of the set and returns how many ids remain, or -1
// for a missing set. The links themselves stay. Emptying slots during the walk is possible because
// no chunk is moved or unchained.
int32_t CKelLinkTables::DropForeignOwners(int32_t set) {
  CKelIdSet* head = GetIdSet(set);
  if (!head) return -1;
  CKelDSys* dsys = GetDSys();
  for (CKelIdSet* c = head; c; c = c->next) {
    for (int32_t s = 0; s < kKelSetChunkIds; ++s) {
      const CKelLinkEntry* e = c->ids[s] == -1 ? nullptr : EntryOf(c->ids[s]);
      if (e && dsys && dsys->IsExternalBlock(e->owner)) {
        EmptySlot(head, c, s);
        NoteRowSet(set);
      }
    }
  }
  return head->count;
}

// ---- drawing records --------------------------------------------------------

CKelDRecord* CKelLinkTables::BuildLinkRecord(CKelLinkEntry* entry) {
  // Fills the link record from the entry. Holder, path and row are required, and kind 2 also needs
  // its attribute names; if one of them is missing, the result is null and nothing has been
  // written.
  CKelDSys* dsys = GetDSys();
  CKelDRecord* record = dsys && entry ? dsys->GetRecordObject(kKelDVM2LinkRecord) : nullptr;
  if (!record || record->Init() != 1 || !entry->row || !entry->row->Lpn()) return nullptr;
  auto* link = static_cast<CKelDVM2LinkRecord*>(record);
  if (!link->SetObjectId(entry->holder) || !link->SetPath(entry->row->Lpn()) || !link->SetFrom(entry->row))
    return nullptr;
  if (entry->kind == 2) {
    CKelStrList* names = entry->row->Lpn()->GetAttributeList(entry->attrIndex);
    if (!names || !link->SetFrom(names)) return nullptr;
  }
  link->SetLinkWord(entry->word);
  return link;
}

int32_t CKelLinkTables::WriteLinkRecord(CKelLinkEntry* entry) {
  CKelDRecord* record = BuildLinkRecord(entry);
  if (!record) return 0;
  // A number below 1 means that the link has no record yet. If writing fails, the entry keeps its
  // number, so the next call tries again to create one.
  if (entry->recordNumber < 1) {
    const int32_t number = GetDSys()->WriteRecord(record);
    if (number > 0) {
      uint32_t owner = 0;
      record->OwnerId(&owner);
      entry->recordNumber = number;
      // The owner comes from the written record, and the holder is opened only if the record gives
      // 0.
      entry->owner = owner ? owner : OwnerOf(entry->holder);
    }
    return number;
  }
  record->SetNumber(entry->recordNumber);
  return GetDSys()->RewriteLinkRecord(record);
}

int32_t CKelLinkTables::EraseLinkRecord(CKelLinkEntry* entry, int layerFlag) {
  CKelDSys* dsys = GetDSys();
  if (!entry || !dsys) return 0;
  // The entry is not changed and keeps its record number.
  return dsys->RemoveLinkRecord(entry->holder, entry->recordNumber, layerFlag);
}

// ---- rows that may have lost their links -------------------------------------

void CKelLinkTables::SetRowOfSet(int32_t set, CKelKeyBuf* row) {
  // Ties a set to its row, so that changes to the set can mark the row. Both vectors are grown to
  // the same size, since they are indexed by the same set id.
  if (set < 0 || !row || mMarksLost) return;
  const size_t at = static_cast<size_t>(set);
  if (at >= mSetRows.size()) {
    try {
      const size_t size = std::max<size_t>({at + 1, mSetRows.size() * 2, 1024});
      mSetRows.resize(size, nullptr);
      mSetMarked.resize(size, 0);
    } catch (const std::bad_alloc&) {
      mMarksLost = true;
      return;
    }
  }
  mSetRows[at] = row;
  CKelIdSetIter it;
  it.Start(GetIdSet(set));
  // One entry that names a different row is enough to set mRowsShared, so the walk ends there.
  for (int32_t id = it.Next(); id != -1 && !mRowsShared; id = it.Next())
    if (const CKelLinkEntry* e = EntryOf(id); e && e->row != row) mRowsShared = true;
  // Whether the set has links of this row is not established yet, so it starts out marked.
  NoteRowSet(set);
}

void CKelLinkTables::NoteRowSet(int32_t set) {
  // Marks a set whose row may have lost its links. Sets without a row are passed over, and
  // mSetMarked keeps a set from entering the list twice.
  if (mPruning || MarksUnsure() || set < 0 || static_cast<size_t>(set) >= mSetRows.size()) return;
  const size_t at = static_cast<size_t>(set);
  if (!mSetRows[at] || mSetMarked[at]) return;
  try {
    mMarkedSets.push_back(set);
  } catch (const std::bad_alloc&) {
    mMarksLost = true;
    return;
  }
  // Set only after the id is in the list. The other order would leave a set flagged but unlisted
  // if the list could not grow.
  mSetMarked[at] = 1;
}

// Takes a set off the list if it holds at least one id and each of its ids leads to a visible link
// of that row. Empty sets, and sets that are no longer the row's own, stay marked.
void CKelLinkTables::UnmarkRowsWithLinks() {
  if (MarksUnsure()) return;
  size_t kept = 0;
  for (int32_t set : mMarkedSets) {
    const size_t at = static_cast<size_t>(set);
    const CKelKeyBuf* row = mSetRows[at];
    CKelIdSetIter it;
    it.Start(row && row->Entry() == set ? GetIdSet(set) : nullptr);
    bool sound = false;
    for (int32_t id = it.Next(); id != -1; id = it.Next()) {
      const CKelLinkEntry* e = EntryOf(id);
      sound = IsVisible(e) && e->row == row;
      if (!sound) break;
    }
    if (sound) mSetMarked[at] = 0;
    else mMarkedSets[kept++] = set;
  }
  mMarkedSets.resize(kept);
}

void CKelLinkTables::NoteRowOf(const CKelLinkEntry* e) {
  if (e && e->row) NoteRowSet(e->row->Entry());
}

void CKelLinkTables::NoteAdded(int32_t set, int32_t linkId) {
  // Called after each addition. A set that holds a link of another row sets mRowsShared; the set
  // is marked in either case, as the new link may not be a visible one.
  if (set < 0 || static_cast<size_t>(set) >= mSetRows.size() || !mSetRows[static_cast<size_t>(set)]) return;
  if (const CKelLinkEntry* e = EntryOf(linkId); e && e->row != mSetRows[static_cast<size_t>(set)]) mRowsShared = true;
  NoteRowSet(set);
}

// ---- compaction -------------------------------------------------------------

namespace {
// Whether last / count lies strictly between lowN / lowD and highN / highD
// (exact: a ratio of exactly a bound lies outside).
bool RatioInside(int64_t last, int64_t count, int64_t lowN, int64_t lowD, int64_t highN, int64_t highD) {
  // Compares by cross products in 64 bits and so needs no division. For last 100 and the bounds
  // 3/4 and 3/2, a count of 120 lies inside (360 < 400 and 200 < 360), while 134 lies outside
  // because 402 is not below 400.
  return lowN * count < lowD * last && highD * last < highN * count;
}
}  // namespace

// Moves entries towards the front of the array, so pointers to entries may be out of date
// afterwards, while link ids stay valid. The order of the entries is not kept.
void CKelLinkTables::CompactLinks() {
  if (!IsReady()) return;
  const int32_t n = mEntries->Count();
  // Nothing is done while the size has changed little since the last run. After Init the last
  // value is 0, which lies outside the bounds, so the first run with entries goes ahead.
  if (n == 0 || RatioInside(mLastLinks, n, 3, 4, 3, 2)) return;
  for (int32_t i = 0; i < n; ++i) {
    CKelLinkEntry* e = mEntries->At(i);
    if (e->state == kKelLinkErased && e->recordNumber < 0) FreeLinkId(e, -1);
    // An id still naming a free entry (marked free with its holder) stops
    // naming it, so no entry moved into the slot answers to it; it is
    // never handed out again.
    if (e->state == kKelLinkFree && EntryOf(e->linkId) == e) *mLinkIds->At(e->linkId) = nullptr;
  }
  int32_t last = n;
  int32_t moves = 0;
  // Counts how many used entries can be paired with a free slot before them. For used, free, free,
  // used, used the moves are 2 and last is 4; a free slot with no used entry after it adds none.
  for (int32_t i = 0, freeSeen = 0; i < n; ++i) {
    if (mEntries->At(i)->state == kKelLinkFree) {
      ++freeSeen;
    } else {
      last = i;
      if (freeSeen > 0) {
        ++moves;
        --freeSeen;
      }
    }
  }
  if (moves > 0) {
    // The first `moves` free slots take the last `moves` entries in use,
    // earliest slot first; every slot lies before its entry.
    int32_t* slots = WorkArray<int32_t>(moves);
    int32_t* from = WorkArray<int32_t>(moves);
    if (slots && from) {
      for (int32_t i = 0, k = 0; i < n && k < moves; ++i)
        if (mEntries->At(i)->state == kKelLinkFree) slots[k++] = i;
      for (int32_t i = n - 1, k = moves; i >= 0 && k > 0; --i)
        if (mEntries->At(i)->state != kKelLinkFree) from[--k] = i;
      for (int32_t k = 0; k < moves; ++k) {
        CKelLinkEntry* src = mEntries->At(from[k]);
        CKelLinkEntry* dst = mEntries->At(slots[k]);
        // The id is looked up while the table still points to src; after the move no entry of the
        // table would lead there. The state change of src then frees its slot.
        const int32_t id = IdOfEntry(src);
        if (id < 0) continue;  // no id names it: it stays
        *dst = *src;
        src->state = kKelLinkFree;
        *mLinkIds->At(id) = dst;
      }
    }
    KelTableFree(slots);
    KelTableFree(from);
  }
  // last is the last used position before the moves, so only the free tail found then is cut off.
  // Slots vacated by the moves remain as free entries.
  if (n > last + 1) mEntries->Truncate(last + 1);
  mLastLinks = last;
}

// Packs the id sets and shortens the chunk array. Set ids stay valid, but pointers to chunks may
// not, so no iterator may be in use across this call.
void CKelLinkTables::CompactSets() {
  if (!IsReady()) return;
  const int32_t m = mSetIds->Count();
  if (m == 0 || RatioInside(mLastSets, m, 4, 5, 6, 5)) return;
  mLastSets = m;
  const int32_t slots = mChunks->Count();
  auto* used = WorkArray<uint8_t>(slots);
  int32_t* holes = WorkArray<int32_t>(slots);
  if (!used || !holes) {
    KelTableFree(used);
    KelTableFree(holes);
    PostError(9, 1091, Message(39, 22));
    return;
  }
  std::memset(used, 0, static_cast<size_t>(slots > 0 ? slots : 1));
  // 1. Each live set packed to the front of its chain; chunks left empty
  // are unchained.
  int32_t usedCount = 0;
  for (int32_t set = 0; set < m; ++set) {
    CKelIdSet* head = *mSetIds->At(set);
    if (!head) continue;
    int32_t written = 0;
    CKelIdSet* w = head;
    int32_t ws = 0;
    for (CKelIdSet* c = head; c; c = c->next) {
      for (int32_t s = 0; s < kKelSetChunkIds; ++s) {
        const int32_t id = c->ids[s];
        if (id == -1) continue;
        // Emptied before the id is written again, because both places can be the same slot. The
        // writing place never passes the reading one, so no unread id is overwritten: 7, -1, 9
        // becomes 7, 9, -1.
        c->ids[s] = -1;
        // The next chunk is entered only when there is an id for it, so a chain whose last chunk
        // is exactly full gets no empty one behind it.
        if (ws == kKelSetChunkIds) {
          w = w->next;
          ws = 0;
        }
        w->ids[ws++] = id;
        ++written;
      }
    }
    // Chunks behind w hold nothing now. Cut off here, they are not met by the loop below and so
    // count as unused.
    w->next = nullptr;
    head->last = w == head ? nullptr : w;
    head->count = written;
    head->flags |= kKelSetPacked;
    head->capacity = 0;
    for (CKelIdSet* c = head; c; c = c->next) {
      head->capacity += kKelSetChunkIds;
      const int32_t at = mChunks->IndexOf(c);
      if (at >= 0 && !used[at]) {
        used[at] = 1;
        ++usedCount;
      }
    }
  }
  // 2. The array ends after its last used chunk; the unused slots before
  // it are the holes.
  int32_t walked = 0, holeCount = 0;
  // Stops at the last used chunk. For used, unused, used, unused, unused, walked ends at 3, slot 1
  // is a hole and the last two slots are cut off.
  for (int32_t met = 0; walked < slots && met < usedCount; ++walked) {
    if (used[walked]) ++met;
    else holes[holeCount++] = walked;
  }
  mChunks->Truncate(walked);
  // 3. Chunks copied into holes, from the highest set id down and each
  // set from its last chunk to its head, the hole met last first.
  for (int32_t set = m - 1; set >= 0 && holeCount > 0; --set) {
    CKelIdSet* head = *mSetIds->At(set);
    if (!head) continue;
    int32_t chain = 0;
    for (CKelIdSet* c = head; c; c = c->next) ++chain;
    for (int32_t k = chain - 1; k >= 0 && holeCount > 0; --k) {
      head = *mSetIds->At(set);
      CKelIdSet* before = nullptr;
      CKelIdSet* c = head;
      // Chunks know only their successor, so the one before has to be found from the head in order
      // to redirect it.
      for (int32_t j = 0; j < k; ++j) {
        before = c;
        c = c->next;
      }
      CKelIdSet* hole = mChunks->At(holes[--holeCount]);
      *hole = *c;
      // The copy takes the chunk's place: the chunk before it, or the set table in the case of a
      // head, must name the hole. The head's last pointer follows if it named the moved chunk.
      if (before) before->next = hole;
      else *mSetIds->At(set) = head = hole;
      if (head->last == c) head->last = hole;
      if (!before && !head->next) head->last = nullptr;
      // The old place is left flagged free and out of every chain. It stays in the array, where a
      // later run can cut it off or fill it.
      c->flags = kKelSetFree;
      c->next = nullptr;
    }
  }
  KelTableFree(used);
  KelTableFree(holes);
}
