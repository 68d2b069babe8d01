// tavpdx16: Paradox tables on pxlib (see pxtable.h).
#include "drivers/pdx/companion/pxtable.h"

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxindex.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself

// pxlib's block ciphers, exported by the library but not declared in its
// header: `size` bytes (a multiple of 256) of data block `block` (1-based)
// with the table's key.
void px_decrypt_db_block(unsigned char* in, unsigned char* out, unsigned long key, unsigned long size,
                         unsigned long block);
void px_encrypt_db_block(unsigned char* in, unsigned char* out, unsigned long key, unsigned long size,
                         unsigned long block);
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/fault.h"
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
constexpr uint32_t kLongHeaderKeyMark = 0xFF00FF00u;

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

int16_t PdxReadLayout(const uint8_t* head, size_t headSize, uint64_t fileSize, PdxLayout* out) {
  if (headSize < kShortHeader || fileSize < kShortHeader) return kPdxCorrupt;
  PdxLayout l;
  l.mRecordSize = Le16(head + kRecordSize);
  l.mHeaderSize = Le16(head + kHeaderSize);
  l.mFileType = head[kFileType];
  const uint8_t blockKb = head[kBlockKb];
  l.mRecords = Le32(head + kRecordCount);
  l.mFileBlocks = Le16(head + kFileBlocks);
  l.mFirstBlock = Le16(head + kFirstBlock);
  l.mLastBlock = Le16(head + kLastBlock);
  const uint32_t fields = Le16(head + kFieldCount);
  l.mKeyFields = Le16(head + kKeyFields);
  l.mVersionId = head[kVersion];

  if (l.mFileType != pxfFileTypIndexDB && l.mFileType != pxfFileTypNonIndexDB) return kPdxCorrupt;
  if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 && blockKb != 32)
    return kPdxCorrupt;
  // Version bytes 3 to 12 name the known versions; pxlib reads the others
  // as a version without the long header, at another field offset.
  if (l.mVersionId < 3 || l.mVersionId > 12) return kPdxCorrupt;
  l.mBlockSize = blockKb * 1024u;
  if (fields == 0 || fields > 255 || l.mKeyFields > fields) return kPdxCorrupt;
  if (l.mRecordSize == 0 || l.mRecordSize > l.mBlockSize - kPdxBlockHead) return kPdxCorrupt;
  // Versions from 4.0 on (version byte 5) have the long header.
  const bool longHeader = l.mVersionId >= 5;
  const size_t fieldInfo = longHeader ? kLongHeader : kShortHeader;
  if (fieldInfo + 2 * fields > l.mHeaderSize || l.mHeaderSize > headSize || l.mHeaderSize > fileSize)
    return kPdxCorrupt;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < fields; ++i) {
    uint8_t type = head[fieldInfo + 2 * i];
    uint8_t length = head[fieldInfo + 2 * i + 1];
    // A BCD field's header gives its decimal places; it takes 17 bytes.
    if (type == pxfBCD) {
      if (length > 32) return kPdxCorrupt;
      length = 17;
    }
    if (!FieldLengthFits(type, length)) return kPdxCorrupt;
    l.mFields.push_back({type, length});
    sum += length;
  }
  if (sum != l.mRecordSize) return kPdxCorrupt;
  const uint64_t end = static_cast<uint64_t>(l.mHeaderSize) + static_cast<uint64_t>(l.mFileBlocks) * l.mBlockSize;
  // pxlib computes block offsets in 32 bits.
  if (end > fileSize || end > INT32_MAX) return kPdxCorrupt;
  if (l.mFirstBlock > l.mFileBlocks || l.mLastBlock > l.mFileBlocks) return kPdxCorrupt;
  l.mPerBlock = (l.mBlockSize - kPdxBlockHead) / l.mRecordSize;
  if (static_cast<uint64_t>(l.mRecords) > static_cast<uint64_t>(l.mFileBlocks) * l.mPerBlock) return kPdxCorrupt;
  // The key as pxlib takes it: the word at 0x25, unless that holds the mark
  // of a long header's key, which then is the word at 0x5C. Without a long
  // header pxlib would read that word from memory it never filled.
  l.mEncryption = Le32(head + kOldEncryption);
  if (l.mEncryption == kLongHeaderKeyMark) {
    if (!longHeader) return kPdxCorrupt;
    l.mEncryption = Le32(head + kEncryption);
  }
  *out = std::move(l);
  return 0;
}

