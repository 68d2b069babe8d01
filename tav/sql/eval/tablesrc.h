// Expression and query evaluation: the row sources that read rows from
// outside the engine's temporary results. CTavRowSrcTable reads a base table
// through the driver's table and cursor objects; CTavRowSrcRestrict presents
// a compiled derived or joined table and applies its restriction list itself.
#pragma once

#include <cstdint>

#include "tav/sql/eval/rowsrc.h"

class CTavDbmsCursor;
class CTavDbmsTable;
class CTavNode;
class CTavSession;

// Positions of the two sources.
constexpr int32_t kTavSrcPosClosed = 0;   // no cursor open
constexpr int32_t kTavSrcPosRewound = 1;  // before the first row
constexpr int32_t kTavSrcPosEnd = 2;      // past the last row
constexpr int32_t kTavSrcPosDeleted = 3;  // the current row was deleted
constexpr int32_t kTavSrcPosOnRow = 4;    // on a row

// A base table read through a driver cursor; kind 2. The restriction list
// goes to the driver with the cursor, and only columns that some compiled
// expression reads (those with current-row value objects) are bound.
// Driver failures raise the driver's own conditions; the source adds none.
class CTavRowSrcTable : public CTavRowSrc {
 public:
  // No session, table, cursor or indexes; position 0, cursor inactive.
  CTavRowSrcTable();
  // Deletes an existing cursor through the table, hands the table back to
  // the session's cache when a session is set, deletes the index list.
  // Conditions raised on the way are swallowed (nothing leaves a destructor).
  ~CTavRowSrcTable() override;

  // 0 without a table or when the table's access mode has bit 0 (read only).
  int IsUpdatable() override;
  int32_t Kind() override { return kTavRowSrcTable; }
  // Keeps `restrictions` (an empty list when null), replacing the previous
  // list; deletes the previous cursor through the table; opens a new driver
  // cursor with the for-update flag and the list; binds every column that
  // has a current-row value. Position 0, cursor inactive, opened flag 1.
  // 1; 0 without a table (the list is kept all the same).
  int Open(CTavColumnCondList* restrictions) override;
  // Opens the driver cursor (which reads the restriction values now):
  // cursor active, position 1, answer 1. 0 without a cursor or when the
  // driver answers 0.
  int Rewind() override;
  // While the cursor is active: closes it (0 with the state unchanged when
  // the driver answers 0), position 0, cursor inactive. Answers 1.
  int Close() override;
  // Unless rewound, closes and rewinds; then fetches the first row. 1 and
  // position 4 on a row; else the current values NULL, position 2 (or
  // unchanged when the rewind failed) and 0.
  int First() override;
  // The next row: 1 and position 4; at the end (or without an active
  // cursor) the current values NULL, position 2 and 0.
  int Next() override;
  int Fetch() override;  // Next: a rewound cursor stands before its first row
  CTavValue* GetValue(int32_t column) override;
  int32_t RowCount() override;  // the driver's count; 0 without a table
  int BeginInsert() override { return 1; }
  int EndInsert() override { return 0; }
  // The driver's insert of `row` (one value per column); 0 without a table.
  int InsertRow(CTavPtrArray* row) override;
  // The driver's positioned delete: 1 and position 3, else 0.
  int DeleteCurrent() override;
  // The driver's positioned update of the current row from `values`.
  int UpdateCurrent(CTavPtrArray* values) override;
  // The driver cursor's mark with the source's position and whether the
  // cursor was active. A mark of an inactive cursor comes back as a closed
  // source (the next First opens the cursor again); 0 without a cursor, or
  // when the driver's cursor keeps no marks.
  int Mark(int64_t* mark) override;
  int Reseek(int64_t mark) override;
  void ForgetMarks() override;
  // The table's index descriptors, asked for once and kept; null without
  // a table.
  CTavIndexDscList* Indexes() override;
  // Same definition and session; the table opened again through the
  // session's cache by the copied table name (the same table object when
  // no session is set); no cursor, no indexes, not opened. Caller owns.
  CTavRowSrc* Copy() override;
  // The driver table object (not owned: released through the session).
  virtual CTavDbmsTable* Table() { return mTable; }

