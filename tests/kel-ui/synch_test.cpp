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

TEST(KelParseSelection, TakesTheNumbersThatNameEntries) {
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

class SynchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("Fox", "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))");
    for (const char* row : {"(1, 'bolt')", "(2, 'nut')", "(3, 'washer')"})
      Sql("Fox", (std::string("INSERT INTO PARTS VALUES ") + row).c_str());
    Sql("Fox", "CREATE TABLE ITEMS (ID INTEGER)");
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
  ASSERT_EQ(Python("import dbf\nt = dbf.Table(" + foxsql::PyText(SchemaDir() + "/parts.dbf") +
                       ")\nt.open(dbf.READ_WRITE)\nfor r in t:\n    if r.id == 2: dbf.delete(r)\nt.close()\n",
                   &out),
            0)
      << out;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::remove((SchemaDir() + "/items" + ext).c_str());
  // The problems and their ranks, as the command lists them.
  {
    CKelCEnv env(&Sys());
    ASSERT_EQ(env.Check(Path("Fox").get()), 1);
    CKelCSynch list(&Sys());
    ASSERT_EQ(list.Init(), 1);
    ASSERT_EQ(env.Synchronize(&list), 1) << keldbtest::Records(Sys());
    std::vector<int> ranks;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.At(i)->Kind() != CKelCSynchEntry::kHeader) ranks.push_back(list.At(i)->Rank());
    EXPECT_EQ(ranks, (std::vector<int>{2, 1})) << "the missing table, the missing row";
  }
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox").get()), 1);
  const std::string shown =
      Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Synchronize", "Fix", "eXit", "eXit", "SETVAR CMDDIA 1"});
  Golden("synch_command_line", shown);
  const std::string byId[] = {"", P(0), P(1), P(2)};  // handles outlive the reopening
  ASSERT_EQ(Reopen(), 1);
  ASSERT_EQ(Python("import dbfread\nfor r in dbfread.DBF(" + foxsql::PyText(SchemaDir() + "/parts.dbf") +
                       "):\n    print(int(r['ID']))\n",
                   &out),
            0)
      << out;
  std::vector<std::string> want;
  std::istringstream rows(out);
  for (int id; rows >> id;) want.push_back(byId[id] + " L1 " + std::to_string(id));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want.size(), 2u) << out;
  EXPECT_EQ(Links(), want);
}

TEST_F(SynchTest, ANodeWithoutProblems) {
  // A check that answers 0: nothing listed, no prompt.
  Sql("Fox", "CREATE TABLE PLAIN (ID INTEGER)");
  CKelCTable plain(&Sys());
  ASSERT_EQ(plain.Check(Path("Fox.FOX.S.PLAIN").get()), 1);
  CKelCmdSynch synch(&Sys());
  QdEmbedQueueInput({"Fix"});
  std::string shown = keltest::Shown([&] { EXPECT_EQ(synch.Synchronize(&plain), 1); });
  EXPECT_EQ(QdEmbedDropInput(), 1u) << "no prompt";
  EXPECT_EQ(shown, "");
  // An empty list: 32/2 and the prompt.
  CKelCTable parts(&Sys());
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
  Sql("Fox", "DELETE FROM PARTS WHERE ID = 2");
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::remove((SchemaDir() + "/items" + ext).c_str());
  CKelCEnv env(&Sys());
  ASSERT_EQ(env.Check(Path("Fox").get()), 1);
  CKelDlgSynch synch(&Sys());
  std::vector<std::string> selections;
  // Items: 0 FOX, 1 FOX, 2 S, 3 ITEMS, 4 PARTS, 5 the row of 2.
  QdEmbedQueueInput({"ID_LBOX_MESSAGE = 0",          // the environment: everything under it
                     "ID_LBOX_MESSAGE = 0 1 2 3 4",  // the row off: its groups off too
                     "ID_BUTT_HLIGHT", "",          // highlighted, then the dialog again
                     "ID_BUTT_SYNCH",               // ITEMS fixed
                     "ID_BUTT_CLOSE"});
  bool closed = false;
  ASSERT_EQ(Sys().BeginOperation(), 1);
  const std::string shown = Normalised(keltest::Shown([&] { closed = synch.Synchronize(Ui().DialogFileId(), &env); }));
  ASSERT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
  EXPECT_TRUE(closed);
  Golden("synch_dialog", shown);
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 0 1 2 3 4 5 (focus)"), std::string::npos) << "the whole group";
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 3 (focus)"), std::string::npos) << "the row's groups off";
  EXPECT_NE(shown.find("ID_LBOX_MESSAGE list = 3\n"), std::string::npos) << "kept after highlighting";
  EXPECT_NE(shown.find(std::string(Sys().Message(32, 3)).substr(1)), std::string::npos);
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(1) + " L1 2", P(2) + " L1 3"}));
}

TEST_F(SynchTest, ASelectionPastTwoHundredFiftyFiveCharactersIsRebuiltFromTheFlags) {
  Sql("Fox", "CREATE TABLE BIG (ID INTEGER)");
  for (int i = 0; i < 120; ++i) Sql("Fox", ("INSERT INTO BIG VALUES (" + std::to_string(i) + ")").c_str());
  MakeLpn("Fox.FOX.S.BIG", "LB", {"ID"});
  const uint32_t holder = Point(9);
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
  EXPECT_GT(std::strlen(synch.SelText()), 200u);
  EXPECT_NE(shown.find(std::string(Sys().Message(32, 1)).substr(1)), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest
