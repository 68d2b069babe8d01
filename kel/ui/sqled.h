// KEL commands: KELSQLED, the SQL editor. The user types SQL or native
// statements, or names a statement file, and they run as typed on the
// session of the environment of the current DO; a SELECT opens a cursor
// that the cursor browser shows. The editor also sets the session's
// isolation level and access mode, its autocommit flag, and commits or
// rolls back. It settles its own work: the end sequence asks whether an
// open transaction is kept, and the runner always rolls its operation
// back. Statements that ran go into the UI object's statement history,
// which outlives the command.
//
// Texts the editor shows from a statement (a file's lines, the history
// list) go through KelMaskServerPasswords first.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelCRoot;
class CKelDbStm;
class CKelPath;
class CKelPopupTile;
class CKelStmHistory;

class CKelCmdSqlEd : public CKelCmd {
 public:
  // Capabilities the editor tests.
  static constexpr uint32_t kCapTransactions = 0x200000;
  static constexpr uint32_t kCapSetTransaction = 0x400000;
  static constexpr uint32_t kCapScroll = 0x2000000;

  explicit CKelCmdSqlEd(CKelCSys* sys) : CKelCmd(sys) {}
  // Deletes the environment node, the working path and the statement; a
  // history not handed back yet goes to the UI object.
  ~CKelCmdSqlEd() override;
  // Reset and Setup; the statement history taken from the UI object. 1 or 0.
  int Init() override;
  int isA() const override { return kKelCmdSqlEd; }
  int IsKindOf(int id) const override { return id == kKelCmdSqlEd || CKelCmd::IsKindOf(id); }
  // The loop of prompt record `record`: 6 or 76.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;

  // The working path from the current DO; the node and statement made
  // again when its environment has an open session. 1 or 0 (1/1, 2/2).
  int Setup();
  int ExecuteSql(const char* text);
  int ExecuteNative(const char* text);
  // The last read status of the file (0 when it could not be opened).
  int ExecuteFile(const char* name);
  // 1 when the node's session can SET TRANSACTION.
  int UpdateAccessTiles(CKelCRoot* node);
  // 1 when action 46 (read only) or 47 (read write) was set.
  int SetAccessMode(CKelCRoot* node, int32_t action);
  void AddToHistory(const char* text);
  // Session settings applied again, the open transaction kept or rolled
  // back by the user's answer, the history handed back.
  void EndSequence();

  CKelPath* WorkingPath() const { return mPath; }
  CKelCRoot* EnvNode() const { return mEnv; }
  CKelStmHistory* History() const { return mHistory; }
  int Scrollable() const { return mScrollable; }
  int Autocommit() const { return mAutocommit; }

 protected:
  // 1 when the node's session has transactions and one is open.
  int TransactionOpen(CKelCRoot* node);
  // Commit (or rollback) with 26/7 (26/8) on failure.
  void CommitNode(CKelCRoot* node);
  void RollbackNode(CKelCRoot* node);
  // The autocommit step after a statement.
  void AutoCommit();
  // The kind message of a SET CATALOG, SET SCHEMA or SET TRANSACTION.
  void ShowKindMessage(int32_t kind);
  // The text as shown: its passwords masked, copied into the ring.
  const char* Shown(const char* text);

  CKelPath* mPath = nullptr;        // owned
  CKelCRoot* mEnv = nullptr;        // owned
  CKelDbStm* mStm = nullptr;        // owned
  CKelStmHistory* mHistory = nullptr;  // the UI object's
  int mScrollable = 0;
  int mAutocommit = 0;
  int mNative = 0;
};

class CKelDlgSqlEd : public CKelCmdSqlEd {
 public:
  explicit CKelDlgSqlEd(CKelCSys* sys) : CKelCmdSqlEd(sys) {}
  // Deletes the three popup tiles, then the base part.
  ~CKelDlgSqlEd() override;
  int isA() const override { return kKelDlgSqlEd; }
  int IsKindOf(int id) const override { return id == kKelDlgSqlEd || CKelCmdSqlEd::IsKindOf(id); }
  // 76 after the dialog ended; 75 when Init failed.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;
  virtual int RunDialog(int32_t fileId);

 private:
  void FillDialog();
  void OnPagerPick(CKelPopupTile* tile, int level, const QdTilePacket* packet);
  void UpdateDoTiles(CKelCRoot* node);
  void UpdateStatementTiles(CKelCRoot* node);
  void UpdateTransactionTiles(CKelCRoot* node);
  void AddToHistoryList(const char* key, const char* text);
  void ShowAccess();

  CKelPopupTile* mEnvTile = nullptr;  // owned
  CKelPopupTile* mCatTile = nullptr;  // owned
  CKelPopupTile* mSchTile = nullptr;  // owned
};
