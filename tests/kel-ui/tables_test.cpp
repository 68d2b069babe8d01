// The static tables of the commands and the dialog file: tiles, dialogs
// and their positions, end statuses, help topics and prompt records.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kel/ui/dialogs.h"
#include "kel/ui/select.h"
#include "kel/ui/tables.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// The words of a keyword text.
std::vector<std::string> Words(const char* text) {
  // A null text counts as an empty one and gives no words. Runs of blanks and a blank at the end
  // add no empty word, so the size of the result can be compared with a count of actions even for
  // a list that ends in a blank.
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The tiles of each dialog of KEL.kdl, in file order.
std::map<std::string, std::vector<std::string>> DialogFileTiles() {
  std::map<std::string, std::vector<std::string>> out;
  // A file that cannot be opened yields no lines and so an empty map; the caller has to check the
  // number of dialogs before it relies on the tiles.
  std::ifstream in(std::string(KEL_UI_DIALOGS) + "/KEL.kdl");
  std::string dialog;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    // Both words start empty on each line, so a blank line is passed over and a line of one word
    // cannot inherit the second word of the line before.
    std::string first, second;
    words >> first >> second;
    // The name from a "dialog" line stays in force until "end" clears it; in between, the second
    // word of a line is taken as the tile key. A key given twice stays twice in the vector, which
    // the check for repeated tiles relies on. A dialog without tile lines gets no entry.
    if (first == "dialog") dialog = second;
    else if (first == "end") dialog.clear();
    else if (!dialog.empty() && !first.empty() && first[0] != ';') out[dialog].push_back(second);
  }
  return out;
}

// The tiles the dialog classes set directly, by dialog.
const std::map<std::string, std::set<std::string>> kDirect = {
    // The error dialog shows the statement in its message line.
    {"warning", {"ID_TEXT_ERRTOTAL", "ID_TEXT_ERRNUM", "ID_LBOX_KELERR", "ID_TEXT_ERRMSG"}},
    // The object confirmation shows a failed erasure in its message line.
    {"confirm_2", {"ID_TEXT_CONF", "ID_TEXT_OBJECT", "ID_TEXT_MSG", "ID_TEXT_ERRMSG"}},
    {"confirm_1", {"ID_TEXT_MSG", "ID_TEXT_CONF"}},
    {"keyconf", {"ID_TEXT_MSG", "ID_TEXT_CONF"}},
    {"kelexport", {"ID_TEXT_SELNUMB"}},
    {"kelselect", {"ID_TEXT_LENGTH"}},
    {"kellinks", {"ID_TEXT_LNUMB", "ID_TEXT_LTOTAL", "ID_TEXT_PATH", "ID_TEXT_PNAME", "ID_TEXT_COLLABEL", "ID_TEXT_COLUMN"}},
    // Find row and edit row show their messages in their message lines.
    {"findrow", {"ID_TEXT_COLUMN", "ID_TEXT_ERRMSG"}},
    {"editrow", {"ID_TEXT_COLUMN", "ID_TEXT_SQLS", "ID_TEXT_ERRMSG"}},
    {"cursor", {"ID_TEXT_COLUMN", "ID_TEXT_SQLS"}},
    {"keladmin", {"ID_TEXT_CURRSET"}},
    {"setkeys", {"ID_TEXT_CURRSET"}},
    {"makeda", {"ID_TEXT_CURRSET"}},
    {"about", {"ID_TEXT_KELV", "ID_TEXT_TAVV", "ID_TEXT_DRVC"}},
};

TEST(KelTables, TileTableHasOneRecordPerCodeAndTheTwoSharedKeys) {
  for (int32_t code = 0; code < 151; ++code) {
    // The tests also index kKelTileTable directly by code, so the records have to stand in code
    // order without a gap.
    const KelTileRecord* r = KelTileOfCode(code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, code);
    if (!r->key) {
      EXPECT_EQ(r->mask, 0u) << code;
    }
    // Every bit of a mask is a dialog of the dialog table.
    for (uint32_t bit = 1; bit; bit <<= 1) {
      // The bit is shifted left until it drops out of the 32 bits and becomes 0, so all 32
      // positions are tried, also those above the highest dialog.
      if (r->mask & bit) {
        EXPECT_NE(KelDialogOfBit(bit), nullptr) << code << " bit " << bit;
      }
    }
  }
  // Record 151 is the end mark: it carries its own number as code but no key, and the lookup
  // refuses it. That is why the loops over codes stop at 150.
  EXPECT_EQ(kKelTileTable[151].code, 151);
  EXPECT_EQ(kKelTileTable[151].key, nullptr);
  EXPECT_EQ(KelTileOfCode(151), nullptr);
  // The table is turned round, from key to codes. Codes are added in rising order, so the expected
  // pairs below have to be written in rising order too.
  std::map<std::string, std::vector<int32_t>> codesOfKey;
  for (int32_t code = 0; code < 151; ++code)
    if (kKelTileTable[code].key) codesOfKey[kKelTileTable[code].key].push_back(code);
  for (const auto& [key, codes] : codesOfKey) {
    if (key == "ID_BUTT_ERASE") EXPECT_EQ(codes, (std::vector<int32_t>{14, 15}));
    else if (key == "ID_BUTT_YESALL") EXPECT_EQ(codes, (std::vector<int32_t>{52, 145}));
    else EXPECT_EQ(codes.size(), 1u) << key;
  }
  // Codes 14 and 15 share one key, so a press can only be told apart by the dialog it comes from.
  // Their masks must not overlap, or one press would stand for two actions.
  EXPECT_EQ(kKelTileTable[14].mask & kKelTileTable[15].mask, 0u);
  EXPECT_EQ(kKelTileTable[14].mask, kKelDlgBitAdmin);
  EXPECT_EQ(kKelTileTable[15].mask, kKelDlgBitSetKeys);
  EXPECT_EQ(kKelTileTable[52].mask, kKelDlgBitExportConfirm);
  EXPECT_EQ(kKelTileTable[145].mask, kKelDlgBitObjectConfirm);
  EXPECT_EQ(kKelTileTable[22].mask, kKelDlgBitExportConfirm | kKelDlgBitObjectConfirm);
  // The mask has fifteen bits set: eight in 0xff, two in 0x600, four in 0xf000 and 0x10000. That
  // is the nineteen dialog records less about, confirm_1 and the two records of confirm_2.
  EXPECT_EQ(kKelTileTable[77].mask, 0x1f6ffu) << "help: every dialog but about, confirm_1 and confirm_2";
}

TEST(KelTables, DialogTableHasNineteenRecordsAndConfirmTwoTwice) {
  std::vector<std::string> names;
  int confirm2 = 0;
  // The table has no stored length; a record with a null name ends it, so a new dialog has to go
  // in before that record.
  for (const KelDialogRecord* r = gKelDialogTable; r->name; ++r) {
    names.push_back(r->name);
    confirm2 += std::string(r->name) == "confirm_2";
  }
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(confirm2, 2);
  // Nineteen records give eighteen different names because confirm_2 stands for two dialogs, which
  // differ in their bit. A search by name alone cannot tell them apart, so the lookups go by bit.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 18u);
  EXPECT_EQ(KelDialogOfBit(kKelDlgBitExportConfirm)->name, std::string("confirm_2"));
  EXPECT_EQ(KelDialogOfBit(kKelDlgBitObjectConfirm)->name, std::string("confirm_2"));
  EXPECT_NE(KelDialogOfBit(kKelDlgBitExportConfirm), KelDialogOfBit(kKelDlgBitObjectConfirm));
  EXPECT_EQ(gKelDialogTable[19].name, nullptr);
  EXPECT_EQ(gKelDialogTable[19].bit, 0u);
}

TEST(KelTables, EndStatusesOfTheActionsThatEndADialog) {
  // Action code first, end status second. Any code not listed has to give -1, which therefore
  // cannot serve as a status of its own.
  const std::map<int32_t, int32_t> ends = {{76, 0}, {75, 1}, {0, 2},   {37, 3},  {39, 4},  {111, 5}, {110, 6},
                                           {33, 7}, {34, 8}, {32, 9}, {100, 10}, {19, 11}, {14, 12}, {40, 13}};
  for (int32_t code = 0; code <= 151; ++code) {
    auto it = ends.find(code);
    EXPECT_EQ(KelEndStatusOf(code), it == ends.end() ? -1 : it->second) << code;
  }
}

