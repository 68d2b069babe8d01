// Tests of the compound index page codec: byte order, numeric keys, leaf bit
// layouts, entries, the unpacked leaf (the key-compression example byte for
// byte, damage refused), and the test-side checker against the fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "tests/fox/cdxcheck.h"

namespace {

// Exercises the page codec from single fields up to whole leaves, then compares it with a second
// reader, cdxcheck, on a fixture index. The leaf tests follow one path: keys go into a
// CTavCdxLeafKeys, Encode packs them into a 512-byte page under a layout, and Decode, or Begin
// followed by Through, unpacks the page into another object for comparison. Key length and pad
// byte are handed to the reader, and have to match those used when the leaf was built. The last
// tests change copies of the fixture and expect the checker to refuse the damaged ones; the
// fixture itself is only read.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(uint8_t(b));
  return out;
}

// The stored bytes are compared as well as the value read back, since a put and a get that swapped
// bytes alike would still agree with each other.
TEST(CdxPageTest, FieldsUseTheirByteOrder) {
  uint8_t p[4] = {0};
  TavCdxPut16(p, 0x1234);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 2), Bytes({0x34, 0x12}));
  EXPECT_EQ(TavCdxGet16(p), 0x1234u);
  TavCdxPut32(p, 0x89ABCDEFu);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), Bytes({0xEF, 0xCD, 0xAB, 0x89}));
  EXPECT_EQ(TavCdxGet32(p), 0x89ABCDEFu);
  TavCdxPut32BE(p, 0x89ABCDEFu);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), Bytes({0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(TavCdxGet32BE(p), 0x89ABCDEFu);
}

// TavCdxGetFreeLink weighs both readings of a word and keeps what it learned in the order
// argument. A link names a page when it is a multiple of 512 below end. 00 34 04 00 is 0x43400
// little-endian but 0x340400 big-endian, which lies past 0x57400, so the order becomes little. A
// word that fits both readings, or neither, teaches nothing and leaves the order as it was.
TEST(CdxPageTest, FreeListLinksAreReadInTheByteOrderThatNamesAPage) {
  const uint32_t end = 0x57400;  // 698 pages
  struct Case {
    const char* name;
    std::vector<uint8_t> word;
    int32_t orderBefore;
    uint32_t link;
    int32_t orderAfter;
  } const cases[] = {
      {"end of list", {0xFF, 0xFF, 0xFF, 0xFF}, kTavCdxFreeUnknown, kTavCdxNoPage, kTavCdxFreeUnknown},
      {"empty list", {0, 0, 0, 0}, kTavCdxFreeLittle, 0, kTavCdxFreeLittle},
      {"little-endian only", {0x00, 0x34, 0x04, 0x00}, kTavCdxFreeUnknown, 0x43400, kTavCdxFreeLittle},
      {"big-endian only", {0x00, 0x04, 0x34, 0x00}, kTavCdxFreeUnknown, 0x43400, kTavCdxFreeBig},
      {"big-endian only, after little", {0x00, 0x04, 0x34, 0x00}, kTavCdxFreeLittle, 0x43400, kTavCdxFreeBig},
      {"both name pages: little by default", {0x00, 0x04, 0x02, 0x00}, kTavCdxFreeUnknown, 0x20400, kTavCdxFreeUnknown},
      {"both name pages: the known order", {0x00, 0x04, 0x02, 0x00}, kTavCdxFreeBig, 0x40200, kTavCdxFreeBig},
      {"neither: the little-endian value", {0x00, 0x00, 0x0C, 0x01}, kTavCdxFreeBig, 0x010C0000, kTavCdxFreeBig},
  };
  for (const Case& c : cases) {
    // Order goes in as the prior knowledge and comes out updated, so each case starts from its own
    // copy. It matters for 00 04 02 00, which is 0x20400 or 0x40200, both of them pages: only the
    // known order can decide.
    int32_t order = c.orderBefore;
    EXPECT_EQ(TavCdxGetFreeLink(c.word.data(), end, &order), c.link) << c.name;
    EXPECT_EQ(order, c.orderAfter) << c.name;
  }
  EXPECT_FALSE(TavCdxFreeLinkValid(0x57400, end)) << "the end of the file is no page";
  EXPECT_FALSE(TavCdxFreeLinkValid(0x100, end)) << "not a whole page";
  EXPECT_TRUE(TavCdxFreeLinkValid(0, end)) << "0 ends the list";
  uint8_t word[4];
  TavCdxPutFreeLink(word, 0xC00);
  EXPECT_EQ(std::vector<uint8_t>(word, word + 4), Bytes({0x00, 0x0C, 0x00, 0x00})) << "written little-endian";
}

// The key is the bit pattern of the double, high byte first, changed so that byte order equals
// numeric order. 1.0 is 3F F0 00..., and setting its sign bit gives BF F0 00...; -1.0 is BF F0
// 00..., and inverting all its bits gives 40 0F FF.... Negative zero has to give the key of zero:
// plain inversion would make it 7F FF..., and two equal numbers would then have different keys.
TEST(CdxPageTest, NumericKeysOfZeroAndOneAreTheFormats) {
  struct Case {
    const char* name;
    double value;
    std::vector<uint8_t> key;
  } cases[] = {
      {"zero", 0.0, Bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"negative zero", -0.0, Bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"one", 1.0, Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"minus one", -1.0, Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    uint8_t key[8];
    TavCdxNumericKey(c.value, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 8), c.key) << c.name;
  }
}

TEST(CdxPageTest, NumericKeyOrderFollowsNumericOrderAndRoundTrips) {
  // The list has to stay strictly ascending, because each value is compared with its successor. It
  // includes the tightest neighbours: the smallest denormals on either side of zero, and 1.0 with
  // the next double above it.
  const double values[] = {-std::numeric_limits<double>::infinity(),
                           -1e300,
                           -12345.67,
                           -1.0,
                           -0.5,
                           -std::numeric_limits<double>::denorm_min(),
                           0.0,
                           std::numeric_limits<double>::denorm_min(),
                           0.25,
                           1.0,
                           1.0000000000000002,
                           99999999.99,
                           std::numeric_limits<double>::infinity()};
  const size_t n = sizeof values / sizeof values[0];
  for (size_t i = 0; i < n; ++i) {
    uint8_t a[8];
    TavCdxNumericKey(values[i], a);
    // Exact equality is right here, as the key holds all 64 bits and nothing may be rounded.
    EXPECT_EQ(TavCdxNumericValue(a), values[i]) << "value " << i;
    if (i + 1 < n) {
      uint8_t b[8];
      TavCdxNumericKey(values[i + 1], b);
      // memcmp compares unsigned bytes from the front, which is how keys are ordered without
      // decoding them. Infinities must fall at the two ends.
      EXPECT_LT(std::memcmp(a, b, 8), 0) << "values " << i << " and " << i + 1;
    }
  }
}

// The result is the width a field needs to hold x: 65535 gives 16 and fits the default record
// field, 65536 gives 17 and does not. Zero needs no bits.
TEST(CdxPageTest, BitsCountsUpToTheHighestSetBit) {
  const struct {
    uint32_t x;
    int32_t bits;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 3}, {8, 4}, {15, 4}, {240, 8}, {2048, 12}, {65535, 16},
               {65536, 17}, {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(TavCdxBits(c.x), c.bits) << c.x;
}

// Dup and trail each get the bits of the key length, the record field gets at least the bits of
// the key count, and the sum is rounded up to whole bytes, with 3 as the minimum. The rounding
// goes to the record field: 300 keys of length 24 need 9 + 5 + 5 = 19 bits, so the entry is 3
// bytes and the record field grows to 24 - 10 = 14 bits. 70000 keys of length 8 need 17 + 4 + 4 =
// 25 bits, hence 4 bytes and 24 record bits.
TEST(CdxPageTest, LayoutsFollowTheWidthRules) {
  struct Case {
    const char* name;
    TavCdxLeafLayout layout;
    int32_t rec, dup, trail, bytes;
    uint32_t mask;
  } cases[] = {
      {"default", TavCdxDefaultLayout(), 16, 4, 4, 3, 0xFFFF},
      {"bulk, no keys, length 10", TavCdxBulkLayout(0, 10), 16, 4, 4, 3, 0xFFFF},
      {"bulk, 1000 keys, length 8", TavCdxBulkLayout(1000, 8), 16, 4, 4, 3, 0xFFFF},
      {"bulk, 70000 keys, length 8", TavCdxBulkLayout(70000, 8), 24, 4, 4, 4, 0xFFFFFF},
      {"bulk, 300 keys, length 24", TavCdxBulkLayout(300, 24), 14, 5, 5, 3, 0x3FFF},
      {"bulk, 10 keys, length 240", TavCdxBulkLayout(10, 240), 8, 8, 8, 3, 0xFF},
      {"bulk, 1 key, length 4: at least 3 bytes", TavCdxBulkLayout(1, 4), 18, 3, 3, 3, 0x3FFFF},
      {"bulk, 3 keys, length 1", TavCdxBulkLayout(3, 1), 22, 1, 1, 3, 0x3FFFFF},
      {"widened to 17 bits", TavCdxWidenedLayout(TavCdxDefaultLayout(), 17), 24, 4, 4, 4, 0xFFFFFF},
      {"widened to 25 bits", TavCdxWidenedLayout(TavCdxDefaultLayout(), 25), 32, 4, 4, 5,
       0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.layout.mRecBits, c.rec) << c.name;
    EXPECT_EQ(c.layout.mDupBits, c.dup) << c.name;
    EXPECT_EQ(c.layout.mTrailBits, c.trail) << c.name;
    EXPECT_EQ(c.layout.mEntryBytes, c.bytes) << c.name;
    EXPECT_EQ(c.layout.mRecMask, c.mask) << c.name;
    // The three fields fill the entry exactly, with no spare bits; the reader refuses a page where
    // this does not hold.
    EXPECT_EQ(c.layout.mEntryBytes * 8, c.layout.mRecBits + c.layout.mDupBits + c.layout.mTrailBits)
        << c.name;
    uint8_t page[kTavCdxPageSize] = {0};
    TavCdxWriteLayout(page, c.layout);
    TavCdxLeafLayout back;
    ASSERT_EQ(TavCdxReadLayout(page, &back), 1) << c.name;
    EXPECT_EQ(back.mRecBits, c.rec) << c.name;
    EXPECT_EQ(back.mEntryBytes, c.bytes) << c.name;
  }
}

// Each case starts from a page with the sound default layout and changes one byte, so the refusal
// can come only from that field. The default is 16 + 4 + 4 bits in 3 bytes with both count masks
// 0x0F, which is why 4 entry bytes or a dup mask of 0x1F contradict the rest.
TEST(CdxPageTest, InconsistentLayoutFieldsAreRefused) {
  struct Case {
    const char* name;
    int offset;
    int value;
  } cases[] = {
      {"entry bytes too small", kTavCdxLeafEntryBytes, 2},
      {"entry bytes too large", kTavCdxLeafEntryBytes, 7},
      {"entry bytes above the bits", kTavCdxLeafEntryBytes, 4},
      {"record bits zero", kTavCdxLeafRecBits, 0},
      {"record bits above 32", kTavCdxLeafRecBits, 40},
      {"dup bits above 8", kTavCdxLeafDupBits, 9},
      {"dup mask wrong", kTavCdxLeafDupMask, 0x1F},
      {"trail mask wrong", kTavCdxLeafTrailMask, 0x07},
      {"record mask wrong", kTavCdxLeafRecMask, 0xFE},
  };
  for (const Case& c : cases) {
    uint8_t page[kTavCdxPageSize] = {0};
    TavCdxWriteLayout(page, TavCdxDefaultLayout());
    // The record mask takes more than one byte on the page; the change hits only its first, low
    // byte, turning 0xFFFF into 0xFFFE.
    page[c.offset] = uint8_t(c.value);
    TavCdxLeafLayout out;
    EXPECT_EQ(TavCdxReadLayout(page, &out), 0) << c.name;
  }
  // Entries wider than 4 bytes need more than 16 record-number bits.
  uint8_t page[kTavCdxPageSize] = {0};
  // 16 + 8 + 8 bits make exactly 4 bytes, and this page is accepted first, so the later refusal is
  // due to the entry size of 5 alone. With dup and trail limited to 8 bits each, 5 bytes would
  // need 24 record bits.
  TavCdxLeafLayout wide;
  wide.mRecBits = 16;
  wide.mRecMask = 0xFFFF;
  wide.mDupBits = 8;
  wide.mTrailBits = 8;
  wide.mEntryBytes = 4;
  TavCdxWriteLayout(page, wide);
  TavCdxLeafLayout out;
  EXPECT_EQ(TavCdxReadLayout(page, &out), 1);
  page[kTavCdxLeafEntryBytes] = 5;
  EXPECT_EQ(TavCdxReadLayout(page, &out), 0);
}

TEST(CdxPageTest, EntriesRoundTripAndLeaveTheirNeighboursAlone) {
  // The layouts cover entries of 3, 4 and 5 bytes, and count fields of 4 and 8 bits, so fields
  // cross byte boundaries in different places.
  const TavCdxLeafLayout layouts[] = {TavCdxDefaultLayout(), TavCdxBulkLayout(70000, 8),
                                      TavCdxWidenedLayout(TavCdxDefaultLayout(), 25),
                                      TavCdxBulkLayout(10, 240),
                                      TavCdxWidenedLayout(TavCdxBulkLayout(10, 240), 31)};
  for (const TavCdxLeafLayout& layout : layouts) {
    uint8_t page[kTavCdxPageSize];
    // A nonzero background shows both a stray write and a put that ors its bits in without
    // clearing the old ones.
    std::memset(page, 0xA5, sizeof page);
    std::vector<TavCdxLeafEntry> want;
    for (int32_t i = 0; i < 10; ++i) {
      TavCdxLeafEntry e;
      // The shifted mask sets long runs of bits, and the xor with i varies the low ones. i is at
      // most 9, so the result stays within even the 8-bit mask.
      e.mRecNo = (layout.mRecMask >> (i % 5)) ^ uint32_t(i);
      // Dup stays at or near its largest value, so an overflow into a neighbouring field would
      // show.
      e.mDup = int32_t((1u << layout.mDupBits) - 1) - i % 3;
      e.mTrail = i % int32_t(1u << layout.mTrailBits);
      want.push_back(e);
    }
    // All entries are written before any is read, so a put that spills into an earlier entry is
    // caught.
    for (int32_t i = 0; i < 10; ++i) TavCdxPutEntry(page, layout, i, want[size_t(i)]);
    for (int32_t i = 0; i < 10; ++i) {
      const TavCdxLeafEntry e = TavCdxGetEntry(page, layout, i);
      EXPECT_EQ(e.mRecNo, want[size_t(i)].mRecNo) << layout.mRecBits << " entry " << i;
      EXPECT_EQ(e.mDup, want[size_t(i)].mDup) << layout.mRecBits << " entry " << i;
      EXPECT_EQ(e.mTrail, want[size_t(i)].mTrail) << layout.mRecBits << " entry " << i;
    }
    // The bytes on both sides of the entry array, the header before it and the key area after it,
    // must still hold the fill.
    const int32_t after = kTavCdxLeafEntries + 10 * layout.mEntryBytes;
    for (int32_t k = after; k < kTavCdxPageSize; ++k) ASSERT_EQ(page[k], 0xA5) << k;
    for (int32_t k = 0; k < kTavCdxLeafEntries; ++k) ASSERT_EQ(page[k], 0xA5) << k;
  }
}

// A leaf of `keys` (key length 10, blank pad) with the default layout.
struct Leaf {
  uint8_t page[kTavCdxPageSize];
  CTavCdxLeafKeys keys;
  // Keys are appended as listed, without sorting, and numbered from 1, so the list has to be in
  // index order already. The page is only zeroed here; the caller runs Encode when the test wants
  // a packed leaf.
  Leaf(const std::vector<std::string>& list, int32_t length = 10, uint8_t pad = ' ') {
    std::memset(page, 0, sizeof page);
    keys.Reset(length, pad);
    uint32_t recno = 1;
    for (const std::string& k : list)
      keys.Insert(keys.Count(), reinterpret_cast<const uint8_t*>(k.data()), int32_t(k.size()),
                  recno++);
  }
};

// An entry stores length - dup - trail bytes of its key. ABC stores 3 (0 shared, 7 blanks), ABD
// shares AB and stores D (10 - 2 - 7), ABDE shares ABD and stores E (10 - 3 - 6). That is 5 key
// bytes and 3 entries of 3 bytes, 14 in all.
TEST(CdxPageTest, CompressionExampleIsByteExact) {
  Leaf leaf({"ABC", "ABD", "ABDE"});
  const TavCdxLeafLayout layout = TavCdxDefaultLayout();
  EXPECT_EQ(leaf.keys.EncodedSize(layout, 0, 3), 14);
  ASSERT_EQ(leaf.keys.Encode(leaf.page, layout, 0, 3), 1);
  const uint8_t* p = leaf.page;
  EXPECT_EQ(TavCdxGet16(p + kTavCdxNodeCount), 3u);
  // The free count is the leaf area less what is used: 488 - 14 = 474.
  EXPECT_EQ(TavCdxGet16(p + kTavCdxLeafFree), 474u);
  const int want[3][2] = {{0, 7}, {2, 7}, {3, 6}};
  for (int32_t i = 0; i < 3; ++i) {
    const TavCdxLeafEntry e = TavCdxGetEntry(p, layout, i);
    EXPECT_EQ(e.mDup, want[i][0]) << i;
    EXPECT_EQ(e.mTrail, want[i][1]) << i;
    EXPECT_EQ(e.mRecNo, uint32_t(i + 1)) << i;
  }
  // Key bytes grow down from the end of the page while entries grow up from the header, so later
  // keys lie lower: ABC at 509 to 511, D at 508, E at 507. Within one key the bytes keep their
  // normal order.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 507), 5), "EDABC");
  // The gap between the 9 bytes of entries and the lowest key byte stays zero.
  for (int32_t k = kTavCdxLeafEntries + 9; k < 507; ++k) ASSERT_EQ(p[k], 0) << k;
  EXPECT_EQ(p[kTavCdxLeafRecBits], 16);
  EXPECT_EQ(p[kTavCdxLeafEntryBytes], 3);
  EXPECT_EQ(TavCdxGet32(p + kTavCdxLeafRecMask), 0xFFFFu);
  EXPECT_EQ(p[kTavCdxLeafDupMask], 0x0F);

  CTavCdxLeafKeys back;
  ASSERT_EQ(back.Decode(p, 10, ' '), 1);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Key(2)), 10), "ABDE      ");
  // The significant length leaves out the trailing pad, so ABDE counts 4 although Key returns all
  // 10 bytes.
  EXPECT_EQ(back.Significant(2), 4);
}

