// Paradox tables through tavpdx and the real tavpdx16, by the client
// interface: values of every column type, the conditions sent to the
// companion and those tested here (the companion's trace shows which),
// cursors for update and their record locks, BLOBs read in pieces, the
// INFORMATION_SCHEMA tables, and the tables read and written by pxlib as
// the outside reader.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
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

// Complaints of quite different kinds arrive under this one code (a key violation, an unsupported
// column type, missing password rights), so most checks match the message text as well.
constexpr TavConditionCode kDriverDiag = 0xCF00;

// A cursor of the test's own: declared, opened and left on its rows.
struct OpenCursor {
  // The cursor is declared on the statement, so the order of these two members matters: they are
  // destroyed in reverse, the cursor first, while its statement still exists.
  std::unique_ptr<CTavSqlStmt> statement = std::make_unique<CTavSqlStmt>();
  std::unique_ptr<CTavClientCursor> cursor = std::make_unique<CTavClientCursor>();
  // Each step runs only if the one before it returned 1. A test that has to know which step fails
  // calls the three itself.
  bool Open(Client& c, const std::string& sql, const char* name) {
    return statement->Prepare(&c.Session(), proxytest::Wide(sql)) == 1 &&
           cursor->Declare(statement.get(), CTavIdent(name), 0, 0) == 1 && cursor->Open() == 1;
  }
  // The next row as text; false at the end or on a failure.
  bool Next(std::vector<std::string>* row) {
    // Any result but 1 counts as no row, and *row then keeps its old content. A test that must
    // tell the end of data (0) from a failure calls FetchNext directly.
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
  // The client disconnects before the base fixture takes down what the connection runs on.
  void TearDown() override {
    mClient.reset();
    PdxDriverTest::TearDown();
  }
  // Drops the old client before the new one connects, so the fixture never holds two connections.
  // Empty options leave the ini file as it stands, which lets a test write its own and then call
  // this.
  void Reconnect(const std::string& options = "") {
    mClient.reset();
    if (!options.empty()) WritePdxIni(options);
    mClient = std::make_unique<Client>("Pdx");
    ASSERT_TRUE(mClient->Connected()) << Conditions(mClient->Session());
  }
  Client& C() { return *mClient; }
  // A failed ASSERT leaves only this helper, not the calling test, which runs on; expect follow-up
  // failures after the first one reported.
  void Exec(const std::string& sql) { ASSERT_EQ(C().Exec(sql), 1) << sql << ": " << C().LastConditions(); }
  // A query that finds nothing must still return 1, so an empty result expected by a test also
  // says that the query succeeded.
  Rows Query(const std::string& sql) {
    Rows rows;
    EXPECT_EQ(C().Query(sql, &rows), 1) << sql << ": " << C().LastConditions();
    return rows;
  }
  // CUSTOMER of SALES with a primary key on ID and three rows.
  void MakeCustomer() {
    // The rows are chosen for the tests below: the names ascend with the IDs, one amount is
    // negative, and the last row has NULL in both nullable-looking places, the number and the
    // date.
    Exec("CREATE TABLE DATA.SALES.CUSTOMER (ID SMALLINT, NAME CHARACTER(20), AMOUNT DOUBLE PRECISION, SINCE DATE)");
    Exec("CREATE UNIQUE INDEX DATA.SALES.CUSTOMER ON DATA.SALES.CUSTOMER (ID)");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (1, 'Adams', 12.5, DATE '1994-03-01')");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (2, 'Miller', -3, DATE '2001-12-31')");
    Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (3, 'Zorn', NULL, NULL)");
  }
  // The trace also holds the requests made while a test prepares its tables, so tests mostly take
  // a count before the step they look at and compare the difference.
  size_t Count(int code) const { return Requests(code).size(); }

  std::unique_ptr<Client> mClient;
};

// --- Values ------------------------------------------------------------------------

