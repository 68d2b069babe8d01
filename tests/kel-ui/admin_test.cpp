// KELADMIN on the command line: choosing the DO level by level, the
// options and isolation prompts, connecting (the password never shown or
// kept) and disconnecting, picking a linked object, erasing links and
// reloading display attributes over a selection, and the about box.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kel/ui/admin.h"
#include "tav/foundation/memory.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Distinctive enough that finding it in a text means a leak. The wrong passwords built from it
// ("-no" appended, "wrong-" in front) still contain it, so one search covers the wrong try as well
// as the right one.
constexpr const char* kPassword = "pw-Zq7x";
// Bits 0, 2 and 28 beside transactions and SET TRANSACTION.
constexpr uint32_t kSecCapabilities = 0x10600005;

// The tests set a starting DO with Current, feed answers to KELADMIN through Script, then compare
// the transcript, the current DO and the sessions. With CMDDIA 0 the command asks on the command
// line; scripts that leave it alone drive the dialog. The command-line scripts end with CMDDIA 1
// so that a later script in the same test gets the dialog again.
class AdminTest : public UiTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a log.
    mSecLog = testing::TempDir() + "/kelui_admin_" + std::to_string(getpid()) + ".log";
    // A file left by an earlier process with the same id would otherwise be searched as if this
    // test had written it.
    std::remove(mSecLog.c_str());
    // The texts under [ENVIRONMENTS] are what the about box shows later ("one", "guarded"). Sec
    // has a user, a password and its own log, and its capabilities are written in decimal:
    // 0x10600005 becomes 274726917.
    mIniExtra = "[ENVIRONMENTS]\nFox=the FoxPro tables\nTx1=one\nSec=guarded\n\n[Sec]\nDriver=TxDriver\nUser=ann\n"
                "Password=" + std::string(kPassword) + "\nLog=" + mSecLog + "\nCapabilities=" +
                std::to_string(kSecCapabilities) + "\n";
    // Comes after mIniExtra is filled, since the base fixture prepares the environment that these
    // sections belong to.
    UiTest::SetUp();
  }
  void TearDown() override {
    UiTest::TearDown();
    std::remove(mSecLog.c_str());
  }
  // Sets the DO directly, without the command, so that a test can start at any level of the path.
  // On failure the error records are printed.
  void Current(const char* path) { ASSERT_EQ(Sys().SetCurrentDO(Path(path).get()), 1) << keldbtest::Records(Sys()); }
  // The name comes back in upper case whatever was typed: after Current("Fox.FOX.S.PARTS(L1)")
  // this gives "FOX.FOX.S.PARTS(L1)".
  std::string CurrentText() {
    char text[512] = {};
    Sys().CurrentDO()->MakeName(text, sizeof text, 5);
    return text;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character further on, so overlapping matches count too: "aa" is found
    // twice in "aaa". An empty `what` would match at every position and give the text's length
    // plus one.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // A message text without the line end it starts with.
  std::string M(int group, int number) {
    std::string text = Sys().Message(group, number);
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return text;
  }
  // Log of the driver behind Sec, one of the places searched for the password.
  std::string mSecLog;
};

TEST_F(AdminTest, TheDoIsChosenLevelByLevel) {
  Parts();
  // At each level the keyword picks the level and the next answer names the choice; "?" lists the
  // choices first. The first eXit leaves the options and the second leaves the command.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Environment", "?", "Fox", "Catalog", "?", "fox",
                                    "Schema", "?", "S", "Table", "?", "PARTS", "Lpn", "?", "L1",
                                    // tavfxp cannot SET TRANSACTION.
                                    "Options", "Isolation", "eXit", "eXit", "SETVAR CMDDIA 1"});
  // The catalog was typed as "fox", yet the path holds FOX.
  EXPECT_EQ(CurrentText(), "FOX.FOX.S.PARTS(L1)");
  EXPECT_NE(shown.find(M(27, 11)), std::string::npos);
  Golden("admin_choose_do", shown);
}

TEST_F(AdminTest, OptionsOnTheRootDoAndIsolationWithoutEnvironment) {
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "eXit", "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find(M(27, 9)), std::string::npos) << shown;
  // The script above only enters the options and leaves them, so the isolation prompt is called
  // directly with a root path, which names no environment. It must still return its own action.
  CKelCmdAdmin admin(&Sys());
  CKelPath root(&Sys());
  keltest::Shown([&] { EXPECT_EQ(admin.Isolation(&root), kKelActIsolation); });
}

