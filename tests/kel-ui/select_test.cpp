// KELSELECT in both forms: graphical and textual selections, the four set
// operations, the handover of set A as the host's selection at the commit.
#include <sstream>

#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Scripts KELSELECT on a drawing of five points and compares the host's selection after the
// command with the set expected. Points 0 to 3 are linked through L1 to rows 1 to 4 and point 4
// starts without a link, so a condition on ID stands for known points: ID = 2 is point 1. A set
// operation takes the next selection as set B and leaves its result in set A. PickFirst and
// PickFirstInOrder read the outcome from the last pick-first line, the former sorted, the latter
// as listed.
class SelectTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    FoxTable("PARTS", "(ID INTEGER, NAME CHARACTER(20))", {"(1, 'bolt')", "(2, 'nut')", "(3, 'washer')", "(4, 'screw')"});
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
    for (int i = 0; i < 5; ++i) mPoints.push_back(Point(i));
    for (int i = 0; i < 4; ++i) LinkTo(mPoints[size_t(i)], "Fox.FOX.S.PARTS(L1)", {std::to_string(i + 1).c_str()});
    // Textual selections work on the current component; with none set they are refused, as
    // TextualNeedsTheComponentItSelectsBy shows.
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS(L1)").get()), 1);
  }
  // The handle of point i (0-4; point 4 is linked to nothing).
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  // The handles the last "pick-first:" line of `shown` named, sorted.
  static std::string PickFirst(const std::string& shown) {
    const size_t at = shown.rfind("pick-first:");
    if (at == std::string::npos) return "<none>";
    std::istringstream words(shown.substr(at + 11, shown.find('\n', at) - at - 11));
    std::vector<std::string> handles;
    for (std::string w; words >> w;) handles.push_back(w);
    std::sort(handles.begin(), handles.end());
    std::string out;
    for (const std::string& h : handles) out += (out.empty() ? "" : " ") + h;
    return out;
  }
  std::string Sorted(std::vector<std::string> handles) {
    std::sort(handles.begin(), handles.end());
    std::string out;
    for (const std::string& h : handles) out += (out.empty() ? "" : " ") + h;
    return out;
  }
  std::vector<uint32_t> mPoints;
};

TEST_F(SelectTest, TheFourOperationsOnTheCommandLine) {
  const std::string shown = Script({
      "SETVAR CMDDIA 0", "KELSELECT",
      "Graphical", P(0), P(1), "",                                  // A = {0, 1}
      "Union", "Textual", "Table", "ID > 2",                        // B = {2, 3}: A = {0, 1, 2, 3}
      "subtractB", "Graphical", P(3), "",                           // A = {0, 1, 2}
      "Intersect", "Graphical", P(4), "",                           // nothing in common: A = {}
      "Union", "Textual", "Lpn", "ID = 2 OR ID = 4",                // A = {1, 3}
      "subtractA", "Graphical", P(1), P(3), P(4), P(0), "",         // A = B - A = {0, 4}
      "eXit", "SETVAR CMDDIA 1"});
  Golden("select_operations", shown);
  // Point 4 has no link but still counts, since a graphical selection takes objects as picked: B =
  // {0, 1, 3, 4} less A = {1, 3} leaves 0 and 4.
  EXPECT_EQ(PickFirst(shown), Sorted({P(0), P(4)})) << "after the commit the host's selection is set A";
}

TEST_F(SelectTest, TextualSelections) {
  // All and Environment are answered without a condition, so they have a single entry; Table asks
  // for one, and an empty line counts as an answer.
  struct Case {
    std::vector<std::string> answers;
    std::string selected;
  } cases[] = {
      {{"Table", ""}, Sorted({P(0), P(1), P(2), P(3)})},  // an empty condition: every linked object
      {{"All"}, Sorted({P(0), P(1), P(2), P(3)})},
      {{"Environment"}, Sorted({P(0), P(1), P(2), P(3)})},
      {{"Table", "NAME = 'nut'"}, P(1)},
      {{"Table", "ID > 9"}, "none"},  // an empty set A leaves the host's selection cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0] + " " + (c.answers.size() > 1 ? c.answers[1] : ""));
    std::vector<std::string> lines = {"SETVAR CMDDIA 0", "KELSELECT", "Textual"};
    lines.insert(lines.end(), c.answers.begin(), c.answers.end());
    lines.insert(lines.end(), {"eXit", "SETVAR CMDDIA 1"});
    const std::string shown = Script(lines);
    EXPECT_EQ(PickFirst(shown), c.selected) << shown;
  }
}

