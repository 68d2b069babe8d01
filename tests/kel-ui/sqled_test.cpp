// KELSQLED in both forms: statements run as typed on the session of the
// current DO, SELECTs browsed, statement files, the transaction settings,
// autocommit, the end sequence and the statement history; on tavfxp and
// on the transaction test driver.
#include <fstream>
#include <sstream>

#include "kel/core/dbcsr.h"
#include "kel/core/dbstm.h"
#include "kel/ui/sqled.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Drives the SQL editor with queued answers and checks it from three sides: the transcript it
// printed, the rows left in the tables, and the calls logged by the transaction driver. A test
// sets the current DO first, because the editor starts on it, then runs one whole command per Line
// or Script call. Fox tables are read back from disk by Python, while Tx1 is read through a fresh
// cursor. The statement history belongs to the UI object and not to one run, so it carries over
// from one call to the next within a test.
class SqlEdTest : public UiTest {
 protected:
  // Set in the constructor because it runs before SetUp, so the environment names are there when
  // UiTest::SetUp starts.
  SqlEdTest() { mIniExtra = "[ENVIRONMENTS]\nFox=the FoxPro tables\nTx1=one\nTx2=two\nTx3=three\n"; }
  void SetUp() override {
    UiTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so this one has to look
    // for the failure itself before it goes on.
    if (HasFatalFailure()) return;
    PartsTable();
    // Tx1 and Tx2 get a session here. Tx3 is named in the settings but stays unconnected, and the
    // test of commands without a node depends on that.
    ASSERT_NE(Connect("Tx1"), nullptr);
    ASSERT_NE(Connect("Tx2"), nullptr);
  }
  // The script on the command line: KELSQLED and its answers.
  std::string Line(const std::vector<std::string>& answers) {
    // CMDDIA is 0 around the command for the prompt form and goes back to 1, so that a later
    // Script call with a bare KELSQLED gets the dialog. The answers must leave the command
    // themselves, normally with a final eXit; otherwise the closing SETVAR line would be read as
    // an answer.
    std::vector<std::string> lines = {"SETVAR CMDDIA 0", "KELSQLED"};
    lines.insert(lines.end(), answers.begin(), answers.end());
    lines.push_back("SETVAR CMDDIA 1");
    return Script(lines);
  }
  // The assertion returns from this helper only: after a failure the calling test is marked failed
  // but still goes on with its next line.
  void Current(const char* path) { ASSERT_EQ(Sys().SetCurrentDO(Path(path).get()), 1) << keldbtest::Records(Sys()); }
  // The values of column `column` of table T of Tx1 as a session reads
  // them now, joined by " ".
  std::string TxRows(const char* table = "Tx1...T", int column = 1) {
    // A new node and cursor are made for each call, so the result shows what the session reads now
    // and not what an earlier cursor held.
    CKelCTable node(&Sys());
    EXPECT_EQ(node.Check(Path(table).get()), 1) << keldbtest::Records(Sys());
    std::unique_ptr<CKelDbCsr> cursor(node.OpenQuery(nullptr, 0, 0, nullptr));
    std::string out;
    // Any answer of Fetch other than 1 ends the loop, and without a cursor the loop is not
    // entered, so the result is then the empty string.
    for (int ok = cursor ? cursor->Fetch(1) : 0; ok == 1; ok = cursor->Fetch(1)) {
      char text[64];
      cursor->CurrentRow()->GetText(column, text, sizeof text, 0);
      // The blank goes in front of each value but the first: three rows give "one two three" with
      // nothing trailing.
      out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
  }
  // The rows of a Fox table as python3-dbfread reads them: "ID|NAME" lines.
  std::string Dbf(const char* table) {
    std::string out;
    // The script prints one line per row, so expected texts end in a line break. A null NAME
    // prints as empty, and rstrip takes off the blanks that pad a character field, so 'nut' comes
    // out as "2|nut".
    EXPECT_EQ(Python("import dbfread\n"
                     "for r in dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/" + table + ".dbf") + "):\n"
                     "    print('%s|%s' % (r['ID'], (r['NAME'] or '').rstrip()))\n",
                     &out),
              0)
        << out;
    return out;
  }
  std::string Msg(int group, int number) { return Sys().Message(group, number); }
  static bool Has(const std::string& shown, const std::string& text) { return shown.find(text) != std::string::npos; }
  // The message text with a count in its format.
  std::string Count(int group, int number, long n) {
    char text[256];
    KelFormat(text, sizeof text, Sys().Message(group, number), KelNumber(n));
    return text;
  }
};

