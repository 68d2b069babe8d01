// The link path names of a table on the command line: listing, setting,
// creating from chosen key columns, renaming (the links follow, go, or
// nothing changes), erasing through the confirmation; and a table whose
// session is closed.
#include "kel/ui/lpndlg.h"
#include "kel/ui/synchdlg.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// The fixture gives each test the same start: table PARTS with two rows, L1 over ID, L2 over NAME,
// and one point linked through L1. The tests feed a command script, search the captured text for
// messages, and then compare the names from LpnNames() and the links from Links(), often again
// after Reopen() to see what the drawing has really kept.
class LpnTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // A fatal failure in the base SetUp() returns only from that function, so it has to be tested
    // here before the table is built.
    if (HasFatalFailure()) return;
    FoxTable("PARTS", "(ID INTEGER, NAME CHARACTER(20), QTY INTEGER)", {"(1, 'bolt', 5)", "(2, 'nut', 6)"});
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
    MakeLpn("Fox.FOX.S.PARTS", "L2", {"NAME"});
    // L2 gets no link, so it is marked by hand. L1 is linked through just below.
    OwnLpn("Fox.FOX.S.PARTS(L2)");
    mPoint = Point();
    // The key value 1 for ID is the 'bolt' row. Links() reports it as the point's handle followed
    // by "L1 1".
    LinkTo(mPoint, "Fox.FOX.S.PARTS(L1)", {"1"});
    // The scripts never name a table: the command works on the current one. Tests that run it
    // after Reopen() set the current table again for that reason.
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  }
  // What the LPN command does with an LPN it creates: the drawing's own
  // before anything is linked through it.
  void OwnLpn(const char* path) {
    CKelLPN* lpn = Lpn(path);
    ASSERT_NE(lpn, nullptr);
    // The flags are added to the attributes already there, so nothing else in them is lost.
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal | kKelLpnOneBlock);
    lpn->AddBlock(0);
  }
  // One leading newline is dropped, so a search for the text does not depend on the line break
  // before it.
  std::string M(int group, int number) {
    std::string text = Sys().Message(group, number);
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return text;
  }
  // Part 5 of each listed path is the link path name. The names are sorted, so the tests need not
  // know the order of the list. No list at all gives an empty result, the same as a list without
  // entries.
  std::vector<std::string> LpnNames() {
    std::vector<std::string> out;
    std::unique_ptr<CKelList> list(Sys().ListLPNs(Path("Fox.FOX.S.PARTS").get()));
    for (int32_t i = 0; list && i < list->Count(); ++i) out.push_back(static_cast<CKelPath*>(list->At(i))->Get(5));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Handles survive SAVE and OPEN; object ids do not.
  std::vector<std::string> LinksOf(const std::string& handle) {
    std::vector<std::string> out;
    // The space after the handle matters: without it handle 1F would also take the lines of 1FA.
    for (const std::string& l : Links())
      if (l.rfind(handle + " ", 0) == 0) out.push_back(l);
    return out;
  }
  // Runs the given answers at the Link-paths prompt, on the command line because CMDDIA is 0. The
  // three eXit answers leave Link-paths, Options and KELADMIN in turn, so the given lines must end
  // back at the Link-paths prompt. CMDDIA is put back to 1 for whatever runs next.
  std::string Admin(const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"SETVAR CMDDIA 0", "KELADMIN", "Options", "Link-paths"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.insert(all.end(), {"eXit", "eXit", "eXit", "SETVAR CMDDIA 1"});
    return Script(all);
  }
  uint32_t mPoint = 0;
};

