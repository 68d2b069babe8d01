// KEL commands: the find-row and edit-row dialogs of KELROWS.
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/tree.h"
#include "kel/links/linkmgr.h"
#include "kel/ui/rows.h"

namespace {

// A missing packet, or one without a client action, gives kKelActNone, so both OnAction switches
// fall through to default instead of reading through a null pointer.
int32_t CodeOf(const QdTilePacket* packet) {
  auto* a = packet ? static_cast<CKelTileAction*>(packet->client) : nullptr;
  return a ? a->mCode : kKelActNone;
}

}  // namespace

// ---- finding a row -----------------------------------------------------------

int CKelDlgFindRow::AskKeyValues(CKelLPN* lpn, int32_t fileId) {
  // Prepare has to come first because the list below is filled from mKeyValues. On either failure
  // the text buffer is emptied, so no earlier condition is left for the caller.
  if (Prepare(lpn) != 1 || !NewDialog(fileId, kKelDlgBitFindRow)) {
    mText2[0] = 0;
    return 0;
  }
  Print("");
  ShowRowList(mKeyValues, "ID_LBOX_KEYS", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
  BindTiles(Dialog(), kKelDlgBitFindRow);
  const int32_t status = StartDialog();
  if (status != 1) mText2[0] = 0;
  return status == 1 ? 1 : 0;
}

int32_t CKelDlgFindRow::OnAction(QdTilePacket* packet) {
  int32_t code = CodeOf(packet);
  Print("");
  switch (code) {
    case kKelActKeyList:
      ShowColumn(mKeyValues, ListTileIndex("ID_LBOX_KEYS"), "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    case kKelActValue: {
      // Only reason 1 is accepted here, while the edit-row dialog refuses only reason 2, so the
      // two tests are not interchangeable.
      if (!packet || packet->reason != 1) break;
      const char* item = GetTile("ID_LBOX_KEYS");
      int32_t column = -1;
      if (!item || !KelParseIndex(item, &column) || column < 0 || column >= mKeyValues->ColumnCount()) {
        PrintMsg(18, 3);
        break;
      }
      const std::string typed = packet->value ? packet->value : "";
      if (!StripDotEscape(typed.c_str())) {
        PrintMsg(30, 2);
        break;
      }
      // The list position indexes both mKeyValues and mKeyDescs, so the two must keep the same
      // column order.
      CKelObject* dsc = mKeyDescs ? mKeyDescs->At(column) : nullptr;
      if (SetColumnFromTile(mKeyValues, column, "ID_LBOX_KEYS", typed.c_str()) != 1 || !dsc) {
        PrintMsg(18, 3);
        break;
      }
      // A column that Find already reports is not added again; retyping its value then changes
      // mKeyValues alone. Clones are stored because mGivenDescs owns its elements, while those of
      // mKeyDescs belong to the LPN.
      if (mGivenDescs->Find(dsc) < 0) {
        CKelObject* copy = dsc->Clone();
        if (!copy || mGivenDescs->Append(copy) != 1) {
          delete copy;
          PrintMsg(18, 3);
        }
      }
      break;
    }
    case kKelActSlider:
      ShowRowList(mKeyValues, "ID_LBOX_KEYS", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    case kKelActOk:
      // The changed code is what the method returns, so an OK without a condition reaches
      // AskKeyValues as a status other than 1, which empties the buffer and returns 0.
      if (BuildCondition() != 1) code = kKelActCancel;
      break;
    case kKelActHelp:
      ShowHelp();
      break;
    default:
      break;
  }
  ShowPendingErrors();
  return code;
}

// ---- editing a row -----------------------------------------------------------

CKelDlgEditRow::~CKelDlgEditRow() { delete mRow; }

// Works on a clone, so edits leave the caller's row untouched; table and cursor are borrowed and
// must outlive the dialog. A null row, or a dialog that cannot be opened, gives 0.
int CKelDlgEditRow::Edit(int32_t fileId, CKelCTable* table, CKelDbCsr* cursor, CKelDbRow* row, int32_t start,
                         int32_t deleteAllowed, int32_t insertAllowed) {
  mTable = table;
  mCursor = cursor;
  mDeleteAllowed = deleteAllowed;
  mInsertAllowed = insertAllowed;
  // The object can be used for several rows; without this reset, an earlier deletion would make
  // the next call return 2.
  mUpdated = mDeleted = mKeyChanged = mLinkKeyChanged = 0;
  mSqlText = cursor ? cursor->StatementText() : nullptr;
  delete mRow;
  mRow = row ? static_cast<CKelDbRow*>(row->Clone()) : nullptr;
  if (mRow) {
    Reset();
    if (!NewDialog(fileId, kKelDlgBitEditRow)) return 0;
    SetTile("ID_TEXT_SQLS", mSqlText ? mSqlText : "", 127);
    if (!mSqlText) SetTileState("ID_SLDR_ERRMSG", 1);
    // Update starts disabled and is enabled in OnAction once a value has been stored.
    SetTileState("ID_BUTT_UPD", 1);
    SetTileState("ID_BUTT_DEL", mDeleteAllowed == 1 ? 0 : 1);
    SetTileState("ID_BUTT_INSERT", mInsertAllowed == 1 ? 0 : 1);
    // A start outside the row falls back to the first column: 7 in a row of 5 columns becomes 0.
    if (start < 0 || start >= mRow->ColumnCount()) start = 0;
    ShowRowList(mRow, "ID_LBOX_COLS", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
    SetTile("ID_LBOX_COLS", std::to_string(start).c_str(), 127);
    ShowColumn(mRow, start, "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
    SetTileState("ID_EBOX_KVAL", 2);
    BindTiles(Dialog(), kKelDlgBitEditRow);
    StartDialog();
  }
  // Each successful update or delete clears the other's flag, so the last one decides: an update
  // followed by a delete gives 2.
  return mDeleted == 1 ? 2 : mUpdated == 1 ? 1 : 0;
}

int32_t CKelDlgEditRow::OnAction(QdTilePacket* packet) {
  int32_t code = CodeOf(packet);
  Print("");
  switch (code) {
    case kKelActColumns:
      ShowColumn(mRow, ListTileIndex("ID_LBOX_COLS"), "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    case kKelActValue: {
      if (!packet || packet->reason == 2) break;
      const char* item = GetTile("ID_LBOX_COLS");
      int32_t column = -1;
      if (!item || !KelParseIndex(item, &column) || column < 0) break;
      const std::string typed = packet->value ? packet->value : "";
      if (SetColumnFromTile(mRow, column, "ID_LBOX_COLS", typed.c_str()) != 1) break;
      // The delete permission also governs updating. After a deletion the button stays disabled,
      // though values can still be typed and inserted as a new row.
      if (mDeleteAllowed == 1 && mDeleted == 0 && mCursor && mCursor->CurrentRow()) SetTileState("ID_BUTT_UPD", 0);
      if (mTable && mTable->IsKeyColumn(column) == 1) mKeyChanged = 1;
      CKelLinkMgr* mgr = GetLinkMgr();
      CKelColDsc* dsc = mTable ? mTable->ColumnAt(column) : nullptr;
      if (mgr && dsc) {
        // Item 5 is "*" only during the IsDisplayedColumn call. Its text is copied first, since
        // Set may replace what Get returned, and an empty text is put back as null. Keep any early
        // exit out of this stretch.
        const std::string lpn = mTable->Get(5) ? mTable->Get(5) : "";
        mTable->Set(5, "*", 0);
        if (mgr->IsDisplayedColumn(mTable, dsc) == 1) mLinkKeyChanged = 1;
        mTable->Set(5, lpn.empty() ? nullptr : lpn.c_str(), 0);
      }
      break;
    }
    case kKelActSlider:
      ShowRowList(mRow, "ID_LBOX_COLS", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      break;
    case kKelActUpdate:
      if (UpdateRowKeyChange(mCursor, mRow, mKeyChanged, mLinkKeyChanged, mTable) == 1) {
        SetTileState("ID_BUTT_UPD", 1);
        // The working copy is taken again from the cursor, so the list shows the row as the cursor
        // now holds it. The old copy is deleted only once the new one exists, so mRow never
        // becomes null here.
        if (CKelDbRow* now = mCursor->CurrentRow()) {
          auto* copy = static_cast<CKelDbRow*>(now->Clone());
          if (copy) delete mRow, mRow = copy;
        }
        mKeyChanged = mLinkKeyChanged = 0;
        mUpdated = 1;
        mDeleted = 0;
        ShowRowList(mRow, "ID_LBOX_COLS", "ID_SLIDER", "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
      }
      break;
    case kKelActDelete:
      if (DeleteRowAndLinks(mCursor, mTable) == 1) {
        SetTileState("ID_BUTT_UPD", 1);
        SetTileState("ID_BUTT_DEL", 1);
        SetTileState("ID_BUTT_CLOSE", 2);
        mKeyChanged = mLinkKeyChanged = 0;
        mDeleted = 1;
        mUpdated = 0;
      }
      break;
    case kKelActInsertRow:
      // Neither result flag changes, so a session that only inserts makes Edit return 0. A missing
      // table gives the same message as a failed insert.
      PrintMsg(29, mTable && mTable->InsertRow(mRow) == 1 ? 2 : 1);
      break;
    case kKelActErrorSlider: {
      const int32_t at = packet && packet->value ? ListTileIndex("ID_SLDR_ERRMSG") : 0;
      const std::string text = mSqlText ? mSqlText : "";
      // The slider position becomes an offset into the statement; an offset at or past the end
      // shows an empty tile instead of reading beyond the text.
      const size_t offset = KelHostOffset(text.c_str(), static_cast<size_t>(at));
      SetTile("ID_TEXT_SQLS", offset < text.size() ? text.c_str() + offset : "", 127);
      break;
    }
    case kKelActHelp:
      ShowHelp();
      break;
    case kKelActClose:
      // Close is returned as OK to end the dialog; Edit ignores that status and takes its result
      // from the flags.
      code = kKelActOk;
      break;
    default:
      break;
  }
  ShowPendingErrors();
  return code;
}
