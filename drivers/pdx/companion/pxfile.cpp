// tavpdx16: records read and changed in place (see pxfile.h).
#include "drivers/pdx/companion/pxfile.h"

#include "drivers/pdx/companion/pxindex.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "drivers/pdx/companion/bytes.h"
#include <map>
#include <thread>

#include "platform/platform.h"

namespace {

uint16_t Le16(const uint8_t* p) { return PdxLe16(p); }
void Put16(uint8_t* p, uint32_t v) { PdxPut16(p, v); }
void Put32(uint8_t* p, uint32_t v) { PdxPut32(p, v); }
void Put64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Header words a change keeps current, as pxlib writes them.
constexpr size_t kHeadRecords = 0x06;
constexpr size_t kHeadUsedBlocks = 0x0A;
constexpr size_t kHeadFileBlocks = 0x0C;
constexpr size_t kHeadFirstBlock = 0x0E;
constexpr size_t kHeadLastBlock = 0x10;
constexpr size_t kHeadMaxBlocks = 0x3A;
constexpr size_t kHeadChangeCount = 0x2D;   // a byte the engine counts changes in
constexpr size_t kHeadChangeCount4 = 0x70;  // its 16-bit counter of the long header
constexpr size_t kShortHeader = 0x58;
constexpr size_t kLongHeader = 0x78;

// Date fields hold days from 1 January of year 1; pxlib's day numbers
// start 1721425 days earlier.
constexpr long kDayOffset = 1721425;

// How long a change or read waits for another one to end.
constexpr auto kLockWait = std::chrono::seconds(10);

constexpr char kJournalMagic[8] = {'T', 'A', 'V', 'J', 'R', 'N', 'L', '2'};

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

int16_t WriteFailure(uint32_t error) { return error == 112 ? kPdxDiskFull : kPdxGeneralError; }

bool ReadAt(PlatFile* f, uint64_t at, void* out, size_t n) {
  uint32_t error = 0, got = 0;
  return f->Seek(static_cast<int64_t>(at), 0, nullptr, &error) &&
         f->Read(out, static_cast<uint32_t>(n), &got, &error) && got == n;
}

bool WriteAt(PlatFile* f, uint64_t at, const void* p, size_t n, uint32_t* error) {
  return f->Seek(static_cast<int64_t>(at), 0, nullptr, error) && f->Write(p, static_cast<uint32_t>(n), error);
}

}  // namespace

// --- values ------------------------------------------------------------------

bool PdxDayNumber(int year, int month, int day, double* out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  long sdn = PX_GregorianToSdn(year, month, day);
  int y = 0, m = 0, d = 0;
  PX_SdnToGregorian(sdn, &y, &m, &d);
  if (sdn <= 0 || y != year || m != month || d != day) return false;
  *out = static_cast<double>(sdn - kDayOffset);
  return true;
}

void PdxCalendarDate(double dayNumber, int* year, int* month, int* day) {
  PX_SdnToGregorian(static_cast<long>(dayNumber) + kDayOffset, year, month, day);
}

PdxValue PdxDecodeField(uint8_t type, const uint8_t* p, size_t length) {
  PdxValue v;
  switch (type) {
    case pxfAlpha: {
      size_t n = 0;
      while (n < length && p[n] != 0) ++n;
      if (n == 0) return v;
      v.mNull = false;
      v.mText.assign(reinterpret_cast<const char*>(p), n);
      return v;
    }
    case pxfShort: {
      uint16_t raw = static_cast<uint16_t>((p[0] << 8) | p[1]);
      if (raw == 0) return v;
      v.mNull = false;
      v.mNumber = static_cast<int16_t>(raw ^ 0x8000u);
      return v;
    }
    case pxfDate:
    case pxfLong:
    case pxfAutoInc: {
      uint32_t raw = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | p[3];
      if (raw == 0) return v;
      v.mNull = false;
      v.mNumber = static_cast<int32_t>(raw ^ 0x80000000u);
      return v;
    }
    case pxfNumber:
    case pxfCurrency: {
      uint64_t raw = 0;
      for (int i = 0; i < 8; ++i) raw = (raw << 8) | p[i];
      if (raw == 0) return v;
      // Positive values carry the sign bit set, negative ones all bits turned.
      raw = (raw & (uint64_t{1} << 63)) ? raw & ~(uint64_t{1} << 63) : ~raw;
      memcpy(&v.mNumber, &raw, 8);
      v.mNull = false;
      return v;
    }
    default:
      // BLOBs: NULL when neither the record nor the BLOB file holds a byte.
      for (size_t i = 0; i < length; ++i)
        if (p[i] != 0) v.mNull = false;
      return v;
  }
}