TEST(CdxPageTest, EmptyAndAllPadKeysStoreNothing) {
  // A leaf without keys is valid: Encode succeeds with a count of 0 and the whole area free.
  Leaf empty({});
  ASSERT_EQ(empty.keys.Encode(empty.page, TavCdxDefaultLayout(), 0, 0), 1);
  EXPECT_EQ(TavCdxGet16(empty.page + kTavCdxLeafFree), 488u);
  EXPECT_EQ(TavCdxGet16(empty.page + kTavCdxNodeCount), 0u);

  Leaf blank({"", "   ", "A"});
  ASSERT_EQ(blank.keys.Encode(blank.page, TavCdxDefaultLayout(), 0, 3), 1);
  // A key of nothing but pad is all trail, 10 of 10 bytes, whether it was given as no bytes or as
  // three blanks; both still take an entry.
  EXPECT_EQ(TavCdxGetEntry(blank.page, TavCdxDefaultLayout(), 0).mTrail, 10);
  EXPECT_EQ(TavCdxGetEntry(blank.page, TavCdxDefaultLayout(), 1).mTrail, 10);
  // Three entries take 9 bytes and the single A takes 1, leaving 478 free.
  EXPECT_EQ(TavCdxGet16(blank.page + kTavCdxLeafFree), 488u - 9u - 1u);
}

