// tavpdx16: the primary index kept in step with its table (see pxindex.h).
#include "drivers/pdx/companion/pxindex.h"

#include <algorithm>
#include <cstring>

#include "drivers/pdx/companion/bytes.h"

#include "platform/ipc.h"

namespace {

uint16_t Le16(const uint8_t* p) { return PdxLe16(p); }
void Put16(uint8_t* p, uint32_t v) { PdxPut16(p, v); }
void Put32(uint8_t* p, uint32_t v) { PdxPut32(p, v); }
// A Paradox short field: big-endian with the sign bit turned.
uint32_t ShortField(const uint8_t* p) { return ((static_cast<uint32_t>(p[0]) << 8) | p[1]) ^ 0x8000u; }

// Header words of an index file, as pxlib writes them.
constexpr size_t kRecordSize = 0x00, kHeaderSize = 0x02, kFileType = 0x04, kBlockKb = 0x05, kEntries = 0x06,
                 kUsedBlocks = 0x0A, kFileBlocks = 0x0C, kFirstBlock = 0x0E, kLastBlock = 0x10, kRoot = 0x1E,
                 kLevels = 0x20, kMaxBlocks = 0x3A;
// Shortest header that Header and Read accept; it reaches past the highest offset used here, 0x3A,
// so the fixed offsets can be read and written without further length checks.
constexpr size_t kHeadBytes = 0x78;
constexpr uint8_t kPrimaryIndex = 1;
// Three 16-bit words open each block: the next block, the previous block, and the offset of the
// last entry from the first.
constexpr uint32_t kBlockHead = 6;

}  // namespace

void PdxIndexFile::Setup(const std::string& db, const std::string& path, const std::vector<PdxColumn>& keys) {
  mDb = db;
  mPath = path;
  mName = path.substr(path.rfind('/') + 1);
  mKeys = keys;
  mKeySize = 0;
  for (const PdxColumn& k : keys) mKeySize += static_cast<uint32_t>(k.mLength);
  // Entries a block can hold: the key plus three shorts each, after the block head. A 4-byte key
  // gives (2048 - 6) / 10 = 204.
  mPerBlock = static_cast<uint32_t>((kPdxIndexBlockSize - kBlockHead) / (mKeySize + 6));
  // The cached header was made for the former key columns and name, and the model for the former
  // file, so both are dropped here.
  mHeader.clear();
  mKnown = false;
}

// Pads or cuts the key to mKeySize, then appends the shorts big-endian with the sign bit turned,
// the reverse of ShortField: 5 is stored as 80 05. Only the low 16 bits are kept, so a root
// entry's record total wraps at 65536 and Read has to compare it that way.
std::string PdxIndexFile::Entry(const std::string& key, uint32_t block, uint32_t records) const {
  std::string e = key;
  e.resize(mKeySize, '\0');
  for (uint32_t v : {block, records, 0u}) {
    const uint32_t raw = (v ^ 0x8000u) & 0xFFFFu;
    e.push_back(static_cast<char>(raw >> 8));
    e.push_back(static_cast<char>(raw));
  }
  return e;
}

