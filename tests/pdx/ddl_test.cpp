// CREATE and DROP of tables and indexes and the native statements through
// tavpdx: each payload as the companion traced it against the bytes the
// tests' own builder makes of the request table, each refusal before
// anything is sent, and the tables the companion made read through pxlib.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pdx/pdxdriver.h"
#include "tests/pdx/pxcheck.h"

namespace {

using namespace pdxtest;
namespace fs = std::filesystem;

// Statements run through a connected client, and what the driver sent is read back from the
// companion's trace. ExpectSent compares the last traced request of a given code, as a line of
// text, with a payload built by hand; ExpectRefused compares the trace's length before and after,
// so that a request of whatever code counts as something sent. SQL goes through Exec and native
// text through Native, and both give 1 for success and 0 for failure. Tests that need a table on
// disk create it first, as refusals and index requests are otherwise hard to tell from a missing
// table.
class PdxDdl : public PdxClientTest {
 protected:
  // `sql` succeeds and its last request `code` is `payload` answered 0.
  void ExpectSent(const std::string& sql, int code, const Bytes& payload) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_EQ(C().Exec(sql), 1) << sql << ": " << C().LastConditions();
    EXPECT_EQ(LastRequest(code), "kind=5 code=" + std::to_string(code) + " payload=" + HexOf(payload) + " reply=0000")
        << sql;
  }
  // `sql` (or a native text) fails with `code` and `text` in its message,
  // and no request was sent for it.
  void ExpectRefused(const std::string& sql, TavConditionCode code, const std::string& text, bool native = false) {
    // Taken before the statement runs, since earlier statements of the same test have left
    // requests in the trace.
    const size_t before = Trace().size();
    EXPECT_EQ(native ? C().Native(sql) : C().Exec(sql), 0) << sql;
    EXPECT_TRUE(Holds(C().Last(), code, text)) << sql << ": " << C().LastConditions();
    EXPECT_EQ(Trace().size(), before) << sql << ": something was sent";
  }
};

// Column order and types must stay in step with CustomerPayload, which spells out the bytes
// expected for this statement.
const char* kCustomer =
    "CREATE TABLE DATA.SALES.CUSTOMER (ID SMALLINT, NAME CHARACTER(20), AMOUNT NUMERIC(10,2), SINCE DATE, "
    "NOTE CHARACTER VARYING(255), RATE DOUBLE PRECISION, QTY INTEGER, F FLOAT, R REAL, D DECIMAL(5,1))";

// After the path and the column count each column is a pair of name and type. SMALLINT goes as S,
// DATE as D, and both character types as A with their length, so CHARACTER(20) is A20. INTEGER,
// the floating types, NUMERIC and DECIMAL all become N, and their precision and scale are not
// sent: NUMERIC(10,2) and DECIMAL(5,1) give the same type.
Bytes CustomerPayload(const std::string& path) {
  return Payload()
      .path(path)
      .u16(10)
      .name("ID").name("S")
      .name("NAME").name("A20")
      .name("AMOUNT").name("N")
      .name("SINCE").name("D")
      .name("NOTE").name("A255")
      .name("RATE").name("N")
      .name("QTY").name("N")
      .name("F").name("N")
      .name("R").name("N")
      .name("D").name("N")
      .b;
}

TEST_F(PdxDdl, CreateTableSendsEveryColumnTypeAndPxlibReadsTheTable) {
  ExpectSent(kCustomer, 2, CustomerPayload(SalesPath("CUSTOMER")));
  // The request names the table as CUSTOMER without an extension, while the file on disk is
  // customer.db in lower case.
  PxContents table = PxRead(Sales() + "customer.db");
  ASSERT_TRUE(table.ok);
  ASSERT_EQ(table.fields.size(), 10u);
  EXPECT_EQ(table.fields[1].name, "NAME");
  EXPECT_EQ(table.fields[1].length, 20);
  EXPECT_EQ(table.fields[4].length, 255);
  // Defaults and constraints are not sent.
  ExpectSent("CREATE TABLE DATA.SALES.K (A SMALLINT DEFAULT 1 NOT NULL, B DATE, PRIMARY KEY (A))", 2,
             Payload().path(SalesPath("K")).u16(2).name("A").name("S").name("B").name("D").b);
}

