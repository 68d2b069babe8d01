// The Paradox connection's options and catalogs in this process: every
// option into its byte of the session block and each refusal, the number
// rules, catalogs and schemas from TAV.INI, the collations of the sort
// orders, and the paths and names requests carry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/names.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/msgfile.h"
#include "tests/pdx/pdxenv.h"

namespace {

using namespace pdxtest;
namespace fs = std::filesystem;

using Block = std::vector<uint8_t>;

// Tests here parse a TAV.INI, or call the DBMS object directly, inside the test process. The usual
// path is Read, which fills a session block through ReadOptions, and then, where needed,
// TakeSession on that same block.
class PdxOptionsTest : public PdxDriverTest {
 protected:
  // The base goes first because it creates the test's directories and starts the library. The
  // driver's message file is then reopened, since the tests compare the wording of refusals as
  // well as their codes.
  void SetUp() override {
    PdxDriverTest::SetUp();
    TavCloseDriverMsgFile();
    ASSERT_EQ(TavOpenDriverMsgFile(kTavPdxMsgFileName), 1);
  }
  // Undoes SetUp in reverse: the message file is closed before the base takes its environment
  // down.
  void TearDown() override {
    TavCloseDriverMsgFile();
    PdxDriverTest::TearDown();
  }

  // Reads section [Env] holding `lines` into a new DBMS object and a block;
  // the code raised into *code.
  std::unique_ptr<CTavPdxDbms> Read(const std::string& lines, Block* block, TavConditionCode* code) {
    // The Driver line passes through ReadOptions as well; the case without options proves that it
    // leaves the block alone.
    WriteIni("[Env]\nDriver=PdxDriver\n" + lines + "\n");
    auto dbms = std::make_unique<CTavPdxDbms>();
    // Zeroed at full size, so a byte that no option wrote compares equal to the zeros of the
    // expected block.
    block->assign(kTavPdxSessionBlockSize, 0);
    // Cleared here so that LastText speaks of this read and not of an earlier case in the same
    // test.
    mArea.Clear();
    *code = chantest::Raised([&] { dbms->ReadOptions(CTavUcStr("Env"), block->data()); });
    // Returned even when ReadOptions raised; callers that test only refusals drop the object.
    return dbms;
  }
  std::string LastText() const { return mArea.Count() ? Narrow(*mArea.Message(0)) : ""; }
  // The directory must exist, because canonical throws otherwise. It removes links and dot parts
  // but yields no final slash, so the slash that the driver's directories carry is added here.
  std::string Dir(const std::string& relative) const { return fs::canonical(mDir + "/" + relative).string() + "/"; }

  // The block that an environment without options gives: zeros except the 30 of TIMEOUT at byte
  // 10. Expected blocks start from it and change only what their option sets.
  static Block Default() {
    Block b(kTavPdxSessionBlockSize, 0);
    b[10] = 30;
    return b;
  }
  // Copies no terminator; the zeros already in the block end the text. The caller must keep the
  // offset plus the length inside the block.
  static void Put(Block& b, int32_t at, const std::string& text) { memcpy(b.data() + at, text.data(), text.size()); }
  // Low byte first: 300 is 0x012C, so MAXRECBUFS=300 expects 0x2C at byte 4 and 0x01 at byte 5.
  static void Put16(Block& b, int32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }

