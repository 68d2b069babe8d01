// KEL commands: KELSELECT in both forms.
#include "kel/ui/select.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"

namespace {
// Collects drawing objects into a set A and combines it with further sets, as a command loop and
// as a dialog on the same base. mState steers both: the first selection fills A, the code of a
// chosen operation itself becomes the state, and the next selection goes to B and is combined at
// once. A textual first selection is parked in mTakenA instead of being copied, so code that needs
// the contents of A goes through SetA and code that needs its size through CountA. HandOverA
// passes the result on.
bool IsStar(const char* component) { return component && std::strcmp(component, "*") == 0; }
}  // namespace

CKelCmdSelect::~CKelCmdSelect() {
  delete mTakenA;
  delete mSetA;
  delete mSetB;
  delete mPath;
}

// Can be called again, as it first drops what an earlier run left. mTakenA must end up null here,
// since SetA and CountA test it to find out where set A is.
int CKelCmdSelect::Init() {
  if (Reset() != 1) return 0;
  delete mTakenA;
  mTakenA = nullptr;
  delete mSetA;
  delete mSetB;
  delete mPath;
  mSetA = new CKelDEntSel(mSys);
  mSetB = new CKelDEntSel(mSys);
  mPath = new CKelPath(mSys);
  mState = kAwaitA;
  if (!mSetA || !mSetB || !mPath) {
    PostError(2, 2, nullptr);
    return 0;
  }
  return 1;
}

CKelDEntSel* CKelCmdSelect::SetA() {
  if (mTakenA && mSetA) {
    mSetA->Assign(mTakenA);
    delete mTakenA;
    mTakenA = nullptr;
  }
  return mSetA;
}

long CKelCmdSelect::CountA() const { return mTakenA ? mTakenA->Count() : mSetA->Count(); }

void CKelCmdSelect::HandOverA() {
  CKelDSys* dsys = GetDSys();
  if (!dsys) return;
  if (!mTakenA) {
    dsys->SetEntSel(mSetA);
    return;
  }
  // Assign twice, last to first each time: the selection's own order.
  dsys->TakeEntSel(mTakenA);
  delete mTakenA;
  mTakenA = nullptr;
}

void CKelCmdSelect::TakeSelection(CKelDEntSel* selection) {
  if (mState == kAwaitA) {
    // What Assign into the empty set A would copy: a set the host made
    // holds each object once.
    delete mTakenA;
    // Set A has to be empty while mTakenA stands in for it.
    mSetA->Free();
    mTakenA = selection;
    mState = kChoose;
    return;
  }
  mSetB->Assign(selection);
  ApplyOperation();
  delete selection;
}

// SetA runs first, because the operations need A in mSetA and not in mTakenA. With A = 1, 2, 3 and
// B = 2, 3, 4 union gives 1 to 4, intersection 2 and 3, A less B 1, and B less A 4. B is emptied
// and the state goes back to kChoose even when the operation fails.
int CKelCmdSelect::ApplyOperation() {
  int result = 1;
  SetA();
  switch (mState) {
    case kKelActUnion:
      result = mSetA->AddAll(mSetB);
      break;
    case kKelActIntersect:
      result = mSetA->IntersectWith(mSetB);
      break;
    case kKelActSubtractB:
      result = mSetA->RemoveAll(mSetB);
      break;
    // The difference is built in B and then copied over A, because the result has to end up in A.
    case kKelActSubtractA:
      result = mSetB->RemoveAll(mSetA);
      if (result == 1) result = mSetA->Assign(mSetB);
      break;
    default:
      break;
  }
  mSetB->Init();
  mState = kChoose;
  return result;
}

void CKelCmdSelect::ShowCount() {
  const long n = CountA();
  if (IsDialog()) {
    char text[32];
    KelFormat(text, sizeof text, "%3ld", KelNumber(n));
    SetTile("ID_TEXT_LENGTH", text, 127);
  } else {
    PrintMsg(25, 5, KelNumber(n));
  }
}

void CKelCmdSelect::Taken() {
  if (mState == kAwaitA) mState = kChoose;
  else ApplyOperation();
  ShowCount();
}

