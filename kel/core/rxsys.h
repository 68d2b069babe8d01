// KEL core: CKelRxSys, the module's per-process state object inside the
// host (class "CKelRxSys", derived from "CKelRxObj", derived from the
// host's "QdRxObject"), kept in the host registry under "Kel_Class". It
// holds the system object, the busy flag that keeps commands, function
// calls and drawing events from entering each other, the host operation in
// progress, the host reactors and what the drawing tracking needs between
// notifications: the insertion's block name, the old-format meshes seen,
// the queue of external references announced for attachment and the LPNs
// of objects copied into another drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/include/qdhost.h"

class CKelCSys;
class CKelDIdArray;
class CKelList;
class CKelStrList;
class CKelRxSys;

// A growable table of plain entries in host table memory: created with
// capacity 50, grown by 50 entries when full; a refused reallocation
// leaves it as it was and the addition fails.
class CKelRxTable {
 public:
  explicit CKelRxTable(size_t entrySize) : mSize(entrySize) {}
  ~CKelRxTable() { Free(); }
  CKelRxTable(const CKelRxTable&) = delete;
  CKelRxTable& operator=(const CKelRxTable&) = delete;
  // The first block of 50 entries; 1 or 0.
  int Create();
  void Free();
  // Appends a copy of `entry`; 1, or 0 when the table cannot grow.
  int Add(const void* entry);
  const void* At(int32_t i) const;
  void* At(int32_t i) { return const_cast<void*>(static_cast<const CKelRxTable*>(this)->At(i)); }
  int32_t Count() const { return mCount; }
  int32_t Capacity() const { return mCapacity; }
  void SetCount(int32_t n) { mCount = n; }

 private:
  size_t mSize;
  char* mEntries = nullptr;
  int32_t mCapacity = 0;
  int32_t mCount = 0;
};

// What is saved of a block per content id (its first entity): the ids, and
// aligned with them the LPN lists that hold the content's links while it is
// away and the copies of the block's hierarchy record (an empty list when
// none could be made). Made on first use.
struct KelSavedContents {
  CKelDIdArray* ids;
  CKelList* lists;
  CKelList* copies;
};

struct KelXrefRecord {
  uint32_t block;
  int valid;     // 1 while an external reference, 0 while bound
  char* name;    // host text, owned
  uint32_t content;
  int open;
  KelSavedContents saved;
};

struct KelLocalBlockRecord {
  uint32_t block;
  uint32_t content;
  int open;
  KelSavedContents saved;
};

// A block that came with a reference ("x|b"): `name` is the text after the
// first "|".
struct KelDependentBlockRecord {
  uint32_t block;
  char* name;
  int open;
  CKelList* list;
  uint32_t newId;
};

// Operations in progress, as the editor's notifications announce them.
enum KelRxMode : int { kKelModeNone = 0, kKelModeInsert = 2, kKelModeAttach = 3, kKelModeCopy = 4,
                       kKelModeUndo = 5, kKelModeRedo = 6 };

class CKelRxSys : public QdRxObject {
 public:
  static constexpr const char* kClassName = "CKelRxSys";
  // In the host's object family; null when the host refuses.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  CKelRxSys();
  ~CKelRxSys() override;
  const char* className() const override { return kClassName; }
  // Another module's call by function code: null without a system object
  // or while busy; else the function's result as a new host chain (the
  // caller's): the result element, or a list's elements.
  int32_t moduleCall(int32_t code, const QdResBuf* args, QdResBuf** out) override;

  // Keeps `sys`, makes the reactors and containers, hands the entity,
  // LPN-record and block-reference reactors to the drawing side and adds
  // the editor reactor to the host editor. 1, or 0 after Cleanup.
  int Init(CKelCSys* sys);
  // Removes the editor reactor, destroys what Init made and forgets the
  // system object.
  void Cleanup();
  // Binds the current drawing, registers its LPNs and linked items, starts
  // the link manager and watches the database. 1, or 0 without a drawing.
  // `watchEvery`: the drawing has an undo history the module did not
  // follow (it was loaded into an open drawing, or reads the drawing
  // again after a swap), so every entity is watched, not only the linked
  // ones: U may give one its links back.
  int LoadDrawing(int watchEvery = 0);
  // Lets go of the current drawing; 1, or 0 without a drawing (the state
  // is cleared either way).
  int EndDrawing();

  CKelCSys* GetSys() const { return mSys; }
  void ForgetSys() { mSys = nullptr; }
  int IsBusy() const { return mBusy; }
  void SetBusy() { mBusy = 1; }
  void ClearBusy() { mBusy = 0; }
  int GetMode() const { return mMode; }
  void SetMode(int m) { mMode = m; }
  int IsDrawingLoaded() const { return mDrawingLoaded; }
  void SetDrawingLoaded() { mDrawingLoaded = 1; }
  void ClearDrawingLoaded() { mDrawingLoaded = 0; }

