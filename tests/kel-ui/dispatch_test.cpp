// The programming interface's dispatch: the function table, the three call
// modes, the operation bracket (a result commits, none rolls back) and the
// error functions that read the previous call's records.
#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;

TEST_F(ApiTest, Probe) {
  Fox();
  std::string s = Lines({"(KEL_VERSION)", "(KEL_HCS_API 1)", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")",
                         "(KEL_LPKEY \"L1\")", "(KEL_ERRQTY)", "(KEL_LPKEY \"NONE\")", "(KEL_ERRQTY)", "(KEL_ERRMSG 0)", "(KEL_HCS_API 53)"});
  std::cout << s << keldbtest::Records(Sys()) << std::endl;
}

}  // namespace
