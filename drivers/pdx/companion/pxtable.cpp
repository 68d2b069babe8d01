// tavpdx16: Paradox tables on pxlib (see pxtable.h).
#include "drivers/pdx/companion/pxtable.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/ipc.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Header offsets of a data file.
constexpr size_t kRecordSize = 0x00;
constexpr size_t kHeaderSize = 0x02;
constexpr size_t kFileType = 0x04;
constexpr size_t kBlockKb = 0x05;
constexpr size_t kRecordCount = 0x06;
constexpr size_t kFileBlocks = 0x0C;
constexpr size_t kFirstBlock = 0x0E;
constexpr size_t kLastBlock = 0x10;
constexpr size_t kFieldCount = 0x21;
constexpr size_t kKeyFields = 0x23;
constexpr size_t kVersion = 0x39;
constexpr size_t kOldEncryption = 0x25;  // versions before 4
constexpr size_t kEncryption = 0x5C;     // versions 4 and later
constexpr size_t kShortHeader = 0x58;  // field info of versions before 4
constexpr size_t kLongHeader = 0x78;   // field info of versions 4 and later

// The byte length a field of `type` may have: false for a type no data file
// holds or a length it cannot have.
bool FieldLengthFits(uint8_t type, int length) {
  switch (type) {
    case pxfAlpha:
    case pxfBytes:
      return length >= 1 && length <= 255;
    case pxfDate:
    case pxfLong:
    case pxfTime:
    case pxfAutoInc:
      return length == 4;
    case pxfShort:
      return length == 2;
    case pxfCurrency:
    case pxfNumber:
    case pxfTimestamp:
      return length == 8;
    case pxfLogical:
      return length == 1;
    case pxfBCD:
      return length == 17;
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
      return length >= 10 && length <= 250;
    default:
      return false;
  }
}

struct FileBlocks {
  PlatFile* file;
  uint32_t headerSize;
  uint32_t blockSize;
};

bool ReadFileBlock(void* context, uint32_t block, uint8_t out[6]) {
  auto* f = static_cast<FileBlocks*>(context);
  uint32_t error = 0, got = 0;
  int64_t at = static_cast<int64_t>(f->headerSize) + static_cast<int64_t>(block - 1) * f->blockSize;
  return f->file->Seek(at, 0, nullptr, &error) && f->file->Read(out, 6, &got, &error) && got == 6;
}

// pxlib reports through this handler; its messages stay out of our output.
void QuietErrors(pxdoc_t*, int, const char*, void* data) {
  if (data) *static_cast<bool*>(data) = true;
}

struct DocDeleter {
  void operator()(pxdoc_t* doc) const {
    PX_close(doc);
    PX_delete(doc);
  }
};
using DocPtr = std::unique_ptr<pxdoc_t, DocDeleter>;

DocPtr NewDoc(bool* failed) {
  static bool booted = (PX_boot(), true);
  (void)booted;
  return DocPtr(PX_new3(QuietErrors, nullptr, nullptr, nullptr, failed));
}

}  // namespace