TEST_F(PdxTables, RowsInsertedReadBackAndReadTheSameThroughPxlib) {
  MakeCustomer();
  // CHARACTER(20) comes back through the driver padded with blanks to its full length; pxlib below
  // returns the same field without them, and gives NULL as an empty string.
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
  // The empty strings for PRICE and MADE are stored as missing values, which the driver must
  // report as NULL and not as 0 or some first date.
  ASSERT_TRUE(PxWrite(Sales() + "parts.db", {{"NUM", pxfShort, 2}, {"NAME", pxfAlpha, 10}, {"PRICE", pxfNumber, 8},
                                             {"MADE", pxfDate, 4}},
                      {{"7", "bolt", "0.25", "1999-01-02"}, {"9", "nut", "", ""}}));
  EXPECT_EQ(Query("SELECT NUM, NAME, PRICE, MADE FROM DATA.SALES.PARTS"),
            (Rows{{"7", "bolt      ", "0.25", "1999-01-02"}, {"9", "nut       ", "<null>", "<null>"}}));
}

TEST_F(PdxTables, DuplicateKeyIsRefusedWithTheEnginesStatus) {
  MakeCustomer();
  // Calls the client directly, since the Exec helper would take the expected refusal for a
  // failure.
  EXPECT_EQ(C().Exec("INSERT INTO DATA.SALES.CUSTOMER VALUES (2, 'Again', 0, NULL)"), 0);
  EXPECT_TRUE(Holds(C().Last(), kDriverDiag, "Key violation")) << C().LastConditions();
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER").size(), 3u);
}

TEST_F(PdxTables, TextOf256CharactersIsRefusedBeforeAnythingIsSent) {
  Exec("CREATE TABLE DATA.SALES.LONG (T CHARACTER VARYING(255))");
  // Request 12 has to go out for an accepted insert only: the count is the same after 256
  // characters were refused, one more than the column takes, while 255 pass below.
  const size_t before = Count(12);
  EXPECT_EQ(C().Exec("INSERT INTO DATA.SALES.LONG VALUES ('" + std::string(256, 'x') + "')"), 0);
  EXPECT_EQ(Count(12), before);
  Exec("INSERT INTO DATA.SALES.LONG VALUES ('" + std::string(255, 'y') + "')");
  EXPECT_EQ(Query("SELECT T FROM DATA.SALES.LONG"), (Rows{{std::string(255, 'y')}}));
}

TEST_F(PdxTables, FieldTypesNotServedAreOneConditionNamingColumnAndTypeWhenUsed) {
  struct Case {
    const char* type;
    int code;
    int length;
  };
  const Case cases[] = {{"BCD", pxfBCD, 17},       {"Long Integer", pxfLong, 4},   {"Logical", pxfLogical, 1},
                        {"Time", pxfTime, 4},       {"Timestamp", pxfTimestamp, 8}, {"Autoincrement", pxfAutoInc, 4},
                        {"Bytes", pxfBytes, 5}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string table = "ODD" + std::to_string(++n);
    // X is left empty in the record, so the refusals below can only come from the column's type
    // and not from a value in it. The number in the name gives each type a table of its own.
    ASSERT_TRUE(PxWrite(Sales() + "odd" + std::to_string(n) + ".db",
                        {{"ID", pxfShort, 2}, {"X", c.code, c.length}, {"NAME", pxfAlpha, 8}}, {{"1", "", "one"}}));
    // A query that does not use the column reads the table.
    EXPECT_EQ(Query("SELECT ID, NAME FROM DATA.SALES." + table), (Rows{{"1", "one     "}}));
    // Leaving X out of the column list makes an insert possible too, although the table has a
    // column the driver cannot serve.
    Exec("INSERT INTO DATA.SALES." + table + " (ID, NAME) VALUES (2, 'two')");
    // One that does is refused when its cursor opens, whatever the type.
    for (const std::string& sql : {"SELECT ID, X FROM DATA.SALES." + table,
                                   "SELECT ID FROM DATA.SALES." + table + " WHERE X IS NULL"}) {
      // Prepare and Declare must succeed and only Open may fail, hence the separate steps. The
      // second statement names X in its condition alone, which counts as use just as selecting it
      // does.
      OpenCursor cursor;
      ASSERT_EQ(cursor.statement->Prepare(&C().Session(), proxytest::Wide(sql)), 1) << sql;
      ASSERT_EQ(cursor.cursor->Declare(cursor.statement.get(), CTavIdent("U1"), 0, 0), 1) << sql;
      EXPECT_NE(cursor.cursor->Open(), 1) << sql;
      EXPECT_TRUE(Holds(*cursor.cursor, kDriverDiag,
                        std::string("Unsupported data type in column X (") + c.type + ")"))
          << sql << ": " << Conditions(*cursor.cursor);
    }
  }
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
  // Counted after the bind and just before Open, so that a start sent by either Open or the fetch
  // would show.
  const size_t starts = Count(10);
  ASSERT_EQ(c.cursor->Open(), 1) << Conditions(*c.cursor);
  std::vector<std::string> row;
  EXPECT_FALSE(c.Next(&row));
  // The pair went with the cursor; its NULL value started nothing.
  EXPECT_EQ(Requests(8).back().payload.substr(10), HexOf(Payload().u16(1).u8(1).u8(0).b));
  EXPECT_EQ(Count(10), starts);
  // IS NULL is the condition that does find the record without an amount, in contrast to the
  // comparison above.
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE AMOUNT IS NULL"), (Rows{{"3"}}));
}

