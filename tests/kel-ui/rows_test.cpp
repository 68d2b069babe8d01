// KELROWS on the command line: reading the DO, opening cursors by a typed
// condition or by key values, moving through the rows, the cursor modes,
// editing, inserting and deleting rows, links and display attributes of
// the current row, picking a linked object, and every way out.
#include <sstream>

#include "tests/kel-ui/probe.h"
#include "kel/ui/rows.h"
#include "tests/kel-ui/cmdfixture.h"

namespace uitest {
namespace {

// Drives KELROWS with scripted answers, at the command line and in the later tests through dialog
// tiles, and checks the outcome from several sides: the text shown, the links in the drawing and
// the table file itself. SetUp prepares the PARTS table, four points and the current DO. Answers
// are used up in the order the command asks, so one too many or too few shifts those after it.
// Shows and Times look for a message by its two numbers, with the arguments it was formatted with
// where it has some.
class RowsTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    // A fatal assertion in the base set-up returns from that function only, so the failure has to
    // be asked for here before tables and points are built on it.
    if (HasFatalFailure()) return;
    Parts();
    for (int i = 0; i < 4; ++i) mPoints.push_back(Point(i));
    // The command starts from the current DO. With a full path down to the LPN the tests can open
    // a cursor at once, without choosing a table first.
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS(L1)").get()), 1);
  }
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  std::string Rows(const std::vector<std::string>& lines) { return Cmd("KELROWS", lines); }
  // The rows of PARTS as python3-dbfread reads them: "ID|NAME" lines, a
  // NULL as "None", deleted records left out.
  std::string Dbf() {
    // Reads the file from outside the SQL session, so a change that never reached the disk would
    // be noticed. Names are stripped on the right because character fields are padded with blanks.
    std::string out;
    EXPECT_EQ(Python("import dbfread\n"
                     "for r in dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/parts.dbf") + ", encoding='cp1252'):\n"
                     "    n = r['NAME']\n"
                     "    print('%s|%s' % (r['ID'], n.rstrip() if n is not None else None))\n",
                     &out),
              0)
        << out;
    return out;
  }
  // Filled in SetUp; P(i) gives the handle of one of them as text, which serves both as a typed
  // pick and as the start of a line from Links.
  std::vector<uint32_t> mPoints;
};

TEST_F(RowsTest, ASchemaLevelDoRefusesEveryTableAction) {
  // Ends at the schema, so there is no table to work on. The four actions before eXit each leave
  // message 24/4 and ask nothing further, which is why no answers for them are queued.
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S").get()), 1);
  const std::string shown = Rows({"Textual", "Keys", "Cursor-state", "Insert", "eXit"});
  Golden("rows_schema_level", shown);
  EXPECT_EQ(Times(shown, 24, 4), 4u) << shown;
}

TEST_F(RowsTest, AnEnvironmentWithoutSessionIsNamed) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  MakeLpn("Tx1...T", "LT", {"A"});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1...T(LT)").get()), 1);
  // The LPN and the current DO are set while Tx1 is in session, and the session is ended only
  // afterwards. The temporary ProbeCmd is there just to reach MakeNode; the node it returns
  // belongs to the caller.
  std::unique_ptr<CKelCRoot> env(ProbeCmd(&Sys()).MakeNode(Path("Tx1").get(), 1));
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(env->Disconnect(), 1);
  const std::string shown = Rows({"Textual", "eXit"});
  EXPECT_TRUE(Shows(shown, 24, 27, KelText("TX1"))) << shown;
}

