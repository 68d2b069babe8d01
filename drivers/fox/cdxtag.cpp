// FoxPro driver: the operations a table uses on one .cdx tag: opening an
// index file and the tags of a compound file, keys of records, range seeks,
// key changes, and PACK's empty-and-refill (reset, bulk build).
#include <cstring>
#include <memory>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"

namespace {

constexpr uint32_t kPage = uint32_t(kTavCdxPageSize);

// The key length a tag header must state for `expr`: 8 for numeric and date
// keys, else the bytes of an encoded character key.
int32_t ExpectedKeyLength(const CTavFoxIndexExpr& expr) {
  return expr.IsNumericKey() ? 8 : expr.KeyByteSize();
}

// Numeric and date tags pad with 0x00 (an entry's trailing zero bytes are
// its trail count); character tags with the expression's pad byte.
uint8_t PadByteOf(const CTavFoxIndexExpr& expr) { return expr.IsNumericKey() ? 0x00 : expr.KeyPadByte(); }

[[noreturn]] void BadArguments() {
  TavThrow(kTavErrBadArguments, 0, nullptr);
  // Callers run inside a TRY level, so the throw above always unwinds.
  throw TavException{kTavErrBadArguments};
}

// Owns a TavAlloc'd block.
struct BlockDeleter {
  void operator()(void* p) const noexcept { TavFree(p); }
};

// The text of a header's collation field (at most 8 bytes, NUL-terminated
// or ending at the descending flag), converted from the table's set.
void ReadCollation(const uint8_t* header, const CTavCharSet* charSet, CTavUcStr* out) {
  char text[9];
  int32_t n = 0;
  while (n < 8 && header[kTavCdxHdrCollation + n] != 0) {
    text[n] = char(header[kTavCdxHdrCollation + n]);
    ++n;
  }
  text[n] = 0;
  if (n == 0) {
    out->Empty();
  } else {
    out->Assign(text, charSet);
  }
}

// Compiles the key expression stored for a tag: `text` of `length` bytes
// (up to its first NUL) in the table's set. Answers the new expression.
CTavFoxIndexExpr* CompileStored(const uint8_t* text, int32_t length, const CTavFoxColumnList* columns,
                                int32_t openFlags, const CTavCharSet* charSet, const CTavUcStr& collation) {
  char narrow[kTavCdxPageSize + 1];
  int32_t n = 0;
  while (n < length && text[n] != 0) {
    narrow[n] = char(text[n]);
    ++n;
  }
  narrow[n] = 0;
  CTavUcStr expression;
  if (n > 0) expression.Assign(narrow, charSet);
  std::unique_ptr<CTavFoxIndexExpr> expr(new CTavFoxIndexExpr);
  expr->Compile(expression, columns, openFlags, charSet, collation);
  return expr.release();
}

// The key expression text of a compact tag whose header page is `header`,
// read from its expression page at `exprPage`.
CTavFoxIndexExpr* CompileCompact(CTavCdxTag& reader, const uint8_t* header, uint32_t exprPage,
                                 const CTavFoxColumnList* columns, int32_t openFlags,
                                 const CTavCharSet* charSet, const CTavUcStr& collation) {
  const uint32_t start = TavCdxGet16(header + kTavCdxHdrExprStart);
  const uint32_t length = TavCdxGet16(header + kTavCdxHdrExprLength);
  if (start + length > kPage) reader.Corrupted();
  reader.CheckPage(exprPage);
  uint8_t page[kTavCdxPageSize];
  reader.ReadPage(page, exprPage);
  return CompileStored(page + start, int32_t(length), columns, openFlags, charSet, collation);
}

// An empty compact root leaf with the default widths.
void FillEmptyRootLeaf(uint8_t* page) {
  std::memset(page, 0, kTavCdxPageSize);
  TavCdxPut16(page + kTavCdxNodeAttributes, kTavCdxAttrRoot | kTavCdxAttrLeaf);
  TavCdxPut32(page + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(page + kTavCdxNodeRight, kTavCdxNoPage);
  TavCdxPut16(page + kTavCdxLeafFree, kTavCdxLeafArea);
  TavCdxWriteLayout(page, TavCdxDefaultLayout());
}

// Marks a whole file's tags fatal through their owner.
void MarkFatal(CTavCdxTag& tag) { tag.mOwner->mStatus |= kTavCdxFatal; }

// --- The compact bulk build ---------------------------------------------------------
//
// Leaves are filled left to right in memory and written when they close; the
// open node of every interior level is kept in memory until the end. Pages
// come from the end of the file in the order the format's bulk build takes
// them, so built files have a fixed layout. The root keeps its page: when
// the first leaf closes with rows still to come, the leaf moves to a page at
// the end of the file and the root page becomes an interior root.
class BulkBuilder {
 public:
  // Leaves get the bulk widths for `widthCount` keys (the number of rows, or
  // the highest record number when that is larger).
  BulkBuilder(CTavCdxTag& tag, uint32_t widthCount)
      : mTag(tag),
        mKeyLength(tag.mKeyLength),
        mLayout(TavCdxBulkLayout(widthCount, tag.mKeyLength)),
        mCapacity(kTavCdxNodeArea / (tag.mKeyLength + 8)),
        mEnd(tag.mOwner->mEndOfFile),
        mLeafPage(tag.mRoot) {
    mLeaf.Reset(mKeyLength, tag.mPadByte);
  }

  // Appends (key of mKeyLength bytes, padded; recNo). REQUIRES: keys come in
  // ascending (key, record number) order.
  void Add(const uint8_t* key, uint32_t recNo) {
    if (mLeaf.Count() > 0 && kTavCdxLeafArea - mLeafBytes < mLayout.mEntryBytes + mKeyLength)
      CloseLeaf(false);
    const int32_t i = mLeaf.Count();
    mLeaf.Insert(i, key, mKeyLength, recNo);
    // The codec's own measure, so that a leaf is filled exactly as far as
    // its encoding allows: the cost of the new key after its predecessor.
    if (i == 0) {
      mLeafBytes = mLeaf.EncodedSize(mLayout, 0, 1);
    } else {
      mLeafBytes += mLeaf.EncodedSize(mLayout, i - 1, 2) - mLeaf.EncodedSize(mLayout, i - 1, 1);
    }
  }

  // Closes the last leaf, completes the right edge of every level and
  // writes the open nodes. Answers the new end of file.
  uint32_t Finish() {
    CloseLeaf(true);
    // The separators of the right edge were made when their nodes were
    // opened: each gets the highest entry of its child now.
    for (int32_t k = 0; k + 1 < mLevelCount; ++k) {
      Level& child = mLevels[k];
      Level& parent = mLevels[k + 1];
      std::memcpy(EntryAt(parent, parent.mCount - 1), EntryAt(child, child.mCount - 1),
                  size_t(mKeyLength) + 4);
    }
    for (int32_t k = 0; k < mLevelCount; ++k) WriteLevel(mLevels[k], k == mLevelCount - 1, kTavCdxNoPage);
    return mEnd;
  }

 private:
  struct Level {
    uint8_t mData[kTavCdxPageSize];
    uint32_t mPage;
    uint32_t mLeft;
    int32_t mCount;
  };

  uint8_t* EntryAt(Level& level, int32_t i) {
    return level.mData + kTavCdxNodeEntries + i * (mKeyLength + 8);
  }

  void Append(Level& level, const uint8_t* key, uint32_t recNo, uint32_t child) {
    uint8_t* entry = EntryAt(level, level.mCount);
    std::memcpy(entry, key, size_t(mKeyLength));
    TavCdxPut32BE(entry + mKeyLength, recNo);
    TavCdxPut32BE(entry + mKeyLength + 4, child);
    level.mCount += 1;
  }

  void StartLevel(Level& level, uint32_t page, uint32_t left) {
    std::memset(level.mData, 0, sizeof level.mData);
    level.mPage = page;
    level.mLeft = left;
    level.mCount = 0;
  }

  void WriteLevel(Level& level, bool root, uint32_t right) {
    uint8_t* data = level.mData;
    TavCdxPut16(data + kTavCdxNodeAttributes, root ? kTavCdxAttrRoot : 0);
    TavCdxPut16(data + kTavCdxNodeCount, uint32_t(level.mCount));
    TavCdxPut32(data + kTavCdxNodeLeft, root ? kTavCdxNoPage : level.mLeft);
    TavCdxPut32(data + kTavCdxNodeRight, root ? kTavCdxNoPage : right);
    mTag.WritePage(data, level.mPage);
  }

  uint32_t TakePage() {
    const uint32_t page = mEnd;
    if (mEnd > 0xFFFFFFFFu - 2 * kPage) mTag.Corrupted();  // the file's offsets are 32-bit
    mEnd += kPage;
    return page;
  }

  void CloseLeaf(bool last) {
    const bool root = mLevelCount == 0;
    uint32_t right = kTavCdxNoPage;
    if (!last) {
      if (root) {
        // The root page becomes an empty interior root above the leaf.
        mLeafPage = TakePage();
        StartLevel(mLevels[0], mTag.mRoot, kTavCdxNoPage);
        mLevelCount = 1;
      }
      right = TakePage();
    }
    const bool stillRoot = mLevelCount == 0;
    uint8_t page[kTavCdxPageSize];
    std::memset(page, 0, sizeof page);
    TavCdxPut16(page + kTavCdxNodeAttributes, stillRoot ? (kTavCdxAttrRoot | kTavCdxAttrLeaf) : kTavCdxAttrLeaf);
    TavCdxPut32(page + kTavCdxNodeLeft, stillRoot ? kTavCdxNoPage : mLeafLeft);
    TavCdxPut32(page + kTavCdxNodeRight, right);
    if (!mLeaf.Encode(page, mLayout, 0, mLeaf.Count())) mTag.Corrupted();
    mTag.WritePage(page, mLeafPage);
    const int32_t count = mLeaf.Count();
    if (!stillRoot && count > 0) {
      // The key buffer is reused by the next leaf: keep the separator aside.
      uint8_t key[kTavCdxMaxKeyLength];
      std::memcpy(key, mLeaf.Key(count - 1), size_t(mKeyLength));
      const uint32_t recNo = mLeaf.RecNo(count - 1);
      const uint32_t leafPage = mLeafPage;
      if (!last) NextLeaf(right);
      AddSeparator(0, key, recNo, leafPage);
    } else if (!last) {
      NextLeaf(right);
    }
  }

  void NextLeaf(uint32_t page) {
    mLeafLeft = mLeafPage;
    mLeafPage = page;
    mLeaf.Reset(mKeyLength, mTag.mPadByte);
    mLeafBytes = 0;
  }

  // Appends the separator (key, recNo, child) to the open node of level k,
  // closing that node when it is full.
  void AddSeparator(int32_t k, const uint8_t* key, uint32_t recNo, uint32_t child) {
    Level& level = mLevels[k];
    if (level.mCount < mCapacity) {
      Append(level, key, recNo, child);
      return;
    }
    uint32_t next;
    if (k == mLevelCount - 1) {
      // A full root: it moves to the end of the file under a new root that
      // keeps the root page, with the next node of its level beside it.
      if (mLevelCount >= kTavCdxMaxDepth) mTag.Corrupted();
      const uint32_t moved = TakePage();
      next = TakePage();
      Level& root = mLevels[k + 1];
      StartLevel(root, mTag.mRoot, kTavCdxNoPage);
      const uint8_t* last = EntryAt(level, level.mCount - 1);
      Append(root, last, TavCdxGet32BE(last + mKeyLength), moved);
      Append(root, key, recNo, next);
      mLevelCount += 1;
      level.mPage = moved;
    } else {
      // The parent's entry for this node gets its final highest key; the
      // next node of this level is announced to the parent at once.
      Level& parent = mLevels[k + 1];
      uint8_t* entry = EntryAt(parent, parent.mCount - 1);
      std::memcpy(entry, EntryAt(level, level.mCount - 1), size_t(mKeyLength) + 4);
      TavCdxPut32BE(entry + mKeyLength + 4, level.mPage);
      next = TakePage();
      AddSeparator(k + 1, key, recNo, next);
    }
    WriteLevel(level, false, next);
    StartLevel(level, next, level.mPage);
    Append(level, key, recNo, child);
  }

  CTavCdxTag& mTag;
  const int32_t mKeyLength;
  const TavCdxLeafLayout mLayout;
  const int32_t mCapacity;
  uint32_t mEnd;
  CTavCdxLeafKeys mLeaf;
  int32_t mLeafBytes = 0;
  uint32_t mLeafPage;
  uint32_t mLeafLeft = kTavCdxNoPage;
  Level mLevels[kTavCdxMaxDepth];
  int32_t mLevelCount = 0;  // interior levels; the last is the root
};

// Reads the row list's key of the current row into `key` (padded to the
// key length) and its record number.
void ReadRow(CTavCdxTag& tag, CTavRowList& rows, bool numeric, CTavBit& bits, CTavDouble& number,
             CTavInteger& recNo, uint8_t* key, uint32_t* outRecNo) {
  const int32_t length = tag.mKeyLength;
  if (numeric) {
    double value = 0;
    if (!rows.GetValue(0, &number) || !number.GetDouble(&value)) BadArguments();
    TavCdxNumericKey(value, key);
  } else {
    if (!rows.GetValue(0, &bits)) BadArguments();
    const int32_t bitCount = bits.DisplayLength();
    if (bitCount < 0 || bitCount > length * 8 || bitCount % 8 != 0) BadArguments();
    int32_t got = 0;
    std::memset(key, tag.mPadByte, size_t(length));
    if (bitCount > 0 && !bits.GetBinary(key, bitCount, &got)) BadArguments();
    if (got != bitCount) BadArguments();
  }
  int32_t r = 0;
  if (!rows.GetValue(1, &recNo) || !recNo.GetLong(&r) || r < 1) BadArguments();
  *outRecNo = uint32_t(r);
}

}  // namespace

// --- Opening ---------------------------------------------------------------------------

int CTavCdxTag::Open(const CTavUcStr& path, const CTavFoxColumnList* columns, int32_t openFlags,
                     const CTavCharSet* charSet) {
  return TavTry(
      [&] {
        if (mFile || mFileName) BadArguments();
        const int32_t nameLength = path.MbLength(static_cast<const CTavCharSet*>(nullptr));
        mFileName = static_cast<char*>(TavAlloc(uint32_t(nameLength) + 1));
        path.ToMb(mFileName, nameLength + 1);
        mFileName[nameLength] = 0;
        mFileNameLength = nameLength;
        if (!TavFileExists(path)) TavFoxRaiseDiag(kTavFoxDiagCdx, 6, "Index file not found : %s", mFileName);

        mFile = new CTavFile;
        const bool writable = TavFileWritable(path);
        mFile->Open(path, writable ? kTavFileReadWrite : kTavFileRead);
        mOwner = this;
        mStatus = 0;
        const int32_t size = mFile->Size();
        if (size < kTavCdxPageSize) Corrupted();
        // A partial page at the end is no page: new pages go in its place.
        mEndOfFile = uint32_t(size) & ~(kPage - 1);

        uint8_t header[kTavCdxPageSize];
        ReadPage(header, 0);
        const int32_t options = header[kTavCdxHdrOptions];
        mRoot = TavCdxGet32(header + kTavCdxHdrRoot);
        mKeyLength = int32_t(TavCdxGet16(header + kTavCdxHdrKeyLength));
        mCounter = TavCdxGet32BE(header + kTavCdxHdrCounter);
        mOptions = options;  // the free list's link offset depends on it
        mFreeHead = FreeHeadOf(header + kTavCdxHdrFreeHead);
        if (mKeyLength < 1 || mKeyLength > kTavCdxMaxKeyLength) Corrupted();
        CheckPage(mRoot);
        if (mFreeHead != 0 && mFreeHead != kTavCdxNoPage) CheckPage(mFreeHead);
        mOptions = options;
        if (IsDirectory()) {
          // Tag names: blanks pad them to the 10-byte field.
          if (!IsCompact() || mKeyLength != kTavCdxTagNameLength) Corrupted();
          mCollation.Empty();
          mPadByte = 0x20;
        } else {
          ReadCollation(header, charSet, &mCollation);
          if (IsCompact()) {
            mKeyExpr = CompileCompact(*this, header, kPage, columns, openFlags, charSet, mCollation);
          } else {
            mKeyExpr = CompileStored(header + kTavCdxHdrPlainExpr, kTavCdxHdrCollation - kTavCdxHdrPlainExpr,
                                     columns, openFlags, charSet, mCollation);
          }
          if (ExpectedKeyLength(*mKeyExpr) != mKeyLength) Corrupted();
          mPadByte = PadByteOf(*mKeyExpr);
        }
        mOpenFlags = openFlags;
        mCharSet = charSet;
        if (openFlags & kTavCdxOpenShared) mStatus |= kTavCdxShared;
        if (writable) mStatus |= kTavCdxWritable;
        return 1;
      },
      [&](TavConditionCode code) {
        if (mFile) {
          mFile->Close();
          delete mFile;
          mFile = nullptr;
        }
        TavFree(mFileName);
        mFileName = nullptr;
        mFileNameLength = 0;
        delete mKeyExpr;
        mKeyExpr = nullptr;
        mCollation.Empty();
        mOptions = 0;
        mStatus = 0;
        mRoot = kTavCdxNoPage;
        return TavRethrow(code);
      });
}

int32_t CTavCdxTag::OpenTags(const CTavFoxColumnList* columns, CTavCdxTag** chain) {
  // Tags made so far, from the last directory entry back; the array holds
  // every entry a leaf can have.
  CTavCdxTag* made[kTavCdxLeafArea / 3 + 1] = {};
  int32_t madeCount = 0;
  return TavTry(
      [&]() -> int32_t {
        if (!IsDirectory() || !chain) BadArguments();
        uint8_t page[kTavCdxPageSize];
        ReadPage(page, mRoot);
        if (TavCdxGet16(page + kTavCdxNodeCount) == 0) return 0;
        if (TavCdxGet16(page + kTavCdxNodeAttributes) != (kTavCdxAttrRoot | kTavCdxAttrLeaf))
          TavFoxRaiseDiag(kTavFoxDiagCdx, 8, "Too many tags");
        CTavCdxLeafKeys names;
        if (!names.Decode(page, mKeyLength, mPadByte)) Corrupted();
        const int32_t count = names.Count();
        for (int32_t i = 0; i < count; ++i)
          for (int32_t j = 0; j < i; ++j)
            if (names.RecNo(i) == names.RecNo(j)) Corrupted();  // two names, one tag

        CTavCdxTag* next = this;
        for (int32_t i = count - 1; i >= 0; --i) {
          const uint32_t header = names.RecNo(i);
          CheckPage(header);
          CTavCdxTag* tag = new CTavCdxTag;
          // Owned through the directory from here on: the destructor of a
          // member releases its owner.
          tag->mOptions = kTavCdxOptCompound | kTavCdxOptCompact;
          tag->mOwner = this;
          tag->mFile = mFile;
          mRefCount += 1;
          made[madeCount++] = tag;
          tag->mOrdinal = madeCount;
          tag->mEndOfFile = mEndOfFile;
          tag->mFreeHead = mFreeHead;
          tag->mStatus = 0;
          tag->mOpenFlags = mOpenFlags;
          tag->mCharSet = mCharSet;

          uint8_t head[kTavCdxPageSize];
          ReadPage(head, header);
          const int32_t options = head[kTavCdxHdrOptions];
          // A member is a compact tag of a compound file, never a directory.
          if (!(options & kTavCdxOptCompact) || !(options & kTavCdxOptCompound) || (options & kTavCdxOptDirectory))
            Corrupted();
          tag->mOptions = options;
          tag->mRoot = TavCdxGet32(head + kTavCdxHdrRoot);
          tag->mKeyLength = int32_t(TavCdxGet16(head + kTavCdxHdrKeyLength));
          if (tag->mKeyLength < 1 || tag->mKeyLength > kTavCdxMaxKeyLength) Corrupted();
          CheckPage(tag->mRoot);
          ReadCollation(head, mCharSet, &tag->mCollation);
          tag->mKeyExpr = CompileCompact(*this, head, header + kPage, columns, mOpenFlags, mCharSet, tag->mCollation);
          if (ExpectedKeyLength(*tag->mKeyExpr) != tag->mKeyLength) Corrupted();
          tag->mPadByte = PadByteOf(*tag->mKeyExpr);
          tag->mNext = next;
          next = tag;
        }
        mNext = *chain;
        *chain = next;
        return count;
      },
      [&](TavConditionCode code) -> int32_t {
        // The extra reference keeps the directory alive while its partly
        // made tags go.
        mRefCount += 1;
        for (int32_t i = 0; i < madeCount; ++i) delete made[i];
        mRefCount -= 1;
        return TavRethrow(code);
      });
}

// --- Keys ------------------------------------------------------------------------------

int32_t CTavCdxTag::MakeKey(CTavValue* const* values, int32_t count, int32_t mode, uint8_t* key) {
  return TavTry(
      [&]() -> int32_t {
        if (!mKeyExpr || !key || !values || (mode != kTavFoxKeyOfValues && mode != kTavFoxSuccessorKey))
          BadArguments();
        CTavFoxKeyValue value;
        mKeyExpr->ComputeKey(values, count < 0 ? 0 : count, mode, &value);
        if (mKeyExpr->IsNumericKey()) {
          TavCdxNumericKey(value.mNumber, key);
          if (mode == kTavFoxSuccessorKey) {
            // Plus one as a big-endian number; all bits set: no key above.
            int32_t i = 7;
            while (i >= 0 && key[i] == 0xFF) key[i--] = 0;
            if (i < 0) return 0;
            key[i] += 1;
          }
          return 8;
        }
        int32_t n = value.mByteCount;
        std::memcpy(key, value.mBytes, size_t(n));
        if (mode == kTavFoxSuccessorKey && n > mKeyLength && key[n - 1] == 0xFF) {
          // A key that ends in 0xFF bytes has as successor its prefix before
          // them with the last byte raised (no byte appended would fit);
          // only a key of 0xFF bytes alone has none.
          while (n > 0 && key[n - 1] == 0xFF) --n;
          if (n == 0) return 0;
          key[n - 1] += 1;
        }
        return n;
      },
      [](TavConditionCode code) -> int32_t { return TavRethrow(code); });
}

int CTavCdxTag::AddRecord(CTavValue* const* values, uint32_t index) {
  if (mOwner->mStatus & kTavCdxFatal) return RaiseFatal();
  return TavTry(
      [&] {
        if (index >= 0xFFFFFFFEu) BadArguments();
        uint8_t key[kTavFoxKeyBytes];
        int32_t length = MakeKey(values, -1, kTavFoxKeyOfValues, key);
        if (length > mKeyLength) length = mKeyLength;
        const int inserted = InsertKey(key, length, index + 1);
        if (inserted == 1) CollectChanged();
        return inserted;
      },
      TavRethrow);
}

int CTavCdxTag::DropRecord(CTavValue* const* values, uint32_t index) {
  if (mOwner->mStatus & kTavCdxFatal) return RaiseFatal();
  return TavTry(
      [&] {
        if (index >= 0xFFFFFFFEu) BadArguments();
        CTavFoxRecNoList found;
        if (!Seek(values, values, -1, 0, &found)) return 0;
        bool there = false;
        for (uint32_t r = found.FirstRecordNumber(); r != kTavFoxNoRecNo && !there; r = found.NextRecordNumber())
          there = r == index;
        if (!there) return 0;
        uint8_t key[kTavFoxKeyBytes];
        int32_t length = MakeKey(values, -1, kTavFoxKeyOfValues, key);
        if (length > mKeyLength) length = mKeyLength;
        return DeleteKey(key, length, index + 1);
      },
      TavRethrow);
}

int CTavCdxTag::UpdateRecord(CTavValue* const* oldValues, CTavValue* const* newValues, uint32_t index) {
  if (mOwner->mStatus & kTavCdxFatal) return RaiseFatal();
  return TavTry(
      [&] {
        if (index >= 0xFFFFFFFEu) BadArguments();
        uint8_t oldKey[kTavFoxKeyBytes];
        uint8_t newKey[kTavFoxKeyBytes];
        int32_t oldLength = MakeKey(oldValues, -1, kTavFoxKeyOfValues, oldKey);
        int32_t newLength = MakeKey(newValues, -1, kTavFoxKeyOfValues, newKey);
        if (oldLength > mKeyLength) oldLength = mKeyLength;
        if (newLength > mKeyLength) newLength = mKeyLength;
        if (oldLength == newLength && (oldLength == 0 || std::memcmp(oldKey, newKey, size_t(oldLength)) == 0))
          return 1;
        return ReplaceKey(oldKey, oldLength, newKey, newLength, index + 1);
      },
      TavRethrow);
}

bool CTavCdxTag::Changed() const {
  if (mDirtyHead) return true;
  for (const TavCdxBuffer& b : mBuffers)
    if (b.mState != kTavCdxClean) return true;
  return false;
}

// --- Seeks -----------------------------------------------------------------------------

int CTavCdxTag::Seek(CTavValue* const* low, CTavValue* const* high, int32_t count, int32_t mode,
                     CTavFoxRecNoList* list) {
  if (mOwner->mStatus & kTavCdxFatal) return RaiseFatal();
  return TavTry(
      [&]() -> int {
        if (!list || !mKeyExpr || mode < 0 || mode > 4) BadArguments();
        mRecnoList = list;
        list->ClearRecordNumbers();
        // Per mode: which key form each bound takes (0 the key, 1 its successor).
        static constexpr int32_t kLowForm[5] = {0, 1, 1, 0, 0};
        static constexpr int32_t kHighForm[5] = {1, 0, 1, 0, 1};
        CTavValue* const* highValues = mode == 0 ? low : high;
        if (!low || !highValues) BadArguments();
        uint8_t lowKey[kTavFoxKeyBytes];
        uint8_t highKey[kTavFoxKeyBytes];
        int32_t lowLength = MakeKey(low, count, kLowForm[mode], lowKey);
        int32_t highLength = MakeKey(highValues, count, kHighForm[mode], highKey);
        if (kLowForm[mode] == 1) {
          // No key above the low bound, or one that no key can reach.
          if (lowLength == 0 || lowLength > mKeyLength) return 0;
        }
        if (kHighForm[mode] == 1) {
          if (highLength > mKeyLength) return 0;  // length 0: no upper end
        } else if (highLength == 0) {
          return 0;  // no key lies below the empty key
        }
        if (lowLength > mKeyLength) lowLength = mKeyLength;
        if (highLength > mKeyLength) highLength = mKeyLength;

        const bool lockShared =
            (mOwner->mStatus & kTavCdxShared) != 0 && (mOwner->mStatus & kTavCdxLocked) == 0;
        int found = 0;
        int32_t attempt = 0;
        if (lockShared) {
          const int cached = SeekCached(lowKey, lowLength, highKey, highLength, &found);
          if (cached > 0) return found;
          if (cached < 0) ++attempt;  // disturbed as a locked attempt is
        }
        for (; attempt < kTavCdxAttempts; ++attempt) {
          // A reader in shared mode holds the shared side of the file's
          // lock for the scan, so that no writer's change is seen half done;
          // the exclusive holder reads its own pages.
          bool stale = false;
          found = 0;
          if (lockShared) mFile->LockShared(kTavCdxLockOffset, 1);
          TavTry(
              [&] {
                if (lockShared) CheckCounter();
                found = ScanRange(lowKey, lowLength, highKey, highLength);
                ReleasePath();
                return 0;
              },
              [&](TavConditionCode code) {
                ReleasePath();
                if (lockShared) mFile->Unlock(kTavCdxLockOffset, 1);
                if (code != kTavCdxStale) return TavRethrow(code);
                stale = true;
                return 0;
              });
          if (!stale) {
            if (lockShared) mFile->Unlock(kTavCdxLockOffset, 1);
            return found;
          }
          list->ClearRecordNumbers();
        }
        return TavFoxRaiseDiag(kTavFoxDiagCdx, 3, "Index file busy : %s", mOwner->FileName());
      },
      TavRethrow);
}

// Pages enter the cache only under the shared lock (or the exclusive one),
// each read checked against the counter, so the cache is always the state
// some writer left complete at the counter it holds; and a writer raises
// the counter with every page it writes, so a counter that has not moved
// means no page of the file differs from the cached ones. A writer whose
// change is under way but has not raised it yet has written at most a page
// that this scan does not read, and the answer is the state before its
// change. The scan therefore runs on the cached pages first, with no lock
// and no read: the cache holds one consistent state, whichever counter it
// belongs to. When every page it needed was cached, one read of the
// counter afterwards tells whether that state is still the file's (instead
// of the lock, the counter and the unlock). The first page it must read
// takes the lock and reads the counter (ReadPage): unchanged, the cached
// part of the path is still the file's and the rest is read under the
// lock. Answers 1 when it scanned; else nothing is collected and the
// caller scans under the lock from the start: 0 when the counter had moved
// and no page was read, -1 when it had moved by the first page read (a
// disturbed attempt).
int CTavCdxTag::SeekCached(const uint8_t* low, int32_t lowLength, const uint8_t* high, int32_t highLength,
                            int* found) {
  CTavCdxTag* owner = mOwner;
  auto end = [&] {
    owner->mStatus &= ~kTavCdxCacheOnly;
    ReleasePath();
    if (owner->mStatus & kTavCdxReadLocked) {
      owner->mStatus &= ~kTavCdxReadLocked;
      mFile->Unlock(kTavCdxLockOffset, 1);
    }
  };
  int answer = 0;
  TavTry(
      [&] {
        // What the file's owner last learnt (another tag of the file may
        // have seen the counter move and the file grow since).
        TakeFileState();
        SyncCache();
        owner->mStatus |= kTavCdxCacheOnly;
        *found = ScanRange(low, lowLength, high, highLength);
        // Still cache-only: every page came from the cache, which is the
        // file's only if the counter stands now. Otherwise the counter was
        // read under the lock at the first page read, which settled it.
        const bool cacheOnly = (owner->mStatus & kTavCdxCacheOnly) != 0;
        end();
        answer = !cacheOnly || CheckCounter() ? 1 : 0;
        return 0;
      },
      [&](TavConditionCode code) {
        end();
        if (code != kTavCdxStale) return TavRethrow(code);
        answer = -1;
        return 0;
      });
  if (answer <= 0) mRecnoList->ClearRecordNumbers();
  return answer;
}

int32_t CTavCdxTag::KeyColumnCount() const { return mKeyExpr ? mKeyExpr->KeyColumnCount() : 0; }

int CTavCdxTag::KeyColumn(int32_t i, int32_t* column, int32_t* length, int32_t* orderFlag) const {
  if (!mKeyExpr) return TavThrow(kTavErrBadArguments, 0, nullptr);
  return mKeyExpr->KeyColumn(i, column, length, orderFlag);
}

CTavFoxIndexExpr* CTavCdxTag::GetKeyExpr() {
  if (mOwner->mStatus & kTavCdxFatal) return RaiseFatal(), nullptr;
  return mKeyExpr;
}

// --- Reset and rebuild -------------------------------------------------------------------

namespace {

// The whole compound file back to its creation layout: the directory's
// three pages, then three pages per tag in directory order, each tag's
// root an empty leaf. Everything is read before anything is written, since
// a tag's new place may hold another tag's old pages. `first` is the first
// of the file's tags in the chain: the tags from it to the directory are
// paired with the directory entries by their root pages.
void ResetCompound(CTavCdxTag& first) {
  CTavCdxTag& directory = *first.mOwner;
  CTavCdxTag* tags[kTavCdxLeafArea / 3 + 1] = {};
  int32_t tagCount = 0;
  for (CTavCdxTag* t = &first; t != &directory; t = t->mNext) {
    if (!t || t->mOwner != &directory || tagCount == int32_t(std::size(tags))) directory.Corrupted();
    tags[tagCount++] = t;
  }

  directory.Invalidate();
  uint8_t dirHeader[kTavCdxPageSize];
  uint8_t dirRoot[kTavCdxPageSize];
  directory.ReadPage(dirHeader, 0);
  directory.ReadPage(dirRoot, directory.mRoot);
  if (TavCdxGet16(dirRoot + kTavCdxNodeAttributes) != (kTavCdxAttrRoot | kTavCdxAttrLeaf))
    TavFoxRaiseDiag(kTavFoxDiagCdx, 8, "Too many tags");
  CTavCdxLeafKeys names;
  if (!names.Decode(dirRoot, directory.mKeyLength, directory.mPadByte)) directory.Corrupted();
  const int32_t count = names.Count();
  if (count != tagCount) directory.Corrupted();

  // Each entry's header and expression page, and its tag.
  std::unique_ptr<uint8_t, BlockDeleter> pages(
      static_cast<uint8_t*>(TavAlloc(uint32_t(count) * 2 * kPage + 1)));
  CTavCdxTag* paired[kTavCdxLeafArea / 3 + 1] = {};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* header = pages.get() + size_t(i) * 2 * kPage;
    const uint32_t at = names.RecNo(i);
    directory.CheckPage(at);
    directory.CheckPage(at + kPage);
    directory.ReadPage(header, at);
    directory.ReadPage(header + kPage, at + kPage);
    const uint32_t root = TavCdxGet32(header + kTavCdxHdrRoot);
    for (int32_t t = 0; t < tagCount; ++t)
      if (tags[t] && tags[t]->mRoot == root) {
        paired[i] = tags[t];
        tags[t] = nullptr;
        break;
      }
    if (!paired[i]) directory.Corrupted();
  }

