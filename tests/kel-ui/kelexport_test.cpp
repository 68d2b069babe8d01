// KELEXPORT in both forms: the scopes of the first prompt and the missing
// DO components, LPN by LPN with Sdf, Cdf, Native and sKip, confirmations
// with Yes, All, No and Cancel, native targets completed from the LPN's
// table, the objects inside referenced blocks, the pick-first selection,
// the dialog's list, assignments, conflicts and file button, and the
// exports read back by readers nobody here wrote.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "kel/ui/export.h"
#include "tests/kel-links/linksfixture.h"
#include "tests/kel-ui/exportcmdfixture.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

// ---- the command line -------------------------------------------------------------

TEST_F(ExportCmdTest, EachScopeOfTheFirstPromptChoosesItsLpns) {
  // PARTS carries all three LPNs, so each scope down to Table offers LA, LB and LC. The current DO
  // ends in LA, which leaves one heading for Lpn.
  struct Case {
    const char* scope;
    int headings;  // LPNs offered
  } cases[] = {{"All", 3}, {"Environment", 3}, {"Catalog", 3}, {"Schema", 3}, {"Table", 3}, {"Lpn", 1}};
  std::string transcript;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    std::vector<std::string> lines = Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked());
    lines.push_back(c.scope);
    // The script needs one answer for each LPN offered, so the number of sKip lines follows the
    // expected headings.
    for (int i = 0; i < c.headings; ++i) lines.push_back("sKip");
    // CMDDIA 0 selects the command-line form. Putting back 1 matters because the dialog tests
    // start KELEXPORT without setting it.
    lines.push_back("SETVAR CMDDIA 1");
    const std::string shown = Script(lines);
    // Formatted with an empty argument, the heading text is found whichever LPN it names, so the
    // count is the number of LPNs offered.
    EXPECT_EQ(Count(shown, M(19, 9, "")), c.headings) << shown;
    EXPECT_EQ(Count(shown, M(19, 11)), 0) << "sKip asks for no target: " << shown;
    transcript += shown;
  }
  Golden("export_scopes", transcript);
}

// The scope names the component the current DO must reach. Fox.FOX.S stops at the schema, so Table
// gives message 4; Fox.FOX.S.PARTS has a table but no LPN, so Lpn gives 5.
TEST_F(ExportCmdTest, AScopeTheCurrentDoCannotGiveEndsTheCommand) {
  struct Case {
    const char* current;  // null: no current DO
    const char* scope;
    // The number within message group 19: 1 to 5 stand for a missing environment, catalog, schema,
    // table and LPN.
    int message;
  } cases[] = {{"Fox.FOX.S", "Table", 4},     {"Fox.FOX.S.PARTS", "Lpn", 5}, {nullptr, "Environment", 1},
               {nullptr, "Catalog", 2},       {nullptr, "Schema", 3},        {nullptr, "Table", 4}};
  std::string transcript;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current ? c.current : "none") + " " + c.scope);
    // A null path clears the current DO that SetUp made, which the cases without one depend on.
    ASSERT_EQ(Sys().SetCurrentDO(c.current ? Path(c.current).get() : nullptr), 1);
    const std::string shown =
        Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()), {c.scope, "SETVAR CMDDIA 1"}));
    EXPECT_NE(shown.find(M(19, c.message)), std::string::npos) << shown;
    EXPECT_EQ(shown.find(M(19, 9, "")), std::string::npos) << "the command ended: " << shown;
    transcript += shown;
  }
  Golden("export_missing_do", transcript);
}