TEST_F(RowsTest, BrowsingABlankConditionAndRunningOffTheEnd) {
  // The blank condition opens all three rows. The cursor starts on row 1, two Nexts reach row 3
  // and the third runs off the end, message 18/23. First is then refused with 24/7, and ID = 9
  // finds no row, 24/31.
  const std::string shown = Rows({"Textual", "   ", "Next", "Next", "Next", "First", "Browse", "eXit", "Textual",
                                  "ID = 9", "eXit"});
  Golden("rows_browse_readonly", shown);
  EXPECT_TRUE(Shows(shown, 18, 23)) << shown;
  EXPECT_TRUE(Shows(shown, 24, 7)) << "a read-only cursor does not scroll";
  EXPECT_TRUE(Shows(shown, 24, 31)) << shown;
  EXPECT_NE(shown.find("washer"), std::string::npos);
}

TEST_F(RowsTest, AScrollableCursorMovesEveryWay) {
  // Last goes to row 3, Prior to 2 and First to 1, so the second Prior steps before the start and
  // leaves 18/22.
  const std::string shown = Rows({"Cursor-state", "Scrollable", "Textual", "", "Last", "Prior", "First", "Prior",
                                  "Browse", "eXit", "eXit"});
  Golden("rows_browse_scrollable", shown);
  EXPECT_FALSE(Shows(shown, 24, 7)) << shown;
  EXPECT_TRUE(Shows(shown, 18, 22)) << "no row before the first";
}

TEST_F(RowsTest, ModesTheEnvironmentLacksAreRefusedAndAnUpdatableModeFallsBack) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  MakeLpn("Tx1...T", "LT", {"A"});
  // Updatable chosen on the FoxPro table, then the DO moves to Tx1, which
  // cannot update: the cursor opened there is read-only.
  const std::string shown = Rows({"Cursor-state", "Updatable", "Settings", "Environment", "TX1", "Table", "T",
                                  "eXit", "Cursor-state", "Scrollable", "Updatable", "Read-only", "Textual", "",
                                  "Update", "Del", "eXit", "eXit"});
  Golden("rows_modes_refused", shown);
  EXPECT_TRUE(Shows(shown, 18, 48)) << shown;
  EXPECT_TRUE(Shows(shown, 24, 32)) << shown;
  // The same message that Update and Del leave on a read-only cursor in the next test, which shows
  // what the fallback opened.
  EXPECT_TRUE(Shows(shown, 24, 9)) << shown;
}

// No Cursor-state is chosen here, so the test also fixes read-only as the mode a run starts with.
// Both refusals are counted, and the file must be unchanged.
TEST_F(RowsTest, UpdateAndDelOnAReadOnlyCursorAreRefused) {
  const std::string shown = Rows({"Textual", "ID = 2", "Update", "Del", "eXit", "eXit"});
  EXPECT_EQ(Times(shown, 24, 9), 2u) << shown;
  EXPECT_EQ(Dbf(), "1|bolt\n2|nut\n3|washer\n");
}

TEST_F(RowsTest, MlinkRefusesANullKeyWithoutAskingForObjects) {
  Sql("Fox", "INSERT INTO PARTS VALUES (NULL, 'loose')");
  const std::string shown = Rows({"Textual", "ID IS NULL", "Mlink", "eXit", "eXit"});
  EXPECT_TRUE(Shows(shown, 24, 11)) << shown;
  // No object is queued either. If the command did ask, it would take eXit as the answer and the
  // rest of the script would shift.
  EXPECT_EQ(shown.find("Select objects"), std::string::npos) << shown;
  EXPECT_TRUE(Links().empty());
}

// P(0) holds a link to row 1 before the command runs, so of the two objects picked one is new and
// one is counted as linked already. The list of links must not show P(0) twice.
TEST_F(RowsTest, MlinkCountsTheObjectsLinkedAlready) {
  LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
  const std::string shown = Rows({"Textual", "ID = 1", "Mlink", P(0), P(1), "", "eXit", "eXit"});
  Golden("rows_mlink", shown);
  EXPECT_TRUE(Shows(shown, 24, 12, KelArgs().Number(1).Number(1))) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(1) + " L1 1"}));
}

