// KEL commands: the small dialogs other commands open, each in both forms:
// the error dialog through which pending error records are shown, the
// yes/no message box, the key-configuration choice (move or erase the
// links of a row whose key changes) and the SQL cursor browser.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelDbCsr;
class CKelDbRow;

// Shows the error records of the running operation and empties them.
class CKelDlgError : public CKelCmd {
 public:
  explicit CKelDlgError(CKelCSys* sys) : CKelCmd(sys) {}
  // Finds the statement record. 1.
  int Init() override;
  int isA() const override { return kKelDlgError; }
  int IsKindOf(int id) const override { return id == kKelDlgError || CKelCmd::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;

  // -1: the command line (the first record's message and the statement);
  // else the "warning" dialog of that file. 1 when the dialog ended with
  // status 1. The records are emptied in both forms.
  int Show(int32_t fileId);
  // The record a statement error is shown from: the first of kind 5 with
  // code 501, else 502, 503, 504; -1 when none.
  int32_t StatementRecord() const { return mStatement; }

 private:
  void ShowStatement(int32_t position);
  void FillSqlErrors(int32_t offset, int32_t selected);
  void FillKelErrors(int32_t record, int32_t offset, int32_t selected);
  // The statement text of the statement record into `out`; false without.
  bool StatementText(char* out, int size) const;

  int32_t mStatement = -1;
  bool mShowing = false;  // Show does not enter itself through Print
};

// The yes/no question.
class CKelDlgMsgBox : public CKelCmd {
 public:
  explicit CKelDlgMsgBox(CKelCSys* sys) : CKelCmd(sys) {}
  int32_t OnAction(QdTilePacket* packet) override;
  // 22 (Yes) or 23 (No); 23 at once when both texts are null. On the
  // command line a cancel answers 76, which callers take as not Yes.
  int32_t Ask(const char* message, const char* question, int32_t fileId);
};

// The key-configuration choice on the command line: 98 move the links to
// the new key values, 99 erase them, 76 cancelled.
class CKelDlgMessage : public CKelCmd {
 public:
  explicit CKelDlgMessage(CKelCSys* sys) : CKelCmd(sys) {}
  int isA() const override { return kKelDlgMessage; }
  int IsKindOf(int id) const override { return id == kKelDlgMessage || CKelCmd::IsKindOf(id); }
  // Prints the message and asks "U E"; 1 unless the answer was 76.
  int AskChoice(const char* message);
  int32_t Choice() const { return mChoice; }
  void SetChoice(int32_t choice) { mChoice = choice; }

 protected:
  int32_t mChoice = kKelActSynchLinks;
};

// The same choice in the dialog "keyconf".
class CKelDlgKeyConf : public CKelDlgMessage {
 public:
  explicit CKelDlgKeyConf(CKelCSys* sys) : CKelDlgMessage(sys) {}
  int isA() const override { return kKelDlgKeyConf; }
  int IsKindOf(int id) const override { return id == kKelDlgKeyConf || CKelDlgMessage::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  // 1 when the dialog ended with status 1 (OK); the choice is kept.
  int AskChoice(const char* message, const char* question, int32_t fileId);
  using CKelDlgMessage::AskChoice;
};

// The SQL cursor browser on the command line. The cursor and the caller's
// statement context stay the caller's.
class CKelCmdCursor : public CKelCmd {
 public:
  explicit CKelCmdCursor(CKelCSys* sys) : CKelCmd(sys) {}
  // Forgets the cursor. 1.
  int Init() override;
  int isA() const override { return kKelCmdCursor; }
  int IsKindOf(int id) const override { return id == kKelCmdCursor || CKelCmd::IsKindOf(id); }
  int Set(CKelObject* context, CKelDbCsr* cursor);
  // Browses with prompt record n; answers the ending action (76 or 6).
  int32_t Browse(int32_t record);

 protected:
  // The cursor's updatable and scrollable properties and the capabilities
  // of its session, read again.
  void ReadProperties();
  bool CanScroll() const { return mScrollable && mCapScroll; }
  bool CanDelete() const { return mUpdatable && mCapDelete; }
  bool CanUpdate() const { return mUpdatable && mCapUpdate; }
  // Fetch with an orientation; on failure the message the Part names for
  // it (18/21, or 18/22 / 18/23 when no record was made). 1 on a row.
  int FetchAndReport(int orientation, bool* quietEnd);

  CKelObject* mContext = nullptr;
  CKelDbCsr* mCursor = nullptr;
  int32_t mUpdatable = 0;
  int32_t mScrollable = 0;
  bool mCapScroll = false, mCapDelete = false, mCapUpdate = false;
};

class CKelDlgCursor : public CKelCmdCursor {
 public:
  explicit CKelDlgCursor(CKelCSys* sys) : CKelCmdCursor(sys) {}
  ~CKelDlgCursor() override;
  int isA() const override { return kKelDlgCursor; }
  int IsKindOf(int id) const override { return id == kKelDlgCursor || CKelCmdCursor::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  // The "cursor" dialog; 1 unless it ended with status 0.
  int Show(CKelObject* context, CKelDbCsr* cursor, int32_t fileId);

 private:
  // Enables and disables the tiles by the cursor's properties and row.
  void SetEnabling();
  // The row list, the selected column and its value from the current row.
  void ShowRow();
  // A working copy of the current row that typed values go into.
  CKelDbRow* EditRow();
  void DropEditRow();

  CKelDbRow* mEdit = nullptr;  // owned
};