TEST_F(ExportCmdTest, NoLpnUnderThePathAndNoneInTheSelection) {
  // Tx1 is connected but has no LPN on it, so the Environment scope finds nothing although the
  // selected point is linked.
  ASSERT_NE(Connect("Tx1"), nullptr);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1").get()), 1);
  // This script leaves CMDDIA at 0. The second one relies on that and puts back 1 at its end, so
  // the two must stay in this order.
  std::string shown = Script({"SETVAR CMDDIA 0", "KELEXPORT", P(0), "", "Environment"});
  EXPECT_NE(shown.find(M(19, 6)), std::string::npos) << shown;
  std::string transcript = shown;
  // Point 4 holds no link.
  shown = Script({"KELEXPORT", P(4), "", "All", "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find(M(19, 10)), std::string::npos) << shown;
  // 19/7 is the answer to a typed target that is no table name; it must not appear when the
  // selection simply holds no links.
  EXPECT_EQ(shown.find(M(19, 7)), std::string::npos) << shown;
  transcript += shown;
  Golden("export_nothing", transcript);
}

TEST_F(ExportCmdTest, OneAllAnswerExportsTheRemainingExistingTargetsUnasked) {
  // All three targets exist beforehand, so each would ask for confirmation if the first All did
  // not cover the later ones.
  for (const char* f : {"a.cdf", "b.sdf", "c.cdf"}) std::ofstream(F(f)) << "old\n";
  const std::string shown =
      Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
                   {"All", "Cdf", F("a.cdf"), "All", "Sdf", F("b.sdf"), "Cdf", F("c.cdf"), "SETVAR CMDDIA 1"}));
  Golden("export_all", Normalised(shown));
  EXPECT_EQ(Count(shown, "Yes/All/No"), 1) << shown;
  EXPECT_EQ(Count(shown, M(19, 13)), 3) << shown;
  // Points 0 and 3 are both linked through LA, to IDs 1 and 2, so one file gets two lines.
  // LaLine(2, 3) is the line of ID 2 with the handle of point 3.
  EXPECT_EQ(Read(F("a.cdf")), LaLine(1, 0) + LaLine(2, 3));
  EXPECT_NE(Read(F("b.sdf")).find("\"nut\""), std::string::npos);
  // LC is keyed by ID and NAME, so its line has both values before the handle. The answer form of
  // a handle has one leading character that the file lacks, hence substr(1).
  EXPECT_EQ(Read(F("c.cdf")), "3,\"washer\",\"" + P(2).substr(1) + "\"\r\n");
}

// Each selected point belongs to a different LPN. With one LPN the prompt offers Yes and No with
// No as default; with two it also offers All.
TEST_F(ExportCmdTest, ConfirmationAnswersOnTheCommandLine) {
  struct Case {
    std::vector<std::string> selected;
    std::string answer;
    const char* prompt;
    bool replaced;
  } cases[] = {
      {{P(0)}, "Yes", "Yes/No <No>", true},
      {{P(0)}, "No", "Yes/No <No>", false},
      {{P(0)}, "", "Yes/No <No>", false},  // the default
      {{P(0), P(1)}, "No", "Yes/All/No", false},
      {{P(0), P(1)}, "Yes", "Yes/All/No", true},
      {{P(0), P(1)}, "^C", "Yes/All/No", false},  // Cancel: no later LPN is asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " of " + std::to_string(c.selected.size()));
    // Written anew for each case, since a Yes in an earlier case has replaced the contents.
    std::ofstream(F("one.cdf")) << "old\n";
    std::vector<std::string> lines = Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, c.selected);
    lines = Lines(lines, {"", "All", "Cdf", F("one.cdf"), c.answer});
    const bool cancel = c.answer == "^C";
    // After Yes or No the command goes on to LB, which needs an answer of its own. After ^C
    // nothing more is asked, and an extra sKip would have no prompt to answer.
    if (c.selected.size() > 1 && !cancel) lines.push_back("sKip");
    lines.push_back("SETVAR CMDDIA 1");
    const std::string shown = Script(lines);
    EXPECT_NE(shown.find(c.prompt), std::string::npos) << shown;
    EXPECT_EQ(Read(F("one.cdf")) != "old\n", c.replaced) << shown;
    // Cancel at LA leaves one heading; otherwise there is one for each selected point.
    EXPECT_EQ(Count(shown, M(19, 9, "")), cancel ? 1 : int(c.selected.size())) << shown;
  }
}

// LA gets OUTA, which takes Fox, FOX and S from PARTS. LB gets T.OUTB, where the typed schema T
// replaces S and the rest is still filled in. LC is skipped.
TEST_F(ExportCmdTest, NativeTargetsTakeWhatTheTypedNameLacksFromTheLpnsTable) {
  const std::string shown = Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
                                         {"All", "Native", "OUTA", "Native", "T.OUTB", "sKip", "SETVAR CMDDIA 1"}));
  Golden("export_native", shown);
  // The IDs come back as 1.0 and 2.0 because dbfread answers a float when the text of a numeric
  // field has a decimal point.
  EXPECT_EQ(DbfRead(mDir + "/data/s/outa.dbf"),
            "ID:N:20 HANDLES:C:16\n1.0|" + P(0).substr(1) + "\n2.0|" + P(3).substr(1) + "\n");
  EXPECT_EQ(DbfRead(mDir + "/data/t/outb.dbf"), "NAME:C:12 HANDLES:C:16\nnut|" + P(1).substr(1) + "\n");
  // A typed schema must win over that of the LPN's table, so no OUTB may turn up in S.
  EXPECT_FALSE(fs::exists(mDir + "/data/s/outb.dbf"));
}

