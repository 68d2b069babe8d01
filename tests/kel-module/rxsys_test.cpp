// Tests of the state object in-process, on the embedded host: the modes
// the command names set, the insertion's block name, the growth of the
// attachment queue and a refused growth, the end of a drawing when there
// is none, and the module call while busy.
#include <gtest/gtest.h>

#include <string>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/rxsys.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "tests/kel-core/kelfixture.h"

namespace {

class RxSysTest : public keltest::KelTest {
 protected:
  void SetUp() override {
    KelInstallDrawingSide();
    KelInstallLinkManager();
    keltest::KelTest::SetUp();
    // A failed assertion here skips the test body but not TearDown, so Cleanup also has to cope
    // with an object whose Init was never reached.
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    ASSERT_EQ(mRx.Init(&Sys()), 1);
  }
  void TearDown() override {
    // Init was given the fixture's Sys(), so mRx lets go of it before the base fixture is torn
    // down.
    mRx.Cleanup();
    keltest::KelTest::TearDown();
  }
  CKelRxSys mRx;
};

struct ModeCase {
  const char* name;
  const char* command;
  int mode;
};

TEST_F(RxSysTest, OnlyTheUndoAndRedoNamesAsWrittenSetTheMode) {
  const ModeCase cases[] = {
      {"redo", "REDO", kKelModeRedo},  {"u", "U", kKelModeUndo},          {"undo", "UNDO", kKelModeUndo},
      {"lower-case undo", "undo", 2},  {"lower-case redo", "redo", 2},    {"another command", "ERASE", 2},
      {"no name", nullptr, 2},         {"a longer name", "UNDOX", 2},
  };
  for (const ModeCase& c : cases) {
    // Each name starts from the same mode, so the result of one case cannot carry over into the
    // next.
    mRx.SetMode(kKelModeInsert);
    mRx.SetModeFromCommand(c.command);
    EXPECT_EQ(mRx.GetMode(), c.mode) << c.name;
  }
}

TEST_F(RxSysTest, AnInsertionKeepsTheWholeBlockName) {
  const std::string name(40, 'B');
  mRx.BeginInsert(name.c_str());
  EXPECT_EQ(mRx.InsertName(), name);
  EXPECT_EQ(mRx.GetMode(), kKelModeInsert);
  mRx.AbortInsert();
  // The checks follow both calls, so they hold for the abort and the reset together, not for
  // either alone.
  mRx.ResetCommandState();
  EXPECT_EQ(mRx.InsertName(), "");
  EXPECT_EQ(mRx.GetMode(), kKelModeNone);
}

TEST_F(RxSysTest, TheAttachmentQueueGrowsByFiftyAndARefusedGrowthLeavesItAsItWas) {
  // The 51st entry is the first that does not fit in 50 places, so the capacity read below is 100.
  for (int i = 0; i < 51; ++i) ASSERT_EQ(mRx.QueueXrefAttach(nullptr, ("ref" + std::to_string(i)).c_str()), 1) << i;
  EXPECT_EQ(mRx.GetMode(), kKelModeAttach);
  EXPECT_EQ(mRx.QueuedAttachments(), 51);
  EXPECT_EQ(mRx.AttachCapacity(), 100);
  // These 49 entries fill the queue to exactly 100 of 100 without a growth, which leaves the next
  // entry to ask for one.
  for (int i = 51; i < 100; ++i) ASSERT_EQ(mRx.QueueXrefAttach(nullptr, "ref"), 1) << i;
  // The next table allocation is the growth to 150: it is refused.
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(mRx.QueueXrefAttach(nullptr, "one more"), 0);
  EXPECT_EQ(mRx.QueuedAttachments(), 100);
  EXPECT_EQ(mRx.AttachCapacity(), 100);
  // The queue still works after the refusal: the last accepted entry goes, 100 to 99.
  mRx.DropLastXrefAttach();
  EXPECT_EQ(mRx.QueuedAttachments(), 99);
  mRx.ResetCommandState();
  EXPECT_EQ(mRx.QueuedAttachments(), 0);
  EXPECT_EQ(mRx.GetMode(), kKelModeNone);
}

TEST_F(RxSysTest, EndingWithoutADrawingAnswersZeroAndClearsTheState) {
  ASSERT_EQ(QdHostTable()->currentDrawing(), nullptr);
  // Set by hand so that the 0 read back below shows EndDrawing clearing the flag even though it
  // answers 0.
  mRx.SetDrawingLoaded();
  EXPECT_EQ(mRx.EndDrawing(), 0);
  EXPECT_EQ(mRx.IsDrawingLoaded(), 0);
  EXPECT_EQ(mRx.LoadDrawing(), 0);
}

TEST_F(RxSysTest, TheModuleCallAnswersNothingWhileBusyAndACopyOtherwise) {
  QdResBuf* out = nullptr;
  mRx.SetBusy();
  // The status is kQdOk whether busy or not; only the null result tells the caller that there is
  // no answer.
  EXPECT_EQ(mRx.moduleCall(49, nullptr, &out), kQdOk);
  EXPECT_EQ(out, nullptr);
  mRx.ClearBusy();
  EXPECT_EQ(mRx.moduleCall(49, nullptr, &out), kQdOk);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->type, kQdRtShort);
  EXPECT_EQ(out->v.sval, 0);
  EXPECT_EQ(out->next, nullptr);
  EXPECT_EQ(mRx.IsBusy(), 0);
  // The answer belongs to the caller, who hands the chain back to the host.
  QdHostTable()->releaseChain(out);
  // An object that never had Init answers as a busy one does: kQdOk and a null result.
  CKelRxSys bare;
  EXPECT_EQ(bare.moduleCall(49, nullptr, &out), kQdOk);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
