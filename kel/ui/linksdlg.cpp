// KEL commands: KELLINKS in dialog form.
#include <memory>
#include <string>

#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/links.h"
#include "kel/ui/rows.h"

namespace {

// The action code travels in the tile's client data. A missing packet or missing client data gives
// kKelActNone, for which OnAction has no case.
int32_t CodeOf(const QdTilePacket* packet) {
  auto* a = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  return a ? a->mCode : kKelActNone;
}

// The four DO popups that Prepare locks when the links of one row are shown; the LPN popup is
// decided separately there.
constexpr const char* kDoLists[] = {"ID_PLIST_ENV", "ID_PLIST_CAT", "ID_PLIST_SCH", "ID_PLIST_TBL"};

}  // namespace

CKelDlgLinks::~CKelDlgLinks() {
  delete mLpnPaths;
  delete mHighlight;
}

// Needs a loaded link with a key row and LPN, else 0. The inner block destroys the rows dialog
// before the choice is used, and release() hands the chosen row to TakeChosen, which owns it from
// then on.
int CKelDlgLinks::ChooseRow(int32_t fileId, const char* condition) {
  CKelKeyBuf* now = mLink ? mLink->Row() : nullptr;
  CKelLPN* lpn = now ? now->Lpn() : nullptr;
  if (!lpn) return 0;
  std::unique_ptr<CKelKeyBuf> chosen;
  {
    CKelDlgRows rows(GetSys());
    chosen.reset(rows.ChooseRow(lpn, condition, fileId));
  }
  return TakeChosen(chosen.release());
}

// Callers rely on this test before they dereference mLink. It does not compare mIndex with the
// count, so code that shrinks the view must correct mIndex itself.
bool CKelDlgLinks::Current() { return ViewCount() >= 1 && mIndex >= 0 && mLink; }

int32_t CKelDlgLinks::Run(int32_t, int32_t fileId, int32_t) {
  SetFileId(fileId);
  if (Init() != 1) return kKelActOk;
  return RunDialog(kAsCommand, fileId, nullptr);
}

// MakeNewRow comes first so that mNewRow is normally there as soon as an edit starts; mEditState
// then decides whether it or the link's own row is shown. The caller deletes the result.
CKelDbRow* CKelDlgLinks::ShownKeys() {
  MakeNewRow();
  return RowOf(mEditState != 0 && mNewRow ? mNewRow : (mLink ? mLink->Row() : nullptr));
}

