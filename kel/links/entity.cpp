// KEL links: the entity wrapper and the container of link records on it.
#include "kel/links/entity.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kel/core/host.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/database.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/record.h"

namespace {

// Message 43/<code> names the first of these classes an entity derives
// from; attribute definitions and attributes come before text.
struct TypeName {
  int code;
  const char* cls;
};
// GetTypeName scans this table from the top and stops at the first match, so a class must stand
// before any listed class it derives from. The polyline and mesh classes share code 5.
constexpr TypeName kTypeNames[] = {
    {1, "QdDbPoint"},    {2, "QdDbLine"},         {3, "QdDbCircle"},       {4, "QdDbArc"},
    {5, "QdDb2dPolyline"}, {5, "QdDb3dPolyline"}, {5, "QdDbPolyFaceMesh"}, {5, "QdDbPolygonMesh"},
    {6, "QdDbVertex"},   {7, "QdDbAttributeDefinition"}, {8, "QdDbAttribute"}, {9, "QdDbText"},
    {10, "QdDbBlockEnd"}, {11, "QdDbSequenceEnd"}, {12, "QdDbBlockReference"}, {13, "QdDbDimension"},
    {14, "QdDbSolid"},   {15, "QdDbTrace"},       {16, "QdDbFace"},        {17, "QdDbShape"},
    {18, "QdDbViewport"}, {19, "QdDbEllipse"},    {20, "QdDbSpline"},      {21, "QdDbBody"},
};

constexpr KelRefusalMessages kWriteRefusals = {43, 38, 42, 41, 40, 39, 44, 43};

}  // namespace

// Release comes first: it may still store changed data, and it hands the data holder to
// mSpareData, which is deleted after it.
CKelDEntity::~CKelDEntity() {
  Release();
  delete mSpareData;
}

// Hands out the holder DropData kept, or makes a new one. The member is cleared so that one holder
// is not owned twice, and callers test the result for null.
CKelResBuf* CKelDEntity::NewData() {
  CKelResBuf* data = mSpareData;
  mSpareData = nullptr;
  return data ? data : new CKelResBuf(mSys);
}

// Returns 0 so that a caller can report and leave in one statement. Call it while mEntity is still
// set, since the error takes its handle from there.
int CKelDEntity::Fail(int code, int number) {
  BeginError(6, code, Message(43, number));
  KelSetErrorHandle(this, mEntity);
  CommitError();
  return 0;
}

CKelObject* CKelDEntity::Clone() {
  return KelCloneInto(this, new CKelDEntity(mSys), [&](CKelDEntity* c) { return c->CopyFrom(this); });
}

// Copies which object is wrapped, not the loaded data, flags or pending changes. An empty source
// leaves this wrapper as it was and still answers 1.
int CKelDEntity::CopyFrom(CKelObject* other) {
  if (other == this || !other || !other->IsKindOf(kKelDEntity)) {
    PostError(1, 1, nullptr);
    return 0;
  }
  auto* o = static_cast<CKelDEntity*>(other);
  if (!o->mEntity) return 1;
  return Open(o->mEntity->id());
}

void CKelDEntity::Dump() {
  KelPrint("\n------- CKelDEntity Debug start -----------\n");
  const QdHostFuncs* h = KelHostFuncs();
  if (!mEntity) {
    KelPrint("\nObject has not been initialized");
  } else if (h && h->printFormatted) {
    char handle[17];
    KelHandleText(mEntity, handle);
    h->printFormatted("\nHandle == %s, ", handle);
    h->printFormatted("Class == %s\n", mEntity->className());
  }
  KelPrint("\n------- CKelDEntity Debug end --------------");
}

// ---- opening and letting go -------------------------------------------------

int CKelDEntity::Open(uint32_t id) {
  // Opening the id already held keeps the loaded data and its pending changes.
  if (mEntity && mEntity->id() == id) return 1;
  // Stores and closes the entity held so far, so a failed open below leaves the wrapper empty
  // rather than on the old entity.
  Release();
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  // Opened for reading, erased entities included. EnsureWritable raises the access later, when a
  // record is to be changed.
  if (!h || !h->openEntityById || h->openEntityById(&obj, id, kQdForRead, true) != kQdOk || !obj) {
    PostError(6, 701, Message(43, 22));
    return 0;
  }
  mEntity = obj;
  return 1;
}

