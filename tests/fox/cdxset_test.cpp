// Tests of the index set of a table: the structural compound file made by
// the first CreateTag, tag-name rules, the 32-tag limit, the chain order of
// a compound and a stand-alone file opened together, and the fatal flag
// after a failed CreateTag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/diag.h"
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

namespace fs = std::filesystem;
using foxtest::Narrow;
using foxtest::Raised;
using foxtest::ReadAll;

// One column of the test table. SetUp turns each entry into both a column definition and a row
// value, so a new column needs only an entry here and a name at the same position in the enum
// below.
struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t length;
  int32_t scale;
};
// The lengths double as key lengths in the tests: a tag on CODE is created with 5, on CITY with
// 15, on NAME with 20. Since these differ, a test can tell tags apart by mKeyLength alone.
constexpr ColumnSpec kColumns[] = {
    {"NAME", kTavFoxColChar, 20, 0},
    {"CITY", kTavFoxColChar, 15, 0},
    {"CODE", kTavFoxColChar, 5, 0},
    {"PRICE", kTavFoxColNumeric, 10, 2},
};
// Indexes into kColumns, mValues and mRow, so the order must match kColumns. kColumnCount has to
// stay last, as it sizes the arrays.
enum { NAME, CITY, CODE, PRICE, kColumnCount };

// Each byte passes through uint8_t first: where char is signed, 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the higher bits.
uint32_t Le16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
// Low half first: the bytes 00 06 00 00 give 0x0600, or 1536.
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
// The header fields at offsets 4 and 8 are read with this one. The others are little-endian, so a
// counter of 1 at offset 8 is stored as 00 00 00 01.
uint32_t Be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

class CdxSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The area takes the diagnostics raised on this thread, and FirstText and Texts read them back
    // from it. The old slot value is saved before the first ASSERT because TearDown runs even when
    // SetUp fails part-way.
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    ASSERT_EQ(mColumns.SetColumnCount(kColumnCount, mCharSet), 1);
    for (int32_t i = 0; i < kColumnCount; ++i)
      ASSERT_EQ(mColumns.DefineColumn(i, CTavUcStr(kColumns[i].name), kColumns[i].type, kColumns[i].length,
                                      kColumns[i].scale),
                1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    for (int32_t i = 0; i < kColumnCount; ++i) {
      if (kColumns[i].type == kTavFoxColChar)
        mValues[i].reset(new CTavChar(uint32_t(kColumns[i].length)));
      else
        mValues[i].reset(new CTavDouble());
      // mRow only borrows the pointers. Changing the value in mValues[i] therefore changes the row
      // that AddRecord and Seek are given, with no need to rebuild mRow.
      mRow[i] = mValues[i].get();
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tavcdxset-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override {
    // Index sets are locals of the test bodies and are gone by now, so their closing still ran
    // with mArea in the slot. The slot must be put back before mArea is destroyed with the
    // fixture.
    TavSetThreadSlot(1, mPrevious);
    // With an error code remove_all reports a failure instead of throwing, so cleanup trouble
    // cannot fail a test.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  std::string Path(const char* name) const { return mDir + "/" + name; }

  // A row list as the table hands it to CreateTag: (key bytes, record
  // number) sorted on the padded key, then the record number.
  std::unique_ptr<CTavRowList> Rows(int32_t keyLength, std::vector<std::pair<std::string, int32_t>> keys) {
    // Padding happens on copies, so the stored keys keep their own length. Pairs equal in both key
    // and record number are kept side by side; the test of a failing build depends on that.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
      std::string pa = a.first, pb = b.first;
      pa.resize(size_t(keyLength), ' ');
      pb.resize(size_t(keyLength), ' ');
      return pa != pb ? pa < pb : a.second < b.second;
    });
    auto list = std::make_unique<CTavRowList>();
    // The key column is a varying bit string whose length counts bits: a key length of 5 gives a
    // maximum of 40.
    CTavBit keyType(uint32_t(keyLength) * 8);
    keyType.SetVarying();
    CTavInteger numberType;
    CTavColDscList columns(2);
    columns.At(0).SetType(&keyType);
    columns.At(1).SetType(&numberType);
    EXPECT_EQ(list->SetColumns(CTavUcStr("KEYS"), columns), 1);
    EXPECT_EQ(list->BeginInsert(), 1);
    for (const auto& [key, recNo] : keys) {
      CTavBit bits(uint32_t(keyLength) * 8);
      bits.SetVarying();
      // Only the significant bytes go into the row, without trailing blanks: "A1" for a 5-byte key
      // is stored as 16 bits, not 40. A key of blanks alone becomes a value of zero bits.
      std::string significant = key;
      while (!significant.empty() && significant.back() == ' ') significant.pop_back();
      bits.SetBinary(reinterpret_cast<const uint8_t*>(significant.data()), int32_t(significant.size()) * 8,
                     nullptr);
      CTavInteger number;
      // Record numbers here count from 1 while seeks answer indexes from 0, so a key given with
      // record number 2 is later found as 1.
      number.SetLong(recNo);
      CTavPtrArray values(2);
      values.Set(0, &bits);
      values.Set(1, &number);
      EXPECT_EQ(list->InsertRow(values), 1);
    }
    EXPECT_EQ(list->EndInsert(), 1);
    return list;
  }

  // OpenAll over `paths` (the structural file first); the code raised.
  TavConditionCode Open(CTavCdxIndexSet& set, const std::vector<std::string>& paths, int32_t flags = 0,
                        const char* collation = "") {
    // Each text is held through its own pointer, so its address stays valid in `array` while the
    // vector grows.
    std::vector<std::unique_ptr<CTavUcStr>> texts;
    std::vector<const CTavUcStr*> array;
    for (const auto& p : paths) {
      texts.push_back(std::make_unique<CTavUcStr>(p.c_str()));
      array.push_back(texts.back().get());
    }
    // The null ends the list for OpenAll. With no paths at all it is the only element, which is
    // the case EmptyPathListOpensNothing covers.
    array.push_back(nullptr);
    // Cleared before the call so that FirstText and Texts afterwards show only what this open
    // raised.
    mArea.Clear();
    return Raised(
        [&] { EXPECT_EQ(set.OpenAll(array.data(), &mColumns, flags, mCharSet, CTavUcStr(collation)), 1); });
  }

  // CreateTag; the code raised (0 for none) and *answer what it answered.
  TavConditionCode Create(CTavCdxIndexSet& set, const char* name, const char* expression, int32_t keyLength,
                          std::vector<std::pair<std::string, int32_t>> keys = {}, int* answer = nullptr,
                          int32_t unique = 0) {
    // The rows are built before the area is cleared, so messages left by the building are not
    // taken for CreateTag's.
    auto rows = Rows(keyLength, std::move(keys));
    mArea.Clear();
    // Stays -1 when CreateTag raises, because the assignment is then never reached. A caller can
    // so tell "raised" from any answer of 0 or 1.
    int result = -1;
    TavConditionCode code = Raised([&] {
      result = set.CreateTag(CTavUcStr(name), &mColumns, CTavUcStr(expression), unique, 0, 0, *rows);
    });
    if (answer) *answer = result;
    return code;
  }

  // The highest index is the one Texts starts from too. An empty area gives "" instead of an
  // access to message -1.
  std::string FirstText() { return mArea.Count() > 0 ? Narrow(*mArea.Message(mArea.Count() - 1)) : ""; }
  std::string Texts() {
    std::string out;
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) out += Narrow(*mArea.Message(i)) + "|";
    return out;
  }

  // The record indexes an equality seek on `column` finds.
  std::vector<uint32_t> SeekEqual(CTavCdxTag* tag, int column, const char* text) {
    mValues[column]->SetString(CTavUcStr(text, "cp1252"));
    CTavFoxRecNoList list;
    std::vector<uint32_t> out;
    TavConditionCode code = Raised([&] { tag->Seek(mRow, mRow, -1, 0, &list); });
    EXPECT_EQ(code, 0u) << Texts();
    // The list is walked until the end mark, so an empty result gives an empty vector. The indexes
    // keep the order in which the list hands them out, and the tests compare that order too.
    for (uint32_t n = list.FirstRecordNumber(); n != kTavFoxNoRecNo; n = list.NextRecordNumber()) out.push_back(n);
    return out;
  }

  // Uses EXPECT, so the rest of the test still runs after an unsound file, and the checker's
  // reason is shown with the path.
  void ExpectFileSound(const std::string& path) {
    std::string why;
    EXPECT_TRUE(cdxcheck::CheckFile(path, &why)) << path << ": " << why;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  // Owns the values; mRow below points to the same objects in column order. Reset an entry only
  // together with its mRow pointer.
  std::unique_ptr<CTavValue> mValues[kColumnCount];
  CTavValue* mRow[kColumnCount] = {};
  std::string mDir;
};

// --- The structural file made by the first tag. -----------------------------------

TEST_F(CdxSetTest, MissingStructuralFileOpensWithNoTags) {
  // A missing first path is no error: the set keeps it in mPendingPath and leaves the disk alone
  // until a tag is created.
  CTavCdxIndexSet set;
  ASSERT_EQ(Open(set, {Path("t.cdx")}), 0u);
  EXPECT_EQ(set.GetTagCount(), 0);
  EXPECT_EQ(set.GetTag(0), nullptr);
  EXPECT_NE(set.mPendingPath, nullptr);
  EXPECT_FALSE(fs::exists(Path("t.cdx")));
}

