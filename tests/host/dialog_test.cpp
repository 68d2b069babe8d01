// Tests of dialogs: the dialog file reader on damaged files, and the dialog
// calls of the function table with the host embedded (values that do not
// fit, list operations, passwords, callbacks that throw, nesting, input
// refused while a dialog runs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core.h"
#include "tests/host/embedded.h"

namespace {

namespace fs = std::filesystem;

// Checks the dialog code at two levels. Parameterised cases hand a broken text to QdReadDialogFile
// and compare the whole error message, and one more test reads a good file. The Dialogs fixture
// then writes a small dialog file to a temporary directory, loads it and works on it through the
// function table. Run queues typed lines before it starts the dialog, and tile events arrive in
// Record, which stores the packet in the global seen and then calls the global hook then, through
// which a test acts from inside the callback. Both globals outlive a test, so SetUp resets them.
struct Damaged {
  const char* text;
  const char* error;
};

class DialogFileReader : public ::testing::TestWithParam<Damaged> {};

TEST_P(DialogFileReader, RefusesTheFileNamingItsLine) {
  // Starts with one element, so the size check below catches a failed read that appends to the
  // caller's list as well as one that clears it.
  std::vector<QdDialogDef> defs{QdDialogDef{}};
  EXPECT_EQ(QdReadDialogFile(GetParam().text, "f.kdl", &defs), std::string("dialog file f.kdl line ") + GetParam().error);
  EXPECT_EQ(defs.size(), 1u) << "nothing is loaded";
}

// One byte over the limit of 255. Damaged keeps bare pointers from c_str(), so the strings built
// from this one live at namespace scope and must stay unchanged while the tests run.
const std::string kLong(256, 'a');
const std::string kLongLabel = "dialog d \"t\"\n  text T \"" + kLong + "\"\nend\n";
const std::string kLongTitle = "dialog d \"" + kLong + "\"\nend\n";
// The message repeats the refused key in full, so the expected text in the table has to change
// together with this length.
const std::string kLongKey = "dialog d \"t\"\n  button " + std::string(65, 'K') + "\nend\n";

INSTANTIATE_TEST_SUITE_P(
    Damaged, DialogFileReader,
    ::testing::Values(
        Damaged{"dialog d \"t\"\n  picture P\nend\n", "2: unknown tile type picture"},
        Damaged{"dialog d \"t\"\n  button B\n  edit B\nend\n", "3: key B twice in dialog d"},
        Damaged{"dialog d \"t\" key=B\n  button B\nend\n", "2: key B twice in dialog d"},
        Damaged{"dialog d \"t\"\n  button B \"OK\nend\n", "2: unterminated string"},
        Damaged{"button B \"OK\"\n", "1: tile outside a dialog"},
        Damaged{"; two dialogs\ndialog d \"t\"\n  button B\n", "2: dialog d has no end"},
        Damaged{"dialog d \"t\"\n  button B\ndialog e \"u\"\nend\n", "1: dialog d has no end"},
        Damaged{kLongLabel.c_str(), "2: label longer than 255 bytes"},
        Damaged{kLongTitle.c_str(), "1: title longer than 255 bytes"},
        Damaged{kLongKey.c_str(), "2: bad tile key KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK"},
        Damaged{"end\n", "1: end outside a dialog"},
        Damaged{"dialog d \"t\"\nend now\n", "2: end takes nothing"},
        Damaged{"dialog d \"t\"\nend\ndialog d \"u\"\nend\n", "3: dialog d twice"},
        Damaged{"dialog d\nend\n", "1: dialog NAME \"Title\" [key=ID]"},
        Damaged{"dialog 1d \"t\"\nend\n", "1: bad dialog name 1d"},
        Damaged{"dialog d \"t\" id=X\nend\n", "1: the dialog's key is key=ID"},
        Damaged{"dialog d \"t\"\n  button cancel\nend\n", "2: tile key cancel is a word of the dialog prompt"},
        Damaged{"dialog d \"t\"\n  button B \"a\" \"b\"\nend\n", "2: a second label"},
        Damaged{"dialog d \"t\"\n  button B \"a\"x\nend\n", "2: text right after a string"},
        Damaged{"dialog d \"t\"\n  button B default default\nend\n", "2: attribute default twice"},
        Damaged{"dialog d \"t\"\n  edit E default\nend\n", "2: default fits only button tiles"},
        Damaged{"dialog d \"t\"\n  button B password\nend\n", "2: password fits only edit tiles"},
        Damaged{"dialog d \"t\"\n  popup P multiple\nend\n", "2: multiple fits only list tiles"},
        Damaged{"dialog d \"t\"\n  list L width=5\nend\n", "2: width fits only edit tiles"},
        Damaged{"dialog d \"t\"\n  edit E width=0\nend\n", "2: width takes a whole number from 1 to 1024"},
        Damaged{"dialog d \"t\"\n  edit E width=5x\nend\n", "2: width takes a whole number from 1 to 1024"},
        Damaged{"dialog d \"t\"\n  toggle T min=1\nend\n", "2: min fits only slider tiles"},
        Damaged{"dialog d \"t\"\n  slider S min=5 max=5\nend\n", "2: min must lie below max"},
        Damaged{"dialog d \"t\"\n  slider S max=99999999999\nend\n",
                "2: max takes a whole number from -2147483648 to 2147483647"},
        Damaged{"dialog d \"t\"\n  toggle T group=g\nend\n", "2: group fits only radio tiles"},
        Damaged{"dialog d \"t\"\n  radio R group=\nend\n", "2: bad group name "},
        Damaged{"dialog d \"t\"\n  button B shiny\nend\n", "2: unknown attribute shiny"},
        Damaged{"dialog d \"t\"\n  button A default\n  button B default\nend\n", "3: a second default tile"},
        Damaged{"dialog d \"t\"\n  button A cancel\n  button B cancel\nend\n", "3: a second cancel tile"},
        Damaged{"dialog d \"t\"\n  button A cancel default\nend\n", "2: a tile both default and cancel"},
        Damaged{"dialog d \"t\"\n  button\nend\n", "2: button KEY [\"label\"] [attributes]"},
        Damaged{"dialog d \"t\"\n  button \"B\"\nend\n", "2: button KEY [\"label\"] [attributes]"},
        Damaged{"dialog d \"t\"\n  text T \"a\x01\"\nend\n", "2: control character"},
        Damaged{"dialog d \"\xff\"\nend\n", "1: not UTF-8"},
        Damaged{"dialog d \"t\"\n  text T a\"b\nend\n", "2: a quote inside a word"},
        Damaged{"\"dialog\" d\n", "1: a line starts with a word"},
        Damaged{"widget\n", "1: unknown line widget"}));

TEST(DialogFileReaderTest, ReadsEveryTileTypeAndAttribute) {
  // Binary mode hands the line endings to the reader unchanged.
  std::ifstream in(std::string(QD_HOST_TESTS) + "/probe/probe.kdl", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<QdDialogDef> defs;
  // The appended dialog has CRLF line ends, a tab as indent, a blank before the CR and a last line
  // without a line break, and must still load. The probe file has to finish its own last line, or
  // "dialog" would be glued to it.
  ASSERT_EQ(QdReadDialogFile(text + "dialog crlf \"x\"\r\n\tslider S min=-5 max=5 \r\nend", "probe.kdl", &defs), "");
  // Three dialogs come from the probe file and the fourth is the appended one, so defs[3] below
  // depends on this count.
  ASSERT_EQ(defs.size(), 4u);
  const QdDialogDef& main = defs[0];
  EXPECT_EQ(main.name, "main");
  EXPECT_EQ(main.title, "Probe dialog");
  EXPECT_EQ(main.titleKey, "MAIN_TITLE");
  std::string types;
  // Joins the tile types in file order. The indices used below count along this list from 0: 4 is
  // the second list, 9 the slider, 13 and 14 the last two buttons.
  for (const QdTileDef& t : main.tiles) types += t.type + " ";
  EXPECT_EQ(types, "text edit edit list list popup radio radio toggle slider edit button button button button ");
  EXPECT_EQ(main.tiles[1].width, 12);
  EXPECT_TRUE(main.tiles[2].password);
  EXPECT_TRUE(main.tiles[4].multiple);
  EXPECT_EQ(main.tiles[6].group, "pick");
  EXPECT_EQ(main.tiles[9].max, 20);
  EXPECT_TRUE(main.tiles[13].isDefault);
  EXPECT_TRUE(main.tiles[14].isCancel);
  // The letter is expected as the seven ASCII characters \U+00FC, not as UTF-8 bytes.
  EXPECT_EQ(defs[2].tiles[0].label, "Z\\U+00FCrich") << "labels are host text";
  EXPECT_EQ(defs[3].tiles[0].min, -5);
}

// ---- the dialog calls, embedded --------------------------------------------------

// The callback's view of the last packet, and what it does next.
struct Seen {
  // Copied into strings, because the tests read them after dialogRun has returned.
  std::string key, value;
  void* client = nullptr;
  int32_t reason = 0;
  int calls = 0;
};
Seen seen;
// When empty, Record just stores the packet.
std::function<void(QdTilePacket*)> then;

// Fills seen before it calls the hook, so a hook can look at seen.key to tell which tile fired.
// Nested dialogs share the one record, and the latest event overwrites it.
void Record(QdTilePacket* p) {
  seen.key = p->key;
  seen.value = p->value;
  seen.client = p->client;
  seen.reason = p->reason;
  ++seen.calls;
  if (then) then(p);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    QdEmbedStart(false);
    Shown("NEW");
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/dialog-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before dialogFileLoad reads it.
    std::ofstream(dir_ / "t.kdl") << "dialog d \"Test\" key=TITLE\n  edit E \"Edit\" width=4\n  edit P \"Secret\" "
                                     "password\n  list L\n  list M multiple\n  popup Q\n  button OK default\nend\n";
    // The path goes in without its extension, and the load finds t.kdl.
    ASSERT_EQ(H().dialogFileLoad((dir_ / "t").c_str(), &file_), kQdNormal);
    seen = Seen{};
    then = nullptr;
  }
  void TearDown() override {
    // A hook may hold references to locals of the test body, which are gone by now, so it is
    // dropped first.
    then = nullptr;
    H().dialogFileUnload(file_);
    fs::remove_all(dir_);
  }
  // Opens at -1, -1, which leaves the place to the host. The close test below shows that this
  // gives 10, 5.
  int32_t Open() {
    int32_t d = 0;
    EXPECT_EQ(H().dialogOpen("d", file_, Record, -1, -1, &d), kQdNormal);
    return d;
  }
  // Runs an open dialog on the typed lines; answers its status.
  int32_t Run(int32_t d, const std::vector<std::string>& lines) {
    QdEmbedQueueInput(lines);
    // Starts at -1 so that a run that sets no status cannot pass for one that ended with 0.
    int32_t status = -1;
    EXPECT_EQ(H().dialogRun(d, &status), kQdNormal);
    return status;
  }
  // Item calls carry no dialog or key: they go to the list that beginTileList opened, until
  // endTileList. As the list test uses op, 3 starts a new list, 2 appends and 1 changes items from
  // index on. A failed ASSERT leaves this helper but not the calling test.
  void Fill(int32_t d, const char* key, int32_t op, int32_t index, const std::vector<const char*>& items) {
    ASSERT_EQ(H().beginTileList(d, key, op, index), kQdNormal);
    for (const char* i : items) ASSERT_EQ(H().addTileListItem(i), kQdNormal);
    ASSERT_EQ(H().endTileList(), kQdNormal);
  }
  std::string Value(int32_t d, const char* key) {
    char buf[256];
    EXPECT_EQ(H().getTileValue(d, key, buf, sizeof buf), kQdNormal);
    return buf;
  }
  fs::path dir_;
  int32_t file_ = 0;
};

TEST_F(Dialogs, GetTileValueThatDoesNotFitLeavesTheBufferEmpty) {
  int32_t d = Open();
  ASSERT_EQ(H().setTileValue(d, "E", "abcd"), kQdNormal) << "the width holds typed values only";
  char buf[8];
  // The filler lets the checks tell a cleared byte from an untouched one.
  std::memset(buf, 'x', sizeof buf);
  // "abcd" needs five bytes with its terminator, so a size of 4 fails and 5 succeeds.
  EXPECT_EQ(H().getTileValue(d, "E", buf, 4), kQdError);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'x') << "nothing written past what was cleared";
  EXPECT_EQ(H().getTileValue(d, "E", buf, 5), kQdNormal);
  EXPECT_STREQ(buf, "abcd");
  // The key=TITLE of the dialog line makes the title readable and settable like a tile.
  EXPECT_EQ(H().getTileValue(d, "TITLE", buf, 5), kQdNormal);
  EXPECT_STREQ(buf, "Test");
  EXPECT_EQ(H().setTileValue(d, "TITLE", "New"), kQdNormal);
  EXPECT_EQ(Value(d, "TITLE"), "New");
  EXPECT_EQ(H().getTileValue(d, "E", buf, 0), kQdError);
  EXPECT_EQ(H().getTileValue(d, "E", nullptr, 8), kQdError);
  EXPECT_EQ(H().dialogClose(d, 0, nullptr, nullptr), kQdNormal);
  EXPECT_EQ(H().getTileValue(d, "E", buf, sizeof buf), kQdError) << "a closed dialog's handle is stale";
}

