// KEL core: the state object of the host binding: drawing start and end,
// the host operation in progress, the attachment queue, insertions and
// copies into other drawings, and the module call other modules make.
#include "kel/core/rxsys.h"

#include <cstring>
#include <memory>

#include "kel/core/buffer.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/module.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/database.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"
#include "kel/ui/api.h"

// ---- growable tables -------------------------------------------------------

namespace {
constexpr int32_t kKelTableStep = 50;
}

// Free comes first, so a second Create drops the old entries instead of leaking them. When the
// allocation is refused the table stays empty with capacity 0, and Add refuses until a later
// Create succeeds.
int CKelRxTable::Create() {
  Free();
  mEntries = static_cast<char*>(KelTableAlloc(mSize * kKelTableStep));
  if (!mEntries) return 0;
  mCapacity = kKelTableStep;
  return 1;
}

// Only the array itself is released. Entries are plain bytes, so memory that a record points to
// must be released by its owner beforehand, as Cleanup does with ClearBlockRecords.
void CKelRxTable::Free() {
  KelTableFree(mEntries);
  mEntries = nullptr;
  mCapacity = mCount = 0;
}

int CKelRxTable::Add(const void* entry) {
  if (!mEntries) return 0;
  if (mCount >= mCapacity) {
    // The result goes into its own variable because a refused reallocation leaves the old block in
    // place; assigning null to mEntries would lose it. With 50 entries in a capacity of 50, the
    // next Add asks for room for 100.
    void* grown = KelTableRealloc(mEntries, mSize * (mCapacity + kKelTableStep));
    if (!grown) return 0;
    mEntries = static_cast<char*>(grown);
    mCapacity += kKelTableStep;
  }
  // A bytewise copy: entry types must be plain data, and pointers inside them are shared with the
  // caller's entry, not duplicated.
  std::memcpy(mEntries + mSize * mCount, entry, mSize);
  ++mCount;
  return 1;
}

// Valid indexes run from 0 to mCount - 1, whatever the capacity. The pointer leads into the array
// itself, so it must not be kept across an Add, which may move the array.
const void* CKelRxTable::At(int32_t i) const {
  return i >= 0 && i < mCount ? mEntries + mSize * i : nullptr;
}

// ---- the object ------------------------------------------------------------

namespace {
// Sets the busy flag for a scope and clears it at the end, also when an
// exception leaves the scope, unless it was set before.
class KelBusyScope {
 public:
  // The old value is taken before the flag is set. A scope opened inside another therefore
  // remembers 1 and leaves the flag alone, and busy lasts until the outermost scope ends.
  explicit KelBusyScope(int& busy) : mFlag(busy), mWas(busy) { busy = 1; }
  ~KelBusyScope() {
    if (!mWas) mFlag = 0;
  }
  KelBusyScope(const KelBusyScope&) = delete;
  KelBusyScope& operator=(const KelBusyScope&) = delete;
  int WasBusy() const { return mWas; }

 private:
  int& mFlag;
  int mWas;
};
}  // namespace

// Being noexcept, a null from here makes the new expression yield null without running the
// constructor, so whoever creates the object has to test the pointer.
void* CKelRxSys::operator new(size_t size) noexcept { return KelObjectAlloc(size); }
void CKelRxSys::operator delete(void* block) noexcept { KelObjectFree(block); }

CKelRxSys::CKelRxSys() = default;

CKelRxSys::~CKelRxSys() { Cleanup(); }

namespace {
// Looked up anew at each use instead of being cached. Null when there is no host table, no
// registry root or no entry, or when the entry is of another class; both callers then skip the
// reactor.
QdEditor* HostEditor() {
  const QdHostFuncs* h = KelHostFuncs();
  QdRxDictionary* root = h && h->registryRoot ? h->registryRoot() : nullptr;
  QdRxObject* obj = root ? root->at("QdEditor") : nullptr;
  return dynamic_cast<QdEditor*>(obj);
}
}  // namespace

