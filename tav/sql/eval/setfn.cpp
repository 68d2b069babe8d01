// Expression and query evaluation: printing, compiling and evaluating the
// set functions COUNT(*), COUNT, MAX, MIN, AVG and SUM over the current
// group of a grouping row source.
#include "tav/sql/eval/setfn.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/ops.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/value.h"

namespace {

// The name of the result column of COUNT(*) and of COUNT over a literal.
const char kCountStarText[] = "COUNT (*)";

CTavExecStmt& RequireStatement(CTavExecContext* ec) {
  CTavExecStmt* statement = ec ? ec->mStatement : nullptr;
  if (!statement || !statement->Scopes()) TavThrow(kTavErrNullArgument, 0, nullptr);
  return *statement;
}

// The grouping row source of the innermost query block being compiled,
// made, added to the statement's table and recorded with the block when it
// has none yet. A set function outside every query block has no group to
// aggregate: 37146.
int32_t InnermostGroupSource(CTavExecStmt& statement) {
  auto* block = static_cast<CTavNodeNestedLoop*>(statement.Scopes()->At(0));
  if (!block) return TavRaise(kTavErrMisleadingSetFunction), -1;
  if (block->GroupSource() < 0) {
    // The array takes the source over, also when it refuses it (0xA008).
    const int32_t n = statement.WorkingSources().Add(new CTavRowSrcGroup());
    if (n < 0) return -1;
    block->SetGroupSource(n);
  }
  return block->GroupSource();
}

// A delimited identifier holding `text`.
CTavIdent DelimitedName(const CTavUcStr& text) {
  CTavIdent name;
  name.Set(1, CTavUcStr(), text);
  return name;
}

__extension__ typedef __int128 Int128;

// A running sum of exact numbers of one scale in units of 10^-scale, so
// that no digit is lost on the way (a DOUBLE PRECISION total drifts in its
// last digits); 32 digits at most, as NUMERIC holds.
class ExactSum {
 public:
  explicit ExactSum(int32_t scale) : mScale(scale < 0 ? 0 : (scale > 32 ? 32 : scale)) {
    for (int32_t i = 0; i < mScale; ++i) mUnit *= 10;
    for (int32_t i = 0; i < 32; ++i) mLimit *= 10;
  }
  // The value's digits to the scale: the stored double is the nearest one
  // to them, so rounding its scaled product recovers them.
  Int128 UnitsOf(double d) const {
    const long double scaled = static_cast<long double>(d) * static_cast<long double>(mUnit);
    const long double limit = static_cast<long double>(mLimit);
    if (!(scaled < limit && scaled > -limit)) TavRaise(kTavDecOutOfRange);
    return static_cast<Int128>(std::nearbyintl(scaled));
  }
  void Add(Int128 units) {
    mUnits += units;
    if (mUnits >= mLimit || mUnits <= -mLimit) TavRaise(kTavDecOutOfRange);
  }
  // The double nearest to the exact total (read from its decimal text).
  double Total() const {
    Int128 magnitude = mUnits < 0 ? -mUnits : mUnits;
    char digits[48];
    int32_t n = 0;
    do {
      digits[n++] = char('0' + int32_t(magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0 || n <= mScale);
    char text[64];
    int32_t t = 0;
    if (mUnits < 0) text[t++] = '-';
    for (int32_t i = n - 1; i >= 0; --i) {
      text[t++] = digits[i];
      if (i == mScale && mScale > 0) text[t++] = '.';
    }
    double d = 0.0;
    std::from_chars(text, text + t, d);
    return d;
  }

 private:
  int32_t mScale;
  Int128 mUnit = 1;
  Int128 mLimit = 1;
  Int128 mUnits = 0;
};

// A NULL NUMERIC(10), the declared type of every count.
std::unique_ptr<CTavValue> CountType() { return std::make_unique<CTavNumeric>(kTavCountPrecision, 0); }

// The node value of an executable set function: the working value of the
// result type, NULL until the first evaluation.
CTavValue* NewNodeValue(const CTavValue* type) {
  CTavValue* value = TavNewWorkingValue(type);
  if (value) value->SetNull();
  return value;
}

// The greater-than operator MIN and MAX compare with, by the result type.
CTavObject* NewGreaterThan(int32_t code) {
  switch (code) {
    case kTavTypeChar:
    case kTavTypeVarchar:
      return new CTavOpGtChar();
    case kTavTypeNumeric:
    case kTavTypeDecimal:
    case kTavTypeInteger:
    case kTavTypeSmallint:
    case kTavTypeFloat:
    case kTavTypeReal:
    case kTavTypeDouble:
      return new CTavOpGtNumeric();
    case kTavTypeDatetime:
      return new CTavOpGtDatetime();
    case kTavTypeInterval:
      return new CTavOpGtInterval();
    case kTavTypeBit:
    case kTavTypeBitVarying:
      return new CTavOpGtBit();
    default:
      return TavRaiseNotSupported(), nullptr;
  }
}

// The addition operator AVG and SUM accumulate with, by the result type.
CTavObject* NewAddition(int32_t code) {
  switch (code) {
    case kTavTypeChar:
    case kTavTypeVarchar:
    case kTavTypeDatetime:
      return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
    case kTavTypeNumeric:
    case kTavTypeDecimal:
    case kTavTypeInteger:
    case kTavTypeSmallint:
    case kTavTypeFloat:
    case kTavTypeReal:
    case kTavTypeDouble:
      return new CTavOpAddDouble();
    case kTavTypeInterval:
      return new CTavOpAddInterval();
    default:
      return TavRaiseNotSupported(), nullptr;
  }
}

bool IsNullValue(const CTavValue* v) { return !v || v->IsNull(); }

// An interval divided by a count: a year-month one in whole months with
// integer division, a day-time one by the interval division.
void DivideInterval(CTavValue* value, int32_t count) {
  if (auto* ym = dynamic_cast<CTavIntervalYM*>(value)) {
    *ym = ym->Divide(count);
  } else if (auto* dt = dynamic_cast<CTavIntervalDT*>(value)) {
    *dt = dt->Divide(count);
  }
}

}  // namespace

// --- CTavNodeSetFunc --------------------------------------------------------------------

CTavNodeSetFunc::CTavNodeSetFunc(const CTavNodeSetFunc& other)
    : CTavNodeUnary(other), mDistinct(other.mDistinct), mRowSource(-1) {}

int CTavNodeSetFunc::PrintCall(CTavUcStr& out, const char* name) {
  return TavGuardedPrint(out, [&] {
    out.Append(name).Append(" (");
    if (mDistinct) out.Append("DISTINCT ");
    if (Child()) Child()->Print(out);
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeSetFunc::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                        CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    // A set function without argument cannot have come from the parser.
    if (!Child()) return TavRaiseNotSupported(), nullptr;
    CTavExecStmt& statement = RequireStatement(ec);

    if (mDistinct) {
      if (cc && cc->mDistinctSeen) return TavRaise(kTavErrDuplicateDistinct), nullptr;
      if (cc) cc->mDistinctSeen = 1;
      if (Child()->Kind() != kTavKindColumnRef) return TavRaise(kTavErrDistinctArgument), nullptr;
    }

    CTavCompileContext local;
    if (cc) local = *cc;
    const bool inWhere = local.mClause == kTavClauseWhere;
    if (inWhere) {
      // Only an enclosing query may be aggregated here, and only from a
      // subquery in its select list or HAVING (the column reference tells
      // which). Under HAVING a column of the subquery itself is told apart.
      local.mLocality = local.mOuterSetFunctions ? kTavLocalityOuter : kTavLocalityAny;
    } else {
      local.mLocality = kTavLocalityAny;
    }
    local.mInSetFunction = 1;
    local.mCorrelated = 0;
    // Set again only by what the argument reads.
    local.mGroupSource = -1;
    // A value argument registers no push-down conjuncts (a CASE inside it).
    local.mPushDown = 0;

    CTavColDsc argumentColumn;
    std::unique_ptr<CTavNode> argument(Child()->CompileValue(&argumentColumn, ec, &local));
    if (!argument) return nullptr;
    if (!argumentColumn.Type()) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
    CTavColDsc result(argumentColumn);

    // An argument that reads no outer column would aggregate the very query
    // whose WHERE clause it stands in.
    if (inWhere && !local.mCorrelated) return TavRaise(kTavErrMisleadingSetFunction), nullptr;
    if (local.mCorrelated) {
      if (argument->Kind() != kTavKindColumnRef)
        return TavRaise(kTavErrSingleOuterReference), nullptr;
      if (cc) cc->mCorrelated = 1;
    }

    int32_t group = local.mGroupSource;
    if (group < 0) {
      group = InnermostGroupSource(statement);
      if (group < 0) return nullptr;  // the raise returned
    }

    const int32_t kind = Kind();
    const int32_t code = argumentColumn.Type()->TypeCode();
    int32_t exactScale = -1;
    std::unique_ptr<CTavObject> op;
    switch (kind) {
      case kTavKindCount: {
        std::unique_ptr<CTavValue> type = CountType();
        result.SetType(type.get());
        break;
      }
      case kTavKindMax:
      case kTavKindMin:
        op.reset(NewGreaterThan(code));
        break;
      case kTavKindAvg:
        op.reset(NewAddition(code));
        break;
      case kTavKindSum:
        op.reset(NewAddition(code));
        if (code == kTavTypeNumeric || code == kTavTypeDecimal) {
          // A sum of exact numbers keeps their scale and takes the largest
          // precision, so that no digit is lost to the argument's width;
          // NUMERIC's range then raises 22003 on a sum beyond even that.
          CTavNumeric type(kTavDecMaxPrecision, uint32_t(argumentColumn.Type()->Scale()));
          result.SetType(&type);
          exactScale = argumentColumn.Type()->Scale();
        }
        break;
      default:
        return TavRaiseNotSupported(), nullptr;
    }
    // An empty group yields NULL whatever the argument's nullability.
    if (kind != kTavKindCount) result.SetNullable(1);

    // COUNT of a constant counts rows. A NULL constant is never counted, so
    // that one stays a COUNT.
    if (kind == kTavKindCount && argument->Kind() == kTavKindLiteral &&
        !IsNullValue(argument->Evaluate(ec))) {
      auto count = std::make_unique<CTavNodeCountStar>();
      count->SetValue(NewNodeValue(result.Type()));
      count->SetRowSource(group);
      result.SetName(DelimitedName(CTavUcStr(kCountStarText)));
      if (cc) cc->mGroupSource = group;
      if (column) *column = result;
      return count.release();
    }

    CTavUcStr text;
    Print(text);
    result.SetName(DelimitedName(text));
    std::unique_ptr<CTavNodeSetFunc> node(NewEmpty());
    node->SetChild(argument.release());
    node->SetDistinct(mDistinct);
    node->SetValue(NewNodeValue(result.Type()));
    node->SetOperator(op.release());
    node->SetRowSource(group);
    node->SetExactScale(exactScale);
    if (cc) cc->mGroupSource = group;
    if (column) *column = result;
    return node.release();
  });
}

CTavRowSrcGroup* CTavNodeSetFunc::GroupSource(CTavExecContext* ec) const {
  CTavExecStmt* statement = ec ? ec->mStatement : nullptr;
  CTavRowSrc* source =
      statement && mRowSource >= 0 ? statement->WorkingSources().Get(mRowSource) : nullptr;
  auto* group = dynamic_cast<CTavRowSrcGroup*>(source);
  if (!group || !Value()) return TavRaiseNotSupported(), nullptr;
  return group;
}

void CTavNodeSetFunc::AggregateColumn(CTavRowSrcGroup& group, int32_t column, int* sawNull) {
  CTavValue* value = Value();
  CTavValue* answer = nullptr;
  switch (Kind()) {
    case kTavKindMin:
      answer = group.ColumnMin(value, column, sawNull);
      break;
    case kTavKindMax:
      answer = group.ColumnMax(value, column, sawNull);
      break;
    case kTavKindAvg:
      answer = group.ColumnAvg(value, mDistinct, column, sawNull);
      break;
    case kTavKindSum:
      answer = group.ColumnSum(value, mDistinct, column, sawNull);
      break;
    case kTavKindCount:
      answer = group.ColumnCount(value, mDistinct, column, sawNull);
      break;
    default:
      break;
  }
  // No rows were ever gathered into the source (it was not filled): the
  // group is empty.
  if (!answer) {
    if (Kind() == kTavKindCount)
      value->SetLong(0);
    else
      value->SetNull();
  }
}

void CTavNodeSetFunc::AggregateRows(CTavExecContext* ec, CTavRowSrcGroup& group, int* sawNull) {
  CTavValue* value = Value();
  const int32_t kind = Kind();
  auto* compare = CompareOperator();
  auto* add = dynamic_cast<CTavOpArith*>(Operator());
  if ((kind == kTavKindMin || kind == kTavKindMax) && !compare) {
    TavRaiseNotSupported();
    return;
  }
  if ((kind == kTavKindAvg || kind == kTavKindSum) && !add) {
    TavRaiseNotSupported();
    return;
  }
  // Numbers accumulate in DOUBLE PRECISION whatever the argument's type,
  // but for SUM over an exact type, which keeps every digit (DISTINCT
  // included: those sums come here with their column); intervals in the
  // node value itself, which has the argument's type.
  const bool numeric = value->IsNumeric() != 0;
  const bool exact = kind == kTavKindSum && mExactScale >= 0;
  CTavDouble total;
  ExactSum exactTotal(mExactScale);
  std::set<Int128> seen;  // DISTINCT: the units of the values taken
  int32_t taken = 0;
  value->SetNull();

  bool more = group.GroupFirstRow() != 0;
  const bool hadRows = more;
  while (more) {
    const CTavValue* v = Child()->Evaluate(ec);
    if (IsNullValue(v)) {
      *sawNull = 1;
    } else {
      bool counted = true;
      switch (kind) {
        case kTavKindMin:
          if (value->IsNull() || compare->Apply(value, v) == 1) value->Assign(v);
          break;
        case kTavKindMax:
          if (value->IsNull() || compare->Apply(value, v) != 1) value->Assign(v);
          break;
        case kTavKindAvg:
        case kTavKindSum:
          if (exact) {
            double d = 0.0;
            v->GetDouble(&d);
            const Int128 units = exactTotal.UnitsOf(d);
            counted = !mDistinct || seen.insert(units).second;
            if (counted) exactTotal.Add(units);
          } else if (numeric) {
            if (taken == 0)
              total.SetDouble(0.0);
            add->Apply(&total, &total, v);
          } else if (taken == 0) {
            value->Assign(v);
          } else {
            add->Apply(value, value, v);
          }
          break;
        default:
          break;
      }
      if (counted) ++taken;
    }
    more = group.GroupNextRow() != 0;
  }
  // The walk leaves the group where entering it did, on its first row.
  if (hadRows) group.GroupFirstRow();

  switch (kind) {
    case kTavKindCount:
      value->SetLong(taken);
      break;
    case kTavKindAvg:
    case kTavKindSum:
      if (taken == 0) {
        value->SetNull();
      } else if (exact) {
        value->SetDouble(exactTotal.Total());
      } else if (numeric) {
        double sum = 0.0;
        total.GetDouble(&sum);
        value->SetDouble(kind == kTavKindAvg ? sum / double(taken) : sum);
      } else if (kind == kTavKindAvg) {
        DivideInterval(value, taken);
      }
      break;
    default:
      break;
  }
}

CTavValue* CTavNodeSetFunc::Evaluate(CTavExecContext* ec) {
  CTavRowSrcGroup* group = GroupSource(ec);
  if (!group || !Child()) return TavRaiseNotSupported(), nullptr;
  int sawNull = 0;
  // The source aggregates a column of its own; anything else is evaluated
  // row by row.
  auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(Child());
  if (ref && ref->SourceNumber() == mRowSource && mExactScale < 0)
    AggregateColumn(*group, ref->ColumnNumber(), &sawNull);
  else
    AggregateRows(ec, *group, &sawNull);
  if (sawNull) TavPostCondition(kTavWarnNullEliminated);
  return Value();
}

// --- CTavNodeCountStar --------------------------------------------------------------------

CTavNode* CTavNodeCountStar::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (cc && cc->mClause == kTavClauseWhere) return TavRaise(kTavErrMisleadingSetFunction), nullptr;
    const int32_t group = InnermostGroupSource(statement);
    if (group < 0) return nullptr;  // the raise returned

