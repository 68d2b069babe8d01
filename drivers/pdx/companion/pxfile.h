// tavpdx16: a table's records, read and changed in place in its .db file.
//
// Readers hold the change byte shared, a change holds it exclusive. Each
// change is journaled: the bytes it will overwrite go to the table's journal
// file (fsynced) before the table is touched, the table is written and
// fsynced, and the journal removed. Whoever next takes the change byte and
// finds a journal (its writer died) puts those bytes back first, so every
// record is old or new. The chain of data blocks is kept in memory with each
// block's first key, refreshed whenever the header shows another change. A
// keyed table's primary index is changed with it, in the same journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/pdx/companion/pxtable.h"
#include "platform/file.h"

class PdxIndexFile;

// Bytes of a .db file that are locked and never read or written: each open
// table holds the first shared and each rewrite holds it exclusive; readers
// of records hold the second shared and changes of records exclusive; record
// locks are one byte each from kPdxRecordLocks on.
inline constexpr uint64_t kPdxTableLock = (uint64_t{1} << 40) + 64;
inline constexpr uint64_t kPdxChangeLock = kPdxTableLock + 1;
inline constexpr uint64_t kPdxRecordLocks = uint64_t{1} << 41;
inline constexpr uint64_t kPdxRecordLockSpan = uint64_t{1} << 40;

// Engine statuses of this layer.
inline constexpr int16_t kPdxDiskFull = 41;
inline constexpr int16_t kPdxLockTimeout = 137;
// Not an engine status: a peek found the table changed.
inline constexpr int16_t kPdxChanged = -2;

// A field's stored bytes as a value.
struct PdxValue {
  bool mNull = true;
  double mNumber = 0;  // N, $, S and D (a date as its day number)
  std::string mText;   // A, without its padding
};
PdxValue PdxDecodeField(uint8_t type, const uint8_t* bytes, size_t length);
// Stores `value` in a field: false when it does not fit (an alpha longer
// than the field, a short out of range, a date or number that is none).
bool PdxEncodeField(uint8_t type, const PdxValue& value, uint8_t* bytes, size_t length);
// The day number of a date and back (0 and false for an invalid date).
bool PdxDayNumber(int year, int month, int day, double* out);
void PdxCalendarDate(double dayNumber, int* year, int* month, int* day);
inline bool PdxIsBlob(uint8_t type) { return type >= 0x0C && type <= 0x10; }

class PdxFile {
 public:
  // One data block of the chain, in chain order.
  struct Block {
    uint32_t mNumber = 0;
    uint32_t mCount = 0;
    std::string mFirstKey;  // keyed tables: the key of its first record
  };
  // A record: block index in Blocks() and slot within the block.
  struct Pos {
    size_t mIndex = 0;
    uint32_t mSlot = 0;
  };

  PdxFile();
  ~PdxFile();
  PdxFile(const PdxFile&) = delete;
  PdxFile& operator=(const PdxFile&) = delete;

  // Opens the table `db` (its journal is `db` with ".tavj" for ".db"),
  // finishing what a dead writer left, and checks it. 0 or the status.
  int16_t Open(const std::string& db);
  void Close();
  // Keeps the primary index `px` of this keyed table (key columns `keys`)
  // in step with every change: its bytes go with the table's through the
  // journal.
  void KeepIndex(const std::string& px, const std::vector<PdxColumn>& keys);
  // The open file's size and last write time: false when it cannot tell.
  bool Identity(int64_t* size, int64_t* time);

  // A read of records: the change byte shared, the table's state current.
  // Every Begin is matched by End. 0, 137 (the lock not had in time) or 6.
  int16_t BeginRead();
  // A change: the change byte exclusive.
  int16_t BeginChange();
  void End();
  // A read without the change byte: true when the table is as this file
  // last read it (its header the same), so that the block at hand
  // (Cached) may be used as it is; any other block needs Hold first. false
  // holds nothing.
  bool Peek();
  // Takes the change byte shared for a peek: 0, kPdxChanged (the table
  // changed since; nothing held) or 137.
  int16_t Hold();
  // Whether the records of block `index` are at hand without a read.
  bool Cached(size_t index) const {
    return index < mBlocks.size() && mCachedNumber == mBlocks[index].mNumber && mCachedStamp == mStamp;
  }

  const PdxLayout& Layout() const { return mLayout; }
  const std::vector<Block>& Blocks() const { return mBlocks; }
  uint32_t KeySize() const { return mKeySize; }
  uint32_t RecordSize() const { return mLayout.mRecordSize; }
  uint64_t RecordCount() const { return mLayout.mRecords; }
  // How many changes this file made since it was opened.
  uint64_t Changes() const { return mChanges; }
  // Whether the table changed since `stamp` was taken (a stamp of Stamp()).
  std::string Stamp() const { return mStamp; }

  // The records of block `index` (count * record size bytes), decrypted.
  // Inside a read or change. 0 or 6.
  int16_t Records(size_t index, const uint8_t** records);
  // The first record whose key (compared on its first `keyLength` bytes) is
  // not below `key` (`after`: above it). *found false at the end.
  int16_t Seek(const uint8_t* key, size_t keyLength, bool after, Pos* out, bool* found);
  // The record after `pos` (its block's next slot, or the next block's
  // first). false at the end.
  bool Next(Pos* pos) const;

  // Changes, inside BeginChange. Each is one journaled change: 0, 97 (a key
  // that another record has), 128 (the table cannot grow), 41 or 126 (the
  // change could not be written; the table is as it was).
  int16_t Insert(const std::string& record);
  int16_t Replace(Pos pos, const std::string& record);
  int16_t Remove(Pos pos);

 private:
  struct Image;
  class Change;

  int16_t Lock(bool exclusive);
  // The header's first bytes, which every change moves.
  bool ReadStamp(std::string* stamp);
  int16_t Recover();
  int16_t Refresh();
  int16_t ReadBlock(uint32_t number, std::string* out);
  // Whether block `number` as read (`raw`, decrypted) keeps a keyed table's
  // key order; true for an unkeyed table and a block out of the chain.
  bool KeysInOrder(uint32_t number, const uint8_t* raw) const;
  std::string KeyOf(const uint8_t* record) const { return std::string(reinterpret_cast<const char*>(record), mKeySize); }

  std::string mPath;
  std::string mJournal;
  std::unique_ptr<PdxIndexFile> mIndex;
  PlatFile mFile;
  PdxLayout mLayout;
  std::vector<uint8_t> mHeader;  // the header's bytes up to the field info
  std::string mStamp;            // what tells another change: the header's first bytes
  std::vector<Block> mBlocks;
  uint32_t mKeySize = 0;
  bool mLocked = false;
  bool mExclusive = false;
  uint64_t mChanges = 0;
  // The last block read, while the stamp is the same.
  uint32_t mCachedNumber = 0;
  std::string mCachedStamp;
  std::string mCached;
};
