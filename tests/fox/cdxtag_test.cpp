// Tests of the tag operations of compound index files: opening and its
// refusals, keys and successor keys, seeks in every mode with partial keys,
// adding and changing records, the fatal-error flag, and the reset and bulk
// build with the file layouts they leave.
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
#include <string>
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
#include "tests/support/readcalls.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;

// The code AddRecord must raise when a unique tag already holds an equal key.
constexpr TavConditionCode kUniqueViolation = 0x2300;

// The test table: NAME C(10), CODE C(4), PRICE N(10,2).
enum { NAME, CODE, PRICE, kColumnCount };

// One record's values.
struct Record {
  std::string name;
  std::string code;
  double price = 0;
};

// Writes the low byte first and drops bits above 16: 1024 becomes 00 04. The caller must have
// sized the string, since nothing here extends it.
void Put16(std::string& f, size_t at, uint32_t v) {
  f[at] = char(v & 0xFF);
  f[at + 1] = char((v >> 8) & 0xFF);
}
// Low half first, so the whole word is little-endian, as the root offset at the start of the
// header is.
void Put32(std::string& f, size_t at, uint32_t v) {
  Put16(f, at, v & 0xFFFF);
  Put16(f, at + 2, v >> 16);
}
// High byte first, the opposite of Put32. The order makes no difference to 0xFFFFFFFF, which reads
// the same both ways.
void Put32BE(std::string& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

// A stand-alone compact index as created: header, expression page, empty
// root leaf (default widths), then `tail` unused pages.
std::string NewIndexFile(const std::string& expression, int32_t keyLength, bool unique, int tail = 0) {
  // Page 0 is the header, page 1 (512) the expression and page 2 (1024) the root leaf, so a tail
  // of 0 gives 1536 bytes. Filling with zeros also ends the expression text and leaves the tail
  // pages blank.
  std::string f(size_t(3 + tail) * 512, '\0');
  Put32(f, 0, 1024);
  Put32BE(f, 4, 0xFFFFFFFFu);
  Put16(f, 12, uint32_t(keyLength));
  // Bit 32 marks the compact format and bit 1 a unique index, which IsUnique reports after Open.
  f[14] = char(32 | (unique ? 1 : 0));
  f[15] = 1;
  // The length of the expression goes into the header twice, here and at 510, while the text
  // itself starts the next page. The text must fit in that one page, or it would run into the root
  // leaf at 1024.
  Put16(f, 504, uint32_t(expression.size()));
  Put16(f, 506, 1);
  Put16(f, 510, uint32_t(expression.size()));
  std::memcpy(&f[512], expression.data(), expression.size());
  // Attribute bit 1 means root and bit 2 leaf, so 3 is a root that is its own only leaf. Once the
  // tree grows, the root page carries 1 alone.
  Put16(f, 1024, 3);
  // The two sibling links of the leaf, here and at 1032; all ones means there is no neighbour.
  Put32(f, 1028, 0xFFFFFFFFu);
  Put32(f, 1032, 0xFFFFFFFFu);
  // Free space of an empty leaf: 512 bytes less the 24 bytes of leaf header that end at 1048.
  Put16(f, 1036, 488);
  // Masks and widths must agree: 16 bits of record number, 4 of shared leading bytes and 4 of
  // trailing blanks make 24 bits, hence 3 bytes per entry. The masks 0xFFFF, 0x0F and 0x0F are
  // those same widths as ones.
  Put32(f, 1038, 0xFFFF);
  f[1042] = 0x0F;
  f[1043] = 0x0F;
  f[1044] = 16;
  f[1045] = 4;
  f[1046] = 4;
  f[1047] = 3;
  return f;
}

// Fixture that gives each test a diagnostics area, the three-column table and its own directory.
// Most tests write an index image to mPath, open it in mTag, change it through Add and then
// compare what Seek and WalkOrder answer. Record numbers come in two bases: Add and Seek count
// from 0, while WalkOrder and the rows of a bulk build carry the number stored in the key, which
// is one higher.
class CdxTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The area has to exist before it goes into the thread slot, because errors raised from then
    // on are recorded in it and LastText reads them back. The earlier slot value is kept for
    // TearDown.
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    // The column count comes first, then the definitions, then the layout computed from them. The
    // tag keeps using this list after Open, so it lives in the fixture and not in a test.
    ASSERT_EQ(mColumns.SetColumnCount(kColumnCount, mCharSet), 1);
    ASSERT_EQ(mColumns.DefineColumn(NAME, CTavUcStr("NAME"), kTavFoxColChar, 10, 0), 1);
    ASSERT_EQ(mColumns.DefineColumn(CODE, CTavUcStr("CODE"), kTavFoxColChar, 4, 0), 1);
    ASSERT_EQ(mColumns.DefineColumn(PRICE, CTavUcStr("PRICE"), kTavFoxColNumeric, 10, 2), 1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/cdxtag-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mPath = mDir + "/t.idx";
  }
  void TearDown() override {
    // The tag goes first: it still holds its file, points to mList and may raise into mArea, so
    // the directory and the thread slot have to outlast it.
    mTag.reset();
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing out of TearDown.
    std::filesystem::remove_all(mDir, ec);
    TavSetThreadSlot(1, mPrevious);
  }

  // Text of the first diagnostic in the area, or an empty string when there is none. Tests that
  // expect a certain message clear the area beforehand, so that an older one cannot be first.
  std::string LastText() { return mArea.Count() > 0 ? Narrow(*mArea.Message(0)) : std::string(); }

  void WriteFile(const std::string& bytes) {
    std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Opens `bytes` as the index; answers the code Open raised.
  TavConditionCode OpenBytes(const std::string& bytes, int32_t flags = 0) {
    // Closes the old handle before its file is truncated and rewritten under the same path.
    mTag.reset();
    WriteFile(bytes);
    mArea.Clear();
    mTag = std::make_unique<CTavCdxTag>();
    // A raised error leaves the tag object in place, so a test can look at the fields of a tag
    // whose Open failed.
    const TavConditionCode code = Raised([&] { mTag->Open(CTavUcStr(mPath.c_str()), &mColumns, flags, mCharSet); });
    mTag->mRecnoList = &mList;
    return code;
  }
  void OpenNew(const std::string& expression, int32_t keyLength, bool unique = false, int tail = 0) {
    // A failed assertion here returns from this helper alone; the test that called it goes on
    // running.
    ASSERT_EQ(OpenBytes(NewIndexFile(expression, keyLength, unique, tail)), 0u) << LastText();
  }

  // Values of one record (owned by the test).
  struct Row {
    // The lengths repeat those given to DefineColumn in SetUp and must change together with them.
    CTavChar name{10};
    CTavChar code{4};
    CTavDouble price;
    // The order is that of the column enum, by which the tag picks its key columns. The pointers
    // lead to members of the same object, so a copied Row would point into the original; RowOf
    // therefore hands out a unique_ptr.
    CTavValue* ptrs[kColumnCount] = {&name, &code, &price};
    CTavValue* const* data() const { return ptrs; }
  };
  std::unique_ptr<Row> RowOf(const Record& r) {
    auto row = std::make_unique<Row>();
    row->name.SetBytes(r.name.data(), int32_t(r.name.size()), mCharSet);
    row->code.SetBytes(r.code.data(), int32_t(r.code.size()), mCharSet);
    row->price.SetDouble(r.price);
    return row;
  }

  // Adds the key of one record and writes it to the file. The answer is that of AddRecord, or the
  // raised code negated, so comparing with 1 catches both kinds of failure. `index` counts from 0:
  // Add(r, 0) stores record number 1.
  int Add(const Record& r, uint32_t index) {
    auto row = RowOf(r);
    int added = -1;
    const TavConditionCode code = Raised([&] { added = mTag->AddRecord(row->data(), index); });
    if (code) return -int(code);
    Raised([&] { mTag->Flush(); });
    return added;
  }
  // Empties the result list into a vector, from the first number until kTavFoxNoRecNo. It has to
  // be called before the next seek, which fills the same list.
  std::vector<uint32_t> Listed() {
    std::vector<uint32_t> out;
    for (uint32_t n = mList.FirstRecordNumber(); n != kTavFoxNoRecNo; n = mList.NextRecordNumber()) out.push_back(n);
    return out;
  }
  // Mode 0 looks for keys equal to `low` and leaves `high` unused. The others take a range: 1
  // excludes both ends, 2 excludes low and includes high, 3 includes low and excludes high, 4
  // includes both. `count` is the number of key columns compared, with -1 for the whole key.
  std::vector<uint32_t> Seek(const Record& low, const Record& high, int32_t count, int32_t mode) {
    auto l = RowOf(low);
    auto h = RowOf(high);
    int found = -1;
    EXPECT_EQ(Raised([&] { found = mTag->Seek(l->data(), h->data(), count, mode, &mList); }), 0u) << LastText();
    std::vector<uint32_t> out = Listed();
    // The answer of Seek and the list have to agree: 1 when at least one record was listed, 0 when
    // none was.
    EXPECT_EQ(found, out.empty() ? 0 : 1);
    return out;
  }
  // Opens another handle of the file in shared mode: two handles of one
  // file exclude each other as two processes do.
  void OpenShared(std::unique_ptr<CTavCdxTag>* tag) {
    *tag = std::make_unique<CTavCdxTag>();
    // The assertion returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test when a handle did not open.
    ASSERT_EQ(Raised([&] { (*tag)->Open(CTavUcStr(mPath.c_str()), &mColumns, kTavCdxOpenShared, mCharSet); }), 0u)
        << LastText();
    (*tag)->mRecnoList = &mList;
  }
  // The records of NAME = name through `tag`.
  std::vector<uint32_t> SeekName(CTavCdxTag& tag, const std::string& name) {
    // The same row serves as low and high, and mode 0 with count -1 asks for equality on the whole
    // key.
    auto row = RowOf({name, "", 0});
    EXPECT_EQ(Raised([&] { tag.Seek(row->data(), row->data(), -1, 0, &mList); }), 0u) << LastText();
    return Listed();
  }
  // Collects the record numbers in key order, as stored in the keys, so one higher than the index
  // given to Add. The callback answers true at each key to keep the walk going to the end.
  std::vector<uint32_t> WalkOrder() {
    std::vector<uint32_t> order;
    EXPECT_EQ(Raised([&] {
                mTag->Walk([&](const uint8_t*, uint32_t recno) {
                  order.push_back(recno);
                  return true;
                });
              }),
              0u)
        << LastText();
    return order;
  }
  // Returns the key as a string of exactly the length MakeKey reports, since numeric keys contain
  // zero bytes. An empty key is a valid result (a successor that does not exist), so a failure
  // gets a text of its own.
  std::string MakeKey(const Record& r, int32_t count, int32_t mode) {
    auto row = RowOf(r);
    uint8_t key[kTavFoxKeyBytes];
    int32_t n = -1;
    EXPECT_EQ(Raised([&] { n = mTag->MakeKey(row->data(), count, mode, key); }), 0u) << LastText();
    return n < 0 ? std::string("<failed>") : std::string(reinterpret_cast<const char*>(key), size_t(n));
  }
  // Checks the structure of the file on disk and not the tag's cache, so changes must be flushed
  // first. `pad` is the byte that short keys are filled with: a blank for character keys, 0x00 for
  // numeric ones.
  bool CheckFile(uint8_t pad) {
    std::string why;
    const bool ok = cdxcheck::CheckFile(mPath, &why, {{0u, pad}});
    EXPECT_TRUE(ok) << why;
    return ok;
  }

  // Sorted rows for a bulk build: the keys' significant bytes (or numbers)
  // with their record numbers.
  std::unique_ptr<CTavRowList> KeyRows(const std::vector<std::pair<std::string, uint32_t>>& rows, int keyLength,
                                       const std::vector<double>* numbers = nullptr) {
    // Column 0 is the key and column 1 the record number, in the order Rebuild expects. The helper
    // does not sort: the caller passes the rows in key order, unless it wants to see them refused.
    CTavColDscList columns(2);
    std::unique_ptr<CTavValue> keyType;
    if (numbers) {
      keyType = std::make_unique<CTavDouble>();
    } else {
      auto bit = std::make_unique<CTavBit>(uint32_t(keyLength * 8));
      // A varying length lets a short key keep its own size: ABC in a tag of key length 10 is 24
      // bits in a column of up to 80, with no padding stored.
      bit->SetVarying();
      keyType = std::move(bit);
    }
    CTavInteger recType;
    columns.At(0).SetType(keyType.get());
    columns.At(1).SetType(&recType);
    auto list = std::make_unique<CTavRowList>();
    EXPECT_EQ(list->SetColumns(CTavUcStr("KEYS"), columns), 1);
    // Rows can go in only between BeginInsert and EndInsert, after the columns have been set.
    EXPECT_EQ(list->BeginInsert(), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      CTavPtrArray array(2);
      CTavBit bit(uint32_t(keyLength * 8));
      bit.SetVarying();
      CTavDouble number;
      if (numbers) {
        // With `numbers` the key comes from there, and the string half of the pair at the same
        // position is ignored; both vectors must be equally long.
        number.SetDouble((*numbers)[i]);
        array.Set(0, &number);
      } else {
        const std::string& key = rows[i].first;
        bit.SetBinary(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size() * 8), nullptr);
        array.Set(0, &bit);
      }
      CTavInteger rec;
      rec.SetLong(int32_t(rows[i].second));
      array.Set(1, &rec);
      EXPECT_EQ(list->InsertRow(array), 1);
    }
    EXPECT_EQ(list->EndInsert(), 1);
    return list;
  }

  CTavDDA mArea;
  // What thread slot 1 held before SetUp, put back by TearDown.
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  std::string mDir;
  std::string mPath;
  std::unique_ptr<CTavCdxTag> mTag;
  // Receives the results of every handle in a test, including the second one of the shared tests.
  // It is declared after mTag and so destroyed before it, one more reason why TearDown releases
  // the tag itself.
  CTavFoxRecNoList mList;
};

