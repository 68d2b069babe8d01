// Paradox driver: a cursor on a table open in the companion (requests 8-13,
// 20, 21, 26, 30). Conditions the companion can test are sent as pairs
// with their values; an ordering comparison of a text is tested here on
// each row, as the companion compares bytes and the connection's
// collation decides. The current record is kept until the next fetch, the
// close or a delete; a changed one is written then (request 26).
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/pdx/records.h"
#include "tav/protocol/server/dbms.h"

class CTavColumnCondList;
class CTavPdxLink;
class CTavPdxTable;

// Condition modes: sent with a value, IS NULL (sent without one), and the
// four comparisons of a text tested here.
inline constexpr uint8_t kTavPdxModeSent = 0x20;
inline constexpr uint8_t kTavPdxModeIsNull = 1;

// Cursor flags: records are locked before an update (the table's); the
// current record is locked; it was changed and not written; a lock attempt
// failed and is retried by the next fetch.
inline constexpr uint32_t kTavPdxLockBeforeUpdate = 0x100;
inline constexpr uint32_t kTavPdxCurrentLocked = 0x200;
inline constexpr uint32_t kTavPdxCurrentChanged = 0x400;
inline constexpr uint32_t kTavPdxLockPending = 0x800;

// 0xA016: the record stayed locked by another user for every retry.
inline constexpr uint32_t kTavPdxErrRecordLocked = 0xA016;

class CTavPdxCursor : public CTavDbmsCursor {
 public:
  // A cursor of `table` not opened in the companion yet; `intent` one of
  // kTavDbmsReadOnly, kTavDbmsForUpdate (each row is locked as it is read,
  // on a table that locks records) and kTavDbmsUpdatable (rows are read
  // without locks; the companion locks a row for its change and answers 50
  // for one changed since it was read).
  CTavPdxCursor(CTavPdxTable* table, int32_t intent, CTavColumnCondList* conditions);
  // Closes the cursor (failures dropped).
  ~CTavPdxCursor() override;
  CTavPdxCursor(const CTavPdxCursor&) = delete;
  CTavPdxCursor& operator=(const CTavPdxCursor&) = delete;

  // Request 8: the modes of the conditions, the pairs sent; the reply's
  // handle. Raises.
  void OpenInCompanion();
  // Request 10 with the values (none when a condition compares with NULL:
  // the cursor is empty). 0 when already open.
  int Open() override;
  // Settles the current record, then request 30; a failed write of a
  // changed record is raised after the cursor has ended.
  int Close() override;
  // A column outside the table: (2, 13).
  int BindColumn(int32_t column, CTavValue* value) override;
  int Fetch() override;
  int UpdateRow(CTavPtrArray* row) override;
  int DeleteRow() override;

  uint32_t Handle() const { return mHandle; }
  bool HasHandle() const { return mHasHandle; }

  CTavPdxCursor* mNext = nullptr;
  CTavPdxCursor* mPrevious = nullptr;

 private:
  // One row read by `code` (11 or 20): 0 at the end (105, 101, 89), else 1
  // with *row decoded, or 9 (record locked) for 20.
  int ReadRecord(uint32_t code, TavPdxRow* row);
  // The local conditions on `row`.
  bool TestRow(const TavPdxRow& row) const;
  void Deliver(TavPdxRow* row);
  // Writes a changed current record (26) or unlocks a locked one (21), and
  // releases it.
  void FlushRecord();
  void SendHandle(uint32_t code);
  void CheckPositioned() const;

  CTavPdxLink* mLink;
  CTavPdxTable* mTable;
  TavPdxTextForm mForm;
  int32_t mState = 0;  // 0 new, 1 open, 2 closed
  uint32_t mFlags = 0;
  int32_t mColumnCount = 0;
  bool mForUpdate = false;
  bool mLockOnRead = false;
  uint32_t mHandle = 0;
  bool mHasHandle = false;
  CTavColumnCondList* mConditions;
  std::vector<uint8_t> mModes;
  bool mEmpty = false;
  std::vector<CTavValue*> mBound;
  TavPdxRow mCurrent;
  TavPdxRow mSpare;  // the values of the row before, set anew by the next read
  int32_t mLockRetries = 0;
};
