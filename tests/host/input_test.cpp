// Tests of the command line as a module reaches it in-process: keyword
// matching, answers that are refused and asked again, injected statuses,
// buffers that are too small, units, geometry, selection-set and entity
// names the host never gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/core.h"
#include "tests/host/embedded.h"

namespace {

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    QdEmbedStart(false);
    Shown("NEW");
    Shown("SETVAR LUNITS 2");
    Shown("SETVAR LUPREC 4");
    Shown("SETVAR AUNITS 0");
    Shown("SETVAR AUPREC 0");
    Shown("UCS world");
  }
  // Runs an input call with answers queued; what it showed lands in `shown`.
  template <class F>
  int32_t With(const std::vector<std::string>& answers, F call, std::string* shown = nullptr) {
    size_t before = QdEmbedTranscript().size();
    QdEmbedQueueInput(answers);
    int32_t st = call();
    if (shown) *shown = QdEmbedTranscript().substr(before);
    return st;
  }
  std::string Make(const std::string& line) {
    std::string made = Shown(line);
    size_t at = made.find("made #");
    EXPECT_NE(at, std::string::npos) << made;
    std::string h = made.substr(at + 6);
    return h.substr(0, h.find('\n'));
  }
  std::vector<int32_t> NameOf(const std::string& handle) {
    uint32_t id = 0;
    EXPECT_EQ(H().handleToId(H().currentDrawing(), handle.c_str(), &id), kQdOk);
    return {static_cast<int32_t>(id), 0};
  }
};

struct KeywordCase {
  const char* list;
  const char* answer;
  const char* match;  // "" for none
};

TEST(Keywords, MatchByCapitalsAndByPrefixesReachingTheLastCapital) {
  const KeywordCase cases[] = {
      {"eXit Update UNselect", "x", "eXit"},     {"eXit Update UNselect", "X", "eXit"},
      {"eXit Update UNselect", "ex", "eXit"},    {"eXit Update UNselect", "exit", "eXit"},
      {"eXit Update UNselect", "EXIT", "eXit"},  {"eXit Update UNselect", "e", ""},
      {"eXit Update UNselect", "exits", ""},     {"eXit Update UNselect", "U", "Update"},
      {"eXit Update UNselect", "upd", "Update"}, {"eXit Update UNselect", "un", "UNselect"},
      {"eXit Update UNselect", "unsel", "UNselect"}, {"Del delAll", "A", "delAll"},
      {"Del delAll", "d", "Del"},                {"Del delAll", "dela", "delAll"},
      {"Del delAll ", "del", "Del"},             {"  Yes No ", "n", "No"},
      {"Yes No", "", ""},                        {"Yes No", "maybe", ""},
      {"lower", "lower", "lower"},               {"lower", "low", ""},
  };
  for (const KeywordCase& c : cases)
    EXPECT_EQ(QdMatchKeyword(c.list, c.answer), c.match) << "\"" << c.list << "\" answered \"" << c.answer << "\"";
}

TEST_F(Input, EveryInputCallAnswersAnInjectedStatus) {
  char buf[64];
  int32_t i;
  double p[3], m[4][4];
  int32_t name[2];
  const std::vector<std::function<int32_t()>> calls = {
      [&] {
        H().setInputKeywords(0, "Yes No");
        return H().askKeyword("K: ", buf, sizeof buf);
      },
      [&] { return H().askText(1, "T: ", buf, sizeof buf, 0); },
      [&] { return H().askInteger("I: ", &i); },
      [&] { return H().askPoint(nullptr, "P: ", p); },
      [&] { return H().askDistance(nullptr, "D: ", p); },
      [&] { return H().askAngle(nullptr, "A: ", p); },
      [&] { return H().pickInside("S: ", name, p, m, nullptr); },
      [&] { return H().selectionSelect(nullptr, nullptr, nullptr, nullptr, name); },
  };
  for (int32_t st : {kQdError, kQdCancelled, kQdRejected, kQdFailure})
    for (size_t k = 0; k < calls.size(); ++k) {
      Shown("!status " + std::to_string(st));
      EXPECT_EQ(calls[k](), st) << "call " << k;
    }
}