// Everything is created first and tested once afterwards, so a single failure path can undo any
// partial state through Cleanup. Earlier pointers are overwritten without being released: Cleanup
// has to run between two calls.
int CKelRxSys::Init(CKelCSys* sys) {
  mSys = sys;
  mEditorReactor = KelNewEditorReactor();
  mDbReactor = KelNewDatabaseReactor();
  mObjectReactors[0] = KelNewEntityReactor();
  mObjectReactors[1] = KelNewLpnRecordReactor();
  mObjectReactors[2] = KelNewBlockRefReactor();
  mBlockReactors[0] = KelNewXrefReactor();
  mBlockReactors[1] = KelNewBlockReactor();
  mBlockReactors[2] = KelNewDepBlockReactor();
  mBoundXrefs = new CKelDIdArray(sys);
  mBoundDepBlocks = new CKelDIdArray(sys);
  mOldMeshes1 = new CKelDIdArray(sys);
  mOldMeshes2 = new CKelDIdArray(sys);
  mAttachPaths = new CKelStrList(sys);
  mCopyLpns = new CKelList(sys, 10);
  // The order inside the condition matters: each container pointer is tested before Init is called
  // on it, and the short circuit keeps a null one from being used.
  if (!mEditorReactor || !mDbReactor || !mObjectReactors[0] || !mObjectReactors[1] || !mObjectReactors[2] ||
      !mBlockReactors[0] || !mBlockReactors[1] || !mBlockReactors[2] || !mBoundXrefs || !mBoundDepBlocks ||
      mBoundXrefs->Init() != 1 || mBoundDepBlocks->Init() != 1 || !mXrefs.Create() || !mBlocks.Create() ||
      !mDepBlocks.Create() || !mOldMeshes1 || !mOldMeshes2 || !mAttachPaths || !mCopyLpns || mOldMeshes1->Init() != 1 ||
      mOldMeshes2->Init() != 1 || !mAttachDbs.Create()) {
    Cleanup();
    return 0;
  }
  mMode = kKelModeNone;
  mBusy = mDrawingLoaded = mNoDictionary = 0;
  mLastCopyId = 0;
  mInsertName.clear();
  // The drawing side receives the address of the member array, so this waits until all three
  // reactors exist, and Cleanup takes the array back before it deletes them.
  if (CKelDSys* dsys = sys ? sys->GetDSys() : nullptr) dsys->SetRxSys(mObjectReactors);
  if (QdEditor* editor = HostEditor()) editor->addReactor(mEditorReactor);
  return 1;
}

// Works on a partly built object too, since Init calls it on failure. Reactors are first taken off
// whatever notifies them and only then deleted, and mSys is forgotten last because the steps
// before still use it. The system object itself is not deleted here.
void CKelRxSys::Cleanup() {
  if (mEditorReactor)
    if (QdEditor* editor = HostEditor()) editor->removeReactor(mEditorReactor);
  if (mWatchedDb && mDbReactor) mWatchedDb->removeReactor(mDbReactor);
  mWatchedDb = nullptr;
  if (mSys && mSys->GetDSys()) mSys->GetDSys()->SetRxSys(nullptr);
  // Has to precede the deletion of mCopyWatch, which it detaches from the objects still watched.
  StopWatchingSources();
  KelDeleteReactor(mCopyWatch);
  mCopyWatch = nullptr;
  KelDeleteReactor(mEditorReactor);
  KelDeleteReactor(mDbReactor);
  for (QdDbObjectReactor*& r : mObjectReactors) {
    KelDeleteReactor(r);
    r = nullptr;
  }
  for (QdDbObjectReactor*& r : mBlockReactors) {
    KelDeleteReactor(r);
    r = nullptr;
  }
  mEditorReactor = nullptr;
  mDbReactor = nullptr;
  delete mOldMeshes1;
  delete mOldMeshes2;
  delete mAttachPaths;
  mOldMeshes1 = mOldMeshes2 = nullptr;
  mAttachPaths = nullptr;
  mAttachDbs.Free();
  // The block records own text and lists of their own, and Free on the three tables would drop
  // only the arrays. It also uses the two bound lists, which are therefore deleted further down.
  ClearBlockRecords();
  mXrefs.Free();
  delete mCopyLpns;
  mCopyLpns = nullptr;
  mBlocks.Free();
  mDepBlocks.Free();
  delete mBoundXrefs;
  delete mBoundDepBlocks;
  mBoundXrefs = mBoundDepBlocks = nullptr;
  mSys = nullptr;
}

// A return inside `body` leaves only the lambda, so the errors are still shown. An exception skips
// that display, but the busy flag is still given back. Without a system object the body does not
// run at all.
template <class Body>
void CKelRxSys::Step(Body&& body) {
  if (!mSys) return;
  KelBusyScope busy(mBusy);
  mSys->ClearErrors();
  body();
  KelShowErrors(mSys);
}

// The return value is kQdOk on every path, so a refused or failed call shows only as a null
// `*out`. Exceptions are stopped here and do not travel into the calling module.
int32_t CKelRxSys::moduleCall(int32_t code, const QdResBuf* args, QdResBuf** out) {
  if (out) *out = nullptr;
  try {
    CKelApi* api = mSys ? mSys->GetApi() : nullptr;
    if (!api || mBusy || !out) return kQdOk;
    const QdResBuf* r = nullptr;
    {
      // The scope ends before the result is copied: only the dispatched function itself runs as
      // busy.
      KelBusyScope busy(mBusy);
      r = api->Dispatch(kKelApiModuleCall, code, const_cast<QdResBuf*>(args));
    }
    // The result element stays the dispatcher's: the caller gets a copy.
    if (r && r->type == kQdRtResult) *out = KelCopyChain(r->next);
    else if (r) {
      // An element that is no result header stands for itself alone. The link is cut in a local
      // copy, so the dispatcher's own chain keeps its `next` while the caller gets exactly one
      // element.
      QdResBuf single = *r;
      single.next = nullptr;
      *out = KelCopyChain(&single);
    }
  } catch (...) {
    // `*out` was set to null on entry, so a chain found here is one this call made and nobody else
    // will release.
    if (out && *out && KelHostFuncs()) KelHostFuncs()->releaseChain(*out);
    if (out) *out = nullptr;
  }
  return kQdOk;
}