void PdxDecryptBlock(const PdxLayout& layout, uint32_t block, const uint8_t* in, uint8_t* out, size_t size) {
  px_decrypt_db_block(const_cast<uint8_t*>(in), out, layout.mEncryption, size, block);
}

void PdxEncryptBlock(const PdxLayout& layout, uint32_t block, const uint8_t* in, uint8_t* out, size_t size) {
  px_encrypt_db_block(const_cast<uint8_t*>(in), out, layout.mEncryption, size, block);
}

int16_t PdxWalkChain(const PdxLayout& l, const PdxBlockReader& readBlock, const PdxBlockVisitor& visit,
                     size_t headBytes) {
  // From the first block: each block once and within the file, its record
  // count within the block and above zero (pxlib counts an empty block as
  // a full one), the counts adding up to the header's. An encrypted table's
  // block heads are read as pxlib reads them, decrypted.
  uint64_t seen = 0;
  uint32_t block = l.mFirstBlock;
  uint32_t steps = 0;
  if (headBytes % kPdxCryptChunk != 0 || headBytes == 0 || headBytes > l.mBlockSize) return kPdxCorrupt;
  std::vector<uint8_t> raw(headBytes), plain(headBytes);
  while (block != 0) {
    if (block > l.mFileBlocks || ++steps > l.mFileBlocks) return kPdxCorrupt;
    if (!readBlock(block, raw.data(), raw.size())) return kPdxCorrupt;
    const uint8_t* bh = raw.data();
    if (l.mEncryption != 0) {
      PdxDecryptBlock(l, block, raw.data(), plain.data(), plain.size());
      bh = plain.data();
    }
    int16_t addSize = static_cast<int16_t>(Le16(bh + 4));
    if (addSize < 0 || static_cast<uint32_t>(addSize) % l.mRecordSize != 0) return kPdxCorrupt;
    uint32_t n = static_cast<uint32_t>(addSize) / l.mRecordSize + 1;
    if (n > l.mPerBlock) return kPdxCorrupt;
    seen += n;
    if (visit && !visit(block, bh, n)) return kPdxCorrupt;
    block = Le16(bh);
  }
  if (seen != l.mRecords) return kPdxCorrupt;
  return 0;
}

int16_t PdxCheckHeader(const uint8_t* head, size_t headSize, uint64_t fileSize, const PdxBlockReader& readBlock) {
  PdxLayout layout;
  int16_t status = PdxReadLayout(head, headSize, fileSize, &layout);
  return status != 0 ? status : PdxWalkChain(layout, readBlock, nullptr);
}

int16_t PdxCheckFile(const std::string& path) {
  PlatFile file;
  uint32_t error = 0;
  if (!file.Open(path.c_str(), 0, &error)) return kPdxNotFound;
  return PdxCheckOpenFile(&file, nullptr);
}

int16_t PdxCheckOpenFile(PlatFile* file, PdxLayout* out) {
  uint32_t error = 0;
  int64_t size = 0;
  if (!file->Size(&size, &error) || !file->Seek(0, 0, nullptr, &error)) return kPdxNotFound;
  // The header size is a 16-bit field: 64 KB always hold the whole header.
  std::string head(static_cast<size_t>(size < 65536 ? size : 65536), '\0');
  uint32_t got = 0;
  if (!head.empty() && (!file->Read(head.data(), static_cast<uint32_t>(head.size()), &got, &error) ||
                        got != head.size()))
    return kPdxNotFound;
  PdxLayout layout;
  int16_t status = PdxReadLayout(reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                                 static_cast<uint64_t>(size), &layout);
  if (status != 0) return status;
  auto read = [&](uint32_t block, uint8_t* to, size_t n) {
    int64_t at = static_cast<int64_t>(layout.mHeaderSize) + static_cast<int64_t>(block - 1) * layout.mBlockSize;
    return file->Seek(at, 0, nullptr, &error) && file->Read(to, static_cast<uint32_t>(n), &got, &error) &&
           got == n;
  };
  if ((status = PdxWalkChain(layout, read, nullptr)) != 0) return status;
  if (out) *out = std::move(layout);
  return 0;
}