TEST_F(Input, AnAnswerLongerThanTheCallersBufferIsRefusedAndAskedAgain) {
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  std::string shown;
  EXPECT_EQ(With({"abcdefgh", "abcdef", "abcde"}, [&] { return H().askText(1, "T: ", buf, sizeof buf, 0); }, &shown),
            kQdNormal);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(shown, "T: abcdefgh\nThe answer is too long.\nT: abcdef\nThe answer is too long.\nT: abcde\n");
  // A keyword too long for the buffer as well; lastKeyword never overruns.
  H().setInputKeywords(0, "Short LONGKEYWORD");
  EXPECT_EQ(With({"l", "s"}, [&] { return H().askKeyword("K: ", buf, sizeof buf); }), kQdNormal);
  EXPECT_STREQ(buf, "Short");
  char tiny[3];
  EXPECT_EQ(H().lastKeyword(tiny, sizeof tiny), kQdError);
  EXPECT_EQ(H().lastKeyword(buf, sizeof buf), kQdNormal);
  // An over-long line is refused at any prompt.
  EXPECT_EQ(With({std::string(kQdMaxAnswer + 1, 'a'), "ok"}, [&] { return H().askText(1, "T: ", buf, sizeof buf, 0); },
                 &shown),
            kQdNormal);
  EXPECT_NE(shown.find("The answer is too long.\nT: ok\n"), std::string::npos);
}

struct NumberCase {
  const char* answer;
  bool taken;
};

TEST_F(Input, IntegersAreReadInTheCLocaleAndRefusedWithTrailingTextOrOutOfRange) {
  const NumberCase cases[] = {{"12", true},     {"-32768", true}, {"32767", true},  {"32768", false},
                              {"1.5", false},   {"1.5x", false},  {"1e999", false}, {"nan", false},
                              {"12abc", false}, {"0x10", false},  {"99999999999999999999", false}};
  for (const NumberCase& c : cases) {
    int32_t v = -1;
    // A refused answer is asked again; the second answer ends the call.
    std::vector<std::string> answers = {c.answer};
    if (!c.taken) answers.push_back("5");
    int32_t st = With(answers, [&] { return H().askInteger("I: ", &v); });
    EXPECT_EQ(st, kQdNormal) << c.answer;
    if (c.taken) EXPECT_EQ(std::to_string(v), c.answer);
    else EXPECT_EQ(v, 5) << c.answer;
  }
}

TEST_F(Input, PointsAndMeasuresRefuseWhatDoesNotRead) {
  const NumberCase points[] = {{"1,2", true},      {"1,2,3", true},  {"1.5x,2", false},
                               {"1,2,3,4", false}, {"nan,1", false}, {"1e999,0", false}, {"1", false}};
  for (const NumberCase& c : points) {
    double p[3] = {-1, -1, -1};
    std::vector<std::string> answers = {c.answer};
    if (!c.taken) answers.push_back("9,9");
    ASSERT_EQ(With(answers, [&] { return H().askPoint(nullptr, "P: ", p); }), kQdNormal) << c.answer;
    EXPECT_EQ(p[0] != 9, c.taken) << c.answer;
  }
  double d = 0;
  EXPECT_EQ(With({"1e999", "2.5"}, [&] { return H().askDistance(nullptr, "D: ", &d); }), kQdNormal);
  EXPECT_EQ(d, 2.5);
  const double base[3] = {1, 1, 0};
  EXPECT_EQ(With({"4,5"}, [&] { return H().askDistance(base, "D: ", &d); }), kQdNormal);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(With({"1,1", "4,5"}, [&] { return H().askDistance(nullptr, "D: ", &d); }), kQdNormal);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(With({"90"}, [&] { return H().askAngle(nullptr, "A: ", &d); }), kQdNormal);
  EXPECT_DOUBLE_EQ(d, M_PI / 2);
  EXPECT_EQ(With({"1,2"}, [&] { return H().askAngle(base, "A: ", &d); }), kQdNormal);
  EXPECT_DOUBLE_EQ(d, M_PI / 2);
}

TEST_F(Input, FlagsRefuseEmptyZeroAndNegativeAnswersAndAskAgain) {
  int32_t v = 0;
  std::string shown;
  H().setInputKeywords(7, "");
  EXPECT_EQ(With({"", "0", "-3", "4"}, [&] { return H().askInteger("I: ", &v); }, &shown), kQdNormal);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(shown,
            "I: \nAn answer is required.\nI: 0\nValue must be nonzero.\nI: -3\nValue must be positive.\nI: 4\n");
  // The flags held for that call only.
  EXPECT_EQ(With({""}, [&] { return H().askInteger("I: ", &v); }), kQdNone);
  double d;
  H().setInputKeywords(4, "");
  EXPECT_EQ(With({"-1", "1"}, [&] { return H().askDistance(nullptr, "D: ", &d); }), kQdNormal);
  EXPECT_EQ(d, 1);
}

