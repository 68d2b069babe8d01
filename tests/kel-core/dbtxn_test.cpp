// Transactions through the transaction test driver, which logs the
// statements it receives and refuses COMMIT or ROLLBACK on request: SET
// TRANSACTION only between transactions, commits and rollbacks only of
// open work, a failed COMMIT followed by ROLLBACK, the walks of the
// database manager over three sessions, the settings sent again.
#include <memory>
#include <string>
#include <vector>

#include "kel/core/list.h"
#include "tests/kel-core/dbfixture.h"

namespace {

using keldbtest::Records;
using Log = std::vector<std::string>;

class KelTxnTest : public keldbtest::KelDbTest {
 protected:
  // Work on `s`: a prepared SELECT.
  void Work(CKelDbSession* s) {
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    ASSERT_NE(stm, nullptr);
    ASSERT_EQ(stm->BuildSelectWhere("T", nullptr, nullptr, 0, nullptr), 1) << Records(Sys());
    ASSERT_EQ(s->NoOpenTransaction(), 0);
  }
  // Only the lines of the transaction statements and refusals.
  Log Transactions() {
    Log out;
    for (const std::string& line : TakeLog())
      if (line.find("COMMIT") != std::string::npos || line.find("ROLLBACK") != std::string::npos ||
          line.find("SET TRANSACTION") != std::string::npos)
        out.push_back(line);
    return out;
  }
  // Sessions of Tx1, Tx2 and Tx3, in this registry order (a new session
  // goes after the first), each with work; the log emptied.
  std::vector<CKelDbSession*> ThreeWithWork() {
    CKelDbSession* s1 = Connect("Tx1");
    CKelDbSession* s3 = Connect("Tx3");
    CKelDbSession* s2 = Connect("Tx2");
    EXPECT_TRUE(s1 && s2 && s3);
    if (!s1 || !s2 || !s3) return {};
    EXPECT_EQ(Db().Registry()->At(1), s2);
    for (CKelDbSession* s : {s1, s2, s3}) Work(s);
    TakeLog();
    return {s1, s2, s3};
  }
  // Tx1 and Tx3 as the fixture writes them, Tx2 refusing `refuse`.
  void RefuseOnTx2(const std::string& refuse) {
    WriteKelIni("");
    std::string ini = chantest::ReadFile(mDir + "/TAV.INI");
    const std::string tx2 = "[Tx2]\nDriver=TxDriver\n";
    ini.replace(ini.find(tx2), tx2.size(), tx2 + "Refuse=" + refuse + "\n");
    chantest::WriteFile(mDir + "/TAV.INI", ini);
  }
};

TEST_F(KelTxnTest, SetTransactionOnlyBetweenTransactions) {
  CKelDbSession* s = Connect("Tx1");
  ASSERT_NE(s, nullptr);
  TakeLog();
  EXPECT_EQ(s->SetTransaction(2, 1), 1) << Records(Sys());
  EXPECT_EQ(Transactions(), (Log{"TX1: SET TRANSACTION READ ONLY,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10"}));
  int32_t isolation = 0, access = 0;
  s->GetTransaction(&isolation, &access);
  EXPECT_EQ(isolation, 2);
  EXPECT_EQ(access, 1);

  // READ UNCOMMITTED with READ WRITE is refused: the mode stays.
  EXPECT_EQ(s->SetTransaction(1, 2), 0);
  EXPECT_GT(Sys().ErrorCount(), 0);
  Sys().ClearErrors();
  s->GetTransaction(&isolation, &access);
  EXPECT_EQ(isolation, 2);
  EXPECT_EQ(access, 1);
  TakeLog();

  Work(s);
  EXPECT_EQ(s->SetTransaction(4, 2), 0);
  EXPECT_TRUE(Transactions().empty()) << "nothing is sent while work is open";
  s->GetTransaction(&isolation, &access);
  EXPECT_EQ(isolation, 2);
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());

  CKelDbSession unconnected(&Sys());
  EXPECT_EQ(unconnected.SetTransaction(4, 2), 0);
}