TEST_F(AdminTest, IsolationReachesTheSessionAndTheNestedPromptsReturn) {
  Current("Tx1");
  // Empties the log, so that the statements collected below come from this script alone.
  TakeLog();
  // The two empty answers after Connect are the user name and the password. The empty answer after
  // Uncommitted ends the isolation prompt.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Connect", "", "", "Isolation",
                                    // READ UNCOMMITTED with the kept READ WRITE is refused: 27/12.
                                    "Committed", "Serializable", "Uncommitted", "",  // back to the options
                                    "eXit",                          // back to the first prompt
                                    "eXit", "SETVAR CMDDIA 1"});
  Golden("admin_isolation", shown);
  std::string sets;
  for (const std::string& l : TakeLog())
    if (l.find("SET TRANSACTION") != std::string::npos) sets += l + "\n";
  // READ WRITE is kept in all three statements while the level changes. The third is in the
  // driver's log although it is refused, so the refusal comes after the statement was sent.
  EXPECT_EQ(sets,
            "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 10\n"
            "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL SERIALIZABLE,DIAGNOSTICS SIZE 10\n"
            "TX1: SET TRANSACTION READ WRITE,ISOLATION LEVEL READ UNCOMMITTED,DIAGNOSTICS SIZE 10\n");
  EXPECT_EQ(Count(shown, M(27, 12)), 1u);
  // Three levels and the empty answer make four prompts: the refused level returns to the same
  // prompt instead of leaving it.
  EXPECT_EQ(Count(shown, "Uncommitted/Committed/Repeatable/Serializable: "), 4u);
}

TEST_F(AdminTest, ConnectAndDisconnectReport) {
  Current("Tx1");
  // The second Connect is followed directly by Disconnect, with no user name or password: a
  // connected environment reports that and asks for nothing.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Disconnect", "Connect", "", "",
                                    "Connect", "Disconnect", "eXit", "eXit", "SETVAR CMDDIA 1"});
  const std::string no = M(27, 4), yes = M(27, 13);
  ASSERT_NE(shown.find(no), std::string::npos) << shown;
  ASSERT_NE(shown.find(yes), std::string::npos) << shown;
  EXPECT_LT(shown.find(no), shown.find(yes)) << "nothing to disconnect first";
  EXPECT_NE(shown.find("TX1 is connected already"), std::string::npos) << shown;
  // Disconnecting removes the session itself, so the lookup finds nothing rather than a closed
  // session.
  EXPECT_EQ(Db().FindSession(Path("Tx1").get()), nullptr);
}

// A wrong password reports 27/3 and asks again; the right one connects.
// Neither reaches the transcript, the error records, the driver's log or
// the memory log.
TEST_F(AdminTest, APasswordIsNeverShownNorKept) {
  const std::string memlog = mDir + "/mem.log";
  TavSetMemLogName(memlog.c_str());
  TavSetMemLogPayloads(true);
  Current("Sec");
  const std::string wrong = std::string(kPassword) + "-no";
  // The error records of the wrong password are listed into the transcript.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Connect", "ann", wrong, "Connect", "ann",
                                    kPassword, "eXit", "eXit", "SETVAR CMDDIA 1"});
  // Dumped while the session is still connected and before the log name is cleared, so that a
  // password kept for the connection's lifetime would be caught.
  TavMemLogDump("after the command");
  TavSetMemLogName("");
  TavSetMemLogPayloads(false);
  // The pointer is checked first because the next line calls through it.
  ASSERT_NE(Db().FindSession(Path("Sec").get()), nullptr);
  EXPECT_TRUE(Db().FindSession(Path("Sec").get())->IsConnected());
  // Only the first 16 characters of 27/3 are compared, so the rest of the reported line may differ
  // from the stored text. It appears once, for the wrong try.
  EXPECT_EQ(Count(shown, M(27, 3).substr(0, 16)), 1u) << shown;
  // One masked prompt for each of the two tries, while the connected message 20/5 below appears
  // once, for the second.
  EXPECT_EQ(Count(shown, "Password: ****"), 2u) << shown;
  EXPECT_EQ(Count(shown, M(20, 5)), 1u);
  const std::string memory = chantest::ReadFile(memlog), driverLog = chantest::ReadFile(mSecLog);
  // An empty memory log would pass the search below without proving anything.
  EXPECT_FALSE(memory.empty());
  for (const std::string* text : {&shown, &memory, &driverLog})
    EXPECT_EQ(text->find(kPassword), std::string::npos) << *text;
}

