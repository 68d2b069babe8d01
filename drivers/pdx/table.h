// Paradox driver: a Paradox table open in the companion. The table holds
// the companion's handle and what the open answered, its columns' kept
// types and its cursors; deleting it ends the cursors and closes the
// handle (request 5).
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/pdx/records.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"

struct CTavCharSet;
struct CTavCollation;
class CTavPdxCursor;
class CTavPdxDbms;
class CTavPdxLink;

class CTavPdxTable : public CTavDbmsTable {
 public:
  // A table of `dbms`, not open yet, appended to its table list (count + 1);
  // it takes the connection's link, character set, collation and lock
  // retries.
  explicit CTavPdxTable(CTavPdxDbms* dbms);
  // Ends and deletes the cursors, closes the handle when open (request 5;
  // failures dropped) and takes the table out of its connection's list.
  ~CTavPdxTable() override;
  CTavPdxTable(const CTavPdxTable&) = delete;
  CTavPdxTable& operator=(const CTavPdxTable&) = delete;

  // Request 4 with the path of `name` in `schema` of `catalog`: the handle,
  // the lock flag and the column count from the reply. Raises.
  int Open(const CTavUcStr& catalog, const CTavUcStr& schema, const CTavUcStr& name);

  // 0: the table can be written.
  int GetAccessMode(int32_t* mode) override;
  // Request 14 into a new list; the first keeps the columns' types.
  int GetColumns(CTavColDscList** columns) override;
  // Request 15: the primary index (unique) and the secondary ones.
  int GetIndexes(CTavIndexDscList** indexes) override;
  // Request 18; 0 after a failure, which is raised.
  int32_t GetRowCount() override;
  // Request 12 with the record in write form.
  int InsertRow(CTavPtrArray* row) override;
  // Request 8 for a new cursor (kept in the table's list).
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) override;
  // Ends the cursor (9 after its close) and deletes it.
  int CloseCursor(CTavDbmsCursor** cursor) override;

  uint32_t Handle() const { return mHandle; }
  bool IsOpen() const { return mOpen; }
  // Records are locked before an update (the open's flag).
  bool LocksRecords() const { return mLocksRecords; }
  int32_t ColumnCount() const { return mColumnCount; }
  CTavPdxDbms* Dbms() const { return mDbms; }
  CTavPdxLink* Link() const { return mLink; }
  const TavPdxTextForm& Form() const { return mForm; }
  int32_t LockRetries() const { return mLockRetries; }
  const std::vector<int32_t>& Types() const { return mTypes; }
  // Raises (2, 2) "Unsupported data type in column %s" with the column's
  // name and type when column `column` is of a type the driver does not
  // serve; the same condition for every such type, wherever the column is
  // used (bound, compared or given a value).
  void CheckServed(int32_t column) const;

  CTavPdxTable* mNext = nullptr;
  CTavPdxTable* mPrevious = nullptr;
  CTavPdxCursor* mCursorHead = nullptr;
  CTavPdxCursor* mCursorTail = nullptr;
  int32_t mCursorCount = 0;

 private:
  void Unlink(CTavPdxCursor* cursor);
  // The columns' types, read (request 14) when none are kept yet.
  void NeedTypes();

  CTavPdxDbms* mDbms;
  CTavPdxLink* mLink;
  TavPdxTextForm mForm;
  CTavUcStr mCollationName;
  int32_t mLockRetries;
  std::vector<int32_t> mTypes;
  std::vector<uint8_t> mLetters;  // each column's type letter
  std::vector<CTavUcStr> mNames;  // each column's name
  uint32_t mHandle = 0;
  bool mOpen = false;
  bool mLocksRecords = false;
  int32_t mColumnCount = 0;
};
