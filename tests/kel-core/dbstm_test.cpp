// Database statements end to end through tavfxp (and the transaction test
// driver where a driver must refuse parameter types): the texts of the
// builders byte for byte, then run; prepared and bound inserts read back;
// single-row SELECT INTO; CREATE and DROP making and removing files; native
// PACK; refused prepares and failed executions as records; the rule by
// which statements open the session's work; literal conditions selecting
// what bound parameters select.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "tav/client/stmt.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/values/records.h"

namespace {

namespace fs = std::filesystem;
using keldbtest::Records;

using keldbtest::Col;

// These tests drive one statement object at a time against the session mFox, or against a
// test-driver session where parameters must be refused or only the text matters. A test builds or
// sets a text, compares it byte for byte, then executes it or reads its rows. Failures are checked
// as records on Sys(), where record 0 is the statement's own and the driver's follow it. Errors
// accumulate in Sys(), so a test that provokes some clears them before counting again. Whether
// work is open is read from mOpened on the session.
class KelStmTest : public keldbtest::KelDbTest {
 protected:
  // The base set-up runs first because Connect belongs to the base fixture. The result is not
  // checked here, so each test that uses mFox asserts it before anything else.
  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    mFox = Connect("Fox");
  }
  std::unique_ptr<CKelList> Columns(const std::vector<Col>& cols) { return keldbtest::Columns(Sys(), cols); }
  std::unique_ptr<CKelDbRow> Row(const std::vector<Col>& cols) { return keldbtest::Row(Sys(), cols); }
  // The caller owns the returned statement. Without an argument it belongs to mFox. The null check
  // is an EXPECT, which records a failure but does not stop the test.
  std::unique_ptr<CKelDbStm> Stm(CKelDbSession* s = nullptr) {
    std::unique_ptr<CKelDbStm> stm((s ? s : mFox)->NewStatement());
    EXPECT_NE(stm, nullptr);
    return stm;
  }
  // Runs `sql` at once on the Fox session.
  void Run(const char* sql) {
    // A failing ASSERT leaves only this helper, not the test that called it, so later steps still
    // run and may fail as a consequence.
    auto stm = Stm();
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << ": " << Records(Sys());
  }
  // Table T (A INTEGER, B CHARACTER(10)) with three rows.
  void MakeT() {
    Run("CREATE TABLE T (A INTEGER, B CHARACTER(10))");
    Run("INSERT INTO T VALUES (1, 'one')");
    Run("INSERT INTO T VALUES (2, 'two')");
    Run("INSERT INTO T VALUES (3, 'three')");
  }
  CKelDbSession* mFox = nullptr;
};

