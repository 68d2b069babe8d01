// KEL links: CKelDSys, the drawing-side system object: the one object
// through which every KEL layer reaches the host drawing. Its bases are the
// drawing database object bound to the current drawing and that drawing's
// block hierarchy. On top it keeps what one KEL operation needs while it
// changes the drawing: the drawing-side transaction flag, the working
// selection handed to the host at commit, the working entity whose records
// are edited, the erase queue and the inserts to regenerate, the four
// shared record objects, the pending displayable-attribute texts, the
// reactor table and the objects it attached reactors to.
//
// kel_core does not link this library: the system object makes its
// CKelDSys through the hooks KelInstallDrawingSide installs (the module's
// entry point calls it before it makes the system object).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "host/include/qdhost.h"
#include "kel/links/database.h"

class CKelDEntSel;
class CKelDEntity;
class CKelDIdArray;
class CKelDIdIter;
class CKelDRecord;
class CKelList;
class CKelResBuf;
class CKelStrList;

// Installs the maker of the system object's CKelDSys (idempotent).
void KelInstallDrawingSide();

// Opens object `id` and keeps it only when it is a block reference,
// respectively a layer record (KelOpenOfClass; a failing close goes to the
// fatal-message service).
int32_t KelOpenBlockReference(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
int32_t KelOpenLayer(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);

class CKelDSys : public CKelDDatabase {
 public:
  // Entries of the reactor table.
  static constexpr int kEntityReactor = 0;
  static constexpr int kLpnRecordReactor = 1;
  static constexpr int kBlockReferenceReactor = 2;

  explicit CKelDSys(CKelCSys* sys) : CKelDDatabase(sys) {}
  ~CKelDSys() override;

  // Rebuilds the members (6/724 on failure, with the members dropped).
  int Init() override;
  int isA() const override { return kKelDSys; }
  int IsKindOf(int id) const override { return id == kKelDSys || CKelDDatabase::IsKindOf(id); }
  void Dump() override;

  int SetDrawing(QdDbDatabase* db);
  int UnwatchAll();
  void SetRxSys(QdDbObjectReactor* const* table) { mReactors = table; }
  QdDbObjectReactor* GetReactor(int k) const { return mReactors ? mReactors[k] : nullptr; }
  void SetSourceDatabase(CKelDDatabase* db) { mSource = db; }
  void ClearSourceDatabase() { mSource = nullptr; }
  CKelDDatabase* SourceDatabase() const { return mSource; }

  int OpenTransaction();
  int CommitTransaction();
  int AbortTransaction();
  int InTransaction() const { return mTransaction; }
  int SetEntSel(CKelDEntSel* selection);
  // The working selection holds the set `selection` held, as it stands
  // (what SetEntSel gives from a set holding it last to first).
  int TakeEntSel(CKelDEntSel* selection);
  CKelDEntSel* EntSel() const { return mEntSel; }
  CKelDEntity* WorkEntity() const { return mEntity; }
  int FlushEntity(uint32_t* out);
  void QueueErase(uint32_t id);
  int EraseQueued();
  CKelDIdArray* EraseQueue() const { return mEraseQueue; }
  CKelDIdArray* RegenList() const { return mRegen; }
  void RegenerateInserts(CKelDIdArray* ids);

  int CheckWritable(uint32_t id, int report);
  // Opens the entity for writing and marks its layer, so that the host
  // takes it as changed: 1. An object the host refuses (or of another
  // drawing) answers 0, with report 1 the warning of CheckWritable.
  int TouchObject(uint32_t id, int report);
  int EraseObject(uint32_t id, int force);
  int IsEntityLayerLocked(QdDbObject* entity);
  int TestCurrentLayer();
  int ClassifyObject(QdDbObject* obj);
  CKelDIdIter* NewSubEntityIterator(QdDbObject* entity);
  void SetErrorHandle(const QdDbObject* obj);

  // A new host text the caller frees (KelTextFree), or null.
  char* GetBlockName(uint32_t blockId);
  int GetBlockIdByName(uint32_t* out, const char* name);
  int IsExternalBlock(uint32_t blockId);

  CKelDRecord* GetRecordObject(int classId);
  // While a block scan runs: a number no other scan had (0 outside one).
  // Record reads keep what they may reuse for this scan only.
  uint64_t ScanStamp() const { return mScanStamp; }
  void BeginScanReads() { mScanStamp = ++mScans; }
  void EndScanReads() { mScanStamp = 0; }
  // While an inserted older drawing's links are converted: an older link
  // record names its object by the handle it had in `source`, and the
  // object here is its copy (`copies`: source id -> copy id). Null: older
  // handles are this drawing's own.
  void SetOlderHandles(QdDbDatabase* source, const std::unordered_map<uint32_t, uint32_t>* copies) {
    mOlderSource = source;
    mOlderCopies = copies;
  }
  // The id of the object an older link record's handle names (read in
  // `db` unless an insertion's handles are set); false when there is none.
  bool ResolveOlderHandle(QdDbDatabase* db, const char* handle, uint32_t* id) const;
  int WriteRecord(CKelDRecord* record);
  int RewriteLinkRecord(CKelDRecord* record);
  int RemoveLinkRecord(uint32_t id, int32_t number, int option);
  int EraseLpnRecord(const char* name) { return CKelDDatabase::EraseLpnRecord(name); }
  int WatchScanEntity();

  int WatchObject(QdDbObject* obj);
  int UnwatchId(uint32_t id);
  int UnwatchObject(QdDbObject* obj);
  // `erased`: the entity is erased (U may bring it back with its links).
  int WatchChain(uint32_t id, bool erased = false);
  // Every entity of `db`, erased ones too, watched as WatchChain does (each
  // as itself, so one that carries the reactor already is not opened).
  void WatchEveryEntity(QdDbDatabase* db);
  int UnwatchChain(uint32_t id);
  // The chain unwatched, and for a sub-entity also the entity it belongs
  // to (watched with it when its links were stored): once no link is left.
  int UnwatchHolder(uint32_t id);
  CKelDIdArray* Watched() const { return mWatched; }
  CKelList* DAList() const { return mDAList; }

  // Displayable-attribute blocks (da.cpp): an anonymous block of one
  // attribute definition per text line, placed by one insert in the
  // current space. Ids 0 on failure.
  uint32_t CreateDAText(CKelStrList* texts, const double* first, const double* second, int h, int v, double height,
                        double rotation, uint32_t styleId);
  uint32_t CreateDAFromList(CKelStrList* texts, CKelResBuf* list);
  uint32_t CreateDABlock(CKelStrList* texts, const double* first, const double* second, uint32_t layerId,
                         uint32_t linetypeId, int32_t color, double height, double rotation, double oblique, int h,
                         int v, uint32_t styleId, int mirrorX, int mirrorY);
  // Moves the point to the reference point of the next line.
  void NextLinePosition(double* point, double height, double rotation);
  // From the user coordinate system to world coordinates, in place.
  int ToWorld(double* point);
  // The position of the pending texts of a DA insert, or -1.
  int32_t FindDA(uint32_t insertId);
  CKelStrList* GetAttDefTexts(uint32_t insertId);
  CKelDIdArray* GetBlockEntityIds(uint32_t insertId);
  int RecordDAText(uint32_t insertId, CKelStrList* texts);
  // Writes the pending texts of a DA insert into its block; none pending
  // leaves the block as it is.
  void RefreshDA(uint32_t insertId);
  // Drops every pending text: they belong to one operation, and texts
  // kept past its end were written again by a later refresh of the same
  // insert (after U had brought the old ones back).
  void ForgetDATexts();
  int ConvertDABlock(uint32_t insertId);

 private:
  // Drops every member (after a failed Init).
  void DropMembers();
  int WalkChain(uint32_t id, bool watch, bool erased = false);
  // The entity opened for writing when the host grants it and it lies in
  // the current drawing (the caller closes it); else null, the refusal
  // reported as a warning when `report` is 1.
  QdDbObject* OpenForChange(uint32_t id, int report);

  QdDbObjectReactor* const* mReactors = nullptr;  // not owned
  CKelDDatabase* mSource = nullptr;               // not owned
  CKelDIdArray* mEraseQueue = nullptr;
  CKelDIdArray* mRegen = nullptr;
  CKelDEntSel* mEntSel = nullptr;
  CKelDEntity* mEntity = nullptr;
  int32_t mTransaction = 0;
  CKelDRecord* mRecords[4] = {nullptr, nullptr, nullptr, nullptr};  // 39, 38, 37, 36
  CKelList* mDAList = nullptr;
  CKelDIdArray* mWatched = nullptr;
  uint64_t mScanStamp = 0, mScans = 0;
  QdDbDatabase* mOlderSource = nullptr;
  const std::unordered_map<uint32_t, uint32_t>* mOlderCopies = nullptr;
};
