// Tests of initialization files: parsing and lookups, rewrites that keep
// every other line, the lock protocol at offset 1000000, re-reading after a
// change, TAV.INI with its platform sections and environments, the refused
// writes, and two processes writing one file at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/foundation/raised.h"

namespace {

// The buffer gets one byte more than MbLength, and the string is then cut to the count that ToMb
// returns, so no padding zero is left to spoil a comparison with a literal.
std::string Narrow(const CTavUcStr& s) {
  std::string out(size_t(s.MbLength()) + 1, '\0');
  out.resize(size_t(s.ToMb(out.data(), int32_t(out.size()))));
  return out;
}

// Each test works in a scratch directory of its own. The search path and the variables TAV and
// TAV_PLATFORM belong to the whole process, so SetUp clears them and TearDown puts back what later
// tests in the same binary rely on.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tav-ini-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
    unsetenv("TAV_PLATFORM");
    // The tests place their own TAV.INI; the fixture's stays out of reach.
    const char* tav = getenv("TAV");
    // The optional tells a variable that was not set from one set to an empty text. The value is
    // copied because the pointer from getenv need not outlive the unsetenv that follows.
    mSavedTav = tav ? std::optional<std::string>(tav) : std::nullopt;
    unsetenv("TAV");
    // The old path must be copied before the next line clears it; TearDown hands this copy back.
    mSavedPath = TavSearchPath();
    TavSetSearchPath("");
  }
  void TearDown() override {
    unsetenv("TAV_PLATFORM");
    if (mSavedTav) setenv("TAV", mSavedTav->c_str(), 1);
    TavSetSearchPath(mSavedPath.c_str());
    std::filesystem::remove_all(mDir);
  }

  std::optional<std::string> mSavedTav;
  std::string mSavedPath;

  std::string Path(const std::string& name) const { return mDir + "/" + name; }
  // The stream is a temporary, so it is flushed and closed when the statement ends and the content
  // is in the file before the caller goes on. Binary mode keeps CR and LF as written. An existing
  // file is replaced.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  // A missing file also reads as an empty string, so a test that cares about the difference has to
  // check for existence separately.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sets the file's modification time to a fixed moment long past, so that a
  // model read from it counts as settled.
  void SetOldTime(const std::string& name) const {
    // The two entries are the access time and the modification time. Both get the same whole
    // second, so two calls give a file exactly the same stamp.
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
  }
  // TAV.INI is found through the configured search path.
  void UseTavIni(const std::string& content) {
    Write("tav.ini", content);
    TavSetSearchPath(mDir.c_str());
  }

  std::string mDir;
};

// The text without its lines of one blank: a rewrite that follows a re-read
// keeps only the blank line in front of each header, one that works on the
// model in memory also the one left by a removed section.
std::string WithoutBlankLines(std::string text) {
  // The search pattern starts with the LF of the line before, and only the three characters after
  // it are erased. That LF can then match again, so runs of blank lines vanish: "a\r\n \r\n
  // \r\n[B]" needs two rounds to become "a\r\n[B]".
  for (size_t at; (at = text.find("\n \r\n")) != std::string::npos;) text.erase(at + 1, 3);
  // A blank line at the very start has no LF in front and escapes the loop. One check is enough,
  // since a second blank line would have followed an LF and is already gone.
  if (text.rfind(" \r\n", 0) == 0) text.erase(0, 3);
  return text;
}

std::string Value(CTavProfile& p, const char* section, const char* key) {
  CTavUcStr v;
  if (!p.GetValue(section, key, &v)) return "<none>";
  return Narrow(v);
}

// --- Names. ----------------------------------------------------------------------

TEST(IniName, IniIsAppendedUnlessTheLastComponentHasAnExtension) {
  struct Case {
    const char* what;
    const char* name;
    const char* stored;
  } cases[] = {
      {"no extension", "config", "config.INI"},
      {"ini extension", "config.ini", "config.ini"},
      {"other extension", "my.cfg", "my.cfg"},
      {"dot followed by a blank", "my. cfg", "my. cfg.INI"},
      {"trailing dot", "config.", "config..INI"},
      {"dot only in a directory", "/etc/x.d/config", "/etc/x.d/config.INI"},
  };
  for (const Case& c : cases) {
    // The stored name is settled by the constructor. No lookup is made, so none of these files has
    // to exist.
    CTavProfile p(c.name);
    EXPECT_EQ(Narrow(p.FileName()), c.stored) << c.what;
  }
}

