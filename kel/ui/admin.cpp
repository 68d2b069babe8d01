// KEL commands: KELADMIN on the command line, the connect subcommand and
// the about box in both forms.
#include "kel/ui/admin.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/links.h"
#include "kel/ui/listtile.h"
#include "kel/ui/lpndlg.h"
#include "kel/ui/synchdlg.h"

namespace {

// Gives the caller its own copy of a path, or null when there is no path or CopyFrom reports
// failure, so callers test the result. The const_cast is there because CopyFrom takes a non-const
// pointer.
std::unique_ptr<CKelPath> CopyOf(CKelCSys* sys, const CKelPath* path) {
  std::unique_ptr<CKelPath> p(new CKelPath(sys));
  if (!p || !path || p->CopyFrom(const_cast<CKelPath*>(path)) != 1) return nullptr;
  return p;
}

// Overwrites a buffer that held a credential; the compiler may not drop
// it as a dead store.
void WipeBytes(char* bytes, size_t n) {
  volatile char* p = bytes;
  for (size_t i = 0; i < n; ++i) p[i] = 0;
}

}  // namespace

// ---- KELADMIN ----------------------------------------------------------------

const char* CKelCmdAdmin::EnvName(const CKelPath* path) {
  return TempString(path && path->Get(1) ? path->Get(1) : "");
}

// Asks one prompt record again and again until the answer is none, exit or cancel; those three are
// the values it can return. Submenus are nested calls with another record (7 for options, 11 for
// isolation), and each passes a cancel outward by its return value. An answer that was carried out
// leaves its own code in place and so leads to the next round.
int32_t CKelCmdAdmin::Run(int32_t record, int32_t fileId, int32_t pick) {
  CKelCSys* sys = GetSys();
  const KelPromptRecord* prompt = KelPromptRecordOf(record);
  if (!sys || !prompt) return kKelActNone;
  int32_t code = kKelActNone;
  for (;;) {
    // Read anew each round, because the previous action may have made another DO current.
    CKelCRoot* current = sys->CurrentDO();
    if (!current) {
      PrintMsg(18, 3);
      return kKelActNone;
    }
    ShowValue(Msg(27, 1), PathText(current, 5));
    int32_t name[2] = {0, 0};
    KelPickData picked;
    if (pick == 1)
      code = GetObjectOrKeyword(PromptText(record), KeywordList(record), prompt->actions, name, &picked);
    else
      code = AskRecord(record, 2);
    // Connect, disconnect and the key dialog work on this private copy and not on the system's
    // current object. It can be null, hence the test in each of those cases.
    std::unique_ptr<CKelPath> copy = CopyOf(sys, current);
    switch (code) {
      case kKelActGraphical:
        PickLinkedDo(name, picked.containers);
        picked.Release();
        break;
      case kKelActEnvironment:
      case kKelActCatalog:
      case kKelActSchema:
      case kKelActTable: {
        // The action code doubles as the level number and as the offset into the messages: for
        // code 4 the header is message 15 + 4 - 1 = 18 and the level text is 4 + 4 - 1 = 7. The
        // texts are held in strings for as long as ChooseDo needs them.
        const std::string header = Msg(18, 15 + code - 1), level = Msg(18, 4 + code - 1);
        ChooseDo(current, code, header.c_str(), level.c_str());
        break;
      }
      case kKelActLpn: {
        const std::string level = Msg(18, 8);
        ChooseDo(current, 5, nullptr, level.c_str());
        break;
      }
      case kKelActOptions:
        // eXit or an empty answer there comes back to this prompt.
        if (current->Level() == 0) PrintMsg(27, 9);
        else if (Run(7, -1, 0) == kKelActCancel) code = kKelActCancel;
        break;
      // Any result but cancel leaves the code at kKelActIsolation, so this prompt is shown again.
      case kKelActIsolation:
        if (Isolation(current) == kKelActCancel) code = kKelActCancel;
        break;
      // These four are handled in the same switch because Isolation() calls Run with record 11;
      // the code itself tells SetIsolation which level is wanted.
      case kKelActUncommitted:
      case kKelActCommitted:
      case kKelActRepeatable:
      case kKelActSerializable:
        if (SetIsolation(current, code) != 1) PrintMsg(27, 12);
        break;
      case kKelActConnect:
        if (copy && Connect(copy.get()) == 0) PrintMsg(27, 3, KelText(EnvName(copy.get())));
        break;
      case kKelActDisconnect:
        if (copy) PrintMsg(27, Disconnect(copy.get()) == 1 ? 13 : 4);
        break;
      case kKelActKeys:
        if (copy) LinkPaths(copy.get());
        break;
      case kKelActEraseDo: {
        int32_t found = 0, erased = 0;
        if (EraseLinks(&found, &erased) == 1) Print(EraseReport(found, erased));
        break;
      }
      case kKelActReloadDa:
        ReloadDA();
        break;
      case kKelActSynchronize:
        Synchronize();
        break;
      case kKelActAbout:
        About(current);
        break;
      default:
        break;
    }
    // The test sits after the switch because the options and isolation cases can turn their own
    // code into a cancel.
    if (code == kKelActNone || code == kKelActExit || code == kKelActCancel) break;
  }
  (void)fileId;
  return code;
}