int16_t PdxLoad(const std::string& path, PdxTable* out, bool records) {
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
    c.mDecimals = f[i].px_fdc;
    out->mColumns.push_back(std::move(c));
  }
  out->mKeyFields = h->px_primarykeyfields;
  out->mEncryption = static_cast<uint32_t>(h->px_encryption);
  out->mVersion = h->px_fileversion;
  int count = records ? PX_get_num_records(doc.get()) : 0;
  int size = PX_get_recordsize(doc.get());
  std::string buffer(static_cast<size_t>(size), '\0');
  for (int i = 0; i < count; ++i) {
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
    fields[i].px_fdc = columns[i].mDecimals;
  }
  return fields;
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
    // The header names the table, not its work file.
    PX_set_tablename(doc.get(), path.substr(path.rfind('/') + 1).c_str());
    if (table.mKeyFields > 0) PX_set_value(doc.get(), "numprimkeys", static_cast<float>(table.mKeyFields));
    if (password && *password) PX_set_parameter(doc.get(), "password", password);
    for (const std::string& r : table.mRecords) {
      std::string copy = r;
      if (PX_put_record(doc.get(), copy.data()) < 0) failed = true;
    }
    doc.reset();
    if (failed) return discard(kPdxGeneralError);
  }
  if (PdxCheckFile(work) != 0) return discard(kPdxGeneralError);
  if (keyed) {
    // The index of the records as written, from the work table's chain.
    PdxFile written;
    std::string image;
    int16_t status = written.Open(work);
    if (status == 0) {
      PdxIndexFile index;
      index.Setup(work, indexPath,
                  std::vector<PdxColumn>(table.mColumns.begin(), table.mColumns.begin() + table.mKeyFields));
      status = index.Image(written.Blocks(), &image);
    }
    written.Close();
    if (status != 0) return discard(status == kPdxTableFull ? kPdxTableFull : kPdxGeneralError);
    PlatFile out;
    if (!out.Open(indexWork.c_str(), kPlatOpenWrite | kPlatOpenCreate, &error) ||
        !out.Write(image.data(), static_cast<uint32_t>(image.size()), &error) || !out.Sync(&error))
      return discard(kPdxGeneralError);
  }
  PlatFaultPoint("pdx-store-work-written");
  // The table first: a crash before the index's rename leaves the new table
  // beside the old index file. The table still opens, and its next change
  // finds the index stale and writes it anew.
  if (!PlatRenameFile(work.c_str(), path.c_str(), &error)) return discard(kPdxGeneralError);
  if (keyed && !PlatRenameFile(indexWork.c_str(), indexPath.c_str(), &error)) return discard(kPdxGeneralError);
  return 0;
}

int16_t PdxIndexTemplate(const std::vector<PdxColumn>& keys, const std::string& work, const std::string& name,
                         std::string* header) {
  uint32_t error = 0;
  PlatDeleteFile(work.c_str(), &error);
  bool failed = false;
  {
    DocPtr index = NewDoc(&failed);
    pxfield_t* fields = index ? Fields(index.get(), keys, keys.size()) : nullptr;
    if (!fields ||
        PX_create_file(index.get(), fields, static_cast<int>(keys.size()), work.c_str(), pxfFileTypPrimIndex) < 0)
      failed = true;
    else
      PX_set_tablename(index.get(), name.c_str());
  }
  PlatFile file;
  int64_t size = 0;
  uint32_t got = 0;
  if (!failed && file.Open(work.c_str(), 0, &error) && file.Size(&size, &error) && size > 0 && size <= 65536) {
    header->assign(static_cast<size_t>(size), '\0');
    if (!file.Read(header->data(), static_cast<uint32_t>(size), &got, &error) || got != size) failed = true;
  } else {
    failed = true;
  }
  PlatFaultPoint("pdx-index-work-written");
  file.Close();
  PlatDeleteFile(work.c_str(), &error);
  return failed ? kPdxGeneralError : 0;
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
    // Types the record forms have no place for: their own letters, so that
    // the driver can name them.
    case pxfLong:
      return "I";
    case pxfLogical:
      return "L";
    case pxfTime:
      return "T";
    case pxfTimestamp:
      return "@";
    case pxfAutoInc:
      return "+";
    case pxfBytes:
      return "Y";
    case pxfBCD:
      return "#";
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

// --- BLOB files -------------------------------------------------------------------

extern "C" void px_decrypt_mb_block(unsigned char* in, unsigned char* out, unsigned long key, unsigned long size);

PdxBlobFile::PdxBlobFile() = default;
PdxBlobFile::~PdxBlobFile() = default;

int16_t PdxBlobFile::Open(const std::string& db, const std::string& mb) {
  mMb.Close();
  mOpen = false;
  uint32_t error = 0;
  int64_t size = 0;
  PlatFile table;
  PdxLayout layout;
  if (!table.Open(db.c_str(), 0, &error) || PdxCheckOpenFile(&table, &layout) != 0) return kPdxBlobCorrupt;
  if (!mMb.Open(mb.c_str(), 0, &error) || !mMb.Size(&size, &error) || size <= 0) return kPdxBlobCorrupt;
  mSize = static_cast<uint64_t>(size);
  // The BLOB file is encrypted with the table's key.
  mKey = layout.mEncryption;
  mOpen = true;
  return 0;
}

bool PdxBlobFile::ReadMb(uint64_t at, uint8_t* out, size_t n) {
  // pxlib decrypts whole chunks around what it reads: so is it read here,
  // and an encrypted file must hold them whole.
  const uint64_t chunk = mKey != 0 ? kPdxCryptChunk : 1;
  const uint64_t from = at / chunk * chunk;
  const uint64_t to = (at + n + chunk - 1) / chunk * chunk;
  if (to > mSize) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(to - from)), plain(raw.size());
  uint32_t error = 0, got = 0;
  if (!mMb.Seek(static_cast<int64_t>(from), 0, nullptr, &error) ||
      !mMb.Read(raw.data(), static_cast<uint32_t>(raw.size()), &got, &error) || got != raw.size())
    return false;
  if (mKey != 0) {
    px_decrypt_mb_block(raw.data(), plain.data(), mKey, raw.size());
    raw.swap(plain);
  }
  memcpy(out, raw.data() + (at - from), n);
  return true;
}

