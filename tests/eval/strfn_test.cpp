// Tests of SUBSTRING, UPPER, LOWER, TRIM, CONVERT and TRANSLATE: literal
// operands folded at compile, table columns and dynamic parameters, their
// conditions (22001 only where it belongs), prints, clones and every failure
// path of compile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/strfn.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"
#include "tav/values/integer.h"
#include "tests/eval/fntrees.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using Node = std::unique_ptr<CTavNode>;
using tavtest::Substring;
using tavtest::Trim;

// The declared length is text.size(), so the fixed value carries no padding: "abc" becomes a
// CHARACTER of length 3. size() counts bytes, which equals the character count for ASCII text like
// that used here.
Node CharLit(const std::string& text) {
  auto* v = new CTavChar(uint32_t(text.size()));
  v->SetString(CTavUcStr(text.c_str()));
  return tavtest::Literal(v);
}
Node IntLit(int32_t n) { return tavtest::Int(n); }
Node NullLit() { return std::make_unique<CTavNodeNull>(); }

Node Upper(Node s) { return tavtest::Unary<CTavNodeUpper>(std::move(s)); }

// A missing text stands for a raised condition as well as for a NULL result, so a test has to
// compare code and text together to tell the two apart.
struct Result {
  TavConditionCode code = 0;
  std::optional<std::u16string> text;
};

// Compiles the tree and reads the value straight from the compiled node without calling Evaluate,
// so the text shows what compilation alone produced. Evaluated below also runs nodes that did not
// fold.
Result Compiled(CTavNode& tree) {
  tavtest::CurrentArea area;
  tavtest::TestStatement st;
  CTavCompileContext cc;
  CTavColDsc column;
  Node exec;
  Result r;
  // exec is assigned inside the probed call, so a raise during compile leaves it null and the
  // early return below keeps text empty.
  r.code = RaisedBy([&] { exec.reset(tree.CompileValue(&column, st.Context(), &cc)); });
  if (r.code || !exec) return r;
  const CTavValue* v = exec->Value();
  if (v && !v->IsNull()) {
    CTavUcStr out;
    v->GetString(&out);
    r.text = tavtest::Str(out);
  }
  return r;
}

