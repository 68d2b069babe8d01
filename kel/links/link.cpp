// KEL links: single links.
#include "kel/links/link.h"

#include "kel/core/buffer.h"
#include "kel/core/path.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"

// Both ownership tests read mLinkId and mState, so a link filled by Load deletes nothing here,
// while one still being built deletes its row and its list.
CKelLink::~CKelLink() {
  if (OwnsRow()) delete mRow;
  if (OwnsNames()) delete mNames;
}

// The deletes must come before the resets. Clearing mLinkId and mState first would make a stored
// link look unstored, and it would then delete a row and list that belong to the LPN. The
// constructor can call this because the member initialisers have already set both pointers to
// null.
int CKelLink::Init() {
  if (OwnsRow()) delete mRow;
  if (OwnsNames()) delete mNames;
  mKind = 0;
  mLinkId = -1;
  mRow = nullptr;
  mNames = nullptr;
  mHolder = 0;
  mWord = 0;
  mState = 0;
  return 1;
}

int CKelLink::Refuse(int code, int message) {
  PostError(9, code, Message(38, message));
  return 0;
}

CKelObject* CKelLink::Clone() {
  auto* copy = new CKelLink(mSys);
  if (!copy) return PostError(2, 2, nullptr), nullptr;
  copy->Assign(this);
  return copy;
}

// A null, a foreign object or the link itself changes nothing and still gives 1. The id and state
// are taken over unchanged, so the ownership tests give the same answer for both links afterwards.
// With state 7 (stored, changed, new row), for example, the row is cloned and the list is shared.
int CKelLink::Assign(CKelObject* other) {
  if (!other || other == this || !other->IsKindOf(kKelLink)) return 1;
  auto* from = static_cast<CKelLink*>(other);
  Init();
  mLinkId = from->mLinkId;
  mState = from->mState;
  mKind = from->mKind;
  mHolder = from->mHolder;
  mWord = from->mWord;
  // What the other owns is copied, so that each copy deletes only its own.
  mRow = from->mRow && from->OwnsRow() ? static_cast<CKelKeyBuf*>(from->mRow->Clone()) : from->mRow;
  if (from->mNames && from->OwnsNames()) {
    mNames = new CKelStrList(mSys);
    if (mNames && mNames->CopyBytes(from->mNames) != 1) {
      delete mNames;
      mNames = nullptr;
    }
  } else {
    mNames = from->mNames;
  }
  // A copy that failed leaves its pointer null and is posted, but the result stays 1. IsValid
  // gives 0 for a link without a row, and for kind 2 also without a list.
  if ((from->mRow && !mRow) || (from->mNames && !mNames)) PostError(2, 2, nullptr);
  return 1;
}

// A link under construction fails this test because its id is -1 until Create. A stored link given
// an unregistered row through SetRow fails it too, until Update has registered that row.
int CKelLink::IsValid() const {
  return mLinkId != -1 && mRow && (mRow->State() & kKelRowRegistered) && mHolder && (mKind != 2 || mNames) ? 1 : 0;
}

// Starts the link over, so it must come before SetRow, SetObject, SetLinkWord and
// SetAttributeNames, whose values Init would discard. A refused kind leaves the link as it was.
int CKelLink::SetKind(int32_t kind) {
  if (kind != 1 && kind != 2) return Refuse(1032, 9);
  Init();
  mKind = kind;
  return 1;
}

// The link is emptied first, so a failed load leaves kind 0 and id -1 rather than the previous
// link. The row and list pointers are borrowed from the tables. Setting mLinkId is what stops the
// ownership tests from claiming them.
int CKelLink::Load(int32_t linkId) {
  Init();
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLinkEntry* e = mgr && linkId >= 0 ? mgr->GetLink(linkId) : nullptr;
  CKelStrList* names = e && e->kind == 2 ? mgr->GetAttributeNames(linkId) : nullptr;
  if (!e || !e->holder || !e->row || (e->kind == 2 && !names)) return Refuse(1031, 8);
  mHolder = e->holder;
  mRow = e->row;
  mKind = e->kind;
  mNames = names;
  mWord = e->word;
  mLinkId = linkId;
  mState = kStored;
  return 1;
}

