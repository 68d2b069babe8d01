// KELLINKS on the command line: the links of a picked object and of the
// block references containing it, moving through them, restricting them
// to a DO, deleting one or all, moving a link to another row by typed key
// values or with KELROWS; and the links of a row shown from KELROWS.
#include <algorithm>

#include "kel/links/hostobj.h"
#include "kel/links/linkset.h"
#include "kel/ui/links.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/cmdfixture.h"

namespace uitest {
namespace {

// Drives KELLINKS and KELROWS from scripted answers over one small drawing. SetUp links point 0 to
// row 1 through L1 and to "nut" through L2, point 1 to row 1 through L1, and leaves point 2
// without a link, so the drawing starts with three links. A test feeds answers through Cmd or
// Script, checks the captured text with Golden and Shows, and then reads the stored links back
// with Links. The expected counts and positions below all rest on this layout.
class KelLinksTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // asked for here before its tables are used.
    if (HasFatalFailure()) return;
    Parts();
    // L2 is keyed by NAME over the same table as L1, so a restriction to one LPN can be told apart
    // from one to the table.
    MakeLpn("Fox.FOX.S.PARTS", "L2", {"NAME"});
    for (int i = 0; i < 3; ++i) mPoints.push_back(Point(i));
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L2)", {"nut"});
    LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"1"});
    // The current DO is what the Lpn, Table and Schema answers restrict by. With L1 current, Lpn
    // keeps L1 links; a test that needs another level sets it again.
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS(L1)").get()), 1);
  }
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  // A point in block INNER linked to row 2, placed by a reference linked
  // to row 3: the nested pick of the point.
  std::string Nested() {
    // The block record must be in the database and entered in the block table as INNER before the
    // MAKE lines run, since both name the block. An empty string reports failure, which callers
    // must check before using the pick.
    QdDbDatabase* db = QdEmbedDrawing();
    auto* record = new QdDbBlockRecord;
    uint32_t block = 0;
    if (db->addObject(record, db->blockTable(), &block) != kQdOk) return "";
    static_cast<QdDbDictionary*>(db->object(db->blockTable()))->set("INNER", block);
    const uint32_t inner = linkstest::Make("MAKE Point in INNER position=1,1");
    const uint32_t insert = linkstest::Make("MAKE BlockReference block=INNER position=5,5");
    // Different rows for the point and its reference let a test tell from the output whose link is
    // shown.
    LinkTo(inner, "Fox.FOX.S.PARTS(L1)", {"2"});
    LinkTo(insert, "Fox.FOX.S.PARTS(L1)", {"3"});
    // The pick is written from the outside in: the containing reference first, then the point
    // inside it.
    return Handle(insert) + "/" + Handle(inner);
  }
  // Object ids in the order of creation; P(i) turns them into the handles that the commands and
  // Links use.
  std::vector<uint32_t> mPoints;
};

TEST_F(KelLinksTest, APickWithoutLinksEndsTheCommand) {
  const std::string shown = Cmd("KELLINKS", {P(2)});
  EXPECT_TRUE(Shows(shown, 22, 2)) << shown;
  EXPECT_EQ(Sys().IsIdle(), 1);
}

// Point 0 has two links. Prior at position 1 has nowhere to go, the first Next moves to 2, and the
// second Next is stopped there; messages 10 and 11 report the two ends. Message 3 carries the
// position and then the total, here 2 of 2 after Last. The first eXit leaves the links, the second
// the prompt that restricts them.
TEST_F(KelLinksTest, MovingThroughTheLinksStopsAtBothEnds) {
  const std::string shown = Cmd("KELLINKS", {P(0), "All", "Prior", "Next", "Next", "First", "Last", "Browse",
                                             "eXit", "eXit"});
  Golden("kellinks_browse", shown);
  EXPECT_TRUE(Shows(shown, 22, 10)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 11)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 3, KelArgs().Number(2).Number(2))) << shown;
}

// With a schema as the current DO there is neither a table nor an LPN to restrict by, so Table and
// Lpn are refused with messages of their own and the prompt stays. Schema then works and keeps
// both links of point 0, as L1 and L2 lie on a table of that schema.
TEST_F(KelLinksTest, ATablePatternNeedsATable) {
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S").get()), 1);
  const std::string shown = Cmd("KELLINKS", {P(0), "Table", "Lpn", "Schema", "eXit", "eXit"});
  EXPECT_TRUE(Shows(shown, 22, 7)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 9)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 3, KelArgs().Number(1).Number(2))) << "Schema keeps both links";
}

