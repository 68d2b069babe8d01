// FoxPro driver: the index-expression compiler (lexer, operator-precedence
// parser, type checking over the step list) and the evaluator that turns the
// values of one row into a key. Operators are in indexops.cpp, functions in
// indexfn.cpp.
#include "drivers/fox/indexexpr.h"

#include <cmath>
#include <cstring>

#include "drivers/fox/dates.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"
#include "tav/values/char.h"
#include "tav/values/datetime.h"
#include "tav/values/value.h"

namespace {

// Longest text of a character column.
constexpr int32_t kTavFoxMaxCharText = 254;

// Being noreturn, it can end a branch that would otherwise need a value, such as the default case
// of EvaluateStep, and it keeps one case of a switch from running into the next.
[[noreturn]] void Fail(int32_t subCode, const char* text, const char* argument = nullptr) {
  TavFoxRaiseDiag(kTavFoxDiagExpr, subCode, text, argument);
  // The raise returns only when no level and no frame exist at all; a
  // compile or key computation cannot go on then.
  throw TavException{kTavDriverDiag};
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// The text stays in a cell that goes back to the spares, so its buffer can serve the next
// character result. Since the cell is written into its owner's array, no cell may outlive the
// expression that made it.
void TavFoxCellDeleter::operator()(TavFoxCell* cell) const noexcept {
  if (!cell) return;
  if (mOwner && mOwner->mSpareCount < CTavFoxIndexExpr::kSpareCells) {
    mOwner->mSpareCells[mOwner->mSpareCount++] = cell;
    return;
  }
  TavDelete(cell);
}

// The last cell returned is reused first. The number is cleared because a spare still holds its
// old value, and ColumnCell relies on that 0 as the empty value of number, logical and date
// columns.
TavFoxCellPtr CTavFoxIndexExpr::NewCell(int32_t type) {
  TavFoxCell* cell = mSpareCount > 0 ? mSpareCells[--mSpareCount] : TavNew<TavFoxCell>();
  cell->mType = type;
  cell->mNumber = 0;
  return TavFoxCellPtr(cell, TavFoxCellDeleter{this});
}

int32_t TavFoxToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  double t = std::trunc(value);
  double m = std::fmod(t, 4294967296.0);  // exact for every finite double
  // fmod keeps the sign of its first argument. A negative remainder is moved into 0 .. 2^32 - 1
  // before the unsigned cast: -1 becomes 4294967295, which reads as -1 in 32 signed bits.
  if (m < 0) m += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(m));
}

CTavFoxIndexExpr::CTavFoxIndexExpr() = default;

CTavFoxIndexExpr::~CTavFoxIndexExpr() {
  while (mSpareCount > 0) TavDelete(mSpareCells[--mSpareCount]);
  // The constants' texts hang on the step array, so they must go before the array itself is freed.
  ReleaseSteps();
  TavFree(mSteps);
  TavFree(mOperatorStack);
}

// Deletes the texts of character constants and empties the list; the array is kept for the next
// Compile. The kind must be tested first, because mText shares its storage with the number and the
// logical value of other steps.
void CTavFoxIndexExpr::ReleaseSteps() {
  if (!mSteps) return;
  for (int32_t i = 0; i <= mStepTop; ++i) {
    if (mSteps[i].mKind == kTavFoxStepChar) {
      delete mSteps[i].mText;
      mSteps[i].mText = nullptr;
    }
  }
  mStepTop = -1;
}

// --- Compiling. ---------------------------------------------------------------

