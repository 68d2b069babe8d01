// KEL commands: KELSQLED on the command line, and what both forms share
// (set-up, running statements and files, access mode, history, the end
// sequence).
#include "kel/ui/sqled.h"

#include <memory>
#include <string>

#include "kel/core/dbcsr.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/textfile.h"
#include "kel/ui/ui.h"

namespace {
// Statement kinds the editor tells apart.
constexpr int32_t kKindSelect = 18;
// ExecuteSql reports the row count for delete, insert and update; the three set kinds get a
// message of their own from ShowKindMessage, which Run calls after a success.
constexpr int32_t kKindDelete = 20;
constexpr int32_t kKindInsert = 37;
constexpr int32_t kKindSetCatalog = 43;
constexpr int32_t kKindSetSchema = 44;
constexpr int32_t kKindSetTransaction = 47;
constexpr int32_t kKindUpdate = 51;
}  // namespace

CKelCmdSqlEd::~CKelCmdSqlEd() {
  // A run that ended without the end sequence still leaves its history
  // with the UI object (the same head is kept as it is).
  if (mHistory)
    if (CKelUi* ui = GetUi()) ui->SetStmHistory(mHistory);
  delete mEnv;
  delete mPath;
  delete mStm;
}

int CKelCmdSqlEd::Init() {
  if (Reset() != 1 || Setup() != 1) return 0;
  if (CKelUi* ui = GetUi()) mHistory = ui->GetStmHistory();
  return 1;
}

// Builds the path, the environment node and the statement for the current DO; Run calls it again
// when the user has chosen another one.
int CKelCmdSqlEd::Setup() {
  CKelCSys* sys = GetSys();
  CKelCRoot* current = sys ? sys->CurrentDO() : nullptr;
  if (!current) {
    PostError(1, 1, nullptr);
    return 0;
  }
  delete mPath;
  mPath = new CKelPath(mSys);
  if (!mPath || mPath->CopyFrom(current) != 1) {
    PostError(2, 2, nullptr);
    return 0;
  }
  // Having no connection is not an error: the path is emptied and the answer is still 1. mEnv may
  // therefore be null after a success, and Run tests it before actions that need it.
  if (!mPath->Get(1) || !(mPath->GetAttr() & kKelAttrSession)) {
    mPath->Init();
    return 1;
  }
  delete mEnv;
  mEnv = MakeNode(mPath, 1);
  delete mStm;
  mStm = mEnv ? mEnv->NewStatement() : nullptr;
  if (!mEnv || !mStm) {
    PostError(1, 1, nullptr);
    return 0;
  }
  return 1;
}

// For display only: ExecuteFile prints the masked text but runs the unmasked one.
const char* CKelCmdSqlEd::Shown(const char* text) {
  return TempString(KelMaskServerPasswords(text).c_str());
}

// Only an idle answer of exactly 0 counts as open; a null node, one without transactions or
// another answer gives 0.
int CKelCmdSqlEd::TransactionOpen(CKelCRoot* node) {
  return node && node->TestCapability(kCapTransactions) == 1 && node->IsTransactionIdle() == 0 ? 1 : 0;
}

void CKelCmdSqlEd::CommitNode(CKelCRoot* node) {
  if (!node || node->Commit() != 1) PrintMsg(26, 7);
}

void CKelCmdSqlEd::RollbackNode(CKelCRoot* node) {
  if (!node || node->Rollback() != 1) PrintMsg(26, 8);
}

// Both Execute methods call this after a failure too, since a failed statement can also leave a
// transaction open.
void CKelCmdSqlEd::AutoCommit() {
  if (mAutocommit == 1 && TransactionOpen(mEnv)) mEnv->Commit();
}

void CKelCmdSqlEd::ShowKindMessage(int32_t kind) {
  if (kind == kKindSetCatalog) PrintMsg(26, 25);
  else if (kind == kKindSetSchema) PrintMsg(26, 26);
  else if (kind == kKindSetTransaction) PrintMsg(26, 27);
}

// The first entry creates the list and later ones are appended only if Find gives a negative
// index, so running the same statement twice leaves one entry.
void CKelCmdSqlEd::AddToHistory(const char* text) {
  if (!mHistory) {
    mHistory = CKelStmHistory::Append(nullptr, text);
    if (!mHistory) PostError(2, 2, nullptr);
  } else if (CKelStmHistory::Find(mHistory, text) < 0 && !CKelStmHistory::Append(mHistory, text)) {
    PostError(2, 2, nullptr);
  }
}

