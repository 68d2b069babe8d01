// KEL commands: the link path names of a table on the command line and in
// the dialog "setkeys".
#include "kel/ui/lpndlg.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/listtile.h"
#include "kel/ui/synchdlg.h"

namespace {
// Shows which columns form the key of a table's link path names, and creates, renames and erases
// those names. LoadTable turns a path into mColumns and a flag per column in mFlags; the command
// loop in Run and the dialog's OnAction both edit these flags, and KeyColumnList gathers the
// flagged columns when a name is created. With a session the columns belong to mTable and a key
// can be chosen; without one they come from the link manager and are just displayed. The dialog
// works on mWork, its own copy of the path.
CKelPath* PathAt(CKelList* list, int32_t i) { return list ? static_cast<CKelPath*>(list->At(i)) : nullptr; }
}  // namespace

CKelCmdLpn::~CKelCmdLpn() {
  Release();
  delete mLpns;
}

void CKelCmdLpn::Release() {
  // With a session mColumns belongs to mTable and goes away with it; otherwise it is a list owned
  // here. mSession must therefore still describe the old columns when this runs.
  if (!mSession) delete mColumns;
  mColumns = nullptr;
  delete mTable;
  mTable = nullptr;
  delete[] mFlags;
  mFlags = nullptr;
  mCount = 0;
}

int CKelCmdLpn::Init() {
  CKelCmd::Init();
  Release();
  if (!mPath) {
    PostError(7, 801, Message(21, 15));
    return 0;
  }
  // The result is ignored: when the columns cannot be loaded, the command still goes on, with
  // mCount at 0.
  LoadTable(mPath);
  return 1;
}

// Replaces the loaded table with that of the path. The path must not be mTable itself, because
// Release deletes that before the path is read.
int CKelCmdLpn::LoadTable(const CKelPath* path) {
  Release();
  // Set after Release, which needs the old value, and before the checks, so it describes the path
  // even when 0 is returned.
  mSession = path && (path->GetAttr() & kKelAttrSession) ? 1 : 0;
  if (!path || path->Level() != 4 || !(path->GetAttr() & (kKelAttrSession | kKelAttrLinked))) return 0;
  CKelLinkMgr* mgr = GetLinkMgr();
  if (mSession) {
    CKelCRoot* node = MakeNode(path, 4);
    // The cast below relies on this check. A node of another kind is deleted here, since nothing
    // else holds it yet.
    if (!node || !node->IsKindOf(kKelCTable)) {
      delete node;
      return 0;
    }
    mTable = static_cast<CKelCTable*>(node);
    mColumns = mTable->Columns();
  } else if (mgr) {
    CKelPath table(GetSys());
    if (table.CopyFrom(const_cast<CKelPath*>(path)) == 1) {
      // Drops the link path name from the copy, so that the query is for the table itself.
      table.Set(5, nullptr, 0);
      mColumns = mgr->ListKeyColumns(&table);
    }
  }
  if (!mColumns || mColumns->Count() == 0) {
    if (!mSession) delete mColumns;
    mColumns = nullptr;
    PostError(7, 802, Message(21, 16));
    return 0;
  }
  mCount = mColumns->Count();
  mFlags = new (std::nothrow) int32_t[static_cast<size_t>(mCount)];
  if (!mFlags) {
    PostError(2, 2, nullptr);
    // With the count at 0 the loops over the columns do not run, so the null flag array is not
    // read.
    mCount = 0;
    return 0;
  }
  // Without a session the flags start at 1, since the link manager returned key columns. With one
  // they start at 0 unless part 5 holds a link path name: three columns with the second as key
  // then give 0, 1, 0.
  for (int32_t i = 0; i < mCount; ++i)
    mFlags[i] = mSession ? (path->Get(5) ? mTable->IsKeyColumn(i) : 0) : 1;
  return 1;
}

int CKelCmdLpn::KeyConfigUnchanged() {
  if (!mSession || !mTable) return 1;
  // Both sides are reduced to 0 or 1, so two different nonzero values count as equal.
  for (int32_t i = 0; i < mCount; ++i)
    if ((mFlags[i] ? 1 : 0) != (mTable->IsKeyColumn(i) ? 1 : 0)) return 0;
  return 1;
}

