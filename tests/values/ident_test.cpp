// Tests of SQL identifiers: storage rule, printing as SQL text, message
// record, the word tables and their binary search, TavMustDelimit.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/message.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Builds the string from the stored length rather than from a terminator, so the comparison covers
// exactly the units the object reports.
std::u16string Text(const CTavUcStr& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

// Starts from an empty output because Print appends. The check on the answer is non-fatal, so a
// failed print still returns whatever was written and the caller's comparison then shows it.
std::u16string Printed(const CTavIdent& id) {
  CTavUcStr out;
  EXPECT_EQ(id.Print(&out), 1);
  return Text(out);
}

}  // namespace

// A name that can stand unquoted is upper-cased with flag 0. One that can't is kept unit for unit
// with flag 1, so "Position" stays in mixed case.
TEST(Ident, SetNameStoresRegularNamesUpperCasedAndDelimitsTheOthers) {
  struct Case {
    const char* name;
    const char16_t* input;
    const char16_t* stored;
    uint32_t delimited;
  } cases[] = {
      {"regular name", u"abc", u"ABC", 0},
      {"digits and underscore", u"a_1b", u"A_1B", 0},
      {"latin-1 letter", u"caf\u00e9", u"CAF\u00c9", 0},
      {"reserved word", u"select", u"select", 1},
      {"set function word", u"count", u"count", 1},
      {"numeric function word", u"Position", u"Position", 1},
      {"current function word", u"current_date", u"current_date", 1},
      {"hyphen", u"a-b", u"a-b", 1},
      {"leading digit", u"1abc", u"1abc", 1},
      {"leading underscore", u"_abc", u"_abc", 1},
      {"blank inside", u"a b", u"a b", 1},
      {"double quote inside", u"a\"b", u"a\"b", 1},
      {"empty", u"", u"", 1},
  };
  for (const Case& c : cases) {
    // A fresh identifier per case starts with flag 0, so a 1 afterwards can only come from
    // SetName. A reused object would keep the flag of an earlier case.
    CTavIdent id;
    id.SetName(CTavUcStr(c.input));
    EXPECT_EQ(Text(id.Name()), c.stored) << c.name;
    EXPECT_EQ(id.IsDelimited(), c.delimited) << c.name;
  }
}

TEST(Ident, SetNameNeverClearsTheFlag) {
  CTavIdent id;
  // With the flag already 1, SetName stores even a regular name as given: "abc" stays in lower
  // case instead of becoming "ABC".
  id.MarkDelimited();
  id.SetName(CTavUcStr(u"abc"));
  EXPECT_EQ(Text(id.Name()), u"abc");
  EXPECT_EQ(id.IsDelimited(), 1u);
}

TEST(Ident, SetDelimitedZeroUpperCasesTheName) {
  CTavIdent id(CTavUcStr(u"select"));
  // Fatal check: the rest of the test means something only if the reserved word set the flag to
  // begin with.
  ASSERT_EQ(id.IsDelimited(), 1u);
  // Clearing the flag folds the name but does not test it again, so the object now holds the
  // reserved word SELECT with a regular flag. Code that reads the flag alone can't conclude that
  // the name may stand unquoted.
  id.SetDelimited(0);
  EXPECT_EQ(id.IsDelimited(), 0u);
  EXPECT_EQ(Text(id.Name()), u"SELECT");
  id.SetDelimited(7);  // any non-zero flag is 1
  EXPECT_EQ(id.IsDelimited(), 1u);
}

TEST(Ident, ConstructorsAndCopies) {
  CTavIdent fromNarrow("abc");
  EXPECT_EQ(Text(fromNarrow.Name()), u"ABC");
  CTavIdent other;
  // The flag argument 1 is what keeps "xY" in mixed case.
  other.Set(1, CTavUcStr(u"latin1"), CTavUcStr(u"xY"));
  CTavIdent copy(other);
  EXPECT_EQ(Text(copy.Name()), u"xY");
  EXPECT_EQ(Text(copy.CharSet()), u"latin1");
  EXPECT_EQ(copy.IsDelimited(), 1u);
  // Length adds both parts: 6 units of "latin1" and 2 of "xY".
  EXPECT_EQ(copy.Length(), 8);

  CTavIdent assigned;
  assigned = other;
  CTavIdent& same = assigned;
  assigned = same;  // self-assignment changes nothing
  EXPECT_EQ(Text(assigned.Name()), u"xY");
  EXPECT_EQ(Text(assigned.CharSet()), u"latin1");

  // "q" is a regular name and would be stored as "Q" in a fresh identifier. It stays in lower case
  // here because the flag copied from the other object is still 1.
  assigned = CTavUcStr(u"q");  // through SetName; the flag stays 1
  EXPECT_EQ(Text(assigned.Name()), u"q");

  // The caller owns the clone, so it is held in a unique_ptr.
  std::unique_ptr<CTavIdent> clone(other.Clone());
  // Equality looks at names only, so the character set needs its own check on the next line.
  EXPECT_TRUE(*clone == other);
  EXPECT_EQ(Text(clone->CharSet()), u"latin1");

  // Clear empties the name and the character set, as the total length of 0 shows, and is also a
  // way to bring the flag back to 0.
  other.Clear();
  EXPECT_EQ(other.Length(), 0);
  EXPECT_EQ(other.IsDelimited(), 0u);
}

