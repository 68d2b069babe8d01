// Tests of the compact .cdx B-tree: the byte layout of leaves after inserts
// (key compression, numeric keys, widening), splits of the root, leaves and
// interior nodes, shifts to the left sibling, deletes that free and join
// pages, replaces, range scans, damage, and a model-based randomized run
// checked against a sorted multiset with the structure checker after every
// step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/foxtest.h"

namespace {

using foxtest::Raised;

constexpr uint32_t kRoot = 1024;  // root leaf of a new stand-alone tag

// A raw view of one page of a file read back.
struct RawPage {
  const uint8_t* p;
  int32_t Attributes() const { return int32_t(TavCdxGet16(p)); }
  int32_t Count() const { return int32_t(TavCdxGet16(p + 2)); }
  uint32_t Left() const { return TavCdxGet32(p + 4); }
  uint32_t Right() const { return TavCdxGet32(p + 8); }
  int32_t Free() const { return int32_t(TavCdxGet16(p + kTavCdxLeafFree)); }
  // Interior entry i of a tag with key length kl.
  std::string Key(int32_t kl, int32_t i) const {
    return std::string(reinterpret_cast<const char*>(p + 12 + i * (kl + 8)), size_t(kl));
  }
  uint32_t Rec(int32_t kl, int32_t i) const { return TavCdxGet32BE(p + 12 + i * (kl + 8) + kl); }
  uint32_t Child(int32_t kl, int32_t i) const { return TavCdxGet32BE(p + 12 + i * (kl + 8) + kl + 4); }
};

class CdxTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    // A parameterized case's name holds a '/': one folder, not two.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    mDir = std::filesystem::temp_directory_path() / ("cdxtree-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
  }
  void TearDown() override {
    mTag.reset();
    TavSetThreadSlot(1, mPrevious);
    std::filesystem::remove_all(mDir);
  }

  // Writes a stand-alone compact tag: header page at 0, expression page at
  // 512, an empty root leaf of `layout` at 1024; then opens it as mTag.
  void MakeTag(int32_t keyLength, uint8_t pad, bool unique = false,
               TavCdxLeafLayout layout = TavCdxDefaultLayout()) {
    mKeyLength = keyLength;
    mPad = pad;
    mPath = (mDir / "t.cdx").string();
    std::string bytes(3 * kTavCdxPageSize, '\0');
    uint8_t* h = reinterpret_cast<uint8_t*>(bytes.data());
    TavCdxPut32(h + kTavCdxHdrRoot, kRoot);
    TavCdxPut32BE(h + kTavCdxHdrFreeHead, kTavCdxNoPage);
    TavCdxPut16(h + kTavCdxHdrKeyLength, uint32_t(keyLength));
    h[kTavCdxHdrOptions] = uint8_t(kTavCdxOptCompact | (unique ? kTavCdxOptUnique : 0));
    h[kTavCdxHdrSignature] = 1;
    uint8_t* leaf = h + kRoot;
    TavCdxPut16(leaf, kTavCdxAttrRoot | kTavCdxAttrLeaf);
    TavCdxPut32(leaf + 4, kTavCdxNoPage);
    TavCdxPut32(leaf + 8, kTavCdxNoPage);
    CTavCdxLeafKeys none;
    none.Reset(keyLength, pad);
    ASSERT_EQ(none.Encode(leaf, layout, 0, 0), 1);
    std::ofstream(mPath, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    mTag = std::make_unique<CTavCdxTag>();
    mTag->mFile = new CTavFile();
    ASSERT_EQ(mTag->mFile->Open(mPath.c_str(), kTavFileReadWrite), 1);
    mTag->mFileName = static_cast<char*>(TavAlloc(mPath.size() + 1));
    std::memcpy(mTag->mFileName, mPath.c_str(), mPath.size() + 1);
    mTag->mFileNameLength = int32_t(mPath.size());
    mTag->mRoot = kRoot;
    mTag->mKeyLength = keyLength;
    mTag->mPadByte = pad;
    mTag->mOptions = h[kTavCdxHdrOptions];
    mTag->mEndOfFile = uint32_t(bytes.size());
    mTag->mFreeHead = kTavCdxNoPage;
    mTag->mRecnoList = &mList;
  }

  // One change as the table makes it: Lock, the operation, Flush; Discard
  // when it raised. Answers the code raised (0 for none).
  template <class Op>
  TavConditionCode Change(Op&& op) {
    mArea.Clear();
    const TavConditionCode code = Raised([&] {
      mTag->Lock();
      op();
      mTag->Flush();
    });
    if (code) Raised([&] { mTag->Discard(); });
    return code;
  }
  TavConditionCode Insert(const std::string& key, uint32_t recNo) {
    return Change([&] { mTag->InsertKey(Bytes(key), int32_t(key.size()), recNo); });
  }
  TavConditionCode Delete(const std::string& key, uint32_t recNo) {
    return Change([&] { mTag->DeleteKey(Bytes(key), int32_t(key.size()), recNo); });
  }
  TavConditionCode Replace(const std::string& from, const std::string& to, uint32_t recNo) {
    return Change([&] {
      mTag->ReplaceKey(Bytes(from), int32_t(from.size()), Bytes(to), int32_t(to.size()), recNo);
    });
  }
  // The record indexes a scan collects (record numbers - 1).
  std::vector<uint32_t> Scan(const std::string& low, const std::string& high, TavConditionCode* code = nullptr) {
    mList.ClearRecordNumbers();
    mArea.Clear();
    const TavConditionCode c = Raised([&] {
      mTag->ScanRange(Bytes(low), int32_t(low.size()), Bytes(high), int32_t(high.size()));
    });
    if (code) *code = c;
    std::vector<uint32_t> out;
    for (uint32_t r = mList.FirstRecordNumber(); r != kTavFoxNoRecNo; r = mList.NextRecordNumber())
      out.push_back(r);
    return out;
  }
  // The entries along the leaf level, through the engine's walk.
  std::vector<std::pair<std::string, uint32_t>> Walked() {
    std::vector<std::pair<std::string, uint32_t>> out;
    EXPECT_EQ(Raised([&] {
                mTag->Walk([&](const uint8_t* key, uint32_t recNo) {
                  out.emplace_back(std::string(reinterpret_cast<const char*>(key), size_t(mKeyLength)), recNo);
                  return true;
                });
              }),
              0u);
    return out;
  }
  std::string Padded(const std::string& key) const {
    std::string s = key.substr(0, size_t(mKeyLength));
    s.resize(size_t(mKeyLength), char(mPad));
    return s;
  }
  std::string File() const { return foxtest::ReadAll(mPath); }
  // Writes `file` over the tag's file (mTag closed) and opens the compact
  // tag at kRoot again, with the key length and pad byte of MakeTag.
  void ReopenFrom(const std::string& file) {
    std::ofstream(mPath, std::ios::binary | std::ios::trunc).write(file.data(), std::streamsize(file.size()));
    mTag = std::make_unique<CTavCdxTag>();
    mTag->mFile = new CTavFile();
    ASSERT_EQ(mTag->mFile->Open(mPath.c_str(), kTavFileReadWrite), 1);
    mTag->mRoot = kRoot;
    mTag->mKeyLength = mKeyLength;
    mTag->mPadByte = mPad;
    mTag->mOptions = kTavCdxOptCompact;
    mTag->mEndOfFile = uint32_t(file.size());
    mTag->mRecnoList = &mList;
  }
  // Checks the file's structure; the tag's entries in order.
  std::vector<cdxcheck::Entry> Check() {
    std::string why;
    std::vector<cdxcheck::Entry> entries;
    std::vector<uint32_t> live;
    mChecked = File();
    const std::string& file = mChecked;
    EXPECT_TRUE(cdxcheck::CheckTag(file, 0, mPad, &entries, &live, &why)) << why;
    EXPECT_TRUE(cdxcheck::CheckFile(mPath, &why, {{0u, mPad}})) << why;
    return entries;
  }
  std::string LastText() { return mArea.Count() ? foxtest::Narrow(*mArea.Message(0)) : std::string(); }
  static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  std::filesystem::path mDir;
  std::string mPath;
  int32_t mKeyLength = 0;
  uint8_t mPad = ' ';
  std::unique_ptr<CTavCdxTag> mTag;
  CTavFoxRecNoList mList;
  std::string mChecked;  // the file as the last Check read it
};