TEST_F(CdxSetTest, EmptyPathListOpensNothing) {
  CTavCdxIndexSet set;
  ASSERT_EQ(Open(set, {}), 0u);
  EXPECT_EQ(set.GetTagCount(), 0);
  EXPECT_EQ(set.mDirectory, nullptr);
}

TEST_F(CdxSetTest, FirstTagMakesA3072ByteFileWithTheCreationLayout) {
  const std::string path = Path("t.cdx");
  {
    // The inner block ends the set's life before the bytes are read, so the checks below see the
    // file as it is left after closing.
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    int answer = 0;
    // The keys are given out of order on purpose; Rows sorts them to A1, B2, C3. The lower-case
    // name must come out as CODE in the directory.
    ASSERT_EQ(Create(set, "code", "CODE", 5, {{"B2", 2}, {"A1", 1}, {"C3", 3}}, &answer), 0u) << Texts();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(set.GetTagCount(), 1);
    ASSERT_NE(set.GetTag(0), nullptr);
    EXPECT_EQ(set.GetTag(1), nullptr);
    EXPECT_EQ(set.mPendingPath, nullptr);
    // The new tag works at once.
    EXPECT_EQ(SeekEqual(set.GetTag(0), CODE, "B2"), std::vector<uint32_t>({1}));
  }
  const std::string b = ReadAll(path);
  // 1024 bytes of directory header, a 512-byte directory leaf at 1024, 1024 bytes of tag header
  // and expression at 1536, and a 512-byte root leaf at 2560 make 3072.
  ASSERT_EQ(b.size(), 3072u);
  // Directory header.
  EXPECT_EQ(Le32(b, 0), 1024u);
  EXPECT_EQ(Be32(b, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Be32(b, 8), 0u);
  // The directory is itself an index whose keys are tag names, hence a key length of 10, the
  // longest name accepted.
  EXPECT_EQ(Le16(b, 12), 10u);
  EXPECT_EQ(uint8_t(b[14]), 0xE0);
  EXPECT_EQ(uint8_t(b[15]), 1);
  EXPECT_EQ(Le16(b, 502), 0u);
  EXPECT_EQ(Le16(b, 504), 1u);
  EXPECT_EQ(Le16(b, 506), 1u);
  EXPECT_EQ(Le16(b, 508), 0u);
  EXPECT_EQ(Le16(b, 510), 1u);
  // Directory root leaf: one entry naming the tag's header page.
  EXPECT_EQ(Le16(b, 1024), 3u);
  EXPECT_EQ(Le16(b, 1026), 1u);
  EXPECT_EQ(Le32(b, 1028), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(b, 1032), 0xFFFFFFFFu);
  // Free bytes in the leaf: 512 less 24 bytes of page header is 488, less one 3-byte entry and the
  // 4 bytes of "CODE" leaves 481.
  EXPECT_EQ(Le16(b, 1036), uint32_t(488 - 3 - 4));
  // How entries are packed: masks for record number, duplicate count and trail count, then their
  // widths of 16, 4 and 4 bits. Together these are 24 bits, the 3 bytes per entry checked last.
  EXPECT_EQ(Le32(b, 1038), 0xFFFFu);
  EXPECT_EQ(uint8_t(b[1042]), 0x0F);
  EXPECT_EQ(uint8_t(b[1043]), 0x0F);
  EXPECT_EQ(uint8_t(b[1044]), 16);
  EXPECT_EQ(uint8_t(b[1045]), 4);
  EXPECT_EQ(uint8_t(b[1046]), 4);
  EXPECT_EQ(uint8_t(b[1047]), 3);
  // Entries start right after the 24-byte page header, at 1024 + 24. The one expected here is
  // 0x600600, stored as 00 06 60: 1536 in the low 16 bits, 0 in the next four and 6 in the top
  // four.
  const uint32_t entry = uint32_t(uint8_t(b[1048])) | uint32_t(uint8_t(b[1049])) << 8 |
                         uint32_t(uint8_t(b[1050])) << 16;
  EXPECT_EQ(entry & 0xFFFF, 1536u);
  EXPECT_EQ((entry >> 16) & 0xF, 0u);   // dup
  EXPECT_EQ((entry >> 20) & 0xF, 6u);   // trail: 10 - 4
  // Key text fills the page from its end backwards, so the first key's four bytes are the last
  // four of the leaf.
  EXPECT_EQ(b.substr(1024 + 508, 4), "CODE");
  // Tag header, expression page, root.
  EXPECT_EQ(Le32(b, 1536), 2560u);
  EXPECT_EQ(Be32(b, 1536 + 4), 0xFFFFFFFFu);
  EXPECT_EQ(Be32(b, 1536 + 8), 0u);
  EXPECT_EQ(Le16(b, 1536 + 12), 5u);
  EXPECT_EQ(uint8_t(b[1536 + 14]), 0x60);
  EXPECT_EQ(uint8_t(b[1536 + 15]), 1);
  EXPECT_EQ(b.substr(1536 + 494, 8), std::string(8, '\0'));
  EXPECT_EQ(Le16(b, 1536 + 504), 4u);
  EXPECT_EQ(Le16(b, 1536 + 506), 1u);
  EXPECT_EQ(Le16(b, 1536 + 508), 0u);
  EXPECT_EQ(Le16(b, 1536 + 510), 4u);
  // The expression lies in the second 512 bytes of the tag header, at 1536 + 512, and a zero byte
  // ends it.
  EXPECT_EQ(b.substr(2048, 5), std::string("CODE\0", 5));
  EXPECT_EQ(Le16(b, 2560), 3u);
  // Number of keys in the root leaf, one for each row given to Create.
  EXPECT_EQ(Le16(b, 2562), 3u);
  ExpectFileSound(path);

  // Opened again, the file gives its tag and its keys.
  CTavCdxIndexSet again;
  ASSERT_EQ(Open(again, {path}), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 1);
  EXPECT_EQ(SeekEqual(again.GetTag(0), CODE, "C3"), std::vector<uint32_t>({2}));
  EXPECT_EQ(SeekEqual(again.GetTag(0), CODE, "A1"), std::vector<uint32_t>({0}));
}

TEST_F(CdxSetTest, LaterTagsGoToTheEndOfTheFileAndTheDirectoryKeepsNameOrder) {
  const std::string path = Path("t.cdx");
  {
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    // The names are created against alphabetical order, so creation order and directory order
    // differ and each can be checked separately.
    ASSERT_EQ(Create(set, "zeta", "CITY", 15, {{"Paris", 1}, {"Bern", 2}}), 0u) << Texts();
    ASSERT_EQ(Create(set, "alpha", "NAME", 20, {{"Smith", 1}, {"Jones", 2}}), 0u) << Texts();
    ASSERT_EQ(set.GetTagCount(), 2);
    // Each new tag stands directly before its directory: creation order.
    EXPECT_EQ(set.GetTag(0)->mKeyLength, 15);
    EXPECT_EQ(set.GetTag(1)->mKeyLength, 20);
    EXPECT_EQ(SeekEqual(set.GetTag(1), NAME, "Jones"), std::vector<uint32_t>({1}));
  }
  const std::string b = ReadAll(path);
  // A later tag costs 1536 bytes: 1024 for its header and expression and 512 for its root. The
  // directory leaf takes the second name without a new page.
  ASSERT_EQ(b.size(), 3072u + 1536u);
  EXPECT_EQ(Le16(b, 1536 + 12), 15u);
  // The second tag's header begins where the file used to end, at 3072; its key length stands 12
  // bytes in.
  EXPECT_EQ(Le16(b, 3072 + 12), 20u);
  ExpectFileSound(path);
  // Reopened: directory (name) order.
  CTavCdxIndexSet again;
  ASSERT_EQ(Open(again, {path}), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 2);
  EXPECT_EQ(again.GetTag(0)->mKeyLength, 20);
  EXPECT_EQ(again.GetTag(1)->mKeyLength, 15);
  EXPECT_EQ(SeekEqual(again.GetTag(1), CITY, "Bern"), std::vector<uint32_t>({1}));
}

TEST_F(CdxSetTest, NewTagKeepsTheTablesCollationInItsHeader) {
  const std::string path = Path("t.cdx");
  {
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}, 0, "NOCASE"), 0u);
    ASSERT_EQ(Create(set, "city", "CITY", 15), 0u) << Texts();
    CTavCdxTag* tag = set.GetTag(0);
    EXPECT_EQ(Narrow(tag->GetCollation()), "NOCASE");
    EXPECT_EQ(tag->mPadByte, 0);
    const char* cities[] = {"Paris", "bern", "PARIS"};
    // i is the record index from 0, as AddRecord takes it, so "Paris" and "PARIS" become records 0
    // and 2 under one key without regard to case.
    for (uint32_t i = 0; i < 3; ++i) {
      mValues[CITY]->SetString(CTavUcStr(cities[i]));
      ASSERT_EQ(Raised([&] {
                  // Lock, add and flush run inside one Raised, so a failure in any of the three
                  // shows up as its code.
                  tag->Lock();
                  EXPECT_EQ(tag->AddRecord(mRow, i), 1);
                  tag->Flush();
                }),
                0u)
          << Texts();
    }
  }
  const std::string b = ReadAll(path);
  EXPECT_EQ(b.substr(1536 + 494, 8), std::string("NOCASE\0\0", 8));
  ExpectFileSound(path);
  // Opened by a table without a collation, the tag keeps its own.
  CTavCdxIndexSet again;
  ASSERT_EQ(Open(again, {path}), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 1);
  EXPECT_EQ(Narrow(again.GetTag(0)->GetCollation()), "NOCASE");
  // Equal keys come back in record order. The searched spellings differ in case from the stored
  // ones, so only a case-blind comparison finds them.
  EXPECT_EQ(SeekEqual(again.GetTag(0), CITY, "paris"), std::vector<uint32_t>({0, 2}));
  EXPECT_EQ(SeekEqual(again.GetTag(0), CITY, "BERN"), std::vector<uint32_t>({1}));
}