int CKelDEntity::OpenByName(const int32_t* name) {
  uint32_t id = 0;
  if (!name || (!name[0] && !name[1]) || !KelNameToId(name, &id)) {
    PostError(1, 1, nullptr);
    return 0;
  }
  return Open(id);
}

// Wraps an object the caller has opened and will close. `chain`, when given, is its data in the
// current layout and is taken over.
int CKelDEntity::Attach(QdDbObject* obj, QdResBuf* chain) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!obj) {
    if (chain && h) h->releaseChain(chain);
    PostError(1, 1, nullptr);
    return 0;
  }
  if (obj == mEntity) {
    // The data already loaded for this object stays in force, so the second chain is given back.
    if (chain && h) h->releaseChain(chain);
    return 1;
  }
  if (!Release()) return 0;
  mEntity = obj;
  // Set after Release, which clears the flags. It keeps a later Release from closing the caller's
  // object.
  mFlags = kAttached;
  if (!chain) return 1;
  mData = NewData();
  if (!mData) {
    h->releaseChain(chain);
    return PostError(2, 2, nullptr), 0;
  }
  mData->Attach(chain);
  mFlags |= kCurrentLayout;
  return ReadCounter();
}

// Takes the counter from the long right after the application name, e.g. name, 3 gives mCounter 3.
// A missing, negative or INT32_MAX counter makes the data unusable: it is dropped and 705
// reported, while the entity stays open.
int CKelDEntity::ReadCounter() {
  mCounter = 0;
  if (mData) {
    mData->Rewind();
    if (mData->FindType(kQdXdApp) && mData->Next() && mData->Type() == kQdXdLong && mData->GetLong() >= 0 &&
        mData->GetLong() < INT32_MAX) {
      mCounter = mData->GetLong();
      return 1;
    }
  }
  DropData();
  return Fail(705, 26);
}

// Lets go of the entity in a fixed order: store changed data, close, lock the layer again, then
// clear the state. On an empty wrapper it does no harm and answers 1.
int CKelDEntity::Release() {
  if (mEntity) {
    // When the host refuses the data, StoreXData has itself run Release and mEntity is null, so
    // nothing is left to do. After its other failures the entity is still held and must be closed
    // below.
    if ((mFlags & kChanged) && !StoreXData() && !mEntity) return 1;
    // The layer to lock again is read while the entity is still open.
    const uint32_t layer = (mFlags & kLayerUnlocked) ? KelLayerIdOf(mEntity) : 0;
    if (!(mFlags & kAttached)) mEntity->close();
    if (mFlags & kLayerUnlocked) {
      // A layer that cannot be locked again is reported, but the wrapper is still emptied.
      if (!KelSetLayerLockById(layer, true, nullptr)) PostError(6, 760, Message(43, 45));
    }
  }
  DropData();
  mEntity = nullptr;
  // Marks the cached kinds as unknown, or the next entity would be judged by the kinds of this
  // one.
  mKinds = -1;
  mCounter = 0;
  mFlags = 0;
  return 1;
}

// ---- questions --------------------------------------------------------------

void CKelDEntity::ObjectId(uint32_t* out) const {
  if (out) *out = mEntity ? mEntity->id() : 0;
}

char* CKelDEntity::GetTypeName() {
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  for (const TypeName& t : kTypeNames)
    if (KelIsHostKind(mEntity, t.cls)) return KelTextCopy(Message(43, t.code));
  return KelTextCopy(mEntity->className());
}

int CKelDEntity::GetEntityName(int32_t* out) {
  if (!mEntity || !out || !KelIdToName(mEntity->id(), out)) {
    PostError(1, 1, nullptr);
    return 0;
  }
  return 1;
}

int CKelDEntity::GetHandleText(char* buffer) {
  if (!mEntity || !buffer) return PostError(1, 1, nullptr), 0;
  KelHandleText(mEntity, buffer);
  return 1;
}

int CKelDEntity::IsWriteEnabled() {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  return mEntity->openedForWrite() ? 1 : 0;
}

int CKelDEntity::IsKindOfHostClass(const QdRxClass* cls) {
  if (!mEntity || !cls) return PostError(1, 1, nullptr), 0;
  return mEntity->isDerivedFrom(cls) ? 1 : 0;
}

