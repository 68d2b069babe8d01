// Synchronising links and confirming LPN erasure: the selection parser,
// the command-line synchronisation after other programs changed the
// tables, the dialog's group selection and highlighting, and the erase
// confirmation dialog.
#include <sstream>

#include "kel/core/synch.h"
#include "kel/ui/synchdlg.h"
#include "tests/fox/foxsql.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Checks how broken links are found, chosen and fixed, and how LPNs are erased after confirmation.
// Links are made from drawing points to table rows; then rows or whole tables are taken away
// behind the drawing's back, and the synchronisation must report the links that no longer lead to
// a row. ConfirmTest builds on the same linked points and adds an LPN without links, to tell the
// erasures that need a question from those that do not. Answers are queued before each run, and
// the results are read from the transcript, the remaining links and the remaining LPNs.
TEST(KelParseSelection, TakesTheNumbersThatNameEntries) {
  // Numbers come back in the order typed and a repeated one counts once. An entry must lie below
  // the count, so with 5 entries 5 and 7 are dropped, as is a number too long for an integer. A
  // sign or a letter spoils its own word and not the ones after it: "-1 +2 3x 2" still gives 2.
  struct Case {
    const char* text;
    int32_t count;
    std::vector<int32_t> want;
  } cases[] = {
      {"", 5, {}},
      {"0 2 4", 5, {0, 2, 4}},
      {"  3   1 ", 5, {3, 1}},
      {"1 1 1", 5, {1}},
      {"5 7 99999999999999999999 2", 5, {2}},
      {"-1 +2 3x 2", 5, {2}},
      {"0", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KelParseSelection(c.text, c.count), c.want) << c.text;
  EXPECT_TRUE(KelParseSelection(nullptr, 3).empty());
}

// Point i is linked to PARTS row i + 1 through L1 for the first three points, and point 3 to the
// one row of ITEMS, ID 7, through L3. The tests count on this when they name the links that must
// be left.
class SynchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    PartsTable();
    Sql("Fox", "CREATE TABLE ITEMS (ID INTEGER)");
    // A single row, so removing the files of ITEMS breaks exactly one link.
    Sql("Fox", "INSERT INTO ITEMS VALUES (7)");
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
    MakeLpn("Fox.FOX.S.ITEMS", "L3", {"ID"});
    for (int i = 0; i < 4; ++i) mPoints.push_back(Point(i));
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
    LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"2"});
    LinkTo(mPoints[2], "Fox.FOX.S.PARTS(L1)", {"3"});
    LinkTo(mPoints[3], "Fox.FOX.S.ITEMS(L3)", {"7"});
  }
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  int Python(const std::string& script, std::string* out) { return foxsql::RunPython(mDir, script, out); }
  std::string SchemaDir() const { return mDir + "/data/s"; }
  std::vector<uint32_t> mPoints;
};

// A linked row deleted and a linked table's files removed by other
// programs: problems of rank 1 and 2; after Fix and the commit the links of
// the reopened drawing are those whose rows python3-dbfread still reads.
TEST_F(SynchTest, ChangesMadeByOtherProgramsAreFoundAndFixed) {
  std::string out;
  // The row is deleted through another dBASE library, so nothing in the running program hears of
  // it and only a check against the table can find the broken link.
  ASSERT_EQ(Python("import dbf\nt = dbf.Table(" + foxsql::PyText(SchemaDir() + "/parts.dbf") +
                       ")\nt.open(dbf.READ_WRITE)\nfor r in t:\n    if r.id == 2: dbf.delete(r)\nt.close()\n",
                   &out),
            0)
      << out;
  // Takes the table with its index and memo files. The result of remove is not looked at, since a
  // table need not have each of the three.
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::remove((SchemaDir() + "/items" + ext).c_str());
  // The problems and their ranks, as the command lists them.
  {
    // A check with a list of its own, made before the command runs; it changes nothing, so the
    // command finds the same problems again.
    CKelCEnv env(&Sys());
    ASSERT_EQ(env.Check(Path("Fox").get()), 1);
    CKelCSynch list(&Sys());
    ASSERT_EQ(list.Init(), 1);
    ASSERT_EQ(env.Synchronize(&list), 1) << keldbtest::Records(Sys());
    std::vector<int> ranks;
    // Header entries only group the problems and are left out, which leaves one entry for ITEMS
    // and one for the deleted row of PARTS.
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.At(i)->Kind() != CKelCSynchEntry::kHeader) ranks.push_back(list.At(i)->Rank());
    EXPECT_EQ(ranks, (std::vector<int>{2, 1})) << "the missing table, the missing row";
  }
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox").get()), 1);
  const std::string shown =
      Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Synchronize", "Fix", "eXit", "eXit", "SETVAR CMDDIA 1"});
  Golden("synch_command_line", shown);
  // Indexed by row ID, hence the unused entry 0. The handles are taken now, while mPoints still
  // refers to the open drawing.
  const std::string byId[] = {"", P(0), P(1), P(2)};  // handles outlive the reopening
  ASSERT_EQ(Reopen(), 1);
  // The rows are read from disk after the reopening, so the expected links come from the table
  // itself and not from what the test believes it deleted.
  ASSERT_EQ(Python("import dbfread\nfor r in dbfread.DBF(" + foxsql::PyText(SchemaDir() + "/parts.dbf") +
                       "):\n    print(int(r['ID']))\n",
                   &out),
            0)
      << out;
  std::vector<std::string> want;
  std::istringstream rows(out);
  for (int id; rows >> id;) want.push_back(byId[id] + " L1 " + std::to_string(id));
  // The rows come in table order, while the comparison needs the lines in sorted order, which
  // depends on the handles.
  std::sort(want.begin(), want.end());
  // Guards the comparison below: if the script printed nothing, an empty list of links would
  // otherwise pass.
  EXPECT_EQ(want.size(), 2u) << out;
  EXPECT_EQ(Links(), want);
}