int CKelCmdAdmin::Connect(CKelPath* path) {
  CKelCmdConnect connect(GetSys());
  return connect.Connect(path);
}

// Formats both counts into a temporary buffer of 255 bytes, found first and erased second. The
// caller does not free the result; it prints it or copies it into a string at once. Without a
// buffer a fixed message is returned instead.
const char* CKelCmdAdmin::EraseReport(int32_t found, int32_t erased) {
  char* out = TempBuffer(255);
  if (!out) return Msg(18, 13);
  KelFormat(out, 255, Message(27, 17), KelArgs().Number(found).Number(erased));
  return out;
}

// Makes the DO behind a picked entity current. The pick's name becomes an id, CKelCmdLinks
// collects the links, and their LPN paths become the choices: none gives a message and 0, one is
// taken without asking, several are browsed at the prompt.
int CKelCmdAdmin::PickLinkedDo(const int32_t* name, const QdResBuf* containers) {
  CKelCSys* sys = GetSys();
  uint32_t id = 0;
  if (!sys || !name || !KelNameToId(name, &id)) {
    PrintMsg(18, 3);
    return 0;
  }
  // The links KELLINKS shows for the pick: the object's own and those of
  // every block reference that contains it.
  CKelCmdLinks links(sys);
  std::unique_ptr<CKelList> paths;
  if (links.InitForObject(name, containers, 0) != kKelActCancel && links.Links())
    paths.reset(links.Links()->GetLpnPaths());
  if (!paths || paths->Count() == 0) {
    ClearErrors();
    PrintMsg(27, 16);
    return 0;
  }
  // Links through one LPN are one choice.
  int32_t shown = 0;
  // With three paths `shown` starts at 0 and moves through 1 to 2, where a further next stays;
  // prior stays at 0 in the same way. Any answer not named here, an empty one included, counts as
  // next. Exit accepts the path on display, cancel gives up.
  if (paths->Count() > 1) {
    int32_t answer = kKelActNone;
    for (;;) {
      Print(FormatDoLine(paths->At(shown)));
      answer = AskRecord(10, 0);
      if (answer == kKelActExit || answer == kKelActCancel) break;
      if (answer == kKelActFirst) shown = 0;
      else if (answer == kKelActLast) shown = paths->Count() - 1;
      else if (answer == kKelActPrior) shown = shown > 0 ? shown - 1 : 0;
      else if (shown + 1 < paths->Count()) ++shown;
    }
    if (answer == kKelActCancel) {
      PrintMsg(18, 3);
      return 0;
    }
  }
  // The path still belongs to the list, which lives until this function returns.
  return MakeCurrentDo(static_cast<CKelPath*>(paths->At(shown)));
}

int CKelCmdAdmin::About(const CKelPath* path) {
  if (IsDialog()) {
    CKelDlgAbout about(GetSys());
    return about.Show(path, FileId());
  }
  CKelCmdAbout about(GetSys());
  return about.List(path);
}

// Works through a temporary level 1 node made from the path, so a path at any deeper level
// disconnects its whole environment. A node that cannot be made counts as failure.
int CKelCmdAdmin::Disconnect(const CKelPath* path) {
  if (!path) {
    PrintMsg(18, 3);
    return 0;
  }
  std::unique_ptr<CKelCRoot> env(MakeNode(path, 1));
  return env && env->Disconnect() == 1 ? 1 : 0;
}

// Tells the calling prompt how to go on: none and cancel are passed through, while an exit, or a
// problem already reported here, comes back as kKelActIsolation and keeps the outer loop running.
int32_t CKelCmdAdmin::Isolation(const CKelPath* path) {
  if (!path || !path->Get(1)) {
    PrintMsg(27, 8);
    return kKelActIsolation;
  }
  if (UpdateIsolationTile(path) == 0) {
    PrintMsg(27, 11);
    return kKelActIsolation;
  }
  const int32_t answer = Run(11, -1, 0);
  return answer == kKelActNone || answer == kKelActCancel ? answer : kKelActIsolation;
}

// Returns kKelActKeys in every case, so the result says nothing about success; failures are
// reported by message. The path must be linked or have a session, either one is enough.
int32_t CKelCmdAdmin::LinkPaths(CKelPath* path) {
  if (!path) {
    PrintMsg(18, 3);
    return kKelActKeys;
  }
  if (!(path->GetAttr() & (kKelAttrLinked | kKelAttrSession))) {
    PrintMsg(27, 7);
    return kKelActKeys;
  }
  CKelCmdLpn lpn(GetSys());
  if (lpn.Run(path) != 1) PrintMsg(27, 10);
  return kKelActKeys;
}