// Loads the link only when the holder has exactly one. No link gives 0 without a message, and two
// or more are refused with 1033, since nothing here could choose between them.
int CKelLink::LoadByObject(uint32_t holder) {
  Init();
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mgr->SearchHolder(holder, -1, 0) == -1) return 0;
  const int32_t n = mgr->Count(CKelLinkTables::kScratchSet);
  if (n == 0) return 0;
  if (n > 1) return Refuse(1033, 10);
  return Load(mgr->IdAt(CKelLinkTables::kScratchSet, 0));
}

int CKelLink::LoadByEntityName(const int32_t* name) {
  uint32_t id = 0;
  if (!name || !KelNameToId(name, &id)) return 0;
  return LoadByObject(id);
}

// The caller must have checked mRow and its LPN, and must own the row. After success the row is
// the LPN's, so Create and Update both have to bring the link's state in line with that before
// they return.
bool CKelLink::RegisterRow() {
  CKelKeyBuf* registered = mRow->Lpn()->RegisterRow(mRow);
  if (!registered) return false;
  if (registered != mRow) delete mRow;
  mRow = registered;
  return true;
}

// The checks that can refuse without side effects come first. Registering the row gives it away,
// so up to that point a refusal leaves the link as the caller built it, ready for another try.
int CKelLink::Create() {
  if (mState != 0) return Refuse(1027, 4);
  if (!mRow || !mRow->Lpn()) return Refuse(1029, 5);
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelDSys* dsys = GetDSys();
  if (!mgr || !dsys || dsys->CheckWritable(mHolder, 1) != 1) return Refuse(1026, 3);
  if (!RegisterRow()) return Refuse(1034, 7);
  // From here the row belongs to the LPN.
  mgr->Counters(1);
  // A link whose kind was never set matches neither branch, keeps -1 and is refused below like a
  // failed add.
  int32_t id = -1;
  if (mKind == 1) id = mRow->AddLink(mHolder, 1, -1, 1);
  else if (mKind == 2) id = mRow->AddDALink(mHolder, mNames, -1);
  if (id == -1) {
    // The link stays unstored and so owns a row again: its own copy.
    mRow = static_cast<CKelKeyBuf*>(mRow->Clone());
    return Refuse(1034, 7);
  }
  mgr->SetLinkWord(id, mWord);
  if (mKind == 2) {
    delete mNames;  // the LPN keeps its own copy
    mNames = mgr->GetAttributeNames(id);
  }
  mLinkId = id;
  mState = kStored;
  return 1;
}

// Needs either a pending change or new attribute texts, and texts are accepted for kind 2 alone. A
// manager whose mode is 0 refuses the update.
int CKelLink::Update(CKelStrList* texts) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if ((!(mState & kChanged) && !texts) || !mgr || mgr->Mode() == 0) return Refuse(1036, 12);
  if (texts && mKind != 2) return Refuse(1032, 18);
  if (mgr->CheckObject(mLinkId, 1) != 1) return Refuse(1036, 13);
  if (!mRow || !mRow->Lpn()) return 0;
  // Worked out before the row is registered, because that step clears kNewRow. State 7 gives 1
  // here, and the state is 3 by the time UpdateLink is called.
  const int refuse = (mState & (kNewRow | kNewHolder)) ? 1 : 0;
  if (mState & kNewRow) {
    if (!RegisterRow()) return Refuse(1036, 12);
    mState = static_cast<int16_t>(mState & ~kNewRow);  // the LPN's now
  }
  CKelDSys* dsys = GetDSys();
  if ((mState & kNewHolder) && (!dsys || dsys->CheckWritable(mHolder, 1) != 1)) return Refuse(1026, 3);
  if (mgr->UpdateLink(mgr->GetLink(mLinkId), mRow, mHolder, refuse, texts, mWord) != 1) return Refuse(1036, 12);
  mState = kStored;
  return 1;
}

