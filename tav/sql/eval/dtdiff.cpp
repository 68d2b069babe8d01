// Expression and query evaluation: the datetime difference and AT LOCAL /
// AT TIME ZONE — print forms, compile (type rules, typing of dynamic
// parameters, folding of literal operands) and evaluation.
#include "tav/sql/eval/dtdiff.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/ident.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Precision of the hours of a displacement: -12:59 to +13:00.
constexpr uint32_t kZoneLeading = 2;

// A missing value object counts as NULL here, so both Evaluate methods handle an operand that
// answered nothing the same way as one that holds NULL.
bool IsNull(const CTavValue* v) { return !v || v->IsNull(); }

// The null it answers is typed as a node so that a compile step can return the call directly. The
// Evaluate methods use the call for its raise alone and answer their own value object afterwards.
CTavNode* Mismatch() { return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr; }

// Accepts null, because Print also runs on trees with an operand not set; AT LOCAL has no right
// operand by design.
int32_t KindOf(CTavNode* node) { return node ? node->Kind() : kTavKindNone; }

// The nodes whose text is not a value expression primary: a time-zone
// specification applies only to a primary, so these need parentheses there.
bool IsCompound(CTavNode* node) {
  // For a+b as the operand, the printed form must be (a+b) AT LOCAL; without the parentheses the
  // zone would apply to b alone. A nested AT TIME ZONE is listed for the same reason. Kinds that
  // are not listed print without added parentheses.
  switch (KindOf(node)) {
    case kTavKindNeg:
    case kTavKindAdd:
    case kTavKindSub:
    case kTavKindMul:
    case kTavKindDiv:
    case kTavKindConcat:
    case kTavKindAtTimeZone: return true;
    default: return false;
  }
}

// The type an untyped operand takes beside a datetime of `code`: the kind
// without time zone, with its class's default precision (NULL).
std::unique_ptr<CTavValue> DatetimeTemplate(int32_t code) {
  // Every code that is neither DATE nor a TIME falls through to TIMESTAMP, so the caller must
  // already know that the typed operand is a datetime.
  switch (code) {
    case kTavDtDate: return std::make_unique<CTavDate>();
    case kTavDtTime:
    case kTavDtTimeTz: return std::make_unique<CTavTime>();
    default: return std::make_unique<CTavTimestamp>();
  }
}

// Is `qualifier` allowed for two operands of datetime code `code`?
bool QualifierFits(const CTavIntervalQual& qualifier, int32_t code) {
  // The range test relies on the interval codes lying in one run from YEAR to MINUTE TO SECOND; a
  // qualifier outside it is refused for every datetime kind.
  const int32_t q = qualifier.IntervalCode();
  if (q < kTavIvYear || q > kTavIvMinuteToSecond) return false;
  const bool yearMonth = qualifier.IsYearMonth() != 0;
  switch (code) {
    // Dates differ by whole days: a day-time qualifier below DAY would
    // only ever show zeros, so only DAY is taken.
    case kTavDtDate: return yearMonth || q == kTavIvDay;
    // A time of day has no years or months to count, so TIME takes HOUR TO MINUTE but not YEAR.
    // Timestamps, in the default case, take both families.
    case kTavDtTime:
    case kTavDtTimeTz: return !yearMonth;
    default: return true;
  }
}

}  // namespace

// --- CTavNodeDatetimeDiff -----------------------------------------------------------------

CTavNodeDatetimeDiff::CTavNodeDatetimeDiff(const CTavNodeDatetimeDiff& other)
    : CTavNodeBinary(other), mQualifier(other.mQualifier) {}

CTavNodeDatetimeDiff* CTavNodeDatetimeDiff::Clone() const { return new CTavNodeDatetimeDiff(*this); }

int32_t CTavNodeDatetimeDiff::Kind() { return kTavKindDatetimeDiff; }

// The outer parentheses are part of the syntax: the qualifier follows the parenthesised difference
// as a whole, as in (a-b) DAY.
int CTavNodeDatetimeDiff::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("(");
    TavAppendOperand(out, Left(), false, false);
    out.Append("-");
    // (a-b+c) would parse as a difference of a and b plus c.
    const int32_t rightKind = KindOf(Right());
    TavAppendOperand(out, Right(), rightKind == kTavKindAdd || rightKind == kTavKindSub, true);
    out.Append(") ");
    // PrintType replaces the text it is given.
    CTavUcStr qualifier;
    mQualifier.PrintType(&qualifier);
    out.Append(qualifier);
    return 1;
  });
}