// ---- Opening ---------------------------------------------------------------------

TEST_F(CdxTagTest, OpenReadsTheHeaderAndCompilesTheExpression) {
  OpenNew("NAME+CODE", 14);
  EXPECT_EQ(mTag->mRoot, 1024u);
  EXPECT_EQ(mTag->mKeyLength, 14);
  EXPECT_EQ(mTag->mPadByte, ' ');
  // A stand-alone index is its own owner, so flags set on the owner are its own flags.
  EXPECT_EQ(mTag->mOwner, mTag.get());
  // Three pages of 512 bytes; the end of file is where the next new page would go when the free
  // list is empty.
  EXPECT_EQ(mTag->mEndOfFile, 1536u);
  EXPECT_EQ(mTag->mFreeHead, 0xFFFFFFFFu);
  EXPECT_EQ(mTag->KeyColumnCount(), 2);
  int32_t column = -1, length = -1, order = -1;
  // Key columns count from 0, so 1 is the second part of NAME+CODE. It reports the table column
  // and the 4 bytes that part takes in the key.
  EXPECT_EQ(mTag->KeyColumn(1, &column, &length, &order), 1);
  EXPECT_EQ(column, int32_t(CODE));
  EXPECT_EQ(length, 4);
  EXPECT_NE(mTag->GetKeyExpr(), nullptr);
  EXPECT_EQ(mTag->IsUnique(), 0);
  EXPECT_EQ(mTag->mStatus & kTavCdxShared, 0);
  // Opening again replaces mTag, so the checks below see the new numeric, unique and shared tag
  // and nothing of the first.
  ASSERT_EQ(OpenBytes(NewIndexFile("PRICE", 8, true), kTavCdxOpenShared), 0u) << LastText();
  EXPECT_EQ(mTag->mPadByte, 0x00) << "numeric keys pad with zero bytes";
  EXPECT_EQ(mTag->IsUnique(), 1);
  EXPECT_NE(mTag->mStatus & kTavCdxShared, 0);
}

