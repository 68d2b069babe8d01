// KEL links: link keys. A link names its row by the values of the row's key
// columns as they were when the link was made. CKelKeyDsc is the ordered
// list of an LPN's key columns; CKelKeyVal holds the packed values of one
// row (reals 8 bytes, longs 4, texts with their zero byte, one after the
// other in key order, no header, no gaps); CKelKeyBuf is a row as the link
// machinery sees it: the values, the LPN that interprets them and the id
// set in the link tables that lists the row's links.
//
// Packed values come from drawings: every walk over them stays inside the
// buffer, and a value cut by the end (a text without its zero byte, a
// number short of its bytes) is never read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/include/qdhost.h"
#include "kel/core/buffer.h"
#include "kel/core/object.h"

class CKelColDsc;
class CKelDEntSel;
class CKelDRecord;
class CKelKeyVal;
class CKelList;
class CKelLPN;
class CKelLinkSet;
class CKelStrList;

class CKelKeyDsc : public CKelObject {
 public:
  explicit CKelKeyDsc(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelKeyDsc() override;

  // Deletes the column list; count 0. 1.
  int Init() override;
  int isA() const override { return kKelKeyDsc; }
  int IsKindOf(int id) const override { return id == kKelKeyDsc; }
  // A new description filled by Assign; null on failure (2/2 without
  // memory, 1/1 when the copy fails).
  CKelObject* Clone() override;
  void Dump() override {}

  // Takes the other description's count and a clone of its column list
  // (the previous list is deleted first). 0 with 1/1 for null, another
  // class, a description without list or a failed clone.
  virtual int Assign(CKelObject* other);
  // Takes `list` (a CKelList of CKelColDsc) as the key when every element
  // is a descriptor with a name and a usable result type; the list then
  // belongs to the description. 0 without a record for a null or empty
  // list; 0 with 9/1002 at the first unusable element (the description
  // stays empty and the list stays the caller's).
  virtual int SetColumns(CKelList* list);

  // The first buffer size for a row: 8 per real, 4 per long, per text its
  // precision + 1 (10 for precision 0, halved above 10). Another type adds
  // nothing and posts 9/1005.
  int32_t PackedSize();
  // The stored size of `value` in `column`: 8, 4 or text length + 1; 0
  // with 9/1005 for another type.
  int32_t ValueSize(const void* value, CKelColDsc* column);
  // The address of the value of column `index` inside `data` (`size`
  // bytes), with its stored size and result type; null when the index is
  // not below the count, the data is null, or a value up to it does not
  // lie whole inside the data.
  const char* ValueAt(int index, const char* data, int32_t size, int32_t* valueSize, int* type);
  // Widens each text column to the length + 1 of its value in `row`. 1;
  // 0 for a null row.
  int WidenStringColumns(CKelKeyVal* row);

  int32_t Count() const { return mCount; }
  CKelList* Columns() const { return mColumns; }
  // Gives the column list back without deleting it (the description is
  // then empty).
  CKelList* ReleaseColumns() {
    CKelList* list = mColumns;
    mColumns = nullptr;
    mCount = 0;
    return list;
  }
  // Column i, or null.
  CKelColDsc* Column(int i) const;

 private:
  int32_t mCount = 0;
  CKelList* mColumns = nullptr;
};

class CKelKeyVal : public CKelBuffer {
 public:
  explicit CKelKeyVal(CKelCSys* sys) : CKelBuffer(sys) {}

  int isA() const override { return kKelKeyVal; }
  int IsKindOf(int id) const override { return id == kKelKeyVal || CKelBuffer::IsKindOf(id); }
  CKelObject* Clone() override { return nullptr; }
  void Dump() override {}

  // -1, 0 or 1, column by column: numbers by their bytes from the lowest
  // address up (unsigned), texts byte by byte up to their zero. 0 when
  // either side has no data. A value that does not lie whole inside its
  // buffer sorts before every whole one, and two such are equal.
  virtual int CompareValues(CKelKeyVal* other, CKelKeyDsc* dsc);
  // Appends to `out` a key whose byte order (unsigned) is CompareValues'
  // order under `dsc`, equal keys for values it finds equal: per column a
  // byte 1 and the value's stored bytes, or a byte 0 for a value not whole
  // inside the buffer, which ends the key. False without data or
  // description (CompareValues then finds every row equal).
  bool OrderKey(CKelKeyDsc* dsc, std::string* out) const;
  // CompareValues with the result types of the description's columns
  // read before (`types`, one per column).
  int CompareValuesOfTypes(const CKelKeyVal& other, const std::vector<int>& types) const;
  // A hash of the bytes OrderKey puts in the key under those types: equal
  // for values CompareValues finds equal. False without data.
  bool HashValues(const std::vector<int>& types, uint64_t* hash) const;

