// Client diagnostics end to end: statements that tavfxp refuses, sent
// through a real client session with the test's own TAV.INI and IPC
// namespace, become kind-4 records equal to the client's conditions.
#include "tav/client/session.h"
#include "tests/fox/foxclient.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using foxclient::Client;

// Sends statements that the driver refuses through a live client session and checks that
// TakeClientDiagnostics turns the client object's conditions into records of CKelCSys, as errors
// or as warnings. The fixture starts its host after the client side is up and checks it before
// that side is torn down. ExpectRecordsEqual then walks both lists by the same index, so the
// system must hold nothing but the records of the latest transfer.
class KelFoxTest : public foxclient::FoxClientTest {
 protected:
  void SetUp() override {
    foxclient::FoxClientTest::SetUp();
    mHost.Start();
  }
  void TearDown() override {
    mHost.Check();
    foxclient::FoxClientTest::TearDown();
  }
  keltest::KelHost mHost;
};

std::string Narrow(const CTavUcStr* s) {
  if (!s) return "";
  char buffer[2048] = {};
  s->ToMb(buffer, sizeof buffer);
  return buffer;
}

// Every condition of `object` equals record i of `sys` (both newest first).
void ExpectRecordsEqual(CKelCSys& sys, CTavClientObj& object, const std::string& prefix) {
  const int32_t n = object.ConditionCount();
  // Without this an empty condition list would pass, since the loop below would compare nothing.
  ASSERT_GT(n, 0);
  ASSERT_EQ(sys.ErrorCount(), n);
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sys.ErrorKind(i), 4);
    EXPECT_EQ(sys.ErrorCode(i), object.ConditionCode(i));
    EXPECT_EQ(sys.Conditions()->Code(i), static_cast<uint32_t>(object.ConditionCode(i)));
    const std::string message = Narrow(object.ConditionMessage(i));
    // A condition without a message still yields a text: the prefix followed by the fixed
    // sentence.
    EXPECT_EQ(keltest::ItemText(sys, i), prefix + (message.empty() ? "No applicable message is available" : message));
    EXPECT_EQ(keltest::ItemText(sys, i, 21), object.ConditionSqlState(i));
    for (int item : {22, 23, 24, 26, 27, 28, 29, 30, 31, 32}) {
      CTavUcStr value;
      const bool has = object.ConditionItem(i, item, &value) == 1;
      EXPECT_EQ(keltest::ItemText(sys, i, item), has ? Narrow(&value) : "<none>") << item;
    }
  }
}

TEST_F(KelFoxTest, RefusedStatementsBecomeKind4ErrorsEqualToTheClientsConditions) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  for (const char* sql : {"DELETE FROM NOSUCH", "SELEC * FROM PARTS"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(c.Exec(sql), 0);
    // Drops the records of the previous statement; ExpectRecordsEqual wants exactly as many
    // records as conditions.
    mHost.Sys().ClearErrors();
    EXPECT_EQ(mHost.Sys().TakeClientDiagnostics(&c.Last(), 0), 1);
    ExpectRecordsEqual(mHost.Sys(), c.Last(), "Error: ");
  }
}

TEST_F(KelFoxTest, AfterSuccessTheConditionsBecomeWarnings) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  ASSERT_EQ(c.Exec("DELETE FROM NOSUCH"), 0);
  // The second argument 1 changes only the prefix of the text; the kind stays 4.
  EXPECT_EQ(mHost.Sys().TakeClientDiagnostics(&c.Last(), 1), 1);
  ExpectRecordsEqual(mHost.Sys(), c.Last(), "Warning: ");
}

TEST_F(KelFoxTest, AConditionRaisedWhileReadingIsTakenOverInstead) {
  CTavClientSession session(nullptr);
  delete session.mDiag;
  session.mDiag = nullptr;  // reading its conditions raises 40964
  // The result is 0 although one record is added: it reports the condition raised by the reading
  // itself.
  EXPECT_EQ(mHost.Sys().TakeClientDiagnostics(&session, 0), 0);
  ASSERT_EQ(mHost.Sys().ErrorCount(), 1);
  EXPECT_EQ(mHost.Sys().ErrorKind(0), 4);
  EXPECT_EQ(mHost.Sys().ErrorCode(0), int(kTavClientNotInitialized));
  EXPECT_EQ(mHost.Sys().TakeClientDiagnostics(nullptr, 0), 0);
}

}  // namespace
