// The database layer through tavodbc on the private PostgreSQL server
// (AUTOCOMMIT OFF): commits and rollbacks the server keeps, a COMMIT WORK
// that a deferred constraint makes fail for real, the manager's walks over
// three sessions, the literal forms, the server's INFORMATION_SCHEMA
// browsed, and a scroll cursor.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/dbcsr.h"
#include "kel/core/list.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/odbc/odbcsources.h"

namespace {

using keldbtest::Records;

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

class KelOdbcTest : public keldbtest::KelDbTest, public odbctest::OdbcSources {
 protected:
  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    if (HasFatalFailure()) return;
    StartSources(/*pg=*/true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tavtest::SharedPgServer().Running()) << tavtest::SharedPgServer().Error();
    // Three data sources on the one server, so that the manager has three
    // sessions; a connect without a user logs in as postgres.
    WriteOdbcIni("", PgSource("Pg1", "postgres") + PgSource("Pg2", "postgres") + PgSource("Pg3", "postgres"));
    WriteKelIni(TavSections({"Pg1", "Pg2", "Pg3"}, "AUTOCOMMIT=OFF\nINFORMATION_SCHEMA=information_schema\n"));
    // Each test starts from the same tables: K, and CHILD whose reference
    // to PARENT is checked only at COMMIT.
    Server(
        "DROP SCHEMA IF EXISTS public CASCADE; DROP SCHEMA IF EXISTS \"Sales\" CASCADE;"
        "DROP SCHEMA IF EXISTS plain CASCADE; CREATE SCHEMA public;"
        "CREATE TABLE k (a INTEGER); CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (p INTEGER REFERENCES parent DEFERRABLE INITIALLY DEFERRED)");
  }
  void TearDown() override {
    keldbtest::KelDbTest::TearDown();
    StopSources();
  }
  // psql on the server, never waiting long for a lock a session holds.
  std::vector<tavtest::PgRow> Server(const std::string& sql) { return Psql("SET lock_timeout = '20s'; " + sql); }
  // The values of the first column of `table` as the server has them
  // committed, in order, joined by ",".
  std::string Committed(const std::string& table) {
    std::string out;
    for (const tavtest::PgRow& row : Server("SELECT * FROM " + table + " ORDER BY 1"))
      out += (out.empty() ? "" : ",") + row.at(0);
    return out;
  }
  // True when a record of the system object holds `text`.
  bool RecordHolds(const std::string& text) {
    for (int i = 0; i < Sys().ErrorCount(); ++i)
      if (keltest::ItemText(Sys(), i).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(KelOdbcTest, CommitAndRollbackReallyActOnTheServer) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->TestCapability(kKelCapTransactions), 1);
  EXPECT_EQ(s->Commit(), 0) << "no work";
  RunOn(s, "INSERT INTO K VALUES (1)");
  EXPECT_EQ(s->NoOpenTransaction(), 0);
  EXPECT_EQ(Committed("k"), "") << "not visible before the commit";
  EXPECT_EQ(s->Commit(), 1) << Records(Sys());
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_EQ(Committed("k"), "1");

  RunOn(s, "INSERT INTO K VALUES (2)");
  EXPECT_EQ(s->Rollback(), 1) << Records(Sys());
  EXPECT_EQ(Committed("k"), "1");

  // A COMMIT WORK run at once ends the work too.
  RunOn(s, "INSERT INTO K VALUES (3)");
  RunOn(s, "COMMIT WORK");
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_EQ(Committed("k"), "1,3");
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelOdbcTest, ADeferredConstraintMakesCommitWorkFailAndTheWorkIsRolledBack) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  RunOn(s, "INSERT INTO K VALUES (1)");
  RunOn(s, "INSERT INTO CHILD VALUES (99)");  // accepted: checked at COMMIT
  EXPECT_EQ(s->Commit(), 0);
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_TRUE(RecordHolds("violates foreign key constraint")) << Records(Sys());
  EXPECT_EQ(Committed("k"), "");
  EXPECT_EQ(Committed("child"), "");
  Sys().ClearErrors();
  // Nothing of the failed work stays open: the next work commits alone.
  RunOn(s, "INSERT INTO PARENT VALUES (99)");
  RunOn(s, "INSERT INTO CHILD VALUES (99)");
  EXPECT_EQ(s->Commit(), 1) << Records(Sys());
  EXPECT_EQ(Committed("child"), "99");
  EXPECT_EQ(Committed("k"), "");
}

