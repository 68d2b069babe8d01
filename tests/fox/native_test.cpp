// Tests of the FoxPro native statements: the tokenizer in-process, and PACK,
// CREATE CATALOG and CREATE SCHEMA through the client interface and tavfxp
// (files checked with the test-side readers, Debian's dbfread and the
// independent index checker), a driver killed during inserts included.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/native.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/values/char.h"
#include "tav/values/ident.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxclient.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/tagbuild.h"

namespace {

namespace fs = std::filesystem;
using foxclient::Client;
using foxclient::Holds;
using foxtest::Raised;

constexpr TavConditionCode kSyntax = 0x2A00;
// Different driver diagnostics share this code, so the tests tell them apart by a part of their
// text.
constexpr TavConditionCode kDriverDiag = 0xCF00;
constexpr TavConditionCode kPathNotFound = 0xB002;

// ---- Tokenizer ---------------------------------------------------------------

// The tokenizer posts its 5/6 into the thread's current area.
class FoxNativeTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(8);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
  }
  // Slot 1 is put back before mArea is destroyed, so the thread keeps no pointer to it.
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  CTavDDA mArea;
  void* mPrevious = nullptr;
};

// One table serves three routines: `answer` counts only for 's' and `out` only for 'w' and 'i'.
// When `code` is not 0, neither the results nor `end` are compared.
struct TokenCase {
  const char* name;
  char routine;  // 's' TavFoxSkipSpace, 'w' TavFoxReadWord, 'i' TavFoxReadIdent
  const char16_t* text;
  int32_t start;
  const char16_t* out;  // word or identifier read
  int32_t answer;       // of TavFoxSkipSpace
  int32_t end;          // position after the call
  TavConditionCode code;
};

// Positions count UTF-16 units from 0. In "A B=" with its quotes the closing quote is at 5, so
// reading ends at 6, before the x. The routines differ at the end of the text: TavFoxReadWord
// gives an empty word there, but TavFoxReadIdent raises a syntax error. Before another character,
// such as a point, TavFoxReadIdent gives an empty identifier and raises nothing, so its caller has
// to check for that.
const TokenCase kTokenCases[] = {
    {"SpaceSkipsBlanksTabsAndLineBreaks", 's', u" \t\r\nX", 0, nullptr, 1, 4, 0},
    {"SpaceAtAWordSkipsNothing", 's', u"X  ", 0, nullptr, 0, 0, 0},
    {"SpaceAtTheEndSkipsNothing", 's', u"AB", 2, nullptr, 0, 2, 0},
    {"SpaceFromTheMiddle", 's', u"A  B", 1, nullptr, 1, 3, 0},
    {"WordIsARunOfLetters", 'w', u"pack1", 0, u"pack", 0, 4, 0},
    {"WordMayBeEmpty", 'w', u".X", 0, u"", 0, 0, 0},
    {"WordAtTheEndIsEmpty", 'w', u"IN", 2, u"", 0, 2, 0},
    {"RegularIdentIsUpperCased", 'i', u"fox_1.s", 0, u"FOX_1", 0, 5, 0},
    {"RegularIdentEndsAtBlank", 'i', u"Ab c", 0, u"AB", 0, 2, 0},
    {"RegularIdentEmptyBeforeAnotherCharacter", 'i', u".S", 0, u"", 0, 0, 0},
    {"RegularIdentAtTheEndIsASyntaxError", 'i', u"FOX.", 4, nullptr, 0, 0, kSyntax},
    {"NonAsciiLettersBelongToTheIdent", 'i', u"caf\u00e9.x", 0, u"CAF\u00c9", 0, 4, 0},
    {"DelimitedIdentKeepsItsText", 'i', u"\"A B=\"x", 0, u"A B=", 0, 6, 0},
    {"DelimitedIdentFromTheMiddle", 'i', u"X.\"S\"", 2, u"S", 0, 5, 0},
    {"EmptyDelimitedIdentIsASyntaxError", 'i', u"\"\"", 0, nullptr, 0, 0, kSyntax},
    {"UnterminatedDelimitedIdentIsASyntaxError", 'i', u"\"ABC", 0, nullptr, 0, 0, kSyntax},
    {"LowerCaseInADelimitedIdentIs5_6", 'i', u"\"Ab\"", 0, nullptr, 0, 0, kDriverDiag},
};