TEST_F(Dialogs, ListOperationsNewAppendChangeAndSelection) {
  int32_t d = Open();
  Fill(d, "L", 3, -1, {"a", "b"});
  Fill(d, "L", 2, -1, {"c"});
  // The list goes from a b to a b c and then, changed from index 1, to a B C.
  Fill(d, "L", 1, 1, {"B", "C"});
  EXPECT_EQ(H().setTileValue(d, "L", "2"), kQdNormal);
  EXPECT_EQ(H().setTileValue(d, "L", "3"), kQdError) << "no item 3";
  EXPECT_EQ(H().setTileValue(d, "L", "0 1"), kQdError) << "a single list";
  EXPECT_EQ(Value(d, "L"), "2");
  // A change past the end adds nothing.
  ASSERT_EQ(H().beginTileList(d, "L", 1, 2), kQdNormal);
  // Index 2 is the last item, so Z replaces C and the next item would need index 3.
  EXPECT_EQ(H().addTileListItem("Z"), kQdNormal);
  EXPECT_EQ(H().addTileListItem("past"), kQdError);
  // The change of L is still open here, which is why a start on M is refused.
  EXPECT_EQ(H().beginTileList(d, "M", 3, 0), kQdError) << "one list at a time";
  EXPECT_EQ(H().endTileList(), kQdNormal);
  Fill(d, "M", 3, -1, {"x", "y", "z"});
  EXPECT_EQ(H().setTileValue(d, "M", "2 0 2"), kQdNormal);
  EXPECT_EQ(Value(d, "M"), "0 2") << "indices in order, once each";
  Fill(d, "M", 3, -1, {"only"});
  EXPECT_EQ(Value(d, "M"), "") << "a new list has no selection";
  // The transcript keeps growing, so the search below starts from this point.
  std::size_t mark = QdEmbedTranscript().size();
  EXPECT_EQ(Run(d, {"show", "cancel"}), 0);
  std::string t = QdEmbedTranscript().substr(mark);
  // The star marks the selection, which stayed on index 2 while the text of that item changed from
  // C to Z.
  EXPECT_NE(t.find("  L list = 2\n    0 \"a\"\n    1 \"B\"\n  * 2 \"Z\"\n"), std::string::npos) << t;
}