TEST_F(CdxTagTest, MissingFileGivesIndexFileNotFound) {
  // The tag is made by hand, because OpenBytes would create the file whose absence is tested.
  mTag = std::make_unique<CTavCdxTag>();
  const std::string path = mDir + "/none.cdx";
  EXPECT_EQ(Raised([&] { mTag->Open(CTavUcStr(path.c_str()), &mColumns, 0, mCharSet); }), kTavDriverDiag);
  EXPECT_EQ(LastText(), "Index file not found : " + path);
  EXPECT_EQ(mTag->mFile, nullptr);
  EXPECT_EQ(mTag->mFileName, nullptr);
}

TEST_F(CdxTagTest, DamagedHeadersAreRefusedAndLeaveTheTagClosed) {
  struct Case {
    const char* label;
    // Changes one thing in an image that would otherwise open, so that a refusal can be put down
    // to that change.
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"key length differs from the expression's", [](std::string& f) { Put16(f, 12, 12); }},
      {"key length 0", [](std::string& f) { Put16(f, 12, 0); }},
      {"key length above 240", [](std::string& f) { Put16(f, 12, 241); }},
      {"root not on a page boundary", [](std::string& f) { Put32(f, 0, 1000); }},
      {"root beyond the file", [](std::string& f) { Put32(f, 0, 4096); }},
      {"root in the header page", [](std::string& f) { Put32(f, 0, 0); }},
      {"free-list head beyond the file", [](std::string& f) { Put32BE(f, 4, 8192); }},
      {"expression past the page", [](std::string& f) { Put16(f, 508, 506); }},
      {"file shorter than a page", [](std::string& f) { f.resize(300); }},
  };
  // The image is 1536 bytes long, with a key length of 14 for the 10 + 4 bytes of NAME+CODE. A
  // root at 4096 thus lies past the end, and 1000 is no multiple of 512. An expression starting at
  // 506 would need 9 bytes and reach 515, past its 512-byte page.
  for (const Case& c : cases) {
    std::string f = NewIndexFile("NAME+CODE", 14, false);
    c.damage(f);
    EXPECT_EQ(OpenBytes(f), kTavDriverDiag) << c.label;
    EXPECT_EQ(LastText(), "Index file corrupted : " + mPath) << c.label;
    // A refused Open must leave neither a file handle nor a compiled expression behind, although
    // the tag object itself lives on.
    EXPECT_EQ(mTag->mFile, nullptr) << c.label;
    EXPECT_EQ(mTag->mKeyExpr, nullptr) << c.label;
  }
}

// ---- Keys ------------------------------------------------------------------------

TEST_F(CdxTagTest, MakeKeyGivesKeysAndSuccessorKeys) {
  // A successor is the smallest key above all keys that start with the given columns. The key is
  // padded to the length of those columns and its last byte raised: AB plus 8 blanks ends in '!'
  // (0x21) after 7 blanks. Bytes of 0xFF cannot be raised, so they drop out and the byte before
  // them goes up: AB FF FF gives AC. If all are 0xFF nothing is left, and the empty key means no
  // upper limit.
  struct Case {
    const char* label;
    const char* expression;
    int32_t keyLength;
    Record record;
    // Number of leading columns in the key: 1 with NAME+CODE builds the NAME part alone, -1 takes
    // them all.
    int32_t count;
    // 0 gives the key itself, 1 its successor.
    int32_t mode;
    // Numeric keys make doubles sort as plain bytes. For zero and positive values the sign bit is
    // flipped: 1.0 is 3F F0 and becomes BF F0. For negative ones all bits are inverted: -1.0 is BF
    // F0 00... and becomes 40 0F FF..., and its successor carries to 40 10 00.... These strings
    // pass their length of 8, as they would otherwise end at the first zero byte.
    std::string expected;
  } cases[] = {
      {"trailing blanks dropped", "NAME", 10, {"AB", "", 0}, -1, 0, "AB"},
      {"successor keeps the blanks", "NAME", 10, {"AB", "", 0}, -1, 1, "AB       !"},
      {"successor of a full key", "CODE", 4, {"", "WXYZ", 0}, -1, 1, "WXY["},
      {"full key ending in 0xFF", "CODE", 4, {"", "AB\xFF\xFF", 0}, -1, 1, "AC"},
      {"full key of 0xFF bytes: open end", "CODE", 4, {"", "\xFF\xFF\xFF\xFF", 0}, -1, 1, ""},
      {"partial key: first column", "NAME+CODE", 14, {"AB", "CD", 0}, 1, 0, "AB"},
      {"partial successor", "NAME+CODE", 14, {"AB", "CD", 0}, 1, 1, "AB       !"},
      {"whole key of two columns", "NAME+CODE", 14, {"AB", "CD", 0}, -1, 0, "AB        CD"},
      {"zero", "PRICE", 8, {"", "", 0.0}, -1, 0, std::string("\x80\0\0\0\0\0\0\0", 8)},
      {"one", "PRICE", 8, {"", "", 1.0}, -1, 0, std::string("\xBF\xF0\0\0\0\0\0\0", 8)},
      {"minus one", "PRICE", 8, {"", "", -1.0}, -1, 0, std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {"numeric successor carries", "PRICE", 8, {"", "", -1.0}, -1, 1, std::string("\x40\x10\0\0\0\0\0\0", 8)},
      {"numeric successor", "PRICE", 8, {"", "", 1.0}, -1, 1, std::string("\xBF\xF0\0\0\0\0\0\x01", 8)},
  };
  for (const Case& c : cases) {
    // Each case has its own expression and key length, hence a fresh index each time.
    OpenNew(c.expression, c.keyLength);
    EXPECT_EQ(MakeKey(c.record, c.count, c.mode), c.expected) << c.label;
  }
}

// ---- Seeks -------------------------------------------------------------------------

TEST_F(CdxTagTest, SeeksInEveryModeWithWholeAndPartialKeys) {
  OpenNew("NAME+CODE", 14);
  // Chosen for the borders of comparison: equal keys under several records, names that are
  // prefixes of others, a blank inside a name, an empty name and a byte above 0x7F, which has to
  // sort last and not as a negative char.
  const Record records[] = {
      {"AB", "1", 0},  {"AB", "2", 0},  {"ABC", "1", 0}, {"AB D", "1", 0}, {"AA", "9", 0},
      {"B", "1", 0},   {"AB", "1", 0},  {"", "", 0},     {"\xDC", "x", 0}, {"AB", "2", 0},
  };
  for (uint32_t i = 0; i < std::size(records); ++i) ASSERT_EQ(Add(records[i], i), 1) << LastText();
  // Key order: "" (7), AA 9 (4), AB 1 (0, 6), AB 2 (1, 9), AB D (3), ABC (2), B (5), Ü (8).
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{8, 5, 1, 7, 2, 10, 4, 3, 6, 9}));
  struct Case {
    const char* label;
    // Equality cases leave `high` empty, as mode 0 does not use it.
    Record low, high;
    int32_t count, mode;
    // Indexes as passed to Add, in key order; records with equal keys follow in order of record
    // number, as 0 and 6 do for AB 1.
    std::vector<uint32_t> expected;
  } cases[] = {
      {"equal whole key", {"AB", "1", 0}, {}, -1, 0, {0, 6}},
      {"equal on the first column only", {"AB", "", 0}, {}, 1, 0, {0, 6, 1, 9}},
      {"equal on a first column that is a prefix of others", {"A", "", 0}, {}, 1, 0, {}},
      {"equal on the empty name", {"", "", 0}, {}, 1, 0, {7}},
      {"above low, below high", {"AA", "", 0}, {"ABC", "", 0}, 1, 1, {0, 6, 1, 9, 3}},
      {"above low, up to high", {"AA", "", 0}, {"ABC", "", 0}, 1, 2, {0, 6, 1, 9, 3, 2}},
      {"from low, below high", {"AA", "", 0}, {"ABC", "", 0}, 1, 3, {4, 0, 6, 1, 9, 3}},
      {"from low, up to high", {"AA", "", 0}, {"ABC", "", 0}, 1, 4, {4, 0, 6, 1, 9, 3, 2}},
      {"whole keys up to high", {"AB", "1", 0}, {"AB", "2", 0}, -1, 4, {0, 6, 1, 9}},
      {"whole keys above low", {"AB", "1", 0}, {"AB", "2", 0}, -1, 2, {1, 9}},
      {"high below low: nothing", {"B", "", 0}, {"AA", "", 0}, 1, 4, {}},
      {"below the empty key: nothing", {"", "", 0}, {"", "", 0}, 1, 3, {}},
      {"up to the last key", {"B", "", 0}, {"\xDC", "", 0}, 1, 4, {5, 8}},
      {"above the last key: nothing", {"\xDC", "x", 0}, {"\xDC", "x", 0}, -1, 2, {}},
  };
  // With count 1 a bound covers every CODE of a name. Above AA therefore starts at the successor
  // of AA and skips AA 9, while up to ABC still takes in ABC 1. AB D falls inside the range
  // because a blank sorts before C. Equality on A finds nothing, since the padded name differs
  // from AB at its second byte.
  for (const Case& c : cases) EXPECT_EQ(Seek(c.low, c.high, c.count, c.mode), c.expected) << c.label;
}

