// KEL commands: KELSQLED in its dialog "kelsqled".
#include <memory>
#include <string>

#include "kel/core/dbstm.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/ui/listtile.h"
#include "kel/ui/sqled.h"
#include "kel/ui/ui.h"

namespace {
// Runs the SQL editor as a dialog: Run sets the command up, RunDialog loads and fills the dialog,
// and from then on tile callbacks arrive in OnAction. The popup tiles for environment, catalog and
// schema form a chain, and a pick in one of them moves the current DO and mPath, after which Setup
// brings mEnv in line. Statements that succeed go into mHistory and into the list tile, whose
// positions must match. After most actions the three Update methods read the transaction state
// from mEnv again and enable or disable tiles to suit.
constexpr int32_t kKindSetCatalog = 43;
constexpr int32_t kKindSetSchema = 44;
constexpr int32_t kKindSetTransaction = 47;
constexpr const char* kHistory = "ID_LBOX_HISTORY";
constexpr const char* kStatement = "ID_EBOX_STM";
}  // namespace

CKelDlgSqlEd::~CKelDlgSqlEd() {
  delete mEnvTile;
  delete mCatTile;
  delete mSchTile;
}

int32_t CKelDlgSqlEd::Run(int32_t, int32_t fileId, int32_t) {
  if (Init() != 1) return kKelActOk;
  RunDialog(fileId);
  return kKelActCancel;
}

int CKelDlgSqlEd::RunDialog(int32_t fileId) {
  if (!NewDialog(fileId, kKelDlgBitSqlEd)) return 0;
  FillDialog();
  StartDialog();
  return 1;
}

// SetAccessMode is reached only when the session can SET TRANSACTION. kKelActNone is neither of
// the two mode actions, and its result is ignored, so this path gives no 26/6 message as OnAction
// does.
void CKelDlgSqlEd::ShowAccess() {
  if (UpdateAccessTiles(mEnv) == 1) SetAccessMode(mEnv, kKelActNone);
}

void CKelDlgSqlEd::FillDialog() {
  CKelCSys* sys = GetSys();
  Print("");
  // The old tiles go first, so that filling the dialog again does not leak them; on the first call
  // the pointers are null.
  delete mEnvTile;
  delete mCatTile;
  delete mSchTile;
  mEnvTile = new CKelPopupTile(this, Dialog(), "ID_PLIST_ENV", 0);
  mCatTile = new CKelPopupTile(this, Dialog(), "ID_PLIST_CAT", 1);
  mSchTile = new CKelPopupTile(this, Dialog(), "ID_PLIST_SCH", 1);
  if (!mEnvTile || !mCatTile || !mSchTile) {
    PostError(2, 2, nullptr);
  } else {
    // The chain runs from environment to catalog to schema. OnPagerPick relies on this order to
    // reach the tiles below the one picked.
    mEnvTile->SetNext(mCatTile);
    mCatTile->SetNext(mSchTile);
    int drawingOnly = 0;
    CKelList* envs = sys ? sys->ListChildren(mPath, 1, 20, kKelAttrSession, &drawingOnly) : nullptr;
    if (!envs) {
      PrintMsg(26, 22);
    } else {
      mEnvTile->SetList(envs, 1, 1);
      mEnvTile->FindPath(mPath);
      // Catalogs and schemas are listed only for a path that has its environment part, and only if
      // the node reports the matching capability. sys needs no further test here, because envs is
      // null without it.
      const bool named = mPath && mPath->Get(1);
      CKelList* catalogs = named && mEnv && mEnv->TestCapability(4) == 1
                               ? sys->ListChildren(mPath, 2, 20, 0, &drawingOnly)
                               : nullptr;
      mCatTile->SetList(catalogs, 2, 1);
      if (catalogs) mCatTile->FindPath(mPath);
      CKelList* schemas =
          named && mEnv && mEnv->TestCapability(8) == 1 ? sys->ListChildren(mPath, 3, 20, 0, &drawingOnly) : nullptr;
      mSchTile->SetList(schemas, 3, 1);
      if (schemas) mSchTile->FindPath(mPath);
      ClearErrors();
    }
  }
  SetTile("ID_TOGG_AUTO", "0", 127);
  SetTile("ID_TOGG_NTV", "0", 127);
  FillIsolationList();
  if (mEnv) {
    // A transaction still open at this point would make UpdateDoTiles lock the three lists and the
    // isolation and access tiles, so it is ended before the states are set.
    if (TransactionOpen(mEnv)) mEnv->Commit();
    UpdateIsolationTile(mPath);
  }
  ShowAccess();
  UpdateDoTiles(mEnv);
  UpdateStatementTiles(mEnv);
  UpdateTransactionTiles(mEnv);
  if (mHistory) CKelStmHistory::FillList(mHistory, this, kHistory, 0, 0);
  BindTiles(Dialog(), kKelDlgBitSqlEd);
}