TEST_F(RowsTest, MlinkAfterAPickFirstSelectionAsksTheUser) {
  // Goes through Script and not Rows, because the selection has to be made before KELROWS starts.
  // P(2) is selected that way and P(3) is picked at the prompt; only P(3) may end up linked.
  const std::string shown = Script({"SETVAR CMDDIA 0", "SETVAR PICKFIRST 1", "SELECT", P(2), "", "KELROWS",
                                    "Textual", "ID = 3", "Mlink", P(3), "", "eXit", "eXit", "SETVAR CMDDIA 1"});
  EXPECT_EQ(Links(), (std::vector<std::string>{P(3) + " L1 3"})) << shown;
}

TEST_F(RowsTest, SelectAndUnselectTheLinkedObjects) {
  LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"2"});
  // Row 1 has no linked object, so its Select finds nothing. Row 2 has one, which is selected,
  // taken out and selected again, so that the selection is not empty when eXit hands it over.
  const std::string shown = Rows({"Textual", "", "UNselect", "Select", "Next", "Select", "UNselect", "Select",
                                  "eXit", "eXit"});
  Golden("rows_select", shown);
  EXPECT_TRUE(Shows(shown, 24, 22)) << shown;
  EXPECT_TRUE(Shows(shown, 24, 8)) << "row 1 has no linked objects";
  EXPECT_TRUE(Shows(shown, 24, 5, KelNumber(1))) << shown;
  EXPECT_NE(shown.find("pick-first: " + P(1)), std::string::npos) << "eXit hands the selection over";
}

TEST_F(RowsTest, ExitWithAnEmptySelectionLeavesTheHostSelection) {
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELROWS", "Textual", "", "eXit", "eXit",
                                    "SETVAR CMDDIA 1"});
  EXPECT_EQ(shown.find("pick-first: #"), std::string::npos) << shown;
}

// The key of row 1 goes from 1 to 7 with the answer U, and its link follows to 7. The key of row 2
// goes from 2 to 8 with E, and its link is erased. Next still reaches row 2 although 7 no longer
// meets ID < 3.
TEST_F(RowsTest, AKeyChangeOfTwoColumnsMovesOrErasesTheLinks) {
  LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
  LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"2"});
  const std::string shown = Rows({"Cursor-state", "Updatable", "Textual", "ID < 3", "Update", "7", "bolt7", "U",
                                  "Next", "Update", "8", "nut8", "E", "eXit", "eXit"});
  Golden("rows_key_change", shown);
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 7"}));
  EXPECT_EQ(Dbf(), "7|bolt7\n8|nut8\n3|washer\n");
}

// At the column prompts an empty answer keeps the value, "." stores NULL and ".." stores a single
// dot. The ID is kept in both updates and just the name changes.
TEST_F(RowsTest, DotsStoreNullAndADot) {
  const std::string shown = Rows({"Cursor-state", "Updatable", "Textual", "ID = 2", "Update", "", ".", "Next",
                                  "eXit", "Textual", "ID = 3", "Update", "", "..", "eXit", "eXit"});
  EXPECT_TRUE(Shows(shown, 18, 46)) << shown;
  // The file holds a blank for the NULL; that it is NULL the table says.
  EXPECT_EQ(Dbf(), "1|bolt\n2|\n3|.\n");
  const std::string nulls = Rows({"Textual", "NAME IS NULL", "Next", "eXit", "eXit"});
  // Row 2 must be found by IS NULL and row 3, which holds a real dot, must not be. The blanks are
  // the padding of the column name in the row display.
  EXPECT_NE(nulls.find("ID              | 2"), std::string::npos) << nulls;
  EXPECT_EQ(nulls.find("ID              | 3"), std::string::npos) << nulls;
}

