// Expression and query evaluation: unary minus and + - * / — print forms that
// parse back to the same tree, compile by the type table with parameter
// typing and constant folding, evaluation, and the arithmetic routines.
#include "tav/sql/eval/arith.h"

#include <memory>
#include <utility>

#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Raised in this code for interval division alone; the DOUBLE division leaves its zero check to
// the /= of the value class.
constexpr TavConditionCode kDivisionByZero = 0x220C;  // 22012

// A type error inside a routine: an operand of a class the routine does not
// take. Raised without a diagnostics record, as compile type errors are.
CTavValue* Mismatch(CTavValue* result) {
  // Every class check in the routines ends here, and handing back the result lets a caller write
  // the raise as one return statement.
  TavThrow(kTavErrDataTypesMismatch, 0, nullptr);
  return result;
}

// A missing value object counts as SQL NULL, so an operand whose evaluation answers a null pointer
// gives a NULL result instead of being dereferenced.
bool IsNull(const CTavValue* v) { return !v || v->IsNull(); }

// Grouping level of a node in printed text: + and - bind loosest, * and /
// tighter, everything else (operands, unary minus) is a primary.
bool IsBinaryArith(CTavNode* node) { return TavOperatorLevel(node) < 3; }

// A NULL type template with the type of `type`. A bare interval qualifier
// becomes the interval class of its code, so that the copy can hold a value.
std::unique_ptr<CTavValue> TemplateOf(const CTavValue& type) {
  std::unique_ptr<CTavValue> copy;
  // A bare qualifier reports itself as an interval but is not a CTavInterval, and this cast tells
  // the two apart.
  if (type.IsInterval() && !dynamic_cast<const CTavInterval*>(&type)) {
    const int32_t code = type.IntervalCode();
    if (type.IsYearMonth())
      copy.reset(new CTavIntervalYM(code, uint32_t(type.LeadingPrecision())));
    else
      copy.reset(new CTavIntervalDT(code, uint32_t(type.LeadingPrecision()),
                                    uint32_t(type.FractionalPrecision())));
  } else {
    copy.reset(type.Clone());
  }
  // The clone may bring a value along with its type; a template must describe the type only.
  copy->SetNull();
  return copy;
}

enum class NumOp { kAdd, kSubtract, kMultiply, kDivide };

// Works in place: the left value is copied into the result, then the compound operator applies the
// right one. For 7 - 2 the result becomes 7, then 5. The right operand must not be the result
// object unless the left one is too, because the copy would overwrite it before it is read.
CTavValue* DoubleRoutine(NumOp op, CTavValue* result, const CTavValue* left, const CTavValue* right) {
  auto* r = dynamic_cast<CTavDouble*>(result);
  if (!r) return Mismatch(result);
  // When the result is the left operand it already holds the value, so there is nothing to copy.
  if (result != left) {
    // A NULL left operand does not end the routine: the right one is still checked, and the
    // compound operator below then meets a NULL result object.
    if (IsNull(left)) {
      r->SetNull();
    } else {
      const auto* l = TavAsNum(left);
      if (!l) return Mismatch(result);
      r->SetValue(*l);
    }
  }
  if (IsNull(right)) {
    r->SetNull();
    return r;
  }
  const auto* x = TavAsNum(right);
  if (!x) return Mismatch(result);
  switch (op) {
    case NumOp::kAdd: *r += *x; break;
    case NumOp::kSubtract: *r -= *x; break;
    case NumOp::kMultiply: *r *= *x; break;
    case NumOp::kDivide: *r /= *x; break;  // 22012 for a zero divisor, r unchanged
  }
  return r;
}

// A day-time qualifier with a DAY field, which no TIME can take.
bool HasDayField(int32_t code) {
  return code == kTavIvDay || code == kTavIvDayToHour || code == kTavIvDayToMinute ||
         code == kTavIvDayToSecond;
}