// 100-byte keys whose bytes differ early, so that a leaf holds four.
std::string LongKey(int32_t i) {
  char head[16];
  std::snprintf(head, sizeof head, "%06d", i);
  std::string s(head);
  for (int32_t j = 0; s.size() < 100; ++j) s += char('a' + (i * 7 + j * 13) % 26);
  return s;
}

// Levels of the tree: the root's leftmost path, read from the file.
int32_t Depth(const std::string& file, int32_t keyLength) {
  uint32_t page = kRoot;
  int32_t depth = 1;
  while (depth < 40 && !(RawPage{reinterpret_cast<const uint8_t*>(file.data()) + page}.Attributes() & kTavCdxAttrLeaf)) {
    page = RawPage{reinterpret_cast<const uint8_t*>(file.data()) + page}.Child(keyLength, 0);
    ++depth;
  }
  return depth;
}

TEST_F(CdxTreeTest, InsertsReproduceTheKeyCompressionExample) {
  MakeTag(10, ' ');
  ASSERT_EQ(Insert("ABD", 2), 0u);
  ASSERT_EQ(Insert("ABDE", 3), 0u);
  ASSERT_EQ(Insert("ABC", 1), 0u);
  const std::string file = File();
  const uint8_t* leaf = reinterpret_cast<const uint8_t*>(file.data()) + kRoot;
  TavCdxLeafLayout layout;
  ASSERT_EQ(TavCdxReadLayout(leaf, &layout), 1);
  EXPECT_EQ(layout.mEntryBytes, 3);
  struct Expected {
    uint32_t recNo;
    int32_t dup, trail;
  } const expected[] = {{1, 0, 7}, {2, 2, 7}, {3, 3, 6}};
  ASSERT_EQ(RawPage{leaf}.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TavCdxLeafEntry e = TavCdxGetEntry(leaf, layout, i);
    EXPECT_EQ(e.mRecNo, expected[i].recNo) << i;
    EXPECT_EQ(e.mDup, expected[i].dup) << i;
    EXPECT_EQ(e.mTrail, expected[i].trail) << i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf + 507), 5), "EDABC");
  EXPECT_EQ(RawPage{leaf}.Free(), 474);
  Check();
}