  // Keeps the order of the linked list, so a test that compares the result also pins down the
  // order in which entries were linked.
  static std::vector<std::string> Catalogs(const CTavPdxDbms& dbms) {
    std::vector<std::string> out;
    for (const CTavPdxCatalog* c = dbms.Catalogs(); c; c = c->mNext)
      out.push_back(Narrow(c->mName) + "=" + Narrow(c->mPath));
    return out;
  }
  // A null catalog gives an empty list, so a failed lookup shows up as a mismatch instead of a
  // crash.
  static std::vector<std::string> Schemas(const CTavPdxCatalog* catalog) {
    std::vector<std::string> out;
    for (const CTavPdxSchema* s = catalog ? catalog->mSchemas : nullptr; s; s = s->mNext)
      out.push_back(Narrow(s->mName) + "=" + Narrow(s->mPath));
    return out;
  }
};

// Compares whole blocks, so an option that also disturbs a neighbouring field fails its case, not
// just one that misses its own byte.
TEST_F(PdxOptionsTest, EveryOptionGoesToItsByteOfTheSessionBlock) {
  struct Case {
    const char* name;
    std::string lines;
    // Turns a default block into the one this case expects; an empty function means that the
    // option must leave the defaults as they are.
    std::function<void(Block&)> expect;
  };
  const std::string other = Dir("other");
  // The longest texts show that each field keeps a closing zero: a NETPATH of 128 bytes fills 147
  // to 274, and byte 275 stays zero before TEMP_DIR at 276. Likewise CLIENTNAME ends at 78 and
  // SHARE follows at 80. 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits, so the expected
  // 65535 proves saturation.
  const std::vector<Case> cases = {
      {"nothing: TIMEOUT 30 alone", "", [](Block&) {}},
      {"NETPATH", "NETPATH=/net/pdx", [](Block& b) { Put(b, 147, "/net/pdx"); }},
      {"NETNAME", "NETNAME=station7", [](Block& b) { Put(b, 82, "station7"); }},
      {"SHARE ALL", "SHARE=all", [](Block& b) { b[80] = 'L'; }},
      {"SHARE REMOTE", "share=REMOTE", [](Block& b) { b[80] = 'N'; }},
      {"SHARE NO", "SHARE=No", [](Block& b) { b[80] = 'P'; }},
      {"LOCKING 35", "LOCKING=35", [](Block& b) { b[81] = '3'; }},
      {"LOCKING 40", "LOCKING=40", [](Block& b) { b[81] = '4'; }},
      {"BUFSIZE", "BUFSIZE=64", [](Block& b) { Put16(b, 0, 64); }},
      {"BUFSIZE 0 becomes 8", "BUFSIZE=0", [](Block& b) { Put16(b, 0, 8); }},
      {"BUFSIZE without digits becomes 8", "BUFSIZE=lots", [](Block& b) { Put16(b, 0, 8); }},
      {"leading digits only", "BUFSIZE=12kb", [](Block& b) { Put16(b, 0, 12); }},
      {"integers saturate", "BUFSIZE=4294967297", [](Block& b) { Put16(b, 0, 65535); }},
      {"MAXTABLES", "MAXTABLES=5", [](Block& b) { Put16(b, 2, 5); }},
      {"MAXRECBUFS", "MAXRECBUFS=300", [](Block& b) { Put16(b, 4, 300); }},
      {"MAXLOCKS", "MAXLOCKS=7", [](Block& b) { Put16(b, 6, 7); }},
      {"MAXFILES", "MAXFILES=9", [](Block& b) { Put16(b, 8, 9); }},
      {"SORTORDER ASCII", "SORTORDER=ascii", [](Block& b) { b[13] = 'A'; }},
      {"SORTORDER INTEL", "SORTORDER=INTEL", [](Block& b) { b[13] = 'I'; }},
      {"SORTORDER NORDAN", "SORTORDER=NORDAN", [](Block& b) { b[13] = '3'; }},
      {"SORTORDER NORDAN4", "SORTORDER=Nordan4", [](Block& b) { b[13] = '4'; }},
      {"SORTORDER SWEDFIN", "SORTORDER=SWEDFIN", [](Block& b) { b[13] = 'S'; }},
      {"CLIENTNAME", "CLIENTNAME=kel", [](Block& b) { Put(b, 15, "kel"); }},
      {"CREATEMODE 35", "CREATEMODE=35", [](Block& b) { b[12] = '3'; }},
      {"CREATEMODE 40", "CREATEMODE=40", [](Block& b) { b[12] = '4'; }},
      {"WINMODE SINGLE", "WINMODE=single", [](Block& b) { b[12] = 'I'; }},
      {"WINMODE EXCLUSIVE", "WINMODE=EXCLUSIVE", [](Block& b) { b[12] = 'E'; }},
      {"WINMODE SHARED", "WINMODE=SHARED", [](Block& b) { b[12] = 'S'; }},
      {"the later of CREATEMODE and WINMODE wins", "CREATEMODE=40\nWINMODE=SHARED", [](Block& b) { b[12] = 'S'; }},
      {"and the other way round", "WINMODE=SHARED\nCREATEMODE=40", [](Block& b) { b[12] = '4'; }},
      {"TEMP_DIR as its full path", "TEMP_DIR=" + mDir + "/data/../other", [other](Block& b) { Put(b, 276, other); }},
      {"NAMES", "NAMES=cp850", [](Block& b) { Put(b, 405, "cp850"); }},
      {"TIMEOUT", "TIMEOUT=5", [](Block& b) { b[10] = 5; }},
      {"TIMEOUT 0 becomes 30", "TIMEOUT=0", [](Block&) {}},
      {"negative TIMEOUT becomes 30", "TIMEOUT=-4", [](Block&) {}},
      {"the library's keys are skipped", "CATALOG=DATA\nSCHEMA=SALES\nUSER=me\nTIMEZONE=+01:00", [](Block&) {}},
      {"NETPATH of 128 bytes", "NETPATH=" + std::string(128, 'p'), [](Block& b) { Put(b, 147, std::string(128, 'p')); }},
      {"NETNAME cut to 64 bytes", "NETNAME=" + std::string(70, 'n'), [](Block& b) { Put(b, 82, std::string(64, 'n')); }},
      {"CLIENTNAME cut to 64 bytes", "CLIENTNAME=" + std::string(65, 'c'), [](Block& b) { Put(b, 15, std::string(64, 'c')); }},
      {"NAMES cut to 32 bytes", "NAMES=" + std::string(40, 's'), [](Block& b) { Put(b, 405, std::string(32, 's')); }},
  };
  for (const Case& c : cases) {
    Block block;
    TavConditionCode code = 1;
    auto dbms = Read(c.lines, &block, &code);
    EXPECT_EQ(code, 0u) << c.name << ": " << LastText();
    Block expected = Default();
    c.expect(expected);
    EXPECT_EQ(block, expected) << c.name;
  }
}

// A word outside an option's list raises 0xCF00 with a text of its own, while a missing TEMP_DIR
// raises 0xB002, for which only the code is compared.
TEST_F(PdxOptionsTest, InvalidWordsAndPathsAreRefused) {
  struct Case {
    const char* lines;
    TavConditionCode code;
    const char* text;
  } cases[] = {
      {"SHARE=SOME", 0xCF00, "Invalid net share mode"},
      {"LOCKING=45", 0xCF00, "Invalid locking mode"},
      {"SORTORDER=DUTCH", 0xCF00, "Invalid sortorder"},
      {"CREATEMODE=30", 0xCF00, "Invalid create mode"},
      {"WINMODE=MULTI", 0xCF00, "Invalid window mode"},
      {"TEMP_DIR=/no/such/directory", 0xB002, nullptr},
  };
  for (const Case& c : cases) {
    Block block;
    TavConditionCode code = 0;
    Read(c.lines, &block, &code);
    EXPECT_EQ(code, c.code) << c.lines;
    if (c.text) {
      EXPECT_EQ(LastText(), c.text) << c.lines;
    }
  }
  // Paths longer than their fields are refused rather than cut.
  const std::string longDir = mDir + "/" + std::string(120, 'd');
  // The directory has to exist; otherwise the refusal could be the 0xB002 of a missing directory
  // and would prove nothing about length.
  fs::create_directories(longDir);
  // 129 bytes is one more than the longest NETPATH that the block test accepts.
  for (const std::string& lines : {"NETPATH=" + std::string(129, 'p'), "TEMP_DIR=" + longDir}) {
    Block block;
    TavConditionCode code = 0;
    Read(lines, &block, &code);
    EXPECT_EQ(code, 0xCF00u) << lines;
    EXPECT_EQ(LastText(), "Path name is too long") << lines;
  }
}

// Keys written in lower case are stored in upper case: data.sales becomes schema SALES of catalog
// DATA. The slash that already ends the path of OTHER is not doubled.
TEST_F(PdxOptionsTest, CatalogsAndSchemasAreDirectories) {
  Block block;
  TavConditionCode code = 1;
  // A schema may come before its catalog; a relative catalog path names no
  // catalog; entries whose directory or catalog is missing are skipped.
  auto dbms = Read("data.sales=sales\nDATA=" + mDir + "/data\nRELATIVE=data\nMISSING=" + mDir +
                       "/gone\nDATA.GONE=gone\nNOCAT.X=sales\nDATA.STOCK=stock\nOTHER=" + mDir + "/other/",
                   &block, &code);
  ASSERT_EQ(code, 0u) << LastText();
  EXPECT_EQ(mArea.Count(), 0) << "nothing posted for what was skipped: " << LastText();
  // Later entries come first: DATA stands before OTHER in the file and after it in the list. The
  // schemas below follow the same rule.
  EXPECT_EQ(Catalogs(*dbms), (std::vector<std::string>{"OTHER=" + Dir("other"), "DATA=" + Dir("data")}));
  const CTavPdxCatalog* data = dbms->LookUpCatalog(CTavUcStr("DATA"));
  EXPECT_EQ(Schemas(data), (std::vector<std::string>{"STOCK=" + Dir("data/stock"), "SALES=" + Dir("data/sales")}));
  // Catalog and schema entries live in the DBMS object alone and leave the session block
  // untouched.
  EXPECT_EQ(block, Default());
}

// Directories are compared after resolving, so "sales" and "sales/" clash, and so does "." under a
// catalog that itself points at data/sales. The name limit covers the whole key: DATA, the dot and
// 123 letters make 128, which is refused, while 127 passes.
TEST_F(PdxOptionsTest, TwoSchemasOnOneDirectoryAndLongNamesAreRefused) {
  struct Case {
    std::string lines;
    TavConditionCode code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"DATA=" + mDir + "/data\nDATA.A=sales\nDATA.B=sales/", 0xCF00, "The directory is used by two different schemas"},
      {"DATA=" + mDir + "/data\nOTHER=" + mDir + "/data/sales\nDATA.A=sales\nOTHER.B=.", 0xCF00,
       "The directory is used by two different schemas"},
      {std::string(128, 'K') + "=" + mDir + "/data", 0xCF00, "Schema name or catalog name is too long"},
      {std::string(127, 'K') + "=" + mDir + "/data", 0, nullptr},
      {"DATA=" + mDir + "/data\nDATA." + std::string(123, 'S') + "=sales", 0xCF00,
       "Schema name or catalog name is too long"},
  };
  for (const Case& c : cases) {
    Block block;
    TavConditionCode code = 1;
    Read(c.lines, &block, &code);
    EXPECT_EQ(code, c.code) << c.lines.substr(0, 60);
    if (c.text) {
      EXPECT_EQ(LastText(), c.text);
    }
  }
}

