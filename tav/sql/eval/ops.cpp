// Expression and query evaluation: the thirty typed comparison routines.
// Each is the Apply of one operator class: it checks that the right value
// is of the family the left value picks (a mismatch answers -1, never a
// wrong cast), then asks the value class's own comparison.
#include "tav/sql/eval/ops.h"

#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/num.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// The six relations in the order of the comparison codes 65-70.
enum class Rel { kGt, kGe, kEq, kLe, kLt, kNe };

// Asks `left` for relation `rel` against `right` (both of one value class
// T, or a class whose comparisons take a T): 1 when it holds, else 0.
template <class L, class R>
int Ask(Rel rel, const L& left, const R& right) {
  int answer = 0;
  switch (rel) {
    case Rel::kGt: answer = left.IsGreater(right); break;
    case Rel::kGe: answer = left.IsGreaterEqual(right); break;
    case Rel::kEq: answer = left.IsEqual(right); break;
    case Rel::kLe: answer = left.IsLessEqual(right); break;
    case Rel::kLt: answer = left.IsLess(right); break;
    case Rel::kNe: answer = left.IsNotEqual(right); break;
  }
  return answer != 0 ? 1 : 0;
}

// Both values present and of class T: the relation; another class -1.
template <class T>
int AskAs(Rel rel, const CTavValue* left, const CTavValue* right) {
  const T* l = dynamic_cast<const T*>(left);
  const T* r = dynamic_cast<const T*>(right);
  if (!l || !r) return -1;
  return Ask(rel, *l, *r);
}

bool EitherNull(const CTavValue* left, const CTavValue* right) {
  return !left || !right || left->IsNull() || right->IsNull();
}

// Numeric: the left value's comparison against an exact or approximate
// right value. The kind predicates pick the class: only CTavNum answers
// IsNumeric (TavAsNum), only CTavExactNum IsExact and only CTavApproxNum
// IsApproximate, and they cost a virtual call where a cast down the
// hierarchy costs a search of it on every row a join or filter compares.
int CompareNumeric(Rel rel, const CTavValue* left, const CTavValue* right) {
  if (EitherNull(left, right)) return 0;
  const CTavNum* l = TavAsNum(left);
  if (!l) return -1;
  if (right->IsExact()) return Ask(rel, *l, static_cast<const CTavExactNum&>(*right));
  if (right->IsApproximate()) return Ask(rel, *l, static_cast<const CTavApproxNum&>(*right));
  return -1;
}

// Character: collating comparison with pad space (37168 passes through).
int CompareChar(Rel rel, const CTavValue* left, const CTavValue* right) {
  if (EitherNull(left, right)) return 0;
  return AskAs<CTavChar>(rel, left, right);
}

// Datetime by the left value's subcode: DATE; TIME of either subcode;
// TIMESTAMP of either subcode. Another subcode answers -1.
int CompareDatetime(Rel rel, const CTavValue* left, const CTavValue* right) {
  if (!left) return 0;
  switch (left->DatetimeCode()) {
    case kTavDtDate:
      if (EitherNull(left, right)) return 0;
      return AskAs<CTavDate>(rel, left, right);
    case kTavDtTime:
    case kTavDtTimeTz:
      if (EitherNull(left, right)) return 0;
      return AskAs<CTavTime>(rel, left, right);
    case kTavDtTimestamp:
    case kTavDtTimestampTz:
      if (EitherNull(left, right)) return 0;
      return AskAs<CTavTimestamp>(rel, left, right);
    default:
      return -1;
  }
}

// Interval by the left value's kind: year-month or day-time; else -1.
int CompareInterval(Rel rel, const CTavValue* left, const CTavValue* right) {
  if (!left) return 0;
  if (left->IsYearMonth()) {
    if (EitherNull(left, right)) return 0;
    return AskAs<CTavIntervalYM>(rel, left, right);
  }
  if (left->IsDayTime()) {
    if (EitherNull(left, right)) return 0;
    return AskAs<CTavIntervalDT>(rel, left, right);
  }
  return -1;
}

// Bit strings: unsigned bytes from the first, the longer greater on a tie.
int CompareBit(Rel rel, const CTavValue* left, const CTavValue* right) {
  if (EitherNull(left, right)) return 0;
  return AskAs<CTavBit>(rel, left, right);
}

}  // namespace

int CTavOpGtNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kGt, left, right);
}
int CTavOpGeNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kGe, left, right);
}
int CTavOpEqNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kEq, left, right);
}
int CTavOpLeNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kLe, left, right);
}
int CTavOpLtNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kLt, left, right);
}
int CTavOpNeNumeric::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareNumeric(Rel::kNe, left, right);
}

int CTavOpGtChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kGt, left, right);
}
int CTavOpGeChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kGe, left, right);
}
int CTavOpEqChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kEq, left, right);
}
int CTavOpLeChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kLe, left, right);
}
int CTavOpLtChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kLt, left, right);
}
int CTavOpNeChar::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareChar(Rel::kNe, left, right);
}

int CTavOpGtDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kGt, left, right);
}
int CTavOpGeDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kGe, left, right);
}
int CTavOpEqDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kEq, left, right);
}
int CTavOpLeDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kLe, left, right);
}
int CTavOpLtDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kLt, left, right);
}
int CTavOpNeDatetime::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareDatetime(Rel::kNe, left, right);
}

int CTavOpGtInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kGt, left, right);
}
int CTavOpGeInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kGe, left, right);
}
int CTavOpEqInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kEq, left, right);
}
int CTavOpLeInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kLe, left, right);
}
int CTavOpLtInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kLt, left, right);
}
int CTavOpNeInterval::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareInterval(Rel::kNe, left, right);
}

int CTavOpGtBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kGt, left, right);
}
int CTavOpGeBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kGe, left, right);
}
int CTavOpEqBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kEq, left, right);
}
int CTavOpLeBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kLe, left, right);
}
int CTavOpLtBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kLt, left, right);
}
int CTavOpNeBit::Apply(const CTavValue* left, const CTavValue* right) {
  return CompareBit(Rel::kNe, left, right);
}