// PARTS starts as 1 bolt, 2 nut, 3 washer. The INSERT adds row 4, the UPDATE of ID > 2 then meets
// rows 3 and 4, and the DELETE takes row 1, which gives the counts 1, 2 and 1 checked below.
TEST_F(SqlEdTest, StatementsRunAsTypedAndSelectsAreBrowsed) {
  Current("Fox.FOX.S");
  // The first eXit leaves the browse of the last SELECT, the empty answer ends the statement
  // prompt, and the second eXit leaves the editor. Dropping one of them would shift each later
  // answer to the wrong prompt.
  const std::string shown = Line({"SQL", "INSERT INTO PARTS VALUES (4, 'pin')", "UPDATE PARTS SET NAME = 'big' WHERE ID > 2",
                                  "DELETE FROM PARTS WHERE ID = 1", "SELECT * FROM PARTS WHERE ID > 99",
                                  "SELECT * FROM PARTS", "Next", "Next", "eXit", "", "eXit"});
  Golden("sqled_statements", shown);
  EXPECT_TRUE(Has(shown, Count(26, 13, 1))) << shown;
  EXPECT_TRUE(Has(shown, Count(26, 28, 2))) << shown;
  EXPECT_TRUE(Has(shown, Count(26, 29, 1))) << shown;
  // The SELECT with ID > 99 finds no row, so it answers with a message in place of a browse and
  // takes no answer from the queue.
  EXPECT_TRUE(Has(shown, Msg(26, 18))) << shown;
  EXPECT_EQ(Dbf("parts"), "2|nut\n3|big\n4|big\n");
}

TEST_F(SqlEdTest, SettingsOptionsAndIsolationlevelNest) {
  Current("Tx1");
  // Throws away what connecting and setting up have logged, so that the exact comparison at the
  // end sees the editor's calls alone.
  TakeLog();
  // Committed is chosen while Tx1 is still the current DO, and Tx2 is chosen afterwards. That is
  // why Tx1 ends with READ COMMITTED and Tx2 keeps SERIALIZABLE in the expected log.
  const std::string shown = Line({"Options", "Read-only", "Options", "read-Write", "Options", "Scrollable",
                                  "Isolationlevel", "Committed", "Settings", "Environment", "TX2", "Schema", "eXit",
                                  "Settings", "eXit", "eXit"});
  Golden("sqled_settings", shown);
  EXPECT_TRUE(Has(shown, Msg(18, 48))) << "the test driver cannot scroll cursors: " << shown;
  EXPECT_TRUE(Has(shown, "Current DO: TX2")) << "Environment chose Tx2 as the DO: " << shown;
  const std::vector<std::string> log = TakeLog();
  // Read-only, read-Write, Committed; then each of the three end sequences
  // (two eXits of Settings, one of the main prompt) sends every session's
  // kept settings again.
  const std::string tx1 = "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10";
  const std::string tx2 = "TX2: SET TRANSACTION READ WRITE,ISOLATION LEVEL SERIALIZABLE,DIAGNOSTICS SIZE 10";
  // The whole vector is compared, so an extra, absent or reordered call fails: three from the
  // options, then Tx2 before Tx1 for each of the three end sequences, nine in all.
  EXPECT_EQ(log, (std::vector<std::string>{"TX1: SET TRANSACTION READ ONLY,ISOLATION LEVEL SERIALIZABLE,DIAGNOSTICS SIZE 10",
                                           "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL SERIALIZABLE,DIAGNOSTICS SIZE 10",
                                           tx1, tx2, tx1, tx2, tx1, tx2, tx1}));
}