int16_t PdxCheckHeader(const uint8_t* head, size_t headSize, uint64_t fileSize, PdxBlockReader readBlock,
                       void* context) {
  if (headSize < kShortHeader || fileSize < kShortHeader) return kPdxCorrupt;
  const uint32_t recordSize = Le16(head + kRecordSize);
  const uint32_t headerSize = Le16(head + kHeaderSize);
  const uint8_t fileType = head[kFileType];
  const uint8_t blockKb = head[kBlockKb];
  const uint32_t records = Le32(head + kRecordCount);
  const uint32_t fileBlocks = Le16(head + kFileBlocks);
  const uint32_t firstBlock = Le16(head + kFirstBlock);
  const uint32_t lastBlock = Le16(head + kLastBlock);
  const uint32_t fields = Le16(head + kFieldCount);
  const uint32_t keyFields = Le16(head + kKeyFields);
  const uint8_t version = head[kVersion];

  if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) return kPdxCorrupt;
  if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 && blockKb != 32)
    return kPdxCorrupt;
  const uint32_t blockSize = blockKb * 1024u;
  if (fields == 0 || fields > 255 || keyFields > fields) return kPdxCorrupt;
  if (recordSize == 0 || recordSize > blockSize - 6) return kPdxCorrupt;
  const size_t fieldInfo = version >= 5 ? kLongHeader : kShortHeader;
  if (fieldInfo + 2 * fields > headerSize || headerSize > headSize || headerSize > fileSize) return kPdxCorrupt;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < fields; ++i) {
    uint8_t type = head[fieldInfo + 2 * i];
    uint8_t length = head[fieldInfo + 2 * i + 1];
    if (!FieldLengthFits(type, length)) return kPdxCorrupt;
    sum += length;
  }
  if (sum != recordSize) return kPdxCorrupt;
  if (static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(fileBlocks) * blockSize > fileSize)
    return kPdxCorrupt;
  if (firstBlock > fileBlocks || lastBlock > fileBlocks) return kPdxCorrupt;
  // The chain of used blocks, from the first: each block once, its record
  // count within the block, the counts adding up to the header's. The blocks
  // of an encrypted table are encrypted whole: only their number is checked.
  const uint32_t perBlock = (blockSize - 6) / recordSize;
  if (static_cast<uint64_t>(records) > static_cast<uint64_t>(fileBlocks) * perBlock) return kPdxCorrupt;
  const bool encrypted = version >= 5 ? Le32(head + kEncryption) != 0 : Le32(head + kOldEncryption) != 0;
  if (encrypted) return 0;
  uint64_t seen = 0;
  uint32_t block = firstBlock;
  uint32_t steps = 0;
  while (block != 0) {
    if (block > fileBlocks || ++steps > fileBlocks) return kPdxCorrupt;
    uint8_t bh[6];
    if (!readBlock(context, block, bh)) return kPdxCorrupt;
    int16_t addSize = static_cast<int16_t>(Le16(bh + 4));
    if (addSize >= 0) {
      uint32_t n = static_cast<uint32_t>(addSize) / recordSize + 1;
      if (static_cast<uint32_t>(addSize) % recordSize != 0 || n > perBlock) return kPdxCorrupt;
      seen += n;
    } else if (addSize != -static_cast<int32_t>(recordSize)) {
      return kPdxCorrupt;  // an empty block says so with minus one record
    }
    block = Le16(bh);
  }
  if (seen != records) return kPdxCorrupt;
  return 0;
}

int16_t PdxCheckFile(const std::string& path) {
  PlatFile file;
  uint32_t error = 0;
  if (!file.Open(path.c_str(), 0, &error)) return kPdxNotFound;
  int64_t size = 0;
  if (!file.Size(&size, &error)) return kPdxNotFound;
  // The header size is a 16-bit field: 64 KB always hold the whole header.
  std::string head(static_cast<size_t>(size < 65536 ? size : 65536), '\0');
  uint32_t got = 0;
  if (!head.empty() && (!file.Read(head.data(), static_cast<uint32_t>(head.size()), &got, &error) ||
                        got != head.size()))
    return kPdxNotFound;
  if (head.size() < kShortHeader) return kPdxCorrupt;
  FileBlocks blocks{&file, Le16(reinterpret_cast<const uint8_t*>(head.data()) + kHeaderSize),
                    static_cast<uint32_t>(static_cast<uint8_t>(head[kBlockKb])) * 1024u};
  return PdxCheckHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size(), static_cast<uint64_t>(size),
                        ReadFileBlock, &blocks);
}

int16_t PdxLoad(const std::string& path, PdxTable* out) {
  int16_t status = PdxCheckFile(path);
  if (status != 0) return status;
  bool failed = false;
  DocPtr doc = NewDoc(&failed);
  if (!doc) return kPdxGeneralError;
  if (PX_open_file(doc.get(), path.c_str()) < 0) return kPdxCorrupt;
  pxhead_t* h = doc->px_head;
  out->mColumns.clear();
  out->mRecords.clear();
  pxfield_t* f = PX_get_fields(doc.get());
  int n = PX_get_num_fields(doc.get());
  for (int i = 0; i < n; ++i) {
    PdxColumn c;
    c.mName = f[i].px_fname ? f[i].px_fname : "";
    c.mType = static_cast<uint8_t>(f[i].px_ftype);
    c.mLength = f[i].px_flen;
    out->mColumns.push_back(std::move(c));
  }
  out->mKeyFields = h->px_primarykeyfields;
  out->mEncryption = static_cast<uint32_t>(h->px_encryption);
  out->mVersion = h->px_fileversion;
  int records = PX_get_num_records(doc.get());
  int size = PX_get_recordsize(doc.get());
  std::string buffer(static_cast<size_t>(size), '\0');
  for (int i = 0; i < records; ++i) {
    if (!PX_get_record(doc.get(), i, buffer.data())) return kPdxCorrupt;
    out->mRecords.push_back(buffer);
  }
  return failed ? kPdxCorrupt : 0;
}