// The kind is asked for after Prepare and decides the way: a select opens a cursor and hands it to
// a browser, anything else is executed directly. The answer is 1 for a statement that ran, and Run
// uses it to decide on the history.
int CKelCmdSqlEd::ExecuteSql(const char* text) {
  if (!mStm) return 0;
  std::unique_ptr<CKelDbCsr> cursor(new CKelDbCsr(mSys));
  if (!cursor) {
    PostError(2, 2, nullptr);
    return 0;
  }
  int result = 0;
  if (mStm->SetText(text) == 1 && mStm->Prepare() == 1) {
    const int32_t kind = mStm->StatementKind();
    if (kind == kKindSelect) {
      if (cursor->Declare(mStm, mScrollable, -1, 1) == 1) {
        if (cursor->Open() == 1) {
          const int fetched = cursor->Fetch(1);
          // A select without rows is a success: it gives message 18 and the answer 1.
          if (fetched != 1 && ErrorCount() == 0) {
            PrintMsg(26, 18);
          } else if (IsDialog()) {
            CKelDlgCursor browser(mSys);
            browser.Show(mStm, cursor.get(), mFileId);
          } else {
            CKelCmdCursor browser(mSys);
            browser.Set(mStm, cursor.get());
            browser.Browse(36);
          }
          result = 1;
        }
        cursor->Close();
      }
    } else if (mStm->Execute() == 1) {
      const long count = mStm->RowCount();
      if (kind == kKindDelete) PrintMsg(26, 29, KelNumber(count));
      else if (kind == kKindInsert) PrintMsg(26, 13, KelNumber(count));
      else if (kind == kKindUpdate) PrintMsg(26, 28, KelNumber(count));
      else PrintMsg(26, 23);
      result = 1;
    }
  }
  // Comes after the browser has ended, so that the commit does not fall into the time the rows are
  // still being browsed.
  AutoCommit();
  return result;
}

// Without Prepare and a statement kind, success gives the same message whatever the statement did.
int CKelCmdSqlEd::ExecuteNative(const char* text) {
  if (!mStm) return 0;
  int result = 0;
  if (mStm->SetText(text) == 1 && mStm->ExecuteNative() == 1) {
    PrintMsg(26, 23);
    result = 1;
  }
  AutoCommit();
  return result;
}

// state is 1 to go on, -1 to ask before the next statement because the last one failed, and 0 to
// stop. If statement 1 fails, statement 2 is read and the question put; on no, one more item is
// read and thrown away before the loop ends. Returns the last ReadStatement answer, or 0 when
// there is no name or the file doesn't open.
int CKelCmdSqlEd::ExecuteFile(const char* name) {
  if (!name || !*name) return 0;
  const std::string fileName = name;
  CKelTextFile file(mSys);
  file.Reset();
  if (file.Open(fileName.c_str(), CKelTextFile::kStatements) != 1) {
    PrintMsg(26, 14, KelText(fileName.c_str()));
    return 0;
  }
  int state = 1;
  int read = 1;
  for (;;) {
    int32_t kind = 0;
    char* item = nullptr;
    read = file.ReadStatement(&kind, &item);
    if (read != 1 || !item || !*item || state == 0) {
      KelTextFree(item);
      break;
    }
    // Copied and freed at once, so that each continue below can leave without freeing the item.
    const std::string text = item;
    KelTextFree(item);
    if (kind == 1) {
      if (!IsDialog()) {
        Print("\n");
        Print(Shown(text.c_str()));
      }
    } else if (kind == 2) {
      // Ctrl-C stops the run before its next statement.
      if (const QdHostFuncs* h = KelHostFuncs(); h && h->breakRequested && h->breakRequested() == 1) {
        PrintMsg(26, 31);
        state = 0;
        continue;
      }
      if (!IsDialog()) {
        Print("\n");
        Print(Shown(text.c_str()));
      }
      if (state == -1) {
        CKelDlgMsgBox box(mSys);
        const std::string message = Message(26, 20), question = Message(26, 21);
        if (box.Ask(message.c_str(), question.c_str(), mFileId) != kKelActYes) {
          state = 0;
          continue;
        }
      }
      state = 1;
      ExecuteSql(text.c_str());
      if (ErrorCount() > 0) {
        Print("");
        // A connection lost meanwhile ends the run: nothing more can run.
        state = mEnv && mEnv->Session() ? -1 : 0;
      } else {
        PrintMsg(26, 23);
      }
    }
  }
  file.Close();
  if (read == 0) PrintMsg(26, 24);
  return read;
}