TEST_F(CdxSetTest, TagsAddedBySharedOpenersOfOneFileDoNotOverlap) {
  const std::string path = Path("t.cdx");
  {
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    ASSERT_EQ(Create(set, "code", "CODE", 5, {{"A1", 1}, {"B2", 2}}), 0u) << Texts();
  }
  CTavCdxIndexSet first, second;
  // Both sets are open before either adds a tag, so the second one's picture of the directory and
  // of the file's end is out of date when its turn comes.
  ASSERT_EQ(Open(first, {path}, kTavCdxOpenShared), 0u) << Texts();
  ASSERT_EQ(Open(second, {path}, kTavCdxOpenShared), 0u) << Texts();
  ASSERT_EQ(Create(first, "name", "NAME", 20, {{"Smith", 1}, {"Jones", 2}}), 0u) << Texts();
  EXPECT_GT(Be32(ReadAll(path), 8), 0u);  // the directory's page went out under the counter
  // The second opener learns of the change through the counter: its new tag
  // goes behind the first one's pages, its directory keeps both names.
  ASSERT_EQ(Create(second, "city", "CITY", 15, {{"Bern", 2}}), 0u) << Texts();
  EXPECT_EQ(SeekEqual(second.GetTag(0), CODE, "B2"), std::vector<uint32_t>({1}));
  // One file of 3072 bytes plus two tags of 1536 gives 6144. Had the second tag been written at
  // the end the second opener first knew, the file would be only 4608 bytes long.
  EXPECT_EQ(ReadAll(path).size(), 3072u + 2 * 1536u);
  ExpectFileSound(path);
  CTavCdxIndexSet again;
  ASSERT_EQ(Open(again, {path}, kTavCdxOpenShared), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 3);
  // Directory order: CITY, CODE, NAME.
  EXPECT_EQ(SeekEqual(again.GetTag(0), CITY, "Bern"), std::vector<uint32_t>({1}));
  EXPECT_EQ(SeekEqual(again.GetTag(1), CODE, "A1"), std::vector<uint32_t>({0}));
  EXPECT_EQ(SeekEqual(again.GetTag(2), NAME, "Smith"), std::vector<uint32_t>({0}));
}