TEST_F(CdxTagTest, KeysEndingInFFAreFoundByEqualityAndAboveSeeks) {
  // Keys of the full 4 bytes ending in 0xFF are the hard case for an upper limit: the successor of
  // AB FF FF is AC, itself a key here, and FF FF FF FF has no successor at all.
  OpenNew("CODE", 4);
  const Record records[] = {{"", "AB\xFF\xFF", 0}, {"", "AB\xFF\xFE", 0}, {"", "AC", 0},
                            {"", "\xFF\xFF\xFF\xFF", 0}, {"", "AB\xFF\xFF", 0}};
  for (uint32_t i = 0; i < std::size(records); ++i) ASSERT_EQ(Add(records[i], i), 1) << LastText();
  // The scan must stop before AC, which equals the limit, and still list both records of the key.
  EXPECT_EQ(Seek(records[0], {}, -1, 0), (std::vector<uint32_t>{0, 4}));
  // No upper limit exists for this key, so the scan ends with the tree.
  EXPECT_EQ(Seek(records[3], {}, -1, 0), (std::vector<uint32_t>{3}));
  // Above AB\xFF\xFE, up to \xFF\xFF\xFF\xFF.
  EXPECT_EQ(Seek(records[1], records[3], -1, 2), (std::vector<uint32_t>{0, 4, 2, 3}));
  // Above AB\xFF\xFF: AC and the all-0xFF key.
  EXPECT_EQ(Seek(records[0], records[3], -1, 2), (std::vector<uint32_t>{2, 3}));
  // Nothing lies above the all-0xFF key.
  EXPECT_EQ(Seek(records[3], records[3], -1, 2), (std::vector<uint32_t>{}));
}

TEST_F(CdxTagTest, NumericSeeksOrderNegativesBelowZero) {
  // Repeated values, both signs and fractions check the byte order of numeric keys through a real
  // tree, where the MakeKey test looks at single keys.
  OpenNew("PRICE", 8);
  const double prices[] = {1.0, -2.5, 0.0, 100.0, -0.01, 0.5, -100.0, 0.0, 256.0, -2.5};
  for (uint32_t i = 0; i < std::size(prices); ++i) ASSERT_EQ(Add({"", "", prices[i]}, i), 1) << LastText();
  // By value: -100 (7), -2.5 (2, 10), -0.01 (5), 0 (3, 8), 0.5 (6), 1 (1), 100 (4), 256 (9).
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{7, 2, 10, 5, 3, 8, 6, 1, 4, 9}));
  EXPECT_EQ(Seek({"", "", 0.0}, {}, -1, 0), (std::vector<uint32_t>{2, 7}));
  EXPECT_EQ(Seek({"", "", -2.5}, {}, -1, 0), (std::vector<uint32_t>{1, 9}));
  EXPECT_EQ(Seek({"", "", 256.0}, {}, -1, 0), (std::vector<uint32_t>{8}));
  EXPECT_EQ(Seek({"", "", 3.0}, {}, -1, 0), (std::vector<uint32_t>{}));
  // Both ends excluded leaves -0.01 and the two zeros. Mode 4 on the same bounds adds both records
  // of -2.5 and the one of 0.5.
  EXPECT_EQ(Seek({"", "", -2.5}, {"", "", 0.5}, -1, 1), (std::vector<uint32_t>{4, 2, 7}));
  EXPECT_EQ(Seek({"", "", -2.5}, {"", "", 0.5}, -1, 4), (std::vector<uint32_t>{1, 9, 4, 2, 7, 5}));
  EXPECT_EQ(Seek({"", "", -1000.0}, {"", "", 0.0}, -1, 3), (std::vector<uint32_t>{6, 1, 9, 4}));
  CheckFile(0x00);
}

// ---- Key changes -----------------------------------------------------------------

TEST_F(CdxTagTest, UpdateRecordMovesTheKeyAndLeavesAnUnchangedKeyAlone) {
  OpenNew("NAME", 10);
  // 7 and 200 have no common factor, so i * 7 % 200 gives each name from N1000 to N1199 once, in
  // scattered order. Index 1 gets N1007 and index 2 gets N1014.
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(Add({"N" + std::to_string(1000 + (i * 7) % 200), "", 0}, i), 1);
  // Image of the flushed file, compared below byte for byte to show that an update without a key
  // change writes nothing.
  const std::string before = cdxcheck::ReadFile(mPath);
  {
    // Another column changed, the key did not: nothing is touched.
    auto oldRow = RowOf({"N1007", "AAAA", 1.0});
    auto newRow = RowOf({"N1007", "BBBB", 2.0});
    int changed = 0;
    ASSERT_EQ(Raised([&] { changed = mTag->UpdateRecord(oldRow->data(), newRow->data(), 1); }), 0u);
    // An unchanged key still counts as success, so the answer is 1 here as well as for a real
    // move.
    EXPECT_EQ(changed, 1);
    // Neither the list of changed pages nor any buffer may show a change, or the Flush below would
    // have something to write.
    EXPECT_EQ(mTag->mDirtyHead, nullptr);
    for (const TavCdxBuffer& b : mTag->mBuffers) EXPECT_EQ(b.mState, kTavCdxClean);
    ASSERT_EQ(Raised([&] { mTag->Flush(); }), 0u);
    EXPECT_EQ(cdxcheck::ReadFile(mPath), before);
  }
  {
    auto oldRow = RowOf({"N1007", "", 0});
    // ZZZ sorts behind every N key, so the entry has to leave its place and go in at the end of
    // the tree.
    auto newRow = RowOf({"ZZZ", "", 0});
    int changed = 0;
    ASSERT_EQ(Raised([&] { changed = mTag->UpdateRecord(oldRow->data(), newRow->data(), 1); }), 0u) << LastText();
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(Raised([&] { mTag->Flush(); }), 0u);
  }
  EXPECT_EQ(Seek({"N1007", "", 0}, {}, -1, 0), (std::vector<uint32_t>{}));
  EXPECT_EQ(Seek({"ZZZ", "", 0}, {}, -1, 0), (std::vector<uint32_t>{1}));
  CheckFile(' ');
  // A record that is not under its old key.
  auto oldRow = RowOf({"NOPE", "", 0});
  // Index 2 is stored under N1014, so the old key NOPE cannot lead to it and the update must raise
  // instead of adding the new key alone.
  auto newRow = RowOf({"N1008", "", 0});
  EXPECT_EQ(Raised([&] { mTag->UpdateRecord(oldRow->data(), newRow->data(), 2); }), kTavDriverDiag);
  EXPECT_EQ(LastText(), "Record not in index : " + mPath);
  // Drops what the failed update may have left in the cache, so that none of it reaches the file.
  Raised([&] { mTag->Discard(); });
}

