// The error dialog, the message box, the key-configuration choice and the
// cursor browser, each in both forms, and the list and popup tiles.
#include "kel/core/dbcsr.h"
#include "kel/ui/dialogs.h"
#include "kel/ui/listtile.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Plays the user's side of each conversation: input lines are queued, a dialog object runs on
// them, and the text it shows is compared with literals or handed to Golden, followed by checks of
// return codes, error records and table rows. The last argument of the Show, Ask and AskChoice
// calls selects the form: -1 stays on the command line, the dialog file id opens the dialog. State
// passes through the session: error records posted beforehand are what the error dialog lists and
// then empties, and an update made through a cursor is read back through a second one. A cursor
// must be open and stand on a row before a browser gets it.
class DialogsTest : public UiTest {
 protected:
  // Runs `body` with the lines queued as the user's answers and events.
  template <class Body>
  std::string With(const std::vector<std::string>& lines, Body body) {
    // Prompts and dialog loops inside the body read these lines while it runs, so they have to be
    // queued first.
    QdEmbedQueueInput(lines);
    return Normalised(keltest::Shown(body));
  }
  // Three statement records and one without: 503 first, then 501, then
  // 502, then a plain record (the newest, index 0).
  void PostStatementErrors() {
    // The codes are out of order on purpose of the listing: newest first must give 502, 501, 503,
    // which neither ascending nor descending codes would produce.
    const struct {
      int code;
      const char* text;
      const char* statement;
      int position;
    } records[] = {{503, "native failed", "PACK T", 3},
                   {501, "prepare failed", "SELECT X FROM T", 8},
                   {502, "execute failed", "DELETE FROM T", 1}};
    for (const auto& r : records) {
      // Items belong to the record opened by BeginError, so the statement (1028) and its position
      // (1029) are set before CommitError closes it.
      ASSERT_EQ(Sys().BeginError(5, r.code, r.text), 1);
      ASSERT_EQ(Sys().SetErrorText(1028, r.statement), 1);
      ASSERT_EQ(Sys().SetErrorInt(1029, r.position), 1);
      ASSERT_EQ(Sys().CommitError(), 1);
    }
    // This record brings neither text nor statement; the command line shows it as message (1, 3).
    ASSERT_EQ(Sys().PostError(2, 2, nullptr), 1);
  }
  // Table PARTS (ID, NAME) with three rows.
  void Parts() {
    Sql("Fox", "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))");
    Sql("Fox", "INSERT INTO PARTS VALUES (1, 'bolt')");
    Sql("Fox", "INSERT INTO PARTS VALUES (2, 'nut')");
    // Dots are special to the browser: a NULL is shown as one dot, and a typed ".." is stored as
    // ".". This row holds such a value as plain data.
    Sql("Fox", "INSERT INTO PARTS VALUES (3, '..')");
  }
  // An open cursor over a table, the first row fetched.
  std::unique_ptr<CKelDbCsr> Cursor(const char* table, int scroll, int update) {
    // The node lives only for this call, while the cursor goes to the caller, who owns it. The
    // checks are EXPECTs because an ASSERT cannot stand in a function that returns a value;
    // callers therefore test the result for null themselves.
    CKelCTable node(&Sys());
    EXPECT_EQ(node.Check(Path(table).get()), 1) << keldbtest::Records(Sys());
    std::unique_ptr<CKelDbCsr> cursor(node.OpenQuery(nullptr, scroll, update, nullptr));
    EXPECT_NE(cursor, nullptr) << keldbtest::Records(Sys());
    if (cursor) {
      // The cursor is handed out standing on row 1, so the first "Next" of a script leads to row 2
      // and a loop over the rows must read before it fetches.
      EXPECT_EQ(cursor->Fetch(1), 1) << keldbtest::Records(Sys());
    }
    return cursor;
  }
};

