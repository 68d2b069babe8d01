// Database cursors through tavfxp: the names of a session's cursors, key
// values bound again on a new open, declarations that fail, fetching in
// every orientation and the quiet end of the rows, a row whose loading
// stops, positioned UPDATE and DELETE, the search for a row, the modes.
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/list.h"
#include "tav/client/cursor.h"
#include "tests/kel-core/dbfixture.h"

namespace {

using keldbtest::Records;

using keldbtest::Col;

// Runs a database cursor through its life against a small table: each test starts with a connected
// session and three committed or pending rows in T, builds a statement, then calls Declare, Open,
// Fetch and Close in that order. Calls answer 1 for success and 0 for a refusal or the end of the
// rows; the two are told apart by the records on the shared system object, where index 0 is the
// newest. The statement is normally held by the test and declared before the cursor, so the cursor
// is destroyed first.
class KelCsrTest : public keldbtest::KelDbTest {
 protected:
  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    mFox = Connect("Fox");
    // A failed assertion returns from SetUp here, before Run would dereference a null session.
    ASSERT_NE(mFox, nullptr);
    Run("CREATE TABLE T (A INTEGER, B CHARACTER(10), C INTEGER)");
    for (const char* r : {"(1, 'one', 10)", "(2, 'two', 20)", "(3, 'three', 30)"})
      Run((std::string("INSERT INTO T VALUES ") + r).c_str());
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on with
  // its next line.
  void Run(const char* sql) {
    std::unique_ptr<CKelDbStm> stm(mFox->NewStatement());
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << ": " << Records(Sys());
  }
  std::unique_ptr<CKelDbRow> Row(const std::vector<Col>& cols) { return keldbtest::Row(Sys(), cols); }
  // A statement on T: every row (mode), or the rows of `key`.
  std::unique_ptr<CKelDbStm> Select(int mode, CKelDbRow* key = nullptr) {
    std::unique_ptr<CKelDbStm> stm(mFox->NewStatement());
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function returning void.
    EXPECT_EQ(stm->BuildSelect("T", key, nullptr, mode, nullptr), 1) << Records(Sys());
    return stm;
  }
  // "-" stands for a cursor that has no client cursor, so a name check on it fails without
  // dereferencing null.
  static std::string Name(CKelDbCsr& c) { return c.Client() ? keldbtest::Narrow(&c.Client()->Name().Name()) : "-"; }
  // Set by SetUp and not deleted here. A test that releases the session sets this to null, so that
  // no dangling pointer is left.
  CKelDbSession* mFox = nullptr;
};

TEST_F(KelCsrTest, CursorsOfASessionAreNamedInTheOrderOfTheirDeclarations) {
  auto stm = Select(0);
  CKelDbCsr a(&Sys()), b(&Sys()), c(&Sys());
  ASSERT_EQ(a.Declare(stm.get(), 0, 0, 0), 1) << Records(Sys());
  ASSERT_EQ(b.Declare(stm.get(), 0, 0, 0), 1) << Records(Sys());
  ASSERT_EQ(c.Declare(stm.get(), 0, 0, 0), 1) << Records(Sys());
  EXPECT_EQ(Name(a), "C1");
  EXPECT_EQ(Name(b), "C2");
  EXPECT_EQ(Name(c), "C3");
  ASSERT_EQ(a.Open(), 1) << Records(Sys());
  EXPECT_EQ(a.Open(), 0) << "open already";
  // The cursor is open, so Declare cannot reuse its declaration: it makes a new one, which takes
  // the next number after C3 and is not open yet.
  ASSERT_EQ(a.Declare(stm.get(), 0, 0, 0), 1) << Records(Sys());
  EXPECT_EQ(Name(a), "C4") << "an open cursor starts over";
  EXPECT_EQ(a.IsOpen(), 0);
  EXPECT_STREQ(a.StatementText(), "SELECT  *  FROM T FOR READ ONLY ");
}

TEST_F(KelCsrTest, AClosedCursorDeclaredAgainBindsTheNewKeyValues) {
  auto key = Row({{"A", 4, 0}});
  ASSERT_EQ(key->SetLong(0, 1), 1);
  auto stm = Select(0, key.get());
  // The statement points to the caller's key row and holds no copy of it. That is why the SetLong
  // further down changes what the next Declare binds, and why the row must outlive the statement's
  // use.
  ASSERT_EQ(stm->KeyRow(), key.get());
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 1), 1) << Records(Sys());
  ASSERT_EQ(cursor.Open(), 1) << Records(Sys());
  ASSERT_EQ(cursor.Fetch(1), 1);
  EXPECT_EQ(Current(cursor), "1|one|10");
  EXPECT_EQ(cursor.Close(), 1);
  EXPECT_EQ(cursor.Close(), 0);
  ASSERT_EQ(key->SetLong(0, 3), 1);
  // After a Close the existing declaration is kept and only the key values are bound again: the
  // name stays C1, but the value 3 now selects the third row.
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 1), 1) << Records(Sys());
  EXPECT_EQ(Name(cursor), "C1") << "no new declaration";
  ASSERT_EQ(cursor.Open(), 1) << Records(Sys());
  ASSERT_EQ(cursor.Fetch(1), 1);
  EXPECT_EQ(Current(cursor), "3|three|30");
  // The key meets a single row, so the second fetch is the end of the rows: 0, with no record
  // posted.
  EXPECT_EQ(cursor.Fetch(1), 0);
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelCsrTest, TypeCheckWithAKeyRowTheSessionCannotBindDeclaresWithoutBinding) {
  auto key = Row({{"A", 4, 0}});
  ASSERT_EQ(key->SetLong(0, 1), 1);
  auto stm = Select(0, key.get());
  ASSERT_EQ(stm->KeyRow(), key.get());
  // The key row now holds native data, which the session cannot bind.
  auto native = Row({{"A", -1, 0}});
  // Only the contents of the key row are exchanged. The object stays the same, so the statement's
  // KeyRow still points to it.
  key->Adopt(native->Detach());
  EXPECT_EQ(mFox->CanBindRow(key.get()), 0);
  CKelDbCsr cursor(&Sys());
  // The last argument decides here: with 1 a row that cannot be bound is passed over and the
  // declaration stands, with 0 the same row makes Declare fail and the client cursor is dropped.
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 1), 1) << Records(Sys());
  EXPECT_EQ(cursor.Client()->mParamBinds, nullptr) << "nothing bound";
  EXPECT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 0) << "binding native data is refused";
  EXPECT_EQ(cursor.Client(), nullptr);
}

