// The command base's texts and command-line input: keyword prompts under
// every host status, picks that miss, translated and built-in keyword
// lists, the string ring, printing in pieces, the checked formatter.
#include <cstdarg>

#include "kel/ui/dialogs.h"
#include "kel/ui/text.h"
#include "tests/kel-ui/probe.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Calls the command base through a ProbeCmd, with queued lines in place of the user's typing, and
// compares the returned codes and the text shown. Answer carries most of the prompt tests: it runs
// the leading directives, queues the rest, calls the prompt and keeps the output in mShown until
// its next call. In these tables a keyword gives the action code at its position in the list, 76
// means cancel and 151 is the code where no keyword applies. The KelFormat and KelText tests use
// no fixture and check plain functions.
class PromptsTest : public UiTest {
 protected:
  // Runs `ask` with the lines queued as the user's answers; leading
  // directives and SETVAR lines run first (a "!status" holds for the next
  // input call).
  template <class Ask>
  int32_t Answer(const std::vector<std::string>& lines, Ask ask) {
    size_t first = 0;
    // rfind with position 0 is a prefix test. The loop stops at the first ordinary line, so a
    // directive after an answer would be queued as input instead of being run.
    while (first < lines.size() && (lines[first].rfind("!", 0) == 0 || lines[first].rfind("SETVAR", 0) == 0))
      QdEmbedRunLine(lines[first++], "test");
    // The queue may be empty: a case made of a "!status" line alone gets its result from that
    // status and needs no typed answer.
    QdEmbedQueueInput(std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end()));
    int32_t code = -1;
    // The output of the earlier call is replaced here, so a test that looks at mShown after a loop
    // sees the last case only.
    mShown = keltest::Shown([&] { code = ask(); });
    return code;
  }
  std::string mShown;
};