bool PdxEncodeField(uint8_t type, const PdxValue& value, uint8_t* p, size_t length) {
  memset(p, 0, length);
  if (value.mNull) return true;
  switch (type) {
    case pxfAlpha: {
      // Trailing blanks carry nothing: stored without them, equal texts are
      // equal bytes and keys sort as their texts.
      size_t n = value.mText.size();
      while (n > 0 && value.mText[n - 1] == ' ') --n;
      if (n > length) return false;
      memcpy(p, value.mText.data(), n);
      return true;
    }
    case pxfShort: {
      // -32768 would be stored as the NULL bytes.
      if (!(value.mNumber >= -32767 && value.mNumber <= 32767) || value.mNumber != std::floor(value.mNumber))
        return false;
      uint16_t raw = static_cast<uint16_t>(static_cast<int16_t>(value.mNumber)) ^ 0x8000u;
      p[0] = static_cast<uint8_t>(raw >> 8);
      p[1] = static_cast<uint8_t>(raw);
      return true;
    }
    case pxfDate: {
      if (!(value.mNumber >= 1 && value.mNumber <= 3652059)) return false;
      uint32_t raw = static_cast<uint32_t>(static_cast<int32_t>(value.mNumber)) ^ 0x80000000u;
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(raw >> (24 - 8 * i));
      return true;
    }
    case pxfNumber:
    case pxfCurrency: {
      if (!std::isfinite(value.mNumber)) return false;
      double d = value.mNumber == 0 ? 0.0 : value.mNumber;  // no negative zero
      uint64_t raw = 0;
      memcpy(&raw, &d, 8);
      raw = (raw & (uint64_t{1} << 63)) ? ~raw : raw | (uint64_t{1} << 63);
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(raw >> (56 - 8 * i));
      return true;
    }
    default:
      return false;
  }
}

// --- blocks and changes --------------------------------------------------------

// A data block as a change holds it.
struct PdxFile::Image {
  uint32_t mNumber = 0;
  uint32_t mNext = 0;
  uint32_t mPrev = 0;
  std::string mRecords;
  bool mDirty = false;
};

// One change: the blocks it touches, the header words it sets, and then the
// journaled write of all of them.
class PdxFile::Change {
 public:
  explicit Change(PdxFile* file) : mFile(file), mBlocks(file->mBlocks), mLayout(file->mLayout) {}

  std::vector<Block>& List() { return mBlocks; }
  // As PdxFile's, on the blocks as this change has them.
  int16_t Seek(const uint8_t* key, bool after, Pos* out, bool* found);
  int16_t Insert(const std::string& record);
  int16_t Remove(Pos pos);

