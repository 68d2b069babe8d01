// Driver framework: tables of a driver that holds no table objects of its
// own, reached through SQL text sent in-process to the connection's own
// driver interface (a SELECT to learn the columns and read rows, INSERT,
// positioned UPDATE and DELETE to change them).
#pragma once

#include <cstdint>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/texttable.h"
#include "tav/values/ident.h"

class CTavColDscList;
class CTavColumnCondList;
class CTavDDA;
class CTavSrvCursor;
class CTavSrvStmt;
class CTavValue;

// A table reached through SQL text on its own connection (kind 9).
//
// Every statement runs "on the connection": the table's or cursor's own
// area becomes the thread's current one (with the caller's context word)
// for the driver-interface call and the caller's area is current again
// afterwards on every path; a failure merges the own area's conditions
// into the caller's and raises the code again. The connection's statements
// must not come back here (a driver keeping the default OpenTable supplies
// its own statement objects).
class CTavRemoteUpdTable : public CTavTextTableBase {
 public:
  CTavRemoteUpdTable() = default;
  CTavRemoteUpdTable(const CTavRemoteUpdTable&) = delete;
  CTavRemoteUpdTable& operator=(const CTavRemoteUpdTable&) = delete;
  // Deletes the cursors here, while the table is still whole (they free
  // their statements on its connection).
  ~CTavRemoteUpdTable() override { mCursors.Clear(); }

  // Learns the columns from "Select * From <table> For Read Only" prepared
  // on `connection` (not owned; it needs its driver server).
  int Open(CTavDbms* connection, const CTavIdent& catalog, const CTavIdent& schema,
           const CTavIdent& name);

  int32_t Kind() override { return kTavObjTextTable; }
  int GetAccessMode(int32_t* mode) override;          // 0: read and write
  // "INSERT INTO <table> (<given columns>) VALUES (<literals>)": the columns
  // whose slot of `row` holds a value, NULL or its literal; none: 40971.
  int InsertRow(CTavPtrArray* row) override;
  // A new cursor over "Select * From <table> [WHERE ...]" (" for read only"
  // for update intent 0); the out value stays null on failure.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                 CTavColumnCondList* conditions) override;
  int CloseCursor(CTavDbmsCursor** cursor) override;  // null: 40971

  CTavDbms* Connection() const { return mConnection; }
  // The text of the last INSERT sent (for diagnosis and tests).
  const CTavUcStr& LastText() const { return mLastText; }

  // Prepares, executes and frees `text` on the connection with `area`.
  void RunOnConnection(CTavDDA* area, const CTavUcStr& text);

 private:
  CTavDbms* mConnection = nullptr;
  CTavUcStr mLastText;
};

// A cursor of a table reached through SQL text: a statement and cursor of
// the connection, read with the read area, changed with the write area.
class CTavRemoteTableCursor : public CTavDbmsCursor {
 public:
  CTavRemoteTableCursor() = default;
  CTavRemoteTableCursor(const CTavRemoteTableCursor&) = delete;
  CTavRemoteTableCursor& operator=(const CTavRemoteTableCursor&) = delete;
  // Closes an open cursor and frees the statement (failures ignored), then
  // deletes both areas and the value slots.
  ~CTavRemoteTableCursor() override;

  // Prepares the SELECT, builds the targets, declares the cursor "C<n>" on
  // the statement and binds the condition values to the markers in order.
  int SetUp(CTavRemoteUpdTable* table, int32_t forUpdate, CTavColumnCondList* conditions);

  int32_t Kind() override { return kTavObjTableCursor; }
  int Open() override;
  int Close() override;
  // 0 for a column outside the table.
  int BindColumn(int32_t column, CTavValue* value) override;
  // 1 with every bound column assigned; 0 at the end (nothing posted).
  int Fetch() override;
  // "UPDATE <table> SET c=<literal>|NULL,... WHERE CURRENT OF <name>" for
  // the present slots of `row` (none: 40971).
  int UpdateRow(CTavPtrArray* row) override;
  // "DELETE FROM <table> WHERE CURRENT OF <name>".
  int DeleteRow() override;

  const CTavIdent& Name() const { return mName; }
  const CTavUcStr& Text() const { return mText; }

 private:
  CTavRemoteUpdTable* mTable = nullptr;
  CTavSrvStmt* mStatement = nullptr;
  CTavSrvCursor* mCursor = nullptr;  // owned by the statement
  CTavDDA* mReadArea = nullptr;      // owned
  CTavDDA* mWriteArea = nullptr;     // owned
  CTavIdent mName;
  int32_t mOpen = 0;
  CTavPtrArray* mBound = nullptr;  // owned array, values not owned
  CTavColumnCondList* mConditions = nullptr;  // owned: the marker values live as long
  CTavUcStr mText;
};