TEST_F(CdxTreeTest, EqualKeysStandInRecordNumberOrderAndRepeatFully) {
  MakeTag(10, ' ');
  for (uint32_t r : {5u, 2u, 9u, 1u}) ASSERT_EQ(Insert("SAME", r), 0u);
  const auto walked = Walked();
  ASSERT_EQ(walked.size(), 4u);
  const uint32_t order[] = {1, 2, 5, 9};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(walked[i].first, Padded("SAME"));
    EXPECT_EQ(walked[i].second, order[i]);
  }
  // Every entry after the first is a full repeat: nothing stored.
  const std::string file = File();
  EXPECT_EQ(RawPage{reinterpret_cast<const uint8_t*>(file.data()) + kRoot}.Free(), 488 - 4 * 3 - 4);
  EXPECT_EQ(Scan("SAME", "SAMF"), (std::vector<uint32_t>{0, 1, 4, 8}));
}

TEST_F(CdxTreeTest, NumericKeysSortNegativesBelowZeroAndStoreTrailingZerosAsTrail) {
  MakeTag(8, 0x00);
  const double values[] = {1.0, -2.5, 0.0, 100.0, -1.0, 0.5, -1e300, 1e300};
  uint32_t recNo = 1;
  for (double v : values) {
    uint8_t key[8];
    TavCdxNumericKey(v, key);
    ASSERT_EQ(Change([&] { mTag->InsertKey(key, 8, recNo); }), 0u);
    ++recNo;
  }
  // Walk order follows numeric order.
  std::vector<double> walked;
  for (const auto& e : Walked()) walked.push_back(TavCdxNumericValue(reinterpret_cast<const uint8_t*>(e.first.data())));
  EXPECT_EQ(walked, (std::vector<double>{-1e300, -2.5, -1.0, 0.0, 0.5, 1.0, 100.0, 1e300}));
  // The key of 1.0 stores 0xBF 0xF0 and counts its six zero bytes as trail.
  const std::string file = File();
  const uint8_t* leaf = reinterpret_cast<const uint8_t*>(file.data()) + kRoot;
  TavCdxLeafLayout layout;
  ASSERT_EQ(TavCdxReadLayout(leaf, &layout), 1);
  CTavCdxLeafKeys keys;
  ASSERT_EQ(keys.Decode(leaf, 8, 0), 1);
  bool seen = false;
  for (int32_t i = 0; i < keys.Count(); ++i) {
    if (keys.RecNo(i) != 1) continue;
    seen = true;
    EXPECT_EQ(keys.Key(i)[0], 0xBF);
    EXPECT_EQ(keys.Key(i)[1], 0xF0);
    EXPECT_EQ(TavCdxGetEntry(leaf, layout, i).mTrail, 6);
  }
  EXPECT_TRUE(seen);
  // Negatives only: every key below that of 0.0.
  uint8_t zero[8];
  TavCdxNumericKey(0.0, zero);
  EXPECT_EQ(Scan("", std::string(reinterpret_cast<const char*>(zero), 8)), (std::vector<uint32_t>{6, 1, 4}));
  // Equality on 0.0 and on 1.0: low the key, high the key + 1.
  struct Case {
    const char* name;
    double value;
    std::vector<uint32_t> expected;
  } const cases[] = {{"zero", 0.0, {2}}, {"one", 1.0, {0}}, {"minus one", -1.0, {4}}, {"absent", 2.0, {}}};
  for (const Case& c : cases) {
    uint8_t low[8], high[8];
    TavCdxNumericKey(c.value, low);
    std::memcpy(high, low, 8);
    for (int i = 7; i >= 0 && ++high[i] == 0; --i) {
    }
    EXPECT_EQ(Scan(std::string(reinterpret_cast<const char*>(low), 8), std::string(reinterpret_cast<const char*>(high), 8)),
              c.expected)
        << c.name;
  }
  Check();
}

TEST_F(CdxTreeTest, RecordNumberPast65535WidensTheLeaf) {
  MakeTag(10, ' ');
  ASSERT_EQ(Insert("A", 65535), 0u);
  ASSERT_EQ(Insert("B", 7), 0u);
  {
    TavCdxLeafLayout layout;
    const std::string file = File();
    ASSERT_EQ(TavCdxReadLayout(reinterpret_cast<const uint8_t*>(file.data()) + kRoot, &layout), 1);
    EXPECT_EQ(layout.mRecBits, 16);
  }
  ASSERT_EQ(Insert("C", 65536), 0u);
  const std::string file = File();
  const uint8_t* leaf = reinterpret_cast<const uint8_t*>(file.data()) + kRoot;
  TavCdxLeafLayout layout;
  ASSERT_EQ(TavCdxReadLayout(leaf, &layout), 1);
  EXPECT_EQ(layout.mRecBits, 24);
  EXPECT_EQ(layout.mDupBits, 4);
  EXPECT_EQ(layout.mTrailBits, 4);
  EXPECT_EQ(layout.mEntryBytes, 4);
  EXPECT_EQ(TavCdxGet32(leaf + kTavCdxLeafRecMask), 0xFFFFFFu);
  EXPECT_EQ(RawPage{leaf}.Free(), 488 - 3 * 4 - 3);
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{65534, 6, 65535}));
  Check();
}

