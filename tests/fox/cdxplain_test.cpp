// Tests of uncompressed .cdx tags: files written here in the older node
// layout are opened, walked, searched and changed (shift-left, the
// two-into-three split, root splits, deletes that free and join pages),
// bulk built after a reset, and checked for structure after every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;

// ---- The test-side writer and checker of the uncompressed layout ------------

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kPage = 512;

struct Entry {
  std::string key;  // padded to the key length
  uint32_t recno;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void Put32BE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * (3 - i))) & 0xFF);
}
uint32_t Get16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}
uint32_t Get32BE(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

struct Layout {
  int keyLength;
  uint8_t pad;
  std::string expression;
  bool unique = false;
  int Width() const { return keyLength + 4; }
  int Capacity() const { return 500 / Width(); }
};

// A node as the writer places it: its level's entries (key + field).
struct Node {
  uint32_t page = 0;
  bool leaf = true;
  std::vector<Entry> entries;  // interior: recno holds the child page
};

// Writes a whole uncompressed index: the header at 0, the root at 512,
// the other nodes level by level from the top, then `freePages` pages on
// the free list (links at offset 4). Leaves and interior nodes hold `fill`
// entries (the last of a level fewer).
std::string WritePlain(const Layout& layout, const std::vector<Entry>& sorted, int fill, int freePages = 0) {
  std::vector<std::vector<Node>> levels;
  std::vector<Node> leaves;
  for (size_t i = 0; i < sorted.size() || leaves.empty(); i += size_t(fill)) {
    Node n;
    for (size_t j = i; j < std::min(sorted.size(), i + size_t(fill)); ++j) n.entries.push_back(sorted[j]);
    leaves.push_back(n);
    if (sorted.empty()) break;
  }
  levels.push_back(leaves);
  while (levels.back().size() > 1) {
    std::vector<Node> up;
    const auto& below = levels.back();
    for (size_t i = 0; i < below.size(); i += size_t(fill)) {
      Node n;
      n.leaf = false;
      for (size_t j = i; j < std::min(below.size(), i + size_t(fill)); ++j)
        n.entries.push_back({below[j].entries.back().key, uint32_t(j)});  // child index for now
      up.push_back(n);
    }
    levels.push_back(up);
  }
  // Pages: root 512, then from the level below the root down to the leaves.
  uint32_t next = 1024;
  levels.back()[0].page = 512;
  for (size_t l = levels.size() - 1; l-- > 0;)
    for (Node& n : levels[l]) {
      n.page = next;
      next += kPage;
    }
  std::string file(size_t(next) + size_t(freePages) * kPage, '\0');
  Put32(file, 0, 512);
  Put32(file, 4, freePages > 0 ? next : kNone);
  Put32BE(file, 8, 0);
  Put16(file, 12, uint32_t(layout.keyLength));
  file[14] = char(layout.unique ? 1 : 0);
  file[15] = 1;
  std::memcpy(&file[16], layout.expression.c_str(), layout.expression.size() + 1);
  for (size_t l = 0; l < levels.size(); ++l) {
    auto& level = levels[l];
    for (size_t i = 0; i < level.size(); ++i) {
      Node& n = level[i];
      const size_t at = n.page;
      const bool root = l + 1 == levels.size();
      Put16(file, at, (n.leaf ? 2u : 0u) | (root ? 1u : 0u));
      Put16(file, at + 2, uint32_t(n.entries.size()));
      Put32(file, at + 4, i > 0 ? level[i - 1].page : kNone);
      Put32(file, at + 8, i + 1 < level.size() ? level[i + 1].page : kNone);
      for (size_t e = 0; e < n.entries.size(); ++e) {
        const size_t p = at + 12 + e * size_t(layout.Width());
        std::memcpy(&file[p], n.entries[e].key.data(), size_t(layout.keyLength));
        const uint32_t field = n.leaf ? n.entries[e].recno : levels[l - 1][n.entries[e].recno].page;
        Put32BE(file, p + size_t(layout.keyLength), field);
      }
    }
  }
  for (int f = 0; f < freePages; ++f) {
    const uint32_t page = next + uint32_t(f) * kPage;
    Put32(file, page + 4, f + 1 < freePages ? page + kPage : kNone);
  }
  return file;
}

// The shape of a checked tag: entries in walk order, nodes per level.
struct Shape {
  std::vector<Entry> entries;
  std::vector<std::vector<uint32_t>> levels;  // pages, root level first
  std::vector<std::vector<int>> counts;       // entry counts, same order
  uint32_t freeHead = kNone;
  std::vector<uint32_t> freeList;
};

// Checks an uncompressed index file: every node page aligned and inside
// the file, the root flag only on the root (at 512's header field), leaves
// all at one depth, counts within capacity, interior nodes not empty and
// each separator equal to its child's highest key, sibling links right on
// every level, entries ordered by (key, recno) along the leaf chain, and
// every page beyond the header either live or on the free list, once.
bool CheckPlain(const std::string& file, const Layout& layout, Shape* shape, std::string* why) {
  const int width = layout.Width();
  const uint32_t size = uint32_t(file.size());
  auto fail = [&](const std::string& text) {
    *why = text;
    return false;
  };
  if (size % kPage != 0 || size < 1024) return fail("file size");
  if (int(Get16(file, 12)) != layout.keyLength) return fail("key length");
  const uint32_t root = Get32(file, 0);
  std::map<uint32_t, int> used;
  Shape s;
  // Breadth first, level by level, children in entry order.
  std::vector<uint32_t> level = {root};
  std::vector<std::string> expectMax = {""};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > 32) return fail("too deep");
    s.levels.push_back(level);
    s.counts.emplace_back();
    std::vector<uint32_t> below;
    std::vector<std::string> belowMax;
    bool leafLevel = false;
    for (size_t i = 0; i < level.size(); ++i) {
      const uint32_t page = level[i];
      if (page % kPage != 0 || page < uint32_t(kPage) || page >= size) return fail("page out of range");
      if (used[page]++) return fail("page used twice: " + std::to_string(page));
      const uint32_t attributes = Get16(file, page);
      const int count = int(Get16(file, page + 2));
      s.counts.back().push_back(count);
      if (attributes > 3) return fail("attributes");
      if (((attributes & 1) != 0) != (depth == 0)) return fail("root flag at " + std::to_string(page));
      const bool leaf = (attributes & 2) != 0;
      if (i == 0) leafLevel = leaf;
      if (leaf != leafLevel) return fail("mixed level");
      if (count > layout.Capacity()) return fail("count above capacity");
      if (count == 0 && !(leaf && depth == 0)) return fail("empty node " + std::to_string(page));
      if (Get32(file, page + 4) != (i > 0 ? level[i - 1] : kNone))
        return fail("left link of " + std::to_string(page));
      if (Get32(file, page + 8) != (i + 1 < level.size() ? level[i + 1] : kNone))
        return fail("right link of " + std::to_string(page));
      if (count > 0 && depth > 0) {
        const std::string last(&file[page + 12 + size_t(count - 1) * size_t(width)],
                               size_t(layout.keyLength));
        if (last != expectMax[i])
          return fail("separator differs from child's highest key at " + std::to_string(page));
      }
      for (int e = 0; e < count; ++e) {
        const size_t p = page + 12 + size_t(e) * size_t(width);
        const std::string key(&file[p], size_t(layout.keyLength));
        const uint32_t field = Get32BE(file, p + size_t(layout.keyLength));
        if (leaf) {
          Entry entry{key, field};
          if (!s.entries.empty() && !(s.entries.back() < entry))
            return fail("leaf order at " + std::to_string(page));
          s.entries.push_back(entry);
        } else {
          below.push_back(field);
          belowMax.push_back(key);
        }
      }
    }
    if (leafLevel && !below.empty()) return fail("children under a leaf");
    level = below;
    expectMax = belowMax;
  }
  // Free list (links at offset 4), bounded by the page count.
  uint32_t head = Get32(file, 4);
  s.freeHead = head;
  for (uint32_t steps = 0; head != 0 && head != kNone; ++steps) {
    if (steps > size / kPage) return fail("free list cycle");
    if (head % kPage != 0 || head < uint32_t(kPage) || head >= size) return fail("free page out of range");
    if (used[head]++) return fail("free page also live or listed twice: " + std::to_string(head));
    s.freeList.push_back(head);
    head = Get32(file, head + 4);
  }
  for (uint32_t page = kPage; page < size; page += kPage)
    if (!used.count(page)) return fail("page lost: " + std::to_string(page));
  *shape = s;
  return true;
}