// Picks the operation by the datetime's code first and by the interval's class second. The result
// must be of the same value class as the datetime, since the moved value is assigned straight to
// it.
CTavValue* DatetimeRoutine(bool add, CTavValue* result, const CTavValue* datetime, const CTavValue* interval) {
  if (!result) return Mismatch(result);
  // NULL is settled before any class check, so a NULL operand gives NULL even where its class
  // would not fit.
  if (IsNull(datetime) || IsNull(interval)) {
    result->SetNull();
    return result;
  }
  const auto* ym = dynamic_cast<const CTavIntervalYM*>(interval);
  const auto* dt = dynamic_cast<const CTavIntervalDT*>(interval);
  // From here on exactly one of the two pointers is set, which is why the cases below test only ym
  // and take dt otherwise.
  if (!ym && !dt) return Mismatch(result);
  switch (datetime->DatetimeCode()) {
    case kTavDtDate: {
      // The code alone does not prove the object's class, so both objects are cast and checked
      // before use.
      const auto* d = dynamic_cast<const CTavDate*>(datetime);
      auto* r = dynamic_cast<CTavDate*>(result);
      if (!d || !r) return Mismatch(result);
      if (ym)
        *r = add ? d->Add(*ym) : d->Subtract(*ym);
      else
        *r = add ? d->Add(*dt) : d->Subtract(*dt);
      return r;
    }
    case kTavDtTime:
    case kTavDtTimeTz: {
      const auto* t = dynamic_cast<const CTavTime*>(datetime);
      auto* r = dynamic_cast<CTavTime*>(result);
      // The order of the tests matters: dt is null for a year-month interval and must be ruled out
      // before its code is read.
      if (!t || !r || !dt || HasDayField(dt->IntervalCode())) return Mismatch(result);
      *r = add ? t->Add(*dt) : t->Subtract(*dt);
      return r;
    }
    case kTavDtTimestamp:
    case kTavDtTimestampTz: {
      const auto* t = dynamic_cast<const CTavTimestamp*>(datetime);
      auto* r = dynamic_cast<CTavTimestamp*>(result);
      if (!t || !r) return Mismatch(result);
      if (ym)
        *r = add ? t->Add(*ym) : t->Subtract(*ym);
      else
        *r = add ? t->Add(*dt) : t->Subtract(*dt);
      return r;
    }
    default: return Mismatch(result);
  }
}

// The class of the result decides which class both operands must have. Months and day-time units
// have no fixed ratio, so a mixed pair is refused and never converted.
CTavValue* IntervalSumRoutine(bool add, CTavValue* result, const CTavValue* left, const CTavValue* right) {
  if (!result) return Mismatch(result);
  if (IsNull(left) || IsNull(right)) {
    result->SetNull();
    return result;
  }
  if (auto* r = dynamic_cast<CTavIntervalYM*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalYM*>(left);
    const auto* b = dynamic_cast<const CTavIntervalYM*>(right);
    if (!a || !b) return Mismatch(result);
    *r = add ? a->Add(*b) : a->Subtract(*b);
    return r;
  }
  if (auto* r = dynamic_cast<CTavIntervalDT*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalDT*>(left);
    const auto* b = dynamic_cast<const CTavIntervalDT*>(right);
    if (!a || !b) return Mismatch(result);
    *r = add ? a->Add(*b) : a->Subtract(*b);
    return r;
  }
  return Mismatch(result);
}

CTavValue* IntervalScaleRoutine(bool multiply, CTavValue* result, const CTavValue* interval,
                                const CTavValue* number) {
  if (!result) return Mismatch(result);
  if (IsNull(interval) || IsNull(number)) {
    result->SetNull();
    return result;
  }
  // Checked before the conversion below, so that a value of another class is refused as a type
  // error and not read as a number.
  if (!number->IsNumeric()) return Mismatch(result);
  int32_t n = 0;
  // Truncated toward zero; beyond the 32-bit range 22003 (posted by the
  // value class).
  if (!number->GetLong(&n)) {
    // The node reuses its value object on each evaluation, so the result of an earlier row must
    // not stay in it when the conversion fails.
    result->SetNull();
    return result;
  }
  // The test looks at the truncated number, not the one given: dividing by 0.9 raises the
  // condition because n is 0, while dividing by 2.9 divides by 2.
  if (!multiply && n == 0) {
    TavRaise(kDivisionByZero);
    return result;
  }
  if (auto* r = dynamic_cast<CTavIntervalYM*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalYM*>(interval);
    if (!a) return Mismatch(result);
    *r = multiply ? a->Multiply(n) : a->Divide(n);
    return r;
  }
  if (auto* r = dynamic_cast<CTavIntervalDT*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalDT*>(interval);
    if (!a) return Mismatch(result);
    *r = multiply ? a->Multiply(n) : a->Divide(n);
    return r;
  }
  return Mismatch(result);
}

