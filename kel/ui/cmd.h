// KEL commands: CKelCmd, the base of every command class and every dialog
// class. It gives a command a temporary string ring and two text buffers,
// the one way messages reach the user in either form (Print), the whole
// command-line front end (keyword prompts that answer action codes, plain
// input), the dialog operations (opening and ending a dialog at its kept
// position, binding tiles to the one tile callback, setting and reading
// tiles) and the operations several commands share on DOs, rows and links.
//
// A command is in dialog form while its dialog file id is 0 or more; every
// operation that shows something tests it. Texts handed out by TempString,
// TempBuffer and GetTile live until the ring wraps over them; a result in
// text buffer 1 lives until the next input or formatting call.
#pragma once

#include <cstdint>
#include <string>

#include "host/include/qdhost.h"
#include "kel/core/object.h"
#include "kel/ui/tables.h"
#include "kel/ui/text.h"

class CKelCmd;
class CKelCRoot;
class CKelCTable;
class CKelDbCsr;
class CKelDbRow;
class CKelKeyBuf;
class CKelLink;
class CKelLinkSet;
class CKelList;
class CKelPath;
class CKelStrList;

// The record a bound tile carries as its client data: the command and the
// action code of the tile. The records of one command form a chain whose
// head the command owns; deleting a record deletes the ones after it.
class CKelTileAction {
 public:
  CKelTileAction(CKelCmd* cmd, int32_t code) : mCmd(cmd), mCode(code) {}
  virtual ~CKelTileAction();
  CKelTileAction(const CKelTileAction&) = delete;
  CKelTileAction& operator=(const CKelTileAction&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  CKelTileAction* mNext = nullptr;
  CKelCmd* mCmd;
  int32_t mCode;
};

// The action function of every bound tile: the command's OnAction, and
// the dialog ended with the status the answer maps to (KelEndStatusOf).
void KelTileCallback(QdTilePacket* packet);

// Adds an item to the list being built (null: an empty item; a longer
// text is cut to 255 bytes at a character boundary).
void KelAddListItem(const char* text);

// What a pick gives besides the object's name. The containers are a host
// chain the holder releases.
struct KelPickData {
  double point[3] = {0, 0, 0};
  double xform[4][4] = {};
  QdResBuf* containers = nullptr;
  KelPickData() = default;
  KelPickData(const KelPickData&) = delete;
  KelPickData& operator=(const KelPickData&) = delete;
  ~KelPickData() { Release(); }
  void Release();
};

class CKelCmd : public CKelObject {
 public:
  static constexpr int kRingSize = 2048;
  static constexpr int kBufferSize = 2048;

  explicit CKelCmd(CKelCSys* sys);
  // Deletes the tile callback records.
  ~CKelCmd() override;

  // Empties both text buffers. 1.
  int Init() override;
  int Reset() { return CKelCmd::Init(); }
  int isA() const override { return kKelCmd; }
  int IsKindOf(int id) const override { return id == kKelCmd; }
  void Dump() override {}

  // ---- the operations through which the framework drives a command ----
  // Command-line classes start at prompt record `record` and take an object
  // pick at the first prompt when `pick` is 1; dialog classes use only the
  // dialog file id. Answers the action code that ended the command (the
  // base: 151).
  virtual int32_t Run(int32_t record, int32_t fileId, int32_t pick);
  // The listing line of a DO, LPN or column element in text buffer 1; null
  // when the element has no name.
  virtual const char* FormatDoLine(CKelObject* element);
  // Print with `format`, "\n<%s>" when it is null, and the value.
  virtual int ShowValue(const char* format, const char* value);
  // The one way a command shows a message: see the README.
  virtual int Print(const char* format, const KelArgs& args = KelArgs());
  // The tile callback of this command's dialog (the base: 151).
  virtual int32_t OnAction(QdTilePacket* packet);