// None of these cases sets NAMES, so the collation name must end in the character set active in
// the process. Without SORTORDER, byte 13 stays zero and counts as ASCII.
TEST_F(PdxOptionsTest, CollationFollowsTheSortOrderAndTheCharacterSet) {
  struct Case {
    const char* lines;
    const char* collation;
  } cases[] = {
      {"SORTORDER=NORDAN", "PDX_NORDAN_"},
      {"", "PDX_ASCII_"},
      {"SORTORDER=INTEL", "PDX_INTEL_"},
      {"SORTORDER=NORDAN4", "PDX_NORDAN4_"},
      {"SORTORDER=SWEDFIN", "PDX_SWEDFIN_"},
      {"SORTORDER=ASCII", "PDX_ASCII_"},
  };
  const std::string active = TavActiveCharSetName();
  for (const Case& c : cases) {
    Block block;
    TavConditionCode code = 1;
    auto dbms = Read(c.lines, &block, &code);
    ASSERT_EQ(code, 0u);
    // TakeSession learns the sort order, character set and retries from the block, so ReadOptions
    // must have filled it first.
    code = chantest::Raised([&] { dbms->TakeSession(block.data(), CTavUcStr()); });
    ASSERT_EQ(code, 0u) << c.lines << ": " << LastText();
    EXPECT_EQ(Narrow(dbms->CollationName()), c.collation + active);
    EXPECT_NE(dbms->Collation(), nullptr);
    EXPECT_EQ(Narrow(dbms->CharSetName()), active);
    EXPECT_EQ(dbms->LockRetries(), 30);
  }
}