// Sessions of Pg1, Pg2 and Pg3 in this registry order (a new session goes
// after the first), each with an INSERT; Pg2's fails at COMMIT.
TEST_F(KelOdbcTest, CommitAllKeepsWhatCommittedAndRollsBackTheRestAfterARealFailure) {
  CKelDbSession* s1 = Connect("Pg1");
  CKelDbSession* s3 = Connect("Pg3");
  CKelDbSession* s2 = Connect("Pg2");
  ASSERT_TRUE(s1 && s2 && s3);
  ASSERT_EQ(Db().Registry()->At(1), s2);
  RunOn(s1, "INSERT INTO K VALUES (1)");
  RunOn(s2, "INSERT INTO CHILD VALUES (2)");
  RunOn(s3, "INSERT INTO K VALUES (3)");
  EXPECT_EQ(Db().AllIdle(), 0);
  EXPECT_EQ(Db().CommitAll(), 0);
  EXPECT_TRUE(RecordHolds("violates foreign key constraint")) << Records(Sys());
  EXPECT_EQ(Db().AllIdle(), 1);
  EXPECT_EQ(Committed("k"), "1") << "the first session committed, the third rolled back";
  EXPECT_EQ(Committed("child"), "");
  Sys().ClearErrors();

  // The next operation's begin finds nothing to commit; new work commits.
  EXPECT_EQ(Db().BeginOperation(), 1);
  EXPECT_EQ(Committed("k"), "1");
  RunOn(s3, "INSERT INTO K VALUES (4)");
  RunOn(s2, "INSERT INTO K VALUES (5)");
  EXPECT_EQ(Db().CommitAll(), 1) << Records(Sys());
  EXPECT_EQ(Committed("k"), "1,4,5");
}

TEST_F(KelOdbcTest, RollbackAllUndoesEverySessionsWork) {
  CKelDbSession* s1 = Connect("Pg1");
  CKelDbSession* s2 = Connect("Pg2");
  ASSERT_TRUE(s1 && s2);
  RunOn(s1, "INSERT INTO K VALUES (1)");
  RunOn(s2, "INSERT INTO K VALUES (2)");
  EXPECT_EQ(Db().RollbackAll(), 1) << Records(Sys());
  EXPECT_EQ(Db().AllIdle(), 1);
  EXPECT_EQ(Committed("k"), "");
}

// SET TRANSACTION only between transactions, and the server keeps the
// level: a REPEATABLE READ session reads its first snapshot again, a READ
// COMMITTED one sees what committed meanwhile.
TEST_F(KelOdbcTest, SetTransactionReachesTheServer) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->TestCapability(kKelCapSetTransaction), 1);
  struct Level {
    int32_t isolation;
    bool seesNewRows;
  };
  for (const Level level : {Level{3, false}, Level{2, true}}) {
    SCOPED_TRACE(level.isolation);
    ASSERT_EQ(s->SetTransaction(level.isolation, 2), 1) << Records(Sys());
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    ASSERT_EQ(stm->BuildSelect("K", nullptr, nullptr, 0, nullptr), 1) << Records(Sys());
    const size_t before = ReadRows(*stm).size();
    EXPECT_EQ(s->SetTransaction(4, 2), 0) << "work is open";
    Sys().ClearErrors();
    Server("INSERT INTO k VALUES (7)");
    EXPECT_EQ(ReadRows(*stm).size(), level.seesNewRows ? before + 1 : before);
    EXPECT_EQ(s->Commit(), 1) << Records(Sys());
  }
}

TEST_F(KelOdbcTest, LiteralConditionsSelectWhatBoundParametersSelect) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  LiteralConditionsSelectWhatBoundSelects(s);
}

TEST_F(KelOdbcTest, ZeroRowChangesSucceedWithTheirCount) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  ZeroRowChangesSucceedWithTheirCount(s);
}

TEST_F(KelOdbcTest, AnInsertFromValuesTextReadsBackEqual) {
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  InsertFromValuesTextReadsBackEqual(s);
}

