// Test helper of the statement-grammar tests: parses statement texts through
// the parser object's public entries with a diagnostics area installed as
// the thread's current area, and reads back what the parse left there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/parser.h"
#include "tests/foundation/raised.h"

namespace tavtest {

// A fresh diagnostics area, current for the scope's lifetime; the area that
// was current before is current again afterwards.
class CurrentAreaScope {
 public:
  explicit CurrentAreaScope(int32_t capacity = 50) : mPrevious(TavCurrentDDA()) {
    mArea.Create(capacity);
    TavSetThreadSlot(1, &mArea);
  }
  ~CurrentAreaScope() { TavSetThreadSlot(1, mPrevious); }
  CurrentAreaScope(const CurrentAreaScope&) = delete;
  CurrentAreaScope& operator=(const CurrentAreaScope&) = delete;
  CTavDDA& Area() { return mArea; }

 private:
  CTavDDA mArea;
  CTavDDA* mPrevious;
};

inline std::string Narrow(const CTavUcStr& text) {
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    narrow += c < 0x80 ? char(c) : '?';
  }
  return narrow;
}

// What parsing one statement text gave: the tree or the code raised, and
// the tree printed back while the parse's area was still current (so that
// named parameters print with their names).
struct ParsedStatement {
  std::unique_ptr<CTavNode> root;
  TavConditionCode code = 0;
  std::string printed;
};

// Parses `text` with CTavParser::Parse in the current area.
inline ParsedStatement ParseIn(CTavParser& parser, const std::string& text) {
  ParsedStatement result;
  parser.SetText(CTavUcStr(text.c_str()));
  result.code = RaisedBy([&] { result.root.reset(parser.Parse()); });
  if (result.root) {
    CTavUcStr out;
    result.root->Print(out);
    result.printed = Narrow(out);
  }
  return result;
}

// Parses `text` in an area of its own.
inline ParsedStatement ParseStatementText(const std::string& text) {
  CurrentAreaScope scope;
  CTavParser parser;
  return ParseIn(parser, text);
}

}  // namespace tavtest
