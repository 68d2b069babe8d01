// KEL commands: the error dialog, the message box, the key-configuration
// choice and the SQL cursor browser.
#include "kel/ui/dialogs.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/sys.h"
#include "kel/ui/ui.h"

namespace {

// The tile value of a packet as a whole number (0 when it reads as none).
int32_t PacketValue(const QdTilePacket* packet) {
  // A null packet, a missing value and text that does not parse give the same 0 as a typed "0", so
  // callers range-check the result instead of testing for failure.
  int32_t v = 0;
  if (packet && packet->value && KelParseIndex(packet->value, &v)) return v;
  return 0;
}

// The tile's client pointer is taken to be a CKelTileAction. Without one the code is kKelActNone,
// which the OnAction switches have no case for and so leave to their default.
int32_t PacketCode(const QdTilePacket* packet) {
  auto* a = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  return a ? a->mCode : kKelActNone;
}

// Single-bit masks that ReadProperties passes to TestCapability one at a time.
constexpr uint32_t kCapScroll = 0x2000000;
constexpr uint32_t kCapDelete = 0x8000000;
constexpr uint32_t kCapUpdate = 0x10000000;

}  // namespace

// ---- the error dialog ------------------------------------------------------

int CKelDlgError::Init() {
  // The codes are tried in this order, so a record with 501 wins over one with 502 wherever the
  // two stand in the list. The result is a record index and holds only until the records change,
  // which is why Show calls Init again.
  mStatement = -1;
  for (int code : {501, 502, 503, 504}) {
    mStatement = FindError(5, code);
    if (mStatement >= 0) break;
  }
  return 1;
}

bool CKelDlgError::StatementText(char* out, int size) const {
  return mStatement >= 0 && GetErrorText(mStatement, 1028, out, size) == 1;
}

// position is the zero-based character the visible text starts at. The slider carries it as it is,
// while the edit box shows it counted from 1. The command-line form ignores it and prints the
// whole statement.
void CKelDlgError::ShowStatement(int32_t position) {
  if (mStatement < 0) {
    if (IsDialog())
      for (const char* key : {"ID_TEXT_ERRMSG", "ID_SLIDER", "ID_TEXT_ERRPOS", "ID_EBOX_SPOS"}) SetTileState(key, 1);
    return;
  }
  // This overwrites mText2, the buffer Show's command-line loop reads records into. That loop has
  // already printed its message when it calls here.
  char* text = mText2;
  if (!StatementText(text, kBufferSize)) return;
  if (!IsDialog()) {
    PrintLine("\n%s", KelText(text));
    // A mark below the character where the DBMS found the fault (the
    // position counts the characters before it; 0 tells none).
    int at = 0;
    const size_t chars = KelHostChars(text);
    // With at = 4 the mark is four spaces and a caret, so it stands under the fifth character. A
    // statement with a line break gets no mark, because a column counted over the whole text would
    // not match the last printed line.
    if (GetErrorInt(mStatement, 1029, &at) == 1 && at >= 1 && static_cast<size_t>(at) <= chars &&
        !std::strchr(text, '\n')) {
      std::string mark(static_cast<size_t>(at), ' ');
      mark += '^';
      PrintLine("\n%s", KelText(mark.c_str()));
    }
    return;
  }
  const int32_t length = static_cast<int32_t>(KelHostChars(text));
  // Clamping absorbs unreadable input: an edit box that parses to 0 arrives as -1 and becomes 0.
  // At the upper end, position equals length and the text tile shows an empty string.
  if (position < 0) position = 0;
  if (position > length) position = length;
  // KelHostOffset turns the character count into an offset for the char pointer, since a character
  // may take more than one byte.
  SetTile("ID_TEXT_ERRMSG", text + KelHostOffset(text, static_cast<size_t>(position)), 127);
  SetTile("ID_EBOX_SPOS", std::to_string(position + 1).c_str(), 127);
  SetTile("ID_SLIDER", std::to_string(position).c_str(), 127);
  int value = 0;
  // The fault position belongs to the record and does not change with scrolling, so it is written
  // only when the text is shown from its start.
  if (position == 0 && GetErrorInt(mStatement, 1029, &value) == 1) {
    char number[32];
    KelFormat(number, sizeof number, "%d", KelNumber(value));
    SetTile("ID_TEXT_ERRPOS", number, 127);
  }
}

