// FoxPro driver: the operators of the index-expression language: the table
// the parser matches and ranks them by, and per operator its type rule and
// its evaluation routine.
#include <cmath>

#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/try.h"

namespace {

// Operand pairs of one operator, read in the order the parser left them.
struct Operands {
  TavFoxOperand left;
  TavFoxOperand right;
};

// The right operand comes off first because the steps run backwards. Swapping the two calls would
// exchange the operands, which would show in rules that treat the sides differently, such as date
// minus number.
Operands CheckBinary(CTavFoxIndexExpr& expr) {
  Operands o;
  expr.CheckStep(&o.right);
  expr.CheckStep(&o.left);
  return o;
}

// The display text is the same as in the operator's table entry, so spellings that share a rule,
// such as <>, # and !=, produce one common message. The function does not return, so the rules
// need no exit after it.
[[noreturn]] void BadOperands(const char* display) {
  TavFoxRaiseDiag(kTavFoxDiagExpr, 1, "Invalid argument type in operator %s", display);
  throw TavException{kTavDriverDiag};
}

// Used for results that can no longer be stored as plain key columns; it gives up the key column
// list as a side effect. Character concatenation must not use it, since its list has to survive.
void Computed(CTavFoxIndexExpr& expr, TavFoxOperand* out, int32_t type, int32_t length = -1) {
  *out = TavFoxOperand();
  out->mOrigin = kTavFoxOriginComputed;
  out->mType = type;
  out->mLength = length;
  expr.KeyListInvalidate();
}

// The sides are not interchangeable. A rule that accepts a pair in either order has to ask twice,
// as PlusRule does for a number and a date.
bool Both(const Operands& o, int32_t left, int32_t right) {
  return o.left.mType == left && o.right.mType == right;
}

// --- Type rules. -------------------------------------------------------------------

int PowerRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) {
  Operands o = CheckBinary(expr);
  if (!Both(o, kTavFoxTypeNumber, kTavFoxTypeNumber)) BadOperands("** or ^");
  Computed(expr, out, kTavFoxTypeNumber);
  return 1;
}

int PlusRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) {
  Operands o = CheckBinary(expr);
  if (Both(o, kTavFoxTypeChar, kTavFoxTypeChar)) {
    // Concatenation keeps the key column list: the right operand's rule ran
    // first, so a left column goes to the front and the list stays in text
    // order.
    if (o.left.mOrigin == kTavFoxOriginConstant || o.right.mOrigin == kTavFoxOriginConstant) {
      // A constant has no column to stand for it, so a list of columns could not describe the
      // whole text.
      expr.KeyListInvalidate();
    } else if (!expr.KeyListInvalid()) {
      // Only direct columns are added here. In A+B+C the left operand of the outer plus is
      // computed and its own rule has already listed A and B, so the outer rule adds just C. A
      // computed operand such as UPPER(A) has already made the list invalid and does not get this
      // far.
      if (o.left.mOrigin == kTavFoxOriginColumn) expr.KeyListAdd(o.left, true);
      if (o.right.mOrigin == kTavFoxOriginColumn) expr.KeyListAdd(o.right, false);
    }
    *out = TavFoxOperand();
    out->mOrigin = kTavFoxOriginComputed;
    out->mType = kTavFoxTypeChar;
    // Concatenation does not trim, so the lengths add up: 10 and 5 characters give 15.
    out->mLength = o.left.mLength + o.right.mLength;
    return 1;
  }
  // Days can be added to a date from either side, but two dates have no sum and are refused below.
  if (Both(o, kTavFoxTypeNumber, kTavFoxTypeNumber)) {
    Computed(expr, out, kTavFoxTypeNumber);
  } else if (Both(o, kTavFoxTypeNumber, kTavFoxTypeDate) || Both(o, kTavFoxTypeDate, kTavFoxTypeNumber)) {
    Computed(expr, out, kTavFoxTypeDate);
  } else {
    BadOperands("+");
  }
  return 1;
}

int MinusRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) {
  Operands o = CheckBinary(expr);
  // Two dates give the number of days between them. A number minus a date is refused, and so is
  // text, for which this operator has no meaning.
  if (Both(o, kTavFoxTypeNumber, kTavFoxTypeNumber) || Both(o, kTavFoxTypeDate, kTavFoxTypeDate)) {
    Computed(expr, out, kTavFoxTypeNumber);
  } else if (Both(o, kTavFoxTypeDate, kTavFoxTypeNumber)) {
    Computed(expr, out, kTavFoxTypeDate);
  } else {
    BadOperands("-");
  }
  return 1;
}