TEST_F(FoxNativeTokenTest, TokenizerCases) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.name);
    const CTavUcStr text(c.text);
    int32_t position = c.start;
    // The start text differs from every expected one, so a routine that fails to write an empty
    // result is noticed. The -1 below does the same for `answer`, which is expected to be 0 or 1.
    CTavUcStr out("unchanged");
    int32_t answer = -1;
    const TavConditionCode code = Raised([&] {
      if (c.routine == 's')
        answer = TavFoxSkipSpace(text, &position);
      else if (c.routine == 'w')
        TavFoxReadWord(&out, text, &position);
      else
        TavFoxReadIdent(&out, text, &position);
    });
    EXPECT_EQ(code, c.code);
    // After a raised condition the position and the output are left unchecked; callers should not
    // count on either.
    if (c.code != 0) continue;
    EXPECT_EQ(position, c.end);
    if (c.routine == 's')
      EXPECT_EQ(answer, c.answer);
    else
      EXPECT_EQ(out.Compare(CTavUcStr(c.out)), 0) << foxclient::Narrow(out);
  }
}

TEST_F(FoxNativeTokenTest, LowerCaseDelimitedIdentPostsItsText) {
  int32_t position = 0;
  CTavUcStr out;
  ASSERT_EQ(Raised([&] { TavFoxReadIdent(&out, CTavUcStr("\"sChema\""), &position); }), kDriverDiag);
  ASSERT_GT(mArea.Count(), 0);
  bool found = false;
  // Every entry is searched, so the test does not depend on where in the area the text is posted.
  for (int32_t i = 0; i < mArea.Count(); ++i)
    if (const CTavUcStr* m = mArea.Message(i))
      found = found || foxclient::Narrow(*m).find("Delimited identifier must be in upper case") != std::string::npos;
  EXPECT_TRUE(found);
}

// ---- Through the client -----------------------------------------------------------

constexpr int kNameLength = 10;
// These widths describe the fields of the table file and also the columns from which the keys are
// built. The two have to agree, or the tags made by MakeTable would not fit the records.
constexpr int kCodeLength = 8;
const std::vector<foxtest::FieldSpec> kFields = {{"NAME", 'C', kNameLength, 0}, {"CODE", 'C', kCodeLength, 0}};

// A record written with two values in the braces is live; a third value of true marks it as
// deleted.
struct Rec {
  std::string name;
  std::string code;
  bool deleted = false;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  const size_t b = s.find_last_not_of(" \t\r");
  // A text of blanks alone has no first character to keep and gives an empty string. For " AB " a
  // is 1 and b is 2, so two characters are taken from position 1.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value of `key` in `section` of the INI text, "<none>" when absent.
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
  std::string current;
  size_t at = 0;
  while (at < ini.size()) {
    size_t end = ini.find('\n', at);
    // A last line without a line feed ends at the end of the text; `at` then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = ini.size();
    const std::string line = Trim(ini.substr(at, end - at));
    at = end + 1;
    if (!line.empty() && line[0] == '[') {
      // For "[Fox]" the bracket is found at 4, so three characters are taken from position 1.
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (current == section && eq != std::string::npos && Trim(line.substr(0, eq)) == key)
      return Trim(line.substr(eq + 1));
  }
  return "<none>";
}

// Adding n blanks first guarantees at least n characters to cut from: "C1" with n = 8 becomes C1
// and six blanks, and a longer text is shortened to n. Character fields come back padded like this
// from the table file and from a query.
std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// Adds to the client fixture a way to write table and index files directly, without the driver,
// and a check of what PACK leaves on disk. Tests usually make a table, run native statements
// through a Client and then read the files and TAV.INI themselves.
class FoxNativeTest : public foxclient::FoxClientTest {
 protected:
  void SetUp() override {
    foxclient::FoxClientTest::SetUp();
    mCharSet = TavFindCharSet("cp1252");
    // The columns are in the order of kFields, which is also the order in which MakeTable hands
    // over the texts of each record.
    foxtest::DefineCharColumns(&mColumns, mCharSet, {{"NAME", kNameLength}, {"CODE", kCodeLength}});
  }

  std::string IniPath() const { return mDir + "/TAV.INI"; }