// Checks the links below the current DO and needs both a session and links. The session is tested
// first, so a DO that lacks both gets the message about the session.
int CKelCmdAdmin::Synchronize() {
  CKelCSys* sys = GetSys();
  CKelCRoot* current = sys ? sys->CurrentDO() : nullptr;
  if (!current) {
    PrintMsg(18, 3);
    return 0;
  }
  // The node of the DO's own level: a table without LPN checks every LPN
  // of the table, a level above it everything below.
  std::unique_ptr<CKelCRoot> node(MakeNode(current, 0));
  if (!node) {
    PrintMsg(18, 3);
    return 0;
  }
  if (!(node->GetAttr() & kKelAttrSession)) {
    PrintMsg(27, 6);
    return 0;
  }
  if (!(node->GetAttr() & kKelAttrLinked)) {
    PrintMsg(27, 7);
    return 0;
  }
  if (IsDialog()) {
    CKelDlgSynch synch(GetSys());
    return synch.Synchronize(FileId(), node.get()) ? 1 : 0;
  }
  CKelCmdSynch synch(GetSys());
  return synch.Synchronize(node.get());
}

// Builds the path that AnyLinks compares links with. A DO that names an LPN (component 5) is used
// as it is; without one, wildcards are set according to its level. The caller owns the result, and
// null means no DO or a failed copy.
CKelPath* CKelCmdAdmin::LinkPattern() {
  CKelCSys* sys = GetSys();
  CKelCRoot* current = sys ? sys->CurrentDO() : nullptr;
  if (!current) {
    PrintMsg(27, 9);
    return nullptr;
  }
  std::unique_ptr<CKelPath> copy = CopyOf(sys, current);
  if (!copy) return nullptr;
  if (!copy->Get(5)) SetWildcards(copy.get(), copy->Level());
  return copy.release();
}

// Shared body of reload (mode 2) and erase (mode 1): check that there are links, let the user
// select, copy the selection, then hand it to the current DO's node. The out values are written in
// the erase branch alone, and either pointer may be null.
int CKelCmdAdmin::OverSelection(int mode, int32_t* found, int32_t* erased) {
  CKelCSys* sys = GetSys();
  std::unique_ptr<CKelPath> pattern(LinkPattern());
  if (!pattern) return 0;
  CKelLinkMgr* mgr = GetLinkMgr();
  // On the command line this spares the user a selection that could match nothing. The dialog
  // needs no such message, since UpdateTiles disables the buttons by the same AnyLinks test.
  if (!IsDialog() && (!mgr || mgr->AnyLinks(pattern.get(), mode, 0) != 1)) {
    PrintMsg(27, mode == 2 ? 14 : 15);
    return 0;
  }
  int32_t set[2] = {0, 0};
  if (!GetSelection(set)) return 0;
  CKelDEntSel selection(sys);
  const int copied = selection.CopyFrom(set);
  // The host's set is freed as soon as it has been copied and before the copy is judged, so the
  // failure return below does not leave it allocated.
  if (const QdHostFuncs* h = KelHostFuncs()) h->selectionFree(set);
  CKelCRoot* node = sys->CurrentDO();
  if (copied != 1 || !node) return 0;
  if (mode == 2) return node->ReloadDA(&selection) == 1 ? 1 : 0;
  int32_t before = 0, after = 0;
  // The node reports link counts before and after the erase, and the difference is what was
  // erased: 12 before and 3 after gives found 12, erased 9.
  const int ok = node->EraseLinks(&selection, &before, &after);
  if (found) *found = before;
  if (erased) *erased = before - after;
  return ok == 1 ? 1 : 0;
}

int CKelCmdAdmin::ReloadDA() { return OverSelection(2, nullptr, nullptr); }

// Both counts are zeroed first because OverSelection has several early returns that leave them
// untouched.
int CKelCmdAdmin::EraseLinks(int32_t* found, int32_t* erased) {
  if (found) *found = 0;
  if (erased) *erased = 0;
  return OverSelection(1, found, erased);
}

// ---- connect -----------------------------------------------------------------

CKelCmdConnect::~CKelCmdConnect() {
  Wipe();
  delete mNode;
}

// Replaces the node by a new level 1 node for mPath, so mPath must be set before the call. It can
// be repeated: the old node is deleted first. The node is owned here, while mPath is only borrowed
// and must outlive its use.
int CKelCmdConnect::Init() {
  CKelCmd::Init();
  delete mNode;
  mNode = mPath ? MakeNode(mPath, 1) : nullptr;
  return mNode ? 1 : 0;
}

const char* CKelCmdConnect::EnvName() { return TempString(mPath && mPath->Get(1) ? mPath->Get(1) : ""); }

void CKelCmdConnect::Wipe() {
  WipeBytes(mUser, sizeof mUser);
  WipeBytes(mPassword, sizeof mPassword);
  WipeBytes(mText1, sizeof mText1);
}