TEST_F(SqlEdTest, WithoutTransactionsCommitRollbackAndAutocommitCannotBeDone) {
  Current("Fox.FOX.S");
  // Autocommit, Commit and Rollback are each refused at once, so the next word goes to the main
  // prompt again. Were Autocommit to ask its question here, it would swallow the word Commit and
  // the count below would fall short.
  const std::string shown = Line({"Autocommit", "Commit", "Rollback", "Options", "Scrollable", "Yes", "eXit"});
  const std::string cannot = Msg(26, 4);
  size_t n = 0;
  // Counts the places where the message occurs by starting each search one character past the last
  // hit.
  for (size_t at = shown.find(cannot); at != std::string::npos; at = shown.find(cannot, at + 1)) ++n;
  EXPECT_EQ(n, 3u) << shown;
  // Message 26/16 is the question whether to keep open work; it must not appear where there can be
  // none.
  EXPECT_FALSE(Has(shown, Msg(26, 16))) << "no question without transactions: " << shown;
}

TEST_F(SqlEdTest, AnEmptySqlAnswerReturnsToTheMainPromptAndNothingNeedsANode) {
  // A DO whose environment has no open session: no node, no statement.
  Current("Tx3");
  // The seven words before eXit are all main prompt commands, and each must be refused before it
  // asks anything of its own. A command that did ask would take the next word as its answer, and
  // fewer than seven refusals would be counted.
  const std::string shown = Line({"SQL", "Native", "File", "Options", "Isolationlevel", "Autocommit", "Commit", "eXit"});
  size_t n = 0;
  for (size_t at = shown.find(Msg(26, 3)); at != std::string::npos; at = shown.find(Msg(26, 3), at + 1)) ++n;
  EXPECT_EQ(n, 7u) << shown;
  Current("Tx1");
  // The empty answer must end the statement prompt without leaving the editor. If it stayed there,
  // Commit would be run as a statement and message 26/30 would not appear.
  const std::string again = Line({"SQL", "", "Commit", "eXit"});
  EXPECT_TRUE(Has(again, Msg(26, 30))) << "after the empty answer the main prompt took Commit: " << again;
}

TEST_F(SqlEdTest, AutocommitIsRefusedWhileATransactionIsOpen) {
  Current("Tx1");
  // The first Autocommit meets the open INSERT of 4 and is refused without a question, so Commit
  // goes to the main prompt. The second one finds nothing open and is confirmed with Yes. The
  // INSERT of 5 is then kept at once, which leaves the Rollback nothing to undo.
  const std::string shown = Line({"SQL", "INSERT INTO T VALUES (4, 'four')", "", "Autocommit", "Commit", "Autocommit",
                                  "Yes", "SQL", "INSERT INTO T VALUES (5, 'five')", "", "Rollback", "eXit"});
  Golden("sqled_autocommit", shown);
  EXPECT_TRUE(Has(shown, Msg(26, 15))) << shown;
  EXPECT_TRUE(Has(shown, Msg(26, 30))) << "the autocommit left nothing to roll back: " << shown;
  EXPECT_FALSE(Has(shown, Msg(26, 16))) << "nothing open at the end: " << shown;
  // Row 4 is there through the Commit, row 5 through autocommit in spite of the Rollback that
  // followed it.
  EXPECT_EQ(TxRows(), "one two three four five");
}

TEST_F(SqlEdTest, TheEndSequenceKeepsOrRemovesTheWorkAndTheRunnerRollsItsOperationBack) {
  Current("Tx1");
  const std::string shown =
      Line({"SQL", "INSERT INTO T VALUES (4, 'four')", "", "Settings", "eXit", "Yes",     // kept
            "SQL", "INSERT INTO T VALUES (5, 'five')", "", "eXit", "No"});            // removed
  Golden("sqled_end_sequence", shown);
  // Leaving Settings asked about row 4 and got Yes; leaving the editor asked about row 5 and got
  // No.
  EXPECT_EQ(TxRows(), "one two three four");
  // Work left open on an environment the editor no longer stands on is not
  // the editor's to keep: the runner's rollback removes it.
  const std::string other =
      Line({"SQL", "INSERT INTO T VALUES (6, 'six')", "", "Settings", "Environment", "TX2", "eXit", "eXit"});
  // The question is tied to the environment the editor stands on at the end. The INSERT of 6 is
  // open on Tx1, but the editor has moved to Tx2, so the run ends without asking.
  EXPECT_FALSE(Has(other, Msg(26, 16))) << "Tx2 has nothing open: " << other;
  EXPECT_EQ(TxRows(), "one two three four");
}