// Positions count from 1, so FROM 2 FOR 3 on "abcdef" takes characters 2 to 4, "bcd". A row with
// code 0 and nullopt expects SQL NULL, while a row with a nonzero code expects compile itself to
// raise, because folding computes the function there.
TEST(StrFn, LiteralOperandsFoldToTheFunctionsValue) {
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
    std::optional<std::u16string> expected;
  } const cases[] = {
      {"substring from 2 for 3", [] { return Substring(CharLit("abcdef"), IntLit(2), IntLit(3)); }, 0, u"bcd"},
      {"substring from 2 to the end", [] { return Substring(CharLit("abcdef"), IntLit(2)); }, 0, u"bcdef"},
      {"substring past the end", [] { return Substring(CharLit("abc"), IntLit(2), IntLit(5)); }, 0, u"bc"},
      {"substring start beyond", [] { return Substring(CharLit("abc"), IntLit(5), IntLit(2)); }, 0, u""},
      {"substring length 0", [] { return Substring(CharLit("abc"), IntLit(1), IntLit(0)); }, 0, u""},
      {"substring start 0", [] { return Substring(CharLit("abc"), IntLit(0)); }, kTavErrSubstring, std::nullopt},
      {"substring start -1", [] { return Substring(CharLit("abc"), IntLit(-1)); }, kTavErrSubstring, std::nullopt},
      {"substring length -1", [] { return Substring(CharLit("abc"), IntLit(1), IntLit(-1)); }, kTavErrSubstring,
       std::nullopt},
      {"substring NULL start", [] { return Substring(CharLit("abc"), NullLit()); }, 0, std::nullopt},
      {"upper", [] { return Upper(CharLit("aBc1")); }, 0, u"ABC1"},
      {"trim blanks", [] { return Trim(2, nullptr, CharLit("  ab  ")); }, 0, u"ab"},
      {"trim leading x", [] { return Trim(0, CharLit("x"), CharLit("xxaxx")); }, 0, u"axx"},
      {"trim trailing x", [] { return Trim(1, CharLit("x"), CharLit("xxaxx")); }, 0, u"xxa"},
      {"trim both x", [] { return Trim(2, CharLit("x"), CharLit("xxx")); }, 0, u""},
      {"trim two characters", [] { return Trim(2, CharLit("ab"), CharLit("abc")); }, kTavCharTrimError,
       std::nullopt},
      {"trim NULL character", [] { return Trim(2, NullLit(), CharLit("abc")); }, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    Node tree = c.make();
    Result r = Compiled(*tree);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
}

// The operand's class is checked while compiling, so the mismatch shows up without an evaluation.
TEST(StrFn, UpperOfAnIntegerFailsToCompile) {
  Node tree = Upper(IntLit(1));
  EXPECT_EQ(Compiled(*tree).code, kTavErrDataTypesMismatch);
}

// An omitted trim character prints as a quoted blank, and the direction word is followed directly
// by the quote without a space. CONVERT prints normally even though compiling the same tree
// raises.
TEST(StrFn, PrintsAsWritten) {
  Node sub = Substring(CharLit("ab"), IntLit(1), IntLit(2));
  EXPECT_EQ(tavtest::Printed(*sub), u"SUBSTRING ('ab' FROM 1 FOR 2)");
  Node trim = Trim(0, nullptr, CharLit("ab"));
  EXPECT_EQ(tavtest::Printed(*trim), u"TRIM (LEADING' ' FROM 'ab')");
  auto conv = std::make_unique<CTavNodeConvert>();
  // release() gives up the unique_ptr's ownership, so from here on the operand belongs to the node
  // it is set on.
  conv->SetLeft(CharLit("ab").release());
  conv->SetRight(CharLit("x").release());
  EXPECT_EQ(tavtest::Printed(*conv), u"CONVERT ('ab' USING 'x')");
  EXPECT_EQ(Compiled(*conv).code, kTavErrFeatureNotSupported);
}

// --- Makers and probes of the tests below ---------------------------------------------------

Node VarCharLit(const std::string& text, uint32_t length) {
  // The length is the declared maximum and may exceed the text: "ab" with length 6 still has two
  // characters, so a FOR of 4 reaches past its end.
  auto* v = new CTavChar(length);
  v->SetVarying();
  v->SetString(CTavUcStr(text.c_str()));
  return tavtest::Literal(v);
}
// A text shorter than the length counts as blank-padded: "ab" with length 6 reads as "ab" and four
// blanks, so SUBSTRING from 3 yields those four blanks.
Node FixedCharLit(const std::string& text, uint32_t length) {
  auto* v = new CTavChar(length);
  v->SetString(CTavUcStr(text.c_str()));
  return tavtest::Literal(v);
}
// Gives operands with a fraction, or beyond the 32-bit range of IntLit: "2.9" with precision 2 and
// scale 1 tests truncation, and "10000000000" with precision 11 tests overlong bounds.
Node NumLit(const char* text, uint32_t precision, uint32_t scale) {
  return tavtest::Literal(tavtest::ValueFromText<CTavNumeric>(text, precision, scale));
}
// A bit string from its digits, first digit the most significant bit.
CTavBit* Bits(const std::string& digits, bool varying, uint32_t declared = 0) {
  // A declared length of 0 means "as many bits as there are digits". Passing 8 with "1011" gives a
  // type of length 8 that holds four bits.
  auto* v = new CTavBit(declared ? declared : uint32_t(digits.size()));
  if (varying) v->SetVarying();
  // Rounds the bit count up to whole bytes and adds one, so five digits get two bytes and an empty
  // digit string still gets one byte for data() to point at.
  std::vector<uint8_t> bytes((digits.size() + 7) / 8 + 1, 0);
  // Digit i goes to byte i / 8 under the mask 0x80 >> (i % 8). "10110" sets bits 7, 5 and 4 of the
  // first byte, giving 0xB0.
  for (size_t i = 0; i < digits.size(); ++i)
    if (digits[i] == '1') bytes[i / 8] |= uint8_t(0x80u >> (i % 8));
  // The length handed over is a count of bits, not of bytes.
  v->SetBinary(bytes.data(), int32_t(digits.size()), nullptr);
  return v;
}
Node BitLit(const std::string& digits, bool varying) { return tavtest::Literal(Bits(digits, varying)); }
Node Lower(Node s) { return tavtest::Unary<CTavNodeLower>(std::move(s)); }
// Builds a two-operand node of the form "left USING right" and takes over both operands. T needs
// SetLeft and SetRight, as CTavNodeConvert and CTavNodeTranslate have.
template <class T>
Node Using(Node source, Node name) {
  auto node = std::make_unique<T>();
  node->SetLeft(source.release());
  node->SetRight(name.release());
  return node;
}

// Bit values are tried first because their digits come from GetBin, while other values go through
// GetString. A null pointer and an SQL NULL both give nullopt, so callers that care about the
// difference must check the pointer themselves.
std::optional<std::u16string> TextOf(const CTavValue* v) {
  if (!v || v->IsNull()) return std::nullopt;
  if (const auto* bits = dynamic_cast<const CTavBit*>(v)) {
    CTavUcStr out;
    bits->GetBin(&out);
    return tavtest::Str(out);
  }
  CTavUcStr out;
  v->GetString(&out);
  return tavtest::Str(out);
}

// What compiling a tree (and, for a tree that did not fold, one
// evaluation) gave: the code raised, the value, every condition posted.
struct Outcome {
  TavConditionCode code = 0;
  // Stays empty when something was raised and also when the result is NULL.
  std::optional<std::u16string> text;
  // Filled even when a condition was raised, in the order the area reports them.
  std::vector<TavConditionCode> posted;
  // True when compile itself returned a literal node, so that no evaluation took place.
  bool folded = false;
  bool varying = false;
};

// Compile and evaluation run inside one probe, so code does not tell which of the two raised. The
// tests that need to know the stage drive the nodes by hand instead.
Outcome Evaluated(CTavNode& tree) {
  tavtest::CurrentArea area;
  tavtest::TestStatement st;
  CTavCompileContext cc;
  CTavColDsc column;
  Node exec;
  Outcome r;
  r.code = RaisedBy([&] {
    exec.reset(tree.CompileValue(&column, st.Context(), &cc));
    // A literal already holds its value, so the evaluation is skipped for a folded tree. Other
    // nodes have to be evaluated once before Value() can be read for a result.
    if (exec && exec->Kind() != kTavKindLiteral) exec->Evaluate(st.Context());
  });
  // The posted conditions are collected before the early return, since the failing cases compare
  // them too.
  for (int32_t i = 0; i < area.area.Count(); ++i) r.posted.push_back(area.area.Code(i));
  // If Evaluate raised, exec is set but its value is no result of this run, so text, folded and
  // varying keep their defaults.
  if (r.code || !exec) return r;
  r.folded = exec->Kind() == kTavKindLiteral;
  r.text = TextOf(exec->Value());
  r.varying = exec->Value() && (exec->Value()->TypeCode() == kTavTypeVarchar ||
                                exec->Value()->TypeCode() == kTavTypeBitVarying);
  return r;
}

const std::vector<TavConditionCode> kNothingPosted;
const std::vector<TavConditionCode> kTruncationPosted = {kTavStringTruncation};

// An operand that is not a literal: its compiled copies read the value in
// the shared slot, so a test can change it between evaluations. It counts
// compiles and binds, and can declare no type, fail to compile or print,
// or set the compile context's outer-reference word as a column does.
struct Slot {
  // Owned by the slot. Evaluate hands out the bare pointer, so resetting this ends the life of a
  // value returned earlier.
  std::unique_ptr<CTavValue> value;
  // When false, compile leaves the column without a type, which makes the parent supply one
  // through Bind.
  bool typed = true;
  bool failCompile = false;
  bool failPrint = false;
  int32_t correlated = -1;  // -1: leaves cc->mCorrelated alone
  int compiles = 0;
  int binds = 0;
  // A copy of the type last passed to Bind, null as long as Bind has not run or was given no type.
  std::unique_ptr<CTavValue> bound;
  // -1 shows that Bind has not run, which keeps it distinct from a bound nullability of 0 or 1.
  int32_t boundNullable = -1;
};

// Parse node, clones and compiled copies all hold the same Slot pointer and own nothing. The slot
// therefore has to outlive them, and its counters and recorded type can still be read after the
// nodes are gone.
class CVar : public CTavNode {
 public:
  explicit CVar(Slot* slot) : mSlot(slot) {}
  CVar* Clone() const override { return new CVar(mSlot); }
  int Print(CTavUcStr& out) override {
    // Raises before appending, so text found in out at that moment was written by the parent or
    // was there beforehand.
    if (mSlot->failPrint) return TavThrow(0xA00C, 0, nullptr);
    out.Append("v");
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext* cc) override {
    // Counted ahead of the failure check, so an attempt that fails is counted as well.
    ++mSlot->compiles;
    // The comma drops TavThrow's own result and makes the return value a null node, matching the
    // pointer return type.
    if (mSlot->failCompile) return TavThrow(0xA00C, 0, nullptr), nullptr;
    // A value of 0 is written too, and wipes out a 1 left in the same context by an operand
    // compiled earlier. The correlation test depends on this. cc may be null, hence the check.
    if (mSlot->correlated >= 0 && cc) cc->mCorrelated = mSlot->correlated;
    // Clearing first makes sure an untyped slot really reports no type, instead of leaving
    // whatever the caller's descriptor held.
    column->Clear();
    if (mSlot->typed && mSlot->value) column->SetType(mSlot->value.get());
    column->SetNullable(1);
    return new CVar(mSlot);
  }
  int Bind(const CTavValue* type, int32_t nullable, int32_t) override {
    ++mSlot->binds;
    // Keeps a clone, so the tests can inspect the type after the node that passed it has been
    // destroyed.
    mSlot->bound.reset(type ? static_cast<CTavValue*>(type->Clone()) : nullptr);
    mSlot->boundNullable = nullable;
    return 1;
  }
  // Returns the slot's current value without copying it. A test that resets the value between two
  // calls changes what the parent sees without compiling again.
  CTavValue* Evaluate(CTavExecContext*) override { return mSlot->value.get(); }

 private:
  Slot* mSlot;
};

Node Var(Slot& slot) { return std::make_unique<CVar>(&slot); }
// Returns a bare value for slots, table rows and parameters, where CharLit and its variants wrap
// one in a literal node. The caller owns the result.
CTavValue* CharValue(const char* text, uint32_t length, bool varying) {
  auto* v = new CTavChar(length);
  if (varying) v->SetVarying();
  v->SetString(CTavUcStr(text));
  return v;
}
CTavValue* IntValue(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}

// --- SUBSTRING --------------------------------------------------------------------------------

TEST(StrFn, SubstringTruncatesBoundsAndWarnsOnlyWhenForReachesPastTheEnd) {
  // Whether a truncation is expected follows from start + FOR - 1 against the source length. In
  // "abc", 2 FOR 2 ends at 3 and is silent, 2 FOR 5 ends at 6 and warns, and 5 FOR 2 also ends at
  // 6 and warns although the result is empty. 1 FOR 0 ends at 0, and without FOR there is nothing
  // to exceed.
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
    std::optional<std::u16string> expected;
    // Compared as a whole, so an extra or repeated condition fails the case as well as a missing
    // one.
    std::vector<TavConditionCode> posted;
  } const cases[] = {
      // CTavChar::Substring would warn here: the slice ends on the last character.
      {"slice ending on the last character", [] { return Substring(CharLit("abc"), IntLit(2), IntLit(2)); }, 0,
       u"bc", kNothingPosted},
      {"one character at the end", [] { return Substring(CharLit("abc"), IntLit(3), IntLit(1)); }, 0, u"c",
       kNothingPosted},
      {"FOR past the end", [] { return Substring(CharLit("abc"), IntLit(2), IntLit(5)); }, 0, u"bc",
       kTruncationPosted},
      {"no FOR runs to the end silently", [] { return Substring(CharLit("abcdef"), IntLit(2)); }, 0, u"bcdef",
       kNothingPosted},
      {"start beyond the end with FOR", [] { return Substring(CharLit("abc"), IntLit(5), IntLit(2)); }, 0, u"",
       kTruncationPosted},
      {"start beyond the end without FOR", [] { return Substring(CharLit("abc"), IntLit(9)); }, 0, u"",
       kNothingPosted},
      {"length 0", [] { return Substring(CharLit("abc"), IntLit(1), IntLit(0)); }, 0, u"", kNothingPosted},
      {"padding of a fixed value is part of it",
       [] { return Substring(FixedCharLit("ab", 6), IntLit(1), IntLit(4)); }, 0, u"ab  ", kNothingPosted},
      {"fixed value to its padded end", [] { return Substring(FixedCharLit("ab", 6), IntLit(3)); }, 0, u"    ",
       kNothingPosted},
      {"varying value has no padding", [] { return Substring(VarCharLit("ab", 6), IntLit(1), IntLit(4)); }, 0,
       u"ab", kTruncationPosted},
      {"2.9 FOR 2.9 truncates both", [] { return Substring(CharLit("abcdef"), NumLit("2.9", 2, 1), NumLit("2.9", 2, 1)); },
       0, u"bc", kNothingPosted},
      {"FOR 0.9 truncates to 0", [] { return Substring(CharLit("abcdef"), IntLit(1), NumLit("0.9", 2, 1)); }, 0,
       u"", kNothingPosted},
      {"overlong FOR", [] { return Substring(CharLit("abcdef"), IntLit(2), NumLit("10000000000", 11, 0)); }, 0,
       u"bcdef", kTruncationPosted},
      {"overlong start", [] { return Substring(CharLit("abcdef"), NumLit("10000000000", 11, 0)); }, 0, u"",
       kNothingPosted},
      {"start 0.5 truncates below 1", [] { return Substring(CharLit("abc"), NumLit("0.5", 2, 1)); },
       kTavErrSubstring, std::nullopt, kNothingPosted},
      {"start 0", [] { return Substring(CharLit("abc"), IntLit(0), IntLit(1)); }, kTavErrSubstring, std::nullopt,
       kNothingPosted},
      {"start -1", [] { return Substring(CharLit("abc"), IntLit(-1)); }, kTavErrSubstring, std::nullopt,
       kNothingPosted},
      {"FOR -1", [] { return Substring(CharLit("abc"), IntLit(1), IntLit(-1)); }, kTavErrSubstring, std::nullopt,
       kNothingPosted},
      {"FOR -0.5", [] { return Substring(CharLit("abc"), IntLit(1), NumLit("-0.5", 2, 1)); }, kTavErrSubstring,
       std::nullopt, kNothingPosted},
      {"NULL source", [] { return Substring(NullLit(), IntLit(0)); }, 0, std::nullopt, kNothingPosted},
      {"NULL start", [] { return Substring(CharLit("abc"), NullLit(), IntLit(-1)); }, 0, std::nullopt,
       kNothingPosted},
      {"NULL FOR", [] { return Substring(CharLit("abc"), IntLit(0), NullLit()); }, 0, std::nullopt,
       kNothingPosted},
  };
  // Two orders matter in these cases. The sign of FOR counts before truncation: -0.5 raises
  // although it would truncate to 0, while 0.9 becomes 0 and gives an empty text. NULL goes ahead
  // of the range checks: a NULL source with start 0, or a NULL start with FOR -1, yields NULL and
  // raises nothing.
  for (const auto& c : cases) {
    Node tree = c.make();
    Outcome r = Evaluated(*tree);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
    // The substring error is expected to leave the area empty, unlike the trim error, which is
    // posted as well as raised.
    EXPECT_EQ(r.posted, c.posted) << c.name;
    // Literal operands fold; NULL is not a literal.
    if (!r.code && r.text) {
      EXPECT_TRUE(r.folded) << c.name;
    }
    // A character result is varying even when the source is fixed, as in the FixedCharLit rows.
    // Rows that raise or give NULL have no text and are left out.
    if (r.text) {
      EXPECT_TRUE(r.varying) << c.name;
    }
  }
}

