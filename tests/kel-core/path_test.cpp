// Paths: reading the text form, the component rules and their records,
// levels, printing and its cuts, the table name for SQL text, the
// comparison rules, quotes and LPN prefixes, the result-buffer forms, and a
// property test of printing and reading back generated paths.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// Get answers null for a missing component; the dash keeps that apart from a component that is
// present but empty.
std::string Part(const CKelPath& p, int n) { return p.Get(n) ? p.Get(n) : "-"; }

// Joins the five components with bars, so ENV..SCH.TAB shows as ENV|-|SCH|TAB|- and one comparison
// covers the whole path.
std::string Parts(const CKelPath& p) {
  std::string s;
  for (int n = 1; n <= 5; ++n) s += (n > 1 ? "|" : "") + Part(p, n);
  return s;
}

// Depth 5 prints the LPN too, depth 4 stops at the table.
std::string Name(const CKelPath& p, int depth = 5) {
  char buffer[512] = {};
  EXPECT_EQ(p.MakeName(buffer, sizeof buffer, depth), 1);
  return buffer;
}

// Builds a path from components ("" missing), stored unchanged.
void Build(CKelPath& p, const std::vector<std::string>& parts) {
  // Only the non-empty parts are set below, so without the reset a reused path would keep
  // components of its previous value. The parts are set from the top down because setting a
  // component drops those beneath it.
  p.Reset();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) {
      ASSERT_EQ(p.Set(static_cast<int>(i) + 1, parts[i].c_str(), 0), 1);
    }
  }
}

// Switches the host's strict symbol names on for one scope. The switch is global to the host, so
// the destructor has to turn it off even when an assertion leaves the test early. It sets false,
// not the earlier state, so two of these do not nest.
struct StrictNames {
  StrictNames() { QdSetStrictNames(true); }
  ~StrictNames() { QdSetStrictNames(false); }
};