TEST_F(SqlEdTest, StatementFiles) {
  Current("Fox.FOX.S");
  const std::string file = mDir + "/statements.txt";
  // Binary mode keeps the mixed line ends as written. The stream is a temporary, so the file is
  // flushed and closed at the end of this statement, before the editor opens it. The content
  // covers a $ line to show, a ; comment, a blank line, a failing statement, a statement continued
  // with & and a last line without a line end.
  std::ofstream(file, std::ios::binary) << "$ Loading parts\r\n"
                                           "INSERT INTO PARTS VALUES (7, 'seven')\n"
                                           "; a comment\n"
                                           "\n"
                                           "INSERT INTO NOSUCH VALUES (1)\n"
                                           "INSERT INTO PARTS VALUES (8, &\n"
                                           "'eight')\n"
                                           "INSERT INTO PARTS VALUES (9, 'nine')";
  // The answer goes to the question asked after the NOSUCH statement fails. The cases share one
  // table and their order matters: No stops the file after row 7, then Yes runs it again to the
  // end, so row 7 is there twice and rows 8 and 9 once.
  struct Case {
    const char* answer;
    const char* rows;
  } cases[] = {
      {"No", "1|bolt\n2|nut\n3|washer\n7|seven\n"},
      {"Yes", "1|bolt\n2|nut\n3|washer\n7|seven\n7|seven\n8|eight\n9|nine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string shown = Line({"File", file, c.answer, "eXit"});
    // One golden transcript is kept, that of the stopped run; the run that goes on is covered by
    // the checks below.
    if (std::string(c.answer) == "No") Golden("sqled_file", shown);
    EXPECT_TRUE(Has(shown, "\n  Loading parts")) << shown;
    EXPECT_FALSE(Has(shown, "a comment")) << shown;
    EXPECT_TRUE(Has(shown, Msg(26, 20))) << shown;
    EXPECT_EQ(Dbf("parts"), c.rows);
  }
  const std::string missing = Line({"File", mDir + "/none.txt", "eXit"});
  char text[512];
  // The message holds a path under mDir, so it passes through Normalised before it is looked for
  // in the transcript.
  KelFormat(text, sizeof text, Sys().Message(26, 14), KelText((mDir + "/none.txt").c_str()));
  EXPECT_TRUE(Has(missing, Normalised(text))) << missing;
}

TEST_F(SqlEdTest, TheHistoryKeepsAStatementOnceAndOffersItInTheNextRun) {
  Current("Fox.FOX.S");
  // The UPDATE is run twice and the SELECT names no existing column. The history must keep the
  // UPDATE once, at its first place, and leave the SELECT out.
  Line({"SQL", "UPDATE PARTS SET NAME = 'x' WHERE ID = 3", "DELETE FROM PARTS WHERE ID = 2",
        "UPDATE PARTS SET NAME = 'x' WHERE ID = 3", "SELECT NOSUCH FROM PARTS", "", "eXit"});
  // A second run of the command: its UPDATE is already listed and adds nothing, while the INSERT
  // is new and goes to the end.
  Line({"SQL", "UPDATE PARTS SET NAME = 'x' WHERE ID = 3", "INSERT INTO PARTS VALUES (5, 'five')", "", "eXit"});
  std::vector<std::string> history;
  // At answers null past the last entry, which ends the loop without a separate count.
  for (int32_t i = 0; CKelStmHistory::At(Ui().GetStmHistory(), i); ++i)
    history.push_back(CKelStmHistory::At(Ui().GetStmHistory(), i));
  EXPECT_EQ(history, (std::vector<std::string>{"UPDATE PARTS SET NAME = 'x' WHERE ID = 3",
                                               "DELETE FROM PARTS WHERE ID = 2",
                                               "INSERT INTO PARTS VALUES (5, 'five')"}))
      << "a failed statement is not kept";
  // The dialog of the next run lists them; a double click takes one back.
  const std::string shown =
      Script({"KELSQLED", "ID_LBOX_HISTORY = 2 /4", "ID_BUTT_EXEC", "ID_SLIDER = 7", "ID_BUTT_CLOSE"});
  // The list opens with entry 0 selected, marked by the star, before the double click on entry 2.
  EXPECT_TRUE(Has(shown, "  ID_LBOX_HISTORY list = 0\n  * 0 \"UPDATE PARTS SET NAME = 'x' WHERE ID = 3\"\n"
                         "    1 \"DELETE FROM PARTS WHERE ID = 2\"\n    2 \"INSERT INTO PARTS VALUES (5, 'five')\"\n"))
      << shown;
  EXPECT_TRUE(Has(shown, "ID_EBOX_STM edit = \"INSERT INTO PARTS VALUES (5, 'five')\"")) << shown;
  // The slider shows the entries from their eighth character on, the
  // selection kept.
  EXPECT_TRUE(Has(shown, "    0 \"PARTS SET NAME = 'x' WHERE ID = 3\"\n    1 \"FROM PARTS WHERE ID = 2\"\n"
                         "  * 2 \"INTO PARTS VALUES (5, 'five')\"\n"))
      << shown;
  // Row 5 is there twice: once from the second run and once from Execute on the entry taken back
  // from the list.
  EXPECT_EQ(Dbf("parts"), "1|bolt\n3|x\n5|five\n5|five\n") << "the statement taken back ran";
}

// The password is what follows the second slash of a server name after @, and it is replaced by
// four stars whatever its length. A name with one slash, such as "x/y", has no password and stays
// as it is.
TEST(SqlEdMask, ServerPasswordsAreMasked) {
  // The less plain cases: an @ inside a string or a quoted name starts no server name, a doubled
  // quote and a further slash belong to the password, and a quoted name without its closing quote
  // is masked to the end of the text. A string that never closes covers the rest of the statement,
  // so nothing in it is changed.
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"SELECT * FROM T@\"Tx2/kel/s3cret\"", "SELECT * FROM T@\"Tx2/kel/****\""},
      {"SELECT * FROM t@env/user/password WHERE A = 1", "SELECT * FROM t@env/user/**** WHERE A = 1"},
      {"DELETE FROM t@ \"e/u/p\" , u@\"x/y\"", "DELETE FROM t@ \"e/u/****\" , u@\"x/y\""},
      {"SELECT 'a@\"e/u/p\"' FROM T", "SELECT 'a@\"e/u/p\"' FROM T"},
      {"SELECT * FROM \"a@b/c/d\"", "SELECT * FROM \"a@b/c/d\""},
      {"SELECT * FROM t@\"e/u/p\"\"q\"", "SELECT * FROM t@\"e/u/****\""},
      {"SELECT * FROM t@\"e/u/pw", "SELECT * FROM t@\"e/u/****"},
      {"SELECT * FROM t@\"e/u/p/w\"", "SELECT * FROM t@\"e/u/****\""},
      {"SELECT * FROM t@(e/u/p)", "SELECT * FROM t@(e/u/p)"},
      {"'unclosed @\"e/u/p\"", "'unclosed @\"e/u/p\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KelMaskServerPasswords(c.text), c.masked) << c.text;
  // Null is taken like an empty text, so callers may pass on a statement they do not have.
  EXPECT_EQ(KelMaskServerPasswords(nullptr), "");
}

// The lines of `shown` holding `secret` that are not the user's own input
// echoed by the host (the answer to a prompt, a typed tile value).
std::vector<std::string> LinesShowing(const std::string& shown, const std::string& secret) {
  std::vector<std::string> out;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) {
    if (line.find(secret) == std::string::npos) continue;
    // rfind with position 0 can match only at the start of the line, so these are prefix tests. A
    // line that merely contains one of the prefixes further on is still reported.
    if (line.rfind("SQL statement: ", 0) == 0 || line.rfind("dialog> ", 0) == 0 ||
        line.rfind("  ID_EBOX_STM edit = ", 0) == 0)
      continue;
    out.push_back(line);
  }
  return out;
}

