// Paradox tables through tavpdx and the real tavpdx16, by the client
// interface: values of every column type, the conditions sent to the
// companion and those tested here (the companion's trace shows which),
// cursors for update and their record locks, BLOBs read in pieces, the
// INFORMATION_SCHEMA tables, and the tables read and written by pxlib as
// the outside reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/pdx/pdxdriver.h"
#include "tests/pdx/pxcheck.h"
#include "tav/values/integer.h"

extern "C" {
#include <paradox.h>
}

namespace {

using namespace pdxtest;
using clienttest::Rows;
namespace fs = std::filesystem;

constexpr TavConditionCode kDriverDiag = 0xCF00;

// A cursor of the test's own: declared, opened and left on its rows.
struct OpenCursor {
  std::unique_ptr<CTavSqlStmt> statement = std::make_unique<CTavSqlStmt>();
  std::unique_ptr<CTavClientCursor> cursor = std::make_unique<CTavClientCursor>();
  bool Open(Client& c, const std::string& sql, const char* name) {
    return statement->Prepare(&c.Session(), proxytest::Wide(sql)) == 1 &&
           cursor->Declare(statement.get(), CTavIdent(name), 0, 0) == 1 && cursor->Open() == 1;
  }
  // The next row as text; false at the end or on a failure.
  bool Next(std::vector<std::string>* row) {
    if (cursor->FetchNext() != 1) return false;
    *row = clienttest::CurrentRow(*cursor);
    return true;
  }
};

class PdxTables : public PdxDriverTest {
 protected:
  void SetUp() override {
    PdxDriverTest::SetUp();
    Reconnect();
  }
  void TearDown() override {
    mClient.reset();
    PdxDriverTest::TearDown();
  }
  void Reconnect(const std::string& options = "") {
    mClient.reset();
    if (!options.empty()) WritePdxIni(options);
    mClient = std::make_unique<Client>("Pdx");
    ASSERT_TRUE(mClient->Connected()) << Conditions(mClient->Session());
  }
  Client& C() { return *mClient; }
  void Exec(const std::string& sql) { ASSERT_EQ(C().Exec(sql), 1) << sql << ": " << C().LastConditions(); }
  Rows Query(const std::string& sql) {
    Rows rows;
    EXPECT_EQ(C().Query(sql, &rows), 1) << sql << ": " << C().LastConditions();
    return rows;
  }
  // CUSTOMER of SALES with a primary key on ID and three rows.
  void MakeCustomer() {
    Exec("CREATE TABLE DATA.SALES.CUSTOMER (ID SMALLINT, NAME CHARACTER(20), AMOUNT DOUBLE PRECISION, SINCE DATE)");
    Exec("CREATE UNIQUE INDEX DATA.SALES.CUSTOMER ON DATA.SALES.CUSTOMER (ID)");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (1, 'Adams', 12.5, DATE '1994-03-01')");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (2, 'Miller', -3, DATE '2001-12-31')");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (3, 'Zorn', NULL, NULL)");
  }
  size_t Count(int code) const { return Requests(code).size(); }

  std::unique_ptr<Client> mClient;
};

// --- Values ------------------------------------------------------------------------

TEST_F(PdxTables, RowsInsertedReadBackAndReadTheSameThroughPxlib) {
  MakeCustomer();
  EXPECT_EQ(Query("SELECT ID, NAME, AMOUNT, SINCE FROM DATA.SALES.CUSTOMER"),
            (Rows{{"1", "Adams               ", "12.5", "1994-03-01"},
                  {"2", "Miller              ", "-3", "2001-12-31"},
                  {"3", "Zorn                ", "<null>", "<null>"}}));
  const PxContents px = PxRead(Sales() + "customer.db");
  ASSERT_TRUE(px.ok);
  EXPECT_EQ(px.keyFields, 1);
  EXPECT_EQ(px.rows, (std::vector<std::vector<std::string>>{{"1", "Adams", "12.5", "1994-03-01"},
                                                            {"2", "Miller", "-3", "2001-12-31"},
                                                            {"3", "Zorn", "", ""}}));
}

TEST_F(PdxTables, TablesWrittenByPxlibReadTheSame) {
  ASSERT_TRUE(PxWrite(Sales() + "parts.db", {{"NUM", pxfShort, 2}, {"NAME", pxfAlpha, 10}, {"PRICE", pxfNumber, 8},
                                             {"MADE", pxfDate, 4}},
                      {{"7", "bolt", "0.25", "1999-01-02"}, {"9", "nut", "", ""}}));
  EXPECT_EQ(Query("SELECT NUM, NAME, PRICE, MADE FROM DATA.SALES.PARTS"),
            (Rows{{"7", "bolt      ", "0.25", "1999-01-02"}, {"9", "nut       ", "<null>", "<null>"}}));
}