  int16_t Load(uint32_t number, Image** out) {
    auto it = mImages.find(number);
    if (it == mImages.end()) {
      Image image;
      image.mNumber = number;
      std::string raw;
      int16_t status = mFile->ReadBlock(number, &raw);
      if (status != 0) return status;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data());
      image.mNext = Le16(b);
      image.mPrev = Le16(b + 2);
      int16_t add = static_cast<int16_t>(Le16(b + 4));
      uint32_t count = add < 0 ? 0 : static_cast<uint32_t>(add) / mLayout.mRecordSize + 1;
      if (count > mLayout.mPerBlock) return kPdxCorrupt;
      image.mRecords.assign(raw, kPdxBlockHead, static_cast<size_t>(count) * mLayout.mRecordSize);
      it = mImages.emplace(number, std::move(image)).first;
    }
    *out = &it->second;
    return 0;
  }

  // A new block: one of the file's blocks out of the chain, else one more.
  int16_t Allocate(Image** out) {
    std::vector<bool> used(mLayout.mFileBlocks + 1, false);
    for (const Block& b : mBlocks) used[b.mNumber] = true;
    for (const auto& [n, image] : mImages) used[n] = true;
    uint32_t number = 0;
    for (uint32_t n = 1; n <= mLayout.mFileBlocks && number == 0; ++n)
      if (!used[n]) number = n;
    if (number == 0) {
      if (mLayout.mFileBlocks >= 0xFFFF) return kPdxTableFull;
      number = ++mLayout.mFileBlocks;
    }
    Image image;
    image.mNumber = number;
    image.mDirty = true;
    *out = &mImages.emplace(number, std::move(image)).first->second;
    return 0;
  }

  // Links block `image` into the chain after list entry `index` (-1: first).
  int16_t LinkAfter(ptrdiff_t index, Image* image) {
    Image* before = nullptr;
    Image* after = nullptr;
    int16_t status = 0;
    if (index >= 0 && (status = Load(mBlocks[static_cast<size_t>(index)].mNumber, &before)) != 0) return status;
    size_t next = static_cast<size_t>(index + 1);
    if (next < mBlocks.size() && (status = Load(mBlocks[next].mNumber, &after)) != 0) return status;
    image->mPrev = before ? before->mNumber : 0;
    image->mNext = after ? after->mNumber : 0;
    if (before) {
      before->mNext = image->mNumber;
      before->mDirty = true;
    }
    if (after) {
      after->mPrev = image->mNumber;
      after->mDirty = true;
    }
    Block entry;
    entry.mNumber = image->mNumber;
    mBlocks.insert(mBlocks.begin() + static_cast<ptrdiff_t>(next), entry);
    return 0;
  }

  // Takes list entry `index` (emptied) out of the chain.
  int16_t Unlink(size_t index) {
    Image* before = nullptr;
    Image* after = nullptr;
    int16_t status = 0;
    if (index > 0 && (status = Load(mBlocks[index - 1].mNumber, &before)) != 0) return status;
    if (index + 1 < mBlocks.size() && (status = Load(mBlocks[index + 1].mNumber, &after)) != 0) return status;
    if (before) {
      before->mNext = after ? after->mNumber : 0;
      before->mDirty = true;
    }
    if (after) {
      after->mPrev = before ? before->mNumber : 0;
      after->mDirty = true;
    }
    mImages.erase(mBlocks[index].mNumber);
    mBlocks.erase(mBlocks.begin() + static_cast<ptrdiff_t>(index));
    return 0;
  }

  // Puts list entry `index` in step with its image (count, first key).
  void Sync(size_t index) {
    Image& image = mImages[mBlocks[index].mNumber];
    image.mDirty = true;
    mBlocks[index].mCount = static_cast<uint32_t>(image.mRecords.size() / mLayout.mRecordSize);
    mBlocks[index].mFirstKey = image.mRecords.substr(0, mFile->mKeySize);
  }

  void AddRecords(int delta) { mLayout.mRecords = static_cast<uint32_t>(static_cast<int64_t>(mLayout.mRecords) + delta); }

  // The journal, then the table and its index: every region the change
  // writes.
  int16_t Commit() {
    std::vector<PdxIndexFile::Region> regions;
    const PdxLayout& l = mLayout;
    for (auto& [number, image] : mImages) {
      if (!image.mDirty) continue;
      std::string block(l.mBlockSize, '\0');
      uint8_t* b = reinterpret_cast<uint8_t*>(block.data());
      uint32_t count = static_cast<uint32_t>(image.mRecords.size() / l.mRecordSize);
      Put16(b, image.mNext);
      Put16(b + 2, image.mPrev);
      Put16(b + 4, static_cast<uint16_t>(static_cast<int32_t>(count) * static_cast<int32_t>(l.mRecordSize) -
                                         static_cast<int32_t>(l.mRecordSize)));
      memcpy(b + kPdxBlockHead, image.mRecords.data(), image.mRecords.size());
      if (l.mEncryption != 0) {
        std::string plain = block;
        PdxEncryptBlock(l, number, reinterpret_cast<const uint8_t*>(plain.data()), b, block.size());
      }
      regions.push_back({l.mHeaderSize + static_cast<uint64_t>(number - 1) * l.mBlockSize, std::move(block)});
    }
    std::vector<uint8_t> header = mFile->mHeader;
    uint8_t* h = header.data();
    Put32(h + kHeadRecords, l.mRecords);
    Put16(h + kHeadFileBlocks, l.mFileBlocks);
    Put16(h + kHeadUsedBlocks, l.mFileBlocks);
    Put16(h + kHeadMaxBlocks, l.mFileBlocks);
    Put16(h + kHeadFirstBlock, mBlocks.empty() ? 0 : mBlocks.front().mNumber);
    Put16(h + kHeadLastBlock, mBlocks.empty() ? 0 : mBlocks.back().mNumber);
    h[kHeadChangeCount] = static_cast<uint8_t>(h[kHeadChangeCount] + 1);
    if (header.size() >= kLongHeader) Put16(h + kHeadChangeCount4, Le16(h + kHeadChangeCount4) + 1u);
    // The header first: a reader that finds it as before knows that no
    // block of the table has changed yet.
    regions.insert(regions.begin(), {0, std::string(header.begin(), header.end())});
    // A keyed table keeps within what its primary index can cover.
    if (mFile->mKeySize > 0 && l.mFileBlocks > mFile->mLayout.mFileBlocks &&
        !PdxIndexFits(l.mFileBlocks, kPdxIndexBlockSize, mFile->mKeySize))
      return kPdxTableFull;
    PdxIndexFile* index = mFile->mIndex.get();
    std::vector<PdxIndexFile::Region> indexRegions;
    uint64_t indexSize = 0;
    PlatFile px;
    uint32_t error = 0;
    int64_t oldIndexSize = 0;
    if (index) {
      int16_t status = index->Plan(mFile->mBlocks, mBlocks, &indexRegions, &indexSize);
      if (status != 0) return status;
      if (!px.Open(index->Path().c_str(), kPlatOpenWrite | kPlatOpenCreate, &error) ||
          !px.Size(&oldIndexSize, &error))
        return kPdxGeneralError;
    }

    // The journal: for each file, its old size (so that what a change adds
    // at the end goes again) and the old bytes of every region inside it.
    PlatFile* f = &mFile->mFile;
    int64_t oldSize = 0;
    if (!f->Size(&oldSize, &error)) return kPdxGeneralError;
    std::string journal(kJournalMagic, sizeof kJournalMagic);
    std::vector<PdxIndexFile::Region> olds, indexOlds;
    auto section = [&](PlatFile* file, const std::string& path, int64_t size,
                       const std::vector<PdxIndexFile::Region>& written, std::vector<PdxIndexFile::Region>* saved) {
      Put64(&journal, path.size());
      journal += path;
      Put64(&journal, static_cast<uint64_t>(size));
      std::string body;
      uint64_t count = 0;
      for (const PdxIndexFile::Region& r : written) {
        if (r.mAt >= static_cast<uint64_t>(size)) continue;
        size_t n = static_cast<size_t>(std::min<uint64_t>(r.mBytes.size(), static_cast<uint64_t>(size) - r.mAt));
        PdxIndexFile::Region old{r.mAt, std::string(n, '\0')};
        if (!ReadAt(file, r.mAt, old.mBytes.data(), n)) return false;
        Put64(&body, r.mAt);
        Put64(&body, n);
        body += old.mBytes;
        ++count;
        saved->push_back(std::move(old));
      }
      Put64(&journal, count);
      journal += body;
      return true;
    };
    // The table's own section names no path.
    if (!section(f, std::string(), oldSize, regions, &olds)) return kPdxGeneralError;
    if (index && !section(&px, index->Path(), oldIndexSize, indexRegions, &indexOlds)) return kPdxGeneralError;
    Put64(&journal, Fnv(reinterpret_cast<const uint8_t*>(journal.data()), journal.size()));
    {
      PlatFile j;
      if (!j.Open(mFile->mJournal.c_str(), kPlatOpenWrite | kPlatOpenCreate, &error) ||
          !j.Write(journal.data(), static_cast<uint32_t>(journal.size()), &error) || !j.Sync(&error)) {
        j.Close();
        PlatDeleteFile(mFile->mJournal.c_str(), &error);
        return WriteFailure(error);
      }
    }
    auto writeAll = [&](PlatFile* file, const std::vector<PdxIndexFile::Region>& list) {
      for (const PdxIndexFile::Region& r : list)
        if (!WriteAt(file, r.mAt, r.mBytes.data(), r.mBytes.size(), &error)) return false;
      return true;
    };
    bool written = writeAll(f, regions) && (!index || writeAll(&px, indexRegions));
    if (written && index && indexSize < static_cast<uint64_t>(oldIndexSize))
      written = px.Truncate(static_cast<int64_t>(indexSize), &error);
    if (written && !f->Sync(&error)) written = false;
    if (written && index && !px.Sync(&error)) written = false;
    if (!written) {
      // Back to the old bytes at once; should that fail too, the journal
      // stays and the next reader or writer finishes the roll-back.
      // The header last: while a block is not back, readers see the change
      // and look for the journal.
      uint32_t failure = error;
      std::vector<PdxIndexFile::Region> reversed(olds.rbegin(), olds.rend());
      bool back = writeAll(f, reversed) && f->Truncate(oldSize, &error) && f->Sync(&error);
      if (index) back = back && writeAll(&px, indexOlds) && px.Truncate(oldIndexSize, &error) && px.Sync(&error);
      if (back) PlatDeleteFile(mFile->mJournal.c_str(), &error);
      if (index) index->Forget();
      return WriteFailure(failure);
    }
    PlatDeleteFile(mFile->mJournal.c_str(), &error);
    // The change is the file's now.
    if (index) index->Accept();
    mFile->mHeader = header;
    mFile->mLayout = mLayout;
    mFile->mBlocks = std::move(mBlocks);
    mFile->mStamp.assign(header.begin(), header.end());
    mFile->mCachedNumber = 0;
    ++mFile->mChanges;
    return 0;
  }

 private:
  PdxFile* mFile;
  std::vector<Block> mBlocks;
  PdxLayout mLayout;
  std::map<uint32_t, Image> mImages;
};