TEST_F(KelStmTest, SelectTextsAndTheirRowsInBothModes) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  auto stm = Stm();
  // In a column entry the name is followed by type and length: type 4 prints as INTEGER, and type
  // 1 with length 10 as CHARACTER(10), as the CREATE TABLE test shows.
  auto ab = Columns({{"A", 4, 0, 0, 0}, {"B", 1, 10, 0, 0}});
  ASSERT_EQ(stm->BuildSelect("T", nullptr, ab.get(), 0, nullptr), 1) << Records(Sys());
  // Mode 0 adds FOR READ ONLY and mode 1 FOR UPDATE. The trailing blank belongs to the text, so an
  // edit that trims it breaks the comparison.
  EXPECT_EQ(TextOf(*stm), "SELECT A,B FROM T FOR READ ONLY ");
  EXPECT_EQ(stm->Mode(), 0);
  EXPECT_EQ(stm->KeyRow(), nullptr);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"1|one", "2|two", "3|three"}));
  EXPECT_EQ(stm->ColumnCount(), 2);
  std::unique_ptr<CKelColDsc> b(stm->ColumnDesc(1));
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->GetName(), "B");
  std::unique_ptr<CKelDbRow> layout(stm->MakeResultRow());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->ColumnCount(), 2);

  // Each key column becomes one "=?" term, joined by AND. KeyRow returns this very object, not a
  // copy, so the key must stay alive while the statement uses it.
  auto key = Row({{"A", 4, 0, 0, 0}, {"B", 12, 10, 0, 0}});
  ASSERT_EQ(key->SetLong(0, 2), 1);
  ASSERT_EQ(key->SetText(1, "two"), 1);
  ASSERT_EQ(stm->BuildSelect("T", key.get(), nullptr, 1, nullptr), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "SELECT  *  FROM T WHERE A=? AND B=? FOR UPDATE ");
  EXPECT_EQ(stm->KeyRow(), key.get());
  EXPECT_EQ(stm->Mode(), 1);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"2|two"}));

  // The last argument limits the update to named columns. " OF B" is added after the blank that
  // already ends "FOR UPDATE ", which is why two blanks stand before OF.
  auto onlyB = Columns({{"B", 1, 10, 0, 0}});
  ASSERT_EQ(stm->BuildSelect("T", key.get(), ab.get(), 1, onlyB.get()), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "SELECT A,B FROM T WHERE A=? AND B=? FOR UPDATE  OF B");
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"2|two"}));

  // Mode 7 is neither 0 nor 1, and the text then ends right after the condition. This also drops
  // the key row of the previous build.
  ASSERT_EQ(stm->BuildSelectWhere("T", "A > 1", onlyB.get(), 7, nullptr), 1);
  EXPECT_EQ(TextOf(*stm), "SELECT B FROM T WHERE A > 1");
  EXPECT_EQ(stm->KeyRow(), nullptr);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"two", "three"}));
  // An empty condition gives no WHERE at all, and a null column list gives the star.
  ASSERT_EQ(stm->BuildSelectWhere("T", "", nullptr, 0, nullptr), 1);
  EXPECT_EQ(TextOf(*stm), "SELECT  *  FROM T FOR READ ONLY ");
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelStmTest, ColumnNamesGoThroughTheIdentifierPrinter) {
  ASSERT_NE(mFox, nullptr);
  CKelDbSession* tx = Connect("Tx1");
  ASSERT_NE(tx, nullptr);
  // Quoted names keep their case and may hold a comma without being split, while the unquoted
  // plain comes out as PLAIN.
  auto cols = Columns({{"\"Mixed\"", 4, 0, 0, 0}, {"\"A,B\"", 1, 4, 0, 0}, {"plain", 1, 4, 0, 0}});
  auto create = Stm(tx);
  ASSERT_EQ(create->BuildCreateTable("W", cols.get()), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*create), "CREATE  TABLE W (\"Mixed\" INTEGER,\"A,B\" CHARACTER(4),PLAIN CHARACTER(4))");
  // tavfxp has no such table: the refused text is the record's statement.
  auto select = Stm();
  // Building a SELECT also prepares it, so a table the driver does not know makes the build itself
  // return 0.
  EXPECT_EQ(select->BuildSelect("W", nullptr, cols.get(), 1, cols.get()), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028),
            "SELECT \"Mixed\",\"A,B\",PLAIN FROM W FOR UPDATE  OF \"Mixed\",\"A,B\",PLAIN");
  EXPECT_EQ(select->Text(), nullptr) << "a failed build leaves the statement empty";
}

TEST_F(KelStmTest, ALiteralConditionWhenTheDriverTakesNoSuchParameters) {
  // With ParamTypes=0 the driver refuses the parameter types, so the values must be written into
  // the text as literals.
  WriteKelIni("[Tx4]\nDriver=TxDriver\nParamTypes=0\n");
  CKelDbSession* tx = Connect("Tx4");
  ASSERT_NE(tx, nullptr);
  auto stm = Stm(tx);
  auto key = Row({{"A", 4, 0, 0, 0}, {"B", 12, 10, 0, 0}});
  ASSERT_EQ(key->SetLong(0, 2), 1);
  ASSERT_EQ(key->SetText(1, "two"), 1);
  ASSERT_EQ(stm->BuildSelect("T", key.get(), nullptr, 1, nullptr), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "SELECT  *  FROM T WHERE A=2 AND B='two' FOR UPDATE ");
  // Nothing is bound in a literal condition, so the statement keeps no key row.
  EXPECT_EQ(stm->KeyRow(), nullptr);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"2|two"}));

  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 12, 10, 0, 0}});
  ASSERT_EQ(row->SetLong(0, 9), 1);
  ASSERT_EQ(row->SetText(1, "it's"), 1);
  ASSERT_EQ(stm->BuildInsert("T", row.get()), 1) << Records(Sys());
  // The quote inside the value is doubled, so it's becomes 'it''s' in the text and reads back as
  // it's below.
  EXPECT_EQ(TextOf(*stm), "INSERT  INTO T VALUES  ( 9,'it''s' ) ");
  // No Execute was called, yet one row is counted: a literal INSERT runs during the build, whereas
  // a bound one waits for Execute.
  EXPECT_EQ(stm->RowCount(), 1);
  ASSERT_EQ(stm->BuildSelectWhere("T", "A = 9", nullptr, 0, nullptr), 1);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"9|it's"}));
}

TEST_F(KelStmTest, NativeKeyValuesReachTheLiteralBranchAndNothingIsSent) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  // The inserts of MakeT opened the session's work. Marking it closed lets the later check of
  // mOpened show that the failed build opened nothing.
  mFox->MarkTransactionClosed();
  auto key = Row({{"A", -1, 0, 0, 0}});
  const std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) {
    m.PutLong(0, 0);
    m.PutLong(1, 3);
  });
  ASSERT_EQ(key->ColumnValue(0)->Unmarshal(record.data(), uint32_t(record.size())), 1);
  // The row cannot be bound, so the builder turns to literals. That fails for this value as well,
  // leaving record 1/1 and an empty statement.
  EXPECT_EQ(mFox->CanBindRow(key.get()), 0);
  auto stm = Stm();
  EXPECT_EQ(stm->BuildSelect("T", key.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(Records(Sys()), "1/1");
  EXPECT_EQ(stm->Text(), nullptr);
  EXPECT_EQ(stm->Client(), nullptr);
  EXPECT_EQ(mFox->mOpened, 0) << "nothing was prepared";
  Sys().ClearErrors();
  EXPECT_EQ(stm->BuildInsert("T", key.get()), 0);
  EXPECT_EQ(Records(Sys()), "1/1");
}

TEST_F(KelStmTest, InsertPreparedBoundExecutedAndReadBack) {
  ASSERT_NE(mFox, nullptr);
  Run("CREATE TABLE V (A INTEGER, B CHARACTER(10), D DATE)");
  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 12, 10, 0, 0}, {"D", 9, 0, 0, 1}});
  ASSERT_EQ(row->SetLong(0, 7), 1);
  ASSERT_EQ(row->SetText(1, "O'Neil"), 1);
  ASSERT_EQ(row->SetText(2, "1999-12-31"), 1);
  auto stm = Stm();
  ASSERT_EQ(stm->BuildInsert("V", row.get()), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "INSERT  INTO V VALUES  ( ?,?,? ) ");
  EXPECT_EQ(stm->ParamCount(), 3);
  ASSERT_EQ(stm->Execute(), 1) << Records(Sys());
  EXPECT_EQ(stm->RowCount(), 1);
  // The statement is bound to the row's own values, so changing the row and executing again
  // inserts a second record without a new build. The date is left alone and therefore repeats.
  ASSERT_EQ(row->SetLong(0, 8), 1);
  ASSERT_EQ(row->SetText(1, nullptr), 1);
  ASSERT_EQ(stm->Execute(), 1) << "the bound values are read again: " << Records(Sys());
  ASSERT_EQ(stm->BuildSelectWhere("V", nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"7|O'Neil|1999-12-31", "8|<null>|1999-12-31"}));
  // Debian's reader sees the same records in the file.
  std::string out;
  // The blank text is read as an empty string, so print puts its two separators side by side,
  // giving two blanks between 8 and the date.
  ASSERT_EQ(Python("import dbfread\nfor r in dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/v.dbf") +
                       "): print(r['A'], r['B'], r['D'])\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "7 O'Neil 1999-12-31\n8  1999-12-31\n") << "a NULL text is stored blank";
}