TEST_F(DialogsTest, ErrorsOnTheCommandLineShowEveryRecordAndTheStatementBelowThe501Record) {
  CKelDlgError* error = Ui().ErrorDialog();
  ASSERT_NE(error, nullptr);
  PostStatementErrors();
  // Init comes after the records are posted, since it looks among them for the statement to show.
  // Counted from the newest, 0 is the plain record, 1 is 502, 2 is 501 and 3 is 503.
  error->Init();
  EXPECT_EQ(error->StatementRecord(), Sys().FindError(5, 501));
  const std::string shown = With({}, [&] { EXPECT_EQ(error->Show(-1), 0); });
  const std::string prefix = Sys().Message(1, 11);
  // The first heads, the records below it say its causes.
  EXPECT_EQ(shown, "\n" + prefix + Sys().Message(1, 3) + "\n" + prefix + "execute failed\n" + prefix +
                       "prepare failed\nSELECT X FROM T\n        ^\n" + prefix + "native failed");
  EXPECT_EQ(Sys().ErrorCount(), 0) << "the records are emptied";
  // Without records nothing is listed.
  EXPECT_EQ(With({}, [&] { error->Show(-1); }), "");
}

TEST_F(DialogsTest, AMessageNeverRunsIntoWhatWasShownBeforeIt) {
  ProbeCmd cmd(&Sys());
  // The waiting record is listed by the first Print, right under its message, and is then gone, so
  // the second Print shows its own text only.
  ASSERT_EQ(Sys().PostError(2, 2, nullptr), 1);
  const std::string prefix = Sys().Message(1, 11);
  const std::string memory = Sys().Message(1, 3);
  // The error list leaves its line open; the next message starts anew.
  EXPECT_EQ(With({}, [&] { cmd.Print(Sys().Message(18, 28)), cmd.Print(Sys().Message(18, 3)); }),
            "\nThe value is not accepted\n" + prefix + memory + "\nInternal error in the command");
  // A prompt's answer ends the line: no empty line comes after it.
  std::string shown = With({"x"}, [&] {
    cmd.Print(Sys().Message(18, 28));
    // The message printed next begins with a line end, but the answer "x" has already ended the
    // line, so just one line end may stand between the two.
    cmd.GetString("\nName: ", 1);
    cmd.Print(Sys().Message(18, 3));
  });
  EXPECT_EQ(shown.substr(shown.find("Name")), "Name: x\nInternal error in the command");
}

TEST_F(DialogsTest, TheStatementOnTheCommandLineMarksThePositionOfTheFault) {
  CKelDlgError* error = Ui().ErrorDialog();
  ASSERT_NE(error, nullptr);
  // Given no text, the record is shown with message (1, 9) as its heading.
  ASSERT_EQ(Sys().BeginError(5, 501, nullptr), 1);
  ASSERT_EQ(Sys().SetErrorText(1028, "SELECT ID, FROM T"), 1);
  ASSERT_EQ(Sys().SetErrorInt(1029, 11), 1);
  ASSERT_EQ(Sys().CommitError(), 1);
  // Messages share one buffer: each is copied before the next.
  const std::string heading = "\n" + std::string(Sys().Message(1, 11)) + std::string(Sys().Message(1, 9));
  // Position 11 puts eleven blanks before the caret, which places it under the F of FROM, the word
  // after the stray comma.
  EXPECT_EQ(With({}, [&] { error->Show(-1); }), heading + "\nSELECT ID, FROM T\n           ^");
  // Position 0 tells no position.
  ASSERT_EQ(Sys().BeginError(5, 501, nullptr), 1);
  ASSERT_EQ(Sys().SetErrorText(1028, "SELECT"), 1);
  ASSERT_EQ(Sys().SetErrorInt(1029, 0), 1);
  ASSERT_EQ(Sys().CommitError(), 1);
  EXPECT_EQ(With({}, [&] { error->Show(-1); }), heading + "\nSELECT");
}