TEST_F(Input, AKeywordAtANumberPointOrPickPromptAnswersKeywordTyped) {
  char k[32];
  int32_t v;
  double p[3], m[4][4];
  int32_t name[2];
  const std::vector<std::function<int32_t()>> calls = {
      [&] { return H().askInteger("I: ", &v); },
      [&] { return H().askPoint(nullptr, "P: ", p); },
      [&] { return H().askDistance(nullptr, "D: ", p); },
      [&] { return H().askAngle(nullptr, "A: ", p); },
      [&] { return H().pickInside("S: ", name, p, m, nullptr); },
  };
  for (size_t c = 0; c < calls.size(); ++c) {
    H().setInputKeywords(0, "Undo eXit");
    EXPECT_EQ(With({"x"}, calls[c]), kQdKeywordTyped) << "call " << c;
    ASSERT_EQ(H().lastKeyword(k, sizeof k), kQdNormal);
    EXPECT_STREQ(k, "eXit");
  }
}

TEST_F(Input, PicksThatMissSetErrno) {
  std::string h = Make("MAKE Line start=0,0 end=1,1");
  int32_t name[2];
  double p[3], m[4][4];
  QdResBuf* errnoValue = nullptr;
  auto errnoIs = [&] {
    H().readVariable("ERRNO", &errnoValue);
    int v = errnoValue->v.sval;
    H().releaseChain(errnoValue);
    return v;
  };
  EXPECT_EQ(With({""}, [&] { return H().pickInside("S: ", name, p, m, nullptr); }), kQdError);
  EXPECT_EQ(errnoIs(), 52);
  for (const std::string& bad : {std::string("#FFFF"), std::string("#12345678901234567"), std::string("#1"),
                                 "#" + h + "/#" + h, "#" + h + "@x,y", std::string("#")}) {
    EXPECT_EQ(With({bad}, [&] { return H().pickInside("S: ", name, p, m, nullptr); }), kQdError) << bad;
    EXPECT_EQ(errnoIs(), 7) << bad;
  }
  Shown("ERASE #" + h);
  EXPECT_EQ(With({"#" + h}, [&] { return H().pickInside("S: ", name, p, m, nullptr); }), kQdError);
  EXPECT_EQ(errnoIs(), 7);
}

TEST_F(Input, ASecretAnswerIsInNoTranscriptLine) {
  char buf[64];
  size_t before = QdEmbedTranscript().size();
  EXPECT_EQ(With({"hunter2"}, [&] { return H().askText(1, "Password: ", buf, sizeof buf, 1); }), kQdNormal);
  EXPECT_STREQ(buf, "hunter2");
  std::string t = QdEmbedTranscript().substr(before);
  EXPECT_EQ(t, "Password: ****\n");
}

TEST_F(Input, TheEndOfInputCancelsAPrompt) {
  char buf[16];
  EXPECT_EQ(H().askText(1, "T: ", buf, sizeof buf, 0), kQdCancelled);
}

TEST_F(Input, UnitsRoundTripAndBadTextsAnswerError) {
  char t[64];
  double v;
  ASSERT_EQ(H().distanceText(12.5, -1, -1, t, sizeof t), kQdNormal);
  EXPECT_STREQ(t, "12.5000");
  ASSERT_EQ(H().distanceText(12.5, 1, 2, t, sizeof t), kQdNormal);
  EXPECT_STREQ(t, "1.25E+01");
  ASSERT_EQ(H().distanceFromText(t, 1, &v), kQdNormal);
  EXPECT_EQ(v, 12.5);
  ASSERT_EQ(H().angleText(M_PI / 2, -1, -1, t, sizeof t), kQdNormal);
  EXPECT_STREQ(t, "90");
  ASSERT_EQ(H().angleFromText(t, -1, &v), kQdNormal);
  EXPECT_DOUBLE_EQ(v, M_PI / 2);
  Shown("SETVAR AUNITS 3");
  Shown("SETVAR AUPREC 4");
  ASSERT_EQ(H().angleText(M_PI / 2, -1, -1, t, sizeof t), kQdNormal);
  EXPECT_STREQ(t, "1.5708r");
  ASSERT_EQ(H().angleText(M_PI / 2, 2, 1, t, sizeof t), kQdNormal);
  EXPECT_STREQ(t, "100.0g");
  ASSERT_EQ(H().angleFromText(t, -1, &v), kQdNormal);
  EXPECT_DOUBLE_EQ(v, M_PI / 2);
  for (const char* bad : {"", "1.5x", "1e999", "nan", "12 m", "--1"}) {
    EXPECT_EQ(H().distanceFromText(bad, -1, &v), kQdError) << bad;
    EXPECT_EQ(H().angleFromText(bad, -1, &v), kQdError) << bad;
  }
  EXPECT_EQ(H().distanceText(1e300, 2, 8, t, sizeof t), kQdError);  // does not fit: never cut
  EXPECT_EQ(H().distanceText(1, 7, 2, t, sizeof t), kQdError);
  EXPECT_EQ(H().distanceText(std::nan(""), 2, 2, t, sizeof t), kQdError);
}

