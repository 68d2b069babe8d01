// KEL commands: KELEXPORT in the dialog "kelexport", and the export
// confirmation dialog "confirm_2".
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/links/linkset.h"
#include "kel/ui/export.h"

namespace {

constexpr const char* kTables = "ID_LBOX_TABLES";
// The longest list value text and list line.
constexpr size_t kValueRoom = 2047;
constexpr size_t kLineRoom = 2046;

const char* FormatWord(int32_t format) {
  return format == kKelExportNative ? "NATIVE" : format == kKelExportCdf ? "CDF" : "SDF";
}

// The popup item of a format and the format of a popup item.
int32_t PopupIndexOf(int32_t format) {
  // The numbers follow the order in which FillDialog adds the popup items: NATIVE 0, CDF 1, SDF 2.
  // FormatOfPopup is the inverse, and a change to one of the three places must reach the others.
  return format == kKelExportNative ? 0 : format == kKelExportCdf ? 1 : 2;
}
int32_t FormatOfPopup(int32_t item) {
  return item == 0 ? kKelExportNative : item == 1 ? kKelExportCdf : kKelExportSdf;
}

// Host text from character position p on.
std::string From(const char* text, int32_t p) {
  if (!text) return "";
  return std::string(text + (p > 0 ? KelHostOffset(text, static_cast<size_t>(p)) : 0));
}

}  // namespace

CKelDlgExport::~CKelDlgExport() {
  KelTableFree(mSelected);
  KelTableFree(mFormats);
  KelTableFree(mListIndex);
  delete mTargets;
}

// The LPNs the dialog holds assignments for: none until every array and
// every target was made.
int32_t CKelDlgExport::Lpns() const {
  // The loops of this class run to Lpns(), so a half-made assignment is not read. If the third of
  // five targets could not be appended, the counts are 2 and 5 and the answer is 0.
  if (!mLpns || !mTargets || !mSelected || !mFormats || !mListIndex) return 0;
  return mTargets->Count() == mLpns->Count() ? mLpns->Count() : 0;
}

CKelPath* CKelDlgExport::TargetOf(int32_t i) const {
  return mTargets && i >= 0 && i < Lpns() ? static_cast<CKelPath*>(mTargets->At(i)) : nullptr;
}

int32_t CKelDlgExport::Run(int32_t, int32_t fileId, int32_t) {
  if (Init() == 1) RunDialog(fileId);
  return kKelActOk;
}

int32_t CKelDlgExport::RunDialog(int32_t fileId) {
  if (NewDialog(fileId, kKelDlgBitExport)) {
    FillDialog();
    StartDialog();
  }
  return kKelActOk;
}

// Gives each LPN the same start: not selected, no format, no list item, an empty target. On
// failure the pieces made so far stay in the members for the destructor, and Lpns() hides them
// meanwhile.
int CKelDlgExport::AllocAssignments() {
  delete mTargets;
  mTargets = nullptr;
  KelTableFree(mSelected);
  KelTableFree(mFormats);
  KelTableFree(mListIndex);
  mSelected = mFormats = mListIndex = nullptr;
  if (!mLpns) return 1;
  const int32_t n = mLpns->Count();
  const size_t bytes = static_cast<size_t>(n) * sizeof(int32_t);
  mTargets = new CKelList(mSys, 10);
  mSelected = static_cast<int32_t*>(KelTableAlloc(bytes));
  mFormats = static_cast<int32_t*>(KelTableAlloc(bytes));
  mListIndex = static_cast<int32_t*>(KelTableAlloc(bytes));
  if (!mTargets || !mSelected || !mFormats || !mListIndex) return PostError(2, 2, nullptr), 0;
  for (int32_t i = 0; i < n; ++i) {
    mSelected[i] = 1;
    mFormats[i] = kKelExportNone;
    mListIndex[i] = -1;
    auto* target = new CKelPath(mSys);
    if (!target) return PostError(2, 2, nullptr), 0;
    target->Init();
    if (mTargets->Append(target) != 1) {
      delete target;
      return 0;
    }
  }
  return 1;
}