TEST(StrFn, BitSubstringCutsBitsAndPostsNothing) {
  {
    // Checks the round trip through Bits and TextOf first. If the digit order were wrong in either
    // helper, the failures below would say nothing about SUBSTRING.
    std::unique_ptr<CTavBit> probe(Bits("10110", false));
    EXPECT_EQ(TextOf(probe.get()), std::optional<std::u16string>(u"10110"));
  }
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
    std::optional<std::u16string> expected;
    // Looked at just for rows that do not raise; in the others it is a placeholder.
    bool varying;
  } const cases[] = {
      {"from 2 for 3", [] { return Substring(BitLit("10110", false), IntLit(2), IntLit(3)); }, 0, u"011", false},
      {"to the end", [] { return Substring(BitLit("10110", true), IntLit(4)); }, 0, u"10", false},
      {"FOR past the end", [] { return Substring(BitLit("10110", false), IntLit(2), IntLit(10)); }, 0, u"0110",
       false},
      {"start beyond the end", [] { return Substring(BitLit("101", true), IntLit(7), IntLit(2)); }, 0, u"", false},
      {"start 2.9", [] { return Substring(BitLit("10110", false), NumLit("2.9", 2, 1), IntLit(2)); }, 0, u"01",
       false},
      {"start 0.5", [] { return Substring(BitLit("10110", false), NumLit("0.5", 2, 1)); }, kTavErrSubstring,
       std::nullopt, false},
      {"FOR -1", [] { return Substring(BitLit("10110", false), IntLit(1), IntLit(-1)); }, kTavErrSubstring,
       std::nullopt, false},
  };
  // A bit source is cut silently: from 2 for 10 on 10110 yields the remaining bits 0110 and posts
  // nothing, where a character source would post a truncation. Fractions behave as for characters,
  // so start 2.9 counts as 2 and start 0.5 raises.
  for (const auto& c : cases) {
    Node tree = c.make();
    Outcome r = Evaluated(*tree);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
    EXPECT_EQ(r.posted, kNothingPosted) << c.name;
    // A bit source keeps its type, and a bit literal is BIT(n): fixed stays
    // fixed (a BIT VARYING column stays varying, see StrFnColumns).
    if (!r.code) {
      EXPECT_EQ(r.varying, c.varying) << c.name;
    }
  }
}