// ---- drawings --------------------------------------------------------------

namespace {
// Every linked item of a drawing's local blocks registered with `sys`;
// `each` sees every block id.
template <class Each>
void RegisterBlockItems(CKelCSys* sys, CKelDDatabase* db, Each&& each) {
  // The id array belongs to this function and is deleted at the end; a null one simply gives no
  // blocks.
  CKelDIdArray* blocks = db->GetLocalBlockIds();
  for (int32_t i = 0; blocks && i < blocks->Count(); ++i) {
    uint32_t id = 0;
    blocks->Get(&id, i);
    // Runs before the scan and regardless of its outcome: a block that cannot be scanned is still
    // passed on, and LoadDrawing so gets a local-block record for it.
    each(id);
    if (db->ScanBlock(id) != 1) continue;
    while (CKelDRecord* r = db->NextScanItem()) sys->RegisterDrawingRecord(r, 0);
    db->EndScan();
  }
  delete blocks;
}

// Every LPN of a drawing's dictionary registered with `sys` (flag 1: the
// records are the current drawing's own).
void RegisterLpns(CKelCSys* sys, CKelDDatabase* db, int own) {
  uint32_t dict = 0;
  if (db->GetLpnDictionaryId(&dict, 0) != 1) return;
  if (db->ScanLpnDictionary() != 1) return;
  while (CKelDRecord* r = db->NextScanItem()) sys->RegisterDrawingRecord(r, own);
  db->EndScan();
}
}  // namespace

// The block records are emptied first because the registration below fills them again, one for
// each local block. The loaded flag is set at the end even when there was no drawing and the
// result is 0.
int CKelRxSys::LoadDrawing(int watchEvery) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h ? h->currentDrawing() : nullptr;
  mNoDictionary = 0;
  mUnfollowedHistory = watchEvery;
  ClearBlockRecords();
  int result = 0;
  if (db && mSys) {
    Step([&] {
      if (mSys->AttachDrawing(db) == 1) {
        CKelDSys* dsys = mSys->GetDSys();
        // LPNs are registered before the linked items, and StartDrawing follows once both are in;
        // AttachXref keeps the same order.
        RegisterLpns(mSys, dsys, 1);
        RegisterBlockItems(mSys, dsys, [&](uint32_t id) { AddLocalBlockRecord(id); });
      }
      if (CKelLinkMgr* mgr = mSys->GetLinkMgr()) mgr->StartDrawing();
      mSys->SetCurrentDO(nullptr);
      // Erased ones too: U of their erase brings their links back.
      if (CKelDSys* dsys = mSys->GetDSys(); dsys && watchEvery) dsys->WatchEveryEntity(db);
    });
    // Reading the same database again must not add the reactor twice, so it is moved only when the
    // database differs from the one watched.
    if (mWatchedDb != db) {
      if (mWatchedDb) mWatchedDb->removeReactor(mDbReactor);
      db->addReactor(mDbReactor);
      mWatchedDb = db;
    }
    // References may have been queued before the drawing was ready. They are handled before
    // ResetCommandState, which empties the queue.
    ProcessXrefAttachments(db);
    ResetCommandState();
    result = 1;
  }
  mDrawingLoaded = 1;
  return result;
}

int CKelRxSys::EndDrawing() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h ? h->currentDrawing() : nullptr;
  // The database reactor goes first, so that nothing done while letting go of the drawing is
  // reported back through it.
  if (mWatchedDb && mDbReactor) mWatchedDb->removeReactor(mDbReactor);
  mWatchedDb = nullptr;
  UnwatchBlocks(db);
  ClearBlockRecords();
  int result = 0;
  if (db && mSys) {
    Step([&] { mSys->DetachDrawing(); });
    result = 1;
  }
  mDrawingLoaded = 0;
  return result;
}