TEST_F(CdxTreeTest, RootLeafSplitKeepsTheRootPageAndTheRightHalfOnTheMovedPage) {
  MakeTag(100, ' ', false, TavCdxBulkLayout(0, 100));
  int32_t i = 0;
  for (;; ++i) {
    ASSERT_EQ(Insert(LongKey(i), uint32_t(i + 1)), 0u);
    const std::string file = File();
    if (RawPage{reinterpret_cast<const uint8_t*>(file.data()) + kRoot}.Attributes() != 3) break;
    ASSERT_LT(i, 10);
  }
  const std::string file = File();
  const auto page = [&](uint32_t at) { return RawPage{reinterpret_cast<const uint8_t*>(file.data()) + at}; };
  // The root stays at 1024; the moved leaf (1536) keeps the right half, the
  // left half is the second new page (2048).
  EXPECT_EQ(file.size(), 2560u);
  EXPECT_EQ(page(kRoot).Attributes(), kTavCdxAttrRoot);
  ASSERT_EQ(page(kRoot).Count(), 2);
  EXPECT_EQ(page(kRoot).Child(100, 0), 2048u);
  EXPECT_EQ(page(kRoot).Child(100, 1), 1536u);
  EXPECT_EQ(page(kRoot).Key(100, 1), Padded(LongKey(i)));
  EXPECT_EQ(page(kRoot).Rec(100, 1), uint32_t(i + 1));
  EXPECT_EQ(page(2048).Attributes(), kTavCdxAttrLeaf);
  EXPECT_EQ(page(2048).Left(), kTavCdxNoPage);
  EXPECT_EQ(page(2048).Right(), 1536u);
  EXPECT_EQ(page(1536).Left(), 2048u);
  EXPECT_EQ(page(1536).Right(), kTavCdxNoPage);
  const auto entries = Check();
  EXPECT_EQ(int32_t(entries.size()), i + 1);
}

// Ascending 100-byte keys: the interior level splits, then an insert into
// a full interior node whose left sibling has room shifts entries there.
TEST_F(CdxTreeTest, InteriorNodesSplitAndShiftToTheirLeftSibling) {
  MakeTag(100, ' ', false, TavCdxBulkLayout(0, 100));
  int32_t n = 0;
  for (; n < 60; ++n) ASSERT_EQ(Insert(LongKey(n * 10), uint32_t(n + 1)), 0u);
  Check();
  // The interior level split: three levels under the root page.
  {
    const std::string grown = File();
    EXPECT_GE(Depth(grown, 100), 3);
    EXPECT_EQ(RawPage{reinterpret_cast<const uint8_t*>(grown.data()) + kRoot}.Attributes(), kTavCdxAttrRoot);
  }
  // Find a full interior node with a left sibling under the same parent
  // that has room.
  auto findShiftable = [&](uint32_t* nodeOut, uint32_t* siblingOut) {
    const std::string file = File();
    const auto page = [&](uint32_t at) { return RawPage{reinterpret_cast<const uint8_t*>(file.data()) + at}; };
    const int32_t cap = 500 / 108;
    if (page(kRoot).Attributes() & kTavCdxAttrLeaf) return false;
    std::vector<uint32_t> level{kRoot};
    while (!(page(level[0]).Attributes() & kTavCdxAttrLeaf)) {
      std::vector<uint32_t> next;
      for (uint32_t p : level)
        for (int32_t i = 0; i < page(p).Count(); ++i) {
          const uint32_t child = page(p).Child(100, i);
          if (i > 0 && !(page(child).Attributes() & kTavCdxAttrLeaf) && page(child).Count() == cap &&
              page(page(p).Child(100, i - 1)).Count() < cap) {
            *nodeOut = child;
            *siblingOut = page(p).Child(100, i - 1);
            return true;
          }
          next.push_back(child);
        }
      level = next;
    }
    return false;
  };
  uint32_t node = 0, sibling = 0;
  // Fill the first children of the rightmost interior node until one is
  // full and its left sibling is not.
  int32_t extra = 0;
  while (!findShiftable(&node, &sibling)) {
    ASSERT_EQ(Insert(LongKey(n * 10 + 1 + extra), uint32_t(1000 + extra)), 0u);
    ++extra;
    ASSERT_LT(extra, 200);
  }
  std::string file = File();
  const int32_t siblingBefore = RawPage{reinterpret_cast<const uint8_t*>(file.data()) + sibling}.Count();
  // Keys into the node's first child until its leaf splits.
  const std::string firstKey = RawPage{reinterpret_cast<const uint8_t*>(file.data()) + node}.Key(100, 0);
  const size_t sizeBefore = file.size();
  int32_t added = 0;
  for (;;) {
    std::string key = firstKey.substr(0, 6) + char('A' + added % 26) + char('A' + added / 26) + "x";
    ASSERT_EQ(Insert(key, uint32_t(5000 + added)), 0u);
    ++added;
    file = File();
    const RawPage s{reinterpret_cast<const uint8_t*>(file.data()) + sibling};
    if (s.Count() != siblingBefore || file.size() > sizeBefore + 512) break;
    ASSERT_LT(added, 300);
  }
  // The leaf split added one page; the interior node did not split.
  EXPECT_EQ(file.size(), sizeBefore + 512);
  EXPECT_GT(RawPage{reinterpret_cast<const uint8_t*>(file.data()) + sibling}.Count(), siblingBefore);
  Check();
}