int CTavFoxIndexExpr::Compile(const CTavUcStr& text, const CTavFoxColumnList* columns, int32_t dateFormat,
                              const CTavCharSet* charSet, const CTavUcStr& collation) {
  // Cleared before anything can fail, so that each way out except full success leaves ComputeKey
  // refusing to run.
  mCompiled = false;
  // This test stands before the TavTry, so its handler does not add the general parse message. The
  // limit also bounds the character buffer in ParseNumber.
  if (text.Length() > kTavFoxMaxExprText) {
    TavFoxRaiseDiag(kTavFoxDiagExpr, 4, "Index expression is too long");
    return 0;
  }
  // Both arrays are allocated once and reused by later compiles. The memory is raw: only entries
  // up to mStepTop have been filled by AppendStep, and nothing may read beyond them.
  if (!mSteps) mSteps = static_cast<TavFoxStep*>(TavAllocArray(kTavFoxMaxSteps, sizeof(TavFoxStep)));
  if (!mOperatorStack)
    mOperatorStack = static_cast<int32_t*>(TavAllocArray(kTavFoxMaxStackedOperators, sizeof(int32_t)));
  ReleaseSteps();
  mOperatorTop = -1;
  mColumns = columns;
  mDateFormat = dateFormat;
  mCharSet = charSet;
  mText.Assign(text);
  mPosition = 0;
  // From here on the parser keeps the position on the first character of a token: whatever
  // consumes a token also skips the blanks after it.
  SkipBlanks();
  mKeyColumnCount = 0;
  mKeyLength = 0;
  mResultType = 0;
  mUsesColumns = 0;
  int done = TavTry(
      [&] {
        if (!mColumns) Fail(19, "Internal error");
        SetCollation(collation);
        CompileBody();
        return 1;
      },
      [&](TavConditionCode code) {
        TavDrvPostDiag(kTavFoxDiagExpr, 8, "Can not parse index expression", nullptr);
        return TavThrow(code, 0, nullptr);
      });
  // When TavThrow leaves by an exception this line is not reached, and mCompiled keeps the false
  // set at the start.
  mCompiled = done == 1;
  return done;
}

// Works in two passes: the parser writes the steps in postfix order, then CheckStep walks them
// from the last one back to derive type, length and key columns. The second pass may refuse what
// the first accepted.
void CTavFoxIndexExpr::CompileBody() {
  ParseExpression();
  // ParseExpression also stops at a closing parenthesis or a comma. At the outermost level nobody
  // is waiting for either, so a text like A) ends here.
  if (!AtEnd()) Fail(5, "Syntax error in index expression");
  // In postfix order the last step is the root of the expression, so checking starts there and
  // moves down to index 0.
  mEvalPosition = mStepTop;
  mKeyColumnCount = 0;
  mUsesColumns = 0;
  TavFoxOperand result;
  CheckStep(&result);
  mResultType = result.mType;
  switch (result.mType) {
    case kTavFoxTypeChar:
      mKeyLength = result.mLength;
      break;
    case kTavFoxTypeNumber:
    case kTavFoxTypeDate:
      mKeyLength = 8;
      break;
    // A logical result has no key form, so an expression that yields only true or false is refused
    // at compile time.
    default:
      Fail(5, "Syntax error in index expression");
  }
  // Applies to the whole key: a single character column of 120 characters is refused, as is an
  // expression of length 0.
  if (mKeyLength > kTavFoxMaxKeyLength || mKeyLength < 1) Fail(6, "Invalid key length");
  // An expression of constants alone would give every row the same key.
  if (!mUsesColumns) Fail(7, "Index expression does not use columns");
  // The type rules leave one of three states: a positive count is a usable column list, -1 means
  // the key is no plain concatenation and is reported as 0, and 0 means that no rule touched the
  // list.
  if (mKeyColumnCount != 0) {
    if (mKeyColumnCount == -1) mKeyColumnCount = 0;
    return;
  }
  if (result.mOrigin != kTavFoxOriginColumn) Fail(7, "Index expression does not use columns");
  // With the list untouched, the whole expression is one column reference, which becomes a list of
  // one. The length is that of the key, so a numeric column is entered with 8 and not with its own
  // width.
  mKeyColumns[0] = {result.mColumn, mKeyLength, result.mOrderFlag};
  mKeyColumnCount = 1;
}