// Leaves this node as it is and builds a new one from freshly compiled operands. The steps are:
// compile both sides, settle a type for an untyped side, check the qualifier, derive the interval
// type, then fold if both sides are literals. Until the new node takes them over, the operands are
// held by unique_ptr, so an early return frees them.
CTavNode* CTavNodeDatetimeDiff::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  // With a scratch descriptor in place, the steps below can fill in the column without testing for
  // null each time.
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    column->Clear();
    // A difference without both operands cannot have come from the parser.
    if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;

    CTavColDsc leftColumn, rightColumn;
    std::unique_ptr<CTavNode> left = TavCompileOperand(*Left(), &leftColumn, ec, cc);
    if (!left) return nullptr;
    std::unique_ptr<CTavNode> right = TavCompileOperand(*Right(), &rightColumn, ec, cc);
    if (!right) return nullptr;

    const CTavValue* lt = leftColumn.Type();
    const CTavValue* rt = rightColumn.Type();
    // A null type marks an operand whose type is still open, such as a dynamic parameter. One
    // typed side is enough to settle the other; with neither typed there is nothing to infer from.
    if (!lt && !rt) return Mismatch();
    // This must come before the binding below, since DatetimeTemplate would turn a code that is no
    // datetime into a TIMESTAMP.
    if ((lt && !lt->IsDatetime()) || (rt && !rt->IsDatetime())) return Mismatch();
    if (!lt) {
      // In ? - CURRENT_DATE the parameter becomes a DATE. Beside a TIMESTAMP WITH TIME ZONE it
      // becomes a TIMESTAMP without zone.
      left->Bind(DatetimeTemplate(rt->DatetimeCode()).get(), 1, 0);
    } else if (!rt) {
      right->Bind(DatetimeTemplate(lt->DatetimeCode()).get(), 1, 0);
    } else if (!lt->IsComparable(rt)) {
      return Mismatch();
    }
    const int32_t code = (lt ? lt : rt)->DatetimeCode();
    if (!QualifierFits(mQualifier, code)) return Mismatch();

    std::unique_ptr<CTavValue> type;
    const uint32_t leading = uint32_t(mQualifier.LeadingPrecision());
    // The class chosen here decides which branch Evaluate takes later: it casts the value object
    // to find out whether to compute a year-month or a day-time difference.
    if (mQualifier.IsYearMonth())
      type = std::make_unique<CTavIntervalYM>(mQualifier.IntervalCode(), leading);
    else
      type = std::make_unique<CTavIntervalDT>(mQualifier.IntervalCode(), leading,
                                              uint32_t(mQualifier.FractionalPrecision()));
    column->SetSecondFlag(0);
    column->SetType(type.get());
    // Nullable whatever the operands say, because Evaluate answers NULL as soon as one side is
    // NULL.
    column->SetNullable(1);

    auto node = std::make_unique<CTavNodeDatetimeDiff>();
    node->SetQualifier(mQualifier);
    node->SetValue(type.release());
    // Has to be read before the release calls below, which leave left and right empty.
    const bool literals = left->Kind() == kTavKindLiteral && right->Kind() == kTavKindLiteral;
    node->SetLeft(left.release());
    node->SetRight(right.release());
    if (literals) {
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

// Writes into the node's own value object and answers that same object, so the next evaluation
// overwrites the result. The right operand is not evaluated when the left one is NULL.
CTavValue* CTavNodeDatetimeDiff::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  // The value object is attached by CompileValue, so a node without one cannot be evaluated.
  if (!value || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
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
  // A compiled node has exactly one of these two set. The current value is also passed to the
  // difference routines, and their result is assigned back into it.
  auto* ym = dynamic_cast<CTavIntervalYM*>(value);
  auto* dt = dynamic_cast<CTavIntervalDT*>(value);
  // The left operand picks the case, and the casts inside check that the right one has the
  // matching class. A failed cast leaves the switch and ends in the mismatch below.
  switch (left->DatetimeCode()) {
    case kTavDtDate: {
      const auto* l = dynamic_cast<const CTavDate*>(left);
      const auto* r = dynamic_cast<const CTavDate*>(right);
      if (!l || !r) break;
      if (ym) {
        *ym = l->DifferenceYM(*r, *ym);
        return value;
      }
      if (dt) {
        *dt = l->DifferenceDT(*r, *dt);
        return value;
      }
      break;
    }
    case kTavDtTime:
    case kTavDtTimeTz: {
      const auto* l = dynamic_cast<const CTavTime*>(left);
      const auto* r = dynamic_cast<const CTavTime*>(right);
      // There is no year-month branch here because QualifierFits refuses such a qualifier for
      // TIME.
      if (!l || !r || !dt) break;
      // Difference leaves the fields untested: the assignment fits them.
      *dt = l->Difference(*r, *dt);
      return value;
    }
    case kTavDtTimestamp:
    case kTavDtTimestampTz: {
      const auto* l = dynamic_cast<const CTavTimestamp*>(left);
      const auto* r = dynamic_cast<const CTavTimestamp*>(right);
      if (!l || !r) break;
      if (ym) {
        *ym = l->DifferenceYM(*r, *ym);
        return value;
      }
      if (dt) {
        *dt = l->DifferenceDT(*r, *dt);
        return value;
      }
      break;
    }
    default: break;
  }
  // Operands of another class than the compile found (never from a
  // compiled tree).
  Mismatch();
  return value;
}

// --- CTavNodeAtTimeZone -------------------------------------------------------------------

CTavNodeAtTimeZone* CTavNodeAtTimeZone::Clone() const { return new CTavNodeAtTimeZone(*this); }

int32_t CTavNodeAtTimeZone::Kind() { return kTavKindAtTimeZone; }

int CTavNodeAtTimeZone::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    TavAppendOperand(out, Left(), IsCompound(Left()), false);
    out.Append(" AT ");
    // A null right operand is how the node represents AT LOCAL; compile and evaluation use the
    // same test.
    if (!Right()) {
      out.Append("LOCAL");
    } else {
      out.Append("TIME ZONE ");
      TavAppendOperand(out, Right(), IsCompound(Right()), false);
    }
    return 1;
  });
}

