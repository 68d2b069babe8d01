// The operations the commands share: choosing a DO on the command line,
// the DO popup lists, the dot escape, listing a cursor's rows, and rows
// that drawing objects are linked to: deleting them, changing their keys,
// moving a displayable-attribute link to a changed row.
#include "kel/core/dbcsr.h"
#include "kel/ui/dialogs.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

using keldbtest::Col;

// Fixture for the shared-command tests. With feeds typed answers to a piece of command code and
// returns what it printed, CursorAt opens a cursor standing on a chosen PARTS row, and LpnNode
// supplies the checked node that the delete and key-change calls take beside that cursor.
class SharedTest : public UiTest {
 protected:
  // The answers are queued before the body runs, because the prompts inside it read from that
  // queue in order. An empty list suits a body that should ask nothing. The captured output is
  // normalised so that it can be compared with a golden text.
  template <class Body>
  std::string With(const std::vector<std::string>& lines, Body body) {
    QdEmbedQueueInput(lines);
    return Normalised(keltest::Shown(body));
  }
  // An open cursor over PARTS on the row with ID `id`.
  std::unique_ptr<CKelDbCsr> CursorAt(int32_t id, int scroll = 0, int update = 1) {
    // Walks the open query forward until the first column reads as `id` and returns the cursor
    // still standing there, owned by the caller. The defaults give a forward, updatable cursor;
    // passing 0 for `update` is enough where a test just checks that a row exists.
    CKelCTable node(&Sys());
    EXPECT_EQ(node.Check(Path("Fox.FOX.S.PARTS").get()), 1);
    std::unique_ptr<CKelDbCsr> cursor(node.OpenQuery(nullptr, scroll, update, nullptr));
    EXPECT_NE(cursor, nullptr) << keldbtest::Records(Sys());
    while (cursor && cursor->Fetch(1) == 1) {
      int32_t v = 0;
      // A row whose first column cannot be read as a long is skipped, since the result of GetLong
      // is tested together with the value.
      if (cursor->CurrentRow()->GetLong(0, &v) == 1 && v == id) return cursor;
    }
    // ADD_FAILURE records the failure but does not end the test, so the caller gets null and goes
    // on running.
    ADD_FAILURE() << "no row " << id;
    return nullptr;
  }
  // The table node of the LPN, checked.
  std::unique_ptr<CKelCTable> LpnNode() {
    auto node = std::make_unique<CKelCTable>(&Sys());
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. The node comes back even when a check failed.
    EXPECT_EQ(node->Check(Path("Fox.FOX.S.PARTS(L1)").get()), 1) << keldbtest::Records(Sys());
    EXPECT_EQ(node->GetAttr() & kKelAttrLinked, kKelAttrLinked);
    return node;
  }
};

class ChooseDoTest : public SharedTest {
 protected:
  void SetUp() override {
    // The names stand out of order (Tx2, Fox, Tx1) so that a sorted candidate list differs from
    // the order of the file. The text is assigned before the base SetUp runs, so that the set-up
    // can make use of it.
    mIniExtra = "[ENVIRONMENTS]\nTx2=two\nFox=the FoxPro tables\nTx1=one\n";
    SharedTest::SetUp();
  }
};