TEST(CdxPageTest, PadBytesInsideAKeyAreNotTakenFromThePreviousKeysPadding) {
  // "AB" then "AB X": the common prefix of the padded keys is 3, but the
  // first key stores only 2 bytes, so the dup count must stay 2.
  Leaf leaf({"AB", "AB X"});
  ASSERT_EQ(leaf.keys.Encode(leaf.page, TavCdxDefaultLayout(), 0, 2), 1);
  // With dup 2 and trail 6 the entry stores blank and X itself, so a reader needs nothing beyond
  // the two bytes stored for AB.
  EXPECT_EQ(TavCdxGetEntry(leaf.page, TavCdxDefaultLayout(), 1).mDup, 2);
  CTavCdxLeafKeys back;
  ASSERT_EQ(back.Decode(leaf.page, 10, ' '), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Key(1)), 10), "AB X      ");
}

// The page is built by hand because Encode never counts dup into the pad. Decode must therefore
// rebuild from the previous key at its full padded length, not just from its stored bytes.
TEST(CdxPageTest, DecodeTakesADupCountReachingIntoThePreviousKeysPadding) {
  // A writer comparing padded keys may count "AB" + blank as the prefix of
  // "AB X": entries (0, 8) "AB" and (3, 6) "X".
  uint8_t page[kTavCdxPageSize] = {0};
  const TavCdxLeafLayout layout = TavCdxDefaultLayout();
  TavCdxWriteLayout(page, layout);
  TavCdxPut16(page + kTavCdxNodeCount, 2);
  TavCdxPutEntry(page, layout, 0, TavCdxLeafEntry{1, 0, 8});
  TavCdxPutEntry(page, layout, 1, TavCdxLeafEntry{2, 3, 6});
  std::memcpy(page + 510, "AB", 2);
  // Stored bytes run downward: AB ends at the last byte, 511, so the one byte of the second key
  // (10 - 3 - 6) goes just below it, at 509.
  page[509] = 'X';
  // Decode checks the free count, so it has to match: 6 bytes of entries and 3 key bytes leave
  // 479.
  TavCdxPut16(page + kTavCdxLeafFree, 488 - 6 - 3);
  CTavCdxLeafKeys keys;
  ASSERT_EQ(keys.Decode(page, 10, ' '), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys.Key(1)), 10), "AB X      ");
}