  // Table `lower` in `dir` (the schema directory by default) with the
  // records; each of `tags` (an expression over NAME and CODE, also its tag
  // name) goes into the structural file, built from every record as CREATE
  // INDEX builds it (deleted ones included).
  void MakeTable(const std::string& lower, const std::vector<Rec>& records, const std::vector<std::string>& tags,
                 std::string dir = "") {
    // A default argument can not name a non-static member, so an empty string stands for the
    // schema directory.
    if (dir.empty()) dir = mSchemaDir;
    foxtest::DbfOptions options;
    // The table is marked as having a structural index only when a .cdx file is written below, so
    // that the two files agree.
    options.structural = !tags.empty();
    std::vector<std::string> raw;
    for (const Rec& r : records) raw.push_back(foxtest::DbfRecord(kFields, {r.name, r.code}, r.deleted));
    std::ofstream(dir + "/" + lower + ".dbf", std::ios::binary) << foxtest::DbfImage(options, kFields, raw);
    if (tags.empty()) return;
    std::vector<std::vector<std::string>> texts;
    for (const Rec& r : records) texts.push_back({r.name, r.code});
    foxtest::BuildCharTags(dir + "/" + lower + ".cdx", &mColumns, mCharSet, {kNameLength, kCodeLength}, tags, texts);
  }

  // The table file is sound, every record is live, it ends in one 0x1A, and
  // each of the tags NAME and CODE holds exactly (field, record number from
  // 1) of every record, in key order; the index file passes the whole-file
  // check. Answers the records.
  dbfread::Table CheckPacked(const std::string& dir, const std::string& lower) {
    const std::string dbf = dir + "/" + lower + ".dbf";
    dbfread::Table table;
    std::string error;
    EXPECT_TRUE(dbfread::Read(dbf, &table, &error)) << error;
    const std::string bytes = foxtest::ReadAll(dbf);
    // The 1 is the closing 0x1A. A record here takes 19 bytes, a deletion flag and fields of 10
    // and 8, so two records give the header length plus 39, and an empty table the header length
    // plus 1. Bytes left over from before the pack would make the file longer.
    EXPECT_EQ(bytes.size(), size_t(table.headerLength) + size_t(table.recordCount) * table.recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(table.records.size(), size_t(table.recordCount));
    for (size_t r = 0; r < table.records.size(); ++r) EXPECT_FALSE(table.Deleted(r)) << r;

    const std::string cdxPath = dir + "/" + lower + ".cdx";
    EXPECT_TRUE(cdxcheck::CheckFile(cdxPath, &error)) << error;
    const std::string cdx = cdxcheck::ReadFile(cdxPath);
    for (int field = 0; field < 2; ++field) {
      const char* tag = field == 0 ? "NAME" : "CODE";
      SCOPED_TRACE(tag);
      const uint32_t header = cdxcheck::FindTag(cdx, tag);
      EXPECT_NE(header, cdxcheck::kNone);
      // An ASSERT is not possible in a function that returns a value, so a missing tag is reported
      // above and then skipped here.
      if (header == cdxcheck::kNone) continue;
      std::vector<cdxcheck::Entry> entries;
      EXPECT_TRUE(cdxcheck::CheckTag(cdx, header, ' ', &entries, nullptr, &error)) << error;
      std::vector<std::pair<std::string, uint32_t>> expected, got;
      // The expected keys come from the packed table itself, so the index is held against the
      // records as they now stand, with their new numbers.
      for (size_t r = 0; r < table.records.size(); ++r) expected.emplace_back(table.Raw(r, size_t(field)), uint32_t(r + 1));
      // Pairs sort by key and then by record number, so equal keys are expected in ascending
      // record order. With BRAVO/C2 as record 1 and CHARLIE/C1 as record 2, the tag CODE must give
      // C1 with 2, then C2 with 1.
      std::sort(expected.begin(), expected.end());
      const size_t length = field == 0 ? kNameLength : kCodeLength;
      for (const cdxcheck::Entry& e : entries) got.emplace_back(e.key.substr(0, length), e.recno);
      EXPECT_EQ(got, expected);
    }
    return table;
  }

  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
};

TEST_F(FoxNativeTest, PackDropsDeletedRecordsAndRenumbersTheKeys) {
  // The deleted record lies in the middle, so CHARLIE moves from record 3 to record 2. A pack that
  // copied the old index entries would leave its keys pointing past the end of the table.
  MakeTable("t", {{"BRAVO", "C2"}, {"ALPHA", "C9", true}, {"CHARLIE", "C1"}}, {"NAME", "CODE"});
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  ASSERT_EQ(c.Native("PACK FOX.S.T"), 1) << c.LastConditions();

  const dbfread::Table table = CheckPacked(mSchemaDir, "t");
  EXPECT_EQ(table.recordCount, 2u);
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.Raw(0, 0), Pad("BRAVO", kNameLength));
  EXPECT_EQ(table.Raw(1, 0), Pad("CHARLIE", kNameLength));
  // No work file is left behind.
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.pak"));
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.cdx.pak"));