// The arithmetic families an operand type takes part in under `kind`.
bool TakesArithmetic(int32_t kind, const CTavValue& type) {
  // Serves only to choose the error code once no branch of CompileValue has fitted. A datetime
  // counts under + and - but not under * and /.
  if (type.IsNumeric() || type.IsInterval()) return true;
  return (kind == kTavKindAdd || kind == kTavKindSub) && type.IsDatetime();
}

// Division is the default case, so a caller must pass one of the four binary kinds; the kind of
// unary minus would get a division.
CTavOpArith* NewDoubleOp(int32_t kind) {
  switch (kind) {
    case kTavKindAdd: return new CTavOpAddDouble();
    case kTavKindSub: return new CTavOpSubDouble();
    case kTavKindMul: return new CTavOpMulDouble();
    default: return new CTavOpDivDouble();
  }
}

}  // namespace

// --- Routines ---------------------------------------------------------------------------

CTavValue* TavAddDouble(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return DoubleRoutine(NumOp::kAdd, result, left, right);
}
CTavValue* TavSubtractDouble(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return DoubleRoutine(NumOp::kSubtract, result, left, right);
}
CTavValue* TavMultiplyDouble(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return DoubleRoutine(NumOp::kMultiply, result, left, right);
}
CTavValue* TavDivideDouble(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return DoubleRoutine(NumOp::kDivide, result, left, right);
}

CTavValue* TavNegateDouble(CTavValue* result, const CTavValue* operand, const CTavValue*) {
  // A null result also fails this cast, so it ends in the type error and is not dereferenced.
  auto* r = dynamic_cast<CTavDouble*>(result);
  if (!r) return Mismatch(result);
  // If result and operand are the same object, the copy is skipped and the value is negated where
  // it stands.
  if (result != operand) {
    if (IsNull(operand)) {
      r->SetNull();
      return r;
    }
    const auto* x = TavAsNum(operand);
    if (!x) return Mismatch(result);
    r->SetValue(*x);
  }
  r->Negate();
  return r;
}

CTavValue* TavAddDatetime(CTavValue* result, const CTavValue* datetime, const CTavValue* interval) {
  return DatetimeRoutine(true, result, datetime, interval);
}
CTavValue* TavSubtractDatetime(CTavValue* result, const CTavValue* datetime, const CTavValue* interval) {
  return DatetimeRoutine(false, result, datetime, interval);
}
CTavValue* TavAddInterval(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return IntervalSumRoutine(true, result, left, right);
}
CTavValue* TavSubtractInterval(CTavValue* result, const CTavValue* left, const CTavValue* right) {
  return IntervalSumRoutine(false, result, left, right);
}
CTavValue* TavMultiplyInterval(CTavValue* result, const CTavValue* interval, const CTavValue* number) {
  return IntervalScaleRoutine(true, result, interval, number);
}
CTavValue* TavDivideInterval(CTavValue* result, const CTavValue* interval, const CTavValue* number) {
  return IntervalScaleRoutine(false, result, interval, number);
}

CTavValue* TavNegateInterval(CTavValue* result, const CTavValue* operand, const CTavValue*) {
  if (!result) return Mismatch(result);
  if (IsNull(operand)) {
    result->SetNull();
    return result;
  }
  // The operand is copied first and the sign flipped on the copy, which leaves the operand
  // unchanged and fits the value to the result's qualifier before the zero test.
  if (auto* r = dynamic_cast<CTavIntervalYM*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalYM*>(operand);
    if (!a) return Mismatch(result);
    *r = *a;
    int32_t negative = 0;
    // Both fields must be looked at: an interval of 0 years and 3 months is not zero and has to
    // change its sign.
    uint32_t years = 0, months = 0;
    if (r->GetFields(&negative, &years, &months) && (years || months))
      r->Negate();
    else
      r->SetNegative(0);  // zero has no sign
    return r;
  }
  if (auto* r = dynamic_cast<CTavIntervalDT*>(result)) {
    const auto* a = dynamic_cast<const CTavIntervalDT*>(operand);
    if (!a) return Mismatch(result);
    *r = *a;
    if (r->IsNull()) return r;
    if (r->Seconds() != 0)
      r->Negate();
    else
      r->SetNegative(0);
    return r;
  }
  return Mismatch(result);
}