TEST_F(RowsTest, InsertFromATemplateAndFromTheCurrentRow) {
  // The first Insert has no cursor open and asks for values from nothing. The second stands on row
  // 1, where an empty answer takes over the name, so the new row is 5|bolt.
  const std::string shown = Rows({"Insert", "4", "screw", "Textual", "ID = 1", "Insert", "5", "", "eXit", "eXit"});
  Golden("rows_insert", shown);
  EXPECT_EQ(Dbf(), "1|bolt\n2|nut\n3|washer\n4|screw\n5|bolt\n");
}

// ID > 1 gives rows 2 and 3, and Next moves to 3 before it is deleted. The link to that row has to
// go with it, and a further Next finds nothing, 18/23.
TEST_F(RowsTest, DeletingTheLastRowLeavesNoCurrentRow) {
  LinkTo(mPoints[2], "Fox.FOX.S.PARTS(L1)", {"3"});
  const std::string shown = Rows({"Cursor-state", "Updatable", "Textual", "ID > 1", "Next", "Del", "Yes", "Next",
                                  "eXit", "eXit"});
  Golden("rows_delete_last", shown);
  EXPECT_TRUE(Shows(shown, 18, 23)) << shown;
  EXPECT_TRUE(Links().empty());
  EXPECT_EQ(Dbf(), "1|bolt\n2|nut\n");
}

TEST_F(RowsTest, KeysAskTheKeyValuesOfTheLpn) {
  // A key of a text column with a quote in it finds exactly its row.
  Sql("Fox", "CREATE TABLE STAFF (SURNAME CHARACTER(10), GIVEN CHARACTER(10), DEPT INTEGER)");
  // A quote inside an SQL text is written twice, while the user types O'Brien with one. The
  // command has to double it when it builds its condition.
  for (const char* row : {"('O''Brien', 'Pat', 1)", "('O''Brien', 'Kim', 2)", "('Smith', 'Pat', 1)"})
    Sql("Fox", (std::string("INSERT INTO STAFF VALUES ") + row).c_str());
  MakeLpn("Fox.FOX.S.STAFF", "K3", {"SURNAME", "GIVEN", "DEPT"});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.STAFF(K3)").get()), 1);
  // Three empty answers give no condition and so no cursor, 30/2. In the second round "." is
  // refused, O'Brien answers the same question again, and with DEPT 1 just the Pat row fits. The
  // third round leaves DEPT out and finds Kim.
  const std::string shown =
      Rows({"Keys", "", "", "",                              // no value: no cursor
            "Keys", ".", "O'Brien", "", "1", "Browse", "eXit",  // "." asked again; two of three given
            "Keys", "O'Brien", "Kim", "", "Next", "eXit", "eXit"});
  Golden("rows_keys", shown);
  EXPECT_TRUE(Shows(shown, 30, 2)) << shown;
  EXPECT_NE(shown.find("Pat"), std::string::npos);
  EXPECT_EQ(shown.find("Smith"), std::string::npos) << "only the given key columns are compared";
}