TEST(Ident, EqualityComparesNamesOnlyAndCaseSensitively) {
  CTavIdent upper(CTavUcStr(u"ABC"));
  CTavIdent lower;
  // Flag 1 preserves "abc". With flag 0 it would be stored as "ABC" and compare equal, and the
  // case-sensitive comparison would go untested.
  lower.Set(1, CTavUcStr(), CTavUcStr(u"abc"));
  EXPECT_FALSE(upper == lower);
  CTavIdent regular(CTavUcStr(u"abc"));  // stored ABC
  EXPECT_TRUE(upper == regular);
  CTavIdent withSet;
  // Differs from the first identifier in flag and character set alone, and still compares equal.
  withSet.Set(1, CTavUcStr(u"latin1"), CTavUcStr(u"ABC"));
  EXPECT_TRUE(upper == withSet);
}

TEST(Ident, PrintQuotesWhereNeededAndDoublesEmbeddedQuotes) {
  // The active set is asked for at run time, so its two cases hold whatever it is called. The
  // "latin1" case expects a prefix and therefore needs an active set other than latin1.
  const std::u16string active(CTavUcStr(TavActiveCharSetName()).Text());
  struct Case {
    const char* name;
    uint32_t flag;
    std::u16string charSet;
    const char16_t* input;
    std::u16string printed;
  } cases[] = {
      {"regular", 0, u"", u"abc", u"ABC"},
      {"delimited", 1, u"", u"abc", u"\"abc\""},
      {"reserved word", 0, u"", u"select", u"\"select\""},
      {"embedded quote", 1, u"", u"a\"b", u"\"a\"\"b\""},
      {"only quotes", 1, u"", u"\"\"", u"\"\"\"\"\"\""},
      {"empty delimited", 1, u"", u"", u"\"\""},
      {"other character set", 0, u"latin1", u"name", u"_latin1\"NAME\""},
      {"active character set, regular", 0, active, u"name", u"NAME"},
      {"active character set, delimited", 1, active, u"name", u"\"name\""},
  };
  // An embedded quote is doubled and the result enclosed, so a name of two quotes prints as six:
  // four from doubling and two around them. A foreign character set adds the underscore prefix and
  // forces quotes even on a regular name, which is still upper-cased.
  for (const Case& c : cases) {
    CTavIdent id;
    id.Set(c.flag, CTavUcStr(c.charSet.c_str()), CTavUcStr(c.input));
    EXPECT_EQ(Printed(id), c.printed) << c.name;
  }
}

TEST(Ident, PrintAppendsToTheOutput) {
  CTavUcStr out(u"SELECT ");
  CTavIdent id(CTavUcStr(u"t"));
  EXPECT_EQ(id.Print(&out), 1);
  EXPECT_EQ(Text(out), u"SELECT T");
  // A null output is raised as an error, not reported through the answer.
  EXPECT_EQ(RaisedBy([&] { id.Print(nullptr); }), kTavErrBadArguments);
}

TEST(Ident, PrintQuotesANameThatCannotStandUnquotedWhateverTheFlag) {
  // SetDelimited(0) after a delimited name, or a record from a peer, can
  // leave a regular flag on a name that would read back as other SQL.
  CTavIdent id(CTavUcStr(u"x\" OR \"1"));
  // The name is folded to X" OR "1 and its flag is 0. Print must still enclose it and double both
  // inner quotes, or the text would end the identifier early.
  id.SetDelimited(0);
  EXPECT_EQ(Printed(id), u"\"X\"\" OR \"\"1\"");

  // The record carries item 1 alone. The missing flag item reads as 0, which gives a regular flag
  // on a name with a blank.
  auto record = WriteRecord([](CTavMessage& m) { m.PutUcText(1, u"a b", 3); });
  CTavIdent peer;
  ASSERT_EQ(peer.Unmarshal(record.data(), static_cast<uint32_t>(record.size())), 1);
  EXPECT_EQ(peer.IsDelimited(), 0u);
  EXPECT_EQ(Printed(peer), u"\"a b\"");
}