TEST_F(KelStmTest, SelectIntoWithANullKey) {
  ASSERT_NE(mFox, nullptr);
  Run("CREATE TABLE K (K1 INTEGER, K2 CHARACTER(8))");
  Run("INSERT INTO K VALUES (3, 'x')");
  Run("INSERT INTO K (K1) VALUES (3)");
  auto target = Row({{"K1", 4, 0, 0, 0}, {"K2", 12, 8, 0, 0}});
  auto key = Row({{"K1", 4, 0, 0, 0}, {"K2", 12, 8, 0, 0}});
  // Only K1 is set. K2 stays NULL and becomes IS NULL, since an equality with NULL matches no row
  // in SQL. That leaves a single parameter.
  ASSERT_EQ(key->SetLong(0, 3), 1);
  auto stm = Stm();
  ASSERT_EQ(stm->BuildSelectInto("K", target.get(), key.get(), nullptr), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "SELECT  *  INTO :A_0,:A_1 FROM K WHERE K1=? AND K2 IS NULL ");
  EXPECT_EQ(stm->ParamCount(), 1);
  ASSERT_EQ(stm->Execute(), 1) << Records(Sys());
  int32_t k1 = 0;
  EXPECT_EQ(target->GetLong(0, &k1), 1);
  EXPECT_EQ(k1, 3);
  // Both rows have K1 = 3, so only the NULL in K2 proves that the second one was selected.
  EXPECT_EQ(target->IsNull(1), 1);
  auto one = Columns({{"K1", 4, 0, 0, 0}});
  // The column count must match the target row. The mismatch returns 0 without leaving an error
  // record.
  EXPECT_EQ(stm->BuildSelectInto("K", target.get(), key.get(), one.get()), 0) << "one column for two targets";
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelStmTest, CreateAndDropMakeAndRemoveTheFiles) {
  ASSERT_NE(mFox, nullptr);
  auto stm = Stm();
  auto cols = Columns({{"A", 4, 0, 0, 0}, {"B", 1, 10, 0, 0}});
  ASSERT_EQ(stm->BuildCreateTable("T", cols.get()), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "CREATE  TABLE T (A INTEGER,B CHARACTER(10))");
  // Building only prepares the statement; the file appears, and later disappears, at Execute.
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.dbf"));
  ASSERT_EQ(stm->Execute(), 1) << Records(Sys());
  EXPECT_TRUE(fs::exists(mSchemaDir + "/t.dbf"));
  ASSERT_EQ(stm->BuildDropTable("T"), 1) << Records(Sys());
  EXPECT_EQ(TextOf(*stm), "DROP  TABLE T RESTRICT");
  ASSERT_EQ(stm->Execute(), 1) << Records(Sys());
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.dbf"));

  auto untyped = Columns({{"A", 4, 0, 0, 0}});
  auto* bare = new CKelColDsc(&Sys());
  bare->SetName("Z");
  bare->SetType(99);
  untyped->Append(bare);
  EXPECT_EQ(stm->BuildCreateTable("T2", untyped.get()), 1) << "an unknown type still has a template";
  Sys().ClearErrors();
}

TEST_F(KelStmTest, NativePackRemovesDeletedRecords) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  Run("DELETE FROM T WHERE A = 2");
  // The size is taken after the DELETE, which only marks the record in a DBF file. The shrinking
  // measured below is therefore the work of PACK.
  const auto before = fs::file_size(mSchemaDir + "/t.dbf");
  auto stm = Stm();
  ASSERT_EQ(stm->SetText("PACK FOX.S.T"), 1);
  ASSERT_EQ(stm->ExecuteNative(), 1) << Records(Sys());
  EXPECT_LT(fs::file_size(mSchemaDir + "/t.dbf"), before);
  ASSERT_EQ(stm->BuildSelectWhere("T", nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{"1|one", "3|three"}));

  ASSERT_EQ(stm->SetText("PACK FOX.S.NOSUCH"), 1);
  EXPECT_EQ(stm->ExecuteNative(), 0);
  // A failed native execution gives the same kind 5 and code 503 as a failed Execute, with the
  // statement text in item 1028 and the session's name in item 1031.
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 503);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028), "PACK FOX.S.NOSUCH");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "FOX");
}