// The class check at compile needs a declared type. With an untyped source there is none to
// reject, so the wrong class comes to light when the value is read.
TEST(StrFn, SubstringOfASourceNeitherCharacterNorBitAtEvaluationRaises22011) {
  // An untyped source bound as CHARACTER VARYING(256) that yields a number.
  Slot source;
  // The value is an integer, but the slot does not tell compile about it.
  source.typed = false;
  source.value.reset(IntValue(5));
  Node tree = Substring(Var(source), IntLit(1));
  Outcome r = Evaluated(*tree);
  EXPECT_EQ(r.code, kTavErrSubstring);
  // Evaluated has already destroyed its nodes here, but the recorded type lives in the slot. The
  // fatal check guards the dereferences that follow.
  ASSERT_NE(source.bound, nullptr);
  EXPECT_EQ(source.bound->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(source.bound->Length(), 256);
  EXPECT_EQ(source.boundNullable, 1);
}

// --- UPPER, LOWER, TRIM -----------------------------------------------------------------------

TEST(StrFn, CaseMappingAndTrimOfLiterals) {
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
    std::optional<std::u16string> expected;
  } const cases[] = {
      {"upper keeps the length", [] { return Upper(FixedCharLit("aBc1", 6)); }, 0, u"ABC1  "},
      {"lower", [] { return Lower(CharLit("aBC1-x")); }, 0, u"abc1-x"},
      {"upper of NULL", [] { return Upper(NullLit()); }, 0, std::nullopt},
      {"lower of NULL", [] { return Lower(NullLit()); }, 0, std::nullopt},
      {"trim of NULL", [] { return Trim(2, nullptr, NullLit()); }, 0, std::nullopt},
      {"trim character of NULL source", [] { return Trim(2, CharLit("ab"), NullLit()); }, 0, std::nullopt},
      {"leading blanks", [] { return Trim(0, nullptr, CharLit("  ab  ")); }, 0, u"ab  "},
      {"trailing blanks", [] { return Trim(1, nullptr, CharLit("  ab  ")); }, 0, u"  ab"},
      {"code outside 0-2 trims both", [] { return Trim(7, nullptr, CharLit("  ab  ")); }, 0, u"ab"},
      {"blank trim character written", [] { return Trim(2, CharLit(" "), CharLit(" a b ")); }, 0, u"a b"},
      {"fixed source trims its padding", [] { return Trim(1, nullptr, FixedCharLit("ab", 5)); }, 0, u"ab"},
      {"both x leaves inner x", [] { return Trim(2, CharLit("x"), CharLit("xaxbx")); }, 0, u"axb"},
      {"only blanks", [] { return Trim(2, nullptr, CharLit("    ")); }, 0, u""},
      {"empty source", [] { return Trim(0, CharLit("x"), VarCharLit("", 4)); }, 0, u""},
      {"trim character of two", [] { return Trim(0, CharLit("xx"), CharLit("xxa")); }, kTavCharTrimError,
       std::nullopt},
      {"empty varying trim character", [] { return Trim(1, VarCharLit("", 1), CharLit("a")); }, kTavCharTrimError,
       std::nullopt},
  };
  // The trim character must have exactly one character, counted in the value and not in its
  // declaration: the empty varying value declared with length 1 raises just as "xx" does. A NULL
  // source wins over this check, so a trim character of "ab" with a NULL source gives NULL. A
  // direction code such as 7 trims both ends.
  for (const auto& c : cases) {
    Node tree = c.make();
    Outcome r = Evaluated(*tree);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.expected) << c.name;
    if (c.code == kTavCharTrimError) {
      // The trim operation posts its record before it raises.
      EXPECT_EQ(r.posted, std::vector<TavConditionCode>{kTavCharTrimError}) << c.name;
    } else {
      EXPECT_EQ(r.posted, kNothingPosted) << c.name;
    }
  }
}

// Works on one compiled node over several evaluations, changing the slots in between, to show what
// a failing evaluation leaves behind.
TEST(StrFn, FailedTrimKeepsTheValueOfTheLastEvaluation) {
  Slot source, trimChar;
  source.value.reset(CharValue("xxabxx", 10, true));
  trimChar.value.reset(CharValue("x", 1, false));
  Node tree = Trim(2, Var(trimChar), Var(source));
  tavtest::CurrentArea area;
  tavtest::TestStatement st;
  CTavCompileContext cc;
  CTavColDsc column;
  Node exec(tree->CompileValue(&column, st.Context(), &cc));
  ASSERT_NE(exec, nullptr);
  // The rest of the test relies on re-evaluation. A folded literal would keep its first value and
  // ignore the changed slots.
  ASSERT_NE(exec->Kind(), kTavKindLiteral);
  EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::optional<std::u16string>(u"ab"));
  // The compiled node reads through the slot, so it sees the two-character value at the next
  // Evaluate without a new compile.
  trimChar.value.reset(CharValue("xy", 2, false));
  EXPECT_EQ(RaisedBy([&] { exec->Evaluate(st.Context()); }), kTavCharTrimError);
  // The result from before the failure is still there: the bad trim character neither clears it
  // nor leaves a partly trimmed text.
  EXPECT_EQ(TextOf(exec->Value()), std::optional<std::u16string>(u"ab"));
  // A NULL trim character gives NULL; a NULL source does not evaluate it.
  trimChar.value.reset(new CTavChar(1));
  EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::nullopt);
  // A CTavChar that was given no string counts as NULL. The source is made NULL before the trim
  // character gets its wrong class, so the next evaluation tests the two together.
  source.value.reset(new CTavChar(3));
  trimChar.value.reset(IntValue(1));  // would be 37007 if it were looked at
  // Two checks in one: the inner one expects a NULL result, the outer one that nothing was raised
  // on the way.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::nullopt); }), 0u);
}

// --- Table columns -----------------------------------------------------------------------------

std::vector<std::vector<std::optional<std::u16string>>> FetchTexts(CTavNode& node, int32_t width,
                                                                  CTavExecContext* ec) {
  // Opens the node, fetches until Fetch reports no more rows, then closes it. The result has one
  // vector per row, with nullopt for NULL.
  std::vector<std::vector<std::optional<std::u16string>>> rows;
  node.Open(ec);
  CTavPtrArray buffer(width);
  while (node.Fetch(ec, &buffer)) {
    std::vector<std::optional<std::u16string>> row;
    // The texts are copied out right away, so the collected rows do not depend on what the next
    // Fetch does with the pointers in the buffer.
    for (int32_t i = 0; i < width; ++i) row.push_back(TextOf(static_cast<CTavValue*>(buffer.Get(i))));
    rows.push_back(row);
  }
  node.Close(ec);
  return rows;
}