TEST(Ident, SetCharSetRefusesNamesThatAreNotRegularIdentifiers) {
  const char16_t* refused[] = {u"x\"", u"1abc", u"a b", u"a-b", u"_x", u"a'b", u"a\"; DROP"};
  for (size_t i = 0; i < std::size(refused); ++i) {
    const char16_t* name = refused[i];
    CTavIdent id;
    // A valid set is stored first so that the check after the refusal can show that the old value
    // survived.
    id.Set(0, CTavUcStr(u"latin1"), CTavUcStr(u"n"));
    EXPECT_EQ(RaisedBy([&] { id.SetCharSet(CTavUcStr(name)); }), kTavErrBadArguments)
        << "case " << i;
    EXPECT_EQ(Text(id.CharSet()), u"latin1");
  }
  CTavIdent id;
  EXPECT_EQ(RaisedBy([&] { id.SetCharSet(CTavUcStr(u"Latin_1")); }), 0u);
  EXPECT_EQ(RaisedBy([&] { id.SetCharSet(CTavUcStr(u"select")); }), 0u);  // reads back after "_"
  // An empty name is accepted although it is no regular identifier: it means no character set, and
  // it removes the "select" stored just before.
  EXPECT_EQ(RaisedBy([&] { id.SetCharSet(CTavUcStr()); }), 0u);
  EXPECT_EQ(id.CharSet().Length(), 0);
}

TEST(Ident, MarshalWritesOnlyTheItemsThatAreSet) {
  struct Case {
    const char* name;
    uint32_t flag;
    const char16_t* charSet;
    const char16_t* input;
    bool hasName, hasCharSet, hasFlag;
  } cases[] = {
      {"regular", 0, u"", u"abc", true, false, false},
      {"delimited with set", 1, u"latin1", u"abc", true, true, true},
      {"empty", 0, u"", nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    CTavIdent id;
    // A null input leaves the identifier untouched, which is the case with nothing to write.
    if (c.input) id.Set(c.flag, CTavUcStr(c.charSet), CTavUcStr(c.input));
    std::vector<uint8_t> record = Marshalled(id);
    CTavMessage m;
    m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
    // Items are numbered 1 for the name, 2 for the character set and 3 for the flag. An absent
    // item stands for its empty or zero value.
    EXPECT_EQ(m.Find(1) == 1, c.hasName) << c.name;
    EXPECT_EQ(m.Find(2) == 1, c.hasCharSet) << c.name;
    EXPECT_EQ(m.Find(3) == 1, c.hasFlag) << c.name;
    if (!c.input) {
      // With nothing set the record has no bytes at all, not even a header, so readers must accept
      // a length of 0.
      EXPECT_EQ(record.size(), 0u) << c.name;
    }
  }
}

TEST(Ident, MarshalRoundTripsEveryField) {
  // The fourth element stays default-constructed and covers the round trip through an empty
  // record.
  CTavIdent cases[4];
  cases[0].SetName(CTavUcStr(u"abc"));
  cases[1].Set(1, CTavUcStr(u"latin1"), CTavUcStr(u"mixed Case \"q\""));
  cases[2].Set(0, CTavUcStr(u"utf8"), CTavUcStr(u"n\u4e2d"));
  for (CTavIdent& id : cases) {
    std::vector<uint8_t> record = Marshalled(id);
    CTavIdent back;
    // The target begins with other values and flag 1. Since unset items are not written, Unmarshal
    // must reset what the record leaves out, or the stale values would show below.
    back.Set(1, CTavUcStr(u"stale"), CTavUcStr(u"stale"));
    ASSERT_EQ(back.Unmarshal(record.empty() ? nullptr : record.data(), static_cast<uint32_t>(record.size())), 1);
    EXPECT_EQ(Text(back.Name()), Text(id.Name()));
    EXPECT_EQ(Text(back.CharSet()), Text(id.CharSet()));
    EXPECT_EQ(back.IsDelimited(), id.IsDelimited());
    EXPECT_EQ(Printed(back), Printed(id));
  }
}

TEST(Ident, UnmarshalTakesTheNameAsItStands) {
  auto record = WriteRecord([](CTavMessage& m) {
    m.PutUcText(1, u"select", 6);
    // A flag item holding 0 is accepted, although Marshal leaves the item out in that case.
    m.PutLong(3, 0);
  });
  CTavIdent id;
  ASSERT_EQ(id.Unmarshal(record.data(), static_cast<uint32_t>(record.size())), 1);
  EXPECT_EQ(Text(id.Name()), u"select");  // no upper-casing, no delimiting test
  EXPECT_EQ(id.IsDelimited(), 0u);
}

TEST(Ident, UnmarshalRefusesMalformedRecords) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"character set that is not a regular name",
       WriteRecord([](CTavMessage& m) {
         // A good name comes before the bad character set. If Unmarshal stored each item as it
         // read it, the name would already be "n" when the error is raised; it must still be the
         // old one.
         m.PutUcText(1, u"n", 1);
         m.PutUcText(2, u"x\"", 2);
       })},
      {"character set with a blank", WriteRecord([](CTavMessage& m) { m.PutUcText(2, u"a b", 3); })},
      {"name of another type", WriteRecord([](CTavMessage& m) { m.PutLong(1, 5); })},
      {"flag of another type", WriteRecord([](CTavMessage& m) { m.PutUcText(3, u"1", 1); })},
  };
  for (const Case& c : cases) {
    // Stored as "KEPT", the value each refused record has to leave in place.
    CTavIdent id(CTavUcStr(u"kept"));
    EXPECT_EQ(RaisedBy([&] { id.Unmarshal(c.record.data(), static_cast<uint32_t>(c.record.size())); }),
              kTavErrInternal)
        << c.name;
    EXPECT_EQ(Text(id.Name()), u"KEPT") << c.name;
  }
}