// Tries to connect with whatever the two buffers hold and wipes them whatever the outcome, so a
// second attempt needs the credentials entered again. The result is kept in `ok` because the wipe
// has to wait until the node has used the buffers.
int CKelCmdConnect::Attempt() {
  PrintMsg(20, 4);
  Print("\n");
  // An empty user name or password is passed as null, not as an empty string.
  const int ok = mNode && mNode->Connect(mUser[0] ? mUser : nullptr, mPassword[0] ? mPassword : nullptr) == 1;
  Wipe();
  return ok ? 1 : 0;
}

// The command line form: build the node, ask for user name and password, then call Attempt. An
// environment that already has a session counts as success and asks for nothing.
int CKelCmdConnect::Connect(const CKelPath* path) {
  mPath = path;
  if (Init() != 1) return 0;
  if (mNode->GetAttr() & kKelAttrSession) {
    PrintMsg(20, 1, KelText(EnvName()));
    return 1;
  }
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return 0;
  // Straight into the object's buffers: the ring could wrap between the
  // two prompts, and the password is echoed as ****.
  const std::string userPrompt = Msg(20, 2), passwordPrompt = Msg(20, 3);
  int32_t st = h->askText(1, userPrompt.c_str(), mUser, kCredentialSize, 0);
  // An empty answer (kQdNone) is allowed and becomes an empty buffer, which Attempt turns into
  // null. Any other abnormal status wipes what was typed so far and returns 0.
  if (st != kQdNormal && st != kQdNone) return Wipe(), 0;
  if (st == kQdNone) mUser[0] = 0;
  st = h->askText(1, passwordPrompt.c_str(), mPassword, kCredentialSize, 1);
  if (st != kQdNormal && st != kQdNone) return Wipe(), 0;
  if (st == kQdNone) mPassword[0] = 0;
  if (Attempt() != 1) return 0;
  PrintMsg(20, 5);
  return 1;
}

// Reads a tile into a buffer of `size` bytes, which must be at least 1. A missing host table or
// dialog, or a failed read, yields an empty string, and the last byte is set to 0 so that the text
// is terminated at any length.
void CKelDlgConnect::ReadTile(const char* key, char* out, int size) {
  const QdHostFuncs* h = KelHostFuncs();
  out[0] = 0;
  if (!h || !Dialog() || h->getTileValue(Dialog(), key, out, size) != kQdNormal) out[0] = 0;
  out[size - 1] = 0;
}

// Init comes before the dialog opens, since the OK action uses the node it makes. The tiles must
// be bound before StartDialog, which runs the dialog and returns its status.
int CKelDlgConnect::Show(const CKelPath* path, int32_t fileId) {
  mPath = path;
  if (Init() != 1) return 0;
  if (!NewDialog(fileId, kKelDlgBitConnect)) return 0;
  Print("");
  SetTileWide("ID_TEXT_ENV", EnvName());
  SetTileState("ID_EBOX_UNAME", 2);
  BindTiles(Dialog(), kKelDlgBitConnect);
  const int32_t status = StartDialog();
  // Covers every way out of the dialog, including those on which Attempt did not run.
  Wipe();
  return status != 0 ? 1 : 0;
}

// Handles one tile event; the tile's client pointer carries the action. A code other than
// kKelActNone can only come from a real packet, so the cases read `packet` without another test.
int32_t CKelDlgConnect::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  const int32_t code = action ? action->mCode : kKelActNone;
  switch (code) {
    case kKelActUserName:
      if (packet->reason == 1) SetTileState("ID_EBOX_PWD", 2);
      return kKelActNone;
    case kKelActPassword:
      if (packet->reason == 1) SetTileState("ID_BUTT_OK", 2);
      return kKelActNone;
    case kKelActOk:
      ReadTile("ID_EBOX_UNAME", mUser, kCredentialSize);
      ReadTile("ID_EBOX_PWD", mPassword, kCredentialSize);
      if (Attempt() == 1) return kKelActOk;
      // The typed password does not stay in the tile for the next try.
      SetTile("ID_EBOX_PWD", "", 255);
      SetTileState("ID_EBOX_UNAME", 2);
      PrintMsg(20, 6, KelText(EnvName()));
      // The user name's code leaves the dialog open.
      return kKelActUserName;
    case kKelActHelp:
      ShowHelp();
      return kKelActNone;
    default:
      return code;
  }
}

// ---- about ---------------------------------------------------------------------

CKelCmdAbout::~CKelCmdAbout() { delete mNode; }

// Returns 1 only when the environment has a session. A result of 0 has two meanings: no node could
// be made, which is reported here, or the node exists without a session, which the callers show
// themselves.
int CKelCmdAbout::Init() {
  CKelCmd::Init();
  delete mNode;
  mNode = mPath ? MakeNode(mPath, 1) : nullptr;
  if (!mNode) {
    PrintMsg(33, 3);
    return 0;
  }
  return (mNode->GetAttr() & kKelAttrSession) ? 1 : 0;
}

