// tavpdx16: Paradox tables on pxlib. Checks a .db file before pxlib reads
// it, loads a table whole (structure and raw records) and stores one through
// a work file that replaces the table in one rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

struct PdxColumn {
  std::string mName;
  uint8_t mType = 0;  // pxlib's field type code
  int mLength = 0;    // bytes in the record
  int mDecimals = 0;  // BCD: decimal places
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

// The layout of a .db file as its header gives it, after the checks of
// PdxReadLayout.
struct PdxLayout {
  uint32_t mRecordSize = 0;
  uint32_t mHeaderSize = 0;
  uint32_t mBlockSize = 0;
  uint32_t mPerBlock = 0;  // records a data block holds
  uint32_t mRecords = 0;
  uint32_t mFileBlocks = 0;
  uint32_t mFirstBlock = 0;
  uint32_t mLastBlock = 0;
  uint32_t mKeyFields = 0;
  uint8_t mFileType = 0;
  uint8_t mVersionId = 0;  // the header's version byte
  // The block cipher's key as pxlib takes it from the header: 0 for a table
  // that pxlib reads without decrypting.
  uint32_t mEncryption = 0;
  struct Field {
    uint8_t mType;
    uint8_t mLength;
  };
  std::vector<Field> mFields;
};

// Bytes of a data block's head: next block, previous block, the offset of
// its last record (one record less than the block holds: -1 record empty).
inline constexpr uint32_t kPdxBlockHead = 6;
// The cipher works on chunks of this many bytes, each on its own.
inline constexpr size_t kPdxCryptChunk = 256;

// Checks a .db header (`head`: the file's first bytes, at least the whole
// header when the file has one; `fileSize`: its size): header and record
// sizes against the fields, block size, version, field count and types, the
// blocks against the file. 0 with *out, else kPdxCorrupt.
int16_t PdxReadLayout(const uint8_t* head, size_t headSize, uint64_t fileSize, PdxLayout* out);

// Reads the first n bytes (a multiple of 256, at most a block) of data block `block` (1-based) as
// stored; false when it cannot.
using PdxBlockReader = std::function<bool(uint32_t block, uint8_t* out, size_t n)>;
// Called for each block of the chain with its first `headBytes` bytes,
// decrypted, and its record count; false stops the walk as corrupt.
using PdxBlockVisitor = std::function<bool(uint32_t block, const uint8_t* head, uint32_t records)>;
// Walks the chain of used data blocks as pxlib walks it when it opens the
// table (decrypted when pxlib decrypts): each block once and within the
// file, each holding 1 to mPerBlock records, the counts adding up to the
// header's. 0 or kPdxCorrupt. pxlib's own walk has no end on a cycle: no
// file reaches pxlib before this walk passed.
int16_t PdxWalkChain(const PdxLayout& layout, const PdxBlockReader& readBlock, const PdxBlockVisitor& visit,
                     size_t headBytes = kPdxCryptChunk);

// PdxReadLayout and PdxWalkChain on the bytes of a file.
int16_t PdxCheckHeader(const uint8_t* head, size_t headSize, uint64_t fileSize, const PdxBlockReader& readBlock);

// Decrypts or encrypts `size` bytes (a multiple of kPdxCryptChunk) from the
// start of data block `block` with the table's key.
void PdxDecryptBlock(const PdxLayout& layout, uint32_t block, const uint8_t* in, uint8_t* out, size_t size);
void PdxEncryptBlock(const PdxLayout& layout, uint32_t block, const uint8_t* in, uint8_t* out, size_t size);

// Checks the .db at `path` as above: kPdxNotFound when it cannot be read.
int16_t PdxCheckFile(const std::string& path);
// The same on an open file (its position is moved); *out (may be null)
// receives the layout of a sound file.
int16_t PdxCheckOpenFile(PlatFile* file, PdxLayout* out);

// Loads the table at `path` (checked first), its records only when asked.
// 0 or the engine status.
int16_t PdxLoad(const std::string& path, PdxTable* out, bool records = true);

// Stores `table` at `path` through a work file beside it, fsynced and
// renamed over the old table: a crash leaves the old or the new table. The
// records are written in the order given; `password` (may be null) encrypts.
// A keyed table (mKeyFields > 0) gets its primary index at `indexPath`
// (PdxIndexFile's, written the same way, after the table); pxlib reads at
// most two index levels, so a table that needs more answers kPdxTableFull
// and nothing changes. Both headers name their own files, not the work
// files.
int16_t PdxStore(const std::string& path, const PdxTable& table, const char* password,
                 const std::string& indexPath = std::string());

// The header pxlib writes for a primary index of key columns `keys` that
// names the file `name`, into *header (made at the work file `work`, which
// is removed): 0 or kPdxGeneralError.
int16_t PdxIndexTemplate(const std::vector<PdxColumn>& keys, const std::string& work, const std::string& name,
                         std::string* header);

// The block size of the primary index files pxlib writes.
inline constexpr uint64_t kPdxIndexBlockSize = 2048;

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

// BLOB fields end in 10 bytes: the BLOB's place in the .mb file (the block's
// offset, its low byte the entry of a block of small BLOBs, 255 for a block
// of one BLOB), its length and a modification number. The bytes before them
// hold the BLOB's start, and the whole of a BLOB that fits there.
inline constexpr size_t kPdxBlobTail = 10;
inline constexpr int16_t kPdxBlobCorrupt = 56;

// A table's BLOB file. pxlib's PX_set_blob_file overruns its stack on a
// BLOB file of whole 4 KB blocks (as the engine writes them): the BLOBs are
// read here, each place checked against the file and the field, the data
// decrypted with pxlib's cipher when the table is encrypted.
class PdxBlobFile {
 public:
  PdxBlobFile();
  ~PdxBlobFile();
  PdxBlobFile(const PdxBlobFile&) = delete;
  PdxBlobFile& operator=(const PdxBlobFile&) = delete;

  // Opens the .mb beside the checked table `db` (whose header gives the
  // key). 0, or 56 when there is no BLOB file.
  int16_t Open(const std::string& db, const std::string& mb);
  bool IsOpen() const { return mOpen; }
  // The BLOB of a field of `type` (its `length` bytes at `field`) into *out:
  // 0, or 56 when the field or the file is damaged (or there is no file for
  // a BLOB that does not fit the record).
  int16_t Read(uint8_t type, const uint8_t* field, size_t length, std::string* out);

 private:
  bool ReadMb(uint64_t at, uint8_t* out, size_t n);
  PlatFile mMb;
  bool mOpen = false;
  uint64_t mSize = 0;
  uint32_t mKey = 0;
};