// --- the file -------------------------------------------------------------------

PdxFile::PdxFile() = default;
PdxFile::~PdxFile() = default;

void PdxFile::KeepIndex(const std::string& px, const std::vector<PdxColumn>& keys) {
  // An index kept already stays with what it knows.
  if (mIndex && mIndex->Path() == px) return;
  mIndex = std::make_unique<PdxIndexFile>();
  mIndex->Setup(mPath, px, keys);
}

bool PdxFile::Identity(int64_t* size, int64_t* time) {
  uint32_t error = 0;
  return mFile.IsOpen() && mFile.Size(size, &error) && mFile.LastWriteTime(time, &error);
}

int16_t PdxFile::Open(const std::string& db) {
  Close();
  mPath = db;
  mJournal = db.substr(0, db.size() - 3) + ".tavj";
  uint32_t error = 0;
  if (!mFile.Open(db.c_str(), kPlatOpenWrite, &error) && !mFile.Open(db.c_str(), 0, &error)) return kPdxNotFound;
  int16_t status = BeginRead();
  if (status == 0) End();
  return status;
}

void PdxFile::Close() {
  if (mLocked) End();
  mFile.Close();
  mBlocks.clear();
  mStamp.clear();
  mCachedNumber = 0;
}

int16_t PdxFile::Lock(bool exclusive) {
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  uint32_t error = 0;
  for (;;) {
    bool ok = exclusive ? mFile.TryLock(kPdxChangeLock, 1, &error) : mFile.TryLockShared(kPdxChangeLock, 1, &error);
    if (ok) break;
    if (error != kPlatErrLockViolation || std::chrono::steady_clock::now() > until) return kPdxLockTimeout;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  mLocked = true;
  mExclusive = exclusive;
  return 0;
}

void PdxFile::End() {
  if (!mLocked) return;
  uint32_t error = 0;
  mFile.Unlock(kPdxChangeLock, 1, &error);
  mLocked = false;
}

bool PdxFile::ReadStamp(std::string* stamp) {
  uint8_t head[kLongHeader];
  uint32_t error = 0, got = 0;
  if (!mFile.Seek(0, 0, nullptr, &error) || !mFile.Read(head, sizeof head, &got, &error)) return false;
  stamp->assign(reinterpret_cast<const char*>(head), got);
  return true;
}

bool PdxFile::Peek() {
  if (mLocked || mStamp.empty()) return false;
  std::string stamp;
  return ReadStamp(&stamp) && stamp == mStamp;
}

int16_t PdxFile::Hold() {
  if (mLocked) return 0;
  int16_t status = Lock(false);
  if (status != 0) return status;
  std::string stamp;
  if (!ReadStamp(&stamp) || stamp != mStamp) {
    End();
    return kPdxChanged;
  }
  return 0;
}

int16_t PdxFile::BeginRead() {
  int16_t status = Lock(false);
  if (status != 0) return status;
  // A change writes the header first: while it is as this file last read
  // it, no change touched the table, and a journal that a dead writer left
  // has nothing to put back yet.
  std::string stamp;
  if (!mStamp.empty() && ReadStamp(&stamp) && stamp == mStamp) return 0;
  PlatFileInfo info;
  uint32_t error = 0;
  if (PlatStat(mJournal.c_str(), &info, &error)) {
    // A writer died: the roll-back needs the byte exclusive.
    End();
    if ((status = BeginChange()) != 0) return status;
    End();
    if ((status = Lock(false)) != 0) return status;
  }
  if ((status = Refresh()) != 0) End();
  return status;
}

int16_t PdxFile::BeginChange() {
  int16_t status = Lock(true);
  if (status != 0) return status;
  if ((status = Recover()) != 0 || (status = Refresh()) != 0) End();
  return status;
}

int16_t PdxFile::Recover() {
  PlatFile j;
  uint32_t error = 0;
  if (!j.Open(mJournal.c_str(), 0, &error)) return 0;
  int64_t size = 0;
  std::string journal;
  if (j.Size(&size, &error) && size > 0 && size < (int64_t{1} << 30)) {
    journal.resize(static_cast<size_t>(size));
    uint32_t got = 0;
    if (!j.Read(journal.data(), static_cast<uint32_t>(size), &got, &error) || got != journal.size()) journal.clear();
  }
  j.Close();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(journal.data());
  const size_t n = journal.size();
  // A journal cut short or damaged was never finished: its change never
  // touched the table.
  const bool sums = n >= sizeof kJournalMagic + 8 && Le64(p + n - 8) == Fnv(p, n - 8);
  // The journal of an earlier build: the table's section alone, its old size
  // and regions without a count.
  if (sums && memcmp(p, kJournalMagic, sizeof kJournalMagic - 1) == 0 && p[sizeof kJournalMagic - 1] == '1' &&
      n >= sizeof kJournalMagic + 16) {
    size_t at = sizeof kJournalMagic;
    const uint64_t oldSize = Le64(p + at);
    at += 8;
    while (at + 16 <= n - 8) {
      uint64_t offset = Le64(p + at), length = Le64(p + at + 8);
      at += 16;
      if (length > n - 8 - at) return kPdxCorrupt;
      if (!WriteAt(&mFile, offset, p + at, static_cast<size_t>(length), &error)) return WriteFailure(error);
      at += static_cast<size_t>(length);
    }
    if (!mFile.Truncate(static_cast<int64_t>(oldSize), &error) || !mFile.Sync(&error)) return WriteFailure(error);
  }
  const bool whole = sums && memcmp(p, kJournalMagic, sizeof kJournalMagic) == 0;
  if (whole) {
    // Sections {path length, path ("" the table), old size, region count,
    // regions {offset, length, bytes}} up to the checksum.
    size_t at = sizeof kJournalMagic;
    const size_t end = n - 8;
    auto word = [&](uint64_t* v) {
      if (end - at < 8) return false;
      *v = Le64(p + at);
      at += 8;
      return true;
    };
    while (at < end) {
      uint64_t pathLength = 0, oldSize = 0, count = 0;
      if (!word(&pathLength) || pathLength > end - at) return kPdxCorrupt;
      const std::string path(reinterpret_cast<const char*>(p + at), static_cast<size_t>(pathLength));
      at += static_cast<size_t>(pathLength);
      if (!word(&oldSize) || !word(&count)) return kPdxCorrupt;
      PlatFile other;
      PlatFile* file = &mFile;
      if (!path.empty()) {
        if (!other.Open(path.c_str(), kPlatOpenWrite | kPlatOpenCreate, &error)) return WriteFailure(error);
        file = &other;
      }
      // The table's header goes back last: while a block is not back,
      // readers see the change and look for this journal.
      const uint8_t* head = nullptr;
      uint64_t headLength = 0;
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset = 0, length = 0;
        if (!word(&offset) || !word(&length) || length > end - at) return kPdxCorrupt;
        if (offset == 0 && path.empty()) {
          head = p + at;
          headLength = length;
        } else if (!WriteAt(file, offset, p + at, static_cast<size_t>(length), &error)) {
          return WriteFailure(error);
        }
        at += static_cast<size_t>(length);
      }
      if (head && !WriteAt(file, 0, head, static_cast<size_t>(headLength), &error)) return WriteFailure(error);
      if (!file->Truncate(static_cast<int64_t>(oldSize), &error) || !file->Sync(&error)) return WriteFailure(error);
    }
  }
  if (mIndex) mIndex->Forget();
  if (!PlatDeleteFile(mJournal.c_str(), &error) && error != kPlatErrFileNotFound) return kPdxGeneralError;
  mStamp.clear();
  return 0;
}

