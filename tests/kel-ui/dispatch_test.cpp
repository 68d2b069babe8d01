// The programming interface's dispatch: the function table, the three call
// modes, the operation bracket (a result commits, none rolls back) and the
// error functions that read the previous call's records.
#include "tav/foundation/charset.h"
#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;

TEST_F(ApiTest, TheThreeCallModesReachEveryKindOfFunction) {
  ASSERT_NE(Fox(), nullptr);
  Golden("modes");
}

TEST_F(ApiTest, TextsOutsideAsciiRoundTripAsTheyWereTyped) {
  ASSERT_NE(Fox(), nullptr);
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  RunOn(Fox(), "CREATE TABLE C (K CHARACTER(12), N CHARACTER(12))");
  RunOn(Fox(), "INSERT INTO C VALUES ('Z\xFCrich', 'Gr\xFC\xDF" "e')");
  Golden("hosttext");
  // The DBMS holds the key in its own set: the row the link names is
  // found by a query in that set.
  Line("$q = (KEL_LSCREATE -3 \"Fox.FOX.S.C\" -1 \"K = 'Z\xC3\xBCrich'\")");
  EXPECT_EQ(keldbtest::Records(Sys()), "");
  EXPECT_EQ(Value("(KEL_LSQTY $q)"), "2");
}

}  // namespace