  std::string out;
  ASSERT_EQ(Python("import dbfread\nt = dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/t.dbf") +
                       ", encoding='cp1252')\nprint(len(t))\nprint([r['NAME'] for r in t])\n",
                   &out),
            0)
      << out;
  // dbfread strips the trailing blanks of character fields, so the names appear here without the
  // padding seen in Raw.
  EXPECT_EQ(out, "2\n['BRAVO', 'CHARLIE']\n");

  // The driver reads the packed table through its renumbered index.
  foxclient::Rows rows;
  ASSERT_EQ(c.Query("SELECT CODE FROM FOX.S.T WHERE NAME = 'CHARLIE'", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Pad("C1", kCodeLength));
}

TEST_F(FoxNativeTest, PackOfAnEmptyTableAndOfOneWithoutIndexes) {
  // The only record is deleted, so the pack leaves no records but both tags must still exist,
  // without entries.
  MakeTable("e", {{"GONE", "X", true}}, {"NAME", "CODE"});
  MakeTable("p", {{"ONE", "1"}, {"TWO", "2", true}, {"THREE", "3"}}, {});
  Client c;
  ASSERT_EQ(c.Native("PACK FOX.S.E"), 1) << c.LastConditions();
  EXPECT_EQ(CheckPacked(mSchemaDir, "e").recordCount, 0u);
  ASSERT_EQ(c.Native("PACK FOX.S.P"), 1) << c.LastConditions();
  dbfread::Table table;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mSchemaDir + "/p.dbf", &table, &error)) << error;
  ASSERT_EQ(table.recordCount, 2u);
  EXPECT_EQ(table.Raw(1, 0), Pad("THREE", kNameLength));
  // A table that had no index file must not get one from the pack.
  EXPECT_FALSE(fs::exists(mSchemaDir + "/p.cdx"));
}

// In NativeSyntaxCases `text` is the whole statement; in the test of refused names it is just the
// name, and a non-empty `message` there selects the "too long" text.
struct NativeCase {
  const char* name;
  const char* text;
  TavConditionCode code;  // 0: succeeds
  const char* message;    // part of the driver's text, or ""
};

TEST_F(FoxNativeTest, NativeSyntaxCases) {
  const NativeCase cases[] = {
      {"LowerCasePackIsAccepted", "pack fox.s.t", 0, ""},
      {"MixedCaseWithWhiteSpaceAroundIsAccepted", " \tPaCk\t FOX.S.T \t ", 0, ""},
      {"BlankBeforeFirstPoint", "PACK FOX .S.T", kSyntax, ""},
      {"BlankAfterFirstPoint", "PACK FOX. S.T", kSyntax, ""},
      {"BlankBeforeSecondPoint", "PACK FOX.S .T", kSyntax, ""},
      {"BlankAfterSecondPoint", "PACK FOX.S. T", kSyntax, ""},
      {"TextAfterTheTable", "PACK FOX.S.T X", kSyntax, ""},
      {"PackAlone", "PACK", kSyntax, ""},
      {"PackWithoutBlank", "PACK\"FOX\".S.T", kSyntax, ""},
      {"TwoPartName", "PACK FOX.T", kSyntax, ""},
      {"LowerCaseDelimitedTable", "PACK FOX.S.\"t\"", kDriverDiag, "Delimited identifier must be in upper case"},
      {"UnknownCatalog", "PACK NOPE.S.T", kDriverDiag, "Catalog NOPE not found"},
      {"UnknownSchema", "PACK FOX.NOPE.T", kDriverDiag, "Schema NOPE not found"},
      {"CatalogInFollowedOnlyByBlanks", "CREATE CATALOG X IN   \t", kSyntax, ""},
      {"CatalogInAtTheEnd", "CREATE CATALOG X IN", kSyntax, ""},
      {"CatalogWithoutIn", "CREATE CATALOG X", kSyntax, ""},
      {"CatalogInWithoutBlank", "CREATE CATALOG X IN/tmp", kSyntax, ""},
      {"CatalogUnterminatedName", "CREATE CATALOG \"X IN /tmp", kSyntax, ""},
      {"CatalogEmptyDelimitedName", "CREATE CATALOG \"\" IN /tmp", kSyntax, ""},
      {"SchemaBlankBeforePoint", "CREATE SCHEMA FOX .A IN", kSyntax, ""},
      {"SchemaLongerWordThanIn", "CREATE SCHEMA FOX.A INX", kSyntax, ""},
      {"SchemaWithoutCatalog", "CREATE SCHEMA A IN", kSyntax, ""},
      {"CreateAlone", "CREATE", kSyntax, ""},
  };
  MakeTable("t", {{"A", "1"}, {"B", "2", true}}, {"NAME"});
  const std::string ini = foxtest::ReadAll(IniPath());
  Client c;
  for (const NativeCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Read again for each case, because the first two cases succeed and rewrite the table.
    const std::string before = foxtest::ReadAll(mSchemaDir + "/t.dbf");
    const int answer = c.Native(k.text);
    if (k.code == 0) {
      EXPECT_EQ(answer, 1) << c.LastConditions();
      continue;
    }
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(Holds(c.Last(), k.code, k.message)) << c.LastConditions();
    EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.dbf"), before);
  }
  // Each CREATE in the list is refused for its syntax, so nothing may have been added to TAV.INI.
  EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
}

