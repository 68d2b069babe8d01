// SQL statements and parser: the parser object. CTavParser holds the lexer,
// the node factory of the running parse, the dynamic parameters and the
// statement's single table, and the rules every grammar production shares.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tav/foundation/codes.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/names.h"

class CTavIdent;
class CTavNode;
class CTavNodeFactory;

// The code by which an attempt under StepBack abandons itself. It only ever
// travels from the attempt to its StepBack and never reaches a caller of
// the parser.
inline constexpr TavConditionCode kTavParseAbandon = 1;

// The condition of a text nested deeper than the parser takes.
inline constexpr TavConditionCode kTavErrNestedTooDeeply = 0xA023;

// Nested productions a parse may hold at once, each operator of a chain
// (a + b + ..., a AND b AND ...) counting as one more, since it nests the
// tree one level deeper. Past it a production raises 0xA023. The bound is
// the thread's stack: the parse and every later walk of the tree (compile,
// evaluation, print, deletion) recurse once per level, and 1200 levels of
// them stay well below any thread's stack, so hostile text ends in a
// condition, never in a stack overflow. Stepping back opens no TRY level,
// so the TRY stack does not bound the nesting.
inline constexpr int32_t kTavParseDepthLimit = 1200;

// The table of alternatives that failed at a given token: keys (alternative
// id, token start) with the code each failure raised. It lets StepBack skip
// an attempt that already failed at the same token, so stepping back costs
// one attempt per alternative and token instead of a number exponential in
// the nesting. Library memory, grown by doubling; not copyable.
class CTavParseMemo {
 public:
  CTavParseMemo() = default;
  ~CTavParseMemo();
  CTavParseMemo(const CTavParseMemo&) = delete;
  CTavParseMemo& operator=(const CTavParseMemo&) = delete;

  // 1 and *code set when (alternative, start) failed before; 0 otherwise.
  int Find(int32_t alternative, int32_t start, TavConditionCode* code) const;
  // Records a failure (a second record of the same key keeps the first
  // code). Raises 0xA008 when the table cannot grow; when that raise
  // returns nothing is recorded.
  void Add(int32_t alternative, int32_t start, TavConditionCode code);
  // Forgets every record; the memory is kept for the next parse.
  void Clear();
  int32_t Count() const { return mCount; }

 private:
  bool Grow();  // false, changing nothing, when the raise of 0xA008 returned

  uint64_t* mKeys = nullptr;           // kEmpty marks a free entry
  TavConditionCode* mCodes = nullptr;  // parallel to mKeys
  uint32_t mCapacity = 0;              // a power of two, or 0
  int32_t mCount = 0;
};

// The recursive-descent parser of one statement text.
//
// REQUIRES: used by one thread at a time. It keeps no state outside the
// object: every connection parses with its own parser.
//
// Calling order: construct; SetText; one of Check, Parse or Translate; read
// the parameter list and the single table; SetText again for the next
// statement, or Reset. The parse operations start from the lexer state that
// SetText left (no token read yet) and do not rewind it, so each text is
// parsed once.
//
// The grammar productions are operations of this class (the statement
// production in stmtgrammar.cpp, the others beside it). Their conventions:
// on entry the current token is the first of the construct, on return the
// first after it; every node comes from Factory(); each production takes a
// CTavParseDepth first; partly built nodes are held by std::unique_ptr so a
// raised condition releases them; forms that can only be told apart by
// reading on are tried with StepBack.
class CTavParser : public CTavObject {
 public:
  // No text, no parameters, no factory, no single table.
  CTavParser();
  // As the default constructor, then SetText(text).
  explicit CTavParser(const CTavUcStr& text);
  ~CTavParser() override;
  CTavParser(const CTavParser&) = delete;
  CTavParser& operator=(const CTavParser&) = delete;

  // Gives the parser the next statement text: no factory; the lexer takes
  // the text (no token read yet); the parameter list, the single table and
  // the memo of failed alternatives are emptied.
  void SetText(const CTavUcStr& text);
  // Empties the lexer, the parameter list and the single table; no factory.
  virtual void Reset();

  // Parses the text with a base factory and deletes the tree: 1. A syntax
  // error is raised (0 when the raise returns). No factory is set after.
  int Check();
  // Parses the text with a base factory and answers the root; the caller
  // owns the tree. A syntax error is raised (null when the raise returns).
  // No factory is set after.
  CTavNode* Parse();
  // Parses with `factory` (a driver's, whose nodes print its SQL; not
  // owned), appends the tree's SQL text to `out` and deletes the tree: 1.
  // A null factory raises 0xA00B; a syntax error or a failed print is
  // raised (a failed print empties `out`); 0 when the raise returns. No
  // factory is set after.
  int Translate(CTavUcStr& out, CTavNodeFactory* factory);