// Formats the line for one capability bit, 0 to 31. Bit 2 tests mask 4 and takes its name from
// message 7 + 2 = 9. The mask is shifted as an unsigned value so that bit 31 is well defined.
void CKelCmdAbout::CapabilityLine(int bit, bool list, char* out, int size) {
  const std::string name = Message(33, 7 + bit);
  // Zero, a negative result and a missing node all count as no.
  const bool has = mNode && mNode->TestCapability(uint32_t{1} << bit) > 0;
  const std::string answer = Message(33, has ? 5 : 6);
  // The list box gets name and answer divided by a tab; the command line form starts a new line
  // and pads the name to 50 characters.
  KelFormat(out, size, list ? "%s\t%s" : "\n%-50s\t%s", KelArgs().Text(name.c_str()).Text(answer.c_str()));
}

// Prints the versions and the environment first, which need no connection, and the driver details
// and 32 capability lines only if Init finds a session. One buffer serves all texts, so each is
// printed before the next call overwrites it. Returns 1 in either case.
int CKelCmdAbout::List(const CKelPath* path) {
  mPath = path;
  const std::string env = path && path->Get(1) ? path->Get(1) : "";
  Print("\n\t%s", KelText(CKelCSys::KelVersionText()));
  Print("\n\t%s", KelText(GetSys() && GetSys()->TavVersionText() ? GetSys()->TavVersionText() : ""));
  Print("\n\t%s", KelText(env.c_str()));
  if (Init() == 1) {
    char text[256];
    mNode->GetEnvDescription(text, sizeof text);
    Print("\t%s", KelText(text));
    mNode->GetEnvDriver(text, sizeof text);
    Print("\n\t%s", KelText(text));
    mNode->GetSessionDriverText(text, sizeof text);
    Print("\t%s", KelText(text));
    PrintMsg(33, 2);
    for (int bit = 0; bit < 32; ++bit) {
      CapabilityLine(bit, false, text, sizeof text);
      Print("%s", KelText(text));
    }
  } else {
    Print("\t%s", KelText(Msg(33, 4)));
    PrintMsg(33, 1);
  }
  return 1;
}

// The dialog form of List, with the same split between what is known without a session and what
// needs one. It returns 1 even when no dialog could be opened.
int CKelDlgAbout::Show(const CKelPath* path, int32_t fileId) {
  mPath = path;
  if (!path) return 1;
  if (!NewDialog(fileId, kKelDlgBitAbout)) return 1;
  const int open = Init();
  SetTileWide("ID_TEXT_KELV", CKelCSys::KelVersionText());
  SetTileWide("ID_TEXT_TAVV", GetSys() && GetSys()->TavVersionText() ? GetSys()->TavVersionText() : "");
  SetTileWide("ID_TEXT_ENV", path->Get(1) ? path->Get(1) : "");
  const QdHostFuncs* h = KelHostFuncs();
  if (open == 1 && mNode) {
    char text[256];
    mNode->GetEnvDescription(text, sizeof text);
    SetTileWide("ID_TEXT_ENVC", text);
    mNode->GetEnvDriver(text, sizeof text);
    SetTileWide("ID_TEXT_DRV", text);
    mNode->GetSessionDriverText(text, sizeof text);
    SetTileWide("ID_TEXT_DRVC", text);
    // endTileList is called only for a list that was really begun.
    if (h && h->beginTileList(Dialog(), "ID_LBOX_DRV", 3, 0) == kQdNormal) {
      for (int bit = 0; bit < 32; ++bit) {
        CapabilityLine(bit, true, text, sizeof text);
        KelAddListItem(text);
      }
      h->endTileList();
    }
  } else {
    SetTileWide("ID_TEXT_ENVC", Msg(33, 4));
    SetTileWide("ID_TEXT_DRVC", Msg(33, 1));
    SetTileState("ID_LBOX_DRV", 1);
  }
  BindTiles(Dialog(), kKelDlgBitAbout);
  StartDialog();
  return 1;
}

int32_t CKelDlgAbout::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  return action ? action->mCode : kKelActNone;
}

// ---- KELADMIN in the dialog ----------------------------------------------------

namespace {
const char* LevelButton(int level) {
  switch (level) {
    case 2: return "ID_RBUT_CAT";
    case 3: return "ID_RBUT_SCH";
    case 4: return "ID_RBUT_TBL";
    // Level 1 and any number outside 2 to 4 end here, in line with the clamping in RefreshDoList.
    default: return "ID_RBUT_ENV";
  }
}
}  // namespace

CKelDlgAdmin::~CKelDlgAdmin() {
  delete mDoTile;
  delete mLpnTile;
}