void CKelDlgExport::FillDialog() {
  const QdHostFuncs* h = KelHostFuncs();
  // These controls start disabled. UpdateButtons enables the assignment controls once an LPN is
  // selected, while Close and Help are enabled at the end of this method whatever ok became, so
  // the dialog can be left after a failure.
  for (const char* key : {"ID_BUTT_ASSIGN", "ID_BUTT_EXPORT", "ID_PLIST_ASSIGN", "ID_EBOX_TARGET", "ID_BUTT_FILE",
                          "ID_BUTT_CLOSE", "ID_BUTT_HELP"})
    SetTileState(key, 1);
  int ok = SelectionToIds();
  if (ok) {
    // The dialog works on all LPNs: the path is opened with wildcards, BuildSets does not filter,
    // and FillTableList later narrows only what is shown.
    SetWildcards(mPath, 0);
    if (HasLinkedDos() != 1) {
      ok = -1;  // 19/6 stands
    } else if (BuildSets(false) != 1 || AllocAssignments() != 1) {
      ok = 0;
    }
  }
  if (ok == 0) {
    PrintMsg(19, 7);
  } else if (ok == 1 && Lpns() == 0) {
    PrintMsg(19, 8);
  } else if (ok == 1) {
    FillDoLists(mPath, mLpns, 1, 1);
    FillTableList();
    if (h && Dialog() && h->beginTileList(Dialog(), "ID_PLIST_ASSIGN", 3, 0) == kQdNormal) {
      for (const char* item : {"NATIVE", "CDF", "SDF"}) KelAddListItem(item);
      h->endTileList();
    }
    Print("");
  }
  SetTileState("ID_BUTT_CLOSE", 0);
  SetTileState("ID_BUTT_HELP", 0);
  BindTiles(Dialog(), kKelDlgBitExport);
}

int32_t CKelDlgExport::SliderOffset() {
  int32_t p = 0;
  const char* value = GetTile("ID_SLIDER");
  if (!value || !KelParseIndex(value, &p) || p < 0) p = 0;
  return p;
}

const char* CKelDlgExport::ListLine(int32_t i, int32_t p) {
  auto* lpn = static_cast<CKelPath*>(mLpns->At(i));
  // The slider offset p cuts the LPN and the target but not the format word between the tabs. The
  // result lies in mText1 and holds until the next call writes there, so callers hand it on at
  // once.
  std::string line = From(lpn ? lpn->Get(5) : nullptr, p);
  if (mFormats[i] != kKelExportNone) {
    line += '\t';
    line += FormatWord(mFormats[i]);
    line += '\t';
    line += From(PathText(TargetOf(i), 4), p);
  }
  KelCopyCut(mText1, line.c_str(), kLineRoom);
  return mText1;
}

void CKelDlgExport::RestoreSelection() {
  const QdHostFuncs* h = KelHostFuncs();
  std::string value;
  for (int32_t i = 0; i < Lpns(); ++i) {
    if (mSelected[i] != 0) continue;
    const std::string item = std::to_string(mListIndex[i]) + " ";
    // A selected LPN without a list item, or one whose number no longer fits in the value, loses
    // its flag, so the flags claim no more than the list is told to show. LPNs with items 0 and 2
    // give the text "0 2 " with a closing blank.
    if (mListIndex[i] < 0 || value.size() + item.size() > kValueRoom) {
      mSelected[i] = 1;
      continue;
    }
    value += item;
  }
  if (!h || !Dialog()) return;
  h->setTileValue(Dialog(), kTables, "");
  h->setTileValue(Dialog(), kTables, value.c_str());
}

