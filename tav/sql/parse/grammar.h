// SQL statements and parser: what the grammar productions' source files
// share besides CTavParser itself: the syntax codes more than one of them
// raises, and the small steps every production takes with the nodes it
// builds. Internal to tav/sql/parse.
#pragma once

#include <cstddef>
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/node.h"

namespace tavgrammar {

inline constexpr TavConditionCode kDataTypesMismatch = 0x3707;
inline constexpr TavConditionCode kUnbalancedParen = 0x370c;
inline constexpr TavConditionCode kLeftParenExpected = 0x3710;
inline constexpr TavConditionCode kFromExpected = 0x3714;
inline constexpr TavConditionCode kScalarExpected = 0x3736;
inline constexpr TavConditionCode kDegreeViolation = 0x3739;

// Raises `code`. Inside a parse every raise unwinds to RunParse's TRY
// level; the null answer only matters for a caller that broke that contract.
inline std::nullptr_t Fail(TavConditionCode code) {
  TavThrow(code, 0, nullptr);
  return nullptr;
}

// Gives `node` its two operands; null when the create operation's raise
// returned (the operands stay the caller's).
inline CTavNode* Join(CTavNodeBinary* node, std::unique_ptr<CTavNode>& left, std::unique_ptr<CTavNode>& right) {
  if (!node) return nullptr;
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}

// Gives `node` its operand; null as for Join.
inline CTavNode* Wrap(CTavNodeUnary* node, std::unique_ptr<CTavNode>& child) {
  if (!node) return nullptr;
  node->SetChild(child.release());
  return node;
}

// Holds a node the production has not handed on yet.
template <class T>
std::unique_ptr<T> Own(T* node) {
  return std::unique_ptr<T>(node);
}

// Appends `item` to `list`, which owns it from then on.
template <class T>
void AppendOwned(CTavList& list, std::unique_ptr<T>& item) {
  if (list.Append(item.get())) item.release();
}

}  // namespace tavgrammar