TEST_F(AdminTest, TheAboutBoxListsTheCapabilitiesOfTheDriver) {
  Current("Sec");
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "About", "Connect", "ann", kPassword,
                                    "About", "eXit", "eXit", "SETVAR CMDDIA 1"});
  // Without a session: the environment and 33/4, 33/1.
  const size_t connected = shown.find(M(20, 5));
  // The connected message divides the transcript: the first about box lies before it, the second
  // after it.
  ASSERT_NE(connected, std::string::npos);
  const std::string before = shown.substr(0, connected), after = shown.substr(connected);
  EXPECT_NE(before.find("\tSEC\t" + M(33, 4)), std::string::npos) << before;
  EXPECT_NE(before.find(M(33, 1)), std::string::npos);
  EXPECT_NE(after.find(std::string("\t") + CKelCSys::KelVersionText()), std::string::npos);
  EXPECT_NE(after.find("\tSEC\tguarded\n\tTxDriver\t"), std::string::npos) << after;
  // Text 7 + bit of group 33 names the capability; text 5 marks a set bit and text 6 a clear one.
  // With 0x10600005, bit 2 is set, so 33/9 is followed by 33/5, while bit 1 is clear, so 33/8 is
  // followed by 33/6. The leading line end ties the match to the start of a line.
  for (int bit = 0; bit < 32; ++bit) {
    char line[128];
    std::snprintf(line, sizeof line, "\n%-50s\t%s", M(33, 7 + bit).c_str(),
                  M(33, (kSecCapabilities >> bit) & 1 ? 5 : 6).c_str());
    EXPECT_NE(after.find(line), std::string::npos) << "bit " << bit;
  }
}

