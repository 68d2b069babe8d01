// KEL commands: KELROWS in dialog form.
#include <cstring>
#include <memory>
#include <string>

#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/links.h"
#include "kel/ui/listtile.h"
#include "kel/ui/rows.h"

namespace {

// Runs a dialog that picks a table through five popups, opens a cursor on it and browses, edits
// and links its rows. Loop makes the dialog anew on each round: PrepareDialog fills it, OnAction
// answers the tiles, and AfterStatus does the work that needs the dialog closed. The cursor, the
// condition, the popup objects and the last message are members, so they outlive a single round.
// Enable derives the tile states from them and has to follow a change of cursor, row or table.
int32_t CodeOf(const QdTilePacket* packet) {
  auto* a = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  return a ? a->mCode : kKelActNone;
}

// The order is a rule: index l stands for path level l + 1, mTiles runs parallel to it, and the
// list action codes count in the same order, so index 3 is level 4, the table.
constexpr const char* kPopups[5] = {"ID_PLIST_ENV", "ID_PLIST_CAT", "ID_PLIST_SCH", "ID_PLIST_TBL", "ID_PLIST_LPN"};

}  // namespace

CKelDlgRows::~CKelDlgRows() {
  delete mLinksDialog;
  DropPopups();
}

// Sets each pointer to null after the delete, because PrepareDialog takes a null mTiles[0] as the
// sign to build the popups again.
void CKelDlgRows::DropPopups() {
  for (CKelPopupTile*& t : mTiles) {
    delete t;
    t = nullptr;
  }
}

// Between two rounds there is no tile to print to, so a message is kept in mPrepared for
// PrepareDialog to show; a later one replaces it. Empty text and a single blank go to the base
// method, so a clearing call can't wipe the waiting message.
int CKelDlgRows::Print(const char* format, const KelArgs& args) {
  if (mClosed && IsDialog() && format && *format && std::strcmp(format, " ") != 0) {
    const char* text = Formatted(format, args);
    mPrepared = *text == '\n' ? text + 1 : text;
    return 1;
  }
  return CKelCmdRows::Print(format, args);
}

int32_t CKelDlgRows::Run(int32_t, int32_t fileId, int32_t) {
  SetFileId(fileId);
  Init();
  mRunMode = kDialog;
  return Loop(fileId, "");
}

// Runs the same dialog fixed to one table and gives back a key row of the row that is current at
// OK. The answer is null when the table doesn't open, the dialog is cancelled or the user closed
// the cursor before OK.
CKelKeyBuf* CKelDlgRows::ChooseRow(const CKelPath* path, const char* condition, int32_t fileId) {
  mRunMode = kChoosing;
  delete mDoPath;
  mDoPath = new CKelPath(GetSys());
  if (!mDoPath || !path || mDoPath->CopyFrom(const_cast<CKelPath*>(path)) != 1) return nullptr;
  Reset();
  SetFileId(fileId);
  if (OpenTable() != 1) return nullptr;
  TakeCapabilities();
  mRunMode = kDialogChoosing;
  if (Loop(fileId, condition) != kKelActOk || !mCursor || !mCursor->CurrentRow()) return nullptr;
  return MakeKeyRow(mCursor->CurrentRow(), 1);
}

int CKelDlgRows::ShowCurrentRow(CKelDbRow* row) {
  FindKeyRows();
  if (row) ShowRowList(row, "ID_LBOX_CURSOR", "ID_SLIDER", nullptr, nullptr);
  return 1;
}

// With readTile 1 the condition comes from the edit box; with 0 mCondition is used as it stands,
// as after a key search or a followed link. Callers still test mCursor after an answer of 1.
int CKelDlgRows::OpenCursorFromDialog(int readTile) {
  if (!mTable) return 0;
  if (readTile == 1) {
    const char* text = GetTile("ID_EBOX_COND");
    mCondition = text ? text : "";
  }
  return OpenCursor(mCondition.c_str()) == 0 ? 0 : 1;
}

