// Tests of the driver program tavfxp as a real process: a client reaches it
// through TAV.INI (its own IPC namespace and TAV.INI per test), reads its
// identification, connects to FoxPro environments and gets the driver's
// diagnostics back.
#include <gtest/gtest.h>

#include <string>

#include "drivers/fox/connection.h"
#include "drivers/fox/module.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"
#include "tests/fox/foxsql.h"
#include "tests/fox/foxtest.h"

namespace {

using foxtest::Narrow;

// One client with its own area and proxy.
struct Client {
  // The area outlives the proxy because members are destroyed in reverse order, and Init was given
  // a pointer to it. Each Client has its own, so messages of two clients don't mix.
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;

  Client() {
    mArea.Create(50);
    mProxy.Init(&mArea);
  }
  ~Client() {
    // A failed ASSERT leaves a test before its Disconnect, so the cleanup is done here. The empty
    // handler drops a raised condition, as there is nobody left to report it to.
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  TavConditionCode Connect(const char* env) {
    CTavUcStr environment(env);
    CTavUcStr empty;
    // Raised turns the outcome into a value: 0 when the call raised nothing, else the condition
    // code. On success mConnection holds the handle which GetInfo and Disconnect pass on.
    return chantest::Raised([&] { mProxy.Connect(&mArea, &mConnection, &environment, &empty, &empty); });
  }
  TavConditionCode GetInfo(int32_t code, int32_t* value) {
    return chantest::Raised([&] { mProxy.GetInfo(&mArea, mConnection, code, value); });
  }
  TavConditionCode Disconnect() {
    return chantest::Raised([&] { mProxy.Disconnect(&mArea, &mConnection); });
  }
  // Takes entry 0 and gives an empty text for an empty area, so a test can stream it into any
  // failure message.
  std::string LastText() const { return mArea.Count() ? Narrow(mArea.Message(0)) : ""; }
};

class FoxProgramTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    // Must run before mDir is used to build the paths below.
    foxsql::FoxSqlTest::SetUp();
    chantest::fs::create_directories(mDir + "/data/sales");
    std::string data = mDir + "/data";
    // Each environment names FoxDriver, whose Path entry is the program under test. FoxTwoSchemas
    // is meant to be refused: S1 and S2 both lead to the directory sales.
    WriteIni("[FoxEnv]\nDriver=FoxDriver\nFOXPRODB=" + data + "\nFOXPRODB.SALES=sales\nTIMEOUT=10\n\n" +
             "[FoxBadDate]\nDriver=FoxDriver\nSET_DATE=FRENCH\n\n" +
             "[FoxTwoSchemas]\nDriver=FoxDriver\nA=" + data + "\nA.S1=sales\nA.S2=sales\n\n" +
             "[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n" +
             "[FoxDriver]\nPath=" + std::string(TAV_FOX_PROGRAM) + "\n",
             /*logFile=*/true);
  }
};

TEST_F(FoxProgramTest, ConnectStartsTheProgramWhichAnswersItsIdentification) {
  // With no driver running beforehand, the one counted after Connect must have been started by it.
  ASSERT_TRUE(FoxDrivers().empty());
  Client client;
  ASSERT_EQ(client.Connect("FoxEnv"), 0u) << client.LastText();
  EXPECT_EQ(FoxDrivers().size(), 1u);
  CTavUcStr ident;
  ASSERT_EQ(client.mArea.GetServerName(&ident), 1);
  EXPECT_EQ(Narrow(&ident), "TAV-120020000-FOXPRO-0001-SQL2-Tessavar FoxPRO driver");
  EXPECT_EQ(client.Disconnect(), 0u);
}

TEST_F(FoxProgramTest, ClientLearnsTheDriversCapabilities) {
  Client client;
  ASSERT_EQ(client.Connect("FoxEnv"), 0u) << client.LastText();
  uint32_t stored = 0;
  ASSERT_EQ(client.mArea.GetCapabilities(&stored), 1);
  // The library engine adds bits of its own; the driver's are all there and
  // transactions stay off.
  EXPECT_EQ(stored & kTavFoxCapabilities, kTavFoxCapabilities);
  EXPECT_EQ(stored & (kTavCapTransactions | kTavCapSetTransaction), 0u);
  int32_t value = -1;
  ASSERT_EQ(client.GetInfo(0, &value), 0u);
  EXPECT_EQ(static_cast<uint32_t>(value) & kTavFoxCapabilities, kTavFoxCapabilities);
  // Reset to a value other than the expected 0, so that an answer which was never stored fails the
  // check.
  value = -1;
  ASSERT_EQ(client.GetInfo(10, &value), 0u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(client.Disconnect(), 0u);
}

TEST_F(FoxProgramTest, BadEnvironmentFailsTheConnectWithTheDriversText) {
  struct Case {
    const char* name;
    const char* environment;
    const char* text;
  } cases[] = {
      {"bad SET_DATE", "FoxBadDate", "Invalid SET_DATE value"},
      {"two schemas on one directory", "FoxTwoSchemas", "The directory is used by two different schemas"},
  };
  for (const Case& c : cases) {
    // A fresh client per case keeps the messages of one refusal out of the search for the next.
    Client client;
    EXPECT_EQ(client.Connect(c.environment), 0xCF00u) << c.name;
    bool found = false;
    // The driver's entry need not be the first in the area, so it is looked up by its code.
    for (int32_t i = 0; i < client.mArea.Count(); ++i) {
      if (client.mArea.Code(i) == 0xCF00u) {
        EXPECT_STREQ(client.mArea.SqlState(i), "CF000") << c.name;
        EXPECT_EQ(Narrow(client.mArea.Message(i)), c.text) << c.name;
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.name;
    // A refused connect leaves the handle at its initial 0.
    EXPECT_EQ(client.mConnection, 0u) << c.name;
  }
  // The program still serves good connections afterwards.
  Client good;
  EXPECT_EQ(good.Connect("FoxEnv"), 0u) << good.LastText();
  EXPECT_EQ(good.Disconnect(), 0u);
}

TEST_F(FoxProgramTest, EachClientConnectionIsServedByOneProgram) {
  Client first;
  Client second;
  ASSERT_EQ(first.Connect("FoxEnv"), 0u) << first.LastText();
  ASSERT_EQ(second.Connect("FoxEnv"), 0u) << second.LastText();
  // Counted while both connections are open, so a second process would show up here.
  EXPECT_EQ(FoxDrivers().size(), 1u);
  int32_t a = -1;
  int32_t b = -1;
  EXPECT_EQ(first.GetInfo(10, &a), 0u);
  EXPECT_EQ(second.GetInfo(10, &b), 0u);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(first.Disconnect(), 0u);
  // The other connection is unaffected, and connecting again works.
  EXPECT_EQ(second.GetInfo(10, &b), 0u);
  EXPECT_EQ(first.Connect("FoxEnv"), 0u) << first.LastText();
  EXPECT_EQ(first.Disconnect(), 0u);
  EXPECT_EQ(second.Disconnect(), 0u);
}

}  // namespace