// T (F CHARACTER(10), V CHARACTER VARYING(12), N INTEGER, B BIT VARYING(8), C CHARACTER(10)):
// one row of values and one of NULLs.
void FillTable(TavMemFixture& fixture) {
  TavMemTableData& table = fixture.Dbms().CreateTable("T");
  // These values serve as type descriptions for AddColumn. They hold no text, and the row values
  // are built separately below.
  CTavChar fixed(10), varying(12), trimChar(10);
  varying.SetVarying();
  CTavBit bitType(8);
  bitType.SetVarying();
  table.AddColumn("F", fixed).AddColumn("V", varying).AddColumn("N", CTavInteger()).AddColumn("B", bitType);
  table.AddColumn("C", trimChar);
  std::unique_ptr<CTavValue> f(CharValue("ab", 10, false)), v(CharValue(" xYz ", 12, true)), n(IntValue(3)),
      b(Bits("1011", true, 8)), c(CharValue("x", 10, false));
  // The order has to match the AddColumn calls: F, V, N, B, C.
  table.AddRow({f.get(), v.get(), n.get(), b.get(), c.get()});
  table.AddRow({nullptr, nullptr, nullptr, nullptr, nullptr});
}


// Runs eight expressions through a compiled query, checking the described columns first and then
// the fetched rows. Expressions, descriptions and expected values correspond by index, so adding
// one means extending all three lists and the counts of 8.
TEST(StrFnColumns, FunctionsOfColumnsDescribeAndEvaluateEachRow) {
  TavMemFixture fixture;
  FillTable(fixture);
  std::vector<Node> e;
  e.push_back(Substring(tavtest::Col("F"), IntLit(2), IntLit(3)));
  e.push_back(Substring(tavtest::Col("V"), IntLit(2)));
  e.push_back(Upper(tavtest::Col("F")));
  e.push_back(Lower(tavtest::Col("V")));
  e.push_back(Trim(2, nullptr, tavtest::Col("V")));
  // Nests one function in another, so TRIM's source is the computed result of LOWER and not a
  // column.
  e.push_back(Trim(0, CharLit(" "), Lower(tavtest::Col("V"))));
  e.push_back(Substring(tavtest::Col("B"), IntLit(2), IntLit(2)));
  // Here the column is the start and the source is a literal. One operand that is not a literal is
  // enough to prevent folding, and the result still becomes NULL in the NULL row.
  e.push_back(Substring(CharLit("abcdef"), tavtest::Col("N"), IntLit(2)));
  Node query = tavtest::SelectFrom("T", std::move(e));
  tavtest::CompiledQuery compiled(*static_cast<CTavNodeQuerySpec*>(query.get()), fixture);
  ASSERT_EQ(compiled.Code(), 0u);
  ASSERT_EQ(compiled.ColumnCount(), 8);
  // The described length comes from the source and is not reduced by FOR: SUBSTRING of F for 3
  // stays at 10, and the one on "abcdef" has 6. Character SUBSTRING and TRIM are described as
  // varying, while UPPER keeps the fixed type of F.
  struct Described {
    const char* name;
    int32_t type;
    int32_t length;
  } const described[] = {
      {"SUBSTRING", kTavTypeVarchar, 10}, {"SUBSTRING", kTavTypeVarchar, 12}, {"UPPER", kTavTypeChar, 10},
      {"LOWER", kTavTypeVarchar, 12},     {"TRIM", kTavTypeVarchar, 12},      {"TRIM", kTavTypeVarchar, 12},
      {"SUBSTRING", kTavTypeBitVarying, 8}, {"SUBSTRING", kTavTypeVarchar, 6},
  };
  // An expression column is named after its function, without the operands. It is nullable here
  // because each expression reads a column that may be NULL.
  for (int32_t i = 0; i < 8; ++i) {
    CTavColDsc& column = compiled.Columns()->At(i);
    ASSERT_NE(column.Type(), nullptr) << i;
    EXPECT_EQ(column.Type()->TypeCode(), described[i].type) << i;
    EXPECT_EQ(column.Type()->Length(), described[i].length) << i;
    EXPECT_EQ(tavtest::Str(column.Name().Name()), tavtest::Str(CTavUcStr(described[i].name))) << i;
    EXPECT_EQ(column.Nullable(), 1) << i;
  }
  tavtest::CurrentArea area;
  const auto rows = FetchTexts(*compiled.Node(), 8, &fixture.Context());
  ASSERT_EQ(rows.size(), 2u);
  using T = std::optional<std::u16string>;
  // Worked from the first row: F is "ab" and eight blanks, so from 2 for 3 gives "b" and two
  // blanks. V is " xYz ", so from 2 drops the leading blank and keeps the trailing one. B is 1011,
  // so from 2 for 2 gives 01. N is 3, so two characters of "abcdef" from there are "cd".
  const std::vector<T> first = {T(u"b  "), T(u"xYz "), T(u"AB        "), T(u" xyz "),
                                T(u"xYz"), T(u"xyz "),  T(u"01"),         T(u"cd")};
  EXPECT_EQ(rows[0], first);
  // One NULL operand makes the result NULL, and each of the eight expressions has a column
  // operand.
  EXPECT_EQ(rows[1], std::vector<T>(8, std::nullopt));
  EXPECT_EQ(area.area.Count(), 0);
}

TEST(StrFnColumns, ColumnsOfTheWrongClassFailToCompile) {
  // These mismatches are found from the column types alone; no row is fetched. They cover a wrong
  // class in the source, the start, the FOR length and the trim character.
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
  } const cases[] = {
      {"UPPER of INTEGER", [] { return Upper(tavtest::Col("N")); }, kTavErrDataTypesMismatch},
      {"LOWER of BIT", [] { return Lower(tavtest::Col("B")); }, kTavErrDataTypesMismatch},
      {"SUBSTRING of INTEGER", [] { return Substring(tavtest::Col("N"), IntLit(1)); }, kTavErrDataTypesMismatch},
      {"SUBSTRING from a character", [] { return Substring(tavtest::Col("V"), tavtest::Col("F")); },
       kTavErrDataTypesMismatch},
      {"SUBSTRING for a bit", [] { return Substring(tavtest::Col("V"), IntLit(1), tavtest::Col("B")); },
       kTavErrDataTypesMismatch},
      {"TRIM of INTEGER", [] { return Trim(2, nullptr, tavtest::Col("N")); }, kTavErrDataTypesMismatch},
      {"TRIM by an INTEGER", [] { return Trim(2, tavtest::Col("N"), tavtest::Col("V")); },
       kTavErrDataTypesMismatch},
  };
  // Builds a new fixture and table for each case, so a failed compile cannot influence the next
  // one.
  for (const auto& c : cases) {
    TavMemFixture fixture;
    FillTable(fixture);
    std::vector<Node> e;
    e.push_back(c.make());
    Node query = tavtest::SelectFrom("T", std::move(e));
    tavtest::CompiledQuery compiled(*static_cast<CTavNodeQuerySpec*>(query.get()), fixture);
    EXPECT_EQ(compiled.Code(), c.code) << c.name;
  }
}

