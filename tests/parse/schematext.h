// Test helper of the schema-grammar tests: parses one schema statement text
// through the statement grammar with a base factory and answers its tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tests/foundation/raised.h"

namespace tavtest {

// Parses `text` as one schema statement; null with *code set when it does
// not parse.
inline std::unique_ptr<CTavNode> ParseSchemaText(const std::string& text, TavConditionCode* code) {
  CTavParser parser(CTavUcStr(text.c_str()));
  std::unique_ptr<CTavNode> root;
  const TavConditionCode raised = RaisedBy([&] { root.reset(parser.Parse()); });
  if (code) *code = raised;
  if (raised) root.reset();
  return root;
}

// A node's Print text, narrowed (the tests use ASCII only).
inline std::string SchemaPrintText(CTavNode& node) {
  CTavUcStr out;
  node.Print(out);
  std::string narrow;
  for (int32_t i = 0; i < out.Length(); ++i) {
    const char16_t c = out.Text()[i];
    narrow += c < 0x80 ? char(c) : '?';
  }
  return narrow;
}

}  // namespace tavtest
