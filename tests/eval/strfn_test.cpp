// Tests of SUBSTRING, UPPER, LOWER and TRIM on literal operands (folded at
// compile), their conditions, and the prints of every string function.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tav/sql/eval/strfn.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using Node = std::unique_ptr<CTavNode>;

Node CharLit(const std::string& text) {
  auto* v = new CTavChar(uint32_t(text.size()));
  v->SetString(CTavUcStr(text.c_str()));
  return tavtest::Literal(v);
}
Node IntLit(int32_t n) { return tavtest::Int(n); }
Node NullLit() { return std::make_unique<CTavNodeNull>(); }

Node Substring(Node s, Node start, Node length = nullptr) {
  auto node = std::make_unique<CTavNodeSubstring>();
  node->SetLeft(s.release());
  node->SetRight(start.release());
  node->SetLength(length.release());
  return node;
}
Node Trim(int32_t spec, Node trimChar, Node s) {
  auto node = std::make_unique<CTavNodeTrim>();
  node->SetSpec(spec);
  node->SetLeft(s.release());
  node->SetRight(trimChar.release());
  return node;
}
Node Upper(Node s) {
  auto node = std::make_unique<CTavNodeUpper>();
  node->SetChild(s.release());
  return node;
}

struct Result {
  TavConditionCode code = 0;
  std::optional<std::u16string> text;
};

Result Compiled(CTavNode& tree) {
  tavtest::CurrentArea area;
  tavtest::TestStatement st;
  CTavCompileContext cc;
  CTavColDsc column;
  Node exec;
  Result r;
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

TEST(StrFn, UpperOfAnIntegerFailsToCompile) {
  Node tree = Upper(IntLit(1));
  EXPECT_EQ(Compiled(*tree).code, kTavErrDataTypesMismatch);
}

TEST(StrFn, PrintsAsWritten) {
  Node sub = Substring(CharLit("ab"), IntLit(1), IntLit(2));
  EXPECT_EQ(tavtest::Printed(*sub), u"SUBSTRING ('ab' FROM 1 FOR 2)");
  Node trim = Trim(0, nullptr, CharLit("ab"));
  EXPECT_EQ(tavtest::Printed(*trim), u"TRIM (LEADING' ' FROM 'ab')");
  auto conv = std::make_unique<CTavNodeConvert>();
  conv->SetLeft(CharLit("ab").release());
  conv->SetRight(CharLit("x").release());
  EXPECT_EQ(tavtest::Printed(*conv), u"CONVERT ('ab' USING 'x')");
  EXPECT_EQ(Compiled(*conv).code, kTavErrFeatureNotSupported);
}

}  // namespace