TEST_F(AdminTest, OptionsThatNeedASessionOrLinkPathNames) {
  // Each case gives the starting DO, the option chosen and the message expected. No LPN is made in
  // this test. Tx1 lacks both a session and LPNs, and Synchronize answers 27/6 there but 27/7 on
  // the connected Fox, so it reports the missing session first.
  struct Case {
    const char* name;
    const char* current;
    const char* option;
    int group, number;
  } cases[] = {
      {"Synchronize without a session", "Tx1", "Synchronize", 27, 6},
      {"Synchronize without LPNs", "Fox", "Synchronize", 27, 7},
      {"Link-paths without session or LPNs", "Tx1", "Link-paths", 27, 7},
      {"Erase without links", "Fox", "Erase", 27, 15},
      {"Reloadda without links", "Fox", "Reloadda", 27, 14},
  };
  // Gives Fox a session, so that its cases fail for want of LPNs or links and not of a connection.
  ASSERT_NE(Connect("Fox"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Current(c.current);
    const std::string shown =
        Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", c.option, "eXit", "eXit", "SETVAR CMDDIA 1"});
    EXPECT_NE(shown.find(M(c.group, c.number)), std::string::npos) << shown;
    // The refusal has to come before the selection prompt; otherwise the following "eXit" would be
    // taken as an answer to it.
    EXPECT_EQ(shown.find("Select objects"), std::string::npos) << "nothing to select";
  }
}

// The connect dialog: a wrong password keeps it open with the focus on the
// user name and 20/6; the password is never shown nor left in the tile.
TEST_F(AdminTest, TheConnectDialogStaysOpenAfterAWrongPassword) {
  const std::string memlog = mDir + "/mem.log";
  TavSetMemLogName(memlog.c_str());
  TavSetMemLogPayloads(true);
  // The driver started for Sec traces while debugging; its standard error,
  // where the trace goes, is the TAV.INI log file.
  {
    // Changed before the dialog connects, because the driver started then has to find the new
    // setting. The 8 is the length of "Debug=No".
    std::string ini = chantest::ReadFile(mDir + "/TAV.INI");
    const size_t at = ini.find("Debug=No");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 8, "Debug=Yes");
    chantest::WriteFile(mDir + "/TAV.INI", ini);
  }
  // Removed here so that its presence at the end shows that this connection's driver wrote it.
  std::remove(LogPath().c_str());
  int connected = 0;
  {
    // The dialog object lives in this block only. It is gone when the memory log is dumped, so the
    // dump shows what remains after the dialog.
    CKelDlgConnect connect(&Sys());
    // The first OK fails and ID_BUTT_CLOSE dismisses the error display. Only the password is typed
    // again, since the user name is still in its tile.
    QdEmbedQueueInput({"ID_EBOX_UNAME = ann", "ID_EBOX_PWD = wrong-" + std::string(kPassword), "ID_BUTT_OK", "ID_BUTT_CLOSE",
                       "ID_EBOX_PWD = " + std::string(kPassword), "ID_BUTT_OK"});
    const std::string shown =
        Normalised(keltest::Shown([&] { connected = connect.Show(Path("Sec").get(), Ui().DialogFileId()); }));
    Golden("connect_dialog", shown);
    EXPECT_NE(shown.find(M(20, 6).substr(0, 16)), std::string::npos) << shown;
    const size_t failed = shown.find("could not be connected");
    ASSERT_NE(failed, std::string::npos);
    // Searched from the failure onward, so the user name tile as it stood before the wrong try
    // cannot satisfy the check.
    EXPECT_NE(shown.find("ID_EBOX_UNAME edit = \"ann\" (focus)", failed), std::string::npos) << shown;
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
  }
  TavMemLogDump("after the connect dialog");
  TavSetMemLogName("");
  TavSetMemLogPayloads(false);
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(Db().FindSession(Path("Sec").get()) && Db().FindSession(Path("Sec").get())->IsConnected());
  EXPECT_EQ(chantest::ReadFile(memlog).find(kPassword), std::string::npos);
  EXPECT_EQ(chantest::ReadFile(mSecLog).find(kPassword), std::string::npos);
  // Guards the search below: a missing trace file would contain no password either.
  EXPECT_TRUE(std::ifstream(LogPath()).good()) << "the driver was started with its trace file";
  EXPECT_EQ(chantest::ReadFile(LogPath()).find(kPassword), std::string::npos);
}

TEST_F(AdminTest, TheAboutDialogFillsItsTilesFromTheSession) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  CKelDlgAbout about(&Sys());
  QdEmbedQueueInput({"ID_BUTT_OK"});
  const std::string shown = keltest::Shown([&] { EXPECT_EQ(about.Show(Path("Tx1").get(), Ui().DialogFileId()), 1); });
  EXPECT_NE(shown.find("ID_TEXT_ENVC text \"one\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"SET TRANSACTION\\tYes\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"Catalogs\\tNo\""), std::string::npos) << shown;
  // Without a session: 33/4, 33/1 and the list disabled.
  CKelDlgAbout closed(&Sys());
  // Each Show takes its answers from the queue, so the second dialog needs an OK of its own.
  QdEmbedQueueInput({"ID_BUTT_OK"});
  const std::string off = keltest::Shown([&] { closed.Show(Path("Sec").get(), Ui().DialogFileId()); });
  EXPECT_NE(off.find("ID_TEXT_ENVC text \"" + M(33, 4) + "\""), std::string::npos) << off;
  EXPECT_NE(off.find("ID_LBOX_DRV list = none (off)"), std::string::npos) << off;
}

// Adds linked points to the fixture. Point 0 has two links, L1 with key 1 and L3 with key 7; point
// 1 has one, L1 with key 2; point 2 has none. The tests use them as the cases of two DOs, one DO
// and no links.
class AdminLinksTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // tables would be built on a broken fixture.
    if (HasFatalFailure()) return;
    Parts();
    Sql("Fox", "CREATE TABLE ITEMS (ID INTEGER)");
    Sql("Fox", "INSERT INTO ITEMS VALUES (7)");
    MakeLpn("Fox.FOX.S.ITEMS", "L3", {"ID"});
    for (int i = 0; i < 3; ++i) mPoints.push_back(Point(i));
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
    LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"2"});
    LinkTo(mPoints[0], "Fox.FOX.S.ITEMS(L3)", {"7"});
  }
  // The handle is how an object is picked in a script, and how Links() names it in its lines.
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  std::vector<uint32_t> mPoints;
};