// Both candidate files exist with different values, so the value read shows which one was opened.
// With only config.INI present, a fallback from one name to the other would go unnoticed.
TEST_F(IniTest, ProfileWithoutExtensionReadsTheIniFile) {
  Write("config.INI", "[S]\r\nk=from ini\r\n");
  Write("config", "[S]\r\nk=plain\r\n");
  CTavProfile p(Path("config").c_str());
  EXPECT_EQ(Value(p, "S", "k"), "from ini");
  Write("my.cfg", "[S]\nk=cfg\n");
  CTavProfile q(Path("my.cfg").c_str());
  EXPECT_EQ(Value(q, "S", "k"), "cfg");
}

// --- Parsing and lookups. ----------------------------------------------------------

TEST_F(IniTest, LookupsFollowTheLineSyntax) {
  // The first section ends its lines with CR LF and the second with LF alone, so both line ends
  // pass through the same parse.
  Write("a.ini",
        "; comment = not an entry\r\n"
        "[ Two Words ]  trailing text\r\n"
        "   first key   =   first value   \r\n"
        "quoted = ' keeps blank '\r\n"
        "dquoted=\"x y\"   \r\n"
        "open = 'never closed\r\n"
        "mixed = 'a\"\r\n"
        "semi = a;b ; c\r\n"
        "empty =\r\n"
        "eq = a=b\r\n"
        "lonequote = '\r\n"
        "twoquotes = ''\r\n"
        "\r\n\r\n"
        "[other]\n"
        "FIRST KEY = other section\n");
  CTavProfile p(Path("a.ini").c_str());
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"blanks around key and value dropped, inner kept", "Two Words", "first key", "first value"},
      {"section and key match without regard to case", "two words", "FIRST KEY", "first value"},
      {"single quotes removed, blank inside kept", "Two Words", "quoted", " keeps blank "},
      {"double quotes before trailing blanks removed", "Two Words", "dquoted", "x y"},
      {"unclosed quote kept", "Two Words", "open", "'never closed"},
      {"different closing quote kept", "Two Words", "mixed", "'a\""},
      {"semicolon inside a value is value", "Two Words", "semi", "a;b ; c"},
      {"empty value", "Two Words", "empty", ""},
      {"key ends at the first equals sign", "Two Words", "eq", "a=b"},
      {"a lone quote is not closed", "Two Words", "lonequote", "'"},
      {"two quotes give an empty value", "Two Words", "twoquotes", ""},
      {"second section", "OTHER", "first key", "other section"},
      {"missing key", "Two Words", "absent", "<none>"},
      {"missing section", "nowhere", "first key", "<none>"},
      {"comment is no entry", "Two Words", "; comment", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(p, c.section, c.key), c.expected) << c.what;
  // The count covers the ten entries from "first key" to "twoquotes". The entry with an empty
  // value counts; the comment above the header and the blank lines below do not.
  EXPECT_EQ(p.SelectSection("Two Words"), 10);
  EXPECT_EQ(p.SelectSection("other"), 1);
  // An absent section answers -1, which keeps it apart from a section that exists with no entries.
  EXPECT_EQ(p.SelectSection("none"), -1);
}

// One bad line spoils the whole file: in each case but the unclosed header, [S] itself is well
// formed, and still no section can be selected afterwards.
TEST_F(IniTest, SyntaxErrorsRaiseA005AndLeaveNoSections) {
  struct Case {
    const char* what;
    const char* content;
  } cases[] = {
      {"comment after a blank", "[S]\r\nk=v\r\n ;comment\r\n"},
      {"comment with equals after a blank", "[S]\r\n ;k=v\r\n"},
      {"header without closing bracket", "[S\r\nk=v\r\n"},
      {"line without equals", "[S]\r\njust words\r\n"},
      {"line starting with equals", "[S]\r\n=v\r\n"},
      {"blank key", "[S]\r\n   = v\r\n"},
  };
  for (const Case& c : cases) {
    Write("bad.ini", c.content);
    // Every case needs a new profile, because the condition is raised only when the file is parsed
    // and not by later calls on the same unchanged file.
    CTavProfile p(Path("bad.ini").c_str());
    EXPECT_EQ(RaisedBy([&] { p.SelectSection("S"); }), kTavErrIniCorrupt) << c.what;
    // The file is unchanged, so the profile stays without sections.
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(p.SelectSection("S"), -1); }), 0u) << c.what;
    // The failed selections left no current section, so even index 0 has no entry.
    EXPECT_EQ(p.GetEntry(0, nullptr, nullptr), 0) << c.what;
  }
}