TEST_F(DialogsTest, TheErrorDialogListsRecordsItemsAndTheStatement) {
  PostStatementErrors();
  // Four records are posted, so a pick of 9 lies outside the list. The closing button comes last
  // because Show returns only when the dialog ends.
  const std::string shown = With({"ID_LBOX_SQLERR = 2", "ID_EBOX_SPOS = 0", "ID_SLIDER = 7", "ID_SLDR_ERRMSG = 3",
                                  "ID_LBOX_SQLERR = 9", "ID_BUTT_HELP", "ID_BUTT_CLOSE"},
                                 [&] { EXPECT_EQ(Ui().ErrorDialog()->Show(Ui().DialogFileId()), 1); });
  EXPECT_EQ(Sys().ErrorCount(), 0);
  Golden("error_dialog", shown);
}

TEST_F(DialogsTest, MessageBoxOnTheCommandLineTakesTheDefaultOnEnter) {
  CKelDlgMsgBox box(&Sys());
  // The answers are 22 for yes, 23 for no and 76 for a cancelled prompt. An empty line counts as
  // no, and a first letter is enough.
  struct Case {
    std::vector<std::string> lines;
    int32_t answer;
  } cases[] = {{{""}, 23}, {{"Yes"}, 22}, {{"n"}, 23}, {{"^C"}, 76}};
  for (const Case& c : cases) {
    int32_t answer = 0;
    const std::string shown = With(c.lines, [&] { answer = box.Ask("\nThe row goes.", "\nGo on?", -1); });
    EXPECT_EQ(answer, c.answer) << shown;
    EXPECT_NE(shown.find("\nThe row goes.\nGo on?"), std::string::npos) << shown;
  }
  EXPECT_EQ(box.Ask(nullptr, nullptr, -1), 23) << "nothing to ask";
}

TEST_F(DialogsTest, MessageBoxDialogAnswersYesForOkOnly) {
  CKelDlgMsgBox box(&Sys());
  int32_t answer = 0;
  const std::string shown = With({"ID_BUTT_OK"}, [&] { answer = box.Ask("\nThe row goes.", "Go on?", Ui().DialogFileId()); });
  EXPECT_EQ(answer, 22);
  Golden("message_box_dialog", shown);
  // Cancel in the dialog is a plain no (23), unlike ^C on the command line, which gives 76.
  With({"ID_BUTT_CANCEL"}, [&] { answer = box.Ask("m", "q", Ui().DialogFileId()); });
  EXPECT_EQ(answer, 23);
}