TEST_F(AdminLinksTest, APickedObjectWithLinksOfTwoDosIsBrowsed) {
  std::string shown = Script({"SETVAR CMDDIA 0", "KELADMIN", P(0), "Next", "eXit", "eXit", "SETVAR CMDDIA 1"});
  const std::string first = CurrentText();
  // Which link comes first is left open. With two links, Next shows the second and First below
  // shows the first, so the test needs only that the two results differ.
  EXPECT_TRUE(first == "FOX.FOX.S.PARTS(L1)" || first == "FOX.FOX.S.ITEMS(L3)") << first;
  shown += Script({"SETVAR CMDDIA 0", "KELADMIN", P(0), "First", "eXit", "eXit", "SETVAR CMDDIA 1"});
  EXPECT_NE(CurrentText(), first) << "First and Next show the two DOs";
  // Links of one DO: taken at once; no links: 27/16.
  shown += Script({"SETVAR CMDDIA 0", "KELADMIN", P(1), P(2), "eXit", "SETVAR CMDDIA 1"});
  EXPECT_EQ(CurrentText(), "FOX.FOX.S.PARTS(L1)");
  EXPECT_NE(shown.find(M(27, 16)), std::string::npos);
  Golden("admin_pick_linked", shown);
}

// A line inside a block whose reference is linked: picked through the
// reference, the reference's link gives the DO, as KELLINKS and the dialog
// find it (the line alone has no links).
TEST_F(AdminLinksTest, APickThroughALinkedBlockReferenceTakesTheReferencesDo) {
  QdDbDatabase* db = QdEmbedDrawing();
  auto* record = new QdDbBlockRecord;
  uint32_t block = 0;
  ASSERT_EQ(db->addObject(record, db->blockTable(), &block), kQdOk);
  // The name has to be entered in the block table before the MAKE lines below can refer to FRAME.
  static_cast<QdDbDictionary*>(db->object(db->blockTable()))->set("FRAME", block);
  const uint32_t line = linkstest::Make("MAKE Line in FRAME start=0,0 end=1,1");
  const uint32_t insert = linkstest::Make("MAKE BlockReference block=FRAME position=5,5");
  LinkTo(insert, "Fox.FOX.S.ITEMS(L3)", {"7"});
  // Starts from another DO than the reference's, so that the change to ITEMS(L3) shows that the
  // pick took effect.
  Current("Fox.FOX.S.PARTS(L1)");
  const std::string shown =
      Script({"SETVAR CMDDIA 0", "KELADMIN", Handle(insert) + "/" + Handle(line), "eXit", "SETVAR CMDDIA 1"});
  EXPECT_EQ(CurrentText(), "FOX.FOX.S.ITEMS(L3)") << shown;
  EXPECT_EQ(shown.find(M(27, 16)), std::string::npos) << shown;
  EXPECT_NE(shown.find("DO: FOX.FOX.S.ITEMS(L3)"), std::string::npos) << shown;
}

// The dialog's Graphical: links of two DOs are browsed in the links
// dialog and the link shown at its OK becomes the DO; Cancel keeps the DO.
TEST_F(AdminLinksTest, APickedObjectWithLinksOfTwoDosIsBrowsedInTheLinksDialog) {
  Current("Fox.FOX.S.PARTS");
  // The first OK closes the links dialog and takes its link; the second closes KELADMIN.
  std::string shown = Script({"KELADMIN", "ID_BUTT_GRAPH", P(0), "ID_BUTT_FIRST", "ID_BUTT_OK", "ID_BUTT_OK"});
  EXPECT_NE(shown.find("[kellinks closed with status 1]"), std::string::npos) << shown;
  const std::string first = CurrentText();
  EXPECT_TRUE(first == "FOX.FOX.S.PARTS(L1)" || first == "FOX.FOX.S.ITEMS(L3)") << first;
  shown += Script({"KELADMIN", "ID_BUTT_GRAPH", P(0), "ID_BUTT_LAST", "ID_BUTT_OK", "ID_BUTT_OK"});
  const std::string last = CurrentText();
  EXPECT_TRUE(last == "FOX.FOX.S.PARTS(L1)" || last == "FOX.FOX.S.ITEMS(L3)") << last;
  EXPECT_NE(last, first) << "First and Last show the two DOs";
  shown += Script({"KELADMIN", "ID_BUTT_GRAPH", P(0), "ID_BUTT_FIRST", "ID_BUTT_CANCEL", "ID_BUTT_OK"});
  EXPECT_EQ(CurrentText(), last) << "cancelled in the links dialog";
  EXPECT_NE(shown.find("[kellinks closed with status 0]"), std::string::npos) << shown;
  // Links of one DO: taken without the links dialog; no links: 27/16.
  shown += Script({"KELADMIN", "ID_BUTT_GRAPH", P(1), "ID_BUTT_GRAPH", P(2), "ID_BUTT_OK"});
  EXPECT_EQ(CurrentText(), "FOX.FOX.S.PARTS(L1)");
  // The three picks of point 0 opened the links dialog; the picks of points 1 and 2 did not.
  EXPECT_EQ(Count(shown, "[kellinks closed"), 3u) << shown;
  EXPECT_NE(shown.find(M(27, 16)), std::string::npos) << shown;
  EXPECT_EQ(shown.find(M(18, 3)), std::string::npos) << "no error after the cancel: " << shown;
  Golden("admin_dialog_pick_linked", shown);
}