CKelDEntSel* CKelCmdSelect::SelectByText() {
  const std::string condition = mText1;
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mPath || !mgr) return nullptr;
  // Without a definite table or a condition there are no rows to search for, so the objects of all
  // links under the path are taken.
  if (mPath->Level() < 4 || !mPath->Get(4) || IsStar(mPath->Get(4)) || condition.empty())
    return mgr->SelectObjectsOfPath(mPath);
  CKelCTable table(mSys);
  // Check gets a clone, so that the working path keeps its "*" for the next selection.
  std::unique_ptr<CKelPath> path(static_cast<CKelPath*>(mPath->Clone()));
  if (!path) return nullptr;
  // The rows of every LPN of the table count: a "*" LPN names none.
  if (IsStar(path->Get(5))) path->Set(5, nullptr, 0);
  table.Check(path.get());
  if (!(table.GetAttr() & kKelAttrSession)) {
    std::string environment = mPath->Get(1) ? mPath->Get(1) : "";
    PrintMsg(25, 2, KelText(environment.c_str()));
    return nullptr;
  }
  if (!(table.GetAttr() & kKelAttrExists)) return nullptr;
  CKelLinkSet* links = table.LinkSetOfQuery(condition.c_str());
  if (!links) return nullptr;
  CKelDEntSel* selection = links->ToEntSel();
  links->Free();
  delete links;
  return selection;
}

int32_t CKelCmdSelect::AskTextual() {
  CKelCSys* sys = GetSys();
  mPath->Init();
  if (sys && sys->CurrentDO()) mPath->CopyFrom(sys->CurrentDO());
  const int32_t answer = AskRecord(6, 0);
  mText1[0] = 0;  // no condition
  bool stop = false;
  // An empty answer goes on without a condition, while a null one stops the selection.
  auto condition = [&] {
    if (!GetString(Msg(25, 4), 1)) {
      mText1[0] = 0;
      stop = true;
    }
  };
  switch (answer) {
    case kKelActAll:
      SetWildcards(mPath, 0);
      break;
    case kKelActEnvironment:
      if (!mPath->Get(1)) PrintMsg(25, 8), stop = true;
      else SetWildcards(mPath, 1);
      break;
    case kKelActCatalog:
      if (!mPath->Get(2) && !mPath->Get(3) && !mPath->Get(4)) PrintMsg(25, 9), stop = true;
      else SetWildcards(mPath, 2);
      break;
    case kKelActSchema:
      if (!mPath->Get(3) && !mPath->Get(4)) PrintMsg(25, 7), stop = true;
      else SetWildcards(mPath, 3);
      break;
    case kKelActTable:
      if (!mPath->Get(4)) {
        PrintMsg(25, 6);
        stop = true;
      } else {
        mPath->Set(5, "*", 0);
        condition();
      }
      break;
    case kKelActLpn:
      if (!mPath->Get(5)) PrintMsg(25, 3), stop = true;
      else condition();
      break;
    default:
      return kKelActCancel;
  }
  // A missing part of the path or an abandoned condition leads back to the menu in Run; only an
  // answer without a case above cancels the whole command.
  if (stop) return kKelActTextual;
  if (CKelDEntSel* selection = SelectByText()) {
    TakeSelection(selection);
    PrintMsg(25, 5, KelNumber(CountA()));
  }
  return kKelActTextual;
}

int32_t CKelCmdSelect::Run(int32_t, int32_t, int32_t) {
  if (!mPath && Init() != 1) return kKelActNone;
  const QdHostFuncs* h = KelHostFuncs();
  int32_t answer = kKelActNone;
  while (answer != kKelActExit && answer != kKelActCancel) {
    answer = AskRecord(mState == kChoose ? 30 : 5, 2);
    switch (answer) {
      case kKelActGraphical: {
        int32_t set[2] = {0, 0};
        if (GetSelection(set)) {
          CKelDEntSel* into = mState == kAwaitA ? mSetA : mSetB;
          const int copied = into->CopyFrom(set);
          // The host's set is freed whether or not the copy worked; the state moves on only after
          // a successful one.
          if (h) h->selectionFree(set);
          if (copied) Taken();
        }
        break;
      }
      case kKelActTextual:
        answer = AskTextual();
        break;
      case kKelActUnion:
      case kKelActIntersect:
      case kKelActSubtractB:
      case kKelActSubtractA:
        mState = answer;
        break;
      case kKelActExit:
        if (mState == kAwaitA || mState == kChoose) {
          HandOverA();
        } else {
          answer = kKelActNone;  // set B is still awaited
        }
        break;
      default:
        break;
    }
  }
  return answer;
}

