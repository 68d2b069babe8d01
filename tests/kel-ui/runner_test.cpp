// CKelUi::RunCommand: the form of the run, the echo flag, the implied
// selection, the busy test, a refused operation, and the commit or abort
// by the command's answer.
#include <algorithm>

#include "kel/core/dbsession.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Runs commands through Script, or RunCommand directly, and checks what the runner does around
// them. A ProbeCommand stands in for the command at a given index; its body notes what it was
// handed, makes changes if needed and returns the answer on which commit or abort depends.
// Afterwards the tests read the text shown, the idle state and error count of Sys, or the links
// after a reopen. Settings such as CMDDIA last from one script to the next, so a changed one has
// to be put back.
class RunnerTest : public UiTest {
 protected:
  // Table PARTS (ID, NAME) on Fox with LPN L1 on ID.
  void PartsWithLpn() {
    Sql("Fox", "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))");
    Sql("Fox", "INSERT INTO PARTS VALUES (1, 'bolt')");
    Sql("Fox", "INSERT INTO PARTS VALUES (2, 'nut')");
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
  }
  // A link of `holder` to row ID = `id` through L1, made in the running
  // operation.
  void LinkInRun(uint32_t holder, int32_t id) {
    // The string made by to_string lives until the end of this full expression, so the key pointer
    // is valid during the call but not after it.
    LinkNow(holder, "Fox.FOX.S.PARTS(L1)", {std::to_string(id).c_str()});
  }
};

class NoDialogFileTest : public RunnerTest {
 protected:
  void SetUp() override {
    // Has to be set before the base SetUp, where the dialog file is loaded and the start messages
    // are collected.
    mDialogDir = "/nonexistent-kel-dialogs";
    RunnerTest::SetUp();
  }
};

TEST_F(NoDialogFileTest, CommandsRunOnTheCommandLineWhenTheDialogFileDidNotLoad) {
  EXPECT_NE(mStartShown.find(Sys().Message(18, 1)), std::string::npos) << mStartShown;
  EXPECT_NE(mStartShown.find(Sys().Message(18, 12)), std::string::npos) << mStartShown;
  EXPECT_EQ(Ui().DialogFileId(), 0);
  EXPECT_EQ(Ui().ErrorDialog(), nullptr);
  Golden("runner_no_dialog_file", Script({"SETVAR CMDDIA 1", "KELSELECT", "X"}));
}

TEST_F(RunnerTest, ScriptActivityRunsTheCommandLineFormAndOtherwiseTheDialog) {
  // CMDDIA stays 1 here, so the activity value 4 alone brings the prompts; it goes back to 0 at
  // the end so that the next script gets the dialog.
  const std::string script = Script({"SETVAR CMDDIA 1", "!cmdactive 4", "KELSELECT", "X", "!cmdactive 0"});
  EXPECT_NE(script.find("Graphical/Textual/eXit <eXit>: X"), std::string::npos) << script;
  EXPECT_EQ(script.find("[kelselect"), std::string::npos) << script;
  const std::string dialog = Script({"KELSELECT", "ID_BUTT_OK"});
  EXPECT_NE(dialog.find("[kelselect \"Select linked objects\" at 10,5]"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("[kelselect closed with status 1]"), std::string::npos) << dialog;
  const std::string off = Script({"SETVAR CMDDIA 0", "KELSELECT", "X", "SETVAR CMDDIA 1"});
  EXPECT_EQ(off.find("[kelselect"), std::string::npos) << off;
}

TEST_F(RunnerTest, EchoIsOffOnlyForCmdEchoZeroWithTheGuardOnTheCommandLine) {
  ProbeCommand probe(1, [](ProbeCmd& c) {
    c.Print("probe says hello");
    return kKelActCancel;
  });
  // Three conditions must meet for the echo to go off: CMDECHO 0, the guard set and CMDDIA 0, as
  // in the third case. The others each miss at least one of them. The last field is the expected
  // IsEchoOn, not whether the probe's line is printed.
  struct Case {
    int cmdecho;
    bool guard;
    int cmddia;
    bool shown;
  } cases[] = {{1, false, 0, true}, {0, false, 0, true}, {0, true, 0, false}, {1, true, 0, true},
               {0, true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmdecho) + (c.guard ? " guard" : " no guard") + " cmddia " +
                 std::to_string(c.cmddia));
    if (c.guard) Ui().SetEchoGuard();
    else Ui().ClearEchoGuard();
    const std::string shown = Script({"SETVAR CMDECHO " + std::to_string(c.cmdecho),
                                      "SETVAR CMDDIA " + std::to_string(c.cmddia), "KELROWS"});
    EXPECT_EQ(Ui().IsEchoOn(), c.shown ? 1 : 0);
    // In the dialog form the probe's message goes to the message tile of a
    // dialog it has not opened: nothing is printed there either.
    EXPECT_EQ(shown.find("probe says hello") != std::string::npos, c.shown && c.cmddia == 0) << shown;
  }
  Script({"SETVAR CMDECHO 1", "SETVAR CMDDIA 1"});
}