// Record 5: "Graphical Textual eXit" (0, 55, 6), prompt 23/9 "<eXit>".
TEST_F(PromptsTest, KeywordPromptUnderEveryHostStatus) {
  ProbeCmd cmd(&Sys());
  const KelPromptRecord* r = KelPromptRecordOf(5);
  const std::string prompt = cmd.PromptText(5), keywords = KelBuiltinKeywords(r->keywords);
  // An empty answer takes the default eXit, 6, and so does a forced 5000. The four negative
  // statuses end in 76 just as ^C does. In the last case the host refuses "nonsense" and asks
  // again, and "G" is then enough for Graphical, 0.
  struct Case {
    std::vector<std::string> lines;
    int32_t code;
  } cases[] = {
      {{"Textual"}, 55},      {{"t"}, 55},              {{""}, 6},               {{"!status 5000"}, 6},
      {{"!status -5001"}, 76}, {{"!status -5002"}, 76}, {{"!status -5003"}, 76}, {{"!status -5004"}, 76},
      {{"^C"}, 76},           {{"nonsense", "G"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    EXPECT_EQ(Answer(c.lines, [&] { return cmd.GetKeyword(prompt.c_str(), keywords.c_str(), r->actions, 0); }),
              c.code)
        << mShown;
  }
  // Relies on the "nonsense" case being the last in the table, since mShown holds the output of
  // that run alone.
  EXPECT_NE(mShown.find("Invalid option keyword."), std::string::npos) << "the host asks again";
}

TEST_F(PromptsTest, ObjectPickOrKeywordTakesTheDefaultForAMissedPick) {
  ProbeCmd cmd(&Sys());
  const KelPromptRecord* r = KelPromptRecordOf(5);
  const std::string prompt = cmd.PromptText(5), keywords = KelBuiltinKeywords(r->keywords);
  const uint32_t point = Point(4);
  // ERRNO decides what a failed pick means: 52 and 7 give the default, another value gives 76. The
  // last field says whether an object's name must come back.
  struct Case {
    std::vector<std::string> lines;
    int32_t code;
    bool named;
  } cases[] = {
      {{Handle(point)}, 0, true},
      {{"Textual"}, 55, false},                     // a keyword typed at the pick
      {{""}, 6, false},                             // ERRNO 52: the default
      {{"#FFFFF"}, 6, false},                       // ERRNO 7: the default
      {{"SETVAR ERRNO 3", "!status -5001"}, 76, false},  // another ERRNO: cancel
      {{"!status 5000"}, 6, false},
      {{"!status 5100"}, 6, false},  // normal but no object named
      {{"!status -5002"}, 76, false},
      {{"!status -5003"}, 76, false},
      {{"!status -5004"}, 76, false},
  };
  for (const Case& c : cases) {
    // The last line is the one that tells the cases apart, because one of them starts with a
    // SETVAR that only prepares it.
    SCOPED_TRACE(c.lines.back());
    // The name starts as 7,7 and not as zeros, so a case that expects no object proves that the
    // method cleared it, on a keyword and on a cancel too.
    int32_t name[2] = {7, 7};
    KelPickData pick;
    EXPECT_EQ(Answer(c.lines, [&] {
                return cmd.GetObjectOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, name, &pick);
              }),
              c.code)
        << mShown;
    EXPECT_EQ(name[0] != 0 || name[1] != 0, c.named);
  }
}

// Each line is given to both prompts, which judge it differently. "7" is no point and gives 76 at
// the first, but is a value at the second and gives 151. An empty answer also gives 76 at the
// first and 151 at the second.
TEST_F(PromptsTest, PointAndIntegerPromptsWithKeywords) {
  ProbeCmd cmd(&Sys());
  const KelPromptRecord* r = KelPromptRecordOf(5);
  const std::string prompt = cmd.PromptText(5), keywords = KelBuiltinKeywords(r->keywords);
  // Declared outside the loop on purpose: the first case writes 1,2 and the checks after the loop
  // show that no later case touched the point.
  double point[3] = {0, 0, 0};
  struct Case {
    std::string line;
    int32_t point, integer;
  } cases[] = {
      {"1,2", 0, 76},       {"Textual", 55, 55},    {"7", 76, 151},       {"", 76, 151},
      {"!status -5001", 76, 76}, {"!status -5002", 76, 76}, {"!status -5003", 76, 76}, {"!status -5004", 76, 76},
      {"!status 5000", 76, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Answer({c.line}, [&] {
                return cmd.GetPointOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, point, nullptr);
              }),
              c.point)
        << mShown;
    // A point answers the point prompt; at the integer prompt it is asked
    // again, so it gets a number after it.
    std::vector<std::string> lines = {c.line};
    // The ^C ends the second asking, which is where the 76 in the table for "1,2" comes from.
    if (c.line == "1,2") lines.push_back("^C");
    // -9 is a value that no case types, so the check for the empty answer can tell "left alone"
    // from "set to 0".
    int32_t value = -9;
    EXPECT_EQ(Answer(lines, [&] {
                return cmd.GetIntegerOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, &value, 0);
              }),
              c.integer)
        << mShown;
    if (c.line == "7") {
      EXPECT_EQ(value, 7);
    }
    if (c.line.empty()) {
      EXPECT_EQ(value, -9) << "unchanged";
    }
  }
  EXPECT_EQ(point[0], 1);
  EXPECT_EQ(point[1], 2);
}

// Keywords and action codes are walked side by side: "Erase" is the fifth word and yields the
// fifth code, 15. An abbreviation, another case or a trailing blank does not match and yields the
// closing 151. Nearby words such as Erase and erase-All must stay apart.
TEST_F(PromptsTest, MatchingIsByWholeKeywordAndCase) {
  ProbeCmd cmd(&Sys());
  const int32_t actions[] = {77, 18, 13, 17, 15, 16, 6, 151};
  const char* keywords = "? Set New Rename Erase erase-All eXit ";
  struct Case {
    const char* answer;
    int32_t code;
  } cases[] = {{"?", 77}, {"Erase", 15}, {"erase-All", 16}, {"eXit", 6}, {"exit", 151},
               {"Era", 151}, {"", 151}, {nullptr, 151}, {"eXit ", 151}};
  for (const Case& c : cases) EXPECT_EQ(cmd.MatchKeyword(keywords, c.answer, actions), c.code) << (c.answer ? c.answer : "null");
  // The action array ends the walk even when keywords are left.
  const int32_t two[] = {1, 2, 151};
  // A goes with 1 and B with 2. C would stand beside the closing 151, so the walk is over before C
  // is compared.
  EXPECT_EQ(cmd.MatchKeyword("A B C", "C", two), 151);
  EXPECT_STREQ(cmd.PromptDefault("Pick <Next>: "), "Next");
  EXPECT_STREQ(cmd.PromptDefault("Pick <>: "), "");
  // The closing mark has to come after the opening one; in the wrong order there is no default.
  EXPECT_STREQ(cmd.PromptDefault("Pick > <"), "");
  EXPECT_STREQ(cmd.PromptDefault(nullptr), "");
}

