// KEL core: the LPN table record class.
#include "kel/core/lpnrecord.h"

#include "kel/core/host.h"

namespace {
QdRxClass* gLpnRecordClass = nullptr;

QdRxObject* NewLpnRecord() { return new CKelDLPNTableRecord; }
}  // namespace

int CKelDLPNTableRecord::PutXData(const QdResBuf* chain) {
  if (!chain) return 0;
  return setExtendedData(chain) == kQdOk ? 1 : 0;
}

QdResBuf* CKelDLPNTableRecord::GetXData() const { return extendedData(nullptr); }

QdRxClass* KelCreateLpnRecordClass() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->createClassRecord) return gLpnRecordClass;
  // The host makes a record once per name and answers it from then on.
  gLpnRecordClass = h->createClassRecord(CKelDLPNTableRecord::kClassName, "QdDbObject", 0, NewLpnRecord,
                                         CKelDLPNTableRecord::kFileClass, CKelDLPNTableRecord::kAppName);
  return gLpnRecordClass;
}

QdRxClass* KelLpnRecordClass() { return gLpnRecordClass; }

void KelForgetLpnRecordClass() { gLpnRecordClass = nullptr; }