TEST_F(KelTest, PathsParseTheirTextForm) {
  // The start level decides what a parenthesis means. Read at level 5, EN.((((() is a single LPN
  // that loses its closing parenthesis; read at level 1, the characters after the dot are the
  // catalog and stay as they are. After a table a doubled opening parenthesis is accepted and the
  // LPN is L1, but ((L1) on its own is refused.
  const struct {
    const char* text;
    int level;
    const char* parts;  // env|cat|schema|table|lpn, or the record kind/code/message
    int code, message;  // 0: success
    int pathLevel;
  } cases[] = {
      {"ENV.CAT.SCH.TAB(L1)", 1, "ENV|CAT|SCH|TAB|L1", 0, 0, 4},
      {"ENV..SCH.TAB", 1, "ENV|-|SCH|TAB|-", 0, 0, 4},
      {"(L1)", 1, "-|-|-|-|L1", 0, 0, 4},
      {"ENV...(L1)", 1, "ENV|-|-|-|L1", 0, 0, 4},
      {"...TAB", 1, "-|-|-|TAB|-", 0, 0, 4},
      {"env.cat", 1, "ENV|CAT|-|-|-", 0, 0, 2},
      {"  ENV . CAT  ", 1, "ENV|CAT|-|-|-", 0, 0, 2},
      {"ENV.\"My Cat\".SCH.TAB", 1, "ENV|\"My Cat\"|SCH|TAB|-", 0, 0, 4},
      {"ENV.CAT.\"s\" .TAB", 1, "ENV|CAT|\"s\"|TAB|-", 0, 0, 4},
      {"ENV.CAT.SCH.TAB(", 1, "ENV|CAT|SCH|TAB|-", 0, 0, 4},
      {"ENV.CAT.SCH.TAB( l1 )", 1, "ENV|CAT|SCH|TAB|L1", 0, 0, 4},
      {"ENV.CAT.SCH.TAB(*)", 1, "ENV|CAT|SCH|TAB|*", 0, 0, 4},
      {"ENV.CAT.SCH.\"T(1)\"(L1)", 1, "ENV|CAT|SCH|\"T(1)\"|L1", 0, 0, 4},
      {"ENV", 1, "ENV|-|-|-|-", 0, 0, 1},
      {"", 1, "-|-|-|-|-", 0, 0, 0},
      {"ENV.CAT.SCH.TAB.X", 1, "", 26, 1, 0},
      {"ENV.CAT.SCH.TAB(L1)X", 1, "", 26, 1, 0},
      {"ENV.CAT.SCH.TAB(L1", 1, "", 26, 2, 0},
      {"ENV.CAT.SCH.TAB(L|)", 1, "", 26, 1, 0},
      {"ENV.CAT.SCH.TAB(|L)", 1, "", 26, 1, 0},
      {"ENV.CA T.SCH", 1, "", 26, 1, 0},
      {"ENV.\"CAT", 1, "", 26, 2, 0},
      {"ENV.\"CAT\"X.SCH", 1, "", 26, 1, 0},
      {"ENV.CAT.SCH..X", 1, "", 26, 1, 0},
      {"ENV.CAT.SCH.TAB(L;1)", 1, "", 29, 5, 0},
      {"ENV.CAT.SCH.TAB((L1)", 1, "ENV|CAT|SCH|TAB|L1", 0, 0, 4},
      {"ENV...(((L1)", 1, "", 26, 1, 0},
      {"((L1)", 1, "", 26, 1, 0},
      {"EN.((((()", 5, "-|-|-|-|EN.(((((", 0, 0, 4},
      {"EN.((((()", 1, "EN|((((()|-|-|-", 0, 0, 2},
      {"(", 1, "", 26, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The failing rows expect exactly one record, so the records of earlier rows have to go first.
    Sys().ClearErrors();
    CKelPath p(&Sys());
    const int ok = p.Parse(c.text, c.level);
    if (c.code == 0) {
      ASSERT_EQ(ok, 1);
      EXPECT_EQ(Parts(p), c.parts);
      EXPECT_EQ(p.Level(), c.pathLevel);
      EXPECT_EQ(Sys().ErrorCount(), 0);
    } else {
      EXPECT_EQ(ok, 0);
      ASSERT_EQ(Sys().ErrorCount(), 1);
      EXPECT_EQ(Sys().ErrorKind(0), 2);
      EXPECT_EQ(Sys().ErrorCode(0), c.code);
      // The record's code gives the class of failure and its text comes from message group 9. Code
      // 26 is paired with message 1 for misplaced characters and with message 2 for a missing end;
      // code 29 goes with message 5.
      EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, c.message)));
    }
  }
}

// An opening parenthesis that starts an LPN and ends the text: 2/26
// (unterminated) at every level; after a table it only ends the table.
TEST_F(KelTest, AnLpnParenthesisWithNothingAfterItIsUnterminated) {
  const struct {
    const char* text;
    int level;
  } refused[] = {{"(", 1}, {"(", 2}, {"(", 3}, {"(", 4}, {"(", 5}, {" ( ", 1}, {"X(", 5}};
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.level));
    Sys().ClearErrors();
    CKelPath p(&Sys());
    EXPECT_EQ(p.Parse(c.text, c.level), 0);
    ASSERT_EQ(Sys().ErrorCount(), 1);
    EXPECT_EQ(Sys().ErrorCode(0), 26);
    EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, 2)));
  }
  Sys().ClearErrors();
  CKelPath p(&Sys());
  // The same text that level 5 refuses above: at level 4 the X is read as the table, so the
  // parenthesis has something to end.
  ASSERT_EQ(p.Parse("X(", 4), 1);
  EXPECT_EQ(Parts(p), "-|-|-|X|-");
}

