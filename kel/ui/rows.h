// KEL commands: KELROWS on the command line, and its two subcommands,
// finding a row by key values and making a display attribute. KELROWS
// opens a cursor on the table of the current DO, moves through the rows,
// edits, inserts and deletes them, links drawing objects and display
// attributes to the current row, selects the objects linked to it and
// shows its links. It also serves KELLINKS as a row chooser (ChooseRow).
//
// The key row of the current row is either a row the LPN registered and
// owns (mKeyRow), or, in row-choosing mode, a new row that the caller will
// own (mChosenRow): the two are kept apart so that no path deletes a
// registered row or leaks a chosen one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kel/ui/cmd.h"

class CKelColDsc;
class CKelCTable;
class CKelDbCsr;
class CKelDbRow;
class CKelDEntSel;
class CKelKeyBuf;
class CKelLink;
class CKelLinkSet;
class CKelList;
class CKelLPN;
class CKelPath;
class CKelStrList;
class CKelDlgLinks;
class CKelPopupTile;

class CKelCmdRows : public CKelCmd {
 public:
  static constexpr int32_t kPlain = 60;
  static constexpr int32_t kChoosing = 61;

  explicit CKelCmdRows(CKelCSys* sys);
  // Closes the cursor, unhighlights and deletes the selection.
  ~CKelCmdRows() override;
  // Run mode 60, Reset, then the DO read. 1.
  int Init() override;
  int isA() const override { return kKelCmdRows; }
  int IsKindOf(int id) const override { return id == kKelCmdRows || CKelCmd::IsKindOf(id); }
  // The action loop at prompt record `record`; the ending action.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;

  // A new key row of the row the user chose with eXit, bound to the LPN of
  // `path`, owned by the caller; null on cancel or without one.
  virtual CKelKeyBuf* ChooseRow(const CKelPath* path, const char* condition, int32_t fileId);
  // Shows the links of the current row through KELLINKS. 40.
  virtual int32_t ShowLinks();

  // The state tests read.
  CKelCTable* Table() const { return mTable; }
  CKelDbCsr* Cursor() const { return mCursor; }
  CKelLPN* Lpn() const { return mLpn; }
  int32_t RunMode() const { return mRunMode; }

 protected:
  // The DO copied from the system object, the table opened and the
  // capabilities taken; 1, or 0 when no table of a session is at hand.
  int ReadDo();
  int OpenTable();
  void TakeCapabilities();
  // 1 when mTable is there; else the reason shown.
  int TableRequired();
  // Opens a cursor with `condition` and runs the browse prompt; 26, or 76
  // when the browse was cancelled.
  int32_t OpenAndBrowse(const char* condition);
  // The cursor opened with `condition` (leading blanks skipped, an empty
  // one is none) on its first row: 0 none (24/26), 1 open (18/21 when the
  // fetch failed), 2 no row matched (24/31, closed again).
  int OpenCursor(const char* condition);
  // A template for a new row: laid out like the SELECT result without a
  // cursor, else by the column descriptors with every value NULL.
  CKelDbRow* MakeTemplate();
  // The registered key rows of the current row (mKeyRow / mLinkedRows).
  void FindKeyRows();
  // The key values of the current row for the LPN's key columns; null
  // when a key column is NULL (24/11) or a value cannot be read.
  CKelKeyBuf* MakeKeyRow(CKelDbRow* row, int report);
  // mKeyRow registered with the LPN; 0 with 7/803.
  int RegisterCurrentRow();
  // The link set of the current row (a new set the caller frees).
  CKelLinkSet* CurrentLinkSet();
  CKelDEntSel* LinkedObjects();
  int HasNullKey(CKelDbRow* row);

  void SelectLinked(bool add);
  void UpdateRow();
  void InsertRow();
  void DeleteRow();
  void MakeLinks();
  int32_t MakeDa();
  void PickedObject(const int32_t* name, KelPickData* pick);
  // The key condition of a link a pick chose (`answer` as the links
  // command gave it): 1 for a row of mTable, 2 after its DO was made
  // current, 0 with the reason shown.
  int FollowLink(int32_t answer, CKelLink* link, std::string* condition);
  void Fetch(int orientation, bool scrolling);
  void PrintCurrentRow();
  // The edited copy of `row` (prompting column by column), or null when
  // abandoned. The two flags as the columns were given.
  CKelDbRow* PromptValues(CKelDbRow* row, int* keyChanged, int* attrChanged);
  void CloseCursor();
  // Read-only, Scrollable or Updatable chosen: 6, or the action itself
  // (the prompt is asked again) when the environment lacks the capability.
  int32_t ChooseMode(int32_t action);
  const char* EnvironmentName(const CKelPath* path);