// Keys in the dialog: an LPN renamed in the link path name dialog shows
// under its new name in the LPN popup when that dialog returns.
TEST_F(AdminLinksTest, KeysRefillsTheLpnPopupWithTheRenamedLpn) {
  Current("Fox.FOX.S.PARTS(L1)");
  // The "show" entered after the link path name dialog has closed prints the tiles again, and the
  // last occurrence of it is where the checks begin.
  const std::string shown = Script({"KELADMIN", "ID_BUTT_KEYS", "ID_EBOX_LPN = L7", "ID_BUTT_RENAME", "ID_BUTT_OK",
                                    "ID_BUTT_CLOSE", "show", "ID_BUTT_OK"});
  const size_t back = shown.rfind("dialog> show");
  ASSERT_NE(back, std::string::npos) << shown;
  const std::string after = shown.substr(back);
  const size_t popup = after.find("ID_PLIST_LPN");
  ASSERT_NE(popup, std::string::npos) << after;
  // The popup's line and its items, up to the next tile.
  const size_t next = after.find("\n  ID_", popup);
  // Cut down to this one tile, so that L1 or L7 in another tile cannot decide the result. If the
  // popup is the last tile, the rest of the text is taken.
  const std::string items = after.substr(popup, next == std::string::npos ? std::string::npos : next - popup);
  EXPECT_NE(items.find("\"L7\""), std::string::npos) << items;
  EXPECT_EQ(items.find("\"L1\""), std::string::npos) << items;
}

TEST_F(AdminLinksTest, EraseInTheDialogReportsTheCounts) {
  Current("Fox.FOX.S.PARTS(L1)");
  // The empty answer ends the selection. Erasing is limited to the current DO: point 0 loses its
  // L1 link but keeps L3, and point 1 was not selected.
  const std::string shown = Script({"KELADMIN", "ID_BUTT_ERASE", P(0), "", "ID_BUTT_OK"});
  EXPECT_NE(shown.find("[keladmin closed with status 12]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_TEXT_ERRMSG text \"1 links found, 1 erased\""), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L3 7", P(1) + " L1 2"}));
}

TEST_F(AdminLinksTest, SynchronizeInTheDialogOpensTheSynchronisationDialog) {
  // Leaves the link of point 1 pointing to a key without a row, which is what the synchronisation
  // has to find.
  Sql("Fox", "DELETE FROM PARTS WHERE ID = 2");
  Current("Fox.FOX.S.PARTS");
  // The first ID_BUTT_SYNCH opens the synchronisation dialog; the second, after everything is
  // selected, runs it. The link of point 1 is then gone and both links of point 0 remain.
  const std::string shown =
      Script({"KELADMIN", "ID_BUTT_SYNCH", "ID_BUTT_SALL", "ID_BUTT_SYNCH", "ID_BUTT_CLOSE", "ID_BUTT_OK"});
  EXPECT_NE(shown.find("[keladmin closed with status 11]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No row of the table has the key values (2.0E0)"), std::string::npos) << shown;
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L1 1", P(0) + " L3 7"}));
}

TEST_F(AdminLinksTest, EraseAsksForASelectionEvenWithAnImpliedOne) {
  Current("Fox.FOX.S.PARTS(L1)");
  // Point 1 is selected beforehand, but points 0 and 2 are picked at the prompt. One link is
  // found: point 0's L3 link belongs to another DO and point 2 has none. That point 1 keeps its
  // link shows that the implied selection was not used.
  std::string shown = Script({"SETVAR CMDDIA 0", "!pickfirst " + P(1), "KELADMIN", "Options", "Erase", P(0), P(2), "",
                              "Reloadda", "eXit", "eXit", "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find("Select objects: " + P(0)), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 links found, 1 erased"), std::string::npos) << shown;
  EXPECT_NE(shown.find(M(27, 14)), std::string::npos) << "no display attributes";
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L3 7", P(1) + " L1 2"}));
  // The last link of L1 erased: nothing more to erase.
  shown += Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Erase", P(1), "", "Erase", "eXit", "eXit",
                   "SETVAR CMDDIA 1"});
  EXPECT_NE(shown.find(M(27, 15)), std::string::npos);
  EXPECT_EQ(Links(), (std::vector<std::string>{P(0) + " L3 7"}));
  Golden("admin_erase", shown);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The dialog on a disconnected environment: Connect on, Disconnect,
