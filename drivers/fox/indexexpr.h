// FoxPro driver: the index-expression language. An index expression is the
// key of one .cdx tag, compiled once into a postfix list of steps over the
// table's columns and evaluated per row (or per search condition) into a key.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

struct CTavCharSet;
struct CTavCollation;
class CTavValue;
class CTavFoxColumnList;

// Value types of the language; the same numbers serve steps, operand
// descriptions and value cells.
inline constexpr int32_t kTavFoxTypeChar = 1;
inline constexpr int32_t kTavFoxTypeNumber = 2;
inline constexpr int32_t kTavFoxTypeDate = 3;  // a day number; 0 is the empty date
inline constexpr int32_t kTavFoxTypeLogical = 4;

// Step kinds. Kind 3 (date constant) is understood everywhere but no text
// produces it.
inline constexpr int32_t kTavFoxStepChar = 1;
inline constexpr int32_t kTavFoxStepNumber = 2;
inline constexpr int32_t kTavFoxStepDate = 3;
inline constexpr int32_t kTavFoxStepLogical = 4;
inline constexpr int32_t kTavFoxStepFunction = 5;
inline constexpr int32_t kTavFoxStepOperator = 6;
inline constexpr int32_t kTavFoxStepColumn = 7;

// Operand origins.
inline constexpr int32_t kTavFoxOriginColumn = 0;
inline constexpr int32_t kTavFoxOriginConstant = 1;
inline constexpr int32_t kTavFoxOriginComputed = 2;

// Fixed capacities.
inline constexpr int32_t kTavFoxMaxSteps = 100;
inline constexpr int32_t kTavFoxMaxStackedOperators = 100;
inline constexpr int32_t kTavFoxMaxExprText = 220;  // characters
inline constexpr int32_t kTavFoxMaxKeyLength = 100;  // characters
inline constexpr int32_t kTavFoxMaxKeyColumns = 128;
inline constexpr int32_t kTavFoxKeyBytes = 256;

// ComputeKey modes.
inline constexpr int32_t kTavFoxKeyOfValues = 0;
inline constexpr int32_t kTavFoxSuccessorKey = 1;

// The result of one key computation. Numeric and date keys fill mNumber (the
// caller makes their 8-byte sortable form); character keys fill mBytes and
// mByteCount (at most kTavFoxKeyBytes bytes).
class CTavFoxKeyValue : public CTavObject {
 public:
  CTavFoxKeyValue() = default;
  ~CTavFoxKeyValue() override = default;

  double mNumber = 0;
  uint8_t mBytes[kTavFoxKeyBytes] = {};
  int32_t mByteCount = 0;
};

// A compiled step. mText is owned by the expression (character constants).
struct TavFoxStep {
  int16_t mKind = 0;
  int16_t mArgCount = 0;  // function calls
  int32_t mIndex = 0;     // function or operator table index, column index
  union {
    double mNumber;  // numeric (and date) constants
    int32_t mLogical;
    CTavUcStr* mText;
  };
  TavFoxStep() : mNumber(0) {}
};

// What a type rule tells about one operand or result.
//   mOrigin     column reference (possibly inside DTOC, DTOS or STR),
//               constant, or computed
//   mLength     characters of a character result; -1 for other types
//   mScale      decimals of a numeric column; -1 otherwise
//   mColumn     the column index (origin column)
//   mConstant   the value of a numeric constant
//   mOrderFlag  for a column reference: 1 when the key text orders like the
//               column (the column itself, DTOS, DTOC with two arguments)
struct TavFoxOperand {
  int32_t mOrigin = kTavFoxOriginConstant;
  int32_t mType = 0;
  int32_t mLength = -1;
  int32_t mScale = -1;
  int32_t mColumn = -1;
  double mConstant = 0;
  int32_t mOrderFlag = 0;
};

class CTavFoxIndexExpr;

// One intermediate result of an evaluation, from the library allocator. A
// character cell owns its text; a logical cell holds 0 or 1 in mNumber.
struct TavFoxCell {
  int32_t mType = 0;
  double mNumber = 0;
  CTavUcStr mText;
};
// Gives a cell back to the expression that made it, which keeps a few for
// the next steps (so a key costs no allocation once the texts have grown),
// or frees it.
struct TavFoxCellDeleter {
  CTavFoxIndexExpr* mOwner = nullptr;
  void operator()(TavFoxCell* cell) const noexcept;
};
using TavFoxCellPtr = std::unique_ptr<TavFoxCell, TavFoxCellDeleter>;