TEST_F(CdxTagTest, ASharedReaderSeesEveryInsertOfAnotherHandle) {
  // The file is written once and then opened twice; OpenBytes would rewrite it for each handle.
  WriteFile(NewIndexFile("NAME", 10, false));
  std::unique_ptr<CTavCdxTag> writer, reader;
  ASSERT_NO_FATAL_FAILURE(OpenShared(&writer));
  ASSERT_NO_FATAL_FAILURE(OpenShared(&reader));
  auto seek = [&](CTavCdxTag& tag, const std::string& name) { return SeekName(tag, name); };
  for (uint32_t i = 0; i < 400; ++i) {
    // 13 and 400 share no factor, so K0 to K399 each appear once and the inserts land all over the
    // tree, splitting pages the reader has cached.
    const std::string name = "K" + std::to_string((i * 13) % 400);
    auto row = RowOf({name, "", 0});
    // A change runs as Lock, AddRecord, Flush. After the Flush the reader can seek at once with no
    // other unlocking step, and the next round locks again.
    ASSERT_EQ(writer->Lock(), 1);
    ASSERT_EQ(Raised([&] { writer->AddRecord(row->data(), i); }), 0u) << LastText();
    ASSERT_EQ(Raised([&] { writer->Flush(); }), 0u) << LastText();
    // The reader's cache is warm from its last seek; the counter tells it
    // the pages changed.
    ASSERT_EQ(seek(*reader, name), (std::vector<uint32_t>{i})) << "insert " << i;
    // K0 is the lowest key, so this looks down the left edge of the tree, away from where most
    // inserts go.
    if (i % 50 == 0) {
      ASSERT_EQ(seek(*reader, "K0"), (std::vector<uint32_t>{0}));
    }
  }
  // A seek by the handle that holds the lock reads its own changed pages.
  auto row = RowOf({"NEW", "", 0});
  // No Flush comes before the next seek: the new key exists only in the writer's own pages, and
  // the writer must find it there.
  ASSERT_EQ(writer->Lock(), 1);
  ASSERT_EQ(Raised([&] { writer->AddRecord(row->data(), 500); }), 0u);
  EXPECT_EQ(seek(*writer, "NEW"), (std::vector<uint32_t>{500}));
  ASSERT_EQ(Raised([&] { writer->Flush(); }), 0u);
  EXPECT_EQ(seek(*reader, "NEW"), (std::vector<uint32_t>{500}));
  // Both handles are closed before the file is checked.
  writer.reset();
  reader.reset();
  CheckFile(' ');
}

namespace {
// Calls of mReadHook, one per page read from the file. A test sets it to 0 just before the seek it
// measures.
int gPageReads = 0;
void CountRead(CTavCdxTag*) { ++gPageReads; }
}  // namespace

TEST_F(CdxTagTest, AWarmSharedReaderAnswersFromItsCacheUntilTheCounterMoves) {
  WriteFile(NewIndexFile("NAME", 10, false));
  std::unique_ptr<CTavCdxTag> writer, reader;
  ASSERT_NO_FATAL_FAILURE(OpenShared(&writer));
  ASSERT_NO_FATAL_FAILURE(OpenShared(&reader));
  // Runs `body` as one complete change: lock, change, flush. The lock comes first, since the pages
  // must not move under the writer while it changes them.
  auto change = [&](auto&& body) {
    ASSERT_EQ(writer->Lock(), 1);
    ASSERT_EQ(Raised(body), 0u) << LastText();
    ASSERT_EQ(Raised([&] { writer->Flush(); }), 0u) << LastText();
  };
  // Enough keys for a tree of several leaves.
  change([&] {
    // The row made by RowOf lives until the end of the whole expression, so its pointers hold
    // throughout the AddRecord call. Names run from K1000 to K1299 for indexes 0 to 299, so K1050
    // is index 50.
    for (uint32_t i = 0; i < 300; ++i) writer->AddRecord(RowOf({"K" + std::to_string(1000 + i), "", 0})->data(), i);
  });
  // This seek fills the reader's cache; the same seek is then counted.
  ASSERT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{50}));
  reader->mReadHook = CountRead;
  gPageReads = 0;
  ASSERT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{50}));
  EXPECT_EQ(gPageReads, 0) << "a warm seek reads no page";
  // A change under way, nothing of it written: the warm reader needs no
  // lock (a lock it tried would time out at once) and sees the state
  // before the change.
  ASSERT_EQ(reader->mFile->SetLockTimeout(0), 1);
  ASSERT_EQ(writer->Lock(), 1);
  ASSERT_EQ(Raised([&] { writer->AddRecord(RowOf({"K1050", "", 0})->data(), 400); }), 0u) << LastText();
  // The second K1050 is still in the writer's cache alone, so the reader has to answer with index
  // 50 and without 400.
  EXPECT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{50}));
  ASSERT_EQ(Raised([&] { writer->Flush(); }), 0u) << LastText();
  // Written: the counter moved, every page of the cache is stale although
  // all of the path is cached.
  gPageReads = 0;
  EXPECT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{50, 400}));
  EXPECT_GT(gPageReads, 0);
  // A key moved within the cached leaf, then a key added past the old end
  // of file: each seen at once.
  change([&] {
    // K1051 already belongs to index 51, so after the move it has two records, 50 and 51, and
    // K1050 keeps just 400.
    writer->UpdateRecord(RowOf({"K1050", "", 0})->data(), RowOf({"K1051", "", 0})->data(), 50);
  });
  EXPECT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{400}));
  EXPECT_EQ(SeekName(*reader, "K1051"), (std::vector<uint32_t>{50, 51}));
  const int64_t before = std::filesystem::file_size(mPath);
  change([&] {
    // K1300 to K1599 all sort behind the existing keys, so the tree grows at its right edge onto
    // pages beyond the size the reader knew.
    for (uint32_t i = 300; i < 600; ++i) writer->AddRecord(RowOf({"K" + std::to_string(1000 + i), "", 0})->data(), i);
  });
  ASSERT_GT(int64_t(std::filesystem::file_size(mPath)), before);
  EXPECT_EQ(SeekName(*reader, "K1599"), (std::vector<uint32_t>{599}));
  EXPECT_EQ(SeekName(*reader, "K1050"), (std::vector<uint32_t>{400}));
  reader->mReadHook = nullptr;
  writer.reset();
  reader.reset();
  CheckFile(' ');
}