TEST_F(LpnTest, LpnsAreListedSetAndCreatedFromChosenKeyColumns) {
  // Wrong answers are mixed in: an unknown name for Set, an unknown column for New, and "id" after
  // ID, a column already chosen. QTY and NAME complete the three columns, so L9 is already read as
  // the new name, with no empty answer before it.
  const std::string shown = Admin({"?", "Set", "NOPE", "Set", "l1", "New", "NOPE", "ID", "id", "QTY", "NAME",
                                   // every column chosen: the choice ends by itself
                                   "L9"});
  EXPECT_NE(shown.find(M(21, 21)), std::string::npos);
  EXPECT_NE(shown.find(M(21, 3)), std::string::npos);
  EXPECT_NE(shown.find(M(21, 4)), std::string::npos);
  EXPECT_NE(shown.find(M(21, 18)), std::string::npos);
  // PARTS has three columns, so a prompt for a fourth would mean that the choice did not end by
  // itself.
  EXPECT_EQ(shown.find("Key column 4"), std::string::npos);
  Golden("lpn_command_line", shown);
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L1", "L2", "L9"}));
  // In the drawing after SAVE and OPEN, with its three key columns.
  ASSERT_EQ(Reopen(), 1);
  CKelLPN* l9 = Lpn("Fox.FOX.S.PARTS(L9)");
  ASSERT_NE(l9, nullptr);
  ASSERT_EQ(l9->KeyDsc()->Count(), 3);
  EXPECT_STREQ(l9->KeyDsc()->Column(0)->GetName(), "ID");
  // The columns were chosen as ID, QTY, NAME, but QTY comes last here: the key follows the order
  // of the table, not that of the answers.
  EXPECT_STREQ(l9->KeyDsc()->Column(2)->GetName(), "QTY");
}

TEST_F(LpnTest, ACancelledCommandCreatesNothing) {
  // The empty answer ends the choice of columns after QTY. The cancel comes only after the name
  // L7, when New has had all its answers, so what it did has to be taken back.
  Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Link-paths", "New", "QTY", "", "L7", "!status -5002", "x",
          "SETVAR CMDDIA 1"});
  EXPECT_EQ(Lpn("Fox.FOX.S.PARTS(L7)"), nullptr);
  ASSERT_EQ(Reopen(), 1);
  // Looked up again after SAVE and OPEN, since a cancelled LPN must not have reached the drawing
  // either.
  EXPECT_EQ(Lpn("Fox.FOX.S.PARTS(L7)"), nullptr);
}

TEST_F(LpnTest, RenamingAnLpnWithLinksMovesDeletesOrKeepsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> answer;
    bool renamed;
    // The name is written out with the number of the case, counted from 0, so adding or moving a
    // case means changing these texts.
    const char* link;  // the point's link afterwards: "" none
  } cases[] = {
      {"U moves the links", {"U"}, true, "NEW0 1"},
      {"E erases them", {"E"}, true, ""},
      {"a cancel changes nothing", {"!status -5002", "x"}, false, "OLD2 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one drawing, so each has names of its own. The first uses OLD0 and NEW0; n
    // is already 1 when its point is made.
    const std::string old = "OLD" + std::to_string(n), renamed = "NEW" + std::to_string(n++);
    MakeLpn("Fox.FOX.S.PARTS", old.c_str(), {"ID"});
    const uint32_t point = Point(n);
    const std::string handle = Handle(point);
    LinkTo(point, ("Fox.FOX.S.PARTS(" + old + ")").c_str(), {"1"});
    std::vector<std::string> lines = {"SETVAR CMDDIA 0", "KELADMIN", "Options", "Link-paths", "Rename", old, renamed};
    lines.insert(lines.end(), c.answer.begin(), c.answer.end());
    lines.insert(lines.end(), {"eXit", "eXit", "eXit", "SETVAR CMDDIA 1"});
    const std::string shown = Script(lines);
    // The question must appear in each case, the cancelled one too, as each point is linked
    // through the old name.
    EXPECT_NE(shown.find("Drawing objects are linked through " + old), std::string::npos) << shown;
    const std::vector<std::string> names = LpnNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), renamed), c.renamed ? 1 : 0) << shown;
    EXPECT_EQ(std::count(names.begin(), names.end(), old), c.renamed ? 0 : 1) << shown;
    const std::vector<std::string> want = *c.link ? std::vector<std::string>{handle + " " + c.link}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(LinksOf(handle), want);
    ASSERT_EQ(Reopen(), 1);
    EXPECT_EQ(LinksOf(handle), want) << "after SAVE and OPEN";
    // Sets the current table for the next case, whose command would otherwise have none after the
    // OPEN.
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  }
}