// The prompt gets three answers in one call: "?" for the list, "Nope" which matches no candidate,
// and "tx1" which is accepted and stored in upper case. The return value tells a new choice (1)
// from an unchanged DO (0).
TEST_F(ChooseDoTest, ChooseDoListsTheCandidatesSortedKeepsTheDoOnEnterAndRefusesOtherNames) {
  // Commands other than KELADMIN list the environments with a session.
  for (const char* env : {"Tx2", "Fox", "Tx1"}) ASSERT_NE(Connect(env), nullptr);
  ProbeCmd cmd(&Sys());
  const std::string header = Sys().Message(18, 15), level = Sys().Message(18, 4);
  // Starts at -1, a value the checks below do not accept, so a body that did not run cannot pass
  // for a result.
  int chosen = -1;
  std::string shown = With({"?", "Nope", "tx1"}, [&] {
    chosen = cmd.ChooseDo(Sys().CurrentDO(), 1, header.c_str(), level.c_str());
  });
  EXPECT_EQ(chosen, 1);
  EXPECT_STREQ(Sys().CurrentDO()->Get(1), "TX1");
  shown += With({""}, [&] { chosen = cmd.ChooseDo(Sys().CurrentDO(), 1, header.c_str(), level.c_str()); });
  EXPECT_EQ(chosen, 0);
  EXPECT_STREQ(Sys().CurrentDO()->Get(1), "TX1") << "an empty answer keeps the DO";
  // A class other than KELADMIN and KELROWS has no LPN candidates.
  EXPECT_EQ(cmd.ChooseDo(Sys().CurrentDO(), 5, nullptr, "lpn"), 0);
  Golden("choose_do", shown);
}

// Without a list the call reports message 18/3 and returns 0 before reading an answer. With one,
// the unclosed quote in the first answer cannot be parsed, which gives message 18/33 and a second
// prompt; "fox" then matches the entry "Fox" whatever its case.
TEST_F(SharedTest, ChooseFromListRefusesWhatCannotBeParsedAndNeedsAList) {
  ProbeCmd cmd(&Sys());
  CKelPath path(&Sys());
  std::string shown = With({}, [&] { EXPECT_EQ(cmd.ChooseFromList(nullptr, "p: ", nullptr, 1, &path, 1), 0); });
  EXPECT_NE(shown.find(Sys().Message(18, 3)), std::string::npos);
  auto list = std::make_unique<CKelList>(&Sys(), 10);
  // release() gives up the unique_ptr's hold on the path, so from here on the list is what holds
  // it.
  list->Append(Path("Fox").release());
  shown = With({"a.\"b", "fox"}, [&] { EXPECT_EQ(cmd.ChooseFromList(nullptr, "p: ", list.get(), 1, &path, 1), 1); });
  EXPECT_NE(shown.find(Sys().Message(18, 33)), std::string::npos) << shown;
  EXPECT_STREQ(path.Get(1), "FOX");
}

// Drives the five popup lists (environment, catalog, schema, table, LPN) with a series of picks
// and checks the path they leave. Two tables carrying L2 and L3 are needed to see that a pick at
// the lowest level replaces the table above it.
TEST_F(SharedTest, DoPopupListsFollowThePicks) {
  Parts();
  Sql("Fox", "CREATE TABLE ITEMS (ID INTEGER)");
  MakeLpn("Fox.FOX.S.PARTS", "L2", {"ID"});
  MakeLpn("Fox.FOX.S.ITEMS", "L3", {"ID"});
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitSelect), 1);
  CKelPath path(&Sys());
  cmd.SetWildcards(&path, 0);
  // The known paths reach down to level 5 and are sorted before the lists are filled. The same
  // list goes to FillDoLists and to OnDoListPick, so a picked index refers to the same order in
  // both.
  std::unique_ptr<CKelList> known(Mgr().ListDoPaths(&path, 5));
  ASSERT_NE(known, nullptr);
  known->Sort();
  cmd.FillDoLists(&path, known.get(), 1, 1);
  cmd.BindTiles(cmd.Dialog(), kKelDlgBitSelect);
  // Each pick goes through the list's own handler.
  int level = 0;
  cmd.mReply = [&](int32_t code) {
    // This relies on the five list actions having consecutive codes in level order: the
    // environment list gives 1 and the LPN list gives 4 + 1 = 5. Other actions, such as the cancel
    // button, pass through unchanged.
    if (code >= kKelActEnvList && code <= kKelActLpnList) {
      int32_t item = 0;
      // The last recorded value is the index picked in the list; `item` stays 0 if nothing could
      // be parsed from it.
      KelParseIndex(cmd.mValues.back().c_str(), &item);
      cmd.OnDoListPick(&path, known.get(), code - kKelActEnvList + 1, item, 1);
      level = code - kKelActEnvList + 1;
    }
    return code;
  };
  // The table list is set back to entry 0 before the last LPN pick. The table ITEMS in the final
  // path therefore comes from picking L3 and not from a table pick made just before it.
  const std::string shown = With({"ID_PLIST_ENV = 1", "ID_PLIST_CAT = 1", "ID_PLIST_SCH = 1", "ID_PLIST_TBL = 2",
                                  "ID_PLIST_LPN = 2", "ID_PLIST_TBL = 0", "ID_PLIST_LPN = 3", "ID_BUTT_CANCEL"},
                                 [&] { cmd.StartDialog(); });
  EXPECT_EQ(level, 5);
  EXPECT_STREQ(path.Get(5), "L3");
  EXPECT_STREQ(path.Get(4), "ITEMS") << "an LPN pick takes its whole path";
  Golden("do_popup_lists", shown);
}