// What a shared seek reads from the file: a warm seek only the counter; one
// whose leaf is not cached the counter once, under the lock, and its page
// (with the counter after it), never the counter before the lock as well.
TEST_F(CdxTagTest, ASharedSeekReadsTheCounterOnceWhetherOrNotItsPathIsCached) {
  using tavtest::ReadCalls;
  // A negative answer means the system offers no read counts, and the test is skipped instead of
  // failing.
  if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  WriteFile(NewIndexFile("NAME", 10, false));
  std::unique_ptr<CTavCdxTag> writer, reader;
  ASSERT_NO_FATAL_FAILURE(OpenShared(&writer));
  ASSERT_NO_FATAL_FAILURE(OpenShared(&reader));
  ASSERT_EQ(writer->Lock(), 1);
  ASSERT_EQ(Raised([&] {
              for (uint32_t i = 0; i < 300; ++i)
                writer->AddRecord(RowOf({"K" + std::to_string(1000 + i), "", 0})->data(), i);
            }),
            0u)
      << LastText();
  ASSERT_EQ(Raised([&] { writer->Flush(); }), 0u) << LastText();
  // Brings the path to the first key into the reader's cache, so that the same key is the warm
  // case below.
  ASSERT_EQ(SeekName(*reader, "K1000"), (std::vector<uint32_t>{0}));
  // Taking a count costs read calls itself; this share is subtracted so that only those of the
  // seek remain.
  const int64_t overhead = tavtest::ReadCallsOverhead();
  // Read calls made by one seek: the difference between two counts less the overhead. The seek
  // must also find its record, so a low figure cannot come from a seek that gave up.
  auto readsOf = [&](const std::string& name, uint32_t recno) {
    const int64_t before = ReadCalls();
    EXPECT_EQ(SeekName(*reader, name), (std::vector<uint32_t>{recno}));
    return ReadCalls() - before - overhead;
  };
  reader->mReadHook = CountRead;
  gPageReads = 0;
  EXPECT_EQ(readsOf("K1000", 0), 1) << "a warm seek reads the counter alone";
  EXPECT_EQ(gPageReads, 0);
  // The last key lies in another leaf than the first.
  const int64_t cold = readsOf("K1299", 299);
  EXPECT_GT(gPageReads, 0);
  // One read of the counter under the lock, then two per page: with a single leaf read the seek
  // makes 3 calls, and an extra look at the counter before the lock would make it 4.
  EXPECT_EQ(cold, 1 + 2 * int64_t(gPageReads)) << "the counter under the lock, then each page and the counter";
  reader->mReadHook = nullptr;
}

TEST_F(CdxTagTest, AUniqueTagRefusesASecondEqualKey) {
  OpenNew("CODE", 4, true);
  ASSERT_EQ(Add({"", "K1", 0}, 0), 1);
  ASSERT_EQ(Add({"", "K2", 0}, 1), 1);
  auto row = RowOf({"", "K1", 0});
  // Called directly and not through Add, to compare the raised code itself.
  EXPECT_EQ(Raised([&] { mTag->AddRecord(row->data(), 2); }), kUniqueViolation);
  // The refused insert is discarded, and the walk then has to show the two earlier keys and no
  // trace of record 3.
  Raised([&] { mTag->Discard(); });
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{1, 2}));
}

namespace {

// Plays a writer of another process: raises the file's change counter behind
// the reader's back after each page it reads, while gDisturbances lasts.
int gDisturbances = 0;
void DisturbRead(CTavCdxTag* tag) {
  if (gDisturbances <= 0) return;
  --gDisturbances;
  uint8_t word[4];
  CTavFile* file = tag->mFile;
  int32_t position = 0;
  // The hook works on the tag's own file handle in the middle of a read, so it notes the position
  // here and restores it at the end; otherwise the tag would carry on from behind the counter.
  file->Position(&position);
  file->Seek(kTavCdxHdrCounter);
  file->Read(word, 4);
  // The counter is stored high byte first. Raising it by one is enough, as the reader compares it
  // with the value it saw before.
  TavCdxPut32BE(word, TavCdxGet32BE(word) + 1);
  // Reading the word moved the position 4 bytes on, so it must be set again before writing.
  file->Seek(kTavCdxHdrCounter);
  file->Write(word, 4);
  file->Seek(position);
}

}  // namespace

TEST_F(CdxTagTest, SeeksDisturbedOnEveryAttemptGiveUpAsBusy) {
  OpenNew("NAME", 10);
  // Three keys stay in one leaf that is also the root. Each attempt reads a single page, so one
  // disturbance spoils exactly one attempt.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Add({"N" + std::to_string(i), "", 0}, i), 1);
  // The argument is read in full before OpenBytes rewrites the file, so the same index comes back,
  // now in shared mode, where the counter matters.
  ASSERT_EQ(OpenBytes(foxtest::ReadAll(mPath), kTavCdxOpenShared), 0u) << LastText();
  mTag->mReadHook = DisturbRead;
  auto row = RowOf({"N1", "", 0});
  // 99 disturbed attempts: the 100th finds the record.
  gDisturbances = 99;
  EXPECT_EQ(Seek({"N1", "", 0}, {"N1", "", 0}, -1, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(gDisturbances, 0);
  // Every one of the 100 disturbed: the reader gives up. (A warm cache reads
  // no page, so it starts cold, as after another writer's change.)
  mTag->Invalidate();
  gDisturbances = 100;
  mArea.Clear();
  EXPECT_EQ(Raised([&] { mTag->Seek(row->data(), row->data(), -1, 0, &mList); }), kTavDriverDiag);
  EXPECT_EQ(LastText(), "Index file busy : " + mPath);
  EXPECT_EQ(gDisturbances, 0);
  // The list must not keep records gathered by an attempt whose pages turned out to be stale.
  EXPECT_TRUE(Listed().empty()) << "a disturbed attempt leaves nothing behind";
  gDisturbances = 0;
  mTag->mReadHook = nullptr;
}

TEST_F(CdxTagTest, AFatalFileRefusesEveryOperation) {
  OpenNew("NAME", 10);
  ASSERT_EQ(Add({"A", "", 0}, 0), 1);
  // Sets the flag by hand on the owner, where the operations look for it, to avoid having to
  // provoke a real write failure.
  mTag->mOwner->mStatus |= kTavCdxFatal;
  auto row = RowOf({"B", "", 0});
  // An empty list is enough, as Rebuild has to refuse before it looks at any row.
  auto rows = KeyRows({}, 10);
  // A refusal answering 0 would pass for "no rows" or "nothing to do" and
  // let the table change records without their keys: each one raises.
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"AddRecord", [&] { mTag->AddRecord(row->data(), 1); }},
      {"UpdateRecord", [&] { mTag->UpdateRecord(row->data(), row->data(), 0); }},
      {"Seek", [&] { mTag->Seek(row->data(), row->data(), -1, 0, &mList); }},
      {"Lock", [&] { mTag->Lock(); }},
      {"Rebuild", [&] { mTag->Rebuild(*rows); }},
      {"GetKeyExpr", [&] { mTag->GetKeyExpr(); }},
      {"Reset", [&] { mTag->Reset(); }},
  };
  for (const auto& c : cases) {
    // Each operation has to leave its own message, so the one before it is cleared.
    mArea.Clear();
    EXPECT_EQ(Raised(c.run), kTavDriverDiag) << c.name;
    EXPECT_EQ(LastText(), "Previous fatal error on : " + mPath) << c.name;
  }
  // The walk needs a usable tag again. It then shows that neither the refused insert nor the
  // refused reset touched the single key.
  mTag->mOwner->mStatus &= ~kTavCdxFatal;
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{1})) << "nothing was changed";
}

// ---- Reset and bulk build -----------------------------------------------------------