TEST_F(CdxTreeTest, DeletesUpdateParentKeysReleaseEmptiedLeavesAndJoinNeighbours) {
  MakeTag(100, ' ', false, TavCdxBulkLayout(0, 100));
  std::string file;
  const auto page = [&](uint32_t at) { return RawPage{reinterpret_cast<const uint8_t*>(file.data()) + at}; };
  // Keys until the root leads to three leaves.
  int32_t inserted = 0;
  for (; inserted < 40; ++inserted) {
    file = File();
    if (page(kRoot).Attributes() == kTavCdxAttrRoot && page(kRoot).Count() == 3) break;
    ASSERT_EQ(Insert(LongKey(inserted), uint32_t(inserted + 1)), 0u);
  }
  auto entries = Check();
  ASSERT_EQ(int32_t(entries.size()), inserted);
  ASSERT_EQ(page(kRoot).Attributes(), kTavCdxAttrRoot);
  ASSERT_GE(page(kRoot).Count(), 3);
  const uint32_t middle = page(kRoot).Child(100, 1);
  const uint32_t left = page(kRoot).Child(100, 0);
  const uint32_t right = page(kRoot).Child(100, 2);
  const int32_t rootCount = page(kRoot).Count();
  // The middle leaf's keys, from its highest down: each delete of the last
  // entry moves the parent's key to the new last one.
  CTavCdxLeafKeys keys;
  ASSERT_EQ(keys.Decode(page(middle).p, 100, ' '), 1);
  const int32_t count = keys.Count();
  std::vector<std::pair<std::string, uint32_t>> victims;
  for (int32_t i = 0; i < count; ++i)
    victims.emplace_back(std::string(reinterpret_cast<const char*>(keys.Key(i)), 100), keys.RecNo(i));
  for (int32_t i = count - 1; i >= 1; --i) {
    ASSERT_EQ(Delete(victims[size_t(i)].first, victims[size_t(i)].second), 0u);
    file = File();
    EXPECT_EQ(page(kRoot).Key(100, 1), victims[size_t(i - 1)].first);
    EXPECT_EQ(page(kRoot).Rec(100, 1), victims[size_t(i - 1)].second);
    Check();
  }
  ASSERT_EQ(Delete(victims[0].first, victims[0].second), 0u);
  file = File();
  EXPECT_EQ(page(kRoot).Count(), rootCount - 1);
  EXPECT_EQ(page(left).Right(), right);
  EXPECT_EQ(page(right).Left(), left);
  EXPECT_EQ(TavCdxGet32(reinterpret_cast<const uint8_t*>(file.data()) + kTavCdxHdrFreeHead), middle);
  entries = Check();
  EXPECT_EQ(int32_t(entries.size()), inserted - count);
  // The next page taken is the released one.
  const size_t size = file.size();
  for (int32_t i = 100; i < 120; ++i) {
    ASSERT_EQ(Insert(LongKey(i), uint32_t(i)), 0u);
    file = File();
    if (TavCdxGet32(reinterpret_cast<const uint8_t*>(file.data()) + kTavCdxHdrFreeHead) != middle) break;
  }
  file = File();
  EXPECT_EQ(file.size(), size);
  EXPECT_EQ(TavCdxGet32(reinterpret_cast<const uint8_t*>(file.data()) + kTavCdxHdrFreeHead), kTavCdxNoPage);
  Check();
}

TEST_F(CdxTreeTest, DeletingEveryKeyLeavesAnEmptyRootLeaf) {
  MakeTag(100, ' ', false, TavCdxBulkLayout(0, 100));
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(Insert(LongKey(i), uint32_t(i + 1)), 0u);
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(Delete(LongKey(i), uint32_t(i + 1)), 0u) << i;
  const std::string file = File();
  const RawPage root{reinterpret_cast<const uint8_t*>(file.data()) + kRoot};
  EXPECT_EQ(root.Attributes(), kTavCdxAttrRoot | kTavCdxAttrLeaf);
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(root.Free(), 488);
  EXPECT_TRUE(Check().empty());
  EXPECT_TRUE(Scan("", "").empty());
  ASSERT_EQ(Insert("again", 1), 0u);
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{0}));
}

TEST_F(CdxTreeTest, ReplaceMovesTheEntryAndAUniqueTagRefusesAKeyItHolds) {
  MakeTag(10, ' ', true);
  ASSERT_EQ(Insert("APPLE", 1), 0u);
  ASSERT_EQ(Insert("PEAR", 2), 0u);
  ASSERT_EQ(Replace("APPLE", "ZUCCHINI", 1), 0u);
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{1, 0}));
  EXPECT_TRUE(Scan("APPLE", "APPLF").empty());
  const std::string before = File();
  struct Case {
    const char* name;
    std::function<TavConditionCode()> op;
  } const cases[] = {
      {"insert of a held key", [&] { return Insert("PEAR", 3); }},
      {"replace onto a held key", [&] { return Replace("ZUCCHINI", "PEAR", 1); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op(), 0x2300u) << c.name;
    EXPECT_EQ(File(), before) << c.name;
  }
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{1, 0}));
  Check();
}

TEST_F(CdxTreeTest, DeletingAnEntryThatIsNotThereReportsRecordNotInIndex) {
  MakeTag(10, ' ');
  ASSERT_EQ(Insert("KEY", 4), 0u);
  struct Case {
    const char* name;
    std::string key;
    uint32_t recNo;
  } const cases[] = {{"other record", "KEY", 5}, {"other key", "KEZ", 4}, {"prefix", "KE", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(Delete(c.key, c.recNo), kTavDriverDiag) << c.name;
    EXPECT_NE(LastText().find("Record not in index"), std::string::npos) << c.name << ": " << LastText();
  }
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{3}));
}