int NumericRule(CTavFoxIndexExpr& expr, TavFoxOperand* out, const char* display) {
  Operands o = CheckBinary(expr);
  if (!Both(o, kTavFoxTypeNumber, kTavFoxTypeNumber)) BadOperands(display);
  Computed(expr, out, kTavFoxTypeNumber);
  return 1;
}
int TimesRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) { return NumericRule(expr, out, "*"); }
int DivideRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) { return NumericRule(expr, out, "/"); }

int CompareRule(CTavFoxIndexExpr& expr, TavFoxOperand* out, const char* display) {
  Operands o = CheckBinary(expr);
  // There is no conversion between types, so a date cannot be compared with a number even though
  // both are held as numbers. Logical values have no comparison, not even for equality.
  if (o.left.mType != o.right.mType || o.left.mType == kTavFoxTypeLogical) BadOperands(display);
  Computed(expr, out, kTavFoxTypeLogical);
  return 1;
}
int LessEqualRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return CompareRule(e, out, "<="); }
int GreaterEqualRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return CompareRule(e, out, ">="); }
int NotEqualRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) {
  return CompareRule(e, out, "<> or # or !=");
}
int LessRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return CompareRule(e, out, "<"); }
int GreaterRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return CompareRule(e, out, ">"); }
int EqualRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return CompareRule(e, out, "="); }

int ContainsRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) {
  Operands o = CheckBinary(expr);
  if (!Both(o, kTavFoxTypeChar, kTavFoxTypeChar)) BadOperands("$");
  Computed(expr, out, kTavFoxTypeLogical);
  return 1;
}

int LogicalRule(CTavFoxIndexExpr& expr, TavFoxOperand* out, const char* display) {
  Operands o = CheckBinary(expr);
  if (!Both(o, kTavFoxTypeLogical, kTavFoxTypeLogical)) BadOperands(display);
  Computed(expr, out, kTavFoxTypeLogical);
  return 1;
}
int AndRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return LogicalRule(e, out, ".AND."); }
int OrRule(CTavFoxIndexExpr& e, int32_t, TavFoxOperand* out) { return LogicalRule(e, out, ".OR."); }

// The only operator with a single operand, so it must take just one step; a second would use up a
// step that belongs to the surrounding expression.
int NotRule(CTavFoxIndexExpr& expr, int32_t, TavFoxOperand* out) {
  TavFoxOperand operand;
  expr.CheckStep(&operand);
  if (operand.mType != kTavFoxTypeLogical) BadOperands(".NOT.");
  Computed(expr, out, kTavFoxTypeLogical);
  return 1;
}

// --- Evaluation. -------------------------------------------------------------------

struct Values {
  TavFoxCellPtr left;
  TavFoxCellPtr right;
};

// Follows the same backward order as CheckBinary, so each value meets the side for which its type
// was checked.
Values EvaluateBinary(CTavFoxIndexExpr& expr) {
  Values v;
  v.right = expr.EvaluateStep();
  v.left = expr.EvaluateStep();
  return v;
}

TavFoxCellPtr Number(CTavFoxIndexExpr& expr, double value, int32_t type = kTavFoxTypeNumber) {
  TavFoxCellPtr cell = expr.NewCell(type);
  cell->mNumber = value;
  return cell;
}

TavFoxCellPtr Logical(CTavFoxIndexExpr& expr, bool value) { return Number(expr, value ? 1 : 0, kTavFoxTypeLogical); }

TavFoxCellPtr PowerEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // Follows the C library: a negative base with a fractional exponent, such as -8 to the power
  // 0.5, gives a NaN, which Compare then reports as unordered.
  return Number(expr, std::pow(v.left->mNumber, v.right->mNumber));
}

TavFoxCellPtr PlusEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // The left side alone is enough to recognise a concatenation, because PlusRule accepts text only
  // when both sides are text. The right text is appended to the left cell, which becomes the
  // result.
  if (v.left->mType == kTavFoxTypeChar) {
    v.left->mText.Append(v.right->mText);
    return std::move(v.left);
  }
  // A date on either side makes the sum a date.
  int32_t type = (v.left->mType == kTavFoxTypeDate || v.right->mType == kTavFoxTypeDate) ? kTavFoxTypeDate
                                                                                          : kTavFoxTypeNumber;
  return Number(expr, v.left->mNumber + v.right->mNumber, type);
}

TavFoxCellPtr MinusEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // Only date minus number stays a date. Day number 1010 minus 10 is the date with day number
  // 1000, while date 1010 minus date 1000 is the plain number 10.
  int32_t type = (v.left->mType == kTavFoxTypeDate && v.right->mType == kTavFoxTypeNumber) ? kTavFoxTypeDate
                                                                                           : kTavFoxTypeNumber;
  return Number(expr, v.left->mNumber - v.right->mNumber, type);
}

TavFoxCellPtr TimesEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  return Number(expr, v.left->mNumber * v.right->mNumber);
}