TEST(StrFnColumns, TrimCharacterLengthIsCheckedOnlyWhenARowIsEvaluated) {
  // C is CHARACTER(10): it compiles, and the first row fails with 22027.
  TavMemFixture fixture;
  FillTable(fixture);
  std::vector<Node> e;
  // C is padded, so its value is "x" followed by nine blanks, ten characters and not one. V in the
  // first row is not NULL, which matters because a NULL source would keep the trim character from
  // being checked.
  e.push_back(Trim(0, tavtest::Col("C"), tavtest::Col("V")));
  Node query = tavtest::SelectFrom("T", std::move(e));
  tavtest::CompiledQuery compiled(*static_cast<CTavNodeQuerySpec*>(query.get()), fixture);
  // Separates the two stages: the compile must succeed, so that the error below can come from
  // fetching alone.
  ASSERT_EQ(compiled.Code(), 0u);
  tavtest::CurrentArea area;
  EXPECT_EQ(RaisedBy([&] { FetchTexts(*compiled.Node(), 1, &fixture.Context()); }), kTavCharTrimError);
}

// --- Dynamic parameters ---------------------------------------------------------------------------

// A diagnostics area with `n` parameter descriptors named "?".
struct ParamArea : tavtest::CurrentArea {
  // The descriptors must exist before a tree with parameters is compiled, since the tests expect
  // compile to write the deduced types into them.
  explicit ParamArea(int32_t n) {
    TavCreateParams(area, n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(area, i)->SetName(tavtest::Ident("?"));
  }
  // Indexes start at 0 here, while tavtest::Param counts from 1: Param(1) is described by Type(0).
  // The result is null until a type has been set, so tests check it before use.
  const CTavValue* Type(int32_t i) { return TavGetParam(area, i)->Value(); }
  // The descriptor's Mode() is where the tests read the nullability that compile recorded.
  int32_t Nullable(int32_t i) { return TavGetParam(area, i)->Mode(); }
};

// Binds `inputs` to the statement's parameters in order and loads them.
void Load(ParamArea& area, CTavExecStmt& statement, const std::vector<CTavValue*>& inputs) {
  // A fatal assertion leaves this helper but not the calling test, which goes on to evaluate. An
  // error reported here therefore explains later ones.
  ASSERT_EQ(statement.Parameters()->Count(), int32_t(inputs.size()));
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Binding comes before LoadValue, which has to find the input in the descriptor. The inputs
    // stay owned by the caller and must live until they are unbound.
    ASSERT_EQ(TavGetParam(area.area, int32_t(i))->SetBound(inputs[i]), 1);
    auto* param = static_cast<CTavNodeParam*>(statement.Parameters()->At(int32_t(i)));
    ASSERT_EQ(RaisedBy([&] { param->LoadValue(); }), 0u) << i;
  }
}

// With no operand of known type, the types come from each operand's role: the source becomes
// CHARACTER VARYING of length 256, start and FOR become NUMERIC of precision 4. The result takes
// its type from the source.
TEST(StrFnParams, SubstringParametersAreTypedAsThePartSaysAndEvaluate) {
  tavtest::TestStatement st;
  ParamArea area(3);
  Node tree = Substring(tavtest::Param(1), tavtest::Param(2), tavtest::Param(3));
  CTavColDsc column;
  CTavCompileContext cc;
  Node exec(tree->CompileValue(&column, st.Context(), &cc));
  ASSERT_NE(exec, nullptr);
  ASSERT_NE(area.Type(0), nullptr);
  EXPECT_EQ(area.Type(0)->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(area.Type(0)->Length(), 256);
  for (int32_t i : {1, 2}) {
    ASSERT_NE(area.Type(i), nullptr) << i;
    EXPECT_EQ(area.Type(i)->TypeCode(), kTavTypeNumeric) << i;
    EXPECT_EQ(area.Type(i)->Precision(), 4) << i;
  }
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(area.Nullable(i), 1) << i;
  ASSERT_NE(column.Type(), nullptr);
  EXPECT_EQ(column.Type()->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(column.Type()->Length(), 256);
  // "hello world" has 11 characters, and 7 + 5 - 1 = 11, so the slice ends exactly on the last
  // one. That is why no truncation is expected below.
  std::unique_ptr<CTavValue> text(CharValue("hello world", 20, true)), start(IntValue(7)), length(IntValue(5));
  Load(area, st.Statement(), {text.get(), start.get(), length.get()});
  EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::optional<std::u16string>(u"world"));
  EXPECT_EQ(area.area.Count(), 0);
  // Locals are destroyed in reverse order, so the bound values and exec go before the area and the
  // statement. Unbinding and detaching here keeps descriptors and parameter list from pointing at
  // destroyed objects.
  for (int32_t i = 0; i < 3; ++i) TavGetParam(area.area, i)->SetBound(nullptr);
  st.Statement().Parameters()->DetachAll();
}

// Each block has its own statement and area, so the parameters of the second start again at number
// 1.
TEST(StrFnParams, CaseAndTrimParametersAreTypedAsThePartSays) {
  {
    tavtest::TestStatement st;
    ParamArea area(1);
    Node tree = Upper(tavtest::Param(1));
    CTavColDsc column;
    CTavCompileContext cc;
    Node exec(tree->CompileValue(&column, st.Context(), &cc));
    ASSERT_NE(exec, nullptr);
    ASSERT_NE(area.Type(0), nullptr);
    EXPECT_EQ(area.Type(0)->TypeCode(), kTavTypeChar);
    EXPECT_EQ(area.Type(0)->Length(), 256);
    EXPECT_EQ(column.Type()->TypeCode(), kTavTypeChar);
    EXPECT_EQ(tavtest::Str(column.Name().Name()), u"UPPER");
    std::unique_ptr<CTavValue> text(CharValue("aB", 2, false));
    Load(area, st.Statement(), {text.get()});
    // The fixed CHARACTER(256) parameter holds the text padded.
    EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::optional<std::u16string>(u"AB" + std::u16string(254, u' ')));
    // The bound text is destroyed before the area, so the descriptor must let go of it first.
    TavGetParam(area.area, 0)->SetBound(nullptr);
    st.Statement().Parameters()->DetachAll();
  }
  {
    tavtest::TestStatement st;
    ParamArea area(2);
    // The parameter numbers are swapped against the argument order on purpose: Param(1) is the
    // source and Param(2) the trim character. Descriptor 0 therefore gets the varying type of
    // length 256 and descriptor 1 the fixed type of length 1.
    Node tree = Trim(0, tavtest::Param(2), tavtest::Param(1));
    CTavColDsc column;
    CTavCompileContext cc;
    Node exec(tree->CompileValue(&column, st.Context(), &cc));
    ASSERT_NE(exec, nullptr);
    ASSERT_NE(area.Type(0), nullptr);
    ASSERT_NE(area.Type(1), nullptr);
    EXPECT_EQ(area.Type(0)->TypeCode(), kTavTypeVarchar);
    EXPECT_EQ(area.Type(0)->Length(), 256);
    EXPECT_EQ(area.Type(1)->TypeCode(), kTavTypeChar);
    EXPECT_EQ(area.Type(1)->Length(), 1);
    EXPECT_EQ(column.Type()->TypeCode(), kTavTypeVarchar);
    EXPECT_EQ(column.Type()->Length(), 256);
    std::unique_ptr<CTavValue> text(CharValue("..a..", 5, true)), dot(CharValue(".", 1, false));
    Load(area, st.Statement(), {text.get(), dot.get()});
    EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::optional<std::u16string>(u"a.."));
    // Same order as in the tests above: drop the bound values, then detach the parameters, before
    // the locals go out of scope.
    for (int32_t i = 0; i < 2; ++i) TavGetParam(area.area, i)->SetBound(nullptr);
    st.Statement().Parameters()->DetachAll();
  }
}

