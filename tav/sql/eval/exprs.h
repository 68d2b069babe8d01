// Expression and query evaluation: small steps that the value-expression
// nodes share — compiling an operand with its own copy of the compile
// context, folding a node over literals into a literal, and printing an
// operand so that the text reads back as the same tree.
#pragma once

#include <memory>

#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/node.h"
#include "tav/values/coldsc.h"

inline bool TavIsLiteral(CTavNode* node) { return node && node->Kind() == kTavKindLiteral; }

// Compiles `operand` as a value with a copy of `cc` (a column reference
// overwrites the outer-reference word with its own answer); an outer
// reference met there sets cc->mCorrelated.
inline std::unique_ptr<CTavNode> TavCompileOperand(CTavNode& operand, CTavColDsc* column,
                                                   CTavExecContext* ec, CTavCompileContext* cc) {
  CTavCompileContext context;
  if (cc) context = *cc;
  std::unique_ptr<CTavNode> compiled(operand.CompileValue(column, ec, &context));
  if (context.mCorrelated && cc) cc->mCorrelated = 1;
  return compiled;
}

// Evaluates `node` once, moves its value into a new literal node, deletes
// `node` (and its operands) and answers the literal. A condition of the
// evaluation passes on with `node` still the caller's.
inline CTavNode* TavFoldToLiteral(CTavExecContext* ec, CTavNode* node) {
  node->Evaluate(ec);
  auto literal = std::make_unique<CTavNodeLiteral>();
  literal->SetValue(node->Value());
  node->SetValue(nullptr);
  delete node;
  return literal.release();
}

// 1 when the text's first non-blank unit is '-'.
inline bool TavStartsWithMinus(const CTavUcStr& text) {
  const char16_t* p = text.Text();
  for (int32_t i = 0; p && i < text.Length(); ++i) {
    if (p[i] == u' ') continue;
    return p[i] == u'-';
  }
  return false;
}

// How tightly a value operator binds when its text is read back: 1 for
// + - and || (one level, left to right), 2 for * and /, 3 for everything
// else (primaries, functions, unary minus). An operand of a lower level
// needs parentheses.
inline int TavOperatorLevel(CTavNode* node) {
  switch (node ? node->Kind() : kTavKindNone) {
    case kTavKindAdd:
    case kTavKindSub:
    case kTavKindConcat: return 1;
    case kTavKindMul:
    case kTavKindDiv: return 2;
    default: return 3;
  }
}

// Appends the operand's text, in parentheses when `wrap` or, with
// `guardMinus`, when the text starts with '-' (after a '-' sign it would
// begin a comment and cut off the rest of the statement).
inline void TavAppendOperand(CTavUcStr& out, CTavNode* operand, bool wrap, bool guardMinus) {
  if (!operand) return;
  CTavUcStr text;
  operand->Print(text);
  if (guardMinus && TavStartsWithMinus(text)) wrap = true;
  if (wrap) out.Append("(");
  out.Append(text);
  if (wrap) out.Append(")");
}