TEST_F(PdxTables, OrderingOfTextsIsTestedHereEqualityIsSent) {
  MakeCustomer();
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME > 'M'"), (Rows{{"2"}, {"3"}}));
  // No pair went with the cursor: every record came back and was tested.
  std::vector<TraceLine> opens = Requests(8);
  ASSERT_FALSE(opens.empty());
  // The payload is hex text, two digits to a byte, so 10 skips the first five bytes. What follows
  // is the number of pairs, here 0.
  EXPECT_EQ(opens.back().payload.substr(10), HexOf(Payload().u16(0).b));
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME = 'Miller'"), (Rows{{"2"}}));
  opens = Requests(8);
  // One pair this time, for column 2: columns count from 1, so NAME is 2 where ID in the test
  // above was 1.
  EXPECT_EQ(opens.back().payload.substr(10), HexOf(Payload().u16(1).u8(2).u8(0).b));
  const std::vector<TraceLine> starts = Requests(10);
  ASSERT_FALSE(starts.empty());
  // Behind the first four bytes comes the value with its length. The 7 is the six letters of
  // Miller and the closing zero byte.
  EXPECT_EQ(starts.back().payload.substr(8), HexOf(Payload().u16(7).raw("Miller").u8(0).b));
  // Trailing blanks carry no meaning on either side.
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME <= 'Miller  '"), (Rows{{"1"}, {"2"}}));
  EXPECT_EQ(Query("SELECT ID FROM DATA.SALES.CUSTOMER WHERE NAME = 'Miller  '"), (Rows{{"2"}}));
}

// The rows of `sql` on SQLite, each as its one integer column's text.
std::vector<std::string> SqliteIds(sqlite3* db, const std::string& sql) {
  // The IDs are sorted as texts, so "10" stands before "2"; the caller must sort its own list the
  // same way before comparing.
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  // A statement SQLite does not accept yields one entry that no list of IDs can equal, so the
  // comparison fails and shows the SQL.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {"error: " + sql};
  while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(std::to_string(sqlite3_column_int(stmt, 0)));
  sqlite3_finalize(stmt);
  std::sort(out.begin(), out.end());
  return out;
}