TEST_F(IniTest, GetEntryWalksTheCurrentSectionInFileOrder) {
  Write("e.ini", "[A]\nz=1\ny=2\n[B]\nx=3\n");
  CTavProfile p(Path("e.ini").c_str());
  EXPECT_EQ(p.GetEntry(0, nullptr, nullptr), 0);  // nothing current yet
  // The selection answers the number of entries and also sets the section that the GetEntry calls
  // below walk through.
  ASSERT_EQ(p.SelectSection("a"), 2);
  CTavUcStr key, value;
  ASSERT_EQ(p.GetEntry(0, &key, &value), 1);
  EXPECT_EQ(Narrow(key), "z");
  EXPECT_EQ(Narrow(value), "1");
  // Either output may be null when the caller wants only the other; with both null the call merely
  // tells whether the entry exists.
  ASSERT_EQ(p.GetEntry(1, &key, nullptr), 1);
  EXPECT_EQ(Narrow(key), "y");
  // Valid indexes run from 0 to the count minus one. With two entries, 2 is the first one past the
  // end, and a negative index is answered with 0 as well.
  EXPECT_EQ(p.GetEntry(2, &key, &value), 0);
  EXPECT_EQ(p.GetEntry(-1, &key, &value), 0);
  // A failed selection also drops the section that was current. Otherwise the next line would
  // still find z=1 of [A].
  EXPECT_EQ(p.SelectSection("missing"), -1);
  EXPECT_EQ(p.GetEntry(0, &key, &value), 0);
}

TEST_F(IniTest, MissingFileOfAProfileIsNoSection) {
  CTavProfile p(Path("none.ini").c_str());
  EXPECT_EQ(p.SelectSection("S"), -1);
  // The variable is filled beforehand to show that a lookup without a result leaves the caller's
  // text alone, which lets callers preset a default.
  CTavUcStr v(u"kept");
  EXPECT_EQ(p.GetValue("S", "k", &v), 0);
  EXPECT_EQ(Narrow(v), "kept");
}

TEST_F(IniTest, KeyBeforeTheFirstSectionIsKeptButBelongsToNoSection) {
  Write("k.ini", "orphan = 1\r\n[S]\r\nk=v\r\n");
  CTavProfile p(Path("k.ini").c_str());
  EXPECT_EQ(p.SelectSection("S"), 1);
  EXPECT_EQ(Value(p, "S", "orphan"), "<none>");
  // The write is what proves that the orphan line was kept: lookups cannot reach it, but the
  // rewritten file still has it, unformatted, above the first header.
  ASSERT_EQ(p.SetValue("S", "k", "w"), 1);
  EXPECT_EQ(Read("k.ini"), "orphan = 1\r\n \r\n[S]\r\nk = w\r\n");
}

// Blanks around a section name are dropped, so nothing remains of three blanks and the section
// answers to the empty name.
TEST_F(IniTest, SectionWithOnlyBlanksBetweenBracketsHasAnEmptyName) {
  Write("b.ini", "[   ]\nk=v\n");
  CTavProfile p(Path("b.ini").c_str());
  EXPECT_EQ(Value(p, "", "k"), "v");
}

// --- Rewrites. -----------------------------------------------------------------------

TEST_F(IniTest, SetValueRewritesOnlyTheChangedLine) {
  // The input mixes line ends, stray blanks, a comment inside a section and empty lines, so the
  // expected text below shows which of these a rewrite normalizes and which it copies.
  Write("w.ini",
        ";top comment\r\n"
        "\r\n"
        "[First]\r\n"
        "  KeyOne  =  old  \r\n"
        ";inside\r\n"
        "two=2\r\n"
        "\n\n"
        "[Second]\n"
        "three = 3\n");
  CTavProfile p(Path("w.ini").c_str());
  // The names are given in lower case on purpose: the lookup ignores case, but the line is written
  // with the stored spelling "KeyOne".
  ASSERT_EQ(p.SetValue("first", "keyone", "new value"), 1);
  // The stored key's letters are used; blank lines of the file are gone and
  // every header is preceded by a line of one blank.
  EXPECT_EQ(Read("w.ini"),
            ";top comment\r\n"
            " \r\n"
            "[First]\r\n"
            "KeyOne = new value\r\n"
            ";inside\r\n"
            "two=2\r\n"
            " \r\n"
            "[Second]\r\n"
            "three = 3\r\n");
  EXPECT_EQ(Value(p, "First", "KeyOne"), "new value");
  // The check above may be answered from the model in memory. A second profile has to parse the
  // file, which shows that the written text reads back the same.
  CTavProfile fresh(Path("w.ini").c_str());
  EXPECT_EQ(Value(fresh, "First", "KeyOne"), "new value");
  EXPECT_EQ(Value(fresh, "Second", "three"), "3");
}