// Tx2 is never connected here. The message names the environment in upper case, and LB and LC are
// not offered after it.
TEST_F(ExportCmdTest, ANativeTargetWithoutASessionStopsTheExport) {
  const std::string shown = Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
                                         {"All", "Native", "Tx2...OUT", "SETVAR CMDDIA 1"}));
  Golden("export_no_session", shown);
  EXPECT_NE(shown.find(M(19, 14, "TX2")), std::string::npos) << shown;
  EXPECT_EQ(Count(shown, M(19, 9, "")), 1) << "no later LPN is asked: " << shown;
}

TEST_F(ExportCmdTest, ANativeTargetThatIsNoTableNameStopsTheExport) {
  // Five components are one more than environment, catalog, schema and table; the second name has
  // a quote that is not closed; the third leaves the middle of three components empty.
  for (const char* typed : {"A.B.C.D.E", "\"OPEN", "A..B"}) {
    SCOPED_TRACE(typed);
    const std::string shown = Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
                                           {"All", "Native", typed, "SETVAR CMDDIA 1"}));
    EXPECT_NE(shown.find(M(19, 7)), std::string::npos) << shown;
    EXPECT_EQ(Count(shown, M(19, 9, "")), 1) << shown;
    // Checked after each refusal: a command that stops early must still leave the system idle, or
    // the next pass would start from a busy one.
    EXPECT_EQ(Sys().IsIdle(), 1);
  }
}

TEST_F(ExportCmdTest, ACommandLineExportIsCommitted) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  // Takes away what connecting has logged, so that the lines read below come from the export
  // alone.
  TakeLog();
  // The test driver always has a table T, so the target exists and the confirmation has to be
  // answered with Yes.
  Script({"SETVAR CMDDIA 0", "KELEXPORT", P(0), "", "Lpn", "Native", "Tx1...T", "Yes", "SETVAR CMDDIA 1"});
  std::string log;
  for (const std::string& l : TakeLog()) log += l + "\n";
  EXPECT_NE(log.find("COMMIT"), std::string::npos) << log;
  EXPECT_EQ(log.find("ROLLBACK"), std::string::npos) << log;
  TakeLog();
  // The counterpart: the same command with its one LPN skipped exports nothing and must log no
  // COMMIT.
  Script({"SETVAR CMDDIA 0", "KELEXPORT", P(0), "", "Lpn", "sKip", "SETVAR CMDDIA 1"});
  for (const std::string& l : TakeLog()) EXPECT_EQ(l.find("COMMIT"), std::string::npos) << l;
}

TEST_F(ExportCmdTest, PickFirstObjectsAreTheSelection) {
  // The objects are chosen before the command starts, so the scope follows KELEXPORT directly,
  // with no handles and no empty line to end a selection.
  const std::string shown = Script({"SETVAR CMDDIA 0", "!pickfirst " + P(1) + " " + P(2), "KELEXPORT", "All",
                                    "Cdf", F("b.cdf"), "Cdf", F("c.cdf"), "SETVAR CMDDIA 1"});
  EXPECT_EQ(shown.find("Select objects:"), std::string::npos) << shown;
  // Points 1 and 2 are linked through LB and LC. LA is not offered, as neither of its points is
  // selected.
  EXPECT_EQ(Count(shown, M(19, 9, "")), 2) << shown;
  EXPECT_EQ(Read(F("b.cdf")), "\"nut\",\"" + P(1).substr(1) + "\"\r\n");
}