// A single dot stands for NULL, so a stored "." has to be shown as ".." and a stored ".." as
// "...". Dots inside other text, as in "a.b", are left alone, and the empty text stays distinct
// from NULL. Each case is shown, then entered again, and must give back the stored value.
TEST_F(SharedTest, TheDotEscapeShowsAndEntersNull) {
  ProbeCmd cmd(&Sys());
  auto row = keldbtest::Row(Sys(), {{"C", 12, 10}, {"N", 2, 6, 1}});
  struct Case {
    const char* stored;  // null: NULL
    const char* shown;
  } cases[] = {{nullptr, "."}, {".", ".."}, {"..", "..."}, {"a.b", "a.b"}, {"", ""}, {" x", " x"}};
  for (const Case& c : cases) {
    ASSERT_EQ(row->SetText(0, c.stored), 1);
    char out[64];
    ASSERT_EQ(cmd.ColumnText(row.get(), 0, out, sizeof out, 1), 1);
    EXPECT_STREQ(out, c.shown) << (c.stored ? c.stored : "NULL");
    // With the last argument 0 the dot rule is off: NULL and the empty text then both come out as
    // "", and "." comes out as it is stored.
    ASSERT_EQ(cmd.ColumnText(row.get(), 0, out, sizeof out, 0), 1);
    EXPECT_STREQ(out, c.stored ? c.stored : "") << "without the dot rule";
    // What is shown enters the same value again.
    const char* entered = cmd.StripDotEscape(c.shown);
    // The marker "<null>" keeps a null result apart from an empty text, which a plain comparison
    // of strings could not do.
    EXPECT_EQ(entered ? std::string(entered) : "<null>", c.stored ? c.stored : "<null>");
  }
  ASSERT_EQ(row->SetText(1, "2.5"), 1);
  char out[64];
  ASSERT_EQ(cmd.ColumnText(row.get(), 1, out, sizeof out, 1), 1);
  EXPECT_STREQ(out, "2.5") << "a number loses its blanks";
  EXPECT_EQ(cmd.StripDotEscape(nullptr), nullptr);
  // The row has two columns, so index 2 is the first one past the end; the call returns 0 for it.
  EXPECT_EQ(cmd.ColumnText(row.get(), 2, out, sizeof out, 1), 0) << "no such column";
}

