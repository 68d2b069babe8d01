// KEL links: the block hierarchy, the drawing side's model of which block
// holds inserts of which block. One CKelDBlkRef per block of the drawing
// (model space at position 0, paper space at 1, the others in the order
// they were added); in each the inserts lying in that block, newest first,
// each pointing at the record of the block it places. Records refer to one
// another only through item targets inside the same hierarchy.
//
// The host forbids a block that inserts itself, but the hierarchy is built
// from drawing files and notifications: the walks over it (Reaches,
// CollectNested) stop at kKelMaxNesting levels with 1/1 and expand each
// record once per walk, so a damaged cycle ends and shared blocks nested
// many deep cost linear time.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/list.h"

class CKelDBlkRef;
class CKelDIdArray;

// The deepest nesting a walk over the hierarchy follows.
inline constexpr int kKelMaxNesting = 256;

class CKelDBlkRefItem : public CKelObject {
 public:
  explicit CKelDBlkRefItem(CKelCSys* sys) : CKelObject(sys) {}

  int Init() override;
  int isA() const override { return kKelDBlkRefItem; }
  int IsKindOf(int id) const override { return id == kKelDBlkRefItem; }
  // Same target, insert id and erased flag; no memory: 2/2, null.
  CKelObject* Clone() override;
  void Dump() override {}

  // Reads an open block reference: its id, erased flag and target record.
  int InitFromInsert(QdDbObject* ref, class CKelDBlockHierarchy* hierarchy);

  CKelDBlkRef* mTarget = nullptr;  // not owned
  uint32_t mInsertId = 0;
  int32_t mErased = 0;
};

class CKelDBlkRef : public CKelList {
 public:
  explicit CKelDBlkRef(CKelCSys* sys) : CKelList(sys, 10) {}
  ~CKelDBlkRef() override;

  // Both ids 0, flag -1; the items stay. 1.
  int Init() override;
  int isA() const override { return kKelDBlkRef; }
  int IsKindOf(int id) const override { return id == kKelDBlkRef || CKelList::IsKindOf(id); }
  CKelObject* Clone() override;
  // The other's ids and flag, and clones of its items; null other: 0.
  int CopyFrom(CKelObject* other) override;
  void Dump() override;

  // 0: the block-table-record id; 1: the external-reference id; other:
  // the effective id (the external-reference id when set).
  uint32_t GetId(int which) const;
  // Ids and external flag from an open block record.
  void InitFromBlock(const QdDbObject* block);
  CKelDBlkRefItem* ItemAt(int32_t i) { return static_cast<CKelDBlkRefItem*>(At(i)); }
  CKelDBlkRefItem* FindInsert(uint32_t insertId);
  int AddInsert(QdDbObject* ref, CKelDBlockHierarchy* hierarchy);
  int UpdateInsert(QdDbObject* ref, CKelDBlockHierarchy* hierarchy);
  int EraseInsert(uint32_t insertId);
  // Marks erased every item whose insert id `saved` also holds.
  void MarkErasedFrom(CKelDBlkRef* saved);
  // Takes over the first record of an external drawing (TakeOver).
  int MergeFrom(CKelDBlkRef* other);

  uint32_t mBtrId = 0;
  uint32_t mXrefId = 0;
  int32_t mExternal = -1;
};

class CKelDBlockHierarchy : public CKelList {
 public:
  explicit CKelDBlockHierarchy(CKelCSys* sys) : CKelList(sys, 10) {}

  // Deletes every record. 1.
  int Init() override { return CKelList::Init(); }
  int isA() const override { return kKelDBlockHierarchy; }
  int IsKindOf(int id) const override { return id == kKelDBlockHierarchy || CKelList::IsKindOf(id); }
  void Dump() override;

  CKelDBlkRef* RecordAt(int32_t i) { return static_cast<CKelDBlkRef*>(At(i)); }
  // The first record whose GetId(which) is `id`, or null.
  CKelDBlkRef* FindRecord(uint32_t id, int which);
  // The first external record whose block is named exactly `name`.
  CKelDBlkRef* FindRecordByName(const char* name);
  CKelDBlkRef* AddBlockRecord(QdDbObject* block);
  CKelDBlkRef* FindOrAddRecord(uint32_t id);
  // The block-table-record ids of the local records (external flag 0), in
  // list order; the caller deletes the array.
  CKelDIdArray* GetLocalBlockIds();

  int AddReference(QdDbObject* ref);
  // Adds the block records and the block references of the current
  // drawing `db` that the hierarchy lacks (what came back into the drawing
  // unheard), leaving every record it holds in place. 1.
  int CatchUp(QdDbDatabase* db);
  int UpdateReference(QdDbObject* ref);
  int EraseReference(QdDbObject* ref);

  // The inserts of the current space that show block `blockId`; null when
  // none (or on failure). The caller deletes the array.
  CKelDIdArray* FindTopInserts(uint32_t blockId);
  // 1 when `start` is `target` or nests it.
  int Reaches(CKelDBlkRef* target, CKelDBlkRef* start);
  // The block of a block reference and every block nested in it, each
  // once, depth first; null when the hierarchy holds only the spaces.
  CKelDIdArray* GetNestedBlocks(const int32_t* entityName);
  int CollectNested(CKelDBlkRef* record, CKelDIdArray* array);

  CKelDBlkRef* CloneBlockRecord(uint32_t blockId);
  int RestoreBlockRecord(CKelDBlkRef* saved);
  int RestoreIds(CKelDBlkRef* saved);
  int MakeLocal(uint32_t xrefId);
  int RelinkReferences(uint32_t oldId, uint32_t newId);
  int TakeOver(CKelDBlockHierarchy* other, uint32_t blockId);

  // Whether model space is the current space (the drawing database part
  // answers it; a bare hierarchy says model space).
  virtual int IsModelSpaceCurrent() { return 1; }

 private:
  // The record of the block that owns `ref` (made when `create`).
  CKelDBlkRef* OwnerRecord(QdDbObject* ref, bool create);
  int ReachesWalk(CKelDBlkRef* target, CKelDBlkRef* start, int depth, CKelDIdArray* seen, int* failed);
  int CollectWalk(CKelDBlkRef* record, CKelDIdArray* array, int depth);
};

// Opens object `id` and keeps it only when it is a block table record
// (see KelOpenOfClass; a failing close goes to the fatal-message service).
int32_t KelOpenBlockTableRecord(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