TEST_F(FoxNativeTest, PackOfATableOpenInThisConnectionIs5_7) {
  MakeTable("t", {{"A", "1"}, {"B", "2", true}}, {"NAME"});
  const std::string before = foxtest::ReadAll(mSchemaDir + "/t.dbf");
  Client c;
  // The statement and the cursor are declared after the client, so they are destroyed before the
  // connection they use.
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), foxclient::Wide("SELECT NAME FROM FOX.S.T")), 1);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("OPEN1"), 0, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  // The fetch puts the table in use in this connection before PACK arrives. PACK replaces the
  // file, so it has to be refused while a cursor still reads it, and the bytes compared below must
  // not change.
  ASSERT_EQ(cursor.FetchNext(), 1);
  EXPECT_EQ(c.Native("PACK FOX.S.T"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Table is locked by parser")) << c.LastConditions();
  EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.dbf"), before);
  cursor.Close();
}

TEST_F(FoxNativeTest, CatalogAndSchemaAreUsableAtOnceAndByTheNextConnection) {
  const std::string catalogDir = mDir + "/cat2";
  fs::create_directories(catalogDir + "/sub");
  // The table is on disk before its catalog and schema exist; the CREATE statements only name
  // directories that are already there.
  MakeTable("t", {{"X", "1", true}, {"Y", "2"}}, {"NAME", "CODE"}, catalogDir + "/sub");
  {
    Client c;
    ASSERT_EQ(c.Native("CREATE CATALOG CAT2 IN " + catalogDir), 1) << c.LastConditions();
    // The regular name cat2 is upper-cased and so finds CAT2. The directory is relative to the
    // catalog's and is stored as written, which is why TAV.INI is expected to hold "sub" and not a
    // full path.
    ASSERT_EQ(c.Native("create schema cat2.\"SUB\" in sub"), 1) << c.LastConditions();
    ASSERT_EQ(c.Native("PACK CAT2.SUB.T"), 1) << c.LastConditions();
    EXPECT_EQ(CheckPacked(catalogDir + "/sub", "t").recordCount, 1u);
  }
  const std::string ini = foxtest::ReadAll(IniPath());
  // A catalog is stored under its own name and a schema under catalog, point and schema name, both
  // in the section Fox.
  EXPECT_EQ(IniValue(ini, "Fox", "CAT2"), catalogDir) << ini;
  EXPECT_EQ(IniValue(ini, "Fox", "CAT2.SUB"), "sub") << ini;

  // The first client is gone by now, so this connection can know the catalog and the schema only
  // from TAV.INI.
  Client d;
  ASSERT_TRUE(d.Connected()) << foxclient::Conditions(d.Session());
  foxclient::Rows rows;
  ASSERT_EQ(d.Query("SELECT NAME FROM CAT2.SUB.T", &rows), 1) << d.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Pad("Y", kNameLength));
  EXPECT_EQ(d.Native("CREATE CATALOG CAT2 IN " + catalogDir), 0);
  EXPECT_TRUE(Holds(d.Last(), kDriverDiag, "Catalog already exists")) << d.LastConditions();
  EXPECT_EQ(d.Native("CREATE SCHEMA CAT2.SUB IN sub"), 0);
  EXPECT_TRUE(Holds(d.Last(), kDriverDiag, "Schema already exists")) << d.LastConditions();
  EXPECT_EQ(d.Native("CREATE SCHEMA NOPE.SUB IN sub"), 0);
  EXPECT_TRUE(Holds(d.Last(), kDriverDiag, "Catalog NOPE not found")) << d.LastConditions();
  // None of the three refused statements may have touched the file, not even the one that repeats
  // the same directory.
  EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
}