TEST_F(SharedTest, CursorRowsAreListedInFieldsOfTheRule) {
  // The columns cover the width cases: in A the data are wider than the name, in LONGNAME the name
  // is wider than the data, and N is a number, which takes no quotes.
  Sql("Fox", "CREATE TABLE W (A CHARACTER(3), LONGNAME CHARACTER(2), N NUMERIC(5,1))");
  Sql("Fox", "INSERT INTO W VALUES ('ab', 'x', 1.5)");
  Sql("Fox", "INSERT INTO W VALUES ('abc', NULL, -2)");
  CKelCTable node(&Sys());
  ASSERT_EQ(node.Check(Path("Fox.FOX.S.W").get()), 1);
  // The cursor is opened scrollable and read-only. The listing has to bring it back to the first
  // row afterwards, which is checked at the end.
  std::unique_ptr<CKelDbCsr> cursor(node.OpenQuery(nullptr, 1, 0, nullptr));
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(cursor->Fetch(1), 1);
  CKelDbRow* row = cursor->CurrentRow();
  ASSERT_EQ(row->DisplayWidth(0), 3);
  ASSERT_EQ(row->DisplayWidth(1), 2);
  // Column A: display width 3 against a name of 1, plus 2 for the quotes, makes 5.
  EXPECT_EQ(CKelCmd::ColumnWidth(row, 0), 3 + 2) << "the display width, a character value's quotes";
  // Column LONGNAME: the name's 8 exceeds the data's 2, so the sum is 8 + 1 + 2 + 1 = 12.
  EXPECT_EQ(CKelCmd::ColumnWidth(row, 1), 8 + 1 + 2 + 1) << "the name's length, a blank, quotes, one more";
  const int n = row->DisplayWidth(2);
  // The width of N depends on what the driver reports, so the expected value is worked out from
  // it: a display width of 6 gives 6 + 1 + 0 = 7, and a width of 1, no wider than the name, gives
  // 1 + 1 + 1 = 3.
  EXPECT_EQ(CKelCmd::ColumnWidth(row, 2), (n > 1 ? n : 1) + 1 + (n <= 1 ? 1 : 0));
  ProbeCmd cmd(&Sys());
  const std::string shown = With({}, [&] { cmd.ListCursorRows(cursor.get()); });
  Golden("cursor_rows", shown);
  // The row is asked for again and not read through `row`, because that pointer was taken before
  // the listing moved the cursor.
  ASSERT_NE(cursor->CurrentRow(), nullptr) << "back on the first row";
  char a[8];
  cursor->CurrentRow()->GetText(0, a, sizeof a, 0);
  EXPECT_STREQ(a, "ab");
}

// DeleteRowAndLinks asks one question for a row whose links can be erased or that has none, and a
// second one when a link sits on a locked layer. Answering No to the second returns 0 and leaves
// both the row and its link in place.
TEST_F(SharedTest, DeletingARowAsksOnceWithoutLinksAndAgainWhenLinksCannotFollow) {
  Parts();
  const uint32_t free1 = Point(1), free2 = Point(2);
  LinkTo(free1, "Fox.FOX.S.PARTS(L1)", {"2"});
  LinkTo(free2, "Fox.FOX.S.PARTS(L1)", {"2"});
  Script({"LAYER NEW locked", "MAKE Point layer=locked position=5,5"});
  const uint32_t locked = linkstest::LastMade(QdEmbedTranscript());
  LinkTo(locked, "Fox.FOX.S.PARTS(L1)", {"3"});
  // The layer is locked after the point has been made and linked on it, so that the link exists
  // but can no longer be changed when the deletion tries to.
  Script({"LAYER LOCK locked"});
  ProbeCmd cmd(&Sys());
  std::string shown;
  InOperation([&] {
    auto node = LpnNode();
    // Row 1 has no links: one question.
    {
      // Each cursor lives in its own block and is closed before the next one is opened on the same
      // table.
      std::unique_ptr<CKelDbCsr> c1 = CursorAt(1);
      shown += With({"Yes"}, [&] { EXPECT_EQ(cmd.DeleteRowAndLinks(c1.get(), node.get()), 1); });
    }
    // Row 3's link is on a locked layer: a second question, answered No.
    {
      std::unique_ptr<CKelDbCsr> c3 = CursorAt(3);
      shown += With({"Yes", "No"}, [&] { EXPECT_EQ(cmd.DeleteRowAndLinks(c3.get(), node.get()), 0); });
    }
    // Row 2: two links, erased with the row.
    {
      std::unique_ptr<CKelDbCsr> c2 = CursorAt(2);
      shown += With({"Yes"}, [&] { EXPECT_EQ(cmd.DeleteRowAndLinks(c2.get(), node.get()), 1); });
    }
  });
  Golden("delete_row_and_links", shown);
  const std::string lockedHandle = Handle(locked);  // ids change with a reopen, handles do not
  ASSERT_EQ(Reopen(), 1);
  // Both links to row 2 went with their row, so the link that could not be erased is the one left
  // after reopening.
  EXPECT_EQ(Links(), (std::vector<std::string>{lockedHandle + " L1 3"}));
  std::unique_ptr<CKelDbCsr> left = CursorAt(3, 0, 0);
  EXPECT_NE(left, nullptr) << "row 3 stayed";
}

