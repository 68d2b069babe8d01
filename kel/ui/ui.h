// KEL commands and programming interface: the user-interface object
// (CKelUi), one per system object: it loads the dialog file "KEL", keeps
// the display-attribute defaults, the echo guard and the SQL editor's
// statement history, and runs every command as one KEL operation in its
// dialog or command-line form; and the programming-interface object
// (CKelApi).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/core/object.h"
#include "kel/ui/api.h"

class CKelCmd;
class CKelDlgError;

// The statement history of the SQL editor, kept by the UI object between
// runs: {next, text}; the text is a heap copy owned by the entry, and
// deleting an entry deletes the ones after it.
class CKelStmHistory {
 public:
  ~CKelStmHistory();
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  // A new entry with a copy of the text at the end of the chain that
  // begins at `head` (null: the new entry is the chain). The new entry, or
  // null when it cannot be had.
  static CKelStmHistory* Append(CKelStmHistory* head, const char* text);
  // The 0-based index of the first entry whose text equals `text` byte for
  // byte; when none, minus the number of entries; -1 on no chain.
  static int32_t Find(const CKelStmHistory* head, const char* text);
  // The text of entry i, or null beyond the end.
  static const char* At(const CKelStmHistory* head, int32_t i);
  // A new list in tile `key` of `cmd`'s dialog: one item per entry, its
  // text from character p on (empty when shorter); then item n selected.
  static int FillList(const CKelStmHistory* head, CKelCmd* cmd, const char* key, int32_t p, int32_t n);

  CKelStmHistory* mNext = nullptr;
  char* mText = nullptr;  // host table family
};

// One command's classes: the command-line class and the dialog class
// derived from it, made on the system object (null: not available).
struct KelCommandClasses {
  CKelCmd* (*line)(CKelCSys* sys);
  CKelCmd* (*dialog)(CKelCSys* sys);
};
// The classes of command `index` (0 KELADMIN, 1 KELROWS, 2 KELLINKS,
// 3 KELSQLED, 4 KELSELECT, 5 KELEXPORT); the table is in ui.cpp.
KelCommandClasses KelCommandClassesOf(int index);
// Puts other classes in the place of command `index` and answers the
// previous ones: how the tests run a probe command through RunCommand.
KelCommandClasses KelReplaceCommandClasses(int index, KelCommandClasses classes);

class CKelUi : public CKelObject {
 public:
  explicit CKelUi(CKelCSys* sys);
  // Unloads the dialog file, deletes the statement history and the error
  // dialog.
  ~CKelUi() override;
  // Loads the dialog file "KEL" once and makes the error dialog; the echo
  // guard cleared; 1 always.
  int Init() override;
  int LoadDialogFile() { return Init(); }
  int isA() const override { return kKelUi; }
  int IsKindOf(int id) const override { return id == kKelUi; }
  void Dump() override {}

  // Runs command `index` (0-5) as one KEL operation; `globalName` is 1
  // when the command was entered by its global name. Answers the commit's
  // result (0 when the operation was not committed).
  int RunCommand(int index, int globalName);

  // The drawing's current text style, TEXTSIZE, rotation 0, justification
  // 0; the echo guard cleared. 1.
  int ResetDADefaults();
  void SetEchoGuard() { mEchoGuard = 1; }
  void ClearEchoGuard() { mEchoGuard = 0; }
  int EchoGuard() const { return mEchoGuard; }
  int IsEchoOn() const { return mEcho; }
  // Whether the error list was the last thing shown on the command line
  // (its last record's line is open): the next text that begins with a
  // character then starts a new line, so that two messages never run
  // together. Any other print or a prompt's answer clears it.
  bool LineOpen() const { return mLineOpen; }
  void SetLineOpen(bool open) { mLineOpen = open; }
  // Whether the user cancelled a prompt (Ctrl-C, the end of input) since
  // the command began or the flag was last taken: a command that must end
  // at a cancel typed at any of its prompts takes it after each step; one
  // that gives a cancel a meaning of its own takes it to forget it.
  void NoteCancel() { mCancelTyped = true; }
  bool TakeCancel() {
    const bool typed = mCancelTyped;
    mCancelTyped = false;
    return typed;
  }
  // 1 while the host runs a dialog (CMDACTIVE bit 8).
  int IsDialogBusy();
  // The implied selection: 1 and the set (the caller owns it now) when
  // one is kept, else 0.
  int TakeImpliedSelection(int32_t* set);
  CKelStmHistory* GetStmHistory() const { return mStmHistory; }
  // Deletes the old chain when the new head differs, then keeps the new.
  void SetStmHistory(CKelStmHistory* head);

  int GlobalName() const { return mGlobalName; }
  int32_t DialogFileId() const { return mDialogFile; }
  int DialogMode() const { return mDialogMode; }
  CKelCmd* CurrentCommand() const { return mCurrent; }
  CKelDlgError* ErrorDialog() const { return mErrorDialog; }

  uint32_t mTextStyle = 0;
  double mRotation = 0;
  double mHeight = 0;
  int32_t mJustification = 0;

 private:
  // A message of group 18 on the command line (the host prints "%s").
  void PrintMessage(int number);
  // Lists the error records through the error dialog in the run's form,
  // or message 18/12 without one.
  void ListErrors();
  void ReleaseImplied();

  CKelStmHistory* mStmHistory = nullptr;
  CKelDlgError* mErrorDialog = nullptr;
  int mGlobalName = 0;
  int32_t mDialogFile = 0;
  int mDialogMode = 0;
  CKelCmd* mCurrent = nullptr;
  int mEchoGuard = 0;
  int mEcho = 1;
  bool mLineOpen = false;
  bool mCancelTyped = false;
  int32_t mImplied[2] = {0, 0};
};