TEST_F(SqlEdTest, ServerPasswordsAreMaskedInEveryMessageAndRecordOfTheEditor) {
  Current("Fox.FOX.S");
  const std::string statement = "SELECT * FROM T@\"Tx2/kel/s3cret\"";
  // The records of a statement that fails.
  {
    // The block ends the editor's life before the scripts below start editors of their own.
    CKelCmdSqlEd editor(&Sys());
    ASSERT_EQ(editor.Init(), 1);
    // Clears older records, so that the loop below looks at those of this statement alone.
    Sys().ClearErrors();
    EXPECT_EQ(editor.ExecuteSql(statement.c_str()), 0);
    ASSERT_GT(Sys().ErrorCount(), 0);
    int texts = 0;
    for (int i = 0; i < Sys().ErrorCount(); ++i) {
      char text[512] = {0};
      // Not each record carries an item 1028, and those without are passed over. The counter makes
      // sure that at least one text was compared, since the loop would otherwise succeed with
      // nothing checked.
      if (Sys().GetErrorText(i, 1028, text, sizeof text) != 1) continue;
      ++texts;
      EXPECT_STREQ(text, "SELECT * FROM T@\"Tx2/kel/****\"");
    }
    EXPECT_GT(texts, 0) << keldbtest::Records(Sys());
    Sys().ClearErrors();
  }
  // Typed, in a file, in the dialog and in its history list.
  const std::string file = mDir + "/server.txt";
  // The statement is written twice, as a statement to run and as a $ line to show, because the two
  // reach the screen by different ways.
  std::ofstream(file, std::ios::binary) << statement << "\n$ " << statement << "\n";
  std::string shown = Line({"SQL", statement, "", "File", file, "eXit"});
  EXPECT_TRUE(Has(shown, "\n" + KelMaskServerPasswords(statement.c_str()) + "\n")) << "the file's line: " << shown;
  // The statement fails and would not enter the history by itself, so a history holding just this
  // entry is put in place to see how the list shows it.
  Ui().SetStmHistory(CKelStmHistory::Append(nullptr, statement.c_str()));
  shown += Script({"KELSQLED", "ID_EBOX_STM = " + statement + " /2", "ID_BUTT_EXEC", "ID_BUTT_CLOSE",
                   "ID_LBOX_HISTORY = 0 /4", "ID_BUTT_EXEC", "ID_BUTT_CLOSE", "ID_BUTT_CLOSE"});
  EXPECT_TRUE(Has(shown, "  * 0 \"SELECT * FROM T@\\\"Tx2/kel/****\\\"\"")) << "the history list: " << shown;
  EXPECT_TRUE(Has(shown, "ID_TEXT_ERRMSG text \"SELECT * FROM T@\\\"Tx2/kel/****\\\"\"")) << shown;
  // Covers both transcripts at once, the prompt form and the dialog, with the user's own echoed
  // input left out. The log file is searched separately below.
  EXPECT_EQ(LinesShowing(shown, "s3cret"), std::vector<std::string>{}) << shown;
  EXPECT_EQ(chantest::ReadFile(mLog).find("s3cret"), std::string::npos);
}