// Rebuilds the message list with the first offset characters dropped from each line, which is how
// the slider scrolls long messages sideways. selected is set again afterwards because the list was
// refilled.
void CKelDlgError::FillSqlErrors(int32_t offset, int32_t selected) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || h->beginTileList(Dialog(), "ID_LBOX_SQLERR", 3, 0) != kQdNormal) return;
  char* text = mText1;
  // Filling stops at the first record without a message instead of skipping it. List rows
  // therefore equal record indexes, and OnAction relies on that when it passes a row on as a
  // record.
  for (int i = 0; i < ErrorCount() && GetErrorText(i, 1027, text, kBufferSize) == 1; ++i) {
    text[KelHostCut(text, 2047)] = 0;
    KelAddListItem(text + KelHostOffset(text, offset > 0 ? static_cast<size_t>(offset) : 0));
  }
  h->endTileList();
  SetTile("ID_LBOX_SQLERR", std::to_string(selected).c_str(), 127);
}

// Lists the details of one record as label and value, walking the label table until LabelAt
// returns null. Items the record does not hold are left out, so a row here is not a label-table
// index.
void CKelDlgError::FillKelErrors(int32_t record, int32_t offset, int32_t selected) {
  const QdHostFuncs* h = KelHostFuncs();
  CKelCSys* sys = GetSys();
  if (!h || !sys || h->beginTileList(Dialog(), "ID_LBOX_KELERR", 3, 0) != kQdNormal) return;
  char value[kBufferSize];
  for (int row = 0;; ++row) {
    int item = 0, isText = 0;
    const char* label = sys->LabelAt(row, &item, &isText);
    if (!label) break;
    // The message, statement text and fault position are shown in tiles of their own.
    if (item == 1027 || item == 1028 || item == 1029) continue;
    std::string labelText = label;  // the next lookup overwrites the message buffer
    if (isText) {
      if (GetErrorText(record, item, value, sizeof value) != 1) continue;
    } else {
      int v = 0;
      if (GetErrorInt(record, item, &v) != 1) continue;
      KelFormat(value, sizeof value, "%d", KelNumber(v));
    }
    // Only the value is shifted by the offset; the label stays whole so the row can still be
    // recognised when scrolled.
    const char* shown = value + KelHostOffset(value, offset > 0 ? static_cast<size_t>(offset) : 0);
    KelFormat(mText1, sizeof mText1, "%s\t%s", KelArgs().Text(labelText.c_str()).Text(shown));
    KelAddListItem(mText1);
  }
  h->endTileList();
  SetTile("ID_LBOX_KELERR", std::to_string(selected).c_str(), 127);
}

int CKelDlgError::Show(int32_t fileId) {
  // A nested call returns before the cleanup at the end, so the records the outer call is still
  // showing are kept.
  if (mShowing) return 0;
  mShowing = true;
  Init();
  int answer = 0;
  if (fileId < 0) {
    mFileId = -1;
    // The newest record heads; those below it say what led to it, as the
    // dialog's list shows them. A statement follows the record that names it.
    bool shown = false;
    for (int i = 0; i < ErrorCount() && GetErrorText(i, 1027, mText2, kBufferSize) == 1; ++i) {
      PrintLine("\n%s", KelText(mText2));
      if (i == mStatement) ShowStatement(0);
      shown = true;
    }
    if (CKelUi* ui = GetUi(); ui && shown) ui->SetLineOpen(true);
  } else if (NewDialog(fileId, kKelDlgBitWarning)) {
    // The tiles are filled before BindTiles and StartDialog, so the dialog opens on record 0 with
    // its details and the statement from its start.
    SetTile("ID_TEXT_ERRTOTAL", std::to_string(ErrorCount()).c_str(), 127);
    SetTile("ID_TEXT_ERRNUM", "1", 127);
    FillSqlErrors(0, 0);
    FillKelErrors(0, 0, 0);
    ShowStatement(0);
    SetTileState("ID_BUTT_CLOSE", 2);
    BindTiles(Dialog(), kKelDlgBitWarning);
    answer = StartDialog() == 1 ? 1 : 0;
  }
  // Both forms end here, and so does a dialog that could not be opened: the records are emptied
  // then too, and the answer is 0. mStatement is reset with them because its index no longer
  // refers to anything.
  mFileId = -1;
  ClearErrors();
  mStatement = -1;
  mShowing = false;
  return answer;
}