// Starts at the picked tile and walks down the chain. A pick in the catalog tile (level 2) first
// moves mPath, then comes to the schema tile (level 3), which is listed again if it does not hold
// the new path. The environment tile above is not visited.
void CKelDlgSqlEd::OnPagerPick(CKelPopupTile* tile, int level, const QdTilePacket* packet) {
  CKelCSys* sys = GetSys();
  for (; tile && sys; tile = tile->GetNext()) {
    if (tile->Level() == level) {
      CKelPath* picked = tile->GetSelected(packet);
      if (!picked) continue;
      // The session and the current DO are set from a copy, not from the tile's own entry.
      std::unique_ptr<CKelPath> path(static_cast<CKelPath*>(picked->Clone()));
      if (!path) continue;
      if (CKelDbSession* session = sys->mDbSys ? sys->mDbSys->FindSession(path.get()) : nullptr)
        session->SetCatalogSchema(path.get(), 1);
      // mPath is taken from the current DO rather than from the pick, and it keeps its old value
      // when the change is refused.
      if (sys->SetCurrentDO(path.get()) == 1 && mPath && sys->CurrentDO()) mPath->CopyFrom(sys->CurrentDO());
    } else if (!tile->FindPath(mPath)) {
      PrintMsg(26, 19);
      int drawingOnly = 0;
      tile->SetList(sys->ListChildren(mPath, tile->Level(), 20, 0, &drawingOnly), tile->Level(), 1);
      tile->FindPath(mPath);
      ClearErrors();
    }
  }
}

void CKelDlgSqlEd::UpdateDoTiles(CKelCRoot* node) {
  int lists = 0;
  // State 0 enables a tile and 1 disables it. With a node, the lists are locked while a
  // transaction is open; without one, they stay usable as long as there is an environment to pick.
  if (node) lists = TransactionOpen(node) ? 1 : 0;
  else lists = mEnvTile && mEnvTile->List() && mEnvTile->List()->Count() > 0 ? 0 : 1;
  for (const char* key : {"ID_PLIST_ENV", "ID_PLIST_CAT", "ID_PLIST_SCH"}) SetTileState(key, lists);
  SetTile("ID_TOGG_SCROL", mScrollable ? "1" : "0", 127);
  SetTileState("ID_TOGG_SCROL", node && node->TestCapability(kCapScroll) == 1 ? 0 : 1);
  const int settings = node && !TransactionOpen(node) && node->TestCapability(kCapSetTransaction) == 1 ? 0 : 1;
  for (const char* key : {"ID_PLIST_ISO", "ID_RBUT_RDONL", "ID_RBUT_RWR"}) SetTileState(key, settings);
  if (!node) {
    // No node: the isolation list stands empty.
    const QdHostFuncs* h = KelHostFuncs();
    if (h && Dialog() && h->beginTileList(Dialog(), "ID_PLIST_ISO", 3, 0) == kQdNormal) h->endTileList();
  }
}