void CKelDEntity::GetOwnerId(uint32_t* out) const {
  if (out) *out = mEntity ? mEntity->ownerId() : 0;
}

// Answers 1 with id 0 for an entity that is no sub-entity, so callers must test the id as well as
// the result.
int CKelDEntity::GetMainEntityId(uint32_t* out) {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  if (out) *out = (Kinds() & kKelKindSubEntity) ? mEntity->ownerId() : 0;
  return 1;
}

int CKelDEntity::GetMainEntityName(int32_t* out) {
  uint32_t id = 0;
  if (!GetMainEntityId(&id) || !id) return 0;
  if (!out || !KelIdToName(id, out)) return PostError(1, 1, nullptr), 0;
  return 1;
}

char* CKelDEntity::GetReferencedBlockName() {
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  const uint32_t id = KelInsertedBlockId(mEntity);
  QdDbObject* block = nullptr;
  // An entity that inserts no block, or whose block cannot be opened, gives null without an error.
  if (!id || KelOpenBlockTableRecord(&block, id, kQdForRead, false) != kQdOk) return nullptr;
  char* name = KelTextCopy(KelBlockName(block).c_str());
  block->close();
  return name;
}

// The kinds are asked of the host once per wrapped entity; a negative mKinds means not asked yet.
uint32_t CKelDEntity::Kinds() {
  if (mKinds < 0) mKinds = static_cast<int32_t>(KelHostKindsOf(mEntity));
  return static_cast<uint32_t>(mKinds);
}

// Reads the marker in the older application's data: short 1 gives 5, short 2 gives 6, anything
// else is error 757. Other entity kinds, and meshes without older data, give 0 silently. It uses a
// chain of its own, so the position in mData does not move.
int CKelDEntity::GetVM1MeshType() {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  if (!(Kinds() & kKelKindPolyFaceMesh)) return 0;
  CKelResBuf older(mSys);
  if (!older.Attach(mEntity->extendedData(kKelOldAppName))) return 0;
  int type = 0;
  if (older.FindType(kQdXdApp) && older.Next() && older.Type() == kQdXdShort)
    type = older.GetShort() == 1 ? 5 : (older.GetShort() == 2 ? 6 : 0);
  return type ? type : Fail(757, 34);
}

CKelDIdIter* CKelDEntity::NewSubEntityIterator() {
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  // The drawing side walks what a block reference, a polyline or a mesh
  // owns (CKelDSys::NewSubEntityIterator's rule, the kinds known here).
  if (!GetDSys() || (Kinds() & kKelKindOwnsEntities)) return KelNewOwnedIterator(mEntity);
  return nullptr;
}

// An entity that is no block reference counts as success and leaves the hierarchy untouched.
int CKelDEntity::RegisterBlockReference(CKelDBlockHierarchy* hierarchy) {
  if (!mEntity || !hierarchy) return PostError(1, 1, nullptr), 0;
  if (!(Kinds() & kKelKindBlockReference)) return 1;
  if (hierarchy->AddReference(mEntity) != 1) {
    PostError(6, 754, Message(43, 35));
    return 0;
  }
  return 1;
}

namespace {
// Attaches (or detaches) `reactor` on the entity that owns a sub-entity.
void OnMainEntity(const QdDbObject* sub, bool isSub, QdDbObjectReactor* reactor, bool attach) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* main = nullptr;
  // A main entity that cannot be opened is passed over silently, so AttachReactor and
  // DetachReactor still answer 1.
  if (!isSub || !h || h->openById(&main, sub->ownerId(), kQdForNotify, true) != kQdOk) return;
  if (attach) KelAttachReactor(main, reactor);
  else KelDetachReactor(main, reactor);
  main->close();
}
}  // namespace

int CKelDEntity::AttachReactor(QdDbObjectReactor* reactor) {
  if (!mEntity || !reactor) return PostError(1, 1, nullptr), 0;
  KelAttachReactor(mEntity, reactor);
  OnMainEntity(mEntity, Kinds() & kKelKindSubEntity, reactor, true);
  return 1;
}

int CKelDEntity::DetachReactor(QdDbObjectReactor* reactor) {
  if (!mEntity || !reactor) return PostError(1, 1, nullptr), 0;
  KelDetachReactor(mEntity, reactor);
  OnMainEntity(mEntity, Kinds() & kKelKindSubEntity, reactor, false);
  return 1;
}

