// tavpdx16: Paradox tables on pxlib. Checks a .db file before pxlib reads
// it, loads a table whole (structure and raw records) and stores one through
// a work file that replaces the table in one rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PdxColumn {
  std::string mName;
  uint8_t mType = 0;  // pxlib's field type code
  int mLength = 0;    // bytes in the record
};

struct PdxTable {
  std::vector<PdxColumn> mColumns;
  int mKeyFields = 0;
  uint32_t mEncryption = 0;  // the password checksum, 0 when not encrypted
  int mVersion = 0;          // the file version (70 for 7.0)
  std::vector<std::string> mRecords;  // raw records, each of the record size
};

// Engine statuses this layer answers.
inline constexpr int16_t kPdxNotFound = 5;
inline constexpr int16_t kPdxCorrupt = 6;
inline constexpr int16_t kPdxGeneralError = 126;
inline constexpr int16_t kPdxKeyViolation = 97;
inline constexpr int16_t kPdxTableFull = 128;

// The newest file version pxlib writes, which every table it writes has.
inline constexpr int kPdxWrittenVersion = 70;

// Checks the bytes of a .db file (`head`: its first bytes, at least the whole
// header when the file has one; `fileSize`: its size): header and record
// sizes against the fields, block size, field count and types, the block
// chain and the record count against the file. `readBlock(n, out6)` reads
// the six-byte head of data block n (1-based); it answers false when it
// cannot. 0 when the file is sound, else kPdxCorrupt.
using PdxBlockReader = bool (*)(void* context, uint32_t block, uint8_t out[6]);
int16_t PdxCheckHeader(const uint8_t* head, size_t headSize, uint64_t fileSize, PdxBlockReader readBlock,
                       void* context);

// Checks the .db at `path` as above: kPdxNotFound when it cannot be read.
int16_t PdxCheckFile(const std::string& path);

// Loads the table at `path` (checked first). 0 or the engine status.
int16_t PdxLoad(const std::string& path, PdxTable* out);

// Stores `table` at `path` through a work file beside it, fsynced and
// renamed over the old table: a crash leaves the old or the new table. The
// records are written in the order given; `password` (may be null) encrypts.
// A keyed table (mKeyFields > 0) gets its primary index at `indexPath`
// (written the same way, after the table); pxlib writes at most two index
// levels, so a table that needs more answers kPdxTableFull and nothing
// changes.
int16_t PdxStore(const std::string& path, const PdxTable& table, const char* password,
                 const std::string& indexPath = std::string());

// Whether an index of at most two levels with index blocks of `blockSize`
// bytes and keys of `keySize` bytes covers `dataBlocks` data blocks.
bool PdxIndexFits(uint64_t dataBlocks, uint64_t blockSize, uint64_t keySize);

// Puts the records in the order of their first `keyFields` fields (the
// stored bytes of Paradox fields sort as their values); kPdxKeyViolation
// when two records have the same key, the order then unspecified.
int16_t PdxSortByKey(PdxTable* table, int keyFields);

// The checksum pxlib gives `password` for the table at `path` (open for
// reading); 0 when it cannot tell.
uint32_t PdxPasswordChecksum(const std::string& path, const std::string& password);

// The text of a column's type in the column block ("A12", "N", "S", "D", a
// BLOB letter), and the pxlib field of a request's type text ("A1".."A255",
// "N", "S", "D"); false when the text names none.
std::string PdxTypeText(const PdxColumn& column);
bool PdxColumnFromType(const std::string& text, PdxColumn* out);