void CKelDlgSqlEd::UpdateStatementTiles(CKelCRoot* node) {
  for (const char* key : {kStatement, "ID_BUTT_EXEC", kHistory, "ID_TOGG_NTV", "ID_BUTT_FILE", "ID_SLIDER"})
    SetTileState(key, node ? 0 : 1);
  if (!node) SetTileState("ID_BUTT_CLOSE", 2);
}

void CKelDlgSqlEd::UpdateTransactionTiles(CKelCRoot* node) {
  if (node && node->TestCapability(kCapTransactions) == 1) {
    // Commit and rollback are enabled exactly while a transaction is open, and the autocommit
    // toggle exactly while none is, so the flag cannot be switched in the middle of one.
    const int open = node->IsTransactionIdle() == 0 ? 1 : 0;
    SetTileState("ID_BUTT_COMMIT", open ? 0 : 1);
    SetTileState("ID_BUTT_RBACK", open ? 0 : 1);
    SetTileState("ID_TOGG_AUTO", open ? 1 : 0);
    return;
  }
  // A session without transactions counts as autocommitting: the toggle shows on and is locked.
  // With no node it is locked and shows off.
  mAutocommit = node ? 1 : 0;
  for (const char* key : {"ID_BUTT_COMMIT", "ID_BUTT_RBACK", "ID_TOGG_AUTO"}) SetTileState(key, 1);
  SetTile("ID_TOGG_AUTO", node ? "1" : "0", 127);
}

void CKelDlgSqlEd::AddToHistoryList(const char* key, const char* text) {
  // Only the list line is masked. mHistory keeps the text as typed, so that a recalled statement
  // can run again.
  const std::string shown = KelMaskServerPasswords(text);
  if (!mHistory) {
    mHistory = CKelStmHistory::Append(nullptr, text);
    if (!mHistory) {
      PostError(2, 2, nullptr);
      return;
    }
    SetListItem(key, 2, 0, shown.c_str());
    SetTile(key, "0", 127);
    return;
  }
  if (CKelStmHistory::Find(mHistory, text) >= 0) return;
  if (!CKelStmHistory::Append(mHistory, text)) {
    PostError(2, 2, nullptr);
    return;
  }
  // The null search is used for its negative answer: -3 becomes index 2, the list line that is
  // then written and selected.
  const int32_t index = -CKelStmHistory::Find(mHistory, nullptr) - 1;
  SetListItem(key, 2, index, shown.c_str());
  SetTile(key, std::to_string(index).c_str(), 127);
}