namespace {

pxfield_t* Fields(pxdoc_t* doc, const std::vector<PdxColumn>& columns, size_t n) {
  auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, n * sizeof(pxfield_t), "fields"));
  if (!fields) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    fields[i].px_fname = PX_strdup(doc, columns[i].mName.c_str());
    fields[i].px_ftype = static_cast<char>(columns[i].mType);
    fields[i].px_flen = columns[i].mLength;
    fields[i].px_fdc = 0;
  }
  return fields;
}

// The first bytes of a file (as many as it has, up to n).
std::string HeadBytes(const std::string& path, uint32_t n) {
  PlatFile file;
  uint32_t error = 0, got = 0;
  std::string out(n, '\0');
  if (!file.Open(path.c_str(), 0, &error) || !file.Read(out.data(), n, &got, &error)) return std::string();
  out.resize(got);
  return out;
}

// Whether pxlib's index of at most two levels covers the data blocks of the
// table `db`, with index blocks as the index file `px` has them.
bool IndexFits(const std::string& db, const std::string& px, const PdxTable& table) {
  std::string dh = HeadBytes(db, kShortHeader), ph = HeadBytes(px, kShortHeader);
  if (dh.size() < kShortHeader || ph.size() < kShortHeader) return false;
  uint64_t dataBlocks = Le16(reinterpret_cast<const uint8_t*>(dh.data()) + kFileBlocks);
  uint64_t blockSize = static_cast<uint8_t>(ph[kBlockKb]) * 1024u;
  uint64_t keySize = 0;
  for (int i = 0; i < table.mKeyFields; ++i) keySize += static_cast<uint64_t>(table.mColumns[static_cast<size_t>(i)].mLength);
  return PdxIndexFits(dataBlocks, blockSize, keySize);
}

}  // namespace

bool PdxIndexFits(uint64_t dataBlocks, uint64_t blockSize, uint64_t keySize) {
  // An index entry is the key and three 16-bit words; a block has a 6-byte
  // head. One root block of entries, each of a block of entries, each of
  // one data block.
  uint64_t perBlock = blockSize > 6 ? (blockSize - 6) / (keySize + 6) : 0;
  return perBlock > 0 && dataBlocks <= perBlock * perBlock;
}