// The result type follows the left operand, with a time zone added. The right operand, if there is
// one, is checked as a displacement but does not affect the type.
CTavNode* CTavNodeAtTimeZone::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    column->Clear();
    if (!Left() || !cc) return TavRaiseNotSupported(), nullptr;

    CTavColDsc leftColumn;
    std::unique_ptr<CTavNode> left = TavCompileOperand(*Left(), &leftColumn, ec, cc);
    if (!left) return nullptr;
    const CTavValue* lt = leftColumn.Type();
    std::unique_ptr<CTavValue> type;
    if (!lt) {
      // With nothing to infer from, an untyped operand is taken as TIME(0) WITH TIME ZONE, and the
      // same object then serves as the result type.
      auto time = std::make_unique<CTavTime>(0u);
      time->SetWithTimeZone(1);
      left->Bind(time.get(), 1, 0);
      type = std::move(time);
    } else {
      // A DATE is refused because it has no time of day that a zone could apply to.
      if (!lt->IsDatetime() || lt->DatetimeCode() == kTavDtDate || lt->DatetimeCode() == 0) return Mismatch();
      // Cloning carries the operand's precision over, so TIME(3) gives TIME(3) WITH TIME ZONE.
      // SetNull drops any value that came along with the type.
      type.reset(static_cast<CTavValue*>(lt->Clone()));
      type->SetNull();
      if (auto* time = dynamic_cast<CTavTime*>(type.get()))
        time->SetWithTimeZone(1);
      else if (auto* stamp = dynamic_cast<CTavTimestamp*>(type.get()))
        stamp->SetWithTimeZone(1);
      else
        return Mismatch();
    }

    std::unique_ptr<CTavNode> right;
    if (Right()) {
      CTavColDsc rightColumn;
      right = TavCompileOperand(*Right(), &rightColumn, ec, cc);
      if (!right) return nullptr;
      const CTavValue* rt = rightColumn.Type();
      if (!rt) {
        CTavIntervalDT zone(kTavIvHourToMinute, kZoneLeading);
        right->Bind(&zone, 1, 0);
      } else if (!rt->IsInterval() || rt->IntervalCode() != kTavIvHourToMinute) {
        return Mismatch();
      }
    }

    CTavIdent name(Right() ? "AT TIME ZONE" : "AT LOCAL");
    // The name contains spaces, so it can only stand as a delimited identifier.
    name.MarkDelimited();
    column->SetName(name);
    column->SetSecondFlag(0);
    column->SetType(type.get());
    column->SetNullable(1);

    auto node = std::make_unique<CTavNodeAtTimeZone>();
    node->SetValue(type.release());
    // AT LOCAL has no right operand, so there the left one decides alone.
    const bool literals = left->Kind() == kTavKindLiteral && (!right || right->Kind() == kTavKindLiteral);
    node->SetLeft(left.release());
    node->SetRight(right.release());
    if (literals) {
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

CTavValue* CTavNodeAtTimeZone::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  if (!value || !Left()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* operand = Left()->Evaluate(ec);
  if (IsNull(operand)) {
    value->SetNull();
    return value;
  }
  CTavIntervalDT local(kTavIvHourToMinute, kZoneLeading);
  // Points either at the local variable above or at the right operand's value; it is read within
  // this call and not kept.
  const CTavIntervalDT* zone = &local;
  if (Right()) {
    const CTavValue* given = Right()->Evaluate(ec);
    if (IsNull(given)) {
      value->SetNull();
      return value;
    }
    zone = dynamic_cast<const CTavIntervalDT*>(given);
    if (!zone || zone->IntervalCode() != kTavIvHourToMinute) return TavRaise(kTavTimeNotZone), value;
  } else {
    // The machine's displacement at this moment, not the session's.
    TavLocalTimeZone(&local);
  }

  if (auto* time = dynamic_cast<CTavTime*>(value)) {
    // The operand must be of the same class as the result, as no conversion between TIME and
    // TIMESTAMP takes place. The zone is set on the node's own copy, which leaves the operand's
    // value untouched.
    const auto* source = dynamic_cast<const CTavTime*>(operand);
    if (!source) return Mismatch(), value;
    *time = *source;
    time->SetTimeZone(*zone);
    return value;
  }
  if (auto* stamp = dynamic_cast<CTavTimestamp*>(value)) {
    const auto* source = dynamic_cast<const CTavTimestamp*>(operand);
    if (!source) return Mismatch(), value;
    *stamp = *source;
    stamp->SetTimeZone(*zone);
    return value;
  }
  return Mismatch(), value;
}