TEST_F(SynchTest, ANodeWithoutProblems) {
  // A check that answers 0: nothing listed, no prompt.
  Sql("Fox", "CREATE TABLE PLAIN (ID INTEGER)");
  CKelCTable plain(&Sys());
  ASSERT_EQ(plain.Check(Path("Fox.FOX.S.PLAIN").get()), 1);
  CKelCmdSynch synch(&Sys());
  // Queued to show that it is not used: the one answer still waiting afterwards proves that no
  // prompt was reached.
  QdEmbedQueueInput({"Fix"});
  std::string shown = keltest::Shown([&] { EXPECT_EQ(synch.Synchronize(&plain), 1); });
  EXPECT_EQ(QdEmbedDropInput(), 1u) << "no prompt";
  EXPECT_EQ(shown, "");
  // An empty list: 32/2 and the prompt.
  CKelCTable parts(&Sys());
  // PARTS has links and each finds its row, so unlike PLAIN it reaches the prompt, with an empty
  // problem list.
  ASSERT_EQ(parts.Check(Path("Fox.FOX.S.PARTS").get()), 1);
  QdEmbedQueueInput({"eXit"});
  shown = keltest::Shown([&] { EXPECT_EQ(synch.Synchronize(&parts), 1); });
  EXPECT_EQ(synch.Problems()->Count(), 0);
  EXPECT_NE(shown.find(std::string(Sys().Message(32, 2)).substr(1)), std::string::npos) << shown;
  EXPECT_NE(shown.find("Fix/eXit <eXit>: eXit"), std::string::npos) << shown;
  // Without a node nothing is prepared.
  EXPECT_EQ(synch.Synchronize(nullptr), 0);
}

TEST_F(SynchTest, TheDialogSelectsGroupsHighlightsAndFixes) {
  // Two problems in different groups: a missing row under PARTS and a missing table, ITEMS. That
  // allows one to be fixed while the other is left.
  Sql("Fox", "DELETE FROM PARTS WHERE ID = 2");
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::remove((SchemaDir() + "/items" + ext).c_str());
  CKelCEnv env(&Sys());
  ASSERT_EQ(env.Check(Path("Fox").get()), 1);
  CKelDlgSynch synch(&Sys());
  std::vector<std::string> selections;
  // Items: 0 FOX, 1 FOX, 2 S, 3 ITEMS, 4 PARTS, 5 the row of 2.
  QdEmbedQueueInput({"ID_LBOX_MESSAGE = 0",          // the environment: everything under it
                     "ID_LBOX_MESSAGE = 0 1 2 3 4",  // the row off: its groups off too
                     "ID_BUTT_MORE", "ID_BUTT_CLOSE",  // what the DBMS said about ITEMS
                     "ID_BUTT_HLIGHT", "",          // highlighted, then the dialog again
                     "ID_BUTT_SYNCH",               // ITEMS fixed
                     "ID_BUTT_CLOSE"});
  bool closed = false;
  // The fix changes links, so the dialog runs inside an operation, and the links are read only
  // after the commit.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  const std::string shown = Normalised(keltest::Shown([&] { closed = synch.Synchronize(Ui().DialogFileId(), &env); }));
  ASSERT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
  EXPECT_TRUE(closed);
  Golden("synch_dialog", shown);
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 0 1 2 3 4 5 (focus)"), std::string::npos) << "the whole group";
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 3 (focus)"), std::string::npos) << "the row's groups off";
  // Without the focus mark this is the list as the dialog shows it on coming back, not the echo of
  // the selection just made.
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 3\n"), std::string::npos) << "kept after highlighting";
  EXPECT_NE(shown.find(std::string(Sys().Message(32, 3)).substr(1)), std::string::npos);
  const size_t more = shown.find("dialog> ID_BUTT_MORE");
  ASSERT_NE(more, std::string::npos);
  EXPECT_NE(shown.find("[warning \"Errors\"", more), std::string::npos) << "More shows the entry's records";
  // First and last occurrence being the same means that More was shown switched off no more than
  // once before it was pressed.
  EXPECT_EQ(shown.substr(0, more).find("ID_BUTT_MORE button \"More\" (off)"), shown.substr(0, more).rfind("ID_BUTT_MORE button \"More\" (off)"))
      << "off until an entry with records is selected";
  // The link to ITEMS is gone. The link to the deleted row 2 is still there, because its entry was
  // not selected when the fix ran.
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(1) + " L1 2", P(2) + " L1 3"}));
}

