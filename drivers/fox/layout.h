// FoxPro driver: the layout of one .dbf record (the column-definition list
// that tables, cursors, the index-expression compiler and DDL share) and the
// block list of record numbers that an index range scan collects.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

struct CTavCharSet;

// Column type codes of .dbf fields (F fields are read as N).
inline constexpr int32_t kTavFoxColChar = 0;     // C: 1..254 bytes
inline constexpr int32_t kTavFoxColNumeric = 1;  // N: precision 1..20, scale 0..precision-1
inline constexpr int32_t kTavFoxColLogical = 2;  // L: 1 byte
inline constexpr int32_t kTavFoxColDate = 3;     // D: 8 bytes
inline constexpr int32_t kTavFoxColMemo = 4;     // M: 10 bytes (memo block number)
inline constexpr int32_t kTavFoxColGeneral = 5;  // G: 10 bytes (memo block number)

// Limits of the format.
inline constexpr int32_t kTavFoxMaxColumns = 128;
inline constexpr int32_t kTavFoxMaxColumnName = 10;     // bytes in the table's character set
inline constexpr int32_t kTavFoxMaxCharLength = 254;

// An N field of a record read already: the number and the consumed byte
// count TavParseDouble gave for the field of column mColumn, its blanks and
// '*' at the end skipped.
struct TavFoxParsedField {
  int32_t mColumn;
  double mValue;
  int32_t mConsumed;
};

inline constexpr int32_t kTavFoxMaxPrecision = 20;
inline constexpr int32_t kTavFoxMaxRecordLength = 4000;  // deletion byte included

// One column of a record layout.
class CTavFoxColumnDef : public CTavObject {
 public:
  CTavFoxColumnDef() = default;
  ~CTavFoxColumnDef() override = default;

  CTavUcStr mName;       // upper case
  int32_t mType = 0;     // kTavFoxCol*
  int32_t mLength = 0;   // bytes in the record (the precision for N)
  int32_t mScale = 0;    // decimals, N only
  int32_t mOffset = 0;   // byte offset in the record; set by ComputeLayout
};

// The column-definition list of one table. Fill it with SetColumnCount, one
// DefineColumn per index (any order), then ComputeLayout; offsets and the
// record length mean something only after that. Byte 0 of a record is the
// deletion flag; the columns follow in index order without gaps.
// Refusals post a driver diagnostic of category 4 and raise 0xCF00; a
// refused call stores nothing and answers 0 (-1 for FindColumn) when the
// raise had nowhere to go. Used by one connection thread at a time.
class CTavFoxColumnList : public CTavObject {
 public:
  CTavFoxColumnList() = default;
  ~CTavFoxColumnList() override;
  CTavFoxColumnList(const CTavFoxColumnList&) = delete;
  CTavFoxColumnList& operator=(const CTavFoxColumnList&) = delete;

  // Discards every definition and makes `count` empty ones; the record
  // length and the memo flag become 0; `charSet` (not owned; null: the
  // active set) measures column names. A count below 0 or above 128:
  // (4, 1) "Illegal number of columns", the list unchanged. Answers 1;
  // exhausted memory raises 0xA008.
  int SetColumnCount(int32_t count, CTavCharSet* charSet);

  // Checks and stores definition `index`, in this order: the index below
  // the count (4, 2) "Internal error"; the name's length in bytes of the
  // list's set (counted up to the first character the set cannot
  // represent) 1..10 (4, 3); first character a letter (4, 4); further
  // characters letters, digits or "_" that the set can represent (4, 5);
  // by type: C length 1..254
  // (4, 6), scale 0; N precision 1..20 (4, 7), scale 0..precision-1 (4, 8);
  // L, D, M, G take lengths 1, 8, 10, 10 and scale 0 whatever was given;
  // another type (4, 2). The stored name is upper case. Answers 1.
  int DefineColumn(int32_t index, const CTavUcStr& name, int32_t type, int32_t length, int32_t scale);

  // Sets every offset (1 + the lengths before it), the memo flag (a column
  // of type M or G) and the record length (deletion byte included). A
  // record longer than 4000 bytes: (4, 10), offsets and memo flag already
  // written, the record length unchanged. Answers 1.
  int ComputeLayout();

  int32_t ColumnCount() const { return mCount; }
  int32_t RecordLength() const { return mRecordLength; }
  int32_t HasMemo() const { return mHasMemo; }

  // Fields of definition `index`. REQUIRES: 0 <= index < ColumnCount().
  void ColumnName(int32_t index, CTavUcStr& out) const { out = mColumns[index].mName; }
  int32_t ColumnType(int32_t index) const { return mColumns[index].mType; }
  int32_t ColumnLength(int32_t index) const { return mColumns[index].mLength; }
  int32_t ColumnScale(int32_t index) const { return mColumns[index].mScale; }
  int32_t ColumnOffset(int32_t index) const { return mColumns[index].mOffset; }

  // Index of the first column whose name equals `name` without regard to
  // case; none: (4, 9) "Column does not exist".
  int32_t FindColumn(const CTavUcStr& name) const;

 private:
  void FreeColumns();

  CTavFoxColumnDef* mColumns = nullptr;  // mCount definitions, owned
  CTavCharSet* mCharSet = nullptr;
  int32_t mCount = 0;
  int32_t mRecordLength = 0;
  int32_t mHasMemo = 0;
};

// Record numbers per block of a record-number list.
inline constexpr int32_t kTavFoxRecNoBlockSize = 128;
// The number that means "no number follows".
inline constexpr uint32_t kTavFoxNoRecNo = 0xFFFFFFFFu;

// One block: the next block and 128 numbers. From the library allocator.
struct TavFoxRecNoBlock {
  TavFoxRecNoBlock* mNext;
  uint32_t mNumbers[kTavFoxRecNoBlockSize];
};

// An append-only list of record numbers in blocks of 128, filled by one
// range scan and read once in insertion order. Reports no diagnostics;
// exhausted memory raises 0xA008 with the list unchanged.
class CTavFoxRecNoList : public CTavObject {
 public:
  CTavFoxRecNoList() = default;
  ~CTavFoxRecNoList() override;
  CTavFoxRecNoList(const CTavFoxRecNoList&) = delete;
  CTavFoxRecNoList& operator=(const CTavFoxRecNoList&) = delete;

  // Appends `number` at the end. Answers 1.
  int AddRecordNumber(uint32_t number);
  // Frees every block; the list is empty and may be filled again. Answers 1.
  int ClearRecordNumbers();
  // The first number, with the reading position after it; kTavFoxNoRecNo
  // when the list is empty.
  uint32_t FirstRecordNumber();
  // The number after the reading position, which advances;
  // kTavFoxNoRecNo after the last one and before FirstRecordNumber.
  uint32_t NextRecordNumber();
  // The numbers read since FirstRecordNumber (0 before it).
  uint32_t ReadCount() const { return mRead; }
  // The reading position after the first `read` numbers (1 to the count),
  // the last of them into `last`: 1; else 0 and the position unchanged.
  int SeekRead(uint32_t read, uint32_t* last);

 private:
  TavFoxRecNoBlock* mHead = nullptr;
  TavFoxRecNoBlock* mTail = nullptr;
  int32_t mTailCount = 0;
  TavFoxRecNoBlock* mCursorBlock = nullptr;
  int32_t mCursorIndex = 0;
  uint32_t mRead = 0;
};