// State 0 switches a tile on and 1 switches it off. The first four popups and the cursor options
// belong to the time before a cursor is open, the moves and link buttons to the time after.
void CKelDlgRows::Enable(bool browsing) {
  mBrowsing = browsing && mCursor;
  const bool open = mBrowsing;
  const bool choosing = mRunMode == kDialogChoosing;
  for (int l = 0; l < 4; ++l) SetTileState(kPopups[l], open || choosing || mNoEnvironment ? 1 : 0);
  // The LPN popup differs from the other four: it also stays on over an open cursor when the table
  // is linked, because ChooseInPopups can change the LPN without closing the cursor.
  bool lpnOn = !(open || choosing);
  if (!choosing && open && mTable && (mTable->GetAttr() & kKelAttrLinked)) lpnOn = true;
  if (mNoEnvironment) lpnOn = false;
  SetTileState("ID_PLIST_LPN", lpnOn ? 0 : 1);
  SetTileState("ID_BUTT_GRAPH", open || choosing ? 1 : 0);
  // The cursor-mode tiles.
  const bool modes = !open;
  SetTileState("ID_RBUT_RDONL", modes && mTable ? 0 : 1);
  SetTile("ID_RBUT_RDONL", mReadOnlyMode ? "1" : "0", 127);
  SetTileState("ID_RBUT_UPD", modes && mTable && mUpdateAllowed && !choosing ? 0 : 1);
  SetTile("ID_RBUT_UPD", mUpdateMode ? "1" : "0", 127);
  SetTileState("ID_RBUT_SCROL", modes && mTable && mScrollAllowed != 0 ? 0 : 1);
  SetTile("ID_RBUT_SCROL", mScrollMode ? "1" : "0", 127);
  SetTileState("ID_BUTT_SELECT", modes && mTable ? 0 : 1);
  SetTileState("ID_EBOX_COND", modes && mTable ? 0 : 1);
  SetTileState("ID_BUTT_KEYS", modes && mTable && mLpn ? 0 : 1);
  const bool row = open && mCursor->CurrentRow();
  // Editing works without a row when the table takes inserts, as EditInDialog then starts from a
  // template.
  SetTileState("ID_BUTT_EDIT", mRunMode == kDialog && ((mTable && mInsertAllowed != 0) || (row && mCursorUpdatable != 0))
                                   ? 0
                                   : 1);
  const bool scroll = open && mCursorScrollable == 1 && mScrollFetch != 0;
  for (const char* key : {"ID_BUTT_FIRST", "ID_BUTT_PRIOR", "ID_BUTT_LAST"}) SetTileState(key, scroll ? 0 : 1);
  SetTileState("ID_BUTT_NEXT", open ? 0 : 1);
  SetTileState("ID_BUTT_CLCURS", open ? 0 : 1);
  SetTileState("ID_SLIDER", row ? 0 : 1);
  SetTileState("ID_LBOX_CURSOR", open ? 0 : 1);
  const bool link = row && mRunMode == kDialog && mLpn && mLpn->IsUpdatable(1, 0);
  SetTileState("ID_BUTT_MLINK", link ? 0 : 1);
  CKelDSys* dsys = GetDSys();
  SetTileState("ID_BUTT_MDA", link && !(dsys && dsys->TestCurrentLayer() == 1) ? 0 : 1);
  const bool links = row && ((mKeyRow && mKeyRow->GetLinkCount() > 0) || (mLinkedRows && mLinkedRows->Count() > 0));
  for (const char* key : {"ID_BUTT_LINKS", "ID_BUTT_SSET", "ID_BUTT_USET"}) SetTileState(key, links ? 0 : 1);
  if (!open) {
    const QdHostFuncs* h = KelHostFuncs();
    if (h && Dialog() && h->beginTileList(Dialog(), "ID_LBOX_CURSOR", 3, 0) == kQdNormal) h->endTileList();
    SetTile("ID_SLIDER", "0", 127);
    if (mTable) SetTileState("ID_EBOX_COND", 2);
  } else {
    SetTileState("ID_BUTT_NEXT", 2);
  }
}

void CKelDlgRows::FillPopups() {
  CKelCSys* sys = GetSys();
  if (!sys) return;
  const int32_t dialog = Dialog();
  for (int l = 0; l < 5; ++l)
    mTiles[l] = new CKelPopupTile(this, dialog, kPopups[l], l == 1 || l == 2 || l == 4 ? 0x1 : 0);
  for (int l = 0; l < 4; ++l)
    if (mTiles[l]) mTiles[l]->SetNext(mTiles[l + 1]);
  for (CKelPopupTile* t : mTiles)
    if (!t) return;
  int drawingOnly = 0;
  CKelList* envs = sys->ListChildren(mDoPath, 1, 20, 8, &drawingOnly);
  // Enable reads this flag to keep all five popups off.
  mNoEnvironment = !envs || envs->Count() == 0;
  if (mNoEnvironment) {
    delete envs;
    for (const char* key : kPopups) SetTileState(key, 1);
    ClearErrors();
    PrintMsg(24, 28);
    return;
  }
  mTiles[0]->SetListWithExtras(envs, 1);
  if (!mDoPath->Get(1)) {
    mTiles[4]->SetListWithExtras(ListAccessibleLpns(mDoPath), 5);
  } else {
    std::unique_ptr<CKelCRoot> env(MakeNode(mDoPath, 1));
    for (int level = 2; level <= 4; ++level) {
      // Catalogs and schemas are listed only if the environment has capability 4 or 8
      // respectively; tables, level 4, are listed in either case.
      if (level == 2 && !(env && env->TestCapability(4) == 1)) continue;
      if (level == 3 && !(env && env->TestCapability(8) == 1)) continue;
      CKelList* list = sys->ListChildren(mDoPath, level, 20, 0, &drawingOnly);
      if (list && list->Count() == 0) delete list, list = nullptr;
      if (list) mTiles[level - 1]->SetListWithExtras(list, level);
    }
    mTiles[4]->SetListWithExtras(sys->ListLPNs(mDoPath), 5);
  }
  ClearErrors();
  Print("");
}