// Runs all 50 pairs of ten sets and five orders. A character set or sort order added to the driver
// is covered only once it is added to these arrays too.
TEST_F(PdxOptionsTest, EverySortOrderHasACollationForEveryCharacterSet) {
  const char* sets[] = {"ascii", "cp437", "cp850", "cp852", "cp866", "cp1250", "cp1251", "cp1252", "iso-8859-1", "cp932"};
  const char* orders[] = {"ASCII", "INTEL", "NORDAN", "NORDAN4", "SWEDFIN"};
  for (const char* set : sets) {
    for (const char* order : orders) {
      Block block;
      TavConditionCode code = 1;
      // TIMEOUT=7 differs from the default 30, so the retry check below proves that the value
      // travelled through the block.
      auto dbms = Read(std::string("NAMES=") + set + "\nSORTORDER=" + order + "\nTIMEOUT=7", &block, &code);
      ASSERT_EQ(code, 0u);
      code = chantest::Raised([&] { dbms->TakeSession(block.data(), CTavUcStr()); });
      EXPECT_EQ(code, 0u) << set << " " << order << ": " << LastText();
      EXPECT_EQ(Narrow(dbms->CollationName()), std::string("PDX_") + order + "_" + set);
      EXPECT_EQ(Narrow(dbms->CharSetName()), set);
      EXPECT_EQ(dbms->LockRetries(), 7);
    }
  }
}