TEST_F(Dialogs, APasswordAppearsNowhereAndTheCallbackGetsIt) {
  int32_t d = Open();
  std::string got;
  then = [&](QdTilePacket* p) {
    if (seen.key == "P") {
      char buf[64];
      H().getTileValue(p->dlg, "P", buf, sizeof buf);
      got = buf;
    }
  };
  std::size_t mark = QdEmbedTranscript().size();
  // Each typed password contains s3cret, so one search covers the echo, the listing from show and
  // any error text. The mark /2 stands outside the quotes and stays visible in the echo, while the
  // value before it is masked.
  EXPECT_EQ(Run(d, {"P = s3cret-words", "P = \"s3cret quoted\" /2", "show", "P = \"s3cret unterminated", "P = s3cret /9",
                    "cancel"}),
            0);
  std::string t = QdEmbedTranscript().substr(mark);
  EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
  EXPECT_NE(t.find("dialog> P = ****\n"), std::string::npos) << t;
  EXPECT_NE(t.find("dialog> P = **** /2\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  P edit \"Secret\" = ****\n"), std::string::npos) << t;
  EXPECT_EQ(got, "s3cret /9") << "an unknown reason mark is part of the value";
  // Since /9 was taken as text, the event carries reason 1.
  EXPECT_EQ(seen.reason, 1);
}