// Parsing at a level keeps the components above it and replaces everything from it downwards.
// Reading other.t at level 3 keeps ENV and CAT, sets the schema and table, and drops the old L1.
TEST_F(KelTest, PathsParseBelowAGivenLevel) {
  CKelPath p(&Sys());
  ASSERT_EQ(p.Parse("ENV.CAT.SCH.TAB(L1)", 1), 1);
  ASSERT_EQ(p.Parse("other.t", 3), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT|OTHER|T|-");
  ASSERT_EQ(p.Parse("TAB2(L2)", 4), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT|OTHER|TAB2|L2");
  ASSERT_EQ(p.Parse("(L3)", 5), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT|OTHER|TAB2|L3");
  ASSERT_EQ(p.Parse("X", 0), 1);  // level 0 counts as 1
  EXPECT_EQ(Parts(p), "X|-|-|-|-");
  // A null text succeeds and leaves the path as it was.
  ASSERT_EQ(p.Parse(nullptr, 2), 1);
  EXPECT_EQ(Parts(p), "X|-|-|-|-");
}

TEST_F(KelTest, TheLpnIsCheckedByTheHostsSymbolNames) {
  CKelPath p(&Sys());
  // With the host's strict names off, an LPN may begin with a digit. The same text is refused
  // inside the block below.
  EXPECT_EQ(p.Parse("ENV.CAT.SCH.TAB(9X)", 1), 1);
  {
    StrictNames strict;
    EXPECT_EQ(p.Parse("ENV.CAT.SCH.TAB(9X)", 1), 0);
    EXPECT_EQ(Sys().FindError(2, 29), 0);
    EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, 5)));
    Sys().ClearErrors();
    EXPECT_EQ(p.Parse("ENV.CAT.SCH.TAB(Z\\U+00FCRICH)", 1), 1);
    // The upper-casing works on the character that the escape stands for: U+00FC, a small u with
    // diaeresis, becomes its capital U+00DC, and the result is written as an escape again.
    EXPECT_EQ(Part(p, 5), "Z\\U+00DCRICH");
    EXPECT_EQ(p.Set(5, "9x", 1), 0);
    EXPECT_EQ(p.Set(5, "ok9", 1), 1);
  }
  // The one record comes from the refused Set of 9x; the list was cleared before it and the
  // accepted calls add nothing.
  EXPECT_EQ(Sys().ErrorCount(), 1);
}