TEST_F(DialogsTest, KeyConfigurationChoiceInBothForms) {
  CKelDlgMessage line(&Sys());
  // The choice is 98 before anything is asked, the same value an empty answer gives below.
  EXPECT_EQ(line.Choice(), 98);
  struct Case {
    std::string answer;
    int result;
    int32_t choice;
  } cases[] = {{"E", 1, 99}, {"U", 1, 98}, {"", 1, 98}, {"^C", 0, 76}};
  // One object serves all the cases. The result tells whether a choice was made: ^C gives 0 and
  // replaces the earlier choice with 76.
  for (const Case& c : cases) {
    int result = -1;
    const std::string shown = With({c.answer}, [&] { result = line.AskChoice("\n2 objects are linked"); });
    EXPECT_EQ(result, c.result) << shown;
    EXPECT_EQ(line.Choice(), c.choice) << shown;
  }
  CKelDlgKeyConf dialog(&Sys());
  int result = -1;
  // Help leaves the dialog open, so the radio button after it still counts and OK confirms it as
  // 99.
  const std::string shown = With({"ID_BUTT_HELP", "ID_RBUT_DEL", "ID_BUTT_OK"}, [&] {
    result = dialog.AskChoice("2 objects are linked", "Move or erase?", Ui().DialogFileId());
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.Choice(), 99);
  Golden("keyconf_dialog", shown);
  With({"ID_BUTT_CANCEL"}, [&] { result = dialog.AskChoice("m", "q", Ui().DialogFileId()); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialog.Choice(), 76);
}

TEST_F(DialogsTest, CursorBrowserOnTavfxp) {
  Parts();
  // A scroll cursor is read-only (SQL-92): browsing and moving.
  std::unique_ptr<CKelDbCsr> cursor = Cursor("Fox.FOX.S.PARTS", 1, 0);
  ASSERT_NE(cursor, nullptr);
  CKelCmdCursor browser(&Sys());
  browser.Set(nullptr, cursor.get());
  int32_t answer = 0;
  // Update and Delete on the read-only cursor ask nothing further: the line after them is taken as
  // the next command, and eXit ends the browser with 6.
  std::string shown = With({"Browse", "Last", "Prior", "First", "Next", "Update", "Delete", "eXit"},
                           [&] { answer = browser.Browse(36); });
  EXPECT_EQ(answer, 6);
  // An updatable cursor: a value ending in dots, a row deleted.
  cursor.reset();
  // The first cursor is closed before this one opens; assigning directly would open the second
  // while the first still existed.
  cursor = Cursor("Fox.FOX.S.PARTS", 0, 1);
  ASSERT_NE(cursor, nullptr);
  // The browser gets a bare pointer and the test keeps ownership, so a replaced cursor must be set
  // again before the next Browse.
  browser.Set(nullptr, cursor.get());
  // From row 1, Next leads to row 2, where Update asks for both columns: the empty line answers ID
  // and ".." answers NAME. Next leads to row 3, which Delete removes after "Yes"; ^C then ends
  // with 76.
  shown += With({"Next", "Update", "", "..", "Next", "Delete", "Yes", "Next", "First", "^C"},
                [&] { answer = browser.Browse(36); });
  EXPECT_EQ(answer, 76);
  Golden("cursor_tavfxp", shown);
  // A fresh cursor reads the table itself, not what the browser holds.
  std::unique_ptr<CKelDbCsr> check = Cursor("Fox.FOX.S.PARTS", 0, 0);
  ASSERT_NE(check, nullptr);
  std::vector<std::string> rows;
  for (int ok = 1; ok == 1 && check->CurrentRow(); ok = check->Fetch(1)) {
    char name[32];
    // Columns count from 0, so 1 is NAME.
    check->CurrentRow()->GetText(1, name, sizeof name, 0);
    rows.push_back(name);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"bolt", "."})) << "\"..\" stands for \".\"; row 3 deleted";
}

TEST_F(DialogsTest, CursorBrowserWithoutScrollOrUpdateCanOnlyGoOn) {
  // No Sql call comes first in this test, so the environment is connected explicitly.
  ASSERT_NE(Connect("Tx1"), nullptr);
  std::unique_ptr<CKelDbCsr> cursor = Cursor("Tx1...T", 0, 0);
  ASSERT_NE(cursor, nullptr);
  CKelCmdCursor browser(&Sys());
  browser.Set(nullptr, cursor.get());
  int32_t answer = 0;
  // The five commands after Browse that this cursor cannot serve take no further input; only the
  // Next lines move it.
  const std::string shown = With({"Browse", "First", "Prior", "Last", "Update", "Delete", "Next", "Next", "Next", "X"},
                                 [&] { answer = browser.Browse(36); });
  EXPECT_EQ(answer, 6);
  Golden("cursor_txdriver", shown);
}