// The numbers 0 to 119 with blanks between them need 369 characters, more than the 255 the
// selection text may hold. The text is cut short, so the flags of the entries must carry the full
// selection.
TEST_F(SynchTest, ASelectionPastTwoHundredFiftyFiveCharactersIsRebuiltFromTheFlags) {
  Sql("Fox", "CREATE TABLE BIG (ID INTEGER)");
  for (int i = 0; i < 120; ++i) Sql("Fox", ("INSERT INTO BIG VALUES (" + std::to_string(i) + ")").c_str());
  MakeLpn("Fox.FOX.S.BIG", "LB", {"ID"});
  const uint32_t holder = Point(9);
  // One operation around the 120 links, all on one holder, in place of one operation for each.
  InOperation([&] {
    for (int i = 0; i < 120; ++i) LinkNow(holder, "Fox.FOX.S.BIG(LB)", {std::to_string(i).c_str()});
  });
  Sql("Fox", "DELETE FROM BIG");
  CKelCTable big(&Sys());
  ASSERT_EQ(big.Check(Path("Fox.FOX.S.BIG").get()), 1);
  CKelDlgSynch synch(&Sys());
  QdEmbedQueueInput({"ID_BUTT_SALL", "ID_LBOX_MESSAGE = 0", "ID_BUTT_CLOSE"});
  std::string text;
  const std::string shown = keltest::Shown([&] { synch.Synchronize(Ui().DialogFileId(), &big); });
  EXPECT_GE(synch.Problems()->Count(), 120);
  EXPECT_LE(std::strlen(synch.SelText()), 255u);
  // The lower bound shows that the text was filled nearly as far as it goes and not simply emptied
  // when the selection did not fit.
  EXPECT_GT(std::strlen(synch.SelText()), 200u);
  EXPECT_NE(shown.find(std::string(Sys().Message(32, 1)).substr(1)), std::string::npos) << shown;
}

// Adds L2 on PARTS, the LPN without links, to L1 with three links and L3 with one. Erasing must
// ask about the last two and take L2 without a word.
class ConfirmTest : public SynchTest {
 protected:
  void SetUp() override {
    SynchTest::SetUp();
    if (HasFatalFailure()) return;
    MakeLpn("Fox.FOX.S.PARTS", "L2", {"NAME"});
    // As the LPN command makes it: the drawing's own without links.
    CKelLPN* l2 = Lpn("Fox.FOX.S.PARTS(L2)");
    ASSERT_NE(l2, nullptr);
    l2->SetAttr(l2->GetAttr() | kKelLpnLocal | kKelLpnOneBlock);
    l2->AddBlock(0);
  }
  // L1, L2 and L3 as paths to erase.
  std::unique_ptr<CKelList> Paths() {
    // release gives up the path's owner, since the path would otherwise be freed at the end of the
    // statement while the list still points to it.
    auto list = std::make_unique<CKelList>(&Sys(), 10);
    for (const char* p : {"Fox.FOX.S.PARTS(L1)", "Fox.FOX.S.PARTS(L2)", "Fox.FOX.S.ITEMS(L3)"})
      list->Append(Path(p).release());
    return list;
  }
  // Lpn answers null for an erased one, so the result holds the names still there, in the fixed
  // order L1, L2, L3 that the expected lists follow.
  std::vector<std::string> Left() {
    std::vector<std::string> out;
    for (const char* p : {"Fox.FOX.S.PARTS(L1)", "Fox.FOX.S.PARTS(L2)", "Fox.FOX.S.ITEMS(L3)"})
      if (Lpn(p)) out.push_back(Lpn(p)->Get(5));
    return out;
  }
  // Runs the dialog form with `answers` inside one operation; what it showed.
  std::string Confirm(const std::vector<std::string>& answers, CKelList* paths) {
    CKelDlgConfirm confirm(&Sys());
    QdEmbedQueueInput(answers);
    // The erasure runs in an operation that must still commit, even in the test where one LPN
    // refuses to go.
    EXPECT_EQ(Sys().BeginOperation(), 1);
    const std::string shown = keltest::Shown([&] { EXPECT_EQ(confirm.ConfirmErase(paths, Ui().DialogFileId()), 1); });
    EXPECT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
    return shown;
  }
};

