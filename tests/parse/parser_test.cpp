// Tests of the parser object: text and reset state, the parameter list, the
// single-table rule, stepping back with its memo of failed alternatives, the
// depth guard, and the three parse operations before the statement grammar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

CTavIdent Delimited(const char16_t* name) {
  CTavIdent ident;
  ident.Set(1, CTavUcStr(), CTavUcStr(name));
  return ident;
}

CTavNodeTableName TableName(const char* name, const CTavIdent* server = nullptr) {
  CTavNodeTableName table;
  auto* qualified = new CTavNodeQualifiedName();
  qualified->SetName(CTavIdent(name));
  table.SetQualifiedName(qualified);
  if (server) table.SetServer(*server);
  return table;
}

std::u16string Printed(const CTavNodeTableName& table) {
  CTavUcStr out;
  const_cast<CTavNodeTableName&>(table).Print(out);
  return Str(out);
}

constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kSyntax = 0x3701;

// Small grammars of the test's own over the parser's shared machinery. Each
// Run* parses the text set with SetText through RunParse, as Check and Parse
// do, and answers the code raised (0 for none).
class CTestGrammar : public CTavParser {
 public:
  using CTavParser::CTavParser;

  int32_t attempts = 0;     // alternatives actually run under StepBack
  int32_t productions = 0;  // production calls

  // Runs `body` as the statement production with a base factory.
  template <class Body>
  TavConditionCode Run(Body&& body) {
    CTavNodeFactory factory;
    return RaisedBy([&] {
      std::unique_ptr<CTavNode> root(RunParse(&factory, [&]() -> CTavNode* {
        body();
        return Factory()->NewNull();
      }));
      EXPECT_NE(root, nullptr);
    });
  }

  // Parameters: "?" and ":name" tokens up to the end; the numbers the
  // parameter nodes would take go to `numbers`.
  void ReadParams(std::u16string* numbers) {
    while (Next() == kTavTokParam || Lex().TokenCode() == kTavTokNamedParam) {
      const int32_t n = AppendParam();
      if (numbers) numbers->push_back(char16_t(u'0' + n));
    }
  }

  // Nest := "(" Nest ")" | "x", one production per level.
  void Nest() {
    CTavParseDepth depth(*this);
    if (!depth.Ok()) return;
    ++productions;
    if (Lex().TokenCode() == kTavTokLParen) {
      Next();
      Nest();
      if (Lex().TokenCode() != kTavTokRParen) TavThrow(kSyntax, 0, nullptr);
    } else if (Lex().TokenCode() != kTavTokIdent) {
      TavThrow(kSyntax, 0, nullptr);
    }
    Next();
  }

  // The pathological grammar: P := "(" P ")" "+" | "(" P ")" | "x". Every
  // level first tries the form with "+", which fails on a text without
  // "+"; without the memo each level would read the level below twice.
  void P() {
    CTavParseDepth depth(*this);
    if (!depth.Ok()) return;
    ++productions;
    if (Lex().TokenCode() == kTavTokIdent) {
      Next();
      return;
    }
    const bool plus = StepBack(kAltPlus, [&] {
      ++attempts;
      Parenthesised();
      if (Lex().TokenCode() != kTavTokPlus) Abandon();
      Next();
    });
    if (!plus) Parenthesised();
  }

  static constexpr int32_t kAltPlus = 7;

 private:
  void Parenthesised() {
    if (Lex().TokenCode() != kTavTokLParen) TavThrow(kSyntax, 0, nullptr);
    Next();
    P();
    if (Lex().TokenCode() != kTavTokRParen) TavThrow(0x370C, 0, nullptr);
    Next();
  }

 public:
  // Expose the shared machinery to the tests.
  using CTavParser::Abandon;
  using CTavParser::AppendParam;
  using CTavParser::CTavParseDepth;
  using CTavParser::Factory;
  using CTavParser::Lex;
  using CTavParser::Next;
  using CTavParser::NoteNamedTable;
  using CTavParser::StepBack;
  using CTavParser::TruncateParams;
};

std::u16string Nested(int levels, const char16_t* inner, const char16_t* after = u"") {
  std::u16string text(size_t(levels), u'(');
  text += inner;
  for (int i = 0; i < levels; ++i) text += std::u16string(u")") + after;
  return text;
}

std::u16string ParamName(const CTavParser& parser, int32_t i) {
  auto* param = dynamic_cast<CTavParamDesc*>(const_cast<CTavList&>(parser.Params()).At(i));
  return param ? Str(param->Name().Name()) : u"<none>";
}