// The last argument of Set chooses between reading the text by the component rules (1), which
// upper-cases cat2, and storing it unchanged (0), which keeps the blank in raw text. In both modes
// the components below the one set are dropped.
TEST_F(KelTest, SetReadsOneComponentAndDropsTheOnesBelow) {
  CKelPath p(&Sys());
  ASSERT_EQ(p.Parse("ENV.CAT.SCH.TAB(L1)", 1), 1);
  ASSERT_EQ(p.Set(2, "cat2", 1), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT2|-|-|-");
  // Parse takes a leading dot as a missing component, but Set is asked for one component and
  // refuses the empty one.
  EXPECT_EQ(p.Set(3, ".S", 1), 0);  // no empty component here
  EXPECT_EQ(Sys().FindError(2, 26), 0);
  EXPECT_EQ(p.Set(1, "E.X", 1), 0);
  // A failed Set does not restore the path: E.X at component 1 had already replaced everything, so
  // the old values are gone as well.
  EXPECT_EQ(Parts(p), "-|-|-|-|-");  // read before the failure: nothing
  ASSERT_EQ(p.Set(1, "e", 1), 1);
  ASSERT_EQ(p.Set(4, "raw text", 0), 1);
  EXPECT_EQ(Parts(p), "E|-|-|raw text|-");
  // The parentheses of the text form are accepted around an LPN and are not stored.
  ASSERT_EQ(p.Set(5, "(l)", 1), 1);
  EXPECT_EQ(Part(p, 5), "L");
  // An LPN the text form cannot carry: it would print as (A)B) or ((B).
  for (const char* lpn : {"a)b", "((b)"}) {
    SCOPED_TRACE(lpn);
    Sys().ClearErrors();
    EXPECT_EQ(p.Set(5, lpn, 1), 0);
    EXPECT_EQ(Sys().FindError(2, 26), 0);
  }
  Sys().ClearErrors();
  // Setting null removes the table and, being above it, the LPN too.
  ASSERT_EQ(p.Set(4, nullptr, 0), 1);
  EXPECT_EQ(Parts(p), "E|-|-|-|-");
  // Components are numbered 1 to 5, so 6 is refused.
  EXPECT_EQ(p.Set(6, "X", 0), 0);
}

// The level is the number of the deepest component present, whatever is missing above it, so ENV
// and S alone give 3. It stops at 4: an LPN counts as the table's level, even without a table.
TEST_F(KelTest, PathLevels) {
  CKelPath p(&Sys());
  EXPECT_EQ(p.Level(), 0);
  Build(p, {"ENV", "", "", "TAB", "L1"});
  EXPECT_EQ(p.Level(), 4);
  Build(p, {"", "", "", "", "L1"});
  EXPECT_EQ(p.Level(), 4);
  Build(p, {"ENV", "", "S"});
  EXPECT_EQ(p.Level(), 3);
  Build(p, {"ENV", "C"});
  EXPECT_EQ(p.Level(), 2);
}

// In front of an LPN the three dots are kept even when the parts between them are missing, because
// otherwise the text could not be read back. At depth 4 the dots after the last component present
// are dropped, so ENV...(L1) becomes ENV.
TEST_F(KelTest, TheTextFormAndItsLength) {
  const struct {
    std::vector<std::string> parts;
    const char* depth5;
    const char* depth4;
  } cases[] = {
      {{"ENV", "", "", "", "L1"}, "ENV...(L1)", "ENV"},
      {{"ENV", "CAT", "SCH", "TAB", "L1"}, "ENV.CAT.SCH.TAB(L1)", "ENV.CAT.SCH.TAB"},
      {{"ENV", "", "SCH", "TAB"}, "ENV..SCH.TAB", "ENV..SCH.TAB"},
      {{"", "", "", "TAB"}, "...TAB", "...TAB"},
      {{"", "", "", "", "L"}, "...(L)", ""},
      {{"E", "\"a b\""}, "E.\"a b\"", "E.\"a b\""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth5);
    CKelPath p(&Sys());
    Build(p, c.parts);
    EXPECT_EQ(Name(p, 5), c.depth5);
    EXPECT_EQ(Name(p, 4), c.depth4);
    // The length includes the terminator, so the ten characters of ENV...(L1) give 11. An empty
    // path gives 0 and not 1.
    EXPECT_EQ(p.NameLength(), *c.depth5 ? static_cast<int>(std::strlen(c.depth5)) + 1 : 0);
  }
  CKelPath p(&Sys());
  Build(p, {"ENV", "CAT", "SCH", "TAB", "L1"});
  EXPECT_EQ(Name(p, 1), "ENV");
  EXPECT_EQ(Name(p, 2), "ENV.CAT");
  char small[8];
  // Eight bytes hold seven characters and the terminator. The name is cut to ENV.CAT and the
  // answer 0 reports the cut.
  EXPECT_EQ(p.MakeName(small, sizeof small, 5), 0);
  EXPECT_STREQ(small, "ENV.CAT");
  EXPECT_EQ(p.MakeName(small, 0, 5), 1);
  EXPECT_EQ(p.MakeName(nullptr, 10, 5), 0);
}

TEST_F(KelTest, TheTableNameIsWrittenAsSqlIdentifiers) {
  // The environment is left out, and the catalog is written only together with a schema, so ENV,
  // CAT and TAB give plain TAB. A name that is no regular identifier, or is a reserved word such
  // as SELECT, is put in double quotes, while one that already has its quotes is not quoted twice.
  const struct {
    std::vector<std::string> parts;
    const char* sql;  // null: no table
  } cases[] = {
      {{"ENV", "CAT", "SCH", "TAB"}, "CAT.SCH.TAB"},
      {{"ENV", "", "SCH", "TAB"}, "SCH.TAB"},
      {{"ENV", "CAT", "", "TAB"}, "TAB"},
      {{"ENV", "CAT", "SCH"}, nullptr},
      {{"ENV", "", "", "T,U"}, "\"T,U\""},
      {{"ENV", "", "", "X--"}, "\"X--\""},
      {{"ENV", "", "S", "SELECT"}, "S.\"SELECT\""},
      {{"ENV", "", "", "T; DROP TABLE X"}, "\"T; DROP TABLE X\""},
      {{"ENV", "\"My Cat\"", "\"s\"", "\"Tab\""}, "\"My Cat\".\"s\".\"Tab\""},
      {{"ENV", "", "", "\""}, "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql ? c.sql : "no table");
    CKelPath p(&Sys());
    Build(p, c.parts);
    char buffer[128] = {};
    int needed = -1;
    EXPECT_EQ(p.MakeTableName(buffer, sizeof buffer, &needed), c.sql ? 1 : 0);
    if (!c.sql) continue;
    EXPECT_STREQ(buffer, c.sql);
    // The size reported includes the terminator: SCH.TAB needs 8.
    EXPECT_EQ(needed, static_cast<int>(std::strlen(c.sql)) + 1);
    char cut[4];
    // Four bytes are enough for TAB, which needs exactly 4. For CAT.SCH.TAB the answer is 0, and
    // the buffer holds the terminated start CAT.
    EXPECT_EQ(p.MakeTableName(cut, sizeof cut, nullptr), needed <= 4 ? 1 : 0);
    EXPECT_EQ(std::strlen(cut), std::min<size_t>(3, std::strlen(c.sql)));
  }
}

TEST_F(KelTest, ComponentsCompareByTheirRules) {
  // An asterisk on either side matches, and an empty component sorts before a filled one. For
  // component 2, enclosing quotes are taken off before the comparison; for component 1 they are
  // ordinary characters, so a quoted A sorts before a plain A, since the quote is 0x22 and A is
  // 0x41. With trim set, outer blanks and letter case are ignored.
  const struct {
    const char *a, *b;
    int n, trim, expected;
  } cases[] = {
      {nullptr, nullptr, 2, 0, 0}, {"", "*", 2, 0, 0},        {"", "A", 2, 0, -1},     {"A", "", 2, 0, 1},
      {"*", "", 2, 0, 0},          {"*", "B", 2, 0, 0},       {"A", "*", 2, 0, 0},     {"A", "B", 2, 0, -1},
      {"B", "A", 2, 0, 1},         {"\"A\"", "A", 2, 0, 0},   {"\"a\"", "A", 2, 0, 1}, {"a", "A", 2, 0, 1},
      {"a", "A", 2, 1, 0},         {" A ", "A", 2, 1, 0},     {" A ", "A", 2, 0, -1},  {"\"\"", "A", 3, 0, -1},
      {"\"A\"", "A", 1, 0, -1},     {"\"A\"", "\"A\"", 5, 0, 0}, {"x", "X", 5, 1, 0},   {"   ", "A", 2, 1, -1},
  };
  // CompareComponent works on the two texts it is given, so one empty path serves the whole table.
  CKelPath p(&Sys());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null") + " n " + std::to_string(c.n));
    EXPECT_EQ(p.CompareComponent(c.a, c.b, c.n, c.trim), c.expected);
  }
}

TEST_F(KelTest, PathsCompare) {
  CKelPath a(&Sys()), b(&Sys());
  Build(a, {"E1", "C", "S", "T", "L1"});
  Build(b, {"E2", "X", "Y", "Z", "L1"});
  EXPECT_EQ(a.Compare(&b), 0);  // both LPNs L1: the LPNs alone decide
  Build(b, {"E2", "X", "Y", "Z", "L2"});
  EXPECT_EQ(a.Compare(&b), -1);
  Build(b, {"E2", "X", "Y", "Z", "*"});
  EXPECT_EQ(a.Compare(&b), -1);  // "*" matches: the components decide
  Build(b, {"E1", "C", "S", "T", "*"});
  EXPECT_EQ(a.Compare(&b), 0);
  Build(b, {"E1", "C", "S", "T"});
  EXPECT_EQ(a.Compare(&b), 1);  // a missing LPN orders first
  CKelResBuf notAPath(&Sys());
  // The answer -2 means that the two cannot be compared and must not be taken for less than.
  EXPECT_EQ(a.Compare(&notAPath), -2);
  EXPECT_EQ(a.Compare(nullptr), -2);
  EXPECT_EQ(a.Compare(&a), 0);

  Build(b, {"E1", "D", "S", "T"});
  EXPECT_EQ(a.CompareRange(&b, 0, 1), 0);
  EXPECT_EQ(a.CompareRange(&b, 1, 4), -1);
  // The upper bound of 9 stops at the table: the schemas and tables are equal and the answer is 0,
  // although a has an LPN and b has none. A start of 0 is accepted, but -1 and 5 are refused with
  // -2.
  EXPECT_EQ(a.CompareRange(&b, 3, 9), 0);
  EXPECT_EQ(a.CompareRange(&b, -1, 4), -2);
  EXPECT_EQ(a.CompareRange(&b, 5, 5), -2);
  EXPECT_EQ(a.CompareRange(&notAPath, 1, 4), -2);

  Build(a, {"E", "C", "S", "T", "L"});
  Build(b, {"F", "C", "R", "T", "M"});
  // Modes 1 to 5 give the result of the component with that number: E before F is -1, equal
  // catalogs 0, S after R 1, equal tables 0, L before M -1. Mode 8 answers 1, so the environments
  // do not decide it. Modes 0 and 9 are out of range.
  const int expected[10] = {-2, -1, 0, 1, 0, -1, -1, -1, 1, -2};  // modes 0-9
  for (int mode = 0; mode <= 9; ++mode) EXPECT_EQ(a.CompareBy(mode, &b), expected[mode]) << mode;
  EXPECT_EQ(a.CompareBy(1, &notAPath), -2);
}

TEST_F(KelTest, QuotesAndLpnPrefixes) {
  CKelPath p(&Sys());
  Build(p, {"ENV", "\"My Cat\"", "S", "\"", "L1"});
  EXPECT_EQ(p.IsQuoted(2), 1);
  EXPECT_EQ(p.IsQuoted(3), 0);
  EXPECT_EQ(p.IsQuoted(1), 0);
  EXPECT_EQ(p.IsQuoted(5), 0);
  // The text comes in a temporary buffer of the system object, which the caller hands back through
  // ReleaseTempBuffer. This also holds for a component without quotes, such as S below.
  char* u = p.Unquoted(2);
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(u, "My Cat");
  Sys().ReleaseTempBuffer(&u);
  u = p.Unquoted(4);  // a lone quote: an empty name
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(u, "");
  Sys().ReleaseTempBuffer(&u);
  u = p.Unquoted(3);
  EXPECT_STREQ(u, "S");
  Sys().ReleaseTempBuffer(&u);

  EXPECT_EQ(p.HasLPNPrefix(), 0);
  ASSERT_EQ(p.PrefixLPN("xref"), 1);
  // The prefix is upper-cased like an LPN and joined to it with a bar.
  EXPECT_EQ(Part(p, 5), "XREF|L1");
  EXPECT_EQ(p.HasLPNPrefix(), 1);
  EXPECT_EQ(p.PrefixLPN(""), 0);
  ASSERT_EQ(p.StripLPNPrefix(), 1);
  EXPECT_EQ(Part(p, 5), "L1");
  Build(p, {"ENV"});
  // Without an LPN there is nothing to put a prefix in front of.
  EXPECT_EQ(p.PrefixLPN("X"), 0);
  // A missing component gives null, whereas the lone quote above gives an empty text.
  EXPECT_EQ(p.Unquoted(2), nullptr);
}

TEST_F(KelTest, PathsReadFromResultBuffers) {
  CKelResBuf r(&Sys());
  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdString, "ENV.CAT.SCH.TAB(L1)", kQdXdString, "bad.x y", kQdXdString,
                                               "lpn", kQdRtShort, 1, 0)),
            1);
  CKelPath p(&Sys());
  ASSERT_EQ(p.ReadXData(&r, 0, 1), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT|SCH|TAB|L1");
  EXPECT_EQ(p.ReadXData(&r, 0, 0), 0);  // fails, and still advances
  EXPECT_EQ(r.CurrentIndex(), 2);
  // With the second argument 1 the string is read as a bare LPN and not as a path.
  ASSERT_EQ(p.ReadXData(&r, 1, 0), 1);
  EXPECT_EQ(Parts(p), "-|-|-|-|LPN");
  Sys().ClearErrors();
  EXPECT_EQ(p.ReadXData(&r, 0, 0), 0);  // a short: no string element
  EXPECT_EQ(Sys().FindError(2, 27), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, 4)));
  // The cursor stays on an element that is not a string, while the malformed text above was
  // consumed. A loop that reads until failure has to move past such an element itself.
  EXPECT_EQ(r.CurrentIndex(), 3);

  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdString, "env", kQdXdString, "cat", kQdXdString, "sch", 0)), 1);
  // ReadList takes one component from each string element, where ReadXData reads a whole path from
  // a single element.
  ASSERT_EQ(p.ReadList(&r), 1);
  EXPECT_EQ(Parts(p), "ENV|CAT|SCH|-|-");
  EXPECT_EQ(p.GetAttr(), 0x200);
  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdString, "env", kQdXdString, "cat", kQdRtShort, 2, 0)), 1);
  Sys().ClearErrors();
  EXPECT_EQ(p.ReadList(&r), 0);
  // A failed read also clears the attribute that the successful one had set to 0x200.
  EXPECT_EQ(p.GetAttr(), 0);
  EXPECT_EQ(Sys().FindError(2, 27), 0);
}