TEST_F(KelCsrTest, AFailingDeclarationReleasesEverything) {
  std::unique_ptr<CKelDbStm> insert(mFox->NewStatement());
  ASSERT_EQ(insert->SetText("INSERT INTO T VALUES (4, 'four', 40)"), 1);
  ASSERT_EQ(insert->Prepare(), 1);
  CKelDbCsr cursor(&Sys());
  // Ownership is offered with the third argument, yet the unique_ptr still deletes the statement
  // at the end. A failing Declare must therefore leave the statement to its caller, or it would be
  // deleted twice.
  EXPECT_EQ(cursor.Declare(insert.get(), 0, 1, 0), 0);
  EXPECT_NE(Sys().FindError(4, 1797), -1) << Records(Sys());
  EXPECT_EQ(cursor.Client(), nullptr);
  EXPECT_EQ(cursor.CurrentRow(), nullptr);
  EXPECT_EQ(cursor.StatementText(), nullptr);
  EXPECT_EQ(cursor.Fetch(1), 0);
  int32_t updatable = 7, scroll = 7;
  EXPECT_EQ(cursor.GetModes(&updatable, &scroll), 0);
  EXPECT_EQ(cursor.Declare(nullptr, 0, 0, 0), 0);
}

TEST_F(KelCsrTest, ACursorWhoseSessionWentFailsCleanly) {
  auto stm = Select(0);
  // The statement outlives the session that made it, and Declare has to notice this and post 2/12.
  Sys().mDbSys->ReleaseSession(mFox);
  mFox = nullptr;
  CKelDbCsr cursor(&Sys());
  EXPECT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 0);
  EXPECT_NE(Sys().FindError(2, 12), -1) << Records(Sys());
  EXPECT_EQ(cursor.Client(), nullptr);
  // -1 is neither yes nor no: without a declared cursor there is nothing to ask.
  EXPECT_EQ(cursor.TestCapability(0x4), -1);
}

TEST_F(KelCsrTest, FetchingPastTheEndIsAQuietEnd) {
  auto stm = Select(0);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  Sys().PostError(2, 1, nullptr);  // a record of the operation before the cursor
  std::vector<std::string> rows;
  while (cursor.Fetch(1) == 1) rows.push_back(Current(cursor));
  EXPECT_EQ(rows, (std::vector<std::string>{"1|one|10", "2|two|20", "3|three|30"}));
  EXPECT_EQ(Sys().ErrorCount(), 0) << "the operation's records are cleared";
  EXPECT_EQ(cursor.CurrentRow(), nullptr) << "after a failed fetch";
  // Orientations run from 1 to 4, so 0 and 5 lie just outside the range on either side.
  EXPECT_EQ(cursor.Fetch(0), 0);
  EXPECT_EQ(cursor.Fetch(5), 0);

  // A forward-only cursor refuses the other orientations; that is an error.
  ASSERT_EQ(cursor.Close(), 1);
  // Opening again after a Close needs no new Declare.
  ASSERT_EQ(cursor.Open(), 1);
  EXPECT_EQ(cursor.Fetch(2), 0);
  EXPECT_NE(Sys().FindError(4, kTavCursorNextOnly), -1) << Records(Sys());
}