// The server's schemas and tables as listed: PostgreSQL keeps a regular
// name in lower case, so a name in that form is listed as the regular name
// (plain as PLAIN) and any other, a reserved word like public included, in
// double quotes; every listed table of the test's schemas selects its own
// row through its listed path, and a schema given as a regular name lists
// the tables of its folded form.
TEST_F(KelOdbcTest, BrowsingListsTheServersSchemasAndTablesAndEachSelects) {
  Server(
      "CREATE SCHEMA \"Sales\"; CREATE TABLE \"Sales\".\"Orders\" (a INTEGER); CREATE TABLE \"Sales\".items (a INTEGER);"
      "CREATE SCHEMA plain; CREATE TABLE plain.\"Mixed Case\" (a INTEGER);"
      "INSERT INTO \"Sales\".\"Orders\" VALUES (1); INSERT INTO \"Sales\".items VALUES (2);"
      "INSERT INTO plain.\"Mixed Case\" VALUES (3)");
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  std::vector<std::string> schemas;
  {
    std::unique_ptr<CKelList> list(Db().ListNodes(Path("Pg1.postgres").get(), 3));
    ASSERT_NE(list, nullptr) << Records(Sys());
    for (int32_t i = 0; i < list->Count(); ++i) {
      char name[256];
      static_cast<CKelPath*>(list->At(i))->MakeName(name, sizeof name, 4);
      schemas.push_back(name);
    }
  }
  for (const char* expected :
       {"PG1.POSTGRES.\"Sales\"", "PG1.POSTGRES.PLAIN", "PG1.POSTGRES.\"public\"", "PG1.POSTGRES.INFORMATION_SCHEMA"})
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), expected), schemas.end()) << expected;

  struct Schema {
    const char* path;
    std::vector<std::string> tables;  // listed, sorted
    std::vector<std::string> rows;    // what each selects
  };
  const Schema cases[] = {
      {"Pg1.postgres.\"Sales\"", {"PG1.POSTGRES.\"Sales\".\"Orders\"", "PG1.POSTGRES.\"Sales\".ITEMS"}, {"1", "2"}},
      {"Pg1.postgres.plain", {"PG1.POSTGRES.PLAIN.\"Mixed Case\""}, {"3"}},
  };
  for (const Schema& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<CKelList> list(Db().ListNodes(Path(c.path).get(), 4));
    ASSERT_NE(list, nullptr) << Records(Sys());
    std::vector<std::pair<std::string, CKelPath*>> tables;
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* p = static_cast<CKelPath*>(list->At(i));
      char name[256];
      p->MakeName(name, sizeof name, 4);
      tables.emplace_back(name, p);
    }
    std::sort(tables.begin(), tables.end());
    ASSERT_EQ(tables.size(), c.tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      EXPECT_EQ(tables[i].first, c.tables[i]);
      char name[256];
      ASSERT_EQ(tables[i].second->MakeTableName(name, sizeof name), 1);
      std::unique_ptr<CKelDbStm> stm(s->NewStatement());
      ASSERT_EQ(stm->BuildSelect(name, nullptr, nullptr, 0, nullptr), 1) << name << Records(Sys());
      EXPECT_EQ(ReadRows(*stm), (std::vector<std::string>{c.rows[i]})) << name;
    }
  }
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelOdbcTest, AScrollCursorFetchesLastAndPrior) {
  Server("INSERT INTO k VALUES (1), (2), (3)");
  CKelDbSession* s = Connect("Pg1");
  ASSERT_NE(s, nullptr);
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  ASSERT_EQ(stm->BuildSelect("K", nullptr, nullptr, 0, nullptr), 1) << Records(Sys());
  CKelDbCsr cursor(&Sys());
  ASSERT_EQ(cursor.Declare(stm.get(), 1, 0, 0), 1) << Records(Sys());
  ASSERT_EQ(cursor.Open(), 1) << Records(Sys());
  // Orientations: 1 NEXT, 2 PRIOR, 3 FIRST, 4 LAST.
  const std::vector<std::pair<int, std::string>> steps = {
      {4, "3"}, {2, "2"}, {2, "1"}, {1, "2"}, {3, "1"}, {4, "3"}, {1, "<no row>"}, {2, "3"}};
  for (const auto& [orientation, row] : steps) {
    SCOPED_TRACE(orientation);
    EXPECT_EQ(cursor.Fetch(orientation), row == "<no row>" ? 0 : 1) << Records(Sys());
    EXPECT_EQ(Current(cursor), row);
  }
  EXPECT_EQ(cursor.Fetch(3), 1);
  EXPECT_EQ(cursor.Fetch(2), 0) << "before the first row";
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

}  // namespace