namespace {

// The entries of the current drawing's LPN dictionary, each with its
// record's id and erased flag; empty without one.
std::string LpnEntries() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h ? h->currentDrawing() : nullptr;
  QdDbObject* nod = nullptr;
  if (!db || h->openById(&nod, db->namedObjectDictionary(), kQdForRead, false) != kQdOk) return "";
  uint32_t id = 0;
  const auto* named = dynamic_cast<QdDbDictionary*>(nod);
  const bool found = named && named->get(kKelLpnDictName, &id) == kQdOk;
  nod->close();
  QdDbObject* dict = nullptr;
  if (!found || h->openById(&dict, id, kQdForRead, true) != kQdOk) return "";
  // Erased objects are opened as well, so erasing shows up as a difference. An LPN "A" with record
  // 40 gives "A=40;" and, once erased, "A=40 erased;"; EndSwap then finds the strings unequal and
  // reads the drawing again.
  std::string entries = dict->erased() ? "erased" : "";
  if (const auto* d = dynamic_cast<QdDbDictionary*>(dict))
    for (const auto& [name, record] : d->entries()) {
      QdDbObject* r = nullptr;
      const bool erased = h->openById(&r, record, kQdForRead, true) == kQdOk && r->erased();
      if (r) r->close();
      entries += name + "=" + std::to_string(record) + (erased ? " erased;" : ";");
    }
  dict->close();
  return entries;
}

}  // namespace

void CKelRxSys::BeginSwap() { mLpnEntries = mSys && mDrawingLoaded ? LpnEntries() : ""; }

void CKelRxSys::CatchUpAfterSwap() {
  // A drawing whose history was followed from the start needs none of this: mUnfollowedHistory is
  // the `watchEvery` value of the last LoadDrawing.
  if (!mSys || !mDrawingLoaded || mBusy || !mUnfollowedHistory) return;
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h ? h->currentDrawing() : nullptr;
  CKelDSys* dsys = mSys->GetDSys();
  if (!db || !dsys) return;
  Step([&] {
    dsys->CatchUp(db);
    dsys->WatchEveryEntity(db);
  });
}

void CKelRxSys::EndSwap() {
  if (!mSys || !mDrawingLoaded || mBusy || LpnEntries() == mLpnEntries) return;
  std::unique_ptr<CKelPath> kept;
  // LoadDrawing sets the current DO to null, so a copy is taken beforehand. The qualified call
  // bypasses any override of Clone and makes the copy with CKelPath's own version.
  if (CKelCRoot* current = mSys->CurrentDO()) kept.reset(static_cast<CKelPath*>(current->CKelPath::Clone()));
  EndDrawing();
  LoadDrawing(1);
  if (kept) {
    Step([&] {
      // The DO's LPN may be gone: its table then.
      CKelLinkMgr* mgr = mSys->GetLinkMgr();
      if (kept->Get(5) && (!mgr || !mgr->FindLpn(kept.get(), kKelLpnMask, nullptr))) kept->Set(5, nullptr, 0);
      mSys->SetCurrentDO(kept.get());
    });
  }
  mSys->ClearErrors();
}

// The loaded flag falls for any database, but the reactor is removed only from the watched one.
// Forgetting the pointer keeps EndDrawing and Cleanup from later calling into a database that has
// gone.
void CKelRxSys::DrawingClosing(QdDbDatabase* db) {
  mDrawingLoaded = 0;
  if (db && db == mWatchedDb) {
    if (mDbReactor) db->removeReactor(mDbReactor);
    mWatchedDb = nullptr;
  }
}

// ---- modes -------------------------------------------------------------------

void CKelRxSys::SetModeFromCommand(const char* name) {
  if (!name) return;
  if (std::strcmp(name, "REDO") == 0) mMode = kKelModeRedo;
  else if (std::strcmp(name, "U") == 0 || std::strcmp(name, "UNDO") == 0) mMode = kKelModeUndo;
  else return;
  // Reached for the three command names only. The entries must be read now, before the command
  // changes the dictionary, or EndSwap would have nothing to compare with.
  BeginSwap();
}

void CKelRxSys::ResetCommandState() {
  mInsertName.clear();
  if (mOldMeshes1) mOldMeshes1->Init();
  if (mOldMeshes2) mOldMeshes2->Init();
  if (mAttachPaths) mAttachPaths->Clear();
  // Must be emptied together with mAttachPaths, since an index pairs a database with its path.
  // Only the count drops; the capacity stays for the next queue.
  mAttachDbs.SetCount(0);
  mMode = kKelModeNone;
}

// ---- copies into another drawing --------------------------------------------

void CKelRxSys::BeginCopy() {
  // The list and mCopyWritten are reset together, because WriteCopyLpns takes their difference as
  // the number of LPNs still to write.
  if (mCopyLpns) mCopyLpns->Init();
  mCopyWritten = 0;
  mMode = kKelModeCopy;
  if (mSys) mSys->ClearErrors();
}