// Turns the object back into an unstored link. The row and list pointers must be nulled, because
// with id -1 and state 0 the link would count as their owner and delete what belongs to the LPN.
// The kind and holder are kept.
int CKelLink::Remove() {
  if (!(mState & kStored)) return Refuse(1035, 11);
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mgr->CheckObject(mLinkId, 1) != 1) return Refuse(1035, 11);
  const int answer = mgr->RemoveLink(mLinkId);
  if (answer != 1) return Refuse(1035, 11);
  // A replacement row that no Update has registered still belongs to the link and would be lost
  // with the pointer.
  if (mState & kNewRow) delete mRow;
  mRow = nullptr;
  mNames = nullptr;
  mWord = 0;
  mLinkId = -1;
  mState = 0;
  return answer;
}

// A stored link of kind 2 can change to another row only under an equal LPN. When this returns 0,
// the row stays the caller's.
int CKelLink::SetRow(CKelKeyBuf* row) {
  if (!row) return 0;
  const bool stored = (mState & kStored) != 0;
  if (stored && mKind == 2) {
    CKelLPN* now = mRow ? mRow->Lpn() : nullptr;
    CKelLPN* next = row->Lpn();
    if (!now || !next || (now != next && now->Compare(next) != 0)) return Refuse(1037, 14);
  }
  if (row == mRow) return 1;
  // Ownership is tested before kNewRow is set. With the bit already set, the LPN's current row
  // would look like the link's own and be deleted.
  if (OwnsRow()) delete mRow;
  mRow = row;
  if (stored) mState = static_cast<int16_t>(mState | kChanged | kNewRow);
  return 1;
}

// A stored link of kind 2 is tied to its holder and is refused. On an unstored link no change bit
// is set, since Create reads mHolder directly.
int CKelLink::SetObject(uint32_t holder) {
  const bool stored = (mState & kStored) != 0;
  if (stored && mKind == 2) return Refuse(1038, 15);
  mHolder = holder;
  if (stored) mState = static_cast<int16_t>(mState | kChanged | kNewHolder);
  return 1;
}

// A name that cannot be converted sets the holder to 0 instead of keeping the old one, unlike
// LoadByEntityName, which then leaves the link untouched.
int CKelLink::SetObjectByName(const int32_t* name) {
  uint32_t id = 0;
  if (!name || !KelNameToId(name, &id)) id = 0;
  return SetObject(id);
}

int CKelLink::SetLinkWord(uint32_t word) {
  mWord = word;
  if (mState & kStored) mState = static_cast<int16_t>(mState | kChanged | kNewWord);
  return 1;
}

// Passing the list the link already holds must not delete it, hence the pointer comparison. A
// refused list stays with the caller.
int CKelLink::SetAttributeNames(CKelObject* list) {
  if (!list || !list->IsKindOf(kKelStrList) || static_cast<CKelStrList*>(list)->Count() < 1) return Refuse(1040, 16);
  if (mKind != 2) return Refuse(1032, 18);
  if (OwnsNames() && mNames != list) delete mNames;
  mNames = static_cast<CKelStrList*>(list);
  return 1;
}

int CKelLink::GetEntityName(int32_t* name) {
  if (!mHolder) return Refuse(1039, 15);
  if (!name) return 0;
  // A holder the host cannot name (gone from the drawing) gives the null
  // name; the caller's open of it then fails.
  if (!KelIdToName(mHolder, name)) name[0] = name[1] = 0;
  return 1;
}

int CKelLink::CheckObject(int flag) {
  if (!IsValid()) return Refuse(1025, 1);
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr ? mgr->CheckObject(mLinkId, flag) : 0;
}

// The output is zeroed before the validity check, so a refusal also leaves 0 there.
int CKelLink::GetBlockId(uint32_t* out) {
  if (out) *out = 0;
  if (!IsValid()) return Refuse(1025, 1);
  CKelLinkMgr* mgr = GetLinkMgr();
  if (out && mgr) *out = mgr->GetOwner(mLinkId);
  return 1;
}

char* CKelLink::GetBlockName() {
  if (!IsValid()) return Refuse(1025, 1), nullptr;
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelDSys* dsys = GetDSys();
  return mgr && dsys ? dsys->GetBlockName(mgr->GetOwner(mLinkId)) : nullptr;
}