TEST_F(PdxTables, DuplicateKeyIsRefusedWithTheEnginesStatus) {
  MakeCustomer();
  EXPECT_EQ(C().Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (2, 'Again', 0, NULL)"), 0);
  EXPECT_TRUE(Holds(C().Last(), kDriverDiag, "Key violation")) << C().LastConditions();
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER").size(), 3u);
}

TEST_F(PdxTables, TextOf256CharactersIsRefusedBeforeAnythingIsSent) {
  Exec("CREATE TABLE DATA.SALES.LONG (T CHARACTER VARYING(255))");
  const size_t before = Count(12);
  EXPECT_EQ(C().Exec("INSERT INTO DATA.SALES.LONG VALUES ('" + std::string(256, 'x') + "')"), 0);
  EXPECT_EQ(Count(12), before);
  Exec("INSERT INTO DATA.SALES.LONG VALUES ('" + std::string(255, 'y') + "')");
  EXPECT_EQ(Query("SELECT T FROM DATA.SALES.LONG"), (Rows{{std::string(255, 'y')}}));
}

// --- Conditions --------------------------------------------------------------------

TEST_F(PdxTables, ComparisonWithNullYieldsNoRowsAndStartsNothing) {
  MakeCustomer();
  OpenCursor c;
  CTavSmallint nothing;
  nothing.SetNull();
  ASSERT_EQ(c.statement->Prepare(&C().Session(), proxytest::Wide("SELECT ID FROM DATA.SALES.CUSTOMER WHERE ID = ?")),
            1);
  ASSERT_EQ(c.cursor->Declare(c.statement.get(), CTavIdent("N1"), 0, 0), 1) << Conditions(*c.cursor);
  ASSERT_EQ(c.cursor->BindParamValue(0, &nothing), 1) << Conditions(*c.cursor);
  const size_t starts = Count(10);
  ASSERT_EQ(c.cursor->Open(), 1) << Conditions(*c.cursor);
  std::vector<std::string> row;
  EXPECT_FALSE(c.Next(&row));
  // The pair went with the cursor; its NULL value started nothing.
  EXPECT_EQ(Requests(8).back().payload.substr(10), HexOf(Payload().u16(1).u8(1).u8(0).b));
  EXPECT_EQ(Count(10), starts);
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE AMOUNT IS NULL"), (Rows{{"3"}}));
}

TEST_F(PdxTables, OrderingOfTextsIsTestedHereEqualityIsSent) {
  MakeCustomer();
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME > 'M'"), (Rows{{"2"}, {"3"}}));
  // No pair went with the cursor: every record came back and was tested.
  std::vector<TraceLine> opens = Requests(8);
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.back().payload.substr(10), HexOf(Payload().u16(0).b));
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME = 'Miller'"), (Rows{{"2"}}));
  opens = Requests(8);
  EXPECT_EQ(opens.back().payload.substr(10), HexOf(Payload().u16(1).u8(2).u8(0).b));
  const std::vector<TraceLine> starts = Requests(10);
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back().payload.substr(8), HexOf(Payload().u16(7).raw("Miller").u8(0).b));
  // Trailing blanks carry no meaning on either side.
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME <= 'Miller  '"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME = 'Miller  '"), (Rows{{"2"}}));
}

// --- Cursors for update ------------------------------------------------------------

TEST_F(PdxTables, CursorForUpdateReadsEachRowTwiceUnderItsLock) {
  MakeCustomer();
  const size_t reads = Count(11), locks = Count(20);
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, NAME FROM DATA.SALES.CUSTOMER FOR UPDATE", "U1")) << Conditions(*c.cursor);
  std::vector<std::string> row;
  int rows = 0;
  while (c.Next(&row)) ++rows;
  EXPECT_EQ(rows, 3);
  // Each row delivered was read (11), then locked and read again (20).
  EXPECT_EQ(Count(11) - reads, 4u);  // the fourth read finds the end
  EXPECT_EQ(Count(20) - locks, 3u);
}

TEST_F(PdxTables, PositionedUpdateAndDeleteChangeTheCurrentRow) {
  MakeCustomer();
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, NAME, AMOUNT FROM DATA.SALES.CUSTOMER FOR UPDATE", "U2"))
      << Conditions(*c.cursor);
  std::vector<std::string> row;
  ASSERT_TRUE(c.Next(&row));
  EXPECT_EQ(row[0], "1");
  // The row's own values: nothing to write, the lock is let go (21).
  const size_t writes = Count(26), unlocks = Count(21);
  Exec("UPDATE DATA.SALES.CUSTOMER SET NAME = 'Adams' WHERE CURRENT OF U2");
  ASSERT_TRUE(c.Next(&row));
  EXPECT_EQ(Count(26), writes);
  EXPECT_EQ(Count(21), unlocks + 1);
  Exec("UPDATE DATA.SALES.CUSTOMER SET NAME = 'Mayer', AMOUNT = NULL WHERE CURRENT OF U2");
  ASSERT_TRUE(c.Next(&row));
  EXPECT_EQ(Count(26), writes + 1);
  Exec("DELETE FROM DATA.SALES.CUSTOMER WHERE CURRENT OF U2");
  EXPECT_EQ(c.cursor->Close(), 1);
  EXPECT_EQ(Query("SELECT ID, NAME, AMOUNT FROM DATA.SALES.CUSTOMER"),
            (Rows{{"1", "Adams               ", "12.5"}, {"2", "Mayer               ", "<null>"}}));
}

