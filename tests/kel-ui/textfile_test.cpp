// The text file: statement files read item by item (continuations,
// comments, texts to show, skipped lines, damaged and odd files), the CDF
// and SDF lines of rows byte for byte, and the file errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/host.h"
#include "kel/ui/textfile.h"
#include "tav/foundation/charset.h"
#include "tests/kel-core/dbfixture.h"

namespace {

namespace fs = std::filesystem;
using keldbtest::Col;
using keldbtest::Records;

// Each test works in a temporary directory of its own, so files of the same name in different
// tests, or in runs side by side, cannot meet.
class KelTextFileTest : public keltest::KelTest {
 protected:
  void SetUp() override {
    keltest::KelTest::SetUp();
    // mkdtemp writes the final name over the six X characters, so the template has to be an array
    // that can be changed and not a pointer to a literal.
    char dir[] = "/tmp/keltextfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override {
    // The files go first and the base class last, the reverse of SetUp.
    fs::remove_all(mDir);
    keltest::KelTest::TearDown();
  }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    chantest::WriteFile(Path(name), bytes);
    return Path(name);
  }

  // Every item of a statement file holding `bytes`, "kind:text" each, and
  // how the reading ended: "end" (1 with a null text) or "fail".
  std::vector<std::string> Items(const std::string& bytes) {
    const std::string path = Write("stm.txt", bytes);
    CKelTextFile file(&Sys());
    EXPECT_EQ(file.Open(path.c_str(), CKelTextFile::kStatements), 1) << Records(Sys());
    std::vector<std::string> items;
    // The bound keeps a reader that never reports the end from hanging the test; the list then
    // lacks its closing "end" or "fail" and the comparison fails.
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t kind = -1;
      // The pointer starts with a value that is neither null nor usable, so the read has to set it
      // to null itself at the end and on failure.
      char* text = reinterpret_cast<char*>(1);
      if (file.ReadStatement(&kind, &text) != 1) {
        EXPECT_EQ(text, nullptr);
        items.push_back("fail");
        break;
      }
      // A result of 1 covers both an item and the end of the file; only the null text tells them
      // apart, so the result has to be tested first and the text second.
      if (!text) {
        items.push_back("end");
        break;
      }
      // The text belongs to the caller, so it is copied into the list before it is freed.
      items.push_back(std::to_string(kind) + ":" + text);
      KelTextFree(text);
    }
    return items;
  }

  // The bytes of the lines `rows` make in `mode`.
  std::string Lines(int32_t mode, const std::vector<CKelDbRow*>& rows) {
    const std::string path = Path("out.txt");
    CKelTextFile file(&Sys());
    EXPECT_EQ(file.Open(path.c_str(), mode), 1) << Records(Sys());
    for (CKelDbRow* row : rows) EXPECT_EQ(file.WriteRow(row), 1) << Records(Sys());
    // The file is closed before it is read back, so that the comparison sees all the bytes
    // written.
    file.Close();
    return chantest::ReadFile(path);
  }

  std::string mDir;
};

struct StatementCase {
  const char* name;
  // A std::string, since some cases hold NUL bytes. Those are built with an explicit length,
  // because a plain literal would end at the first NUL.
  std::string bytes;
  std::vector<std::string> items;
};

