// KEL commands and programming interface: the UI object (dialog file,
// display-attribute defaults, echo guard, statement history) and the
// command runner.
#include "kel/ui/ui.h"

#include <cstring>
#include <string>

#include "host/include/qdhost.h"
#include "kel/core/dbstm.h"
#include "kel/core/host.h"
#include "kel/core/sys.h"
#include "kel/ui/admin.h"
#include "kel/ui/cmd.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/export.h"
#include "kel/ui/links.h"
#include "kel/ui/rows.h"
#include "kel/ui/select.h"
#include "kel/ui/sqled.h"

namespace {

// Gives every command and dialog class a creator of the same signature, which lets the table below
// hold them as plain function pointers.
template <class T>
CKelCmd* Make(CKelCSys* sys) {
  return new T(sys);
}

// A short host variable (0 when it cannot be read).
int16_t ReadShort(const QdHostFuncs* h, const char* name) {
  // The host hands back a result chain that has to be released here, even if its type is not one
  // of the two read. A variable of another type gives 0, like one that cannot be read.
  QdResBuf* value = nullptr;
  int16_t out = 0;
  if (h && h->readVariable && h->readVariable(name, &value) == kQdNormal && value) {
    if (value->type == kQdRtShort) out = value->v.sval;
    else if (value->type == kQdRtLong) out = static_cast<int16_t>(value->v.lval);
  }
  if (value && h) h->releaseChain(value);
  return out;
}

}  // namespace

// The six commands by index. An entry without classes (a test can replace
// one) makes RunCommand abort the operation without running anything.
static KelCommandClasses gKelCommandClasses[6] = {
    {Make<CKelCmdAdmin>, Make<CKelDlgAdmin>},
    {Make<CKelCmdRows>, Make<CKelDlgRows>},
    {Make<CKelCmdLinks>, Make<CKelDlgLinks>},
    {Make<CKelCmdSqlEd>, Make<CKelDlgSqlEd>},
    {Make<CKelCmdSelect>, Make<CKelDlgSelect>},
    {Make<CKelCmdExport>, Make<CKelDlgExport>},
};

KelCommandClasses KelCommandClassesOf(int index) {
  return index >= 0 && index < 6 ? gKelCommandClasses[index] : KelCommandClasses{nullptr, nullptr};
}

// Hands back the entry it replaced, so a caller can restore it with a second call. The table is
// shared by the whole module, and the change lasts until then. An index outside 0 to 5 changes
// nothing.
KelCommandClasses KelReplaceCommandClasses(int index, KelCommandClasses classes) {
  if (index < 0 || index >= 6) return {nullptr, nullptr};
  const KelCommandClasses previous = gKelCommandClasses[index];
  gKelCommandClasses[index] = classes;
  return previous;
}

// ---- the statement history -------------------------------------------------

CKelStmHistory::~CKelStmHistory() {
  KelTableFree(mText);
  CKelStmHistory* next = mNext;
  mNext = nullptr;
  // Each entry is unlinked before it is deleted, so its own destructor finds no successor.
  // Deleting the chain through nested destructors would use stack for every entry of a long
  // history.
  while (next) {
    CKelStmHistory* after = next->mNext;
    next->mNext = nullptr;
    delete next;
    next = after;
  }
}

// Being noexcept, this may answer null, and the new expression then yields null without running
// the constructor. Append relies on that for its null check.
void* CKelStmHistory::operator new(size_t size) noexcept { return KelObjectAlloc(size); }
void CKelStmHistory::operator delete(void* block) noexcept { KelObjectFree(block); }

// Answers the new entry, not the head: with a null `head` the caller must keep the answer as the
// start of the list. The text is copied, and a null text is stored as an empty one.
CKelStmHistory* CKelStmHistory::Append(CKelStmHistory* head, const char* text) {
  auto* entry = new CKelStmHistory;
  if (!entry) return nullptr;
  const size_t n = text ? std::strlen(text) : 0;
  entry->mText = static_cast<char*>(KelTableAlloc(n + 1));
  if (!entry->mText) {
    delete entry;
    return nullptr;
  }
  if (n) std::memcpy(entry->mText, text, n);
  entry->mText[n] = 0;
  if (head) {
    CKelStmHistory* last = head;
    while (last->mNext) last = last->mNext;
    last->mNext = entry;
  }
  return entry;
}