TEST_F(PromptsTest, TheRingRefusesTextsOf2047BytesAndWraps) {
  ProbeCmd cmd(&Sys());
  // 2046 bytes and the end byte make 2047, the most a text may take, because offset 0 of the ring
  // is kept for the empty text. One byte more is refused.
  const std::string fits(2046, 'a'), over(2047, 'b');
  char* copy = cmd.TempString(fits.c_str());
  EXPECT_EQ(std::string(copy), fits);
  // A refused text comes back as the shared empty text and not as null, so a caller can use the
  // result without a check. TempBuffer, asked for too much, does give null.
  char* empty = cmd.TempString(over.c_str());
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(empty, cmd.TempString(nullptr)) << "the empty text at offset 0";
  EXPECT_EQ(cmd.TempBuffer(2048), nullptr);
  // A text that no longer fits behind the last one wraps to offset 1.
  char* first = cmd.TempString("first");
  EXPECT_EQ(first, empty + 1);
  // "first" ends at offset 6 with its end byte, and 2046 more bytes do not fit behind it. The copy
  // goes back to offset 1 and overwrites "first", so a pointer from the ring is good only until
  // the ring wraps.
  char* big = cmd.TempString(std::string(2045, 'c').c_str());
  EXPECT_EQ(big, first) << "wrapped over the earlier text";
  EXPECT_EQ(std::string(first), std::string(2045, 'c'));
}

// Prints of the host's formatted print, recorded.
std::vector<std::string>& Prints() {
  // One list for the whole process, because a plain function put into the host's table has no
  // object to keep it in. The test clears it before each part.
  static std::vector<std::string> prints;
  return prints;
}
int32_t RecordPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The message has to arrive as an argument of "%s" and not as the format itself; otherwise a
  // percent sign in it would be read as a conversion. It also makes reading a const char* below
  // correct.
  EXPECT_STREQ(format, "%s");
  Prints().push_back(va_arg(args, const char*));
  va_end(args);
  return kQdNormal;
}

TEST_F(PromptsTest, ALongMessageIsPrintedInPiecesOf128Bytes) {
  // Copies the host's table so that just the print entry changes and the other calls still reach
  // the host.
  QdHostFuncs table = *QdHostTable();
  table.printFormatted = RecordPrint;
  KelSetHostFuncs(&table);
  ProbeCmd cmd(&Sys());
  Prints().clear();
  const std::string text(300, 'm');
  cmd.PrintLine(text.c_str());
  // Each size is read only if that piece exists, so too few pieces show up as a failed comparison
  // and not as a read past the end. 300 bytes make 128, 128 and 44.
  const std::vector<size_t> sizes = {Prints().size() > 0 ? Prints()[0].size() : 0,
                                     Prints().size() > 1 ? Prints()[1].size() : 0,
                                     Prints().size() > 2 ? Prints()[2].size() : 0};
  EXPECT_EQ(Prints().size(), 3u);
  EXPECT_EQ(sizes, (std::vector<size_t>{128, 128, 44}));
  // A piece never ends inside an escape: it ends before it.
  Prints().clear();
  // The escape takes 7 bytes, from offset 125 to 131, and so crosses the limit of 128. The first
  // piece must stop at 125 and the second begin with the whole escape.
  const std::string escaped = std::string(125, 'x') + "\\U+00FC" + std::string(10, 'y');
  cmd.PrintLine(escaped.c_str());
  ASSERT_EQ(Prints().size(), 2u);
  EXPECT_EQ(Prints()[0], std::string(125, 'x'));
  EXPECT_EQ(Prints()[1], "\\U+00FC" + std::string(10, 'y'));
  // With an argument: formatted, the argument cut so that both stay
  // within 2048 bytes; a format of 2048 bytes or more is cut, unformatted.
  Prints().clear();
  cmd.PrintLine("<%s>", KelText(std::string(3000, 'z').c_str()));
  std::string joined;
  for (const std::string& p : Prints()) joined += p;
  // The format counts with its full 4 bytes, including the %s that gets replaced: 2047 less 4
  // leaves 2043 for the argument, and the line printed has 2045 bytes.
  EXPECT_EQ(joined, "<" + std::string(2043, 'z') + ">") << "format and argument within 2047 bytes";
  Prints().clear();
  cmd.PrintLine(std::string(2100, '%').c_str(), KelText("x"));
  joined.clear();
  for (const std::string& p : Prints()) joined += p;
  // Had the text been formatted, pairs of percent signs would have shrunk to one each. 2047 of
  // them show that it was cut and passed on as it was.
  EXPECT_EQ(joined, std::string(2047, '%'));
  // Puts the host's own table back, since the copy ends with this function and later tests print
  // through the host.
  KelSetHostFuncs(QdHostTable());
}