int CKelCmdLpn::AnyKeyFlag() const {
  for (int32_t i = 0; i < mCount; ++i)
    if (mFlags[i]) return 1;
  return 0;
}

// Returns a new list of clones that the caller owns, or null when no column is flagged or a clone
// cannot be added. A partly filled list is deleted, so a key with missing columns is not passed
// on.
CKelList* CKelCmdLpn::KeyColumnList() {
  if (!AnyKeyFlag()) return nullptr;
  auto* list = new CKelList(GetSys(), 10);
  if (!list) return nullptr;
  for (int32_t i = 0; i < mCount; ++i) {
    if (!mFlags[i]) continue;
    CKelObject* clone = mColumns->At(i) ? mColumns->At(i)->Clone() : nullptr;
    if (!clone || !list->Append(clone)) {
      delete clone;
      delete list;
      return nullptr;
    }
  }
  return list;
}

const char* CKelCmdLpn::ColumnName(int32_t i) const {
  auto* column = mColumns ? static_cast<CKelColDsc*>(mColumns->At(i)) : nullptr;
  return column ? column->GetName() : nullptr;
}

const char* CKelCmdLpn::ColumnType(int32_t i) {
  auto* column = mColumns ? static_cast<CKelColDsc*>(mColumns->At(i)) : nullptr;
  char* text = column ? column->SqlTypeText() : nullptr;
  if (!text) return nullptr;
  std::strncpy(mType, text, sizeof mType - 1);
  // strncpy writes no terminator when the text fills the buffer. The copy lets the temporary text
  // be released at once and stays valid until the next call.
  mType[sizeof mType - 1] = 0;
  GetSys()->ReleaseTempBuffer(&text);
  return mType;
}

int CKelCmdLpn::IsCandidate(int32_t i) const {
  auto* column = mColumns ? static_cast<CKelColDsc*>(mColumns->At(i)) : nullptr;
  return column && column->IsKeyCandidate() == 1 ? 1 : 0;
}

int CKelCmdLpn::AskLpnName(const char* prompt, CKelPath* into) {
  const char* answer = GetString(prompt, 1);
  if (!answer || !*answer || !into) return 0;
  const std::string name = TempString(answer);
  return into->Set(5, name.c_str(), 1) == 1 ? 1 : 0;
}

void CKelCmdLpn::ListColumns(int mode) {
  PrintMsg(21, mSession ? 5 : 6);
  // With a session, mode 1 discards the flags edited so far and reads them from the table again.
  // Mode 0 leaves them alone and prints no marks.
  if (mode == 1 && mSession && mTable)
    for (int32_t i = 0; i < mCount; ++i) mFlags[i] = mTable->IsKeyColumn(i);
  const std::string mark = Message(21, 7);
  for (int32_t i = 0; i < mCount; ++i) {
    const std::string name = ColumnName(i) ? ColumnName(i) : "";
    const char* type = ColumnType(i);
    if (!type) continue;
    Print("\n%-20s %-25s %-5s",
          KelArgs().Text(name.c_str()).Text(type).Text(mFlags[i] == 1 && mode == 1 ? mark.c_str() : ""));
  }
}

// Flags one column per answer until the answer is empty or every column is chosen. A null answer
// returns 0 and leaves the flags set so far. An empty first answer returns 1 with nothing flagged,
// so the caller has to check AnyKeyFlag as well.
int CKelCmdLpn::ChooseKeyColumns() {
  ListColumns(0);
  for (int32_t i = 0; i < mCount; ++i) mFlags[i] = 0;
  int32_t chosen = 0;
  while (chosen < mCount) {
    PrintMsg(21, 2, KelNumber(chosen + 1));
    const char* answer = GetString(nullptr, 1);
    if (!answer) return 0;
    if (!*answer) return 1;
    int32_t found = -1;
    for (int32_t i = 0; i < mCount && found < 0; ++i) {
      auto* column = static_cast<CKelColDsc*>(mColumns->At(i));
      if (column && column->CompareName(answer, 1) == 0) found = i;
    }
    // A rejected name does not raise chosen, so the same position is asked for again.
    if (found < 0) PrintMsg(21, 3);
    else if (!IsCandidate(found)) PrintMsg(21, 23);
    else if (mFlags[found]) PrintMsg(21, 4);
    else mFlags[found] = 1, ++chosen;
  }
  return 1;
}