TEST_F(LpnTest, ErasingAsksOnlyForLpnsWithLinks) {
  const std::string p = Handle(mPoint);
  // Counts how often the question was asked. Each search starts one character after the last hit,
  // so no hit is counted twice.
  auto questions = [](const std::string& shown) {
    size_t n = 0;
    for (size_t at = shown.find("Erase this link path name?"); at != std::string::npos;
         at = shown.find("Erase this link path name?", at + 1))
      ++n;
    return n;
  };
  // L2 has no links: no question.
  std::string shown = Admin({"Erase", "L2"});
  EXPECT_EQ(questions(shown), 0u) << shown;
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L1"}));
  // L1 has a link: No keeps it.
  shown = Admin({"Erase", "L1", "No"});
  EXPECT_EQ(questions(shown), 1u) << shown;
  EXPECT_NE(shown.find("The link path name L1 has 1 links"), std::string::npos) << shown;
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L1"}));
  // No must keep the link as well as the name.
  EXPECT_EQ(Links(), (std::vector<std::string>{p + " L1 1"}));
  // erase-All: L5 without links goes at once, L1 after its Yes.
  MakeLpn("Fox.FOX.S.PARTS", "L5", {"QTY"});
  // L5 has no link, so like L2 it is marked as the drawing's own by hand.
  OwnLpn("Fox.FOX.S.PARTS(L5)");
  shown = Admin({"erase-All", "Yes"});
  EXPECT_EQ(questions(shown), 1u) << shown;
  EXPECT_TRUE(LpnNames().empty()) << shown;
  EXPECT_TRUE(Links().empty());
  Golden("lpn_erase", shown);
  ASSERT_EQ(Reopen(), 1);
  EXPECT_TRUE(LpnNames().empty());
  EXPECT_TRUE(Links().empty());
}

// After SAVE and OPEN the LPNs come from the drawing's own dictionary:
// they are the drawing's and may be renamed and erased.
TEST_F(LpnTest, LpnsReadFromTheDrawingMayBeRenamedAndErased) {
  // The handle is taken before the drawing is reopened, because mPoint is an object id and is of
  // no use afterwards.
  const std::string p = Handle(mPoint);
  ASSERT_EQ(Reopen(), 1);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  ASSERT_NE(Lpn("Fox.FOX.S.PARTS(L1)"), nullptr);
  std::string shown = Admin({"Rename", "L1", "L6", "U"});
  EXPECT_NE(shown.find(M(21, 1)), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{p + " L6 1"}));
  shown = Admin({"Erase", "L6", "Yes"});
  EXPECT_NE(shown.find("The link path name L6 has 1 links"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(M(35, 3)), std::string::npos) << shown;
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L2"})) << shown;
  EXPECT_TRUE(Links().empty());
}

// The renamed LPN of one read from the drawing is written as the
// drawing's own: its links keep the new name over more than one SAVE and
// OPEN.
TEST_F(LpnTest, ARenamedLpnReadFromTheDrawingKeepsItsLinksOverSaves) {
  const std::string p = Handle(mPoint);
  ASSERT_EQ(Reopen(), 1);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  const std::string shown = Admin({"Rename", "L1", "L6", "U"});
  EXPECT_NE(shown.find(M(21, 1)), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{p + " L6 1"}));
  // The first round shows that the rename was written, the second that an LPN read back from the
  // drawing is written again with its links.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("SAVE and OPEN " + std::to_string(round));
    ASSERT_EQ(Reopen(), 1);
    EXPECT_EQ(Links(), (std::vector<std::string>{p + " L6 1"}));
    CKelLPN* lpn = Lpn("Fox.FOX.S.PARTS(L6)");
    ASSERT_NE(lpn, nullptr);
    EXPECT_NE(lpn->RecordId(), 0u) << "read from the drawing's own dictionary";
    EXPECT_EQ(Lpn("Fox.FOX.S.PARTS(L1)"), nullptr);
    ASSERT_NE(Sys().GetDSys(), nullptr);
    EXPECT_EQ(Sys().GetDSys()->LpnRecordExists("L6"), 1);
    // The record under the old name must be gone too, not just the LPN in memory.
    EXPECT_EQ(Sys().GetDSys()->LpnRecordExists("L1"), 0);
  }
}