TEST_F(PdxDdl, CreateTableRefusalsComeBeforeAnythingIsSent) {
  // The longest column name that is taken and the shortest that is refused.
  const std::string c25(25, 'C'), c26(26, 'C');
  // Both limits are met at once here, 25 characters of name and a length of 255, so the refusals
  // at 26 and 256 below show where each limit lies.
  ExpectSent("CREATE TABLE DATA.SALES.WIDE (" + c25 + " CHARACTER(255))", 2,
             Payload().path(SalesPath("WIDE")).u16(1).name(c25).name("A255").b);
  ExpectRefused("CREATE TABLE DATA.SALES.W2 (" + c26 + " SMALLINT)", 0xCF00, "Column name exceeds 25 symbols");
  // This length gets a code of its own, 0x221A, and not the 0xCF00 of the other refusals here.
  ExpectRefused("CREATE TABLE DATA.SALES.W3 (A CHARACTER(256))", 0x221A, "");
  ExpectRefused("CREATE TABLE DATA.SALES.W4 (A SMALLINT, T TIME)", 0xCF00, "Unsupported data type in column T");
  ExpectRefused("CREATE TABLE DATA.SALES.W5 (TS TIMESTAMP)", 0xCF00, "Unsupported data type in column TS");
  ExpectRefused("CREATE TABLE DATA.SALES.W6 (B BIT(8))", 0xCF00, "Unsupported data type in column B");
  ExpectRefused("CREATE TABLE DATA.SALES.\"lower\" (A SMALLINT)", 0xCF00, "Delimited identifier must be in upper case");
  // CUSTOMERS has nine characters; CUSTOMER with its eight is accepted in the other tests.
  ExpectRefused("CREATE TABLE DATA.SALES.CUSTOMERS (A SMALLINT)", 0xCF00, "Name is too long");
  // A table's name becomes the last part of a file path. A slash would split it, two dots would
  // mean the parent directory and a colon could stand for a drive, so none of the three may reach
  // the companion.
  ExpectRefused("CREATE TABLE DATA.SALES.\"A/B\" (A SMALLINT)", 0xCF00, "Invalid name A/B");
  ExpectRefused("CREATE TABLE DATA.SALES.\"..\" (A SMALLINT)", 0xCF00, "Invalid name ..");
  ExpectRefused("CREATE TABLE DATA.SALES.\"C:D\" (A SMALLINT)", 0xCF00, "Invalid name C:D");
  ExpectRefused("CREATE TABLE DATA.NONE.T (A SMALLINT)", 0xCF00, "Schema NONE not found");
  ExpectRefused("CREATE TABLE NONE.SALES.T (A SMALLINT)", 0xCF00, "Catalog NONE not found");
}

TEST_F(PdxDdl, DropTableSendsThePathAndMapsTheCompanionsStatus) {
  ExpectSent("CREATE TABLE DATA.STOCK.ITEM (A SMALLINT)", 2,
             Payload().path(fs::canonical(mDir + "/data/stock").string() + "/ITEM").u16(1).name("A").name("S").b);
  // The payload of a drop is the path alone; RESTRICT leaves no mark in it.
  ExpectSent("DROP TABLE DATA.STOCK.ITEM RESTRICT", 3, Payload().path(fs::canonical(mDir + "/data/stock").string() + "/ITEM").b);
  EXPECT_FALSE(fs::exists(mDir + "/data/stock/item.db"));
  // A table that is not there: the companion's status and its text.
  EXPECT_EQ(C().Exec("DROP TABLE DATA.STOCK.ITEM RESTRICT"), 0);
  // The table was dropped just above, so the companion answers with a status other than 0, which
  // reaches the client as 0xCF00 with a text.
  EXPECT_TRUE(Holds(C().Last(), 0xCF00, "Table was not found")) << C().LastConditions();
}