  CKelCTable* mTable = nullptr;   // owned
  CKelDbCsr* mCursor = nullptr;   // owned
  CKelLPN* mLpn = nullptr;        // the link manager's
  CKelList* mLinkedRows = nullptr;  // owned, elements the LPNs'
  CKelKeyBuf* mKeyRow = nullptr;    // the LPN's registered row
  std::unique_ptr<CKelKeyBuf> mChosenRow;  // row-choosing mode: the caller's
  CKelDEntSel* mSelection = nullptr;  // owned
  CKelPath* mDoPath = nullptr;        // owned
  int32_t mScrollMode = 0, mReadOnlyMode = 1, mUpdateMode = 0;
  int32_t mCursorUpdatable = 0, mCursorScrollable = 0;
  int32_t mScrollFetch = -1, mInsertAllowed = -1, mUpdateAllowed = 0, mScrollAllowed = -1;
  int32_t mRunMode = kPlain;
  bool mRedisplay = false;
  bool mDaMade = false;  // the last MDA linked a display attribute
};

// KELROWS in dialog form ("kelrows"): the DO chosen in five popup lists, a
// condition typed or built from key values, the rows shown one at a time.
// Actions that need the drawing close the dialog with a status, are done
// while it is closed, and the dialog opens again with their message.
class CKelDlgRows : public CKelCmdRows {
 public:
  static constexpr int32_t kDialog = 69;
  static constexpr int32_t kDialogChoosing = 70;

  explicit CKelDlgRows(CKelCSys* sys) : CKelCmdRows(sys) {}
  ~CKelDlgRows() override;
  int isA() const override { return kKelDlgRows; }
  // 75 for OK, else 76.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;
  // While the dialog is closed a message is kept for the next opening.
  int Print(const char* format, const KelArgs& args = KelArgs()) override;
  CKelKeyBuf* ChooseRow(const CKelPath* path, const char* condition, int32_t fileId) override;
  int32_t ShowLinks() override;
  // 1 when a cursor was tried (it may have found no row), 0 without one.
  int OpenCursorFromDialog(int readTile);
  int ShowCurrentRow(CKelDbRow* row);

 private:
  int32_t Loop(int32_t fileId, const char* condition);
  void PrepareDialog();
  void FillPopups();
  void DropPopups();
  void Enable(bool browsing);
  void ChooseInPopups(int level, QdTilePacket* packet);
  void EditInDialog();
  void AfterStatus(int32_t status, int32_t fileId);
  void PickInDrawing(int32_t fileId);

  CKelDlgLinks* mLinksDialog = nullptr;  // owned
  CKelPopupTile* mTiles[5] = {};          // owned
  std::string mCondition;
  std::string mPrepared;
  bool mClosed = true;
  bool mBrowsing = false;
  bool mNoEnvironment = false;  // no environment in session: the lists stay off
  int32_t mStatus = -1;
};