TEST_F(Input, PolarPointsAndAnglesAreExactForTheDisplayAttributeSpacing) {
  const double o[3] = {0, 0, 0};
  double p[3], q[3];
  ASSERT_EQ(H().pointAt(o, -1.57, 2.5 * 1.6666666666666665, p), kQdNormal);
  EXPECT_DOUBLE_EQ(p[0], 2.5 * 1.6666666666666665 * std::cos(-1.57));
  EXPECT_DOUBLE_EQ(p[1], 2.5 * 1.6666666666666665 * std::sin(-1.57));
  EXPECT_NEAR(p[0], 0.003318, 1e-6);
  EXPECT_NEAR(p[1], -4.166665, 1e-6);
  ASSERT_EQ(H().pointAt(p, -1.57, 2.5 * 1.6666666666666665, q), kQdNormal);
  EXPECT_NEAR(q[0], 0.006636, 1e-6);
  EXPECT_NEAR(q[1], -8.333331, 1e-6);
  EXPECT_DOUBLE_EQ(H().angleOf(o, p), 2 * M_PI - 1.57);
  const double up[3] = {0, 1, 0};
  EXPECT_DOUBLE_EQ(H().angleOf(o, up), M_PI / 2);
}

TEST_F(Input, ConvertPointFollowsTheUserSystem) {
  Shown("UCS origin 10,20 90");
  const double u[3] = {1, 0, 5};
  double w[3], back[3], d[3], disp[3];
  ASSERT_EQ(H().convertPoint(u, 1, 0, 0, w), kQdNormal);
  EXPECT_NEAR(w[0], 10, 1e-12);
  EXPECT_NEAR(w[1], 21, 1e-12);
  EXPECT_NEAR(w[2], 5, 1e-12);
  ASSERT_EQ(H().convertPoint(w, 0, 1, 0, back), kQdNormal);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], u[k], 1e-12);
  ASSERT_EQ(H().convertPoint(u, 1, 0, 1, d), kQdNormal);  // a displacement has no origin
  EXPECT_NEAR(d[0], 0, 1e-12);
  EXPECT_NEAR(d[1], 1, 1e-12);
  ASSERT_EQ(H().convertPoint(u, 2, 1, 0, disp), kQdNormal);  // display = user
  for (int k = 0; k < 3; ++k) EXPECT_EQ(disp[k], u[k]);
  EXPECT_EQ(H().convertPoint(u, 3, 0, 0, d), kQdError);
  EXPECT_EQ(H().convertPoint(nullptr, 1, 0, 0, d), kQdError);
}

