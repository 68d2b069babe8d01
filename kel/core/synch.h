// KEL core: link synchronisation. A problem list (CKelCSynch) collects the
// differences between what the drawing's LPNs, key rows and links say and
// what the DBMS holds below one node of the environment tree (the nodes'
// Synchronize, synch.cpp); each entry (CKelCSynchEntry) can be checked,
// fixed inside the open KEL operation, highlighted in the drawing and asked
// for the records that explain it.
//
// Kinds: 0 a group header (a node or an LPN), 1 the node does not exist, 2
// a key column of the LPN is missing from the table, 3 a key column no
// longer matches it, 4 registered key values have no table row, 5 a single
// link. Ranks order the groups: a header ranks by its path's level (root 6
// ... table 2), key rows and links rank 1; a group is an entry and every
// following entry of lower rank.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelDEntSel;
class CKelKeyBuf;
class CKelList;
class CKelPath;
class CTavCondList;

class CKelCSynchEntry : public CKelObject {
 public:
  enum : int32_t { kHeader = 0, kMissing = 1, kKeyMissing = 2, kKeyChanged = 3, kNoRow = 4, kLink = 5 };

  explicit CKelCSynchEntry(CKelCSys* sys) : CKelObject(sys) {}
  // Releases everything, as Init.
  ~CKelCSynchEntry() override;

  // Deletes the path, the key values and the diagnostics, frees the text;
  // kind 0, link id -1, not selected. 1.
  int Init() override;
  int isA() const override { return kKelCSynchEntry; }
  int IsKindOf(int id) const override { return id == kKelCSynchEntry || CKelObject::IsKindOf(id); }
  void Dump() override;

  // 6 .. 1 (see the top of the file); 6 for a kind outside 0-5.
  int Rank() const;
  // The text shown for the entry (DBMS character set), or null.
  const char* Text() const { return mText; }
  void SetSelected(int flag) { mSelected = flag ? 1 : 0; }
  int IsSelected() const { return mSelected; }
  // Whether the entry can be fixed: 1 yes, 0 no (a record says why), -1
  // nothing to check (headers).
  int Check();
  // Fixes the problem through the link manager inside the open operation:
  // kinds 1 and 2 erase the LPNs under the path, 3 rebuilds the key
  // description and renews the LPN (or erases it, with the notice 3/2, when
  // no rebuild is possible), 4 marks the key row changed (its links go), 5
  // removes the link. 1 when fixed.
  int Fix();
  // Adds the drawing objects the entry concerns to `selection`. 1.
  int SelectObjects(CKelDEntSel* selection);
  // 1 when the records pending when the entry was made are kept with it.
  int HasDiagnostics() const;
  // Those records copied back into the system object's list: 1. 0 when
  // there are none, or when copying them stopped: the list then holds the
  // condition that stopped it instead.
  int ShowDiagnostics();

  // The fields, as the makers fill them. Setters copy what they are given
  // (SetDiagnostics takes the list over); 1, or 0 with 2/2.
  int32_t Kind() const { return mKind; }
  void SetKind(int32_t kind) { mKind = kind; }
  CKelPath* Path() const { return mPath; }
  int SetPath(const CKelPath* path);
  int32_t LinkId() const { return mLinkId; }
  void SetLinkId(int32_t id) { mLinkId = id; }
  CKelKeyBuf* KeyValues() const { return mKeys; }
  int SetKeyValues(CKelKeyBuf* row);
  int SetText(const char* text);
  CTavCondList* Diagnostics() const { return mDiagnostics; }
  void SetDiagnostics(CTavCondList* list);

 private:
  // The key values while the LPN they are bound to is still the link
  // manager's LPN of the path (a fix may have erased or renewed it); null
  // otherwise.
  CKelKeyBuf* LiveKeys() const;

  int32_t mKind = 0;
  CKelPath* mPath = nullptr;               // owned
  int32_t mLinkId = -1;
  CKelKeyBuf* mKeys = nullptr;             // owned: a copy of a registered key row
  char* mText = nullptr;                   // table family, owned
  CTavCondList* mDiagnostics = nullptr;    // owned
  int32_t mSelected = 0;
};

class CKelCSynch : public CKelObject {
 public:
  explicit CKelCSynch(CKelCSys* sys) : CKelObject(sys) {}
  // Deletes the list and its entries.
  ~CKelCSynch() override;

  // Deletes the old list and makes a new empty one; 0 when out of memory.
  int Init() override;
  int isA() const override { return kKelCSynch; }
  int IsKindOf(int id) const override { return id == kKelCSynch || CKelObject::IsKindOf(id); }
  void Dump() override;

  // 0 without a list.
  int32_t Count() const;
  // Entry `index`, or null.
  CKelCSynchEntry* At(int32_t index) const;
  // 1 when appended (the list owns the entry then); 0 without a list or
  // when it cannot grow (the entry stays the caller's).
  int Append(CKelCSynchEntry* entry);
  // Removes and deletes entry `index`; 1 or 0.
  int RemoveAt(int32_t index);
  // Sets the selected flag of entries first..end-1 (end -1: the count).
  void SelectRange(int flag, int32_t first, int32_t end);
  // The index after the entry's group; Count when the entry is missing.
  int32_t GroupEnd(int32_t index) const;
  // Checks the selected entries of first..end-1 (end -1: the count) in
  // order: a check of 0 ends with 0, one of 1 ends with 1 at once, -1 goes
  // on; the end of the range gives 1. A missing entry: 2/1, 0.
  int CheckGroup(int32_t first, int32_t end);
  // 1 when every entry of first..end-1 existed and was selected and they
  // were all removed; 0 otherwise (nothing removed).
  int RemoveGroupIfAllSelected(int32_t first, int32_t end);
  // Fixes the groups of the selected entries: a selected entry's group is
  // checked and then fixed entry by entry, unselected ones too, and removed
  // when every entry of it was selected. A group whose check fails ends the
  // walk (its records stay); a fix that fails answers 0 at once (what was
  // fixed before stays fixed). Then Prune over the entries walked; 1.
  int FixSelected();
  // Removes, below the groups of first..end-1, the nested groups whose
  // entries are all selected; answers an index (see synch.cpp).
  int32_t Prune(int32_t first, int32_t end);
  // 1 when a selected entry has diagnostics.
  int AnySelectedWithDiagnostics() const;
  // Clears the records, then shows the diagnostics of every selected entry
  // that has some, in list order, stopping at the first that cannot be
  // shown; 1 when all were shown.
  int ShowSelectedDiagnostics();

 private:
  CKelList* mList = nullptr;  // owned, of CKelCSynchEntry
};