// Finding a row: the key values of an LPN asked one by one; the condition
// comparing the given ones is left in text buffer 2 (empty when none).
class CKelCmdFindRow : public CKelCmd {
 public:
  explicit CKelCmdFindRow(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelCmdFindRow() override;
  int isA() const override { return kKelCmdFindRow; }
  // 1 when a condition was built, else 0.
  virtual int AskKeyValues(CKelLPN* lpn, int32_t fileId);

 protected:
  int Prepare(CKelLPN* lpn);
  int BuildCondition();

  CKelLPN* mLpn = nullptr;
  CKelList* mKeyDescs = nullptr;   // the LPN's
  CKelDbRow* mKeyValues = nullptr;   // owned
  CKelList* mGivenDescs = nullptr;   // owned copies
};

// The find-row dialog "findrow": the key values typed into a list of the
// key columns; OK builds the condition (none: the dialog ends as
// cancelled).
class CKelDlgFindRow : public CKelCmdFindRow {
 public:
  explicit CKelDlgFindRow(CKelCSys* sys) : CKelCmdFindRow(sys) {}
  int isA() const override { return kKelDlgFindRow; }
  int AskKeyValues(CKelLPN* lpn, int32_t fileId) override;
  int32_t OnAction(QdTilePacket* packet) override;
};

// The edit-row dialog "editrow": the columns of one row edited, then the
// row updated, deleted or inserted as a new row. Close ends it.
class CKelDlgEditRow : public CKelCmd {
 public:
  explicit CKelDlgEditRow(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelDlgEditRow() override;
  int isA() const override { return kKelDlgEditRow; }
  // 2 when the row was deleted, else 1 when it was updated, else 0.
  int Edit(int32_t fileId, CKelCTable* table, CKelDbCsr* cursor, CKelDbRow* row, int32_t start,
           int32_t deleteAllowed, int32_t insertAllowed);
  int32_t OnAction(QdTilePacket* packet) override;

 private:
  CKelCTable* mTable = nullptr;
  CKelDbCsr* mCursor = nullptr;
  CKelDbRow* mRow = nullptr;  // owned
  int32_t mDeleteAllowed = 0, mInsertAllowed = 0;
  int32_t mUpdated = 0, mDeleted = 0, mKeyChanged = 0, mLinkKeyChanged = 0;
  const char* mSqlText = nullptr;
};

// Making a display attribute of a row on the command line: the columns,
// the placement and the text settings asked, the text object made by the
// drawing side.
class CKelCmdMakeDA : public CKelCmd {
 public:
  explicit CKelCmdMakeDA(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelCmdMakeDA() override;
  int isA() const override { return kKelCmdMakeDA; }
  // 1 when the row can be shown (the columns named are preselected).
  int Prepare(CKelCTable* table, CKelDbRow* row, CKelStrList* names);
  // 75 when the text object was made, 6 without one, 76 on cancel.
  int32_t PlaceText();
  // The names of the chosen columns, a new list the caller owns.
  CKelStrList* TakeColumnNames();
  uint32_t GetObjectId() const { return mObjectId; }

  // The horizontal and vertical alignment of a justification code.
  static void Alignment(int32_t just, int* h, int* v);

 protected:
  int ResetDa();
  int32_t ChooseColumns();
  int32_t ChooseStyle();
  void ListStyles(const char* pattern);
  uint32_t FindStyle(const char* name);
  const char* StyleName(uint32_t id);
  int Restricted(uint32_t id);
  int MakeText();
  // The text settings kept in the UI object for the next display attribute.
  void StoreDefaults();

  CKelCTable* mTable = nullptr;
  CKelDbRow* mRow = nullptr;
  CKelList* mColumns = nullptr;
  CKelList* mChosen = nullptr;  // owned copies
  uint32_t mStyle = 0;
  int32_t mJust = 0;
  uint8_t mStyleFlags = 0;
  double mInsertPoint[3] = {0, 0, 0};
  double mSecondPoint[3] = {1, 1, 1};
  double mHeight = 0;
  double mRotation = 0;
  uint32_t mObjectId = 0;
};

// The display-attribute dialog "makeda": the columns chosen from the
// table's list, the justification, style, height and rotation set in its
// tiles; OK asks the points on the command line and makes the text.
class CKelDlgMakeDA : public CKelCmdMakeDA {
 public:
  explicit CKelDlgMakeDA(CKelCSys* sys) : CKelCmdMakeDA(sys) {}
  ~CKelDlgMakeDA() override;
  int isA() const override { return kKelDlgMakeDA; }
  // 75 when the text object was made, else 76.
  int32_t RunDialog(CKelCTable* table, CKelDbRow* row, CKelStrList* names, int32_t fileId);
  int32_t OnAction(QdTilePacket* packet) override;

 private:
  void FillChosen(int32_t selected);
  void Enabling();
  // The insertion point (and the second point of Align and Fit); 0 on
  // cancel.
  int AskPoints();

  CKelStrList* mStyleNames = nullptr;  // owned
};