// Apply only forwards to the free routine. The two negations share the three-argument form, and
// their routines ignore the right operand.
#define TAV_DEFINE_ARITH_OP(Name, Routine)                                                   \
  CTavValue* Name::Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) { \
    return Routine(result, left, right);                                                   \
  }
TAV_DEFINE_ARITH_OP(CTavOpAddDouble, TavAddDouble)
TAV_DEFINE_ARITH_OP(CTavOpSubDouble, TavSubtractDouble)
TAV_DEFINE_ARITH_OP(CTavOpMulDouble, TavMultiplyDouble)
TAV_DEFINE_ARITH_OP(CTavOpDivDouble, TavDivideDouble)
TAV_DEFINE_ARITH_OP(CTavOpNegDouble, TavNegateDouble)
TAV_DEFINE_ARITH_OP(CTavOpAddDatetime, TavAddDatetime)
TAV_DEFINE_ARITH_OP(CTavOpSubDatetime, TavSubtractDatetime)
TAV_DEFINE_ARITH_OP(CTavOpAddInterval, TavAddInterval)
TAV_DEFINE_ARITH_OP(CTavOpSubInterval, TavSubtractInterval)
TAV_DEFINE_ARITH_OP(CTavOpMulInterval, TavMultiplyInterval)
TAV_DEFINE_ARITH_OP(CTavOpDivInterval, TavDivideInterval)
TAV_DEFINE_ARITH_OP(CTavOpNegInterval, TavNegateInterval)
#undef TAV_DEFINE_ARITH_OP

// --- CTavNodeArith -----------------------------------------------------------------------

CTavNodeArith::CTavNodeArith(const CTavNodeArith& other) : CTavNodeBinary(other) {
  // The root copied the value object; a copy is a parse node without one.
  delete Value();
  // The pointer has to be cleared as well, or the base would keep the address of the deleted
  // value.
  SetValue(nullptr);
}

int CTavNodeArith::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // A left operand needs parentheses only when it binds more loosely than this node: (a+b)*c
    // keeps them, while a-b-c needs none because the parser already groups to the left.
    const int level = TavOperatorLevel(this);
    TavAppendOperand(out, Left(), TavOperatorLevel(Left()) < level, false);
    out.Append(Sign());
    // A right operand of the same level groups to the left when parsed
    // again, so it keeps its parentheses: a-(b-c), a/(b*c).
    TavAppendOperand(out, Right(), TavOperatorLevel(Right()) <= level, Kind() == kTavKindSub);
    return 1;
  });
}

CTavNode* CTavNodeArith::FinishCompile(CTavExecContext* ec, CTavColDsc* column, const CTavValue* type,
                                       CTavNode* node) {
  if (column) {
    // The descriptor is filled before any folding, and clearing it also drops the nullability, so
    // CompileValue must set that after this call.
    column->Clear();
    column->SetSecondFlag(0);
    column->SetType(type);
  }
  // Operands are compiled first, so folding works upward from the leaves: 1+2+a becomes 3+a, but
  // a+1+2 is (a+1)+2 and stays, as its left operand is no literal.
  auto* binary = dynamic_cast<CTavNodeBinary*>(node);
  if (binary && binary->Left() && binary->Right() && binary->Left()->Kind() == kTavKindLiteral &&
      binary->Right()->Kind() == kTavKindLiteral)
    return TavFoldToLiteral(ec, node);
  return nullptr;
}

