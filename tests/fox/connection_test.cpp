// Tests of the FoxPro connection: set-up from a TAV.INI environment (options,
// catalogs and schemas as directories), GetInfo, table paths and the
// open-table cache, which is tested with a table class of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;
using foxtest::ReadAll;

namespace fs = std::filesystem;

// A table of the test: counts live objects and opens; "MISSING" fails to
// open as a table without files does.
class TestTable : public CTavFoxTableBase {
 public:
  // The constructor adds one and the destructor takes one away, so a test can see when the
  // connection deletes a table without touching the dead object. SetUp resets it because static
  // state outlives a single test.
  static int sLive;
  TestTable() { ++sLive; }
  ~TestTable() override { --sLive; }
  // The attempt is counted before the name is checked, so a failing open counts too. The failure
  // goes through the driver's own diagnostic call, which makes the connection see an ordinary
  // kTavFoxDiagConn condition, code 0xCF00.
  int Open() override {
    ++mOpens;
    if (mName.Compare("MISSING") == 0)
      return TavFoxRaiseDiag(kTavFoxDiagConn, 13, "Table (%s.dbf file) does not exist", "MISSING");
    return 1;
  }
  // Counts real calls of Open, unlike mOpenCount, which the connection keeps for the references it
  // has handed out. Comparing the two shows whether a second open was served from the cache.
  int mOpens = 0;
};
int TestTable::sLive = 0;

// The connection with the test's table class in its schemas.
class TestDbms : public CTavFoxDbms {
 protected:
  // The new object passes to the connection, which deletes it after a failed open, on the last
  // release, or when the connection itself is destroyed. Tests must not delete it.
  CTavFoxTableBase* NewSchemaTable(const CTavFoxSchema*, const CTavUcStr&) override { return new TestTable; }
};

// Some table that is not the connection's own.
class ForeignTable : public CTavDbmsTable {};