TEST_F(PdxDdl, IndexesByTheirNames) {
  ASSERT_EQ(C().Exec(kCustomer), 1) << C().LastConditions();
  const std::string path = SalesPath("CUSTOMER");
  // An index named like its table is the primary one: P, then the number of columns and their
  // names, here 2, ID and NAME.
  ExpectSent("CREATE UNIQUE INDEX DATA.SALES.CUSTOMER ON DATA.SALES.CUSTOMER (ID, NAME)", 6,
             Payload().path(path).u8('P').u16(2).name("ID").name("NAME").b);
  // For a secondary index the word after S is the number from the index's name, not a count of
  // columns, and a single column name follows.
  ExpectSent("CREATE INDEX DATA.SALES.CUSTOMER_2 ON DATA.SALES.CUSTOMER (NAME)", 6,
             Payload().path(path).u8('S').u16(2).name("NAME").b);
  // 255 is the highest number taken. AMOUNT is the third column, so the number sent comes from the
  // name and not from the column's position.
  ExpectSent("CREATE INDEX DATA.SALES.CUSTOMER_255 ON DATA.SALES.CUSTOMER (AMOUNT)", 6,
             Payload().path(path).u8('S').u16(255).name("AMOUNT").b);
  ExpectSent("DROP INDEX DATA.SALES.CUSTOMER_2", 7, Payload().path(path).u16(2).b);
  // The primary index has no number in its name; 0xFFFF stands in that place and lies outside the
  // numbers up to 255 that a secondary index can have.
  ExpectSent("DROP INDEX DATA.SALES.CUSTOMER", 7, Payload().path(path).u16(0xFFFF).b);
  // CUSTOMER_10 cannot be made, but is dropped: the companion answers for it.
  ExpectRefused("CREATE INDEX DATA.SALES.CUSTOMER_10 ON DATA.SALES.CUSTOMER (NAME)", 0xCF00,
                "Invalid secondary index name");
  EXPECT_EQ(C().Exec("DROP INDEX DATA.SALES.CUSTOMER_10"), 0);
  // The line is cut at its reply, because this request is answered with a failure and only the
  // payload is compared.
  EXPECT_EQ(LastRequest(7).substr(0, LastRequest(7).find(" reply=")),
            "kind=5 code=7 payload=" + HexOf(Payload().path(path).u16(10).b));
  EXPECT_TRUE(Holds(C().Last(), 0xCF00, "Secondary index was not found")) << C().LastConditions();
}

TEST_F(PdxDdl, IndexRefusalsComeBeforeAnythingIsSent) {
  // Both tables exist, so that a refusal can come only from the index's name or its columns.
  ASSERT_EQ(C().Exec(kCustomer), 1) << C().LastConditions();
  ASSERT_EQ(C().Exec("CREATE TABLE DATA.SALES.ABCDEFGH (A SMALLINT)"), 1) << C().LastConditions();
  // A name is either the table's own or the table's name, an underscore and a number. CUSTOMERS is
  // neither, ABCDEFGHI has nine characters before the underscore, 01 has a leading zero, and X or
  // nothing is no number. 256 is past the limit of 255. CUSTOMERXYZAB has 13 characters, one more
  // than the longest valid form, 8 + 1 + 3 as in CUSTOMER_255, and so is refused for its length.
  struct Case {
    const char* sql;
    const char* text;
  } cases[] = {
      {"CREATE UNIQUE INDEX DATA.SALES.CUSTOMERS ON DATA.SALES.CUSTOMER (ID)", "Invalid index name"},
      {"CREATE INDEX DATA.SALES.ABCDEFGHI_1 ON DATA.SALES.ABCDEFGH (A)", "Invalid index name"},
      {"CREATE INDEX DATA.SALES.CUSTOMER_256 ON DATA.SALES.CUSTOMER (ID)", "Invalid index name"},
      {"CREATE INDEX DATA.SALES.CUSTOMER_01 ON DATA.SALES.CUSTOMER (ID)", "Invalid secondary index name"},
      {"CREATE INDEX DATA.SALES.CUSTOMER_3 ON DATA.SALES.CUSTOMER (ID, NAME)", "Too many columns in secondary index"},
      {"CREATE UNIQUE INDEX DATA.SALES.CUSTOMER_3 ON DATA.SALES.CUSTOMER (ID)", "Secondary index can't be unique"},
      {"CREATE INDEX DATA.SALES.CUSTOMER ON DATA.SALES.CUSTOMER (ID)", "Err Primary index must be unique"},
      {"CREATE UNIQUE INDEX DATA.SALES.CUSTOMER ON DATA.SALES.CUSTOMER (ID, ABCDEFGHIJKLMNOPQRSTUVWXYZ)",
       "Column name exceeds 25 symbols"},
      {"CREATE UNIQUE INDEX DATA.SALES.CUSTOMERXYZAB ON DATA.SALES.CUSTOMER (ID)", "Name is too long"},
      {"DROP INDEX DATA.SALES.CUSTOMERS", "Invalid index name"},
      {"DROP INDEX DATA.SALES.CUSTOMER_X", "Invalid secondary index name"},
      {"DROP INDEX DATA.SALES.CUSTOMER_", "Invalid secondary index name"},
      {"DROP INDEX DATA.SALES.CUSTOMER_256", "Invalid index name"},
      {"DROP INDEX DATA.SALES.\"customer\"", "Delimited identifier must be in upper case"},
  };
  for (const Case& c : cases) ExpectRefused(c.sql, 0xCF00, c.text);
}