TEST_F(KelTest, PathsWriteThemselvesToResultBuffers) {
  CKelPath p(&Sys()), empty(&Sys());
  ASSERT_EQ(p.Parse("ENV.CAT.SCH.TAB(L1)", 1), 1);
  CKelResBuf r(&Sys());
  // The second argument selects the text: 0 the name down to the table, 1 the LPN, 2 the full
  // path. The third selects the element's code, 0 for the result type 5005 and 1 for the extended
  // data code 1000.
  ASSERT_EQ(p.WriteResBuf(&r, 0, 0), 1);
  ASSERT_EQ(p.WriteResBuf(&r, 1, 1), 1);
  ASSERT_EQ(p.WriteResBuf(&r, 2, 0), 1);
  // An empty path still adds an element, one with a null string, so a reader that counts positions
  // stays in step.
  ASSERT_EQ(empty.WriteResBuf(&r, 2, 1), 1);
  ASSERT_EQ(r.Count(), 4);
  r.Rewind();
  EXPECT_EQ(r.Type(), 5005);
  EXPECT_STREQ(r.GetString(), "ENV.CAT.SCH.TAB");
  r.Next();
  EXPECT_EQ(r.Type(), 1000);
  EXPECT_STREQ(r.GetString(), "L1");
  r.Next();
  EXPECT_STREQ(r.GetString(), "ENV.CAT.SCH.TAB(L1)");
  r.Next();
  EXPECT_EQ(r.Type(), 1000);
  EXPECT_EQ(r.GetString(), nullptr);

  p.SetAttr(0x401);
  QdResBuf* head = QdHostTable()->buildChain(kQdRtString, "first", kQdRtString, "last", 0);
  QdResBuf* tail = head;
  // Two elements, the path text and the attribute as a short, are linked in behind tail, and tail
  // moves to the second of them. What followed before is kept, so the order is first, path,
  // attribute, last.
  QdResBuf* added = p.AppendApiList(&tail);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(head->next, added);
  EXPECT_STREQ(added->v.str, "ENV.CAT.SCH.TAB(L1)");
  EXPECT_EQ(added->next->type, 5003);
  EXPECT_EQ(added->next->v.sval, 0x401);
  EXPECT_EQ(tail, added->next);
  ASSERT_NE(tail->next, nullptr);
  EXPECT_STREQ(tail->next->v.str, "last");
  QdResBuf* none = nullptr;
  // With no chain to extend, the new pair forms a chain of its own, which the caller has to
  // release.
  QdResBuf* alone = empty.AppendApiList(&none);
  ASSERT_NE(alone, nullptr);
  EXPECT_STREQ(alone->v.str, "");
  EXPECT_EQ(none, alone->next);
  QdHostTable()->releaseChain(alone);
  QdFailAllocation(QdFamily::kText, 1);
  EXPECT_EQ(p.AppendApiList(&tail), nullptr);
  // Only the presence of the record is checked, not its position.
  EXPECT_GE(Sys().FindError(2, 2), 0);
  // The added pair is part of this chain by now, so it goes with it and must not be released
  // separately.
  QdHostTable()->releaseChain(head);
}