// The answer is 1 when the file was changed and 0 when there was nothing to do. In the 0 cases the
// file keeps even its LF line ends, so it was not rewritten at all.
TEST_F(IniTest, SetValueAddsRemovesAndReportsNoChange) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
    int result;
    const char* after;
  } cases[] = {
      {"new key goes after the section's last entry", "A", "new", "n", 1,
       " \r\n[A]\r\na=1\r\nb=2\r\nnew = n\r\n;after b\r\n \r\n[B]\r\nc=3\r\n"},
      {"new section is appended", "C", "k", "v", 1,
       " \r\n[A]\r\na=1\r\nb=2\r\n;after b\r\n \r\n[B]\r\nc=3\r\n \r\n[C]\r\nk = v\r\n"},
      {"empty value removes one of several keys", "A", "a", "", 1,
       " \r\n[A]\r\nb=2\r\n;after b\r\n \r\n[B]\r\nc=3\r\n"},
      {"empty value on the only key removes the header too", "B", "c", "", 1,
       " \r\n[A]\r\na=1\r\nb=2\r\n;after b\r\n \r\n"},
      {"empty value of a missing key changes nothing", "A", "zz", "", 0,
       "[A]\na=1\nb=2\n;after b\n[B]\nc=3\n"},
      {"empty value in a missing section changes nothing", "Z", "zz", "", 0,
       "[A]\na=1\nb=2\n;after b\n[B]\nc=3\n"},
  };
  for (const Case& c : cases) {
    // The file is restored for each case because most of them rewrite it, and the expected texts
    // all start from this content.
    Write("s.ini", "[A]\na=1\nb=2\n;after b\n[B]\nc=3\n");
    CTavProfile p(Path("s.ini").c_str());
    EXPECT_EQ(p.SetValue(c.section, c.key, c.value), c.result) << c.what;
    EXPECT_EQ(Read("s.ini"), c.after) << c.what;
  }
}

// One profile makes all five changes, so a position that it remembers for an entry must follow
// each insertion and removal made earlier. A stale position would overwrite or split a line of
// another section.
TEST_F(IniTest, LineNumbersStayRightOverSeveralChanges) {
  Write("n.ini", "[A]\na=1\n[B]\nb=2\n[C]\nc=3\n");
  CTavProfile p(Path("n.ini").c_str());
  ASSERT_EQ(p.SetValue("A", "a2", "x"), 1);   // shifts B and C down
  ASSERT_EQ(p.SetValue("C", "c", "33"), 1);   // must hit C's line, not another
  ASSERT_EQ(p.SetValue("B", "b", ""), 1);     // removes B's header and entry
  ASSERT_EQ(p.SetValue("C", "c2", "y"), 1);   // inserts after C's entry
  ASSERT_EQ(p.SetValue("A", "a", "11"), 1);
  // Blank lines are left out of the comparison because their number depends on whether a write
  // worked from memory or from a re-read. The order of headers and entries is what counts here.
  EXPECT_EQ(WithoutBlankLines(Read("n.ini")), "[A]\r\na = 11\r\na2 = x\r\n[C]\r\nc = 33\r\nc2 = y\r\n");
  CTavProfile fresh(Path("n.ini").c_str());
  EXPECT_EQ(Value(fresh, "C", "c2"), "y");
  // Removing the only key of [B] took its header along, so the section is absent and not merely
  // empty.
  EXPECT_EQ(fresh.SelectSection("B"), -1);
}

TEST_F(IniTest, SetValueCreatesAMissingFile) {
  CTavProfile p(Path("created.ini").c_str());
  ASSERT_EQ(p.SetValue("Sec", "key", "value"), 1);
  EXPECT_EQ(Read("created.ini"), " \r\n[Sec]\r\nkey = value\r\n");
  EXPECT_EQ(Value(p, "Sec", "key"), "value");

  CTavProfile q(Path("empty.ini").c_str());
  // There is nothing to remove, so the answer is 0, yet the call still creates the file and leaves
  // it empty.
  EXPECT_EQ(q.SetValue("Sec", "key", ""), 0);
  // Read gives "" for a missing file too, so without this check the next line could not show that
  // the file was created.
  EXPECT_TRUE(std::filesystem::exists(Path("empty.ini")));
  EXPECT_EQ(Read("empty.ini"), "");
}