// Of point 0's two links the L2 one drops out, although it is on the same table, which leaves
// position 1 of 1.
TEST_F(KelLinksTest, AnLpnPatternKeepsItsLinksOnly) {
  const std::string shown = Cmd("KELLINKS", {P(0), "Lpn", "Browse", "eXit", "eXit"});
  EXPECT_TRUE(Shows(shown, 22, 3, KelArgs().Number(1).Number(1))) << shown;
  EXPECT_EQ(shown.find("PARTS(L2)"), std::string::npos) << shown;
}

// Deleting at 2 of 2 steps back to 1 of 1, deleting again gives 0 of 0, and the third Del finds no
// current link. Point 1's link was not among the picked ones and stays.
TEST_F(KelLinksTest, DeletingTheLastAndTheOnlyLink) {
  const std::string shown = Cmd("KELLINKS", {P(0), "All", "Last", "Del", "Del", "Del", "eXit", "eXit"});
  Golden("kellinks_delete", shown);
  EXPECT_TRUE(Shows(shown, 22, 3, KelArgs().Number(1).Number(1))) << "the position moved to the new last";
  EXPECT_TRUE(Shows(shown, 22, 3, KelArgs().Number(0).Number(0))) << shown;
  EXPECT_TRUE(Shows(shown, 22, 26)) << "no current link is left to delete";
  EXPECT_EQ(Links(), (std::vector<std::string>{P(1) + " L1 1"}));
}

TEST_F(KelLinksTest, DelAllLeavesALinkWhoseObjectCannotBeChanged) {
  // The first check of the object is refused: that link stays, the other goes.
  const std::string shown = Cmd("KELLINKS", {P(0), "All", "!refuse " + P(0) + " 83 1", "delAll", "eXit", "eXit"});
  Golden("kellinks_delall", shown);
  EXPECT_TRUE(Shows(shown, 22, 30, KelNumber(1))) << shown;
  // Three links at the start less the one of point 0 that could be deleted.
  EXPECT_EQ(Links().size(), 2u);
}

// Neither "." nor 9 becomes the link's key; the second Update with 3 does. Message 33 goes with a
// completed move, as in the other tests that move a link.
TEST_F(KelLinksTest, UpdateMovesTheLinkToTheRowOfTheTypedKey) {
  const std::string shown = Cmd("KELLINKS", {P(1), "All", "Update", ".", "9", "Update", "3", "eXit", "eXit"});
  Golden("kellinks_update", shown);
  EXPECT_TRUE(Shows(shown, 22, 17)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 34)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 33)) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L2 nut", P(1) + " L1 3"}));
}

// The rows command runs inside KELLINKS: the condition "ID = 2" narrows it to one row, and leaving
// it with eXit hands that row to the link.
TEST_F(KelLinksTest, RowsChoosesTheNewRowWithKelrows) {
  const std::string shown = Cmd("KELLINKS", {P(1), "All", "Rows", "Next", "eXit", "Textual", "ID = 2", "eXit",
                                             "eXit", "eXit", "eXit"});
  Golden("kellinks_rows", shown);
  EXPECT_TRUE(Shows(shown, 22, 33)) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L2 nut", P(1) + " L1 2"}));
}

// Row 1 has two links, one from each of points 0 and 1, so two Dels empty the view. The cancel
// must bring both back, and the second linKs puts them in the output again.
TEST_F(KelLinksTest, CancelInTheLinksOfARowRestoresTheDeletedLinks) {
  const std::string shown = Cmd("KELROWS", {"Textual", "ID = 1", "linKs", "Del", "Del", "^C", "linKs", "eXit",
                                            "eXit", "eXit"});
  Golden("kellinks_row_view", shown);
  EXPECT_EQ(Links().size(), 3u) << shown;
}