std::string Padded(const Layout& layout, const std::string& key) {
  std::string k = key.substr(0, size_t(layout.keyLength));
  k.resize(size_t(layout.keyLength), char(layout.pad));
  return k;
}

std::string NumericKey(double v) {
  uint8_t out[8];
  TavCdxNumericKey(v, out);
  return std::string(reinterpret_cast<const char*>(out), 8);
}

// ---- Fixture --------------------------------------------------------------------

struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t length;
  int32_t scale;
};
constexpr ColumnSpec kColumns[] = {
    {"NAME", kTavFoxColChar, 10, 0},
    {"LONGNAME", kTavFoxColChar, 100, 0},
    {"PRICE", kTavFoxColNumeric, 10, 2},
};

const Layout kName{10, ' ', "NAME"};       // capacity 35
const Layout kLong{100, ' ', "LONGNAME"};  // capacity 4
const Layout kPrice{8, 0, "PRICE"};        // capacity 41

class CdxPlainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    const int32_t n = int32_t(std::size(kColumns));
    ASSERT_EQ(mColumns.SetColumnCount(n, mCharSet), 1);
    for (int32_t i = 0; i < n; ++i)
      ASSERT_EQ(mColumns.DefineColumn(i, CTavUcStr(kColumns[i].name), kColumns[i].type, kColumns[i].length,
                                      kColumns[i].scale),
                1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    char pattern[] = "/tmp/cdxplain-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
    mPath = mDir + "/plain.idx";
  }
  void TearDown() override {
    mTag.reset();
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
    TavSetThreadSlot(1, mPrevious);
  }

  // Writes `bytes` as the index file and opens it as a tag.
  void OpenBytes(const std::string& bytes) {
    mTag.reset();
    {
      std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    mTag = std::make_unique<CTavCdxTag>();
    ASSERT_EQ(Raised([&] { mTag->Open(CTavUcStr(mPath.c_str()), &mColumns, 0, mCharSet); }), 0u)
        << LastText();
    ASSERT_FALSE(mTag->IsCompact());
    mTag->mRecnoList = &mList;
  }
  void OpenPlain(const Layout& layout, const std::vector<Entry>& sorted, int fill, int freePages = 0) {
    OpenBytes(WritePlain(layout, sorted, fill, freePages));
  }

  std::string LastText() { return mArea.Count() > 0 ? Narrow(*mArea.Message(0)) : std::string(); }

  // One change under Lock .. Flush, as the table makes it.
  TavConditionCode Change(const std::function<void()>& body) {
    mArea.Clear();
    mTag->Lock();
    const TavConditionCode code = Raised(body);
    if (code)
      Raised([&] { mTag->Discard(); });
    else
      Raised([&] { mTag->Flush(); });
    return code;
  }
  TavConditionCode Insert(const std::string& key, uint32_t recno) {
    return Change(
        [&] { mTag->InsertKey(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()), recno); });
  }
  TavConditionCode Delete(const std::string& key, uint32_t recno) {
    return Change(
        [&] { mTag->DeleteKey(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()), recno); });
  }
  TavConditionCode Replace(const std::string& from, const std::string& to, uint32_t recno) {
    return Change([&] {
      mTag->ReplaceKey(reinterpret_cast<const uint8_t*>(from.data()), int32_t(from.size()),
                       reinterpret_cast<const uint8_t*>(to.data()), int32_t(to.size()), recno);
    });
  }

  // The file checked; the test fails with the checker's reason otherwise.
  Shape Checked(const Layout& layout) {
    Shape shape;
    std::string why;
    EXPECT_TRUE(CheckPlain(foxtest::ReadAll(mPath), layout, &shape, &why)) << why;
    return shape;
  }

  // Record numbers (1-based) of the range through ScanRange.
  std::vector<uint32_t> Scan(const std::string& low, const std::string& high) {
    mList.ClearRecordNumbers();
    std::vector<uint32_t> out;
    const TavConditionCode code = Raised([&] {
      mTag->ScanRange(reinterpret_cast<const uint8_t*>(low.data()), int32_t(low.size()),
                      reinterpret_cast<const uint8_t*>(high.data()), int32_t(high.size()));
    });
    EXPECT_EQ(code, 0u) << LastText();
    for (uint32_t r = mList.FirstRecordNumber(); r != kTavFoxNoRecNo; r = mList.NextRecordNumber())
      out.push_back(r + 1);
    return out;
  }

  // Record numbers of a character seek on NAME.
  std::vector<uint32_t> Seek(const char* low, const char* high, int32_t mode) {
    CTavChar lowValue(10), highValue(10);
    lowValue.SetString(CTavUcStr(low));
    highValue.SetString(CTavUcStr(high));
    CTavValue* lows[] = {&lowValue};
    CTavValue* highs[] = {&highValue};
    std::vector<uint32_t> out;
    const TavConditionCode code = Raised([&] { mTag->Seek(lows, highs, -1, mode, &mList); });
    EXPECT_EQ(code, 0u) << LastText();
    for (uint32_t r = mList.FirstRecordNumber(); r != kTavFoxNoRecNo; r = mList.NextRecordNumber())
      out.push_back(r + 1);
    return out;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  CTavFoxRecNoList mList;
  std::string mDir;
  std::string mPath;
  std::unique_ptr<CTavCdxTag> mTag;
};