// --- Native statements -----------------------------------------------------------

TEST_F(PdxDdl, EncryptDecryptAndUpgradeInAnyCaseAndWithQuotedTokens) {
  ASSERT_EQ(C().Exec("CREATE TABLE DATA.SALES.SECRET (A SMALLINT)"), 1) << C().LastConditions();
  const std::string path = SalesPath("SECRET");
  // Kept to show that the encryption really changes the file on disk.
  const std::string plain = chantest::ReadFile(Sales() + "secret.db");
  ASSERT_FALSE(plain.empty());
  // A tab between words, keywords in mixed case and a quoted password with a space in it are all
  // accepted. Request 19 serves the three statements of this test; its first word tells them
  // apart, 1 for ENCRYPT, 2 for DECRYPT and 3 for UPGRADE.
  ASSERT_EQ(C().Native("encrypt\ttable DATA.SALES.SECRET With \"my word\""), 1) << C().LastConditions();
  // The trace shows the password's length word alone.
  EXPECT_EQ(LastRequest(19), "kind=5 code=19 payload=" + HexOf(Payload().u16(1).path(path).u16(8).b) + "* reply=0000");
  EXPECT_NE(chantest::ReadFile(Sales() + "secret.db"), plain);
  ASSERT_EQ(C().Native("DeCrYpT TABLE \"DATA\".\"SALES\".\"SECRET\" WITH \"my word\""), 1) << C().LastConditions();
  // The length word is 8 for the seven characters of the password, and the star stands where the
  // trace leaves out its bytes.
  EXPECT_EQ(LastRequest(19), "kind=5 code=19 payload=" + HexOf(Payload().u16(2).path(path).u16(8).b) + "* reply=0000");
  // pxlib reads the table without being given a password, which shows that the decryption took
  // effect.
  EXPECT_TRUE(PxRead(Sales() + "secret.db").ok);
  // Blanks around the dots and at both ends do not matter. UPGRADE has no password, so its payload
  // ends with the path and the trace line has no star.
  ASSERT_EQ(C().Native("  UPGRADE TABLE DATA . SALES . SECRET  "), 1) << C().LastConditions();
  EXPECT_EQ(LastRequest(19), "kind=5 code=19 payload=" + HexOf(Payload().u16(3).path(path).b) + " reply=0000");
  // The driver logs nothing of the statement.
  EXPECT_EQ(chantest::ReadFile(LogPath()).find("my word"), std::string::npos);
  // Neither the driver's buffer nor its file keeps the password.
  for (int pid : OurProcesses()) {
    // The arguments in a process's cmdline are separated by zero bytes.
    const std::string cmdline = chantest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    // Finds an argument that starts with F and a space. The length 3 has to be given, as a string
    // made from the literal alone would end at its leading zero byte and be empty.
    const size_t at = cmdline.find(std::string("\0F ", 3));
    if (cmdline.find("tavpdx16") == std::string::npos || at == std::string::npos) continue;
    // The file's name runs from at + 3 to the next zero byte. With at = 10 and that byte at 40 it
    // starts at 13 and has 40 - 10 - 3 = 27 characters.
    const std::string file = chantest::ReadFile(cmdline.substr(at + 3, cmdline.find('\0', at + 3) - at - 3));
    // An empty result would let the search for the password below pass without having looked at
    // anything.
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find("my word"), std::string::npos);
  }
}