int16_t PdxBlobFile::Read(uint8_t type, const uint8_t* field, size_t length, std::string* out) {
  out->clear();
  if (length < kPdxBlobTail) return kPdxBlobCorrupt;
  const size_t leader = length - kPdxBlobTail;
  const uint8_t* tail = field + leader;
  const uint32_t place = Le32(tail);
  const uint32_t stored = Le32(tail + 4);
  // A graphic's length counts 8 bytes of its own head in the BLOB file.
  const bool graphic = type == pxfGraphic;
  if (stored == 0) return 0;
  if (graphic && stored <= 8) return kPdxBlobCorrupt;
  const uint64_t size = graphic ? stored - 8u : stored;
  if (size > INT32_MAX) return kPdxBlobCorrupt;
  if (size <= leader) {
    out->assign(reinterpret_cast<const char*>(field), static_cast<size_t>(size));
    return 0;
  }
  const uint64_t block = place & 0xFFFFFF00u;
  const uint32_t entry = place & 0xFFu;
  if (block == 0 || !IsOpen()) return kPdxBlobCorrupt;
  // The block must agree with the field: a block of one BLOB (type 2) holds
  // its length after the type and the block count, the data after a head
  // of 9 bytes; a block of small ones (type 3) a table of 64 entries of
  // {data offset / 16, length / 16 + 1, modification number, length % 16}.
  // A graphic's data starts with 8 bytes of its own head.
  uint8_t head[12];
  if (!ReadMb(block, head, 3)) return kPdxBlobCorrupt;
  uint64_t dataAt = 0;
  if (head[0] == 2) {
    if (entry != 0xFF || !ReadMb(block, head, 9) || Le32(head + 3) != stored) return kPdxBlobCorrupt;
    dataAt = block + 9;
  } else if (head[0] == 3) {
    uint8_t e[5];
    if (entry >= 64 || !ReadMb(block + 12 + 5 * static_cast<uint64_t>(entry), e, 5)) return kPdxBlobCorrupt;
    if (e[1] == 0 || static_cast<uint64_t>(e[1] - 1) * 16 + e[4] != stored) return kPdxBlobCorrupt;
    dataAt = block + 16 * static_cast<uint64_t>(e[0]);
  } else {
    return kPdxBlobCorrupt;
  }
  if (graphic) dataAt += 8;
  if (dataAt + size > mSize) return kPdxBlobCorrupt;
  out->resize(static_cast<size_t>(size));
  return ReadMb(dataAt, reinterpret_cast<uint8_t*>(out->data()), out->size()) ? 0 : kPdxBlobCorrupt;
}