TEST_F(SelectTest, ExitAtOnceAndExitWhileSetBIsAwaited) {
  std::string shown = Script({"SETVAR CMDDIA 0", "KELSELECT", "eXit"});
  EXPECT_EQ(Sys().IsIdle(), 1);
  // The eXit after Union does not leave the command, as set B is still due. Graphical P(1) then
  // supplies it, {2} and {1} are joined, and only the last eXit ends the command.
  shown += Script({"KELSELECT", "Graphical", P(2), "", "Union", "eXit", "Graphical", P(1), "", "eXit",
                   "SETVAR CMDDIA 1"});
  Golden("select_exit", shown);
  EXPECT_EQ(PickFirst(shown), Sorted({P(1), P(2)}));
}

TEST_F(SelectTest, TextualNeedsTheComponentItSelectsBy) {
  ASSERT_EQ(Sys().SetCurrentDO(nullptr), 1);
  // Each refusal leads back to the prompt, so Textual is given again before the next component,
  // and ^C finally leaves the command.
  const std::string shown = Script({"SETVAR CMDDIA 0", "KELSELECT", "Textual", "Environment", "Textual", "Table",
                                    "Textual", "Lpn", "Textual", "Schema", "Textual", "Catalog", "^C",
                                    "SETVAR CMDDIA 1"});
  for (int n : {8, 6, 3, 7, 9}) EXPECT_NE(shown.find(Sys().Message(25, n)), std::string::npos) << n << shown;
}

TEST_F(SelectTest, TheDialog) {
  const std::string shown = Script({"KELSELECT", "ID_BUTT_GRAPH", P(0), "", "ID_BUTT_UNION", "ID_PLIST_ENV = 1",
                                    "ID_PLIST_CAT = 1", "ID_PLIST_SCH = 1", "ID_PLIST_TBL = 1",
                                    "ID_EBOX_COND = ID = 3 /2", "ID_BUTT_SELECT", "ID_BUTT_HELP", "ID_BUTT_OK"});
  Golden("select_dialog", shown);
  EXPECT_EQ(PickFirst(shown), Sorted({P(0), P(2)}));
}