TEST_F(SqlEdTest, TheDialogOnTavfxp) {
  Current("Fox.FOX.S");
  const std::string shown =
      Script({"KELSQLED", "ID_BUTT_EXEC", "ID_EBOX_STM = INSERT INTO PARTS VALUES (4, 'pin') /2", "ID_BUTT_EXEC",
              "ID_EBOX_STM = SELECT * FROM PARTS WHERE ID > 99 /2", "ID_BUTT_EXEC",
              "ID_EBOX_STM = SELECT * FROM PARTS WHERE ID = 4", "ID_BUTT_NEXT", "cancel",
              "ID_EBOX_STM = INSERT INTO PARTS VALUES (4, 'pin') /2", "ID_BUTT_EXEC", "ID_BUTT_HELP",
              "ID_BUTT_CLOSE"});
  Golden("sqled_dialog_tavfxp", shown);
  // No transactions: Autocommit shows "1" and stays off, like Commit and
  // Rollback.
  EXPECT_TRUE(Has(shown, "ID_TOGG_AUTO toggle \"Autocommit\" = 1 (off)")) << shown;
  EXPECT_TRUE(Has(shown, "ID_BUTT_COMMIT button \"Commit\" (off)")) << shown;
  EXPECT_TRUE(Has(shown, "ID_BUTT_RBACK button \"Rollback\" (off)")) << shown;
  EXPECT_TRUE(Has(shown, "[cursor \"SQL cursor\"")) << shown;
  // The text is compared without the message's first character, which the dialog's error field
  // does not show.
  for (int n : {17, 18}) EXPECT_TRUE(Has(shown, "ID_TEXT_ERRMSG text \"" + Msg(26, n).substr(1))) << n << shown;
  EXPECT_TRUE(Has(shown, "ID_TEXT_ERRMSG text \"" + Count(26, 13, 1).substr(1))) << shown;
  // The same INSERT was executed twice, so row 4 is there twice although the history lists the
  // statement once.
  EXPECT_EQ(Dbf("parts"), "1|bolt\n2|nut\n3|washer\n4|pin\n4|pin\n");
  // Find answers the index of an entry; 0 means that the repeated INSERT kept its first place and
  // was not moved behind the SELECTs.
  EXPECT_EQ(CKelStmHistory::Find(Ui().GetStmHistory(), "INSERT INTO PARTS VALUES (4, 'pin')"), 0);
  EXPECT_EQ(CKelStmHistory::At(Ui().GetStmHistory(), 3), nullptr) << "the INSERT once and the two SELECTs";
}