// Compiles the operands, looks up the result type, lets one of four branches bind an untyped
// operand and choose value object and operator, then assembles the node and tries to fold it. The
// parse node itself is only read; everything built belongs to smart pointers until it is handed
// over, so a raise at any step frees it.
CTavNode* CTavNodeArith::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  // With a local descriptor standing in for a missing one, the steps below can write to column
  // without testing it.
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    // An operator without both operands cannot have come from the parser.
    if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;
    const int32_t kind = Kind();

    CTavColDsc leftColumn, rightColumn;
    // Each operand gets its own copy, so what the left one records in its context does not reach
    // the right one. Only the flags copied back by hand survive.
    CTavCompileContext leftContext = *cc;
    std::unique_ptr<CTavNode> left(Left()->CompileValue(&leftColumn, ec, &leftContext));
    if (leftContext.mCorrelated) cc->mCorrelated = 1;
    if (!left) return nullptr;
    CTavCompileContext rightContext = *cc;
    std::unique_ptr<CTavNode> right(Right()->CompileValue(&rightColumn, ec, &rightContext));
    if (rightContext.mCorrelated) cc->mCorrelated = 1;
    if (!right) return nullptr;
    // If both operands report a row source, the right one wins because it is assigned last.
    if (kind == kTavKindAdd) {
      if (leftContext.mGroupSource > 0) cc->mGroupSource = leftContext.mGroupSource;
      if (rightContext.mGroupSource > 0) cc->mGroupSource = rightContext.mGroupSource;
    }

    // A null type marks an operand that has none yet. Both pointers refer into the local
    // descriptors, which must therefore outlive the branches below.
    const CTavValue* lt = leftColumn.Type();
    const CTavValue* rt = rightColumn.Type();
    if (!lt && !rt) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    std::unique_ptr<CTavValue> type;
    // The type table needs both types. With one operand untyped, type stays empty here and the
    // branch that accepts the pair has to set it.
    if (lt && rt) {
      switch (kind) {
        case kTavKindAdd: type.reset(lt->AddType(rt)); break;
        case kTavKindSub: type.reset(lt->SubtractType(rt)); break;
        default: type.reset(lt->MultiplyType(rt)); break;  // division follows multiplication
      }
      if (!type) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
    }
    const CTavColDsc* lc = &leftColumn;
    const CTavColDsc* rc = &rightColumn;
    // Node, type and descriptor pointer must change places together, or a later Bind would use the
    // wrong side's type. After the swap, ? + date looks like date + ?, so datetimeBranch can type
    // the parameter.
    auto swapOperands = [&] {
      left.swap(right);
      std::swap(lt, rt);
      std::swap(lc, rc);
    };
    // interval + datetime computes as datetime + interval.
    if (kind == kTavKindAdd && rt && rt->IsDatetime()) swapOperands();
    // Division borrowed the multiplication type, where the order of number and interval does not
    // matter. Without this test number / interval would reach numericBranch, which asks for just
    // one numeric operand.
    if (kind == kTavKindDiv && lt && rt && lt->IsNumeric() && rt->IsInterval())
      return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;

    // NewEmpty is virtual, so this shared code builds a node of the same class as the parse node.
    std::unique_ptr<CTavNodeArith> node(NewEmpty());
    std::unique_ptr<CTavValue> value;
    std::unique_ptr<CTavOpArith> op;

    auto numericBranch = [&]() -> bool {
      // One numeric operand is enough, because the other may be untyped; two typed operands that
      // do not fit were already refused by the type table.
      if (!(lt && lt->IsNumeric()) && !(rt && rt->IsNumeric())) return false;
      if (!lt)
        left->Bind(TemplateOf(*rt).get(), rc->Nullable(), 0);
      else if (!rt)
        right->Bind(TemplateOf(*lt).get(), lc->Nullable(), 0);
      if (!lt || !rt) type.reset(new CTavDouble());
      // The computation runs in DOUBLE whatever the declared type is; type goes only to the column
      // descriptor.
      value.reset(new CTavDouble());
      op.reset(NewDoubleOp(kind));
      return true;
    };
    auto datetimeBranch = [&]() -> bool {
      // The datetime must stand on the left. Under + the swap has seen to that; under - a datetime
      // on the right is refused unless the left is one too.
      if (!lt || !lt->IsDatetime()) return false;
      if (!rt) {
        // The parameter's unit follows from the datetime: date + ? with the value 2 moves by two
        // months, whereas a time or timestamp moves by two seconds.
        if (lt->DatetimeCode() == kTavDtDate) {
          CTavIntervalYM months(kTavIvMonth, kTavArithParamIntervalLeading);
          right->Bind(&months, 1, 0);
        } else {
          CTavIntervalDT seconds(kTavIvSecond, kTavArithParamIntervalLeading, 0);
          right->Bind(&seconds, 1, 0);
        }
        type = TemplateOf(*lt);
      }
      value.reset(type->Clone());
      if (kind == kTavKindAdd)
        op.reset(new CTavOpAddDatetime());
      else
        op.reset(new CTavOpSubDatetime());
      return true;
    };
    auto intervalSumBranch = [&]() -> bool {
      // Both operands must be typed: interval + ? falls through, since nothing here says which
      // interval the parameter should be.
      if (!lt || !rt || !lt->IsInterval() || !rt->IsInterval()) return false;
      if ((rt->IsYearMonth() && !lt->IsYearMonth()) || (rt->IsDayTime() && !lt->IsDayTime()))
        return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), false;
      value.reset(type->Clone());
      if (kind == kTavKindAdd)
        op.reset(new CTavOpAddInterval());
      else
        op.reset(new CTavOpSubInterval());
      return true;
    };
    auto intervalScaleBranch = [&]() -> bool {
      const bool multiply = kind == kTavKindMul;
      // A product may have its interval on either side, a quotient only on the left. So lt can be
      // null further down only for a product.
      if (multiply ? !((lt && lt->IsInterval()) || (rt && rt->IsInterval())) : !(lt && lt->IsInterval()))
        return false;
      // Ten digits are enough to write 2147483647, the largest magnitude the scaling routine
      // takes.
      CTavNumeric number(kTavArithParamNumericPrecision);
      if (!lt) {
        left->Bind(&number, rc->Nullable(), 0);
        type = TemplateOf(*rt);
      } else if (!rt) {
        right->Bind(&number, lc->Nullable(), 0);
        type = TemplateOf(*lt);
      }
      // The routine takes the interval on the left.
      if (multiply && rt && rt->IsInterval()) swapOperands();
      value.reset(type->Clone());
      if (multiply)
        op.reset(new CTavOpMulInterval());
      else
        op.reset(new CTavOpDivInterval());
      return true;
    };

    bool built = false;
    switch (kind) {
      case kTavKindAdd:
      case kTavKindSub: built = numericBranch() || datetimeBranch() || intervalSumBranch(); break;
      // The order matters: numericBranch would also accept interval * 5, as one operand is
      // numeric, and would wrongly set it up as a DOUBLE product. The interval branch has to look
      // first.
      default: built = intervalScaleBranch() || numericBranch(); break;
    }
    if (!built) {
      // An untyped operand beside a type that has arithmetic under this
      // operator, but in a position that gives it no type, is misplaced;
      // beside any other type the types do not fit.
      const CTavValue* typed = lt ? lt : rt;
      // For example ? - date and interval + ? report a misplaced parameter, while date * ? reports
      // a type mismatch, because a datetime takes no part in multiplication.
      const bool misplaced = (!lt || !rt) && typed && TakesArithmetic(kind, *typed);
      return TavThrow(misplaced ? kTavErrParamWrongPlace : kTavErrDataTypesMismatch, 0, nullptr), nullptr;
    }
    // Taken from the original descriptors, which swapOperands leaves in place; the order of the
    // two makes no difference here.
    const int32_t nullable = (leftColumn.Nullable() == 1 || rightColumn.Nullable() == 1) ? 1 : 0;

    // The operands, value and operator move into the node before folding. If the evaluation then
    // raises, as for 1/0, the smart pointer to the node frees them all.
    node->SetLeft(left.release());
    node->SetRight(right.release());
    node->SetValue(value.release());
    node->SetOperator(op.release());
    CTavNode* folded = FinishCompile(ec, column, type.get(), node.get());
    // Must follow FinishCompile, which clears the descriptor.
    column->SetNullable(nullable);
    if (folded) {
      (void)node.release();  // FinishCompile deleted it
      return folded;
    }
    return node.release();
  });
}