TEST_F(ExportCmdTest, ObjectsInsideReferencedBlocksOncePerBlock) {
  linkstest::NewBlock("INNER");
  linkstest::NewBlock("OUTER");
  const uint32_t inner = linkstest::Make("MAKE Point in INNER position=1,1");
  const uint32_t outer = linkstest::Make("MAKE Point in OUTER position=2,2");
  // INNER is now reached three ways: through this insert in r1 and again in r2, and directly
  // through r3. Its point must still be exported once.
  const uint32_t nested = linkstest::Make("MAKE BlockReference in OUTER block=INNER position=0,0");
  const uint32_t r1 = linkstest::Make("MAKE BlockReference block=OUTER position=5,5");
  const uint32_t r2 = linkstest::Make("MAKE BlockReference block=OUTER position=9,9");
  const uint32_t r3 = linkstest::Make("MAKE BlockReference block=INNER position=7,7");
  ASSERT_TRUE(nested && r1 && r2 && r3);
  // The hierarchy learns the blocks and inserts as the drawing's
  // notifications would tell it.
  ASSERT_NE(DSys().AddBlockRecord(linkstest::BlockOf(nested)), nullptr);
  ASSERT_NE(DSys().AddBlockRecord(linkstest::BlockOf(r1)), nullptr);
  for (uint32_t ref : {nested, r1, r2, r3}) ASSERT_EQ(DSys().AddReference(linkstest::Obj(ref)), 1);
  LinkTo(inner, "Fox.FOX.S.PARTS(LA)", {"3"});
  LinkTo(outer, "Fox.FOX.S.PARTS(LA)", {"4"});
  // Lpn limits the export to LA, the current DO's LPN, through which both block points and point 0
  // are linked.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELEXPORT", Handle(r1), Handle(r2), Handle(r3), P(0), "",
                                    "Lpn", "Cdf", F("blocks.cdf"), "SETVAR CMDDIA 1"});
  Golden("export_blocks", Normalised(shown));
  const std::string out = Read(F("blocks.cdf"));
  // Three lines in all: ID 1 for point 0, ID 3 for the point in INNER and ID 4 for the one in
  // OUTER, despite two references to OUTER.
  EXPECT_EQ(Count(out, "\r\n"), 3) << out;
  EXPECT_NE(out.find(LaLine(1, 0)), std::string::npos) << out;
  EXPECT_EQ(Count(out, "3,\"" + Handle(inner).substr(1) + "\""), 1) << out;
  EXPECT_EQ(Count(out, "4,\"" + Handle(outer).substr(1) + "\""), 1) << out;
}

TEST_F(ExportCmdTest, CdfAndNativeExportsReadBackByOutsideReaders) {
  Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
               {"All", "Cdf", F("la.csv"), "sKip", "Native", "OUTC", "SETVAR CMDDIA 1"}));
  // In the CDF file the IDs are plain integers, while the native table below gives 3.0 for the
  // same kind of column.
  const std::string expected = "1|" + P(0).substr(1) + "\n2|" + P(3).substr(1) + "\n";
  EXPECT_EQ(CsvRead(F("la.csv")), expected);
  EXPECT_EQ(SqliteImport(F("la.csv"), "id INTEGER, h TEXT", "id || '|' || h"), expected);
  EXPECT_EQ(DbfRead(mDir + "/data/s/outc.dbf"),
            "ID:N:20 NAME:C:12 HANDLES:C:16\n3.0|washer|" + P(2).substr(1) + "\n");
}

// ---- the dialog -----------------------------------------------------------------