int16_t PdxFile::Refresh() {
  std::string stamp;
  if (!ReadStamp(&stamp)) return kPdxCorrupt;
  if (!mStamp.empty() && stamp == mStamp) return 0;
  // Another change (or the first look): check the table again and take its
  // chain with each block's first key.
  PdxLayout layout;
  int16_t status = PdxCheckOpenFile(&mFile, &layout);
  if (status != 0) return status == kPdxNotFound ? kPdxCorrupt : status;
  uint32_t keySize = 0;
  for (uint32_t i = 0; i < layout.mKeyFields; ++i) keySize += layout.mFields[i].mLength;
  const size_t fieldInfo = layout.mVersionId >= 5 ? kLongHeader : kShortHeader;
  std::vector<uint8_t> header(fieldInfo);
  if (!ReadAt(&mFile, 0, header.data(), header.size())) return kPdxCorrupt;
  std::vector<Block> blocks;
  const size_t headBytes = (kPdxBlockHead + keySize + kPdxCryptChunk - 1) / kPdxCryptChunk * kPdxCryptChunk;
  auto read = [&](uint32_t block, uint8_t* to, size_t n) {
    return ReadAt(&mFile, layout.mHeaderSize + static_cast<uint64_t>(block - 1) * layout.mBlockSize, to, n);
  };
  auto visit = [&](uint32_t block, const uint8_t* bh, uint32_t records) {
    Block b;
    b.mNumber = block;
    b.mCount = records;
    b.mFirstKey.assign(reinterpret_cast<const char*>(bh + kPdxBlockHead), keySize);
    blocks.push_back(std::move(b));
    return true;
  };
  if ((status = PdxWalkChain(layout, read, visit, headBytes)) != 0) return status;
  // A keyed table's blocks go up by their first keys along the chain; a
  // damaged key byte would send a seek past records that are there.
  for (size_t i = 1; keySize > 0 && i < blocks.size(); ++i)
    if (memcmp(blocks[i - 1].mFirstKey.data(), blocks[i].mFirstKey.data(), keySize) >= 0) return kPdxCorrupt;
  mLayout = std::move(layout);
  mKeySize = keySize;
  mHeader = std::move(header);
  mBlocks = std::move(blocks);
  mStamp = std::move(stamp);
  mCachedNumber = 0;
  // Another writer's change: its index is read again before the next one.
  if (mIndex) mIndex->Forget();
  return 0;
}

