// Expression and query evaluation: the constant value specifications — the
// literal (parse and compiled forms, also the carrier of folded constants),
// the user-name functions and the VALUE keyword of a domain constraint.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

// Which user-name function a CTavNodeUser stands for.
constexpr int32_t kTavUserUser = 1;
constexpr int32_t kTavUserCurrentUser = 2;
constexpr int32_t kTavUserSessionUser = 3;
constexpr int32_t kTavUserSystemUser = 4;

// A literal written in the statement; kind 1. The parse node holds the
// literal value the lexer read; the compiled node has none and evaluates
// to its value object (a numeric literal as DOUBLE PRECISION).
class CTavNodeLiteral : public CTavNode {
 public:
  CTavNodeLiteral() = default;
  // Clones the literal value (and, through CTavNode, the value object).
  CTavNodeLiteral(const CTavNodeLiteral& other);
  CTavNodeLiteral& operator=(const CTavNodeLiteral&) = delete;
  // Deletes the literal value, then the node root.
  ~CTavNodeLiteral() override;

  // Stores the literal value and takes ownership; the previous one is not
  // deleted (the parser calls it once).
  void SetLiteral(CTavValue* value) { mLiteral = value; }
  CTavValue* Literal() const { return mLiteral; }

  // A new plain CTavNodeLiteral with a clone of the literal value, or none.
  CTavNodeLiteral* Clone() const override;
  int32_t Kind() override;
  // The value's SQL literal text ("null" for NULL); "Literal" without a
  // literal value. On failure `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // A new compiled literal whose value object is the literal made
  // executable (numeric as DOUBLE PRECISION, character in the session's
  // character set and collation, TIME/TIMESTAMP given the session's
  // displacement); `column` gets the literal's own type, nullability 1.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The single-value row: a one-element CTavNodeRowCtorExec holding this
  // node compiled as a value, and its one-column list (both owned by the
  // caller).
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
  // The node's value object, the same object for every row.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return kTavSourceNone; }
  int32_t AccessClass(CTavNodeNestedLoop*, CTavExecContext*) override {
    return kTavAccessConstant;
  }

 private:
  CTavValue* mLiteral = nullptr;
};

// A literal whose Evaluate answers a value it does not own. The restricted
// row source points the constant side of its comparisons at restriction
// values this way. By default (nothing borrowed) it behaves as a compiled
// literal and evaluates to its owned value object.
class CTavNodeLiteralExec : public CTavNodeLiteral {
 public:
  CTavNodeLiteralExec() = default;
  ~CTavNodeLiteralExec() override = default;

  // Evaluate answers `value` from now on; it is never deleted here and
  // must outlive the node's use. Null returns to the owned value object.
  void SetBorrowed(CTavValue* value) { mBorrowed = value; }
  CTavValue* Borrowed() const { return mBorrowed; }

  // The borrowed value when set, else the owned value object.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  CTavValue* mBorrowed = nullptr;
};

// USER, CURRENT_USER, SESSION_USER or SYSTEM_USER; kind 6.
class CTavNodeUser : public CTavNode {
 public:
  CTavNodeUser() = default;
  CTavNodeUser(const CTavNodeUser& other);
  ~CTavNodeUser() override = default;

  // One of kTavUserUser .. kTavUserSystemUser.
  void SetWhich(int32_t which) { mWhich = which; }
  int32_t Which() const { return mWhich; }

  CTavNodeUser* Clone() const override;  // same which
  int32_t Kind() override;
  // " USER ", " CURRENT_USER ", " SESSION_USER ", " SYSTEM_USER "; nothing
  // for another code.
  int Print(CTavUcStr& out) override;
  // A new user node with a CHARACTER(32) value object; `column` is
  // CHARACTER(32) named "User", "Session User" or "System User" (delimited).
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Refills the CHARACTER(32) value from the context's session (longer
  // names are cut to 32 with 22001 posted) and answers it.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return kTavSourceNone; }
  int32_t AccessClass(CTavNodeNestedLoop*, CTavExecContext*) override {
    return kTavAccessConstant;
  }

 private:
  int32_t mWhich = 0;
};

// VALUE, the value a domain constraint checks; kind 7. It only prints:
// compiling or evaluating it raises 0A000 (the root's defaults).
class CTavNodeDomainValue : public CTavNode {
 public:
  CTavNodeDomainValue() = default;
  ~CTavNodeDomainValue() override = default;

  CTavNodeDomainValue* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // " VALUE "
};