void CKelCmdLpn::ListLpns() {
  if (!mLpns || mLpns->Count() == 0) {
    PrintMsg(21, 28);
    return;
  }
  CKelLinkMgr* mgr = GetLinkMgr();
  for (int32_t i = 0; i < mLpns->Count(); ++i) {
    CKelPath* path = PathAt(mLpns, i);
    if (const char* line = FormatDoLine(path)) Print("%s", KelText(line));
    CKelLPN* lpn = mgr ? mgr->FindLpn(path, kKelLpnMask, nullptr) : nullptr;
    // A name the link manager does not know gets its path line without key columns.
    if (!lpn) continue;
    CKelKeyDsc* keys = lpn->KeyDsc();
    if (!keys || keys->Count() == 0) {
      PrintMsg(21, 27);
      continue;
    }
    for (int32_t k = 0; k < keys->Count(); ++k) {
      CKelColDsc* column = keys->Column(k);
      char* type = column ? column->SqlTypeText() : nullptr;
      const std::string typeText = type ? type : "";
      if (type) GetSys()->ReleaseTempBuffer(&type);
      Print("\n%-20s %-25s", KelArgs().Text(column && column->GetName() ? column->GetName() : "").Text(typeText.c_str()));
    }
  }
}

int CKelCmdLpn::Run(CKelPath* path) {
  mPath = path;
  if (Init() != 1) return 0;
  Print("");
  CKelCSys* sys = GetSys();
  int32_t answer = kKelActNone;
  for (;;) {
    CKelCRoot* current = sys->CurrentDO();
    // Help and Set leave the names as they were, so the list is kept; after other answers it is
    // read again. The first pass loads it because answer starts as kKelActNone.
    if (answer != kKelActHelp && answer != kKelActSet) {
      delete mLpns;
      mLpns = current ? sys->ListLPNs(current) : nullptr;
    }
    answer = AskRecord(13, 2);
    std::unique_ptr<CKelPath> work(new CKelPath(sys));
    // Starts from the current object, so that AskLpnName has just part 5 to fill in before the
    // path is looked up in mLpns.
    if (current) work->CopyFrom(current);
    switch (answer) {
      case kKelActHelp:
        ListLpns();
        break;
      case kKelActSet: {
        if (!mLpns || mLpns->Count() == 0) {
          PrintMsg(21, 28);
          break;
        }
        const int32_t at = AskLpnName(Msg(21, 20), work.get()) == 1 ? mLpns->Find(work.get()) : -1;
        if (at < 0) {
          PrintMsg(21, 21);
          break;
        }
        CKelPath* found = PathAt(mLpns, at);
        LoadTable(found);
        ListColumns(1);
        if (sys->SetCurrentDO(found) != 1) PrintMsg(18, 3);
        break;
      }
      case kKelActNew: {
        if (!mSession) {
          PrintMsg(21, 22);
          break;
        }
        if (!mTable) {
          PrintMsg(21, 8);
          break;
        }
        if (ChooseKeyColumns() != 1 || !AnyKeyFlag()) break;
        std::unique_ptr<CKelPath> named(new CKelPath(sys));
        named->CopyFrom(mTable);
        if (AskLpnName(Msg(21, 10), named.get()) != 1) {
          PrintMsg(21, 14);
          break;
        }
        CKelList* keys = KeyColumnList();
        const std::string name = named->Get(5) ? named->Get(5) : "";
        // The key list is deleted here when creation fails; after a result of 1 it is left to the
        // table.
        if (!keys || mTable->CreateOwnLPN(name.c_str(), keys) != 1) {
          PrintMsg(21, 9);
          delete keys;
          break;
        }
        PrintMsg(21, 18);
        // LoadTable deletes mTable before it reads its argument, so the path is fetched from
        // CurrentDO instead of passing mTable.
        if (sys->SetCurrentDO(mTable) == 1) LoadTable(sys->CurrentDO());
        break;
      }
      case kKelActRename: {
        if (!mLpns || mLpns->Count() == 0) {
          PrintMsg(21, 28);
          break;
        }
        if (AskLpnName(Msg(21, 13), work.get()) != 1) {
          PrintMsg(21, 14);
          break;
        }
        const int32_t at = mLpns->Find(work.get());
        if (at < 0) {
          PrintMsg(21, 11);
          break;
        }
        std::unique_ptr<CKelPath> old(new CKelPath(sys));
        old->CopyFrom(PathAt(mLpns, at));
        std::unique_ptr<CKelPath> renamed(new CKelPath(sys));
        renamed->CopyFrom(old.get());
        if (AskLpnName(Msg(21, 12), renamed.get()) != 1) {
          PrintMsg(21, 14);
          break;
        }
        const std::string newName = renamed->Get(5);
        // A name without links is renamed with this value and no question. With links the user is
        // asked, and an answer other than kKelActSynchLinks turns it to 0; if AskChoice does not
        // return 1, the rename is dropped.
        int withLinks = 1;
        CKelLinkMgr* mgr = GetLinkMgr();
        if (mgr && mgr->CountLinks(old.get()) > 0) {
          char text[256];
          KelFormat(text, sizeof text, Message(21, 24), KelText(old->Get(5)));
          CKelDlgMessage choice(sys);
          if (choice.AskChoice(text) != 1) break;
          withLinks = choice.Choice() == kKelActSynchLinks ? 1 : 0;
        }
        PrintMsg(18, 11);
        if (sys->RenameLPN(old.get(), newName.c_str(), withLinks) != 1) {
          PrintMsg(21, 11);
          break;
        }
        PrintMsg(21, 1);
        // The copy takes the new name before it is made current, since the former name is gone
        // after the rename.
        old->Set(5, newName.c_str(), 0);
        sys->SetCurrentDO(old.get());
        break;
      }
      case kKelActEraseLpn:
      case kKelActEraseAll: {
        if (!mLpns || mLpns->Count() == 0) {
          PrintMsg(21, 28);
          break;
        }
        // The erase list is filled with clones, because the originals still belong to mLpns.
        std::unique_ptr<CKelList> erase;
        if (answer == kKelActEraseLpn) {
          if (AskLpnName(Msg(21, 19), work.get()) != 1) {
            PrintMsg(21, 14);
            break;
          }
          const int32_t at = mLpns->Find(work.get());
          if (at < 0) {
            PrintMsg(21, 21);
            break;
          }
          erase.reset(new CKelList(sys, 10));
          erase->Append(PathAt(mLpns, at)->Clone());
        } else {
          erase.reset(new CKelList(sys, 10));
          for (int32_t i = 0; i < mLpns->Count(); ++i) erase->Append(PathAt(mLpns, i)->Clone());
        }
        CKelCmdConfirm confirm(sys);
        if (!erase || confirm.ConfirmErase(erase.get()) != 1) PrintMsg(21, 17, KelText(PathText(current, 5)));
        break;
      }
      default:
        break;
    }
    if (answer == kKelActNone || answer == kKelActExit || answer == kKelActCancel) break;
  }
  return 1;
}

