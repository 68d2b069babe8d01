// KEL commands: synchronising links and confirming LPN erasure, in both
// forms.
#include "kel/ui/synchdlg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/synch.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"

// Lists the differences in a node's links and fixes the chosen ones, and separately asks before
// LPNs are erased; each job has a command-line and a dialog form that share their basic steps.
// Prepare must succeed before any synchronising, as it creates the entry list. In the dialog the
// entries' own flags hold the selection, while mSelText repeats it as list item numbers,
// translated through two maps that Fill rebuilds. The erase forms work directly on the list passed
// in: erased paths leave it, and in the dialog declined ones do too.
std::vector<int32_t> KelParseSelection(const char* text, int32_t count) {
  std::vector<int32_t> out;
  if (!text) return out;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    int64_t value = 0;
    bool digits = true;
    for (const char* q = start; q < p; ++q) {
      if (*q < '0' || *q > '9') {
        digits = false;
        break;
      }
      // Past the entry count the number names nothing; stop growing.
      if (value <= count) value = value * 10 + (*q - '0');
    }
    // Valid numbers run from 0 to count - 1. With 12 entries "12" is dropped, and "99999" stops
    // growing at 99 and is dropped as well.
    if (!digits || value >= count) continue;
    const auto n = static_cast<int32_t>(value);
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// ---- synchronisation on the command line ---------------------------------------

CKelCmdSynch::~CKelCmdSynch() {
  delete mSynch;
  delete mObjects;
}

int CKelCmdSynch::Prepare(CKelCRoot* node) {
  if (!node) return 0;
  // The node is only borrowed: the destructor frees the entry list and the object set, not this.
  mNode = node;
  CKelCmd::Init();
  delete mSynch;
  delete mObjects;
  mSynch = new CKelCSynch(GetSys());
  mObjects = new CKelDEntSel(GetSys());
  // Item numbers from an earlier run mean nothing for the new entry list.
  mSelText[0] = 0;
  return mSynch && mObjects && mSynch->Init() == 1 ? 1 : 0;
}

void CKelCmdSynch::EntryLine(int32_t entry, char* out, int size) {
  out[0] = 0;
  CKelCSynchEntry* e = mSynch ? mSynch->At(entry) : nullptr;
  if (!e || !e->Text() || size < 2) return;
  // Leaves room for the terminator and caps the line at 254 characters, indent included. The
  // indent is one blank more than the rank, so rank 0 gets one and rank 2 gets three.
  const int limit = std::min(size - 1, 254);
  int n = 0;
  for (int i = 0; i <= e->Rank() && n < limit; ++i) out[n++] = ' ';
  const size_t room = static_cast<size_t>(limit - n);
  const size_t cut = KelHostCut(e->Text(), room);
  std::memcpy(out + n, e->Text(), cut);
  out[n + static_cast<int>(cut)] = 0;
}

int CKelCmdSynch::Synchronize(CKelCRoot* node) {
  if (Prepare(node) != 1) return 0;
  if (mNode->Synchronize(mSynch) == 0) return 1;
  if (mSynch->Count() == 0) {
    PrintMsg(32, 2);
  } else {
    char line[256];
    for (int32_t i = 0; i < mSynch->Count(); ++i) {
      if (!mSynch->At(i) || !mSynch->At(i)->Text()) continue;
      EntryLine(i, line, sizeof line);
      Print("\n");
      Print("%s", KelText(line));
    }
  }
  if (AskRecord(40, 0) != kKelActFix) return 1;
  // FixSelected works on selected entries, so all are selected first; an end of -1 stands for the
  // whole list.
  mSynch->SelectRange(1, 0, -1);
  return mSynch->FixSelected();
}

// ---- synchronisation in the dialog -------------------------------------------------

void CKelDlgSynch::MapItems() {
  // Entries without text get no list item, so the two numberings can drift apart. If entry 1 of
  // three has no text, mItemEntry is {0, 2} and mEntryItem is {0, -1, 1}.
  mItemEntry.clear();
  mEntryItem.assign(static_cast<size_t>(mSynch ? mSynch->Count() : 0), -1);
  for (int32_t i = 0; mSynch && i < mSynch->Count(); ++i) {
    if (!mSynch->At(i) || !mSynch->At(i)->Text()) continue;
    mEntryItem[static_cast<size_t>(i)] = static_cast<int32_t>(mItemEntry.size());
    mItemEntry.push_back(i);
  }
}

bool CKelDlgSynch::SelectionText(const std::vector<int32_t>& entries, char* out) const {
  std::string text;
  for (int32_t e : entries) {
    const int32_t item = e >= 0 && e < static_cast<int32_t>(mEntryItem.size()) ? mEntryItem[static_cast<size_t>(e)] : -1;
    if (item < 0) continue;
    const std::string number = std::to_string(item);
    // Counts the separating blank too. The text stops at 255 characters, so out needs 256 bytes;
    // on false it holds the numbers that did fit.
    if (text.size() + (text.empty() ? 0 : 1) + number.size() > 255) {
      std::strcpy(out, text.c_str());
      return false;
    }
    text += (text.empty() ? "" : " ") + number;
  }
  std::strcpy(out, text.c_str());
  return true;
}

void CKelDlgSynch::RebuildSelection() {
  std::vector<int32_t> selected;
  for (int32_t i = 0; mSynch && i < mSynch->Count(); ++i)
    if (mSynch->At(i) && mSynch->At(i)->IsSelected()) selected.push_back(i);
  // What does not fit stays out of the text.
  SelectionText(selected, mSelText);
  // The tile is emptied first, so that the new text is not applied on top of the old selection.
  SetTile("ID_LBOX_MESSAGE", "", 255);
  SetTile("ID_LBOX_MESSAGE", mSelText, 255);
}

void CKelDlgSynch::OnSelection(const char* text) {
  if (!mSynch) return;
  const int32_t items = static_cast<int32_t>(mItemEntry.size());
  // Keeps ten characters in reserve: a text of 244 goes on, one of 245 is refused and the tile is
  // set back from the flags.
  if (std::strlen(mSelText) + 10 >= 255) {
    PrintMsg(32, 1);
    RebuildSelection();
    return;
  }
  const std::vector<int32_t> before = KelParseSelection(mSelText, items);
  const std::vector<int32_t> after = KelParseSelection(text, items);
  auto has = [](const std::vector<int32_t>& v, int32_t n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  // A longer text is taken as an addition: "3 4" turning into "3 4 7" adds item 7. Only the first
  // new item is handled, and its group comes with it.
  if (text && std::strlen(text) > std::strlen(mSelText)) {
    int32_t added = -1;
    for (int32_t n : after)
      if (!has(before, n)) {
        added = n;
        break;
      }
    if (added >= 0) {
      const int32_t entry = mItemEntry[static_cast<size_t>(added)];
      std::vector<int32_t> wanted;
      for (int32_t n : before) wanted.push_back(mItemEntry[static_cast<size_t>(n)]);
      wanted.push_back(entry);
      const int32_t end = mSynch->GroupEnd(entry);
      for (int32_t i = entry + 1; i < end; ++i)
        if (mSynch->At(i) && !mSynch->At(i)->IsSelected()) wanted.push_back(i);
      char probe[kSelTextSize];
      // Tries the whole group before any flag changes. If its numbers do not fit, the tile gets
      // its old text back and the entries stay as they were.
      if (!SelectionText(wanted, probe)) {
        SetTile("ID_LBOX_MESSAGE", "", 255);
        SetTile("ID_LBOX_MESSAGE", mSelText, 255);
        return;
      }
      mSynch->SelectRange(1, entry, end);
    }
  } else {
    for (int32_t n : before)
      if (!has(after, n)) {
        const int32_t entry = mItemEntry[static_cast<size_t>(n)];
        // Deselecting a group's head clears everything under it, up to but not including GroupEnd.
        mSynch->SelectRange(0, entry, mSynch->GroupEnd(entry));
        break;
      }
  }
  // A group is selected exactly when everything under it is; inner groups
  // first, so that the outer ones see them settled.
  for (int32_t i = mSynch->Count() - 1; i >= 0; --i) {
    const int32_t end = mSynch->GroupEnd(i);
    // An entry with nothing under it keeps its own flag. For a group at 0 over entries 1 and 2,
    // deselecting 2 clears 0 as well, and selecting 2 again sets it if 1 is still selected.
    if (end <= i + 1 || !mSynch->At(i)) continue;
    bool all = true;
    for (int32_t k = i + 1; k < end && all; ++k) all = mSynch->At(k) && mSynch->At(k)->IsSelected();
    mSynch->At(i)->SetSelected(all ? 1 : 0);
  }
  RebuildSelection();
}

void CKelDlgSynch::Fill() {
  const QdHostFuncs* h = KelHostFuncs();
  MapItems();
  if (!h || !Dialog()) return;
  char value[32] = {};
  int32_t start = 0;
  // The slider gives the number of leading characters to cut from the lines; an unreadable or
  // negative value counts as 0.
  if (h->getTileValue(Dialog(), "ID_SLDR_ERRMSG", value, sizeof value) != kQdNormal ||
      !KelParseIndex(value, &start) || start < 0)
    start = 0;
  if (h->beginTileList(Dialog(), "ID_LBOX_MESSAGE", 3, 0) == kQdNormal) {
    char line[256];
    for (int32_t e : mItemEntry) {
      EntryLine(e, line, sizeof line);
      const auto n = static_cast<int32_t>(std::strlen(line));
      // A line shorter than the cut is still added, as an empty one, because the item numbers must
      // keep matching mItemEntry.
      KelAddListItem(n > start ? line + KelHostCut(line, static_cast<size_t>(start)) : "");
    }
    h->endTileList();
  }
  SetTile("ID_LBOX_MESSAGE", mSelText, 255);
}

void CKelDlgSynch::SetStates() {
  const bool entries = mSynch && mSynch->Count() > 0;
  bool selection = false;
  for (int32_t i = 0; entries && i < mSynch->Count() && !selection; ++i)
    selection = mSynch->At(i) && mSynch->At(i)->IsSelected();
  for (const char* key : {"ID_LBOX_MESSAGE", "ID_SLDR_ERRMSG", "ID_BUTT_SALL"}) SetTileState(key, entries ? 0 : 1);
  for (const char* key : {"ID_BUTT_HLIGHT", "ID_BUTT_SYNCH"}) SetTileState(key, entries && selection ? 0 : 1);
  SetTileState("ID_BUTT_MORE", entries && mSynch->AnySelectedWithDiagnostics() ? 0 : 1);
}

bool CKelDlgSynch::Synchronize(int32_t fileId, CKelCRoot* node) {
  if (Prepare(node) != 1) return false;
  const QdHostFuncs* h = KelHostFuncs();
  bool first = true;
  for (;;) {
    if (!NewDialog(fileId, kKelDlgBitSynchro)) return false;
    // The comparison runs on the first pass only. When the dialog is shown again after a
    // highlight, the entries and their selection are still there, and Fill puts mSelText back.
    if (first) {
      PrintMsg(18, 11);
      mNode->Synchronize(mSynch);
      first = false;
    }
    Fill();
    SetStates();
    BindTiles(Dialog(), kKelDlgBitSynchro);
    Print("");
    const int32_t status = StartDialog();
    // Status 9 leaves the dialog for a while: the collected objects are highlighted, the prompt
    // waits for the user, the highlight is changed with 4, and the loop builds the dialog anew.
    if (status != 9) return status == 1;
    mObjects->Highlight(3);
    if (h) {
      char answer[64];
      const std::string prompt = Msg(32, 3);
      h->askText(1, prompt.c_str(), answer, sizeof answer, 0);
    }
    mObjects->Highlight(4);
  }
}

int32_t CKelDlgSynch::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  int32_t code = action ? action->mCode : kKelActNone;
  Print("");
  switch (code) {
    case kKelActMessageList:
      OnSelection(packet->value);
      break;
    case kKelActErrorSlider:
      Fill();
      break;
    case kKelActSelectAll:
      if (mSynch) mSynch->SelectRange(1, 0, -1);
      RebuildSelection();
      break;
    case kKelActHighlight:
      mObjects->Init();
      for (int32_t i = 0; mSynch && i < mSynch->Count(); ++i)
        if (mSynch->At(i) && mSynch->At(i)->IsSelected()) mSynch->At(i)->SelectObjects(mObjects);
      break;
    case kKelActSynchronize:
      if (mSynch) mSynch->FixSelected();
      // Must be emptied before Fill, which writes this text to the tile. Fill also maps the items
      // again after the fixes.
      mSelText[0] = 0;
      if (mSynch) mSynch->SelectRange(0, 0, -1);
      SetTile("ID_LBOX_MESSAGE", "", 255);
      Fill();
      code = kKelActNone;
      break;
    case kKelActMore:
      if (mSynch) mSynch->ShowSelectedDiagnostics();
      break;
    case kKelActClose:
      code = kKelActOk;
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      break;
  }
  SetStates();
  ShowPendingErrors();
  return code;
}

// ---- the erase confirmation ------------------------------------------------------

int CKelCmdConfirm::Init() {
  CKelCmd::Init();
  return mPaths && mPaths->Count() >= 1 ? 1 : 0;
}

const char* CKelCmdConfirm::NameAt(int32_t i) {
  auto* path = mPaths ? static_cast<CKelPath*>(mPaths->At(i)) : nullptr;
  return TempString(path && path->Get(5) ? path->Get(5) : "");
}

int32_t CKelCmdConfirm::LinksAt(int32_t i) {
  auto* path = mPaths ? static_cast<CKelPath*>(mPaths->At(i)) : nullptr;
  CKelLinkMgr* mgr = GetLinkMgr();
  return path && mgr ? mgr->CountLinks(path) : 0;
}

int CKelCmdConfirm::EraseAt(int32_t i) {
  auto* path = mPaths ? static_cast<CKelPath*>(mPaths->At(i)) : nullptr;
  CKelCSys* sys = GetSys();
  if (!path || !sys) {
    PrintMsg(18, 3);
    return 0;
  }
  if (sys->EraseLPNs(path) != 1) {
    PrintMsg(35, 3);
    return 0;
  }
  // A path leaves the list only once its LPNs are erased. The next one then moves to index i;
  // after a failure the same path stays there.
  mPaths->Remove(i);
  return 1;
}

void CKelCmdConfirm::EraseUnlinked() {
  CKelLinkMgr* mgr = GetLinkMgr();
  // Runs backwards because Remove shifts later paths down. Removing B from A, B, C puts C at index
  // 1, which a forward loop would step over.
  for (int32_t i = mPaths->Count() - 1; i >= 0; --i) {
    auto* path = static_cast<CKelPath*>(mPaths->At(i));
    if (!path || !mgr) {
      if (!IsDialog()) PrintMsg(18, 3);
      continue;
    }
    // Paths with links are left in the list for the user to decide.
    if (mgr->AnyLinks(path, 1, 0) == 1) continue;
    if (GetSys()->EraseLPNs(path) == 1) mPaths->Remove(i);
    else if (!IsDialog()) PrintMsg(35, 3);
  }
}

int CKelCmdConfirm::ConfirmErase(CKelList* paths) {
  mPaths = paths;
  if (Init() != 1) {
    PrintMsg(18, 3);
    return 1;
  }
  EraseUnlinked();
  for (int32_t i = 0; i < mPaths->Count();) {
    const std::string name = NameAt(i);
    PrintMsg(35, 5, KelArgs().Text(name.c_str()).Number(LinksAt(i)));
    if (AskRecord(15, 0) == kKelActYes) {
      PrintMsg(18, 11);
      // After an erase the next path already stands at i, so the index stays. A refusal or a
      // failed erase moves on and leaves the path in the list.
      if (EraseAt(i) == 1) continue;
    }
    ++i;
  }
  return 1;
}

void CKelDlgConfirm::ShowFirst() {
  if (!mPaths || mPaths->Count() == 0) return;
  char text[256];
  KelFormat(text, sizeof text, "'%s'", KelText(NameAt(0)));
  SetTileWide("ID_TEXT_OBJECT", text);
  KelFormat(text, sizeof text, Message(35, 1), KelNumber(LinksAt(0)));
  SetTileWide("ID_TEXT_MSG", text);
}

int CKelDlgConfirm::ConfirmErase(CKelList* paths, int32_t fileId) {
  mPaths = paths;
  if (Init() != 1) return 1;
  SetFileId(fileId);
  // Done before the dialog is loaded, so that no dialog appears when nothing is left to ask about.
  EraseUnlinked();
  if (mPaths->Count() == 0) return 1;
  if (!NewDialog(fileId, kKelDlgBitObjectConfirm)) return 1;
  if (BindTiles(Dialog(), kKelDlgBitObjectConfirm) != 1) PrintMsg(18, 3);
  SetTileWide("ID_DIALOG_CONF2", Msg(35, 4));
  ShowFirst();
  SetTileWide("ID_TEXT_CONF", Msg(35, 2));
  SetTileState("ID_BUTT_YESALL", mPaths->Count() >= 2 ? 0 : 1);
  StartDialog();
  return 1;
}

int32_t CKelDlgConfirm::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  int32_t code = action ? action->mCode : kKelActNone;
  Print("");
  switch (code) {
    case kKelActYes:
      PrintMsg(18, 11);
      // The dialog works on index 0 throughout. After an erase the next path has moved there and
      // is shown; after a failure the same one stays on display.
      if (EraseAt(0) == 1) ShowFirst();
      code = kKelActNone;
      break;
    case kKelActNo:
      // Declining drops the path from the list without erasing it, which brings up the next one.
      mPaths->Remove(0);
      ShowFirst();
      code = kKelActNone;
      break;
    case kKelActYesAll:
      while (mPaths->Count() > 0) {
        PrintMsg(18, 11);
        // A path that cannot be erased stays at index 0, so without this break the loop would try
        // it forever.
        if (EraseAt(0) != 1) break;
        ShowFirst();
      }
      code = kKelActNone;
      break;
    case kKelActHelp:
      ShowHelp();
      code = kKelActNone;
      break;
    default:
      break;
  }
  ShowPendingErrors();
  // Once the list is empty there is nothing left to ask, so whatever the action was, the answer
  // becomes kKelActOk.
  if (mPaths->Count() == 0) code = kKelActOk;
  return code;
}