TEST_F(ExportCmdTest, TheDialog) {
  // OUTC and lb.sdf exist before the export, so these two targets need confirmation, while la.cdf
  // is new and is written unasked.
  Sql("Fox", "CREATE TABLE OUTC (Z INTEGER)");
  std::ofstream(F("lb.sdf")) << "old\n";
  // When the conflict is resolved, LA goes to la.cdf, LB to lb.sdf and LC to OUTC. The next export
  // writes LA, gets No for LB and Yes to all for LC. LB alone is left, so the following export is
  // cancelled for it and the last one confirmed.
  const std::string shown = Script(Lines(
      Lines({"KELEXPORT"}, Linked()),
      {
          "ID_LBOX_TABLES = 0 1 2", "ID_EBOX_TARGET = OUTN",       // NATIVE to three at once
          "ID_SLIDER = 4", "ID_SLIDER = 0",                        // the lines from position 4
          "ID_LBOX_TABLES = 0 1", "ID_PLIST_ASSIGN = 1",           // CDF to two: the file name only
          "ID_EBOX_TARGET = " + F("same.cdf"), "ID_BUTT_EXPORT",   // one target for two: 19/18
          "ID_PLIST_ASSIGN = 2", "ID_EBOX_TARGET = " + F("lb.sdf"),  // SDF to two
          "ID_LBOX_TABLES = 0", "ID_PLIST_ASSIGN = 1", "ID_BUTT_FILE", F("la"),  // the file dialog
          "ID_LBOX_TABLES = 2", "ID_EBOX_TARGET = OUTC /2",        // lost focus: nothing assigned
          "ID_EBOX_TARGET = OUTC",
          "ID_LBOX_TABLES = 0 1 2", "ID_BUTT_EXPORT", "ID_BUTT_NO", "ID_BUTT_YESALL",
          "ID_BUTT_EXPORT", "cancel",                             // LB alone: Yes No Cancel
          "ID_BUTT_EXPORT", "ID_BUTT_YES", "ID_BUTT_CLOSE",
      }));
  Golden("export_dialog", Normalised(shown));
  EXPECT_NE(shown.find(M(19, 18, "<dir>/same.cdf")), std::string::npos) << shown;
  EXPECT_FALSE(fs::exists(F("same.cdf"))) << "nothing exported with a conflict";
  EXPECT_NE(shown.find("[file \"" + M(19, 17) + "\" *.CDF]\nFile: <dir>/la\n"), std::string::npos) << shown;
  // The proposed extension was added; new files are made in lower case.
  EXPECT_EQ(Read(F("la.cdf")), LaLine(1, 0) + LaLine(2, 3));
  const std::string la = "1|" + P(0).substr(1) + "\n2|" + P(3).substr(1) + "\n";
  EXPECT_EQ(CsvRead(F("la.cdf")), la);
  EXPECT_EQ(SqliteImport(F("la.cdf"), "id INTEGER, h TEXT", "id || '|' || h"), la);
  EXPECT_NE(Read(F("lb.sdf")).find("\"nut\""), std::string::npos) << "exported by the last Yes";
  // The old table had the single column Z; these columns show that it was replaced and not added
  // to.
  EXPECT_EQ(DbfRead(mDir + "/data/s/outc.dbf"),
            "ID:N:20 NAME:C:12 HANDLES:C:16\n3.0|washer|" + P(2).substr(1) + "\n");
  // OUTN was first assigned to all three LPNs. An assignment that was later replaced must leave no
  // table behind.
  EXPECT_FALSE(fs::exists(mDir + "/data/s/outn.dbf"));
}

// An empty selection must end the command in both forms, before the dialog opens or the scope
// prompt appears.
TEST_F(ExportCmdTest, WithoutASelectionNothingIsAsked) {
  for (const char* cmddia : {"0", "1"}) {
    SCOPED_TRACE(cmddia);
    const std::string shown =
        Script({std::string("SETVAR CMDDIA ") + cmddia, "KELEXPORT", "", "SETVAR CMDDIA 1"});
    EXPECT_EQ(shown.find("[kelexport"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("All/Environment"), std::string::npos) << shown;
    EXPECT_EQ(Sys().IsIdle(), 1);
  }
}

TEST_F(ExportCmdTest, TheDialogCommitsItsExports) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  TakeLog();
  // ID_PLIST_ASSIGN takes 0 for native, 1 for CDF and 2 for SDF. T exists on the test driver,
  // hence the Yes.
  Script(Lines({"KELEXPORT", P(0), ""}, {"ID_LBOX_TABLES = 0", "ID_PLIST_ASSIGN = 0", "ID_EBOX_TARGET = Tx1...T",
                                        "ID_BUTT_EXPORT", "ID_BUTT_YES", "ID_BUTT_CLOSE"}));
  std::string log;
  for (const std::string& l : TakeLog()) log += l + "\n";
  EXPECT_NE(log.find("COMMIT"), std::string::npos) << log;
  EXPECT_EQ(log.find("ROLLBACK"), std::string::npos) << log;
}

// Unlike an empty selection, a selected object without links still opens the dialog, which shows
// the message and switches Assign off.
TEST_F(ExportCmdTest, TheDialogWithoutLinkedObjectsSaysSo) {
  const std::string shown = Script({"KELEXPORT", P(4), "", "ID_BUTT_CLOSE"});
  EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"" + M(19, 8) + "\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_BUTT_ASSIGN button \"Assign\" (off)"), std::string::npos) << shown;
}

