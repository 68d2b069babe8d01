// Test helper of the parser tests: parses a text as one query expression
// (the entry the statement grammar will use) with a base factory, and
// prints trees back as narrow text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/parser.h"
#include "tests/foundation/raised.h"

namespace tavtest {

// A parser whose root production is the query expression. The text must
// end after the query (else 0x3748, the lexer's "wrong token" code).
class TextQueryParser : public CTavParser {
 public:
  // Parses `text`; answers the tree, or null with *code set to the
  // condition raised. `types`, when given, receives the query's type list.
  std::unique_ptr<CTavNode> Query(const std::string& text, TavConditionCode* code,
                                  CTavList* types = nullptr) {
    SetText(CTavUcStr(text.c_str()));
    CTavNodeFactory factory;
    CTavList scratch;
    CTavList* list = types ? types : &scratch;
    std::unique_ptr<CTavNode> root;
    const TavConditionCode raised = RaisedBy([&] {
      root.reset(RunParse(&factory, [&]() -> CTavNode* {
        Next();
        std::unique_ptr<CTavNode> query(ParseQueryExpression(list));
        if (Lex().TokenCode() != kTavTokEndOfText) TavThrow(kTavLexWrongToken, 0, nullptr);
        return query.release();
      }));
    });
    if (code) *code = raised;
    if (raised) root.reset();
    return root;
  }

  // Parses `text` as one data type; answers the node (a CTavNodeCastType
  // or CTavNodeCastDomain), or null with *code set.
  std::unique_ptr<CTavNode> DataType(const std::string& text, TavConditionCode* code) {
    return Run(text, code, [this] { return ParseDataType(); });
  }
  // Parses `text` as one row value constructor; `types` takes its degree.
  std::unique_ptr<CTavNode> Row(const std::string& text, TavConditionCode* code, CTavList* types) {
    return Run(text, code, [this, types] { return ParseRowValueConstructor(types); });
  }

 private:
  template <class Production>
  std::unique_ptr<CTavNode> Run(const std::string& text, TavConditionCode* code,
                                Production&& production) {
    SetText(CTavUcStr(text.c_str()));
    CTavNodeFactory factory;
    std::unique_ptr<CTavNode> root;
    const TavConditionCode raised = RaisedBy([&] {
      root.reset(RunParse(&factory, [&]() -> CTavNode* {
        Next();
        std::unique_ptr<CTavNode> node(production());
        if (Lex().TokenCode() != kTavTokEndOfText) TavThrow(kTavLexWrongToken, 0, nullptr);
        return node.release();
      }));
    });
    if (code) *code = raised;
    if (raised) root.reset();
    return root;
  }
};

// A node's Print text, narrowed (the tests use ASCII only).
inline std::string PrintText(CTavNode& node) {
  CTavUcStr out;
  node.Print(out);
  std::string narrow;
  for (int32_t i = 0; i < out.Length(); ++i) {
    const char16_t c = out.Text()[i];
    narrow += c < 0x80 ? char(c) : '?';
  }
  return narrow;
}

// The printed text of `text` parsed as a query; empty with *code set when
// it does not parse.
inline std::string ParsedAndPrinted(const std::string& text, TavConditionCode* code) {
  TextQueryParser parser;
  std::unique_ptr<CTavNode> tree = parser.Query(text, code);
  return tree ? PrintText(*tree) : std::string();
}

}  // namespace tavtest