// Read from the drawing again: the LPN a rename made is renamed once more
// with its links, and one without links is renamed too.
TEST_F(LpnTest, LpnsReadFromTheDrawingAreRenamedWithAndWithoutLinks) {
  const std::string p = Handle(mPoint);
  ASSERT_EQ(Reopen(), 1);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  Admin({"Rename", "L1", "L6", "U"});
  ASSERT_EQ(Reopen(), 1);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS").get()), 1);
  // L6 has the point's link and needs the answer U. L2 has none, so the next answer after its new
  // name is already the next command.
  std::string shown = Admin({"Rename", "L6", "L7", "U", "Rename", "L2", "L8"});
  const std::string done = M(21, 1);
  size_t renamed = 0;
  // Both renames give the same message, so it is counted: finding it once would not show that the
  // second one went through.
  for (size_t at = shown.find(done); at != std::string::npos; at = shown.find(done, at + 1)) ++renamed;
  EXPECT_EQ(renamed, 2u) << shown;
  EXPECT_EQ(shown.find(M(21, 11)), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{p + " L7 1"}));
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L7", "L8"}));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("SAVE and OPEN " + std::to_string(round));
    ASSERT_EQ(Reopen(), 1);
    EXPECT_EQ(Links(), (std::vector<std::string>{p + " L7 1"}));
    EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L7", "L8"}));
  }
}

