// The programming interface's dispatch: the function table, the three call
// modes, the operation bracket (a result commits, none rolls back) and the
// error functions that read the previous call's records.
#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;

TEST_F(ApiTest, TheThreeCallModesReachEveryKindOfFunction) {
  ASSERT_NE(Fox(), nullptr);
  Golden("modes");
}

}  // namespace