// Formatting is all or nothing. If the number or kind of the arguments does not fit the
// conversions, or a conversion is not understood, the format is copied unchanged and the result is
// 0. Widths count characters and not bytes: the escape and "b" are two characters, so %-6s adds
// four blanks.
TEST(KelFormat, ConversionsMustMatchTheArgumentsNamed) {
  struct Case {
    const char* format;
    KelArgs args;
    const char* out;
    int formatted;
  } cases[] = {
      {"%s items", KelText("3"), "3 items", 1},
      {"%d rows", KelNumber(12), "12 rows", 1},
      {"%ld of %s", KelArgs().Number(-4).Text("x"), "-4 of x", 1},
      {"[%-5s|%5s|%.2s]", KelArgs().Text("ab").Text("cd").Text("efgh"), "[ab   |   cd|ef]", 1},
      {"%3ld|%03d|%+d|%x|%X|%#x|%u|%c|%%", KelArgs().Number(7).Number(5).Number(3).Number(255).Number(255).Number(255)
                                               .Number(-1).Number('q'),
       "  7|005|+3|ff|FF|0xff|4294967295|q|%", 1},
      {"%s", KelNumber(3), "%s", 0},                     // kind differs
      {"%d", KelText("3"), "%d", 0},
      {"%s and %s", KelText("one"), "%s and %s", 0},      // too few arguments
      {"no conversion", KelText("extra"), "no conversion", 0},  // one left over
      {"%n%s", KelText("x"), "%n%s", 0},                  // not understood
      {"%f", KelNumber(1), "%f", 0},
      {"%*d", KelNumber(1), "%*d", 0},
      {"%99999d", KelNumber(1), "%99999d", 0},
      {"%s", KelText(nullptr), "", 1},
      {"100%%", KelArgs(), "100%", 1},
      {"%-6s|", KelText("\\U+00FCb"), "\\U+00FCb    |", 1},  // an escape is one character wide
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(KelFormat(out, sizeof out, c.format, c.args), c.formatted) << c.format;
    EXPECT_STREQ(out, c.out) << c.format;
  }
  char small[8];
  // Seven bytes are free beside the end byte, and "ab" with the 7-byte escape would need nine. The
  // cut text still counts as formatted, so the result is 1.
  EXPECT_EQ(KelFormat(small, sizeof small, "%s", KelText("ab\\U+00FCcdef")), 1);
  EXPECT_STREQ(small, "ab") << "cut before the escape that does not fit";
  EXPECT_EQ(KelFormat(small, sizeof small, nullptr, KelArgs()), 0);
  EXPECT_STREQ(small, "");
}