TEST_F(Input, NamesTheHostNeverGaveOrFreedAnswerError) {
  std::vector<int32_t> line = NameOf(Make("MAKE Line start=0,0 end=1,1"));
  int32_t set[2], len, item[2];
  ASSERT_EQ(H().selectionAdd(line.data(), nullptr, set), kQdNormal);
  EXPECT_EQ(H().selectionContains(set, line.data()), kQdNormal);
  ASSERT_EQ(H().selectionFree(set), kQdNormal);
  EXPECT_EQ(H().selectionLength(set, &len), kQdError);
  EXPECT_EQ(H().selectionItem(set, 0, item), kQdError);
  EXPECT_EQ(H().selectionFree(set), kQdError);
  EXPECT_EQ(H().setPreselection(set), kQdError);
  // A new set gets a new name: the freed one stays invalid.
  int32_t next[2];
  ASSERT_EQ(H().selectionAdd(nullptr, nullptr, next), kQdNormal);
  EXPECT_NE(next[0], set[0]);
  EXPECT_EQ(H().selectionLength(set, &len), kQdError);
  const int32_t never[][2] = {{0, 0}, {-1, 0}, {next[0], 0}, {next[0], 1}, {next[0] + 1000, next[1]}};
  for (const auto& n : never) EXPECT_EQ(H().selectionLength(n, &len), kQdError) << n[0] << "," << n[1];
  EXPECT_EQ(H().selectionLength(nullptr, &len), kQdError);
  // Entity names: other words (a set's name too), ids of no object or of a
  // non-entity.
  const int32_t bad[][2] = {{line[0], 1},      {line[0], next[1]}, {0, 0},
                            {0x7fffffff, 0}, {static_cast<int32_t>(H().currentDrawing()->blockTable()), 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(H().selectionAdd(b, next, next), kQdError) << b[0];
    EXPECT_EQ(H().highlightEntity(b, 3), kQdError) << b[0];
    EXPECT_EQ(H().eraseEntity(b), kQdError) << b[0];
  }
  H().selectionFree(next);
  EXPECT_EQ(H().selectionSelect("W", nullptr, nullptr, nullptr, next), kQdError);
  QdResBuf* filter = H().buildChain(kQdRtString, "LINE", 0);
  EXPECT_EQ(H().selectionSelect("I", nullptr, nullptr, filter, next), kQdError);
  H().releaseChain(filter);
}

TEST_F(Input, ASetHoldsEachEntityOnceInTheOrderAddedAndForgetsARemovedOne) {
  std::vector<std::vector<int32_t>> names;
  std::vector<std::string> handles;
  for (int i = 0; i < 5; ++i) {
    handles.push_back(Make("MAKE Point position=" + std::to_string(i) + ",0"));
    names.push_back(NameOf(handles.back()));
  }
  int32_t set[2], len = 0, item[2];
  ASSERT_EQ(H().selectionAdd(names[3].data(), nullptr, set), kQdNormal);
  for (int i : {1, 3, 4, 1, 0}) ASSERT_EQ(H().selectionAdd(names[i].data(), set, set), kQdNormal);
  auto held = [&] {
    std::vector<int32_t> ids;
    EXPECT_EQ(H().selectionLength(set, &len), kQdNormal);
    for (int32_t k = 0; k < len; ++k) {
      EXPECT_EQ(H().selectionItem(set, k, item), kQdNormal);
      ids.push_back(item[0]);
    }
    return ids;
  };
  EXPECT_EQ(held(), (std::vector<int32_t>{names[3][0], names[1][0], names[4][0], names[0][0]}));
  EXPECT_EQ(H().selectionContains(set, names[2].data()), kQdError);
  EXPECT_EQ(H().selectionRemove(names[1].data(), set), kQdNormal);
  EXPECT_EQ(H().selectionContains(set, names[1].data()), kQdError);
  EXPECT_EQ(H().selectionRemove(names[1].data(), set), kQdError);
  EXPECT_EQ(held(), (std::vector<int32_t>{names[3][0], names[4][0], names[0][0]}));
  // Added again it goes to the end.
  ASSERT_EQ(H().selectionAdd(names[1].data(), set, set), kQdNormal);
  EXPECT_EQ(H().selectionContains(set, names[1].data()), kQdNormal);
  EXPECT_EQ(held(), (std::vector<int32_t>{names[3][0], names[4][0], names[0][0], names[1][0]}));
  H().selectionFree(set);
  // "all" twice and a handle already taken: each entity once, every find
  // counted.
  std::string shown;
  int32_t picked[2];
  ASSERT_EQ(With({"all all #" + handles[2], ""}, [&] { return QdSelectInteractively(picked); }, &shown), kQdNormal);
  EXPECT_NE(shown.find("11 found"), std::string::npos) << shown;
  EXPECT_EQ(H().selectionLength(picked, &len), kQdNormal);
  EXPECT_EQ(len, 5);
  H().selectionFree(picked);
}

// Many adds and removes in a mixed order: membership and order stay those
// of a plain list of the ids, through the growth and the emptying of the
// set's index.
TEST_F(Input, ASetOfManyEntitiesKeepsMembershipThroughAddsAndRemoves) {
  std::vector<std::vector<int32_t>> names;
  for (int i = 0; i < 300; ++i) names.push_back(NameOf(Make("MAKE Point position=" + std::to_string(i) + ",1")));
  int32_t set[2];
  ASSERT_EQ(H().selectionAdd(nullptr, nullptr, set), kQdNormal);
  std::vector<int32_t> model;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int step = 0; step < 6000; ++step) {
    const auto& name = names[next() % names.size()];
    const bool held = std::find(model.begin(), model.end(), name[0]) != model.end();
    if (next() % (step < 3000 ? 3 : 2) == 0) {
      ASSERT_EQ(H().selectionRemove(name.data(), set), held ? kQdNormal : kQdError) << step;
      if (held) model.erase(std::find(model.begin(), model.end(), name[0]));
    } else {
      ASSERT_EQ(H().selectionAdd(name.data(), set, set), kQdNormal) << step;
      if (!held) model.push_back(name[0]);
    }
    if (step % 500 != 499) continue;
    int32_t len = 0, item[2];
    ASSERT_EQ(H().selectionLength(set, &len), kQdNormal);
    ASSERT_EQ(len, static_cast<int32_t>(model.size()));
    for (int32_t k = 0; k < len; ++k) {
      ASSERT_EQ(H().selectionItem(set, k, item), kQdNormal);
      ASSERT_EQ(item[0], model[static_cast<size_t>(k)]) << step;
    }
    for (const auto& n : names) {
      const bool in = std::find(model.begin(), model.end(), n[0]) != model.end();
      ASSERT_EQ(H().selectionContains(set, n.data()), in ? kQdNormal : kQdError) << step;
    }
  }
  for (int32_t id : std::vector<int32_t>(model)) {
    int32_t name[2] = {id, 0};
    ASSERT_EQ(H().selectionRemove(name, set), kQdNormal);
  }
  for (const auto& n : names) EXPECT_EQ(H().selectionContains(set, n.data()), kQdError);
  H().selectionFree(set);
}