TEST_F(KelTest, PathCopiesCloneAndDump) {
  CKelPath p(&Sys()), q(&Sys());
  ASSERT_EQ(p.Parse("ENV..SCH.TAB(L1)", 1), 1);
  p.SetAttr(7);
  ASSERT_EQ(q.CopyFrom(&p), 1);
  EXPECT_EQ(Parts(q), Parts(p));
  EXPECT_EQ(q.GetAttr(), 7);
  CKelPath* c = static_cast<CKelPath*>(p.Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Compare(&p), 0);
  EXPECT_EQ(c->GetAttr(), 7);
  delete c;
  // Copying from null succeeds and empties the path; an object of another class is refused.
  EXPECT_EQ(q.CopyFrom(nullptr), 1);
  EXPECT_EQ(q.Level(), 0);
  CKelStrList list(&Sys());
  EXPECT_EQ(q.CopyFrom(&list), 0);
  const std::string shown = Shown([&] { p.Dump(); });
  EXPECT_EQ(shown, "\nCKelPath: Attr=7 Env=ENV Cat= Schm=SCH Table=TAB LPN=L1");
  // Init also serves to clear a path already in use, including its attribute.
  EXPECT_EQ(p.Init(), 1);
  EXPECT_EQ(p.Level(), 0);
  EXPECT_EQ(p.GetAttr(), 0);
}

