// The find-row and edit-row dialogs: key values typed into the key list,
// the condition built from the given ones; a row's columns edited and the
// row updated, deleted or inserted, with the buttons the cursor allows.
#include "kel/core/dbcsr.h"
#include "kel/ui/rows.h"
#include "tests/kel-ui/cmdfixture.h"

namespace uitest {
namespace {

// Feeds queued input lines to the find-row and edit-row dialogs and checks the answer returned,
// the text shown and the rows left behind. With queues the events and then runs the dialog call,
// so a test writes its whole dialogue beforehand. Cursor hands out a fetched row of PARTS, and Dbf
// reads the table file through Python rather than through the classes under test. The editing test
// commits its operation before it calls Dbf.
class RowsDialogTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function only, so without this
    // check Parts would run on a fixture that is not ready.
    if (HasFatalFailure()) return;
    Parts();
  }
  template <class Body>
  std::string With(const std::vector<std::string>& lines, Body body) {
    QdEmbedQueueInput(lines);
    return Normalised(keltest::Shown(body));
  }
  // A cursor over PARTS standing on its first row.
  std::unique_ptr<CKelDbCsr> Cursor(CKelCTable& node, int update) {
    EXPECT_EQ(node.Check(Path("Fox.FOX.S.PARTS(L1)").get()), 1) << keldbtest::Records(Sys());
    std::unique_ptr<CKelDbCsr> cursor(node.OpenCursor(nullptr, 0, update, nullptr));
    // ASSERT cannot stand in a function that returns a value, so a null cursor is passed back and
    // the caller must assert on it.
    EXPECT_NE(cursor, nullptr) << keldbtest::Records(Sys());
    if (cursor) {
      EXPECT_EQ(cursor->Fetch(1), 1);
    }
    return cursor;
  }
  std::string Dbf() {
    std::string out;
    // dbfread leaves out deleted records, so the output holds the live rows in file order, with
    // the padding of NAME stripped.
    EXPECT_EQ(Python("import dbfread\n"
                     "for r in dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/parts.dbf") + ", encoding='cp1252'):\n"
                     "    print('%s|%s' % (r['ID'], (r['NAME'] or '').rstrip()))\n",
                     &out),
              0)
        << out;
    return out;
  }
};

TEST_F(RowsDialogTest, FindRowBuildsTheConditionOfTheGivenKeys) {
  Sql("Fox", "CREATE TABLE STAFF (SURNAME CHARACTER(10), GIVEN CHARACTER(10), DEPT INTEGER)");
  MakeLpn("Fox.FOX.S.STAFF", "K3", {"SURNAME", "GIVEN", "DEPT"});
  CKelLPN* lpn = Lpn("Fox.FOX.S.STAFF(K3)");
  ASSERT_NE(lpn, nullptr);
  // The second case skips GIVEN: list entry 2 is DEPT, counted from 0, and a key without a value
  // adds no term. O'Brien has 7 characters, so 3 blanks fill the column of 10.
  struct Case {
    std::vector<std::string> events;
    int answer;
    std::string condition;
  } cases[] = {
      {{"ID_BUTT_OK"}, 0, ""},  // no value: OK ends the dialog as cancelled
      {{"ID_EBOX_KVAL = .", "ID_EBOX_KVAL = O'Brien", "ID_LBOX_KEYS = 2", "ID_EBOX_KVAL = 4", "ID_BUTT_OK"},
       1,
       "SURNAME='O''Brien   ' AND DEPT=4.0E0"},  // padded to the column, the key type's literal
      {{"ID_EBOX_KVAL = x", "ID_BUTT_CANCEL"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events.front());
    CKelDlgFindRow find(&Sys());
    int answer = -1;
    const std::string shown = With(c.events, [&] { answer = find.AskKeyValues(lpn, Ui().DialogFileId()); });
    EXPECT_EQ(answer, c.answer) << shown;
    EXPECT_EQ(std::string(find.Buffer2()), c.condition) << shown;
    if (c.events.size() > 2) {
      EXPECT_NE(shown.find("0 \"SURNAME\\t| O'Brien\""), std::string::npos) << "a dot alone is not stored";
      std::string refused = Sys().Message(30, 2);
      if (!refused.empty() && refused[0] == '\n') refused.erase(0, 1);
      EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"" + refused + "\""), std::string::npos)
          << "the refused dot is named in the message line";
      Golden("findrow_dialog", shown);
    }
  }
}

TEST_F(RowsDialogTest, EditRowUpdatesAndDeletesThroughTheCursorAndInserts) {
  ASSERT_EQ(Sys().BeginOperation(), 1);
  int answer = -1;
  std::string shown;
  {
    CKelCTable node(&Sys());
    std::unique_ptr<CKelDbCsr> cursor = Cursor(node, 1);
    ASSERT_NE(cursor, nullptr);
    CKelDlgEditRow edit(&Sys());
    // A non-key column changed: updated without asking about links.
    shown = With({"ID_EBOX_KVAL = bolt9", "ID_BUTT_UPD", "ID_BUTT_CLOSE"}, [&] {
      answer = edit.Edit(Ui().DialogFileId(), &node, cursor.get(), cursor->CurrentRow(), 1, 1, 1);
    });
    EXPECT_EQ(answer, 1) << shown;
    EXPECT_EQ(shown.find("Links:"), std::string::npos) << shown;
    // This fetch moves on to the row with nut. After the delete its ID is set to 12 while NAME
    // keeps its value, so the insert leaves 12|nut at the end of the file.
    ASSERT_EQ(cursor->Fetch(1), 1);
    // Deleted, then its values inserted again as a new row.
    CKelDlgEditRow again(&Sys());
    shown += With({"ID_BUTT_DEL", "ID_BUTT_OK", "ID_LBOX_COLS = 0", "ID_EBOX_KVAL = 12", "ID_BUTT_INSERT",
                   "ID_BUTT_CLOSE"},
                  [&] { answer = again.Edit(Ui().DialogFileId(), &node, cursor.get(), cursor->CurrentRow(), 0, 1, 1); });
    EXPECT_EQ(answer, 2) << shown;
  }
  // The inner block has ended, so cursor and node are destroyed before the commit.
  ASSERT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
  Golden("editrow_dialog", shown);
  EXPECT_EQ(Dbf(), "1|bolt9\n3|washer\n12|nut\n");
}

TEST_F(RowsDialogTest, EditRowOfAReadOnlyCursorOffersInsertOnlyWithTheCapability) {
  CKelCTable node(&Sys());
  std::unique_ptr<CKelDbCsr> cursor = Cursor(node, 0);
  ASSERT_NE(cursor, nullptr);
  for (int insert : {1, 0}) {
    SCOPED_TRACE(insert);
    CKelDlgEditRow edit(&Sys());
    const std::string shown = With({"ID_BUTT_CLOSE"}, [&] {
      EXPECT_EQ(edit.Edit(Ui().DialogFileId(), &node, cursor.get(), cursor->CurrentRow(), 0, 0, insert), 0);
    });
    EXPECT_NE(shown.find("ID_BUTT_DEL button \"Del\" (off)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ID_BUTT_UPD button \"Update\" (off)"), std::string::npos) << shown;
    // Insert must read as off exactly when the last argument is 0: for 1 the text is absent, find
    // gives npos and both sides are true.
    EXPECT_EQ(shown.find("ID_BUTT_INSERT button \"Insert\" (off)") == std::string::npos, insert == 1) << shown;
  }
}

}  // namespace
}  // namespace uitest