TEST(CdxPageTest, LongKeysBeyondTheCountFieldsStillRoundTrip) {
  // Key length 40 under the default 4-bit counts: at most 15 dup or trail.
  const std::string a(30, 'Q'), b = std::string(30, 'Q') + "R";
  // The empty key has 40 pad bytes but can record only 15 of them, so at least 25 are stored as
  // plain bytes. The last two keys share 30 bytes, again more than 15, so the rest of the shared
  // part is stored a second time. Only the space used may suffer, not the keys.
  Leaf leaf({"", a, b}, 40, ' ');
  ASSERT_EQ(leaf.keys.Encode(leaf.page, TavCdxDefaultLayout(), 0, 3), 1);
  CTavCdxLeafKeys back;
  ASSERT_EQ(back.Decode(leaf.page, 40, ' '), 1);
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(back.Key(i), leaf.keys.Key(i), 40), 0) << i;
}

TEST(CdxPageTest, EncodeRefusesWhatDoesNotFitAndLeavesThePage) {
  std::vector<std::string> many;
  // Neighbouring keys differ in their second letter and share only K, so after the first each
  // stores 9 bytes. That makes 10 + 59 * 9 = 541 key bytes plus 180 bytes of entries, 721 in all,
  // well above the area of 488.
  for (int i = 0; i < 60; ++i) many.push_back(std::string("K") + char('A' + i % 26) + char('a' + i / 26) + "zzzzzzz");
  Leaf leaf(many);
  // The fill proves that Encode decides before it writes: a refusal has to leave the old page
  // whole, so that a caller can still split the leaf or choose another layout.
  std::memset(leaf.page, 0x5A, sizeof leaf.page);
  EXPECT_GT(leaf.keys.EncodedSize(TavCdxDefaultLayout(), 0, 60), kTavCdxLeafArea);
  EXPECT_EQ(leaf.keys.Encode(leaf.page, TavCdxDefaultLayout(), 0, 60), 0);
  for (int32_t k = 0; k < kTavCdxPageSize; ++k) ASSERT_EQ(leaf.page[k], 0x5A) << k;

  // A record number above the mask needs a wider layout.
  Leaf big({"A"});
  big.keys.Remove(0);
  big.keys.Insert(0, reinterpret_cast<const uint8_t*>("A"), 1, 70000);
  EXPECT_EQ(big.keys.Encode(big.page, TavCdxDefaultLayout(), 0, 1), 0);
  // 70000 needs 17 bits; with the two 4-bit counts that is 25, so the entry grows to 4 bytes and
  // the record field to 24 bits.
  const TavCdxLeafLayout wide = TavCdxWidenedLayout(TavCdxDefaultLayout(), TavCdxBits(70000));
  ASSERT_EQ(big.keys.Encode(big.page, wide, 0, 1), 1);
  CTavCdxLeafKeys back;
  ASSERT_EQ(back.Decode(big.page, 10, ' '), 1);
  EXPECT_EQ(back.RecNo(0), 70000u);
}