TEST_F(KelTest, SetErrorPathSetsTheItemsOfThePresentComponents) {
  CKelPath p(&Sys());
  ASSERT_EQ(p.Parse("ENV...TAB", 1), 1);
  // Items can be set only between BeginError and CommitError, and the record can be read from the
  // list after the commit.
  ASSERT_EQ(Sys().BeginError(2, 14, nullptr), 1);
  EXPECT_EQ(Sys().SetErrorPath(&p), 1);
  ASSERT_EQ(Sys().CommitError(), 1);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "ENV");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 31), "TAB");
  for (int absent : {29, 30, 1030}) EXPECT_EQ(keltest::ItemText(Sys(), 0, absent), "<none>") << absent;
  ASSERT_EQ(p.Parse("E.C.S.T(L)", 1), 1);
  ASSERT_EQ(Sys().BeginError(2, 14, nullptr), 1);
  EXPECT_EQ(Sys().SetErrorPath(&p), 1);
  // The new record is read at index 0 again without clearing the list, so the latest one comes
  // first.
  ASSERT_EQ(Sys().CommitError(), 1);
  const std::pair<int, const char*> items[] = {{1031, "E"}, {29, "C"}, {30, "S"}, {31, "T"}, {1030, "L"}};
  for (const auto& [item, text] : items) EXPECT_EQ(keltest::ItemText(Sys(), 0, item), text) << item;
  // No record being built: the first item fails and its answer is returned.
  EXPECT_EQ(Sys().SetErrorPath(&p), 0);
}