// Both databases get the same rows and the same random conditions, and SQLite's answer serves as
// the expected one. That covers combinations nobody would write out by hand, including NULL, which
// no comparison matches, not even <>.
TEST_F(PdxTables, EveryOperatorOnEveryTypeGivesTheRowsSqliteGives) {
  Exec("CREATE TABLE DATA.SALES.G (ID SMALLINT, NAME CHARACTER(8), AMT DOUBLE PRECISION, D DATE, Q SMALLINT)");
  Exec("CREATE UNIQUE INDEX DATA.SALES.G ON DATA.SALES.G (ID)");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE G (ID INTEGER, NAME TEXT, AMT REAL, D TEXT, Q INTEGER)", nullptr, nullptr, nullptr);
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
  // tests the same data and a failing condition comes up again.
  std::mt19937 random(65);
  // Names that differ only in case, or where one begins another (Mill, Miller), give different
  // rows if texts are compared other than byte by byte, as SQLite compares them by default.
  const char* const kNames[] = {"Adams", "adams", "B", "Mill", "Miller", "Zorn", "m", "Ab c"};
  // Returns 0 to n - 1; n must be positive.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto nameAt = [&](int i) { return std::string(kNames[i]); };
  // Steps of one half are exact in binary, so = and <> on amounts suffer no rounding: 0 gives -4,
  // 19 gives 5.5.
  auto amountAt = [](int i) { return std::to_string(i * 0.5 - 4); };
  auto dateAt = [](int i) {
    char b[16];
    // Days stay within 1 to 28, so every month has them. For example, 31 gives 1993-08-22. Year,
    // month and day are zero-padded, so SQLite orders these texts as dates.
    snprintf(b, sizeof b, "%04d-%02d-%02d", 1990 + i % 7, 1 + i % 12, 1 + (i * 7) % 28);
    return std::string(b);
  };
  for (int id = 1; id <= 40; ++id) {
    // IDs 9, 18, 27 and 36 have NULL in NAME, AMT and D; ID and Q always have a value.
    const bool nulls = id % 9 == 0;
    const std::string name = nulls ? "NULL" : "'" + nameAt(pick(8)) + "'";
    const std::string amount = nulls ? "NULL" : amountAt(pick(20));
    const std::string date = dateAt(pick(30));
    const std::string q = std::to_string(pick(11) - 5);
    Exec("INSERT INTO DATA.SALES.G VALUES (" + std::to_string(id) + ", " + name + ", " + amount + ", " +
         (nulls ? "NULL" : "DATE '" + date + "'") + ", " + q + ")");
    // Takes the values already picked, so that both tables hold the same row; only the way a date
    // is written differs.
    const std::string lite = "INSERT INTO G VALUES (" + std::to_string(id) + ", " + name + ", " + amount + ", " +
                             (nulls ? "NULL" : "'" + date + "'") + ", " + q + ")";
    ASSERT_EQ(sqlite3_exec(db, lite.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << lite;
  }
  const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
  // A condition on a column of each type, with a literal of its type; the
  // texts hold no quote and no trailing blank.
  auto condition = [&](bool* local) {
    const int column = pick(5);
    const std::string op = kOps[pick(6)];
    // About one condition in twelve is IS NULL instead of a comparison; the operator picked before
    // it is then unused.
    if (pick(12) == 0) {
      const char* const kColumns[] = {"ID", "NAME", "AMT", "D", "Q"};
      return std::make_pair(std::string(kColumns[column]) + " IS NULL", std::string(kColumns[column]) + " IS NULL");
    }
    switch (column) {
      case 0: {
        // The literals reach past the stored values at both ends, -2 to 41 against IDs 1 to 40, so
        // conditions that match no row or every row occur too. Q below is handled alike.
        const std::string v = std::to_string(pick(44) - 2);
        return std::make_pair("ID " + op + " " + v, "ID " + op + " " + v);
      }
      case 1: {
        // No record holds "Mi", but it begins two of the names, so it tests where a shorter text
        // sorts. Only ordering operators mark the condition as one tested in the driver.
        const std::string v = pick(4) == 0 ? std::string("Mi") : nameAt(pick(8));
        *local = *local || (op != "=" && op != "<>");
        return std::make_pair("NAME " + op + " '" + v + "'", "NAME " + op + " '" + v + "'");
      }
      case 2: {
        // Picks from 22 where the rows picked from 20: 6 and 6.5 lie above every stored amount.
        const std::string v = amountAt(pick(22));
        return std::make_pair("AMT " + op + " " + v, "AMT " + op + " " + v);
      }
      case 3: {
        const std::string v = dateAt(pick(32));
        return std::make_pair("D " + op + " DATE '" + v + "'", "D " + op + " '" + v + "'");
      }
      default: {
        const std::string v = std::to_string(pick(13) - 6);
        return std::make_pair("Q " + op + " " + v, "Q " + op + " " + v);
      }
    }
  };
  int localTexts = 0;
  for (int i = 0; i < 300; ++i) {
    bool local = false;
    auto [pdx, lite] = condition(&local);
    if (pick(3) == 0) {
      auto [pdx2, lite2] = condition(&local);
      pdx += " AND " + pdx2;
      lite += " AND " + lite2;
    }
    // Adds at most 1 for a query, even if both of its conditions order texts.
    localTexts += local;
    Rows rows = Query("SELECT ID FROM DATA.SALES.G WHERE " + pdx);
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r[0]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, SqliteIds(db, "SELECT ID FROM G WHERE " + lite)) << pdx;
  }
  // Guards the test itself: without enough text orderings the driver's own comparison would go
  // untested. A condition is one with a chance of 1/5 * 11/12 * 4/6, about 0.12, so 300 queries
  // should stay well above 20.
  EXPECT_GT(localTexts, 20);
  sqlite3_close(db);
}

// --- Cursors for update ------------------------------------------------------------

TEST_F(PdxTables, CursorForUpdateReadsEachRowTwiceUnderItsLock) {
  MakeCustomer();
  // Taken after the table was filled, so only the cursor's own requests count.
  const size_t reads = Count(11), locks = Count(20);
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, NAME FROM DATA.SALES.CUSTOMER FOR UPDATE", "U1")) << Conditions(*c.cursor);
  std::vector<std::string> row;
  int rows = 0;
  while (c.Next(&row)) ++rows;
  EXPECT_EQ(rows, 3);
  // Each row delivered was read (11), then locked and read again (20).
  EXPECT_EQ(Count(11) - reads, 4u);  // the fourth read finds the end
  // One fewer than the reads: the read that finds the end has no record to lock.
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
  // The stored name is the same but for trailing blanks, which do not make it a change.
  Exec("UPDATE DATA.SALES.CUSTOMER SET NAME = 'Adams' WHERE CURRENT OF U2");
  // The counts are compared only after this fetch, so the lock may be let go by the update or by
  // moving off the row.
  ASSERT_TRUE(c.Next(&row));
  EXPECT_EQ(Count(26), writes);
  EXPECT_EQ(Count(21), unlocks + 1);
  Exec("UPDATE DATA.SALES.CUSTOMER SET NAME = 'Mayer', AMOUNT = NULL WHERE CURRENT OF U2");
  ASSERT_TRUE(c.Next(&row));
  EXPECT_EQ(Count(26), writes + 1);
  // The cursor now stands on the third row, so ID 3 is the one missing from the result below.
  Exec("DELETE FROM DATA.SALES.CUSTOMER WHERE CURRENT OF U2");
  EXPECT_EQ(c.cursor->Close(), 1);
  EXPECT_EQ(Query("SELECT ID, NAME, AMOUNT FROM DATA.SALES.CUSTOMER"),
            (Rows{{"1", "Adams               ", "12.5"}, {"2", "Mayer               ", "<null>"}}));
}

TEST_F(PdxTables, RecordHeldByAnotherGivesLockedAfterTheTimeoutAndIsRetried) {
  // A short timeout keeps the test quick, yet is long enough to tell waiting from an immediate
  // refusal.
  Reconnect("TIMEOUT=3");
  MakeCustomer();
  Client other("Pdx");
  ASSERT_TRUE(other.Connected());
  OpenCursor held;
  ASSERT_TRUE(held.Open(other, "SELECT ID FROM DATA.SALES.CUSTOMER WHERE ID = 1 FOR UPDATE", "H1"));
  std::vector<std::string> row;
  // The fetch, not the opening, locks record 1, and the cursor stays on it while the other
  // connection tries.
  ASSERT_TRUE(held.Next(&row));

  OpenCursor mine;
  ASSERT_TRUE(mine.Open(C(), "SELECT ID FROM DATA.SALES.CUSTOMER FOR UPDATE", "M1"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mine.Next(&row));
  const double waited = SecondsSince(start);
  EXPECT_TRUE(Holds(*mine.cursor, 0xA016)) << Conditions(*mine.cursor);
  // Half a second below the three configured, to allow for coarse timing; the upper bound catches
  // a wait that goes on far beyond the timeout.
  EXPECT_GE(waited, 2.5);
  EXPECT_LT(waited, 10.0);
  // The other lets it go: the next fetch takes the same record.
  ASSERT_EQ(held.cursor->Close(), 1);
  ASSERT_TRUE(mine.Next(&row)) << Conditions(*mine.cursor);
  // Still record 1: a fetch that failed on a lock must not move the cursor on, or the record would
  // be skipped silently.
  EXPECT_EQ(row[0], "1");
}

// --- BLOBs ---------------------------------------------------------------------------

TEST_F(PdxTables, BlobsWrittenByPxlibArriveAsParadoxValues) {
  ASSERT_TRUE(PxWriteMemos(Sales() + "notes.db", Sales() + "notes.mb", {std::string(40000, 'b'), "short memo"}));
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, MEMO FROM DATA.SALES.NOTES", "B1")) << Conditions(*c.cursor);
  ASSERT_EQ(c.cursor->FetchNext(), 1) << Conditions(*c.cursor);
  // Targets count from 0, so 1 is MEMO.
  const CTavValue* memo = TavGetTarget(*c.cursor->Area(), 1)->Bound();
  ASSERT_NE(memo, nullptr);
  CTavUcStr type;
  memo->PrintType(&type);
  EXPECT_EQ(Narrow(type), ".PDX_MEMO");
  EXPECT_EQ(memo->NativeCode(), 4001);
  EXPECT_FALSE(memo->IsNull());
  // The bytes of a driver's private type stay with the driver.
  EXPECT_EQ(c.cursor->GetColumnDataSize(1), 0);
  // The second record arrives although nothing of the first memo, 40,000 bytes long, was read.
  ASSERT_EQ(c.cursor->FetchNext(), 1);
}

TEST_F(PdxTables, BlobInTheLastRowEndsTheFetchWithoutAskingItsSize) {
  ASSERT_TRUE(PxWriteMemos(Sales() + "onememo.db", Sales() + "onememo.mb", {std::string(3000, 'm')}));
  OpenCursor c;
  ASSERT_TRUE(c.Open(C(), "SELECT ID, MEMO FROM DATA.SALES.ONEMEMO", "B2")) << Conditions(*c.cursor);
  std::vector<std::string> row;
  ASSERT_TRUE(c.Next(&row)) << Conditions(*c.cursor);
  EXPECT_EQ(row[0], "1");
  // The end of data, not a failure of a size asked after the last record.
  EXPECT_EQ(c.cursor->FetchNext(), 0);
  EXPECT_FALSE(Holds(*c.cursor, 40979)) << Conditions(*c.cursor);
  // Compared with zero and not with an earlier count: nothing in this test so far may have asked
  // for a size.
  EXPECT_EQ(Count(22), 0u) << "a BLOB's size is no part of a fetch";
  EXPECT_EQ(Query("SELECT ID, MEMO FROM DATA.SALES.ONEMEMO").size(), 1u);
}

// --- Primary index -------------------------------------------------------------------

// pxlib takes the table's .px without a complaint and reads through it the
// records the table holds, in key order; the index names its own file.
void ExpectIndexDescribes(const std::string& db, const std::string& px, size_t records) {
  PxContents through;
  std::string name;
  ASSERT_EQ(PxReadThroughIndex(db, px, &through, &name), "");
  const PxContents plain = PxRead(db);
  ASSERT_TRUE(plain.ok);
  // The expected count is checked besides the two readings, which would agree if the table itself
  // had lost records.
  EXPECT_EQ(through.rows.size(), records);
  EXPECT_EQ(through.rows, plain.rows);
  // Starts at 1, so tables of no or one record pass. Keys are compared as numbers, and strictly,
  // so a record listed twice fails as well.
  for (size_t i = 1; i < through.rows.size(); ++i)
    EXPECT_LT(std::stoi(through.rows[i - 1][0]), std::stoi(through.rows[i][0]));
  EXPECT_EQ(name, px.substr(px.rfind('/') + 1));
}

TEST_F(PdxTables, PrimaryIndexDescribesTheTableAfterEveryChange) {
  Exec("CREATE TABLE DATA.SALES.R4 (K SMALLINT, NAME CHARACTER(40))");
  Exec("CREATE UNIQUE INDEX DATA.SALES.R4 ON DATA.SALES.R4 (K)");
  const std::string db = Sales() + "r4.db", px = Sales() + "r4.px";
  ExpectIndexDescribes(db, px, 0);
  for (int k = 1; k <= 100; ++k)
    Exec("INSERT INTO DATA.SALES.R4 VALUES (" + std::to_string(k) + ", 'name " + std::to_string(k) + "')");
  ExpectIndexDescribes(db, px, 100);
  // Data blocks emptied and taken out of the chain.
  Exec("DELETE FROM DATA.SALES.R4 WHERE K <= 50");
  ExpectIndexDescribes(db, px, 50);
  // Key 1 was freed by the delete above, so the record moves from the end of the key order to its
  // front while the number of records stays 50.
  Exec("UPDATE DATA.SALES.R4 SET K = 1 WHERE K = 100");
  ExpectIndexDescribes(db, px, 50);
  Exec("DELETE FROM DATA.SALES.R4");
  ExpectIndexDescribes(db, px, 0);
  Exec("INSERT INTO DATA.SALES.R4 VALUES (5, 'again')");
  ExpectIndexDescribes(db, px, 1);
  // An index that cannot be written fails the change, which leaves the
  // table as it was; the next change writes the index anew.
  fs::remove(px);
  // A directory under the index's name cannot be opened for writing, whatever rights the test runs
  // with.
  fs::create_directory(px);
  EXPECT_EQ(C().Exec("INSERT INTO DATA.SALES.R4 VALUES (6, 'refused')"), 0);
  EXPECT_TRUE(Holds(C().Last(), kDriverDiag)) << C().LastConditions();
  // Read by pxlib from the file itself, so the refused record must be absent on disk and not just
  // hidden by the driver.
  EXPECT_EQ(PxRead(db).rows.size(), 1u);
  fs::remove(px);
  // Uses the refused key again: had the failed insert left its record behind, this one would
  // violate the key.
  Exec("INSERT INTO DATA.SALES.R4 VALUES (6, 'taken')");
  ExpectIndexDescribes(db, px, 2);
}

TEST_F(PdxTables, IndexOfTwoLevelsFollowsSplitsAndEmptiedBlocks) {
  // 13,000 records of 42 bytes fill 271 blocks, more than one index block
  // lists: pxlib's table without an index file.
  std::vector<std::vector<std::string>> rows;
  // Only even keys, up to 26000, which a 16-bit SMALLINT holds; the odd ones stay free for inserts
  // between existing records.
  for (int i = 1; i <= 13000; ++i) rows.push_back({std::to_string(2 * i), "n" + std::to_string(i)});
  ASSERT_TRUE(PxWrite(Sales() + "wide.db", {{"K", pxfShort, 2}, {"NAME", pxfAlpha, 40}}, rows, 1));
  const std::string db = Sales() + "wide.db", px = Sales() + "wide.px";
  // Removes 100 records, the even keys 2 to 200. At 48 records a block (13,000 in 271 blocks) that
  // empties the first two blocks and part of the third.
  Exec("DELETE FROM DATA.SALES.WIDE WHERE K <= 200");
  ExpectIndexDescribes(db, px, 12900);
  // Into full blocks: each splits, its new half listed after it.
  for (int k : {1001, 1003, 20001, 25999})
    Exec("INSERT INTO DATA.SALES.WIDE VALUES (" + std::to_string(k) + ", 'odd')");
  ExpectIndexDescribes(db, px, 12904);
  Exec("DELETE FROM DATA.SALES.WIDE WHERE K >= 25800");
  // From 25800 to 26000 there are 101 even keys, and the inserted 25999 makes 102.
  ExpectIndexDescribes(db, px, 12904 - 102);
}

// --- Connections ---------------------------------------------------------------------

TEST_F(PdxTables, EachConnectionsPasswordAndModesApplyToItAlone) {
  // A second environment on the same driver, run single user.
  WritePdxIni("", TAV_PDX_PROGRAM,
              "[PdxAlone]\nDriver=PdxDriver\nDATA=" + Data() + "\nDATA.SALES=sales\nWINMODE=EXCLUSIVE\n");
  // Called without options, so that it keeps the ini file just written with both environments.
  Reconnect();
  Exec("CREATE TABLE DATA.SALES.SECRET (A SMALLINT)");
  Exec("INSERT INTO DATA.SALES.SECRET VALUES (7)");
  // The connection that encrypts the table gave no password when it connected, and is refused
  // below like any other.
  ASSERT_EQ(C().Native("ENCRYPT TABLE DATA.SALES.SECRET WITH word"), 1) << C().LastConditions();
  Client owner("Pdx", "", "word");
  ASSERT_TRUE(owner.Connected()) << Conditions(owner.Session());
  Client alone("PdxAlone");
  ASSERT_TRUE(alone.Connected()) << Conditions(alone.Session());
  Rows rows;
  // The second round shows that the owner's successful read opens the table to no one else, and
  // that the refusals do not cost the owner its access.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(owner.Query("SELECT A FROM DATA.SALES.SECRET", &rows), 1) << owner.LastConditions();
    EXPECT_EQ(rows, (Rows{{"7"}}));
    // The owner's password is no one else's, on the same driver.
    EXPECT_EQ(C().Query("SELECT A FROM DATA.SALES.SECRET", &rows), 0);
    EXPECT_TRUE(Holds(C().Last(), kDriverDiag, "Insufficient password rights")) << C().LastConditions();
    EXPECT_EQ(alone.Query("SELECT A FROM DATA.SALES.SECRET", &rows), 0);
    EXPECT_TRUE(Holds(alone.Last(), kDriverDiag, "Insufficient password rights")) << alone.LastConditions();
  }
  // Each connection's tables lock records as its own WINMODE says, in
  // whichever order they open them.
  Exec("CREATE TABLE DATA.SALES.PLAIN (A SMALLINT)");
  // The single-user connection opens PLAIN first and the shared one opens PLAIN2 first, so a mode
  // kept from whoever opened the table earlier would show in one of the two.
  ASSERT_EQ(alone.Query("SELECT A FROM DATA.SALES.PLAIN", &rows), 1) << alone.LastConditions();
  // Two hex digits from position 12 are the seventh byte of the reply to request 4.
  EXPECT_EQ(Requests(4).back().reply.substr(12, 2), "00") << "single user: no record locks";
  ASSERT_EQ(C().Query("SELECT A FROM DATA.SALES.PLAIN", &rows), 1) << C().LastConditions();
  EXPECT_EQ(Requests(4).back().reply.substr(12, 2), "01") << "shared: records locked before an update";
  Exec("CREATE TABLE DATA.SALES.PLAIN2 (A SMALLINT)");
  ASSERT_EQ(C().Query("SELECT A FROM DATA.SALES.PLAIN2", &rows), 1) << C().LastConditions();
  EXPECT_EQ(Requests(4).back().reply.substr(12, 2), "01");
  ASSERT_EQ(alone.Query("SELECT A FROM DATA.SALES.PLAIN2", &rows), 1) << alone.LastConditions();
  EXPECT_EQ(Requests(4).back().reply.substr(12, 2), "00");
}

// --- INFORMATION_SCHEMA -------------------------------------------------------------

TEST_F(PdxTables, TablesListsParadoxTablesOnly) {
  MakeCustomer();
  // Two files that must not be listed, one of them with a table's name and another extension.
  chantest::WriteFile(Sales() + "notes.txt", "x");
  chantest::WriteFile(Sales() + "customer.bak", "x");
  // The whole trace is measured, so a request of any code during the three queries would show.
  const size_t before = Trace().size();
  EXPECT_EQ(Query("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM DATA.INFORMATION_SCHEMA.TABLES"),
            (Rows{{"SALES                           ", "CUSTOMER                        ",
                   "BASE TABLE                      "}}));
  // The table exists, but in SALES: both conditions have to hold for the same row.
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
  // EMPTY is given a directory but no line of the form EMPTY.NAME, which is how DATA gets its
  // schemas.
  WritePdxIni("EMPTY=" + mDir + "/other/");
  Reconnect();
  EXPECT_EQ(Query("SELECT SCHEMA_NAME FROM EMPTY.INFORMATION_SCHEMA.SCHEMATA"), Rows{});
}

}  // namespace