TEST_F(CdxSetTest, StructuralFileMadeMeanwhileByAnotherOpenerIsUsedNotReplaced) {
  const std::string path = Path("t.cdx");
  CTavCdxIndexSet late;
  ASSERT_EQ(Open(late, {path}), 0u);  // the file is missing now
  {
    CTavCdxIndexSet early;
    ASSERT_EQ(Open(early, {path}), 0u);
    // The early set makes the file and goes away while the late one still holds the path as
    // pending. The late CreateTag must then take over the existing tag, which is why its count
    // below is 2 and not 1.
    ASSERT_EQ(Create(early, "code", "CODE", 5, {{"A1", 1}}), 0u) << Texts();
  }
  ASSERT_EQ(Create(late, "name", "NAME", 20, {{"Smith", 1}}), 0u) << Texts();
  ASSERT_EQ(late.GetTagCount(), 2);
  EXPECT_EQ(SeekEqual(late.GetTag(0), CODE, "A1"), std::vector<uint32_t>({0}));
  EXPECT_EQ(SeekEqual(late.GetTag(1), NAME, "Smith"), std::vector<uint32_t>({0}));
  EXPECT_EQ(ReadAll(path).size(), 3072u + 1536u);
  ExpectFileSound(path);
}

// --- Tag names. ------------------------------------------------------------------

struct NameCase {
  const char* label;
  const char* existing;  // a tag made first, or null
  const char* name;
  int32_t subCode;       // 0: accepted
  // The whole message expected first in the area. The name in it appears trimmed and in upper
  // case, so "pRICE" is reported as PRICE.
  const char* text;
};