  // The description's ValueAt over this buffer.
  const char* ValueAt(int index, CKelKeyDsc* dsc, int32_t* valueSize, int* type);
  // Stores one value at its place, growing the buffer to exactly what it
  // needs. Checks in order: allocated (9/1046), a description (9/1049), a
  // value (9/1047), the index below the count (9/1048), a column at the
  // index (9/1049). The buffer stays as it was on failure.
  int PutValueAt(int index, CKelKeyDsc* dsc, const void* value);
  // Puts every value of this buffer into `target` under `targetDsc`; a
  // long going into a real column becomes a real. 1; 0 when a value
  // cannot be read or put.
  int ConvertInto(CKelKeyDsc* dsc, CKelKeyVal* target, CKelKeyDsc* targetDsc);
};

// A row: packed values bound to their LPN, a state word kept by the LPN,
// and the id set of the row's links (owned: released with the row).
class CKelKeyBuf : public CKelKeyVal {
 public:
  explicit CKelKeyBuf(CKelCSys* sys) : CKelKeyVal(sys) {}
  ~CKelKeyBuf() override;

  // State 0, the id set emptied (kept), unbound, data freed. 1.
  int Init() override;
  int isA() const override { return kKelKeyBuf; }
  int IsKindOf(int id) const override { return id == kKelKeyBuf || CKelKeyVal::IsKindOf(id); }
  // A new row filled by CopyRow; null when that fails (2/2 without memory).
  CKelObject* Clone() override;
  // -2 for null; else the values compared under this row's LPN's key (the
  // other's when this row is unbound).
  int Compare(CKelObject* other) override;
  void Dump() override {}
  // Bound to a valid LPN, with an id set and allocated data.
  int IsValid() const override;

  // Becomes a copy of `other` (values, state, LPN) with its own id set
  // holding the same link ids. 0 for this row itself.
  virtual int CopyRow(CKelKeyBuf* other);

  // Empties the row and binds it to `lpn` (9/1050 when missing or not
  // valid). Without a source the buffer gets the LPN's packed size; with
  // one (a link record) its packed values are copied column by column
  // under the LPN's key columns (9/1048 when they are cut or too few).
  int Bind(CKelLPN* lpn, CKelDRecord* source);
  int PutValue(int index, const void* value);
  // The packed value of column `index`; null when unbound or out of range.
  const char* GetValue(int index);
  // The key column list of the bound LPN; null when unbound.
  CKelList* GetKeyColumns() const;
  // A new row for another layout of the same key, bound to `target`;
  // null when this row is not valid (9/1046) or a description is missing.
  CKelKeyBuf* ConvertRow(CKelKeyDsc* from, CKelKeyDsc* to, CKelLPN* target);

  int32_t State() const { return mState; }
  // A state 3 or 12 is noted with the bound LPN, whose next commit or
  // rollback settles it.
  void SetState(int32_t state);
  CKelLPN* Lpn() const { return mLpn; }
  void SetLpn(CKelLPN* lpn) {
    mLpn = lpn;
    Stamp();
  }
  int32_t Entry() const { return mEntry; }
  void SetEntry(int32_t set) {
    mEntry = set;
    Stamp();
  }
  // Set by the link tables when an entry is given this row's address; a
  // row never named (a probe bound only to be looked up) goes without the
  // walk over every entry that makes the others forget it.
  void NoteNamed() { mNamed = true; }

  // Link operations of the row (rowlinks.cpp). Links added here have kind
  // 1 unless said; the ids go into the row's id set.
  int32_t GetLinkCount();
  int32_t AddLink(uint32_t holder, int32_t kind, int32_t recordNumber, int reuse);
  int32_t AddDALink(uint32_t holder, CKelStrList* names, int32_t recordNumber);
  int LinkSelection(const int32_t* selection);
  CKelDEntSel* ToEntSel();
  int RemoveLink(int32_t linkId);
  int RemoveAllLinks();
  int32_t DuplicateLinks();
  int PruneLinks();
  int IsUpdatable(int report);
  int32_t MoveLinks(CKelKeyBuf* source, CKelStrList* names, CKelStrList* values, CKelLinkSet* links);
  // Moves every link of the set that was not read in check mode onto this
  // row (those read in check mode leave the set). 0 when a link could not
  // be moved.
  int RebindLinks();
  int EraseLocalLinks();
  int DetachLinks();
  int SplitByBlock(CKelLPN* lpn, uint32_t block, int keep);
  int SplitCheckLinks(CKelLPN* lpn, uint32_t block);

 private:
  // The clone of this row registered with `lpn` that SplitByBlock and
  // SplitCheckLinks move links to; null on failure.
  CKelKeyBuf* RegisteredClone(CKelLPN* lpn);

  // The manager's generation of mLpn and mEntry: a row that outlives a
  // reset of the manager (a copy held across another drawing's start)
  // lets go of both without touching the new tables.
  void Stamp();
  bool Current() const;
  // Forgets mLpn and mEntry when they belong to an older generation.
  void DropStale();
  void BytesChanging() override;

  int32_t mState = 0;
  CKelLPN* mLpn = nullptr;
  int32_t mEntry = -1;
  bool mNamed = false;
  uint32_t mGeneration = 0;
  // The LPN whose next commit or rollback settles this row (it was given
  // state 3 or 12 in that LPN's list), and the row's place in its list of
  // such rows; kept by the LPN.
  friend class CKelLPN;
  CKelLPN* mPendingLpn = nullptr;
  int32_t mPendingAt = -1;
};