// These texts would read back as something else. The key "k=x" with value "v" would give the line
// "k=x = v", which parses as key "k" with value "x = v", because a key ends at the first equals
// sign.
TEST_F(IniTest, WritesThatWouldChangeTheStructureAreRefused) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"CR in value", "S", "k", "a\rb"},
      {"LF in value", "S", "k", "a\nb"},
      {"LF in key", "S", "k\nx", "v"},
      {"CR in section", "S\r", "k", "v"},
      {"bracket in section", "S]x", "k", "v"},
      {"equals in key", "S", "k=x", "v"},
      {"key starting with a semicolon", "S", ";k", "v"},
      {"key starting with a bracket", "S", "[k", "v"},
      {"key with a semicolon after blanks", "S", "  ;k", "v"},
      {"empty key", "S", "", "v"},
      {"blank key", "S", "   ", "v"},
  };
  const std::string original = "[S]\r\nk=v\r\n";
  for (const Case& c : cases) {
    Write("r.ini", original);
    CTavProfile p(Path("r.ini").c_str());
    EXPECT_EQ(RaisedBy([&] { p.SetValue(c.section, c.key, c.value); }), kTavErrBadArguments) << c.what;
    // The refusal comes before any writing: a rewrite would at least have turned the line into "k
    // = v" and put a blank line before the header.
    EXPECT_EQ(Read("r.ini"), original) << c.what;
  }
  // The file still holds the original text from the last round, so only the null section can cause
  // the refusal.
  CTavProfile p(Path("r.ini").c_str());
  EXPECT_EQ(RaisedBy([&] { p.SetValue(nullptr, "k", "v"); }), kTavErrBadArguments);
}

TEST_F(IniTest, SetValueRefusesToOverwriteAFileWithSyntaxErrors) {
  const std::string bad = "[S]\r\nno equals here\r\n";
  Write("c.ini", bad);
  CTavProfile p(Path("c.ini").c_str());
  // This call uses up the one report of the syntax error, after which the profile counts as having
  // no sections.
  EXPECT_EQ(RaisedBy([&] { p.SelectSection("S"); }), kTavErrIniCorrupt);
  // The write must raise again even though the error was already reported. Writing from the empty
  // model would replace the whole damaged file with one new entry.
  EXPECT_EQ(RaisedBy([&] { p.SetValue("S", "k", "v"); }), kTavErrIniCorrupt);
  EXPECT_EQ(Read("c.ini"), bad);
}

// --- Re-reading. -----------------------------------------------------------------

TEST_F(IniTest, UnchangedFileIsParsedOnce) {
  // All values of this test have four letters, so the file size never changes and only the
  // modification time can give a change away.
  Write("once.ini", "[S]\nk=aaaa\n");
  SetOldTime("once.ini");
  CTavProfile p(Path("once.ini").c_str());
  EXPECT_EQ(Value(p, "S", "k"), "aaaa");
  // Same size, and the old time put back: the profile does not read again.
  Write("once.ini", "[S]\nk=bbbb\n");
  SetOldTime("once.ini");
  EXPECT_EQ(Value(p, "S", "k"), "aaaa");
  // A different time makes it read again.
  Write("once.ini", "[S]\nk=cccc\n");
  // Write leaves the current time on the file. The size is still the same, so the time alone
  // triggers this re-read.
  EXPECT_EQ(Value(p, "S", "k"), "cccc");
}

TEST_F(IniTest, ChangeByAnotherWriterIsSeenAtOnce) {
  Write("rr.ini", "[S]\nk=1\n");
  CTavProfile reader(Path("rr.ini").c_str());
  CTavProfile writer(Path("rr.ini").c_str());
  EXPECT_EQ(Value(reader, "S", "k"), "1");
  // Same size, within one timestamp tick of the first write.
  ASSERT_EQ(writer.SetValue("S", "k", "2"), 1);
  EXPECT_EQ(Value(reader, "S", "k"), "2");
  // The file before and after this write differs in one digit and has the same length, so the size
  // cannot reveal the change to the reader.
  ASSERT_EQ(writer.SetValue("S", "k", "3"), 1);
  EXPECT_EQ(Value(reader, "S", "k"), "3");
}

TEST_F(IniTest, WriterWithAStaleModelKeepsTheOtherWritersKey) {
  Write("st.ini", "[S]\nk=1\n");
  CTavProfile a(Path("st.ini").c_str());
  CTavProfile b(Path("st.ini").c_str());
  EXPECT_EQ(Value(a, "S", "k"), "1");
  EXPECT_EQ(Value(b, "S", "k"), "1");
  ASSERT_EQ(a.SetValue("S", "fromA", "a"), 1);
  // The write has to start from a fresh read of the file. Written from b's own model, the file
  // would lose fromA.
  ASSERT_EQ(b.SetValue("S", "fromB", "b"), 1);  // b's model predates a's write
  CTavProfile fresh(Path("st.ini").c_str());
  EXPECT_EQ(Value(fresh, "S", "fromA"), "a");
  EXPECT_EQ(Value(fresh, "S", "fromB"), "b");
}

// --- The lock protocol. ---------------------------------------------------------------