TEST_F(FoxNativeTest, SchemaWithNothingAfterInUsesTheCatalogDirectory) {
  MakeTable("t", {{"A", "1"}, {"B", "2", true}, {"C", "3"}}, {"NAME", "CODE"}, mCatalogDir);
  {
    Client c;
    ASSERT_EQ(c.Native("CREATE SCHEMA FOX.TOP IN"), 1) << c.LastConditions();
    ASSERT_EQ(c.Native("PACK FOX.TOP.T"), 1) << c.LastConditions();
    EXPECT_EQ(CheckPacked(mCatalogDir, "t").recordCount, 2u);
    const std::string ini = foxtest::ReadAll(IniPath());
    // A second schema on the same directory, empty or named.
    EXPECT_EQ(c.Native("CREATE SCHEMA FOX.TWO IN   "), 0);
    EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "The directory is used by two different schemas")) << c.LastConditions();
    EXPECT_EQ(c.Native("CREATE SCHEMA FOX.THREE IN s"), 0);
    EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "The directory is used by two different schemas")) << c.LastConditions();
    EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
  }
  const std::string ini = foxtest::ReadAll(IniPath());
  // The empty directory is stored as a point, so the key has a value that the next connection can
  // resolve against the catalog's directory.
  EXPECT_EQ(IniValue(ini, "Fox", "FOX.TOP"), ".") << ini;
  Client d;
  ASSERT_TRUE(d.Connected()) << foxclient::Conditions(d.Session());
  foxclient::Rows rows;
  ASSERT_EQ(d.Query("SELECT NAME FROM FOX.TOP.T", &rows), 1) << d.LastConditions();
  EXPECT_EQ(rows.size(), 2u);
}