void CKelDlgExport::FillTableList() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !Dialog() || Lpns() == 0) return;
  const int32_t p = SliderOffset();
  if (h->beginTileList(Dialog(), kTables, 3, 0) != kQdNormal) return;
  int32_t item = 0;
  for (int32_t i = 0; i < Lpns(); ++i) {
    // Items are numbered over the matching LPNs alone. If the second of four does not match the
    // path, mListIndex becomes 0, -1, 1, 2. A hidden LPN is deselected, so it cannot be exported
    // unseen, but it keeps its format and target.
    if (mPath->Compare(mLpns->At(i)) == 0) {
      KelAddListItem(ListLine(i, p));
      mListIndex[i] = item++;
    } else {
      mSelected[i] = 1;
      mListIndex[i] = -1;
    }
  }
  // The list is ended before RestoreSelection sets its value, since that value names items by
  // number.
  h->endTileList();
  RestoreSelection();
  ShowLinkCount();
  ShowAssignment();
}

void CKelDlgExport::ParseSelection(const char* value) {
  for (int32_t i = 0; i < Lpns(); ++i) mSelected[i] = 1;
  if (!value) return;
  const char* at = value;
  while (*at) {
    while (*at == ' ' || *at == '\t') ++at;
    const char* end = at;
    while (*end && *end != ' ' && *end != '\t') ++end;
    if (end == at) break;
    const std::string word(at, end);
    int32_t item = -1;
    // The test for zero or more matters: a hidden LPN has index -1, and a negative item would
    // select it.
    if (KelParseIndex(word.c_str(), &item) && item >= 0)
      for (int32_t i = 0; i < Lpns(); ++i)
        if (mListIndex[i] == item) mSelected[i] = 0;
    at = end;
  }
}

void CKelDlgExport::ShowLinkCount() {
  long sum = 0;
  for (int32_t i = 0; i < Lpns(); ++i)
    if (mSelected[i] == 0)
      if (CKelLinkSet* set = LpnLinkSet(i)) sum += set->Count();
  char text[32];
  KelFormat(text, sizeof text, "%ld", KelNumber(sum));
  SetTile("ID_TEXT_SELNUMB", text, 127);
}

void CKelDlgExport::ShowAssignment() {
  int32_t selected = 0, one = -1;
  for (int32_t i = 0; i < Lpns(); ++i)
    if (mSelected[i] == 0) ++selected, one = i;
  if (selected == 1) {
    // A single LPN without a format leaves the tiles as they are, so a target already typed can
    // still be assigned to it. For none or several LPNs only the target is emptied; the popup
    // keeps its item.
    if (mFormats[one] == kKelExportNone) return;
    SetTile("ID_PLIST_ASSIGN", std::to_string(PopupIndexOf(mFormats[one])).c_str(), 127);
    SetTile("ID_EBOX_TARGET", PathText(TargetOf(one), 4), 255);
    return;
  }
  SetTile("ID_EBOX_TARGET", "", 255);
}

// Answers 1 as well when nothing is selected, which is why UpdateButtons looks for a selected LPN
// first. Part 1 is the one tested because Assign stores a file name there.
int CKelDlgExport::AllAssigned() {
  for (int32_t i = 0; i < Lpns(); ++i) {
    if (mSelected[i] != 0) continue;
    CKelPath* target = TargetOf(i);
    if (mFormats[i] == kKelExportNone || !target || !target->Get(1)) return 0;
  }
  return 1;
}

void CKelDlgExport::UpdateButtons() {
  bool any = false;
  for (int32_t i = 0; i < Lpns() && !any; ++i) any = mSelected[i] == 0;
  if (!any) {
    for (const char* key : {"ID_PLIST_ASSIGN", "ID_EBOX_TARGET", "ID_BUTT_ASSIGN", "ID_BUTT_FILE", "ID_BUTT_EXPORT"})
      SetTileState(key, 1);
    return;
  }
  for (const char* key : {"ID_PLIST_ASSIGN", "ID_EBOX_TARGET", "ID_BUTT_ASSIGN"}) SetTileState(key, 0);
  int32_t popup = 0;
  const char* value = GetTile("ID_PLIST_ASSIGN");
  if (!value || !KelParseIndex(value, &popup)) popup = 0;
  // Popup item 0 is NATIVE, whose target is a table path, so there is no file to ask for.
  SetTileState("ID_BUTT_FILE", popup == 0 ? 1 : 0);
  SetTileState("ID_BUTT_EXPORT", AllAssigned() == 1 ? 0 : 1);
}