void CKelRxSys::CollectCopyLpns(uint32_t objectId, QdDbDatabase* target) {
  if (!mSys || !mCopyLpns) return;
  KelBusyScope busy(mBusy);
  CKelLinkSet set(mSys);
  if (set.CreateForObject(objectId) == 1) {
    std::unique_ptr<CKelList> paths(set.GetLpnPaths());
    while (paths && paths->Count() > 0) {
      // Detach hands the path over to this loop: it either goes into mCopyLpns or, when an equal
      // one is held or the insertion fails, is deleted here.
      CKelObject* path = paths->Detach(0);
      bool held = false;
      for (int32_t i = 0; i < mCopyLpns->Count() && !held; ++i) held = mCopyLpns->At(i)->Compare(path) == 0;
      if (held || !mCopyLpns->InsertAt(0, path)) delete path;
    }
  }
  // The host writes the target out before it announces the end of the
  // copy: each LPN goes into the target as soon as it is collected.
  if (target) WriteCopyLpns(target);
}

void CKelRxSys::WriteCopyLpns(QdDbDatabase* target) {
  if (!mSys || !mCopyLpns || !target) return;
  // New paths go to the front: the first ones are those not written yet.
  const int32_t unwritten = mCopyLpns->Count() - mCopyWritten;
  if (unwritten <= 0) return;
  CKelList fresh(mSys, 10);
  // Clones are written, while the originals stay in mCopyLpns, where CollectCopyLpns needs them to
  // recognise LPNs of later objects as already held.
  for (int32_t i = 0; i < unwritten; ++i)
    if (CKelObject* copy = mCopyLpns->At(i)->Clone()) fresh.Append(copy);
  CKelDDatabase temp(mSys);
  if (temp.Init() == 1 && temp.SetDatabase(target) == 1)
    if (CKelLinkMgr* mgr = mSys->GetLinkMgr()) mgr->WriteLpnsOf(&fresh, &temp, 1);
  mCopyWritten = mCopyLpns->Count();
  KelShowErrors(mSys);
}

void CKelRxSys::EndCopy() {
  if (mCopyLpns) mCopyLpns->Init();
  mCopyWritten = 0;
  mMode = kKelModeNone;
}

void CKelRxSys::EntityCopied(QdDbObject* source, QdDbObject* copy) {
  if (!source || !copy || mBusy || !mSys) return;
  // During a copy into another drawing only the LPNs are collected; no link event is sent and
  // mLastCopyId stays as it was.
  if (mMode == kKelModeCopy) {
    CollectCopyLpns(source->id(), copy->drawing());
    return;
  }
  KelBusyScope busy(mBusy);
  CKelLinkMgr* mgr = mSys->GetLinkMgr();
  // Event 4 is for a copy within one drawing, 6 for one that crosses drawings. An object that is
  // no entity is passed as id 0.
  const int event = source->drawing() == copy->drawing() ? 4 : 6;
  const uint32_t from = source->isEntity() ? source->id() : 0;
  const uint32_t to = copy->isEntity() ? copy->id() : 0;
  if (mgr && mgr->OnEntityEvent(from, to, event, nullptr) == 1 && mObjectReactors[0])
    KelAttachReactor(copy, mObjectReactors[0]);
  // ObjectAppended compares against this id, so the links of this copy are not brought in a second
  // time when it is appended.
  mLastCopyId = copy->id();
}

// ---- insertions ---------------------------------------------------------------

void CKelRxSys::BeginInsert(const char* name) {
  // Has to come first: it clears the insertion name and the mode, which are set right after it.
  ResetCommandState();
  mMode = kKelModeInsert;
  mNoDictionary = 0;
  // The whole name: a longer block name is found by itself, not by a
  // prefix of it.
  if (name) mInsertName = name;
  if (!mSys) return;
  // The insertion may redefine the block: its present content's links are
  // saved first.
  uint32_t blockId = 0;
  if (name && mSys->GetDSys() && mSys->GetDSys()->GetBlockIdByName(&blockId, name) == 1)
    OpenLocalBlock(blockId, mSys);
  Step([&] {
    // Check mode stays on beyond this call and is left again in EndInsert or AbortInsert, so each
    // insertion must reach one of the two.
    if (CKelLinkMgr* mgr = mSys->GetLinkMgr()) mgr->EnterCheckMode(nullptr, 0);
  });
}