TEST_F(IniTest, ReadersAndWritersWaitForTheLockAtOffsetOneMillion) {
  Write("l.ini", "[S]\nk=1\n");
  CTavFile holder;
  // The holder lives in the same process as the profiles below, so the waits can be seen only if
  // locks conflict between separate opens and not just between processes.
  ASSERT_EQ(holder.Open(Path("l.ini").c_str(), kTavFileReadWrite), 1);
  // Byte 1000000: both readers (1 byte) and writers (2 bytes) wait.
  ASSERT_EQ(holder.Lock(kTavIniLockOffset, 1), 1);
  // The lock is released from a second thread because the main thread is blocked inside the lookup
  // until that happens.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.Unlock(kTavIniLockOffset, 1);
  });
  auto start = std::chrono::steady_clock::now();
  CTavProfile p(Path("l.ini").c_str());
  EXPECT_EQ(Value(p, "S", "k"), "1");
  auto waited = std::chrono::steady_clock::now() - start;
  // The join makes sure that the first byte is unlocked before the holder takes the next lock, and
  // a std::thread still joinable at its destruction would end the program.
  release.join();
  // The bound is below the 400 ms of the sleep because the clock is read after the thread was
  // started, so a part of the sleep may already be over.
  EXPECT_GE(waited, std::chrono::milliseconds(300));

  // Byte 1000001 only: a reader passes, a writer waits.
  ASSERT_EQ(holder.Lock(kTavIniLockOffset + 1, 1), 1);
  // A new profile has nothing in memory and must read the file, so this lookup really goes through
  // the lock.
  CTavProfile q(Path("l.ini").c_str());
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Value(q, "S", "k"), "1");
  // No thread is due to release the byte yet, so a reader that wanted it would hang here and not
  // just be slow.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  std::thread release2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.Unlock(kTavIniLockOffset + 1, 1);
  });
  start = std::chrono::steady_clock::now();
  // The writer needs both bytes. The first is free, so the wait measured here comes from byte
  // 1000001 alone.
  EXPECT_EQ(q.SetValue("S", "k", "2"), 1);
  waited = std::chrono::steady_clock::now() - start;
  release2.join();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_EQ(Value(q, "S", "k"), "2");
}

TEST_F(IniTest, TwoProcessesSettingDifferentKeysKeepBoth) {
  Write("two.ini", "[S]\nbase=0\n");
  constexpr int kKeys = 25;
  // The profile is created inside the function, after the fork, so each process has its own model
  // and its own open file and they meet only in the file on disk.
  auto run = [&](const char* prefix) {
    CTavProfile p(Path("two.ini").c_str());
    for (int i = 0; i < kKeys; ++i) {
      std::string key = std::string(prefix) + std::to_string(i);
      // Every key is new to the file, so each call has to answer 1; anything else ends the run
      // with a failure code.
      if (p.SetValue("S", key.c_str(), "v") != 1) return 1;
    }
    return 0;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running exit handlers or flushing inherited buffers, so it
  // neither goes on as a second test run nor prints the parent's output twice.
  if (child == 0) _exit(run("child"));
  int mine = run("parent");
  int status = 0;
  // The child has to be finished before the file is checked, or keys it has yet to write would
  // look lost.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(mine, 0);
  CTavProfile check(Path("two.ini").c_str());
  // That is 51 entries: base and 25 keys from each process. An overwritten update would lower the
  // count, and a key written twice would raise it.
  EXPECT_EQ(check.SelectSection("S"), 1 + 2 * kKeys);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(Value(check, "S", ("child" + std::to_string(i)).c_str()), "v");
    EXPECT_EQ(Value(check, "S", ("parent" + std::to_string(i)).c_str()), "v");
  }
}

// --- TAV.INI. ----------------------------------------------------------------------

TEST_F(IniTest, MissingTavIniRaisesB013) {
  // The directory is still empty and the fixture has cleared TAV, so the search finds no file
  // anywhere.
  TavSetSearchPath(mDir.c_str());
  CTavIniFile ini;
  EXPECT_EQ(RaisedBy([&] { ini.SelectSection("TAV"); }), kTavErrNoTavIni);
  EXPECT_EQ(RaisedBy([&] { ini.GetValue("TAV", "Path", nullptr); }), kTavErrNoTavIni);
  EXPECT_EQ(RaisedBy([&] { ini.SetValue("TAV", "Path", "x"); }), kTavErrNoTavIni);
  EXPECT_EQ(RaisedBy([&] { ini.DefineEnvironment("e", "d"); }), kTavErrNoTavIni);
  EXPECT_EQ(RaisedBy([&] { ini.RemoveEnvironment("e"); }), kTavErrNoTavIni);
  // A plain profile named tav.ini is TAV.INI too.
  CTavProfile plain("TAV.INI");
  EXPECT_EQ(RaisedBy([&] { plain.SelectSection("TAV"); }), kTavErrNoTavIni);
}