int32_t CKelDlgSqlEd::OnAction(QdTilePacket* packet) {
  const QdHostFuncs* h = KelHostFuncs();
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  const int32_t code = action ? action->mCode : kKelActNone;
  int32_t value = 0;
  // A missing or non-numeric value becomes -1, which the toggles read as off and the history case
  // rejects.
  if (!packet || !packet->value || !KelParseIndex(packet->value, &value)) value = -1;
  bool refresh = code != kKelActExit && code != kKelActHelp && code != kKelActHistory && code != kKelActSlider;
  int32_t answer = code;
  Print("");
  switch (code) {
    case kKelActRollback:
      RollbackNode(mEnv);
      break;
    case kKelActCommit:
      CommitNode(mEnv);
      break;
    case kKelActAutocommit:
      mAutocommit = value > 0 ? 1 : 0;
      break;
    case kKelActScrollable:
      mScrollable = value > 0 ? 1 : 0;
      break;
    case kKelActNative:
      mNative = value > 0 ? 1 : 0;
      break;
    case kKelActIsolation: {
      const int32_t level = IsolationAction(packet ? packet->value : nullptr);
      if (SetIsolation(mPath, level) != 1) PrintMsg(26, 5);
      break;
    }
    case kKelActReadOnly:
    case kKelActReadWrite:
      if (SetAccessMode(mEnv, code) != 1) PrintMsg(26, 6);
      break;
    case kKelActFile: {
      if (!h || !h->newElement) break;
      QdResBuf* name = h->newElement(kQdRtString);
      if (!name) break;
      const std::string title = Message(26, 12);
      if (h->askFileName(title.c_str(), "", "txt", 14, name) == kQdNormal && name->v.str && *name->v.str) {
        // The name is copied before the chain that holds it is released; the null pointer then
        // prevents a second release below.
        const std::string file = name->v.str;
        h->releaseChain(name);
        name = nullptr;
        ExecuteFile(file.c_str());
      }
      if (name) h->releaseChain(name);
      break;
    }
    case kKelActSql:
    case kKelActExecute: {
      // For the edit box only reason 1 runs the statement. The refresh is skipped otherwise, since
      // it would set the state of the edit box again.
      if (code == kKelActSql && (!packet || packet->reason != 1)) {
        refresh = false;
        break;
      }
      const std::string text = GetTileText(kStatement);
      if (text.empty()) {
        PrintMsg(26, 17);
      } else if (mNative == 1) {
        if (ExecuteNative(text.c_str()) == 1) AddToHistoryList(kHistory, text.c_str());
      } else if (ExecuteSql(text.c_str()) == 1) {
        AddToHistoryList(kHistory, text.c_str());
        const int32_t kind = mStm ? mStm->StatementKind() : 0;
        if (kind == kKindSetCatalog) PrintMsg(26, 25);
        else if (kind == kKindSetSchema) PrintMsg(26, 26);
        else if (kind == kKindSetTransaction) PrintMsg(26, 27);
      }
      SetTileState(kStatement, 2);
      break;
    }
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActEnvList:
    case kKelActCatList:
    case kKelActSchemaList: {
      // Relies on the three list codes being consecutive: environment gives 1, catalog 2, schema
      // 3.
      const int level = code - kKelActEnvList + 1;
      CKelPopupTile* tile = level == 1 ? mEnvTile : level == 2 ? mCatTile : mSchTile;
      OnPagerPick(tile, level, packet);
      // The transaction is ended before Setup, which may replace the node it belongs to. The
      // second commit below covers the node that Setup leaves, so that the refresh finds the lists
      // free.
      if (TransactionOpen(mEnv)) mEnv->Commit();
      ClearErrors();
      Print(" ");
      Setup();
      mScrollable = mNative = mAutocommit = 0;
      for (const char* key : {"ID_TOGG_AUTO", "ID_TOGG_SCROL", "ID_TOGG_NTV"}) SetTile(key, "0", 127);
      if (TransactionOpen(mEnv)) mEnv->Commit();
      UpdateIsolationTile(mPath);
      ShowAccess();
      break;
    }
    case kKelActHistory: {
      SetTileState(kHistory, 2);
      const char* text = packet && packet->reason == 4 && value >= 0 ? CKelStmHistory::At(mHistory, value) : nullptr;
      if (text) {
        SetTile(kStatement, text, kBufferSize - 1);
        SetTileState(kStatement, 2);
      }
      break;
    }
    case kKelActSlider: {
      // Read before the refill, so that the selection can be passed on to the newly filled list.
      int32_t selected = ListTileIndex(kHistory);
      if (mHistory) CKelStmHistory::FillList(mHistory, this, kHistory, value < 0 ? 0 : value, selected);
      break;
    }
    case kKelActClose:
      EndSequence();
      answer = kKelActOk;
      break;
    default:
      break;
  }
  if (refresh && mEnv) {
    UpdateDoTiles(mEnv);
    UpdateStatementTiles(mEnv);
    UpdateTransactionTiles(mEnv);
    SetTileState(kStatement, 2);
  }
  // A blank shows what is pending and keeps the message this action set.
  Print(" ");
  return answer;
}