  // ---- what the reactors call ----
  // "REDO" 6, "U" and "UNDO" 5 (exact case); others leave the mode.
  void SetModeFromCommand(const char* name);
  void ClearMode() { mMode = kKelModeNone; }
  // U, UNDO and REDO may swap the drawing's LPN dictionary (an LPN made,
  // renamed or erased, with the links that went with it): the link
  // manager, which follows the links of entities but not the LPN records,
  // then reads the drawing again as OPEN does, the DO kept (or its table
  // when its LPN went). BeginSwap notes the dictionary's entries when such
  // a command begins; EndSwap compares them when it ends.
  void BeginSwap();
  void EndSwap();
  // After U, UNDO or REDO in a drawing whose undo history the module did
  // not follow (see LoadDrawing): objects put back that were out of the
  // drawing when it was read come back unheard, so the block hierarchy
  // takes what it lacks and every entity is watched.
  void CatchUpAfterSwap();
  void BeginCopy();
  // Collects the LPNs of an object's links, each once; with a target, the
  // ones not written there yet are written at once.
  void CollectCopyLpns(uint32_t objectId, QdDbDatabase* target);
  void EndCopy();
  void WriteCopyLpns(QdDbDatabase* target);
  void ResetCommandState();
  void BeginInsert(const char* name);
  void ReadInsertSource(QdDbDatabase* source);
  void EndInsert();
  void AbortInsert();
  // A watched object of the inserted drawing was copied into this one.
  void NoteInsertCopy(QdDbObject* source, QdDbObject* copy);
  // The queue of references announced for attachment: {database, path}.
  int QueueXrefAttach(QdDbDatabase* db, const char* path);
  void DropLastXrefAttach();
  void ProcessXrefAttachments(QdDbDatabase* db);
  // A drawing that closes is watched no more.
  void DrawingClosing(QdDbDatabase* db);
  // An object appended to a watched database.
  void ObjectAppended(QdDbObject* obj);
  // A block-begin or block-end entity appended to a block other than the
  // spaces: the block's record opened (with `sys`, or only the flag with
  // null), respectively the block followed by a local-block record.
  void BlockBoundaryAppended(QdDbObject* obj, CKelCSys* sys);
  // A copy of a linked entity (slot 8 of the entity reactor).
  void EntityCopied(QdDbObject* source, QdDbObject* copy);

  // ---- block tracking (blocktrack.cpp) ----
  // Each takes the system object, or null to change only the records.
  int AddXrefRecord(uint32_t block, const char* name);
  int AddLocalBlockRecord(uint32_t block);
  int AddDependentBlockRecord(uint32_t block);
  KelXrefRecord* FindXref(uint32_t block);
  KelLocalBlockRecord* FindLocalBlock(uint32_t block);
  KelDependentBlockRecord* FindDependentBlock(uint32_t block);
  void XrefErased(QdDbObject* record, bool erased, CKelCSys* sys);
  void XrefChanged(QdDbObject* record, CKelCSys* sys);
  void XrefContentReplaced(QdDbObject* record, CKelCSys* sys);
  void LocalBlockErased(QdDbObject* record, bool erased, CKelCSys* sys);
  void LocalBlockContentReplaced(QdDbObject* record, CKelCSys* sys);
  // A dependent block renamed; `newId` the block its content went to, or 0.
  void DependentBlockRenamed(QdDbObject* record, uint32_t newId, CKelCSys* sys);
  // Opens a local block's record (its links saved, or taken out again in
  // UNDO and REDO).
  void OpenLocalBlock(uint32_t block, CKelCSys* sys);
  void ClearBoundLists();
  void CompleteBind();
  // Every record of the three tables and the two bound lists dropped.
  void ClearBlockRecords();
  // The block reactors taken off every block of `db`'s table.
  void UnwatchBlocks(QdDbDatabase* db);
  // The system object when a record operation may send events (not busy).
  CKelCSys* SysUnlessBusy() const { return mBusy ? nullptr : mSys; }
  int32_t XrefCount() const { return mXrefs.Count(); }
  int32_t XrefCapacity() const { return mXrefs.Capacity(); }
  int32_t LocalBlockCount() const { return mBlocks.Count(); }
  int32_t DependentBlockCount() const { return mDepBlocks.Count(); }