  // ---- texts ----
  // A copy of `text` in the ring; the empty text at offset 0 for null or a
  // text of 2047 bytes or more.
  char* TempString(const char* text);
  // n bytes of the ring; null when n is 2048 or more.
  char* TempBuffer(int32_t n);
  char* Buffer1() { return mText1; }
  char* Buffer2() { return mText2; }
  // Formatted output on the command line in prints of at most 128 bytes
  // (never inside an escape), without the echo test.
  int PrintLine(const char* format, const KelArgs& args = KelArgs());
  // Before every prompt: the answer's echo ends the line.
  void InputStarts();
  // The host's answer `st` to a prompt, a cancel counted by the UI.
  int32_t Answered(int32_t st);
  // Shows the pending error records through the UI's error dialog (with
  // this command's dialog file id); 1.
  int ShowPendingErrors();
  // The command's form.
  int IsDialog() const { return mFileId >= 0; }
  int32_t FileId() const { return mFileId; }
  void SetFileId(int32_t id) { mFileId = id; }

  // ---- keyword prompts (they answer action codes) ----
  // The keyword text of prompt record n: built-in by the global-name flag,
  // else a ring copy of message 23/k. Null for an unknown record.
  const char* KeywordList(int32_t record);
  // The prompt of record n (message 23/m) as a ring copy.
  const char* PromptText(int32_t record);
  // Asks with record n's prompt, keywords and actions.
  int32_t AskRecord(int32_t record, int32_t flags);
  int32_t GetKeyword(const char* prompt, const char* keywords, const int32_t* actions, int32_t flags);
  int32_t GetObjectOrKeyword(const char* prompt, const char* keywords, const int32_t* actions, int32_t* name,
                             KelPickData* pick);
  int32_t GetPointOrKeyword(const char* prompt, const char* keywords, const int32_t* actions, double* point,
                            const double* base);
  int32_t GetIntegerOrKeyword(const char* prompt, const char* keywords, const int32_t* actions, int32_t* value,
                              int32_t flags);
  int32_t MatchKeyword(const char* keywords, const char* answer, const int32_t* actions);
  // The text between "<" and a later ">" of the prompt in text buffer 1
  // (empty when none).
  const char* PromptDefault(const char* prompt);

  // ---- plain input ----
  // The answer in text buffer 1, or null when the host answered neither
  // 5100 nor 5000.
  const char* GetString(const char* prompt, int32_t spaces);
  int GetPoint(const char* prompt, double* point, const double* base);
  int PickObject(const char* prompt, int32_t* name, KelPickData* pick);
  int GetAngle(const char* format, double* angle, const double* base);
  int GetDistance(const char* format, double* distance, const double* base);
  // 1 with a host selection set the caller owns (the implied one, else one
  // the user selects now) holding at least one object.
  int GetSelection(int32_t* set);

  // ---- dialogs ----
  int NewDialog(int32_t fileId, uint32_t bit);
  int BindTiles(int32_t dialog, uint32_t bit);
  int DoneDialog(int32_t status);
  // Runs the open dialog; the end status (-1 when the host refused).
  int32_t StartDialog();
  int ShowHelp();
  int SetTile(const char* key, const char* text, int32_t max);
  int SetTileWide(const char* key, const char* text) { return SetTile(key, text, 255); }
  // The tile's value in a 255-byte ring buffer; null without a dialog.
  char* GetTile(const char* key);
  // The tile's whole value, up to kBufferSize - 1 bytes (a statement);
  // empty without a dialog.
  std::string GetTileText(const char* key);
  int SetListItem(const char* key, int32_t op, int32_t index, const char* text);
  int SetTileState(const char* key, int32_t state);
  int32_t Dialog() const { return mDialog; }
  KelDialogRecord* DialogRecord() const { return mDialogRecord; }
  // Forgets the dialog record so that the next NewDialog searches again.
  void ForgetDialogRecord() { mDialogRecord = nullptr; }