int32_t CKelDlgError::OnAction(QdTilePacket* packet) {
  const int32_t code = PacketCode(packet);
  const int32_t v = PacketValue(packet);
  int32_t selected = 0;
  switch (code) {
    case kKelActStatementPosition:
      // The edit box counts from 1: typing 5 passes 4, and ShowStatement writes 5 back to the box
      // and 4 to the slider.
      ShowStatement(v - 1);
      break;
    case kKelActSlider:
      ShowStatement(v);
      break;
    case kKelActErrorSlider:
      // Here v is the scroll offset, not a row, so the selected row is read from the list before
      // the refill and then restored.
      selected = ListTileIndex("ID_LBOX_SQLERR");
      FillSqlErrors(v, selected);
      break;
    case kKelActExtendSlider:
      selected = ListTileIndex("ID_LBOX_SQLERR");
      if (selected < ErrorCount()) FillKelErrors(selected, v, ListTileIndex("ID_LBOX_KELERR"));
      break;
    case kKelActSqlErrors:
      // A pick outside the records selects nothing.
      if (v >= 0 && v < ErrorCount()) {
        SetTile("ID_TEXT_ERRNUM", std::to_string(v + 1).c_str(), 127);
        // Another record starts unscrolled with its first detail selected, since the old offset
        // and row belonged to the previous record.
        FillKelErrors(v, 0, 0);
      }
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActClose:
      // Close is reported as OK; the other codes are returned unchanged.
      return kKelActOk;
    default:
      break;
  }
  return code;
}

// ---- the message box -------------------------------------------------------

int32_t CKelDlgMsgBox::OnAction(QdTilePacket* packet) { return PacketCode(packet); }

int32_t CKelDlgMsgBox::Ask(const char* message, const char* question, int32_t fileId) {
  if (!message && !question) return kKelActNo;
  if (fileId < 0) {
    mFileId = -1;
    // The texts are copied first: the prompt and keywords reuse the ring.
    std::string m = message ? message : "", q = question ? question : "";
    if (message) Print(m.c_str());
    if (question) Print(q.c_str());
    const KelPromptRecord* r = KelPromptRecordOf(12);
    const char* keywords = KeywordList(12);
    return GetKeyword(Msg(23, 23), keywords, r->actions, 0);
  }
  // A dialog that cannot be opened counts as No, so a caller acts only on an explicit Yes. This
  // form turns every status other than 1 into No and, unlike the command line, does not answer
  // with a cancel code.
  if (!NewDialog(fileId, kKelDlgBitConfirm1)) return kKelActNo;
  BindTiles(Dialog(), kKelDlgBitConfirm1);
  SetTile("ID_TEXT_MSG", message, 127);
  SetTile("ID_TEXT_CONF", question, 127);
  SetTileState("ID_BUTT_CANCEL", 2);
  const int32_t status = StartDialog();
  mFileId = -1;
  return status == 1 ? kKelActYes : kKelActNo;
}

// ---- the key-configuration choice ------------------------------------------

int CKelDlgMessage::AskChoice(const char* message) {
  std::string m = message ? message : "";
  if (message) Print(m.c_str());
  const KelPromptRecord* r = KelPromptRecordOf(16);
  const char* keywords = KeywordList(16);
  // The answer replaces mChoice even when it is a cancel, so a value given through SetChoice does
  // not survive the prompt.
  mChoice = GetKeyword(Msg(23, 31), keywords, r->actions, 0);
  return mChoice == kKelActCancel ? 0 : 1;
}

int CKelDlgKeyConf::AskChoice(const char* message, const char* question, int32_t fileId) {
  if (!NewDialog(fileId, kKelDlgBitKeyConf)) return 0;
  SetTile("ID_TEXT_MSG", message, 127);
  SetTile("ID_TEXT_CONF", question, 127);
  // The current mChoice is preselected, so a SetChoice call before this one decides what OK means
  // if the user touches nothing.
  if (const KelTileRecord* t = KelTileOfCode(mChoice); t && t->key) SetTile(t->key, "1", 127);
  BindTiles(Dialog(), kKelDlgBitKeyConf);
  const int32_t status = StartDialog();
  mFileId = -1;
  return status == 1 ? 1 : 0;
}