TEST_F(LpnTest, AClosedSessionKeepsWhatTheDrawingKnows) {
  // Written out in place of Admin() because Disconnect has to come before Link-paths. New is
  // followed by no answers, as it stops at once without a session. L2 becomes L4 and is then
  // erased, which leaves L1.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Disconnect", "Link-paths", "?", "Set",
                                    "L1", "New", "Rename", "L2", "L4", "Erase", "L4", "eXit", "eXit", "eXit",
                                    "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find(M(27, 13)), std::string::npos) << shown;
  EXPECT_NE(shown.find(M(21, 6)), std::string::npos) << "the closed session's header";
  EXPECT_NE(shown.find(M(21, 22)), std::string::npos) << "nothing is created";
  EXPECT_NE(shown.find(M(21, 1)), std::string::npos) << shown;
  Golden("lpn_closed_session", shown);
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L1"}));
  // The key columns of the LPNs are listed, each of them a key column.
  CKelCmdLpn lpn(&Sys());
  auto table = Path("Fox.FOX.S.PARTS");
  // The path is made by hand, so the linked attribute is set on it here.
  table->SetAttr(kKelAttrLinked);
  ASSERT_EQ(lpn.LoadTable(table.get()), 1) << keldbtest::Records(Sys());
  // PARTS has three columns, but only ID is known here: NAME went with the erased L4, and QTY was
  // in no key.
  ASSERT_EQ(lpn.ColumnCount(), 1) << "the key column of L1, the LPN left";
  EXPECT_EQ(lpn.KeyFlag(0), 1);
  // No flag has been changed since LoadTable(), so the key must count as unchanged.
  EXPECT_EQ(lpn.KeyConfigUnchanged(), 1);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// Starts from the same table, names and link as LpnTest, but drives the dialog with queued answers
// instead of the command line.
class LpnDialogTest : public LpnTest {
 protected:
  std::string Dialog(const std::vector<std::string>& answers, const char* path, int* result = nullptr) {
    CKelDlgLpn lpn(&Sys());
    // The answers are queued before Show(), which takes them as the user's input, so they must end
    // by closing the dialog.
    QdEmbedQueueInput(answers);
    // The checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function returning a string cannot do. A failed check thus still goes on to the commit
    // below.
    EXPECT_EQ(Sys().BeginOperation(), 1);
    auto p = Path(path);
    EXPECT_EQ(ReadAttr(p.get()), 1);
    const std::string shown = keltest::Shown([&] {
      const int r = lpn.Show(p.get(), Ui().DialogFileId());
      if (result) *result = r;
    });
    EXPECT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
    return shown;
  }
  // Copies the attributes of the table node onto the path. If the node cannot be checked it
  // returns 0 and leaves the path as it was.
  int ReadAttr(CKelPath* path) {
    CKelCTable node(&Sys());
    if (node.Check(path) != 1) return 0;
    path->SetAttr(node.GetAttr());
    return 1;
  }
};

TEST_F(LpnDialogTest, RenameWaitsForANameThatIsNotBlank) {
  const std::string p = Handle(mPoint);
  int result = 0;
  // ID_BUTT_OK answers the question about the links without choosing anything, so its preset
  // choice applies, which moves them.
  const std::string shown = Dialog({"ID_EBOX_LPN = \"  \"", "ID_EBOX_LPN = L7", "ID_BUTT_RENAME", "ID_BUTT_OK",
                                    "ID_BUTT_CLOSE"},
                                   "Fox.FOX.S.PARTS(L1)", &result);
  EXPECT_EQ(result, 1);
  Golden("lpn_dialog_rename", shown);
  const size_t blanks = shown.find("dialog> ID_EBOX_LPN = \"  \""), named = shown.find("dialog> ID_EBOX_LPN = L7");
  ASSERT_NE(blanks, std::string::npos);
  ASSERT_NE(named, std::string::npos);
  // The line break is part of the text, so a button line with anything after the label does not
  // match.
  const std::string enabled = "ID_BUTT_RENAME button \"Rename\"\n";
  EXPECT_EQ(shown.substr(0, named).find(enabled), std::string::npos) << "off while empty or blank";
  EXPECT_NE(shown.find(enabled, named), std::string::npos) << "on with a name";
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L2", "L7"}));
  EXPECT_EQ(Links(), (std::vector<std::string>{p + " L7 1"})) << "U: the links follow";
}

TEST_F(LpnDialogTest, NewTakesTheFlaggedColumnsAndEraseAsksOnlyForLinks) {
  // Positions count from 0: column 2 is QTY, and entry 2 of the list, the one erased, is L2. Only
  // QTY is switched on, so it must be the whole key of NQ.
  const std::string shown = Dialog({"ID_PLIST_LPN = 0", "ID_LBOX_COLS = 2", "ID_BUTT_ON", "ID_EBOX_LPN = NQ",
                                    "ID_BUTT_NEW", "ID_PLIST_LPN = 2", "ID_BUTT_ERASE", "ID_BUTT_CLOSE"},
                                   "Fox.FOX.S.PARTS(L1)");
  Golden("lpn_dialog_new_erase", shown);
  EXPECT_NE(shown.find(M(21, 18)), std::string::npos) << shown;
  EXPECT_EQ(shown.find("[confirm_2"), std::string::npos) << "L2 has no links: no question";
  EXPECT_EQ(LpnNames(), (std::vector<std::string>{"L1", "NQ"}));
  CKelLPN* nq = Lpn("Fox.FOX.S.PARTS(NQ)");
  ASSERT_NE(nq, nullptr);
  ASSERT_EQ(nq->KeyDsc()->Count(), 1);
  EXPECT_STREQ(nq->KeyDsc()->Column(0)->GetName(), "QTY");
  ASSERT_EQ(Reopen(), 1);
  EXPECT_NE(Lpn("Fox.FOX.S.PARTS(NQ)"), nullptr) << "in the drawing after SAVE and OPEN";
}

}  // namespace
}  // namespace uitest