// ---- the dialog ------------------------------------------------------------------

CKelDlgLpn::~CKelDlgLpn() {
  delete mPopup;
  delete mWork;
}

int CKelDlgLpn::HasNonBlank(const char* text) {
  const QdHostFuncs* h = KelHostFuncs();
  // The cast keeps bytes above 127 from becoming negative numbers where char is signed. Without a
  // host, the first character counts as non-blank.
  for (const char* p = text; p && *p; ++p)
    if (!h || h->isBlankChar(static_cast<unsigned char>(*p)) != 1) return 1;
  return 0;
}

const char* CKelDlgLpn::TypedName() {
  const char* value = GetTile("ID_EBOX_LPN");
  return value ? value : TempString("");
}

// Copies the path into mWork before LoadTable runs, so mTable or an entry of the popup's list can
// be passed in: LoadTable deletes the first, a later refill the second. If SetCurrentDO fails, the
// new table stays loaded and a message is printed.
void CKelDlgLpn::TakePath(CKelPath* path) {
  if (!path || !mWork || mWork->CopyFrom(path) != 1) return;
  mPath = mWork;
  LoadTable(mWork);
  if (GetSys()->SetCurrentDO(mWork) != 1) PrintMsg(18, 3);
}

void CKelDlgLpn::RefillPopup() {
  if (!mPopup) return;
  CKelPath table(GetSys());
  if (mPath) table.CopyFrom(mPath);
  CKelList* list = GetSys()->ListLPNs(&table);
  // A list with names passes to the popup, which owns it from then on. An empty one is deleted
  // here, and the popup is left without a list.
  if (list && list->Count() > 0) mPopup->SetListWithExtras(list, 5);
  else {
    delete list;
    mPopup->SetList(nullptr, 5, 1);
  }
  // The popup has been filled afresh, so the name being worked on is selected again, which also
  // moves the current bit to it.
  if (mPath && mPath->Get(5)) mPopup->FindPath(mPath);
}