TEST_F(Dialogs, ACallbackThatThrowsEndsTheDialogWithStatusZero) {
  int32_t d = Open();
  then = [&](QdTilePacket* p) {
    // Asks for status 3 before throwing, so the 0 expected below proves that the exception
    // overrides a status already given.
    H().dialogClose(p->dlg, 3, nullptr, nullptr);
    throw std::runtime_error("callback failed");
  };
  std::size_t mark = QdEmbedTranscript().size();
  EXPECT_EQ(Run(d, {"OK"}), 0);
  EXPECT_NE(QdEmbedTranscript().substr(mark).find("module error in tile OK\n"), std::string::npos);
  EXPECT_EQ(seen.calls, 1) << "the dialog ended at once";
}

TEST_F(Dialogs, NestingStopsAtEightRunningDialogs) {
  std::vector<int32_t> statuses;
  then = [&](QdTilePacket* p) {
    int32_t inner = 0, status = -1;
    ASSERT_EQ(H().dialogOpen("d", file_, Record, -1, -1, &inner), kQdNormal);
    // The result is stored after the inner run returns, so the deepest dialog stores first and the
    // refused run ends up in statuses[0].
    int32_t st = H().dialogRun(inner, &status);
    statuses.push_back(st);
    // A refused run leaves its dialog open, so it is closed here; a dialog that did run has been
    // closed by its own callback.
    if (st != kQdNormal) H().dialogClose(inner, 0, nullptr, nullptr);
    // Ends the dialog whose button was pressed, so status 7 passes up through the levels to the
    // outermost Run.
    H().dialogClose(p->dlg, 7, nullptr, nullptr);
  };
  int32_t d = Open();
  // Each dialog's default button opens the next; the eighth cannot.
  EXPECT_EQ(Run(d, {"", "", "", "", "", "", "", ""}), 7);
  // Eight dialogs run, each using one empty line, and the callback of the eighth tries a ninth.
  ASSERT_EQ(statuses.size(), 8u);
  EXPECT_EQ(statuses[0], kQdError);
  for (size_t i = 1; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], kQdNormal);
}