int16_t PdxStore(const std::string& path, const PdxTable& table, const char* password,
                 const std::string& indexPath) {
  // Work names of this process alone: two companions creating one new table
  // never write the same work file.
  const std::string suffix = "." + std::to_string(PlatCurrentPid()) + ".tmp";
  const std::string work = path + suffix;
  const std::string indexWork = indexPath + suffix;
  const bool keyed = table.mKeyFields > 0 && !indexPath.empty();
  uint32_t error = 0;
  auto discard = [&](int16_t status) {
    PlatDeleteFile(work.c_str(), &error);
    if (keyed) PlatDeleteFile(indexWork.c_str(), &error);
    return status;
  };
  PlatDeleteFile(work.c_str(), &error);
  {
    bool failed = false;
    DocPtr doc = NewDoc(&failed);
    if (!doc) return kPdxGeneralError;
    size_t n = table.mColumns.size();
    pxfield_t* fields = Fields(doc.get(), table.mColumns, n);
    if (!fields) return kPdxGeneralError;
    int type = table.mKeyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB;
    if (PX_create_file(doc.get(), fields, static_cast<int>(n), work.c_str(), type) < 0)
      return discard(kPdxGeneralError);
    if (table.mKeyFields > 0) PX_set_value(doc.get(), "numprimkeys", static_cast<float>(table.mKeyFields));
    if (password && *password) PX_set_parameter(doc.get(), "password", password);
    for (const std::string& r : table.mRecords) {
      std::string copy = r;
      if (PX_put_record(doc.get(), copy.data()) < 0) failed = true;
    }
    if (keyed && !failed) {
      PlatDeleteFile(indexWork.c_str(), &error);
      DocPtr index = NewDoc(&failed);
      pxfield_t* keys = index ? Fields(index.get(), table.mColumns, static_cast<size_t>(table.mKeyFields)) : nullptr;
      if (!keys || PX_create_file(index.get(), keys, table.mKeyFields, indexWork.c_str(), pxfFileTypPrimIndex) < 0 ||
          PX_write_primary_index(doc.get(), index.get()) < 0)
        failed = true;
    }
    doc.reset();
    if (failed) return discard(kPdxGeneralError);
  }
  if (keyed && !IndexFits(work, indexWork, table)) return discard(kPdxTableFull);
  if (PdxCheckFile(work) != 0) return discard(kPdxGeneralError);
  // The table first: a crash before the index's rename leaves the new table
  // beside the old index file. The table still opens (it is read without its
  // index), and the next change of its key writes the index anew.
  if (!PlatRenameFile(work.c_str(), path.c_str(), &error)) return discard(kPdxGeneralError);
  if (keyed && !PlatRenameFile(indexWork.c_str(), indexPath.c_str(), &error)) return discard(kPdxGeneralError);
  return 0;
}

int16_t PdxSortByKey(PdxTable* table, int keyFields) {
  size_t keySize = 0;
  for (int i = 0; i < keyFields; ++i) keySize += static_cast<size_t>(table->mColumns[static_cast<size_t>(i)].mLength);
  auto less = [keySize](const std::string& a, const std::string& b) { return memcmp(a.data(), b.data(), keySize) < 0; };
  std::stable_sort(table->mRecords.begin(), table->mRecords.end(), less);
  for (size_t i = 1; i < table->mRecords.size(); ++i)
    if (memcmp(table->mRecords[i - 1].data(), table->mRecords[i].data(), keySize) == 0) return kPdxKeyViolation;
  return 0;
}

uint32_t PdxPasswordChecksum(const std::string& path, const std::string& password) {
  if (PdxCheckFile(path) != 0) return 0;
  bool failed = false;
  DocPtr doc = NewDoc(&failed);
  if (!doc || PX_open_file(doc.get(), path.c_str()) < 0) return 0;
  // pxlib computes the checksum when a password is set on an open table;
  // the table is only read, so nothing of it is written back.
  PX_set_parameter(doc.get(), "password", password.c_str());
  return static_cast<uint32_t>(doc->px_head->px_encryption);
}

std::string PdxTypeText(const PdxColumn& c) {
  switch (c.mType) {
    case pxfAlpha:
      return "A" + std::to_string(c.mLength);
    case pxfNumber:
      return "N";
    case pxfCurrency:
      return "$";
    case pxfShort:
      return "S";
    case pxfDate:
      return "D";
    case pxfMemoBLOb:
      return "M" + std::to_string(c.mLength - 10);
    case pxfFmtMemoBLOb:
      return "F" + std::to_string(c.mLength - 10);
    case pxfBLOb:
      return "B";
    case pxfOLE:
      return "O";
    case pxfGraphic:
      return "G";
    default:
      return "?";
  }
}

bool PdxColumnFromType(const std::string& text, PdxColumn* out) {
  if (text == "N") {
    out->mType = pxfNumber;
    out->mLength = 8;
    return true;
  }
  if (text == "S") {
    out->mType = pxfShort;
    out->mLength = 2;
    return true;
  }
  if (text == "D") {
    out->mType = pxfDate;
    out->mLength = 4;
    return true;
  }
  if (text.size() < 2 || text.size() > 4 || text[0] != 'A' || text[1] == '0') return false;
  int width = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    width = width * 10 + (text[i] - '0');
  }
  if (width < 1 || width > 255) return false;
  out->mType = pxfAlpha;
  out->mLength = width;
  return true;
}