// Reloads mLink from the set entry at mIndex before filling the tiles. When there is no current
// link or the load fails, the tiles keep their old content.
void CKelDlgLinks::ShowLinkTiles() {
  if (!Current() || mLink->Load(mLinks->Get(mIndex)) != 1) return;
  CKelKeyBuf* keys = mLink->Row();
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  // For the links of one row the holder can differ from link to link, so the object popup is
  // refilled here with the type name of this link's holder, or an empty item when it cannot be
  // opened.
  if (mCallerId == kRowLinks) {
    const QdHostFuncs* h = KelHostFuncs();
    if (h && h->beginTileList(Dialog(), "ID_PLIST_SELENT", 3, 0) == kQdNormal) {
      CKelDEntity entity(GetSys());
      char* type = entity.Open(mLink->Holder()) ? entity.GetTypeName() : nullptr;
      entity.Release();
      KelAddListItem(type ? type : "");
      KelTextFree(type);
      h->endTileList();
    }
  }
  SetTile("ID_TEXT_PATH", PathText(lpn, 4), 127);
  SetTile("ID_TEXT_PNAME", lpn && lpn->Get(5) ? lpn->Get(5) : "", 127);
  // Attribute names replace the key values when the toggle is on and the link is of kind 2; any
  // other link falls through to its key row.
  if (mShowDaColumns == 1 && mLink->Kind() == 2) {
    const QdHostFuncs* h = KelHostFuncs();
    if (h && h->beginTileList(Dialog(), "ID_LBOX_KEYCOL", 3, 0) == kQdNormal) {
      CKelStrList* names = mLink->AttributeNames();
      for (int i = 0; names && i < names->Count(); ++i) KelAddListItem(names->At(i));
      h->endTileList();
    }
    return;
  }
  std::unique_ptr<CKelDbRow> row(ShownKeys());
  if (row) ShowRowList(row.get(), "ID_LBOX_KEYCOL", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
}

void CKelDlgLinks::UpdateColumnTiles() {
  const bool current = Current();
  SetTileState("ID_TOGG_DACOLS", current && mLink->Kind() == 2 ? 0 : 1);
  if (mShowDaColumns == 0) {
    SetTile("ID_TOGG_DACOLS", "0", 127);
    SetTile("ID_TEXT_COLLABEL", Msg(22, 36), 127);
    SetTileState("ID_SLIDER", 0);
  } else {
    SetTile("ID_TOGG_DACOLS", "1", 127);
    SetTile("ID_TEXT_COLLABEL", Msg(22, 37), 127);
    SetTile("ID_EBOX_KVAL", "", 127);
    SetTileState("ID_SLIDER", 1);
    SetTile("ID_SLIDER", "0", 127);
  }
  CKelCSys* sys = GetSys();
  CKelLPN* lpn = current && mLink->Row() ? mLink->Row()->Lpn() : nullptr;
  // Typing is allowed in KELLINKS itself while key values are shown, and then when the link's LPN
  // has a session and its object passes the check. Testing current first keeps mLink from being
  // dereferenced when null.
  const bool edit = mCallerId == kAsCommand && current && mShowDaColumns == 0 && lpn && sys &&
                    sys->HasSession(lpn) == 1 && mLink->CheckObject(0) == 1;
  if (edit) {
    SetTileState("ID_EBOX_KVAL", 0);
  } else {
    SetTileState("ID_EBOX_KVAL", 1);
    SetTileState(current ? "ID_BUTT_NEXT" : "ID_BUTT_OK", 2);
  }
}

void CKelDlgLinks::SetButtons() {
  const bool current = Current();
  const int32_t n = ViewCount();
  for (const char* key : {"ID_LBOX_KEYCOL", "ID_SLIDER", "ID_BUTT_FIRST", "ID_BUTT_PRIOR", "ID_BUTT_NEXT",
                          "ID_BUTT_LAST"})
    SetTileState(key, current ? 0 : 1);
  // Deleting all takes at least two links in the view: with n = 1 this button is off and the
  // single delete serves. A caller choosing a link gets neither.
  SetTileState("ID_BUTT_DELALL", !current || mCallerId == kChoosing || n < 2 ? 1 : 0);
  SetTileState("ID_BUTT_DEL", !current || mCallerId == kChoosing || mLink->CheckObject(0) != 1 ? 1 : 0);
  CKelCSys* sys = GetSys();
  CKelLPN* lpn = current && mLink->Row() ? mLink->Row()->Lpn() : nullptr;
  SetTileState("ID_BUTT_ROWS", mCallerId == kAsCommand && lpn && sys && sys->HasSession(lpn) == 1 ? 0 : 1);
  SetTileState("ID_BUTT_HLIGHT", mCallerId == kRowLinks && current ? 0 : 1);
  // mIndex counts from 0 and the tile from 1: index 2 of 5 links shows 3 and 5, and index -1 shows
  // 0.
  SetTile("ID_TEXT_LNUMB", std::to_string(mIndex + 1).c_str(), 127);
  SetTile("ID_TEXT_LTOTAL", std::to_string(n).c_str(), 127);
}

// Runs for every dialog RunDialog opens, so it rebuilds the tiles from the members. mIndex
// survives a reopening, which brings the user back to the same link; a pending edit state does
// not.
void CKelDlgLinks::Prepare() {
  for (const char* key : {"ID_PLIST_SELENT", "ID_BUTT_OK", "ID_BUTT_CANCEL", "ID_BUTT_HELP"}) SetTileState(key, 0);
  if (mCallerId == kRowLinks) SetTileState("ID_TOGG_SUM", 1);
  SetTile("ID_TOGG_SUM", "0", 127);
  if (ViewCount() > 0) {
    if (mIndex < 0) mIndex = 0;
    LoadCurrent();
  } else {
    mIndex = -1;
  }
  SetButtons();
  SetTileState("ID_BUTT_UPD", 1);
  mEditState = 0;
  FillDoLists(mPath, mLpnPaths, 1, 1);
  if (mCallerId == kRowLinks) {
    for (const char* key : kDoLists) SetTileState(key, 1);
    // A path that names an LPN locks the LPN popup too. With "*", which RunDialog fills in when
    // the row's path has none, it is not locked here.
    if (mPath->Get(5) && std::string(mPath->Get(5)) != "*") SetTileState("ID_PLIST_LPN", 1);
  } else if (auto* set = static_cast<CKelLinkSetEx*>(mLinks)) {
    const QdHostFuncs* h = KelHostFuncs();
    if (h && h->beginTileList(Dialog(), "ID_PLIST_SELENT", 3, 0) == kQdNormal) {
      for (int32_t g = 0; g < set->ItemCount(0); ++g) {
        const char* block = set->ItemBlockName(g);
        const char* type = set->ItemTypeName(g);
        KelAddListItem(block && *block ? block : type);
      }
      h->endTileList();
      SetTile("ID_PLIST_SELENT", std::to_string(set->ItemCount(1)).c_str(), 127);
    }
  }
  ShowLinkTiles();
  UpdateColumnTiles();
  Print("");
  BindTiles(Dialog(), kKelDlgBitLinks);
}

int32_t CKelDlgLinks::RunDialog(int32_t callerId, int32_t fileId, const CKelPath* path) {
  mCallerId = callerId;
  SetFileId(fileId);
  if (MakeParts() != 1) return kKelActCancel;
  // The path and LPN list are set up while mLpnPaths is missing, so a later call on the same
  // object keeps the restriction already chosen.
  if (!mLpnPaths) {
    if (callerId == kRowLinks && path) {
      mPath->CopyFrom(const_cast<CKelPath*>(path));
      if (!mPath->Get(5)) mPath->Set(5, "*", 0);
    } else {
      mPath->Init();
      SetWildcards(mPath, 0);
    }
    mLpnPaths = mLinks ? mLinks->GetLpnPaths() : nullptr;
    if (mLpnPaths) mLpnPaths->Sort();
  }
  int32_t status = 0;
  // Status 1, 0 or a negative one ends the loop; any other reopens the dialog. Status 9 first
  // shows the selection that OnAction prepared in mHighlight and waits at a prompt while the
  // dialog is closed.
  for (;;) {
    if (!NewDialog(fileId, kKelDlgBitLinks)) return kKelActCancel;
    Prepare();
    status = StartDialog();
    if (status == 1 || status == 0 || status < 0) break;
    if (status == 9 && mHighlight) {
      mHighlight->Highlight(3);
      GetString(Msg(22, 21), 0);
      mHighlight->Highlight(4);
    }
  }
  return status == 1 ? kKelActOk : kKelActCancel;
}

void CKelDlgLinks::OfferPending() {
  if (mEditState == 0) return;
  // Both checks must pass before the user is asked; otherwise the edit is dropped without the
  // question.
  if (mLink && mLink->CheckObject(0) == 1 && CheckRowTable(mLink) == 1) {
    CKelDlgMsgBox box(GetSys());
    const std::string message = Message(22, 22);
    if (box.Ask(message.c_str(), Message(22, 23), FileId()) == kKelActYes) ApplyNewRow();
  }
  // Yes, no and a failed check all end the edit. Deleting mNewRow lets MakeNewRow build a fresh
  // one from the link current by then.
  mEditState = 0;
  delete mNewRow;
  mNewRow = nullptr;
}

// Setting mShow makes OnAction finish with AfterMove, which settles a pending edit and redraws for
// the narrowed view.
void CKelDlgLinks::RestrictView() {
  Restrict();
  mShow = 1;
}

void CKelDlgLinks::AfterMove() {
  // mIndex may already name the next link while mLink still holds the edited one, so the edit has
  // to be settled before LoadCurrent runs.
  OfferPending();
  const bool current = Current() && LoadCurrent();
  if (!current) {
    for (const char* key : {"ID_TEXT_PATH", "ID_TEXT_PNAME", "ID_EBOX_KVAL", "ID_TEXT_COLUMN"}) {
      SetTile(key, "", 127);
      SetTileState(key, 1);
    }
    const QdHostFuncs* h = KelHostFuncs();
    if (h && h->beginTileList(Dialog(), "ID_LBOX_KEYCOL", 3, 0) == kQdNormal) h->endTileList();
    SetTileState("ID_LBOX_KEYCOL", 1);
    if (mCallerId == kRowLinks) SetTileState("ID_PLIST_SELENT", 1);
  }
  // Links of another kind have no attribute view here, so the toggle falls back to key values
  // before the tiles are drawn.
  if (current && mLink->Kind() != 2) mShowDaColumns = 0;
  // SetButtons enables the slider for a current link; UpdateColumnTiles must follow it to switch
  // the slider off again when attribute columns are shown.
  SetButtons();
  ShowLinkTiles();
  UpdateColumnTiles();
}

// Cases that change the link or the view set mShow, and AfterMove then does the shared redraw. v
// is the tile's value as a number, or -1 when it does not parse.
int32_t CKelDlgLinks::OnAction(QdTilePacket* packet) {
  int32_t code = CodeOf(packet);
  int32_t v = 0;
  if (!packet || !packet->value || !KelParseIndex(packet->value, &v)) v = -1;
  Print("");
  mShow = 0;
  const int32_t n = ViewCount();
  const int32_t groups = mLinks ? mLinks->ItemCount(0) : 0;
  switch (code) {
    case kKelActFirst:
    case kKelActPrior:
      // At the first link just the message appears and mShow stays 0, so a pending edit is left
      // alone. From index 3, Prior gives 2 and First gives 0.
      if (mIndex < 1) PrintMsg(22, 10);
      else mIndex = code == kKelActFirst ? 0 : mIndex - 1, mShow = 1;
      break;
    case kKelActNext:
    case kKelActLast:
      // With n = 5, index 4 gives the message, while index 2 moves to 3 or, for Last, to 4. An
      // empty view (n = 0, index -1) also ends in the message.
      if (mIndex + 1 >= n) PrintMsg(22, 11);
      else mIndex = code == kKelActLast ? n - 1 : mIndex + 1, mShow = 1;
      break;
    case kKelActHighlight: {
      if (!Current()) break;
      if (!mHighlight) mHighlight = new CKelDEntSel(GetSys());
      if (!mHighlight) break;
      // Emptied first so that earlier links' objects are not highlighted too. A link without a
      // block id is looked up in the current space.
      mHighlight->Free();
      uint32_t block = 0;
      if (mLink->GetBlockId(&block) != 1 || !block) {
        if (CKelDSys* dsys = GetDSys()) dsys->GetCurrentSpaceId(&block);
      }
      mHighlight->AddVisible(block, mLink->Holder());
      break;
    }
    case kKelActDelete: {
      PrintMsg(22, Current() && DeleteLink(mIndex) == 1 ? 29 : 28);
      const int32_t left = ViewCount();
      // The index stays, now naming the following link, unless the end was removed: deleting index
      // 2 of 3 leaves 2 links and gives 1, and an emptied view gives -1.
      if (mIndex >= left) mIndex = left - 1;
      // Cleared so that AfterMove does not offer an edit that belonged to the deleted link.
      mEditState = 0;
      mShow = 1;
      break;
    }
    case kKelActDeleteAll: {
      const int32_t left = DeleteAllLinks();
      if (left == 0) PrintMsg(22, 31), mIndex = -1;
      else PrintMsg(22, 30, KelNumber(left)), mIndex = 0;
      mEditState = 0;
      mShow = 1;
      break;
    }
    // Pressing Update counts as agreement, so nothing is asked. The edit state ends even when a
    // check refuses the change.
    case kKelActUpdate:
      if (mEditState == 0 || !Current()) break;
      if (mLink->CheckObject(1) != 1) PrintMsg(22, 32);
      else if (CheckRowTable(mLink) == 1) ApplyNewRow();
      mEditState = 0;
      mShow = 1;
      break;
    case kKelActOk:
      if (mEditState != 0) OfferPending();
      // With no link left in view, mLink is dropped so that CurrentLink() answers null to the
      // caller.
      if (mIndex < 0) {
        delete mLink;
        mLink = nullptr;
      }
      break;
    case kKelActRows:
      if (!Current() || CheckRowTable(mLink) != 1 || MakeNewRow() != 1) break;
      {
        char condition[kBufferSize];
        // The condition comes from mNewRow, so values already typed count in the search for rows.
        if (KeyConditionText(mNewRow, condition, sizeof condition) != 1) condition[0] = 0;
        const std::string text = condition;
        if (ChooseRow(FileId(), text.c_str()) == 1) {
          // The chosen row is merely pending here; Update, OK or the next move applies it.
          mEditState = 2;
          if (mShowDaColumns == 0) ShowLinkTiles();
        }
      }
      break;
    case kKelActCancel:
      // Links gathered in mDeleted are put back on Cancel, with a message if that fails.
      if (mDeleted && mDeleted->Count() > 0 && mDeleted->RestoreLinks() != 1) PrintMsg(22, 35);
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActEnvList:
    case kKelActCatList:
    case kKelActSchemaList:
    case kKelActTableList:
    case kKelActLpnList:
      // The subtraction turns the action code into a path level, 1 for kKelActEnvList, so the five
      // list codes must stay consecutive and in this order.
      if (v >= 0 && OnDoListPick(mPath, mLpnPaths, code - kKelActEnvList + 1, v, 1)) RestrictView();
      break;
    case kKelActObject:
      // With fewer than two items there is nothing to choose, and the action is reported as
      // kKelActNone.
      if (groups < 2 || v < 0) {
        code = kKelActNone;
        break;
      }
      mLinks->SetCurrentItem(v);
      RestrictView();
      break;
    case kKelActSum:
      if (groups < 2) {
        code = kKelActNone;
        break;
      }
      mLinks->SetItemMode(v != 0 ? 1 : 0);
      RestrictView();
      break;
    case kKelActKeyColumns:
      if (mShowDaColumns == 0 && v >= 0) {
        std::unique_ptr<CKelDbRow> row(ShownKeys());
        if (row) ShowColumn(row.get(), v, "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      }
      break;
    case kKelActValue: {
      if (!packet || packet->reason == 2 || !Current()) break;
      const int32_t column = ListTileIndex("ID_LBOX_KEYCOL");
      const std::string typed = packet->value ? packet->value : "";
      if (!StripDotEscape(typed.c_str())) {
        PrintMsg(22, 17);
        break;
      }
      // The row shown from now on is the pending one.
      mEditState = 1;
      // This row is a temporary copy: the typed value is set in it and then carried back by
      // KeyValuesFromRow, without which mNewRow would not receive it.
      std::unique_ptr<CKelDbRow> row(ShownKeys());
      // A value the column does not take was said (18/28) by the setter.
      if (!row || !mNewRow) {
        PrintMsg(18, 3);
      } else if (SetColumnFromTile(row.get(), column, "ID_LBOX_KEYCOL", typed.c_str()) == 1 &&
                 CKelCSys::KeyValuesFromRow(row.get(), mNewRow) != 1) {
        PrintMsg(18, 3);
      }
      break;
    }
    case kKelActSlider:
      ShowLinkTiles();
      break;
    case kKelActDaColumnsToggle:
      // mShow stays 0, so switching columns does not settle a pending edit.
      mShowDaColumns = v > 0 ? 1 : 0;
      ShowLinkTiles();
      UpdateColumnTiles();
      break;
    default:
      break;
  }
  if (mShow == 1) AfterMove();
  // Comes after AfterMove because that may have ended the edit.
  SetTileState("ID_BUTT_UPD", mEditState != 0 && Current() ? 0 : 1);
  ShowPendingErrors();
  return code;
}
