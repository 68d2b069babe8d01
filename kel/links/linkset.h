// KEL links: link sets. A link set is an id set of the link tables that
// programs receive as a small integer and hand back; CKelLinkSet is the
// handle through which every operation on it is made and holds only the
// set id. The set belongs to the tables: destroying a handle leaves it in
// place until Free releases it or the tables are cleared. CKelLinkSetEx is
// a handle on a set built from picked entities that remembers how many
// links each entity gave (the set's ids lie in entity order).
//
// Positions are 0-based positions in the set, holes skipped.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelDEntSel;
class CKelKeyBuf;
class CKelLPN;
class CKelLinkMgr;
class CKelList;
class CKelPath;
class CKelResBuf;

class CKelLinkSet : public CKelObject {
 public:
  explicit CKelLinkSet(CKelCSys* sys) : CKelObject(sys) {}
  // Leaves the set in the tables.
  ~CKelLinkSet() override = default;

  // Forgets the set id (the set stays). 1.
  int Init() override { return Reset(); }
  virtual int Reset();
  int isA() const override { return kKelLinkSet; }
  int IsKindOf(int id) const override { return id == kKelLinkSet; }
  // A new handle on the same set; null without memory.
  CKelObject* Clone() override;
  // -2 for null, another count, or a link this set holds and the other
  // lacks; 0 for the same links in any order.
  int Compare(CKelObject* other) override;
  void Dump() override {}

  virtual int CreateForEntities(CKelResBuf* names, CKelPath* path);
  // Takes the other handle's set id (both name the same set). 1; 0 when
  // `other` is no link set.
  virtual int Assign(CKelObject* other);
  virtual int32_t Prune();
  virtual int32_t Count();
  virtual int DeleteAt(int32_t position);
  virtual int32_t Get(int32_t position);
  virtual int Subtract(CKelLinkSet* other);
  virtual int ItemCount(int) { return 0; }
  virtual int SetCurrentItem(int32_t) { return 0; }
  virtual int SetItemMode(int) { return 0; }
  virtual int GetItemMode() { return 0; }

  // Making a set: the previous id is forgotten (not released); 1 when a
  // set results.
  int Attach(int32_t set);
  int CreateForObject(uint32_t holder);
  int CreateForSelection(const int32_t* selection);
  int CreateForEntSel(CKelDEntSel* selection);
  int CreateForIdList(const uint32_t* ids);
  int CreateForLpn(CKelLPN* lpn);
  int CreateForRow(CKelKeyBuf* row);
  int CreateForBlock(uint32_t block);
  int CreateForLinkWord(uint32_t word);
  int CreateForKind(int32_t kind);
  // The target gets a new set with this set's links through an LPN equal
  // to the path (and the ids without visible entry); its count, -1 on
  // failure.
  int32_t CreateForPath(CKelPath* path, CKelLinkSet* target);

  // Reading.
  int32_t IndexOf(int32_t linkId);
  CKelList* GetLpnPaths();
  CKelResBuf* GetBlockNames();
  CKelDEntSel* ToEntSel();
  int IsUpdatable(int report);

  // Changing.
  int Add(int32_t linkId);
  int Remove(int32_t linkId);
  int Unite(CKelLinkSet* other, int append);
  int Intersect(CKelLinkSet* other);
  int32_t IntersectRow(CKelKeyBuf* row);
  int32_t FilterByPath(CKelPath* path);
  int32_t KeepHolder(uint32_t holder);
  int32_t KeepInSelection(const int32_t* selection);
  int32_t KeepKind(int32_t kind);
  int32_t KeepBlock(uint32_t block);
  int32_t KeepLinkWord(uint32_t word);
  int32_t KeepValidObjects();
  int Clear();
  int Free();
  int EraseLinks();
  int RestoreLinks();

  int32_t SetId() const { return mSet; }

 protected:
  CKelLinkMgr* Mgr() const;
  // Takes a set the tables answered (-1: none). 1 when one was given.
  int Take(int32_t set);
  // Removes every link `keep` refuses, walking by position; the count.
  template <class Keep>
  int32_t KeepOnly(Keep keep);

  int32_t mSet = -1;
};

class CKelLinkSetEx : public CKelLinkSet {
 public:
  explicit CKelLinkSetEx(CKelCSys* sys) : CKelLinkSet(sys) {}
  // Deletes the items and releases the set.
  ~CKelLinkSetEx() override;

  // The same without destroying the handle. 1.
  int Init() override;
  int isA() const override { return kKelLinkSetEx; }
  int IsKindOf(int id) const override { return id == kKelLinkSetEx || CKelLinkSet::IsKindOf(id); }

  int CreateForEntities(CKelResBuf* names, CKelPath* path) override;
  int32_t Count() override;
  int DeleteAt(int32_t position) override;
  int32_t Get(int32_t position) override;
  int Subtract(CKelLinkSet* other) override;
  int ItemCount(int which) override { return which == 1 ? mCurrent : mItemCount; }
  int SetCurrentItem(int32_t index) override;
  int SetItemMode(int mode) override;
  int GetItemMode() override { return mMode; }
  // The item's type name or referenced block name (host text); null for
  // an index not below the item count.
  virtual const char* ItemTypeName(int32_t index);
  virtual const char* ItemBlockName(int32_t index);

  // The link count of item i (tests and the link browser).
  int32_t ItemLinks(int32_t i) const { return i >= 0 && i < mItemCount ? mItems[i].links : -1; }

 private:
  struct Item {
    int32_t links;
    uint32_t id;
    char* typeName;   // host text
    char* blockName;  // host text
  };
  void DropItems();
  // The set position of position `position` of the addressed links; -1
  // when it is not below Count.
  int32_t SetPosition(int32_t position) const;

  Item* mItems = nullptr;
  int32_t mItemCount = 0;
  int32_t mCurrent = 0;
  int mMode = 0;
};