TEST_F(IniTest, TavIniIsNeverTakenFromTheCurrentDirectory) {
  Write("tav.ini", "[TAV]\nDebug=planted\n");
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(mDir);
  CTavIniFile ini;
  // The result is only noted here and checked after the old directory is restored, since the
  // working directory is shared by the whole process and TearDown deletes this one.
  TavConditionCode code = RaisedBy([&] { ini.SelectSection("TAV"); });
  CTavProfile ordinary("other");  // an ordinary profile does look here
  // The file appears after its profile was constructed, which works because the file is opened on
  // the first lookup. "other" became "other.INI" by the naming rule.
  Write("other.INI", "[S]\nk=here\n");
  std::string seen = Value(ordinary, "S", "k");
  std::filesystem::current_path(previous);
  EXPECT_EQ(code, kTavErrNoTavIni);
  EXPECT_EQ(seen, "here");
}

TEST_F(IniTest, PlatformSectionReplacesThePlainOne) {
  UseTavIni(
      "[Drv]\nPath=plain\nOnlyPlain=1\n"
      "[Drv.Linux]\nPath=linux\n"
      "[Drv.WinNT]\nPath=winnt\n"
      "[Drv.Win32s]\nPath=win32s\nX=1\nY=2\n"
      "[Plain]\nk=v\n");
  CTavIniFile ini;
  EXPECT_STREQ(TavPlatformName(), "Linux");
  EXPECT_EQ(Value(ini, "Drv", "Path"), "linux");
  // The two sections are not merged. Once [Drv.Linux] exists, a key found only in [Drv] is
  // invisible.
  EXPECT_EQ(Value(ini, "Drv", "OnlyPlain"), "<none>");
  EXPECT_EQ(ini.SelectSection("drv"), 1);
  // [Plain] has no variant for the platform, so the plain section is used.
  EXPECT_EQ(Value(ini, "Plain", "k"), "v");
  // The same object is used before and after the change, so the platform is worked out again for
  // later lookups and not fixed at construction.
  setenv("TAV_PLATFORM", "Win32s", 1);
  EXPECT_STREQ(TavPlatformName(), "Win32s");
  EXPECT_EQ(Value(ini, "Drv", "Path"), "win32s");
  EXPECT_EQ(ini.SelectSection("Drv"), 3);
  // This value is not taken as an override: the platform stays Linux although the file has a
  // [Drv.WinNT] section.
  setenv("TAV_PLATFORM", "WinNT", 1);
  EXPECT_STREQ(TavPlatformName(), "Linux");
  EXPECT_EQ(Value(ini, "Drv", "Path"), "linux");
  // A plain profile of the same file sees no platform sections.
  unsetenv("TAV_PLATFORM");
  CTavProfile plain(Path("tav.ini").c_str());
  EXPECT_EQ(Value(plain, "Drv", "Path"), "plain");
}

// The three writes take three ways: [Drv.Linux] exists and is changed while [Drv] stays as it was,
// [Plain] exists only in its plain form and is changed there, and Fresh exists in neither form and
// is created as [Fresh.Linux].
TEST_F(IniTest, SetValueOfTavIniChangesOrCreatesThePlatformSection) {
  UseTavIni("[Drv]\nPath=plain\n[Drv.Linux]\nPath=linux\n[Plain]\nk=v\n");
  CTavIniFile ini;
  ASSERT_EQ(ini.SetValue("Drv", "Path", "new"), 1);
  ASSERT_EQ(ini.SetValue("Plain", "k", "w"), 1);
  ASSERT_EQ(ini.SetValue("Fresh", "a", "b"), 1);
  EXPECT_EQ(Read("tav.ini"),
            " \r\n[Drv]\r\nPath=plain\r\n \r\n[Drv.Linux]\r\nPath = new\r\n"
            " \r\n[Plain]\r\nk = w\r\n \r\n[Fresh.Linux]\r\na = b\r\n");
  EXPECT_EQ(Value(ini, "Fresh", "a"), "b");
}

