// KEL links: the storage scans, small cursors over the KEL data of a
// drawing that hand out one record at a time (the shared record objects of
// the drawing-side system object, overwritten by the next call). An entity
// scan walks the link records of one entity and then of the entities it
// owns; a block scan does that for every entity of a block and erases the
// older release's carrier meshes when it ends; an LPN record scan reads the
// DO record of one LPN table record; an LPN dictionary scan does that for
// every entry of "KELLPNDictionary".
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

class CKelDDatabase;
class CKelDEntity;
class CKelDIdArray;
class CKelDIdIter;
class CKelDRecord;

class CKelDScan : public CKelObject {
 public:
  CKelDScan(CKelCSys* sys, CKelDDatabase* owner) : CKelObject(sys), mOwner(owner) {}

  int isA() const override { return kKelDScan; }
  int IsKindOf(int id) const override { return id == kKelDScan || CKelObject::IsKindOf(id); }
  void Dump() override {}
  // Slot 8: starts on an open object; 1 when there is something to walk.
  virtual int Start(QdDbObject* obj) = 0;
  // Slot 9: ends the walk (the scan can be started again).
  virtual int End() = 0;
  // Slot 10: the next record, null at the end.
  virtual CKelDRecord* Next() = 0;

  CKelDDatabase* Owner() const { return mOwner; }

 protected:
  CKelDDatabase* mOwner;  // not owned
};

class CKelDEntityScan : public CKelDScan {
 public:
  CKelDEntityScan(CKelCSys* sys, CKelDDatabase* owner) : CKelDScan(sys, owner) {}
  ~CKelDEntityScan() override;

  // Makes or releases the entity wrapper; index 0.
  int Init() override;
  int isA() const override { return kKelDEntityScan; }
  int IsKindOf(int id) const override { return id == kKelDEntityScan || CKelDScan::IsKindOf(id); }
  int Start(QdDbObject* obj) override;
  int End() override { return CKelDEntityScan::Init(); }
  CKelDRecord* Next() override;

  int StartById(uint32_t id);
  int WatchEntity();
  int GetVM1MeshType();
  void GetOwnerId(uint32_t* out) const;
  CKelDEntity* Entity() const { return mEntity; }

 protected:
  // Records a block reference in the owner's hierarchy.
  int Register();
  CKelDEntity* mEntity = nullptr;
  CKelDIdIter* mSubIter = nullptr;
  int32_t mIndex = 0;
};

class CKelDBlockScan : public CKelDEntityScan {
 public:
  CKelDBlockScan(CKelCSys* sys, CKelDDatabase* owner) : CKelDEntityScan(sys, owner) {}
  ~CKelDBlockScan() override;

  int Init() override;
  int isA() const override { return kKelDBlockScan; }
  int IsKindOf(int id) const override { return id == kKelDBlockScan || CKelDEntityScan::IsKindOf(id); }
  int Start(QdDbObject*) override { return 0; }
  // Ends the walk and erases the carrier meshes it found.
  int End() override;
  CKelDRecord* Next() override;

  int StartBlock(uint32_t blockId);
  int32_t OpenBlockRecord(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
  CKelDIdArray* Meshes(int type) const { return type == 5 ? mMeshes5 : mMeshes6; }

 private:
  CKelDIdIter* mBlockIter = nullptr;
  CKelDIdArray* mMeshes5 = nullptr;
  CKelDIdArray* mMeshes6 = nullptr;
};

class CKelDLpnRecordScan : public CKelDScan {
 public:
  CKelDLpnRecordScan(CKelCSys* sys, CKelDDatabase* owner) : CKelDScan(sys, owner) {}
  ~CKelDLpnRecordScan() override;

  // Closes the held record unless it was attached.
  int Init() override;
  int isA() const override { return kKelDLpnRecordScan; }
  int IsKindOf(int id) const override { return id == kKelDLpnRecordScan || CKelDScan::IsKindOf(id); }
  int Start(QdDbObject* obj) override;
  int End() override { return CKelDLpnRecordScan::Init(); }
  CKelDRecord* Next() override;
  // Slot 11.
  virtual int StartById(uint32_t id);

 protected:
  QdDbObject* mRecord = nullptr;
  int32_t mFlags = 0;  // 1: attached by Start
};

class CKelDLpnDictScan : public CKelDLpnRecordScan {
 public:
  CKelDLpnDictScan(CKelCSys* sys, CKelDDatabase* owner) : CKelDLpnRecordScan(sys, owner) {}
  ~CKelDLpnDictScan() override;

  // Ends the scan, then opens the owner's "KELLPNDictionary" (when there
  // is one) and keeps an iterator over its entries.
  int Init() override;
  int isA() const override { return kKelDLpnDictScan; }
  int IsKindOf(int id) const override { return id == kKelDLpnDictScan || CKelDLpnRecordScan::IsKindOf(id); }
  int Start(QdDbObject*) override { return 0; }
  int End() override;
  CKelDRecord* Next() override;

 private:
  CKelDIdIter* mIter = nullptr;
};