  // ---- DOs on the command line ----
  int ChooseDo(CKelCRoot* node, int level, const char* header, const char* levelName);
  int ChooseFromList(const char* header, const char* prompt, CKelList* list, int level, CKelPath* path,
                     int mustExist);
  int ListCandidates(CKelList* list);
  int MakeCurrentDo(CKelPath* path);
  CKelCRoot* MakeNode(const CKelPath* path, int level);
  int ReadDoAttr(CKelPath* path);
  CKelList* ListAccessibleLpns(const CKelPath* path);
  const char* PathText(const CKelPath* path, int depth);

  // ---- DO popup lists in dialogs ----
  int SetWildcards(CKelPath* path, int level);
  int FillDoList(CKelList* known, const CKelPath* path, const char* key);
  int FillDoLists(const CKelPath* path, CKelList* known, int fromLevel, int withLpn);
  int32_t DoListIndexPath(CKelList* known, const CKelPath* path, int level, int32_t item);
  int OnDoListPick(CKelPath* path, CKelList* known, int level, int32_t item, int withLpn);

  // ---- rows ----
  int ColumnText(CKelDbRow* row, int32_t column, char* out, int size, int dotForNull);
  // Null for NULL ("."); the text with one dot less for dots only; else
  // the text itself.
  const char* StripDotEscape(const char* text);
  int ShowRowList(CKelDbRow* row, const char* listKey, const char* offsetKey, const char* nameKey,
                  const char* valueKey);
  int ShowColumn(CKelDbRow* row, int32_t column, const char* nameKey, const char* valueKey);
  int SetColumnFromTile(CKelDbRow* row, int32_t column, const char* listKey, const char* value);
  int32_t ListTileIndex(const char* key);
  int ListCursorRows(CKelDbCsr* cursor);
  int PrintRowHeader(CKelDbRow* row);
  int PrintRowLine(CKelDbRow* row);
  int RowToStrList(CKelDbRow* row, CKelStrList* out);
  int NamedColumnsToStrList(CKelDbRow* row, CKelStrList* names, CKelCTable* table, CKelStrList* out);
  int KeyConditionText(CKelKeyBuf* keys, char* out, int size);
  int AppendBounded(char** at, int* room, const char* text);

  // ---- isolation level ----
  int32_t IsolationAction(const char* item);
  int FillIsolationList();
  int SetIsolation(const CKelPath* path, int32_t action);
  int UpdateIsolationTile(const CKelPath* path);

  // ---- rows with links ----
  CKelLinkSet* RowLinkSet(CKelDbRow* row, CKelPath* lpnPath);
  int DeleteRowAndLinks(CKelDbCsr* cursor, CKelPath* lpnPath);
  int UpdateRowKeyChange(CKelDbCsr* cursor, CKelDbRow* row, int keyChanged, int anyChanged, CKelPath* lpnPath);
  int RelinkAfterKeyChange(CKelLinkSet* set, CKelPath* lpnPath, CKelDbRow* row);
  int UpdateLinkRow(CKelLink* link, CKelDbRow* row);

  // The column widths of ListCursorRows (tests).
  static int ColumnWidth(CKelDbRow* row, int32_t column);

 protected:
  // The message text (group, number) copied into the ring.
  const char* Msg(int group, int number);
  // Print of message (group, number) with `args`.
  int PrintMsg(int group, int number, const KelArgs& args = KelArgs());
  // The formatted text of `format` and `args` in text buffer 2 (or the
  // format itself when there are no arguments).
  const char* Formatted(const char* format, const KelArgs& args);

  char mRing[kRingSize];
  int32_t mRingPos = 1;
  char mText1[kBufferSize];
  char mText2[kBufferSize];
  CKelObject* mSlot = nullptr;  // free for derived classes
  int32_t mDialog = 0;
  CKelTileAction* mActions = nullptr;
  int32_t mFileId = -1;
  KelDialogRecord* mDialogRecord = nullptr;
};
