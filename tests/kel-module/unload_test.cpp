// The module in-process on the embedded host, unloaded while sessions of
// its database manager hold open work: the work is rolled back and every
// driver program the module started ends by itself (nothing kills it).
#include <memory>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/module.h"
#include "kel/core/path.h"
#include "kel/core/rxsys.h"
#include "kel/core/sys.h"
#include "tav/foundation/libstart.h"
#include "tests/protocol/chanfixture.h"

namespace {

class UnloadTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE"});
    chantest::ChannelTest::SetUp();
    // A driver without connections ends after this quiet wait.
    setenv("TAV_TEST_IDLE_MS", "50", 1);
    mLog = mDir + "/tx.log";
    // Tx2 refuses rollbacks: its log line shows that the unload asked for one.
    WriteIni("[TxDriver]\nPath=" + chantest::ProgramPath("txdrv") + "\n\n[Tx1]\nDriver=TxDriver\nLog=" + mLog +
             "\n\n[Tx2]\nDriver=TxDriver\nRefuse=ROLLBACK\nLog=" + mLog + "\n");
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    QdEmbedStart(false);
    KelModuleSetHost(QdHostTable());
    KelModuleEntry(kQdMsgLoad, nullptr);
    ASSERT_EQ(KelModuleReady(), 1);
    ASSERT_TRUE(QdEmbedRunLine("NEW", "test"));
  }
  void TearDown() override {
    if (KelModuleReady()) KelModuleEntry(kQdMsgUnload, nullptr);
    QdEmbedStop();
    chantest::ChannelTest::TearDown();
  }
  static CKelCSys* Sys() {
    CKelRxSys* rx = nullptr;
    CKelCSys* sys = nullptr;
    KelFindSystem(&rx, &sys);
    return sys;
  }
  // The session of `environment`, connected, with an INSERT run on it and
  // so with open work.
  static CKelDbSession* Working(const char* environment) {
    CKelPath path(Sys());
    if (path.Parse(environment, 1) != 1) return nullptr;
    CKelDbSession* s = Sys()->mDbSys->GetSession(&path);
    if (!s || s->Connect(nullptr, nullptr) != 1) return nullptr;
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    if (!stm || stm->SetText("INSERT INTO T VALUES (4, 'four')") != 1 || stm->ExecuteImmediate() != 1) return nullptr;
    return s;
  }

  std::string mLog;
};

TEST_F(UnloadTest, OpenWorkIsRolledBackAndTheDriversEndByThemselves) {
  CKelDbSession* one = Working("Tx1");
  ASSERT_NE(one, nullptr);
  CKelDbSession* two = Working("Tx2");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->NoOpenTransaction(), 0);
  EXPECT_EQ(two->NoOpenTransaction(), 0);
  const std::vector<int> drivers = OurProcesses();
  ASSERT_FALSE(drivers.empty());
  EXPECT_EQ(chantest::ReadFile(mLog).find("refused ROLLBACK"), std::string::npos);

  KelModuleEntry(kQdMsgUnload, nullptr);
  EXPECT_EQ(KelModuleReady(), 0);
  const std::string log = chantest::ReadFile(mLog);
  EXPECT_NE(log.find("TX2: refused ROLLBACK"), std::string::npos) << log;
  // The host goes on; the drivers end once the module let go of every
  // connection (one connected never ends by itself).
  for (int pid : drivers) EXPECT_TRUE(chantest::WaitFor([pid] { return chantest::ProcessGone(pid); }, 5000)) << pid;
}

}  // namespace