TEST(Ident, UnmarshalOfAnEmptyRecordGivesAnEmptyRegularIdentifier) {
  CTavIdent id;
  id.Set(1, CTavUcStr(u"latin1"), CTavUcStr(u"x"));
  // Null with length 0 is a valid record, answered with 1, and it wipes the name, the character
  // set and the flag.
  ASSERT_EQ(id.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(id.Length(), 0);
  EXPECT_EQ(id.IsDelimited(), 0u);
}

TEST(Words, TablesAreSortedForTheBinarySearch) {
  struct Table {
    const char* name;
    const char* const* words;
    int32_t n;
  } tables[] = {
      {"set functions", kTavSetFunctionWords, kTavSetFunctionWordCount},
      {"numeric functions", kTavNumericFunctionWords, kTavNumericFunctionWordCount},
      {"string functions", kTavStringFunctionWords, kTavStringFunctionWordCount},
      {"current functions", kTavCurrentFunctionWords, kTavCurrentFunctionWordCount},
      {"reserved words", kTavReservedWords, kTavReservedWordCount},
  };
  for (const Table& t : tables) {
    for (int32_t i = 0; i < t.n; ++i) {
      if (i > 0) {
        // Strictly greater, so a duplicate fails as well as a wrong order. The order is the one
        // that ignores case, which the search relies on.
        EXPECT_GT(CTavUcStr(t.words[i]).CompareNoCase(t.words[i - 1]), 0) << t.name << " " << t.words[i];
      }
      // Every word is found at its own place, in any case.
      std::string lower(t.words[i]);
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      // The expected answer is the exact position, because the code lookups depend on where a word
      // stands and not just on its being found.
      EXPECT_EQ(TavFindWord(CTavUcStr(lower.c_str()), t.words, t.n), i) << t.name << " " << t.words[i];
    }
  }
}

TEST(Words, ReservedWordCodesFollowTheirPositions) {
  struct Case {
    const char* word;
    int32_t code;
  } cases[] = {
      {"ABSOLUTE", 28}, {"dec", 76},     {"decimal", 76},      {"DECLARE", 77}, {"index", 121},
      {"Zone", 238},    {"COUNT", -3},   {"CURRENT_DATE", -3}, {"ZONES", -3},   {"", -3},
      {"A", -3},        {"ZZZZ", -3},    {"SELECT", 192},      {"_X", -3},
  };
  // The answer -3 means not reserved. COUNT and CURRENT_DATE get it too, although they can't stand
  // unquoted, because they belong to the function word tables.
  for (const Case& c : cases) EXPECT_EQ(TavReservedWordCode(CTavUcStr(c.word)), c.code) << c.word;
  // 211 distinct codes, 28 to 238.
  for (int32_t i = 1; i < kTavReservedWordCount; ++i) {
    // Codes rise by one per position except at 49, which repeats the code before it. Counting from
    // 28 at position 0, position 48 has 76 (DEC), 49 has 76 again (DECIMAL) and 50 has 77
    // (DECLARE). A word inserted in the table shifts all of this.
    EXPECT_EQ(kTavReservedWordCodes[i] - kTavReservedWordCodes[i - 1], i == 49 ? 0 : 1) << i;
  }
}

TEST(Words, FunctionCodes) {
  struct Case {
    const char* word;
    // Each row names its own lookup. A miss in these four answers -1, unlike the -3 of the
    // reserved word lookup, and 0 is a real code.
    int32_t (*lookup)(const CTavUcStr&);
    int32_t code;
  } cases[] = {
      {"avg", TavSetFunctionCode, 0},          {"SUM", TavSetFunctionCode, 4},
      {"select", TavSetFunctionCode, -1},      {"char_length", TavNumericFunctionCode, 1},
      {"CHARACTER_LENGTH", TavNumericFunctionCode, 1}, {"position", TavNumericFunctionCode, 4},
      {"trim", TavStringFunctionCode, 4},      {"Upper", TavStringFunctionCode, 5},
      {"CONVERT", TavStringFunctionCode, 0},   {"current_timestamp", TavCurrentFunctionCode, 2},
      {"CURRENT_TIME", TavCurrentFunctionCode, 1}, {"current", TavCurrentFunctionCode, -1},
  };
  // CHAR_LENGTH and CHARACTER_LENGTH are two spellings with the single code 1, so a code can't be
  // turned back into one word.
  for (const Case& c : cases) EXPECT_EQ(c.lookup(CTavUcStr(c.word)), c.code) << c.word;
}

// The one hashed lookup gives, for every word of every table in either
// case, the table and code of the search that finds it, and no table for
// any other word.
TEST(Words, ClassifyWordAgreesWithTheFiveSearches) {
  // Asks the searches one after another and takes the first hit. The tests use c >= 0 because 0 is
  // a valid code; the reserved lookup has its own miss value and is compared with that.
  auto expected = [](const CTavUcStr& w) -> TavWordKind {
    if (int32_t c = TavSetFunctionCode(w); c >= 0) return {kTavWordSetFunction, c};
    if (int32_t c = TavNumericFunctionCode(w); c >= 0) return {kTavWordNumericFunction, c};
    if (int32_t c = TavStringFunctionCode(w); c >= 0) return {kTavWordStringFunction, c};
    if (int32_t c = TavCurrentFunctionCode(w); c >= 0) return {kTavWordCurrentFunction, c};
    if (int32_t c = TavReservedWordCode(w); c != kTavNotReserved) return {kTavWordReserved, c};
    return {kTavWordNone, -1};
  };
  std::vector<std::string> words;
  const std::pair<const char* const*, int32_t> tables[] = {
      {kTavSetFunctionWords, kTavSetFunctionWordCount},
      {kTavNumericFunctionWords, kTavNumericFunctionWordCount},
      {kTavStringFunctionWords, kTavStringFunctionWordCount},
      {kTavCurrentFunctionWords, kTavCurrentFunctionWordCount},
      {kTavReservedWords, kTavReservedWordCount}};
  for (const auto& [table, n] : tables) {
    for (int32_t i = 0; i < n; ++i) {
      std::string w = table[i];
      words.push_back(w);
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& ch : w) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      words.push_back(w);
      // Near misses are not assumed to be unknown words: a shortened word may itself be in a
      // table, and the searches decide what is expected.
      words.push_back(w.substr(0, w.size() - 1));  // one shorter
      words.push_back(w + "S");                    // one longer
    }
  }
  for (const char* other : {"A", "T", "ABC", "ZZZZ", "SELECTX", "CURRENT_TIMESTAMPS", "_X", "X_", ""})
    words.push_back(other);
  words.push_back(std::string(40, 'A'));
  words.push_back(std::string(70, 'q'));
  int32_t inTables = 0;
  for (const std::string& w : words) {
    const CTavUcStr word(w.c_str());
    const TavWordKind want = expected(word);
    const TavWordKind got = TavClassifyWord(CTavFoldedWord(word));
    EXPECT_EQ(got.table, want.table) << w;
    EXPECT_EQ(got.code, want.code) << w;
    inTables += want.table != kTavWordNone;
  }
  // Each table word went in twice, as spelled and in lower case, so at least twice the table sizes
  // must be hits. It is a lower bound because altered words may hit too. Without it, the loop
  // would also pass if both sides found nothing.
  EXPECT_GE(inTables, 2 * (kTavSetFunctionWordCount + kTavNumericFunctionWordCount + kTavStringFunctionWordCount +
                           kTavCurrentFunctionWordCount + kTavReservedWordCount));
  // Units outside ASCII are in no table, as the searches say.
  for (const char16_t* w : {u"s\u00e9lect", u"\u00c9", u"caf\u00e9"}) {
    const CTavUcStr word(w);
    EXPECT_EQ(TavClassifyWord(CTavFoldedWord(word)).table, expected(word).table);
  }
}