TEST(CdxPageTest, RandomLeavesRoundTripUnderEveryLayout) {
  // A fixed seed gives a rebuilt test the same sequence of numbers, so a failing round can be
  // repeated.
  std::mt19937 rng(24);
  const struct {
    int32_t length;
    uint8_t pad;
  } shapes[] = {{10, ' '}, {8, 0}, {1, ' '}, {24, 0}, {240, ' '}};
  for (const auto& shape : shapes) {
    for (int round = 0; round < 40; ++round) {
      CTavCdxLeafKeys keys;
      keys.Reset(shape.length, shape.pad);
      const int32_t n = int32_t(rng() % 40);
      for (int32_t i = 0; i < n; ++i) {
        std::string k;
        const int32_t len = int32_t(rng() % uint32_t(shape.length + 1));
        // The alphabet is small so that neighbours often share prefixes, and it contains both pad
        // bytes, blank and zero, so pad also turns up inside and at the end of keys. 0xFF catches
        // bytes treated as signed.
        for (int32_t j = 0; j < len; ++j) k += char("AB \0\xFF"[rng() % 5]);
        // Keys go in at random positions and are not sorted: the packing relies only on the
        // previous key, not on its being smaller.
        keys.Insert(int32_t(rng() % uint32_t(keys.Count() + 1)),
                    reinterpret_cast<const uint8_t*>(k.data()), len, rng() % 200000u);
      }
      // Record numbers stay below 200000, which is under 2^18, so 18 bits hold them all and Encode
      // can fail only for lack of room.
      const TavCdxLeafLayout layout =
          TavCdxWidenedLayout(TavCdxBulkLayout(uint32_t(n), shape.length), 18);
      uint8_t page[kTavCdxPageSize] = {0};
      if (!keys.Encode(page, layout, 0, keys.Count())) {
        // A refusal counts as correct only when the keys really exceed the area; otherwise the
        // round would hide an encoder that gives up too early.
        EXPECT_GT(keys.EncodedSize(layout, 0, keys.Count()), kTavCdxLeafArea);
        continue;
      }
      CTavCdxLeafKeys back;
      ASSERT_EQ(back.Decode(page, shape.length, shape.pad), 1);
      ASSERT_EQ(back.Count(), keys.Count());
      for (int32_t i = 0; i < keys.Count(); ++i) {
        ASSERT_EQ(std::memcmp(back.Key(i), keys.Key(i), size_t(shape.length)), 0) << i;
        ASSERT_EQ(back.RecNo(i), keys.RecNo(i)) << i;
      }
      EXPECT_EQ(int32_t(TavCdxGet16(page + kTavCdxLeafFree)),
                kTavCdxLeafArea - keys.EncodedSize(layout, 0, keys.Count()));
    }
  }
}