// The last column is the number of bytes kept. An escape with four digits takes 7 bytes and one
// with eight takes 11, and either is kept whole or dropped whole. A surrogate pair counts as one
// unit of 14 bytes, so a limit of 13 keeps nothing, while a lone half is kept as 7. "\U+zz" is no
// escape and may be cut anywhere.
TEST(KelText, HostTextIsCutAtCharacterBoundaries) {
  struct Case {
    const char* text;
    size_t max;
    size_t kept;
  } cases[] = {{"abc", 10, 3},           {"abc", 2, 2},           {"a\\U+00FC", 7, 1},  {"a\\U+00FC", 8, 8},
               {"\\U+0001F600x", 11, 11}, {"\\U+0001F600x", 10, 0}, {"\\U+00FCABCD", 7, 7}, {"\\U+zz", 2, 2},
               {"", 5, 0},               {"\\U+D83D\\U+DE00x", 14, 14}, {"\\U+D83D\\U+DE00x", 13, 0},
               {"\\U+D83Dx", 7, 7}};
  for (const Case& c : cases) EXPECT_EQ(KelHostCut(c.text, c.max), c.kept) << c.text << " " << c.max;
  EXPECT_EQ(KelHostChars("a\\U+00FCb\\U+0001F600"), 4u);
  EXPECT_EQ(KelHostChars("a\\U+D83D\\U+DE00b"), 3u) << "a surrogate pair is one character";
  // Character 2 is the "b": one byte for "a" and seven for the escape put it at offset 8.
  EXPECT_EQ(KelHostOffset("a\\U+00FCb", 2), 8u);
}

// Blanks around the number and a sign directly before it are accepted. Fractions, hexadecimal, a
// blank inside and values outside 32 bits are refused: 2147483647 reads, 2147483648 does not.
TEST(KelText, IndexesAreReadByTheirOwnGrammar) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"12", true, 12},       {" 7 ", true, 7},     {"-3", true, -3},       {"+4", true, 4},
               {"", false, 0},         {"1.5", false, 0},    {"0x10", false, 0},     {"2147483647", true, 2147483647},
               {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"9999999999999", false, 0},
               {"1 2", false, 0},      {"- 1", false, 0},    {nullptr, false, 0}};
  for (const Case& c : cases) {
    // 99 must still be there after a refused text, so a caller's earlier value survives a failed
    // read.
    int32_t v = 99;
    EXPECT_EQ(KelParseIndex(c.text, &v), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(v, c.ok ? c.value : 99) << (c.text ? c.text : "null");
  }
}

// The same Print that writes to the command line goes to the dialog's message tile while a dialog
// is open. The leading newline is dropped there: "\n%s rows" shows as "12 rows".
TEST_F(PromptsTest, PrintInADialogSetsTheMessageLineAndABlankKeepsIt) {
  ProbeCmd cmd(&Sys());
  ASSERT_EQ(cmd.NewDialog(Ui().DialogFileId(), kKelDlgBitCursor), 1);
  cmd.Print("\n%s rows", KelText("12"));
  EXPECT_STREQ(cmd.GetTile("ID_TEXT_ERRMSG"), "12 rows");
  cmd.Print(" ");
  EXPECT_STREQ(cmd.GetTile("ID_TEXT_ERRMSG"), "12 rows");
  // An empty text clears the line, whereas the single blank above left it alone.
  cmd.Print("");
  EXPECT_STREQ(cmd.GetTile("ID_TEXT_ERRMSG"), "");
  // A message with an error pending lists it in the error dialog.
  Sys().PostError(2, 2, nullptr);
  // The error dialog waits for an answer, so its Close button is queued before Print opens it.
  // Listing the errors also takes them off the system, hence the count of 0 below.
  QdEmbedQueueInput({"ID_BUTT_CLOSE"});
  const std::string shown = keltest::Shown([&] { cmd.Print("after"); });
  EXPECT_NE(shown.find("[warning \"Errors\""), std::string::npos) << shown;
  EXPECT_EQ(Sys().ErrorCount(), 0);
  cmd.DoneDialog(0);
}