// The dialog's list selection read by ParseSelection while only LB is
// listed (the LPN popup chose it): numbers that name no listed LPN, or are
// no numbers, select nothing.
class SelectionProbe : public CKelDlgExport {
 public:
  explicit SelectionProbe(CKelCSys* sys) : CKelDlgExport(sys) {}
  // Uses the Help button as the trigger: by then the dialog is open and its list filled, so
  // ParseSelection works on real state. Other actions, and packets without a client, go to the
  // base class.
  int32_t OnAction(QdTilePacket* packet) override {
    auto* action = static_cast<CKelTileAction*>(packet->client);
    if (!action || action->mCode != kKelActHelp) return CKelDlgExport::OnAction(packet);
    for (const char* text : {"0", "1 2", "0 1 2", "x 0", "-1 3", "99999999999 0", "", "  0  "}) {
      ParseSelection(text);
      std::string flags;
      // One digit for each of LA, LB and LC, in that order, so "010" means that LB alone is
      // selected.
      for (int32_t i = 0; i < 3; ++i) flags += IsSelected(i) ? "1" : "0";
      Seen().push_back(flags);
    }
    return action->mCode;
  }
  // The command machinery creates the dialog through Make, so the test has no pointer to it. The
  // results are kept in a static that outlives the dialog, which is why the test clears it first.
  static std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
  }
  static CKelCmd* Make(CKelCSys* sys) { return new SelectionProbe(sys); }
};

TEST_F(ExportCmdTest, TheListSelectionIsReadByNumbersOfListedLpns) {
  SelectionProbe::Seen().clear();
  // Replaces just the dialog class of command 5 and keeps its command-line class. The previous
  // pair is returned so that it can be put back.
  const KelCommandClasses saved = KelReplaceCommandClasses(5, {KelCommandClassesOf(5).line, SelectionProbe::Make});
  Script(Lines(Lines({"KELEXPORT"}, Linked()), {"ID_PLIST_LPN = 2", "ID_BUTT_HELP", "ID_BUTT_CLOSE"}));
  // Without this, a later KELEXPORT in the same process would still create the probe.
  KelReplaceCommandClasses(5, saved);
  // With LB alone in the list, number 0 means LB, whose own index is 1. So "0 1 2" gives "010",
  // with 1 and 2 ignored; "1 2" gives "000"; and in "x 0" or "99999999999 0" the bad entry is
  // passed over and the 0 still counts.
  const std::vector<std::string> expected = {"010", "000", "010", "010", "000", "010", "000", "010"};
  EXPECT_EQ(SelectionProbe::Seen(), expected);
}

// The dialog file without the confirmation dialog: the confirmation cannot
// open and answers Cancel, so no existing target is replaced.
class NoConfirmDialogTest : public ExportCmdTest {
 protected:
  // Done in the constructor because gtest calls it before SetUp, so mDialogDir is already set when
  // the fixture starts. The process id keeps test processes running side by side out of each
  // other's directory.
  NoConfirmDialogTest() {
    mKdlDir = (fs::temp_directory_path() / ("kelexport-kdl-" + std::to_string(getpid()))).string();
    fs::create_directories(mKdlDir);
    std::ifstream in(std::string(KEL_UI_DIALOGS) + "/KEL.kdl");
    std::ofstream out(mKdlDir + "/KEL.kdl");
    bool skip = false;
    for (std::string line; std::getline(in, line);) {
      // The order of the three tests matters: skipping starts before the write and ends after it,
      // so both the heading line and the closing "end" of confirm_2 are left out and the other
      // dialogs are copied unchanged.
      if (line.rfind("dialog confirm_2 ", 0) == 0) skip = true;
      if (!skip) out << line << "\n";
      if (skip && line == "end") skip = false;
    }
    mDialogDir = mKdlDir;
  }
  ~NoConfirmDialogTest() override {
    std::error_code ignored;
    // The overload with an error code does not throw when the removal fails; an exception leaving
    // a destructor would end the test program.
    fs::remove_all(mKdlDir, ignored);
  }
  std::string mKdlDir;
};

TEST_F(NoConfirmDialogTest, AConfirmationThatCannotOpenAnswersCancel) {
  std::ofstream(F("la.cdf")) << "old\n";
  // The script has no answer for a confirmation: after ID_BUTT_EXPORT the next line,
  // ID_BUTT_CLOSE, already goes to the export dialog.
  const std::string shown =
      Script(Lines(Lines({"KELEXPORT"}, {P(0), ""}),
                   {"ID_LBOX_TABLES = 0", "ID_PLIST_ASSIGN = 1", "ID_EBOX_TARGET = " + F("la.cdf"),
                    "ID_BUTT_EXPORT", "ID_BUTT_CLOSE"}));
  EXPECT_EQ(Read(F("la.cdf")), "old\n") << shown;
  EXPECT_NE(shown.find(M(18, 26)), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest
