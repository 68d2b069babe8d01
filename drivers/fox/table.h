// FoxPro driver: CTavFoxTable, the driver table over one .dbf file with its
// .fpt memo file, its index files and its per-table profile: opening, the
// translation between field bytes and SQL values, inserts, record updates
// and deletes, memos and the byte-range locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ucstr.h"

class CTavCdxIndexSet;
class CTavCdxTag;
class CTavColDscList;
class CTavColumnCondList;
struct CTavCollation;
class CTavIndexDscList;
class CTavNodeIdentList;
class CTavPtrArray;
class CTavValue;
struct CTavCharSet;

// .dbf header facts.
inline constexpr uint8_t kTavFoxDbfPlain = 0x03;  // version byte: no memo file
inline constexpr uint8_t kTavFoxDbfMemo = 0xF5;   // version byte: with a .fpt file
inline constexpr int32_t kTavFoxDbfHeaderSize = 32;
inline constexpr uint8_t kTavFoxDbfHeaderEnd = 0x0D;  // after the last descriptor
inline constexpr uint8_t kTavFoxDbfEndMark = 0x1A;    // after the last record
inline constexpr uint8_t kTavFoxLiveMark = ' ';
inline constexpr uint8_t kTavFoxDeletedMark = '*';

// Memo data: at most this many bytes are read or written.
inline constexpr int32_t kTavFoxMaxMemoLength = 4000;
// SQL types of M and G columns.
inline constexpr int32_t kTavFoxMemoTypeLength = 4000;      // CHARACTER VARYING(4000)
inline constexpr int32_t kTavFoxGeneralTypeBits = 32768;   // BIT VARYING(32768)

// Lock bytes (one byte each).
inline constexpr int32_t kTavFoxHeaderLockOffset = 0x7FFFFFFE;  // .dbf header, .fpt file
inline constexpr int32_t kTavFoxRecordLockBase = 0x7FFFFFFD;    // minus recno (structural index)
inline constexpr int32_t kTavFoxRecordLockPlain = 0x40000000;   // plus the record's offset

// Sub-code of the category-5 diagnostic for a table name that would not stay
// a plain file name inside its schema directory.
inline constexpr int32_t kTavFoxDiagBadTableName = 28;
// Sub-code of the category-5 diagnostic for a damaged memo file (block size
// 0, a block whose offset lies beyond the file's 32-bit range).
inline constexpr int32_t kTavFoxDiagBadMemoFile = 29;
// Sub-code of the category-5 diagnostic for an index (tag) name that a
// table name could not be either.
inline constexpr int32_t kTavFoxDiagBadIndexName = 31;

// The right-truncation warning (SQLSTATE 01004).
inline constexpr TavConditionCode kTavFoxTruncated = 0x0104;

// A .dbf table. Created by the connection (or by DDL for one statement),
// opened once, used by one connection thread. Failures post a driver
// diagnostic (category 5 unless noted) and raise 0xCF00, or raise the
// library's code (file layer, memory, index set); an operation that raises
// answers 0 to a caller without a TRY level.
class CTavFoxTable : public CTavFoxTableBase {
 public:
  CTavFoxTable();
  // Destroys the open cursors first (they call back into the table), then
  // deletes the index set and its tags, the type and key values, the work
  // buffers and the layout, and closes both files (dropping every lock).
  ~CTavFoxTable() override;

  // Open(0): shared access.
  int Open() override;
  // Opens mName in mOwner (a CTavFoxSchema) with the options already copied
  // into the object: table-name checks (more than 8 characters 5/10; '/',
  // '\', "..", NUL, a control character, an upper-casing change or a path
  // outside the schema directory: 5/28), the profile "<name>.ini" section
  // TAV, the .dbf (and .fpt for version 0xF5), the header and descriptors
  // (5/1 for any inconsistency), the code page, the index files (5/27
  // missing structural file, 5/18 an index mounted twice), the collation
  // of the tags (5/26 when they differ), the column types and key rows.
  // `exclusive` 1 opens the .dbf exclusively (5/11 when it is read only).
  // Answers 1; a failure leaves the object to be destroyed.
  int OpenTable(int32_t exclusive);

