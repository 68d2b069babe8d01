// tavpdx16: the companion's request handling. One PdxCompanion answers the
// messages of one driver program: it reads a message from the request
// buffer, acts on its kind and writes the reply into the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxtable.h"
#include "drivers/pdx/companion/wire.h"
#include "platform/file.h"

// The request buffer: a 32-byte header of eight 32-bit words, then the data.
inline constexpr size_t kPdxBufferSize = 65520;
inline constexpr size_t kPdxHeaderSize = 32;
inline constexpr size_t kPdxDataCapacity = kPdxBufferSize - kPdxHeaderSize;

inline constexpr int16_t kPdxInvalidRequest = -1;

class PdxCompanion {
 public:
  PdxCompanion();
  ~PdxCompanion();

  // Answers the message in `buffer` (kPdxBufferSize bytes). *written
  // receives the number of data bytes the transport must write back, at
  // least the request's own so that bytes a password held are overwritten.
  void Answer(uint8_t* buffer, size_t* written);
  // Closes every table (the end of the link or of the program).
  void CloseAll();
  // Writes one line per exchange into `fd` (-1: no trace).
  void SetTrace(int fd) { mTrace = fd; }

 private:
  struct Table {
    std::string mBase;  // directory and name, without extension
    std::string mPath;  // the .db file
    std::vector<PdxColumn> mColumns;
    int mKeyFields = 0;
    PlatFile mHold;  // holds the table open against other companions
    std::unique_ptr<PdxFile> mFile;  // its records
    uint32_t mEncryption = 0;
    PdxBlobFile mBlobs;
    int16_t mBlobStatus = -1;  // of opening mBlobs: -1 not tried yet
    uint32_t mCursors = 0;
  };
  // A condition of a cursor: a column (0-based) compared by an operator
  // with a value that request 10 brings (none for IS NULL).
  struct Condition {
    size_t mColumn = 0;
    uint8_t mOperator = 0;
    PdxValue mValue;
  };
  struct Cursor {
    uint32_t mTable = 0;  // its table's handle
    bool mUpdate = false;
    bool mStarted = false;
    std::vector<Condition> mConditions;
    // Keyed tables: the stored bytes that the equality conditions on the
    // leading key fields give; records outside it are never read.
    std::string mPrefix;
    // Where it stands: nothing read yet, or after the last record read (its
    // key on a keyed table; its block and next slot on an unkeyed one).
    bool mBegun = false;
    bool mDone = false;
    std::string mLastKey;
    uint32_t mNextBlock = 0, mNextSlot = 0, mFollowBlock = 0;
    // Keys this cursor moved ahead of where it stands: never read again.
    std::vector<std::string> mMoved;
    // The current record as read, and where it was.
    bool mHasCurrent = false;
    std::string mCurrent;
    uint32_t mCurrentBlock = 0, mCurrentSlot = 0;
    // The record lock this cursor holds (an open file description of its
    // own, so that cursors exclude each other).
    PlatFile mLocks;
    bool mLocked = false;
    uint64_t mLockAt = 0;
    // The open BLOB range.
    bool mBlobOpen = false;
    std::string mBlob;
    size_t mBlobColumn = 0;
    bool mBlobLoaded = false;
    uint64_t mBlobAt = 0, mBlobEnd = 0;
  };

  // What a closed table's handle had learnt of it, for its next open.
  struct Closed {
    std::unique_ptr<PdxFile> mFile;
    std::string mStamp;
    std::vector<PdxColumn> mColumns;
    int mKeyFields = 0;
    uint32_t mEncryption = 0;
    int64_t mSize = 0, mTime = 0;  // the file as it was left
    uint64_t mAge = 0;
  };
  static constexpr size_t kClosedTables = 16;
  // Keeps a closing table's knowledge; takes it back when the file is
  // still the one it was learnt of (null otherwise).
  void KeepClosed(Table* t);
  std::unique_ptr<Closed> TakeClosed(const std::string& db);