// Gives each test its own directory tree, TAV setting and diagnostics area. A test calls ConnectOk
// or Connect to write TAV.INI and build a connection from it, then reads raised conditions back
// from mArea.
class FoxConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tav = getenv("TAV");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable below.
    if (tav) mSavedTav = tav;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tavfoxconn-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    // From here on the environment points at the scratch directory, which is where Connect writes
    // TAV.INI.
    setenv("TAV", mDir.c_str(), 1);
    for (const char* d : {"data", "data/sales", "data/stock", "other", "other/sales"}) fs::create_directories(mDir + "/" + d);
    // An existing path that is not a directory, for the test of catalogs that get left out.
    std::ofstream(mDir + "/plainfile") << "x";
    mArea.Create(50);
    // Must be read before the slot is replaced on the next line, or TearDown would have nothing to
    // put back.
    mPrevious = TavCurrentDDA();
    TavSetThreadSlot(1, &mArea);
    TestTable::sLive = 0;
  }
  void TearDown() override {
    // The slot has to be restored while the fixture still exists, since mArea dies with it and the
    // thread would keep a dangling pointer.
    TavSetThreadSlot(1, mPrevious);
    if (mSavedTav)
      setenv("TAV", mSavedTav->c_str(), 1);
    else
      unsetenv("TAV");
    // With an error_code argument remove_all reports failure there and not by a filesystem_error,
    // so a clean-up problem does not fail the test.
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
  }

  // Writes section [FoxEnv] with `lines` and sets up a new connection on it;
  // the code raised goes to *code.
  std::unique_ptr<TestDbms> Connect(const std::string& lines, TavConditionCode* code = nullptr) {
    // The fixture's own TAV.INI comes first and the test's section is appended. The leading line
    // break keeps the section header on a line of its own even if the fixture text ends without
    // one.
    std::string text = ReadAll(std::string(TAV_FIXTURE_DIR) + "/TAV.INI") + "\n[FoxEnv]\n" + lines;
    // Truncating lets a test connect several times: each call replaces the previous section and
    // does not add a second [FoxEnv].
    std::ofstream(mDir + "/TAV.INI", std::ios::binary | std::ios::trunc) << text;
    std::unique_ptr<TestDbms> dbms(new TestDbms);
    // The set-up runs inside Raised, which turns a raised condition into a return value. The
    // object is handed back even after a failure, so callers that expect one look at the code
    // first.
    TavConditionCode raised = Raised([&] { dbms->TavFoxDbmsSetUp(CTavUcStr("FoxEnv")); });
    if (code) *code = raised;
    return dbms;
  }
  std::unique_ptr<TestDbms> ConnectOk(const std::string& lines) {
    TavConditionCode code = 0;
    auto dbms = Connect(lines, &code);
    // Uses EXPECT and not ASSERT, because ASSERT macros return void and cannot be used in a
    // function that returns a pointer.
    EXPECT_EQ(code, 0u) << lines << " / " << LastText();
    return dbms;
  }
  std::string Path(const char* relative) const { return mDir + "/" + relative; }
  // The path must exist, as canonical throws otherwise. It also resolves symbolic links, for
  // example where /tmp is one, and the added slash matches the form in which the connection stores
  // its directories.
  std::string Dir(const char* relative) const { return fs::canonical(Path(relative)).string() + "/"; }
  // Reads message 0, so a test that loops over failing cases has to clear mArea first or it would
  // see the text of an earlier case.
  std::string LastText() const { return mArea.Count() ? Narrow(*mArea.Message(0)) : ""; }

  static std::vector<std::string> CatalogNames(const CTavFoxDbms& dbms) {
    std::vector<std::string> out;
    for (CTavFoxCatalog* c = dbms.mCatalogs; c; c = c->mNext) out.push_back(Narrow(c->mName));
    return out;
  }
  // A null catalog gives an empty list, so a comparison fails cleanly where the set-up produced no
  // catalog. Names come out in list order, which is newest first.
  static std::vector<std::string> SchemaNames(const CTavFoxCatalog* catalog) {
    std::vector<std::string> out;
    for (CTavFoxSchema* s = catalog ? catalog->mSchemas : nullptr; s; s = s->mNext) out.push_back(Narrow(s->mName));
    return out;
  }

  TavConditionCode Open(CTavFoxDbms& dbms, CTavDbmsTable** table, const char* catalog, const char* schema,
                        const char* name) {
    // The identifiers are passed by address and live until Raised returns. OpenTable takes the
    // table name first, then catalog and schema, unlike the parameter order of this helper.
    CTavIdent c(catalog), s(schema), n(name);
    return Raised([&] { dbms.OpenTable(table, &n, &c, &s); });
  }

  std::string mDir;
  // Empty optional means TAV was not set at all, which TearDown restores with unsetenv; a variable
  // set to an empty string is kept apart from that.
  std::optional<std::string> mSavedTav;
  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

// --- Options --------------------------------------------------------------------------