TEST_F(CdxTreeTest, EqualKeysOutOfRecordOrderAreFoundAlongTheirRunForDeleteAndReplace) {
  // Another writer's tag: a root over two leaves whose run of equal keys
  // "DUP" is not in record-number order and spans both leaves.
  MakeTag(10, ' ');
  const std::vector<std::vector<std::pair<std::string, uint32_t>>> leaves = {
      {{"A", 1}, {"DUP", 9}, {"DUP", 3}, {"DUP", 7}},
      {{"DUP", 2}, {"DUP", 8}, {"DUP", 5}, {"Z", 4}},
  };
  const uint32_t leafPages[] = {3 * kTavCdxPageSize, 4 * kTavCdxPageSize};
  std::string bytes = File();
  bytes.resize(5 * kTavCdxPageSize, '\0');
  uint8_t* b = reinterpret_cast<uint8_t*>(bytes.data());
  uint8_t* root = b + kRoot;
  std::memset(root, 0, kTavCdxPageSize);
  TavCdxPut16(root, kTavCdxAttrRoot);
  TavCdxPut16(root + kTavCdxNodeCount, 2);
  TavCdxPut32(root + 4, kTavCdxNoPage);
  TavCdxPut32(root + 8, kTavCdxNoPage);
  for (size_t l = 0; l < 2; ++l) {
    uint8_t* leaf = b + leafPages[l];
    TavCdxPut16(leaf, kTavCdxAttrLeaf);
    TavCdxPut32(leaf + 4, l == 0 ? kTavCdxNoPage : leafPages[0]);
    TavCdxPut32(leaf + 8, l == 1 ? kTavCdxNoPage : leafPages[1]);
    CTavCdxLeafKeys keys;
    keys.Reset(10, ' ');
    for (const auto& [key, recNo] : leaves[l])
      keys.Insert(keys.Count(), Bytes(key), int32_t(key.size()), recNo);
    ASSERT_EQ(keys.Encode(leaf, TavCdxDefaultLayout(), 0, keys.Count()), 1);
    // The parent's entry: the leaf's last entry and the leaf's page.
    uint8_t* entry = root + kTavCdxNodeEntries + int32_t(l) * 18;
    std::memcpy(entry, Padded(leaves[l].back().first).data(), 10);
    TavCdxPut32BE(entry + 10, leaves[l].back().second);
    TavCdxPut32BE(entry + 14, leafPages[l]);
  }
  std::ofstream(mPath, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  mTag->mEndOfFile = uint32_t(bytes.size());

  // Each found wherever it stands in the run: first leaf, second leaf,
  // the run's first entry, its last.
  for (uint32_t recNo : {5u, 9u, 2u, 3u}) {
    ASSERT_EQ(Delete("DUP", recNo), 0u) << recNo << ": " << LastText();
  }
  ASSERT_EQ(Replace("DUP", "B", 7), 0u) << LastText();
  EXPECT_EQ(Delete("DUP", 6), kTavDriverDiag) << "a record the run does not hold";
  EXPECT_NE(LastText().find("Record not in index"), std::string::npos) << LastText();
  EXPECT_EQ(Walked(), (std::vector<std::pair<std::string, uint32_t>>{
                          {Padded("A"), 1}, {Padded("B"), 7}, {Padded("DUP"), 8}, {Padded("Z"), 4}}));
  EXPECT_EQ(Scan("DUP", "DUQ"), (std::vector<uint32_t>{7}));
  Check();
}

TEST_F(CdxTreeTest, RecordNumberZeroIsRefusedAndAnyThirtyTwoBitNumberIsHeld) {
  MakeTag(10, ' ');
  ASSERT_EQ(Insert("KEEP", 1), 0u);
  const std::string before = File();
  EXPECT_EQ(Insert("NEW", 0), kTavErrBadArguments);
  EXPECT_EQ(File(), before);
  // 32-bit record numbers widen the leaf to 6-byte entries (R 32).
  ASSERT_EQ(Insert("BIG", 0x80000000u), 0u);
  ASSERT_EQ(Insert("MAX", 0xFFFFFFFFu), 0u);
  TavCdxLeafLayout layout;
  const std::string file = File();
  ASSERT_EQ(TavCdxReadLayout(reinterpret_cast<const uint8_t*>(file.data()) + kRoot, &layout), 1);
  EXPECT_EQ(layout.mRecBits, 32);
  EXPECT_EQ(Scan("", ""), (std::vector<uint32_t>{0x7FFFFFFFu, 0, 0xFFFFFFFEu}));
  Check();
  // A scan needs a list to fill.
  mTag->mRecnoList = nullptr;
  EXPECT_EQ(Raised([&] { mTag->ScanRange(nullptr, 0, nullptr, 0); }), kTavErrBadArguments);
  mTag->mRecnoList = &mList;
}

TEST_F(CdxTreeTest, ScanBoundsFollowPrefixesAndTheKeyLength) {
  MakeTag(6, ' ');
  const char* keys[] = {"AB", "ABC", "ABCDEF", "ABD", "B", "BA"};
  uint32_t r = 1;
  for (const char* k : keys) ASSERT_EQ(Insert(k, r++), 0u);
  struct Case {
    const char* name;
    std::string low, high;
    std::vector<uint32_t> expected;
  } const cases[] = {
      {"everything", "", "", {0, 1, 2, 3, 4, 5}},
      {"prefix AB", "AB", "AC", {0, 1, 2, 3}},
      {"prefix ABC", "ABC", "ABD", {1, 2}},
      {"from ABD on", "ABD", "", {3, 4, 5}},
      {"below B", "", "B", {0, 1, 2, 3}},
      {"high below low", "B", "A", {}},
      {"above everything", "C", "", {}},
      {"high longer than the key: equal at the key length is below", "", "ABCDEFG", {0, 1, 2}},
      {"high of the full length excludes its equal", "", "ABCDEF", {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.low, c.high), c.expected) << c.name;
}

// Damage found on the way down gives "Index file corrupted", never a crash.
TEST_F(CdxTreeTest, DamagedPagesReportACorruptedIndex) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  } const cases[] = {
      {"attributes above 3", [](std::string& f) { TavCdxPut16(reinterpret_cast<uint8_t*>(&f[kRoot]), 7); }},
      {"interior without entries",
       [](std::string& f) { TavCdxPut16(reinterpret_cast<uint8_t*>(&f[kRoot + 2]), 0); }},
      {"child not page aligned",
       [](std::string& f) { TavCdxPut32BE(reinterpret_cast<uint8_t*>(&f[kRoot + 12 + 100 + 4]), 1537); }},
      {"child beyond the end",
       [](std::string& f) { TavCdxPut32BE(reinterpret_cast<uint8_t*>(&f[kRoot + 12 + 100 + 4]), 1u << 30); }},
      {"child cycles to the root",
       [](std::string& f) {
         for (int32_t i = 0; i < 4; ++i) TavCdxPut32BE(reinterpret_cast<uint8_t*>(&f[kRoot + 12 + i * 108 + 104]), kRoot);
       }},
      {"leaf count above its capacity", [](std::string& f) {
         const uint32_t child = TavCdxGet32BE(reinterpret_cast<uint8_t*>(&f[kRoot + 12 + 104]));
         TavCdxPut16(reinterpret_cast<uint8_t*>(&f[child + 2]), 400);
       }},
  };
  for (const Case& c : cases) {
    MakeTag(100, ' ', false, TavCdxBulkLayout(0, 100));
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(Insert(LongKey(i), uint32_t(i + 1)), 0u);
    mTag.reset();
    std::string file = File();
    c.damage(file);
    ReopenFrom(file);
    TavConditionCode code = 0;
    Scan("", "", &code);
    EXPECT_EQ(code, kTavDriverDiag) << c.name;
    EXPECT_NE(LastText().find("Index file corrupted"), std::string::npos) << c.name << ": " << LastText();
    // An insert descends through the first child as well.
    EXPECT_EQ(Insert("0", 99), kTavDriverDiag) << c.name;
  }
}