TEST_F(KelTxnTest, CommitAndRollbackEndOnlyOpenWork) {
  CKelDbSession* s = Connect("Tx1");
  ASSERT_NE(s, nullptr);
  TakeLog();
  EXPECT_EQ(s->Commit(), 0);
  EXPECT_EQ(s->Rollback(), 0);
  EXPECT_TRUE(Transactions().empty()) << "no work, nothing sent";
  EXPECT_EQ(Sys().ErrorCount(), 0);

  Work(s);
  EXPECT_EQ(s->Commit(), 1) << Records(Sys());
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  Work(s);
  EXPECT_EQ(s->Rollback(), 1) << Records(Sys());
  EXPECT_EQ(Transactions(), (Log{"TX1: COMMIT WORK", "TX1: ROLLBACK WORK"}));

  // A statement that ends the work, run at once, closes it too.
  Work(s);
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  ASSERT_EQ(stm->SetText("COMMIT WORK"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_EQ(s->Commit(), 0) << "nothing left to commit";
  EXPECT_EQ(Transactions(), (Log{"TX1: COMMIT WORK"}));
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelTxnTest, AFailedCommitIsRolledBack) {
  RefuseOnTx2("COMMIT");
  CKelDbSession* s = Connect("Tx2");
  ASSERT_NE(s, nullptr);
  TakeLog();
  Work(s);
  EXPECT_EQ(s->Commit(), 0);
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_EQ(Transactions(), (Log{"TX2: COMMIT WORK", "TX2: refused COMMIT", "TX2: ROLLBACK WORK"}));
  ASSERT_GT(Sys().ErrorCount(), 0);
  EXPECT_EQ(Sys().FindError(4, 0x2D00) >= 0, true) << Records(Sys());
  Sys().ClearErrors();
  // The driver's transaction ended: the next work commits afresh.
  Work(s);
  EXPECT_EQ(s->Rollback(), 1) << Records(Sys());
  EXPECT_EQ(Transactions(), (Log{"TX2: ROLLBACK WORK"}));
}

TEST_F(KelTxnTest, CommitAllStopsAtTheFailureAndRollsBackTheRest) {
  RefuseOnTx2("COMMIT");
  const std::vector<CKelDbSession*> s = ThreeWithWork();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(Db().AllIdle(), 0);
  EXPECT_EQ(Db().CommitAll(), 0);
  EXPECT_EQ(Transactions(), (Log{"TX1: COMMIT WORK", "TX2: COMMIT WORK", "TX2: refused COMMIT", "TX2: ROLLBACK WORK",
                                 "TX3: ROLLBACK WORK"}));
  EXPECT_EQ(Db().AllIdle(), 1);
  // The next operation's begin finds nothing to commit.
  EXPECT_EQ(Db().BeginOperation(), 1);
  EXPECT_TRUE(Transactions().empty());

  Work(s[0]);
  Work(s[2]);
  EXPECT_EQ(Db().CommitAll(), 1) << Records(Sys());
  EXPECT_EQ(Transactions(), (Log{"TX1: COMMIT WORK", "TX3: COMMIT WORK"}));
}

TEST_F(KelTxnTest, BeginOperationCommitsWhatWasLeftOpenAndIgnoresFailures) {
  RefuseOnTx2("COMMIT");
  ASSERT_EQ(ThreeWithWork().size(), 3u);
  EXPECT_EQ(Db().BeginOperation(), 1);
  EXPECT_EQ(Transactions(), (Log{"TX1: COMMIT WORK", "TX2: COMMIT WORK", "TX2: refused COMMIT", "TX2: ROLLBACK WORK",
                                 "TX3: COMMIT WORK"}));
  EXPECT_EQ(Db().AllIdle(), 1);
}

TEST_F(KelTxnTest, RollbackAllGoesOnPastAFailure) {
  RefuseOnTx2("ROLLBACK");
  ASSERT_EQ(ThreeWithWork().size(), 3u);
  EXPECT_EQ(Db().RollbackAll(), 0);
  EXPECT_EQ(Transactions(), (Log{"TX1: ROLLBACK WORK", "TX2: ROLLBACK WORK", "TX2: refused ROLLBACK",
                                 "TX3: ROLLBACK WORK"}));
  EXPECT_EQ(Db().AllIdle(), 1);
  EXPECT_GT(Sys().ErrorCount(), 0);
  Sys().ClearErrors();
  EXPECT_EQ(Db().RollbackAll(), 1) << "nothing open";
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(KelTxnTest, ReapplySettingsSendsTheModeAndTheCatalogAgainUpToAnUnconnectedSession) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nCapabilities=0x60000C\nLog=" + mLog + "\n");
  CKelDbSession* a = Connect("Tx4");
  CKelDbSession* c = Connect("Tx1");
  ASSERT_TRUE(a && c);
  CKelDbSession* unconnected = Db().GetSession(Path("NOWHERE").get());
  ASSERT_NE(unconnected, nullptr);
  ASSERT_EQ(Db().Registry()->At(1), unconnected);
  ASSERT_EQ(a->SetTransaction(3, 2), 1);
  ASSERT_EQ(a->SetCatalogSchema(Path("Tx4.CAT.SCH").get(), 1), 1);
  ASSERT_EQ(c->SetTransaction(2, 2), 1);
  TakeLog();
  EXPECT_EQ(Db().ReapplySettings(), 1) << Records(Sys());
  EXPECT_EQ(TakeLog(), (Log{"TX4: SET TRANSACTION READ WRITE,ISOLATION LEVEL REPEATABLE READ,DIAGNOSTICS SIZE 10",
                            "TX4: SET CATALOG 'CAT'"}))
      << "the schema is unchanged, and the walk stops at the unconnected session";

  // A session with open work cannot take its mode again: 0, and the walk
  // goes on.
  ASSERT_EQ(Db().ReleaseSession(unconnected), 1);
  Work(c);
  TakeLog();
  EXPECT_EQ(Db().ReapplySettings(), 0);
  EXPECT_EQ(TakeLog(), (Log{"TX4: SET TRANSACTION READ WRITE,ISOLATION LEVEL REPEATABLE READ,DIAGNOSTICS SIZE 10",
                            "TX4: SET CATALOG 'CAT'"}));
}

TEST_F(KelTxnTest, TheLastHolderRollsBackAndDisconnects) {
  CKelDbSession* s = Connect("Tx1");
  ASSERT_NE(s, nullptr);
  mHeld.clear();
  Work(s);
  TakeLog();
  ASSERT_EQ(Db().ReleaseSession(s), 1);
  EXPECT_EQ(Transactions(), (Log{"TX1: ROLLBACK WORK"}));
  EXPECT_EQ(Db().FindSession(Path("Tx1").get()), nullptr);
}

}  // namespace