  // *mode = 1 read only (the .dbf is not writable), 0 read and write.
  // Null out: 40971.
  int GetAccessMode(int32_t* mode) override;
  // *columns = a new list (caller owns): per column its name, ordinal from
  // 0 and the type of mTypes. Null out: 40971.
  int GetColumns(CTavColDscList** columns) override;
  // *indexes = a new list (caller owns): per tag with key columns, "IND<i>"
  // (i its position in mTags), table mName, its unique flag and its key
  // columns in key order. Null out: 40971.
  int GetIndexes(CTavIndexDscList** indexes) override;
  // The record count of the .dbf header (deleted records included), read
  // once per request (TavRequestMark): within a request it is the count
  // read first or the one this table wrote since; outside a request it is
  // read at every call.
  int32_t GetRowCount() override;
  // Appends one record from `row` (one value per column; a null entry or a
  // short row: NULL). Order: the tags accept the key first (a unique
  // violation raises 0x2300 with nothing written), then the record and the
  // end mark, then the count and the header date, then the tags are
  // flushed. The header lock is held throughout while LOCK is ON. Null row:
  // 40971.
  int InsertRow(CTavPtrArray* row) override;
  // A new CTavFoxDataCursor over the table, linked into mCursors, with the
  // caller's condition list (kept, not owned: it must outlive the cursor);
  // forUpdate kTavDbmsForUpdate (or any other but read only and updatable
  // on demand): the cursor reads under record locks to update or delete;
  // kTavDbmsUpdatable: it reads without them and a positioned change locks
  // its record and reads it again. A memo or general column
  // in a condition: 5/17. Null out: 40971.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) override;
  // Adds the tag `tag` over `columns` (identifiers of this table's columns,
  // in key order) to the structural .cdx (made when missing), built from
  // every record, deleted ones included; unique 1 for a unique tag. Then
  // byte 28 of the header is set. The table must be open exclusively. 1;
  // 4/9 for an unknown column, 5/16 for a logical, memo or general column
  // among several, the compiler's and the index set's conditions.
  int CreateIndex(const CTavUcStr& tag, const CTavNodeIdentList* columns, int32_t unique);
  // Copies the live records into `work` (a new, empty file), with the
  // header, the new record count and one end mark. With tags, `workIndexes`
  // is an index set over work copies of the table's index files, opened in
  // the table's order (its tag i stands for mTags[i]): each of its tags is
  // reset and rebuilt from the copied records with their new numbers. The
  // table and its own index files are not changed: the caller replaces them
  // with the work files, the .dbf first. The table must be open
  // exclusively. Answers 1; a failure before the rebuilds raises. A failing
  // rebuild does not stop the others: the first one's code goes to
  // *rebuildFailure (0 when all succeeded), its diagnostic posted, for the
  // caller to raise once the files are replaced. Null work or failure out:
  // 40971; tags without a matching work set: 0xA00B.
  int Pack(CTavFile* work, CTavCdxIndexSet* workIndexes, TavConditionCode* rebuildFailure);

  // ---- Record operations (the cursors and DDL) ----
  // Reads `count` records from record `first` into `buffer` (count x record
  // length bytes); answers the whole records read (fewer at the end of the
  // file, 0 past it or for count < 1).
  int32_t ReadRecords(uint32_t first, int32_t count, uint8_t* buffer);
  // Fills every non-null values[i] from field i of `record` (record length
  // bytes): blank C, N, L, D and M fields are NULL. A memo reads through
  // ReadMemo. Answers 1.
  int DecodeRecord(CTavValue* const* values, const uint8_t* record);
  // DecodeRecord with the `count` N fields of `parsed` read already.
  int DecodeRecord(CTavValue* const* values, const uint8_t* record, const TavFoxParsedField* parsed,
                   int32_t count);
  // Writes ' ' into the deletion byte and field i for every non-null
  // values[i] (NULL: blanks): C cut to the field with 01004 posted; N by the
  // numeric formatter (5/14 when it does not fit); L one of F, N, T, Y
  // (5/15 otherwise); D "%4d%2d%2d" with '0' for blanks; M a new memo (5/23
  // for G). Fields of null pointers keep their bytes. A refusal raises with
  // `record` partly written (the caller's buffer only). Answers 1.
  int EncodeRecord(CTavValue* const* values, uint8_t* record);
  // Rewrites record `recno` whose bytes are `current` with the non-null
  // entries of `row`; every tag first replaces the record's key; the new
  // bytes are written in place and copied back into `current`. With tags,
  // under the header lock, the update file names the record and its old and
  // new bytes from before the record is written until every tag is
  // flushed (then the file is emptied: an empty file names nothing).
  // Takes no record lock. Answers 1.
  int UpdateRecord(uint32_t recno, CTavPtrArray* row, uint8_t* current);
  // Marks record `recno` deleted ('*'); index entries stay. Answers 1.
  int DeleteRecord(uint32_t recno);
  // The record lock of `recno` (nothing while LOCK is OFF); a lock not had
  // within mTimeout seconds raises 0xA015. Answers 1.
  int LockRecord(uint32_t recno);
  int UnlockRecord(uint32_t recno);
  // Reads the memo at `block` into `value`: CHARACTER / CHARACTER VARYING
  // take the bytes in the table's character set, BIT / BIT VARYING length x
  // 8 bits, other types become NULL. At most 4000 bytes are read (01004
  // posted when the memo is longer). A block
  // size of 0 or a block beyond the file's range: 5/29. Answers 1.
  int ReadMemo(uint32_t block, CTavValue* value);
  // Writes `value` (non-NULL) as a new memo at the end of the .fpt file
  // under the memo lock and answers its first block. A text over 4000 bytes
  // is cut and posts 01004; a character text is stored up to (not
  // including) a NUL, which also posts 01004. No memo file, a damaged
  // header or a block number beyond the 32-bit range: 5/29.
  uint32_t WriteMemo(CTavValue* value);

