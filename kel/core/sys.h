// KEL core: the system object, one per loaded module. It is the error list
// of the module (CKelErrList), owns the message file and holds the slots of
// the members that the module's other parts fill in: database manager,
// drawing-side system object, programming-interface object, command
// context, link manager, current DO and working path (null until the parts
// that make them exist).
#pragma once

#include "kel/core/errlist.h"

class CKelCRoot;
class CKelPath;

// How the system object reaches its drawing-side object, which lives in a
// library kel_core does not link: the drawing side installs a maker and a
// deleter, and every system object made afterwards makes its CKelDSys
// through them (mDSys stays null without them).
struct KelDSysHooks {
  CKelDSys* (*make)(CKelCSys* sys);
  void (*destroy)(CKelDSys* dsys);
};

// The same for the link manager, which lives in the same library as the
// drawing side: made after the drawing side, initialised by Init, deleted
// before the drawing side.
struct KelLinkMgrHooks {
  CKelLinkMgr* (*make)(CKelCSys* sys);
  int (*init)(CKelLinkMgr* mgr);
  void (*destroy)(CKelLinkMgr* mgr);
};

class CKelCSys : public CKelErrList {
 public:
  // Keeps the hooks (null forgets them); not owned.
  static void SetDSysHooks(const KelDSysHooks* hooks);
  static void SetLinkMgrHooks(const KelLinkMgrHooks* hooks);

  // The error list part, then the message file (left null when the host
  // refuses the memory: Init then fails). `sys` is ignored: the system
  // object is its own system object.
  explicit CKelCSys(CKelCSys* sys = nullptr);
  ~CKelCSys() override;

  // The error list, the message file (a missing kelloc.xmx fails), the
  // library version text, the link manager's first Init; 1 or 0.
  int Init() override;
  int isA() const override { return kKelCSys; }
  int IsKindOf(int id) const override { return id == kKelCSys || CKelErrList::IsKindOf(id); }
  // "\nCKelCSys::\nThe current DO " and the current DO's dump, or
  // "\nUnknown" when there is none.
  void Dump() override;
  CKelMsgFile* GetMsgFile() const override { return mMsgFile; }

  // The module's version text.
  static const char* KelVersionText();
  // The TAV library's version text in host form (null before Init).
  const char* TavVersionText() const { return mTavVersion; }
  int IsIdle() const { return mInOperation == 0; }

  CKelDbSys* mDbSys = nullptr;
  CKelDSys* mDSys = nullptr;
  CKelApi* mApi = nullptr;
  CKelUi* mUi = nullptr;
  CKelLinkMgr* mLinkMgr = nullptr;
  CKelMsgFile* mMsgFile = nullptr;
  CKelCRoot* mCurrentDO = nullptr;
  CKelPath* mWorkPath = nullptr;
  char* mTavVersion = nullptr;  // table family, owned
  void (*mDSysDestroy)(CKelDSys*) = nullptr;  // how mDSys goes
  const KelLinkMgrHooks* mLinkMgrHooks = nullptr;  // how mLinkMgr starts and goes
  int mInOperation = 0;
};