void CKelDlgLpn::ColumnItem(int32_t i, char* out, int size) {
  int32_t offset = 0;
  const char* slider = GetTile("ID_SLIDER");
  if (!slider || !KelParseIndex(slider, &offset) || offset < 0) offset = 0;
  const std::string name = ColumnName(i) ? ColumnName(i) : "";
  const std::string type = ColumnType(i) ? ColumnType(i) : "";
  // The slider shifts name and type together, while the key mark is added later and stays in
  // place. At offset 30, a type text of 7 bytes becomes an empty string.
  auto from = [&](const std::string& text) {
    return static_cast<size_t>(offset) < text.size() ? text.substr(KelHostCut(text.c_str(), static_cast<size_t>(offset)))
                                                     : std::string();
  };
  char line[256];
  KelFormat(line, sizeof line, "%s\t%s", KelArgs().Text(from(name).c_str()).Text(from(type).c_str()));
  const std::string mark = KeyFlag(i) == 1 ? Message(21, 7) : " ";
  KelFormat(out, size, "%s\t%s", KelArgs().Text(line).Text(mark.c_str()));
}

void CKelDlgLpn::FillColumns() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !Dialog()) return;
  // Kept as a copy and set again at the end, because the rows are rebuilt in between.
  const std::string selected = GetTile("ID_LBOX_COLS") ? GetTile("ID_LBOX_COLS") : "";
  if (h->beginTileList(Dialog(), "ID_LBOX_COLS", 3, 0) == kQdNormal) {
    char item[512];
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      ColumnItem(i, item, sizeof item);
      KelAddListItem(item);
    }
    h->endTileList();
  }
  if (!selected.empty()) SetTile("ID_LBOX_COLS", selected.c_str(), 255);
}

void CKelDlgLpn::UpdateTiles() {
  CKelLinkMgr* mgr = GetLinkMgr();
  SetTileWide("ID_TEXT_CURRSET", PathText(mPath, 5));
  CKelPath* selected = mPopup ? mPopup->Selected() : nullptr;
  // The popup's empty entry has no part 5 and counts as no selection.
  if (selected && !selected->Get(5)) selected = nullptr;
  CKelLPN* lpn = selected && mgr ? mgr->FindLpn(selected, kKelLpnMask, nullptr) : nullptr;
  const std::string typed = TypedName();
  // Needs a selected name, a non-blank new one and key flags that match the table's. A name
  // unknown to the link manager may still be renamed, whereas erasing requires that it is known.
  const bool rename = selected && HasNonBlank(typed.c_str()) && KeyConfigUnchanged() &&
                      (!lpn || lpn->IsUpdatable(2, 0) == 1);
  SetTileState("ID_BUTT_RENAME", rename ? 0 : 1);
  SetTileState("ID_BUTT_ERASE", lpn && lpn->IsUpdatable(0, 0) == 1 ? 0 : 1);
  CKelList* list = mPopup ? mPopup->List() : nullptr;
  // The first entry with a name stands for the whole list when the state of the erase-all button
  // is decided.
  CKelPath* first = nullptr;
  for (int32_t i = 0; list && i < list->Count() && !first; ++i)
    if (PathAt(list, i) && PathAt(list, i)->Get(5)) first = PathAt(list, i);
  SetTileState("ID_BUTT_ERALL", first && mgr && mgr->IsPathUpdatable(first, 0, 0) == 1 ? 0 : 1);
  SetTileState("ID_PLIST_LPN", list ? 0 : 1);
  const char* columns = GetTile("ID_LBOX_COLS");
  const bool columnPicked = columns && *columns;
  SetTileState("ID_BUTT_ON", mSession && columnPicked ? 0 : 1);
  SetTileState("ID_BUTT_OFF", mSession && columnPicked ? 0 : 1);
  SetTileState("ID_EBOX_LPN", AnyKeyFlag() ? 0 : 1);
  SetTileState("ID_BUTT_NEW", mSession ? 0 : 1);
}