// Success is not taken from the dialog's result: a fresh level 1 node is asked whether the
// environment has a session now.
int CKelDlgAdmin::Connect(CKelPath* path) {
  CKelDlgConnect connect(GetSys());
  connect.Show(path, FileId());
  std::unique_ptr<CKelCRoot> env(MakeNode(path, 1));
  return env && (env->GetAttr() & kKelAttrSession) ? 1 : 0;
}

// Fills the DO list with the entries of one level and brings the level's button and the edit box
// into line. A level outside 1 to 4 becomes 1, so a DO of level 0 shows the environments. Without
// `force`, nothing is done when the tile already lists that level and finds the path in it.
void CKelDlgAdmin::RefreshDoList(CKelPath* path, int level, bool force) {
  if (!path || !mDoTile) return;
  if (level < 1 || level > 4) level = 1;
  if (!force && mDoTile->Level() == level && mDoTile->FindPath(path)) return;
  int drawingOnly = 0;
  CKelList* list = GetSys()->ListChildren(path, level, 30, 0, &drawingOnly);
  // A null or empty list is deleted here and the tile keeps what it had; otherwise the list is
  // handed to the tile and not deleted here.
  if (!list || list->Count() == 0) {
    delete list;
    ClearErrors();
    PrintMsg(27, 5);
  } else {
    mDoTile->SetList(list, level, 1);
    mDoTile->FindPath(path);
  }
  SetTileState(mDoTile->HasList() ? "ID_LBOX_DO" : "ID_EBOX_DO", 2);
  SetTile(LevelButton(level), "1", 127);
  SetTileWide("ID_EBOX_DO", path->Get(level) ? path->Get(level) : "");
}

// Enables (0) or disables (1) each control according to the path's level, its attributes and the
// links in the drawing. It should follow every change of the DO or the session, because other
// methods rely on disabled buttons in place of a message.
void CKelDlgAdmin::UpdateTiles(CKelPath* path) {
  if (!path) return;
  const int32_t a = path->GetAttr();
  const int level = path->Level();
  const bool session = (a & kKelAttrSession) != 0;
  SetTileWide("ID_TEXT_CURRSET", PathText(path, 5));
  UpdateIsolationTile(path);
  SetTileState("ID_RBUT_ENV", level == 0 ? 1 : 0);
  bool catalog = false, schema = false;
  if (session) {
    std::unique_ptr<CKelCRoot> env(MakeNode(path, 1));
    // With a session, a level is open when the path already names it or when the environment has
    // the capability: mask 4 for catalogs, mask 8 for schemas.
    catalog = path->Get(2) || (level != 0 && env && env->TestCapability(4) == 1);
    schema = path->Get(3) || (level != 0 && env && env->TestCapability(8) == 1);
  } else if (a & kKelAttrLinked) {
    // Without a session, the links in the drawing decide. For a linked DO of level 2 the catalog
    // and schema buttons are enabled and the table button is not; at level 1 only the catalog
    // button of these three is.
    catalog = level != 0;
    schema = level > 1;
  }
  SetTileState("ID_RBUT_CAT", catalog ? 0 : 1);
  SetTileState("ID_RBUT_SCH", schema ? 0 : 1);
  SetTileState("ID_RBUT_TBL", (level != 0 && session) || level == 3 || level == 4 ? 0 : 1);
  // Connect and disconnect exclude each other, and both need an environment in the path.
  SetTileState("ID_BUTT_DISCON", session && path->Get(1) ? 0 : 1);
  SetTileState("ID_BUTT_CONNECT", !session && path->Get(1) ? 0 : 1);
  std::unique_ptr<CKelPath> pattern(new CKelPath(GetSys()));
  pattern->CopyFrom(path);
  if (!pattern->Get(5)) SetWildcards(pattern.get(), level);
  CKelLinkMgr* mgr = GetLinkMgr();
  const bool linked = (a & kKelAttrLinked) != 0;
  // The attributes are tested first, so the link manager is not asked about an unlinked DO. Reload
  // needs a session as well, erase does not.
  SetTileState("ID_BUTT_RELDA", linked && session && mgr && mgr->AnyLinks(pattern.get(), 2, 0) == 1 ? 0 : 1);
  SetTileState("ID_BUTT_ERASE", linked && mgr && mgr->AnyLinks(pattern.get(), 1, 0) == 1 ? 0 : 1);
  SetTileState("ID_BUTT_KEYS", linked || level == 4 ? 0 : 1);
  SetTileState("ID_BUTT_SYNCH", linked && session ? 0 : 1);
  if (mLpnTile) mLpnTile->FindPath(path);
}

// Fills the popup with LPNs found through a pattern whose wildcards are set from level 0, so it is
// not limited to the current DO. A list with entries goes to the tile; an empty one is deleted
// here.
void CKelDlgAdmin::FillLpnPopup(CKelPath* current) {
  if (!mLpnTile || !current) return;
  CKelPath all(GetSys());
  all.CopyFrom(current);
  SetWildcards(&all, 0);
  CKelList* lpns = GetSys()->ListLPNs(&all);
  if (lpns && lpns->Count() > 0) mLpnTile->SetListWithExtras(lpns, 5);
  else delete lpns;
}