// Also serves the command line as a plain test: the answer says whether the session lets its
// transaction settings be changed, and tiles are touched only in a dialog.
int CKelCmdSqlEd::UpdateAccessTiles(CKelCRoot* node) {
  const int can = node && node->TestCapability(kCapSetTransaction) == 1 ? 1 : 0;
  if (IsDialog()) {
    // The isolation list shows the session's level again.
    int32_t isolation = 4, access = 2;
    // Levels 1 to 4 stand at list indexes 0 to 3, so level 3 selects entry 2; a value out of range
    // leaves the list alone.
    if (node && node->GetTransaction(&isolation, &access) == 1 && isolation >= 1 && isolation <= 4)
      SetTile("ID_PLIST_ISO", std::to_string(isolation - 1).c_str(), 127);
    SetTileState("ID_RBUT_RWR", can ? 0 : 1);
    SetTileState("ID_RBUT_RDONL", can ? 0 : 1);
    if (!can) SetTile("ID_RBUT_RWR", "1", 127);
  }
  return can;
}

int CKelCmdSqlEd::SetAccessMode(CKelCRoot* node, int32_t action) {
  if (!node) {
    if (IsDialog()) {
      SetTile("ID_RBUT_RWR", "1", 127);
      SetTileState("ID_RBUT_RWR", 1);
      SetTileState("ID_RBUT_RDONL", 1);
    }
    return 0;
  }
  int32_t isolation = 4, access = 2;
  // SetTransaction takes both values, so the isolation level is read first and passed back
  // unchanged. Access is 1 for read only and 2 for read and write.
  node->GetTransaction(&isolation, &access);
  int set = 0;
  if (action == kKelActReadOnly || action == kKelActReadWrite) {
    const int32_t wanted = action == kKelActReadOnly ? 1 : 2;
    set = node->SetTransaction(isolation, wanted) == 1 ? 1 : 0;
  }
  // After a refusal the session is asked again, so the tile shows the mode that is really in
  // force.
  if (!set) node->GetTransaction(&isolation, &access);
  else access = action == kKelActReadOnly ? 1 : 2;
  if (IsDialog()) SetTile(access == 1 ? "ID_RBUT_RDONL" : "ID_RBUT_RWR", "1", 127);
  return set;
}

void CKelCmdSqlEd::EndSequence() {
  CKelCSys* sys = GetSys();
  if (sys && sys->mDbSys) sys->mDbSys->ReapplySettings();
  if (TransactionOpen(mEnv)) {
    CKelDlgMsgBox box(mSys);
    const std::string message = Message(26, 15), question = Message(26, 16);
    // Every answer but yes rolls back, so leaving the question otherwise does not keep the
    // changes.
    if (box.Ask(message.c_str(), question.c_str(), mFileId) == kKelActYes) CommitNode(mEnv);
    else RollbackNode(mEnv);
  }
  if (CKelUi* ui = GetUi()) ui->SetStmHistory(mHistory);
}