// Runs one key change four ways against the same two links: cancelled, failing at the row update,
// with the links moved (U), and with the links erased (E). The first two must leave everything as
// it was, which is why the third can start from row 2 again.
TEST_F(SharedTest, AKeyChangeMovesOrErasesTheLinksOrChangesNothing) {
  Parts();
  const uint32_t a = Point(1), b = Point(2);
  LinkTo(a, "Fox.FOX.S.PARTS(L1)", {"2"});
  LinkTo(b, "Fox.FOX.S.PARTS(L1)", {"3"});
  const std::string ha = Handle(a), hb = Handle(b);
  ProbeCmd cmd(&Sys());
  // Clones the row with key `from`, sets the clone's key to `to` and asks for the update. A
  // nonzero `scroll` also makes the cursor read-only, which is how the failing update is produced.
  auto change = [&](int32_t from, int32_t to, const std::vector<std::string>& answers, int scroll) {
    int result = -1;
    std::string shown;
    InOperation([&] {
      auto node = LpnNode();
      std::unique_ptr<CKelDbCsr> c = CursorAt(from, scroll, scroll ? 0 : 1);
      // A failed ASSERT leaves just the inner lambda. `result` then stays -1, so the caller's
      // check of the result fails as well.
      ASSERT_NE(c, nullptr);
      // The change is made in a copy, so the cursor's own row still holds the old key by which the
      // links are found.
      std::unique_ptr<CKelDbRow> row(static_cast<CKelDbRow*>(c->CurrentRow()->Clone()));
      ASSERT_EQ(row->SetLong(0, to), 1);
      shown = With(answers, [&] { result = cmd.UpdateRowKeyChange(c.get(), row.get(), 1, 1, node.get()); });
    });
    return std::make_pair(result, shown);
  };
  // Cancelled: nothing changes.
  auto [r1, s1] = change(2, 20, {"^C"}, 0);
  EXPECT_EQ(r1, 0);
  // A read-only cursor: the update fails, links and row stay.
  auto [r2, s2] = change(2, 20, {"U"}, 1);
  EXPECT_EQ(r2, 0);
  ASSERT_EQ(Reopen(), 1);
  EXPECT_EQ(Links(), (std::vector<std::string>{ha + " L1 2", hb + " L1 3"}));
  // U: the links move to the new key values.
  auto [r3, s3] = change(2, 20, {"U"}, 0);
  EXPECT_EQ(r3, 1);
  // E: the links are erased after the row was updated.
  auto [r4, s4] = change(3, 30, {"E"}, 0);
  EXPECT_EQ(r4, 1);
  Golden("key_change", s1 + s2 + s3 + s4);
  ASSERT_EQ(Reopen(), 1);
  // Of the two links, the one moved from 2 to 20 remains. The link to 3 was erased although its
  // row lives on with key 30.
  EXPECT_EQ(Links(), (std::vector<std::string>{ha + " L1 20"}));
  EXPECT_NE(CursorAt(20, 0, 0), nullptr);
  EXPECT_NE(CursorAt(30, 0, 0), nullptr);
}