// Generated paths print at depth 5 and read back to an equal path.
TEST_F(KelTest, GeneratedPathsPrintAndParseBack) {
  // The fixed seed gives the same 300 paths on each run, so a failure can be repeated.
  std::mt19937 random(42);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // One capital letter followed by up to seven capitals, digits or underscores. Build stores text
  // unchanged while Parse upper-cases it, so a small letter here would not read back equal.
  auto regular = [&] {
    std::string s(1, static_cast<char>('A' + pick(26)));
    for (int i = pick(8); i > 0; --i) s += "ABCXYZ019_"[pick(10)];
    return s;
  };
  // Components 1 and 5 draw from the first three cases only and so are never quoted. The asterisk
  // comes up for components 2 to 5, and the quoted form contains a blank, which makes its quotes
  // necessary.
  auto component = [&](int n) -> std::string {
    switch (pick(n == 1 || n == 5 ? 3 : 5)) {
      case 0: return "";
      case 1: return regular();
      case 2: return n == 5 ? "*" : regular();
      case 3: return "\"" + regular() + " " + regular() + "\"";
      default: return "*";
    }
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> parts;
    for (int n = 1; n <= 5; ++n) parts.push_back(component(n));
    CKelPath p(&Sys()), back(&Sys());
    Build(p, parts);
    const std::string text = Name(p);
    SCOPED_TRACE(text);
    ASSERT_EQ(back.Parse(text.c_str(), 1), 1);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(Part(back, n), Part(p, n)) << n;
    EXPECT_EQ(back.CompareBy(7, &p), 0);
    EXPECT_EQ(back.NameLength(), p.NameLength());
  }
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

}  // namespace
