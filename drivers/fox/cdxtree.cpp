// FoxPro driver: the B-tree of a compact .cdx tag: descent to a leaf along a
// pinned path, insertion (leaf widening, leaf and interior splits, shifts to
// the left sibling), deletion (page release, sibling joins) and range scans.
// Uncompressed tags are handed to the forms of cdxplain.cpp.
#include <cstring>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"

namespace {

// Integrity constraint violation: raised without a diagnostic of its own.
constexpr TavConditionCode kUniqueViolation = 0x2300;

// Largest interior node plus one pending entry, in bytes.
constexpr int32_t kScratchBytes = kTavCdxNodeArea + kTavCdxMaxKeyLength + 8;

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// ---- Compact interior nodes: entries of key, record number (BE), child (BE).

int32_t Width(const CTavCdxTag& t) { return t.mKeyLength + 8; }
int32_t Capacity(const CTavCdxTag& t) { return kTavCdxNodeArea / Width(t); }
uint8_t* EntryAt(uint8_t* data, const CTavCdxTag& t, int32_t i) {
  return data + kTavCdxNodeEntries + i * Width(t);
}
const uint8_t* EntryAt(const uint8_t* data, const CTavCdxTag& t, int32_t i) {
  return data + kTavCdxNodeEntries + i * Width(t);
}
uint32_t EntryRec(const uint8_t* entry, const CTavCdxTag& t) { return TavCdxGet32BE(entry + t.mKeyLength); }
uint32_t EntryChild(const uint8_t* entry, const CTavCdxTag& t) {
  return TavCdxGet32BE(entry + t.mKeyLength + 4);
}
void PutEntry(uint8_t* entry, const CTavCdxTag& t, const uint8_t* key, uint32_t recNo, uint32_t child) {
  std::memcpy(entry, key, size_t(t.mKeyLength));
  TavCdxPut32BE(entry + t.mKeyLength, recNo);
  TavCdxPut32BE(entry + t.mKeyLength + 4, child);
}
int32_t Count(const uint8_t* data) { return int32_t(TavCdxGet16(data + kTavCdxNodeCount)); }
uint32_t Left(const uint8_t* data) { return TavCdxGet32(data + kTavCdxNodeLeft); }
uint32_t Right(const uint8_t* data) { return TavCdxGet32(data + kTavCdxNodeRight); }
int32_t Attributes(const uint8_t* data) { return int32_t(TavCdxGet16(data + kTavCdxNodeAttributes)); }

// Rewrites an interior node's entries from `entries` (count of them); the
// bytes after the last entry are zero.
void WriteInterior(uint8_t* data, const CTavCdxTag& t, const uint8_t* entries, int32_t count) {
  std::memset(data + kTavCdxNodeEntries, 0, size_t(kTavCdxNodeArea));
  std::memcpy(data + kTavCdxNodeEntries, entries, size_t(count * Width(t)));
  TavCdxPut16(data + kTavCdxNodeCount, uint32_t(count));
}

// A fresh node page: attributes, links, no entries, all else zero.
void InitNode(uint8_t* data, int32_t attributes, uint32_t left, uint32_t right) {
  std::memset(data, 0, size_t(kTavCdxPageSize));
  TavCdxPut16(data + kTavCdxNodeAttributes, uint32_t(attributes));
  TavCdxPut32(data + kTavCdxNodeLeft, left);
  TavCdxPut32(data + kTavCdxNodeRight, right);
}

// What a search looks for. recNo 0: the first entry whose first `length`
// bytes are not below key; else the place of (padded key, recNo).
struct Search {
  const uint8_t* key;  // mKeyLength bytes, padded
  int32_t length;
  uint32_t recNo;
  int32_t keyLength;
};
// < 0 when the entry (key, recNo) is below the search, 0 when it matches it
// (recNo 0: on the first `length` bytes), > 0 when it is above.
int CompareEntry(const Search& s, const uint8_t* key, uint32_t recNo) {
  if (s.recNo == 0) return Sign(std::memcmp(key, s.key, size_t(s.length)));
  const int c = std::memcmp(key, s.key, size_t(s.keyLength));
  if (c) return Sign(c);
  return recNo < s.recNo ? -1 : (recNo > s.recNo ? 1 : 0);
}
// The search result of an entry not below the search: 0 when it is the
// searched entry itself (the whole padded key equal, and the record number
// when one was given), else -1.
int32_t ResultAt(const Search& s, const uint8_t* key, uint32_t recNo) {
  if (std::memcmp(key, s.key, size_t(s.keyLength)) != 0) return -1;
  return (s.recNo == 0 || recNo == s.recNo) ? 0 : -1;
}

void PushPath(CTavCdxTag& t, TavCdxBuffer* buffer) {
  if (t.mDepth >= kTavCdxMaxDepth) t.Corrupted();
  ++buffer->mPin;
  t.mPath[t.mDepth].mBuffer = buffer;
  t.mPath[t.mDepth].mPos = 0;
  t.mPath[t.mDepth].mCmp = 0;
  ++t.mDepth;
}

void SetStep(CTavCdxTag& t, int32_t level, int32_t pos, int32_t cmp) {
  t.mPath[level].mPos = pos;
  t.mPath[level].mCmp = cmp;
  t.mPath[level].mBuffer->mPos = pos;
  t.mPath[level].mBuffer->mCmp = cmp;
}

// A buffer from AllocPage (unlinked) becomes a changed page of the cache.
void AttachNew(CTavCdxTag& t, TavCdxBuffer* buffer) {
  buffer->mState = kTavCdxClean;
  t.LinkTail(buffer);
  t.MarkDirty(buffer);
}

void CheckKeyLength(CTavCdxTag& t) {
  if (t.mKeyLength < 1 || t.mKeyLength > kTavCdxMaxKeyLength) t.Corrupted();
}

// The key padded to the key length (length clamped to 0 .. key length).
int32_t Pad(const CTavCdxTag& t, const uint8_t* key, int32_t length, uint8_t* out) {
  if (length < 0 || !key) length = 0;
  if (length > t.mKeyLength) length = t.mKeyLength;
  if (length) std::memcpy(out, key, size_t(length));
  std::memset(out + length, t.mPadByte, size_t(t.mKeyLength - length));
  return length;
}

// How much of the leaf a descent decodes: all of it (writers change the
// leaf), or only up to the first entry not below the search (readers
// decode more with Through as they go on).
enum class Leaf { kWhole, kUpToFound };

// Descends a compact tag from the root; the leaf's keys are decoded into
// `keys`. The path is pinned in t.mPath.
TavCdxFound DescendCompact(CTavCdxTag& t, const Search& s, CTavCdxLeafKeys& keys, Leaf leaf = Leaf::kWhole) {
  t.ReleasePath();
  CheckKeyLength(t);
  uint32_t page = t.mRoot;
  for (;;) {
    t.CheckPage(page);
    TavCdxBuffer* buffer = t.FetchPage(page);
    PushPath(t, buffer);
    const int32_t level = t.mDepth - 1;
    const uint8_t* data = buffer->mData;
    const int32_t attributes = Attributes(data);
    if (attributes > 3) t.Corrupted();
    if (attributes & kTavCdxAttrLeaf) {
      TavCdxFound found;
      found.mLeaf = page;
      int32_t n = 0, lo = 0;
      if (leaf == Leaf::kWhole) {
        if (!keys.Decode(data, t.mKeyLength, t.mPadByte)) t.Corrupted();
        n = keys.Count();
        // First entry not below the search (the entries are in order).
        int32_t hi = n;
        while (lo < hi) {
          const int32_t mid = lo + (hi - lo) / 2;
          if (CompareEntry(s, keys.Key(mid), keys.RecNo(mid)) < 0)
            lo = mid + 1;
          else
            hi = mid;
        }
      } else {
        // Each key is built from the one before it: decoded one by one up
        // to the first not below the search.
        if (!keys.Begin(data, t.mKeyLength, t.mPadByte)) t.Corrupted();
        n = keys.Total();
        for (; lo < n; ++lo) {
          if (!keys.Through(lo)) t.Corrupted();
          if (CompareEntry(s, keys.Key(lo), keys.RecNo(lo)) >= 0) break;
        }
      }
      if (n == 0) {
        SetStep(t, level, 0, -2);
        return found;
      }
      if (lo == n) {
        found.mCmp = 1;
        found.mPos = n - 1;
      } else {
        found.mCmp = ResultAt(s, keys.Key(lo), keys.RecNo(lo));
        found.mPos = lo;
      }
      found.mRecNo = keys.RecNo(found.mPos);
      SetStep(t, level, found.mPos, found.mCmp);
      return found;
    }
    const int32_t count = Count(data);
    if (count < 1 || count > Capacity(t)) t.Corrupted();
    int32_t pos = count - 1;
    int32_t cmp = 1;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* entry = EntryAt(data, t, i);
      if (CompareEntry(s, entry, EntryRec(entry, t)) >= 0) {
        pos = i;
        cmp = ResultAt(s, entry, EntryRec(entry, t));
        break;
      }
    }
    SetStep(t, level, pos, cmp);
    page = EntryChild(EntryAt(data, t, pos), t);
  }
}