TEST_F(Dialogs, CommandLineInputIsRefusedWhileADialogRunsAndCmdactiveHasBitEight) {
  int32_t d = Open();
  int32_t asked = 0, active = 0;
  then = [&](QdTilePacket*) {
    char buf[16];
    // Asks from inside the callback, while the dialog is still running.
    asked = H().askText(1, "Name: ", buf, sizeof buf, 0);
    QdResBuf* v = nullptr;
    H().readVariable("CMDACTIVE", &v);
    active = v->v.sval;
    H().releaseChain(v);
  };
  EXPECT_EQ(Run(d, {"OK", "cancel"}), 0);
  EXPECT_EQ(asked, kQdFailure);
  // Masked, because other bits may be set as well.
  EXPECT_EQ(active & 8, 8);
  // Read again after the run to show that the bit goes away with the dialog.
  QdResBuf* v = nullptr;
  H().readVariable("CMDACTIVE", &v);
  EXPECT_EQ(v->v.sval & 8, 0);
  H().releaseChain(v);
}

TEST_F(Dialogs, CloseBeforeTheRunAndTwiceInACallback) {
  int32_t d = Open();
  int32_t x = 0, y = 0;
  // Closing works without a run and reports the position, but the handle is then no longer valid
  // for dialogRun.
  EXPECT_EQ(H().dialogClose(d, 1, &x, &y), kQdNormal);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 5);
  int32_t status = -1;
  EXPECT_EQ(H().dialogRun(d, &status), kQdError);
  EXPECT_EQ(H().dialogOpen("d", file_, Record, 40, 20, &d), kQdNormal);
  int32_t second = 0;
  then = [&](QdTilePacket* p) {
    H().dialogClose(p->dlg, 4, &x, &y);
    // The first close decides: the run answers 4, this call fails, and x and y still hold the
    // moved position.
    second = H().dialogClose(p->dlg, 5, &x, &y);
  };
  EXPECT_EQ(Run(d, {"move 41 21", "OK"}), 4);
  EXPECT_EQ(second, kQdError);
  EXPECT_EQ(x, 41);
  EXPECT_EQ(y, 21);
}

TEST_F(Dialogs, TheEndOfInputEndsTheDialogWithStatusZero) {
  int32_t d = Open();
  // One line is queued and no closing word follows. The value still reaches the callback before
  // the run ends.
  EXPECT_EQ(Run(d, {"E = ab"}), 0);
  EXPECT_EQ(seen.value, "ab");
  EXPECT_EQ(H().dialogOpen("nosuch", file_, nullptr, -1, -1, &d), kQdError);
  // A file handle that no load in this fixture gave out.
  EXPECT_EQ(H().dialogOpen("d", file_ + 100, nullptr, -1, -1, &d), kQdError);
  EXPECT_EQ(H().dialogFileLoad((dir_ / "none").c_str(), &d), kQdError);
}

}  // namespace