TEST_F(CdxSetTest, TagNamesAreCheckedForLengthAndCaseInsensitiveUniqueness) {
  const NameCase cases[] = {
      {"empty", nullptr, "", 7, "Invalid tag name length"},
      {"eleven characters", nullptr, "ABCDEFGHIJK", 7, "Invalid tag name length"},
      {"blanks only", nullptr, "   ", 7, "Invalid tag name length"},
      {"ten characters", nullptr, "abcdefghij", 0, ""},
      {"trailing blanks cut", nullptr, "tag  ", 0, ""},
      {"same name in another case", "Price", "pRICE", 9, "Tag name already exists : PRICE"},
      {"same name with trailing blanks", "price", "PRICE ", 9, "Tag name already exists : PRICE"},
      {"prefix of an existing name", "prices", "price", 0, ""},
      {"extension of an existing name", "price", "prices", 0, ""},
  };
  int n = 0;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a file of its own, so a name accepted in one case cannot collide with a name
    // in the next.
    const std::string path = Path(("n" + std::to_string(n++) + ".cdx").c_str());
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    if (c.existing) {
      ASSERT_EQ(Create(set, c.existing, "CODE", 5, {{"A", 1}}), 0u) << Texts();
    }
    const int32_t before = set.GetTagCount();
    const TavConditionCode code = Create(set, c.name, "CODE", 5, {{"A", 1}});
    if (c.subCode == 0) {
      EXPECT_EQ(code, 0u) << Texts();
      EXPECT_EQ(set.GetTagCount(), before + 1);
    } else {
      EXPECT_EQ(code, kTavDriverDiag);
      EXPECT_EQ(FirstText(), c.text);
      EXPECT_EQ(set.GetTagCount(), before);
    }
    // A refused name with no tag made before it need not leave a file, so only an existing one is
    // checked.
    if (fs::exists(path)) ExpectFileSound(path);
  }
}

TEST_F(CdxSetTest, ThirtyThirdTagIsRefused) {
  const std::string path = Path("t.cdx");
  {
    // The new file stays exclusive until this set closes it.
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    for (int i = 1; i <= 32; ++i)
      ASSERT_EQ(Create(set, ("T" + std::to_string(i)).c_str(), "CODE", 5, {{"K" + std::to_string(i), i}}), 0u)
          << i << ": " << Texts();
    EXPECT_EQ(set.GetTagCount(), 32);
    EXPECT_EQ(Create(set, "T33", "CODE", 5), kTavDriverDiag);
    EXPECT_EQ(FirstText(), "Too many tags");
    EXPECT_EQ(set.GetTagCount(), 32);
    EXPECT_EQ(set.GetTag(32), nullptr);
  }
  // The file holds exactly the 32 tags, each with its key.
  ExpectFileSound(path);
  CTavCdxIndexSet again;
  ASSERT_EQ(Open(again, {path}), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 32);
  int found = 0;
  // Each tag holds a single key, K1 to K32. The reopened tags stand in name order, where T10 comes
  // before T2, so all are searched and exactly one must have K7.
  for (int i = 0; i < 32; ++i) found += int(SeekEqual(again.GetTag(i), CODE, "K7").size());
  EXPECT_EQ(found, 1);
}

// --- The chain with a stand-alone index. ------------------------------------------