// Sets up a newly opened dialog. Binding and the isolation list do not depend on a DO, so they
// come before the early return.
void CKelDlgAdmin::Fill() {
  CKelCRoot* current = GetSys()->CurrentDO();
  BindTiles(Dialog(), kKelDlgBitAdmin);
  FillIsolationList();
  if (!current) return;
  if (current->Level() == 0) SetTileState("ID_PLIST_ISO", 1);
  RefreshDoList(current, current->Level(), true);
  FillLpnPopup(current);
  UpdateTiles(current);
  // Printed last, so that the steps above cannot overwrite it, and cleared so that it appears
  // once.
  Print(mCarried.empty() ? " " : mCarried.c_str());
  mCarried.clear();
}

// Runs while the admin dialog is closed, so its messages go into mCarried for Fill to print when
// the dialog reopens. RunDialog ignores the return value.
int CKelDlgAdmin::PickLinkedDo() {
  int32_t name[2] = {0, 0};
  KelPickData pick;
  if (!PickObject(nullptr, name, &pick)) return kKelActNone;
  // Links through one LPN are taken at once; among several the user
  // browses them in the links dialog and the link shown at OK decides.
  CKelDlgLinks links(GetSys());
  links.SetFileId(FileId());
  int32_t answer = links.InitForObject(name, pick.containers, 1);
  // Released only now because InitForObject reads the containers.
  pick.Release();
  // Cancel in the links dialog keeps the DO and says nothing.
  if (answer == 0 && links.RunDialog(CKelDlgLinks::kChoosing, FileId(), nullptr) != kKelActOk) return 0;
  ClearErrors();
  if (answer == kKelActNone) {
    mCarried = Message(27, 16);
    return 0;
  }
  // Link, row and LPN are all reached through `links`, so the DO must be made current before that
  // object goes out of scope.
  CKelKeyBuf* keys = links.CurrentLink() ? links.CurrentLink()->Row() : nullptr;
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  if (answer == kKelActCancel || !lpn) {
    mCarried = Message(18, 3);
    return 0;
  }
  return MakeCurrentDo(lpn);
}

// Keeps the dialog going across actions that need it closed. Statuses 2, 10, 11 and 12 run a pick,
// reload, synchronize or erase and then open the dialog again; any other status ends the loop. If
// the dialog cannot be opened, the last status is returned, which is -1 on the first round.
int32_t CKelDlgAdmin::RunDialog(int32_t fileId) {
  int32_t status = -1;
  for (;;) {
    if (!NewDialog(fileId, kKelDlgBitAdmin)) return status;
    // The tile objects are tied to one dialog handle and are made again for each newly opened
    // dialog.
    delete mDoTile;
    mDoTile = new CKelListTile(this, Dialog(), "ID_LBOX_DO", "ID_SLIDER", 2);
    delete mLpnTile;
    mLpnTile = new CKelPopupTile(this, Dialog(), "ID_PLIST_LPN", 0x1);
    if (!mDoTile || !mLpnTile) return status;
    Fill();
    status = StartDialog();
    switch (status) {
      case 2:
        PickLinkedDo();
        break;
      case 10:
        if (ReloadDA() != 1) mCarried = " ";
        break;
      case 11:
        Synchronize();
        break;
      case 12: {
        int32_t found = 0, erased = 0;
        if (EraseLinks(&found, &erased) == 1) mCarried = EraseReport(found, erased);
        break;
      }
      default:
        return status;
    }
  }
}

// Only status 1 counts as OK; a dialog that could not be opened therefore reports cancel.
int32_t CKelDlgAdmin::Run(int32_t, int32_t fileId, int32_t) {
  SetFileId(fileId);
  return RunDialog(fileId) == 1 ? kKelActOk : kKelActCancel;
}