TEST_F(IniTest, DefineAndRemoveEnvironment) {
  UseTavIni(";config\n[TAV]\nDebug=0\n[foxdrv]\nPath=/opt/fox\n[nokeys]\n");
  CTavIniFile ini;
  // The driver must have a section with at least one entry. One without a section and one with an
  // empty section both give 0, and neither call adds anything to the file.
  EXPECT_EQ(ini.DefineEnvironment("sales", "missingdrv"), 0);
  EXPECT_EQ(ini.DefineEnvironment("sales", "nokeys"), 0);
  ASSERT_EQ(ini.DefineEnvironment("sales", "foxdrv"), 1);
  EXPECT_EQ(Read("tav.ini"),
            ";config\r\n \r\n[TAV]\r\nDebug=0\r\n \r\n[foxdrv]\r\nPath=/opt/fox\r\n \r\n[nokeys]\r\n"
            " \r\n[ENVIRONMENTS.Linux]\r\nsales =  \r\n \r\n[sales.Linux]\r\nDriver = foxdrv\r\n");
  CTavIniFile fresh;
  // The entry holds one blank, hence the two blanks after its equals sign in the file. It reads
  // back as empty, whereas setting an empty value would have removed the key.
  EXPECT_EQ(Value(fresh, "ENVIRONMENTS", "sales"), "");
  EXPECT_EQ(Value(fresh, "sales", "Driver"), "foxdrv");
  // Defining it again only sets the driver.
  ASSERT_EQ(ini.DefineEnvironment("SALES", "foxdrv"), 1);
  // The name was given as "SALES" this time, and the count of 1 shows that it matched the entry
  // "sales" and was not listed a second time.
  EXPECT_EQ(fresh.SelectSection("ENVIRONMENTS"), 1);

  EXPECT_EQ(ini.RemoveEnvironment("unknown"), 0);
  // Both traces go: the section [sales.Linux] and the entry in the list. As that was the only
  // entry, the header [ENVIRONMENTS.Linux] disappears with it.
  ASSERT_EQ(ini.RemoveEnvironment("sales"), 1);
  EXPECT_EQ(WithoutBlankLines(Read("tav.ini")), ";config\r\n[TAV]\r\nDebug=0\r\n[foxdrv]\r\nPath=/opt/fox\r\n[nokeys]\r\n");
  EXPECT_EQ(ini.SelectSection("sales"), -1);
  // The environment only refers to its driver by name, so the driver's section survives.
  EXPECT_EQ(Value(ini, "foxdrv", "Path"), "/opt/fox");
}

TEST_F(IniTest, EnvironmentNamesOfLibrarySectionsAreRefused) {
  const std::string original = "[TAV]\nDebug=0\n[foxdrv]\nPath=/opt/fox\n";
  UseTavIni(original);
  CTavIniFile ini;
  // The first five match sections with a fixed role or the driver's own section, in any letter
  // case. The last three could not be written as a header or as a key and read back unchanged.
  const char* names[] = {"TAV", "environments", "Character Sets", "collations", "FOXDRV", "a]b", "a=b", ";x"};
  for (const char* name : names) {
    EXPECT_EQ(RaisedBy([&] { ini.DefineEnvironment(name, "foxdrv"); }), kTavErrBadArguments) << name;
  }
  // The driver name becomes the value of a line, so an LF in it would split that line.
  EXPECT_EQ(RaisedBy([&] { ini.DefineEnvironment("ok", "fox\ndrv"); }), kTavErrBadArguments);
  EXPECT_EQ(Read("tav.ini"), original);
}

TEST_F(IniTest, RemoveEnvironmentOfAListedNameWithoutSectionAnswersZero) {
  UseTavIni("[ENVIRONMENTS]\nghost= \nother= \n");
  CTavIniFile ini;
  // The 0 reports that there was no section to remove; the entry in the list is deleted all the
  // same, as the next line shows.
  EXPECT_EQ(ini.RemoveEnvironment("ghost"), 0);
  EXPECT_EQ(Value(ini, "ENVIRONMENTS", "ghost"), "<none>");
  EXPECT_EQ(Value(ini, "ENVIRONMENTS", "other"), "");
}

}  // namespace

TEST_F(IniTest, EndOfFileLeavesNoTraceInTheRun) {
  UseTavIni("[TAV]\nDebug=No\n");
  std::u16string text;
  // The start value differs from the expected 0, so the check fails as well if the lookup raises
  // and the assignment is never reached.
  TavConditionCode pendingAfterLookup = 1;
  TavTry(
      [&] {
        CTavIniFile ini;
        CTavUcStr value;
        EXPECT_EQ(ini.GetValue("TAV", "Debug", &value), 1);
        // A lookup that handles a condition internally must not leave its code behind, or the
        // caller would take it for a failure of its own.
        pendingAfterLookup = TavTryCode();
        return TavThrow(kTavErrBadArguments, 0, u"the condition's own text");
      },
      [&](TavConditionCode) {
        // The text is copied into a string outside the run, so it can be compared after TavTry has
        // returned.
        text = TavTryText();
        return 0;
      });
  EXPECT_EQ(pendingAfterLookup, 0u);
  EXPECT_EQ(text, u"the condition's own text");
}
