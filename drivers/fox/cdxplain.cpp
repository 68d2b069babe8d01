// FoxPro driver: the B-tree of uncompressed (non-compact) .cdx tags: search,
// insertion with shift-left and the two-into-three split, deletion with page
// release and joins, and the bulk build into a reset tag.
#include <algorithm>
#include <cstring>
#include <memory>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"

namespace {

// Unique violation (integrity constraint violation); the B-tree posts nothing of its own.
constexpr TavConditionCode kUniqueViolation = 0x2300;

// An uncompressed node: the node header, then entries of key length + 4
// bytes (key padded with the pad byte, then a big-endian record number in a
// leaf or child page in an interior node).
constexpr int32_t kMaxWidth = kTavCdxMaxKeyLength + 4;
// Room for the entries of two full nodes and one more (the two-into-three
// split works on a full left sibling plus a full node and the new entry).
constexpr int32_t kScratchBytes = 2 * kTavCdxNodeArea + kMaxWidth;

// Holds a buffer against reuse by NewBuffer while an operation works with it.
class PinGuard {
 public:
  PinGuard() = default;
  explicit PinGuard(TavCdxBuffer* buffer) { Set(buffer); }
  ~PinGuard() {
    if (mBuffer) --mBuffer->mPin;
  }
  PinGuard(const PinGuard&) = delete;
  PinGuard& operator=(const PinGuard&) = delete;
  void Set(TavCdxBuffer* buffer) {
    if (buffer) ++buffer->mPin;
    if (mBuffer) --mBuffer->mPin;
    mBuffer = buffer;
  }
  TavCdxBuffer* Get() const { return mBuffer; }