// --- Text and reset -------------------------------------------------------------------

TEST(Parser, NewParserHoldsNothing) {
  CTavParser parser;
  EXPECT_EQ(parser.ParamCount(), 0);
  EXPECT_EQ(parser.SingleTable().QualifiedName(), nullptr);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
  EXPECT_EQ(parser.LastAlternativeCode(), 0u);
}

TEST(Parser, SetTextGivesTheLexerTheTextAndEmptiesTheResults) {
  CTestGrammar parser(CTavUcStr(u"? ?"));
  EXPECT_EQ(parser.Lexer().TokenCode(), kTavTokNone);
  ASSERT_EQ(parser.Run([&] {
    parser.ReadParams(nullptr);
    parser.NoteNamedTable(TableName("t"));
  }), 0u);
  EXPECT_EQ(parser.ParamCount(), 2);
  ASSERT_NE(parser.SingleTable().QualifiedName(), nullptr);

  parser.SetText(CTavUcStr(u"x"));
  EXPECT_EQ(parser.ParamCount(), 0);
  EXPECT_EQ(parser.SingleTable().QualifiedName(), nullptr);
  EXPECT_EQ(parser.Lexer().TokenCode(), kTavTokNone);
  EXPECT_EQ(parser.Lex().NextToken(), kTavTokIdent);
  EXPECT_EQ(Str(parser.Lexer().CurrentIdent().Name()), u"X");

  // The rule starts afresh: the next table is the single table again.
  ASSERT_EQ(parser.Run([&] { parser.NoteNamedTable(TableName("u")); }), 0u);
  EXPECT_EQ(Printed(parser.SingleTable()), u"U");
}

TEST(Parser, ResetEmptiesLexerParametersAndSingleTable) {
  CTestGrammar parser(CTavUcStr(u":a :b"));
  ASSERT_EQ(parser.Run([&] {
    parser.ReadParams(nullptr);
    parser.NoteNamedTable(TableName("t"));
  }), 0u);
  parser.Reset();
  EXPECT_EQ(parser.ParamCount(), 0);
  EXPECT_EQ(parser.SingleTable().QualifiedName(), nullptr);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
  EXPECT_EQ(parser.Lex().NextToken(), kTavTokEndOfText);
}

// --- Parameters -----------------------------------------------------------------------

TEST(Parser, ParametersAreNamedAndNumberedInOrder) {
  CTestGrammar parser(CTavUcStr(u"? ? :x :x"));
  std::u16string numbers;
  ASSERT_EQ(parser.Run([&] { parser.ReadParams(&numbers); }), 0u);
  EXPECT_EQ(numbers, u"1234");
  ASSERT_EQ(parser.ParamCount(), 4);
  EXPECT_EQ(ParamName(parser, 0), u"?");
  EXPECT_EQ(ParamName(parser, 1), u"?");
  EXPECT_EQ(ParamName(parser, 2), u"X");
  EXPECT_EQ(ParamName(parser, 3), u"X");  // the same name twice: two parameters
  auto* first = dynamic_cast<CTavParamDesc*>(const_cast<CTavList&>(parser.Params()).At(0));
  EXPECT_EQ(first->Name().IsDelimited(), 1u);
}

TEST(Parser, AppendParamOnAnotherTokenRaisesInternalError) {
  CTestGrammar parser(CTavUcStr(u"x"));
  EXPECT_EQ(parser.Run([&] {
    parser.Next();
    parser.AppendParam();
  }), kTavErrInternal);
  EXPECT_EQ(parser.ParamCount(), 0);
}

TEST(Parser, SteppingBackDropsTheParametersOfTheFailedAttempt) {
  // The first form reads the parameters and then wants "*"; the second
  // reads them again. Each parameter must be listed once.
  CTestGrammar parser(CTavUcStr(u"? ? :x"));
  std::u16string numbers;
  ASSERT_EQ(parser.Run([&] {
    const bool first = parser.StepBack(1, [&] {
      parser.ReadParams(nullptr);
      if (parser.Lex().TokenCode() != kTavTokStar) parser.Abandon();
    });
    EXPECT_FALSE(first);
    EXPECT_EQ(parser.ParamCount(), 0);
    parser.ReadParams(&numbers);
  }), 0u);
  EXPECT_EQ(numbers, u"123");
  ASSERT_EQ(parser.ParamCount(), 3);
  EXPECT_EQ(ParamName(parser, 0), u"?");
  EXPECT_EQ(ParamName(parser, 1), u"?");
  EXPECT_EQ(ParamName(parser, 2), u"X");
}