// Lays out one 2 KB block, zero-filled after its entries. Callers pass between 1 and mPerBlock
// entries: the copy below does not check the room, and Read refuses the negative size that an
// empty block would get.
std::string PdxIndexFile::Block(uint32_t next, uint32_t previous, const std::vector<std::string>& entries) const {
  std::string b(kPdxIndexBlockSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
  Put16(p, next);
  Put16(p + 2, previous);
  // The offset of the last entry, not the bytes in use: three entries of 10 bytes give 20, and a
  // single entry gives 0.
  const int32_t add = (static_cast<int32_t>(entries.size()) - 1) * static_cast<int32_t>(mKeySize + 6);
  Put16(p + 4, static_cast<uint16_t>(add));
  size_t at = kBlockHead;
  for (const std::string& e : entries) {
    memcpy(p + at, e.data(), e.size());
    at += e.size();
  }
  return b;
}

// Copies the cached header and patches in the counts. It takes levels, file blocks and leaves from
// the mPlan members, so a planner must set those before calling it.
bool PdxIndexFile::Header(uint32_t entries, std::string* out) {
  // pxlib's own header of this index, named for its file, made once.
  if (mHeader.empty() && PdxIndexTemplate(mKeys, mPath + "." + std::to_string(PlatCurrentPid()) + ".tmp", mName,
                                          &mHeader) != 0)
    return false;
  if (mHeader.size() < kHeadBytes) return false;
  *out = mHeader;
  uint8_t* h = reinterpret_cast<uint8_t*>(out->data());
  Put32(h + kEntries, entries);
  // Blocks that have dropped out of the chain are counted as well, since they still take up room
  // in the file.
  Put16(h + kUsedBlocks, mPlanFileBlocks);
  Put16(h + kFileBlocks, mPlanFileBlocks);
  Put16(h + kMaxBlocks, mPlanFileBlocks);
  Put16(h + kFirstBlock, mPlanLevels ? 1 : 0);
  // The chain ends at the root when there is one level, and at the last leaf when there are two.
  Put16(h + kLastBlock, mPlanLevels == 0 ? 0 : mPlanLevels == 1 ? 1 : mPlanLeaves.back().mNumber);
  Put16(h + kRoot, mPlanLevels ? 1 : 0);
  h[kLevels] = static_cast<uint8_t>(mPlanLevels);
  return true;
}

// On success PlanWhole yields a single region at offset 0, which is the complete file.
int16_t PdxIndexFile::Image(const std::vector<PdxFile::Block>& blocks, std::string* out) {
  std::vector<Region> regions;
  uint64_t size = 0;
  int16_t status = PlanWhole(blocks, &regions, &size);
  if (status == 0) *out = std::move(regions.front().mBytes);
  return status;
}

// Builds every block from `after` alone and appends one region holding the whole file. Callers
// pass `regions` empty, so a planner that falls back to this must do so before adding regions of
// its own.
int16_t PdxIndexFile::PlanWhole(const std::vector<PdxFile::Block>& after, std::vector<Region>* regions,
                                uint64_t* size) {
  const uint32_t n = static_cast<uint32_t>(after.size());
  mPlanLeaves.clear();
  std::vector<std::string> blocks;
  uint32_t entries = n;
  if (n == 0) {
    mPlanLevels = 0;
    mPlanFileBlocks = 0;
  } else if (n <= mPerBlock) {
    mPlanLevels = 1;
    mPlanFileBlocks = 1;
    Leaf root{1, n, 0};
    std::vector<std::string> e;
    for (const PdxFile::Block& b : after) {
      e.push_back(Entry(b.mFirstKey, b.mNumber, b.mCount));
      root.mRecords += b.mCount;
    }
    mPlanLeaves.push_back(root);
    blocks.push_back(Block(0, 0, e));
  } else {
    // As pxlib packs it: full leaves, the last one holding the rest.
    const uint32_t leaves = (n + mPerBlock - 1) / mPerBlock;
    // The root needs one entry per leaf, so two levels cover at most mPerBlock squared data
    // blocks, 41616 for a 4-byte key.
    if (leaves > mPerBlock) return kPdxTableFull;
    mPlanLevels = 2;
    mPlanFileBlocks = leaves + 1;
    // The header counts the entries of both levels, here the root's as well.
    entries += leaves;
    std::vector<std::string> root;
    for (uint32_t j = 0; j < leaves; ++j) {
      // Block 1 is the root, so leaf j sits in block j + 2.
      Leaf leaf{j + 2, std::min(mPerBlock, n - j * mPerBlock), 0};
      std::vector<std::string> e;
      for (uint32_t i = j * mPerBlock; i < j * mPerBlock + leaf.mCount; ++i) {
        e.push_back(Entry(after[i].mFirstKey, after[i].mNumber, after[i].mCount));
        leaf.mRecords += after[i].mCount;
      }
      root.push_back(Entry(after[j * mPerBlock].mFirstKey, leaf.mNumber, leaf.mRecords));
      // The first leaf's previous link names the root and the last leaf's next link is 0. Three
      // leaves in blocks 2, 3, 4 have next links 3, 4, 0 and previous links 1, 2, 3.
      blocks.push_back(Block(j + 1 < leaves ? j + 3 : 0, j + 1, e));
      mPlanLeaves.push_back(leaf);
    }
    // The root can be built only once the leaves' record totals are known, yet it must come first,
    // because blocks are written out in the order of their numbers.
    blocks.insert(blocks.begin(), Block(2, 0, root));
  }
  std::string image;
  if (!Header(entries, &image)) return kPdxGeneralError;
  for (const std::string& b : blocks) image += b;
  *size = image.size();
  regions->push_back({0, std::move(image)});
  mPlanned = true;
  return 0;
}

// Walks the chain into memory, then compares it entry by entry with `blocks`. The members are set
// only after every check has passed, so a refusal leaves the model as it was, and Plan then writes
// the file whole.
bool PdxIndexFile::Read(const std::vector<PdxFile::Block>& blocks) {
  PlatFile file;
  uint32_t error = 0, got = 0;
  uint8_t h[kHeadBytes];
  int64_t fileSize = 0;
  if (!file.Open(mPath.c_str(), 0, &error) || !file.Size(&fileSize, &error) ||
      !file.Read(h, sizeof h, &got, &error) || got != sizeof h)
    return false;
  const uint32_t headerSize = Le16(h + kHeaderSize), fileBlocks = Le16(h + kFileBlocks);
  const uint32_t levels = h[kLevels];
  if (h[kFileType] != kPrimaryIndex || Le16(h + kRecordSize) != mKeySize + 6 ||
      h[kBlockKb] * 1024u != kPdxIndexBlockSize || headerSize < kHeadBytes ||
      static_cast<uint64_t>(headerSize) + uint64_t{fileBlocks} * kPdxIndexBlockSize > static_cast<uint64_t>(fileSize))
    return false;
  // The blocks of the chain and their entries {key, block, records}.
  struct Entries {
    uint32_t mNumber;
    std::vector<std::string> mKeys;
    std::vector<uint32_t> mBlocks, mRecords;
  };
  std::vector<Entries> chain;
  std::string raw(kPdxIndexBlockSize, '\0');
  for (uint32_t b = Le16(h + kFirstBlock); b != 0;) {
    // The count of blocks visited is bounded too, so a chain that loops back on itself ends here.
    if (b > fileBlocks || chain.size() >= fileBlocks) return false;
    if (!file.Seek(static_cast<int64_t>(headerSize + uint64_t{b - 1} * kPdxIndexBlockSize), 0, nullptr, &error) ||
        !file.Read(raw.data(), kPdxIndexBlockSize, &got, &error) || got != kPdxIndexBlockSize)
      return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
    // Read as signed, so that a block marked empty shows as negative and is refused. Every block
    // kept therefore has a first entry, which the two-level check relies on.
    const int32_t add = static_cast<int16_t>(Le16(p + 4));
    if (add < 0 || add % static_cast<int32_t>(mKeySize + 6) != 0) return false;
    const uint32_t n = static_cast<uint32_t>(add) / (mKeySize + 6) + 1;
    // Keeps the entry loop below within the 2 KB buffer.
    if (n > mPerBlock) return false;
    Entries e{b, {}, {}, {}};
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* at = p + kBlockHead + i * (mKeySize + 6);
      e.mKeys.emplace_back(reinterpret_cast<const char*>(at), mKeySize);
      e.mBlocks.push_back(ShortField(at + mKeySize));
      e.mRecords.push_back(ShortField(at + mKeySize + 2));
    }
    chain.push_back(std::move(e));
    b = Le16(p);
  }
  // The data blocks as the leaves list them must be the table's chain.
  auto sameAsTable = [&](size_t from, const Entries& leaf) {
    // Checked before any element is compared, as the leaves may list more data blocks than the
    // table has.
    if (from + leaf.mKeys.size() > blocks.size()) return false;
    for (size_t i = 0; i < leaf.mKeys.size(); ++i) {
      const PdxFile::Block& d = blocks[from + i];
      if (leaf.mKeys[i] != d.mFirstKey || leaf.mBlocks[i] != d.mNumber || leaf.mRecords[i] != d.mCount) return false;
    }
    return true;
  };
  std::vector<Leaf> leaves;
  if (levels == 0) {
    if (!chain.empty() || !blocks.empty()) return false;
  } else if (levels == 1) {
    if (chain.size() != 1 || chain[0].mNumber != 1 || chain[0].mKeys.size() != blocks.size() ||
        !sameAsTable(0, chain[0]))
      return false;
    // The record total stays 0 here and is summed from the data blocks further down.
    leaves.push_back({1, static_cast<uint32_t>(blocks.size()), 0});
  } else if (levels == 2) {
    // The chain must be the root followed by exactly one leaf for each root entry.
    if (chain.empty() || chain[0].mNumber != 1 || chain[0].mKeys.size() + 1 != chain.size()) return false;
    size_t from = 0;
    for (size_t j = 1; j < chain.size(); ++j) {
      const Entries& root = chain[0];
      const Entries& leaf = chain[j];
      uint32_t records = 0;
      for (uint32_t r : leaf.mRecords) records += r;
      // The stored total has only 16 bits, so the sum is cut to match: 70000 records are stored as
      // 4464.
      if (root.mBlocks[j - 1] != leaf.mNumber || root.mKeys[j - 1] != leaf.mKeys[0] ||
          root.mRecords[j - 1] != (records & 0xFFFFu) || !sameAsTable(from, leaf))
        return false;
      leaves.push_back({leaf.mNumber, static_cast<uint32_t>(leaf.mKeys.size()), records});
      from += leaf.mKeys.size();
    }
    // Each leaf was matched only against its own stretch of the table; this refuses an index that
    // stops short of the last data block.
    if (from != blocks.size()) return false;
  } else {
    return false;
  }
  for (Leaf& leaf : leaves)
    if (levels == 1)
      for (const PdxFile::Block& d : blocks) leaf.mRecords += d.mCount;
  mLevels = levels;
  mLeaves = std::move(leaves);
  mFileBlocks = fileBlocks;
  mFileHeaderSize = headerSize;
  mKnown = true;
  return true;
}