TEST_F(FoxNativeTest, MissingDirectoryIsPathNotFound) {
  const std::string ini = foxtest::ReadAll(IniPath());
  Client c;
  // The catalog's directory is given as a full path and the schema's relative to its catalog; both
  // have to exist when the statement runs.
  EXPECT_EQ(c.Native("CREATE CATALOG NEWCAT IN " + mDir + "/nosuch"), 0);
  EXPECT_TRUE(Holds(c.Last(), kPathNotFound)) << c.LastConditions();
  EXPECT_EQ(c.Native("CREATE SCHEMA FOX.NEWS IN nosuch"), 0);
  EXPECT_TRUE(Holds(c.Last(), kPathNotFound)) << c.LastConditions();
  // A file is no directory.
  std::ofstream(mCatalogDir + "/plain") << "x";
  // The path exists this time, so a check for existence alone would let it through.
  EXPECT_EQ(c.Native("CREATE SCHEMA FOX.NEWS IN plain"), 0);
  EXPECT_TRUE(Holds(c.Last(), kPathNotFound)) << c.LastConditions();
  EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
  // The refused catalog is not in the connection either.
  EXPECT_EQ(c.Native("PACK NEWCAT.S.T"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Catalog NEWCAT not found")) << c.LastConditions();
}

TEST_F(FoxNativeTest, NamesTavIniCouldNotHoldAreRefusedAndLeaveItUnchanged) {
  const std::string dir = mDir + "/other";
  // The directories are real, so a refused CREATE CATALOG below is due to the name and not to its
  // path.
  fs::create_directories(dir + "/s2");
  const std::string badName = "can not be used for a catalog or schema";
  const std::string tooLong = "too long";
  const std::string name128(128, 'K');
  const std::string schema124(124, 'S');  // FOX. + 124 = a key of 128
  // Catalog names become keys in the section Fox. A name equal to a setting such as TIMEOUT would
  // be mixed up with it, and '=', brackets, a semicolon or a line break would change how the line
  // is read; a point separates catalog from schema in a schema's key. The unquoted `timeout` is
  // refused because it is upper-cased first. The literal with \x1B is split in two because the B
  // after it would otherwise be read as another hexadecimal digit.
  const NativeCase cases[] = {
      {"CatalogDriver", "DRIVER", kDriverDiag, ""},
      {"CatalogTimeout", "timeout", kDriverDiag, ""},
      {"CatalogUser", "USER", kDriverDiag, ""},
      {"CatalogTimezone", "TIMEZONE", kDriverDiag, ""},
      {"CatalogWithEquals", "\"A=B\"", kDriverDiag, ""},
      {"CatalogWithOpenBracket", "\"A[B\"", kDriverDiag, ""},
      {"CatalogWithCloseBracket", "\"A]B\"", kDriverDiag, ""},
      {"CatalogWithSemicolon", "\"A;B\"", kDriverDiag, ""},
      {"CatalogWithPoint", "\"A.B\"", kDriverDiag, ""},
      {"CatalogWithTrailingBlank", "\"AB \"", kDriverDiag, ""},
      {"CatalogWithTab", "\"A\tB\"", kDriverDiag, ""},
      {"CatalogWithLineFeed", "\"A\nB\"", kDriverDiag, ""},
      {"CatalogWithCarriageReturn", "\"A\rB\"", kDriverDiag, ""},
      {"CatalogWithEscape", "\"A\x1B" "B\"", kDriverDiag, ""},
      {"Catalog128Characters", name128.c_str(), kDriverDiag, "long"},
  };
  const std::string ini = foxtest::ReadAll(IniPath());
  Client c;
  for (const NativeCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c.Native("CREATE CATALOG " + std::string(k.text) + " IN " + dir), 0);
    EXPECT_TRUE(Holds(c.Last(), k.code, std::string(k.message).empty() ? badName : tooLong)) << c.LastConditions();
    EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
  }
  // For a schema the length limit covers the whole key, "FOX." included, so its own name may be
  // four characters shorter than a catalog's.
  const NativeCase schemas[] = {
      {"SchemaDriver", "DRIVER", kDriverDiag, ""},
      {"SchemaWithEquals", "\"A=B\"", kDriverDiag, ""},
      {"SchemaWithBracket", "\"A[B\"", kDriverDiag, ""},
      {"SchemaWithLineFeed", "\"A\nB\"", kDriverDiag, ""},
      {"SchemaWithCarriageReturn", "\"A\r\nB\"", kDriverDiag, ""},
      {"SchemaKeyOf128", schema124.c_str(), kDriverDiag, "long"},
  };
  for (const NativeCase& k : schemas) {
    SCOPED_TRACE(k.name);
    // The test makes no directory s2x, yet it expects the diagnostic about the name and not "path
    // not found": the name is checked before the directory.
    EXPECT_EQ(c.Native("CREATE SCHEMA FOX." + std::string(k.text) + " IN s2x"), 0);
    EXPECT_TRUE(Holds(c.Last(), k.code, std::string(k.message).empty() ? badName : tooLong)) << c.LastConditions();
    EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);
  }
  // A line break in the directory.
  EXPECT_EQ(c.Native("CREATE CATALOG LB IN " + dir + "\n[Fox]"), 0);
  EXPECT_TRUE(Holds(c.Last(), kSyntax)) << c.LastConditions();
  EXPECT_EQ(c.Native("CREATE SCHEMA FOX.LB IN s2\rx"), 0);
  EXPECT_TRUE(Holds(c.Last(), kSyntax)) << c.LastConditions();
  EXPECT_EQ(foxtest::ReadAll(IniPath()), ini);

  // The longest names allowed are written, and the next connection still
  // sets up with them.
  const std::string name127(127, 'K');
  // One character below the refused lengths: 127 for the catalog, and for the schema 4 + 123 =
  // 127.
  ASSERT_EQ(c.Native("CREATE CATALOG " + name127 + " IN " + dir), 1) << c.LastConditions();
  ASSERT_EQ(c.Native("CREATE SCHEMA FOX." + std::string(123, 'S') + " IN ../other/s2"), 1) << c.LastConditions();
  // A new connection has to read these longest keys back, which shows that the limit for writing
  // fits the one for reading.
  Client d;
  EXPECT_TRUE(d.Connected()) << foxclient::Conditions(d.Session());
}

TEST_F(FoxNativeTest, FailureBeforeTheRenameLeavesTableAndTagsUnchanged) {
  MakeTable("t", {{"A", "1", true}, {"B", "2"}, {"C", "3"}}, {"NAME", "CODE"});
  const std::string dbf = foxtest::ReadAll(mSchemaDir + "/t.dbf");
  const std::string cdx = foxtest::ReadAll(mSchemaDir + "/t.cdx");
  Client c;
  // The work file can not be created.
  fs::create_directory(mSchemaDir + "/t.pak");
  EXPECT_EQ(c.Native("PACK FOX.S.T"), 0);
  EXPECT_GT(c.Last().ConditionCount(), 0) << "the failure is reported";
  EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.dbf"), dbf);
  EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.cdx"), cdx);
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.cdx.pak"));
  // Removed so that the next failure can come only from the work index.
  fs::remove(mSchemaDir + "/t.pak");

  // The work index can not be created: the table work file goes again.
  fs::create_directory(mSchemaDir + "/t.cdx.pak");
  EXPECT_EQ(c.Native("PACK FOX.S.T"), 0);
  EXPECT_GT(c.Last().ConditionCount(), 0) << "the failure is reported";
  EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.dbf"), dbf);
  EXPECT_EQ(foxtest::ReadAll(mSchemaDir + "/t.cdx"), cdx);
  // The table's work file could be created in this round, so the pack has to delete it when the
  // index fails. Both originals must still be whole, which means that neither is replaced before
  // both work files are complete.
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.pak"));
  fs::remove(mSchemaDir + "/t.cdx.pak");

  // Then it goes through, over a work file a crash could have left.
  std::ofstream(mSchemaDir + "/t.pak") << "stale";
  ASSERT_EQ(c.Native("PACK FOX.S.T"), 1) << c.LastConditions();
  EXPECT_EQ(CheckPacked(mSchemaDir, "t").recordCount, 2u);
}