// After the highest entry of the node at level + 1 changed to (key, recNo):
// the entry leading to it at `level` takes it, and so on upwards while the
// entry written is its node's last.
void UpdateSeparators(CTavCdxTag& t, int32_t level, const uint8_t* key, uint32_t recNo) {
  for (int32_t i = level; i >= 0; --i) {
    TavCdxBuffer* node = t.mPath[i].mBuffer;
    const int32_t pos = t.mPath[i].mPos;
    uint8_t* entry = EntryAt(node->mData, t, pos);
    PutEntry(entry, t, key, recNo, EntryChild(entry, t));
    t.MarkDirty(node);
    if (pos != Count(node->mData) - 1) return;
  }
}

// The root at path level 0 keeps its page; its content moves to a new page
// that becomes its only child, the root an interior node with one entry
// (key, recNo) leading there. The path grows by one level.
void NewRoot(CTavCdxTag& t, const uint8_t* key, uint32_t recNo) {
  if (t.mDepth >= kTavCdxMaxDepth) t.Corrupted();
  TavCdxBuffer* root = t.mPath[0].mBuffer;
  TavCdxBuffer* moved = t.AllocPage();
  std::memcpy(moved->mData, root->mData, size_t(kTavCdxPageSize));
  TavCdxPut16(moved->mData + kTavCdxNodeAttributes,
              uint32_t(Attributes(root->mData) & ~kTavCdxAttrRoot));
  TavCdxPut32(moved->mData + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(moved->mData + kTavCdxNodeRight, kTavCdxNoPage);
  AttachNew(t, moved);
  InitNode(root->mData, kTavCdxAttrRoot, kTavCdxNoPage, kTavCdxNoPage);
  uint8_t entry[kTavCdxMaxKeyLength + 8];
  PutEntry(entry, t, key, recNo, moved->mPage);
  WriteInterior(root->mData, t, entry, 1);
  t.MarkDirty(root);
  for (int32_t i = t.mDepth; i > 0; --i) t.mPath[i] = t.mPath[i - 1];
  ++t.mDepth;
  t.mPath[1].mBuffer = moved;
  ++moved->mPin;
  SetStep(t, 0, 0, 0);
}

// Links a new left half at `leftPage` in front of the node `node`: the
// half's left is the node's old left, whose right link now names the half.
void LinkLeftHalf(CTavCdxTag& t, TavCdxBuffer* node, TavCdxBuffer* half) {
  const uint32_t oldLeft = Left(node->mData);
  TavCdxPut32(half->mData + kTavCdxNodeLeft, oldLeft);
  TavCdxPut32(half->mData + kTavCdxNodeRight, node->mPage);
  TavCdxPut32(node->mData + kTavCdxNodeLeft, half->mPage);
  if (oldLeft != kTavCdxNoPage) {
    t.CheckPage(oldLeft);
    TavCdxBuffer* neighbour = t.FetchPage(oldLeft);
    if (Right(neighbour->mData) != node->mPage) t.Corrupted();
    TavCdxPut32(neighbour->mData + kTavCdxNodeRight, half->mPage);
    t.MarkDirty(neighbour);
  }
}

void InsertInterior(CTavCdxTag& t, int32_t level, int32_t pos, const uint8_t* key, uint32_t recNo,
                    uint32_t child);

// A full interior node at `level` with its entries plus the pending one in
// `combined` (capacity + 1 entries): moves the first entries to the left
// sibling when it hangs under the same parent and has room. Answers false
// when that is not possible (nothing changed).
bool ShiftToLeft(CTavCdxTag& t, int32_t level, const uint8_t* combined, int32_t total) {
  if (level == 0) return false;
  TavCdxBuffer* parent = t.mPath[level - 1].mBuffer;
  const int32_t parentPos = t.mPath[level - 1].mPos;
  if (parentPos == 0) return false;
  TavCdxBuffer* node = t.mPath[level].mBuffer;
  const uint32_t leftPage = Left(node->mData);
  if (leftPage == kTavCdxNoPage) return false;
  uint8_t* parentEntry = EntryAt(parent->mData, t, parentPos - 1);
  if (EntryChild(parentEntry, t) != leftPage) t.Corrupted();
  t.CheckPage(leftPage);
  TavCdxBuffer* sibling = t.FetchPage(leftPage);
  const int32_t c = Capacity(t);
  const int32_t have = Count(sibling->mData);
  if (Attributes(sibling->mData) != 0 || have > c || Right(sibling->mData) != node->mPage) t.Corrupted();
  if (have >= c) return false;
  const int32_t k = (c - have + 1) / 2;
  const int32_t w = Width(t);
  std::memcpy(EntryAt(sibling->mData, t, have), combined, size_t(k * w));
  TavCdxPut16(sibling->mData + kTavCdxNodeCount, uint32_t(have + k));
  WriteInterior(node->mData, t, combined + k * w, total - k);
  const uint8_t* last = combined + (k - 1) * w;
  PutEntry(parentEntry, t, last, EntryRec(last, t), leftPage);
  t.MarkDirty(sibling);
  t.MarkDirty(node);
  t.MarkDirty(parent);
  return true;
}

// Splits the full interior node at `level`; `combined` holds its entries
// with the pending one at `pos`.
void SplitInterior(CTavCdxTag& t, int32_t level, const uint8_t* combined, int32_t total, int32_t pos) {
  const int32_t w = Width(t);
  if (level == 0) {
    const uint8_t* last = combined + (total - 1) * w;
    NewRoot(t, last, EntryRec(last, t));
    level = 1;
  }
  TavCdxBuffer* node = t.mPath[level].mBuffer;
  const int32_t k = kTavCdxNodeArea / (2 * w);
  const int32_t leftCount = pos < k ? k + 1 : k;
  TavCdxBuffer* half = t.AllocPage();
  InitNode(half->mData, 0, kTavCdxNoPage, kTavCdxNoPage);
  WriteInterior(half->mData, t, combined, leftCount);
  AttachNew(t, half);
  WriteInterior(node->mData, t, combined + leftCount * w, total - leftCount);
  TavCdxPut16(node->mData + kTavCdxNodeAttributes, 0);
  LinkLeftHalf(t, node, half);
  t.MarkDirty(node);
  const uint8_t* last = combined + (leftCount - 1) * w;
  InsertInterior(t, level - 1, t.mPath[level - 1].mPos, last, EntryRec(last, t), half->mPage);
}

// Inserts (key, recNo, child) at `pos` of the interior node at `level`,
// before the entry that leads to the node just split.
void InsertInterior(CTavCdxTag& t, int32_t level, int32_t pos, const uint8_t* key, uint32_t recNo,
                    uint32_t child) {
  TavCdxBuffer* node = t.mPath[level].mBuffer;
  const int32_t count = Count(node->mData);
  const int32_t c = Capacity(t);
  const int32_t w = Width(t);
  if (count > c || pos > count) t.Corrupted();
  uint8_t combined[kScratchBytes];
  std::memcpy(combined, EntryAt(node->mData, t, 0), size_t(pos * w));
  PutEntry(combined + pos * w, t, key, recNo, child);
  std::memcpy(combined + (pos + 1) * w, EntryAt(node->mData, t, pos), size_t((count - pos) * w));
  if (count < c) {
    WriteInterior(node->mData, t, combined, count + 1);
    t.MarkDirty(node);
    return;
  }
  if (ShiftToLeft(t, level, combined, count + 1)) return;
  SplitInterior(t, level, combined, count + 1, pos);
}

// The leaf at the path's end holds `keys` (the pending entry at `pending`
// included) and does not fit its page: splits it. `layout` is the leaf's
// own, `wide` the one the pending record number needs.
void SplitLeaf(CTavCdxTag& t, CTavCdxLeafKeys& keys, int32_t pending, const TavCdxLeafLayout& layout,
               const TavCdxLeafLayout& wide) {
  int32_t leafLevel = t.mDepth - 1;
  TavCdxBuffer* leaf = t.mPath[leafLevel].mBuffer;
  const int32_t n = keys.Count();

  // Split point on the page as it is: half of the used bytes stays left.
  int32_t h = (kTavCdxLeafArea - int32_t(TavCdxGet16(leaf->mData + kTavCdxLeafFree))) / 2;
  int32_t s = 0;
  const int32_t oldCount = Count(leaf->mData);
  while (s < oldCount) {
    const TavCdxLeafEntry e = TavCdxGetEntry(leaf->mData, layout, s);
    h -= layout.mEntryBytes + (t.mKeyLength - e.mDup - e.mTrail);
    ++s;
    if (h <= 0) break;
  }
  auto fits = [&](int32_t split) {
    if (split < 1 || split >= n) return false;
    const TavCdxLeafLayout& l = pending < split ? wide : layout;
    const TavCdxLeafLayout& r = pending < split ? layout : wide;
    return keys.EncodedSize(l, 0, split) <= kTavCdxLeafArea &&
           keys.EncodedSize(r, split, n - split) <= kTavCdxLeafArea;
  };
  int32_t split = pending < s ? s + 1 : s;
  if (!fits(split)) {
    // Long keys can leave one half too full at that point: take the most
    // even split at which both halves fit.
    int32_t best = -1;
    int32_t bestDiff = 0;
    for (int32_t i = 1; i < n; ++i) {
      if (!fits(i)) continue;
      int32_t diff = keys.EncodedSize(layout, 0, i) - keys.EncodedSize(layout, i, n - i);
      if (diff < 0) diff = -diff;
      if (best < 0 || diff < bestDiff) {
        best = i;
        bestDiff = diff;
      }
    }
    if (best < 0) t.Corrupted();
    split = best;
  }

  if (leafLevel == 0) {
    NewRoot(t, keys.Key(n - 1), keys.RecNo(n - 1));
    leafLevel = 1;
    leaf = t.mPath[1].mBuffer;
  }
  // The left half goes to a new page, the right half keeps the leaf's page,
  // so the parent's entry for it stays valid.
  TavCdxBuffer* half = t.AllocPage();
  InitNode(half->mData, kTavCdxAttrLeaf, kTavCdxNoPage, kTavCdxNoPage);
  const TavCdxLeafLayout& leftLayout = pending < split ? wide : layout;
  const TavCdxLeafLayout& rightLayout = pending < split ? layout : wide;
  if (!keys.Encode(half->mData, leftLayout, 0, split)) t.Corrupted();
  AttachNew(t, half);
  if (!keys.Encode(leaf->mData, rightLayout, split, n - split)) t.Corrupted();
  TavCdxPut16(leaf->mData + kTavCdxNodeAttributes, kTavCdxAttrLeaf);
  LinkLeftHalf(t, leaf, half);
  t.MarkDirty(leaf);
  if (pending == n - 1) UpdateSeparators(t, leafLevel - 1, keys.Key(n - 1), keys.RecNo(n - 1));
  InsertInterior(t, leafLevel - 1, t.mPath[leafLevel - 1].mPos, keys.Key(split - 1),
                 keys.RecNo(split - 1), half->mPage);
}

// Releases the node at path `level` to the free list and joins its
// neighbours.
void ReleaseNode(CTavCdxTag& t, int32_t level) {
  TavCdxBuffer* node = t.mPath[level].mBuffer;
  const uint32_t left = Left(node->mData);
  const uint32_t right = Right(node->mData);
  const uint32_t page = node->mPage;
  if (left != kTavCdxNoPage) {
    t.CheckPage(left);
    TavCdxBuffer* b = t.FetchPage(left);
    if (Right(b->mData) != page) t.Corrupted();
    TavCdxPut32(b->mData + kTavCdxNodeRight, right);
    t.MarkDirty(b);
  }
  if (right != kTavCdxNoPage) {
    t.CheckPage(right);
    TavCdxBuffer* b = t.FetchPage(right);
    if (Left(b->mData) != page) t.Corrupted();
    TavCdxPut32(b->mData + kTavCdxNodeLeft, left);
    t.MarkDirty(b);
  }
  t.ReleasePage(node);
  t.MarkDirty(node);
}

// Removes entry `pos` of the interior node at `level`. An emptied root
// becomes an empty root leaf of `layout`.
void DeleteInterior(CTavCdxTag& t, int32_t level, int32_t pos, const TavCdxLeafLayout& layout) {
  TavCdxBuffer* node = t.mPath[level].mBuffer;
  const int32_t count = Count(node->mData);
  const int32_t w = Width(t);
  if (pos >= count) t.Corrupted();
  uint8_t entries[kScratchBytes];
  std::memcpy(entries, EntryAt(node->mData, t, 0), size_t(pos * w));
  std::memcpy(entries + pos * w, EntryAt(node->mData, t, pos + 1), size_t((count - pos - 1) * w));
  const int32_t left = count - 1;
  if (left == 0) {
    if (level == 0) {
      InitNode(node->mData, kTavCdxAttrRoot | kTavCdxAttrLeaf, kTavCdxNoPage, kTavCdxNoPage);
      CTavCdxLeafKeys none;
      none.Reset(t.mKeyLength, t.mPadByte);
      none.Encode(node->mData, layout, 0, 0);
      t.MarkDirty(node);
      return;
    }
    ReleaseNode(t, level);
    DeleteInterior(t, level - 1, t.mPath[level - 1].mPos, layout);
    return;
  }
  WriteInterior(node->mData, t, entries, left);
  t.MarkDirty(node);
  if (pos == left && level > 0) {
    const uint8_t* last = entries + (left - 1) * w;
    UpdateSeparators(t, level - 1, last, EntryRec(last, t));
  }
}

// Inserts (key, recNo) into a compact tag.
void InsertCompact(CTavCdxTag& t, const uint8_t* key, int32_t length, uint32_t recNo) {
  CheckKeyLength(t);
  if (recNo == 0) TavRaise(kTavErrBadArguments);
  uint8_t padded[kTavCdxMaxKeyLength];
  length = Pad(t, key, length, padded);
  CTavCdxLeafKeys keys;
  if (t.IsUnique()) {
    const Search any{padded, t.mKeyLength, 0, t.mKeyLength};
    if (DescendCompact(t, any, keys).mCmp == 0) TavThrow(kUniqueViolation, 0, nullptr);
  }
  const Search place{padded, t.mKeyLength, recNo, t.mKeyLength};
  const TavCdxFound found = DescendCompact(t, place, keys);
  const int32_t pending = found.mCmp == 1 ? keys.Count() : found.mPos;
  const int32_t before = keys.Count();
  keys.Insert(pending, padded, length, recNo);
  if (keys.Count() != before + 1) TavRaise(kTavErrBadArguments);

  const int32_t leafLevel = t.mDepth - 1;
  TavCdxBuffer* leaf = t.mPath[leafLevel].mBuffer;
  TavCdxLeafLayout layout;
  if (!TavCdxReadLayout(leaf->mData, &layout)) t.Corrupted();
  TavCdxLeafLayout wide = layout;
  const int32_t bits = TavCdxBits(recNo);
  if (bits > layout.mRecBits) {
    wide = TavCdxWidenedLayout(layout, bits);
    // A layout that cannot hold the number is refused before any change.
    if (recNo > wide.mRecMask || wide.mEntryBytes > 6) TavRaise(kTavErrBadArguments);
  }
  const int32_t n = keys.Count();
  if (keys.EncodedSize(wide, 0, n) <= kTavCdxLeafArea) {
    if (!keys.Encode(leaf->mData, wide, 0, n)) t.Corrupted();
    t.MarkDirty(leaf);
    if (pending == n - 1 && leafLevel > 0) UpdateSeparators(t, leafLevel - 1, keys.Key(n - 1), keys.RecNo(n - 1));
    return;
  }
  SplitLeaf(t, keys, pending, layout, wide);
}

// Moves the path from its leaf to the next leaf of the tree: up to the
// lowest level with an entry to the right, then down along first entries.
// The next leaf's keys are decoded into `keys`. Answers false at the last
// leaf (the path unchanged).
bool NextLeafOnPath(CTavCdxTag& t, CTavCdxLeafKeys& keys) {
  int32_t level = t.mDepth - 2;
  while (level >= 0 && t.mPath[level].mPos >= Count(t.mPath[level].mBuffer->mData) - 1) --level;
  if (level < 0) return false;
  for (int32_t i = t.mDepth - 1; i > level; --i) {
    TavCdxBuffer* buffer = t.mPath[i].mBuffer;
    if (buffer && buffer->mPin > 0) --buffer->mPin;
    t.mPath[i] = TavCdxPathStep();
  }
  t.mDepth = level + 1;
  const int32_t pos = t.mPath[level].mPos + 1;
  SetStep(t, level, pos, -1);
  uint32_t page = EntryChild(EntryAt(t.mPath[level].mBuffer->mData, t, pos), t);
  for (;;) {
    t.CheckPage(page);
    TavCdxBuffer* buffer = t.FetchPage(page);
    PushPath(t, buffer);
    const uint8_t* data = buffer->mData;
    const int32_t attributes = Attributes(data);
    if (attributes > 3 || (attributes & kTavCdxAttrRoot)) t.Corrupted();
    if (attributes & kTavCdxAttrLeaf) {
      if (!keys.Decode(data, t.mKeyLength, t.mPadByte)) t.Corrupted();
      SetStep(t, t.mDepth - 1, 0, -1);
      return true;
    }
    const int32_t count = Count(data);
    if (count < 1 || count > Capacity(t)) t.Corrupted();
    SetStep(t, t.mDepth - 1, 0, -1);
    page = EntryChild(EntryAt(data, t, 0), t);
  }
}

// The entry (padded key, recNo) looked for along the whole run of entries
// with that key, from its first: other writers need not keep equal keys in
// record-number order, so a descent by record number can miss it. Leaves
// the path on the entry's leaf and answers its position there, or -1.
int32_t FindInRun(CTavCdxTag& t, const uint8_t* padded, uint32_t recNo, CTavCdxLeafKeys& keys) {
  const Search first{padded, t.mKeyLength, 0, t.mKeyLength};
  const TavCdxFound found = DescendCompact(t, first, keys);
  if (found.mCmp == -2) return -1;
  int32_t i = found.mCmp == 1 ? keys.Count() : found.mPos;
  const uint32_t limit = t.mOwner->mEndOfFile / uint32_t(kTavCdxPageSize);
  uint32_t leaves = 0;
  for (;;) {
    for (; i < keys.Count(); ++i) {
      if (std::memcmp(keys.Key(i), padded, size_t(t.mKeyLength)) != 0) return -1;
      if (keys.RecNo(i) == recNo) {
        SetStep(t, t.mDepth - 1, i, 0);
        return i;
      }
    }
    if (++leaves > limit) t.Corrupted();
    if (!NextLeafOnPath(t, keys)) return -1;
    i = 0;
  }
}

// Deletes (key, recNo) from a compact tag.
void DeleteCompact(CTavCdxTag& t, const uint8_t* key, int32_t length, uint32_t recNo) {
  CheckKeyLength(t);
  uint8_t padded[kTavCdxMaxKeyLength];
  Pad(t, key, length, padded);
  CTavCdxLeafKeys keys;
  const Search place{padded, t.mKeyLength, recNo, t.mKeyLength};
  TavCdxFound found = DescendCompact(t, place, keys);
  if (recNo != 0 && found.mCmp != 0) {
    found.mPos = FindInRun(t, padded, recNo, keys);
    found.mCmp = found.mPos < 0 ? -1 : 0;
  }
  if (recNo == 0 || found.mCmp != 0) {
    TavFoxRaiseDiag(kTavFoxDiagCdx, 2, "Record not in index : %s", t.FileName());
    return;
  }
  const int32_t leafLevel = t.mDepth - 1;
  TavCdxBuffer* leaf = t.mPath[leafLevel].mBuffer;
  TavCdxLeafLayout layout;
  if (!TavCdxReadLayout(leaf->mData, &layout)) t.Corrupted();
  keys.Remove(found.mPos);
  const int32_t n = keys.Count();
  if (n == 0 && leafLevel > 0) {
    ReleaseNode(t, leafLevel);
    DeleteInterior(t, leafLevel - 1, t.mPath[leafLevel - 1].mPos, layout);
    return;
  }
  // A removal never makes a leaf longer: the next entry takes over at most
  // the bytes the removed one stored.
  if (!keys.Encode(leaf->mData, layout, 0, n)) t.Corrupted();
  t.MarkDirty(leaf);
  if (n > 0 && found.mPos == n && leafLevel > 0)
    UpdateSeparators(t, leafLevel - 1, keys.Key(n - 1), keys.RecNo(n - 1));
}

// Writes the free-list head when pages were released since it was written.
void WriteFreeHeadIfChanged(CTavCdxTag& t) {
  if (t.mOwner->mStatus & kTavCdxFreeChanged) {
    t.WriteFreeHead();
    t.mOwner->mStatus &= ~kTavCdxFreeChanged;
  }
}

// Entries of one leaf for the scans, compact or uncompressed.
struct LeafView {
  CTavCdxLeafKeys& keys;
  const uint8_t* plain = nullptr;
  int32_t count = 0;
  bool compact = true;
  int32_t keyLength = 0;
  const uint8_t* Key(int32_t i) const {
    return compact ? keys.Key(i) : plain + kTavCdxNodeEntries + i * (keyLength + 4);
  }
  uint32_t RecNo(int32_t i) const {
    return compact ? keys.RecNo(i) : TavCdxGet32BE(plain + kTavCdxNodeEntries + i * (keyLength + 4) + keyLength);
  }
};

void ReadLeaf(CTavCdxTag& t, const uint8_t* data, LeafView& view) {
  if (!(Attributes(data) & kTavCdxAttrLeaf) || Attributes(data) > 3) t.Corrupted();
  view.compact = t.IsCompact();
  view.keyLength = t.mKeyLength;
  if (view.compact) {
    if (!view.keys.Begin(data, t.mKeyLength, t.mPadByte)) t.Corrupted();
    view.count = view.keys.Total();
  } else {
    view.plain = data;
    view.count = Count(data);
    if (view.count > kTavCdxNodeArea / (t.mKeyLength + 4)) t.Corrupted();
  }
}

}  // namespace