void CKelRxSys::ReadInsertSource(QdDbDatabase* source) {
  // Assumed until an LPN dictionary is found. Every early exit before that point leaves it at 1,
  // which leads to WatchOlderSources here and to the mesh conversion in EndInsert.
  mNoDictionary = 1;
  if (!mSys || !source) return;
  Step([&] {
    CKelDDatabase temp(mSys);
    if (temp.Init() != 1 || temp.Attach(source, 1) != 1) return;
    uint32_t dict = 0;
    if (temp.GetLpnDictionaryId(&dict, 0) != 1) return;
    mNoDictionary = 0;
    CKelLinkMgr* mgr = mSys->GetLinkMgr();
    if (!mgr || temp.ScanLpnDictionary() != 1) return;
    // The inserted drawing's LPNs become this drawing's: one without a
    // record here gets one, so the inserted links keep their LPN when the
    // drawing is saved.
    while (CKelDRecord* r = temp.NextScanItem()) {
      if (mSys->RegisterDrawingRecord(r, 0) != 1 || !r->Path()) continue;
      CKelPath path(mSys);
      if (path.CopyFrom(r->Path()) != 1) continue;
      path.SetAttr(path.GetAttr() | CKelPath::kCurrentForm);
      if (CKelLPN* lpn = mgr->FindLpn(&path, kKelLpnMask, nullptr)) lpn->MakeLocal(0, 0);
    }
    temp.EndScan();
    // Written once, after the scan has ended and every LPN found has been made local.
    mgr->WriteLpns();
  });
  if (mNoDictionary) WatchOlderSources(source);
}

void CKelRxSys::WatchOlderSources(QdDbDatabase* source) {
  // Clears what an earlier insertion left behind, so the ids and copies collected from here on
  // belong to this source alone.
  StopWatchingSources();
  CKelDSys* dsys = mSys ? mSys->GetDSys() : nullptr;
  const QdHostFuncs* h = KelHostFuncs();
  if (!dsys || !h || !source) return;
  // Only a drawing that registers the older application holds older data.
  bool older = false;
  QdDbObject* apps = nullptr;
  if (h->openById(&apps, source->regAppTable(), kQdForRead, false) == kQdOk) {
    uint32_t app = 0;
    auto* table = dynamic_cast<QdDbDictionary*>(apps);
    older = table && table->get(kKelOldAppName, &app) == kQdOk && app;
    apps->close();
  }
  if (!older) return;
  // Made at the first insertion of an older drawing only.
  if (!mCopyWatch) mCopyWatch = KelNewCopyWatchReactor();
  if (!mCopyWatch) return;
  // Set only for an older drawing. While it is null, NoteInsertCopy records nothing and EndInsert
  // passes no handles on.
  mInsertSource = source;
  Step([&] {
    CKelDDatabase temp(mSys);
    if (temp.Init() != 1 || temp.Attach(source, 1) != 1) return;
    for (QdDbObject* o : source->objects()) {
      // The carrier meshes whose vertices hold older link records.
      if (o->erased() || dsys->ClassifyObject(o) != 6 || temp.ScanObject(o) != 1) continue;
      while (CKelDRecord* r = temp.NextScanItem()) {
        uint32_t id = 0;
        QdDbObject* linked = nullptr;
        r->ObjectId(&id);
        if (!id || h->openById(&linked, id, kQdForRead, false) != kQdOk) continue;
        // Only objects that took the reactor are noted, since StopWatchingSources walks this list
        // to detach it. The object is closed either way.
        if (KelAttachReactor(linked, mCopyWatch) == kQdOk) mWatchedSources.push_back(id);
        linked->close();
      }
      temp.EndScan();
    }
  });
}

// Does nothing harmful when nothing is watched, so every end of an insertion and Cleanup can call
// it. Objects are reopened by id, and one that no longer opens is skipped.
void CKelRxSys::StopWatchingSources() {
  const QdHostFuncs* h = KelHostFuncs();
  for (uint32_t id : mWatchedSources) {
    QdDbObject* o = nullptr;
    if (!h || h->openById(&o, id, kQdForRead, false) != kQdOk) continue;
    KelDetachReactor(o, mCopyWatch);
    o->close();
  }
  mWatchedSources.clear();
  mInsertCopies.clear();
  mInsertSource = nullptr;
}

void CKelRxSys::NoteInsertCopy(QdDbObject* source, QdDbObject* copy) {
  // Copies from any other drawing are ignored. A source copied twice keeps the later copy: 12 to
  // 80 and then 12 to 95 leaves 95.
  if (mInsertSource && source && copy && source->drawing() == mInsertSource) mInsertCopies[source->id()] = copy->id();
}