TEST(KelTables, HelpTopicsByDialogClass) {
  const std::map<int, std::string> topics = {
      {65, "KEL_CONNECT_DIALOG"}, {67, "link_path_names_dialog"}, {68, "KELADMIN"},
      {69, "KELROWS"},            {70, "KELLINKS"},               {71, "KELSQLED"},
      {72, "KELSELECT"},          {73, "KELEXPORT"},              {75, "KEL_KEYCONF_DIALOG"},
      {77, "synchronize_links_dialog"}, {80, "select_row_by_key_values_dialog"}, {81, "edit_row_dialog"},
      {83, "make_displayable_attribute_dialog"}, {85, "sql_cursor_dialog"}};
  for (int id = 0; id <= 90; ++id) {
    auto it = topics.find(id);
    const char* topic = KelHelpTopic(id);
    const std::string want = it == topics.end() ? "<none>" : it->second;
    EXPECT_EQ(topic ? std::string(topic) : "<none>", want) << id;
  }
}

TEST(KelTables, PromptRecordsPairEachKeywordWithOneAction) {
  int endingInBlank = 0;
  // Prompt records count from 1, and each holds two message numbers: an odd one for the prompt and
  // an even one for its keywords.
  for (int32_t n = 1; n <= 40; ++n) {
    const KelPromptRecord* r = KelPromptRecordOf(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->prompt % 2, 1) << n;
    EXPECT_EQ(r->keywords % 2, 0) << n;
    const char* text = KelBuiltinKeywords(r->keywords);
    ASSERT_NE(text, nullptr) << n;
    if (text[std::strlen(text) - 1] == ' ') ++endingInBlank;
    // The action list ends at kKelActNone and is paired with the keywords by position, so a
    // keyword added without its action would shift every pair after it. Comparing the two counts
    // catches that.
    size_t actions = 0;
    while (r->actions[actions] != kKelActNone) ++actions;
    // Record 1 has one more code than keywords: 0, which nothing matches.
    EXPECT_EQ(actions, Words(text).size() + (n == 1 ? 1 : 0)) << n;
  }
  EXPECT_EQ(KelPromptRecordOf(0), nullptr);
  EXPECT_EQ(KelPromptRecordOf(41), nullptr);
  EXPECT_EQ(endingInBlank, 3);
  // Records 31 and 6 share prompt and keywords, so a change to either text shows up in both.
  EXPECT_EQ(KelPromptRecordOf(31)->prompt, KelPromptRecordOf(6)->prompt);
  EXPECT_EQ(KelPromptRecordOf(31)->keywords, KelPromptRecordOf(6)->keywords);
  // Built-in keyword texts have even numbers from 2 to 78. Zero is even but has no text, so it is
  // tested together with the odd numbers; 79 is the first number past the end.
  for (int32_t k = 0; k < 79; ++k) {
    if (k % 2 == 1 || k == 0) {
      EXPECT_EQ(KelBuiltinKeywords(k), nullptr) << k;
    }
  }
  EXPECT_EQ(KelBuiltinKeywords(79), nullptr);
  EXPECT_STREQ(KelBuiltinKeywords(60), "Union Intersect subtractA subtractB eXit");
}

// The fixture adds nothing to UiTest. It needs a name other than KelTables, because GoogleTest
// does not let TEST and TEST_F share one suite name.
class TablesTest : public UiTest {};