TEST_F(PdxTables, RecordHeldByAnotherGivesLockedAfterTheTimeoutAndIsRetried) {
  Reconnect("TIMEOUT=3");
  MakeCustomer();
  Client other("Pdx");
  ASSERT_TRUE(other.Connected());
  OpenCursor held;
  ASSERT_TRUE(held.Open(other, "SELECT ID FROM DATA.SALES.CUSTOMER WHERE ID = 1 FOR UPDATE", "H1"));
  std::vector<std::string> row;
  ASSERT_TRUE(held.Next(&row));

  OpenCursor mine;
  ASSERT_TRUE(mine.Open(C(), "SELECT ID FROM DATA.SALES.CUSTOMER FOR UPDATE", "M1"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mine.Next(&row));
  const double waited = SecondsSince(start);
  EXPECT_TRUE(Holds(*mine.cursor, 0xA016)) << Conditions(*mine.cursor);
  EXPECT_GE(waited, 2.5);
  EXPECT_LT(waited, 10.0);
  // The other lets it go: the next fetch takes the same record.
  ASSERT_EQ(held.cursor->Close(), 1);
  ASSERT_TRUE(mine.Next(&row)) << Conditions(*mine.cursor);
  EXPECT_EQ(row[0], "1");
}

// --- BLOBs ---------------------------------------------------------------------------

TEST_F(PdxTables, BlobsWrittenByPxlibArriveAsParadoxValues) {
  ASSERT_TRUE(PxWriteMemos(Sales() + "notes.db", Sales() + "notes.mb", {std::string(40000, 'b'), "short memo"}));
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, MEMO FROM DATA.SALES.NOTES", "B1")) << Conditions(*c.cursor);
  ASSERT_EQ(c.cursor->FetchNext(), 1) << Conditions(*c.cursor);
  const CTavValue* memo = TavGetTarget(*c.cursor->Area(), 1)->Bound();
  ASSERT_NE(memo, nullptr);
  CTavUcStr type;
  memo->PrintType(&type);
  EXPECT_EQ(Narrow(type), ".PDX_MEMO");
  EXPECT_EQ(memo->NativeCode(), 4001);
  EXPECT_FALSE(memo->IsNull());
  // The bytes of a driver's private type stay with the driver.
  EXPECT_EQ(c.cursor->GetColumnDataSize(1), 0);
  ASSERT_EQ(c.cursor->FetchNext(), 1);
}

// --- INFORMATION_SCHEMA -------------------------------------------------------------

TEST_F(PdxTables, TablesListsParadoxTablesOnly) {
  MakeCustomer();
  chantest::WriteFile(Sales() + "notes.txt", "x");
  chantest::WriteFile(Sales() + "customer.bak", "x");
  const size_t before = Trace().size();
  EXPECT_EQ(Query("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM DATA.INFORMATION_SCHEMA.TABLES"),
            (Rows{{"SALES                           ", "CUSTOMER                        ",
                   "BASE TABLE                      "}}));
  EXPECT_EQ(Query("SELECT TABLE_NAME FROM DATA.INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'CUSTOMER' AND "
                  "TABLE_SCHEMA = 'STOCK'"),
            Rows{});
  EXPECT_EQ(Query("SELECT SCHEMA_NAME FROM DATA.INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME <> 'STOCK'"),
            (Rows{{"SALES                           "}}));
  // Answered without the companion.
  EXPECT_EQ(Trace().size(), before);
  EXPECT_EQ(C().Exec("INSERT INTO DATA.INFORMATION_SCHEMA.SCHEMATA VALUES ('A', 'B', 'C')"), 0);
  EXPECT_TRUE(Holds(C().Last(), 9476)) << C().LastConditions();
}

TEST_F(PdxTables, CatalogWithoutSchemasHasNoSchemata) {
  WritePdxIni("EMPTY=" + mDir + "/other/");
  Reconnect();
  EXPECT_EQ(Query("SELECT SCHEMA_NAME FROM EMPTY.INFORMATION_SCHEMA.SCHEMATA"), Rows{});
}

}  // namespace