void CKelRxSys::EndInsert() {
  if (!mSys) return;
  CKelLinkMgr* mgr = mSys->GetLinkMgr();
  CKelDSys* dsys = mSys->GetDSys();
  uint32_t blockId = 0;
  // Looked up again at the end, because the block may not have existed when the insertion began.
  // The id stays 0 for an unnamed insertion or an unknown name.
  if (!mInsertName.empty() && dsys) dsys->GetBlockIdByName(&blockId, mInsertName.c_str());
  KelBusyScope busy(mBusy);
  mSys->ClearErrors();
  if (mNoDictionary && dsys && mOldMeshes2) {
    // Old-format meshes bring their links in their own records, which name
    // their objects by the handles of the inserted drawing.
    const QdHostFuncs* h = KelHostFuncs();
    {
      // Set for the conversion only, however it ends: the inserted drawing
      // goes away after the insertion.
      struct OlderHandles {
        CKelDSys* dsys;
        ~OlderHandles() { dsys->SetOlderHandles(nullptr, nullptr); }
      } older{dsys};
      if (mInsertSource) dsys->SetOlderHandles(mInsertSource, &mInsertCopies);
      for (int32_t i = 0; i < mOldMeshes2->Count(); ++i) {
        uint32_t id = 0;
        mOldMeshes2->Get(&id, i);
        QdDbObject* obj = nullptr;
        if (!id || !h || h->openById(&obj, id, kQdForRead, false) != kQdOk) continue;
        // With a known block only the meshes lying directly in it are converted; without one, all
        // that were collected are.
        const bool take = !blockId || obj->ownerId() == blockId;
        if (take && dsys->ScanObject(obj) == 1) {
          while (CKelDRecord* r = dsys->NextScanItem()) mSys->RegisterDrawingRecord(r, 0);
          dsys->EndScan();
        }
        obj->close();
      }
    }
    if (mgr) mgr->StartDrawing();
  }
  // Not earlier: it clears mInsertSource and mInsertCopies, which the conversion above reads.
  StopWatchingSources();
  if (mgr) mgr->LeaveCheckMode();
  if (blockId && dsys) dsys->FindOrAddRecord(blockId);
  // The carrier meshes the insertion brought are changed by the
  // conversion: the host is told so (their state kept for undo).
  for (CKelDIdArray* meshes : {mOldMeshes1, mOldMeshes2})
    for (int32_t i = 0; dsys && meshes && i < meshes->Count(); ++i) {
      uint32_t id = 0;
      if (meshes->Get(&id, i) && id) dsys->TouchObject(id, 1);
    }
  KelShowErrors(mSys);
  if (blockId) AddLocalBlockRecord(blockId);
}

void CKelRxSys::AbortInsert() {
  StopWatchingSources();
  if (mSys && mSys->GetLinkMgr()) mSys->GetLinkMgr()->LeaveCheckMode();
}

// ---- attachment of external references ---------------------------------------

int CKelRxSys::QueueXrefAttach(QdDbDatabase* db, const char* path) {
  // The first reference announced outside another operation starts from a clean state. Later ones
  // find the attach mode set and join the queue, and during an insertion the insertion's state is
  // kept.
  if (mMode == kKelModeNone) {
    ResetCommandState();
    mMode = kKelModeAttach;
  }
  if (!mAttachPaths) return 0;
  const int32_t n = mAttachDbs.Count();
  if (!mAttachDbs.Add(&db)) return 0;
  // Database and path share the index n. If the path cannot be stored, the count goes back to n so
  // that the two stay aligned.
  if (mAttachPaths->SetAt(n, path ? path : "") != 1) {
    mAttachDbs.SetCount(n);
    return 0;
  }
  return 1;
}

void CKelRxSys::DropLastXrefAttach() {
  // The path stays behind in mAttachPaths. With three queued the count falls to 2, and the next
  // QueueXrefAttach stores its database and its path at index 2.
  if (mAttachDbs.Count() > 0) mAttachDbs.SetCount(mAttachDbs.Count() - 1);
}

void CKelRxSys::ProcessXrefAttachments(QdDbDatabase* db) {
  for (int32_t i = 0; db && mAttachPaths && i < mAttachDbs.Count(); ++i) {
    QdDbDatabase* ref = nullptr;
    // The table holds the pointer value itself, as queued with Add(&db), so that value is copied
    // out. The queue is not emptied here; LoadDrawing does that afterwards.
    std::memcpy(&ref, mAttachDbs.At(i), sizeof ref);
    AttachXref(db, ref, mAttachPaths->At(i));
  }
}