// Call it once the regions of the last plan are in the file; the next Plan then starts from this
// state without reading the file again.
void PdxIndexFile::Accept() {
  if (!mPlanned) return;
  mKnown = true;
  mLevels = mPlanLevels;
  mLeaves = mPlanLeaves;
  mFileBlocks = mPlanFileBlocks;
  if (!mHeader.empty()) mFileHeaderSize = static_cast<uint32_t>(mHeader.size());
}

// Finds the run of data blocks that differs between `before` and `after`, maps it to a run of
// leaves, and spreads the entries of those leaves over as many as they now need. Once the model is
// known, `before` must be the chain it describes; only the number of entries is checked.
int16_t PdxIndexFile::Plan(const std::vector<PdxFile::Block>& before, const std::vector<PdxFile::Block>& after,
                           std::vector<Region>* regions, uint64_t* size) {
  regions->clear();
  // Cleared first, so that after a failed plan Accept changes nothing.
  mPlanned = false;
  if (!mKnown && !Read(before)) return PlanWhole(after, regions, size);
  // One level is one block: it is written whole, as is a change of level.
  if (mLevels < 2 || after.empty()) return PlanWhole(after, regions, size);
  auto same = [](const PdxFile::Block& a, const PdxFile::Block& b) {
    return a.mNumber == b.mNumber && a.mCount == b.mCount && a.mFirstKey == b.mFirstKey;
  };
  const size_t n0 = before.size(), n1 = after.size();
  size_t p = 0;
  while (p < n0 && p < n1 && same(before[p], after[p])) ++p;
  // The common tail stops where the common head ended, so no entry is counted in both.
  size_t s = 0;
  while (s < n0 - p && s < n1 - p && same(before[n0 - 1 - s], after[n1 - 1 - s])) ++s;
  const size_t b0 = n0 - s;
  // The leaves the change falls in: those holding the entries it replaced,
  // or, for entries only added, the one before them.
  std::vector<size_t> starts;
  size_t total = 0;
  for (const Leaf& leaf : mLeaves) {
    starts.push_back(total);
    total += leaf.mCount;
  }
  if (total != n0) return PlanWhole(after, regions, size);
  // The last leaf that starts at or before `entry`: with starts 0 and 204, entry 203 gives leaf 0
  // and entry 204 gives leaf 1.
  auto leafOf = [&](size_t entry) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), entry) - starts.begin()) - 1;
  };
  size_t j0 = 0, j1 = 0;
  if (p < b0) {
    j0 = leafOf(p);
    j1 = leafOf(b0 - 1);
  } else {
    j0 = j1 = p > 0 ? leafOf(p - 1) : 0;
  }
  const size_t from = starts[j0];
  // Everything outside these leaves is unchanged, so the whole difference in length falls on them.
  // A full leaf of 204 that gains one entry gives 205.
  const size_t count = starts[j1] + mLeaves[j1].mCount - from + n1 - n0;
  // The entries go to as many leaves as they need, evenly: the old leaves'
  // blocks first, then blocks out of the chain, then new ones.
  const size_t need = (count + mPerBlock - 1) / mPerBlock;
  std::vector<bool> used(mFileBlocks + 1, false);
  // 0 means no block in a link and 1 is the root, so neither may be handed to a leaf.
  used[0] = used[1] = true;
  for (const Leaf& leaf : mLeaves)
    if (leaf.mNumber <= mFileBlocks) used[leaf.mNumber] = true;
  uint32_t fileBlocks = mFileBlocks;
  uint32_t nextFree = 2;
  std::vector<Leaf> made;
  for (size_t k = 0; k < need; ++k) {
    Leaf leaf;
    // When fewer leaves are needed than before, the blocks of the surplus ones leave the chain,
    // and a later plan may take them up again.
    if (k <= j1 - j0) {
      leaf.mNumber = mLeaves[j0 + k].mNumber;
    } else {
      while (nextFree <= mFileBlocks && used[nextFree]) ++nextFree;
      if (nextFree <= mFileBlocks) {
        leaf.mNumber = nextFree;
        used[nextFree] = true;
      } else {
        // Links and block counts are 16-bit words.
        if (fileBlocks >= 0xFFFF) return kPdxTableFull;
        leaf.mNumber = ++fileBlocks;
      }
    }
    // The remainder goes to the first leaves, one entry each: 205 entries over 2 leaves become 103
    // and 102.
    leaf.mCount = static_cast<uint32_t>(count / need + (k < count % need ? 1 : 0));
    made.push_back(leaf);
  }
  std::vector<Leaf> leaves(mLeaves.begin(), mLeaves.begin() + static_cast<ptrdiff_t>(j0));
  const size_t first = leaves.size();
  leaves.insert(leaves.end(), made.begin(), made.end());
  leaves.insert(leaves.end(), mLeaves.begin() + static_cast<ptrdiff_t>(j1) + 1, mLeaves.end());
  // A root that would overflow may still fit once the leaves are packed full again, which
  // PlanWhole does.
  if (leaves.empty() || leaves.size() > mPerBlock) return PlanWhole(after, regions, size);

  // An index that shrinks here keeps two levels, even with a single leaf left.
  mPlanLevels = 2;
  mPlanFileBlocks = fileBlocks;
  // The new leaves and their neighbours, whose links change with them.
  const size_t last = first + made.size();  // one past the new leaves
  // Entries ahead of `from` are the same in both chains, so this position holds for `after` too.
  size_t at = from;
  for (size_t k = first; k < last; ++k) {
    Leaf& leaf = leaves[k];
    leaf.mRecords = 0;
    for (size_t i = at; i < at + leaf.mCount; ++i) leaf.mRecords += after[i].mCount;
    at += leaf.mCount;
  }
  auto linkOf = [&](size_t k, bool next) -> uint32_t {
    if (next) return k + 1 < leaves.size() ? leaves[k + 1].mNumber : 0;
    return k > 0 ? leaves[k - 1].mNumber : 1;
  };
  // Entry ranges of every leaf in `after`.
  std::vector<size_t> newStarts;
  size_t sum = 0;
  for (const Leaf& leaf : leaves) {
    newStarts.push_back(sum);
    sum += leaf.mCount;
  }
  auto leafBytes = [&](size_t k) {
    std::vector<std::string> e;
    for (size_t i = newStarts[k]; i < newStarts[k] + leaves[k].mCount; ++i)
      e.push_back(Entry(after[i].mFirstKey, after[i].mNumber, after[i].mCount));
    return Block(linkOf(k, true), linkOf(k, false), e);
  };
  auto place = [](uint32_t number, uint64_t headerSize) {
    return headerSize + uint64_t{number - 1} * kPdxIndexBlockSize;
  };
  // Must precede Header, which takes the last block's number from these leaves.
  mPlanLeaves = leaves;
  std::string header;
  if (!Header(static_cast<uint32_t>(n1 + leaves.size()), &header)) return kPdxGeneralError;
  const uint64_t headerSize = header.size();
  // With another header size every block would sit at another offset, including those not
  // rewritten here. No region has been added yet, so the fallback starts clean.
  if (headerSize != mFileHeaderSize) return PlanWhole(after, regions, size);
  regions->push_back({0, header});
  std::vector<std::string> root;
  for (size_t k = 0; k < leaves.size(); ++k)
    root.push_back(Entry(after[newStarts[k]].mFirstKey, leaves[k].mNumber, leaves[k].mRecords));
  regions->push_back({place(1, headerSize), Block(leaves.front().mNumber, 0, root)});
  // One leaf on each side is included where there is one. If all the changed leaves vanished, the
  // range is just the two leaves that now link to each other.
  const size_t lo = first > 0 ? first - 1 : first, hi = std::min(last + 1, leaves.size());
  for (size_t k = lo; k < hi; ++k) regions->push_back({place(leaves[k].mNumber, headerSize), leafBytes(k)});
  *size = headerSize + uint64_t{fileBlocks} * kPdxIndexBlockSize;
  mPlanned = true;
  return 0;
}