TEST_F(DialogsTest, CursorBrowserOverASeededTableOfADriverThatChecksItsUser) {
  WriteKelIni("[Tx5]\nDriver=TxDriver\nLog=" + mLog +
              "\nUser=kel\nPassword=s3cret\nSeed=P(ID INTEGER, NAME CHARACTER(8)): 1, bolt; 2, -; 3, nut\n");
  // Declared before the cursor, the environment is destroyed after it and so stays connected while
  // rows are read.
  std::unique_ptr<CKelCRoot> env(ProbeCmd(&Sys()).MakeNode(Path("Tx5").get(), 1));
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->Connect("kel", "wrong"), 0) << "another password is refused";
  EXPECT_NE(Sys().FindError(4, 0x2800), -1) << keldbtest::Records(Sys());
  // The refused logon left records behind; they are dropped so that they cannot show up in later
  // output.
  Sys().ClearErrors();
  ASSERT_EQ(env->Connect("kel", "s3cret"), 1) << keldbtest::Records(Sys());
  std::unique_ptr<CKelDbCsr> cursor = Cursor("Tx5...P", 0, 0);
  ASSERT_NE(cursor, nullptr);
  CKelCmdCursor browser(&Sys());
  browser.Set(nullptr, cursor.get());
  const std::string shown = With({"Next", "Next", "Next", "X"}, [&] { browser.Browse(36); });
  // One Next from row 1 reaches row 2, whose seed value "-" stands for NULL.
  EXPECT_NE(shown.find("ID              | 2\nNAME            | ."), std::string::npos) << "NULL shows a dot: " << shown;
  EXPECT_NE(shown.find("NAME            | nut"), std::string::npos) << shown;
  EXPECT_EQ(chantest::ReadFile(mLog).find("s3cret"), std::string::npos);
  EXPECT_EQ(QdEmbedTranscript().find("s3cret"), std::string::npos);
}

TEST_F(DialogsTest, CursorDialog) {
  Parts();
  std::unique_ptr<CKelDbCsr> cursor = Cursor("Fox.FOX.S.PARTS", 0, 1);
  ASSERT_NE(cursor, nullptr);
  CKelDlgCursor dialog(&Sys());
  int result = -1;
  // Next moves to row 2, list entry 1 is the NAME column, and the edit box supplies the value that
  // the update button writes.
  const std::string shown = With({"ID_BUTT_NEXT", "ID_LBOX_CURSOR = 1", "ID_EBOX_KVAL = screw", "ID_BUTT_UPD",
                                  "ID_BUTT_NEXT", "ID_BUTT_NEXT", "ID_SLDR_ERRMSG = 7", "ID_BUTT_CLOSE", "cancel"},
                                 [&] { result = dialog.Show(nullptr, cursor.get(), Ui().DialogFileId()); });
  EXPECT_EQ(result, 0);
  Golden("cursor_dialog", shown);
  // The update reached the table.
  std::unique_ptr<CKelDbCsr> check = Cursor("Fox.FOX.S.PARTS", 0, 0);
  ASSERT_NE(check, nullptr);
  // Cursor already fetched row 1, so this fetch reaches the updated row 2.
  ASSERT_EQ(check->Fetch(1), 1);
  char name[32];
  check->CurrentRow()->GetText(1, name, sizeof name, 0);
  EXPECT_STREQ(name, "screw");
}