// Handlers of the operator and function tables. A type rule takes its
// operands with CheckStep (right or last operand first), raises on a type
// error and fills the result description; an evaluation routine takes its
// operands with EvaluateStep (same order) and answers a new cell.
using TavFoxTypeRule = int (*)(CTavFoxIndexExpr& expr, int32_t argCount, TavFoxOperand* out);
using TavFoxEvaluator = TavFoxCellPtr (*)(CTavFoxIndexExpr& expr, int32_t argCount);

struct TavFoxOperatorEntry {
  const char16_t* mName;     // null for the entries 0 and 18
  int32_t mPrecedence;
  const char* mDisplay;      // the operator as diagnostics name it
  TavFoxTypeRule mRule;
  TavFoxEvaluator mEvaluate;
};
struct TavFoxFunctionEntry {
  const char16_t* mName;  // upper case; null ends the table
  TavFoxTypeRule mRule;
  TavFoxEvaluator mEvaluate;
};

// The operator table (indexes 0 to 19: 0 the sentinel, 1-17 the infix
// operators in matching order, 18 the end of the infix operators, 19 .NOT.)
// and the function table (27 functions, then an entry with a null name).
inline constexpr int32_t kTavFoxOpSentinel = 0;
inline constexpr int32_t kTavFoxOpFirstInfix = 1;
inline constexpr int32_t kTavFoxOpLastInfix = 17;
inline constexpr int32_t kTavFoxOpNot = 19;
inline constexpr int32_t kTavFoxOperatorCount = 20;
inline constexpr int32_t kTavFoxFunctionCount = 27;
extern const TavFoxOperatorEntry kTavFoxOperators[kTavFoxOperatorCount];
extern const TavFoxFunctionEntry kTavFoxFunctions[kTavFoxFunctionCount + 1];

// A number used as a count, width, day number or by INT and MOD: truncated
// toward zero, then its low 32 bits (NaN and infinities give 0).
int32_t TavFoxToInt32(double value);

// Every failure below is a driver diagnostic of category 1 (or the
// conditions of the layers used: (4, 9) for an unknown column, 0xA01F for a
// collation that cannot be loaded, 0xA008 for memory), followed by the raise
// of 0xCF00. One expression is used by one thread at a time.
class CTavFoxIndexExpr : public CTavObject {
 public:
  CTavFoxIndexExpr();
  ~CTavFoxIndexExpr() override;
  CTavFoxIndexExpr(const CTavFoxIndexExpr&) = delete;
  CTavFoxIndexExpr& operator=(const CTavFoxIndexExpr&) = delete;

  // Compiles and type-checks `text` over `columns` (kept, not owned: it must
  // outlive the expression). `dateFormat` is the date-format code (bits 0-2
  // SET_DATE, value 8 SET_CENTURY; other bits ignored), `charSet` the
  // table's character set (null: the active one), `collation` the tag's
  // collation name (empty: machine order); the collation
  // "FOX_<collation or MACHINE>_<set>" must be loadable (else 0xA01F).
  // Answers 1. A text above 220 characters raises (1, 4) alone; every other
  // failure posts its own diagnostic and then (1, 8) "Can not parse index
  // expression", and leaves the expression unusable until a Compile
  // succeeds. A second Compile starts over.
  int Compile(const CTavUcStr& text, const CTavFoxColumnList* columns, int32_t dateFormat,
              const CTavCharSet* charSet, const CTavUcStr& collation);

  // Count of the key column list: > 0 when the key is the concatenation of
  // the listed columns' key texts, 0 otherwise.
  int32_t KeyColumnCount() const;
  // Entry i of the key column list. i outside 0 .. count - 1 raises
  // (1, 20) "Internal expression error". Answers 1.
  int KeyColumn(int32_t i, int32_t* column, int32_t* length, int32_t* orderFlag) const;
  // 0 for a character key, 1 for numeric and date keys.
  int IsNumericKey() const;
  // Bytes reserved for an encoded character key: the key length, doubled
  // when keys are built from collation weights.
  int32_t KeyByteSize() const;
  // The byte that fills a key up to its length: blank, or 0 with a collation.
  uint8_t KeyPadByte() const;
  // Value type of the whole expression and the key length in characters (8
  // for numeric and date keys).
  int32_t ResultType() const { return mResultType; }
  int32_t KeyLength() const { return mKeyLength; }