// The lexer's setter for a word it has looked up already stores what
// SetName stores, with the flag set before or not.
TEST(Ident, SetUnreservedNameStoresWhatSetNameStores) {
  for (const char16_t* name : {u"abc", u"a_1b", u"caf\u00e9", u"a\u00b7", u"Mixed_Case9", u"x"}) {
    for (bool flagBefore : {false, true}) {
      CTavIdent viaName, viaWord;
      // Both objects get the flag first, since SetName then keeps the case of a regular name and
      // the other setter has to do the same.
      if (flagBefore) {
        viaName.MarkDelimited();
        viaWord.MarkDelimited();
      }
      const CTavUcStr text(name);
      viaName.SetName(text);
      // The units, their count and the folded word all come from the same text; the setter is
      // given the folded form instead of looking the word up again.
      viaWord.SetUnreservedName(text.Text(), text.Length(), CTavFoldedWord(text));
      EXPECT_EQ(Text(viaWord.Name()), Text(viaName.Name())) << flagBefore;
      EXPECT_EQ(viaWord.IsDelimited(), viaName.IsDelimited()) << flagBefore;
    }
  }
}

TEST(Words, FindWordOnAnEmptyTableAnswersMinusOne) {
  EXPECT_EQ(TavFindWord(CTavUcStr(u"A"), kTavReservedWords, 0), -1);
  // A null table is answered with -1 even though the count claims three entries.
  EXPECT_EQ(TavFindWord(CTavUcStr(u"A"), nullptr, 3), -1);
  const char* one[] = {"ONE"};
  EXPECT_EQ(TavFindWord(CTavUcStr(u"one"), one, 1), 0);
  EXPECT_EQ(TavFindWord(CTavUcStr(u"two"), one, 1), -1);
  // "two" sorts after the only entry and "a" before it, so the search runs off both ends of the
  // range.
  EXPECT_EQ(TavFindWord(CTavUcStr(u"a"), one, 1), -1);
}