// The current value is put in place of %s in the prompt. Enter succeeds with 1 and keeps it, while
// a cancel returns 0 and leaves the variable as it was.
TEST_F(PromptsTest, AnglesAndDistancesShowTheCurrentValueAndKeepItOnEnter) {
  ProbeCmd cmd(&Sys());
  double distance = 2.5, angle = 0;
  EXPECT_EQ(Answer({""}, [&] { return cmd.GetDistance("Height <%s>: ", &distance, nullptr); }), 1);
  EXPECT_EQ(distance, 2.5);
  // The closing ">" is left out of the search because more decimals may follow the 2.5.
  EXPECT_NE(mShown.find("Height <2.5"), std::string::npos) << mShown;
  EXPECT_EQ(Answer({"4"}, [&] { return cmd.GetDistance("Height <%s>: ", &distance, nullptr); }), 1);
  EXPECT_EQ(distance, 4);
  EXPECT_EQ(Answer({"90"}, [&] { return cmd.GetAngle("Rotation <%s>: ", &angle, nullptr); }), 1);
  // The user types degrees and the method returns radians: 90 becomes half of pi.
  EXPECT_NEAR(angle, 3.14159265358979 / 2, 1e-9);
  EXPECT_EQ(Answer({"^C"}, [&] { return cmd.GetAngle("Rotation <%s>: ", &angle, nullptr); }), 0);
  EXPECT_NEAR(angle, 3.14159265358979 / 2, 1e-9);
}

class TranslatedTest : public UiTest {
 protected:
  // The message directory is set first so that it is in place when the base set-up runs.
  void SetUp() override {
    mMessageDir = KEL_UI_MESSAGES;
    UiTest::SetUp();
  }
};

// Both commands get answers at the same places in their lists, once translated (Textlich, Alles,
// Ende) and once built in (Textual, All, eXit). The actions hang on the position, so a translated
// list must keep the order of the built-in one.
TEST_F(TranslatedTest, TranslatedKeywordsYieldTheActionsByPositionAndTheGlobalNameTheBuiltInOnes) {
  Sql("Fox", "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))");
  Sql("Fox", "INSERT INTO PARTS VALUES (1, 'bolt')");
  MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
  LinkTo(Point(1), "Fox.FOX.S.PARTS(L1)", {"1"});
  Golden("translated_keywords", Script({"SETVAR CMDDIA 0", "KSELECT", "Textlich", "Alles", "Ende", "KELSELECT",
                                         "Textual", "All", "eXit", "SETVAR CMDDIA 1"}));
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(PromptsTest, PointsPicksAndStrings) {
  ProbeCmd cmd(&Sys());
  double point[3] = {0, 0, 0};
  EXPECT_EQ(Answer({"3,4"}, [&] { return cmd.GetPoint("\nPoint: ", point, nullptr); }), 1);
  EXPECT_EQ(point[1], 4);
  EXPECT_EQ(Answer({"^C"}, [&] { return cmd.GetPoint("\nPoint: ", point, nullptr); }), 0);
  const uint32_t p = Point(8);
  int32_t name[2] = {0, 0};
  KelPickData pick;
  EXPECT_EQ(Answer({Handle(p)}, [&] { return cmd.PickObject("\nObject: ", name, &pick); }), 1);
  uint32_t id = 0;
  // The pick returns the host's two-part name, so it is turned into an object id before it is
  // compared with the point made above.
  QdHostTable()->entityNameToId(name, &id);
  EXPECT_EQ(id, p);
  EXPECT_EQ(Answer({""}, [&] { return cmd.PickObject("\nObject: ", name, &pick); }), 0);
  const char* text = nullptr;
  // The result of Answer is not needed here; the pointer is kept in `text`. With 1 as the second
  // argument the blank stays part of the answer.
  Answer({"two words"}, [&] { return (text = cmd.GetString("\nText: ", 1)) ? 1 : 0; });
  EXPECT_STREQ(text, "two words");
  Answer({""}, [&] { return (text = cmd.GetString("\nText: ", 1)) ? 1 : 0; });
  EXPECT_STREQ(text, "");
  // Null means cancel and an empty text means Enter, so a caller has to test for null before it
  // reads the string.
  Answer({"^C"}, [&] { return (text = cmd.GetString("\nText: ", 1)) ? 1 : 0; });
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace uitest