TEST_F(KelTextFileTest, StatementFilesGiveTheirItems) {
  const std::string longLine(100000, 'x');
  // An ampersand at the end of a line, even with blanks after it, becomes a blank and joins the
  // next line. In "A &  " with "B" below, the blank before it, the one replacing it and the two
  // after it make four blanks between A and B. A leading ";" gives kind 0 and a leading "$" kind
  // 1, both without the sign; anything else is kind 2.
  const StatementCase cases[] = {
      {"ContinuationTurnsTheAmpersandIntoABlank", "SELECT *&\nFROM T\n", {"2:SELECT * FROM T", "end"}},
      {"TrailingBlanksOfAContinuedLineStay", "A &  \nB\n", {"2:A    B", "end"}},
      {"NoSeparatorBetweenLines", "SELECT&\n1\n", {"2:SELECT 1", "end"}},
      {"ALoneAmpersandContinues", "&\nX\n", {"2: X", "end"}},
      {"CommentKindZero", ";a comment\n", {"0: a comment", "end"}},
      {"TextKindOne", "$shown\n", {"1: shown", "end"}},
      {"ContinuedComment", ";&\nx\n", {"0:  x", "end"}},
      {"OnlyTheFirstCharacterOfTheItemCounts", "SELECT&\n;x\n", {"2:SELECT ;x", "end"}},
      {"AnEmptyLineIsSkipped", "SELECT 1\n\nSELECT 2\n", {"2:SELECT 1", "2:SELECT 2", "end"}},
      {"AnEmptyFirstLineIsSkipped", "\nSELECT 1\n", {"2:SELECT 1", "end"}},
      {"ThreeBlanksAreAnItem", "   \n", {"2:   ", "end"}},
      {"AContinuedLastLineIsLost", "SELECT 1\nSELECT &\n", {"2:SELECT 1", "end"}},
      {"AContinuedLastLineWithoutNewlineIsLost", "SELECT &", {"end"}},
      {"AnEmptyFile", "", {"end"}},
      {"NoNewlineAtTheEnd", "A\nB", {"2:A", "2:B", "end"}},
      {"CarriageReturnsWithoutLineFeeds", "A\rB\r", {"2:A", "2:B", "end"}},
      {"CrLfLines", "A&\r\nB\r\n", {"2:A B", "end"}},
      {"ANulEndsTheTextOfItsLine", std::string("A\0B\nC\n", 6), {"2:A", "2:C", "end"}},
      {"ALineStartingWithNulIsEmpty", std::string("\0xyz\nC\n", 7), {"2:C", "end"}},
      {"ALongLine", longLine + "\n", {"2:" + longLine, "end"}},
      {"AnAmpersandInsideStays", "SELECT '&' FROM T\n", {"2:SELECT '&' FROM T", "end"}},
  };
  for (const StatementCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Items(c.bytes), c.items);
    EXPECT_EQ(Records(Sys()), "") << "the end of the file leaves no record";
    // The records are cleared so that one failing case does not make the following ones fail too.
    Sys().ClearErrors();
  }
}

TEST_F(KelTextFileTest, TheEndKeepsTheRecordsPostedBeforeTheRead) {
  const std::string path = Write("one.txt", "A\n");
  CKelTextFile file(&Sys());
  ASSERT_EQ(file.Open(path.c_str(), CKelTextFile::kStatements), 1);
  // The record is posted after the file is opened and before the first read, so it would be lost
  // if reading an item or reaching the end cleared the list.
  Sys().PostError(2, 1, nullptr);
  int32_t kind = 0;
  char* text = nullptr;
  ASSERT_EQ(file.ReadStatement(&kind, &text), 1);
  ASSERT_NE(text, nullptr);
  KelTextFree(text);
  EXPECT_EQ(file.ReadStatement(&kind, &text), 1) << "a clean end of the file is no failure";
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Records(Sys()), "2/1");
}

TEST_F(KelTextFileTest, AStatementFileThatIsNotThereIs3_401) {
  CKelTextFile file(&Sys());
  EXPECT_EQ(file.Open(Path("none.txt").c_str(), CKelTextFile::kStatements), 0);
  EXPECT_EQ(Records(Sys()), "3/401");
  // The file errors 401 to 404 take their texts from messages 1 to 4 of group 36, so the message
  // number is the code less 400.
  EXPECT_EQ(keltest::ItemText(Sys(), 0), std::string("Error: ") + Sys().Message(36, 1));
  EXPECT_EQ(file.Mode(), CKelTextFile::kClosed);
}

TEST_F(KelTextFileTest, AFileThatCannotBeOpenedIs3_402) {
  CKelTextFile file(&Sys());
  EXPECT_EQ(file.Open(Path("no/such/dir/out.txt").c_str(), CKelTextFile::kCdf), 0);
  // Only a minimum is asked for, as the library may add a record of its own beside the 3/402.
  ASSERT_GE(Sys().ErrorCount(), 1);
  EXPECT_EQ(Sys().ErrorKind(0), 3);
  EXPECT_EQ(Sys().ErrorCode(0), 402);
  EXPECT_EQ(keltest::ItemText(Sys(), 0), std::string("Error: ") + Sys().Message(36, 2));
  EXPECT_EQ(file.Mode(), CKelTextFile::kClosed);
}