// Handles one event of the admin dialog. A case changes the DO or the session and records in
// `level` and `refresh` what the list has to show; the common end then updates the tiles from the
// DO that is current by that time. Cases that return directly skip that update.
int32_t CKelDlgAdmin::OnAction(QdTilePacket* packet) {
  auto* action = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  const int32_t code = action ? action->mCode : kKelActNone;
  CKelCSys* sys = GetSys();
  Print("");
  CKelCRoot* current = sys->CurrentDO();
  if (!current) return code;
  std::unique_ptr<CKelPath> copy(new CKelPath(sys));
  copy->CopyFrom(current);
  bool refresh = false;
  int level = mDoTile ? mDoTile->Level() : 1;
  mConnected = false;
  switch (code) {
    case kKelActEnvironment:
    case kKelActCatalog:
    case kKelActSchema:
    case kKelActTable: {
      if (mDoTile && mDoTile->Level() == code) return code;
      // The level's component is read again from the DO's own text, which
      // drops the components below it.
      const std::string text = copy->Get(code) ? copy->Get(code) : "";
      // From a table DO, choosing the catalog level parses component 2 alone and so cuts the DO
      // back to its catalog. From a catalog DO, choosing tables finds no text: the DO stays as it
      // is and only the list moves to level 4.
      if (!text.empty() && copy->Parse(text.c_str(), code) != 1) ClearErrors();
      if (!MakeCurrentDo(copy.get())) return code;
      level = code;
      refresh = true;
      break;
    }
    case kKelActIsolation:
      if (SetIsolation(current, IsolationAction(packet->value)) != 1) PrintMsg(27, 12);
      break;
    case kKelActDoList:
      if (CKelPath* picked = mDoTile ? mDoTile->GetSelected(packet) : nullptr) {
        // The selected path is cloned because the tile still holds the original while the DO is
        // being changed.
        std::unique_ptr<CKelPath> taken(static_cast<CKelPath*>(picked->Clone()));
        if (MakeCurrentDo(taken.get())) {
          SetTileWide("ID_TEXT_CURRSET", PathText(taken.get(), 5));
          SetTileWide("ID_EBOX_DO", taken->Get(taken->Level()) ? taken->Get(taken->Level()) : "");
        }
      }
      break;
    case kKelActDoEdit:
      if (packet->reason == 1) {
        const std::string typed = packet->value ? packet->value : "";
        if (copy->Parse(typed.c_str(), level) != 1) {
          ClearErrors();
          PrintMsg(27, 2, KelText(typed.c_str()));
          break;
        }
        // A name at the level on display must have readable attributes and be found in the list.
        // Text that parses to another level skips both checks, as this list does not show that
        // level.
        if (copy->Level() == level) {
          if (!ReadDoAttr(copy.get())) {
            PrintMsg(18, 37);
            break;
          }
          if (!mDoTile || !mDoTile->SelectPath(copy.get())) {
            PrintMsg(18, 24);
            break;
          }
        }
        // Taken before MakeCurrentDo, which may replace the object behind `current`. If the list
        // shows level 4 and the typed text gives a DO of level 2, the list is filled again at
        // level 2.
        const int before = current->Level();
        if (MakeCurrentDo(copy.get()) && copy->Level() != before) level = copy->Level(), refresh = true;
      }
      break;
    case kKelActConnect:
      if (Connect(copy.get()) == 1) {
        mConnected = true;
        SetTileState("ID_LBOX_DO", 2);
      } else {
        PrintMsg(27, 3, KelText(EnvName(copy.get())));
      }
      refresh = current->Level() != 1;
      break;
    case kKelActDisconnect:
      PrintMsg(27, Disconnect(copy.get()) == 1 ? 13 : 4);
      refresh = current->Level() != 1;
      break;
    case kKelActKeys: {
      if (!(copy->GetAttr() & (kKelAttrLinked | kKelAttrSession))) {
        PrintMsg(27, 7);
        break;
      }
      CKelDlgLpn lpn(sys);
      const int shown = lpn.Show(copy.get(), FileId());
      // A new, renamed or erased LPN shows in the popup at once (the DO
      // may have been replaced: `current` is not used again).
      CKelCRoot* after = sys->CurrentDO();
      if (shown == 1) FillLpnPopup(after ? static_cast<CKelPath*>(after) : copy.get());
      // `copy` still holds the DO from before the dialog, so comparing components 1 to 4 shows
      // whether it was changed there. A difference in the LPN alone does not count.
      refresh = shown == 1 || !after || after->CompareRange(copy.get(), 1, 4) != 0;
      break;
    }
    case kKelActLpnList:
      if (CKelPath* picked = mLpnTile ? mLpnTile->GetSelected(packet) : nullptr) {
        // Entries without component 5 are accepted only while the list shows tables. They stand
        // for the current DO with its LPN removed, which is why the clone is overwritten from
        // `current` and component 5 cleared.
        if (picked->Get(5) || level == 4) {
          std::unique_ptr<CKelPath> taken(static_cast<CKelPath*>(picked->Clone()));
          if (!taken->Get(5)) {
            taken->CopyFrom(current);
            taken->Set(5, nullptr, 0);
          }
          if (MakeCurrentDo(taken.get())) level = 4, refresh = true;
        }
      }
      break;
    case kKelActSlider:
      if (mDoTile) mDoTile->Refill();
      break;
    case kKelActAbout:
      About(current);
      break;
    case kKelActOk:
    case kKelActCancel:
      PrintMsg(18, 11);
      return code;
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      return code;
  }
  // Read again because the cases above may have replaced the DO.
  current = sys->CurrentDO();
  // mConnected is reset at the start of each event, so this runs only right after a successful
  // connect. It comes before the refresh, which may replace the list.
  if (current && mConnected && mDoTile) mDoTile->UpdateSelected(current);
  if (current && refresh) RefreshDoList(current, level, true);
  if (current) UpdateTiles(current);
  Print(" ");
  return code;
}
