// KEL core: the system object's construction, start and dump.
#include "kel/core/sys.h"

#include <cstring>

#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/msgfile.h"
#include "kel/core/tree.h"
#include "kel/ui/ui.h"
#include "tav/client/clientobj.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"

namespace {
const KelDSysHooks* gDSysHooks = nullptr;
const KelLinkMgrHooks* gLinkMgrHooks = nullptr;
}  // namespace

void CKelCSys::SetDSysHooks(const KelDSysHooks* hooks) { gDSysHooks = hooks; }
void CKelCSys::SetLinkMgrHooks(const KelLinkMgrHooks* hooks) { gLinkMgrHooks = hooks; }

CKelCSys::CKelCSys(CKelCSys*) : CKelErrList(nullptr) {
  // The base is constructed with null, so mSys is pointed here before the members are made from
  // this object.
  mSys = this;
  mMsgFile = new CKelMsgFile(this);
  if (mMsgFile) mDbSys = new CKelDbSys(this);
  if (gDSysHooks && gDSysHooks->make && gDSysHooks->destroy) {
    mDSys = gDSysHooks->make(this);
    // The deleter itself is copied, so a later SetDSysHooks(nullptr) does not stop the destructor
    // from destroying mDSys.
    mDSysDestroy = gDSysHooks->destroy;
  }
  if (gLinkMgrHooks && gLinkMgrHooks->make && gLinkMgrHooks->init && gLinkMgrHooks->destroy) {
    mLinkMgr = gLinkMgrHooks->make(this);
    // Here the hook table is kept, not its functions: it has to outlive this object, because Init
    // and the destructor call through it.
    mLinkMgrHooks = gLinkMgrHooks;
  }
  if (mDbSys) mApi = new CKelApi(this);
  if (mApi) mUi = new CKelUi(this);
}

CKelCSys::~CKelCSys() {
  // The database manager goes first: its sessions roll back and disconnect.
  delete mDbSys;
  mDbSys = nullptr;
  if (mDSys && mDSysDestroy) mDSysDestroy(mDSys);
  mDSys = nullptr;
  delete mApi;
  mApi = nullptr;
  delete mUi;
  mUi = nullptr;
  if (mLinkMgr && mLinkMgrHooks) mLinkMgrHooks->destroy(mLinkMgr);
  mLinkMgr = nullptr;
  delete mCurrentDO;
  mCurrentDO = nullptr;
  delete mWorkPath;
  mWorkPath = nullptr;
  KelTableFree(mTavVersion);
  // Made first, the message file is the last member to go.
  delete mMsgFile;
}

int CKelCSys::Init() {
  if (CKelErrList::Init() != 1) return 0;
  if (!mMsgFile || mMsgFile->Init() != 1) return 0;
  if (!mDbSys || mDbSys->Init() != 1) return 0;
  // mLinkMgr and mLinkMgrHooks are set together, so the one test covers both. Having no link
  // manager is no failure.
  if (mLinkMgr && mLinkMgrHooks->init(mLinkMgr) != 1) return 0;
  if (!mApi || mApi->Init() != 1 || !mUi || mUi->Init() != 1) return 0;
  if (!mWorkPath) mWorkPath = new CKelPath(this);
  if (!mWorkPath) return PostError(2, 2, nullptr), 0;
  KelTableFree(mTavVersion);
  mTavVersion = nullptr;
  // A condition raised by the library is caught here and becomes a record of this error list and a
  // 0 result.
  const int ok = TavTry(
      [&] {
        CTavUcStr version;
        CTavClientObj::GetVersion(&version);
        const int32_t n = version.MbLength(TavAsciiCharSet());
        // One byte more than the measured length, for the terminator: a text of 5 bytes gets 6,
        // and ToMb is told the same size.
        mTavVersion = static_cast<char*>(KelTableAlloc(static_cast<size_t>(n) + 1));
        if (!mTavVersion) return PostError(2, 2, nullptr), 0;
        version.ToMb(mTavVersion, n + 1, TavAsciiCharSet());
        return 1;
      },
      [&](TavConditionCode code) {
        TakeRaised(code);
        return 0;
      });
  if (ok != 1) return 0;
  Reset();
  // Reset returns nothing, and it clears the records too, so a root node that could not be made
  // shows only as a null mCurrentDO.
  return mCurrentDO ? 1 : 0;
}

void CKelCSys::Dump() {
  KelPrint("\nCKelCSys::\nThe current DO ");
  if (mCurrentDO) mCurrentDO->Dump();
  else KelPrint("\nUnknown");
}

const char* CKelCSys::KelVersionText() { return "Korveld SQL Environment VM2.043"; }