// Reloadda and Synchronize off; a DO text that cannot be read gives 27/2.
TEST_F(AdminTest, TheDialogOfADisconnectedEnvironment) {
  Current("Tx1");
  // The DO text has a quote that is never closed, so it cannot be parsed. The first OK answers the
  // connect dialog with no user name or password; the last one closes KELADMIN.
  const std::string shown = Script({"KELADMIN", "ID_EBOX_DO = a.\"b", "ID_BUTT_CONNECT", "ID_BUTT_OK",
                                    "ID_BUTT_DISCON", "ID_BUTT_OK"});
  Golden("admin_dialog_connect", shown);
  const size_t first = shown.find("dialog> ");
  ASSERT_NE(first, std::string::npos);
  // The text before the first input is the dialog as it opened, before any button changed its
  // state.
  const std::string opened = shown.substr(0, first);
  // The line end directly after the label shows that no "(off)" follows, so the button is enabled.
  EXPECT_NE(opened.find("ID_BUTT_CONNECT button \"Connect\"\n"), std::string::npos) << opened;
  for (const char* off : {"ID_BUTT_DISCON button \"Disconnect\" (off)", "ID_BUTT_RELDA button \"Reloadda\" (off)",
                          "ID_BUTT_SYNCH button \"Synchronize\" (off)"})
    EXPECT_NE(opened.find(off), std::string::npos) << off;
  EXPECT_NE(shown.find("The DO text a.\\\"b cannot be read"), std::string::npos) << shown;
  EXPECT_NE(shown.find("* 2 \"TX1\\tYes\\tYes\\tNo\""), std::string::npos) << "the DO's line rewritten";
  EXPECT_NE(shown.find(M(27, 13)), std::string::npos);
  EXPECT_EQ(Db().FindSession(Path("Tx1").get()), nullptr);
}

TEST_F(AdminTest, AWrongPasswordInTheDialogKeepsTheConnectDialogOpen) {
  Current("Sec");
  // ID_BUTT_CLOSE dismisses the failure display; the connect dialog underneath then takes the
  // second password. The last OK closes KELADMIN.
  const std::string shown = Script({"KELADMIN", "ID_BUTT_CONNECT", "ID_EBOX_UNAME = ann", "ID_EBOX_PWD = nope",
                                    "ID_BUTT_OK", "ID_BUTT_CLOSE", "ID_EBOX_PWD = " + std::string(kPassword),
                                    "ID_BUTT_OK", "ID_BUTT_OK"});
  EXPECT_EQ(Count(shown, "[connect closed with status 1]"), 1u) << "one dialog for both tries: " << shown;
  EXPECT_NE(shown.find("could not be connected"), std::string::npos);
  EXPECT_EQ(shown.find(kPassword), std::string::npos);
  ASSERT_NE(Db().FindSession(Path("Sec").get()), nullptr);
  EXPECT_TRUE(Db().FindSession(Path("Sec").get())->IsConnected());
}

}  // namespace
}  // namespace uitest