void CKelDlgExport::Assign() {
  const int32_t p = SliderOffset();
  const std::string typed = GetTile("ID_EBOX_TARGET") ? GetTile("ID_EBOX_TARGET") : "";
  int32_t popup = 0;
  const char* value = GetTile("ID_PLIST_ASSIGN");
  if (!value || !KelParseIndex(value, &popup)) popup = 0;
  for (int32_t i = 0; i < Lpns(); ++i) {
    if (mSelected[i] != 0) continue;
    CKelPath* target = TargetOf(i);
    if (!target) continue;
    // An empty target text still sets the format but empties the target, so AllAssigned keeps the
    // export button disabled until a target is given.
    if (typed.empty()) target->Init();
    mFormats[i] = FormatOfPopup(popup);
    if (!typed.empty()) {
      if (mFormats[i] == kKelExportNative) {
        // The typed name is completed against each LPN's own path, so one table name given to
        // several LPNs can yield different targets. FindConflict catches the case where they
        // coincide.
        CompleteTablePath(static_cast<CKelPath*>(mLpns->At(i)), target, typed.c_str());
      } else {
        // A file name is kept as typed.
        target->Init();
        // Part 1 carries the whole file name, and ExportAll gets it back through PathText. If it
        // cannot be stored, the target is left empty.
        if (target->Set(1, typed.c_str(), 0) != 1) target->Init();
      }
    }
    if (mListIndex[i] >= 0) SetListItem(kTables, 1, mListIndex[i], ListLine(i, p));
  }
  // Replacing an item selects it alone: the list shows the selection that
  // an export takes again.
  RestoreSelection();
}

int32_t CKelDlgExport::FindConflict() {
  // Two LPNs with one target would have the later export replace the earlier, so OnAction asks
  // here before it exports. With LPNs 0, 2 and 3 selected and the last two sharing a target, the
  // answer is 2.
  for (int32_t i = 0; i < Lpns(); ++i) {
    if (mSelected[i] != 0) continue;
    for (int32_t j = i + 1; j < Lpns(); ++j)
      if (mSelected[j] == 0 && TargetOf(i)->Compare(TargetOf(j)) == 0) return i;
  }
  return -1;
}

int CKelDlgExport::ExportAll() {
  // Starting from Yes keeps an All given in an earlier export from suppressing the questions of
  // this one.
  mState = kKelConfirmYes;
  int32_t selected = 0;
  for (int32_t i = 0; i < Lpns(); ++i) selected += mSelected[i] == 0 ? 1 : 0;
  const int32_t multiple = selected > 1 ? 1 : 0;
  int answer = 1;
  for (int32_t i = 0; i < Lpns(); ++i) {
    if (mSelected[i] != 0) continue;
    const std::string text = PathText(TargetOf(i), 4);
    answer = ExportOne(static_cast<CKelPath*>(mLpns->At(i)), LpnLinkSet(i), text.c_str(), TargetOf(i), mFormats[i],
                       multiple);
    // Cancel is tested first because ExportOne can answer 1 for it, and the LPN would otherwise be
    // deselected as if exported. A No keeps the LPN selected: with the answers Yes, No, Yes for
    // three LPNs the middle one remains for another try.
    if (mState == kKelConfirmCancel) break;
    if (answer == 1 && mState != kKelConfirmNo) mSelected[i] = 1;
    if (answer == 0) break;
  }
  RestoreSelection();
  ShowLinkCount();
  ShowAssignment();
  return answer;
}

void CKelDlgExport::AskFile() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->newElement) return;
  QdResBuf* out = h->newElement(kQdRtString);
  if (!out) return;
  int32_t popup = 0;
  const char* value = GetTile("ID_PLIST_ASSIGN");
  if (!value || !KelParseIndex(value, &popup)) popup = 0;
  const std::string title = Msg(19, 17);
  if (h->askFileName(title.c_str(), "", popup == 1 ? "CDF" : "SDF", 7, out) == kQdNormal && out->v.str &&
      *out->v.str) {
    // Assign reads its text from the target tile, so the chosen name has to be set there first.
    SetTile("ID_EBOX_TARGET", out->v.str, 255);
    Assign();
    UpdateButtons();
  }
  h->releaseChain(out);
}