TEST(Parser, TruncateParamsKeepsTheFirstOnes) {
  CTestGrammar parser(CTavUcStr(u":a :b :c"));
  ASSERT_EQ(parser.Run([&] {
    parser.ReadParams(nullptr);
    parser.TruncateParams(1);
  }), 0u);
  ASSERT_EQ(parser.ParamCount(), 1);
  EXPECT_EQ(ParamName(parser, 0), u"A");
}

// --- Single table ---------------------------------------------------------------------

struct SingleTableCase {
  const char* name;
  const char* tables[4];  // named table references in the order read
  const char16_t* expected;
};

const SingleTableCase kSingleTableCases[] = {
    {"NoTable", {}, u""},
    {"OneTable", {"t"}, u"T"},
    {"TwoTables", {"t", "u"}, u""},
    {"ThirdTableDoesNotBecomeSingle", {"t", "u", "v"}, u""},
    {"SameTableTwice", {"t", "t"}, u""},
};

TEST(Parser, SingleTableIsTheOnlyNamedTableRead) {
  for (const SingleTableCase& c : kSingleTableCases) {
    CTestGrammar parser(CTavUcStr(u""));
    ASSERT_EQ(parser.Run([&] {
      for (const char* table : c.tables) {
        if (table) parser.NoteNamedTable(TableName(table));
      }
    }), 0u) << c.name;
    EXPECT_EQ(Printed(parser.SingleTable()), c.expected) << c.name;
  }
}

TEST(Parser, SingleTableKeepsItsServerWithThePasswordMasked) {
  const CTavIdent server = Delimited(u"env/user/secret");
  CTestGrammar parser(CTavUcStr(u""));
  ASSERT_EQ(parser.Run([&] { parser.NoteNamedTable(TableName("t", &server)); }), 0u);
  EXPECT_EQ(Str(parser.SingleTable().Server().Name()), u"env/user/secret");
  const std::u16string printed = Printed(parser.SingleTable());
  EXPECT_EQ(printed.find(u"secret"), std::u16string::npos) << std::string(printed.begin(), printed.end());
  EXPECT_EQ(printed.rfind(u"T@\"env/user/", 0), 0u);
}

// --- Stepping back --------------------------------------------------------------------

TEST(Parser, SteppingBackRestoresTheLexer) {
  CTestGrammar parser(CTavUcStr(u"a 12 b c"));
  ASSERT_EQ(parser.Run([&] {
    parser.Next();
    parser.Next();  // the literal 12 is current
    const int32_t start = parser.Lexer().TokenStart();
    EXPECT_FALSE(parser.StepBack(1, [&] {
      parser.Next();
      parser.Next();
      parser.Next();
      TavThrow(kSyntax, 0, nullptr);
    }));
    EXPECT_EQ(parser.Lexer().TokenCode(), kTavTokLiteral);
    EXPECT_EQ(parser.Lexer().TokenStart(), start);
    ASSERT_NE(parser.Lexer().CurrentLiteral(), nullptr);
    CTavUcStr text;
    parser.Lexer().CurrentLiteral()->GetString(&text);
    EXPECT_EQ(Str(text), u"12");
    EXPECT_EQ(parser.Next(), kTavTokIdent);
    EXPECT_EQ(Str(parser.Lexer().CurrentIdent().Name()), u"B");
  }), 0u);
  EXPECT_EQ(parser.LastAlternativeCode(), kSyntax);
}

TEST(Parser, SteppingBackKeepsASucceedingAttempt) {
  CTestGrammar parser(CTavUcStr(u"a b"));
  ASSERT_EQ(parser.Run([&] {
    parser.Next();
    EXPECT_TRUE(parser.StepBack(1, [&] { parser.Next(); }));
    EXPECT_EQ(Str(parser.Lexer().CurrentIdent().Name()), u"B");
  }), 0u);
  EXPECT_EQ(parser.LastAlternativeCode(), 0u);
}

TEST(Parser, SteppingBackDoesNotRestoreTheSingleTable) {
  // A table read only in the abandoned attempt still counts...
  CTestGrammar once(CTavUcStr(u""));
  ASSERT_EQ(once.Run([&] {
    once.StepBack(1, [&] {
      once.NoteNamedTable(TableName("t"));
      once.Abandon();
    });
  }), 0u);
  EXPECT_EQ(Printed(once.SingleTable()), u"T");

  // ...and reading it again in the next form makes two.
  CTestGrammar twice(CTavUcStr(u""));
  ASSERT_EQ(twice.Run([&] {
    twice.StepBack(1, [&] {
      twice.NoteNamedTable(TableName("t"));
      twice.Abandon();
    });
    twice.NoteNamedTable(TableName("t"));
  }), 0u);
  EXPECT_EQ(Printed(twice.SingleTable()), u"");
}