  // --- Results of the last parse -------------------------------------------------------
  // One CTavParamDesc per "?" or ":name" in order of appearance; owned by
  // the parser, kept until SetText or Reset. After a failed parse it may
  // hold the parameters met before the failure.
  const CTavList& Params() const { return mParams; }
  int32_t ParamCount() const { return mParams.Count(); }
  // The statement's one named table, or an empty name (no qualified name)
  // when it names none or several.
  const CTavNodeTableName& SingleTable() const { return mTable; }
  // The code of the last alternative that failed under StepBack during the
  // last parse (0 when none failed); never kTavParseAbandon.
  TavConditionCode LastAlternativeCode() const { return mLastAlternativeCode; }
  // The factory of the running parse; null outside one.
  CTavNodeFactory* CurrentFactory() const { return mFactory; }
  const CTavLexer& Lexer() const { return mLexer; }

 protected:
  // Counts one production on the parser's stack of productions for its
  // lifetime. REQUIRES: a TRY level is open (always so inside a parse).
  class CTavParseDepth {
   public:
    // Past kTavParseDepthLimit nested productions raises 0xA023 and counts
    // nothing; when that raise returns, Ok() is false and the production
    // must return at once.
    explicit CTavParseDepth(CTavParser& parser);
    ~CTavParseDepth();
    CTavParseDepth(const CTavParseDepth&) = delete;
    CTavParseDepth& operator=(const CTavParseDepth&) = delete;
    bool Ok() const { return mCounted; }

   private:
    CTavParser& mParser;
    bool mCounted;
  };

  // Counts the operators of a chain on the same stack for its lifetime:
  // each Step() nests what follows one level deeper. Step() past the limit
  // raises 0xA023 and answers false (when that raise returns).
  class CTavParseChain {
   public:
    explicit CTavParseChain(CTavParser& parser) : mParser(parser) {}
    ~CTavParseChain() { mParser.mDepth -= mSteps; }
    CTavParseChain(const CTavParseChain&) = delete;
    CTavParseChain& operator=(const CTavParseChain&) = delete;
    bool Step();

   private:
    CTavParser& mParser;
    int32_t mSteps = 0;
  };

  // The statement production: reads one statement from the first token on
  // and answers the root of its tree, owned by the caller. Raises the code
  // of the first error.
  CTavNode* ParseStatement();

  // The body shared by Check, Parse and Translate: runs `production` (a
  // callable answering the root node) with `factory` as the factory,
  // inside a TRY level, and answers the root (the caller owns it). The
  // memo, the depth count and the last alternative code start empty. On
  // every way out the factory is none again; a condition is raised again
  // (null when that raise returns), an escaped kTavParseAbandon as 0xA00C.
  template <class Production>
  CTavNode* RunParse(CTavNodeFactory* factory, Production&& production);

  // The factory every production creates its nodes through. Outside a
  // parse raises 0xA00C (null when the raise returns).
  CTavNodeFactory* Factory();
  CTavLexer& Lex() { return mLexer; }
  // Lex().NextToken().
  int32_t Next() { return mLexer.NextToken(); }

  // Dynamic parameters. Each appends one descriptor and answers its
  // position counted from 1, the number the parameter node takes:
  // AppendParam() for the current token, "?" (named with the delimited
  // identifier "?") or ":name" (named as the lexer read it; the same name
  // twice gives two parameters); any other token raises 0xA00C.
  // AppendParam(name) appends a descriptor of that name.
  int32_t AppendParam();
  int32_t AppendParam(const CTavIdent& name);
  // Deletes the parameters from position count + 1 on.
  void TruncateParams(int32_t count);

  // The single-table rule, applied to every named table reference read
  // (also in attempts that are stepped back from, which do not undo it):
  // the first copies `name` (with its server) into the single table, any
  // further one empties it for the rest of the parse.
  void NoteNamedTable(const CTavNodeTableName& name);