TEST_F(KelCsrTest, AScrollCursorFetchesInEveryOrientation) {
  auto stm = Select(0);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 1, 0, 0), 1) << Records(Sys());
  ASSERT_EQ(cursor.Open(), 1) << Records(Sys());
  // 4 is LAST, 2 PRIOR, 3 FIRST. From row 3 PRIOR gives row 2; after FIRST, PRIOR leaves the rows,
  // which is as quiet as running past the end.
  ASSERT_EQ(cursor.Fetch(4), 1) << Records(Sys());
  EXPECT_EQ(Current(cursor), "3|three|30");
  ASSERT_EQ(cursor.Fetch(2), 1);
  EXPECT_EQ(Current(cursor), "2|two|20");
  ASSERT_EQ(cursor.Fetch(3), 1);
  EXPECT_EQ(Current(cursor), "1|one|10");
  EXPECT_EQ(cursor.Fetch(2), 0) << "before the first row";
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
  int32_t updatable = 7, scroll = 7;
  ASSERT_EQ(cursor.GetModes(&updatable, &scroll), 1);
  EXPECT_EQ(updatable, 0);
  EXPECT_EQ(scroll, 1);
}

TEST_F(KelCsrTest, AColumnThatCannotBeLoadedLeavesTheRestOfTheRowNull) {
  auto stm = Select(0);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  ASSERT_EQ(cursor.Fetch(1), 1);
  // B cannot be read into an INTEGER: C, loadable, is not loaded either.
  auto layout = Row({{"A", 4, 0}, {"B", 4, 0}, {"C", 4, 0}});
  // The cursor loads into its current row, so adopting another layout changes the types the next
  // fetch converts to. Columns are loaded in order: A gives 2, B fails on 'two', and loading stops
  // there, though Fetch still returns 1.
  cursor.CurrentRow()->Adopt(layout->Detach());
  ASSERT_EQ(cursor.Fetch(1), 1);
  EXPECT_EQ(Current(cursor), "2|<null>|<null>");
  // The conversion's own condition, which the library posts outside the
  // cursor's area.
  ASSERT_EQ(Sys().ErrorCount(), 1) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(0), 4);
  EXPECT_EQ(Sys().ErrorCode(0), 0x2212);
}

TEST_F(KelCsrTest, ARefusedOpenAdds504) {
  std::unique_ptr<CKelDbStm> stm(mFox->NewStatement());
  ASSERT_EQ(stm->SetText("SELECT * FROM T WHERE A = ?"), 1);
  ASSERT_EQ(stm->Prepare(), 1);
  CKelDbCsr cursor(&Sys());
  // The parameter marker has no key row behind it, so nothing is bound. Declare accepts that; the
  // missing value is only noticed by Open.
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 1) << Records(Sys());
  EXPECT_EQ(cursor.Open(), 0) << "the parameter has no value";
  ASSERT_GE(Sys().ErrorCount(), 2);
  // The 504 is posted after the client library's own record, so it is the newest at index 0 and
  // the cause, of kind 4, follows at index 1.
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 504);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "FOX");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028), "SELECT * FROM T WHERE A = ?");
  EXPECT_EQ(Sys().ErrorKind(1), 4);
  int32_t updatable = 7, scroll = 7;
  ASSERT_EQ(cursor.GetModes(&updatable, &scroll), 1);
  EXPECT_EQ(scroll, 0);
}