TEST_F(DialogsTest, ListTilesShowPathsAndMapPicksBack) {
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitAdmin), 1);
  // Builds a list of paths with the given attributes. release() hands each path to the list, and
  // the list goes on to SetList without being deleted here.
  auto list = [&](std::initializer_list<std::pair<const char*, int32_t>> paths) {
    auto* l = new CKelList(&Sys(), 10);
    for (const auto& [text, attr] : paths) {
      auto p = Path(text);
      p->SetAttr(attr);
      l->Append(p.release());
    }
    return l;
  };
  CKelListTile tile(&cmd, cmd.Dialog(), "ID_LBOX_DO", "ID_SLIDER", 2);
  ASSERT_EQ(tile.SetList(list({{"Tx2", 0x8}, {"Tx1", 0x1 | 0x4 | 0x8}, {"Fox", 0x10}}), 0, 0), 1);
  EXPECT_EQ(tile.Level(), 1);
  EXPECT_EQ(tile.SelectedIndex(), 1) << "sorted: the current DO (bit 1) Tx1 is item 1";
  EXPECT_STREQ(cmd.GetTile("ID_LBOX_DO"), "1");
  // A packet carries the picked index as text. Sorted, the list is Fox, Tx1, Tx2, so "2" means
  // Tx2, whose name reads back in capitals.
  QdTilePacket packet{cmd.Dialog(), "ID_LBOX_DO", "2", nullptr, 1, 0, 0};
  ASSERT_NE(tile.GetSelected(&packet), nullptr);
  EXPECT_STREQ(tile.GetSelected(&packet)->Get(1), "TX2");
  packet.value = "3";
  EXPECT_EQ(tile.GetSelected(&packet), nullptr) << "an index outside the list selects nothing";
  packet.value = "-1";
  EXPECT_EQ(tile.GetSelected(&packet), nullptr);
  packet.value = "1x";
  EXPECT_EQ(tile.GetSelected(&packet), nullptr);
  // A pick that cannot be resolved also clears the earlier selection.
  EXPECT_EQ(tile.SelectedIndex(), -1);
  EXPECT_NE(tile.FindPath(Path("Fox.CAT").get()), nullptr) << "one level down cleared";
  EXPECT_EQ(tile.SelectedIndex(), 0);
  EXPECT_EQ(tile.SelectPath(Path("Tx3").get()), 1);
  EXPECT_EQ(tile.List()->Count(), 4) << "inserted: insertion is allowed";
  EXPECT_STREQ(tile.Selected()->Get(1), "TX3");
  // SelectPath refuses a path of another level, whereas FindPath above cuts Fox.CAT down to Fox
  // and finds it.
  EXPECT_EQ(tile.SelectPath(Path("Tx3.C").get()), 0) << "another level";
  QdEmbedQueueInput({"show", "ID_BUTT_CANCEL"});
  ProbeCmd* owner = &cmd;
  owner->mReply = [](int32_t code) { return code; };
  cmd.BindTiles(cmd.Dialog(), kKelDlgBitAdmin);
  Golden("list_tile", Normalised(keltest::Shown([&] { cmd.StartDialog(); })));
}

TEST_F(DialogsTest, APopupWithTheCurrentEntryShowsItSelectedWhenNoPathIsCurrent) {
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitSelect), 1);
  CKelPopupTile popup(&cmd, cmd.Dialog(), "ID_PLIST_LPN", 0x1 | 0x2);
  auto* l = new CKelList(&Sys(), 10);
  for (const char* text : {"Fox.FOX.S.PARTS(L2)", "Fox.FOX.S.PARTS(L1)"}) l->Append(Path(text).release());
  // Two extra entries precede the sorted paths: 0 is empty, 1 is "*", 2 is L1 and 3 is L2. Part 5
  // of a path is the name in parentheses.
  ASSERT_EQ(popup.SetListWithExtras(l, 5), 1);
  ASSERT_EQ(popup.List()->Count(), 4);
  EXPECT_EQ(popup.SelectedIndex(), 0) << "the empty current entry";
  EXPECT_EQ(popup.List()->At(0)->IsKindOf(kKelPath), 1);
  EXPECT_EQ(static_cast<CKelPath*>(popup.List()->At(0))->Get(5), nullptr);
  EXPECT_STREQ(static_cast<CKelPath*>(popup.List()->At(1))->Get(5), "*");
  QdTilePacket packet{cmd.Dialog(), "ID_PLIST_LPN", "3", nullptr, 1, 0, 0};
  CKelPath* picked = popup.GetSelected(&packet);
  ASSERT_NE(picked, nullptr);
  EXPECT_STREQ(picked->Get(5), "L2");
  // Entry 0 held the current bit until the pick; it must move, not be copied, so that one entry
  // alone carries it.
  EXPECT_EQ(picked->GetAttr() & kKelAttrCurrent, kKelAttrCurrent) << "the current-DO bit moves with the pick";
  EXPECT_EQ(static_cast<CKelPath*>(popup.List()->At(0))->GetAttr() & kKelAttrCurrent, 0);
  EXPECT_EQ(popup.FindPath(Path("Fox.FOX.S.OTHER(L9)").get()), nullptr);
  EXPECT_STREQ(cmd.GetTile("ID_PLIST_LPN"), "0") << "nothing found: the empty entry";
  // The dialog was opened but not started, so no event ends it and the test closes it itself.
  cmd.DoneDialog(0);
}

}  // namespace
}  // namespace uitest