void CKelDlgRows::PrepareDialog() {
  mClosed = false;
  // mClosed must be false by now, or Print would store the message again instead of showing it.
  // The copy is kept because FillPopups prints over the line and the text is then shown a second
  // time.
  const std::string message = mPrepared;
  mPrepared.clear();
  Print(message.empty() ? "" : message.c_str());
  SetTileWide("ID_EBOX_COND", mCondition.c_str());
  if (mRunMode == kDialogChoosing && !mCursor) OpenCursorFromDialog(0);
  if (mCursor) ShowCurrentRow(mCursor->CurrentRow());
  if (mRunMode == kDialogChoosing) {
    const QdHostFuncs* h = KelHostFuncs();
    for (int l = 0; l < 5 && h; ++l) {
      if (h->beginTileList(Dialog(), kPopups[l], 3, 0) != kQdNormal) continue;
      KelAddListItem(mDoPath->Get(l + 1) ? mDoPath->Get(l + 1) : "");
      h->endTileList();
      SetTile(kPopups[l], "0", 127);
    }
  } else if (mTiles[0]) {
    for (CKelPopupTile* t : mTiles)
      if (t) t->Attach(Dialog());
  } else {
    PrintMsg(24, 6);
    FillPopups();
    if (!message.empty()) Print(message.c_str());
  }
  Enable(mCursor != nullptr);
  BindTiles(Dialog(), kKelDlgBitRows);
}

// Only prepares the links dialog; AfterStatus runs it under status 13, once this dialog is closed.
// A set that is missing or not usable ends in a message and kKelActNone.
int32_t CKelDlgRows::ShowLinks() {
  CKelLinkSet* set = CurrentLinkSet();
  if (!set || set->SetId() == -1 || set->Count() < 0) {
    PrintMsg(24, 8);
    if (set) set->Free();
    delete set;
    return kKelActNone;
  }
  delete mLinksDialog;
  mLinksDialog = new CKelDlgLinks(GetSys());
  if (!mLinksDialog || mLinksDialog->InitForSet(set) != 1) {
    if (!mLinksDialog) set->Free(), delete set;
    PrintMsg(24, 17);
    delete mLinksDialog;
    mLinksDialog = nullptr;
    return kKelActNone;
  }
  return kKelActLinks;
}

// Follows a link of an object picked in the drawing. Answer 0 from InitForObject brings up the
// links dialog to choose in; another answer goes to FollowLink directly.
void CKelDlgRows::PickInDrawing(int32_t fileId) {
  int32_t name[2] = {0, 0};
  KelPickData pick;
  if (!PickObject(Msg(22, 1), name, &pick)) return;
  CKelDlgLinks links(GetSys());
  links.SetFileId(fileId);
  int32_t answer = links.InitForObject(name, pick.containers, 0);
  pick.Release();
  if (answer == 0)
    answer = links.RunDialog(CKelDlgLinks::kChoosing, fileId, nullptr) == kKelActCancel ? kKelActCancel : kKelActOk;
  std::string condition;
  const int followed = FollowLink(answer, links.CurrentLink(), &condition);
  // The popup lists are rebuilt for a DO of another table.
  if (followed == 2) DropPopups();
  // Status 14 makes Loop open a cursor with this condition in the next round.
  if (followed != 0) mCondition = condition, mStatus = 14;
}