TEST_F(Input, EraseByNameTogglesAndIsUndone) {
  std::string h = Make("MAKE Line start=0,0 end=1,1");
  std::vector<int32_t> n = NameOf(h);
  ASSERT_EQ(H().eraseEntity(n.data()), kQdNormal);
  EXPECT_EQ(Shown("LIST").find("#" + h + " "), std::string::npos);
  ASSERT_EQ(H().eraseEntity(n.data()), kQdNormal);
  EXPECT_NE(Shown("LIST").find("#" + h + " "), std::string::npos);
}

TEST_F(Input, BlankCharactersAndPatternsWithEscapes) {
  for (int c : {' ', '\t', '\n', '\r'}) EXPECT_EQ(H().isBlankChar(c), 1) << c;
  for (int c : {int{'a'}, int{'0'}, int{'\\'}, int{'_'}, 0, 0xA0}) EXPECT_EQ(H().isBlankChar(c), 0) << c;
  EXPECT_EQ(H().matchPattern("Z\\U+00FCrich", "Z?rich"), kQdNormal);
  EXPECT_EQ(H().matchPattern("Z\\U+00FCrich", "Z??????rich"), kQdError);
  EXPECT_EQ(H().matchPattern("STANDARD", "st*,NOTES"), kQdNormal);
}

TEST_F(Input, SetvarRefusesReadOnlyVariablesAndBadValues) {
  EXPECT_NE(Shown("SETVAR CMDACTIVE 0").find("SETVAR: CMDACTIVE is read-only"), std::string::npos);
  EXPECT_NE(Shown("SETVAR cmdnames x").find("SETVAR: CMDNAMES is read-only"), std::string::npos);
  EXPECT_NE(Shown("SETVAR NOSUCH 1").find("SETVAR: no variable NOSUCH"), std::string::npos);
  for (const char* bad : {"SETVAR LUPREC 1.5x", "SETVAR LUPREC 9", "SETVAR TEXTSIZE -1", "SETVAR TEXTSIZE nan",
                          "SETVAR CMDECHO 2", "SETVAR AUNITS 1", "SETVAR CVPORT 3"})
    EXPECT_NE(Shown(bad).find("SETVAR: "), std::string::npos) << bad;
  QdResBuf* v = nullptr;
  ASSERT_EQ(H().readVariable("LUPREC", &v), kQdNormal);
  EXPECT_EQ(v->v.sval, 4);
  H().releaseChain(v);
  EXPECT_NE(Shown("SETVAR TEXTSIZE 3.5").find("TEXTSIZE = 3.5"), std::string::npos);
  ASSERT_EQ(H().readVariable("TEXTSIZE", &v), kQdNormal);
  EXPECT_EQ(v->v.real, 3.5);
  H().releaseChain(v);
  Shown("SETVAR TEXTSIZE 2.5");
}

}  // namespace
