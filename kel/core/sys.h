// KEL core: the system object, one per loaded module. It is the error list
// of the module (CKelErrList), owns its members (message file, database
// manager, drawing-side system object, link manager, programming-interface
// object, command context), keeps the current DO (a node of the
// environment tree) and brackets every command and programming-interface
// call as one operation over every session and the drawing.
#pragma once

#include "kel/core/errlist.h"

class CKelCRoot;
class CKelDbRow;
class CKelKeyBuf;
class CKelList;
class CKelPath;
class QdDbDatabase;

// How the system object makes its drawing-side object, which only a
// program that installs the drawing side has: it installs a maker and a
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

  // The error list part, then the message file, the database manager, the
  // drawing side and link manager (by the hooks), the programming-interface
  // object and the command context, stopping at the first the host refuses
  // (Init then fails). `sys` is ignored: the system
  // object is its own system object.
  explicit CKelCSys(CKelCSys* sys = nullptr);
  ~CKelCSys() override;

  // In this order: the error list, the message file (a missing kelloc.xmx
  // fails), the database manager, the link manager, the programming-
  // interface object, the command context, the working path, the library
  // version text in "ascii"; then Reset (a root node current). 1 or 0.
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

  // The operation bracket: one transaction over every session and the
  // drawing. Begin fails (2/1) while one is open; commit and abort answer 0
  // when none is. A commit keeps the operation's records only when it
  // succeeded and added none; else only the commit's (or abort's) remain.
  int BeginOperation();
  int CommitOperation();
  int AbortOperation();

  // Forgets the current DO and the working path, makes a root node current
  // and clears the records.
  void Reset();
  CKelCRoot* CurrentDO() const { return mCurrentDO; }
  // The path (null: the root) made the current DO; 1 or 0.
  int SetCurrentDO(const CKelPath* path);
  int ResetCurrentDO() {
    SetCurrentDO(nullptr);
    return 1;
  }
  // 1 complete enough for its DBMS, 0 not (records posted), -1 cannot be
  // told without a session.
  int CheckPath(const CKelPath* path);
  int HasSession(const CKelPath* path);

  // Paths one level below `path` (new list, or null); see the README.
  CKelList* ListChildren(const CKelPath* path, int level, int wanted, int required, int* fromDrawingOnly);
  CKelList* ListLPNs(const CKelPath* path);
  int EraseLPNs(const CKelPath* pattern);
  // The LPN's links move to the new name.
  int RenameLPN(CKelPath* path, const char* newName) { return RenameLPN(path, newName, 1); }
  // `withLinks` 0: the links are deleted instead of moved.
  int RenameLPN(CKelPath* path, const char* newName, int withLinks);
  // The first row of the table matching the key row (new), or null.
  CKelDbRow* ReadRow(const CKelPath* table, CKelList* columns, CKelDbRow* keyRow);
  // ReadRow of every column, as the commands name it.
  CKelDbRow* FetchRow(const CKelPath* table, CKelDbRow* keyRow) { return ReadRow(table, nullptr, keyRow); }

  // Key values of a bound key buffer and the columns of a row.
  static int KelRowFromKeyValues(CKelDbRow* row, CKelKeyBuf* keys, int n);
  static int KeyValuesFromRow(CKelDbRow* row, CKelKeyBuf* keys);
  // KeyValuesFromRow from the row's columns `from[0..count-1]` (the key's
  // columns in key order).
  static int KeyValuesFromColumns(CKelDbRow* row, const int32_t* from, int32_t count, CKelKeyBuf* keys);
  // 0 equal, -1 different, -2 not comparable.
  static int CompareKeyValuesWithRow(CKelDbRow* row, CKelKeyBuf* keys);

  // Drawing handlers of the host binding.
  int AttachDrawing(QdDbDatabase* db);
  int DetachDrawing();
  // `own` 1: a DO record of the current drawing's LPN dictionary, whose
  // LPN keeps its table record.
  int RegisterDrawingRecord(CKelObject* record, int own);

  CKelDbSys* mDbSys = nullptr;
  CKelDSys* mDSys = nullptr;
  CKelApi* mApi = nullptr;
  CKelUi* mUi = nullptr;
  CKelLinkMgr* mLinkMgr = nullptr;
  CKelMsgFile* mMsgFile = nullptr;
  CKelCRoot* mCurrentDO = nullptr;
  CKelPath* mWorkPath = nullptr;
  char* mTavVersion = nullptr;  // table family, owned
  // The levels' node for a path's level (2/2 when out of memory).
  CKelCRoot* NewNode(int level);
  // Registers one DO of a drawing record (`recordId`: its LPN table record
  // in the current drawing, 0 for a record read elsewhere); 1 or 0.
  int RegisterDo(CKelObject* record, uint32_t recordId = 0);
  // Keeps or drops the operation's own records after a commit or abort.
  void SettleRecords(CTavCondList* own, int result);

  void (*mDSysDestroy)(CKelDSys*) = nullptr;  // how mDSys goes
  const KelLinkMgrHooks* mLinkMgrHooks = nullptr;  // how mLinkMgr starts and goes
  int mInOperation = 0;
};
