// KEL core: CKelDLPNTableRecord, the host database object that stands for
// one link path name record in the drawing. It holds no data of its own:
// the LPN's record travels as the object's extended data. Its run-time
// class record ("CKelDLPNTableRecord", parent "QdDbObject", file class
// "OBJECT_PTR", application "\"KEL-LPNTableRecord\"") is made through the
// host once and kept; the accessor lets callers test host objects for it.
#pragma once

#include "host/include/qdhost.h"

class CKelDLPNTableRecord : public QdDbObject {
 public:
  static constexpr const char* kClassName = "CKelDLPNTableRecord";
  static constexpr const char* kFileClass = "OBJECT_PTR";
  static constexpr const char* kAppName = "\"KEL-LPNTableRecord\"";

  const char* className() const override { return kClassName; }
  // The host stores the chain (the object open for write): 1 when it did,
  // 0 for a null chain or when it refused.
  int PutXData(const QdResBuf* chain);
  // A new chain of the object's extended data of every application (the
  // caller releases it), or null.
  QdResBuf* GetXData() const;
};

// The class record, made through the host's table when it is not made yet
// (the host answers the record it has for the name); null without a host.
QdRxClass* KelCreateLpnRecordClass();
// The record kept by KelCreateLpnRecordClass, or null before and after
// KelForgetLpnRecordClass.
QdRxClass* KelLpnRecordClass();
// Forgets the record when the module unloads: the host drops it then, and
// a module loaded again (its image may have stayed mapped, its variables
// kept) must make it anew, or the drawing's records stay of an unknown class.
void KelForgetLpnRecordClass();