int32_t CKelDlgExport::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  const int32_t code = action ? action->mCode : kKelActNone;
  int32_t value = 0;
  if (!packet || !packet->value || !KelParseIndex(packet->value, &value)) value = -1;
  Print("");
  switch (code) {
    case kKelActExportTables:
      ParseSelection(packet ? packet->value : nullptr);
      ShowLinkCount();
      ShowAssignment();
      UpdateButtons();
      break;
    case kKelActAssign:
      Assign();
      UpdateButtons();
      break;
    case kKelActExport: {
      const int32_t conflict = FindConflict();
      if (conflict >= 0) {
        PrintMsg(19, 18, KelText(PathText(TargetOf(conflict), 4)));
        break;
      }
      PrintMsg(19, 12);
      if (ExportAll() == 1) PrintMsg(19, 13);
      UpdateButtons();
      break;
    }
    case kKelActAssignList:
      UpdateButtons();
      break;
    case kKelActTarget:
      if (packet->reason != 2) Assign();
      UpdateButtons();
      break;
    case kKelActFile:
      AskFile();
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActEnvList:
    case kKelActCatList:
    case kKelActSchemaList:
    case kKelActTableList:
    case kKelActLpnList:
      // The first of these codes gives 1 and the following ones count up, so the five list codes
      // must stay consecutive and in this order. A value of -1 means that nothing readable was
      // picked.
      if (value >= 0) OnDoListPick(mPath, mLpns, code - kKelActEnvList + 1, value, 1);
      FillTableList();
      UpdateButtons();
      break;
    case kKelActClose:
      Print(" ");
      return kKelActOk;
    case kKelActSlider:
      FillTableList();
      break;
    default:
      break;
  }
  Print(" ");
  return code;
}

// ExportOne reaches this through the virtual call, so the same export code asks in a dialog here
// and on the command line in the base class.
int32_t CKelDlgExport::Confirm(const char* format, const char* argument, int32_t multiple) {
  auto* confirm = new CKelDlgExportConfirm(mSys);
  if (!confirm) return PostError(2, 2, nullptr), kKelConfirmCancel;
  confirm->Show(FileId(), format, argument, multiple);
  const int32_t answer = confirm->Answer();
  delete confirm;
  return answer;
}

// ---- the confirmation ------------------------------------------------------------

int CKelDlgExportConfirm::Show(int32_t fileId, const char* format, const char* argument, int32_t multiple) {
  // Without a dialog nothing may be replaced unasked.
  mAnswer = kKelConfirmCancel;
  if (!NewDialog(fileId, kKelDlgBitExportConfirm)) return 0;
  // The dialog is already open when binding fails and has to be closed; mAnswer still says Cancel.
  if (BindTiles(Dialog(), kKelDlgBitExportConfirm) != 1) {
    DoneDialog(0);
    return 0;
  }
  SetTile("ID_DIALOG_CONF2", Msg(19, 19), 127);
  SetTileState("ID_BUTT_YESALL", multiple == 1 ? 0 : 1);
  SetTileState("ID_BUTT_YES", 2);
  char text[128];
  KelFormat(text, sizeof text, format ? format : "", KelText(argument ? argument : ""));
  SetTile("ID_TEXT_CONF", text, 127);
  StartDialog();
  return 1;
}

int32_t CKelDlgExportConfirm::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  switch (action ? action->mCode : kKelActNone) {
    case kKelActYes: mAnswer = kKelConfirmYes; break;
    case kKelActNo: mAnswer = kKelConfirmNo; break;
    case kKelActAll: mAnswer = kKelConfirmAll; break;
    case kKelActCancel: mAnswer = kKelConfirmCancel; break;
    // Other codes leave mAnswer as it was, which is the Cancel set by Show until a button is
    // pressed.
    default: break;
  }
  return kKelActOk;
}