TEST_F(RunnerTest, PickFirstSetIsReleasedExceptForKelExport) {
  const uint32_t a = Point(1), b = Point(2);
  // Starts at -1 so that a probe that never ran differs from one that got no selection.
  int32_t count = -1;
  ProbeCommand rows(1, [&](ProbeCmd& c) {
    int32_t set[2] = {0, 0};
    // At first this holds only whether a set was obtained, then its length. The probe owns the set
    // once it has taken it, so it also frees it.
    count = c.GetSelection(set) ? 1 : 0;
    if (count) {
      QdHostTable()->selectionLength(set, &count);
      QdHostTable()->selectionFree(set);
    }
    return kKelActCancel;
  });
  ProbeCommand exporter(5, [&](ProbeCmd& c) {
    int32_t set[2] = {0, 0};
    count = c.GetSelection(set) ? 1 : 0;
    if (count) {
      QdHostTable()->selectionLength(set, &count);
      QdHostTable()->selectionFree(set);
    }
    return kKelActCancel;
  });
  const std::string both = Handle(a) + " " + Handle(b);
  std::string shown = Script({"!pickfirst " + both, "KELEXPORT"});
  EXPECT_EQ(count, 2) << "taken without asking: " << shown;
  EXPECT_EQ(shown.find("Select objects:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("pick-first: none"), std::string::npos) << "the host's set is cleared";

  // Handle(a) answers the prompt and the blank line ends it, so 1 object comes back instead of the
  // 2 picked before.
  shown = Script({"!pickfirst " + both, "KELROWS", Handle(a), ""});
  EXPECT_EQ(count, 1) << "released; the user selects anew: " << shown;
  EXPECT_NE(shown.find("Select objects:"), std::string::npos) << shown;

  shown = Script({"!pickfirst", "KELEXPORT", ""});
  EXPECT_EQ(count, 0) << "an empty set is released: " << shown;
  EXPECT_NE(shown.find("Select objects:"), std::string::npos) << shown;

  shown = Script({"SETVAR PICKFIRST 0", "!pickfirst " + both, "KELEXPORT", "", "SETVAR PICKFIRST 1"});
  EXPECT_EQ(count, 0) << shown;

  // The runner gives back what it kept when the command did not take it.
  ProbeCommand idle(5, [](ProbeCmd&) { return kKelActCancel; });
  // The idle probe does not ask for the set, so an unchanged number of live selections shows that
  // the runner freed it.
  const size_t before = QdLiveSelections().size();
  Script({"!pickfirst " + both, "KELEXPORT"});
  EXPECT_EQ(QdLiveSelections().size(), before);
}

TEST_F(RunnerTest, ABusyDialogStopsTheCommandBeforeItsOperation) {
  bool ran = false;
  ProbeCommand probe(4, [&](ProbeCmd&) {
    ran = true;
    return kKelActExit;
  });
  const std::string shown = Script({"!cmdactive 8", "KELSELECT", "!cmdactive 0"});
  EXPECT_FALSE(ran);
  EXPECT_NE(shown.find(Sys().Message(18, 25)), std::string::npos) << shown;
  // No operation is left open by the stopped command.
  EXPECT_EQ(Sys().IsIdle(), 1);
}

TEST_F(RunnerTest, ARefusedOperationListsItsRecordsThenSaysTheCommandCannotStart) {
  bool ran = false;
  ProbeCommand probe(4, [&](ProbeCmd&) {
    ran = true;
    return kKelActExit;
  });
  // With an operation already open, the runner's own begin is refused.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELSELECT", "SETVAR CMDDIA 1"});
  EXPECT_FALSE(ran);
  const size_t record = shown.find(Sys().Message(1, 11));
  const size_t cannot = shown.find(Sys().Message(18, 2));
  EXPECT_NE(record, std::string::npos) << shown;
  EXPECT_NE(cannot, std::string::npos) << shown;
  EXPECT_LT(record, cannot) << "the records come first";
  EXPECT_EQ(Sys().ErrorCount(), 0) << "listing empties the records";
  Sys().AbortOperation();
}

TEST_F(RunnerTest, RecordsOfASuccessfulBeginStopTheCommandAndCloseItsOperation) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nLog=" + mLog + "\nRefuse=COMMIT\n");
  ASSERT_NE(Connect("Tx4"), nullptr);
  // Work left open outside an operation: the next begin commits it, and
  // the driver refuses.
  CKelCTable table(&Sys());
  ASSERT_EQ(table.Check(Path("Tx4...T").get()), 1);
  std::unique_ptr<CKelDbRow> row(table.MakeRow());
  ASSERT_NE(row, nullptr);
  row->SetLong(0, 9);
  ASSERT_EQ(table.InsertRow(row.get()), 1) << keldbtest::Records(Sys());
  // Drops the records made so far, so those that stop the command come from its own begin.
  Sys().ClearErrors();
  int runs = 0;
  ProbeCommand probe(4, [&](ProbeCmd&) {
    ++runs;
    return kKelActExit;
  });
  std::string shown = Script({"SETVAR CMDDIA 0", "KELSELECT"});
  EXPECT_EQ(runs, 0);
  EXPECT_NE(shown.find(Sys().Message(18, 2)), std::string::npos) << shown;
  EXPECT_EQ(Sys().IsIdle(), 1) << "the operation the begin opened is closed";
  shown = Script({"KELSELECT", "SETVAR CMDDIA 1"});
  EXPECT_EQ(runs, 1) << "the next command runs: " << shown;
}

TEST_F(RunnerTest, OkAndExitCommitEveryOtherAnswerAborts) {
  PartsWithLpn();
  // The answer decides only for index 4: OK and Exit keep the link, while Cancel, None and Yes
  // drop it. For index 3 even OK and Exit abort, so its link is gone in both cases.
  struct Case {
    int index;
    int32_t answer;
    bool kept;
  } cases[] = {{4, kKelActOk, true},     {4, kKelActExit, true}, {4, kKelActCancel, false},
               {4, kKelActNone, false},  {4, kKelActYes, false}, {3, kKelActExit, false},
               {3, kKelActOk, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " answers " + std::to_string(c.answer));
    // A new point for each case, so a link kept by an earlier case cannot match the handle looked
    // for here.
    const uint32_t holder = Point(3);
    const std::string handle = Handle(holder);
    ProbeCommand probe(c.index, [&](ProbeCmd&) {
      LinkInRun(holder, 2);
      return c.answer;
    });
    const int result = Ui().RunCommand(c.index, 1);
    EXPECT_EQ(result != 0, c.kept);
    EXPECT_EQ(Sys().IsIdle(), 1);
    // The links are compared after the reopen; the entry looked for is the handle, the LPN name
    // and the key value, ending in "L1 2".
    ASSERT_EQ(Reopen(), 1);
    const std::vector<std::string> links = Links();
    const bool found = std::find(links.begin(), links.end(), handle + " L1 2") != links.end();
    EXPECT_EQ(found, c.kept) << ::testing::PrintToString(links);
  }
}

TEST_F(RunnerTest, AFailingCommitSaysSoAndListsItsRecords) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nLog=" + mLog + "\nRefuse=COMMIT\n");
  ASSERT_NE(Connect("Tx4"), nullptr);
  ProbeCommand probe(4, [&](ProbeCmd& c) {
    CKelCTable table(c.GetSys());
    EXPECT_EQ(table.Check(Path("Tx4...T").get()), 1);
    std::unique_ptr<CKelDbRow> row(table.MakeRow());
    EXPECT_NE(row, nullptr);
    if (row) {
      row->SetLong(0, 4);
      // The insert itself succeeds; with Refuse=COMMIT the failure comes only when the answer OK
      // leads to the commit.
      EXPECT_EQ(table.InsertRow(row.get()), 1);
    }
    return kKelActOk;
  });
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELSELECT", "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find(Sys().Message(18, 9)), std::string::npos) << shown;
  EXPECT_NE(shown.find(Sys().Message(1, 11)), std::string::npos) << "the commit's records are listed: " << shown;
  EXPECT_EQ(Sys().ErrorCount(), 0);
  EXPECT_EQ(Sys().IsIdle(), 1);
}

TEST_F(RunnerTest, TheCommandGetsItsPromptRecordFormAndPickFlag) {
  // The record is the index plus 1, the file id is -1 on the command line, and the pick flag is 1
  // for indexes 0 and 1 only.
  struct Seen {
    int32_t record, fileId, pick;
  } seen{};
  for (int index : {0, 1, 2, 3, 4, 5}) {
    ProbeCommand probe(index, [&](ProbeCmd& c) {
      seen = {c.mRecord, c.FileId(), c.mPick};
      return kKelActCancel;
    });
    Script({"SETVAR CMDDIA 0", std::string(kGlobalNames[index]), "SETVAR CMDDIA 1"});
    EXPECT_EQ(seen.record, index + 1);
    EXPECT_EQ(seen.fileId, -1);
    EXPECT_EQ(seen.pick, index <= 1 ? 1 : 0);
    // The script before has set CMDDIA back to 1, so this run takes the dialog form.
    Script({std::string(kGlobalNames[index])});
    EXPECT_EQ(seen.fileId, Ui().DialogFileId()) << "the dialog form gets the file";
  }
}

}  // namespace
}  // namespace uitest