TavCdxFound CTavCdxTag::Descend(const uint8_t* key, int32_t length, uint32_t recNo) {
  if (!IsCompact()) return DescendPlain(key, length, recNo);
  return TavTry(
      [&] {
        CheckKeyLength(*this);
        uint8_t padded[kTavCdxMaxKeyLength];
        length = Pad(*this, key, length, padded);
        CTavCdxLeafKeys keys;
        const Search s{padded, length, recNo, mKeyLength};
        return DescendCompact(*this, s, keys, Leaf::kUpToFound);
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return TavCdxFound();
      });
}

void CTavCdxTag::ReleasePath() {
  for (int32_t i = 0; i < mDepth; ++i) {
    TavCdxBuffer* buffer = mPath[i].mBuffer;
    if (buffer && buffer->mPin > 0) --buffer->mPin;
    mPath[i] = TavCdxPathStep();
  }
  mDepth = 0;
}

int CTavCdxTag::InsertKey(const uint8_t* key, int32_t length, uint32_t recNo) {
  if (!IsCompact()) return InsertPlain(key, length, recNo);
  return TavTry(
      [&] {
        InsertCompact(*this, key, length, recNo);
        ReleasePath();
        CollectChanged();
        return 1;
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return 0;
      });
}

int CTavCdxTag::DeleteKey(const uint8_t* key, int32_t length, uint32_t recNo) {
  return TavTry(
      [&] {
        if (IsCompact()) {
          DeleteCompact(*this, key, length, recNo);
          ReleasePath();
        } else {
          DeletePlain(key, length, recNo);
          ReleasePath();
        }
        CollectChanged();
        WriteFreeHeadIfChanged(*this);
        return 1;
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return 0;
      });
}

