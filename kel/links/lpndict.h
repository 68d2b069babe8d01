// KEL links: CKelDLpnDict, the holder of one drawing's "KELLPNDictionary":
// the host dictionary in the named-object dictionary that keeps one LPN
// table record (CKelDLPNTableRecord) per link path name, keyed by the
// name in host text, each carrying the LPN's DO record as extended data.
// Every operation opens and closes the host objects it uses.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

class CKelDRecord;

class CKelDLpnDict : public CKelObject {
 public:
  explicit CKelDLpnDict(CKelCSys* sys) : CKelObject(sys) {}

  // Forgets the database. 1.
  int Init() override {
    mDatabase = nullptr;
    return 1;
  }
  int isA() const override { return kKelDLpnDict; }
  int IsKindOf(int id) const override { return id == kKelDLpnDict || CKelObject::IsKindOf(id); }
  void Dump() override {}

  int Attach(QdDbDatabase* db);
  QdDbDatabase* Database() const { return mDatabase; }
  // The id of "KELLPNDictionary" into *out (0 when missing and not made).
  void OpenOrCreate(uint32_t* out, int create);
  // The record object's id (an existing one of that name is answered
  // unchanged), 0 on failure. For the current drawing the new object is
  // watched; elsewhere it is added before its data is set.
  uint32_t CreateRecord(const char* name, CKelDRecord* record);
  uint32_t CreateRecordElsewhere(const char* name, CKelDRecord* record);
  uint32_t RenameRecord(uint32_t id, const char* name, CKelDRecord* record);
  uint32_t EraseRecord(const char* name);
  int Exists(const char* name);
  // Opens object `id` and keeps it only when it is a host dictionary (46
  // otherwise); the host's status.
  int32_t OpenDictionary(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);

 private:
  uint32_t Create(const char* name, CKelDRecord* record, bool current);
  QdDbDatabase* mDatabase = nullptr;
};