TEST_F(KelStmTest, ARefusedPrepareLeavesTheDriversConditionsAnd501Or502) {
  ASSERT_NE(mFox, nullptr);
  for (const char* sql : {"SELEC * FROM T", "SELECT * FROM NOSUCH"}) {
    SCOPED_TRACE(sql);
    Sys().ClearErrors();
    auto stm = Stm();
    ASSERT_EQ(stm->SetText(sql), 1);
    EXPECT_EQ(stm->Prepare(), 0);
    ASSERT_GE(Sys().ErrorCount(), 2) << Records(Sys());
    // One odd code among the driver's records is enough for 501; if all are even the code is 502.
    // Codes 4 and 6 would give 502, codes 4 and 7 would give 501.
    bool odd = false;
    for (int i = 1; i < Sys().ErrorCount(); ++i) {
      EXPECT_EQ(Sys().ErrorKind(i), 4);
      odd = odd || (Sys().ErrorCode(i) & 1);
    }
    EXPECT_EQ(Sys().ErrorKind(0), 5);
    EXPECT_EQ(Sys().ErrorCode(0), odd ? 501 : 502);
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "FOX");
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028), sql);
    // The start value -7 tells a position that was never written from one that was.
    int position = -7;
    EXPECT_EQ(Sys().GetErrorInt(0, 1029, &position), 1);
    EXPECT_EQ(position, stm->ErrorPosition());
  }
}

TEST_F(KelStmTest, AFailedExecuteAdds503) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  auto stm = Stm();
  ASSERT_EQ(stm->SetText("INSERT INTO T VALUES (?, ?)"), 1);
  ASSERT_EQ(stm->Prepare(), 1) << Records(Sys());
  CTavInteger a;
  a.SetLong(1);
  // 1e300 is far beyond an INTEGER column, but preparing and binding still succeed, so the failure
  // comes from Execute alone.
  CTavDouble huge;
  huge.SetDouble(1e300);
  ASSERT_EQ(stm->BindParam(0, &huge), 1) << Records(Sys());
  ASSERT_EQ(stm->BindParam(1, &a), 1);
  EXPECT_EQ(stm->Execute(), 0);
  ASSERT_GE(Sys().ErrorCount(), 2) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 503);
  EXPECT_EQ(Sys().ErrorKind(1), 4);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028), "INSERT INTO T VALUES (?, ?)");
  int position = 0;
  EXPECT_EQ(Sys().GetErrorInt(0, 1029, &position), 0) << "no position for an execution";
}