// n entries with keys "K000".."K(n-1)" and record numbers 1..n.
std::vector<Entry> Sequence(const Layout& layout, int n, int first = 0) {
  std::vector<Entry> out;
  for (int i = 0; i < n; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%03d", first + i);
    out.push_back({Padded(layout, text), uint32_t(first + i + 1)});
  }
  return out;
}

// ---- Reading ---------------------------------------------------------------------

TEST_F(CdxPlainTest, WrittenTreeWalksInOrderAndSeeksFindEveryRange) {
  // Three levels of three entries; key "B" repeats across four leaves.
  std::vector<Entry> entries;
  for (int i = 1; i <= 3; ++i) entries.push_back({Padded(kName, "A"), uint32_t(i)});
  for (int i = 4; i <= 13; ++i) entries.push_back({Padded(kName, "B"), uint32_t(i)});
  for (int i = 14; i <= 20; ++i) entries.push_back({Padded(kName, "C" + std::to_string(i)), uint32_t(i)});
  OpenPlain(kName, entries, 3);
  ASSERT_TRUE(mTag);
  std::vector<Entry> walked;
  ASSERT_EQ(Raised([&] {
              mTag->Walk([&](const uint8_t* key, uint32_t recno) {
                walked.push_back({std::string(reinterpret_cast<const char*>(key), 10), recno});
                return true;
              });
            }),
            0u)
      << LastText();
  EXPECT_EQ(walked, entries);

  struct SeekCase {
    const char* label;
    const char* low;
    const char* high;
    int32_t mode;
    std::vector<uint32_t> records;
  };
  const SeekCase cases[] = {
      {"equal A", "A", "", 0, {1, 2, 3}},
      {"equal B spread over leaves", "B", "", 0, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"equal missing", "BB", "", 0, {}},
      {"above A below C15", "A", "C15", 1, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"above B up to C15", "B", "C15", 2, {14, 15}},
      {"from C15 below C17", "C15", "C17", 3, {15, 16}},
      {"from B up to B", "B", "B", 4, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"equal C20 ignores the shorter C2 prefix", "C20", "", 0, {20}},
      {"equal C2 is not a prefix match", "C2", "", 0, {}},
  };
  for (const SeekCase& c : cases) EXPECT_EQ(Seek(c.low, c.high, c.mode), c.records) << c.label;
}