// A password of more than 15 bytes, which no connect takes, encrypts no
// table either: ENCRYPT refused it only after the table was encrypted.
TEST_F(PdxDdl, EncryptTakesPasswordsOfTheLengthAConnectTakes) {
  ASSERT_EQ(C().Exec("CREATE TABLE DATA.SALES.SECRET (A SMALLINT)"), 1) << C().LastConditions();
  const std::string plain = chantest::ReadFile(Sales() + "secret.db");
  // Both passwords have 16 characters, one too many, with and without quotes. DECRYPT is held to
  // the same limit as ENCRYPT.
  ExpectRefused("ENCRYPT TABLE DATA.SALES.SECRET WITH sixteen_chars_16", 0xCF00, "Password is too long", true);
  ExpectRefused("DECRYPT TABLE DATA.SALES.SECRET WITH \"sixteen chars 16\"", 0xCF00, "Password is too long", true);
  // The file is compared byte for byte, so an encryption done before the refusal would show here.
  EXPECT_EQ(chantest::ReadFile(Sales() + "secret.db"), plain);
  // Fifteen bytes encrypt, and a session with them reads the table.
  ASSERT_EQ(C().Native("ENCRYPT TABLE DATA.SALES.SECRET WITH fifteen_chars15"), 1) << C().LastConditions();
  // The fixture's own client was connected before the table had this password; the read below has
  // to come from a session that gave it at connect.
  mClient.reset();
  Client reader("Pdx", "someone", "fifteen_chars15");
  ASSERT_TRUE(reader.Connected()) << Conditions(reader.Session());
  clienttest::Rows rows;
  EXPECT_EQ(reader.Query("SELECT A FROM DATA.SALES.SECRET", &rows), 1) << reader.LastConditions();
}

TEST_F(PdxDdl, NativeSyntaxErrors) {
  // No table SECRET is made here, and none is needed, as each case ends before a request. An
  // unclosed quote gives 0x4200, whether it opens a name or a password. A known statement with a
  // missing or surplus word is a syntax error, as are a name of two parts and a password of two
  // words without quotes. An unknown opening is an unknown statement; this includes CREATE TABLE,
  // which is valid only as SQL.
  struct Case {
    const char* text;
    TavConditionCode code;
    const char* message;
  } cases[] = {
      {"ENCRYPT TABLE DATA.SALES.SECRET word", 0xCF00, "Native statement syntax error"},
      {"ENCRYPT DATA.SALES.SECRET WITH word", 0xCF00, "Native statement syntax error"},
      {"ENCRYPT TABLE DATA.SALES WITH word", 0xCF00, "Native statement syntax error"},
      {"ENCRYPT TABLE DATA.SALES.SECRET WITH", 0xCF00, "Native statement syntax error"},
      {"ENCRYPT TABLE DATA.SALES.SECRET WITH a b", 0xCF00, "Native statement syntax error"},
      {"UPGRADE TABLE \"DATA.SALES.SECRET", 0x4200, ""},
      {"ENCRYPT TABLE DATA.SALES.SECRET WITH \"unclosed", 0x4200, ""},
      {"CREATE CATALOG X /tmp", 0xCF00, "Native statement syntax error"},
      {"CREATE SCHEMA DATA.X", 0xCF00, "Native statement syntax error"},
      {"PACK TABLE DATA.SALES.SECRET", 0xCF00, "Unknown native statement"},
      {"CREATE TABLE X", 0xCF00, "Unknown native statement"},
      {"", 0xCF00, "Unknown native statement"},
      {"UPGRADE TABLE DATA.SALES.\"A/B\"", 0xCF00, "Invalid name A/B"},
      {"UPGRADE TABLE DATA.SALES.\"..\"", 0xCF00, "Invalid name .."},
      {"UPGRADE TABLE DATA.SALES.secret", 0xCF00, "Delimited identifier must be in upper case"},
  };
  for (const Case& c : cases) ExpectRefused(c.text, c.code, c.message, /*native=*/true);
}