TEST_F(KelLinksTest, ANestedPickListsThePickedObjectsLinksFirst) {
  const std::string pick = Nested();
  ASSERT_FALSE(pick.empty());
  const std::string shown =
      Cmd("KELLINKS", {pick, "All", "Next", "eXit", "Object", "?", "2", "eXit"});
  Golden("kellinks_nested", shown);
  // The picked point is linked to row 2 and its container to row 3, so the order of these two key
  // lines is the order of the objects.
  const size_t two = shown.find("ID              | 2"), three = shown.find("ID              | 3");
  ASSERT_NE(two, std::string::npos) << shown;
  ASSERT_NE(three, std::string::npos) << shown;
  EXPECT_LT(two, three);
  EXPECT_NE(shown.find("INNER"), std::string::npos) << "the containing reference by its block name";
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The same walk as on the command line ends at link 2, so Del removes the L2 link. The key typed
// next therefore applies to the remaining L1 link, which moves from row 1 to row 3, and OK keeps
// both changes.
TEST_F(KelLinksTest, TheDialogMovesDeletesAndEditsKeys) {
  const std::string shown = Script({"KELLINKS", P(0), "ID_BUTT_PRIOR", "ID_BUTT_NEXT", "ID_BUTT_NEXT", "ID_BUTT_DEL",
                                    "ID_EBOX_KVAL = 3", "ID_BUTT_UPD", "ID_BUTT_OK"});
  Golden("kellinks_dialog", shown);
  EXPECT_TRUE(Shows(shown, 22, 10)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 11)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 29)) << shown;
  EXPECT_TRUE(Shows(shown, 22, 33)) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 3", P(1) + " L1 1"}));
}

// Message 31 shows that the deletion was carried out in the dialog; the three links afterwards
// show that Cancel took it back.
TEST_F(KelLinksTest, TheDialogCancelledKeepsEveryLink) {
  const std::string shown = Script({"KELLINKS", P(0), "ID_BUTT_DELALL", "ID_BUTT_CANCEL"});
  EXPECT_TRUE(Shows(shown, 22, 31)) << shown;
  EXPECT_EQ(Links().size(), 3u) << shown;
}