  // The byte offset of record `recno` (header length + recno x record
  // length), or -1 when it does not fit the file layer's 32-bit offsets.
  int64_t RecordOffset(uint32_t recno) const;

  // ---- State (read by the cursors) ----
  CTavFile mDbfFile;
  CTavFile mFptFile;
  CTavUcStr mCharSetName;      // empty: the table uses the active set
  CTavCharSet* mCharSet = nullptr;  // the table's set (null: the active set); not owned
  CTavUcStr mCollationName;    // "FOX_" + collation + "_" + character-set name
  CTavCollation* mCollationObj = nullptr;  // not owned; null: plain comparison
  CTavFoxColumnList mLayout;
  CTavValue** mTypes = nullptr;      // one per column, owned (always NULL values)
  CTavValue** mOldKeyRow = nullptr;  // one per column; null for M and G columns
  CTavValue** mNewKeyRow = nullptr;
  CTavValue** mRowValues = nullptr;  // work array of pointers, not owning
  uint8_t* mRecordBuffer = nullptr;  // record length + 1 bytes, made on first use
  uint8_t* mMemoBuffer = nullptr;    // block size + 4000 bytes, made on first use
  uint32_t mMemoBlockSize = 0;
  int32_t mHeaderLength = 0;
  int32_t mRecordLength = 0;
  int32_t mColumnCount = 0;
  int32_t mHasStructuralIndex = 0;
  int32_t mHasMemoFile = 0;
  CTavCdxIndexSet* mIndexSet = nullptr;
  CTavCdxTag** mTags = nullptr;  // the index set's tags, in its order (not owned)
  int32_t mTagCount = 0;
  int32_t mReadOnly = 0;
  CTavUcStr mDirectory;          // the schema directory, ending in '/'
  CTavUcStr mUpdatePath;         // "<table>.upd": the update under way (see UpdateRecord)
  CTavFile mUpdateFile;          // open from this table's first update that moves a key

  // Called by the open between its reads of the header and of the file's
  // size: lets a test play another program that appends meanwhile.
  void (*mOpenHook)(CTavFoxTable* table) = nullptr;

 private:
  int32_t OpenSteps(int32_t exclusive);
  void FreeAll();
  uint8_t* RecordBuffer();
  uint8_t* MemoBuffer();
  void WriteHeaderCount(uint32_t count);
  uint32_t ReadHeaderCount();
  uint32_t mKeptCount = 0;      // GetRowCount's count, read in request mKeptCountMark
  uint64_t mKeptCountMark = 0;  // 0: nothing kept
  int32_t LockHeld() const { return (mFlags & kTavFoxLock) ? 1 : 0; }
  void DecodeKeyRow(CTavValue** keyRow, const uint8_t* record);
  // Under the tags' locks, before an insert at `recno` (file offset
  // `offset`): a whole record already there, past the count, is one that a
  // writer killed before its count left; its keys leave every tag that
  // holds them, so no tag keeps an entry that no counted record has.
  void DropUncountedKeys(uint32_t recno, int64_t offset);
  // The same outside an insert (at the open, before an update): when a
  // whole record stands past the count, under the header lock its keys
  // leave the tags and the file ends at the count again.
  void SettleUncounted();
  // Under the header lock (at the open, before a change): an update file
  // left by a writer killed between the record and the last tag (the
  // header lock shows that its writer is gone) puts every tag back in step
  // with the record as it stands, then is emptied. A file that is not a
  // whole update of this table is emptied without changing anything. The
  // file itself stays: another process may hold it open for its updates.
  void SettleInterruptedUpdate();
  // The same with the header lock held, when the file is not empty.
  void ApplyUpdateFile();
  bool UpdatePending() const { return mUpdatePath.Length() > 0 && TavFileSizeExact(mUpdatePath) > 0; }
  // A failed change's clean-up: the tags whose `held` entry is set drop
  // what they took, and the header lock goes when `headerLocked`.
  void ReleaseFailedChange(const std::vector<char>& held, bool headerLocked);
  // Runs work under the header lock (where other processes may write); a
  // failure releases the tags held names and the lock, then passes on.
  // Answers 1.
  template <class Work>
  int UnderHeaderLock(const std::vector<char>& held, Work&& work);
};