// Each name is different, so a query by name finds exactly one record.
std::string KillName(int i) { return "N" + std::to_string(i); }
// Codes repeat every 97 records, for example 5 and 102 both give C5, so a long run also puts equal
// keys into the tag CODE.
std::string KillCode(int i) { return "C" + std::to_string(i % 97); }

TEST_F(FoxNativeTest, PackRebuildsEveryTagAfterTheDriverWasKilledDuringInserts) {
  WriteFoxIni("LOCK=ON\nTIMEOUT=5\n");
  // The deleted record is dropped by the later PACK, so insert number r ends up at index r of the
  // packed table, which the comparison at the end relies on.
  MakeTable("k", {{"FIRST", "C0", true}}, {"NAME", "CODE"});
  int inserted = 0;
  {
    Client c;
    // This insert runs before the killer thread starts, so the driver is up and working on the
    // table when the 400 milliseconds begin.
    ASSERT_EQ(c.Exec("INSERT INTO FOX.S.K VALUES ('" + KillName(0) + "', '" + KillCode(0) + "')"), 1)
        << c.LastConditions();
    inserted = 1;
    std::atomic<int> killed{0};
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      // SIGKILL can not be caught, so the driver gets no chance to finish a write, close its files
      // or run its shutdown hook.
      for (int pid : FoxDrivers()) kill(pid, SIGKILL);
      killed = 1;
    });
    const auto start = std::chrono::steady_clock::now();
    // The five seconds are only a limit in case the kill does not stop the inserts; normally the
    // first failing statement ends the loop.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      if (c.Exec("INSERT INTO FOX.S.K VALUES ('" + KillName(inserted) + "', '" + KillCode(inserted) + "')") != 1)
        break;
      // Only inserts answered with success are counted, so `inserted` is the number of records
      // that must survive.
      ++inserted;
    }
    // The thread uses local variables by reference and has to be joined before the block ends;
    // destroying a running std::thread would also end the program.
    killer.join();
    ASSERT_EQ(killed.load(), 1);
    ASSERT_GT(inserted, 1) << "no insert ran before the kill";
  }
  // Waits up to 100 times 20 milliseconds, two seconds in all, for the killed processes to
  // disappear, so that the next client does not meet the old driver.
  for (int i = 0; i < 100 && !FoxDrivers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  Client d;
  ASSERT_TRUE(d.Connected()) << foxclient::Conditions(d.Session());
  ASSERT_EQ(d.Native("PACK FOX.S.K"), 1) << d.LastConditions();
  const dbfread::Table table = CheckPacked(mSchemaDir, "k");
  // Every insert the driver answered is there, in order; at most the one
  // under way at the kill follows.
  ASSERT_GE(table.records.size(), size_t(inserted));
  // The insert under way at the kill may have reached the table without being answered, so one
  // record more than counted is allowed, but no further one.
  ASSERT_LE(table.records.size(), size_t(inserted) + 1);
  for (size_t r = 0; r < table.records.size(); ++r) {
    EXPECT_EQ(table.Raw(r, 0), Pad(KillName(int(r)), kNameLength)) << r;
    EXPECT_EQ(table.Raw(r, 1), Pad(KillCode(int(r)), kCodeLength)) << r;
  }
  foxclient::Rows rows;
  // A record from the middle is looked up by name through the driver, which checks the packed
  // files from its side too. With 300 inserts this would be N150, whose code is C53, as 150 - 97 =
  // 53.
  ASSERT_EQ(d.Query("SELECT CODE FROM FOX.S.K WHERE NAME = '" + KillName(inserted / 2) + "'", &rows), 1)
      << d.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Pad(KillCode(inserted / 2), kCodeLength));
}

}  // namespace