TEST_F(CdxPlainTest, DescendByRecordNumberFindsEqualKeysInLaterLeaves) {
  std::vector<Entry> entries;
  for (int i = 1; i <= 12; ++i) entries.push_back({Padded(kName, "SAME"), uint32_t(i * 2)});
  OpenPlain(kName, entries, 3);
  ASSERT_TRUE(mTag);
  const std::string key = Padded(kName, "SAME");
  for (uint32_t r : {2u, 8u, 14u, 24u}) {
    TavCdxFound found;
    ASSERT_EQ(Raised([&] {
                found = mTag->Descend(reinterpret_cast<const uint8_t*>(key.data()), 10, r);
                mTag->ReleasePath();
              }),
              0u)
        << LastText();
    EXPECT_EQ(found.mCmp, 0) << r;
    EXPECT_EQ(found.mRecNo, r);
  }
  // Deleting in the middle of the run removes exactly that record.
  ASSERT_EQ(Delete(key, 14), 0u) << LastText();
  Shape shape = Checked(kName);
  ASSERT_EQ(shape.entries.size(), 11u);
  for (const Entry& e : shape.entries) EXPECT_NE(e.recno, 14u);
  // An odd record number between them is not there.
  EXPECT_EQ(Delete(key, 15), kTavDriverDiag);
  EXPECT_EQ(LastText(), "Record not in index : " + mPath);
}

// ---- Changes ---------------------------------------------------------------------

TEST_F(CdxPlainTest, InsertIntoEmptyRootLeafAndSplitTheRootKeepingItsPage) {
  OpenPlain(kLong, {}, 4);
  ASSERT_TRUE(mTag);
  std::set<Entry> model;
  for (int i = 0; i < 5; ++i) {
    const std::string key = Padded(kLong, std::string(1, char('E' - i)));
    ASSERT_EQ(Insert(key, uint32_t(i + 1)), 0u) << LastText();
    model.insert({key, uint32_t(i + 1)});
  }
  Shape shape = Checked(kLong);
  EXPECT_EQ(std::vector<Entry>(model.begin(), model.end()), shape.entries);
  // Capacity 4: the fifth key splits the root; the root stays at 512 and
  // holds the two halves (the right half on the first page taken).
  ASSERT_EQ(shape.levels.size(), 2u);
  EXPECT_EQ(shape.levels[0], std::vector<uint32_t>{512});
  EXPECT_EQ(shape.levels[1], (std::vector<uint32_t>{1536, 1024}));
  EXPECT_EQ(shape.counts[1], (std::vector<int>{3, 2}));
}

TEST_F(CdxPlainTest, FullLeafShiftsToItsLeftSibling) {
  // Leaves K000..K003 | K004 K005 (capacity 4) under one root; the right
  // one is filled, the left one thinned, then the right one takes a key.
  OpenPlain(kLong, Sequence(kLong, 6), 4);
  ASSERT_TRUE(mTag);
  ASSERT_EQ(Insert(Padded(kLong, "K006"), 7), 0u) << LastText();
  ASSERT_EQ(Insert(Padded(kLong, "K007"), 8), 0u) << LastText();
  Shape before = Checked(kLong);
  ASSERT_EQ(before.counts[1], (std::vector<int>{4, 4}));
  // Delete two from the left leaf, then insert into the full right one.
  ASSERT_EQ(Delete(Padded(kLong, "K000"), 1), 0u) << LastText();
  ASSERT_EQ(Delete(Padded(kLong, "K001"), 2), 0u) << LastText();
  ASSERT_EQ(Insert(Padded(kLong, "K0045"), 9), 0u) << LastText();
  Shape after = Checked(kLong);
  // k = (4 - 2 + 1) / 2 = 1 entry moved to the left: 3 and 4, no new page.
  EXPECT_EQ(after.levels[1], before.levels[1]);
  EXPECT_EQ(after.counts[1], (std::vector<int>{3, 4}));
  EXPECT_EQ(after.entries.size(), 7u);
  EXPECT_EQ(after.entries[2].key, Padded(kLong, "K004"));
}