void CKelDlgRows::AfterStatus(int32_t status, int32_t fileId) {
  switch (status) {
    case 2:
      PickInDrawing(fileId);
      break;
    case 3:
      if (mCursor) MakeLinks();
      break;
    case 4:
      if (mCursor) {
        MakeDa();
        PrintMsg(24, 21, KelNumber(mDaMade ? 1 : 0));
      }
      break;
    case 7:
    case 8: {
      std::unique_ptr<CKelDEntSel> objects(LinkedObjects());
      if (objects) objects->Highlight(status == 7 ? 3 : 4);
      PrintMsg(24, 5, KelNumber(mSelection ? mSelection->Count() : 0));
      GetString(Msg(24, 19), 0);
      break;
    }
    case 13:
      if (mSelection) mSelection->Highlight(4);
      if (mLinksDialog) mLinksDialog->RunDialog(CKelDlgLinks::kRowLinks, fileId, mTable);
      delete mLinksDialog;
      mLinksDialog = nullptr;
      if (mSelection) mSelection->Highlight(3);
      break;
    default:
      break;
  }
}

// Status 1 ends with OK, 0 or a negative one with cancel, and others go through AfterStatus into a
// new round. Example: a pick in the drawing gives 2, PickInDrawing sets mStatus to 14, and the
// next round opens the cursor once PrepareDialog has filled the tiles.
int32_t CKelDlgRows::Loop(int32_t fileId, const char* condition) {
  mCondition = condition ? condition : "";
  mPrepared.clear();
  int32_t status = -1;
  for (;;) {
    mStatus = status;
    if (!NewDialog(fileId, kKelDlgBitRows)) {
      status = 0;
      break;
    }
    PrepareDialog();
    if (mStatus == 14 && OpenCursorFromDialog(0) == 1 && mCursor) {
      ShowCurrentRow(mCursor->CurrentRow());
      Enable(true);
    }
    status = StartDialog();
    mClosed = true;
    mStatus = status;
    if (status == 1 || status == 0 || status < 0) break;
    AfterStatus(status, fileId);
    status = mStatus;
  }
  mClosed = true;
  return status == 1 ? kKelActOk : kKelActCancel;
}

void CKelDlgRows::ChooseInPopups(int level, QdTilePacket* packet) {
  CKelPopupTile* tile = mTiles[level - 1];
  CKelCSys* sys = GetSys();
  if (!tile || !sys) return;
  CKelPath* picked = tile->GetSelected(packet);
  if (!picked) return;
  if (level == 5 && !picked->Get(5) && !picked->Get(4)) return;
  if (sys->SetCurrentDO(picked) != 1) return;
  mDoPath->CopyFrom(sys->CurrentDO());
  // With a cursor open only the table is opened again for the new LPN; the cursor stays and its
  // row is shown anew.
  if (level == 5 && mCursor) {
    OpenTable();
    ShowCurrentRow(mCursor->CurrentRow());
    Enable(true);
    return;
  }
  // A pick at level 2 refills 3, 4 and 5. An LPN may lie under other parents, so a pick at level 5
  // looks at the popups from level 1 on; those that already hold the path are skipped.
  for (int l = level == 5 ? 1 : level + 1; l <= 5; ++l) {
    CKelPopupTile* t = mTiles[l - 1];
    if (!t || t == tile || t->FindPath(mDoPath)) continue;
    int drawingOnly = 0;
    if (l < 5) PrintMsg(24, 6);
    CKelList* list = l == 5 ? sys->ListLPNs(mDoPath) : sys->ListChildren(mDoPath, l, 20, 0, &drawingOnly);
    if (list && list->Count() == 0) delete list, list = nullptr;
    t->SetListWithExtras(list, l);
    ClearErrors();
  }
  if (level == 1) TakeCapabilities();
  // Levels 4 and 5 lead to a table. A pick above them leaves none, and with mTable null Enable
  // switches the condition, key and mode tiles off.
  if (level >= 4) {
    ReadDo();
  } else {
    delete mTable;
    mTable = nullptr;
    mLpn = nullptr;
  }
  Enable(false);
  Print("");
}

void CKelDlgRows::EditInDialog() {
  std::unique_ptr<CKelDbRow> templ;
  CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!row) {
    if (!mTable) return (void)PrintMsg(18, 3);
    templ.reset(MakeTemplate());
    if (!templ) return (void)PrintMsg(18, 3);
    row = templ.get();
  }
  // The LPN part is taken out of the table's path for the edit and put back from mDoPath right
  // after it, so the two calls belong together.
  mTable->Set(5, nullptr, 0);
  int32_t start = 0;
  if (!templ) {
    start = ListTileIndex("ID_LBOX_CURSOR");
    if (start < 0) start = 0;
  }
  CKelDlgEditRow edit(GetSys());
  const int answer = edit.Edit(FileId(), mTable, mCursor, row, start, templ ? 0 : mCursorUpdatable, mInsertAllowed);
  mTable->Set(5, mDoPath->Get(5), 0);
  // Answer 2 moves the cursor on to the next row. The error count from before the fetch tells a
  // failed fetch, message 21, from the end of the rows, message 23.
  if (answer == 2 && mCursor) {
    const int32_t before = ErrorCount();
    if (mCursor->Fetch(1) != 1 || !mCursor->CurrentRow()) PrintMsg(18, ErrorCount() > before ? 21 : 23);
  }
  if (answer >= 1 && mCursor) {
    ShowCurrentRow(mCursor->CurrentRow());
    Enable(true);
  }
}

