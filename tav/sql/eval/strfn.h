// Expression and query evaluation: the string-valued scalar functions —
// SUBSTRING, UPPER, LOWER and TRIM (compile, fold, evaluate) and the
// print-only CONVERT and TRANSLATE.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"

class CTavChar;
class CTavColDsc;

// Conditions of SUBSTRING evaluation (raised without a diagnostics record).
inline constexpr TavConditionCode kTavErrSubstring = 0x220B;  // 22011 substring error

// Length of the CHARACTER VARYING / CHARACTER template an untyped source or
// child is described with, and the NUMERIC precision of an untyped position.
constexpr uint32_t kTavStrFnParamLength = 256;
constexpr uint32_t kTavStrFnParamPrecision = 4;

// Shared contract of the compiling functions below. CompileValue compiles
// the operands in order, each with its own copy of the compile context (an
// outer reference in any operand sets cc->mCorrelated); an operand
// without a type is bound to the function's template (nullable), one of a
// class the function does not take raises 37007 and later operands are not
// compiled. `column` receives the result template, the function's name and
// nullability 1. The answer is a new executable node of the same class
// owning a clone of the template as its value object, or, when every
// operand compiled to a literal, a new literal holding the value of one
// evaluation (so evaluation conditions surface at compile). On a condition
// nothing built survives, `column` is cleared and the parse node is
// unchanged. Evaluate answers the node's own value object, overwritten each
// time; a node that was not compiled raises 0A000.

// SUBSTRING (source FROM start [FOR length]): kind 90. Left: the source
// (character or bit), right: the start (numeric), the FOR node owned apart.
class CTavNodeSubstring : public CTavNodeBinary {
 public:
  CTavNodeSubstring() = default;
  // Clones the operands and the FOR node (absent ones stay absent); the
  // value object is not copied.
  CTavNodeSubstring(const CTavNodeSubstring& other);
  CTavNodeSubstring& operator=(const CTavNodeSubstring&) = delete;
  ~CTavNodeSubstring() override;  // also the FOR node

  // Takes ownership of the FOR node; the previous one is deleted.
  void SetLength(CTavNode* length);
  // The FOR node, or null; kept by this node.
  CTavNode* Length() const { return mLength; }

  CTavNodeSubstring* Clone() const override;
  int32_t Kind() override;
  // "SUBSTRING (" source " FROM " start [" FOR " length] ")"; a failure
  // empties `out` and is raised again.
  int Print(CTavUcStr& out) override;
  // Result: a character source's type made varying (declared length,
  // character set and collation kept), a bit source's type unchanged, an
  // untyped source CHARACTER VARYING(256). Untyped start / length become
  // NUMERIC(4).
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL when the source, start or length is absent or NULL. Start and
  // length are truncated toward zero; a start not above 0 (or below 1 after
  // truncation), a negative or non-number length, or a source neither
  // character nor bit raises 22011. Characters come from the padded form;
  // without FOR they run to its end, and a FOR length reaching past the end
  // posts the warning 22001 (evaluation goes on).
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  CTavNode* mLength = nullptr;
};

// The case mappings UPPER (s) and LOWER (s): one character child. The
// result keeps the child's type (untyped child: CHARACTER(256)); NULL stays
// NULL and the length never changes.
class CTavNodeCaseFn : public CTavNodeUnary {
 public:
  CTavNodeCaseFn() = default;
  // Clones the child; the value object is not copied.
  CTavNodeCaseFn(const CTavNodeCaseFn& other);
  ~CTavNodeCaseFn() override = default;

  // "UPPER (" / "LOWER (" child ")"; a failure empties `out` and is raised.
  int Print(CTavUcStr& out) override;
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  CTavValue* Evaluate(CTavExecContext* ec) override;

 protected:
  // The function's name ("UPPER", "LOWER"): printed and the column name.
  virtual const char* Name() const = 0;
  // A new node of the same class without a child.
  virtual CTavNodeCaseFn* NewEmpty() const = 0;
  // Upper- or lower-cases `source` into `result`.
  virtual int Map(const CTavChar& source, CTavChar& result) const = 0;
};

// UPPER (s): kind 91.
class CTavNodeUpper : public CTavNodeCaseFn {
 public:
  CTavNodeUpper() = default;
  CTavNodeUpper(const CTavNodeUpper& other) = default;
  ~CTavNodeUpper() override = default;
  CTavNodeUpper* Clone() const override;
  int32_t Kind() override;

 protected:
  const char* Name() const override;
  CTavNodeCaseFn* NewEmpty() const override;
  int Map(const CTavChar& source, CTavChar& result) const override;
};

// LOWER (s): kind 92.
class CTavNodeLower : public CTavNodeCaseFn {
 public:
  CTavNodeLower() = default;
  CTavNodeLower(const CTavNodeLower& other) = default;
  ~CTavNodeLower() override = default;
  CTavNodeLower* Clone() const override;
  int32_t Kind() override;

 protected:
  const char* Name() const override;
  CTavNodeCaseFn* NewEmpty() const override;
  int Map(const CTavChar& source, CTavChar& result) const override;
};

// CONVERT (source USING name): kind 93, print only (compile raises 0A000).
class CTavNodeConvert : public CTavNodeBinary {
 public:
  CTavNodeConvert() = default;
  // Clones the operands; the value object is not copied.
  CTavNodeConvert(const CTavNodeConvert& other);
  ~CTavNodeConvert() override = default;
  CTavNodeConvert* Clone() const override;
  int32_t Kind() override;
  // "CONVERT (" source " USING " name ")"; a failure empties `out`.
  int Print(CTavUcStr& out) override;
};

// TRANSLATE (source USING name): kind 94, print only (compile raises 0A000).
class CTavNodeTranslate : public CTavNodeBinary {
 public:
  CTavNodeTranslate() = default;
  // Clones the operands; the value object is not copied.
  CTavNodeTranslate(const CTavNodeTranslate& other);
  ~CTavNodeTranslate() override = default;
  CTavNodeTranslate* Clone() const override;
  int32_t Kind() override;
  // "TRANSLATE (" source " USING " name ")"; a failure empties `out`.
  int Print(CTavUcStr& out) override;
};

// TRIM ([LEADING | TRAILING | BOTH] [c] FROM source): kind 95. Left: the
// source, right: the trim character (null when none was written); the
// specification code kTavTrimLeading / kTavTrimTrailing / kTavTrimBoth.
class CTavNodeTrim : public CTavNodeBinary {
 public:
  CTavNodeTrim() = default;
  // Clones the operands and copies the code; the value object is not copied.
  CTavNodeTrim(const CTavNodeTrim& other);
  ~CTavNodeTrim() override = default;

  void SetSpec(int32_t spec) { mSpec = spec; }
  int32_t Spec() const { return mSpec; }

  CTavNodeTrim* Clone() const override;
  int32_t Kind() override;
  // "TRIM (" word, then the trim character or "' '" with no blank between,
  // then " FROM " source ")"; a code outside 0-2 writes no word. A failure
  // empties `out` and is raised again.
  int Print(CTavUcStr& out) override;
  // Result: the source's type made varying (untyped: CHARACTER VARYING(256));
  // an untyped trim character becomes CHARACTER(1). The executable node
  // keeps codes 0 and 1 and takes any other as 2.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL when the source is NULL (the trim character is then not
  // evaluated) or the trim character is; a blank when there is none. A trim
  // character whose length is not 1 posts and raises 22027, and the value
  // object keeps its previous content.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  int32_t mSpec = 2;  // kTavTrimBoth
};