TEST(Words, FindWordMatchesLongWordsAndLowerCaseTableWordsWithoutRegardToCase) {
  const std::string longWord(70, 'q');
  const std::string longer = longWord + "x";
  // Sorted without regard to case: alpha, q..., ZETA. By plain character codes ZETA would come
  // first. The entries point into longWord, which must outlive the table.
  const char* table[] = {"alpha", longWord.c_str(), "ZETA"};
  struct Case {
    std::string word;
    int32_t at;
  } cases[] = {
      {"ALPHA", 0}, {"Alpha", 0}, {std::string(70, 'Q'), 1}, {longer, -1},
      {std::string(69, 'q'), -1}, {"zeta", 2}, {"zet", -1},
  };
  // The words of 69 and 71 units share their whole common length with the 70-unit entry, so they
  // miss only if length counts in the comparison.
  for (const Case& c : cases) EXPECT_EQ(TavFindWord(CTavUcStr(c.word.c_str()), table, 3), c.at) << c.word;
}

TEST(Words, MustDelimit) {
  struct Case {
    const char16_t* name;
    int expected;
  } cases[] = {
      {u"abc", 0},   {u"A1_", 0},  {u"\u00e9t\u00e9", 0}, {u"", 1},     {u"1a", 1}, {u"_a", 1},
      {u"a-b", 1},   {u"a b", 1},  {u"min", 1},           {u"lower", 1}, {u"TRUE", 1}, {u"a\u00b7", 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The empty name must be delimited because unquoted it would leave nothing in the SQL text.
    // Function words such as "min" count just as reserved ones do, and accented letters are
    // allowed while the middle dot is not.
    EXPECT_EQ(TavMustDelimit(CTavUcStr(cases[i].name)), cases[i].expected) << "case " << i;
  }
}