// A stand-alone compact index of "CODE" (key length 5) holding A1 (record
// 1) and B2 (record 2), written byte by byte.
void WriteStandAlone(const std::string& path) {
  // 1024 bytes of header and expression and a 512-byte root leaf. There is no directory: the index
  // header stands at offset 0.
  std::string f(1536, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    f[at] = char(v & 0xFF);
    f[at + 1] = char(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put32(0, 1024);
  put32(4, 0xFFFFFFFFu);
  put16(12, 5);
  // The byte at 14 is where the header kinds differ: 0x20 here, 0x60 for a tag inside a compound
  // file and 0xE0 for its directory.
  f[14] = char(0x20);
  f[15] = 1;
  put16(504, 4);
  put16(506, 1);
  put16(510, 4);
  // Replaces four bytes by four. A count that differed from the text's length would change the
  // string's size and shift every offset after it.
  f.replace(512, 4, "CODE");
  const size_t leaf = 1024;
  put16(leaf, 3);
  put16(leaf + 2, 2);
  put32(leaf + 4, 0xFFFFFFFFu);
  put32(leaf + 8, 0xFFFFFFFFu);
  // Two 3-byte entries and two 2-byte keys leave 478 of the 488 bytes free.
  put16(leaf + 12, 488 - 6 - 4);
  put32(leaf + 14, 0xFFFF);
  f[leaf + 18] = 0x0F;
  f[leaf + 19] = 0x0F;
  f[leaf + 20] = 16;
  f[leaf + 21] = 4;
  f[leaf + 22] = 4;
  f[leaf + 23] = 3;
  // Record number in the low 16 bits, duplicate count 0 as A1 and B2 share no leading byte, trail
  // count 3 for the blanks from length 2 to 5. So e0 is 0x300001, written as 01 00 30.
  const uint32_t e0 = 1u | (3u << 20), e1 = 2u | (3u << 20);
  for (int k = 0; k < 3; ++k) {
    f[leaf + 24 + size_t(k)] = char((e0 >> (8 * k)) & 0xFF);
    f[leaf + 27 + size_t(k)] = char((e1 >> (8 * k)) & 0xFF);
  }
  // The keys are stored from the page's end backwards: the first one, A1, takes the last two bytes
  // and B2 the two before it.
  f.replace(leaf + 510, 2, "A1");
  f.replace(leaf + 508, 2, "B2");
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns.
  std::ofstream(path, std::ios::binary) << f;
}

TEST_F(CdxSetTest, StandAloneIndexComesFirstThenCompoundTagsInDirectoryOrder) {
  const std::string structural = Path("t.cdx");
  const std::string single = Path("code.cdx");
  {
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {structural}), 0u);
    ASSERT_EQ(Create(set, "zeta", "CITY", 15, {{"Paris", 1}}), 0u) << Texts();
    ASSERT_EQ(Create(set, "alpha", "NAME", 20, {{"Smith", 1}}), 0u) << Texts();
  }
  WriteStandAlone(single);
  ExpectFileSound(single);
  CTavCdxIndexSet set;
  // The structural path must come first in the list although the stand-alone tag comes first in
  // the chain.
  ASSERT_EQ(Open(set, {structural, single}), 0u) << Texts();
  ASSERT_EQ(set.GetTagCount(), 3);
  // Key lengths identify the tags: 5 is the stand-alone index on CODE, 20 is "alpha" on NAME and
  // 15 is "zeta" on CITY.
  EXPECT_EQ(set.GetTag(0)->mKeyLength, 5);
  EXPECT_EQ(set.GetTag(1)->mKeyLength, 20);
  EXPECT_EQ(set.GetTag(2)->mKeyLength, 15);
  EXPECT_EQ(set.GetTag(3), nullptr);
  EXPECT_EQ(set.GetTag(-1), nullptr);
  EXPECT_EQ(SeekEqual(set.GetTag(0), CODE, "B2"), std::vector<uint32_t>({1}));
  // A tag added now goes into the structural file, before its directory.
  ASSERT_EQ(Create(set, "mid", "CODE", 5, {{"X", 4}}), 0u) << Texts();
  ASSERT_EQ(set.GetTagCount(), 4);
  EXPECT_EQ(set.GetTag(0)->mKeyLength, 5);
  EXPECT_EQ(SeekEqual(set.GetTag(3), CODE, "X"), std::vector<uint32_t>({3}));
  // Tags 0 and 3 both index CODE, so the owner and the missing X in tag 0 show which file received
  // the new key.
  EXPECT_EQ(set.GetTag(3)->mOwner, set.mDirectory);
  EXPECT_TRUE(SeekEqual(set.GetTag(0), CODE, "X").empty());
}

TEST_F(CdxSetTest, MissingLaterIndexFileIsReported) {
  CTavCdxIndexSet set;
  // Only the first path may be missing. The error for the second must also leave no tags behind
  // from the part already done.
  EXPECT_EQ(Open(set, {Path("t.cdx"), Path("gone.cdx")}), kTavDriverDiag);
  EXPECT_EQ(FirstText(), "Index file not found : " + Path("gone.cdx"));
  EXPECT_EQ(set.GetTagCount(), 0);
}

// --- The fatal flag. ---------------------------------------------------------------

TEST_F(CdxSetTest, RefusedCreateTagLeavesTheFileUsable) {
  struct RefusalCase {
    const char* label;
    const char* name;
    const char* expression;
  };
  // Each is refused before the file changes: its tags go on working.
  const RefusalCase cases[] = {
      {"expression does not compile", "bad", "NOSUCH+"},
      {"unknown column", "bad", "NOSUCH"},
      {"name exists", "CODE", "NAME"},
  };
  int n = 0;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Path(("r" + std::to_string(n++) + ".cdx").c_str());
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    ASSERT_EQ(Create(set, "code", "CODE", 5, {{"A1", 1}, {"B2", 2}}), 0u) << Texts();
    // Taken before the refused call and used after it: the refusal must leave existing tag objects
    // valid as well as the file.
    CTavCdxTag* tag = set.GetTag(0);
    EXPECT_EQ(Create(set, c.name, c.expression, 20), kTavDriverDiag);
    EXPECT_EQ(set.GetTagCount(), 1);
    EXPECT_EQ(tag->mOwner->mStatus & kTavCdxFatal, 0);
    mValues[CODE]->SetString(CTavUcStr("C3"));
    EXPECT_EQ(Raised([&] { EXPECT_EQ(tag->AddRecord(mRow, 2), 1); }), 0u) << Texts();
    EXPECT_EQ(SeekEqual(tag, CODE, "C3"), std::vector<uint32_t>({2}));
    // A valid CreateTag on the same set must still succeed after the refusal.
    ASSERT_EQ(Create(set, "other", "NAME", 20), 0u) << Texts();
    EXPECT_EQ(set.GetTagCount(), 2);
  }
}