TEST_F(TablesTest, MessageFileKeywordListsYieldTheBuiltInActionsByPosition) {
  ProbeCmd cmd(&Sys());
  for (int32_t n = 1; n <= 40; ++n) {
    const KelPromptRecord* r = KelPromptRecordOf(n);
    const std::vector<std::string> builtIn = Words(KelBuiltinKeywords(r->keywords));
    const std::string listed = Sys().Message(23, r->keywords);
    const std::vector<std::string> words = Words(listed.c_str());
    // This has to stop the test, as the loop below uses the position of a word as index into the
    // actions. The spare action of record 1 is never reached, because the loop runs over the
    // words.
    ASSERT_EQ(words.size(), builtIn.size()) << n << ": " << listed;
    for (size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(cmd.MatchKeyword(listed.c_str(), words[i].c_str(), r->actions), r->actions[i]) << n << " " << words[i];
    // A prompt that shows a default shows one of the record's keywords.
    const std::string prompt = Sys().Message(23, r->prompt);
    EXPECT_NE(prompt, kKelNoMessage) << n;
    const std::string def = cmd.PromptDefault(prompt.c_str());
    // An empty default means that the prompt shows none, and there is nothing to match.
    if (!def.empty()) {
      EXPECT_NE(cmd.MatchKeyword(listed.c_str(), def.c_str(), r->actions), kKelActNone) << n;
    }
  }
}

TEST_F(TablesTest, EveryDialogCarriesItsTilesAndEachBindingAnswersItsCode) {
  const auto fileTiles = DialogFileTiles();
  // Eighteen and not nineteen: the file describes confirm_2 once, though the table has two records
  // for it.
  ASSERT_EQ(fileTiles.size(), 18u);
  for (const KelDialogRecord* d = gKelDialogTable; d->name; ++d) {
    SCOPED_TRACE(d->name);
    // The file's tiles: those the tile table gives the dialog (both
    // confirm_2 records), the ones set directly, nothing else, once each.
    std::set<std::string> want = kDirect.count(d->name) ? kDirect.at(d->name) : std::set<std::string>{};
    // The inner loop visits each record of the same name, so for confirm_2 the wanted set is the
    // union of both masks, and both of its turns in the outer loop expect the same set.
    for (const KelDialogRecord* e = gKelDialogTable; e->name; ++e) {
      if (std::string(e->name) != d->name) continue;
      for (int32_t code = 0; code < 151; ++code)
        if (kKelTileTable[code].key && (kKelTileTable[code].mask & e->bit)) want.insert(kKelTileTable[code].key);
    }
    const std::vector<std::string>& tiles = fileTiles.at(d->name);
    EXPECT_EQ(std::set<std::string>(tiles.begin(), tiles.end()), want);
    // The comparison of sets hides a repeated tile; the length of the vector shows it.
    EXPECT_EQ(tiles.size(), want.size()) << "a tile given twice";

    // Each bound tile (all but text tiles, which take no events) answers the
    // code of its record for this dialog's bit.
    ProbeCmd probe(&Sys());
    ASSERT_EQ(probe.NewDialog(Ui().DialogFileId(), d->bit), 1);
    ASSERT_EQ(probe.BindTiles(probe.Dialog(), d->bit), 1);
    // The reply without an action keeps the dialog open, so one run can take all the presses.
    probe.mReply = [](int32_t) { return kKelActNone; };
    std::vector<std::string> presses;
    std::vector<int32_t> expected;
    for (int32_t code = 0; code < 151; ++code) {
      const KelTileRecord& t = kKelTileTable[code];
      // A search with rfind from position 0 can only match at the start, which makes this a test
      // for the prefix.
      if (!t.key || !(t.mask & d->bit) || std::string(t.key).rfind("ID_TEXT_", 0) == 0) continue;
      presses.push_back(t.key);
      expected.push_back(code);
    }
    QdEmbedQueueInput(presses);
    keltest::Shown([&] { probe.StartDialog(); });
    // The presses were queued in code order, so the codes have to come back in that order. For
    // ID_BUTT_ERASE this means 14 in the dialog of kKelDlgBitAdmin and 15 in that of
    // kKelDlgBitSetKeys.
    EXPECT_EQ(probe.mCodes, expected);
  }
}

TEST_F(TablesTest, ConfirmTwoKeepsOnePositionPerRecordAndDialogsReopenWhereTheyWereLeft) {
  // Each opening uses a new probe, so a position that survives from one to the next must be kept
  // in the dialog record and not in the command object.
  auto open = [&](uint32_t bit, std::vector<std::string> events) {
    ProbeCmd probe(&Sys());
    EXPECT_EQ(probe.NewDialog(Ui().DialogFileId(), bit), 1);
    probe.BindTiles(probe.Dialog(), bit);
    QdEmbedQueueInput(events);
    return keltest::Shown([&] { probe.StartDialog(); });
  };
  EXPECT_NE(open(kKelDlgBitExportConfirm, {"move 30 40", "ID_BUTT_CANCEL"}).find("[confirm_2 \"Confirm\" at 10,5]"),
            std::string::npos)
      << "the first opening lets the host choose";
  EXPECT_EQ(KelDialogOfBit(kKelDlgBitExportConfirm)->x, 30);
  EXPECT_EQ(KelDialogOfBit(kKelDlgBitExportConfirm)->y, 40);
  // Moving one confirm_2 leaves the other record at -1, the value with which the host picks the
  // place, 10,5 in this run.
  EXPECT_EQ(KelDialogOfBit(kKelDlgBitObjectConfirm)->x, -1);
  EXPECT_NE(open(kKelDlgBitExportConfirm, {"ID_BUTT_CANCEL"}).find("[confirm_2 \"Confirm\" at 30,40]"),
            std::string::npos);
  EXPECT_NE(open(kKelDlgBitObjectConfirm, {"ID_BUTT_CANCEL"}).find("[confirm_2 \"Confirm\" at 10,5]"),
            std::string::npos);
}

TEST_F(TablesTest, OnlyAnActionWithAnEndStatusClosesTheDialog) {
  ProbeCmd probe(&Sys());
  ASSERT_EQ(probe.NewDialog(Ui().DialogFileId(), kKelDlgBitCursor), 1);
  probe.BindTiles(probe.Dialog(), kKelDlgBitCursor);
  // The reply decides, not the button. After the second reply, kKelActClose, the third press still
  // arrives, so the dialog stayed open; kKelActOk then ends it with status 1.
  std::vector<int32_t> replies = {kKelActNone, kKelActClose, kKelActOk};
  size_t n = 0;
  probe.mReply = [&](int32_t) { return replies[n++]; };
  QdEmbedQueueInput({"ID_BUTT_NEXT", "ID_BUTT_CLOSE", "ID_BUTT_NEXT"});
  int32_t status = -1;
  const std::string shown = keltest::Shown([&] { status = probe.StartDialog(); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(probe.mCodes, (std::vector<int32_t>{30, 92, 30})) << shown;
  EXPECT_NE(shown.find("[cursor closed with status 1]"), std::string::npos) << shown;
}

TEST_F(TablesTest, HelpIsShownForTheClassTopicOnly) {
  CKelDlgSelect select(&Sys());
  // The inner check tests the result and the outer one the text written. The dialog class has a
  // topic and gives 1; the line command and the error dialog give 0.
  EXPECT_EQ(keltest::Shown([&] { EXPECT_EQ(select.ShowHelp(), 1); }), "help: default KELSELECT\n");
  CKelCmdSelect line(&Sys());
  EXPECT_EQ(keltest::Shown([&] { EXPECT_EQ(line.ShowHelp(), 0); }), "");
  CKelDlgError error(&Sys());
  EXPECT_EQ(error.ShowHelp(), 0);
}

TEST_F(TablesTest, DialogOperationsNeedAnOpenDialog) {
  ProbeCmd probe(&Sys());
  EXPECT_EQ(probe.SetTile("ID_TEXT_ERRMSG", "x", 127), 0);
  EXPECT_EQ(probe.GetTile("ID_TEXT_ERRMSG"), nullptr);
  EXPECT_EQ(probe.NewDialog(Ui().DialogFileId(), 0x800), 0) << "no dialog has that bit";
  // Ending without a dialog record shows 18/3.
  const std::string shown = keltest::Shown([&] { EXPECT_EQ(probe.DoneDialog(1), 0); });
  // The expected text is fetched from the message file by its numbers, so a reworded message does
  // not break the test.
  EXPECT_NE(shown.find(Sys().Message(18, 3)), std::string::npos) << shown;
  ASSERT_EQ(probe.NewDialog(Ui().DialogFileId(), kKelDlgBitKeyConf), 1);
  EXPECT_EQ(probe.SetTile("ID_TEXT_MSG", "\nfirst line", 127), 1);
  EXPECT_STREQ(probe.GetTile("ID_TEXT_MSG"), "first line") << "one leading newline is dropped";
  // A null text empties the tile and succeeds, whereas a limit of 0 or a null key is refused.
  EXPECT_EQ(probe.SetTile("ID_TEXT_MSG", nullptr, 127), 1);
  EXPECT_STREQ(probe.GetTile("ID_TEXT_MSG"), "");
  EXPECT_EQ(probe.SetTile("ID_TEXT_MSG", "x", 0), 0);
  EXPECT_EQ(probe.SetTile(nullptr, "x", 127), 0);
  // A text is cut at a character boundary of host text, never inside an
  // escape.
  const std::string long125 = std::string(125, 'a') + "\\U+00FC" + "b";
  // The text has 125 letters, an escape of 7 bytes and one more letter, 133 bytes in all. The
  // limit of 127 falls inside the escape, so the whole escape goes and the 125 letters stay.
  EXPECT_EQ(probe.SetTile("ID_TEXT_MSG", long125.c_str(), 127), 1);
  EXPECT_EQ(std::string(probe.GetTile("ID_TEXT_MSG")), std::string(125, 'a'));
  const std::string wide = std::string(250, 'w') + "\\U+00E9zz";
  // SetTileWide takes no limit from the caller. Of 250 letters, a 7-byte escape and two letters
  // only the first 250 stay, so its own limit does not reach the end of the escape.
  EXPECT_EQ(probe.SetTileWide("ID_TEXT_CONF", wide.c_str()), 1);
  EXPECT_EQ(std::string(probe.GetTile("ID_TEXT_CONF")), std::string(250, 'w'));
  EXPECT_EQ(probe.DoneDialog(0), 1);
  EXPECT_EQ(probe.Dialog(), 0);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(TablesTest, TheStatementHistoryKeepsItsTextsAcrossRuns) {
  // Appending to null starts a chain and returns its head. The head is what the later calls need,
  // so the results of the next two appends are only checked and not kept.
  CKelStmHistory* head = CKelStmHistory::Append(nullptr, "SELECT * FROM T");
  ASSERT_NE(head, nullptr);
  ASSERT_NE(CKelStmHistory::Append(head, "DELETE FROM T"), nullptr);
  ASSERT_NE(CKelStmHistory::Append(head, "SELECT A FROM T"), nullptr);
  EXPECT_EQ(CKelStmHistory::Find(head, "DELETE FROM T"), 1);
  EXPECT_EQ(CKelStmHistory::Find(head, "delete from t"), -3) << "byte for byte; minus the count when absent";
  // An empty chain gives -1 and not 0, because 0 is the position of the first text.
  EXPECT_EQ(CKelStmHistory::Find(nullptr, "x"), -1);
  EXPECT_STREQ(CKelStmHistory::At(head, 2), "SELECT A FROM T");
  EXPECT_EQ(CKelStmHistory::At(head, 3), nullptr);
  Ui().SetStmHistory(head);
  EXPECT_EQ(Ui().GetStmHistory(), head);
  Ui().SetStmHistory(head);  // the same head: kept
  EXPECT_STREQ(CKelStmHistory::At(Ui().GetStmHistory(), 0), "SELECT * FROM T");
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitSqlEd), 1);
  // The 7 skips as many characters of each text: "DELETE FROM T" is listed as "FROM T", and
  // "SELECT A FROM T" as "A FROM T".
  EXPECT_EQ(CKelStmHistory::FillList(head, &cmd, "ID_LBOX_HISTORY", 7, 1), 1);
  QdEmbedQueueInput({"show", "ID_BUTT_CLOSE"});
  cmd.mReply = [](int32_t) { return kKelActOk; };
  cmd.BindTiles(cmd.Dialog(), kKelDlgBitSqlEd);
  const std::string shown = keltest::Shown([&] { cmd.StartDialog(); });
  EXPECT_NE(shown.find("  * 1 \"FROM T\""), std::string::npos) << "from character 7, item 1 selected: " << shown;
  EXPECT_NE(shown.find("    2 \"A FROM T\""), std::string::npos) << shown;
  // From here on head points to deleted texts and must not be used.
  Ui().SetStmHistory(nullptr);  // deletes the chain
  EXPECT_EQ(Ui().GetStmHistory(), nullptr);
}

TEST_F(TablesTest, JustificationTableAndListItems) {
  for (int32_t i = 0; i < 15; ++i) {
    // A code is used as index into the names, so each record has to sit at its own code.
    EXPECT_EQ(kKelJustNames[i].Code(), i);
    EXPECT_TRUE(kKelJustNames[i].HasCode(i));
  }
  EXPECT_STREQ(kKelJustNames[5].Name(), "Fit");
  EXPECT_STREQ(kKelJustNames[14].Name(), "BottomRight");
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitAbout), 1);
  ASSERT_EQ(QdHostTable()->beginTileList(cmd.Dialog(), "ID_LBOX_DRV", 3, 0), kQdNormal);
  // A null text still adds an item, an empty one, so the long text after it becomes item 1.
  KelAddListItem(nullptr);
  const std::string longItem = std::string(253, 'l') + "\\U+00FC";
  KelAddListItem(longItem.c_str());
  QdHostTable()->endTileList();
  EXPECT_EQ(cmd.SetListItem("ID_LBOX_DRV", 2, 1, "third"), 1);
  QdEmbedQueueInput({"show", "ID_BUTT_OK"});
  // The reply hands back the code it was given, so the button itself supplies the action that ends
  // the dialog.
  cmd.mReply = [](int32_t code) { return code; };
  cmd.BindTiles(cmd.Dialog(), kKelDlgBitAbout);
  const std::string shown = keltest::Shown([&] { cmd.StartDialog(); });
  EXPECT_NE(shown.find("    0 \"\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("  * 1 \"" + std::string(253, 'l') + "\"\n"), std::string::npos) << "cut before the escape";
  EXPECT_NE(shown.find("    2 \"third\""), std::string::npos) << "appended, item 1 selected: " << shown;
  EXPECT_NE(shown.find("ID_LBOX_DRV list = 1"), std::string::npos) << "the index selected";
}

}  // namespace
}  // namespace uitest
