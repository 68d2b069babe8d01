// FoxPro driver: cursors. CTavFoxCursor is the base of every FoxPro cursor
// (the .dbf data cursor here, the INFORMATION_SCHEMA cursors elsewhere):
// the column conditions, the bound values and the table's cursor list.
// CTavFoxDataCursor reads the records of a CTavFoxTable, testing the
// conditions on the raw record bytes, through an index range when an
// equality or closed range on a key's first column allows it.
#pragma once

#include <cstdint>

#include "drivers/fox/layout.h"
#include "tav/protocol/server/dbms.h"

class CTavCdxTag;
class CTavColumnCondList;
class CTavFoxNumPredicate;
class CTavFoxPredicate;
class CTavFoxTable;
class CTavFoxTableBase;
class CTavValue;
struct CTavCharSet;
struct CTavCollation;

// Scan flags of the data cursor.
inline constexpr uint32_t kTavFoxScanIndex = 1;   // the records come from an index range
inline constexpr uint32_t kTavFoxScanUpdate = 2;  // opened for change
inline constexpr uint32_t kTavFoxScanBlocks = 4;  // records are read in blocks
inline constexpr uint32_t kTavFoxScanLocked = 8;  // a record lock is held

// mRecno before the first fetch and at the end.
inline constexpr int64_t kTavFoxBeforeFirst = -1;
inline constexpr int64_t kTavFoxAtEnd = -2;

// Bytes read per block in a sequential scan.
inline constexpr int32_t kTavFoxScanBlockBytes = 8000;
// Blocks a cursor keeps for its marks: a mark past that many fails.
inline constexpr int32_t kTavFoxKeptBlocks = 8;

// A block read while a mark named the one before: its first record and
// its bytes (the library allocator's).
struct TavFoxKeptBlock {
  int64_t mStart = -1;
  uint8_t* mBytes = nullptr;
};

class CTavFoxCursor : public CTavDbmsCursor {
 public:
  // The cursor of `table` (linked at the head of its cursor list) with the
  // caller's condition list (not owned; it outlives the cursor and its
  // values may change between Opens) and `columnCount` unbound columns.
  CTavFoxCursor(CTavFoxTableBase* table, CTavColumnCondList* conditions, int32_t columnCount);
  // Unlinks the cursor from its table's list.
  ~CTavFoxCursor() override;
  CTavFoxCursor(const CTavFoxCursor&) = delete;
  CTavFoxCursor& operator=(const CTavFoxCursor&) = delete;

  // Stores `value` (not owned; null unbinds) as the receiver of `column`.
  // A column outside the table: 0xA011.
  int BindColumn(int32_t column, CTavValue* value) override;

  // 1 when row (one value per column) satisfies every column condition:
  // the engine leaves the conditions it hands over out of its own WHERE
  // test, so each must hold here. Kind 99 holds for NULL; kinds 65-70 fail
  // for NULL, else compare the texts unit by unit, the shorter padded with
  // blanks as CHARACTER comparison does; any other kind, or a column
  // outside the row, fails. No condition: 1.
  int TestRestriction(CTavValue* const* row, int32_t count);

  void Unlink();

  CTavColumnCondList* mConditions = nullptr;
  uint32_t mFlags = 0;
  CTavCharSet* mNamesCharSet = nullptr;
  CTavValue** mBound = nullptr;  // one per column, owned array of not-owned pointers
  int32_t mColumnCount = 0;
  CTavFoxCursor* mNext = nullptr;
  CTavFoxCursor** mPrevLink = nullptr;
};

class CTavFoxDataCursor : public CTavFoxCursor {
 public:
  // Builds the predicates of `conditions` and chooses the index range (a
  // memo or general column in a condition: 5/17 and 0xCF00, so the caller
  // must be ready to destroy the half-made cursor); `forUpdate` 1 opens it
  // for change.
  CTavFoxDataCursor(CTavFoxTable* table, CTavColumnCondList* conditions, int32_t forUpdate);
  // Releases a held record lock, frees the buffers and the predicates.
  ~CTavFoxDataCursor() override;