 private:
  TavCdxBuffer* mBuffer = nullptr;
};

// Releases the tag's path when an operation leaves, normally or by a raise.
class PathGuard {
 public:
  explicit PathGuard(CTavCdxTag* tag) : mTag(tag) {}
  ~PathGuard() {
    if (mTag->mDepth > 0) mTag->ReleasePath();
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  CTavCdxTag* mTag;
};

struct BlockFree {
  void operator()(uint8_t* block) const noexcept { TavFree(block); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;
Block NewBlock() { return Block(static_cast<uint8_t*>(TavAlloc(kTavCdxPageSize))); }

int32_t Width(const CTavCdxTag* tag) { return tag->mKeyLength + 4; }
int32_t Capacity(const CTavCdxTag* tag) { return kTavCdxNodeArea / Width(tag); }
uint8_t* EntryAt(uint8_t* data, int32_t width, int32_t i) { return data + kTavCdxNodeEntries + i * width; }
int32_t Attributes(const uint8_t* data) { return int32_t(TavCdxGet16(data + kTavCdxNodeAttributes)); }
int32_t Count(const uint8_t* data) { return int32_t(TavCdxGet16(data + kTavCdxNodeCount)); }
uint32_t LeftOf(const uint8_t* data) { return TavCdxGet32(data + kTavCdxNodeLeft); }
uint32_t RightOf(const uint8_t* data) { return TavCdxGet32(data + kTavCdxNodeRight); }

// Validates a node's header: attributes 0 to 3, root flag exactly on the
// root, count within the capacity. Answers the count.
int32_t CheckedCount(CTavCdxTag* tag, const uint8_t* data, bool root) {
  const int32_t attributes = Attributes(data);
  if (attributes > 3) tag->Corrupted();
  if (((attributes & kTavCdxAttrRoot) != 0) != root) tag->Corrupted();
  const int32_t count = Count(data);
  if (count > Capacity(tag)) tag->Corrupted();
  return count;
}

// (key, field) against (target key, recNo) over the full key length;
// recNo 0 compares the key bytes only, over `length` bytes.
int CompareEntry(const uint8_t* entry, const uint8_t* target, int32_t length, int32_t keyLength,
                 uint32_t recNo) {
  if (recNo == 0) {
    const int c = length > 0 ? std::memcmp(entry, target, size_t(length)) : 0;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int c = std::memcmp(entry, target, size_t(keyLength));
  if (c != 0) return c < 0 ? -1 : 1;
  const uint32_t r = TavCdxGet32BE(entry + keyLength);
  return r < recNo ? -1 : (r > recNo ? 1 : 0);
}

// The first entry of a node not below the target: *pos and the result
// (0 equal, -1 above; 1 when every entry is below: *pos the last; -2 empty).
int SearchNode(const uint8_t* data, int32_t count, int32_t width, const uint8_t* target, int32_t length,
               int32_t keyLength, uint32_t recNo, int32_t* pos) {
  if (count == 0) {
    *pos = 0;
    return -2;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int c = CompareEntry(data + kTavCdxNodeEntries + i * width, target, length, keyLength, recNo);
    if (c >= 0) {
      *pos = i;
      return c == 0 ? 0 : -1;
    }
  }
  *pos = count - 1;
  return 1;
}

// An empty node of the given attributes, both siblings none.
void InitNode(uint8_t* data, int32_t attributes) {
  std::memset(data, 0, size_t(kTavCdxPageSize));
  TavCdxPut16(data + kTavCdxNodeAttributes, uint32_t(attributes));
  TavCdxPut32(data + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(data + kTavCdxNodeRight, kTavCdxNoPage);
}

// Replaces a node's entries by `count` entries from `entries`; the bytes
// after them are zeroed. Header attributes and links stay.
void SetEntries(uint8_t* data, const uint8_t* entries, int32_t count, int32_t width) {
  std::memset(data + kTavCdxNodeEntries, 0, size_t(kTavCdxPageSize - kTavCdxNodeEntries));
  if (count > 0) std::memcpy(data + kTavCdxNodeEntries, entries, size_t(count * width));
  TavCdxPut16(data + kTavCdxNodeCount, uint32_t(count));
}

// Sets the key of the entry of path level `level` to `key` (full length)
// and carries it up while the entry is the last of a node that is not the
// root: the node's highest key changed with it.
void UpdateParentKeys(CTavCdxTag* tag, int32_t level, const uint8_t* key) {
  const int32_t width = Width(tag);
  for (int32_t d = level - 1; d >= 0; --d) {
    TavCdxBuffer* buffer = tag->mPath[d].mBuffer;
    uint8_t* data = buffer->mData;
    const int32_t pos = tag->mPath[d].mPos;
    uint8_t* entry = EntryAt(data, width, pos);
    if (std::memcmp(entry, key, size_t(tag->mKeyLength)) != 0) {
      std::memcpy(entry, key, size_t(tag->mKeyLength));
      tag->MarkDirty(buffer);
    }
    if (pos != Count(data) - 1 || (Attributes(data) & kTavCdxAttrRoot)) return;
  }
}

// Steps the interior levels of the path right after the leaf moved `steps`
// leaves along its level: each level's position moves as many entries,
// into right siblings where a node has too few.
void AdvancePath(CTavCdxTag* tag, int32_t steps) {
  const uint32_t limit = tag->mOwner->mEndOfFile / uint32_t(kTavCdxPageSize);
  for (int32_t d = tag->mDepth - 2; d >= 0 && steps > 0; --d) {
    TavCdxBuffer* buffer = tag->mPath[d].mBuffer;
    int32_t count = Count(buffer->mData);
    int32_t pos = tag->mPath[d].mPos + steps;
    int32_t moved = 0;
    while (pos >= count) {
      const uint32_t right = RightOf(buffer->mData);
      if (d == 0 || right == kTavCdxNoPage || uint32_t(moved) >= limit) tag->Corrupted();
      tag->CheckPage(right);
      TavCdxBuffer* next = tag->FetchPage(right);
      if ((Attributes(next->mData) & kTavCdxAttrLeaf) || LeftOf(next->mData) != buffer->mPage)
        tag->Corrupted();
      const int32_t nextCount = CheckedCount(tag, next->mData, false);
      if (nextCount == 0) tag->Corrupted();
      ++next->mPin;
      --buffer->mPin;
      buffer = next;
      pos -= count;
      count = nextCount;
      ++moved;
    }
    tag->mPath[d].mBuffer = buffer;
    tag->mPath[d].mPos = pos;
    tag->mPath[d].mCmp = -1;
    buffer->mPos = pos;
    buffer->mCmp = -1;
    steps = moved;
  }
  if (steps > 0) tag->Corrupted();
  // Each level must now lead to the node below it.
  const int32_t width = Width(tag);
  for (int32_t d = 0; d + 1 < tag->mDepth; ++d) {
    const TavCdxPathStep& step = tag->mPath[d];
    if (TavCdxGet32BE(EntryAt(step.mBuffer->mData, width, step.mPos) + tag->mKeyLength) !=
        tag->mPath[d + 1].mBuffer->mPage)
      tag->Corrupted();
  }
}

// Inserts `entry` at position `pos` of the node at path level `level`,
// shifting to the left sibling or splitting when the node is full.
void InsertAt(CTavCdxTag* tag, int32_t level, int32_t pos, const uint8_t* entry);

// Splits the full root (path level 0) whose `total` entries, the new one
// in place, are in `all`: the first `split` go to one new node, the rest to
// another, and the root keeps its page as an interior root over the two.
void SplitRoot(CTavCdxTag* tag, const uint8_t* all, int32_t total, int32_t split) {
  const int32_t width = Width(tag);
  TavCdxBuffer* root = tag->mPath[0].mBuffer;
  const int32_t kind = Attributes(root->mData) & kTavCdxAttrLeaf;
  // The right part takes the first new page, the left part the second, as
  // a compact root split places them.
  TavCdxBuffer* rightBuffer = tag->AllocPage();
  PinGuard rightPin(rightBuffer);
  TavCdxBuffer* leftBuffer = tag->AllocPage();
  PinGuard leftPin(leftBuffer);
  const uint32_t rightPage = rightBuffer->mPage;
  const uint32_t leftPage = leftBuffer->mPage;

  InitNode(leftBuffer->mData, kind);
  SetEntries(leftBuffer->mData, all, split, width);
  TavCdxPut32(leftBuffer->mData + kTavCdxNodeRight, rightPage);

  InitNode(rightBuffer->mData, kind);
  SetEntries(rightBuffer->mData, all + split * width, total - split, width);
  TavCdxPut32(rightBuffer->mData + kTavCdxNodeLeft, leftPage);

  uint8_t entries[2 * kMaxWidth];
  std::memcpy(entries, all + (split - 1) * width, size_t(tag->mKeyLength));
  TavCdxPut32BE(entries + tag->mKeyLength, leftPage);
  std::memcpy(entries + width, all + (total - 1) * width, size_t(tag->mKeyLength));
  TavCdxPut32BE(entries + width + tag->mKeyLength, rightPage);
  InitNode(root->mData, kTavCdxAttrRoot);
  SetEntries(root->mData, entries, 2, width);

  tag->MarkDirty(leftBuffer);
  tag->MarkDirty(rightBuffer);
  tag->MarkDirty(root);
}

void InsertAt(CTavCdxTag* tag, int32_t level, int32_t pos, const uint8_t* entry) {
  const int32_t width = Width(tag);
  const int32_t keyLength = tag->mKeyLength;
  const int32_t capacity = Capacity(tag);
  TavCdxBuffer* buffer = tag->mPath[level].mBuffer;
  uint8_t* data = buffer->mData;
  const int32_t count = Count(data);
  const bool root = (Attributes(data) & kTavCdxAttrRoot) != 0;
  const bool last = pos == count;

  if (count < capacity) {
    uint8_t* at = EntryAt(data, width, pos);
    std::memmove(at + width, at, size_t((count - pos) * width));
    std::memcpy(at, entry, size_t(width));
    TavCdxPut16(data + kTavCdxNodeCount, uint32_t(count + 1));
    tag->MarkDirty(buffer);
    if (last && !root) UpdateParentKeys(tag, level, entry);
    return;
  }

  // The node with the new entry in place: capacity + 1 entries.
  uint8_t all[kScratchBytes];
  const int32_t total = count + 1;
  std::memcpy(all, EntryAt(data, width, 0), size_t(pos * width));
  std::memcpy(all + pos * width, entry, size_t(width));
  std::memcpy(all + (pos + 1) * width, EntryAt(data, width, pos), size_t((count - pos) * width));
  const int32_t half = capacity / 2;
  const int32_t split = half + (pos < half ? 1 : 0);  // entries of the left half

  if (root) {
    SplitRoot(tag, all, total, split);
    return;
  }

  TavCdxBuffer* parent = tag->mPath[level - 1].mBuffer;
  const int32_t parentPos = tag->mPath[level - 1].mPos;
  const uint32_t page = buffer->mPage;
  const uint32_t left = LeftOf(data);
  const int32_t kind = Attributes(data) & kTavCdxAttrLeaf;

  if (parentPos > 0 && left == kTavCdxNoPage) tag->Corrupted();
  if (parentPos > 0) {
    // The left sibling hangs under the same parent: it must be the child of
    // the parent's entry before ours.
    if (TavCdxGet32BE(EntryAt(parent->mData, width, parentPos - 1) + keyLength) != left) tag->Corrupted();
    tag->CheckPage(left);
    TavCdxBuffer* sibling = tag->FetchPage(left);
    PinGuard siblingPin(sibling);
    uint8_t* sdata = sibling->mData;
    if ((Attributes(sdata) & kTavCdxAttrLeaf) != kind || RightOf(sdata) != page) tag->Corrupted();
    const int32_t scount = CheckedCount(tag, sdata, false);
    if (scount == 0) tag->Corrupted();

    if (scount < capacity) {
      // Shift-left: the first k entries move to the sibling.
      const int32_t k = (capacity - scount + 1) / 2;
      std::memcpy(EntryAt(sdata, width, scount), all, size_t(k * width));
      TavCdxPut16(sdata + kTavCdxNodeCount, uint32_t(scount + k));
      SetEntries(data, all + k * width, total - k, width);
      tag->MarkDirty(sibling);
      tag->MarkDirty(buffer);
      uint8_t* separator = EntryAt(parent->mData, width, parentPos - 1);
      std::memcpy(separator, EntryAt(sdata, width, scount + k - 1), size_t(keyLength));
      tag->MarkDirty(parent);
      if (last) UpdateParentKeys(tag, level, entry);
      return;
    }

    // Two into three: the last k entries stay in this node at its page, the
    // new middle node takes the rest and the sibling's last 2k - c entries.
    const int32_t k = (2 * capacity + 1) / 3;
    const int32_t moved = 2 * k - capacity;
    const int32_t keepLeft = scount - moved;
    uint8_t middle[kScratchBytes];
    std::memcpy(middle, EntryAt(sdata, width, keepLeft), size_t(moved * width));
    std::memcpy(middle + moved * width, all, size_t((total - k) * width));
    const int32_t middleCount = moved + total - k;

    TavCdxBuffer* fresh = tag->AllocPage();
    PinGuard freshPin(fresh);
    const uint32_t freshPage = fresh->mPage;
    InitNode(fresh->mData, kind);
    SetEntries(fresh->mData, middle, middleCount, width);
    TavCdxPut32(fresh->mData + kTavCdxNodeLeft, left);
    TavCdxPut32(fresh->mData + kTavCdxNodeRight, page);

    TavCdxPut16(sdata + kTavCdxNodeCount, uint32_t(keepLeft));
    std::memset(EntryAt(sdata, width, keepLeft), 0,
                size_t(kTavCdxPageSize - kTavCdxNodeEntries - keepLeft * width));
    TavCdxPut32(sdata + kTavCdxNodeRight, freshPage);

    SetEntries(data, all + (total - k) * width, k, width);
    TavCdxPut32(data + kTavCdxNodeLeft, freshPage);

    tag->MarkDirty(sibling);
    tag->MarkDirty(fresh);
    tag->MarkDirty(buffer);
    std::memcpy(EntryAt(parent->mData, width, parentPos - 1), EntryAt(sdata, width, keepLeft - 1),
                size_t(keyLength));
    tag->MarkDirty(parent);
    if (last) UpdateParentKeys(tag, level, entry);
    uint8_t separator[kMaxWidth];
    std::memcpy(separator, middle + (middleCount - 1) * width, size_t(keyLength));
    TavCdxPut32BE(separator + keyLength, freshPage);
    InsertAt(tag, level - 1, parentPos, separator);
    return;
  }

  // Halves: the left part moves to a new page, the right part keeps this
  // page, so the parent's entry for it stays valid.
  TavCdxBuffer* fresh = tag->AllocPage();
  PinGuard freshPin(fresh);
  const uint32_t freshPage = fresh->mPage;
  InitNode(fresh->mData, kind);
  SetEntries(fresh->mData, all, split, width);
  TavCdxPut32(fresh->mData + kTavCdxNodeLeft, left);
  TavCdxPut32(fresh->mData + kTavCdxNodeRight, page);
  if (left != kTavCdxNoPage) {
    tag->CheckPage(left);
    TavCdxBuffer* neighbour = tag->FetchPage(left);
    if (RightOf(neighbour->mData) != page) tag->Corrupted();
    TavCdxPut32(neighbour->mData + kTavCdxNodeRight, freshPage);
    tag->MarkDirty(neighbour);
  }
  SetEntries(data, all + split * width, total - split, width);
  TavCdxPut32(data + kTavCdxNodeLeft, freshPage);
  tag->MarkDirty(fresh);
  tag->MarkDirty(buffer);
  if (last) UpdateParentKeys(tag, level, entry);
  uint8_t separator[kMaxWidth];
  std::memcpy(separator, all + (split - 1) * width, size_t(keyLength));
  TavCdxPut32BE(separator + keyLength, freshPage);
  InsertAt(tag, level - 1, parentPos, separator);
}

// Removes entry `pos` of the node at path level `level`; an emptied node
// that is not the root is released and its neighbours joined; an emptied
// interior root becomes an empty root leaf.
void RemoveAt(CTavCdxTag* tag, int32_t level, int32_t pos) {
  const int32_t width = Width(tag);
  TavCdxBuffer* buffer = tag->mPath[level].mBuffer;
  uint8_t* data = buffer->mData;
  const int32_t count = Count(data) - 1;
  const bool root = (Attributes(data) & kTavCdxAttrRoot) != 0;
  uint8_t* at = EntryAt(data, width, pos);
  std::memmove(at, at + width, size_t((count - pos) * width));
  std::memset(EntryAt(data, width, count), 0, size_t(width));
  TavCdxPut16(data + kTavCdxNodeCount, uint32_t(count));
  tag->MarkDirty(buffer);

  if (root) {
    // Every child is gone: the tree is empty again.
    if (count == 0 && !(Attributes(data) & kTavCdxAttrLeaf))
      TavCdxPut16(data + kTavCdxNodeAttributes, uint32_t(kTavCdxAttrRoot | kTavCdxAttrLeaf));
    return;
  }
  if (count > 0) {
    if (pos == count) UpdateParentKeys(tag, level, EntryAt(data, width, count - 1));
    return;
  }
  const uint32_t page = buffer->mPage;
  const uint32_t left = LeftOf(data);
  const uint32_t right = RightOf(data);
  if (left != kTavCdxNoPage) {
    tag->CheckPage(left);
    TavCdxBuffer* neighbour = tag->FetchPage(left);
    if (RightOf(neighbour->mData) != page) tag->Corrupted();
    TavCdxPut32(neighbour->mData + kTavCdxNodeRight, right);
    tag->MarkDirty(neighbour);
  }
  if (right != kTavCdxNoPage) {
    tag->CheckPage(right);
    TavCdxBuffer* neighbour = tag->FetchPage(right);
    if (LeftOf(neighbour->mData) != page) tag->Corrupted();
    TavCdxPut32(neighbour->mData + kTavCdxNodeLeft, left);
    tag->MarkDirty(neighbour);
  }
  tag->ReleasePage(buffer);
  tag->MarkDirty(buffer);
  RemoveAt(tag, level - 1, tag->mPath[level - 1].mPos);
}

// The key length's bytes of `key` padded with the tag's pad byte.
void PadKey(const CTavCdxTag* tag, const uint8_t* key, int32_t length, uint8_t* out) {
  const int32_t n = key ? std::clamp(length, 0, tag->mKeyLength) : 0;
  if (n > 0) std::memcpy(out, key, size_t(n));
  std::memset(out + n, tag->mPadByte, size_t(tag->mKeyLength - n));
}

// The key length read from the file bounds every buffer here.
void CheckKeyLength(CTavCdxTag* tag) {
  if (tag->mKeyLength < 1 || tag->mKeyLength > kTavCdxMaxKeyLength) tag->Corrupted();
}

}  // namespace

TavCdxFound CTavCdxTag::DescendPlain(const uint8_t* key, int32_t length, uint32_t recNo) {
  if (mDepth > 0) ReleasePath();
  // A raise leaves no pinned path behind.
  return TavTry(
      [&] {
        CheckKeyLength(this);
        const int32_t width = Width(this);
        const int32_t searchLength = key ? std::clamp(length, 0, mKeyLength) : 0;
        uint8_t padded[kTavCdxMaxKeyLength];
        const uint8_t* target = key;
        if (recNo != 0) {
          PadKey(this, key, length, padded);
          target = padded;
        }
        uint32_t page = mRoot;
        TavCdxFound found;
        for (;;) {
          if (mDepth >= kTavCdxMaxDepth) Corrupted();
          CheckPage(page);
          TavCdxBuffer* buffer = FetchPage(page);
          ++buffer->mPin;
          mPath[mDepth] = TavCdxPathStep{buffer, 0, 0};
          ++mDepth;
          const uint8_t* data = buffer->mData;
          const int32_t count = CheckedCount(this, data, mDepth == 1);
          int32_t pos = 0;
          const bool leaf = (Attributes(data) & kTavCdxAttrLeaf) != 0;
          // Interior entries hold a child page, not a record number: with a
          // record number given they compare on the whole padded key only.
          int cmp = leaf ? SearchNode(data, count, width, target, searchLength, mKeyLength, recNo, &pos)
                         : SearchNode(data, count, width, target, recNo ? mKeyLength : searchLength,
                                      mKeyLength, 0, &pos);
          if (Attributes(data) & kTavCdxAttrLeaf) {
            if (count == 0 && mDepth > 1) Corrupted();
            // Interior keys carry no record number: equal keys may continue in the
            // leaves to the right. Walk while the next leaf starts at or below the
            // target (an insert past a leaf's end stays in that leaf).
            int32_t steps = 0;
            const uint32_t limit = mOwner->mEndOfFile / uint32_t(kTavCdxPageSize);
            while (recNo != 0 && cmp == 1) {
              const uint32_t right = RightOf(buffer->mData);
              if (right == kTavCdxNoPage) break;
              if (uint32_t(steps) >= limit) Corrupted();
              CheckPage(right);
              TavCdxBuffer* next = FetchPage(right);
              const uint8_t* ndata = next->mData;
              if (!(Attributes(ndata) & kTavCdxAttrLeaf) || LeftOf(ndata) != buffer->mPage) Corrupted();
              const int32_t ncount = CheckedCount(this, ndata, false);
              if (ncount == 0) Corrupted();
              if (CompareEntry(EntryAt(next->mData, width, 0), target, searchLength, mKeyLength, recNo) > 0)
                break;
              ++next->mPin;
              --buffer->mPin;
              buffer = next;
              mPath[mDepth - 1].mBuffer = buffer;
              ++steps;
              cmp = SearchNode(ndata, ncount, width, target, searchLength, mKeyLength, recNo, &pos);
            }
            buffer->mPos = pos;
            buffer->mCmp = cmp;
            mPath[mDepth - 1].mPos = pos;
            mPath[mDepth - 1].mCmp = cmp;
            if (steps > 0) AdvancePath(this, steps);
            found.mCmp = cmp;
            found.mPos = pos;
            found.mRecNo = cmp == -2 ? 0 : TavCdxGet32BE(EntryAt(buffer->mData, width, pos) + mKeyLength);
            found.mLeaf = buffer->mPage;
            return found;
          }
          if (count == 0) Corrupted();
          buffer->mPos = pos;
          buffer->mCmp = cmp;
          mPath[mDepth - 1].mPos = pos;
          mPath[mDepth - 1].mCmp = cmp;
          page = TavCdxGet32BE(EntryAt(buffer->mData, width, pos) + mKeyLength);
        }
      },
      [&](TavConditionCode code) {
        ReleasePath();
        TavThrow(code, 0, nullptr);
        return TavCdxFound();
      });
}

int CTavCdxTag::InsertPlain(const uint8_t* key, int32_t length, uint32_t recNo) {
  PathGuard guard(this);
  CheckKeyLength(this);
  uint8_t entry[kMaxWidth];
  PadKey(this, key, length, entry);
  TavCdxPut32BE(entry + mKeyLength, recNo);
  if (IsUnique()) {
    const TavCdxFound any = DescendPlain(entry, mKeyLength, 0);
    if (any.mCmp == 0) {
      ReleasePath();
      TavThrow(kUniqueViolation, 0, nullptr);
      return 0;
    }
  }
  const TavCdxFound found = DescendPlain(entry, mKeyLength, recNo);
  const int32_t pos = found.mCmp == 1 ? found.mPos + 1 : found.mPos;
  InsertAt(this, mDepth - 1, pos, entry);
  CollectChanged();
  return 1;
}

int CTavCdxTag::DeletePlain(const uint8_t* key, int32_t length, uint32_t recNo) {
  PathGuard guard(this);
  CheckKeyLength(this);
  const TavCdxFound found = recNo != 0 ? DescendPlain(key, length, recNo) : TavCdxFound{};
  if (recNo == 0 || found.mCmp != 0) {
    ReleasePath();
    TavFoxRaiseDiag(kTavFoxDiagCdx, 2, "Record not in index : %s", FileName());
    return 0;
  }
  RemoveAt(this, mDepth - 1, found.mPos);
  CollectChanged();
  return 1;
}

int CTavCdxTag::BuildPlain(CTavRowList& rows) {
  CheckKeyLength(this);
  if (!mFile) {
    TavThrow(kTavErrBadArguments, 0, nullptr);
    return 0;
  }
  const int32_t width = Width(this);
  const int32_t capacity = Capacity(this);
  const bool numeric = mKeyExpr != nullptr && mKeyExpr->IsNumericKey();
  if (numeric && mKeyLength != 8) Corrupted();
  const int32_t n = rows.RowCount();

  // Nodes per level, leaves first, until one node (the root) holds a level.
  int32_t nodes[kTavCdxMaxDepth];
  int32_t levels = 1;
  nodes[0] = std::max<int32_t>(1, (n + capacity - 1) / capacity);
  while (nodes[levels - 1] > 1) {
    nodes[levels] = (nodes[levels - 1] + capacity - 1) / capacity;
    ++levels;
  }
  const int32_t top = levels - 1;

  // The pages are written directly; what the cache holds of the tag is stale.
  Invalidate();
  {
    // Only an empty tag (as a reset leaves it) is built.
    Block root = NewBlock();
    CheckPage(mRoot);
    ReadPage(root.get(), mRoot);
    if (Attributes(root.get()) != (kTavCdxAttrRoot | kTavCdxAttrLeaf) || Count(root.get()) != 0) {
      TavThrow(kTavErrBadArguments, 0, nullptr);
      return 0;
    }
  }
  Block blocks[kTavCdxMaxDepth];
  uint32_t pages[kTavCdxMaxDepth];
  uint32_t end = mOwner->mEndOfFile;
  for (int32_t l = top; l >= 0; --l) {
    blocks[l] = NewBlock();
    InitNode(blocks[l].get(), (l == 0 ? kTavCdxAttrLeaf : 0) | (l == top ? kTavCdxAttrRoot : 0));
    if (l == top) {
      pages[l] = mRoot;
    } else {
      pages[l] = end;
      end += uint32_t(kTavCdxPageSize);
    }
  }

  // Appends an entry at level l, closing the level's node first when full:
  // it is written with the next page at the end of the file as its right
  // neighbour and passes its highest key up.
  auto add = [&](auto& self, int32_t l, const uint8_t* entry) -> void {
    uint8_t* data = blocks[l].get();
    int32_t count = Count(data);
    if (count == capacity) {
      if (l == top) Corrupted();  // the level counts leave the root room
      const uint32_t next = end;
      end += uint32_t(kTavCdxPageSize);
      TavCdxPut32(data + kTavCdxNodeRight, next);
      WritePage(data, pages[l]);
      uint8_t separator[kMaxWidth];
      std::memcpy(separator, EntryAt(data, width, count - 1), size_t(mKeyLength));
      TavCdxPut32BE(separator + mKeyLength, pages[l]);
      self(self, l + 1, separator);
      InitNode(data, l == 0 ? kTavCdxAttrLeaf : 0);
      TavCdxPut32(data + kTavCdxNodeLeft, pages[l]);
      pages[l] = next;
      count = 0;
    }
    std::memcpy(EntryAt(data, width, count), entry, size_t(width));
    TavCdxPut16(data + kTavCdxNodeCount, uint32_t(count + 1));
  };

  CTavBit bits(uint32_t(mKeyLength) * 8);
  bits.SetVarying();
  CTavDouble number;
  CTavInteger recNo;
  uint8_t entry[kMaxWidth];
  uint8_t previous[kMaxWidth];
  for (int32_t i = 0; i < n; ++i) {
    if (!(i == 0 ? rows.First() : rows.Next())) break;
    if (numeric) {
      double value = 0;
      if (rows.GetValue(0, &number)) number.GetDouble(&value);
      TavCdxNumericKey(value, entry);
    } else {
      int32_t bitCount = 0;
      if (rows.GetValue(0, &bits)) bits.GetBinary(entry, mKeyLength * 8, &bitCount);
      PadKey(this, entry, bitCount / 8, entry);
    }
    int32_t record = 0;
    if (rows.GetValue(1, &recNo)) recNo.GetLong(&record);
    TavCdxPut32BE(entry + mKeyLength, uint32_t(record));
    // The rows must come sorted on (key, record number), record numbers
    // from 1: anything else would make a tree that searches cannot use.
    if (record <= 0 || (i > 0 && std::memcmp(previous, entry, size_t(width)) >= 0)) {
      TavThrow(kTavErrBadArguments, 0, nullptr);
      return 0;
    }
    std::memcpy(previous, entry, size_t(width));
    add(add, 0, entry);
  }

  // Close the open nodes from the leaf up; the root goes last, at its page.
  for (int32_t l = 0; l < top; ++l) {
    uint8_t* data = blocks[l].get();
    WritePage(data, pages[l]);
    uint8_t separator[kMaxWidth];
    std::memcpy(separator, EntryAt(data, width, Count(data) - 1), size_t(mKeyLength));
    TavCdxPut32BE(separator + mKeyLength, pages[l]);
    add(add, l + 1, separator);
  }
  WritePage(blocks[top].get(), pages[top]);
  mOwner->mEndOfFile = mEndOfFile = end;
  mStatus &= ~kTavCdxResetDone;
  return 1;
}