int16_t PdxFile::ReadBlock(uint32_t number, std::string* out) {
  if (mCachedNumber != number || mCachedStamp != mStamp) {
    mCachedNumber = 0;
    mCached.resize(mLayout.mBlockSize);
    if (!ReadAt(&mFile, mLayout.mHeaderSize + static_cast<uint64_t>(number - 1) * mLayout.mBlockSize, mCached.data(),
                mCached.size()))
      return kPdxCorrupt;
    if (mLayout.mEncryption != 0) {
      std::string plain(mCached.size(), '\0');
      PdxDecryptBlock(mLayout, number, reinterpret_cast<const uint8_t*>(mCached.data()),
                      reinterpret_cast<uint8_t*>(plain.data()), plain.size());
      mCached.swap(plain);
    }
    if (!KeysInOrder(number, reinterpret_cast<const uint8_t*>(mCached.data()))) return kPdxCorrupt;
    mCachedNumber = number;
    mCachedStamp = mStamp;
  }
  if (out) *out = mCached;
  return 0;
}

bool PdxFile::KeysInOrder(uint32_t number, const uint8_t* raw) const {
  if (mKeySize == 0) return true;
  size_t index = 0;
  while (index < mBlocks.size() && mBlocks[index].mNumber != number) ++index;
  if (index == mBlocks.size()) return true;  // a block out of the chain
  const int16_t add = static_cast<int16_t>(Le16(raw + 4));
  const uint32_t count = add < 0 ? 0 : static_cast<uint32_t>(add) / mLayout.mRecordSize + 1;
  if (count == 0 || count > mLayout.mPerBlock) return true;  // the count's own check answers
  // Within the block each key above the one before, the first the one the
  // chain walk took, the last below the next block's first.
  const uint8_t* r = raw + kPdxBlockHead;
  const size_t rs = mLayout.mRecordSize;
  if (memcmp(r, mBlocks[index].mFirstKey.data(), mKeySize) != 0) return false;
  for (uint32_t i = 1; i < count; ++i)
    if (memcmp(r + (i - 1) * rs, r + i * rs, mKeySize) >= 0) return false;
  return index + 1 == mBlocks.size() ||
         memcmp(r + (count - 1) * rs, mBlocks[index + 1].mFirstKey.data(), mKeySize) < 0;
}