void CKelDlgLpn::Fill() {
  Print("");
  RefillPopup();
  // Loads the selected name before the columns are drawn, so that the flags shown are those of its
  // key.
  if (CKelPath* s = mPopup ? mPopup->Selected() : nullptr; s && s->Get(5)) TakePath(s);
  if (mSession) {
    SetTileState("ID_LBOX_COLS", 2);
  } else {
    PrintMsg(21, 22);
    SetTileState(mPopup && mPopup->HasList() ? "ID_PLIST_LPN" : "ID_EBOX_LPN", 2);
  }
  FillColumns();
  UpdateTiles();
  BindTiles(Dialog(), kKelDlgBitSetKeys);
}

int CKelDlgLpn::Show(CKelPath* path, int32_t fileId) {
  delete mWork;
  mWork = new CKelPath(GetSys());
  if (!mWork || !path || mWork->CopyFrom(path) != 1) return 0;
  mPath = mWork;
  if (Init() != 1) return 0;
  if (!NewDialog(fileId, kKelDlgBitSetKeys)) return 0;
  // Built after NewDialog, because the tile needs the handle of the open dialog.
  delete mPopup;
  mPopup = new CKelPopupTile(this, Dialog(), "ID_PLIST_LPN", 0x1);
  if (!mPopup) return 0;
  Fill();
  return StartDialog() == 1 ? 1 : 0;
}