void CTavFoxIndexExpr::SetCollation(const CTavUcStr& collation) {
  // "FOX_" + collation (first 120 bytes) or "MACHINE" + "_" + character set.
  char name[4 + 120 + 1 + kTavCharSetNameMax + 1];
  std::memcpy(name, "FOX_", 4);
  size_t at = 4;
  if (collation.Length() > 0) {
    char part[121];
    // The conversion is limited to 120 bytes, which together with the limit on the character set
    // name keeps the assembled name within its buffer.
    int32_t n = collation.ToMb(part, 120);
    std::memcpy(name + at, part, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  } else {
    std::memcpy(name + at, "MACHINE", 7);
    at += 7;
  }
  name[at++] = '_';
  const char* setName = mCharSet ? TavCharSetName(mCharSet) : TavActiveCharSetName();
  if (!setName) setName = "";
  size_t setLength = std::strlen(setName);
  if (setLength > kTavCharSetNameMax) setLength = kTavCharSetNameMax;
  std::memcpy(name + at, setName, setLength);
  at += setLength;
  name[at] = 0;
  mCollation = TavFindCollation(name);
  if (!mCollation) Fail(19, "Internal error");  // only when the raise returned
  // The flag tells whether the tag named a collation, not whether one was found: machine order
  // looks one up too. StoreCharacterKey uses it to choose between converted bytes and collation
  // weights.
  mCollationFlag = collation.Length() > 0 ? 1 : 0;
  mPadByte = mCollationFlag ? 0 : 0x20;
}

// Past the end it answers 0, which a character in the text could also be; callers that must tell
// the two apart ask AtEnd as well. Only the upper bound is checked, so the offset must not lead
// before the text.
char16_t CTavFoxIndexExpr::Peek(int32_t offset) const {
  int32_t at = mPosition + offset;
  return at < mText.Length() ? mText.Text()[at] : u'\0';
}

void CTavFoxIndexExpr::SkipBlanks() {
  while (!AtEnd() && Peek() == u' ') ++mPosition;
}

TavFoxStep& CTavFoxIndexExpr::AppendStep(int32_t kind) {
  // The array has a fixed size and never moves, so the returned reference stays valid while the
  // caller fills the step in.
  if (mStepTop + 1 >= kTavFoxMaxSteps) Fail(9, "Parser stack overflow");
  TavFoxStep& step = mSteps[++mStepTop];
  // Clears the shared storage left from an earlier compile. ParseOperand can fail on an
  // unterminated string before it sets mText, and ReleaseSteps would otherwise delete a stale
  // pointer.
  step = TavFoxStep();
  step.mKind = static_cast<int16_t>(kind);
  return step;
}

void CTavFoxIndexExpr::PushOperator(int32_t index) {
  if (mOperatorTop + 1 >= kTavFoxMaxStackedOperators) Fail(9, "Parser stack overflow");
  mOperatorStack[++mOperatorTop] = index;
}

// The first entry that matches wins, not the longest. An operator whose name begins with another
// operator's name must therefore stand before it in the table, or its tail would be left in the
// text.
int32_t CTavFoxIndexExpr::MatchInfixOperator() const {
  const char16_t* rest = mText.Text() + mPosition;
  int32_t left = mText.Length() - mPosition;
  for (int32_t i = kTavFoxOpFirstInfix; i <= kTavFoxOpLastInfix; ++i) {
    const char16_t* name = kTavFoxOperators[i].mName;
    int32_t n = TavUcLen(name);
    if (n <= left && TavUcNCmpNoCase(rest, name, static_cast<uint32_t>(n)) == 0) return i;
  }
  return -1;
}

// Operator-precedence parse of one level: the whole text, a parenthesised
// part or a function argument. Every level pushes a sentinel, so the
// operator stack's capacity also bounds the nesting (and the recursion).
void CTavFoxIndexExpr::ParseExpression() {
  // The sentinel separates this level's operators from those of the enclosing level, which stay on
  // the stack untouched until the inner call returns.
  PushOperator(kTavFoxOpSentinel);
  for (;;) {
    // Must come before the operand is read, since ParseOperand would take the leading dot for the
    // start of a logical constant. The operator is pushed without popping others because it has no
    // left operand yet; several in a row simply stack up.
    while (mText.Length() - mPosition >= 5 && TavUcNCmpNoCase(mText.Text() + mPosition, u".NOT.", 5) == 0) {
      mPosition += 5;
      SkipBlanks();
      PushOperator(kTavFoxOpNot);
    }
    if (Peek() == u'(' && !AtEnd()) {
      ++mPosition;
      SkipBlanks();
      ParseExpression();
      // The inner level returns at a closing parenthesis, a comma or the end, without consuming
      // it. Only the parenthesis is right here, so (A,B) fails at the comma.
      if (AtEnd() || Peek() != u')') Fail(16, "Unbalanced parenthesis");
      ++mPosition;
      SkipBlanks();
    } else if (!ParseFunctionCall()) {
      ParseOperand();
    }
    // The level ends here: its remaining operators become steps, last pushed first, and the
    // sentinel is dropped. The ending character is left for the caller, who knows whether it fits.
    if (AtEnd() || Peek() == u')' || Peek() == u',') {
      for (;;) {
        int32_t op = mOperatorStack[mOperatorTop--];
        if (op == kTavFoxOpSentinel) return;
        AppendStep(kTavFoxStepOperator).mIndex = op;
      }
    }
    int32_t op = MatchInfixOperator();
    if (op < 0) Fail(17, "Operator not found");
    mPosition += TavUcLen(kTavFoxOperators[op].mName);
    SkipBlanks();
    int32_t precedence = kTavFoxOperators[op].mPrecedence;
    // Popping on equal precedence makes operators group from the left: a op1 b op2 c with equal
    // ranks becomes a b op1 c op2. The loop has no test for an empty stack, so the sentinel's
    // precedence in the table must be lower than that of any infix operator.
    while (kTavFoxOperators[mOperatorStack[mOperatorTop]].mPrecedence >= precedence) {
      AppendStep(kTavFoxStepOperator).mIndex = mOperatorStack[mOperatorTop--];
    }
    PushOperator(op);
  }
}

// Reads ahead for a name followed by a parenthesis. If that is not found, it puts the position
// back and answers false without adding a step, so ParseOperand can read the same characters as a
// column.
bool CTavFoxIndexExpr::ParseFunctionCall() {
  const int32_t start = mPosition;
  char16_t name[9];
  int32_t n = 0;
  while (!AtEnd() && TavIsWAlpha(Peek())) {
    // A ninth letter would overrun the buffer; such a word is left to be read as a column name,
    // even if a parenthesis follows.
    if (n == 8) {
      mPosition = start;
      return false;
    }
    name[n++] = TavToWUpper(Peek());
    ++mPosition;
  }
  name[n] = 0;
  if (n == 0) return false;
  SkipBlanks();
  // Blanks may stand between name and parenthesis. A column such as COL1 also ends up here,
  // because only letters are collected and the digit is not a parenthesis.
  if (AtEnd() || Peek() != u'(') {
    mPosition = start;
    return false;
  }
  char narrow[8 * 7 + 1];
  CTavUcStr(name).ToMb(narrow, sizeof narrow - 1);
  narrow[sizeof narrow - 1] = 0;
  int32_t function = -1;
  for (int32_t i = 0; kTavFoxFunctions[i].mName; ++i) {
    // An exact comparison is enough, since the name was raised to upper case while it was
    // collected and the table holds upper-case names.
    if (TavUcCmp(kTavFoxFunctions[i].mName, name) == 0) {
      function = i;
      break;
    }
  }
  if (function < 0) Fail(10, "Unknown function %s", narrow);
  ++mPosition;
  int32_t count = 0;
  for (;;) {
    SkipBlanks();
    // Accepts an empty argument list, giving a count of 0.
    if (!AtEnd() && Peek() == u')') {
      ++mPosition;
      break;
    }
    // Each argument is a full expression whose steps are appended before the function's own step,
    // as postfix order requires.
    ParseExpression();
    ++count;
    if (!AtEnd() && Peek() == u')') {
      ++mPosition;
      break;
    }
    if (!AtEnd() && Peek() == u',') {
      ++mPosition;
      continue;
    }
    Fail(11, "Unexpected ) in function %s", narrow);
  }
  SkipBlanks();
  TavFoxStep& step = AppendStep(kTavFoxStepFunction);
  // The count is not checked here; it is handed to the function's type rule and evaluator, which
  // take their operands by it.
  step.mArgCount = static_cast<int16_t>(count);
  step.mIndex = function;
  return true;
}

// Chooses by the first character and appends exactly one step: a quote, a dot before a letter, a
// letter, or anything else as a number. At the end of the text the number branch is taken too, so
// an operator with nothing after it is reported as an unknown constant.
void CTavFoxIndexExpr::ParseOperand() {
  char16_t c = Peek();
  if (!AtEnd() && (c == u'\'' || c == u'"')) {
    TavFoxStep& step = AppendStep(kTavFoxStepChar);
    // The string runs to the next quote of the same kind, so "it's" may hold an apostrophe. There
    // is no escape for the enclosing quote itself.
    int32_t begin = mPosition + 1;
    int32_t end = begin;
    while (end < mText.Length() && mText.Text()[end] != c) ++end;
    if (end >= mText.Length()) Fail(12, "Unterminated string");
    step.mText = new CTavUcStr();
    step.mText->Assign(mText.Text() + begin, end - begin);
    if (end == begin) step.mText->Empty();
    mPosition = end + 1;
  } else if (!AtEnd() && c == u'.' && TavIsWAlpha(Peek(1))) {
    // Only a dot followed by a letter comes here; .5 goes on to ParseNumber.
    TavFoxStep& step = AppendStep(kTavFoxStepLogical);
    int32_t begin = mPosition + 1;
    int32_t end = begin;
    while (end < mText.Length() && mText.Text()[end] != u'.') ++end;
    if (end >= mText.Length()) Fail(13, "Unterminated logical constant");
    CTavUcStr word;
    word.Assign(mText.Text() + begin, end - begin);
    if (word.CompareNoCase(u"T") == 0 || word.CompareNoCase(u"TRUE") == 0) {
      step.mLogical = 1;
    } else if (word.CompareNoCase(u"F") == 0 || word.CompareNoCase(u"FALSE") == 0) {
      step.mLogical = 0;
    } else {
      Fail(14, "Unknown logical constant");
    }
    mPosition = end + 1;
  } else if (!AtEnd() && TavIsWAlpha(c)) {
    TavFoxStep& step = AppendStep(kTavFoxStepColumn);
    int32_t begin = mPosition;
    while (!AtEnd() && (TavIsWAlpha(Peek()) || TavIsWDigit(Peek()) || Peek() == u'_')) ++mPosition;
    CTavUcStr name;
    name.Assign(mText.Text() + begin, mPosition - begin);
    // The name is resolved to an index now, so evaluation needs no lookup and the column list must
    // keep its numbering as long as the expression is used.
    step.mIndex = mColumns->FindColumn(name);
  } else {
    ParseNumber(AppendStep(kTavFoxStepNumber));
  }
  SkipBlanks();
}

// Reads an optional sign, then the longest run that the state allows. A sign belongs to a number
// only: -A finds no digit after it and fails as an unknown constant.
void CTavFoxIndexExpr::ParseNumber(TavFoxStep& step) {
  bool negative = false;
  if (!AtEnd() && (Peek() == u'-' || Peek() == u'+')) {
    negative = Peek() == u'-';
    ++mPosition;
    SkipBlanks();
  }
  // The taken characters: at most the rest of a 220-character text.
  char taken[kTavFoxMaxExprText + 1];
  int32_t n = 0;
  // Tells how far the number has come: 0 nothing taken, 1 digits, 2 the decimal point, 3 the
  // exponent letter, 4 the exponent's sign.
  int state = 0;
  while (!AtEnd()) {
    char16_t c = Peek();
    if (IsAsciiDigit(c)) {
      if (state == 0) state = 1;
    } else if (c == u'.') {
      char16_t next = Peek(1);
      // A dot is taken only if a digit or an exponent letter follows, because operators may begin
      // with a dot too: in 5.AND. the number is 5 and the dot stays for the operator match.
      if (state >= 2 || !(IsAsciiDigit(next) || next == u'E' || next == u'e')) break;
      state = 2;
    } else if (c == u'E' || c == u'e') {
      if (state == 0) break;
      c = u'E';
      state = 3;
    } else if ((c == u'+' || c == u'-') && state == 3) {
      state = 4;
    } else {
      break;
    }
    taken[n++] = static_cast<char>(c);
    ++mPosition;
  }
  if (state == 0) Fail(15, "Unknown constant");
  taken[n] = 0;
  double value = TavParseDouble(taken, n, nullptr);
  step.mNumber = negative ? -value : value;
}

// --- Type rules over the steps. -----------------------------------------------

int CTavFoxIndexExpr::CheckStep(TavFoxOperand* out) {
  if (mEvalPosition < 0) Fail(19, "Internal error");
  // The position moves down before the rule runs, so a rule that calls CheckStep gets its own last
  // operand first. With steps A, B, op the order is op, then B, then A.
  const TavFoxStep& step = mSteps[mEvalPosition--];
  TavFoxOperand d;
  d.mOrigin = kTavFoxOriginConstant;
  // The first four step kinds have the same numbers as the value types, so a constant's kind is
  // its type. For the other kinds the value is replaced below or by the rule.
  d.mType = step.mKind;
  switch (step.mKind) {
    case kTavFoxStepChar:
      d.mLength = step.mText->Length();
      break;
    case kTavFoxStepNumber:
      d.mConstant = step.mNumber;
      break;
    case kTavFoxStepDate:
    case kTavFoxStepLogical:
      break;
    case kTavFoxStepFunction:
      kTavFoxFunctions[step.mIndex].mRule(*this, step.mArgCount, &d);
      break;
    case kTavFoxStepOperator:
      kTavFoxOperators[step.mIndex].mRule(*this, 0, &d);
      break;
    case kTavFoxStepColumn: {
      int32_t column = step.mIndex;
      d.mOrigin = kTavFoxOriginColumn;
      d.mColumn = column;
      d.mOrderFlag = 1;
      d.mLength = mColumns->ColumnLength(column);
      d.mScale = mColumns->ColumnScale(column);
      // Set for a reference at any depth, also inside a function call; CompileBody needs it to
      // refuse expressions made of constants.
      mUsesColumns = 1;
      switch (mColumns->ColumnType(column)) {
        case 0:
          d.mType = kTavFoxTypeChar;
          break;
        case 1:
          d.mType = kTavFoxTypeNumber;
          break;
        case 2:
          d.mType = kTavFoxTypeLogical;
          break;
        case 3:
          d.mType = kTavFoxTypeDate;
          break;
        case 4:
        case 5:
          Fail(18, "Memo or Generic column can not be used in expression");
        default:
          Fail(19, "Internal error");
      }
      break;
    }
    default:
      Fail(19, "Internal error");
  }
  *out = d;
  return 1;
}

void CTavFoxIndexExpr::KeyListAdd(const TavFoxOperand& operand, bool atFront) {
  if (mKeyColumnCount < 0) return;
  // A column is listed once, at the place where it was first added.
  for (int32_t i = 0; i < mKeyColumnCount; ++i)
    if (mKeyColumns[i].mColumn == operand.mColumn) return;
  if (mKeyColumnCount >= kTavFoxMaxKeyColumns) {
    mKeyColumnCount = -1;  // cannot happen within 100 steps; refuse the list
    return;
  }
  KeyColumnEntry entry{operand.mColumn, operand.mLength, operand.mOrderFlag};
  // Operands are checked from right to left, so a rule can put a later-checked left operand in
  // front and keep the list in the order of the key text.
  if (atFront) {
    std::memmove(mKeyColumns + 1, mKeyColumns, sizeof(KeyColumnEntry) * static_cast<size_t>(mKeyColumnCount));
    mKeyColumns[0] = entry;
  } else {
    mKeyColumns[mKeyColumnCount] = entry;
  }
  ++mKeyColumnCount;
}

// --- Evaluation. ----------------------------------------------------------------

TavFoxCellPtr CTavFoxIndexExpr::ColumnCell(int32_t column) {
  CTavValue* v = mRowValues[column];
  // A NULL value is treated as a missing one, so the cases below test a single pointer. The empty
  // values are blanks, 0, false and day number 0.
  if (v && v->IsNull()) v = nullptr;
  switch (mColumns->ColumnType(column)) {
    case 0: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeChar);
      // The value's text cut or padded with blanks to the column's length
      // (at most 254), so concatenations line up.
      int32_t length = mColumns->ColumnLength(column);
      if (length > kTavFoxMaxCharText) length = kTavFoxMaxCharText;
      CTavUcStr other;
      const CTavUcStr* text = &other;
      if (v) {
        auto* character = dynamic_cast<CTavChar*>(v);
        if (character) {
          text = &character->Text();
        } else {
          v->GetString(&other);
        }
      }
      char16_t units[kTavFoxMaxCharText];
      // With a column length of 4, AB becomes AB and two blanks, and ABCDE becomes ABCD.
      int32_t have = text->Length() < length ? text->Length() : length;
      std::memcpy(units, text->Text(), sizeof(char16_t) * static_cast<size_t>(have));
      for (int32_t i = have; i < length; ++i) units[i] = u' ';
      if (length > 0) {
        cell->mText.Assign(units, length);
      } else {
        cell->mText.Empty();
      }
      return cell;
    }
    case 1: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeNumber);
      double d = 0;
      if (v && v->GetDouble(&d) == 1) cell->mNumber = d;
      return cell;
    }
    case 2: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeLogical);
      if (v) {
        char text[2] = {0, 0};
        v->GetText(text, 2);
        char c = text[0];
        cell->mNumber = (c == 'T' || c == 'Y' || c == 't' || c == 'y') ? 1 : 0;
      }
      return cell;
    }
    // Only dates are left here, since CheckStep refused the other column types during Compile. A
    // value that is not a datetime reads as the empty date.
    default: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeDate);
      auto* datetime = v ? dynamic_cast<CTavDatetime*>(v) : nullptr;
      if (datetime)
        cell->mNumber = TavFoxDayNumber(datetime->Year(), datetime->Month(), datetime->Day());
      return cell;
    }
  }
}