  // Evaluates the expression over `values` (one value pointer per column
  // index of the column list; a null pointer, or a NULL value, reads as the
  // column's empty value) and stores the key in *out. n in 1 .. key column
  // count cuts a character key to the first n key columns. Mode 0: the key of
  // the values, trailing blanks dropped; mode 1: the successor key (the text
  // with its blanks, the last byte raised by one). Answers 1. Any failure
  // (also a call before a successful Compile) posts (1, 21) "Can not
  // calculate key value" after its own diagnostic and raises.
  int ComputeKey(CTavValue* const* values, int32_t n, int32_t mode, CTavFoxKeyValue* out);

  // --- For the operator and function tables. REQUIRES: called from a type
  // rule or an evaluation routine, that is inside Compile or ComputeKey
  // (their TRY levels catch what these raise). -----------------------------
  // Type rule of the step at the evaluation position, which it consumes with
  // its operands. Answers 1.
  int CheckStep(TavFoxOperand* out);
  // New cell for the step at the evaluation position, likewise.
  TavFoxCellPtr EvaluateStep();
  // Key column list, while type rules run: marks the key as no plain
  // concatenation of columns (stays so).
  void KeyListInvalidate() { mKeyColumnCount = -1; }
  bool KeyListInvalid() const { return mKeyColumnCount == -1; }
  // Adds a column reference at the front or the end of the list unless its
  // column is listed already (nothing when the list is invalid).
  void KeyListAdd(const TavFoxOperand& operand, bool atFront);
  // A cell of `type` (its text empty or left from an earlier use: callers
  // set what they read); raises 0xA008 when memory is exhausted.
  TavFoxCellPtr NewCell(int32_t type);
  int32_t DateFormat() const { return mDateFormat; }
  const CTavCollation* Collation() const { return mCollation; }

 private:
  friend struct TavFoxCellDeleter;
  static constexpr int32_t kSpareCells = 16;

  struct KeyColumnEntry {
    int32_t mColumn;
    int32_t mLength;
    int32_t mOrderFlag;
  };

  void ReleaseSteps();
  void SetCollation(const CTavUcStr& collation);
  void CompileBody();
  void ParseExpression();
  bool ParseFunctionCall();
  void ParseOperand();
  void ParseNumber(TavFoxStep& step);
  TavFoxStep& AppendStep(int32_t kind);
  void PushOperator(int32_t index);
  void SkipBlanks();
  char16_t Peek(int32_t offset = 0) const;
  bool AtEnd() const { return mPosition >= mText.Length(); }
  int32_t MatchInfixOperator() const;
  TavFoxCellPtr ColumnCell(int32_t column);
  void StoreCharacterKey(const CTavUcStr& text, int32_t n, int32_t mode, CTavFoxKeyValue* out);

  int32_t mDateFormat = 0;
  const CTavCharSet* mCharSet = nullptr;
  const CTavCollation* mCollation = nullptr;
  const CTavFoxColumnList* mColumns = nullptr;
  CTavUcStr mText;
  CTavUcStr mScratch;
  int32_t mPosition = 0;
  int32_t mResultType = 0;
  int32_t mKeyLength = 0;
  KeyColumnEntry mKeyColumns[kTavFoxMaxKeyColumns] = {};
  int32_t mKeyColumnCount = 0;
  int32_t mUsesColumns = 0;
  TavFoxStep* mSteps = nullptr;  // kTavFoxMaxSteps entries once compiled
  int32_t mStepTop = -1;         // index of the last step, -1 when empty
  int32_t mEvalPosition = -1;
  int32_t* mOperatorStack = nullptr;  // kTavFoxMaxStackedOperators entries
  int32_t mOperatorTop = -1;
  CTavValue* const* mRowValues = nullptr;
  int32_t mCollationFlag = 0;
  uint8_t mPadByte = 0x20;
  bool mCompiled = false;
  TavFoxCell* mSpareCells[kSpareCells] = {};
  int32_t mSpareCount = 0;
};
