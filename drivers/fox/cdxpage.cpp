// FoxPro driver: the byte-level codec of compound index pages: field byte
// order, numeric keys, compact-leaf bit layouts, leaf entries and the
// unpacked key list through which leaves are read and rewritten.
#include <cstring>

#include "drivers/fox/cdx.h"
#include "tav/foundation/memory.h"

// --- Byte order ----------------------------------------------------------------

uint32_t TavCdxGet16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

uint32_t TavCdxGet32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t TavCdxGet32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void TavCdxPut16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void TavCdxPut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void TavCdxPut32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// --- Free-list links --------------------------------------------------------------

bool TavCdxFreeLinkValid(uint32_t link, uint32_t endOfFile) {
  if (link == 0 || link == kTavCdxNoPage) return true;
  return link % uint32_t(kTavCdxPageSize) == 0 && link >= uint32_t(kTavCdxPageSize) && link < endOfFile;
}

uint32_t TavCdxGetFreeLink(const uint8_t* word, uint32_t endOfFile, int32_t* order) {
  const uint32_t big = TavCdxGet32BE(word);
  const uint32_t little = TavCdxGet32(word);
  if (big == little) return big;
  const bool bigValid = TavCdxFreeLinkValid(big, endOfFile);
  const bool littleValid = TavCdxFreeLinkValid(little, endOfFile);
  if (bigValid && littleValid) return *order == kTavCdxFreeBig ? big : little;
  if (bigValid) {
    *order = kTavCdxFreeBig;
    return big;
  }
  if (littleValid) *order = kTavCdxFreeLittle;
  return little;
}

void TavCdxPutFreeLink(uint8_t* word, uint32_t link) { TavCdxPut32(word, link); }

// --- Numeric keys ----------------------------------------------------------------

void TavCdxNumericKey(double value, uint8_t out[8]) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // -0.0 has the sign bit set already and so gets the key of 0.0.
  if (value < 0.0) {
    bits = ~bits;
  } else {
    bits |= uint64_t(1) << 63;
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (56 - 8 * i));
}

double TavCdxNumericValue(const uint8_t key[8]) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | key[i];
  if (bits & (uint64_t(1) << 63)) {
    bits &= ~(uint64_t(1) << 63);
  } else {
    bits = ~bits;
  }
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// --- Bit layouts ---------------------------------------------------------------

int32_t TavCdxBits(uint32_t x) {
  int32_t n = 0;
  while (x) {
    ++n;
    x >>= 1;
  }
  return n;
}