TEST_F(SelectTest, CancelDiscardsTheSelection) {
  const std::string shown = Script({"KELSELECT", "ID_BUTT_GRAPH", P(0), "", "ID_BUTT_CANCEL"});
  // The dialog opens again after the graphical pick, so the search starts at its last opening:
  // nothing after that may name a selected object.
  const size_t reopened = shown.rfind("[kelselect \"Select linked objects\"");
  EXPECT_EQ(shown.find("pick-first: #", reopened), std::string::npos) << shown;
  EXPECT_NE(shown.find("ID_TEXT_LENGTH text \"  1\""), std::string::npos) << shown;
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(SelectTest, AConditionNeedsAnOpenSession) {
  ASSERT_NE(Connect("Tx1"), nullptr);
  MakeLpn("Tx1...T", "LT", {"A"});
  LinkTo(mPoints[4], "Tx1...T(LT)", {"2"});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1...T(LT)").get()), 1);
  std::unique_ptr<CKelCRoot> env(ProbeCmd(&Sys()).MakeNode(Path("Tx1").get(), 1));
  ASSERT_NE(env, nullptr);
  // The session is closed but the link to A = 2 stays in the drawing. A condition needs the
  // database and is refused with the message; the empty one is answered from the links.
  ASSERT_EQ(env->Disconnect(), 1);
  const std::string shown =
      Script({"SETVAR CMDDIA 0", "KELSELECT", "Textual", "Lpn", "A = 2", "Textual", "Lpn", "", "eXit",
              "SETVAR CMDDIA 1"});
  KelArgs name = KelText("TX1");
  char message[256];
  KelFormat(message, sizeof message, Sys().Message(25, 2), name);
  EXPECT_NE(shown.find(message), std::string::npos) << shown;
  EXPECT_EQ(PickFirst(shown), P(4)) << "without a condition the drawing's links suffice";
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The handles of the last "pick-first:" line of `shown`, in its order.
std::string PickFirstInOrder(const std::string& shown) {
  const size_t at = shown.rfind("pick-first:");
  if (at == std::string::npos) return "<none>";
  return shown.substr(at + 12, shown.find('\n', at) - at - 12);
}

// The host's selection holds the objects in the order the textual
// selection found their links (rows as fetched, each row's links in
// order, an object once), also when set A is combined afterwards.
TEST_F(SelectTest, TheSelectionKeepsTheOrderOfTheLinks) {
  // Row 1 now has points 0 and 4, and row 4 has points 3 and 0. ID > 0 finds 0, 4, 1, 2, 3 and
  // then 0 again, which is dropped as a repeat.
  LinkTo(mPoints[4], "Fox.FOX.S.PARTS(L1)", {"1"});
  LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"4"});
  auto order = [this](std::initializer_list<int> points) {
    std::string out;
    for (int i : points) out += (out.empty() ? "" : " ") + P(i);
    return out;
  };
  // Each operation has its own order. Union puts new objects of B one by one before A: A = 2, 3, 0
  // and B = 0, 4, 1 give 1, 4, 2, 3, 0. Intersect follows B: 0, 4, 1, 3 is cut to 0, 1, 3.
  // subtractB keeps the order of A: 1, 2, 3, 0 without 2. subtractA turns B round: 0, 4, 1, 2, 3
  // without 1 gives 3, 2, 4, 0.
  struct Case {
    std::vector<std::string> answers;
    std::string selected;
  } cases[] = {
      {{"KELSELECT", "Textual", "Table", "ID > 0", "eXit"}, order({0, 4, 1, 2, 3})},
      {{"KELSELECT", "Textual", "Table", "ID >= 3 OR ID = 1", "eXit"}, order({0, 4, 2, 3})},
      {{"KELSELECT", "Textual", "Table", "ID > 2", "Union", "Textual", "Table", "ID < 3", "eXit"},
       order({1, 4, 2, 3, 0})},
      {{"KELSELECT", "Textual", "Table", "ID > 1", "Intersect", "Textual", "Table", "ID <> 3", "eXit"},
       order({0, 1, 3})},
      {{"KELSELECT", "Textual", "Table", "ID > 1", "subtractB", "Graphical", P(2), "", "eXit"},
       order({1, 3, 0})},
      {{"KELSELECT", "Textual", "Table", "ID = 2", "subtractA", "Textual", "Table", "ID > 0", "eXit"},
       order({3, 2, 4, 0})},
      {{"KELSELECT", "Graphical", P(3), P(1), "", "Union", "Textual", "Table", "ID > 0", "eXit"},
       order({2, 4, 0, 3, 1})},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.answers) trace += a + " / ";
    SCOPED_TRACE(trace);
    std::vector<std::string> lines = {"SETVAR CMDDIA 0"};
    lines.insert(lines.end(), c.answers.begin(), c.answers.end());
    lines.push_back("SETVAR CMDDIA 1");
    const std::string shown = Script(lines);
    EXPECT_EQ(PickFirstInOrder(shown), c.selected) << shown;
  }
  // The dialog must give the same order as the first command-line case, which has the same
  // condition.
  const std::string shown = Script({"KELSELECT", "ID_PLIST_ENV = 1", "ID_PLIST_CAT = 1", "ID_PLIST_SCH = 1",
                                    "ID_PLIST_TBL = 1", "ID_EBOX_COND = ID > 0 /2", "ID_BUTT_SELECT", "ID_BUTT_OK"});
  EXPECT_EQ(PickFirstInOrder(shown), order({0, 4, 1, 2, 3})) << shown;
}

}  // namespace
}  // namespace uitest