// ---- the dialog ------------------------------------------------------------

CKelDlgSelect::~CKelDlgSelect() { delete mDoPaths; }

// Either an operation can be chosen or a selection made, not both at once. The condition also
// needs one definite table in the path, as a star names no single one.
void CKelDlgSelect::SetEnabling() {
  const bool choose = mState == kChoose;
  for (const char* key : {"ID_BUTT_UNION", "ID_BUTT_INTER", "ID_BUTT_SUBTRB", "ID_BUTT_SUBTRA"})
    SetTileState(key, choose ? 0 : 1);
  SetTileState("ID_BUTT_GRAPH", choose ? 1 : 0);
  SetTileState("ID_BUTT_SELECT", choose ? 1 : 0);
  const char* table = mPath ? mPath->Get(4) : nullptr;
  SetTileState("ID_EBOX_COND", !choose && table && !IsStar(table) ? 0 : 1);
}

void CKelDlgSelect::Fill() {
  Print("");
  SetEnabling();
  ShowCount();
  SetTile("ID_EBOX_COND", mText1, 255);
  FillDoLists(mPath, mDoPaths, 1, 1);
  BindTiles(Dialog(), kKelDlgBitSelect);
}

int32_t CKelDlgSelect::Run(int32_t, int32_t fileId, int32_t) {
  if (Init() != 1) return kKelActCancel;
  SetWildcards(mPath, 0);
  CKelLinkMgr* mgr = GetLinkMgr();
  delete mDoPaths;
  mDoPaths = mgr ? mgr->ListDoPaths(mPath, 5) : nullptr;
  if (mDoPaths) mDoPaths->Sort();
  int32_t status = 0;
  for (;;) {
    if (!NewDialog(fileId, kKelDlgBitSelect)) return kKelActCancel;
    Fill();
    status = StartDialog();
    // Status 2 is the pick in the drawing, for which the dialog has to be closed; the loop then
    // makes it again and Fill restores its tiles.
    if (status != 2) break;
    CKelDEntSel* into = mState == kAwaitA ? mSetA : mSetB;
    // An empty pick leaves the state alone, so the same set is still awaited.
    if (into->Select(nullptr, nullptr, nullptr, nullptr) == 1 && into->Count() >= 1) {
      if (mState == kAwaitA) mState = kChoose;
      else ApplyOperation();
    }
  }
  return status == 1 ? kKelActOk : kKelActCancel;
}

int32_t CKelDlgSelect::OnAction(QdTilePacket* packet) {
  const QdHostFuncs* h = KelHostFuncs();
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  const int32_t code = action ? action->mCode : kKelActNone;
  int32_t value = 0;
  // -1 stands for no usable index and makes the list cases below do nothing.
  if (!packet || !packet->value || !KelParseIndex(packet->value, &value)) value = -1;
  Print("");
  mText1[0] = 0;
  // Read on each action, because SelectByText takes the condition from mText1.
  if (h && Dialog() && h->getTileValue(Dialog(), "ID_EBOX_COND", mText1, kBufferSize) != kQdNormal) mText1[0] = 0;
  switch (code) {
    case kKelActEnvList:
    case kKelActCatList:
    case kKelActSchemaList:
    case kKelActTableList:
    case kKelActLpnList:
      if (value >= 0) OnDoListPick(mPath, mDoPaths, code - kKelActEnvList + 1, value, 1);
      break;
    case kKelActOk:
      HandOverA();
      break;
    case kKelActSelectText:
    case kKelActCondition: {
      if (code == kKelActCondition && packet->reason >= 2) break;
      CKelDEntSel* selection = SelectByText();
      // An empty result is deleted here and does not complete a pending operation, so the user can
      // try another condition.
      if (!selection || selection->Count() == 0) {
        PrintMsg(25, 1);
        delete selection;
      } else {
        TakeSelection(selection);
        ShowCount();
      }
      break;
    }
    case kKelActUnion:
    case kKelActIntersect:
    case kKelActSubtractB:
    case kKelActSubtractA:
      mState = code;
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      break;
  }
  SetEnabling();
  Print("");
  return code;
}