TEST_F(PdxOptionsTest, SortOrdersWeighTheirLetters) {
  // Gives a negative, zero or positive result, as strcmp does, without padding the shorter text.
  auto compare = [](const char* collation, const char16_t* a, const char16_t* b) {
    CTavCollation* c = TavFindCollation(collation);
    return TavCollCompareNoPad(c, a, b);
  };
  // Machine order: every code weighs itself.
  EXPECT_LT(compare("PDX_ASCII_cp1252", u"Z", u"a"), 0);
  // In cp1252 A-ring is 0xC5 and Z is 0x5A, so plain code order puts the accented letter last.
  EXPECT_GT(compare("PDX_ASCII_cp1252", u"\u00C5", u"Z"), 0);
  // International: an accented letter with its base letter, case kept.
  EXPECT_EQ(compare("PDX_INTEL_cp1252", u"\u00E9t\u00E9", u"ete"), 0);
  // A-ring weighs as A, so the first letter already decides, although its code is far above that
  // of B.
  EXPECT_LT(compare("PDX_INTEL_cp1252", u"\u00C5SE", u"B"), 0);
  // Norwegian and Danish: AE, O-slash, A-ring after Z, in that order.
  EXPECT_GT(compare("PDX_NORDAN_cp1252", u"\u00C6", u"Z"), 0);
  EXPECT_LT(compare("PDX_NORDAN_cp1252", u"\u00C6", u"\u00D8"), 0);
  // The codes run the other way, 0xD8 for O-slash and 0xC5 for A-ring, so machine order would fail
  // here.
  EXPECT_LT(compare("PDX_NORDAN_cp1252", u"\u00D8", u"\u00C5"), 0);
  EXPECT_NE(compare("PDX_NORDAN_cp1252", u"a", u"A"), 0);
  // Unlike NORDAN, checked just above, NORDAN4 treats upper and lower case as equal.
  EXPECT_EQ(compare("PDX_NORDAN4_cp1252", u"\u00E5s", u"\u00C5S"), 0);
  // Swedish and Finnish: A-ring before A-umlaut before O-umlaut, after Z.
  EXPECT_GT(compare("PDX_SWEDFIN_cp1252", u"\u00C5", u"Z"), 0);
  // Again against the codes: A-ring is 0xC5 and A-umlaut 0xC4.
  EXPECT_LT(compare("PDX_SWEDFIN_cp1252", u"\u00C5", u"\u00C4"), 0);
  EXPECT_LT(compare("PDX_SWEDFIN_cp1252", u"\u00C4", u"\u00D6"), 0);
}

TEST_F(PdxOptionsTest, PasswordIsKeptAsSingleByteTextOfAtMostFifteen) {
  Block block;
  TavConditionCode code = 1;
  auto dbms = Read("", &block, &code);
  ASSERT_EQ(code, 0u);
  code = chantest::Raised([&] { dbms->TakeSession(block.data(), CTavUcStr("fifteen-chars!!")); });
  ASSERT_EQ(code, 0u) << LastText();
  EXPECT_STREQ(dbms->Password(), "fifteen-chars!!");
  EXPECT_EQ(dbms->PasswordLength(), 15);
  // Uses the same object on purpose: the refused call must also drop the password that the first
  // call stored, hence the length of 0 below.
  code = chantest::Raised([&] { dbms->TakeSession(block.data(), CTavUcStr("sixteen-chars!!!")); });
  EXPECT_EQ(code, 0xCF00u);
  EXPECT_EQ(LastText(), "Password is too long");
  EXPECT_EQ(dbms->PasswordLength(), 0);
}

