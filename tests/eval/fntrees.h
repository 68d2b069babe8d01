// Test helpers of the evaluation tests: makers of parse trees of the scalar
// functions (SUBSTRING, TRIM, POSITION, EXTRACT and the one-operand ones).
#pragma once

#include <cstdint>
#include <memory>

#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/strfn.h"
#include "tests/eval/querytrees.h"  // Unary, for the one-operand functions

namespace tavtest {

// SUBSTRING(s FROM start [FOR length]); a null length leaves FOR out.
inline std::unique_ptr<CTavNode> Substring(std::unique_ptr<CTavNode> s, std::unique_ptr<CTavNode> start,
                                           std::unique_ptr<CTavNode> length = nullptr) {
  auto node = std::make_unique<CTavNodeSubstring>();
  node->SetLeft(s.release());
  node->SetRight(start.release());
  node->SetLength(length.release());
  return node;
}

// TRIM(spec trimChar FROM s); a null trimChar trims blanks.
inline std::unique_ptr<CTavNode> Trim(int32_t spec, std::unique_ptr<CTavNode> trimChar, std::unique_ptr<CTavNode> s) {
  auto node = std::make_unique<CTavNodeTrim>();
  node->SetSpec(spec);
  node->SetLeft(s.release());
  node->SetRight(trimChar.release());
  return node;
}

// POSITION(search IN source).
inline std::unique_ptr<CTavNode> Position(std::unique_ptr<CTavNode> search, std::unique_ptr<CTavNode> source) {
  auto node = std::make_unique<CTavNodePosition>();
  node->SetLeft(search.release());
  node->SetRight(source.release());
  return node;
}

// EXTRACT(field FROM child).
inline std::unique_ptr<CTavNode> Extract(int32_t field, std::unique_ptr<CTavNode> child) {
  auto node = std::make_unique<CTavNodeExtract>();
  node->SetField(field);
  node->SetChild(child.release());
  return node;
}

}  // namespace tavtest
