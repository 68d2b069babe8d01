// KEL links: CKelDEntity, one drawing entity while KEL works on it. It
// opens the entity (or attaches to one already open), keeps a private copy
// of the entity's KEL extended data, reads, appends, replaces and deletes
// link records in the copy, and writes the copy back when it lets the
// entity go. Record numbers come from the counter after the 1001 and are
// never handed out twice on one entity; new records stand first.
#pragma once

#include <cstdint>
#include <vector>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

class CKelResBuf;
class CKelDRecord;
class CKelDBlockHierarchy;
class CKelDIdIter;

class CKelDEntity : public CKelObject {
 public:
  // Flag bits.
  static constexpr int32_t kAttached = 1;
  static constexpr int32_t kChanged = 2;
  static constexpr int32_t kCurrentLayout = 4;
  static constexpr int32_t kOlderLayout = 8;
  static constexpr int32_t kLayerUnlocked = 16;

  explicit CKelDEntity(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelDEntity() override;

  int Init() override { return Release(); }
  int isA() const override { return kKelDEntity; }
  int IsKindOf(int id) const override { return id == kKelDEntity || CKelObject::IsKindOf(id); }
  CKelObject* Clone() override;
  int CopyFrom(CKelObject* other) override;
  void Dump() override;

  int Open(uint32_t id);
  int OpenByName(const int32_t* name);
  // Takes an object someone else opened (never closed here) and,
  // optionally, its extended data chain (owned from now).
  int Attach(QdDbObject* obj, QdResBuf* chain);
  // Writes changed data back, closes what the wrapper opened and locks the
  // layer again when the wrapper unlocked it. 1.
  int Release();

  void ObjectId(uint32_t* out) const;
  int32_t Flags() const { return mFlags; }
  QdDbObject* Entity() const { return mEntity; }
  int32_t Counter() const { return mCounter; }
  // A new host text the caller frees (KelTextFree), or null.
  char* GetTypeName();
  int GetEntityName(int32_t* out);
  int GetHandleText(char* buffer);
  int IsWriteEnabled();
  int IsKindOfHostClass(const QdRxClass* cls);
  void GetOwnerId(uint32_t* out) const;
  int GetMainEntityId(uint32_t* out);
  int GetMainEntityName(int32_t* out);
  char* GetReferencedBlockName();
  // 5 or 6 for a polyface mesh carrying an older-layout mesh marker 1 or
  // 2; 0 otherwise (a bad marker: 6/757).
  int GetVM1MeshType();
  CKelDIdIter* NewSubEntityIterator();
  int RegisterBlockReference(CKelDBlockHierarchy* hierarchy);
  int AttachReactor(QdDbObjectReactor* reactor);
  int DetachReactor(QdDbObjectReactor* reactor);

  int LoadXData();
  int StoreXData();
  CKelDRecord* ReadRecordAt(int32_t index);
  CKelDRecord* ReadRecordByNumber(int32_t number);
  CKelDRecord* ReadCurrentRecord();
  // The record's new number, 0 on failure.
  int32_t AppendRecord(CKelDRecord* record);
  int32_t DeleteRecord(int32_t number, int layerFlag);
  int32_t ReplaceRecord(int32_t number, CKelDRecord* record);
  int EnsureWritable();

  // Positioning in the data copy.
  int CheckContainer();
  int PositionFirst();
  int SkipRecord();
  int SeekRecord(int32_t index);
  int FindRecordByNumber(int32_t number);
  CKelResBuf* Data() const { return mData; }
  // Whether the last ReadCurrentRecord found a record it could not read
  // (a scan then goes on with the next one).
  bool LastReadFailed() const { return mLastReadFailed; }

 private:
  // Posts kind 6 `code` with message 43/`number` and the handle as item
  // 1032; 0.
  int Fail(int code, int number);
  // Loads the data when not loaded yet (1 also when there is none).
  int EnsureData();
  // Writes a record, wraps it in braces and puts it after the counter.
  int InsertAfterCounter(CKelDRecord* record);
  // Reads the counter after the 1001 of the current layout; 0 when it is
  // missing or outside 0..2^31-2.
  int ReadCounter();
  // The entity's data of `app` as the host's extendedData chain would hold
  // it, but laid out in the wrapper's own storage: reading a drawing copies
  // every linked object's data once, and a host chain costs an allocation
  // per item and per text. *view tells which it is: false when the host's
  // own copy was taken instead (an item the view does not lay out, or no
  // memory). Null when the entity has no data of `app`.
  QdResBuf* ReadableData(const char* app, bool* view);
  // Whether the data copy is such a view (never released or changed).
  bool IsView() const;
  // Lets the data copy go (a view is only forgotten: its storage stays).
  void DropData();
  // Makes a view the host's own copy before anything changes the data;
  // 0 with a record when the copy cannot be made.
  int OwnData();

  QdDbObject* mEntity = nullptr;
  int32_t mCounter = 0;
  CKelResBuf* mData = nullptr;
  // The holder of the data let go last, kept for the next entity's data: a
  // scan reads the data of every entity through the one wrapper.
  CKelResBuf* mSpareData = nullptr;
  CKelResBuf* NewData();
  int32_t mFlags = 0;
  bool mLastReadFailed = false;
  // The entity's host kinds (KelHostKindsOf): -1 not asked yet. A scan
  // asks several of each entity, whose class stays.
  int32_t mKinds = -1;
  uint32_t Kinds();
  // The storage of a view: its elements and the texts they point at.
  std::vector<QdResBuf> mViewItems;
  std::vector<char> mViewText;
  // The applications laid out and the kind of each of their items, asked
  // of the host once per item.
  std::vector<size_t> mViewApps;
  std::vector<QdValueKind> mViewKinds;
};