TEST(Parser, AbandonCodeNeverReachesTheCaller) {
  CTestGrammar parser(CTavUcStr(u"x"));
  // Abandoned under StepBack: dropped, and not remembered as a code.
  ASSERT_EQ(parser.Run([&] { parser.StepBack(1, [&] { parser.Abandon(); }); }), 0u);
  EXPECT_EQ(parser.LastAlternativeCode(), 0u);
  // Raised outside any attempt (a fault of the grammar): an internal error.
  parser.SetText(CTavUcStr(u"x"));
  EXPECT_EQ(parser.Run([&] { parser.Abandon(); }), kTavErrInternal);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

TEST(Parser, LastAlternativeCodeIsThatOfTheLastFailure) {
  CTestGrammar parser(CTavUcStr(u"x"));
  ASSERT_EQ(parser.Run([&] {
    parser.Next();
    parser.StepBack(1, [&] { TavThrow(0x3726, 0, nullptr); });
    parser.StepBack(2, [&] { TavThrow(0x372F, 0, nullptr); });
    parser.StepBack(3, [&] { parser.Abandon(); });
  }), 0u);
  EXPECT_EQ(parser.LastAlternativeCode(), 0x372Fu);
}

TEST(Parser, FailedAlternativeIsNotTriedAgainAtTheSameToken) {
  CTestGrammar parser(CTavUcStr(u"a b"));
  int32_t runs = 0;
  ASSERT_EQ(parser.Run([&] {
    parser.Next();
    auto failing = [&] {
      ++runs;
      parser.Next();
      TavThrow(0x3726, 0, nullptr);
    };
    EXPECT_FALSE(parser.StepBack(1, failing));
    EXPECT_FALSE(parser.StepBack(1, failing));  // same id, same token: skipped
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(parser.StepBack(2, failing));  // another alternative runs
    EXPECT_EQ(runs, 2);
    parser.Next();
    EXPECT_FALSE(parser.StepBack(1, failing));  // another token runs
    EXPECT_EQ(runs, 3);
  }), 0u);
  EXPECT_EQ(parser.LastAlternativeCode(), 0x3726u);
}

TEST(Parser, AnAttemptAnsweringFalseStepsBackAsAnAbandonedOne) {
  // Read on (a parameter and two words), then give up: by answering false or
  // by raising the abandon code. Either way the lexer and the parameters
  // are as on entry, no code is remembered and the attempt is not run
  // again at the same token; answering true keeps what it read.
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raised" : "answered false");
    CTestGrammar parser(CTavUcStr(u"x ? a b"));
    int32_t runs = 0;
    auto giveUp = [&] {
      ++runs;
      parser.ReadParams(nullptr);
      parser.Next();
      if (raise) parser.Abandon();
      return false;
    };
    ASSERT_EQ(parser.Run([&] {
      parser.Next();
      EXPECT_FALSE(parser.StepBack(1, giveUp));
      EXPECT_EQ(Str(parser.Lexer().CurrentIdent().Name()), u"X");
      EXPECT_EQ(parser.ParamCount(), 0);
      EXPECT_FALSE(parser.StepBack(1, giveUp));
      EXPECT_EQ(runs, 1);
      EXPECT_TRUE(parser.StepBack(2, [&] {
        parser.ReadParams(nullptr);
        return true;
      }));
      EXPECT_EQ(parser.ParamCount(), 1);
      EXPECT_EQ(Str(parser.Lexer().CurrentIdent().Name()), u"A");
    }), 0u);
    EXPECT_EQ(parser.LastAlternativeCode(), 0u);
  }
}

TEST(Parser, MemoKeepsNestedAlternativesLinear) {
  constexpr int kLevels = 30;
  CTestGrammar parser(CTavUcStr(Nested(kLevels, u"x").c_str()));
  ASSERT_EQ(parser.Run([&] {
    parser.Next();
    parser.P();
    EXPECT_EQ(parser.Lexer().TokenCode(), kTavTokEndOfText);
  }), 0u);
  // One attempt of the "+" form per level; without the memo 2^30 - 1.
  EXPECT_EQ(parser.attempts, kLevels);
  // The second form re-reads the levels below it once: quadratic at worst.
  EXPECT_LE(parser.productions, (kLevels + 1) * (kLevels + 2) / 2);
}

