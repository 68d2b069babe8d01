// KEL links: the drawing side's small containers. CKelDIdArray, a growable
// array of host object ids; CKelDEntSel, the owner of one host selection
// set with set algebra, highlighting and the objects that show an entity
// in the current space; CKelDDA, the texts one displayable-attribute
// block reference shows, with that reference's id.
//
// Every walk over a selection set reads its length once and visits the
// indices from the last to the first.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/buffer.h"
#include "kel/core/object.h"

class CKelDIdArray : public CKelObject {
 public:
  explicit CKelDIdArray(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelDIdArray() override;

  // Room for 10 ids on first use (no memory: 2/2, 0), then count 0; the
  // storage stays. 1.
  int Init() override;
  int isA() const override { return kKelDIdArray; }
  int IsKindOf(int id) const override { return id == kKelDIdArray || CKelObject::IsKindOf(id); }
  void Dump() override {}

  // Stores the id at the end, growing by 10 when full (no memory: 2/2, 0
  // and nothing stored). 1.
  int Add(uint32_t id);
  // The id at `index`; 0 when the index is outside 0..count-1.
  int Get(uint32_t* out, int32_t index) const;
  int32_t Count() const { return mCount; }
  int32_t Capacity() const { return mCapacity; }
  // The first index holding `id`, or -1.
  int32_t Find(uint32_t id) const;

 private:
  int Reserve(int32_t capacity);
  uint32_t* mData = nullptr;
  int32_t mCapacity = 0;
  int32_t mCount = 0;
};

class CKelDEntSel : public CKelObject {
 public:
  explicit CKelDEntSel(CKelCSys* sys) : CKelObject(sys) {}
  // Frees the held set.
  ~CKelDEntSel() override;

  int Init() override { return Free(); }
  int isA() const override { return kKelDEntSel; }
  int IsKindOf(int id) const override { return id == kKelDEntSel || CKelObject::IsKindOf(id); }
  void Dump() override;
  // Slot 8: frees the held set and adds every entity of `other`; a null
  // other is 1/1. 0 at the first add that fails.
  virtual int Assign(CKelDEntSel* other);

  // Frees the held set (a refusal: 6/715, 0); the name is cleared either
  // way. 1 when freed or when none was held.
  int Free();
  int Held() const { return mName[0] != 0 || mName[1] != 0; }
  int32_t Count() const;
  int GetItem(int32_t index, int32_t* name) const;
  int GetObjectId(uint32_t* out, int32_t index) const;
  void GetName(int32_t* out) const;
  // Forgets the set without freeing it: the caller owns it now.
  void Detach();
  // Frees the held set and holds `other`'s instead, which holds none
  // afterwards; 0 when the held set could not be freed.
  int Take(CKelDEntSel* other);
  // A new set from the host's selection; 1 when it holds an entity.
  int Select(const char* mode, const double* p1, const double* p2, const QdResBuf* filter);
  // Takes a copy of a host set; 0 when its length cannot be read or an add
  // fails.
  int CopyFrom(const int32_t* set);
  using CKelObject::CopyFrom;
  int AddAll(CKelDEntSel* other);
  int RemoveAll(CKelDEntSel* other);
  int IntersectWith(CKelDEntSel* other);
  // The block references of the current space that show block `blockId`,
  // directly or through nesting, as the held set (1 also when none does).
  int AddBlockInserts(uint32_t blockId);
  // What shows entity `entityId` of block `ownerId` in the current space;
  // 0 when the owner is the other space or the add fails.
  int AddVisible(uint32_t ownerId, uint32_t entityId);
  // What AddVisible reads of the drawing for each object,
  // read once for many objects (nothing of it changes while they are
  // added).
  struct Spaces {
    uint32_t model = 0, paper = 0, current = 0;
  };
  Spaces ReadSpaces();
  int AddVisible(uint32_t ownerId, uint32_t entityId, const Spaces& spaces);
  int Highlight(int32_t mode);
  int EraseAll();
  // Hands a non-empty set to the host as its pick-first set.
  int MakeCurrent();
  // Adds one entity by name (making the set when none is held).
  int AddName(const int32_t* name);
  // Whether the held set contains the entity (0 without a set).
  int Contains(const int32_t* name) const;

 private:
  // Adds every entity of `other`, last to first; 0 at the first failure.
  int AddEach(CKelDEntSel* other);
  int32_t mName[2] = {0, 0};
};

class CKelDDA : public CKelStrList {
 public:
  explicit CKelDDA(CKelCSys* sys) : CKelStrList(sys) {}

  // Clears the id and the texts. 1.
  int Init() override;
  int isA() const override { return kKelDDA; }
  int IsKindOf(int id) const override { return id == kKelDDA || CKelStrList::IsKindOf(id); }
  void Dump() override;

  void SetInsertId(uint32_t id) { mInsertId = id; }
  void GetInsertId(uint32_t* out) const {
    if (out) *out = mInsertId;
  }

 private:
  uint32_t mInsertId = 0;
};