TEST_F(PdxOptionsTest, PathsAndNamesOfRequests) {
  Block block;
  TavConditionCode code = 1;
  auto dbms = Read("DATA=" + mDir + "/data\nDATA.SALES=sales", &block, &code);
  ASSERT_EQ(code, 0u);
  char out[200];
  int32_t n = 0;
  ASSERT_EQ(chantest::Raised([&] { n = dbms->BuildDirectory(CTavUcStr("DATA"), CTavUcStr("SALES"), out, 120); }), 0u);
  // The text is taken by the returned length, so the test does not rely on a terminator in the
  // buffer.
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), Dir("data/sales"));
  // The last case offers a buffer of exactly the path's length and is refused, so the size must
  // leave room for at least one byte more.
  struct Case {
    const char* catalog;
    const char* schema;
    int32_t size;
    const char* text;
  } refusals[] = {
      {"NONE", "SALES", 120, "Catalog NONE not found"},
      {"DATA", "NONE", 120, "Schema NONE not found"},
      {"DATA", "SALES", static_cast<int32_t>(Dir("data/sales").size()), "Path name is too long"},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(chantest::Raised([&] { dbms->BuildDirectory(CTavUcStr(c.catalog), CTavUcStr(c.schema), out, c.size); }),
              0xCF00u);
    EXPECT_EQ(LastText(), c.text);
  }
  // The size again includes one spare byte: CUSTOMER has 8 letters and fits 9, CUSTOMERS has 9 and
  // does not. Separators, a colon, "..", control codes and the empty name are refused because the
  // name becomes part of a path.
  struct Name {
    const char16_t* name;
    int32_t size;
    const char* text;  // null: accepted
  } names[] = {
      {u"CUSTOMER", 9, nullptr},
      {u"CUSTOMERS", 9, "Name is too long"},
      {u"CUSTOMER_123", 13, nullptr},
      {u"customer", 9, "Delimited identifier must be in upper case"},
      {u"A/B", 9, "Invalid name A/B"},
      {u"A\\B", 9, "Invalid name A\\B"},
      {u"..", 9, "Invalid name .."},
      {u"C:X", 9, "Invalid name C:X"},
      {u"A\u0001B", 9, "Invalid name A\u0001B"},
      {u"", 9, "Invalid name "},
  };
  for (const Name& c : names) {
    // Accepted and refused names alternate, so the area is emptied to keep an old text from
    // satisfying a later check.
    mArea.Clear();
    code = chantest::Raised([&] { n = dbms->AppendName(CTavUcStr(c.name), out, c.size); });
    if (!c.text) {
      EXPECT_EQ(code, 0u) << Narrow(CTavUcStr(c.name));
    } else {
      EXPECT_EQ(code, 0xCF00u) << Narrow(CTavUcStr(c.name));
      EXPECT_EQ(LastText(), c.text);
    }
  }
}

// Works on a fresh object that has read no options and taken no session, so these answers depend
// on neither.
TEST_F(PdxOptionsTest, CapabilitiesAreThoseOfTheDriver) {
  CTavPdxDbms dbms;
  int32_t value = 0;
  dbms.GetInfo(0, &value);
  // Compared as unsigned because the top bit is set, which makes the int32_t negative. The four
  // bit checks that follow are implied by this value and single out the bits that matter.
  EXPECT_EQ(static_cast<uint32_t>(value), 0xFF00148Cu);
  EXPECT_NE(value & 0x4, 0);
  EXPECT_NE(value & 0x8, 0);
  EXPECT_NE(value & 0x2000000, 0);
  EXPECT_EQ(value & 0x600000, 0);
  for (int32_t code : {8, 9}) {
    dbms.GetInfo(code, &value);
    EXPECT_EQ(value, 0x3FF);
  }
  // The variable still holds 0x3FF from the loop, so reading 0 proves that the call stored it.
  dbms.GetInfo(3, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(dbms.BeginTransaction(1, 1), 1);
  EXPECT_EQ(dbms.Commit(), 1);
  EXPECT_EQ(dbms.Kind(), 2);
}

}  // namespace