// Runs while StartDialog is active and stores a pick as soon as it is made. After a cancel mChoice
// holds the cancel code, so callers test the result of AskChoice before they use Choice.
int32_t CKelDlgKeyConf::OnAction(QdTilePacket* packet) {
  const int32_t code = PacketCode(packet);
  switch (code) {
    case kKelActCancel:
      mChoice = kKelActCancel;
      return kKelActCancel;
    case kKelActHelp:
      ShowHelp();
      return code;
    case kKelActSynchLinks:
    case kKelActDeleteLinks:
      mChoice = code;
      return code;
    default:
      return code;
  }
}

// ---- the cursor browser ----------------------------------------------------

int CKelCmdCursor::Init() {
  mCursor = nullptr;
  mContext = nullptr;
  return CKelCmd::Init();
}

int CKelCmdCursor::Set(CKelObject* context, CKelDbCsr* cursor) {
  mContext = context;
  mCursor = cursor;
  ReadProperties();
  return 1;
}

void CKelCmdCursor::ReadProperties() {
  // Everything is denied first, so a null cursor or a failed GetModes leaves scrolling, deleting
  // and updating off. Each permission needs both the cursor's own property and the matching
  // session capability.
  mUpdatable = mScrollable = 0;
  mCapScroll = mCapDelete = mCapUpdate = false;
  if (!mCursor) return;
  int32_t updatable = 0, scroll = 0;
  if (mCursor->GetModes(&updatable, &scroll) == 1) {
    mUpdatable = updatable == 1 ? 1 : 0;
    mScrollable = scroll == 1 ? 1 : 0;
  }
  mCapScroll = mCursor->TestCapability(kCapScroll) == 1;
  mCapDelete = mCursor->TestCapability(kCapDelete) == 1;
  mCapUpdate = mCursor->TestCapability(kCapUpdate) == 1;
}

// Orientation 1 is next, 2 prior, 3 first and 4 last. mCursor must not be null. A fetch that
// succeeds but leaves no current row counts as a failure.
int CKelCmdCursor::FetchAndReport(int orientation, bool* quietEnd) {
  if (quietEnd) *quietEnd = false;
  if (mCursor->Fetch(orientation) == 1 && mCursor->CurrentRow()) return 1;
  // No error record means the rows simply ran out. Next past the last row then prints 18/23 and
  // sets quietEnd, while the same fetch with a record prints 18/21 and leaves it false.
  const bool quiet = ErrorCount() == 0;
  if (quietEnd) *quietEnd = quiet;
  if (orientation == 2 && quiet) PrintMsg(18, 22);
  else if (orientation == 1 && quiet) PrintMsg(18, 23);
  else PrintMsg(18, 21);
  return 0;
}