void CKelRxSys::AttachXref(QdDbDatabase* db, QdDbDatabase* ref, const char* path) {
  if (!mSys || !db || !ref || !path) return;
  // The reference's block record: the one whose path is the path.
  uint32_t blockId = 0;
  std::string name;
  QdDbObject* table = nullptr;
  if (db->open(&table, db->blockTable(), kQdForRead, false) != kQdOk) return;
  if (auto* blocks = dynamic_cast<QdDbDictionary*>(table))
    for (const auto& [entry, id] : blocks->entries()) {
      auto* record = dynamic_cast<QdDbBlockRecord*>(db->object(id));
      if (record && !record->erased() && std::strcmp(record->referencePath(), path) == 0) {
        blockId = id;
        name = entry;
        break;
      }
    }
  table->close();
  // Without a block whose reference path matches exactly, nothing is registered.
  if (!blockId || name.empty()) return;
  CKelLinkMgr* mgr = mSys->GetLinkMgr();
  CKelDSys* dsys = mSys->GetDSys();
  if (!mgr || !dsys) return;
  // A reference attached again: the links of its old content are saved.
  if (KelXrefRecord* known = FindXref(blockId))
    Step([&] { XrefOpen(*known, mSys); });
  Step([&] {
    mgr->EnterCheckMode(name.c_str(), blockId);
    CKelDDatabase temp(mSys);
    if (temp.Init() == 1 && temp.Attach(ref, 1) == 1) {
      // `temp` lives only as long as this step, so the pointer given here has to be withdrawn by
      // ClearSourceDatabase before the lambda ends. That call and LeaveCheckMode stand outside the
      // condition and so also run when attaching fails.
      dsys->SetSourceDatabase(&temp);
      RegisterLpns(mSys, &temp, 0);
      RegisterBlockItems(mSys, &temp, [](uint32_t) {});
      dsys->TakeOver(&temp, blockId);
      mgr->StartDrawing();
      AddXrefRecord(blockId, name.c_str());
    }
    mgr->LeaveCheckMode();
    dsys->ClearSourceDatabase();
  });
  // The blocks the reference brought ("name|block") are followed too.
  if (db->open(&table, db->blockTable(), kQdForRead, false) != kQdOk) return;
  if (auto* blocks = dynamic_cast<QdDbDictionary*>(table))
    for (const auto& [entry, id] : blocks->entries())
      if (entry.size() > name.size() && entry.compare(0, name.size() + 1, name + "|") == 0)
        AddDependentBlockRecord(id);
  table->close();
}

// ---- appended objects ------------------------------------------------------------

void CKelRxSys::ObjectAppended(QdDbObject* obj) {
  if (!obj || !mDrawingLoaded || !mSys) return;
  KelBusyScope busy(mBusy);
  // Kept from before this scope set the flag: 1 means the append happens inside work of the
  // module's own.
  const int was = busy.WasBusy();
  CKelDSys* dsys = mSys->GetDSys();
  if (!obj->isEntity()) {
    if (dsys && KelIsHostKind(obj, kKelBlockRecordClass)) dsys->AddBlockRecord(obj);
  } else {
    const bool reference = KelIsHostKind(obj, kKelBlockReferenceClass);
    const bool mesh = KelIsHostKind(obj, "QdDbPolyFaceMesh");
    if (dsys && reference) dsys->AddReference(obj);
    QdResBuf* older = mesh ? obj->extendedData(kKelOldAppName) : nullptr;
    if (older) {
      // The older data matters only by being there, so the chain is released at once.
      KelHostFuncs()->releaseChain(older);
      CKelDEntity entity(mSys);
      const int type = entity.Attach(obj, nullptr) == 1 ? entity.GetVM1MeshType() : 0;
      // Type 5 and type 6 meshes are kept apart because EndInsert converts the links of the second
      // list only, while it touches the meshes of both. Other types are not collected, and Find
      // keeps an id from entering twice.
      CKelDIdArray* meshes = type == 5 ? mOldMeshes1 : type == 6 ? mOldMeshes2 : nullptr;
      if (meshes && meshes->Find(obj->id()) < 0) meshes->Add(obj->id());
    }
    if (!reference && !mesh && dsys) BlockBoundaryAppended(obj, was ? nullptr : mSys);
    // Objects the module writes itself, and the host's last copy, keep the
    // links they were given.
    if (!was && obj->id() != mLastCopyId) {
      QdResBuf* data = obj->extendedData("RADIRURID2");
      CKelLinkMgr* mgr = mSys->GetLinkMgr();
      if (data && mgr) {
        // Links that came along: the inserted drawing is of the current
        // layout and needs no conversion.
        if (mgr->OnEntityEvent(obj->id(), 0, 3, data) == 1) {
          if (mObjectReactors[0]) KelAttachReactor(obj, mObjectReactors[0]);
          // Makes EndInsert skip the conversion of old meshes, even if ReadInsertSource found no
          // dictionary.
          mNoDictionary = 0;
        }
      } else if (data && KelHostFuncs()) {
        KelHostFuncs()->releaseChain(data);
      }
    }
  }
}

void CKelRxSys::BlockBoundaryAppended(QdDbObject* obj, CKelCSys* sys) {
  const bool begin = KelIsHostKind(obj, "QdDbBlockBegin");
  if (!begin && !KelIsHostKind(obj, "QdDbBlockEnd")) return;
  CKelDSys* dsys = mSys ? mSys->GetDSys() : nullptr;
  uint32_t model = 0, paper = 0;
  if (dsys) dsys->GetModelSpaceId(&model), dsys->GetPaperSpaceId(&paper);
  const uint32_t owner = obj->ownerId();
  // The two spaces are no blocks to follow, and without an owner there is no block to name.
  if (!owner || owner == model || owner == paper) return;
  // A block (re)defined: its present content's links are saved at its
  // beginning, and the block is followed from its end on (also a block an
  // insertion brings along inside another).
  if (begin) OpenLocalBlock(owner, sys);
  else AddLocalBlockRecord(owner);
}