CTavValue* CTavNodeArith::Evaluate(CTavExecContext* ec) {
  // Only a compiled node has an operator and a value, so this check stops a parse node from being
  // evaluated.
  auto* op = dynamic_cast<CTavOpArith*>(Operator());
  CTavValue* value = Value();
  if (!op || !value || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  // Left means the compiled order: for interval + datetime the swap makes the datetime the operand
  // evaluated first.
  const CTavValue* left = Left()->Evaluate(ec);
  if (IsNull(left)) {
    value->SetNull();
    return value;
  }
  const CTavValue* right = Right()->Evaluate(ec);
  if (IsNull(right)) {
    value->SetNull();
    return value;
  }
  // The answer is the node's own value object, overwritten by the next evaluation, so a caller
  // that needs it longer must copy it.
  return op->Apply(value, left, right);
}

// Clone goes through the copy constructor and so gives a parse node without value or operator,
// which has to be compiled before it can be evaluated.
#define TAV_DEFINE_ARITH_NODE(Name, KindValue, Text)                  \
  Name* Name::Clone() const { return new Name(*this); }              \
  int32_t Name::Kind() { return KindValue; }                         \
  const char* Name::Sign() const { return Text; }                    \
  CTavNodeArith* Name::NewEmpty() const { return new Name(); }

TAV_DEFINE_ARITH_NODE(CTavNodeAdd, kTavKindAdd, "+")
TAV_DEFINE_ARITH_NODE(CTavNodeSub, kTavKindSub, "-")
TAV_DEFINE_ARITH_NODE(CTavNodeMul, kTavKindMul, "*")
TAV_DEFINE_ARITH_NODE(CTavNodeDiv, kTavKindDiv, "/")

#undef TAV_DEFINE_ARITH_NODE

// --- CTavNodeNeg -------------------------------------------------------------------------

CTavNodeNeg::CTavNodeNeg(const CTavNodeNeg& other) : CTavNodeUnary(other) {
  // Same rule as for the binary nodes: the copy gives up the value object cloned by the base and
  // starts uncompiled.
  delete Value();
  SetValue(nullptr);
}

CTavNodeNeg* CTavNodeNeg::Clone() const { return new CTavNodeNeg(*this); }

int32_t CTavNodeNeg::Kind() { return kTavKindNeg; }

int CTavNodeNeg::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("-");
    // -a*b would parse as (-a)*b, and --a as a comment.
    TavAppendOperand(out, Child(), IsBinaryArith(Child()), true);
    return 1;
  });
}