// The lazy reader (Begin, Through) meets each damage at the entry that
// holds it, the free count once it decodes the last entry, and refuses
// nothing before that: the keys it gives until then are the sound leaf's.
TEST(CdxPageTest, DamagedLeavesAreRefused) {
  Leaf good({"ABC", "ABD", "ABDE"});
  ASSERT_EQ(good.keys.Encode(good.page, TavCdxDefaultLayout(), 0, 3), 1);
  const TavCdxLeafLayout layout = TavCdxDefaultLayout();
  constexpr int32_t kByBegin = -1;
  struct Case {
    const char* name;
    void (*damage)(uint8_t* page, const TavCdxLeafLayout& layout);
    int32_t lazyRefusedAt;  // kByBegin, or the first entry Through refuses
  } cases[] = {
      {"count beyond the area",
       [](uint8_t* p, const TavCdxLeafLayout&) { TavCdxPut16(p + kTavCdxNodeCount, 200); }, kByBegin},
      {"free count wrong", [](uint8_t* p, const TavCdxLeafLayout&) { TavCdxPut16(p + kTavCdxLeafFree, 475); }, 2},
      {"first entry with a dup count",
       [](uint8_t* p, const TavCdxLeafLayout& l) {
         // Dup 1 with trail 6 still stores 3 bytes, as 0 and 7 did, so the free count stays right.
         // What is wrong is that the first key has no previous key to share with.
         TavCdxLeafEntry e = TavCdxGetEntry(p, l, 0);
         e.mDup = 1;
         e.mTrail = 6;
         TavCdxPutEntry(p, l, 0, e);
       },
       0},
      {"dup plus trail above the key length",
       [](uint8_t* p, const TavCdxLeafLayout& l) {
         // 9 + 7 = 16 exceeds the key length of 10, so the number of stored bytes would be
         // negative.
         TavCdxLeafEntry e = TavCdxGetEntry(p, l, 1);
         e.mDup = 9;
         e.mTrail = 7;
         TavCdxPutEntry(p, l, 1, e);
       },
       1},
      {"stored bytes into the entries",
       [](uint8_t* p, const TavCdxLeafLayout& l) {
         // 162 entries take 486 of the 488 bytes, so the count alone is plausible and Begin
         // accepts it. Two bytes remain for the first key, which needs three.
         TavCdxPut16(p + kTavCdxNodeCount, 162);
         for (int32_t i = 3; i < 162; ++i) TavCdxPutEntry(p, l, i, TavCdxLeafEntry{1, 0, 0});
       },
       0},  // 162 entries of 3 bytes leave no room above them for the first key's
      {"layout damaged", [](uint8_t* p, const TavCdxLeafLayout&) { p[kTavCdxLeafEntryBytes] = 9; }, kByBegin},
  };
  for (const Case& c : cases) {
    uint8_t page[kTavCdxPageSize];
    // Each case damages a fresh copy, so no damage carries over into the next one.
    std::memcpy(page, good.page, sizeof page);
    c.damage(page, layout);
    CTavCdxLeafKeys keys;
    // Decode reads the whole leaf at once and so refuses each damage straight away, wherever it
    // sits.
    EXPECT_EQ(keys.Decode(page, 10, ' '), 0) << c.name;

    CTavCdxLeafKeys lazy;
    if (c.lazyRefusedAt == kByBegin) {
      EXPECT_EQ(lazy.Begin(page, 10, ' '), 0) << c.name;
      continue;
    }
    ASSERT_EQ(lazy.Begin(page, 10, ' '), 1) << c.name;
    // Begin checks only the header; Count tells how many entries are decoded so far and grows with
    // Through, while Total is the number the page declares.
    EXPECT_EQ(lazy.Count(), 0) << c.name;
    // Later entries are read from the copy Begin took.
    std::memset(page, 0xEE, sizeof page);
    for (int32_t i = 0; i < c.lazyRefusedAt; ++i) {
      ASSERT_EQ(lazy.Through(i), 1) << c.name << " entry " << i;
      EXPECT_EQ(lazy.Count(), i + 1) << c.name;
      EXPECT_EQ(std::memcmp(lazy.Key(i), good.keys.Key(i), 10), 0) << c.name << " entry " << i;
      EXPECT_EQ(lazy.RecNo(i), good.keys.RecNo(i)) << c.name << " entry " << i;
    }
    EXPECT_EQ(lazy.Through(c.lazyRefusedAt), 0) << c.name;
  }
  // The sound leaf, entry by entry.
  CTavCdxLeafKeys lazy;
  ASSERT_EQ(lazy.Begin(good.page, 10, ' '), 1);
  EXPECT_EQ(lazy.Total(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(lazy.Through(i), 1) << i;
    EXPECT_EQ(std::memcmp(lazy.Key(i), good.keys.Key(i), 10), 0) << i;
  }
  CTavCdxLeafKeys keys;
  // Key lengths from 1 to 240 are allowed; the two calls try the values just outside that range on
  // an otherwise sound page.
  EXPECT_EQ(keys.Decode(good.page, 0, ' '), 0) << "key length 0";
  EXPECT_EQ(keys.Decode(good.page, 241, ' '), 0) << "key length 241";
}

// --- The fixture, read by the checker and by the codec ---------------------------

struct FixtureTag {
  const char* name;
  // The pad byte is not read from the file here but supplied per tag; only PRICE, with its 8-byte
  // numeric form of key, pads with zero.
  uint8_t pad;
};
constexpr FixtureTag kFixtureTags[] = {
    {"PARTNO", ' '}, {"UNAME", ' '}, {"PRICE", 0}, {"ADDED", ' '}, {"NAMEQTY", ' '}};

std::vector<uint32_t> OrderFile(const std::string& tag) {
  std::string lower;
  // The cast matters because tolower is undefined for a negative char.
  for (char c : tag) lower += char(std::tolower(static_cast<unsigned char>(c)));
  // The expected record numbers stand as whitespace-separated decimals in a file named after the
  // lower-case tag. A file that cannot be opened gives an empty list, which the caller's size
  // comparison then reports.
  std::ifstream in(std::string(TAV_FOX_FIXTURES) + "/parts." + lower + ".order");
  std::vector<uint32_t> out;
  uint32_t n;
  while (in >> n) out.push_back(n);
  return out;
}

TEST(CdxPageTest, CheckerAcceptsTheFixtureAndWalksItInTheWritersOrder) {
  const std::string path = std::string(TAV_FOX_FIXTURES) + "/parts.cdx";
  std::map<uint32_t, uint8_t> pads;
  const std::string file = cdxcheck::ReadFile(path);
  ASSERT_FALSE(file.empty());
  std::vector<cdxcheck::TagInfo> tags;
  std::string why;
  ASSERT_TRUE(cdxcheck::ListTags(file, &tags, &why)) << why;
  ASSERT_EQ(tags.size(), 5u);
  for (const FixtureTag& t : kFixtureTags) {
    const uint32_t header = cdxcheck::FindTag(file, t.name);
    ASSERT_NE(header, cdxcheck::kNone) << t.name;
    // Pads are keyed by the tag's header offset, as CheckFile takes them, so the map must be
    // complete before the call after the loop.
    pads[header] = t.pad;
    std::vector<cdxcheck::Entry> entries;
    ASSERT_TRUE(cdxcheck::CheckTag(file, header, t.pad, &entries, nullptr, &why)) << t.name << ": " << why;
    const std::vector<uint32_t> order = OrderFile(t.name);
    ASSERT_EQ(entries.size(), order.size()) << t.name;
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(entries[i].recno, order[i]) << t.name << " " << i;
  }
  EXPECT_TRUE(cdxcheck::CheckFile(path, &why, pads)) << why;
}

TEST(CdxPageTest, CodecDecodesEveryFixtureLeafAsTheCheckerDoes) {
  const std::string file = cdxcheck::ReadFile(std::string(TAV_FOX_FIXTURES) + "/parts.cdx");
  ASSERT_FALSE(file.empty());
  int leaves = 0;
  for (const FixtureTag& t : kFixtureTags) {
    const uint32_t header = cdxcheck::FindTag(file, t.name);
    ASSERT_NE(header, cdxcheck::kNone);
    // The key length is read from the tag header, since a leaf page has to be told it in order to
    // be decoded.
    const int32_t keyLength = int32_t(cdxcheck::Get16(file, header + 12));
    std::vector<uint32_t> live;
    std::string why;
    ASSERT_TRUE(cdxcheck::CheckTag(file, header, t.pad, nullptr, &live, &why)) << why;
    for (uint32_t page : live) {
      // The live list includes the tag's header, which spans two pages and holds no node, so both
      // are passed over before the attribute word is read.
      if (page == header || page == header + 512) continue;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + page;
      // Interior nodes have another entry form and are skipped.
      if (!(TavCdxGet16(p) & kTavCdxAttrLeaf)) continue;
      ++leaves;
      std::vector<cdxcheck::Entry> want;
      ASSERT_TRUE(cdxcheck::detail::DecodeLeaf(file, page, uint32_t(keyLength), t.pad, &want, &why));
      // Entry by entry, the lazy form gives the same keys.
      CTavCdxLeafKeys lazy;
      ASSERT_EQ(lazy.Begin(p, keyLength, t.pad), 1) << t.name << " page " << page;
      ASSERT_EQ(size_t(lazy.Total()), want.size());
      for (int32_t i = 0; i < lazy.Total(); ++i) {
        ASSERT_EQ(lazy.Through(i), 1) << t.name << " page " << page << " entry " << i;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(lazy.Key(i)), size_t(keyLength)), want[size_t(i)].key);
        ASSERT_EQ(lazy.RecNo(i), want[size_t(i)].recno);
      }
      CTavCdxLeafKeys keys;
      ASSERT_EQ(keys.Decode(p, keyLength, t.pad), 1) << t.name << " page " << page;
      ASSERT_EQ(size_t(keys.Count()), want.size());
      for (int32_t i = 0; i < keys.Count(); ++i) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(keys.Key(i)), size_t(keyLength)),
                  want[size_t(i)].key);
        ASSERT_EQ(keys.RecNo(i), want[size_t(i)].recno);
      }
      // Re-encoding with the page's own layout gives a leaf that decodes alike.
      TavCdxLeafLayout layout;
      ASSERT_EQ(TavCdxReadLayout(p, &layout), 1);
      uint8_t copy[kTavCdxPageSize];
      // Encoding goes into a copy, as p points into the file image that the remaining pages are
      // read from.
      std::memcpy(copy, p, sizeof copy);
      ASSERT_EQ(keys.Encode(copy, layout, 0, keys.Count()), 1);
      CTavCdxLeafKeys again;
      ASSERT_EQ(again.Decode(copy, keyLength, t.pad), 1);
      // Keys are compared and not page bytes, because two writers may compress one leaf
      // differently, for example by counting dup into the previous key's padding.
      for (int32_t i = 0; i < keys.Count(); ++i)
        ASSERT_EQ(std::memcmp(again.Key(i), keys.Key(i), size_t(keyLength)), 0);
    }
  }
  // Guards against passing without checking anything, should the leaf filter skip every page.
  EXPECT_GT(leaves, 10);
}