  int16_t Request(uint32_t code, const uint8_t* payload, size_t size, uint8_t* reply, size_t* replySize);
  int16_t OpenSession(const uint8_t* p, size_t size);
  int16_t CreateTable(const uint8_t* p, size_t size);
  int16_t DropTable(const uint8_t* p, size_t size);
  int16_t OpenTable(const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize);
  int16_t Describe(const uint8_t* p, size_t size, uint32_t code, uint8_t* reply, size_t* replySize);
  int16_t Password(const uint8_t* p, size_t size, bool add);
  int16_t CreateIndex(const uint8_t* p, size_t size);
  int16_t DropIndex(const uint8_t* p, size_t size);
  int16_t NativeOperation(const uint8_t* p, size_t size);
  // Cursors, records, record locks and BLOBs (cursor.cpp).
  int16_t CursorRequest(uint32_t code, const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize);
  int16_t OpenCursor(const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize);
  int16_t StartCursor(Cursor* c, PdxReader* r);
  int16_t Fetch(Cursor* c, uint8_t* reply, size_t* replySize);
  // One try of a fetch: with `peek` without the change byte (kPdxChanged
  // when the table changed, the cursor then to be put back).
  int16_t FetchFrom(Cursor* c, bool peek, uint8_t* reply, size_t* replySize);
  int16_t InsertRecord(const uint8_t* p, size_t size);
  int16_t ChangeCurrent(Cursor* c, PdxReader* r, bool remove);
  int16_t LockCurrent(Cursor* c, uint8_t* reply, size_t* replySize);
  int16_t BlobRequest(uint32_t code, Cursor* c, PdxReader* r, uint8_t* reply, size_t* replySize);
  // Finds the cursor's current record again: 0 with *pos, 50 when it is
  // gone or changed, or the file's status. Inside a read or change.
  int16_t FindCurrent(Cursor* c, PdxFile::Pos* pos);
  // Takes the record lock of the cursor's current record (its own or held
  // briefly for a change): 0 or 9.
  int16_t TakeRecordLock(Cursor* c, const std::string& record, uint64_t* at);
  void ReleaseRecordLock(Cursor* c);
  void DropCurrent(Cursor* c);
  void EndCursor(Cursor* c);
  // Reads a write-form record for `t` into *record (`base`: what "*" keeps
  // of BLOB columns; null for an insert): 0, -1, 31 or 73.
  int16_t ParseRecord(PdxReader* r, const Table& t, const std::string* base, std::string* record) const;
  void ReadForm(PdxWriter* w, const Table& t, const uint8_t* record) const;
  bool Passes(const Cursor& c, const Table& t, const uint8_t* record) const;
  Cursor* LookupCursor(const uint8_t* p, size_t size, int16_t* status);
  // Resolves the request's table `path` (*base, *db as TablePath gives them)
  // and loads the table for a rewrite: 0, the path's status, 120, 83, 118,
  // 6 or 21. *guard holds the table against other companions until the
  // change ends.
  int16_t LoadForChange(const std::string& path, std::string* base, std::string* db, PdxTable* image,
                        PlatFile* guard) const;
  // Stores `image` at `db` (and its primary index at `indexPath` when keyed),
  // encrypted as it was.
  int16_t Rewrite(const std::string& db, const PdxTable& image, const std::string& indexPath) const;
  // The session password that fits checksum `checksum` of table `db`; null
  // when none does.
  const std::string* FittingPassword(const std::string& db, uint32_t checksum) const;
  // The table of a handle read from `p`: null with *status -1 (never
  // issued) or 76 (closed).
  Table* Lookup(const uint8_t* p, size_t size, int16_t* status);
  // The object of a handle read from `p` in `objects`: null with *status -1
  // (never issued) or 76 (not one of them, or no more).
  template <typename T>
  T* Issued(const std::map<uint32_t, std::unique_ptr<T>>& objects, const uint8_t* p, size_t size,
            int16_t* status) const;
  // Validates a request path: 0 with *dbPath and *base, or 108 / 114.
  int16_t TablePath(const std::string& text, std::string* base, std::string* dbPath) const;
  // 0 when the table may be changed, with *guard holding the table's lock
  // byte for the change (a missing table needs none): 83 when it is open
  // here, 118 when another companion has it open or is changing it.
  int16_t MayChange(const std::string& dbPath, PlatFile* guard) const;
  void Trace(uint32_t kind, uint32_t code, const uint8_t* payload, size_t size, const uint8_t* reply,
             size_t replySize);

  bool mSession = false;
  bool mSingleUser = false;
  std::string mNames;
  std::vector<std::string> mPasswords;
  std::map<uint32_t, std::unique_ptr<Table>> mTables;
  std::map<uint32_t, std::unique_ptr<Cursor>> mCursorList;
  mutable std::map<std::string, std::unique_ptr<Closed>> mClosed;
  uint64_t mClosedAge = 0;
  uint32_t mNextHandle = 1;
  int mTrace = -1;
  // The .db file of the table the request being answered concerns, as its
  // path or handle named it: a damage status names it (or its .mb).
  mutable std::string mRequestTable;
};