  // Tries one form of a construct that only reading on can tell from the
  // next form. `attempt` (a callable) reads the form and stores what it
  // built into the caller's variables only as its last step, holding its
  // nodes in std::unique_ptr until then. Answers true when it finished.
  // When it raises a condition: the lexer and the parameter list are
  // restored to their state on entry (the single table is not), the code is
  // remembered (LastAlternativeCode; not for kTavParseAbandon) and recorded
  // in the memo under (alternative, token start on entry), the condition is
  // dropped and the answer is false: the caller tries its next form. An
  // attempt that already failed at the same token is not run again: false
  // at once. Conditions that say nothing about one form — 0xA023 (too
  // deep), 0xA00E (TRY stack full) and 0xA008 (no memory) — are not dropped
  // but raised again after the restore.
  // An attempt may also answer bool: false gives up as kTavParseAbandon
  // does, without the cost of raising it (an attempt that is abandoned on
  // most texts, such as the qualified star before every select item).
  // REQUIRES: the outcome of `attempt` depends only on the text from the
  // current token on and on what `alternative` identifies (a production
  // whose forms depend on an argument gives each variant its own id); ids
  // are not negative.
  template <class Attempt>
  bool StepBack(int32_t alternative, Attempt&& attempt);

  // Raises kTavParseAbandon: the running attempt gives up by itself.
  void Abandon();

  // True when the current token "(" opens a list of two or more items
  // that starts with no query: the token after it is not SELECT, VALUES,
  // TABLE or "(", and a comma follows at the level of that "(" before it
  // closes. Neither a parenthesised value expression nor a subquery can
  // read such a group, so a production may go straight to its list form
  // instead of failing through the others. Reads ahead on a copy of the
  // lexer; a token that does not scan answers false (the usual path then
  // meets it).
  bool ParenthesesHoldList();

  // The grammar productions, one declaration file per part of the grammar:
  // queries, table references, lists and data types; value expressions,
  // search conditions and predicates.
#include "tav/sql/parse/grammar_query.inc"
#include "tav/sql/parse/grammar_expr.inc"
#include "tav/sql/parse/grammar_stmt.inc"
#include "tav/sql/parse/grammar_schema.inc"

 private:
  // Restores the lexer and the parameter list after a failed attempt,
  // records the failure and answers false, or raises again the codes that
  // are never dropped.
  bool AttemptFailed(int32_t alternative, int32_t start, const CTavLexer& saved,
                     int32_t savedParams, TavConditionCode code);
  // Clears the factory pointer when a parse operation ends, whichever way.
  class FactoryScope;

  CTavLexer mLexer;
  CTavList mParams;             // CTavParamDesc objects, owned
  CTavNodeFactory* mFactory;    // set only while a parse runs; not owned
  CTavNodeTableName mTable;     // the single table, or empty
  int32_t mNamedTables;         // named table references read since SetText
  int32_t mDepth;               // productions currently nested
  TavConditionCode mLastAlternativeCode;
  CTavParseMemo mMemo;
};

// --- Template definitions ---------------------------------------------------------------

class CTavParser::FactoryScope {
 public:
  FactoryScope(CTavParser& parser, CTavNodeFactory* factory) : mParser(parser) {
    mParser.mFactory = factory;
  }
  ~FactoryScope() { mParser.mFactory = nullptr; }
  FactoryScope(const FactoryScope&) = delete;
  FactoryScope& operator=(const FactoryScope&) = delete;

 private:
  CTavParser& mParser;
};

template <class Production>
CTavNode* CTavParser::RunParse(CTavNodeFactory* factory, Production&& production) {
  mMemo.Clear();
  mDepth = 0;
  mLastAlternativeCode = 0;
  FactoryScope scope(*this, factory);
  return TavTry([&]() -> CTavNode* { return production(); },
                [&](TavConditionCode code) -> CTavNode* {
                  mFactory = nullptr;
                  if (code == kTavParseAbandon) code = kTavErrInternal;
                  TavThrow(code, 0, nullptr);
                  return nullptr;
                });
}

template <class Attempt>
bool CTavParser::StepBack(int32_t alternative, Attempt&& attempt) {
  const int32_t start = mLexer.TokenStart();
  TavConditionCode known = 0;
  if (mMemo.Find(alternative, start, &known)) {
    if (known != kTavParseAbandon) mLastAlternativeCode = known;
    return false;
  }
  CTavLexer saved(mLexer);
  const int32_t savedParams = mParams.Count();
  // No TRY level of its own: nested forms would otherwise spend one level
  // each, and the nesting of the text would be bounded by the TRY stack.
  return TavCatch(
      [&] {
        if constexpr (std::is_same_v<decltype(attempt()), bool>) {
          if (!attempt()) return AttemptFailed(alternative, start, saved, savedParams, kTavParseAbandon);
        } else {
          attempt();
        }
        return true;
      },
      [&](TavConditionCode code) {
        return AttemptFailed(alternative, start, saved, savedParams, code);
      });
}