TEST_F(SharedTest, AKeyChangeInTheDialogFormAsksInTheKeyConfigurationDialog) {
  Parts();
  const uint32_t a = Point(1);
  LinkTo(a, "Fox.FOX.S.PARTS(L1)", {"1"});
  const std::string ha = Handle(a);
  ProbeCmd cmd(&Sys());
  // Setting the dialog file is what brings up the dialog: the same call without it, in the test of
  // the locked layer further down, takes a typed U at the prompt.
  cmd.SetFileId(Ui().DialogFileId());
  std::string shown;
  InOperation([&] {
    auto node = LpnNode();
    std::unique_ptr<CKelDbCsr> c = CursorAt(1);
    std::unique_ptr<CKelDbRow> row(static_cast<CKelDbRow*>(c->CurrentRow()->Clone()));
    ASSERT_EQ(row->SetLong(0, 10), 1);
    // OK is pressed without touching the radio buttons, so the link can move to key 10 only
    // through the preset choice U.
    shown = With({"ID_BUTT_OK"}, [&] { EXPECT_EQ(cmd.UpdateRowKeyChange(c.get(), row.get(), 1, 0, node.get()), 1); });
  });
  EXPECT_NE(shown.find("[keyconf"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_RBUT_SYNCH radio \"U\" = 1"), std::string::npos) << "the choice preset to U: " << shown;
  ASSERT_EQ(Reopen(), 1);
  EXPECT_EQ(Links(), (std::vector<std::string>{ha + " L1 10"}));
}

// A displayable-attribute link shows column values as text, so following a row means changing both
// its key and its texts. The link names NAME and COLOUR, but the row passed in has no COLOUR; that
// text must become "***" while the update still succeeds.
TEST_F(SharedTest, ADisplayAttributeLinkFollowsTheRowWithStarsForAMissingColumn) {
  Parts();
  auto texts = std::make_unique<CKelStrList>(&Sys());
  texts->SetAt(0, "bolt");
  texts->SetAt(1, "blue");
  const double p[3] = {1, 1, 0};
  uint32_t insert = 0;
  InOperation([&] {
    insert = DSys().CreateDAText(texts.get(), p, nullptr, 0, 0, 2.5, 0, 0);
    ASSERT_NE(insert, 0u);
    LinkNow(insert, "Fox.FOX.S.PARTS(L1)", {"1"}, 2, {"NAME", "COLOUR"});
  });
  ProbeCmd cmd(&Sys());
  InOperation([&] {
    CKelLink link(&Sys());
    ASSERT_EQ(link.LoadByObject(insert), 1);
    // This row is built in memory and the test does not write it to PARTS, so key 7 and the text
    // "screw" come from the row handed in.
    auto row = keldbtest::Row(Sys(), {{"ID", 4}, {"NAME", 12, 20}});
    ASSERT_EQ(row->SetLong(0, 1), 1);
    ASSERT_EQ(row->SetText(1, "screw"), 1);
    EXPECT_EQ(cmd.UpdateLinkRow(&link, row.get()), 1) << "the same key: nothing moves";
    ASSERT_EQ(row->SetLong(0, 7), 1);
    EXPECT_EQ(cmd.UpdateLinkRow(&link, row.get()), 1) << keldbtest::Records(Sys());
  });
  // The returned list belongs to the caller, hence the unique_ptr.
  std::unique_ptr<CKelStrList> shown(DSys().GetAttDefTexts(insert));
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->Count(), 2);
  EXPECT_STREQ(shown->At(0), "screw");
  EXPECT_STREQ(shown->At(1), "***") << "the table has no COLOUR";
  const std::string hi = Handle(insert);
  ASSERT_EQ(Reopen(), 1);
  EXPECT_EQ(Links(), (std::vector<std::string>{hi + " L1 7"}));
}

