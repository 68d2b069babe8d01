// KEL links: CKelLink, the working copy through which commands and the
// programming interface read, create, change and remove one link. It holds
// the link's fields itself, is filled from the link tables by link id and
// writes its changes back through the tables, so they take part in the
// open KEL operation; the drawing is written at the commit.
//
// Ownership: a link that is not in the tables owns its row and attribute
// list; a stored link owns only a replacement row set by SetRow (state bit
// 4) until the update registers it. Everything else belongs to the LPN.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelKeyBuf;
class CKelStrList;

class CKelLink : public CKelObject {
 public:
  // State bits.
  static constexpr int16_t kStored = 1;
  static constexpr int16_t kChanged = 2;
  static constexpr int16_t kNewRow = 4;
  static constexpr int16_t kNewHolder = 8;
  static constexpr int16_t kNewWord = 0x80;

  explicit CKelLink(CKelCSys* sys) : CKelObject(sys) { CKelLink::Init(); }
  ~CKelLink() override;
  CKelLink(const CKelLink&) = delete;
  CKelLink& operator=(const CKelLink&) = delete;

  // Releases what the link owns; kind 0, id -1, no row or list, holder 0,
  // word 0, state 0. 1.
  int Init() override;
  int isA() const override { return kKelLink; }
  int IsKindOf(int id) const override { return id == kKelLink ? 1 : 0; }
  // A new link filled by Assign; null after 2/2.
  CKelObject* Clone() override;
  void Dump() override {}
  // Copies another link's fields. A row or list the other owns is copied
  // (each copy owns its own); those of the LPN are shared. 1.
  virtual int Assign(CKelObject* other);
  virtual int LoadByObject(uint32_t holder);
  virtual int LoadByEntityName(const int32_t* name);
  virtual int SetKind(int32_t kind);
  virtual int Load(int32_t linkId);
  virtual int Create();
  // `texts` (one value per attribute column) stay the caller's.
  virtual int Update(CKelStrList* texts);
  virtual int Remove();

  int IsValid() const;
  // The row is taken over (see Ownership).
  int SetRow(CKelKeyBuf* row);
  int SetObject(uint32_t holder);
  int SetObjectByName(const int32_t* name);
  int SetLinkWord(uint32_t word);
  // The list is taken over by a link that is not stored.
  int SetAttributeNames(CKelObject* list);
  // The holder's entity name: 1, the name {0, 0} when the host cannot
  // convert the holder's id. No holder: 9/1039 and 0; a null out: 0.
  int GetEntityName(int32_t* name);
  int CheckObject(int flag);
  int GetBlockId(uint32_t* out);
  // A new host text the caller frees (KelTextFree), or null.
  char* GetBlockName();
  uint32_t GetLinkWord() const { return mWord; }

  int32_t Kind() const { return mKind; }
  int16_t State() const { return mState; }
  int32_t LinkId() const { return mLinkId; }
  uint32_t Holder() const { return mHolder; }
  CKelKeyBuf* Row() const { return mRow; }
  CKelStrList* AttributeNames() const { return mNames; }

 private:
  bool InTables() const { return mLinkId != -1 || (mState & kStored); }
  bool OwnsRow() const { return !InTables() || (mState & kNewRow); }
  bool OwnsNames() const { return !InTables(); }
  int Refuse(int code, int message);
  // The row registered with its LPN (an equal registered row replaces
  // it); false when it cannot be registered.
  bool RegisterRow();

  int32_t mKind = 0;
  int16_t mState = 0;
  int32_t mLinkId = -1;
  uint32_t mHolder = 0;
  CKelKeyBuf* mRow = nullptr;
  CKelStrList* mNames = nullptr;
  uint32_t mWord = 0;
};