// The fixture copied into a temporary file with `change` applied.
std::string DamagedCopy(const std::string& name, void (*change)(std::string*)) {
  std::string bytes = cdxcheck::ReadFile(std::string(TAV_FOX_FIXTURES) + "/parts.cdx");
  change(&bytes);
  // The process id keeps test processes running side by side from overwriting each other's copy.
  // The caller has to remove the file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("cdxpage-" + std::to_string(getpid()) + "-" + name))
          .string();
  // The stream is flushed and closed when the function returns, so the caller finds the file
  // complete.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// Stores v low byte first. It does not lengthen the string, so the four bytes must exist already;
// callers append a page before linking it.
void PutLE(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(v >> (8 * i));
}

TEST(CdxPageTest, CheckerFindsPagesLostUsedTwiceOrFreeAndUsed) {
  std::map<uint32_t, uint8_t> pads;
  {
    const std::string file = cdxcheck::ReadFile(std::string(TAV_FOX_FIXTURES) + "/parts.cdx");
    // Filled once for all cases: the changes append pages or rewrite links, but leave the tag
    // headers where they are.
    for (const FixtureTag& t : kFixtureTags) pads[cdxcheck::FindTag(file, t.name)] = t.pad;
  }
  struct Case {
    const char* name;
    void (*change)(std::string*);
  } cases[] = {
      {"a page neither used nor free", [](std::string* s) { s->append(512, '\0'); }},
      {"a live page on the free list",
       [](std::string* s) {
         const uint32_t header = cdxcheck::FindTag(*s, "PRICE");
         // The word at offset 4 of the file is the head of the free list, and the first word of a
         // tag header is its root. Pointing the head at the root makes one page both used and
         // free.
         PutLE(s, 4, cdxcheck::Get32(*s, header));  // the root
       }},
      {"a free list that loops",
       [](std::string* s) {
         const uint32_t page = uint32_t(s->size());
         s->append(512, '\0');
         // The new page's first word is its link to the next free page; naming itself makes a walk
         // that never ends unless visited pages are remembered.
         PutLE(s, page, page);
         PutLE(s, 4, page);
       }},
      {"a free list leaving the file", [](std::string* s) { PutLE(s, 4, uint32_t(s->size())); }},
  };
  for (const Case& c : cases) {
    const std::string path = DamagedCopy("lost", c.change);
    std::string why;
    EXPECT_FALSE(cdxcheck::CheckFile(path, &why, pads)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    std::remove(path.c_str());
  }
  // The same file with a page appended and put on the free list is sound.
  const std::string path = DamagedCopy("freed", [](std::string* s) {
    const uint32_t page = uint32_t(s->size());
    s->append(512, '\0');
    // The old head has to be saved into the new page before the head is overwritten, or the rest
    // of the free list would be lost and its pages reported as neither used nor free.
    PutLE(s, page, cdxcheck::Get32(*s, 4));
    PutLE(s, 4, page);
  });
  std::string why;
  EXPECT_TRUE(cdxcheck::CheckFile(path, &why, pads)) << why;
  std::remove(path.c_str());
}

TEST(CdxPageTest, CheckerFindsDamage) {
  const std::string path = std::string(TAV_FOX_FIXTURES) + "/parts.cdx";
  const std::string file = cdxcheck::ReadFile(path);
  const uint32_t header = cdxcheck::FindTag(file, "PARTNO");
  ASSERT_NE(header, cdxcheck::kNone);
  const uint32_t root = cdxcheck::Get32(file, header);
  std::string why;
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"root misaligned", header, uint8_t(root + 4)},
      {"root attributes", root, 7},
      {"first child link", root + 12 + 8 + 7, 0x04},  // child field of entry 0, low byte
      {"separator key", root + 12, 0x01},
      {"sibling link of the root", root + 4, 0x00},
  };
  for (const Case& c : cases) {
    // Each case changes one byte of a fresh copy in memory, so no temporary file is needed and the
    // damages do not add up.
    std::string damaged = file;
    damaged[c.offset] = char(c.value);
    EXPECT_FALSE(cdxcheck::CheckTag(damaged, header, ' ', nullptr, nullptr, &why)) << c.name;
  }
}

}  // namespace