TEST_F(CdxSetTest, CreateTagFailingInItsBuildMarksTheFileFatal) {
  const std::string path = Path("f.cdx");
  {
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set, {path}), 0u);
    ASSERT_EQ(Create(set, "code", "CODE", 5, {{"A1", 1}, {"B2", 2}}), 0u) << Texts();
    // The pointer stays in use after the failure, since the flag is reached through the tag's
    // owner and the refusals are tried on this very tag.
    CTavCdxTag* tag = set.GetTag(0);
    ASSERT_EQ(SeekEqual(tag, CODE, "B2"), std::vector<uint32_t>({1}));
    // The same (key, record number) twice: the build refuses after the
    // tag's pages were written.
    EXPECT_NE(Create(set, "twice", "NAME", 20, {{"X", 1}, {"X", 1}}), 0u);
    EXPECT_EQ(set.GetTagCount(), 1);
    EXPECT_NE(tag->mOwner->mStatus & kTavCdxFatal, 0);
    // Every operation of the file's tags refuses loudly from now on: a
    // silent refusal would let the table change rows without their keys.
    mValues[CODE]->SetString(CTavUcStr("B2"));
    CTavFoxRecNoList list;
    // Wrapped as functions so that one loop can demand the same code and message from each. A new
    // tag operation that must respect the fatal flag belongs in this list.
    const std::function<void()> refused[] = {
        [&] { tag->Seek(mRow, mRow, -1, 0, &list); },
        [&] { tag->Lock(); },
        [&] { tag->AddRecord(mRow, 2); },
        [&] { tag->UpdateRecord(mRow, mRow, 0); },
        [&] { tag->GetKeyExpr(); },
    };
    for (const auto& operation : refused) {
      // Without this, FirstText could return the previous operation's message and hide one that
      // raised none of its own.
      mArea.Clear();
      EXPECT_EQ(Raised(operation), kTavDriverDiag);
      EXPECT_EQ(FirstText(), "Previous fatal error on : " + path);
    }
    EXPECT_EQ(Create(set, "other", "NAME", 20), kTavDriverDiag);
    EXPECT_EQ(FirstText(), "Previous fatal error on : " + path);
  }
  // What was written stays sound and holds only the first tag.
  ExpectFileSound(path);
  CTavCdxIndexSet again;
  // A fresh set opens the file and seeks normally, so the fatal state belongs to the earlier open
  // and is not carried over by the file.
  ASSERT_EQ(Open(again, {path}), 0u) << Texts();
  ASSERT_EQ(again.GetTagCount(), 1);
  EXPECT_EQ(SeekEqual(again.GetTag(0), CODE, "B2"), std::vector<uint32_t>({1}));
}

TEST_F(CdxSetTest, FailedFirstCreateTagLeavesNoFileBehindToUse) {
  CTavCdxIndexSet set;
  ASSERT_EQ(Open(set, {Path("t.cdx")}), 0u);
  // The expression names no column of the table, so the call is refused, and the file, which did
  // not exist before, must still be absent afterwards.
  EXPECT_EQ(Create(set, "bad", "NOSUCH", 20), kTavDriverDiag);
  EXPECT_EQ(set.GetTagCount(), 0);
  EXPECT_EQ(set.GetTag(0), nullptr);
  EXPECT_FALSE(fs::exists(Path("t.cdx")));
}

TEST_F(CdxSetTest, UniqueTagRefusesADuplicateKeyAfterCreation) {
  CTavCdxIndexSet set;
  ASSERT_EQ(Open(set, {Path("t.cdx")}), 0u);
  ASSERT_EQ(Create(set, "code", "CODE", 5, {{"A1", 1}}, nullptr, 1), 0u) << Texts();
  CTavCdxTag* tag = set.GetTag(0);
  EXPECT_EQ(tag->IsUnique(), 1);
  mValues[CODE]->SetString(CTavUcStr("A1"));
  EXPECT_EQ(Raised([&] {
              tag->Lock();
              // Record index 5 differs from the stored 0, so the conflict comes from the key
              // alone; a tag that is not unique accepts such a pair.
              tag->AddRecord(mRow, 5);
            }),
            TavConditionCode(0x2300));
  // Called before the seek, which then has to find record 0 only, with no trace of the refused
  // record 5.
  tag->Discard();
  EXPECT_EQ(SeekEqual(tag, CODE, "A1"), std::vector<uint32_t>({0}));
}

}  // namespace