TEST_F(KelStmTest, WhichStatementsOpenTheSessionsWork) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  mFox->MarkTransactionClosed();
  auto stm = Stm();
  // These statements set up or end a transaction, so preparing them must leave the work closed.
  for (const char* sql : {"SET SCHEMA 'S'", "COMMIT", "ROLLBACK WORK", "SET TRANSACTION READ ONLY"}) {
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->Prepare(), 1) << sql << Records(Sys());
    EXPECT_EQ(mFox->mOpened, 0) << sql;
  }
  ASSERT_EQ(stm->SetText("SELECT * FROM T"), 1);
  // Preparing the SELECT is enough to open the work; it is not executed.
  ASSERT_EQ(stm->Prepare(), 1);
  EXPECT_EQ(mFox->mOpened, 1);
  for (const char* sql : {"COMMIT", "ROLLBACK"}) {
    // The work is marked open by hand, so that the 0 after Execute can only come from the
    // statement ending it.
    mFox->MarkTransactionOpen();
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->Prepare(), 1);
    ASSERT_EQ(stm->Execute(), 1) << sql << Records(Sys());
    EXPECT_EQ(mFox->mOpened, 0) << sql;
  }
  // Statements run at once follow the same rule.
  ASSERT_EQ(stm->SetText("INSERT INTO T VALUES (4, 'four')"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1);
  EXPECT_EQ(mFox->mOpened, 1);
  ASSERT_EQ(stm->SetText("COMMIT WORK"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1);
  EXPECT_EQ(mFox->mOpened, 0);
  ASSERT_EQ(stm->SetText("PACK FOX.S.T"), 1);
  ASSERT_EQ(stm->ExecuteNative(), 1);
  EXPECT_EQ(mFox->mOpened, 1);
}

TEST_F(KelStmTest, WithoutPathOrSessionNothingIsBuilt) {
  // Made directly rather than by a session, this statement has no path. Texts and builds are
  // refused, the counts and the position answer -1, and kind and row count answer 0.
  CKelDbStm bare(&Sys());
  EXPECT_EQ(bare.SetText("SELECT 1"), 0);
  EXPECT_EQ(bare.BuildDropTable("T"), 0);
  EXPECT_EQ(bare.ParamCount(), -1);
  EXPECT_EQ(bare.ColumnCount(), -1);
  EXPECT_EQ(bare.ErrorPosition(), -1);
  EXPECT_EQ(bare.StatementKind(), 0);
  EXPECT_EQ(bare.RowCount(), 0);
  EXPECT_EQ(bare.TestCapability(0x4), -1);
  EXPECT_EQ(bare.TextCopy(), nullptr);
  EXPECT_EQ(keltest::Shown([&] { bare.Dump(); }), "\nCKelDbStm--> []");
  auto elsewhere = Path("NOSESSION");
  // With a path but no session behind it, a text can be stored and dumped, but building, preparing
  // and executing return 0 without an error record.
  ASSERT_EQ(bare.SetPath(elsewhere.get()), 1);
  EXPECT_EQ(bare.BuildSelect("T", nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(bare.SetText("SELECT * FROM T"), 1);
  EXPECT_EQ(bare.Prepare(), 0);
  EXPECT_EQ(bare.Execute(), 0);
  EXPECT_EQ(keltest::Shown([&] { bare.Dump(); }), "\nCKelDbStm--> [SELECT * FROM T]");
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

// A row's literal condition selects what the same key row selects bound,
// over every column type tavfxp has, with quotes, blanks and NULLs.
TEST_F(KelStmTest, LiteralConditionsSelectWhatBoundParametersSelect) {
  ASSERT_NE(mFox, nullptr);
  // The check itself is in the base fixture and takes the session as its argument; here it runs
  // over tavfxp.
  LiteralConditionsSelectWhatBoundSelects(mFox);
}

TEST_F(KelStmTest, ZeroRowChangesSucceedWithTheirCount) {
  ASSERT_NE(mFox, nullptr);
  ZeroRowChangesSucceedWithTheirCount(mFox);
}

// A prepare the driver refuses leaves the session's work as it was.
TEST_F(KelStmTest, AFailedPrepareDoesNotOpenTheSessionsWork) {
  ASSERT_NE(mFox, nullptr);
  MakeT();
  mFox->MarkTransactionClosed();
  // The second text is a well-formed change that would open the work if accepted, so the work must
  // open only after the driver has taken the statement.
  for (const char* sql : {"SELEC * FROM T", "DELETE FROM NOSUCH WHERE A = 1"}) {
    SCOPED_TRACE(sql);
    auto stm = Stm();
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->Prepare(), 0);
    EXPECT_EQ(mFox->mOpened, 0);
  }
  auto stm = Stm();
  // No row has A = 9 and the statement is never executed, so it is the prepare alone that opens
  // the work.
  ASSERT_EQ(stm->SetText("DELETE FROM T WHERE A = 9"), 1);
  ASSERT_EQ(stm->Prepare(), 1);
  EXPECT_EQ(mFox->mOpened, 1) << "a prepared change opens it";
}

// An INSERT built from a row's VALUES text reads back equal to the row.
TEST_F(KelStmTest, AnInsertFromValuesTextReadsBackEqual) {
  ASSERT_NE(mFox, nullptr);
  InsertFromValuesTextReadsBackEqual(mFox);
}

}  // namespace