TEST_F(CdxTagTest, BuildOfASingleLeafKeepsTheThreePageFileWithTheBulkWidths) {
  OpenNew("NAME", 10);
  // Rebuild follows a Reset, which empties the tree and leaves a bare root leaf to be filled.
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  // Keys are in order while the record numbers 3, 1, 2 are not, so the walk at the end shows that
  // the build keeps key order.
  auto rows = KeyRows({{"ABC", 3}, {"ABD", 1}, {"ABDE", 2}}, 10);
  int built = 0;
  ASSERT_EQ(Raised([&] { built = mTag->Rebuild(*rows); }), 0u) << LastText();
  EXPECT_EQ(built, 1);
  const std::string f = cdxcheck::ReadFile(mPath);
  ASSERT_EQ(f.size(), 1536u);
  EXPECT_EQ(cdxcheck::Get32(f, 0), 1024u);
  EXPECT_EQ(cdxcheck::Get16(f, 1024), 3u) << "the root is the only leaf";
  EXPECT_EQ(cdxcheck::Get16(f, 1026), 3u);
  // The expected widths come from the same function for 3 keys of length 10, so the test follows
  // the layout rule instead of repeating its numbers.
  const TavCdxLeafLayout layout = TavCdxBulkLayout(3, 10);
  EXPECT_EQ(int(uint8_t(f[1044])), layout.mRecBits);
  EXPECT_EQ(int(uint8_t(f[1045])), layout.mDupBits);
  EXPECT_EQ(int(uint8_t(f[1046])), layout.mTrailBits);
  EXPECT_EQ(int(uint8_t(f[1047])), layout.mEntryBytes);
  // ABC, D, E at the page end, as in the format's compression example.
  EXPECT_EQ(f.substr(1024 + 509, 3), "ABC");
  EXPECT_EQ(f[1024 + 508], 'D');
  EXPECT_EQ(f[1024 + 507], 'E');
  // Free space is 488 less three entries and the 5 key bytes stored; blanks at the end of a key
  // take no bytes.
  EXPECT_EQ(cdxcheck::Get16(f, 1036), uint32_t(488 - 3 * layout.mEntryBytes - 5));
  CheckFile(' ');
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(CdxTagTest, AnEmptyBuildGivesAnEmptyRootLeafWithTheWidthsForNoKeys) {
  OpenNew("NAME", 10);
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  auto rows = KeyRows({}, 10);
  ASSERT_EQ(Raised([&] { mTag->Rebuild(*rows); }), 0u) << LastText();
  const std::string f = cdxcheck::ReadFile(mPath);
  // No page is added for zero rows: header, expression and the root leaf remain, with all 488
  // bytes of the leaf free.
  ASSERT_EQ(f.size(), 1536u);
  EXPECT_EQ(cdxcheck::Get16(f, 1024), 3u);
  EXPECT_EQ(cdxcheck::Get16(f, 1026), 0u);
  EXPECT_EQ(cdxcheck::Get16(f, 1036), 488u);
  EXPECT_EQ(int(uint8_t(f[1044])), TavCdxBulkLayout(0, 10).mRecBits);
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{}));
}

// One bulk build of random keys. keyLength also decides how keys are made and which column a seek
// fills, and `rows` also seeds the generator, so changing either gives other data.
struct BuildCase {
  const char* label;
  const char* expression;
  int32_t keyLength;
  int rows;
  bool numeric;
  int levels;  // nodes from the root to a leaf
};

// The levels of the tree whose root is at 1024, down its leftmost path.
int Levels(const std::string& f, int32_t keyLength) {
  int levels = 1;
  uint32_t page = 1024;
  // Goes down until a page has the leaf bit. The limit of 40 ends the loop even if damaged links
  // lead in a circle.
  while (levels < 40 && !(cdxcheck::Get16(f, page) & 2)) {
    // An interior entry is the key, a 4-byte record number and a 4-byte child offset with the high
    // byte first. The first entry starts at 12, so with a key length of 10 its child offset is at
    // 26.
    page = cdxcheck::Get32BE(f, page + 12 + uint32_t(keyLength) + 4);
    ++levels;
  }
  return levels;
}

TEST_F(CdxTagTest, BuildsOfManyKeysWalkSeekAndAcceptInsertsAfterwards) {
  const BuildCase cases[] = {
      {"one interior level", "NAME", 10, 600, false, 2},
      {"short keys, many duplicates", "CODE", 4, 30000, false, 3},
      {"long keys: the root moves twice", "NAME+CODE", 14, 60000, false, 4},
      {"numbers", "PRICE", 8, 20000, true, 3},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.label);
    OpenNew(c.expression, c.keyLength, false, 4);  // a tail of 4 old pages
    ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
    // Seeded with the row count, so every run builds the same tree and the expected number of
    // levels holds.
    std::mt19937 random(uint32_t(c.rows));
    std::vector<std::pair<std::string, uint32_t>> rows;
    std::vector<double> numbers;
    std::vector<std::pair<double, uint32_t>> byNumber;
    for (int i = 0; i < c.rows; ++i) {
      if (c.numeric) {
        // Quarter steps from -2500 to 2500, which a double holds exactly, so the equality test on
        // numbers further down is reliable. Some of the 20000 rows share a value.
        byNumber.push_back({double(int(random() % 20001) - 10000) / 4.0, uint32_t(i + 1)});
      } else {
        std::string key;
        const int length = 1 + int(random() % uint32_t(c.keyLength));
        // The 14-byte keys use three letters, which gives long shared beginnings and many equal
        // short keys; the others use all 26.
        for (int k = 0; k < length; ++k) key += char('A' + random() % (c.keyLength == 14 ? 3 : 26));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        rows.push_back({key, uint32_t(i + 1)});
      }
    }
    if (c.numeric) {
      // Pairs compare by number first and record number second, which is the order the build
      // demands of equal keys.
      std::sort(byNumber.begin(), byNumber.end());
      for (const auto& [v, r] : byNumber) {
        rows.push_back({"", r});
        numbers.push_back(v);
      }
    } else {
      // Sorted on the padded key, then the record number.
      auto padded = [&](const std::string& k) { return k + std::string(size_t(c.keyLength) - k.size(), ' '); };
      std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const std::string pa = padded(a.first), pb = padded(b.first);
        // Comparing padded keys matches the order in the tree, where a short key counts as filled
        // with blanks. Among equal keys the lower record number comes first.
        return pa != pb ? pa < pb : a.second < b.second;
      });
    }
    auto list = KeyRows(rows, c.keyLength, c.numeric ? &numbers : nullptr);
    int built = 0;
    ASSERT_EQ(Raised([&] { built = mTag->Rebuild(*list); }), 0u) << LastText();
    ASSERT_EQ(built, 1);
    std::vector<uint32_t> expected;
    for (const auto& r : rows) expected.push_back(r.second);
    EXPECT_EQ(WalkOrder(), expected);
    // The checks below follow page offsets found in the file, which means nothing when the
    // structure is already broken, so the loop moves on to the next case.
    if (!CheckFile(c.numeric ? 0x00 : ' ')) continue;
    const std::string f = cdxcheck::ReadFile(mPath);
    EXPECT_EQ(cdxcheck::Get32(f, 0), 1024u) << "the root keeps its page";
    // 1 is the root bit without the leaf bit: the tree grew, yet the root stayed at 1024, so the
    // header did not have to change.
    EXPECT_EQ(cdxcheck::Get16(f, 1024), 1u) << "the root is interior";
    EXPECT_EQ(Levels(f, c.keyLength), c.levels);
    // Equality seeks find every record of a key, in record order.
    for (size_t i = 0; i < rows.size(); i += 997) {
      Record r;
      if (c.numeric) {
        r.price = numbers[i];
      } else if (c.keyLength == 14) {
        // Splits the built key back into columns: the first 10 bytes are NAME and the rest CODE. A
        // key of 10 bytes or fewer has an empty CODE.
        r.name = rows[i].first.substr(0, std::min<size_t>(10, rows[i].first.size()));
        r.code = rows[i].first.size() > 10 ? rows[i].first.substr(10) : "";
      } else {
        (c.keyLength == 4 ? r.code : r.name) = rows[i].first;
      }
      std::vector<uint32_t> same;
      for (size_t j = 0; j < rows.size(); ++j)
        if (c.numeric ? numbers[j] == numbers[i] : rows[j].first == rows[i].first) same.push_back(rows[j].second - 1);
      ASSERT_EQ(Seek(r, r, -1, 0), same) << "row " << i;
    }
    // Inserts after the build go where they belong.
    for (uint32_t i = 0; i < 50; ++i) {
      // One record that suits all the expressions: AB for the character keys, prices from -25 to
      // 24 for the numeric one. The indexes start at the row count, so no record number is used
      // twice.
      Record r{"AB", "AB", double(i) - 25.0};
      ASSERT_EQ(Add(r, uint32_t(c.rows) + i), 1) << LastText();
    }
    EXPECT_EQ(WalkOrder().size(), size_t(c.rows) + 50);
    CheckFile(c.numeric ? 0x00 : ' ');
    // Opens the file afresh, so that the second count comes from what was written and not from the
    // old cache.
    OpenBytes(cdxcheck::ReadFile(mPath));
    EXPECT_EQ(WalkOrder().size(), size_t(c.rows) + 50);
  }
}