TEST_F(PdxDdl, CreateCatalogAndSchemaAreWrittenToTavIniAndSeenByTheNextConnection) {
  const std::string place = mDir + "/other";
  // The directories have to be there first: a catalog or schema whose directory is missing is
  // refused with 0xB002.
  fs::create_directories(place + "/s1");
  ASSERT_EQ(C().Native("CREATE CATALOG NEW IN " + place), 1) << C().LastConditions();
  ASSERT_EQ(C().Native("CREATE SCHEMA NEW.S1 IN s1"), 1) << C().LastConditions();
  const std::string ini = TavIni();
  // A catalog's entry holds its full path, a schema's only the part below the catalog's directory,
  // and each line ends in a carriage return and a line feed.
  EXPECT_NE(ini.find("NEW = " + place + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("NEW.S1 = s1\r\n"), std::string::npos) << ini;
  // This connection has them at once.
  const std::string s1 = fs::canonical(place + "/s1").string() + "/";
  ExpectSent("CREATE TABLE NEW.S1.T (A SMALLINT)", 2, Payload().path(s1 + "T").u16(1).name("A").name("S").b);
  // And the next one through TAV.INI.
  Client next("Pdx");
  ASSERT_TRUE(next.Connected()) << Conditions(next.Session());
  // Dropping the table the first connection made shows that both connections resolve NEW.S1 to the
  // same directory.
  ASSERT_EQ(next.Exec("DROP TABLE NEW.S1.T RESTRICT"), 1) << next.LastConditions();
  EXPECT_EQ(LastRequest(3), "kind=5 code=3 payload=" + HexOf(Payload().path(s1 + "T").b) + " reply=0000");
}

TEST_F(PdxDdl, CatalogAndSchemaRefusals) {
  // The directory for the new catalogs exists, so that those cases fail for their names and not
  // for a missing place.
  fs::create_directories(mDir + "/other/inner");
  const std::string other = mDir + "/other";
  struct Case {
    std::string text;
    TavConditionCode code;
    const char* message;
  };
  // The length limit applies to the whole key. A catalog of 128 characters is too long, and so is
  // a schema of 123 in DATA, since DATA and the dot add 5 and make 128. DATA.SALES IN sales breaks
  // two rules, and the name is reported before the directory. The path ../other leads to a
  // directory that exists, so it is refused for leaving the catalog. An unquoted line break ends
  // the path and leaves X as a surplus word; inside quotes a break gives 0x4200.
  const std::vector<Case> cases = {
      {"CREATE CATALOG DATA IN " + other, 0xCF00, "Catalog already exists"},
      // TAV.INI's keys know no case: the entry of DATA would be replaced.
      {"CREATE CATALOG data IN " + other, 0xCF00, "Catalog already exists"},
      {"CREATE SCHEMA DATA.sales IN inner", 0xCF00, "Schema already exists"},
      {"CREATE CATALOG REL IN other", 0xCF00, "Invalid path"},
      {"CREATE CATALOG GONE IN " + mDir + "/gone", 0xB002, ""},
      {"CREATE CATALOG DRIVER IN " + other, 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE CATALOG timeout IN " + other, 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE CATALOG \"A B;C\" IN " + other, 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE CATALOG \"[X]\" IN " + other, 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE CATALOG A=B IN " + other, 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE CATALOG " + std::string(128, 'L') + " IN " + other, 0xCF00, "Schema name or catalog name is too long"},
      {"CREATE SCHEMA NONE.X IN inner", 0xCF00, "Catalog NONE not found"},
      {"CREATE SCHEMA DATA.SALES IN sales", 0xCF00, "Schema already exists"},
      {"CREATE SCHEMA DATA.TWICE IN sales", 0xCF00, "The directory is used by two different schemas"},
      {"CREATE SCHEMA DATA.OUT IN \"../other\"", 0xCF00, "Invalid path"},
      {"CREATE SCHEMA DATA.GONE IN gone", 0xB002, ""},
      {"CREATE SCHEMA DATA.\"A=B\" IN stock", 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE SCHEMA DATA.USER IN stock", 0xCF00, "can not be used for a catalog or schema"},
      {"CREATE SCHEMA DATA." + std::string(123, 'S') + " IN stock", 0xCF00, "Schema name or catalog name is too long"},
      // A line break can be no part of a TAV.INI entry.
      {"CREATE CATALOG NL IN " + other + "\nX", 0xCF00, "Native statement syntax error"},
      {"CREATE CATALOG NL IN \"" + other + "\r\"", 0x4200, ""},
      {"CREATE SCHEMA DATA.NL IN \"inner\nX\"", 0x4200, ""},
  };
  // An entry skipped at connect for its missing directory is no catalog,
  // but its key is taken.
  WritePdxIni("ARCHIVE=" + mDir + "/gone\n");
  // A copy, because `cases` is const and the case of the skipped entry still has to be added.
  std::vector<Case> all = cases;
  all.push_back({"CREATE CATALOG archive IN " + other, 0xCF00, "Catalog already exists"});
  // Read after the ARCHIVE entry was written, so that the comparison at the end sees only what the
  // statements did.
  const std::string before = TavIni();
  for (const Case& c : all) ExpectRefused(c.text, c.code, c.message, /*native=*/true);
  // One comparison for all cases: a refused statement must not leave even part of an entry behind.
  EXPECT_EQ(TavIni(), before) << "nothing written";
  // A name of 127 characters is taken.
  ASSERT_EQ(C().Native("CREATE CATALOG " + std::string(127, 'L') + " IN " + other), 1) << C().LastConditions();
}

}  // namespace