// A seek reads its leaf only up to the keys it answers: an entry damaged
// past them does not stop it, while every scan that reaches that entry, and
// every write that decodes the leaf, reports the damage.
TEST_F(CdxTreeTest, SeeksReadTheLeafOnlyAsFarAsTheirKeys) {
  MakeTag(10, ' ');
  const std::vector<std::string> keys = {"A0", "A1", "A1", "A2", "A3", "A4"};
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(Insert(keys[i], uint32_t(i + 1)), 0u);
  mTag.reset();
  std::string file = File();
  uint8_t* leaf = reinterpret_cast<uint8_t*>(&file[kRoot]);
  ASSERT_EQ(RawPage{leaf}.Count(), 6);
  TavCdxLeafLayout layout;
  ASSERT_EQ(TavCdxReadLayout(leaf, &layout), 1);
  TavCdxLeafEntry last = TavCdxGetEntry(leaf, layout, 5);
  last.mDup = 9;
  last.mTrail = 8;
  TavCdxPutEntry(leaf, layout, 5, last);
  ReopenFrom(file);

  // The high key bounds a scan from above, itself left out.
  struct Case {
    const char* low;
    const char* high;
    std::vector<uint32_t> records;  // when no damage is met
    bool damaged;
  } const cases[] = {
      {"A0", "A1", {0}, false},
      {"A1", "A2", {1, 2}, false},
      {"A0", "A3", {0, 1, 2, 3}, false},
      // The range of A3 ends only at the next entry, which is the damaged one.
      {"A3", "A4", {}, true},
      {"A4", "A5", {}, true},
      {"A35", "A9", {}, true},
      {"", "", {}, true},
  };
  for (const Case& c : cases) {
    TavConditionCode code = 0;
    const std::vector<uint32_t> got = Scan(c.low, c.high, &code);
    if (c.damaged) {
      EXPECT_EQ(code, kTavDriverDiag) << c.low << ".." << c.high;
      EXPECT_NE(LastText().find("Index file corrupted"), std::string::npos) << c.low << ".." << c.high;
    } else {
      EXPECT_EQ(code, 0u) << c.low << ".." << c.high;
      EXPECT_EQ(got, c.records) << c.low << ".." << c.high;
    }
  }
  // An insert decodes the whole leaf.
  EXPECT_EQ(Insert("A00", 99), kTavDriverDiag);
}

// ---- The model-based randomized test ------------------------------------------

struct RandomConfig {
  const char* name;
  int32_t keyLength;
  uint8_t pad;
  bool numeric;
  bool unique;
  int32_t steps;
  int32_t minDepth;  // the run must grow the tree at least this deep
};


void PrintTo(const RandomConfig& config, std::ostream* os) { *os << config.name; }

class CdxTreeRandomTest : public CdxTreeTest, public ::testing::WithParamInterface<RandomConfig> {};

