// What a new user meets in the first hour of a session in korv with the
// module loaded (the setting of demosession.h): each case is a sequence of
// typed lines and what the session must show for it.
#include "tests/kel-module/demosession.h"

namespace moduletest {
namespace {

#ifdef TAV_FOX_PROGRAM

// ---- a removed link leaves no reactor behind ---------------------------------

struct RemovalCase {
  const char* name;
  const char* remove;  // lines that remove the one link of #F
};

// How the session ends once the link is gone: the module unloads at QUIT,
// or unloads first and the entity is erased afterwards.
struct Ending {
  const char* name;
  const char* lines;
  const char* shown;  // what the transcript must hold
};

class LinkRemoval : public DemoSession,
                    public ::testing::WithParamInterface<std::tuple<RemovalCase, Ending>> {};

TEST_P(LinkRemoval, TheHostNeverCallsAReactorTheModuleDeleted) {
  const auto& [removal, ending] = GetParam();
  std::string t;
  const int rc = RunDemo(std::string("(KEL_LINKCREATE (list 2 1 4 (ent \"F\") 5 \"L1\" 6 (list 1)))\n!expect => 0\n") +
                             removal.remove + ending.lines,
                         &t);
  EXPECT_EQ(rc, 0) << "korv ended " << rc << "\n" << t;
  EXPECT_NE(t.find(ending.shown), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LinkRemoval,
    ::testing::Combine(
        ::testing::Values(RemovalCase{"LinkRemove", "(KEL_LINKREMOVE 0)\n!expect => T\n"},
                          RemovalCase{"SetErase",
                                      "$s = (KEL_LSCREATE (list 2 1 4 (ent \"F\")))\n(KEL_LSERASE $s)\n!expect => T\n"},
                          RemovalCase{"KellinksDel", "KELLINKS\n#F\nAll\nDel\neXit\neXit\n!expect The link was deleted\n"}),
        ::testing::Values(Ending{"Quit", "QUIT\n", "Command: QUIT\nmodule kel unloaded\n"},
                          Ending{"UnloadThenErase", "MODULE UNLOAD kel\nERASE #F\nMAKE Point position=1,2\nQUIT\n",
                                 "Command: ERASE #F\nCommand: MAKE Point position=1,2\n"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

#endif

}  // namespace
}  // namespace moduletest