TEST_F(KelLinksTest, TheDialogListsTheContainersOfANestedPick) {
  const std::string pick = Nested();
  ASSERT_FALSE(pick.empty());
  const std::string shown =
      Script({"KELLINKS", pick, "ID_PLIST_SELENT = 1", "ID_TOGG_SUM = 1",
              "ID_BUTT_OK"});
  Golden("kellinks_dialog_nested", shown);
  // Entry 1 of the list must carry the name of the block whose reference contains the picked
  // point.
  EXPECT_NE(shown.find("1 \"INNER\""), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// In the condition line only the first equals sign separates the control from its value, so the
// condition is "ID = 3". The nested rows dialog must appear in the output, and the link must end
// on row 3.
TEST_F(KelLinksTest, TheDialogChoosesTheNewRowInTheRowsDialog) {
  const std::string shown = Script({"KELLINKS", P(1), "ID_BUTT_ROWS", "ID_BUTT_CLCURS", "ID_EBOX_COND = ID = 3",
                                    "ID_BUTT_OK", "ID_BUTT_OK", "ID_BUTT_OK"});
  Golden("kellinks_dialog_rows", shown);
  EXPECT_NE(shown.find("[kelrows \"Rows\""), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L2 nut", P(1) + " L1 3"})) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(KelLinksTest, HighlightInTheLinksOfARowShowsTheLinkedObjectUntilEnter) {
  const std::string shown = Cmd("KELROWS", {"Textual", "ID = 1", "linKs", "Highlight", "", "Next", "Highlight", "",
                                            "eXit", "eXit", "eXit"});
  Golden("kellinks_highlight", shown);
  for (int i : {0, 1}) {
    // This text is also found inside "unhighlighted". If the highlight were missing, the position
    // would lie two characters past the start of the later line, and the comparison below would
    // fail as it should. A missing prompt gives npos, the largest value, and fails too.
    const size_t on = shown.find("highlighted " + P(i) + "\n");
    const size_t off = shown.find("unhighlighted " + P(i) + "\n");
    ASSERT_NE(on, std::string::npos) << shown;
    ASSERT_NE(off, std::string::npos) << shown;
    EXPECT_LT(shown.find(Sys().Message(22, 21), on), off) << "off only after the answer";
  }
  EXPECT_EQ(Links().size(), 3u);
}

// The links of a row as KELROWS shows them, with a link among the deleted
// ones that is not erased and so cannot be restored.
class RowLinks : public CKelCmdLinks {
 public:
  using CKelCmdLinks::CKelCmdLinks;
  // Enters the id without erasing its link, so the restore on cancel meets a link that is still
  // live.
  void AlsoDeleted(int32_t id) { mDeleted->Add(id); }
};

TEST_F(KelLinksTest, CancelNamesTheDeletedLinksThatCannotBeRestored) {
  int32_t live = -1;
  const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
  // Empty slots and entries whose own id differs from the slot are passed over; what is left is
  // matched by holder and LPN name to find point 0's L2 link.
  for (int32_t id = 0; id < ids->Count(); ++id)
    if (CKelLinkEntry* e = *ids->At(id); e && e->linkId == id && e->holder == mPoints[0] && e->row &&
                                         std::string(e->row->Lpn()->Get(5)) == "L2")
      live = id;
  ASSERT_NE(live, -1);
  auto* set = new CKelLinkSet(&Sys());
  ASSERT_EQ(set->CreateForObject(mPoints[1]), 1);
  // The command object is run directly and not through Cmd, so the test opens and commits the
  // operation itself.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  std::string shown;
  {
    RowLinks links(&Sys());
    ASSERT_EQ(links.InitForSet(set), 1);
    links.AlsoDeleted(live);
    // The answers must be queued before Run, which reads them: Del erases point 1's link and ^C
    // asks for it back.
    QdEmbedQueueInput({"Del", "^C"});
    int32_t answer = 0;
    shown = Normalised(keltest::Shown([&] { answer = links.Run(28, -1, 0); }));
    EXPECT_EQ(answer, kKelActCancel);
  }
  ASSERT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
  Golden("kellinks_restore_failed", shown);
  EXPECT_TRUE(Shows(shown, 22, 29)) << shown;
  // Message 35 reports the link that could not be restored, and it must not stop the restore of
  // the other one.
  EXPECT_TRUE(Shows(shown, 22, 35)) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L2 nut", P(1) + " L1 1"}))
      << "the deleted link is back all the same";
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The texts of the drawing's live attribute definitions (what a display
// attribute shows), sorted.
std::vector<std::string> AttributeTexts() {
  std::vector<std::string> out;
  for (QdDbObject* o : QdEmbedDrawing()->objects()) {
    // The cast gives null for objects that are not entities, and erased definitions are skipped so
    // that replaced texts do not count.
    auto* e = dynamic_cast<QdDbEntity*>(o);
    std::string text;
    if (e && !o->erased() && std::string(o->className()) == "QdDbAttributeDefinition" && e->getString("text", &text))
      out.push_back(text);
  }
  // Sorting frees the expected lists from the order of objects in the drawing; digits come before
  // letters, so "1" precedes "bolt".
  std::sort(out.begin(), out.end());
  return out;
}

// The display attribute made from row 1 shows its NAME and ID, "bolt" and "1". Moving its link to
// row 2 must change both texts to that row's values.
TEST_F(KelLinksTest, UpdateOfADisplayAttributeRefreshesItsTexts) {
  const std::string made = Cmd("KELROWS", {"Textual", "ID = 1", "MDA", "NAME", "ID", "", "3,3", "", "", "eXit", "eXit"});
  ASSERT_EQ(AttributeTexts(), (std::vector<std::string>{"1", "bolt"})) << made;
  uint32_t da = 0;
  for (QdDbObject* o : QdEmbedDrawing()->objects())
    if (!o->erased() && std::string(o->className()) == "QdDbBlockReference") da = o->id();
  ASSERT_NE(da, 0u);
  // The module's drawing reactor enters a new block and its reference in
  // the block hierarchy; this fixture runs without it.
  ASSERT_NE(DSys().FindOrAddRecord(KelInsertedBlockId(QdObjectById(da))), nullptr);
  // The reference is added after the record of its block has been found or made.
  ASSERT_EQ(DSys().AddReference(QdObjectById(da)), 1);
  const std::string shown = Cmd("KELLINKS", {Handle(da), "All", "Update", "2", "eXit", "eXit"});
  Golden("kellinks_update_da", shown);
  EXPECT_TRUE(Shows(shown, 22, 33)) << shown;
  EXPECT_EQ(AttributeTexts(), (std::vector<std::string>{"2", "nut"})) << shown;
  EXPECT_EQ(shown.find("Error:"), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(KelLinksTest, CancelInTheDialogOfARowsLinksRestoresTheDeletedLinks) {
  const std::string shown = Script({"KELROWS", "ID_EBOX_COND = ID = 1", "ID_BUTT_LINKS", "ID_BUTT_DEL", "ID_BUTT_DEL",
                                    "ID_BUTT_CANCEL", "ID_BUTT_OK"});
  Golden("kellinks_dialog_row_cancel", shown);
  EXPECT_TRUE(Shows(shown, 22, 29)) << shown;
  // The total of 0 proves that the Dels took effect, so the three links found below are there
  // because of Cancel.
  EXPECT_NE(shown.find("ID_TEXT_LTOTAL text \"0\""), std::string::npos) << "both links were deleted";
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L2 nut", P(1) + " L1 1"})) << shown;
}

}  // namespace
}  // namespace uitest