// ---- the data copy ----------------------------------------------------------

namespace {
// Application names as the host compares them: case ignored.
bool SameAppName(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  if (std::memcmp(a.data(), b, n) == 0) return true;
  // The casts matter: toupper is undefined for a negative char, which a letter outside ASCII may
  // be.
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

// Gives the data of `app` as a chain, or null when there is none. With *view true the elements
// live in mViewItems and mViewText, must not be released, and last until the next call reuses that
// storage. With *view false the chain is the host's copy and belongs to the caller.
QdResBuf* CKelDEntity::ReadableData(const char* app, bool* view) {
  *view = false;
  using Apps = std::vector<QdDbObject::XdApp>;
  const Apps& apps = mEntity->extendedDataItems();
  // The sizes first: the elements point into the text storage, which must
  // not move once filled.
  size_t elements = 0, text = 0;
  bool plain = true;
  try {
    mViewApps.clear();
    mViewKinds.clear();
    for (size_t i = 0; i < apps.size(); ++i) {
      const QdDbObject::XdApp& a = apps[i];
      if (!SameAppName(a.app, app)) continue;
      mViewApps.push_back(i);
      // One element for the application name plus one per item. A four-letter name with the string
      // "ab" and a long needs 3 elements and 5 + 3 = 8 bytes of text.
      elements += 1 + a.items.size();
      text += a.app.size() + 1;
      for (const QdDbObject::XdItem& it : a.items) {
        const QdValueKind kind = QdValueKindOf(it.code);
        // The filling pass below takes these kinds in the same order, so both passes must visit
        // the same items.
        mViewKinds.push_back(kind);
        if (kind == QdValueKind::kString) text += it.text.size() + 1;
        else if (kind == QdValueKind::kBinary) text += it.text.size();
        // What the host would not make an element of, or an empty binary,
        // is left to the host's own copy.
        if (kind == QdValueKind::kNone || (kind == QdValueKind::kBinary && it.text.empty())) plain = false;
      }
    }
  } catch (const std::bad_alloc&) {
    return mEntity->extendedData(app);
  }
  if (!elements) return nullptr;
  if (!plain) return mEntity->extendedData(app);
  try {
    // One more than counted, for the leading start element. The fresh elements have a null next,
    // which ends the chain at the last one.
    mViewItems.assign(elements + 1, QdResBuf{});
    mViewText.resize(text);
  } catch (const std::bad_alloc&) {
    return mEntity->extendedData(app);
  }
  char* at = mViewText.data();
  // Strings get a closing zero byte, binaries do not: their length is kept in the element.
  const auto putText = [&](const std::string& t, bool terminated) {
    char* start = at;
    if (!t.empty()) std::memcpy(at, t.data(), t.size());
    at += t.size();
    if (terminated) *at++ = '\0';
    return start;
  };
  size_t n = 0, item = 0;
  mViewItems[n++].type = kQdXdStart;
  for (const size_t i : mViewApps) {
    const QdDbObject::XdApp& a = apps[i];
    QdResBuf& head = mViewItems[n++];
    head.type = kQdXdApp;
    head.v.str = putText(a.app, true);
    for (const QdDbObject::XdItem& it : a.items) {
      QdResBuf& e = mViewItems[n++];
      e.type = it.code;
      switch (mViewKinds[item++]) {
        case QdValueKind::kString: e.v.str = putText(it.text, true); break;
        case QdValueKind::kBinary:
          e.v.bin.len = static_cast<int16_t>(it.text.size());
          e.v.bin.data = putText(it.text, false);
          break;
        case QdValueKind::kPoint: std::memcpy(e.v.point, it.real, sizeof e.v.point); break;
        case QdValueKind::kReal: e.v.real = it.real[0]; break;
        case QdValueKind::kShort: e.v.sval = static_cast<int16_t>(it.integer); break;
        case QdValueKind::kLong: e.v.lval = it.integer; break;
        default: break;
      }
    }
  }
  for (size_t i = 0; i + 1 < n; ++i) mViewItems[i].next = &mViewItems[i + 1];
  *view = true;
  return mViewItems.data();
}

// A view is recognised by its first element being the start of mViewItems, so no separate flag has
// to be kept in step.
bool CKelDEntity::IsView() const {
  return mData && !mViewItems.empty() && mData->Chain(0) == mViewItems.data();
}

// A view is let go with Reset, because its elements belong to mViewItems; a chain of its own goes
// through Init. One emptied holder is kept for NewData, a second is deleted.
void CKelDEntity::DropData() {
  if (!mData) return;
  if (IsView()) mData->Reset();
  else mData->Init();
  if (mSpareData) delete mData;
  else mSpareData = mData;
  mData = nullptr;
}

// Replaces a view by a real copy, which is needed before elements are inserted or removed. The
// reading position is carried over; a negative index, meaning no current element, becomes the end.
// Without data there is nothing to copy and the answer is 1.
int CKelDEntity::OwnData() {
  if (!IsView()) return 1;
  QdResBuf* copy = KelCopyChain(mData->Chain(0));
  if (!copy) return PostError(2, 2, nullptr), 0;
  const int at = mData->CurrentIndex();
  mData->Reset();
  mData->Attach(copy);
  mData->GoTo(at >= 0 ? at : mData->Count());
  return 1;
}

// Looks for data of the current application first, then of the older one, and notes the layout
// found. An entity with neither is a success with mData null.
int CKelDEntity::LoadXData() {
  mCounter = 0;
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  // Must come before ReadableData, which overwrites the storage a view in mData still points into.
  DropData();
  mFlags &= ~(kCurrentLayout | kOlderLayout);
  bool view = false;
  QdResBuf* chain = ReadableData(kKelAppName, &view);
  int32_t layout = kCurrentLayout;
  if (!chain) {
    chain = ReadableData(kKelOldAppName, &view);
    layout = kOlderLayout;
  }
  if (!chain) return 1;
  mData = NewData();
  if (!mData) {
    if (!view) KelHostFuncs()->releaseChain(chain);
    return PostError(2, 2, nullptr), 0;
  }
  mData->Attach(chain);
  mFlags |= layout;
  return layout == kCurrentLayout ? ReadCounter() : 1;
}

// An answer of 1 does not promise data: callers still test mData. Data already loaded is kept,
// with its pending changes.
int CKelDEntity::EnsureData() { return mData ? 1 : LoadXData(); }

// Writes changed data to the entity and drops the copy; unchanged data is just dropped. The next
// reader loads it afresh.
int CKelDEntity::StoreXData() {
  if (!mEntity || !mData) return PostError(1, 1, nullptr), 0;
  int ok = 1;
  if (mFlags & kChanged) {
    if (!mEntity->openedForWrite()) {
      ok = Fail(709, 27);
    } else {
      mData->Rewind();
      if (!mData->FindType(kQdXdApp) || !mData->Next() || mData->Type() != kQdXdLong) {
        ok = Fail(705, 26);
      } else {
        // Appending raises only mCounter, so the long in the chain is brought up to date here.
        mData->SetLong(mCounter);
        if (mEntity->setExtendedData(mData->Chain(0)) != kQdOk) {
          // The refused copy is dropped; the layer is still locked again
          // and an attached entity is still not closed.
          char handle[17];
          KelHandleText(mEntity, handle);
          // Clearing kChanged keeps the Release below from calling StoreXData again. The handle
          // was read before, as the entity is gone afterwards.
          mFlags &= kAttached | kLayerUnlocked;
          Release();
          BeginError(6, 706, Message(43, 29));
          SetErrorText(1032, handle);
          CommitError();
          return 0;
        }
      }
    }
  }
  DropData();
  mCounter = 0;
  mFlags &= kAttached | kLayerUnlocked;
  return ok;
}

// Reads the record at the current position, which the caller must have set. The result is the
// drawing side's shared object for that layout: do not delete it, and expect the next read to
// reuse it.
CKelDRecord* CKelDEntity::ReadCurrentRecord() {
  mLastReadFailed = false;
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  // An erased entity gives null without an error.
  if (mEntity->erased()) return nullptr;
  if (!mData || !mData->Chain(1)) return PostError(1, 1, nullptr), nullptr;
  CKelDSys* dsys = GetDSys();
  CKelDRecord* record =
      dsys ? dsys->GetRecordObject(mFlags & kCurrentLayout ? kKelDVM2LinkRecord : kKelDVM1LinkRecord) : nullptr;
  if (!record) return PostError(1, 1, nullptr), nullptr;
  if (!record->Read(mData, mEntity)) {
    // Lets a caller tell a record that could not be read from the plain end of the records.
    mLastReadFailed = true;
    Fail(707, 30);
    return nullptr;
  }
  return record;
}

// `index` counts from 0 in stored order. Past the last record the answer is null without an error,
// so a caller can count up until then.
CKelDRecord* CKelDEntity::ReadRecordAt(int32_t index) {
  mLastReadFailed = false;
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  if (!EnsureData() || !mData || !SeekRecord(index)) return nullptr;
  return ReadCurrentRecord();
}

// Looks for the record's own number, not its place; here a missing record is an error.
CKelDRecord* CKelDEntity::ReadRecordByNumber(int32_t number) {
  if (!mEntity) return PostError(1, 1, nullptr), nullptr;
  if (!EnsureData()) return nullptr;
  if (!mData || !FindRecordByNumber(number)) {
    Fail(705, 26);
    return nullptr;
  }
  return ReadCurrentRecord();
}

int CKelDEntity::EnsureWritable() {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  if (mEntity->openedForWrite()) return 1;
  const int32_t status = mEntity->reopenForWrite();
  if (status == kQdOk) return 1;
  const QdHostFuncs* h = KelHostFuncs();
  KelWarnRefusal(this, mEntity, status, kWriteRefusals, h && h->statusText ? h->statusText(status) : nullptr);
  return 0;
}

// Puts the record straight after the counter, so the newest stands first: records added as 1, 2, 3
// are stored as 3, 2, 1.
int CKelDEntity::InsertAfterCounter(CKelDRecord* record) {
  if (!OwnData()) return 0;
  CKelResBuf* chain = record->Write();
  if (!chain || !chain->Chain(0)) {
    delete chain;
    return Fail(710, 32);
  }
  // SkipRecord finds the end of a record by these braces.
  if (!chain->WrapInBraces()) {
    delete chain;
    return 0;
  }
  // Besides checking, this leaves the position on the counter, which is where the insertion below
  // takes place.
  if (!CheckContainer()) {
    delete chain;
    return Fail(705, 26);
  }
  mData->InsertChainAfter(chain->Chain(0));
  // The elements now belong to mData; the emptied holder can be deleted without taking them along.
  chain->Reset();
  delete chain;
  uint32_t owner = 0;
  GetOwnerId(&owner);
  record->SetOwnerId(owner);
  record->SetObjectId(mEntity->id());
  mFlags |= kChanged;
  return 1;
}

// Answers the new record's number, or 0 on failure. Numbers are not given out again: with counter
// 4, deleting record 4 leaves the counter alone and the next record becomes 5.
int32_t CKelDEntity::AppendRecord(CKelDRecord* record) {
  mFlags |= kCurrentLayout;
  if (!mEntity || !record) return PostError(1, 1, nullptr), 0;
  if (!EnsureData()) return 0;
  if (!mEntity->openedForWrite() && !EnsureWritable()) return Fail(709, 31);
  if (mData && (mFlags & kOlderLayout)) {
    // Older data is never rewritten: the record starts the current layout.
    DropData();
    mFlags &= ~kOlderLayout;
  }
  if (!mData) {
    const QdHostFuncs* h = KelHostFuncs();
    QdResBuf* fresh = h ? h->buildChain(kQdXdApp, kKelAppName, kQdXdLong, 0, 0) : nullptr;
    mData = fresh ? NewData() : nullptr;
    if (!mData) {
      if (fresh) h->releaseChain(fresh);
      return PostError(2, 2, nullptr), 0;
    }
    mData->Attach(fresh);
    mCounter = 0;
  } else if (!OwnData()) {
    return 0;
  } else if (!CheckContainer()) {
    return Fail(705, 26);
  }
  // Keeps the addition below from overflowing.
  if (mCounter < 0 || mCounter >= INT32_MAX) return Fail(705, 26);
  const int32_t number = mCounter + 1;
  // The number must be set before the insertion, which writes the record out.
  record->SetNumber(number);
  if (!InsertAfterCounter(record)) return 0;
  // Raised only once the record is in, so a failed insertion uses up no number.
  mCounter = number;
  return number;
}

// Answers the number removed, or 0. With layerFlag 1 a locked layer is unlocked first, and stays
// so until Release.
int32_t CKelDEntity::DeleteRecord(int32_t number, int layerFlag) {
  mFlags |= kCurrentLayout;
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  if (!EnsureData()) return 0;
  if (!mEntity->openedForWrite()) {
    if (layerFlag == 1 && !(mFlags & kLayerUnlocked)) {
      bool was = false;
      if (!KelSetLayerLock(mEntity, false, &was)) return PostError(6, 760, Message(43, 45)), 0;
      // Noted only when the layer really was locked, so Release does not lock one that was open.
      if (was) mFlags |= kLayerUnlocked;
    }
    if (!EnsureWritable()) return Fail(709, 31);
  }
  if (!OwnData()) return 0;
  if (!mData || !FindRecordByNumber(number)) return Fail(705, 26);
  const int at = mData->CurrentIndex();
  // Skipping measures the record; the position then goes back to its first element so that exactly
  // those n elements are removed.
  const int n = SkipRecord();
  if (n < 1) return Fail(705, 26);
  mData->GoTo(at);
  mData->RemoveN(n);
  mFlags |= kChanged;
  return number;
}

// The record keeps its number but moves to the front, so indexes used with ReadRecordAt may shift.
// The layer is not unlocked here.
int32_t CKelDEntity::ReplaceRecord(int32_t number, CKelDRecord* record) {
  if (!record) return PostError(1, 1, nullptr), 0;
  if (!DeleteRecord(number, 0)) return 0;
  record->SetNumber(number);
  return InsertAfterCounter(record) ? number : 0;
}

// ---- positioning ------------------------------------------------------------

int CKelDEntity::CheckContainer() {
  if (!mData) return Fail(704, 25);
  mData->Rewind();
  if (!mData->FindType(kQdXdApp)) return Fail(704, 25);
  if (mFlags & kOlderLayout) {
    const QdResBuf* after = mData->Chain(2);
    if (!after) return Fail(705, 26);
    return after->type == kQdXdShort ? 0 : 1;  // a mesh marker holds no record
  }
  if (!mData->Next() || mData->Type() != kQdXdLong) return Fail(705, 26);
  return 1;
}

// Steps onto the first record. It answers 1 even when there is none; callers see that from an
// empty Chain(1).
int CKelDEntity::PositionFirst() {
  if (!CheckContainer()) return 0;
  mData->Next();
  return 1;
}

// Answers the number of elements passed, 0 at the end of the chain. An element outside braces
// counts as a record of one.
int CKelDEntity::SkipRecord() {
  if (!mData || !mData->Chain(1)) return 0;
  int passed = 0;
  if (mData->Type() != kQdXdControl) {
    mData->Next();
    return 1;
  }
  int depth = 0;
  do {
    const QdResBuf* e = mData->Chain(1);
    // Any control string but "}" opens a level. For {, long, {, short, }, } the depth runs 1, 1,
    // 2, 2, 1, 0 and 6 elements are passed.
    if (e->type == kQdXdControl) depth += e->v.str && std::strcmp(e->v.str, "}") == 0 ? -1 : 1;
    ++passed;
    mData->Next();
  } while (depth > 0 && mData->Chain(1));
  // The chain ended inside a record.
  if (depth > 0) return Fail(758, 37);
  return passed;
}

int CKelDEntity::SeekRecord(int32_t index) {
  // Older data holds one record, not delimited as current records are.
  if (index > 0 && (mFlags & kOlderLayout)) return 0;
  if (!PositionFirst()) return 0;
  for (int32_t i = 0; i < index; ++i)
    if (!mData->Chain(1) || !SkipRecord()) return 0;
  return mData->Chain(1) ? 1 : 0;
}

// Compares the long after each record's first element. On success the position is on that first
// element, where ReadCurrentRecord and DeleteRecord go on from.
int CKelDEntity::FindRecordByNumber(int32_t number) {
  if (!PositionFirst()) return 0;
  while (mData->Chain(1)) {
    const QdResBuf* after = mData->Chain(2);
    // A record without a number is reported and skipped; the search goes on behind it.
    if (!after || after->type != kQdXdLong) {
      BeginError(6, 758, Message(43, 37));
      KelSetErrorHandle(this, mEntity);
      CommitError();
    } else if (after->v.lval == number) {
      return 1;
    }
    if (!SkipRecord()) return 0;
  }
  return Fail(758, 22);
}