int16_t PdxFile::Records(size_t index, const uint8_t** records) {
  const Block& b = mBlocks[index];
  if (mCachedNumber != b.mNumber || mCachedStamp != mStamp) {
    // A peek reads a block only under the change byte.
    int16_t held = Hold();
    if (held != 0) return held;
    int16_t status = ReadBlock(b.mNumber, nullptr);
    if (status != 0) return status;
  }
  // The chain walk fixed each block's count; a block read since must agree.
  const uint8_t* h = reinterpret_cast<const uint8_t*>(mCached.data());
  int16_t add = static_cast<int16_t>(Le16(h + 4));
  if (add < 0 || static_cast<uint32_t>(add) / mLayout.mRecordSize + 1 != b.mCount) return kPdxCorrupt;
  *records = h + kPdxBlockHead;
  return 0;
}

namespace {

// The first record of a chain whose key (its first `keyLength` bytes) is not
// below `key` (`after`: above it). recordsOf(index, &records) gives the
// records of list entry `index`.
template <typename RecordsOf>
int16_t SeekIn(const std::vector<PdxFile::Block>& list, uint32_t recordSize, const RecordsOf& recordsOf,
               const uint8_t* key, size_t keyLength, bool after, PdxFile::Pos* out, bool* found) {
  *found = false;
  if (list.empty()) return 0;
  auto goesBefore = [&](const uint8_t* a) {
    int c = memcmp(a, key, keyLength);
    return after ? c <= 0 : c < 0;
  };
  // The last block whose first key goes before the key: the record looked
  // for is in it or starts the next one.
  size_t lo = 0, hi = list.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (goesBefore(reinterpret_cast<const uint8_t*>(list[mid].mFirstKey.data())))
      lo = mid + 1;
    else
      hi = mid;
  }
  size_t index = lo == 0 ? 0 : lo - 1;
  const uint8_t* records = nullptr;
  int16_t status = recordsOf(index, &records);
  if (status != 0) return status;
  uint32_t a = 0, b = list[index].mCount;
  while (a < b) {
    uint32_t mid = (a + b) / 2;
    if (goesBefore(records + static_cast<size_t>(mid) * recordSize))
      a = mid + 1;
    else
      b = mid;
  }
  PdxFile::Pos pos{index, a};
  if (a == list[index].mCount) {
    if (index + 1 == list.size()) return 0;
    pos = PdxFile::Pos{index + 1, 0};
  }
  *out = pos;
  *found = true;
  return 0;
}

}  // namespace

int16_t PdxFile::Seek(const uint8_t* key, size_t keyLength, bool after, Pos* out, bool* found) {
  auto recordsOf = [this](size_t index, const uint8_t** records) { return Records(index, records); };
  return SeekIn(mBlocks, mLayout.mRecordSize, recordsOf, key, keyLength, after, out, found);
}

bool PdxFile::Next(Pos* pos) const {
  if (pos->mIndex >= mBlocks.size()) return false;
  if (pos->mSlot + 1 < mBlocks[pos->mIndex].mCount) {
    ++pos->mSlot;
    return true;
  }
  if (pos->mIndex + 1 >= mBlocks.size()) return false;
  *pos = Pos{pos->mIndex + 1, 0};
  return true;
}