TEST_F(KelTextFileTest, ALineThatCannotBeReadIs3_403) {
  // A file beyond 2 GB (sparse) opens, but its lines cannot be read.
  const std::string path = Write("huge.txt", "SELECT 1\n");
  // The new size is 2147483658 bytes, just past the largest signed 32-bit number, 2147483647. The
  // cast comes before the shift because 1 << 31 does not fit a signed int.
  fs::resize_file(path, (uintmax_t{1} << 31) + 10);
  CKelTextFile file(&Sys());
  ASSERT_EQ(file.Open(path.c_str(), CKelTextFile::kStatements), 1) << Records(Sys());
  int32_t kind = 0;
  char* text = nullptr;
  EXPECT_EQ(file.ReadStatement(&kind, &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Records(Sys()), "4/45090 3/403") << "the library's condition, then the file's error";
  // Item 0 is the newest record, the one that Records lists last.
  EXPECT_EQ(keltest::ItemText(Sys(), 0), std::string("Error: ") + Sys().Message(36, 3));
}

TEST_F(KelTextFileTest, ALineThatCannotBeWrittenIs3_404) {
  // A file size limit of 8 bytes (SIGXFSZ ignored: the write fails with
  // EFBIG instead): the first line fits, the second does not.
  CKelTextFile file(&Sys());
  // The file is opened before the limit is set, so the failure can only come from writing.
  ASSERT_EQ(file.Open(Path("limited.txt").c_str(), CKelTextFile::kCdf), 1) << Records(Sys());
  auto row = keldbtest::Row(Sys(), {{"A", 1, 4}});
  ASSERT_EQ(row->SetText(0, "x"), 1);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process, which would take the whole test run with it.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are kept and checked only after the limit is restored, since it applies to every
  // file the process writes, including a test report. The line "x" with its quotes, CR and LF
  // takes 5 bytes; a second one would end at byte 10, beyond the 8 allowed.
  const int first = file.WriteRow(row.get());
  const int second = file.WriteRow(row.get());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(Records(Sys()), "4/45090 3/404");
  EXPECT_EQ(keltest::ItemText(Sys(), 0), std::string("Error: ") + Sys().Message(36, 4));
  file.Close();
  // Only the first line is compared, because the failed write may have left part of the second one
  // behind.
  EXPECT_EQ(chantest::ReadFile(Path("limited.txt")).substr(0, 5), "\"x\"\r\n");
}

TEST_F(KelTextFileTest, EachOperationOnlyInItsModes) {
  const std::string path = Write("a.txt", "A\n");
  auto row = keldbtest::Row(Sys(), {{"A", 1, 4}});
  CKelTextFile file(&Sys());
  int32_t kind = 0;
  char* text = nullptr;
  EXPECT_EQ(file.ReadStatement(&kind, &text), 0) << "closed";
  EXPECT_EQ(file.WriteRow(row.get()), 0) << "closed";
  EXPECT_EQ(file.Open(path.c_str(), 1), 0) << "no such mode";
  EXPECT_EQ(file.Open(path.c_str(), 5), 0) << "no such mode";
  ASSERT_EQ(file.Open(path.c_str(), CKelTextFile::kStatements), 1);
  EXPECT_EQ(file.WriteRow(row.get()), 0) << "reading";
  // A second Open without a Close in between is allowed and changes the mode from reading to
  // writing.
  ASSERT_EQ(file.Open(Path("b.txt").c_str(), CKelTextFile::kSdf), 1);
  EXPECT_EQ(file.Mode(), CKelTextFile::kSdf);
  EXPECT_EQ(file.ReadStatement(&kind, &text), 0) << "writing";
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(file.WriteRow(nullptr), 0);
  EXPECT_EQ(file.Reset(), 1);
  EXPECT_EQ(file.Mode(), CKelTextFile::kClosed);
  EXPECT_EQ(file.WriteRow(row.get()), 0);
  // A call in the wrong mode only returns 0 and posts nothing, so a caller has to look at the
  // result.
  EXPECT_EQ(Records(Sys()), "");
  EXPECT_EQ(chantest::ReadFile(Path("b.txt")), "") << "nothing written";
}

TEST_F(KelTextFileTest, AnExportFileIsCreatedAnew) {
  // The old contents are 30 bytes and the new line is 5, so a file that was overwritten but not
  // cut would show the old tail.
  const std::string path = Write("old.txt", "old contents that are longer\r\n");
  auto row = keldbtest::Row(Sys(), {{"A", 1, 4}});
  ASSERT_EQ(row->SetText(0, "x"), 1);
  CKelTextFile file(&Sys());
  ASSERT_EQ(file.Open(path.c_str(), CKelTextFile::kCdf), 1);
  ASSERT_EQ(file.WriteRow(row.get()), 1);
  file.Close();
  EXPECT_EQ(chantest::ReadFile(path), "\"x\"\r\n");
}

TEST_F(KelTextFileTest, ExistsAsGivenOrAlongTheSearch) {
  const std::string path = Write("there.txt", "");
  CKelTextFile file(&Sys());
  // The second argument chooses the way: 0 takes the name as given, 1 looks along the search. An
  // empty file counts as existing, and a name that is not found posts no error.
  EXPECT_EQ(file.Exists(path.c_str(), 0), 1);
  EXPECT_EQ(file.Exists(Path("missing.txt").c_str(), 0), 0);
  EXPECT_EQ(file.Exists(path.c_str(), 1), 1);
  char text[512] = {};
  file.Text().ToMb(text, sizeof text);
  EXPECT_EQ(std::string(text), path) << "the found full name is kept";
  EXPECT_EQ(file.Exists(Path("missing.txt").c_str(), 1), 0);
  EXPECT_EQ(Records(Sys()), "");
}

// The example row: AB (CHARACTER, width 4), 7 (width 6), handle 2F (width 16).
TEST_F(KelTextFileTest, CdfAndSdfLinesOfTheExampleRow) {
  auto row = keldbtest::Row(Sys(), {{"K", 1, 4}, {"N", 2, 6}, {"HANDLES", 1, 16}});
  ASSERT_EQ(row->SetText(0, "AB"), 1);
  ASSERT_EQ(row->SetText(1, "7"), 1);
  ASSERT_EQ(row->SetText(2, "2F"), 1);
  EXPECT_EQ(Lines(CKelTextFile::kCdf, {row.get()}), "\"AB\",7,\"2F\"\r\n");
  // Fields are aligned right, and the quotes come on top of the width. The first takes 4 + 2
  // bytes, two of them blanks. The six blanks after it are one separator and five of padding
  // before 7; the next fifteen are one separator and fourteen of padding before 2F.
  EXPECT_EQ(Lines(CKelTextFile::kSdf, {row.get()}),
            "  \"AB\"" + std::string(6, ' ') + "7" + std::string(15, ' ') + "\"2F\"\r\n");
}

struct FieldCase {
  const char* name;
  Col column;
  const char* value;  // null: NULL
  // Both expected texts leave out the line end, which the test adds.
  const char* cdf;
  const char* sdf;
};

TEST_F(KelTextFileTest, FieldsOfEachKind) {
  // Trailing blanks of a character value are dropped: "  a b  " keeps 5 characters, and in width 8
  // gets 3 blanks before its quotes. A number too long for its width loses its right end in SDF,
  // while CDF writes it whole. A NULL integer fills its ten places with blanks, so later columns
  // keep their position.
  const FieldCase cases[] = {
      {"CharacterKeepsLeadingAndInnerBlanks", {"C", 1, 8}, "  a b  ", "\"  a b\"", "   \"  a b\""},
      {"CharacterWithADoubleQuoteAsItIs", {"C", 1, 6}, "a\"b", "\"a\"b\"", "   \"a\"b\""},
      {"IntegerRightAlignedInTen", {"I", 4}, "-42", "-42", "       -42"},
      {"DecimalText", {"N", 3, 7, 2}, "12.5", "12.5", "   12.5"},
      {"ANumberLongerThanItsWidthIsCut", {"N", 2, 3, 2}, "-1.25", "-1.25", "-1."},
      {"ADate", {"D", 9, 0, 0, 1}, "2001-02-03", "2001-02-03", "2001-02-03"},
      {"ANullCharacterIsEmpty", {"C", 1, 3}, nullptr, "\"\"", "   \"\""},
      {"ANullNumberIsEmpty", {"I", 4}, nullptr, "", "          "},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = keldbtest::Row(Sys(), {c.column});
    ASSERT_EQ(row->SetText(0, c.value), 1);
    EXPECT_EQ(Lines(CKelTextFile::kCdf, {row.get()}), std::string(c.cdf) + "\r\n");
    EXPECT_EQ(Lines(CKelTextFile::kSdf, {row.get()}), std::string(c.sdf) + "\r\n");
    EXPECT_EQ(Records(Sys()), "");
  }
}

TEST_F(KelTextFileTest, SeparatorsComeBeforeEveryFieldAfterTheFirst) {
  auto row = keldbtest::Row(Sys(), {{"A", 4}, {"B", 1, 2}, {"C", 4}});
  ASSERT_EQ(row->SetText(0, "1"), 1);
  ASSERT_EQ(row->SetText(1, "x"), 1);
  ASSERT_EQ(row->SetText(2, "3"), 1);
  // The third field is left unset and counts as NULL. Its separator is written all the same, so
  // the CDF line ends in a comma.
  auto second = keldbtest::Row(Sys(), {{"A", 4}, {"B", 1, 2}, {"C", 4}});
  ASSERT_EQ(second->SetText(0, "22"), 1);
  ASSERT_EQ(second->SetText(1, "yy"), 1);
  EXPECT_EQ(Lines(CKelTextFile::kCdf, {row.get(), second.get()}), "1,\"x\",3\r\n22,\"yy\",\r\n");
  // One pair of paddings serves the first and the third column, which holds only while both have
  // the same width.
  ASSERT_EQ(row->DisplayWidth(0), row->DisplayWidth(2));
  const int width = row->DisplayWidth(0);
  const std::string pad1(static_cast<size_t>(width - 1), ' ');
  const std::string pad2(static_cast<size_t>(width - 2), ' ');
  EXPECT_EQ(Lines(CKelTextFile::kSdf, {row.get(), second.get()}),
            pad1 + "1" + "  \"x\"" + " " + pad1 + "3\r\n" + pad2 + "22" + " \"yy\"" + " " +
                std::string(static_cast<size_t>(width), ' ') + "\r\n");
}

TEST_F(KelTextFileTest, AnSdfWidthOfZeroTakesTwenty) {
  // A native value has no display width of its own.
  auto row = keldbtest::Row(Sys(), {{"X", -1}});
  // The case depends on a display width of 0; with any other width the twenty blanks would prove
  // nothing.
  ASSERT_EQ(row->DisplayWidth(0), 0);
  EXPECT_EQ(Lines(CKelTextFile::kSdf, {row.get()}), std::string(20, ' ') + "\r\n");
}

TEST_F(KelTextFileTest, SdfCutsAtACharacterBoundaryOfTheActiveSet) {
  ASSERT_NE(TavSetActiveCharSet("cp932"), nullptr);
  // Three double-byte characters (U+3042 U+3044 U+3046) in a column of
  // width 3: one whole character fits, and the width is filled up.
  const char hiragana[] = "\x82\xa0\x82\xa2\x82\xa4";
  auto row = keldbtest::Row(Sys(), {{"C", 1, 3}, {"D", 1, 3}});
  ASSERT_EQ(row->SetText(0, hiragana), 1);
  ASSERT_EQ(row->SetText(1, "abc"), 1);
  // The width counts bytes. One character takes 2 of the 3, so a single blank fills up the field,
  // and with its quotes it has 5 bytes like the second one. CDF has no width and keeps all six
  // bytes.
  EXPECT_EQ(Lines(CKelTextFile::kSdf, {row.get()}), " \"\x82\xa0\" \"abc\"\r\n");
  EXPECT_EQ(Lines(CKelTextFile::kCdf, {row.get()}), std::string("\"") + hiragana + "\",\"abc\"\r\n");
}

TEST_F(KelTextFileTest, ValueTextsAreCutAt1023BytesOfWholeCharacters) {
  // In "ascii" every character outside it is a 7-byte escape: 146 of them
  // fill 1022 bytes, and the 147th would split.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\\U+00FC";
  // CDF does not cut to the column width, so the limit on the value text shows by itself: 200
  // escapes are 1400 bytes, and 147 would already need 1029.
  auto row = keldbtest::Row(Sys(), {{"C", 1, 200}});
  ASSERT_EQ(row->SetText(0, text.c_str()), 1);
  std::string expected = "\"";
  for (int i = 0; i < 146; ++i) expected += "\\U+00FC";
  EXPECT_EQ(Lines(CKelTextFile::kCdf, {row.get()}), expected + "\"\r\n");
}

TEST_F(KelTextFileTest, ItemsComeInTheActiveCharacterSet) {
  ASSERT_NE(TavSetActiveCharSet("cp932"), nullptr);
  // The two bytes of the character come back as they stand in the file, and the ampersand after
  // the closing quote still joins the lines.
  EXPECT_EQ(Items("SELECT '\x82\xa0'&\nFROM T\n"), (std::vector<std::string>{"2:SELECT '\x82\xa0' FROM T", "end"}));
}

}  // namespace