  int32_t QueuedAttachments() const { return mAttachDbs.Count(); }
  int32_t AttachCapacity() const { return mAttachDbs.Capacity(); }
  CKelList* CopyLpns() const { return mCopyLpns; }
  const std::string& InsertName() const { return mInsertName; }
  uint32_t LastCopyId() const { return mLastCopyId; }
  int NoDictionary() const { return mNoDictionary; }

  QdEditorReactor* mEditorReactor = nullptr;
  QdDbDatabaseReactor* mDbReactor = nullptr;
  // Entity, LPN table record, block reference: the drawing side's table.
  QdDbObjectReactor* mObjectReactors[3] = {nullptr, nullptr, nullptr};
  // External-reference, local and dependent block records.
  QdDbObjectReactor* mBlockReactors[3] = {nullptr, nullptr, nullptr};

 private:
  // Runs `body` with the system object as one tracking step: busy set
  // (and cleared only when it was not set), records cleared before and
  // shown afterwards.
  template <class Body>
  void Step(Body&& body);
  void AttachXref(QdDbDatabase* db, QdDbDatabase* ref, const char* path);
  // Sends a drawing event to the link manager; 12 and 13 take the list as
  // their extra argument.
  void SendEvent(CKelCSys* sys, uint32_t block, int kind, CKelList* list, void* extra = nullptr);
  // The slot of `content` in `saved`, made (with an empty list) when
  // `create`; -1 when missing or on failure.
  int32_t SlotOf(KelSavedContents& saved, uint32_t content, bool create);
  void FreeSaved(KelSavedContents& saved);
  // Saves the block's links (its list emptied first, `kind` sent with it)
  // and a copy of its hierarchy record under the content id.
  void SaveContent(KelSavedContents& saved, uint32_t block, uint32_t content, int kind, CKelCSys* sys);
  void XrefOpen(KelXrefRecord& r, CKelCSys* sys);
  void XrefClose(KelXrefRecord& r, CKelCSys* sys);
  void BlockOpen(KelLocalBlockRecord& r, CKelCSys* sys);
  void BlockClose(KelLocalBlockRecord& r, CKelCSys* sys);
  template <class Body>
  void Tracked(CKelCSys* sys, Body&& body);

  CKelCSys* mSys = nullptr;
  int mBusy = 0;
  int mMode = kKelModeNone;
  int mNoDictionary = 0;
  int mDrawingLoaded = 0;
  int mUnfollowedHistory = 0;  // read with watchEvery (LoadDrawing)
  // The LPN dictionary's entries when U, UNDO or REDO began.
  std::string mLpnEntries;
  uint32_t mLastCopyId = 0;
  // The whole name of the block being inserted (empty: none).
  std::string mInsertName;
  CKelDIdArray* mOldMeshes1 = nullptr;
  CKelDIdArray* mOldMeshes2 = nullptr;
  // An insertion of an older drawing: its carrier meshes name the objects
  // they link by their handles there. Those objects are watched for their
  // copies (mCopyWatch), so that the links go to the copies here.
  QdDbDatabase* mInsertSource = nullptr;
  std::vector<uint32_t> mWatchedSources;
  std::unordered_map<uint32_t, uint32_t> mInsertCopies;  // source id -> copy id
  QdDbObjectReactor* mCopyWatch = nullptr;
  void WatchOlderSources(QdDbDatabase* source);
  void StopWatchingSources();
  CKelStrList* mAttachPaths = nullptr;
  CKelRxTable mAttachDbs{sizeof(QdDbDatabase*)};
  CKelList* mCopyLpns = nullptr;
  int32_t mCopyWritten = 0;  // how many of mCopyLpns are in the target
  QdDbDatabase* mWatchedDb = nullptr;  // the database mDbReactor was added to
  CKelRxTable mXrefs{sizeof(KelXrefRecord)};
  CKelRxTable mBlocks{sizeof(KelLocalBlockRecord)};
  CKelRxTable mDepBlocks{sizeof(KelDependentBlockRecord)};
  CKelDIdArray* mBoundXrefs = nullptr;
  CKelDIdArray* mBoundDepBlocks = nullptr;
};

// The object-reactor classes' instances the drawing side attaches.
QdEditorReactor* KelNewEditorReactor();
QdDbDatabaseReactor* KelNewDatabaseReactor();
QdDbObjectReactor* KelNewEntityReactor();
QdDbObjectReactor* KelNewLpnRecordReactor();
QdDbObjectReactor* KelNewBlockRefReactor();
QdDbObjectReactor* KelNewXrefReactor();
QdDbObjectReactor* KelNewBlockReactor();
QdDbObjectReactor* KelNewDepBlockReactor();
QdDbObjectReactor* KelNewCopyWatchReactor();
void KelDeleteReactor(QdRxObject* reactor);