int32_t CKelCmdCursor::Browse(int32_t record) {
  if (!mCursor) return kKelActCancel;
  ReadProperties();
  auto showRow = [&] {
    if (CKelDbRow* row = mCursor->CurrentRow()) ShowRowList(row, nullptr, nullptr, nullptr, nullptr);
    else PrintMsg(18, 21);
  };
  showRow();
  for (;;) {
    const int32_t answer = AskRecord(record, 0);
    switch (answer) {
      case kKelActCancel:
      case kKelActExit:
        return answer;
      case kKelActBrowse:
        if (CanScroll()) ListCursorRows(mCursor);
        else PrintMsg(34, 1);
        break;
      case kKelActFirst:
      case kKelActPrior:
      case kKelActLast:
        if (!CanScroll()) {
          PrintMsg(34, 2);
          break;
        }
        // Next is handled apart from these three because it needs no scrollable cursor.
        if (FetchAndReport(answer == kKelActFirst ? 3 : answer == kKelActPrior ? 2 : 4, nullptr)) showRow();
        break;
      case kKelActNext:
        if (FetchAndReport(1, nullptr)) showRow();
        break;
      case kKelActDelete:
        if (!mCursor->CurrentRow()) {
          PrintMsg(18, 20);
        } else if (!CanDelete()) {
          PrintMsg(34, 2);
        } else if (DeleteRowAndLinks(mCursor, nullptr)) {
          // The deleted row can no longer be shown, so the browser moves on to the next one. If
          // there is none, FetchAndReport prints the reason and the loop asks again.
          if (FetchAndReport(1, nullptr)) showRow();
        }
        break;
      case kKelActUpdate: {
        CKelDbRow* current = mCursor->CurrentRow();
        if (!current) {
          PrintMsg(18, 20);
          break;
        }
        if (!CanUpdate()) {
          PrintMsg(34, 2);
          break;
        }
        // Values go into a clone, so leaving halfway drops them all and the cursor's row stays as
        // it was. The unique_ptr frees the clone on every way out of the case.
        std::unique_ptr<CKelDbRow> row(static_cast<CKelDbRow*>(current->Clone()));
        if (!row) break;
        bool cancelled = false;
        for (int32_t i = 0; i < row->ColumnCount() && !cancelled; ++i) {
          std::string prompt = Message(34, 3);
          char name[CKelDbRow::kNameBufferSize];
          if (row->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
          prompt += name;
          prompt += Message(34, 4);
          char value[kBufferSize];
          ColumnText(row.get(), i, value, sizeof value, 1);
          prompt += " <";
          prompt += value;
          prompt += ">: ";
          // Null means the user cancelled the whole update; an empty string keeps the column's
          // present value.
          const char* typed = GetString(prompt.c_str(), 1);
          if (!typed) {
            cancelled = true;
            break;
          }
          if (*typed) {
            std::string text = typed;
            SetColumnFromTile(row.get(), i, nullptr, text.c_str());
          }
        }
        if (cancelled) break;
        if (mCursor->UpdateCurrent(row.get()) == 1) {
          PrintMsg(34, 6);
          showRow();
        } else {
          PrintMsg(34, 5);
        }
        break;
      }
      default:
        break;
    }
  }
}

CKelDlgCursor::~CKelDlgCursor() { DropEditRow(); }

// Clearing the pointer matters as much as the delete: EditRow makes a new clone only when mEdit is
// null.
void CKelDlgCursor::DropEditRow() {
  delete mEdit;
  mEdit = nullptr;
}

// Clones the current row on first use and then returns the same copy, so values typed into several
// columns collect until the update. It does not notice that the cursor has moved; ShowRow drops
// the copy for that.
CKelDbRow* CKelDlgCursor::EditRow() {
  CKelDbRow* current = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!mEdit && current) mEdit = static_cast<CKelDbRow*>(current->Clone());
  return mEdit;
}

// State 0 enables a tile and 1 disables it. The update button is not enabled here, since only an
// accepted value does that.
void CKelDlgCursor::SetEnabling() {
  const bool row = mCursor && mCursor->CurrentRow();
  SetTileState("ID_SLIDER", 0);
  SetTileState("ID_LBOX_CURSOR", 0);
  SetTileState("ID_LBOX_CURSOR", 2);
  for (const char* key : {"ID_BUTT_FIRST", "ID_BUTT_LAST", "ID_BUTT_PRIOR"}) SetTileState(key, CanScroll() ? 0 : 1);
  SetTileState("ID_BUTT_NEXT", 0);
  SetTileState("ID_BUTT_DEL", CanDelete() ? 0 : 1);
  SetTileState("ID_EBOX_KVAL", CanUpdate() ? 0 : 1);
  // This comes last to override the states set above. The movement buttons keep theirs, so the
  // user can still try to reach a row.
  if (!row) {
    for (const char* key : {"ID_SLIDER", "ID_LBOX_CURSOR", "ID_BUTT_UPD", "ID_BUTT_DEL", "ID_EBOX_KVAL"})
      SetTileState(key, 1);
    SetTileState("ID_BUTT_CLOSE", 2);
  }
}