TEST_F(SharedTest, KeyConditionAndBoundedAppends) {
  Parts();
  ProbeCmd cmd(&Sys());
  CKelLPN* lpn = Lpn("Fox.FOX.S.PARTS(L1)");
  ASSERT_NE(lpn, nullptr);
  CKelKeyBuf key(&Sys());
  ASSERT_EQ(key.Bind(lpn, nullptr), 1);
  PutKey(&key, lpn, 0, "2");
  char text[128];
  ASSERT_EQ(cmd.KeyConditionText(&key, text, sizeof text), 1) << keldbtest::Records(Sys());
  EXPECT_NE(std::string(text).find("ID="), std::string::npos) << text;
  char buffer[8];
  char* at = buffer;
  // `room` counts the terminating null too. After "abc" 8 - 3 = 5 bytes are left, and after "d" 4;
  // the escape needs 7, so it is dropped whole and the call returns 0 to report the cut.
  int room = sizeof buffer;
  EXPECT_EQ(cmd.AppendBounded(&at, &room, "abc"), 1);
  EXPECT_EQ(cmd.AppendBounded(&at, &room, "d\\U+00FC"), 0) << "cut before the escape";
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(room, 4);
  // Items "0" and "3" map to 42 and 42 + 3 = 45. A number past that range, a negative one, a text
  // and null share the one code 151.
  const struct {
    const char* item;
    int32_t code;
  } isolation[] = {{"0", 42}, {"3", 45}, {"4", 151}, {"-1", 151}, {"x", 151}, {nullptr, 151}};
  for (const auto& c : isolation) EXPECT_EQ(cmd.IsolationAction(c.item), c.code);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(SharedTest, IsolationLevelOfTheDoSession) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  ProbeCmd cmd(&Sys());
  auto tx1 = Path("Tx1");
  EXPECT_EQ(cmd.UpdateIsolationTile(tx1.get()), 1) << "the driver has SET TRANSACTION";
  EXPECT_EQ(cmd.SetIsolation(tx1.get(), kKelActRepeatable), 1) << keldbtest::Records(Sys());
  // The level is read back through a new node, so the check sees what was set for the environment
  // and not something the command object remembers.
  std::unique_ptr<CKelCRoot> env(cmd.MakeNode(tx1.get(), 1));
  ASSERT_NE(env, nullptr);
  int32_t isolation = 0, access = 0;
  env->GetTransaction(&isolation, &access);
  EXPECT_EQ(isolation, 3);
  EXPECT_EQ(access, 2) << "the access mode is kept";
  // This test opens no session for Tx2, so there is nothing to set the level on and the call
  // returns 0.
  EXPECT_EQ(cmd.SetIsolation(Path("Tx2").get(), kKelActRepeatable), 0) << "no session";
  EXPECT_EQ(cmd.FillIsolationList(), 0) << "the command line has no list";
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitSqlEd), 1);
  // With a dialog open, the same call that returned 1 on the command line also selects the level
  // in the popup list, here item 3.
  EXPECT_EQ(cmd.UpdateIsolationTile(tx1.get()), 1);
  EXPECT_STREQ(cmd.GetTile("ID_PLIST_ISO"), "3");
  cmd.DoneDialog(0);
}