int16_t PdxFile::Change::Seek(const uint8_t* key, bool after, Pos* out, bool* found) {
  auto recordsOf = [this](size_t index, const uint8_t** records) {
    Image* image = nullptr;
    int16_t status = Load(mBlocks[index].mNumber, &image);
    if (status == 0) *records = reinterpret_cast<const uint8_t*>(image->mRecords.data());
    return status;
  };
  return SeekIn(mBlocks, mLayout.mRecordSize, recordsOf, key, mFile->mKeySize, after, out, found);
}

int16_t PdxFile::Change::Insert(const std::string& record) {
  const uint32_t rs = mLayout.mRecordSize;
  const uint32_t keySize = mFile->mKeySize;
  size_t index = 0;
  uint32_t slot = 0;
  int16_t status = 0;
  if (mBlocks.empty()) {
    Image* image = nullptr;
    if ((status = Allocate(&image)) != 0 || (status = LinkAfter(-1, image)) != 0) return status;
  } else if (keySize == 0) {
    index = mBlocks.size() - 1;
    slot = mBlocks[index].mCount;
  } else {
    Pos pos;
    bool found = false;
    if ((status = Seek(reinterpret_cast<const uint8_t*>(record.data()), false, &pos, &found)) != 0) return status;
    if (found) {
      Image* at = nullptr;
      if ((status = Load(mBlocks[pos.mIndex].mNumber, &at)) != 0) return status;
      if (memcmp(at->mRecords.data() + static_cast<size_t>(pos.mSlot) * rs, record.data(), keySize) == 0)
        return kPdxKeyViolation;
      index = pos.mIndex;
      slot = pos.mSlot;
      // Between two blocks: the end of the earlier one.
      if (slot == 0 && index > 0) slot = mBlocks[--index].mCount;
    } else {
      index = mBlocks.size() - 1;
      slot = mBlocks[index].mCount;
    }
  }
  Image* image = nullptr;
  if ((status = Load(mBlocks[index].mNumber, &image)) != 0) return status;
  if (image->mRecords.size() / rs >= mLayout.mPerBlock) {
    // Full: an unkeyed table goes on in a new block; a keyed one splits the
    // block in two halves and the record goes to its side.
    Image* fresh = nullptr;
    if ((status = Allocate(&fresh)) != 0) return status;
    const uint32_t freshNumber = fresh->mNumber;
    if ((status = LinkAfter(static_cast<ptrdiff_t>(index), fresh)) != 0) return status;
    Image* full = nullptr;
    Load(mBlocks[index].mNumber, &full);
    Load(freshNumber, &fresh);
    if (keySize == 0) {
      ++index;
      slot = 0;
      image = fresh;
    } else {
      const uint32_t half = mLayout.mPerBlock / 2;
      fresh->mRecords = full->mRecords.substr(static_cast<size_t>(half) * rs);
      full->mRecords.resize(static_cast<size_t>(half) * rs);
      Sync(index);
      Sync(index + 1);
      if (slot > half) {
        ++index;
        slot -= half;
        image = fresh;
      } else {
        image = full;
      }
    }
  }
  image->mRecords.insert(static_cast<size_t>(slot) * rs, record);
  Sync(index);
  AddRecords(1);
  return 0;
}

int16_t PdxFile::Change::Remove(Pos pos) {
  Image* image = nullptr;
  int16_t status = Load(mBlocks[pos.mIndex].mNumber, &image);
  if (status != 0) return status;
  image->mRecords.erase(static_cast<size_t>(pos.mSlot) * mLayout.mRecordSize, mLayout.mRecordSize);
  // An empty block leaves the chain: pxlib would count it as a full one.
  if (image->mRecords.empty()) {
    if ((status = Unlink(pos.mIndex)) != 0) return status;
  } else {
    Sync(pos.mIndex);
  }
  AddRecords(-1);
  return 0;
}

int16_t PdxFile::Insert(const std::string& record) {
  Change change(this);
  int16_t status = change.Insert(record);
  return status != 0 ? status : change.Commit();
}

int16_t PdxFile::Replace(Pos pos, const std::string& record) {
  const uint32_t rs = mLayout.mRecordSize;
  Change change(this);
  Image* image = nullptr;
  int16_t status = change.Load(mBlocks[pos.mIndex].mNumber, &image);
  if (status != 0) return status;
  const char* old = image->mRecords.data() + static_cast<size_t>(pos.mSlot) * rs;
  if (mKeySize > 0 && memcmp(old, record.data(), mKeySize) != 0) {
    // A new key moves the record to its place in key order: out and in
    // again, in one change.
    if ((status = change.Remove(pos)) != 0 || (status = change.Insert(record)) != 0) return status;
    return change.Commit();
  }
  image->mRecords.replace(static_cast<size_t>(pos.mSlot) * rs, rs, record);
  change.Sync(pos.mIndex);
  return change.Commit();
}

int16_t PdxFile::Remove(Pos pos) {
  Change change(this);
  int16_t status = change.Remove(pos);
  return status != 0 ? status : change.Commit();
}