TEST_F(CdxTagTest, BuildWidensRecordNumbersAboveTheKeyCount) {
  OpenNew("NAME", 10);
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u);
  // The widths cannot follow from the number of keys alone: there are three, but 16777300 is above
  // 2^24 (16777216) and needs 25 bits. With fewer the stored number would be cut off.
  auto rows = KeyRows({{"A", 70000}, {"B", 5}, {"C", 16777300}}, 10);
  ASSERT_EQ(Raised([&] { mTag->Rebuild(*rows); }), 0u) << LastText();
  const std::string f = cdxcheck::ReadFile(mPath);
  EXPECT_GE(int(uint8_t(f[1044])), 25) << "record-number bits";
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{70000, 5, 16777300}));
  CheckFile(' ');
}

TEST_F(CdxTagTest, BuildRefusesRowsOutOfOrderAndATagThatIsNotEmpty) {
  OpenNew("NAME", 10);
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u);
  auto unsorted = KeyRows({{"B", 1}, {"A", 2}}, 10);
  // B before A breaks the order the build relies on to share leading bytes and fill pages from
  // left to right, so it raises instead of writing a tree that seeks could not search.
  EXPECT_EQ(Raised([&] { mTag->Build(*unsorted); }), kTavErrBadArguments);
  OpenNew("NAME", 10);
  ASSERT_EQ(Add({"A", "", 0}, 0), 1);
  auto rows = KeyRows({{"B", 1}}, 10);
  // This tag was not reset and holds a key. Building over it would lose that key, so Build
  // refuses, and the walk below still finds it.
  EXPECT_EQ(Raised([&] { mTag->Build(*rows); }), kTavErrBadArguments);
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{1}));
}

TEST_F(CdxTagTest, ResetOfAStandAloneIndexLeavesTheCreationLayout) {
  OpenNew("NAME", 10, false, 2);
  // Enough keys to split the root, so that Reset has a real tree to take down and pages to give
  // back.
  for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(Add({"K" + std::to_string(i), "", 0}, i), 1) << LastText();
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  const std::string f = cdxcheck::ReadFile(mPath);
  EXPECT_EQ(cdxcheck::Get32(f, 0), 1024u);
  EXPECT_EQ(cdxcheck::Get32(f, 4), 0u);
  EXPECT_EQ(cdxcheck::Get32BE(f, 8), 0u);
  EXPECT_EQ(cdxcheck::Get16(f, 1024), 3u);
  EXPECT_EQ(cdxcheck::Get16(f, 1026), 0u);
  EXPECT_EQ(cdxcheck::Get16(f, 1036), 488u);
  // The end of file moves back to the three pages of a new index, and everything behind them
  // counts as old tail.
  EXPECT_EQ(mTag->mEndOfFile, 1536u);
  // The flag tells a second Reset that the work is done; Rebuild clears it.
  EXPECT_NE(mTag->mStatus & kTavCdxResetDone, 0);
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{}));
  // A second reset before the rebuild has nothing to do.
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u);
  auto rows = KeyRows({{"X", 7}}, 10);
  ASSERT_EQ(Raised([&] { mTag->Rebuild(*rows); }), 0u) << LastText();
  EXPECT_EQ(mTag->mStatus & kTavCdxResetDone, 0) << "the next PACK resets again";
  EXPECT_EQ(WalkOrder(), (std::vector<uint32_t>{7}));
  // The single key fits the root leaf at 1024, so the first page not used by the tree is the one
  // at 1536.
  EXPECT_EQ(cdxcheck::Get32(cdxcheck::ReadFile(mPath), 4), 1536u) << "the old tail heads the free list";
  CheckFile(' ');
  // Pages handed out after the rebuild come from the free list, never twice.
  for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(Add({"L" + std::to_string(i), "", 0}, i + 10), 1) << LastText();
  CheckFile(' ');
}

TEST_F(CdxTagTest, ResetAndRebuildOfAnUncompressedIndexFreeTheOldTail) {
  // Header (expression from offset 16), an empty root leaf at 512, and two
  // old pages.
  std::string f(4 * 512, '\0');
  Put32(f, 0, 512);
  Put32BE(f, 4, 0xFFFFFFFFu);
  Put16(f, 12, 10);
  std::memcpy(&f[16], "NAME", 4);
  Put16(f, 512, 3);
  // Sibling links are at offsets 4 and 8 of the page, as in a compact leaf; neither neighbour
  // exists.
  Put32(f, 516, 0xFFFFFFFFu);
  Put32(f, 520, 0xFFFFFFFFu);
  ASSERT_EQ(OpenBytes(f), 0u) << LastText();
  ASSERT_FALSE(mTag->IsCompact());
  ASSERT_EQ(Raised([&] { mTag->Reset(); }), 0u) << LastText();
  // Header and root leaf alone remain in use; the two old pages from 1024 on become the tail.
  EXPECT_EQ(mTag->mEndOfFile, 1024u);
  std::vector<std::pair<std::string, uint32_t>> rows;
  // Keys rise from P100 to P129 while record numbers fall from 30 to 1, so a walk in record order
  // could not pass for one in key order.
  for (int i = 0; i < 30; ++i) rows.push_back({"P" + std::to_string(100 + i), uint32_t(30 - i)});
  auto list = KeyRows(rows, 10);
  int built = 0;
  ASSERT_EQ(Raised([&] { built = mTag->Rebuild(*list); }), 0u) << LastText();
  ASSERT_EQ(built, 1);
  const std::string after = cdxcheck::ReadFile(mPath);
  ASSERT_EQ(after.size(), 2048u);
  // The free list runs from 1024 to 1536 and ends there with all ones. That it starts right behind
  // the root also shows that the 30 keys fit into the root leaf.
  EXPECT_EQ(cdxcheck::Get32(after, 4), 1024u);
  EXPECT_EQ(cdxcheck::Get32(after, 1024 + 4), 1536u) << "links of uncompressed free pages are at offset 4";
  EXPECT_EQ(cdxcheck::Get32(after, 1536 + 4), 0xFFFFFFFFu);
  std::vector<uint32_t> expected;
  for (const auto& r : rows) expected.push_back(r.second);
  EXPECT_EQ(WalkOrder(), expected);
  CheckFile(' ');
  // Pages for new keys come from the freed tail first.
  for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(Add({"Q" + std::to_string(i), "", 0}, 100 + i), 1) << LastText();
  // The size is unchanged, so the pages needed by the 40 new keys came out of the free list and
  // none was added at the end.
  EXPECT_EQ(cdxcheck::ReadFile(mPath).size(), 2048u);
  CheckFile(' ');
}

}  // namespace