TEST_F(KelCsrTest, UpdateCurrentSendsExactlyTheMarkedColumns) {
  auto stm = Select(1);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 1);
  int32_t updatable = 7;
  // Either output pointer may be null when the caller wants just one of the modes. The answer is
  // available before Open, since the statement was built with mode 1.
  ASSERT_EQ(cursor.GetModes(&updatable, nullptr), 1);
  EXPECT_EQ(updatable, 1);
  // None marked: 1 and nothing sent (a request would fail: not on a row).
  CKelDbRow unmarked(&Sys());
  ASSERT_EQ(unmarked.InitEmpty(3), 1);
  EXPECT_EQ(cursor.UpdateCurrent(&unmarked), 1);
  ASSERT_EQ(cursor.Open(), 1);
  ASSERT_EQ(cursor.Fetch(1), 1);
  ASSERT_EQ(cursor.Fetch(1), 1);
  CKelDbRow change(&Sys());
  ASSERT_EQ(change.CopyFrom(cursor.CurrentRow()), 1);
  // SetString changes the value without marking the column, while SetText and SetLong below mark
  // theirs. The update therefore sends B and C, and A stays 2 in the table although the row holds
  // 99.
  ASSERT_EQ(change.SetString(0, CTavUcStr("99")), 1);  // not marked
  ASSERT_EQ(change.SetText(1, "TWO"), 1);
  ASSERT_EQ(change.SetLong(2, 22), 1);
  EXPECT_EQ(cursor.UpdateCurrent(&change), 1) << Records(Sys());
  EXPECT_EQ(cursor.CurrentRow()->Compare(&change), 0) << "the row is copied into the buffer";
  cursor.Close();
  // The second connection below reads the table on its own, so the change has to be committed
  // first.
  mFox->Commit();

  clienttest::Client other("Fox");
  ASSERT_TRUE(other.Connected());
  clienttest::Rows rows;
  ASSERT_EQ(other.Query("SELECT A, B, C FROM T WHERE A = 2", &rows), 1) << other.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2") << "an unmarked column keeps its value";
  // B is CHARACTER(10) and comes back padded with blanks, so only its first three characters are
  // compared.
  EXPECT_EQ(rows[0][1].substr(0, 3), "TWO");
  EXPECT_EQ(rows[0][2], "22");
}

TEST_F(KelCsrTest, DeleteCurrentAndFindRow) {
  auto stm = Select(1);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 0, 0, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  auto wanted = Row({{"A", 4, 0}, {"B", 1, 10}, {"C", 4, 0}});
  ASSERT_EQ(wanted->SetLong(0, 2), 1);
  ASSERT_EQ(wanted->SetText(1, "two"), 1);
  ASSERT_EQ(wanted->SetLong(2, 20), 1);
  // The search fetches forward from before the first row, passes row 1 and stops with the cursor
  // on row 2.
  ASSERT_EQ(cursor.FindRow(wanted.get()), 1) << Records(Sys());
  EXPECT_EQ(Current(cursor), "2|two|20");
  // This cursor only moves forward, so a search that began with a fetch would step past row 2 and
  // could not come back to it.
  EXPECT_EQ(cursor.FindRow(wanted.get()), 1) << "the current row is looked at first";
  EXPECT_EQ(cursor.DeleteCurrent(), 1) << Records(Sys());
  // No row has 21 in C, so the search reads on through row 3 and ends with 0.
  ASSERT_EQ(wanted->SetLong(2, 21), 1);
  EXPECT_EQ(cursor.FindRow(wanted.get()), 0) << "the rows run out";
  auto shorter = Row({{"A", 4, 0}});
  EXPECT_EQ(cursor.FindRow(shorter.get()), 0);
  cursor.Close();
  mFox->Commit();

  clienttest::Client other("Fox");
  clienttest::Rows rows;
  ASSERT_EQ(other.Query("SELECT A FROM T", &rows), 1) << other.LastConditions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[1][0], "3");
}

TEST_F(KelCsrTest, GetModesAsksTheDriverOnlyForATypedText) {
  std::unique_ptr<CKelDbStm> typed(mFox->NewStatement());
  ASSERT_EQ(typed->SetText("SELECT A FROM T FOR UPDATE"), 1);
  ASSERT_EQ(typed->Prepare(), 1);
  // -1 means the mode is unknown: the text was typed, not put together by BuildSelect. GetModes
  // then has to take its answer from the client cursor.
  EXPECT_EQ(typed->Mode(), -1);
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(typed.get(), 0, 0, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  int32_t updatable = 7;
  ASSERT_EQ(cursor.GetModes(&updatable, nullptr), 1);
  EXPECT_EQ(updatable, cursor.Client()->IsUpdatable());
  // The starting value 7 shows that GetModes really wrote its answer.
  EXPECT_NE(updatable, 7);
}

TEST_F(KelCsrTest, OwnershipHandsTheStatementToTheCursor) {
  // No unique_ptr keeps the statement here, because the third argument of Declare makes the cursor
  // its owner.
  CKelDbStm* stm = Select(0).release();
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm, 0, 1, 0), 1);
  ASSERT_EQ(cursor.Open(), 1);
  ASSERT_EQ(cursor.Fetch(1), 1);
  EXPECT_EQ(cursor.TestCapability(0x4), 1);
  // Init deletes the owned statement, so stm must not be used after this call.
  EXPECT_EQ(cursor.Init(), 1);  // deletes the statement: the host's counts tell
}

}  // namespace