// Walks the steps in the same order as CheckStep. Each evaluator must consume exactly the operands
// its type rule did, or the position would point into another operand's steps.
TavFoxCellPtr CTavFoxIndexExpr::EvaluateStep() {
  if (mEvalPosition < 0) Fail(19, "Internal error");
  const TavFoxStep& step = mSteps[mEvalPosition--];
  switch (step.mKind) {
    case kTavFoxStepChar: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeChar);
      cell->mText.Assign(*step.mText);  // shares the constant's text
      return cell;
    }
    case kTavFoxStepNumber:
    case kTavFoxStepDate: {
      TavFoxCellPtr cell = NewCell(step.mKind);
      cell->mNumber = step.mNumber;
      return cell;
    }
    case kTavFoxStepLogical: {
      TavFoxCellPtr cell = NewCell(kTavFoxTypeLogical);
      cell->mNumber = step.mLogical ? 1 : 0;
      return cell;
    }
    case kTavFoxStepFunction:
      return kTavFoxFunctions[step.mIndex].mEvaluate(*this, step.mArgCount);
    case kTavFoxStepOperator:
      return kTavFoxOperators[step.mIndex].mEvaluate(*this, 0);
    case kTavFoxStepColumn:
      return ColumnCell(step.mIndex);
    default:
      Fail(19, "Internal error");
  }
}

int CTavFoxIndexExpr::ComputeKey(CTavValue* const* values, int32_t n, int32_t mode, CTavFoxKeyValue* out) {
  return TavTry(
      [&] {
        // Checked inside the TavTry, so that a call before a successful Compile also gets the
        // general key message.
        if (!mCompiled || !values || !out) Fail(19, "Internal error");
        // The row's values are borrowed for this call only; both the normal and the failing way
        // out clear the pointer.
        mRowValues = values;
        mEvalPosition = mStepTop;
        TavFoxCellPtr cell = EvaluateStep();
        switch (cell->mType) {
          case kTavFoxTypeChar:
            StoreCharacterKey(cell->mText, n, mode, out);
            break;
          case kTavFoxTypeNumber:
          case kTavFoxTypeDate:
            out->mNumber = cell->mNumber;
            break;
          default:
            Fail(19, "Internal error");
        }
        mRowValues = nullptr;
        return 1;
      },
      [&](TavConditionCode code) {
        mRowValues = nullptr;
        // A failure during the collation transform can leave the cut text in the scratch, because
        // the normal path empties it only at the end.
        mScratch.Empty();
        TavDrvPostDiag(kTavFoxDiagExpr, 21, "Can not calculate key value", nullptr);
        return TavThrow(code, 0, nullptr);
      });
}

void CTavFoxIndexExpr::StoreCharacterKey(const CTavUcStr& text, int32_t n, int32_t mode,
                                         CTavFoxKeyValue* out) {
  int32_t length = text.Length();
  // With key columns of 10 and 5 characters, n = 1 keeps the first 10 characters. An n of 0 or
  // above the count leaves the text whole.
  if (n > 0 && n <= mKeyColumnCount) {
    int32_t cut = 0;
    for (int32_t i = 0; i < n; ++i) cut += mKeyColumns[i].mLength;
    if (cut < length) length = cut;
  }
  // The successor key keeps its blanks, because there the last position of the text is the one to
  // be raised.
  if (mode == kTavFoxKeyOfValues) {
    while (length > 0 && text.Text()[length - 1] == u' ') --length;
  }
  int32_t count = 0;
  if (length > 0) {
    if (!mCollationFlag) {
      // One byte per character in the single-byte sets; the count is what
      // the conversion wrote, so no byte of an earlier key survives.
      int32_t room = length < kTavFoxKeyBytes ? length : kTavFoxKeyBytes;
      char bytes[kTavFoxKeyBytes + 1];
      count = TavUcToMb(bytes, room, text.Text(), length, mCharSet);
      std::memcpy(out->mBytes, bytes, static_cast<size_t>(count));
    } else {
      // The transform reads a terminated text: the cut part, in the scratch.
      mScratch.Assign(text, length);
      int32_t units = TavCollTransformLength(mCollation, mScratch.Text());
      uint16_t small[2 * kTavFoxMaxKeyLength + 1];
      uint16_t* weights = small;
      std::unique_ptr<uint16_t, void (*)(void*)> large(nullptr, TavFree);
      // The local buffer holds 201 weights, two for each character of the longest key and one
      // more; a longer result goes to the heap and is freed by its owner on any exit.
      if (units > static_cast<int32_t>(std::size(small))) {
        large.reset(static_cast<uint16_t*>(TavAllocArray(static_cast<size_t>(units), sizeof(uint16_t))));
        weights = large.get();
      }
      TavCollTransform(mCollation, mScratch.Text(), weights, units);
      // A collation may expand a text to more weights than the key holds;
      // the key keeps the first kTavFoxKeyBytes.
      while (count < kTavFoxKeyBytes && weights[count] != 0) {
        // Only the low byte of each weight enters the key, and a weight of 0 ends it.
        out->mBytes[count] = static_cast<uint8_t>(weights[count] & 0xFF);
        ++count;
      }
      mScratch.Empty();
    }
  }
  if (mode == kTavFoxSuccessorKey) {
    // An empty key has no last byte to raise, so the single byte 01 serves as its successor.
    if (count == 0) {
      out->mBytes[0] = 0x01;
      count = 1;
    } else if (out->mBytes[count - 1] == 0xFF) {
      // Raising FF would wrap to 00 and give a smaller key. The key is filled with FF up to 255
      // bytes instead, which sorts after the original.
      for (int32_t i = count; i < 255; ++i) out->mBytes[i] = 0xFF;
      count = 255;
    } else {
      // The bytes 41 42 become 41 43, which sorts after each key that begins with 41 42.
      ++out->mBytes[count - 1];
    }
  }
  // Bytes beyond the count may remain from an earlier key, so readers must go by the count.
  out->mByteCount = count;
}

// --- Key description. -----------------------------------------------------------

int32_t CTavFoxIndexExpr::KeyColumnCount() const {
  // After a failed compile the member may still hold a partial count or -1; callers see 0 in both
  // cases.
  return mCompiled && mKeyColumnCount > 0 ? mKeyColumnCount : 0;
}

int CTavFoxIndexExpr::KeyColumn(int32_t i, int32_t* column, int32_t* length, int32_t* orderFlag) const {
  // The index is tested against the public count, so an unusable expression has no valid entry.
  // Each output pointer may be null if the caller does not need that part.
  if (i < 0 || i >= KeyColumnCount()) return TavFoxRaiseDiag(kTavFoxDiagExpr, 20, "Internal expression error");
  if (column) *column = mKeyColumns[i].mColumn;
  if (length) *length = mKeyColumns[i].mLength;
  if (orderFlag) *orderFlag = mKeyColumns[i].mOrderFlag;
  return 1;
}

int CTavFoxIndexExpr::IsNumericKey() const {
  // Reads the type last derived without asking whether the compile succeeded, so it has meaning
  // only after a successful one.
  return mResultType == kTavFoxTypeNumber || mResultType == kTavFoxTypeDate ? 1 : 0;
}

// A key length of 10 characters reserves 20 bytes with a named collation and 10 in machine order.
int32_t CTavFoxIndexExpr::KeyByteSize() const { return mCollationFlag ? 2 * mKeyLength : mKeyLength; }

uint8_t CTavFoxIndexExpr::KeyPadByte() const { return mPadByte; }