void CKelDlgCursor::ShowRow() {
  // Dropping first makes EditRow clone the row the cursor stands on now; values typed but not
  // saved are lost.
  DropEditRow();
  if (CKelDbRow* row = EditRow()) ShowRowList(row, "ID_LBOX_CURSOR", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
}

int CKelDlgCursor::Show(CKelObject* context, CKelDbCsr* cursor, int32_t fileId) {
  Set(context, cursor);
  if (!mCursor || !NewDialog(fileId, kKelDlgBitCursor)) return 0;
  Print("");
  SetEnabling();
  SetTile("ID_TEXT_SQLS", mCursor->StatementText(), 127);
  // Nothing has been typed yet, so there is nothing to update.
  SetTileState("ID_BUTT_UPD", 1);
  if (mCursor->CurrentRow()) ShowRow();
  else PrintMsg(18, 21);
  BindTiles(Dialog(), kKelDlgBitCursor);
  const int32_t status = StartDialog();
  mFileId = -1;
  DropEditRow();
  return status == 0 ? 0 : 1;
}

int32_t CKelDlgCursor::OnAction(QdTilePacket* packet) {
  const int32_t code = PacketCode(packet);
  const int32_t v = PacketValue(packet);
  Print("");
  bool redraw = false;
  switch (code) {
    case kKelActFirst:
    case kKelActPrior:
    case kKelActNext:
    case kKelActLast: {
      if (code != kKelActNext && !CanScroll()) {
        PrintMsg(34, 2);
        break;
      }
      const int orientation = code == kKelActFirst ? 3 : code == kKelActPrior ? 2 : code == kKelActNext ? 1 : 4;
      bool quiet = false;
      if (FetchAndReport(orientation, &quiet)) {
        redraw = true;
      } else {
        // The button goes off only at a quiet end. After a real error it stays on for another try,
        // and the next successful move enables it again through SetEnabling.
        if (code == kKelActPrior && quiet) SetTileState("ID_BUTT_PRIOR", 1);
        if (code == kKelActNext && quiet) SetTileState("ID_BUTT_NEXT", 1);
        if (code == kKelActLast)
          for (const char* key : {"ID_SLIDER", "ID_LBOX_CURSOR", "ID_BUTT_UPD", "ID_BUTT_DEL", "ID_EBOX_KVAL"})
            SetTileState(key, 1);
      }
      break;
    }
    case kKelActDelete:
      if (!mCursor->CurrentRow()) PrintMsg(18, 20);
      else if (!CanDelete()) PrintMsg(34, 2);
      else if (DeleteRowAndLinks(mCursor, nullptr)) {
        // The result is ignored and redraw is set either way: with no row left, SetEnabling has to
        // disable the row tiles.
        FetchAndReport(1, nullptr);
        redraw = true;
      }
      break;
    case kKelActUpdate:
      if (!mCursor->CurrentRow()) {
        PrintMsg(18, 20);
      } else if (!CanUpdate() || !EditRow()) {
        PrintMsg(34, 2);
      } else if (mCursor->UpdateCurrent(EditRow()) == 1) {
        PrintMsg(34, 6);
        // The values are stored, so the button waits for the next accepted value.
        SetTileState("ID_BUTT_UPD", 1);
      } else {
        PrintMsg(34, 5);
      }
      break;
    // The column comes from the working copy, so a value typed but not yet saved is shown again. A
    // row outside the columns is ignored.
    case kKelActCursorList:
      if (CKelDbRow* row = EditRow(); row && v >= 0 && v < row->ColumnCount())
        ShowColumn(row, v, "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    case kKelActValue:
      if (packet->reason != 2 && EditRow()) {
        const int32_t column = ListTileIndex("ID_LBOX_CURSOR");
        std::string value = packet->value ? packet->value : "";
        // A value that SetColumnFromTile rejects leaves the update button as it was.
        if (SetColumnFromTile(EditRow(), column, "ID_LBOX_CURSOR", value.c_str()) && mUpdatable)
          SetTileState("ID_BUTT_UPD", 0);
      }
      break;
    case kKelActSlider:
      // The list is drawn from the working copy without ShowRow, which would discard the typed
      // values.
      if (CKelDbRow* row = EditRow())
        ShowRowList(row, "ID_LBOX_CURSOR", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    // In this dialog the code scrolls the SQL statement. For 40 characters a value of 55 is
    // clamped to 40 and shows an empty text, and a negative one shows it from the start.
    case kKelActErrorSlider: {
      const char* text = mCursor->StatementText();
      if (text) {
        const int32_t length = static_cast<int32_t>(KelHostChars(text));
        const int32_t p = v < 0 ? 0 : v > length ? length : v;
        SetTile("ID_TEXT_SQLS", text + KelHostOffset(text, static_cast<size_t>(p)), 127);
      }
      break;
    }
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      break;
  }
  if (redraw) {
    // SetEnabling goes first and may disable the row tiles. ShowRow then takes a fresh copy, and
    // the update button is turned off because a value typed for the previous row may have left it
    // on.
    SetEnabling();
    if (mCursor->CurrentRow()) {
      ShowRow();
      SetTileState("ID_BUTT_UPD", 1);
    }
  }
  // This comes after the switch because FetchAndReport tells a quiet end from a failure by the
  // number of pending records.
  ShowPendingErrors();
  return code;
}