TEST_F(SqlEdTest, TheDialogOnTheTransactionDriver) {
  Current("Tx1");
  TakeLog();
  const std::string shown =
      Script({"KELSQLED", "ID_PLIST_ISO = 1", "ID_RBUT_RDONL = 1", "ID_RBUT_RWR = 1",
              "ID_EBOX_STM = INSERT INTO T VALUES (4, 'four') /2", "ID_BUTT_EXEC", "ID_BUTT_RBACK",
              "ID_EBOX_STM = INSERT INTO T VALUES (5, 'five') /2", "ID_BUTT_EXEC", "ID_BUTT_COMMIT",
              "ID_TOGG_AUTO = 1", "ID_EBOX_STM = INSERT INTO T VALUES (6, 'six') /2", "ID_BUTT_EXEC",
              "ID_TOGG_AUTO = 0", "ID_EBOX_STM = INSERT INTO T VALUES (7, 'seven') /2", "ID_BUTT_EXEC",
              "ID_BUTT_CLOSE", "ID_BUTT_CANCEL"});
  Golden("sqled_dialog_txdriver", shown);
  // Row 4 was rolled back, 5 committed, and 6 kept by autocommit. Row 7 came after autocommit was
  // switched off again, so closing the dialog asked about it.
  EXPECT_EQ(TxRows(), "one two three five six") << "7 was left open and the answer was No";
  const std::vector<std::string> log = TakeLog();
  // Looks for single calls and not for the whole log, so further SET TRANSACTION calls of the
  // dialog do not matter here.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10"),
            log.end())
      << ::testing::PrintToString(log);
  // The isolation level is chosen before the read-only button, so the read-only call must already
  // carry READ COMMITTED: each call sends the settings together.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "TX1: SET TRANSACTION READ ONLY,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10"),
            log.end())
      << ::testing::PrintToString(log);
}

TEST_F(SqlEdTest, TheDialogMovesToAnotherEnvironmentAndRunsAFile) {
  Current("Fox.FOX.S");
  const std::string file = mDir + "/tx.txt";
  std::ofstream(file, std::ios::binary) << "INSERT INTO NOSUCH VALUES (1)\nINSERT INTO T VALUES (8, 'eight')\n";
  // ID_BUTT_CLOSE after each file name closes the error shown for NOSUCH. OK then goes on to the
  // second statement, Cancel stops the file. The last two answers close the editor and keep the
  // open work.
  const std::string shown = Script({"KELSQLED", "ID_PLIST_ENV = 1", "ID_BUTT_FILE", file, "ID_BUTT_CLOSE",
                                    "ID_BUTT_OK", "ID_BUTT_FILE", file, "ID_BUTT_CLOSE", "ID_BUTT_CANCEL",
                                    "ID_BUTT_CLOSE", "ID_BUTT_OK"});
  Golden("sqled_dialog_file", shown);
  // Had the second run gone on as well, "eight" would be there twice.
  EXPECT_EQ(TxRows(), "one two three eight") << "the first run went on after Yes, the second stopped";
}