CTavNode* CTavNodeNeg::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Child() || !cc) return TavRaiseNotSupported(), nullptr;
    CTavColDsc operandColumn;
    // With a single operand there is no sibling to shield, so the caller's context is passed on
    // directly and needs no copying back.
    std::unique_ptr<CTavNode> operand(Child()->CompileValue(&operandColumn, ec, cc));
    if (!operand) return nullptr;
    const CTavValue* type = operandColumn.Type();
    // In -? there is no second operand to take a type from, so the parameter cannot be typed.
    if (!type) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    if (!type->IsNumeric() && !type->IsInterval())
      return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;

    auto node = std::make_unique<CTavNodeNeg>();
    std::unique_ptr<CTavValue> templ = TemplateOf(*type);
    std::unique_ptr<CTavValue> value;
    std::unique_ptr<CTavOpArith> op;
    if (type->IsNumeric()) {
      // As in the binary nodes, the working value is a DOUBLE even though the column reports the
      // operand's own type.
      value.reset(new CTavDouble());
      op.reset(new CTavOpNegDouble());
    } else {
      value.reset(templ->Clone());
      op.reset(new CTavOpNegInterval());
    }
    column->Clear();
    column->SetSecondFlag(0);
    column->SetType(templ.get());  // the declared type stays the operand's
    column->SetNullable(operandColumn.Nullable());

    // Has to be read before the release below, which leaves operand empty.
    const bool literal = operand->Kind() == kTavKindLiteral;
    node->SetChild(operand.release());
    node->SetValue(value.release());
    node->SetOperator(op.release());
    // So -5 becomes one literal holding the negated value. If the evaluation raises, node still
    // owns the tree and frees it.
    if (literal) {
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

CTavValue* CTavNodeNeg::Evaluate(CTavExecContext* ec) {
  auto* op = dynamic_cast<CTavOpArith*>(Operator());
  CTavValue* value = Value();
  if (!op || !value || !Child()) return TavRaiseNotSupported(), nullptr;
  // The operand's value is passed on without a NULL test because both negation routines handle
  // NULL and a null pointer themselves.
  return op->Apply(value, Child()->Evaluate(ec), nullptr);
}
