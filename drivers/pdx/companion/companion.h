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

#include "drivers/pdx/companion/pxtable.h"
#include "platform/file.h"

// The request buffer: a 32-byte header of eight 32-bit words, then the data.
inline constexpr size_t kPdxBufferSize = 65520;
inline constexpr size_t kPdxHeaderSize = 32;
inline constexpr size_t kPdxDataCapacity = kPdxBufferSize - kPdxHeaderSize;

inline constexpr int16_t kPdxInvalidRequest = -1;

// The byte of a .db file that each open table holds shared and each change
// holds exclusive, so that two companions never change a table that the
// other uses: beyond every offset the format locks, apart from the
// platform's share-mode byte.
inline constexpr uint64_t kPdxTableLock = (uint64_t{1} << 40) + 64;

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
    uint64_t mRecords = 0;
    PlatFile mHold;  // holds the table open against other companions
  };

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
  uint32_t mNextHandle = 1;
  int mTrace = -1;
};