// --- Compile failures ---------------------------------------------------------------------------

TEST(StrFn, EachCompileFailureClearsTheDescriptorAndCompilesNoLaterOperand) {
  // Each case puts the failing operand in first and an operand that must not be reached in later.
  // For TRIM the source is first and the trim character is later, which pins that TRIM compiles
  // its source before the character. Cases without a later operand pass its check trivially.
  struct Case {
    const char* name;
    std::function<Node(Slot& first, Slot& later)> make;
    std::function<void(Slot& first)> setup;
    TavConditionCode code;
  } const cases[] = {
      {"substring source INTEGER", [](Slot& a, Slot& b) { return Substring(Var(a), Var(b)); },
       [](Slot& a) { a.value.reset(IntValue(1)); }, kTavErrDataTypesMismatch},
      {"substring start character", [](Slot& a, Slot& b) { return Substring(CharLit("ab"), Var(a), Var(b)); },
       [](Slot& a) { a.value.reset(CharValue("1", 1, false)); }, kTavErrDataTypesMismatch},
      {"substring FOR character", [](Slot& a, Slot&) { return Substring(CharLit("ab"), IntLit(1), Var(a)); },
       [](Slot& a) { a.value.reset(CharValue("1", 1, false)); }, kTavErrDataTypesMismatch},
      {"substring source fails to compile", [](Slot& a, Slot& b) { return Substring(Var(a), Var(b)); },
       [](Slot& a) { a.failCompile = true; }, 0xA00C},
      {"substring without start", [](Slot& a, Slot&) { return Substring(Var(a), nullptr); },
       [](Slot& a) { a.value.reset(CharValue("ab", 2, false)); }, kTavErrFeatureNotSupported},
      {"upper of INTEGER", [](Slot& a, Slot&) { return Upper(Var(a)); }, [](Slot& a) { a.value.reset(IntValue(1)); },
       kTavErrDataTypesMismatch},
      {"lower of INTEGER", [](Slot& a, Slot&) { return Lower(Var(a)); }, [](Slot& a) { a.value.reset(IntValue(1)); },
       kTavErrDataTypesMismatch},
      {"upper without child", [](Slot&, Slot&) { return Upper(nullptr); }, [](Slot&) {},
       kTavErrFeatureNotSupported},
      {"trim source INTEGER", [](Slot& a, Slot& b) { return Trim(2, Var(b), Var(a)); },
       [](Slot& a) { a.value.reset(IntValue(1)); }, kTavErrDataTypesMismatch},
      {"trim character INTEGER", [](Slot& a, Slot&) { return Trim(2, Var(a), CharLit("ab")); },
       [](Slot& a) { a.value.reset(IntValue(1)); }, kTavErrDataTypesMismatch},
      {"trim without source", [](Slot& a, Slot&) { return Trim(2, Var(a), nullptr); },
       [](Slot& a) { a.value.reset(CharValue("x", 1, false)); }, kTavErrFeatureNotSupported},
      {"folded substring start 0", [](Slot&, Slot&) { return Substring(CharLit("abc"), IntLit(0)); }, [](Slot&) {},
       kTavErrSubstring},
      {"folded trim of two characters", [](Slot&, Slot&) { return Trim(2, CharLit("ab"), CharLit("abc")); },
       [](Slot&) {}, kTavCharTrimError},
  };
  for (const auto& c : cases) {
    Slot first, later;
    // An integer is valid as a start or FOR operand, so in the SUBSTRING cases the failure comes
    // from first or from the missing operand.
    later.value.reset(IntValue(1));
    c.setup(first);
    // The nodes keep a pointer to the slots, so these must stay in place until the tree is gone.
    // They are declared before it for that reason.
    Node tree = c.make(first, later);
    tavtest::CurrentArea area;
    tavtest::TestStatement st;
    CTavCompileContext cc;
    // Starts with a name, so that an empty name afterwards shows that the failing compile cleared
    // the descriptor and did not merely leave it alone.
    CTavColDsc column(tavtest::Ident("PREFILLED"));
    CTavNode* exec = nullptr;
    EXPECT_EQ(RaisedBy([&] { exec = tree->CompileValue(&column, st.Context(), &cc); }), c.code) << c.name;
    EXPECT_EQ(exec, nullptr) << c.name;
    EXPECT_EQ(column.Type(), nullptr) << c.name;
    EXPECT_EQ(column.Name().Length(), 0) << c.name;
    EXPECT_EQ(later.compiles, 0) << c.name;
  }
}

// Both trees share one source slot, so a single counter at the end covers both. Compile and
// Evaluate are expected to raise the same condition.
TEST(StrFn, ConvertAndTranslateArePrintOnly) {
  Slot source;
  source.value.reset(CharValue("ab", 2, false));
  std::vector<Node> trees;
  trees.push_back(Using<CTavNodeConvert>(Var(source), CharLit("c")));
  trees.push_back(Using<CTavNodeTranslate>(Var(source), CharLit("t")));
  for (auto& tree : trees) {
    tavtest::TestStatement st;
    CTavCompileContext cc;
    CTavColDsc column;
    EXPECT_EQ(RaisedBy([&] { tree->CompileValue(&column, st.Context(), &cc); }), kTavErrFeatureNotSupported)
        << tree->Kind();
    EXPECT_EQ(RaisedBy([&] { tree->Evaluate(st.Context()); }), kTavErrFeatureNotSupported) << tree->Kind();
  }
  // The operands are not even looked at.
  EXPECT_EQ(source.compiles, 0);
}

TEST(StrFn, OuterReferenceInAnyOperandMarksTheCompileCorrelated) {
  // The first operand is an outer reference, the second a local one that
  // sets the word back to 0 in the context it is handed.
  auto make = [](Slot& outer, Slot& local) {
    std::vector<std::pair<const char*, Node>> trees;
    trees.emplace_back("SUBSTRING", Substring(Var(outer), Var(local)));
    trees.emplace_back("TRIM", Trim(2, Var(local), Var(outer)));
    auto position = std::make_unique<CTavNodePosition>();
    position->SetLeft(Var(outer).release());
    position->SetRight(Var(local).release());
    trees.emplace_back("POSITION", std::move(position));
    return trees;
  };
  Slot outer, local;
  outer.value.reset(CharValue("ab", 2, false));
  outer.correlated = 1;
  local.correlated = 0;
  // The trees can be built before local has a value, because a CVar looks into its slot when it is
  // compiled and not when it is made.
  auto trees = make(outer, local);
  for (auto& entry : trees) {
    const auto& name = entry.first;
    auto& tree = entry.second;
    // SUBSTRING needs a number as its start, the other two a character operand. The value must be
    // set before compile, which takes the operand's type from it.
    local.value.reset(std::string(name) == "SUBSTRING" ? IntValue(1) : CharValue("a", 1, false));
    tavtest::TestStatement st;
    CTavCompileContext cc;
    CTavColDsc column;
    Node exec;
    ASSERT_EQ(RaisedBy([&] { exec.reset(tree->CompileValue(&column, st.Context(), &cc)); }), 0u) << name;
    // The local operand writes 0 after the outer one wrote 1, so a parent that passed one context
    // along without merging would end with 0. The context is new for each tree, so a 1 cannot be
    // left over from the previous one.
    EXPECT_EQ(cc.mCorrelated, 1) << name;
  }
}