    std::unique_ptr<CTavValue> type = CountType();
    auto node = std::make_unique<CTavNodeCountStar>();
    node->SetValue(NewNodeValue(type.get()));
    node->SetRowSource(group);
    if (cc) cc->mGroupSource = group;
    if (column) {
      CTavColDsc result(DelimitedName(CTavUcStr(kCountStarText)), type.get());
      *column = result;
    }
    return node.release();
  });
}

CTavValue* CTavNodeCountStar::Evaluate(CTavExecContext* ec) {
  CTavRowSrcGroup* group = GroupSource(ec);
  if (!group) return TavRaiseNotSupported(), nullptr;
  int32_t first = -1;
  int32_t last = -1;
  group->GroupRange(&first, &last);
  // A source never positioned has no group: nothing counted.
  const int32_t count = first >= 0 && last >= first ? last - first + 1 : 0;
  Value()->SetLong(count);
  return Value();
}

// --- The concrete classes ---------------------------------------------------------------------

#define TAV_DEFINE_SETFN(Name, KindValue, Text)                               \
  Name* Name::Clone() const { return new Name(*this); }                       \
  int32_t Name::Kind() { return KindValue; }                                  \
  int Name::Print(CTavUcStr& out) { return PrintCall(out, Text); }            \
  CTavNodeSetFunc* Name::NewEmpty() const { return new Name(); }

TAV_DEFINE_SETFN(CTavNodeCount, kTavKindCount, "COUNT")
TAV_DEFINE_SETFN(CTavNodeMax, kTavKindMax, "MAX")
TAV_DEFINE_SETFN(CTavNodeMin, kTavKindMin, "MIN")
TAV_DEFINE_SETFN(CTavNodeAvg, kTavKindAvg, "AVG")
TAV_DEFINE_SETFN(CTavNodeSum, kTavKindSum, "SUM")

#undef TAV_DEFINE_SETFN

CTavNodeCountStar* CTavNodeCountStar::Clone() const { return new CTavNodeCountStar(*this); }
int32_t CTavNodeCountStar::Kind() { return kTavKindCountStar; }
int CTavNodeCountStar::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { out.Append(kCountStarText); });
}
CTavNodeSetFunc* CTavNodeCountStar::NewEmpty() const { return new CTavNodeCountStar(); }