TEST_F(SharedTest, PathTextsAndNodes) {
  Parts();
  ProbeCmd cmd(&Sys());
  auto lpn = Path("Fox.FOX.S.PARTS(L1)");
  EXPECT_STREQ(cmd.PathText(lpn.get(), 5), "FOX.FOX.S.PARTS(L1)");
  // The second argument is the last level to include: 2 stops after the catalog, while 5 adds the
  // LPN in parentheses.
  EXPECT_STREQ(cmd.PathText(lpn.get(), 2), "FOX.FOX");
  EXPECT_STREQ(cmd.PathText(nullptr, 5), "");
  // Level 0 takes the path at its own depth. An LPN yields the node of its table, which is where
  // links and rows are reached.
  std::unique_ptr<CKelCRoot> table(cmd.MakeNode(lpn.get(), 0));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->isA(), kKelCTable);
  std::unique_ptr<CKelCRoot> schema(cmd.MakeNode(lpn.get(), 3));
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->isA(), kKelCSchema);
  EXPECT_EQ(schema->Get(4), nullptr) << "below the level cleared";
  CKelPath read(&Sys());
  // ReadDoAttr stores the attributes in the path it is given, so it works on a copy and `lpn`
  // stays as parsed.
  read.CopyFrom(lpn.get());
  ASSERT_EQ(cmd.ReadDoAttr(&read), 1);
  EXPECT_EQ(read.GetAttr() & (kKelAttrLinked | kKelAttrExists | kKelAttrSession),
            kKelAttrLinked | kKelAttrExists | kKelAttrSession);
  std::unique_ptr<CKelList> lpns(cmd.ListAccessibleLpns(Path("Fox").get()));
  ASSERT_NE(lpns, nullptr);
  ASSERT_EQ(lpns->Count(), 1);
  EXPECT_STREQ(static_cast<CKelPath*>(lpns->At(0))->Get(5), "L1");
  // The result here is null and not an empty list, so a caller has to test the pointer before
  // counting.
  EXPECT_EQ(cmd.ListAccessibleLpns(Path("Tx1").get()), nullptr);
  // Listing lines of an LPN and of a column.
  EXPECT_STREQ(cmd.FormatDoLine(lpn.get()), ("\n" + std::string("L1") + std::string(33, ' ') + " - FOX.FOX.S.PARTS").c_str());
  CKelColDsc column(&Sys());
  column.SetName("QTY");
  EXPECT_STREQ(cmd.FormatDoLine(&column), "QTY");
  CKelPath empty(&Sys());
  EXPECT_EQ(cmd.FormatDoLine(&empty), nullptr);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(SharedTest, ARowChangeStandsWhenALinkCannotFollow) {
  Parts();
  Script({"LAYER NEW locked", "MAKE Point layer=locked position=5,5"});
  const uint32_t locked = linkstest::LastMade(QdEmbedTranscript());
  LinkTo(locked, "Fox.FOX.S.PARTS(L1)", {"3"});
  const std::string handle = Handle(locked);
  Script({"LAYER LOCK locked"});
  ProbeCmd cmd(&Sys());
  std::string shown;
  // The operation is opened and committed by hand because the next message and the error count
  // have to be looked at while it is still open.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  {
    auto node = LpnNode();
    std::unique_ptr<CKelDbCsr> c = CursorAt(3);
    ASSERT_NE(c, nullptr);
    std::unique_ptr<CKelDbRow> row(static_cast<CKelDbRow*>(c->CurrentRow()->Clone()));
    ASSERT_EQ(row->SetLong(0, 40), 1);
    // The link on the locked layer cannot follow: asked whether to change
    // the row all the same.
    shown = With({"U", "Yes"}, [&] { EXPECT_EQ(cmd.UpdateRowKeyChange(c.get(), row.get(), 1, 0, node.get()), 1); });
  }
  EXPECT_NE(shown.find(Sys().Message(18, 44)), std::string::npos) << shown;
  // The records of the link that could not follow are still pending here. Printing the next
  // message lists them, which brings the error count back to 0.
  shown += With({}, [&] { cmd.Print("\nnext"); });
  EXPECT_EQ(Sys().ErrorCount(), 0) << "records are listed by the next message: " << shown;
  Sys().CommitOperation();
  EXPECT_NE(CursorAt(40, 0, 0), nullptr) << "the row change stands";
  ASSERT_EQ(Reopen(), 1);
  // The row now has key 40 while the link keeps 3, the state the user accepted by answering Yes.
  EXPECT_EQ(Links(), (std::vector<std::string>{handle + " L1 3"})) << "the link stays where it was";
}

}  // namespace
}  // namespace uitest