  // The session through which the table is released and reopened.
  void SetSession(CTavSession* session) { mSession = session; }
  CTavSession* Session() const { return mSession; }
  // A table from the session's cache; from now on the source releases it.
  void SetTable(CTavDbmsTable* table) { mTable = table; }
  CTavDbmsCursor* Cursor() const { return mCursor; }
  int32_t Position() const { return mPosition; }
  int32_t CursorActive() const { return mCursorActive; }

 private:
  // Deletes the cursor through the table (position 0, inactive).
  void DropCursor();
  // Loads the cursor's next row: 1 and position 4, or NULL values,
  // position 2 and 0.
  int FetchRow();

  CTavSession* mSession = nullptr;
  CTavDbmsTable* mTable = nullptr;
  CTavDbmsCursor* mCursor = nullptr;
  CTavIndexDscList* mIndexes = nullptr;  // owned
  int32_t mCursorActive = 0;
  int32_t mPosition = kTavSrcPosClosed;
};

// A compiled derived or joined table presented as a row source; kind 6.
// Its restriction list becomes one AND tree of comparison and IS NULL
// nodes over its own columns. It runs its table node and predicate with the
// context set by whoever runs it for this request (CTavRowSrc::SetContext
// before each use); without a context it opens nothing and answers 0.
class CTavRowSrcRestrict : public CTavRowSrc {
 public:
  // Source number -1, no predicate, no table node, no row buffer.
  CTavRowSrcRestrict();
  // Deletes the predicate and the row buffer (not the table node).
  ~CTavRowSrcRestrict() override;

  int IsUpdatable() override { return 0; }
  int32_t Kind() override { return kTavRowSrcRestrict; }
  // Keeps `restrictions` (replacing and deleting the previous list and
  // predicate) and builds the predicate: per restriction, in list order,
  // IS NULL (code 99) or the comparison of the code (65-70) between this
  // source's column and the restriction's value (borrowed, read at every
  // test), each further one ANDed to the right of the tree so far. A column
  // outside the columns, another code or a missing value raises 0xA00B; a
  // value whose type does not compare with the column's raises 0x3707. A
  // bit-string value, which TavNewCompareOp serves with no operator, gets
  // the comparison node's own bit operator. Answers 1, opened flag set.
  int Open(CTavColumnCondList* restrictions) override;
  // Opens the table node: position 1 and 1; 0 without a table node or
  // context, or when the open answers 0.
  int Rewind() override;
  // Closes the table node; 0 without a table node or context.
  int Close() override;
  // Unless rewound, closes and rewinds; then Next.
  int First() override;
  // Fetches rows of the table node until the predicate is TRUE for one:
  // 1, position 4, the row in the current values. FALSE and UNKNOWN rows
  // are skipped. At the end: NULL values, position 2, 0.
  int Next() override;
  int Fetch() override;
  // The current-row value of `column`, or null.
  CTavValue* GetValue(int32_t column) override;
  int32_t RowCount() override { return 0; }
  CTavIndexDscList* Indexes() override { return nullptr; }
  // Same definition, source number and table node; not opened. Caller owns.
  CTavRowSrc* Copy() override;

  void SetSourceNumber(int32_t n) { mSourceNumber = n; }
  int32_t SourceNumber() const { return mSourceNumber; }
  // The compiled table node whose rows this source presents (not owned).
  void SetTableNode(CTavNode* node) { mTableNode = node; }
  CTavNode* TableNode() const { return mTableNode; }
  // The predicate built by the last Open (owned), or null.
  CTavNode* Predicate() const { return mPredicate; }
  int32_t Position() const { return mPosition; }

 private:
  // A new predicate node for restriction `index` (caller owns).
  CTavNode* BuildRestriction(int32_t index);

  int32_t mSourceNumber = -1;
  CTavNode* mPredicate = nullptr;  // owned
  CTavNode* mTableNode = nullptr;  // not owned
  CTavPtrArray* mRow = nullptr;    // owned; the table node's row
  int32_t mPosition = kTavSrcPosClosed;
};