// A change that meets no row ran, with its count, and is kept; each kind
// of failure says what failed.
TEST_F(SqlEdTest, ZeroRowChangesRunAndAreKeptAndFailuresSayWhatFailed) {
  Current("Fox.FOX.S");
  const std::string shown = Line({"SQL", "DELETE FROM PARTS WHERE ID = 99", "UPDATE PARTS SET NAME = 'y' WHERE ID = 99",
                                  "SELEC * FROM PARTS", "CREATE TABLE PARTS (ID INTEGER)", "", "eXit"});
  EXPECT_TRUE(Has(shown, Count(26, 29, 0))) << shown;
  EXPECT_TRUE(Has(shown, Count(26, 28, 0))) << shown;
  std::vector<std::string> history;
  for (int32_t i = 0; CKelStmHistory::At(Ui().GetStmHistory(), i); ++i)
    history.push_back(CKelStmHistory::At(Ui().GetStmHistory(), i));
  // Both changes met no row and are still listed, while the statement refused at prepare and the
  // CREATE of an existing table are not.
  EXPECT_EQ(history, (std::vector<std::string>{"DELETE FROM PARTS WHERE ID = 99",
                                               "UPDATE PARTS SET NAME = 'y' WHERE ID = 99"}));
  // The refused prepare and the failed CREATE, each in its own words.
  EXPECT_TRUE(Has(shown, "Error: The statement could not be prepared\nSELEC * FROM PARTS")) << shown;
  EXPECT_TRUE(Has(shown, "Error: The statement could not be executed\nCREATE TABLE PARTS (ID INTEGER)")) << shown;
  EXPECT_FALSE(Has(shown, "cursor")) << shown;
  EXPECT_EQ(Dbf("parts"), "1|bolt\n2|nut\n3|washer\n");
}

TEST_F(SqlEdTest, KindMessagesNativeStatementsAndAScrollableBrowse) {
  Current("Fox.FOX.S");
  // The browse uses Last and Prior, which need the scrollable cursor switched on at the start. The
  // empty answers end the SQL and the Native prompt in turn.
  std::string shown = Line({"Options", "Scrollable", "Yes", "SQL", "SET CATALOG 'FOX'", "SET SCHEMA 'S'",
                            "SELECT * FROM PARTS", "Last", "Prior", "eXit", "", "Native", "NO SUCH COMMAND", "",
                            "eXit"});
  // SET TRANSACTION is tried on Tx1, because Fox works without transactions. The two transcripts
  // are joined, so the checks below cover both sessions.
  Current("Tx1");
  shown += Line({"SQL", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED", "", "eXit"});
  Golden("sqled_kinds", shown);
  for (int n : {25, 26, 27}) EXPECT_TRUE(Has(shown, Msg(26, n))) << n << shown;
  // Three rows are in PARTS, so Last must land on the washer, with the browse prompt straight
  // after the row.
  EXPECT_TRUE(Has(shown, "ID              | 3\nNAME            | washer\nBrowse")) << "Last: " << shown;
  EXPECT_FALSE(Has(shown, Msg(18, 48))) << shown;
}

// Tables and rows the editor's statements make, change and delete, read
// by a program of its own.
TEST_F(SqlEdTest, WhatTheStatementsWroteReadsBackWithDbfread) {
  Current("Fox.FOX.S");
  // Row 2 is renamed and row 1 deleted after the three INSERTs, so the file must hold the changed
  // row 2 and the untouched row 3.
  Line({"SQL", "CREATE TABLE MADE (ID INTEGER, NAME CHARACTER(8))", "INSERT INTO MADE VALUES (1, 'one')",
        "INSERT INTO MADE VALUES (2, 'two')", "INSERT INTO MADE VALUES (3, 'three')",
        "UPDATE MADE SET NAME = 'deux' WHERE ID = 2", "DELETE FROM MADE WHERE ID = 1", "", "eXit"});
  EXPECT_EQ(Dbf("made"), "2|deux\n3|three\n");
  // Dropped in a run of its own, after the rows were read back, since the DROP takes the file that
  // Dbf needs.
  const std::string dropped = Line({"SQL", "DROP TABLE MADE RESTRICT", "", "eXit"});
  EXPECT_FALSE(Has(dropped, "Error")) << dropped;
  std::string out;
  // Asks the file system itself, so a table that was only taken out of a catalog but left on disk
  // would be noticed.
  ASSERT_EQ(Python("import os\nprint(os.path.exists(" + foxsql::PyText(mSchemaDir + "/made.dbf") + "))\n", &out), 0);
  EXPECT_EQ(out, "False\n");
}

}  // namespace
}  // namespace uitest