int32_t CKelDlgRows::OnAction(QdTilePacket* packet) {
  int32_t code = CodeOf(packet);
  Print("");
  switch (code) {
    case kKelActCondition:
      // For the condition box only reason 1 counts as a request; it then runs as Select does and
      // returns Select's code.
      if (!packet || packet->reason != 1) break;
      [[fallthrough]];
    case kKelActSelectText:
      if (OpenCursorFromDialog(1) == 1 && mCursor) {
        ShowCurrentRow(mCursor->CurrentRow());
        Enable(true);
      }
      code = kKelActSelectText;
      break;
    case kKelActKeys: {
      CKelDlgFindRow find(GetSys());
      if (mLpn && find.AskKeyValues(mLpn, FileId()) == 1) {
        mCondition = find.Buffer2();
        SetTileWide("ID_EBOX_COND", mCondition.c_str());
        if (OpenCursorFromDialog(0) == 1 && mCursor) {
          ShowCurrentRow(mCursor->CurrentRow());
          Enable(true);
        }
      }
      break;
    }
    case kKelActFirst:
    case kKelActPrior:
    case kKelActNext:
    case kKelActLast:
      if (mCursor) {
        const int orientation = code == kKelActFirst ? 3 : code == kKelActPrior ? 2 : code == kKelActNext ? 1 : 4;
        Fetch(orientation, false);
        ShowCurrentRow(mCursor->CurrentRow());
        Enable(true);
      }
      break;
    case kKelActSelectSet:
    case kKelActUnselectSet: {
      std::unique_ptr<CKelDEntSel> objects(LinkedObjects());
      if (!objects || objects->Count() < 1) {
        PrintMsg(24, 8);
        code = kKelActNone;
        break;
      }
      if (code == kKelActSelectSet) {
        if (!mSelection) mSelection = new CKelDEntSel(GetSys());
        if (!mSelection) {
          PrintMsg(24, 17);
          code = kKelActNone;
          break;
        }
        mSelection->AddAll(objects.get());
      } else if (!mSelection || mSelection->Count() < 1) {
        PrintMsg(24, 22);
        code = kKelActNone;
      } else {
        mSelection->RemoveAll(objects.get());
      }
      break;
    }
    case kKelActEditRow:
      EditInDialog();
      break;
    case kKelActMakeLink:
    case kKelActMakeDa:
      // A row with a null in its key is refused here, before the dialog closes for the link.
      if (!mCursor || HasNullKey(mCursor->CurrentRow())) {
        PrintMsg(24, 11);
        code = kKelActNone;
      }
      break;
    case kKelActLinks:
      code = ShowLinks();
      break;
    case kKelActReadOnly:
    case kKelActUpdatableMode:
    case kKelActScrollMode:
      mReadOnlyMode = code == kKelActReadOnly ? 1 : 0;
      mUpdateMode = code == kKelActUpdatableMode ? 1 : 0;
      mScrollMode = code == kKelActScrollMode ? 1 : 0;
      break;
    case kKelActOk:
      // An empty selection is not handed over, so the working selection stays as it was.
      if (mSelection && mSelection->Count() >= 1) {
        if (CKelDSys* dsys = GetDSys()) dsys->SetEntSel(mSelection);
      }
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActEnvList:
    case kKelActCatList:
    case kKelActSchemaList:
    case kKelActTableList:
    case kKelActLpnList:
      // Relies on the five codes being consecutive: the table's code is the environment's plus 3,
      // which gives level 4.
      ChooseInPopups(code - kKelActEnvList + 1, packet);
      break;
    case kKelActCloseCursor:
      CloseCursor();
      Enable(false);
      break;
    case kKelActSlider:
      if (mCursor) ShowCurrentRow(mCursor->CurrentRow());
      break;
    default:
      break;
  }
  ShowPendingErrors();
  Print(" ");
  return code;
}