int CTavCdxTag::ReplaceKey(const uint8_t* oldKey, int32_t oldLength, const uint8_t* newKey,
                           int32_t newLength, uint32_t recNo) {
  return TavTry(
      [&] {
        if (IsCompact()) {
          // A unique violation is found before anything changes.
          if (IsUnique()) {
            CheckKeyLength(*this);
            uint8_t padded[kTavCdxMaxKeyLength];
            Pad(*this, newKey, newLength, padded);
            CTavCdxLeafKeys keys;
            const Search any{padded, mKeyLength, 0, mKeyLength};
            const TavCdxFound found = DescendCompact(*this, any, keys);
            ReleasePath();
            if (found.mCmp == 0 && found.mRecNo != recNo) TavThrow(kUniqueViolation, 0, nullptr);
          }
          DeleteCompact(*this, oldKey, oldLength, recNo);
          ReleasePath();
          InsertCompact(*this, newKey, newLength, recNo);
          ReleasePath();
        } else {
          DeletePlain(oldKey, oldLength, recNo);
          ReleasePath();
          InsertPlain(newKey, newLength, recNo);
          ReleasePath();
        }
        CollectChanged();
        WriteFreeHeadIfChanged(*this);
        return 1;
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return 0;
      });
}

int CTavCdxTag::ScanRange(const uint8_t* low, int32_t lowLength, const uint8_t* high, int32_t highLength) {
  return TavTry(
      [&] {
        CheckKeyLength(*this);
        if (!mRecnoList) TavRaise(kTavErrBadArguments);
        if (lowLength < 0 || !low) lowLength = 0;
        if (lowLength > mKeyLength) lowLength = mKeyLength;
        if (highLength < 0 || !high) highLength = 0;
        // A high key longer than the key length compares on the key length;
        // an entry equal there is below the longer high key.
        const int32_t highCompare = highLength < mKeyLength ? highLength : mKeyLength;
        const bool highInclusive = highLength > mKeyLength;
        // The tag's own scratch keys: their storage serves seek after seek.
        LeafView view{mScanKeys};
        // A compact leaf is decoded once: the descent's keys serve the scan.
        bool decoded = false;
        TavCdxFound found;
        if (IsCompact()) {
          uint8_t padded[kTavCdxMaxKeyLength];
          const Search s{padded, Pad(*this, low, lowLength, padded), 0, mKeyLength};
          found = DescendCompact(*this, s, view.keys, Leaf::kUpToFound);
          decoded = true;
        } else {
          found = Descend(low, lowLength, 0);
        }
        ReleasePath();
        uint32_t page = found.mLeaf;
        int32_t pos = found.mCmp == 1 ? found.mPos + 1 : found.mPos;
        const uint32_t limit = mOwner->mEndOfFile / uint32_t(kTavCdxPageSize);
        uint32_t leaves = 0;
        bool started = false;
        int collected = 0;
        while (page != kTavCdxNoPage) {
          if (++leaves > limit) Corrupted();
          CheckPage(page);
          TavCdxBuffer* buffer = FetchPage(page);
          if (decoded) {
            view.compact = true;
            view.keyLength = mKeyLength;
            view.count = view.keys.Total();
            decoded = false;
          } else {
            ReadLeaf(*this, buffer->mData, view);
          }
          const uint32_t right = Right(buffer->mData);
          for (int32_t i = pos; i < view.count; ++i) {
            // A compact leaf is decoded only as far as the scan reads it.
            if (view.compact && !view.keys.Through(i)) Corrupted();
            const uint8_t* k = view.Key(i);
            if (!started) {
              // Interior keys of other writers may lag behind their
              // children: the first entry is checked against the low key.
              if (lowLength && std::memcmp(k, low, size_t(lowLength)) < 0) continue;
              started = true;
            }
            if (highLength) {
              const int c = std::memcmp(k, high, size_t(highCompare));
              if (c > 0 || (c == 0 && !highInclusive)) return collected;
            }
            const uint32_t recNo = view.RecNo(i);
            if (recNo == 0) Corrupted();
            mRecnoList->AddRecordNumber(recNo - 1);
            collected = 1;
          }
          page = right;
          pos = 0;
        }
        return collected;
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return 0;
      });
}

uint32_t CTavCdxTag::FirstLeaf() {
  return TavTry(
      [&] {
        CheckKeyLength(*this);
        const int32_t width = IsCompact() ? mKeyLength + 8 : mKeyLength + 4;
        const int32_t childAt = IsCompact() ? mKeyLength + 4 : mKeyLength;
        uint32_t page = mRoot;
        for (int32_t depth = 0;; ++depth) {
          if (depth >= kTavCdxMaxDepth) Corrupted();
          CheckPage(page);
          const uint8_t* data = FetchPage(page)->mData;
          const int32_t attributes = Attributes(data);
          if (attributes > 3) Corrupted();
          if (attributes & kTavCdxAttrLeaf) return page;
          const int32_t count = Count(data);
          if (count < 1 || count > kTavCdxNodeArea / width) Corrupted();
          page = TavCdxGet32BE(data + kTavCdxNodeEntries + childAt);
        }
      },
      [&](TavConditionCode code) {
        TavThrow(code, 0, nullptr);
        return kTavCdxNoPage;
      });
}