  // The directory's entries name the new header pages.
  CTavCdxLeafKeys renamed;
  renamed.Reset(directory.mKeyLength, directory.mPadByte);
  uint32_t place = 3 * kPage;
  for (int32_t i = 0; i < count; ++i) {
    renamed.Insert(i, names.Key(i), directory.mKeyLength, place);
    place += 3 * kPage;
  }
  TavCdxLeafLayout layout;
  if (!TavCdxReadLayout(dirRoot, &layout)) directory.Corrupted();
  if (TavCdxBits(place) > layout.mRecBits) layout = TavCdxWidenedLayout(layout, TavCdxBits(place));
  uint8_t newRoot[kTavCdxPageSize];
  std::memset(newRoot, 0, sizeof newRoot);
  TavCdxPut16(newRoot + kTavCdxNodeAttributes, kTavCdxAttrRoot | kTavCdxAttrLeaf);
  TavCdxPut32(newRoot + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(newRoot + kTavCdxNodeRight, kTavCdxNoPage);
  if (!renamed.Encode(newRoot, layout, 0, count)) directory.Corrupted();

  // Write phase.
  TavCdxPut32(dirHeader + kTavCdxHdrRoot, 2 * kPage);
  TavCdxPut32BE(dirHeader + kTavCdxHdrFreeHead, 0);
  TavCdxPut32BE(dirHeader + kTavCdxHdrCounter, 0);
  directory.WritePage(dirHeader, 0);
  directory.WritePage(newRoot, 2 * kPage);
  uint8_t emptyLeaf[kTavCdxPageSize];
  FillEmptyRootLeaf(emptyLeaf);
  place = 3 * kPage;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* header = pages.get() + size_t(i) * 2 * kPage;
    TavCdxPut32(header + kTavCdxHdrRoot, place + 2 * kPage);
    TavCdxPut32BE(header + kTavCdxHdrFreeHead, 0);
    TavCdxPut32BE(header + kTavCdxHdrCounter, 0);
    directory.WritePage(header, place);
    directory.WritePage(header + kPage, place + kPage);
    directory.WritePage(emptyLeaf, place + 2 * kPage);
    CTavCdxTag& tag = *paired[i];
    tag.Invalidate();
    tag.mRoot = place + 2 * kPage;
    tag.mStatus |= kTavCdxResetDone;
    place += 3 * kPage;
  }
  directory.mRoot = 2 * kPage;
  directory.mFreeHead = 0;
  directory.mCounter = 0;
  directory.mEndOfFile = place;
  directory.mStatus |= kTavCdxResetDone;
  for (int32_t i = 0; i < count; ++i) {
    paired[i]->mEndOfFile = place;
    paired[i]->mFreeHead = 0;
    paired[i]->mCounter = 0;
  }
}

// A stand-alone compact index: header at 0, expression page at 512, an
// empty root leaf at 1024.
void ResetSingle(CTavCdxTag& tag) {
  tag.Invalidate();
  uint8_t page[kTavCdxPageSize];
  tag.ReadPage(page, 0);
  TavCdxPut32(page + kTavCdxHdrRoot, 2 * kPage);
  TavCdxPut32BE(page + kTavCdxHdrFreeHead, 0);
  TavCdxPut32BE(page + kTavCdxHdrCounter, 0);
  tag.WritePage(page, 0);
  FillEmptyRootLeaf(page);
  tag.WritePage(page, 2 * kPage);
  tag.mRoot = 2 * kPage;
  tag.mFreeHead = 0;
  tag.mCounter = 0;
  tag.mEndOfFile = 3 * kPage;
  tag.mStatus |= kTavCdxResetDone;
}

// An uncompressed index: header at 0, an empty root leaf at 512.
void ResetUncompressed(CTavCdxTag& tag) {
  tag.Invalidate();
  uint8_t page[kTavCdxPageSize];
  tag.ReadPage(page, 0);
  TavCdxPut32(page + kTavCdxHdrRoot, kPage);
  TavCdxPut32BE(page + kTavCdxHdrFreeHead, kTavCdxNoPage);
  TavCdxPut32BE(page + kTavCdxHdrCounter, 0);
  tag.WritePage(page, 0);
  std::memset(page, 0, sizeof page);
  TavCdxPut16(page + kTavCdxNodeAttributes, kTavCdxAttrRoot | kTavCdxAttrLeaf);
  TavCdxPut32(page + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(page + kTavCdxNodeRight, kTavCdxNoPage);
  tag.WritePage(page, kPage);
  tag.mRoot = kPage;
  tag.mFreeHead = kTavCdxNoPage;
  tag.mCounter = 0;
  tag.mEndOfFile = 2 * kPage;
  tag.mStatus |= kTavCdxResetDone;
}

}  // namespace

int CTavCdxTag::Reset() {
  return TavTry(
      [&] {
        if (mOwner->mStatus & kTavCdxFatal) RaiseFatal();
        if (IsDirectory() || !mFile) BadArguments();  // a directory is reset with its tags
        if (mStatus & kTavCdxResetDone) return 1;
        if (mOwner != this && mOwner->IsDirectory()) {
          if (!(mOwner->mStatus & kTavCdxResetDone)) ResetCompound(*this);
        } else if (IsCompact()) {
          ResetSingle(*this);
        } else {
          ResetUncompressed(*this);
        }
        return 1;
      },
      [&](TavConditionCode code) {
        MarkFatal(*this);
        return TavRethrow(code);
      });
}

int CTavCdxTag::Rebuild(CTavRowList& rows) {
  CTavCdxTag* owner = mOwner;
  if (owner->mStatus & kTavCdxFatal) return RaiseFatal();
  if (!(owner->mStatus & kTavCdxResetDone)) return 0;
  return TavTry(
      [&] {
        const int built = IsCompact() ? Build(rows) : BuildPlain(rows);
        if (!built) return 0;
        if (owner == this) {
          FreeTail();
          mStatus &= ~kTavCdxResetDone;
        } else if (mNext == owner) {
          // The file's last tag: the pages beyond the rebuilt trees are free,
          // and the next PACK starts from a clean state.
          owner->FreeTail();
          owner->mStatus &= ~kTavCdxResetDone;
        }
        return 1;
      },
      [&](TavConditionCode code) {
        owner->mStatus |= kTavCdxFatal;
        return TavRethrow(code);
      });
}

int CTavCdxTag::Build(CTavRowList& rows) {
  if (!IsCompact()) return BuildPlain(rows);
  return TavTry(
      [&] {
        if (!mFile || IsDirectory() || !mKeyExpr) BadArguments();
        // The tree is written page by page below the cache: nothing cached
        // of the old tree may survive it.
        Invalidate();
        uint8_t root[kTavCdxPageSize];
        ReadPage(root, mRoot);
        if (TavCdxGet16(root + kTavCdxNodeAttributes) != (kTavCdxAttrRoot | kTavCdxAttrLeaf) ||
            TavCdxGet16(root + kTavCdxNodeCount) != 0)
          BadArguments();  // only an empty tag is built

        const int32_t rowCount = rows.RowCount();
        const bool numeric = mKeyExpr->IsNumericKey() != 0;
        CTavBit bits(kTavBitMaxLength);
        bits.SetVarying();
        CTavDouble number;
        CTavInteger recNo;
        // The record-number width follows the number of keys; a record
        // number above the count (rows that skip records) widens it, so
        // that every leaf can hold its record numbers.
        uint32_t widest = uint32_t(rowCount);
        for (int32_t i = 0; i < rowCount; ++i) {
          int32_t r = 0;
          if (!(i == 0 ? rows.First() : rows.Next()) || !rows.GetValue(1, &recNo) || !recNo.GetLong(&r) || r < 1)
            BadArguments();
          if (uint32_t(r) > widest) widest = uint32_t(r);
        }
        BulkBuilder builder(*this, widest);
        uint8_t key[kTavCdxMaxKeyLength];
        uint8_t previous[kTavCdxMaxKeyLength];
        uint32_t previousRecNo = 0;
        for (int32_t i = 0; i < rowCount; ++i) {
          if (!(i == 0 ? rows.First() : rows.Next())) BadArguments();
          uint32_t r = 0;
          ReadRow(*this, rows, numeric, bits, number, recNo, key, &r);
          if (i > 0) {
            // Unsorted rows would make a tree that searches cannot use.
            const int c = std::memcmp(previous, key, size_t(mKeyLength));
            if (c > 0 || (c == 0 && previousRecNo >= r)) BadArguments();
          }
          builder.Add(key, r);
          std::memcpy(previous, key, size_t(mKeyLength));
          previousRecNo = r;
        }
        const uint32_t end = builder.Finish();
        mOwner->mEndOfFile = end;
        mEndOfFile = end;
        if (mOwner == this) FreeTail();
        mStatus &= ~kTavCdxResetDone;
        Invalidate();
        return 1;
      },
      TavRethrow);
}

uint32_t CTavCdxTag::FreeTail() {
  CTavCdxTag& owner = *mOwner;
  const int32_t size = mFile->Size();
  const uint32_t end = size > 0 ? uint32_t(size) & ~(kPage - 1) : 0;
  if (end <= owner.mEndOfFile) return kTavCdxNoPage;
  const int32_t linkOffset = owner.IsCompact() ? 0 : 4;
  uint8_t page[kTavCdxPageSize];
  std::memset(page, 0, sizeof page);
  for (uint32_t at = end - kPage;; at -= kPage) {
    TavCdxPutFreeLink(page + linkOffset, at + kPage < end ? at + kPage : kTavCdxNoPage);
    WritePage(page, at);
    if (at == owner.mEndOfFile) break;
  }
  const uint32_t head = owner.mEndOfFile;
  owner.mFreeHead = head;
  owner.mFreeOrder = kTavCdxFreeLittle;
  owner.WriteFreeHead();
  owner.mEndOfFile = end;
  mFreeHead = head;
  mEndOfFile = end;
  return head;
}