TEST_P(CdxTreeRandomTest, RandomOperationsMatchASortedMultisetAndKeepTheStructure) {
  const RandomConfig& config = GetParam();
  const uint32_t seed = 0xC0FFEEu + uint32_t(config.keyLength) * 31u + config.pad + (config.numeric ? 7u : 0u);
  std::mt19937 rng(seed);
  const int32_t kl = config.keyLength;
  MakeTag(kl, config.pad, config.unique, TavCdxBulkLayout(0, kl));

  // Keys from a small alphabet with shared prefixes, pad bytes inside them
  // and all lengths, so that duplicates, full repeats and trailing counts
  // all occur.
  auto randomKey = [&]() {
    if (config.numeric) {
      const double v = double(int32_t(rng() % 2001) - 1000) / 4.0;
      uint8_t key[8];
      TavCdxNumericKey(v, key);
      return std::string(reinterpret_cast<const char*>(key), 8);
    }
    const int32_t length = int32_t(rng() % uint32_t(kl + 1));
    std::string s;
    const char alphabet[] = {'A', 'B', 'C', char(config.pad), char(0xFF), char(0x80)};
    for (int32_t i = 0; i < length; ++i) s += (i < kl / 2 && rng() % 4) ? 'A' : alphabet[rng() % 6];
    // Trailing pad bytes are not significant: cut them, as MakeKey does.
    while (!s.empty() && s.back() == char(config.pad)) s.pop_back();
    return s;
  };
  std::multiset<std::pair<std::string, uint32_t>> model;
  std::vector<std::pair<std::string, uint32_t>> live;  // for picking victims
  uint32_t nextRecNo = 1;
  auto hasKey = [&](const std::string& padded) {
    auto it = model.lower_bound({padded, 0});
    return it != model.end() && it->first == padded;
  };
  int32_t deepest = 1;
  // The steps, then a drain that deletes every entry left in random order.
  for (int32_t step = 0; step < config.steps || !live.empty(); ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const bool draining = step >= config.steps;
    const uint32_t op = draining ? 5 : rng() % 10;
    if (op < 5 || live.empty()) {
      const std::string key = randomKey();
      // Record numbers now and then beyond 16 and 24 bits.
      uint32_t recNo = nextRecNo++;
      if (rng() % 50 == 0) recNo += 70000;
      if (rng() % 400 == 0) recNo += 17000000;
      const bool refused = config.unique && hasKey(Padded(key));
      const TavConditionCode code = Insert(key, recNo);
      if (refused) {
        ASSERT_EQ(code, 0x2300u);
      } else {
        ASSERT_EQ(code, 0u) << LastText();
        model.insert({Padded(key), recNo});
        live.emplace_back(key, recNo);
      }
    } else if (op < 7) {
      const size_t i = rng() % live.size();
      const auto victim = live[i];
      ASSERT_EQ(Delete(victim.first, victim.second), 0u) << LastText();
      model.erase(model.find({Padded(victim.first), victim.second}));
      live[i] = live.back();
      live.pop_back();
    } else if (op < 8) {
      const size_t i = rng() % live.size();
      const auto victim = live[i];
      const std::string key = randomKey();
      const bool refused =
          config.unique && hasKey(Padded(key)) && Padded(key) != Padded(victim.first);
      const TavConditionCode code = Replace(victim.first, key, victim.second);
      if (refused) {
        ASSERT_EQ(code, 0x2300u);
      } else {
        ASSERT_EQ(code, 0u) << LastText();
        model.erase(model.find({Padded(victim.first), victim.second}));
        model.insert({Padded(key), victim.second});
        live[i].first = key;
      }
    } else {
      // A range scan between two random prefixes.
      std::string low = randomKey(), high = randomKey();
      if (!config.numeric) {
        low = low.substr(0, rng() % (low.size() + 1));
        high = high.substr(0, rng() % (high.size() + 1));
      }
      std::vector<uint32_t> expected;
      for (const auto& [key, recNo] : model) {
        if (key.compare(0, low.size(), low) < 0) continue;
        if (!high.empty() && key.compare(0, high.size(), high) >= 0) continue;
        expected.push_back(recNo - 1);
      }
      TavConditionCode code = 0;
      const auto got = Scan(low, high, &code);
      ASSERT_EQ(code, 0u) << LastText();
      ASSERT_EQ(got, expected);
    }
    const auto entries = Check();
    deepest = std::max(deepest, Depth(mChecked, kl));
    ASSERT_EQ(entries.size(), model.size());
    size_t j = 0;
    for (const auto& [key, recNo] : model) {
      ASSERT_EQ(entries[j].key, key) << "entry " << j;
      ASSERT_EQ(entries[j].recno, recNo) << "entry " << j;
      ++j;
    }
    if (HasFailure()) return;
  }
  EXPECT_GE(deepest, config.minDepth);
  // Drained: an empty root leaf, every other page on the free list.
  const std::string file = File();
  EXPECT_EQ(RawPage{reinterpret_cast<const uint8_t*>(file.data()) + kRoot}.Attributes(),
            kTavCdxAttrRoot | kTavCdxAttrLeaf);
  EXPECT_TRUE(Scan("", "").empty());
}

const RandomConfig kRandomConfigs[] = {
    {"Key10Blank", 10, ' ', false, false, 2500, 2},
    {"Key40Blank", 40, ' ', false, false, 1500, 3},
    {"Key100Zero", 100, 0x00, false, false, 1200, 3},
    {"Key240Blank", 240, ' ', false, false, 800, 5},
    {"Numeric", 8, 0x00, true, false, 2500, 2},
    {"Key12BlankUnique", 12, ' ', false, true, 1500, 2},
};

INSTANTIATE_TEST_SUITE_P(CdxTree, CdxTreeRandomTest, ::testing::ValuesIn(kRandomConfigs),
                         [](const ::testing::TestParamInfo<RandomConfig>& info) { return info.param.name; });

}  // namespace
