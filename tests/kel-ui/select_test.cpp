// KELSELECT in both forms: graphical and textual selections, the four set
// operations, the handover of set A as the host's selection at the commit.
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

class SelectTest : public UiTest {};

TEST_F(SelectTest, ExitAtOnceHandsOverAnEmptySelection) {
  const std::string shown = Script({"KELSELECT", "X"});
  Golden("select_exit_at_once", shown);
}

}  // namespace
}  // namespace uitest