// --- Prints and clones ---------------------------------------------------------------------------

TEST(StrFn, EveryFunctionPrintsItsFragments) {
  struct Case {
    const char* name;
    std::function<Node()> make;
    std::u16string printed;
  } const cases[] = {
      {"substring without FOR", [] { return Substring(CharLit("ab"), IntLit(2)); }, u"SUBSTRING ('ab' FROM 2)"},
      {"upper", [] { return Upper(CharLit("ab")); }, u"UPPER ('ab')"},
      {"lower", [] { return Lower(CharLit("ab")); }, u"LOWER ('ab')"},
      {"trim trailing x", [] { return Trim(1, CharLit("x"), CharLit("ab")); }, u"TRIM (TRAILING'x' FROM 'ab')"},
      {"trim both", [] { return Trim(2, nullptr, CharLit("ab")); }, u"TRIM (BOTH' ' FROM 'ab')"},
      {"trim code outside 0-2", [] { return Trim(5, nullptr, CharLit("ab")); }, u"TRIM (' ' FROM 'ab')"},
      {"translate", [] { return Using<CTavNodeTranslate>(CharLit("ab"), CharLit("t")); },
       u"TRANSLATE ('ab' USING 't')"},
      {"convert", [] { return Using<CTavNodeConvert>(CharLit("ab"), CharLit("c")); }, u"CONVERT ('ab' USING 'c')"},
  };
  // A trim code outside 0 to 2 prints no direction word, although it trims both ends when
  // evaluated. The blank trim character is printed even where none was given.
  for (const auto& c : cases) {
    Node tree = c.make();
    EXPECT_EQ(tavtest::Printed(*tree), c.printed) << c.name;
  }
}

TEST(StrFn, FailedPrintEmptiesTheTextAndRaisesAgain) {
  Slot failing;
  failing.failPrint = true;
  std::vector<Node> trees;
  // The failing operand comes last here, so the function name and the first operands have already
  // been printed when it raises. The other trees fail at earlier positions.
  trees.push_back(Substring(CharLit("ab"), IntLit(1), Var(failing)));
  trees.push_back(Upper(Var(failing)));
  trees.push_back(Trim(0, Var(failing), CharLit("ab")));
  trees.push_back(Using<CTavNodeConvert>(CharLit("ab"), Var(failing)));
  trees.push_back(Using<CTavNodeTranslate>(Var(failing), CharLit("t")));
  for (auto& tree : trees) {
    // The text the caller already had is expected to go as well, so a failed print leaves an empty
    // string and not the earlier content.
    CTavUcStr out("kept");
    EXPECT_EQ(RaisedBy([&] { tree->Print(out); }), 0xA00Cu) << tree->Kind();
    EXPECT_EQ(out.Length(), 0) << tree->Kind();
  }
}

TEST(StrFn, KindsAndClonesAreIndependentOfTheOriginal) {
  // Pairs each tree with the kind it must report. The trees are moved in and destroyed one by one
  // in the loop below.
  std::vector<std::pair<int32_t, Node>> trees;
  trees.emplace_back(kTavKindSubstring, Substring(CharLit("abcdef"), IntLit(2), IntLit(3)));
  trees.emplace_back(kTavKindUpper, Upper(CharLit("ab")));
  trees.emplace_back(kTavKindLower, Lower(CharLit("AB")));
  trees.emplace_back(kTavKindConvert, Using<CTavNodeConvert>(CharLit("ab"), CharLit("c")));
  trees.emplace_back(kTavKindTranslate, Using<CTavNodeTranslate>(CharLit("ab"), CharLit("t")));
  trees.emplace_back(kTavKindTrim, Trim(1, CharLit("x"), CharLit("xaxx")));
  // Pins the numeric values at both ends of the range, so renumbering the kinds fails here even if
  // the names still agree.
  EXPECT_EQ(kTavKindSubstring, 90);
  EXPECT_EQ(kTavKindTrim, 95);
  for (auto& [kind, tree] : trees) {
    EXPECT_EQ(tree->Kind(), kind);
    // Taken before the original is destroyed, as it is the reference the clone's print is compared
    // with.
    const std::u16string printed = tavtest::Printed(*tree);
    Node clone(static_cast<CTavNode*>(tree->Clone()));
    tree.reset();  // the clone owns copies of everything
    EXPECT_EQ(clone->Kind(), kind);
    EXPECT_EQ(tavtest::Printed(*clone), printed);
    EXPECT_EQ(clone->Value(), nullptr);
  }
  // A cloned TRIM keeps its code; a cloned SUBSTRING its FOR node.
  Node trim = Trim(0, CharLit("x"), CharLit("xaxx"));
  Node trimClone(static_cast<CTavNode*>(trim->Clone()));
  EXPECT_EQ(static_cast<CTavNodeTrim*>(trimClone.get())->Spec(), 0);
  // Compiling the clone shows that its operands work too: trimming leading x from "xaxx" leaves
  // "axx", while a clone that lost its code and trimmed both ends would give "a".
  EXPECT_EQ(Evaluated(*trimClone).text, std::optional<std::u16string>(u"axx"));
  Node sub = Substring(CharLit("abcdef"), IntLit(2), IntLit(3));
  Node subClone(static_cast<CTavNode*>(sub->Clone()));
  ASSERT_NE(static_cast<CTavNodeSubstring*>(subClone.get())->Length(), nullptr);
  // Different addresses show that the FOR node was copied and is not shared, which would otherwise
  // have two owners.
  EXPECT_NE(static_cast<CTavNodeSubstring*>(subClone.get())->Length(),
            static_cast<CTavNodeSubstring*>(sub.get())->Length());
  // An executable node's clone is a parse node: no value object, and
  // evaluating it is not supported.
  Slot source;
  source.value.reset(CharValue("abc", 3, false));
  // The slot operand prevents folding, so compile yields an executable SUBSTRING node instead of a
  // literal.
  Node tree = Substring(Var(source), IntLit(2));
  tavtest::TestStatement st;
  CTavCompileContext cc;
  CTavColDsc column;
  Node exec(tree->CompileValue(&column, st.Context(), &cc));
  ASSERT_NE(exec, nullptr);
  ASSERT_NE(exec->Value(), nullptr);
  Node execClone(static_cast<CTavNode*>(exec->Clone()));
  EXPECT_EQ(execClone->Value(), nullptr);
  EXPECT_EQ(RaisedBy([&] { execClone->Evaluate(st.Context()); }), kTavErrFeatureNotSupported);
  // The original still evaluates after its clone was made and failed: "abc" from 2 gives "bc".
  EXPECT_EQ(TextOf(exec->Evaluate(st.Context())), std::optional<std::u16string>(u"bc"));
}

}  // namespace