// Answers the position of the first equal text. Without a match it is the negated number of
// entries, -3 for three, so any negative answer means not found; -1 stands for an empty list as
// well as for one entry.
int32_t CKelStmHistory::Find(const CKelStmHistory* head, const char* text) {
  if (!head) return -1;
  int32_t i = 0;
  for (const CKelStmHistory* e = head; e; e = e->mNext, ++i)
    if (text && std::strcmp(e->mText, text) == 0) return i;
  return -i;
}

// Counts `i` down to 0 along the chain, so a negative or too large index runs off the end and
// gives null. The text still belongs to its entry.
const char* CKelStmHistory::At(const CKelStmHistory* head, int32_t i) {
  for (const CKelStmHistory* e = head; e; e = e->mNext, --i)
    if (i == 0) return e->mText;
  return nullptr;
}

int CKelStmHistory::FillList(const CKelStmHistory* head, CKelCmd* cmd, const char* key, int32_t p, int32_t n) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!cmd || !cmd->Dialog() || !h || h->beginTileList(cmd->Dialog(), key, 3, 0) != kQdNormal) return 0;
  for (const CKelStmHistory* e = head; e; e = e->mNext) {
    // The list shows a statement with its passwords masked.
    const std::string shown = KelMaskServerPasswords(e->mText);
    // `p` scrolls the list sideways by characters. The offset is taken in the masked text, since
    // masking may change the length, and it never lands inside an escape. A statement shorter than
    // `p` shows as an empty line.
    const size_t at = p > 0 ? KelHostOffset(shown.c_str(), static_cast<size_t>(p)) : 0;
    KelAddListItem(shown.c_str() + at);
  }
  h->endTileList();
  h->setTileValue(cmd->Dialog(), key, std::to_string(n).c_str());
  return 1;
}

// ---- the UI object ---------------------------------------------------------

CKelUi::CKelUi(CKelCSys* sys) : CKelObject(sys) {
  // The positions dialogs were left at live as long as the module.
  KelResetDialogPositions();
}

CKelUi::~CKelUi() {
  const QdHostFuncs* h = KelHostFuncs();
  if (mDialogFile > 0 && h) h->dialogFileUnload(mDialogFile);
  delete mStmHistory;
  delete mErrorDialog;
  ReleaseImplied();
}

// When the cursor was left in the middle of a line, a line feed goes first, unless the message
// brings its own.
void CKelUi::PrintMessage(int number) {
  const char* text = Message(18, number);
  if (mLineOpen && text[0] != '\n') KelPrint("\n");
  mLineOpen = false;
  KelPrint(text);
}

int CKelUi::Init() {
  const QdHostFuncs* h = KelHostFuncs();
  // A load that fails leaves the id at 0, so a later Init tries again; until then RunCommand stays
  // in line mode, because dialog mode needs an id above 0.
  if (mDialogFile == 0 && h) {
    int32_t id = 0;
    if (h->dialogFileLoad("KEL", &id) == kQdNormal) {
      mDialogFile = id;
      if (!mErrorDialog) mErrorDialog = new CKelDlgError(mSys);
      if (!mErrorDialog) PrintMessage(12);
    } else {
      PrintMessage(1);
      PrintMessage(12);
    }
  }
  mEchoGuard = 0;
  return 1;
}

int CKelUi::ResetDADefaults() {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbDatabase* db = h && h->currentDrawing ? h->currentDrawing() : nullptr;
  // Every default is set to 0 before the host is asked, so a missing drawing, style or variable
  // leaves 0 and not the value of an earlier drawing.
  mTextStyle = 0;
  if (db) {
    auto* styles = dynamic_cast<QdDbDictionary*>(QdObjectById(db->textStyleTable()));
    uint32_t id = 0;
    if (styles && styles->get(db->setting("textstyle").c_str(), &id) == kQdOk) mTextStyle = id;
  }
  mHeight = 0;
  QdResBuf* value = nullptr;
  if (h && h->readVariable && h->readVariable("TEXTSIZE", &value) == kQdNormal && value && value->type == kQdRtReal)
    mHeight = value->v.real;
  if (value && h) h->releaseChain(value);
  mRotation = 0;
  mJustification = 0;
  mEchoGuard = 0;
  return 1;
}

// Tests one bit of CMDACTIVE: 9 has it and gives 1, 4 does not and gives 0. A variable that cannot
// be read counts as not busy.
int CKelUi::IsDialogBusy() { return (ReadShort(KelHostFuncs(), "CMDACTIVE") & 8) ? 1 : 0; }

// Passes the set on to the caller: the members are cleared so that the ReleaseImplied at the end
// of RunCommand does not free a set the command has taken. With nothing to take, `set` is left as
// it was.
int CKelUi::TakeImpliedSelection(int32_t* set) {
  if (!set || (mImplied[0] == 0 && mImplied[1] == 0)) return 0;
  set[0] = mImplied[0];
  set[1] = mImplied[1];
  mImplied[0] = mImplied[1] = 0;
  return 1;
}