  // Prepares the predicates with the current condition values and, for an
  // index scan, collects the records of the range. A NULL condition value
  // or a character equality longer than its column: the cursor is at its
  // end at once. Index errors raise.
  int Open() override;
  // Releases a held record lock; the cursor is at its end.
  int Close() override;
  // Steps to the next live record that passes every predicate and decodes
  // it into the bound values: 1, or 0 at the end. In update mode with LOCK
  // ON the record is locked first (0xA015 after the time-out, and a repeated
  // Fetch retries the same record).
  int Fetch() override;
  // The record of the last successful Fetch: rewritten with the row's
  // non-null entries, or marked deleted.
  int UpdateRow(CTavPtrArray* row) override;
  int DeleteRow() override;
  // Marks of a cursor not opened for change: before the first record, at
  // the end, or the record of the last Fetch (for an index scan, how many
  // numbers of the range were read). A sequential scan keeps the blocks it
  // leaves while marks stand, so that Reseek finds the records as they
  // were read; past kTavFoxKeptBlocks blocks Mark answers 0. Reseek to a
  // place before the first record or after its block reads afresh.
  int Mark(int64_t* mark) override;
  int Reseek(int64_t mark) override;
  void ForgetMarks() override;

  // Read by the tests.
  int32_t PredicateCount() const { return mPredicateCount; }
  CTavFoxPredicate* Predicate(int32_t i) const { return mPredicates[i]; }

  CTavFoxTable* mTable = nullptr;
  const CTavCollation* mCollationObj = nullptr;
  const CTavFoxColumnList* mLayout = nullptr;
  CTavCdxTag** mTags = nullptr;
  int32_t mTagCount = 0;
  CTavValue** mTypes = nullptr;
  int32_t mRecordLength = 0;
  uint32_t mScanFlags = 0;
  CTavFoxRecNoList mRecnoList;
  int32_t mTagIndex = -1;
  int32_t mKeyParts = 0;
  CTavValue** mLowKeyRow = nullptr;   // one per column, not-owned pointers
  CTavValue** mHighKeyRow = nullptr;  // range modes only
  int32_t mRangeMode = 0;             // 0 equality; 1 (>,<) 2 (>,<=) 3 (>=,<) 4 (>=,<=)
  CTavFoxPredicate** mPredicates = nullptr;  // owned
  int32_t mPredicateCount = 0;
  uint8_t* mBuffer = nullptr;  // mPerRead x record length + 1 bytes
  int32_t mPerRead = 1;
  int64_t mRecno = kTavFoxBeforeFirst;
  int32_t mBufferPos = 0;
  int32_t mStay = 0;

 private:
  void MakePredicates(int32_t forUpdate);
  // The fields the numeric predicates parsed of the record at `record`
  // (the one CheckRecord just passed), and DecodeRecord given them.
  void DecodeCurrent();
  // Before a positioned change of a cursor not read under locks: locks the
  // current record (held as a fetch's lock is) and reads it again. A record
  // gone or deleted since raises 40971: a change must not bring a deleted
  // record back.
  void LockForChange();
  void ChooseIndex();
  void ReleaseLock();
  // The record lock of mRecno (nothing while LOCK is OFF).
  void LockCurrent();
  // Reads up to `count` records from mRecno into the buffer at mBufferPos,
  // never past the header's record count; fewer than asked: the end mark
  // after the last one. Answers the records read.
  int32_t ReadBlock(int32_t count);
  // The record at mBufferPos: 1 passes every predicate, 0 deleted or
  // failing, -1 the end mark.
  int32_t CheckRecord(const uint8_t* record);
  uint8_t* Current() const { return mBuffer + int64_t(mBufferPos) * mRecordLength; }
  // Before a sequential scan's next block replaces the buffer: a copy of it
  // when a mark stands.
  void KeepBlock();
  // A kept block no mark needs any more: its bytes become a spare that a
  // later KeepBlock copies into (a read-ahead marks every row, so blocks
  // are kept and dropped all through a scan).
  void DropKept(TavFoxKeptBlock& block);
  // A one-record buffer's record read again at mRecno and decoded into the
  // bound values (Reseek): 1; 0 when it is gone.
  int DecodeAgain();
  int32_t mLockedRecno = -1;
  int64_t mBlockStart = -1;  // the first record of the buffer's block, -1 none
  bool mMarking = false;     // a mark stands since the last ForgetMarks
  int32_t mKept = 0;
  TavFoxKeptBlock mKeptBlocks[kTavFoxKeptBlocks + 1];
  // Bytes of blocks kept before and dropped since, owned: a read-ahead
  // batch keeps a few blocks and drops them at its end.
  uint8_t* mSpareBlocks[kTavFoxKeptBlocks + 1] = {};
  int32_t mSpareCount = 0;
  uint32_t mIndexLimit = 0;  // the record count when the index range was collected
  // The numeric predicates (among mPredicates, not owned) and room for the
  // fields they parsed, one per predicate.
  CTavFoxNumPredicate** mNumPredicates = nullptr;
  int32_t mNumPredicateCount = 0;
  TavFoxParsedField* mParsedFields = nullptr;
};