namespace {

uint32_t Mask(int32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1; }

// R for a record number of b bits beside D and T: the entry fills whole
// bytes and keeps at least one spare bit; an entry is never below 3 bytes
// (small counts would give 1- or 2-byte entries, which readers of the
// format do not expect), and R never above 32 (the entry then takes the
// bytes its bits need).
TavCdxLeafLayout LayoutFor(int32_t b, int32_t dupBits, int32_t trailBits) {
  TavCdxLeafLayout layout;
  int32_t r = b + 8 - ((b + dupBits + trailBits) % 8);
  if (r + dupBits + trailBits < 24) r = 24 - dupBits - trailBits;
  if (r > 32) r = 32;
  layout.mRecBits = r;
  layout.mRecMask = Mask(r);
  layout.mDupBits = dupBits;
  layout.mTrailBits = trailBits;
  layout.mEntryBytes = (r + dupBits + trailBits + 7) / 8;
  return layout;
}

// The entry as one little-endian integer of its own bytes (equal to the
// format's two overlapping words for entries above 4 bytes, without reading
// beyond the entry).
uint64_t EntryValue(const uint8_t* p, int32_t bytes) {
  uint64_t v = 0;
  for (int32_t k = bytes - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

}  // namespace

TavCdxLeafLayout TavCdxDefaultLayout() { return TavCdxLeafLayout(); }

TavCdxLeafLayout TavCdxBulkLayout(uint32_t keyCount, int32_t keyLength) {
  const int32_t d = TavCdxBits(uint32_t(keyLength));
  const int32_t b = keyCount ? TavCdxBits(keyCount) : TavCdxBits(2048);
  return LayoutFor(b, d, d);
}

TavCdxLeafLayout TavCdxWidenedLayout(const TavCdxLeafLayout& from, int32_t recBits) {
  return LayoutFor(recBits, from.mDupBits, from.mTrailBits);
}

int TavCdxReadLayout(const uint8_t* page, TavCdxLeafLayout* out) {
  TavCdxLeafLayout layout;
  layout.mRecMask = TavCdxGet32(page + kTavCdxLeafRecMask);
  layout.mRecBits = page[kTavCdxLeafRecBits];
  layout.mDupBits = page[kTavCdxLeafDupBits];
  layout.mTrailBits = page[kTavCdxLeafTrailBits];
  layout.mEntryBytes = page[kTavCdxLeafEntryBytes];
  const int32_t total = layout.mRecBits + layout.mDupBits + layout.mTrailBits;
  if (layout.mRecBits < 1 || layout.mRecBits > 32) return 0;
  if (layout.mDupBits > 8 || layout.mTrailBits > 8) return 0;
  if (layout.mEntryBytes < 3 || layout.mEntryBytes > 6) return 0;
  // The fields must fill the entry's bytes, no more, no fewer.
  if (layout.mEntryBytes != (total + 7) / 8) return 0;
  if (layout.mEntryBytes > 4 && layout.mRecBits <= 16) return 0;
  if (layout.mRecMask != Mask(layout.mRecBits)) return 0;
  if (page[kTavCdxLeafDupMask] != Mask(layout.mDupBits)) return 0;
  if (page[kTavCdxLeafTrailMask] != Mask(layout.mTrailBits)) return 0;
  *out = layout;
  return 1;
}

void TavCdxWriteLayout(uint8_t* page, const TavCdxLeafLayout& layout) {
  TavCdxPut32(page + kTavCdxLeafRecMask, layout.mRecMask);
  page[kTavCdxLeafDupMask] = uint8_t(Mask(layout.mDupBits));
  page[kTavCdxLeafTrailMask] = uint8_t(Mask(layout.mTrailBits));
  page[kTavCdxLeafRecBits] = uint8_t(layout.mRecBits);
  page[kTavCdxLeafDupBits] = uint8_t(layout.mDupBits);
  page[kTavCdxLeafTrailBits] = uint8_t(layout.mTrailBits);
  page[kTavCdxLeafEntryBytes] = uint8_t(layout.mEntryBytes);
}

// --- Entries -------------------------------------------------------------------

TavCdxLeafEntry TavCdxGetEntry(const uint8_t* page, const TavCdxLeafLayout& layout, int32_t i) {
  const uint64_t v =
      EntryValue(page + kTavCdxLeafEntries + i * layout.mEntryBytes, layout.mEntryBytes);
  TavCdxLeafEntry entry;
  entry.mRecNo = uint32_t(v) & layout.mRecMask;
  entry.mDup = int32_t((v >> layout.mRecBits) & Mask(layout.mDupBits));
  entry.mTrail = int32_t((v >> (layout.mRecBits + layout.mDupBits)) & Mask(layout.mTrailBits));
  return entry;
}

void TavCdxPutEntry(uint8_t* page, const TavCdxLeafLayout& layout, int32_t i,
                    const TavCdxLeafEntry& entry) {
  uint64_t v = uint64_t(entry.mTrail & int32_t(Mask(layout.mTrailBits)));
  v = (v << layout.mDupBits) | uint64_t(entry.mDup & int32_t(Mask(layout.mDupBits)));
  v = (v << layout.mRecBits) | uint64_t(entry.mRecNo & layout.mRecMask);
  uint8_t* p = page + kTavCdxLeafEntries + i * layout.mEntryBytes;
  for (int32_t k = 0; k < layout.mEntryBytes; ++k) p[k] = uint8_t(v >> (8 * k));
}

// --- The unpacked leaf -----------------------------------------------------------

CTavCdxLeafKeys::~CTavCdxLeafKeys() {
  TavFree(mKeys);
  TavFree(mRecNos);
}

void CTavCdxLeafKeys::Reset(int32_t keyLength, uint8_t padByte) {
  if (keyLength != mKeyLength) {
    // Key storage is sized per key length: start over.
    TavFree(mKeys);
    TavFree(mRecNos);
    mKeys = nullptr;
    mRecNos = nullptr;
    mCapacity = 0;
  }
  mKeyLength = keyLength;
  mPadByte = padByte;
  mCount = 0;
  mTotal = 0;
}

void CTavCdxLeafKeys::Reserve(int32_t count) {
  if (count <= mCapacity) return;
  int32_t capacity = mCapacity ? mCapacity * 2 : 64;
  while (capacity < count) capacity *= 2;
  const size_t keyBytes = size_t(mKeyLength > 0 ? mKeyLength : 1);
  uint8_t* keys = static_cast<uint8_t*>(TavAlloc(size_t(capacity) * keyBytes));
  uint32_t* recNos = nullptr;
  try {
    recNos = static_cast<uint32_t*>(TavAlloc(size_t(capacity) * sizeof(uint32_t)));
  } catch (...) {
    TavFree(keys);
    throw;
  }
  if (!keys || !recNos) {
    // The allocation failed with nowhere to raise to.
    TavFree(keys);
    TavFree(recNos);
    return;
  }
  if (mCount) {
    std::memcpy(keys, mKeys, size_t(mCount) * size_t(mKeyLength));
    std::memcpy(recNos, mRecNos, size_t(mCount) * sizeof(uint32_t));
  }
  TavFree(mKeys);
  TavFree(mRecNos);
  mKeys = keys;
  mRecNos = recNos;
  mCapacity = capacity;
}

void CTavCdxLeafKeys::Insert(int32_t i, const uint8_t* key, int32_t length, uint32_t recNo) {
  Reserve(mCount + 1);
  if (mCount + 1 > mCapacity) return;
  if (i < 0) i = 0;
  if (i > mCount) i = mCount;
  if (length > mKeyLength) length = mKeyLength;
  if (length < 0) length = 0;
  const size_t l = size_t(mKeyLength);
  std::memmove(mKeys + (size_t(i) + 1) * l, mKeys + size_t(i) * l, size_t(mCount - i) * l);
  std::memmove(mRecNos + i + 1, mRecNos + i, size_t(mCount - i) * sizeof(uint32_t));
  uint8_t* slot = mKeys + size_t(i) * l;
  if (length) std::memcpy(slot, key, size_t(length));
  std::memset(slot + length, mPadByte, l - size_t(length));
  mRecNos[i] = recNo;
  ++mCount;
}

void CTavCdxLeafKeys::Remove(int32_t i) {
  if (i < 0 || i >= mCount) return;
  const size_t l = size_t(mKeyLength);
  std::memmove(mKeys + size_t(i) * l, mKeys + (size_t(i) + 1) * l, size_t(mCount - i - 1) * l);
  std::memmove(mRecNos + i, mRecNos + i + 1, size_t(mCount - i - 1) * sizeof(uint32_t));
  --mCount;
}

int32_t CTavCdxLeafKeys::Significant(int32_t i) const {
  const uint8_t* key = Key(i);
  int32_t n = mKeyLength;
  while (n > 0 && key[n - 1] == mPadByte) --n;
  return n;
}

namespace {

// The length of key i that an entry spans: the key less its trailing pad
// bytes, as far as the trail field can count them (beyond that, pad bytes
// are stored like others).
int32_t Spanned(const CTavCdxLeafKeys& keys, int32_t i, const TavCdxLeafLayout& layout) {
  const int32_t trail = keys.KeyLength() - keys.Significant(i);
  const int32_t trailMax = int32_t(Mask(layout.mTrailBits));
  return keys.KeyLength() - (trail < trailMax ? trail : trailMax);
}

// The duplicate count of key i against key i-1: their common prefix within
// both spanned lengths (so that a reader rebuilding a key from the stored
// bytes of earlier entries never runs past what they store) and within the
// dup field.
int32_t DupCount(const CTavCdxLeafKeys& keys, int32_t i, int32_t spanI, int32_t spanPrev,
                 const TavCdxLeafLayout& layout) {
  const uint8_t* a = keys.Key(i - 1);
  const uint8_t* b = keys.Key(i);
  int32_t limit = spanI < spanPrev ? spanI : spanPrev;
  const int32_t dupMax = int32_t(Mask(layout.mDupBits));
  if (limit > dupMax) limit = dupMax;
  int32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

int32_t CTavCdxLeafKeys::EncodedSize(const TavCdxLeafLayout& layout, int32_t first,
                                     int32_t count) const {
  int32_t size = count * layout.mEntryBytes;
  int32_t spanPrev = 0;
  for (int32_t i = first; i < first + count; ++i) {
    const int32_t span = Spanned(*this, i, layout);
    const int32_t dup = i == first ? 0 : DupCount(*this, i, span, spanPrev, layout);
    size += span - dup;
    spanPrev = span;
  }
  return size;
}

int CTavCdxLeafKeys::Encode(uint8_t* page, const TavCdxLeafLayout& layout, int32_t first,
                            int32_t count) const {
  if (first < 0 || count < 0 || first + count > mCount) return 0;
  if (mKeyLength < 1 || mKeyLength > kTavCdxMaxKeyLength) return 0;
  for (int32_t i = first; i < first + count; ++i)
    if (mRecNos[i] > layout.mRecMask) return 0;
  const int32_t size = EncodedSize(layout, first, count);
  if (size > kTavCdxLeafArea) return 0;

  // Built aside so that a page is either fully rewritten or untouched; the
  // free gap between entries and stored bytes is zero.
  uint8_t area[kTavCdxPageSize];
  std::memset(area, 0, sizeof area);
  int32_t end = kTavCdxPageSize;
  int32_t spanPrev = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = first + k;
    const int32_t span = Spanned(*this, i, layout);
    const int32_t dup = k == 0 ? 0 : DupCount(*this, i, span, spanPrev, layout);
    const int32_t stored = span - dup;
    end -= stored;
    std::memcpy(area + end, Key(i) + dup, size_t(stored));
    TavCdxLeafEntry entry;
    entry.mRecNo = mRecNos[i];
    entry.mDup = dup;
    entry.mTrail = mKeyLength - span;
    TavCdxPutEntry(area, layout, k, entry);
    spanPrev = span;
  }
  std::memcpy(page + kTavCdxLeafEntries, area + kTavCdxLeafEntries,
              size_t(kTavCdxPageSize - kTavCdxLeafEntries));
  TavCdxPut16(page + kTavCdxNodeCount, uint32_t(count));
  TavCdxPut16(page + kTavCdxLeafFree, uint32_t(kTavCdxLeafArea - size));
  TavCdxWriteLayout(page, layout);
  return 1;
}

int CTavCdxLeafKeys::Decode(const uint8_t* page, int32_t keyLength, uint8_t padByte) {
  if (!Begin(page, keyLength, padByte)) return 0;
  return mTotal == 0 ? 1 : DecodeThrough(mTotal - 1);
}

int CTavCdxLeafKeys::Begin(const uint8_t* page, int32_t keyLength, uint8_t padByte) {
  Reset(keyLength, padByte);
  mTotal = 0;
  if (keyLength < 1 || keyLength > kTavCdxMaxKeyLength) return 0;
  if (!TavCdxReadLayout(page, &mLayout)) return 0;
  const int32_t count = int32_t(TavCdxGet16(page + kTavCdxNodeCount));
  if (count * mLayout.mEntryBytes > kTavCdxLeafArea) return 0;
  Reserve(count);
  if (count > mCapacity) return 0;
  // Kept whole, so that later entries decode from the page as it was read.
  std::memcpy(mPage, page, sizeof mPage);
  mTotal = count;
  mEnd = kTavCdxPageSize;
  if (count == 0) return FreeCountSound();
  return 1;
}

int CTavCdxLeafKeys::DecodeThrough(int32_t last) {
  if (last >= mTotal) return 0;
  const int32_t entryBytes = mTotal * mLayout.mEntryBytes;
  const int32_t floor = kTavCdxLeafEntries + entryBytes;  // stored bytes stay above the entries
  const size_t l = size_t(mKeyLength);
  for (int32_t i = mCount; i <= last; ++i) {
    const TavCdxLeafEntry entry = TavCdxGetEntry(mPage, mLayout, i);
    if (entry.mDup + entry.mTrail > mKeyLength) return 0;
    if (i == 0 && entry.mDup != 0) return 0;
    const int32_t stored = mKeyLength - entry.mDup - entry.mTrail;
    if (mEnd - stored < floor) return 0;
    mEnd -= stored;
    uint8_t* key = mKeys + size_t(i) * l;
    // The prefix is the previous full key's (pad bytes included: a writer
    // that compares padded keys may count them).
    if (entry.mDup) std::memcpy(key, key - l, size_t(entry.mDup));
    std::memcpy(key + entry.mDup, mPage + mEnd, size_t(stored));
    std::memset(key + entry.mDup + stored, mPadByte, size_t(entry.mTrail));
    mRecNos[i] = entry.mRecNo;
    mCount = i + 1;
  }
  if (mCount == mTotal && !FreeCountSound()) {
    mCount = 0;
    return 0;
  }
  return 1;
}

int CTavCdxLeafKeys::FreeCountSound() const {
  const int32_t used = mTotal * mLayout.mEntryBytes + (kTavCdxPageSize - mEnd);
  return int32_t(TavCdxGet16(mPage + kTavCdxLeafFree)) == kTavCdxLeafArea - used;
}