TEST_F(CdxPlainTest, FullLeafBesideFullSiblingSplitsTwoIntoThree) {
  OpenPlain(kLong, Sequence(kLong, 8), 4);
  ASSERT_TRUE(mTag);
  Shape before = Checked(kLong);
  ASSERT_EQ(before.counts[1], (std::vector<int>{4, 4}));
  ASSERT_EQ(Insert(Padded(kLong, "K0055"), 9), 0u) << LastText();
  Shape after = Checked(kLong);
  // k = (2 * 4 + 1) / 3 = 3: the right node keeps its page with 3 entries,
  // the new middle one takes 2k - c = 2 of the left's: 2, 4, 3.
  ASSERT_EQ(after.levels[1].size(), 3u);
  EXPECT_EQ(after.levels[1][0], before.levels[1][0]);
  EXPECT_EQ(after.levels[1][2], before.levels[1][1]);
  EXPECT_EQ(after.levels[1][1], 2048u);  // the page at the end of the file
  EXPECT_EQ(after.counts[1], (std::vector<int>{2, 4, 3}));
  EXPECT_EQ(after.entries.size(), 9u);
}

TEST_F(CdxPlainTest, FullFirstChildSplitsInHalvesKeepingItsPageForTheRightHalf) {
  OpenPlain(kLong, Sequence(kLong, 8), 4);  // leaves 1024 and 1536, full
  ASSERT_TRUE(mTag);
  ASSERT_EQ(Insert(Padded(kLong, "K0005"), 9), 0u) << LastText();
  Shape shape = Checked(kLong);
  // Five entries: three to the new page in front, two stay at 1024.
  EXPECT_EQ(shape.levels[1], (std::vector<uint32_t>{2048, 1024, 1536}));
  EXPECT_EQ(shape.counts[1], (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(shape.entries[1], (Entry{Padded(kLong, "K0005"), 9}));
}

TEST_F(CdxPlainTest, AppendingAboveEveryKeyUpdatesTheSeparatorsUpTheTree) {
  OpenPlain(kLong, Sequence(kLong, 16), 2);  // 8 leaves, 4, 2, root: depth 4
  ASSERT_TRUE(mTag);
  ASSERT_EQ(Checked(kLong).levels.size(), 4u);
  ASSERT_EQ(Insert(Padded(kLong, "Z"), 99), 0u) << LastText();
  Shape shape = Checked(kLong);  // the checker compares every separator
  EXPECT_EQ(shape.entries.back().key, Padded(kLong, "Z"));
}

TEST_F(CdxPlainTest, DeletesUpdateParentKeysFreePagesAndJoinNeighbours) {
  OpenPlain(kLong, Sequence(kLong, 6), 2);  // leaves 1024.. of 2 entries
  ASSERT_TRUE(mTag);
  Shape before = Checked(kLong);
  ASSERT_EQ(before.levels.size(), 3u);
  // The last entry of a leaf: the separator follows (checked by Checked).
  ASSERT_EQ(Delete(Padded(kLong, "K003"), 4), 0u) << LastText();
  Shape one = Checked(kLong);
  EXPECT_EQ(one.entries.size(), 5u);
  EXPECT_TRUE(one.freeList.empty());
  // The only entry of that leaf: its page goes on the free list, the
  // neighbours are joined (the checker verifies every link).
  const uint32_t leaf = before.levels[2][1];
  ASSERT_EQ(Delete(Padded(kLong, "K002"), 3), 0u) << LastText();
  Shape two = Checked(kLong);
  EXPECT_EQ(two.freeList, std::vector<uint32_t>{leaf});
  EXPECT_EQ(two.levels[2].size(), 2u);
  // The free page is reused by the next page a split needs.
  for (int i = 10; i < 14; ++i)
    ASSERT_EQ(Insert(Padded(kLong, "K00" + std::to_string(i % 10) + "x"), uint32_t(i)), 0u);
  Shape three = Checked(kLong);
  EXPECT_TRUE(three.freeList.empty());
  // Deleting everything leaves an empty root leaf at 512.
  for (const Entry& e : three.entries) ASSERT_EQ(Delete(e.key, e.recno), 0u) << LastText();
  Shape empty = Checked(kLong);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.levels.size(), 1u);
  EXPECT_EQ(Get16(foxtest::ReadAll(mPath), 512), 3u);
}

TEST_F(CdxPlainTest, ReplaceMovesARecordToItsNewKey) {
  OpenPlain(kName, Sequence(kName, 40), 4);
  ASSERT_TRUE(mTag);
  ASSERT_EQ(Replace(Padded(kName, "K005"), Padded(kName, "K0395"), 6), 0u) << LastText();
  Shape shape = Checked(kName);
  ASSERT_EQ(shape.entries.size(), 40u);
  EXPECT_EQ(shape.entries[39], (Entry{Padded(kName, "K0395"), 6}));
  EXPECT_EQ(Scan("K0395", "K0396"), std::vector<uint32_t>{6});
}

TEST_F(CdxPlainTest, UniqueTagRefusesAKeyItHolds) {
  Layout unique = kName;
  unique.unique = true;
  OpenPlain(unique, Sequence(unique, 3), 4);
  ASSERT_TRUE(mTag);
  EXPECT_EQ(Insert(Padded(unique, "K001"), 9), TavConditionCode(0x2300));
  EXPECT_EQ(Insert(Padded(unique, "K0011"), 9), 0u) << LastText();
  EXPECT_EQ(Checked(unique).entries.size(), 4u);
  // A replace onto a key another record holds changes nothing.
  EXPECT_EQ(Replace(Padded(unique, "K000"), Padded(unique, "K002"), 1), TavConditionCode(0x2300));
  Shape shape = Checked(unique);
  ASSERT_EQ(shape.entries.size(), 4u);
  EXPECT_EQ(shape.entries[0], (Entry{Padded(unique, "K000"), 1}));
  TavCdxFound found;
  const std::string key = Padded(unique, "K000");
  ASSERT_EQ(Raised([&] {
              found = mTag->Descend(reinterpret_cast<const uint8_t*>(key.data()), 10, 1);
              mTag->ReleasePath();
            }),
            0u);
  EXPECT_EQ(found.mCmp, 0);
}

// ---- Damage ----------------------------------------------------------------------

TEST_F(CdxPlainTest, DamagedNodesReportTheCorruptedIndex) {
  struct DamageCase {
    const char* label;
    size_t offset;
    std::string bytes;
  };
  // Root 512 over leaves 1024, 1536 (Sequence of 8 with fill 4, width 104).
  const DamageCase cases[] = {
      {"count above capacity", 512 + 2, std::string("\x09\x00", 2)},
      {"child not aligned", 512 + 12 + 100, std::string("\x00\x00\x04\x01", 4)},
      {"child beyond the file", 512 + 12 + 100, std::string("\x00\x01\x00\x00", 4)},
      {"child is the root itself", 512 + 12 + 100, std::string("\x00\x00\x02\x00", 4)},
      {"attributes out of range", 1024, std::string("\x07\x00", 2)},
  };
  for (const DamageCase& c : cases) {
    std::string bytes = WritePlain(kLong, Sequence(kLong, 8), 4);
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    OpenBytes(bytes);
    ASSERT_TRUE(mTag) << c.label;
    mArea.Clear();
    const std::string key = Padded(kLong, "K000");
    EXPECT_EQ(Raised([&] {
                mTag->Descend(reinterpret_cast<const uint8_t*>(key.data()), 100, 1);
                mTag->ReleasePath();
              }),
              kTavDriverDiag)
        << c.label;
    EXPECT_EQ(LastText(), "Index file corrupted : " + mPath) << c.label;
  }
}

TEST_F(CdxPlainTest, ChildLinkCycleIsBoundedByTheDepth) {
  // Root 512 -> interior 1024 whose only child is itself.
  std::string bytes = WritePlain(kLong, Sequence(kLong, 8), 2);  // depth 3
  Shape shape;
  std::string why;
  ASSERT_TRUE(CheckPlain(bytes, kLong, &shape, &why)) << why;
  const uint32_t interior = shape.levels[1][0];
  Put32BE(bytes, interior + 12 + 100, interior);
  OpenBytes(bytes);
  ASSERT_TRUE(mTag);
  const std::string key = Padded(kLong, "K000");
  EXPECT_EQ(Raised([&] {
              mTag->Descend(reinterpret_cast<const uint8_t*>(key.data()), 100, 0);
              mTag->ReleasePath();
            }),
            kTavDriverDiag);
  EXPECT_EQ(LastText(), "Index file corrupted : " + mPath);
}

// ---- Reset and bulk build --------------------------------------------------------

std::unique_ptr<CTavRowList> KeyRows(const std::vector<std::pair<std::string, uint32_t>>& rows, bool numeric,
                                     int keyLength) {
  CTavColDscList columns(2);
  std::unique_ptr<CTavValue> keyType;
  if (numeric) {
    keyType = std::make_unique<CTavDouble>();
  } else {
    auto bit = std::make_unique<CTavBit>(uint32_t(keyLength * 8));
    bit->SetVarying();
    keyType = std::move(bit);
  }
  CTavInteger recType;
  columns.At(0).SetType(keyType.get());
  columns.At(1).SetType(&recType);
  auto list = std::make_unique<CTavRowList>();
  EXPECT_EQ(list->SetColumns(CTavUcStr(u"KEYS"), columns), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (const auto& [key, recno] : rows) {
    CTavPtrArray array(2);
    CTavBit bit(uint32_t(keyLength * 8));
    bit.SetVarying();
    CTavDouble number;
    if (numeric) {
      number.SetValue(std::stod(key));
      array.Set(0, &number);
    } else {
      bit.SetBinary(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size() * 8), nullptr);
      array.Set(0, &bit);
    }
    CTavInteger rec;
    rec.SetLong(int32_t(recno));
    array.Set(1, &rec);
    EXPECT_EQ(list->InsertRow(array), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

TEST_F(CdxPlainTest, ResetAndRebuildFillTheLevelsAndFreeTheTail) {
  OpenPlain(kLong, Sequence(kLong, 20), 2, 3);  // a deep tree and 3 free pages
  ASSERT_TRUE(mTag);
  const size_t oldSize = foxtest::ReadAll(mPath).size();
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  {
    const std::string file = foxtest::ReadAll(mPath);
    EXPECT_EQ(Get32(file, 0), 512u);
    EXPECT_EQ(Get32(file, 4), kNone);
    EXPECT_EQ(Get32BE(file, 8), 0u);
    EXPECT_EQ(Get16(file, 512), 3u);
    EXPECT_EQ(Get16(file, 514), 0u);
    EXPECT_EQ(mTag->mOwner->mEndOfFile, 1024u);
  }
  // 13 keys of capacity 4: 4 leaves under the root; equal keys in record
  // number order.
  std::vector<std::pair<std::string, uint32_t>> rows;
  for (int i = 0; i < 13; ++i) rows.push_back({"R" + std::to_string(10 + i / 2), uint32_t(100 - i)});
  std::sort(rows.begin(), rows.end());
  auto list = KeyRows(rows, false, 100);
  ASSERT_EQ(Raised([&] { mTag->Rebuild(*list); }), 0u) << LastText();
  // The nodes follow the root from 1024; every page beyond them is free.
  Shape shape = Checked(kLong);
  EXPECT_EQ(foxtest::ReadAll(mPath).size(), oldSize);
  ASSERT_EQ(shape.levels.size(), 2u);
  EXPECT_EQ(shape.levels[1], (std::vector<uint32_t>{1024, 1536, 2048, 2560}));
  EXPECT_EQ(shape.counts[1], (std::vector<int>{4, 4, 4, 1}));
  EXPECT_EQ(shape.freeHead, 3072u);
  EXPECT_EQ(shape.freeList.size(), (oldSize - 3072) / 512);
  ASSERT_EQ(shape.entries.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(shape.entries[i], (Entry{Padded(kLong, rows[i].first), rows[i].second})) << i;
  // The built tree takes changes like a written one, reusing free pages.
  ASSERT_EQ(Insert(Padded(kLong, "R105"), 7), 0u) << LastText();
  EXPECT_EQ(Scan("R10", "R11"), (std::vector<uint32_t>{99, 100, 7}));
  Checked(kLong);
}

TEST_F(CdxPlainTest, BuildOfNoRowsLeavesTheEmptyRootAndNumericKeysSort) {
  OpenPlain(kPrice, {}, 4);
  ASSERT_TRUE(mTag);
  auto none = KeyRows({}, true, 8);
  ASSERT_EQ(Raised([&] { mTag->BuildPlain(*none); }), 0u) << LastText();
  EXPECT_TRUE(Checked(kPrice).entries.empty());
  // 100 numeric keys (negatives below zero): three leaves of capacity 41.
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  std::vector<std::pair<std::string, uint32_t>> rows;
  std::vector<Entry> expect;
  for (int i = 0; i < 100; ++i) {
    const double v = (i - 50) * 1.5;
    rows.push_back({std::to_string(v), uint32_t(i + 1)});
    expect.push_back({NumericKey(v), uint32_t(i + 1)});
  }
  auto list = KeyRows(rows, true, 8);
  ASSERT_EQ(Raised([&] { mTag->Rebuild(*list); }), 0u) << LastText();
  Shape shape = Checked(kPrice);
  EXPECT_EQ(shape.entries, expect);
  EXPECT_EQ(shape.counts[1], (std::vector<int>{41, 41, 18}));
}

TEST_F(CdxPlainTest, BuildRefusesUnsortedRows) {
  OpenPlain(kName, {}, 4);
  ASSERT_TRUE(mTag);
  auto list = KeyRows({{"B", 1}, {"A", 2}}, false, 10);
  EXPECT_EQ(Raised([&] { mTag->BuildPlain(*list); }), kTavErrBadArguments);
}

// ---- The randomized model test ------------------------------------------------------

struct ModelCase {
  const char* label;
  Layout layout;
  bool numeric;
  int keySpace;  // distinct keys
  int steps;
  uint32_t seed;
};

std::string ModelKey(const ModelCase& c, int k) {
  if (c.numeric) return NumericKey(double(k - c.keySpace / 2) * 0.25);
  std::string text;
  for (int v = k; text.size() < 3; v /= 5) text += char('A' + v % 5);
  return Padded(c.layout, text.substr(0, size_t(1 + k % 3)));
}

TEST_F(CdxPlainTest, RandomChangesMatchASortedModel) {
  const ModelCase cases[] = {
      {"long keys, capacity 4", kLong, false, 12, 1500, 24001},
      {"short keys, capacity 35", kName, false, 40, 2500, 24002},
      {"numeric keys, capacity 41", kPrice, true, 60, 2500, 24003},
  };
  for (const ModelCase& c : cases) {
    OpenPlain(c.layout, {}, 4);
    ASSERT_TRUE(mTag) << c.label;
    std::mt19937 random(c.seed);
    std::set<Entry> model;
    std::map<uint32_t, std::string> keyOf;
    uint32_t nextRecord = 1;
    for (int step = 0; step < c.steps; ++step) {
      const int op = int(random() % 10);
      std::string what;
      TavConditionCode code = 0;
      if (op < 5 || keyOf.empty()) {
        const std::string key = ModelKey(c, int(random() % uint32_t(c.keySpace)));
        // Record numbers out of order, so equal keys insert in the middle.
        const uint32_t recno = (nextRecord++ * 7919u) % 100003u + 1;
        what = "insert " + std::to_string(recno);
        code = Insert(key, recno);
        model.insert({key, recno});
        keyOf[recno] = key;
      } else {
        auto it = keyOf.begin();
        std::advance(it, long(random() % keyOf.size()));
        const uint32_t recno = it->first;
        const std::string key = it->second;
        if (op < 8) {
          what = "delete " + std::to_string(recno);
          code = Delete(key, recno);
          model.erase({key, recno});
          keyOf.erase(it);
        } else {
          const std::string to = ModelKey(c, int(random() % uint32_t(c.keySpace)));
          what = "replace " + std::to_string(recno);
          code = Replace(key, to, recno);
          model.erase({key, recno});
          model.insert({to, recno});
          it->second = to;
        }
      }
      ASSERT_EQ(code, 0u) << c.label << " seed " << c.seed << " step " << step << " " << what << ": "
                          << LastText();
      Shape shape;
      std::string why;
      ASSERT_TRUE(CheckPlain(foxtest::ReadAll(mPath), c.layout, &shape, &why))
          << c.label << " seed " << c.seed << " step " << step << " " << what << ": " << why;
      ASSERT_EQ(shape.entries, std::vector<Entry>(model.begin(), model.end()))
          << c.label << " seed " << c.seed << " step " << step << " " << what;
      if (step % 10 == 0) {
        // The shared structure checker agrees.
        std::string reason;
        ASSERT_TRUE(cdxcheck::CheckFile(mPath, &reason, {{0u, c.layout.pad}}))
            << c.label << " step " << step << " " << what << ": " << reason;
      }
      for (int32_t i = 0; i < mTag->mBufferCount; ++i)
        ASSERT_EQ(mTag->mBuffers[i].mPin, 0) << c.label << " step " << step << " " << what << ": pin left";
      if (!keyOf.empty() && step % 5 == 0) {
        // A live record found by key and record number, wherever its run of
        // equal keys lies.
        auto it = keyOf.begin();
        std::advance(it, long(random() % keyOf.size()));
        TavCdxFound found;
        ASSERT_EQ(Raised([&] {
                    found = mTag->Descend(reinterpret_cast<const uint8_t*>(it->second.data()),
                                          int32_t(it->second.size()), it->first);
                    mTag->ReleasePath();
                  }),
                  0u)
            << LastText();
        ASSERT_EQ(found.mCmp, 0) << c.label << " step " << step << " record " << it->first;
        ASSERT_EQ(found.mRecNo, it->first) << c.label << " step " << step;
      }
      if (step % 25 == 0) {
        // A range of keys through the tag against the model.
        const std::string low = ModelKey(c, int(random() % uint32_t(c.keySpace)));
        std::vector<uint32_t> expect;
        for (auto e = model.lower_bound({low, 0}); e != model.end() && e->key == low; ++e)
          expect.push_back(e->recno);
        std::string high = low;
        int i = int(high.size()) - 1;
        while (i >= 0 && uint8_t(high[size_t(i)]) == 0xFF) high.resize(size_t(i--));
        if (i >= 0) high[size_t(i)] = char(uint8_t(high[size_t(i)]) + 1);
        std::vector<uint32_t> got = Scan(low, high);
        std::sort(got.begin(), got.end());
        std::sort(expect.begin(), expect.end());
        ASSERT_EQ(got, expect) << c.label << " seed " << c.seed << " step " << step << " scan";
      }
    }
  }
}

}  // namespace