int32_t CKelDlgLpn::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  // Without a packet the code is kKelActNone, which ends in the default branch, so the cases below
  // read the packet without a test.
  int32_t code = action ? action->mCode : kKelActNone;
  CKelCSys* sys = GetSys();
  CKelLinkMgr* mgr = GetLinkMgr();
  Print("");
  auto selectedColumn = [&]() {
    int32_t i = -1;
    const char* value = GetTile("ID_LBOX_COLS");
    return value && KelParseIndex(value, &i) && i >= 0 && i < ColumnCount() ? i : -1;
  };
  auto setFlag = [&](int32_t i, int32_t flag) {
    if (i < 0) return;
    mFlags[i] = flag;
    // Turning on a column that cannot be in a key is undone, and its row is left as drawn.
    // Otherwise just the one row is rewritten.
    if (flag == 1 && !IsCandidate(i)) {
      mFlags[i] = 0;
      PrintMsg(21, 23);
      return;
    }
    char item[512];
    ColumnItem(i, item, sizeof item);
    SetListItem("ID_LBOX_COLS", 1, i, item);
  };
  switch (code) {
    case kKelActHelp:
      ShowHelp();
      return code;
    case kKelActClose:
      return kKelActOk;
    case kKelActSlider:
      FillColumns();
      return code;
    case kKelActOn:
    case kKelActOff:
      setFlag(selectedColumn(), code == kKelActOn ? 1 : 0);
      break;
    case kKelActColumns:
      if (packet->reason == 4 && mSession) {
        const int32_t i = selectedColumn();
        if (i >= 0) setFlag(i, mFlags[i] ? 0 : 1);
      }
      break;
    case kKelActLpnList: {
      CKelPath* picked = mPopup ? mPopup->GetSelected(packet) : nullptr;
      // The empty entry has no name, so it is taken only while columns are loaded. With a session,
      // loading it starts the flags at 0, ready for a new key.
      if (picked && (picked->Get(5) || ColumnCount() > 0)) {
        TakePath(picked);
        FillColumns();
      }
      SetTile("ID_EBOX_LPN", "", 255);
      break;
    }
    case kKelActLpnEdit:
      if (packet->reason == 1 && mPath) {
        CKelPath probe(sys);
        const std::string typed = packet->value ? packet->value : "";
        CKelPath* found = nullptr;
        CKelPath* before = mPopup ? mPopup->Selected() : nullptr;
        // A failed FindPath drops the selection, so the old one is remembered as a copy and found
        // again below.
        std::unique_ptr<CKelPath> previous(before ? static_cast<CKelPath*>(before->Clone()) : nullptr);
        if (probe.CopyFrom(mPath) == 1 && probe.Set(5, typed.c_str(), 1) == 1 && probe.Get(5) && mPopup)
          found = mPopup->FindPath(&probe);
        if (found) {
          TakePath(found);
          FillColumns();
          SetTile("ID_EBOX_LPN", found->Get(5), 255);
        } else {
          // An unlisted name is no error here, as it may be meant for a new name or a rename;
          // errors from the attempt are dropped.
          ClearErrors();
          if (mPopup && previous) mPopup->FindPath(previous.get());
        }
      }
      break;
    case kKelActNew: {
      const std::string typed = TypedName();
      CKelPath named(sys);
      CKelList* keys = nullptr;
      // Part 5 is set on a copy, so a refused name leaves mTable unchanged.
      if (!mTable || named.CopyFrom(mTable) != 1 || typed.empty() || named.Set(5, typed.c_str(), 1) != 1) {
        ClearErrors();
        PrintMsg(21, 14);
        SetTileState("ID_EBOX_LPN", 3);
        break;
      }
      keys = KeyColumnList();
      const std::string name = named.Get(5);
      if (!keys || mTable->CreateOwnLPN(name.c_str(), keys) != 1) {
        delete keys;
        PrintMsg(21, 9);
        break;
      }
      TakePath(mTable);
      RefillPopup();
      SetTile("ID_EBOX_LPN", "", 255);
      PrintMsg(21, 18);
      break;
    }
    case kKelActEraseLpn:
    case kKelActEraseAll: {
      CKelPath* selected = mPopup ? mPopup->Selected() : nullptr;
      std::unique_ptr<CKelList> erase(new CKelList(sys, 10));
      // Turned into text now, because RefillPopup below replaces the list that selected points
      // into.
      const std::string what = PathText(code == kKelActEraseLpn ? selected : mPath, code == kKelActEraseLpn ? 5 : 4);
      if (code == kKelActEraseLpn) {
        if (selected && selected->Get(5)) erase->Append(selected->Clone());
      } else if (CKelList* list = mPopup ? mPopup->List() : nullptr) {
        for (int32_t i = 0; i < list->Count(); ++i)
          if (PathAt(list, i)->Get(5)) erase->Append(PathAt(list, i)->Clone());
      }
      CKelDlgConfirm confirm(sys);
      const int ok = confirm.ConfirmErase(erase.get(), FileId());
      // Once the link manager no longer knows the name, part 5 is cleared, so that the popup and
      // LoadTable go back to the bare table. This has to come before both.
      if (mPath && mPath->Get(5) && mgr && !mgr->FindLpn(mPath, kKelLpnMask, nullptr)) mPath->Set(5, nullptr, 0);
      RefillPopup();
      LoadTable(mPath);
      FillColumns();
      SetTile("ID_EBOX_LPN", "", 255);
      if (ok != 1) PrintMsg(21, 17, KelText(what.c_str()));
      break;
    }
    case kKelActRename: {
      CKelPath* selected = mPopup ? mPopup->Selected() : nullptr;
      if (!selected || !selected->Get(5)) break;
      if (!KeyConfigUnchanged()) {
        PrintMsg(21, 26);
        break;
      }
      const std::string newName = TypedName();
      CKelPath old(sys);
      // A copy is used because RefillPopup later deletes the list that holds selected.
      old.CopyFrom(selected);
      int withLinks = 1;
      if (mgr && mgr->CountLinks(&old) > 0) {
        char text[256];
        KelFormat(text, sizeof text, Message(21, 24), KelText(old.Get(5)));
        const std::string question = Message(21, 25);
        CKelDlgKeyConf choice(sys);
        if (choice.AskChoice(text, question.c_str(), FileId()) != 1) break;
        withLinks = choice.Choice() == kKelActSynchLinks ? 1 : 0;
      }
      PrintMsg(18, 11);
      if (sys->RenameLPN(&old, newName.c_str(), withLinks) != 1) {
        PrintMsg(21, 11);
        break;
      }
      TakePath(&old);
      RefillPopup();
      SetTile("ID_EBOX_LPN", "", 255);
      PrintMsg(21, 1);
      break;
    }
    default:
      return code;
  }
  // Cases that break end here, so the button states follow the changed flags or selection and
  // posted errors are shown. Help, close and the slider return earlier.
  UpdateTiles();
  ShowPendingErrors();
  return code;
}