// Each record is a menu, and the submenus 37, 33 and 11 are recursive calls. A setting made in a
// submenu returns kKelActExit, which ends only that level. kKelActCancel goes up through all of
// them, and since EndSequence has already run where it was given, the outer levels skip it.
int32_t CKelCmdSqlEd::Run(int32_t record, int32_t, int32_t) {
  if (!mPath && Init() != 1) return kKelActCancel;
  CKelCSys* sys = GetSys();
  ShowValue(Msg(26, 2), PathText(mPath, 5));
  int32_t answer = kKelActNone;
  // A nested loop's cancel ends this one too.
  auto nested = [&](int32_t r) { return Run(r, mFileId, 0) == kKelActCancel; };
  while (sys && sys->CurrentDO()) {
    answer = AskRecord(record, 2);
    bool done = false;
    switch (answer) {
      case kKelActSettings:
        if (nested(37)) answer = kKelActCancel, done = true;
        break;
      case kKelActEnvironment:
      case kKelActCatalog:
      case kKelActSchema: {
        // The action's code is used directly as the DO level and also picks the prompts. After a
        // successful choice Setup replaces the node and the statement.
        const int level = answer;
        const std::string header = Message(18, 14 + level), name = Message(18, 3 + level);
        if (ChooseDo(sys->CurrentDO(), level, header.c_str(), name.c_str()) == 1) Setup();
        break;
      }
      case kKelActOptions:
        if (!mEnv) PrintMsg(26, 3);
        else if (nested(33)) answer = kKelActCancel, done = true;
        break;
      case kKelActReadOnly:
      case kKelActReadWrite:
        if (UpdateAccessTiles(mEnv) == 0) PrintMsg(26, 4);
        else if (SetAccessMode(mEnv, answer) != 1) PrintMsg(26, 6);
        answer = kKelActExit, done = true;
        break;
      case kKelActScrollable:
        if (!mEnv || mEnv->TestCapability(kCapScroll) != 1) {
          PrintMsg(18, 48);
        } else {
          const int32_t yes = AskRecord(34, 0);
          if (yes == kKelActYes) mScrollable = 1;
          else if (yes == kKelActNo) mScrollable = 0;
        }
        answer = kKelActExit, done = true;
        break;
      case kKelActIsolation:
        if (!mEnv) PrintMsg(26, 3);
        else if (UpdateIsolationTile(mPath) != 1) PrintMsg(26, 4);
        else if (nested(11)) answer = kKelActCancel, done = true;
        break;
      case kKelActUncommitted:
      case kKelActCommitted:
      case kKelActRepeatable:
      case kKelActSerializable:
        if (UpdateAccessTiles(mEnv) == 0) PrintMsg(26, 4);
        else if (SetIsolation(mPath, answer) != 1) PrintMsg(26, 5);
        answer = kKelActExit, done = true;
        break;
      case kKelActAutocommit:
        // Autocommit can't be switched while a transaction is open; the user has to commit or roll
        // back first.
        if (!mEnv) {
          PrintMsg(26, 3);
        } else if (mEnv->TestCapability(kCapTransactions) != 1) {
          PrintMsg(26, 4);
        } else if (mEnv->IsTransactionIdle() == 0) {
          PrintMsg(26, 15);
        } else {
          const int32_t yes = AskRecord(35, 0);
          if (yes == kKelActYes) mAutocommit = 1;
          else if (yes == kKelActNo) mAutocommit = 0;
        }
        break;
      case kKelActFile:
        if (!mEnv) {
          PrintMsg(26, 3);
        } else {
          const char* name = GetString(Msg(26, 9), 1);
          if (name && *name) {
            const std::string file = name;
            ExecuteFile(file.c_str());
          }
        }
        break;
      case kKelActSql:
      case kKelActNative:
        if (!mEnv) {
          PrintMsg(26, 3);
          break;
        }
        // Takes one statement after another until the input is empty or cancelled. Only those that
        // ran reach the history.
        for (;;) {
          const char* typed = GetString(Msg(26, answer == kKelActSql ? 11 : 10), 1);
          if (!typed || !*typed) break;
          const std::string text = typed;
          if (answer == kKelActSql) {
            if (ExecuteSql(text.c_str()) == 1) {
              AddToHistory(text.c_str());
              ShowKindMessage(mStm->StatementKind());
            }
          } else if (ExecuteNative(text.c_str()) == 1) {
            AddToHistory(text.c_str());
          }
          Print(" ");
        }
        break;
      case kKelActCommit:
      case kKelActRollback:
        if (!mEnv) PrintMsg(26, 3);
        else if (mEnv->TestCapability(kCapTransactions) != 1) PrintMsg(26, 4);
        else if (mEnv->IsTransactionIdle() == 1) PrintMsg(26, 30);
        else if (answer == kKelActCommit) CommitNode(mEnv);
        else RollbackNode(mEnv);
        break;
      case kKelActExit:
      case kKelActCancel:
        EndSequence();
        done = true;
        break;
      default:
        // An answer with no case here ends this level without EndSequence.
        answer = kKelActExit, done = true;
        break;
    }
    Print(" ");
    if (done) return answer;
  }
  PrintMsg(18, 3);
  return answer;
}