TEST_F(ConfirmTest, TheDialogAsksForEachLpnWithLinks) {
  // With Yes and then No, L1 is erased and L3 kept; L2 is in neither answer, as it goes without a
  // question. With All a single answer covers both L1 and L3.
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::vector<std::string> left;
  } cases[] = {
      {"Yes, then No", {"ID_BUTT_YES", "ID_BUTT_NO"}, {"L3"}},
      {"All", {"ID_BUTT_YESALL"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paths = Paths();
    const std::string shown = Confirm(c.answers, paths.get());
    EXPECT_EQ(Left(), c.left) << shown;
    EXPECT_EQ(paths->Count(), 0) << "erased and refused paths leave the list";
    EXPECT_EQ(shown.find("'L2'"), std::string::npos) << "L2 has no links: never shown";
    EXPECT_NE(shown.find("ID_TEXT_OBJECT text \"'L1'\""), std::string::npos) << shown;
    if (c.left.empty()) Golden("confirm_dialog_all", shown);
    // Back to the start.
    for (const char* lpn : {"L1", "L3"}) {
      const std::string table = std::string(lpn) == "L1" ? "PARTS" : "ITEMS";
      if (!Lpn(("Fox.FOX.S." + table + "(" + lpn + ")").c_str())) {
        MakeLpn(("Fox.FOX.S." + table).c_str(), lpn, {"ID"});
        LinkTo(mPoints[std::string(lpn) == "L1" ? 0 : 3], ("Fox.FOX.S." + table + "(" + lpn + ")").c_str(),
               {std::string(lpn) == "L1" ? "1" : "7"});
      }
    }
    // L2 is erased in each case and gets the same attributes and block again as in SetUp.
    if (!Lpn("Fox.FOX.S.PARTS(L2)")) {
      MakeLpn("Fox.FOX.S.PARTS", "L2", {"NAME"});
      Lpn("Fox.FOX.S.PARTS(L2)")->SetAttr(kKelLpnLocal | kKelLpnOneBlock);
      Lpn("Fox.FOX.S.PARTS(L2)")->AddBlock(0);
    }
  }
}

TEST_F(ConfirmTest, AllStopsAtTheFirstErasureThatFails) {
  auto paths = Paths();
  // The holder of L1's first link refuses to be opened for write.
  const std::string shown = Confirm({"!refuse " + P(0) + " 83", "ID_BUTT_YESALL", "ID_BUTT_CLOSE", "ID_BUTT_CANCEL"}, paths.get());
  EXPECT_NE(shown.find(std::string(Sys().Message(35, 3)).substr(1)), std::string::npos) << shown;
  // L2 stands after L1 in the list and is gone all the same: LPNs without links are erased whether
  // or not the erasure of L1 succeeds. L3 was not reached.
  EXPECT_EQ(Left(), (std::vector<std::string>{"L1", "L3"})) << "stopped at L1";
  // The refused erasure leaves its path in the list along with the one not yet tried, so the
  // caller can see what is still to do.
  ASSERT_EQ(paths->Count(), 2);
  EXPECT_STREQ(static_cast<CKelPath*>(paths->At(0))->Get(5), "L1") << "the failing LPN stays shown";
  Golden("confirm_dialog_failing", shown);
}

TEST_F(ConfirmTest, LpnsWithoutLinksGoWithoutADialog) {
  auto list = std::make_unique<CKelList>(&Sys(), 10);
  list->Append(Path("Fox.FOX.S.PARTS(L2)").release());
  // No answers are queued, and the empty transcript shows that none was asked for.
  const std::string shown = Confirm({}, list.get());
  EXPECT_EQ(shown, "");
  EXPECT_EQ(Left(), (std::vector<std::string>{"L1", "L3"}));
  // An empty list: nothing at all in the dialog form, 18/3 on the command line.
  EXPECT_EQ(Confirm({}, list.get()), "");
  CKelCmdConfirm command(&Sys());
  const std::string said = keltest::Shown([&] { EXPECT_EQ(command.ConfirmErase(list.get()), 1); });
  EXPECT_NE(said.find(std::string(Sys().Message(18, 3)).substr(1)), std::string::npos);
}

}  // namespace
}  // namespace uitest