TEST_F(FoxConnectionTest, OptionsSetFlagsTimeOutAndCollation) {
  struct Case {
    const char* name;
    std::string lines;
    // A sum: 16 for locking, 8 for SET_CENTURY=ON and 0 to 6 for the date format. LOCK=OFF with
    // century on and USA gives 0 + 8 + 6 = 14, while the defaults give 16.
    uint32_t flags;
    // Read as a leading integer from at most 32 characters: blanks and a sign are accepted,
    // trailing text is ignored and no digits gives 0. Thirty zeros followed by 123 are cut after
    // the 2, which leaves 12.
    int32_t timeout;
    const char* collation;
  } cases[] = {
      {"defaults", "Driver=FoxDriver\n", 16, 30, "MACHINE"},
      {"collation upper-cased", "COLLATION=cp1252_general\n", 16, 30, "CP1252_GENERAL"},
      {"time-out", "TIMEOUT=10\n", 16, 10, "MACHINE"},
      {"time-out that is not a number", "TIMEOUT=abc\n", 16, 0, "MACHINE"},
      {"time-out with blanks, sign and trailing text", "TIMEOUT=  -7s\n", 16, -7, "MACHINE"},
      {"time-out with a plus sign", "TIMEOUT=+45\n", 16, 45, "MACHINE"},
      {"time-out of exactly 32 characters", "TIMEOUT=" + std::string(31, '0') + "9\n", 16, 9, "MACHINE"},
      {"time-out digits beyond 32 characters are cut", "TIMEOUT=" + std::string(30, '0') + "123\n", 16, 12, "MACHINE"},
      {"time-out that overflows saturates", "TIMEOUT=99999999999999\n", 16, 2147483647, "MACHINE"},
      {"empty time-out keeps the default", "TIMEOUT=\n", 16, 30, "MACHINE"},
      {"lock off", "LOCK=OFF\n", 0, 30, "MACHINE"},
      {"lock no", "LOCK=NO\n", 0, 30, "MACHINE"},
      {"lock on lower case", "LOCK=on\n", 16, 30, "MACHINE"},
      {"century on", "SET_CENTURY=on\n", 24, 30, "MACHINE"},
      {"century off", "SET_CENTURY=OFF\n", 16, 30, "MACHINE"},
      {"american", "SET_DATE=american\n", 16, 30, "MACHINE"},
      {"ansi", "SET_DATE=ANSI\n", 17, 30, "MACHINE"},
      {"british", "SET_DATE=British\n", 18, 30, "MACHINE"},
      {"german lower case", "SET_DATE=german\n", 19, 30, "MACHINE"},
      {"italian", "SET_DATE=ITALIAN\n", 20, 30, "MACHINE"},
      {"japan", "SET_DATE=JAPAN\n", 21, 30, "MACHINE"},
      {"usa", "SET_DATE=usa\n", 22, 30, "MACHINE"},
      {"all together", "LOCK=OFF\nSET_CENTURY=ON\nSET_DATE=USA\nTIMEOUT=5\n", 14, 5, "MACHINE"},
  };
  for (const Case& c : cases) {
    auto dbms = ConnectOk(c.lines);
    EXPECT_EQ(dbms->mFlags, c.flags) << c.name;
    EXPECT_EQ(dbms->mTimeout, c.timeout) << c.name;
    EXPECT_EQ(Narrow(dbms->mCollation), c.collation) << c.name;
    EXPECT_EQ(dbms->mNamesCharSet, nullptr) << c.name;
    EXPECT_EQ(Narrow(dbms->mEnvironment), "FoxEnv") << c.name;
  }
}