TEST_F(RowsTest, PickingAnObjectWithoutLinksAndOneOfAnotherTable) {
  Sql("Fox", "CREATE TABLE TOOLS (CODE INTEGER, LABEL CHARACTER(10))");
  Sql("Fox", "INSERT INTO TOOLS VALUES (41, 'hammer')");
  Sql("Fox", "INSERT INTO TOOLS VALUES (42, 'saw')");
  MakeLpn("Fox.FOX.S.TOOLS", "LT", {"CODE"});
  LinkTo(mPoints[3], "Fox.FOX.S.TOOLS(LT)", {"42"});
  // P(0) has no link, so the command reports 24/2 and asks again. P(3) then leads to row 42 of
  // TOOLS; the hammer row is there to show that the link's key is used and not simply the first
  // row.
  const std::string shown = Rows({P(0), P(3), "eXit", "eXit"});
  Golden("rows_pick", shown);
  EXPECT_TRUE(Shows(shown, 24, 2)) << shown;
  EXPECT_NE(shown.find("saw"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("hammer"), std::string::npos) << shown;
  // Component 4 is the table. The current DO has moved from PARTS to the table of the picked
  // object and stays there after the command ends.
  EXPECT_STREQ(Sys().CurrentDO()->Get(4), "TOOLS");
}

TEST_F(RowsTest, CancelAnywhereEndsWith76AndUndoesTheLinksOfTheRun) {
  // The first three cases cancel at different depths after Mlink has made a link, which must then
  // be undone. The last two cancel inside a submenu before any link exists.
  const std::vector<std::vector<std::string>> cases = {
      {"Textual", "ID = 1", "Mlink", P(0), "", "^C"},
      {"Textual", "ID = 1", "Mlink", P(0), "", "Update", "^C"},
      {"Textual", "ID = 1", "Mlink", P(0), "", "MDA", "^C"},
      {"Settings", "^C"},
      {"Cursor-state", "^C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.back() + " after " + c[c.size() - 2]);
    const std::string shown = Rows(c);
    EXPECT_EQ(Sys().IsIdle(), 1);
    EXPECT_TRUE(Links().empty()) << shown;
  }
  // The same has to hold once the drawing is opened again, so an undone link must not have been
  // left in it.
  ASSERT_EQ(Reopen(), 1);
  EXPECT_TRUE(Links().empty());
}

TEST_F(RowsTest, MakeDaOnTheCommandLine) {
  Sql("Fox", "INSERT INTO PARTS VALUES (4, NULL)");
  // The first MDA chooses no column and makes nothing. The other three are placed by Align, by Fit
  // and by a plain point, which accounts for the three links expected below. NAME is NULL in row
  // 4, so its text must come out empty.
  const std::string shown = Rows({"Textual", "ID = 4", "MDA", "",  // no column: 31/1
                                  "MDA", "NAME", "ID", "NOPE", "", "Align", "1,1", "5,1",
                                  "MDA", "ID", "", "Fit", "0,0", "4,0", "2",
                                  "MDA", "ID", "", "3,3", "", "",  // a point: Left, the defaults kept
                                  "eXit", "eXit"});
  Golden("rows_make_da", shown);
  EXPECT_TRUE(Shows(shown, 31, 1)) << shown;
  EXPECT_TRUE(Shows(shown, 31, 7)) << shown;
  const std::vector<std::string> links = Links();
  ASSERT_EQ(links.size(), 3u) << shown;
  // The three blocks: one attribute definition per chosen column with the
  // alignment pair, height, rotation and style of each placement.
  std::string defs = Script({"LIST"});
  for (QdDbObject* o : QdEmbedDrawing()->objects()) {
    auto* e = dynamic_cast<QdDbEntity*>(o);
    // Erased objects stay in the drawing's object list and have to be skipped. A property is
    // written only if the object has it, so the text shows which ones are set as well as their
    // values.
    if (!e || o->erased() || std::string(o->className()) != "QdDbAttributeDefinition") continue;
    defs += "#" + QdHandleText(o->handle());
    for (const char* key : {"text", "style"}) {
      std::string v;
      if (e->getString(key, &v)) defs += std::string(" ") + key + "=" + v;
    }
    for (const char* key : {"horizontal", "vertical"}) {
      int64_t v = 0;
      if (e->getInt(key, &v)) defs += std::string(" ") + key + "=" + std::to_string(v);
    }
    for (const char* key : {"height", "rotation"}) {
      double v = 0;
      if (e->getReal(key, &v)) defs += std::string(" ") + key + "=" + std::to_string(v);
    }
    defs += "\n";
  }
  Golden("rows_make_da_list", defs);
  EXPECT_EQ(defs.find("text=. "), std::string::npos) << "a NULL value is an empty text";
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(RowsTest, TheDialogBrowsesAConditionAndRunsOffTheEnd) {
  // The first " = " parts the tile from its value and the rest is the condition, so "ID_EBOX_COND
  // = ID = 9" types ID = 9. The first cursor is closed before the second condition is entered.
  const std::string shown = Script({"KELROWS", "ID_EBOX_COND = ID > 1", "ID_BUTT_NEXT", "ID_BUTT_NEXT",
                                    "ID_BUTT_CLCURS", "ID_EBOX_COND = ID = 9", "ID_BUTT_OK"});
  Golden("rows_dialog_browse", shown);
  EXPECT_TRUE(Shows(shown, 18, 23)) << shown;
  EXPECT_TRUE(Shows(shown, 24, 31)) << shown;
  EXPECT_NE(shown.find("\"NAME\\t| washer\""), std::string::npos) << shown;
}

TEST_F(RowsTest, TheDialogReopensAfterMlinkWithItsMessage) {
  // The dialog has to make way while the user picks P(0) on the screen. The message about the
  // links made is shown in the dialog that opens afterwards, so it must outlive the first one.
  const std::string shown = Script({"KELROWS", "ID_EBOX_COND = ID = 2", "ID_BUTT_MLINK", P(0), "", "ID_BUTT_OK"});
  Golden("rows_dialog_mlink", shown);
  EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"1 links were made\""), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 2"}));
}

TEST_F(RowsTest, TheDialogFollowsAPickedObjectToAnotherTable) {
  Sql("Fox", "CREATE TABLE TOOLS (CODE INTEGER, LABEL CHARACTER(10))");
  Sql("Fox", "INSERT INTO TOOLS VALUES (42, 'saw')");
  MakeLpn("Fox.FOX.S.TOOLS", "LT", {"CODE"});
  LinkTo(mPoints[3], "Fox.FOX.S.TOOLS(LT)", {"42"});
  // No condition is given: the picked object alone leads to the table and the row, just as at the
  // command line.
  const std::string shown = Script({"KELROWS", "ID_BUTT_GRAPH", P(3), "ID_BUTT_OK"});
  Golden("rows_dialog_pick", shown);
  EXPECT_NE(shown.find("\"LABEL\\t| saw\""), std::string::npos) << shown;
  EXPECT_STREQ(Sys().CurrentDO()->Get(4), "TOOLS");
}

TEST_F(RowsTest, TheDialogDeletesTheLastRowInTheEditDialog) {
  // The updatable mode is switched on before the condition opens the cursor, since a read-only one
  // would refuse the delete.
  const std::string shown = Script({"KELROWS", "ID_RBUT_UPD = 1", "ID_EBOX_COND = ID = 3", "ID_BUTT_EDIT",
                                    "ID_BUTT_DEL", "ID_BUTT_OK", "ID_BUTT_CLOSE", "ID_BUTT_OK"});
  Golden("rows_dialog_edit", shown);
  EXPECT_TRUE(Shows(shown, 18, 23)) << shown;
  EXPECT_EQ(Dbf(), "1|bolt\n2|nut\n");
}

TEST_F(RowsTest, ChoosingARowInTheDialogKeepsTheDoAndOffersNoUpdatableMode) {
  CKelDlgRows rows(&Sys());
  CKelKeyBuf* chosen = nullptr;
  // ID > 1 starts on row 2 and Next moves to row 3 before OK takes it.
  QdEmbedQueueInput({"ID_BUTT_NEXT", "ID_BUTT_OK"});
  const std::string shown = keltest::Shown(
      [&] { chosen = rows.ChooseRow(Path("Fox.FOX.S.PARTS(L1)").get(), "ID > 1", Ui().DialogFileId()); });
  // The caller owns the key buffer, so it is handed to a unique_ptr before the first assertion
  // that could leave the test.
  std::unique_ptr<CKelKeyBuf> owned(chosen);
  Golden("rows_dialog_choose", Normalised(shown));
  ASSERT_NE(owned, nullptr) << shown;
  EXPECT_NE(shown.find("ID_RBUT_UPD radio \"Upd\" = 0 (off)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_PLIST_ENV popup = 0 (off)"), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(RowsTest, TheDialogMakesADisplayAttributeInTheMakeDaDialog) {
  // The first OK comes with no column chosen and is refused, with the dialog kept open. All
  // columns are then added and the first taken out again, which leaves one. Align needs two
  // points, 1,1 and 4,1, and derives the height from them, so that field is off.
  const std::string shown =
      Script({"KELROWS", "ID_EBOX_COND = ID = 2", "ID_BUTT_MDA", "ID_BUTT_OK", "ID_BUTT_INSALL", "ID_LBOX_DACOL = 0",
              "ID_BUTT_REMONE", "ID_PLIST_JUST = 3", "ID_BUTT_OK", "1,1", "4,1", "ID_BUTT_OK"});
  Golden("rows_dialog_make_da", shown);
  EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"No column is chosen\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"1 links were made\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_EBOX_HEIGHT edit = \"2.5000\" (off)"), std::string::npos) << "Align takes no height";
  ASSERT_EQ(Links().size(), 1u);
  // The linked object is made during the run and its handle is not known beforehand, so the
  // comparison starts at the blank behind it.
  EXPECT_EQ(Links()[0].substr(Links()[0].find(' ')), " L1 2");
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// A vertical style rules out the top and bottom justifications. TL is therefore refused at both
// the first prompt and the Justify prompt, and the next answer in the script goes to the repeated
// question.
TEST_F(RowsTest, ARestrictedStyleOffersNoTopOrBottomJustifications) {
  QdDbDatabase* db = QdEmbedDrawing();
  auto* style = new QdDbTextStyleRecord;
  style->vertical = true;
  uint32_t id = 0;
  ASSERT_EQ(db->addObject(style, db->textStyleTable(), &id), kQdOk);
  // Adding the record gives it an id only; the entry in the style table makes it reachable by the
  // name typed below.
  static_cast<QdDbDictionary*>(db->object(db->textStyleTable()))->set("UPRIGHT", id);
  const std::string shown = Rows({"Textual", "ID = 1", "MDA", "NAME", "", "Style", "?", "", "UPRIGHT", "TL",
                                  "Justify", "TL", "Middle", "2,2", "", "", "eXit", "eXit"});
  Golden("rows_make_da_restricted", shown);
  EXPECT_NE(shown.find("Justify/Style/Align/Fit/Center/Middle/Right <Justify>: TL"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Align/Fit/Center/Middle/Right <Align>: TL"), std::string::npos) << shown;
  EXPECT_TRUE(Shows(shown, 24, 21, KelNumber(1))) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(RowsTest, TheDialogWithoutAnEnvironmentInSessionDisablesItsLists) {
  // Ends the Fox session after SetUp has already set the current DO on it, so the dialog opens on
  // a path whose environment is not connected.
  std::unique_ptr<CKelCRoot> env(ProbeCmd(&Sys()).MakeNode(Path("Fox").get(), 1));
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(env->Disconnect(), 1);
  const std::string shown = Script({"KELROWS", "ID_BUTT_OK"});
  Golden("rows_dialog_no_environment", shown);
  EXPECT_TRUE(Shows(shown, 24, 28)) << shown;
  for (const char* key : {"ID_PLIST_ENV", "ID_PLIST_CAT", "ID_PLIST_SCH", "ID_PLIST_TBL", "ID_PLIST_LPN"}) {
    const size_t at = shown.find(std::string(key) + " popup");
    ASSERT_NE(at, std::string::npos) << key << "\n" << shown;
    // Searches only the line of this one tile; an "(off)" that belongs to another tile must not
    // count.
    EXPECT_NE(shown.substr(at, shown.find('\n', at) - at).find("(off)"), std::string::npos) << key << "\n" << shown;
  }
}

}  // namespace
}  // namespace uitest