TavFoxCellPtr DivideEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // A zero divisor is not singled out: in IEEE arithmetic 1/0 gives infinity and 0/0 a NaN, and
  // the result cell carries that value on.
  return Number(expr, v.left->mNumber / v.right->mNumber);
}

// <0, 0, >0; character values by the expression's collation without padding.
// A NaN compares as unordered: every relation but "not equal" is false.
int32_t Compare(CTavFoxIndexExpr& expr, const Values& v, bool* unordered) {
  *unordered = false;
  // The type rule has made sure that both sides have the same type, so looking at the left one is
  // enough. Numbers and dates share the numeric path below.
  if (v.left->mType == kTavFoxTypeChar)
    return TavCollCompareNoPad(expr.Collation(), v.left->mText.Text(), v.right->mText.Text());
  double a = v.left->mNumber;
  double b = v.right->mNumber;
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  *unordered = true;
  // The 1 is only a filler. Without the flag it would read as "greater", so callers have to look
  // at unordered before they trust the sign.
  return 1;
}

TavFoxCellPtr LessEqualEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  return Logical(expr, !unordered && c <= 0);
}
TavFoxCellPtr GreaterEqualEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  return Logical(expr, !unordered && c >= 0);
}
TavFoxCellPtr NotEqualEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  // The one relation that is true for a NaN, so the flag is combined with "or" here and not with
  // "and not" as in the others.
  return Logical(expr, unordered || c != 0);
}
TavFoxCellPtr LessEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  return Logical(expr, !unordered && c < 0);
}
TavFoxCellPtr GreaterEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  return Logical(expr, !unordered && c > 0);
}
TavFoxCellPtr EqualEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  bool unordered;
  int32_t c = Compare(expr, v, &unordered);
  return Logical(expr, !unordered && c == 0);
}

TavFoxCellPtr ContainsEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // The left text is looked for in the right one: "B" $ "ABC" is true. Find returns a position
  // counted from 0, so a match at the very start is 0 and must count as found.
  return Logical(expr, v.right->mText.Find(v.left->mText) >= 0);
}

TavFoxCellPtr AndEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  // Both sides are evaluated before they are combined. Stopping after one would leave the other
  // operand's steps unread and put the enclosing expression out of step.
  return Logical(expr, v.left->mNumber != 0 && v.right->mNumber != 0);
}
TavFoxCellPtr OrEval(CTavFoxIndexExpr& expr, int32_t) {
  Values v = EvaluateBinary(expr);
  return Logical(expr, v.left->mNumber != 0 || v.right->mNumber != 0);
}
TavFoxCellPtr NotEval(CTavFoxIndexExpr& expr, int32_t) {
  TavFoxCellPtr operand = expr.EvaluateStep();
  return Logical(expr, operand->mNumber == 0);
}

}  // namespace

// A higher rank binds tighter, so in 2+3*4 the product (6) goes before the sum (5). Longer
// spellings stand before their own beginnings, "**" before "*" and "<=" and "<>" before "<", so
// that a search from the top meets the longer one first. Keep that order when adding an operator.
// The prefix operator .NOT. stands after the second null entry, apart from the infix ones, and
// kTavFoxOperatorCount has to include both null entries.
const TavFoxOperatorEntry kTavFoxOperators[kTavFoxOperatorCount] = {
    {nullptr, 0, "", nullptr, nullptr},  // the sentinel of every level
    {u"**", 7, "** or ^", PowerRule, PowerEval},
    {u"^", 7, "** or ^", PowerRule, PowerEval},
    {u"+", 5, "+", PlusRule, PlusEval},
    {u"-", 5, "-", MinusRule, MinusEval},
    {u"*", 6, "*", TimesRule, TimesEval},
    {u"/", 6, "/", DivideRule, DivideEval},
    {u"<=", 4, "<=", LessEqualRule, LessEqualEval},
    {u">=", 4, ">=", GreaterEqualRule, GreaterEqualEval},
    {u"<>", 4, "<> or # or !=", NotEqualRule, NotEqualEval},
    {u"!=", 4, "<> or # or !=", NotEqualRule, NotEqualEval},
    {u"#", 4, "<> or # or !=", NotEqualRule, NotEqualEval},
    {u"<", 4, "<", LessRule, LessEval},
    {u">", 4, ">", GreaterRule, GreaterEval},
    {u"=", 4, "=", EqualRule, EqualEval},
    {u"$", 4, "$", ContainsRule, ContainsEval},
    {u".AND.", 2, ".AND.", AndRule, AndEval},
    {u".OR.", 1, ".OR.", OrRule, OrEval},
    {nullptr, 0, "", nullptr, nullptr},  // end of the infix operators
    {u".NOT.", 3, ".NOT.", NotRule, NotEval},
};