TEST_F(FoxConnectionTest, BadOptionValuesFailTheSetUp) {
  struct Case {
    const char* name;
    const char* lines;
    TavConditionCode code;
    const char* text;
  } cases[] = {
      {"century", "SET_CENTURY=YES\n", 0xCF00, "Invalid SET_CENTURY value"},
      {"date format", "SET_DATE=FRENCH\n", 0xCF00, "Invalid SET_DATE value"},
      {"date with blank", "SET_DATE=GERMAN X\n", 0xCF00, "Invalid SET_DATE value"},
  };
  for (const Case& c : cases) {
    // LastText reads the first message, so without this the second case would be compared with the
    // text of the first.
    mArea.Clear();
    TavConditionCode code = 0;
    Connect(c.lines, &code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(LastText(), c.text) << c.name;
  }
}

TEST_F(FoxConnectionTest, NamesLoadsTheCharacterSet) {
  auto dbms = ConnectOk("NAMES=cp1252\n");
  ASSERT_NE(dbms->mNamesCharSet, nullptr);
  EXPECT_STREQ(TavCharSetName(dbms->mNamesCharSet), "cp1252");
  // The unknown name must raise some condition; the test does not fix which one, since it comes
  // from loading the character set and not from the option check.
  TavConditionCode code = 0;
  Connect("NAMES=nosuchset\n", &code);
  EXPECT_NE(code, 0u);
}

TEST_F(FoxConnectionTest, ReadOptionsKeepsFieldsForMissingKeys) {
  // The returned connection is dropped at once. What matters is the file left behind, whose
  // section has none of the options read below.
  ConnectOk("Driver=FoxDriver\n");  // writes TAV.INI
  CTavIniFile ini;
  CTavCharSet* set = nullptr;
  CTavUcStr collation("KEEP");
  // Starts at 8 + 3 = 11, without the 16 for locking. Getting 11 back shows that the reader adds
  // no defaults of its own; the caller must set them beforehand.
  uint32_t flags = 8 | 3;
  int32_t timeout = 77;
  ASSERT_EQ(Raised([&] { TavFoxReadOptions(&ini, CTavUcStr("FoxEnv"), &set, &collation, &flags, &timeout); }), 0u);
  EXPECT_EQ(flags, 11u);
  EXPECT_EQ(timeout, 77);
  EXPECT_EQ(Narrow(collation), "KEEP");
}

// --- Catalogs and schemas --------------------------------------------------------------

TEST_F(FoxConnectionTest, CatalogAndSchemasAreDirectories) {
  // A catalog key holds a directory, here an absolute path. A key of the form CATALOG.SCHEMA holds
  // a path relative to that directory, so "sales" becomes data/sales.
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\nFOXPRODB.STOCK=stock\nTIMEOUT=10\nSET_DATE=GERMAN\n");
  ASSERT_EQ(CatalogNames(*dbms), std::vector<std::string>{"FOXPRODB"});
  CTavFoxCatalog* catalog = dbms->mCatalogs;
  EXPECT_EQ(Narrow(catalog->mDirectory), Dir("data"));
  EXPECT_EQ(SchemaNames(catalog), (std::vector<std::string>{"STOCK", "SALES"}));  // newest first
  EXPECT_EQ(Narrow(catalog->mSchemas->mDirectory), Dir("data/stock"));
  EXPECT_EQ(Narrow(catalog->mSchemas->mNext->mDirectory), Dir("data/sales"));
  // Locking, 16, plus GERMAN, 3. Options and catalogs share one section without disturbing each
  // other.
  EXPECT_EQ(dbms->mFlags, 19u);
  EXPECT_EQ(dbms->mTimeout, 10);
  EXPECT_EQ(mArea.Count(), 0);
}

TEST_F(FoxConnectionTest, LowerCaseCatalogKeyIsStoredAndFoundUpperCase) {
  auto dbms = ConnectOk("foxprodb=" + Path("data") + "\nfoxprodb.sales=sales\n");
  EXPECT_EQ(CatalogNames(*dbms), std::vector<std::string>{"FOXPRODB"});
  CTavFoxCatalog* c = nullptr;
  // The lambda assigns through the reference, since Raised itself returns the condition code. The
  // later schema lookup reuses this catalog.
  ASSERT_EQ(Raised([&] { c = dbms->TavFoxFindCatalog(CTavUcStr("FOXPRODB")); }), 0u);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SchemaNames(c), std::vector<std::string>{"SALES"});
  // Lookups compare exactly: the lower-case name is not found.
  EXPECT_EQ(Raised([&] { dbms->TavFoxFindCatalog(CTavUcStr("foxprodb")); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Catalog foxprodb not found");
  // The failed lookup above never reached its result, so c still points at the valid catalog.
  EXPECT_EQ(Raised([&] { dbms->TavFoxFindSchema(CTavUcStr("STOCK"), c); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Schema STOCK not found");
}

TEST_F(FoxConnectionTest, MissingDirectoriesAreLeftOutSilently) {
  // Covers a path that does not exist, a path that is a plain file, and a missing schema directory
  // below a good catalog. None may enter a list, raise a condition or leave a message.
  auto dbms = ConnectOk("GONE=" + Path("nowhere") + "\nFILE=" + Path("plainfile") + "\nFOXPRODB=" + Path("data") +
                        "\nFOXPRODB.SALES=sales\nFOXPRODB.NONE=nothere\n");
  EXPECT_EQ(CatalogNames(*dbms), std::vector<std::string>{"FOXPRODB"});
  EXPECT_EQ(SchemaNames(dbms->mCatalogs), std::vector<std::string>{"SALES"});
  EXPECT_EQ(mArea.Count(), 0);
}

TEST_F(FoxConnectionTest, SchemaOfAnUnknownCatalogLeavesOneCatalogNotFound) {
  auto dbms = ConnectOk("GONE=" + Path("nowhere") + "\nGONE.SALES=sales\nFOXPRODB=" + Path("data") +
                        "\nFOXPRODB.SALES=sales\n");
  EXPECT_EQ(CatalogNames(*dbms), std::vector<std::string>{"FOXPRODB"});
  // The set-up still succeeds, as ConnectOk has checked, but the message stays in the area. GONE
  // was dropped for its missing directory, so its schema key finds no catalog to join.
  ASSERT_EQ(mArea.Count(), 1);
  EXPECT_EQ(mArea.Code(0), 0xCF00u);
  EXPECT_EQ(LastText(), "Catalog GONE not found");
}

TEST_F(FoxConnectionTest, SchemaKeyMayComeBeforeItsCatalog) {
  // Catalog keys must be handled before schema keys whatever their order in the file, or SALES
  // would have no catalog to join here.
  auto dbms = ConnectOk("FOXPRODB.SALES=sales\nFOXPRODB=" + Path("data") + "\n");
  EXPECT_EQ(SchemaNames(dbms->mCatalogs), std::vector<std::string>{"SALES"});
}

// Directories are compared after they are resolved, so "sales", "sales/" and "../data/sales" from
// a neighbouring catalog count as the same one. The rule spans catalogs, and equal schema names do
// not excuse it.
TEST_F(FoxConnectionTest, TwoSchemasOnOneDirectoryFailTheSetUp) {
  struct Case {
    const char* name;
    std::string lines;
  } cases[] = {
      {"same catalog", "A=" + Path("data") + "\nA.S1=sales\nA.S2=sales/\n"},
      {"different catalogs", "A=" + Path("data") + "\nB=" + Path("data") + "\nA.S=sales\nB.S=sales\n"},
      {"through another path", "A=" + Path("data") + "\nB=" + Path("other") + "\nA.S=sales\nB.S=../data/sales\n"},
  };
  for (const Case& c : cases) {
    mArea.Clear();
    TavConditionCode code = 0;
    Connect(c.lines, &code);
    EXPECT_EQ(code, 0xCF00u) << c.name;
    EXPECT_EQ(LastText(), "The directory is used by two different schemas") << c.name;
  }
  // Same schema name on different directories is fine.
  ConnectOk("A=" + Path("data") + "\nB=" + Path("other") + "\nA.SALES=sales\nB.SALES=sales\n");
}

// The limit applies to the whole key, including the catalog part and the dot: "A." plus 126
// letters is 128 and fails. The directory does not exist, so the accepted key is dropped silently
// while a long one still fails.
TEST_F(FoxConnectionTest, KeysOf128CharactersOrMoreFailTheSetUp) {
  struct Case {
    const char* name;
    std::string key;
    TavConditionCode code;
  } cases[] = {
      {"127 characters", std::string(127, 'K'), 0},
      {"128 characters", std::string(128, 'K'), 0xCF00},
      {"schema key of 128", "A." + std::string(126, 'S'), 0xCF00},
  };
  for (const Case& c : cases) {
    mArea.Clear();
    TavConditionCode code = 0;
    Connect(c.key + "=" + Path("nowhere") + "\n", &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(LastText(), "Schema name or catalog name is too long") << c.name;
    }
  }
}

TEST_F(FoxConnectionTest, OptionKeysAreNotCatalogs) {
  auto dbms = ConnectOk("TIMEOUT=3\nDriver=FoxDriver\nlock=OFF\nCatalog=X\nSchema=Y\nUser=Z\nTimeZone=+01:00\n");
  EXPECT_TRUE(CatalogNames(*dbms).empty());
  // With no catalog configured the open has to end at the catalog lookup and leave this null.
  CTavDbmsTable* table = nullptr;
  EXPECT_EQ(Open(*dbms, &table, "FOXPRODB", "SALES", "PARTS"), 0xCF00u);
  EXPECT_EQ(LastText(), "Catalog FOXPRODB not found");
  EXPECT_EQ(table, nullptr);
}

TEST_F(FoxConnectionTest, EmptyCatalogValueGivesAnEmptyDirectory) {
  // An empty value differs from a missing directory: the catalog is kept, with an empty string as
  // its directory and no slash added.
  auto dbms = ConnectOk("HERE=\n");
  ASSERT_EQ(CatalogNames(*dbms), std::vector<std::string>{"HERE"});
  EXPECT_EQ(dbms->mCatalogs->mDirectory.Length(), 0);
}

// --- GetInfo and the brackets ---------------------------------------------------------------

TEST_F(FoxConnectionTest, GetInfoAnswersCapabilitiesAndParameterTypes) {
  auto dbms = ConnectOk("");
  struct Case {
    int32_t code;
    // Unsigned because 0xFF00148C does not fit a positive int32_t; the result is cast to match.
    // Codes without an answer, such as 77 and -1, still succeed and give 0.
    uint32_t value;
  } cases[] = {{0, 0xFF00148C}, {8, 0x103FE}, {9, 0x103FE}, {10, 0}, {1, 0}, {5, 0}, {77, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // A non-zero start value proves that the zero answers are really written and not just left
    // over.
    int32_t value = 12345;
    EXPECT_EQ(dbms->GetInfo(c.code, &value), 1);
    EXPECT_EQ(static_cast<uint32_t>(value), c.value) << c.code;
  }
  // A null result pointer raises a condition and is not silently accepted.
  EXPECT_EQ(Raised([&] { dbms->GetInfo(0, nullptr); }), 0xA00Bu);
  EXPECT_EQ(dbms->Kind(), 2);
}

TEST_F(FoxConnectionTest, TransactionAndStatementBracketsSucceedWithoutWork) {
  auto dbms = ConnectOk("");
  // The inner checks test the return values, the outer one that nothing was raised. The area must
  // stay empty as well, so no warning is left behind.
  EXPECT_EQ(Raised([&] {
              EXPECT_EQ(dbms->BeginTransaction(1, 0), 1);
              EXPECT_EQ(dbms->Commit(), 1);
              EXPECT_EQ(dbms->Rollback(), 1);
              EXPECT_EQ(dbms->BeginStatement(), 1);
              EXPECT_EQ(dbms->EndStatement(1), 1);
              EXPECT_EQ(dbms->DriverCall(), 1);
            }),
            0u);
  EXPECT_EQ(mArea.Count(), 0);
}

// --- Table paths ------------------------------------------------------------------------

TEST_F(FoxConnectionTest, TablePathIsTheSchemaDirectoryAndTheLowerCaseName) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\n");
  CTavFoxSchema* schema = dbms->mCatalogs->mSchemas;
  struct Case {
    const char* name;
    const char* table;
    const char* extension;
    TavConditionCode code;
    std::string path;
  } cases[] = {
      {"dbf", "PARTS", ".dbf", 0, Dir("data/sales") + "parts.dbf"},
      {"no extension", "PARTS", nullptr, 0, Dir("data/sales") + "parts"},
      {"digits and underscore", "P_1", ".cdx", 0, Dir("data/sales") + "p_1.cdx"},
      {"mixed case", "Parts", ".dbf", 0xCF00, ""},
      {"lower case", "parts", ".dbf", 0xCF00, ""},
      {"slash", "A/B", ".dbf", 0x2A00, ""},
      {"backslash", "A\\B", ".dbf", 0x2A00, ""},
      {"parent", "..", ".dbf", 0x2A00, ""},
      {"parent inside", "A..B", ".dbf", 0x2A00, ""},
      {"control character", "A\tB", ".dbf", 0x2A00, ""},
      {"empty", "", ".dbf", 0x2A00, ""},
  };
  for (const Case& c : cases) {
    mArea.Clear();
    // A sentinel: after a failure it must still read "unchanged", so the output is written only
    // once the name has passed.
    CTavUcStr path("unchanged");
    TavConditionCode code = Raised([&] { dbms->TavFoxTablePath(schema, CTavUcStr(c.table), c.extension, &path); });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(Narrow(path), c.path) << c.name;
    }
    if (c.code == 0xCF00) {
      EXPECT_EQ(LastText(), "Delimited identifier must be in upper case") << c.name;
    }
    if (c.code) {
      EXPECT_EQ(Narrow(path), "unchanged") << c.name;
    }
  }
  // The identifier form finds catalog and schema first.
  CTavUcStr path;
  CTavIdent catalog("FOXPRODB"), sales("SALES"), stock("STOCK"), parts("PARTS");
  ASSERT_EQ(Raised([&] { dbms->TavFoxTablePath(catalog, sales, parts, ".fpt", &path); }), 0u);
  EXPECT_EQ(Narrow(path), Dir("data/sales") + "parts.fpt");
  // The stock directory exists on disk, but this section has no key for it. Schemas come from
  // TAV.INI and are not discovered by scanning the catalog directory.
  EXPECT_EQ(Raised([&] { dbms->TavFoxTablePath(catalog, stock, parts, ".fpt", &path); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Schema STOCK not found");
}

// --- The open-table cache ------------------------------------------------------------

TEST_F(FoxConnectionTest, OpeningATableTwiceSharesItByOpenCount) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\nFOXPRODB.STOCK=stock\n");
  CTavDbmsTable* first = nullptr;
  CTavDbmsTable* second = nullptr;
  ASSERT_EQ(Open(*dbms, &first, "FOXPRODB", "SALES", "PARTS"), 0u);
  ASSERT_EQ(Open(*dbms, &second, "FOXPRODB", "SALES", "PARTS"), 0u);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Valid because NewSchemaTable of TestDbms creates these tables; the casts in the later tests
  // rest on the same fact.
  auto* table = static_cast<TestTable*>(first);
  // Two references, but a single call of Open: the second request was answered from the
  // connection's list.
  EXPECT_EQ(table->mOpenCount, 2);
  EXPECT_EQ(table->mOpens, 1);
  EXPECT_EQ(TestTable::sLive, 1);
  EXPECT_EQ(table->mOwner, dbms->mCatalogs->mSchemas->mNext);  // SALES
  // The same name in another schema is another table.
  CTavDbmsTable* other = nullptr;
  ASSERT_EQ(Open(*dbms, &other, "FOXPRODB", "STOCK", "PARTS"), 0u);
  EXPECT_NE(other, first);
  EXPECT_EQ(TestTable::sLive, 2);
  // Two releases destroy it; each clears the reference.
  EXPECT_EQ(dbms->ReleaseTable(&first), 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(TestTable::sLive, 2);
  // The object may still be read here because the second reference keeps it alive. After the next
  // release the pointer is dangling and must not be used.
  EXPECT_EQ(table->mOpenCount, 1);
  EXPECT_EQ(dbms->ReleaseTable(&second), 1);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(TestTable::sLive, 1);
  // Only the STOCK table is left in the list, so the destroyed one was unlinked as well as
  // deleted.
  EXPECT_EQ(dbms->mTables, static_cast<CTavFoxTableBase*>(static_cast<TestTable*>(other)));
  EXPECT_EQ(dbms->mTables->mNext, nullptr);
}

TEST_F(FoxConnectionTest, NewTableTakesTheConnectionsOptions) {
  auto dbms = ConnectOk("NAMES=cp1252\nCOLLATION=general\nLOCK=OFF\nSET_DATE=ANSI\nTIMEOUT=12\nFOXPRODB=" +
                        Path("data") + "\nFOXPRODB.SALES=sales\n");
  CTavDbmsTable* t = nullptr;
  ASSERT_EQ(Open(*dbms, &t, "FOXPRODB", "SALES", "PARTS"), 0u);
  auto* table = static_cast<TestTable*>(t);
  EXPECT_EQ(table->mNamesCharSet, dbms->mNamesCharSet);
  EXPECT_EQ(Narrow(table->mCollation), "GENERAL");
  // LOCK=OFF removes the default 16 and ANSI contributes 1, so the flags show that the table got
  // the connection's values and not defaults.
  EXPECT_EQ(table->mFlags, 1u);
  EXPECT_EQ(table->mTimeout, 12);
  EXPECT_EQ(table->mDbms, dbms.get());
  EXPECT_EQ(Narrow(table->mName), "PARTS");
  EXPECT_EQ(table->mOpenCount, 1);
}

TEST_F(FoxConnectionTest, FailedOpenDestroysTheNewTable) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\n");
  CTavDbmsTable* t = nullptr;
  // The table object is created before its Open can fail, so the connection has to delete it
  // again. A live count of 0 and an empty list show that no half-open table remains for a later
  // request to find.
  EXPECT_EQ(Open(*dbms, &t, "FOXPRODB", "SALES", "MISSING"), 0xCF00u);
  EXPECT_EQ(LastText(), "Table (MISSING.dbf file) does not exist");
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(TestTable::sLive, 0);
  EXPECT_EQ(dbms->mTables, nullptr);
}

TEST_F(FoxConnectionTest, UnknownCatalogOrSchemaEndsTheOpen) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\n");
  struct Case {
    const char* name;
    const char* catalog;
    const char* schema;
    const char* table;
    TavConditionCode code;
    const char* text;
  } cases[] = {
      {"catalog", "NOCAT", "SALES", "PARTS", 0xCF00, "Catalog NOCAT not found"},
      {"schema", "FOXPRODB", "NOSCHEMA", "PARTS", 0xCF00, "Schema NOSCHEMA not found"},
      {"information schema table that does not exist", "FOXPRODB", "INFORMATION_SCHEMA", "COLUMNS", 0xCF00,
       "INFORMATION_SCHEMA does not contain this table"},
      {"information schema of an unknown catalog", "NOCAT", "INFORMATION_SCHEMA", "TABLES", 0xCF00,
       "Catalog NOCAT not found"},
  };
  for (const Case& c : cases) {
    mArea.Clear();
    // A non-null junk value shows that OpenTable clears the output even when it fails. It is never
    // dereferenced.
    CTavDbmsTable* t = reinterpret_cast<CTavDbmsTable*>(uintptr_t(8));
    EXPECT_EQ(Open(*dbms, &t, c.catalog, c.schema, c.table), c.code) << c.name;
    EXPECT_EQ(t, nullptr) << c.name;
    // The last case shows the order of checks: the catalog is looked up before the information
    // schema is considered, so an unknown catalog is reported first.
    EXPECT_EQ(LastText(), c.text) << c.name;
  }
  EXPECT_EQ(dbms->mTables, nullptr);
  CTavIdent name("PARTS");
  // The output pointer is checked as an argument, hence 0xA00B and not the 0xCF00 of a failed
  // lookup.
  EXPECT_EQ(Raised([&] { dbms->OpenTable(nullptr, &name, &name, &name); }), 0xA00Bu);
}

TEST_F(FoxConnectionTest, ReleasingATableThatIsNotOursLeavesItToTheBase) {
  auto dbms = ConnectOk("");
  // Lives on the stack, so a connection that deleted whatever it was given would crash here. It
  // may clear the reference but must leave the object alone.
  ForeignTable foreign;
  CTavDbmsTable* reference = &foreign;
  EXPECT_EQ(dbms->ReleaseTable(&reference), 1);
  EXPECT_EQ(reference, nullptr);
  // The first release has set the reference to null, and releasing a null reference raises a
  // condition.
  EXPECT_EQ(Raised([&] { dbms->ReleaseTable(&reference); }), 0xA00Bu);
}

TEST_F(FoxConnectionTest, DestroyingTheConnectionDestroysItsTables) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\nFOXPRODB.STOCK=stock\n");
  CTavDbmsTable* a = nullptr;
  CTavDbmsTable* b = nullptr;
  ASSERT_EQ(Open(*dbms, &a, "FOXPRODB", "SALES", "PARTS"), 0u);
  ASSERT_EQ(Open(*dbms, &b, "FOXPRODB", "STOCK", "ITEMS"), 0u);
  // PARTS now has an open count of 2 with two objects alive. Destroying the connection must delete
  // both tables whatever their counts, after which a and b are dangling.
  ASSERT_EQ(Open(*dbms, &a, "FOXPRODB", "SALES", "PARTS"), 0u);
  EXPECT_EQ(TestTable::sLive, 2);
  dbms.reset();
  EXPECT_EQ(TestTable::sLive, 0);
}

TEST_F(FoxConnectionTest, SessionStillAttachedHandsItsTablesBackBeforeTheyGo) {
  auto dbms = ConnectOk("FOXPRODB=" + Path("data") + "\nFOXPRODB.SALES=sales\n");
  // Not deleted by the test, because the session goes together with the connection at the reset
  // below.
  auto* session = new CTavSession;
  session->Attach(dbms.get(), CTavUcStr("FoxEnv"), CTavUcStr(""), CTavUcStr(""));
  // Attach tells the session about the connection and this call tells the connection about the
  // session. The second link is what lets the destructor deal with the session first.
  dbms->SetSession(session);
  CTavNodeTableName name;
  auto* qualified = new CTavNodeQualifiedName;
  qualified->SetCatalog(CTavIdent("FOXPRODB"));
  qualified->SetSchema(CTavIdent("SALES"));
  qualified->SetName(CTavIdent("PARTS"));
  name.SetQualifiedName(qualified);
  CTavDbmsTable* table = nullptr;
  // Opened through the session and not with the Open helper, so that the session holds a reference
  // in its own cache when the connection goes.
  ASSERT_EQ(Raised([&] { table = session->OpenTable(&name); }), 0u) << LastText();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(static_cast<CTavFoxTableBase*>(static_cast<TestTable*>(table))->mOpenCount, 1);
  EXPECT_EQ(TestTable::sLive, 1);
  // The session goes first, releasing the cached table through this
  // connection while the table still exists.
  dbms.reset();
  // Zero shows that the table was deleted exactly once: a missed deletion would leave 1 and a
  // second one would give -1.
  EXPECT_EQ(TestTable::sLive, 0);
}

}  // namespace
