// KEL core: the object root's slots and accessors.
#include "kel/core/object.h"

#include "kel/core/host.h"
#include "kel/core/msgfile.h"
#include "kel/core/sys.h"

CKelObject::~CKelObject() = default;

int CKelObject::IsKindOf(int) const { return 0; }

CKelObject* CKelObject::Clone() { return nullptr; }

int CKelObject::CopyFrom(CKelObject*) { return 1; }

// The root has no order of its own: 0 comes back for a null or a foreign object too, so a class
// whose order matters must override this.
int CKelObject::Compare(CKelObject*) { return 0; }

void* CKelObject::operator new(size_t size) noexcept { return KelObjectAlloc(size); }

void CKelObject::operator delete(void* block) noexcept { KelObjectFree(block); }

CKelLinkMgr* CKelObject::GetLinkMgr() const { return mSys ? mSys->mLinkMgr : nullptr; }
CKelDbSys* CKelObject::GetDbSys() const { return mSys ? mSys->mDbSys : nullptr; }
CKelDSys* CKelObject::GetDSys() const { return mSys ? mSys->mDSys : nullptr; }
CKelApi* CKelObject::GetApi() const { return mSys ? mSys->mApi : nullptr; }
CKelUi* CKelObject::GetUi() const { return mSys ? mSys->mUi : nullptr; }

// The system object is itself an error list; without one the answer is null.
CKelErrList* CKelObject::ErrorTarget() const { return mSys; }

const char* CKelObject::Message(int group, int number) const {
  // Group -1 is answered before the file is touched, so the text of the previous lookup stays in
  // the shared buffer.
  if (!mSys || group == -1) return kKelNoMessage;
  CKelMsgFile* file = mSys->GetMsgFile();
  return file ? file->GetText(group, number) : kKelNoMessage;
}