void CKelUi::ReleaseImplied() {
  const QdHostFuncs* h = KelHostFuncs();
  if ((mImplied[0] || mImplied[1]) && h) h->selectionFree(mImplied);
  mImplied[0] = mImplied[1] = 0;
}

// Takes ownership of the list. Setting the current head again must not free it, hence the test. An
// entry from the middle of the current list must not be passed, as it would be deleted with the
// rest.
void CKelUi::SetStmHistory(CKelStmHistory* head) {
  if (head != mStmHistory) delete mStmHistory;
  mStmHistory = head;
}

void CKelUi::ListErrors() {
  if (mErrorDialog) mErrorDialog->Show(mDialogMode ? mDialogFile : -1);
  else PrintMessage(12);
}

int CKelUi::RunCommand(int index, int globalName) {
  const QdHostFuncs* h = KelHostFuncs();
  CKelCSys* sys = GetSys();
  if (!h || !sys || index < 0 || index > 5) return 0;
  mGlobalName = globalName ? 1 : 0;
  mCurrent = nullptr;
  mCancelTyped = false;
  const int16_t cmddia = ReadShort(h, "CMDDIA");
  const int16_t cmdactive = ReadShort(h, "CMDACTIVE");
  const int16_t cmdecho = ReadShort(h, "CMDECHO");
  const int16_t pickfirst = ReadShort(h, "PICKFIRST");
  // Dialogs need CMDDIA on, a loaded dialog file and bit 4 of CMDACTIVE clear; otherwise the
  // command runs in line mode.
  mDialogMode = cmddia != 0 && mDialogFile > 0 && !(cmdactive & 4) ? 1 : 0;
  // Echo is off only in line mode with CMDECHO 0 and the guard at exactly 1. Init and
  // ResetDADefaults set the guard to 0, which brings the echo back.
  mEcho = cmdecho == 0 && mEchoGuard == 1 && mDialogMode == 0 ? 0 : 1;

  ReleaseImplied();
  if (pickfirst == 1) {
    int32_t set[2] = {0, 0};
    if (h->selectionSelect("I", nullptr, nullptr, nullptr, set) == kQdNormal) {
      int32_t n = 0;
      // Only the command with index 5 keeps a set picked beforehand, and only when it is not
      // empty. For the others it is freed at once, so that no host selection set is left behind.
      if (index == 5 && h->selectionLength(set, &n) == kQdNormal && n >= 1) {
        mImplied[0] = set[0];
        mImplied[1] = set[1];
      } else {
        h->selectionFree(set);
      }
    }
  }
  h->setPreselection(nullptr);

  int result = 0;
  int begun = 0;
  if (IsDialogBusy()) {
    PrintMessage(25);
  } else if ((begun = sys->BeginOperation()) != 1 || ErrorCount() > 0) {
    ListErrors();
    PrintMessage(2);
    // The begin may have succeeded with records (a session whose earlier
    // work could not be committed): the operation it opened is closed, or
    // every later command would find one open.
    if (begun == 1) sys->AbortOperation();
  } else {
    const KelCommandClasses classes = KelCommandClassesOf(index);
    CKelCmd* (*make)(CKelCSys*) = mDialogMode ? classes.dialog : classes.line;
    mCurrent = make ? make(sys) : nullptr;
    // Starts as cancel, so a command that could not be created takes the abort path below and the
    // operation opened above is still closed.
    int32_t answer = kKelActCancel;
    if (mCurrent) {
      answer = mCurrent->Run(index + 1, mDialogMode ? mDialogFile : -1, index <= 1 ? 1 : 0);
      // With the answer forced to cancel, the operation opened here is aborted, and RunCommand
      // answers 0 for the editor however its run ended.
      if (index == 3) answer = kKelActCancel;  // the SQL editor settles its own work
      delete mCurrent;
      mCurrent = nullptr;
    } else if (make) {
      sys->PostError(2, 2, nullptr);
    }
    if (answer == kKelActOk || answer == kKelActExit) {
      result = sys->CommitOperation();
      if (result == 0) PrintMessage(9);
    } else if (sys->AbortOperation() == 0) {
      PrintMessage(10);
    }
    // Comes after the commit or abort so that records these two add are listed together with the
    // command's own.
    if (ErrorCount() > 0) ListErrors();
  }
  ReleaseImplied();
  return result;
}