TEST(Parser, MemoLeavesTheAcceptedFormsUnchanged) {
  struct Case {
    const char* name;
    const char16_t* text;
    TavConditionCode code;
  };
  const Case cases[] = {
      {"PlusEverywhere", u"((x)+)+", 0},
      {"PlusInside", u"((x)+)", 0},
      {"PlusOutside", u"((x))+", 0},
      {"Unbalanced", u"((x)", 0x370C},
      {"NoOperand", u"(())", kSyntax},
  };
  for (const Case& c : cases) {
    CTestGrammar parser(CTavUcStr(c.text));
    EXPECT_EQ(parser.Run([&] {
      parser.Next();
      parser.P();
      if (parser.Lexer().TokenCode() != kTavTokEndOfText) TavThrow(kSyntax, 0, nullptr);
    }), c.code) << c.name;
  }
}

// --- Depth guard ----------------------------------------------------------------------

TEST(Parser, DepthGuardRaisesPastTheLimitAndTheParserStaysUsable) {
  // n parentheses nest n + 1 productions.
  CTestGrammar parser(CTavUcStr(Nested(kTavParseDepthLimit - 1, u"x").c_str()));
  auto nest = [&] {
    parser.Next();
    parser.Nest();
  };
  EXPECT_EQ(parser.Run(nest), 0u);

  parser.SetText(CTavUcStr(Nested(kTavParseDepthLimit, u"x").c_str()));
  EXPECT_EQ(parser.Run(nest), kTavErrNestedTooDeeply);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);

  parser.SetText(CTavUcStr(Nested(100000, u"x").c_str()));
  EXPECT_EQ(parser.Run(nest), kTavErrNestedTooDeeply);

  // The count went back to zero: the deepest accepted text passes again.
  parser.SetText(CTavUcStr(Nested(kTavParseDepthLimit - 1, u"x").c_str()));
  EXPECT_EQ(parser.Run(nest), 0u);
}

TEST(Parser, DepthOverflowIsNotDroppedByStepBack) {
  // Every level is tried by stepping back; the overflow must reach the
  // caller rather than turn into the syntax error of a later form.
  CTestGrammar parser(CTavUcStr(Nested(kTavParseDepthLimit + 50, u"x").c_str()));
  EXPECT_EQ(parser.Run([&] {
    parser.Next();
    parser.P();
  }), kTavErrNestedTooDeeply);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
  parser.SetText(CTavUcStr(Nested(3, u"x").c_str()));
  EXPECT_EQ(parser.Run([&] {
    parser.Next();
    parser.P();
  }), 0u);
}

// --- Parse operations -----------------------------------------------------------------

TEST(Parser, FactoryIsSetOnlyWhileAParseRuns) {
  CTestGrammar parser(CTavUcStr(u"x"));
  CTavNodeFactory* during = nullptr;
  ASSERT_EQ(parser.Run([&] { during = parser.CurrentFactory(); }), 0u);
  EXPECT_NE(during, nullptr);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
  EXPECT_EQ(RaisedBy([&] { parser.Factory(); }), kTavErrInternal);
}

TEST(Parser, ParseOperationsRaiseNotSupportedAndLeaveNoFactory) {
  CTavParser parser(CTavUcStr(u"DECLARE c CURSOR FOR SELECT a FROM t"));
  EXPECT_EQ(RaisedBy([&] { parser.Check(); }), kNotSupported);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);

  parser.SetText(CTavUcStr(u"DECLARE c CURSOR FOR SELECT a FROM t"));
  CTavNode* root = nullptr;
  EXPECT_EQ(RaisedBy([&] { root = parser.Parse(); }), kNotSupported);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);

  parser.SetText(CTavUcStr(u"DECLARE c CURSOR FOR SELECT a FROM t"));
  CTavNodeFactory factory;
  CTavUcStr out(u"kept");
  EXPECT_EQ(RaisedBy([&] { parser.Translate(out, &factory); }), kNotSupported);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
  EXPECT_EQ(Str(out), u"kept");
}

TEST(Parser, TranslateWithoutFactoryRaisesInvalidArguments) {
  CTavParser parser(CTavUcStr(u"SELECT 1"));
  CTavUcStr out;
  EXPECT_EQ(RaisedBy([&] { parser.Translate(out, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

TEST(Parser, ParseOutsideATryLevelAnswersNull) {
  // No TRY level and no application frame: the raise returns.
  CTavParser parser(CTavUcStr(u"SELECT 1"));
  EXPECT_EQ(parser.Check(), 0);
  EXPECT_EQ(parser.Parse(), nullptr);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

}  // namespace
